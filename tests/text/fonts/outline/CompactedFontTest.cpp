// Compacted fonts read in place: the record's numbers, metrics scaled to 1024 units, binary
// searches, outlines written as compact paths, and records whose counts or offsets leave the
// bytes (rejected without reading outside them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/glyph/CompactPathReader.h"
#include "render/glyph/CompactPathWriter.h"
#include "support/writer/MovieWriterFonts.h"
#include "text/fonts/outline/CompactedFont.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Builds font records from specs and checks what a font answers when it reads those bytes. A spec
// becomes a byte vector through CompactedFontRecord, the helper here appends that to the font's
// own buffer and runs ReadFont, and only then do the tests ask for metrics, codes, kerning and
// outlines. Outlines go into a path writer and are read back as integer lists for comparison. The
// rejection test patches or cuts good records; there ReadFont returns 0, where a good record gives
// its full length, and the font must then answer as if it were empty.
Ptr<CompactedFont> MakeFont(const std::vector<uint8_t>& record, size_t* length = nullptr) {
    Ptr<CompactedFont> font = AdoptRef(new CompactedFont);
    font->GetRecordBytes().Append(record.data(), record.size());
    size_t n = font->ReadFont();
    if (length)
        *length = n;
    return font;
}

// A font at nominal size 256 (scale 4) with a square 'A', a triangle-ish 'B' sharing nothing,
// an empty space and one kerning pair.
CompactedFontSpec SampleSpec() {
    CompactedFontSpec spec;
    spec.name = "Sample";
    spec.flags = 0x2001;
    // 1024 / 256 gives the scale of 4 behind the expected values in the tests, so a record advance
    // of 60 is answered as 240.
    spec.nominalSize = 256;
    spec.ascent = 200;
    spec.descent = 50;
    spec.leading = 4;
    CompactedGlyphSpec b;
    b.xMin = 0;
    b.yMin = 0;
    b.xMax = 40;
    b.yMax = 30;
    CompactedContourSpec c;
    c.x = 0;
    c.y = 0;
    // A line to (40, 0), a curve via (40, 30) to (20, 30); closed back to (0, 0) implicitly.
    c.edges = {{4, {0, 0}}, {5, {40, 0}}, {8, {0, 15, 0, 0}}, {9, {0, 15, -20, 0}}};
    // A curve's anchor is an offset from its control point. Edge 8 puts both at (40, 15); edge 9
    // goes up to control (40, 30) and from there 20 left to (20, 30).
    b.contours.push_back(c);
    spec.glyphs = {CompactedSquare(50), b, CompactedGlyphSpec()};
    // Codes pair with glyphs by index: 0x41 is the shape with the curves and 0x42 the glyph
    // without contours.
    spec.codes = {0x20, 0x41, 0x42};
    // Glyph order is code order: the space (glyph 0) is the square here on purpose.
    spec.advances = {60, 45, 30};
    spec.kerning = {{0x41, 0x42, -8}, {0x42, 0x41, 3}};
    return spec;
}

// The lists are flat and carry no edge kinds, so a curve and two lines through the same points
// compare equal.
struct Walked {
    std::vector<std::vector<int32_t>> contours; // x, y pairs of every point reached, with curve controls
};

// Decodes the written path into absolute points. The casts drop fractions, so expected outlines
// need whole coordinates after scaling.
Walked WalkOutline(const Render::CompactPathWriter& path) {
    Walked out;
    Render::CompactPathReader r(path.GetBytes().GetData(), path.GetBytes().GetSize());
    uint32_t styles[3];
    float p[2];
    while (r.ReadPath(styles, p) != 0) {
        std::vector<int32_t> points{int32_t(p[0]), int32_t(p[1])};
        float c[4];
        int32_t kind;
        // 0 ends the contour. Kind 2 is a curve and fills four values, control then anchor; a line
        // fills only the first two.
        while ((kind = r.ReadEdge(c)) != 0) {
            for (int i = 0; i < (kind == 2 ? 4 : 2); ++i)
                points.push_back(int32_t(c[i]));
        }
        out.contours.push_back(points);
    }
    return out;
}

} // namespace

