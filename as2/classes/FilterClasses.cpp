// The five filter classes: constructors taking their settings in the order and by the
// conversions of the script-3 filter classes, and clone, which copies the native filter
// (drop shadow, glow, blur) or shares it (bevel, colour matrix).
#include <cmath>
#include <cstring>
#include <new>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/ValueClasses.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/Prototype.h"
#include "kernel/string/String.h"
#include "render/context/filter/FilterSettings.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace FilterNatives {

// This is pi/4 in radians. CreateDropShadow gives it to the native shadow as its starting angle;
// the script constructor then stores its own angle through Store.
constexpr float kQuarterTurn = 0.7853982f; // 45 degrees as the float the records hold

// Selects both the conversion and the native setter in Store. Paired settings, such as kAlpha and
// kHighlightAlpha, share a setter and differ only in the flag passed to it.
enum class Setting : uint8_t {
    kBlurX,
    kBlurY,
    kQuality,
    kStrength,
    kDistance,
    kAngle,
    kBevelAngle, // the record holds the script's angle + 180 degrees
    kAlpha,
    kColor,
    kHighlightAlpha,
    kHighlightColor,
    kKnockout,
    kInner,
    kHideObject,
    kType, // "inner", "outer" or "full"
};

// One constructor argument. Its index in the table is its position in the script call, so
// reordering a table changes what scripts must pass.
struct Param {
    Setting setting;
    // One double serves every kind of setting: colours such as 0xFF0000 fit exactly, and for
    // switches any nonzero value means on.
    double byDefault; // a number, or for kType 0 = "inner"
};

using S = Setting;
const Param kBlurParams[] = {{S::kBlurX, 4}, {S::kBlurY, 4}, {S::kQuality, 1}};
const Param kDropShadowParams[] = {{S::kDistance, 4}, {S::kAngle, 45},   {S::kColor, 0},     {S::kAlpha, 1},
                                   {S::kBlurX, 4},    {S::kBlurY, 4},    {S::kStrength, 1},  {S::kQuality, 1},
                                   {S::kInner, 0},    {S::kKnockout, 0}, {S::kHideObject, 0}};
const Param kGlowParams[] = {{S::kColor, 0xFF0000}, {S::kAlpha, 1},   {S::kBlurX, 6}, {S::kBlurY, 6},
                             {S::kStrength, 2},     {S::kQuality, 1}, {S::kInner, 0}, {S::kKnockout, 0}};
const Param kBevelParams[] = {{S::kDistance, 4},       {S::kBevelAngle, 45}, {S::kHighlightColor, 0xFFFFFF},
                              {S::kHighlightAlpha, 1}, {S::kColor, 0},       {S::kAlpha, 1},
                              {S::kBlurX, 4},          {S::kBlurY, 4},       {S::kStrength, 1},
                              {S::kQuality, 1},        {S::kType, 0},        {S::kKnockout, 0}};

// Uses one blur size for both axes, in twips, at 20 to the pixel: 80 gives the 4 pixels and 120
// the 6 pixels that the script tables use as defaults.
Render::FilterParams BlurParams(int32_t mode, float blurTwips, float strength, uint32_t color) {
    Render::FilterParams p;
    p.mode = mode;
    p.passes = 1;
    p.blurX = blurTwips;
    p.blurY = blurTwips;
    p.strength = strength;
    p.color = color;
    return p;
}

