// Gradient ramps at known stops in both interpolation modes, the radial size table, radial and
// focal sweeps, spread modes, morph blends, and gradient fills reaching the renderer as images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/image/ImageData.h"
#include "render/image/RawImage.h"
#include "render/image/gradient/GradientData.h"
#include "render/image/gradient/GradientImage.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/primitives/PrimitiveFillManager.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

Ptr<GradientData> MakeGradient(int32_t type, std::initializer_list<GradientStop> stops,
                               int32_t interpolation = 0, int32_t spread = 0) {
    Ptr<GradientData> g =
        AdoptRef(GradientData::Create(nullptr, type, uint16_t(stops.size()), interpolation, spread));
    uint32_t i = 0;
    for (const GradientStop& s : stops)
        g->GetStop(i++) = s;
    return g;
}

// Entry of a ramp as 0xAARRGGBB (entries are R, G, B, A bytes in memory).
uint32_t Argb(uint32_t entry) {
    uint8_t b[4];
    memcpy(b, &entry, 4);
    return (uint32_t(b[3]) << 24) | (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
}

std::vector<uint32_t> Ramp(const GradientData& g) {
    std::vector<uint32_t> ramp(256);
    BuildGradientRamp(ramp.data(), g.GetStops(), g.GetStopCount(), g.IsLinearRGB() ? 2.17f : 1.0f);
    for (uint32_t& e : ramp)
        e = Argb(e);
    return ramp;
}

TEST(GradientRamp, KnownStops) {
    struct Probe {
        uint32_t index, argb;
    };
    struct Case {
        const char* name;
        Ptr<GradientData> gradient;
        std::vector<Probe> probes;
    } cases[] = {
        {"red to blue",
         MakeGradient(0, {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}}),
         {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}, {128, 0xFF7F0080u}}},
        {"one-entry segment",
         MakeGradient(0, {{100, 0xFF000000u}, {101, 0xFFFFFFFFu}}),
         {{0, 0xFF000000u}, {100, 0xFF000000u}, {101, 0xFFFFFFFFu}, {255, 0xFFFFFFFFu}}},
        {"single stop", MakeGradient(0, {{200, 0x80123456u}}), {{0, 0x80123456u}, {255, 0x80123456u}}},
        {"first stop at 40",
         MakeGradient(0, {{40, 0xFF00FF00u}, {60, 0x00000000u}}),
         // Entry 59: 255 - 19 x 255 / 20 = 12.75, truncated toward zero from the top: 13.
         {{0, 0xFF00FF00u}, {39, 0xFF00FF00u}, {40, 0xFF00FF00u}, {59, 0x0D000D00u}, {60, 0u}, {255, 0u}}},
        {"falling ratios give an empty segment",
         MakeGradient(0, {{0, 0xFF000000u}, {200, 0xFFFFFFFFu}, {100, 0xFFFF0000u}}),
         // Entry 199: 199 x 255 / 200 = 253.7, truncated: 253.
         {{199, 0xFFFDFDFDu}, {200, 0xFFFF0000u}, {255, 0xFFFF0000u}}},
        {"no stops", MakeGradient(0, {}), {{0, 0xFF000000u}, {255, 0xFF000000u}}},
        {"linear RGB keeps its ends",
         MakeGradient(0, {{0, 0xFF000000u}, {255, 0x00FFFFFFu}}, 1),
         {{0, 0xFF000000u}, {255, 0x00FFFFFFu}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> ramp = Ramp(*c.gradient);
        for (const Probe& p : c.probes)
            EXPECT_EQ(ramp[p.index], p.argb) << std::hex << "entry " << std::dec << p.index;
    }
}

TEST(GradientRamp, LinearRgbInterpolatesInLinearLight) {
    Ptr<GradientData> g = MakeGradient(0, {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}}, 1);
    std::vector<uint32_t> ramp = Ramp(*g);
    // Entry 127: halfway in linear light, brighter than halfway in stored values.
    double linear = std::floor(127.0 * 65535.0 / 255.0) / 65535.0;
    uint32_t expect = uint32_t(std::floor(std::pow(linear, 1.0 / 2.17) * 255.0 + 0.5));
    EXPECT_EQ(ramp[127] & 0xFF, expect);
    EXPECT_GT(expect, 180u);
    // Alpha is interpolated directly.
    Ptr<GradientData> a = MakeGradient(0, {{0, 0x00000000u}, {255, 0xFF000000u}}, 1);
    EXPECT_EQ(Ramp(*a)[51] >> 24, 51u);
}

