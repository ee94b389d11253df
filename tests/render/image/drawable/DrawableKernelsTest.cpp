// The drawable image's software kernels on small images, against pixels worked by hand or from
// the rules computed here: clipping, alpha rules, flood fill, scroll, dissolve and the noises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

#include "kernel/Random.h"
#include "render/image/drawable/DrawableKernels.h"
#include "render/image/drawable/DrawableNoise.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// An RGBA8 image in memory with a surface over it.
struct TestImage {
    ImageData data;
    std::vector<uint8_t> bytes;
    uint32_t width, height;
    bool transparent;

    TestImage(uint32_t w, uint32_t h, bool isTransparent, uint32_t fill = 0)
        : bytes(size_t(w) * h * 4), width(w), height(h), transparent(isTransparent) {
        data.format = ImageFormat_RGBA8;
        data.plane.width = w;
        data.plane.height = h;
        data.plane.pitch = uint64_t(w) * 4;
        data.plane.dataSize = bytes.size();
        data.plane.data = bytes.data();
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                Surface().Set(x, y, fill);
    }
    DrawableSurface Surface() const { return DrawableSurface(&data, width, height, transparent); }
    uint32_t At(uint32_t x, uint32_t y) const { return Surface().Get(x, y); }
    void Put(uint32_t x, uint32_t y, uint32_t c) { Surface().Set(x, y, c); }
    void SetPixels(const std::vector<uint32_t>& pixels) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                Put(x, y, pixels[size_t(y) * width + x]);
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                out.push_back(At(x, y));
        return out;
    }
};

} // namespace

TEST(DrawableKernels, DestRectClipsSourceAndDestination) {
    struct Case {
        DrawableRect source;
        DrawablePoint dest;
        bool ok;
        DrawableRect rect;
        DrawablePoint offset;
    } cases[] = {
        {{0, 0, 4, 4}, {0, 0}, true, {0, 0, 4, 4}, {0, 0}},
        {{-2, -1, 3, 3}, {1, 1}, true, {3, 2, 6, 5}, {3, 2}}, // source clipped first, then moved
        {{0, 0, 4, 4}, {6, 6}, true, {6, 6, 8, 8}, {6, 6}},   // clipped by the destination
        {{0, 0, 4, 4}, {-3, 0}, true, {0, 0, 1, 4}, {-3, 0}},
        {{0, 0, 4, 4}, {9, 0}, false, {0, 0, 0, 0}, {0, 0}},   // wholly right of the destination
        {{5, 0, 6, 4}, {0, 0}, false, {0, 0, 0, 0}, {0, 0}},   // starts right of the source
        {{0, -5, 4, -1}, {0, 0}, false, {0, 0, 0, 0}, {0, 0}}, // ends above the source
        {{0, 0, 4, 4}, {8, 0}, true, {8, 0, 8, 4}, {0, 0}},    // touching: empty but not refused
    };
    for (const Case& c : cases) {
        DrawableRect r;
        DrawablePoint o;
        bool ok = DrawableKernels::GetDestRect(4, 4, 8, 8, c.source, c.dest, &r, &o);
        EXPECT_EQ(ok, c.ok);
        if (!ok)
            continue;
        EXPECT_EQ(r, c.rect) << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2;
        EXPECT_EQ(o.x, c.offset.x);
        EXPECT_EQ(o.y, c.offset.y);
    }
}

TEST(DrawableKernels, FillRectForcesAlphaOnOpaqueAndClips) {
    TestImage opaque(4, 4, false, 0xFF000000);
    DrawableKernels::FillRect(opaque.Surface(), {-2, 2, 2, 9}, 0x00FF0000);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(opaque.At(x, y), x < 2 && y >= 2 ? 0xFFFF0000u : 0xFF000000u);
    TestImage clear(4, 4, true, 0x11223344);
    DrawableKernels::FillRect(clear.Surface(), {4, 0, 8, 4}, 0x00FF0000); // touches the edge only
    DrawableKernels::FillRect(clear.Surface(), {1, 1, 2, 2}, 0x00FF0000);
    EXPECT_EQ(clear.At(1, 1), 0x00FF0000u);
    EXPECT_EQ(clear.At(3, 1), 0x11223344u);
}

