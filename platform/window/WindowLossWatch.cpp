// WindowLossWatch over Xlib's error handler, reached through the copy of libX11 that SDL's X11
// driver has loaded (the host does not link it).
#include "platform/window/WindowLossWatch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>

namespace Rediduduv::Platform {

namespace {

using WindowLossHandler = int (*)(Display*, XErrorEvent*);
using WindowLossSetHandler = WindowLossHandler (*)(WindowLossHandler);
using WindowLossSync = int (*)(Display*, int);

std::atomic<unsigned long> windowLossWatched{0}; // the X id of the watched window, 0 for none
std::atomic<unsigned long> windowLossGone{0};    // the X id of the window found lost
std::atomic<bool> windowLossLost{false};
std::atomic<bool> windowLossForgotten{false}; // we destroy it: its errors are ours to ignore
// The handler found when ours went in; SDL sets its own while its video runs and puts back the
// one it found when it ends, so each watch installs ours again.
std::atomic<WindowLossHandler> windowLossPrevious{nullptr};
WindowLossSetHandler windowLossSetHandler = nullptr; // found on the main thread, then only read
WindowLossSync windowLossSync = nullptr;

int WindowLossOnError(Display* display, XErrorEvent* error) {
    const unsigned long id = error->resourceid;
    const unsigned long gone = windowLossGone.load(std::memory_order_acquire);
    if (gone != 0 && id == gone)
        return 0; // a request that still named the window
    // After a loss the host is on its way out: the requests that still meet the window's remains
    // (windows made inside it, the graphics' contexts on it) fail, and that is no news.
    if (windowLossLost.load(std::memory_order_acquire))
        return 0;
    const unsigned long watched = windowLossWatched.load(std::memory_order_acquire);
    // BadWindow (3), BadDrawable (9) and the GL's drawable errors all name the window's id.
    if (watched != 0 && id == watched) {
        windowLossGone.store(watched, std::memory_order_release);
        // The message queue finds the flag; a pushed event would not do: SDL wakes a waiting
        // thread with a message sent to the window, which is gone.
        if (!windowLossForgotten.load(std::memory_order_acquire))
            windowLossLost.store(true, std::memory_order_release);
        return 0;
    }
    const WindowLossHandler previous = windowLossPrevious.load(std::memory_order_acquire);
    return previous ? previous(display, error) : 0;
}

bool WindowLossInstall() {
    if (!windowLossSetHandler) {
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return false;
        windowLossSetHandler = reinterpret_cast<WindowLossSetHandler>(dlsym(library, "XSetErrorHandler"));
        windowLossSync = reinterpret_cast<WindowLossSync>(dlsym(library, "XSync"));
        dlclose(library); // SDL's reference keeps it loaded
        if (!windowLossSetHandler || !windowLossSync) {
            windowLossSetHandler = nullptr;
            return false;
        }
    }
    const WindowLossHandler found = windowLossSetHandler(&WindowLossOnError);
    if (found != &WindowLossOnError)
        windowLossPrevious.store(found, std::memory_order_release);
    return true;
}

} // namespace

bool WindowLossWatch::Watch(SDL_Window* window) {
    if (!window)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    if (!WindowLossInstall())
        return false;
    windowLossForgotten.store(false);
    windowLossLost.store(false);
    windowLossGone.store(0);
    windowLossWatched.store(static_cast<unsigned long>(info.info.x11.window));
    return true;
}

void WindowLossWatch::Destroy(SDL_Window* window) {
    if (!window)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool watched = windowLossWatched.load() != 0 && SDL_GetWindowWMInfo(window, &info) &&
                         info.subsystem == SDL_SYSWM_X11 &&
                         static_cast<unsigned long>(info.info.x11.window) == windowLossWatched.load();
    if (!watched) {
        SDL_DestroyWindow(window);
        return;
    }
    // Errors of our own destroy request name the window too: they are ignored, not a loss. They
    // are waited for here, while the handler is in place: SDL puts back the handler it found
    // when its video ends, and a late error would then end the process.
    windowLossForgotten.store(true);
    Display* display = info.info.x11.display;
    SDL_DestroyWindow(window);
    windowLossSync(display, 0);
    windowLossWatched.store(0);
}

bool WindowLossWatch::IsLost() {
    return windowLossLost.load(std::memory_order_acquire);
}

} // namespace Rediduduv::Platform

// Mesa's software GLX reads the window's size with XGetGeometry before each frame and uses what
// it gets even when the query fails, as it does once another program has destroyed the window:
// sizes from uninitialised memory, and a buffer of gigabytes made and cleared on the render thread
// for seconds while the game thread waits to shut down. The host defines the function itself (an
// executable's exported symbols come first in the dynamic lookup) and passes the call on to
// Xlib's with the outputs zeroed first, so a failed query reads as a window of no size. Every
// other caller sees the call as Xlib answers it; executables that export nothing keep Xlib's.
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y,
                               unsigned int* width, unsigned int* height, unsigned int* border,
                               unsigned int* depth) {
    using Query = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*,
                             unsigned int*, unsigned int*);
    static std::atomic<Query> xlibQuery{nullptr};
    Query query = xlibQuery.load(std::memory_order_acquire);
    if (!query) {
        // Looked up in Xlib itself (a handle's lookup does not start at the executable).
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library) {
            query = reinterpret_cast<Query>(dlsym(library, "XGetGeometry"));
            dlclose(library); // its loader's reference keeps it loaded
        }
        if (!query)
            return 0;
        xlibQuery.store(query, std::memory_order_release);
    }
    if (root)
        *root = 0;
    for (int* p : {x, y}) {
        if (p)
            *p = 0;
    }
    for (unsigned int* p : {width, height, border, depth}) {
        if (p)
            *p = 0;
    }
    return query(display, drawable, root, x, y, width, height, border, depth);
}
