// The coverage rasterizer against an exact reference: the test clips each contour to every pixel
// square and sums the signed areas, then applies the fill rule to that sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "render/glyph/Rasterizer.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

struct Pt {
    double x, y;
};
using Contour = std::vector<Pt>;

// Signed area of a contour inside the square [px, px+1] x [py, py+1] (Sutherland-Hodgman; the
// clip window is convex, so the area is exact for any subject polygon).
double ClippedArea(const Contour& c, int px, int py) {
    std::vector<Pt> poly = c, out;
    auto clip = [&](auto inside, auto cross) {
        out.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            Pt a = poly[i], b = poly[(i + 1) % poly.size()];
            bool ia = inside(a), ib = inside(b);
            if (ia)
                out.push_back(a);
            if (ia != ib)
                out.push_back(cross(a, b));
        }
        poly.swap(out);
    };
    auto atX = [](double x) {
        return [x](Pt a, Pt b) { return Pt{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    auto atY = [](double y) {
        return [y](Pt a, Pt b) { return Pt{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    clip([&](Pt p) { return p.x >= px; }, atX(px));
    clip([&](Pt p) { return p.x <= px + 1; }, atX(px + 1));
    clip([&](Pt p) { return p.y >= py; }, atY(py));
    clip([&](Pt p) { return p.y <= py + 1; }, atY(py + 1));
    double a = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        Pt p = poly[i], q = poly[(i + 1) % poly.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

// Coverage the rules give for the summed signed area (units of 1/256 pixel).
int Expected(const std::vector<Contour>& contours, int px, int py, int rule) {
    double s = 0;
    for (const Contour& c : contours)
        s += ClippedArea(c, px, py);
    double a = std::fabs(s) * 256.0;
    if (rule == Rasterizer::EvenOdd) {
        a = std::fmod(a, 512.0);
        if (a > 256)
            a = 512 - a;
    }
    return int(std::lround(std::min(a, 255.0)));
}

// Snaps to the rasterizer's 1/256 grid so the reference sees the same outline.
double Q(double v) {
    return std::trunc(v * 256.0) / 256.0;
}

struct CoverageImage {
    int minX = 0, minY = 0, w = 0, h = 0;
    std::vector<uint8_t> px;
    int At(int x, int y) const {
        if (x < minX || y < minY || x >= minX + w || y >= minY + h)
            return 0;
        return px[size_t((y - minY) * w + (x - minX))];
    }
};

CoverageImage Draw(Rasterizer& r, const std::vector<Contour>& contours, int rule) {
    r.Clear();
    r.SetFillRule(rule);
    for (const Contour& c : contours) {
        r.MoveTo(float(c[0].x), float(c[0].y));
        for (size_t i = 1; i < c.size(); ++i)
            r.LineTo(float(c[i].x), float(c[i].y));
        r.ClosePath();
    }
    CoverageImage img;
    if (!r.SortCells())
        return img;
    img.minX = r.GetMinX();
    img.minY = r.GetMinY();
    img.w = r.GetMaxX() - r.GetMinX() + 1;
    img.h = int(r.GetRowCount());
    img.px.assign(size_t(img.w * img.h), 0);
    for (int y = 0; y < img.h; ++y)
        r.SweepScanline(uint32_t(y), img.px.data() + y * img.w, 1, 0);
    return img;
}

Contour Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A star-shaped (simple) polygon around (cx, cy).
Contour RandomStar(std::mt19937& rng, double cx, double cy, double rmax, bool reverse) {
    std::uniform_real_distribution<double> ang(0, 6.283185307179586), rad(0.3, 1.0);
    int n = 3 + int(rng() % 12);
    std::vector<double> angles;
    for (int i = 0; i < n; ++i)
        angles.push_back(ang(rng));
    std::sort(angles.begin(), angles.end());
    Contour c;
    for (double a : angles) {
        double r = rmax * rad(rng);
        c.push_back({Q(cx + r * std::cos(a)), Q(cy + r * std::sin(a))});
    }
    if (reverse)
        std::reverse(c.begin(), c.end());
    return c;
}

struct ErrorTally {
    int64_t pixels = 0, off2 = 0;
};

// Crossing points are kept to 1/256 of a pixel and the sweep floors, so a pixel crossed by
// several edges may be off by more than one: with a tally, each contour may add one more, and
// pixels off by more than one must stay rare (counted by the caller).
void ExpectMatchesReference(Rasterizer& r, const std::vector<Contour>& contours, int rule, const char* what,
                            ErrorTally* tally = nullptr) {
    CoverageImage img = Draw(r, contours, rule);
    double lo = 1e9, hi = -1e9;
    for (const Contour& c : contours)
        for (Pt p : c) {
            lo = std::min({lo, p.x, p.y});
            hi = std::max({hi, p.x, p.y});
        }
    int bad = 0;
    for (int y = int(std::floor(lo)) - 1; y <= int(std::ceil(hi)) + 1; ++y)
        for (int x = int(std::floor(lo)) - 1; x <= int(std::ceil(hi)) + 1; ++x) {
            int want = Expected(contours, x, y, rule);
            int got = img.At(x, y);
            if (tally) {
                tally->pixels += want != 0 || got != 0;
                tally->off2 += std::abs(want - got) >= 2;
            }
            if (std::abs(want - got) > (tally ? 1 + int(contours.size()) : 1) && bad++ < 5)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") got " << got << " want " << want;
        }
    EXPECT_EQ(bad, 0) << what;
}

} // namespace

TEST(Rasterizer, SquaresCoverTheirPixelsExactly) {
    Rasterizer r;
    CoverageImage unit = Draw(r, {Rect(0, 0, 1, 1)}, Rasterizer::NonZero);
    ASSERT_EQ(unit.w, 2); // the closing edge at x = 1 leaves an empty cell column
    EXPECT_EQ(unit.At(0, 0), 255);
    EXPECT_EQ(unit.At(1, 0), 0);

    CoverageImage half = Draw(r, {Rect(0.5, 0, 1.5, 1)}, Rasterizer::NonZero);
    EXPECT_EQ(half.At(0, 0), 128);
    EXPECT_EQ(half.At(1, 0), 128);

    // Same winding twice: non-zero still 255, even-odd cancels.
    std::vector<Contour> twice = {Rect(0, 0, 2, 2), Rect(0, 0, 2, 2)};
    CoverageImage nz = Draw(r, twice, Rasterizer::NonZero);
    CoverageImage eo = Draw(r, twice, Rasterizer::EvenOdd);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(nz.At(x, y), 255);
            EXPECT_EQ(eo.At(x, y), 0);
        }
}

TEST(Rasterizer, EdgesOnPixelBoundariesAndRowCount) {
    Rasterizer r;
    CoverageImage img = Draw(r, {Rect(2, 3, 5, 7)}, Rasterizer::NonZero);
    // Vertical edges at x = 2 and x = 5 put cells in columns 2 and 5 only (none in column 1).
    EXPECT_EQ(img.minX, 2);
    EXPECT_EQ(img.minY, 3);
    EXPECT_EQ(r.GetRowCount(), 5u); // rows 3..7: the bottom edge lands on row 7
    for (int y = 3; y < 7; ++y)
        for (int x = 2; x < 5; ++x)
            EXPECT_EQ(img.At(x, y), 255) << x << "," << y;
    EXPECT_EQ(img.At(5, 4), 0);

    // A row index equal to the row count writes nothing.
    std::vector<uint8_t> row(8, 0xAB);
    r.SweepScanline(r.GetRowCount(), row.data(), 1, 0);
    for (uint8_t b : row)
        EXPECT_EQ(b, 0xAB);

    // Step copies: each pixel written step times.
    std::vector<uint8_t> wide(4 * 3, 0);
    r.SweepScanline(0, wide.data(), 3, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(wide[size_t(i)], 255);
    EXPECT_EQ(wide[9], 0);
}

TEST(Rasterizer, EmptyAndDegenerateOutlinesGiveNoCells) {
    Rasterizer r;
    EXPECT_FALSE(r.SortCells());
    r.MoveTo(1, 1);
    r.LineTo(5, 1); // horizontal only
    r.ClosePath();
    EXPECT_FALSE(r.SortCells());
    r.Clear();
    r.MoveTo(1, 1);
    r.LineTo(4, 4);
    r.ClosePath(); // there and back: cells cancel to zero area
    if (r.SortCells()) {
        std::vector<uint8_t> row(16, 0);
        for (uint32_t y = 0; y < r.GetRowCount(); ++y)
            r.SweepScanline(y, row.data(), 1, 0);
        for (uint8_t b : row)
            EXPECT_EQ(b, 0);
    }
}

TEST(Rasterizer, HorizontalContoursAtSeveralHeightsGiveNoCells) {
    Rasterizer r;
    r.MoveTo(1, 1);
    r.LineTo(5, 1);
    r.ClosePath();
    r.MoveTo(2, 7.5f);
    r.LineTo(9, 7.5f);
    r.LineTo(3, 7.5f);
    EXPECT_FALSE(r.SortCells());
    EXPECT_EQ(r.GetRowCount(), 0u);
}

TEST(Rasterizer, LinesAfterACloseContinueFromTheContourStart) {
    // After the close the pen is back at (1, 1): the lines that follow, closed again, make a
    // second contour from there.
    Rasterizer r;
    r.MoveTo(1, 1);
    r.LineTo(5, 1);
    r.LineTo(5, 3);
    r.LineTo(1, 3);
    r.ClosePath();
    r.LineTo(1, 7);
    r.LineTo(5, 7);
    r.LineTo(5, 5);
    r.ClosePath();
    ASSERT_TRUE(r.SortCells());
    const std::vector<Contour> contours = {Rect(1, 1, 5, 3), {{1, 1}, {1, 7}, {5, 7}, {5, 5}}};
    for (int y = 0; y < 8; ++y) {
        std::vector<uint8_t> row(size_t(r.GetMaxX() - r.GetMinX() + 1), 0);
        if (y >= r.GetMinY() && y <= r.GetMaxY())
            r.SweepScanline(uint32_t(y - r.GetMinY()), row.data(), 1, 0);
        for (int x = 0; x < 6; ++x) {
            const int got = x >= r.GetMinX() && x <= r.GetMaxX() ? row[size_t(x - r.GetMinX())] : 0;
            EXPECT_NEAR(got, Expected(contours, x, y, Rasterizer::NonZero), 1) << x << ", " << y;
        }
    }
}

TEST(Rasterizer, RandomPolygonsMatchExactAreaInBothOrientations) {
    Rasterizer r;
    ErrorTally tally;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> pos(-20, 20), size(0.2, 14);
    for (int i = 0; i < 300; ++i) {
        bool reverse = (i & 1) != 0;
        Contour c = RandomStar(rng, pos(rng), pos(rng), size(rng), reverse);
        ExpectMatchesReference(r, {c}, Rasterizer::NonZero, "non-zero", &tally);
        ExpectMatchesReference(r, {c}, Rasterizer::EvenOdd, "even-odd", &tally);
        if (HasFailure())
            return;
    }
    EXPECT_LT(tally.off2 * 100, tally.pixels)
        << "more than 1% of " << tally.pixels << " pixels off by more than one";
}

TEST(Rasterizer, OverlappingContoursFollowTheFillRule) {
    Rasterizer r;
    ErrorTally tally;
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> pos(-6, 6), size(1, 10);
    for (int i = 0; i < 150; ++i) {
        std::vector<Contour> cs;
        int n = 2 + int(rng() % 3);
        for (int k = 0; k < n; ++k)
            cs.push_back(RandomStar(rng, pos(rng), pos(rng), size(rng), (rng() & 1) != 0));
        ExpectMatchesReference(r, cs, Rasterizer::NonZero, "non-zero overlap", &tally);
        ExpectMatchesReference(r, cs, Rasterizer::EvenOdd, "even-odd overlap", &tally);
        if (HasFailure())
            return;
    }
    EXPECT_LT(tally.off2 * 100, tally.pixels)
        << "more than 1% of " << tally.pixels << " pixels off by more than one";
    // A self-overlapping single contour: a pentagram (the centre is wound twice).
    Contour star;
    for (int k = 0; k < 5; ++k) {
        double a = k * 4 * 3.141592653589793 / 5;
        star.push_back({Q(10 + 8 * std::sin(a)), Q(10 - 8 * std::cos(a))});
    }
    ExpectMatchesReference(r, {star}, Rasterizer::NonZero, "pentagram non-zero");
    ExpectMatchesReference(r, {star}, Rasterizer::EvenOdd, "pentagram even-odd");
    CoverageImage nz = Draw(r, {star}, Rasterizer::NonZero);
    CoverageImage eo = Draw(r, {star}, Rasterizer::EvenOdd);
    EXPECT_EQ(nz.At(10, 10), 255);
    EXPECT_EQ(eo.At(10, 10), 0);
}

TEST(Rasterizer, HostileCoordinatesAreClampedNotOverflowed) {
    Rasterizer r;
    // Huge, infinite and NaN coordinates must not crash or wrap into the visible area.
    r.MoveTo(0, 0);
    r.LineTo(1e30f, 0.5f);
    r.LineTo(INFINITY, 2);
    r.LineTo(NAN, 1);
    r.LineTo(-1e30f, 3);
    r.ClosePath();
    EXPECT_TRUE(r.SortCells());
    EXPECT_GE(r.GetMinX(), -(1 << 22));
    EXPECT_LE(r.GetMaxX(), 1 << 22);
    // A long thin sliver still matches the exact area near its base.
    std::vector<Contour> sliver = {{{0, 0}, {Q(4000000.5), 1}, {0, 2}}};
    CoverageImage img = Draw(r, sliver, Rasterizer::NonZero);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_NEAR(img.At(x, y), Expected(sliver, x, y, Rasterizer::NonZero), 1) << x << "," << y;
}

TEST(Rasterizer, GammaTables) {
    Rasterizer r;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(r.GetGammaTable(0)[i], i);
    r.SetGamma(1, 0.4f);
    EXPECT_FLOAT_EQ(r.GetGamma(1), 0.4f);
    EXPECT_EQ(r.GetGammaTable(1)[128], int(std::pow(128 / 255.0, 0.4) * 255 + 0.5));
    EXPECT_EQ(r.GetGammaTable(0)[128], 128);
    // Gamma survives Clear and is applied by the sweep.
    r.Clear();
    r.MoveTo(0.5f, 0);
    r.LineTo(1.5f, 0);
    r.LineTo(1.5f, 1);
    r.LineTo(0.5f, 1);
    r.ClosePath();
    ASSERT_TRUE(r.SortCells());
    uint8_t row[2] = {0, 0};
    r.SweepScanline(0, row, 1, 1);
    EXPECT_EQ(row[0], r.GetGammaTable(1)[128]);
    // Either table set to any gamma, or back to 1, is what the sweep applies.
    const struct {
        uint32_t table;
        float gamma;
    } cases[] = {{0, 2.2f}, {0, 1.0f}, {1, 1.0f}, {1, 0.6f}};
    for (const auto& c : cases) {
        r.SetGamma(c.table, c.gamma);
        row[0] = 0;
        r.SweepScanline(0, row, 1, c.table);
        EXPECT_EQ(row[0], int(std::pow(128 / 255.0, double(c.gamma)) * 255 + 0.5))
            << c.table << " " << c.gamma;
    }
}

TEST(Rasterizer, LargeOutlinesTakeTheSortedCellsAndMatchTheDenseGrid) {
    // Past 256 x 256 cells the cells are sorted rather than accumulated in a grid: both ways
    // must give the exact area.
    Rasterizer r;
    ErrorTally tally;
    std::mt19937 rng(99);
    for (int i = 0; i < 20; ++i) {
        const Contour c = RandomStar(rng, 0.0, 0.0, 160.0 + i, (i & 1) != 0);
        ExpectMatchesReference(r, {c}, i % 3 ? Rasterizer::NonZero : Rasterizer::EvenOdd, "large", &tally);
        const bool big =
            (r.GetMaxX() - r.GetMinX() + 2) * int64_t(r.GetRowCount()) > int64_t(Rasterizer::kDenseCellLimit);
        EXPECT_EQ(r.IsDense(), !big) << i;
        if (HasFailure())
            return;
    }
    EXPECT_LT(tally.off2 * 100, tally.pixels);
    // The same small square both ways: a far zero-area spike forces the sorted cells.
    auto squareRows = [&](bool spike) {
        r.Clear();
        r.MoveTo(2.25f, 3.5f);
        r.LineTo(9.75f, 3.5f);
        r.LineTo(9.75f, 8.125f);
        r.LineTo(2.25f, 8.125f);
        r.ClosePath();
        if (spike) {
            r.MoveTo(2.0f, 3.0f); // within the square's first cell row and column
            r.LineTo(2.0f, 600.0f);
            r.LineTo(600.0f, 600.0f);
            r.LineTo(2.0f, 600.0f);
            r.ClosePath();
        }
        EXPECT_TRUE(r.SortCells());
        EXPECT_EQ(r.IsDense(), !spike);
        std::vector<uint8_t> rows(12 * 12, 0);
        for (uint32_t y = 0; y < 12 && y < r.GetRowCount(); ++y) {
            std::vector<uint8_t> line(size_t(r.GetMaxX() - r.GetMinX() + 1), 0);
            r.SweepScanline(y, line.data(), 1, 0);
            std::copy(line.begin(), line.begin() + std::min<size_t>(12, line.size()), rows.begin() + y * 12);
        }
        return rows;
    };
    EXPECT_EQ(squareRows(false), squareRows(true));
}

TEST(Rasterizer, BoundsCoverTheLinesOnly) {
    // Each case: commands (m = move, l = line, c = close) and the expected cell bounds.
    struct Cmd {
        char op;
        float x, y;
    };
    struct Case {
        const char* name;
        std::vector<Cmd> cmds;
        int32_t minX, minY, maxX, maxY;
    };
    const Case cases[] = {
        {"triangle", {{'m', 2.5f, 1.25f}, {'l', 7.75f, 4.5f}, {'l', 3.0f, 9.5f}, {'c', 0, 0}}, 2, 1, 7, 9},
        // A move that starts no line is not part of the outline.
        {"stray move",
         {{'m', -20, -30}, {'m', 1.5f, 1.5f}, {'l', 4.5f, 1.5f}, {'l', 4.5f, 5.5f}, {'c', 0, 0}},
         1,
         1,
         4,
         5},
        {"stray move after",
         {{'m', 1.5f, 1.5f}, {'l', 4.5f, 1.5f}, {'l', 4.5f, 5.5f}, {'c', 0, 0}, {'m', 50, 60}},
         1,
         1,
         4,
         5},
        // Lines without a move start at the origin.
        {"no move", {{'l', 3.5f, 2.5f}, {'l', 0.5f, 6.5f}, {'c', 0, 0}}, 0, 0, 3, 6},
        // Left and above the origin: cells round down.
        {"negative",
         {{'m', -3.25f, -1.5f}, {'l', -0.5f, -1.5f}, {'l', -0.5f, 2.25f}, {'c', 0, 0}},
         -4,
         -2,
         -1,
         2},
        // A horizontal line still widens the box.
        {"flat tail",
         {{'m', 1, 1}, {'l', 3, 4}, {'l', 12.5f, 4}, {'l', 3, 4}, {'l', 1, 4}, {'c', 0, 0}},
         1,
         1,
         12,
         4},
        // A second contour after a close.
        {"two contours",
         {{'m', 1, 1},
          {'l', 2, 1},
          {'l', 2, 2},
          {'c', 0, 0},
          {'m', 8.5f, 9.5f},
          {'l', 9.5f, 9.5f},
          {'l', 9.5f, 11.5f},
          {'c', 0, 0}},
         1,
         1,
         9,
         11},
    };
    Rasterizer r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.Clear();
        for (const Cmd& cmd : c.cmds) {
            if (cmd.op == 'm')
                r.MoveTo(cmd.x, cmd.y);
            else if (cmd.op == 'l')
                r.LineTo(cmd.x, cmd.y);
            else
                r.ClosePath();
        }
        ASSERT_TRUE(r.SortCells());
        EXPECT_EQ(r.GetMinX(), c.minX);
        EXPECT_EQ(r.GetMinY(), c.minY);
        EXPECT_EQ(r.GetMaxX(), c.maxX);
        EXPECT_EQ(r.GetMaxY(), c.maxY);
        EXPECT_EQ(r.GetRowCount(), uint32_t(c.maxY - c.minY + 1));
    }
}