// The setting stored in the record's units; value null means the default.
void Store(Environment* env, Render::BlurFilterBase* r, const Param& param, const Value* value) {
    // Converts only when a case asks for it. Cases with other conversions, such as colour or
    // quality, thus never run ToNumber on the argument as well, which matters because converting
    // an object can run script code.
    auto number = [&]() { return value ? value->ToNumber(env) : param.byDefault; };
    switch (param.setting) {
    case S::kBlurX:
    case S::kBlurY:
        Render::SetFilterBlur(r, param.setting == S::kBlurY, number());
        break;
    case S::kQuality:
        // The signed result is passed on as unsigned, so -1 arrives at SetFilterQuality as
        // 4294967295.
        Render::SetFilterQuality(r, value ? uint32_t(value->ToInt32(env)) : uint32_t(param.byDefault));
        break;
    case S::kStrength:
        Render::SetFilterStrength(r, number());
        break;
    case S::kDistance:
        Render::SetFilterDistance(r, number());
        break;
    case S::kAngle:
    case S::kBevelAngle:
        // The flag tells the setter which of the two angle conventions the record uses, so a bevel
        // must use kBevelAngle in its table and a drop shadow kAngle.
        Render::SetFilterAngle(r, number(), param.setting == S::kBevelAngle);
        break;
    case S::kAlpha:
    case S::kHighlightAlpha:
        Render::SetFilterAlpha(r, param.setting == S::kHighlightAlpha, number());
        break;
    case S::kColor:
    case S::kHighlightColor:
        Render::SetFilterColor(r, param.setting == S::kHighlightColor,
                               value ? value->ToUInt32(env) : uint32_t(param.byDefault));
        break;
    case S::kKnockout:
    case S::kInner:
    case S::kHideObject: {
        bool on = value ? value->ToBool(env) : param.byDefault != 0;
        int32_t bit = param.setting == S::kKnockout ? Render::kFilterModeKnockout
                      : param.setting == S::kInner  ? Render::kFilterModeInner
                                                    : Render::kFilterModeHideObject;
        // Each switch is written whether on or off, so a default of 0 also clears a bit that the
        // native record may have started with.
        Render::SetFilterModeBit(r, bit, on);
        break;
    }
    case S::kType: {
        // Without a value: "inner".
        if (!value) {
            // The default is this literal, not the table's number; 5 is its length. Only a missing
            // argument gets here: an explicit undefined is a value and is converted to text below.
            Render::SetFilterType(r, false, "inner", 5);
            break;
        }
        if (value->GetKind() == Value::kNull) {
            // Script null is passed as a flag with no text, which keeps it distinct from the
            // string "null".
            Render::SetFilterType(r, true, nullptr, 0);
            break;
        }
        RIr::ASString given = value->ToString(env);
        Render::SetFilterType(r, false, given.ToCStr(), given.GetSize());
        break;
    }
    }
}

// Every setting stored, the given arguments first converted, the rest by default.
template <size_t N> void StoreAll(const FnCall& call, Render::Filter* filter, const Param (&params)[N]) {
    // The cast requires a filter derived from BlurFilterBase, so the colour matrix filter must not
    // come through here. A null filter stays null and the call does nothing.
    auto* r = static_cast<Render::BlurFilterBase*>(filter);
    if (!r)
        return;
    // Runs over the table, not over the given arguments: arguments beyond N are ignored, and
    // positions with no argument reach Store as null. Conversions run from left to right.
    for (size_t i = 0; i < N; ++i)
        Store(call.env, r, params[i], call.Arg(int32_t(i)));
}

// Gives null unless the function runs as a constructor on an object of the expected native type.
// Calling the class as a plain function therefore changes nothing, and the type check is what
// makes the downcast valid.
template <class T> T* ThisConstructed(const FnCall& call, ObjectType type) {
    if (!call.construct || !call.ThisHasType(type))
        return nullptr;
    return static_cast<T*>(Object::FromInterface(call.thisObject));
}

// Does the work of StoreAll by hand because quality, the third argument, needs narrowing before it
// is stored. The loop bound and the index 2 must follow the layout of kBlurParams.
void BlurConstructor(const FnCall& call) {
    auto* self = ThisConstructed<BlurFilterObject>(call, ObjectType::kBlurFilter);
    if (!self || !self->filter)
        return;
    auto* r = static_cast<Render::BlurFilterBase*>(self->filter.Get());
    for (size_t i = 0; i < 3; ++i) {
        const Value* arg = call.Arg(int32_t(i));
        if (i == 2 && arg) {
            // The constructor keeps only the low 16 bits of the quality, read signed.
            Value quality = Value::Integer(int32_t(int16_t(arg->ToInt32(call.env))));
            Store(call.env, r, kBlurParams[i], &quality);
        } else {
            Store(call.env, r, kBlurParams[i], arg);
        }
    }
}

void DropShadowConstructor(const FnCall& call) {
    // A null native filter needs no test here, since StoreAll returns on it. The glow and bevel
    // constructors rely on the same check.
    if (auto* self = ThisConstructed<DropShadowFilterObject>(call, ObjectType::kDropShadowFilter))
        StoreAll(call, self->filter.Get(), kDropShadowParams);
}

void GlowConstructor(const FnCall& call) {
    if (auto* self = ThisConstructed<GlowFilterObject>(call, ObjectType::kGlowFilter))
        StoreAll(call, self->filter.Get(), kGlowParams);
}

