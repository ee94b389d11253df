#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/tess/TessTestUtil.h"
#include "render/tess/Tessellator.h"

namespace Rediduduv {
namespace Render {
namespace {

struct BandOutput {
    std::vector<TessVertex> v;
    std::vector<TessTest::Tri> fill, band; // band triangles touch a vertex with factor 0
};

BandOutput ReadBand(const Tessellator& t) {
    BandOutput o;
    TessMesh m;
    uint32_t n = t.GetMesh(0, m);
    o.v.resize(n + 1);
    o.v.resize(t.GetVertices(m, o.v.data(), uint32_t(o.v.size())));
    std::vector<uint16_t> idx(t.GetMeshTriCount(0) * 3);
    t.GetTrianglesI16(0, idx.data(), 0, t.GetMeshTriCount(0));
    for (size_t i = 0; i < idx.size(); i += 3) {
        TessTest::Tri tri;
        bool band = false;
        for (int k = 0; k < 3; ++k) {
            EXPECT_LT(idx[i + k], n);
            const TessVertex& v = o.v[idx[i + k]];
            tri.x[k] = v.x;
            tri.y[k] = v.y;
            band = band || (v.flags & 3) == 0;
        }
        (band ? o.band : o.fill).push_back(tri);
    }
    return o;
}

struct AAFixture {
    ArenaAllocator work, out;
    Tessellator t{&work, &out};
    AAFixture() {
        t.SetFillRule(2);
        t.SetEdgeAAWidth(0.5f);
        t.SetToleranceParams(ToleranceParams());
    }
    void Add(std::vector<std::pair<float, float>> pts) {
        for (auto& p : pts)
            t.AddVertex(p.first, p.second);
        t.FinalizePath(0, 1, false, false);
    }
};

TEST(TessellatorEdgeAA, SquareGetsMiteredCornersAndEightBandTriangles) {
    AAFixture f;
    f.Add({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    f.t.Tessellate();
    BandOutput o = ReadBand(f.t);
    std::vector<TessVertex> outer;
    for (const auto& v : o.v)
        if ((v.flags & 3) == 0)
            outer.push_back(v);
    ASSERT_EQ(outer.size(), 4u);
    for (const auto& v : outer) {
        EXPECT_NEAR(std::fabs(v.x - 5), 6, 1e-4); // corners moved out by 1 in x and y
        EXPECT_NEAR(std::fabs(v.y - 5), 6, 1e-4);
        EXPECT_EQ(v.style1, 1u);
    }
    EXPECT_EQ(o.band.size(), 8u);
    double area = 0;
    for (const auto& tri : o.band)
        area += std::fabs(tri.Area());
    EXPECT_NEAR(area, 12 * 12 - 100, 1e-3);
}

TEST(TessellatorEdgeAA, GentleJointsTakeOneBandVertexOnTheLongerEdge) {
    AAFixture f;
    // (0,0) -> (20,0) -> (40,2): a turn of about 6 degrees at (20, 0).
    f.Add({{0, 0}, {20, 0}, {40, 2}, {40, 20}, {0, 20}, {0, 0}});
    f.t.Tessellate();
    BandOutput o = ReadBand(f.t);
    int nearJoint = 0;
    for (const auto& v : o.v)
        if ((v.flags & 3) == 0 && std::fabs(v.x - 20) < 1.5f)
            ++nearJoint;
    EXPECT_EQ(nearJoint, 1);
}

// The band lies outside the fill, once, and the fill inside is covered once: also for shapes
// cut into several pieces, whose shared edges get no band.
TEST(TessellatorEdgeAA, BandSurroundsTheFillWithoutOverlap) {
    const std::vector<std::vector<std::pair<float, float>>> shapes = {
        {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}, {0, 0}}, // U
        {{0, 0}, {30, 5}, {15, 15}, {30, 25}, {0, 30}, {5, 15}, {0, 0}},                      // bow
        {{0, 10}, {10, 0}, {20, 10}, {30, 0}, {40, 10}, {20, 30}, {0, 10}},                   // M
    };
    for (size_t k = 0; k < shapes.size(); ++k) {
        AAFixture f;
        f.Add(shapes[k]);
        f.t.Tessellate();
        BandOutput o = ReadBand(f.t);
        std::vector<TessTest::Path> paths = {{shapes[k], 0, 1}};
        TessTest::Reference ref(paths, 2);
        int inside = 0, inBand = 0;
        for (double y = -3.1; y < 34; y += 0.37) {
            for (double x = -3.2; x < 44; x += 0.41) {
                double d = 1e300; // every edge, horizontal ones included
                const auto& sh = shapes[k];
                for (size_t e = 0; e + 1 < sh.size(); ++e) {
                    double ax = sh[e].first, ay = sh[e].second, bx = sh[e + 1].first, by = sh[e + 1].second;
                    double dx = bx - ax, dy = by - ay;
                    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
                    d = std::min(d, std::hypot(ax + t * dx - x, ay + t * dy - y));
                }
                bool nearVertex = false;
                for (const auto& p : shapes[k])
                    nearVertex = nearVertex || std::hypot(x - p.first, y - p.second) < 2.5;
                if (d < 0.05 || nearVertex)
                    continue;
                int fill = 0, band = 0;
                for (const auto& t : o.fill)
                    fill += t.Contains(x, y);
                for (const auto& t : o.band)
                    band += t.Contains(x, y);
                if (ref.StyleAt(x, y)) {
                    EXPECT_EQ(fill, 1) << "shape " << k << " at " << x << "," << y;
                    EXPECT_EQ(band, 0) << "shape " << k << " at " << x << "," << y;
                    ++inside;
                } else if (d < 1.05) {
                    // The band is 1 wide; at gentle joints it follows one edge's offset, so
                    // its far part may fall a little short there.
                    EXPECT_EQ(fill, 0) << "shape " << k << " at " << x << "," << y;
                    EXPECT_LE(band, 1) << "shape " << k << " at " << x << "," << y;
                    if (d < 0.4) {
                        EXPECT_EQ(band, 1) << "shape " << k << " at " << x << "," << y;
                        ++inBand;
                    }
                } else {
                    EXPECT_EQ(fill + band, 0) << "shape " << k << " at " << x << "," << y;
                }
            }
        }
        EXPECT_GT(inside, 100);
        EXPECT_GT(inBand, 20);
    }
}

} // namespace
} // namespace Render
} // namespace Rediduduv
