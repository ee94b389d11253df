// Boolean and Number with their wrapper objects, Number's constants, and the Math object.
#include <math.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "as2/call/Environment.h"
#include "as2/classes/ClassSupport.h"
#include "as2/classes/CoreClasses.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/Prototype.h"
#include "kernel/Random.h"
#include "kernel/ref/Ptr.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/NumberUtil.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// --- Boolean ---

void BooleanToString(const FnCall& call) {
    // When the check gives null, the method returns without writing call.result, so the caller
    // keeps whatever result was there before.
    Object* self = call.CheckThisPtr(ObjectType::kBoolean, "Boolean");
    if (!self)
        return;
    Value value;
    self->GetPrimitiveValue(&value);
    call.result->SetString(value.ToString(call.env).GetEntry());
}

// Works like BooleanToString up to the primitive value, then returns it as a boolean instead of
// text.
void BooleanValueOf(const FnCall& call) {
    Object* self = call.CheckThisPtr(ObjectType::kBoolean, "Boolean");
    if (!self)
        return;
    Value value;
    self->GetPrimitiveValue(&value);
    call.result->SetBoolean(value.ToBool(call.env));
}

const MethodEntry kBooleanMethods[] = {
    {"toString", BooleanToString},
    {"valueOf", BooleanValueOf},
    {nullptr, nullptr},
};

// Boolean(x) converts (false without x); new Boolean(x) keeps the converted value.
void BooleanConstructor(const FnCall& call) {
    // The argument count is tested first, so Arg(0) is not read on an empty call and the value
    // stays false.
    bool value = call.argCount > 0 && call.Arg(0)->ToBool(call.env);
    // Both conditions matter: the static_cast below is only valid for a Boolean wrapper. A plain
    // call, or a construct call with another kind of this, returns the converted value instead.
    if (call.construct && call.ThisHasType(ObjectType::kBoolean)) {
        static_cast<BooleanObject*>(Object::FromInterface(call.thisObject))->value = value ? 1 : 0;
        return;
    }
    call.result->SetBoolean(value);
}

// Makes the bare wrapper only; storing the script's argument in it is left to BooleanConstructor.
Object* CreateBoolean(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) BooleanObject(global->GetCollector());
}

// --- Number ---

void NumberToString(const FnCall& call) {
    Object* self = call.CheckThisPtr(ObjectType::kNumber, "Number");
    if (!self)
        return;
    auto* number = static_cast<NumberObject*>(self);
    // Without an argument the radix is 10; otherwise the argument is converted and passed on with
    // no range check here.
    int radix = call.argCount >= 1 ? IntegerArg(call, 0) : 10;
    char buffer[64];
    // A radix of 0 has no precision of its own: the radix-10 form.
    const char* text = RIr::NumberToString(number->value, buffer, sizeof(buffer), radix);
    // The text is also kept on the wrapper, so each toString call replaces what the previous one
    // left there, even with a different radix.
    number->text.AssignCString(text);
    call.result->SetString(call.env->GetGlobalContext()->CreateString(text).GetEntry());
}

void NumberValueOf(const FnCall& call) {
    Object* self = call.CheckThisPtr(ObjectType::kNumber, "Number");
    if (!self)
        return;
    Value value;
    self->GetPrimitiveValue(&value);
    call.result->SetNumber(value.ToNumber(call.env));
}

const MethodEntry kNumberMethods[] = {
    {"toString", NumberToString},
    {"valueOf", NumberValueOf},
    {nullptr, nullptr},
};

void NumberConstructor(const FnCall& call) {
    // Number() gives 0, while Number(undefined) goes through ToNumber, so the two need not agree.
    double value = call.argCount > 0 ? call.Arg(0)->ToNumber(call.env) : 0.0;
    if (call.construct && call.ThisHasType(ObjectType::kNumber)) {
        static_cast<NumberObject*>(Object::FromInterface(call.thisObject))->value = value;
        return;
    }
    call.result->SetNumber(value);
}

