// Filter passes drawn by the HAL: a small square drawn into a temporary target, one pass of a
// filter into a second target, read back and compared with a CPU reference of docs/filters.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/image/RawImage.h"
#include "render/image/gradient/GradientData.h"
#include "render/primitives/BundlePrimitives.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

using Rgba = std::array<float, 4>;
constexpr uint32_t kTarget = 32;

class D3D1xFilterPassTest : public D3D1xDrawFixture {
protected:
    std::vector<uint32_t> ReadTarget(RenderTarget* t) {
        Gpu::Texture2D* texture = static_cast<D3D1x::Texture*>(t->GetTexture())->GetPlane(0).Texture.Get();
        Gpu::Ref<Gpu::Texture2D> saved = target;
        target.Set(texture);
        std::vector<uint32_t> px = ReadPixels();
        target = saved;
        return px;
    }
    // The source: an opaque square of argb over clear pixels.
    Ptr<RenderTarget> Source(uint32_t argb) {
        Ptr<RenderTarget> t = AdoptRef(hal->CreateTempRenderTarget(kTarget, kTarget, false));
        EXPECT_TRUE(t);
        EXPECT_TRUE(hal->PushRenderTarget(t.Get(), Render::HAL::kPushFrameRect,
                                          RectF(0, 0, float(kTarget), float(kTarget)), Color(0)));
        Primitive* p = NewPrimitive(SolidFill(argb));
        Add(p, RectMesh({{12, 12, 20, 20}}));
        Draw(p);
        hal->PopRenderTarget(0);
        return t;
    }
    // One pass of filter from slots into a cleared target; its pixels.
    std::vector<uint32_t> Pass(const Filter& filter, RenderTarget* const slots[3], const Cxform& cx,
                               uint32_t pass = 0) {
        Ptr<RenderTarget> dest = AdoptRef(hal->CreateTempRenderTarget(kTarget, kTarget, false));
        EXPECT_TRUE(dest);
        EXPECT_TRUE(hal->PushRenderTarget(dest.Get(), Render::HAL::kPushFrameRect,
                                          RectF(0, 0, float(kTarget), float(kTarget)), Color(0)));
        hal->applyDepthStencilMode(1, 0);
        hal->applyBlendMode(18, true, false);
        const Matrix2x4& full = hal->GetMatrixState()->GetFullViewportMatrix(PointF(1.0f, 1.0f));
        hal->drawFilterPass(full, cx, &filter, slots, D3D1x::HAL::PlanFilter(&filter, 0), pass);
        hal->PopRenderTarget(0);
        return ReadTarget(dest.Get());
    }
    static uint32_t Pack(Rgba c) {
        uint32_t out = 0;
        for (float v : c)
            out = out << 8 | uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        return out;
    }
    static int Mismatches(const std::vector<uint32_t>& got, const std::vector<Rgba>& want, int tolerance) {
        int bad = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (!D3D1xNearColor(got[i], Pack(want[i]), tolerance) && bad++ < 4)
                ADD_FAILURE() << "pixel " << i % kTarget << "," << i / kTarget << ": got " << std::hex
                              << got[i] << " want " << Pack(want[i]);
        return bad;
    }
};

std::vector<Rgba> SquareImage(Rgba c) {
    std::vector<Rgba> img(kTarget * kTarget, Rgba{0, 0, 0, 0});
    for (uint32_t y = 12; y < 20; ++y)
        for (uint32_t x = 12; x < 20; ++x)
            img[y * kTarget + x] = c;
    return img;
}

