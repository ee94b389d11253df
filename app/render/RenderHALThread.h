// The thread that owns the graphics device: every device and HAL operation runs on it, other
// threads reach it through its command queue, and a watchdog may report it when it stops taking
// commands. The platform render thread derives from it and draws the display windows.
// Threads: the render loop and the device operations on the render thread (or on the owning
// thread in single-threaded mode); the application's calls from the game thread park the render
// thread and run the device operation themselves. directCallMutex_ keeps those calls one at a
// time; the stored configuration, window and status are written only by whoever holds the device.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/render/RTCommandQueue.h"
#include "app/render/Watchdog.h"
#include "app/shell/ViewConfig.h"
#include "app/shell/WindowPoint.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "kernel/thread/Mutex.h"
#include "kernel/thread/SyncEvent.h"
#include "kernel/thread/Thread.h"
#include "render/context/ThreadCommandQueue.h"
#include "render/math/Color.h"

namespace Rediduduv {

namespace Render {
class HAL;
class TextureManager;
} // namespace Render

namespace Platform {

namespace Device {
class Window;
}
class SystemCursorManager;

// What the render thread needs of its graphics device; the device wrapper implements it.
class RenderDevice {
public:
    enum : int32_t { kStatusReady = 0, kStatusNotReady = 1 };

    virtual ~RenderDevice() = default;
    virtual bool InitGraphics(const ViewConfig& config, Device::Window* window, uint32_t renderThreadId) = 0;
    virtual bool ReconfigureGraphics(const ViewConfig& config) = 0;
    virtual void ShutdownGraphics() = 0;
    // The calling thread (the render thread) stops using the device's context, so that the
    // thread owning the windows can tear the device down.
    virtual void ReleaseGraphicsThread() {}
    virtual bool AdjustViewConfig(ViewConfig* config) = 0;
    virtual bool TakeScreenshot(const String& path) = 0;
    virtual int32_t GetStatus() const = 0;
    // The device's HAL (not counted), null before the device made one.
    virtual Render::HAL* GetHAL() const = 0;
    // Stores the value in the profile record of the HAL's profiling form.
    virtual void SetProfileValue(uint32_t value) = 0;
};

class RenderHALThread : public Thread, public RTCommandQueue, public Render::ThreadCommandQueue {
public:
    // As large as the game thread's: the tree cache takes a call per level of the display list,
    // and lists nest as deep as the game thread's walks allow. Untouched pages cost nothing.
    static constexpr size_t kStackSize = 0x800000;
    static constexpr uint32_t kAffinityMask = 1;
    static constexpr size_t kWatchdogStackSize = 0x20000;
    static constexpr const char* kThreadName = "Rediduduv Renderer";

    // Replacements for the watchdog's clock and stall report; null members keep the defaults.
    struct WatchdogHooks {
        Watchdog::Clock* clock = nullptr;
        Watchdog::StallHandler onStall = nullptr;
        void* userData = nullptr;
    };

    // mode: the render-thread mode; with the watchdog bit a multi-threaded render thread is
    // watched from construction on. The thread is not started.
    explicit RenderHALThread(uint32_t mode, const WatchdogHooks* watchdogHooks = nullptr);
    ~RenderHALThread() override;

    // The render loop: takes and runs commands until the queue stops, then runs what was still
    // accepted before the stop.
    int32_t Run() override;
    bool Start(int32_t initialState = Running) override;

    // Posts a waiting screenshot command; the device's result.
    virtual bool TakeScreenshot(const String& path);
    // Refreshes the stored configuration from the window (render thread).
    virtual void UpdateViewConfig();
    virtual bool InitGraphics(const ViewConfig& config, Device::Window* window, uint32_t renderThreadId);
    virtual bool ReconfigureGraphics(const ViewConfig& config);
    virtual void ShutdownGraphics();
    virtual void DrawFrame() = 0;
    virtual void UpdateCaptures() = 0;
    virtual void CreateCursorShapes() {}
    // Stores the cursor state and its position (render thread).
    virtual void SetCursor(const WindowPoint& position, const SystemCursorManager& state);
    virtual bool DeviceScreenshot(const String& path);
    // The render thread lets go of the device's context (render thread).
    void ReleaseGraphicsThread();

    // Render::ThreadCommandQueue: runs the command once on the render thread; at once on the
    // thread that holds the render thread parked; at once when no render loop will take it.
    void PushThreadCommand(Render::ThreadCommand* command) override;

