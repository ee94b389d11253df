// Operand preparation of the binary numeric instructions: both operands converted in place,
// the right one popped, the result written over the left one.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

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
