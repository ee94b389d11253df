// The framework of flash.filters: every working filter object owns one render-core filter record and
// keeps its numeric state there in the renderer's units; script properties are views that convert
// at the border. The shared property conversions, the constructor frame and the copy operation
// live here. Game thread only; the record's count is atomic, and only copies of it reach the
// render tree.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/ref/Ptr.h"
#include "render/context/filter/Filter.h"

namespace Rediduduv {
namespace Render {
class FilterSet;
}
namespace AS3 {

class VM;

// The properties the blur-based filters share, each a view on the record with its conversion.
enum class FilterProp : uint8_t {
    kBlurX,
    kBlurY,
    kQuality,
    kStrength,
    kDistance,
    kAngle,
    kBevelAngle, // the record holds the script's angle + 180 degrees
    kAlpha,      // alpha byte of the first colour
    kColor,      // low 24 bits of the first colour
    kHighlightAlpha,
    kHighlightColor,
    kKnockout,
    kInner,
    kHideObject,
    kType, // "inner", "outer" or "full"
    kColors,
    kAlphas,
    kRatios,
};

// How a constructor argument is converted.
enum class FilterArg : uint8_t { kNumber, kInt, kUInt, kBool, kString, kArray };

struct FilterParam {
    FilterProp prop;
    FilterArg kind;
    double number;    // the default of Number, int, uint and Boolean parameters
    const char* text; // the default of String parameters
};

class BitmapFilterInstance : public Instance {
public:
    explicit BitmapFilterInstance(InstanceTraits* traits) : Instance(traits) {}
    // BitmapFilter itself, ConvolutionFilter and ShaderFilter accept and ignore every argument.
    void Construct(uint32_t, AS3Value*) {}

    // The record (null for the classes that hold none, or when memory ran out).
    Render::Filter* GetRecord() const { return record_.Get(); }
    // Replaces the record by r, adopting the caller's reference.
    void AdoptRecord(Render::Filter* r) { record_ = AdoptRef(r); }
    // The record of the blur-based types 0 to 5, else null.
    Render::BlurFilterBase* GetParams() const;

    static BitmapFilterInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<BitmapFilterInstance*>(static_cast<AS3Object*>(v.AsObject()))
                            : nullptr;
    }

protected:
    Ptr<Render::Filter> record_;
};

// Gradient glow and gradient bevel: the three arrays as last set, held by reference, and the
// gradient built from them in the record.
class GradientFilterInstance : public BitmapFilterInstance {
public:
    GradientFilterInstance(InstanceTraits* traits, int32_t type);
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    GCPtr<> colors, alphas, ratios;
    // Builds the record's gradient from colors, alphas and ratios (none without colors or alphas).
    void RebuildGradient();
};

struct FilterProps {
    // The property as its getter answers it.
    static void Get(VM& vm, BitmapFilterInstance* f, FilterProp prop, AS3Value& out);
    // The property stored as its setter stores it; false with an exception pending.
    static bool Set(VM& vm, BitmapFilterInstance* f, FilterProp prop, const AS3Value& value);
    // The constructor frame: ArgumentError 1063 past the parameters, every argument converted
    // before anything is stored, then every value (given or default) stored in parameter order.
    static void Construct(VM& vm, BitmapFilterInstance* f, const FilterParam* params, uint32_t count,
                          uint32_t argc, AS3Value* argv);
    // A new object of className with props copied from f by getter and setter, in that order.
    static void Clone(VM& vm, BitmapFilterInstance* f, const char* className, const FilterProp* props,
                      uint32_t count, AS3Value& result);
};

// DisplayObject.filters: the set of copies of the records of the array's working filters, and
// the array of new filter objects carrying copies of a set's records.
bool FilterSetFromArray(VM& vm, const AS3Value& array, Render::FilterSet* set);
bool FilterArrayFromSet(VM& vm, const Render::FilterSet* set, AS3Value& result);

} // namespace AS3
} // namespace Rediduduv
