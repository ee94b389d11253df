// A recording HAL with a memory mesh cache and a lagged render sync: it maps fills to a single
// format (the default fill), a batch format (with a batch-index byte) and an instancing format,
// and its draws record the runs they get, fence the runs' items and move them to the drawn list.
#pragma once

#include <cstdint>
#include <vector>

#include "render/context/RenderSync.h"
#include "render/primitives/MeshCache.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/VertexFormat.h"
#include "support/render/LaggedRenderSync.h"
#include "support/render/MemoryMeshCache.h"
#include "support/render/RecordingHAL.h"

namespace Rediduduv {
namespace Test {

inline const Render::VertexElement kMeshTestBatchElements[] = {{0, 0x132},  {4, 0x251},    {8, 0x1211},
                                                               {9, 0x2211}, {10, 0x10421}, {0, 0}};
inline const Render::VertexFormat kMeshTestBatchFormat = {12, kMeshTestBatchElements};

class MeshTestHAL : public RecordingHAL {
public:
    struct DrawnRun {
        uint32_t kind;
        uint32_t count;
        uint32_t start;
        Render::MeshCacheItem* item;
    };

    MeshTestHAL(const Render::MeshCacheParams& params, size_t vertexBytes, size_t indexBytes,
                uint32_t lag = 0)
        : cache(params, vertexBytes, indexBytes) {
        sync.Adopt(new LaggedRenderSync(lag));
        sync->SetHAL(this);
    }
    ~MeshTestHAL() override {
        cache.EvictAll();
        sync->SetHAL(nullptr);
    }

    Render::MeshCache* GetMeshCache() override { return &cache; }
    Render::RenderSync* GetRenderSync() override { return sync.Get(); }
    void MapVertexFormat(uint32_t, const Render::VertexFormat* source, const Render::VertexFormat** single,
                         const Render::VertexFormat** batch, const Render::VertexFormat** instanced,
                         uint32_t) override {
        *single = source ? &Render::VertexFormat::DefaultFill : nullptr;
        *batch = source && batching ? &kMeshTestBatchFormat : nullptr;
        *instanced = source && instancing ? &Render::VertexFormat::DefaultFill : nullptr;
    }
    uint32_t GetMaximumBatchInstances(const Render::Primitive*) const override { return maxInstances; }
    uint32_t GetMaximumInstances(const Render::Primitive*) const override {
        return maxInstanced ? maxInstanced : maxInstances;
    }

    void DrawProcessedPrimitive(Render::Primitive*, Render::MeshRun* first, Render::MeshRun* stop) override {
        for (Render::MeshRun* run = first; run && run != stop; run = run->Next) {
            drawn.push_back({run->Kind, run->Count, run->Start, run->pCacheItem});
            if (run->pCacheItem) {
                Render::RenderSync::GetPendingFence(sync.Get(), &run->pCacheItem->pFence);
                cache.MoveItemToList(run->pCacheItem, Render::MeshCacheListSet::kListDrawn);
            }
        }
        sync->IssuePendingFence(Render::RenderSync::kFenceAfterDraw);
    }

    // One frame: prepare and emit the primitive through the queue processor, then end.
    uint32_t PrepareAndEmit(Render::Primitive* primitive) {
        Render::RenderQueueItem item{primitive, primitive};
        uint32_t result = primitive->Prepare(item, *GetRenderQueueProcessor(), false);
        primitive->EmitToHAL(item, *GetRenderQueueProcessor());
        return result;
    }
    void Frame(Render::Primitive* primitive) {
        sync->BeginFrame();
        drawn.clear();
        PrepareAndEmit(primitive);
        sync->IssuePendingFence(Render::RenderSync::kFenceEndScene);
        cache.EndFrame();
        sync->EndFrame();
    }

    MemoryMeshCache cache;
    Ptr<LaggedRenderSync> sync;
    std::vector<DrawnRun> drawn;
    uint32_t maxInstances = 24;
    uint32_t maxInstanced = 0; // instances in one instanced draw; 0: as a batch
    bool batching = true;
    bool instancing = true;
};

} // namespace Test
} // namespace Rediduduv