// Walls on a pseudo-random grid; the span fill must reach exactly the 4-connected region a
// plain pixel walk reaches.
TEST(DrawableKernels, FloodFillMatchesPixelWalkAndStopsOnSameColour) {
    const uint32_t w = 48, h = 40;
    TestImage img(w, h, true, 0xFF000000);
    RandomGenerator random(7);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (random.Next() % 3 == 0)
                img.Put(x, y, 0xFFFFFFFF);
    img.Put(5, 5, 0xFF000000);
    std::vector<uint32_t> expected = img.Pixels();
    std::vector<bool> seen(w * h);
    std::queue<std::pair<int, int>> walk;
    walk.push({5, 5});
    while (!walk.empty()) {
        auto [x, y] = walk.front();
        walk.pop();
        if (x < 0 || y < 0 || x >= int(w) || y >= int(h) || seen[y * w + x] ||
            expected[y * w + x] != 0xFF000000u)
            continue;
        seen[y * w + x] = true;
        expected[y * w + x] = 0x80123456;
        walk.push({x - 1, y}), walk.push({x + 1, y}), walk.push({x, y - 1}), walk.push({x, y + 1});
    }
    DrawableKernels::FloodFill(img.Surface(), 5, 5, 0x80123456);
    EXPECT_EQ(img.Pixels(), expected);

    // The fill equal to the target (after the opaque alpha rule) returns without change.
    TestImage opaque(4, 4, false, 0xFF00FF00);
    DrawableKernels::FloodFill(opaque.Surface(), 1, 1, 0x0000FF00);
    EXPECT_EQ(opaque.At(1, 1), 0xFF00FF00u);
    DrawableKernels::FloodFill(opaque.Surface(), -1, 0, 0xFF0000FF);
    DrawableKernels::FloodFill(opaque.Surface(), 0, 4, 0xFF0000FF);
    EXPECT_EQ(opaque.At(0, 3), 0xFF00FF00u);
}

TEST(DrawableKernels, FloodFillOfALargeRegionKeepsASmallStack) {
    // A comb: one long serpentine region; a per-pixel stack would hold most of the image.
    const uint32_t w = 512, h = 512;
    TestImage img(w, h, true, 0);
    for (uint32_t x = 1; x < w; x += 2)
        for (uint32_t y = 0; y < h - 1; ++y)
            img.Put(x, (x / 2) % 2 ? y + 1 : y, 0xFFFFFFFF);
    DrawableKernels::FloodFill(img.Surface(), 0, 0, 0xFF0000FF);
    uint32_t filled = 0;
    for (uint32_t p : img.Pixels())
        filled += p == 0xFF0000FFu;
    EXPECT_EQ(filled, w * h - (w / 2) * (h - 1));
}

TEST(DrawableKernels, CopyPixelsAlphaRules) {
    struct Case {
        uint32_t src, dst;
        bool destTransparent, merge;
        uint32_t expected;
    } cases[] = {
        {0x00FF0000, 0xFF00FF00, true, false, 0x00000000}, // source alpha 0, no merge
        {0xFF112233, 0x80445566, true, false, 0xFF112233},
        {0x80FF0000, 0xFF0000FF, true, true, 0xFF80007F},   // C = 127 x 1 + 128, t = 128 / 255
        {0x80FF0000, 0x000000FF, true, true, 0x80FF0000},   // C = 128, t = 1
        {0x80FF0000, 0xFF0000FF, false, false, 0xFF80007F}, // opaque: t = B / 255
        {0x00FF0000, 0x00000000, true, true, 0x00000000},   // C = 0
    };
    for (const Case& c : cases) {
        TestImage src(2, 2, true, c.src), dst(2, 2, c.destTransparent, c.dst);
        DrawableKernels::CopyPixels(dst.Surface(), src.Surface(), {0, 0, 2, 2}, {0, 0}, nullptr, {0, 0},
                                    c.merge);
        EXPECT_EQ(dst.At(1, 1), c.expected) << std::hex << c.src << " on " << c.dst;
    }
    // An alpha image scales the source alpha by (a + 1) / 256 and clips the copy.
    TestImage src(4, 4, false, 0xFF204060), dst(4, 4, true, 0), alpha(2, 2, true, 0x7F000000);
    DrawableSurface a = alpha.Surface();
    DrawableKernels::CopyPixels(dst.Surface(), src.Surface(), {0, 0, 4, 4}, {0, 0}, &a, {0, 0}, false);
    EXPECT_EQ(dst.At(1, 1), 0x7F204060u); // B = 255 x 128 >> 8 = 127, t = 1
    EXPECT_EQ(dst.At(2, 1), 0u);          // outside the alpha image
}

// The copy rule per pixel, worked in double: B = source alpha, C the covered alpha, t = B / C.
uint32_t ReferenceCopy(uint32_t s, uint32_t d, bool sourceTransparent, bool destTransparent, bool merge) {
    if (!sourceTransparent)
        s |= 0xFF000000u;
    uint32_t b = s >> 24;
    if (b == 255)
        return s;
    uint32_t c = b;
    if (merge)
        c = uint32_t(float(255 - b) * (float(d >> 24) / 255.0f) + float(b));
    if (destTransparent && c == 0)
        return 0;
    float t = destTransparent ? float(b) / float(c) : float(b) / 255.0f;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = float((d >> shift) & 0xFF), cb = float((s >> shift) & 0xFF);
        float v = (cb - ca) * t + ca;
        out |= uint32_t(std::floor(double(v) + 0.5)) << shift;
    }
    return destTransparent ? (out & 0xFFFFFFu) | (c << 24) : out | 0xFF000000u;
}

// Runs body(bits) once per vector limit of the copy blend (each path the processor has, down
// to one pixel at a time), restoring the limit after each.
template <class Fn> void ForEachVectorLimit(Fn&& body) {
    for (uint32_t bits : {512u, 256u, 128u, 0u}) {
        uint32_t previous = DrawableKernels::SetVectorLimit(bits);
        body(bits);
        DrawableKernels::SetVectorLimit(previous);
    }
}

