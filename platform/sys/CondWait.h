// Helpers shared by the POSIX wait objects: condition variables on the monotonic clock and
// deadlines for timed waits given in milliseconds.
#pragma once

#include <cstdint>
#include <pthread.h>
#include <time.h>

namespace Rediduduv::Platform {

inline void InitMonotonicCond(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

// The monotonic time timeoutMs (>= 0) from now.
inline timespec DeadlineAfter(int32_t timeoutMs) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
    }
    return deadline;
}

// Waits on cond until ready() holds, the deadline passes (false) or forever when
// timeoutMs < 0. Called with mutex held; spurious wake-ups are absorbed here.
template <class Ready>
inline bool WaitUntilReady(pthread_cond_t* cond, pthread_mutex_t* mutex, int32_t timeoutMs, Ready ready) {
    if (ready())
        return true;
    if (timeoutMs == 0)
        return false;
    if (timeoutMs < 0) {
        while (!ready())
            pthread_cond_wait(cond, mutex);
        return true;
    }
    timespec deadline = DeadlineAfter(timeoutMs);
    while (!ready()) {
        if (pthread_cond_timedwait(cond, mutex, &deadline) != 0)
            return ready();
    }
    return true;
}

} // namespace Rediduduv::Platform