// Linear clamp sampling at texture coordinates (u, v).
Rgba Sample(const std::vector<Rgba>& img, float u, float v) {
    const int n = int(kTarget);
    float x = u * n - 0.5f, y = v * n - 0.5f;
    float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
    auto texel = [&](int xi, int yi) {
        return img[size_t(std::clamp(yi, 0, n - 1) * n + std::clamp(xi, 0, n - 1))];
    };
    Rgba out{};
    for (int c = 0; c < 4; ++c) {
        int xi = int(x0), yi = int(y0);
        float top = texel(xi, yi)[c] * (1 - fx) + texel(xi + 1, yi)[c] * fx;
        float bottom = texel(xi, yi + 1)[c] * (1 - fx) + texel(xi + 1, yi + 1)[c] * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

// The box of the docs: floor(2r + 1) taps per axis at offsets k - r, times w.
std::vector<Rgba> BoxBlur(const std::vector<Rgba>& img, float rx, float ry, float w) {
    std::vector<Rgba> out(img.size());
    const int nx = int(std::floor(2 * rx + 1)), ny = int(std::floor(2 * ry + 1));
    for (uint32_t y = 0; y < kTarget; ++y)
        for (uint32_t x = 0; x < kTarget; ++x) {
            Rgba sum{};
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    Rgba s = Sample(img, (x + 0.5f + (i - rx)) / kTarget, (y + 0.5f + (j - ry)) / kTarget);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += s[c];
                }
            for (int c = 0; c < 4; ++c)
                sum[c] *= w;
            out[y * kTarget + x] = sum;
        }
    return out;
}

TEST_F(D3D1xFilterPassTest, ColourMatrixAddsTheTransformOnce) {
    Begin(0);
    Ptr<RenderTarget> src = Source(0xFF0000FFu); // opaque blue
    RenderTarget* slots[3] = {src.Get(), nullptr, nullptr};
    ColorMatrixFilter m; // the identity
    Cxform cx = Cxform::Identity;
    cx.M[Cxform::kAdd][0] = 0.2f; // adds are in 0..1 already
    std::vector<uint32_t> px = Pass(m, slots, cx);
    End();
    // 0.2 of red added, not 0.2 / 255; clear pixels stay clear (premultiplied).
    EXPECT_EQ(Mismatches(px, SquareImage({0.2f, 0, 1, 1}), 1), 0);
}

TEST_F(D3D1xFilterPassTest, BlurOfQualityOneIsOneBox) {
    Begin(0);
    Ptr<RenderTarget> src = Source(0xFFFF0000u);
    RenderTarget* slots[3] = {src.Get(), nullptr, nullptr};
    FilterParams p;
    p.passes = 1;
    p.blurX = p.blurY = 80; // 4 pixels: radius 1.5, below the separable size
    BlurFilter blur(p);
    std::vector<uint32_t> px = Pass(blur, slots, Cxform::Identity);
    End();
    EXPECT_EQ(Mismatches(px, BoxBlur(SquareImage({1, 0, 0, 1}), 1.5f, 1.5f, 1.0f / 16), 2), 0);
}

// The whole run through PushFilters and PopFilters: the filter area is 32 x 32 display pixels at
// (8, 8) over an opaque black display; the content an opaque square at (20, 20) to (28, 28).
class D3D1xFilterRunTest : public D3D1xFilterPassTest {
protected:
    // The display's pixels inside the area, as the CPU reference lays them out.
    std::vector<uint32_t> Run(Filter* filter, uint32_t argb, const Cxform& cx = Cxform::Identity) {
        Ptr<FilterSet> set = AdoptRef(new FilterSet(filter));
        primitive = AdoptRef(new FilterPrimitive(set.Get()));
        primitive->InsertHandle(0, Handle(Box(8, 8, 40, 40), &cx));
        return Frame(argb);
    }
    // A frame drawing the primitive again; with a cached result the content is left out.
    std::vector<uint32_t> Frame(uint32_t argb) {
        Begin(0xFF000000u, view);
        if (prepare) // as the render queue's prepare pass does before the items are drawn
            hal->PrepareRenderTarget(primitive.Get(), false);
        hal->PushFilters(primitive.Get());
        if (primitive->GetState() == 0) {
            Primitive* p = NewPrimitive(SolidFill(argb));
            Add(p, RectMesh({{20, 20, 28, 28}}));
            Draw(p);
            for (const auto& [rect, colour] : extra) {
                Primitive* q = NewPrimitive(SolidFill(colour));
                Add(q, RectMesh({rect}));
                Draw(q);
            }
        }
        hal->PopFilters();
        if (prepare)
            hal->PrepareRenderTarget(primitive.Get(), true);
        End();
        state = primitive->GetState();
        std::vector<uint32_t> all = ReadPixels(), area;
        for (uint32_t y = 8; y < 40; ++y)
            for (uint32_t x = 8; x < 40; ++x)
                area.push_back(all[y * kSize + x]);
        return area;
    }
    // c over opaque black.
    static std::vector<Rgba> OverBlack(std::vector<Rgba> img) {
        for (Rgba& c : img)
            c = {c[0], c[1], c[2], 1.0f};
        return img;
    }
    uint32_t state = 0;
    bool prepare = false;
    Ptr<FilterPrimitive> primitive;
    Matrix2x4 view = Matrix2x4::Identity;                           // stage to display pixels
    std::vector<std::pair<RectMeshProvider::Rect, uint32_t>> extra; // more content, display pixels
};

TEST_F(D3D1xFilterRunTest, ColourMatrixWithTheObjectsTransform) {
    ColorMatrixFilter* m = new ColorMatrixFilter();
    // Rows swapping red and blue; the object's transform adds 0.2 of red (0..1, not 0..255).
    std::fill(m->values, m->values + ColorMatrixFilter::kValueCount, 0.0f);
    m->values[0 * 4 + 2] = m->values[2 * 4 + 0] = m->values[1 * 4 + 1] = m->values[3 * 4 + 3] = 1.0f;
    Cxform cx = Cxform::Identity;
    cx.M[Cxform::kAdd][0] = 0.2f;
    std::vector<uint32_t> px = Run(m, 0xFFFF0000u, cx);
    m->Release();
    // The final pass drew straight into the display: the source waits in the cache.
    EXPECT_EQ(state, 1u);
    std::vector<Rgba> want = OverBlack(SquareImage({0.2f, 0, 1, 1}));
    EXPECT_EQ(Mismatches(px, want, 1), 0);
    // The next frame finishes the cached pair into a completed result and draws that.
    // (The result is read back through the linear sampler: a step of 2 at edges.)
    px = Frame(0xFF00FF00u);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(Mismatches(px, want, 2), 0);
    px = Frame(0xFF00FF00u);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(Mismatches(px, want, 2), 0);
}

// Frames through the prepare pass: the kept result is taken again and drawn while nothing it
// was drawn from changes; a texture change or a new view draws the content again.
TEST_F(D3D1xFilterRunTest, KeptResultIsDrawnAgainUntilATextureOrTheViewChanges) {
    ColorMatrixFilter* m = new ColorMatrixFilter();
    std::fill(m->values, m->values + ColorMatrixFilter::kValueCount, 0.0f);
    m->values[0 * 4 + 2] = m->values[2 * 4 + 0] = m->values[1 * 4 + 1] = m->values[3 * 4 + 3] = 1.0f;
    prepare = true;
    std::vector<uint32_t> px = Run(m, 0xFFFF0000u);
    m->Release();
    // The filter swaps red and blue.
    const std::vector<Rgba> fromRed = OverBlack(SquareImage({0, 0, 1, 1}));
    const std::vector<Rgba> fromGreen = OverBlack(SquareImage({0, 1, 0, 1}));
    const std::vector<Rgba> fromBlue = OverBlack(SquareImage({1, 0, 0, 1}));
    EXPECT_EQ(Mismatches(px, fromRed, 1), 0);
    // Green content asked for: the frames still show the kept result of the red one.
    for (int frame = 0; frame < 3; ++frame) {
        px = Frame(0xFF00FF00u);
        EXPECT_EQ(state, 2u) << frame;
        EXPECT_EQ(Mismatches(px, fromRed, 2), 0) << frame;
    }
    Texture::NoteContentChange();
    px = Frame(0xFF00FF00u);
    EXPECT_EQ(Mismatches(px, fromGreen, 2), 0);
    px = Frame(0xFF0000FFu);
    EXPECT_EQ(Mismatches(px, fromGreen, 2), 0); // kept again
    view.M[0][3] = 1.0f; // another view of the display: drawn again
    px = Frame(0xFF0000FFu);
    EXPECT_EQ(Mismatches(px, fromBlue, 2), 0);
}

// A glowing square drawn unchanged frame after frame is drawn from its kept result from the
// second frame on, and the HAL counts it; a new view or a lost target draws it anew (a miss).
TEST_F(D3D1xFilterRunTest, KeptGlowCountsHitsAndMisses) {
    FilterParams p;
    p.mode = kFilterGlow;
    p.passes = 1;
    p.blurX = p.blurY = 80;
    p.strength = 1.0f;
    p.color = 0xFF0000FFu;
    GlowFilter* glow = new GlowFilter(p);
    prepare = true;
    auto counts = [this] {
        HALStats s;
        hal->GetStats(&s, true);
        return std::make_pair(s.FilterCacheHits, s.FilterCacheMisses);
    };
    using Counts = std::pair<uint32_t, uint32_t>;
    counts();
    const std::vector<uint32_t> first = Run(glow, 0xFFFF0000u);
    glow->Release();
    EXPECT_EQ(counts(), Counts(0, 1));
    for (int frame = 2; frame <= 3; ++frame) {
        // Other content asked for: a hit shows the kept red square's glow, not the green one's.
        EXPECT_EQ(Frame(0xFF00FF00u), first) << frame;
        EXPECT_EQ(counts(), Counts(1, 0)) << frame;
    }
    view.M[0][3] = 1.0f;
    Frame(0xFFFF0000u);
    EXPECT_EQ(counts(), Counts(0, 1)) << "moved view";
    Frame(0xFFFF0000u);
    EXPECT_EQ(counts(), Counts(1, 0)) << "kept again";
    RenderTarget* t[2] = {nullptr, nullptr};
    primitive->GetTargets(t, 2);
    ASSERT_NE(t[0], nullptr);
    t[0]->SetStatus(RenderTarget::kLost);
    std::vector<uint32_t> px = Frame(0xFF00FF00u);
    EXPECT_EQ(counts(), Counts(0, 1)) << "lost target";
    EXPECT_NE(px, first) << "drawn anew from the green content";
}

TEST_F(D3D1xFilterRunTest, BlurOfQualityOneAndThree) {
    for (uint32_t quality : {1u, 3u}) {
        SCOPED_TRACE(quality);
        FilterParams p;
        p.passes = quality;
        p.blurX = p.blurY = 80; // radius 1.5, box passes
        BlurFilter* blur = new BlurFilter(p);
        std::vector<uint32_t> px = Run(blur, 0xFFFF0000u);
        blur->Release();
        // Box passes of radius 1.5; the last of several blurs along y only.
        std::vector<Rgba> want = SquareImage({1, 0, 0, 1});
        for (uint32_t i = 0; i + 1 < quality; ++i) {
            want = BoxBlur(want, 1.5f, 1.5f, 1.0f / 16);
            for (Rgba& c : want)
                for (float& v : c)
                    v = std::round(v * 255.0f) / 255.0f; // the 8-bit intermediate target
        }
        want = quality > 1 ? BoxBlur(want, 0.0f, 1.5f, 1.0f / 4) : BoxBlur(want, 1.5f, 1.5f, 1.0f / 16);
        EXPECT_EQ(Mismatches(px, OverBlack(want), 2), 0);
    }
}

// Shadow and glow final passes: E = premultiplied colour times clamp(A·s) (inner: (1 - A)·s),
// composited with the object O by the variant.
std::vector<Rgba> ShadowReference(const std::vector<Rgba>& object, Rgba color, float s, int dx, int dy,
                                  bool inner, bool knockout, float radius = 1.5f) {
    const float taps = std::floor(2 * radius + 1);
    std::vector<Rgba> blurred = BoxBlur(object, radius, radius, 1.0f / (taps * taps)), out(object.size());
    const int n = int(kTarget);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int sx = x - dx, sy = y - dy;
            float a = sx >= 0 && sy >= 0 && sx < n && sy < n ? blurred[size_t(sy * n + sx)][3] : 0.0f;
            float k = std::clamp((inner ? 1 - a : a) * s, 0.0f, 1.0f);
            Rgba e{color[0] * color[3] * k, color[1] * color[3] * k, color[2] * color[3] * k, color[3] * k};
            const Rgba& o = object[size_t(y * n + x)];
            Rgba r;
            for (int c = 0; c < 4; ++c) {
                if (inner)
                    r[c] = knockout ? e[c] * o[3] : e[c] * o[3] + o[c] * (1 - e[3]);
                else
                    r[c] = knockout ? e[c] * (1 - o[3]) : o[c] + e[c] * (1 - o[3]);
            }
            out[size_t(y * n + x)] = r;
        }
    return out;
}

