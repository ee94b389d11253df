// DrawingShape: packing of drawn paths and edges into the byte stream and reading them back.
#include "rir/display/DrawingShape.h"

#include <cmath>

namespace Rediduduv {
namespace RIr {

namespace {

// Extra bytes after the first byte of an edge, by kind.
constexpr uint8_t kDrawingEdgeExtraBytes[16] = {1, 3, 1, 3, 1, 2, 3, 7, 2, 3, 4, 5, 6, 7, 15, 0};
// Value widths of the curve kinds 8 to 14.
constexpr uint8_t kDrawingCurveBits[7] = {5, 7, 9, 11, 13, 15, 31};

// Two's complement range test: 5 bits hold -16 to 15. The bound is computed in 64 bits, so neither
// the shift nor the negation can overflow for the widths used here.
bool DrawingFits(int32_t value, int bits) {
    int64_t half = int64_t(1) << (bits - 1);
    return value >= -half && value < half;
}

// Up to 128 bits, little-endian, written and read from bit 4 on (the low four bits are the kind).
struct DrawingEdgeBits {
    uint64_t w[2] = {0, 0};
    int pos = 4;

    // The mask strips the sign extension of a negative value, which would otherwise spill ones
    // over the fields that follow. Bits are only ORed in, so the words have to start at zero.
    void Put(int32_t value, int width) {
        uint64_t v = uint64_t(uint32_t(value)) & ((uint64_t(1) << width) - 1);
        if (pos < 64) {
            w[0] |= v << pos;
            // Only a field that crosses bit 64 is split. pos is at least 4 here, so the shift
            // stays below 64.
            if (pos + width > 64)
                w[1] |= v >> (64 - pos);
        } else {
            w[1] |= v << (pos - 64);
        }
        pos += width;
    }
    // Mirrors Put: the fields come back right only when read in the same order with the same
    // widths.
    int32_t Get(int width) {
        uint64_t v;
        if (pos >= 64)
            v = w[1] >> (pos - 64);
        else if (pos + width > 64)
            v = (w[0] >> pos) | (w[1] << (64 - pos));
        else
            v = w[0] >> pos;
        pos += width;
        uint64_t mask = (uint64_t(1) << width) - 1;
        v &= mask;
        // The top bit of the field is its sign. A 6-bit 44 (binary 101100) has it set, gets ones
        // above it and reads as -20.
        if (v & (uint64_t(1) << (width - 1)))
            v |= ~mask;
        return int32_t(int64_t(v));
    }
    uint8_t Byte(size_t i) const { return uint8_t(w[i / 8] >> (8 * (i % 8))); }
};

} // namespace

DrawingShape::DrawingShape(Heap* heap)
    : fillStyles_(ExplicitHeapAlloc<kStatMovieViewOther>(heap)),
      lineStyles_(ExplicitHeapAlloc<kStatMovieViewOther>(heap)),
      path_(ExplicitHeapAlloc<kStatMovieViewOther>(heap)) {}

DrawingShape::~DrawingShape() = default;

int32_t DrawingShape::ToStored(float value) const {
    float scaled = value * writeScale_;
    // NaN alone differs from itself; infinities fall to the clamps below. Both tests must come
    // before the integer cast, which is undefined for values outside int32_t.
    if (!(scaled == scaled))
        return 0;
    // Script coordinates are unchecked: keep them where every delta fits the widest edge fields.
    if (scaled >= float(kCoordinateLimit - 1))
        return kCoordinateLimit - 1;
    // With both ends clamped, the largest delta between two stored coordinates is (2^28 - 1) +
    // 2^28 = 2^29 - 1, the top of a signed 30-bit field.
    if (scaled <= float(-kCoordinateLimit))
        return -kCoordinateLimit;
    return int32_t(scaled);
}

// A failed push is remembered in failed_ while writing goes on, so HasFailed() can be asked once
// after a series of appends.
void DrawingShape::AppendByte(uint8_t byte) {
    if (!path_.PushBack(byte))
        failed_ = true;
}

void DrawingShape::AppendBytes(const uint8_t* bytes, size_t count) {
    if (!path_.Append(bytes, count))
        failed_ = true;
}

// The low two bits of the first byte count the extra bytes; the upper six hold the low bits of the
// value. 100 needs n = 1 and becomes (36 << 2) | 1 = 145, then 100 >> 6 = 1. The longest form
// carries 30 bits, so value must stay below 2^30.
void DrawingShape::AppendUInt2(uint32_t value) {
    uint32_t n = value <= 63 ? 0 : value <= 0x3FFF ? 1 : value <= 0x3FFFFF ? 2 : 3;
    uint8_t bytes[4];
    bytes[0] = uint8_t(((value & 0x3F) << 2) | n);
    for (uint32_t i = 1; i <= n; ++i)
        bytes[i] = uint8_t(value >> (6 + 8 * (i - 1)));
    AppendBytes(bytes, n + 1);
}

// Same layout as AppendUInt2, but the length follows the signed range, because NextPath extends
// the sign from the top stored bit. 40 is above 31 and takes two bytes here, one if unsigned; -1
// is the single byte 252.
void DrawingShape::AppendSInt2(int32_t value) {
    uint32_t n = DrawingFits(value, 6) ? 0 : DrawingFits(value, 14) ? 1 : DrawingFits(value, 22) ? 2 : 3;
    uint32_t bits = uint32_t(value);
    uint8_t bytes[4];
    bytes[0] = uint8_t(((bits & 0x3F) << 2) | n);
    for (uint32_t i = 1; i <= n; ++i)
        bytes[i] = uint8_t(bits >> (6 + 8 * (i - 1)));
    AppendBytes(bytes, n + 1);
}

void DrawingShape::AddPoint(int32_t x, int32_t y) {
    // An inverted box, the initial state, means no point yet. The first point replaces it
    // outright; merging would pull the initial 0 and -1 into the bounds.
    if (maxX_ < minX_) {
        minX_ = maxX_ = x;
        minY_ = maxY_ = y;
        return;
    }
    minX_ = x < minX_ ? x : minX_;
    maxX_ = x > maxX_ ? x : maxX_;
    minY_ = y < minY_ ? y : minY_;
    maxY_ = y > maxY_ ? y : maxY_;
}

Render::RectF DrawingShape::GetPointBounds() const {
    if (maxX_ < minX_)
        return Render::RectF();
    float r = 1.0f / writeScale_;
    return Render::RectF(float(minX_) * r, float(minY_) * r, float(maxX_) * r, float(maxY_) * r);
}

// NextPath reads the numbers in this order, the styles unsigned and the start point signed. An
// even first byte marks the short kind form, so kinds 1 and 2 go out as 2 and 4, distinct from the
// end-of-path byte 15.
void DrawingShape::AppendPathHeader(uint32_t kind, uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x,
                                    int32_t y) {
    AppendByte(uint8_t(kind * 2)); // kinds are 1 or 2: the one-byte form
    AppendUInt2(fill0);
    AppendUInt2(fill1);
    AppendUInt2(line);
    AppendSInt2(x);
    AppendSInt2(y);
    AddPoint(x, y);
}

// Axis-parallel lines store one delta, others two of equal width. dx = 100, dy = 0 becomes kind 0
// in two bytes (0x40, 0x06); dx = 3, dy = -20 becomes kind 4 with two 6-bit fields, also two
// bytes.
void DrawingShape::AppendLine(int32_t dx, int32_t dy, int32_t x, int32_t y) {
    DrawingEdgeBits bits;
    uint32_t kind;
    if (dy == 0 && DrawingFits(dx, 28)) {
        kind = DrawingFits(dx, 12) ? 0 : 1;
        bits.Put(dx, kind == 0 ? 12 : 28);
    } else if (dx == 0 && DrawingFits(dy, 28)) {
        kind = DrawingFits(dy, 12) ? 2 : 3;
        bits.Put(dy, kind == 2 ? 12 : 28);
    } else {
        static constexpr int kLineBits[4] = {6, 10, 14, 30};
        uint32_t i = 0;
        // The search ends at 30 bits without testing them, relying on deltas taken between
        // coordinates clamped by ToStored.
        while (i < 3 && !(DrawingFits(dx, kLineBits[i]) && DrawingFits(dy, kLineBits[i])))
            ++i;
        kind = 4 + i;
        bits.Put(dx, kLineBits[i]);
        bits.Put(dy, kLineBits[i]);
    }
    // Put starts at bit 4, so the low four bits are still zero and the kind can be ORed in.
    bits.w[0] |= kind;
    uint8_t bytes[16];
    size_t count = 1 + kDrawingEdgeExtraBytes[kind];
    for (size_t i = 0; i < count; ++i)
        bytes[i] = bits.Byte(i);
    AppendBytes(bytes, count);
    AddPoint(x, y);
}

// All four deltas share one width, so the largest decides. 3, 4, 20, 0 fails 5 bits (at most 15)
// and goes out as kind 9 with 7-bit fields: 4 + 4 * 7 = 32 bits, four bytes.
void DrawingShape::AppendCurve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, int32_t sx, int32_t sy) {
    uint32_t i = 0;
    while (i < 6 && !(DrawingFits(cdx, kDrawingCurveBits[i]) && DrawingFits(cdy, kDrawingCurveBits[i]) &&
                      DrawingFits(adx, kDrawingCurveBits[i]) && DrawingFits(ady, kDrawingCurveBits[i])))
        ++i;
    uint32_t kind = 8 + i;
    DrawingEdgeBits bits;
    bits.Put(cdx, kDrawingCurveBits[i]);
    bits.Put(cdy, kDrawingCurveBits[i]);
    bits.Put(adx, kDrawingCurveBits[i]);
    bits.Put(ady, kDrawingCurveBits[i]);
    bits.w[0] |= kind;
    uint8_t bytes[16];
    size_t count = 1 + kDrawingEdgeExtraBytes[kind];
    for (size_t b = 0; b < count; ++b)
        bytes[b] = bits.Byte(b);
    AppendBytes(bytes, count);
    // A quadratic curve stays inside the triangle of its start, control and end points, so a box
    // around these encloses it, at times loosely.
    AddPoint(sx + cdx, sy + cdy);
    AddPoint(sx + adx, sy + ady);
}

// Indices count from 1, which leaves 0 free as the failure answer; GetFillStyle turns 0 into an
// empty style.
uint32_t DrawingShape::AddFillStyle(const ShapeFillStyle& style) {
    if (!fillStyles_.PushBack(style)) {
        failed_ = true;
        return 0;
    }
    return uint32_t(fillStyles_.GetSize());
}

uint32_t DrawingShape::AddLineStyle(const ShapeLineStyle& style) {
    if (!lineStyles_.PushBack(style)) {
        failed_ = true;
        return 0;
    }
    return uint32_t(lineStyles_.GetSize());
}

void DrawingShape::GetFillStyle(uint32_t index, ShapeFillStyle* out) const {
    if (!out)
        return;
    if (index >= 1 && index <= fillStyles_.GetSize())
        *out = fillStyles_[index - 1];
    else
        *out = ShapeFillStyle();
}

void DrawingShape::GetLineStyle(uint32_t index, ShapeLineStyle* out) const {
    if (!out)
        return;
    if (index >= 1 && index <= lineStyles_.GetSize()) {
        *out = lineStyles_[index - 1];
    } else {
        *out = ShapeLineStyle();
        out->unitScale = 0.0f;
        out->miterLimit = 0.0f;
    }
}

// False covers an offset past the data, the end-of-path kind and an edge cut short by the end of
// the bytes; size is then not set. On success kinds 0 to 3 fill one value, 4 to 7 two and the
// curves four.
bool DrawingShape::DecodeEdge(uint32_t offset, uint32_t* kind, int32_t values[4], uint32_t* size) const {
    size_t total = path_.GetSize();
    if (offset >= total)
        return false;
    const uint8_t* data = path_.GetData();
    *kind = data[offset] & 0xF;
    if (*kind == kEdgeEndOfPath)
        return false;
    uint32_t count = 1 + kDrawingEdgeExtraBytes[*kind];
    if (total - offset < count)
        return false;
    DrawingEdgeBits bits;
    for (uint32_t i = 0; i < count; ++i)
        bits.w[i / 8] |= uint64_t(data[offset + i]) << (8 * (i % 8));
    if (*kind <= 3) {
        values[0] = bits.Get(*kind & 1 ? 28 : 12);
    } else if (*kind <= 7) {
        static constexpr int kLineBits[4] = {6, 10, 14, 30};
        values[0] = bits.Get(kLineBits[*kind - 4]);
        values[1] = bits.Get(kLineBits[*kind - 4]);
    } else {
        int width = kDrawingCurveBits[*kind - 8];
        for (int i = 0; i < 4; ++i)
            values[i] = bits.Get(width);
    }
    *size = count;
    return true;
}

int32_t DrawingShape::NextPath(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const {
    const uint8_t* data = path_.GetData();
    size_t total = path_.GetSize();
    uint32_t pos = cursor->position;
    if (cursor->initialised) {
        // Skip what the caller did not read of the current path, then its end byte.
        uint32_t kind, size;
        int32_t values[4];
        while (DecodeEdge(pos, &kind, values, &size))
            pos += size;
        // The loop above also stops on truncated data, so the byte is checked before it is stepped
        // over.
        if (pos < total && (data[pos] & 0xF) == kEdgeEndOfPath)
            ++pos;
        // Stored before any parsing can fail, so a call after kPathEnd resumes here and does not
        // decode header bytes as edges.
        cursor->position = pos;
        cursor->initialised = false;
    } else if (pos < total && data[pos] == kEdgeEndOfPath) {
        // A layer's recorded start may sit on the end byte of the path before it (no header
        // begins with that byte): the next path starts after it.
        ++pos;
    }
    if (pos >= total)
        return kPathEnd;
    uint32_t kind = data[pos];
    // An odd first byte announces a two-byte kind: seven bits here and eight more in the next
    // byte.
    if (kind & 1) {
        if (total - pos < 2)
            return kPathEnd;
        kind = (kind >> 1) | (uint32_t(data[pos + 1]) << 7);
        pos += 2;
    } else {
        kind >>= 1;
        pos += 1;
    }
    // The zero byte of AppendShapeEnd ends the reading here. The cursor is left uninitialised, so
    // NextEdge answers kEdgeEnd.
    if (kind != kPathKindPath && kind != kPathKindNewLayer)
        return kPathEnd;
    int32_t numbers[5];
    for (int i = 0; i < 5; ++i) {
        if (pos >= total)
            return kPathEnd;
        uint32_t n = data[pos] & 3;
        if (total - pos < n + 1)
            return kPathEnd;
        uint32_t value = data[pos] >> 2;
        for (uint32_t b = 1; b <= n; ++b)
            value |= uint32_t(data[pos + b]) << (6 + 8 * (b - 1));
        pos += n + 1;
        // Only the last two numbers, the start point, are signed. Byte 252 has n = 0 and value 63;
        // bit 5 is set, so it extends to -1.
        if (i >= 3) {
            uint32_t bits = 6 + 8 * n;
            if (bits < 32 && (value & (1u << (bits - 1))))
                value |= ~((1u << bits) - 1);
        }
        numbers[i] = int32_t(value);
    }
    styles[0] = uint32_t(numbers[0]);
    styles[1] = uint32_t(numbers[1]);
    styles[2] = uint32_t(numbers[2]);
    cursor->position = pos;
    cursor->x = numbers[3];
    cursor->y = numbers[4];
    cursor->fill0 = numbers[0];
    cursor->fill1 = numbers[1];
    cursor->line = numbers[2];
    cursor->initialised = true;
    point[0] = float(cursor->x) * readScale_;
    point[1] = float(cursor->y) * readScale_;
    return int32_t(kind);
}

// Needs a cursor set up by NextPath. At the end of a path the position stays on the end byte for
// NextPath to step over. Deltas are summed as integers and scaled afterwards, so rounding errors
// do not build up along the path.
int32_t DrawingShape::NextEdge(ShapePathCursor* cursor, float coordinates[6]) const {
    if (!cursor->initialised)
        return kEdgeEnd;
    uint32_t kind, size;
    int32_t values[4] = {0, 0, 0, 0};
    if (!DecodeEdge(cursor->position, &kind, values, &size))
        return kEdgeEnd;
    cursor->position += size;
    if (kind >= 8) {
        // Both deltas count from the start point, so the control point is computed before the
        // cursor moves. From (100, 0) the values 3, 4, 20, 0 give control (103, 4) and end (120,
        // 0), before scaling.
        coordinates[0] = float(cursor->x + values[0]) * readScale_;
        coordinates[1] = float(cursor->y + values[1]) * readScale_;
        cursor->x += values[2];
        cursor->y += values[3];
        coordinates[2] = float(cursor->x) * readScale_;
        coordinates[3] = float(cursor->y) * readScale_;
        return kEdgeQuad;
    }
    if (kind <= 1)
        cursor->x += values[0];
    else if (kind <= 3)
        cursor->y += values[0];
    else {
        cursor->x += values[0];
        cursor->y += values[1];
    }
    coordinates[0] = float(cursor->x) * readScale_;
    coordinates[1] = float(cursor->y) * readScale_;
    return kEdgeLine;
}

} // namespace RIr
} // namespace Rediduduv