void BevelConstructor(const FnCall& call) {
    if (auto* self = ThisConstructed<BevelFilterObject>(call, ObjectType::kBevelFilter))
        StoreAll(call, self->filter.Get(), kBevelParams);
}

// new ColorMatrixFilter(matrix): twenty numbers, four rows of four multipliers and an offset in
// 0..255 units; a shorter array sets as many as it has.
void ColorMatrixConstructor(const FnCall& call) {
    auto* self = ThisConstructed<ColorMatrixFilterObject>(call, ObjectType::kColorMatrixFilter);
    if (!self || !self->filter || call.argCount < 1)
        return;
    Object* source = call.Arg(0)->ToObject(call.env);
    // Anything but an array leaves the native filter's initial matrix in place.
    if (!source || source->GetObjectType() != ObjectType::kArray)
        return;
    auto* array = static_cast<ArrayObject*>(source);
    auto* m = static_cast<Render::ColorMatrixFilter*>(self->filter.Get());
    // The length is read again on each pass, so the loop still stops in time if converting an
    // element shortens the array. Elements past the twentieth are ignored.
    for (int32_t i = 0; i < array->GetLength() && i < 20; ++i) {
        const Value* e = array->GetElement(i);
        // A missing element is converted like a default Value instead of being skipped, so it
        // still overwrites its slot.
        float d = float(e ? e->ToNumber(call.env) : Value().ToNumber(call.env));
        // The script's rows of five are split: multipliers fill values 0 to 15 and offsets 16 to
        // 19. Index 7 is row 1, column 2 and goes to values[6]; index 9 is row 1, column 4 and
        // goes to values[17], where an offset of 255 is stored as 1.0.
        int32_t row = i / 5, column = i % 5;
        if (column < 4)
            m->values[row * 4 + column] = d;
        else
            m->values[16 + row] = d / 255.0f;
    }
}

// A new script object of the class (its constructor run without arguments) over a copy of this
// object's native filter or over the same one.
template <ObjectType Type>
void FilterClone(const FnCall& call, const char* className, size_t builtin, bool share) {
    auto* self = static_cast<FilterObject*>(call.CheckThisPtr(Type, className));
    if (!self)
        return;
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();
    RIr::ASString name(global->GetBuiltinName(builtin));
    // The class is found by name through the global object, so what comes back depends on what
    // that name constructs at the time of the call.
    Object* made = env->ConstructObjectByName(global->GetGlobalObject(), name, 0, -1);
    if (!made)
        return;
    // The downcast and the filter assignment are valid only for the matching type. An object of
    // another type is returned to the script as constructed.
    if (made->GetObjectType() == Type) {
        auto* copy = static_cast<FilterObject*>(made);
        // Both script objects now refer to one native filter, so a change made to it through
        // either shows in both.
        if (share)
            copy->filter = self->filter;
        else
            copy->filter = self->filter ? AdoptRef(self->filter->Clone()) : Ptr<Render::Filter>();
    }
    // The result must take the object before the local reference is released, or the release could
    // destroy it.
    call.result->SetObject(made);
    ReleaseObject(made);
}

// The type, the class name and the class id must all mean the same class: the first two check the
// receiver, and the id picks the constructor for the new object.
void DropShadowClone(const FnCall& call) {
    FilterClone<ObjectType::kDropShadowFilter>(call, "DropShadowFilter", ValueClassId::kDropShadowFilter,
                                               false);
}
void GlowClone(const FnCall& call) {
    FilterClone<ObjectType::kGlowFilter>(call, "GlowFilter", ValueClassId::kGlowFilter, false);
}
void BlurClone(const FnCall& call) {
    FilterClone<ObjectType::kBlurFilter>(call, "BlurFilter", ValueClassId::kBlurFilter, false);
}
void BevelClone(const FnCall& call) {
    FilterClone<ObjectType::kBevelFilter>(call, "BevelFilter", ValueClassId::kBevelFilter, true);
}
void ColorMatrixClone(const FnCall& call) {
    FilterClone<ObjectType::kColorMatrixFilter>(call, "ColorMatrixFilter", ValueClassId::kColorMatrixFilter,
                                                true);
}

