/*
 * Builds the layout of a method body's activation objects once, then makes the objects from it.
 * The constructor reads the body's traits list into slots placed after the fields of a plain
 * Instance. MakeActivation allocates a block of that layout and fills in the initial values from
 * the same list, so it must be given the same file as the constructor.
 */
#include "as3/vm/script/ActivationTraits.h"

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"

namespace Rediduduv {
namespace AS3 {

ActivationTraits::ActivationTraits(VM& vm, VMAbcFile& file, uint32_t body)
    : InstanceTraits(vm, vm.GetStringManager().CreateFromCString("activation@"), vm.GetPublicNamespace(),
                     nullptr, true, true),
      body_(body) {
    // The type code, flag and base size are set before the list is read, so a body without traits
    // is complete as a plain Instance.
    SetTypeCode(kTypeActivation);
    flags_ |= kFlagAbc;
    instanceSize_ = uint32_t(sizeof(Instance));
    const VMAbcFile::MethodBodyInfo* info = file.GetMethodBodyInfo(body);
    // A refused list leaves its error pending; the slots it added still get real offsets.
    if (info && info->traitCount > 0 && info->traitPosition != kAbcNoPosition &&
        !AddAbcTraits(file, info->traitCount, info->traitPosition, uint32_t(sizeof(Instance))))
        ComputeSlotLayout(uint32_t(sizeof(Instance)));
}

bool ActivationTraits::MakeActivation(VMAbcFile& file, AS3Value& out) {
    void* block = AllocInstance();
    if (!block) {
        vm_->ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // The new object's first reference passes to out. If the slots then fail to initialize, out
    // still holds the object although false is returned.
    out.SetObjectNoAddRef(::new (block) Instance(this));
    const VMAbcFile::MethodBodyInfo* info = file.GetMethodBodyInfo(body_);
    if (!info || info->traitCount == 0)
        return true;
    return InitSlotsFromAbcTraits(static_cast<AS3Object*>(out.AsObject()), file, info->traitCount,
                                  info->traitPosition);
}

} // namespace AS3
} // namespace Rediduduv
