// ImageFormat: bits per pixel column, pitch and plane count of each format code.
#include "render/image/ImageFormat.h"

namespace Rediduduv {
namespace Render {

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
    switch (code & kBaseMask) {
    case ImageFormat_RGBA8:
    case ImageFormat_BGRA8:
        return 4 * w;
    case ImageFormat_RGB8:
    case ImageFormat_BGR8:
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
    default:
        return 1;
    }
}

} // namespace Render
} // namespace Rediduduv
