// Class objects of native classes whose class object has operations of its own: the block is
// sized like Class::Create's (the class members follow the object) and holds a C.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>

#include "as3/vm/AS3Object.h"
#include "as3/vm/NativeDesc.h"
#include "kernel/Memory.h"

namespace Rediduduv {
namespace AS3 {

inline constexpr uint32_t kStatTopLevelClassObject = 336;

inline const NativeTypeDesc* const kTopLevelNoInterfaces[] = {nullptr};
// The parent record of classes deriving from Object: looked up by name and package only.
inline const NativeTypeDesc kTopLevelObjectParent = {NativeTypeDesc::kFlagPresent |
                                                         NativeTypeDesc::kFlagDynamic,
                                                     64,
                                                     0,
                                                     0,
                                                     0,
                                                     0,
                                                     0,
                                                     "Object",
                                                     "",
                                                     nullptr,
                                                     kTopLevelNoInterfaces};

template <class C> C* MakeTopLevelClassObject(ClassTraits* traits) {
    size_t size = sizeof(C);
    SlotTable& slots = traits->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        SlotInfo& s = slots.GetSlotInfo(i);
        if (IsDataBinding(s.GetBindingKind()) && s.valueIndex >= 0)
            size = std::max(size, size_t(s.valueIndex) + sizeof(AS3Value));
    }
    void* block = Memory::Alloc(size, kStatTopLevelClassObject);
    if (!block)
        return nullptr;
    memset(block, 0, size);
    return ::new (block) C(traits);
}

// Class traits from the record, instance traits of type IT and a class object of type C; the
// result carries one reference for the caller, null on failure.
template <class IT, class C> ClassTraits* MakeTopLevelClass(VM& vm, const NativeClassDesc& desc) {
    auto* classTraits = new ClassTraits(vm, desc);
    if (!classTraits)
        return nullptr;
    auto* instanceTraits = new IT(vm, desc);
    if (!instanceTraits) {
        classTraits->Release();
        return nullptr;
    }
    classTraits->SetInstanceTraits(instanceTraits);
    if (!MakeTopLevelClassObject<C>(classTraits)) {
        classTraits->Release();
        return nullptr;
    }
    return classTraits;
}

} // namespace AS3
} // namespace Rediduduv
