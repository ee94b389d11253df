// A counting semaphore with a maximum count and timed waits. Any thread may wait or release;
// the count is guarded by the semaphore's own mutex.
#pragma once

#include <cstdint>
#include <pthread.h>

namespace Rediduduv::Platform {

class Semaphore {
public:
    Semaphore(int32_t initialCount, int32_t maximumCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one count; timeoutMs -1 waits forever, 0 polls. True when a count was taken.
    bool Wait(int32_t timeoutMs = -1);
    // Adds count; false, with nothing changed, when that would pass the maximum or count <= 0.
    bool Release(int32_t count = 1);
    int32_t GetCount() const;

private:
    mutable pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    int32_t count_;
    int32_t maximum_;
};

} // namespace Rediduduv::Platform
