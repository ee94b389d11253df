// GPU fences of the Direct3D 11 renderer. On an immediate context an API fence is the frame's
// event query (ended at the end of the frame, shared by every resource the frame used); on a
// deferred context, whose queries cannot be read back in order, it is a frame number that counts
// as passed a fixed lag of frames later. Queries are pooled. Render thread only.
#pragma once

#include <cstdint>

#include "platform/gpu/Gpu.h"
#include "render/context/FenceObjectPool.h"
#include "render/context/RenderSync.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

class HAL;

class QueryFence : public FenceApiObject {
public:
    QueryFence(Platform::Gpu::DeviceContext* context, Platform::Gpu::Query* query);
    ~QueryFence() override;
    Platform::Gpu::Query* GetQuery() const { return query_.Get(); }

private:
    // The query goes before its context.
    Platform::Gpu::Ref<Platform::Gpu::DeviceContext> context_;
    Platform::Gpu::Ref<Platform::Gpu::Query> query_;
};

class QueryPool : public FenceObjectPool {
public:
    static constexpr uint32_t kInitialCount = 4;
    QueryPool() : FenceObjectPool(kInitialCount) {}
    ~QueryPool() override;
    // Takes the device and context (references) and activates, or deactivates without both.
    void SetDevice(Platform::Gpu::Device* device, Platform::Gpu::DeviceContext* context);
    uint32_t GetCreatedCount() const { return created_; }

protected:
    FenceApiObject* Create() override;

private:
    Platform::Gpu::Ref<Platform::Gpu::Device> device_;
    Platform::Gpu::Ref<Platform::Gpu::DeviceContext> context_;
    uint32_t created_ = 0;
};

class RenderSync : public Render::RenderSync {
public:
    static constexpr int32_t kFenceLag = 10;
    // A fence of the frame being built must not be waited for.
    static constexpr uint32_t kConfigNoWaitOnCurrent = 0x100000;

    RenderSync() = default;
    ~RenderSync() override;

    // Binds to a Direct3D 11 HAL (null unbinds, releasing frames, queries and the device).
    bool SetHAL(Render::HAL* hal) override;
    void BeginFrame() override;
    bool EndFrame() override;
    bool IsFencePending(uint32_t type, uint64_t apiId, FrameRecord* frame) override;
    bool WaitFence(uint32_t type, uint64_t apiId, FrameRecord* frame) override;
    uint64_t InsertFence(uint32_t type) override;
    void ReleaseFence(uint64_t apiId) override;

    bool IsDeferred() const { return deferred_; }
    int32_t GetFenceLag() const { return lag_; }
    uint64_t GetFrameCounter() const { return frameCounter_; }
    QueryFence* GetCurrentFence() const { return current_; }
    QueryPool& GetQueryPool() { return pool_; }

private:
    void ReleaseCurrent();

    QueryFence* current_ = nullptr; // one reference; null on a deferred context
    QueryPool pool_;
    Platform::Gpu::DeviceContext* context_ = nullptr; // the HAL's drawing context while bound
    uint32_t configFlags_ = 0;
    bool deferred_ = false;
    uint64_t frameCounter_ = 1;
    int32_t lag_ = -1;
};

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
