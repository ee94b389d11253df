// The render HAL thread: its render loop, the graphics start, change and shutdown on the
// device, the parking of the render thread for device calls made from the game thread, thread
// commands, and the watchdog thread it may start.
#include "app/render/RenderHALThread.h"

#include <exception>
#include <utility>

#include "app/game/GameLog.h"
#include "app/render/DeviceWindow.h"
#include "app/services/SystemCursorManager.h"
#include "kernel/thread/Atomic.h"
#include "kernel/thread/QuitPoll.h"
#include "platform/gpu/gl/GlContext.h"
#include "render/hal/HAL.h"

namespace Rediduduv::Platform {

// Parks the render thread when it runs; a park command dropped unexecuted (the queue was
// destroyed with it) still releases the poster waiting for the render thread to park.
class RenderHALThread::ParkCommand : public RTCommand {
public:
    explicit ParkCommand(RenderHALThread* thread) : RTCommand(sizeof(ParkCommand), false), thread_(thread) {}
    ParkCommand(ParkCommand&& other) noexcept
        : RTCommand(std::move(other)), thread_(std::exchange(other.thread_, nullptr)) {}
    ~ParkCommand() override {
        if (thread_)
            thread_->ParkDropped();
    }

    void Execute(RTCommandQueue&) override { std::exchange(thread_, nullptr)->Park(); }
    RTCommand* MoveTo(void* place) override { return new (place) ParkCommand(std::move(*this)); }

private:
    RenderHALThread* thread_;
};

RenderHALThread::RenderHALThread(uint32_t mode, const WatchdogHooks* watchdogHooks)
    : Thread(kStackSize, kAffinityMask), RTCommandQueue(mode),
      watchdog_(&watchdogWord_, watchdogHooks ? watchdogHooks->clock : nullptr,
                watchdogHooks ? watchdogHooks->onStall : nullptr,
                watchdogHooks ? watchdogHooks->userData : nullptr) {
    if (!(mode & kModeWatchdog))
        return;
    // A single-threaded queue has no render loop to watch: its commands run on the game thread.
    if (IsSingleThreaded()) {
        GameLog::warning("[Platform] Watchdog not started: rendering is single-threaded.\n");
        return;
    }
    watchdogThread_ = new Thread(&Watchdog::ThreadMain, &watchdog_, kWatchdogStackSize, Thread::kNoAffinity,
                                 Thread::Running);
    if (watchdogThread_ && !watchdogThread_->IsRunning() && !watchdogThread_->IsFinished()) {
        GameLog::error("[Platform] Watchdog thread could not be started.\n");
        watchdogThread_->Release();
        watchdogThread_ = nullptr;
    }
}

RenderHALThread::~RenderHALThread() {
    if (watchdogThread_) {
        watchdogThread_->SetExitFlag(true);
        AtomicStore(&watchdogWord_, Watchdog::kWordStop);
        watchdogThread_->Wait(-1);
        watchdogThread_->Release();
        watchdogThread_ = nullptr;
    }
    // Dropped here, while the members a dropped park command reaches still exist.
    DiscardPending();
    textureManager_ = nullptr;
}

bool RenderHALThread::IsWatchdogRunning() const {
    return watchdogThread_ && watchdogThread_->IsRunning();
}

bool RenderHALThread::IsDirectCallThread() const {
    uint32_t id = directCallThread_.load();
    return id != 0 && id == GetCurrentThreadId();
}

int32_t RenderHALThread::Run() {
    SetRenderThreadId(GetCurrentThreadId());
    // However the loop ends, later posts are refused; accepted commands still run when it ends
    // normally, and are released without running when it unwinds.
    struct Finish {
        RenderHALThread* thread;
        ~Finish() {
            thread->SetStopping();
            if (std::uncaught_exceptions() == 0)
                thread->ExecutePending();
            else
                thread->DiscardPending();
            // No frame begins after this: a game thread waiting for one goes on.
            thread->loopEnded_.store(true, std::memory_order_release);
            thread->frameEvent_.Set();
            // The thread's GL state goes before anyone hears the thread has finished: its owner
            // may end the process then, and the libraries would free it twice (the thread's own
            // exit and the process's).
            Gpu::GlContext::ReleaseThreadState();
        }
    } finish{this};
    CommandBuffer buffer;
    do {
        if (PopCommand(&buffer))
            ExecuteCommand(buffer.Get());
        AtomicStore(&watchdogWord_, Watchdog::kWordSatisfied);
    } while (!IsStopping());
    buffer.Clear();
    return 0;
}

bool RenderHALThread::Start(int32_t initialState) {
    SetThreadName(kThreadName);
    return Thread::Start(initialState);
}

bool RenderHALThread::TakeScreenshot(const String& path) {
    bool result = false;
    return SendCallResult(&result, this, &RenderHALThread::DeviceScreenshot, path) && result;
}

bool RenderHALThread::DeviceScreenshot(const String& path) {
    return device_ && device_->TakeScreenshot(path);
}

void RenderHALThread::UpdateViewConfig() {
    if (window_)
        window_->GetViewConfig(&viewConfig_);
    if (!(viewConfig_.flags & ViewConfig::kDisplayMode) && device_)
        device_->SetProfileValue(0);
}

bool RenderHALThread::InitGraphics(const ViewConfig& config, Device::Window* window,
                                   uint32_t renderThreadId) {
    if (!device_) {
        GameLog::error("[Platform] Init Graphics without a device.\n");
        return false;
    }
    if (!device_->InitGraphics(config, window, renderThreadId))
        return false;
    Render::HAL* hal = device_->GetHAL();
    textureManager_ = hal ? hal->GetTextureManager() : nullptr;
    deviceStatus_.store(device_->GetStatus());
    viewConfig_ = config;
    window_ = window;
    return true;
}

bool RenderHALThread::ReconfigureGraphics(const ViewConfig& config) {
    if (!device_)
        return false;
    bool ok = device_->ReconfigureGraphics(config);
    if (ok)
        viewConfig_ = config;
    deviceStatus_.store(device_->GetStatus());
    return ok;
}

void RenderHALThread::ShutdownGraphics() {
    textureManager_ = nullptr;
    if (device_) {
        device_->ShutdownGraphics();
        deviceStatus_.store(device_->GetStatus());
    } else {
        deviceStatus_.store(RenderDevice::kStatusNotReady);
    }
    viewConfig_ = ViewConfig();
}

void RenderHALThread::SetCursor(const WindowPoint& position, const SystemCursorManager& state) {
    cursor_.position = position;
    cursor_.type = state.cursorType;
    cursor_.enabled = state.enabled;
    cursor_.hideInClient = state.hideInClient;
    cursor_.inClient = state.inClient;
}

void RenderHALThread::PushThreadCommand(Render::ThreadCommand* command) {
    if (!command)
        return;
    Ptr<Render::ThreadCommand> hold(command);
    // The render thread is parked for this caller's device call, which may wait on the command.
    if (IsDirectCallThread()) {
        command->Execute();
        return;
    }
    if (PostCall(this, &RenderHALThread::RunThreadCommand, hold))
        return;
    // Refused: the render loop has ended or is ending. Run it once nothing else renders.
    if (IsValid() && !IsRenderThread() && IsRunning())
        Wait(-1);
    command->Execute();
}

void RenderHALThread::RunThreadCommand(const Ptr<Render::ThreadCommand>& command) {
    if (command)
        command->Execute();
}

bool RenderHALThread::AdjustViewConfig(ViewConfig* config) {
    bool result = false;
    if (IsSingleThreaded())
        return SendCallResult(&result, this, &RenderHALThread::AdjustViewConfigNow, config) && result;
    CallParked([&] { result = AdjustViewConfigNow(config); });
    return result;
}

bool RenderHALThread::AdjustViewConfigNow(ViewConfig* config) {
    return device_ && config && device_->AdjustViewConfig(config);
}

bool RenderHALThread::InitGraphicsOnThread(const ViewConfig& config, Device::Window* window,
                                           uint32_t renderThreadId) {
    bool result = false;
    if (IsSingleThreaded())
        return SendCallResult(&result, this, &RenderHALThread::InitGraphics, config, window,
                              renderThreadId) &&
               result;
    CallParked([&] { result = InitGraphics(config, window, renderThreadId); });
    return result;
}

bool RenderHALThread::ReconfigureGraphicsOnThread(const ViewConfig& config) {
    bool result = false;
    if (IsSingleThreaded())
        return SendCallResult(&result, this, &RenderHALThread::ReconfigureGraphics, config) && result;
    CallParked([&] { result = ReconfigureGraphics(config); });
    return result;
}

void RenderHALThread::ShutdownGraphicsOnThread() {
    if (IsSingleThreaded()) {
        SendCall(this, &RenderHALThread::ShutdownGraphics);
        return;
    }
    // The render loop lets go of the OpenGL context first: the device, its context and the
    // context's hidden window then go on this thread, which owns the window system.
    if (!IsRenderThread() && !IsDirectCallThread() && IsRunning())
        SendCall(this, &RenderHALThread::ReleaseGraphicsThread);
    CallParked([&] { ShutdownGraphics(); });
}

void RenderHALThread::ReleaseGraphicsThread() {
    if (device_)
        device_->ReleaseGraphicsThread();
}

void RenderHALThread::ReadDeviceStatus() {
    if (IsSingleThreaded()) {
        SendCall(this, &RenderHALThread::ReadDeviceStatusNow);
        return;
    }
    CallParked([&] { ReadDeviceStatusNow(); });
}

void RenderHALThread::ReadDeviceStatusNow() {
    deviceStatus_.store(device_ ? device_->GetStatus() : int32_t(RenderDevice::kStatusNotReady));
}

void RenderHALThread::UpdateViewConfigOnThread() {
    if (IsRenderThread())
        UpdateViewConfig();
    else
        PostCall(this, &RenderHALThread::UpdateViewConfig);
}

bool RenderHALThread::StopRendering() {
    // Without a render loop there is no one to wait for.
    if (!IsSingleThreaded() && !IsRunning() && !IsRenderThread()) {
        if (IsStopping())
            return false;
        StopNow();
        return true;
    }
    return SendCall(this, &RenderHALThread::StopNow);
}

void RenderHALThread::EndFrames() {
    framesEnded_.store(true, std::memory_order_release);
    frameEvent_.Set();
}

bool RenderHALThread::WaitForFrameBegun() {
    for (;;) {
        // Set events stay set, and a frame's pulse may land after the end: the flags decide.
        if (AreFramesEnded() || loopEnded_.load(std::memory_order_acquire))
            return false;
        if (frameEvent_.Wait(QuitPoll::GetWaitSliceMs()))
            return !AreFramesEnded() && !loopEnded_.load(std::memory_order_acquire);
        // A slice has passed on the polling thread: a close request reaches the quit watch here,
        // which ends the frames.
        if (QuitPoll::Check())
            return false;
    }
}

void RenderHALThread::StopNow() {
    ShutdownGraphics();
    SetStopping();
    // A single-threaded owner has no loop to drain what other threads queued.
    if (IsSingleThreaded())
        ExecutePending();
}

void RenderHALThread::SetBackgroundColor(Render::Color color) {
    PostCall(this, &RenderHALThread::StoreBackgroundColor, color);
}

void RenderHALThread::Park() {
    parkState_.store(kParkParked);
    parkedEvent_.Pulse();
    resumeEvent_.Wait(-1);
}

void RenderHALThread::ParkDropped() {
    parkState_.store(kParkDropped);
    parkedEvent_.Pulse();
}

void RenderHALThread::RunDirect(void (*operation)(void*), void* context, bool resume) {
    struct DirectCallEnd {
        RenderHALThread* thread;
        bool resume;
        ~DirectCallEnd() {
            thread->directCallThread_.store(0);
            if (resume)
                thread->resumeEvent_.Pulse();
        }
    } end{this, resume};
    directCallThread_.store(GetCurrentThreadId());
    operation(context);
}

void RenderHALThread::CallParked(void (*operation)(void*), void* context) {
    // Already holding the device: on the render thread itself, or inside a direct call.
    if (IsRenderThread() || IsDirectCallThread()) {
        operation(context);
        return;
    }
    MutexLocker serial(&directCallMutex_);
    if (!IsRunning()) {
        // No render loop (not started, or ended): nothing else uses the device.
        RunDirect(operation, context, false);
        return;
    }
    parkState_.store(kParkNone);
    ParkCommand park(this);
    if (PushCall(park)) {
        while (parkState_.load() == kParkNone)
            parkedEvent_.Wait(-1);
        if (parkState_.load() == kParkParked) {
            RunDirect(operation, context, true);
            return;
        }
    }
    // The loop is ending: once it has, the device is this caller's alone.
    Wait(-1);
    RunDirect(operation, context, false);
}

} // namespace Rediduduv::Platform
