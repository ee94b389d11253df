// Client-area positions and sizes in pixels, as the input callbacks receive them.
#pragma once

#include <cstdint>

namespace Rediduduv::Platform {

struct WindowPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct WindowSize {
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace Rediduduv::Platform
