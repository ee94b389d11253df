// The text definition readers on movies the test writer builds: DefineEditText flags and fields,
// CSMTextSettings order, the default definition, and the glyph runs of DefineText/DefineText2
// (pen restarts, the y rollover skip, alpha by tag, widths the bit reader cannot hold).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rir/load/data/MovieDataDef.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/load/tags/text/EditTextDef.h"
#include "rir/load/tags/text/StaticTextDef.h"
#include "rir/load/tags/text/TextTagReaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/writer/MovieWriterFonts.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// The sixteen flag bits of a DefineEditText, in tag order.
struct EditBits {
    bool hasText = false, wordWrap = false, multiline = false, password = false, readOnly = false,
         hasColor = false, hasMaxLength = false, hasFont = false, hasFontClass = false, autoSize = false,
         hasLayout = false, noSelect = false, border = false, wasStatic = false, html = false,
         useOutlines = false;
};

// Sixteen single bits make exactly two bytes, so the next field starts on a byte boundary without
// an Align. The order is the tag's and must stay as it is.
void WriteEditBits(MovieWriter& w, const EditBits& b) {
    for (bool bit :
         {b.hasText, b.wordWrap, b.multiline, b.password, b.readOnly, b.hasColor, b.hasMaxLength, b.hasFont,
          b.hasFontClass, b.autoSize, b.hasLayout, b.noSelect, b.border, b.wasStatic, b.html, b.useOutlines})
        w.Bit(bit);
}

// A DefineEditText body with only the flag-steered fields the bits ask for, using fixed values.
MovieWriter EditTextBody(uint16_t id, const EditBits& b) {
    MovieWriter w;
    // Rect takes the two x values and then the two y values, while RectF in the checks takes left,
    // top, right, bottom: this one reads back as (-40, 20, 2000, 400).
    w.U16(id).Rect(-40, 2000, 20, 400);
    WriteEditBits(w, b);
    if (b.hasFont)
        w.U16(7);
    // Not for use together with hasFont: when both bits are set the reader takes only the id, and
    // this string would be read as the fields that follow.
    if (b.hasFontClass)
        w.String("GameFont");
    // The height is written once, whichever of the two font bits asks for it.
    if (b.hasFont || b.hasFontClass)
        w.U16(360);
    if (b.hasColor)
        w.Rgba(0x11, 0x22, 0x33, 0x44);
    if (b.hasMaxLength)
        w.U16(12);
    // Alignment 2, left margin 40, right margin 60, then indent and leading as signed values:
    // 0xFFEC is -20 and 0xFFF6 is -10.
    if (b.hasLayout)
        w.U8(2).U16(40).U16(60).U16(0xFFEC).U16(0xFFF6);
    // The variable name has no flag and is written in each body. It comes before the optional
    // initial text.
    w.String("score");
    if (b.hasText)
        w.String("Hi \xC3\xA9");
    return w;
}

class TextDefs : public ::testing::Test {
protected:
    // Members are built before this body runs, so saved already exists when the install calls
    // change the loader table.
    TextDefs() {
        InstallAllTagLoaders();
        InstallFontSupport();
    }
    // Font support and the creator of the default edit text are set apart from the loader table,
    // so they are cleared by hand here. The members, saved among them, are destroyed after this
    // body.
    ~TextDefs() override {
        SetFontTagSupport(nullptr);
        MovieDataDef::SetEmptyDefCreator(MovieDataDef::kEmptyEditTextId, nullptr);
    }

    // Each call replaces the harness, so pointers from an earlier Load must not be used
    // afterwards. The lookups below always refer to the latest movie.
    LoadHarness& Load(const MovieWriter& tags) {
        harness = std::make_unique<LoadHarness>();
        MovieWriter all;
        all.Append(tags).ShowFrame().End();
        EXPECT_TRUE(harness->Load(MovieHeaderOptions(), all));
        return *harness;
    }
    Resource* ResourceOf(uint16_t id) const {
        ResourceHandle handle;
        if (!harness->Content()->GetResourceHandle(id, &handle))
            return nullptr;
        return handle.GetResourcePtr();
    }
    // The result is null both for an unknown id and for a character of another kind, so a null
    // check covers both.
    EditTextDef* EditOf(uint16_t id) const { return dynamic_cast<EditTextDef*>(ResourceOf(id)); }
    StaticTextDef* StaticOf(uint16_t id) const { return dynamic_cast<StaticTextDef*>(ResourceOf(id)); }

