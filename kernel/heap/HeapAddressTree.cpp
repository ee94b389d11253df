// Bitwise trie of large-block headers, most significant address bit first; every node sits
// at the first free position along its own key's path, so a node's parent lies on that path.
#include "kernel/heap/HeapAddressTree.h"

namespace Rediduduv {

namespace {
constexpr int kHeapTreeTopBit = 63;
}

void HeapAddressTree::Insert(LargeHeader* node) {
    node->child[0] = node->child[1] = nullptr;
    uintptr_t key = reinterpret_cast<uintptr_t>(node);
    LargeHeader** slot = &root_;
    for (int bit = kHeapTreeTopBit; *slot && bit >= 0; --bit) {
        if (*slot == node)
            return;
        slot = &(*slot)->child[(key >> bit) & 1];
    }
    if (!*slot)
        *slot = node;
}

void HeapAddressTree::Remove(LargeHeader* node) {
    uintptr_t key = reinterpret_cast<uintptr_t>(node);
    LargeHeader** slot = &root_;
    for (int bit = kHeapTreeTopBit; *slot && *slot != node && bit >= 0; --bit)
        slot = &(*slot)->child[(key >> bit) & 1];
    if (*slot != node)
        return;
    LargeHeader* replacement = nullptr;
    if (node->child[0] || node->child[1]) {
        // Any leaf of the subtree shares the node's prefix, so it can take the node's place.
        LargeHeader** leafSlot = node->child[1] ? &node->child[1] : &node->child[0];
        while ((*leafSlot)->child[0] || (*leafSlot)->child[1])
            leafSlot = (*leafSlot)->child[1] ? &(*leafSlot)->child[1] : &(*leafSlot)->child[0];
        replacement = *leafSlot;
        *leafSlot = nullptr;
        replacement->child[0] = node->child[0];
        replacement->child[1] = node->child[1];
    }
    *slot = replacement;
    node->child[0] = node->child[1] = nullptr;
}

LargeHeader* HeapAddressTree::FindAtOrAbove(uintptr_t address) const {
    LargeHeader* best = nullptr;
    uintptr_t bestKey = ~uintptr_t(0);
    LargeHeader* above = nullptr; // deepest right subtree passed while the path went left
    LargeHeader* at = root_;
    for (int bit = kHeapTreeTopBit; at && bit >= 0; --bit) {
        uintptr_t key = reinterpret_cast<uintptr_t>(at);
        if (key == address)
            return at;
        if (key > address && key < bestKey) {
            best = at;
            bestKey = key;
        }
        unsigned dir = (address >> bit) & 1;
        if (dir == 0 && at->child[1])
            above = at->child[1];
        at = at->child[dir];
    }
    // Every key in `above` exceeds the address; its smallest lies on its leftmost path.
    for (at = above; at; at = at->child[0] ? at->child[0] : at->child[1]) {
        uintptr_t key = reinterpret_cast<uintptr_t>(at);
        if (key >= address && key < bestKey) {
            best = at;
            bestKey = key;
        }
    }
    return best;
}

} // namespace Rediduduv
