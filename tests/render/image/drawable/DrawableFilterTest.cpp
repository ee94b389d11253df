// applyFilter in software against references computed here by direct summation from
// docs/filters.md (box passes, colour matrix, shadow and glow composites), the grown area and
// its clipping, and the filter rectangle's growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "render/context/filter/Filter.h"
#include "render/image/ImageFormat.h"
#include "render/image/drawable/DrawableFilter.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// A plain RGBA8 picture as the kernels see it.
struct Picture {
    uint32_t w, h;
    std::vector<uint8_t> bytes;
    ImageData data;
    Picture(uint32_t width, uint32_t height, uint32_t fill = 0)
        : w(width), h(height), bytes(size_t(w) * h * 4) {
        data.format = ImageFormat_RGBA8;
        data.plane = ImagePlane{w, h, w * 4, bytes.size(), bytes.data()};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                Set(x, y, fill);
    }
    DrawableSurface Surface(bool transparent = true) const {
        return DrawableSurface(&data, w, h, transparent);
    }
    uint32_t Get(uint32_t x, uint32_t y) const { return Surface().Get(x, y); }
    void Set(uint32_t x, uint32_t y, uint32_t c) { Surface().Set(x, y, c); }
};

using Premul = std::array<double, 4>; // r, g, b, a premultiplied, 0..1

Premul ToPremul(uint32_t c) {
    const double a = double(c >> 24) / 255.0;
    return {double((c >> 16) & 0xFF) / 255.0 * a, double((c >> 8) & 0xFF) / 255.0 * a,
            double(c & 0xFF) / 255.0 * a, a};
}

// Channels of two ARGB words within tolerance.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 32; s += 8) {
        const int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

uint32_t FromPremul(const Premul& p) {
    if (p[3] <= 0)
        return 0;
    auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return byte(p[3]) << 24 | byte(p[0] / p[3]) << 16 | byte(p[1] / p[3]) << 8 | byte(p[2] / p[3]);
}

// Box weights of n taps along one axis: uniform over n texels when n is odd; over n + 1 texels
// with half-weight ends when even (the taps fall between texels).
std::vector<double> BoxWeights(int n) {
    if (n <= 1)
        return {1.0};
    std::vector<double> w(size_t(n % 2 ? n : n + 1), 1.0 / n);
    if (n % 2 == 0)
        w.front() = w.back() = 0.5 / n;
    return w;
}

// One 2D box pass by direct summation over a grid of premultiplied values (outside: clear).
std::vector<Premul> BoxBlur(const std::vector<Premul>& in, int w, int h, int nx, int ny) {
    const std::vector<double> wx = BoxWeights(nx), wy = BoxWeights(ny);
    const int rx = int(wx.size()) / 2, ry = int(wy.size()) / 2;
    std::vector<Premul> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Premul sum{};
            for (int j = 0; j < int(wy.size()); ++j)
                for (int i = 0; i < int(wx.size()); ++i) {
                    const int sx = x + i - rx, sy = y + j - ry;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    for (int c = 0; c < 4; ++c)
                        sum[size_t(c)] += in[size_t(sy * w + sx)][size_t(c)] * wx[size_t(i)] * wy[size_t(j)];
                }
            out[size_t(y * w + x)] = sum;
        }
    return out;
}

FilterParams BlurParams(float blurXPixels, float blurYPixels, uint32_t quality) {
    FilterParams p;
    p.blurX = blurXPixels * 20.0f;
    p.blurY = blurYPixels * 20.0f;
    p.passes = quality;
    return p;
}

// A busy 8 x 6 patch with varied alpha at (6, 5) of a 20 x 16 transparent picture.
void Patch(Picture& p) {
    uint32_t s = 7;
    for (uint32_t y = 5; y < 11; ++y)
        for (uint32_t x = 6; x < 14; ++x) {
            s = s * 1664525u + 1013904223u;
            p.Set(x, y, s | 0x20000000u);
        }
}

} // namespace

