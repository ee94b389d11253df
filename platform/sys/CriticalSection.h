// A re-entrant lock with an optional spin count, standing in for the system critical
// section that the kernel's Lock wraps. Usable from any thread. Uncontended enter/leave stay
// in user space (one atomic each); contended waiters sleep on a futex.
#pragma once

#include <atomic>
#include <cstdint>

namespace Rediduduv::Platform {

class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0) : spinCount_(spinCount) {}
    ~CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() {
        const uintptr_t self = CurrentThreadToken();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++recursion_;
            return;
        }
        uint32_t expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            EnterContended();
        owner_.store(self, std::memory_order_relaxed);
        recursion_ = 1;
    }

    bool TryEnter() {
        const uintptr_t self = CurrentThreadToken();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++recursion_;
            return true;
        }
        uint32_t expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            return false;
        owner_.store(self, std::memory_order_relaxed);
        recursion_ = 1;
        return true;
    }

    void Leave() {
        if (--recursion_ > 0)
            return;
        owner_.store(0, std::memory_order_relaxed);
        if (state_.exchange(0, std::memory_order_release) == 2)
            WakeOne();
    }

    // A value unique to the calling thread while it lives (never 0).
    static uintptr_t CurrentThreadToken() {
        static thread_local char token;
        return reinterpret_cast<uintptr_t>(&token);
    }

    // True while a thread sleeps waiting for the lock (read by its holder).
    bool HasSleepers() const { return state_.load(std::memory_order_relaxed) == 2; }

    // Asymmetric fences for locks biased to one thread: the biased side orders its store
    // before its load with a compiler barrier only; ProcessBarrier then runs a full memory
    // barrier on every running thread of the process, so after it each such store is seen
    // by the caller. Slow (microseconds); EnableProcessBarrier says whether the system has it
    // (only then may the biased side skip its hardware fence).
    static bool EnableProcessBarrier();
    static void ProcessBarrier();

private:
    void EnterContended();
    void WakeOne();

    std::atomic<uint32_t> state_{0}; // 0 free, 1 held, 2 held with sleepers
    std::atomic<uintptr_t> owner_{0};
    uint32_t recursion_ = 0;
    uint32_t spinCount_;
};

} // namespace Rediduduv::Platform
