// The shared filter conversions, constructor frame and copy, BitmapFilter's class record, and the
// glue of DisplayObject.filters. Alphas clamp to 0..1 before they become a byte, so 2.0 reads back
// 1 and -0.5 or NaN read back 0 (a wrapped byte would turn an over-bright shadow transparent).
#include "as3/classes/filters/BitmapFilter.h"

#include <cmath>
#include <cstring>

#include "as3/classes/display/GradientSetup.h"
#include "as3/classes/filters/FilterClasses.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/filter/FilterSettings.h"
#include "render/image/gradient/GradientData.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Carries filter state between script values and the render-core records. Get and Set hold the
// conversion for each property, and Construct and Clone both store through Set, so constructors,
// setters and copies agree on units and clamping. Where a conversion fails, Set returns false with
// the exception pending, and its callers here stop at once. The two functions for
// DisplayObject.filters copy records in either direction, so a script object and a display object
// do not share one. FilterClassName decides which record types can cross that border.
constexpr double kFilterPi = 3.141592653589793;
constexpr int32_t kFilterErrorArgumentCount = 1063;
constexpr int32_t kFilterErrorWrongType = 1034;
// Handed to the log call by address, so it is an object with storage rather than a literal at the
// call.
const uint32_t kFilterLogScriptWarning = 0x24000;

bool ToText(const AS3Value& v, RIr::ASString& out) {
    return v.ToString(out);
}

} // namespace

// The parent is matched by descriptor address, not by name. The lookup's result is dropped, since
// the call is made for its side effect on the base class. The size passed leaves out the
// terminating zero: sizeof counts it, the lookup length must not.
void LoadBitmapFilterClass(VM& vm, const NativeClassDesc& desc) {
    static const char kName[] = "flash.filters.BitmapFilter";
    if (desc.type && desc.type->parent == &kBitmapFilterType)
        vm.FindClassByName(kName, sizeof kName - 1, nullptr);
}

// The cast is unchecked at run time and rests on the numbering of the record types: those up to
// kFilterGradientBevel derive from BlurFilterBase. A new type numbered inside that range without
// that base would be misread here. Colour matrix and displacement map records come out as null,
// and Get and Set then treat the filter as having no such property.
Render::BlurFilterBase* BitmapFilterInstance::GetParams() const {
    Render::Filter* r = record_.Get();
    return r && r->GetType() <= Render::kFilterGradientBevel ? static_cast<Render::BlurFilterBase*>(r)
                                                             : nullptr;
}

// The record starts with a null gradient, in step with the three array fields, which are unset at
// this point. AdoptRef takes over the reference that new produced, so no extra Release is needed.
// 0.7853982 is 45 degrees in radians.
GradientFilterInstance::GradientFilterInstance(InstanceTraits* traits, int32_t type)
    : BitmapFilterInstance(traits) {
    record_ =
        AdoptRef<Render::Filter>(new Render::GradientFilter(type, nullptr, 4.0f, 0.7853982f, 4.0f, 4.0f, 1));
}

// The arrays are collected objects held by this instance alone as far as it knows, so each one has
// to be reported. Leaving one out would let the collector miss a reference that Get still hands to
// scripts.
void GradientFilterInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    BitmapFilterInstance::VisitChildren(collector, visitor);
    colors.Visit(collector, visitor);
    alphas.Visit(collector, visitor);
    ratios.Visit(collector, visitor);
}

// The gradient is made anew from the three arrays, as one stop needs an entry from each. It is a
// snapshot: a script that edits an element of the array in place changes nothing in the record
// until this runs again, for example when one of the array properties is set.
void GradientFilterInstance::RebuildGradient() {
    Render::BlurFilterBase* r = GetParams();
    if (!r)
        return;
    // dynamic_cast of a null pointer gives null, so an unset array and an object of another class
    // are handled alike below.
    auto* c = dynamic_cast<ArrayInstance*>(static_cast<AS3Object*>(colors.Get()));
    auto* a = dynamic_cast<ArrayInstance*>(static_cast<AS3Object*>(alphas.Get()));
    auto* q = dynamic_cast<ArrayInstance*>(static_cast<AS3Object*>(ratios.Get()));
    // Colours and alphas are dereferenced in the call below and must exist; ratios go on as a
    // pointer that may be null. Clearing here keeps stops from an earlier set of arrays from
    // staying in the record.
    if (!c || !a) {
        r->params.gradient.Clear();
        return;
    }
    // The stop count is capped at what a gradient holds, so no stop lies past it.
    r->params.gradient.Adopt(MakeGradientStops(0, false, 0.0f, *c, a, q));
}

