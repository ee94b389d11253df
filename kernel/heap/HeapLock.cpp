// Heap lock: the inner critical section's path, bias grants at the end of a solo run,
// revocation with the process-wide barrier, and the threads' bias slots.
#include "kernel/heap/HeapLock.h"

#include <thread>

namespace Rediduduv {

namespace {

// Slots in use, one bit each; taken at a thread's first slow entry, given back at its exit.
std::atomic<uint64_t> heapLockSlotsInUse{0};

// Gives the thread's slot back when the thread ends. A later owner of the slot may inherit a
// bias the slot held: the ended thread is not inside, so that is as good as a fresh grant.
struct HeapLockSlotKeeper {
    uint8_t slot = 0; // plus one
    ~HeapLockSlotKeeper();
};

thread_local HeapLockSlotKeeper heapLockSlotKeeper;

} // namespace

HeapLock::HeapLock() {
    // Without the system's barrier the bias would be unsafe: never grant it.
    if (!Platform::CriticalSection::EnableProcessBarrier())
        biasRun_ = kNeverBias;
}

void HeapLock::AssignThreadSlot() {
    uint64_t used = heapLockSlotsInUse.load(std::memory_order_relaxed);
    for (;;) {
        if (~used == 0) {
            threadSlot_ = kNoSlot;
            return;
        }
        uint32_t slot = uint32_t(__builtin_ctzll(~used));
        if (heapLockSlotsInUse.compare_exchange_weak(used, used | (uint64_t(1) << slot),
                                                     std::memory_order_relaxed)) {
            threadSlot_ = uint8_t(slot + 1);
            heapLockSlotKeeper.slot = uint8_t(slot + 1);
            return;
        }
    }
}

HeapLockSlotKeeper::~HeapLockSlotKeeper() {
    if (slot != 0)
        heapLockSlotsInUse.fetch_and(~(uint64_t(1) << (slot - 1)), std::memory_order_relaxed);
    // Locks taken by later destructors of this thread use the inner section.
    HeapLock::ForgetThreadSlot();
}

void HeapLock::ForgetThreadSlot() {
    threadSlot_ = kNoSlot;
}

void HeapLock::EnterSlow() {
    if (threadSlot_ == kUnassigned)
        AssignThreadSlot();
    inner_.Enter();
    if (++innerDepth_ != 1)
        return;
    // Bias is granted only under the inner section, so once we hold it nobody gains it.
    uint32_t owner = state_.load(std::memory_order_acquire) & kOwnerMask;
    if (owner != 0)
        Revoke(owner);
    uint32_t slot = threadSlot_;
    if (runSlot_ == slot) {
        ++run_;
    } else {
        runSlot_ = slot;
        run_ = 1;
    }
}

void HeapLock::LeaveSlow() {
    if (--innerDepth_ == 0 && run_ >= biasRun_ && biasRun_ != kNeverBias && runSlot_ - 1 < kSlots &&
        !inner_.HasSleepers()) {
        run_ = 0;
        state_.store(runSlot_, std::memory_order_release);
    }
    inner_.Leave();
}

void HeapLock::Revoke(uint32_t owner) {
    // The owner's slot is ours when we inherited it from an ended thread: nobody is inside.
    if (owner != threadSlot_) {
        state_.store(owner | kRevoking, std::memory_order_relaxed);
        // After the barrier the owner either sees the request or is seen inside.
        Platform::CriticalSection::ProcessBarrier();
        const std::atomic<uint16_t>& depth = depth_[owner - 1];
        for (uint32_t spin = 0; depth.load(std::memory_order_acquire) != 0; ++spin) {
            if (spin > 64)
                std::this_thread::yield();
        }
    }
    state_.store(0, std::memory_order_release);
    runSlot_ = 0;
    run_ = 0;
    biasRun_ = biasRun_ < kMaxBiasRun ? biasRun_ * 2 : biasRun_;
}

} // namespace Rediduduv
