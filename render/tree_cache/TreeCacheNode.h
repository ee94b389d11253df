// The base of the render thread's tree cache: one node per drawn render-tree entry, holding the
// inherited flags, bounds, mask link and update marks, with the static operations that attach,
// remove, file and update nodes. Render thread only; nothing here is locked.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "render/hal/HAL.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class NodeData;
class TreeCacheEffectChain;
class TreeCacheRoot;
class TreeNode;
struct Cxform;
struct Matrix2x4;
struct Matrix4x4;
struct TreeCacheTransformState;

constexpr uint32_t kTreeCacheStatId = 71; // "TreeCache"

// A render list: a chain of draw entries and their count. The count's top bit marks a list that
// was never built.
struct TreeCacheRenderList {
    static constexpr uint32_t kUnbuilt = 0x80000000u;

    RenderEntryList entries;
    uint32_t count = kUnbuilt;

    bool IsBuilt() const { return count != kUnbuilt; }
    uint32_t GetSize() const { return count & ~kUnbuilt; }
};

class TreeCacheNode {
public:
    enum CacheFlags : uint16_t {
        kCacheVisible = 0x1,
        kCacheCulled = 0x2,
        kCacheEdgeAAMask = 0xC,
        kCacheHasMask = 0x10,
        kCacheIsMask = 0x20,
        kCacheInMask = 0x40,
        kCacheInScale9 = 0x80,
        kCache3D = 0x200,
        kCacheBoundsChanged = 0x400,
    };
    enum UpdateBits : uint32_t {
        kUpdateMatrix = 0x1,
        kUpdateCxform = 0x2,
        kUpdate3D = 0x2000,
        kUpdateScale9 = 0x10000,
        kUpdateMaskChanged = 0x40000,
        kUpdateStates = 0x7E0000,
        kUpdateRebuildList = 0x1000000,
        kUpdateBounds = 0x2000000,
        kUpdateFiled = 0x80000000u,
    };
    enum TraversalFlags : uint32_t {
        kTraverseMatrix = 0x1,
        kTraverseCxform = 0x2,
        kTraverseCull = 0x10,
        kTraverseLeaf = 0x20,
        kTraverse2D = 0x40,
        kTraverse3D = 0x80,
        kTraverseInLayer = 0x100,
        kTraverseLayerAbove = 0x200,
        kTraverseInBlendLayer = 0x400,
    };

    enum Kind : uint8_t { kKindLeaf = 0, kKindContainer = 1, kKindRoot = 2 };

    TreeCacheNode(TreeNode* entry, uint16_t cacheFlags, Kind kind = kKindLeaf);
    TreeCacheNode(const TreeCacheNode&) = delete;
    TreeCacheNode& operator=(const TreeCacheNode&) = delete;
    // Unlinks from its siblings (a mask from its owner), removes its own mask node and takes
    // itself out of its root's pending updates, so nothing keeps pointing at it.
    virtual ~TreeCacheNode();

