// The font compactor: canonical contours, the bytes of a glyph record, shared edge lists and glyph
// records, kerning, and round trips through the compacted font's outline output.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/glyph/CompactPathReader.h"
#include "render/glyph/CompactPathWriter.h"
#include "text/fonts/outline/FontCompactor.h"
#include "text/fonts/outline/PagedCompactedFont.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// Drives the font compactor with move, line and curve calls and checks both the bytes it emits and
// the outlines read back from them. The compactor writes into the buffer of a PagedCompactedFont,
// so that font can parse the result in place. The calls follow a fixed order: StartFont, then
// StartGlyph, drawing and EndGlyph for each glyph, then codes, metrics and kerning, then EndFont,
// and only after that ReadFont. Byte checks note the buffer size after StartFont, so that the
// slice leaves out the font header.
std::vector<uint8_t> Slice(const PagedFontBuffer& b, size_t from, size_t to) {
    std::vector<uint8_t> out;
    for (size_t i = from; i < to; ++i)
        out.push_back(b.At(i));
    return out;
}

// Both branches walk the same square in the same direction and return to their first point; only
// the starting corner differs. The compactor should therefore produce the same edges for both.
void Square(FontCompactor& c, int32_t x, int32_t y, bool fromOpposite) {
    if (!fromOpposite) {
        c.MoveTo(x, y);
        c.LineTo(x + 10, y);
        c.LineTo(x + 10, y + 10);
        c.LineTo(x, y + 10);
        c.LineTo(x, y);
    } else {
        c.MoveTo(x + 10, y + 10);
        c.LineTo(x, y + 10);
        c.LineTo(x, y);
        c.LineTo(x + 10, y);
        c.LineTo(x + 10, y + 10);
    }
}

uint32_t GlyphOffset(PagedCompactedFont& font, uint32_t glyph) {
    // Glyph entries follow the shape block: {code, advance, offset}.
    const size_t shapeStart = 1 + 18; // empty name
    const CompactedFontBytes b = font.GetBuffer().GetBytes();
    const uint32_t shapeBytes = b.U32(1 + 14);
    // Entries are 8 bytes, with the offset in the last 4. Two glyphs that share a record return
    // the same number.
    return b.U32(shapeStart + shapeBytes + glyph * 8 + 4);
}

} // namespace

TEST(FontCompactor, SquareIsWrittenAsThreeEdgesFromItsLowestPoint) {
    for (bool fromOpposite : {false, true}) {
        PagedCompactedFont font;
        FontCompactor c(&font.GetBuffer());
        c.StartFont("", 0, 1024, 0, 0, 0);
        const size_t start = font.GetBuffer().GetSize();
        c.StartGlyph();
        Square(c, 0, 0, fromOpposite);
        c.EndGlyph(false);
        // Bounds 0 0 10 10, one contour at (0, 0), three edges: +10 across, +10 up, -10 back.
        EXPECT_EQ(Slice(font.GetBuffer(), start, font.GetBuffer().GetSize()),
                  (std::vector<uint8_t>{0x00, 0x00, 0x14, 0x14, 0x02, 0x00, 0x00, 0x18, 0xA0, 0x00, 0xA2,
                                        0x00, 0x60, 0xFF}))
            << fromOpposite;
    }
}

