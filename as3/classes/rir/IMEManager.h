// The host's input-method manager as the script-3 classes reach it (the manager itself is
// rir/state/IMEManager.h, shared with script 2).
#pragma once

#include "kernel/ref/Ptr.h"
#include "rir/state/IMEManager.h"

namespace Rediduduv {
namespace AS3 {

class VM;

using IMEManager = RIr::IMEManager;

// The IME manager of the movie whose script runs on vm, counted for the caller; null when the
// movie has none.
Ptr<IMEManager> IMEManagerOf(VM& vm);

} // namespace AS3
} // namespace Rediduduv