TEST_F(D3D1xFilterRunTest, DropShadowKnockoutAndInnerGlow) {
    {
        SCOPED_TRACE("drop shadow, knockout");
        FilterParams p;
        p.mode = kFilterShadow | kFilterModeKnockout;
        p.passes = 1;
        p.blurX = p.blurY = 80;
        p.offsetX = p.offsetY = 40; // 2 pixels right and down
        p.color = 0xFF00FF00u;
        ShadowFilter* shadow = new ShadowFilter(p, 0, 0);
        shadow->params = p; // keep the offsets as given
        std::vector<uint32_t> px = Run(shadow, 0xFFFF0000u);
        shadow->Release();
        EXPECT_EQ(state, 1u);
        EXPECT_EQ(
            Mismatches(
                px, OverBlack(ShadowReference(SquareImage({1, 0, 0, 1}), {0, 1, 0, 1}, 1, 2, 2, false, true)),
                2),
            0);
    }
    {
        SCOPED_TRACE("inner glow");
        FilterParams p;
        p.mode = kFilterGlow | kFilterModeInner;
        p.passes = 1;
        p.blurX = p.blurY = 80;
        p.strength = 2.0f;
        p.color = 0xFF0000FFu;
        GlowFilter* glow = new GlowFilter(p);
        std::vector<uint32_t> px = Run(glow, 0xFFFF0000u);
        glow->Release();
        EXPECT_EQ(
            Mismatches(
                px, OverBlack(ShadowReference(SquareImage({1, 0, 0, 1}), {0, 0, 1, 1}, 2, 0, 0, true, false)),
                2),
            0);
    }
}

