// Shape nodes of the render tree: their data adds the mesh provider that describes the shape
// and the morph ratio. The render side builds the shape's cache node from it.
#pragma once

#include "render/context/tree/NodeData.h"
#include "render/context/tree/TreeNode.h"

namespace Rediduduv {
namespace Render {

class MeshProvider;

class TreeShapeData : public NodeData {
public:
    TreeShapeData() : NodeData(kNodeShape) {}
    ~TreeShapeData() override;

    NodeData* CloneForSnapshot(Heap* heap) const override;
    // Bounds of the provider's shape, widened by the filters and carried into the parent.
    bool UpdateBounds(TreeNode* entry) override;
    TreeNode* CloneNode(Context* context) const override;
    // The shape's cache node: one layer leaf, or a node holding the provider's layers.
    TreeCacheNode* UpdateCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* insertAfter,
                                   TreeNode* entry, uint32_t depth) const override;

    MeshProvider* GetProvider() const { return provider; }

    MeshProvider* provider = nullptr; // one reference
    float morphRatio = 0.0f;
};

class TreeShape : public TreeNode {
public:
    // Takes a reference to the new provider (null allowed) and drops the old one.
    void SetShape(MeshProvider* provider);

    const TreeShapeData* GetReadOnlyData() const {
        return static_cast<const TreeShapeData*>(TreeNode::GetReadOnlyData());
    }
    const TreeShapeData* GetRenderData() const {
        return static_cast<const TreeShapeData*>(TreeNode::GetRenderData());
    }
};

} // namespace Render
} // namespace Rediduduv