// As in the tables below, the null pair marks the end of the list.
const MethodEntry kDropShadowMethods[] = {{"clone", DropShadowClone}, {nullptr, nullptr}};
const MethodEntry kGlowMethods[] = {{"clone", GlowClone}, {nullptr, nullptr}};
const MethodEntry kBlurMethods[] = {{"clone", BlurClone}, {nullptr, nullptr}};
const MethodEntry kBevelMethods[] = {{"clone", BevelClone}, {nullptr, nullptr}};
const MethodEntry kColorMatrixMethods[] = {{"clone", ColorMatrixClone}, {nullptr, nullptr}};

// Each instance starts with its class's native defaults (the record stays null when memory
// runs out); the constructor then stores the script defaults.
template <class T> Object* CreateFilterObject(Environment* env, Render::Filter* native) {
    // Takes over the caller's reference to native in every case: the new object adopts it, or it
    // is released when the object could not be allocated. Callers must not release it themselves.
    GlobalContext* global = env->GetGlobalContext();
    T* object = new (global->GetHeap()) T(global->GetCollector());
    if (object)
        object->filter = AdoptRef(native);
    else if (native)
        native->Release();
    return object;
}

// Starts as an opaque black shadow; the top byte of the colour is its alpha. The object type made
// here must be the one DropShadowConstructor checks for, or the script's arguments would not be
// stored.
Object* CreateDropShadow(Environment* env) {
    return CreateFilterObject<DropShadowFilterObject>(
        env, new Render::ShadowFilter(BlurParams(Render::kFilterShadow, 80.0f, 1.0f, 0xFF000000u),
                                      kQuarterTurn, 4.0f));
}
// 120 twips are 6 pixels; with strength 2 and opaque red this agrees with kGlowParams.
Object* CreateGlow(Environment* env) {
    return CreateFilterObject<GlowFilterObject>(
        env, new Render::GlowFilter(BlurParams(Render::kFilterGlow, 120.0f, 2.0f, 0xFFFF0000u)));
}
Object* CreateBlur(Environment* env) {
    return CreateFilterObject<BlurFilterObject>(
        env, new Render::BlurFilter(BlurParams(0, 80.0f, 1.0f, 0xFF000000u)));
}
Object* CreateBevel(Environment* env) {
    return CreateFilterObject<BevelFilterObject>(env, new Render::BevelFilter(4.0f, 4.0f, 1));
}
// Unlike the other filters, this one has no table of script defaults, so the native matrix stays
// in effect when the script passes no array.
Object* CreateColorMatrix(Environment* env) {
    return CreateFilterObject<ColorMatrixFilterObject>(env, new Render::ColorMatrixFilter());
}

} // namespace FilterNatives

// Ties together the prototype type, the class id, the creation function and the constructor, which
// must all belong to one filter. Creation supplies the object and its native filter, and the
// constructor then fills that filter from the arguments.
FunctionRef RegisterDropShadowFilterClass(GlobalContext* global) {
    using namespace FilterNatives;
    return BuildBuiltinClass<PrototypeOf<DropShadowFilterObject>>(
        global,
        {ValueClassId::kDropShadowFilter, DropShadowConstructor, CreateDropShadow, kDropShadowMethods});
}

FunctionRef RegisterGlowFilterClass(GlobalContext* global) {
    using namespace FilterNatives;
    return BuildBuiltinClass<PrototypeOf<GlowFilterObject>>(
        global, {ValueClassId::kGlowFilter, GlowConstructor, CreateGlow, kGlowMethods});
}

FunctionRef RegisterBlurFilterClass(GlobalContext* global) {
    using namespace FilterNatives;
    return BuildBuiltinClass<PrototypeOf<BlurFilterObject>>(
        global, {ValueClassId::kBlurFilter, BlurConstructor, CreateBlur, kBlurMethods});
}

FunctionRef RegisterBevelFilterClass(GlobalContext* global) {
    using namespace FilterNatives;
    return BuildBuiltinClass<PrototypeOf<BevelFilterObject>>(
        global, {ValueClassId::kBevelFilter, BevelConstructor, CreateBevel, kBevelMethods});
}

// The id given here is also the one ColorMatrixClone uses to look up the class name, so the two
// must stay equal for clone to construct this class.
FunctionRef RegisterColorMatrixFilterClass(GlobalContext* global) {
    using namespace FilterNatives;
    return BuildBuiltinClass<PrototypeOf<ColorMatrixFilterObject>>(
        global,
        {ValueClassId::kColorMatrixFilter, ColorMatrixConstructor, CreateColorMatrix, kColorMatrixMethods});
}

} // namespace AS2
} // namespace Rediduduv
