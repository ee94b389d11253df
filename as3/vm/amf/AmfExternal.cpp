// Calls an IExternalizable object's readExternal or writeExternal for the AMF3 reader and writer.
#include "as3/vm/amf/AmfExternal.h"

#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

bool CallExternalMethod(VM& vm, AS3Object* object, const char* method, AS3Object* stream) {
    AS3Value self(object);
    Multiname mn = Multiname::FromPackageAndName(vm, "", method);
    PropRef ref;
    vm.FindPropertyBinding(self, mn, AS3Object::kModeCall, ref);
    // An exception raised by the lookup is kept, rather than being replaced by error 1069 below.
    if (vm.IsExceptionPending())
        return false;
    AS3Value fn, result;
    if (!ref.IsFound() || !ref.GetValue(vm, fn, false) || fn.IsNullOrUndefined()) {
        // A failed read may already have thrown; only a miss without a pending exception gets the
        // ReferenceError.
        if (!vm.IsExceptionPending())
            vm.ThrowError(ErrorClass::kReferenceError, 1069, {method, vm.ErrorHolderText(self)});
        return false;
    }
    AS3Value arg(static_cast<GCObject*>(stream));
    // The stream is the single argument and the object is the receiver; the method's own return
    // value is discarded.
    return vm.CallFunction(fn, self, result, 1, &arg) && !vm.IsExceptionPending();
}

} // namespace AS3
} // namespace Rediduduv