TEST(FontCompactor, DegenerateContoursAndNearlyStraightCurves) {
    PagedCompactedFont font;
    FontCompactor c(&font.GetBuffer());
    c.StartFont("", 0, 1024, 0, 0, 0);
    const size_t start = font.GetBuffer().GetSize();
    c.StartGlyph();
    // Back and forth between two points: dropped.
    c.MoveTo(0, 0);
    c.LineTo(20, 0);
    c.LineTo(0, 0);
    c.EndGlyph(false);
    // With no contour kept, the bounds stay inverted: the two minimums read as 16383 and the two
    // maximums as -16383, followed by a contour count of 0.
    EXPECT_EQ(Slice(font.GetBuffer(), start, font.GetBuffer().GetSize()),
              (std::vector<uint8_t>{0xFF, 0x7F, 0xFF, 0x7F, 0x03, 0x80, 0x03, 0x80, 0x00})); // no contours

    // d = (cx - ax)(ay - y0) - (cy - ay)(ax - x0) = -cy here: 5 is straight, 6 is a curve.
    struct Case {
        int32_t cx, cy;
        bool curve;
    };
    // The pairs at 5 and -5 show that the limit applies to the absolute value of d, and 6 is the
    // first value kept as a curve.
    for (const Case k : {Case{10, 0, false}, Case{10, 5, false}, Case{10, -5, false}, Case{10, 6, true}}) {
        PagedCompactedFont f;
        FontCompactor fc(&f.GetBuffer());
        fc.StartFont("", 0, 1024, 0, 0, 0);
        fc.StartGlyph();
        fc.MoveTo(0, 0);
        fc.QuadTo(k.cx, k.cy, 1, 0);
        // The third point keeps the contour from being dropped as a back-and-forth line. (0, 0)
        // stays the lowest leftmost point, so the edge under test is the first one read.
        fc.LineTo(20, 30);
        fc.EndGlyph(false);
        fc.EndFont();
        ASSERT_GT(f.ReadFont(), 0u);
        Render::CompactPathWriter path;
        ASSERT_TRUE(f.GetGlyphOutline(0, 0, &path));
        Render::CompactPathReader r(path.GetBytes().GetData(), path.GetBytes().GetSize());
        uint32_t styles[3];
        float p[2], e[4];
        ASSERT_EQ(r.ReadPath(styles, p), 1u);
        EXPECT_EQ(r.ReadEdge(e), k.curve ? 2 : 1) << k.cy;
    }
}

TEST(FontCompactor, SharesEdgeListsAndIdenticalGlyphRecords) {
    PagedCompactedFont font;
    FontCompactor c(&font.GetBuffer());
    c.StartFont("", 0, 1024, 0, 0, 0);
    c.StartGlyph();
    Square(c, 0, 0, false);
    c.EndGlyph(true);
    const uint32_t afterFirst = c.GetShapeBytes();
    // The same square elsewhere and from its opposite corner: edges are relative.
    c.StartGlyph();
    // The different starting corner makes this also a test of canonical order: only after the
    // start is moved to (100, 40) do the edges match those of the first glyph.
    Square(c, 100, 40, true);
    c.EndGlyph(true);
    const uint32_t afterSecond = c.GetShapeBytes();
    c.StartGlyph();
    Square(c, 100, 40, false);
    c.EndGlyph(true);
    EXPECT_EQ(c.GetShapeBytes(), afterSecond); // a whole glyph record shared
    // The second record repeats bounds and start point but refers to the first glyph's edge list
    // instead of storing it, so it comes out shorter.
    EXPECT_LT(afterSecond - afterFirst, afterFirst);
    for (uint32_t g = 0; g < 3; ++g)
        c.SetGlyphCode(g, uint16_t(0x41 + g));
    c.EndFont();
    ASSERT_GT(font.ReadFont(), 0u);
    // Glyphs 1 and 2 share one record. Glyph 0 has the same edges but other bounds and another
    // start, so it can share only the list.
    EXPECT_EQ(GlyphOffset(font, 1), GlyphOffset(font, 2));
    EXPECT_NE(GlyphOffset(font, 0), GlyphOffset(font, 1));

    Render::CompactPathWriter path;
    // Reading glyph 2 follows both kinds of sharing: its entry leads to glyph 1's record, whose
    // contour takes its edges from glyph 0.
    ASSERT_TRUE(font.GetGlyphOutline(2, 0, &path));
    Render::CompactPathReader r(path.GetBytes().GetData(), path.GetBytes().GetSize());
    uint32_t styles[3];
    float p[2], e[4];
    ASSERT_EQ(r.ReadPath(styles, p), 1u);
    EXPECT_FLOAT_EQ(p[0], 100.0f);
    EXPECT_FLOAT_EQ(p[1], 40.0f);
    ASSERT_EQ(r.ReadEdge(e), 1);
    EXPECT_FLOAT_EQ(e[0], 110.0f);
}