Object* CreateNumber(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) NumberObject(global->GetCollector());
}

// The bit pattern has the exponent all ones and the top mantissa bit set, which is a quiet NaN in
// IEEE 754. memcpy moves the bits because reading them through a cast pointer would break the
// aliasing rules.
double QuietNaN() {
    const uint64_t bits = 0xFFF8000000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return d;
}

void InstallNumberConstants(GlobalContext* global, Object* ctor) {
    const struct {
        const char* name;
        double value;
    } constants[] = {
        {"MAX_VALUE", RIr::NumberUtil::MaxValue()},
        {"MIN_VALUE", RIr::NumberUtil::MinValue()},
        {"NaN", QuietNaN()},
        {"NEGATIVE_INFINITY", RIr::NumberUtil::NegativeInfinity()},
        {"POSITIVE_INFINITY", RIr::NumberUtil::PositiveInfinity()},
    };
    const StringContext& st = global->GetBuildContext();
    for (const auto& c : constants) {
        // Scripts can read these members but not list, delete or assign them.
        ctor->SetMemberRaw(st, global->CreateConstString(c.name), Value(c.value),
                           Value::kDontEnum | Value::kDontDelete | Value::kReadOnly);
    }
}

// --- Math ---

RandomSource randomSource = NextGlobalRandom;

// A missing argument is converted as undefined rather than skipped, so the Math functions need no
// argument count checks.
double NumberArg(const FnCall& call, int32_t i) {
    return call.ArgOrUndefined(i).ToNumber(call.env);
}

// The C function is a template argument, so each instantiation is a plain function with the
// signature the method table needs. Arguments after the first are ignored.
template <double (*F)(double)> void MathUnary(const FnCall& call) {
    call.result->SetNumber(F(NumberArg(call, 0)));
}

// Halves go up, toward positive infinity: 2.5 gives floor(3.0) = 3 and -2.5 gives floor(-2.0) =
// -2, where std::round would give -3.
double Round(double x) {
    return std::floor(x + 0.5);
}

void MathAtan2(const FnCall& call) {
    // Separate locals fix the conversion order from left to right; C++ would not promise it for
    // two conversions written inside one call.
    double y = NumberArg(call, 0);
    double x = NumberArg(call, 1);
    call.result->SetNumber(std::atan2(y, x));
}

void MathPow(const FnCall& call) {
    double x = NumberArg(call, 0);
    double y = NumberArg(call, 1);
    call.result->SetNumber(std::pow(x, y));
}

// Exactly two arguments: a NaN first gives the second, a NaN second gives NaN.
void MathMax(const FnCall& call) {
    double a = NumberArg(call, 0);
    double b = NumberArg(call, 1);
    call.result->SetNumber(a > b ? a : b);
}

void MathMin(const FnCall& call) {
    double a = NumberArg(call, 0);
    double b = NumberArg(call, 1);
    // A comparison with NaN is false, so b is returned: min(NaN, 3) gives 3 and min(3, NaN) gives
    // NaN. Equal operands give b too, so min(0, -0) is -0.
    call.result->SetNumber(a < b ? a : b);
}

