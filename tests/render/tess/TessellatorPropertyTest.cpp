// Seeded random and adversarial paths: the triangles must cover exactly what the fill rule
// fills, once, with the right style, and their areas must add up to the filled area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/tess/TessTestUtil.h"
#include "render/tess/Tessellator.h"

namespace Rediduduv {
namespace Render {
namespace {

using TessTest::Path;

// A small generator of our own so the paths are the same on every platform.
struct Rng {
    // Must not become zero: the shifts and xors would then give zero for ever. The added 1 keeps
    // seed 0 from starting there.
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 11);
    }
    // The result runs from 0 to n - 1, so n must not be zero.
    uint32_t Below(uint32_t n) { return Next() % n; }
    // Takes 24 bits, so the value is at least 0 and stays below 1.
    double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }
    // Rounding to float can still reach hi: In(40, 60) may return 60.
    float In(double lo, double hi) { return float(lo + (hi - lo) * Unit()); }
};

// The order must match the names in KindName, and Count must stay last: the test takes the case
// number modulo it to pick a kind.
enum class Kind {
    Random,
    Lattice,
    Fan,
    NearHorizontal,
    EpsilonApartY,
    Huge,
    Collinear,
    ZeroArea,
    MultiStyle,
    Count
};

const char* KindName(Kind k) {
    static const char* names[] = {"random", "lattice",   "fan",       "near-horizontal", "epsilon-apart-y",
                                  "huge",   "collinear", "zero-area", "multi-style"};
    return names[int(k)];
}

// Repeats the first point at the end, so pts must not be empty. The list is taken by value and the
// caller's copy stays open.
Path Closed(std::vector<std::pair<float, float>> pts, uint32_t left, uint32_t right) {
    pts.push_back(pts.front());
    return Path{std::move(pts), left, right};
}

struct Case {
    std::vector<Path> paths;
    double scale = 100.0; // extent of the coordinates
};

