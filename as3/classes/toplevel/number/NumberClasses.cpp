// Boolean, Number, int and uint: primitive values whose class objects construct and call to a
// converted primitive, with the text methods of the numeric classes.
#include <cmath>
#include <limits>
#include <string>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/number/MathOps.h"
#include "as3/classes/toplevel/number/NumberMath.h"
#include "as3/classes/toplevel/number/NumberText.h"
#include "as3/vm/object/NativeArgTypes.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Boolean, Number, int and uint share one class object type and one traits type, which tell the
// four apart by type record. Construction, calls and typed slots run the value conversions and
// store a bare primitive. The method thunks are templates on the built-in class: they first get
// the receiver as a double, then check the count argument, then make the text. Number has two
// descriptions, and MakePrimitiveClass picks one by the movie version current on the thread, so a
// MovieVersionScope has to be in place before the class is made.
extern const NativeClassDesc kNumberMathClassDesc;

enum class Primitive { kBoolean, kNumber, kInt, kUInt };

// Number is the fallback and not a test of its own, because two type records, kNumberType and
// kNumberMathType, both mean Number. A further primitive class needs its own test here, or it
// would behave as Number.
Primitive PrimitiveOf(const ClassTraits* traits) {
    // Records may be copies (the machine's built-in table): compare their type records.
    const NativeTypeDesc* type = traits->GetInstanceTraits()->GetClassDesc()->type;
    if (type == kBooleanClassDesc.type)
        return Primitive::kBoolean;
    if (type == kIntClassDesc.type)
        return Primitive::kInt;
    if (type == kUIntClassDesc.type)
        return Primitive::kUInt;
    return Primitive::kNumber;
}

// Construction and call give the converted primitive, never an object.
class PrimitiveClass : public Class {
public:
    explicit PrimitiveClass(ClassTraits* traits) : Class(traits) {}

    void InitPrototype(AS3Object* prototype) override { NativeArgs::InitReceiverPrototype(*this, prototype); }

    // The receiver is ignored, so int(x) and new int(x) give the same value and raise the same
    // errors.
    bool Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) override {
        return Construct(result, argc, argv);
    }
    // False means an error is pending and result has not been written. Without arguments the
    // results are false and 0, never NaN.
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override {
        VM& vm = GetVM();
        const AS3Value& v = NativeArgs::Get(argc, argv, 0);
        switch (PrimitiveOf(GetClassTraits())) {
        case Primitive::kBoolean:
            // argc is tested first, so Boolean() is false without v being looked at.
            result.SetBool(argc > 0 && v.ToBoolean());
            return true;
        case Primitive::kNumber: {
            // Number alone refuses surplus arguments; the other three classes ignore them.
            if (argc > 1) {
                vm.ThrowError(ErrorClass::kArgumentError, 1063,
                              {"Number()", ErrorArg::Number(1), ErrorArg::Number(argc)});
                return false;
            }
            // At this point argc is 0 or 1. Number() keeps this 0, while Number(undefined) goes
            // through ToNumber and gives NaN.
            double d = 0;
            if (argc == 1 && !v.ToNumber(d))
                return false;
            result.SetNumber(d);
            return true;
        }
        case Primitive::kInt: {
            int32_t i = 0;
            if (argc > 0 && !v.ToInt32(i))
                return false;
            result.SetInt(i);
            return true;
        }
        case Primitive::kUInt: {
            uint32_t u = 0;
            if (argc > 0 && !v.ToUInt32(u))
                return false;
            result.SetUInt(u);
            return true;
        }
        }
        return false;
    }
};

// Typed slots and arguments of these classes take any value through the class's conversion.
class PrimitiveClassTraits : public ClassTraits {
public:
    PrimitiveClassTraits(VM& vm, const NativeClassDesc& desc) : ClassTraits(vm, desc) {}

