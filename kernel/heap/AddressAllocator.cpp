// AddressAllocator over two bitwise tries of free-range records, one keyed by size (ranges of
// equal size share a position through a ring) and one keyed by start address.
#include "kernel/heap/AddressAllocator.h"

#include <new>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

struct AddressTrieLinks {
    AddressRangeNode* parent;
    AddressRangeNode* child[2];
};

// One free range. Only the representative of an equal-size ring sits in the size trie; the
// other members keep null size-trie links.
struct AddressRangeNode {
    AddressRangeNode* ringNext;
    AddressRangeNode* ringPrev;
    AddressTrieLinks byAddress;
    AddressTrieLinks bySize;
    size_t start;
    size_t size;
};

namespace {

using AddrNode = AddressRangeNode;
constexpr int kAddrKeyTopShift = int(sizeof(size_t) * 8 - 1);

// Trie operations shared by both tries; kBySize picks the links and the key. Keys are read
// most significant bit first: a node sits at the first free child on its key's path.
template <bool kBySize> struct AddrTrie {
    static AddressTrieLinks& Links(AddrNode* node) { return kBySize ? node->bySize : node->byAddress; }
    static size_t Key(const AddrNode* node) { return kBySize ? node->size : node->start; }

    // The field that points at node: its parent's child slot, or the root.
    static AddrNode*& SlotOf(AddrNode*& root, AddrNode* node) {
        AddrNode* parent = Links(node).parent;
        if (!parent)
            return root;
        AddressTrieLinks& links = Links(parent);
        return links.child[0] == node ? links.child[0] : links.child[1];
    }

    static void AttachAt(AddrNode*& slot, AddrNode* parent, AddrNode* node) {
        slot = node;
        Links(node) = AddressTrieLinks{parent, {nullptr, nullptr}};
    }

    // Key must not be in the trie yet.
    static void Attach(AddrNode*& root, AddrNode* node) {
        if (!root) {
            AttachAt(root, nullptr, node);
            return;
        }
        size_t bits = Key(node);
        AddrNode* current = root;
        for (;;) {
            int dir = int(bits >> kAddrKeyTopShift);
            bits <<= 1;
            AddrNode*& slot = Links(current).child[dir];
            if (!slot) {
                AttachAt(slot, current, node);
                return;
            }
            current = slot;
        }
    }

    // Puts replacement (out of any trie) where node is, with node's parent and children.
    static void Replace(AddrNode*& root, AddrNode* node, AddrNode* replacement) {
        SlotOf(root, node) = replacement;
        AddressTrieLinks& links = Links(replacement);
        links = Links(node);
        for (AddrNode* child : links.child) {
            if (child)
                Links(child).parent = replacement;
        }
    }

    // A leaf of node's subtree (preferring child 1) takes node's place.
    static void Remove(AddrNode*& root, AddrNode* node) {
        AddrNode* leaf = node;
        for (;;) {
            AddressTrieLinks& links = Links(leaf);
            if (links.child[1])
                leaf = links.child[1];
            else if (links.child[0])
                leaf = links.child[0];
            else
                break;
        }
        SlotOf(root, leaf) = nullptr;
        if (leaf != node)
            Replace(root, node, leaf);
        Links(node) = AddressTrieLinks{nullptr, {nullptr, nullptr}};
    }

    // Smallest key at or above x (kUp) or largest at or below x (!kUp). A node's subtree on
    // the side away from x's path holds only keys beyond x; the last such subtree passed is
    // the nearest one, and its extreme lies on its path that prefers the side towards x.
    template <bool kUp> static AddrNode* FindNearest(AddrNode* root, size_t x) {
        const int away = kUp ? 1 : 0;
        AddrNode* best = nullptr;
        AddrNode* nearestSubtree = nullptr;
        size_t bits = x;
        for (AddrNode* current = root; current;) {
            size_t key = Key(current);
            if (key == x)
                return current;
            if ((kUp ? key > x : key < x) && (!best || (kUp ? key < Key(best) : key > Key(best))))
                best = current;
            int dir = int(bits >> kAddrKeyTopShift);
            bits <<= 1;
            AddressTrieLinks& links = Links(current);
            if (dir != away && links.child[away])
                nearestSubtree = links.child[away];
            current = links.child[dir];
        }
        for (AddrNode* current = nearestSubtree; current;) {
            size_t key = Key(current);
            if (!best || (kUp ? key < Key(best) : key > Key(best)))
                best = current;
            AddressTrieLinks& links = Links(current);
            current = links.child[1 - away] ? links.child[1 - away] : links.child[away];
        }
        return best;
    }
};

using AddrSizeTrie = AddrTrie<true>;
using AddrStartTrie = AddrTrie<false>;

void AddrLogFailure(const char* what, size_t address, size_t size) {
    LogKernelError("AddressAllocator: %s (address %zu, size %zu)\n", what, address, size);
}

} // namespace

AddressAllocator::AddressAllocator(Heap* heap) : heap_(heap ? heap : GetGlobalHeap()) {}

AddressAllocator::~AddressAllocator() {
    AddrNode* root = addressRoot_;
    addressRoot_ = nullptr;
    sizeRoot_ = nullptr;
    DeleteSubtree(root);
}

void AddressAllocator::DeleteSubtree(AddressRangeNode* node) {
    // Depth is bounded by the key width, so recursion stays shallow.
    if (!node)
        return;
    DeleteSubtree(node->byAddress.child[0]);
    DeleteSubtree(node->byAddress.child[1]);
    DeleteNode(node);
}

AddressRangeNode* AddressAllocator::NewNode() {
    void* block = heap_ ? heap_->Alloc(sizeof(AddrNode)) : nullptr;
    return block ? new (block) AddrNode{} : nullptr;
}

