// A wait event, manual-reset (stays set until Reset, releases every waiter) or auto-reset
// (a set releases one waiter and clears itself). Any thread; state under the event's mutex.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace Rediduduv::Platform {

class Event {
public:
    Event(bool manualReset, bool initialState);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // timeoutMs -1 waits forever, 0 polls. True when the event was (or became) set; an
    // auto-reset event is cleared by the wait that takes it.
    bool Wait(int32_t timeoutMs = -1);
    bool IsSet() const;

private:
    mutable pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    bool manualReset_;
    bool state_;
};

} // namespace Rediduduv::Platform
