// The software adapter and output, their descriptions and display modes, and the
// process-wide display configuration.
#include "platform/gpu/Factory.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

#include "platform/gpu/CallLog.h"
#include "platform/gpu/GpuLog.h"
#include "platform/gpu/SwapChain.h"
#include "platform/gpu/resource/FormatInfo.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// Answers what displays the machine has from a single DisplayConfig, which is copied in and out
// under one mutex. A caller goes from CreateFactory through EnumAdapters to EnumOutputs, and each
// success makes a new object whose one count belongs to the caller. Counts point upwards: an
// adapter holds its factory and a DxgiDevice its adapter. An output holds neither and keeps the
// position and size it was made with, so a later config change does not reach outputs already
// handed out.
std::mutex factoryConfigMutex;
DisplayConfig factoryConfig;

void FactoryOutputSize(const DisplayConfig& config, uint32_t* width, uint32_t* height) {
    *width = config.outputWidth;
    *height = config.outputHeight;
    // One zero is enough to drop both values: 1280 x 0 becomes the desktop size, not a size 1280
    // wide.
    if (*width != 0 && *height != 0)
        return;
    SDL_DisplayMode mode;
    // SDL has desktop modes to report only once its video is up, so the driver is tested first.
    // mode starts uninitialised and is read only after the query has succeeded.
    if (SDL_GetCurrentVideoDriver() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        *width = static_cast<uint32_t>(mode.w);
        *height = static_cast<uint32_t>(mode.h);
    } else {
        *width = 1920;
        *height = 1080;
    }
}

bool FactoryIsDisplayFormat(Format format) {
    return format == Format::R8G8B8A8Unorm || format == Format::B8G8R8A8Unorm;
}
} // namespace

void SetDisplayConfig(const DisplayConfig& config) {
    std::lock_guard<std::mutex> lock(factoryConfigMutex);
    factoryConfig = config;
}

DisplayConfig GetDisplayConfig() {
    std::lock_guard<std::mutex> lock(factoryConfigMutex);
    // The copy is made before the guard unlocks, so a caller never sees a half-written config.
    return factoryConfig;
}

// ---- Output

Output::Output(uint32_t index, int32_t left, int32_t top, uint32_t width, uint32_t height)
    : index_(index), left_(left), top_(top), width_(width), height_(height) {}

Result Output::GetDesc(OutputDesc* out) const {
    TraceCall(Id(), "GetDesc");
    if (!out)
        return Result::InvalidArg;
    *out = OutputDesc{};
    std::snprintf(out->deviceName, sizeof(out->deviceName), "Display%u", index_ + 1);
    // Right and bottom are exclusive: left 1920 with width 1920 gives right 3840.
    out->desktopCoordinates =
        Rect{left_, top_, left_ + static_cast<int32_t>(width_), top_ + static_cast<int32_t>(height_)};
    out->attachedToDesktop = true;
    return Result::Ok;
}

