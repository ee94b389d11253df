// The viewport record shared by a render tree's root data and the HAL: buffer size, viewport and
// scissor rectangles in pixels, and flags (0x04 scissor in use, bits 0x30 orientation).
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

struct Viewport {
    enum : uint32_t { kUseScissor = 0x04, kOrientationMask = 0x30 };

    int32_t BufferWidth = 0;
    int32_t BufferHeight = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t ScissorLeft = 0;
    int32_t ScissorTop = 0;
    int32_t ScissorWidth = 0;
    int32_t ScissorHeight = 0;
    uint32_t Flags = 0;

    bool operator==(const Viewport& o) const {
        return BufferWidth == o.BufferWidth && BufferHeight == o.BufferHeight && Left == o.Left &&
               Top == o.Top && Width == o.Width && Height == o.Height && ScissorLeft == o.ScissorLeft &&
               ScissorTop == o.ScissorTop && ScissorWidth == o.ScissorWidth &&
               ScissorHeight == o.ScissorHeight && Flags == o.Flags;
    }
    bool operator!=(const Viewport& o) const { return !(*this == o); }
};

} // namespace Render
} // namespace Rediduduv
