// ScanlineConverter: the row converters between pixel formats and the table that picks them.
#include "render/image/ScanlineConverter.h"

#include <cstring>

#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"

namespace Rediduduv {
namespace Render {

namespace {

// Palette colour of an index; transparent black past the palette (never read out of bounds).
inline uint32_t ScanlinePaletteColour(const ImagePalette* palette, uint8_t index) {
    // A null palette counts as one without colours, so the palette converters pass theirs on
    // without testing it.
    if (!palette || index >= palette->colourCount)
        return 0;
    return palette->colours[index].Raw;
}

// Widens 5 bits to 8 by repeating the top three bits below the value: 0 gives 0, 16 gives 128 + 4
// = 132 and 31 gives 248 + 7 = 255, so the full range is reached.
inline uint8_t ScanlineExpand5(uint32_t v) {
    return uint8_t((v * 8) + (v / 4));
}

} // namespace

void ScanlineCopy(uint8_t* destination, const uint8_t* source, uint64_t byteCount, const ImagePalette*,
                  void*) {
    // An empty row skips memcpy, whose pointers must be valid even for zero bytes.
    if (byteCount)
        memcpy(destination, source, size_t(byteCount));
}

void ConvertSwapRB32(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 4; i < n; ++i, s += 4, d += 4) {
        // Saved before d[0] is written, so the swap also works in place, when d and s are the same
        // row.
        uint8_t r = s[0];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = r;
        d[3] = s[3];
    }
}

void ConvertDropAlpha(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    // Only whole pixels count: 10 bytes give n = 2, and the last two bytes are ignored. The output
    // takes three bytes for every four read.
    for (uint64_t i = 0, n = byteCount / 4; i < n; ++i, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

void ConvertDropAlphaSwapRB(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 4; i < n; ++i, s += 4, d += 3) {
        // s[0] is read after d[0] is written and is not saved, so unlike ConvertSwapRB32 this must
        // not run in place.
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

void ConvertExtractAlpha(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    // Keeps the fourth byte of each pixel, so the output row is a quarter of the input's length.
    for (uint64_t i = 0, n = byteCount / 4; i < n; ++i, s += 4)
        *d++ = s[3];
}

void ConvertRGBToGrey(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    // Plain average, rounded down: 255, 0, 0 gives 85. The sum is made in 32 bits, as it can reach
    // 765. The order of the channels does not matter, so the table uses this for source formats 3
    // and 4 alike.
    for (uint64_t i = 0, n = byteCount / 3; i < n; ++i, s += 3)
        *d++ = uint8_t((uint32_t(s[0]) + s[1] + s[2]) / 3);
}

void ConvertSwapRB24(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 3; i < n; ++i, s += 3, d += 3) {
        uint8_t r = s[0];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = r;
    }
}

void ConvertAddAlpha(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    // The output grows by a third: 300 source bytes fill 400. d runs ahead of s, so the rows must
    // not overlap.
    for (uint64_t i = 0, n = byteCount / 3; i < n; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0xFF;
    }
}

void ConvertAddAlphaSwapRB(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 3; i < n; ++i, s += 3, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 0xFF;
    }
}

void ConvertAlphaToWhite32(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0; i < byteCount; ++i, d += 4) {
        // The source byte becomes the alpha of a white pixel; the colour bytes carry nothing from
        // the source.
        d[0] = d[1] = d[2] = 0xFF;
        d[3] = s[i];
    }
}

void ConvertGreyToRGB(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    // One source byte makes three output bytes, so d needs room for byteCount * 3.
    for (uint64_t i = 0; i < byteCount; ++i, d += 3)
        d[0] = d[1] = d[2] = s[i];
}

void ConvertGreyToRGBA(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0; i < byteCount; ++i, d += 4) {
        d[0] = d[1] = d[2] = s[i];
        d[3] = 0xFF;
    }
}

void ConvertPaletteToBGRA(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette* palette,
                          void*) {
    for (uint64_t i = 0; i < byteCount; ++i, d += 4) {
        uint32_t c = ScanlinePaletteColour(palette, s[i]);
        // Writes the colour from its low byte up, whatever the machine's byte order: 0x80FF4020
        // becomes 20 40 FF 80.
        d[0] = uint8_t(c), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c >> 16), d[3] = uint8_t(c >> 24);
    }
}

void ConvertPaletteToRGBA(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette* palette,
                          void*) {
    for (uint64_t i = 0; i < byteCount; ++i, d += 4) {
        uint32_t c = ScanlinePaletteColour(palette, s[i]);
        // The low and third bytes trade places against ConvertPaletteToBGRA: 0x80FF4020 becomes FF
        // 40 20 80.
        d[0] = uint8_t(c >> 16), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c), d[3] = uint8_t(c >> 24);
    }
}

void ConvertPaletteToBGR(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette* palette,
                         void*) {
    for (uint64_t i = 0; i < byteCount; ++i, d += 3) {
        uint32_t c = ScanlinePaletteColour(palette, s[i]);
        d[0] = uint8_t(c), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c >> 16);
    }
}

