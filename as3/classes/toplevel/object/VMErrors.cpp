// The machine's error objects: classes loaded on first use, instances made for its throws.
#include <new>

#include "as3/classes/toplevel/object/ErrorClasses.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

ClassTraits* VM::GetErrorClassTraits(ErrorClass errorClass) {
    uint32_t i = uint32_t(errorClass);
    if (i >= kErrorClassCount)
        return nullptr;
    if (errorClasses_[i])
        return errorClasses_[i].Get();
    const NativeClassDesc* desc = GetErrorClassDesc(errorClass);
    if (!desc)
        return nullptr;
    // Native classes live in the system domain; one made there already (by the global object)
    // is taken as it is.
    ClassTraits* found = FindParentClassTraits(desc->type, systemDomain_.Get());
    if (found) {
        if (!dynamic_cast<ErrorInstanceTraits*>(found->GetInstanceTraits()))
            return nullptr;
        errorClasses_[i] = found;
        return found;
    }
    if (errorClass != ErrorClass::kError && !GetErrorClassTraits(ErrorClass::kError))
        return nullptr;
    errorClasses_[i].Adopt(LoadNativeClass(*desc));
    return errorClasses_[i].Get();
}

bool VM::MakeErrorObject(ErrorClass errorClass, const ErrorInfo& info, AS3Value& out) {
    out.SetString(info.GetMessage());
    // An error raised while an error is being made (memory ran out) keeps its message only.
    // So does one raised before the built-in classes are there.
    if (makingError_ || !builtins_[kClassObject])
        return false;
    makingError_ = true;
    ClassTraits* traits = GetErrorClassTraits(errorClass);
    InstanceTraits* it = traits ? traits->GetInstanceTraits() : nullptr;
    Class* klass = it ? it->GetConstructor() : nullptr;
    bool made = false;
    if (klass && !exceptionPending_) {
        AS3Value args[2];
        args[0].SetString(info.GetMessage());
        args[1].SetInt(info.GetNumber());
        AS3Value error;
        try {
            made = klass->Construct(error, 2, args) && error.IsObject() && error.AsObject();
        } catch (const std::bad_alloc&) {
            // The error's own construction ran out of memory: its message stands for it.
            made = false;
        }
        if (made)
            out = std::move(error);
    }
    makingError_ = false;
    return made;
}

} // namespace AS3
} // namespace Rediduduv
