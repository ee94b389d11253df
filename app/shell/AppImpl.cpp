// AppImpl: the window, its procedure and the message loop.
#include "app/shell/AppImpl.h"

#include <cmath>

#include "app/game/GameLog.h"
#include "app/render/RenderThread.h"
#include "app/shell/AppBase.h"
#include "app/shell/WideText.h"
#include "as3/vm/interp/FastPathSwitch.h"
#include "kernel/Timer.h"
#include "platform/sys/CrashHandler.h"
#include "platform/window/Shell.h"
#include "platform/window/SystemCursor.h"
#include "platform/window/VideoSystem.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowLossWatch.h"

namespace Rediduduv::Platform {

namespace {

// Sets up the application's window from a view configuration, then drains the message queue,
// turning messages into calls on the owner and running a frame when the queue is empty and one is
// due. Option handling runs the base class part first and adds the options of the table below. The
// stored view configuration is shared with the render thread, so it is read and written under
// configLock_, which is never held across a call to the owner. The window has to be set up before
// the loop runs or the window is reconfigured, since both work on the created window and its
// measured frame.
const ArgDesc kAppImplApplicationArgs[] = {
    {"ndp", "NoDebugPopups", 0x12, "", "Disable Windows debug popups"},
    {"dump", "Minidump", 0x81, "", "Creates a minidump when unhandled exceptions occur (implies -ndp)."},
    {"sbuf", "StaticBuffers", 0x12, "", "Uses static vertex/index buffers, instead of dynamic ones."},
    {"sm20", "ShaderModel20", 0x12, "", "Forces the use of shader model 2.0 shaders (D3D9)"},
    {"gpudbg", "GPUDebug", 0x12, "",
     "Enable graphics debugging messages (effect depends on rendering backend)."},
    {"launchTo", "launchTo", 0x81, "", "Specifies a game swf to launch directly to."},
    {"quor.config", "quor.config", 0x84, "", "A list of key=value pairs to pass into the game"},
    {"noScriptFastPaths", "NoScriptFastPaths", 0x12, "",
     "Runs every script instruction by its general path (no remembered answers, no fused instructions)."},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// The keys the player knows besides letters, digits, keypad and F1-F15; others arrive as 0.
constexpr uint32_t kAppImplKnownKeys[] = {
    0x08, 0x09, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x1B, 0x20, 0x21, 0x22, 0x23,
    0x24, 0x25, 0x26, 0x27, 0x28, 0x2D, 0x2E, 0x2F, 0x90, 0x91, 0xBA, 0xBB, 0xBC, 0xBD,
    0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xE1, 0xE2, 0xE3, 0xE4, 0x2C,
};

// Letters, digits, keypad and function keys pass by range, the rest by the list above. For example
// 0x7E lies in the last range and stays, while 0x7F is in neither and gives 0.
uint32_t AppImplKeyCode(uint32_t virtualKey) {
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9') ||
        (virtualKey >= 0x60 && virtualKey <= 0x6F) || (virtualKey >= 0x70 && virtualKey <= 0x7E))
        return virtualKey;
    for (uint32_t known : kAppImplKnownKeys) {
        if (known == virtualKey)
            return virtualKey;
    }
    return 0;
}

// The loop does its frame arithmetic in microseconds, so a clock given through SetClock has to
// count in the same unit.
int64_t AppImplDefaultClock(void*) {
    return Timer::MicrosecondsNow();
}

// Waits while shutting down, so draining the queue up to the quit message never spins.
constexpr uint32_t kAppImplShutdownWaitMs = 10;

} // namespace

AppImpl::AppImpl(AppBase* owner) : AppImplBase(owner), clock_(AppImplDefaultClock) {}

// The window goes before the video system it was created on. The flag is set only after a
// successful Acquire, so a set-up that failed there, or never ran, releases nothing.
AppImpl::~AppImpl() {
    window_.Destroy();
    if (videoAcquired_) {
        SystemCursor::FreeShapes();
        VideoSystem::Release();
    }
}

int64_t AppImpl::Now() const {
    return clock_(clockContext_);
}

// Copies the whole structure under the lock, so a reader on the render thread cannot see a
// half-written configuration. A null out is ignored.
void AppImpl::GetViewConfig(ViewConfig* out) const {
    if (!out)
        return;
    ScopedLock hold(&configLock_);
    *out = viewConfig_;
}

void AppImpl::InitArgDescriptions(Args& args) {
    AppImplBase::InitArgDescriptions(args);
    args.AddDescriptions(kAppImplApplicationArgs);
}

bool AppImpl::OnArgs(Args& args, int parseResult) {
    if (!AppImplBase::OnArgs(args, parseResult))
        return false;
    String dump = args.GetString("Minidump");
    quiet_ = args.GetBool("NoDebugPopups") || !dump.IsEmpty();
    // The option can only turn the fast paths off; without it the setting stays as it was.
    if (args.GetBool("NoScriptFastPaths"))
        AS3::SetScriptFastPaths(false);
    if (!dump.IsEmpty()) {
        // A refused path makes the option step fail, and AppMain then returns kResultArgsFailed
        // before any window exists.
        if (!CrashHandler::Install(dump.ToCStr())) {
            GameLog::error("[App] Minidump path refused (empty or longer than %d bytes)\n",
                           int(CrashHandler::kMaxReportPath));
            return false;
        }
    } else {
        // Without a dump path the handler is taken out, so none stays installed from an earlier
        // call.
        CrashHandler::Uninstall();
    }
    return true;
}

// The base result is kept while these flags are still added, so a false return can leave a partly
// changed configuration. Flags are only added here: one already set by the caller stays set
// without its option.
bool AppImpl::ApplyViewConfigArgs(ViewConfig& config, Args& args) {
    bool ok = AppImplBase::ApplyViewConfigArgs(config, args);
    if (args.GetBool("StaticBuffers"))
        config.flags |= ViewConfig::kStaticBuffers;
    if (args.GetBool("GPUDebug"))
        config.flags |= ViewConfig::kGpuDebug;
    if (args.GetBool("ShaderModel20"))
        config.flags |= ViewConfig::kShaderModel20;
    return ok;
}

// Full screen wins over resizable: with both flags set only the full-screen style is given.
// Accepting files is independent and combines with either.
uint32_t AppImpl::NativeStyleOf(const ViewConfig& config) {
    uint32_t style = 0;
    if (config.flags & ViewConfig::kFullScreen)
        style |= NativeWindow::kStyleFullScreen;
    else if (config.flags & ViewConfig::kResizable)
        style |= NativeWindow::kStyleResizable;
    if (config.flags & ViewConfig::kAcceptFiles)
        style |= NativeWindow::kStyleAcceptFiles;
    return style;
}

// The result is false so that a failing step can return this call directly. The box is shown
// before the lock is taken, so the render thread is not held up while the box is open. The option
// set survives the reset, because the configuration only points to it.
bool AppImpl::ShowError(const char* message) {
    if (args_.GetBool("NoDebugPopups") || !Shell::ShowWarning("WinAPI AppBase Platform", message))
        GameLog::print("%s\n", message);
    ScopedLock hold(&configLock_);
    Args* args = viewConfig_.args;
    viewConfig_ = ViewConfig();
    viewConfig_.args = args;
    return false;
}

// The configuration is also an output: a missing position is filled in, and the caller sees it
// even when a later step fails.
bool AppImpl::SetupWindow(const char* title, ViewConfig& config) {
    GameLog::print("[App] Setup Window.\n");
    title_ = title ? title : "";
    {
        // Stored before the first step that can fail, because ShowError takes the option set it
        // keeps from the stored copy.
        ScopedLock hold(&configLock_);
        viewConfig_ = config;
    }
    // A second set-up skips Acquire, which keeps it paired with the single Release in the
    // destructor.
    if (!videoAcquired_) {
        if (!VideoSystem::Acquire()) {
            GameLog::error("[App] Unable to register the window class.\n");
            GameLog::error("[App] %s\n", VideoSystem::LastError());
            return ShowError("Unable to register the window class");
        }
        videoAcquired_ = true;
        GameLog::print("[App] Video driver: %s%s\n", VideoSystem::DriverName(),
                       VideoSystem::IsHeadless() ? " (no display)" : "");
    }

    // A screen 1920 wide and a window 800 wide give x = 920; a screen 1024 wide and a window 900
    // wide give -76, which becomes 0. When the screen size cannot be read, x is 0 as well.
    if (!(config.flags & ViewConfig::kPositionValid)) {
        int32_t screenWidth = 0;
        if (NativeWindow::GetScreenSize(nullptr, &screenWidth, nullptr)) {
            // Near the right edge, as the player always opened; never off the left of the screen.
            config.x = screenWidth - config.width - 200;
            if (config.x < 0)
                config.x = 0;
        } else {
            config.x = 0;
        }
        config.y = 100;
    }

    SystemCursorManager& cursor = owner_->GetCursorManager();
    cursor.hideInClient = (config.flags & ViewConfig::kHideCursorInClient) != 0;
    cursor.Update(false);

    WindowRect client{config.x, config.y, config.width, config.height};
    if (!window_.Create(title_.ToCStr(), client, NativeStyleOf(config))) {
        GameLog::error("[App] Unable to create window.\n");
        GameLog::error("[App] %s\n", VideoSystem::LastError());
        return ShowError("Unable to create window");
    }
    GameLog::print("[App] Create Window.\n");
    // Measured once the window exists; ConfigureWindow uses these offsets to keep the frame on the
    // screen.
    window_.GetFrameOffset(&frameLeft_, &frameTop_);
    window_.SetMinimumSize(config.minWidth, config.minHeight);
    {
        // Stores the configuration again, now with the position chosen above.
        ScopedLock hold(&configLock_);
        viewConfig_ = config;
    }
    window_.Show();
    GameLog::print("[App] Show Window.\n");
    window_.Activate();
    GameLog::print("[App] Set Window In Foreground.\n");
    GameLog::print("[App] Set Window In Focus.\n");
    Shell::StartTextInput();
    // Replaces the requested position with the one the window really has after being shown.
    SaveWindowPosition();
    return true;
}

// Saves the position alone; the stored width and height are left as they are. The window is asked
// before the lock is taken, which keeps the locked part short.
void AppImpl::SaveWindowPosition() {
    WindowRect client = window_.GetClientRect();
    ScopedLock hold(&configLock_);
    viewConfig_.x = client.x;
    viewConfig_.y = client.y;
    viewConfig_.flags |= ViewConfig::kPositionValid;
}

// Applies the style first, then the rectangle and the minimum size, and stores the result last. A
// configuration without a valid position keeps the window where it is, and only such a windowed
// one is moved to keep its frame visible; an explicit position is used as given.
void AppImpl::ConfigureWindow(const ViewConfig& config) {
    ViewConfig target = config;
    bool windowed = !(target.flags & ViewConfig::kFullScreen);
    bool clamp = false;
    if (!(target.flags & ViewConfig::kPositionValid)) {
        // Called before the lock is taken here, since it takes the same lock itself.
        SaveWindowPosition();
        ScopedLock hold(&configLock_);
        target.x = viewConfig_.x;
        target.y = viewConfig_.y;
        target.flags |= ViewConfig::kPositionValid;
        clamp = windowed;
    }
    // Size messages handled while this is set are not passed to the owner.
    configuring_ = true;
    ViewConfig stored;
    // The old configuration is needed below to notice a switch between full screen and windowed,
    // so it is copied before the new one replaces it.
    GetViewConfig(&stored);
    uint32_t style = NativeStyleOf(target);
    bool styleChanged = style != window_.GetStyle();
    if (styleChanged)
        window_.SetStyle(style);
    // With a left border of 8 and a title bar of 31, a client at 0,0 is moved to 8,31.
    if (clamp) {
        // Keep the frame on the screen: the client may not start left of or above its border.
        if (target.x < frameLeft_)
            target.x = frameLeft_;
        if (target.y < frameTop_)
            target.y = frameTop_;
    }
    // Read after the style change, which may itself have moved or resized the window.
    WindowRect current = window_.GetClientRect();
    bool moved = current.x != target.x || current.y != target.y || current.width != target.width ||
                 current.height != target.height;
    // A full-screen window gets no rectangle. A windowed one gets it after a style change or a
    // full-screen switch even if the rectangle read back already matches.
    if (windowed && (styleChanged || moved || stored.IsFullScreen() != target.IsFullScreen()))
        window_.SetClientRect(WindowRect{target.x, target.y, target.width, target.height});
    window_.SetMinimumSize(target.minWidth, target.minHeight);
    configuring_ = false;
    ScopedLock hold(&configLock_);
    viewConfig_ = target;
}

void AppImpl::SetWindowTitle(const String& title) {
    title_ = title;
    window_.SetTitle(title_.ToCStr());
}

bool AppImpl::OpenURL(const char* url) {
    return Shell::OpenUrl(url);
}

uint8_t AppImpl::TakeModifiers(uint8_t modifiers) {
    lastModifiers_ = modifiers;
    return modifiers;
}

// Keys outside the known set are still reported, with code 0. Key messages pass their modifiers on
// whole, while the other input clears kModExtended.
void AppImpl::HandleKey(const WindowMessage& message) {
    bool down = message.kind == WindowMessageKind::KeyDown;
    uint32_t code = AppImplKeyCode(message.keyCode);
    owner_->OnKey(0, code, 0, down, TakeModifiers(message.modifiers));
}

// Handles one message on the game thread; kinds without a case are dropped. The quit message does
// not come here from the loop, which ends on it first.
void AppImpl::HandleMessage(const WindowMessage& message) {
    switch (message.kind) {
    case WindowMessageKind::Close:
        if (WindowLossWatch::IsLost() && !lossReported_) {
            lossReported_ = true;
            GameLog::warning("[App] The window was destroyed by another program: the host quits.\n");
        }
        // Nobody sees a frame after the close: the one under way is cut short, none follows.
        if (RenderThread* thread = owner_->GetRenderThread())
            thread->EndFrames();
        owner_->Shutdown();
        break;
    // Only marks the need, so several paint messages in a row lead to a single frame.
    case WindowMessageKind::Paint:
        needRepaint = true;
        break;
    case WindowMessageKind::Size: {
        ViewConfig stored;
        GetViewConfig(&stored);
        // Size changes of our own making (ConfigureWindow) arrive later than on the system the
        // player was made for; a size the configuration already holds is no news.
        if (configuring_ || (message.width == stored.width && message.height == stored.height))
            break;
        owner_->OnSize(WindowSize{message.width, message.height});
        break;
    }
    case WindowMessageKind::SetFocus:
    case WindowMessageKind::KillFocus:
        owner_->OnFocus(message.kind == WindowMessageKind::SetFocus,
                        TakeModifiers(message.modifiers & ~uint8_t(kModExtended)));
        break;
    case WindowMessageKind::KeyDown:
    case WindowMessageKind::KeyUp:
        HandleKey(message);
        break;
    case WindowMessageKind::Char:
        owner_->OnKey(0, 0, message.character, true,
                      TakeModifiers(message.modifiers & ~uint8_t(kModExtended)));
        break;
    case WindowMessageKind::MouseMove:
        mousePos_ = WindowPoint{message.x, message.y};
        owner_->OnMouseMove(0, mousePos_, TakeModifiers(message.modifiers & ~uint8_t(kModExtended)));
        break;
    case WindowMessageKind::MouseButtonDown:
    case WindowMessageKind::MouseButtonUp:
        mousePos_ = WindowPoint{message.x, message.y};
        owner_->OnMouseButton(0, uint32_t(message.button), message.kind == WindowMessageKind::MouseButtonDown,
                              mousePos_, TakeModifiers(message.modifiers & ~uint8_t(kModExtended)));
        break;
    case WindowMessageKind::MouseWheel:
        // The wheel's position goes to the owner only; mousePos_ keeps the last move or button
        // position.
        owner_->OnMouseWheel(0, message.wheelDelta, WindowPoint{message.x, message.y},
                             TakeModifiers(message.modifiers & ~uint8_t(kModExtended)));
        break;
    case WindowMessageKind::MouseEnter:
    case WindowMessageKind::MouseLeave: {
        SystemCursorManager& cursor = owner_->GetCursorManager();
        bool wasInside = cursor.inClient;
        cursor.inClient = message.kind == WindowMessageKind::MouseEnter;
        // The argument is true only when the pointer goes from outside to inside; a repeated enter
        // message or a leave gives false.
        cursor.Update(!wasInside && cursor.inClient);
        break;
    }
    case WindowMessageKind::DropFile:
        if (!message.text.empty())
            owner_->OnDropFiles(String(message.text.c_str(), message.text.size()));
        break;
    case WindowMessageKind::ClipboardUpdate:
        if (!message.text.empty()) {
            // The converted text is a local, so the pointer is good only during the callback.
            std::u16string text = WideText::FromUtf8(message.text);
            owner_->OnUpdateSystemClipboard(text.c_str());
        }
        break;
    // A composition message reaches OnMessage twice, first from the loop with queued true and then
    // here with false; an input language message comes only here.
    case WindowMessageKind::Composition:
    case WindowMessageKind::InputLanguage:
        owner_->OnMessage(message, GetHandle(), false);
        break;
    default:
        break;
    }
}

// Each handled message starts the pass again, so a frame runs only once the queue is empty.
// needRepaint starts out true, so the first empty pass draws without waiting for nextFrame.
void AppImpl::RunMessageLoop() {
    MessageSource& source = GetMessageSource();
    int64_t nextFrame = Now() + int64_t(frameInterval_);
    WindowMessage message;
    for (;;) {
        if (source.Peek(message)) {
            if (message.kind == WindowMessageKind::Quit)
                break;
            bool early = message.kind == WindowMessageKind::KeyDown ||
                         message.kind == WindowMessageKind::KeyUp ||
                         message.kind == WindowMessageKind::Composition ||
                         ((message.kind == WindowMessageKind::MouseButtonDown ||
                           message.kind == WindowMessageKind::MouseButtonUp) &&
                          message.button == kMouseLeft);
            // The result is not used: the message is handled below whatever the owner answers.
            if (early)
                owner_->OnMessage(message, GetHandle(), true);
            HandleMessage(message);
            continue;
        }
        // From Shutdown on no frame runs; the queue drains up to the quit message.
        if (owner_->IsShuttingDown()) {
            source.Wait(kAppImplShutdownWaitMs);
            continue;
        }
        int64_t now = Now();
        // A frame time of zero means no pacing: every empty pass runs a frame and the wait is
        // never reached.
        bool unpaced = frameTime_ == 0.0f;
        if (unpaced || now >= nextFrame || needRepaint) {
            owner_->OnUpdateFrame(needRepaint);
            // Counted from the time before the frame, so drawing time is part of the interval: at
            // 16000 microseconds, a frame begun at 100000 that takes 5000 leaves about 11000 to
            // wait. A late frame moves the schedule on instead of causing a burst to catch up.
            if (!(frameTime_ == 0.0f))
                nextFrame = now + int64_t(frameInterval_);
            needRepaint = false;
        } else {
            // The difference is positive here, since a due frame took the other branch. Rounding
            // down wakes the loop early rather than late: 15900 microseconds wait 15 ms, and a
            // rest below 1000 gives a wait of 0 until the frame is due.
            uint64_t timeoutMs = uint64_t(nextFrame - now) / 1000;
            if (source.Wait(timeoutMs > UINT32_MAX ? UINT32_MAX : uint32_t(timeoutMs)))
                needRepaint = true;
        }
    }
}

} // namespace Rediduduv::Platform
