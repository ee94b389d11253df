// The platform's holder of the graphics device: chooses the adapter, creates the device, the
// drawing context, the swap chain and the window's render-target and depth-stencil views,
// starts the Direct3D 11 HAL on them, rebuilds the swap chain and views when the view changes,
// and writes PNG screenshots of the back buffer.
// Threads: everything runs on the render thread (or on a caller that holds it parked), except
// AdjustViewConfig, which the game thread may call; the status is read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "app/render/RenderHALThread.h"
#include "app/shell/ViewConfig.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"
#include "platform/gpu/Gpu.h"

struct SDL_Window;

namespace Rediduduv {

namespace Render {
class ThreadCommandQueue;
namespace D3D1x {
class ProfilerHAL;
}
} // namespace Render

namespace Platform {

class DeviceWrapper : public RenderDevice {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    // The HAL is made at once, bound to the render thread's command interface.
    explicit DeviceWrapper(Render::ThreadCommandQueue* commandQueue);
    ~DeviceWrapper() override;
    DeviceWrapper(const DeviceWrapper&) = delete;
    DeviceWrapper& operator=(const DeviceWrapper&) = delete;

    // RenderDevice
    bool InitGraphics(const ViewConfig& config, Device::Window* window, uint32_t renderThreadId) override;
    bool ReconfigureGraphics(const ViewConfig& config) override;
    void ShutdownGraphics() override;
    // The device's OpenGL context is let go by the calling thread (the render thread).
    void ReleaseGraphicsThread() override;
    // Full screen takes the monitor's rectangle (its size unless the size is marked valid);
    // both forms clear the display-mode flag. Always true.
    bool AdjustViewConfig(ViewConfig* config) override;
    // name is taken under the working directory, ".png" added when missing.
    bool TakeScreenshot(const String& name) override;
    // The bound render target as 8-bit RGBA rows; false (logged) without a device or target.
    bool ReadBackBuffer(std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height);
    int32_t GetStatus() const override { return status_.load(); }
    Render::HAL* GetHAL() const override;
    void SetProfileValue(uint32_t value) override;

    bool CreateSwapChain(const ViewConfig& config);
    bool CreateResourceViews(const ViewConfig& config);
    bool DestroySwapChain();
    bool DestroyResourceViews();
    Gpu::Format SelectColorFormat(const ViewConfig& config);
    Gpu::Format SelectDepthStencilFormat(const ViewConfig& config);
    void FillSwapChainDesc(Gpu::SwapChainDesc* out, const ViewConfig& config);

    // What the render thread draws with and presents.
    Gpu::SwapChain* GetSwapChain() const { return swapChain_.Get(); }
    Gpu::DeviceContext* GetRenderingContext() const { return renderingContext_.Get(); }
    Gpu::DeviceContext* GetImmediateContext() const { return immediateContext_.Get(); }
    Gpu::RenderTargetView* GetRenderTargetView() const { return renderTargetView_.Get(); }
    Gpu::DepthStencilView* GetDepthStencilView() const { return depthStencilView_.Get(); }
    Gpu::Device* GetDevice() const { return device_.Get(); }
    Render::D3D1x::ProfilerHAL* GetProfilerHAL() const { return hal_.Get(); }
    bool IsVSync() const { return vsync_; }
    bool IsMultisampled() const { return multisample_; }
    Gpu::FeatureLevel GetFeatureLevel() const { return featureLevel_; }
    const Gpu::SwapChainDesc& GetSwapChainDesc() const { return swapChainDesc_; }
    Device::Window* GetWindow() const { return window_; }

    // Whether a reconfiguration is under way anywhere in the process.
    static bool IsReconfiguring() { return reconfiguring_.load(); }

private:
    Device::Window* window_ = nullptr;
    Ptr<Render::D3D1x::ProfilerHAL> hal_;
    std::atomic<int32_t> status_{kStatusNotReady};
    SDL_Window* windowHandle_ = nullptr;
    Gpu::SwapChainDesc swapChainDesc_;
    Gpu::Ref<Gpu::SwapChain> swapChain_;
    Gpu::Ref<Gpu::Factory> factory_;
    Gpu::Ref<Gpu::Adapter> adapter_;
    Gpu::Ref<Gpu::DxgiDevice> dxgiDevice_;
    Gpu::Ref<Gpu::Device> device_;
    Gpu::Ref<Gpu::DeviceContext> immediateContext_;
    Gpu::Ref<Gpu::DeviceContext> renderingContext_;
    Gpu::Ref<Gpu::Texture2D> depthStencilTexture_;
    Gpu::Ref<Gpu::DepthStencilView> depthStencilView_;
    Gpu::Ref<Gpu::RenderTargetView> renderTargetView_;
    Gpu::FeatureLevel featureLevel_ = Gpu::FeatureLevel::Level9_1;
    uint32_t renderThreadId_ = 0;
    bool multisample_ = false;
    bool vsync_ = false;

    static std::atomic<bool> reconfiguring_;
};

} // namespace Platform
} // namespace Rediduduv