TEST_F(D3D1xFilterRunTest, FilterWithoutPassesCachesTheUnfilteredContent) {
    FilterParams p;
    p.passes = 0;
    p.blurX = p.blurY = 160; // separable size, quality 0: no passes
    BlurFilter* blur = new BlurFilter(p);
    std::vector<uint32_t> px = Run(blur, 0xFFFF0000u);
    blur->Release();
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(Mismatches(px, OverBlack(SquareImage({1, 0, 0, 1})), 2), 0);
    EXPECT_EQ(hal->GetFilterCount(), 1u);
}

// Content that fills the filter area to its edges, cached with the filter and drawn back 1:1 over
// white: every pixel of the area is the content's own, its last row and column too (nothing of
// the texture beyond the area mixes in; the area, 60 x 60, is smaller than the texture), in the
// frame that caches it and in the next, which draws the cache alone.
TEST_F(D3D1xFilterPassTest, CachedContentDrawnOneToOneKeepsItsEdges) {
    constexpr uint32_t kArea = 60;
    FilterParams p;
    p.passes = 0;
    p.blurX = p.blurY = 160; // no passes: the cache holds the content as drawn
    BlurFilter* blur = new BlurFilter(p);
    Ptr<FilterSet> set = AdoptRef(new FilterSet(blur));
    blur->Release();
    Ptr<FilterPrimitive> primitive = AdoptRef(new FilterPrimitive(set.Get()));
    const Cxform cx = Cxform::Identity;
    primitive->InsertHandle(0, Handle(Box(0, 0, float(kArea), float(kArea)), &cx));
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Begin(0xFFFFFFFFu, Matrix2x4::Identity);
        hal->PushFilters(primitive.Get());
        if (primitive->GetState() == 0) {
            Primitive* q = NewPrimitive(SolidFill(0xFFFF0000u));
            Add(q, RectMesh({{0, 0, float(kArea), float(kArea)}}));
            Draw(q);
        }
        hal->PopFilters();
        End();
        EXPECT_EQ(primitive->GetState(), 2u);
        const std::vector<uint32_t> px = ReadPixels();
        ASSERT_EQ(px.size(), size_t(kSize) * kSize);
        uint32_t off = 0;
        for (uint32_t y = 0; y < kArea; ++y)
            for (uint32_t x = 0; x < kArea; ++x)
                off += px[y * kSize + x] != 0xFF0000FFu ? 1u : 0u;
        EXPECT_EQ(off, 0u) << "corner " << std::hex << px[(kArea - 1) * kSize + kArea - 1];
    }
}

