// Bounds, transforms and stretching shared by the generators that keep their output as one list
// of vertices with x and y members (strokes and hairlines).
#pragma once

#include <algorithm>

#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

template <class List> RectF VertexListBounds(const List& vertices) {
    RectF bounds(1e30f, 1e30f, -1e30f, -1e30f);
    for (uint32_t i = 0; i < vertices.Size(); ++i) {
        const auto& v = vertices[i];
        bounds.x1 = std::min(bounds.x1, v.x);
        bounds.y1 = std::min(bounds.y1, v.y);
        bounds.x2 = std::max(bounds.x2, v.x);
        bounds.y2 = std::max(bounds.y2, v.y);
    }
    return bounds;
}

template <class List> void TransformVertexList(List& vertices, const Matrix2x4& m) {
    for (uint32_t i = 0; i < vertices.Size(); ++i) {
        auto& v = vertices[i];
        const float x = v.x, y = v.y;
        v.x = m.M[0][0] * x + m.M[0][1] * y + m.M[0][3];
        v.y = m.M[1][0] * x + m.M[1][1] * y + m.M[1][3];
    }
}

// Maps the vertices' bounds onto (x1, y1)-(x2, y2) and answers the inverse mapping in result
// (the identity when the bounds are empty). bounds is refreshed when empty and otherwise kept as
// it was before the stretch, so the caller can stretch again from the same frame.
template <class List>
Matrix2x4& StretchVertexList(List& vertices, RectF& bounds, Matrix2x4& result, float x1, float y1, float x2,
                             float y2) {
    result.SetIdentity();
    if (!(bounds.x1 < bounds.x2) || !(bounds.y1 < bounds.y2))
        bounds = VertexListBounds(vertices);
    if (!(bounds.x1 < bounds.x2 && bounds.y1 < bounds.y2))
        return result;
    const PointF from[3] = {{bounds.x1, bounds.y1}, {bounds.x2, bounds.y1}, {bounds.x2, bounds.y2}};
    const PointF to[3] = {{x1, y1}, {x2, y1}, {x2, y2}};
    Matrix2x4 m;
    m.SetParallelogramToParallelogram(from, to);
    TransformVertexList(vertices, m);
    result.SetInverse(m);
    return result;
}

} // namespace Render
} // namespace Rediduduv
