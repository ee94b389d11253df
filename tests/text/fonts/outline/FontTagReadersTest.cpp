// The font tag readers on movies the test writer builds: DefineFont, DefineFont2/3 (plain and
// compacting), DefineFontInfo/2 and DefineCompactedFont, their early ends and corrupt forms, and
// seeded mutations of each tag read without a crash, a hang or a read outside the tag.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "render/glyph/CompactPathReader.h"
#include "render/glyph/CompactPathWriter.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/writer/MovieWriterFonts.h"
#include "text/fonts/outline/CompactedFont.h"
#include "text/fonts/outline/FontCompactor.h"
#include "text/fonts/outline/PagedCompactedFont.h"
#include "text/fonts/outline/SwfFont.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Feeds font tags to the movie loader and checks the fonts that result. A test writes tag bodies
// with the movie writer, and Load appends a frame and an end tag and runs them through a new
// harness, where fonts are then looked up by id. Setting the compactor member before Load switches
// DefineFont2 from producing an SwfFont to producing a PagedCompactedFont. The loaders and the
// font tag support are global state, set up on construction, with the support cleared again on
// destruction. The last tests send damaged tags through the same path.
class FontTags : public ::testing::Test {
protected:
    FontTags() {
        // The saved member is constructed before this body runs, so it exists before the global
        // loaders are changed.
        InstallAllTagLoaders();
        SetFontTagSupport(&FontTagReaders::GetInstance());
    }
    // The support pointer is global, so it is cleared here to keep it from reaching tests outside
    // this fixture.
    ~FontTags() override { SetFontTagSupport(nullptr); }

    // Loads the tags (then a frame) into a fresh harness.
    LoadHarness& Load(const MovieWriter& tags) {
        // The previous harness is destroyed here, so font pointers taken from an earlier load must
        // be looked up again.
        harness = std::make_unique<LoadHarness>();
        // Without this state the plain reader is used. The member keeps its value across loads, so
        // a second Load in the same test compacts too.
        if (compactor)
            harness->AddState(compactor.Get());
        MovieWriter all;
        all.Append(tags).ShowFrame().End();
        EXPECT_TRUE(harness->Load(MovieHeaderOptions(), all));
        return *harness;
    }
    Font* FontOf(uint16_t id) const { return harness->Content()->FindFontById(id); }
    // Gives null both when the id is unknown and when the font is of another kind, such as a
    // compacted one.
    SwfFont* SwfFontOf(uint16_t id) const { return dynamic_cast<SwfFont*>(FontOf(id)); }

    SavedTagLoaders saved;
    std::unique_ptr<LoadHarness> harness;
    Ptr<FontCompactorParams> compactor;
};

FontTagSpec SquareFont(const std::string& name, uint8_t flags) {
    FontTagSpec spec;
    spec.name = name;
    spec.flags = flags;
    // The y axis points down, so a top of -700 puts the glyphs above the baseline; the square
    // covers -700 to -100.
    spec.glyphs = {SquareGlyph(0, -700, 600), TriangleGlyph(0, -700, 800)};
    spec.codes = {0x41, 0x42};
    spec.ascent = 900;
    spec.descent = 200;
    spec.leading = 20;
    spec.advances = {640, 820};
    spec.kerning = {{0x41, 0x42, -30}, {0x42, 0x41, 12}};
    return spec;
}

} // namespace

