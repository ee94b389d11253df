// The compact set of optional states a render-tree node carries (blend mode, filters, mask...),
// and the kind descriptors that say how a state value is referenced. Advance thread only; the
// render thread reads the sets of displayed data versions, which are never changed.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

class NodeStateType;

// State kinds; the descriptor of each is registered at its kind.
enum NodeStateKind : uint32_t {
    kStateNone = 0,
    kStateBlendMode = 1,             // int32 mode, plain
    kStateScale9Grid = 2,            // Scale9GridState, counted
    kStateFilters = 3,               // FilterSet, counted
    kStateMask = 4,                  // mask node, node reference
    kStateViewMatrix = 5,            // ViewMatrixState, counted
    kStateProjectionMatrix = 6,      // ProjectionMatrixState, counted
    kStateRendererUserData = 7,      // RendererUserData, counted
    kStateTopmostOriginalParent = 8, // node reference
    kStateMaskOwner = 9,             // the node this mask masks, plain (no reference)
    kStateUnexpandedBounds = 10,     // UnexpandedBoundsState, counted
    kStateKindCount = 11
};

// Which part of a value's reference an add or release concerns. Each data version holds its own
// object reference; a node-valued state holds one node reference for the node as a whole.
enum class StateRefMode : uint32_t {
    Whole = 0,      // a state set or removed on the current version
    ObjectPart = 1, // a data version copied or destroyed
    NodePart = 2    // the node destroyed
};

// One state: its kind descriptor and its value.
struct NodeState {
    const NodeStateType* type;
    void* value;
};

class NodeStateType {
public:
    explicit NodeStateType(uint32_t stateKind) : kind(stateKind) {}
    virtual ~NodeStateType() = default;
    virtual void AddRef(void* value, StateRefMode mode) const = 0;
    virtual void Release(void* value, StateRefMode mode) const = 0;

    const uint32_t kind;
};

// The registered descriptor of a kind, or null for a kind outside the table.
const NodeStateType* GetNodeStateType(uint32_t kind);

// Two words: empty; one state held inline; or a counted block of (descriptor, value) pairs.
// Inline, the first word is the descriptor (its low bit clear); with a block, the first word is
// the pair count shifted left once with the low bit set and the second points to the block.
class NodeStateSet {
public:
    NodeStateSet() = default;
    ~NodeStateSet() = default; // owners call Clear or ReleaseNodeParts as their life requires
    NodeStateSet(const NodeStateSet&) = delete;
    NodeStateSet& operator=(const NodeStateSet&) = delete;

    bool IsEmpty() const { return state_.type == nullptr; }
    uint32_t GetCount() const;
    // The state at an index below GetCount.
    const NodeState* GetAt(uint32_t index) const;
    const NodeState* Get(uint32_t kind) const;
    void* GetValue(uint32_t kind) const {
        const NodeState* s = Get(kind);
        return s ? s->value : nullptr;
    }

    // Stores value as the state of type->kind, taking a whole reference to it and releasing the
    // value it replaces. False (set unchanged) when a block cannot be allocated.
    bool Set(const NodeStateType* type, void* value);
    // False when the kind is absent or a block cannot be allocated (set unchanged).
    bool Remove(uint32_t kind);
    // Makes this empty set a copy of other, adding object references. False when a block
    // cannot be allocated (this set stays empty).
    bool CopyFrom(const NodeStateSet& other);
    // Releases the node parts of every value; the set itself is unchanged.
    void ReleaseNodeParts() const;
    // Releases the object parts of every value and empties the set.
    void Clear();

private:
    struct Block;

    bool IsBlock() const { return (reinterpret_cast<uintptr_t>(state_.type) & 1) != 0; }
    Block* GetBlock() const { return static_cast<Block*>(state_.value); }
    void SetBlock(Block* block, uint32_t count) {
        state_.type = reinterpret_cast<const NodeStateType*>((uintptr_t(count) << 1) | 1);
        state_.value = block;
    }
    Block* AllocBlock(uint32_t count) const;
    static void ReleaseBlock(Block* block);

    NodeState state_ = {nullptr, nullptr};
};

} // namespace Render
} // namespace Rediduduv
