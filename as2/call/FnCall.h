// The record a native is called with: where its result goes, its this object, the function
// being run, the environment and where its arguments lie on the environment's stack (argument i
// at index first - i). Lives on the caller's stack; script thread only.
#pragma once

#include <cstdint>

#include "as2/call/Environment.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"

namespace Rediduduv {
namespace AS2 {

class FnCall {
public:
    FnCall(Value* result, ObjectInterface* thisObject, Environment* env, int32_t argCount,
           uint32_t firstArgIndex)
        : result(result), thisObject(thisObject), env(env), argCount(argCount), firstArgIndex(firstArgIndex) {
    }

    Value* result;               // caller-owned, undefined before the call
    ObjectInterface* thisObject; // null for a call without an object
    FunctionRef callee;          // empty unless the caller names the running function
    Environment* env;
    int32_t argCount;
    uint32_t firstArgIndex;
    bool construct = false; // run by the new operator on the instance it just made

    // Argument i in place (not counted); null (absent, read as undefined) for i outside the
    // arguments, so a native never reads a value it was not given.
    const Value* Arg(int32_t i) const {
        if (i < 0 || i >= argCount)
            return nullptr;
        return env->GetStack().At(firstArgIndex - uint32_t(i));
    }
    // Argument i, or undefined.
    const Value& ArgOrUndefined(int32_t i) const;

    Log* GetLog() const { return env->GetTargetLog(); }
    bool ThisHasType(ObjectType type) const { return thisObject && thisObject->GetObjectType() == type; }
    // The this object when it has the type; else logs the invalid-this script error naming the
    // class and answers null (the result stays as it was).
    Object* CheckThisPtr(ObjectType type, const char* className) const;
};

using NativeFunction = void (*)(const FnCall& call);

} // namespace AS2
} // namespace Rediduduv