TEST_F(FontTags, DefineFontReadsItsShapesAndInfoAddsNameStyleAndCodes) {
    MovieWriter tags;
    tags.Tag(TagCode::DefineFont, DefineFontBody(3, {SquareGlyph(0, 0, 500), TriangleGlyph(0, 0, 400)}));
    tags.Tag(TagCode::DefineFontInfo2,
             DefineFontInfoBody(TagCode::DefineFontInfo2, 3, "Info", 0x04 | 0x02 | 0x08, {0x61, 0x62}));
    Load(tags);
    SwfFont* font = SwfFontOf(3);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetGlyphCount(), 2u);
    ASSERT_NE(font->GetGlyphShape(1), nullptr);
    // DefineFont carries no bounds of its own, so the size is checked by computing it from the
    // shape.
    const Render::RectF b = SwfFont::ComputeShapeBounds(*font->GetGlyphShape(0));
    EXPECT_FLOAT_EQ(b.x2, 500.0f);
    EXPECT_FLOAT_EQ(b.y2, 500.0f);
    EXPECT_STREQ(font->GetName(), "Info");
    // The mask also covers 0x0010 and 0x0200, so the comparison proves that those two flags stay
    // clear.
    EXPECT_EQ(font->GetFontFlags() & 0x0313u, 0x0103u); // ANSI, Italic, Bold
    EXPECT_EQ(font->GetGlyphIndex(0x62), 1);

    // A later DefineFontInfo replaces the name and adds codes (the later code wins).
    MovieWriter again;
    again.Tag(TagCode::DefineFont, DefineFontBody(3, {SquareGlyph(0, 0, 500), TriangleGlyph(0, 0, 400)}));
    again.Tag(TagCode::DefineFontInfo,
              DefineFontInfoBody(TagCode::DefineFontInfo, 3, "First", 0, {0x61, 0x62}));
    again.Tag(TagCode::DefineFontInfo,
              DefineFontInfoBody(TagCode::DefineFontInfo, 3, "Second", 0x01, {0x62, 0x63}));
    // The second info tag maps 0x62 to glyph 0, where the first had it at glyph 1. Code 0x61 is
    // absent from the second tag and keeps its glyph 0.
    Load(again);
    font = SwfFontOf(3);
    EXPECT_STREQ(font->GetName(), "Second");
    EXPECT_EQ(font->GetGlyphIndex(0x61), 0);
    EXPECT_EQ(font->GetGlyphIndex(0x62), 0);
    EXPECT_EQ(font->GetGlyphIndex(0x63), 1);
    EXPECT_TRUE(font->GetFontFlags() & Font::kWideCodes);
}

TEST_F(FontTags, DefineFont2And3ReadFlagsCodesLayoutAndKerning) {
    MovieWriter tags;
    tags.Tag(TagCode::DefineFont2,
             DefineFont2Body(48, 1, SquareFont("Two", kTagFontHasLayout | kTagFontBold | kTagFontAnsi)),
             true);
    FontTagSpec three =
        SquareFont("Three", kTagFontHasLayout | kTagFontWideCodes | kTagFontItalic | kTagFontShiftJis);
    // DefineFont3 stores values 20 times finer, so 20480 is read as 1024 and the ascent of 18000
    // as 900.
    three.advances = {20480, 1000};
    three.ascent = 18000;
    tags.Tag(TagCode::DefineFont3, DefineFont2Body(75, 2, three), true);
    Load(tags);
    SwfFont* two = SwfFontOf(1);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->GetName(), "Two");
    // The flags are compared whole, so an extra bit set by the reader would fail as well.
    EXPECT_EQ(two->GetFontFlags(), uint32_t(Font::kHasLayout | Font::kBold | Font::kCodePageAnsi));
    EXPECT_EQ(two->GetGlyphIndex(0x42), 1);
    EXPECT_FLOAT_EQ(two->GetAdvance(0), 640.0f);
    EXPECT_FLOAT_EQ(two->GetAscent(), 900.0f);
    EXPECT_FLOAT_EQ(two->GetKerningAdjustment(0x41, 0x42), -30.0f);
    // Bounds from the outline in twentieths: the square spans 0..600 by -700..-100.
    const SwfFont::AdvanceEntry& e = two->GetAdvanceTable()[0];
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, -14000);
    EXPECT_EQ(e.width, 12000);
    EXPECT_EQ(e.height, 12000);

    SwfFont* three3 = SwfFontOf(2);
    ASSERT_NE(three3, nullptr);
    EXPECT_EQ(three3->GetFontFlags(),
              uint32_t(Font::kHasLayout | Font::kWideCodes | Font::kItalic | Font::kCodePageShiftJis));
    EXPECT_FLOAT_EQ(three3->GetAdvance(0), 1024.0f);
    EXPECT_FLOAT_EQ(three3->GetAscent(), 900.0f);
    // Kerning is divided by 20 too, -30 / 20 = -1.5, so the result must keep its fraction.
    EXPECT_FLOAT_EQ(three3->GetKerningAdjustment(0x41, 0x42), -1.5f);
    // DefineFont3 outlines are 20 times finer: the square is 30 units wide.
    EXPECT_FLOAT_EQ(three3->GetGlyphWidth(0), 30.0f);
}

