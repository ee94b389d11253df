// Curve flattening (tolerance, end points, degenerate input), cubic-to-quadratic conversion,
// ray-crossing tests of curve edges and the polyline point tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/math/Geometry.h"
#include "render/math/GeometryFlatten.h"
#include "render/math/PolylineHitTest.h"

using namespace Rediduduv::Render;

namespace {

// A generator that only records what the flatteners add after its start point.
struct RecordingGenerator {
    // The flatteners receive only control and end points, so the curve's start has to be in the
    // list before the call; they read it back as the last point.
    explicit RecordingGenerator(PointF start) { points.push_back(start); }
    float GetLastX() const { return points.back().x; }
    float GetLastY() const { return points.back().y; }
    void AddVertex(float x, float y) { points.emplace_back(x, y); }
    // Leaves out the seeded start point, so a single straight step counts as 1.
    size_t Added() const { return points.size() - 1; }

    std::vector<PointF> points;
};

float DistanceToSegment(PointF p, PointF a, PointF b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len2 = dx * dx + dy * dy;
    // A segment of zero length has no direction; t = 0 then measures the distance to its one point
    // and avoids dividing by zero.
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
    // Clamping keeps the nearest point on the segment, not on the infinite line through it.
    t = std::fmax(0.0f, std::fmin(1.0f, t));
    float ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

float DistanceToPolyline(PointF p, const std::vector<PointF>& line) {
    // A line with fewer than two points has no segment and yields infinity, so an empty result
    // fails each distance limit instead of passing it.
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 1; i < line.size(); ++i)
        best = std::fmin(best, DistanceToSegment(p, line[i - 1], line[i]));
    return best;
}

// Evaluates the curve directly from its weights, giving a reference that shares no code with the
// subdivision under test.
PointF QuadAt(PointF p0, PointF c, PointF p2, float t) {
    float u = 1 - t;
    return PointF(u * u * p0.x + 2 * u * t * c.x + t * t * p2.x,
                  u * u * p0.y + 2 * u * t * c.y + t * t * p2.y);
}

PointF CubicAt(PointF p0, PointF p1, PointF p2, PointF p3, float t) {
    float u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return PointF(a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y);
}

// Sets only the two fields the curve tests vary; the others keep their defaults.
ToleranceParams Tolerances(float curve, int32_t limit = 12) {
    ToleranceParams t;
    t.curveTolerance = curve;
    t.curveRecursionLimit = limit;
    return t;
}

} // namespace