TEST(CompactedFont, RecordNumbersDecode) {
    CompactedFontBytes b;
    const uint8_t twoBytes[] = {0x05, 0x01, 0x00};
    b.data = twoBytes;
    b.size = 3;
    uint32_t length = 0;
    // The low two bits of the first byte hold the count of further bytes here: 0x05 has 1, so the
    // value is (0x05 >> 2) | (0x01 << 6) = 1 + 64. The 0x00 at offset 2 has none and stands alone.
    EXPECT_EQ(CompactedFontData::ReadVarUInt30(b, 0, &length), 65u);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(CompactedFontData::ReadVarUInt30(b, 2, &length), 0u);
    EXPECT_EQ(length, 1u);
    const uint8_t sint[] = {0x7E, 0x81, 0xFF, 0x03, 0x01};
    b.data = sint;
    b.size = 5;
    // In the 15-bit form only bit 0 marks a second byte. 0x7E has it clear, so the value is 0x7E
    // >> 1 = 63.
    EXPECT_EQ(CompactedFontData::ReadSInt15(b, 0, &length), 63);
    EXPECT_EQ(CompactedFontData::ReadSInt15(b, 1, &length), -128 + 64); // (-1 << 7) | 0x40
    EXPECT_EQ(length, 2u);
    // The unsigned form has the same layout without sign extension: (0x03 >> 1) | (0x01 << 7) = 1
    // + 128.
    EXPECT_EQ(CompactedFontData::ReadUInt15(b, 3, &length), 129u);
}

TEST(CompactedFont, AnswersFromTheRecordScaledToFontUnits) {
    const std::vector<uint8_t> record = CompactedFontRecord(SampleSpec());
    size_t length = 0;
    Ptr<CompactedFont> font = MakeFont(record, &length);
    // Equal lengths show that the reader's walk over the tables ended exactly at the record's last
    // byte.
    EXPECT_EQ(length, record.size());
    EXPECT_STREQ(font->GetName(), "Sample");
    const CompactedFontData* view = font->GetView();
    EXPECT_EQ(view->GetFlags(), 0x2001u);
    // The view answers in record units; scaling by 4 happens in the font's own getters.
    EXPECT_FLOAT_EQ(view->GetAscent(), 200.0f);
    EXPECT_EQ(font->GetGlyphCount(), 3u);
    EXPECT_EQ(font->GetGlyphIndex(0x41), 1);
    EXPECT_EQ(font->GetGlyphIndex(0x42), 2);
    EXPECT_EQ(font->GetGlyphIndex(0x43), -1);
    EXPECT_EQ(font->GetCharValue(2), 0x42);
    EXPECT_EQ(font->GetCharValue(3), -1);
    EXPECT_FLOAT_EQ(font->GetAdvance(0), 240.0f);
    // An index outside the glyphs gets the default advance of 512, not a scaled record value.
    EXPECT_FLOAT_EQ(font->GetAdvance(-1), 512.0f);
    EXPECT_FLOAT_EQ(font->GetGlyphWidth(1), 160.0f);
    EXPECT_FLOAT_EQ(font->GetGlyphHeight(1), 120.0f);
    Render::RectF r;
    font->GetGlyphBounds(0, &r);
    EXPECT_FLOAT_EQ(r.x2, 200.0f);
    // No outline: (0, 0, advance, 0).
    font->GetGlyphBounds(2, &r);
    EXPECT_FLOAT_EQ(r.x2, 120.0f);
    EXPECT_FLOAT_EQ(r.y2, 0.0f);
    EXPECT_FLOAT_EQ(font->GetGlyphHeight(2), 0.0f);
    // Glyph 9 does not exist, so the bounds are those of the missing glyph, 1024 high.
    font->GetGlyphBounds(9, &r);
    EXPECT_FLOAT_EQ(r.y2, 1024.0f);
    EXPECT_FLOAT_EQ(font->GetKerningAdjustment(0x41, 0x42), -32.0f);
    EXPECT_FLOAT_EQ(font->GetKerningAdjustment(0x42, 0x41), 12.0f);
    EXPECT_FLOAT_EQ(font->GetKerningAdjustment(0x41, 0x41), 0.0f);
    String ranges;
    // Neighbouring codes are merged into one range, while the lone 0x20 is printed by itself.
    EXPECT_STREQ(font->GetCharRanges(&ranges).ToCStr(), "0x20, 0x41-0x42");
}

