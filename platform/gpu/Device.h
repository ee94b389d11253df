// The graphics device: creates every resource, view, state, shader, layout and query, owns the
// immediate context, and makes deferred contexts. It draws through OpenGL (GlEngine).
// Threads: the OpenGL context belongs to the render thread, the one that uses the immediate
// context (and presents); the first thread to draw, clear, copy or present through it takes
// it. Creation calls may come from any thread: they only fill the device's own records, and
// GL objects are made from those on the render thread when first used. Deferred contexts
// record on any thread; the immediate context replays their lists.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/pipeline/ShaderLibrary.h"

namespace Rediduduv::Platform::Gpu {

class Adapter;
class Buffer;
class BlendState;
class DepthStencilState;
class DepthStencilView;
class DeviceContext;
class DxgiDevice;
class GlEngine;
class InputLayout;
class PixelShader;
class Query;
class RasterizerState;
class RenderTargetView;
class Resource;
class SamplerState;
class ShaderResourceView;
class Texture2D;
class VertexShader;

class Device : public Object {
public:
    FeatureLevel GetFeatureLevel() const { return featureLevel_; }
    uint32_t GetCreationFlags() const { return creationFlags_; }
    // The immediate context, with a count (it shares the device's count).
    void GetImmediateContext(DeviceContext** out);
    Result CreateDeferredContext(uint32_t flags, DeviceContext** out);

    Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** out);
    // `initial`, when given, holds one record per subresource (mip + slice x levels).
    Result CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, Texture2D** out);
    Result CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc,
                                    ShaderResourceView** out);
    Result CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc,
                                  RenderTargetView** out);
    Result CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                  DepthStencilView** out);
    // `signature` is the byte code of the vertex program whose inputs the layout must feed.
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* signature,
                             size_t signatureLength, InputLayout** out);
    // Byte code: a ShaderByteCode record naming a registered program (ShaderLibrary.h).
    Result CreateVertexShader(const void* byteCode, size_t length, VertexShader** out);
    Result CreatePixelShader(const void* byteCode, size_t length, PixelShader** out);
    Result CreateBlendState(const BlendDesc& desc, BlendState** out);
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** out);
    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** out);
    Result CreateSamplerState(const SamplerDesc& desc, SamplerState** out);
    Result CreateQuery(const QueryDesc& desc, Query** out);

    // Fail (support 0) for formats the device does not know.
    Result CheckFormatSupport(Format format, uint32_t* support) const;
    Result CheckFeatureSupport(Feature feature, void* data, uint32_t size) const;
    // The adapter link that swap chain set-up walks (device -> adapter -> factory).
    Result QueryDxgiDevice(DxgiDevice** out);

    // Test support: an ended event query is done only after `steps` later flushes or query ends
    // on the immediate context (0, the default: done at once).
    void SetQueryLatency(uint32_t steps) { queryLatency_.store(steps, std::memory_order_relaxed); }
    uint32_t QueryLatency() const { return queryLatency_.load(std::memory_order_relaxed); }
    // Progress count of the immediate context's work, against which queries complete.
    uint64_t AdvanceProgress() { return progress_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    uint64_t Progress() const { return progress_.load(std::memory_order_acquire); }

    // The OpenGL engine (render thread).
    GlEngine& Engine() { return *engine_; }
    // What the device has sent into the driver's copies of buffers and textures so far.
    UploadStats GetUploadStats() const;
    // Pixel counts of the draws and clears since the last take (see PixelCounts); counting is
    // off by default; PixelCountsSoFar reads them without starting again. All belong to the
    // thread that owns the context.
    void SetPixelCounting(bool on);
    PixelCounts TakePixelCounts();
    PixelCounts PixelCountsSoFar();
    // What the host asked of the device since the last take (see DeviceCounts); always counted.
    // The thread that owns the context.
    DeviceCounts TakeDeviceCounts();
    // What OpenGL draws with (for logs).
    const char* RendererName() const;
    // The calling thread lets go of the OpenGL context if it holds it, so that another thread
    // may take it: the render thread, before the window's thread tears the device down.
    void ReleaseThread();

private:
    friend Result CreateDevice(Adapter* adapter, DriverType driverType, uint32_t flags,
                               const FeatureLevel* levels, uint32_t levelCount, Device** device,
                               FeatureLevel* chosenLevel, DeviceContext** immediateContext);
    Device(Adapter* adapter, FeatureLevel level, uint32_t flags, std::unique_ptr<GlEngine> engine);
    static Adapter* MakeSoftwareAdapter();
    ~Device() override;

    Adapter* adapter_; // counted
    FeatureLevel featureLevel_;
    uint32_t creationFlags_;
    std::unique_ptr<GlEngine> engine_;
    DeviceContext* immediate_ = nullptr; // owned; its counts are the device's
    std::atomic<uint32_t> queryLatency_{0};
    std::atomic<uint64_t> progress_{0};
};

// Creates the device on `adapter` (driver type Unknown), or with no adapter on the default
// OpenGL driver (Hardware, Reference) or on Mesa's software rasteriser (Warp, Software).
// `levels` null means 11_0 down to 9_1. Any out pointer may be null. Fails (Unsupported, with a
// log line) when no OpenGL 3.3 core context with clip control can be made.
Result CreateDevice(Adapter* adapter, DriverType driverType, uint32_t flags, const FeatureLevel* levels,
                    uint32_t levelCount, Device** device, FeatureLevel* chosenLevel,
                    DeviceContext** immediateContext);

} // namespace Rediduduv::Platform::Gpu
