// The player's lock: a critical section with a spin count, and a scope guard for it.
// Any thread; a Lock is re-entrant for the thread that holds it.
#pragma once

#include <cstdint>

#include "platform/sys/CriticalSection.h"

namespace Rediduduv {

class Lock {
public:
    explicit Lock(uint32_t spinCount = 0) : cs_(spinCount) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Enter() { cs_.Enter(); }
    bool TryEnter() { return cs_.TryEnter(); }
    void Leave() { cs_.Leave(); }

private:
    Platform::CriticalSection cs_;
};

class ScopedLock {
public:
    explicit ScopedLock(Lock* lock) : lock_(lock) {
        if (lock_)
            lock_->Enter();
    }
    ~ScopedLock() {
        if (lock_)
            lock_->Leave();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lock* lock_;
};

} // namespace Rediduduv
