// Closes windows of an X display as a window manager does on a click of the close button. Kept
// apart from the tests that use it: Xlib's macros (None, Bool, Status) must not reach them.
#pragma once

#include <string>

namespace Rediduduv::Test {

// Sends the WM_DELETE_WINDOW message of the window manager's protocols to each top-level window
// of display that takes it. False when the display cannot be opened or no window takes it.
bool CloseWindowsOnDisplay(const std::string& display);

} // namespace Rediduduv::Test
