// CompactPathReader: walks a compact path byte stream path by path and edge by edge, returning
// points multiplied by the reading scale. A walk over a cut stream ends at the last byte instead
// of reading outside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace Render {

// One walk; the bytes are borrowed and must outlive it.
class CompactPathReader {
public:
    enum EdgeResult : int32_t { kEdgeEnd = 0, kEdgeLine = 1, kEdgeCurve = 2 };

    CompactPathReader(const uint8_t* bytes, size_t size, float scale = 1.0f)
        : bytes_(bytes), size_(size), scale_(scale) {}

    // The path start value (0 at the end of the shape); for a path, its styles and scaled start.
    uint32_t ReadPath(uint32_t styles[3], float point[2]);
    // kEdgeEnd at the end of the path; a line gives its end point (2 values), a curve its
    // control and anchor points (4 values).
    int32_t ReadEdge(float coordinates[4]);

    // The variable-length numbers at a position; the byte count goes to *length.
    static uint32_t ReadVarUInt30(const uint8_t* bytes, size_t size, size_t position, uint32_t* length);
    static int32_t ReadVarSInt30(const uint8_t* bytes, size_t size, size_t position, uint32_t* length);

    // Continues a walk left at position with the pen at (x, y) and the path's start at (sx, sy).
    void Resume(size_t position, int32_t x, int32_t y, int32_t sx, int32_t sy) {
        position_ = position, x_ = x, y_ = y, startX_ = sx, startY_ = sy;
    }
    size_t GetPosition() const { return position_; }
    int32_t GetStartX() const { return startX_; }
    int32_t GetStartY() const { return startY_; }
    int32_t GetCurrentX() const { return x_; }
    int32_t GetCurrentY() const { return y_; }

private:
    uint8_t ByteAt(size_t position) const { return position < size_ ? bytes_[position] : 0; }
    uint32_t ReadUInt();
    int32_t ReadSInt();

    const uint8_t* bytes_;
    size_t size_;
    float scale_;
    size_t position_ = 0;
    int32_t x_ = 0, y_ = 0;
    int32_t startX_ = 0, startY_ = 0;
};

} // namespace Render
} // namespace Rediduduv
