// StateSet: forwarding to the implementing set and the log helpers every set offers.
#include "rir/state/StateSet.h"

#include "kernel/log/Log.h"
#include "rir/state/LogState.h"
#include "rir/state/StateSetImpl.h"

namespace Rediduduv {
namespace RIr {

// Passes look-ups and installs on to the set that GetImpl() names. Without one, an install does
// nothing and a look-up gives null. The log helpers go through the virtual GetState and SetState,
// so they also work on an implementing set, which overrides both and has a null GetImpl().
void StateSet::SetState(int32_t type, State* state) {
    if (StateSetImpl* impl = GetImpl())
        impl->SetState(type, state);
}

State* StateSet::GetState(int32_t type) const {
    StateSetImpl* impl = GetImpl();
    return impl ? impl->GetState(type) : nullptr;
}

void StateSet::GetStates(State** states, const int32_t* types, uint32_t count) const {
    if (StateSetImpl* impl = GetImpl())
        impl->GetStates(states, types, count);
}

LogState* StateSet::GetLogState() const {
    return static_cast<LogState*>(GetState(kStateLog));
}

Log* StateSet::GetLog() const {
    Ptr<LogState> state = AdoptRef(GetLogState());
    Log* log = state ? state->GetLog() : nullptr;
    if (!log)
        log = GetGlobalLog();
    // Counted while state is still held, because releasing state on return could otherwise take
    // its log with it.
    if (log)
        log->AddRef();
    return log;
}

void StateSet::SetLog(Log* log) {
    Ptr<LogState> state = AdoptRef(new LogState(log));
    if (!state) {
        LogKernelError("StateSet::SetLog: out of memory");
        return;
    }
    SetState(kStateLog, state);
}

} // namespace RIr
} // namespace Rediduduv
