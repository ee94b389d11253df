// The native records of the top-level classes Boolean, Number, int, uint, String, Math and
// RegExp, the tables of the global and package functions, and the factory pieces they share.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "as3/vm/AS3Object.h"
#include "as3/vm/NativeDesc.h"
#include "kernel/Memory.h"

namespace Rediduduv {
namespace AS3 {

class VM;

// Parents are found by name and package: the record that names Object, and an empty interface
// list.
extern const NativeTypeDesc kToplevelObjectParent;
extern const NativeTypeDesc* const kToplevelNoInterfaces[];

extern const NativeClassDesc kBooleanClassDesc;
extern const NativeClassDesc kNumberClassDesc;
extern const NativeClassDesc kIntClassDesc;
extern const NativeClassDesc kUIntClassDesc;
extern const NativeClassDesc kStringClassDesc;
extern const NativeClassDesc kMathClassDesc;
extern const NativeClassDesc kRegExpClassDesc;

// The global and package functions: one table per namespace.
struct GlobalFunctionTable {
    const NativeClassDesc* package; // a record with an empty class name: its package is the namespace
    const NativeMethodDesc* methods;
    size_t count;
};
extern const GlobalFunctionTable kGlobalFunctionTables[];
extern const size_t kGlobalFunctionTableCount;
// Adds every global and package function to the global object's traits; false with an error
// pending.
bool AddGlobalFunctions(VM& vm, Traits* globalTraits);
// Loads Math and RegExp into the system domain (the primitive classes are built-in).
bool LoadToplevelClasses(VM& vm);

// A class object of class T (a Class with its own construction and call) sized for the class
// traits' members, as Class::Create makes plain ones.
// The heap statistics id of class objects.
inline constexpr uint32_t kClassObjectStatId = 336;

template <class T> T* CreateClassObject(ClassTraits* traits) {
    size_t size = sizeof(T);
    SlotTable& slots = traits->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        SlotInfo& s = slots.GetSlotInfo(i);
        if (IsDataBinding(s.GetBindingKind()) && s.valueIndex >= 0 &&
            size_t(s.valueIndex) + sizeof(AS3Value) > size)
            size = size_t(s.valueIndex) + sizeof(AS3Value);
    }
    void* block = Memory::Alloc(size, kClassObjectStatId);
    if (!block)
        return nullptr;
    memset(block, 0, size);
    return ::new (block) T(traits);
}

// Writes the class members' values (read-only Number, int and uint constants) into the class
// object, in the order of the record's members.
void WriteClassConstants(Class* k, const NativeClassDesc& desc, const double* values);

} // namespace AS3
} // namespace Rediduduv
