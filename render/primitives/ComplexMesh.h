// A mesh with several fills in one vertex and index buffer: one fill record per range the
// tessellator produced, the fill matrices of the layer and the one cache item holding its data.
// Render thread, except the thread-safe reference count.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "render/hal/HAL.h"
#include "render/math/Matrix2x4.h"
#include "render/primitives/Mesh.h"

namespace Rediduduv {
namespace Render {

class GradientImage;
class HAL;
class MeshCacheItem;
class PrimitiveFill;
class PrimitiveFillManager;
struct VertexFillRange;
struct VertexFormat;

// One fill range of the tessellated mesh.
struct ComplexFillRecord {
    enum FormatIndex : uint32_t { kSingle = 0, kInstanced = 1 };

    Ptr<PrimitiveFill> pFill;
    const VertexFormat* pFormats[2] = {nullptr, nullptr}; // single, instanced (from the HAL)
    uint32_t StartIndex = 0;
    uint32_t IndexCount = 0;
    uint64_t VertexByteOffset = 0; // of the range's vertices in the item, single format
    uint32_t VertexCount = 0;
    uint32_t FillIndex0 = 0; // also the first fill matrix of the range
    uint32_t FillIndex1 = 0;
    uint32_t MergeFlags = 0;
};

class ComplexMesh : public MeshBase, public HALImageFillUser {
public:
    // Merge-flag bit that brings a second fill description into a range.
    static constexpr uint32_t kMergeSecondFill = 0x2;

    ComplexMesh(MeshProvider* provider, PrimitiveFillManager* fillManager, const Matrix2x4& matrix,
                float morphRatio = 0.0f, uint32_t layer = 0, uint32_t flags = 0);
    // Leaves the image-fill list, evicts its cache item, drops fills and matrices.
    ~ComplexMesh() override;

    bool IsEmpty() const override { return StagedSize == 0 && !cacheItem_; }
    void OnEvicted() override { StagedSize = 0; }

    // Builds one record per range: fills from the provider's descriptions, formats from the HAL,
    // ranges laid one after another. Outputs the totals; false when a fill cannot be made or the
    // records cannot grow (the caller marks the mesh not drawable).
    bool InitFillRecords(HAL* hal, const VertexFillRange* fills, uint32_t fillCount,
                         const Matrix2x4& vertexMatrix, uint64_t* vertexBytes, uint32_t* vertexCount,
                         uint32_t* indexCount);
    // Fill matrices of the layer, each composed with vertexMatrix applied first.
    void UpdateFillMatrices(HAL* hal, const Matrix2x4& vertexMatrix);
    // Rebuilds the fills when the provider says they changed (images refreshed); the HAL calls
    // it for the meshes registered as image-fill users.
    void UpdateFills(HAL* hal) override;
    // The HAL this mesh is registered with as an image-fill user, or null.
    HAL* GetImageFillHAL() const { return imageFillHal_; }

    // The highest use level of its cache item, 0 without one.
    uint32_t GetCacheUseLevel() const;

    MeshCacheItem* GetCacheItem() const { return cacheItem_; }
    void SetCacheItem(MeshCacheItem* item) { cacheItem_ = item; }
    bool IsDrawable() const { return notDrawable_ == 0; }
    void SetNotDrawable() { notDrawable_ = 1; }
    PrimitiveFillManager* GetFillManager() const { return fillManager_; }
    const Matrix2x4& GetVertexMatrix() const { return vertexMatrix_; }

    uint32_t GetFillRecordCount() const { return uint32_t(fillRecords_.GetSize()); }
    const ComplexFillRecord& GetFillRecord(uint32_t i) const { return fillRecords_[i]; }
    const ComplexFillRecord* GetFillRecords() const { return fillRecords_.GetData(); }
    uint32_t GetFillMatrixCount() const { return uint32_t(fillMatrices_.GetSize()); }
    const Matrix2x4* GetFillMatrices() const { return fillMatrices_.GetData(); }
    uint32_t GetGradientImageCount() const { return uint32_t(gradientImages_.GetSize()); }

private:
    void LeaveImageFillList();
    // Drops the references the mesh holds on its fills' gradient images.
    void ReleaseGradientImages();

    HAL* imageFillHal_ = nullptr;
    PrimitiveFillManager* fillManager_;
    MeshCacheItem* cacheItem_ = nullptr;
    uint8_t notDrawable_ = 0;
    Matrix2x4 vertexMatrix_;
    Array<ComplexFillRecord> fillRecords_;
    Array<Matrix2x4> fillMatrices_;
    // Gradient images live with the fill manager until the image side owns them; kept so the
    // fills' images can be told apart and dropped with the mesh.
    Array<GradientImage*> gradientImages_; // one reference each
};

} // namespace Render
} // namespace Rediduduv