    SavedTagLoaders saved;
    std::unique_ptr<LoadHarness> harness;
};

} // namespace

TEST_F(TextDefs, EditTextFlagsMapWithNoSelectAndUseOutlinesInverted) {
    struct Case {
        const char* name;
        EditBits bits;
        uint16_t flags;
    };
    // With no bits set two flags still appear, because noSelect and useOutlines are stored
    // inverted. Setting both, as in plainInput, brings the value down to 0.
    EditBits none;
    EditBits plainInput;
    plainInput.noSelect = true;
    plainInput.useOutlines = true;
    EditBits all;
    // noSelect and useOutlines stay false here, so their inverted flags are set too: eight bits
    // switched on plus these two give the ten expected flags.
    all.wordWrap = all.multiline = all.password = all.readOnly = all.autoSize = all.border = true;
    all.wasStatic = all.html = true;
    EditBits onlySteering; // bits that steer reading leave no flag of their own
    onlySteering.noSelect = onlySteering.useOutlines = true;
    // hasFont names font 7, which this movie does not define. The definition must still load.
    onlySteering.hasText = onlySteering.hasColor = onlySteering.hasMaxLength = onlySteering.hasFont = true;
    const Case cases[] = {
        {"no bits: selectable, device font", none, 0x0020 | 0x0100},
        {"no select, outlines", plainInput, 0},
        {"every stored bit", all,
         0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0100 | 0x1000},
        {"steering bits only", onlySteering, 0},
    };
    for (const Case& c : cases) {
        MovieWriter tags;
        tags.Tag(37, EditTextBody(3, c.bits));
        Load(tags);
        EditTextDef* def = EditOf(3);
        ASSERT_NE(def, nullptr) << c.name;
        EXPECT_EQ(def->GetFlags(), c.flags) << c.name;
        EXPECT_EQ(def->GetResourceTypeCode(), 0x8300u);
        EXPECT_EQ(def->GetCharacterType(), 4);
        EXPECT_EQ(std::string(def->GetVariableName().ToCStr()), "score") << c.name;
    }
}

TEST_F(TextDefs, EditTextReadsEveryOptionalField) {
    EditBits b;
    b.hasText = b.hasColor = b.hasMaxLength = b.hasFontClass = b.hasLayout = true;
    MovieWriter tags;
    tags.Tag(37, EditTextBody(3, b));
    Load(tags);
    EditTextDef* def = EditOf(3);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetTextRect(), Render::RectF(-40, 20, 2000, 400));
    // A text that names its font by class has no font id, so the id stays 0 and the handle is
    // null.
    EXPECT_EQ(def->GetFontId(), 0);
    EXPECT_TRUE(def->GetFontHandle().IsNull());
    EXPECT_EQ(std::string(def->GetFontClass().ToCStr()), "GameFont");
    EXPECT_EQ(def->GetTextHeight(), 360.0f);
    // The tag stores red, green, blue, alpha as 11 22 33 44, and ToARGB puts the alpha first.
    EXPECT_EQ(def->GetColor().ToARGB(), 0x44112233u);
    EXPECT_EQ(def->GetMaxLength(), 12);
    EXPECT_TRUE(def->HasLayout());
    EXPECT_EQ(def->GetAlignment(), 2);
    EXPECT_EQ(def->GetLeftMargin(), 40.0f);
    EXPECT_EQ(def->GetRightMargin(), 60.0f);
    EXPECT_EQ(def->GetIndent(), -20.0f);  // 0xFFEC as a signed 16-bit value
    EXPECT_EQ(def->GetLeading(), -10.0f); // 0xFFF6
    EXPECT_EQ(std::string(def->GetInitialText().ToCStr()), "Hi \xC3\xA9");
}

TEST_F(TextDefs, EditTextDefaultsWithoutOptionalFields) {
    MovieWriter tags;
    tags.Tag(37, EditTextBody(3, EditBits()));
    Load(tags);
    EditTextDef* def = EditOf(3);
    ASSERT_NE(def, nullptr);
    // Without a font id or class the tag has no height field, so the height keeps its starting
    // value of 1. The colour likewise stays opaque black.
    EXPECT_EQ(def->GetTextHeight(), 1.0f);
    EXPECT_EQ(def->GetColor().ToARGB(), 0xFF000000u);
    EXPECT_EQ(def->GetMaxLength(), 0);
    EXPECT_FALSE(def->HasLayout());
    EXPECT_EQ(def->GetInitialText().GetSize(), 0u);
}

