// The window side of the application: creates and shows the one window, turns window
// messages into the application's input callbacks (the window procedure), runs the
// frame-paced message loop, switches styles and full screen, opens URLs.
// Game thread; the render thread reads the window only through GetHandle and GetViewConfig.
#pragma once

#include <cstdint>

#include "app/shell/AppImplBase.h"
#include "app/render/DeviceWindow.h"
#include "kernel/thread/Lock.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/NativeWindow.h"

namespace Rediduduv::Platform {

class AppImpl : public Device::Window, public AppImplBase {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    using ClockFn = int64_t (*)(void* context);

    explicit AppImpl(AppBase* owner);
    ~AppImpl() override;

    // Device::Window
    SDL_Window* GetHandle() const override { return window_.GetSdlWindow(); }
    void GetViewConfig(ViewConfig* out) const override;
    void ConfigureWindow(const ViewConfig& config) override;

    // AppImplBase: the platform table, then the application's options.
    void InitArgDescriptions(Args& args) override;
    // The platform part, then the crash options: "NoDebugPopups" keeps message boxes away,
    // "Minidump" installs the crash report writer (false when its path is refused); and
    // "NoScriptFastPaths" turns the script machine's fast paths off.
    bool OnArgs(Args& args, int parseResult) override;
    // The platform part, then "StaticBuffers", "GPUDebug" and "ShaderModel20".
    bool ApplyViewConfigArgs(ViewConfig& config, Args& args) override;
    bool SetupWindow(const char* title, ViewConfig& config) override;
    void SaveWindowPosition() override;
    void SetWindowTitle(const String& title) override;
    bool OpenURL(const char* url) override;
    WindowPoint GetMousePos() const override { return mousePos_; }

    // The window procedure: one message to the application's callbacks.
    void HandleMessage(const WindowMessage& message);
    // Runs until the quit message: messages first, a frame when one is due, else a wait for
    // messages until the next frame time.
    void RunMessageLoop();
    // Ends the loop once the messages already queued are handled; any thread.
    void PostQuit() { GetMessageSource().PostQuit(); }

    // Null: the window's own queue. Tests give their own source and clock.
    void SetMessageSource(MessageSource* source) { source_ = source; }
    MessageSource& GetMessageSource() { return source_ ? *source_ : queue_; }
    void SetClock(ClockFn clock, void* context) {
        clock_ = clock;
        clockContext_ = context;
    }

    // Logs the message (always with "NoDebugPopups", else when no box can be shown), shows
    // a warning box otherwise, and resets the stored configuration. Returns false.
    bool ShowError(const char* message);
    bool IsQuiet() const { return quiet_; }

    NativeWindow& GetNativeWindow() { return window_; }
    // Set by paint messages and by input that arrives during a wait: the next idle pass runs
    // a frame at once.
    bool needRepaint = true;

private:
    int64_t Now() const;
    void HandleKey(const WindowMessage& message);
    uint8_t TakeModifiers(uint8_t modifiers);
    static uint32_t NativeStyleOf(const ViewConfig& config);

    NativeWindow window_;
    WindowMessageQueue queue_;
    MessageSource* source_ = nullptr;
    ClockFn clock_ = nullptr;
    void* clockContext_ = nullptr;
    bool videoAcquired_ = false;
    bool quiet_ = false;
    bool configuring_ = false;
    bool lossReported_ = false; // the window's loss is told once
    uint8_t lastModifiers_ = 0;
    int32_t frameLeft_ = 0; // client origin minus window origin
    int32_t frameTop_ = 0;
    WindowPoint mousePos_;
    mutable Lock configLock_; // guards viewConfig_, which the render thread copies
};

} // namespace Rediduduv::Platform