TEST(DrawableKernels, CopyPixelsOfRandomPixelsFollowsTheRule) {
    RandomGenerator random(11);
    auto pixel = [&] {
        uint32_t c = random.Next();
        switch (c & 3) { // the alpha ends come often: they take their own branches
        case 0:
            return c & 0xFFFFFFu;
        case 1:
            return c | 0xFF000000u;
        default:
            return c;
        }
    };
    for (int variant = 0; variant < 8; ++variant) {
        bool sourceTransparent = variant & 1, destTransparent = variant & 2, merge = variant & 4;
        TestImage src(16, 16, sourceTransparent), dst(19, 13, destTransparent);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                src.Put(x, y, pixel());
        for (uint32_t y = 0; y < 13; ++y)
            for (uint32_t x = 0; x < 19; ++x)
                dst.Put(x, y, destTransparent ? pixel() : pixel() | 0xFF000000u);
        std::vector<uint32_t> before = dst.Pixels();
        ForEachVectorLimit([&](uint32_t bits) {
            dst.SetPixels(before);
            // Source rows 2..15 and columns 1..15 land at (5, -1): clipped on the right and at the top.
            DrawableKernels::CopyPixels(dst.Surface(), src.Surface(), {1, 2, 16, 16}, {5, -1}, nullptr,
                                        {0, 0}, merge);
            for (uint32_t y = 0; y < 13; ++y) {
                for (uint32_t x = 0; x < 19; ++x) {
                    int32_t sx = int32_t(x) - 4, sy = int32_t(y) + 3;
                    uint32_t old = before[y * 19 + x];
                    uint32_t expected = old;
                    if (x >= 5 && sy < 16)
                        expected = ReferenceCopy(src.At(uint32_t(sx), uint32_t(sy)), old, sourceTransparent,
                                                 destTransparent, merge);
                    ASSERT_EQ(dst.At(x, y), expected) << "variant " << variant << " bits " << bits << " at "
                                                      << x << "," << y << std::hex << " from " << old;
                }
            }
        });
    }
}

// Every pair of source and destination alpha, in each mode, on each path: a row of 256 source
// alphas, then a step of opaque pixels and one of clear ones.
TEST(DrawableKernels, CopyPixelsOfEveryAlphaPairFollowsTheRule) {
    RandomGenerator random(29);
    constexpr uint32_t kWidth = 272, kHeight = 256;
    for (int variant = 0; variant < 8; ++variant) {
        bool sourceTransparent = variant & 1, destTransparent = variant & 2, merge = variant & 4;
        TestImage src(kWidth, kHeight, sourceTransparent), dst(kWidth, kHeight, destTransparent);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t alpha = x < 256 ? x : x < 264 ? 255 : 0;
                src.Put(x, y, (alpha << 24) | (random.Next() & 0xFFFFFFu));
                dst.Put(x, y, (y << 24) | (random.Next() & 0xFFFFFFu));
            }
        }
        std::vector<uint32_t> before = dst.Pixels();
        ForEachVectorLimit([&](uint32_t bits) {
            dst.SetPixels(before);
            DrawableKernels::CopyPixels(dst.Surface(), src.Surface(),
                                        {0, 0, int32_t(kWidth), int32_t(kHeight)}, {0, 0}, nullptr, {0, 0},
                                        merge);
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    uint32_t old = before[y * kWidth + x];
                    ASSERT_EQ(dst.At(x, y),
                              ReferenceCopy(src.At(x, y), old, sourceTransparent, destTransparent, merge))
                        << "variant " << variant << " bits " << bits << " at " << x << "," << y << std::hex
                        << " from " << old;
                }
            }
        });
    }
}

