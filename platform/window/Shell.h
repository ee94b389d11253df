// Desktop services next to the window: opening a URL in the user's browser, message boxes,
// the clipboard's text, text input for IME composition, and the screen saver. Main thread.
#pragma once

#include <string>

namespace Rediduduv::Platform {

struct WindowRect;

class Shell {
public:
    // False when nothing could open it.
    static bool OpenUrl(const char* url);
    // A warning box with an OK button. Never shown without a real display: false then, and the
    // caller logs the text instead.
    static bool ShowWarning(const char* caption, const char* text);

    // UTF-8; false when the clipboard holds no text.
    static bool GetClipboardText(std::string& text);
    static bool SetClipboardText(const char* text);

    // Text input: characters and composition messages arrive while it is on.
    static void StartTextInput();
    static void StopTextInput();
    // Where the IME shows its candidate window (client pixels).
    static void SetTextInputRect(const WindowRect& rect);

    static void AllowScreenSaver(bool allow);
};

} // namespace Rediduduv::Platform
