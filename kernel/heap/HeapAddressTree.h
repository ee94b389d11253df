// The address tree of large-block headers: a bitwise trie keyed by header address, shared
// by every heap of a root. The owner of an address inside a large block is the header with
// the smallest address at or above it. Guarded by the root lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

class HeapImpl;

// Placed right after a large block's data. The first word holds the data size instead of a
// parent link (removal finds the parent along the key's path), so a lookup can tell whether
// an address really lies inside the block found.
struct LargeHeader {
    uintptr_t dataSize;
    LargeHeader* child[2];
    uintptr_t heapAndCode; // owning heap | alignment code (0: 4, 1: 8, 2: 16, 3: `alignment`)
    uintptr_t alignment;   // present only for code 3

    static constexpr size_t kSmallSize = 4 * sizeof(uintptr_t);
    static constexpr size_t kAlignedSize = 5 * sizeof(uintptr_t);

    static size_t SizeFor(size_t alignment) { return alignment <= 16 ? kSmallSize : kAlignedSize; }
    HeapImpl* Owner() const { return reinterpret_cast<HeapImpl*>(heapAndCode & ~uintptr_t(3)); }
    size_t Alignment() const {
        switch (heapAndCode & 3) {
        case 0:
            return 4;
        case 1:
            return 8;
        case 2:
            return 16;
        default:
            return alignment;
        }
    }
    size_t Size() const { return (heapAndCode & 3) == 3 ? kAlignedSize : kSmallSize; }
    char* Block() const { return reinterpret_cast<char*>(const_cast<LargeHeader*>(this)) - dataSize; }
    bool Holds(const void* address) const {
        return static_cast<const char*>(address) >= Block() &&
               static_cast<const char*>(address) < reinterpret_cast<const char*>(this);
    }
    void SetOwner(HeapImpl* heap, size_t align) {
        uintptr_t code = align <= 4 ? 0 : align == 8 ? 1 : align == 16 ? 2 : 3;
        heapAndCode = reinterpret_cast<uintptr_t>(heap) | code;
        if (code == 3)
            alignment = align;
    }
};

class HeapAddressTree {
public:
    void Insert(LargeHeader* node);
    void Remove(LargeHeader* node);
    // The header with the smallest address at or above `address`, or null.
    LargeHeader* FindAtOrAbove(uintptr_t address) const;
    // The header of the block whose data holds `address`, or null.
    LargeHeader* FindHolder(const void* address) const {
        LargeHeader* header = FindAtOrAbove(reinterpret_cast<uintptr_t>(address));
        return header && header->Holds(address) ? header : nullptr;
    }
    bool Empty() const { return root_ == nullptr; }

private:
    LargeHeader* root_ = nullptr;
};

} // namespace Rediduduv
