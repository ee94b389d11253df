// Color over a display object's colour transform (held weakly, asked anew on every call) and
// ColorTransform over eight terms of its own with the offsets in 0..255 units.
#include <cmath>
#include <cstring>
#include <new>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/ValueClasses.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/Prototype.h"
#include "kernel/string/String.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace ColorNatives {

using Render::Cxform;

// The target of a Color call while it lives; null (nothing done) otherwise.
Ptr<RIr::DisplayObjectBase> LockTarget(const FnCall& call) {
    auto* self = static_cast<ColorObject*>(call.CheckThisPtr(ObjectType::kColor, "Color"));
    if (!self)
        return Ptr<RIr::DisplayObjectBase>();
    // The weak reference becomes a counted one here, and the caller keeps it in a local. Argument
    // conversions such as ToNumber may run script that removes the display object, and without
    // this count the target could go away before ApplyCxform writes to it.
    return self->target.Lock();
}

void ApplyCxform(RIr::DisplayObjectBase* target, const Cxform& cx) {
    // Both setters, setTransform and setRGB, finish here. The object stops accepting timeline
    // moves as soon as script has given it a colour, so that a later timeline step does not put
    // its own transform over the one just written.
    target->SetCxform(cx);
    target->SetAcceptTimelineMoves(false);
}

// Script member, term (multiplier row or offset row) and channel, in the order they are read
// and written.
const struct {
    const char* name;
    int row;
    int channel;
} kColorTerms[8] = {
    {"ba", Cxform::kMul, Cxform::kB}, {"ga", Cxform::kMul, Cxform::kG}, {"ra", Cxform::kMul, Cxform::kR},
    {"aa", Cxform::kMul, Cxform::kA}, {"bb", Cxform::kAdd, Cxform::kB}, {"gb", Cxform::kAdd, Cxform::kG},
    {"rb", Cxform::kAdd, Cxform::kR}, {"ab", Cxform::kAdd, Cxform::kA},
};

void ColorSetTransform(const FnCall& call) {
    // Works as a partial update: the source object is searched for the eight short names, and the
    // terms it has replace those of the current transform. The result is written once, after the
    // loop, so the target does not show a half-changed colour in between.
    Ptr<RIr::DisplayObjectBase> target = LockTarget(call);
    if (!target || call.argCount < 1)
        return;
    Environment* env = call.env;
    ObjectInterface* source = call.Arg(0)->ToObjectInterface(env);
    if (!source)
        return;
    // Starting from the target's own transform is what keeps the terms whose members the source
    // lacks. Given {ra: 50} alone, the red multiplier becomes 0.5 and the other seven terms stay.
    Cxform cx = target->GetCxform();
    for (const auto& term : kColorTerms) {
        Value v;
        if (!source->GetMemberRaw(env->GetStringContext(),
                                  env->GetGlobalContext()->CreateConstString(term.name), &v))
            continue;
        // Script gives multipliers in percent and offsets in colour steps, while the transform
        // holds both as fractions: ra = 50 gives 0.5, and rb = 255 gives 1.0. Nothing is clamped,
        // so ra = 200 gives 2.0.
        float unit = term.row == Cxform::kMul ? 100.0f : 255.0f;
        cx.M[term.row][term.channel] = float(v.ToNumber(env)) / unit;
    }
    ApplyCxform(target.Get(), cx);
}

void ColorGetTransform(const FnCall& call) {
    Ptr<RIr::DisplayObjectBase> target = LockTarget(call);
    if (!target)
        return;
    Environment* env = call.env;
    // The object handed to script is a snapshot. Changing its members has no effect on the target
    // until script passes it to setTransform.
    Cxform cx = target->GetCxform();
    GlobalContext* global = env->GetGlobalContext();
    Object* out = new (global->GetHeap()) Object(env);
    if (!out)
        return;
    for (const auto& term : kColorTerms) {
        // The inverse of the scaling in ColorSetTransform, and it has to stay so: a stored
        // multiplier of 0.5 reads as 50, and an offset of 1.0 as 255.
        float unit = term.row == Cxform::kMul ? 100.0f : 255.0f;
        float scaled = cx.M[term.row][term.channel] * unit;
        out->SetMemberRaw(env->GetStringContext(), global->CreateConstString(term.name),
                          Value(double(scaled)), 0);
    }
    call.result->SetObject(out);
    // The result holds a count of its own by now, so the count from the creation is given back.
    // Without this the object would outlive its last user.
    ReleaseObject(out);
}

