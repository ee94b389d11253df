// Running native functions and calling functions from native code.
#include "as2/object/FunctionObject.h"

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"

namespace Rediduduv {
namespace AS2 {

// Runs function objects and carries calls from native code into them. Value::Invoke takes the
// index of arguments its caller has placed, while CallFunction pushes them itself; both build an
// FnCall and go through FunctionObject::Call, which limits nesting and holds the function around
// the virtual Invoke. Property setters take the CallFunction route.
bool FunctionObject::Call(const FnCall& call, Object* localFrame, const char* methodName) {
    Environment* env = call.env;
    if (!env->EnterCall()) {
        env->LogScriptError("Error: calls nested deeper than %u; the call is not made.\n",
                            unsigned(Environment::kMaxCallDepth));
        // No LeaveCall on this path: only an entry that EnterCall granted is given back.
        return false;
    }
    // Held for the call: the function may drop its last outside reference while it runs.
    AddRefObject(this);
    Invoke(call, localFrame, methodName);
    // This may drop the last reference, so nothing after it may touch a member; env is a local for
    // that reason.
    ReleaseObject(this);
    env->LeaveCall();
    return true;
}

void NativeFunctionObject::Invoke(const FnCall& call, Object* localFrame, const char* methodName) {
    (void)localFrame;
    (void)methodName;
    if (!function_)
        return;
    ObjectInterface* self = call.thisObject;
    if (self && self->IsSuper()) {
        // Through a super object the native works on the object it stands in for.
        Object* super = Object::FromInterface(self);
        // Only the this object changes: result, arguments and environment are those of the
        // original call, so the native writes straight to the caller's result.
        FnCall forwarded(call.result, super->GetSuperThis(), call.env, call.argCount, call.firstArgIndex);
        forwarded.callee = call.callee;
        forwarded.construct = call.construct;
        function_(forwarded);
        super->AfterSuperCall(call.env->GetStringContext());
        return;
    }
    function_(call);
}

bool NativeFunctionObject::IsEqual(const FunctionObject* other) const {
    if (!other || !other->IsNativeFunction())
        return false;
    // Two separate objects are equal when they run the same C++ function; the check above makes
    // the cast valid.
    return static_cast<const NativeFunctionObject*>(other)->function_ == function_;
}

bool Value::Invoke(Value* result, ObjectInterface* thisObject, Environment* env, int32_t argCount,
                   uint32_t firstArgIndex, const char* methodName) const {
    if (result)
        result->SetUndefined();
    // Stays empty for a value of another kind, which then ends in false below with the result
    // already set to undefined.
    FunctionRef fn;
    if (kind_ == kFunction)
        fn = payload_.function;
    else if (kind_ == kUnresolvedClass && env->GetGlobalContext())
        fn = env->GetGlobalContext()->ResolveClass(payload_.string);
    FunctionObject* function = FunctionObject::Of(fn.function);
    if (!function)
        return false;
    Value local;
    // The local stands in when the caller wants no result, so natives can write through
    // call.result without a null test.
    FnCall call(result ? result : &local, thisObject, env, argCount, firstArgIndex);
    return function->Call(call, fn.localFrame, methodName);
}

bool CallFunction(Environment* env, const FunctionRef& fn, ObjectInterface* thisObject, const Value* args,
                  int32_t argCount, Value* result, const char* methodName) {
    FunctionObject* function = FunctionObject::Of(fn.function);
    if (!function)
        return false;
    ValueStack& stack = env->GetStack();
    int32_t pushed = 0;
    // For arguments a, b, c the pushes are c, b, a, which leaves a on top, where GetTopIndex finds
    // it. The count rises only after a successful push: if the second one fails, exactly one value
    // is dropped.
    for (int32_t i = argCount; i-- > 0; ++pushed) {
        if (!stack.Push(args[i])) {
            stack.Drop(uint32_t(pushed));
            env->LogScriptError("Error: out of memory for the arguments of a call.\n");
            return false;
        }
    }
    Value local;
    FnCall call(result ? result : &local, thisObject, env, argCount, argCount > 0 ? stack.GetTopIndex() : 0);
    // The frame is held as the reference holds it for the length of the call.
    FunctionRef held(fn);
    bool made = function->Call(call, held.localFrame, methodName);
    // Dropped whether or not the call was made, so the stack is level again after a refused call
    // too.
    stack.Drop(uint32_t(pushed));
    return made;
}

void Value::SetPropertyValue(Environment* env, ObjectInterface* thisObject, const Value& value) const {
    if (kind_ != kProperty || !env)
        return;
    // Held: the setter may replace the member that holds the pair.
    Value held(*this);
    Property* property = held.GetProperty();
    if (property && !property->setter.IsEmpty()) {
        CallFunction(env, property->setter, thisObject, &value, 1, nullptr);
        return;
    }
    // Reached when there is no pair or its setter is empty; the assignment is then dropped, with a
    // message only if wanted.
    if (env->WantsScriptMessages())
        env->LogScriptError("Setter method is null.\n");
}

} // namespace AS2
} // namespace Rediduduv
