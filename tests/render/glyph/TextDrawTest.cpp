// Text drawn on screen: DocViews over the DejaVu Sans font of the fonts corpus movie go through a
// text node of the render tree, the tree cache and the Direct3D 11 HAL into a 64 x 64 target
// and are read back. The glyph coverage is compared with FreeType's rendering of the same
// characters from the DejaVu TTF file at the pen positions of the layout, and it stays inside the
// glyph boxes worked out from the layout records and the font's glyph bounds. The reviewed
// goldens in tests/render/glyph/golden (RD_REGENERATE_GOLDENS=1 rewrites them) show, by eye:
// - text_glyphs.png: on white, "Hg&2" in black at 24 pixels to the em, baseline near y 24, starting at x 2.
// - text_styled.png: a pale yellow field with a one-pixel blue frame; "HH" in red, the first H
//   on a green selection box, the second underlined in red one pixel below the baseline area.
// The image substitution test checks its pixels against a box worked out from the descriptor.
#include <gtest/gtest.h>
#include <png.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeText.h"
#include "render/font/Font.h"
#include "render/glyph/GlyphCache.h"
#include "render/glyph/TextBundle.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "render/tree_cache/TreeCacheText.h"
#include "render/tree_cache/TreeCacheTextLayer.h"
#include "rir/font/FontManager.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"
#include "tests/text/layout/LayoutRecords.h"
#include "text/engine/HtmlImageDesc.h"
#include "text/engine/TextAllocator.h"
#include "text/layout/DocView.h"
#include "text/layout/TextFilter.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

constexpr const char* kDejaVuTtf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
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
        ASSERT_EQ(FT_New_Face(library, kDejaVuTtf, 0, &face), 0);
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

    // A root on a white display holding one text node scaled from twips to pixels.
    struct Scene {
        explicit Scene(DocView* view) {
            Viewport vp;
            vp.BufferWidth = vp.Width = int32_t(kSize);
            vp.BufferHeight = vp.Height = int32_t(kSize);
            root->SetViewport(vp);
            root->SetBackgroundColor(0xFFFFFFFFu);
            handle = DisplayHandle::Create(root);
            text = TreeText::Create(&context);
            text->SetMatrix(Matrix2x4(1 / kTwips, 0, 0, 0, 0, 1 / kTwips, 0, 0));
            text->SetDocView(view);
            text->NotifyLayoutChanged();
            root->AddChild(text);
        }
        ~Scene() {
            text->Release();
            handle->Release();
            root->Release();
            context.ShutdownRendering(false);
        }
        Context context{nullptr};
        TreeRoot* root = context.CreateRootNode();
        DisplayHandle* handle = nullptr;
        TreeText* text = nullptr;
    };

    // Captures and draws the scene; every pixel as 0xRRGGBBAA.
    std::vector<uint32_t> Frame(Scene& scene) {
        scene.context.Capture();
        EXPECT_TRUE(hal->BeginFrame());
        EXPECT_TRUE(hal->BeginScene());
        scene.handle->NextCapture(hal.Get());
        hal->DrawRoot(scene.root);
        EXPECT_TRUE(hal->EndScene());
        hal->EndFrame();
        const TreeTextData* data = scene.text->GetReadOnlyData();
        layout = data && data->layout ? Ptr<TextLayout>(data->layout) : Ptr<TextLayout>();
        auto* node = scene.text->HasLiveRenderObject() ? dynamic_cast<TreeCacheText*>(scene.text->GetRenderObject())
                                                       : nullptr;
        madeNode = node != nullptr;
        fromGlyphCache = node && node->IsDrawnFromGlyphCache();
        return ReadPixels();
    }

    std::vector<uint32_t> Draw(DocView* view) {
        Scene scene(view);
        return Frame(scene);
    }

    // Compares the pixels with the named golden in tests/render/glyph/golden (each channel within
    // 2, at most 1% of the pixels beyond, none off by more than 64), or writes it when
    // RD_REGENERATE_GOLDENS=1.
    static void CheckGolden(const std::vector<uint32_t>& px, const char* name) {
        std::vector<uint8_t> bytes;
        for (uint32_t v : px)
            for (int s = 24; s >= 0; s -= 8)
                bytes.push_back(uint8_t(v >> s));
        const std::string path = std::string(RD_TESTS_DIR) + "/render/glyph/golden/" + name;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        const char* regenerate = std::getenv("RD_REGENERATE_GOLDENS");
        if (regenerate && regenerate[0] == '1') {
            image.width = image.height = kSize;
            image.format = PNG_FORMAT_RGBA;
            ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) << path;
            return;
        }
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << "missing golden " << path;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_EQ(image.width, kSize);
        ASSERT_EQ(image.height, kSize);
        std::vector<uint8_t> golden(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, golden.data(), 0, nullptr)) << path;
        size_t beyond = 0, far = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            int worst = 0;
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(bytes[i * 4 + c]) - int(golden[i * 4 + c])));
            beyond += worst > 2;
            far += worst > 64;
        }
        EXPECT_LE(beyond, px.size() / 100) << name << ": pixels off by more than 2";
        EXPECT_EQ(far, 0u) << name << ": pixels grossly wrong";
    }

    // The pixel covering layout point (x, y).
    static uint32_t At(const std::vector<uint32_t>& px, float x, float y) {
        const int ix = int(std::floor(x / kTwips)), iy = int(std::floor(y / kTwips));
        return ix >= 0 && iy >= 0 && ix < int(kSize) && iy < int(kSize) ? px[size_t(iy) * kSize + size_t(ix)]
                                                                        : 0;
    }
    // Layout x of the middle of the left stem of an 'H' whose pen is at x: DejaVu's stem runs
    // from the glyph's left edge for about a tenth of the em.
    static float StemMiddle(const RIr::Font* font, uint16_t glyph, float pen, float size) {
        RectF b;
        font->GetGlyphBounds(glyph, &b);
        return pen + (b.x1 + 50.0f) * size / 1024.0f;
    }

    // FreeType's coverage (0-255) of text's characters at the layout's pens, unhinted.
    // shear: x moves by shear per unit of height above the baseline, then by lift x shear pixels.
    std::vector<int> Reference(const std::u16string& text, float points,
                               const Rediduduv::Test::LayoutRecords& records, float shear = 0.0f,
                               float lift = 0.0f) {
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
            if (shear != 0.0f) {
                FT_Matrix m{0x10000, FT_Fixed(std::lround(shear * 65536.0f)), 0, 0x10000};
                FT_Outline_Transform(&face->glyph->outline, &m);
                FT_Outline_Translate(&face->glyph->outline, FT_Pos(std::lround(-shear * lift * 64)), 0);
            }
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

    // Draws text in black at points on white and compares it with FreeType's rendering.
    void CheckLine(const std::u16string& text, float points, double differenceShare, const char* golden);

    Rediduduv::Test::SavedTagLoaders saved;
    Rediduduv::Test::LoadHarness harness;
    Ptr<RIr::MovieDefImpl> def;
    Ptr<RIr::MovieBindProcess> bind;
    Ptr<RIr::FontManager> manager;
    Ptr<TextLayout> layout;
    bool madeNode = false;
    bool fromGlyphCache = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

} // namespace