// Every pair of source and destination alpha again, now in runs of one source alpha over
// varied colours (the wide steps reuse B, C and t while the alphas repeat): a run is 32 pixels
// of one destination alpha and 16 of another, and holds the channel ends and random bytes, so
// differences of both signs meet every t.
TEST(DrawableKernels, CopyPixelsOfAlphaRunsFollowsTheRule) {
    RandomGenerator random(43);
    // Run r of row y: destination alphas r + y and r + y + 128, so 128 rows meet every pair.
    constexpr uint32_t kRun = 48, kWidth = 256 * kRun, kHeight = 128;
    const uint32_t ends[] = {0x00000000u, 0x00FFFFFFu, 0x0000FF01u, 0x00FE0100u};
    struct Variant {
        bool destTransparent, merge;
    } variants[] = {{false, false}, {true, false}, {true, true}};
    for (const Variant& v : variants) {
        TestImage src(kWidth, kHeight, true), dst(kWidth, kHeight, v.destTransparent);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t run = x / kRun, k = x % kRun;
                uint32_t sc = k % 8 < 4 ? ends[k % 8] : random.Next() & 0xFFFFFFu;
                uint32_t dc = k % 8 < 4 ? ends[3 - k % 8] : random.Next() & 0xFFFFFFu;
                uint32_t destAlpha = (run + y + (k < 32 ? 0 : 128)) & 0xFF;
                src.Put(x, y, (run << 24) | sc);
                dst.Put(x, y, (destAlpha << 24) | dc);
            }
        }
        std::vector<uint32_t> before = dst.Pixels();
        // The paths that take steps of one alpha.
        for (uint32_t bits : {512u, 256u}) {
            uint32_t previous = DrawableKernels::SetVectorLimit(bits);
            dst.SetPixels(before);
            DrawableKernels::CopyPixels(dst.Surface(), src.Surface(),
                                        {0, 0, int32_t(kWidth), int32_t(kHeight)}, {0, 0}, nullptr, {0, 0},
                                        v.merge);
            DrawableKernels::SetVectorLimit(previous);
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    uint32_t old = before[y * kWidth + x];
                    ASSERT_EQ(dst.At(x, y),
                              ReferenceCopy(src.At(x, y), old, true, v.destTransparent, v.merge))
                        << "transparent " << v.destTransparent << " merge " << v.merge << " bits " << bits
                        << " at " << x << "," << y << std::hex << " from " << old;
                }
            }
        }
    }
}

// Blends whose exact value is a half, where the kernel's float steps land just below it and
// round down (an exact integer rounding would round up): the copy must keep the float result
// in every step width alike (a row of 16 + 8 + 4 + 3, on each path).
TEST(DrawableKernels, CopyPixelsKeepsTheFloatRoundingOfHalves) {
    struct Case {
        uint32_t b, destAlpha, s, d;
    } cases[] = {
        {1, 82, 41, 0},    {39, 40, 9, 237},    {57, 72, 2, 170},   {70, 69, 106, 4},   {94, 124, 7, 222},
        {107, 141, 3, 97}, {117, 150, 201, 14}, {125, 226, 222, 6}, {147, 136, 174, 4}, {207, 240, 44, 198},
    };
    constexpr uint32_t kWidth = 31;
    for (const Case& c : cases) {
        uint32_t covered = uint32_t(float(255 - c.b) * (float(c.destAlpha) / 255.0f) + float(c.b));
        int64_t twice = 2 * (int64_t(c.d) * covered + (int64_t(c.s) - int64_t(c.d)) * c.b);
        ASSERT_EQ(twice % int64_t(covered), 0) << "not a half: " << c.b << " " << c.destAlpha;
        // The case in each colour channel in turn, the other channels equal on both sides.
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t others = 0x5A5A5Au & ~(0xFFu << shift);
            uint32_t source = (c.b << 24) | others | (c.s << shift);
            uint32_t dest = (c.destAlpha << 24) | others | (c.d << shift);
            uint32_t expected = ReferenceCopy(source, dest, true, true, true);
            uint32_t exactHalfUp = uint32_t((twice / int64_t(covered) + 1) / 2);
            ASSERT_NE((expected >> shift) & 0xFF, exactHalfUp) << "the float steps round this one up";
            ForEachVectorLimit([&](uint32_t bits) {
                TestImage src(kWidth, 1, true, source), dst(kWidth, 1, true, dest);
                DrawableKernels::CopyPixels(dst.Surface(), src.Surface(), {0, 0, int32_t(kWidth), 1}, {0, 0},
                                            nullptr, {0, 0}, true);
                for (uint32_t x = 0; x < kWidth; ++x)
                    EXPECT_EQ(dst.At(x, 0), expected) << std::hex << source << " on " << dest << std::dec
                                                      << " at " << x << " bits " << bits;
            });
        }
    }
}

TEST(DrawableKernels, CopyChannelAndInvalidCodes) {
    TestImage src(2, 2, true, 0x80C01020), dst(2, 2, true, 0x11223344);
    DrawableKernels::CopyChannel(dst.Surface(), src.Surface(), {0, 0, 2, 2}, {0, 0}, 1, 8); // red to alpha
    EXPECT_EQ(dst.At(0, 0), 0xC0223344u);
    DrawableKernels::CopyChannel(dst.Surface(), src.Surface(), {0, 0, 2, 2}, {0, 0}, 8, 4); // alpha to blue
    EXPECT_EQ(dst.At(0, 0), 0xC0223380u);
    for (int32_t bad : {0, 3, 5, 16, -1}) {
        DrawableKernels::CopyChannel(dst.Surface(), src.Surface(), {0, 0, 2, 2}, {0, 0}, bad, 1);
        EXPECT_EQ(dst.At(0, 0), 0xC0223380u);
    }
}

