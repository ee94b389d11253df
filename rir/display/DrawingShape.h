// DrawingShape: the shape script drawing records into, a packed path byte stream (variable-length
// numbers, the smallest edge kind per edge) beside fill and line style tables, read back by the
// mesh side through the ShapeData interface. Written by the game thread only; read-only once frozen.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/heap/ContainerAlloc.h"
#include "render/math/Types2D.h"
#include "render/shape/ShapeData.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class DrawingShape : public ShapeData {
public:
    // Path kinds (the first number of a path; 0 ends the shape).
    enum PathKind : uint8_t { kPathKindEnd = 0, kPathKindPath = 1, kPathKindNewLayer = 2 };
    static constexpr uint8_t kEdgeEndOfPath = 15;
    // Stored coordinates are kept in this range so that every delta fits its widest edge kind.
    static constexpr int32_t kCoordinateLimit = 1 << 28;

    // heap: where the path and style tables are allocated (null: the global heap).
    explicit DrawingShape(Heap* heap = nullptr);
    ~DrawingShape() override;

    // Drawing coordinate (twips) to stored units: truncated, clamped, NaN as 0.
    int32_t ToStored(float value) const;

    // Writing.
    void AppendPathHeader(uint32_t kind, uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x, int32_t y);
    // Deltas from the current point in stored units; (x, y) is the new current point for bounds.
    void AppendLine(int32_t dx, int32_t dy, int32_t x, int32_t y);
    // Both deltas from the curve's start point (sx, sy).
    void AppendCurve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, int32_t sx, int32_t sy);
    void AppendEndOfPath() { AppendByte(kEdgeEndOfPath); }
    void AppendShapeEnd() { AppendByte(0); }
    // Answer the 1-based index of the new entry (0 when memory ran out).
    uint32_t AddFillStyle(const ShapeFillStyle& style);
    uint32_t AddLineStyle(const ShapeLineStyle& style);
    ShapeFillStyle* GetFillStyleRecord(uint32_t index) {
        return index >= 1 && index <= fillStyles_.GetSize() ? &fillStyles_[index - 1] : nullptr;
    }
    ShapeLineStyle* GetLineStyleRecord(uint32_t index) {
        return index >= 1 && index <= lineStyles_.GetSize() ? &lineStyles_[index - 1] : nullptr;
    }

    bool IsEmpty() const { return path_.GetSize() <= pathStart_; }
    const uint8_t* GetPathBytes() const { return path_.GetData(); }
    size_t GetPathSize() const { return path_.GetSize(); }
    // The box of every written point (curve control points included); empty before the first path.
    Render::RectF GetPointBounds() const;
    bool HasFailed() const { return failed_; }

    // Shape data. Reads stop at the end of the bytes even when the stream lacks its end markers.
    uint32_t GetFillStyleCount() const override { return uint32_t(fillStyles_.GetSize()); }
    uint32_t GetLineStyleCount() const override { return uint32_t(lineStyles_.GetSize()); }
    // An index out of range gives an empty style.
    void GetFillStyle(uint32_t index, ShapeFillStyle* out) const override;
    void GetLineStyle(uint32_t index, ShapeLineStyle* out) const override;
    uint32_t GetPathStart() const override { return pathStart_; }
    // The cursor's position is the byte offset; x, y the current point in stored units.
    int32_t NextPath(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const override;
    int32_t NextEdge(ShapePathCursor* cursor, float coordinates[6]) const override;

    // The same operations under their drawing names.
    int32_t ReadPathInfo(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const {
        return NextPath(cursor, point, styles);
    }
    int32_t ReadEdge(ShapePathCursor* cursor, float coordinates[6]) const {
        return NextEdge(cursor, coordinates);
    }
    void SkipPathData(ShapePathCursor* cursor) const { SkipEdges(cursor); }

private:
    using ByteArray = Array<uint8_t, ExplicitHeapAlloc<kStatMovieViewOther>>;

    void AppendByte(uint8_t byte);
    void AppendBytes(const uint8_t* bytes, size_t count);
    void AppendUInt2(uint32_t value);
    void AppendSInt2(int32_t value);
    void AddPoint(int32_t x, int32_t y);
    // Decodes the edge at offset without moving; false at the end of path or of the data.
    bool DecodeEdge(uint32_t offset, uint32_t* kind, int32_t values[4], uint32_t* size) const;

    float readScale_ = 1.0f;
    uint32_t pathStart_ = 0;
    float writeScale_ = 1.0f;
    Array<ShapeFillStyle, ExplicitHeapAlloc<kStatMovieViewOther>> fillStyles_;
    Array<ShapeLineStyle, ExplicitHeapAlloc<kStatMovieViewOther>> lineStyles_;
    ByteArray path_;
    int32_t minX_ = 0, minY_ = 0, maxX_ = -1, maxY_ = -1;
    bool failed_ = false;
};

} // namespace RIr
} // namespace Rediduduv
