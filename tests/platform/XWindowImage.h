// A real X display for window tests and what the X server shows of a window. Kept apart from
// the tests that use it: Xlib's macros (None, Bool, Status) must not reach them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestXServer.h"

struct SDL_Window;

namespace Rediduduv::Test {

// The pixels of an SDL window of the x11 video driver as the X server holds them, as 0xRRGGBBAA
// (alpha 0xFF), row 0 at the top; empty when they cannot be read.
std::vector<uint32_t> ReadXWindowPixels(SDL_Window* window, uint32_t width, uint32_t height);

} // namespace Rediduduv::Test
