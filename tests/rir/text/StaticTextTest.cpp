// Static text on stage and text snapshots, over movies the test writer builds: bounds through
// the text matrix, one line per glyph run with its form, positions, advances and sizes; the
// undefined-font error; filters; and the snapshot's text, search, selection and hit tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/context/filter/FilterSet.h"
#include "render/context/tree/TreeText.h"
#include "render/font/TextureGlyphData.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/font/FontResource.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/load/tags/text/StaticTextDef.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/text/StaticTextCharacter.h"
#include "rir/text/StaticTextSnapshotData.h"
#include "support/LoadTestHarness.h"
#include "support/RecordingLog.h"
#include "support/SavedTagLoaders.h"
#include "support/fakes/FakeDisplayObjectMovie.h"
#include "support/fakes/FakeInteractiveMovie.h"
#include "support/writer/MovieWriterFonts.h"
#include "support/writer/MovieWriterTexts.h"
#include "text/fonts/outline/SwfFont.h"
#include "text/fonts/texture/FontPackParams.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

using GlyphEntry = LineBuffer::GlyphEntry;

using Run = TextRunRecord;
using TextContent = TextTagContent;

// Glyphs A, B, C, D: squares 800 units wide.
FontTagSpec BoxFontSpec(const char* name, uint8_t flags) {
    FontTagSpec content;
    content.name = name;
    content.flags = flags;
    for (int i = 0; i < 4; ++i)
        content.glyphs.push_back(SquareGlyph(0, -800, 800));
    content.codes = {'A', 'B', 'C', 'D'};
    if (flags & kTagFontHasLayout) {
        content.ascent = 800;
        content.descent = 256;
        content.advances = {1024, 1024, 1024, 1024};
    }
    return content;
}

class LoggingMovie : public FakeDisplayObjectMovie {
public:
    Log* GetLog() override { return log.Get(); }
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
};

class StaticTexts : public ::testing::Test {
protected:
    void SetUp() override {
        InstallAllTagLoaders();
        InstallFontSupport();
    }
    void TearDown() override { SetFontTagSupport(nullptr); }

    // Fonts 1 (no layout) and 2 (layout), then the texts as characters 10, 11...
    // fontsLast: the fonts follow the texts that use them.
    void Load(const std::vector<TextContent>& texts, bool fontsLast = false) {
        MovieWriter tags;
        auto fonts = [&] {
            tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 1, BoxFontSpec("Plain", 0)), true);
            tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 2, BoxFontSpec("Laid", kTagFontHasLayout)), true);
        };
        if (!fontsLast)
            fonts();
        for (size_t i = 0; i < texts.size(); ++i)
            tags.Tag(11, TextTagBody(11, uint16_t(10 + i), texts[i]), true);
        if (fontsLast)
            fonts();
        tags.ShowFrame().End();
        MovieHeaderOptions options;
        options.frameCount = 1;
        ASSERT_TRUE(harness.Begin(BuildMovieFile(options, tags)));
        def = AdoptRef(new MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0,
                                        nullptr, nullptr, false, 0));
        bind = AdoptRef(new MovieBindProcess(harness.states.Get(), def.Get(), nullptr));
        harness.process->SetBindProcess(bind.Get());
        harness.process->Execute();
    }
    Ptr<StaticTextCharacter> Make(uint16_t id) {
        ResourceHandle handle;
        if (!harness.Content()->GetResourceHandle(id, &handle))
            return nullptr;
        auto* text = dynamic_cast<StaticTextDef*>(handle.GetResourcePtr());
        if (!text)
            return nullptr;
        return AdoptRef(new StaticTextCharacter(text, def.Get(), &movie, nullptr, id));
    }
    static std::string Str(const String& s) { return s.ToCStr() ? std::string(s.ToCStr(), s.GetSize()) : ""; }

    SavedTagLoaders saved;
    LoadHarness harness;
    Ptr<MovieDefImpl> def;
    Ptr<MovieBindProcess> bind;
    LoggingMovie movie;
};

Run GlyphRun(uint16_t font, int16_t x, int16_t y, std::vector<std::pair<uint8_t, int16_t>> glyphs,
             uint16_t height = 240) {
    Run r;
    r.fontId = font;
    r.x = x;
    r.y = y;
    r.height = height;
    r.glyphs = std::move(glyphs);
    return r;
}

} // namespace

