// StateSetImpl: table operations under the set's lock, delegate look-ups outside it.
#include "rir/state/StateSetImpl.h"

#include <utility>

#include "kernel/log/Log.h"

namespace Rediduduv {
namespace RIr {

// Keeps counted states in a table keyed by each state's own type and answers look-ups from it
// first, then from the delegate. Installing swaps or adds under lock_, and a replaced state moves
// to a local that is released after the guard. A look-up adds the caller's reference before
// unlocking, so another thread cannot drop the state in between. Error logging also waits for the
// unlock, since finding the log is itself a look-up in this set.
StateSetImpl::~StateSetImpl() {
    // States may log or reach other sets while they die: release them outside the lock.
    Table dying;
    {
        ScopedLock guard(&lock_);
        dying = std::move(states_);
    }
}

void StateSetImpl::SetState(int32_t type, State* state) {
    // The table hashes a state by its own type, so a mismatched one would be filed where a look-up
    // of type never finds it.
    if (state && state->GetStateType() != type) {
        Ptr<Log> log = AdoptRef(GetLog());
        Log::LogError(log, "StateSet::SetState: a state of type %d cannot be installed as type %d",
                      int(state->GetStateType()), int(type));
        return;
    }
    Ptr<State> old; // released after the lock
    bool added = true;
    {
        ScopedLock guard(&lock_);
        int64_t index = states_.FindIndex(type);
        if (state) {
            if (index >= 0) {
                Ptr<State>& held = states_.PayloadAt(index);
                // The type is the same, so the slot is reused in place; Detach passes the table's
                // reference to old without releasing it here.
                old.Adopt(held.Detach());
                held.Assign(state);
            } else {
                added = states_.Add(Ptr<State>(state));
            }
        } else if (index >= 0) {
            old.Adopt(states_.PayloadAt(index).Detach());
            states_.RemoveIndex(index);
        }
    }
    if (!added) {
        Ptr<Log> log = AdoptRef(GetLog());
        Log::LogError(log, "StateSet::SetState: out of memory installing a state of type %d", int(type));
    }
}

State* StateSetImpl::GetState(int32_t type) const {
    {
        ScopedLock guard(&lock_);
        const Ptr<State>* found = states_.Find(type);
        if (found) {
            State* state = found->Get();
            state->AddRef();
            return state;
        }
    }
    return delegate_ ? delegate_->GetState(type) : nullptr;
}

void StateSetImpl::GetStates(State** states, const int32_t* types, uint32_t count) const {
    if (!states || !types)
        return;
    bool missing = false;
    {
        ScopedLock guard(&lock_);
        for (uint32_t i = 0; i < count; ++i) {
            if (states[i])
                continue;
            const Ptr<State>* found = states_.Find(types[i]);
            if (found) {
                states[i] = found->Get();
                states[i]->AddRef();
            } else {
                missing = true;
            }
        }
    }
    // The delegate gets the whole arrays and skips filled entries: for types 2 and 37 with only 2
    // held here, it fills states[1] alone.
    if (missing && delegate_)
        delegate_->GetStates(states, types, count);
}

} // namespace RIr
} // namespace Rediduduv