// The draws come from one sequence, so adding or moving one changes the rest of the case, and also
// the fill rule that the test draws afterwards.
Case MakeCase(Kind kind, Rng& rng) {
    Case c;
    auto randomPoly = [&](int n, double lo, double hi) {
        std::vector<std::pair<float, float>> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back({rng.In(lo, hi), rng.In(lo, hi)});
        return pts;
    };
    switch (kind) {
    case Kind::Random: {
        int paths = 1 + rng.Below(2);
        for (int p = 0; p < paths; ++p)
            c.paths.push_back(Closed(randomPoly(3 + rng.Below(6), 0, 100), 0, 1));
        break;
    }
    case Kind::Lattice: {
        // Few distinct coordinates: shared points, overlapping edges, horizontal runs.
        int paths = 1 + rng.Below(3);
        for (int p = 0; p < paths; ++p) {
            std::vector<std::pair<float, float>> pts;
            int n = 3 + rng.Below(5);
            for (int i = 0; i < n; ++i)
                pts.push_back({float(rng.Below(5) * 25), float(rng.Below(5) * 25)});
            c.paths.push_back(Closed(pts, rng.Below(2) ? 1 : 0, rng.Below(2) ? 0 : 2));
            // The styles can only be equal as 0/0, an outline with nothing to fill on either side;
            // it becomes 1/0.
            if (c.paths.back().left == c.paths.back().right)
                c.paths.back().right = 0, c.paths.back().left = 1;
        }
        break;
    }
    case Kind::Fan: {
        // Many edges through one point.
        float cx = rng.In(20, 80), cy = rng.In(20, 80);
        std::vector<std::pair<float, float>> pts;
        int spokes = 3 + rng.Below(5);
        // Each spoke is a petal: the centre, a tip, then a second tip at the same radius 0.2 to
        // 1.2 radians further on. The next spoke, or the closing point, leads back to the centre.
        for (int i = 0; i < spokes; ++i) {
            double a = rng.Unit() * 6.283185307;
            double r = 10 + 40 * rng.Unit();
            pts.push_back({cx, cy});
            pts.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
            double a2 = a + 0.2 + rng.Unit();
            pts.push_back({float(cx + r * std::cos(a2)), float(cy + r * std::sin(a2))});
        }
        c.paths.push_back(Closed(pts, 0, 1));
        break;
    }
    case Kind::NearHorizontal: {
        std::vector<std::pair<float, float>> pts;
        float y = rng.In(40, 60);
        int n = 4 + rng.Below(4);
        for (int i = 0; i < n; ++i)
            pts.push_back({rng.In(0, 100), y + rng.In(-0.01, 0.01)});
        // One point anywhere gives the nearly flat run some area to enclose.
        pts.push_back({rng.In(0, 100), rng.In(0, 100)});
        c.paths.push_back(Closed(pts, 1, 0));
        break;
    }
    case Kind::EpsilonApartY: {
        std::vector<std::pair<float, float>> pts;
        float y = rng.In(40, 60);
        int n = 4 + rng.Below(5);
        for (int i = 0; i < n; ++i) {
            // Odd points lie zero to three tiny steps above y. With y = 50 a step is about 1e-4,
            // some 26 float spacings, so the heights are either equal or barely apart.
            float yy = i % 2 ? y + float(rng.Below(4)) * y * 2e-6f : rng.In(0, 100);
            pts.push_back({rng.In(0, 100), yy});
        }
        c.paths.push_back(Closed(pts, 0, 1));
        break;
    }
    case Kind::Huge: {
        double s = rng.Below(2) ? 1e7 : 1e15;
        c.scale = s;
        c.paths.push_back(Closed(randomPoly(3 + rng.Below(5), -s, s), 0, 1));
        // Coordinates run from -s to s, so the extent, and the tolerances Check derives from it,
        // is 2s.
        c.scale = 2 * s;
        break;
    }
    case Kind::Collinear: {
        std::vector<std::pair<float, float>> pts;
        float x0 = rng.In(0, 50), y0 = rng.In(0, 50), dx = rng.In(-5, 5), dy = rng.In(-5, 5);
        // At least three points, so that the point at index 2, which the doubling back reuses, is
        // on the run.
        int run = 3 + rng.Below(4);
        for (int i = 0; i < run; ++i)
            pts.push_back({x0 + dx * i, y0 + dy * i});
        pts.push_back({rng.In(0, 100), rng.In(0, 100)});
        if (rng.Below(2)) // a run doubling back on itself
            pts.push_back({x0 + dx * 2, y0 + dy * 2});
        c.paths.push_back(Closed(pts, 0, 1));
        break;
    }
    case Kind::ZeroArea: {
        auto poly = randomPoly(3 + rng.Below(3), 0, 100);
        std::vector<std::pair<float, float>> pts = poly;
        // Out and back along the same points: no area at all.
        for (int i = int(poly.size()) - 2; i >= 0; --i)
            pts.push_back(poly[i]);
        // The list already ends on its first point (a b c b a for three points), so it needs no
        // closing. The triangle after it leaves something to fill.
        c.paths.push_back(Path{pts, 0, 1});
        c.paths.push_back(Closed(randomPoly(3, 0, 100), 0, 1));
        break;
    }
    case Kind::MultiStyle: {
        int paths = 2 + rng.Below(3);
        for (int p = 0; p < paths; ++p) {
            uint32_t a = rng.Below(5), b = rng.Below(5);
            // Styles are 0 to 4 and the two sides must differ; 4/4 becomes 4/0.
            if (a == b)
                b = (a + 1) % 5;
            c.paths.push_back(Closed(randomPoly(3 + rng.Below(4), 0, 100), a, b));
        }
        break;
    }
    default:
        break;
    }
    return c;
}

struct Stats {
    int checkedPoints = 0;
};

