// BitReader: decodes MATRIX and CXFORM records straight from tag bytes that were stored raw
// (the display-list records), most significant bit first.
#pragma once

#include <cstdint>

namespace Rediduduv {

namespace Render {
struct Matrix2x4;
struct Cxform;
} // namespace Render

namespace RIr {

// A plain record over bytes the caller keeps; one thread at a time. With a size (not -1),
// bits past it read as zero and set readPastEnd, so a record cut short never reads outside
// the stored bytes.
struct BitReader {
    const uint8_t* data = nullptr;
    int64_t size = -1;      // -1: unbounded
    uint64_t byteIndex = 0; // byte that holds the next bit
    uint32_t bitIndex = 0;  // bits already consumed of that byte, 0 to 7
    bool readPastEnd = false;

    BitReader() = default;
    BitReader(const void* bytes, int64_t byteCount)
        : data(static_cast<const uint8_t*>(bytes)), size(bytes ? byteCount : 0) {}

    // Moves to the start of the next byte when a byte is partly read.
    void Align() {
        if (bitIndex != 0) {
            bitIndex = 0;
            ++byteIndex;
        }
    }
    uint32_t ReadUBits(int32_t n);
    int32_t ReadSBits(int32_t n);
    bool ReadBit() { return ReadUBits(1) != 0; }

    void ReadMatrix(Render::Matrix2x4* out);
    void ReadCxformRgb(Render::Cxform* out);
    void ReadCxformRgba(Render::Cxform* out);

private:
    uint8_t ByteAt(uint64_t index);
    void ReadCxform(Render::Cxform* out, int channels);
};

} // namespace RIr
} // namespace Rediduduv
