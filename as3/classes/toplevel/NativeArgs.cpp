/*
 * Holds the less trivial helpers for native methods: array results, the coercion error, and the
 * set-up and recognition of a built-in class's prototype.
 */
#include "as3/classes/toplevel/NativeArgs.h"

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/vm/object/AS3Object.h"

namespace Rediduduv {
namespace AS3 {

bool NativeArgs::MakeArray(VM& vm, const AS3Value* values, size_t count, AS3Value& out) {
    // Tested before the count is narrowed: 2^32 values would otherwise become 0 and give an empty
    // array.
    if (count > 0xFFFFFFFFu || !NewArrayFromValues(vm, uint32_t(count), values, out)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    return true;
}

void NativeArgs::InitReceiverPrototype(Class& k, AS3Object* prototype) {
    // The parent's entries go in first, so a method of the class with the same name replaces the
    // inherited one.
    if (Class* parent = k.GetParentClass())
        parent->InitPrototype(prototype);
    if (FunctionClass* functions = FunctionClass::Get(k.GetVM()))
        functions->AddThunkMethods(k, prototype, false);
    k.SetPrototypeConstructor(prototype);
}

void NativeArgs::ThrowCoercionFailed(VM& vm, const AS3Value& value, const char* typeName) {
    vm.ThrowError(ErrorClass::kTypeError, 1034, {vm.ErrorValueText(value), typeName});
}

bool NativeArgs::IsPrototypeOf(VM& vm, VM::BuiltinClass which, const AS3Value& self) {
    if (!self.IsObject() || !self.AsObject())
        return false;
    InstanceTraits* traits = vm.GetBuiltinInstanceTraits(which);
    Class* k = traits ? traits->GetConstructor() : nullptr;
    // Compares identity: an instance of the class is not its prototype.
    return k && k->GetPrototype() == self.AsObject();
}

} // namespace AS3
} // namespace Rediduduv
