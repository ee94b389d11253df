// Static text of a movie whose fonts are packed when it binds (a FontPackParams state installed)
// draws from the packed texture glyphs through the tree cache and the Direct3D 11 HAL: square
// glyphs come out as squares in the run's colour where the layout records and the font's glyph
// bounds put them, nothing drawn beyond them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/TreeRoot.h"
#include "render/context/TreeText.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/tree_cache/TreeCacheText.h"
#include "rir/font/Font.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/state/ImageCreatorState.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/fakes/FakeDisplayObjectMovie.h"
#include "support/writer/MovieWriterFonts.h"
#include "support/writer/MovieWriterTexts.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"
#include "tests/text/layout/LayoutRecords.h"
#include "text/fonts/FontPackParams.h"
#include "text/fonts/FontTagReaders.h"
#include "text/fonts/StaticTextCharacter.h"
#include "text/fonts/StaticTextDef.h"
#include "text/layout/TextLayout.h"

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

    SavedTagLoaders saved;
    LoadHarness harness;
    Ptr<MovieDefImpl> def;
    Ptr<MovieBindProcess> bind;
    FakeDisplayObjectMovie movie;
};

} // namespace

TEST_F(StaticTextDrawTest, PackedFontsDrawTheirTextureGlyphs) {
    harness.AddState(AdoptRef(new FontPackParams).Get());
    harness.AddState(AdoptRef<State>(new ImageCreatorState).Get());
    // A font with layout whose glyphs A-D are squares 800 units wide, standing on the baseline;
    // "AB" at 24 pixels, pen at (100, 600) twips.
    FontTagSpec font;
    font.name = "Boxes";
    font.flags = kTagFontHasLayout;
    for (int i = 0; i < 4; ++i)
        font.glyphs.push_back(SquareGlyph(0, -800, 800));
    font.codes = {'A', 'B', 'C', 'D'};
    font.ascent = 800;
    font.descent = 256;
    font.advances = {1024, 1024, 1024, 1024};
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
    MovieWriter tags;
    tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 1, font), true);
    tags.Tag(11, TextTagBody(11, 10, content), true);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameCount = 1;
    ASSERT_TRUE(harness.Begin(BuildMovieFile(options, tags)));
    def = AdoptRef(new MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0, nullptr,
                                    nullptr, false, 0));
    bind = AdoptRef(new MovieBindProcess(harness.states.Get(), def.Get(), nullptr));
    harness.process->SetBindProcess(bind.Get());
    harness.process->Execute();
    ResourceHandle handle;
    ASSERT_TRUE(harness.Content()->GetResourceHandle(10, &handle));
    auto* textDef = dynamic_cast<StaticTextDef*>(handle.GetResourcePtr());
    ASSERT_NE(textDef, nullptr);
    Ptr<StaticTextCharacter> text = AdoptRef(new StaticTextCharacter(textDef, def.Get(), &movie, nullptr, 10));

    // The root on white, the text scaled from twips to pixels.
    Context& context = movie.context;
    TreeRoot* root = context.CreateRootNode();
    Render::Viewport vp;
    vp.BufferWidth = vp.Width = int32_t(kSize);
    vp.BufferHeight = vp.Height = int32_t(kSize);
    root->SetViewport(vp);
    root->SetBackgroundColor(0xFFFFFFFFu);
    DisplayHandle* display = DisplayHandle::Create(root);
    text->SetMatrix(Matrix2x4(1 / kStaticTwips, 0, 0, 0, 0, 1 / kStaticTwips, 0, 0));
    text->UpdateLayout();
    auto* node = static_cast<TreeText*>(text->GetRenderNode());
    ASSERT_NE(node, nullptr);
    root->AddChild(node);
    context.Capture();
    ASSERT_TRUE(hal->BeginFrame());
    ASSERT_TRUE(hal->BeginScene());
    display->NextCapture(hal.Get());
    hal->DrawRoot(root);
    EXPECT_TRUE(hal->EndScene());
    hal->EndFrame();
    const std::vector<uint32_t> px = ReadPixels();

    auto* cacheNode = node->HasLiveRenderObject() ? dynamic_cast<TreeCacheText*>(node->GetRenderObject()) : nullptr;
    ASSERT_TRUE(cacheNode && cacheNode->IsDrawnFromGlyphCache() && cacheNode->GetTextMesh());
    const TextMeshBuilder* mesh = cacheNode->GetTextMesh();
    uint32_t textureLayers = 0, otherGlyphLayers = 0;
    for (uint32_t i = 0; i < const_cast<TextMeshBuilder*>(mesh)->GetLayerCount(); ++i) {
        const uint32_t kind = mesh->GetLayer(i).kind;
        textureLayers += kind == TextMeshBuilder::kKindTextureGlyph;
        otherGlyphLayers += kind == TextMeshBuilder::kKindRasterGlyph || kind == TextMeshBuilder::kKindVectorGlyph;
    }
    EXPECT_EQ(textureLayers, 1u) << "both glyphs from the packed texture";
    EXPECT_EQ(otherGlyphLayers, 0u);

    const TreeTextData* data = node->GetReadOnlyData();
    ASSERT_TRUE(data && data->layout);
    LayoutRecords records(*data->layout);
    ASSERT_EQ(records.lines.size(), 1u);
    ASSERT_EQ(records.lines[0].glyphs.size(), 2u);
    ASSERT_EQ(records.fonts.size(), 1u);
    const Font* f = records.fonts[0].font;
    const float s = records.fonts[0].size / 1024.0f / kStaticTwips; // font units to pixels
    std::vector<RectF> boxes;
    for (const PlacedGlyph& g : records.lines[0].glyphs) {
        RectF b;
        f->GetGlyphBounds(g.index, &b);
        const float x = g.x / kStaticTwips, y = records.lines[0].y / kStaticTwips;
        boxes.emplace_back(x + b.x1 * s, y + b.y1 * s, x + b.x2 * s, y + b.y2 * s);
    }
    // The squares are 800 units: 18.75 pixels at 24 to the em, 30 pixels apart.
    ASSERT_NEAR(boxes[0].x2 - boxes[0].x1, 18.75f, 0.01f);
    ASSERT_NEAR(boxes[1].x1 - boxes[0].x1, 30.0f, 0.01f);
    const uint32_t colour = 0x2060A0FFu;
    int inside = 0, wrongInside = 0, outside = 0;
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
                ++inside;
                wrongInside += !D3D1xNearColor(p, colour, 2);
            } else if (!near) {
                outside += p != 0xFFFFFFFFu;
            }
        }
    EXPECT_GT(inside, 2 * 16 * 16);
    EXPECT_EQ(wrongInside, 0) << "the squares' insides in the run's colour";
    EXPECT_EQ(outside, 0) << "ink beyond the glyph boxes";

    text.Clear();
    display->Release();
    root->Release();
    context.ShutdownRendering(false);
}
