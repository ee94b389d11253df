// ShapeData: the outline interface the mesh side and the font code walk, path by path and edge
// by edge, with a caller-owned cursor (ShapePathCursor).
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "render/shape/ShapeDataStyles.h"

namespace Rediduduv {
namespace RIr {

// One walk over a shape. Start with position = GetPathStart (), initialised false, all else zero.
struct ShapePathCursor {
    // Bits 11-31 byte offset; bits 7-10 fill bits; bits 3-6 line bits; bits 0-2 bits consumed.
    uint32_t position = 0;
    int32_t words[2] = {0, 0}; // the mesh side's
    int32_t x = 0, y = 0;      // pen, in stored units
    int32_t fillBase = 0, lineBase = 0;
    int32_t fillBits = 0, lineBits = 0;
    int32_t fill0 = 0, fill1 = 0, line = 0; // 1-based, 0 = none
    float scale = 1.0f;
    bool initialised = false;
};

// Counted across threads; read-only once loaded, so any number of walks may run at once.
class ShapeData : public RefCountBase<ShapeData, kStatMovieDefShapeData> {
public:
    // NextPath answers.
    enum PathResult : int32_t { kPathEnd = 0, kPathNext = 1, kPathNewStyles = 2 };
    // NextEdge answers.
    enum EdgeResult : int32_t { kEdgeEnd = 0, kEdgeLine = 1, kEdgeQuad = 2, kEdgeCubic = 3 };

    ~ShapeData() override = default;

    virtual uint32_t GetFillStyleCount() const = 0;
    virtual uint32_t GetLineStyleCount() const = 0;
    // Copies the style with 1-based index (a reference added to its fill); out is left alone
    // for an index out of range.
    virtual void GetFillStyle(uint32_t index, ShapeFillStyle* out) const = 0;
    virtual void GetLineStyle(uint32_t index, ShapeLineStyle* out) const = 0;
    virtual uint32_t GetPathStart() const { return 0; }

    // Moves to the next path: point (x, y) and styles (fill0, fill1, line) out. Answers
    // kPathNext, kPathNewStyles when a new style set (drawing layer) begins, kPathEnd at the end.
    virtual int32_t NextPath(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const = 0;
    // The next edge of the path: a line end (x, y), a quadratic's control and end point, or a
    // cubic's two control points and end point (kEdgeCubic, six values: callers give room for
    // six). kEdgeEnd at a style-change record or the end, without moving.
    virtual int32_t NextEdge(ShapePathCursor* cursor, float coordinates[6]) const = 0;
    void SkipEdges(ShapePathCursor* cursor) const {
        float coordinates[6];
        while (NextEdge(cursor, coordinates) != kEdgeEnd) {
        }
    }
};

} // namespace RIr
} // namespace Rediduduv
