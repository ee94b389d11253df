// The heap's own lock: re-entrant, and biased towards a thread that has been taking it alone for
// a long run, which then enters and leaves with plain stores instead of atomic read-modify-writes
// (those cost more than the whole small-block path). Any other thread first revokes the bias
// under the inner critical section with a process-wide barrier; it comes back after another run.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sys/CriticalSection.h"

namespace Rediduduv {

class HeapLock {
public:
    HeapLock();
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

    void Enter() {
        const uintptr_t self = Platform::CriticalSection::CurrentThreadToken();
        if (biasOwner_.load(std::memory_order_relaxed) == self) {
            if (biasDepth_ != 0) {
                ++biasDepth_;
                return;
            }
            // Store then load, ordered for the revoker by its process-wide barrier.
            busy_.store(1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (revoking_.load(std::memory_order_acquire) == 0 &&
                biasOwner_.load(std::memory_order_acquire) == self) {
                biasDepth_ = 1;
                return;
            }
            busy_.store(0, std::memory_order_release);
        }
        EnterSlow(self);
    }

    // The bias owner's outermost entry alone, with no call: false means use Enter instead.
    bool EnterBiased() {
        const uintptr_t self = Platform::CriticalSection::CurrentThreadToken();
        if (biasOwner_.load(std::memory_order_relaxed) != self || biasDepth_ != 0)
            return false;
        busy_.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (revoking_.load(std::memory_order_acquire) == 0 && biasOwner_.load(std::memory_order_acquire) == self) {
            biasDepth_ = 1;
            return true;
        }
        busy_.store(0, std::memory_order_release);
        return false;
    }
    // Leaves an entry that EnterBiased granted.
    void LeaveBiased() {
        biasDepth_ = 0;
        busy_.store(0, std::memory_order_release);
    }

    void Leave() {
        if (biasOwner_.load(std::memory_order_relaxed) == Platform::CriticalSection::CurrentThreadToken() &&
            biasDepth_ != 0) {
            if (--biasDepth_ == 0)
                busy_.store(0, std::memory_order_release);
            return;
        }
        LeaveSlow();
    }

    // Whether the calling thread holds the bias (it may or may not be inside).
    bool BiasedToCaller() const {
        return biasOwner_.load(std::memory_order_relaxed) == Platform::CriticalSection::CurrentThreadToken();
    }
    // Entries without other threads that earn the bias the first time.
    static constexpr uint32_t kFirstBiasRun = 1024;

private:
    // The run is doubled by each revocation, so a lock that several threads share mostly
    // stays on the inner critical section; the cap bounds the revocations' cost.
    static constexpr uint32_t kMaxBiasRun = 1u << 16;
    static constexpr uint32_t kNeverBias = ~uint32_t(0);

    __attribute__((noinline)) void EnterSlow(uintptr_t self);
    __attribute__((noinline)) void LeaveSlow();
    void Revoke(uintptr_t owner);

    // Keeps heap fields that other threads write off the lock's cache line, and back.
    char padBefore_[64];
    std::atomic<uintptr_t> biasOwner_{0};
    std::atomic<uint32_t> busy_{0};     // the bias owner is inside
    std::atomic<uint32_t> revoking_{0}; // a revocation is under way
    uint32_t biasDepth_ = 0;            // the bias owner's re-entries; only it reads this non-zero
    // Guarded by the inner critical section.
    uint32_t depth_ = 0;
    uint32_t run_ = 0;
    uint32_t biasRun_ = kFirstBiasRun;
    uintptr_t runThread_ = 0;
    Platform::CriticalSection inner_;
    char padAfter_[64];
};

// Holds a heap lock for a scope.
class HeapLockScope {
public:
    explicit HeapLockScope(HeapLock& lock) : lock_(lock) { lock_.Enter(); }
    ~HeapLockScope() { lock_.Leave(); }
    HeapLockScope(const HeapLockScope&) = delete;
    HeapLockScope& operator=(const HeapLockScope&) = delete;

private:
    HeapLock& lock_;
};

} // namespace Rediduduv
