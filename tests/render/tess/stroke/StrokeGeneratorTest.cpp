/*
 * Checks the triangle meshes StrokeGenerator builds from polylines: vertex and triangle counts,
 * coverage flags, styles, and the area covered under each mix of join and cap. GenFixture sets the
 * widths, its Line call feeds and finishes a path, and ReadStrokeMesh copies mesh 0 into plain
 * vectors for the tests to examine. Joins, caps and styles are set between construction and Line,
 * because Line also finalizes the path. The geometric tests compare Covered, which asks the mesh,
 * with DistanceToPolyline, which works from the input points alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/tess/TessTestUtil.h"
#include "render/tess/stroke/StrokeGenerator.h"

namespace Rediduduv {
namespace Render {
namespace {

struct GenFixture {
    ArenaAllocator arena;
    StrokeGenerator g{&arena};
    // Both sides get the same widths. The edge width is added outside the core, so core 1 and edge
    // 0.5 put the transparent border 1.5 from the line.
    GenFixture(float core, float edge) {
        g.leftWidth = g.rightWidth = core;
        g.leftEdgeWidth = g.rightEdgeWidth = edge;
        g.SetToleranceParams(ToleranceParams());
    }
    void Line(std::vector<PointF> pts, bool close = false) {
        for (const PointF& p : pts)
            g.AddVertex(p.x, p.y);
        if (close)
            g.ClosePath();
        g.FinalizePath(0, 0, false, false);
    }
};

struct StrokeMesh {
    std::vector<TessVertex> v;
    std::vector<uint16_t> idx;
    bool inRange = true;
};

StrokeMesh ReadStrokeMesh(const StrokeGenerator& g) {
    StrokeMesh m;
    TessMesh q;
    uint32_t n = g.GetMesh(0, q);
    // One slot more than GetMesh reported is offered, and the vector is then cut to what
    // GetVertices says it wrote. A generator that writes more vertices than it announced therefore
    // shows up as a wrong size.
    m.v.resize(n + 1);
    m.v.resize(g.GetVertices(q, m.v.data(), uint32_t(m.v.size())));
    m.idx.resize(g.GetMeshTriCount(0) * 3);
    g.GetTrianglesI16(0, m.idx.data(), 0, g.GetMeshTriCount(0));
    // Indices are checked against the announced count n, not against the size of the vector.
    for (uint16_t i : m.idx)
        m.inRange = m.inRange && i < n;
    return m;
}

// Stops at the first triangle that contains the point, so overlapping triangles go unnoticed here.
bool Covered(const StrokeMesh& m, double x, double y) {
    for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
        TessTest::Tri tri;
        for (int k = 0; k < 3; ++k) {
            tri.x[k] = m.v[m.idx[t + k]].x;
            tri.y[k] = m.v[m.idx[t + k]].y;
        }
        if (tri.Contains(x, y))
            return true;
    }
    return false;
}

// Projects the point onto each segment and clamps the parameter to 0..1, so that beyond an end the
// distance to the end point counts. Neighbouring points must differ, since the squared segment
// length is the divisor.
double DistanceToPolyline(const std::vector<PointF>& pts, bool closed, double x, double y) {
    double best = 1e300;
    size_t n = pts.size();
    // With four points an open line gives segments 0 to 2; a closed one also gives segment 3,
    // whose end wraps round to point 0.
    for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
        PointF a = pts[i], b = pts[(i + 1) % n];
        double dx = b.x - a.x, dy = b.y - a.y;
        double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
    }
    return best;
}

TEST(StrokeGenerator, TwoPointLineWithButtCapsAndFringes) {
    GenFixture f(1, 0.5f);
    f.g.startCap = f.g.endCap = NoCap;
    f.Line({{0, 0}, {10, 0}});
    StrokeMesh m = ReadStrokeMesh(f.g);
    EXPECT_TRUE(m.inRange);
    // Start and end sections (4 each) and a transparent ring of 4 beyond each end.
    EXPECT_EQ(m.v.size(), 16u);
    // Four rows of four vertices leave three gaps, and each gap is three quads, or 6 triangles.
    EXPECT_EQ(m.idx.size() / 3, 6u + 6u + 6u);
    int core = 0;
    for (const auto& v : m.v) {
        // Flag 2 marks a core vertex at full coverage and flag 0 a transparent one. Each end of
        // the line has two core vertices, hence 4 in total.
        core += v.flags == 2;
        if (v.flags == 0) {
            EXPECT_TRUE(std::fabs(v.y) == 1.5f || v.x < 0 || v.x > 10) << v.x << "," << v.y;
        }
    }
    EXPECT_EQ(core, 4);
    // Exact comparison works because 0.5 and 10.5 have exact float values.
    for (const auto& v : m.v)
        EXPECT_TRUE(v.x == 0 || v.x == 10 || v.x == -0.5f || v.x == 10.5f) << v.x;
}

TEST(StrokeGenerator, WithoutFringesTwoVerticesPerSection) {
    GenFixture f(1, 0);
    f.g.startCap = f.g.endCap = NoCap;
    f.Line({{0, 0}, {10, 0}});
    StrokeMesh m = ReadStrokeMesh(f.g);
    // An edge width of 0 drops the fringe vertices, so one quad of 4 vertices and 6 indices
    // remains.
    EXPECT_EQ(m.v.size(), 4u);
    EXPECT_EQ(m.idx.size(), 6u);
    // Square caps move the ends out by the average core width.
    GenFixture s(1, 0);
    s.g.startCap = s.g.endCap = SquareCap;
    s.Line({{0, 0}, {10, 0}});
    StrokeMesh ms = ReadStrokeMesh(s.g);
    float lo = 1e9f, hi = -1e9f;
    for (const auto& v : ms.v)
        lo = std::min(lo, v.x), hi = std::max(hi, v.x);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 11.0f);
}

TEST(StrokeGenerator, StylesAndCoverageFlags) {
    GenFixture f(0, 0.5f);
    f.g.leftStyle = 3;
    f.g.rightStyle = 4;
    f.g.startCap = f.g.endCap = NoCap;
    f.Line({{0, 0}, {10, 0}});
    StrokeMesh m = ReadStrokeMesh(f.g);
    int left = 0, right = 0;
    for (const auto& v : m.v) {
        left += v.style1 == 3 && v.flags == 2;
        right += v.style1 == 4 && v.flags == 2;
    }
    // Separate right core vertices although both core widths are 0.
    EXPECT_EQ(left, 2);
    // Two vertices for each style: one at either end of the line.
    EXPECT_EQ(right, 2);
}

// The stroke covers everything within its core width of the line and nothing beyond its
// outer width, for every join and cap.
TEST(StrokeGenerator, CoversTheCoreForEveryJoinAndCap) {
    // The turn at (82, 20) is only about 4.5 degrees wide. With an outer width of 4 an uncut miter
    // would reach some 100 units there, far past the limit tested below.
    const std::vector<PointF> zigzag = {{10, 10}, {60, 14}, {30, 40}, {80, 70}, {82, 20}, {84, 72}};
    for (int32_t join : {MiterJoin, MiterBevelJoin, RoundJoin, BevelJoin}) {
        for (int32_t cap : {NoCap, SquareCap, RoundCap}) {
            for (bool closed : {false, true}) {
                GenFixture f(3, 1);
                f.g.lineJoin = join;
                f.g.startCap = f.g.endCap = cap;
                std::vector<PointF> pts =
                    closed ? std::vector<PointF>{{10, 10}, {60, 14}, {30, 40}, {80, 70}} : zigzag;
                f.Line(pts, closed);
                StrokeMesh m = ReadStrokeMesh(f.g);
                ASSERT_TRUE(m.inRange) << join << " " << cap << " " << closed;
                // Failures are counted over the whole grid of about 13,800 samples, so a broken
                // combination reports two numbers and not thousands of lines.
                int missed = 0, outside = 0;
                for (double y = 0.3; y < 90; y += 0.83) {
                    for (double x = 0.2; x < 100; x += 0.79) {
                        double d = DistanceToPolyline(pts, closed, x, y);
                        // Ends are excluded from the core test for butt caps.
                        bool nearEnd = !closed && (std::hypot(x - pts.front().x, y - pts.front().y) < 5 ||
                                                   std::hypot(x - pts.back().x, y - pts.back().y) < 5);
                        // A bevel cuts the round corner off: the outer side of vertices is left out.
                        bool nearCorner = false;
                        // The radius of 3.5 is a little more than the core width of 3, so the
                        // whole cut corner is left out.
                        if (join == MiterBevelJoin || join == BevelJoin)
                            for (const PointF& p : pts)
                                nearCorner = nearCorner || std::hypot(x - p.x, y - p.y) < 3.5;
                        bool cov = Covered(m, x, y);
                        // 2.6 stays 0.4 inside the core width of 3, which leaves room for arcs
                        // that are drawn as straight pieces.
                        if (d < 2.6 && !nearEnd && !nearCorner && !cov)
                            ++missed;
                        // Miters may reach further: only plainly far points count.
                        if (d > 4.5 * 3 + 1 && cov)
                            ++outside;
                    }
                }
                EXPECT_EQ(missed, 0) << "join " << join << " cap " << cap << " closed " << closed;
                EXPECT_EQ(outside, 0) << "join " << join << " cap " << cap << " closed " << closed;
            }
        }
    }
}

TEST(StrokeGenerator, SharpCornersAndTurnBacksAreBevelled) {
    for (int32_t join : {MiterJoin, MiterBevelJoin}) {
        GenFixture f(2, 0.5f);
        f.g.lineJoin = join;
        f.g.startCap = f.g.endCap = NoCap;
        f.Line({{0, 0}, {50, 0}, {0, 3}}); // a very sharp corner
        StrokeMesh m = ReadStrokeMesh(f.g);
        // The largest x shows how far the join sticks out past the corner at x = 50. The bound
        // below is 58.5, where 2.5 is the core width plus the fringe.
        float far = 0;
        for (const auto& v : m.v)
            far = std::max(far, v.x);
        // Cut well before the miter point (which lies some 80 units out).
        EXPECT_LT(far, 50 + 2.5f * 3 + 1) << join;
        EXPECT_GT(far, 50.0f) << join;
    }
    GenFixture f(2, 0.5f);
    f.g.lineJoin = MiterJoin;
    f.g.startCap = f.g.endCap = NoCap;
    f.Line({{0, 0}, {50, 0}, {20, 0}}); // turns back on itself
    StrokeMesh m = ReadStrokeMesh(f.g);
    EXPECT_TRUE(m.inRange);
    // Exactly opposite directions have no miter point, as the two borders are parallel. A NaN or
    // infinite coordinate would also fail this comparison.
    for (const auto& v : m.v)
        EXPECT_LT(std::fabs(v.x), 100.0f);
}

TEST(StrokeGenerator, ClosedRingLeavesNoPlaceholder) {
    GenFixture f(1, 0.5f);
    f.g.lineJoin = MiterJoin;
    // ClosePath is not called here: the ring closes because the last point repeats the first.
    f.Line({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    StrokeMesh m = ReadStrokeMesh(f.g);
    EXPECT_TRUE(m.inRange);
    EXPECT_GT(m.idx.size(), 0u);
    // The ring is closed: the middle of the last side is covered.
    EXPECT_TRUE(Covered(m, 0.3, 5.1));
    // The centre is 5 units from every side and the stroke reaches only 1.5, so a triangle cutting
    // across the ring would be caught here.
    EXPECT_FALSE(Covered(m, 5, 5));
}

TEST(StrokeGenerator, ZeroToleranceKeepsRoundPartsBounded) {
    GenFixture f(5, 0.5f);
    // With a tolerance of 0 the arc step count must come from kMaxArcSteps, as no finite number of
    // steps would meet the tolerance.
    f.g.curveTolerance = 0;
    f.Line({{0, 0}, {50, 0}, {50, 50}});
    EXPECT_LT(f.g.GetVertexCount(), 4 * (StrokeGenerator::kMaxArcSteps + 8) * 2);
    EXPECT_GT(f.g.GetMeshTriCount(0), 0u);
}

} // namespace
} // namespace Render
} // namespace Rediduduv
