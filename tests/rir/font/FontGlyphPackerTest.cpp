// Packing font glyphs into textures: pixel areas at the nominal size with padding, shared
// outlines, texture sizes shrunk to powers of two, the glyph-count limit, separate textures,
// oversized glyphs, and the coverage written where the texture glyph says the outline lies.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "render/font/TextureGlyphData.h"
#include "render/image/RawImage.h"
#include "rir/font/FontGlyphPacker.h"
#include "support/writer/MovieWriterShapes.h"
#include "text/fonts/outline/SwfFont.h"
#include "text/fonts/texture/FontPackParams.h"
#include "text/state/State.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

struct Box {
    int32_t x1, y1, x2, y2; // outline units
};

class GlyphPacking : public ::testing::Test {
protected:
    // A filled rectangle outline; the record bytes stay alive with the fixture.
    Ptr<SwfShapeDataNoStyles> BoxShape(const Box& b) {
        MovieWriter w;
        ShapeWriter records(TagCode::DefineShape);
        records.BitCounts(w, 1, 0);
        records.Change(w, {std::make_pair(b.x1, b.y1), std::nullopt, 1u, std::nullopt});
        ShapeWriter::Line(w, b.x2 - b.x1, 0);
        ShapeWriter::Line(w, 0, b.y2 - b.y1);
        ShapeWriter::Line(w, b.x1 - b.x2, 0);
        ShapeWriter::Line(w, 0, b.y1 - b.y2);
        ShapeWriter::EndShape(w);
        bytes_.push_back(w.GetBytes());
        Ptr<SwfShapeDataNoStyles> shape = AdoptRef(new SwfShapeDataNoStyles);
        shape->SetPathData(bytes_.back().data(), uint32_t(bytes_.back().size()));
        return shape;
    }
    Ptr<SwfFont> FontOf(const std::vector<Box>& boxes) {
        Ptr<SwfFont> font = AdoptRef(new SwfFont);
        for (const Box& b : boxes)
            font->GetShapes().PushBack(BoxShape(b));
        return font;
    }
    void Pack(std::vector<Font*> fonts) {
        FontGlyphPacker::Pack(&params, fonts.data(), uint32_t(fonts.size()), creator.Get(), nullptr,
                              &textureIds, nullptr);
    }
    static Render::RawImage* Raw(const TextureGlyph& g) {
        return static_cast<Render::RawImage*>(g.GetImage());
    }

    FontPackParams params;
    Ptr<State> creator = AdoptRef(new State(kStateImageCreator));
    int32_t textureIds = 0;

private:
    std::deque<std::vector<uint8_t>> bytes_;
};

} // namespace

TEST_F(GlyphPacking, AFullSizeGlyphTakesTheNominalSizePlusPaddingInAShrunkTexture) {
    // 0..1536 units at the defaults (48 pixels, 3 of padding): a 54 x 54 area; the texture
    // needs no more than 54 pixels on a side, so it becomes 64 x 64.
    Ptr<SwfFont> font = FontOf({{0, 0, 1536, 1536}});
    Pack({font.Get()});
    TextureGlyphData* data = font->GetTextureGlyphData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->nominalSize, 48);
    EXPECT_EQ(data->padPixels, 3);
    const TextureGlyph& glyph = data->GetTextureGlyph(0);
    ASSERT_NE(glyph.GetImage(), nullptr);
    Render::RawImage* image = Raw(glyph);
    EXPECT_EQ(image->GetSize(), (Render::ImageSize{64, 64}));
    EXPECT_EQ(image->GetFormat(), uint32_t(Render::ImageFormat_A8));
    EXPECT_FLOAT_EQ(glyph.uvBounds.x1, 0.0f);
    EXPECT_FLOAT_EQ(glyph.uvBounds.x2 * 64, 54.0f);
    EXPECT_FLOAT_EQ(glyph.uvBounds.y2 * 64, 54.0f);
    EXPECT_FLOAT_EQ(glyph.uvOrigin[0] * 64, 3.0f); // the outline starts after the padding
    EXPECT_FLOAT_EQ(glyph.uvOrigin[1] * 64, 3.0f);
    EXPECT_EQ(textureIds, 1);
    ASSERT_NE(data->GetTextureImage(0), nullptr);

    // The square covers pixels 3 to 50 fully; the padding and the rest stay empty.
    const Render::ImagePlane* plane = image->GetImageData().GetPlane(0);
    ASSERT_NE(plane, nullptr);
    auto at = [&](uint32_t x, uint32_t y) { return plane->data[y * plane->pitch + x]; };
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            bool inside = x >= 3 && x < 51 && y >= 3 && y < 51;
            ASSERT_EQ(at(x, y), inside ? 255 : 0) << x << "," << y;
        }
    }
}

TEST_F(GlyphPacking, TextureSidesShrinkToThePowerOfTwoAboveTheirUse) {
    struct Case {
        Box box;
        int32_t textureW, textureH;
        uint32_t w, h;
    } cases[] = {
        // 294 x 94 pixels of outline plus 3 on each side: 300 x 100 -> 512 x 128.
        {{0, 0, 294 * 32, 94 * 32}, 1024, 1024, 512, 128},
        // More than half of a side in use keeps that side.
        {{0, 0, 594 * 32, 10 * 32}, 1024, 1024, 1024, 16},
        {{0, 0, 100 * 32, 10 * 32}, 128, 64, 128, 16},
    };
    for (const Case& c : cases) {
        params.textureWidth = c.textureW;
        params.textureHeight = c.textureH;
        Ptr<SwfFont> font = FontOf({c.box});
        Pack({font.Get()});
        ASSERT_NE(font->GetTextureGlyphData(), nullptr);
        const TextureGlyph& glyph = font->GetTextureGlyphData()->GetTextureGlyph(0);
        ASSERT_NE(glyph.GetImage(), nullptr);
        EXPECT_EQ(Raw(glyph)->GetSize(), (Render::ImageSize{c.w, c.h})) << c.box.x2;
    }
}

