// Filter passes drawn by the HAL: a small square drawn into a temporary target, one pass of a
// filter into a second target, read back and compared with a CPU reference of docs/filters.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "render/context/Filter.h"
#include "render/context/FilterSet.h"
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
        Begin();
        hal->PushFilters(primitive.Get());
        if (primitive->GetState() == 0) {
            Primitive* p = NewPrimitive(SolidFill(argb));
            Add(p, RectMesh({{20, 20, 28, 28}}));
            Draw(p);
        }
        hal->PopFilters();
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
    Ptr<FilterPrimitive> primitive;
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
                                  bool inner, bool knockout) {
    std::vector<Rgba> blurred = BoxBlur(object, 1.5f, 1.5f, 1.0f / 16), out(object.size());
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

} // namespace
