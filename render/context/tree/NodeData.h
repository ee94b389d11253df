// The data of a render-tree node, one version per snapshot: kind, flags, matrix, states, colour
// transform and bounds, with the operations every node kind supplies. The advance thread writes
// only the version of the open snapshot; the render thread reads the displayed version.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "render/context/tree/NodeStateSet.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Types2D.h"

namespace Rediduduv {

class Heap;

namespace Render {

class Context;
class HAL;
class TreeCacheNode;
class TreeNode;

// Node kinds (the 16-bit kind of the data).
enum NodeKind : uint16_t { kNodeRoot = 1, kNodeContainer = 2, kNodeShape = 3, kNodeText = 5 };

// Node flags.
enum NodeFlags : uint16_t {
    kNodeVisible = 0x1,
    kNodeEdgeAAMask = 0xC, // 0 inherit, 4 on, 8 off, 0xC disabled for the subtree
    kNodeEdgeAAOn = 0x4,
    kNodeEdgeAAOff = 0x8,
    kNodeEdgeAADisabled = 0xC,
    kNodeHasMask = 0x10,
    kNodeIsMask = 0x20,
    kNodeRectangleMask = 0x40, // one opaque rectangle filling the bounds (a scroll window's mask)
    kNode3D = 0x200,
    kNodeHasFilters = 0x400,
    kNodeHasViewMatrix = 0x800,
    kNodeHasProjectionMatrix = 0x1000,
    kNodeHasTopmostParent = 0x2000,
    kNodeHas3DDescendant = 0x4000,
    kNodeInvertedMask = 0x8000
};

// Change bits recorded per snapshot for the render side.
enum NodeChangeBits : uint32_t {
    kChangeMatrix = 0x1,
    kChangeCxform = 0x2,
    kChangeVisible = 0x4,
    kChangeBounds = 0x8,
    kChangeMorphRatio = 0x10,
    kChangeEdgeAA = 0x20,
    kChangeIsMask = 0x80,
    kChangeChildrenInserted = 0x100,
    kChangeChildrenRemoved = 0x200,
    kChangeShape = 0x400,
    kChangeViewport = 0x1000,
    kChange3D = 0x2000,
    kChangeScale9Grid = 0x10000,
    kChangeBlendMode = 0x20000,
    kChangeMask = 0x40000,
    kChangeViewMatrix = 0x80000,
    kChangeProjectionMatrix = 0x100000,
    kChangeFilters = 0x200000,
    kChangeRendererUserData = 0x400000,
    kChangeAllStates = 0xFF0000,
    kChangeNewEntry = 0x80000000
};

constexpr uint32_t kNodeDataStatId = 70; // "NodeData"

class alignas(16) NodeData {
public:
    explicit NodeData(uint16_t nodeKind);
    NodeData(const NodeData&) = delete;
    NodeData& operator=(const NodeData&) = delete;
    // Releases the object parts of the states; node parts went at ReleaseNodeRefs.
    virtual ~NodeData();

    // A copy for the open snapshot, allocated in heap; null when memory runs out.
    virtual NodeData* CloneForSnapshot(Heap* heap) const = 0;
    // Runs once when entry dies: drops the node's references to other nodes (mask relation,
    // node-valued states; containers their children) without changing this data.
    virtual void ReleaseNodeRefs(TreeNode* entry) const;
    // The destructor without freeing; the context frees the block.
    void DestroyInPlace() { this->~NodeData(); }
    // Recomputes the bounds at capture; true when the parent's bounds must follow.
    virtual bool UpdateBounds(TreeNode* entry);
    // Render thread: creates or updates the entry's tree-cache node under parent. The base has no
    // cache node to offer.
    virtual TreeCacheNode* UpdateCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* insertAfter,
                                           TreeNode* entry, uint32_t depth) const;
    // Copies other's visibility, matrix, colour transform, blend mode and scale-9 grid onto
    // entry (whose writable data this is).
    virtual void CopyStates(TreeNode* entry, TreeNode* other);
    // A new entry in context holding a copy of this data without states or children.
    virtual TreeNode* CloneNode(Context* context) const = 0;
    // Copies the states of this node (all but the mask relation) onto clone.
    bool CloneStates(TreeNode* clone) const;

    bool IsVisible() const { return (flags & kNodeVisible) != 0; }
    bool Is3D() const { return (flags & kNode3D) != 0; }
    bool IsMask() const { return (flags & kNodeIsMask) != 0; }
    bool HasMask() const { return (flags & kNodeHasMask) != 0; }
    bool IsContainer() const { return kind == kNodeContainer || kind == kNodeRoot; }
    uint32_t GetEdgeAAMode() const { return flags & kNodeEdgeAAMask; }

    // The 2D matrix: the first two rows of the 3x4 matrix.
    const Matrix2x4& GetMatrix() const { return *reinterpret_cast<const Matrix2x4*>(&matrix); }
    Matrix2x4& GetMatrix() { return *reinterpret_cast<Matrix2x4*>(&matrix); }
    const NodeState* GetState(uint32_t stateKind) const { return states.Get(stateKind); }

    // Widens rect (twips) by the margins of the node's filters, in set order.
    void ExpandBoundsByFilters(RectF& rect) const;
    // Keeps the bounds before filter expansion as a state while they differ from the bounds.
    void SetUnexpandedBounds(const RectF& unexpanded);
    // The parent-space rectangle of rect under the node's matrix (3D nodes drop z).
    RectF TransformToParent(const RectF& rect) const;

    uint16_t kind;
    uint16_t flags = kNodeVisible;
    Matrix3x4 matrix;
    NodeStateSet states;
    Cxform cxform;
    RectF bounds;
    RectF parentBounds;

    RD_HEAP_NEW_DELETE(kNodeDataStatId)

protected:
    // Copies the common fields of other, states through NodeStateSet::CopyFrom. False when the
    // state block cannot be copied.
    bool CopyCommonFrom(const NodeData& other);
    // Copies what CloneNode keeps: kind, flags less the mask relation, matrix, colour transform
    // and both bounds; no states.
    void CopyForClone(const NodeData& other);
    // Stores the result of a bounds computation when it differs; true when the parent must
    // follow (the node is visible).
    static bool StoreBounds(TreeNode* entry, uint32_t changeBits, const RectF& newBounds,
                            const RectF& newParentBounds, const RectF& unexpanded);
};

// 0x6001 for the blend modes that need a layer of their own (2, 5, 6, 7, 13, 14), else 0x6000.
uint32_t GetBlendModeStateFlags(int32_t blendMode);

} // namespace Render
} // namespace Rediduduv
