// Operand preparation of the binary numeric instructions.
#include "as3/vm/interp/OperandPair.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Where a failed preparation points the left operand; zeroed on each use, so an operation that
// writes through it leaves nothing behind for the next.
int32_t g_scratchInt;
uint32_t g_scratchUInt;
double g_scratchNumber;

bool ConvertInt(AS3Value& v) {
    int32_t i = 0;
    if (!v.ToInt32(i))
        return false;
    v.SetInt(i);
    return true;
}

bool ConvertUInt(AS3Value& v) {
    return v.ConvertToUInt32InPlace();
}

bool ConvertNumber(AS3Value& v) {
    return v.ConvertToNumberInPlace();
}

template <class T, bool (*Convert)(AS3Value&), T& (*Payload)(AS3Value&)>
OperandPair::Prepared<T> Pop(AS3Value*& top, T& scratch) {
    scratch = T(0);
    OperandPair::Prepared<T> r{false, T(0), &scratch};
    AS3Value& right = top[0];
    if (Convert(right)) {
        r.right = Payload(right);
        AS3Value& left = top[-1];
        if (Convert(left)) {
            r.ok = true;
            r.left = &Payload(left);
        }
    }
    top->~AS3Value();
    --top;
    return r;
}

int32_t& IntPayload(AS3Value& v) {
    return v.GetFirstWordRef().i32;
}
uint32_t& UIntPayload(AS3Value& v) {
    return v.GetFirstWordRef().u32;
}
double& NumberPayload(AS3Value& v) {
    return v.GetFirstWordRef().number;
}

} // namespace

OperandPair::Prepared<int32_t> OperandPair::PopInt32(AS3Value*& top) {
    return Pop<int32_t, ConvertInt, IntPayload>(top, g_scratchInt);
}

OperandPair::Prepared<uint32_t> OperandPair::PopUInt32(AS3Value*& top) {
    return Pop<uint32_t, ConvertUInt, UIntPayload>(top, g_scratchUInt);
}

OperandPair::Prepared<double> OperandPair::PopNumber(AS3Value*& top) {
    return Pop<double, ConvertNumber, NumberPayload>(top, g_scratchNumber);
}

} // namespace AS3
} // namespace Rediduduv
