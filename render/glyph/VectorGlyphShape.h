// The outline of a vector glyph as shape data: a compact path (integer font units, one layer of
// paths filled on one side) read through the shape-data walk, so the rasterizer and the
// tessellator read it like a font's own glyph shape.
#pragma once

#include <cstdint>

#include "render/glyph/CompactPathWriter.h"
#include "render/shape/ShapeData.h"

namespace Rediduduv {
namespace Render {

class VectorGlyphShape : public RIr::ShapeData {
public:
    VectorGlyphShape() = default;

    bool IsEmpty() const { return writer_.IsEmpty(); }
    CompactPathWriter& GetWriter() { return writer_; }
    const Array<uint8_t>& GetBytes() const { return writer_.GetBytes(); }

    uint32_t GetFillStyleCount() const override { return 0; }
    uint32_t GetLineStyleCount() const override { return 0; }
    // Glyph outlines carry no styles: every index answers the default style.
    void GetFillStyle(uint32_t index, RIr::ShapeFillStyle* out) const override;
    void GetLineStyle(uint32_t index, RIr::ShapeLineStyle* out) const override;
    // The cursor keeps the byte offset in position, the pen in x and y, the path's start in
    // words, and whether the current path's end record was read in fill0.
    int32_t NextPath(RIr::ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const override;
    int32_t NextEdge(RIr::ShapePathCursor* cursor, float coordinates[6]) const override;

private:
    CompactPathWriter writer_;
};

} // namespace Render
} // namespace Rediduduv
