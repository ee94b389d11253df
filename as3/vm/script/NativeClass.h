// The framework of the top-level classes: class objects with their own operations, a factory
// template over the native-class records, the argument checks of native calls and the length of
// a native method. Class bodies live in as3/classes/toplevel/. Game thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/machine/VM.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

class FunctionClass;

// Heap statistics id of class objects (the machine's own class objects use it too).
inline constexpr uint32_t kStatNativeClassObject = 336;

// Byte size of a class object whose common part is base bytes: the class constants of traits
// follow it.
size_t ClassObjectSize(ClassTraits* traits, size_t base);

// A class object of type C (derived from Class) sized for the class constants; null when memory
// ran out. Like Class::Create, the instance traits take its reference.
template <class C> C* CreateNativeClassObject(ClassTraits* traits) {
    size_t size = ClassObjectSize(traits, sizeof(C));
    void* block = Memory::Alloc(size, kStatNativeClassObject);
    if (!block)
        return nullptr;
    memset(block, 0, size);
    return ::new (block) C(traits);
}

// The class object of the native classes of this library. Its prototype set-up: the parent's
// first, then every method of the instance traits (declared or inherited) as a guarded thunk
// function, then "constructor".
class NativeClass : public Class {
public:
    explicit NativeClass(ClassTraits* traits) : Class(traits) {}

    void InitPrototype(AS3Object* prototype) override;

    // The prototype of this class with its set-up as the default above; classes that replace the
    // set-up call the parent part and the constructor part themselves.
    void InitParentPrototype(AS3Object* prototype);
    void AddGuardedMethods(AS3Object* prototype);
    // Stores a native function value (not bound) under the record's name, not enumerable.
    static void AddPrototypeFunction(AS3Object* prototype, const NativeMethodDesc& method);
};

// A class whose call does what new does with the same arguments.
class ConstructingClass : public NativeClass {
public:
    explicit ConstructingClass(ClassTraits* traits) : NativeClass(traits) {}
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
};

// Factory of a native class: class traits CT and instance traits IT built from the records (a
// type code for both), joined, then a class object C. On any failure what was built is released
// and null comes back.
template <class C = NativeClass, class IT = InstanceTraits, class CT = ClassTraits>
ClassTraits* MakeNativeClassOf(VM& vm, const NativeClassDesc& desc, uint32_t typeCode = kTypeOther) {
    auto* classTraits = new CT(vm, desc);
    if (!classTraits)
        return nullptr;
    auto* instanceTraits = new IT(vm, desc);
    if (!instanceTraits) {
        classTraits->Release();
        return nullptr;
    }
    classTraits->SetTypeCode(typeCode);
    instanceTraits->SetTypeCode(typeCode);
    classTraits->SetInstanceTraits(instanceTraits);
    if (!CreateNativeClassObject<C>(classTraits) || vm.IsExceptionPending()) {
        classTraits->Release();
        return nullptr;
    }
    return classTraits;
}

// A native object T in a block of layout's size, for a script class derived from T's class:
// T's fields first, the script slots after them. False when memory ran out.
template <class T> bool MakeNativeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    if (layout->GetInstanceSize() < sizeof(T))
        layout->SetInstanceSize(uint32_t(sizeof(T)));
    void* block = layout->AllocInstance();
    if (!block)
        return false;
    out.SetObjectNoAddRef(::new (block) T(layout));
    return true;
}

// What the script constructor of a native record T runs: the base traits' constructor only,
// T::Construct(argc, argv), or T::Construct(vm, argc, argv).
enum class NativeConstructor : uint8_t { kBase, kArgs, kVMArgs };

// Instance traits whose instances are the native record T: T made for new and, with the script
// slots after its fields, for script subclasses. Ctor is what the script constructor runs on a T;
// Base is InstanceTraits or a family's traits (the events' own).
template <class T, NativeConstructor Ctor = NativeConstructor::kBase, class Base = InstanceTraits>
class NativeInstanceTraits : public Base {
public:
    NativeInstanceTraits(VM& vm, const NativeClassDesc& desc) : Base(vm, desc) {}
    bool MakeInstance(AS3Value& out) override { return MakeNativeSubclassInstance<T>(this, out); }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<T>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        if constexpr (Ctor == NativeConstructor::kBase) {
            Base::RunConstructor(object, argc, argv);
        } else if (T* self = dynamic_cast<T*>(object)) {
            if constexpr (Ctor == NativeConstructor::kArgs)
                self->Construct(argc, argv);
            else
                self->Construct(this->GetVM(), argc, argv);
        }
    }
};

// The length of a native method: its maximum argument count, or its minimum when the maximum is
// unbounded.
inline uint32_t NativeMethodLength(const NativeMethodDesc& method) {
    uint32_t max = method.GetMaxArgs();
    return max == NativeMethodDesc::kAnyArgCount ? method.GetMinArgs() : max;
}

// Calls a native method with the count check (ArgumentError 1063 outside minimum..maximum); the
// entry runs into result. False with an exception pending.
bool CallNativeMethod(VM& vm, const NativeMethodDesc& method, const AS3Value& self, AS3Value& result,
                      uint32_t argc, AS3Value* argv);

// Calls any callable value: native values through CallNativeMethod, the rest through the machine.
bool CallValue(VM& vm, const AS3Value& function, const AS3Value& self, AS3Value& result, uint32_t argc,
               AS3Value* argv);

// The warning of a member that is not built: "The method [uri::]name() is not implemented".
void LogNotImplemented(const char* uri, const char* name);

// The class object of a value's class: the instance traits' constructor, made on first use.
Class* GetClassOf(Traits* instanceTraits);

} // namespace AS3
} // namespace Rediduduv
