// StateSetImpl: the state set itself, a table of counted states keyed by type with an optional
// delegate set asked for the types it does not hold (a movie's set delegates to the loader's).
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/Lock.h"
#include "rir/state/LogState.h"
#include "rir/state/StateSet.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

// The table's key is the type number itself.
struct StateSetImplTypeHash {
    uint64_t operator()(const Ptr<State>& state) const { return uint64_t(uint32_t(state->GetStateType())); }
    uint64_t operator()(int32_t type) const { return uint64_t(uint32_t(type)); }
};
struct StateSetImplTypeEqual {
    bool operator()(const Ptr<State>& a, const Ptr<State>& b) const {
        return a->GetStateType() == b->GetStateType();
    }
    bool operator()(const Ptr<State>& a, int32_t type) const { return a->GetStateType() == type; }
};

// Any thread. The lock guards the table only and is held just while the table is touched:
// the delegate is asked after it is released, so a chain of sets never holds two locks.
// The delegate is fixed at construction.
class StateSetImpl : public RefCountBase<StateSetImpl, kStatMemoryGeneral>,
                     public StateSet,
                     public LogMessageFilter {
public:
    explicit StateSetImpl(StateSetImpl* delegate = nullptr) : delegate_(delegate) {}
    ~StateSetImpl() override;
    StateSetImpl(const StateSetImpl&) = delete;
    StateSetImpl& operator=(const StateSetImpl&) = delete;

    StateSetImpl* GetImpl() const override { return nullptr; }
    // A state whose own type differs from type is refused with a log line.
    void SetState(int32_t type, State* state) override;
    State* GetState(int32_t type) const override;
    void GetStates(State** states, const int32_t* types, uint32_t count) const override;

    StateSetImpl* GetDelegate() const { return delegate_.Get(); }

private:
    using Table = HashSet<Ptr<State>, StateSetImplTypeHash, StateSetImplTypeEqual>;

    const Ptr<StateSetImpl> delegate_;
    Table states_;
    mutable Lock lock_;
};

} // namespace RIr
} // namespace Rediduduv
