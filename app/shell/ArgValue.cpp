// ArgValue conversions. Out-of-range numbers are clamped rather than left to undefined
// conversions.
#include "app/shell/ArgValue.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "kernel/string/MessageFormatter.h"

namespace Rediduduv::Platform {

namespace {

// Each stored value answers reads as integer, float, Boolean or text by converting on demand from
// the one form it holds. Single values ignore the index, while a list asks the element at that
// index for its own first value and answers zero, false or empty text past the end. Conversions
// are not cached, so reading leaves the object unchanged.
int32_t ArgValueClampInt(double value) {
    if (std::isnan(value))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double is
    // undefined: 3e9 gives INT32_MAX, while -2.7 passes both tests and gives -2.
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(value); // truncates toward zero
}

} // namespace

int32_t ArgValueString::GetInt(size_t) const {
    // strtoll saturates at its own limits, so even a very long digit string reaches the clamps
    // below. Base 10 reads "0x10" as 0, and text without a leading number also gives 0.
    long long value = strtoll(text_.ToCStr(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

float ArgValueString::GetFloat(size_t) const {
    return float(atof(text_.ToCStr()));
}

bool ArgValueString::GetBool(size_t) const {
    // The wording does not count: "false" and "0" both read as true here.
    return !text_.IsEmpty();
}

String ArgValueString::GetString(size_t) const {
    return text_;
}

int32_t ArgValueInt::GetInt(size_t) const {
    return value_;
}

float ArgValueInt::GetFloat(size_t) const {
    return float(value_);
}

bool ArgValueInt::GetBool(size_t) const {
    return value_ != 0;
}

String ArgValueInt::GetString(size_t) const {
    return FormatMessageToString("{0}", value_);
}

int32_t ArgValueFloat::GetInt(size_t) const {
    return ArgValueClampInt(double(value_));
}

float ArgValueFloat::GetFloat(size_t) const {
    return value_;
}

bool ArgValueFloat::GetBool(size_t) const {
    return value_ != 0.0f;
}

String ArgValueFloat::GetString(size_t) const {
    return FormatMessageToString("{0}", value_);
}

int32_t ArgValueBool::GetInt(size_t) const {
    return value_ ? 1 : 0;
}

float ArgValueBool::GetFloat(size_t) const {
    return value_ ? 1.0f : 0.0f;
}

bool ArgValueBool::GetBool(size_t) const {
    return value_;
}

String ArgValueBool::GetString(size_t) const {
    return String(value_ ? "true" : "false");
}

void ArgValueList::Add(ArgValue* value) {
    if (value)
        values_.PushBack(Ptr<ArgValue>(value));
}

int32_t ArgValueList::GetInt(size_t index) const {
    ArgValue* value = GetAt(index);
    return value ? value->GetInt(0) : 0;
}

float ArgValueList::GetFloat(size_t index) const {
    ArgValue* value = GetAt(index);
    return value ? value->GetFloat(0) : 0.0f;
}

bool ArgValueList::GetBool(size_t index) const {
    ArgValue* value = GetAt(index);
    return value ? value->GetBool(0) : false;
}

String ArgValueList::GetString(size_t index) const {
    ArgValue* value = GetAt(index);
    return value ? value->GetString(0) : String();
}

} // namespace Rediduduv::Platform
