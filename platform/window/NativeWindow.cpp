// SDL window behind NativeWindow. Full screen uses the desktop mode (no mode switch), which
// makes the window borderless and as large as its monitor.
#include "platform/window/NativeWindow.h"

#include <SDL.h>

#include "platform/gpu/gl/GlContext.h"
#include "platform/window/WindowLossWatch.h"

namespace Rediduduv::Platform {

namespace {

// Owns one SDL window and passes the application's requests on to it. Create makes the window
// hidden, so Show must follow, and Destroy or the destructor ends it. While window_ is null the
// methods do nothing or return a default, and GetScreenSize answers without a window too. style_
// holds the style last applied in full: SetStyle compares against it to touch only what differs,
// and SetClientRect asks it whether the window is full screen.
uint32_t NativeWindowSdlFlags(uint32_t style) {
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (style & NativeWindow::kStyleFullScreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (style & NativeWindow::kStyleResizable)
        flags |= SDL_WINDOW_RESIZABLE;
    return flags;
}

void NativeWindowApplyDropState(uint32_t style) {
    // Drops are a process-wide event state in SDL; one window per process here.
    SDL_EventState(SDL_DROPFILE, (style & NativeWindow::kStyleAcceptFiles) ? SDL_ENABLE : SDL_DISABLE);
}

} // namespace

NativeWindow::~NativeWindow() {
    Destroy();
}

bool NativeWindow::Create(const char* title, const WindowRect& client, uint32_t style) {
    // A second Create replaces the window: the old one must go before window_ is overwritten.
    Destroy();
    int width = client.width > 0 ? client.width : 1;
    int height = client.height > 0 ? client.height : 1;
    // The graphics device draws into the window through OpenGL (with its context's framebuffer
    // attributes, so the render thread only has to make the context current here); a driver
    // without it (dummy) still gets a window.
    Gpu::GlContext::SetWindowAttributes();
    // SDL reads the OpenGL attributes while it creates the window, so they have to be set before
    // this call.
    window_ = SDL_CreateWindow(title ? title : "", client.x, client.y, width, height,
                               NativeWindowSdlFlags(style) | SDL_WINDOW_OPENGL);
    if (!window_)
        window_ = SDL_CreateWindow(title ? title : "", client.x, client.y, width, height,
                                   NativeWindowSdlFlags(style));
    if (!window_)
        return false;
    id_ = SDL_GetWindowID(window_);
    style_ = style;
    WindowLossWatch::Watch(window_);
    NativeWindowApplyDropState(style);
    SDL_DisableScreenSaver();
    return true;
}

void NativeWindow::Destroy() {
    if (!window_)
        return;
    // The window goes through the watch that Create registered it with, not straight to SDL.
    // style_ keeps its old value, which the next successful Create overwrites.
    WindowLossWatch::Destroy(window_);
    window_ = nullptr;
    id_ = 0;
}

void NativeWindow::SetTitle(const char* title) {
    if (window_)
        SDL_SetWindowTitle(window_, title ? title : "");
}

void NativeWindow::Show() {
    if (window_)
        SDL_ShowWindow(window_);
}

void NativeWindow::Activate() {
    if (!window_)
        return;
    // Raising a window need not give it the keyboard, so the focus is asked for separately.
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
}

bool NativeWindow::SetStyle(uint32_t style) {
    if (!window_)
        return false;
    // A bit is set here where the old and new styles differ, so unchanged settings cause no call
    // to SDL.
    uint32_t changed = style ^ style_;
    if (changed & kStyleResizable)
        SDL_SetWindowResizable(window_, (style & kStyleResizable) ? SDL_TRUE : SDL_FALSE);
    if (changed & kStyleFullScreen) {
        uint32_t mode = (style & kStyleFullScreen) ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
        // On failure style_ keeps the old value, so the next call sees the same difference and
        // tries again. A resizable change made above is then simply applied once more.
        if (SDL_SetWindowFullscreen(window_, mode) != 0)
            return false;
    }
    if (changed & kStyleAcceptFiles)
        NativeWindowApplyDropState(style);
    style_ = style;
    return true;
}

void NativeWindow::SetClientRect(const WindowRect& client) {
    if (!window_)
        return;
    if (style_ & kStyleFullScreen)
        return; // the monitor decides
    SDL_SetWindowPosition(window_, client.x, client.y);
    // A rectangle without a positive width and height only moves the window.
    if (client.width > 0 && client.height > 0)
        SDL_SetWindowSize(window_, client.width, client.height);
}

WindowRect NativeWindow::GetClientRect() const {
    WindowRect rect;
    if (!window_)
        return rect;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    // This is the size in window units; on a high-DPI display the drawable may have more pixels.
    SDL_GetWindowSize(window_, &w, &h);
    rect.x = x;
    rect.y = y;
    rect.width = w;
    rect.height = h;
    return rect;
}

void NativeWindow::GetFrameOffset(int32_t* left, int32_t* top) const {
    int t = 0, l = 0, b = 0, r = 0;
    // SDL fills the borders in the order top, left, bottom, right. Where it can't tell them, the
    // offset is 0, 0.
    if (!window_ || SDL_GetWindowBordersSize(window_, &t, &l, &b, &r) != 0)
        t = l = 0;
    if (left)
        *left = l;
    if (top)
        *top = t;
}

void NativeWindow::SetMinimumSize(int32_t width, int32_t height) {
    if (window_)
        SDL_SetWindowMinimumSize(window_, width > 1 ? width : 1, height > 1 ? height : 1); // 1 is "none"
}

bool NativeWindow::GetScreenSize(const NativeWindow* window, int32_t* width, int32_t* height) {
    // The first display stands in when there is no window or SDL can't tell which display it is
    // on.
    int display = 0;
    if (window && window->window_) {
        display = SDL_GetWindowDisplayIndex(window->window_);
        if (display < 0)
            display = 0;
    }
    SDL_DisplayMode mode;
    // Asks for the desktop's own mode. On failure neither output is written, so the caller must
    // check the result.
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0)
        return false;
    if (width)
        *width = mode.w;
    if (height)
        *height = mode.h;
    return true;
}

} // namespace Rediduduv::Platform
