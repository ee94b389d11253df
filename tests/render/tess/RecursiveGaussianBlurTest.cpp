#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/tess/RecursiveGaussianBlur.h"

namespace Rediduduv {
namespace Render {
namespace {

TEST(RecursiveGaussianBlur, ParametersFollowTheRadius) {
    // Below the minimum radius (0 included) the filter is that of 0.62.
    auto p0 = RecursiveGaussianBlur::ParamsFor(0.0f);
    auto pmin = RecursiveGaussianBlur::ParamsFor(0.62f);
    EXPECT_EQ(p0.pad, 4u);
    EXPECT_EQ(p0.b1, pmin.b1);
    EXPECT_EQ(p0.gain, pmin.gain);
    // The gain makes the filter sum to one.
    for (float r : {0.0f, 1.0f, 4.99f, 5.0f, 12.0f}) {
        auto p = RecursiveGaussianBlur::ParamsFor(r);
        EXPECT_NEAR(p.gain + p.b1 + p.b2 + p.b3, 1.0f, 1e-5f) << r;
    }
    // sigma 2.5 (radius 5) takes the second formula for q.
    auto below = RecursiveGaussianBlur::ParamsFor(4.98f), at = RecursiveGaussianBlur::ParamsFor(5.0f);
    EXPECT_FLOAT_EQ(at.q, 0.98711f * 2.5f - 0.96330f);
    EXPECT_FLOAT_EQ(below.q, 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * 2.49f));
    EXPECT_EQ(at.pad, 8u);
}

struct BlurPlane {
    int w, h, pitch;
    std::vector<uint8_t> px;
    BlurPlane(int width, int height, int p, uint8_t fill)
        : w(width), h(height), pitch(p), px(size_t(p) * height, fill) {}
    uint8_t& At(int x, int y) { return px[size_t(y) * pitch + x]; }
};

TEST(RecursiveGaussianBlur, SinglePixelSpreadsSymmetrically) {
    BlurPlane img(41, 1, 41, 0);
    img.At(20, 0) = 200;
    RecursiveGaussianBlur blur;
    blur.image = img.px.data();
    blur.pitch = 41;
    blur.width = 41;
    blur.height = 1;
    Array<float> floats;
    Array<uint8_t> bytes;
    ASSERT_TRUE(blur.BlurHorizontal(4.0f, floats, bytes));
    EXPECT_LT(img.At(20, 0), 200);
    EXPECT_GT(img.At(20, 0), img.At(22, 0));
    for (int d = 1; d < 12; ++d)
        EXPECT_NEAR(img.At(20 - d, 0), img.At(20 + d, 0), 1) << d;
    int sum = 0;
    for (int x = 0; x < 41; ++x)
        sum += img.At(x, 0);
    EXPECT_NEAR(sum, 200, 12);
}

TEST(RecursiveGaussianBlur, UniformRegionFadesOnlyAtItsBordersAndTheRestIsUntouched) {
    // A 20x16 region at (5, 3) of a 40x30 image with a wider pitch.
    BlurPlane img(40, 30, 48, 7);
    for (int y = 3; y < 19; ++y)
        for (int x = 5; x < 25; ++x)
            img.At(x, y) = 255;
    const std::vector<uint8_t> before = img.px;
    RecursiveGaussianBlur blur;
    blur.image = img.px.data();
    blur.pitch = 48;
    blur.xOffset = 5;
    blur.yOffset = 3;
    blur.width = 20;
    blur.height = 16;
    Array<float> floats;
    Array<uint8_t> bytes;
    ASSERT_TRUE(blur.BlurHorizontal(2.0f, floats, bytes));
    ASSERT_TRUE(blur.BlurVertical(0.0f, floats, bytes));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 48; ++x)
            if (x < 5 || x >= 25 || y < 3 || y >= 19) {
                ASSERT_EQ(img.px[size_t(y) * 48 + x], before[size_t(y) * 48 + x]) << x << "," << y;
            }
    EXPECT_GE(img.At(15, 10), 250); // interior stays near 255 (no wrap past 255 either)
    EXPECT_LT(img.At(5, 10), 200);  // the outside counts as 0
    EXPECT_LT(img.At(15, 3), 255);
    // An empty region is refused.
    blur.width = 0;
    EXPECT_FALSE(blur.BlurHorizontal(1.0f, floats, bytes));
}

TEST(RecursiveGaussianBlur, StepEdgeRisesSmoothlyAtEveryRadius) {
    Array<float> floats;
    Array<uint8_t> bytes;
    for (float r : {0.0f, 0.5f, 1.0f, 3.0f, 7.5f}) {
        BlurPlane img(96, 1, 96, 0);
        for (int x = 48; x < 96; ++x)
            img.At(x, 0) = 255;
        RecursiveGaussianBlur blur;
        blur.image = img.px.data();
        blur.pitch = 96;
        blur.width = 96;
        blur.height = 1;
        ASSERT_TRUE(blur.BlurHorizontal(r, floats, bytes));
        // Rising across the step (one step of slack for the filter's small ripple), and
        // about half-way at the step itself.
        for (int x = 30; x < 70; ++x)
            EXPECT_LE(int(img.At(x, 0)), int(img.At(x + 1, 0)) + 1) << "r " << r << " x " << x;
        EXPECT_NEAR((img.At(47, 0) + img.At(48, 0)) / 2.0, 127.5, 40) << r;
        EXPECT_GE(img.At(70, 0), 250) << r;
        EXPECT_LE(img.At(26, 0), 5) << r;
    }
}

} // namespace
} // namespace Render
} // namespace Rediduduv