// The arrays live on the script object and not in the record, so they are answered before the
// record is looked at. The getter returns the very array that was set, not a copy. A filter that
// is not a gradient filter answers null for them.
void FilterProps::Get(VM& vm, BitmapFilterInstance* f, FilterProp prop, AS3Value& out) {
    if (prop == FilterProp::kColors || prop == FilterProp::kAlphas || prop == FilterProp::kRatios) {
        auto* g = dynamic_cast<GradientFilterInstance*>(f);
        GCObject* a = !g                            ? nullptr
                      : prop == FilterProp::kColors ? g->colors.Get()
                      : prop == FilterProp::kAlphas ? g->alphas.Get()
                                                    : g->ratios.Get();
        if (a)
            out.SetObject(static_cast<AS3Object*>(a));
        else
            out.SetNull();
        return;
    }
    // A filter without a blur-based record answers undefined for the remaining properties, where
    // the array properties answer null.
    Render::BlurFilterBase* r = f->GetParams();
    if (!r) {
        out.SetUndefined();
        return;
    }
    const Render::FilterParams& p = r->params;
    switch (prop) {
    case FilterProp::kBlurX:
        // Twips to pixels, twenty to one: a record value of 80 reads back as 4 and 120 as 6.
        out.SetNumber(double(p.blurX * 0.05f));
        break;
    case FilterProp::kBlurY:
        out.SetNumber(double(p.blurY * 0.05f));
        break;
    case FilterProp::kQuality:
        out.SetInt(int32_t(p.passes));
        break;
    case FilterProp::kStrength:
        out.SetNumber(double(p.strength));
        break;
    case FilterProp::kDistance:
        out.SetNumber(double(r->distance * 0.05f));
        break;
    case FilterProp::kAngle:
        // Widened to double before the conversion, so the rounding of the stored float shows: 45
        // degrees held as 0.7853982 reads back as about 45.00000125.
        out.SetNumber(double(r->angle) * 180.0 / kFilterPi);
        break;
    case FilterProp::kBevelAngle:
        // Takes off the half turn the record holds for a bevel: 225 degrees in the record reads
        // back as 45.
        out.SetNumber(double(r->angle) * 180.0 / kFilterPi - 180.0);
        break;
    case FilterProp::kAlpha:
        // The alpha has 256 steps, so a value between 0 and 1 may come back slightly changed: byte
        // 128 reads as about 0.502.
        out.SetNumber(double(p.color >> 24) / 255.0);
        break;
    case FilterProp::kColor:
        out.SetUInt(p.color & 0xFFFFFF);
        break;
    case FilterProp::kHighlightAlpha:
        out.SetNumber(double(p.color2 >> 24) / 255.0);
        break;
    case FilterProp::kHighlightColor:
        out.SetUInt(p.color2 & 0xFFFFFF);
        break;
    case FilterProp::kKnockout:
        out.SetBool((p.mode & Render::kFilterModeKnockout) != 0);
        break;
    case FilterProp::kInner:
        out.SetBool((p.mode & Render::kFilterModeInner) != 0);
        break;
    case FilterProp::kHideObject:
        out.SetBool((p.mode & Render::kFilterModeHideObject) != 0);
        break;
    case FilterProp::kType: {
        // The on-top bit is tested first, so a mode with both bits set reads as "full". With
        // neither bit set the answer is "outer".
        const char* text = (p.mode & Render::kFilterModeOnTop)   ? "full"
                           : (p.mode & Render::kFilterModeInner) ? "inner"
                                                                 : "outer";
        out.SetString(vm.GetStringManager().CreateFromCString(text));
        break;
    }
    default:
        out.SetUndefined();
        break;
    }
}

