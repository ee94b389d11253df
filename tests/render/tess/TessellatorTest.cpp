#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/tess/TessTestHeap.h"
#include "render/tess/TessTestUtil.h"
#include "render/tess/Tessellator.h"

namespace Rediduduv {
namespace Render {
namespace {

using TessTest::Path;

struct Fixture {
    ArenaAllocator work, out;
    Tessellator t;
    explicit Fixture(Heap* heap = nullptr, int rule = 0) : work(heap), out(heap), t(&work, &out) {
        t.SetFillRule(rule);
        t.SetEdgeAAWidth(0);
        t.SetToleranceParams(ToleranceParams());
    }
    void Add(std::vector<std::pair<float, float>> pts, uint32_t l, uint32_t r, bool lc = false,
             bool rc = false) {
        for (auto& p : pts)
            t.AddVertex(p.first, p.second);
        t.FinalizePath(l, r, lc, rc);
    }
};

std::vector<TessVertex> MeshVertices(const Tessellator& t, uint32_t mesh) {
    TessMesh m;
    t.GetMesh(mesh, m);
    std::vector<TessVertex> v(t.GetVertexCount() + 1);
    uint32_t n = t.GetVertices(m, v.data(), uint32_t(v.size()));
    v.resize(n);
    return v;
}

std::vector<uint16_t> MeshIndices(const Tessellator& t, uint32_t mesh) {
    std::vector<uint16_t> idx(t.GetMeshTriCount(mesh) * 3);
    t.GetTrianglesI16(mesh, idx.data(), 0, t.GetMeshTriCount(mesh));
    return idx;
}

double StyleArea(const Tessellator& t, uint32_t style) {
    double a = 0;
    for (const auto& tri : TessTest::Read(t).tris)
        if (tri.style == style)
            a += std::fabs(tri.Area());
    return a;
}

TEST(Tessellator, NoPathGivesOneEmptyMesh) {
    Fixture f;
    f.t.Tessellate();
    EXPECT_EQ(f.t.GetMeshCount(), 1u);
    EXPECT_EQ(f.t.GetMeshVertexCount(0), 0u);
    EXPECT_EQ(f.t.GetMeshTriCount(0), 0u);
    EXPECT_EQ(f.t.GetVertexCount(), 0u);
}

TEST(Tessellator, LoneTriangleTakesTheFastPathInEitherTurn) {
    struct Case {
        std::vector<std::pair<float, float>> pts;
        std::vector<std::pair<float, float>> expect;
    } cases[] = {
        {{{0, 0}, {10, 0}, {0, 10}, {0, 0}}, {{0, 0}, {10, 0}, {0, 10}}},
        // Turning the other way, the points are taken from the last distinct one backwards.
        {{{0, 0}, {0, 10}, {10, 0}, {0, 0}}, {{10, 0}, {0, 10}, {0, 0}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.Add(c.pts, 0, 5);
        EXPECT_EQ(f.t.GetPathKind(0), 1u);
        f.t.Tessellate();
        ASSERT_EQ(f.t.GetMeshCount(), 1u);
        TessMesh m;
        EXPECT_EQ(f.t.GetMesh(0, m), 3u);
        EXPECT_EQ(m.style1, 5u);
        EXPECT_EQ(m.style2, 5u);
        EXPECT_EQ(m.flags, 8u);
        auto v = MeshVertices(f.t, 0);
        ASSERT_EQ(v.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v[i].x, c.expect[i].first);
            EXPECT_EQ(v[i].y, c.expect[i].second);
            EXPECT_EQ(v[i].flags, 10u);
            EXPECT_EQ(v[i].style1, 5u);
        }
        EXPECT_EQ(MeshIndices(f.t, 0), (std::vector<uint16_t>{0, 1, 2}));
    }
}

TEST(Tessellator, ConvexQuadTakesTheFastPath) {
    Fixture f;
    f.Add({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 3, 0);
    EXPECT_EQ(f.t.GetPathKind(0), 2u);
    f.t.Tessellate();
    auto v = MeshVertices(f.t, 0);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[2].x, 10.0f);
    EXPECT_EQ(v[2].y, 10.0f);
    EXPECT_EQ(MeshIndices(f.t, 0), (std::vector<uint16_t>{1, 2, 0, 0, 2, 3}));
}

TEST(Tessellator, ShapesThatMissTheFastPathGoThroughTheSweep) {
    struct Case {
        const char* name;
        std::vector<Path> paths;
        int rule;
        double area;
    } cases[] = {
        {"triangle twice",
         {{{{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 0, 5}, {{{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 0, 5}},
         0,
         50},
        {"concave quad", {{{{0, 0}, {10, 0}, {2, 2}, {0, 10}, {0, 0}}, 0, 5}}, 0, 20},
        {"both sides filled", {{{{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 2, 5}}, 0, 50},
        {"single-style rule", {{{{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 0, 5}}, 2, 50},
    };
    for (const Case& c : cases) {
        Fixture f(nullptr, c.rule);
        TessTest::Feed(f.t, c.paths);
        f.t.Tessellate();
        TessMesh m;
        f.t.GetMesh(0, m);
        EXPECT_EQ(m.style1, 0u) << c.name; // the general mesh 0, not a fast-path mesh
        uint32_t style = c.rule == 2 ? 1 : 5;
        EXPECT_NEAR(StyleArea(f.t, style), c.area, 1e-3) << c.name;
        for (const auto& v : MeshVertices(f.t, 0))
            EXPECT_EQ(v.flags, 2u) << c.name;
    }
}

// A convex outline of many corners (a disc's chords) is cut by halving, not by the sweep's strip
// across its width: the inner edges' length is the halving's sum, worked by hand for a regular
// 32-gon of radius r: 2r (16 sin(pi/16) + 8 sin(pi/8) + 4 sin(pi/4) + 1) = 20.02 r (the strip's
// is about 37 r). Half the triangles are ears two chords long, inside a 16-pixel square.
TEST(Tessellator, ConvexOutlineIsCutByHalvingIntoShortInnerEdges) {
    constexpr int kCorners = 32;
    constexpr double kR = 22.0, kPi = 3.14159265358979323846;
    for (bool band : {false, true}) {
        Fixture f;
        if (band)
            f.t.SetEdgeAAWidth(0.5f);
        std::vector<std::pair<float, float>> pts;
        for (int i = 0; i <= kCorners; ++i) {
            // From the top, so that the sweep keeps the outline in one piece.
            const double a = 2 * kPi * (i % kCorners) / kCorners - kPi / 2;
            pts.push_back({float(100 + kR * std::cos(a)), float(100 + kR * std::sin(a))});
        }
        // Two styles on the outline's sides (as a shape's fill and what lies outside it): with
        // the band, the fill's triangles are moved inwards, as the scene's fills are.
        f.Add(pts, 0, 1);
        f.t.Tessellate();
        std::vector<TessTest::Tri> inside;
        for (const auto& tri : TessTest::Read(f.t).tris)
            if (!band || tri.Solid())
                inside.push_back(tri);
        ASSERT_EQ(inside.size(), size_t(kCorners - 2)) << band;
        double area = 0, perimeters = 0;
        size_t small = 0;
        int positive = 0;
        for (const auto& t : inside) {
            area += std::fabs(t.Area());
            positive += t.Area() > 0;
            for (int k = 0; k < 3; ++k)
                perimeters += std::hypot(t.x[(k + 1) % 3] - t.x[k], t.y[(k + 1) % 3] - t.y[k]);
            const double w = *std::max_element(t.x, t.x + 3) - *std::min_element(t.x, t.x + 3);
            const double h = *std::max_element(t.y, t.y + 3) - *std::min_element(t.y, t.y + 3);
            small += w < 16 && h < 16;
        }
        // Every triangle turns one way; the outline's edges are walked once, inner ones twice.
        EXPECT_TRUE(positive == 0 || positive == kCorners - 2) << band;
        // With the band the fill may be moved inwards: its radius is read from its corners.
        double r = 0;
        for (const auto& t : inside)
            for (int k = 0; k < 3; ++k)
                r += std::hypot(t.x[k] - 100, t.y[k] - 100) / (3.0 * inside.size());
        const double outline = 2 * kCorners * r * std::sin(kPi / kCorners);
        const double inner = (perimeters - outline) / 2;
        EXPECT_NEAR(area, kCorners / 2.0 * r * r * std::sin(2 * kPi / kCorners), 0.02 * r * r) << band;
        EXPECT_LT(inner, 20.1 * r) << band;
        EXPECT_GE(small, size_t(kCorners / 2)) << band;
    }
}

TEST(Tessellator, DroppedPathsLeaveNoTrace) {
    Fixture f;
    f.Add({{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 4, 4); // equal styles
    f.Add({{5, 5}}, 0, 1);                           // one point
    EXPECT_EQ(f.t.GetPointCount(), 0u);
    EXPECT_EQ(f.t.GetPathCount(), 0u);
    f.Add({{0, 0}, {NAN, 1}, {0, 10}, {0, 0}}, 0, 1); // a NaN would break the sweep's order
    f.Add({{0, 0}, {INFINITY, 1}, {0, 10}, {0, 0}}, 0, 1);
    f.Add({{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 0, 70000); // styles are 16-bit in the output
    EXPECT_EQ(f.t.GetPointCount(), 0u);
    f.t.Tessellate();
    EXPECT_EQ(f.t.GetMeshTriCount(0), 0u);

    Fixture s(nullptr, 2);
    s.Add({{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 2, 7); // filled on both sides
    EXPECT_EQ(s.t.GetPathCount(), 0u);
    s.Add({{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 0, 9);
    s.Add({{20, 0}, {30, 0}, {20, 10}, {20, 0}}, 0, 9);
    s.t.Tessellate();
    EXPECT_NEAR(StyleArea(s.t, 1), 100, 1e-3);
    EXPECT_EQ(StyleArea(s.t, 9), 0);
}

// Outlines that enclose nothing give no triangle: points on one line, there and back, in either
// direction and whatever their spacing; a fill next to them is drawn whole.
TEST(Tessellator, CollinearOutlinesGiveNoTriangle) {
    for (int rule : {0, 1}) {
        SCOPED_TRACE(rule);
        Fixture f(nullptr, rule);
        f.Add({{0, 0}, {10, 10}, {25, 25}, {30, 30}, {0, 0}}, 0, 1);
        f.Add({{40, 0}, {40, 30}, {40, 10}, {40, 20}, {40, 0}}, 0, 1);
        f.t.Tessellate();
        EXPECT_EQ(StyleArea(f.t, 1), 0.0);
        for (uint32_t m = 0; m < f.t.GetMeshCount(); ++m)
            EXPECT_EQ(f.t.GetMeshTriCount(m), 0u);

        Fixture g(nullptr, rule);
        g.Add({{0, 0}, {10, 10}, {25, 25}, {30, 30}, {0, 0}}, 0, 1);
        g.Add({{50, 0}, {60, 0}, {60, 10}, {50, 10}, {50, 0}}, 0, 1);
        g.t.Tessellate();
        EXPECT_NEAR(StyleArea(g.t, 1), 100.0, 1e-3);
    }
}

TEST(Tessellator, ClosePathAddsTheFirstPointOnlyWhenNeeded) {
    Fixture f;
    f.t.AddVertex(0, 0);
    f.t.AddVertex(1, 1);
    f.t.ClosePath(); // two points
    EXPECT_EQ(f.t.GetPointCount(), 2u);
    f.t.AddVertex(0, 1);
    f.t.ClosePath();
    EXPECT_EQ(f.t.GetPointCount(), 4u);
    EXPECT_EQ(f.t.GetLastX(), 0.0f);
    EXPECT_EQ(f.t.GetLastY(), 0.0f);
    f.t.ClosePath(); // already closed
    EXPECT_EQ(f.t.GetPointCount(), 4u);
}

TEST(Tessellator, GetVerticesWalksInBatchesAndStops) {
    Fixture f;
    f.Add({{0, 0}, {10, 0}, {10, 10}, {5, 3}, {0, 10}, {0, 0}}, 0, 1);
    f.t.Tessellate();
    TessMesh m;
    uint32_t n = f.t.GetMesh(0, m);
    ASSERT_GE(n, 5u);
    TessVertex buf[2];
    EXPECT_EQ(f.t.GetVertices(m, buf, 0), 0u);
    EXPECT_EQ(m.cursor, 0u);
    uint32_t total = 0;
    while (uint32_t got = f.t.GetVertices(m, buf, 2)) {
        for (uint32_t i = 0; i < got; ++i)
            EXPECT_EQ(buf[i].index, total + i); // arrive in mesh-local order
        total += got;
    }
    EXPECT_EQ(total, n);
    EXPECT_EQ(f.t.GetVertices(m, buf, 2), 0u);
    // Out-of-range meshes read as empty.
    EXPECT_EQ(f.t.GetMeshVertexCount(7), 0u);
    EXPECT_EQ(f.t.GetMeshTriCount(7), 0u);
    uint16_t untouched[3] = {9, 9, 9};
    f.t.GetTrianglesI16(0, untouched, f.t.GetMeshTriCount(0), 1);
    EXPECT_EQ(untouched[0], 9u);
}

TEST(Tessellator, StretchToMapsOntoTheRectangleAndReturnsTheWayBack) {
    Fixture f;
    f.Add({{2, 4}, {12, 4}, {12, 24}, {2, 24}, {2, 4}}, 0, 1);
    f.t.Tessellate();
    Matrix2x4 back;
    f.t.StretchTo(back, -32764, -32764, 32764, 32764);
    for (const auto& v : MeshVertices(f.t, 0)) {
        EXPECT_NEAR(std::fabs(v.x), 32764.0f, 0.02f);
        PointF p = back.Transform(PointF(v.x, v.y));
        EXPECT_TRUE(std::fabs(p.x - 2) < 1e-3 || std::fabs(p.x - 12) < 1e-3) << p.x;
    }
    EXPECT_EQ(f.t.GetBounds().x1, 2.0f); // the untransformed box is kept

    // Output all on one line: nothing to stretch.
    Fixture g;
    g.Add({{0, 5}, {10, 5}, {20, 5}, {0, 5}}, 0, 1);
    g.t.Tessellate();
    Matrix2x4 id(1, 2, 3, 4, 5, 6, 7, 8);
    g.t.StretchTo(id, -1, -1, 1, 1);
    EXPECT_TRUE(id.IsIdentity());
}

TEST(Tessellator, TransformMovesEveryVertexAndTheBounds) {
    Fixture f;
    f.Add({{0, 0}, {10, 0}, {0, 10}, {0, 0}}, 0, 1);
    f.t.Tessellate();
    f.t.Transform(Matrix2x4::FromAffine(2, 0, 1, 0, 3, -1));
    EXPECT_EQ(f.t.GetBounds().x2, 21.0f);
    EXPECT_EQ(f.t.GetBounds().y2, 29.0f);
    EXPECT_EQ(f.t.GetBounds().y1, -1.0f);
}

TEST(Tessellator, HigherStyleWinsWhereStylesOverlap) {
    const std::vector<std::pair<float, float>> a = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const std::vector<std::pair<float, float>> b = {{5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}};
    for (int rule : {0, 1}) {
        for (bool highFirst : {false, true}) {
            Fixture f(nullptr, rule);
            f.Add(highFirst ? b : a, highFirst ? 5 : 2, 0);
            f.Add(highFirst ? a : b, highFirst ? 2 : 5, 0);
            f.t.Tessellate();
            EXPECT_NEAR(StyleArea(f.t, 5), 100, 1e-3);
            EXPECT_NEAR(StyleArea(f.t, 2), 75, 1e-3);
        }
    }
}

// Nested squares whose styles fall from the innermost outwards, thousands apart: leaving a
// square, the next style down is far below the one that left, and each ring shows its own.
TEST(Tessellator, HighestStyleIsFoundFarBelowTheOneThatLeft) {
    for (int rule : {0, 1}) {
        Fixture f(nullptr, rule);
        for (int k = 1; k <= 12; ++k) {
            const float lo = 50.0f - 4.0f * k, hi = 50.0f + 4.0f * k;
            f.Add({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}}, uint32_t(13 - k) * 5000u, 0);
        }
        f.t.Tessellate();
        ASSERT_FALSE(f.t.Failed());
        for (int k = 1; k <= 12; ++k) {
            const double ring = 64.0 * k * k - 64.0 * (k - 1) * (k - 1); // (8k)^2 less the square inside
            EXPECT_NEAR(StyleArea(f.t, uint32_t(13 - k) * 5000u), ring, 1e-2)
                << "rule " << rule << " square " << k;
        }
    }
}

// Two edges that cross inside a beam meet at one output vertex: a bow tie's two triangles
// share the crossing point, under either rule, whether one path crosses itself or two paths
// cross each other.
TEST(Tessellator, CrossingEdgesShareOneVertexAtTheCrossing) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<float, float>>> paths;
    } cases[] = {
        {"bow tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}}},
        {"two triangles", {{{0, 0}, {10, 10}, {0, 10}, {0, 0}}, {{10, 0}, {0, 10}, {10, 10}, {10, 0}}}},
    };
    for (const Case& c : cases) {
        for (int rule : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " rule " + std::to_string(rule));
            Fixture f(nullptr, rule);
            for (const auto& path : c.paths)
                f.Add(path, 0, 1);
            f.t.Tessellate();
            int atCrossing = 0;
            for (uint32_t m = 0; m < f.t.GetMeshCount(); ++m)
                for (const TessVertex& v : MeshVertices(f.t, m))
                    atCrossing += std::fabs(v.x - 5.0f) < 1e-4f && std::fabs(v.y - 5.0f) < 1e-4f;
            EXPECT_EQ(atCrossing, 1);
            if (c.paths.size() == 1) {
                EXPECT_NEAR(StyleArea(f.t, 1), 50.0, 1e-3); // the two halves of the bow tie
            }
        }
    }
}

TEST(Tessellator, NestedOutlinesOfOneStyleFollowTheRule) {
    const std::vector<std::pair<float, float>> outer = {{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}};
    const std::vector<std::pair<float, float>> same = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    const std::vector<std::pair<float, float>> opposite = {{10, 10}, {10, 20}, {20, 20}, {20, 10}, {10, 10}};
    struct Case {
        const std::vector<std::pair<float, float>>* inner;
        int rule;
        double area;
    } cases[] = {{&same, 1, 800}, {&same, 0, 900}, {&opposite, 1, 800}, {&opposite, 0, 800}};
    for (const Case& c : cases) {
        Fixture f(nullptr, c.rule);
        f.Add(outer, 3, 0);
        f.Add(*c.inner, 3, 0);
        f.t.Tessellate();
        EXPECT_NEAR(StyleArea(f.t, 3), c.area, 1e-3) << "rule " << c.rule;
    }
}

TEST(Tessellator, ComplexStylesGetMeshesOfTheirOwn) {
    Fixture f;
    // Border of two complex styles: one mesh, which also draws both interiors.
    f.Add({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 4, 6, true, true);
    f.Add({{20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}}, 0, 2); // a plain style
    f.Add({{40, 0}, {50, 0}, {50, 10}, {40, 10}, {40, 0}}, 0, 7, false, true);
    f.t.Tessellate();
    ASSERT_EQ(f.t.GetMeshCount(), 3u);
    TessMesh m;
    f.t.GetMesh(1, m);
    EXPECT_EQ(m.style1, 4u);
    EXPECT_EQ(m.style2, 6u);
    EXPECT_EQ(m.pairFlags, 0x8000u);
    EXPECT_EQ(m.flags & 0x8000u, 0x8000u);
    f.t.GetMesh(2, m);
    EXPECT_EQ(m.style1, 7u);
    EXPECT_EQ(m.flags, 0x8008u); // own style's interior drawn into it
    for (const auto& v : MeshVertices(f.t, 2))
        EXPECT_EQ(v.flags, 10u);
    for (const auto& v : MeshVertices(f.t, 0)) {
        EXPECT_EQ(v.flags, 2u);
        EXPECT_EQ(v.style1, 2u);
    }
    auto out = TessTest::Read(f.t);
    double a46 = 0, a7 = 0;
    for (const auto& tri : out.tris) {
        if (tri.style == 4 || tri.style == 6) {
            EXPECT_EQ(tri.mesh, 1u);
            a46 += std::fabs(tri.Area());
        } else if (tri.style == 7) {
            a7 += std::fabs(tri.Area());
        }
    }
    // The square's left side has style 4 inside (it runs clockwise in y-down coordinates).
    EXPECT_NEAR(a46, 100, 1e-3);
    EXPECT_NEAR(a7, 100, 1e-3);
}

TEST(Tessellator, MeshesSplitBelowTheVertexLimit) {
    // A comb: many teeth, so many vertices in one mesh.
    auto comb = [](int teeth) {
        std::vector<std::pair<float, float>> pts;
        for (int i = 0; i < teeth; ++i) {
            pts.push_back({float(i * 4), 0});
            pts.push_back({float(i * 4 + 2), 50});
        }
        pts.push_back({float(teeth * 4), 0});
        pts.push_back({float(teeth * 4), 100});
        pts.push_back({0, 100});
        pts.push_back({0, 0});
        return pts;
    };
    struct Case {
        int teeth;
        uint32_t limit;
        bool ask;
    } cases[] = {{400, 300, true}, {400, 0xFFFE, false}, {40000, 0xFFFE, false}};
    for (const Case& c : cases) {
        Fixture f;
        f.t.SetMaxMeshVertices(c.limit);
        f.Add(comb(c.teeth), 0, 1);
        f.t.Tessellate(c.ask);
        auto out = TessTest::Read(f.t);
        EXPECT_TRUE(out.indicesInRange);
        EXPECT_TRUE(out.meshesUnderLimit);
        for (uint32_t m = 0; m < f.t.GetMeshCount(); ++m)
            EXPECT_LE(f.t.GetMeshVertexCount(m), c.limit) << c.teeth;
        if (c.limit < 1000 || c.teeth > 10000)
            EXPECT_GT(f.t.GetMeshCount(), 1u);
        else
            EXPECT_EQ(f.t.GetMeshCount(), 1u);
        double area = 0;
        for (const auto& tri : out.tris)
            area += std::fabs(tri.Area());
        EXPECT_NEAR(area, c.teeth * 4.0 * 100 - c.teeth * 0.5 * 4 * 50, 1e-2 * c.teeth);
    }
}

TEST(Tessellator, HeapFailureAtAnyPointLeavesTheEmptyMesh) {
    std::vector<Path> paths = {
        {{{0, 0}, {40, 5}, {10, 30}, {35, 35}, {0, 40}, {0, 0}}, 0, 1},
        {{{5, 5}, {30, 2}, {30, 30}, {5, 5}}, 2, 3},
    };
    int failedRuns = 0;
    // Also with the anti-aliasing bands of several styles, which take their own work memory.
    for (int run = 0; run < 400; ++run) {
        const int allowance = run % 200;
        CountingHeap heap;
        {
            Fixture f(&heap);
            f.t.SetEdgeAAWidth(run < 200 ? 0.0f : 0.5f);
            heap.allowance = allowance;
            TessTest::Feed(f.t, paths);
            f.t.Tessellate();
            if (f.t.Failed()) {
                ++failedRuns;
                EXPECT_EQ(f.t.GetMeshCount(), 1u);
                EXPECT_EQ(f.t.GetMeshVertexCount(0), 0u);
                EXPECT_EQ(f.t.GetMeshTriCount(0), 0u);
                TessMesh m;
                EXPECT_EQ(f.t.GetMesh(0, m), 0u);
                TessVertex v;
                EXPECT_EQ(f.t.GetVertices(m, &v, 1), 0u);
            } else {
                auto out = TessTest::Read(f.t);
                EXPECT_TRUE(out.indicesInRange);
                EXPECT_GT(out.tris.size(), 0u);
            }
            // The tessellator recovers once the heap does.
            heap.allowance = -1;
            f.t.Clear();
            TessTest::Feed(f.t, paths);
            f.t.Tessellate();
            EXPECT_FALSE(f.t.Failed());
            EXPECT_GT(f.t.GetMeshTriCount(0), 0u);
        }
        EXPECT_EQ(heap.liveBlocks, 0);
    }
    EXPECT_GT(failedRuns, 6);
}

} // namespace
} // namespace Render
} // namespace Rediduduv