// Runs one case under one rule; returns a description of the first failure, or "".
std::string Check(const Case& c, int rule, Stats& stats) {
    ArenaAllocator work, out;
    Tessellator t(&work, &out);
    // The rule is set before the paths are fed, because it decides which of them are dropped on
    // the way in: rule 2 drops a path filled on both sides.
    t.SetFillRule(rule);
    // Without anti-aliasing bands the fill is not moved inwards, so its area can be compared with
    // the outline's.
    t.SetEdgeAAWidth(0);
    t.SetToleranceParams(ToleranceParams());
    TessTest::Feed(t, c.paths);
    t.Tessellate(false);
    if (t.Failed())
        return "tessellation failed";
    TessTest::Output o = TessTest::Read(t);
    if (!o.indicesInRange)
        return "index out of range";
    if (!o.meshesUnderLimit)
        return "mesh over the vertex limit";
    TessTest::Reference ref(c.paths, rule);

    std::vector<double> refArea = ref.Areas();
    std::vector<double> triArea(ref.maxStyle + 1, 0.0);
    for (const auto& tri : o.tris) {
        // Comes before the sum because the style indexes triArea. Style 0 means unfilled, so no
        // triangle may carry it.
        if (tri.style > ref.maxStyle || tri.style == 0)
            return "triangle with style " + std::to_string(tri.style);
        // Triangles may turn either way. Absolute areas also stop overlapping ones from cancelling
        // out.
        triArea[tri.style] += std::fabs(tri.Area());
    }
    // For a scale of 100 this allows a difference of 2 in a square of 10000.
    const double areaTol = 2e-4 * c.scale * c.scale;
    for (uint32_t s = 1; s <= ref.maxStyle; ++s) {
        if (std::fabs(triArea[s] - refArea[s]) > areaTol)
            return "area of style " + std::to_string(s) + ": " + std::to_string(triArea[s]) + " vs " +
                   std::to_string(refArea[s]);
    }

    // Coverage at grid points away from every edge.
    double lo = 1e300, hi = -1e300;
    for (const auto& p : c.paths)
        for (const auto& pt : p.pts) {
            lo = std::min({lo, double(pt.first), double(pt.second)});
            hi = std::max({hi, double(pt.first), double(pt.second)});
        }
    // The grid has 81 points over one range shared by x and y. The two offsets differ so that no
    // point falls on the diagonal x = y.
    const int grid = 9;
    const double step = (hi - lo) / grid;
    const double margin = 1e-3 * c.scale;
    for (int gy = 0; gy < grid; ++gy) {
        for (int gx = 0; gx < grid; ++gx) {
            double px = lo + (gx + 0.5137) * step, py = lo + (gy + 0.4711) * step;
            // Within the margin, 0.1 for a scale of 100, rounding may put a point on either side
            // of an edge.
            if (ref.DistanceToEdges(px, py) < margin)
                continue;
            ++stats.checkedPoints;
            uint32_t want = ref.StyleAt(px, py);
            int covers = 0;
            uint32_t got = 0;
            // Goes through all triangles without stopping at the first hit, so that double
            // coverage shows. The style kept is the last one found.
            for (const auto& tri : o.tris) {
                if (tri.Contains(px, py)) {
                    ++covers;
                    got = tri.style;
                }
            }
            if (covers > 1 || (want != 0 && covers == 0) || (want == 0 && covers != 0) ||
                (covers && got != want))
                return "at (" + std::to_string(px) + ", " + std::to_string(py) + ") want style " +
                       std::to_string(want) + ", covered " + std::to_string(covers) + " times by style " +
                       std::to_string(got);
        }
    }
    return "";
}

// Coordinates are printed to six decimals and may be rounded; the case number, which seeds the
// generator, identifies the exact paths.
std::string Describe(const Case& c) {
    std::string s;
    for (const auto& p : c.paths) {
        s += "path " + std::to_string(p.left) + "/" + std::to_string(p.right) + ":";
        for (const auto& pt : p.pts)
            s += " (" + std::to_string(pt.first) + "," + std::to_string(pt.second) + ")";
        s += "\n";
    }
    return s;
}

TEST(TessellatorProperty, TenThousandSeededPathsFillExactlyWhatTheRuleFills) {
    Stats stats;
    int failures = 0;
    const int kCases = 10000;
    for (int i = 0; i < kCases && failures < 5; ++i) {
        // A generator per case lets one be rerun alone: case 10 uses seed 11 and kind 10 % 9 = 1,
        // the lattice.
        Rng rng(uint64_t(i) + 1);
        Kind kind = Kind(i % int(Kind::Count));
        Case c = MakeCase(kind, rng);
        int rule = int(rng.Below(3));
        std::string err = Check(c, rule, stats);
        if (!err.empty()) {
            ++failures;
            ADD_FAILURE() << "case " << i << " (" << KindName(kind) << ", rule " << rule << "): " << err
                          << "\n"
                          << Describe(c);
        }
    }
    // The grid must actually test something.
    EXPECT_GT(stats.checkedPoints, kCases * 20);
}

} // namespace
} // namespace Render
} // namespace Rediduduv
