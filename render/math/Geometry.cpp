// Cubic splitting and conversion, and the ray-crossing tests of quadratic and cubic edges.
#include "render/math/Geometry.h"

#include <cmath>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

namespace {

// Subdivisions of one cubic piece before it is taken as one quadratic whatever its error:
// at most 1024 segments per piece.
constexpr int kGeometryMaxApproxDepth = 10;

inline PointF GeometryLerp(const PointF& a, const PointF& b, float t) {
    return PointF(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

inline PointF GeometryMid(const PointF& a, const PointF& b) {
    return PointF((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

inline float GeometryLength(const PointF& a, const PointF& b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Signed distance of p from the line through a and b; the distance to a when a == b.
inline float GeometrySignedDistance(const PointF& a, const PointF& b, const PointF& p) {
    float len = GeometryLength(a, b);
    if (len == 0.0f)
        return GeometryLength(a, p);
    // The cross product of (b - a) with p's offset, divided by the segment's length, leaves a
    // perpendicular distance whose sign tells the side. Callers that only need the size take fabs.
    return ((p.x - b.x) * (b.y - a.y) - (p.y - b.y) * (b.x - a.x)) / len;
}

inline bool GeometryFinite(const PointF& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Tries one quadratic for the whole piece and halves the cubic when the error is too large.
// Segments are appended in curve order, each holding only its control and end point, so the
// piece's start must already be the end of the previous segment. A false return leaves the
// segments added so far in the list.
bool GeometryApproximate(PointF p0, PointF p1, PointF p2, PointF p3, QuadraticSegmentList& list, int depth) {
    for (;;) {
        // The tolerance is taken afresh for each piece, so it shrinks along with the control
        // polygon as halving goes on.
        const float tol = 0.005f * (GeometryLength(p0, p1) + GeometryLength(p1, p2) + GeometryLength(p2, p3));
        const float k = (p3.y - p2.y) * (p1.x - p0.x) - (p3.x - p2.x) * (p1.y - p0.y);
        PointF q;
        if (tol > std::fabs(k)) {
            q = GeometryMid(p1, p2); // end tangents nearly parallel
        } else {
            // Places q where the two end tangents meet, which keeps the curve's direction at both
            // ends. For (0,0), (0,1), (1,2), (2,2), k is -1 and s is 2, so q is (0,2). If all
            // points coincide, k is 0 and the NaN made here is caught by the finite test below.
            float s = ((p0.y - p2.y) * (p3.x - p2.x) - (p0.x - p2.x) * (p3.y - p2.y)) / k;
            q = PointF(p0.x + s * (p1.x - p0.x), p0.y + s * (p1.y - p0.y));
        }
        // A zero-length or non-finite control polygon never meets the error test; nor may an
        // endless run of halvings: such a piece becomes one segment.
        if (!(tol > 0.0f) || !GeometryFinite(q) || depth >= kGeometryMaxApproxDepth)
            return list.Add(GeometryFinite(q) ? q.x : (p1.x + p2.x) * 0.5f,
                            GeometryFinite(q) ? q.y : (p1.y + p2.y) * 0.5f, p3.x, p3.y);

        // The quadratic's point at t = 0.5, to be compared with mc, the cubic's point at the same
        // t.
        const PointF mq = GeometryMid(GeometryMid(p0, q), GeometryMid(q, p3));
        const PointF p01 = GeometryMid(p0, p1), p12 = GeometryMid(p1, p2), p23 = GeometryMid(p2, p3);
        const PointF p012 = GeometryMid(p01, p12), p123 = GeometryMid(p12, p23);
        const PointF mc = GeometryMid(p012, p123);
        // Adds two errors: how differently the two midpoints stand off the chord p0-p3, and how
        // far the quadratic's midpoint lies from p012-p123, the cubic's tangent at its midpoint.
        const float e = std::fabs(std::fabs(GeometrySignedDistance(p0, p3, mq)) -
                                  std::fabs(GeometrySignedDistance(p0, p3, mc))) +
                        std::fabs(GeometrySignedDistance(p012, p123, mq));
        if (tol > e)
            return list.Add(q.x, q.y, p3.x, p3.y);

        ++depth;
        // The first half must go first to keep the list in curve order. The second half then
        // reuses this frame at the same depth, with p3 unchanged.
        if (!GeometryApproximate(p0, p01, p012, mc, list, depth))
            return false;
        p0 = mc;
        p1 = p123;
        p2 = p23;
    }
}

} // namespace

void SplitCubic(const PointF cubic[4], float t, PointF first[4], PointF second[4]) {
    // The input is copied before anything is written, so either output may be the input array
    // itself; the two outputs must not overlap each other.
    const PointF p0 = cubic[0], p1 = cubic[1], p2 = cubic[2], p3 = cubic[3];
    const PointF q1 = GeometryLerp(p0, p1, t), q2 = GeometryLerp(p1, p2, t), q3 = GeometryLerp(p2, p3, t);
    const PointF r1 = GeometryLerp(q1, q2, t), r2 = GeometryLerp(q2, q3, t);
    const PointF s = GeometryLerp(r1, r2, t);
    first[0] = p0;
    first[1] = q1;
    first[2] = r1;
    first[3] = s;
    second[0] = s;
    second[1] = r2;
    second[2] = q3;
    second[3] = p3;
}

bool ApproximateCubicByQuadratics(const PointF& p0, const PointF& p1, const PointF& p2, const PointF& p3,
                                  QuadraticSegmentList& list) {
    return GeometryApproximate(p0, p1, p2, p3, list, 0);
}

bool CubicToQuadratics(const PointF& p0, const PointF& p1, const PointF& p2, const PointF& p3,
                       QuadraticSegmentList& list) {
    // Power-basis coefficients: the curve is a*t^3 + b*t^2 + c*t + p0.
    const float ax = -p0.x + 3 * p1.x - 3 * p2.x + p3.x, ay = -p0.y + 3 * p1.y - 3 * p2.y + p3.y;
    const float bx = 3 * p0.x - 6 * p1.x + 3 * p2.x, by = 3 * p0.y - 6 * p1.y + 3 * p2.y;
    const float cx = 3 * p1.x - 3 * p0.x, cy = 3 * p1.y - 3 * p0.y;

    float t1 = -1.0f, t2 = -1.0f;
    const float det = bx * ay - by * ax;
    if (det != 0.0f) {
        // Inflections are where the first and second derivatives are parallel, which reduces to a
        // quadratic in t with roots m - r and m + r.
        const float m = -0.5f * (cx * ay - cy * ax) / det;
        const float r = std::sqrt(m * m - (cx * by - cy * bx) / (3 * det)); // NaN: no inflection
        t1 = m - r;
        t2 = m + r;
    }
    // A NaN root fails both comparisons, so a cubic without real inflections falls through to the
    // unsplit call at the end.
    const bool in1 = t1 > 0.0f && t1 < 1.0f;
    const bool in2 = t2 > 0.0f && t2 < 1.0f;

    PointF cubic[4] = {p0, p1, p2, p3};
    PointF head[4], tail[4];
    if (in1 && in2 && t1 != t2) {
        const float s = std::fmin(t1, t2), l = std::fmax(t1, t2);
        SplitCubic(cubic, s, head, tail);
        if (!ApproximateCubicByQuadratics(head[0], head[1], head[2], head[3], list))
            return false;
        PointF mid[4], last[4];
        // The later root must be rescaled to the tail's own 0..1 range: with s = 0.2 and l = 0.6
        // the tail is split at 0.4 / 0.8 = 0.5.
        SplitCubic(tail, (l - s) / (1 - s), mid, last);
        return ApproximateCubicByQuadratics(mid[0], mid[1], mid[2], mid[3], list) &&
               ApproximateCubicByQuadratics(last[0], last[1], last[2], last[3], list);
    }
    if (in1 || in2) {
        SplitCubic(cubic, in1 ? t1 : t2, head, tail);
        return ApproximateCubicByQuadratics(head[0], head[1], head[2], head[3], list) &&
               ApproximateCubicByQuadratics(tail[0], tail[1], tail[2], tail[3], list);
    }
    return ApproximateCubicByQuadratics(p0, p1, p2, p3, list);
}

bool MonotonicQuadraticCrossing(const PointF& p0, const PointF& c, const PointF& p2, const PointF& pt) {
    // The half-open range lets two edges that meet at a vertex and both rise through it count once
    // there, and it drops edges with equal end heights.
    if (!(p0.y <= pt.y && pt.y < p2.y))
        return false;
    // Positive when pt lies on the increasing-x side of the leg p0-c, the chord and the leg c-p2.
    const float s1 = (c.y - p0.y) * (pt.x - c.x) - (pt.y - c.y) * (c.x - p0.x);
    const float s0 = (p2.y - p0.y) * (pt.x - p2.x) - (p2.x - p0.x) * (pt.y - p2.y);
    const float s2 = (p2.y - c.y) * (pt.x - p2.x) - (pt.y - p2.y) * (p2.x - c.x);
    const int positive = (s1 > 0.0f) + (s0 > 0.0f) + (s2 > 0.0f);
    // Right of both legs and the chord means right of the curve, and right of none means no
    // crossing; only mixed signs need the curve solved.
    if (positive == 3)
        return true;
    if (positive == 0)
        return false;

    const float a = p0.y - 2 * c.y + p2.y;
    float t;
    if (a != 0.0f) {
        // Solves y(t) = pt.y, taking the root where y is rising. For heights 0, 0, 4 and pt.y = 1,
        // a is 4, d is 4 and w is 2, giving t = 0.5. Clamping d keeps a slightly negative rounding
        // result out of the square root.
        const float d = c.y * c.y - p0.y * (p2.y - pt.y) - 2 * pt.y * c.y + p2.y * pt.y;
        const float w = d > 0.0f ? std::sqrt(d) : 0.0f;
        t = (w + p0.y - c.y) / a;
    } else {
        t = p2.y != p0.y ? (pt.y - p0.y) / (p2.y - p0.y) : -1.0f;
    }
    const float xa = p0.x + (c.x - p0.x) * t;
    const float xb = c.x + (p2.x - c.x) * t;
    // Compares with the curve's x at t; the strict test means a point exactly on the curve is not
    // crossed.
    return pt.x > xa + (xb - xa) * t;
}

bool QuadraticCrossing(const PointF& p0, const PointF& c, const PointF& p2, const PointF& pt) {
    if (p0.y <= c.y && c.y <= p2.y)
        return MonotonicQuadraticCrossing(p0, c, p2, pt);
    // The parameter where y turns. As c.y lies outside p0.y..p2.y here, the divisor is not zero
    // and te falls between 0 and 1: heights 0, 3, 2 give 3 / 4 = 0.75.
    const float te = (c.y - p0.y) / (2 * c.y - p0.y - p2.y);
    const PointF c1 = GeometryLerp(p0, c, te), c2 = GeometryLerp(c, p2, te);
    const PointF s = GeometryLerp(c1, c2, te);
    const bool first =
        p0.y <= s.y ? MonotonicQuadraticCrossing(p0, c1, s, pt) : MonotonicQuadraticCrossing(s, c1, p0, pt);
    const bool second =
        s.y <= p2.y ? MonotonicQuadraticCrossing(s, c2, p2, pt) : MonotonicQuadraticCrossing(p2, c2, s, pt);
    // Crossing both pieces cancels out, since the ray then enters and leaves through the same
    // curve.
    return first != second;
}

int QuadraticEdgeCrossing(int parity, const PointF& p0, const PointF& c, const PointF& p2, const PointF& pt) {
    const bool crossed = p0.y <= p2.y ? QuadraticCrossing(p0, c, p2, pt) : QuadraticCrossing(p2, c, p0, pt);
    return parity ^ int(crossed);
}

int CubicEdgeCrossing(int parity, const PointF& p0, const PointF& c1, const PointF& c2, const PointF& p3,
                      const PointF& pt) {
    QuadraticSegmentList list(GetGlobalHeap());
    if (!CubicToQuadratics(p0, c1, c2, p3, list))
        Log::LogMessageById(&kLogTypeError, "CubicEdgeCrossing: cubic edge only partly converted");
    // Each segment starts where the last one ended, so start has to advance after every test.
    // After a failed conversion, the segments that were added still count.
    PointF start = p0;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        const QuadraticSegment& s = list[i];
        const PointF ctrl(s.cx, s.cy), end(s.ex, s.ey);
        parity = QuadraticEdgeCrossing(parity, start, ctrl, end, pt);
        start = end;
    }
    return parity;
}

} // namespace Render
} // namespace Rediduduv
