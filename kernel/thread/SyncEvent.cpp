// SyncEvent over the kernel's Mutex and ConditionVariable.
#include "kernel/thread/SyncEvent.h"

#include "kernel/Timer.h"

namespace Rediduduv {

SyncEvent::SyncEvent(bool initialState, bool multiWait) : Waitable(multiWait), state_(initialState) {}

SyncEvent::~SyncEvent() = default;

bool SyncEvent::Wait(int32_t delayMs) {
    mutex_.Lock();
    if (delayMs < 0) {
        while (!state_.load())
            condition_.Wait(&mutex_, -1);
    } else if (delayMs > 0 && !state_.load()) {
        // Waits out the whole delay: a pulse taken by another waiter does not end this wait.
        uint32_t start = Timer::MillisecondsNow();
        for (;;) {
            // Unsigned subtraction stays right when the millisecond count wraps: from 0xFFFFFFF0
            // to 0x10 gives 32.
            uint32_t elapsed = Timer::MillisecondsNow() - start;
            // Leaving here keeps the next wait above zero, since a negative delay would wait
            // without limit. With delayMs 50 and 20 elapsed, 30 remain.
            if (elapsed >= uint32_t(delayMs))
                break;
            condition_.Wait(&mutex_, delayMs - int32_t(elapsed));
            if (state_.load())
                break;
        }
    }
    bool seen = state_.load();
    // Spent before the mutex is released, so the other waiters that NotifyAll woke find state_
    // false and wait on.
    if (pulse_.load()) {
        state_.store(false);
        pulse_.store(false);
    }
    mutex_.Unlock();
    return seen;
}

void SyncEvent::Signal(bool pulse) {
    // Taken before the state changes, because a released waiter may destroy this event; hold.Call
    // then needs only the handler array.
    HandlerHold hold(this);
    mutex_.Lock();
    state_.store(true);
    pulse_.store(pulse);
    condition_.NotifyAll();
    mutex_.Unlock();
    hold.Call();
}

void SyncEvent::Set() {
    Signal(false);
}

void SyncEvent::Pulse() {
    Signal(true);
}

void SyncEvent::Reset() {
    mutex_.Lock();
    state_.store(false);
    pulse_.store(false);
    mutex_.Unlock();
}

// CanAcquire and TryAcquire only look, so a pulse is spent here, while a plain Set stays.
bool SyncEvent::EventAcquire::CommitAcquire() {
    MutexLocker locker(&event_->mutex_);
    if (event_->pulse_.load()) {
        event_->state_.store(false);
        event_->pulse_.store(false);
    }
    return true;
}

} // namespace Rediduduv