TEST_F(StaticTexts, BoundsComeThroughTheInverseTextMatrixAndIncludeTheOrigin) {
    TextContent translated;
    translated.x1 = 0;
    translated.x2 = 200;
    translated.y1 = 0;
    translated.y2 = 40;
    translated.matrix.translateX = 100;
    translated.matrix.translateY = 50;
    translated.runs = {GlyphRun(1, 0, 0, {{0, 100}})};
    Load({translated});
    Ptr<StaticTextCharacter> text = Make(10);
    ASSERT_TRUE(text);
    // (0, 0, 200, 40) moved by (-100, -50) is (-100, -50, 100, -10); widened to hold 0.
    EXPECT_EQ(text->GetTextBounds(), Render::RectF(-100, -50, 100, 0));
    EXPECT_EQ(text->GetObjectType(), 5);
    // The node's matrix is the own matrix with the text matrix first.
    Render::Matrix2x4 own(2, 0, 0, 10, 0, 2, 0, 20);
    text->SetMatrix(own);
    EXPECT_EQ(text->GetMatrix().M[0][3], 10.0f);
    const Render::TreeNode* node = text->PeekRenderNode();
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->GetReadOnlyData()->matrix.M[0][3], 10 + 2 * 100);
    EXPECT_FLOAT_EQ(node->GetReadOnlyData()->matrix.M[1][3], 20 + 2 * 50);
}

TEST_F(StaticTexts, EachRunBecomesALineWithItsFormPositionAdvancesAndSizes) {
    TextContent content;
    content.x1 = 0;
    content.x2 = 4000;
    content.y1 = -400;
    content.y2 = 1000;
    content.runs = {
        GlyphRun(1, 40, 300, {{0, 200}, {1, -30}}, 250),  // plain font, 12.5 points
        GlyphRun(2, 100, 700, {{2, 410}, {3, 390}}, 240), // font with layout, 12 points
    };
    Load({content});
    Ptr<StaticTextCharacter> text = Make(10);
    ASSERT_TRUE(text);
    const LineBuffer& lines = text->GetLines();
    ASSERT_EQ(lines.GetCount(), 2u);

    // Plain: compact, positions against the bounds' top-left (0, -400), baseline at the run's y.
    const LineBuffer::Line* plain = lines[0];
    EXPECT_TRUE(plain->IsCompact());
    EXPECT_EQ(plain->GetX(), 40);
    EXPECT_EQ(plain->GetY(), 700);
    EXPECT_EQ(plain->GetTextPos(), 0u);
    const GlyphEntry* g = plain->GetGlyphs();
    EXPECT_EQ(g[0].GetAdvance(), 200);
    EXPECT_EQ(g[1].advance, 30);
    EXPECT_TRUE(g[1].flags & GlyphEntry::kNegativeAdvance);
    // 250 twips = 12.5 points = 200 sixteenths.
    EXPECT_EQ(g[0].sizeAndLength & 0x0FFF, 200);
    EXPECT_TRUE(g[0].flags & GlyphEntry::kSizeInSixteenths);
    EXPECT_EQ(g[0].flags & 0x7000, 0x7000); // slots: font handle and colour
    EXPECT_FALSE(g[1].flags & GlyphEntry::kHasSlots);

    // Layout: wide, baseline 240, y = 700 - 240 + 400, height = 256 * 240 / 1024 + 240 = 300.
    const LineBuffer::Line* laid = lines[1];
    EXPECT_FALSE(laid->IsCompact());
    EXPECT_EQ(laid->GetTextPos(), 2u);
    EXPECT_EQ(laid->GetBaseline(), 240);
    EXPECT_EQ(laid->GetX(), 100);
    EXPECT_EQ(laid->GetY(), 860);
    EXPECT_EQ(laid->GetWidth(), 800);
    EXPECT_EQ(laid->GetHeight(), 300);
    EXPECT_EQ(laid->GetCharCount(), 2u);
    const GlyphEntry* h = laid->GetGlyphs();
    EXPECT_EQ(h[0].sizeAndLength & 0x0FFF, 12);
    EXPECT_FALSE(h[0].flags & GlyphEntry::kSizeInSixteenths);

    // The layout reaches the text node: glyph records for all four glyphs.
    auto* node = static_cast<const Render::TreeText*>(text->PeekRenderNode());
    ASSERT_NE(node, nullptr);
    const TextLayout* layout = node->GetReadOnlyData()->GetLayout();
    ASSERT_NE(layout, nullptr);
    int glyphs = 0;
    TextRecord record;
    for (ptrdiff_t at = 0; (at = layout->ReadRecord(size_t(at), &record)) >= 0;)
        glyphs += record.kind == kTextRecordGlyph;
    EXPECT_EQ(glyphs, 4);
    EXPECT_TRUE(text->GetStaticTextDef()->GetSettings() & StaticTextDef::kImportsChecked);
}

