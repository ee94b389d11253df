// The six blur-based filter classes: BlurFilter, DropShadowFilter, GlowFilter, BevelFilter,
// GradientGlowFilter and GradientBevelFilter. Each record starts with the class's native defaults;
// the script constructor then stores its own defaults, so the two differ where the classes say.
#include <cmath>

#include "as3/classes/filters/FilterClasses.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

using P = FilterProp;
using A = FilterArg;

// Describes the filter classes mostly as tables and leaves the work to FilterProps. An instance
// creates its record, then its Construct passes a parameter table on, which stores the arguments
// or defaults over the record. Getters, setters and clone are template functions with the property
// or copy list fixed at compile time, listed in method tables that the class descriptors at the
// end tie to a type. Row order matters in the parameter tables, where position is the script
// argument's position, and in the copy lists, which are stored in sequence.
constexpr float kFilterQuarterTurn = 0.7853982f; // 45 degrees as the float the records hold

// Gives both axes the same blur, in twips, so 80 stands for 4 pixels. Colours carry their alpha in
// the top byte: 0xFF000000 is opaque black. Fields not assigned here, the gradient among them,
// keep what FilterParams starts with.
Render::FilterParams BlurParams(int32_t mode, float blurTwips, float strength, uint32_t color, uint32_t color2) {
    Render::FilterParams p;
    p.mode = mode;
    p.passes = 1;
    p.blurX = blurTwips;
    p.blurY = blurTwips;
    p.strength = strength;
    p.color = color;
    p.color2 = color2;
    return p;
}

// Its own Construct takes the place of the base's, which ignores its arguments; the same holds for
// the other classes below.
class BlurFilterInstance final : public BitmapFilterInstance {
public:
    explicit BlurFilterInstance(InstanceTraits* traits) : BitmapFilterInstance(traits) {
        // The record must exist before Construct runs, because Set ignores values for a filter
        // without one. The second colour is 0, as a plain blur has no property that reads it.
        record_ = AdoptRef<Render::Filter>(new Render::BlurFilter(BlurParams(0, 80.0f, 1.0f, 0xFF000000u, 0)));
    }
    void Construct(uint32_t argc, AS3Value* argv);
};

class DropShadowFilterInstance final : public BitmapFilterInstance {
public:
    explicit DropShadowFilterInstance(InstanceTraits* traits) : BitmapFilterInstance(traits) {
        // One pass, strength 1 and opaque black, with 80 twips of blur, agree with the matching
        // rows of kDropShadowParams.
        record_ = AdoptRef<Render::Filter>(new Render::ShadowFilter(
            BlurParams(Render::kFilterShadow, 80.0f, 1.0f, 0xFF000000u, 0), kFilterQuarterTurn, 4.0f));
    }
    void Construct(uint32_t argc, AS3Value* argv);
};

class GlowFilterInstance final : public BitmapFilterInstance {
public:
    explicit GlowFilterInstance(InstanceTraits* traits) : BitmapFilterInstance(traits) {
        // 120 twips is 6 pixels; with strength 2 and opaque red these are the values kGlowParams
        // stores again when the script passes no arguments.
        record_ = AdoptRef<Render::Filter>(
            new Render::GlowFilter(BlurParams(Render::kFilterGlow, 120.0f, 2.0f, 0xFFFF0000u, 0)));
    }
    void Construct(uint32_t argc, AS3Value* argv);
};

class BevelFilterInstance final : public BitmapFilterInstance {
public:
    explicit BevelFilterInstance(InstanceTraits* traits) : BitmapFilterInstance(traits) {
        // Few values are given because the twelve rows of kBevelParams, the colours and the type
        // among them, are stored over this record when Construct runs.
        record_ = AdoptRef<Render::Filter>(new Render::BevelFilter(4.0f, 4.0f, 1));
    }
    void Construct(uint32_t argc, AS3Value* argv);
};

// Differs from the gradient bevel in the record type it hands to the base and in its script name.
// The parameter, copy and method tables are common to both, so an edit to one of them changes both
// classes.
class GradientGlowFilterInstance final : public GradientFilterInstance {
public:
    explicit GradientGlowFilterInstance(InstanceTraits* traits)
        : GradientFilterInstance(traits, Render::kFilterGradientGlow) {}
    void Construct(uint32_t argc, AS3Value* argv);
};

