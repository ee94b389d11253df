// Shell services over SDL.
#include "platform/window/Shell.h"

#include <SDL.h>

#include "platform/window/NativeWindow.h"
#include "platform/window/VideoSystem.h"

namespace Rediduduv::Platform {

// These wrappers let window code use desktop services without checking SDL's state. Except for
// opening a URL, each asks VideoSystem whether it is started and otherwise does nothing or returns
// false. Where SDL reports success as zero, the result is turned into true.
bool Shell::OpenUrl(const char* url) {
    if (!url || !*url)
        return false;
    return SDL_OpenURL(url) == 0;
}

bool Shell::ShowWarning(const char* caption, const char* text) {
    // SDL may fall back to its own X11 box even under the dummy driver, which would block a
    // headless run waiting for a click.
    if (!VideoSystem::IsStarted() || VideoSystem::IsHeadless())
        return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption ? caption : "", text ? text : "",
                                    nullptr) == 0;
}

bool Shell::GetClipboardText(std::string& text) {
    // Cleared before the checks, so a false return leaves an empty string and not the caller's old
    // text.
    text.clear();
    if (!VideoSystem::IsStarted() || !SDL_HasClipboardText())
        return false;
    char* data = SDL_GetClipboardText();
    if (!data)
        return false;
    text = data;
    // SDL allocated the buffer, so SDL must free it, after the string has taken its copy.
    SDL_free(data);
    return true;
}

// Null is stored as empty text.
bool Shell::SetClipboardText(const char* text) {
    return VideoSystem::IsStarted() && SDL_SetClipboardText(text ? text : "") == 0;
}

void Shell::StartTextInput() {
    if (VideoSystem::IsStarted())
        SDL_StartTextInput();
}

void Shell::StopTextInput() {
    if (VideoSystem::IsStarted())
        SDL_StopTextInput();
}

void Shell::SetTextInputRect(const WindowRect& rect) {
    if (!VideoSystem::IsStarted())
        return;
    SDL_Rect r{rect.x, rect.y, rect.width, rect.height};
    SDL_SetTextInputRect(&r);
}

void Shell::AllowScreenSaver(bool allow) {
    if (!VideoSystem::IsStarted())
        return;
    if (allow)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

} // namespace Rediduduv::Platform
