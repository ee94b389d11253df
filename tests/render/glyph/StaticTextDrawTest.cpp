// Texts in a font of square glyphs, drawn through the tree cache and the Direct3D 11 HAL into a
// 64 x 64 target: static text of a movie whose fonts are packed when it binds (a FontPackParams
// state installed) draws from the packed texture glyphs, and document views in the font draw
// from the glyph cache at 12, 24 and 48 pixels and as vector glyphs at 96. The squares come out
// solid in the text's colour where the layout records and the font's glyph bounds put them
// (a pixel of edge either way), nothing beyond them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeText.h"
#include "render/font/Font.h"
#include "render/glyph/TextLayout.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/tree_cache/TreeCacheText.h"
#include "rir/font/FontManager.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/load/tags/text/StaticTextDef.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/text/StaticTextCharacter.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/fakes/FakeDisplayObjectMovie.h"
#include "support/writer/MovieWriterFonts.h"
#include "support/writer/MovieWriterTexts.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"
#include "tests/text/layout/LayoutRecords.h"
#include "text/fonts/texture/FontPackParams.h"
#include "text/layout/DocView.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

constexpr float kStaticTwips = 20.0f;

class StaticTextDrawTest : public D3D1xDrawFixture {
protected:
    void SetUp() override {
        D3D1xDrawFixture::SetUp();
        InstallAllTagLoaders();
        InstallFontSupport();
    }
    void TearDown() override {
        SetFontTagSupport(nullptr);
        D3D1xDrawFixture::TearDown();
    }

    // A font with layout whose glyphs A-D are squares of side units standing on the baseline,
    // advancing by 1024, then the texts as characters 10, 11...
    void Load(int32_t side, int32_t ascent, const std::vector<TextTagContent>& texts) {
        FontTagSpec font;
        font.name = "Boxes";
        font.flags = kTagFontHasLayout;
        for (int i = 0; i < 4; ++i)
            font.glyphs.push_back(SquareGlyph(0, -side, side));
        font.codes = {'A', 'B', 'C', 'D'};
        font.ascent = ascent;
        font.descent = 256;
        font.advances = {1024, 1024, 1024, 1024};
        MovieWriter tags;
        tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 1, font), true);
        for (size_t i = 0; i < texts.size(); ++i)
            tags.Tag(11, TextTagBody(11, uint16_t(10 + i), texts[i]), true);
        tags.ShowFrame().End();
        MovieHeaderOptions options;
        options.frameCount = 1;
        ASSERT_TRUE(harness.Begin(BuildMovieFile(options, tags)));
        def = AdoptRef(new MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0, nullptr,
                                        nullptr, false, 0));
        bind = AdoptRef(new MovieBindProcess(harness.states.Get(), def.Get(), nullptr));
        harness.process->SetBindProcess(bind.Get());
        harness.process->Execute();
    }

    // Draws node (scaled by the caller) alone on white; every pixel as 0xRRGGBBAA.
    std::vector<uint32_t> Draw(TreeNode* node) {
        Context& context = movie.context;
        TreeRoot* root = context.CreateRootNode();
        Render::Viewport vp;
        vp.BufferWidth = vp.Width = int32_t(kSize);
        vp.BufferHeight = vp.Height = int32_t(kSize);
        root->SetViewport(vp);
        root->SetBackgroundColor(0xFFFFFFFFu);
        DisplayHandle* display = DisplayHandle::Create(root);
        root->AddChild(node);
        context.Capture();
        EXPECT_TRUE(hal->BeginFrame());
        EXPECT_TRUE(hal->BeginScene());
        display->NextCapture(hal.Get());
        hal->DrawRoot(root);
        EXPECT_TRUE(hal->EndScene());
        hal->EndFrame();
        std::vector<uint32_t> px = ReadPixels();
        const TreeTextData* data = static_cast<TreeText*>(node)->GetReadOnlyData();
        layout = data && data->layout ? Ptr<TextLayout>(data->layout) : Ptr<TextLayout>();
        auto* cacheNode = node->HasLiveRenderObject() ? dynamic_cast<TreeCacheText*>(node->GetRenderObject()) : nullptr;
        kinds.clear();
        if (cacheNode && cacheNode->IsDrawnFromGlyphCache() && cacheNode->GetTextMesh()) {
            const TextMeshBuilder* mesh = cacheNode->GetTextMesh();
            for (uint32_t i = 0; i < const_cast<TextMeshBuilder*>(mesh)->GetLayerCount(); ++i)
                kinds.push_back(mesh->GetLayer(i).kind);
        }
        root->Remove(0, 1);
        context.Capture();
        display->Release();
        root->Release();
        return px;
    }

    // The glyph boxes of the drawn layout in pixels (twips scaled by scale).
    std::vector<RectF> Boxes(float scale) const {
        std::vector<RectF> boxes;
        LayoutRecords records(*layout);
        EXPECT_EQ(records.fonts.size(), 1u);
        if (records.fonts.empty())
            return boxes;
        const Font* f = records.fonts[0].font;
        const float s = records.fonts[0].size / 1024.0f * scale; // font units to pixels
        for (const PlacedLine& line : records.lines)
            for (const PlacedGlyph& g : line.glyphs) {
                if (Font::IsNoGlyph(g.index))
                    continue;
                RectF b;
                f->GetGlyphBounds(g.index, &b);
                const float x = g.x * scale, y = line.y * scale;
                boxes.emplace_back(x + b.x1 * s, y + b.y1 * s, x + b.x2 * s, y + b.y2 * s);
            }
        return boxes;
    }

    // Pixels a pixel inside a box off colour, and pixels a pixel outside every box not white;
    // inside counts the pixels checked inside.
    static void CheckSquares(const std::vector<uint32_t>& px, const std::vector<RectF>& boxes, uint32_t colour,
                             int* inside, int* wrongInside, int* outside) {
        *inside = *wrongInside = *outside = 0;
        for (uint32_t py = 0; py < kSize; ++py)
            for (uint32_t pxl = 0; pxl < kSize; ++pxl) {
                const uint32_t p = px[py * kSize + pxl];
                const float cx = float(pxl) + 0.5f, cy = float(py) + 0.5f;
                bool in = false, near = false;
                for (const RectF& b : boxes) {
                    in |= cx > b.x1 + 1 && cx < b.x2 - 1 && cy > b.y1 + 1 && cy < b.y2 - 1;
                    near |= cx > b.x1 - 1 && cx < b.x2 + 1 && cy > b.y1 - 1 && cy < b.y2 + 1;
                }
                if (in) {
                    ++*inside;
                    *wrongInside += !D3D1xNearColor(p, colour, 2);
                } else if (!near) {
                    *outside += p != 0xFFFFFFFFu;
                }
            }
    }

    SavedTagLoaders saved;
    LoadHarness harness;
    Ptr<MovieDefImpl> def;
    Ptr<MovieBindProcess> bind;
    FakeDisplayObjectMovie movie;
    Ptr<TextLayout> layout;
    std::vector<uint32_t> kinds; // the text's layer kinds when drawn from the glyph cache

    Ptr<StaticTextCharacter> MakePackedText();
};

} // namespace

