// The platform application with graphics: creates the window (and, with the renderer, the
// device and render thread) at start-up, switches the view between windowed and full screen,
// and remembers the windowed placement while full screen is on. Game thread only.
#pragma once

#include <cstdint>

#include "app/AppBase.h"
#include "app/DeviceWindow.h"

namespace Rediduduv::Platform {

class App : public AppBase {
public:
    App() = default;
    ~App() override = default;

    // Hook for the application's renderer parameters, called during InitGraphics.
    virtual void SetupRenderParams() {}

    // Creates the window from the configuration (and takes its actual placement back into
    // it). False when the window cannot be made.
    bool InitGraphics(ViewConfig& config, const char* title);
    // Applies a new configuration to the window; full screen on keeps the windowed placement
    // to come back to. False, with the old configuration restored, on failure.
    bool ReconfigureView(const ViewConfig& config);
    // The window's configuration after saving its position.
    void GetCurrentViewConfig(ViewConfig* out);
    // Null until the window exists.
    Device::Window* GetWindow() const;

protected:
    int32_t windowedWidth_ = 0;
    int32_t windowedHeight_ = 0;
    int32_t windowedX_ = 0;
    int32_t windowedY_ = 0;
};

} // namespace Rediduduv::Platform
