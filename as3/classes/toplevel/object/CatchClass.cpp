/*
 * Builds two native classes from constant records: Catch, whose objects carry a caught value, and
 * void, which refuses construction. Each record names a maker function that creates the class
 * traits. MakeForHandler later starts from the machine's builtin Catch traits, takes their record
 * and creates further instance traits with one slot for the handler's variable, so the builtin
 * class has to exist before it can succeed.
 */
#include "as3/classes/toplevel/object/CatchClass.h"

#include "as3/classes/toplevel/object/ObjectClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

const NativeTypeDesc* const kCatchNoInterfaces[] = {nullptr};
const NativeTypeDesc kCatchType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                   64,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   "Catch",
                                   "",
                                   &kObjectClassType,
                                   kCatchNoInterfaces};
const NativeTypeDesc kVoidType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                  64,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  "void",
                                  "",
                                  &kObjectClassType,
                                  kCatchNoInterfaces};

} // namespace

// The null entries leave out the method and member tables, which agrees with the zero counts in
// both type records.
const NativeClassDesc kCatchClassDesc = {&kCatchType, MakeCatchClass, nullptr, nullptr, nullptr, nullptr};
const NativeClassDesc kVoidClassDesc = {&kVoidType, MakeVoidClass, nullptr, nullptr, nullptr, nullptr};

CatchInstanceTraits::CatchInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {
    SetTypeCode(kTypeCatch);
}

CatchInstanceTraits::CatchInstanceTraits(VM& vm, const NativeClassDesc& desc, const RIr::ASString& name,
                                         Namespace* ns, ClassTraits* type)
    : InstanceTraits(vm, desc) {
    SetTypeCode(kTypeCatch);
    // A script value holds whatever the handler catches; the declared type stays on the slot.
    // The traits own the slot (made undefined, released with the scope): a natively managed
    // slot would keep every caught value alive.
    int64_t slot = AddSlot(name, ns, kBindValue, int32_t(sizeof(Instance)), false);
    // A negative index means that no slot was added, so there is nothing to put the type on.
    if (slot >= 0)
        GetSlots().GetSlotInfo(slot).type = type;
    // The slot starts at sizeof(Instance), so the size must reach one AS3Value further; otherwise
    // the slot would lie beyond the end of the object.
    SetInstanceSize(uint32_t(sizeof(Instance) + sizeof(AS3Value)));
}

CatchInstanceTraits* CatchInstanceTraits::MakeForHandler(VM& vm, const RIr::ASString* name, Namespace* ns,
                                                         ClassTraits* type) {
    ClassTraits* catchClass = vm.GetBuiltinClassTraits(VM::kClassCatch);
    InstanceTraits* catchTraits = catchClass ? catchClass->GetInstanceTraits() : nullptr;
    const NativeClassDesc* desc = catchTraits ? catchTraits->GetClassDesc() : nullptr;
    // Null also comes back, with no error raised here, when the builtin Catch class, its instance
    // traits or its record is absent.
    if (!desc)
        return nullptr;
    RIr::ASString empty = vm.GetStringManager().GetEmptyString();
    auto* traits =
        new CatchInstanceTraits(vm, *desc, name ? *name : empty, ns ? ns : vm.GetPublicNamespace(), type);
    // The new traits have no class object of their own; they borrow the builtin one, so the
    // handlers share a single Catch class.
    if (traits)
        traits->SetConstructor(GetClassOf(catchTraits));
    return traits;
}

bool VoidClass::Construct(AS3Value&, uint32_t, AS3Value*) {
    // The false return goes with the raised error; result is left untouched.
    GetVM().ThrowError(ErrorClass::kTypeError, 1115, {"void$"});
    return false;
}

ClassTraits* MakeCatchClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, CatchInstanceTraits>(vm, desc, kTypeCatch);
}

ClassTraits* MakeVoidClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<VoidClass>(vm, desc);
}

} // namespace AS3
} // namespace Rediduduv
