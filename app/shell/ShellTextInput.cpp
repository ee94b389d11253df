// ShellTextInput: forwarding to the shell.
#include "app/shell/ShellTextInput.h"

#include "platform/window/NativeWindow.h"
#include "platform/window/Shell.h"

namespace Rediduduv {

void ShellTextInput::StartTextInput() {
    Platform::Shell::StartTextInput();
}

void ShellTextInput::StopTextInput() {
    // Stopping ends the composition; typed characters of every key event (not only a field's)
    // come through the window's text input, so it is turned back on at once, as at window start.
    Platform::Shell::StopTextInput();
    Platform::Shell::StartTextInput();
}

void ShellTextInput::SetTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    Platform::WindowRect rect;
    rect.x = x;
    rect.y = y;
    rect.width = width;
    rect.height = height;
    Platform::Shell::SetTextInputRect(rect);
}

} // namespace Rediduduv