void AddressAllocator::DeleteNode(AddressRangeNode* node) {
    heap_->Free(node);
}

void AddressAllocator::Insert(AddressRangeNode* node, size_t start, size_t size) {
    node->start = start;
    node->size = size;
    node->ringNext = node->ringPrev = node;
    node->bySize = AddressTrieLinks{nullptr, {nullptr, nullptr}};
    if (!sizeRoot_) {
        AddrSizeTrie::AttachAt(sizeRoot_, nullptr, node);
    } else {
        size_t bits = size;
        AddrNode* current = sizeRoot_;
        for (;;) {
            if (current->size == size) {
                // Joins the ring just before its representative: the newest member is
                // always the representative's previous.
                node->ringNext = current;
                node->ringPrev = current->ringPrev;
                current->ringPrev->ringNext = node;
                current->ringPrev = node;
                break;
            }
            int dir = int(bits >> kAddrKeyTopShift);
            bits <<= 1;
            AddrNode*& slot = current->bySize.child[dir];
            if (!slot) {
                AddrSizeTrie::AttachAt(slot, current, node);
                break;
            }
            current = slot;
        }
    }
    AddrStartTrie::Attach(addressRoot_, node);
}

void AddressAllocator::TakeOutOfSizes(AddressRangeNode* node) {
    if (node->ringNext == node) {
        AddrSizeTrie::Remove(sizeRoot_, node);
        return;
    }
    AddrNode* next = node->ringNext;
    node->ringPrev->ringNext = next;
    next->ringPrev = node->ringPrev;
    node->ringNext = node->ringPrev = node;
    bool representative = sizeRoot_ == node || node->bySize.parent != nullptr;
    if (representative) {
        AddrSizeTrie::Replace(sizeRoot_, node, next);
        node->bySize = AddressTrieLinks{nullptr, {nullptr, nullptr}};
    }
}

void AddressAllocator::TakeOut(AddressRangeNode* node) {
    TakeOutOfSizes(node);
    AddrStartTrie::Remove(addressRoot_, node);
}

size_t AddressAllocator::Alloc(size_t size) {
    if (size == 0)
        return kNoAddress;
    AddrNode* fit = AddrSizeTrie::FindNearest<true>(sizeRoot_, size);
    if (!fit)
        return kNoAddress;
    AddrNode* node = fit->ringPrev; // the range freed last among equals
    TakeOut(node);
    size_t start = node->start;
    if (node->size == size)
        DeleteNode(node);
    else
        Insert(node, start + size, node->size - size);
    return start;
}

size_t AddressAllocator::Free(size_t address, size_t size) {
    if (size == 0)
        return 0;
    if (address > kNoAddress - size) {
        AddrLogFailure("freed range wraps the address space", address, size);
        return 0;
    }
    size_t end = address + size;
    AddrNode* left = AddrStartTrie::FindNearest<false>(addressRoot_, address);
    AddrNode* right = AddrStartTrie::FindNearest<true>(addressRoot_, address + 1);
    // Freeing free space (a double free) would corrupt both tries.
    if ((left && left->start + left->size > address) || (right && right->start < end)) {
        AddrLogFailure("freed range overlaps free space", address, size);
        return 0;
    }
    bool leftJoins = left && left->start + left->size == address;
    bool rightJoins = right && right->start == end;
    if (leftJoins && rightJoins) {
        size_t merged = left->size + size + right->size;
        TakeOut(left);
        TakeOut(right);
        Insert(left, left->start, merged);
        DeleteNode(right);
        return merged;
    }
    if (leftJoins) {
        size_t merged = left->size + size;
        TakeOut(left);
        Insert(left, left->start, merged);
        return merged;
    }
    if (rightJoins) {
        size_t merged = size + right->size;
        TakeOut(right);
        Insert(right, address, merged);
        return merged;
    }
    AddrNode* node = NewNode();
    if (!node) {
        AddrLogFailure("no memory for a free-range record, range lost", address, size);
        return 0;
    }
    Insert(node, address, size);
    return size;
}

bool AddressAllocator::AllocAt(size_t address, size_t size) {
    if (size == 0)
        return true;
    AddrNode* node = AddrStartTrie::FindNearest<false>(addressRoot_, address);
    if (address > kNoAddress - size || !node || address + size > node->start + node->size) {
        AddrLogFailure("range to take is not inside one free range", address, size);
        return false;
    }
    size_t before = address - node->start;
    size_t after = node->start + node->size - address - size;
    AddrNode* afterNode = nullptr;
    if (before && after) {
        afterNode = NewNode();
        if (!afterNode) {
            AddrLogFailure("no memory for a free-range record", address, size);
            return false;
        }
    }
    TakeOut(node);
    if (before) {
        Insert(node, node->start, before);
        if (after)
            Insert(afterNode, address + size, after);
    } else if (after) {
        Insert(node, address + size, after);
    } else {
        DeleteNode(node);
    }
    return true;
}

namespace {
size_t AddrSumSizes(const AddrNode* node) {
    if (!node)
        return 0;
    return node->size + AddrSumSizes(node->byAddress.child[0]) + AddrSumSizes(node->byAddress.child[1]);
}

void AddrVisit(const AddrNode* node, AddressAllocator::RangeVisitor visit, void* context) {
    if (!node)
        return;
    visit(context, node->start, node->size);
    AddrVisit(node->byAddress.child[0], visit, context);
    AddrVisit(node->byAddress.child[1], visit, context);
}
} // namespace

size_t AddressAllocator::TotalFree() const {
    return AddrSumSizes(addressRoot_);
}

void AddressAllocator::VisitFreeRanges(RangeVisitor visit, void* context) const {
    AddrVisit(addressRoot_, visit, context);
}

} // namespace Rediduduv
