// ImageFormat: bits per pixel column, pitch, plane count and level sizes of each format code.
#include "render/image/ImageFormat.h"

namespace Rediduduv {
namespace Render {

namespace {
inline bool ImageFormatIsTiled(uint32_t code) {
    return (code & ImageFormat::kVariantMask) == ImageFormat::kVariantTiled;
}
inline uint32_t ImageFormatHalve(uint32_t v) {
    v /= 2;
    return v < 1 ? 1 : v;
}
} // namespace

// Counts levels until either side reaches 1, not both: 16 x 4, 8 x 2, 4 x 1 gives 3. A side of 0
// or 1 gives 1.
uint32_t ImageSize::GetMipLevelCount() const {
    if (width <= 1)
        return 1;
    uint32_t w = width, h = height, count = 1;
    for (;;) {
        if (h <= 1)
            break;
        w = ImageFormatHalve(w);
        h = ImageFormatHalve(h);
        ++count;
        if (w <= 1)
            break;
    }
    return count;
}

bool ImageFormat::IsBlockFormat(uint32_t code) {
    uint32_t base = code & kBaseMask;
    return (base >= 50 && base <= 53) || (base >= 63 && base <= 65);
}

uint32_t ImageFormat::GetBlockBytes(uint32_t code) {
    if (!IsBlockFormat(code))
        return 0;
    uint32_t base = code & kBaseMask;
    bool small = base == 50 || base == 63;
    // A tile is 32 x 32 pixels, that is 8 x 8 = 64 blocks of 4 x 4, so these are 64 times the 8
    // and 16 bytes of a single block.
    if (ImageFormatIsTiled(code))
        return small ? 512 : 1024;
    return small ? 8 : 16;
}

// For block formats this is bits per pixel column of a whole block row: 16 bytes for 4 columns
// give 32, and 8 bytes give 16. Codes not listed give 0.
uint32_t ImageFormat::GetBitsPerPixel(uint32_t code) {
    switch (code & kBaseMask) {
    case ImageFormat_RGBA8:
    case ImageFormat_BGRA8:
    case 51:
    case 52:
    case 53:
    case 64:
    case 65:
        return 32;
    case ImageFormat_RGB8:
    case ImageFormat_BGR8:
        return 24;
    case ImageFormat_RGB555:
    case 50:
    case 63:
        return 16;
    case ImageFormat_A8:
    case ImageFormat_P8:
    case ImageFormat_L8:
    case ImageFormat_YUV420:
    case ImageFormat_YUVA420:
        return 8;
    case 54:
    case 55:
    case 58:
    case 66:
        return 4;
    case 56:
    case 57:
        return 2;
    default:
        return 0;
    }
}

uint64_t ImageFormat::GetPitch(uint32_t code, uint32_t width) {
    uint64_t w = width;
    // Spreads a tile's bytes over its 32 pixel rows. Width 40 with 512-byte tiles needs 2 tiles of
    // 16 bytes each, a pitch of 32.
    if (ImageFormatIsTiled(code) && IsBlockFormat(code))
        return ((w + 31) / 32) * (GetBlockBytes(code) / 32);
    switch (code & kBaseMask) {
    case ImageFormat_RGBA8:
    case ImageFormat_BGRA8:
        return 4 * w;
    case ImageFormat_RGB8:
    case ImageFormat_BGR8:
        // Rows are padded to a multiple of 4 bytes: width 5 has 15 bytes of pixels and a pitch of
        // 16.
        return (3 * w + 3) & ~uint64_t(3);
    case ImageFormat_RGB555:
        return 2 * w;
    case ImageFormat_A8:
    case ImageFormat_P8:
    case ImageFormat_L8:
    case ImageFormat_YUV420:
    case ImageFormat_YUVA420:
    case 61:
        return w;
    case 50:
    case 63:
        return ((w + 3) / 4) * 8;
    case 51:
    case 52:
    case 53:
    case 64:
    case 65:
        return ((w + 3) / 4) * 16;
    case 54:
    case 55:
    case 58:
    case 60:
    case 62:
    case 66:
        return w / 2;
    case 56:
    case 57:
        return w / 4;
    default:
        return 0;
    }
}

uint64_t ImageFormat::GetRowBytes(uint32_t code, uint32_t width) {
    // A row of blocks is always whole blocks: BC1 at width 6 moves two blocks, not 12 bytes.
    if (IsBlockFormat(code))
        return GetPitch(code, width);
    // Counts pixel bytes without the padding that GetPitch adds, so 5 pixels of ImageFormat_RGB8
    // are 15 bytes, not 16.
    return uint64_t(width) * GetBitsPerPixel(code) / 8;
}

uint32_t ImageFormat::GetPlaneCount(uint32_t code) {
    switch (code & kBaseMask) {
    case ImageFormat_None:
        return 0;
    case 66:
        return 2;
    case ImageFormat_YUV420:
        return 3;
    case ImageFormat_YUVA420:
        return 4;
    // Codes not listed count as one plane; only ImageFormat_None has none, which makes
    // ImageData::Initialize set planeCount to 0.
    default:
        return 1;
    }
}

uint32_t ImageFormat::GetScanlineCount(uint32_t code, uint32_t height) {
    if (!IsBlockFormat(code))
        return height;
    // Partial blocks count as whole rows: height 10 gives 3 block rows, and height 33 gives 2 tile
    // rows. The 64-bit copy keeps the rounding from wrapping near the 32-bit limit.
    uint64_t h = height;
    return uint32_t(ImageFormatIsTiled(code) ? (h + 31) / 32 : (h + 3) / 4);
}

ImageSize ImageFormat::GetPlaneSize(uint32_t code, ImageSize size, uint32_t planeIndex) {
    uint32_t base = code & kBaseMask;
    // Planes 1 and 2 hold half the width and height, rounded down, so 5 x 5 gives 2 x 2. Plane 3
    // of ImageFormat_YUVA420 keeps the full size.
    if ((base == ImageFormat_YUV420 || base == ImageFormat_YUVA420) && (planeIndex == 1 || planeIndex == 2))
        return ImageSize{size.width / 2, size.height / 2};
    return size;
}

uint64_t ImageFormat::GetLevelSize(uint32_t code, ImageSize size) {
    if (IsBlockFormat(code)) {
        uint64_t w = size.width, h = size.height;
        uint64_t side = ImageFormatIsTiled(code) ? 32 : 4;
        uint64_t bw = (w + side - 1) / side, bh = (h + side - 1) / side;
        // A level takes at least one block however small it is: 2 x 2 in code 50 still needs 8
        // bytes, and 10 x 6 needs 3 * 2 * 8 = 48.
        return (bw < 1 ? 1 : bw) * (bh < 1 ? 1 : bh) * GetBlockBytes(code);
    }
    return GetPitch(code, size.width) * size.height;
}

// Steps through sizes just as ImagePlane::GetMipLevel does, so a block of this size holds each
// level at the offset computed there. Three levels of 4 x 4 ImageFormat_RGBA8 take 64 + 16 + 4 =
// 84 bytes. Levels beyond 1 x 1 each add another 1 x 1 level.
uint64_t ImageFormat::GetMipLevelsSize(uint32_t code, ImageSize size, uint32_t levelCount) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < levelCount; ++i) {
        total += GetLevelSize(code, size);
        size.width = ImageFormatHalve(size.width);
        size.height = ImageFormatHalve(size.height);
    }
    return total;
}

} // namespace Render
} // namespace Rediduduv