    virtual void HandleChanges(HAL* hal, uint32_t changeBits) = 0;
    // depth: the depth of this node's children.
    virtual void InitFromData(HAL* hal, const NodeData* data, uint32_t depth);
    virtual void DetachFromRoot();
    virtual void UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                                    uint32_t flags) = 0;
    virtual void SetInMask(HAL* hal, uint16_t bit);
    virtual void SetInScale9(HAL* hal, uint16_t bit);
    virtual void SetEdgeAAMode(HAL* hal, uint16_t mode);
    virtual void Set3DInherited(HAL* hal, uint16_t bit);
    virtual void RebuildRenderList(HAL* hal, uint32_t flags);
    virtual bool GetRenderList(HAL* hal, TreeCacheRenderList* out, uint32_t flags);
    virtual bool HasRenderList() const { return true; }
    virtual void ReleaseCachedMeshes(HAL* hal);

    // Links or re-links n under parent after `after` (null: first; ignored for a mask, which the
    // data's mask flag decides) and initialises it from data. Null data: a shape's own layer.
    static void AttachChild(TreeCacheNode* n, HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                            const NodeData* data, uint32_t depth);
    // Unlinks n from its parent (or owner) and detaches it from its root; n stays usable.
    static void RemoveNode(TreeCacheNode* n, HAL* hal);
    // Files n for update in root (nothing for a null root).
    static void MarkForUpdate(TreeCacheRoot* root, TreeCacheNode* n, uint32_t bits);
    static void MarkForUpdateSorted(TreeCacheRoot* root, TreeCacheNode* n, uint32_t bits);
    static void SortPendingUpdates(TreeCacheRoot* root);
    static void UpdateTree(TreeCacheRoot* root, HAL* hal);
    static void UpdateMaskNode(TreeCacheNode* n, HAL* hal, const NodeData* data, uint32_t depth, bool create);
    static void InitFlags(TreeCacheNode* n, HAL* hal, const NodeData* data, uint32_t depth);
    // Updates the culled flag; returns flags without kTraverseCull when the subtree is culled.
    static uint32_t UpdateCulling(TreeCacheNode* n, HAL* hal, const NodeData* data,
                                  TreeCacheTransformState& state, uint32_t flags);
    // Bounds of a layer for n's blend and filter effects, in viewport pixels: 0 nothing to draw
    // (or detached), 1 inside the cull area, 2 clipped to it. placement maps the unit square onto
    // the rounded rectangle. full: n's accumulated 2D matrix.
    static uint32_t GetLayerBounds(const TreeCacheNode* n, RectF* outPixels, Matrix2x4* placement,
                                   const Matrix2x4& full);
    // Area n's mask may touch, in n's space: 0 detached or no mask, 1 the mask misses n's bounds,
    // 2 computed. placement maps the unit square onto the area and then through full.
    static uint32_t GetMaskBounds(const TreeCacheNode* n, RectF* out, Matrix2x4* placement,
                                  const Matrix2x4& full, bool inverted);
    static void GetAccumulatedMatrix(const TreeCacheNode* n, Matrix2x4* out);
    static void GetAccumulatedCxform(const TreeCacheNode* n, Cxform* out);
    static void GetViewProjection3D(const TreeCacheNode* n, Matrix4x4* out);
    // Marks the render lists of n's ancestors unbuilt before n's entries go away, so that no
    // list keeps walking through them; the next draw builds them again.
    static void InvalidateAncestorLists(TreeCacheNode* n);

    // The displayed data of the entry (null before the render side holds a version of it).
    const NodeData* GetData() const;
    TreeNode* GetEntry() const { return node_; }
    TreeCacheNode* GetParent() const { return parent_; }
    TreeCacheNode* GetPrev() const { return prev_; }
    TreeCacheNode* GetNext() const { return next_; }
    TreeCacheRoot* GetRoot() const { return root_; }
    TreeCacheNode* GetMaskNode() const { return mask_; }
    // How maskee's mask is drawn: MaskPrimitive's layer bits, or 0 for the stencil.
    static uint32_t MaskLayerOf(const TreeCacheNode* maskee, const TreeCacheNode* mask);
    uint16_t GetDepth() const { return depth_; }
    uint16_t GetFlags() const { return flags_; }
    uint32_t GetUpdateFlags() const { return updateFlags_; }
    const RectF& GetBounds() const { return bounds_; }
    Kind GetKind() const { return kind_; }
    bool IsContainerNode() const { return kind_ != kKindLeaf; }
    bool IsMaskNode() const { return (flags_ & kCacheIsMask) != 0; }
    bool IsCulled() const { return (flags_ & kCacheCulled) != 0; }
    // Visible and not culled, or inside a mask subtree.
    bool IsDrawable() const {
        return (flags_ & (kCacheVisible | kCacheCulled)) == kCacheVisible || (flags_ & kCacheInMask) != 0;
    }
    void SetVisibleFlag(bool visible) {
        flags_ = uint16_t(visible ? (flags_ | kCacheVisible) : (flags_ & ~kCacheVisible));
    }
    // The pending state-kind bits (0x7E0000) the effects still have to take.
    void AddPendingStateBits(uint32_t bits) { updateFlags_ |= bits & kUpdateStates; }
    TreeCacheEffectChain* GetEffects() const { return effects_; }

    RD_HEAP_NEW_DELETE(kTreeCacheStatId)

protected:
    friend class TreeCacheContainer;
    friend class TreeCacheRoot;
    friend class TreeCacheShape;
    friend class TreeCacheRootList;

    // Takes n out of its root's pending list when it is filed there.
    void Unfile();
    void UnlinkFromParent();
    // Takes pending state bits into the effect chain; true when its entries changed.
    bool UpdateEffects(HAL* hal);
    // Sizes the effects' areas from full, n's accumulated 2D matrix; true when the mask area
    // moved. layers: the blend and filter layers too.
    bool PlaceEffects(HAL* hal, const Matrix2x4& full, bool layers);
    // out = raw wrapped by the effects (with the mask node's list); raw itself stays as it is.
    void WrapWithEffects(HAL* hal, const TreeCacheRenderList& raw, TreeCacheRenderList* out, uint32_t flags);

    TreeCacheNode* prev_ = nullptr;
    TreeCacheNode* next_ = nullptr;
    TreeCacheRoot* root_ = nullptr;
    TreeNode* node_;
    TreeCacheNode* parent_ = nullptr;
    TreeCacheEffectChain* effects_ = nullptr; // owned; null without effects
    TreeCacheNode* mask_ = nullptr;
    uint16_t depth_ = 0;
    uint16_t flags_;
    uint32_t updateFlags_ = kUpdateStates;
    TreeCacheNode* nextPending_ = nullptr;
    RectF bounds_;
    Kind kind_;
    // A TreeCacheContainer itself (no subclass): the container walks take it in their own loop
    // instead of calling it, so that a deep tree takes no call per level.
    uint8_t plainContainer_ = 0;
    // The update pass that last went through this node from an ancestor (shifted left by two)
    // and the matrix and colour transform bits it brought (the low two bits).
    uint32_t walkedBy_ = 0;
    static inline thread_local uint32_t updatePass_ = 0;
};

} // namespace Render
} // namespace Rediduduv
