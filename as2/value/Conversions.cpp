// How a script-2 value becomes a number, an integer, a boolean, a string, an object or a
// function: the kind decides, several kinds by the SWF version, and objects answer through their
// "valueOf" and "toString" members.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "kernel/string/String.h"
#include "kernel/string/StringToDouble.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringEntry.h"
#include "rir/string/ASStringPool.h"
#include "rir/string/NumberUtil.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Conversions branch on the kind byte and build on one another: the integer forms and
// multiplication read through ToNumber, and addition first reduces both sides with ToPrimitive.
// Objects may run script on the way: CallConversionMethod looks up a built-in member, calls it and
// reports whether it was missing, refused for depth or done, and the caller picks its own
// fallback. The environment supplies the SWF version, the movie that handles resolve in, the
// string pool and the nesting counter these calls share. Object pointers are handed out uncounted,
// while functions come back as counted references.
constexpr uint16_t kMaxConversionNesting = 255;

// strtoul's 64-bit answer brought to 32 bits: whatever does not fit saturates.
uint32_t Saturate32(unsigned long long v) {
    // 0xFFFFFFFF read as a signed 32-bit integer is -1, so a text too large for 32 bits ends as -1
    // in StringToNumber.
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

// An empty text also passes; StringToNumber asks only after seeing a leading '0'.
bool OnlyOctalDigits(const char* text) {
    for (; *text; ++text) {
        if (*text < '0' || *text > '7')
            return false;
    }
    return true;
}

// kDone also covers a member that exists but names no function: the result then keeps the value
// the caller gave it, which is undefined for a fresh Value.
enum class MethodOutcome { kMissing, kTooDeep, kDone };

// Reads the member (a built-in name) of the interface and, when it names a function, calls it
// with no arguments into result. The nesting counter bounds conversions calling conversions.
MethodOutcome CallConversionMethod(Environment* env, ObjectInterface* iface, size_t nameIndex, Value* result) {
    const StringContext& st = env->GetStringContext();
    RIr::ASString name(st.global->GetBuiltinName(nameIndex));
    Value member;
    // Looked up before the depth test, so an object without the member takes its caller's fallback
    // even at the nesting limit.
    if (!iface->GetMemberRaw(st, name, &member))
        return MethodOutcome::kMissing;
    if (env->valueOfNesting >= kMaxConversionNesting)
        return MethodOutcome::kTooDeep;
    // With 255 conversions already open the next is refused; valueOf and toString calls count
    // together. No return may be put between this and the decrement, or the environment would lose
    // a level for good.
    ++env->valueOfNesting;
    FunctionRef fn = member.ToFunction(env);
    if (!fn.IsEmpty())
        CallFunction(env, fn, iface, nullptr, 0, result);
    --env->valueOfNesting;
    return MethodOutcome::kDone;
}

// The live display object a handle leads to in the environment's movie.
RIr::DisplayObjectBase* ResolveHandle(Environment* env, RIr::DisplayObjectHandle* handle) {
    // Without an environment there is no movie to resolve in, so a display-object value then
    // counts as having no live object.
    if (!env || !handle)
        return nullptr;
    RIr::DisplayObjectBase* object = handle->ResolveObject(env->GetMovie());
    return object && !object->IsUnloaded() ? object : nullptr;
}

RIr::ASString Builtin(GlobalContext* global, size_t index) {
    return RIr::ASString(global->GetBuiltinName(index));
}

// The text a display-object value stands for: its path while the object lives, else "".
RIr::ASString DisplayObjectText(Environment* env, GlobalContext* global, RIr::DisplayObjectHandle* handle) {
    if (ResolveHandle(env, handle))
        return handle->GetPath();
    return Builtin(global, BuiltinNames::kEmpty);
}

} // namespace