TEST(DrawableKernels, ColorTransformClampsAndFoldsOnOpaque) {
    TestImage img(2, 1, true, 0xFFC80A00);
    const float half[8] = {0.5f, 1, 1, 1, 0, 0, 0.5f, 0};
    DrawableKernels::ColorTransform(img.Surface(), {0, 0, 1, 1}, half);
    // red: 200 / 255 x 0.5 x 256 = 100.39; green: 10 / 255 x 256 = 10.04; blue: 0.5 x 256 = 128;
    // alpha: 255 / 255 x 256 clamps to 255.
    EXPECT_EQ(img.At(0, 0), 0xFF640A80u);
    EXPECT_EQ(img.At(1, 0), 0xFFC80A00u); // outside the rectangle
    TestImage opaque(1, 1, false, 0xFFC8C8C8);
    const float alphaHalf[8] = {1, 1, 1, 0.5f, 0, 0, 0, 0};
    DrawableKernels::ColorTransform(opaque.Surface(), {0, 0, 1, 1}, alphaHalf);
    EXPECT_EQ(opaque.At(0, 0), 0xFF646464u); // 200 x 0.5 via the fold
}

TEST(DrawableKernels, CompareWrapsAndMarksAlphaOnlyDifferences) {
    TestImage a(3, 1, true), b(3, 1, true), out(3, 1, true);
    a.Put(0, 0, 0xFF102030), b.Put(0, 0, 0xFF102030); // identical
    a.Put(1, 0, 0x80102030), b.Put(1, 0, 0xFF102030); // alpha only: 0x80 - 0xFF = 0x81
    a.Put(2, 0, 0xFF100000), b.Put(2, 0, 0xFF200001); // 0x10 - 0x20 wraps to 0xF0
    DrawableKernels::Compare(out.Surface(), a.Surface(), b.Surface());
    EXPECT_EQ(out.At(0, 0), 0xFF000000u);
    EXPECT_EQ(out.At(1, 0), 0x81FFFFFFu);
    EXPECT_EQ(out.At(2, 0), 0xFFF000FFu);
}

TEST(DrawableKernels, MergePaletteMapAndThreshold) {
    TestImage src(2, 2, true, 0xFFFFFFFF), dst(2, 2, true, 0xFF000000);
    const uint32_t m[4] = {128, 300, 0, 256};
    DrawableKernels::Merge(dst.Surface(), src.Surface(), {0, 0, 2, 2}, {0, 0}, m);
    EXPECT_EQ(dst.At(0, 0), 0xFF7FFF00u); // 255 x 128 >> 8 = 127; 300 counts as 256

    static uint32_t tables[4][256] = {};
    tables[0][0x10] = 0x00000100; // a red entry carrying into green
    TestImage pm(1, 1, true, 0x40102030), pmOut(1, 1, true);
    DrawableKernels::PaletteMap(pmOut.Surface(), pm.Surface(), {0, 0, 1, 1}, {0, 0}, tables, 1);
    EXPECT_EQ(pmOut.At(0, 0), 0x40002130u);

    TestImage th(4, 1, true), thOut(4, 1, true, 0x01010101);
    th.Put(0, 0, 0x80FFFFFF), th.Put(1, 0, 0x80000000), th.Put(2, 0, 0x7F000000), th.Put(3, 0, 0x81000000);
    uint32_t n = DrawableKernels::Threshold(thOut.Surface(), th.Surface(), {0, 0, 4, 1}, {0, 0}, 4,
                                            0x80123456, 0xFFFF0000, 0xFF000000, false);
    EXPECT_EQ(n, 2u); // alpha only
    EXPECT_EQ(thOut.Pixels(), (std::vector<uint32_t>{0xFFFF0000, 0xFFFF0000, 0x01010101, 0x01010101}));
    n = DrawableKernels::Threshold(thOut.Surface(), th.Surface(), {0, 0, 4, 1}, {0, 0}, 0, 0x80000000,
                                   0xFF00FF00, 0xFF000000, true);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(thOut.Pixels(), (std::vector<uint32_t>{0x80FFFFFF, 0x80000000, 0xFF00FF00, 0x81000000}));
    n = DrawableKernels::Threshold(thOut.Surface(), th.Surface(), {0, 0, 4, 1}, {0, 0}, 9, 0, 0, 0, false);
    EXPECT_EQ(n, 0u);
}

TEST(DrawableKernels, ScrollActsAsFromAnUnchangedCopy) {
    const uint32_t A = 0xFF0000AA, B = 0xFF0000BB, C = 0xFF0000CC, D = 0xFF0000DD;
    struct Case {
        int32_t dx, dy;
        std::vector<uint32_t> expected;
    } cases[] = {
        {-1, 0, {B, C, D, D}}, {1, 0, {A, A, B, C}},  {2, 0, {A, B, A, B}},
        {0, 0, {A, B, C, D}},  {-5, 0, {A, B, C, D}},
    };
    for (const Case& c : cases) {
        TestImage img(4, 1, true);
        img.Put(0, 0, A), img.Put(1, 0, B), img.Put(2, 0, C), img.Put(3, 0, D);
        DrawableKernels::Scroll(img.Surface(), c.dx, c.dy);
        EXPECT_EQ(img.Pixels(), c.expected) << c.dx;
    }
    for (int32_t dy : {1, -1}) {
        TestImage col(1, 4, true);
        col.Put(0, 0, A), col.Put(0, 1, B), col.Put(0, 2, C), col.Put(0, 3, D);
        DrawableKernels::Scroll(col.Surface(), 0, dy);
        EXPECT_EQ(col.Pixels(),
                  dy > 0 ? (std::vector<uint32_t>{A, A, B, C}) : (std::vector<uint32_t>{B, C, D, D}));
    }
}

