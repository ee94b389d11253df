// The view configuration: the window and back buffer the application asks for (flags,
// buffer bits, size, position, minimum size) and the parsed options. Shared by value between
// the game thread's window and the render thread's device; whoever holds a copy owns it.
#pragma once

#include <cstdint>

namespace Rediduduv::Platform {

class Args;

struct ViewConfig {
    enum : uint32_t {
        kFullScreen = 0x1,
        kVSync = 0x2,
        kMultisample4 = 0x4,
        kResizable = 0x10,
        kAcceptFiles = 0x20,
        kHideCursorInClient = 0x40,
        kDisplayMode = 0x100, // always cleared by the device
        kPositionValid = 0x1000,
        kSizeValid = 0x2000,
        kPrecompileShaders = 0x4000,
        kSoftwareRender = 0x8000,
        kStaticBuffers = 0x10000,
        kDeferredContext = 0x40000,
        kShaderModel20 = 0x80000,
        kGpuDebug = 0x100000,
    };

    static constexpr int32_t kDefaultWidth = 1280;
    static constexpr int32_t kDefaultHeight = 720;

    uint32_t flags = 0;
    int32_t colorBits = -1; // -1: the platform's default
    int32_t depthBits = -1;
    int32_t stencilBits = -1;
    int32_t width = 0; // client pixels
    int32_t height = 0;
    int32_t reserved[2] = {0, 0};
    int32_t x = 0; // client position, screen pixels
    int32_t y = 0;
    int32_t minWidth = 0; // 0: no minimum
    int32_t minHeight = 0;
    Args* args = nullptr;

    // What the application starts from: size valid, 1280 x 720, default buffer bits.
    static ViewConfig Default() {
        ViewConfig config;
        config.flags = kSizeValid;
        config.width = kDefaultWidth;
        config.height = kDefaultHeight;
        return config;
    }

    bool IsFullScreen() const { return (flags & kFullScreen) != 0; }
};

} // namespace Rediduduv::Platform
