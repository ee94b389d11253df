// Curve helpers shared by the tessellator, strokers and shape hit tests: cubic splitting and
// conversion to quadratics, and the ray-crossing tests of curve edges. A crossing counts when
// the edge passes the point's height strictly left of it (the ray runs towards smaller x).
#pragma once

#include <cmath>

#include "render/math/QuadraticSegmentList.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

// De Casteljau split at t: first = (P0, Q1, R1, S), second = (S, R2, Q3, P3).
void SplitCubic(const PointF cubic[4], float t, PointF first[4], PointF second[4]);

// Appends quadratic segments that follow the cubic to within 0.5% of its control polygon's
// length. Degenerate or non-finite cubics and very deep subdivisions end in one segment to
// the end point. False only when the list ran out of memory.
bool ApproximateCubicByQuadratics(const PointF& p0, const PointF& p1, const PointF& p2, const PointF& p3,
                                  QuadraticSegmentList& list);

// Splits the cubic at its inflections inside (0, 1) and approximates each piece in order.
bool CubicToQuadratics(const PointF& p0, const PointF& p1, const PointF& p2, const PointF& p3,
                       QuadraticSegmentList& list);

// For a quadratic whose y does not decrease from p0 to p2: whether it crosses the ray from pt.
// A point at the lower end's height counts, one at the upper end's does not.
bool MonotonicQuadraticCrossing(const PointF& p0, const PointF& c, const PointF& p2, const PointF& pt);
// Any quadratic with p0.y <= p2.y; one with a y extremum inside is split there.
bool QuadraticCrossing(const PointF& p0, const PointF& c, const PointF& p2, const PointF& pt);

// Parity after the edge: the ends are put in y order first.
int QuadraticEdgeCrossing(int parity, const PointF& p0, const PointF& c, const PointF& p2, const PointF& pt);
int CubicEdgeCrossing(int parity, const PointF& p0, const PointF& c1, const PointF& c2, const PointF& p3,
                      const PointF& pt);

// Signed distance of p from the line through a and b (positive on the side a right turn from
// a->b reaches); the plain distance |p - a| when a and b coincide.
inline float SignedDistanceToLine(const PointF& a, const PointF& b, const PointF& p) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) {
        float ex = p.x - a.x, ey = p.y - a.y;
        return std::sqrt(ex * ex + ey * ey);
    }
    return ((p.x - b.x) * dy - (p.y - b.y) * dx) / len;
}

} // namespace Render
} // namespace Rediduduv