// A map image of w x h pixels, 0xRRGGBBAA each.
Ptr<RawImage> MapImage(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& rgba) {
    Ptr<RawImage> image = AdoptRef(RawImage::Create(ImageFormat_RGBA8, ImageSize{w, h}, 0, nullptr, nullptr));
    EXPECT_TRUE(image);
    if (!image)
        return image;
    ImagePlane* plane = image->GetImageData().GetPlane(0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = rgba(x, y);
            uint8_t* px = plane->data + y * plane->pitch + x * 4;
            px[0] = uint8_t(v >> 24);
            px[1] = uint8_t(v >> 16);
            px[2] = uint8_t(v >> 8);
            px[3] = uint8_t(v);
        }
    return image;
}

// The displacement of docs/filters.md in area pixels: pixel p reads p + d, d from the map
// pixel under p (a map pixel per area pixel at scale 1), edges by mode against the 32 x 32
// area: 0 wrap, 1 clamp, 2 ignore (the pixel itself), 3 the colour.
std::vector<Rgba> DisplacementReference(const std::vector<Rgba>& src, int mode, Rgba colour,
                                        const std::function<std::array<float, 2>(int, int)>& move) {
    std::vector<Rgba> out(src.size());
    const float n = float(kTarget), half = 0.5f;
    for (uint32_t y = 0; y < kTarget; ++y)
        for (uint32_t x = 0; x < kTarget; ++x) {
            std::array<float, 2> d = move(int(x), int(y));
            float qx = x + 0.5f + d[0], qy = y + 0.5f + d[1];
            bool outside = qx < 0 || qy < 0 || qx >= n || qy >= n;
            Rgba& o = out[y * kTarget + x];
            if (outside && mode == 3) {
                o = {colour[0] * colour[3], colour[1] * colour[3], colour[2] * colour[3], colour[3]};
                continue;
            }
            if (outside && mode == 2) {
                qx = x + 0.5f;
                qy = y + 0.5f;
            }
            if (mode == 0) {
                qx -= n * std::floor(qx / n);
                qy -= n * std::floor(qy / n);
            }
            o = Sample(src, std::clamp(qx, half, n - half) / n, std::clamp(qy, half, n - half) / n);
        }
    return out;
}

