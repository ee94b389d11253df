// A script function the class library calls many times in a row (a sort's compare function, the
// callback of forEach, map, filter, every and some): resolved to its call entry and a frame plan
// once, then each call sets a frame up from the plan and runs it, the arguments passed where the
// caller keeps them. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class VM;

class ScriptCallback {
public:
    // function and receiver must outlive the callback (the caller's arguments do). argc: the
    // count every call passes.
    ScriptCallback(VM& vm, const AS3Value& function, const AS3Value& receiver, uint32_t argc);
    ScriptCallback(const ScriptCallback&) = delete;
    ScriptCallback& operator=(const ScriptCallback&) = delete;

    // Calls the function with the argc values args point at; result (undefined on entry)
    // receives its answer. The values stay the caller's and must live until the call returns (a
    // frame may hold them without counts). Functions without a plan take the general call, with
    // copies of the values. False with an exception pending on the machine.
    bool Call(const AS3Value* const* args, AS3Value& result) {
        if (plan_.body) {
            const Interpreter::CallbackRun run = interp_->RunCallback(plan_, args, result);
            if (run == Interpreter::CallbackRun::kReturned)
                return true;
            if (run == Interpreter::CallbackRun::kThrew)
                return Threw();
        }
        return CallGeneral(args, result);
    }

private:
    // Makes the plan; false where the calls take the general path.
    bool Plan();
    bool Threw();
    // The general call; the first one may translate the body, after which a plan is made again.
    bool CallGeneral(const AS3Value* const* args, AS3Value& result);

    VM& vm_;
    const AS3Value& function_;
    const AS3Value& receiver_;
    const uint32_t argc_;
    Interpreter* interp_ = nullptr;
    Interpreter::CallbackPlan plan_; // without a body: every call is the general one
    bool replan_ = false;
};

} // namespace AS3
} // namespace Rediduduv
