// CompactPathWriter: writes vector outlines in the glyph cache's compact path encoding (paths
// with styles and an absolute start, then edges as integer deltas in the smallest record that
// holds them). The same object is the path a font fills for a vector glyph.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"

namespace Rediduduv {
namespace Render {

// One thread at a time. Coordinates are converted as (int)(scale * value), truncating; values
// beyond the widest record ranges are the caller's to avoid.
class CompactPathWriter {
public:
    // Edge record types.
    enum EdgeType : uint8_t {
        kHLine12 = 0,
        kHLine28 = 1,
        kVLine12 = 2,
        kVLine28 = 3,
        kLine6 = 4,
        kLine10 = 5,
        kLine14 = 6,
        kLine30 = 7,
        kCurve5 = 8,
        kCurve7 = 9,
        kCurve9 = 10,
        kCurve11 = 11,
        kCurve13 = 12,
        kCurve15 = 13,
        kCurve31 = 14,
        kEndPath = 15
    };
    // Path start values: 1 continues the drawing layer, 2 starts a new one.
    enum : uint32_t { kPathContinue = 1, kPathNewLayer = 2 };

    CompactPathWriter() = default;
    explicit CompactPathWriter(float scale) : scale_(scale) {}

    void SetScale(float scale) { scale_ = scale; }
    float GetScale() const { return scale_; }
    // Empties the bytes (the scale stays).
    void Clear() { bytes_.ClearKeepCapacity(); }
    bool IsEmpty() const { return bytes_.IsEmpty(); }
    const Array<uint8_t>& GetBytes() const { return bytes_; }

    // Scaled forms: each coordinate goes through the writing scale.
    void BeginPath(uint32_t startValue, uint32_t fill0, uint32_t fill1, uint32_t line, float x, float y);
    void LineTo(float x, float y);
    void CurveTo(float cx, float cy, float ax, float ay);
    // Integer forms: coordinates already in integer units.
    void BeginPathInt(uint32_t startValue, uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x,
                      int32_t y);
    void LineToInt(int32_t x, int32_t y);
    void CurveToInt(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    // A line back to the start point when the current point is elsewhere.
    void ClosePath();
    void EndPath() { bytes_.PushBack(uint8_t(kEndPath)); }
    void EndShape() { bytes_.PushBack(uint8_t(0)); }

    // Record writers, exposed for the readers' tests and for callers that compute deltas.
    void WriteLineDelta(int32_t dx, int32_t dy);
    void WriteCurveDelta(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    void WritePathStart(uint32_t value);
    void WriteVarUInt30(uint32_t value);
    void WriteVarSInt30(int32_t value);

    int32_t GetCurrentX() const { return x_; }
    int32_t GetCurrentY() const { return y_; }

private:
    int32_t Convert(float v) const { return int32_t(scale_ * v); }
    // Packs fields of the given width from bit 4 on after the type and appends byteCount bytes.
    void WriteRecord(uint8_t type, uint32_t byteCount, const int32_t* values, int valueCount, int width);

    Array<uint8_t> bytes_;
    float scale_ = 1.0f;
    int32_t x_ = 0, y_ = 0;
    int32_t startX_ = 0, startY_ = 0;
};

} // namespace Render
} // namespace Rediduduv