    // Device calls of the application (game thread). Single-threaded: waiting commands.
    // Otherwise the render thread is parked and the caller runs the operation itself.
    bool AdjustViewConfig(ViewConfig* config);
    bool InitGraphicsOnThread(const ViewConfig& config, Device::Window* window, uint32_t renderThreadId);
    bool ReconfigureGraphicsOnThread(const ViewConfig& config);
    void ShutdownGraphicsOnThread();
    void ReadDeviceStatus();
    // Directly on the render thread, else as a command.
    void UpdateViewConfigOnThread();
    // Shuts graphics down and stops the render loop; false when it was stopping already.
    bool StopRendering();
    // Frames end for good (the application quits): a frame asked for later is dropped, one under
    // way draws nothing more and is not presented, and no wait for a frame outlives the call.
    // Any thread.
    virtual void EndFrames();
    bool AreFramesEnded() const { return framesEnded_.load(std::memory_order_acquire); }
    // The game thread's pacing: waits until the render thread has begun the frame asked for last
    // (it pulses the frame event then). Ends without a frame (false) once frames have ended, the
    // render loop has ended, or script is being ended for a quit; on the thread that installed
    // the quit poll the wait looks for a close request every poll interval.
    virtual bool WaitForFrameBegun();
    void SetBackgroundColor(Render::Color color);

    // The device stays owned by the application.
    void SetDevice(RenderDevice* device) { device_ = device; }
    RenderDevice* GetDevice() const { return device_; }
    SyncEvent& GetFrameEvent() { return frameEvent_; }
    Render::Color GetBackgroundColor() const { return Render::Color(backgroundColor_.load()); }
    const ViewConfig& GetViewConfig() const { return viewConfig_; }
    int32_t GetDeviceStatus() const { return deviceStatus_.load(); }
    Device::Window* GetWindow() const { return window_; }
    Render::TextureManager* GetTextureManager() const { return textureManager_; }
    int32_t GetCursorType() const { return cursor_.type; }
    WindowPoint GetCursorPosition() const { return cursor_.position; }
    // The frame draws a cursor of its own while the system pointer is hidden over the window.
    bool IsSoftwareCursorShown() const { return cursor_.hideInClient && cursor_.inClient; }
    bool IsWatchdogRunning() const;
    // True on the thread that holds the render thread parked.
    bool IsDirectCallThread() const;

protected:
    // Commands.
    void Park();
    void StoreBackgroundColor(Render::Color color) { backgroundColor_.store(color.Raw); }
    void RunThreadCommand(const Ptr<Render::ThreadCommand>& command);
    void StopNow();
    bool AdjustViewConfigNow(ViewConfig* config);
    void ReadDeviceStatusNow();

private:
    class ParkCommand;
    struct CursorState {
        WindowPoint position;
        int32_t type = 0;
        bool enabled = true;
        bool hideInClient = false;
        bool inClient = true;
    };

    template <class F> void CallParked(F&& operation) {
        CallParked([](void* f) { (*static_cast<F*>(f))(); }, &operation);
    }
    void CallParked(void (*operation)(void*), void* context);
    void RunDirect(void (*operation)(void*), void* context, bool resume);
    void ParkDropped();

    RenderDevice* device_ = nullptr;
    Device::Window* window_ = nullptr;
    Render::TextureManager* textureManager_ = nullptr; // the HAL's, while graphics run
    std::atomic<int32_t> deviceStatus_{RenderDevice::kStatusNotReady};
    // Pulsed as a frame begins; set for good once frames or the render loop have ended.
    SyncEvent frameEvent_;
    std::atomic<bool> framesEnded_{false};
    std::atomic<bool> loopEnded_{false};
    SyncEvent parkedEvent_;
    SyncEvent resumeEvent_;
    enum : int32_t { kParkNone = 0, kParkParked = 1, kParkDropped = 2 };
    std::atomic<int32_t> parkState_{kParkNone};
    std::atomic<uint32_t> directCallThread_{0};
    Mutex directCallMutex_{true, false};
    std::atomic<uint32_t> backgroundColor_{0};
    ViewConfig viewConfig_;
    CursorState cursor_;
    volatile int32_t watchdogWord_ = Watchdog::kWordSatisfied;
    Watchdog watchdog_;
    Thread* watchdogThread_ = nullptr;
};

} // namespace Platform
} // namespace Rediduduv
