// Math computations with their special cases: atan2 of infinities, pow with a zero exponent and
// a base of one, round of halves, -0 and large values, and random's range from generator steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "as3/classes/toplevel/number/MathOps.h"
#include "kernel/Random.h"
#include "support/Numbers.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

using Rediduduv::Test::kInf;
using Rediduduv::Test::kNaN;
const double kPi = 3.141592653589793;

// Equal values, NaN to NaN, and the sign of zeros.
void ExpectSame(double got, double want, const char* what) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what;
        return;
    }
    EXPECT_EQ(got, want) << what;
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << what;
}

TEST(MathOps, SpecialCases) {
    ExpectSame(MathOps::Atan2(kInf, -kInf), 3 * kPi / 4, "atan2(inf, -inf)");
    ExpectSame(MathOps::Atan2(-kInf, kNaN), -kPi / 2, "atan2(-inf, NaN)");
    ExpectSame(MathOps::Atan2(kInf, kInf), kPi / 4, "atan2(inf, inf)");
    ExpectSame(MathOps::Atan2(1, 1), std::atan2(1.0, 1.0), "atan2(1, 1)");
    ExpectSame(MathOps::Pow(kNaN, 0), 1, "pow(NaN, 0)");
    ExpectSame(MathOps::Pow(kNaN, -0.0), 1, "pow(NaN, -0)");
    ExpectSame(MathOps::Pow(1, kInf), kNaN, "pow(1, inf)");
    ExpectSame(MathOps::Pow(-1, kNaN), kNaN, "pow(-1, NaN)");
    ExpectSame(MathOps::Pow(1, kNaN), kNaN, "pow(1, NaN)");
    ExpectSame(MathOps::Pow(2, 10), 1024, "pow(2, 10)");
    ExpectSame(MathOps::Abs(-0.0), 0.0, "abs(-0)");
    ExpectSame(MathOps::Abs(-kInf), kInf, "abs(-inf)");
}

TEST(MathOps, RoundHalvesUp) {
    struct Case {
        double x, rounded;
    } cases[] = {
        {2.5, 3},
        {-2.5, -2},
        // -0.5 to -0 give -0 (15.8.2.15).
        {-0.5, -0.0},
        {-0.4, -0.0},
        {0.4, 0},
        // -0 itself gives +0, as the floor of -0 + 0.5 does.
        {-0.0, 0.0},
        {-0.6, -1},
        // x + 0.5 is a double: these sums round before the floor.
        {0.49999999999999994, 1},
        {4503599627370497.0, 4503599627370498.0},
        {-4503599627370497.0, -4503599627370496.0},
        {1.5, 2},
        {-1.5, -1},
        {kInf, kInf},
        {kNaN, kNaN},
    };
    for (const Case& c : cases)
        ExpectSame(MathOps::Round(c.x), c.rounded, std::to_string(c.x).c_str());
}

TEST(MathOps, RandomStaysBelowOne) {
    ExpectSame(MathOps::RandomFromStep(0), 0, "step 0");
    EXPECT_LT(MathOps::RandomFromStep(0xFFFFFFFFu), 1.0);
    // The generator's known steps for seed 1, scaled.
    RandomGenerator gen(1);
    EXPECT_EQ(gen.Next(), 1218205676u);
    EXPECT_DOUBLE_EQ(MathOps::RandomFromStep(gen.Next()), 4208184373.0 / 4294967296.0);
    for (int i = 0; i < 1000; ++i) {
        double r = MathOps::Random();
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
}

TEST(MathOps, Constants) {
    EXPECT_STREQ(MathOps::kConstants[0].name, "LN10");
    EXPECT_EQ(MathOps::kConstants[5].value, kPi);
    EXPECT_EQ(MathOps::kConstants[7].value, std::sqrt(2.0));
}

} // namespace
