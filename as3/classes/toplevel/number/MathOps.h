// The computations of the Math class methods that go beyond the C library.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

struct MathOps {
    // The Math constants, in class-member order.
    struct Constant {
        const char* name;
        double value;
    };
    static constexpr uint32_t kConstantCount = 8;
    static const Constant kConstants[kConstantCount];

    static double Abs(double x);
    static double Atan2(double y, double x);
    static double Pow(double base, double exponent);
    static double Round(double x);
    // A 32-bit generator step scaled into [0, 1): the step divided by 2^32.
    static double RandomFromStep(uint32_t step);
    // The process-wide generator's next value in [0, 1).
    static double Random();
};

} // namespace AS3
} // namespace Rediduduv