namespace {
struct VectorOutput : DrawablePixelOutput {
    std::vector<uint32_t> values;
    void WriteValue(uint32_t v) override { values.push_back(v); }
};
struct VectorInput : DrawablePixelInput {
    std::vector<uint32_t> values;
    size_t next = 0;
    uint32_t GetValueCount() const override { return uint32_t(values.size()); }
    uint32_t ReadValue() override { return values[next++]; }
};
} // namespace

TEST(DrawableKernels, PixelReadsAndWrites) {
    TestImage img(3, 2, true, 0x40000000);
    DrawableKernels::SetPixel(img.Surface(), 1, 1, 0xFF123456, false); // keeps alpha 0x40
    DrawableKernels::SetPixel(img.Surface(), 3, 0, 0xFFFFFFFF, true);  // outside
    EXPECT_EQ(DrawableKernels::GetPixel(img.Surface(), 1, 1), 0x40123456u);
    EXPECT_EQ(DrawableKernels::GetPixel(img.Surface(), 3, 0), 0u);
    EXPECT_EQ(DrawableKernels::GetPixel(img.Surface(), 0, -1), 0u);

    VectorInput in;
    in.values = {1, 2, 3, 4, 5};
    EXPECT_FALSE(DrawableKernels::SetPixels(img.Surface(), {0, 0, 3, 2}, &in)); // runs out after five
    VectorOutput out;
    DrawableKernels::GetPixels(img.Surface(), {0, 0, 3, 2}, &out);
    EXPECT_EQ(out.values, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0x40000000}));
}

TEST(DrawableKernels, ColourBoundsHistogramAndHitTests) {
    TestImage img(8, 6, true, 0);
    EXPECT_EQ(DrawableKernels::GetColorBoundsRect(img.Surface(), 0xFFFFFFFF, 0xFF00FF00, true),
              DrawableRect());
    img.Put(2, 1, 0xFF00FF00), img.Put(5, 3, 0xFF00FF00);
    EXPECT_EQ(DrawableKernels::GetColorBoundsRect(img.Surface(), 0xFFFFFFFF, 0xFF00FF00, true),
              (DrawableRect{2, 1, 6, 4}));
    EXPECT_EQ(DrawableKernels::GetColorBoundsRect(img.Surface(), 0xFF000000, 0, false),
              (DrawableRect{2, 1, 6, 4}));

    TestImage opaque(4, 4, false, 0xFF102030);
    std::vector<uint32_t> counts(1024);
    DrawableKernels::Histogram(opaque.Surface(), {-5, -5, 50, 50}, counts.data());
    EXPECT_EQ(counts[768 + 255], 16u);
    EXPECT_EQ(counts[0x10], 16u);
    EXPECT_EQ(counts[256 + 0x20], 16u);

    // Rectangle form: the opaque pixel at (5, 3) of img, point (10, 10) moves the rectangle.
    EXPECT_TRUE(DrawableKernels::HitTestRect(img.Surface(), {10, 10}, {15, 13, 16, 14}, 0xFF));
    EXPECT_FALSE(DrawableKernels::HitTestRect(img.Surface(), {10, 10}, {16, 13, 18, 14}, 0xFF));
    // Image form: second image of one opaque pixel, placed so it meets (5, 3) exactly.
    TestImage dot(2, 2, true, 0);
    dot.Put(0, 0, 0xFF000000);
    EXPECT_TRUE(DrawableKernels::HitTestImage(img.Surface(), {0, 0}, dot.Surface(), {5, 3}, 1, 1));
    EXPECT_FALSE(DrawableKernels::HitTestImage(img.Surface(), {0, 0}, dot.Surface(), {6, 3}, 1, 1));
    EXPECT_FALSE(
        DrawableKernels::HitTestImage(img.Surface(), {0, 0}, dot.Surface(), {8, 3}, 1, 1)); // past the edge
    EXPECT_TRUE(DrawableKernels::HitTestImage(img.Surface(), {1, 1}, dot.Surface(), {6, 4}, 1, 1));
}

// Every table mask gives a sequence through all of 1 .. 2^bits - 1.
TEST(DrawableKernels, DissolveMasksAreMaximal) {
    for (uint32_t k = 0; k < 24; ++k) {
        uint32_t mask = DrawableKernels::GetDissolveMask(k == 0 ? 1u : (1u << k));
        uint32_t bits = 32 - uint32_t(__builtin_clz(mask));
        uint64_t period = 0;
        uint32_t h = 1;
        do {
            h = (h >> 1) ^ ((h & 1) ? mask : 0u);
            ++period;
        } while (h != 1 && period <= (1u << bits));
        EXPECT_EQ(period, (uint64_t(1) << bits) - 1) << "entry " << k << " mask " << std::hex << mask;
        EXPECT_GE((uint64_t(1) << bits) - 1, k == 0 ? 1u : (uint64_t(1) << k)) << "entry " << k;
    }
}