TEST(GradientData, RadialSizeTable) {
    struct Case {
        const char* name;
        Ptr<GradientData> gradient;
        uint32_t size;
    } cases[] = {
        {"one stop", MakeGradient(1, {{0, 0xFFFFFFFFu}}), 64},
        {"flat", MakeGradient(1, {{0, 0xFF102030u}, {255, 0xFF102030u}}), 64},
        {"white to black", MakeGradient(1, {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}}), 32},
        {"white to black, linear RGB", MakeGradient(1, {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}}, 1), 32},
        {"slow", MakeGradient(1, {{0, 0xFF000000u}, {255, 0xFF000004u}}), 16},
        {"gentle", MakeGradient(1, {{0, 0xFF000000u}, {255, 0xFF000008u}}), 32},
        {"steep", MakeGradient(1, {{0, 0xFF000000u}, {8, 0xFFFFFFFFu}}), 128},
        {"sharp", MakeGradient(1, {{0, 0xFF000000u}, {1, 0xFFFFFFFFu}}), 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.gradient->GetRadialImageSize(), c.size) << c.name;
    // A focal point near the edge makes colours change faster.
    Ptr<GradientData> focal = MakeGradient(2, {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}});
    focal->SetFocalPoint(0.9f);
    EXPECT_EQ(focal->GetRadialImageSize(), 64u);
}

TEST(GradientData, EqualityHashAndSpread) {
    Ptr<GradientData> a = MakeGradient(0, {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}}, 0, 0);
    Ptr<GradientData> b = MakeGradient(0, {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}}, 0, 2);
    Ptr<GradientData> c = MakeGradient(0, {{0, 0xFFFF0000u}, {254, 0xFF0000FFu}}, 0, 0);
    EXPECT_TRUE(a->Equals(*b)); // spread is not compared
    EXPECT_FALSE(a->Equals(*c));
    EXPECT_EQ(a->GetHash(0.5f), b->GetHash(0.25f)); // no morph target: the ratio does not count
    a->SetMorphTarget(c.Get());
    EXPECT_NE(a->GetHash(0.5f), a->GetHash(0.25f));
    // Pad, reflect and repeat map to the fill's wrap codes.
    EXPECT_EQ(MakeGradient(0, {}, 0, 0)->GetWrapMode(), 1);
    EXPECT_EQ(MakeGradient(0, {}, 0, 1)->GetWrapMode(), 2);
    EXPECT_EQ(MakeGradient(0, {}, 0, 2)->GetWrapMode(), 0);
    EXPECT_EQ(MakeGradient(0, {}, 0, 7)->GetWrapMode(), 1);
    Ptr<GradientData> nan = MakeGradient(2, {});
    nan->SetFocalPoint(std::nanf(""));
    EXPECT_FALSE(nan->Equals(*nan));
}

TEST(GradientData, MorphBlendAndStopResize) {
    Ptr<GradientData> start = MakeGradient(1, {{0, 0xFF000000u}, {100, 0xFF0000FFu}});
    Ptr<GradientData> end = MakeGradient(1, {{100, 0xFFFFFFFFu}, {200, 0x000000FFu}});
    start->SetFocalPoint(0.0f);
    end->SetFocalPoint(0.5f);
    Ptr<GradientData> blend = MakeGradient(0, {});
    ASSERT_TRUE(blend->BlendFrom(*start, *end, 0.5f));
    EXPECT_EQ(blend->GetType(), 1);
    ASSERT_EQ(blend->GetStopCount(), 2u);
    EXPECT_EQ(blend->GetStop(0).ratio, 50);
    EXPECT_EQ(blend->GetStop(1).ratio, 150);
    EXPECT_EQ(blend->GetStop(0).colour, 0xFF808080u);
    EXPECT_EQ(blend->GetStop(1).colour, 0x800000FFu);
    EXPECT_FLOAT_EQ(blend->GetFocalPoint(), 0.25f);
    ASSERT_TRUE(blend->SetStopCount(3, false));
    EXPECT_EQ(blend->GetStop(1).ratio, 150); // kept
    EXPECT_EQ(blend->GetStop(2).colour, 0u);
}