// "AB" in the square font at 24 pixels, pen at (100, 600) twips, 600 twips apart, in a movie
// whose fonts are packed at binding.
Ptr<StaticTextCharacter> StaticTextDrawTest::MakePackedText() {
    harness.AddState(AdoptRef(new FontPackParams).Get());
    harness.AddState(AdoptRef<State>(new ImageCreatorState).Get());
    TextTagContent content;
    content.x2 = 1280;
    content.y1 = 0;
    content.y2 = 1280;
    TextRunRecord run;
    run.fontId = 1;
    run.height = 480;
    run.colour = 0xFF2060A0u;
    run.x = 100;
    run.y = 600;
    run.glyphs = {{0, 600}, {1, 600}};
    content.runs = {run};
    Load(800, 800, {content});
    ResourceHandle handle;
    if (!harness.Content()->GetResourceHandle(10, &handle))
        return nullptr;
    auto* textDef = dynamic_cast<StaticTextDef*>(handle.GetResourcePtr());
    if (!textDef)
        return nullptr;
    Ptr<StaticTextCharacter> text = AdoptRef(new StaticTextCharacter(textDef, def.Get(), &movie, nullptr, 10));
    text->SetMatrix(Matrix2x4(1 / kStaticTwips, 0, 0, 0, 0, 1 / kStaticTwips, 0, 0));
    text->UpdateLayout();
    return text;
}

TEST_F(StaticTextDrawTest, PackedFontsDrawTheirTextureGlyphs) {
    Ptr<StaticTextCharacter> text = MakePackedText();
    ASSERT_TRUE(text);
    TreeNode* node = text->GetRenderNode();
    ASSERT_NE(node, nullptr);
    const std::vector<uint32_t> px = Draw(node);
    ASSERT_TRUE(layout);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint32_t(TextMeshBuilder::kKindTextureGlyph)), 1)
        << "both glyphs from the packed texture";
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint32_t(TextMeshBuilder::kKindRasterGlyph)), 0);
    const std::vector<RectF> boxes = Boxes(1 / kStaticTwips);
    ASSERT_EQ(boxes.size(), 2u);
    // The squares are 800 units: 18.75 pixels at 24 to the em, 30 pixels apart.
    ASSERT_NEAR(boxes[0].x2 - boxes[0].x1, 18.75f, 0.01f);
    ASSERT_NEAR(boxes[1].x1 - boxes[0].x1, 30.0f, 0.01f);
    int inside = 0, wrongInside = 0, outside = 0;
    CheckSquares(px, boxes, 0x2060A0FFu, &inside, &wrongInside, &outside);
    EXPECT_GT(inside, 2 * 16 * 16);
    EXPECT_EQ(wrongInside, 0) << "the squares' insides in the run's colour";
    EXPECT_EQ(outside, 0) << "ink beyond the glyph boxes";
    text.Clear();
    movie.context.ShutdownRendering(false);
}