class GradientBevelFilterInstance final : public GradientFilterInstance {
public:
    explicit GradientBevelFilterInstance(InstanceTraits* traits)
        : GradientFilterInstance(traits, Render::kFilterGradientBevel) {}
    void Construct(uint32_t argc, AS3Value* argv);
};

// Works on real arrays only; given a pointer it would divide the pointer's size and yield a wrong
// count.
#define RD_COUNT_OF(a) uint32_t(sizeof(a) / sizeof((a)[0]))

// Rows follow the script signature, so moving one changes what callers' arguments mean. Defaults
// are in script units: the 4.0 is pixels and ends up as 80 twips in the record.
const FilterParam kBlurParams[] = {
    {P::kBlurX, A::kNumber, 4.0, nullptr},
    {P::kBlurY, A::kNumber, 4.0, nullptr},
    {P::kQuality, A::kInt, 1, nullptr},
};
// Colour and alpha are separate rows that write different bytes of the same record colour, so a
// colour of 0 with alpha 1 gives opaque black. Boolean defaults are stored as numbers, where 0
// means false.
const FilterParam kDropShadowParams[] = {
    {P::kDistance, A::kNumber, 4.0, nullptr}, {P::kAngle, A::kNumber, 45.0, nullptr},
    {P::kColor, A::kUInt, 0, nullptr},        {P::kAlpha, A::kNumber, 1.0, nullptr},
    {P::kBlurX, A::kNumber, 4.0, nullptr},    {P::kBlurY, A::kNumber, 4.0, nullptr},
    {P::kStrength, A::kNumber, 1.0, nullptr}, {P::kQuality, A::kInt, 1, nullptr},
    {P::kInner, A::kBool, 0, nullptr},        {P::kKnockout, A::kBool, 0, nullptr},
    {P::kHideObject, A::kBool, 0, nullptr},
};
// The colour has no alpha byte, since that comes from the next row: 0xFF0000 and 1.0 together make
// 0xFFFF0000 in the record.
const FilterParam kGlowParams[] = {
    {P::kColor, A::kUInt, 0xFF0000, nullptr}, {P::kAlpha, A::kNumber, 1.0, nullptr},
    {P::kBlurX, A::kNumber, 6.0, nullptr},    {P::kBlurY, A::kNumber, 6.0, nullptr},
    {P::kStrength, A::kNumber, 2.0, nullptr}, {P::kQuality, A::kInt, 1, nullptr},
    {P::kInner, A::kBool, 0, nullptr},        {P::kKnockout, A::kBool, 0, nullptr},
};
// Uses kBevelAngle, so the default 45 is held as 225 degrees. The highlight rows write the
// record's second colour; the plain colour and alpha rows write the first, which scripts know as
// the shadow. Its twelve rows use up the value buffer in FilterProps::Construct, so another row
// needs a larger buffer there.
const FilterParam kBevelParams[] = {
    {P::kDistance, A::kNumber, 4.0, nullptr},     {P::kBevelAngle, A::kNumber, 45.0, nullptr},
    {P::kHighlightColor, A::kUInt, 0xFFFFFF, nullptr}, {P::kHighlightAlpha, A::kNumber, 1.0, nullptr},
    {P::kColor, A::kUInt, 0, nullptr},            {P::kAlpha, A::kNumber, 1.0, nullptr},
    {P::kBlurX, A::kNumber, 4.0, nullptr},        {P::kBlurY, A::kNumber, 4.0, nullptr},
    {P::kStrength, A::kNumber, 1.0, nullptr},     {P::kQuality, A::kInt, 1, nullptr},
    {P::kType, A::kString, 0, "inner"},           {P::kKnockout, A::kBool, 0, nullptr},
};
// The array rows carry no usable default: when the argument is absent, the array stays unset and
// the number here is not read. The angle is the plain kAngle for both gradient classes, so the
// gradient bevel gets no half turn of its own here.
const FilterParam kGradientParams[] = {
    {P::kDistance, A::kNumber, 4.0, nullptr}, {P::kAngle, A::kNumber, 45.0, nullptr},
    {P::kColors, A::kArray, 0, nullptr},      {P::kAlphas, A::kArray, 0, nullptr},
    {P::kRatios, A::kArray, 0, nullptr},      {P::kBlurX, A::kNumber, 4.0, nullptr},
    {P::kBlurY, A::kNumber, 4.0, nullptr},    {P::kStrength, A::kNumber, 1.0, nullptr},
    {P::kQuality, A::kInt, 1, nullptr},       {P::kType, A::kString, 0, "inner"},
    {P::kKnockout, A::kBool, 0, nullptr},
};

