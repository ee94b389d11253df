// The platform application: parses the command line, prepares the view configuration, starts
// the application and runs the message loop until the quit message (AppMain), and receives
// the window's input through its virtual callbacks. Game thread only.
#pragma once

#include <cstdint>

#include "app/shell/Args.h"
#include "app/services/SystemCursorManager.h"
#include "app/shell/ViewConfig.h"
#include "app/shell/WindowPoint.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"

struct SDL_Window;

namespace Rediduduv::Platform {

class AppImpl;
class AppImplBase;
class RenderThread;
struct WindowMessage;

// The working directory followed by one '/'.
String GetContentDirectory();

class AppBase {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    // AppMain's results.
    enum : int { kResultOk = 0, kResultArgsFailed = -1, kResultInitFailed = -2 };

    AppBase();
    virtual ~AppBase();
    AppBase(const AppBase&) = delete;
    AppBase& operator=(const AppBase&) = delete;

    // A quit request from the system (a signal), on the watching thread: only what any thread
    // may do. The default posts the quit message.
    virtual void OnQuitRequested();
    // Sets up the window with the platform's default title.
    virtual bool OnInit(ViewConfig& config);
    virtual void OnUpdateFrame(bool needRepaint) { (void)needRepaint; }
    virtual void OnShutdown();
    virtual bool SaveScreenshot(const char* path) {
        (void)path;
        return false;
    }
    virtual void InitArgDescriptions(Args& args);
    virtual bool OnArgs(Args& args, int parseResult);
    virtual Args& GetArgs();
    virtual uint32_t GetRenderThreadMode();
    // Folds the options into the configuration and records the option set in it; false when
    // an option's value is refused.
    virtual bool ApplyViewConfigArgs(ViewConfig& config, Args& args);

    // Input, all with controller or mouse index 0. Modifiers: the kMod bits of WindowMessage.h.
    // A typed character arrives as key code 0 with the character, down.
    virtual void OnKey(uint32_t controllerIndex, uint32_t keyCode, uint32_t character, bool down,
                       uint8_t modifiers) {
        (void)controllerIndex, (void)keyCode, (void)character, (void)down, (void)modifiers;
    }
    // Buttons: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons.
    virtual void OnMouseButton(uint32_t mouseIndex, uint32_t button, bool down, const WindowPoint& position,
                               uint8_t modifiers) {
        (void)mouseIndex, (void)button, (void)down, (void)position, (void)modifiers;
    }
    virtual void OnMouseMove(uint32_t mouseIndex, const WindowPoint& position, uint8_t modifiers) {
        (void)mouseIndex, (void)position, (void)modifiers;
    }
    // 3 per wheel notch, positive away from the user.
    virtual void OnMouseWheel(uint32_t mouseIndex, float delta, const WindowPoint& position,
                              uint8_t modifiers) {
        (void)mouseIndex, (void)delta, (void)position, (void)modifiers;
    }
    // Sees key, left-button and composition messages before they are handled (queued true),
    // and composition and keyboard-layout messages as they are handled (queued false).
    // True when handled.
    virtual bool OnMessage(const WindowMessage& message, SDL_Window* window, bool queued) {
        (void)message, (void)window, (void)queued;
        return false;
    }
    virtual void OnSize(const WindowSize& size) { (void)size; }
    // True when a move or size loop starts, false when it ends.
    virtual void OnSizeMove(bool entering) { (void)entering; }
    virtual void OnDropFiles(const String& path) { (void)path; }
    // The window's configuration changed outside the application's own requests.
    virtual void OnViewConfigChanged() {}
    virtual void OnUpdateSystemClipboard(const char16_t* text) { (void)text; }
    virtual void OnFocus(bool gained, uint8_t modifiers) { (void)gained, (void)modifiers; }
    // Ends the message loop after the messages already queued; no frame runs from here on.
    virtual void Shutdown();
    virtual void OnSuspend() {}
    virtual void OnResume() {}
    virtual RenderThread* GetRenderThread() { return nullptr; }

    // Parses the options, prepares the view configuration, OnInit, the message loop,
    // OnShutdown. kResultOk after a normal quit.
    int AppMain(int argc, const char* const* argv);

    AppImpl* GetImpl() const { return impl_; }
    AppImplBase* GetImplBase() const { return implBase_; }
    SystemCursorManager& GetCursorManager() { return cursorManager_; }
    bool IsShuttingDown() const { return shuttingDown_; }

    static constexpr const char* kDefaultTitle = "DE Vizezode ZazOvad";

protected:
    SystemCursorManager cursorManager_;
    AppImpl* impl_;
    AppImplBase* implBase_;
    bool shuttingDown_ = false;
};

} // namespace Rediduduv::Platform
