// Meshes: the tessellated geometry of one shape layer, produced on demand by its provider, kept
// first in the mesh cache's staging ring and then in cache items. Counted across threads (the
// tree cache may drop references on the advance thread); everything else is render thread.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/math/Matrix2x4.h"
#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {
namespace Render {

class MeshCacheItem;
class MeshStagingBuffer;

// The node by which the staging buffer lists a staged mesh, oldest first.
class MeshStagingEntry {
public:
    virtual ~MeshStagingEntry() = default;
    // The staging buffer dropped this mesh's data.
    virtual void OnEvicted() = 0;

    bool IsStaged() const { return StagingOwner != nullptr; }

    MeshStagingEntry* StagingPrev = nullptr;
    MeshStagingEntry* StagingNext = nullptr;
    MeshStagingBuffer* StagingOwner = nullptr; // set while linked
    uint64_t StagedSize = 0;
    uint64_t VertexOffset = 0;
    uint64_t IndexOffset = 0;
    uint32_t PinCount = 0;
    uint32_t VertexCount = 0;
    uint32_t IndexCount = 0;
    // The leading indices whose triangles draw opaque (full edge factor, opaque vertex colour);
    // the rest are edge bands and translucent parts.
    uint32_t OpaqueIndexCount = 0;
    float OpaqueArea = 0; // what those triangles cover, in the mesh's units
    // Whether a triangle may take its edge coverage from distance ramps; false only when the
    // provider said none does (the band's factor is then the whole coverage).
    bool DistanceRamps = true;
};

class MeshBase : public RefCountBase<MeshBase, kStatRenderer>, public MeshStagingEntry {
public:
    MeshBase(MeshProvider* provider, const Matrix2x4& matrix, float morphRatio, uint32_t layer,
             uint32_t flags);
    ~MeshBase() override;

    // True when no staged data is held.
    virtual bool IsEmpty() const { return StagedSize == 0; }

    MeshProvider* GetProvider() const { return provider_; }
    const Matrix2x4& GetMatrix() const { return matrix_; }
    float GetMorphRatio() const { return morphRatio_; }
    uint32_t GetLayer() const { return layer_; }
    uint32_t GetFlags() const { return flags_; }
    RefCountImpl* GetAttachment() const { return attachment_.Get(); }
    void SetAttachment(RefCountImpl* attachment) { attachment_ = attachment; }

protected:
    // Leaves the staging list (destruction).
    void LeaveStaging();

    MeshProvider* provider_;
    Ptr<RefCountImpl> attachment_;
    Matrix2x4 matrix_;
    float morphRatio_;
    uint32_t layer_;
    uint32_t flags_;
};

// A single-fill mesh; its data may sit in several cache items (batches, singles, instances).
class Mesh : public MeshBase {
public:
    Mesh(MeshProvider* provider, const Matrix2x4& matrix, float morphRatio = 0.0f, uint32_t layer = 0,
         uint32_t flags = 0);
    // Evicts every cache item that holds the mesh and leaves the staging list.
    ~Mesh() override;

    bool IsEmpty() const override { return StagedSize == 0 && itemCount_ == 0; }
    void OnEvicted() override;

    // 0 without cache items, else the highest use level of the items.
    uint32_t GetCacheUseLevel() const;

    uint64_t GetCacheItemCount() const { return itemCount_; }
    MeshCacheItem* GetCacheItem(uint64_t i) const { return Items()[i]; }
    bool HasCacheItem(const MeshCacheItem* item) const;
    // False when memory for a third slot or more cannot be had.
    bool AddCacheItem(MeshCacheItem* item);
    void RemoveCacheItem(const MeshCacheItem* item);

    const Matrix2x4& GetVertexMatrix() const { return vertexMatrix_; }
    void SetVertexMatrix(const Matrix2x4& m) { vertexMatrix_ = m; }
    bool IsUnbatchable() const { return unbatchable_ != 0; }
    void SetUnbatchable(bool on) { unbatchable_ = on ? 1 : 0; }

private:
    MeshCacheItem* const* Items() const { return itemCount_ > 2 ? heapItems_ : inlineItems_; }

    uint64_t itemCount_ = 0;
    MeshCacheItem* inlineItems_[2] = {nullptr, nullptr};
    MeshCacheItem** heapItems_ = nullptr;
    uint64_t heapCapacity_ = 0;
    Matrix2x4 vertexMatrix_;
    uint8_t unbatchable_ = 0;
};

} // namespace Render
} // namespace Rediduduv