TEST_F(TextDefs, FontIdWinsOverFontClassAndTakesTheRegisteredFont) {
    // With both bits, only the id is read: the class name is not in the tag.
    FontTagSpec spec;
    spec.name = "Box";
    spec.glyphs = {SquareGlyph(0, -700, 600)};
    spec.codes = {0x41};
    MovieWriter tags;
    // The font tag comes before the text, so font 7 is already registered when the text is read.
    tags.Tag(48, DefineFont2Body(48, 7, spec));
    EditBits b;
    b.hasFont = b.hasFontClass = b.hasText = true;
    // Written by hand because EditTextBody would add a class name when both font bits are set.
    // Here the id is followed directly by the height 200.
    MovieWriter body;
    body.U16(3).Rect(0, 100, 0, 100);
    WriteEditBits(body, b);
    body.U16(7).U16(200).String("v").String("text");
    tags.Tag(37, body);
    EditBits unknown;
    unknown.hasFont = true;
    MovieWriter missing;
    missing.U16(4).Rect(0, 100, 0, 100);
    WriteEditBits(missing, unknown);
    missing.U16(99).U16(200).String("w");
    tags.Tag(37, missing);
    Load(tags);

    EditTextDef* def = EditOf(3);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetFontId(), 7);
    EXPECT_EQ(def->GetFontClass().GetSize(), 0u);
    EXPECT_EQ(def->GetTextHeight(), 200.0f);
    EXPECT_FALSE(def->GetFontHandle().IsNull());
    EXPECT_EQ(def->GetFontHandle().GetResourcePtr(), ResourceOf(7));
    EXPECT_EQ(std::string(def->GetVariableName().ToCStr()), "v");
    EXPECT_EQ(std::string(def->GetInitialText().ToCStr()), "text");

    EditTextDef* orphan = EditOf(4);
    ASSERT_NE(orphan, nullptr);
    // The id is kept although font 99 does not exist; only the handle shows that no font was
    // found.
    EXPECT_EQ(orphan->GetFontId(), 99);
    EXPECT_TRUE(orphan->GetFontHandle().IsNull());
}

namespace {

// The two bit fields take five bits, so Align fills up the byte before the floats. The body is 2 +
// 1 + 4 + 4 + 1 = 12 bytes long.
MovieWriter CsmBody(uint16_t id) {
    MovieWriter w;
    w.U16(id).UBits(1, 2).UBits(2, 3).Align().Float(0.5f).Float(-1.0f).U8(0);
    return w;
}

// DefineText with one run of one glyph, no font.
MovieWriter OneRunText(uint16_t id) {
    MovieWriter w;
    // Both field widths are 8 bits, so the glyph below takes two whole bytes.
    w.U16(id).Rect(0, 100, 0, 100).Matrix(MatrixRecord()).U8(8).U8(8);
    // The style byte carries only an x offset, 5. One glyph follows with index 3 and advance 40,
    // and the last zero byte ends the list of runs.
    w.U8(0x80 | 0x01).S16(5).U8(1).UBits(3, 8).SBits(40, 8).Align().U8(0);
    return w;
}

} // namespace

TEST_F(TextDefs, CsmSettingsMarksOnlyTextsReadBeforeIt) {
    // Texts 3 and 4 differ only in whether their settings tag comes before or after them. The tag
    // for id 6 finds nothing and must not disturb the others.
    MovieWriter tags;
    tags.Tag(74, CsmBody(3)); // before its text: no effect
    tags.Tag(37, EditTextBody(3, EditBits()));
    tags.Tag(37, EditTextBody(4, EditBits()));
    tags.Tag(74, CsmBody(4));
    tags.Tag(11, OneRunText(5));
    tags.Tag(74, CsmBody(5));
    tags.Tag(74, CsmBody(6)); // no such character
    Load(tags);
    ASSERT_NE(EditOf(3), nullptr);
    EXPECT_FALSE(EditOf(3)->HasCsmSettings());
    ASSERT_NE(EditOf(4), nullptr);
    EXPECT_TRUE(EditOf(4)->HasCsmSettings());
    // 0x0020 and 0x0100 are what a text without any bits has anyway; the settings tag adds 0x0400.
    EXPECT_EQ(EditOf(4)->GetFlags(), 0x0020 | 0x0100 | 0x0400);
    ASSERT_NE(StaticOf(5), nullptr);
    EXPECT_EQ(StaticOf(5)->GetSettings(), 0x01);
}

