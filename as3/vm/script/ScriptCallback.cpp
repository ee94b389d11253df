// The class library's repeated calls of one script function.
#include "as3/vm/script/ScriptCallback.h"

#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The general call's arguments: a native callee may convert them in place, so it gets copies.
constexpr uint32_t kCopiedArguments = 4;

} // namespace

ScriptCallback::ScriptCallback(VM& vm, const AS3Value& function, const AS3Value& receiver)
    : vm_(vm), function_(function), receiver_(receiver) {
    if (function.GetFlags() != AS3Value::kObject || !function.AsObject())
        return;
    interp_ = vm.GetInterpreter();
    if (interp_ && (entry_ = CallEntryOf(*static_cast<AS3Object*>(function.AsObject()))))
        interp_->CountCallbackSetup();
}

bool ScriptCallback::Call(const AS3Value* const* argv, uint32_t argc, AS3Value& result) {
    if (entry_ && !vm_.IsExceptionPending() &&
        interp_->EnterCallbackFrame(*entry_, function_, receiver_, argc, argv, &result)) {
        vm_.ExecuteCode(1);
        return !vm_.IsExceptionPending();
    }
    AS3Value copies[kCopiedArguments];
    AS3Value* args = argc <= kCopiedArguments ? copies : nullptr;
    Array<AS3Value> more;
    if (!args) {
        if (!more.Resize(argc)) {
            vm_.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        args = more.GetData();
    }
    for (uint32_t i = 0; i < argc; ++i)
        args[i] = *argv[i];
    return vm_.CallFunction(function_, receiver_, result, argc, args);
}

} // namespace AS3
} // namespace Rediduduv
