// ConditionVariable over per-waiter platform events. A waiter's record lives on its own stack:
// notifiers touch it only under the condition's lock, which the waiter takes before leaving.
#include "kernel/thread/ConditionVariable.h"

#include "kernel/log/Log.h"
#include "kernel/thread/Mutex.h"
#include "platform/sys/Event.h"

namespace Rediduduv {

struct ConditionVariable::Waiter {
    Platform::Event event{true, false};
    Waiter* next = nullptr;
    Waiter* prev = nullptr;
    bool queued = false;
};

void ConditionVariable::Unlink(Waiter* waiter) {
    if (waiter->prev)
        waiter->prev->next = waiter->next;
    else
        first_ = waiter->next;
    if (waiter->next)
        waiter->next->prev = waiter->prev;
    else
        last_ = waiter->prev;
    waiter->next = waiter->prev = nullptr;
    waiter->queued = false;
}

bool ConditionVariable::Wait(Mutex* mutex, int32_t delayMs) {
    if (!mutex || !mutex->IsHeldByCurrentThread()) {
        LogKernelError("ConditionVariable: wait on a mutex the caller does not hold\n");
        return false;
    }
    Waiter waiter;
    {
        ScopedLock guard(&lock_);
        waiter.prev = last_;
        if (last_)
            last_->next = &waiter;
        else
            first_ = &waiter;
        last_ = &waiter;
        waiter.queued = true;
    }
    int32_t depth = mutex->ReleaseCompletely();
    waiter.event.Wait(delayMs < 0 ? -1 : delayMs);
    bool notified;
    {
        ScopedLock guard(&lock_);
        // A notification that lands between the time-out and this point still counts, so it
        // is not lost to the other waiters.
        notified = !waiter.queued;
        if (waiter.queued)
            Unlink(&waiter);
    }
    mutex->Retake(depth);
    return notified;
}

void ConditionVariable::NotifyOne() {
    ScopedLock guard(&lock_);
    if (Waiter* waiter = first_) {
        Unlink(waiter);
        waiter->event.Set();
    }
}

void ConditionVariable::NotifyAll() {
    ScopedLock guard(&lock_);
    while (Waiter* waiter = first_) {
        Unlink(waiter);
        waiter->event.Set();
    }
}

uint32_t ConditionVariable::CountWaiters() {
    ScopedLock guard(&lock_);
    uint32_t count = 0;
    for (Waiter* waiter = first_; waiter; waiter = waiter->next)
        ++count;
    return count;
}

} // namespace Rediduduv