TEST_F(TextDefs, DefinitionsInsideASpriteAreDropped) {
    TestSpriteLoader sprites;
    MovieWriter body;
    body.Tag(37, EditTextBody(3, EditBits()));
    body.Tag(11, OneRunText(4));
    body.ShowFrame().End();
    MovieWriter tags;
    tags.DefineSprite(9, 1, body);
    // Text 5 lies outside the sprite and has the same body as text 4, so only the place in the
    // movie can explain why one loads and the other does not.
    tags.Tag(11, OneRunText(5));
    Load(tags);
    EXPECT_EQ(ResourceOf(3), nullptr);
    EXPECT_EQ(ResourceOf(4), nullptr);
    EXPECT_NE(StaticOf(5), nullptr);
}

TEST_F(TextDefs, DefaultDefinitionForScriptFields) {
    // No movie is loaded in this test. The call returns a new reference that AdoptRef takes over,
    // so the definition is released when the test ends.
    Ptr<CharacterDef> made = AdoptRef(MovieDataDef::CreateEmptyDef(MovieDataDef::kEmptyEditTextId, nullptr));
    EditTextDef* def = dynamic_cast<EditTextDef*>(made.Get());
    ASSERT_NE(def, nullptr);
    // This is 0x0008, 0x0020, 0x0100, 0x0400 and 0x0800 together. 0x0400 is the bit that a
    // CSMTextSettings tag sets on a loaded text, so the default has it from the start.
    EXPECT_EQ(def->GetFlags(), 0x0D28);
    EXPECT_TRUE(def->IsReadOnly());
    EXPECT_TRUE(def->IsSelectable());
    EXPECT_TRUE(def->DoesUseDeviceFont());
    EXPECT_EQ(def->GetTextHeight(), 240.0f);
    EXPECT_EQ(def->GetColor().ToARGB(), 0xFF000000u);
}

namespace {

struct TextRun {
    uint8_t style = 0; // 0: no style byte before the run
    int16_t x = 0, y = 0;
    uint16_t fontId = 0, height = 0;
    // The alpha is written only for tag 33; for tag 11 it is ignored.
    uint8_t r = 0, g = 0, b = 0, a = 255;
    std::vector<std::pair<uint32_t, int32_t>> glyphs; // index, advance
};

// Writes a whole text body from a list of runs. The widths apply to all runs: by default an index
// may be 0 to 255 and an advance -512 to 511.
MovieWriter StaticTextBody(uint16_t id, int32_t tagCode, const std::vector<TextRun>& runs, int glyphBits = 8,
                           int advanceBits = 10) {
    MovieWriter w;
    w.U16(id).Rect(-10, 500, -20, 300).Matrix(MatrixRecord()).U8(uint8_t(glyphBits)).U8(uint8_t(advanceBits));
    for (const TextRun& run : runs) {
        // The fields follow the tag's order, not the order of the style bits. Bit 0x08 covers two
        // fields that are apart: the font id comes first and the height last, after the offsets.
        if (run.style) {
            w.U8(uint8_t(0x80 | run.style));
            if (run.style & 0x08)
                w.U16(run.fontId);
            if (run.style & 0x04) {
                if (tagCode == 33)
                    w.Rgba(run.r, run.g, run.b, run.a);
                else
                    w.Rgb(run.r, run.g, run.b);
            }
            if (run.style & 0x01)
                w.S16(run.x);
            if (run.style & 0x02)
                w.S16(run.y);
            if (run.style & 0x08)
                w.U16(run.height);
        }
        // The count is a single byte, so a run can hold at most 255 glyphs. A run without a style
        // byte must not be empty, since its zero count would look like the end of the list.
        w.U8(uint8_t(run.glyphs.size()));
        for (const auto& [index, advance] : run.glyphs)
            w.UBits(index, glyphBits).SBits(advance, advanceBits);
        // Glyph bits can end inside a byte: two glyphs of 18 bits take 36. The next run starts on
        // a byte boundary, so the rest is padded.
        w.Align();
    }
    w.U8(0);
    return w;
}

} // namespace

