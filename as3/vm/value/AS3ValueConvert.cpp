// Conversions of script values to Boolean, Number, int, uint, primitives and strings, and the
// number text the machine prints. Number text and parsing never go through the process locale.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/string/StringBuilder.h"
#include "rir/string/ASStringPool.h"
#include "rir/string/NumberUtil.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Printed for thunks, vtable indices and both closure kinds by ToString and AppendToStringBuffer,
// and for function objects by Describe.
constexpr char kFunctionText[] = "function Function() {}";
constexpr uint32_t kErrorNotPrimitive = 1050;

// A null String is a real node, the null entry of its own pool, and not a null pointer. The
// argument is dereferenced, so it must not be nullptr itself.
bool IsNullStringNode(const RIr::ASStringEntry* e) {
    return e == e->pool->GetNullEntry();
}

RIr::ASString ConstString(RIr::ASStringPool* pool, const char* text) {
    return pool->CreateConstStringRef(text, strlen(text), 0);
}

// A primitive that is still an object (a default value that answered an object) raises 1050,
// naming the class of the object converted.
bool ThrowNotPrimitive(VMInterface* vm, const AS3Value& object) {
    // Without a machine nothing can be raised, so the caller gets false with no exception from
    // here. The result is false in every case, which lets callers return this call directly.
    if (vm) {
        const RIr::ASString name = object.AsObject() ? vm->GetTraitsName(object.AsObject())
                                                     : vm->GetStringManager().GetEmptyString();
        vm->ThrowTypeError(ErrorInfo(kErrorNotPrimitive, vm->GetStringManager(), {name}));
    }
    return false;
}

// The number hint's primitive of an object value; false (with the error raised) when there is
// none or the default value answered an object again.
bool NumberPrimitiveOf(const AS3Value& value, AS3Value& primitive) {
    if (!value.ToPrimitiveNumber(primitive))
        return false;
    // A null object passes as a primitive and later converts to 0. Turning back non-null objects
    // is what keeps ToNumber and ToInt32 from recursing without end.
    if (primitive.GetKind() == AS3Value::kObject && primitive.AsObject())
        return ThrowNotPrimitive(value.GetObjectVM(), value);
    return true;
}

bool IsPrimitiveForString(AS3Value::Kind kind) {
    // Relies on the order of the kinds, with undefined, Boolean and the numbers up to kNumber.
    // Objects are excluded even when null.
    return kind <= AS3Value::kNumber || kind == AS3Value::kString;
}

} // namespace

// Numbers and text ------------------------------------------------------------------------------

bool IsNumberWhitespace(uint32_t c) {
    return RIr::IsWhitespaceChar(c);
}

int32_t DoubleToInt32(double x) {
    // NaN, the infinities and both zeros become 0, and the later cast needs a finite value anyway.
    if (!std::isfinite(x) || x == 0.0)
        return 0;
    // Flooring the magnitude and not x itself rounds toward zero, so -1.9 becomes -1 and not -2.
    double a = std::floor(std::fabs(x));
    // Wraps modulo 2^32 when the magnitude does not fit: 4294967297.5 is floored to 4294967297 and
    // leaves 1.
    if (a > 4294967295.0)
        a = std::fmod(a, 4294967296.0);
    uint32_t u = uint32_t(a); // 0 <= a < 2^32 here
    // The sign is put back in unsigned arithmetic, where wrapping is well defined: -1.0 gives 1,
    // then 0xFFFFFFFF, which is -1. A positive 2147483648 becomes -2147483648.
    return int32_t(x < 0 ? 0u - u : u);
}

