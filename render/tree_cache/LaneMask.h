// The lane mask with which the tree cache's rectangle-list test keeps the first of the two
// rectangles stored side by side in a 32-byte block.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

struct alignas(16) LaneMask {
    uint32_t lanes[4];
};

// 0xFFFFFFFF, 0xFFFFFFFF, 0, 0; built once, safe to call from any thread.
LaneMask FirstRectangleLaneMask();

} // namespace Render
} // namespace Rediduduv
