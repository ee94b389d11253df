// StateSet: the interface through which the loader, movie definitions and movies find their
// states by type. A set that is not the implementation itself forwards to GetImpl().
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "text/state/State.h"

namespace Rediduduv {

class Log;

namespace RIr {

class LogState;
class StateSetImpl;

// Thread use follows the implementation: a StateSetImpl may be used from any thread.
// Every getter adds a reference to what it returns; the caller releases it.
class StateSet {
public:
    // The implementing set, or null when this object is the implementation.
    virtual StateSetImpl* GetImpl() const = 0;
    virtual ~StateSet() = default;

    // Installs state under type (null removes the type). Forwarded to GetImpl(); does nothing
    // without one.
    virtual void SetState(int32_t type, State* state);
    // The state of type with a reference added, or null.
    virtual State* GetState(int32_t type) const;
    // Fills every null entry of states[0..count) with the state of types[i] (reference added);
    // entries that are not null are left alone, as are types nobody holds.
    virtual void GetStates(State** states, const int32_t* types, uint32_t count) const;

    // The state of type 2.
    LogState* GetLogState() const;
    // The log of the type-2 state, else the process-wide global log; null when neither exists.
    Log* GetLog() const;
    // Wraps log in a new LogState and installs it as type 2; the set keeps the only reference.
    void SetLog(Log* log);

    // The URL navigator (type 37) with a reference added, or null.
    State* GetURLNavigator() const { return GetState(kStateUrlNavigator); }
    // Typed look-up for kinds that declare kStateType.
    template <class T> Ptr<T> GetStateAs() const { return AdoptRef(static_cast<T*>(GetState(T::kStateType))); }
};

} // namespace RIr
} // namespace Rediduduv
