// Math: a class object of constants and class methods; it neither calls nor constructs.
#include <cmath>

#include "as3/classes/toplevel/number/MathOps.h"
#include "as3/classes/toplevel/number/NumberMath.h"
#include "as3/vm/object/NativeArgCount.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/value/AS3ValueCompare.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Turns script calls on Math into C math. The tables pair names with thunks; a thunk converts its
// arguments to doubles in order, runs one function and stores the result, as an int where
// SetMathResult finds that exact. When a conversion raises, the thunk returns with the exception
// pending and the result unset. The constants live in slots behind the Class part of the class
// object, and MakeMathClass fills them once that object exists. Values and member rows are matched
// by index, so their orders must agree.
class MathClass : public Class {
public:
    explicit MathClass(ClassTraits* traits) : Class(traits) {}

    // Calling Math as a function fails with TypeError 1075 whatever the arguments; false tells the
    // caller that the error is pending.
    bool Call(const AS3Value&, AS3Value&, uint32_t, AS3Value*) override {
        GetVM().ThrowError(ErrorClass::kTypeError, 1075);
        return false;
    }
    // Constructing has its own error number, 1076, so the two failures stay distinguishable.
    bool Construct(AS3Value&, uint32_t, AS3Value*) override {
        GetVM().ThrowError(ErrorClass::kTypeError, 1076);
        return false;
    }
};

// Copies the values out of MathOps::kConstants because WriteClassConstants takes a plain array of
// doubles, then writes them by index. Null traits are passed back before the class object is
// touched.
ClassTraits* MakeMathClass(VM& vm, const NativeClassDesc& desc) {
    ClassTraits* classTraits = MakeNativeClassOf<MathClass>(vm, desc);
    if (!classTraits)
        return nullptr;
    Class* k = classTraits->GetInstanceTraits()->GetConstructor();
    double values[MathOps::kConstantCount];
    for (uint32_t i = 0; i < MathOps::kConstantCount; ++i)
        values[i] = MathOps::kConstants[i].value;
    WriteClassConstants(k, desc, values);
    return classTraits;
}

// Argument i as a Number (NaN when missing); false with the conversion's exception pending.
bool MathNumberArg(uint32_t argc, AS3Value* argv, uint32_t i, double& out) {
    // Set before the test, so a missing argument succeeds with NaN: Math.abs() yields NaN instead
    // of an error.
    out = NAN;
    return i >= argc || argv[i].ToNumber(out);
}

// An integral result in int range (not -0) is an int, as the machine's own arithmetic keeps it.
void SetMathResult(AS3Value& result, double x) {
    // The range test comes first because casting a double outside int range is undefined; NaN
    // fails it too. Thus 2.0 becomes int 2, while 2147483648.0 and 2.5 stay Numbers. -0 stays a
    // Number because an int has no signed zero.
    if (x >= -2147483648.0 && x <= 2147483647.0 && x == std::floor(x) && !(x == 0 && std::signbit(x)))
        result.SetInt(int32_t(x));
    else
        result.SetNumber(x);
}

// F is a template argument, so each function gets its own thunk with the signature the method
// table needs.
template <double (*F)(double)>
void MathThunkUnary(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    double x;
    if (MathNumberArg(argc, argv, 0, x))
        SetMathResult(result, F(x));
}

// The && keeps script order: the second argument is not converted when the first one's conversion
// has raised.
template <double (*F)(double, double)>
void MathThunkBinary(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    double x, y;
    if (MathNumberArg(argc, argv, 0, x) && MathNumberArg(argc, argv, 1, y))
        SetMathResult(result, F(x, y));
}

