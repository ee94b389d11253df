// Bitmap and image tag builders for loader tests.
#include "support/writer/MovieWriterBitmaps.h"

#include <zlib.h>

namespace Rediduduv {
namespace Test {

// Assembles the bodies of image tags, without tag headers. Each builder fills a fresh MovieWriter
// and returns it by value, so a caller passes the result to MovieWriter::Tag with the code it
// wants. Pixel or JPEG bytes are copied in unchecked, which lets malformed input through;
// ZlibCompress produces the compressed data that LosslessTagBody expects ready-made.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, bytes.data(), uLong(bytes.size()));
    // compress has replaced the worst-case bound in size with the length really written, so this
    // cuts off the unused tail.
    out.resize(size);
    return out;
}

MovieWriter JpegTagBody(uint16_t id, const std::vector<uint8_t>& jpeg) {
    MovieWriter w;
    w.U16(id).Bytes(jpeg);
    return w;
}

MovieWriter JpegAlphaTagBody(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& alpha,
                             int32_t deblocking, int64_t alphaOffset) {
    MovieWriter w;
    // A negative alphaOffset means the JPEG length: 500 bytes of jpeg write 500. Other values go
    // out as given, cut to 32 bits, and may disagree with the data. The optional deblocking field
    // is not counted.
    w.U16(id).U32(uint32_t(alphaOffset < 0 ? int64_t(jpeg.size()) : alphaOffset));
    if (deblocking >= 0)
        w.U16(uint16_t(deblocking));
    w.Bytes(jpeg).Bytes(alpha);
    return w;
}

MovieWriter LosslessTagBody(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                            const std::vector<uint8_t>& compressed, uint8_t colorTableByte) {
    MovieWriter w;
    w.U16(id).U8(format).U16(width).U16(height);
    if (format == 3)
        w.U8(colorTableByte);
    w.Bytes(compressed);
    return w;
}

MovieWriter ExternalImageTagBody(uint32_t imageId, uint16_t format, uint16_t width, uint16_t height,
                                 const std::string& exportName, const std::string& fileName) {
    MovieWriter w;
    w.U32(imageId)
        .U16(format)
        .U16(width)
        .U16(height)
        .LengthPrefixedString(exportName)
        .LengthPrefixedString(fileName);
    return w;
}

MovieWriter ExternalGradientImageTagBody(uint16_t gradientId, uint16_t format, uint16_t size,
                                         const std::string& fileName) {
    MovieWriter w;
    w.U16(gradientId).U16(format).U16(size).LengthPrefixedString(fileName);
    return w;
}

MovieWriter SubImageTagBody(uint16_t id, uint16_t imageId, uint16_t x1, uint16_t y1, uint16_t x2,
                            uint16_t y2) {
    MovieWriter w;
    w.U16(id).U16(imageId).U16(x1).U16(y1).U16(x2).U16(y2);
    return w;
}

} // namespace Test
} // namespace Rediduduv