// Three readings are tried in turn: hexadecimal, then whole numbers with an optional sign, then
// decimals with a point or exponent. The final test turns a partial read into false, so "12px" is
// no number although out may already hold a value.
bool StringToNumber(double* out, const char* text) {
    const char* start = text;
    const char* end = text;
    // Tested before the ".Ee" search because E is also a hex digit: "0xE" must read as 14, not as
    // an exponent form.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        char* e = nullptr;
        // strtoull reports overflow only through errno and never clears it, so a stale ERANGE
        // would spoil a good number.
        errno = 0;
        unsigned long long v = std::strtoull(text, &e, 0);
        // 64-bit strtoull does not stop at 32 bits: the clamp keeps "past 2^32 is -1".
        *out = double(int32_t(Saturate32(errno == ERANGE ? ~0ull : v)));
        end = e;
    } else if (!std::strpbrk(text, ".Ee")) {
        double sign = 1;
        if (*text == '-') {
            sign = -1;
            ++text;
        } else if (*text == '+') {
            ++text;
        }
        // The start moves past the sign so that the last test asks whether digits were read, not
        // merely a sign.
        start = text;
        // "-017" becomes -1 * 15 = -15, while "089" has digits beyond 7 and is read as decimal 89.
        // A lone "0" also comes this way and gives 0.
        if (text[0] == '0' && OnlyOctalDigits(text)) {
            char* e = nullptr;
            errno = 0;
            unsigned long long v = std::strtoull(text, &e, 8);
            *out = sign * double(int32_t(Saturate32(errno == ERANGE ? ~0ull : v)));
            end = e;
        } else {
            *out = sign * StringToDouble(text, &end);
        }
    } else {
        *out = StringToDouble(text, &end);
    }
    // "0x" fails here: strtoull takes only the "0" and leaves end on the "x".
    return end && end != start && *end == 0;
}

// Of the kinds, only objects and functions can run script here. Version 0 stands for a missing
// environment.
double Value::ToNumber(Environment* env) const {
    uint8_t version = env ? env->GetVersion() : 0;
    switch (kind_) {
    case kNumber:
        return payload_.number;
    case kInteger:
        return payload_.integer;
    case kBoolean:
        return payload_.boolean ? 1.0 : 0.0;
    case kString: {
        double n = 0;
        return StringToNumber(&n, payload_.string->ToCStr()) ? n : RIr::NumberUtil::NaN();
    }
    case kUndefined:
    case kUnset:
        // Undefined without an environment is NaN, because version 0 lies outside 1 to 6; null in
        // the next case gives 0 there.
        return version >= 1 && version <= 6 ? 0.0 : RIr::NumberUtil::NaN();
    case kNull:
        return version <= 6 ? 0.0 : RIr::NumberUtil::NaN();
    case kDisplayObject:
        return RIr::NumberUtil::NaN();
    case kObject:
    case kFunction: {
        ObjectInterface* iface = ToObjectInterface(env);
        if (!iface)
            return 0.0; // a null object, or a function value without its function
        if (env) {
            Value result;
            // An object with neither an environment nor a valueOf member falls through to its text
            // value below.
            switch (CallConversionMethod(env, iface, BuiltinNames::kValueOf, &result)) {
            case MethodOutcome::kTooDeep:
                return RIr::NumberUtil::NaN();
            case MethodOutcome::kDone:
                // Only plain answers are converted further, so this recursion goes one level: "12"
                // gives 12. An object or undefined as answer gives NaN, even in SWF 6 where
                // undefined itself is 0.
                switch (result.kind_) {
                case kNull:
                case kBoolean:
                case kNumber:
                case kInteger:
                case kString:
                    return result.ToNumber(env);
                default:
                    return RIr::NumberUtil::NaN();
                }
            case MethodOutcome::kMissing:
                break;
            }
        }
        const char* text = iface->GetTextValue(env);
        // No end pointer is passed, so unlike a string value this text is not checked for leftover
        // characters.
        return text ? StringToDouble(text, nullptr) : 0.0;
    }
    default:
        // Properties, named functions and resolve handlers.
        return 0.0;
    }
}