void ColorSetRGB(const FnCall& call) {
    Ptr<RIr::DisplayObjectBase> target = LockTarget(call);
    if (!target || call.argCount < 1)
        return;
    // Truncated to 64 bits; NaN and values beyond give the lowest value, whose low bits are 0.
    double n = call.Arg(0)->ToNumber(call.env);
    // The range is tested before the cast because converting a double outside 64 bits is undefined
    // in C++. Comparisons with NaN are false, so NaN takes the second branch too.
    int64_t rgb = (n > -9223372036854775808.0 && n < 9223372036854775808.0) ? int64_t(n) : INT64_MIN;
    Cxform cx = target->GetCxform();
    const int shifts[3] = {16, 8, 0};
    const int channels[3] = {Cxform::kR, Cxform::kG, Cxform::kB};
    for (int i = 0; i < 3; ++i) {
        // A zero multiplier removes the target's own colour, and the offset alone then decides the
        // channel. Alpha is not among the three channels, so both its terms keep their values.
        cx.M[Cxform::kMul][channels[i]] = 0.0f;
        // The factor is about 1/255. For 0xFF8000 the shifts give 255, 128 and 0, stored as about
        // 1.0, 0.502 and 0. Shifting the unsigned form makes negative numbers work by their bit
        // pattern: -1 gives 255 in each channel.
        cx.M[Cxform::kAdd][channels[i]] = float((uint64_t(rgb) >> shifts[i]) & 0xFF) * 0.003921569f;
    }
    ApplyCxform(target.Get(), cx);
}

void ColorGetRGB(const FnCall& call) {
    Ptr<RIr::DisplayObjectBase> target = LockTarget(call);
    if (!target)
        return;
    Cxform cx = target->GetCxform();
    auto channel = [&](int c) {
        // Only the offsets are read, so a colour tinted through multipliers does not show here. An
        // offset above 1.0 wraps in the mask below instead of saturating: 1.5 gives 382, whose low
        // byte is 126. A negative one wraps as well: -0.5 gives -127, read as 129.
        float v = cx.M[Cxform::kAdd][c] * 255.0f;
        // Truncated toward zero; NaN and values beyond 32 bits read as 0.
        int64_t i = (v > -2147483648.0f && v < 2147483648.0f) ? int64_t(v) : 0;
        return int32_t(i & 0xFF);
    };
    call.result->SetInteger(channel(Cxform::kR) << 16 | channel(Cxform::kG) << 8 | channel(Cxform::kB));
}

const MethodEntry kColorMethods[] = {
    {"setTransform", ColorSetTransform},
    {"getTransform", ColorGetTransform},
    {"setRGB", ColorSetRGB},
    {"getRGB", ColorGetRGB},
    {nullptr, nullptr},
};

// new Color(target): a display object, the script object of one, or a path the movie's script
// root resolves.
void ColorConstructor(const FnCall& call) {
    // Called without new, or on an object of another type, the constructor does nothing. The type
    // test must come before the cast below, which is unchecked.
    if (!call.construct || !call.ThisHasType(ObjectType::kColor) || call.argCount < 1)
        return;
    auto* self = static_cast<ColorObject*>(Object::FromInterface(call.thisObject));
    Environment* env = call.env;
    const Value* arg = call.Arg(0);
    RIr::DisplayObjectBase* target = arg->ToDisplayObject(env);
    // An ordinary object can still stand for a display object through its binding. This comes
    // after ToDisplayObject, which has already dealt with values that are display objects
    // themselves.
    if (!target && arg->GetKind() == Value::kObject && arg->GetObject())
        target = arg->GetObject()->GetBoundDisplayObject();
    if (!target && arg->GetKind() == Value::kString) {
        if (RIr::DisplayObjectMovie* movie = env->GetMovie())
            target = movie->ResolvePath(RIr::ASString(arg->GetStringEntry()), 0);
    }
    // The target may still be null here, when nothing resolved. The Color object exists all the
    // same, and its methods then return without doing anything, because LockTarget answers null.
    self->target = target;
}

Object* CreateColor(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    // The new object has no target yet; ColorConstructor, registered beside this function, sets
    // it.
    return new (global->GetHeap()) ColorObject(global->GetCollector());
}

// --- ColorTransform ---

const char* const kTransformNames[8] = {"redMultiplier",   "greenMultiplier", "blueMultiplier",
                                        "alphaMultiplier", "redOffset",       "greenOffset",
                                        "blueOffset",      "alphaOffset"};

// Maps the index of a name in kTransformNames to its term: 0 to 3 are the multipliers and 4 to 7
// the offsets, so 6 is M[1][2], the blue offset. The names fit only while the rows and channels of
// Cxform keep this order.
float& Term(Cxform& cx, int i) {
    return cx.M[i / 4][i % 4];
}

int TermIndex(const RIr::ASString& name) {
    const char* text = name.GetEntry()->ToCStr();
    for (int i = 0; i < 8; ++i) {
        // The comparison is exact, case included: "redOffset" gives 4, while "redoffset" gives -1
        // and is treated as an ordinary member.
        if (std::strcmp(text, kTransformNames[i]) == 0)
            return i;
    }
    return -1;
}

ColorTransformObject* ThisTransform(const FnCall& call) {
    return static_cast<ColorTransformObject*>(
        call.CheckThisPtr(ObjectType::kColorTransform, "ColorTransform"));
}