// A line of black glyphs matches FreeType's rendering of the same outlines at the layout's pens,
// and nothing is drawn outside the glyph boxes of the layout records and the font's bounds. At
// 12, 24 and 48 pixels the glyphs are images of the glyph cache, placed at whole pixels, so their
// edges may sit up to half a pixel from FreeType's exact pens: the share of differing ink allowed
// grows as the glyphs get smaller.
TEST_F(TextDrawTest, GlyphsMatchFreeTypeInsideTheirBoxes) {
    struct Case {
        const char16_t* text;
        float points;
        double differenceShare;
        const char* golden;
    };
    const Case cases[] = {
        {u"Hg&2", 24.0f, 0.20, "text_glyphs.png"},
        {u"Hg&2", 12.0f, 0.35, nullptr},
        {u"Hj", 48.0f, 0.15, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        CheckLine(c.text, c.points, c.differenceShare, c.golden);
    }
}

void TextDrawTest::CheckLine(const std::u16string& text, float points, double differenceShare,
                             const char* golden) {
    Ptr<DocView> view = MakeView(text.c_str(), points);
    std::vector<uint32_t> px = Draw(view.Get());
    ASSERT_TRUE(madeNode) << "the text node has a text cache node";
    EXPECT_TRUE(fromGlyphCache) << "small text is drawn from the glyph cache";
    ASSERT_TRUE(layout);
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    Rediduduv::Test::LayoutRecords records(*layout);
    ASSERT_EQ(records.lines.size(), 1u);
    ASSERT_GE(records.lines[0].glyphs.size(), text.size()); // and maybe the line's end
    ASSERT_EQ(records.fonts.size(), 1u);
    const std::vector<int> expected = Reference(text, points, records);

    // Glyph boxes in pixels from the records and the font's bounds, one pixel wider for the
    // anti-aliased edge.
    std::vector<RectF> boxes;
    const RIr::Font* font = records.fonts[0].font;
    const float scale = records.fonts[0].size / 1024.0f / kTwips;
    for (size_t i = 0; i < text.size(); ++i) {
        const Rediduduv::Test::PlacedGlyph& g = records.lines[0].glyphs[i];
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
    // Same ink within 8%, and the pixels differ only along the edges.
    ASSERT_GT(reference, 255 * 40);
    EXPECT_NEAR(double(drawn), double(reference), 0.08 * double(reference));
    EXPECT_LT(double(difference), differenceShare * double(reference)) << "worst pixel " << worst;
    if (golden)
        CheckGolden(px, golden);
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

// Text 96 pixels high on screen draws its glyphs as vector glyphs of the cache, each placed by
// its own matrix and coloured by its colour transform; with raster glyphs switched off (no cache
// textures) the text is one vector shape. Either way the glyph is red, its ink FreeType's within
// 8% and none falls outside the glyph's box.
TEST_F(TextDrawTest, LargeGlyphsAreVectorGlyphsAndNoCacheTexturesGiveTheVectorShape) {
    const float points = 48.0f, scale = 2.0f / kTwips, lift = 36.0f;
    ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(points * 2 * 64), 72, 72), 0);
    ASSERT_EQ(FT_Load_Char(face, 'x', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    long reference = 0;
    for (unsigned row = 0; row < face->glyph->bitmap.rows; ++row)
        for (unsigned col = 0; col < face->glyph->bitmap.width; ++col)
            reference += face->glyph->bitmap.buffer[row * unsigned(face->glyph->bitmap.pitch) + col];
    ASSERT_GT(reference, 255 * 500);

    for (const bool rasterOff : {false, true}) {
        SCOPED_TRACE(rasterOff ? "raster glyphs off" : "glyph cache");
        GlyphCacheParams params = hal->GetGlyphCacheParams();
        params.CacheTextureCount = rasterOff ? 0 : 1;
        hal->SetGlyphCacheParams(params);
        Ptr<DocView> view = MakeView(u"x", points, 0xFFFF0000u); // red: the colour reaches white meshes
        Scene scene(view.Get());
        scene.text->SetMatrix(Matrix2x4(scale, 0, 0, 0, 0, scale, 0, -lift));
        std::vector<uint32_t> px = Frame(scene);
        ASSERT_TRUE(madeNode);
        EXPECT_EQ(fromGlyphCache, !rasterOff);
        if (!rasterOff) {
            auto* node = dynamic_cast<TreeCacheText*>(scene.text->GetRenderObject());
            ASSERT_TRUE(node && node->GetTextMesh());
            bool vector = false;
            for (uint32_t i = 0; i < const_cast<TextMeshBuilder*>(node->GetTextMesh())->GetLayerCount(); ++i) {
                const uint32_t kind = node->GetTextMesh()->GetLayer(i).kind;
                vector |= kind == TextMeshBuilder::kKindVectorGlyph || kind == TextMeshBuilder::kKindClippedVectorGlyph;
            }
            EXPECT_TRUE(vector) << "the glyph is a vector glyph layer";
        }
        ASSERT_TRUE(layout);
        Rediduduv::Test::LayoutRecords records(*layout);
        ASSERT_EQ(records.lines.size(), 1u);
        ASSERT_GE(records.lines[0].glyphs.size(), 1u);
        const RIr::Font* font = records.fonts[0].font;
        const float s = records.fonts[0].size / 1024.0f * scale;
        RectF b;
        font->GetGlyphBounds(records.lines[0].glyphs[0].index, &b);
        const float x = records.lines[0].glyphs[0].x * scale, y = records.lines[0].y * scale - lift;
        const RectF box(x + b.x1 * s - 1, y + b.y1 * s - 1, x + b.x2 * s + 1, y + b.y2 * s + 1);
        long drawn = 0;
        int outside = 0;
        for (uint32_t py = 0; py < kSize; ++py)
            for (uint32_t pxl = 0; pxl < kSize; ++pxl) {
                const uint32_t p = px[py * kSize + pxl];
                // Red on white: coverage is what green lost; blue follows it, red stays.
                const int cover = 255 - int((p >> 16) & 0xFF);
                EXPECT_NEAR(int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), 1) << pxl << "," << py;
                EXPECT_GE(int(p >> 24), 254) << pxl << "," << py;
                drawn += cover;
                const float cx = float(pxl) + 0.5f, cy = float(py) + 0.5f;
                if (cover > 0 && !(cx > box.x1 && cx < box.x2 && cy > box.y1 && cy < box.y2))
                    ++outside;
            }
        EXPECT_EQ(outside, 0) << "coverage outside the glyph box";
        EXPECT_NEAR(double(drawn), double(reference), 0.08 * double(reference));
    }
}

// Doubling the text's scale builds its layers again at the new size (four times the ink), and a
// cleared glyph cache, which takes the text's slots, has the text built again at the next frame
// with the same picture.
TEST_F(TextDrawTest, ScaleChangesAndClearedCacheBuildTheLayersAgain) {
    auto ink = [](const std::vector<uint32_t>& px) {
        long sum = 0;
        for (uint32_t p : px)
            sum += 255 - int(p >> 24);
        return double(sum);
    };
    Ptr<DocView> view = MakeView(u"Hg", 12.0f);
    Scene scene(view.Get());
    const double small = ink(Frame(scene));
    ASSERT_TRUE(fromGlyphCache);
    auto* node = dynamic_cast<TreeCacheText*>(scene.text->GetRenderObject());
    ASSERT_TRUE(node && node->GetTextMesh());
    const float scale = node->GetTextMesh()->GetTextScale();
    ASSERT_GT(small, 255.0 * 20);

    scene.text->SetMatrix(Matrix2x4(2 / kTwips, 0, 0, 0, 0, 2 / kTwips, 0, 0));
    const std::vector<uint32_t> twice = Frame(scene);
    EXPECT_TRUE(fromGlyphCache);
    EXPECT_FLOAT_EQ(node->GetTextMesh()->GetTextScale(), 2 * scale);
    EXPECT_NEAR(ink(twice), 4 * small, 0.2 * 4 * small);

    GlyphCache* cache = hal->GetGlyphCache();
    ASSERT_TRUE(cache);
    cache->ClearCache();
    EXPECT_EQ(node->GetTextMesh()->GetSlotCount(), 0u) << "the cache took the text's slots";
    const std::vector<uint32_t> again = Frame(scene);
    EXPECT_GT(node->GetTextMesh()->GetSlotCount(), 0u) << "the text was built again";
    size_t differing = 0;
    for (size_t i = 0; i < again.size(); ++i)
        differing += again[i] != twice[i];
    EXPECT_EQ(differing, 0u);
}

// Colours, the background with its border ring, a selection and an underline land where the
// records put them.
TEST_F(TextDrawTest, ColoursBackgroundSelectionAndUnderline) {
    const uint32_t red = 0xFF0000FFu, blue = 0x0000FFFFu, pale = 0xFFFF80FFu, white = 0xFFFFFFFFu;
    const float points = 24.0f;
    Ptr<DocView> view = MakeView(u"HH", points, 0xFFFF0000u);
    view->SetBackgroundColor(0xFFFFFF80u);
    view->SetBorderColor(0xFF0000FFu);
    TextFormat underline;
    underline.SetUnderline(true);
    view->SetTextFormat(underline, 1, 2);
    view->SetSelectionBackgroundColor(0xFF00FF00u);
    view->SetSelectionTextColor(0xFFFF0000u);
    view->SetSelection(0, 1);
    std::vector<uint32_t> px = Draw(view.Get());
    ASSERT_TRUE(layout);
    Rediduduv::Test::LayoutRecords r(*layout);
    ASSERT_EQ(r.lines.size(), 1u);
    ASSERT_GE(r.lines[0].glyphs.size(), 2u); // and the line's end
    ASSERT_EQ(r.backgrounds, 1);
    ASSERT_EQ(r.selections.size(), 1u);
    ASSERT_EQ(r.underlines.size(), 1u);

    // The ring is the outermost pixel of the 64-pixel view; the background fills the rest.
    for (uint32_t i : {0u, 20u, 63u}) {
        EXPECT_TRUE(D3D1xNearColor(px[i], blue)) << "top " << i;
        EXPECT_TRUE(D3D1xNearColor(px[63 * kSize + i], blue)) << "bottom " << i;
        EXPECT_TRUE(D3D1xNearColor(px[i * kSize], blue)) << "left " << i;
        EXPECT_TRUE(D3D1xNearColor(px[i * kSize + 63], blue)) << "right " << i;
    }
    EXPECT_TRUE(D3D1xNearColor(px[60 * kSize + 60], pale));
    // The selection's top left corner, left of the first glyph's ink.
    const TextRectRecord& sel = r.selections[0];
    EXPECT_TRUE(D3D1xNearColor(At(px, sel.left + 1, sel.top + 1), 0x00FF00FFu))
        << std::hex << At(px, sel.left + 1, sel.top + 1);
    // Both stems in red, half way between the baseline and the cap.
    const RIr::Font* font = r.fonts[0].font;
    const float size = r.fonts[0].size, y = r.lines[0].y - size * 0.35f;
    for (size_t i = 0; i < 2; ++i) {
        const Rediduduv::Test::PlacedGlyph& g = r.lines[0].glyphs[i];
        EXPECT_TRUE(D3D1xNearColor(At(px, StemMiddle(font, g.index, g.x, size), y), red, 2))
            << std::hex << At(px, StemMiddle(font, g.index, g.x, size), y);
    }
    // The underline: one pixel row below its y over its length, under the second glyph only.
    const TextUnderlineRecord& u = r.underlines[0];
    EXPECT_FLOAT_EQ(u.x, r.lines[0].glyphs[1].x);
    EXPECT_TRUE(D3D1xNearColor(At(px, u.x + u.length / 2, u.y + 10), red))
        << std::hex << At(px, u.x + u.length / 2, u.y + 10);
    EXPECT_TRUE(D3D1xNearColor(At(px, u.x + u.length + 30, u.y + 10), pale));
    EXPECT_TRUE(D3D1xNearColor(At(px, u.x + u.length / 2, u.y + 50), pale));
    (void)white;
    CheckGolden(px, "text_styled.png");
}

// A new layout replaces the drawn one; a removed text draws nothing.
TEST_F(TextDrawTest, NewLayoutReplacesTheDrawnOneAndRemovalClears) {
    const uint32_t black = 0x000000FFu, white = 0xFFFFFFFFu;
    const float points = 24.0f;
    Ptr<DocView> view = MakeView(u"H", points);
    Scene scene(view.Get());
    std::vector<uint32_t> first = Frame(scene);
    ASSERT_TRUE(madeNode);
    Rediduduv::Test::LayoutRecords one(*layout);
    ASSERT_EQ(one.lines.size(), 1u);
    ASSERT_GE(one.lines[0].glyphs.size(), 1u);
    const RIr::Font* font = one.fonts[0].font;
    const float size = one.fonts[0].size, y = one.lines[0].y - size * 0.35f;
    const Rediduduv::Test::PlacedGlyph h = one.lines[0].glyphs[0];

    view->SetText(u"HH", -1);
    scene.text->NotifyLayoutChanged();
    std::vector<uint32_t> second = Frame(scene);
    Rediduduv::Test::LayoutRecords two(*layout);
    ASSERT_EQ(two.lines.size(), 1u);
    ASSERT_GE(two.lines[0].glyphs.size(), 2u);
    const Rediduduv::Test::PlacedGlyph h2 = two.lines[0].glyphs[1];
    EXPECT_TRUE(D3D1xNearColor(At(first, StemMiddle(font, h.index, h.x, size), y), black, 2));
    EXPECT_TRUE(D3D1xNearColor(At(first, StemMiddle(font, h2.index, h2.x, size), y), white));
    EXPECT_TRUE(D3D1xNearColor(At(second, StemMiddle(font, h.index, h.x, size), y), black, 2));
    EXPECT_TRUE(D3D1xNearColor(At(second, StemMiddle(font, h2.index, h2.x, size), y), black, 2));

    ASSERT_TRUE(scene.root->Remove(0, 1));
    std::vector<uint32_t> third = Frame(scene);
    for (size_t i = 0; i < third.size(); ++i)
        ASSERT_TRUE(D3D1xNearColor(third[i], white)) << i;
}

// A faux-italic run (the movie has no italic DejaVu face) slants its glyphs by 0.25 radians
// about the line at the font's descent, as FreeType draws the same outlines under that shear.
TEST_F(TextDrawTest, FauxItalicMatchesShearedFreeTypeGlyphs) {
    const std::u16string text = u"HIl";
    const float points = 24.0f;
    Ptr<DocView> view = AdoptRef(new DocView(nullptr, manager.Get(), nullptr));
    TextFormat tf;
    tf.SetFontList("DejaVu Sans", -1);
    tf.SetFontSize(points);
    tf.SetItalic(true);
    view->GetDocument()->SetDefaultTextFormat(tf);
    view->SetViewRect(RectF(0, 0, 64 * kTwips, 64 * kTwips), DocView::kViewRectStore);
    view->SetText(text.c_str(), -1);
    std::vector<uint32_t> px = Draw(view.Get());
    ASSERT_TRUE(layout);
    Rediduduv::Test::LayoutRecords records(*layout);
    ASSERT_EQ(records.lines.size(), 1u);
    ASSERT_GE(records.lines[0].glyphs.size(), text.size());
    ASSERT_EQ(records.fonts.size(), 1u);
    // The layout asks for the faux italic on every glyph.
    TextRecord r;
    int italic = 0;
    for (ptrdiff_t at = 0; at >= 0 && size_t(at) < layout->GetRecordsLength();) {
        at = layout->ReadRecord(size_t(at), &r);
        if (at >= 0 && r.kind == kTextRecordGlyph && (r.glyph.flags & TextGlyphRecord::kStyleBit0))
            ++italic;
    }
    ASSERT_GE(italic, int(text.size()));
    const float pixelsPerUnit = records.fonts[0].size / 1024.0f / kTwips;
    const float lift = records.fonts[0].font->GetDescent() * pixelsPerUnit;
    const std::vector<int> sheared = Reference(text, points, records, std::tan(0.25f), lift);
    const std::vector<int> upright = Reference(text, points, records);
    long drawn = 0, reference = 0, difference = 0, fromUpright = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        const int cover = 255 - int(px[i] >> 24);
        drawn += cover;
        reference += sheared[i];
        difference += std::abs(cover - sheared[i]);
        fromUpright += std::abs(cover - upright[i]);
    }
    ASSERT_GT(reference, 255 * 50);
    EXPECT_NEAR(double(drawn), double(reference), 0.08 * double(reference));
    EXPECT_LT(double(difference), 0.15 * double(reference));
    // The upright glyphs are far off: the slant is what matched.
    EXPECT_GT(double(fromUpright), 0.5 * double(reference));
}

// "::H" with "::" shown as a 4 x 3 pixel bitmap of one colour at 12 x 9 pixels (3 screen pixels
// an image pixel), its baseline point the default one, the start of its last row (row 2). The
// bitmap fills x 2 (the view's 2-pixel gutter) to 14 and from 6 pixels above the text's baseline
// to 3 below it; the H follows 2 pixels after the image's 12 and stays black. The baseline comes
// from the line's position record and agrees with the bottom of the H's ink.
TEST_F(TextDrawTest, SubstitutedImageDrawsAtItsTargetSizeOnTheBaseline) {
    const uint8_t rgb[3] = {0x20, 0x90, 0xF0};
    const uint32_t w = 4, h = 3;
    Ptr<RawImage> bitmap = AdoptRef(RawImage::Create(ImageFormat_RGBA8, ImageSize{w, h}, 0, nullptr, nullptr));
    ASSERT_TRUE(bitmap);
    ImagePlane* plane = bitmap->GetImageData().GetPlane(0);
    ASSERT_TRUE(plane && plane->data);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = plane->data + y * plane->pitch + x * 4;
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 0xFF;
        }
    // The descriptor as the script side fills it: baseline (0, h - 1) pixels, target 12 x 9
    // pixels in twips, the matrix moving the baseline point to the origin, then scaled.
    const float targetW = 12 * kTwips, targetH = 9 * kTwips, baseY = float(h - 1);
    Ptr<ImageDesc> desc = AdoptRef(new ImageDesc());
    desc->image = bitmap.Get();
    desc->offsetY = baseY;
    desc->width = targetW;
    desc->height = targetH;
    desc->matrix[1][3] = -baseY;
    for (float& v : desc->matrix[0])
        v *= targetW / float(w);
    for (float& v : desc->matrix[1])
        v *= targetH / float(h);

    const float points = 24.0f;
    Ptr<DocView> view = MakeView(u"::H", points);
    ASSERT_TRUE(view->GetImageSubstitutor()->Add(u"::", 2, desc.Get()));
    view->ChangedImageSubstitutions();
    std::vector<uint32_t> px = Draw(view.Get());
    ASSERT_TRUE(madeNode);
    ASSERT_TRUE(layout);
    Rediduduv::Test::LayoutRecords records(*layout);
    ASSERT_EQ(records.lines.size(), 1u);
    ASSERT_EQ(records.images.size(), 1u);
    ASSERT_GE(records.lines[0].glyphs.size(), 1u);

    // The expected box in pixels, from the rules above and the line's baseline.
    const float baseline = records.lines[0].y / kTwips;
    const float pixel = targetH / float(h) / kTwips; // screen pixels an image pixel
    const RectF box(2.0f, baseline - baseY * pixel, 2.0f + targetW / kTwips, baseline - baseY * pixel + 9.0f);
    // The H's pen: after the image's target width and the 40-twip image gap.
    const float hPen = (40.0f + targetW + 40.0f) / kTwips;
    EXPECT_FLOAT_EQ(records.lines[0].glyphs[0].x / kTwips, hPen);

    auto near = [&](uint32_t p) {
        return std::abs(int(p >> 24) - rgb[0]) <= 3 && std::abs(int((p >> 16) & 0xFF) - rgb[1]) <= 3 &&
               std::abs(int((p >> 8) & 0xFF) - rgb[2]) <= 3;
    };
    // Black text on white stays grey; the image's blue shows where the channels part.
    auto tinted = [](uint32_t p) { return int((p >> 8) & 0xFF) - int(p >> 24) > 24; };
    int inside = 0, lowestInk = -1;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint32_t p = px[y * kSize + x];
            const float x1 = float(x), y1 = float(y), x2 = x1 + 1, y2 = y1 + 1;
            if (x1 >= box.x1 + 1 && x2 <= box.x2 - 1 && y1 >= box.y1 + 1 && y2 <= box.y2 - 1) {
                EXPECT_TRUE(near(p)) << x << "," << y << " " << std::hex << p;
                ++inside;
            } else if (x2 <= box.x1 - 1 || x1 >= box.x2 + 1 || y2 <= box.y1 - 1 || y1 >= box.y2 + 1) {
                EXPECT_FALSE(tinted(p)) << "image colour outside its box at " << x << "," << y << " "
                                        << std::hex << p;
            }
            if (float(x) >= hPen && 255 - int(p >> 24) > 128 && !tinted(p))
                lowestInk = std::max(lowestInk, int(y));
        }
    // The box less a pixel all round: 10 columns, and 6 or 7 rows as the baseline falls.
    EXPECT_GE(inside, 10 * 6);
    // The H stands on the baseline: its last inked row ends within a pixel of it.
    ASSERT_GE(lowestInk, 0) << "the H drew nothing";
    EXPECT_NEAR(float(lowestInk + 1), baseline, 1.0f);
}