TEST_F(StaticTexts, AnUndefinedFontLogsAndKeepsTheLinesBeforeIt) {
    TextContent content;
    content.runs = {GlyphRun(1, 0, 0, {{0, 100}}), GlyphRun(99, 0, 300, {{0, 100}}),
                    GlyphRun(1, 0, 600, {{1, 100}})};
    Load({content});
    Ptr<StaticTextCharacter> text = Make(10);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetLines().GetCount(), 1u);
    bool logged = false;
    for (const RecordingLog::Message& m : movie.log->GetMessages())
        logged = logged || m.text == "Text style with undefined font; FontId = 99";
    EXPECT_TRUE(logged);
}

// A font defined after the text that uses it is found when the text is shown; an id the movie
// never defines still logs.
TEST_F(StaticTexts, AFontDefinedAfterTheTextIsFoundWhenTheTextIsMade) {
    TextContent content;
    content.runs = {GlyphRun(1, 0, 0, {{0, 100}, {1, 120}}), GlyphRun(2, 0, 300, {{0, 100}}),
                    GlyphRun(99, 0, 600, {{1, 100}})};
    Load({content}, true);
    Ptr<StaticTextCharacter> text = Make(10);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetLines().GetCount(), 2u);
    std::vector<std::string> logged;
    for (const RecordingLog::Message& m : movie.log->GetMessages())
        logged.push_back(m.text);
    EXPECT_EQ(logged, std::vector<std::string>{"Text style with undefined font; FontId = 99"});
}

TEST_F(StaticTexts, AFilterListReplacesTheTextFilterAndNoListChangesNothing) {
    TextContent content;
    content.runs = {GlyphRun(1, 0, 0, {{0, 100}})};
    Load({content});
    Ptr<StaticTextCharacter> text = Make(10);
    ASSERT_TRUE(text);
    TextFilter blurred;
    blurred.blurX = 4;
    blurred.blurY = 4;
    text->SetTextFilter(blurred);
    text->SetFilters(nullptr);
    EXPECT_EQ(text->GetTextFilter().blurX, 4.0f);
    Ptr<Render::FilterSet> empty = AdoptRef(new Render::FilterSet);
    text->SetFilters(empty.Get());
    EXPECT_EQ(text->GetTextFilter().blurX, TextFilter().blurX); // back to the defaults
}

TEST_F(StaticTexts, SnapshotsJoinSearchAndSelectAcrossTexts) {
    TextContent xy, ab, cd;
    xy.runs = {GlyphRun(1, 0, 0, {{3, 100}, {3, 100}})};                        // "DD"
    ab.runs = {GlyphRun(1, 0, 0, {{0, 100}, {1, 100}})};                        // "AB"
    cd.runs = {GlyphRun(1, 0, 0, {{2, 100}}), GlyphRun(1, 100, 0, {{3, 100}})}; // "C" then "D" at another x
    Load({xy, ab, cd});
    Ptr<StaticTextCharacter> texts[] = {Make(10), Make(11), Make(12)};
    ASSERT_TRUE(texts[0] && texts[1] && texts[2]);

    StaticTextSnapshotData two;
    two.Add(texts[1].Get());
    two.Add(texts[2].Get());
    EXPECT_EQ(two.GetCharCount(), 4u);
    EXPECT_EQ(Str(two.GetSubString(0, 4, false)), "ABCD");
    EXPECT_EQ(Str(two.GetSubString(1, 3, false)), "BC");
    struct Find {
        const char* pattern;
        uint64_t start;
        bool caseSensitive;
        int64_t at;
    } finds[] = {
        {"bc", 0, false, 1}, {"bc", 0, true, -1},  {"BC", 2, true, -1},
        {"CD", 0, true, 2},  {"DE", 0, false, -1}, {"", 0, false, -1},
    };
    for (const Find& f : finds)
        EXPECT_EQ(two.FindText(f.start, f.pattern, f.caseSensitive), f.at) << f.pattern << " " << f.start;

    // Three texts; the first is never selected. [3, 5) is the last of AB and the first of CD.
    StaticTextSnapshotData three;
    for (auto& t : texts)
        three.Add(t.Get());
    three.SetSelected(3, 5, true);
    EXPECT_EQ(Str(three.GetSelectedText(false)), "BC");
    EXPECT_TRUE(three.IsSelected(3, 4));
    EXPECT_TRUE(three.IsSelected(4, 5));
    EXPECT_FALSE(three.IsSelected(0, 3));
    EXPECT_FALSE(three.IsSelected(5, 6));
    EXPECT_EQ(texts[0]->PeekHighlighter(), nullptr);
    three.SetSelected(3, 4, false);
    EXPECT_EQ(Str(three.GetSelectedText(false)), "C");

    // The selection is drawn: the second text's layout carries a selection in the select colour.
    three.SetSelectColor(0xFF00FF00u);
    three.SetSelected(4, 5, true);
    auto* node = static_cast<const Render::TreeText*>(texts[2]->PeekRenderNode());
    ASSERT_TRUE(node && node->GetReadOnlyData()->GetLayout());
    bool drawn = false;
    TextRecord record;
    for (ptrdiff_t at = 0; (at = node->GetReadOnlyData()->GetLayout()->ReadRecord(size_t(at), &record)) >= 0;)
        drawn = drawn || (record.kind == kTextRecordSelection && record.rect.color == 0xFF00FF00u);
    EXPECT_TRUE(drawn);
}

