// BitReader: bit fields and the MATRIX / CXFORM records over stored bytes.
#include "rir/load/stream/BitReader.h"

#include "rir/load/tags/SwfRecordReaders.h"

namespace Rediduduv {
namespace RIr {

// Reads bit fields from stored bytes, starting at the top bit of each byte. ReadUBits gathers a
// field byte by byte through ByteAt, which checks the size, and the signed and record readers are
// built on it.
uint8_t BitReader::ByteAt(uint64_t index) {
    if (!data || (size >= 0 && index >= uint64_t(size))) {
        readPastEnd = true;
        return 0;
    }
    return data[index];
}

uint32_t BitReader::ReadUBits(int32_t n) {
    if (n <= 0)
        return 0;
    if (n > 32)
        n = 32;
    uint32_t result = 0;
    while (n > 0) {
        uint32_t available = 8 - bitIndex;
        uint32_t take = uint32_t(n) < available ? uint32_t(n) : available;
        // With bitIndex 6 and n 5, the first pass takes the low 2 bits of this byte and the second
        // the top 3 of the next.
        uint32_t bits = (uint32_t(ByteAt(byteIndex)) >> (available - take)) & ((1u << take) - 1);
        result = (result << take) | bits;
        bitIndex += take;
        n -= int32_t(take);
        if (bitIndex == 8) {
            bitIndex = 0;
            ++byteIndex;
        }
    }
    return result;
}

int32_t BitReader::ReadSBits(int32_t n) {
    uint32_t value = ReadUBits(n);
    // Sign extension: 5 bits of 0x1F become -1. At 32 bits the shift would be undefined and is not
    // needed.
    if (n > 0 && n < 32 && (value & (uint32_t(1) << (n - 1))) != 0)
        value |= ~uint32_t(0) << n;
    return int32_t(value);
}

void BitReader::ReadMatrix(Render::Matrix2x4* out) {
    Render::Matrix2x4 m = ReadSwfMatrix(*this);
    if (out)
        *out = m;
}

void BitReader::ReadCxform(Render::Cxform* out, int channels) {
    Render::Cxform c = ReadSwfCxform(*this, channels);
    if (out)
        *out = c;
}

void BitReader::ReadCxformRgb(Render::Cxform* out) {
    ReadCxform(out, 3);
}

void BitReader::ReadCxformRgba(Render::Cxform* out) {
    ReadCxform(out, 4);
}

} // namespace RIr
} // namespace Rediduduv
