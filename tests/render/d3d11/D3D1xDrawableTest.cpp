// The HAL's drawable-image operations drawn into an 8 x 8 render-target texture from small
// straight-alpha images, in the blend mode a caller applies (16 for transparent images, 15 for
// opaque ones), against per-pixel references computed here from docs/filters.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "render/image/ImageFormat.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

// The draw target and the default source have the same size, so under the unit matrix a target
// pixel reads the source pixel at its own position.
constexpr uint32_t kSide = 8;
using Px = std::array<uint8_t, 4>; // straight r, g, b, a

// A busy image with varied alpha.
std::vector<Px> Pattern(uint32_t seed, uint32_t n = kSide * kSide) {
    // Four generator steps per pixel, one for each channel. The top byte is taken because the low
    // bits of such a generator repeat in short cycles; the lowest one merely alternates.
    std::vector<Px> img(n);
    uint32_t s = seed;
    for (Px& p : img)
        for (uint8_t& c : p) {
            s = s * 1664525u + 1013904223u;
            c = uint8_t(s >> 24);
        }
    return img;
}

// Red goes in the top byte, the order of the read-back. Clear colours are 0xAARRGGBB instead, so a
// clear of 0x40506070 reads back as 0x50607040.
uint32_t Pack(const Px& p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The tests upload sources with Upload, draw through Into and check the pixels it returns with
// Mismatches or Matches8. Expected values are computed on the CPU from the same source arrays.
class D3D1xDrawableTest : public D3D1xDrawFixture {
protected:
    // The image must hold w * h pixels in rows without padding. Failures are reported with EXPECT
    // and a null return, since ASSERT cannot be used in a function that returns a value.
    Ptr<Render::Texture> Upload(const std::vector<Px>& img, uint32_t w = kSide, uint32_t h = kSide) {
        Ptr<Render::Texture> t = AdoptRef(hal->GetD3DTextureManager()->CreateTexture(
            ImageFormat_RGBA8, 1, ImageSize{w, h}, Render::TextureManager::kUsageRefill, nullptr));
        EXPECT_TRUE(t);
        if (!t)
            return t;
        TextureUpdateDesc update;
        update.source.width = w;
        update.source.height = h;
        // Four bytes per pixel and no padding, which matches how a vector of Px lies in memory.
        update.source.pitch = w * 4;
        update.source.dataSize = w * h * 4;
        update.source.data = const_cast<uint8_t*>(&img[0][0]);
        update.x2 = int32_t(w);
        update.y2 = int32_t(h);
        EXPECT_TRUE(t->UpdateRects(&update, 1, 0));
        return t;
    }
    // Runs op into a fresh 8 x 8 target cleared to clear (0xAARRGGBB), in blend mode; its pixels
    // as 0xRRGGBBAA.
    std::vector<uint32_t> Into(uint32_t clear, uint32_t mode, const std::function<void()>& op) {
        // A failure to create the texture or the target returns an empty vector, which Mismatches
        // counts as a failure; tests that index the result themselves check its size first.
        Ptr<Render::Texture> t = AdoptRef(
            hal->GetD3DTextureManager()->CreateTexture(ImageFormat_RGBA8, 1, ImageSize{kSide, kSide},
                                                       Render::TextureManager::kUsageDrawTarget, nullptr));
        EXPECT_TRUE(t);
        Ptr<RenderTarget> target = t ? AdoptRef(hal->CreateRenderTarget(t.Get(), false)) : nullptr;
        EXPECT_TRUE(target);
        if (!target)
            return {};
        Begin(0);
        // The viewport rectangle spans the full target, so the matrices passed to the operations
        // address all 8 x 8 pixels.
        EXPECT_TRUE(hal->PushRenderTarget(target.Get(), Render::HAL::kPushFrameRect,
                                          RectF(0, 0, float(kSide), float(kSide)), Color(clear)));
        // Set before op, because the drawable operations are not given a blend mode: the same call
        // is tested in mode 16 and in mode 15.
        hal->applyBlendMode(mode, true, true);
        op();
        hal->PopRenderTarget(0);
        End();
        // The target is popped and the frame ended before the pixels are read. The cast holds
        // because the texture came from the HAL's own D3D texture manager.
        Gpu::Texture2D* texture = static_cast<D3D1x::Texture*>(t.Get())->GetPlane(0).Texture.Get();
        return Gpu::ReadTextureRgba(device.Get(), immediate.Get(), texture);
    }
    // Pixels off by more than tolerance in any channel; the first few are reported.
    static int Mismatches(const std::vector<uint32_t>& got, const std::function<Px(uint32_t, uint32_t)>& want,
                          int tolerance, const char* what) {
        // An empty read-back would otherwise run no iterations and pass with zero mismatches.
        if (got.size() != kSide * kSide) {
            ADD_FAILURE() << what << ": no read-back";
            return 1;
        }
        int bad = 0;
        for (uint32_t i = 0; i < got.size(); ++i) {
            // The index runs along rows, so i = 10 asks want for x = 2, y = 1.
            uint32_t w = Pack(want(i % kSide, i / kSide));
            // Counts all pixels out of tolerance but prints only the first four.
            if (!D3D1xNearColor(got[i], w, tolerance) && bad++ < 4)
                ADD_FAILURE() << what << " at " << i % kSide << "," << i / kSide << ": got " << std::hex
                              << got[i] << " want " << w;
        }
        return bad;
    }
    // A channel as 8 bits from an exact value in 0..255; halfway values may round either way on
    // the device, so they are marked (-1) and accepted as both neighbours.
    static int Round8(double v) {
        // Clamping comes first, so 300 gives 255 and -11 gives 0. 127.3 gives 127, while 127.5
        // gives -1; the 1e-3 window also catches halfway values that are slightly off in floating
        // point.
        v = std::clamp(v, 0.0, 255.0);
        double f = v - std::floor(v);
        return std::fabs(f - 0.5) < 1e-3 ? -1 : int(std::lround(v));
    }
    // Takes exact values on the 0 to 255 scale, in r, g, b, a order against 0xRRGGBBAA. For an
    // exact 127.5 both 127 and 128 pass; any other value must match its rounding with no
    // tolerance.
    static bool Matches8(uint32_t got, const std::array<double, 4>& exact) {
        for (int c = 0; c < 4; ++c) {
            int g = int((got >> (24 - 8 * c)) & 0xFF), w = Round8(exact[size_t(c)]);
            if (w >= 0 ? g != w
                       : (g != int(std::floor(exact[size_t(c)])) && g != int(std::ceil(exact[size_t(c)]))))
                return false;
        }
        return true;
    }

    const Matrix2x4 unit = Matrix2x4::Identity; // the whole source
    // Maps the unit square onto the whole target: x becomes 2x - 1 and y becomes 1 - 2y, so (0, 0)
    // lands at the top left (-1, 1) and (1, 1) at the bottom right (1, -1).
    const Matrix2x4 full = Matrix2x4(2, 0, 0, -1, 0, -2, 0, 1);
};

TEST_F(D3D1xDrawableTest, ColourTransformOntoTransparentAndOpaqueImages) {
    const std::vector<Px> src = Pattern(3);
    Ptr<Render::Texture> t = Upload(src);
    Cxform cx = Cxform::Identity;
    // The green offset of -0.2 takes 51 off the channel, so source greens below 51 must clamp to
    // 0. The other three channels stay within range for any input.
    const float mul[4] = {0.5f, 1.0f, 0.25f, 0.75f}, add[4] = {0.1f, -0.2f, 0.5f, 0.2f};
    for (int k = 0; k < 4; ++k) {
        cx.M[Cxform::kMul][k] = mul[k];
        cx.M[Cxform::kAdd][k] = add[k];
    }
    // Works on the straight channels, alpha included, without premultiplying. A source green of 40
    // gives 40 - 51, clamped to 0, and an alpha of 80 gives 60 + 51 = 111. The comparisons allow 1
    // for the rounding of the half steps.
    auto transformed = [&](uint32_t x, uint32_t y) {
        const Px& p = src[y * kSide + x];
        Px out;
        for (int k = 0; k < 4; ++k)
            out[size_t(k)] =
                uint8_t(std::lround(std::clamp(p[size_t(k)] / 255.0f * mul[k] + add[k], 0.0f, 1.0f) * 255));
        return out;
    };
    Render::Texture* textures[1] = {t.Get()};
    // Transparent: everything copied (mode 16).
    std::vector<uint32_t> got = Into(0, 16, [&] { hal->DrawableCxform(textures, &unit, cx); });
    EXPECT_EQ(Mismatches(got, transformed, 1, "transparent"), 0);
    // Opaque: the colour transformed, the destination's alpha kept (mode 15).
    got = Into(0xFF102030u, 15, [&] { hal->DrawableCxform(textures, &unit, cx); });
    EXPECT_EQ(Mismatches(
                  got,
                  [&](uint32_t x, uint32_t y) {
                      // The target was cleared with alpha 0xFF and mode 15 leaves it alone, so the
                      // transformed alpha must not show up.
                      Px p = transformed(x, y);
                      p[3] = 255;
                      return p;
                  },
                  1, "opaque"),
              0);
}

// Colour differences wrap modulo 256: in the first row green is 0x00 - 0xff = 0x01. Alpha is
// compared only where the colours agree, and then the result is white with the alpha difference,
// as in 0x80 - 0x40 = 0x40.
TEST_F(D3D1xDrawableTest, CompareGivesWrappedDifferences) {
    // (first, second, expected) as 0xRRGGBBAA, cycled over the image.
    const uint32_t cases[][3] = {
        {0xff0000ffu, 0x00ff00ffu, 0xff0100ffu}, // red - green wraps green to 0x01
        {0x336699ffu, 0x112233ffu, 0x224466ffu},
        {0x336699ffu, 0x336699ffu, 0x000000ffu}, // equal: opaque black
        {0x33669980u, 0x33669940u, 0xffffff40u}, // only alpha differs
        {0x33669940u, 0x33669980u, 0xffffffc0u}, // ... wrapped
        {0x10101020u, 0x20101080u, 0xf00000ffu}, // colour differs: opaque
    };
    std::vector<Px> a(kSide * kSide), b(kSide * kSide);
    // The inverse of Pack, so the table can be written in the order of the read-back.
    auto unpack = [](uint32_t v) {
        return Px{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    // 64 pixels over six rows of the table, so each row is met at least ten times and at different
    // columns.
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        a[i] = unpack(cases[i % std::size(cases)][0]);
        b[i] = unpack(cases[i % std::size(cases)][1]);
    }
    Ptr<Render::Texture> at = Upload(a), bt = Upload(b);
    Render::Texture* textures[2] = {at.Get(), bt.Get()};
    const Matrix2x4 matrices[2] = {unit, unit};
    // The clear colour reads back as 0x22334411, which is not among the expected results, so a
    // pixel left undrawn cannot pass.
    std::vector<uint32_t> got = Into(0x11223344u, 16, [&] { hal->DrawableCompare(textures, matrices); });
    ASSERT_EQ(got.size(), size_t(kSide * kSide));
    for (uint32_t i = 0; i < kSide * kSide; ++i)
        EXPECT_EQ(got[i], cases[i % std::size(cases)][2]) << i << ": " << std::hex << got[i];
}

TEST_F(D3D1xDrawableTest, MergeAndMergeChannels) {
    const std::vector<Px> dst = Pattern(5), src = Pattern(9);
    Ptr<Render::Texture> dt = Upload(dst), st = Upload(src);
    Render::Texture* textures[2] = {dt.Get(), st.Get()};
    const Matrix2x4 matrices[2] = {unit, unit};
    // merge with multipliers red 64, green 128, blue 192, alpha 256 (of 256) of the source.
    const double m[4] = {0.25, 0.5, 0.75, 1.0};
    // Two 4 x 4 matrices, the first for the destination texture and the second for the source,
    // with a row per output channel. Only the diagonals are set: green uses weights[5] for the
    // destination and weights[21] for the source.
    float weights[32] = {};
    for (int k = 0; k < 4; ++k) {
        weights[k * 4 + k] = float(1 - m[k]);
        weights[16 + k * 4 + k] = float(m[k]);
    }
    std::vector<uint32_t> got = Into(0, 16, [&] { hal->DrawableMerge(textures, matrices, weights); });
    ASSERT_EQ(got.size(), size_t(kSide * kSide));
    for (uint32_t i = 0; i < got.size(); ++i) {
        // Kept unrounded for Matches8, because these weights often land halfway: red 100 merged
        // with red 50 is 75 + 12.5 = 87.5.
        std::array<double, 4> exact;
        for (int k = 0; k < 4; ++k)
            exact[size_t(k)] = dst[i][size_t(k)] * (1 - m[k]) + src[i][size_t(k)] * m[k];
        EXPECT_TRUE(Matches8(got[i], exact)) << "merge " << i << ": " << std::hex << got[i];
    }
    // copyChannel: the source's green into the destination's alpha, the rest kept.
    float keep[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    // Element 13 is row 3, column 1: output alpha from source green. The matching alpha row of
    // keep is zero, so the destination's own alpha adds nothing.
    float take[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    got = Into(0, 16, [&] { hal->DrawableMergeChannels(textures, matrices, keep, take); });
    EXPECT_EQ(Mismatches(
                  got,
                  [&](uint32_t x, uint32_t y) {
                      Px p = dst[y * kSide + x];
                      p[3] = src[y * kSide + x][1];
                      return p;
                  },
                  0, "copy channel"),
              0);
}

TEST_F(D3D1xDrawableTest, CopyPixelsPicksItsProgramAndCopiesExactly) {
    struct Case {
        bool alpha, merge, transparent;
        uint32_t type;
    };
    // All eight combinations of the three flags. On an opaque destination merge makes no
    // difference, so those rows come in pairs with one value; on a transparent one it selects
    // another program.
    const Case types[] = {
        {true, false, false, 0x4000A0},  {true, true, false, 0x4000A0},  {false, true, false, 0x400020},
        {false, false, false, 0x400020}, {true, true, true, 0x4000C0},   {true, false, true, 0x400080},
        {false, true, true, 0x400040},   {false, false, true, 0x400000},
    };
    for (const Case& c : types)
        EXPECT_EQ(D3D1x::HAL::CopyPixelsShaderType(c.alpha, c.merge, c.transparent), c.type)
            << std::hex << c.type;

    // A 16 x 16 source: its quarter at (8, 4) copied to the destination's (2, 2) to (6, 6).
    const std::vector<Px> src = Pattern(21, 256), alpha = Pattern(31, 256);
    // Both are 16 x 16, twice the target's side, so a mix-up of source and target scale moves the
    // pixels visibly.
    Ptr<Render::Texture> st = Upload(src, 16, 16), at = Upload(alpha, 16, 16);
    // With kSide 8 this is x - 0.5 and 0.5 - y. The unit square covers -0.5 to 0.5 in clip space,
    // which is pixels 2 to 6 on both axes.
    const Matrix2x4 place = Matrix2x4(2.0f * 4 / kSide, 0, 0, -1 + 2.0f * 2 / kSide, 0, -2.0f * 4 / kSide, 0,
                                      1 - 2.0f * 2 / kSide);
    // Texture coordinates run from 8/16 to 12/16 across and from 4/16 to 8/16 down, so four texels
    // meet four target pixels and the copy needs no filtering.
    const Matrix2x4 pick = Matrix2x4(4.0f / 16, 0, 0, 8.0f / 16, 0, 4.0f / 16, 0, 4.0f / 16);
    // In the order of the textures array. The middle slot has a null texture in this test; the
    // alpha source uses the same rectangle as the colour source.
    const Matrix2x4 matrices[3] = {pick, unit, pick};
    const uint32_t clear = 0x40506070u; // straight 0xAARRGGBB
    // The clear colour again, reordered from 0xAARRGGBB to r, g, b, a.
    const Px clearPx{0x50, 0x60, 0x70, 0x40};
    auto inside = [](uint32_t x, uint32_t y) { return x >= 2 && x < 6 && y >= 2 && y < 6; };
    // Only for pixels inside the copied square. Target (2, 2) reads index 4 * 16 + 8 = 72, which
    // is source pixel (8, 4).
    auto from = [&](const std::vector<Px>& img, uint32_t x, uint32_t y) { return img[(y + 2) * 16 + x + 6]; };
    // Both passes use the same geometry; only the third texture slot changes.
    for (bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha);
        Render::Texture* textures[3] = {st.Get(), nullptr, withAlpha ? at.Get() : nullptr};
        // Onto a transparent image without merging: the pixel, its alpha cut by the alpha source.
        std::vector<uint32_t> got =
            Into(clear, 16, [&] { hal->DrawableCopyPixels(textures, matrices, place, false, true); });
        EXPECT_EQ(Mismatches(
                      got,
                      [&](uint32_t x, uint32_t y) {
                          // Pixels around the square must keep the clear colour exactly, which
                          // catches a quad that is one pixel too large or shifted.
                          if (!inside(x, y))
                              return clearPx;
                          Px p = from(src, x, y);
                          if (withAlpha)
                              p[3] = uint8_t(std::lround(p[3] * from(alpha, x, y)[3] / 255.0));
                          return p;
                      },
                      withAlpha ? 1 : 0, "transparent"),
                  0);
        // Onto an opaque image: the colour copied, the destination's alpha kept.
        got = Into(clear | 0xFF000000u, 15,
                   [&] { hal->DrawableCopyPixels(textures, matrices, place, true, false); });
        EXPECT_EQ(Mismatches(
                      got,
                      [&](uint32_t x, uint32_t y) {
                          // The alpha source plays no part in this expectation: on an opaque
                          // target the plain source colour is due in both passes.
                          Px p = inside(x, y) ? from(src, x, y) : clearPx;
                          p[3] = 0xFF;
                          return p;
                      },
                      0, "opaque"),
                  0);
    }
}

TEST_F(D3D1xDrawableTest, PaletteMapTablesAndIdentityRows) {
    const std::vector<Px> src = Pattern(41);
    Ptr<Render::Texture> t = Upload(src);
    Render::Texture* textures[1] = {t.Get()};
    // Tables (0xAARRGGBB): red inverted into red plus a little green; green unused (identity
    // by the flags, whatever the table holds); blue into alpha; alpha into red, carrying into
    // alpha when summed with the red table's share.
    std::vector<uint32_t> tables(1024);
    for (uint32_t i = 0; i < 256; ++i) {
        // Puts 255 - i in the red byte and a constant 0x10 in the green byte, which is added to
        // the source's own green.
        tables[i] = (255 - i) << 16 | 0x10 << 8;
        // A value that would spoil the sum at once if the table were read although its flag is
        // clear.
        tables[256 + i] = 0xDEADBEEFu;
        tables[512 + i] = i << 24;
        tables[768 + i] = i << 16;
    }
    // One bit per table, in the order red, green, blue, alpha; bit 1 is left out.
    const uint32_t flags = 0x1 | 0x4 | 0x8;
    std::vector<uint32_t> got =
        Into(0, 16, [&] { hal->DrawablePaletteMap(textures, &unit, full, flags, tables.data()); });
    EXPECT_EQ(
        Mismatches(
            got,
            [&](uint32_t x, uint32_t y) {
                // With red 0x10 and alpha 0x20, the red byte sums to 0xEF + 0x20 = 0x10F: red
                // becomes 0x0F and 1 carries into alpha. A green of 0xF0 or more carries into red
                // in the same way, so adding the channels separately would not match.
                const Px& p = src[y * kSide + x];
                // The four entries added as 32-bit words, carries included.
                const uint32_t sum = ((255u - p[0]) << 16 | 0x10u << 8) + (uint32_t(p[1]) << 8) +
                                     (uint32_t(p[2]) << 24) + (uint32_t(p[3]) << 16);
                // The sum is 0xAARRGGBB and is taken apart into r, g, b, a. Nothing here adds to
                // its low byte, so blue is 0.
                return Px{uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum), uint8_t(sum >> 24)};
            },
            0, "tables"),
        0);
    // No flags: the identity in every row.
    got = Into(0, 16, [&] { hal->DrawablePaletteMap(textures, &unit, full, 0, tables.data()); });
    // The same tables are passed again, but with no flag set none of them may affect the result.
    EXPECT_EQ(Mismatches(
                  got, [&](uint32_t x, uint32_t y) { return src[y * kSide + x]; }, 0, "identity"),
              0);
    // Four rows of 256 RGBA entries, one row per source channel, 1024 bytes to a row.
    std::vector<uint8_t> rows(4 * 256 * 4);
    // Without flags the table pointer may be null. Row c then holds i in channel c and 0 in the
    // other three; the loops sample i at 0, 85, 170 and 255.
    D3D1x::HAL::MakePaletteRows(0, nullptr, rows.data(), 256 * 4);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < 256; i += 85)
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(rows[c * 1024 + i * 4 + k], k == c ? i : 0u) << c << " " << i << " " << k;
}

TEST_F(D3D1xDrawableTest, MissingTexturesDrawNothing) {
    // Three empty slots are enough for the copy, which takes the most textures.
    Render::Texture* none[3] = {nullptr, nullptr, nullptr};
    const Matrix2x4 matrices[3] = {unit, unit, unit};
    float weights[32] = {};
    const uint32_t tables[1024] = {};
    // The other arguments are filled in, so the missing textures are the reason for drawing
    // nothing. The operations share one target, and a draw by any of them that changes a pixel
    // fails the test.
    std::vector<uint32_t> got = Into(0x80402010u, 16, [&] {
        hal->DrawableCxform(none, matrices, Cxform::Identity);
        hal->DrawableCompare(none, matrices);
        hal->DrawableMerge(none, matrices, weights);
        hal->DrawableCopyPixels(none, matrices, full, false, true);
        hal->DrawablePaletteMap(none, matrices, full, 0, tables);
        // Here the array itself is null, not just its entries.
        hal->DrawableCxform(nullptr, nullptr, Cxform::Identity);
    });
    // The clear colour 0x80402010 with its alpha moved to the low byte, unchanged in all 64
    // pixels.
    EXPECT_EQ(got, std::vector<uint32_t>(kSide * kSide, 0x40201080u));
}

} // namespace