double Acos(double x) {
    return std::acos(x);
}
double Asin(double x) {
    return std::asin(x);
}
double Atan(double x) {
    return std::atan(x);
}
// Ceil of -0.5 is -0, which SetMathResult keeps as a Number.
double Ceil(double x) {
    return std::ceil(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Exp(double x) {
    return std::exp(x);
}
double Floor(double x) {
    return std::floor(x);
}
// Zero gives -Infinity and a negative number NaN; both reach script as Numbers.
double Log(double x) {
    return std::log(x);
}
double Sin(double x) {
    return std::sin(x);
}
double Sqrt(double x) {
    return std::sqrt(x);
}
double Tan(double x) {
    return std::tan(x);
}

// Every argument is converted with ToNumber first; any NaN makes the result NaN, and +0 counts as
// above -0.
template <bool max>
void MathThunkExtreme(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // The start value loses to any finite argument and is also the answer for an empty list: max()
    // is -Infinity, min() is Infinity.
    double best = max ? -INFINITY : INFINITY;
    bool nan = false;
    for (uint32_t i = 0; i < argc; ++i) {
        double x = NAN;
        if (!argv[i].ToNumber(x))
            return;
        if (std::isnan(x)) {
            // The loop goes on after a NaN, so later arguments are still converted and may still
            // raise.
            nan = true;
        } else if (x == best && x == 0) {
            // The zeros compare equal, so the sign bit decides: max takes over a +0, min takes
            // over a -0. For max(-0, 0), best is first -0, then +0.
            if (std::signbit(x) != max)
                best = x;
        } else if (max ? x > best : x < best) {
            best = x;
        }
    }
    result.SetNumber(nan ? NAN : best);
}

void MathThunkRandom(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNumber(MathOps::Random());
}

// The first multiple of 8 at or past the end of Class, so the double slots are aligned; a size of
// 84 would give 88. MathClass must not gain fields, as they would overlap these slots.
constexpr uint32_t kMathConstantBase = (sizeof(Class) + 7) & ~7u;

// Slot i lies 8 * i bytes past the base, so PI with index 5 is at base + 40.
#define RD_CONSTANT(i, name)                                                                                 \
    { name, nullptr, PackMember(kMathConstantBase + 8 * (i), kBindNumber, true) }
// Keep these rows in the order of MathOps::kConstants; a swapped pair would give each name the
// other's value.
const NativeMemberDesc kMathMembers[] = {
    RD_CONSTANT(0, "LN10"),  RD_CONSTANT(1, "E"),  RD_CONSTANT(2, "LN2"),     RD_CONSTANT(3, "LOG10E"),
    RD_CONSTANT(4, "LOG2E"), RD_CONSTANT(5, "PI"), RD_CONSTANT(6, "SQRT1_2"), RD_CONSTANT(7, "SQRT2"),
};
#undef RD_CONSTANT

// The signature follows from maxArgs alone, and anything above 1 gets the two-number one, so a
// method with three arguments would need another case.
#define RD_METHOD(thunk, name, minArgs, maxArgs)                                                             \
    {                                                                                                        \
        thunk,                                                                                               \
            maxArgs == 0   ? kSigNumber                                                                      \
            : maxArgs == 1 ? kSigNumberOfNumber                                                              \
                           : kSigNumberOfNumber2,                                                            \
            name, nullptr, PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs), nullptr                  \
    }
// The minimum is 0 although two arguments are declared, which lets max() and min() run with none.
#define RD_REST_METHOD(thunk, name, declared)                                                                \
    {                                                                                                        \
        thunk, kSigNumberOfNumber2, name, nullptr,                                                           \
            PackMethod(NativeMethodDesc::kMethod, 0, declared) | kNativeRestList, nullptr                   \
    }
} // namespace

// Number carries the same class methods as Math.
const NativeMethodDesc kMathClassMethods[kMathClassMethodCount] = {
    RD_METHOD(MathThunkUnary<MathOps::Abs>, "abs", 1, 1),
    RD_METHOD(MathThunkUnary<Acos>, "acos", 1, 1),
    RD_METHOD(MathThunkUnary<Asin>, "asin", 1, 1),
    RD_METHOD(MathThunkUnary<Atan>, "atan", 1, 1),
    RD_METHOD(MathThunkBinary<MathOps::Atan2>, "atan2", 2, 2),
    RD_METHOD(MathThunkUnary<Ceil>, "ceil", 1, 1),
    RD_METHOD(MathThunkUnary<Cos>, "cos", 1, 1),
    RD_METHOD(MathThunkUnary<Exp>, "exp", 1, 1),
    RD_METHOD(MathThunkUnary<Floor>, "floor", 1, 1),
    RD_METHOD(MathThunkUnary<Log>, "log", 1, 1),
    RD_METHOD(MathThunkUnary<MathOps::Round>, "round", 1, 1),
    RD_METHOD(MathThunkUnary<Sin>, "sin", 1, 1),
    RD_METHOD(MathThunkUnary<Sqrt>, "sqrt", 1, 1),
    RD_METHOD(MathThunkUnary<Tan>, "tan", 1, 1),
    RD_METHOD(MathThunkBinary<MathOps::Pow>, "pow", 2, 2),
    // max and min declare two arguments and a rest list: length 2, any count.
    RD_REST_METHOD(MathThunkExtreme<true>, "max", 2),
    RD_REST_METHOD(MathThunkExtreme<false>, "min", 2),
    RD_METHOD(MathThunkRandom, "random", 0, 0),
};
static_assert(sizeof kMathClassMethods / sizeof kMathClassMethods[0] == kMathClassMethodCount);

namespace {

#undef RD_METHOD
#undef RD_REST_METHOD

// The plain 8 is classMemberCount, the bound of the loop in WriteClassConstants; it has to equal
// the rows of kMathMembers.
const NativeTypeDesc kMathType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                  64,
                                  uint16_t(kMathClassMethodCount),
                                  8,
                                  0,
                                  0,
                                  0,
                                  "Math",
                                  "",
                                  &kObjectClassType,
                                  kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kMathClassDesc = {&kMathType,   MakeMathClass, kMathClassMethods,
                                        kMathMembers, nullptr,       nullptr};

} // namespace AS3
} // namespace Rediduduv
