// TextLineMetrics: the slots and the constructor that converts every argument it is given.
#include "as3/classes/text/TextLineMetricsInstance.h"

#include <cstddef>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Undefined, null and primitive values yield null before the cast, and the dynamic_cast also turns
// away objects of other native classes, so callers need only test the result.
TextLineMetricsInstance* TextLineMetricsInstance::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<TextLineMetricsInstance*>(static_cast<AS3Object*>(value.AsObject()));
}

TextLineMetricsInstance* TextLineMetricsInstance::Create(VM& vm, AS3Value& out, double ascent, double descent,
                                                         double height, double leading, double width, double x) {
    // The six doubles travel as script Numbers through the class's constructor, so RunConstructor
    // below is what stores them. The order here must match its slots array, or values land in the
    // wrong fields.
    AS3Value args[6];
    const double values[6] = {ascent, descent, height, leading, width, x};
    for (int i = 0; i < 6; ++i)
        args[i].SetNumber(values[i]);
    GCPtr<AS3Object> made;
    if (!vm.ConstructByClassName(made, "flash.text.TextLineMetrics", 6, args) || !made)
        return nullptr;
    // The caller's out takes the object before made goes out of scope. The returned pointer is
    // borrowed from out and is not a reference of its own.
    out.SetObject(made);
    return FromValue(out);
}

namespace {

class TextLineMetricsTraits : public InstanceTraits {
public:
    TextLineMetricsTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        // The fresh object's first reference passes to out, so none is added here; counting it
        // again would keep the object from being freed.
        out.SetObjectNoAddRef(::new (block) TextLineMetricsInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<TextLineMetricsInstance>(layout, out);
    }
    // Every present argument is converted, also after one whose conversion raised; the first
    // exception stays pending.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        TextLineMetricsInstance* m = TextLineMetricsInstance::FromValue(AS3Value(object));
        if (!m)
            return;
        // Argument k is stored through slots[k], which fixes the constructor order. With two
        // arguments only ascent and descent are written and the other four keep 0; a seventh
        // argument or later is ignored by the loop.
        double* const slots[6] = {&m->ascent, &m->descent, &m->height, &m->leading, &m->width, &m->x};
        VM& vm = GetVM();
        for (uint32_t k = 0; k < argc && k < 6; ++k) {
            double d = 0;
            if (vm.IsExceptionPending()) {
                // Converting with an exception pending would lose it: hold it aside.
                const ErrorClass heldClass = vm.GetPendingErrorClass();
                const int32_t heldNumber = vm.GetPendingErrorNumber();
                const AS3Value held = vm.GetPendingException();
                vm.ClearException();
                // A second failure is dropped and its slot left alone. If argument 0 raises,
                // argument 1 is 12 and argument 2 raises, then descent becomes 12, ascent and
                // height stay 0, and the exception of argument 0 is the one left pending.
                if (argv[k].ToNumber(d))
                    *slots[k] = d;
                else
                    vm.ClearException();
                vm.RestorePendingException(heldClass, heldNumber, held);
            } else if (argv[k].ToNumber(d)) {
                *slots[k] = d;
            }
        }
    }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Each record binds a script name to the byte offset of a C++ field, so a field must stay a double
// to match kBindNumber. The warning is silenced because the class is not standard-layout.
const NativeMemberDesc kTextLineMetricsMembers[] = {
    {"ascent", nullptr, PackMember(uint32_t(offsetof(TextLineMetricsInstance, ascent)), kBindNumber)},
    {"descent", nullptr, PackMember(uint32_t(offsetof(TextLineMetricsInstance, descent)), kBindNumber)},
    {"height", nullptr, PackMember(uint32_t(offsetof(TextLineMetricsInstance, height)), kBindNumber)},
    {"leading", nullptr, PackMember(uint32_t(offsetof(TextLineMetricsInstance, leading)), kBindNumber)},
    {"width", nullptr, PackMember(uint32_t(offsetof(TextLineMetricsInstance, width)), kBindNumber)},
    {"x", nullptr, PackMember(uint32_t(offsetof(TextLineMetricsInstance, x)), kBindNumber)},
};
#pragma GCC diagnostic pop

const NativeTypeDesc kTextLineMetricsType = {
    NativeTypeDesc::kFlagPresent,
    uint16_t(sizeof(TextLineMetricsInstance)),
    0,
    0,
    0,
    uint16_t(sizeof kTextLineMetricsMembers / sizeof kTextLineMetricsMembers[0]),
    0,
    "TextLineMetrics",
    "flash.text",
    &kObjectClassType,
    kToplevelNoInterfaces};

ClassTraits* MakeTextLineMetricsClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, TextLineMetricsTraits>(vm, desc);
}

} // namespace

const NativeClassDesc kTextLineMetricsClassDesc = {
    &kTextLineMetricsType, MakeTextLineMetricsClass, nullptr, nullptr, nullptr, kTextLineMetricsMembers};

} // namespace AS3
} // namespace Rediduduv
