// The heap's own lock: re-entrant, and biased towards a thread that has been taking it alone for
// a long run, which then enters and leaves with plain stores instead of atomic read-modify-writes
// (those cost more than the whole small-block path). Any other thread first revokes the bias
// under the inner critical section with a process-wide barrier; it comes back after another run.
// Each thread that may hold a bias has a slot of its own (up to kSlots threads at once; the rest
// always take the inner section), and the bias owner marks itself inside in its slot alone: a
// thread that lost the bias while it was descheduled mid-entry then only touches its own slot.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sys/CriticalSection.h"

namespace Rediduduv {

class HeapLock {
public:
    static constexpr uint32_t kSlots = 64;

    HeapLock();
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

    void Enter() {
        const uint32_t slot = threadSlot_;
        if (slot - 1 < kSlots) {
            std::atomic<uint16_t>& depth = depth_[slot - 1];
            uint16_t inside = depth.load(std::memory_order_relaxed);
            if (inside != 0) { // only this thread writes its slot, so this is a re-entry
                depth.store(uint16_t(inside + 1), std::memory_order_relaxed);
                return;
            }
            if (state_.load(std::memory_order_relaxed) == slot && TryEnterBiased(slot, depth))
                return;
        }
        EnterSlow();
    }

    void Leave() {
        const uint32_t slot = threadSlot_;
        if (slot - 1 < kSlots) {
            std::atomic<uint16_t>& depth = depth_[slot - 1];
            uint16_t inside = depth.load(std::memory_order_relaxed);
            if (inside != 0) {
                depth.store(uint16_t(inside - 1), std::memory_order_release);
                return;
            }
        }
        LeaveSlow();
    }

    // The bias owner's outermost entry alone, with no call: false means use Enter instead.
    // Threads without a slot never match the state (no owner is 0, unassigned or none).
    bool EnterBiased() { return EnterBiasedEntry() != nullptr; }
    // Leaves an entry that EnterBiased granted.
    void LeaveBiased() { depth_[threadSlot_ - 1].store(0, std::memory_order_release); }
    // The same, handing the entry over so that leaving needs no second look at the thread.
    using Entry = std::atomic<uint16_t>*;
    Entry EnterBiasedEntry() {
        const uint32_t slot = threadSlot_;
        if (state_.load(std::memory_order_relaxed) != slot)
            return nullptr;
        std::atomic<uint16_t>& depth = depth_[slot - 1];
        return depth.load(std::memory_order_relaxed) == 0 && TryEnterBiased(slot, depth) ? &depth : nullptr;
    }
    static void LeaveBiased(Entry entry) { entry->store(0, std::memory_order_release); }

    // Whether the calling thread holds the bias (it may or may not be inside).
    bool BiasedToCaller() const {
        uint32_t slot = threadSlot_;
        return slot - 1 < kSlots && (state_.load(std::memory_order_relaxed) & kOwnerMask) == slot;
    }
    // Entries without other threads that earn the bias the first time.
    static constexpr uint32_t kFirstBiasRun = 1024;
    // At thread exit, after its slot went back: the thread's later entries take the inner path.
    static void ForgetThreadSlot();

private:
    // The run is doubled by each revocation, so a lock that several threads share mostly
    // stays on the inner critical section; the cap bounds the revocations' cost.
    static constexpr uint32_t kMaxBiasRun = 1u << 16;
    static constexpr uint32_t kNeverBias = ~uint32_t(0);
    static constexpr uint8_t kNoSlot = 0xFF;
    static constexpr uint8_t kUnassigned = 0xFE;
    static constexpr uint32_t kOwnerMask = 0xFF;
    static constexpr uint32_t kRevoking = 0x100;

    // For a thread that has just seen itself as the owner, outside.
    bool TryEnterBiased(uint32_t slot, std::atomic<uint16_t>& depth) {
        // Store then load, ordered for the revoker by its process-wide barrier.
        depth.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (state_.load(std::memory_order_acquire) == slot) // still ours, and no revocation
            return true;
        depth.store(0, std::memory_order_release);
        return false;
    }
    __attribute__((noinline)) void EnterSlow();
    __attribute__((noinline)) void LeaveSlow();
    void Revoke(uint32_t owner);
    static void AssignThreadSlot();

    // The calling thread's slot plus one; kUnassigned before it has one, kNoSlot when none was
    // free.
    static inline thread_local uint8_t threadSlot_ = kUnassigned;

    // Keeps heap fields that other threads write off the lock's cache lines, and back.
    char padBefore_[64];
    // The bias owner's slot plus one (0 for none), with kRevoking while a revocation is under
    // way; one word, so the owner's entry checks both with one load.
    std::atomic<uint32_t> state_{0};
    // Guarded by the inner critical section.
    uint32_t innerDepth_ = 0;
    uint32_t run_ = 0;
    uint32_t runSlot_ = 0;
    uint32_t biasRun_ = kFirstBiasRun;
    Platform::CriticalSection inner_;
    // Per slot: how deep its thread is inside through the bias (written by that thread only).
    std::atomic<uint16_t> depth_[kSlots] = {};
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