// A text on screen keeps its glyph slots though nothing about it changes: once a font eviction
// has let every pinned slot go, other glyphs filling the cache take room from anything but the
// text's slots, older though they are. Hidden for two frames, the text's slots may go again.
TEST_F(TextDrawTest, UntouchedTextOnScreenKeepsItsSlots) {
    Ptr<DocView> view = MakeView(u"Hg", 24.0f);
    Scene scene(view.Get());
    const std::vector<uint32_t> first = Frame(scene);
    ASSERT_TRUE(fromGlyphCache);
    auto* node = dynamic_cast<TreeCacheText*>(scene.text->GetRenderObject());
    ASSERT_TRUE(node && node->GetTextMesh());
    const TextMeshBuilder* text = node->GetTextMesh();
    ASSERT_GT(text->GetSlotCount(), 0u);
    GlyphCache* cache = hal->GetGlyphCache();
    ASSERT_TRUE(cache);

    FontLink other{};
    auto fill = [&](uint16_t from) {
        // Glyphs of another font, more than the textures hold: the oldest room is reclaimed.
        for (uint16_t i = 0; i < 200; ++i) {
            RasterGlyphKey key;
            key.font = &other;
            key.glyph = uint16_t(from + i);
            key.size = 24 * 16;
            cache->GetQueue().AllocGlyph(key, 256, 32);
        }
    };
    const uint32_t releases = text->GetReleaseCount();
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        cache->EvictFont(&other); // every pinned text is let go
        Frame(scene);             // drawn, not rebuilt
        fill(uint16_t(frame * 1000));
        EXPECT_EQ(text->GetReleaseCount(), releases) << "the text lost its slots while on screen";
        const std::vector<uint32_t> now = Frame(scene);
        size_t differing = 0;
        for (size_t i = 0; i < now.size(); ++i)
            differing += now[i] != first[i];
        EXPECT_EQ(differing, 0u);
    }

    scene.text->SetVisible(false);
    Frame(scene);
    Frame(scene);
    cache->EvictFont(&other);
    fill(5000);
    EXPECT_GT(text->GetReleaseCount(), releases) << "a hidden text's slots are reclaimed";
    cache->EvictFont(&other);
}