// A recorded run replays its draws without touching the generator.
void MathRandom(const FnCall& call) {
    Ptr<RIr::State> state;
    if (RIr::DisplayObjectMovie* movie = call.env->GetMovie()) {
        if (RIr::MovieImpl* impl = RIr::MovieImpl::FromObjectMovie(movie))
            state = AdoptRef(impl->GetState(RIr::kStateRecordPlayback));
    }
    // A missing movie, implementation or state leaves the pointer null, and dynamic_cast of null
    // is null, so such calls simply use the generator.
    auto* record = dynamic_cast<RIr::RecordPlaybackState*>(state.Get());
    uint32_t draw = 0;
    if (record && record->IsPlayback()) {
        char text[32] = {};
        // If no value can be read, draw stays 0 and the script gets 0; the generator is still left
        // alone.
        if (record->GetValue("random", text, sizeof(text))) {
            text[sizeof(text) - 1] = 0;
            // Recorded draws are at most 4294967295, so the cast to 32 bits returns them
            // unchanged.
            draw = uint32_t(std::strtoull(text, nullptr, 10));
        }
    } else {
        // Draws are 32-bit integers, scaled at the end: 2147483648 becomes 0.5. While recording,
        // the integer is stored rather than the quotient, so playback repeats the exact result.
        draw = randomSource();
        if (record && record->IsRecording()) {
            // The longest draw has ten digits, which with the terminator takes 11 of the 16 bytes.
            char text[16];
            std::snprintf(text, sizeof(text), "%u", unsigned(draw));
            record->SetValue("random", text);
        }
    }
    // 2^32 keeps the result below 1.
    call.result->SetNumber(double(draw) / 4294967296.0);
}

const MethodEntry kMathMethods[] = {
    // The C library's own functions (addressable, unlike the overloaded std:: forms).
    {"abs", MathUnary<::fabs>},
    {"acos", MathUnary<::acos>},
    {"asin", MathUnary<::asin>},
    {"atan", MathUnary<::atan>},
    {"atan2", MathAtan2},
    {"ceil", MathUnary<::ceil>},
    {"cos", MathUnary<::cos>},
    {"exp", MathUnary<::exp>},
    {"floor", MathUnary<::floor>},
    {"log", MathUnary<::log>},
    {"max", MathMax},
    {"min", MathMin},
    {"pow", MathPow},
    {"random", MathRandom},
    {"round", MathUnary<Round>},
    {"sin", MathUnary<::sin>},
    {"sqrt", MathUnary<::sqrt>},
    {"tan", MathUnary<::tan>},
    {nullptr, nullptr},
};

} // namespace

// The source is one variable for the whole process, so a change affects Math.random in every
// context. Null restores the default generator, and the returned old source lets the caller put it
// back.
RandomSource SetMathRandomSource(RandomSource source) {
    RandomSource old = randomSource;
    randomSource = source ? source : NextGlobalRandom;
    return old;
}

FunctionRef RegisterBooleanClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<BooleanObject>>(
        global, {BuiltinNames::kBoolean, BooleanConstructor, CreateBoolean, kBooleanMethods});
}

FunctionRef RegisterNumberClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<PrototypeOf<NumberObject>>(
        global, {BuiltinNames::kNumber, NumberConstructor, CreateNumber, kNumberMethods});
    // The constants belong to the constructor, so scripts read them as Number.MAX_VALUE and not
    // through an instance. An empty reference has no function to put them on.
    if (!ctor.IsEmpty())
        InstallNumberConstants(global, ctor.function);
    return ctor;
}

// Math is one object, not a class: the registry keeps it as its "constructor".
FunctionRef RegisterMathObject(GlobalContext* global) {
    Object* math = new (global->GetHeap()) Object(global->GetCollector());
    if (!math)
        return FunctionRef();
    const StringContext& st = global->GetBuildContext();
    // The Object prototype has to be registered before this runs; otherwise Math is left without
    // it.
    if (Object* objectPrototype = global->GetPrototype(BuiltinNames::kObject))
        math->SetPrototype(st, objectPrototype);
    global->InstallMethods(math, kMathMethods, Value::kDontEnum);
    FunctionRef result;
    Value value;
    value.SetObject(math);
    // Without a global object the Math object is still returned for the registry; only a failed
    // member write gives an empty reference.
    if (!global->GetGlobalObject() ||
        global->GetGlobalObject()->SetMemberRaw(st, global->CreateConstString("Math"), value, 0))
        result = FunctionRef(math);
    // Gives up the count held since creation. It comes last because the object must stay alive
    // while value and result are being set from it.
    ReleaseObject(math);
    return result;
}

} // namespace AS2
} // namespace Rediduduv
