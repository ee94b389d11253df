/*
 * Asks SDL for the X11 display and window behind an SDL window, fetches the window's image from
 * the server and repacks each pixel.
 */
#include "tests/platform/XWindowImage.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Rediduduv::Test {

std::vector<uint32_t> ReadXWindowPixels(SDL_Window* window, uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels;
    SDL_SysWMinfo info;
    // SDL needs the caller's version filled in before it will fill the structure.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return pixels;
    ::Display* x = info.info.x11.display;
    XSync(x, False);
    XImage* image = XGetImage(x, info.info.x11.window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t col = 0; col < width; ++col) {
            unsigned long p = XGetPixel(image, int(col), int(y));
            // The mask's trailing zeros give the shift: with a red mask of 0xFF0000 the shift is
            // 16, so 0x123456 yields 0x12.
            uint32_t r = uint32_t((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            uint32_t g = uint32_t((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            uint32_t b = uint32_t((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            pixels.push_back(r << 24 | g << 16 | b << 8 | 0xFF);
        }
    }
    // The image from XGetImage belongs to the caller.
    XDestroyImage(image);
    return pixels;
}

} // namespace Rediduduv::Test
