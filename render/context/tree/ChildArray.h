// The children of a container node's data: up to two held inline, more in a counted block that
// data versions share until one of them changes. Advance thread only; the render thread reads
// the arrays of displayed data versions, which are never changed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace Render {

class TreeNode;

// Two words. Both zero: no children. First word with its low bit set: a block (the word less
// that bit) and, in the second word, the block's capacity, 0 when the block is shared and must be
// copied before a change. Otherwise the first and second inline children.
class ChildArray {
public:
    ChildArray() = default;
    ~ChildArray() { Release(); }
    ChildArray(const ChildArray&) = delete;
    ChildArray& operator=(const ChildArray&) = delete;

    size_t GetCount() const;
    TreeNode* GetAt(size_t index) const;
    bool IsBlock() const { return (word0_ & 1) != 0; }
    // The block's capacity; 0 while shared or held inline.
    size_t GetCapacity() const { return IsBlock() ? word1_ : 0; }

    // False (array unchanged) for a null child, an index past the count or a failed allocation.
    bool Insert(size_t index, TreeNode* child);
    // Removes count children from index. onRemoved runs for each of them once the removal can no
    // longer fail, before the array changes. False (array unchanged, nothing called) for a range
    // past the end or when a shared block cannot be copied; count 0 does nothing.
    bool Remove(size_t index, size_t count, void (*onRemoved)(TreeNode* child, void* context) = nullptr,
                void* context = nullptr);
    // Makes this array share other's children: a block gains a reference and this side copies
    // it before its next change.
    void ShareCopy(const ChildArray& other);
    // Drops this array's share of its block and empties it.
    void Release();

private:
    struct Block;

    Block* GetBlock() const { return reinterpret_cast<Block*>(word0_ & ~uintptr_t(1)); }
    void SetBlock(Block* block, size_t capacity) {
        word0_ = reinterpret_cast<uintptr_t>(block) | 1;
        word1_ = capacity;
    }
    Block* AllocBlock(size_t capacity) const;
    static void ReleaseBlock(Block* block);

    uintptr_t word0_ = 0;
    uintptr_t word1_ = 0;
};

} // namespace Render
} // namespace Rediduduv
