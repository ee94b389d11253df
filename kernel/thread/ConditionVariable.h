// ConditionVariable: waiting for a notification while a Mutex is let go. Each waiter queues
// its own manual-reset event; the condition's Lock guards only the queue, never a wait.
// Any thread.
#pragma once

#include <cstdint>

#include "kernel/thread/Lock.h"

namespace Rediduduv {

class Mutex;

class ConditionVariable {
public:
    ConditionVariable() = default;
    ~ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    // The caller must hold mutex (at any depth): it is let go completely for the wait and
    // retaken with the same depth. delayMs -1 waits forever. False on time-out, or at once
    // when the caller does not hold the mutex.
    bool Wait(Mutex* mutex, int32_t delayMs = -1);
    void NotifyOne();
    void NotifyAll();
    // Waiters queued and not yet notified (a snapshot).
    uint32_t CountWaiters();

private:
    struct Waiter;

    void Unlink(Waiter* waiter);

    Lock lock_;
    Waiter* first_ = nullptr;
    Waiter* last_ = nullptr;
};

} // namespace Rediduduv
