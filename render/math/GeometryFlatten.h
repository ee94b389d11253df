// Adaptive flattening of quadratic and cubic curves into line vertices. The curve starts at
// the generator's current point (GetLastX/GetLastY); only the points after it are added
// through AddVertex, so any generator (tessellator, stroker, collector) can take them.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/math/ToleranceParams.h"

namespace Rediduduv {
namespace Render {

// Deepest subdivision a curve may reach whatever the tolerances say: a bad setting must not
// turn one curve into millions of vertices.
inline constexpr int32_t kMaxCurveRecursionLimit = 16;

namespace GeometryFlattenDetail {

inline int32_t ClampRecursionLimit(int32_t limit) {
    return limit < 0 ? 0 : (limit > kMaxCurveRecursionLimit ? kMaxCurveRecursionLimit : limit);
}

inline bool AllFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

inline float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Folds an absolute angle difference into 0..pi.
inline double FoldAngle(double a) {
    const double kTwoPi = 6.283185307179586;
    return a >= 3.141592653589793 ? kTwoPi - a : a;
}

inline double AngleOf(float x, float y) {
    return std::atan2(double(y), double(x));
}

template <class Generator>
void FlattenQuadraticRecursive(Generator& gen, float tol2, int32_t limit, int32_t depth, float x1, float y1,
                               float x2, float y2, float x3, float y3) {
    float c = std::fabs((y3 - y1) * (x2 - x3) - (x3 - x1) * (y2 - y3));
    if (c == 0.0f) {
        gen.AddVertex(x3, y3);
        return;
    }
    for (;;) {
        float dx = x3 - x1;
        float dy = y3 - y1;
        if (tol2 * (dx * dx + dy * dy) >= c * c || depth >= limit) {
            gen.AddVertex(x3, y3);
            return;
        }
        ++depth;
        float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
        float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
        float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
        FlattenQuadraticRecursive(gen, tol2, limit, depth, x1, y1, x12, y12, x123, y123);
        // The second half continues in place, so the stack grows only with the depth.
        x1 = x123;
        y1 = y123;
        x2 = x23;
        y2 = y23;
        c = std::fabs((y3 - y1) * (x2 - x3) - (x3 - x1) * (y2 - y3));
        if (c == 0.0f) {
            gen.AddVertex(x3, y3);
            return;
        }
    }
}

// Squared distance of (px, py) from the chord point at parameter t, with the ends beyond.
inline float CubicChordDistance2(float px, float py, float t, float x1, float y1, float x4, float y4,
                                 float dx, float dy) {
    float ex, ey;
    if (t <= 0.0f) {
        ex = px - x1;
        ey = py - y1;
    } else if (t >= 1.0f) {
        ex = px - x4;
        ey = py - y4;
    } else {
        ex = px - (x1 + t * dx);
        ey = py - (y1 + t * dy);
    }
    return ex * ex + ey * ey;
}

inline bool CubicPieceIsFlat(float tol2, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                             float y4) {
    const float kEpsilon = 1e-10f;
    float dx = x4 - x1;
    float dy = y4 - y1;
    float len2 = dx * dx + dy * dy;
    float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);