// Decodes a gradient image into a memory image of its size.
Ptr<RawImage> DecodeGradient(GradientImage* image) {
    Ptr<RawImage> raw = AdoptRef(RawImage::Create(ImageFormat_RGBA8, image->GetSize(), 0, nullptr, nullptr));
    if (!raw)
        return raw;
    ImageData data;
    raw->GetImageData(&data);
    if (!image->Decode(&data, CopyScanline, nullptr))
        return Ptr<RawImage>();
    return raw;
}

uint32_t PixelAt(RawImage* image, uint32_t x, uint32_t y) {
    uint32_t colour = 0;
    const ImagePlane& p = image->GetImageData().planes[0];
    ImageData::GetPixel(image->GetImageData(), &colour, p.data + y * p.pitch, x);
    return colour;
}

TEST(GradientImage, LinearRadialAndFocalPictures) {
    Ptr<GradientData> linear = MakeGradient(0, {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}});
    Ptr<GradientImage> li = AdoptRef(new GradientImage(nullptr, linear.Get(), 0.0f));
    EXPECT_EQ(li->GetSize(), (ImageSize{256, 1}));
    Ptr<RawImage> lp = DecodeGradient(li.Get());
    ASSERT_TRUE(lp);
    EXPECT_EQ(PixelAt(lp.Get(), 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(lp.Get(), 128, 0), 0xFF7F0080u);
    EXPECT_EQ(PixelAt(lp.Get(), 255, 0), 0xFF0000FFu);

    Ptr<GradientData> radial = MakeGradient(1, {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}});
    Ptr<GradientImage> ri = AdoptRef(new GradientImage(nullptr, radial.Get(), 0.0f));
    ASSERT_EQ(ri->GetSize(), (ImageSize{32, 32}));
    Ptr<RawImage> rp = DecodeGradient(ri.Get());
    ASSERT_TRUE(rp);
    // Centre pixel (15, 15): distance 0.707 of a radius of 15: t = floor(0.707 * 256 / 15 + 0.5) = 12.
    uint32_t centre = PixelAt(rp.Get(), 15, 15) & 0xFF;
    EXPECT_EQ(centre, 255u - 12u);
    EXPECT_EQ(PixelAt(rp.Get(), 16, 16), PixelAt(rp.Get(), 15, 15)); // symmetric
    EXPECT_EQ(PixelAt(rp.Get(), 0, 16), 0xFF000000u);                // the border is the outer colour
    EXPECT_EQ(PixelAt(rp.Get(), 31, 31), 0xFF000000u);
    EXPECT_EQ(PixelAt(rp.Get(), 2, 2), 0xFF000000u); // past the radius: clamped to the last entry

    // Focal: at the focal point the ramp starts; the picture is no longer symmetric in x.
    Ptr<GradientData> focal = MakeGradient(2, {{0, 0xFFFFFFFFu}, {255, 0xFF000000u}});
    focal->SetFocalPoint(0.5f);
    Ptr<GradientImage> fi = AdoptRef(new GradientImage(nullptr, focal.Get(), 0.0f));
    ASSERT_EQ(fi->GetSize().width, 32u);
    Ptr<RawImage> fp = DecodeGradient(fi.Get());
    ASSERT_TRUE(fp);
    // Focal x = 0.5 * 15 = 7.5 right of the centre (16): pixel 23 holds it.
    EXPECT_EQ(PixelAt(fp.Get(), 23, 15) & 0xFF, 245u); // t = 10 half a pixel off the focus
    EXPECT_LT(PixelAt(fp.Get(), 15, 15) & 0xFF, 245u);
    EXPECT_LT(PixelAt(fp.Get(), 8, 15) & 0xFF, PixelAt(fp.Get(), 23, 15) & 0xFF);

    // No gradient: one transparent pixel.
    Ptr<GradientImage> none = AdoptRef(new GradientImage(nullptr, nullptr, 0.0f));
    EXPECT_EQ(none->GetSize(), (ImageSize{1, 1}));
    Ptr<RawImage> np = DecodeGradient(none.Get());
    ASSERT_TRUE(np);
    EXPECT_EQ(PixelAt(np.Get(), 0, 0), 0u);
}