namespace {

// The modulo rule of both integer conversions: the low 32 bits of floor(|n|), negated for a
// negative n.
uint32_t Modulo32(double n) {
    // The floor of the absolute value drops the fraction toward zero, and fmod leaves less than
    // 2^32, which keeps the cast to uint32_t defined. For -4294967297.5: 4294967297, then 1, then
    // negated to 0xFFFFFFFF, which is -1 as signed.
    double m = std::fmod(std::floor(std::fabs(n)), 4294967296.0);
    uint32_t bits = uint32_t(m);
    return n < 0 ? 0u - bits : bits;
}

} // namespace

int32_t Value::ToInt32(Environment* env) const {
    if (kind_ == kInteger)
        return payload_.integer;
    double n = ToNumber(env);
    // NaN and the infinities must leave here, since casting them to an integer is undefined in
    // C++.
    if (!std::isfinite(n) || n == 0)
        return 0;
    // Inside this range a plain cast truncates: -1.9 gives -1. Beyond it the modulo rule wraps, so
    // 4294967295 gives -1 and 4294967296 gives 0.
    if (n >= -2147483648.0 && n <= 2147483647.0)
        return int32_t(n);
    return int32_t(Modulo32(n));
}

uint32_t Value::ToUInt32(Environment* env) const {
    if (kind_ == kInteger)
        return uint32_t(payload_.integer);
    double n = ToNumber(env);
    if (!std::isfinite(n) || n == 0)
        return 0;
    // Negative numbers take the modulo path, so -1 gives 4294967295, the same bits ToInt32 yields.
    if (n >= 0 && n <= 4294967295.0)
        return uint32_t(n);
    return Modulo32(n);
}

// No script runs here: an object is true by its pointer alone, whatever its valueOf would answer.
// Undefined, null, unset, properties and resolve handlers are false.
bool Value::ToBool(Environment* env) const {
    switch (kind_) {
    case kBoolean:
        return payload_.boolean != 0;
    case kInteger:
        return payload_.integer != 0;
    case kNumber:
        return !std::isnan(payload_.number) && payload_.number != 0;
    case kString: {
        if (payload_.string->GetSize() == 0)
            return false;
        // From SWF 7 any non-empty string is true, "0" included. Earlier versions, and calls
        // without an environment, read it as a number, so "0" and "abc" are false and "1" is true.
        if (env && env->GetVersion() >= 7)
            return true;
        double n = 0;
        return StringToNumber(&n, payload_.string->ToCStr()) && !std::isnan(n) && n != 0;
    }
    case kObject:
        return payload_.object != nullptr;
    case kFunction:
        return payload_.function.function != nullptr;
    case kDisplayObject:
        return ToDisplayObject(env) != nullptr;
    case kUnresolvedClass:
        return true;
    default:
        return false;
    }
}

// Needs a non-null env, since it is read at once for its global context; ToStringEx is the form
// for callers that have only the context.
RIr::ASString Value::ToString(Environment* env, int precision) const {
    return ToStringEx(env, env->GetGlobalContext(), precision);
}