// A glow in the text's own filter (the layout's shadow) is drawn from blurred glyph images whose
// blur is the filter's in text units: 80 twips, 4 pixels here. Its colour shows round the glyph
// and nothing reaches further than the blur and a pixel from the glyph's box.
TEST_F(TextDrawTest, LayoutGlowBlursByItsWidthInPixels) {
    FilterParams params;
    params.mode = kFilterGlow;
    params.blurX = params.blurY = 4 * kTwips;
    params.color = 0xFFFF0000u;
    params.strength = 2.0f;
    Ptr<DocView> view = MakeView(u"H", 24.0f);
    TextFilter filter;
    filter.SetDefaults();
    filter.SetFromFilter(GlowFilter(params));
    view->GetTextFilter() = filter;
    const std::vector<uint32_t> px = Draw(view.Get());
    ASSERT_TRUE(fromGlyphCache);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->GetParams().shadowColor, 0xFFFF0000u) << "the glow reached the layout";
    Rediduduv::Test::LayoutRecords records(*layout);
    ASSERT_EQ(records.lines.size(), 1u);
    ASSERT_GE(records.lines[0].glyphs.size(), 1u);
    const RIr::Font* font = records.fonts[0].font;
    const float s = records.fonts[0].size / 1024.0f / kTwips;
    RectF b;
    font->GetGlyphBounds(records.lines[0].glyphs[0].index, &b);
    const float x = records.lines[0].glyphs[0].x / kTwips, y = records.lines[0].y / kTwips;
    const RectF reach(x + b.x1 * s - 5, y + b.y1 * s - 5, x + b.x2 * s + 5, y + b.y2 * s + 5);
    int outside = 0, glow = 0;
    for (uint32_t py = 0; py < kSize; ++py)
        for (uint32_t pxl = 0; pxl < kSize; ++pxl) {
            const uint32_t p = px[py * kSize + pxl];
            const float cx = float(pxl) + 0.5f, cy = float(py) + 0.5f;
            if (!(cx > reach.x1 && cx < reach.x2 && cy > reach.y1 && cy < reach.y2))
                outside += p != 0xFFFFFFFFu;
            // Glow on white: red stays, green and blue drop, equally.
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), bl = int((p >> 8) & 0xFF);
            glow += r >= 250 && g < 200 && std::abs(g - bl) <= 2;
        }
    EXPECT_EQ(outside, 0) << "drawn beyond the glow's reach";
    EXPECT_GT(glow, 20) << "the glow shows round the glyph";
}

