// Child arrays of container data: inline pairs, shared blocks and their copy before change.
#include "render/context/tree/ChildArray.h"

#include <cstring>

#include "kernel/thread/Atomic.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

namespace {
constexpr uint32_t kChildArrayStatId = 70; // "NodeData"

// Capacity of a block that replaces one holding n children, so that one more fits.
size_t ChildArrayGrownCapacity(size_t n) {
    // Gives values of the form 4k + 2: 2 children give 6, 6 give 10 and 10 give 18.
    size_t capacity = ((n + n / 2 + 1) & ~size_t(3)) | 2;
    return capacity > n ? capacity : n + 1;
}

// Capacity of a block that holds the remaining children after a removal.
size_t ChildArrayShrunkCapacity(size_t remaining) {
    // Never less than remaining, but it may leave no spare slot: 5 and 6 both give 6, 7 gives 10.
    return ((remaining + 1) & ~size_t(3)) | 2;
}
} // namespace

// The children array runs on past its declared single element. The capacity is not kept here but
// in the word1_ of the array that holds the block, which lets a sharer record 0 for "copy before
// changing".
struct ChildArray::Block {
    volatile int32_t refCount;
    uint64_t count;
    TreeNode* children[1];
};

ChildArray::Block* ChildArray::AllocBlock(size_t capacity) const {
    size_t size = offsetof(Block, children) + sizeof(TreeNode*) * capacity;
    auto* block = static_cast<Block*>(Memory::AllocNear(this, size, kChildArrayStatId));
    if (block) {
        block->refCount = 1;
        block->count = 0;
    }
    return block;
}

// The exchange returns the value before the decrement, so 1 means this was the last holder. The
// child nodes are not touched; Remove reports them through its callback.
void ChildArray::ReleaseBlock(Block* block) {
    if (AtomicExchangeAdd(&block->refCount, -1) == 1)
        Memory::Free(block);
}

size_t ChildArray::GetCount() const {
    if (IsBlock())
        return size_t(GetBlock()->count);
    // Inline children fill word0_ first, so an empty word0_ means there are none.
    if (!word0_)
        return 0;
    return word1_ ? 2 : 1;
}

TreeNode* ChildArray::GetAt(size_t index) const {
    if (IsBlock()) {
        Block* block = GetBlock();
        return index < block->count ? block->children[index] : nullptr;
    }
    if (index == 0)
        return reinterpret_cast<TreeNode*>(word0_);
    if (index == 1)
        return reinterpret_cast<TreeNode*>(word1_);
    return nullptr;
}

// On false the array is unchanged. Up to two children are kept inline, the third moves them into a
// block, and a block is replaced when it is full or shared.
bool ChildArray::Insert(size_t index, TreeNode* child) {
    size_t count = GetCount();
    if (!child || index > count)
        return false;
    uintptr_t word = reinterpret_cast<uintptr_t>(child);
    if (count == 0) {
        word0_ = word;
        return true;
    }
    if (!IsBlock() && count == 1) {
        if (index == 0) {
            word1_ = word0_;
            word0_ = word;
        } else {
            word1_ = word;
        }
        return true;
    }
    if (!IsBlock()) {
        // The same capacity that ChildArrayGrownCapacity gives for 2 children.
        Block* block = AllocBlock(6);
        if (!block)
            return false;
        TreeNode* inlineChildren[2] = {reinterpret_cast<TreeNode*>(word0_),
                                       reinterpret_cast<TreeNode*>(word1_)};
        size_t n = 0;
        // Runs one step past the inline pair so that index 2 appends. For index 1 the order
        // becomes first, child, second.
        for (size_t i = 0; i <= 2; ++i) {
            if (i == index)
                block->children[n++] = child;
            if (i < 2)
                block->children[n++] = inlineChildren[i];
        }
        block->count = 3;
        SetBlock(block, 6);
        return true;
    }
    Block* old = GetBlock();
    size_t capacity = word1_;
    // A shared block has capacity 0 here, so this test fails and the code below copies it instead
    // of changing what others read.
    if (count < capacity) {
        std::memmove(&old->children[index + 1], &old->children[index], (count - index) * sizeof(TreeNode*));
        old->children[index] = child;
        old->count = count + 1;
        return true;
    }
    size_t newCapacity = ChildArrayGrownCapacity(count);
    Block* block = AllocBlock(newCapacity);
    if (!block)
        return false;
    std::memcpy(&block->children[0], &old->children[0], index * sizeof(TreeNode*));
    block->children[index] = child;
    std::memcpy(&block->children[index + 1], &old->children[index], (count - index) * sizeof(TreeNode*));
    block->count = count + 1;
    SetBlock(block, newCapacity);
    // Comes after the copying, since dropping the last reference frees the old block.
    ReleaseBlock(old);
    return true;
}