TEST(GradientImage, MorphingGradientsBlendAtTheImagesRatio) {
    Ptr<GradientData> start = MakeGradient(0, {{0, 0xFF000000u}, {255, 0xFF000000u}});
    Ptr<GradientData> end = MakeGradient(0, {{0, 0xFFFFFFFFu}, {255, 0xFFFFFFFFu}});
    start->SetMorphTarget(end.Get());
    Ptr<GradientImage> image = AdoptRef(new GradientImage(nullptr, start.Get(), 0.5f));
    Ptr<RawImage> pixels = DecodeGradient(image.Get());
    ASSERT_TRUE(pixels);
    EXPECT_EQ(PixelAt(pixels.Get(), 10, 0), 0xFF808080u);
}

TEST(GradientFill, GradientFillsDrawFromTheirImagesTexture) {
    MemoryTextureManager textures;
    PrimitiveFillManager manager(nullptr);
    Ptr<GradientData> gradient = MakeGradient(0, {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}}, 0, 1);
    FillDescription desc(gradient.Get(), uint32_t(gradient->GetSpread()));
    GradientImage* holder = nullptr;
    PrimitiveFill* fill = manager.CreateFill(desc, &holder, &textures, 0.0f);
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(fill->GetType(), desc.FillType);
    EXPECT_EQ(fill->GetFillMode(0).Wrap, 2); // reflect
    auto* texture = static_cast<MemoryTexture*>(fill->GetTexture(0));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetState(), Texture::kStateValid);
    // The texture was filled by decoding the gradient.
    ImagePlane* level0 = texture->GetStoragePlane(0, 0);
    ASSERT_NE(level0, nullptr);
    EXPECT_EQ(level0->data[0], 0xFF);
    EXPECT_EQ(level0->data[255 * 4 + 2], 0xFF);

    // The same gradient shares the image while it is held; the cache forgets it when it dies.
    EXPECT_EQ(manager.CreateGradientImage(gradient.Get(), 0.3f), holder);
    holder->Release();
    EXPECT_EQ(manager.GetGradientImageCount(), 1u);

    // Merged fills draw from the gradient's texture instead of the red marker.
    GradientImage* h1 = nullptr;
    GradientImage* h2 = nullptr;
    FillDescription second(FillDescription::kVertexColor);
    PrimitiveFill* merged =
        manager.CreateMergedFill(0, &VertexFormat::DefaultFill, desc, second, &h1, &h2, &textures, 0.0f);
    ASSERT_NE(merged, nullptr);
    EXPECT_NE(merged->GetType(), uint32_t(FillSolid));
    EXPECT_EQ(merged->GetTexture(0), texture);
    merged->Release();
    h1->Release();
    fill->Release();
    holder->Release();
    EXPECT_EQ(manager.GetGradientImageCount(), 0u);
    EXPECT_EQ(manager.CreateGradientImage(nullptr, 0.0f), nullptr);
}