// A document view in the square font: raster glyphs from the glyph cache at 12, 24 and 48 pixels,
// a vector glyph at 96 (its 52.5-pixel square is taller than the cache's 48-pixel slots); each
// square solid in the text's colour inside, nothing outside.
TEST_F(StaticTextDrawTest, BoxFontViewsCoverTheirSquaresAtEverySize) {
    Load(560, 600, {});
    Ptr<FontManager> manager = AdoptRef(new FontManager(nullptr, def.Get(), nullptr));
    struct Case {
        float pixels;
        uint32_t kind;
    };
    for (const Case& c : {Case{12, TextMeshBuilder::kKindRasterGlyph}, Case{24, TextMeshBuilder::kKindRasterGlyph},
                          Case{48, TextMeshBuilder::kKindRasterGlyph}, Case{96, TextMeshBuilder::kKindVectorGlyph}}) {
        SCOPED_TRACE(c.pixels);
        Ptr<DocView> view = AdoptRef(new DocView(nullptr, manager.Get(), nullptr));
        TextFormat tf;
        tf.SetFontList("Boxes", -1);
        tf.SetFontSize(c.pixels);
        tf.SetColor(0xFF802010u);
        view->GetDocument()->SetDefaultTextFormat(tf);
        view->SetViewRect(RectF(0, 0, 64 * kStaticTwips, 64 * kStaticTwips), DocView::kViewRectStore);
        view->SetText(c.pixels < 40 ? u"AB" : u"A", -1);
        TreeText* node = TreeText::Create(&movie.context);
        node->SetMatrix(Matrix2x4(1 / kStaticTwips, 0, 0, 0, 0, 1 / kStaticTwips, 0, 0));
        node->SetDocView(view.Get());
        node->NotifyLayoutChanged();
        const std::vector<uint32_t> px = Draw(node);
        node->Release();
        ASSERT_TRUE(layout);
        // A vector glyph inside the view's clip may sit in the clipped kind; both are vectors.
        const bool found = std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end() ||
                           (c.kind == TextMeshBuilder::kKindVectorGlyph &&
                            std::find(kinds.begin(), kinds.end(), uint32_t(TextMeshBuilder::kKindClippedVectorGlyph)) !=
                                kinds.end());
        EXPECT_TRUE(found) << "drawn as kind " << c.kind;
        if (c.kind == TextMeshBuilder::kKindVectorGlyph) {
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint32_t(TextMeshBuilder::kKindRasterGlyph)), 0);
        }
        const std::vector<RectF> boxes = Boxes(1 / kStaticTwips);
        ASSERT_EQ(boxes.size(), c.pixels < 40 ? 2u : 1u);
        // 560 units of a 1024-unit em.
        ASSERT_NEAR(boxes[0].x2 - boxes[0].x1, c.pixels * 560.0f / 1024.0f, 0.01f);
        int inside = 0, wrongInside = 0, outside = 0;
        CheckSquares(px, boxes, 0x802010FFu, &inside, &wrongInside, &outside);
        EXPECT_GT(inside, 0);
        EXPECT_EQ(wrongInside, 0) << "the squares' insides in the text's colour";
        EXPECT_EQ(outside, 0) << "ink beyond the glyph boxes";
    }
    movie.context.ShutdownRendering(false);
}

// A font whose packed glyphs are distance fields draws them through the distance-field program:
// the glyph's edge is where the field crosses one half, so the squares come out solid in the
// run's colour with nothing of their quads' margins around them (a program drawing the quads
// plainly would fill the margins).
TEST_F(StaticTextDrawTest, DistanceFieldGlyphsDrawTheirEdgeOnly) {
    Ptr<StaticTextCharacter> text = MakePackedText();
    ASSERT_TRUE(text);
    TreeNode* node = text->GetRenderNode();
    ASSERT_NE(node, nullptr);
    Draw(node);
    ASSERT_TRUE(layout);
    LayoutRecords records(*layout);
    ASSERT_EQ(records.fonts.size(), 1u);
    auto* font = const_cast<Font*>(records.fonts[0].font);
    const uint32_t flags = font->GetFontFlags();
    font->SetFontFlags(flags | Font::kDistanceFieldGlyphs);
    text->UpdateLayout(); // a new layout: the text is built again
    const std::vector<uint32_t> px = Draw(node);
    font->SetFontFlags(flags);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint32_t(TextMeshBuilder::kKindDistanceFieldGlyph)), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint32_t(TextMeshBuilder::kKindTextureGlyph)), 0);
    const std::vector<RectF> boxes = Boxes(1 / kStaticTwips);
    ASSERT_EQ(boxes.size(), 2u);
    int inside = 0, wrongInside = 0, outside = 0;
    CheckSquares(px, boxes, 0x2060A0FFu, &inside, &wrongInside, &outside);
    EXPECT_GT(inside, 2 * 16 * 16);
    EXPECT_EQ(wrongInside, 0) << "the squares' insides in the run's colour";
    EXPECT_EQ(outside, 0) << "ink beyond the glyph boxes";
    text.Clear();
    movie.context.ShutdownRendering(false);
}