// Works on a copy of the arguments so that the narrowed quality does not alter the caller's array.
void BlurFilterInstance::Construct(uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    AS3Value args[3];
    // The copy stops at three values however many were passed, so surplus arguments cannot run
    // past the local array.
    for (uint32_t i = 0; i < argc && i < 3; ++i)
        args[i] = argv[i];
    // The constructor keeps only the low 16 bits of the quality, read signed; the setter takes all 32.
    if (argc >= 3 && argc <= 3) {
        // The quality is converted ahead of both blurs, and a failure ends the call with nothing
        // stored. As examples of the narrowing, 65537 becomes 1 and 40000 becomes -25536.
        int32_t q = 0;
        if (!argv[2].ToInt32(q))
            return;
        args[2].SetInt(int32_t(int16_t(q)));
    }
    // With more than three arguments the original list goes through with its true count, so that
    // the shared constructor raises its argument count error. Otherwise the prepared copy is used,
    // and the missing ones take their defaults by argc.
    FilterProps::Construct(vm, this, kBlurParams, RD_COUNT_OF(kBlurParams), argc, argc <= 3 ? args : argv);
}

// Arguments go on unchanged from here down, so for these classes the constructor's quality keeps
// its full 32 bits: 65537 stays 65537 on its way to the setter, where BlurFilter would reduce it
// to 1.
void DropShadowFilterInstance::Construct(uint32_t argc, AS3Value* argv) {
    FilterProps::Construct(GetVM(), this, kDropShadowParams, RD_COUNT_OF(kDropShadowParams), argc, argv);
}
void GlowFilterInstance::Construct(uint32_t argc, AS3Value* argv) {
    FilterProps::Construct(GetVM(), this, kGlowParams, RD_COUNT_OF(kGlowParams), argc, argv);
}
void BevelFilterInstance::Construct(uint32_t argc, AS3Value* argv) {
    FilterProps::Construct(GetVM(), this, kBevelParams, RD_COUNT_OF(kBevelParams), argc, argv);
}
void GradientGlowFilterInstance::Construct(uint32_t argc, AS3Value* argv) {
    FilterProps::Construct(GetVM(), this, kGradientParams, RD_COUNT_OF(kGradientParams), argc, argv);
}
void GradientBevelFilterInstance::Construct(uint32_t argc, AS3Value* argv) {
    FilterProps::Construct(GetVM(), this, kGradientParams, RD_COUNT_OF(kGradientParams), argc, argv);
}

// One function is made for each property because the native call passes no property number. If
// self is not a filter, result is left as the caller set it.
template <FilterProp kProp> void FilterGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (BitmapFilterInstance* f = BitmapFilterInstance::FromValue(self))
        FilterProps::Get(vm, f, kProp, result);
}

// The outcome of Set is not passed on, since a failure is already pending as an exception. The
// test of argc protects the read of argv[0].
template <FilterProp kProp> void FilterSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    BitmapFilterInstance* f = BitmapFilterInstance::FromValue(self);
    if (f && argc > 0)
        FilterProps::Set(vm, f, kProp, argv[0]);
}

// Cloning stores the quality through the setter and not as a constructor argument, so a value
// above 16 bits set by a script survives the copy.
const FilterProp kBlurCopy[] = {P::kBlurX, P::kBlurY, P::kQuality};
// Covers the same eleven properties as the parameter table. A property added there must be added
// here too, or clones would fall back to its default.
const FilterProp kDropShadowCopy[] = {P::kDistance, P::kAngle,    P::kColor,   P::kAlpha,
                                      P::kBlurX,    P::kBlurY,    P::kStrength, P::kQuality,
                                      P::kInner,    P::kKnockout, P::kHideObject};
const FilterProp kGlowCopy[] = {P::kColor,    P::kAlpha,   P::kBlurX, P::kBlurY,
                                P::kStrength, P::kQuality, P::kInner, P::kKnockout};
// The half turn cancels out on the way: 225 degrees in the source is read as 45 and stored as 225
// in the copy.
const FilterProp kBevelCopy[] = {P::kDistance, P::kBevelAngle, P::kHighlightColor, P::kHighlightAlpha,
                                 P::kColor,    P::kAlpha,      P::kBlurX,          P::kBlurY,
                                 P::kStrength, P::kQuality,    P::kType,           P::kKnockout};
