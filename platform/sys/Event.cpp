// Event over a mutex and a monotonic condition variable.
#include "platform/sys/Event.h"

#include "platform/sys/CondWait.h"

namespace Rediduduv::Platform {

// Keeps one flag under a mutex and lets threads sleep on a condition variable until it is true.
Event::Event(bool manualReset, bool initialState) : manualReset_(manualReset), state_(initialState) {
    pthread_mutex_init(&mutex_, nullptr);
    InitMonotonicCond(&cond_);
}

Event::~Event() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

void Event::Set() {
    pthread_mutex_lock(&mutex_);
    state_ = true;
    // A manual-reset flag stays true for all waiters, while an auto-reset one can satisfy a single
    // wait, so waking one thread is enough.
    if (manualReset_)
        pthread_cond_broadcast(&cond_);
    else
        pthread_cond_signal(&cond_);
    pthread_mutex_unlock(&mutex_);
}

void Event::Reset() {
    pthread_mutex_lock(&mutex_);
    state_ = false;
    pthread_mutex_unlock(&mutex_);
}

bool Event::Wait(int32_t timeoutMs) {
    pthread_mutex_lock(&mutex_);
    bool set = WaitUntilReady(&cond_, &mutex_, timeoutMs, [this] { return state_; });
    // Cleared under the lock that saw it true, so two waiters cannot take the same Set.
    if (set && !manualReset_)
        state_ = false;
    pthread_mutex_unlock(&mutex_);
    return set;
}

bool Event::IsSet() const {
    pthread_mutex_lock(&mutex_);
    bool set = state_;
    pthread_mutex_unlock(&mutex_);
    return set;
}

} // namespace Rediduduv::Platform
