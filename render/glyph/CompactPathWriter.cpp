// CompactPathWriter: record choice by value range and the bit packing of the records.
#include "render/glyph/CompactPathWriter.h"

namespace Rediduduv {
namespace Render {

namespace {

bool CompactPathFits(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

} // namespace

// The layout mirrors ReadEdge: byteCount and width must agree with the reader's byte table and
// widths for the type, or every later record is read from the wrong place.
void CompactPathWriter::WriteRecord(uint8_t type, uint32_t byteCount, const int32_t* values, int valueCount,
                                    int width) {
    // At most 16 bytes (type 14): two 64-bit halves hold the bit string.
    uint64_t bits[2] = {type & 0xFu, 0};
    int position = 4;
    const uint64_t mask = (width >= 64) ? ~uint64_t(0) : ((uint64_t(1) << width) - 1);
    for (int i = 0; i < valueCount; ++i) {
        // Masking keeps the two's complement low bits, so -1 in 6 bits is 0x3F. Without it the
        // sign bits of a negative value would spill over the fields after it.
        uint64_t field = uint64_t(int64_t(values[i])) & mask;
        int word = position >> 6;
        int shift = position & 63;
        bits[word] |= field << shift;
        // Needed for the second field of kCurve31, which starts at bit 35 and ends at bit 66: its
        // top 2 bits go into the second half.
        if (shift + width > 64 && word == 0)
            bits[1] |= field >> (64 - shift);
        position += width;
    }
    for (uint32_t i = 0; i < byteCount; ++i)
        bytes_.PushBack(uint8_t(bits[i >> 3] >> ((i & 7) * 8)));
}

void CompactPathWriter::WriteLineDelta(int32_t dx, int32_t dy) {
    // Tested first, so a zero delta also becomes a two-byte horizontal record. For dx = 100 the
    // bits are 100 << 4, written as 0x40 0x06.
    if (dy == 0) {
        const bool small = CompactPathFits(dx, -2048, 2047);
        WriteRecord(small ? kHLine12 : kHLine28, small ? 2 : 4, &dx, 1, small ? 12 : 28);
        return;
    }
    if (dx == 0) {
        const bool small = CompactPathFits(dy, -2048, 2047);
        WriteRecord(small ? kVLine12 : kVLine28, small ? 2 : 4, &dy, 1, small ? 12 : 28);
        return;
    }
    const int32_t values[2] = {dx, dy};
    struct Choice {
        uint8_t type;
        uint32_t bytes;
        int width;
        int32_t lo, hi;
    };
    static constexpr Choice kChoices[] = {
        {kLine6, 2, 6, -32, 31}, {kLine10, 3, 10, -512, 511}, {kLine14, 4, 14, -8192, 8191}};
    for (const Choice& c : kChoices) {
        // Both deltas share one width, so the larger decides: (40, 3) fails the 6-bit range
        // because 40 > 31 and takes kLine10 in three bytes.
        if (CompactPathFits(dx, c.lo, c.hi) && CompactPathFits(dy, c.lo, c.hi)) {
            WriteRecord(c.type, c.bytes, values, 2, c.width);
            return;
        }
    }
    // No range check here: WriteRecord keeps just the low 30 bits of each delta.
    WriteRecord(kLine30, 8, values, 2, 30);
}

void CompactPathWriter::WriteCurveDelta(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    const int32_t values[4] = {cx, cy, ax, ay};
    // Width and type advance together, 5 bits for kCurve5 up to 15 for kCurve15, the same relation
    // ReadEdge uses to recover the width from the type.
    for (int width = 5, type = kCurve5; type <= kCurve15; width += 2, ++type) {
        const int32_t hi = (1 << (width - 1)) - 1;
        const int32_t lo = -(1 << (width - 1));
        bool fits = true;
        for (int32_t v : values)
            fits = fits && CompactPathFits(v, lo, hi);
        // The byte count rounds up: width 5 needs 24 bits, 3 bytes, and width 7 needs 32 bits, 4
        // bytes.
        if (fits) {
            // 4 values of width bits after the 4 type bits.
            WriteRecord(uint8_t(type), uint32_t((4 + 4 * width + 7) / 8), values, 4, width);
            return;
        }
    }
    WriteRecord(kCurve31, 16, values, 4, 31);
}

// The low bit tells whether a second byte follows. Two bytes hold 15 bits of value; higher bits
// are lost.
void CompactPathWriter::WritePathStart(uint32_t value) {
    if (value < 128) {
        bytes_.PushBack(uint8_t(value << 1));
    } else {
        bytes_.PushBack(uint8_t((value << 1) | 1));
        bytes_.PushBack(uint8_t(value >> 7));
    }
}

void CompactPathWriter::WriteVarUInt30(uint32_t value) {
    // The two length bits leave 6, 14, 22 or 30 bits for the value. 63 fits one byte, while 100
    // becomes (100 << 2) | 1 = 0x191 and is written as 0x91 0x01.
    uint32_t extra = value < 64 ? 0 : value <= 0x3FFF ? 1 : value <= 0x3FFFFF ? 2 : 3;
    uint32_t word = (value << 2) | extra;
    for (uint32_t i = 0; i <= extra; ++i)
        bytes_.PushBack(uint8_t(word >> (8 * i)));
}

void CompactPathWriter::WriteVarSInt30(int32_t value) {
    uint32_t extra = CompactPathFits(value, -32, 31)             ? 0
                     : CompactPathFits(value, -8192, 8191)       ? 1
                     : CompactPathFits(value, -2097152, 2097151) ? 2
                                                                 : 3;
    // Shifted as unsigned so a negative value keeps its low bits: -1 becomes 0xFFFFFFFC, and its
    // lowest byte 0xFC is enough for the reader to restore the sign.
    uint32_t word = (uint32_t(value) << 2) | extra;
    for (uint32_t i = 0; i <= extra; ++i)
        bytes_.PushBack(uint8_t(word >> (8 * i)));
}

// The field order is the one ReadPath expects. Setting the pen here gives the first edge its base
// for deltas.
void CompactPathWriter::BeginPathInt(uint32_t startValue, uint32_t fill0, uint32_t fill1, uint32_t line,
                                     int32_t x, int32_t y) {
    WritePathStart(startValue);
    WriteVarUInt30(fill0);
    WriteVarUInt30(fill1);
    WriteVarUInt30(line);
    WriteVarSInt30(x);
    WriteVarSInt30(y);
    x_ = startX_ = x;
    y_ = startY_ = y;
}

void CompactPathWriter::LineToInt(int32_t x, int32_t y) {
    WriteLineDelta(x - x_, y - y_);
    x_ = x;
    y_ = y;
}

void CompactPathWriter::CurveToInt(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    // Both points are measured from the pen before the curve, not the anchor from the control
    // point; the pen then moves to the anchor.
    WriteCurveDelta(cx - x_, cy - y_, ax - x_, ay - y_);
    x_ = ax;
    y_ = ay;
}

void CompactPathWriter::BeginPath(uint32_t startValue, uint32_t fill0, uint32_t fill1, uint32_t line, float x,
                                  float y) {
    BeginPathInt(startValue, fill0, fill1, line, Convert(x), Convert(y));
}

void CompactPathWriter::LineTo(float x, float y) {
    // Absolute positions are truncated and then subtracted, so errors do not add up: at scale 1, x
    // values 0.6, 1.2 and 1.8 land on 0, 1 and 1, while truncated steps of 0.6 would never move.
    LineToInt(Convert(x), Convert(y));
}

void CompactPathWriter::CurveTo(float cx, float cy, float ax, float ay) {
    CurveToInt(Convert(cx), Convert(cy), Convert(ax), Convert(ay));
}

// Works on the stored integers, which are already scaled, so the comparison is exact and the start
// is not scaled twice. It adds no end record; EndPath does that.
void CompactPathWriter::ClosePath() {
    if (x_ != startX_ || y_ != startY_)
        LineToInt(startX_, startY_);
}

} // namespace Render
} // namespace Rediduduv