TEST(FontCompactor, KerningWithUnknownCodesIsDroppedAndPairsAreSorted) {
    PagedCompactedFont font;
    FontCompactor c(&font.GetBuffer());
    // A nominal size of 2048 halves values on reading: an advance of 1200 becomes 600 and a
    // kerning of -80 becomes -40.
    c.StartFont("K", 0, 2048, 0, 0, 0);
    for (int g = 0; g < 2; ++g) {
        c.StartGlyph();
        Square(c, 0, 0, false);
        c.EndGlyph(false);
    }
    c.SetGlyphCode(0, 0x41);
    c.SetGlyphCode(1, 0x56);
    c.SetGlyphCode(7, 0x58); // beyond the glyph count: ignored
    c.SetFontMetrics(1800, 400, 10);
    c.SetGlyphAdvance(0, 1200);
    // The pairs are added with the higher first code in front, so finding both afterwards depends
    // on the compactor having sorted them.
    c.AddKerningPair(0x56, 0x41, -60);
    c.AddKerningPair(0x41, 0x56, -80);
    // No glyph holds 0x58, because index 7 was ignored above, so this pair must not reach the
    // table and the count stays at 2.
    c.AddKerningPair(0x41, 0x58, -99);
    c.EndFont();
    ASSERT_GT(font.ReadFont(), 0u);
    const CompactedFontData* view = font.GetView();
    EXPECT_EQ(view->GetKerningCount(), 2u);
    EXPECT_FLOAT_EQ(font.GetKerningAdjustment(0x41, 0x56), -40.0f);
    EXPECT_FLOAT_EQ(font.GetKerningAdjustment(0x56, 0x41), -30.0f);
    EXPECT_FLOAT_EQ(font.GetKerningAdjustment(0x41, 0x58), 0.0f);
    EXPECT_FLOAT_EQ(view->GetAscent(), 1800.0f);
    EXPECT_FLOAT_EQ(font.GetAdvance(0), 600.0f);
    EXPECT_STREQ(font.GetName(), "K");
}

