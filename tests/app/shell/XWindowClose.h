// Closes windows of an X display as a window manager does on a click of the close button, or
// destroys them as another program may. Kept apart from the tests that use it: Xlib's macros
// (None, Bool, Status) must not reach them.
#pragma once

#include <string>

namespace Rediduduv::Test {

// Sends the WM_DELETE_WINDOW message of the window manager's protocols to each top-level window
// of display that takes it. False when the display cannot be opened or no window takes it.
bool CloseWindowsOnDisplay(const std::string& display);

// Destroys (XDestroyWindow from this client) each top-level window of display that takes the
// window manager's WM_DELETE_WINDOW message. False when the display cannot be opened or there is
// no such window.
bool DestroyWindowsOnDisplay(const std::string& display);

} // namespace Rediduduv::Test
