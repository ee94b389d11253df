// Software draw of an image into a drawable image: placement by the matrix (pixel centres), source-
// over compositing, the colour transform, the clip, a draw of an image into itself and a singular
// matrix. Expected pixels are worked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "render/image/drawable/DrawableDrawBitmap.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

struct Img {
    ImageData data;
    std::vector<uint8_t> bytes;
    uint32_t width, height;
    bool transparent;

    Img(uint32_t w, uint32_t h, bool isTransparent, uint32_t fill = 0)
        : bytes(size_t(w) * h * 4), width(w), height(h), transparent(isTransparent) {
        data.format = ImageFormat_RGBA8;
        data.plane.width = w;
        data.plane.height = h;
        data.plane.pitch = uint64_t(w) * 4;
        data.plane.dataSize = bytes.size();
        data.plane.data = bytes.data();
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                Put(x, y, fill);
    }
    DrawableSurface Surface() const { return DrawableSurface(&data, width, height, transparent); }
    uint32_t At(uint32_t x, uint32_t y) const { return Surface().Get(x, y); }
    void Put(uint32_t x, uint32_t y, uint32_t c) { Surface().Set(x, y, c); }
};

constexpr uint32_t A = 0xFFFF0000, B = 0xFF00FF00, C = 0xFF0000FF, D = 0xFFFFFFFF;

// [A B; C D]
void FillQuad(Img& q) {
    q.Put(0, 0, A);
    q.Put(1, 0, B);
    q.Put(0, 1, C);
    q.Put(1, 1, D);
}

DrawBitmapParams WithMatrix(float a, float b, float c, float d, float tx, float ty) {
    DrawBitmapParams p;
    p.matrix = Matrix2x4(a, c, 0, tx, b, d, 0, ty);
    return p;
}

} // namespace

TEST(DrawableDrawBitmap, PlacesPixelsByTheMatrix) {
    struct Probe {
        uint32_t x, y, colour;
    };
    struct Case {
        const char* name;
        DrawBitmapParams params;
        std::vector<Probe> probes;
    } cases[] = {
        {"translate",
         WithMatrix(1, 0, 0, 1, 1, 1),
         {{1, 1, A}, {2, 1, B}, {1, 2, C}, {2, 2, D}, {0, 0, 0}, {3, 3, 0}}},
        {"scale 2", WithMatrix(2, 0, 0, 2, 0, 0), {{0, 0, A}, {1, 1, A}, {3, 0, B}, {0, 3, C}, {3, 3, D}}},
        {"flip x", WithMatrix(-1, 0, 0, 1, 2, 0), {{0, 0, B}, {1, 0, A}, {0, 1, D}, {2, 0, 0}}},
        {"half off the image", WithMatrix(1, 0, 0, 1, -1, 3), {{0, 3, B}, {1, 3, 0}, {0, 2, 0}}},
    };
    Img source(2, 2, true);
    FillQuad(source);
    for (const Case& c : cases) {
        Img dest(4, 4, true);
        DrawableDrawBitmap::Draw(dest.Surface(), source.Surface(), c.params);
        for (const Probe& p : c.probes)
            EXPECT_EQ(dest.At(p.x, p.y), p.colour) << c.name << " at " << p.x << "," << p.y;
    }
}

TEST(DrawableDrawBitmap, CompositesSourceOverWithTheColourTransform) {
    // Half-transparent red over opaque blue: red 255 x 128/255, blue 255 x (1 - 128/255).
    Img over(1, 1, false, 0xFF0000FF);
    Img half(1, 1, true, 0x80FF0000);
    DrawableDrawBitmap::Draw(over.Surface(), half.Surface(), DrawBitmapParams());
    EXPECT_EQ(over.At(0, 0), 0xFF80007Fu);

    // Alpha halved over a transparent pixel keeps the colour; red dropped and blue added.
    struct Case {
        float cx[8];
        uint32_t expected;
    } cases[] = {
        {{1, 1, 1, 0.5f, 0, 0, 0, 0}, 0x80FF0000u},
        {{0, 1, 1, 1, 0, 0, 1, 0}, 0xFF0000FFu},
        {{1, 1, 1, 0, 0, 0, 0, 0}, 0x00000000u}, // nothing left to draw
    };
    for (const Case& c : cases) {
        Img dest(1, 1, true);
        Img red(1, 1, true, A);
        DrawBitmapParams p;
        std::copy(c.cx, c.cx + 8, p.cxform);
        DrawableDrawBitmap::Draw(dest.Surface(), red.Surface(), p);
        EXPECT_EQ(dest.At(0, 0), c.expected);
    }
}

