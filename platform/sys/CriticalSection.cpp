// Critical section over a recursive POSIX mutex; the spin count tries the lock a few
// times before blocking, as the system object does.
#include "platform/sys/CriticalSection.h"

namespace Rediduduv::Platform {

CriticalSection::CriticalSection(uint32_t spinCount) : spinCount_(spinCount) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&mutex_); }

void CriticalSection::Enter() {
    for (uint32_t i = 0; i < spinCount_; ++i) {
        if (pthread_mutex_trylock(&mutex_) == 0)
            return;
    }
    pthread_mutex_lock(&mutex_);
}

bool CriticalSection::TryEnter() { return pthread_mutex_trylock(&mutex_) == 0; }

void CriticalSection::Leave() { pthread_mutex_unlock(&mutex_); }

} // namespace Rediduduv::Platform
