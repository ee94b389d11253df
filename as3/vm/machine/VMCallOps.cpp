// The entry of native members that are not implemented, and calls of a named property of any
// value.
#include <string>

#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

// An object receiver looks up and calls the property itself; for other values the binding is found
// here, read into a function value and called with the receiver passed along. The result is false
// when the look-up, the read or the call fails.
bool VM::CallPropertyOnValue(const Multiname& mn, const AS3Value& receiver, AS3Value& result, uint32_t argc,
                             AS3Value* argv) {
    if (receiver.IsObject() && receiver.AsObject())
        return static_cast<AS3Object*>(receiver.AsObject())->CallProperty(mn, result, argc, argv);
    PropRef ref;
    FindPropertyBinding(receiver, mn, AS3Object::kModeCall, ref);
    if (exceptionPending_)
        return false;
    if (!ref.IsFound()) {
        Traits* traits = GetValueInstanceTraits(receiver);
        AS3Value::Kind kind = receiver.GetKind();
        // The comparison relies on the order of the Kind values: kinds up to kNumber, and strings,
        // get TypeError 1006 for a missing property even when their traits are sealed. Only the
        // kinds beyond these get ReferenceError 1069, which also names the type.
        bool sealed = traits && !traits->IsDynamic() && kind > AS3Value::kNumber && kind != AS3Value::kString;
        if (sealed)
            ThrowError(ErrorClass::kReferenceError, 1069, {ErrorNameText(mn), ErrorTypeText(traits)});
        else
            ThrowError(ErrorClass::kTypeError, 1006, {ErrorNameText(mn)});
        return false;
    }
    AS3Value function;
    if (!ref.GetValue(*this, function, false))
        return false;
    // A property that exists but holds null or undefined fails with the same error as a missing
    // one.
    if (function.IsNullOrUndefined()) {
        ThrowError(ErrorClass::kTypeError, 1006, {ErrorNameText(mn)});
        return false;
    }
    return CallFunction(function, receiver, result, argc, argv);
}

// It leaves the result untouched and raises nothing. Its address also serves as the mark that
// ReportIfNotImplemented compares with.
void VM::NotImplementedStub(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}

bool VM::ReportIfNotImplemented(const NativeMethodDesc& method) {
    if (method.thunk != &VM::NotImplementedStub)
        return false;
    LogNotImplemented(method.uri, method.name);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