TEST_F(GlyphPacking, IdenticalOutlinesShareOneImageArea) {
    // Glyphs 0 and 2 share an outline (two codes on one shape); glyph 1 differs.
    Ptr<SwfFont> font = FontOf({{0, 0, 768, 768}, {0, 0, 768, 700}, {0, 0, 768, 768}});
    Pack({font.Get()});
    TextureGlyphData* data = font->GetTextureGlyphData();
    ASSERT_NE(data, nullptr);
    const TextureGlyph& a = data->GetTextureGlyph(0);
    const TextureGlyph& b = data->GetTextureGlyph(1);
    const TextureGlyph& c = data->GetTextureGlyph(2);
    ASSERT_TRUE(a.GetImage() && b.GetImage() && c.GetImage());
    EXPECT_EQ(c.GetImage(), a.GetImage());
    EXPECT_EQ(c.uvBounds.x1, a.uvBounds.x1);
    EXPECT_EQ(c.uvBounds.y1, a.uvBounds.y1);
    EXPECT_EQ(c.uvBounds.x2, a.uvBounds.x2);
    EXPECT_EQ(c.uvBounds.y2, a.uvBounds.y2);
    EXPECT_EQ(c.uvOrigin[0], a.uvOrigin[0]);
    bool apart = b.uvBounds.x1 >= a.uvBounds.x2 || b.uvBounds.x2 <= a.uvBounds.x1 ||
                 b.uvBounds.y1 >= a.uvBounds.y2 || b.uvBounds.y2 <= a.uvBounds.y1;
    EXPECT_TRUE(apart);
}

TEST_F(GlyphPacking, LimitsLeaveFontsAndGlyphsToTheGlyphCache) {
    params.glyphCountLimit = 100;
    std::vector<Box> many(150, Box{0, 0, 300, 300});
    std::vector<Box> few(100, Box{0, 0, 300, 300});
    Ptr<SwfFont> large = FontOf(many);
    Ptr<SwfFont> small = FontOf(few);
    Pack({large.Get(), small.Get()});
    EXPECT_EQ(large->GetTextureGlyphData(), nullptr);
    ASSERT_NE(small->GetTextureGlyphData(), nullptr);
    EXPECT_NE(small->GetTextureGlyphData()->GetTextureGlyph(99).GetImage(), nullptr);

    // A glyph larger than a texture is not placed; the others are, and an empty outline has
    // nothing to place.
    params.glyphCountLimit = 0;
    params.textureWidth = 64;
    params.textureHeight = 64;
    Ptr<SwfFont> mixed = FontOf({{0, 0, 3000, 300}, {0, 0, 300, 300}, {0, 0, 0, 300}});
    Pack({mixed.Get()});
    ASSERT_NE(mixed->GetTextureGlyphData(), nullptr);
    EXPECT_EQ(mixed->GetTextureGlyphData()->GetTextureGlyph(0).GetImage(), nullptr);
    EXPECT_NE(mixed->GetTextureGlyphData()->GetTextureGlyph(1).GetImage(), nullptr);
    EXPECT_EQ(mixed->GetTextureGlyphData()->GetTextureGlyph(2).GetImage(), nullptr);

    // Fonts with texture data already are never packed again; no params or no image creator,
    // no packing at all.
    TextureGlyphData* before = mixed->GetTextureGlyphData();
    Pack({mixed.Get()});
    EXPECT_EQ(mixed->GetTextureGlyphData(), before);
    Ptr<SwfFont> untouched = FontOf({{0, 0, 300, 300}});
    Font* fonts[] = {untouched.Get()};
    FontGlyphPacker::Pack(nullptr, fonts, 1, creator.Get(), nullptr, &textureIds, nullptr);
    FontGlyphPacker::Pack(&params, fonts, 1, nullptr, nullptr, &textureIds, nullptr);
    EXPECT_EQ(untouched->GetTextureGlyphData(), nullptr);
}

TEST_F(GlyphPacking, SeparateTexturesGiveEachFontItsOwn) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        params.separateTextures = separate;
        textureIds = 10;
        Ptr<SwfFont> first = FontOf({{0, 0, 300, 300}});
        Ptr<SwfFont> second = FontOf({{0, 0, 400, 400}});
        Pack({first.Get(), second.Get()});
        ASSERT_TRUE(first->GetTextureGlyphData() && second->GetTextureGlyphData());
        Render::Image* a = first->GetTextureGlyphData()->GetTextureGlyph(0).GetImage();
        Render::Image* b = second->GetTextureGlyphData()->GetTextureGlyph(0).GetImage();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a == b, !separate);
        EXPECT_EQ(textureIds, separate ? 12 : 11);
        EXPECT_NE(first->GetTextureGlyphData()->GetTextureImage(10), nullptr);
        EXPECT_EQ(second->GetTextureGlyphData()->GetTextureImage(separate ? 11 : 10) != nullptr, true);
    }
}