// "alpha" (11) multiplies the destination's alpha by the source's, "erase" (12) by its complement;
// the colour comes back through 8-bit premultiplied storage: c' = round(c x a / 255), then
// c' x 255 / a rounded to nearest with halves down. Worked by hand for source alpha 0x44 (68):
// 0x22 -> 9 -> 33.75 -> 0x22; 0x44 -> 18 -> 67.5 -> 0x43; 0x66 -> 27 -> 101.25 -> 0x65; erase leaves
// alpha 187: 0x20 -> 23 -> 31.36 -> 0x1F; 0x60 -> 70 -> 95.45 -> 0x5F. An opaque destination keeps
// its pixels, and pixels outside the drawn source are untouched.
TEST(DrawableDrawBitmap, AlphaAndEraseChangeOnlyTheDestinationsAlpha) {
    struct Case {
        int32_t mode;
        bool transparent;
        uint32_t dest, source, expected;
    } cases[] = {
        {11, true, 0xFF224466, 0x44AABBCC, 0x44224365}, {12, true, 0xFF202060, 0x44AABBCC, 0xBB1F1F5F},
        {11, false, 0xFF224466, 0x44AABBCC, 0xFF224466}, {12, false, 0xFF202060, 0x44AABBCC, 0xFF202060},
        {11, true, 0xFF224466, 0x00000000, 0x00000000}, {12, true, 0xFF224466, 0xFF000000, 0x00000000},
        {12, true, 0x80FFFFFF, 0x00123456, 0x80FFFFFF},
    };
    for (const Case& c : cases) {
        Img dest(2, 1, c.transparent, c.dest);
        Img source(1, 1, true, c.source);
        DrawBitmapParams p;
        p.blendMode = c.mode;
        DrawableDrawBitmap::Draw(dest.Surface(), source.Surface(), p);
        EXPECT_EQ(dest.At(0, 0), c.expected) << "mode " << c.mode << " dest " << std::hex << c.dest;
        EXPECT_EQ(dest.At(1, 0), c.dest);
    }
}

TEST(DrawableDrawBitmap, ClipsSelfDrawsAndSingularMatrices) {
    Img source(2, 2, true);
    FillQuad(source);
    Img clipped(4, 4, true);
    DrawBitmapParams p = WithMatrix(2, 0, 0, 2, 0, 0);
    p.hasClip = true;
    p.clip = DrawableRect{1, 0, 3, 1};
    DrawableDrawBitmap::Draw(clipped.Surface(), source.Surface(), p);
    EXPECT_EQ(clipped.At(0, 0), 0u);
    EXPECT_EQ(clipped.At(1, 0), A);
    EXPECT_EQ(clipped.At(2, 0), B);
    EXPECT_EQ(clipped.At(3, 0), 0u);
    EXPECT_EQ(clipped.At(1, 1), 0u);

    // Drawn into itself one pixel right: every pixel comes from the unchanged image.
    Img row(3, 1, true);
    row.Put(0, 0, A);
    row.Put(1, 0, B);
    DrawableDrawBitmap::Draw(row.Surface(), row.Surface(), WithMatrix(1, 0, 0, 1, 1, 0));
    EXPECT_EQ(row.At(0, 0), A);
    EXPECT_EQ(row.At(1, 0), A);
    EXPECT_EQ(row.At(2, 0), B);

    Img untouched(2, 2, true);
    DrawableDrawBitmap::Draw(untouched.Surface(), source.Surface(), WithMatrix(1, 2, 2, 4, 0, 0));
    EXPECT_EQ(untouched.At(0, 0), 0u);
    EXPECT_EQ(untouched.At(1, 1), 0u);
}
