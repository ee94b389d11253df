// App: the render thread, the device and the window at start-up, view changes with the swap
// chain following the window, and the render thread's stop at shutdown.
#include "app/shell/App.h"

#include "app/shell/AppImpl.h"
#include "app/render/DeviceWrapper.h"
#include "app/game/GameLog.h"
#include "app/render/RenderThread.h"
#include "kernel/thread/Thread.h"

namespace Rediduduv::Platform {

// Brings the graphics up and down in a fixed order: render thread, device wrapper, window, then
// the graphics set up on the render thread. ReconfigureView later moves the window first and lets
// the graphics follow. OnShutdown takes the graphics down and asks the thread to stop; the
// destructor waits for it to end before deleting the wrapper. quitLock_ covers replacing and
// clearing renderThread_, because OnQuitRequested uses it too.
App::~App() {
    if (renderThread_) {
        // A start-up that failed after the thread began leaves it running.
        if (!renderThread_->IsStopping())
            renderThread_->StopRendering();
        if (renderThread_->IsRunning())
            renderThread_->Wait(-1);
        // The thread object outlives the wrapper for a moment and must not keep a pointer to it.
        renderThread_->SetDeviceWrapper(nullptr);
    }
    delete deviceWrapper_;
    deviceWrapper_ = nullptr;
    std::lock_guard<std::mutex> hold(quitLock_);
    renderThread_.Clear();
}

void App::OnQuitRequested() {
    {
        std::lock_guard<std::mutex> hold(quitLock_);
        // Flag and thread are handled under one lock so that no quit is lost: if no thread exists
        // yet, InitGraphics finds the flag and ends the new thread's frames itself.
        quitRequested_ = true;
        if (renderThread_)
            renderThread_->EndFrames();
    }
    AppBase::OnQuitRequested();
}

Device::Window* App::GetWindow() const {
    // Stays null until the native window has a handle, even though impl_ exists.
    return impl_ && impl_->GetHandle() ? static_cast<Device::Window*>(impl_) : nullptr;
}

RenderThread* App::CreateRenderThread(uint32_t mode) {
    return new RenderThread(mode);
}

bool App::GraphicsRunning() const {
    return renderThread_ && !renderThread_->IsStopping() && deviceWrapper_ && deviceWrapper_->GetDevice();
}

bool App::InitGraphics(ViewConfig& config, const char* title) {
    if (!impl_)
        return false;
    uint32_t mode = GetRenderThreadMode();
    // On a repeated start the earlier thread must have ended before Adopt replaces it.
    if (renderThread_ && !renderThread_->IsStopping()) {
        renderThread_->StopRendering();
        if (renderThread_->IsRunning())
            renderThread_->Wait(-1);
    }
    {
        std::lock_guard<std::mutex> hold(quitLock_);
        renderThread_.Adopt(CreateRenderThread(mode));
        if (renderThread_ && quitRequested_)
            renderThread_->EndFrames();
    }
    if (!renderThread_ || !renderThread_->IsValid()) {
        GameLog::error("[Platform] The render thread could not be created.\n");
        return false;
    }
    delete deviceWrapper_;
    deviceWrapper_ = new DeviceWrapper(renderThread_.Get());
    if (!deviceWrapper_ || !deviceWrapper_->GetHAL()) {
        GameLog::error("[Platform] The graphics device could not be created.\n");
        return false;
    }
    renderThread_->SetDeviceWrapper(deviceWrapper_);

    uint32_t renderThreadId = 0;
    // With a single thread the caller is the render thread and its own id serves. Otherwise the
    // thread must be running before it can be asked for its id.
    if (renderThread_->IsSingleThreaded()) {
        renderThreadId = GetCurrentThreadId();
        renderThread_->SetRenderThreadId(renderThreadId);
    } else {
        if (!renderThread_->Start()) {
            GameLog::error("[Platform] The render thread could not be started.\n");
            return false;
        }
        // Asked on the thread itself: its id is known there from its first instruction on.
        if (!renderThread_->SendCallResult(&renderThreadId, renderThread_.Get(),
                                           &RenderThread::CurrentThreadIdOnThread)) {
            GameLog::error("[Platform] The render thread does not answer.\n");
            return false;
        }
    }

    // The window has to exist before the graphics are set up, which are given GetWindow().
    if (!impl_->SetupWindow(title, config))
        return false;
    // From here on config describes the window as it was made, not as it was requested.
    GetCurrentViewConfig(&config);
    SetupRenderParams();
    if (!renderThread_->InitGraphicsOnThread(config, GetWindow(), renderThreadId)) {
        // What was made goes on this thread, which owns the window system.
        renderThread_->ShutdownGraphicsOnThread();
        renderThread_->StopRendering();
        return false;
    }
    if (!renderThread_->AdjustViewConfig(&config))
        return false;
    if (!config.IsFullScreen() && !(config.flags & ViewConfig::kSizeValid)) {
        config.width = windowedWidth_;
        config.height = windowedHeight_;
        config.flags |= ViewConfig::kSizeValid;
    }
    return true;
}

void App::OnShutdown() {
    if (renderThread_) {
        // Goes before StopRendering because the graphics are taken down on the render thread,
        // which must still accept work.
        renderThread_->ShutdownGraphicsOnThread();
        renderThread_->StopRendering();
    }
    AppBase::OnShutdown();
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
    GetCurrentViewConfig(&old);
    bool graphics = GraphicsRunning();
    if (graphics) {
        // Asked before the window is touched, so a refusal leaves the view as it was.
        if (!renderThread_->AdjustViewConfig(&target))
            return false;
    } else if (target.IsFullScreen()) {
        // Without a device the window alone goes borderless at the monitor's size.
        int32_t width = 0, height = 0;
        if (NativeWindow::GetScreenSize(&impl_->GetNativeWindow(), &width, &height)) {
            target.width = width;
            target.height = height;
            target.flags |= ViewConfig::kSizeValid;
        }
    }
    if (!target.IsFullScreen()) {
        if (!(target.flags & ViewConfig::kSizeValid)) {
            target.width = windowedWidth_;
            target.height = windowedHeight_;
            target.flags |= ViewConfig::kSizeValid;
        }
        // A remembered position of (0, 0) counts as none, and the target then stays without a
        // valid position.
        if (old.IsFullScreen() && !(target.flags & ViewConfig::kPositionValid) &&
            (windowedX_ != 0 || windowedY_ != 0)) {
            target.x = windowedX_;
            target.y = windowedY_;
            target.flags |= ViewConfig::kPositionValid;
        }
    }
    impl_->ConfigureWindow(target);
    // The window already has its new shape here, so a failure puts it back to the old
    // configuration.
    if (graphics && !renderThread_->ReconfigureGraphicsOnThread(target)) {
        impl_->ConfigureWindow(old);
        return false;
    }
    // Remembered only on a successful change from windowed to full screen. A 1280 by 720 window at
    // (100, 50) is saved here, and a later windowed request without size or position gets those
    // values back. Going from full screen to full screen keeps them.
    if (target.IsFullScreen() && !old.IsFullScreen()) {
        windowedWidth_ = old.width;
        windowedHeight_ = old.height;
        windowedX_ = old.x;
        windowedY_ = old.y;
    }
    return true;
}

} // namespace Rediduduv::Platform
