// ScanlineConverter: the function that converts one row of pixels from one format to another,
// the named row converters, and the table that picks one for a (destination, source) pair.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

class ImagePalette;

// Writes the converted form of byteCount source bytes to destination; arg is the caller's.
using ScanlineConverter = void (*)(uint8_t* destination, const uint8_t* source, uint64_t byteCount,
                                   const ImagePalette* palette, void* arg);

// The converter from source to destination format, or null when the pair has no row (the
// caller then copies, never more than the destination row holds). Equal formats give the copy.
ScanlineConverter GetScanlineConverter(uint32_t destinationFormat, uint32_t sourceFormat);
// Copies byteCount bytes; the converter of equal formats.
void ScanlineCopy(uint8_t* destination, const uint8_t* source, uint64_t byteCount, const ImagePalette*,
                  void*);
inline constexpr ScanlineConverter CopyScanline = ScanlineCopy;

// The row converters; each takes as many whole source pixels as byteCount holds. Palette
// converters give transparent black for an index beyond the palette.
#define RD_SCANLINE_CONVERTER(name)                                                                          \
    void name(uint8_t* destination, const uint8_t* source, uint64_t byteCount, const ImagePalette* palette,  \
              void* arg)
RD_SCANLINE_CONVERTER(ConvertSwapRB32);
RD_SCANLINE_CONVERTER(ConvertDropAlpha);
RD_SCANLINE_CONVERTER(ConvertDropAlphaSwapRB);
RD_SCANLINE_CONVERTER(ConvertExtractAlpha);
RD_SCANLINE_CONVERTER(ConvertRGBToGrey);
RD_SCANLINE_CONVERTER(ConvertSwapRB24);
RD_SCANLINE_CONVERTER(ConvertAddAlpha);
RD_SCANLINE_CONVERTER(ConvertAddAlphaSwapRB);
RD_SCANLINE_CONVERTER(ConvertAlphaToWhite32);
RD_SCANLINE_CONVERTER(ConvertGreyToRGB);
RD_SCANLINE_CONVERTER(ConvertGreyToRGBA);
RD_SCANLINE_CONVERTER(ConvertPaletteToBGRA);
RD_SCANLINE_CONVERTER(ConvertPaletteToRGBA);
RD_SCANLINE_CONVERTER(ConvertPaletteToBGR);
RD_SCANLINE_CONVERTER(ConvertPaletteToRGB);
RD_SCANLINE_CONVERTER(ConvertPaletteToAlpha);
RD_SCANLINE_CONVERTER(ConvertRGB555ToRGBA);
RD_SCANLINE_CONVERTER(ConvertRGB555ToBGRA);
// A 4-byte texture pixel back into a 3-byte row; byteCount is the 3-byte destination row's.
RD_SCANLINE_CONVERTER(ConvertTextureToRGB);
#undef RD_SCANLINE_CONVERTER

// One row of the converter table.
struct ScanlineConverterRow {
    uint32_t sourceFormat;
    uint32_t destinationFormat;
    ScanlineConverter converter;
};
// The table, ended by a row of zeros; searched from the top.
extern const ScanlineConverterRow ScanlineConverterTable[];

} // namespace Render
} // namespace Rediduduv
