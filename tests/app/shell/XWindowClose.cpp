// XWindowClose over Xlib: the client message a window manager sends for a close click.
#include "tests/app/shell/XWindowClose.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace Rediduduv::Test {

bool CloseWindowsOnDisplay(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int sent = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            Atom* taken = nullptr;
            int takenCount = 0;
            if (!XGetWMProtocols(x, children[i], &taken, &takenCount))
                continue;
            const bool takesDelete = std::find(taken, taken + takenCount, deleteWindow) != taken + takenCount;
            XFree(taken);
            if (!takesDelete)
                continue;
            XEvent event = {};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            if (XSendEvent(x, children[i], False, NoEventMask, &event))
                ++sent;
        }
        if (children)
            XFree(children);
    }
    XSync(x, False);
    XCloseDisplay(x);
    return sent > 0;
}

} // namespace Rediduduv::Test
