// CSMSettings: the slots and the constructor (at least one argument; the third is converted
// first, and every conversion runs even after one raised).
#include "as3/classes/text/CSMSettingsInstance.h"

#include <cstddef>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Presents three native doubles as script Number slots and fills them from the constructor
// arguments. The traits class allocates the object and runs its constructor, while the member
// table gives the byte offset of each double for the slots. Both routes reach the same fields, so
// the constructor stores straight into them. The descriptor at the end joins the factory and the
// table into one class.
class CSMSettingsTraits : public InstanceTraits {
public:
    CSMSettingsTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) CSMSettingsInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<CSMSettingsInstance>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        VM& vm = GetVM();
        if (argc == 0) {
            vm.ThrowError(ErrorClass::kArgumentError, 1063);
            return;
        }
        auto* s = dynamic_cast<CSMSettingsInstance*>(object);
        if (!s)
            return;
        // The pointers stand in argument order: argument k fills slot k - 1. With five arguments
        // the loop starts at 3 and the last two are not converted; with two it runs 2, 1 and
        // outsideCutoff keeps its default of 0.
        double* const slots[3] = {&s->fontSize, &s->insideCutoff, &s->outsideCutoff};
        for (uint32_t k = argc < 3 ? argc : 3; k > 0; --k) {
            double d = 0;
            if (!vm.IsExceptionPending()) {
                // A conversion that fails leaves its slot as it was, and its pending exception
                // sends the following rounds down the longer path below.
                if (argv[k - 1].ToNumber(d))
                    *slots[k - 1] = d;
                continue;
            }
            // The first exception stays pending while the remaining conversions run.
            const ErrorClass heldClass = vm.GetPendingErrorClass();
            const int32_t heldNumber = vm.GetPendingErrorNumber();
            // Class, number and value are all read before the clear, because the restore needs the
            // three together.
            const AS3Value held = vm.GetPendingException();
            vm.ClearException();
            // A later error is dropped in favour of the first. If the third and first arguments
            // both raise, script sees the third's error, and a convertible second argument is
            // still stored.
            if (argv[k - 1].ToNumber(d))
                *slots[k - 1] = d;
            else
                vm.ClearException();
            vm.RestorePendingException(heldClass, heldNumber, held);
        }
    }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The offsets come from the class itself, so reordering its fields needs no change here.
const NativeMemberDesc kCSMSettingsMembers[] = {
    {"fontSize", nullptr, PackMember(uint32_t(offsetof(CSMSettingsInstance, fontSize)), kBindNumber)},
    {"insideCutoff", nullptr, PackMember(uint32_t(offsetof(CSMSettingsInstance, insideCutoff)), kBindNumber)},
    {"outsideCutoff", nullptr, PackMember(uint32_t(offsetof(CSMSettingsInstance, outsideCutoff)), kBindNumber)},
};
#pragma GCC diagnostic pop

const NativeTypeDesc kCSMSettingsType = {NativeTypeDesc::kFlagPresent,
                                         uint16_t(sizeof(CSMSettingsInstance)),
                                         0,
                                         0,
                                         0,
                                         uint16_t(sizeof kCSMSettingsMembers / sizeof kCSMSettingsMembers[0]),
                                         0,
                                         "CSMSettings",
                                         "flash.text",
                                         &kObjectClassType,
                                         kToplevelNoInterfaces};

ClassTraits* MakeCSMSettingsClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, CSMSettingsTraits>(vm, desc);
}

} // namespace

const NativeClassDesc kCSMSettingsClassDesc = {&kCSMSettingsType, MakeCSMSettingsClass, nullptr,
                                               nullptr,           nullptr,              kCSMSettingsMembers};

} // namespace AS3
} // namespace Rediduduv
