/*
 * Checks the outlines that Stroker makes from a polyline, by point count, by position and, in the
 * last test, by filled area. StrokeFixture feeds points to the stroker and has it emit into a
 * ContourRecorder, which keeps each finished contour for comparison. Width, join, caps and miter
 * limit are set before Line, since Line generates the stroke at once. The last test sends the
 * outline to a real Tessellator and also uses the stroker as the target of a flattened curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/math/GeometryFlatten.h"
#include "render/tess/TessTestUtil.h"
#include "render/tess/Tessellator.h"
#include "render/tess/stroke/Stroker.h"

namespace Rediduduv {
namespace Render {
namespace {

// Records the contours a stroker emits.
class ContourRecorder final : public GeometryGenerator {
public:
    // One entry for each FinalizePath call, with its pair of styles at the same index in styles.
    std::vector<std::vector<PointF>> contours;
    // Points received since the last FinalizePath.
    std::vector<PointF> current;
    int closes = 0;
    std::vector<std::pair<uint32_t, uint32_t>> styles;

    // Does nothing, so contours recorded earlier survive a call from the stroker.
    void Clear() override {}
    float GetLastX() const override { return current.empty() ? 0 : current.back().x; }
    float GetLastY() const override { return current.empty() ? 0 : current.back().y; }
    void AddVertex(float x, float y) override { current.push_back(PointF(x, y)); }
    void ClosePath() override { ++closes; }
    // The contour is copied before current is emptied, so the next one starts without points.
    void FinalizePath(uint32_t l, uint32_t r, bool, bool) override {
        contours.push_back(current);
        current.clear();
        styles.push_back({l, r});
    }
    void Transform(const Matrix2x4&) override {}
    Matrix2x4& StretchTo(Matrix2x4& m, float, float, float, float) override { return m; }
    // The recorder builds no mesh, so the queries from here on report nothing to read.
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetMeshCount() const override { return 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return 0; }
    uint32_t GetMeshTriCount(uint32_t) const override { return 0; }
    uint32_t GetMesh(uint32_t, TessMesh&) const override { return 0; }
    uint32_t GetVertices(TessMesh&, TessVertex*, uint32_t) const override { return 0; }
    void GetTrianglesI16(uint32_t, uint16_t*, uint32_t, uint32_t) const override {}
};

struct StrokeFixture {
    ArenaAllocator arena;
    Stroker s{&arena};
    ContourRecorder rec;
    // Can be called repeatedly on one fixture: contours from all calls add up in rec.
    void Line(std::vector<PointF> pts, bool close = false) {
        for (const PointF& p : pts)
            s.AddVertex(p.x, p.y);
        if (close)
            s.ClosePath();
        s.GenerateStroke(rec);
    }
};

void ExpectPoints(const std::vector<PointF>& got, const std::vector<PointF>& want, const char* what) {
    // A failed ASSERT leaves only this helper, before the loop could index past the shorter list;
    // the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << what << " point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << what << " point " << i;
    }
}

TEST(Stroker, DegenerateLinesProduceNothing) {
    StrokeFixture f;
    f.Line({{5, 5}});
    f.Line({{5, 5}, {5, 5}, {5, 5}});
    // The NaN point must not count as a second point, or the line would no longer be degenerate.
    f.Line({{5, 5}, {NAN, 1}});
    EXPECT_TRUE(f.rec.contours.empty());
    // These checks cover all three lines above. The stroker must also have dropped its input, so
    // that no leftover point gets into the next stroke.
    EXPECT_EQ(f.s.GetLineVertexCount(), 0u);
    EXPECT_FALSE(f.s.IsClosed());
}

TEST(Stroker, OpenLineCaps) {
    struct Case {
        int32_t cap;
        std::vector<PointF> want;
    } cases[] = {
        {NoCap, {{0, 2}, {0, -2}, {10, -2}, {10, 2}}},
        {SquareCap, {{-2, 2}, {-2, -2}, {12, -2}, {12, 2}}},
        {7, {{0, 2}, {0, -2}, {10, -2}, {10, 2}}}, // unknown codes act as no cap
    };
    // The width is the distance from the line to each border, so 2 gives a stroke 4 units across.
    // The single contour crosses the start from y = 2 to -2, runs along y = -2 and returns along y
    // = 2. A square cap moves the ends out by the width, to -2 and 12.
    for (const Case& c : cases) {
        StrokeFixture f;
        f.s.width = 2;
        f.s.startCap = f.s.endCap = c.cap;
        f.Line({{0, 0}, {10, 0}});
        ASSERT_EQ(f.rec.contours.size(), 1u);
        ExpectPoints(f.rec.contours[0], c.want, "cap");
        EXPECT_EQ(f.rec.closes, 1);
        EXPECT_EQ(f.rec.styles[0], (std::pair<uint32_t, uint32_t>(0, 1)));
    }
}

TEST(Stroker, RoundCapPointCountsFollowTheWidth) {
    // Each pair is a width and the number of arc points between the two corners of a cap. For
    // width 0.5 that makes 2 * (1 + 2) = 6 points, for width 50 it makes 34.
    const std::pair<float, size_t> table[] = {{0.5f, 1}, {1, 2}, {2, 3}, {5, 5}, {10, 7}, {50, 15}};
    for (auto [w, between] : table) {
        StrokeFixture f;
        f.s.width = w;
        f.Line({{0, 0}, {100, 0}});
        ASSERT_EQ(f.rec.contours.size(), 1u);
        // Two caps, each with its two corners and the points between.
        EXPECT_EQ(f.rec.contours[0].size(), 2 * (between + 2)) << w;
        for (const PointF& p : f.rec.contours[0]) {
            // Corners and arc points alike lie one width away from the nearer end of the line. The
            // allowed error grows with the width.
            float d = std::min(std::hypot(p.x, p.y), std::hypot(p.x - 100, p.y));
            EXPECT_NEAR(d, w, 1e-3 * w) << w;
        }
    }
}

TEST(Stroker, ZeroToleranceKeepsArcsBounded) {
    StrokeFixture f;
    f.s.width = 10;
    f.s.curveTolerance = 0;
    f.Line({{0, 0}, {100, 0}, {100, 100}});
    ASSERT_EQ(f.rec.contours.size(), 1u);
    // Three round parts, the two caps and the corner, are each bounded by kMaxArcPoints and a few
    // border points. The lower bound of 100 shows that the arcs are still finely divided and not
    // collapsed.
    EXPECT_LE(f.rec.contours[0].size(), 3 * (Stroker::kMaxArcPoints + 2) + 2);
    EXPECT_GT(f.rec.contours[0].size(), 100u);
}

TEST(Stroker, ClosedSquareWithMitersGivesTwoFourPointContours) {
    for (bool explicitClose : {true, false}) {
        StrokeFixture f;
        f.s.width = 2;
        f.s.lineJoin = MiterJoin;
        std::vector<PointF> sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        // The closing is given either by ClosePath or by repeating the first point. Both must lead
        // to the same result, so the repeat may not become a fifth corner.
        if (!explicitClose)
            sq.push_back({0, 0});
        f.Line(sq, explicitClose);
        ASSERT_EQ(f.rec.contours.size(), 2u);
        std::vector<PointF> a = f.rec.contours[0], b = f.rec.contours[1];
        ASSERT_EQ(a.size(), 4u);
        ASSERT_EQ(b.size(), 4u);
        // One border is the square grown by 2, the other shrunk by 2.
        auto extent = [](const std::vector<PointF>& c) {
            float lo = 1e9f, hi = -1e9f;
            for (const PointF& p : c)
                lo = std::min(lo, p.x), hi = std::max(hi, p.x);
            return hi - lo;
        };
        float ea = extent(a), eb = extent(b);
        // The outer border runs from -2 to 12 and the inner one from 2 to 8. Taking the larger and
        // the smaller extent leaves open which contour comes first.
        EXPECT_NEAR(std::max(ea, eb), 14, 1e-4);
        EXPECT_NEAR(std::min(ea, eb), 6, 1e-4);
    }
}

TEST(Stroker, CornersBeyondTheMiterLimit) {
    // The line doubles back along itself.
    {
        StrokeFixture f;
        f.s.width = 1;
        f.s.lineJoin = MiterJoin;
        f.s.miterLimit = 3;
        f.s.startCap = f.s.endCap = NoCap;
        f.Line({{0, 0}, {10, 0}, {5, 0}});
        // Forward side: cap (0,-1),(0,1); join pushed forward by 3 widths past (10,1).
        ASSERT_EQ(f.rec.contours.size(), 1u);
        const auto& c = f.rec.contours[0];
        ASSERT_GE(c.size(), 4u);
        // The first two points belong to the start cap, so the join begins at index 2. Its x is 10
        // plus the miter limit of 3 times the width of 1.
        ExpectPoints({c[2], c[3]}, {{13, -1}, {13, 1}}, "doubling back, miter");
    }
    {
        StrokeFixture f;
        f.s.width = 1;
        f.s.lineJoin = MiterBevelJoin;
        f.s.startCap = f.s.endCap = NoCap;
        f.Line({{0, 0}, {10, 0}, {5, 0}});
        const auto& c = f.rec.contours[0];
        // Under the same turn this join is not pushed forward: its two points stay at the x of the
        // vertex.
        ExpectPoints({c[2], c[3]}, {{10, -1}, {10, 1}}, "doubling back, bevel");
    }
    {
        // A sharp corner: cut square at miterLimit * width from the vertex.
        StrokeFixture f;
        f.s.width = 1;
        f.s.lineJoin = MiterJoin;
        f.s.miterLimit = 2;
        f.s.startCap = f.s.endCap = NoCap;
        // The corner is about 5.7 degrees wide, so its full miter would lie some 20 units out,
        // well beyond the limit of 2.
        f.Line({{0, 0}, {10, 0}, {0, 1}});
        const auto& c = f.rec.contours[0];
        ASSERT_GE(c.size(), 4u);
        // The outer side is the second half of the contour (after the end cap).
        bool cut = false;
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            float d0 = std::hypot(c[i].x - 10, c[i].y), d1 = std::hypot(c[i + 1].x - 10, c[i + 1].y);
            // Two neighbouring points that both lie past the vertex are taken as the cut edge.
            if (c[i].x > 10 && c[i + 1].x > 10) {
                cut = true;
                // Both cut points lie on the line at distance 2 from the vertex along the bisector.
                EXPECT_NEAR(c[i].x, 12, 0.05);
                // The bisector is tilted about 2.9 degrees from the x axis, which moves the two
                // points a little to either side of x = 12; 0.05 just allows for that.
                EXPECT_NEAR(c[i + 1].x, 12, 0.05);
                // The cut is 2 units out only on the bisector. Its ends lie about 0.9 to the side,
                // which puts them roughly 2.19 from the vertex.
                EXPECT_GT(d0, 2);
                EXPECT_GT(d1, 2);
            }
        }
        // Without this the test would pass even if the loop had found no cut edge.
        EXPECT_TRUE(cut);
    }
}

TEST(Stroker, FlatCornersAndZeroWidth) {
    for (int32_t join : {RoundJoin, BevelJoin}) {
        StrokeFixture f;
        f.s.width = 2;
        f.s.lineJoin = join;
        f.s.startCap = f.s.endCap = NoCap;
        // The line turns by only 0.001 radians at (10, 0), and such a corner takes one point on
        // each side whatever the join.
        f.Line({{0, 0}, {10, 0}, {20, 0.01f}});
        // cap 2 + join 1 + cap 2 + join 1
        EXPECT_EQ(f.rec.contours[0].size(), 6u) << join;
    }
    StrokeFixture f;
    f.s.width = 0;
    f.Line({{0, 0}, {10, 0}, {10, 10}});
    // Both borders fall onto the line, so the contour runs out and back along it. Each end appears
    // once and the corner twice, once in each direction.
    ExpectPoints(f.rec.contours[0], {{0, 0}, {10, 0}, {10, 10}, {10, 0}}, "width 0");
}

TEST(Stroker, ClosePathOnTwoPointsStrokesAClosedLine) {
    StrokeFixture f;
    f.s.width = 1;
    f.s.lineJoin = BevelJoin;
    f.Line({{0, 0}, {10, 0}}, true);
    EXPECT_EQ(f.rec.contours.size(), 2u); // both borders, no caps
    StrokeFixture g;
    // Three points and ClosePath add the segment from (10, 10) to (0, 0), so this line too has two
    // borders and no caps.
    g.Line({{0, 0}, {10, 0}, {10, 10}}, true); // the closing segment is added
    ASSERT_EQ(g.rec.contours.size(), 2u);
}

TEST(Stroker, OffsetContourOfAClosedLine) {
    StrokeFixture f;
    f.s.width = 1;
    f.s.lineJoin = MiterJoin;
    // The points are added directly because Line would generate the full stroke and use them up.
    for (PointF p : {PointF(0, 0), PointF(10, 0), PointF(10, 10), PointF(0, 10)})
        f.s.AddVertex(p.x, p.y);
    f.s.ClosePath();
    f.s.GenerateOffsetContour(f.rec, false);
    // Only one border is emitted, where GenerateStroke would give two for a closed line. With
    // miters it has one point for each corner.
    ASSERT_EQ(f.rec.contours.size(), 1u);
    EXPECT_EQ(f.rec.contours[0].size(), 4u);
    // As with a full stroke, the input line is gone afterwards.
    EXPECT_EQ(f.s.GetLineVertexCount(), 0u);
}

TEST(Stroker, StrokedOutlineFillsTheStrokeArea) {
    // A stroke filled through the tessellator with the single-style rule.
    ArenaAllocator sa, wa, oa;
    Stroker s(&sa);
    Tessellator t(&wa, &oa);
    t.SetFillRule(2);
    // No antialiasing edge, which would add its own triangles to the area measured below.
    t.SetEdgeAAWidth(0);
    s.width = 2;
    s.startCap = s.endCap = SquareCap;
    s.lineJoin = MiterJoin;
    s.AddVertex(0, 0);
    s.AddVertex(20, 0);
    s.AddVertex(20, 20);
    s.GenerateStroke(t);
    t.Tessellate();
    // Absolute areas are summed, so a region covered twice would count twice. The expected 96 + 96
    // - 16 = 176 therefore also shows that the overlap of the two bars is filled only once.
    double area = 0;
    for (const auto& tri : TessTest::Read(t).tris)
        area += std::fabs(tri.Area());
    // Two 24x4 bars overlapping in a 4x4 corner square.
    EXPECT_NEAR(area, 24 * 4 * 2 - 16, 1e-2);

    // A curve flattened straight into the stroker.
    s.AddVertex(0, 0);
    // The stroker was emptied by GenerateStroke, so it can take a new line here, with the
    // flattener adding points to it directly.
    FlattenQuadraticCurve(s, ToleranceParams(), 50, 50, 100, 0);
    EXPECT_GT(s.GetLineVertexCount(), 4u);
    // The comparison is exact: the last flattened point has to be the given end point itself,
    // without rounding error.
    EXPECT_EQ(s.GetLastX(), 100.0f);
}

} // namespace
} // namespace Render
} // namespace Rediduduv
