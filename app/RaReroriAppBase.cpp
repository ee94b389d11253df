// RaReroriAppBase: start-up order, frame timing and shutdown of the game application.
#include "app/RaReroriAppBase.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/AppImpl.h"
#include "app/CommandLineConfig.h"
#include "app/FxRenderThread.h"
#include "app/GameLog.h"
#include "app/SystemSpecific.h"
#include "kernel/Thread.h"
#include "kernel/Timer.h"
#include "render/ToleranceParams.h"
#include "render/glyph/GlyphCacheParams.h"

namespace Rediduduv {

// Runs the application's start-up, its frames and its timing. OnInit configures the log, picks the
// first movie, opens the window and then sets the frame interval. OnUpdateFrame measures the time
// since lastFrameTime_, adds it to the game time, calls Advance and posts a draw to the render
// thread. OnSuspend and OnResume move lastFrameTime_ forward so that the suspended span is not
// taken for frame time.
int64_t RaReroriAppBase::gameTimeTotal_ = 0;

// config_ starts as an empty JSON object, and ReadConfiguration leaves it so when there is no
// "quor.config" argument.
RaReroriAppBase::RaReroriAppBase() : config_(Json::objectValue), directory_(String("."), String("*")) {}

RaReroriAppBase::~RaReroriAppBase() = default;

Platform::RenderThread* RaReroriAppBase::CreateRenderThread(uint32_t mode) {
    return new FxRenderThread(mode);
}

void RaReroriAppBase::SetupRenderParams() {
    if (!renderThread_)
        return;
    renderThread_->PostCall(renderThread_.Get(), &Platform::RenderThread::SetGlyphCacheParams,
                            Render::GlyphCacheParams());
    renderThread_->PostCall(renderThread_.Get(), &Platform::RenderThread::SetToleranceParams,
                            Render::ToleranceParams());
}

bool RaReroriAppBase::CanDraw() {
    if (!renderThread_)
        return false;
    if (renderThread_->GetDeviceStatus() == Platform::RenderDevice::kStatusReady)
        return true;
    // A frame time of 0 means vertical synchronisation, where the loop is not slowed here.
    if (impl_ && impl_->GetFrameTime() != 0.0f)
        ThreadSleep(10);
    // This frame is skipped whatever the new status is; a device that has become ready is drawn to
    // from a later call.
    renderThread_->ReadDeviceStatus();
    return false;
}

void RaReroriAppBase::PostDrawFrame() {
    if (!CanDraw())
        return;
    // The render thread pulses the frame event as it begins a frame; waiting for it keeps at
    // most one frame queued ahead.
    if (frameInFlight_ && !renderThread_->IsSingleThreaded())
        renderThread_->GetFrameEvent().Wait(-1);
    // Set only by a successful post, so the first wait cannot be for the pulse of a draw that was
    // never queued.
    if (renderThread_->PostCall(renderThread_.Get(), &Platform::RenderThread::DrawFrame))
        frameInFlight_ = true;
}

String RaReroriAppBase::GetTitle() const {
    return String(kDefaultTitle);
}

String RaReroriAppBase::GetLoaderMoviePath() const {
    return Platform::GetContentDirectory() + kLoaderMovieName;
}

String RaReroriAppBase::GetPauseMoviePath() const {
    return Platform::GetContentDirectory() + kPauseMovieName;
}

void RaReroriAppBase::UpdateWindowTitle() {
    if (impl_)
        impl_->SetWindowTitle(GetTitle());
}

void RaReroriAppBase::ReadConfiguration() {
    Ptr<Platform::ArgValue> value = GetArgs().GetValue("quor.config");
    std::vector<std::string> entries;
    if (value) {
        for (size_t i = 0; i < value->GetCount(); ++i) {
            String entry = value->GetString(i);
            entries.emplace_back(entry.ToCStr(), entry.GetSize());
        }
    }
    if (!entries.empty())
        CommandLineConfig::init(config_, entries);
    GameLog::getInstance().configure(config_);
}

bool RaReroriAppBase::OnInit(Platform::ViewConfig& config) {
    // Comes first because the log lines below depend on the settings it applies.
    ReadConfiguration();
    SystemSpecific::getSystemInfo();
    GameLog::print("RaReroriAppBase::OnInit\n");

    String launchTo = GetArgs().GetString("launchTo");
    currentMoviePath_ =
        launchTo.IsEmpty() ? GetLoaderMoviePath() : Platform::GetContentDirectory() + launchTo;
    GameLog::print("RaReroriAppBase::OnInit load file:  %s\n", currentMoviePath_.ToCStr());
    // lastFrameTime_ starts at 0; without this the first frame would count the whole clock reading
    // as elapsed time.
    lastFrameTime_ = Timer::MillisecondsNow();
    OnLoaderStatesReady();
    directory_.SetSelectedFile(currentMoviePath_);

    config.flags |= Platform::ViewConfig::kPrecompileShaders | Platform::ViewConfig::kSizeValid |
                    Platform::ViewConfig::kResizable;
    String title = GetTitle();
    if (!InitGraphics(config, title.ToCStr())) {
        GameLog::print("RaReroriAppBase::Failed to create window/render thread.\n");
        return false;
    }
    // InitGraphics has written the window's actual size into config, which may differ from the
    // size asked for.
    viewWidth_ = config.width;
    viewHeight_ = config.height;
    config.minWidth = 0;
    config.minHeight = 0;
    // Needs the window's stored configuration to see the vertical synchronisation flag, so it
    // follows InitGraphics.
    UpdateFrameTime();
    return true;
}

void RaReroriAppBase::UpdateFrameTime() {
    if (!impl_)
        return;
    // While suspended the synchronisation check is skipped, so the interval comes from the frame
    // rate and is not 0.
    if (!suspended_) {
        impl_->SaveWindowPosition();
        Platform::ViewConfig stored;
        impl_->GetViewConfig(&stored);
        if (stored.flags & Platform::ViewConfig::kVSync) {
            impl_->SetFrameTime(0.0f);
            return;
        }
    }
    float rate = mainFrameRate_;
    // A frame rate of 0 (or garbage) from a movie header must not stop or flood the loop.
    float frameTime = (std::isfinite(rate) && rate > 0.0f) ? 1.0f / rate : float(1.0 / 30.0);
    impl_->SetFrameTime(frameTime);
}

bool RaReroriAppBase::Advance(float dt) {
    (void)dt;
    return true;
}

void RaReroriAppBase::OnUpdateFrame(bool) {
    uint64_t now = Timer::MillisecondsNow();
    // The 32-bit clock can wrap: with a last time of 4294967290 and now 4, the unsigned difference
    // would be huge, so this frame counts as 0 ms.
    if (now < lastFrameTime_)
        lastFrameTime_ = now;
    uint64_t elapsed = now - lastFrameTime_;
    if (!paused_ && !suspended_)
        gameTimeTotal_ += int64_t(elapsed);
    // Advance takes seconds, so 40 ms arrives as 0.04. When it returns false, no draw is posted
    // for this frame.
    if (!Advance(float(elapsed) / 1000.0f)) {
        Shutdown();
        return;
    }
    lastFrameTime_ = now;
    PostDrawFrame();
}

void RaReroriAppBase::OnSuspend() {
    suspended_ = true;
    if (!paused_)
        suspendStart_ = Timer::MillisecondsNow();
}

void RaReroriAppBase::OnResume() {
    suspended_ = false;
    if (!paused_) {
        uint64_t now = Timer::MillisecondsNow();
        // Last frame at 1000, suspended at 1010 and resumed at 5010 moves the last frame to 5000,
        // so the 10 ms before the suspension still count. A smaller now means the clock wrapped,
        // and the shift is left out.
        if (now >= suspendStart_)
            lastFrameTime_ += now - suspendStart_;
    }
}

void RaReroriAppBase::OnShutdown() {
    App::OnShutdown();
}

} // namespace Rediduduv
