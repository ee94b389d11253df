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

// Fills of several styles, banded: bands towards empty space, seams between two fills and
// junctions where two or three fills meet, some along level edges whose inner vertices belong
// to the neighbouring pieces only. Each band meets its fill exactly (no gap, no double cover),
// its far side has factor 0 and lies outside, and the solid fills keep their styles; the
// triangles meet vertex to vertex. Also with a complex style, whose bands go to its meshes.
TEST(TessellatorEdgeAA, SeveralStylesGetBandsThatMeetTheirFillsExactly) {
    auto rect = [](float x0, float y0, float x1, float y1, uint32_t style) {
        return TessTest::Path{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, 0, style};
    };
    std::vector<std::vector<TessTest::Path>> shapes;
    // Two styles over a third: three meet at (10, 10).
    shapes.push_back({rect(0, 0, 10, 10, 2), rect(10, 0, 30, 10, 3), rect(0, 10, 30, 20, 1)});
    // A base under and over teeth of alternating styles, with gaps between them.
    std::vector<TessTest::Path> comb = {rect(0, 10, 100, 20, 1)};
    for (int i = 0; i < 10; ++i) {
        comb.push_back(rect(float(i * 10 + 2), 0, float(i * 10 + 7), 10, 2 + i % 2));
        comb.push_back(rect(float(i * 10 + 4), 20, float(i * 10 + 9), 30, 3 + i % 2));
    }
    shapes.push_back(comb);
    // A shared slanted edge and a level edge at once.
    shapes.push_back({TessTest::Path{{{0, 0}, {20, 0}, {10, 10}, {0, 0}}, 0, 2},
                      TessTest::Path{{{20, 0}, {30, 10}, {10, 10}, {20, 0}}, 0, 3}, rect(-5, 10, 40, 15, 1)});
    for (size_t k = 0; k < shapes.size(); ++k) {
        std::vector<TessTest::Output> outs;
        for (int run = 0; run < 3; ++run) {
            ArenaAllocator work, out;
            Tessellator t(&work, &out);
            t.SetFillRule(0);
            t.SetEdgeAAWidth(run == 0 ? 0.0f : 0.5f);
            t.SetToleranceParams(ToleranceParams());
            for (const auto& p : shapes[k]) {
                for (const auto& pt : p.pts)
                    t.AddVertex(pt.first, pt.second);
                t.FinalizePath(p.left, p.right, false, run == 2 && p.right == 2);
            }
            t.Tessellate();
            ASSERT_FALSE(t.Failed());
            outs.push_back(TessTest::Read(t));
            EXPECT_TRUE(outs.back().indicesInRange);
        }
        // Without anti-aliasing the base keeps its plain top edge: the fixture has T-junctions.
        EXPECT_NE(TessTest::FindTJunction(outs[0].tris), "") << "shape " << k;
        TessTest::Reference ref(shapes[k], 0);
        std::vector<double> outline;
        for (const auto& p : shapes[k])
            for (size_t i = 0; i + 1 < p.pts.size(); ++i)
                outline.insert(outline.end(),
                               {p.pts[i].first, p.pts[i].second, p.pts[i + 1].first, p.pts[i + 1].second});
        for (int run = 1; run < 3; ++run) {
            EXPECT_EQ(TessTest::FindTJunction(outs[run].tris), "") << "shape " << k << " run " << run;
            EXPECT_EQ(TessTest::CheckBands(outs[run], outline, ref, 0.5, -7.3, -3.1, 103, 33, 0.23), "")
                << "shape " << k << " run " << run;
            int far = 0;
            for (const auto& tri : outs[run].tris) {
                for (int c = 0; c < 3; ++c) {
                    far += (tri.flags[c] & 3) == 0;
                    if (run == 2 && tri.styles[c] == 2) {
                        EXPECT_NE(tri.mesh, 0u) << "shape " << k; // a complex fill draws apart
                    }
                }
            }
            EXPECT_GT(far, 8) << "shape " << k;
        }
        std::vector<double> want = ref.Areas();
        for (const TessTest::Output& o : {outs[0]}) {
            std::vector<double> got(want.size(), 0.0);
            for (const auto& tri : o.tris) {
                ASSERT_LT(tri.style, got.size());
                got[tri.style] += std::fabs(tri.Area());
            }
            for (size_t s = 1; s < want.size(); ++s)
                EXPECT_NEAR(got[s], want[s], 1e-3) << "shape " << k << " style " << s;
            for (double y = -0.77; y < 31; y += 0.53) {
                for (double x = -5.3; x < 101; x += 0.61) {
                    if (ref.DistanceToEdges(x, y) < 1e-3)
                        continue;
                    int covers = 0;
                    uint32_t style = 0;
                    for (const auto& tri : o.tris) {
                        if (tri.Contains(x, y)) {
                            ++covers;
                            style = tri.style;
                        }
                    }
                    const uint32_t w = ref.StyleAt(x, y);
                    ASSERT_EQ(covers, w ? 1 : 0) << "shape " << k << " at " << x << "," << y;
                    ASSERT_EQ(style, w) << "shape " << k << " at " << x << "," << y;
                }
            }
        }
    }
}