TEST_F(TextDefs, StaticRunsKeepPenAndStyleState) {
    // Run 1 at x 30, y 200; run 2 restarts the pen at x 10 with only an x offset; run 3 (style byte
    // with colour only) continues where run 2 ended: 10 + 50 - 5 = 55.
    TextRun first;
    // All four style bits: font and height, colour, y offset and x offset. Later runs leave some
    // out to show what carries over.
    first.style = 0x08 | 0x04 | 0x02 | 0x01;
    first.fontId = 99; // not registered: an empty handle
    first.height = 240;
    first.x = 30;
    first.y = 200;
    first.r = 1;
    first.g = 2;
    first.b = 3;
    first.glyphs = {{1, 100}, {2, 120}};
    TextRun second;
    // After run 1 the pen stands at 30 + 100 + 120 = 250. The x offset sets it to 10 and is not
    // added to it.
    second.style = 0x01;
    second.x = 10;
    second.glyphs = {{3, 50}, {4, -5}};
    TextRun third;
    third.style = 0x04;
    third.r = 9;
    third.glyphs = {{5, 1}};
    MovieWriter tags;
    tags.Tag(11, StaticTextBody(5, 11, {first, second, third}));
    Load(tags);
    StaticTextDef* def = StaticOf(5);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetResourceTypeCode(), 0x8200u);
    EXPECT_EQ(def->GetCharacterType(), 5);
    EXPECT_EQ(def->GetTextBounds(), Render::RectF(-10, -20, 500, 300));
    ASSERT_EQ(def->GetRecordCount(), 3u);
    const StaticTextDef::TextRecord& r0 = def->GetRecord(0);
    EXPECT_EQ(r0.xOffset, 30.0f);
    EXPECT_EQ(r0.yOffset, 200.0f);
    EXPECT_EQ(r0.fontId, 99);
    EXPECT_TRUE(r0.font.IsNull());
    EXPECT_EQ(r0.textHeight, 240.0f);
    EXPECT_EQ(r0.color.ToARGB(), 0xFF010203u);
    ASSERT_EQ(r0.glyphs.GetSize(), 2u);
    EXPECT_EQ(r0.glyphs[1].index, 2);
    EXPECT_EQ(r0.glyphs[1].advance, 120.0f);
    const StaticTextDef::TextRecord& r1 = def->GetRecord(1);
    EXPECT_EQ(r1.xOffset, 10.0f);
    // Run 2 gives neither a y offset nor a font, so y 200 and font id 99 come from run 1.
    EXPECT_EQ(r1.yOffset, 200.0f);
    EXPECT_EQ(r1.fontId, 99);
    EXPECT_EQ(r1.glyphs[1].advance, -5.0f);
    const StaticTextDef::TextRecord& r2 = def->GetRecord(2);
    EXPECT_EQ(r2.xOffset, 55.0f);
    // Only red is set in the third run, so the new colour replaces the old one as a whole. Tag 11
    // has no alpha and the result is opaque.
    EXPECT_EQ(r2.color.ToARGB(), 0xFF090000u);
}

TEST_F(TextDefs, StaticNegativeYAfterPositiveIsARolloverAndSkipped) {
    TextRun atTop;
    atTop.style = 0x02;
    atTop.y = -5;
    atTop.glyphs = {{1, 10}};
    TextRun low;
    low.style = 0x02;
    low.y = 300;
    low.glyphs = {{2, 10}};
    TextRun rolled;
    rolled.style = 0x02;
    // The same -5 that is accepted in the first run is refused here, because y already stood at
    // the positive value 300.
    rolled.y = -5;
    rolled.glyphs = {{3, 10}, {4, 10}};
    TextRun after;
    after.style = 0x02;
    after.y = 400;
    after.glyphs = {{5, 10}};
    MovieWriter tags;
    tags.Tag(11, StaticTextBody(5, 11, {atTop, low, rolled, after}));
    Load(tags);
    StaticTextDef* def = StaticOf(5);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->GetRecordCount(), 3u);
    EXPECT_EQ(def->GetRecord(0).yOffset, -5.0f); // a first run with a negative y is laid out
    EXPECT_EQ(def->GetRecord(1).yOffset, 300.0f);
    EXPECT_EQ(def->GetRecord(2).yOffset, 400.0f);
    EXPECT_EQ(def->GetRecord(2).glyphs[0].index, 5); // the skipped run's bits were consumed
    // The skipped run still moved nothing: the pen continues from the run before it.
    EXPECT_EQ(def->GetRecord(2).xOffset, 20.0f);
}

