// A real X display for window tests and what the X server shows of a window. Kept apart from
// the tests that use it: Xlib's macros (None, Bool, Status) must not reach them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace Rediduduv::Test {

// An X server of the test's own (Xvfb) on the first free display; stopped when the holder goes.
// Display() is empty when it did not start.
class TestXServer {
public:
    TestXServer();
    ~TestXServer();
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The pixels of an SDL window of the x11 video driver as the X server holds them, as 0xRRGGBBAA
// (alpha 0xFF), row 0 at the top; empty when they cannot be read.
std::vector<uint32_t> ReadXWindowPixels(SDL_Window* window, uint32_t width, uint32_t height);

} // namespace Rediduduv::Test
