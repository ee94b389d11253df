// Contended path of the critical section: a short pause-spin (a holder usually leaves within
// a few hundred cycles), then sleep on the futex word.
#include "platform/sys/CriticalSection.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Rediduduv::Platform {

namespace {

constexpr uint32_t kCriticalSectionMinSpins = 64;

inline void CriticalSectionPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void CriticalSection::EnterContended() {
    const uint32_t spins = spinCount_ > kCriticalSectionMinSpins ? spinCount_ : kCriticalSectionMinSpins;
    for (uint32_t i = 0; i < spins; ++i) {
        CriticalSectionPause();
        if (state_.load(std::memory_order_relaxed) == 0) {
            uint32_t expected = 0;
            if (state_.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
        }
    }
    // Mark the word as having sleepers; whoever takes it this way must wake the next one.
    while (state_.exchange(2, std::memory_order_acquire) != 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void CriticalSection::WakeOne() {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool CriticalSection::EnableProcessBarrier() {
    // Registration is once per process; its answer never changes afterwards.
    static const bool available = [] {
        long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
            return false;
        return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    return available;
}

void CriticalSection::ProcessBarrier() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace Rediduduv::Platform
