// The machine's answers to the interpreter: multinames of a file's table, slot and property
// access, scope and global searches and property calls through the object model, and catch-type
// tests. Errors the object model raises on the machine are handed on to the interpreter.
// Game thread only.
#pragma once

#include "as3/vm/interp/InterpreterHost.h"

namespace Rediduduv {
namespace AS3 {

class VM;

class VMInterpreterHost : public InterpreterHost {
public:
    enum : int32_t {
        kErrorNotAFunction = 1006,
        kErrorReadOnPrimitive = 1069,
        kErrorWriteOnPrimitive = 1056,
        kErrorDeleteOnPrimitive = 1120,
        kErrorVerify = 1001,
    };

    explicit VMInterpreterHost(VM& vm) : vm_(vm) {}

    // A real error object of the class, made by the machine.
    void MakeError(ErrorClass cls, const ErrorInfo& info, AS3Value& out) override;
    bool CatchTypeMatches(CallFrame& frame, CatchTypeRecord& type, const AS3Value& value) override;

    bool GetOperandMultiname(Interpreter& interp, CallFrame& frame, uint32_t index, Multiname& out) override;
    bool ReadRuntimeParts(Interpreter& interp, AS3Value*& top, Multiname& mn) override;
    void GetSlot(Interpreter& interp, GCObject* object, uint32_t id, AS3Value& out) override;
    void SetSlot(Interpreter& interp, GCObject* object, uint32_t id, const AS3Value& value) override;
    void GetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                     AS3Value& out) override;
    void SetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                     const AS3Value& value, bool init) override;
    void DeleteProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                        bool& out) override;
    void FindProperty(Interpreter& interp, CallFrame& frame, const Multiname& mn, AS3Value& out) override;
    void CallProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn, AS3Value& result,
                      uint32_t argc, AS3Value* argv) override;

private:
    // Moves an error pending on the machine to the interpreter; true when there was one.
    bool Forward(Interpreter& interp);

    VM& vm_;
};

} // namespace AS3
} // namespace Rediduduv
