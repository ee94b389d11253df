// The readers of shape tags: fill and line styles, style arrays, and the shape records that are
// stored as they are, new style arrays inside them replaced by short markers.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/shape/ShapeDataStyles.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;
class SwfShapeData;
class SwfShapeDataBase;
class SwfShapeDataNoStyles;

// What one shape read collects; loading thread only.
struct ShapeReadContext {
    SwfShapeDataBase* shape = nullptr;
    Array<ShapeFillStyle> fills;
    Array<ShapeLineStyle> lines;
    // End position of the readable bytes of the current stream: counts are checked against it.
    int64_t limit = 0;
};

// Where a bitmap id of a fill leads.
struct ShapeImageLookup {
    enum Kind : int32_t { kMissing = 0, kImage = 1, kOtherResource = 2, kIndexed = 3 };
    Kind kind = kMissing;
    Render::Image* image = nullptr; // kImage: borrowed from the resource
    int32_t index = -1;             // kIndexed: the binding index
};

// One FILLSTYLE / LINESTYLE from the load's current stream.
void ReadFillStyle(ShapeFillStyle* style, LoadProcess* process, int32_t tagCode);
void ReadLineStyle(ShapeLineStyle* style, LoadProcess* process, int32_t tagCode);
// A style array appended to the context's arrays; the position after the count field, or -1
// when the count cannot fit in the bytes left (nothing appended).
int32_t RIr_ReadFillStyles(ShapeReadContext* context, LoadProcess* process, int32_t tagCode);
int32_t RIr_ReadStrokeStyles(ShapeReadContext* context, LoadProcess* process, int32_t tagCode);
// Bounds, styles (withStyles) and records into the context's shape; see ReadSwfShape.
bool ReadShapeRecords(LoadProcess* process, int32_t tagCode, int32_t byteCount, bool withStyles,
                      ShapeReadContext* context);
// Reads a shape from the load's current stream: byteCount bytes of the tag after the character
// id (after the bounds and styles when withStyles). False, logged, for a corrupted shape, which
// is then empty. A shape without styles drops the styles it reads.
bool ReadSwfShape(SwfShapeData* shape, LoadProcess* process, int32_t tagCode, int32_t byteCount, bool withStyles);
bool ReadSwfShape(SwfShapeDataNoStyles* shape, LoadProcess* process, int32_t tagCode, int32_t byteCount,
                  bool withStyles);

// The fill matrix of a gradient MATRIX m: the gradient square onto 0..1, y offset 0 for linear
// gradients (type 0x10), 0.5 for the others.
Render::Matrix2x4 ShapeGradientFillMatrix(const Render::Matrix2x4& m, uint8_t fillType);
// Looks a bitmap id up in the movie data being loaded.
ShapeImageLookup LookUpShapeImage(LoadProcess* process, uint16_t bitmapId);
// Fill mode of a bitmap fill type.
uint16_t ShapeBitmapFillMode(uint8_t fillType);
// The checked reads of shape bits the readers and the walk share: colours per tag code.
uint32_t ReadShapeColour(LoadProcess* process, int32_t tagCode);

} // namespace RIr
} // namespace Rediduduv