    // Unlike Construct, there is a value in each case, so no default applies. The conversion goes
    // into a local first, which leaves out unchanged when it raises.
    bool Coerce(const AS3Value& value, AS3Value& out) const override {
        switch (PrimitiveOf(this)) {
        case Primitive::kBoolean:
            // ToBoolean reports no failure, so coercing to Boolean succeeds for any value.
            out.SetBool(value.ToBoolean());
            return true;
        case Primitive::kNumber: {
            double d = 0;
            if (!value.ToNumber(d))
                return false;
            out.SetNumber(d);
            return true;
        }
        case Primitive::kInt: {
            int32_t i = 0;
            if (!value.ToInt32(i))
                return false;
            out.SetInt(i);
            return true;
        }
        case Primitive::kUInt: {
            uint32_t u = 0;
            if (!value.ToUInt32(u))
                return false;
            out.SetUInt(u);
            return true;
        }
        }
        return false;
    }
};

ClassTraits* MakePrimitiveClass(VM& vm, const NativeClassDesc& givenDesc) {
    // Only a request for the plain Number description is redirected; the other three classes pass
    // through at any version. The choice is made once, when the class is built, and a later change
    // of version does not alter an existing Number class.
    const NativeClassDesc& desc =
        givenDesc.type == kNumberClassDesc.type && MovieVersionScope::Current() >= kNumberMathVersion
            ? kNumberMathClassDesc
            : givenDesc;
    ClassTraits* classTraits =
        MakeNativeClassOf<PrimitiveClass, InstanceTraits, PrimitiveClassTraits>(vm, desc);
    if (!classTraits)
        return nullptr;
    Class* k = classTraits->GetInstanceTraits()->GetConstructor();
    // One array serves both Number descriptions: the type record's member count stops the copy
    // after MAX_VALUE (5) or lets it run on through SQRT2 (13). MIN_VALUE is the smallest positive
    // denormal, not the most negative number.
    double numberConstants[5 + MathOps::kConstantCount] = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max()};
    // Math's constants follow the five own ones: PI, index 5 in MathOps, lands at 10, which is
    // also its row in kNumberMembers.
    for (uint32_t i = 0; i < MathOps::kConstantCount; ++i)
        numberConstants[5 + i] = MathOps::kConstants[i].value;
    // The integer limits are given as doubles because WriteClassConstants takes doubles; a double
    // holds all of them exactly, so casting back loses nothing.
    static const double kIntConstants[] = {-2147483648.0, 2147483647.0};
    static const double kUIntConstants[] = {0, 4294967295.0};
    // Boolean matches no branch, as it has no constants and its member table is null.
    if (desc.type == kNumberClassDesc.type || desc.type == kNumberMathClassDesc.type)
        WriteClassConstants(k, desc, numberConstants);
    else if (desc.type == kIntClassDesc.type)
        WriteClassConstants(k, desc, kIntConstants);
    else if (desc.type == kUIntClassDesc.type)
        WriteClassConstants(k, desc, kUIntConstants);
    return classTraits;
}

// TypeError 1004 naming the method as script names it ("int.prototype.valueOf").
void ThrowIncompatibleReceiver(VM& vm, const char* className, const char* method) {
    // The error argument is a view of this string, so the string has to stay alive until
    // ThrowError returns.
    const std::string name = std::string(className) + ".prototype." + method;
    vm.ThrowError(ErrorClass::kTypeError, 1004, {std::string_view(name)});
}

// The receiver as a double: any numeric value (the machine keeps integral Numbers as int).
bool NumericReceiver(VM& vm, VM::BuiltinClass which, const AS3Value& self, const char* method, double& out) {
    // No conversion happens here: a String or Boolean receiver raises TypeError 1004, even one
    // that reads as a number.
    switch (self.GetKind()) {
    case AS3Value::kNumber:
        out = self.AsNumber();
        return true;
    case AS3Value::kInt:
        // The class picks the signedness, not the value's kind: uint's methods read an int value
        // as unsigned, and int's methods read a uint value as signed. Number's methods read each
        // kind as it is.
        out = which == VM::kClassUInt ? double(self.AsUInt()) : double(self.AsInt());
        return true;
    case AS3Value::kUInt:
        out = which == VM::kClassInt ? double(self.AsInt()) : double(self.AsUInt());
        return true;
    default:
        // The class's own prototype object holds no number but counts as 0, so
        // int.prototype.valueOf() gives 0.
        if (NativeArgs::IsPrototypeOf(vm, which, self)) {
            out = 0;
            return true;
        }
        ThrowIncompatibleReceiver(vm,
                                  which == VM::kClassInt    ? "int"
                                  : which == VM::kClassUInt ? "uint"
                                                            : "Number",
                                  method);
        return false;
    }
}

