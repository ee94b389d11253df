// Heap lock: the inner critical section's path, bias grants at the end of a solo run and
// revocation with the process-wide barrier.
#include "kernel/HeapLock.h"

#include <thread>

namespace Rediduduv {

HeapLock::HeapLock() : inner_(0) {
    // Without the system's barrier the bias would be unsafe: never grant it.
    if (!Platform::CriticalSection::EnableProcessBarrier())
        biasRun_ = kNeverBias;
}

void HeapLock::EnterSlow(uintptr_t self) {
    inner_.Enter();
    if (++depth_ != 1)
        return;
    // Bias is granted only under the inner section, so once we hold it nobody gains it.
    uintptr_t owner = biasOwner_.load(std::memory_order_acquire);
    if (owner != 0)
        Revoke(owner);
    if (runThread_ == self) {
        ++run_;
    } else {
        runThread_ = self;
        run_ = 1;
    }
}

void HeapLock::LeaveSlow() {
    if (--depth_ == 0 && run_ >= biasRun_ && biasRun_ != kNeverBias && !inner_.HasSleepers()) {
        run_ = 0;
        biasOwner_.store(runThread_, std::memory_order_release);
    }
    inner_.Leave();
}

void HeapLock::Revoke(uintptr_t owner) {
    if (owner != Platform::CriticalSection::CurrentThreadToken()) {
        revoking_.store(1, std::memory_order_relaxed);
        // After the barrier the owner either sees the request or is seen inside.
        Platform::CriticalSection::ProcessBarrier();
        for (uint32_t spin = 0; busy_.load(std::memory_order_acquire) != 0; ++spin) {
            if (spin > 64)
                std::this_thread::yield();
        }
    }
    biasOwner_.store(0, std::memory_order_relaxed);
    revoking_.store(0, std::memory_order_release);
    runThread_ = 0;
    run_ = 0;
    biasRun_ = biasRun_ < kMaxBiasRun ? biasRun_ * 2 : biasRun_;
}

} // namespace Rediduduv