TEST(DrawableKernels, PixelDissolveReachesEveryPixelAndStaysInside) {
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{10, 10}, {256, 256}, {7, 3}}) {
        TestImage img(w + 4, h + 4, true, 0);
        int32_t seed = DrawableKernels::PixelDissolve(img.Surface(), img.Surface(), true,
                                                      {0, 0, int32_t(w), int32_t(h)}, {2, 2}, 1,
                                                      int32_t(w * h), 0xFFFFFFFF);
        EXPECT_NE(seed, 0);
        for (uint32_t y = 0; y < h + 4; ++y)
            for (uint32_t x = 0; x < w + 4; ++x) {
                bool inside = x >= 2 && y >= 2 && x < w + 2 && y < h + 2;
                ASSERT_EQ(img.At(x, y), inside ? 0xFFFFFFFFu : 0u)
                    << w << "x" << h << " at " << x << "," << y;
            }
    }
    // Seeds of 0 and below act as 1 (no index -1, no endless loop).
    for (int32_t seed : {0, -1, -123456}) {
        TestImage a(4, 4, true, 0), b(4, 4, true, 0);
        DrawableKernels::PixelDissolve(a.Surface(), a.Surface(), true, {0, 0, 4, 4}, {0, 0}, seed, 5,
                                       0xFFFFFFFF);
        DrawableKernels::PixelDissolve(b.Surface(), b.Surface(), true, {0, 0, 4, 4}, {0, 0}, 1, 5,
                                       0xFFFFFFFF);
        EXPECT_EQ(a.Pixels(), b.Pixels());
    }
    // Between images the region is limited by the destination point once.
    TestImage src(4, 4, true, 0xFF00FF00), dst(4, 4, true, 0);
    DrawableKernels::PixelDissolve(dst.Surface(), src.Surface(), false, {0, 0, 4, 4}, {1, 1}, 1, 9, 0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(dst.At(x, y), x >= 1 && y >= 1 ? 0xFF00FF00u : 0u);
    EXPECT_EQ(
        DrawableKernels::PixelDissolve(dst.Surface(), src.Surface(), false, {0, 0, 4, 4}, {4, 0}, 1, 9, 0),
        0);
}

// A call writes the seed's own pixel and then one per count, so a run of calls each continuing
// from the last result covers one more pixel per call (two on the first); the region is clipped
// to the destination on every side before the sequence is sized by it.
TEST(DrawableKernels, PixelDissolveStartsAtTheSeedsPixel) {
    struct Case {
        DrawableRect rect;
        DrawablePoint at;
        int32_t count;
        uint32_t visible; // pixels of the region inside the 10 x 10 destination
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {0, 0}, 1, 100}, {{0, 0, 10, 10}, {0, 0}, 3, 100}, {{0, 0, 10, 10}, {0, 0}, 0, 100},
        {{0, 0, 3, 7}, {3, 5}, 1, 15},    {{0, 0, 3, 7}, {-1, -1}, 1, 12},
    };
    for (const Case& c : cases) {
        for (bool same : {true, false}) {
            TestImage dst(10, 10, true, 0), src(10, 10, true, 0xFF00FF00);
            int32_t seed = 1;
            uint32_t lastCount = 0;
            for (uint32_t round = 1; round <= c.visible + 2; ++round) {
                seed = DrawableKernels::PixelDissolve(dst.Surface(), same ? dst.Surface() : src.Surface(), same,
                                                      c.rect, c.at, seed, c.count, 0xFFFFFFFF);
                uint32_t written = 0;
                for (uint32_t p : dst.Pixels())
                    written += p != 0;
                uint64_t expected = c.count == 0 ? 1 : std::min<uint64_t>(1 + uint64_t(round) * c.count, c.visible);
                ASSERT_EQ(written, expected) << "round " << round << " at " << c.at.x << "," << c.at.y;
                lastCount = written;
            }
            EXPECT_EQ(lastCount, c.count == 0 ? 1u : c.visible);
            // Every pixel written lies in the region placed at the destination point.
            for (uint32_t y = 0; y < 10; ++y)
                for (uint32_t x = 0; x < 10; ++x) {
                    int64_t rx = int64_t(x) - c.at.x, ry = int64_t(y) - c.at.y;
                    bool inside = rx >= 0 && ry >= 0 && rx < c.rect.x2 && ry < c.rect.y2;
                    if (!inside) {
                        ASSERT_EQ(dst.At(x, y), 0u) << x << "," << y;
                    }
                }
        }
    }
}