// A gradient fill says its texels are all opaque exactly when every stop is, its morph end's too,
// so that its inside can be drawn without blending; the merged fills never say it.
TEST(GradientFill, OpaqueStopsMakeAnOpaqueFill) {
    MemoryTextureManager textures;
    PrimitiveFillManager manager(nullptr);
    struct Case {
        uint32_t first, last, endLast; // endLast 0: no morph end
        bool opaque;
    };
    const Case cases[] = {
        {0xFFFF0000u, 0xFF0000FFu, 0, true},
        {0xFFFF0000u, 0xFE0000FFu, 0, false},
        {0x00FF0000u, 0xFF0000FFu, 0, false},
        {0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u, true},
        {0xFFFF0000u, 0xFF0000FFu, 0x8000FF00u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.last << " " << c.endLast);
        Ptr<GradientData> gradient = MakeGradient(1, {{0, c.first}, {128, 0xFF808080u}, {255, c.last}});
        Ptr<GradientData> end;
        if (c.endLast) {
            end = MakeGradient(1, {{0, 0xFF000000u}, {128, 0xFF808080u}, {255, c.endLast}});
            gradient->SetMorphTarget(end.Get());
        }
        EXPECT_EQ(gradient->IsOpaque(), c.opaque);
        FillDescription desc(gradient.Get(), uint32_t(gradient->GetSpread()));
        PrimitiveFill* fill = manager.CreateFill(desc, nullptr, &textures, 0.5f);
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->GetData().OpaqueTextures, c.opaque);
        GradientImage* h1 = nullptr;
        GradientImage* h2 = nullptr;
        FillDescription second(FillDescription::kVertexColor);
        PrimitiveFill* merged =
            manager.CreateMergedFill(0, &VertexFormat::DefaultFill, desc, second, &h1, &h2, &textures, 0.5f);
        ASSERT_NE(merged, nullptr);
        EXPECT_FALSE(merged->GetData().OpaqueTextures);
        merged->Release();
        if (h1)
            h1->Release();
        if (h2)
            h2->Release();
        fill->Release();
    }
    // No stops: nothing is known to be opaque.
    Ptr<GradientData> empty = AdoptRef(GradientData::Create(nullptr, 0, 0, 0, 0));
    EXPECT_FALSE(empty->IsOpaque());
}

// A gradient that reflects or repeats is drawn from its 256-entry ramp by the spreading program;
// a padded radial one keeps the swept picture. The ramp and the picture of one
// radial gradient are different images.
TEST(GradientFill, SpreadingRadialGradientsDrawFromTheirRamp) {
    MemoryTextureManager textures;
    PrimitiveFillManager manager(nullptr);
    struct Case {
        int32_t type, spread;
        float focal;
        uint8_t kind; // expected program kind, 0 none
    };
    const Case cases[] = {{1, 1, 0.0f, 2}, {1, 2, 0.0f, 2}, {2, 1, -0.25f, 3},
                          {1, 0, 0.0f, 0}, {0, 1, 0.0f, 1}, {0, 0, 0.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.spread));
        Ptr<GradientData> gradient =
            MakeGradient(c.type, {{0, 0xFFFF0000u}, {255, 0xFF0000FFu}}, 0, c.spread);
        gradient->SetFocalPoint(c.focal);
        FillDescription desc(gradient.Get(), uint32_t(gradient->GetSpread()));
        GradientImage* holder = nullptr;
        PrimitiveFill* fill = manager.CreateFill(desc, &holder, &textures, 0.0f);
        ASSERT_NE(fill, nullptr);
        ASSERT_NE(holder, nullptr);
        const GradientSpreadParams& g = fill->GetGradientSpread();
        EXPECT_EQ(g.Kind, c.kind);
        if (c.kind) {
            EXPECT_EQ(g.Spread, uint8_t(c.spread));
            EXPECT_EQ(g.FocalRatio, c.focal);
            EXPECT_EQ(g.Side, c.type == 0 ? 0 : uint16_t(gradient->GetRadialImageSize()));
            EXPECT_EQ(holder->GetSize(), (ImageSize{256, 1}));
        }
        if (c.kind > 1) {
            // The picture of the same gradient is another image.
            GradientImage* picture = manager.CreateGradientImage(gradient.Get(), 0.0f, false);
            ASSERT_NE(picture, nullptr);
            EXPECT_NE(picture, holder);
            EXPECT_EQ(picture->GetSize().width, gradient->GetRadialImageSize());
            picture->Release();
        } else if (c.type != 0) {
            EXPECT_EQ(holder->GetSize().height, gradient->GetRadialImageSize());
        }
        fill->Release();
        holder->Release();
    }
    EXPECT_EQ(manager.GetGradientImageCount(), 0u);
}

} // namespace
