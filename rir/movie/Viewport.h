// The viewport record a host gives a playing movie: the render viewport's eleven values plus the
// scale and aspect ratio of the view, and the scale modes and alignments that place the movie in it.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/hal/Viewport.h"

namespace Rediduduv {
namespace RIr {

enum ViewScaleMode : uint32_t {
    kViewScaleNoScale = 0,
    kViewScaleShowAll = 1,
    kViewScaleExactFit = 2,
    kViewScaleNoBorder = 3,
};

enum ViewAlignment : uint32_t {
    kViewAlignCenter = 0,
    kViewAlignTopCenter = 1,
    kViewAlignBottomCenter = 2,
    kViewAlignCenterLeft = 3,
    kViewAlignCenterRight = 4,
    kViewAlignTopLeft = 5,
    kViewAlignTopRight = 6,
    kViewAlignBottomLeft = 7,
    kViewAlignBottomRight = 8,
};

// Thirteen 32-bit fields; sizes in window pixels.
struct Viewport {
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
    float Scale = 1.0f;
    float AspectRatio = 1.0f;

    Viewport() = default;
    Viewport(int32_t bufferWidth, int32_t bufferHeight, int32_t left, int32_t top, int32_t width,
             int32_t height, uint32_t flags = 0)
        : BufferWidth(bufferWidth), BufferHeight(bufferHeight), Left(left), Top(top), Width(width),
          Height(height), Flags(flags) {}

    // Byte for byte, as the movie compares a new record with the stored one (a NaN scale
    // equals itself, -0 differs from 0).
    bool SameBytes(const Viewport& other) const { return std::memcmp(this, &other, sizeof(Viewport)) == 0; }

    // The first eleven fields, as the root render node takes them.
    Render::Viewport ToRenderViewport() const {
        Render::Viewport v;
        v.BufferWidth = BufferWidth;
        v.BufferHeight = BufferHeight;
        v.Left = Left;
        v.Top = Top;
        v.Width = Width;
        v.Height = Height;
        v.ScissorLeft = ScissorLeft;
        v.ScissorTop = ScissorTop;
        v.ScissorWidth = ScissorWidth;
        v.ScissorHeight = ScissorHeight;
        v.Flags = Flags;
        return v;
    }
};

static_assert(sizeof(Viewport) == 52, "thirteen 32-bit fields without padding");

} // namespace RIr
} // namespace Rediduduv
