// The cache node of a text: it makes the text's vector shape from the node's layout, owns the
// mesh provider over it and draws it as shape layers; a new layout makes them again. Render
// thread only.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/tree_cache/TreeCacheShape.h"

namespace Rediduduv {

class TextLayout;

namespace Render {

class TreeCacheText : public TreeCacheShape {
public:
    TreeCacheText(TreeNode* entry, uint16_t cacheFlags) : TreeCacheShape(entry, cacheFlags) {}
    // The layers go before the provider they draw.
    ~TreeCacheText() override;

    void InitFromData(HAL* hal, const NodeData* data, uint32_t depth) override;

    // What text data does for NodeData::UpdateCacheNode: the text's cache node, created on first
    // use and attached under parent.
    static TreeCacheNode* UpdateTextCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                                              TreeNode* entry, const NodeData* data, uint32_t depth);
    // The entry's layout may have been replaced: a new layout gets a new shape and new layers.
    // Returns n.
    static TreeCacheNode* HandleLayoutChange(HAL* hal, TreeNode* entry, TreeCacheNode* n);

    // The provider the layers draw (null for an empty or missing layout).
    MeshProvider* GetProvider() const { return provider_; }
    const TextLayout* GetLayout() const { return layout_; }

private:
    // Makes the provider for data's layout unless it is the one already made.
    void UpdateProvider(const NodeData* data);

    MeshProvider* provider_ = nullptr; // one reference
    TextLayout* layout_ = nullptr;     // one reference: the layout provider_ was made from
};

} // namespace Render
} // namespace Rediduduv
