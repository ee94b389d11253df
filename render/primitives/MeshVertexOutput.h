// What a mesh provider writes a tessellated layer through, and the mesh cache's outputs: for a
// single-fill mesh into the staging ring (a large mesh straight into its own cache item), for a
// complex mesh into its one cache item. Render thread only.
#pragma once

#include <cstdint>

#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

class ComplexMesh;
class HAL;
class Mesh;
class MeshCache;
class MeshCacheItem;
struct VertexFormat;

// One fill range of a tessellated layer as the tessellator announces it.
struct VertexFillRange {
    uint32_t VertexCount = 0;
    uint32_t IndexCount = 0;
    const VertexFormat* pFormat = nullptr; // the format the provider writes the range in
    uint32_t FillIndex0 = 0;
    uint32_t FillIndex1 = 0;
    uint32_t MergeFlags = 0;
};

class VertexOutput {
public:
    virtual ~VertexOutput() = default;
    // False when the mesh cannot take the data; the provider then stops.
    virtual bool Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& vertexMatrix) = 0;
    // A layer of several fill ranges; SetVertices and SetIndices then name the range by its index
    // and count within it. An output for one fill takes exactly one range.
    virtual bool BeginFills(const VertexFillRange* fills, uint32_t fillCount, const Matrix2x4& vertexMatrix) {
        if (!fills || fillCount != 1)
            return false;
        return Begin(fills[0].VertexCount, fills[0].IndexCount, vertexMatrix);
    }
    // Whether BeginFills takes several ranges of one fill (a layer split under the 16-bit limit).
    virtual bool TakesSeveralRanges() const { return false; }
    virtual void End() = 0;
    // Vertices in the fill's source format; ranges beyond the counts given to Begin are refused.
    virtual void SetVertices(uint32_t fillIndex, uint32_t firstVertex, const void* data, uint32_t count) = 0;
    virtual void SetIndices(uint32_t fillIndex, uint32_t firstIndex, const uint16_t* data,
                            uint32_t count) = 0;
    // The range's first count indices make opaque triangles (written first; area, in the mesh's
    // units, is what they cover); 0 when unknown.
    virtual void SetOpaqueIndexCount(uint32_t fillIndex, uint32_t count, float area) {
        (void)fillIndex, (void)count, (void)area;
    }
    // No triangle of the range takes its edge coverage from distance ramps (unsaid: some may).
    virtual void SetNoDistanceRamps(uint32_t fillIndex) { (void)fillIndex; }
};

class MeshVertexOutput : public VertexOutput {
public:
    enum Status : uint32_t {
        kStaged = 0,
        kOwnItem = 1,
        kNoStagingRoom = 2,
        kNoCacheRoom = 3,
        kAllocAnswer1 = 5,
        kNothing = 6,
        kAllocAnswer2 = 7,
    };

    MeshVertexOutput(MeshCache* cache, Mesh* mesh, const VertexFormat* source, const VertexFormat* single,
                     const VertexFormat* batch, bool wait)
        : cache_(cache), wait_(wait ? 1 : 0), mesh_(mesh), source_(source), single_(single), batch_(batch) {}

    bool Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& vertexMatrix) override;
    void End() override;
    void SetVertices(uint32_t fillIndex, uint32_t firstVertex, const void* data, uint32_t count) override;
    void SetIndices(uint32_t fillIndex, uint32_t firstIndex, const uint16_t* data, uint32_t count) override;
    void SetOpaqueIndexCount(uint32_t fillIndex, uint32_t count, float area) override;
    void SetNoDistanceRamps(uint32_t fillIndex) override;

    uint32_t GetStatus() const { return status_; }
    MeshCacheItem* GetItem() const { return item_; }

private:
    MeshCache* cache_;
    uint8_t wait_;
    Mesh* mesh_;
    const VertexFormat* source_;
    const VertexFormat* single_;
    const VertexFormat* batch_;
    uint32_t status_ = kNothing;
    uint8_t* vertices_ = nullptr;
    uint16_t* indices_ = nullptr;
    MeshCacheItem* item_ = nullptr;
    uint32_t vertexCount_ = 0;
    uint32_t indexCount_ = 0;
};

// Writes a complex mesh's ranges into its cache item, each converted into its record's single
// format. Statuses are the allocation's answers (MeshCacheAllocResult); 4 until Begin.
class ComplexMeshVertexOutput : public VertexOutput {
public:
    ComplexMeshVertexOutput(HAL* hal, ComplexMesh* mesh, MeshCache* cache, bool wait)
        : hal_(hal), mesh_(mesh), cache_(cache), wait_(wait ? 1 : 0) {}

    // A single-range layer through the default fill format.
    bool Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& vertexMatrix) override;
    bool BeginFills(const VertexFillRange* fills, uint32_t fillCount, const Matrix2x4& vertexMatrix) override;
    bool TakesSeveralRanges() const override { return true; }
    void End() override;
    void SetVertices(uint32_t fillIndex, uint32_t firstVertex, const void* data, uint32_t count) override;
    void SetIndices(uint32_t fillIndex, uint32_t firstIndex, const uint16_t* data, uint32_t count) override;

    uint32_t GetStatus() const { return status_; }
    MeshCacheItem* GetItem() const { return item_; }
    bool HasBegun() const { return begun_; }

private:
    HAL* hal_;
    ComplexMesh* mesh_;
    MeshCache* cache_;
    uint8_t wait_;
    uint32_t status_ = 4;
    MeshCacheItem* item_ = nullptr;
    uint8_t* vertices_ = nullptr;
    uint16_t* indices_ = nullptr;
    bool mapped_ = false;
    bool begun_ = false;
};

} // namespace Render
} // namespace Rediduduv
