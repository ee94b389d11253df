// Walks that convert, filter and resize image data plane by plane and level by level.
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/ResizeImage.h"

namespace Rediduduv {
namespace Render {

namespace {

// Rows that both planes hold, given each one's memory; a row never runs past either block.
uint32_t ImageConvertRowLimit(const ImagePlane& dest, uint64_t destRowBytes, const ImagePlane& src,
                              uint64_t srcRowBytes, uint32_t rows) {
    // The last of count rows needs only rowBytes, not a full pitch, so a block that ends right
    // after its last row still fits. With pitch 16, rowBytes 12 and dataSize 60, four rows need 3
    // * 16 + 12 = 60 and pass, while five need 76 and fail. A count of 0 is tested first because
    // count - 1 is unsigned and would wrap.
    auto fits = [](const ImagePlane& p, uint64_t rowBytes, uint32_t count) {
        return count == 0 || (count - 1) * p.pitch + rowBytes <= p.dataSize;
    };
    // Dropping one row at a time leaves the largest count that fits both planes, or 0 when not
    // even one row does.
    while (rows > 0 && !(fits(src, srcRowBytes, rows) && fits(dest, destRowBytes, rows)))
        --rows;
    return rows;
}

// Calls converter once per row and moves each pointer by its own plane's pitch, so the planes may
// differ in padding and pixel size. bytes is the length of a source row and also serves as the
// source row size in the limit check.
void ImageConvertRows(ImagePlane* dest, uint64_t destRowBytes, const ImagePlane& src, uint32_t rows,
                      uint64_t bytes, ScanlineConverter converter, const ImagePalette* palette, void* arg) {
    if (!dest->data || !src.data || !converter)
        return;
    rows = ImageConvertRowLimit(*dest, destRowBytes, src, bytes, rows);
    const uint8_t* s = src.data;
    uint8_t* d = dest->data;
    for (uint32_t i = 0; i < rows; ++i, s += src.pitch, d += dest->pitch)
        converter(d, s, bytes, palette, arg);
}

// Bytes a destination row of `plane` holds (its pitch, or the whole block for one row).
inline uint64_t ImageConvertDestRow(const ImagePlane& plane) {
    return plane.pitch ? (plane.pitch < plane.dataSize ? plane.pitch : plane.dataSize) : plane.dataSize;
}

// Bilinear reduction in fixed point, where 1024 is one source pixel. GenerateMipLevel has already
// ruled out zero sizes, enlargement and a 1 x 1 source; the divisions, the steps of at least 1024
// and the two one-sided branches rely on that.
template <uint32_t Channels> void ImageMipFilter(ImagePlane* dest, const ImagePlane& src) {
    uint32_t sw = src.width, sh = src.height, dw = dest->width, dh = dest->height;
    uint32_t sx = uint32_t((uint64_t(sw) << 10) / dw), sy = uint32_t((uint64_t(sh) << 10) / dh);
    // Sampling starts a quarter step in, which for a 2 : 1 reduction is about midway between two
    // source pixels. Width 8 to 4 gives sx = 2048 and x0 = 511; destination column 1 then lies at
    // 2559, so c0 = 2 and f = 511, a nearly even mix of columns 2 and 3.
    uint32_t x0 = (sx - 1) / 4, y0 = (sy - 1) / 4;
    auto at = [&](uint32_t r, uint32_t c) {
        return src.data + uint64_t(r) * src.pitch + uint64_t(c) * Channels;
    };
    // Weights (1024 - f, f) sum to 1024: a flat plane keeps its value at every level.
    if (sw == 1) {
        // A source one pixel wide has no second column to blend, and dw is 1 as well because dest
        // is not wider than src.
        for (uint32_t i = 0; i < dh; ++i) {
            // The bits above the low ten pick the row and the low ten are the weight of the next
            // one. r1 stops at the last row so the blend does not read below the plane.
            uint32_t y = y0 + i * sy, f = y & 1023, r0 = y >> 10, r1 = r0 + 1 < sh ? r0 + 1 : sh - 1;
            uint8_t* d = dest->data + uint64_t(i) * dest->pitch;
            for (uint32_t c = 0; c < Channels; ++c)
                d[c] = uint8_t(((1024 - f) * at(r0, 0)[c] + f * at(r1, 0)[c]) >> 10);
        }
        return;
    }
    if (sh == 1) {
        for (uint32_t j = 0; j < dw; ++j) {
            uint32_t x = x0 + j * sx, f = x & 1023, c0 = x >> 10, c1 = c0 + 1 < sw ? c0 + 1 : sw - 1;
            for (uint32_t c = 0; c < Channels; ++c)
                dest->data[uint64_t(j) * Channels + c] =
                    uint8_t(((1024 - f) * at(0, c0)[c] + f * at(0, c1)[c]) >> 10);
        }
        return;
    }
    for (uint32_t i = 0; i < dh; ++i) {
        uint32_t y = y0 + i * sy, fy = y & 1023, r0 = y >> 10, r1 = r0 + 1 < sh ? r0 + 1 : sh - 1;
        uint8_t* d = dest->data + uint64_t(i) * dest->pitch;
        for (uint32_t j = 0; j < dw; ++j) {
            uint32_t x = x0 + j * sx, fx = x & 1023, c0 = x >> 10, c1 = c0 + 1 < sw ? c0 + 1 : sw - 1;
            const uint8_t *a = at(r0, c0), *b = at(r0, c1), *e = at(r1, c0), *g = at(r1, c1);
            for (uint32_t c = 0; c < Channels; ++c) {
                // Two horizontal blends and one vertical blend each scale by 1024, hence the final
                // shift by 20. The largest sum, 255 * 1024 * 1024, fits in 32 bits; the shift
                // truncates instead of rounding.
                uint32_t top = (1024 - fx) * a[c] + fx * b[c];
                uint32_t bottom = (1024 - fx) * e[c] + fx * g[c];
                d[uint64_t(j) * Channels + c] = uint8_t((top * (1024 - fy) + bottom * fy) >> 20);
            }
        }
    }
}

} // namespace

void ImagePlane::ConvertFrom(ImagePlane* dest, const ImagePlane& src, uint32_t format, uint32_t,
                             ScanlineConverter converter, const ImagePalette* palette, void* arg) {
    // Both counts follow the source format, so for a block format one converter call handles a row
    // of blocks, not a row of pixels.
    uint32_t rows = ImageFormat::GetScanlineCount(format, src.height);
    uint64_t bytes = ImageFormat::GetRowBytes(format, src.width);
    ImageConvertRows(dest, ImageConvertDestRow(*dest), src, rows, bytes, converter, palette, arg);
}

void ImageData::ConvertFrom(ImageData* dest, const ImageData& src, ScanlineConverter converter, void* arg) {
    uint32_t count = src.GetPlaneRefCount();
    // Entries are paired by index. One that dest lacks, such as a level past its last, is skipped
    // and the walk goes on. s and d are copies of the plane records, but their data pointers lead
    // to the real pixels.
    for (uint32_t i = 0; i < count; ++i) {
        ImagePlane s, d;
        if (!src.GetPlane(i, &s) || !dest->GetPlane(i, &d))
            continue;
        uint32_t rows = ImageFormat::GetScanlineCount(uint32_t(src.format), s.height);
        uint64_t bytes = ImageFormat::GetRowBytes(uint32_t(src.format), s.width);
        ImageConvertRows(&d, ImageConvertDestRow(d), s, rows, bytes, converter, src.palette.Get(), arg);
    }
}

void ImagePlane::GenerateMipLevel(ImagePlane* dest, const ImagePlane& src, uint32_t format) {
    if (!dest->data || !src.data || dest->width == 0 || dest->height == 0 || src.width == 0 ||
        src.height == 0)
        return;
    // One side may keep its size, so 8 x 1 to 4 x 1 is filtered; a 1 x 1 source has no smaller
    // level.
    if (dest->width > src.width || dest->height > src.height || (src.width == 1 && src.height == 1))
        return;
    switch (format & ImageFormat::kBaseMask) {
    case ImageFormat_RGBA8:
    case ImageFormat_BGRA8:
        ImageMipFilter<4>(dest, src);
        break;
    case ImageFormat_A8:
    case ImageFormat_YUV420:
    case ImageFormat_YUVA420:
        ImageMipFilter<1>(dest, src);
        break;
    default:
        break;
    }
}

// Formats that differ only in channel order share a kind, because each channel is interpolated
// alike. ResizeKind_None makes ResizeImage return without writing.
int32_t GetResizeKind(uint32_t format) {
    switch (format & ImageFormat::kBaseMask) {
    case ImageFormat_RGBA8:
    case ImageFormat_BGRA8:
        return ResizeKind_RGBA;
    case ImageFormat_RGB8:
    case ImageFormat_BGR8:
        return ResizeKind_RGB;
    case ImageFormat_A8:
        return ResizeKind_Gray;
    default:
        return ResizeKind_None;
    }
}

void ImageData::ResizeFrom(ImageData* dest, const ImageData& src, int32_t kind) {
    uint32_t count = src.GetPlaneRefCount();
    for (uint32_t i = 0; i < count; ++i) {
        ImagePlane s, d;
        if (!src.GetPlane(i, &s) || !dest->GetPlane(i, &d) || !s.data || !d.data)
            continue;
        // ResizeImage takes signed 32-bit sizes, and a larger value would not survive the casts
        // below.
        if (s.width > 0x7FFFFFFF || s.height > 0x7FFFFFFF || d.width > 0x7FFFFFFF || d.height > 0x7FFFFFFF)
            continue;
        ResizeImage(d.data, int32_t(d.width), int32_t(d.height), int64_t(d.pitch), s.data, int32_t(s.width),
                    int32_t(s.height), int64_t(s.pitch), kind);
    }
}

void ResizeImage(uint8_t* destination, int32_t dw, int32_t dh, int64_t dpitch, const uint8_t* source,
                 int32_t sw, int32_t sh, int64_t spitch, int32_t kind) {
    uint32_t sourceSize, size, interpolated;
    switch (kind) {
    case ResizeKind_RGB:
        sourceSize = 3, size = 3, interpolated = 3;
        break;
    case ResizeKind_RGBA:
        sourceSize = 4, size = 4, interpolated = 4;
        break;
    case ResizeKind_RGBX:
        sourceSize = 3, size = 4, interpolated = 3;
        break;
    case ResizeKind_Gray:
        sourceSize = 1, size = 1, interpolated = 1;
        break;
    default:
        return;
    }
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !destination || !source)
        return;
    // Source position of a destination pixel centre, in 1/256 pixels, clamped to the edges
    // (64-bit, so large images cannot overflow).
    auto position = [](int32_t i, int32_t s, int32_t d) {
        // The pixel centre is scaled by 256 and moved back by half a pixel, 128. Going from 4
        // pixels to 2, i = 0 gives 1 * 4 * 256 / 4 - 128 = 128, midway between pixels 0 and 1.
        // Going from 2 to 4, i = 0 gives -64, held at 0, and i = 3 gives 320, held at 256.
        int64_t p = ((2 * int64_t(i) + 1) * s * 256) / (2 * int64_t(d)) - 128;
        int64_t last = int64_t(s - 1) * 256;
        return p < 0 ? int64_t(0) : (p > last ? last : p);
    };
    for (int32_t y = 0; y < dh; ++y) {
        int64_t py = position(y, sh, dh);
        int64_t r0 = py >> 8, r1 = r0 + 1 < sh ? r0 + 1 : sh - 1;
        uint32_t fy = uint32_t(py & 255);
        const uint8_t* row0 = source + r0 * spitch;
        const uint8_t* row1 = source + r1 * spitch;
        uint8_t* d = destination + y * dpitch;
        for (int32_t x = 0; x < dw; ++x, d += size) {
            int64_t px = position(x, sw, dw);
            int64_t c0 = px >> 8, c1 = c0 + 1 < sw ? c0 + 1 : sw - 1;
            uint32_t fx = uint32_t(px & 255);
            const uint8_t *a = row0 + c0 * sourceSize, *b = row0 + c1 * sourceSize,
                          *e = row1 + c0 * sourceSize, *g = row1 + c1 * sourceSize;
            for (uint32_t c = 0; c < interpolated; ++c) {
                uint32_t top = (256 - fx) * a[c] + fx * b[c];
                uint32_t bottom = (256 - fx) * e[c] + fx * g[c];
                // Adding 32768, half of 65536, rounds to nearest: an even mix of 10 and 11 yields
                // 11, not 10.
                d[c] = uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
            }
            // The source has only three bytes per pixel here, so the fourth is filled in as
            // opaque.
            if (kind == ResizeKind_RGBX)
                d[3] = 255;
        }
    }
}

} // namespace Render
} // namespace Rediduduv
