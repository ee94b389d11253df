// A primitive: the meshes of one fill in draw order, each with its matrix handle, grouped into
// runs drawn as one unit (single mesh, batch, instances). It is the render queue's drawing item.
// Render thread only, except the thread-safe reference count.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "render/hal/RenderQueue.h"
#include "render/math/MatrixPool.h"

namespace Rediduduv {
namespace Render {

class HAL;
class Mesh;
class MeshCache;
class MeshCacheItem;
class Primitive;
class PrimitiveFill;
struct VertexFormat;

enum MeshRunKind : uint32_t { RunSingle = 0, RunBatch = 1, RunInstanced = 2, RunDirty = 3, RunFailed = 4 };

struct MeshRun {
    MeshRun* Prev = nullptr;
    MeshRun* Next = nullptr;
    MeshRun* CachePrev = nullptr; // in the cache item's list of runs
    MeshRun* CacheNext = nullptr;
    MeshCacheItem* pCacheItem = nullptr;
    uint32_t Kind = RunDirty;
    const VertexFormat* pFormat = nullptr;
    uint8_t Unbatchable = 0;
    Primitive* pPrimitive = nullptr;
    uint32_t Count = 0;
    uint32_t Start = 0;

    // Sums of the run's meshes (the one mesh of an instanced run).
    void GetVertexIndexCounts(uint32_t* vertices, uint32_t* indices);
    // Leaves the cache item, if any.
    void UnlinkFromCacheItem();

    RD_HEAP_NEW_DELETE(kStatRenderer)
};

struct PrimitiveMeshEntry {
    MatrixHandle Handle;
    Mesh* pMesh = nullptr; // one reference
};

class Primitive : public RefCountBase<Primitive, kStatRenderer>, public RenderQueueItem::Interface {
public:
    explicit Primitive(PrimitiveFill* fill);
    ~Primitive() override;

    // Kind byte for the HAL: 1 solid and vertex-colour fills, 2 single textures, 3 two textures.
    static uint8_t KindOfFillType(uint32_t fillType);

    // Always true: memory failures leave the primitive as it was and are logged.
    bool Insert(HAL* hal, uint32_t index, Mesh* mesh, const MatrixHandle& matrix);
    void Remove(uint32_t index, uint32_t count);
    void SetMesh(uint32_t index, Mesh* mesh);
    void UpdateRunStarts();

    // Render queue item: prepares the dirty runs into cache items, then draws the prepared runs.
    uint32_t Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) override;
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;
    bool QueuesOutsideDisplay() const override { return false; }
    // Every 2D primitive: its runs take one depth per entry.
    bool DrawsInDepthOrder(RenderQueueItem& item, RenderQueueProcessor& processor) override;
    uint32_t DepthOrderEntries(RenderQueueItem& item, RenderQueueProcessor& processor, bool* opaque) override;
    void EmitOpaqueToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;

    PrimitiveFill* GetFill() const { return fill_; }
    uint8_t GetKind() const { return kind_; }
    uint32_t GetMeshCount() const { return uint32_t(meshes_.GetSize()); }
    Mesh* GetMesh(uint32_t i) const { return meshes_[i].pMesh; }
    const MatrixHandle& GetMatrixHandle(uint32_t i) const { return meshes_[i].Handle; }
    const PrimitiveMeshEntry* GetEntries() const { return meshes_.GetData(); }
    MeshRun* GetFirstRun() const { return firstRun_; }
    MeshRun* GetLastRun() const { return lastRun_; }
    uint32_t GetRunCount() const;
    uint32_t GetRenumberFrom() const { return renumberFrom_; }

    // Run list edits used by batch preparation.
    MeshRun* NewRun(uint32_t kind, uint32_t count, uint32_t start);
    void LinkRunBefore(MeshRun* run, MeshRun* before); // before null appends
    void DeleteRun(MeshRun* run);

    static int64_t GetLiveCount();
    static int64_t GetCreatedCount();
    static int64_t GetInsertCount();

private:
    // The runs the next emit of item draws: [*first, *stop), without changing the emit state.
    void RunsToEmit(RenderQueueItem& item, RenderQueueProcessor& processor, MeshRun** first, MeshRun** stop);

    void MarkDirty(MeshRun* run);
    // The cache's prepare buffer and emit state may point into the runs: an edit or the end of
    // the primitive makes them start over.
    void ForgetPreparation();

    PrimitiveFill* fill_;
    MeshCache* cache_ = nullptr; // the cache of the HAL that inserted meshes
    MeshRun* lastRun_ = nullptr;
    MeshRun* firstRun_ = nullptr;
    uint8_t kind_;
    Array<PrimitiveMeshEntry> meshes_;
    uint32_t renumberFrom_ = 0;
};

} // namespace Render
} // namespace Rediduduv
