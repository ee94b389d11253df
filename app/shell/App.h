// The platform application with graphics: creates the render thread, the device and the window
// at start-up, switches the view between windowed and full screen (window and swap chain
// together), remembers the windowed placement while full screen is on, and stops the render
// thread at shutdown. Game thread only.
#pragma once

#include <cstdint>
#include <mutex>

#include "app/shell/AppBase.h"
#include "app/render/DeviceWindow.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv::Platform {

class DeviceWrapper;

class App : public AppBase {
public:
    App() = default;
    // Stops a render thread that is still running, then releases it and the device.
    ~App() override;

    // Shuts graphics down on the render thread and stops it.
    void OnShutdown() override;
    // A quit request ends the render thread's frames at once (a frame under way is cut short),
    // so neither the loop nor the shutdown waits for drawing nobody will see. On the quit
    // watch's thread.
    void OnQuitRequested() override;
    RenderThread* GetRenderThread() override { return renderThread_.Get(); }

    // Hook for the application's renderer parameters, called during InitGraphics once the
    // render thread exists.
    virtual void SetupRenderParams() {}
    // The render thread for the mode; the platform's own by default.
    virtual RenderThread* CreateRenderThread(uint32_t mode);

    // The render thread (started unless single-threaded), the device, the window from the
    // configuration (its actual placement taken back into it) and graphics on the render
    // thread. False when the window or graphics cannot be made (the thread is stopped then).
    bool InitGraphics(ViewConfig& config, const char* title);
    // Applies a new configuration to the window and the swap chain; full screen on keeps the
    // windowed placement to come back to. False, with the old window configuration restored,
    // when the device refuses. Without running graphics only the window changes.
    bool ReconfigureView(const ViewConfig& config);
    // The window's configuration after saving its position.
    void GetCurrentViewConfig(ViewConfig* out);
    // Null until the window exists.
    Device::Window* GetWindow() const;

    DeviceWrapper* GetDeviceWrapper() const { return deviceWrapper_; }

protected:
    // Whether the render thread can take device work (started and not stopped).
    bool GraphicsRunning() const;

    DeviceWrapper* deviceWrapper_ = nullptr;
    // Replaced on the game thread under quitLock_, which OnQuitRequested takes to reach it.
    Ptr<RenderThread> renderThread_;
    int32_t windowedWidth_ = 0;
    int32_t windowedHeight_ = 0;
    int32_t windowedX_ = 0;
    int32_t windowedY_ = 0;

private:
    std::mutex quitLock_;
    bool quitRequested_ = false; // under quitLock_: a render thread made later starts ended
};

} // namespace Rediduduv::Platform
