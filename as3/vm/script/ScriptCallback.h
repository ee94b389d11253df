// A script function the class library calls many times in a row (a sort's compare function, the
// callback of forEach, map, filter, every and some): resolved to its call entry once, then each
// call sets a frame up from the entry and runs it, the arguments passed where the caller keeps
// them. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class Interpreter;
class VM;
struct ScriptEntry;

class ScriptCallback {
public:
    // function and receiver must outlive the callback (the caller's arguments do).
    ScriptCallback(VM& vm, const AS3Value& function, const AS3Value& receiver);
    ScriptCallback(const ScriptCallback&) = delete;
    ScriptCallback& operator=(const ScriptCallback&) = delete;

    // Calls the function with the argc values args point at; result receives its answer. The
    // values stay the caller's and must live until the call returns (a frame may hold them
    // without counts). Functions without a call entry take the general call, with copies of the
    // values. False with an exception pending.
    bool Call(const AS3Value* const* args, uint32_t argc, AS3Value& result);

private:
    VM& vm_;
    const AS3Value& function_;
    const AS3Value& receiver_;
    Interpreter* interp_ = nullptr;
    const ScriptEntry* entry_ = nullptr; // null: every call is the general one
};

} // namespace AS3
} // namespace Rediduduv
