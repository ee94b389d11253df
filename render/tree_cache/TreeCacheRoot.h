// The cache node of a render-tree root: the cull rectangle and visibility of its viewport, the
// pending updates of its tree and the depth buckets they are filed into for one update pass.
// Render thread only.
#pragma once

#include <cstdint>

#include "render/tree_cache/TreeCacheContainer.h"

namespace Rediduduv {
namespace Render {

class TreeCacheRootList;

class TreeCacheRoot : public TreeCacheContainer {
public:
    static constexpr uint32_t kInlineDepths = 32;

    TreeCacheRoot(uint16_t cacheFlags, TreeNode* rootEntry);
    // Drops every pending mark and leaves the HAL's root list first.
    ~TreeCacheRoot() override;

    void HandleChanges(HAL* hal, uint32_t changeBits) override;

    // Draws the root's render list between a begin and an end of display.
    static void Draw(TreeCacheRoot* root, HAL* hal);

    bool IsViewVisible() const { return visible_ != 0; }
    void SetViewVisible(bool visible) { visible_ = visible ? 1 : 0; }
    const RectF& GetCullRect() const { return cullRect_; }
    void SetCullRect(const RectF& r) { cullRect_ = r; }
    bool GetLayer() const { return layer_ != 0; }
    void SetLayer(bool layer) { layer_ = layer ? 1 : 0; }
    bool IsSorted() const { return sorted_ != 0; }
    bool HasPendingUpdates() const { return pendingHead_ != nullptr; }
    uint32_t GetUsedDepthCount() const { return usedDepths_; }
    // The orientation bits of the root data's viewport (nothing is culled under a rotation).
    uint32_t GetOrientation() const;
    // Recomputes visibility and the cull rectangle from the root data's viewport.
    void UpdateViewFromData();
    TreeCacheRootList* GetOwnerList() const { return ownerList_; }

private:
    friend class TreeCacheNode;
    friend class TreeCacheRootList;

    // Room for depths 0 .. depthCount - 1 (rounded up to a multiple of 32); false when it
    // cannot be had (buckets unchanged).
    bool EnsureBuckets(uint32_t depthCount);
    void PushToBucket(TreeCacheNode* n);
    void RemovePending(TreeCacheNode* n);

    RectF cullRect_;
    TreeCacheNode* pendingHead_ = nullptr;
    uint8_t visible_ = 0;
    uint8_t layer_ = 0;
    uint8_t sorted_ = 0;
    TreeCacheNode** buckets_;
    uint32_t usedDepths_ = 0;
    uint32_t bucketCapacity_ = kInlineDepths;
    TreeCacheNode* inlineBuckets_[kInlineDepths];
    TreeCacheRootList* ownerList_ = nullptr; // the list whose links are this root's sibling links
};

} // namespace Render
} // namespace Rediduduv