// A count argument: missing or undefined gives fallback, anything else its ToUInt32 (so -1 is
// 4294967295 and 4294967298 is 2); a count outside [low, high] raises RangeError with id.
bool CountArgument(VM& vm, uint32_t argc, AS3Value* argv, uint32_t fallback, uint32_t low, uint32_t high,
                   int32_t id, uint32_t& out) {
    // The fallback goes through the range test as well, so a caller must pass one within [low,
    // high] or handle the missing argument itself, as toPrecision does.
    out = fallback;
    // A conversion that raises keeps its own error; no RangeError is put over it.
    if (NativeArgs::IsGiven(argc, argv, 0) && !argv[0].ToUInt32(out))
        return false;
    // For toFixed(-1) the converted count is 4294967295, above 20, so RangeError 1002 follows. On
    // failure out may hold the refused count and must not be used.
    if (out < low || out > high) {
        vm.ThrowError(ErrorClass::kRangeError, id);
        return false;
    }
    return true;
}

// The receiver is checked before the radix, so a wrong receiver raises 1004 even when the radix is
// bad too. A radix outside 2 to 36 raises RangeError 1003.
template <VM::BuiltinClass which>
void NumberThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    double value = 0;
    uint32_t radix = 10;
    if (!NumericReceiver(vm, which, self, "toString", value) ||
        !CountArgument(vm, argc, argv, 10, 2, 36, 1003, radix))
        return;
    // Number keeps its fraction in the text. The integer classes go through int64_t, which holds
    // both the negative ints and uints up to 4294967295.
    if (which == VM::kClassNumber)
        NativeArgs::SetString(vm, result, NumberToRadixText(value, radix));
    else
        NativeArgs::SetString(vm, result, IntegerToRadixText(int64_t(value), radix));
}

// The double in between holds any int or uint exactly. The result takes the kind of the class, so
// Number's valueOf on a value kept as int answers with a Number.
template <VM::BuiltinClass which>
void NumberThunkValueOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    double value = 0;
    if (!NumericReceiver(vm, which, self, "valueOf", value))
        return;
    if (which == VM::kClassInt)
        result.SetInt(int32_t(value));
    else if (which == VM::kClassUInt)
        result.SetUInt(uint32_t(value));
    else
        result.SetNumber(value);
}

// The receiver through the class's conversion: these methods also serve other values; the
// class's own prototype object counts as 0.
// A receiver whose conversion raises is a failed coercion: TypeError 1034 in place of the
// conversion's own error.
template <VM::BuiltinClass which> bool ConvertedReceiver(VM& vm, const AS3Value& self, double& out) {
    // More lenient than NumericReceiver: a receiver "12" becomes 12 here. The class's conversion
    // also cuts the value, so int's toFixed on 3.7 formats 3.
    out = 0;
    if (NativeArgs::IsPrototypeOf(vm, which, self))
        return true;
    bool ok = false;
    const char* name = "Number";
    if (which == VM::kClassInt) {
        int32_t i = 0;
        ok = self.ToInt32(i);
        out = i;
        name = "int";
    } else if (which == VM::kClassUInt) {
        uint32_t u = 0;
        ok = self.ToUInt32(u);
        out = u;
        name = "uint";
    } else {
        ok = self.ToNumber(out);
    }
    if (!ok) {
        // The conversion's exception has to be cleared before 1034 is raised in its place.
        vm.ClearException();
        vm.ThrowError(ErrorClass::kTypeError, 1034, {vm.ErrorValueText(self), name});
    }
    return ok;
}

// The receiver is converted before the digit count, so its error comes first. A missing count
// means 0 digits, and 20 is the highest allowed.
template <VM::BuiltinClass which>
void NumberThunkToFixed(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    double value = 0;
    uint32_t digits = 0;
    if (ConvertedReceiver<which>(vm, self, value) && CountArgument(vm, argc, argv, 0, 0, 20, 1002, digits))
        NativeArgs::SetString(vm, result, NumberToFixedText(value, digits));
}