// The copy's gradient is rebuilt after each of the three arrays. With colours alone it is still
// empty, since alphas are missing; once the ratios are in, it matches the source arrays.
const FilterProp kGradientCopy[] = {P::kDistance, P::kAngle, P::kColors,  P::kAlphas, P::kRatios, P::kBlurX,
                                    P::kBlurY,    P::kStrength, P::kQuality, P::kType, P::kKnockout};

// The list and its length are template arguments, so a list has to be an array at namespace level
// whose address is known at compile time.
template <const FilterProp* kProps, uint32_t kCount>
void FilterCloneOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Set first, so that a wrong self or a failed construction gives null.
    result.SetNull();
    BitmapFilterInstance* f = BitmapFilterInstance::FromValue(self);
    if (!f)
        return;
    // The class is found from the object itself, which lets both gradient classes share one
    // instantiation. The string is kept in a local because Clone works with a pointer into it.
    const RIr::ASString name = f->GetTraits()->GetQualifiedName(true);
    FilterProps::Clone(vm, f, name.ToCStr(), kProps, kCount, result);
}

// The setter is packed with 1, 1 and the others with 0, 0, in line with the functions: FilterSet
// reads one argument, FilterGet and the clone read none.
constexpr uint32_t kFGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kFSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t kFMethod0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);

// Expands to two rows with the same name, told apart by the getter and setter kinds, so a property
// adds two to a table's count.
#define RD_FILTER_PROP(name, prop)                                                                           \
    {FilterGet<prop>, nullptr, name, nullptr, kFGet, nullptr}, {FilterSet<prop>, nullptr, name, nullptr, kFSet, nullptr}
// Takes the length from the same array it names, so list and count cannot drift apart.
#define RD_FILTER_CLONE(props) {FilterCloneOf<props, RD_COUNT_OF(props)>, nullptr, "clone", nullptr, kFMethod0, nullptr}

// Three properties at two rows each and the clone make seven rows.
const NativeMethodDesc kBlurMethods[] = {
    RD_FILTER_PROP("blurX", P::kBlurX),
    RD_FILTER_PROP("blurY", P::kBlurY),
    RD_FILTER_PROP("quality", P::kQuality),
    RD_FILTER_CLONE(kBlurCopy),
};
// Row order is free here, as properties are bound by name; the parameter and copy tables are the
// ones with a fixed order.
const NativeMethodDesc kDropShadowMethods[] = {
    RD_FILTER_PROP("alpha", P::kAlpha),       RD_FILTER_PROP("angle", P::kAngle),
    RD_FILTER_PROP("blurX", P::kBlurX),       RD_FILTER_PROP("blurY", P::kBlurY),
    RD_FILTER_PROP("color", P::kColor),       RD_FILTER_PROP("distance", P::kDistance),
    RD_FILTER_PROP("hideObject", P::kHideObject), RD_FILTER_PROP("inner", P::kInner),
    RD_FILTER_PROP("knockout", P::kKnockout), RD_FILTER_PROP("quality", P::kQuality),
    RD_FILTER_PROP("strength", P::kStrength), RD_FILTER_CLONE(kDropShadowCopy),
};
const NativeMethodDesc kGlowMethods[] = {
    RD_FILTER_PROP("alpha", P::kAlpha),       RD_FILTER_PROP("blurX", P::kBlurX),
    RD_FILTER_PROP("blurY", P::kBlurY),       RD_FILTER_PROP("color", P::kColor),
    RD_FILTER_PROP("inner", P::kInner),       RD_FILTER_PROP("knockout", P::kKnockout),
    RD_FILTER_PROP("quality", P::kQuality),   RD_FILTER_PROP("strength", P::kStrength),
    RD_FILTER_CLONE(kGlowCopy),
};
// Script names and record views differ here: "angle" is the view with the half turn taken off, and
// the shadow names reach the record's first colour while the highlight names reach its second.
const NativeMethodDesc kBevelMethods[] = {
    RD_FILTER_PROP("angle", P::kBevelAngle),
    RD_FILTER_PROP("blurX", P::kBlurX),
    RD_FILTER_PROP("blurY", P::kBlurY),
    RD_FILTER_PROP("distance", P::kDistance),
    RD_FILTER_PROP("highlightAlpha", P::kHighlightAlpha),
    RD_FILTER_PROP("highlightColor", P::kHighlightColor),
    RD_FILTER_PROP("knockout", P::kKnockout),
    RD_FILTER_PROP("quality", P::kQuality),
    RD_FILTER_PROP("shadowAlpha", P::kAlpha),
    RD_FILTER_PROP("shadowColor", P::kColor),
    RD_FILTER_PROP("strength", P::kStrength),
    RD_FILTER_PROP("type", P::kType),
    RD_FILTER_CLONE(kBevelCopy),
};
// The inner and on-top bits are reached through "type" as text; there are no separate Boolean
// properties for them, unlike in the shadow and glow tables.
const NativeMethodDesc kGradientMethods[] = {
    RD_FILTER_PROP("alphas", P::kAlphas),     RD_FILTER_PROP("angle", P::kAngle),
    RD_FILTER_PROP("blurX", P::kBlurX),       RD_FILTER_PROP("blurY", P::kBlurY),
    RD_FILTER_PROP("colors", P::kColors),     RD_FILTER_PROP("distance", P::kDistance),
    RD_FILTER_PROP("knockout", P::kKnockout), RD_FILTER_PROP("quality", P::kQuality),
    RD_FILTER_PROP("ratios", P::kRatios),     RD_FILTER_PROP("strength", P::kStrength),
    RD_FILTER_PROP("type", P::kType),         RD_FILTER_CLONE(kGradientCopy),
};

