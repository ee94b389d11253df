// Paths that cross themselves many times: the sweep's work grows with the square of the points,
// so past a limit the paths are drawn on rows. The work of every case stays bounded (counted, not
// timed), paths that do not cross keep the exact sweep, and what the rows draw agrees with the
// fill rule wherever a point lies further than a row from every edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/tess/TessTestUtil.h"
#include "render/tess/Tessellator.h"
#include "render/tess/stroke/Stroker.h"

namespace Rediduduv {
namespace Render {
namespace {

using TessTest::Path;

uint32_t NextRandom(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

float RandomIn(uint32_t& s, float lo, float hi) {
    return lo + (hi - lo) * float(NextRandom(s) & 0xFFFF) / 65535.0f;
}

// n points anywhere in a 1000 x 1000 square, closed: nearly every edge crosses many others.
Path Crisscross(uint32_t n, uint32_t seed) {
    Path p;
    for (uint32_t i = 0; i < n; ++i)
        p.pts.emplace_back(RandomIn(seed, 0, 1000), RandomIn(seed, 0, 1000));
    p.pts.push_back(p.pts.front());
    return p;
}

// The same count of points along a sine over the square's width, closed below: no crossing.
Path Sine(uint32_t n) {
    Path p;
    for (uint32_t i = 0; i + 2 < n; ++i) {
        double x = 1000.0 * i / (n - 3);
        p.pts.emplace_back(float(x), float(500 + 300 * std::sin(x / 1000.0 * 40 * M_PI)));
    }
    p.pts.emplace_back(1000.0f, 1000.0f);
    p.pts.emplace_back(0.0f, 1000.0f);
    p.pts.push_back(p.pts.front());
    return p;
}

struct Outcome {
    uint32_t points = 0;
    uint64_t work = 0;
    bool onRows = false;
    double rowHeight = 0.0;
    std::vector<TessTest::Tri> tris;
    bool failed = false;
};

// Tessellates what was fed (meshes split under the 16-bit limit) and reads the output back.
Outcome Finish(Tessellator& t) {
    Outcome r;
    r.points = t.GetPointCount();
    t.Tessellate(true);
    r.work = t.GetSweepWork();
    r.onRows = t.DrewOnRows();
    r.rowHeight = t.GetRowHeight();
    r.failed = t.Failed();
    TessTest::Output o = TessTest::Read(t);
    EXPECT_TRUE(o.indicesInRange);
    EXPECT_TRUE(o.meshesUnderLimit);
    r.tris = std::move(o.tris);
    return r;
}

Outcome Fill(const Path& path, int rule, uint64_t workLimit = 0) {
    ArenaAllocator work, out;
    Tessellator t(&work, &out);
    t.SetWorkLimit(workLimit);
    t.SetFillRule(rule);
    t.SetEdgeAAWidth(0.5f);
    t.SetToleranceParams(ToleranceParams());
    for (const auto& p : path.pts)
        t.AddVertex(p.first, p.second);
    t.FinalizePath(0, 1, false, false);
    return Finish(t);
}

// A polyline stroked 3 wide and filled through the single-style rule, as shape strokes are.
Outcome Stroke(const Path& path) {
    ArenaAllocator sa, work, out;
    Stroker s(&sa);
    Tessellator t(&work, &out);
    t.SetFillRule(2);
    t.SetEdgeAAWidth(0.5f);
    t.SetToleranceParams(ToleranceParams());
    s.width = 3;
    s.lineJoin = BevelJoin;
    s.startCap = s.endCap = NoCap;
    for (const auto& p : path.pts)
        s.AddVertex(p.first, p.second);
    s.GenerateStroke(t);
    return Finish(t);
}

// Whether a solid triangle of the output covers the point.
bool Covered(const std::vector<TessTest::Tri>& tris, double x, double y) {
    for (const auto& t : tris) {
        if (t.Contains(x, y))
            return true;
    }
    return false;
}

TEST(TessellatorBound, CrossingPathsStayWithinTheirWork) {
    struct Case {
        const char* name;
        Path path;
        bool stroke;
        bool crosses;
    };
    const Case cases[] = {
        {"crisscross fill 1,000", Crisscross(1000, 1), false, true},
        {"crisscross fill 10,000", Crisscross(10000, 2), false, true},
        {"crisscross fill 100,000", Crisscross(100000, 3), false, true},
        {"crisscross stroke 10,000", Crisscross(10000, 4), true, true},
        {"crisscross stroke 100,000", Crisscross(100000, 5), true, true},
        {"sine fill 1,000", Sine(1000), false, false},
        {"sine fill 10,000", Sine(10000), false, false},
        {"sine fill 100,000", Sine(100000), false, false},
        {"sine stroke 10,000", Sine(10000), true, false},
        {"sine stroke 100,000", Sine(100000), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = c.stroke ? Stroke(c.path) : Fill(c.path, 0);
        ASSERT_FALSE(r.failed);
        // Drawn, or left out when rows fine enough to show it would cost too much.
        EXPECT_TRUE(!r.tris.empty() || (r.onRows && r.rowHeight == 0.0));
        // The first sweep stops at its limit; the rows' sweep adds what their crossings cost.
        EXPECT_LE(r.work, 2 * Tessellator::WorkLimitFor(r.points)) << r.work;
        if (!c.crosses) {
            EXPECT_FALSE(r.onRows);
            EXPECT_LE(r.work, Tessellator::WorkLimitFor(r.points));
        }
    }
}

// Where the rows drew, a point further than a row from every edge is inside exactly where the
// rule says, under both rules. A sparse scribble with a low limit leaves room between edges.
TEST(TessellatorBound, RowsAgreeWithTheFillRule) {
    for (int rule : {0, 1}) {
        SCOPED_TRACE(rule);
        const Path path = Crisscross(300, 7);
        Outcome r = Fill(path, rule, 1000);
        ASSERT_TRUE(r.onRows);
        ASSERT_GT(r.rowHeight, 0.0);
        TessTest::Reference ref({Path{path.pts, 0, 1}}, rule);
        uint32_t seed = 99, checked = 0, inside = 0;
        for (int i = 0; i < 400; ++i) {
            double x = RandomIn(seed, 0, 1000), y = RandomIn(seed, 0, 1000);
            if (ref.DistanceToEdges(x, y) <= r.rowHeight)
                continue;
            ++checked;
            bool want = ref.StyleAt(x, y) != 0;
            inside += want;
            EXPECT_EQ(Covered(r.tris, x, y), want) << x << "," << y;
        }
        // The sample is not all of one kind.
        EXPECT_GT(checked, 100u);
        EXPECT_GT(inside, 10u);
        EXPECT_LT(inside, checked - 10);
    }
}

} // namespace
} // namespace Render
} // namespace Rediduduv