size_t Int32ToText(int32_t v, char* buffer, size_t size) {
    // The longest text, "-2147483648", has 11 characters, so the conversion itself cannot run out
    // of room.
    char text[16];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    // The length leaves one byte for the terminator, which to_chars does not write. Text that does
    // not fit is cut, and with size 0 nothing is written and 0 is returned.
    size_t n = std::min(size_t(r.ptr - text), size ? size - 1 : 0);
    if (size) {
        memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    return n;
}

size_t UInt32ToText(uint32_t v, char* buffer, size_t size) {
    char text[16];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    // Cuts as Int32ToText does: at most size - 1 characters, the terminator not counted in the
    // result.
    size_t n = std::min(size_t(r.ptr - text), size ? size - 1 : 0);
    if (size) {
        memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    return n;
}

size_t AS3NumberToString(char* buffer, size_t size, double v) {
    char out[48];
    size_t length = 0;
    // The range is tested before the cast, which would be undefined for a value outside int; NaN
    // fails the comparisons too. Since -0.0 equals 0 it takes this path and prints as "0".
    if (v >= -2147483648.0 && v < 2147483648.0 && double(int32_t(v)) == v) {
        length = Int32ToText(int32_t(v), out, sizeof out);
    } else if (std::isnan(v)) {
        memcpy(out, "NaN", length = 3);
    } else if (std::isinf(v)) {
        length = v > 0 ? 8 : 9;
        memcpy(out, v > 0 ? "Infinity" : "-Infinity", length);
    } else {
        // The shortest digits that read back as the same double, placed by the language's
        // rules: plain notation for decimal exponents from -6 to 20, else d.ddde+-x.
        char scratch[48];
        // 1234.5 comes out as "1.2345e+03". The steps below split that into the digits 12345,
        // their count k = 5 and the exponent 3.
        std::to_chars_result r =
            std::to_chars(scratch, scratch + sizeof scratch - 1, v, std::chars_format::scientific);
        const char* p = scratch;
        const char* end = r.ptr;
        if (*p == '-')
            out[length++] = *p++;
        // The shortest form of a double has at most 17 digits, so this array holds them all.
        char digits[24];
        int k = 0;
        for (; p < end && *p != 'e'; ++p) {
            if (*p != '.' && k < int(sizeof digits))
                digits[k++] = *p;
        }
        int exponent = 0;
        bool negative = false;
        if (p < end && *p == 'e') {
            ++p;
            negative = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            for (; p < end; ++p)
                exponent = exponent * 10 + (*p - '0');
        }
        // For 1234.5 the exponent 3 gives n = 4, so four digits stand before the point. Zero or a
        // negative n means the value is below 1.
        const int n = (negative ? -exponent : exponent) + 1; // digits before the decimal point
        // All digits lie before the point and zeros fill up to it: 1e20 has k = 1 and n = 21,
        // giving a 1 and twenty zeros.
        if (k <= n && n <= 21) {
            memcpy(out + length, digits, size_t(k));
            length += size_t(k);
            for (int z = k; z < n; ++z)
                out[length++] = '0';
        } else if (0 < n && n <= 21) {
            // The point falls inside the digits: with n = 4 and k = 5, 12345 is written as 1234.5.
            memcpy(out + length, digits, size_t(n));
            length += size_t(n);
            out[length++] = '.';
            memcpy(out + length, digits + n, size_t(k - n));
            length += size_t(k - n);
        } else if (-6 < n && n <= 0) {
            // A small value gets -n zeros after the point: 0.00012 has the digits 12 and n = -3,
            // so "0." is followed by 000 and 12.
            out[length++] = '0';
            out[length++] = '.';
            for (int z = 0; z < -n; ++z)
                out[length++] = '0';
            memcpy(out + length, digits, size_t(k));
            length += size_t(k);
        } else {
            // Exponent form for the rest: 1.5e-7 has n = -6 and just misses the branch above, and
            // 1e21 has n = 22.
            out[length++] = digits[0];
            if (k > 1) {
                out[length++] = '.';
                memcpy(out + length, digits + 1, size_t(k - 1));
                length += size_t(k - 1);
            }
            // The exponent is n - 1, written with its sign but without padding, so 1.5e-7 prints
            // "e-7" where to_chars gave "e-07".
            length += size_t(snprintf(out + length, sizeof out - length, "e%c%d", n - 1 < 0 ? '-' : '+',
                                      n - 1 < 0 ? 1 - n : n - 1));
        }
    }
    if (size == 0)
        return 0;
    // A buffer that is too small gets the front part of the text, still terminated, and the
    // returned length is that of the part written.
    if (length > size - 1)
        length = size - 1;
    memcpy(buffer, out, length);
    buffer[length] = 0;
    return length;
}

double StringToNumber(const char* text, size_t length) {
    if (length == 0)
        return 0.0;
    const char* end = text + length;
    // White space may follow a number, but anything else makes the whole text NaN. All the parses
    // below use this one rule.
    auto onlyWhitespaceFrom = [&](size_t pos) {
        return RIr::SkipWhitespace(text + pos, length - pos) == end;
    };

    size_t stop = 0;
    double result = RIr::ParseFloatPrefix(text, length, &stop);
    // A nonzero number settles the matter: "12 " is 12 and "12abc" is NaN. NaN and zero need a
    // closer look, as either may mean that the decimal parse did not take in the whole text.
    if (!std::isnan(result) && result != 0.0)
        return onlyWhitespaceFrom(stop) ? result : RIr::NumberUtil::NaN();
    // A zero keeps its sign ("-0", "-1e-400" are -0); white space alone is +0.
    if (stop >= length)
        return std::isnan(result) ? 0.0 : result;
    if (result == 0.0 && onlyWhitespaceFrom(stop))
        return result;
    size_t consumed = 0;
    // Reached when the decimal parse gave NaN before the end, or a zero with more than white space
    // after it. The text is read again from its start as an integer, and leftovers still make it
    // NaN.
    result = RIr::ParseIntRadix(text, length, 0, &consumed);
    if (std::isnan(result))
        return result;
    return onlyWhitespaceFrom(consumed) ? result : RIr::NumberUtil::NaN();
}

const char* NamespaceKindName(int32_t kind) {
    switch (kind) {
    case 0:
        return "public";
    case 1:
        return "protected";
    case 2:
        return "static protected";
    case 3:
        return "private";
    case 4:
        return "explicit";
    case 5:
        return "package internal";
    default:
        return "Invalid Namespace type";
    }
}

// Conversions -----------------------------------------------------------------------------------

bool AS3Value::ToBoolean() const {
    switch (GetKind()) {
    case kBoolean:
        return first_.byte != 0;
    case kInt:
    case kUInt:
        return first_.u32 != 0;
    case kNumber:
        // NaN and both zeros are false.
        return !std::isnan(first_.number) && first_.number != 0.0;
    case kThunk:
    case kVTableIndex:
    case kThunkClosure:
    case kVTableIndexClosure:
        return true;
    case kString:
        // Null and the empty text are false. The contents are not interpreted, so "0" and "false"
        // are both true.
        return first_.string && !IsNullStringNode(first_.string) && first_.string->size != 0;
    case kObject:
        return first_.object != nullptr;
    default:
        return false;
    }
}

// The hint steers objects: it is passed on to the machine for a non-null one, while for null 0 and
// 1 give +0 and 2 gives the text "null". Under other hints a null object leaves out unwritten
// although the answer is true.
bool AS3Value::ToPrimitive(StringManager* strings, AS3Value& out, int hint) const {
    switch (GetKind()) {
    case kUndefined:
    case kBoolean:
    case kInt:
    case kUInt:
    case kNumber:
    case kString:
        out = *this;
        return true;
    case kNamespace:
        // A namespace stands for its URI as a string, so later steps of an addition or conversion
        // treat it as text.
        if (first_.object)
            out.SetString(AsNamespace()->GetUri());
        else
            out.SetNull();
        return true;
    case kObject:
        if (first_.object) {
            VMInterface* vm = GetObjectVM();
            // False comes back both for a failed conversion and for an object without a machine.
            return vm && vm->ToPrimitiveOfObject(first_.object, out, hint);
        }
        if (hint == 0 || hint == 1) {
            out.SetNumber(0.0);
        } else if (hint == 2) {
            // Making the text needs the string manager; a caller that passes none gets null and
            // has to supply the text itself.
            if (strings)
                out.SetStringNode(strings->GetBuiltinEntry(kBuiltinNull));
            else
                out.SetNull();
        }
        return true;
    default:
        // Functions, method indices and traits have no primitive of their own.
        out.SetNumber(0.0);
        return true;
    }
}

bool AS3Value::ToPrimitiveNumber(AS3Value& out) const {
    // A null String is not caught here: ToPrimitive copies it unchanged, and ToNumber makes it 0
    // afterwards.
    if (GetKind() == kObject && !first_.object) {
        out.SetNumber(0.0);
        return true;
    }
    return ToPrimitive(nullptr, out, 1);
}

bool AS3Value::ToNumber(double& out) const {
    switch (GetKind()) {
    case kUndefined:
        out = RIr::NumberUtil::NaN();
        return true;
    case kBoolean:
        out = first_.byte ? 1.0 : 0.0;
        return true;
    case kInt:
        out = first_.i32;
        return true;
    case kUInt:
        out = first_.u32;
        return true;
    case kNumber:
        out = first_.number;
        return true;
    case kString:
        // The null node is tested first so that its own characters are not parsed.
        out =
            IsNullStringNode(first_.string) ? 0.0 : StringToNumber(first_.string->chars, first_.string->size);
        return true;
    case kObject:
        if (!first_.object) {
            out = 0.0;
            return true;
        }
        break;
    default:
        break;
    }
    AS3Value primitive;
    // Non-null objects, namespaces and functions end here. A namespace is parsed from its URI text
    // and a function gives 0; an object's primitive is checked first, so the recursion is one step
    // deep.
    return NumberPrimitiveOf(*this, primitive) && primitive.ToNumber(out);
}

bool AS3Value::ToInt32(int32_t& out) const {
    switch (GetKind()) {
    case kUndefined:
    case kThunk:
        out = 0;
        return true;
    case kBoolean:
        out = first_.byte ? 1 : 0;
        return true;
    case kInt:
    case kUInt:
        // A uint keeps its bits: 4294967295 is read as -1, the same wrap that DoubleToInt32 gives
        // for that number.
        out = first_.i32;
        return true;
    case kNumber:
        out = DoubleToInt32(first_.number);
        return true;
    case kString: {
        double d = 0.0;
        if (!ToNumber(d))
            return false;
        // Text goes through Number first, so "4294967297" wraps to 1 and text that is no number
        // gives 0.
        out = DoubleToInt32(d);
        return true;
    }
    case kObject:
        if (!first_.object) {
            out = 0;
            return true;
        }
        break;
    default:
        break;
    }
    AS3Value primitive;
    return NumberPrimitiveOf(*this, primitive) && primitive.ToInt32(out);
}

bool AS3Value::ToUInt32(uint32_t& out) const {
    int32_t i = 0;
    if (!ToInt32(i))
        return false;
    // The wrap modulo 2^32 is the same for both signs, so the bits of the int result serve as they
    // are: 4294967295 passes through -1 and comes back, and -1 becomes 4294967295.
    out = uint32_t(i);
    return true;
}

// inOut supplies the pool for the new text, so it must already hold a string on entry. A method
// index leaves it as it was and still answers true.
bool AS3Value::ToString(RIr::ASString& inOut) const {
    RIr::ASStringPool* pool = inOut.GetPool();
    char text[48];
    switch (GetKind()) {
    case kUndefined:
        inOut = ConstString(pool, "undefined");
        return true;
    case kBoolean:
        inOut = ConstString(pool, first_.byte ? "true" : "false");
        return true;
    // A number's text is a result: loose, interned only where it is used as a name.
    case kInt:
        // The arguments are evaluated before the call, so text is filled by the time CreateLoose
        // reads it. The same holds for the two number kinds below.
        inOut.AssignEntry(pool->CreateLoose(text, Int32ToText(first_.i32, text, sizeof text)));
        return true;
    case kUInt:
        inOut.AssignEntry(pool->CreateLoose(text, UInt32ToText(first_.u32, text, sizeof text)));
        return true;
    case kNumber:
        inOut.AssignEntry(pool->CreateLoose(text, AS3NumberToString(text, 40, first_.number)));
        return true;
    case kThunk:
    case kVTableIndex:
    case kThunkClosure:
    case kVTableIndexClosure:
        inOut = ConstString(pool, kFunctionText);
        return true;
    case kMethodIndex:
        return true;
    case kInstanceTraitsKind:
    case kClassTraitsKind:
        inOut.SetEmpty();
        return true;
    case kString:
        // The null node is replaced by the text "null", so the result is an ordinary string and no
        // longer null.
        if (IsNullStringNode(first_.string))
            inOut = ConstString(pool, "null");
        else
            inOut.AssignEntry(first_.string);
        return true;
    case kNamespace:
        if (first_.object)
            inOut = AsNamespace()->GetUri();
        else
            inOut = ConstString(pool, "null");
        return true;
    case kObject: {
        if (!first_.object) {
            inOut = ConstString(pool, "null");
            return true;
        }
        AS3Value primitive;
        // Passing no string manager is enough because null, the one case where ToPrimitive would
        // use it, was answered above.
        if (!ToPrimitive(nullptr, primitive, 2))
            return false;
        // Stricter than the test for numbers: a null object as the primitive raises as well. A
        // null String passes and becomes "null".
        if (!IsPrimitiveForString(primitive.GetKind()))
            return ThrowNotPrimitive(GetObjectVM(), *this);
        return primitive.ToString(inOut);
    }
    default:
        return true;
    }
}

// Gives text by the same rules as ToString but writes it straight to the buffer, so a number needs
// no string of its own. Method indices and traits append nothing.
bool AS3Value::AppendToStringBuffer(StringBuilder& buffer) const {
    char text[48];
    switch (GetKind()) {
    case kUndefined:
        buffer.AppendBuffer("undefined", 9);
        return true;
    case kBoolean:
        // The length is given separately and must match the word chosen: 4 for true, 5 for false.
        buffer.AppendBuffer(first_.byte ? "true" : "false", first_.byte ? 4 : 5);
        return true;
    case kInt:
        buffer.AppendBuffer(text, ptrdiff_t(Int32ToText(first_.i32, text, sizeof text)));
        return true;
    case kUInt:
        buffer.AppendBuffer(text, ptrdiff_t(UInt32ToText(first_.u32, text, sizeof text)));
        return true;
    case kNumber:
        buffer.AppendBuffer(text, ptrdiff_t(AS3NumberToString(text, 40, first_.number)));
        return true;
    case kThunk:
    case kVTableIndex:
    case kThunkClosure:
    case kVTableIndexClosure:
        buffer.AppendBuffer(kFunctionText, ptrdiff_t(sizeof kFunctionText - 1));
        return true;
    case kString:
        if (IsNullStringNode(first_.string))
            buffer.AppendBuffer("null", 4);
        else
            buffer.AppendBuffer(first_.string->chars, ptrdiff_t(first_.string->size));
        return true;
    case kNamespace:
        if (first_.object) {
            const RIr::ASString& uri = AsNamespace()->GetUri();
            buffer.AppendBuffer(uri.ToCStr(), ptrdiff_t(uri.GetSize()));
        } else {
            buffer.AppendBuffer("null", 4);
        }
        return true;
    case kObject: {
        if (!first_.object) {
            buffer.AppendBuffer("null", 4);
            return true;
        }
        VMInterface* vm = GetObjectVM();
        AS3Value primitive;
        if (!ToPrimitive(vm ? &vm->GetStringManager() : nullptr, primitive, 2))
            return false;
        // Unlike in ToString, a null object is accepted as the primitive here and the recursion
        // appends "null".
        if (primitive.GetKind() == kObject && primitive.AsObject())
            return ThrowNotPrimitive(vm, *this);
        return primitive.AppendToStringBuffer(buffer);
    }
    default:
        return true;
    }
}

// Describes a value without converting objects to primitives: an object is named by its class, so
// no valueOf or toString is asked for.
RIr::ASString AS3Value::Describe(StringManager& strings) const {
    RIr::ASStringPool* pool = strings.GetPool();
    char text[48];
    switch (GetKind()) {
    case kUndefined:
    case kBoolean:
    case kInt:
    case kUInt:
    case kNumber: {
        RIr::ASString s = strings.GetEmptyString();
        // The answer can be ignored because ToString succeeds for these five kinds without asking
        // the machine.
        ToString(s);
        return s;
    }
    case kThunk:
        return ConstString(pool, "thunk");
    case kMethodIndex: {
        size_t n = UInt32ToText(first_.u32, text, sizeof text);
        return ConstString(pool, "Method ind: ").Concat(pool->CreateStringFromChars(text, n));
    }
    case kVTableIndex: {
        size_t n = Int32ToText(first_.i32, text, sizeof text);
        return ConstString(pool, "VTable ind: ").Concat(pool->CreateStringFromChars(text, n));
    }
    case kString:
        if (IsNullStringNode(first_.string))
            return strings.GetBuiltin(kBuiltinNull);
        return RIr::ASString(first_.string);
    case kNamespace: {
        if (!first_.object)
            return strings.GetBuiltin(kBuiltinNull);
        const Namespace* ns = AsNamespace();
        RIr::ASString s = ConstString(pool, NamespaceKindName(ns->GetKind()));
        // The URI follows the kind name after a space when there is one, so kind 0 with no URI
        // reads just "public".
        if (!ns->GetUri().IsEmpty())
            s = s.ConcatCString(" ").Concat(ns->GetUri());
        return s;
    }
    case kObject: {
        if (!first_.object)
            return strings.GetBuiltin(kBuiltinNull);
        VMInterface* vm = GetObjectVM();
        if (!vm)
            return strings.GetEmptyString();
        // Tested ahead of the class form, so a function object reads like the function kinds do in
        // ToString and not as "[object ...]".
        if (vm->GetTraitsTypeCode(first_.object) == kTraitsTypeFunction)
            return ConstString(pool, kFunctionText);
        bool isClass = vm->IsClassObject(first_.object);
        RIr::ASString s = ConstString(pool, isClass ? "[class " : "[object ");
        return s.Concat(vm->GetTraitsName(first_.object)).ConcatCString("]");
    }
    case kThunkClosure:
        return ConstString(pool, "ThunkClosure");
    case kVTableIndexClosure:
        return ConstString(pool, "VTableIndClosure");
    default:
        return strings.GetEmptyString();
    }
}

RIr::ASString ValueToString(StringManager& strings, const AS3Value& value) {
    RIr::ASString s = strings.GetEmptyString();
    // A failed conversion becomes the empty string, which the caller cannot tell from a real empty
    // result. An exception raised on the way is not cleared here.
    if (!value.ToString(s))
        s.SetEmpty();
    return s;
}

bool AS3Value::ConvertToStringInPlace(StringManager& strings) {
    RIr::ASString s = strings.GetEmptyString();
    // The text is built aside and stored on success alone, so a failure keeps the old value. Null
    // does not stay null: it becomes the text "null".
    if (!ToString(s))
        return false;
    SetString(s);
    return true;
}

bool AS3Value::ConvertToNumberInPlace() {
    double d = 0.0;
    // The value is replaced only after the conversion succeeded. AbstractLessThan relies on
    // success leaving a Number here, which it then reads with AsNumber.
    if (!ToNumber(d))
        return false;
    SetNumber(d);
    return true;
}

bool AS3Value::ConvertToUInt32InPlace() {
    uint32_t u = 0;
    if (!ToUInt32(u))
        return false;
    // The kind changes to uint along with the value, so an int of -1 becomes the uint 4294967295.
    SetUInt(u);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
