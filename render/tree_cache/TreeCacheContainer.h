// Tree cache nodes with children (containers and, through TreeCacheRoot, roots): the child list
// kept in step with the data's child array, and the render list built from the children's.
// Render thread only.
#pragma once

#include <cstdint>

#include "render/tree_cache/TreeCacheNode.h"
#include "render/tree_cache/TreeCacheRectList.h"

namespace Rediduduv {
namespace Render {

class TreeCacheContainer : public TreeCacheNode {
public:
    TreeCacheContainer(TreeNode* entry, uint16_t cacheFlags, Kind kind = kKindContainer);
    // Children are detached, not deleted: their entries own them.
    ~TreeCacheContainer() override;

    void HandleChanges(HAL* hal, uint32_t changeBits) override;
    void InitFromData(HAL* hal, const NodeData* data, uint32_t depth) override;
    void DetachFromRoot() override;
    void UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                            uint32_t flags) override;
    void SetInMask(HAL* hal, uint16_t bit) override;
    void SetInScale9(HAL* hal, uint16_t bit) override;
    void SetEdgeAAMode(HAL* hal, uint16_t mode) override;
    void Set3DInherited(HAL* hal, uint16_t bit) override;
    void RebuildRenderList(HAL* hal, uint32_t flags) override;
    bool GetRenderList(HAL* hal, TreeCacheRenderList* out, uint32_t flags) override;
    bool HasRenderList() const override { return list_.IsBuilt(); }
    void ReleaseCachedMeshes(HAL* hal) override;

    // What container and root data do for NodeData::UpdateCacheNode: creates entry's cache node
    // on first use and attaches it under parent after `after`. Null for a destroyed entry, a
    // failed allocation, or an entry whose cache node is a root.
    static TreeCacheNode* UpdateContainerCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                                                   TreeNode* entry, const NodeData* data, uint32_t depth);

    TreeCacheNode* GetFirstChild() const { return firstChild_; }
    TreeCacheNode* GetLastChild() const { return lastChild_; }
    size_t GetChildCount() const;
    const TreeCacheRenderList& GetList() const { return list_; }

protected:
    friend class TreeCacheNode;

    // Brings the child list in step with data's child array; true when anything changed.
    // markNew: new or moved children are filed for a matrix and colour transform update.
    bool SyncChildren(HAL* hal, const NodeData* data, uint32_t childDepth, bool markNew);
    // Clears every child's links (detaching those still under a root); idempotent.
    void ReleaseChildren();
    void LinkChildAfter(TreeCacheNode* child, TreeCacheNode* after);
    void UnlinkChild(TreeCacheNode* child);
    void BuildRenderList(HAL* hal, TreeCacheRenderList* out, uint32_t flags);
    // Visits the subtree under this node in the order a call per child would, without taking a
    // call per level: enter(c) before c's children, answering whether to go into them (only a
    // plain container's), and leave(c) after them for each node gone into.
    template <class Enter, class Leave> void WalkSubtree(Enter&& enter, Leave&& leave);
    // Takes value into this node's mask bits and, when they changed, passes the bits down to the
    // subtree as far as they change. set(node, bits, own) sets a node's own bits (own) or calls its
    // override for the whole node (a node that is no plain container).
    template <class Set> void PassFlagsDown(uint16_t mask, uint16_t value, Set&& set);
    // This node's own part of DetachFromRoot, without its children.
    void DetachOwn();

    TreeCacheNode* firstChild_ = nullptr;
    TreeCacheNode* lastChild_ = nullptr;
    TreeCacheRenderList list_;
    TreeCacheRenderList out_;        // list_ as last handed out: wrapped by the effects
    TreeCacheRectList::Store rects_; // the rectangle list's storage, kept between frames
};

} // namespace Render
} // namespace Rediduduv
