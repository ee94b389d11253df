// Bitmap and image tag builders over the movie writer: the JPEG tags, the lossless tags with
// zlib-compressed pixels, and the extension image tags; malformed variants by their fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

namespace BitmapTagCode {
inline constexpr uint16_t DefineBits = 6;
inline constexpr uint16_t JPEGTables = 8;
inline constexpr uint16_t DefineBitsLossless = 20;
inline constexpr uint16_t DefineBitsJPEG2 = 21;
inline constexpr uint16_t DefineBitsJPEG3 = 35;
inline constexpr uint16_t DefineBitsLossless2 = 36;
inline constexpr uint16_t DefineBitsJPEG4 = 90;
inline constexpr uint16_t DefineExternalGradientImage = 1003;
inline constexpr uint16_t DefineSubImage = 1008;
inline constexpr uint16_t DefineExternalImage = 1009;
} // namespace BitmapTagCode

// zlib-compressed bytes.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes);

// DefineBits / DefineBitsJPEG2 body: id then the JPEG bytes.
MovieWriter JpegTagBody(uint16_t id, const std::vector<uint8_t>& jpeg);
// DefineBitsJPEG3 (deblocking < 0) or DefineBitsJPEG4 body; alphaOffset defaults to jpeg's size.
MovieWriter JpegAlphaTagBody(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& alpha,
                             int32_t deblocking = -1, int64_t alphaOffset = -1);
// DefineBitsLossless(2) body; colorTableByte is written for format 3 only.
MovieWriter LosslessTagBody(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                            const std::vector<uint8_t>& compressed, uint8_t colorTableByte = 0);
MovieWriter ExternalImageTagBody(uint32_t imageId, uint16_t format, uint16_t width, uint16_t height,
                                 const std::string& exportName, const std::string& fileName);
MovieWriter ExternalGradientImageTagBody(uint16_t gradientId, uint16_t format, uint16_t size,
                                         const std::string& fileName);
MovieWriter SubImageTagBody(uint16_t id, uint16_t imageId, uint16_t x1, uint16_t y1, uint16_t x2,
                            uint16_t y2);

} // namespace Test
} // namespace Rediduduv
