// SyncEvent: a waitable event made of a recursive Mutex, a ConditionVariable and a state flag.
// Set releases every waiter until Reset; Pulse releases the first waiter to see it, which
// resets the event. Any thread; the flags change under the event's mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/thread/ConditionVariable.h"
#include "kernel/thread/Mutex.h"
#include "kernel/thread/Waitable.h"

namespace Rediduduv {

class SyncEvent : public Waitable {
public:
    explicit SyncEvent(bool initialState = false, bool multiWait = false);
    ~SyncEvent() override;

    // Returns the state seen: delayMs -1 waits until set, 0 only looks, otherwise waits at
    // most that long. Taking a pulse clears the event.
    bool Wait(int32_t delayMs = -1);
    void Set();
    void Pulse();
    void Reset();

    bool IsSignaled() const override { return state_.load(); }
    AcquireInterface* GetAcquireInterface() override { return &acquire_; }

private:
    class EventAcquire : public AcquireInterface {
    public:
        explicit EventAcquire(SyncEvent* event) : event_(event) {}
        bool CanAcquire() override { return event_->state_.load(); }
        bool TryAcquire() override { return event_->state_.load(); }
        bool CommitAcquire() override;
        bool CancelAcquire() override { return true; }

    private:
        SyncEvent* event_;
    };

    void Signal(bool pulse);

    EventAcquire acquire_{this};
    Mutex mutex_{true, false};
    ConditionVariable condition_;
    std::atomic<bool> state_;
    std::atomic<bool> pulse_{false};
};

} // namespace Rediduduv