TEST_F(FontTags, EarlyEndsKeepWhatTheTagAllows) {
    // First offset 0: codes and layout only, zero bounds, the no-shapes flag.
    FontTagSpec noShapes = SquareFont("Codes", kTagFontHasLayout);
    noShapes.noShapes = true;
    // 300 glyphs with wide offsets.
    FontTagSpec wide;
    wide.name = "Wide";
    wide.flags = kTagFontWideOffsets | kTagFontWideCodes;
    // Glyph i is a square of side 100 + i with code 0x100 + i, so a lookup that is off by one
    // shows up in the size. The last one has side 399.
    for (int i = 0; i < 300; ++i) {
        wide.glyphs.push_back(SquareGlyph(0, 0, 100 + i));
        wide.codes.push_back(uint16_t(0x100 + i));
    }
    // A kerning count past the tag's end.
    FontTagSpec longKerning = SquareFont("Kern", kTagFontHasLayout);
    // Only the count is changed; the tag still holds two pairs.
    longKerning.kerningCount = 200;
    MovieWriter tags;
    tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 1, noShapes), true);
    tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 2, wide), true);
    tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 3, longKerning), true);
    LoadHarness& h = Load(tags);

    SwfFont* codes = SwfFontOf(1);
    ASSERT_NE(codes, nullptr);
    EXPECT_TRUE(codes->GetFontFlags() & Font::kNoGlyphShapes);
    EXPECT_EQ(codes->GetGlyphCount(), 2u);
    EXPECT_EQ(codes->GetGlyphShape(0), nullptr);
    EXPECT_EQ(codes->GetGlyphIndex(0x42), 1);
    // Advances come from the layout, so they survive without shapes, while the bounds that would
    // be computed from an outline stay 0.
    EXPECT_FLOAT_EQ(codes->GetAdvance(1), 820.0f);
    EXPECT_EQ(codes->GetAdvanceTable()[1].width, 0);

    SwfFont* w = SwfFontOf(2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetGlyphCount(), 300u);
    EXPECT_EQ(w->GetGlyphIndex(0x100 + 299), 299);
    ASSERT_NE(w->GetGlyphShape(299), nullptr);
    EXPECT_FLOAT_EQ(SwfFont::ComputeShapeBounds(*w->GetGlyphShape(299)).x2, 399.0f);

    SwfFont* k = SwfFontOf(3);
    ASSERT_NE(k, nullptr);
    // The pairs that are really there are kept, and the overrun is reported once rather than for
    // each absent pair.
    EXPECT_FLOAT_EQ(k->GetKerningAdjustment(0x42, 0x41), 12.0f);
    EXPECT_EQ(
        h.CountMessages("Corrupted file movies/test.swf, kerning table of the font 'Kern' is longer than "
                        "tagLength."),
        1u);
}

TEST_F(FontTags, BadOffsetsEndTheShapesLikeAFailedShape) {
    struct Case {
        const char* what;
        std::vector<uint32_t> offsets;
        uint32_t shapes;
    };
    // Two glyph offsets and the offset of the code table, 2 bytes each, so 6 is the smallest
    // offset that lies behind the table.
    const uint32_t table = 3 * 2;
    const Case cases[] = {
        {"inside the offset table", {2, 40}, 0},
        {"decreasing", {table + 30, table}, 0},
        {"past the tag", {table, 60000}, 0},
    };
    for (const Case& c : cases) {
        FontTagSpec spec = SquareFont("Bad", kTagFontHasLayout);
        spec.offsets = c.offsets;
        MovieWriter tags;
        tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 1, spec), true);
        Load(tags);
        SwfFont* font = SwfFontOf(1);
        // A bad offset does not lose the font itself: it is still registered under its id, but
        // without shapes or codes.
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->GetShapes().GetSize(), c.shapes) << c.what;
        EXPECT_EQ(font->GetGlyphIndex(0x41), -1) << c.what; // no codes read
    }
}

