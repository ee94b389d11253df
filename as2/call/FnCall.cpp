// The call record's argument and this checks.
#include "as2/call/FnCall.h"

namespace Rediduduv {
namespace AS2 {

namespace {
const Value kUndefined;
} // namespace

const Value& FnCall::ArgOrUndefined(int32_t i) const {
    const Value* arg = Arg(i);
    return arg ? *arg : kUndefined;
}

Object* FnCall::CheckThisPtr(ObjectType type, const char* className) const {
    if (ThisHasType(type))
        return Object::FromInterface(thisObject);
    env->LogScriptError("Error: Null or invalid 'this' is used for a method of %s class.\n", className);
    return nullptr;
}

} // namespace AS2
} // namespace Rediduduv
