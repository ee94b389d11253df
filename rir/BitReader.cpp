// BitReader: bit fields and the MATRIX / CXFORM records over stored bytes.
#include "rir/BitReader.h"

#include "render/Cxform.h"
#include "render/Matrix2x4.h"

namespace Rediduduv {
namespace RIr {

namespace {
// Reads bit fields, highest bit first, and builds matrix and colour transform records from them.
// Everything goes through ReadUBits, which fetches bytes with ByteAt and advances the shared byte
// and bit position. The record readers align to a byte first, then read fields whose widths are
// themselves stored in the record.
constexpr float kBitReaderFixed16 = 1.52587890625e-05f; // 1/65536
constexpr float kBitReaderFixed8 = 1.0f / 256.0f;
} // namespace

uint8_t BitReader::ByteAt(uint64_t index) {
    // A negative size switches the upper limit off. Past the end the reader yields zero bits and
    // sets readPastEnd, so callers can finish a record and check the flag afterwards.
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
        // Takes what is left of the current byte at most. With bitIndex 6 and n 5, the first pass
        // takes the 2 low bits, the second the 3 high bits of the next byte.
        uint32_t take = uint32_t(n) < available ? uint32_t(n) : available;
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
    // Copies the sign bit upwards: the 5-bit value 11110 becomes -2. A width of 32 is left out,
    // since the value is already full and shifting by 32 is undefined.
    if (n > 0 && n < 32 && (value & (uint32_t(1) << (n - 1))) != 0)
        value |= ~uint32_t(0) << n;
    return int32_t(value);
}

void BitReader::ReadMatrix(Render::Matrix2x4* out) {
    Align();
    Render::Matrix2x4 m;
    if (ReadBit()) {
        int32_t n = int32_t(ReadUBits(5));
        m.M[0][0] = float(ReadSBits(n)) * kBitReaderFixed16;
        m.M[1][1] = float(ReadSBits(n)) * kBitReaderFixed16;
    }
    if (ReadBit()) {
        int32_t n = int32_t(ReadUBits(5));
        m.M[1][0] = float(ReadSBits(n)) * kBitReaderFixed16;
        m.M[0][1] = float(ReadSBits(n)) * kBitReaderFixed16;
    }
    // Translation has no presence bit; a width of zero stands for none. Its values are whole
    // units, unlike the 16.16 fractions above, where 98304 means 1.5.
    int32_t n = int32_t(ReadUBits(5));
    if (n > 0) {
        m.M[0][3] = float(ReadSBits(n));
        m.M[1][3] = float(ReadSBits(n));
    }
    if (out)
        *out = m;
}

void BitReader::ReadCxform(Render::Cxform* out, int channels) {
    Align();
    // The add flag comes first, yet the multipliers precede the add terms in the data. Both share
    // the width n, and a multiplier of 128 means 0.5.
    bool hasAdd = ReadBit();
    bool hasMul = ReadBit();
    int32_t n = int32_t(ReadUBits(4));
    Render::Cxform c;
    if (hasMul) {
        for (int i = 0; i < channels; ++i)
            c.M[Render::Cxform::kMul][i] = float(ReadSBits(n)) * kBitReaderFixed8;
    }
    if (hasAdd) {
        for (int i = 0; i < channels; ++i)
            c.M[Render::Cxform::kAdd][i] = float(ReadSBits(n));
    }
    c.NormalizeAdditive();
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