TEST_F(StaticTexts, LineEndsSeparateLinesThatRestartAtTheFirstLinesX) {
    TextContent content;
    content.runs = {GlyphRun(1, 0, 0, {{0, 100}, {1, 100}}), GlyphRun(1, 0, 300, {{2, 100}}),
                    GlyphRun(1, 100, 300, {{3, 100}})};
    Load({content});
    Ptr<StaticTextCharacter> text = Make(10);
    ASSERT_TRUE(text);
    StaticTextSnapshotData data;
    data.Add(text.Get());
    EXPECT_EQ(data.GetCharCount(), 4u);
    EXPECT_EQ(Str(data.GetSubString(0, 4, true)), "AB\nCD");
    EXPECT_EQ(Str(data.GetSubString(0, 4, false)), "ABCD");
    EXPECT_EQ(Str(data.GetSubString(2, 4, true)), "CD"); // no line end before the range
    EXPECT_EQ(data.FindText(0, "BC", true), 1);          // line ends are skipped in search
}

TEST_F(StaticTexts, HitTestsAndRunInfoUseTheLinesPositions) {
    // Font 2 has layout: a line spans the run's y - 240 to y + 60 and is as wide as its advances.
    TextContent first, second;
    first.x1 = 0;
    first.x2 = 200;
    first.y1 = -240;
    first.y2 = 60;
    first.runs = {GlyphRun(2, 0, 0, {{0, 100}, {1, 100}})};
    second = first;
    second.runs = {GlyphRun(2, 50, 0, {{2, 100}, {3, 100}})};
    Load({first, second});
    Ptr<StaticTextCharacter> a = Make(10), b = Make(11);
    ASSERT_TRUE(a && b);
    b->SetMatrix(Render::Matrix2x4(1, 0, 0, 1000, 0, 1, 0, 0));
    StaticTextSnapshotData data;
    data.Add(a.Get());
    data.Add(b.Get());

    struct Hit {
        float x, y, maxDistance;
        int64_t index;
    } hits[] = {
        {150, -100, 10, 1},   // inside the first text, on its second glyph
        {1100, -260, 50, 2},  // 20 twips above the second text, over its first glyph
        {1100, -260, 10, -1}, // ... but farther than allowed
        {600, -100, 50, -1},  // between the texts, near neither
        {1020, -100, 50, -1}, // inside the second text, left of its line
    };
    for (const Hit& h : hits)
        EXPECT_EQ(data.HitTestTextNearPos(h.x, h.y, h.maxDistance), h.index) << h.x << "," << h.y;

    // Run info: each line's pen starts at its x offset, moved by the text's translation.
    struct Collect : StaticTextRunVisitor {
        std::vector<StaticTextRunInfo> runs;
        void OnRun(const StaticTextRunInfo& info) override { runs.push_back(info); }
    } collect;
    data.GetTextRunInfo(&collect, 1, 4);
    ASSERT_EQ(collect.runs.size(), 3u);
    EXPECT_FLOAT_EQ(collect.runs[0].matrix.M[0][3], 100);       // second glyph of the first text
    EXPECT_FLOAT_EQ(collect.runs[1].matrix.M[0][3], 1000 + 50); // first glyph of the second
    EXPECT_FLOAT_EQ(collect.runs[2].matrix.M[0][3], 1000 + 150);
    EXPECT_EQ(collect.runs[0].indexInRun, 0);
    EXPECT_EQ(collect.runs[2].indexInRun, 1);
    EXPECT_FLOAT_EQ(collect.runs[1].size, 12.0f);
    EXPECT_EQ(collect.runs[1].color, 0xFF102030u);
    EXPECT_FALSE(collect.runs[1].selected);
    data.SetSelected(2, 3, true);
    collect.runs.clear();
    data.GetTextRunInfo(&collect, 2, 4);
    ASSERT_EQ(collect.runs.size(), 2u);
    EXPECT_TRUE(collect.runs[0].selected);
    EXPECT_FALSE(collect.runs[1].selected);
}

