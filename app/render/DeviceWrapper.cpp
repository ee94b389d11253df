// DeviceWrapper: device start-up with adapter choice, swap chain and views, reconfiguration,
// shutdown, the view adjustment for full screen and screenshots of the back buffer.
#include "app/render/DeviceWrapper.h"

#include <cstdint>
#include <vector>

#include "app/shell/AppBase.h"
#include "app/render/DeviceScreenshot.h"
#include "app/render/DeviceWindow.h"
#include "app/game/GameLog.h"
#include "platform/sys/Folders.h"
#include "render/d3d11/ProfilerHAL.h"

namespace Rediduduv::Platform {

namespace {

// Ordered from highest to lowest, because device creation takes the first level in the list that
// the adapter supports. Reordering the entries would change which level is reported in
// featureLevel_.
const Gpu::FeatureLevel kDeviceWrapperLevels[] = {
    Gpu::FeatureLevel::Level11_1, Gpu::FeatureLevel::Level11_0, Gpu::FeatureLevel::Level10_1,
    Gpu::FeatureLevel::Level10_0, Gpu::FeatureLevel::Level9_3,  Gpu::FeatureLevel::Level9_2,
    Gpu::FeatureLevel::Level9_1,
};

// Clears the process-wide reconfiguration flag on every way out.
class DeviceWrapperBusyGuard {
public:
    // The constructor does not set the flag. The caller must already have changed it from false to
    // true, so the guard may only be created by the call that won that exchange.
    explicit DeviceWrapperBusyGuard(std::atomic<bool>& flag) : flag_(flag) {}
    ~DeviceWrapperBusyGuard() { flag_.store(false); }
    // Copying is ruled out because a copy's destructor would clear the flag while the original
    // call is still at work.
    DeviceWrapperBusyGuard(const DeviceWrapperBusyGuard&) = delete;
    DeviceWrapperBusyGuard& operator=(const DeviceWrapperBusyGuard&) = delete;

private:
    std::atomic<bool>& flag_;
};

// Makes a result code printable with %p. The cast through int32_t sign-extends, so on a 64-bit
// build the failure 0x80004005 is logged as 0xFFFFFFFF80004005; the low eight digits are the code
// to look up.
void* DeviceWrapperCode(Gpu::Result r) {
    return reinterpret_cast<void*>(intptr_t(static_cast<int32_t>(r)));
}

} // namespace

// Static, so two wrappers in one process also exclude each other while either one reconfigures.
std::atomic<bool> DeviceWrapper::reconfiguring_{false};

// Only the HAL object is made here. It has no device until InitGraphics passes one to InitHAL,
// which is why the methods below test device_ and not hal_ to learn whether graphics are up.
DeviceWrapper::DeviceWrapper(Render::ThreadCommandQueue* commandQueue)
    : hal_(AdoptRef(new Render::D3D1x::ProfilerHAL(commandQueue))) {}

// Does not go through ShutdownGraphics, so it also covers a start-up that stopped halfway. The
// contexts and the device are released afterwards as members, in reverse order of declaration:
// both contexts before device_.
DeviceWrapper::~DeviceWrapper() {
    // The HAL lets go of the device first; what is left goes with the members.
    if (hal_)
        hal_->ShutdownHAL();
    DestroyResourceViews();
    DestroySwapChain();
    hal_.Clear();
}

Render::HAL* DeviceWrapper::GetHAL() const {
    return hal_.Get();
}

void DeviceWrapper::SetProfileValue(uint32_t value) {
    if (hal_)
        hal_->SetProfileValue(value);
}

// Picks the first format the display reports modes for. It depends on adapter_, which
// CreateSwapChain fills before asking; without it, or without a first output, the answer is the
// fixed R8G8B8A8Unorm. Only output 0 is consulted, even when the adapter drives several.
Gpu::Format DeviceWrapper::SelectColorFormat(const ViewConfig& config) {
    Gpu::Ref<Gpu::Output> output;
    if (!adapter_ || Gpu::Failed(adapter_->EnumOutputs(0, output.Put())) || !output) {
        GameLog::warning("[D3D] Could not enumerate output modes. Using DXGI_FORMAT_R8G8B8A8_UNORM.\n");
        return Gpu::Format::R8G8B8A8Unorm;
    }
    uint32_t first = static_cast<uint32_t>(Gpu::Format::R8G8B8A8Typeless);
    // A value of -1 means no preference and counts as 32 without a warning. A request for 16, for
    // example, is logged and then also handled as 32, since first keeps its initial value.
    if (config.colorBits == 64) {
        first = static_cast<uint32_t>(Gpu::Format::R16G16B16A16Typeless);
    } else if (config.colorBits != -1 && config.colorBits != 32) {
        GameLog::warning(
            "[D3D] Only 32 and 64 bit color buffers are supported (requested %d bits). Using 32bit.\n",
            int(config.colorBits));
    }
    const uint32_t flags = Gpu::kEnumModesInterlaced | Gpu::kEnumModesScaling;
    // Tries the six consecutive codes that start at the typeless one, so the loop relies on the
    // enumeration keeping the variants of one layout next to each other.
    for (uint32_t code = first; code < first + 6; ++code) {
        Gpu::Format format = static_cast<Gpu::Format>(code);
        // The first call passes no array and only asks for the number of modes, which sizes the
        // vector for the second call. A format with no modes is skipped, so modes[0] is never read
        // from an empty vector.
        uint32_t count = 0;
        if (Gpu::Failed(output->GetDisplayModeList(format, flags, &count, nullptr)) || count == 0)
            continue;
        std::vector<Gpu::ModeDesc> modes(count);
        Gpu::Result r = output->GetDisplayModeList(format, flags, &count, modes.data());
        // MoreData means the list grew between the two calls. That is good enough here, because
        // only the first entry is used.
        if ((r == Gpu::Result::Ok || r == Gpu::Result::MoreData) && count > 0)
            return modes[0].format;
    }
    GameLog::warning("[D3D] Could find suitable buffer mode.Trying DXGI_FORMAT_R8G8B8A8_UNORM.\n");
    return Gpu::Format::R8G8B8A8Unorm;
}

// Maps the requested depth and stencil bits to a format that exists, widening where there is no
// exact match: 16 with 8 and 24 with 0 both become D24UnormS8Uint. Unset bits (-1) count as 24 and
// 8. Only 0 with 0 yields Unknown, which CreateResourceViews takes as a request for no depth
// buffer at all.
Gpu::Format DeviceWrapper::SelectDepthStencilFormat(const ViewConfig& config) {
    int32_t stencil = config.stencilBits == -1 ? 8 : config.stencilBits;
    int32_t depth = config.depthBits == -1 ? 24 : config.depthBits;
    if (stencil != 0 && stencil != 8) {
        GameLog::warning(
            "[D3D] Stencil buffers must be either 0 or 8 bits (requested %d). Using 8-bit stencil.\n",
            int(stencil));
        stencil = 8;
    }
    // After this check depth is 0, 16, 24 or 32, so the default branch of the switch below stands
    // for 32 alone.
    if (depth != 0 && depth != 16 && depth != 24 && depth != 32) {
        GameLog::warning(
            "[D3D] Depth buffers must be either 0, 16, 24 or 32 bits (requested %d). Using 24-bit "
            "depth.\n",
            int(depth));
        depth = 24;
    }
    switch (depth) {
    case 0:
        if (stencil == 0)
            return Gpu::Format::Unknown;
        GameLog::warning("[D3D] Requested D0S8, but no matching format exists. Using D24S8.\n");
        return Gpu::Format::D24UnormS8Uint;
    case 16:
        if (stencil == 0)
            return Gpu::Format::D16Unorm;
        GameLog::warning("[D3D] Requested D16S8, but no matching format exists. Using D24S8.\n");
        return Gpu::Format::D24UnormS8Uint;
    case 24:
        if (stencil == 0)
            GameLog::warning("[D3D] Requested D24S0, but no matching format exists. Using D24S8.\n");
        return Gpu::Format::D24UnormS8Uint;
    default:
        return stencil == 0 ? Gpu::Format::D32Float : Gpu::Format::D32FloatS8X24Uint;
    }
}

// Besides filling the description this stores vsync_, even when out is null, so calling it changes
// what IsVSync reports.
void DeviceWrapper::FillSwapChainDesc(Gpu::SwapChainDesc* out, const ViewConfig& config) {
    vsync_ = (config.flags & ViewConfig::kVSync) != 0;
    Gpu::SwapChainDesc desc;
    // The sizes the window's thread stored (as it made the window, at least 1): the swap chain
    // need not ask the window, whose calls belong to that thread.
    desc.bufferDesc.width = config.width > 0 ? uint32_t(config.width) : 1;
    desc.bufferDesc.height = config.height > 0 ? uint32_t(config.height) : 1;
    // With vsync the rate is the fraction 60/1; 0/0 leaves the rate unspecified.
    desc.bufferDesc.refreshRate = vsync_ ? Gpu::Rational{60, 1} : Gpu::Rational{0, 0};
    // The format depends on the outputs of adapter_, so CreateSwapChain must have obtained the
    // adapter before it calls this method.
    desc.bufferDesc.format = SelectColorFormat(config);
    desc.bufferDesc.scanlineOrdering = 0;
    desc.bufferDesc.scaling = 0;
    desc.sampleDesc.count = (config.flags & ViewConfig::kMultisample4) ? 4 : 1;
    desc.sampleDesc.quality = 0;
    desc.bufferUsage = Gpu::kUsageRenderTargetOutput;
    desc.bufferCount = 1;
    // The render thread presents into the window through the OpenGL swap.
    desc.outputWindow = windowHandle_;
    // Full screen is a borderless window the size of the monitor, never an exclusive mode.
    desc.windowed = true;
    desc.swapEffect = Gpu::SwapEffect::Discard;
    desc.flags = 0;
    if (out)
        *out = desc;
}

// Builds everything in order of dependence: adapter, device, contexts, swap chain, views and
// finally the HAL, which is handed the finished device and drawing context. The status turns ready
// only at the very end, so a thread that polls GetStatus does not see a half-built device as
// ready.
bool DeviceWrapper::InitGraphics(const ViewConfig& config, Device::Window* window, uint32_t renderThreadId) {
    GameLog::print("[D3D] Init Graphics.\n");
    if (!hal_ || !window) {
        GameLog::error("[D3D] Init Graphics Failed.\n");
        return false;
    }
    window_ = window;
    // Fetched before the swap chain is made, because FillSwapChainDesc and MakeWindowAssociation
    // use the stored handle and do not ask the window again.
    windowHandle_ = window->GetHandle();
    renderThreadId_ = renderThreadId;
    multisample_ = (config.flags & ViewConfig::kMultisample4) != 0;

    Gpu::DriverType driverType =
        (config.flags & ViewConfig::kSoftwareRender) ? Gpu::DriverType::Warp : Gpu::DriverType::Hardware;
    GameLog::print("[D3D] Driver Type => %d\n", int(driverType));

    Gpu::Ref<Gpu::Adapter> chosen;
    bool anyAdapter = false;
    Gpu::Ref<Gpu::Factory> factory;
    if (Gpu::Succeeded(Gpu::CreateFactory(factory.Put())) && factory) {
        for (uint32_t i = 0;; ++i) {
            Gpu::Ref<Gpu::Adapter> adapter;
            // The index runs until the factory reports NotFound or hands back nothing; there is no
            // count to ask for beforehand.
            if (factory->EnumAdapters(i, adapter.Put()) == Gpu::Result::NotFound || !adapter)
                break;
            anyAdapter = true;
            Gpu::AdapterDesc desc;
            adapter->GetDesc(&desc);
            GameLog::print("[D3D] DXGI Adapter %d:  Description => %s\n", int(i), desc.description);
            GameLog::print("[D3D] DXGI Adapter %d:  VendorId => 0x%x\n", int(i), desc.vendorId);
            GameLog::print("[D3D] DXGI Adapter %d:  DeviceId => 0x%x\n", int(i), desc.deviceId);
            GameLog::print("[D3D] DXGI Adapter %d:  DedicatedSystemMemory => %llu\n", int(i),
                           (unsigned long long)desc.dedicatedSystemMemory);
            GameLog::print("[D3D] DXGI Adapter %d:  DedicatedVideoMemory => %llu\n", int(i),
                           (unsigned long long)desc.dedicatedVideoMemory);
            GameLog::print("[D3D] DXGI Adapter %d:  SharedSystemMemory => %llu\n", int(i),
                           (unsigned long long)desc.sharedSystemMemory);
            for (uint32_t j = 0;; ++j) {
                Gpu::Ref<Gpu::Output> output;
                if (Gpu::Failed(adapter->EnumOutputs(j, output.Put())) || !output)
                    break;
                Gpu::OutputDesc out;
                output->GetDesc(&out);
                // Desktop coordinates are relative to the primary display, whose top left corner
                // is (0, 0). A second monitor to the right of a 1920 wide primary starts at (1920,
                // 0) and therefore does not select its adapter below.
                const Gpu::Rect& r = out.desktopCoordinates;
                GameLog::print("[D3D] DXGI Adapter %d Output %d:  Attached To Desktop => %s\n", int(i),
                               int(j), out.attachedToDesktop ? "true" : "false");
                GameLog::print("[D3D] DXGI Adapter %d Output %d:  Coordinates => (%d, %d)\n", int(i), int(j),
                               int(r.left), int(r.top));
                GameLog::print("[D3D] DXGI Adapter %d Output %d:  Size => (%d, %d)\n", int(i), int(j),
                               int(r.right - r.left), int(r.bottom - r.top));
                GameLog::print("[D3D] DXGI Adapter %d Output %d:  Name => %s\n", int(i), int(j),
                               out.deviceName);
                // The adapter of the primary display draws; an explicit adapter needs the unknown type.
                if (out.attachedToDesktop && r.left == 0 && r.top == 0) {
                    // The loops go on after a match so that the remaining adapters and outputs are
                    // still logged.
                    chosen = adapter;
                    driverType = Gpu::DriverType::Unknown;
                }
            }
        }
    }
    // Also reached when the factory itself could not be created. The software rasterizer (Warp)
    // needs no adapter, so chosen stays null for the device creation.
    if (!anyAdapter) {
        chosen.Reset();
        driverType = Gpu::DriverType::Warp;
    } else if (!chosen) {
        // Adapters but none showing the primary display: the first one draws.
        if (factory && Gpu::Succeeded(factory->EnumAdapters(0, chosen.Put())) && chosen)
            driverType = Gpu::DriverType::Unknown;
        else
            driverType = Gpu::DriverType::Warp;
    }
    // This factory served only the enumeration. CreateSwapChain gets its own from the device, so
    // that the chain and the device belong to the same factory.
    factory.Reset();

    Gpu::Result r =
        Gpu::CreateDevice(chosen.Get(), driverType, 0, kDeviceWrapperLevels,
                          uint32_t(sizeof(kDeviceWrapperLevels) / sizeof(kDeviceWrapperLevels[0])),
                          device_.Put(), &featureLevel_, immediateContext_.Put());
    chosen.Reset();
    // A success code alone is not enough; both objects must exist. Both are reset on failure, so
    // that a later ReconfigureGraphics or ShutdownGraphics stops at its check of device_.
    if (Gpu::Failed(r) || !device_ || !immediateContext_) {
        GameLog::error("[D3D] D3D11CreateDevice failed with error code (%p)", DeviceWrapperCode(r));
        device_.Reset();
        immediateContext_.Reset();
        return false;
    }
    GameLog::print("[D3D] Renderer => %s\n", device_->RendererName());
    GameLog::print("[D3D] Feature Level => (0x%x)\n", unsigned(featureLevel_));
    if (static_cast<uint32_t>(featureLevel_) < static_cast<uint32_t>(Gpu::FeatureLevel::Level11_0))
        GameLog::print("[D3D] Created D3D11 with a lower feature level (0x%x)\n", unsigned(featureLevel_));

    // With a deferred context, drawing is recorded on renderingContext_ and reaches the back
    // buffer when its command list is executed on immediateContext_. If it cannot be created,
    // start-up continues on the immediate context and does not fail.
    if (config.flags & ViewConfig::kDeferredContext) {
        if (Gpu::Failed(device_->CreateDeferredContext(0, renderingContext_.Put())) || !renderingContext_) {
            GameLog::warning(
                "[D3D] Deferred context could not be created; drawing on the immediate context.\n");
            renderingContext_ = immediateContext_;
        }
    } else {
        // Both references now name the same context. DestroyResourceViews and ShutdownGraphics
        // compare the two to find out whether there is a second context to unbind and clear.
        renderingContext_ = immediateContext_;
    }

    GameLog::print("[D3D] Create Swap Chain.\n");
    if (!CreateSwapChain(config)) {
        GameLog::error("[D3D] Create Swap Chain Failed.\n");
        return false;
    }
    GameLog::print("[D3D] Create Resource Views.\n");
    if (!CreateResourceViews(config)) {
        GameLog::error("[D3D] Create Resource Views Failed.\n");
        return false;
    }

    GameLog::print("[D3D] Init HAL.\n");
    Render::D3D1x::D3D11InitParams params;
    params.ConfigFlags = 0;
    // Asks the context for its type instead of testing the view's flag, because a deferred context
    // may have been requested and then replaced by the immediate one above.
    if (renderingContext_->GetType() == Gpu::DeviceContextType::Deferred)
        params.ConfigFlags |= Render::D3D1x::HAL::kConfigDeferredContext;
    // The sense is inverted: shaders are lazy unless the configuration asks for precompiling.
    if (!(config.flags & ViewConfig::kPrecompileShaders))
        params.ConfigFlags |= Render::D3D1x::HAL::kConfigLazyShaders;
    params.RenderThreadId = renderThreadId;
    params.RenderQueueSize = 0x100;
    params.Device = device_.Get();
    params.Context = renderingContext_.Get();
    if (!hal_->InitHAL(params)) {
        GameLog::error("[D3D] Init HAL Failed.\n");
        // The device, swap chain and views all exist at this point, so the full teardown is used,
        // which also leaves the status at not ready.
        ShutdownGraphics();
        window_ = nullptr;
        windowHandle_ = nullptr;
        return false;
    }
    swapChain_->GetDesc(&swapChainDesc_);
    // Stored last, after the HAL is running and the description has been read back.
    status_.store(kStatusReady);
    return true;
}

// Replaces any existing chain. The old one goes first, so a failure leaves no swap chain, and the
// views on its buffers must already have been released, as ReconfigureGraphics does. The caller
// has to create the views again afterwards.
bool DeviceWrapper::CreateSwapChain(const ViewConfig& config) {
    if (!DestroySwapChain()) {
        GameLog::error("[D3D] CreateSwapChain couldn't destroy swap chain.\n");
        return false;
    }
    if (!device_) {
        GameLog::error("[D3D] CreateSwapChain invalid device.\n");
        return false;
    }
    // Walks from the device to its adapter and on to that adapter's factory, since DXGI expects a
    // swap chain to come from the factory behind its device. If any step fails, all three
    // references are dropped so that none is left from a partial walk.
    if (Gpu::Failed(device_->QueryDxgiDevice(dxgiDevice_.Put())) || !dxgiDevice_ ||
        Gpu::Failed(dxgiDevice_->GetParent(adapter_.Put())) || !adapter_ ||
        Gpu::Failed(adapter_->GetParent(factory_.Put())) || !factory_) {
        factory_.Reset();
        adapter_.Reset();
        dxgiDevice_.Reset();
        GameLog::error("[D3D] CreateSwapChain invalid reference to dxgi.\n");
        return false;
    }
    Gpu::SwapChainDesc desc;
    FillSwapChainDesc(&desc, config);
    if (Gpu::Failed(factory_->CreateSwapChain(device_.Get(), desc, swapChain_.Put())) || !swapChain_) {
        swapChain_.Reset();
        factory_.Reset();
        adapter_.Reset();
        dxgiDevice_.Reset();
        GameLog::error("[D3D] CreateSwapChain factory failed.\n");
        return false;
    }
    // Tells DXGI to leave the window alone, so it does not react to Alt+Enter by switching to full
    // screen on its own.
    factory_->MakeWindowAssociation(windowHandle_, Gpu::kWindowAssociationNoWindowChanges);
    // Remembers what this chain was built with. ReconfigureGraphics compares against it to decide
    // between resizing and rebuilding.
    multisample_ = (config.flags & ViewConfig::kMultisample4) != 0;
    // Reads the description back from the chain, so GetSwapChainDesc reports what was really
    // created and not just what was requested.
    swapChain_->GetDesc(&swapChainDesc_);
    return true;
}

// Makes the views over the current back buffer and binds them to the drawing context. It needs a
// swap chain and renderingContext_ to exist, and expects DestroyResourceViews to have run if there
// were earlier views. The back buffer reference is local, so afterwards only the view holds the
// buffer and a later resize is not blocked by this method.
bool DeviceWrapper::CreateResourceViews(const ViewConfig& config) {
    Gpu::Ref<Gpu::Texture2D> backBuffer;
    if (!swapChain_ || Gpu::Failed(swapChain_->GetBuffer(0, backBuffer.Put())) || !backBuffer) {
        GameLog::error("[D3D] CreateResourceViews couldn't get buffer.\n");
        return false;
    }
    Gpu::Result r = device_->CreateRenderTargetView(backBuffer.Get(), nullptr, renderTargetView_.Put());
    if (Gpu::Failed(r)) {
        GameLog::error("[D3D] CreateResourceViews::CreateRenderTargetView failed with error code (%p).\n",
                       DeviceWrapperCode(r));
        return false;
    }
    Gpu::Format depthFormat = SelectDepthStencilFormat(config);
    // Without a depth format the texture and view stay null, and the bind at the end passes a null
    // depth-stencil view, which is valid.
    if (depthFormat != Gpu::Format::Unknown) {
        const Gpu::Texture2DDesc& back = backBuffer->Desc();
        Gpu::Texture2DDesc desc;
        desc.width = back.width;
        desc.height = back.height;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = depthFormat;
        // Render target and depth buffer must agree in size and sample count to be bound together.
        // Copying both from the back buffer keeps a chain with 4 samples paired with a depth
        // texture with 4 samples.
        desc.sampleDesc = back.sampleDesc;
        desc.usage = Gpu::Usage::Default;
        desc.bindFlags = Gpu::kBindDepthStencil;
        desc.cpuAccessFlags = 0;
        desc.miscFlags = 0;
        r = device_->CreateTexture2D(desc, nullptr, depthStencilTexture_.Put());
        if (Gpu::Failed(r)) {
            GameLog::error("[D3D] CreateResourceViews::CreateTexture2D failed with error code (%p).\n",
                           DeviceWrapperCode(r));
            return false;
        }
        r = device_->CreateDepthStencilView(depthStencilTexture_.Get(), nullptr, depthStencilView_.Put());
        if (Gpu::Failed(r)) {
            GameLog::error("[D3D] CreateResourceViews::CreateDepthStencilView failed with error code (%p).\n",
                           DeviceWrapperCode(r));
            return false;
        }
    }
    Gpu::RenderTargetView* views[1] = {renderTargetView_.Get()};
    renderingContext_->OMSetRenderTargets(1, views, depthStencilView_.Get());
    return true;
}

// Unbinds before releasing, because a context keeps its own reference to what is bound; resetting
// the members alone would leave the back buffer held. Works when nothing was created yet and
// returns true in every case.
bool DeviceWrapper::DestroyResourceViews() {
    if (renderingContext_)
        renderingContext_->OMSetRenderTargets(0, nullptr, nullptr);
    // Executed command lists leave their target bound on the immediate context, and the
    // swap chain's buffers cannot be rebuilt while anything holds them.
    if (immediateContext_ && immediateContext_ != renderingContext_)
        immediateContext_->OMSetRenderTargets(0, nullptr, nullptr);
    renderTargetView_.Reset();
    depthStencilTexture_.Reset();
    depthStencilView_.Reset();
    return true;
}

bool DeviceWrapper::DestroySwapChain() {
    // DXGI does not allow a swap chain to be released while it is in exclusive full screen, so it
    // is put back to windowed mode first.
    if (swapChain_)
        swapChain_->SetFullscreenState(false, nullptr);
    swapChain_.Reset();
    dxgiDevice_.Reset();
    // With adapter_ gone, SelectColorFormat uses its fixed format and AdjustViewConfig enumerates
    // a fresh factory until CreateSwapChain runs again.
    adapter_.Reset();
    factory_.Reset();
    return true;
}

// Adapts the swap chain and views to a new configuration while keeping the device and the HAL. The
// HAL is told before anything is released and again once the new views are bound, so its two calls
// bracket the change.
bool DeviceWrapper::ReconfigureGraphics(const ViewConfig& config) {
    if (!device_) {
        GameLog::error("[D3D] Trying to Reconfigure Graphics with invalid device.\n");
        return false;
    }
    bool expected = false;
    // Whoever finds the flag already set returns true at once, and its configuration is not
    // applied. This return has to stay above the guard below, or the losing call would clear the
    // winner's flag.
    if (!reconfiguring_.compare_exchange_strong(expected, true))
        return true;
    // Cleared whatever happens below: a failed reconfiguration must not block later ones.
    DeviceWrapperBusyGuard busy(reconfiguring_);

    Gpu::SwapChainDesc desc;
    FillSwapChainDesc(&desc, config);
    hal_->PrepareForReset();
    if (!DestroyResourceViews()) {
        GameLog::error("[D3D] Reconfigure Graphics couldn't destroy resource views.\n");
        return false;
    }
    // Each failure return below leaves the status at not ready. A later call that succeeds sets it
    // to ready again.
    status_.store(kStatusNotReady);
    bool multisample = (config.flags & ViewConfig::kMultisample4) != 0;
    // ResizeBuffers cannot change the sample count, so a switch of multisampling needs a new
    // chain. The same goes for a missing chain, as an earlier failed rebuild leaves it, which lets
    // the next call recover.
    if (multisample == multisample_ && swapChain_) {
        Gpu::SwapChainDesc current;
        swapChain_->GetDesc(&current);
        // Only the size comes from the new configuration here; format and flags are those the
        // chain already has. Going from 1280x720 to 1920x1080 with unchanged multisampling takes
        // this path.
        if (Gpu::Failed(swapChain_->ResizeBuffers(1, desc.bufferDesc.width, desc.bufferDesc.height,
                                                  current.bufferDesc.format, current.flags))) {
            GameLog::error("[D3D] Reconfigure Graphics swap chain couldn't resize buffer.\n");
            return false;
        }
    } else if (!CreateSwapChain(config)) {
        GameLog::error("[D3D] Reconfigure Graphics couldn't create new swap chain.\n");
        return false;
    }
    if (!CreateResourceViews(config)) {
        GameLog::error("[D3D] Reconfigure Graphics couldn't create new resource views.\n");
        return false;
    }
    // Comes after CreateResourceViews, so the HAL resumes with the new targets already bound.
    hal_->RestoreAfterReset();
    status_.store(kStatusReady);
    swapChain_->GetDesc(&swapChainDesc_);
    vsync_ = (config.flags & ViewConfig::kVSync) != 0;
    return true;
}

void DeviceWrapper::ReleaseGraphicsThread() {
    if (device_)
        device_->ReleaseThread();
}

// Takes things down against the order of InitGraphics. The HAL object itself stays in hal_, so
// only the device side is gone, and a second call returns at once because device_ is null.
void DeviceWrapper::ShutdownGraphics() {
    if (!device_)
        return;
    DestroyResourceViews();
    if (hal_)
        hal_->ShutdownHAL();
    // Applies only with a separate deferred context: the immediate one is cleared, flushed and
    // released here. When both are the same object, the block below does that work once.
    if (renderingContext_ && renderingContext_ != immediateContext_) {
        // Clearing drops the references the context holds to bound objects, and flushing lets
        // Direct3D carry out destruction it has put off.
        immediateContext_->ClearState();
        immediateContext_->Flush();
        immediateContext_.Reset();
    }
    if (renderingContext_) {
        renderingContext_->ClearState();
        renderingContext_->Flush();
    }
    renderingContext_.Reset();
    immediateContext_.Reset();
    device_.Reset();
    DestroySwapChain();
    window_ = nullptr;
    windowHandle_ = nullptr;
    status_.store(kStatusNotReady);
}

// For full screen, finds the monitor to cover and writes its place into the configuration; for a
// window, only corrects a size of zero. It touches nothing but the configuration, so the result
// takes effect when it is passed on.
bool DeviceWrapper::AdjustViewConfig(ViewConfig* config) {
    if (!config)
        return false;
    if (config->IsFullScreen()) {
        // The monitor holding the window's position, else the primary one (at the origin).
        Gpu::Rect monitor{0, 0, 0, 0};
        bool found = false;
        Gpu::Ref<Gpu::Adapter> adapter = adapter_;
        Gpu::Ref<Gpu::Factory> factory;
        // Before the swap chain exists there is no stored adapter, so the first one of a temporary
        // factory supplies the outputs.
        if (!adapter && Gpu::Succeeded(Gpu::CreateFactory(factory.Put())) && factory)
            factory->EnumAdapters(0, adapter.Put());
        for (uint32_t j = 0; adapter; ++j) {
            Gpu::Ref<Gpu::Output> output;
            if (Gpu::Failed(adapter->EnumOutputs(j, output.Put())) || !output)
                break;
            Gpu::OutputDesc desc;
            output->GetDesc(&desc);
            const Gpu::Rect& r = desc.desktopCoordinates;
            // The right and bottom edges are exclusive, so neighbouring monitors do not both claim
            // a window. With monitors spanning 0 to 1920 and 1920 to 3840, x = 1920 belongs to the
            // second. Without a valid position no monitor counts as holding the window.
            bool holdsWindow = (config->flags & ViewConfig::kPositionValid) && config->x >= r.left &&
                               config->x < r.right && config->y >= r.top && config->y < r.bottom;
            bool primary = r.left == 0 && r.top == 0;
            // The first output is taken provisionally, the primary one replaces any that is not at
            // the origin, and the one holding the window replaces either and ends the search. With
            // outputs at (-1920, 0) and (0, 0) and no valid position, the first is taken and then
            // gives way to the second.
            if (!found || holdsWindow || (primary && (monitor.left != 0 || monitor.top != 0))) {
                monitor = r;
                found = true;
            }
            if (holdsWindow)
                break;
        }
        if (found) {
            // A size marked valid survives: 1280x720 requested on a 2560x1440 monitor stays
            // 1280x720, while the position still moves to the monitor's corner.
            if (!(config->flags & ViewConfig::kSizeValid)) {
                config->width = monitor.right - monitor.left;
                config->height = monitor.bottom - monitor.top;
                config->flags |= ViewConfig::kSizeValid;
            }
            config->x = monitor.left;
            config->y = monitor.top;
        }
        config->flags |= ViewConfig::kPositionValid;
        config->flags &= ~uint32_t(ViewConfig::kDisplayMode);
        return true;
    }
    if (config->flags & ViewConfig::kSizeValid) {
        // Only zero is raised to 1 here; FillSwapChainDesc also turns negative sizes into 1 when
        // it builds the chain.
        if (config->width == 0)
            config->width = 1;
        if (config->height == 0)
            config->height = 1;
    }
    config->flags &= ~uint32_t(ViewConfig::kDisplayMode);
    return true;
}

// Settles the path and the folder first, so a refused name or an unusable folder ends the call
// before the GPU copy is made.
bool DeviceWrapper::TakeScreenshot(const String& name) {
    String path, directory;
    if (!DeviceScreenshot::ResolvePath(name, GetContentDirectory(), &path, &directory)) {
        GameLog::warning("[D3D] Screenshot name \"%s\" refused: it must stay under the working directory.\n",
                         name.ToCStr());
        return false;
    }
    // CreatePath reports success as 0.
    if (Folders::CreatePath(directory.ToCStr()) != 0) {
        GameLog::error("[D3D] Screenshot folder %s cannot be created.\n", directory.ToCStr());
        return false;
    }
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!ReadBackBuffer(&rgba, &width, &height))
        return false;
    return DeviceScreenshot::WritePng(path, rgba.data(), width, height);
}