TEST_F(TextDefs, StaticColourAlphaByTag) {
    TextRun run;
    run.style = 0x04;
    run.r = 10;
    run.g = 20;
    run.b = 30;
    run.a = 0x40;
    run.glyphs = {{1, 10}};
    MovieWriter tags;
    tags.Tag(11, StaticTextBody(5, 11, {run}));
    // Both tags get the same run with alpha 0x40. Only tag 33 writes it, so the first text comes
    // out as FF and the second as 40, with 10, 20, 30 as 0A 14 1E in both.
    tags.Tag(33, StaticTextBody(6, 33, {run}));
    Load(tags);
    ASSERT_NE(StaticOf(5), nullptr);
    ASSERT_NE(StaticOf(6), nullptr);
    EXPECT_EQ(StaticOf(5)->GetRecord(0).color.ToARGB(), 0xFF0A141Eu);
    EXPECT_EQ(StaticOf(6)->GetRecord(0).color.ToARGB(), 0x400A141Eu);
}

TEST_F(TextDefs, StaticPointTestIncludesTheEdges) {
    MovieWriter tags;
    // With no runs the text has no glyphs to hit, so the answers below come from the bounds alone.
    tags.Tag(11, StaticTextBody(5, 11, {}));
    Load(tags);
    StaticTextDef* def = StaticOf(5);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetRecordCount(), 0u);
    struct Case {
        float x, y;
        bool inside;
    };
    // The two opposite corners count as inside, while half a unit past the right or the top edge
    // is outside.
    const Case cases[] = {
        {-10, -20, true}, {500, 300, true}, {0, 0, true}, {500.5f, 0, false}, {0, -20.5f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(def->DefPointTestLocal(Render::PointF(c.x, c.y), true), c.inside) << c.x << "," << c.y;
}

TEST_F(TextDefs, StaticFieldWidthsAboveThirtyTwoBitsFailTheDefinition) {
    MovieWriter tags;
    MovieWriter body;
    // The glyph width of 33 is one more than the limit. A full run follows, so the body is refused
    // for its width and not for missing data.
    body.U16(5)
        .Rect(0, 10, 0, 10)
        .Matrix(MatrixRecord())
        .U8(33)
        .U8(8)
        .U8(0x81)
        .S16(0)
        .U8(1)
        .U32(0)
        .U32(0)
        .U8(0);
    tags.Tag(11, body);
    MovieWriter body2;
    // Here the advance width, 40, is too large. There is no run at all, so the widths must be
    // checked before any glyph is read.
    body2.U16(6).Rect(0, 10, 0, 10).Matrix(MatrixRecord()).U8(8).U8(40).U8(0);
    tags.Tag(11, body2);
    LoadHarness& h = Load(tags);
    EXPECT_EQ(ResourceOf(5), nullptr);
    EXPECT_EQ(ResourceOf(6), nullptr);
    // One message for each definition; the first failure does not keep the second tag from being
    // read.
    EXPECT_EQ(h.CountMessages("glyph bits"), 2u);
}

TEST_F(TextDefs, StaticRunPastTheTagEndStopsTheRecords) {
    // The second run claims 200 glyphs of 18 bits; the tag holds far fewer.
    TextRun ok;
    ok.style = 0x01;
    ok.glyphs = {{1, 10}};
    MovieWriter body = StaticTextBody(5, 11, {ok});
    // Works on a copy of the finished bytes, so that a run can be added that StaticTextBody would
    // not write.
    std::vector<uint8_t> bytes = body.GetBytes();
    bytes.pop_back(); // the end byte
    bytes.push_back(0x81);
    bytes.push_back(0);
    bytes.push_back(0);
    // The bytes before this are a style byte and a zero x offset. 200 glyphs of 18 bits need 450
    // bytes, and a single one follows.
    bytes.push_back(200);
    bytes.push_back(0xAA);
    MovieWriter tags;
    tags.Tag(11, bytes);
    tags.Tag(11, OneRunText(6)); // the next tag is read from its own start
    LoadHarness& h = Load(tags);
    ASSERT_NE(StaticOf(5), nullptr);
    // The complete first run is kept and the broken one leaves no record, so the definition itself
    // still registers.
    EXPECT_EQ(StaticOf(5)->GetRecordCount(), 1u);
    EXPECT_TRUE(h.HasMessage("passes the end"));
    ASSERT_NE(StaticOf(6), nullptr);
    // The value 5 is the offset OneRunText writes, which shows that the second tag was read from
    // its own first byte.
    EXPECT_EQ(StaticOf(6)->GetRecord(0).xOffset, 5.0f);
}