// True means that no exception is pending, not that something was stored: a filter that lacks the
// property ignores the value and still returns true. Each conversion comes before its store, so a
// failed one leaves the record as it was.
bool FilterProps::Set(VM& vm, BitmapFilterInstance* f, FilterProp prop, const AS3Value& value) {
    if (prop == FilterProp::kColors || prop == FilterProp::kAlphas || prop == FilterProp::kRatios) {
        auto* g = dynamic_cast<GradientFilterInstance*>(f);
        if (!g)
            return true;
        // Null and undefined are accepted and unset the array. A value that is neither of these
        // nor an array raises TypeError 1034 before the field is touched.
        AS3Object* array = nullptr;
        if (!value.IsNullOrUndefined()) {
            array = ArrayInstance::FromValue(value);
            if (!array) {
                vm.ThrowError(ErrorClass::kTypeError, kFilterErrorWrongType);
                return false;
            }
        }
        (prop == FilterProp::kColors   ? g->colors
         : prop == FilterProp::kAlphas ? g->alphas
                                       : g->ratios) = array;
        // Runs after each array is set, so setting colours and then alphas builds twice, the first
        // time with the new colours and the old alphas.
        g->RebuildGradient();
        return true;
    }
    Render::BlurFilterBase* r = f->GetParams();
    if (!r)
        return true;
    double d = 0.0;
    int32_t i = 0;
    uint32_t u = 0;
    switch (prop) {
    case FilterProp::kBlurX:
    case FilterProp::kBlurY:
        if (!value.ToNumber(d))
            return false;
        // The number goes on in script units; nothing is scaled on this side, unlike in Get. The
        // flag picks the axis.
        Render::SetFilterBlur(r, prop == FilterProp::kBlurY, d);
        return true;
    case FilterProp::kQuality:
        if (!value.ToInt32(i))
            return false;
        // The sign is lost in the cast: a quality of -1 reaches the render setter as 4294967295.
        Render::SetFilterQuality(r, uint32_t(i));
        return true;
    case FilterProp::kStrength:
        if (!value.ToNumber(d))
            return false;
        Render::SetFilterStrength(r, d);
        return true;
    case FilterProp::kDistance:
        if (!value.ToNumber(d))
            return false;
        Render::SetFilterDistance(r, d);
        return true;
    case FilterProp::kAngle:
    case FilterProp::kBevelAngle:
        if (!value.ToNumber(d))
            return false;
        // The last argument tells a bevel's angle from a plain one, so that the half turn Get
        // subtracts is present in the record.
        Render::SetFilterAngle(r, d, prop == FilterProp::kBevelAngle);
        return true;
    case FilterProp::kAlpha:
    case FilterProp::kHighlightAlpha:
        if (!value.ToNumber(d))
            return false;
        Render::SetFilterAlpha(r, prop == FilterProp::kHighlightAlpha, d);
        return true;
    case FilterProp::kColor:
    case FilterProp::kHighlightColor:
        if (!value.ToUInt32(u))
            return false;
        Render::SetFilterColor(r, prop == FilterProp::kHighlightColor, u);
        return true;
    case FilterProp::kKnockout:
        // ToBoolean reports no failure, so the Boolean properties have no path that returns false.
        Render::SetFilterModeBit(r, Render::kFilterModeKnockout, value.ToBoolean());
        return true;
    case FilterProp::kInner:
        Render::SetFilterModeBit(r, Render::kFilterModeInner, value.ToBoolean());
        return true;
    case FilterProp::kHideObject:
        Render::SetFilterModeBit(r, Render::kFilterModeHideObject, value.ToBoolean());
        return true;
    case FilterProp::kType: {
        // Null is passed as a flag beside the text, so the render setter can tell it from a
        // string. It skips the conversion, which undefined does not.
        RIr::ASString text = vm.GetStringManager().GetEmptyString();
        const bool isNull = value.IsNull();
        if (!isNull && !ToText(value, text))
            return false;
        Render::SetFilterType(r, isNull, text.ToCStr(), text.GetSize());
        return true;
    }
    default:
        return true;
    }
}

