// Grid fitting: bottom edges to the nearest pixel line, top edges up to one, x-height and cap
// height snapped whole, close top edges merged, either winding alike; expected rows worked by
// hand from the pixel step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "render/glyph/GlyphFitter.h"
#include "render/glyph/Rasterizer.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

using Poly = std::vector<std::pair<float, float>>;

void Feed(GlyphFitter& f, const Poly& p, bool reverse) {
    Poly q = p;
    if (reverse)
        std::reverse(q.begin(), q.end());
    f.MoveTo(q[0].first, q[0].second);
    for (size_t i = 1; i < q.size(); ++i)
        f.LineTo(q[i].first, q[i].second);
    f.ClosePath();
}

Poly Box(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<std::pair<int, int>> Pairs(const GlyphFitter& f) {
    std::vector<std::pair<int, int>> out;
    for (uint32_t i = 0; i < f.GetSnapPairCount(); ++i) {
        int32_t a, b;
        f.GetSnapPair(i, a, b);
        out.push_back({a, b});
    }
    return out;
}

} // namespace

TEST(GlyphFitter, TwelvePixelBottomEdgesSnapToTheNearestLine) {
    GlyphFitter f;
    for (bool reverse : {false, true}) {
        // 12 px: resolution 768, one pixel is 64 units.
        struct Case {
            float bottom, top;
            int wantBottom, wantTop;
        };
        for (Case c : {Case{20, 600, 0, 640}, Case{40, 600, 64, 640}, Case{-20, 300, 0, 320},
                       Case{-40, 300, -64, 320}}) {
            f.Clear();
            f.SetResolution(768);
            Feed(f, Box(0, c.bottom, 300, c.top), reverse);
            f.Fit(12, 0, 0, 0);
            EXPECT_EQ(f.GetStep(), 64);
            EXPECT_EQ(f.MapY(int32_t(c.bottom)), c.wantBottom) << c.bottom << " reverse " << reverse;
            EXPECT_EQ(f.MapY(int32_t(c.top)), c.wantTop) << c.top << " reverse " << reverse;
        }
    }
}

TEST(GlyphFitter, LargeSizesUseResolution2048) {
    GlyphFitter f;
    // 40 px: res 2048, step 2048 / 40 = 51 (integer), lines at multiples of 51.
    f.SetResolution(2048);
    Feed(f, Box(0, 30, 500, 1000), false);
    f.Fit(40, 0, 0, 0);
    EXPECT_EQ(f.GetStep(), 51);
    EXPECT_EQ(f.MapY(30), 51);     // 30 + 25 + 1 rounds up to the line at 51
    EXPECT_EQ(f.MapY(1000), 1020); // the line above 1000
    f.Clear();
    f.SetResolution(2048);
    Feed(f, Box(0, 20, 500, 1000), false);
    f.Fit(40, 0, 0, 0);
    EXPECT_EQ(f.MapY(20), 0);
}

TEST(GlyphFitter, XHeightAndCapHeightSnapWhole) {
    GlyphFitter f;
    for (bool reverse : {false, true}) {
        // An x-height exactly on a line moves one pixel up; one just above goes to the next line.
        for (auto [top, want] : {std::pair{384, 448}, std::pair{390, 448}, std::pair{700, 704}}) {
            f.Clear();
            f.SetResolution(768);
            Feed(f, Box(0, 0, 300, float(top)), reverse);
            f.Fit(12, 0, 384, 700);
            EXPECT_EQ(f.MapY(top), want) << top << " reverse " << reverse;
            EXPECT_EQ(f.MapY(0), 0);
        }
        // Without a cap height every top edge goes to the grid line above it.
        f.Clear();
        f.SetResolution(768);
        Feed(f, Box(0, 0, 300, 384), reverse);
        f.Fit(12, 0, 384, 0);
        EXPECT_EQ(f.MapY(384), 448);
    }
}

TEST(GlyphFitter, CloseTopEdgesKeepOnlyTheUpperPair) {
    GlyphFitter f;
    Poly steps = {{0, 0}, {200, 0}, {200, 530}, {100, 530}, {100, 500}, {0, 500}};
    std::vector<std::pair<int, int>> first;
    for (bool reverse : {false, true}) {
        f.Clear();
        f.SetResolution(768);
        Feed(f, steps, reverse);
        f.Fit(12, 0, 0, 0);
        auto pairs = Pairs(f);
        std::vector<std::pair<int, int>> want = {{-3072, -3072}, {0, 0}, {530, 576}, {3072, 3072}};
        EXPECT_EQ(pairs, want) << "reverse " << reverse;
        // Rows in between follow linearly: 500 lies on the line from (0, 0) to (530, 576).
        EXPECT_EQ(f.MapY(500), 500 * 576 / 530);
    }
}

TEST(GlyphFitter, FittedBoxRastersWithoutPartialRows) {
    GlyphFitter f;
    Rasterizer r;
    f.SetResolution(768);
    Feed(f, Box(0, 20, 640, 600), false);
    f.Fit(12, 0, 0, 0);
    f.EmitTo(r, 1.0f);
    ASSERT_TRUE(r.SortCells());
    // y 0 .. 640 units up is rows -10 .. -1 down, every pixel full.
    EXPECT_EQ(r.GetMinY(), -10);
    std::vector<uint8_t> row(size_t(r.GetMaxX() - r.GetMinX() + 1));
    for (uint32_t y = 0; y < r.GetRowCount(); ++y) {
        std::fill(row.begin(), row.end(), 0);
        r.SweepScanline(y, row.data(), 1, 0);
        if (r.GetMinY() + int(y) < 0)
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(row[size_t(x)], 255) << "row " << y << " x " << x;
        else
            EXPECT_EQ(row[0], 0);
    }
}

TEST(GlyphFitter, DegenerateAndHostileInput) {
    GlyphFitter f;
    f.SetResolution(768);
    // Out-of-range and NaN coordinates are clamped to int16.
    f.MoveTo(1e9f, NAN);
    f.LineTo(-1e9f, 5);
    EXPECT_EQ(f.GetPoint(0).x, 32767);
    EXPECT_EQ(f.GetPoint(0).y, 0);
    EXPECT_EQ(f.GetPoint(1).x, -32767);
    // A repeated point is not added; a flat outline has no height and is not fitted.
    f.Clear();
    f.SetResolution(768);
    f.MoveTo(0, 10);
    f.LineTo(0, 10);
    f.LineTo(100, 10);
    f.LineTo(50, 10);
    f.ClosePath();
    EXPECT_EQ(f.GetContour(0).count, 4u);
    f.Fit(12, 0, 0, 0);
    EXPECT_EQ(f.GetSnapPairCount(), 0u);
    EXPECT_EQ(f.MapY(10), 10);
    // Two-point contours are ignored entirely.
    f.Clear();
    f.SetResolution(768);
    f.MoveTo(0, 0);
    f.LineTo(0, 500);
    f.ClosePath();
    f.Fit(12, 0, 0, 0);
    EXPECT_EQ(f.MapY(500), 500);
}