RIr::ASString Value::ToStringEx(Environment* env, GlobalContext* global, int precision) const {
    // The environment's own context wins over the one passed in, so the two need not agree.
    if (env)
        global = env->GetGlobalContext();
    switch (kind_) {
    case kUndefined:
    case kUnset:
        return Builtin(global, BuiltinNames::kUndefinedName);
    case kNull:
        return Builtin(global, BuiltinNames::kNullName);
    case kBoolean:
        return Builtin(global, payload_.boolean ? BuiltinNames::kTrue : BuiltinNames::kFalse);
    case kNumber: {
        char buffer[64];
        // One argument carries two meanings: precision -1 is passed as base 10, precision 15 as
        // -15.
        int radix = precision < 0 ? 10 : -precision;
        return global->CreateString(RIr::NumberToString(payload_.number, buffer, sizeof(buffer), radix));
    }
    case kInteger: {
        // The longest text, "-2147483648", takes 11 characters and a terminator.
        char buffer[16];
        return global->CreateString(RIr::IntToDecimal(payload_.integer, buffer, sizeof(buffer)));
    }
    case kString:
        return RIr::ASString(payload_.string);
    case kFunction:
    case kUnresolvedClass:
        return Builtin(global, BuiltinNames::kTypeFunction);
    case kProperty:
        return global->CreateConstString("[property]");
    case kResolveHandler:
        return global->CreateConstString("[resolveHandler]");
    case kObject:
    case kDisplayObject: {
        ObjectInterface* iface = ToObjectInterface(env);
        if (iface && env) {
            Value result;
            switch (CallConversionMethod(env, iface, BuiltinNames::kToString, &result)) {
            case MethodOutcome::kTooDeep:
                return Builtin(global, BuiltinNames::kTypeObject);
            case MethodOutcome::kDone:
                // The answer is written with the default precision, not the caller's. A toString
                // member that names no function leaves result undefined, so the text is that of
                // undefined.
                return result.ToString(env, -1);
            case MethodOutcome::kMissing:
                break;
            }
        }
        // Reached without an environment or when the toString member is missing; a null object
        // skips on to the generic object text.
        if (kind_ == kObject && payload_.object) {
            if (const char* text = payload_.object->GetTextValue(env))
                return global->CreateString(text);
        }
        if (kind_ == kDisplayObject && payload_.handle)
            return DisplayObjectText(env, global, payload_.handle);
        return Builtin(global, BuiltinNames::kObjectObject);
    }
    default:
        return Builtin(global, BuiltinNames::kBadType);
    }
}

RIr::ASString Value::ToStringForConcat(Environment* env, uint8_t version) const {
    if (kind_ == kUndefined || kind_ == kUnset) {
        GlobalContext* global = env->GetGlobalContext();
        // The version test has a lower bound, so version 0 yields the text of undefined rather
        // than "".
        return Builtin(global, version >= 1 && version <= 6 ? BuiltinNames::kEmpty : BuiltinNames::kUndefinedName);
    }
    return ToString(env, -1);
}

// The pointer is borrowed: a caller that runs script or releases values before using it must count
// it first.
Object* Value::ToObject(Environment* env) const {
    switch (kind_) {
    case kObject:
        return payload_.object;
    case kFunction:
        return payload_.function.function;
    case kUnresolvedClass: {
        // The registry keeps the constructor, so the pointer outlives the reference.
        FunctionRef fn = ResolveNamedFunction(env);
        return fn.function;
    }
    case kDisplayObject: {
        // The script object of the live display object (its glue keeps it).
        DisplayGlue* glue = DisplayGlue::FromDisplayObject(ToDisplayObject(env));
        return glue ? glue->GetScriptObject() : nullptr;
    }
    default:
        // A property's getter would make its object only for this answer, which holds no count.
        return nullptr;
    }
}

ObjectInterface* Value::ToObjectInterface(Environment* env) const {
    Object* object = ToObject(env);
    return object ? object->GetInterface() : nullptr;
}

// The handle is resolved anew on each call because the object can be unloaded between two uses.
RIr::DisplayObjectBase* Value::ToDisplayObject(Environment* env) const {
    if (kind_ != kDisplayObject)
        return nullptr;
    return ResolveHandle(env, payload_.handle);
}

// Kind kObject needs no look, because SetObject and copying turn function objects into kFunction
// values.
FunctionRef Value::ToFunction(Environment* env) const {
    if (kind_ == kFunction)
        return payload_.function;
    if (kind_ == kUnresolvedClass)
        return ResolveNamedFunction(env);
    return FunctionRef();
}

FunctionRef Value::ResolveNamedFunction(Environment* env) const {
    if (kind_ != kUnresolvedClass || !env || !env->GetGlobalContext())
        return FunctionRef();
    return env->GetGlobalContext()->ResolveClass(payload_.string);
}