TEST(FlattenQuadratic, FlatCasesAddOnlyWhatTheCurveReaches) {
    const ToleranceParams tol;
    struct Case {
        const char* name;
        PointF start, ctrl, end;
        std::vector<PointF> expected;
    };
    // Collinear controls inside the chord need no extra point, but one past the end makes the
    // curve overshoot, and the turning point must be kept. Equal points still add the end point
    // once. In the nearly straight case the curve leaves the chord by only half the control's
    // offset, 0.05.
    const Case cases[] = {
        {"control inside the chord", {0, 0}, {5, 0}, {10, 0}, {{10, 0}}},
        // The curve turns at u = 15 / 20: x(0.75) = 11.25.
        {"control beyond the end", {0, 0}, {15, 0}, {10, 0}, {{11.25f, 0}, {10, 0}}},
        {"three equal points", {3, 3}, {3, 3}, {3, 3}, {{3, 3}}},
        {"nearly straight", {0, 0}, {50, 0.1f}, {100, 0}, {{100, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingGenerator gen(c.start);
        FlattenQuadraticCurve(gen, tol, c.ctrl.x, c.ctrl.y, c.end.x, c.end.y);
        // Stops the test on a wrong count, because the loop below indexes the recorded points by
        // the expected count.
        ASSERT_EQ(gen.Added(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_FLOAT_EQ(gen.points[i + 1].x, c.expected[i].x);
            EXPECT_FLOAT_EQ(gen.points[i + 1].y, c.expected[i].y);
        }
    }
}

TEST(FlattenQuadratic, PolylineStaysWithinToleranceAndEndsAtTheEnd) {
    // The peak is at t = 0.5, where y = 2 * 0.25 * 1000 = 500, far from the chord, so each
    // tolerance below forces subdivision.
    const PointF p0(0, 0), c(500, 1000), p2(1000, 0);
    size_t previous = 0;
    // Runs from coarse to fine, since each pass must add more points than the one before.
    for (float curveTol : {4.0f, 1.0f, 0.25f}) {
        SCOPED_TRACE(curveTol);
        RecordingGenerator gen(p0);
        FlattenQuadraticCurve(gen, Tolerances(curveTol), c.x, c.y, p2.x, p2.y);
        EXPECT_EQ(gen.points.back(), p2);
        EXPECT_GT(gen.Added(), previous); // finer tolerance, more points
        previous = gen.Added();
        // Samples the true curve and measures to the polyline. The allowed distance is a quarter
        // of the setting: 1 unit for a tolerance of 4.
        for (int i = 0; i <= 200; ++i)
            EXPECT_LE(DistanceToPolyline(QuadAt(p0, c, p2, i / 200.0f), gen.points), curveTol * 0.25f) << i;
    }
}

TEST(FlattenQuadratic, NeverFlatCurveStopsAtTheRecursionLimit) {
    RecordingGenerator gen(PointF(0, 0));
    // With a zero tolerance only the default limit of 12 ends the splitting. Twelve halvings give
    // at most 2^12 = 4096 pieces, and the lower bound shows that the curve really was subdivided.
    FlattenQuadraticCurve(gen, Tolerances(0.0f), 500, 1000, 1000, 0);
    EXPECT_LE(gen.Added(), 4096u);
    EXPECT_GT(gen.Added(), 1000u);
    EXPECT_EQ(gen.points.back(), PointF(1000, 0));
}

TEST(FlattenCubic, FlatCasesAddOnlyTheEndPoint) {
    const ToleranceParams tol;
    struct Case {
        const char* name;
        PointF p0, c1, c2, p3;
    };
    // In the closed case start and end coincide, so there is no chord to measure against and the
    // controls' distance from the ends has to decide. The last case allows a control slightly
    // behind the start, 0.1 units, without an extra point.
    const Case cases[] = {
        {"straight, controls inside", {0, 0}, {3, 0}, {7, 0}, {10, 0}},
        {"closed, controls close to their ends", {0, 0}, {0.01f, 0}, {0, 0.01f}, {0, 0}},
        {"all points equal", {5, 5}, {5, 5}, {5, 5}, {5, 5}},
        {"straight, one control past the start", {0, 0}, {-0.1f, 0}, {7, 0}, {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingGenerator gen(c.p0);
        FlattenCubicCurve(gen, tol, c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.p3.x, c.p3.y);
        ASSERT_EQ(gen.Added(), 1u);
        EXPECT_EQ(gen.points.back(), c.p3);
    }
}

TEST(FlattenCubic, ClosedLoopIsJudgedByItsControlsAndSubdivided) {
    RecordingGenerator gen(PointF(0, 0));
    // Start and end are equal, so a flatness test relying on the chord alone would see zero length
    // and could drop the whole loop. The controls lie 100 units or more away, which must force
    // splitting.
    FlattenCubicCurve(gen, ToleranceParams(), 100, 0, 100, 100, 0, 0);
    EXPECT_GT(gen.Added(), 8u);
    EXPECT_EQ(gen.points.back(), PointF(0, 0));
}

TEST(FlattenCubic, PolylineFollowsAnSCurve) {
    // The midpoint is (150, 0), exactly on the chord, although the curve swings to both sides of
    // it. A flatness test that looked only at the midpoint would accept the curve as a straight
    // line.
    const PointF p0(0, 0), p1(100, 200), p2(200, -200), p3(300, 0);
    for (float curveTol : {2.0f, 0.5f}) {
        SCOPED_TRACE(curveTol);
        RecordingGenerator gen(p0);
        FlattenCubicCurve(gen, Tolerances(curveTol), p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        EXPECT_EQ(gen.points.back(), p3);
        for (int i = 0; i <= 300; ++i)
            EXPECT_LE(DistanceToPolyline(CubicAt(p0, p1, p2, p3, i / 300.0f), gen.points), curveTol * 0.25f)
                << i;
    }
}

TEST(FlattenCubic, UnacceptedCurveStillEndsAtItsEndPoint) {
    // A zero tolerance accepts no curved piece: the subdivision runs to the limit, and the
    // pieces past it are taken as they are.
    const PointF p0(0, 0), p1(0, 100), p2(100, 100), p3(100, 0);
    for (int32_t limit : {0, 3}) {
        SCOPED_TRACE(limit);
        RecordingGenerator gen(p0);
        FlattenCubicCurve(gen, Tolerances(0.0f, limit), p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        // Each level doubles the pieces, and every final piece adds its middle and its end: 2
        // points for limit 0, 16 for limit 3.
        ASSERT_EQ(gen.Added(), size_t(2) << limit);
        EXPECT_EQ(gen.points.back(), p3);
        for (size_t i = 1; i < gen.points.size(); ++i) {
            // All pieces are halved equally often, so point i sits at t = i / count. For limit 0
            // the first point is at t = 0.5, which is (50, 75).
            PointF onCurve = CubicAt(p0, p1, p2, p3, float(i) / float(gen.Added()));
            EXPECT_NEAR(gen.points[i].x, onCurve.x, 1e-3f);
            EXPECT_NEAR(gen.points[i].y, onCurve.y, 1e-3f);
        }
    }
    // Deep pieces end up straight within float precision and are accepted before the limit.
    RecordingGenerator deep(p0);
    // The lower bound of 1024 shows that the splitting went deep, while the upper bound, 8192, is
    // the count if no piece were accepted early.
    FlattenCubicCurve(deep, Tolerances(0.0f, 12), p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    EXPECT_LE(deep.Added(), size_t(2) << 12);
    EXPECT_GT(deep.Added(), size_t(1) << 10);
    EXPECT_EQ(deep.points.back(), p3);
}

TEST(FlattenCurves, BadInputAndSettingsStayBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    RecordingGenerator q(PointF(0, 0));
    // A control that is not finite must neither recurse nor leak into the output: the result is
    // one straight step to the end point. The cubic below does the same with an infinite
    // coordinate.
    FlattenQuadraticCurve(q, ToleranceParams(), nan, 5, 10, 10);
    ASSERT_EQ(q.Added(), 1u);
    EXPECT_EQ(q.points.back(), PointF(10, 10));

    RecordingGenerator c(PointF(0, 0));
    FlattenCubicCurve(c, ToleranceParams(), 5, inf, 5, 5, 10, 10);
    ASSERT_EQ(c.Added(), 1u);
    EXPECT_EQ(c.points.back(), PointF(10, 10));

    // A huge recursion limit is capped.
    RecordingGenerator deep(PointF(0, 0));
    FlattenCubicCurve(deep, Tolerances(0.0f, 1000), 0, 100, 100, 100, 100, 0);
    // The bound follows from the cap, not from the requested 1000 levels, which would otherwise
    // let a zero tolerance split almost without end.
    EXPECT_LE(deep.Added(), size_t(2) << kMaxCurveRecursionLimit);
    EXPECT_EQ(deep.points.back(), PointF(100, 0));

    RecordingGenerator negative(PointF(0, 0));
    // A negative limit allows no split at all, so only the end point is added even though the
    // control is far from the chord.
    FlattenQuadraticCurve(negative, Tolerances(0.0f, -5), 500, 1000, 1000, 0);
    EXPECT_EQ(negative.Added(), 1u);
}

TEST(QuadraticSegmentList, MovesToTheHeapAndDoubles) {
    QuadraticSegmentList list;
    // Thirty-two segments fit in the list's own storage. The 33rd moves them to the heap with room
    // for 64, and the 65th doubles that to 128.
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_TRUE(list.Add(float(i), 0, float(i), 1));
    EXPECT_TRUE(list.IsInPlace());
    ASSERT_TRUE(list.Add(32, 0, 32, 1));
    EXPECT_FALSE(list.IsInPlace());
    EXPECT_EQ(list.GetCapacity(), 64u);
    for (uint32_t i = 33; i < 65; ++i)
        ASSERT_TRUE(list.Add(float(i), 0, float(i), 1));
    EXPECT_EQ(list.GetCapacity(), 128u);
    // Reads all entries back, because both the move to the heap and the later growth must carry
    // the earlier segments over.
    for (uint32_t i = 0; i < 65; ++i)
        ASSERT_EQ(list[i].cx, float(i));
    // Clearing also returns the list to its own storage instead of keeping the larger block.
    list.Clear();
    EXPECT_TRUE(list.IsInPlace());
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(CubicToQuadratics, SplitsAtTheInflectionAndFollowsTheCurve) {
    // Inflection at t = 0.5, the point (50, 31.25).
    const PointF p0(0, 0), p1(100, 0), p2(0, 50), p3(100, 100);
    QuadraticSegmentList list;
    ASSERT_TRUE(CubicToQuadratics(p0, p1, p2, p3, list));
    // At least one quadratic is needed on each side of the inflection, since a quadratic cannot
    // change its direction of bend.
    ASSERT_GE(list.GetCount(), 2u);
    bool meetsInflection = false;
    // A segment stores only its control and end point; its start is the end of the one before, so
    // it has to be carried through the loop.
    PointF start = p0;
    std::vector<PointF> chain{p0};
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        const QuadraticSegment& s = list[i];
        // The comparison is exact: a segment must end on the inflection itself, not merely near
        // it.
        meetsInflection |= s.ex == 50 && s.ey == 31.25f;
        for (int k = 1; k <= 20; ++k)
            chain.push_back(QuadAt(start, PointF(s.cx, s.cy), PointF(s.ex, s.ey), k / 20.0f));
        start = PointF(s.ex, s.ey);
    }
    EXPECT_TRUE(meetsInflection);
    EXPECT_EQ(start, p3);
    for (int i = 0; i <= 100; ++i)
        EXPECT_LE(DistanceToPolyline(CubicAt(p0, p1, p2, p3, i / 100.0f), chain), 1.5f) << i;
}

TEST(CubicToQuadratics, ArcWithoutInflectionAndDegenerateCubics) {
    QuadraticSegmentList arc;
    ASSERT_TRUE(CubicToQuadratics(PointF(0, 0), PointF(0, 100), PointF(100, 100), PointF(100, 0), arc));
    ASSERT_GE(arc.GetCount(), 1u);
    EXPECT_EQ(arc[arc.GetCount() - 1].ex, 100.0f);
    EXPECT_EQ(arc[arc.GetCount() - 1].ey, 0.0f);

    // Input whose error test can never pass ends in a bounded number of segments.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Covers a cubic shrunk to one point, a NaN control, and coordinates of 1e30 whose squares
    // overflow a float to infinity.
    const PointF cases[][4] = {
        {{7, 7}, {7, 7}, {7, 7}, {7, 7}},
        {{0, 0}, {nan, 1}, {2, 2}, {3, 3}},
        {{0, 0}, {1e30f, 1e30f}, {-1e30f, 1e30f}, {1, 1}},
    };
    for (const auto& c : cases) {
        QuadraticSegmentList list;
        // Called directly, so the bound on the segment count is checked without the split at
        // inflections.
        ApproximateCubicByQuadratics(c[0], c[1], c[2], c[3], list);
        EXPECT_GE(list.GetCount(), 1u);
        EXPECT_LE(list.GetCount(), 1024u);
        // Even when the error test is useless, the last segment must land on the cubic's end so
        // that a following edge joins up.
        EXPECT_EQ(list[list.GetCount() - 1].ex, c[3].x);
    }
}

TEST(SplitCubic, HalvesMeetOnTheCurve) {
    const PointF cubic[4] = {{0, 0}, {100, 0}, {0, 50}, {100, 100}};
    PointF a[4], b[4];
    // Repeated midpoints give the halves. The sides' midpoints are (50, 0), (50, 25) and (50, 75);
    // the next round gives (50, 12.5) and (50, 50), and their midpoint (50, 31.25) is the shared
    // point.
    SplitCubic(cubic, 0.5f, a, b);
    EXPECT_EQ(a[0], cubic[0]);
    EXPECT_EQ(a[3], PointF(50, 31.25f));
    EXPECT_EQ(b[0], a[3]);
    EXPECT_EQ(b[3], cubic[3]);
    EXPECT_EQ(a[1], PointF(50, 0));
    EXPECT_EQ(b[2], PointF(50, 75));
}

TEST(CurveCrossing, MonotonicQuadraticCountsHalfOpenHeights) {
    // Bulges right to x = 5 at y = 5.
    const PointF p0(0, 0), c(10, 5), p2(0, 10);
    struct Case {
        PointF pt;
        bool crossed;
    };
    // The ray runs towards smaller x, so a point counts only when it is strictly right of the
    // curve. Height 0 is included and height 10 is not, so two edges meeting at a vertex do not
    // both count it.
    const Case cases[] = {
        {{20, 5}, true}, {{6, 5}, true},  {{5, 5}, false}, // exactly on the curve
        {{2, 5}, false}, {{20, 0}, true}, {{20, 10}, false}, {{20, -1}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(MonotonicQuadraticCrossing(p0, c, p2, k.pt), k.crossed) << k.pt.x << "," << k.pt.y;
}

TEST(CurveCrossing, QuadraticWithExtremumCountsEachLeg) {
    // An arch from (0, 0) over (10, 10) to (20, 0).
    const PointF p0(0, 0), c(10, 20), p2(20, 0);
    // At height 5 the arch lies at about x = 2.9 and x = 17.1. From x = 30 the ray meets both legs
    // and they cancel; from x = 10 it meets only the left one. Height 12 is beyond the extremum,
    // so nothing is met.
    EXPECT_FALSE(QuadraticCrossing(p0, c, p2, PointF(30, 5))); // both legs
    EXPECT_TRUE(QuadraticCrossing(p0, c, p2, PointF(10, 5)));  // left leg only
    EXPECT_FALSE(QuadraticCrossing(p0, c, p2, PointF(-5, 5)));
    EXPECT_FALSE(QuadraticCrossing(p0, c, p2, PointF(10, 12)));

    // The first argument is the parity so far, and a crossing flips it: 0 becomes 1 and 1 becomes
    // 0. The edge runs from the greater height to the lesser, which must not change the result.
    EXPECT_EQ(QuadraticEdgeCrossing(0, PointF(0, 10), PointF(10, 5), PointF(0, 0), PointF(20, 5)), 1);
    EXPECT_EQ(QuadraticEdgeCrossing(1, PointF(0, 10), PointF(10, 5), PointF(0, 0), PointF(20, 5)), 0);
}

// The points at x = 8 and x = 7 bracket the bulge closely. The large edge at the end reaches the
// point's height of 5000 three times, an odd number, so the parity still flips.
TEST(CurveCrossing, CubicEdgeFlipsParityWhenCrossed) {
    // Bulges right to x = 7.5 at y = 5.
    const PointF p0(0, 0), c1(10, 0), c2(10, 10), p3(0, 10);
    EXPECT_EQ(CubicEdgeCrossing(0, p0, c1, c2, p3, PointF(20, 5)), 1);
    EXPECT_EQ(CubicEdgeCrossing(0, p0, c1, c2, p3, PointF(8, 5)), 1);
    EXPECT_EQ(CubicEdgeCrossing(0, p0, c1, c2, p3, PointF(7, 5)), 0);
    EXPECT_EQ(CubicEdgeCrossing(1, p0, c1, c2, p3, PointF(20, 5)), 0);
    EXPECT_EQ(CubicEdgeCrossing(0, p3, c2, c1, p0, PointF(20, 5)), 1);
    // A large S-shaped edge between the heights of the point.
    EXPECT_EQ(CubicEdgeCrossing(0, PointF(0, 0), PointF(1e4f, 3e4f), PointF(-1e4f, -2e4f), PointF(5, 1e4f),
                                PointF(1e5f, 5e3f)),
              1);
}

TEST(PolylineHitTest, NonZeroWindingOverFinishedPaths) {
    // Outer square clockwise in y-down coordinates, then an inner square either way.
    std::vector<PointF> pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0},  // 0..4
                               {3, 3}, {7, 3},  {7, 7},   {3, 7},  {3, 3},  // 5..9 same direction
                               {3, 3}, {3, 7},  {7, 7},   {7, 3},  {3, 3}}; // 10..14 opposite
    // Each record holds the first point's index and the number of points. The repeated first
    // corner closes the square and is part of the count.
    const PolylinePath outer{0, 5}, same{5, 5}, opposite{10, 5};

    const PolylinePath one[] = {outer};
    EXPECT_TRUE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), one, 1, 5, 5));
    EXPECT_FALSE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), one, 1, 15, 5));
    EXPECT_TRUE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), one, 1, 5, 0)); // lower edge height counts
    EXPECT_FALSE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), one, 0, 5, 5));

    const PolylinePath nested[] = {outer, same};
    EXPECT_TRUE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), nested, 2, 5, 5)); // winding 2
    const PolylinePath hole[] = {outer, opposite};
    EXPECT_FALSE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), hole, 2, 5, 5)); // winding 0
    // At x = 1 the ray meets only the outer square's left edge, so the opposite inner square has
    // no effect.
    EXPECT_TRUE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), hole, 2, 1, 5));

    // Not closed implicitly: without the last point the left edge is missing.
    const PolylinePath open[] = {{0, 4}};
    // The ray runs towards smaller x, so the right edge at x = 10 cannot make up for the missing
    // left one.
    EXPECT_FALSE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), open, 1, 5, 5));

    // A path record reaching past the points is skipped.
    const PolylinePath broken[] = {{12, 10}, {0xFFFFFFFFu, 2}};
    // The first record ends at 12 + 10 = 22, past the 15 points. In the second, index plus count
    // wraps to 1 in 32 bits, so a range check on that sum would wrongly let it through.
    EXPECT_FALSE(PolylineHitTestNonZero(pts, uint32_t(pts.size()), broken, 2, 5, 5));
}

