/*
 * Pushes method bodies as frames on the machine, runs them, and reports what became of them. A
 * caller that may be deep in the stack reads the refusal count, pushes and runs its work, then
 * passes the count to EndedByFrameLimit. Without an interpreter the counts read as 0.
 */
#include "as3/vm/script/ScriptFrames.h"

#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/interp/Interpreter.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {
namespace ScriptFrames {

bool Push(VM& vm, VMAbcFile& file, uint32_t body, GCObject* globalObject, FixedValueStack* scope,
          Traits* origin, const AS3Value& thisValue, uint32_t argc, const AS3Value* argv,
          bool argumentsReady) {
    (void)argumentsReady;
    return vm.AddFrame(thisValue, file.GetCodeTable(), body, nullptr, globalObject, scope, origin, thisValue,
                       argc, argv);
}

void RunTop(VM& vm) {
    vm.ExecuteCode(1);
}

bool IsExceptionPending(VM& vm) {
    vm.TakeInterpreterException();
    return vm.IsExceptionPending();
}

uint32_t GetFrameCount(VM& vm) {
    Interpreter* interp = vm.GetInterpreter();
    return interp ? interp->GetFrames().GetCount() : 0;
}

uint32_t GetFrameLimitRefusals(VM& vm) {
    Interpreter* interp = vm.GetInterpreter();
    return interp ? interp->GetFrameLimitRefusals() : 0;
}

bool EndedByFrameLimit(VM& vm, uint32_t refusalsBefore) {
    Interpreter* interp = vm.GetInterpreter();
    // A changed count is not enough: the refusal's error may have been caught since, so one must
    // still be pending, on the interpreter or already on the machine.
    return interp && interp->GetFrameLimitRefusals() != refusalsBefore &&
           (interp->IsExceptionPending() || vm.IsExceptionPending());
}

} // namespace ScriptFrames
} // namespace AS3
} // namespace Rediduduv
