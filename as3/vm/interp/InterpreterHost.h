// What the interpreter asks of the object model: error objects, catch-type tests and calls of
// objects. The machine implements it; until then each answer is the plain fallback below.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class ErrorInfo;
class Interpreter;
struct CallFrame;
struct CatchTypeRecord;

enum class ErrorClass : uint8_t {
    kError,
    kArgumentError,
    kEvalError,
    kRangeError,
    kReferenceError,
    kSecurityError,
    kTypeError,
    kURIError,
    kVerifyError,
};

const char* ErrorClassName(ErrorClass cls);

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
};

} // namespace AS3
} // namespace Rediduduv
