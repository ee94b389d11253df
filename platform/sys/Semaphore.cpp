// Semaphore over a mutex and a monotonic condition variable.
#include "platform/sys/Semaphore.h"

#include "platform/sys/CondWait.h"

namespace Rediduduv::Platform {

// Keeps a count under one mutex: Wait blocks on the condition until the count is positive and
// takes one, while Release adds and wakes waiters. The constructor forces the count into
// 0..maximum, with a maximum of at least 1, so (5, 3) starts at 3.
Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : count_(initialCount < 0 ? 0 : initialCount), maximum_(maximumCount < 1 ? 1 : maximumCount) {
    if (count_ > maximum_)
        count_ = maximum_;
    pthread_mutex_init(&mutex_, nullptr);
    InitMonotonicCond(&cond_);
}

Semaphore::~Semaphore() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

bool Semaphore::Wait(int32_t timeoutMs) {
    pthread_mutex_lock(&mutex_);
    bool taken = WaitUntilReady(&cond_, &mutex_, timeoutMs, [this] { return count_ > 0; });
    if (taken)
        --count_;
    pthread_mutex_unlock(&mutex_);
    return taken;
}

bool Semaphore::Release(int32_t count) {
    if (count <= 0)
        return false;
    pthread_mutex_lock(&mutex_);
    // Subtracting cannot overflow, since count_ stays within 0..maximum_. With maximum_ 5 and
    // count_ 3, adding 2 passes and adding 3 is refused.
    bool ok = count <= maximum_ - count_;
    if (ok) {
        count_ += count;
        if (count == 1)
            pthread_cond_signal(&cond_);
        else
            pthread_cond_broadcast(&cond_);
    }
    pthread_mutex_unlock(&mutex_);
    return ok;
}

int32_t Semaphore::GetCount() const {
    pthread_mutex_lock(&mutex_);
    int32_t count = count_;
    pthread_mutex_unlock(&mutex_);
    return count;
}

} // namespace Rediduduv::Platform
