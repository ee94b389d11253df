// Container nodes of the render tree (sprites and other display object containers) and their
// data, which adds the children to the common node data. Advance thread, as every node writer.
#pragma once

#include <cstddef>

#include "render/context/tree/ChildArray.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/TreeNode.h"

namespace Rediduduv {
namespace Render {

class TreeContainerData : public NodeData {
public:
    explicit TreeContainerData(uint16_t nodeKind = kNodeContainer) : NodeData(nodeKind) {}

    NodeData* CloneForSnapshot(Heap* heap) const override;
    void ReleaseNodeRefs(TreeNode* entry) const override;
    bool UpdateBounds(TreeNode* entry) override;
    // Render thread: creates the entry's container cache node on first use and attaches it.
    TreeCacheNode* UpdateCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* insertAfter,
                                   TreeNode* entry, uint32_t depth) const override;
    TreeNode* CloneNode(Context* context) const override;

    size_t GetChildCount() const { return children.GetCount(); }
    TreeNode* GetChild(size_t index) const { return children.GetAt(index); }

    ChildArray children;

protected:
    // The container part of CloneForSnapshot: common fields and a shared copy of the children.
    bool CopyContainerFrom(const TreeContainerData& other);
};

class TreeContainer : public TreeNode {
public:
    // Inserts child before index (index = count appends), taking a reference and becoming its
    // parent. False when the child is null, the index is past the end, memory runs out, or the
    // child is this container or one of its ancestors (the tree would become a loop).
    bool Insert(size_t index, TreeNode* child);
    bool AddChild(TreeNode* child);
    // Removes count children from index, dropping their references. Nothing for count 0; false
    // for a range past the end or when memory runs out (nothing removed).
    bool Remove(size_t index, size_t count);

    const TreeContainerData* GetReadOnlyData() const {
        return static_cast<const TreeContainerData*>(TreeNode::GetReadOnlyData());
    }
    const TreeContainerData* GetRenderData() const {
        return static_cast<const TreeContainerData*>(TreeNode::GetRenderData());
    }
    size_t GetChildCount() const { return GetReadOnlyData()->GetChildCount(); }
    TreeNode* GetChild(size_t index) const { return GetReadOnlyData()->GetChild(index); }
};

} // namespace Render
} // namespace Rediduduv
