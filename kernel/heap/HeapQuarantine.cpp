// The quarantine of freed heap blocks: a ring of the latest frees, oldest out first, with the
// sanitizer's manual poisoning around each held block.
#include "kernel/heap/HeapQuarantine.h"

#include <sanitizer/asan_interface.h>

#include <new>

#include "kernel/heap/SysAllocator.h"

namespace Rediduduv {

namespace {

constexpr size_t kQuarantineAlign = 64;

// The object padded to a multiple of 64 bytes, with the ring right behind it in one block. Create
// and Destroy both take the size from here, so the size freed matches the size allocated.
constexpr size_t QuarantineBlockSize() {
    return (sizeof(HeapQuarantine) + kQuarantineAlign - 1) / kQuarantineAlign * kQuarantineAlign +
           HeapQuarantine::kCapacity * sizeof(HeapQuarantine::Entry);
}

} // namespace

HeapQuarantine* HeapQuarantine::Create(SysAllocator* sys) {
    void* block = sys->Alloc(QuarantineBlockSize(), kQuarantineAlign);
    if (!block)
        return nullptr;
    // Must round as QuarantineBlockSize does, or the ring would run past the end of the block.
    constexpr size_t head =
        (sizeof(HeapQuarantine) + kQuarantineAlign - 1) / kQuarantineAlign * kQuarantineAlign;
    auto* ring = reinterpret_cast<Entry*>(static_cast<char*>(block) + head);
    for (size_t i = 0; i < kCapacity; ++i)
        new (&ring[i]) Entry();
    return new (block) HeapQuarantine(sys, ring);
}

void HeapQuarantine::Destroy() {
    // Read first, since the members are gone after the destructor. Blocks still held are not
    // handed to anyone here.
    SysAllocator* sys = sys_;
    this->~HeapQuarantine();
    sys->Free(this, QuarantineBlockSize(), kQuarantineAlign);
}

bool HeapQuarantine::Hold(void* block, size_t size, HeapImpl* owner, Entry* evicted) {
    // Poisoned before other threads can see the block in the ring: one of them could otherwise
    // evict and unpoison it first, and the poison would then stay on a block its heap has back.
    ASAN_POISON_MEMORY_REGION(block, size);
    ScopedLock lock(&lock_);
    bool full = count_ == kCapacity;
    if (full)
        PopOldest(evicted);
    // After an eviction this is the slot just emptied: with first_ 4095 and a full ring, PopOldest
    // leaves first_ 0 and count_ 4095, so the block goes into slot 4095.
    ring_[(first_ + count_) % kCapacity] = Entry{block, size, owner};
    ++count_;
    bytes_ += size;
    return full;
}

bool HeapQuarantine::TakeOverflow(Entry* entry) {
    ScopedLock lock(&lock_);
    // A single block over the budget is still held (until the next free pushes it out).
    if (bytes_ <= kByteBudget || count_ <= 1)
        return false;
    PopOldest(entry);
    return true;
}

// Needs a non-empty ring, which both callers check under the same lock hold.
void HeapQuarantine::PopOldest(Entry* entry) {
    *entry = ring_[first_];
    ring_[first_] = Entry();
    first_ = (first_ + 1) % kCapacity;
    --count_;
    bytes_ -= entry->size;
    ASAN_UNPOISON_MEMORY_REGION(entry->block, entry->size);
}

size_t HeapQuarantine::TakeOwned(const HeapImpl* owner, Taker take, void* context) {
    // Collected under the lock, handed out after it: take may free into a heap.
    size_t taken = 0;
    for (;;) {
        Entry batch[64];
        size_t n = 0;
        {
            ScopedLock lock(&lock_);
            size_t kept = 0;
            for (size_t i = 0; i < count_; ++i) {
                Entry& e = ring_[(first_ + i) % kCapacity];
                if (n < 64 && (!owner || e.owner == owner)) {
                    batch[n++] = e;
                    bytes_ -= e.size;
                } else {
                    // Kept entries slide towards first_ in their old order; kept never passes i,
                    // so no unread entry is overwritten. Owners A, B, A, B with A taken leave B, B
                    // and two slots to clear.
                    ring_[(first_ + kept++) % kCapacity] = e;
                }
            }
            for (size_t i = kept; i < count_; ++i)
                ring_[(first_ + i) % kCapacity] = Entry();
            count_ = kept;
        }
        for (size_t i = 0; i < n; ++i) {
            ASAN_UNPOISON_MEMORY_REGION(batch[i].block, batch[i].size);
            take(context, batch[i]);
        }
        taken += n;
        // A full batch may have left matches in the ring, so only a short one ends the loop.
        if (n < 64)
            return taken;
    }
}

size_t HeapQuarantine::HeldBlocks() {
    ScopedLock lock(&lock_);
    return count_;
}

size_t HeapQuarantine::HeldBytes() {
    ScopedLock lock(&lock_);
    return bytes_;
}

bool HeapQuarantine::IsPoisoned(const void* address) {
#if defined(__SANITIZE_ADDRESS__)
    return __asan_address_is_poisoned(address) != 0;
#else
    (void)address;
    return false;
#endif
}

} // namespace Rediduduv