// Copies the render target to a texture the CPU can read, maps it and converts the rows to RGBA.
// Width and height are written only on success, so callers must check the result before using
// them.
bool DeviceWrapper::ReadBackBuffer(std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height) {
    if (!device_ || !immediateContext_) {
        GameLog::error("[D3D] Screenshot without a device.\n");
        return false;
    }
    // The bound target of the drawing context; a deferred context forgets its bindings with each
    // command list, so the back buffer's own view stands in then.
    Gpu::Ref<Gpu::RenderTargetView> target;
    if (renderingContext_)
        renderingContext_->OMGetRenderTargets(1, target.Put(), nullptr);
    if (!target)
        target = renderTargetView_;
    Gpu::Ref<Gpu::Resource> resource;
    if (target)
        target->GetResource(resource.Put());
    // A plain pointer into the object that resource holds; resource has to stay in scope until the
    // copy has been issued.
    Gpu::Texture2D* source = Gpu::AsTexture2D(resource.Get());
    if (!source) {
        GameLog::error("[D3D] Screenshot: no render target is bound.\n");
        return false;
    }
    const Gpu::Texture2DDesc& sourceDesc = source->Desc();
    // Checked before the staging texture is made, so an unsupported format costs no allocation or
    // copy.
    if (!DeviceScreenshot::CanConvert(sourceDesc.format)) {
        GameLog::error("[D3D] Screenshot: back buffer format %u cannot be saved.\n",
                       unsigned(sourceDesc.format));
        return false;
    }
    // The staging copy keeps the back buffer's own format (so the copy is valid for every
    // format) and one sample: the device stores a multisampled buffer with one sample per
    // pixel, so the copy is its resolve. The conversion to 8-bit RGBA happens on the CPU.
    Gpu::Texture2DDesc desc;
    desc.width = sourceDesc.width;
    desc.height = sourceDesc.height;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = sourceDesc.format;
    desc.sampleDesc.count = 1;
    desc.sampleDesc.quality = 0;
    // Staging is the usage that lets the CPU read a texture back, and such a texture may not be
    // bound to the pipeline, hence the empty bind flags.
    desc.usage = Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Gpu::kCpuAccessRead;
    desc.miscFlags = 0;
    Gpu::Ref<Gpu::Texture2D> staging;
    if (Gpu::Failed(device_->CreateTexture2D(desc, nullptr, staging.Put())) || !staging) {
        GameLog::error("[D3D] Screenshot: staging texture could not be created.\n");
        return false;
    }
    // Drawing recorded on a deferred context reaches the back buffer only when executed, so the
    // read-back goes through the immediate context.
    immediateContext_->CopyResource(staging.Get(), source);
    Gpu::MappedSubresource mapped;
    // With no flags given, Map waits until the GPU has finished the copy, so the data is complete
    // but the calling thread can stall here.
    if (Gpu::Failed(immediateContext_->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped)) ||
        !mapped.data) {
        GameLog::error("[D3D] Screenshot: staging texture could not be mapped.\n");
        return false;
    }
    // Rows in mapped memory may be padded, so the pitch is passed separately: 100 pixels of 4
    // bytes fill 400 bytes, yet the next row may start later than that.
    bool converted = DeviceScreenshot::Convert(desc.format, static_cast<const uint8_t*>(mapped.data),
                                               mapped.rowPitch, desc.width, desc.height, rgba);
    // Unmapped before the result is checked, so a failed conversion does not leave the texture
    // mapped.
    immediateContext_->Unmap(staging.Get(), 0);
    if (!converted) {
        GameLog::error("[D3D] Screenshot: the back buffer could not be converted.\n");
        return false;
    }
    *width = desc.width;
    *height = desc.height;
    return true;
}

} // namespace Rediduduv::Platform
