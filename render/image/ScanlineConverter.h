// ScanlineConverter: the function that converts one row of pixels from one format to another,
// and the table that picks it for a (destination, source) format pair.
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

} // namespace Render
} // namespace Rediduduv