// Takes the same steps and limits as toFixed; a missing count again means 0 digits.
template <VM::BuiltinClass which>
void NumberThunkToExponential(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    double value = 0;
    uint32_t digits = 0;
    if (ConvertedReceiver<which>(vm, self, value) && CountArgument(vm, argc, argv, 0, 0, 20, 1002, digits))
        NativeArgs::SetString(vm, result, NumberToExponentialText(value, digits));
}

// The missing precision is handled before CountArgument, whose range starts at 1 here: the
// fallback 0 would raise RangeError 1002. The upper limit is 21, one more than for the digit
// counts.
template <VM::BuiltinClass which>
void NumberThunkToPrecision(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    double value = 0;
    uint32_t precision = 0;
    if (!ConvertedReceiver<which>(vm, self, value))
        return;
    // No precision: the number's own text.
    if (!NativeArgs::IsGiven(argc, argv, 0))
        NativeArgs::SetString(vm, result, NumberToRadixText(value, 10));
    else if (CountArgument(vm, argc, argv, 0, 1, 21, 1002, precision))
        NativeArgs::SetString(vm, result, NumberToPrecisionText(value, precision));
}

// Takes a Boolean as it is and the Boolean prototype as false. Nothing is converted, so 0 or
// "true" as receiver raises TypeError 1004.
bool BooleanReceiver(VM& vm, const AS3Value& self, const char* method, bool& out) {
    if (self.GetKind() == AS3Value::kBoolean) {
        out = self.AsBool();
        return true;
    }
    if (NativeArgs::IsPrototypeOf(vm, VM::kClassBoolean, self)) {
        out = false;
        return true;
    }
    ThrowIncompatibleReceiver(vm, "Boolean", method);
    return false;
}

// The text comes from the string manager's built-in strings, so no new string is formatted.
void NumberThunkBooleanToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    bool b = false;
    if (BooleanReceiver(vm, self, "toString", b))
        result.SetString(vm.GetStringManager().GetBuiltin(b ? kBuiltinTrue : kBuiltinFalse));
}

void NumberThunkBooleanValueOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    bool b = false;
    if (BooleanReceiver(vm, self, "valueOf", b))
        result.SetBool(b);
}

constexpr uint32_t kFinalClass = NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal;
// Slots start at the first multiple of 8 past Class, which aligns the doubles. PrimitiveClass must
// stay without fields of its own, or they would overlap the constants.
constexpr uint32_t kNumberConstantBase = (sizeof(Class) + 7) & ~7u;

// The digit counts are uint, 0 when left out (toPrecision's then raises RangeError 1002); Number's radix is a
// Number and the integers' a uint, both 10 when left out.
const NativeArgType* const kNumSigStringOfUInt[] = {&kArgTypeString, &kArgTypeUInt};
const NativeArgType* const kNumSigStringOfAny[] = {&kArgTypeString, nullptr};
const NativeArgType* const kNumSigNumber[] = {&kArgTypeNumber};
const NativeArgType* const kNumSigInt[] = {&kArgTypeInt};
const NativeArgType* const kNumSigUInt[] = {&kArgTypeUInt};
const NativeArgType* const kNumSigBoolean[] = {&kArgTypeBoolean};
// The default 10 stands in the floating-point field here and in the integer field for int and uint
// below.
const NativeArgDefault kNumberRadixDefault[] = {{6, 0, 10.0, nullptr}};
const NativeArgDefault kIntegerRadixDefault[] = {{4, 10, 0.0, nullptr}};
constexpr uint32_t kNumOptional = PackMethod(NativeMethodDesc::kMethod, 0, 1);
constexpr uint32_t kNumRadix = PackMethod(NativeMethodDesc::kMethod, 0, 1, 1);
constexpr uint32_t kNumNone = PackMethod(NativeMethodDesc::kMethod, 0, 0);

