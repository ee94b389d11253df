// ShapePathBuilder: appending commands and styles, and reading the packed stream back with
// every read checked against the stream's length.
#include "render/tess/ShapePathBuilder.h"

#include <cstring>

namespace Rediduduv {
namespace RIr {

ShapePathBuilder::~ShapePathBuilder() {
    commands_.Clear();
    // Styles go from the last to the first.
    while (!lineStyles_.IsEmpty())
        lineStyles_.PopBack();
    lineStyles_.Clear();
    while (!fillStyles_.IsEmpty())
        fillStyles_.PopBack();
    fillStyles_.Clear();
}

void ShapePathBuilder::AppendByte(uint8_t byte) {
    size_t n = commands_.GetSize() + 1;
    // Capacity grows by a quarter more than is needed, so a run of appends seldom reallocates:
    // byte 101 on a full array of 100 asks for 101 + 25 = 126. When that fails the byte is dropped
    // and failed_ stays set until Clear, while later appends still try to write.
    if (n > commands_.GetCapacity() && !commands_.SetCapacity(n + n / 4)) {
        failed_ = true;
        return;
    }
    commands_.PushBack(byte);
}

// The bits go out lowest byte first whatever the host's byte order, as ReadFloat expects: 1.0f,
// bits 0x3F800000, becomes 00 00 80 3F.
void ShapePathBuilder::AppendFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        AppendByte(uint8_t(bits >> (8 * i)));
}

// The low two bits of the first byte tell how many bytes follow, and its upper six hold the lowest
// bits of the value. So 300 becomes B1 04: 0xB1 has tag 1 and 44 above it, and ReadVarUInt adds 4
// << 6 = 256 to get 300 back.
uint32_t ShapePathBuilder::AppendVarUInt(uint32_t v) {
    if (v < 64) {
        AppendByte(uint8_t(v << 2));
        return 1;
    }
    if (v <= 0x3FFF) {
        AppendByte(uint8_t((v << 2) | 1));
        AppendByte(uint8_t(v >> 6));
        return 2;
    }
    if (v <= 0x3FFFFF) {
        AppendByte(uint8_t((v << 2) | 2));
        AppendByte(uint8_t(v >> 6));
        AppendByte(uint8_t(v >> 14));
        return 3;
    }
    // Four bytes carry 6 + 24 = 30 bits, so v must stay below 2^30 to read back unchanged.
    AppendByte(uint8_t((v << 2) | 3));
    AppendByte(uint8_t(v >> 6));
    AppendByte(uint8_t(v >> 14));
    AppendByte(uint8_t(v >> 22));
    return 4;
}

void ShapePathBuilder::BeginShape() {
    AppendByte(kCmdBeginShape);
    state_ = 1;
}

uint32_t ShapePathBuilder::BeginPath(uint32_t fill0, uint32_t fill1, uint32_t line) {
    // Only the very first path opens a layer by itself; a further layer needs its own BeginShape
    // call.
    if (state_ == 0)
        BeginShape();
    AppendByte(kCmdBeginPath);
    AppendVarUInt(fill0);
    AppendVarUInt(fill1);
    uint32_t last = AppendVarUInt(line);
    state_ = 2;
    return last;
}

// NextPath reads this point as part of the path's head, so a path needs exactly one MoveTo,
// directly after BeginPath. A second one among the edges stops NextEdge, and NextPath then takes
// it for the end of the data.
void ShapePathBuilder::MoveTo(float x, float y) {
    AppendByte(kCmdMoveTo);
    AppendFloat(x);
    AppendFloat(y);
    pathStartX_ = currentX_ = x;
    pathStartY_ = currentY_ = y;
    state_ = 3;
}

void ShapePathBuilder::LineTo(float x, float y) {
    AppendByte(kCmdLineTo);
    AppendFloat(x);
    AppendFloat(y);
    currentX_ = x;
    currentY_ = y;
    state_ = 4;
}

void ShapePathBuilder::QuadTo(float cx, float cy, float ax, float ay) {
    AppendByte(kCmdQuadTo);
    AppendFloat(cx);
    AppendFloat(cy);
    AppendFloat(ax);
    AppendFloat(ay);
    currentX_ = ax;
    currentY_ = ay;
    state_ = 4;
}

void ShapePathBuilder::CubicTo(float c1x, float c1y, float c2x, float c2y, float ax, float ay) {
    AppendByte(kCmdCubicTo);
    AppendFloat(c1x);
    AppendFloat(c1y);
    AppendFloat(c2x);
    AppendFloat(c2y);
    AppendFloat(ax);
    AppendFloat(ay);
    currentX_ = ax;
    currentY_ = ay;
    state_ = 4;
}

void ShapePathBuilder::EndPath() {
    AppendByte(kCmdEndPath);
    state_ = 5;
}

void ShapePathBuilder::EndShape() {
    if (state_ == 0 || state_ == 6)
        return;
    if (state_ != 5)
        EndPath();
    AppendByte(kCmdEndShape);
    state_ = 6;
}

uint32_t ShapePathBuilder::AddFillStyle(uint32_t colour, ComplexFill* fill) {
    ShapeFillStyle* style = fillStyles_.EmplaceBack();
    if (!style)
        return 0;
    style->colour = colour;
    style->fill = fill;
    // The size after the append is the 1-based index, which leaves 0 free to mean failure; failed_
    // concerns the command stream and is not set here.
    return uint32_t(fillStyles_.GetSize());
}

uint32_t ShapePathBuilder::AddLineStyle(float width, float miterLimit) {
    ShapeLineStyle* style = lineStyles_.EmplaceBack();
    if (!style)
        return 0;
    style->width = width;
    style->unitScale = 1.0f;
    style->flags = 0;
    style->miterLimit = miterLimit;
    style->colour = 0xFFFF0000;
    return uint32_t(lineStyles_.GetSize());
}

void ShapePathBuilder::Clear() {
    while (!lineStyles_.IsEmpty())
        lineStyles_.PopBack();
    while (!fillStyles_.IsEmpty())
        fillStyles_.PopBack();
    commands_.Clear();
    state_ = 0;
    pathStartX_ = pathStartY_ = currentX_ = currentY_ = 0.0f;
    failed_ = false;
}

// The styles stay, so the style numbers in the new bytes refer to those already added. The old
// stream is cleared first: a failure leaves it empty, and bytes must not point into it.
bool ShapePathBuilder::AssignCommands(const uint8_t* bytes, size_t length) {
    commands_.Clear();
    if (length && (!bytes || !commands_.SetCapacity(length))) {
        failed_ = true;
        return false;
    }
    for (size_t i = 0; i < length; ++i)
        commands_.PushBack(bytes[i]);
    state_ = 6;
    return true;
}

void ShapePathBuilder::GetFillStyle(uint32_t index, ShapeFillStyle* out) const {
    // An index out of range leaves *out untouched, so the caller has to give it a meaningful value
    // beforehand.
    if (!out || index < 1 || index > fillStyles_.GetSize())
        return;
    const ShapeFillStyle& e = fillStyles_[index - 1];
    out->colour = e.colour;
    out->fill = e.fill; // adds the new reference before dropping the old
}

void ShapePathBuilder::GetLineStyle(uint32_t index, ShapeLineStyle* out) const {
    if (!out || index < 1 || index > lineStyles_.GetSize())
        return;
    const ShapeLineStyle& e = lineStyles_[index - 1];
    out->width = e.width;
    out->unitScale = e.unitScale;
    out->flags = e.flags;
    out->miterLimit = e.miterLimit;
    out->colour = e.colour;
    out->fill = e.fill;
    out->extra = e.extra;
}

bool ShapePathBuilder::ReadByte(uint32_t* pos, uint8_t* out) const {
    if (*pos >= commands_.GetSize())
        return false;
    *out = commands_[*pos];
    ++*pos;
    return true;
}

bool ShapePathBuilder::ReadFloat(uint32_t* pos, float* out) const {
    // The size is tested first because the subtraction is unsigned and would wrap for a stream
    // shorter than four bytes.
    if (commands_.GetSize() < 4 || *pos > commands_.GetSize() - 4)
        return false;
    const uint8_t* p = commands_.GetData() + *pos;
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    std::memcpy(out, &bits, 4);
    *pos += 4;
    return true;
}

// A number cut off by the end of the stream leaves *out alone but may already have advanced *pos,
// so callers pass a copy of the cursor's position.
bool ShapePathBuilder::ReadVarUInt(uint32_t* pos, uint32_t* out) const {
    uint8_t first;
    if (!ReadByte(pos, &first))
        return false;
    uint32_t value = first >> 2;
    uint32_t extra = first & 3;
    for (uint32_t i = 0; i < extra; ++i) {
        uint8_t b;
        if (!ReadByte(pos, &b))
            return false;
        value |= uint32_t(b) << (6 + 8 * i);
    }
    *out = value;
    return true;
}

int32_t ShapePathBuilder::NextPath(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const {
    uint32_t pos = cursor->position;
    uint8_t c, skipped;
    // The cursor is not moved here, so asking again at the end gives kPathEnd again.
    if (!ReadByte(&pos, &c) || c == kCmdEndShape)
        return kPathEnd;
    int32_t result = kPathNext;
    if (c == kCmdBeginShape) {
        if (!ReadByte(&pos, &skipped) || skipped != kCmdBeginPath) {
            // Moving to the end of the stream makes a malformed head final: each later read fails
            // its length check.
            cursor->position = uint32_t(commands_.GetSize());
            return kPathEnd;
        }
        result = kPathNewStyles;
    } else if (c != kCmdBeginPath) {
        cursor->position = uint32_t(commands_.GetSize());
        return kPathEnd;
    }
    // The skipped byte is the move-to command, whose value is not checked. A failure midway may
    // leave styles and point partly filled.
    if (!ReadVarUInt(&pos, &styles[0]) || !ReadVarUInt(&pos, &styles[1]) || !ReadVarUInt(&pos, &styles[2]) ||
        !ReadByte(&pos, &skipped) || !ReadFloat(&pos, &point[0]) || !ReadFloat(&pos, &point[1])) {
        cursor->position = uint32_t(commands_.GetSize());
        return kPathEnd;
    }
    cursor->position = pos;
    return result;
}

int32_t ShapePathBuilder::NextEdge(ShapePathCursor* cursor, float coordinates[6]) const {
    uint32_t pos = cursor->position;
    uint8_t c;
    // The end command is consumed, which leaves the cursor on the next head for NextPath.
    if (!ReadByte(&pos, &c) || c == kCmdEndPath) {
        cursor->position = pos;
        return kEdgeEnd;
    }
    if (c < kCmdLineTo || c > kCmdCubicTo) {
        // A path that lacks its end: stay before the next head so NextPath reads it.
        return kEdgeEnd;
    }
    int32_t result = kEdgeLine;
    // Points come in the order written, controls first, so the edge's end point is the last pair
    // read: 0-1 for a line, 2-3 for a quad, 4-5 for a cubic.
    bool ok = ReadFloat(&pos, &coordinates[0]) && ReadFloat(&pos, &coordinates[1]);
    if (ok && (c == kCmdQuadTo || c == kCmdCubicTo)) {
        ok = ReadFloat(&pos, &coordinates[2]) && ReadFloat(&pos, &coordinates[3]);
        result = kEdgeQuad;
        if (ok && c == kCmdCubicTo) {
            ok = ReadFloat(&pos, &coordinates[4]) && ReadFloat(&pos, &coordinates[5]);
            result = kEdgeCubic;
        }
    }
    if (!ok) {
        cursor->position = uint32_t(commands_.GetSize());
        return kEdgeEnd;
    }
    cursor->position = pos;
    return result;
}

} // namespace RIr
} // namespace Rediduduv