TEST(CompactedFont, OutlinesAreWrittenAsCompactPathsAndClosed) {
    Ptr<CompactedFont> font = MakeFont(CompactedFontRecord(SampleSpec()));
    Render::CompactPathWriter path(1.0f);
    ASSERT_TRUE(font->GetGlyphOutline(0, 0, &path));
    // The square (scale 4): three edges and the closing line back to the start.
    Walked square = WalkOutline(path);
    ASSERT_EQ(square.contours.size(), 1u);
    EXPECT_EQ(square.contours[0], (std::vector<int32_t>{0, 0, 200, 0, 200, 200, 0, 200, 0, 0}));

    // The same writer is used again, and the walk below finds one contour, so an outline call
    // replaces what the writer held.
    ASSERT_TRUE(font->GetGlyphOutline(1, 0, &path));
    Walked b = WalkOutline(path);
    ASSERT_EQ(b.contours.size(), 1u);
    // Zero line, line, curve whose anchor is measured from its control, curve, closing line.
    EXPECT_EQ(b.contours[0],
              (std::vector<int32_t>{0, 0, 0, 0, 160, 0, 160, 60, 160, 60, 160, 120, 80, 120, 0, 0}));
    // No contours: no outline.
    EXPECT_FALSE(font->GetGlyphOutline(2, 0, &path));
    EXPECT_FALSE(font->GetGlyphOutline(3, 0, &path));
}

TEST(CompactedFont, SharedEdgeListsRepeatFromTheirOwnStart) {
    CompactedFontSpec spec;
    spec.name = "Shared";
    spec.nominalSize = 1024;
    CompactedGlyphSpec g = CompactedSquare(10);
    CompactedContourSpec again;
    again.x = 100;
    again.y = 50;
    // The second contour has no edges of its own but points at contour 0 of the same glyph. Edges
    // are relative, so the square is replayed from (100, 50) and its first corner lands at (110,
    // 50).
    again.sharedGlyph = 0;
    again.sharedContour = 0;
    g.contours.push_back(again);
    spec.glyphs = {g};
    spec.codes = {0x41};
    Ptr<CompactedFont> font = MakeFont(CompactedFontRecord(spec));
    ASSERT_EQ(font->GetGlyphCount(), 1u);
    Render::CompactPathWriter path;
    ASSERT_TRUE(font->GetGlyphOutline(0, 0, &path));
    Walked w = WalkOutline(path);
    ASSERT_EQ(w.contours.size(), 2u);
    EXPECT_EQ(w.contours[1], (std::vector<int32_t>{100, 50, 110, 50, 110, 60, 100, 60, 100, 50}));
}

TEST(CompactedFont, UnsortedCodesAreStillFound) {
    CompactedFontSpec spec = SampleSpec();
    // A plain binary search for 0x42 would compare with 0x20 in the middle, go right and miss
    // index 0, so the font has to notice the order.
    spec.codes = {0x42, 0x20, 0x41};
    Ptr<CompactedFont> font = MakeFont(CompactedFontRecord(spec));
    EXPECT_FALSE(font->GetView()->HasSortedCodes());
    // Glyph indices stay those of the table.
    EXPECT_EQ(font->GetGlyphIndex(0x42), 0);
    EXPECT_EQ(font->GetGlyphIndex(0x20), 1);
    EXPECT_EQ(font->GetGlyphIndex(0x41), 2);
    EXPECT_EQ(font->GetGlyphIndex(0x43), -1);
}

