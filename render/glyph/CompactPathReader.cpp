// CompactPathReader: decoding of the path headers, the variable-length numbers and the edge
// records.
#include "render/glyph/CompactPathReader.h"

namespace Rediduduv {
namespace Render {

namespace {

// Bytes after the first of each record type.
constexpr uint8_t kCompactPathExtraBytes[16] = {1, 3, 1, 3, 1, 2, 3, 7, 2, 3, 4, 5, 6, 7, 15, 0};

// Extracts a signed field from the 128-bit record, where bit 0 is the lowest bit of the first
// byte. Width stays below 64 for the mask to be valid.
int32_t CompactPathField(const uint64_t bits[2], int position, int width) {
    int word = position >> 6;
    int shift = position & 63;
    uint64_t v = bits[word] >> shift;
    // Only the second field of a type 14 record crosses the words: at position 35 with width 31,
    // 29 bits come from the first word and 2 from the second.
    if (shift + width > 64 && word == 0)
        v |= bits[1] << (64 - shift);
    v &= (uint64_t(1) << width) - 1;
    // Sign-extend from width bits.
    const uint64_t sign = uint64_t(1) << (width - 1);
    // With width 6, raw 63 becomes (63 ^ 32) - 32 = -1, while 31 stays 31.
    return int32_t(int64_t(v ^ sign) - int64_t(sign));
}

} // namespace

// The low two bits of the first byte count the bytes that follow, the rest is the value, low byte
// first. Bytes 0x91 0x01 give the word 0x191 = 401, one extra byte and the value 100.
uint32_t CompactPathReader::ReadVarUInt30(const uint8_t* bytes, size_t size, size_t position,
                                          uint32_t* length) {
    auto at = [&](size_t p) -> uint32_t { return p < size ? bytes[p] : 0u; };
    uint32_t first = at(position);
    uint32_t extra = first & 3;
    uint32_t word = first;
    for (uint32_t i = 1; i <= extra; ++i)
        word |= at(position + i) << (8 * i);
    if (length)
        *length = extra + 1;
    return word >> 2;
}

int32_t CompactPathReader::ReadVarSInt30(const uint8_t* bytes, size_t size, size_t position,
                                         uint32_t* length) {
    auto at = [&](size_t p) -> uint32_t { return p < size ? bytes[p] : 0u; };
    uint32_t first = at(position);
    uint32_t extra = first & 3;
    uint32_t word = first;
    for (uint32_t i = 1; i <= extra; ++i)
        word |= at(position + i) << (8 * i);
    if (length)
        *length = extra + 1;
    const int bits = int(8 * (extra + 1));
    // The top bit of the last byte read is the sign, so shorter words are shifted up to bit 31 and
    // back. The single byte 0xFC becomes -4, and dropping the two length bits gives -1.
    int32_t value = bits == 32 ? int32_t(word) : int32_t(word << (32 - bits)) >> (32 - bits);
    return value >> 2;
}

uint32_t CompactPathReader::ReadUInt() {
    uint32_t length = 0;
    uint32_t v = ReadVarUInt30(bytes_, size_, position_, &length);
    position_ += length;
    return v;
}

int32_t CompactPathReader::ReadSInt() {
    uint32_t length = 0;
    int32_t v = ReadVarSInt30(bytes_, size_, position_, &length);
    position_ += length;
    return v;
}

uint32_t CompactPathReader::ReadPath(uint32_t styles[3], float point[2]) {
    if (position_ >= size_)
        return 0;
    uint32_t b = ByteAt(position_++);
    uint32_t value = b >> 1;
    // A set low bit means a second byte holds the bits from 7 up: 0x91 0x01 gives 72 | 128 = 200.
    if (b & 1)
        value |= uint32_t(ByteAt(position_++)) << 7;
    // Zero is the byte EndShape writes; styles and point are left untouched.
    if (value == 0)
        return 0;
    for (int i = 0; i < 3; ++i)
        styles[i] = ReadUInt();
    // The start is absolute and every edge after it is a delta. The pen stays in unscaled integers
    // and only the output is multiplied, so rounding does not build up along the path.
    x_ = startX_ = ReadSInt();
    y_ = startY_ = ReadSInt();
    point[0] = float(x_) * scale_;
    point[1] = float(y_) * scale_;
    return value;
}

int32_t CompactPathReader::ReadEdge(float coordinates[4]) {
    // A cut stream ends the path: zeros would read as endless empty lines.
    if (position_ >= size_)
        return kEdgeEnd;
    const uint8_t first = ByteAt(position_);
    const uint32_t type = first & 0xF;
    const uint32_t extra = kCompactPathExtraBytes[type];
    uint64_t bits[2] = {0, 0};
    for (uint32_t i = 0; i <= extra; ++i)
        bits[i >> 3] |= uint64_t(ByteAt(position_ + i)) << ((i & 7) * 8);
    // Advanced before the switch, so the end record is consumed too and the next ReadPath starts
    // on the following path.
    position_ += extra + 1;
    switch (type) {
    case 15:
        return kEdgeEnd;
    case 0:
    case 1:
        x_ += CompactPathField(bits, 4, type == 0 ? 12 : 28);
        break;
    case 2:
    case 3:
        y_ += CompactPathField(bits, 4, type == 2 ? 12 : 28);
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        static constexpr int kWidths[4] = {6, 10, 14, 30};
        const int w = kWidths[type - 4];
        x_ += CompactPathField(bits, 4, w);
        y_ += CompactPathField(bits, 4 + w, w);
        break;
    }
    default: {
        // Types 8 to 13 step from 5 to 15 bits by twos; type 14 breaks the pattern with 31 bits,
        // which fills 4 + 4 * 31 = 128 bits.
        const int w = type == 14 ? 31 : int(5 + 2 * (type - 8));
        // Control and anchor are both relative to the pen before the curve, so x_ and y_ must not
        // move until all four fields are read.
        const int32_t cx = x_ + CompactPathField(bits, 4, w);
        const int32_t cy = y_ + CompactPathField(bits, 4 + w, w);
        const int32_t ax = x_ + CompactPathField(bits, 4 + 2 * w, w);
        const int32_t ay = y_ + CompactPathField(bits, 4 + 3 * w, w);
        coordinates[0] = float(cx) * scale_;
        coordinates[1] = float(cy) * scale_;
        coordinates[2] = float(ax) * scale_;
        coordinates[3] = float(ay) * scale_;
        x_ = ax;
        y_ = ay;
        return kEdgeCurve;
    }
    }
    coordinates[0] = float(x_) * scale_;
    coordinates[1] = float(y_) * scale_;
    return kEdgeLine;
}

} // namespace Render
} // namespace Rediduduv
