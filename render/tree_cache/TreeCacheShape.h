// The cache node of a shape with other than one drawing layer: a container whose children are
// its layer leaves, which it creates from the provider and owns. Render thread only.
#pragma once

#include <cstdint>

#include "render/tree_cache/TreeCacheContainer.h"

namespace Rediduduv {
namespace Render {

class MeshProvider;

class TreeCacheShape : public TreeCacheContainer {
public:
    TreeCacheShape(TreeNode* entry, uint16_t cacheFlags) : TreeCacheContainer(entry, cacheFlags) {}
    // Deletes the layers, from the last.
    ~TreeCacheShape() override;

    void HandleChanges(HAL* hal, uint32_t changeBits) override;
    void InitFromData(HAL* hal, const NodeData* data, uint32_t depth) override;
    void UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                            uint32_t flags) override;

    // What shape data does for NodeData::UpdateCacheNode: a single layer leaf for a one-layer
    // provider, a TreeCacheShape otherwise, created on first use and attached under parent.
    static TreeCacheNode* UpdateShapeCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                                               TreeNode* entry, const NodeData* data, uint32_t depth);
    // The shape's provider was replaced: layers are made again from the new one, and a cache
    // node of the wrong kind (one layer against several, or none) is replaced in place. Returns
    // the entry's cache node afterwards (null when it has none).
    static TreeCacheNode* HandleProviderChange(HAL* hal, TreeNode* entry, TreeCacheNode* n);

protected:
    // Deletes the layers, from the last.
    void DropLayers();
    // Makes and attaches a layer leaf for each of provider's layers.
    void CreateLayers(HAL* hal, MeshProvider* provider, float morphRatio, uint32_t depth);
    // Attaches the layers already made again.
    void ReattachLayers(HAL* hal, uint32_t depth);
};

} // namespace Render
} // namespace Rediduduv