TEST_F(FontTags, CompactingReaderWritesARecordTheFontAnswersFrom) {
    // Nominal size 256 means that input values are divided by 4 for the record and multiplied by 4
    // when read.
    compactor = AdoptRef(new FontCompactorParams(256, true));
    MovieWriter tags;
    FontTagSpec spec = SquareFont("Packed", kTagFontHasLayout | kTagFontBold);
    spec.glyphs.push_back(SquareGlyph(0, -700, 600)); // the square again: shared
    spec.codes.push_back(0x43);
    spec.advances.push_back(640);
    tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 4, spec), true);
    Load(tags);
    auto* font = dynamic_cast<PagedCompactedFont*>(FontOf(4));
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetName(), "Packed");
    EXPECT_EQ(font->GetGlyphCount(), 3u);
    EXPECT_EQ(font->GetGlyphIndex(0x43), 2);
    // Record units are a quarter of font units: 640 -> 160 -> 640.
    EXPECT_FLOAT_EQ(font->GetAdvance(0), 640.0f);
    EXPECT_FLOAT_EQ(font->GetKerningAdjustment(0x41, 0x42), -28.0f); // -30 -> trunc(-7.5) = -7 -> -28
    // 900 / 4 = 225 has no remainder, so the ascent survives the round trip unchanged, unlike the
    // kerning above.
    EXPECT_FLOAT_EQ(font->GetAscent(), 900.0f);
    Render::CompactPathWriter path;
    ASSERT_TRUE(font->GetGlyphOutline(2, 0, &path));
    Render::CompactPathReader r(path.GetBytes().GetData(), path.GetBytes().GetSize());
    uint32_t styles[3];
    float p[2];
    ASSERT_EQ(r.ReadPath(styles, p), 1u);
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    // -700 is the lowest y of the square, and the compacted contour starts at its lowest point,
    // whichever corner the tag began with.
    EXPECT_FLOAT_EQ(p[1], -700.0f);
    // A DefineFontInfo for it leaves the record alone.
    MovieWriter info;
    info.Tag(TagCode::DefineFont2, DefineFont2Body(48, 4, spec), true);
    info.Tag(TagCode::DefineFontInfo, DefineFontInfoBody(TagCode::DefineFontInfo, 4, "Other", 0, {1, 2, 3}));
    // The compactor is still set, so font 4 is compacted again before the info tag arrives. Its
    // name and codes live in the finished record, so the tag is skipped with a message.
    LoadHarness& h = Load(info);
    EXPECT_STREQ(FontOf(4)->GetName(), "Packed");
    EXPECT_TRUE(h.HasMessage("DefineFontInfo for a compacted font 'Packed' is skipped"));
}

TEST_F(FontTags, DefineCompactedFontReadsItsRecordAndReportsBrokenOnes) {
    CompactedFontSpec spec;
    spec.name = "Rec";
    spec.flags = 0x2002;
    spec.nominalSize = 512;
    spec.ascent = 400;
    spec.descent = 100;
    spec.glyphs = {CompactedSquare(100)};
    spec.codes = {0x41};
    spec.advances = {120};
    const std::vector<uint8_t> record = CompactedFontRecord(spec);
    MovieWriter body;
    // The body is the 2-byte font id with the record directly behind it.
    body.U16(6).Bytes(record);
    MovieWriter tags;
    tags.Tag(TagCode::DefineCompactedFont, body, true);
    Load(tags);
    auto* font = dynamic_cast<CompactedFont*>(FontOf(6));
    ASSERT_NE(font, nullptr);
    // Nominal size 512 gives a scale of 2: ascent 400 becomes 800 and advance 120 becomes 240.
    EXPECT_FLOAT_EQ(font->GetAscent(), 800.0f);
    EXPECT_EQ(font->GetFontFlags(), 0x2002u);
    EXPECT_FLOAT_EQ(font->GetAdvance(0), 240.0f);

    // Nominal size 0: the message and the default metrics.
    spec.nominalSize = 0;
    MovieWriter zeroBody;
    zeroBody.U16(7).Bytes(CompactedFontRecord(spec));
    MovieWriter zero;
    zero.Tag(TagCode::DefineCompactedFont, zeroBody, true);
    LoadHarness& h = Load(zero);
    // Unlike a tag without a full id, a size of 0 still yields a font, with default metrics and no
    // codes found.
    ASSERT_NE(FontOf(7), nullptr);
    EXPECT_FLOAT_EQ(FontOf(7)->GetAscent(), 960.0f);
    EXPECT_FLOAT_EQ(FontOf(7)->GetDescent(), 64.0f);
    EXPECT_EQ(FontOf(7)->GetGlyphIndex(0x41), -1);
    EXPECT_TRUE(h.HasMessage("Invalid nominal size for DefineCompactedFont, font Rec. Broken rir file."));

    // A tag shorter than its id: skipped with a line, no font.
    MovieWriter shortTag;
    // One byte cannot hold the 2-byte id, so no font may appear under 5 either.
    shortTag.Tag(TagCode::DefineCompactedFont, std::vector<uint8_t>{5});
    LoadHarness& s = Load(shortTag);
    EXPECT_EQ(FontOf(5), nullptr);
    EXPECT_TRUE(s.HasMessage("shorter than its font id"));
}