void FilterProps::Construct(VM& vm, BitmapFilterInstance* f, const FilterParam* params, uint32_t count,
                            uint32_t argc, AS3Value* argv) {
    if (argc > count) {
        vm.ThrowError(ErrorClass::kArgumentError, kFilterErrorArgumentCount);
        return;
    }
    // Room for twelve values, which the bevel's parameter table fills exactly. Both loops also
    // stop at twelve, so a thirteenth parameter would be skipped without an error unless this size
    // and both limits grow together.
    AS3Value values[12];
    StringManager& strings = vm.GetStringManager();
    auto* gradient = dynamic_cast<GradientFilterInstance*>(f);
    for (uint32_t i = 0; i < count && i < 12; ++i) {
        const FilterParam& param = params[i];
        // Counted by position alone: an undefined that the script passes explicitly is converted
        // like any other value and does not bring in the default.
        const bool given = i < argc;
        switch (param.kind) {
        case FilterArg::kNumber: {
            double d = param.number;
            if (given && !argv[i].ToNumber(d))
                return;
            values[i].SetNumber(d);
            break;
        }
        case FilterArg::kInt: {
            int32_t v = int32_t(param.number);
            if (given && !argv[i].ToInt32(v))
                return;
            values[i].SetInt(v);
            break;
        }
        case FilterArg::kUInt: {
            uint32_t v = uint32_t(param.number);
            if (given && !argv[i].ToUInt32(v))
                return;
            values[i].SetUInt(v);
            break;
        }
        case FilterArg::kBool:
            values[i].SetBool(given ? argv[i].ToBoolean() : param.number != 0.0);
            break;
        case FilterArg::kString: {
            // Null stays null in the buffer so that Set still sees it as null for the type
            // property, not as text.
            if (given && argv[i].IsNull()) {
                values[i].SetNull();
                break;
            }
            RIr::ASString s = strings.GetEmptyString();
            if (given) {
                if (!argv[i].ToString(s))
                    return;
            } else {
                s = strings.CreateFromCString(param.text);
            }
            values[i].SetString(s);
            break;
        }
        case FilterArg::kArray: {
            // Stored at once, before the later arguments are converted.
            if (!given || !gradient)
                break;
            // A wrong type here ends the constructor with the arrays of earlier parameters already
            // replaced. If colours were valid and alphas are a number, the new colours are held,
            // but the record keeps its previous gradient because the rebuild at the end is not
            // reached.
            AS3Object* array = nullptr;
            if (!argv[i].IsNullOrUndefined()) {
                array = ArrayInstance::FromValue(argv[i]);
                if (!array) {
                    vm.ThrowError(ErrorClass::kTypeError, kFilterErrorWrongType);
                    return;
                }
            }
            (param.prop == FilterProp::kColors   ? gradient->colors
             : param.prop == FilterProp::kAlphas ? gradient->alphas
                                                 : gradient->ratios) = array;
            break;
        }
        }
    }
    // Array parameters are skipped because the first loop stored them and left their slots in
    // values unfilled; passing such a slot to Set would overwrite the array just stored.
    for (uint32_t i = 0; i < count && i < 12; ++i)
        if (params[i].kind != FilterArg::kArray && !Set(vm, f, params[i].prop, values[i]))
            return;
    // One rebuild serves all three arrays, since the first loop stored them without going through
    // Set.
    if (gradient)
        gradient->RebuildGradient();
}

// The copy is constructed without arguments and so starts from the class defaults; a property
// missing from props keeps its default. The result is null until the last property is stored, so a
// failure part way never hands out a half-filled copy. The local GCPtr holds the new object
// meanwhile.
void FilterProps::Clone(VM& vm, BitmapFilterInstance* f, const char* className, const FilterProp* props,
                        uint32_t count, AS3Value& result) {
    result.SetNull();
    GCPtr<AS3Object> made;
    if (!vm.ConstructByClassName(made, className, 0, nullptr))
        return;
    auto* copy = dynamic_cast<BitmapFilterInstance*>(made.Get());
    if (!copy)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        AS3Value v;
        // Arrays pass through as references, so the original and its copy share the same colours,
        // alphas and ratios arrays, while each builds its own gradient.
        Get(vm, f, props[i], v);
        if (!Set(vm, copy, props[i], v))
            return;
    }
    result.SetObject(copy);
}

namespace {

// The class of each record type a display object's filter set can hold.
const char* FilterClassName(int32_t type) {
    switch (type) {
    case Render::kFilterBlur:
        return "flash.filters.BlurFilter";
    case Render::kFilterShadow:
        return "flash.filters.DropShadowFilter";
    case Render::kFilterGlow:
        return "flash.filters.GlowFilter";
    case Render::kFilterBevel:
        return "flash.filters.BevelFilter";
    case Render::kFilterGradientGlow:
        return "flash.filters.GradientGlowFilter";
    case Render::kFilterGradientBevel:
        return "flash.filters.GradientBevelFilter";
    case Render::kFilterColorMatrix:
        return "flash.filters.ColorMatrixFilter";
    case Render::kFilterDisplacementMap:
        return "flash.filters.DisplacementMapFilter";
    default:
        return nullptr;
    }
}

} // namespace

