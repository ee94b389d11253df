// A re-entrant lock with an optional spin count, standing in for the system critical
// section that the kernel's Lock wraps. Usable from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace Rediduduv::Platform {

class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();

private:
    pthread_mutex_t mutex_;
    uint32_t spinCount_;
};

} // namespace Rediduduv::Platform
