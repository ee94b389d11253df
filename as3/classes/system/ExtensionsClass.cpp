// rediduduv.rir.Extensions as a plain final class without members.
#include "as3/classes/system/ExtensionsClass.h"

#include "as3/classes/NativeClass.h"
#include "as3/classes/toplevel/ToplevelClasses.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Describes a class that can be found by name and package and extends Object, and pairs that
// description with the factory that builds it.
const NativeTypeDesc kExtensionsType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                        uint16_t(sizeof(Instance)),
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        "Extensions",
                                        "rediduduv.rir",
                                        &kObjectClassType,
                                        kToplevelNoInterfaces};

// No traits class of its own is needed, because instances are plain Instance objects.
ClassTraits* MakeExtensionsClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

// The four null tables match the zero counts in kExtensionsType, so a new table needs its count
// there as well.
const NativeClassDesc kExtensionsClassDesc = {
    &kExtensionsType, MakeExtensionsClass, nullptr, nullptr, nullptr, nullptr};

} // namespace AS3
} // namespace Rediduduv