// Vector glyphs crossing the clip of a field too narrow for its text stay glyph-cache layers:
// the text bundle draws the clip rectangle into the mask and the glyphs inside it. Nothing shows
// right of the clip, and what shows left of it is FreeType's coverage of the same glyphs there.
TEST_F(TextDrawTest, VectorGlyphsCrossingTheClipDrawInsideItsMask) {
    const float points = 48.0f, scale = 2.0f / kTwips, lift = 36.0f;
    Ptr<DocView> view = MakeView(u"xx", points);
    view->SetViewRect(RectF(0, 0, 20 * kTwips, 64 * kTwips), DocView::kViewRectStore);
    Scene scene(view.Get());
    scene.text->SetMatrix(Matrix2x4(scale, 0, 0, 0, 0, scale, 0, -lift));
    std::vector<uint32_t> px = Frame(scene);
    ASSERT_TRUE(madeNode);
    EXPECT_TRUE(fromGlyphCache) << "the clipped text keeps its glyph-cache layers";
    ASSERT_TRUE(layout);
    ASSERT_TRUE(layout->HasClip());
    auto* node = dynamic_cast<TreeCacheText*>(scene.text->GetRenderObject());
    ASSERT_TRUE(node && node->GetTextMesh());
    bool clipLayer = false, clippedVector = false;
    for (uint32_t i = 0; i < const_cast<TextMeshBuilder*>(node->GetTextMesh())->GetLayerCount(); ++i) {
        clipLayer |= node->GetTextMesh()->GetLayer(i).kind == TextMeshBuilder::kKindClip;
        clippedVector |= node->GetTextMesh()->GetLayer(i).kind == TextMeshBuilder::kKindClippedVectorGlyph;
    }
    ASSERT_TRUE(clipLayer && clippedVector);

    // FreeType's coverage of both glyphs at the layout's pens, on the screen's pixels.
    Rediduduv::Test::LayoutRecords records(*layout);
    ASSERT_EQ(records.lines.size(), 1u);
    ASSERT_GE(records.lines[0].glyphs.size(), 1u);
    ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(points * 2 * 64), 72, 72), 0);
    std::vector<int> cover(kSize * kSize, 0);
    for (const Rediduduv::Test::PlacedGlyph& g : records.lines[0].glyphs) {
        ASSERT_EQ(FT_Load_Char(face, 'x', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        const float gx = g.x * scale, gy = records.lines[0].y * scale - lift;
        const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
        FT_Outline_Translate(&face->glyph->outline, FT_Pos((gx - float(ix)) * 64), -FT_Pos((gy - float(iy)) * 64));
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& b = face->glyph->bitmap;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                const int x = ix + face->glyph->bitmap_left + int(col), y = iy - face->glyph->bitmap_top + int(row);
                if (x >= 0 && y >= 0 && x < int(kSize) && y < int(kSize))
                    cover[size_t(y) * kSize + size_t(x)] += b.buffer[row * unsigned(b.pitch) + col];
            }
    }
    const float clipRight = layout->GetClip().x2 * scale;
    long drawn = 0, reference = 0, cut = 0;
    int beyond = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const int c = 255 - int((px[y * kSize + x] >> 16) & 0xFF); // black on white
            if (float(x) >= clipRight + 1.0f) {
                beyond += c > 0;
                cut += cover[y * kSize + x];
            } else if (float(x) + 1.0f <= clipRight) {
                drawn += c;
                reference += std::min(255, cover[y * kSize + x]);
            }
        }
    ASSERT_GT(cut, 255 * 50) << "the clip cuts the glyph on screen";
    EXPECT_EQ(beyond, 0) << "coverage right of the clip";
    ASSERT_GT(reference, 255 * 300);
    EXPECT_NEAR(double(drawn), double(reference), 0.08 * double(reference));
}