// Gives the six rows the three numeric classes share, a number their type records repeat by hand.
// toLocaleString uses the toString thunk, so both give the same text.
#define RD_NUMERIC_METHODS(which, radixSig, radixDefault, valueSig)                                          \
    {NumberThunkToExponential<which>, kNumSigStringOfUInt, "toExponential", nullptr, kNumOptional, nullptr}, \
        {NumberThunkToFixed<which>, kNumSigStringOfUInt, "toFixed", nullptr, kNumOptional, nullptr},         \
        {NumberThunkToPrecision<which>, kNumSigStringOfAny, "toPrecision", nullptr, kNumOptional, nullptr},  \
        {NumberThunkToString<which>, radixSig, "toString", nullptr, kNumRadix, radixDefault},                \
        {NumberThunkToString<which>, radixSig, "toLocaleString", nullptr, kNumRadix, radixDefault}, {        \
        NumberThunkValueOf<which>, valueSig, "valueOf", nullptr, kNumNone, nullptr                           \
    }

const NativeMethodDesc kNumberMethods[] = {
    RD_NUMERIC_METHODS(VM::kClassNumber, kNumSigStringOfAny, kNumberRadixDefault, kNumSigNumber)};
const NativeMethodDesc kIntMethods[] = {
    RD_NUMERIC_METHODS(VM::kClassInt, kNumSigStringOfUInt, kIntegerRadixDefault, kNumSigInt)};
const NativeMethodDesc kUIntMethods[] = {
    RD_NUMERIC_METHODS(VM::kClassUInt, kNumSigStringOfUInt, kIntegerRadixDefault, kNumSigUInt)};
#undef RD_NUMERIC_METHODS
// The two rows match the 2 in kBooleanType.
const NativeMethodDesc kBooleanMethods[] = {
    {NumberThunkBooleanToString, kSigString, "toString", nullptr, kNumNone, nullptr},
    {NumberThunkBooleanValueOf, kNumSigBoolean, "valueOf", nullptr, kNumNone, nullptr},
};

// Both Number descriptions use this table; the shorter one stops after MAX_VALUE, so the Math rows
// must stay at the end. Rows pair by index with numberConstants in MakePrimitiveClass, and each
// offset is 8 times the index past the base.
const NativeMemberDesc kNumberMembers[] = {
    {"NaN", nullptr, PackMember(kNumberConstantBase, kBindNumber, true)},
    {"NEGATIVE_INFINITY", nullptr, PackMember(kNumberConstantBase + 8, kBindNumber, true)},
    {"POSITIVE_INFINITY", nullptr, PackMember(kNumberConstantBase + 16, kBindNumber, true)},
    {"MIN_VALUE", nullptr, PackMember(kNumberConstantBase + 24, kBindNumber, true)},
    {"MAX_VALUE", nullptr, PackMember(kNumberConstantBase + 32, kBindNumber, true)},
    // The Math constants, in Math's order.
    {"LN10", nullptr, PackMember(kNumberConstantBase + 40, kBindNumber, true)},
    {"E", nullptr, PackMember(kNumberConstantBase + 48, kBindNumber, true)},
    {"LN2", nullptr, PackMember(kNumberConstantBase + 56, kBindNumber, true)},
    {"LOG10E", nullptr, PackMember(kNumberConstantBase + 64, kBindNumber, true)},
    {"LOG2E", nullptr, PackMember(kNumberConstantBase + 72, kBindNumber, true)},
    {"PI", nullptr, PackMember(kNumberConstantBase + 80, kBindNumber, true)},
    {"SQRT1_2", nullptr, PackMember(kNumberConstantBase + 88, kBindNumber, true)},
    {"SQRT2", nullptr, PackMember(kNumberConstantBase + 96, kBindNumber, true)},
};
// Slots are 8 bytes apart as in Number's table, though each value fills 4. The binding type makes
// WriteClassConstants store an int32_t.
const NativeMemberDesc kIntMembers[] = {
    {"MIN_VALUE", nullptr, PackMember(kNumberConstantBase, kBindInt, true)},
    {"MAX_VALUE", nullptr, PackMember(kNumberConstantBase + 8, kBindInt, true)},
};
// The unsigned binding matters for MAX_VALUE: 4294967295 does not fit an int32_t.
const NativeMemberDesc kUIntMembers[] = {
    {"MIN_VALUE", nullptr, PackMember(kNumberConstantBase, kBindUInt, true)},
    {"MAX_VALUE", nullptr, PackMember(kNumberConstantBase + 8, kBindUInt, true)},
};

const NativeTypeDesc kBooleanType = {
    kFinalClass, 64, 0, 0, 2, 0, 0, "Boolean", "", &kObjectClassType, kToplevelNoInterfaces};
