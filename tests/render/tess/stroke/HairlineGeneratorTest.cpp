#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/tess/TessTestUtil.h"
#include "render/tess/stroke/HairlineGenerator.h"

namespace Rediduduv {
namespace Render {
namespace {

struct HairFixture {
    ArenaAllocator arena;
    HairlineGenerator h{&arena};
    HairFixture() {
        h.hairlineWidth = 1.0f;
        h.SetToleranceParams(ToleranceParams());
    }
    void Path(std::vector<PointF> pts) {
        for (const PointF& p : pts)
            h.AddVertex(p.x, p.y);
        h.FinalizePath(0, 1, false, false);
    }
};

struct HairlineMesh {
    std::vector<TessVertex> v;
    std::vector<uint16_t> idx;
};

HairlineMesh ReadHairlineMesh(const HairlineGenerator& h) {
    HairlineMesh m;
    TessMesh q;
    m.v.resize(h.GetMesh(0, q) + 1);
    m.v.resize(h.GetVertices(q, m.v.data(), uint32_t(m.v.size())));
    m.idx.resize(h.GetMeshTriCount(0) * 3);
    h.GetTrianglesI16(0, m.idx.data(), 0, h.GetMeshTriCount(0));
    return m;
}

double Area(const HairlineMesh& m) {
    double a = 0;
    for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
        const TessVertex &p = m.v[m.idx[t]], &q = m.v[m.idx[t + 1]], &r = m.v[m.idx[t + 2]];
        a += std::fabs(0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)));
    }
    return a;
}

// Coverage count at (x, y) over every triangle.
int Covers(const HairlineMesh& m, double x, double y) {
    int n = 0;
    for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
        TessTest::Tri tri;
        for (int k = 0; k < 3; ++k) {
            tri.x[k] = m.v[m.idx[t + k]].x;
            tri.y[k] = m.v[m.idx[t + k]].y;
        }
        n += tri.Contains(x, y);
    }
    return n;
}

TEST(HairlineGenerator, SingleSegmentIsSurroundedByItsFringe) {
    HairFixture f;
    f.Path({{0, 0}, {100, 30}});
    f.h.Generate();
    EXPECT_EQ(f.h.GetGraphVertexCount(), 2u);
    EXPECT_EQ(f.h.GetDirectedEdgeCount(), 2u);
    HairlineMesh m = ReadHairlineMesh(f.h);
    ASSERT_EQ(f.h.GetMeshCount(), 1u);
    for (size_t i = 0; i < m.idx.size(); ++i)
        ASSERT_LT(m.idx[i], m.v.size());
    EXPECT_EQ(m.v[0].flags, 2u); // line vertices at full coverage
    EXPECT_EQ(m.v.back().flags, 0u);
    // Two sides of width 1 along the segment, and the ends widened by the turn-back rule.
    const double len = std::hypot(100.0, 30.0);
    EXPECT_GT(Area(m), 2 * len);
    EXPECT_LT(Area(m), 2 * len + 10);
    // Covered on both sides, once.
    EXPECT_EQ(Covers(m, 50, 15 + 0.5), 1);
    EXPECT_EQ(Covers(m, 50, 15 - 0.5), 1);
    EXPECT_EQ(Covers(m, 50, 18), 0);
}

TEST(HairlineGenerator, CrossingLinesShareOneVertexAndCoverOnce) {
    HairFixture f;
    f.Path({{0, 0}, {100, 100}});
    f.Path({{0, 100}, {100, 0}});
    f.h.Generate();
    EXPECT_EQ(f.h.GetGraphVertexCount(), 5u);
    EXPECT_EQ(f.h.GetDirectedEdgeCount(), 8u);
    HairlineMesh m = ReadHairlineMesh(f.h);
    // No point near the crossing is covered twice, and the arms are covered on both sides.
    int covered = 0;
    for (double y = 40.13; y < 60; y += 0.37)
        for (double x = 40.07; x < 60; x += 0.41) {
            int c = Covers(m, x, y);
            EXPECT_LE(c, 1) << x << "," << y;
            covered += c;
        }
    EXPECT_GT(covered, 100);
    EXPECT_EQ(Covers(m, 30.3, 30.0), 1);
    EXPECT_EQ(Covers(m, 30.0, 70.3), 1);
}

TEST(HairlineGenerator, DuplicatesHorizontalsAndSnappedPoints) {
    {
        HairFixture f; // the same segment twice: one edge pair
        f.Path({{0, 0}, {50, 20}});
        f.Path({{50, 20}, {0, 0}});
        f.h.Generate();
        EXPECT_EQ(f.h.GetGraphVertexCount(), 2u);
        EXPECT_EQ(f.h.GetDirectedEdgeCount(), 2u);
    }
    {
        HairFixture f; // a horizontal segment is one edge
        f.Path({{0, 10}, {50, 10}});
        f.h.Generate();
        EXPECT_EQ(f.h.GetDirectedEdgeCount(), 2u);
        EXPECT_GT(Area(ReadHairlineMesh(f.h)), 100);
    }
    {
        HairFixture f; // a vertical line crossing a horizontal one is cut on both
        f.Path({{0, 10}, {50, 10}});
        f.Path({{20, 0}, {20, 30}});
        f.h.Generate();
        EXPECT_EQ(f.h.GetGraphVertexCount(), 5u);
        EXPECT_EQ(f.h.GetDirectedEdgeCount(), 8u);
    }
    {
        HairFixture f; // y values closer than |y| * epsilon share a scanline
        f.Path({{0, 100}, {50, 100.0001f}});
        f.h.Generate();
        EXPECT_EQ(f.h.GetOutVertex(0).y, f.h.GetOutVertex(1).y);
    }
    {
        HairFixture f; // a lone point is dropped
        f.Path({{5, 5}});
        f.h.Generate();
        EXPECT_EQ(f.h.GetMeshCount(), 0u);
        EXPECT_EQ(f.h.GetVertexCount(), 0u);
    }
}

TEST(HairlineGenerator, GentleTurnsTakeOneFringeVertex) {
    HairFixture f;
    f.Path({{0, 0}, {50, 0}, {100, 10}}); // about 11 degrees at (50, 0)
    f.h.Generate();
    // Loop: 0 -> 50 -> 100 -> 50 (back): the gentle vertex is passed twice, one fringe point
    // each time; the two ends turn back (two points each).
    EXPECT_EQ(f.h.GetGraphVertexCount(), 3u);
    EXPECT_EQ(f.h.GetVertexCount(), 3u + 1 + 1 + 2 + 2);
    EXPECT_EQ(HairlineGenerator::PseudoAngle(1, 0), 0.0f);
    EXPECT_EQ(HairlineGenerator::PseudoAngle(0, 1), 0.5f);
    EXPECT_EQ(HairlineGenerator::PseudoAngle(-1, 0), -1.0f);
    EXPECT_EQ(HairlineGenerator::PseudoAngle(0, -1), -0.5f);
}

} // namespace
} // namespace Render
} // namespace Rediduduv
