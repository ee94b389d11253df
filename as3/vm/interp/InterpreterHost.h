// What the interpreter asks of the object model: error objects, catch-type tests and calls of
// objects. The machine implements it; until then each answer is the plain fallback below.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/AS3Value.h"
#include "as3/vm/ErrorClass.h"

namespace Rediduduv {
namespace AS3 {

class ErrorInfo;
class Interpreter;
class Multiname;
struct CallFrame;
struct CatchTypeRecord;

class InterpreterHost {
public:
    virtual ~InterpreterHost() = default;

    // Makes an instance of the error class with the message and id. The fallback gives the
    // message string, so an error is never lost.
    virtual void MakeError(ErrorClass cls, const ErrorInfo& info, AS3Value& out);
    // Whether value is an instance of the catch type (its class, a base or an interface).
    virtual bool CatchTypeMatches(CallFrame& frame, CatchTypeRecord& type, const AS3Value& value);
    // Runs an object's call operation; returns with an exception pending on failure.
    virtual void CallObject(Interpreter& interp, GCObject* function, AS3Value& thisValue, AS3Value& result,
                            uint32_t& argc, AS3Value* argv, bool nativeCaller);

    // The object model's side of the property instructions. Each returns with an exception
    // pending on failure; the fallbacks raise VerifyError 1001 (not available).
    //
    // The multiname of an instruction operand; false with an error pending when there is none.
    virtual bool GetOperandMultiname(Interpreter& interp, CallFrame& frame, uint32_t index, Multiname& out);
    // Takes the run-time parts mn asks for off the stack (top moves down).
    virtual bool ReadRuntimeParts(Interpreter& interp, AS3Value*& top, Multiname& mn);
    // Slot id (1-based) of a non-null object.
    virtual void GetSlot(Interpreter& interp, GCObject* object, uint32_t id, AS3Value& out);
    virtual void SetSlot(Interpreter& interp, GCObject* object, uint32_t id, const AS3Value& value);
    // The receiver passed the null and undefined checks.
    virtual void GetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                             AS3Value& out);
    virtual void SetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                             const AS3Value& value, bool init);
    virtual void DeleteProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                bool& out);
    // The holder of mn: the scope stack innermost first, the frame's saved scopes, then the
    // globals; out stays undefined when nothing binds the name.
    virtual void FindProperty(Interpreter& interp, CallFrame& frame, const Multiname& mn, AS3Value& out);
    virtual void CallProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                              AS3Value& result, uint32_t argc, AS3Value* argv);
};

} // namespace AS3
} // namespace Rediduduv
