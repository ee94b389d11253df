// The platform-neutral half of the application implementation: the option set and its
// platform options, the frame timing the message loop paces with, the window title and the
// stored view configuration. Game thread only.
#pragma once

#include <cstdint>

#include "app/shell/Args.h"
#include "app/shell/ViewConfig.h"
#include "app/shell/WindowPoint.h"
#include "kernel/string/String.h"

namespace Rediduduv::Platform {

class AppBase;

class AppImplBase {
public:
    // The frame time never leaves [0, kMaxFrameTime]; 0 runs frames whenever no message waits.
    static constexpr float kDefaultFrameTime = 1.0f / 60.0f;
    static constexpr uint64_t kDefaultFrameInterval = 16666; // microseconds
    static constexpr float kMaxFrameTime = 1.0f;
    // Render thread modes: GetRenderThreadMode's low bits, plus the watchdog bit.
    enum : uint32_t { kThreadMulti = 0, kThreadSingle = 1, kThreadAuto = 2, kThreadWatchdog = 0x1000 };

    explicit AppImplBase(AppBase* owner) : owner_(owner) {}
    virtual ~AppImplBase() = default;
    AppImplBase(const AppImplBase&) = delete;
    AppImplBase& operator=(const AppImplBase&) = delete;

    // Registers the platform's option table and the one entry that depends on the platform.
    virtual void InitArgDescriptions(Args& args);
    // Negative becomes 0, NaN the default, anything above kMaxFrameTime (an infinite time from
    // a frame rate of 0) kMaxFrameTime. The interval is a whole number of milliseconds.
    virtual void SetFrameTime(float seconds);
    virtual float GetFrameTime() const { return frameTime_; }
    uint64_t GetFrameInterval() const { return frameInterval_; }
    virtual Args& GetArgs() { return args_; }
    // kThreadSingle for "SingleThreaded", else kThreadMulti for "MultiThreaded", else
    // kThreadAuto; plus kThreadWatchdog for "WatchDog".
    virtual uint32_t GetRenderThreadMode();
    virtual void SetWindowTitle(const String& title) { title_ = title; }
    virtual const String& GetWindowTitle() const { return title_; }
    // "Help" prints the options, "Print" their values; true.
    virtual bool OnArgs(Args& args, int parseResult);
    // Folds the platform options into the configuration; false (and a log line) when the
    // "BufferFormat" text is refused, which leaves the buffer bits alone.
    virtual bool ApplyViewConfigArgs(ViewConfig& config, Args& args);
    virtual WindowPoint GetMousePos() const { return WindowPoint(); }
    virtual void OnShutdownHook() {}
    virtual bool SetupWindow(const char* title, ViewConfig& config) = 0;
    virtual void SaveWindowPosition() = 0;
    virtual bool OpenURL(const char* url) = 0;
    // Whether shaders are made on first use unless an option says otherwise: not here.
    virtual bool CreatesShadersLazily() const { return false; }

    // "C32D24S8": digits after C, D and S set the colour, depth and stencil bits; letters in
    // either case. False, with nothing set, for a number of more than 9 digits.
    static bool ApplyBufferFormat(const char* text, ViewConfig& config);

protected:
    AppBase* owner_;
    ViewConfig viewConfig_; // the window's current configuration
    String title_;
    float frameTime_ = kDefaultFrameTime;
    uint64_t frameInterval_ = kDefaultFrameInterval;
    Args args_;
};

} // namespace Rediduduv::Platform
