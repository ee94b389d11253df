// XWindowClose over Xlib: the client message a window manager sends for a close click, and the
// destroy request of another client.
#include "tests/app/shell/XWindowClose.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace Rediduduv::Test {

namespace {

// Calls act on each top-level window of the display that takes WM_DELETE_WINDOW; the number of
// windows act accepted, or -1 when the display cannot be opened.
template <typename Act> int ForEachClosableWindow(const std::string& display, Act act) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return -1;
    const Atom deleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int acted = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            Atom* taken = nullptr;
            int takenCount = 0;
            if (!XGetWMProtocols(x, children[i], &taken, &takenCount))
                continue;
            const bool takesDelete = std::find(taken, taken + takenCount, deleteWindow) != taken + takenCount;
            XFree(taken);
            if (takesDelete && act(x, children[i]))
                ++acted;
        }
        if (children)
            XFree(children);
    }
    XSync(x, False);
    XCloseDisplay(x);
    return acted;
}

} // namespace

bool CloseWindowsOnDisplay(const std::string& display) {
    return ForEachClosableWindow(display, [](Display* x, Window window) {
               XEvent event = {};
               event.xclient.type = ClientMessage;
               event.xclient.window = window;
               event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
               event.xclient.format = 32;
               event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
               event.xclient.data.l[1] = CurrentTime;
               return XSendEvent(x, window, False, NoEventMask, &event) != 0;
           }) > 0;
}

bool DestroyWindowsOnDisplay(const std::string& display) {
    return ForEachClosableWindow(display, [](Display* x, Window window) {
               XDestroyWindow(x, window);
               return true;
           }) > 0;
}

} // namespace Rediduduv::Test
