// The text shape's rectangles: background with its border ring, selections, inline images,
// underlines and the caret each in their own layer, bottom to top, cut to the layout's clip, and
// nothing for what is transparent or empty. Expected rectangles are worked out by hand from the
// records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/glyph/TextLayout.h"
#include "render/glyph/TextShapeBuilder.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/MeshProvider.h"
#include "tests/support/fakes/FakeImage.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

struct GlyphBox {
    float x1, y1, x2, y2;
    uint32_t colour;
    bool operator==(const GlyphBox& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && colour == o.colour;
    }
};
std::ostream& operator<<(std::ostream& os, const GlyphBox& b) {
    return os << "{" << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2 << " " << std::hex << b.colour
              << std::dec << "}";
}
using GlyphLayers = std::vector<std::vector<GlyphBox>>;

// Reads the shape back: per layer, each path's point bounds and the colour of its fill.
GlyphLayers ReadLayers(const RIr::ShapePathBuilder& shape) {
    GlyphLayers layers;
    RIr::ShapePathCursor cursor;
    cursor.position = shape.GetPathStart();
    float p[2], c[6];
    uint32_t styles[3];
    int32_t r;
    while ((r = shape.NextPath(&cursor, p, styles)) != RIr::ShapeData::kPathEnd) {
        if (r == RIr::ShapeData::kPathNewStyles || layers.empty())
            layers.emplace_back();
        GlyphBox b{p[0], p[1], p[0], p[1], 0};
        while (shape.NextEdge(&cursor, c) == RIr::ShapeData::kEdgeLine) {
            b.x1 = std::min(b.x1, c[0]), b.y1 = std::min(b.y1, c[1]);
            b.x2 = std::max(b.x2, c[0]), b.y2 = std::max(b.y2, c[1]);
        }
        RIr::ShapeFillStyle fill;
        shape.GetFillStyle(styles[0] ? styles[0] : styles[1], &fill);
        b.colour = fill.colour;
        layers.back().push_back(b);
    }
    return layers;
}

GlyphLayers Build(const TextLayout::Builder& builder) {
    Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(builder));
    EXPECT_TRUE(layout);
    if (!layout)
        return {};
    Ptr<RIr::ShapePathBuilder> shape = AdoptRef(TextShapeBuilder::BuildShape(*layout, nullptr));
    EXPECT_TRUE(shape);
    return shape ? ReadLayers(*shape) : GlyphLayers{};
}

} // namespace

