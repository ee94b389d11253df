// ScanlineConverter: row converters between the 8-bit RGB(A) byte orders decoders produce.
#include "render/image/ScanlineConverter.h"

#include <cstring>

#include "render/image/ImageFormat.h"

namespace Rediduduv {
namespace Render {

namespace {

// Three-byte pixels to four-byte ones, opaque; swap exchanges the first and third byte.
template <bool Swap>
void ScanlineConvert3To4(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 3; i < n; ++i, s += 3, d += 4) {
        d[0] = Swap ? s[2] : s[0];
        d[1] = s[1];
        d[2] = Swap ? s[0] : s[2];
        d[3] = 0xFF;
    }
}

template <bool Swap>
void ScanlineConvert4To3(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 4; i < n; ++i, s += 4, d += 3) {
        d[0] = Swap ? s[2] : s[0];
        d[1] = s[1];
        d[2] = Swap ? s[0] : s[2];
    }
}

template <uint32_t Size>
void ScanlineSwapRB(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / Size; i < n; ++i, s += Size, d += Size) {
        uint8_t r = s[0];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = r;
        if constexpr (Size == 4)
            d[3] = s[3];
    }
}

// Four-byte pixels to their alpha byte (font textures are made as alpha).
void ScanlineConvert4ToA8(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 4; i < n; ++i, s += 4)
        *d++ = s[3];
}

} // namespace

void ScanlineCopy(uint8_t* destination, const uint8_t* source, uint64_t byteCount, const ImagePalette*,
                  void*) {
    if (byteCount)
        memcpy(destination, source, size_t(byteCount));
}

ScanlineConverter GetScanlineConverter(uint32_t destinationFormat, uint32_t sourceFormat) {
    uint32_t d = destinationFormat & ImageFormat::kBaseMask;
    uint32_t s = sourceFormat & ImageFormat::kBaseMask;
    if (d == s)
        return ScanlineCopy;
    if (d == ImageFormat_A8 && (s == ImageFormat_RGBA8 || s == ImageFormat_BGRA8))
        return ScanlineConvert4ToA8;
    if (d > ImageFormat_BGR8 || s > ImageFormat_BGR8)
        return nullptr;
    switch (d * 8 + s) {
    case ImageFormat_RGBA8 * 8 + ImageFormat_RGB8:
    case ImageFormat_BGRA8 * 8 + ImageFormat_BGR8:
        return ScanlineConvert3To4<false>;
    case ImageFormat_RGBA8 * 8 + ImageFormat_BGR8:
    case ImageFormat_BGRA8 * 8 + ImageFormat_RGB8:
        return ScanlineConvert3To4<true>;
    case ImageFormat_RGB8 * 8 + ImageFormat_RGBA8:
    case ImageFormat_BGR8 * 8 + ImageFormat_BGRA8:
        return ScanlineConvert4To3<false>;
    case ImageFormat_RGB8 * 8 + ImageFormat_BGRA8:
    case ImageFormat_BGR8 * 8 + ImageFormat_RGBA8:
        return ScanlineConvert4To3<true>;
    case ImageFormat_RGBA8 * 8 + ImageFormat_BGRA8:
    case ImageFormat_BGRA8 * 8 + ImageFormat_RGBA8:
        return ScanlineSwapRB<4>;
    case ImageFormat_RGB8 * 8 + ImageFormat_BGR8:
    case ImageFormat_BGR8 * 8 + ImageFormat_RGB8:
        return ScanlineSwapRB<3>;
    default:
        return nullptr;
    }
}

} // namespace Render
} // namespace Rediduduv