// Content of the displacement runs in area pixels: a blue bar on the left edge and the red
// square.
std::vector<Rgba> BarAndSquare() {
    std::vector<Rgba> img = SquareImage({1, 0, 0, 1});
    for (uint32_t y = 0; y < kTarget; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            img[y * kTarget + x] = {0, 0, 1, 1};
    return img;
}

TEST_F(D3D1xFilterRunTest, DisplacementMapModesThroughARun) {
    extra = {{{8, 8, 11, 40}, 0xFF0000FFu}};
    // Red moves x (0 left, 255 right), green moves y in steps; scale 24 by 16 pixels.
    auto mapPixel = [](uint32_t x, uint32_t y) -> uint32_t {
        const uint32_t r = x < 16 ? 0 : 255, g = 128 + 40 * (y % 4) - 80;
        return r << 24 | g << 16 | 0xFF;
    };
    Ptr<RawImage> map = MapImage(kTarget, kTarget, mapPixel);
    auto move = [&](int x, int y) {
        uint32_t m = mapPixel(uint32_t(x), uint32_t(y));
        return std::array<float, 2>{(float(m >> 24) - 128) / 256 * 24,
                                    (float((m >> 16) & 0xFF) - 128) / 256 * 16};
    };
    const uint32_t fill = 0x80FF8000u; // straight orange at half alpha
    const Rgba fillColour{1, 128.0f / 255, 0, 128.0f / 255};
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        DisplacementMapFilter* d = new DisplacementMapFilter(map.Get(), 0, 0, 1, 2, mode, 24, 16, fill);
        std::vector<uint32_t> px = Run(d, 0xFFFF0000u);
        d->Release();
        std::vector<Rgba> want = OverBlack(DisplacementReference(BarAndSquare(), mode, fillColour, move));
        EXPECT_EQ(state, 1u);
        EXPECT_EQ(Mismatches(px, want, 2), 0);
        // The cached result, finished and drawn as one quad.
        px = Frame(0xFFFF0000u);
        EXPECT_EQ(state, 2u);
        EXPECT_EQ(Mismatches(px, want, 2), 0);
    }
}

