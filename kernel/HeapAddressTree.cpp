// Bitwise trie of large-block headers, most significant address bit first; every node sits
// at the first free position along its own key's path.
#include "kernel/HeapAddressTree.h"

namespace Rediduduv {

namespace {
constexpr int kHeapTreeTopBit = 63;
}

void HeapAddressTree::Insert(LargeHeader* node) {
    node->child[0] = node->child[1] = nullptr;
    if (!root_) {
        root_ = node;
        node->link = &root_;
        return;
    }
    uintptr_t key = reinterpret_cast<uintptr_t>(node);
    LargeHeader* at = root_;
    for (int bit = kHeapTreeTopBit; bit >= 0; --bit) {
        if (at == node)
            return;
        LargeHeader** slot = &at->child[(key >> bit) & 1];
        if (!*slot) {
            *slot = node;
            node->link = slot;
            return;
        }
        at = *slot;
    }
}

void HeapAddressTree::Remove(LargeHeader* node) {
    LargeHeader* replacement = nullptr;
    if (node->child[0] || node->child[1]) {
        // Any leaf of the subtree shares the node's prefix, so it can take the node's place.
        LargeHeader* leaf = node->child[1] ? node->child[1] : node->child[0];
        while (leaf->child[0] || leaf->child[1])
            leaf = leaf->child[1] ? leaf->child[1] : leaf->child[0];
        *leaf->link = nullptr;
        replacement = leaf;
        for (int i = 0; i < 2; ++i) {
            replacement->child[i] = node->child[i];
            if (replacement->child[i])
                replacement->child[i]->link = &replacement->child[i];
        }
        replacement->link = node->link;
    }
    *node->link = replacement;
    node->link = nullptr;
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
