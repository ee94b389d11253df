// Reading the shape data classes from shape and glyph tags.
#include "render/shape/SwfShapeData.h"

#include "rir/load/tags/shape/ShapeDataReader.h"

namespace Rediduduv {
namespace RIr {

// Both overloads point a local ShapeReadContext at the shape and let ReadShapeRecords fill it; the
// first then hands the collected fill and line styles to the shape, while the second has no styles
// to pass on.
bool ReadSwfShape(SwfShapeData* shape, LoadProcess* process, int32_t tagCode, int32_t byteCount, bool withStyles) {
    ShapeReadContext context;
    context.shape = shape;
    const bool ok = ReadShapeRecords(process, tagCode, byteCount, withStyles, &context);
    if (!ok)
        shape->SetStyles(nullptr, 0, nullptr, 0, false);
    else if (!shape->SetStyles(context.fills.GetData(), uint32_t(context.fills.GetSize()), context.lines.GetData(),
                               uint32_t(context.lines.GetSize()), false))
        shape->SetEmptyPath();
    // Reports the read alone: when SetStyles refuses the styles, the path is emptied and the
    // answer is still true.
    return ok;
}

bool ReadSwfShape(SwfShapeDataNoStyles* shape, LoadProcess* process, int32_t tagCode, int32_t byteCount,
                  bool withStyles) {
    ShapeReadContext context;
    context.shape = shape;
    return ReadShapeRecords(process, tagCode, byteCount, withStyles, &context);
}

} // namespace RIr
} // namespace Rediduduv