TEST(FontCompactor, RandomOutlinesReadBackThroughTheCompactedFont) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        // A contour already canonical: it starts at its lowest (then leftmost) point.
        std::uniform_int_distribution<int32_t> coord(-3000, 3000);
        struct Point {
            int32_t x, y;
            bool control;
        };
        std::vector<Point> points;
        const int n = 3 + int(rng() % 8);
        // -3001 is below anything coord can give, so the start is the single lowest point and the
        // compactor has no reason to rotate the contour. Points can then be compared in the order
        // they were drawn.
        Point start{coord(rng), -3001, false};
        points.push_back(start);
        int32_t px = start.x, py = start.y;
        for (int i = 0; i < n; ++i) {
            Point p{coord(rng), coord(rng), false};
            // A point equal to the current one would make an edge of no length, so it is left out.
            if (p.x == px && p.y == py)
                continue;
            if (rng() % 3 == 0) {
                Point a{coord(rng), coord(rng), false};
                // This is the compactor's own straightness value, with p as control and a as
                // anchor. Curves within 5 would come back as lines, so such a p is kept as a plain
                // line point instead.
                const int64_t d = int64_t(p.x - a.x) * (a.y - py) - int64_t(p.y - a.y) * (a.x - px);
                if (d > 5 || d < -5) {
                    p.control = true;
                    // A curve takes two entries, the control first and its anchor right after it.
                    // The loops below rely on this order and step over both.
                    points.push_back(p);
                    points.push_back(a);
                    px = a.x;
                    py = a.y;
                    continue;
                }
            }
            points.push_back(p);
            px = p.x;
            py = p.y;
        }
        if (points.size() < 3 || (points.back().x == start.x && points.back().y == start.y))
            continue;
        PagedCompactedFont font;
        FontCompactor c(&font.GetBuffer());
        // At 1024 the scale is 1, so coordinates must return exactly.
        c.StartFont("R", 0, 1024, 0, 0, 0);
        c.StartGlyph();
        c.MoveTo(start.x, start.y);
        for (size_t i = 1; i < points.size(); ++i) {
            if (points[i].control) {
                c.QuadTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
                ++i;
            } else {
                c.LineTo(points[i].x, points[i].y);
            }
        }
        // The argument alternates between rounds, and the outline read back must be the same for
        // either value.
        c.EndGlyph(round % 2 == 0);
        c.SetGlyphCode(0, 0x41);
        c.EndFont();
        ASSERT_GT(font.ReadFont(), 0u);
        Render::CompactPathWriter path;
        ASSERT_TRUE(font.GetGlyphOutline(0, 0, &path));
        Render::CompactPathReader r(path.GetBytes().GetData(), path.GetBytes().GetSize());
        uint32_t styles[3];
        float p[2], e[4];
        ASSERT_EQ(r.ReadPath(styles, p), 1u);
        EXPECT_EQ(int32_t(p[0]), start.x);
        EXPECT_EQ(int32_t(p[1]), start.y);
        for (size_t i = 1; i < points.size(); ++i) {
            if (points[i].control) {
                ASSERT_EQ(r.ReadEdge(e), 2) << round;
                EXPECT_EQ(int32_t(e[0]), points[i].x);
                EXPECT_EQ(int32_t(e[1]), points[i].y);
                EXPECT_EQ(int32_t(e[2]), points[i + 1].x);
                EXPECT_EQ(int32_t(e[3]), points[i + 1].y);
                ++i;
            } else {
                ASSERT_EQ(r.ReadEdge(e), 1) << round;
                EXPECT_EQ(int32_t(e[0]), points[i].x);
                EXPECT_EQ(int32_t(e[1]), points[i].y);
            }
        }
        // The drawing calls did not return to the start; the outline output adds this line itself.
        ASSERT_EQ(r.ReadEdge(e), 1); // the closing line
        EXPECT_EQ(int32_t(e[0]), start.x);
        EXPECT_EQ(int32_t(e[1]), start.y);
        EXPECT_EQ(r.ReadEdge(e), 0);
    }
}

TEST(FontCompactor, ClosingPointAfterALargeGlyphIsDroppedInPlace) {
    // The first glyph leaves the point list large; dropping the second glyph's closing point
    // shrinks it, and the contour must be read from where the points are afterwards.
    PagedCompactedFont font;
    FontCompactor c(&font.GetBuffer());
    c.StartFont("", 0, 1024, 0, 0, 0);
    c.StartGlyph();
    c.MoveTo(0, 0);
    // Successive points differ by about 50 in y and the rows creep up every 4000 steps, so
    // neighbouring points do not coincide.
    for (int i = 1; i < 40000; ++i) // large enough for a block of its own
        c.LineTo(i % 4000, (i % 2) * 50 + i / 4000);
    c.EndGlyph(false);
    const size_t start = font.GetBuffer().GetSize();
    c.StartGlyph();
    // Starting at (10, 10) makes the contour need both steps: the repeated last point is dropped,
    // then the start moves to (0, 0). The bytes must equal those of the same square in a fresh
    // compactor.
    Square(c, 0, 0, true);
    c.EndGlyph(false);
    EXPECT_EQ(Slice(font.GetBuffer(), start, font.GetBuffer().GetSize()),
              (std::vector<uint8_t>{0x00, 0x00, 0x14, 0x14, 0x02, 0x00, 0x00, 0x18, 0xA0, 0x00, 0xA2, 0x00,
                                    0x60, 0xFF}));
}
