// flash.errors: the error layout, constructor and prototype are Error's.
#include "as3/classes/toplevel/object/FlashErrorClasses.h"

#include "as3/classes/toplevel/object/ErrorClasses.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Every record here is built with these flags, the Error stand-alone parent included, so a change
// applies to the whole family.
constexpr uint32_t kFlashErrorFlags = NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic;

// The parent is found by name: the top-level Error.
const NativeTypeDesc kFlashErrorBaseType = {
    kFlashErrorFlags,     uint16_t(ErrorInstanceLayout::kSize), 0, 0, 0, 0, 0, "Error", "", &kObjectClassType,
    kToplevelNoInterfaces};

// The rows differ only in name and parent. The instance size is Error's own, so a class listed
// here has no room for fields of its own.
#define RD_FLASH_ERROR_TYPE(var, name, parent)                                                               \
    const NativeTypeDesc var = {kFlashErrorFlags,                                                            \
                                uint16_t(ErrorInstanceLayout::kSize),                                        \
                                0,                                                                           \
                                0,                                                                           \
                                0,                                                                           \
                                0,                                                                           \
                                0,                                                                           \
                                name,                                                                        \
                                "flash.errors",                                                              \
                                parent,                                                                      \
                                kToplevelNoInterfaces};
// IOError comes first because the EOFError row takes its address. MakeFlashErrorClass compares
// that same pointer to recognise a class that needs IOError loaded before it.
RD_FLASH_ERROR_TYPE(kIOErrorType, "IOError", &kFlashErrorBaseType)
RD_FLASH_ERROR_TYPE(kEOFErrorType, "EOFError", &kIOErrorType)
RD_FLASH_ERROR_TYPE(kIllegalOperationErrorType, "IllegalOperationError", &kFlashErrorBaseType)
RD_FLASH_ERROR_TYPE(kInvalidSWFErrorType, "InvalidSWFError", &kFlashErrorBaseType)
RD_FLASH_ERROR_TYPE(kMemoryErrorType, "MemoryError", &kFlashErrorBaseType)
RD_FLASH_ERROR_TYPE(kScriptTimeoutErrorType, "ScriptTimeoutError", &kFlashErrorBaseType)
RD_FLASH_ERROR_TYPE(kStackOverflowErrorType, "StackOverflowError", &kFlashErrorBaseType)
#undef RD_FLASH_ERROR_TYPE

// Made on first use by name as well: the base is loaded first, or the class would have none.
ClassTraits* MakeFlashErrorClass(VM& vm, const NativeClassDesc& desc) {
    // Called for its effect as much as its answer: Error has to exist before a subclass is built
    // on it, and a null answer ends the attempt.
    if (!vm.GetErrorClassTraits(ErrorClass::kError))
        return nullptr;
    // Among the seven records only EOFError has this parent. The branch runs when EOFError is
    // asked for first; after LoadFlashErrorClasses has loaded IOError, the lookup succeeds and it
    // is skipped.
    if (desc.type->parent == &kIOErrorType &&
        !vm.FindParentClassTraits(&kIOErrorType, vm.GetSystemDomain())) {
        GCPtr<ClassTraits> base;
        // Adopt takes over the reference that the load returns, and base gives it up at the end of
        // this block. Only the success of the load matters here.
        base.Adopt(vm.LoadNativeClass(kIOErrorClassDesc));
        if (!base)
            return nullptr;
    }
    return MakeErrorClass(vm, desc);
}

} // namespace

// The four null entries mean that a class brings no method tables or hooks of its own, just its
// type and the shared factory.
#define RD_FLASH_ERROR_CLASS(type)                                                                           \
    { &type, MakeFlashErrorClass, nullptr, nullptr, nullptr, nullptr }
// The extern declarations in the header give these const objects external linkage, and let
// MakeFlashErrorClass name kIOErrorClassDesc above its definition.
const NativeClassDesc kEOFErrorClassDesc = RD_FLASH_ERROR_CLASS(kEOFErrorType);
const NativeClassDesc kIOErrorClassDesc = RD_FLASH_ERROR_CLASS(kIOErrorType);
const NativeClassDesc kIllegalOperationErrorClassDesc = RD_FLASH_ERROR_CLASS(kIllegalOperationErrorType);
const NativeClassDesc kInvalidSWFErrorClassDesc = RD_FLASH_ERROR_CLASS(kInvalidSWFErrorType);
const NativeClassDesc kMemoryErrorClassDesc = RD_FLASH_ERROR_CLASS(kMemoryErrorType);
const NativeClassDesc kScriptTimeoutErrorClassDesc = RD_FLASH_ERROR_CLASS(kScriptTimeoutErrorType);
const NativeClassDesc kStackOverflowErrorClassDesc = RD_FLASH_ERROR_CLASS(kStackOverflowErrorType);
#undef RD_FLASH_ERROR_CLASS

// Stops at the first failure and leaves the classes loaded so far in place. A later call finds
// those and goes on with the rest.
bool LoadFlashErrorClasses(VM& vm) {
    const NativeClassDesc* const order[] = {
        &kIOErrorClassDesc,
        &kEOFErrorClassDesc,
        &kIllegalOperationErrorClassDesc,
        &kInvalidSWFErrorClassDesc,
        &kMemoryErrorClassDesc,
        &kScriptTimeoutErrorClassDesc,
        &kStackOverflowErrorClassDesc,
    };
    for (const NativeClassDesc* desc : order) {
        if (vm.FindParentClassTraits(desc->type, vm.GetSystemDomain()))
            continue;
        GCPtr<ClassTraits> traits;
        traits.Adopt(vm.LoadNativeClass(*desc));
        // A pending exception counts as failure even when traits came back.
        if (!traits || vm.IsExceptionPending())
            return false;
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