TEST_F(FontTags, MutatedFontTagsNeverCrashOrHang) {
    FontTagSpec spec = SquareFont("Fuzz", kTagFontHasLayout);
    spec.glyphs.push_back(GlyphOutline{GlyphContour{0, 0, {{true, 100, 200, 300, 0}, {false, 0, 0, 0, 0}}}});
    spec.codes.push_back(0x43);
    spec.advances.push_back(300);
    CompactedFontSpec record;
    record.name = "Fuzz";
    record.nominalSize = 256;
    record.glyphs = {CompactedSquare(40), CompactedSquare(80)};
    // The second glyph borrows the first one's edge list, so that mutations can also hit a
    // reference between lists.
    record.glyphs[1].contours[0].sharedGlyph = 0;
    record.glyphs[1].contours[0].sharedContour = 0;
    record.codes = {0x41, 0x42};
    record.kerning = {{0x41, 0x42, 3}};
    // Font id 9 in little-endian order, ahead of the record.
    std::vector<uint8_t> compacted{9, 0};
    const std::vector<uint8_t> r = CompactedFontRecord(record);
    compacted.insert(compacted.end(), r.begin(), r.end());

    struct Seed {
        uint16_t code;
        std::vector<uint8_t> body;
        bool compact;
    };
    const std::vector<Seed> seeds = {
        {TagCode::DefineFont, DefineFontBody(9, spec.glyphs), false},
        {TagCode::DefineFont2, DefineFont2Body(48, 9, spec), false},
        {TagCode::DefineFont3, DefineFont2Body(75, 9, spec), false},
        {TagCode::DefineFont2, DefineFont2Body(48, 9, spec), true},
        {TagCode::DefineFontInfo2, DefineFontInfoBody(TagCode::DefineFontInfo2, 9, "Info", 0x01, {1, 2, 3}),
         false},
        {TagCode::DefineCompactedFont, compacted, false},
    };
    const std::vector<uint8_t> base = DefineFontBody(9, spec.glyphs);
    // Only raw generator output is used below, which the standard fixes, so the same mutants
    // appear on every platform.
    std::mt19937 rng(2024);
    const int rounds = 10000;
    for (const Seed& seed : seeds) {
        int fontsRead = 0;
        // Assigned for each seed, so the compactor of one seed does not carry over to the next.
        compactor = seed.compact ? AdoptRef(new FontCompactorParams(512, true)) : Ptr<FontCompactorParams>();
        for (int i = 0; i < rounds / 10; ++i) {
            // Ten mutants per load keep the loads few; every tag reads as its own font id.
            MovieWriter tags;
            // An info tag needs a font to change, so a good DefineFont with id 9 goes in before
            // the mutants.
            if (seed.code == TagCode::DefineFontInfo2)
                tags.Tag(TagCode::DefineFont, base, true);
            for (int m = 0; m < 10; ++m) {
                std::vector<uint8_t> body = seed.body;
                const int edits = 1 + int(rng() % 4);
                for (int e = 0; e < edits; ++e) {
                    // Needs more than 2 bytes, or the modulo would divide by zero; the check at
                    // the end of the loop stops the edits once a truncation leaves only the id.
                    const size_t at = 2 + rng() % (body.size() - 2); // keep the id
                    switch (rng() % 4) {
                    case 0:
                        body[at] = uint8_t(rng());
                        break;
                    case 1:
                        body[at] ^= uint8_t(1u << (rng() % 8));
                        break;
                    case 2:
                        body[at] = (rng() % 2) ? 0xFF : 0x00;
                        break;
                    default:
                        // The new size lies between 2 and the current size, so the id always stays
                        // whole.
                        body.resize(2 + rng() % (body.size() - 1)); // a truncation
                        break;
                    }
                    if (body.size() <= 2)
                        break;
                }
                // The ids run from 10 to 19. Info mutants keep id 9, so ten of them in a row work
                // on the same font.
                if (seed.code != TagCode::DefineFontInfo2 && body.size() >= 2)
                    body[0] = uint8_t(10 + m); // a new id per mutant
                tags.Tag(seed.code, body, true);
            }
            Load(tags);
            for (uint16_t id = 9; id < 20; ++id) {
                Font* font = FontOf(id);
                if (!font)
                    continue;
                ++fontsRead;
                // Every query stays inside the font's data.
                String ranges;
                font->GetCharRanges(&ranges);
                Render::CompactPathWriter path;
                // Starts at -1 to include the missing glyph, and stops at 40 so that a huge
                // mutated glyph count cannot make the test slow.
                for (int32_t g = -1; g < int32_t(font->GetGlyphCount()) && g < 40; ++g) {
                    Render::RectF b;
                    font->GetGlyphBounds(g, &b);
                    font->GetAdvance(g);
                    font->GetGlyphOutline(g, 0, &path);
                }
                font->GetGlyphIndex(0x41);
                font->GetKerningAdjustment(0x41, 0x42);
            }
        }
        // Most mutants still make a font: the readers were exercised, not skipped. (Info tags
        // change the one DefineFont font of each load.)
        if (seed.code != TagCode::DefineFontInfo2) {
            // Each of these seeds makes 10000 mutants, and more than 2500 must give a font. The
            // info seed can reach at most 1000, one font per load, so it is left out.
            EXPECT_GT(fontsRead, rounds / 4) << seed.code;
        }
    }
}