TEST(PolylineHitTest, RoundStrokeBandsAndDiscs) {
    std::vector<PointF> pts = {{0, 0}, {10, 0}, {10, 10}, {50, 50}};
    const PolylinePath path[] = {{0, 3}};
    struct Case {
        PointF pt;
        bool hit;
    };
    // A width of 2 reaches 1 unit to each side, and a distance of exactly 1 still hits. Around the
    // corner (0, 0) the disc decides: (-0.5, 0.5) is 0.71 away and hits, (-1, 0.5) is 1.12 away
    // and misses. The point at (50, 50) belongs to no path but still has its disc.
    const Case cases[] = {
        {{5, 0.9f}, true},   {{5, -1.0f}, true}, {{5, 1.1f}, false}, {{-0.5f, 0.5f}, true},
        {{-1, 0.5f}, false}, {{11, 5}, true},    {{12, 5}, false},   {{50.5f, 50}, true}, // loose point
    };
    for (const Case& c : cases)
        EXPECT_EQ(PolylineHitTestRoundStroke(pts, uint32_t(pts.size()), path, 1, 2.0f, c.pt.x, c.pt.y), c.hit)
            << c.pt.x << "," << c.pt.y;
    // Without finished paths only the discs remain.
    EXPECT_TRUE(PolylineHitTestRoundStroke(pts, uint32_t(pts.size()), path, 0, 2.0f, 10.5f, 0.5f));
    // This point lies on the first segment but 5 units from the nearest disc centre, so it would
    // hit only through the band of a finished path.
    EXPECT_FALSE(PolylineHitTestRoundStroke(pts, uint32_t(pts.size()), path, 0, 2.0f, 5, 0));
}
