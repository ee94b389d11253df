// The class library's repeated calls of one script function.
#include "as3/vm/script/ScriptCallback.h"

#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The general call's arguments: a native callee may convert them in place, so it gets copies.
constexpr uint32_t kCopiedArguments = 4;

} // namespace

ScriptCallback::ScriptCallback(VM& vm, const AS3Value& function, const AS3Value& receiver, uint32_t argc)
    : vm_(vm), function_(function), receiver_(receiver), argc_(argc) {
    interp_ = vm.GetInterpreter();
    replan_ = !Plan();
}

bool ScriptCallback::Plan() {
    if (!interp_ || vm_.IsExceptionPending() || !interp_->PrepareCallback(function_, receiver_, argc_, plan_))
        return false;
    interp_->CountCallbackSetup();
    return true;
}

bool ScriptCallback::Threw() {
    vm_.TakeInterpreterException();
    return false;
}

bool ScriptCallback::CallGeneral(const AS3Value* const* argv, AS3Value& result) {
    AS3Value copies[kCopiedArguments];
    AS3Value* args = argc_ <= kCopiedArguments ? copies : nullptr;
    Array<AS3Value> more;
    if (!args) {
        if (!more.Resize(argc_)) {
            vm_.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        args = more.GetData();
    }
    for (uint32_t i = 0; i < argc_; ++i)
        args[i] = *argv[i];
    if (!vm_.CallFunction(function_, receiver_, result, argc_, args))
        return false;
    // A body's first call translates it: the calls after it may take a plan.
    if (replan_) {
        replan_ = false;
        Plan();
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
