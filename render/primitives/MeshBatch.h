// Batch preparation of a primitive: the prepare buffer splits dirty runs into single, batch and
// instanced runs and fills their cache items; the emit state remembers where drawing goes on.
// One of each per mesh cache; render thread only.
#pragma once

#include <cstdint>

#include "render/hal/RenderQueue.h"

namespace Rediduduv {
namespace Render {

class HAL;
class MeshCache;
class Primitive;
struct MeshRun;
struct VertexFormat;

struct PrimitiveEmitState {
    const RenderQueueItem* pItem = nullptr; // the queue item last drawn
    const Primitive* pPrimitive = nullptr;  // with its primitive: queue slots are reused
    MeshRun* pRun = nullptr;                // drawing continues here
};

class PrimitivePrepareBuffer {
public:
    // Takes over a new queue item unless it is the one in progress.
    void Begin(RenderQueueItem* item, PrimitiveEmitState* emit, HAL* hal, MeshCache* cache,
               Primitive* primitive);
    // 0 when the primitive is fully prepared, 1 when the cache had no room for a batch yet.
    uint32_t Prepare(bool wait);
    bool IsWorkingOn(const RenderQueueItem* item, const Primitive* primitive) const {
        return pItem_ == item && primitive_ == primitive && item != nullptr;
    }
    bool IsWorkingOnPrimitive(const Primitive* primitive) const {
        return primitive_ == primitive && primitive != nullptr;
    }
    MeshRun* GetCurrentRun() const { return current_; }
    // Forgets the item in progress (its primitive is going away or the frame ended).
    void Reset();
    // The primitive drops run; pointers to it move to replacement (may be null).
    void OnRunDeleted(MeshRun* run, MeshRun* replacement);

    uint32_t GetMaxInstances() const { return maxInstances_; }
    uint32_t GetMaxInstanced() const { return maxInstanced_; }
    const VertexFormat* GetSingleFormat() const { return singleFormat_; }
    const VertexFormat* GetBatchFormat() const { return batchFormat_; }
    const VertexFormat* GetInstancedFormat() const { return instancedFormat_; }

private:
    void BuildBatch();
    bool MergeRuns(MeshRun* a, MeshRun* b, MeshRun* absorbed, MeshRun* stays, uint32_t* indices,
                   uint64_t* vertexBytes);
    void MoveDesignations(MeshRun* from, MeshRun* to);

    RenderQueueItem* pItem_ = nullptr;
    PrimitiveEmitState* emit_ = nullptr;
    HAL* hal_ = nullptr;
    MeshCache* cache_ = nullptr;
    Primitive* primitive_ = nullptr;
    uint32_t maxInstances_ = 0; // meshes in one batch
    uint32_t maxInstanced_ = 0; // instances in one instanced run
    const VertexFormat* sourceFormat_ = nullptr;
    const VertexFormat* singleFormat_ = nullptr;
    const VertexFormat* batchFormat_ = nullptr;
    const VertexFormat* instancedFormat_ = nullptr;
    uint32_t retry_ = 0;
    MeshRun* current_ = nullptr;
    MeshRun* limit_ = nullptr;
    MeshRun* scan_ = nullptr;
    uint8_t scanning_ = 0;
};

} // namespace Render
} // namespace Rediduduv