TEST(DrawableNoise, NoiseFollowsTheGeneratorColumnByColumn) {
    TestImage img(3, 2, true), grey(3, 2, false);
    DrawableNoise::Noise(img.Surface(), 42, 10, 200, 1 | 4 | 8, false);
    DrawableNoise::Noise(grey.Surface(), 42, 0, 255, 8, true);
    RandomGenerator r(42), g(42);
    const float range = 190.0f;
    for (uint32_t x = 0; x < 3; ++x)
        for (uint32_t y = 0; y < 2; ++y) {
            uint32_t red = uint32_t(10.0f + r.NextFloat() * range) & 0xFF;
            uint32_t blue = uint32_t(10.0f + r.NextFloat() * range) & 0xFF;
            uint32_t alpha = uint32_t(10.0f + r.NextFloat() * range) & 0xFF;
            EXPECT_EQ(img.At(x, y), (alpha << 24) | (red << 16) | blue);
            uint32_t v = uint32_t(g.NextFloat() * 255.0f / 255.0f * 255.0f) & 0xFF;
            g.NextFloat(); // the alpha draw is made on an opaque image too
            EXPECT_EQ(grey.At(x, y), 0xFF000000u | (v << 16) | (v << 8) | v);
        }
    TestImage flat(2, 2, true);
    DrawableNoise::Noise(flat.Surface(), 1, 77, 77, 7, false);
    EXPECT_EQ(flat.At(1, 1), 0xFF4D4D4Du);
}

namespace {
// The lattice noise worked directly from its definition, in the same single precision.
float RefLattice(const int32_t p[4], uint32_t k) {
    uint32_t h = k ^ (k << 13);
    uint32_t v = (uint32_t(p[3]) + h * (uint32_t(p[2]) + uint32_t(p[1]) * h * h)) & 0x7FFFFFFF;
    return 1.0f - float(v) / 1073741824.0f;
}
float RefSmooth(const int32_t p[4], int32_t x, int32_t y) {
    int32_t m = p[0];
    auto L = [&](int64_t k) { return RefLattice(p, uint32_t(k)); };
    int64_t n = int64_t(x) + int64_t(y) * m;
    return (L(n - 1) + L(n + 1) + L(n - m) + L(n + m)) * 0.125f +
           (L(n - m - 1) + L(n - m + 1) + L(n + m - 1) + L(n + m + 1)) * 0.0625f + L(n) * 0.25f;
}
} // namespace

TEST(DrawableNoise, PerlinNoiseAtChosenPixels) {
    const int32_t rows[8][4] = {{67, 19937, 178757, 7978189}, {97, 21701, 100511, 2200591},
                                {73, 23209, 499321, 9218263}, {19, 44497, 422861, 6200351},
                                {59, 43261, 300589, 9299317}, {17, 33461, 475333, 1200809},
                                {23, 96557, 457117, 6267011}, {43, 28657, 199669, 2299553}};
    PerlinNoiseParams params;
    params.baseX = 8, params.baseY = 6, params.numOctaves = 2, params.seed = 5, params.channelOptions = 15;
    params.offsets[0][0] = 0.25f, params.offsetCount = 1;
    TestImage img(16, 12, true), again(16, 12, true);
    DrawableNoise::PerlinNoise(img.Surface(), params);
    params.seed = 13; // seed + 8 picks the same prime rows
    DrawableNoise::PerlinNoise(again.Surface(), params);
    EXPECT_EQ(img.Pixels(), again.Pixels());
    params.seed = 5;

    for (auto [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {3, 7}, {15, 11}}) {
        uint32_t expected = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t* p = rows[((k + 5) * -3) & 7];
            float sum = 0, total = 0, amp = 1, fx = 2.0f / 8, fy = 2.0f / 6;
            for (int o = 0; o < 2; ++o) {
                float X = float(x) * fx + (o == 0 ? 0.25f : 0.0f), Y = float(y) * fy;
                int32_t ix = int32_t(X), iy = int32_t(Y);
                float sx = (1 - std::cos((X - float(ix)) * 3.1415927f)) * 0.5f;
                float sy = (1 - std::cos((Y - float(iy)) * 3.1415927f)) * 0.5f;
                float n = (RefSmooth(p, ix, iy) * (1 - sx) + RefSmooth(p, ix + 1, iy) * sx) * (1 - sy) +
                          (RefSmooth(p, ix + 1, iy + 1) * sx + RefSmooth(p, ix, iy + 1) * (1 - sx)) * sy;
                sum += (n + 1) * 0.5f * amp;
                total += amp;
                fx *= 2, fy *= 2, amp *= 0.5f;
            }
            uint32_t v = uint32_t(sum / total * 255.0f) & 0xFF;
            expected |= v << (k == 3 ? 24 : 16 - 8 * k);
        }
        EXPECT_EQ(img.At(x, y), expected) << x << "," << y;
    }
    // Red, green and blue use different rows.
    uint32_t c = img.At(3, 7);
    EXPECT_FALSE(((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF));
    // Grey: one value in all three colour channels; opaque: alpha 255.
    TestImage grey(4, 4, false);
    params.grayScale = true;
    DrawableNoise::PerlinNoise(grey.Surface(), params);
    uint32_t g = grey.At(2, 2);
    EXPECT_EQ(g >> 24, 0xFFu);
    EXPECT_EQ((g >> 16) & 0xFF, g & 0xFF);
    EXPECT_EQ((g >> 8) & 0xFF, g & 0xFF);
}