TEST_F(FontTags, DefineFontOffsetTableEndsAtAZeroOffset) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        uint32_t glyphs;
        bool noShapes;
    };
    const std::vector<uint8_t> shape = GlyphShapeRecords(SquareGlyph(0, 0, 100));
    // The first offset also gives the table's length: 4 bytes make two glyphs. The second offset
    // is 0, so both glyphs stay without a shape even though a valid one follows the table.
    std::vector<uint8_t> zeroSecond{8, 0, 4, 0, 0, 0};
    zeroSecond.insert(zeroSecond.end(), shape.begin(), shape.end());
    // The first offset is 0x7FFE = 32766, and half of it is the 16383 entries claimed. This case
    // must give no glyphs, and the no-shapes flag stays clear, as that flag marks only a zero
    // offset here.
    std::vector<uint8_t> tableTooLong{8, 0, 0xFE, 0x7F}; // 16383 offsets in a 2-byte body
    const Case cases[] = {
        {"first offset 0", {8, 0, 0, 0}, 0, true},
        {"second offset 0", zeroSecond, 2, true},
        {"table longer than the tag", tableTooLong, 0, false},
    };
    for (const Case& c : cases) {
        MovieWriter tags;
        tags.Tag(TagCode::DefineFont, c.body, true);
        Load(tags);
        SwfFont* font = SwfFontOf(8);
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->GetGlyphCount(), c.glyphs) << c.what;
        EXPECT_EQ((font->GetFontFlags() & Font::kNoGlyphShapes) != 0, c.noShapes) << c.what;
        for (uint32_t g = 0; g < font->GetGlyphCount(); ++g)
            EXPECT_EQ(font->GetGlyphShape(int32_t(g)), nullptr) << c.what;
    }
}