// Blurs of odd and even tap counts, one and two passes, different per axis, filtered in place:
// the whole picture equals passes of the direct 2D box over the source area.
TEST(DrawableFilter, BlurPassesEqualTheDirectBox) {
    const struct {
        float bx, by;
        uint32_t quality;
    } cases[] = {{3, 3, 1}, {4, 4, 1}, {5, 2, 1}, {4, 3, 2}, {1, 6, 1}};
    for (const auto& c : cases) {
        Picture pic(20, 16, 0);
        Patch(pic);
        std::vector<Premul> grid(size_t(pic.w) * pic.h);
        for (uint32_t y = 0; y < pic.h; ++y)
            for (uint32_t x = 0; x < pic.w; ++x)
                grid[y * pic.w + x] = ToPremul(pic.Get(x, y));
        for (uint32_t q = 0; q < c.quality; ++q)
            grid = BoxBlur(grid, int(pic.w), int(pic.h), int(c.bx), int(c.by));
        BlurFilter blur(BlurParams(c.bx, c.by, c.quality));
        DrawableFilter::Apply(pic.Surface(), pic.Surface(), DrawableRect{0, 0, 20, 16}, DrawablePoint{0, 0},
                              &blur);
        int bad = 0;
        for (uint32_t y = 0; y < pic.h; ++y)
            for (uint32_t x = 0; x < pic.w; ++x) {
                const uint32_t want = FromPremul(grid[y * pic.w + x]);
                // Colour of nearly clear pixels is poorly defined: compare premultiplied there.
                const uint32_t got = pic.Get(x, y);
                const bool ok =
                    (want >> 24) < 8 ? Near(got & 0xFF000000u, want & 0xFF000000u, 1) : Near(got, want, 2);
                if (!ok && bad++ < 3)
                    ADD_FAILURE() << c.bx << "x" << c.by << " q" << c.quality << " at " << x << "," << y
                                  << ": got " << std::hex << got << " want " << want;
            }
        EXPECT_EQ(bad, 0);
    }
}

// Only the source area is filtered, its edge pixels repeated outward as a clamping sampler
// reads them; the result lands at the destination point over the grown area, clipped to the
// destination; the destination's other pixels stay.
TEST(DrawableFilter, SourceAreaGrowsIntoTheDestinationAndIsClipped) {
    Picture src(10, 10, 0);
    src.Set(4, 4, 0xFFFF0000u);
    src.Set(0, 0, 0xFF0000FFu); // outside the area: never read
    Picture dst(12, 12, 0xFF00FF00u);
    // 4-pixel blur: 2 pixels of margin (30 twips of blur and 10 of rounding).
    BlurFilter blur(BlurParams(4, 4, 1));
    DrawableFilter::Apply(dst.Surface(), src.Surface(), DrawableRect{2, 2, 7, 7}, DrawablePoint{0, 0}, &blur);
    // The grown area (source 0..9, destination 0..7) is replaced by the red pixel spread over the
    // 5-texel box of weights 1/8, 1/4, 1/4, 1/4, 1/8 per axis.
    const struct {
        uint32_t x, y, want;
    } px[] = {
        {2, 2, 0x10FF0000u},                      // (1/4)^2 of full red
        {3, 3, 0x10FF0000u}, {2, 4, 0x08FF0000u}, // 1/4 x 1/8
        {4, 4, 0x04FF0000u},                      // (1/8)^2
        {5, 5, 0u},                               // beyond the blur's reach, inside the grown area: cleared
        {0, 0, 0x04FF0000u},                      // the area's corner: the blue pixel beyond it is never read
        {7, 7, 0xFF00FF00u},                      // outside the grown area: kept
        {7, 0, 0xFF00FF00u},
    };
    for (const auto& p : px)
        EXPECT_TRUE(Near(dst.Get(p.x, p.y), p.want, 1))
            << p.x << "," << p.y << ": " << std::hex << dst.Get(p.x, p.y);
    // A destination point near the far edge: what falls outside is dropped, nothing else changes;
    // the margin repeats the area's edge, so an opaque area stays opaque into it.
    Picture blue(10, 10, 0xFF0000FFu);
    Picture edge(12, 12, 0xFF00FF00u);
    DrawableFilter::Apply(edge.Surface(), blue.Surface(), DrawableRect{0, 0, 4, 4}, DrawablePoint{10, 10},
                          &blur);
    EXPECT_EQ(edge.Get(7, 7), 0xFF00FF00u);
    EXPECT_EQ(edge.Get(7, 11), 0xFF00FF00u);
    EXPECT_EQ(edge.Get(8, 8), 0xFF0000FFu);
    EXPECT_EQ(edge.Get(11, 11), 0xFF0000FFu);
}

// The colour matrix works on straight colour: docs/filters.md's swap of red and blue with an
// add of 0.2 to red turns opaque red into 0xFF3300FF; a half-clear pixel keeps its alpha.
TEST(DrawableFilter, ColourMatrixOnStraightColour) {
    Picture pic(2, 1, 0xFFFF0000u);
    pic.Set(1, 0, 0x80FF0000u);
    ColorMatrixFilter m;
    const float rows[16] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    std::copy(rows, rows + 16, m.values);
    m.values[16] = 0.2f;
    m.values[17] = m.values[18] = m.values[19] = 0.0f;
    DrawableFilter::Apply(pic.Surface(), pic.Surface(), DrawableRect{0, 0, 2, 1}, DrawablePoint{0, 0}, &m);
    EXPECT_EQ(pic.Get(0, 0), 0xFF3300FFu);
    EXPECT_TRUE(Near(pic.Get(1, 0), 0x803300FFu, 1)) << std::hex << pic.Get(1, 0);
}