void ConvertPaletteToRGB(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette* palette,
                         void*) {
    for (uint64_t i = 0; i < byteCount; ++i, d += 3) {
        uint32_t c = ScanlinePaletteColour(palette, s[i]);
        d[0] = uint8_t(c >> 16), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c);
    }
}

void ConvertPaletteToAlpha(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette* palette,
                           void*) {
    // One choice for the whole row: the palette's alpha if it has any, else the average of the
    // three colour bytes. For 0x40302010 that is 0x40 with alpha and 0x20 without. An index past
    // the palette gives 0 either way.
    bool hasAlpha = palette && palette->hasAlpha;
    for (uint64_t i = 0; i < byteCount; ++i) {
        uint32_t c = ScanlinePaletteColour(palette, s[i]);
        uint32_t grey = (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
        d[i] = hasAlpha ? uint8_t(c >> 24) : uint8_t(grey);
    }
}

void ConvertRGB555ToRGBA(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 2; i < n; ++i, s += 2, d += 4) {
        // The pixel is built low byte first, so the result does not depend on the machine's byte
        // order. Bytes 00 7C give 0x7C00, whose top five-bit field is 31, and the output is 255,
        // 0, 0, 255. Bit 15 is ignored.
        uint32_t w = uint32_t(s[0]) | (uint32_t(s[1]) << 8);
        d[0] = ScanlineExpand5((w >> 10) & 31);
        d[1] = ScanlineExpand5((w >> 5) & 31);
        d[2] = ScanlineExpand5(w & 31);
        d[3] = 0xFF;
    }
}

// Same unpacking as ConvertRGB555ToRGBA with the outer fields swapped. The table has no row for
// it, so GetScanlineConverter does not return it and a caller has to name it.
void ConvertRGB555ToBGRA(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    for (uint64_t i = 0, n = byteCount / 2; i < n; ++i, s += 2, d += 4) {
        uint32_t w = uint32_t(s[0]) | (uint32_t(s[1]) << 8);
        d[0] = ScanlineExpand5(w & 31);
        d[1] = ScanlineExpand5((w >> 5) & 31);
        d[2] = ScanlineExpand5((w >> 10) & 31);
        d[3] = 0xFF;
    }
}

void ConvertTextureToRGB(uint8_t* d, const uint8_t* s, uint64_t byteCount, const ImagePalette*, void*) {
    // The count comes from the destination: a byteCount of 300 means 100 pixels, for which 400
    // source bytes are read. This also has no table row.
    for (uint64_t i = 0, n = byteCount / 3; i < n; ++i, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

// Each row is source, destination, converter: the reverse of GetScanlineConverter's argument
// order. Formats 1 and 3 share one channel order, 2 and 4 the other, which decides between the
// plain and the SwapRB converters. New rows go above the last one, whose null converter ends the
// search.
const ScanlineConverterRow ScanlineConverterTable[] = {
    {1, 2, ConvertSwapRB32},
    {1, 3, ConvertDropAlpha},
    {1, 4, ConvertDropAlphaSwapRB},
    {1, 9, ConvertExtractAlpha},
    {2, 1, ConvertSwapRB32},
    {2, 4, ConvertDropAlpha},
    {2, 3, ConvertDropAlphaSwapRB},
    {2, 9, ConvertExtractAlpha},
    {3, 2, ConvertAddAlphaSwapRB},
    {3, 1, ConvertAddAlpha},
    {3, 9, ConvertRGBToGrey},
    {3, 4, ConvertSwapRB24},
    {4, 2, ConvertAddAlpha},
    {4, 1, ConvertAddAlphaSwapRB},
    {4, 9, ConvertRGBToGrey},
    {4, 3, ConvertSwapRB24},
    {9, 2, ConvertAlphaToWhite32},
    {9, 1, ConvertAlphaToWhite32},
    {9, 4, ConvertGreyToRGB},
    {9, 3, ConvertGreyToRGB},
    {100, 2, ConvertPaletteToBGRA},
    {100, 1, ConvertPaletteToRGBA},
    {100, 4, ConvertPaletteToBGR},
    {100, 3, ConvertPaletteToRGB},
    {100, 9, ConvertPaletteToAlpha},
    {21, 1, ConvertRGB555ToRGBA},
    {101, 4, ConvertGreyToRGB},
    {101, 1, ConvertGreyToRGBA},
    {101, 3, ConvertGreyToRGB},
    {101, 2, ConvertGreyToRGBA},
    {0, 0, nullptr},
};

ScanlineConverter GetScanlineConverter(uint32_t destinationFormat, uint32_t sourceFormat) {
    // Only the base part of a format takes part in the match; bits outside kBaseMask are dropped.
    uint32_t d = destinationFormat & ImageFormat::kBaseMask;
    uint32_t s = sourceFormat & ImageFormat::kBaseMask;
    // Tested before the search because the table holds no rows for equal formats.
    if (d == s)
        return ScanlineCopy;
    for (const ScanlineConverterRow* row = ScanlineConverterTable; row->converter; ++row) {
        if (row->sourceFormat == s && row->destinationFormat == d)
            return row->converter;
    }
    return nullptr;
}

} // namespace Render
} // namespace Rediduduv
