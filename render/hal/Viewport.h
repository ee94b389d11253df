// The viewport record shared by a render tree's root data and the HAL: buffer size, viewport and
// scissor rectangles in pixels, and flags (0x04 scissor in use, bits 0x30 orientation), with the
// rule that clips it to its buffer and scissor.
#pragma once

#include <algorithm>
#include <cstdint>

namespace Rediduduv {
namespace Render {

// Integer pixel rectangle (x1, y1, x2, y2), as solid clears and clipped viewports take it.
struct HALRect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;

    bool IsEmpty() const { return x2 <= x1 || y2 <= y1; }
    bool operator==(const HALRect&) const = default;
};

struct Viewport {
    enum : uint32_t {
        kFlagFrameRect = 0x01,
        kFirstBlendFlag = 0x02,
        kUseScissor = 0x04,
        kOrientationMask = 0x30,
        kOrientationR90 = 0x10,
        kOrientationL90 = 0x30,
        kNoBackgroundClear = 0x200,
    };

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

    // Width and height swap for the two quarter turns.
    bool IsQuarterTurn() const {
        uint32_t o = Flags & kOrientationMask;
        return o == kOrientationR90 || o == kOrientationL90;
    }

    // The visible pixel rectangle within the buffer and, with kUseScissor, within the scissor.
    // False with an all-zero rectangle when nothing overlaps; touching an edge counts as overlap
    // (true, empty rectangle). Sums are taken in 64 bits: the fields may come from content.
    bool GetClippedRect(HALRect* out, bool applyOrientation = false) const {
        int64_t w = Width, h = Height;
        if (applyOrientation && IsQuarterTurn())
            std::swap(w, h);
        int64_t left = Left, top = Top, right = left + w, bottom = top + h;
        if (!(bottom >= 0 && BufferHeight >= top && BufferWidth >= left && right >= 0)) {
            *out = HALRect();
            return false;
        }
        int64_t x1 = std::max<int64_t>(left, 0), y1 = std::max<int64_t>(top, 0);
        int64_t x2 = std::min<int64_t>(BufferWidth, right), y2 = std::min<int64_t>(BufferHeight, bottom);
        if (Flags & kUseScissor) {
            int64_t sl = ScissorLeft, st = ScissorTop;
            int64_t sr = sl + ScissorWidth, sb = st + ScissorHeight;
            if (!(y2 >= st && sb >= y1 && sr >= x1 && x2 >= sl)) {
                *out = HALRect();
                return false;
            }
            x1 = std::max(sl, x1);
            y1 = std::max(st, y1);
            x2 = std::min(sr, x2);
            y2 = std::min(sb, y2);
        }
        *out = HALRect{int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)};
        return true;
    }
};

} // namespace Render
} // namespace Rediduduv
