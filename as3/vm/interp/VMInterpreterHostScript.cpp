// The machine's answers to the instructions that create script objects: function objects,
// class objects and the activation and catch scopes of translated code, and calls of script
// method-table entries.
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/ScriptCalls.h"

namespace Rediduduv {
namespace AS3 {

ClassTraits* VMInterpreterHost::ResolveTypeOperand(Interpreter& interp, CallFrame& frame,
                                                   uint32_t nameIndex) {
    VMAbcFile* file = frame.file ? frame.file->abcFile : nullptr;
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    if (!abc || nameIndex >= abc->constPool.multinames.GetSize())
        return nullptr;
    ClassTraits* type = vm_.GetClassTraits(
        Multiname::FromAbcMultiname(*file, abc->constPool.multinames[nameIndex]), file->GetAppDomain());
    Forward(interp);
    return type;
}

void VMInterpreterHost::NewFunction(Interpreter& interp, CallFrame& frame, uint32_t methodIndex,
                                    AS3Value& out) {
    MakeScriptFunction(vm_, frame, methodIndex, interp.GetScopeBase(), interp.GetScopeTop(), out);
    Forward(interp);
}

void VMInterpreterHost::NewClass(Interpreter& interp, CallFrame& frame, uint32_t classIndex, AS3Value& out) {
    MakeScriptClass(vm_, frame, classIndex, interp.GetScopeBase(), interp.GetScopeTop(), out);
    Forward(interp);
}

void VMInterpreterHost::NewFrameScope(Interpreter& interp, CallFrame& frame, bool catchScope,
                                      uint32_t handler, AS3Value& out) {
    if (catchScope)
        MakeCatchObject(vm_, frame, handler, out);
    else
        MakeActivationObject(vm_, frame, out);
    Forward(interp);
}

} // namespace AS3
} // namespace Rediduduv