// Two texts side by side in one frame draw through one text bundle: their glyph images on the
// one cache texture are one kind-4 primitive holding a mesh of each text, and both texts show.
TEST_F(TextDrawTest, TwoTextsShareOneGlyphPrimitive) {
    Ptr<DocView> left = MakeView(u"H", 12.0f), right = MakeView(u"H", 12.0f);
    Scene scene(left.Get());
    TreeText* second = TreeText::Create(&scene.context);
    second->SetMatrix(Matrix2x4(1 / kTwips, 0, 0, 32, 0, 1 / kTwips, 0, 0));
    second->SetDocView(right.Get());
    second->NotifyLayoutChanged();
    scene.root->AddChild(second);
    std::vector<uint32_t> px = Frame(scene);
    ASSERT_TRUE(fromGlyphCache);
    auto* a = dynamic_cast<TreeCacheText*>(scene.text->GetRenderObject());
    auto* b = second->HasLiveRenderObject() ? dynamic_cast<TreeCacheText*>(second->GetRenderObject()) : nullptr;
    ASSERT_TRUE(a && b && b->IsDrawnFromGlyphCache());
    auto bundleOf = [](TreeCacheText* t, uint32_t kind) -> TextBundle* {
        for (TreeCacheNode* c = t->GetFirstChild(); c; c = c->GetNext()) {
            auto* leaf = dynamic_cast<TreeCacheTextLayer*>(c);
            if (leaf && leaf->GetTextLayerKind() == kind)
                return dynamic_cast<TextBundle*>(leaf->GetDrawEntry().GetBundle());
        }
        return nullptr;
    };
    TextBundle* bundle = bundleOf(a, TextMeshBuilder::kKindRasterGlyph);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundleOf(b, TextMeshBuilder::kKindRasterGlyph), bundle);
    uint32_t glyphPrimitives = 0;
    for (uint32_t i = 0; i < bundle->GetPrimitiveCount(); ++i) {
        if (bundle->GetPrimitive(i)->GetLayerKind() != TextMeshBuilder::kKindRasterGlyph)
            continue;
        ++glyphPrimitives;
        EXPECT_EQ(bundle->GetPrimitive(i)->GetMeshCount(), 2u);
    }
    EXPECT_EQ(glyphPrimitives, 1u);
    // Ink in each half of the target.
    long ink[2] = {0, 0};
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            ink[x >= 32] += 255 - int((px[y * kSize + x] >> 16) & 0xFF);
    EXPECT_GT(ink[0], 255 * 10);
    EXPECT_NEAR(double(ink[1]), double(ink[0]), 0.15 * double(ink[0]));
    scene.root->Remove(1, 1);
    second->Release();
}

