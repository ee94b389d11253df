// Array-index tests of script values.
#include <cmath>

#include "as3/vm/value/AS3Value.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The largest uint32_t, held in 64 bits so that a running value can be compared with it before
// being narrowed.
constexpr uint64_t kMaxIndex = 4294967295u;

// Accepts one spelling per index, so "0" and "42" pass while "", "007", "+1" and "1.0" fail. The
// index is written on success only.
bool IndexFromText(const char* text, size_t length, uint32_t& index) {
    if (length == 0 || (text[0] == '0' && length > 1))
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        // The value is at most 4294967295 here, so ten times it plus 9 fits in 64 bits.
        // "4294967295" passes and "4294967296" fails.
        value = value * 10 + uint64_t(c - '0');
        // Stop before a long run of digits can overflow.
        if (value > kMaxIndex)
            return false;
    }
    index = uint32_t(value);
    return true;
}

bool IndexFromNumber(double d, uint32_t& index) {
    // NaN fails every comparison, so it is rejected here too.
    if (!(d >= 0.0 && d <= double(kMaxIndex)) || d != std::floor(d))
        return false;
    // The range test must come first, since converting an out-of-range double to uint32_t is
    // undefined. -0.0 passes as 0, and 3.5 fails the floor test.
    index = uint32_t(d);
    return true;
}

} // namespace

bool GetArrayIndexFromString(const RIr::ASString& s, uint32_t& index) {
    const RIr::ASStringEntry* e = s.GetEntry();
    if (!e || e == e->pool->GetNullEntry())
        return false;
    return IndexFromText(e->chars, e->size, index);
}

// Strings must be spelled as IndexFromText demands; for the numeric kinds the result of ToUInt32
// decides.
bool AS3Value::GetArrayIndex(const AS3Value& value, uint32_t& index) {
    switch (value.GetKind()) {
    case kString:
        if (value.IsNull())
            return false;
        return IndexFromText(value.AsStringNode()->chars, value.AsStringNode()->size, index);
    case kInt:
    case kUInt:
    case kNumber:
        return value.ToUInt32(index);
    default:
        return false;
    }
}

bool AS3Value::IsArrayIndexValue(const AS3Value& value, uint32_t& index) {
    switch (value.GetKind()) {
    case kInt:
        if (value.AsInt() < 0)
            return false;
        index = uint32_t(value.AsInt());
        return true;
    case kUInt:
        index = value.AsUInt();
        return true;
    case kNumber:
        return IndexFromNumber(value.AsNumber(), index);
    case kString: {
        if (value.IsNull())
            return false;
        const RIr::ASStringEntry* e = value.AsStringNode();
        // Unlike GetArrayIndex, this judges the converted number and not its spelling; text that
        // converts to NaN is rejected.
        return IndexFromNumber(StringToNumber(e->chars, e->size), index);
    }
    default:
        return false;
    }
}

} // namespace AS3
} // namespace Rediduduv
