// The display side of the device: the factory, its one software adapter with one output,
// the adapter's display modes, and the link from a device back to its adapter.
// DisplayConfig lets tests shape what the machine seems to have.
#pragma once

#include <cstdint>

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"

struct SDL_Window;

namespace Rediduduv::Platform::Gpu {

class Device;
class SwapChain;
struct SwapChainDesc;

struct AdapterDesc {
    char description[128] = {}; // UTF-8
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    uint64_t dedicatedVideoMemory = 0;
    uint64_t dedicatedSystemMemory = 0;
    uint64_t sharedSystemMemory = 0;
};

struct OutputDesc {
    char deviceName[32] = {};
    Rect desktopCoordinates;
    bool attachedToDesktop = false;
    uint32_t rotation = 1;
};

// What the software platform reports. outputWidth/Height 0: the desktop size SDL reports
// when its video is up, else 1920 x 1080.
struct DisplayConfig {
    uint32_t adapterCount = 1;
    uint32_t outputCount = 1;
    int32_t outputLeft = 0;
    int32_t outputTop = 0;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    FeatureLevel maxFeatureLevel = FeatureLevel::Level11_0;
};

void SetDisplayConfig(const DisplayConfig& config);
DisplayConfig GetDisplayConfig();

class Factory;

class Output : public Object {
public:
    Result GetDesc(OutputDesc* out) const;
    // Modes of `format` (display formats only), smallest first. With modes null only the count is
    // given; a short array is filled and answered with MoreData.
    Result GetDisplayModeList(Format format, uint32_t flags, uint32_t* count, ModeDesc* modes) const;

private:
    friend class Adapter;
    Output(uint32_t index, int32_t left, int32_t top, uint32_t width, uint32_t height);
    uint32_t index_;
    int32_t left_, top_;
    uint32_t width_, height_;
};

class Adapter : public Object {
public:
    Result GetDesc(AdapterDesc* out) const;
    Result EnumOutputs(uint32_t index, Output** out);
    Result GetParent(Factory** out) const;

private:
    friend class Factory;
    friend class Device;
    Adapter(Factory* factory, uint32_t index);
    ~Adapter() override;
    Factory* factory_; // counted
    uint32_t index_;
};

class Factory : public Object {
public:
    Result EnumAdapters(uint32_t index, Adapter** out);
    Result CreateSwapChain(Device* device, const SwapChainDesc& desc, SwapChain** out);
    Result MakeWindowAssociation(SDL_Window* window, uint32_t flags);
    Result GetWindowAssociation(SDL_Window** window) const;

private:
    friend Result CreateFactory(Factory** out);
    friend class Device;
    Factory() = default;
    SDL_Window* associatedWindow_ = nullptr;
    uint32_t associationFlags_ = 0;
};

// The device's view of its adapter, asked for by swap chain set-up.
class DxgiDevice : public Object {
public:
    Result GetParent(Adapter** out) const;
    Result GetAdapter(Adapter** out) const { return GetParent(out); }

private:
    friend class Device;
    explicit DxgiDevice(Adapter* adapter);
    ~DxgiDevice() override;
    Adapter* adapter_; // counted
};

Result CreateFactory(Factory** out);

} // namespace Rediduduv::Platform::Gpu
