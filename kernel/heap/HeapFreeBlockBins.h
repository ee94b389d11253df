// The heap engine's free-block bins: 64 size classes of free 16-byte-unit blocks, each a
// circular list threaded through the free memory, and a mask of the non-empty classes.
// No lock of its own: the owning heap's lock (or its single thread) guards it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

// Words a free block carries: word 0 = previous block | size bits 0-3, word 1 = next block |
// size bits 4-7 (sizes in 16-byte units, 1 to 255), word 2 = owner when more than 2 units,
// and a copy of words 0 and 1 in the last 16 bytes so the block after can find our start.
class FreeBlockBins {
public:
    static constexpr unsigned kClasses = 64;
    static constexpr uintptr_t kSizeBits = 15;

    uint64_t mask;
    void* heads[kClasses];

    void Init() {
        mask = 0;
        for (auto& head : heads)
            head = nullptr;
    }

    static unsigned ClassOf(size_t units) { return units - 1 < 63 ? unsigned(units - 1) : 63; }
    static unsigned LowestSetBit(uint64_t x) { return x ? unsigned(__builtin_ctzll(x)) : 64; }
    static uintptr_t AlignUp(uintptr_t address, uintptr_t alignMask) {
        return (address + alignMask) & ~alignMask;
    }

    static uintptr_t* Words(void* block) { return static_cast<uintptr_t*>(block); }
    static size_t SizeOf(const void* block) {
        const uintptr_t* w = static_cast<const uintptr_t*>(block);
        return ((w[1] & kSizeBits) << 4) | (w[0] & kSizeBits);
    }
    // Size of the free block that ends right before `address`, read from its tail copy.
    static size_t SizeBefore(const void* address) {
        const uintptr_t* w = static_cast<const uintptr_t*>(address) - 2;
        return ((w[1] & kSizeBits) << 4) | (w[0] & kSizeBits);
    }
    // Writes the size into the head words and the tail copy; links are kept in the head.
    static void WriteSize(void* block, size_t units) {
        uintptr_t* w = Words(block);
        w[0] = (w[0] & ~kSizeBits) | (units & kSizeBits);
        w[1] = (w[1] & ~kSizeBits) | ((units >> 4) & kSizeBits);
        uintptr_t* tail = w + 2 * (units - 1);
        tail[0] = w[0];
        tail[1] = w[1];
    }
    // A free block of `units` with its owner recorded when there is room for it.
    static void Format(void* block, size_t units, void* owner) {
        WriteSize(block, units);
        if (units > 2)
            Words(block)[2] = reinterpret_cast<uintptr_t>(owner);
    }

    void Insert(void* block) { LinkInto(ClassOf(SizeOf(block)), block); }

    // Frees `bytes` at `block`, absorbing the free neighbours the caller says are free.
    // Returns the start of the resulting free block.
    void* InsertMerged(void* block, size_t bytes, bool mergePrev, bool mergeNext, void* owner) {
        size_t units = bytes >> 4;
        WriteSize(block, units);
        char* start = static_cast<char*>(block);
        size_t total = units;
        if (mergePrev) {
            start -= SizeBefore(block) << 4;
            size_t prevUnits = SizeOf(start);
            Unlink(ClassOf(prevUnits), start);
            total += prevUnits;
        }
        if (mergeNext) {
            void* next = static_cast<char*>(block) + (units << 4);
            size_t nextUnits = SizeOf(next);
            Unlink(ClassOf(nextUnits), next);
            total += nextUnits;
        }
        Format(start, total, owner);
        LinkInto(ClassOf(total), start);
        return start;
    }

    void Remove(void* block) { Unlink(ClassOf(SizeOf(block)), block); }

    void Unlink(unsigned cls, void* block) {
        uintptr_t* w = Words(block);
        void* next = Link(w[1]);
        if (heads[cls] == block) {
            if (next == block) {
                heads[cls] = nullptr;
                mask &= ~(uint64_t(1) << cls);
                return;
            }
            heads[cls] = next;
        }
        void* prev = Link(w[0]);
        SetLink(Words(prev)[1], next);
        SetLink(Words(next)[0], prev);
    }

    // The head of the first non-empty class at or above the request's, unlinked. Only exact
    // for requests below 64 units (class 63 mixes sizes).
    void* TakeFirst(size_t units) {
        unsigned cls = ClassOf(units);
        uint64_t rest = mask >> cls;
        if (!rest)
            return nullptr;
        cls += unsigned(__builtin_ctzll(rest));
        void* block = heads[cls];
        Unlink(cls, block);
        return block;
    }

    // The first block, in class order, that holds `units` at an address aligned by
    // alignMask + 1, unlinked; null when none does.
    void* FindAligned(size_t units, uintptr_t alignMask) {
        unsigned cls = ClassOf(units);
        uint64_t rest = mask >> cls;
        if (!rest)
            return nullptr;
        for (cls += unsigned(__builtin_ctzll(rest)); cls < kClasses; ++cls) {
            void* head = heads[cls];
            if (!head)
                continue;
            void* block = head;
            do {
                uintptr_t start = reinterpret_cast<uintptr_t>(block);
                if (start + (SizeOf(block) << 4) >= AlignUp(start, alignMask) + (units << 4)) {
                    Unlink(cls, block);
                    return block;
                }
                block = Link(Words(block)[1]);
            } while (block != head);
        }
        return nullptr;
    }

private:
    static void* Link(uintptr_t word) { return reinterpret_cast<void*>(word & ~kSizeBits); }
    static void SetLink(uintptr_t& word, void* link) {
        word = (word & kSizeBits) | reinterpret_cast<uintptr_t>(link);
    }

    void LinkInto(unsigned cls, void* block) {
        uintptr_t* w = Words(block);
        void* head = heads[cls];
        if (!head) {
            SetLink(w[0], block);
            SetLink(w[1], block);
        } else {
            uintptr_t* h = Words(head);
            void* next = Link(h[1]);
            SetLink(w[0], head);
            SetLink(w[1], next);
            SetLink(Words(next)[0], block);
            SetLink(h[1], block);
        }
        heads[cls] = block;
        mask |= uint64_t(1) << cls;
    }
};

} // namespace Rediduduv
