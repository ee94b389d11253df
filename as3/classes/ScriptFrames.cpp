/*
 * Lets native code run script method bodies on the machine's interpreter: Push adds a frame
 * without running it, RunTop executes, and the other two functions report the exception state and
 * frame depth. A machine without an interpreter is tolerated throughout.
 */
#include "as3/classes/ScriptFrames.h"

#include "as3/vm/VM.h"
#include "as3/vm/VMAbcFile.h"
#include "as3/vm/interp/Interpreter.h"
#include "kernel/Log.h"

namespace Rediduduv {
namespace AS3 {
namespace ScriptFrames {

bool Push(VM& vm, VMAbcFile& file, uint32_t body, GCObject* globalObject, FixedValueStack* scope,
          Traits* origin, const AS3Value& thisValue, uint32_t argc, const AS3Value* argv,
          bool argumentsReady) {
    Interpreter* interp = vm.GetInterpreter();
    MethodCodeTable* code = file.GetCodeTable();
    // Without an interpreter or code table no frame is added; the script gets a VerifyError and
    // the caller gets false.
    if (!interp || !code) {
        Log::LogError(nullptr, "Script method body %u cannot run: no word code", body);
        vm.ThrowError(ErrorClass::kVerifyError, 1001);
        return false;
    }
    return interp->AddFrame(thisValue, code, body, nullptr, globalObject, scope, origin, thisValue, argc,
                            argv, argumentsReady);
}

void RunTop(VM& vm) {
    if (Interpreter* interp = vm.GetInterpreter())
        interp->ExecuteCode(1);
}

bool IsExceptionPending(VM& vm) {
    Interpreter* interp = vm.GetInterpreter();
    // The machine and its interpreter each hold a pending state, so both are asked.
    return vm.IsExceptionPending() || (interp && interp->IsExceptionPending());
}

uint32_t GetFrameCount(VM& vm) {
    Interpreter* interp = vm.GetInterpreter();
    return interp ? interp->GetFrames().GetCount() : 0;
}

} // namespace ScriptFrames
} // namespace AS3
} // namespace Rediduduv
