// Vector glyph outlines read as shape data, over the compact path reader.
#include "render/glyph/VectorGlyphShape.h"

#include "render/glyph/CompactPathReader.h"

namespace Rediduduv {
namespace Render {

void VectorGlyphShape::GetFillStyle(uint32_t, RIr::ShapeFillStyle* out) const {
    if (out)
        *out = RIr::ShapeFillStyle();
}

void VectorGlyphShape::GetLineStyle(uint32_t, RIr::ShapeLineStyle* out) const {
    if (out)
        *out = RIr::ShapeLineStyle();
}

// Each call builds a reader over the bytes and resumes it from the cursor, so all progress lives
// in the cursor and the shape itself stays unchanged.
int32_t VectorGlyphShape::NextPath(RIr::ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const {
    const Array<uint8_t>& bytes = writer_.GetBytes();
    CompactPathReader reader(bytes.GetData(), bytes.GetSize());
    reader.Resume(cursor->position, cursor->x, cursor->y, cursor->words[0], cursor->words[1]);
    // The rest of an unfinished path is passed over.
    if (cursor->initialised && !cursor->fill0) {
        float c[4];
        while (reader.ReadEdge(c) != CompactPathReader::kEdgeEnd) {
        }
    }
    // The first path answers kPathNext even when its record opens a layer, because the caller has
    // no earlier styles to replace.
    const bool first = !cursor->initialised;
    cursor->initialised = true;
    const uint32_t value = reader.ReadPath(styles, point);
    cursor->position = uint32_t(reader.GetPosition());
    cursor->x = reader.GetCurrentX(), cursor->y = reader.GetCurrentY();
    cursor->words[0] = reader.GetStartX(), cursor->words[1] = reader.GetStartY();
    // The new path's edges are still unread: NextEdge may run, and a further NextPath knows that
    // it must skip them.
    cursor->fill0 = 0;
    if (value == 0) {
        cursor->fill0 = 1; // nothing left to pass over
        return kPathEnd;
    }
    return value == CompactPathWriter::kPathNewLayer && !first ? kPathNewStyles : kPathNext;
}

int32_t VectorGlyphShape::NextEdge(RIr::ShapePathCursor* cursor, float coordinates[6]) const {
    // Before the first NextPath, or once the end record has been read, the offset does not stand
    // at an edge, so nothing may be decoded.
    if (!cursor->initialised || cursor->fill0)
        return kEdgeEnd;
    const Array<uint8_t>& bytes = writer_.GetBytes();
    CompactPathReader reader(bytes.GetData(), bytes.GetSize());
    reader.Resume(cursor->position, cursor->x, cursor->y, cursor->words[0], cursor->words[1]);
    const int32_t r = reader.ReadEdge(coordinates);
    cursor->position = uint32_t(reader.GetPosition());
    cursor->x = reader.GetCurrentX(), cursor->y = reader.GetCurrentY();
    if (r == CompactPathReader::kEdgeEnd) {
        cursor->fill0 = 1;
        return kEdgeEnd;
    }
    // Anything that is neither the end nor a line is a quad; a cubic is never answered.
    return r == CompactPathReader::kEdgeLine ? kEdgeLine : kEdgeQuad;
}

} // namespace Render
} // namespace Rediduduv
