// Where the Direct3D 11 HAL's numbered GPU markers go: every drawing operation brackets its work
// with Begin and End. This device shows markers to no tool, so both do nothing; the sink still
// holds the drawing context a marker would be issued on. Render thread.
#pragma once

#include <cstdint>

#include "platform/gpu/DeviceContext.h"
#include "platform/gpu/GpuObject.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

class GpuMarkerSink {
public:
    GpuMarkerSink() = default;
    virtual ~GpuMarkerSink() = default;
    GpuMarkerSink(const GpuMarkerSink&) = delete;
    GpuMarkerSink& operator=(const GpuMarkerSink&) = delete;

    virtual void Begin(uint32_t id, const char* name) { (void)id, (void)name; }
    virtual void End(uint32_t id) { (void)id; }
    virtual void SetMarker(uint32_t id, const char* name) { (void)id, (void)name; }
    virtual void BeginFrame() {}
    virtual void EndFrame() {}

    // Takes its own count on the context; null releases it.
    void SetContext(Platform::Gpu::DeviceContext* context) { context_.Set(context); }
    Platform::Gpu::DeviceContext* GetContext() const { return context_.Get(); }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }

private:
    Platform::Gpu::Ref<Platform::Gpu::DeviceContext> context_;
    bool enabled_ = false;
};

// Ends its marker on every path out of the operation that began it.
class ScopedGpuMarker {
public:
    ScopedGpuMarker(GpuMarkerSink& sink, uint32_t id, const char* name) : sink_(sink), id_(id) {
        sink_.Begin(id, name);
    }
    ~ScopedGpuMarker() { sink_.End(id_); }
    ScopedGpuMarker(const ScopedGpuMarker&) = delete;
    ScopedGpuMarker& operator=(const ScopedGpuMarker&) = delete;

private:
    GpuMarkerSink& sink_;
    uint32_t id_;
};

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
