// Text drawn on screen: DocViews over the DejaVu Sans font of the fonts corpus movie go through a
// text node of the render tree, the tree cache and the Direct3D 11 HAL into a 64 x 64 target
// and are read back. The glyph coverage is compared with FreeType's rendering of the same
// characters from the DejaVu TTF file at the pen positions of the layout, and it stays inside the
// glyph boxes worked out from the layout records and the font's glyph bounds.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/TreeRoot.h"
#include "render/context/TreeText.h"
#include "render/tree_cache/TreeCacheText.h"
#include "rir/Font.h"
#include "rir/load/MovieBindProcess.h"
#include "rir/load/MovieDefImpl.h"
#include "rir/load/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"
#include "tests/text/layout/LayoutRecords.h"
#include "text/engine/TextAllocator.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/FontTagReaders.h"
#include "text/layout/DocView.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

constexpr const char* kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kTwips = 20.0f; // layout units per target pixel

class TextDrawTest : public D3D1xDrawFixture {
protected:
    void SetUp() override {
        D3D1xDrawFixture::SetUp();
        RIr::InstallAllTagLoaders();
        RIr::InstallFontSupport();
        harness.AddState(MakePtr<RIr::ZlibSupport>().Get());
        std::ifstream in(std::string(RD_MOVIE_CORPUS_DIR) + "/fonts.swf", std::ios::binary);
        ASSERT_TRUE(in.good()) << "the fonts corpus movie is built with the tests";
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(harness.Begin(bytes, 0, "movies/fonts.swf"));
        def = AdoptRef(new RIr::MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0,
                                             nullptr, nullptr, false, 0));
        bind = AdoptRef(new RIr::MovieBindProcess(harness.states.Get(), def.Get(), nullptr));
        harness.process->SetBindProcess(bind.Get());
        harness.process->Execute();
        manager = AdoptRef(new RIr::FontManager(nullptr, def.Get(), nullptr));
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, kDejaVuFile, 0, &face), 0);
    }
    void TearDown() override {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
        RIr::SetFontTagSupport(nullptr);
        D3D1xDrawFixture::TearDown();
    }

    Ptr<DocView> MakeView(const char16_t* text, float points, uint32_t color = 0xFF000000u) {
        Ptr<DocView> view = AdoptRef(new DocView(nullptr, manager.Get(), nullptr));
        TextFormat tf;
        tf.SetFontList("DejaVu Sans", -1);
        tf.SetFontSize(points);
        tf.SetColor(color);
        view->GetDocument()->SetDefaultTextFormat(tf);
        view->SetViewRect(RectF(0, 0, 64 * kTwips, 64 * kTwips), DocView::kViewRectStore);
        view->SetText(text, -1);
        return view;
    }

    // Draws view through a text node scaled from twips to pixels on a white display; every
    // pixel as 0xRRGGBBAA.
    std::vector<uint32_t> Draw(DocView* view) {
        Context context{nullptr};
        TreeRoot* root = context.CreateRootNode();
        Viewport vp;
        vp.BufferWidth = vp.Width = int32_t(kSize);
        vp.BufferHeight = vp.Height = int32_t(kSize);
        root->SetViewport(vp);
        root->SetBackgroundColor(0xFFFFFFFFu);
        DisplayHandle* handle = DisplayHandle::Create(root);
        TreeText* text = TreeText::Create(&context);
        text->SetMatrix(Matrix2x4(1 / kTwips, 0, 0, 0, 0, 1 / kTwips, 0, 0));
        text->SetDocView(view);
        text->NotifyLayoutChanged();
        root->AddChild(text);
        context.Capture();
        EXPECT_TRUE(hal->BeginFrame());
        EXPECT_TRUE(hal->BeginScene());
        handle->NextCapture(hal.Get());
        hal->DrawRoot(root);
        EXPECT_TRUE(hal->EndScene());
        hal->EndFrame();
        const TreeTextData* data = text->GetReadOnlyData();
        layout = data && data->layout ? Ptr<TextLayout>(data->layout) : Ptr<TextLayout>();
        madeNode = text->HasLiveRenderObject() && dynamic_cast<TreeCacheText*>(text->GetRenderObject());
        std::vector<uint32_t> px = ReadPixels();
        text->Release();
        handle->Release();
        root->Release();
        context.ShutdownRendering(false);
        return px;
    }

    // FreeType's coverage (0-255) of text's characters at the layout's pens, unhinted.
    std::vector<int> Reference(const std::u16string& text, float points,
                               const Rediduduv::Test::LayoutRecords& records) {
        std::vector<int> cover(kSize * kSize, 0);
        EXPECT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(points * 64), 72, 72), 0);
        std::vector<std::pair<float, float>> pens;
        for (const Rediduduv::Test::PlacedLine& line : records.lines)
            for (const Rediduduv::Test::PlacedGlyph& g : line.glyphs)
                pens.emplace_back(g.x, line.y);
        for (size_t i = 0; i < text.size() && i < pens.size(); ++i) {
            EXPECT_EQ(FT_Load_Char(face, text[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
            const float px = pens[i].first / kTwips, py = pens[i].second / kTwips;
            const int ix = int(std::floor(px)), iy = int(std::floor(py));
            FT_Outline_Translate(&face->glyph->outline, FT_Pos((px - float(ix)) * 64),
                                 -FT_Pos((py - float(iy)) * 64));
            EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
            const FT_Bitmap& b = face->glyph->bitmap;
            for (unsigned row = 0; row < b.rows; ++row)
                for (unsigned col = 0; col < b.width; ++col) {
                    const int x = ix + face->glyph->bitmap_left + int(col);
                    const int y = iy - face->glyph->bitmap_top + int(row);
                    if (x >= 0 && y >= 0 && x < int(kSize) && y < int(kSize))
                        cover[size_t(y) * kSize + size_t(x)] = std::min(
                            255, cover[size_t(y) * kSize + size_t(x)] + b.buffer[row * b.pitch + col]);
                }
        }
        return cover;
    }

    Rediduduv::Test::SavedTagLoaders saved;
    Rediduduv::Test::LoadHarness harness;
    Ptr<RIr::MovieDefImpl> def;
    Ptr<RIr::MovieBindProcess> bind;
    Ptr<RIr::FontManager> manager;
    Ptr<TextLayout> layout;
    bool madeNode = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

} // namespace

// A line of black glyphs matches FreeType's rendering of the same outlines at the layout's pens,
// and nothing is drawn outside the glyph boxes of the layout records and the font's bounds.
TEST_F(TextDrawTest, GlyphsMatchFreeTypeInsideTheirBoxes) {
    const std::u16string text = u"Hg&2";
    const float points = 24.0f;
    Ptr<DocView> view = MakeView(text.c_str(), points);
    std::vector<uint32_t> px = Draw(view.Get());
    ASSERT_TRUE(madeNode) << "the text node has a text cache node";
    ASSERT_TRUE(layout);
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    Rediduduv::Test::LayoutRecords records(*layout);
    ASSERT_EQ(records.lines.size(), 1u);
    ASSERT_EQ(records.lines[0].glyphs.size(), text.size());
    ASSERT_EQ(records.fonts.size(), 1u);
    const std::vector<int> expected = Reference(text, points, records);

    // Glyph boxes in pixels from the records and the font's bounds, one pixel wider for the
    // anti-aliased edge.
    std::vector<RectF> boxes;
    const RIr::Font* font = records.fonts[0].font;
    const float scale = records.fonts[0].size / 1024.0f / kTwips;
    for (const Rediduduv::Test::PlacedGlyph& g : records.lines[0].glyphs) {
        RectF b;
        font->GetGlyphBounds(g.index, &b);
        const float x = g.x / kTwips, y = records.lines[0].y / kTwips;
        boxes.push_back(
            RectF(x + b.x1 * scale - 1, y + b.y1 * scale - 1, x + b.x2 * scale + 1, y + b.y2 * scale + 1));
    }
    long drawn = 0, reference = 0, difference = 0;
    int worst = 0, outside = 0;
    std::vector<long> perBox(boxes.size(), 0);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint32_t p = px[y * kSize + x];
            // Black on white: coverage is what the red channel lost; the others follow it.
            const int cover = 255 - int(p >> 24);
            EXPECT_NEAR(int((p >> 16) & 0xFF), int(p >> 24), 1) << x << "," << y;
            const int ref = expected[y * kSize + x];
            drawn += cover;
            reference += ref;
            difference += std::abs(cover - ref);
            worst = std::max(worst, std::abs(cover - ref));
            bool inBox = false;
            for (size_t i = 0; i < boxes.size(); ++i)
                if (float(x) + 0.5f > boxes[i].x1 && float(x) + 0.5f < boxes[i].x2 &&
                    float(y) + 0.5f > boxes[i].y1 && float(y) + 0.5f < boxes[i].y2) {
                    inBox = true;
                    perBox[i] += cover;
                }
            if (!inBox && cover > 0)
                ++outside;
        }
    EXPECT_EQ(outside, 0) << "coverage outside the glyph boxes";
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_GT(perBox[i], 255 * 10) << "glyph " << i << " drew nothing";
    // Same ink within 8% (the tessellator's anti-aliased edge ramps spread a little more ink
    // than exact area coverage), and the pixels differ only along the edges.
    ASSERT_GT(reference, 255 * 100);
    EXPECT_NEAR(double(drawn), double(reference), 0.08 * double(reference));
    EXPECT_LT(double(difference), 0.15 * double(reference)) << "worst pixel " << worst;
    if (std::getenv("RD_TEXT_DRAW_DUMP")) {
        for (uint32_t y = 0; y < kSize; ++y) {
            std::string row;
            for (uint32_t x = 0; x < kSize; ++x) {
                const int c = 255 - int(px[y * kSize + x] >> 24), r = expected[y * kSize + x];
                row += " .:-=+*#%@"[std::min(9, c / 26)];
                row += " .:-=+*#%@"[std::min(9, r / 26)];
            }
            std::printf("%s\n", row.c_str());
        }
    }
}
