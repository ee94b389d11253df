// App: window set-up and view changes. The device and render thread join InitGraphics
// between the window and the return once the renderer exists.
#include "app/App.h"

#include "app/AppImpl.h"

namespace Rediduduv::Platform {

// Sets up the window from a view configuration and moves it between windowed and full screen.
// InitGraphics creates the window, then has GetCurrentViewConfig write the real placement back
// into the caller's configuration. ReconfigureView completes a requested configuration, applies it
// and keeps the placement it leaves. These steps go through impl_; without it they return null or
// false, or leave the output untouched.
Device::Window* App::GetWindow() const {
    return impl_ && impl_->GetHandle() ? static_cast<Device::Window*>(impl_) : nullptr;
}

bool App::InitGraphics(ViewConfig& config, const char* title) {
    if (!impl_ || !impl_->SetupWindow(title, config))
        return false;
    GetCurrentViewConfig(&config);
    SetupRenderParams();
    if (!config.IsFullScreen() && !(config.flags & ViewConfig::kSizeValid)) {
        config.width = windowedWidth_;
        config.height = windowedHeight_;
        config.flags |= ViewConfig::kSizeValid;
    }
    return true;
}

void App::GetCurrentViewConfig(ViewConfig* out) {
    if (!impl_ || !out)
        return;
    impl_->SaveWindowPosition();
    impl_->GetViewConfig(out);
}

bool App::ReconfigureView(const ViewConfig& config) {
    if (!impl_)
        return false;
    ViewConfig target = config;
    ViewConfig old;
    // Read before ConfigureWindow, because afterwards the window no longer has the placement that
    // must be remembered.
    GetCurrentViewConfig(&old);
    if (!target.IsFullScreen()) {
        if (!(target.flags & ViewConfig::kSizeValid)) {
            target.width = windowedWidth_;
            target.height = windowedHeight_;
            target.flags |= ViewConfig::kSizeValid;
        }
        // Remembered coordinates of 0, 0 count as nothing stored, so the request then goes out
        // without a position.
        if (old.IsFullScreen() && !(target.flags & ViewConfig::kPositionValid) &&
            (windowedX_ != 0 || windowedY_ != 0)) {
            target.x = windowedX_;
            target.y = windowedY_;
            target.flags |= ViewConfig::kPositionValid;
        }
    }
    if (target.IsFullScreen()) {
        // Full screen is borderless at the monitor's size; the window takes that size.
        int32_t width = 0, height = 0;
        if (NativeWindow::GetScreenSize(&impl_->GetNativeWindow(), &width, &height)) {
            target.width = width;
            target.height = height;
            target.flags |= ViewConfig::kSizeValid;
        }
    }
    impl_->ConfigureWindow(target);
    // Stored only on the change from windowed to full screen; a second full-screen request would
    // otherwise replace the windowed placement with the monitor's size.
    if (target.IsFullScreen() && !old.IsFullScreen()) {
        windowedWidth_ = old.width;
        windowedHeight_ = old.height;
        windowedX_ = old.x;
        windowedY_ = old.y;
    }
    return true;
}

} // namespace Rediduduv::Platform
