// Bounds and hit tests of any shape a ShapeData can read, under a matrix or a point transformer:
// fills analytically (curve extrema, even-odd ray crossings per layer group), strokes either
// quickly (path bounds widened by half the width) or exactly with a mesh generator at hand.
#pragma once

#include <cstdint>

#include "render/math/Matrix2x4.h"
#include "render/math/ToleranceParams.h"
#include "render/math/Types2D.h"
#include "render/shape/ShapeData.h"

namespace Rediduduv {
namespace Render {

class MeshGenerator;
class PointTransformer;
class Stroker;

// The empty rectangle of bounds accumulation.
inline RectF EmptyBoundsRect() {
    return RectF(1e30f, 1e30f, -1e30f, -1e30f);
}
inline bool BoundsRectHasArea(const RectF& r) {
    return r.x2 >= r.x1 && r.y2 >= r.y1;
}

// Parameters of the extrema of a cubic in one coordinate; -1 where absent.
void CubicExtrema(float a, float b, float c, float d, float* t1, float* t2);
// Expands r by the path whose head NextPath has just read (start point given); reads its edges.
void ComputePathBounds(const RIr::ShapeData& source, const PointTransformer& t, RIr::ShapePathCursor* cursor,
                       const float start[2], RectF* r);

// A line style's width factor under the transformer, by its scaling bits.
float LineWidthScale(uint32_t lineFlags, const PointTransformer& t);
// Round joins and both caps round: distances to the centre line decide.
bool HasRoundEndsAndJoins(uint32_t lineFlags);

RectF ShapeFillBounds(const RIr::ShapeData& source, const Matrix2x4& m);
void ApproxStrokeBounds(const RIr::ShapeData& source, const PointTransformer& t, RectF* r);
void ExactStrokeBounds(const RIr::ShapeData& source, const PointTransformer& t, MeshGenerator* gen,
                       const ToleranceParams& tolerances, RectF* r);
// Only the filled paths (one side filled).
RectF FilledPathBounds(const RIr::ShapeData& source, const PointTransformer& t);

bool HitTestShapeFill(const RIr::ShapeData& source, const Matrix2x4& m, float px, float py);
bool HitTestShapeFill(const RIr::ShapeData& source, const PointTransformer& t, float px, float py);
bool HitTestStrokes(const RIr::ShapeData& source, const PointTransformer& t, float px, float py,
                    MeshGenerator* gen, const ToleranceParams& tolerances);

// Half width, join, caps and miter limit (at least 1) of a line style on the stroker.
void SetStrokerStyle(Stroker& s, const RIr::ShapeLineStyle& style, float halfWidth,
                     const ToleranceParams& tolerances);

// Feeds the paths of line style line in the group at cursor into the generator's stroke path
// collector (transformed) and joins them; the cursor ends before the head that stopped the walk.
void CollectLineStylePaths(const RIr::ShapeData& source, RIr::ShapePathCursor* cursor, uint32_t line,
                           const PointTransformer& t, MeshGenerator* gen);

} // namespace Render
} // namespace Rediduduv
