// DrawableSurface: a mapped drawable image as the pixel kernels see it (its data, its own size,
// whether it is opaque), with the signed rectangles and points the kernels take.
#pragma once

#include <cstdint>

#include "render/image/ImageData.h"

namespace Rediduduv {
namespace Render {

// x2 and y2 exclusive; may be empty, inverted or lie outside the image.
struct DrawableRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const DrawableRect& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

struct DrawablePoint {
    int32_t x = 0, y = 0;
};

// Borrowed view; the caller keeps the mapping alive. Width and height are the image's, which may
// be smaller than the plane (a power-of-two texture); they are clamped to the plane.
struct DrawableSurface {
    const ImageData* data = nullptr;
    uint8_t* pixels = nullptr;
    uint64_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool transparent = true;
    // RGBA8, the drawable format: read and written inline (the same bytes as ImageData's).
    bool rgba8 = false;

    DrawableSurface() = default;
    DrawableSurface(const ImageData* imageData, uint32_t imageWidth, uint32_t imageHeight, bool isTransparent)
        : data(imageData), transparent(isTransparent) {
        const ImagePlane* plane = imageData ? imageData->GetPlane(0) : nullptr;
        if (!plane || !plane->data)
            return;
        pixels = plane->data;
        pitch = plane->pitch;
        rgba8 = (uint32_t(imageData->format) & ~ImageFormat::kTempLayoutBit) == ImageFormat_RGBA8;
        width = imageWidth < plane->width ? imageWidth : plane->width;
        height = imageHeight < plane->height ? imageHeight : plane->height;
    }

    bool IsValid() const { return pixels != nullptr; }
    bool Contains(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height;
    }
    uint8_t* Row(uint32_t y) const { return pixels + uint64_t(y) * pitch; }
    // Colours are 0xAARRGGBB as stored (no alpha forcing).
    uint32_t Read(const uint8_t* row, uint32_t x) const {
        if (rgba8) {
            const uint8_t* p = row + 4 * uint64_t(x);
            return (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        uint32_t c = 0;
        ImageData::GetPixel(*data, &c, row, x);
        return c;
    }
    void Write(uint8_t* row, uint32_t x, uint32_t c) const {
        if (rgba8) {
            uint8_t* p = row + 4 * uint64_t(x);
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = uint8_t(c >> 24);
            return;
        }
        ImageData::SetPixel(*data, row, x, c);
    }
    uint32_t Get(uint32_t x, uint32_t y) const { return Read(Row(y), x); }
    void Set(uint32_t x, uint32_t y, uint32_t c) const { Write(Row(y), x, c); }
    // What a kernel reads from a source: alpha 255 when the image is opaque.
    uint32_t ReadSource(const uint8_t* row, uint32_t x) const {
        uint32_t c = Read(row, x);
        return transparent ? c : c | 0xFF000000u;
    }
    // What a kernel writes: alpha 255 when the image is opaque.
    uint32_t Fix(uint32_t c) const { return transparent ? c : c | 0xFF000000u; }
    bool SameAs(const DrawableSurface& o) const { return pixels == o.pixels; }
};

// Where getPixels and getVector put pixels, and where setPixels and setVector take them from.
class DrawablePixelOutput {
public:
    virtual ~DrawablePixelOutput() = default;
    virtual void WriteValue(uint32_t value) = 0;
};

class DrawablePixelInput {
public:
    virtual ~DrawablePixelInput() = default;
    // How many values the stream holds in all.
    virtual uint32_t GetValueCount() const = 0;
    virtual uint32_t ReadValue() = 0;
};

} // namespace Render
} // namespace Rediduduv
