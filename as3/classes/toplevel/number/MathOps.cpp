#include "as3/classes/toplevel/number/MathOps.h"

#include <cmath>

#include "kernel/Random.h"

namespace Rediduduv {
namespace AS3 {

const MathOps::Constant MathOps::kConstants[kConstantCount] = {
    {"LN10", 2.302585092994046},     {"E", 2.718281828459045},      {"LN2", 0.6931471805599453},
    {"LOG10E", 0.4342944819032518},  {"LOG2E", 1.4426950408889634}, {"PI", 3.141592653589793},
    {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
};

double MathOps::Abs(double x) {
    return std::fabs(x);
}

double MathOps::Atan2(double y, double x) {
    if (std::isinf(y)) {
        double f = x == INFINITY ? 0.25 : x == -INFINITY ? 0.75 : 0.5;
        return y > 0 ? M_PI * f : -M_PI * f;
    }
    return std::atan2(y, x);
}

double MathOps::Pow(double base, double exponent) {
    if (exponent == 0)
        return 1;
    if ((base == 1 || base == -1) && !std::isfinite(exponent))
        return NAN;
    return std::pow(base, exponent);
}

double MathOps::Round(double x) {
    // -0 rounds to +0, as the floor of -0 + 0.5 gives (the reference answers so too).
    if (!std::isfinite(x) || x == 0)
        return x == 0 ? 0.0 : x;
    // -0.5 up to -0 round to -0, where the floor of the sum would give +0. The sum is a double:
    // 0.49999999999999994 + 0.5 is 1.
    if (x < 0 && x >= -0.5)
        return -0.0;
    return std::floor(x + 0.5);
}

double MathOps::RandomFromStep(uint32_t step) {
    return double(step) / 4294967296.0;
}

double MathOps::Random() {
    return RandomFromStep(NextGlobalRandom());
}

} // namespace AS3
} // namespace Rediduduv