TEST(TextShapeBuilder, RectanglesStackInTheirLayersAndFollowTheClip) {
    struct Case {
        const char* name;
        RectF clip;
        uint32_t background, border, underline;
        GlyphLayers expected;
    };
    const uint32_t bg = 0xFFFFFF00u, ring = 0xFF0000FFu, sel = 0xFF3399FFu, red = 0xFFFF0000u,
                   black = 0xFF000000u;
    const Case cases[] = {
        {"everything, no clip",
         RectF(),
         bg,
         ring,
         red,
         {{{20, 20, 1980, 980, bg},
           {0, 0, 2000, 20, ring},
           {0, 980, 2000, 1000, ring},
           {0, 20, 20, 980, ring},
           {1980, 20, 2000, 980, ring}},
          {{100, 100, 500, 400, sel}},
          {{100, 800, 700, 820, red}},
          {{700, 100, 720, 600, black}}}},
        // The clip cuts the selection and the underline; the background and caret stay whole.
        {"clipped at x 400",
         RectF(0, 0, 400, 1000),
         bg,
         0,
         red,
         {{{0, 0, 2000, 1000, bg}},
          {{100, 100, 400, 400, sel}},
          {{100, 800, 400, 820, red}},
          {{700, 100, 720, 600, black}}}},
        // A transparent background leaves the ring alone; a transparent underline no layer.
        {"border only, transparent underline",
         RectF(),
         0x00FFFFFFu,
         ring,
         0x00FF0000u,
         {{{0, 0, 2000, 20, ring},
           {0, 980, 2000, 1000, ring},
           {0, 20, 20, 980, ring},
           {1980, 20, 2000, 980, ring}},
          {{100, 100, 500, 400, sel}},
          {{700, 100, 720, 600, black}}}},
        // A selection wholly outside the clip draws nothing.
        {"selection outside the clip",
         RectF(600, 0, 2000, 1000),
         0,
         0,
         red,
         {{{600, 800, 700, 820, red}}, {{700, 100, 720, 600, black}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayout::Builder b;
        b.bounds = RectF(0, 0, 2000, 1000);
        b.clip = c.clip;
        if (c.background || c.border)
            b.SetBackground(c.background, c.border);
        b.AddSelection(RectF(100, 100, 500, 400), sel);
        b.AddUnderline(100, 800, 600, 0, c.underline);
        b.AddCursor(RectF(700, 100, 705, 600), black);
        EXPECT_EQ(Build(b), c.expected);
    }
}

TEST(TextShapeBuilder, EmptyLayoutMakesAnEmptyShapeAndAProvider) {
    TextLayout::Builder b;
    b.bounds = RectF(0, 0, 100, 100);
    EXPECT_TRUE(Build(b).empty());
    // Glyphs without a font and an empty selection add nothing either.
    b.AddGlyph(3, 200, false, false, false);
    b.AddSelection(RectF(50, 50, 50, 80), 0xFF000000u);
    EXPECT_TRUE(Build(b).empty());
    Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(b));
    ASSERT_TRUE(layout);
    MeshProvider* provider = TextShapeBuilder::CreateProvider(*layout, nullptr);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->GetLayerCount(), 0u);
    provider->Release();
}

// Each image gets a layer of its own between the selections and the caret: its rectangle starts
// at the pen, hangs baseOffset image pixels above the line's y and is the image's pixel size
// times the scales; its bitmap fill maps the rectangle back onto the image's pixels. Worked by
// hand: pen 100 + 300 (a glyph) = 400 for the first image, line y 500, 10 x 8 pixels scaled
// 20 x 30 with the baseline 7 pixels down: x 400..600, y 500 - 210 = 290..530.
TEST(TextShapeBuilder, InlineImagesGetTheirOwnTexturedLayers) {
    Ptr<Rediduduv::Test::FakeImage> image = AdoptRef(new Rediduduv::Test::FakeImage(10, 8));
    TextLayout::Builder b;
    b.bounds = RectF(0, 0, 2000, 1000);
    b.AddSelection(RectF(100, 100, 500, 400), 0xFF3399FFu);
    b.SetPosition(100, 500);
    b.AddGlyph(3, 300, false, false, false); // no font: moves the pen only
    b.AddImage(image.Get(), 20, 30, 7, 240);
    b.AddImage(image.Get(), 20, 30, 7, 240);
    b.AddImage(nullptr, 20, 30, 7, 240); // draws nothing, still advances
    b.AddImage(image.Get(), 10, 10, 0, 100);
    b.AddCursor(RectF(700, 100, 705, 600), 0xFF000000u);
    Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(b));
    ASSERT_TRUE(layout);
    Ptr<RIr::ShapePathBuilder> shape = AdoptRef(TextShapeBuilder::BuildShape(*layout, nullptr));
    ASSERT_TRUE(shape);
    const GlyphLayers layers = ReadLayers(*shape);
    const GlyphLayers expected = {{{100, 100, 500, 400, 0xFF3399FFu}},
                                  {{400, 290, 600, 530, 0}},
                                  {{640, 290, 840, 530, 0}},
                                  {{1120, 500, 1220, 580, 0}},
                                  {{700, 100, 720, 600, 0xFF000000u}}};
    EXPECT_EQ(layers, expected);

    // The fills: the image, clamped, mapping the rectangle's corners onto pixel corners.
    struct Corner {
        size_t layer;
        float x, y, px, py;
    } corners[] = {{1, 400, 290, 0, 0}, {1, 600, 530, 10, 8}, {1, 400, 500, 0, 7},
                   {2, 640, 290, 0, 0}, {2, 840, 530, 10, 8}, {3, 1220, 580, 10, 8}};
    uint32_t styles = shape->GetFillStyleCount();
    ASSERT_EQ(styles, 5u); // selection, three images, caret
    for (const Corner& c : corners) {
        SCOPED_TRACE(c.layer);
        RIr::ShapeFillStyle fill;
        shape->GetFillStyle(uint32_t(c.layer) + 1, &fill);
        ASSERT_TRUE(fill.fill);
        EXPECT_EQ(fill.fill->image.Get(), image.Get());
        EXPECT_TRUE(fill.fill->fillMode & RIr::ComplexFill::kFillClamp);
        const PointF p = fill.fill->matrix.Transform(PointF(c.x, c.y));
        EXPECT_NEAR(p.x, c.px, 1e-4f);
        EXPECT_NEAR(p.y, c.py, 1e-4f);
    }
}

// The clip cuts an image's rectangle; the fill still maps the uncut rectangle onto the image.
TEST(TextShapeBuilder, ClippedImageKeepsItsTexturePlacement) {
    Ptr<Rediduduv::Test::FakeImage> image = AdoptRef(new Rediduduv::Test::FakeImage(10, 10));
    TextLayout::Builder b;
    b.bounds = RectF(0, 0, 2000, 1000);
    b.clip = RectF(0, 0, 450, 1000);
    b.SetPosition(300, 400);
    b.AddImage(image.Get(), 20, 20, 10, 240); // 300..500 wide, 200..400 high
    b.SetPosition(600, 400);
    b.AddImage(image.Get(), 20, 20, 10, 240); // wholly outside: no layer
    Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(b));
    ASSERT_TRUE(layout);
    Ptr<RIr::ShapePathBuilder> shape = AdoptRef(TextShapeBuilder::BuildShape(*layout, nullptr));
    ASSERT_TRUE(shape);
    EXPECT_EQ(ReadLayers(*shape), (GlyphLayers{{{300, 200, 450, 400, 0}}}));
    RIr::ShapeFillStyle fill;
    shape->GetFillStyle(1, &fill);
    ASSERT_TRUE(fill.fill);
    const PointF p = fill.fill->matrix.Transform(PointF(450, 400));
    EXPECT_NEAR(p.x, 7.5f, 1e-4f);
    EXPECT_NEAR(p.y, 10.0f, 1e-4f);
}
