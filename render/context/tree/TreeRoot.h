// The root node of a movie's render tree: a container whose data adds the viewport and the
// background colour the render thread reads before drawing the tree.
#pragma once

#include <cstdint>

#include "render/context/tree/TreeContainer.h"
#include "render/hal/Viewport.h"

namespace Rediduduv {
namespace Render {

class TreeRootData : public TreeContainerData {
public:
    TreeRootData();

    NodeData* CloneForSnapshot(Heap* heap) const override;

    Viewport viewport;
    uint32_t backgroundColor = 0; // ARGB
};

class TreeRoot : public TreeContainer {
public:
    // Nothing when the ten values and the flags equal the stored ones.
    void SetViewport(const Viewport& viewport);
    // Nothing when the colour is unchanged.
    void SetBackgroundColor(uint32_t argb);

    const TreeRootData* GetReadOnlyData() const {
        return static_cast<const TreeRootData*>(TreeNode::GetReadOnlyData());
    }
    const TreeRootData* GetRenderData() const {
        return static_cast<const TreeRootData*>(TreeNode::GetRenderData());
    }
};

} // namespace Render
} // namespace Rediduduv
