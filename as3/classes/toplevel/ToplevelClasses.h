// The native records of the top-level classes Boolean, Number, int, uint, String, Math and
// RegExp, the tables of the global and package functions, and the factory pieces they share.
#pragma once

#include <cstddef>

#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

class VM;

// An empty interface list.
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


// Writes the class members' values (read-only Number, int and uint constants) into the class
// object, in the order of the record's members.
void WriteClassConstants(Class* k, const NativeClassDesc& desc, const double* values);

} // namespace AS3
} // namespace Rediduduv
