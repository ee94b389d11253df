// How script-defined classes and script globals push and run their frames: through the
// machine's frame operations on the word code of the ABC file. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class GCObject;
class Traits;
class VM;
class VMAbcFile;
struct FixedValueStack;

namespace ScriptFrames {

// Pushes a frame for method body of file with this and the arguments (no result destination,
// the invocation value is this). False with an error pending when nothing was pushed: VerifyError
// 1001 on the machine when there is no interpreter or no word code, else what the interpreter
// raised (Error 1023 past 1,024 frames).
bool Push(VM& vm, VMAbcFile& file, uint32_t body, GCObject* globalObject, FixedValueStack* scope,
          Traits* origin, const AS3Value& thisValue, uint32_t argc, const AS3Value* argv,
          bool argumentsReady);
// Runs the top frame until it returns.
void RunTop(VM& vm);
// An error is pending (one the interpreter left is moved to the machine first).
bool IsExceptionPending(VM& vm);
uint32_t GetFrameCount(VM& vm);
// The frame limit's refusals so far; with EndedByFrameLimit, whether work run since then ended
// because of the depth it was asked at (a refusal came and an error is still pending), in which
// case work run on demand stays undone and is tried again at the next demand.
uint32_t GetFrameLimitRefusals(VM& vm);
bool EndedByFrameLimit(VM& vm, uint32_t refusalsBefore);

} // namespace ScriptFrames
} // namespace AS3
} // namespace Rediduduv
