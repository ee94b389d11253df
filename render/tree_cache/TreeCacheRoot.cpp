// Root cache nodes: pending updates and depth buckets, the viewport's visibility and cull
// rectangle, and drawing the root's render list as one display.
#include "render/tree_cache/TreeCacheRoot.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "render/context/tree/TreeRoot.h"
#include "render/primitives/Bundle.h"
#include "render/tree_cache/TreeCacheRootList.h"

namespace Rediduduv {
namespace Render {

// Files nodes that need an update on singly linked lists threaded through nextPending_: one
// pending list, and an array of buckets indexed by depth that starts as 32 inline slots and moves
// to the heap for deeper trees. All these lists share one link per node, so a node must be on at
// most one of them at a time. The viewport in the root data gives the visibility and the cull
// rectangle, and a change of either marks the root. Drawing opens a display, collects the render
// list, brings its bundles up to date, submits the entries and closes the display.
TreeCacheRoot::TreeCacheRoot(uint16_t cacheFlags, TreeNode* rootEntry)
    : TreeCacheContainer(rootEntry, cacheFlags, kKindRoot), buckets_(inlineBuckets_) {
    for (TreeCacheNode*& b : inlineBuckets_)
        b = nullptr;
    // The root is its own root, so code that marks through n->root_ treats it like a node below
    // it.
    root_ = this;
}

TreeCacheRoot::~TreeCacheRoot() {
    if (ownerList_)
        ownerList_->Unlink(this);
    // Nothing filed here may keep a link into this root once it is gone.
    auto drop = [](TreeCacheNode* n) {
        // The next node is read before the link is cleared. Only the filed bit is taken away; the
        // other update bits of the node stay.
        while (n) {
            TreeCacheNode* next = n->nextPending_;
            n->nextPending_ = nullptr;
            n->updateFlags_ &= ~uint32_t(kUpdateFiled);
            n = next;
        }
    };
    drop(pendingHead_);
    pendingHead_ = nullptr;
    // PushToBucket raises usedDepths_ past each depth it files at, so the slots above it hold
    // nothing to drop.
    for (uint32_t d = 0; d < usedDepths_; ++d) {
        drop(buckets_[d]);
        buckets_[d] = nullptr;
    }
    usedDepths_ = 0;
    // The children go only after the lists are emptied, so the walks above still meet living
    // nodes.
    ReleaseChildren();
    if (mask_)
        RemoveNode(mask_, nullptr);
    root_ = nullptr;
    // Only a grown array came from the heap; the inline one is part of this object.
    if (buckets_ != inlineBuckets_)
        Memory::Free(buckets_);
    buckets_ = inlineBuckets_;
}

bool TreeCacheRoot::EnsureBuckets(uint32_t depthCount) {
    if (depthCount <= bucketCapacity_)
        return true;
    // Rounds up to whole groups of 32: 33 gives (33 + 31) / 32 * 32 = 64, while 64 stays 64.
    uint32_t capacity = (depthCount + kInlineDepths - 1) / kInlineDepths * kInlineDepths;
    auto* grown =
        static_cast<TreeCacheNode**>(Memory::Alloc(sizeof(TreeCacheNode*) * capacity, kTreeCacheStatId));
    if (!grown) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheRoot: cannot grow the depth buckets\n");
        return false;
    }
    // Nodes already filed keep their slots. The new slots must be null, because PushToBucket takes
    // the slot's old value as the end of its chain.
    std::memcpy(static_cast<void*>(grown), buckets_, sizeof(TreeCacheNode*) * bucketCapacity_);
    for (uint32_t i = bucketCapacity_; i < capacity; ++i)
        grown[i] = nullptr;
    if (buckets_ != inlineBuckets_)
        Memory::Free(buckets_);
    buckets_ = grown;
    bucketCapacity_ = capacity;
    return true;
}

// Depth d needs d + 1 slots, so a node at depth 32 is the first to make the inline array grow.
// Nodes go to the front, so a bucket lists the latest one first.
void TreeCacheRoot::PushToBucket(TreeCacheNode* n) {
    uint32_t d = n->depth_;
    n->updateFlags_ |= kUpdateFiled;
    if (!EnsureBuckets(d + 1)) {
        // Kept on the pending list: updated once the buckets can hold its depth.
        n->nextPending_ = pendingHead_;
        pendingHead_ = n;
        return;
    }
    n->nextPending_ = buckets_[d];
    buckets_[d] = n;
    if (usedDepths_ < d + 1)
        usedDepths_ = d + 1;
}

// Looks through the pending list first, then only in the bucket of the node's present depth. A
// node's depth_ must therefore not change while it is filed in a bucket, or it would not be found
// there.
void TreeCacheRoot::RemovePending(TreeCacheNode* n) {
    auto unlinkFrom = [n](TreeCacheNode*& head) {
        // link points at the pointer that leads to the node, so the head needs no case of its own.
        for (TreeCacheNode** link = &head; *link; link = &(*link)->nextPending_) {
            if (*link == n) {
                *link = n->nextPending_;
                return true;
            }
        }
        return false;
    };
    if (unlinkFrom(pendingHead_))
        return;
    if (n->depth_ < usedDepths_)
        unlinkFrom(buckets_[n->depth_]);
}

uint32_t TreeCacheRoot::GetOrientation() const {
    const NodeData* data = GetData();
    if (!data || data->kind != kNodeRoot)
        return 0;
    return static_cast<const TreeRootData*>(data)->viewport.Flags & Viewport::kOrientationMask;
}

void TreeCacheRoot::UpdateViewFromData() {
    const NodeData* data = GetData();
    if (!data || data->kind != kNodeRoot)
        return;
    const Viewport& vp = static_cast<const TreeRootData*>(data)->viewport;
    HALRect clipped;
    // The clipped rectangle is in target coordinates, and the cull rectangle is relative to the
    // viewport's corner: with Left at -50 and clipped.x1 at 0, its left edge is 50.
    bool ok = vp.GetClippedRect(&clipped, true);
    visible_ = ok && !clipped.IsEmpty() ? 1 : 0;
    if (visible_)
        cullRect_ = RectF(float(clipped.x1 - vp.Left), float(clipped.y1 - vp.Top),
                          float(clipped.x2 - vp.Left), float(clipped.y2 - vp.Top));
    else
        cullRect_ = RectF();
}

void TreeCacheRoot::HandleChanges(HAL* hal, uint32_t changeBits) {
    if (changeBits & kChangeViewport) {
        bool wasVisible = visible_ != 0;
        RectF before = cullRect_;
        UpdateViewFromData();
        // A viewport change that leaves the clipped view as it was costs no update.
        if (wasVisible != (visible_ != 0) || before != cullRect_)
            MarkForUpdate(this, this, kUpdateMatrix);
    }
    TreeCacheContainer::HandleChanges(hal, changeBits);
}

void TreeCacheRoot::Draw(TreeCacheRoot* root, HAL* hal) {
    if (!root || !hal || !root->IsDrawable())
        return;
    const NodeData* data = root->GetData();
    if (!data || data->kind != kNodeRoot)
        return;
    const auto* rootData = static_cast<const TreeRootData*>(data);
    const Viewport& vp = rootData->viewport;
    // A viewport without extent opens no display, yet the list is still gathered and submitted.
    // The same flag guards the end, so begin and end stay paired.
    bool hasViewport = vp.Width > 0 && vp.Height > 0;
    if (hasViewport) {
        Matrix2x4 view = rootData->GetMatrix();
        for (auto& row : view.M)
            for (float& v : row)
                v *= 20.0f;
        hal->BeginDisplay(Color(rootData->backgroundColor), vp, root->layer_ != 0, view);
    }
    TreeCacheRenderList list;
    root->GetRenderList(hal, &list, 0);
    // Bundles follow the entries: made for new ones, rebuilt where merged chains changed.
    for (BundleEntry* e = list.entries.First; e; e = e == list.entries.Last ? nullptr : e->pNext) {
        // The walk stops at Last and not at a null link, so entries chained on behind the list are
        // left alone.
        e->Update(hal, root);
        if (e->pSource)
            e->pSource->OnEntryDrawn();
    }
    RenderEntryList entries = list.entries;
    hal->DrawRenderEntries(entries);
    if (hasViewport)
        hal->EndDisplay();
}

} // namespace Render
} // namespace Rediduduv
