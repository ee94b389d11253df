// The node state set and the registry of state kind descriptors (plain values, counted
// objects, node references).
#include "render/context/tree/NodeStateSet.h"

#include <cstddef>

#include "kernel/heap/Memory.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/Atomic.h"
#include "render/context/tree/TreeNode.h"

namespace Rediduduv {
namespace Render {

namespace {

// Stores a node's optional states in two words and moves to an allocated block of pairs once there
// are two or more. The set never interprets a value: it calls the kind's descriptor, which decides
// from the StateRefMode whether a reference is really added or released. Set and Remove act on the
// current version with whole references, CopyFrom and Clear handle the object parts as versions
// come and go, and ReleaseNodeParts gives up node references when the node dies. Each copied
// version gets a block of its own, so changing it leaves the source version alone.
constexpr uint32_t kNodeStateStatId = 70; // "NodeData"

class PlainNodeStateType final : public NodeStateType {
public:
    using NodeStateType::NodeStateType;
    // Both calls do nothing, so a plain value such as the mask owner is never kept alive by the
    // set.
    void AddRef(void*, StateRefMode) const override {}
    void Release(void*, StateRefMode) const override {}
};

// Values are RefCountImpl objects: every data version holds its own reference.
class CountedNodeStateType final : public NodeStateType {
public:
    using NodeStateType::NodeStateType;
    void AddRef(void* value, StateRefMode) const override {
        if (value)
            static_cast<RefCountImpl*>(value)->AddRef();
    }
    // Whole and ObjectPart each drop one reference. NodePart is ignored, because the data versions
    // still hold the object and release it when they are cleared.
    void Release(void* value, StateRefMode mode) const override {
        if (value && mode != StateRefMode::NodePart)
            static_cast<RefCountImpl*>(value)->Release();
    }
};

// Values are tree nodes: one reference for the node, untouched by data copies.
class NodeRefNodeStateType final : public NodeStateType {
public:
    using NodeStateType::NodeStateType;
    void AddRef(void* value, StateRefMode mode) const override {
        if (value && mode != StateRefMode::ObjectPart)
            static_cast<TreeNode*>(value)->AddRef();
    }
    // The mirror of the counted kind: ObjectPart is ignored, so copying or destroying a version
    // never touches the node, and its pointer may already be stale by then.
    void Release(void* value, StateRefMode mode) const override {
        if (value && mode != StateRefMode::ObjectPart)
            static_cast<TreeNode*>(value)->Release();
    }
};

struct NodeStateRegistry {
    PlainNodeStateType none{kStateNone};
    PlainNodeStateType blendMode{kStateBlendMode};
    CountedNodeStateType scale9Grid{kStateScale9Grid};
    CountedNodeStateType filters{kStateFilters};
    NodeRefNodeStateType mask{kStateMask};
    CountedNodeStateType viewMatrix{kStateViewMatrix};
    CountedNodeStateType projectionMatrix{kStateProjectionMatrix};
    CountedNodeStateType rendererUserData{kStateRendererUserData};
    NodeRefNodeStateType topmostOriginalParent{kStateTopmostOriginalParent};
    PlainNodeStateType maskOwner{kStateMaskOwner};
    CountedNodeStateType unexpandedBounds{kStateUnexpandedBounds};
    // The order must follow NodeStateKind, since lookups index by kind: entry 4 has to be the
    // descriptor built with kStateMask. A new kind needs its descriptor and its table place
    // together.
    const NodeStateType* table[kStateKindCount] = {&none,
                                                   &blendMode,
                                                   &scale9Grid,
                                                   &filters,
                                                   &mask,
                                                   &viewMatrix,
                                                   &projectionMatrix,
                                                   &rendererUserData,
                                                   &topmostOriginalParent,
                                                   &maskOwner,
                                                   &unexpandedBounds};
};

} // namespace

const NodeStateType* GetNodeStateType(uint32_t kind) {
    // Built once, on the first call. Each kind therefore has a single descriptor address, which
    // lets Get compare pointers instead of kinds.
    static const NodeStateRegistry registry;
    return kind < kStateKindCount ? registry.table[kind] : nullptr;
}

// A block is made for one data version; its count is kept with it so that the last release can
// walk the values.
struct NodeStateSet::Block {
    volatile int32_t refCount;
    uint32_t count;
    NodeState pairs[1];
};

NodeStateSet::Block* NodeStateSet::AllocBlock(uint32_t count) const {
    // Sized for exactly count pairs, with no spare room, so each added state needs a new block.
    // The pairs are left unset and the caller must fill them all before the block can be released.
    size_t size = offsetof(Block, pairs) + sizeof(NodeState) * count;
    auto* block = static_cast<Block*>(Memory::AllocNear(this, size, kNodeStateStatId));
    if (block) {
        block->refCount = 1;
        block->count = count;
    }
    return block;
}

void NodeStateSet::ReleaseBlock(Block* block) {
    // The exchange returns the count before the decrement, so 1 means this was the last reference.
    if (AtomicExchangeAdd(&block->refCount, -1) != 1)
        return;
    for (uint32_t i = 0; i < block->count; ++i)
        block->pairs[i].type->Release(block->pairs[i].value, StateRefMode::ObjectPart);
    Memory::Free(block);
}

uint32_t NodeStateSet::GetCount() const {
    if (!state_.type)
        return 0;
    return IsBlock() ? GetBlock()->count : 1;
}

const NodeState* NodeStateSet::GetAt(uint32_t index) const {
    if (!state_.type)
        return nullptr;
    if (!IsBlock())
        return index == 0 ? &state_ : nullptr;
    Block* block = GetBlock();
    return index < block->count ? &block->pairs[index] : nullptr;
}

// The result points into the set or its block, so it must not be used after a Set, Remove or
// Clear.
const NodeState* NodeStateSet::Get(uint32_t kind) const {
    const NodeStateType* type = GetNodeStateType(kind);
    if (!type || !state_.type)
        return nullptr;
    if (!IsBlock())
        return state_.type == type ? &state_ : nullptr;
    Block* block = GetBlock();
    for (uint32_t i = 0; i < block->count; ++i) {
        if (block->pairs[i].type == type)
            return &block->pairs[i];
    }
    return nullptr;
}

bool NodeStateSet::Set(const NodeStateType* type, void* value) {
    if (!type)
        return false;
    if (!state_.type) {
        type->AddRef(value, StateRefMode::Whole);
        state_ = {type, value};
        return true;
    }
    NodeState* present = const_cast<NodeState*>(Get(type->kind));
    if (present) {
        // The new value is referenced before the old one is released, so setting the same value
        // again cannot destroy it in between. The pair is changed in place and needs no
        // allocation.
        type->AddRef(value, StateRefMode::Whole);
        void* old = present->value;
        present->value = value;
        type->Release(old, StateRefMode::Whole);
        return true;
    }
    if (!IsBlock()) {
        Block* block = AllocBlock(2);
        if (!block)
            return false;
        // The inline pair moves into the block with the reference it already has; only the new
        // value needs one.
        block->pairs[0] = state_;
        block->pairs[1] = {type, value};
        type->AddRef(value, StateRefMode::Whole);
        SetBlock(block, 2);
        return true;
    }
    Block* old = GetBlock();
    Block* block = AllocBlock(old->count + 1);
    if (!block)
        return false;
    for (uint32_t i = 0; i < old->count; ++i) {
        block->pairs[i] = old->pairs[i];
        // The old block gives up an object part for each of its pairs when it is released below,
        // so the new block takes its own first. Growing from 2 to 3 pairs leaves the counts of the
        // two old values unchanged.
        old->pairs[i].type->AddRef(old->pairs[i].value, StateRefMode::ObjectPart);
    }
    block->pairs[old->count] = {type, value};
    type->AddRef(value, StateRefMode::Whole);
    SetBlock(block, block->count);
    ReleaseBlock(old);
    return true;
}

bool NodeStateSet::Remove(uint32_t kind) {
    const NodeState* present = Get(kind);
    if (!present)
        return false;
    if (!IsBlock()) {
        NodeState removed = state_;
        state_ = {nullptr, nullptr};
        removed.type->Release(removed.value, StateRefMode::Whole);
        return true;
    }
    Block* old = GetBlock();
    uint32_t removedIndex = uint32_t(present - old->pairs);
    NodeState removed = *present;
    // Two pairs shrink back to the inline form, which needs no allocation and so cannot fail. The
    // index flips with ^ 1: removing pair 0 keeps pair 1, and the reverse.
    if (old->count == 2) {
        NodeState kept = old->pairs[removedIndex ^ 1];
        kept.type->AddRef(kept.value, StateRefMode::ObjectPart);
        state_ = kept;
    } else {
        Block* block = AllocBlock(old->count - 1);
        if (!block)
            return false;
        uint32_t n = 0;
        for (uint32_t i = 0; i < old->count; ++i) {
            if (i == removedIndex)
                continue;
            block->pairs[n] = old->pairs[i];
            old->pairs[i].type->AddRef(old->pairs[i].value, StateRefMode::ObjectPart);
            ++n;
        }
        SetBlock(block, n);
    }
    // The old block's last release drops the removed value's object part.
    removed.type->Release(removed.value, StateRefMode::NodePart);
    ReleaseBlock(old);
    return true;
}

bool NodeStateSet::CopyFrom(const NodeStateSet& other) {
    // This set must be empty on entry, since its words are overwritten without a release.
    if (!other.state_.type)
        return true;
    if (!other.IsBlock()) {
        other.state_.type->AddRef(other.state_.value, StateRefMode::ObjectPart);
        state_ = other.state_;
        return true;
    }
    Block* source = other.GetBlock();
    Block* block = AllocBlock(source->count);
    if (!block)
        return false;
    for (uint32_t i = 0; i < source->count; ++i) {
        block->pairs[i] = source->pairs[i];
        // Only object parts are added, so a mask node keeps its single node reference however many
        // versions name it.
        source->pairs[i].type->AddRef(source->pairs[i].value, StateRefMode::ObjectPart);
    }
    SetBlock(block, block->count);
    return true;
}

// Must run once per node, not once per version, as each run drops the node references again. The
// pairs stay in place for Clear, which does not touch node values.
void NodeStateSet::ReleaseNodeParts() const {
    uint32_t count = GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const NodeState* s = GetAt(i);
        s->type->Release(s->value, StateRefMode::NodePart);
    }
}

void NodeStateSet::Clear() {
    if (!state_.type)
        return;
    // The words are saved and the form tested before the reset, because both the block pointer and
    // its low-bit mark live in state_. The set is already empty when the releases run.
    NodeState old = state_;
    bool wasBlock = IsBlock();
    state_ = {nullptr, nullptr};
    if (wasBlock)
        ReleaseBlock(static_cast<Block*>(old.value));
    else
        old.type->Release(old.value, StateRefMode::ObjectPart);
}

} // namespace Render
} // namespace Rediduduv
