/*
 * Sizes class objects, fills the prototypes of native classes and sends calls to native or script
 * functions. Prototype set-up runs from the topmost parent down, because a class first has its
 * parent write to the same prototype and adds its own entries afterwards. A call splits on the
 * kind of the function value: native thunks go to the machine's native entry, the others to its
 * general call.
 */
#include "as3/vm/script/NativeClass.h"

#include <new>

#include "as3/classes/toplevel/object/FunctionClass.h"
#include "kernel/log/Log.h"
#include "as3/vm/object/NativeArgCount.h"

namespace Rediduduv {
namespace AS3 {

// The size is the furthest end of a data slot, not a sum: with a base of 64 and a 16-byte value at
// offset 80 it would be 96. Slots with a negative offset or no data binding add nothing.
size_t ClassObjectSize(ClassTraits* traits, size_t base) {
    size_t size = base;
    SlotTable& slots = traits->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        SlotInfo& s = slots.GetSlotInfo(i);
        if (IsDataBinding(s.GetBindingKind()) && s.valueIndex >= 0)
            size = std::max(size, size_t(s.valueIndex) + sizeof(AS3Value));
    }
    return size;
}

Class* GetClassOf(Traits* instanceTraits) {
    if (!instanceTraits)
        return nullptr;
    if (!instanceTraits->GetConstructor())
        instanceTraits->MakeClass();
    return instanceTraits->GetConstructor();
}

// NativeClass ----------------------------------------------------------------------------------

void NativeClass::InitPrototype(AS3Object* prototype) {
    InitParentPrototype(prototype);
    AddGuardedMethods(prototype);
    SetPrototypeConstructor(prototype);
}

void NativeClass::InitParentPrototype(AS3Object* prototype) {
    if (Class* parent = GetParentClass())
        parent->InitPrototype(prototype);
}

void NativeClass::AddGuardedMethods(AS3Object* prototype) {
    if (FunctionClass* functions = FunctionClass::Get(GetVM()))
        functions->AddThunkMethods(*this, prototype, true);
}

void NativeClass::AddPrototypeFunction(AS3Object* prototype, const NativeMethodDesc& method) {
    AS3Value value;
    value.SetThunk(&method);
    prototype->SetDynamicProperty(prototype->GetVM().GetStringManager().CreateFromCString(method.name), value,
                                  kAttributeNotEnumerable);
}

bool ConstructingClass::Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    AS3Value out;
    // The object is built in a local, so result keeps its old value when Construct fails.
    if (!Construct(out, argc, argv))
        return false;
    result = std::move(out);
    return true;
}

// Native calls ---------------------------------------------------------------------------------

bool CallNativeMethod(VM& vm, const NativeMethodDesc& method, const AS3Value& self, AS3Value& result,
                      uint32_t argc, AS3Value* argv) {
    return vm.CallNativeEntry(method, self, result, argc, argv);
}

bool CallValue(VM& vm, const AS3Value& function, const AS3Value& self, AS3Value& result, uint32_t argc,
               AS3Value* argv) {
    switch (function.GetKind()) {
    case AS3Value::kThunk:
        return CallNativeMethod(vm, *function.AsThunk(), self, result, argc, argv);
    case AS3Value::kThunkClosure:
        // A closure brings its own receiver; the self passed in is ignored.
        return CallNativeMethod(vm, *function.AsThunk(), AS3Value(function.GetClosureObject()), result, argc,
                                argv);
    default:
        return vm.CallFunction(function, self, result, argc, argv);
    }
}

void LogNotImplemented(const char* uri, const char* name) {
    // A null or empty uri drops the separator too, giving "name()" rather than "::name()".
    const bool qualified = uri && *uri;
    Log::LogMessageById(&kLogTypeScriptWarning, "The method %s%s%s() is not implemented\n",
                        qualified ? uri : "", qualified ? "::" : "", name ? name : "");
}

} // namespace AS3
} // namespace Rediduduv