// Text laid out for pixel snapping is placed on whole pixels, halves away from zero: at x 10.5
// its layers draw at 11, at -10.5 at -11. Without snapping the half pixel stays. Rotated text is
// not snapped, a quarter turn is.
TEST_F(TextDrawTest, SnappedTextSitsOnWholePixels) {
    struct Case {
        const char* name;
        bool snap;
        float m00, m10, x;
        float expected;
    };
    const float s = 1 / kTwips, c = 0.70710678f / kTwips;
    const Case cases[] = {
        {"snapped right", true, s, 0, 10.5f, 11.0f},   {"snapped left", true, s, 0, -10.5f, -11.0f},
        {"quarter turn", true, 0, s, 10.25f, 10.0f},   {"not snapped", false, s, 0, 10.5f, 10.5f},
        {"eighth turn", true, c, c, 10.5f, 10.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Ptr<DocView> view = MakeView(u"H", 12.0f);
        view->SetAdvancedAntiAlias(k.snap);
        Scene scene(view.Get());
        scene.text->SetMatrix(Matrix2x4(k.m00, -k.m10, 0, k.x, k.m10, k.m00, 0, 20.5f));
        Frame(scene);
        ASSERT_TRUE(fromGlyphCache);
        ASSERT_TRUE(layout);
        EXPECT_EQ((layout->GetParams().textFlags & 1) != 0, k.snap);
        auto* node = dynamic_cast<TreeCacheText*>(scene.text->GetRenderObject());
        ASSERT_NE(node, nullptr);
        int leaves = 0;
        for (TreeCacheNode* n = node->GetFirstChild(); n; n = n->GetNext()) {
            auto* leaf = dynamic_cast<TreeCacheTextLayer*>(n);
            if (!leaf || leaf->HasPlacement() || leaf->GetMatrixHandle().IsNull())
                continue;
            ++leaves;
            EXPECT_FLOAT_EQ(leaf->GetMatrixHandle().GetMatrix().M[0][3], k.expected);
        }
        EXPECT_GT(leaves, 0);
    }
}

// With edge anti-aliasing off the text is the vector shape drawn with hard edges, as every other
// shape then is: each pixel is the ink or the background, nothing between. Switched on in a later
// frame the same node is drawn from the glyph cache with soft edges, and off again hard.
TEST_F(TextDrawTest, EdgeAntiAliasingOffDrawsGlyphsHard) {
    auto partial = [](const std::vector<uint32_t>& px) {
        size_t between = 0, ink = 0;
        for (uint32_t p : px) {
            const uint32_t r = p >> 24;
            between += r != 0 && r != 255;
            ink += r != 255;
        }
        return std::make_pair(between, ink);
    };
    Ptr<DocView> view = MakeView(u"Hg&2", 18.0f);
    Scene scene(view.Get());
    struct Step {
        const char* name;
        uint32_t mode;
        bool fromCache;
    };
    const Step steps[] = {
        {"off", kNodeEdgeAAOff, false}, {"on", kNodeEdgeAAOn, true}, {"off again", kNodeEdgeAAOff, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        scene.root->SetEdgeAAMode(step.mode);
        const std::vector<uint32_t> px = Frame(scene);
        ASSERT_TRUE(madeNode);
        EXPECT_EQ(fromGlyphCache, step.fromCache);
        const auto [between, ink] = partial(px);
        EXPECT_GT(ink, 100u) << "the glyphs are drawn";
        if (step.fromCache)
            EXPECT_GT(between, ink / 4) << "anti-aliased glyph edges";
        else
            EXPECT_EQ(between, 0u) << "hard glyph edges";
    }
}
