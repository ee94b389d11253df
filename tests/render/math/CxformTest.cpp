// Colour-transform products, comparisons and normalisation, and the colour helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/math/Cxform.h"

using namespace Rediduduv::Render;

namespace {

// Compares exactly, without a tolerance, so the inputs must be values whose products and sums are
// exact in binary floating point.
void ExpectCxform(const Cxform& c, const float (&e)[2][4]) {
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(c.M[i][j], e[i][j]) << (i ? "add " : "mul ") << j;
}

float ApplyChannel(const Cxform& c, int ch, float v) {
    return v * c.M[Cxform::kMul][ch] + c.M[Cxform::kAdd][ch];
}

// Four multipliers come first, then four addends. The multipliers are powers of two and the
// addends multiples of 1/8, so the products below carry no rounding.
const Cxform kA(0.5f, 1, 2, 1, 0.125f, 0.25f, 0.375f, 0);
const Cxform kB(2, 0.5f, 1, 0.5f, 0.25f, 0, 0.5f, 0.5f);

} // namespace

TEST(CxformProduct, AppendPrependAndSetProductAgree) {
    // First channel: A then B gives 0.5 * 2 = 1 and 0.125 * 2 + 0.25 = 0.5. The other order adds
    // 0.25 * 0.5 + 0.125 = 0.25, so a swapped operand order shows up in the add row.
    const float aThenB[2][4] = {{1, 0.5f, 2, 0.5f}, {0.5f, 0.125f, 0.875f, 0.5f}};
    const float bThenA[2][4] = {{1, 0.5f, 2, 0.5f}, {0.25f, 0.25f, 1.375f, 0.5f}};

    Cxform c = kA;
    c.Append(kB);
    ExpectCxform(c, aThenB);
    c = kB;
    c.Prepend(kA);
    ExpectCxform(c, aThenB);
    c.SetProduct(kA, kB);
    ExpectCxform(c, aThenB);

    c = kB;
    c.Append(kA);
    ExpectCxform(c, bThenA);
    c = kA;
    c.Prepend(kB);
    ExpectCxform(c, bThenA);
    c.SetProduct(kB, kA);
    ExpectCxform(c, bThenA);

    // The product transforms a channel as the two transforms in turn.
    c.SetProduct(kA, kB);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(ApplyChannel(c, ch, 0.5f), ApplyChannel(kB, ch, ApplyChannel(kA, ch, 0.5f))) << ch;

    // The destination is also the first operand here, so the product must not read entries it has
    // already overwritten.
    c = kA;
    c.SetProduct(c, Cxform::Identity);
    EXPECT_EQ(c, kA);
}

TEST(CxformProduct, NormalizeMultipliesByTheFloatNearestOneOver255) {
    Cxform c(1, 1, 1, 1, 1, 255, -255, 0);
    c.NormalizeAdditive();
    uint32_t bits;
    // Comparing the bit pattern makes even a neighbouring float fail.
    std::memcpy(&bits, &c.M[Cxform::kAdd][0], 4);
    EXPECT_EQ(bits, 0x3B808081u);
    EXPECT_EQ(c.M[Cxform::kAdd][1], 255.0f * 0.003921569f);
    EXPECT_EQ(c.M[Cxform::kAdd][2], -255.0f * 0.003921569f);
    EXPECT_EQ(c.M[Cxform::kAdd][3], 0.0f);
    EXPECT_EQ(c.M[Cxform::kMul][0], 1.0f);

    Cxform s(1, 2, 3, 4, 5, 6, 7, 8);
    // The first factor applies to the multipliers and the second to the addends: 5 * 0.5 = 2.5.
    s.Scale(2, 0.5f);
    const float scaled[2][4] = {{2, 4, 6, 8}, {2.5f, 3, 3.5f, 4}};
    ExpectCxform(s, scaled);
}

TEST(CxformCompare, FloatByFloatComparison) {
    Cxform a, b;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.IsIdentity());

    // Negative zero has different bits but equals zero, so a bytewise comparison would fail here.
    a.M[Cxform::kAdd][2] = -0.0f;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.IsIdentity());

    // NaN differs from itself, so two transforms holding the same NaN must still compare unequal.
    a.M[Cxform::kMul][1] = std::nanf("");
    b.M[Cxform::kMul][1] = std::nanf("");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);

    Cxform almost;
    // This is the next float above 1, which rules out a tolerance in the identity check.
    almost.M[Cxform::kMul][0] = 1.0000001f;
    EXPECT_FALSE(almost.IsIdentity());
    almost.SetIdentity();
    EXPECT_TRUE(almost.IsIdentity());
}

TEST(ColorHelpers, SplitsChannelsIntoFloats) {
    float r, g, b, a;
    Color(0x80FF0000u).GetRGBAFloat(r, g, b, a);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(a, 128.0f / 255.0f);

    // The arguments run red, green, blue, alpha, while the packed value holds alpha in its top
    // byte.
    Color c(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(c.Raw, 0x44112233u);
    uint8_t bytes[4];
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 0x33); // blue first in memory
    EXPECT_EQ(bytes[3], 0x44);
}

TEST(ColorHelpers, LerpColor32RoundsEachByte) {
    struct Case {
        uint32_t a, b;
        float t;
        uint32_t expected;
    };
    // For t = 0.25 each byte is 255 * 0.25 = 63.75, which rounds to 64 = 0x40; truncation would
    // give 0x3F. Equal inputs must come back unchanged for a t that has no exact float.
    const Case cases[] = {
        {0x12345678u, 0x9ABCDEF0u, 0.0f, 0x12345678u},  {0x12345678u, 0x9ABCDEF0u, 1.0f, 0x9ABCDEF0u},
        {0x00FF00FFu, 0xFF00FF00u, 0.5f, 0x80808080u}, // 127.5 rounds up either way
        {0x00000000u, 0xFFFFFFFFu, 0.25f, 0x40404040u}, {0x10203040u, 0x10203040u, 0.7f, 0x10203040u},
    };
    for (const Case& c : cases) {
        uint32_t out = 0;
        EXPECT_EQ(LerpColor32(&out, c.a, c.b, c.t), &out);
        EXPECT_EQ(out, c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
    }
}