TEST(CompactedFont, RecordsReachingOutsideTheirBytesAreRejected) {
    const std::vector<uint8_t> good = CompactedFontRecord(SampleSpec());
    // The offsets below hold only for this six-letter name: the glyph count sits at 17, the shape
    // size at 21, and the shapes start at 25.
    const size_t nameEnd = 7; // "Sample" and its 0 byte
    const size_t glyphCountAt = nameEnd + 10;
    const size_t shapeBytesAt = nameEnd + 14;
    const size_t shapeStart = nameEnd + 18;
    auto put32 = [](std::vector<uint8_t>& r, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    uint32_t shapeBytes = 0;
    for (int i = 0; i < 4; ++i)
        shapeBytes |= uint32_t(good[shapeBytesAt + size_t(i)]) << (8 * i);
    const size_t glyphTable = shapeStart + shapeBytes;

    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> r = good;
        put32(r, glyphCountAt, 1000000);
        cases.push_back({"glyph table past the end", r});
    }
    {
        std::vector<uint8_t> r = good;
        // Added to the shape start of 25 in 32 bits, this size would wrap around to 9 and look
        // valid, so the check must not overflow.
        put32(r, shapeBytesAt, 0xFFFFFFF0u);
        cases.push_back({"shape block past the end", r});
    }
    {
        std::vector<uint8_t> r = good;
        r[glyphTable + 3 * 8] = 0xFC; // kerning count 63
        cases.push_back({"kerning table past the end", r});
    }
    {
        std::vector<uint8_t> r = good;
        // The offset field is the last 4 bytes of the 8-byte entry. Its new value still lies
        // inside the record, so a check against the record's size alone would accept it.
        put32(r, glyphTable + 4, uint32_t(glyphTable + 2)); // glyph 0 in the glyph table
        cases.push_back({"glyph record outside the shape block", r});
    }
    {
        std::vector<uint8_t> r = good;
        // Glyph 0's edge list: its count made huge.
        r[shapeStart + 4 + 1 + 2] = 0x79; // two bytes, an even value: 4079 edges in place
        r[shapeStart + 4 + 1 + 3] = 0x7F;
        cases.push_back({"edge list past the shape block", r});
    }
    {
        CompactedFontSpec spec;
        spec.nominalSize = 1024;
        CompactedGlyphSpec g = CompactedSquare(10);
        spec.glyphs = {g};
        spec.codes = {0x41};
        std::vector<uint8_t> r = CompactedFontRecord(spec);
        // The square's list header made a reference to itself (not an earlier list).
        const size_t header = 1 + 18 + 4 + 1 + 2;
        // An odd value is a reference to offset value >> 1. The header is at 26, so 53 is stored,
        // and 53 << 2 still fits in one byte.
        r[header] = uint8_t((header * 2 + 1) << 2);
        cases.push_back({"shared list that is not earlier", r});
    }
    cases.push_back({"shorter than 15 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 14)});
    cases.push_back({"cut inside the glyph table",
                     std::vector<uint8_t>(good.begin(), good.begin() + long(glyphTable) + 5)});
    // A refused record must leave nothing half read: no glyphs, no codes and no outline.
    for (const Case& c : cases) {
        size_t length = 99;
        Ptr<CompactedFont> font = MakeFont(c.record, &length);
        EXPECT_EQ(length, 0u) << c.what;
        EXPECT_EQ(font->GetGlyphCount(), 0u) << c.what;
        EXPECT_EQ(font->GetGlyphIndex(0x41), -1) << c.what;
        Render::CompactPathWriter path;
        EXPECT_FALSE(font->GetGlyphOutline(0, 0, &path)) << c.what;
    }
}

TEST(CompactedFont, NominalSizeZeroAnswersTheMissingGlyph) {
    CompactedFontSpec spec = SampleSpec();
    // There is no scale to compute from a size of 0, so the record's advance of 60 is ignored and
    // the default 512 comes back.
    spec.nominalSize = 0;
    Ptr<CompactedFont> font = MakeFont(CompactedFontRecord(spec));
    EXPECT_EQ(font->GetGlyphIndex(0x41), -1);
    EXPECT_FLOAT_EQ(font->GetAdvance(0), 512.0f);
    EXPECT_FLOAT_EQ(font->GetKerningAdjustment(0x41, 0x42), 0.0f);
    Render::CompactPathWriter path;
    EXPECT_FALSE(font->GetGlyphOutline(0, 0, &path));
}