TEST_F(D3D1xFilterRunTest, DisplacementWithoutAUsableMapOrSelectorMovesNothing) {
    Ptr<RawImage> map = MapImage(kTarget, kTarget, [](uint32_t, uint32_t) { return 0x00000000u; });
    struct Case {
        const char* what;
        RawImage* map;
        uint32_t cx, cy;
    };
    // The all-zero map would move by half the scale both ways through a proper selector.
    const Case cases[] = {{"no map", nullptr, 1, 2}, {"selectors 3 and 0", map.Get(), 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplacementMapFilter* d = c.map ? new DisplacementMapFilter(c.map, 0, 0, c.cx, c.cy, 1, 20, 20, 0)
                                         : new DisplacementMapFilter(nullptr, 0, 0, c.cx, c.cy, 1, 20, 20, 0);
        std::vector<uint32_t> px = Run(d, 0xFFFF0000u);
        d->Release();
        EXPECT_EQ(Mismatches(px, OverBlack(SquareImage({1, 0, 0, 1})), 1), 0);
    }
    // A zero-sized map: no uniforms divide by its size.
    D3D1x::HAL::DisplacementUniforms u;
    DisplacementMapFilter d(nullptr, 3, 4, 1, 2, 0, 20, 20, 0);
    D3D1x::HAL::MakeDisplacementUniforms(d, 0, 8, 8, 8, 32, 32, 1, 1, &u);
    for (float v : u.MapScale)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(u.Scale[0], 0.0f);
    EXPECT_EQ(u.Scale[1], 0.0f);
}

// Radii, offsets and displacements are in stage pixels: a display drawn at twice the stage's
// size doubles them, the object's own transform aside; configuration flag 0x10000000 keeps 1.
TEST_F(D3D1xFilterRunTest, FilterScaleFollowsTheDisplaysView) {
    const std::vector<Rgba> square = SquareImage({1, 0, 0, 1});
    auto blur = [] {
        FilterParams p;
        p.passes = 1;
        p.blurX = p.blurY = 80; // 4 stage pixels: radius 1.5
        return new BlurFilter(p);
    };
    {
        SCOPED_TRACE("blur at view scale 2");
        view = Matrix2x4::Scaling(2.0f, 2.0f);
        BlurFilter* f = blur();
        std::vector<uint32_t> px = Run(f, 0xFFFF0000u);
        f->Release();
        EXPECT_EQ(hal->GetFilterScale().X, 2.0f);
        EXPECT_EQ(hal->GetFilterScale().Y, 2.0f);
        EXPECT_EQ(Mismatches(px, OverBlack(BoxBlur(square, 3, 3, 1.0f / 49)), 2), 0);
    }
    {
        SCOPED_TRACE("drop shadow at view scale 2");
        view = Matrix2x4::Scaling(2.0f, 2.0f);
        FilterParams p;
        p.mode = kFilterShadow;
        p.passes = 1;
        p.blurX = p.blurY = 80;
        p.offsetX = p.offsetY = 40; // 2 stage pixels right and down
        p.color = 0xFF00FF00u;
        ShadowFilter* shadow = new ShadowFilter(p, 0, 0);
        shadow->params = p;
        std::vector<uint32_t> px = Run(shadow, 0xFFFF0000u);
        shadow->Release();
        EXPECT_EQ(
            Mismatches(px, OverBlack(ShadowReference(square, {0, 1, 0, 1}, 1, 4, 4, false, false, 3.0f)), 2),
            0);
    }
    {
        SCOPED_TRACE("displacement at view scales 1 and 2");
        // Every map pixel moves 64 / 256 of the scale (16) right: 4 stage pixels.
        Ptr<RawImage> map = MapImage(kTarget, kTarget, [](uint32_t, uint32_t) { return 0xC08000FFu; });
        for (float scale : {1.0f, 2.0f}) {
            view = Matrix2x4::Scaling(scale, scale);
            DisplacementMapFilter* d = new DisplacementMapFilter(map.Get(), 0, 0, 1, 2, 2, 16, 16, 0);
            std::vector<uint32_t> px = Run(d, 0xFFFF0000u);
            d->Release();
            std::vector<Rgba> want = DisplacementReference(square, 2, {}, [&](int, int) {
                return std::array<float, 2>{4 * scale, 0};
            });
            EXPECT_EQ(Mismatches(px, OverBlack(want), 2), 0) << scale;
        }
    }
}

TEST_F(D3D1xFilterRunTest, UnitFilterScaleByConfiguration) {
    StartHAL(false, Render::HAL::kConfigUnitFilterScale);
    view = Matrix2x4::Scaling(2.0f, 2.0f);
    FilterParams p;
    p.passes = 1;
    p.blurX = p.blurY = 80;
    BlurFilter* f = new BlurFilter(p);
    std::vector<uint32_t> px = Run(f, 0xFFFF0000u);
    f->Release();
    EXPECT_EQ(hal->GetFilterScale().X, 1.0f);
    EXPECT_EQ(Mismatches(px, OverBlack(BoxBlur(SquareImage({1, 0, 0, 1}), 1.5f, 1.5f, 1.0f / 16)), 2), 0);
}

// A gradient of straight stops (ratio, 0xAARRGGBB).
Ptr<GradientData> StepGradient(std::initializer_list<std::pair<uint8_t, uint32_t>> stops) {
    Ptr<GradientData> g =
        AdoptRef(GradientData::Create(nullptr, GradientData::kLinear, uint16_t(stops.size()), false));
    uint32_t i = 0;
    for (const auto& [ratio, colour] : stops) {
        g->GetStop(i).ratio = ratio;
        g->GetStop(i).colour = colour;
        ++i;
    }
    return g;
}

Rgba Straight(uint32_t argb) {
    return {float((argb >> 16) & 0xFF) / 255, float((argb >> 8) & 0xFF) / 255, float(argb & 0xFF) / 255,
            float(argb >> 24) / 255};
}

// Gradient glow and bevel final passes of docs/filters.md over the object's blurred alpha
// (radius 1.5), looked up in a gradient of flat runs.
std::vector<Rgba> GradientReference(const std::vector<Rgba>& object, bool bevel, float s, int dx, int dy,
                                    uint32_t variant, const std::function<uint32_t(int)>& entry) {
    std::vector<Rgba> blurred = BoxBlur(object, 1.5f, 1.5f, 1.0f / 16), out(object.size());
    const int n = int(kTarget);
    auto alphaAt = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < n && y < n ? blurred[size_t(y * n + x)][3] : 0.0f;
    };
    const bool inner = (variant & 0x20) != 0, knockout = (variant & 0x10) != 0, onTop = (variant & 0x80) != 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float t;
            if (bevel) {
                float as = alphaAt(x - dx, y - dy), ah = alphaAt(x + dx, y + dy);
                t = std::clamp(0.5f + 0.5f * (ah - as) * s, 0.0f, 1.0f);
            } else {
                float a = alphaAt(x, y);
                t = std::clamp((inner ? 1 - a : a) * s, 0.0f, 1.0f);
            }
            Rgba g = Straight(entry(int(std::floor(t * 255 + 0.5f))));
            Rgba e{g[0] * g[3], g[1] * g[3], g[2] * g[3], g[3]};
            const Rgba& o = object[size_t(y * n + x)];
            Rgba r;
            for (int c = 0; c < 4; ++c) {
                if (inner)
                    r[c] = knockout ? e[c] * o[3] : e[c] * o[3] + o[c] * (1 - e[3]);
                else if (knockout)
                    r[c] = e[c] * (1 - o[3]);
                else if (onTop)
                    r[c] = e[c] + o[c] * (1 - e[3]);
                else
                    r[c] = o[c] + e[c] * (1 - o[3]);
            }
            out[size_t(y * n + x)] = r;
        }
    return out;
}

