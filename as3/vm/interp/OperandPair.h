// Operand preparation of the binary numeric instructions: both operands converted in place,
// the right one popped, the result written over the left one.
#pragma once

#include <cstdint>

#include "as3/vm/interp/WordCode.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

// The 32-bit integer instructions on converted operands (shift counts taken mod 32, products
// and sums wrapping): lshift, rshift, bitand, bitor, bitxor, add_i, subtract_i, multiply_i.
inline int32_t IntBinaryResult(uint32_t op, int32_t x, int32_t y) {
    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    switch (op) {
    case kOp_lshift:
        return int32_t(ux << (uy & 31));
    case kOp_rshift:
        return x >> (uy & 31);
    case kOp_bitand:
        return int32_t(ux & uy);
    case kOp_bitor:
        return int32_t(ux | uy);
    case kOp_bitxor:
        return int32_t(ux ^ uy);
    case kOp_add_i:
        return int32_t(ux + uy);
    case kOp_subtract_i:
        return int32_t(ux - uy);
    default: // multiply_i
        return int32_t(ux * uy);
    }
}

struct OperandPair {
    template <class T> struct Prepared {
        bool ok;
        T right;
        // The left operand's payload, or a scratch zero when a conversion raised.
        T* left;
    };

    // The top value (right operand) is converted first, the left one only when that succeeded;
    // the top value is always popped.
    static Prepared<int32_t> PopInt32(AS3Value*& top);
    static Prepared<uint32_t> PopUInt32(AS3Value*& top);
    static Prepared<double> PopNumber(AS3Value*& top);
};

} // namespace AS3
} // namespace Rediduduv
