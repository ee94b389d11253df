#include "as3/classes/toplevel/NativeArgs.h"

#include "as3/vm/AS3Object.h"

namespace Rediduduv {
namespace AS3 {

bool NativeArgs::MakeArray(VM& vm, const AS3Value* values, size_t count, AS3Value& out) {
    InstanceTraits* traits = vm.GetBuiltinInstanceTraits(VM::kClassArray);
    AS3Value made;
    if (!traits || !traits->MakeInstance(made) || !made.AsObject()) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    auto* array = static_cast<AS3Object*>(made.AsObject());
    StringManager& sm = vm.GetStringManager();
    for (size_t i = 0; i < count; ++i)
        array->SetDynamicProperty(sm.CreateCopyFromCString(std::to_string(i).c_str()), values[i],
                                  AS3Object::kAttributeNone);
    array->SetDynamicProperty(sm.GetBuiltin(kBuiltinLength), AS3Value(uint32_t(count)),
                              AS3Object::kAttributeNotEnumerable);
    out = std::move(made);
    return true;
}

bool NativeArgs::IsPrototypeOf(VM& vm, VM::BuiltinClass which, const AS3Value& self) {
    if (!self.IsObject() || !self.AsObject())
        return false;
    InstanceTraits* traits = vm.GetBuiltinInstanceTraits(which);
    Class* k = traits ? traits->GetConstructor() : nullptr;
    return k && k->GetPrototype() == self.AsObject();
}

} // namespace AS3
} // namespace Rediduduv