TEST_F(D3D1xFilterRunTest, GradientGlowAndBevelThroughARun) {
    // Glow: transparent up to entry 64, red to 160, blue beyond. Bevel: red up to 101 (shadow
    // side), transparent to 157 (the flat face), blue beyond (highlight side). The blurred
    // alphas are multiples of 1 / 64: no position lies within half an entry of a step.
    Ptr<GradientData> glowGradient = StepGradient({{0, 0x00FF0000u},
                                                   {64, 0x00FF0000u},
                                                   {65, 0xFFFF0000u},
                                                   {160, 0xFFFF0000u},
                                                   {161, 0xFF0000FFu},
                                                   {255, 0xFF0000FFu}});
    Ptr<GradientData> bevelGradient = StepGradient({{0, 0xFFFF0000u},
                                                    {101, 0xFFFF0000u},
                                                    {102, 0x000000FFu},
                                                    {157, 0x000000FFu},
                                                    {158, 0xFF0000FFu},
                                                    {255, 0xFF0000FFu}});
    auto glowEntry = [](int i) { return i <= 64 ? 0x00FF0000u : i <= 160 ? 0xFFFF0000u : 0xFF0000FFu; };
    auto bevelEntry = [](int i) { return i <= 101 ? 0xFFFF0000u : i <= 157 ? 0x000000FFu : 0xFF0000FFu; };
    struct Case {
        const char* what;
        int32_t type;
        uint32_t variant;
    };
    const Case cases[] = {
        {"glow", kFilterGradientGlow, 0},
        {"inner glow", kFilterGradientGlow, 0x20},
        {"knockout glow", kFilterGradientGlow, 0x10},
        {"inner knockout glow", kFilterGradientGlow, 0x30},
        {"full bevel", kFilterGradientBevel, 0x80},
        {"inner bevel", kFilterGradientBevel, 0x20},
        {"inner knockout bevel", kFilterGradientBevel, 0x30},
    };
    // A green square, so that the object shows apart from the gradient's colours.
    const std::vector<Rgba> object = SquareImage({0, 1, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool bevel = c.type == kFilterGradientBevel;
        FilterParams p;
        p.mode = c.type | int32_t(c.variant);
        p.passes = 1;
        p.blurX = p.blurY = 80;
        p.strength = bevel ? 2.0f : 1.0f;
        p.offsetX = bevel ? 40.0f : 0.0f; // 2 pixels right
        p.gradient.Set(bevel ? bevelGradient.Get() : glowGradient.Get());
        GradientFilter* f = new GradientFilter(c.type, p, 0, 0);
        f->params = p;
        std::vector<uint32_t> px = Run(f, 0xFF00FF00u);
        EXPECT_FALSE(hal->IsFilterGradientLogged());
        std::vector<Rgba> want = bevel ? GradientReference(object, true, 2.0f, 2, 0, c.variant, bevelEntry)
                                       : GradientReference(object, false, 1.0f, 0, 0, c.variant, glowEntry);
        EXPECT_EQ(Mismatches(px, OverBlack(want), 2), 0);
        // The gradient image is held only while a run draws; the cached pair is finished with
        // it made again.
        EXPECT_EQ(f->GetGradientImage(), nullptr);
        px = Frame(0xFF00FF00u);
        EXPECT_EQ(state, 2u);
        EXPECT_EQ(Mismatches(px, OverBlack(want), 2), 0);
        EXPECT_EQ(f->GetGradientImage(), nullptr);
        f->Release();
    }
}

TEST_F(D3D1xFilterRunTest, GradientFilterWithoutItsGradientDrawsTheObjectPlainly) {
    FilterParams p;
    p.mode = kFilterGradientGlow;
    p.passes = 1;
    p.blurX = p.blurY = 80;
    GradientFilter* f = new GradientFilter(kFilterGradientGlow, p, 0, 0); // no gradient
    std::vector<uint32_t> px = Run(f, 0xFFFF0000u);
    f->Release();
    EXPECT_TRUE(hal->IsFilterGradientLogged());
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(Mismatches(px, OverBlack(SquareImage({1, 0, 0, 1})), 2), 0);
}

} // namespace