// Removes count children from index on. The callback runs for each removed child in order, after
// the last point where the call can fail and before the array changes, so on false no callback has
// run.
bool ChildArray::Remove(size_t index, size_t count, void (*onRemoved)(TreeNode*, void*), void* context) {
    if (count == 0)
        return true;
    size_t total = GetCount();
    // Subtracting instead of adding index and count avoids overflow with a huge count.
    if (index > total || count > total - index)
        return false;
    size_t remaining = total - count;

    if (!IsBlock()) {
        TreeNode* keep = nullptr;
        if (remaining == 1)
            keep = GetAt(index == 0 ? 1 : 0);
        if (onRemoved) {
            for (size_t i = index; i < index + count; ++i)
                onRemoved(GetAt(i), context);
        }
        word0_ = reinterpret_cast<uintptr_t>(keep);
        word1_ = 0;
        return true;
    }

    Block* old = GetBlock();
    size_t capacity = word1_;
    // A block never stays behind for fewer than two children; the survivor goes back inline.
    if (remaining <= 1) {
        TreeNode* keep = nullptr;
        // With one survivor, the removed run either starts at 0, leaving the child at position
        // count, or starts at 1, leaving child 0.
        if (remaining == 1)
            keep = old->children[index == 0 ? count : 0];
        if (onRemoved) {
            for (size_t i = index; i < index + count; ++i)
                onRemoved(old->children[i], context);
        }
        word0_ = reinterpret_cast<uintptr_t>(keep);
        word1_ = 0;
        ReleaseBlock(old);
        return true;
    }

    Block* block = nullptr;
    size_t newCapacity = capacity;
    // Capacity 0 marks a shared block, which must be replaced. A private one shrinks only when it
    // is at most half full: capacity 18 with 9 remaining goes to 10, with 10 remaining it stays.
    if (capacity == 0 || (capacity > 10 && capacity / 2 >= remaining)) {
        newCapacity = ChildArrayShrunkCapacity(remaining);
        block = AllocBlock(newCapacity);
        // A shared block must be copied; an oversized private one may simply stay.
        if (!block && capacity == 0)
            return false;
    }
    if (onRemoved) {
        for (size_t i = index; i < index + count; ++i)
            onRemoved(old->children[i], context);
    }
    if (block) {
        std::memcpy(&block->children[0], &old->children[0], index * sizeof(TreeNode*));
        std::memcpy(&block->children[index], &old->children[index + count],
                    (total - index - count) * sizeof(TreeNode*));
        block->count = remaining;
        SetBlock(block, newCapacity);
        ReleaseBlock(old);
    } else {
        // The ranges can overlap, so memmove is required here, unlike the copies between two
        // blocks.
        std::memmove(&old->children[index], &old->children[index + count],
                     (total - index - count) * sizeof(TreeNode*));
        old->count = remaining;
    }
    return true;
}

// Drops the current contents first, so other must be a different array. Inline children are copied
// by value; a block gains a holder and is copied only when this array is changed.
void ChildArray::ShareCopy(const ChildArray& other) {
    Release();
    word0_ = other.word0_;
    if (other.IsBlock()) {
        // The source is an older data version that nothing changes any more; only the copy has
        // to learn that the block is shared.
        AtomicExchangeAdd(&other.GetBlock()->refCount, 1);
        word1_ = 0;
    } else {
        word1_ = other.word1_;
    }
}

void ChildArray::Release() {
    if (IsBlock())
        ReleaseBlock(GetBlock());
    // Clearing both words leaves a valid empty array, so a second Release does nothing.
    word0_ = 0;
    word1_ = 0;
}

} // namespace Render
} // namespace Rediduduv
