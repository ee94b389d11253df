// SDL video start-up with the headless fallback to the offscreen driver (OpenGL through EGL,
// no display), then to the dummy driver.
#include "platform/window/VideoSystem.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/window/WindowLossWatch.h"

namespace Rediduduv::Platform {

namespace {

int videoSystemUsers = 0;

bool VideoSystemHasDisplay() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool VideoSystemStart() {
    return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

} // namespace

bool VideoSystem::Acquire() {
    if (videoSystemUsers > 0) {
        ++videoSystemUsers;
        return true;
    }
    const char* forced = getenv("SDL_VIDEODRIVER");
    bool driverForced = forced && *forced;
    if (!driverForced && !VideoSystemHasDisplay())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Keep the screen saver and display power-off away while the game runs.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // Let long IME compositions arrive whole.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    bool started = VideoSystemStart();
    if (!started && !driverForced) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        started = VideoSystemStart();
    }
    if (!started && !driverForced) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        started = VideoSystemStart();
    }
    if (!started)
        return false;
    videoSystemUsers = 1;
    return true;
}

void VideoSystem::Release() {
    if (videoSystemUsers <= 0)
        return;
    if (--videoSystemUsers > 0)
        return;
    // After the window's loss SDL's connection to the window system is left to the process's
    // end: closing it reads the last errors about the lost window, and by then SDL has put back
    // the error handler that ends the process.
    if (WindowLossWatch::IsLost())
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool VideoSystem::IsStarted() {
    return videoSystemUsers > 0;
}

bool VideoSystem::IsHeadless() {
    const char* name = DriverName();
    return strcmp(name, "dummy") == 0 || strcmp(name, "offscreen") == 0 || strcmp(name, "evdev") == 0;
}

const char* VideoSystem::DriverName() {
    if (videoSystemUsers <= 0)
        return "";
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

const char* VideoSystem::LastError() {
    return SDL_GetError();
}

} // namespace Rediduduv::Platform