// The size must be that of the concrete class, so the gradient classes count their three array
// fields too. The row count comes from the table itself, and the parent is the descriptor whose
// address LoadBitmapFilterClass looks for.
#define RD_FILTER_TYPE(var, Instance, methods, name)                                                         \
    const NativeTypeDesc var = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,                   \
                                uint16_t(sizeof(Instance)),                                                  \
                                0,                                                                           \
                                0,                                                                           \
                                uint16_t(RD_COUNT_OF(methods)),                                              \
                                0,                                                                           \
                                0,                                                                           \
                                name,                                                                        \
                                "flash.filters",                                                             \
                                &kBitmapFilterType,                                                          \
                                kToplevelNoInterfaces}

RD_FILTER_TYPE(kBlurType, BlurFilterInstance, kBlurMethods, "BlurFilter");
RD_FILTER_TYPE(kDropShadowType, DropShadowFilterInstance, kDropShadowMethods, "DropShadowFilter");
RD_FILTER_TYPE(kGlowType, GlowFilterInstance, kGlowMethods, "GlowFilter");
RD_FILTER_TYPE(kBevelType, BevelFilterInstance, kBevelMethods, "BevelFilter");
// Shares its method table with the next type; what sets the two apart is the instance class and
// the name, and the name is what clone uses to build the right one.
RD_FILTER_TYPE(kGradientGlowType, GradientGlowFilterInstance, kGradientMethods, "GradientGlowFilter");
RD_FILTER_TYPE(kGradientBevelType, GradientBevelFilterInstance, kGradientMethods, "GradientBevelFilter");

} // namespace

// The type and the table have to belong together: the table travels without a length, and the
// count is in the type. Pairing a type with a shorter table would let its rows be read past the
// end.
const NativeClassDesc kBlurFilterClassDesc = {
    &kBlurType, MakeFilterClass<BlurFilterInstance>, nullptr, nullptr, kBlurMethods, nullptr};
const NativeClassDesc kDropShadowFilterClassDesc = {
    &kDropShadowType, MakeFilterClass<DropShadowFilterInstance>, nullptr, nullptr, kDropShadowMethods, nullptr};
const NativeClassDesc kGlowFilterClassDesc = {
    &kGlowType, MakeFilterClass<GlowFilterInstance>, nullptr, nullptr, kGlowMethods, nullptr};
const NativeClassDesc kBevelFilterClassDesc = {
    &kBevelType, MakeFilterClass<BevelFilterInstance>, nullptr, nullptr, kBevelMethods, nullptr};
// Here and in the next descriptor the factory is what selects the record, because each instance
// class passes its own type number to the shared base.
const NativeClassDesc kGradientGlowFilterClassDesc = {&kGradientGlowType,
                                                      MakeFilterClass<GradientGlowFilterInstance>,
                                                      nullptr,
                                                      nullptr,
                                                      kGradientMethods,
                                                      nullptr};
const NativeClassDesc kGradientBevelFilterClassDesc = {&kGradientBevelType,
                                                       MakeFilterClass<GradientBevelFilterInstance>,
                                                       nullptr,
                                                       nullptr,
                                                       kGradientMethods,
                                                       nullptr};

} // namespace AS3
} // namespace Rediduduv