TEST_F(StaticTexts, AContainerAddsItsStaticTextChildrenToASnapshot) {
    TextContent title, other;
    title.runs = {GlyphRun(1, 0, 0, {{0, 100}, {1, 100}})}; // "AB"
    other.runs = {GlyphRun(1, 0, 0, {{2, 100}})};           // "C"
    Load({title, other});
    FakeInteractiveMovie objects;
    Ptr<DisplayObjContainer> root = AdoptRef(new DisplayObjContainer(nullptr, &objects, nullptr, 1));
    auto place = [&](Ptr<DisplayObjectBase> child, int32_t depth) {
        PlaceObjectInfo at;
        at.depth = depth;
        root->GetDisplayList().AddDisplayObject(root.Get(), at, child.Get(), false);
    };
    ResourceHandle handle;
    ASSERT_TRUE(harness.Content()->GetResourceHandle(10, &handle));
    auto* titleDef = dynamic_cast<StaticTextDef*>(handle.GetResourcePtr());
    ASSERT_TRUE(harness.Content()->GetResourceHandle(11, &handle));
    auto* otherDef = dynamic_cast<StaticTextDef*>(handle.GetResourcePtr());
    ASSERT_TRUE(titleDef && otherDef);
    // Depth order, not creation order: C at depth 1, AB at depth 2, a non-text child between.
    place(AdoptRef<DisplayObjectBase>(new StaticTextCharacter(titleDef, def.Get(), &objects, root.Get(), 10)),
          2);
    place(AdoptRef<DisplayObjectBase>(new StaticTextCharacter(otherDef, def.Get(), &objects, root.Get(), 11)),
          1);
    place(AdoptRef<DisplayObjectBase>(new DisplayObjContainer(nullptr, &objects, root.Get(), 12)), 3);
    StaticTextSnapshotData data;
    root->FillTextSnapshot(&data);
    EXPECT_EQ(data.GetEntryCount(), 2u);
    EXPECT_EQ(Str(data.GetSubString(0, 3, false)), "CAB");
    EXPECT_EQ(data.FindText(0, "ab", false), 1);
}

TEST_F(StaticTexts, BindingPacksTheFramesFontsWhenAskedTo) {
    Ptr<FontPackParams> params = AdoptRef(new FontPackParams);
    harness.AddState(params.Get());
    harness.AddState(AdoptRef<State>(new ImageCreatorState).Get());
    TextContent content;
    content.runs = {GlyphRun(1, 0, 0, {{0, 100}})};
    Load({content});
    Ptr<StaticTextCharacter> text = Make(10);
    ASSERT_TRUE(text);
    Resource* resource =
        text->GetStaticTextDef()->GetRecord(0).font.GetResource(&def->GetBindData()->GetBinding());
    Font* font =
        FontResource::IsFontResource(resource) ? static_cast<FontResource*>(resource)->GetFont() : nullptr;
    ASSERT_NE(font, nullptr);
    TextureGlyphData* data = font->GetTextureGlyphData();
    ASSERT_NE(data, nullptr);
    // Each square glyph is 800 units: 25 pixels at 48 per 1536 units, plus 3 on each side.
    for (uint32_t glyph = 0; glyph < 4; ++glyph) {
        const TextureGlyph& packed = data->GetTextureGlyph(glyph);
        ASSERT_NE(packed.GetImage(), nullptr) << glyph;
        Render::ImageRect size = packed.GetImage()->GetRect();
        EXPECT_FLOAT_EQ((packed.uvBounds.x2 - packed.uvBounds.x1) * float(size.x2 - size.x1), 31.0f);
        EXPECT_FLOAT_EQ((packed.uvBounds.y2 - packed.uvBounds.y1) * float(size.y2 - size.y1), 31.0f);
    }
    // The four glyphs share one outline: one image area.
    EXPECT_EQ(data->GetTextureGlyph(3).uvBounds.x1, data->GetTextureGlyph(0).uvBounds.x1);
}