void ColorTransformConcat(const FnCall& call) {
    Object* other = call.argCount > 0 ? call.Arg(0)->ToObject(call.env) : nullptr;
    if (!other)
        return;
    ColorTransformObject* self = ThisTransform(call);
    if (!self)
        return;
    // The other transform is copied before anything is changed, so a transform can be concatenated
    // with itself. An object of another type is read by the eight long member names, taken as they
    // are, without the percent scaling of Color.setTransform.
    Cxform second;
    if (other->GetObjectType() == ObjectType::kColorTransform) {
        second = static_cast<ColorTransformObject*>(other)->transform;
    } else {
        Environment* env = call.env;
        for (int i = 0; i < 8; ++i) {
            Value v;
            // The answer is not tested: for a missing member v stays undefined, and the term
            // becomes what undefined converts to. This differs from setTransform, which skips such
            // terms.
            other->GetMemberRaw(env->GetStringContext(),
                                env->GetGlobalContext()->CreateConstString(kTransformNames[i]), &v);
            Term(second, i) = float(v.ToNumber(env));
        }
    }
    self->transform.Prepend(second);
}

void ColorTransformToString(const FnCall& call) {
    ColorTransformObject* self = ThisTransform(call);
    if (!self)
        return;
    Environment* env = call.env;
    String text;
    for (int i = 0; i < 8; ++i) {
        // Builds one line such as "(redMultiplier=1, greenMultiplier=1, ...)", the opening bracket
        // before the first term and a comma with a space before each later one.
        text.AppendChar(i ? ',' : '(');
        if (i)
            text.AppendChar(' ');
        text.AppendBuffer(kTransformNames[i], ptrdiff_t(std::strlen(kTransformNames[i])));
        text.AppendChar('=');
        RIr::ASString s = Value(double(Term(self->transform, i))).ToString(env, 6);
        text.AppendBuffer(s.ToCStr(), ptrdiff_t(s.GetEntry()->GetSize()));
    }
    text.AppendChar(')');
    call.result->SetString(env->GetGlobalContext()->CreateString(text).GetEntry());
}

const MethodEntry kColorTransformMethods[] = {
    {"concat", ColorTransformConcat},
    {"toString", ColorTransformToString},
    {nullptr, nullptr},
};

// new ColorTransform(rm, gm, bm, am, ro, go, bo, ao): the identity's term where one is missing.
void ColorTransformConstructor(const FnCall& call) {
    if (!call.construct || !call.ThisHasType(ObjectType::kColorTransform))
        return;
    auto* self = static_cast<ColorTransformObject*>(Object::FromInterface(call.thisObject));
    // Resetting first gives a short argument list its meaning. With five arguments, the four
    // multipliers and redOffset are set and the remaining three offsets stay at the identity.
    // Arguments after the eighth are not read.
    self->transform = Cxform();
    for (int32_t i = 0; i < 8 && i < call.argCount; ++i)
        Term(self->transform, i) = float(call.Arg(i)->ToNumber(call.env));
}

Object* CreateColorTransform(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) ColorTransformObject(global->GetCollector());
}

} // namespace ColorNatives

// The eight terms read and written as members; other names as for any object.
bool ColorTransformObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value,
                                     uint8_t flags) {
    // The term names are caught before the member table, so a write to redOffset changes the
    // transform and creates no ordinary member. GetMember must catch the same names, or script
    // would not read back what it wrote.
    int i = ColorNatives::TermIndex(name);
    if (i < 0)
        return Object::SetMember(env, name, value, flags);
    // A term cannot be made read-only, so a write that asks for it is refused and the value is
    // dropped. Other flags are ignored for the terms.
    if (flags & Value::kReadOnly)
        return false;
    ColorNatives::Term(transform, i) = float(value.ToNumber(env));
    return true;
}

bool ColorTransformObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    int i = ColorNatives::TermIndex(name);
    if (i < 0)
        return Object::GetMember(env, name, out);
    out->SetNumber(double(ColorNatives::Term(transform, i)));
    return true;
}

FunctionRef RegisterColorClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<ColorObject>>(
        global, {ValueClassId::kColor, ColorNatives::ColorConstructor, ColorNatives::CreateColor,
                 ColorNatives::kColorMethods});
}

FunctionRef RegisterColorTransformClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<ColorTransformObject>>(
        global, {ValueClassId::kColorTransform, ColorNatives::ColorTransformConstructor,
                 ColorNatives::CreateColorTransform, ColorNatives::kColorTransformMethods});
}

bool RegisterValueClasses(GlobalContext* global) {
    static const struct {
        const char* name;
        ClassRegistration registration;
    } kClasses[] = {
        {"Date", RegisterDateClass},
        {"Matrix", RegisterMatrixClass},
        {"Point", RegisterPointClass},
        {"Rectangle", RegisterRectangleClass},
        {"Color", RegisterColorClass},
        {"ColorTransform", RegisterColorTransformClass},
        {"DropShadowFilter", RegisterDropShadowFilterClass},
        {"GlowFilter", RegisterGlowFilterClass},
        {"BlurFilter", RegisterBlurFilterClass},
        {"BevelFilter", RegisterBevelFilterClass},
        {"ColorMatrixFilter", RegisterColorMatrixFilterClass},
    };
    bool all = true;
    for (const auto& c : kClasses)
        all = global->RegisterBuiltinClass(global->CreateConstString(c.name), c.registration) && all;
    return all;
}

} // namespace AS2
} // namespace Rediduduv
