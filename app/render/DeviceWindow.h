// The window as the graphics device and the render thread see it: its platform handle and
// its view configuration. The render thread only reads through it; changes happen on the
// game thread.
#pragma once

#include "app/shell/ViewConfig.h"

struct SDL_Window;

namespace Rediduduv::Platform::Device {

class Window {
public:
    virtual ~Window() = default;
    // Null until the window exists.
    virtual SDL_Window* GetHandle() const = 0;
    virtual void GetViewConfig(ViewConfig* out) const = 0;
    // Applies style, full screen, position and size of the configuration.
    virtual void ConfigureWindow(const ViewConfig& config) = 0;
};

} // namespace Rediduduv::Platform::Device