// For an object without valueOf the text value is tried before ToString, which may call toString.
// A function without valueOf ends as the text for functions.
void Value::ToPrimitive(Value* out, Environment* env) const {
    switch (kind_) {
    case kObject:
    case kDisplayObject:
    case kFunction: {
        ObjectInterface* iface = ToObjectInterface(env);
        if (env && iface) {
            Value result;
            MethodOutcome outcome = CallConversionMethod(env, iface, BuiltinNames::kValueOf, &result);
            // A refused call counts as an answer too: result is still undefined, and that is what
            // out receives.
            if (outcome != MethodOutcome::kMissing) {
                out->Assign(result);
                return;
            }
        }
        if (!env) {
            out->Assign(*this); // no pool to make a text with
            return;
        }
        if (kind_ == kObject && payload_.object) {
            if (const char* text = payload_.object->GetTextValue(env)) {
                out->SetString(env->GetGlobalContext()->CreateString(text).GetEntry());
                return;
            }
        }
        out->SetString(ToString(env, -1).GetEntry());
        return;
    }
    case kUnresolvedClass: {
        FunctionRef fn = ResolveNamedFunction(env);
        if (!fn.IsEmpty())
            out->SetFunction(fn);
        else
            out->Assign(*this);
        return;
    }
    default:
        out->Assign(*this);
        return;
    }
}

void Value::MultiplyBy(Environment* env, const Value& other) {
    // Both numbers are read before SetNumber releases this value, so other may be this very value,
    // as in squaring.
    double a = ToNumber(env);
    double b = other.ToNumber(env);
    SetNumber(a * b);
}

// 1 + "2" joins to "12". Undefined + "a" is "a" in SWF 6 and "undefineda" in SWF 7. A string on
// either side requires a non-null env.
void Value::Add(Environment* env, const Value& other) {
    Value left, right;
    // Left before right, as valueOf may run script with visible effects. The results go to locals,
    // so this value stays intact until the end even when other is the same value.
    ToPrimitive(&left, env);
    other.ToPrimitive(&right, env);
    if (left.GetKind() == kString || right.GetKind() == kString) {
        uint8_t version = env->GetVersion();
        RIr::ASString a = left.ToStringForConcat(env, version);
        RIr::ASString b = right.ToStringForConcat(env, version);
        Rediduduv::String joined(a.ToCStr(), a.GetEntry()->GetSize());
        joined.AppendBuffer(b.ToCStr(), ptrdiff_t(b.GetEntry()->GetSize()));
        // SetString takes its own count before the temporary string gives up its count at the end
        // of the statement.
        SetString(env->GetGlobalContext()->CreateString(joined).GetEntry());
        return;
    }
    // The right side is read first; a valueOf answer that is itself an object can still run script
    // here.
    SetNumber(right.ToNumber(env) + left.ToNumber(env));
}

void Value::SetObjectInterface(ObjectInterface* iface) {
    if (!iface) {
        SetObject(nullptr);
        return;
    }
    int32_t type = int32_t(iface->GetObjectType());
    // Types outside the range still leave an object value, one with a null object. A function's
    // interface ends as a function value, through SetObject.
    SetObject(type >= 6 && type <= 44 ? Object::FromInterface(iface) : nullptr);
}

void Value::SetCharacter(RIr::DisplayObjectBase* object) {
    RIr::DisplayObjectHandle* handle = nullptr;
    if (object && object->IsDisplayObject())
        handle = static_cast<RIr::DisplayObject*>(object)->GetHandle();
    // The kind is compared first because the union holds a handle only for that kind. Storing the
    // same handle again is skipped, which saves a count up and down.
    if (kind_ == kDisplayObject && payload_.handle == handle && handle)
        return;
    SetDisplayObject(handle);
}

} // namespace AS2
} // namespace Rediduduv
