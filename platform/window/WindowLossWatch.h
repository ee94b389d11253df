// Notices the window being destroyed by another program (as some desktops do at logout). Under
// X11 every later request on the window then fails, and Xlib's default handler of such errors
// ends the process in the middle of a frame; the watch takes those errors over and marks the
// window lost, and the message queue gives the application a close, so it shuts down in order.
// Watch and Destroy on the main thread; the error handler runs on whichever thread met the error.
#pragma once

struct SDL_Window;

namespace Rediduduv::Platform {

class WindowLossWatch {
public:
    // Watches the window (X11 only: other drivers have no such error; false there). The handler,
    // once installed, stays for the process: errors of a lost window may still come after it.
    static bool Watch(SDL_Window* window);
    // Destroys the window (SDL_DestroyWindow); for the watched one, its errors are no loss.
    static void Destroy(SDL_Window* window);
    // True once the watched window has been destroyed from outside. Any thread.
    static bool IsLost();
};

} // namespace Rediduduv::Platform