// A value that is not an array counts as success and leaves the set as it was. False means that
// copying or adding a record failed; filters added before that point remain in the set, and no
// exception is raised here.
bool FilterSetFromArray(VM&, const AS3Value& array, Render::FilterSet* set) {
    ArrayInstance* a = ArrayInstance::FromValue(array);
    if (!a)
        return true;
    const ArrayElementStore& store = a->GetStore();
    for (uint64_t i = 0; i < store.GetLength(); ++i) {
        // Numbers, nulls and objects that are not filters give null here and are passed over, so
        // they do not stop the filters after them.
        BitmapFilterInstance* f = BitmapFilterInstance::FromValue(store.At(i));
        Render::Filter* record = f ? f->GetRecord() : nullptr;
        if (!record || !FilterClassName(record->GetType()))
            continue;
        // Copying is what cuts the tie to the script object: a later change to the filter's blurX
        // does not reach the set until the filters are assigned again.
        Render::Filter* copy = record->Clone();
        if (!copy)
            return false;
        const bool added = set->AddFilter(copy);
        // Drops the reference Clone gave, whether or not the set accepted the copy, which is why
        // the outcome is saved first.
        copy->Release();
        if (!added)
            return false;
    }
    return true;
}

// A null set gives an empty array, not null. The function returns false when the array itself
// cannot be made.
bool FilterArrayFromSet(VM& vm, const Render::FilterSet* set, AS3Value& result) {
    const uint32_t count = set ? set->GetFilterCount() : 0;
    ArrayInstance* array = NewArrayFromValues(vm, 0, nullptr, result);
    if (!array)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const Render::Filter* record = set->GetFilter(i);
        const char* name = record ? FilterClassName(record->GetType()) : nullptr;
        if (!name)
            continue;
        GCPtr<AS3Object> made;
        // An entry that cannot be constructed or copied is left out, so the array may be shorter
        // than the set and its indexes need not match.
        if (!vm.ConstructByClassName(made, name, 0, nullptr))
            continue;
        auto* f = dynamic_cast<BitmapFilterInstance*>(made.Get());
        Render::Filter* copy = f ? record->Clone() : nullptr;
        if (!copy)
            continue;
        // Replaces the default record the constructor made. The reference passes to the filter
        // object, so there is no Release here as there is in FilterSetFromArray.
        f->AdoptRecord(copy);
        AS3Value v;
        v.SetObject(f);
        array->GetStore().PushBack(v);
    }
    return true;
}

namespace {

// Answers for BitmapFilter itself; the blur-based classes bind their own clone under the same
// name.
void BitmapFilterClone(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    (void)vm;
    Log::LogMessageById(&kFilterLogScriptWarning,
                        "The method instance::BitmapFilter::clone() is not implemented\n");
    result.SetNull();
}

const NativeMethodDesc kBitmapFilterMethods[] = {
    {BitmapFilterClone, nullptr, "clone", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};

} // namespace

// The 1 is the number of rows in kBitmapFilterMethods and has to change with that table. The
// address of this descriptor also matters, as LoadBitmapFilterClass compares parents against it.
const NativeTypeDesc kBitmapFilterType = {NativeTypeDesc::kFlagPresent,
                                          uint16_t(sizeof(BitmapFilterInstance)),
                                          0,
                                          0,
                                          1,
                                          0,
                                          0,
                                          "BitmapFilter",
                                          "flash.filters",
                                          &kObjectClassType,
                                          kToplevelNoInterfaces};

// The method table is given without a length; the count is the one in kBitmapFilterType. Instances
// made from this class hold no record, so property reads through FilterProps give undefined or
// null.
const NativeClassDesc kBitmapFilterClassDesc = {&kBitmapFilterType,
                                                MakeFilterClass<BitmapFilterInstance>,
                                                nullptr,
                                                nullptr,
                                                kBitmapFilterMethods,
                                                nullptr};

} // namespace AS3
} // namespace Rediduduv
