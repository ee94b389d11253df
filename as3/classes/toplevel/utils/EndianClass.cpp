// Endian's constants are read-only class properties; IExternalizable declares readExternal and
// writeExternal in its own namespace with the shared stub as their entries.
#include "as3/classes/toplevel/utils/EndianClass.h"

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Describes two classes to the VM through constant tables: one with two string getters on the
// class itself, and an interface with two one-argument methods. A read of a constant runs its
// thunk, which sets the string as the result. The interface's entries share a stub that only logs.
// Both class records use the same factory, so what sets the classes apart is in their descriptors.
void EndianThunkBig(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    NativeArgs::SetString(vm, result, "bigEndian");
}
void EndianThunkLittle(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    NativeArgs::SetString(vm, result, "littleEndian");
}

// Getters that take no arguments. The type record computes its count from this array, so a new row
// is counted by itself.
const NativeMethodDesc kEndianClassMethods[] = {
    {EndianThunkBig, nullptr, "BIG_ENDIAN", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {EndianThunkLittle, nullptr, "LITTLE_ENDIAN", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
};

const NativeTypeDesc kEndianType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                    uint16_t(sizeof(Instance)),
                                    uint16_t(sizeof kEndianClassMethods / sizeof kEndianClassMethods[0]),
                                    0,
                                    0,
                                    0,
                                    0,
                                    "Endian",
                                    "flash.utils",
                                    &kObjectClassType,
                                    kToplevelNoInterfaces};

// Leaves the result untouched and raises nothing, so a call that lands here goes on after the log
// line.
void ExternalizableStub(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    LogNotImplemented("flash.utils:IExternalizable", "interface method");
}

// The equal minimum and maximum mean that each method takes exactly one argument.
const NativeMethodDesc kIExternalizableMethods[] = {
    {ExternalizableStub, nullptr, "readExternal", "flash.utils:IExternalizable",
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {ExternalizableStub, nullptr, "writeExternal", "flash.utils:IExternalizable",
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};

// The interface has no base type, and its methods are counted in a different field from the class
// getters above.
const NativeTypeDesc kIExternalizableType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagInterface,
    uint16_t(sizeof(Instance)),
    0,
    0,
    uint16_t(sizeof kIExternalizableMethods / sizeof kIExternalizableMethods[0]),
    0,
    0,
    "IExternalizable",
    "flash.utils",
    nullptr,
    kToplevelNoInterfaces};

// Plain class and instance traits are enough, since neither type has native state of its own.
ClassTraits* MakeEndianClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

const NativeClassDesc kEndianClassDesc = {&kEndianType, MakeEndianClass, kEndianClassMethods,
                                          nullptr,      nullptr,         nullptr};
// The methods stand in the fifth field, where the getters of the other record stand in the third.
const NativeClassDesc kIExternalizableClassDesc = {&kIExternalizableType,   MakeEndianClass, nullptr, nullptr,
                                                   kIExternalizableMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