// Glow and drop shadow of an opaque white square on clear: outside, the effect colour with the
// blurred alpha times the strength; inside, the object (or nothing with knockout, or only the
// shadow with hide-object).
TEST(DrawableFilter, GlowAndShadowComposites) {
    auto square = [](Picture& p) {
        for (uint32_t y = 8; y < 16; ++y)
            for (uint32_t x = 8; x < 16; ++x)
                p.Set(x, y, 0xFFFFFFFFu);
    };
    // Blurred alpha of the square by a 3 x 3 box, at (x, y).
    auto blurredAlpha = [](int x, int y) {
        double a = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                a += (x + i >= 8 && x + i < 16 && y + j >= 8 && y + j < 16) ? 1.0 / 9 : 0.0;
        return a;
    };
    FilterParams p = BlurParams(3, 3, 1);
    p.color = 0xFFFF0000u;
    p.strength = 2.0f;
    {
        Picture pic(24, 24, 0);
        square(pic);
        GlowFilter glow(p);
        DrawableFilter::Apply(pic.Surface(), pic.Surface(), DrawableRect{0, 0, 24, 24}, DrawablePoint{0, 0},
                              &glow);
        // Just outside the square's edge: 3/9 covered, strength 2: alpha 2/3, red.
        const double k = std::min(1.0, blurredAlpha(7, 12) * 2);
        const uint32_t want = uint32_t(std::lround(k * 255)) << 24 | 0xFF0000u;
        EXPECT_TRUE(Near(pic.Get(7, 12), want, 1)) << std::hex << pic.Get(7, 12);
        EXPECT_EQ(pic.Get(12, 12), 0xFFFFFFFFu);
        EXPECT_EQ(pic.Get(3, 3), 0u);
    }
    {
        FilterParams knock = p;
        knock.mode = kFilterGlow | kFilterModeKnockout;
        Picture pic(24, 24, 0);
        square(pic);
        GlowFilter glow(knock);
        DrawableFilter::Apply(pic.Surface(), pic.Surface(), DrawableRect{0, 0, 24, 24}, DrawablePoint{0, 0},
                              &glow);
        EXPECT_EQ(pic.Get(12, 12), 0u);
        EXPECT_EQ(pic.Get(7, 12) & 0xFFFFFFu, 0xFF0000u);
    }
    {
        // Shadow 4 pixels to the right (angle 0), hiding the object: the square's copy moved.
        FilterParams hide = p;
        hide.mode = kFilterShadow | kFilterModeHideObject;
        hide.strength = 1.0f;
        hide.color = 0xFF000000u;
        ShadowFilter shadow(hide, 0.0f, 4.0f);
        Picture pic(24, 24, 0);
        square(pic);
        DrawableFilter::Apply(pic.Surface(), pic.Surface(), DrawableRect{0, 0, 24, 24}, DrawablePoint{0, 0},
                              &shadow);
        EXPECT_EQ(pic.Get(10, 12), 0u);            // the object is hidden, its shadow starts at 12
        EXPECT_EQ(pic.Get(16, 12), 0xFF000000u);   // inside the moved square
        const double k = blurredAlpha(20 - 4, 12); // at the moved square's right edge
        EXPECT_TRUE(Near(pic.Get(20, 12), uint32_t(std::lround(k * 255)) << 24, 1))
            << std::hex << pic.Get(20, 12);
    }
}

// The filter rectangle: the area in twips grown by the filter's margins (blur - 20 twips, halved,
// per pass; bevels on both sides; the offset along its direction), then 10 twips outward and out
// to whole pixels.
TEST(DrawableFilter, FilterRectGrowsByTheFilter) {
    FilterParams shadowParams = BlurParams(4, 4, 1);
    ShadowFilter shadow(shadowParams, 0.0f, 4.0f); // 80 twips to the right
    ColorMatrixFilter matrix;
    const struct {
        const Filter* filter;
        DrawableRect want;
        const char* what;
    } cases[] = {
        // 4 px: (80 - 20) / 2 = 30 twips, + 10: 2 px each side.
        {new BlurFilter(BlurParams(4, 4, 1)), {8, 8, 22, 22}, "blur 4"},
        // 4 x 8 px, 3 passes: 90 and 210 twips, + 10: 5 and 11 px.
        {new BlurFilter(BlurParams(4, 8, 3)), {5, -1, 25, 31}, "blur 4x8 q3"},
        // A blur of one pixel adds only the rounding: 10 twips, half a pixel, out to a whole one.
        {new BlurFilter(BlurParams(1, 1, 1)), {9, 9, 21, 21}, "blur 1"},
        {&shadow, {8, 8, 26, 22}, "shadow right"},
        {&matrix, {10, 10, 20, 20}, "colour matrix"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrawableFilter::FilterRect(DrawableRect{10, 10, 20, 20}, c.filter), c.want) << c.what;
        if (c.filter != &shadow && c.filter != &matrix)
            const_cast<Filter*>(c.filter)->Release();
    }
}