    if (d2 <= kEpsilon && d3 <= kEpsilon) {
        // All four points on one line: judged by how far the controls stick out past the ends.
        float s2, s3;
        if (len2 == 0.0f) {
            s2 = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
            s3 = (x3 - x4) * (x3 - x4) + (y3 - y4) * (y3 - y4);
        } else {
            float t2 = ((x2 - x1) * dx + (y2 - y1) * dy) / len2;
            float t3 = ((x3 - x1) * dx + (y3 - y1) * dy) / len2;
            if (t2 > 0.0f && t2 < 1.0f && t3 > 0.0f && t3 < 1.0f)
                return true;
            s2 = CubicChordDistance2(x2, y2, t2, x1, y1, x4, y4, dx, dy);
            s3 = CubicChordDistance2(x3, y3, t3, x1, y1, x4, y4, dx, dy);
        }
        return s2 < tol2 || s3 < tol2;
    }
    const double kAngleTolerance = 0.25;
    if (d2 <= kEpsilon) {
        if (d3 * d3 > tol2 * len2)
            return false;
        double a = std::fabs(AngleOf(x4 - x3, y4 - y3) - AngleOf(x3 - x2, y3 - y2));
        return FoldAngle(a) < kAngleTolerance;
    }
    if (d3 <= kEpsilon) {
        if (d2 * d2 > tol2 * len2)
            return false;
        double a = std::fabs(AngleOf(x3 - x2, y3 - y2) - AngleOf(x2 - x1, y2 - y1));
        return FoldAngle(a) < kAngleTolerance;
    }
    if ((d2 + d3) * (d2 + d3) > tol2 * len2)
        return false;
    double k = AngleOf(x3 - x2, y3 - y2);
    double a1 = FoldAngle(std::fabs(k - AngleOf(x2 - x1, y2 - y1)));
    double a2 = FoldAngle(std::fabs(AngleOf(x4 - x3, y4 - y3) - k));
    return a1 + a2 < kAngleTolerance;
}

template <class Generator>
void FlattenCubicRecursive(Generator& gen, float tol2, int32_t limit, int32_t depth, float x1, float y1,
                           float x2, float y2, float x3, float y3, float x4, float y4) {
    for (;;) {
        // Past the limit the piece is taken as a straight line: the curve still reaches every
        // end point, its own last one included.
        if (depth > limit || CubicPieceIsFlat(tol2, x1, y1, x2, y2, x3, y3, x4, y4)) {
            gen.AddVertex(x4, y4);
            return;
        }
        float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
        float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
        float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
        float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
        float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
        float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
        ++depth;
        FlattenCubicRecursive(gen, tol2, limit, depth, x1, y1, x12, y12, x123, y123, x1234, y1234);
        x1 = x1234;
        y1 = y1234;
        x2 = x234;
        y2 = y234;
        x3 = x34;
        y3 = y34;
    }
}

} // namespace GeometryFlattenDetail

// Adds the points of the quadratic from the current point through (cx, cy) to (ex, ey).
// A curve that a single step finds flat adds its end point (and, when the control point lies
// beyond an end of the chord, the curve point nearest the turn first).
template <class Generator>
void FlattenQuadraticCurve(Generator& gen, const ToleranceParams& tol, float cx, float cy, float ex,
                           float ey) {
    namespace D = GeometryFlattenDetail;
    const float x1 = gen.GetLastX(), y1 = gen.GetLastY();
    const float pts[6] = {x1, y1, cx, cy, ex, ey};
    if (!D::AllFinite(pts, 6)) {
        gen.AddVertex(ex, ey);
        return;
    }
    const float f = tol.curveFlatness * 0.25f;
    const float len2 = (ex - x1) * (ex - x1) + (ey - y1) * (ey - y1);
    const float c = (cx - ex) * (ey - y1) - (cy - ey) * (ex - x1);
    if (f * f * len2 < c * c) {
        const float t = tol.curveTolerance * 0.25f;
        D::FlattenQuadraticRecursive(gen, t * t, D::ClampRecursionLimit(tol.curveRecursionLimit), 0, x1, y1,
                                     cx, cy, ex, ey);
        return;
    }
    if (len2 != 0.0f) {
        float t = ((cx - x1) * (ex - x1) + (cy - y1) * (ey - y1)) / len2;
        if (t >= 0.0f && t <= 1.0f) {
            gen.AddVertex(ex, ey);
            return;
        }
    }
    const float a = std::sqrt((cx - x1) * (cx - x1) + (cy - y1) * (cy - y1));
    const float b = std::sqrt((ex - cx) * (ex - cx) + (ey - cy) * (ey - cy));
    if (a + b != 0.0f) {
        const float u = a / (a + b);
        gen.AddVertex(D::Lerp(D::Lerp(x1, cx, u), D::Lerp(cx, ex, u), u),
                      D::Lerp(D::Lerp(y1, cy, u), D::Lerp(cy, ey, u), u));
    }
    gen.AddVertex(ex, ey);
}

// Adds the points of the cubic from the current point through (c1x, c1y) and (c2x, c2y) to
// (ex, ey). The last point added is always the end point.
template <class Generator>
void FlattenCubicCurve(Generator& gen, const ToleranceParams& tol, float c1x, float c1y, float c2x, float c2y,
                       float ex, float ey) {
    namespace D = GeometryFlattenDetail;
    const float x1 = gen.GetLastX(), y1 = gen.GetLastY();
    const float pts[8] = {x1, y1, c1x, c1y, c2x, c2y, ex, ey};
    if (!D::AllFinite(pts, 8)) {
        gen.AddVertex(ex, ey);
        return;
    }
    const float t = tol.curveTolerance * 0.25f;
    D::FlattenCubicRecursive(gen, t * t, D::ClampRecursionLimit(tol.curveRecursionLimit), 0, x1, y1, c1x, c1y,
                             c2x, c2y, ex, ey);
}

} // namespace Render
} // namespace Rediduduv