// Zero-length segments, repeated points and non-finite coordinates with several styles and
// anti-aliasing on: a small or empty mesh with every index in range, never a crash.
TEST(TessellatorEdgeAA, DegenerateInputOfSeveralStylesGivesAMinimalMesh) {
    const float inf = INFINITY, nan = NAN;
    struct Case {
        const char* name;
        std::vector<TessTest::Path> paths;
        double area; // of everything filled
    } cases[] = {
        {"zero-length segments",
         {{{{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {0, 0}}, 0, 1},
          {{{10, 0}, {20, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 10}, {10, 0}}, 0, 2}},
         200},
        {"one point repeated", {{{{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 0, 1}, {{{5, 5}, {5, 5}}, 1, 2}}, 0},
        {"collinear points", {{{{0, 0}, {5, 5}, {10, 10}, {0, 0}}, 0, 1}}, 0},
        {"NaN",
         {{{{0, 0}, {nan, 0}, {10, 10}, {0, 0}}, 0, 1}, {{{0, 20}, {10, 20}, {10, 30}, {0, 20}}, 0, 2}},
         50},
        {"infinity",
         {{{{0, 0}, {inf, 0}, {10, 10}, {0, 0}}, 0, 2}, {{{0, -inf}, {10, 20}, {10, 30}, {0, -inf}}, 0, 1}},
         0},
    };
    for (const Case& c : cases) {
        ArenaAllocator work, out;
        Tessellator t(&work, &out);
        t.SetFillRule(0);
        t.SetEdgeAAWidth(0.5f);
        t.SetToleranceParams(ToleranceParams());
        TessTest::Feed(t, c.paths);
        t.Tessellate();
        EXPECT_FALSE(t.Failed()) << c.name;
        TessTest::Output o = TessTest::Read(t);
        EXPECT_TRUE(o.indicesInRange) << c.name;
        if (c.area == 0) {
            EXPECT_TRUE(o.tris.empty()) << c.name;
            continue;
        }
        // The finite paths are filled and banded as usual.
        std::vector<TessTest::Path> finite;
        std::vector<double> outline;
        for (const auto& p : c.paths) {
            bool ok = true;
            for (const auto& pt : p.pts)
                ok = ok && std::isfinite(pt.first) && std::isfinite(pt.second);
            if (!ok)
                continue;
            finite.push_back(p);
            for (size_t i = 0; i + 1 < p.pts.size(); ++i)
                outline.insert(outline.end(),
                               {p.pts[i].first, p.pts[i].second, p.pts[i + 1].first, p.pts[i + 1].second});
        }
        TessTest::Reference ref(finite, 0);
        EXPECT_NEAR(ref.Areas()[1] + ref.Areas()[2], c.area, 1e-3) << c.name;
        EXPECT_EQ(TessTest::CheckBands(o, outline, ref, 0.5, -3.3, -3.1, 24, 34, 0.17), "") << c.name;
    }
}

// Many teeth of two styles on one base: the base's top edge carries every tooth's corner, and
// each is cut in once. The bands stay whole, and a large comb stays addressable.
TEST(TessellatorEdgeAA, ManyTeethOnOneBaseAreCutInOnce) {
    for (int teeth : {12, 40000}) {
        std::vector<TessTest::Path> paths;
        std::vector<std::pair<float, float>> base = {
            {0, 10}, {float(teeth * 4), 10}, {float(teeth * 4), 20}, {0, 20}, {0, 10}};
        paths.push_back({base, 0, 1});
        for (int i = 0; i < teeth; ++i) {
            const float x = float(i * 4);
            paths.push_back({{{x + 1, 0}, {x + 3, 0}, {x + 2, 10}, {x + 1, 0}}, 0, uint32_t(2 + i % 2)});
        }
        ArenaAllocator work, out;
        Tessellator t(&work, &out);
        t.SetFillRule(0);
        t.SetEdgeAAWidth(0.5f);
        t.SetToleranceParams(ToleranceParams());
        TessTest::Feed(t, paths);
        t.Tessellate();
        ASSERT_FALSE(t.Failed());
        TessTest::Output o = TessTest::Read(t);
        EXPECT_TRUE(o.indicesInRange);
        EXPECT_TRUE(o.meshesUnderLimit);
        if (teeth > 100)
            continue;
        std::vector<double> outline = {0,           10, teeth * 4.0, 10, teeth * 4.0, 10, teeth * 4.0, 20,
                                       teeth * 4.0, 20, 0,           20, 0,           20, 0,           10};
        for (int i = 0; i < teeth; ++i) {
            const double x = i * 4;
            outline.insert(outline.end(), {x + 1, 0, x + 3, 0, x + 3, 0, x + 2, 10, x + 2, 10, x + 1, 0});
        }
        TessTest::Reference ref(paths, 0);
        EXPECT_EQ(TessTest::CheckBands(o, outline, ref, 0.5, -3.3, -3.1, teeth * 4 + 3, 23, 0.13), "");
        EXPECT_EQ(TessTest::FindTJunction(o.tris), "");
    }
}

// The shading a band gives at a point: the first factor interpolated over the triangles that
// hold it (summed, so a double cover shows).
double ShadeAt(const TessTest::Output& o, double px, double py) {
    double sum = 0;
    for (const auto& tri : o.tris) {
        if (!tri.Contains(px, py))
            continue;
        const double area = 2 * tri.Area();
        for (int k = 0; k < 3; ++k) {
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            const double part =
                ((tri.x[a] - px) * (tri.y[b] - py) - (tri.x[b] - px) * (tri.y[a] - py)) / area;
            TessVertex v{};
            v.flags = tri.flags[k];
            sum += part * TessFirstFactor(v) / 255.0;
        }
    }
    return sum;
}

// With bands a pixel wide, a pixel centred on an edge is half covered, one centred on a square
// corner a quarter (three quarters on a corner pointing into the fill), and one 0.25 inside an
// edge three quarters: the area of the pixel inside the shape. At a sharper corner the vertex
// takes the fill's part of the whole turn (a sixth for 60 degrees).
TEST(TessellatorEdgeAA, CornersShadeByThePartOfThePixelInside) {
    const TessTest::Path square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 0, 1};
    const TessTest::Path ell{{{20, 0}, {40, 0}, {40, 10}, {30, 10}, {30, 20}, {20, 20}, {20, 0}}, 0, 1};
    const TessTest::Path wedge{{{50, 0}, {70, 0}, {60, 17.3205f}, {50, 0}}, 0, 1};
    ArenaAllocator work, out;
    Tessellator t(&work, &out);
    t.SetFillRule(0);
    t.SetEdgeAAWidth(0.5f);
    t.SetToleranceParams(ToleranceParams());
    TessTest::Feed(t, {square, ell, wedge});
    t.Tessellate();
    ASSERT_FALSE(t.Failed());
    const TessTest::Output o = TessTest::Read(t);
    ASSERT_TRUE(o.indicesInRange);
    const double e = 1e-3; // off the vertex, into no triangle's edge
    struct Case {
        const char* what;
        double x, y, shade;
    } cases[] = {
        {"square's corner", e, 2 * e, 0.25},
        {"square's opposite corner", 10 - e, 10 - 2 * e, 0.25},
        {"edge", 5, e, 0.5},
        {"0.25 inside the edge", 5, 0.25, 0.75},
        {"0.25 outside the edge", 5, -0.25, 0.25},
        {"inside", 5, 4.3, 1.0},
        {"outside", 5, -2, 0.0},
        {"corner into the fill", 30 + e, 10 + 2 * e, 0.75},
        {"ell's outer corner", 40 - e, 2 * e, 0.25},
        {"60 degree corner", 50 + 2 * e, e, 1.0 / 6},
        {"60 degree apex", 60 + e / 2, 17.3205 - 4 * e, 1.0 / 6},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ShadeAt(o, c.x, c.y), c.shade, 2.0 / 255) << c.what;
}

// Regular polygons (a flattened disc's outline): at 150 degrees a vertex is a corner, shaded by
// the fill's part of the turn through a fan of four triangles; from 165 degrees on it is shaded
// as a straight edge, half, and the polygon takes its interior and two band triangles an edge.
TEST(TessellatorEdgeAA, FlatCornersAreShadedAsStraightEdges) {
    struct Case {
        int sides;
        double vertexShade;
        size_t triangles;
    } cases[] = {
        {12, 150.0 / 360, 12 - 2 + 2 * 12 + 4 * 12},
        {24, 0.5, 24 - 2 + 2 * 24},
        {32, 0.5, 32 - 2 + 2 * 32},
    };
    for (const Case& c : cases) {
        const double r = 20, cx = 30, cy = 30;
        TessTest::Path polygon{{}, 0, 1};
        for (int i = 0; i <= c.sides; ++i) {
            const double a = 2 * M_PI * (i % c.sides) / c.sides;
            polygon.pts.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
        }
        ArenaAllocator work, out;
        Tessellator t(&work, &out);
        t.SetFillRule(0);
        t.SetEdgeAAWidth(0.5f);
        t.SetToleranceParams(ToleranceParams());
        TessTest::Feed(t, {polygon});
        t.Tessellate();
        ASSERT_FALSE(t.Failed());
        const TessTest::Output o = TessTest::Read(t);
        ASSERT_TRUE(o.indicesInRange);
        EXPECT_EQ(o.tris.size(), c.triangles) << c.sides << " sides";
        // Just inside the first vertex (off the bisector, which a triangle edge may take) and an
        // edge's middle.
        const double e = 1e-3;
        EXPECT_NEAR(ShadeAt(o, cx + r - e, cy + e / 3), c.vertexShade, 2.0 / 255) << c.sides << " sides";
        const double mid = M_PI / c.sides, apothem = r * std::cos(mid);
        EXPECT_NEAR(ShadeAt(o, cx + (apothem - e) * std::cos(mid), cy + (apothem - e) * std::sin(mid)), 0.5,
                    2.0 / 255)
            << c.sides << " sides";
    }
}

} // namespace
} // namespace Render
} // namespace Rediduduv
