// ResizeImage: bilinear resampling of one pixel rectangle into another of a different size.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

// Resize kinds: 1 three bytes per pixel, 2 four bytes, 3 three-byte source pixels written as
// four-byte pixels with the fourth byte 255, 4 one byte.
enum ResizeKind : int32_t {
    ResizeKind_None = 0,
    ResizeKind_RGB = 1,
    ResizeKind_RGBA = 2,
    ResizeKind_RGBX = 3,
    ResizeKind_Gray = 4,
};

// Resamples the source into the destination with bilinear interpolation at 8-bit fractional
// positions (pixel centres aligned). Any other kind, or a side of 0 or less, does nothing.
void ResizeImage(uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                 int64_t destinationPitch, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                 int64_t sourcePitch, int32_t kind);

} // namespace Render
} // namespace Rediduduv
