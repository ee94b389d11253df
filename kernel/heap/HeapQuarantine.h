// HeapQuarantine: freed heap blocks held back for a short while before their heap takes them,
// poisoned for the address sanitizer meanwhile, so that a touch of a freed heap object is
// reported instead of reading a block already given to someone else. The process root holds
// one in the sanitizer build. Any thread; its lock guards the ring alone and is taken last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/thread/Lock.h"

namespace Rediduduv {

class HeapImpl;
class SysAllocator;

class HeapQuarantine {
public:
    // At most this many blocks and (beyond a single larger block) bytes are held at once.
    static constexpr size_t kCapacity = 4096;
    static constexpr size_t kByteBudget = size_t(8) << 20;

    struct Entry {
        void* block = nullptr;
        size_t size = 0;
        HeapImpl* owner = nullptr;
    };

    // The ring comes from sys; Created returns null when it cannot be had.
    static HeapQuarantine* Create(SysAllocator* sys);
    void Destroy();

    // Poisons the block's size bytes and holds it. True when the ring was full: the oldest
    // block, unpoisoned, is then in evicted for its heap to take now.
    bool Hold(void* block, size_t size, HeapImpl* owner, Entry* evicted);
    // While the ring is over its byte budget: the oldest block, unpoisoned, for its heap to
    // take now; false when nothing must go.
    bool TakeOverflow(Entry* entry);
    // Takes the held blocks of owner (every block when null) out of the ring, unpoisoned, and
    // calls take for each; returns how many.
    using Taker = void (*)(void* context, const Entry& entry);
    size_t TakeOwned(const HeapImpl* owner, Taker take, void* context);

    size_t HeldBlocks();
    size_t HeldBytes();
    // Whether the sanitizer sees the address as poisoned (always false without it).
    static bool IsPoisoned(const void* address);

private:
    HeapQuarantine(SysAllocator* sys, Entry* ring) : sys_(sys), ring_(ring) {}
    // Lock held.
    void PopOldest(Entry* entry);

    SysAllocator* sys_;
    Entry* ring_;
    Lock lock_;
    size_t first_ = 0; // oldest entry
    size_t count_ = 0;
    size_t bytes_ = 0;
};

} // namespace Rediduduv