// Counts 5 class members, which leaves out the Math rows of the shared table, and no class
// methods.
const NativeTypeDesc kNumberType = {kFinalClass,          64, 0, 5, 6, 0, 0, "Number", "", &kObjectClassType,
                                    kToplevelNoInterfaces};
// Its 13 class members are the 5 own constants plus Math's 8. A new constant in MathOps means
// raising this count and adding a row to kNumberMembers.
const NativeTypeDesc kNumberMathType = {
    kFinalClass,          64, uint16_t(kMathClassMethodCount), 13, 6, 0, 0, "Number", "", &kObjectClassType,
    kToplevelNoInterfaces};
// MakePrimitiveClass swaps this in for kNumberClassDesc. It shares the member and instance method
// tables and adds Math's class methods.
const NativeClassDesc kNumberMathClassDesc = {&kNumberMathType, MakePrimitiveClass, kMathClassMethods,
                                              kNumberMembers,   kNumberMethods,     nullptr};
const NativeTypeDesc kIntType = {kFinalClass,          64, 0, 2, 6, 0, 0, "int", "", &kObjectClassType,
                                 kToplevelNoInterfaces};
const NativeTypeDesc kUIntType = {kFinalClass,          64, 0, 2, 6, 0, 0, "uint", "", &kObjectClassType,
                                  kToplevelNoInterfaces};

} // namespace

const NativeTypeDesc* const kToplevelNoInterfaces[] = {nullptr};

// Values must hold at least classMemberCount entries in the order of desc.classMembers, since
// nothing here compares names or lengths. The slots belong to the class object k, which therefore
// has to exist already.
void WriteClassConstants(Class* k, const NativeClassDesc& desc, const double* values) {
    uint32_t count = desc.type->classMemberCount;
    for (uint32_t i = 0; i < count; ++i) {
        const NativeMemberDesc& m = desc.classMembers[i];
        // The binding type fixes the width written: 4 bytes for int and uint, 8 for the rest. It
        // has to agree with the type the slot is later read as.
        switch (m.GetValueType()) {
        case kBindInt:
            k->SlotAt<int32_t>(int32_t(m.GetOffset())) = int32_t(values[i]);
            break;
        case kBindUInt:
            k->SlotAt<uint32_t>(int32_t(m.GetOffset())) = uint32_t(values[i]);
            break;
        default:
            k->SlotAt<double>(int32_t(m.GetOffset())) = values[i];
            break;
        }
    }
}

const NativeClassDesc kBooleanClassDesc = {&kBooleanType, MakePrimitiveClass, nullptr,
                                           nullptr,       kBooleanMethods,    nullptr};
// The description callers name for Number at any version; it has no class methods itself, so below
// kNumberMathVersion Number lacks abs, max and the like.
const NativeClassDesc kNumberClassDesc = {&kNumberType,   MakePrimitiveClass, nullptr,
                                          kNumberMembers, kNumberMethods,     nullptr};
const NativeClassDesc kIntClassDesc = {&kIntType,   MakePrimitiveClass, nullptr,
                                       kIntMembers, kIntMethods,        nullptr};
const NativeClassDesc kUIntClassDesc = {&kUIntType,   MakePrimitiveClass, nullptr,
                                        kUIntMembers, kUIntMethods,       nullptr};

namespace {
// Kept per thread, so a scope on one thread does not change which Number class another thread
// builds. 0 means that no version has been set.
thread_local int32_t gMovieVersion = 0;
} // namespace

// Version 0 keeps the surrounding version. The old value is saved in either case, so the
// destructor can restore without a test: inside a scope of 20, a scope of 0 still reads 20, and
// one of 10 reads 10 until it ends.
MovieVersionScope::MovieVersionScope(int32_t version) : saved_(gMovieVersion) {
    if (version != 0)
        gMovieVersion = version;
}

// Scopes must end in the reverse order of their making, as nested locals do; otherwise an outdated
// version would be put back.
MovieVersionScope::~MovieVersionScope() {
    gMovieVersion = saved_;
}

int32_t MovieVersionScope::Current() {
    return gMovieVersion;
}

} // namespace AS3
} // namespace Rediduduv