Result Output::GetDisplayModeList(Format format, uint32_t flags, uint32_t* count, ModeDesc* modes) const {
    if (TraceCall(Id(), "GetDisplayModeList", "%u, 0x%x, %s", static_cast<uint32_t>(format), flags,
                  modes ? "list" : "count"))
        return Result::Fail;
    if (!count)
        return Result::InvalidArg;
    // A format that cannot be displayed is no error: the answer is Ok with a count of 0, and modes
    // is left alone.
    if (!FactoryIsDisplayFormat(format)) {
        *count = 0;
        return Result::Ok;
    }
    static const uint32_t kSizes[][2] = {{640, 480},  {800, 600},  {1024, 768},  {1280, 720},  {1280, 800},
                                         {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    // Room for the ten table sizes plus the output's own; raise it when the table grows.
    ModeDesc list[16];
    uint32_t n = 0;
    bool haveOwn = false;
    for (const auto& size : kSizes) {
        // Both sides must fit. On a 1366 x 768 output, 1280 x 800 is skipped for its height, which
        // leaves five modes.
        if (size[0] > width_ || size[1] > height_)
            continue;
        haveOwn |= size[0] == width_ && size[1] == height_;
        list[n++] = ModeDesc{size[0], size[1], Rational{60, 1}, format, 0, 0};
    }
    // The output's own size is listed even when the table lacks it: 1920 x 1200 gets the eight
    // table sizes that fit plus itself, nine in all.
    if (!haveOwn)
        list[n++] = ModeDesc{width_, height_, Rational{60, 1}, format, 0, 0};
    std::sort(list, list + n, [](const ModeDesc& a, const ModeDesc& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    if (!modes) {
        *count = n;
        return Result::Ok;
    }
    // On entry *count is the capacity of modes, on return the number written. With nine modes and
    // room for three, the three smallest are copied, *count becomes 3 and the result is MoreData.
    uint32_t given = std::min(*count, n);
    std::copy(list, list + given, modes);
    *count = given;
    return given < n ? Result::MoreData : Result::Ok;
}

// ---- Adapter

Adapter::Adapter(Factory* factory, uint32_t index) : factory_(factory), index_(index) {
    // This count keeps the factory alive as long as the adapter. The factory keeps no pointer
    // back, so no cycle forms.
    if (factory_)
        factory_->AddRef();
}

Adapter::~Adapter() {
    if (factory_)
        factory_->Release();
}

Result Adapter::GetDesc(AdapterDesc* out) const {
    TraceCall(Id(), "GetDesc");
    if (!out)
        return Result::InvalidArg;
    *out = AdapterDesc{};
    std::snprintf(out->description, sizeof(out->description), "Rediduduv Software Adapter %u", index_);
    // sysconf gives -1 when it cannot tell, and the field then stays 0. Otherwise half the
    // physical memory is reported: 4194304 pages of 4096 bytes are 16 GiB, shown as 8 GiB.
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        out->sharedSystemMemory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2;
    return Result::Ok;
}

Result Adapter::EnumOutputs(uint32_t index, Output** out) {
    if (TraceCall(Id(), "EnumOutputs", "%u", index))
        return Result::Fail;
    if (!out)
        return Result::InvalidArg;
    *out = nullptr;
    // One copy serves the whole call, so the count, position and size all come from the same
    // config.
    DisplayConfig config = GetDisplayConfig();
    if (index >= config.outputCount)
        return Result::NotFound;
    uint32_t width, height;
    FactoryOutputSize(config, &width, &height);
    // Further outputs sit to the right of the first.
    int32_t left = config.outputLeft + static_cast<int32_t>(index * width);
    // The new object's first count goes straight to the caller; HandOut here would add a second
    // that nobody releases.
    auto* output = new (std::nothrow) Output(index, left, config.outputTop, width, height);
    if (!output)
        return Result::OutOfMemory;
    *out = output;
    return Result::Ok;
}

Result Adapter::GetParent(Factory** out) const {
    TraceCall(Id(), "GetParent");
    if (!out)
        return Result::InvalidArg;
    *out = nullptr;
    if (!factory_)
        return Result::NotFound;
    // Unlike the Enum calls, this returns an existing object, so the caller gets a count of its
    // own and must release it.
    HandOut(factory_, out);
    return Result::Ok;
}

// ---- Factory

Result CreateFactory(Factory** out) {
    // No object exists yet, so the call is logged under 0; real ids start at 1.
    if (TraceCall(0, "CreateFactory"))
        return Result::Fail;
    if (!out)
        return Result::InvalidArg;
    auto* factory = new (std::nothrow) Factory();
    if (!factory)
        return Result::OutOfMemory;
    *out = factory;
    return Result::Ok;
}

Result Factory::EnumAdapters(uint32_t index, Adapter** out) {
    if (TraceCall(Id(), "EnumAdapters", "%u", index))
        return Result::Fail;
    if (!out)
        return Result::InvalidArg;
    *out = nullptr;
    // NotFound ends a caller's loop over rising indices; *out is already null by then.
    if (index >= GetDisplayConfig().adapterCount)
        return Result::NotFound;
    auto* adapter = new (std::nothrow) Adapter(this, index);
    if (!adapter)
        return Result::OutOfMemory;
    *out = adapter;
    return Result::Ok;
}

Result Factory::CreateSwapChain(Device* device, const SwapChainDesc& desc, SwapChain** out) {
    if (TraceCall(Id(), "CreateSwapChain", "%ux%u, %s, samples %u, buffers %u, %s", desc.bufferDesc.width,
                  desc.bufferDesc.height, FormatName(desc.bufferDesc.format), desc.sampleDesc.count,
                  desc.bufferCount, desc.windowed ? "windowed" : "full screen"))
        return Result::Fail;
    return SwapChain::Create(device, desc, out);
}

Result Factory::MakeWindowAssociation(SDL_Window* window, uint32_t flags) {
    if (TraceCall(Id(), "MakeWindowAssociation", "%s, 0x%x", window ? "window" : "none", flags))
        return Result::Fail;
    // The window is kept as a plain pointer, neither owned nor counted, and each call replaces the
    // earlier window and flags.
    associatedWindow_ = window;
    associationFlags_ = flags;
    return Result::Ok;
}

Result Factory::GetWindowAssociation(SDL_Window** window) const {
    if (!window)
        return Result::InvalidArg;
    *window = associatedWindow_;
    return Result::Ok;
}

// ---- DxgiDevice

DxgiDevice::DxgiDevice(Adapter* adapter) : adapter_(adapter) {
    if (adapter_)
        adapter_->AddRef();
}

DxgiDevice::~DxgiDevice() {
    if (adapter_)
        adapter_->Release();
}

Result DxgiDevice::GetParent(Adapter** out) const {
    if (TraceCall(Id(), "GetParent"))
        return Result::Fail;
    if (!out)
        return Result::InvalidArg;
    *out = nullptr;
    if (!adapter_)
        return Result::NotFound;
    HandOut(adapter_, out);
    return Result::Ok;
}

} // namespace Rediduduv::Platform::Gpu
