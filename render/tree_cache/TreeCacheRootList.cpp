// Root list upkeep and the snapshot-facing operations of the tree cache: drawing a root,
// applying a snapshot's change records and deleting the cache nodes of destroyed entries.
#include "render/tree_cache/TreeCacheRootList.h"

#include <cmath>
#include <unordered_set>

#include "kernel/log/Log.h"
#include "render/context/Snapshot.h"
#include "render/context/tree/TreeRoot.h"
#include "render/math/MatrixState.h"
#include "render/tree_cache/TreeCacheEffect.h"
#include "render/tree_cache/TreeCacheEffectChain.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheShape.h"
#include "render/tree_cache/TreeCacheText.h"

namespace Rediduduv {
namespace Render {

// Keeps the root cache nodes drawn by a HAL on a doubly linked list and carries changes to them.
// The first draw of a root makes its cache node, links it to the entry and the list and updates
// the tree; later draws update only when the clipped view differs. Change records are applied in
// two stages: first they become marks on the nodes they affect, then each root sorts its marks and
// updates its tree, so several changes to a node share one pass. A root's destructor takes it off
// the list, which is how deletion through its entry keeps the list valid.
TreeCacheRootList::~TreeCacheRootList() {
    while (TreeCacheRoot* r = first_)
        Unlink(r);
}

size_t TreeCacheRootList::GetCount() const {
    size_t n = 0;
    for (TreeCacheNode* r = first_; r; r = r->next_)
        ++n;
    return n;
}

// The list runs through the node's own sibling links, so the root must be on no other list and
// under no container.
void TreeCacheRootList::Append(TreeCacheRoot* root) {
    root->prev_ = last_;
    root->next_ = nullptr;
    if (last_)
        last_->next_ = root;
    else
        first_ = root;
    last_ = root;
    root->ownerList_ = this;
}

// The owner test makes this do nothing for a root on another list or on none, so a second call is
// harmless once ownerList_ is cleared.
void TreeCacheRootList::Unlink(TreeCacheRoot* root) {
    if (root->ownerList_ != this)
        return;
    if (root->prev_)
        root->prev_->next_ = root->next_;
    else
        first_ = static_cast<TreeCacheRoot*>(root->next_);
    if (root->next_)
        root->next_->prev_ = root->prev_;
    else
        last_ = static_cast<TreeCacheRoot*>(root->prev_);
    root->prev_ = root->next_ = nullptr;
    root->ownerList_ = nullptr;
}

void TreeCacheRootList::DrawRoot(HAL* hal, TreeRoot* e) {
    if (!hal || !e)
        return;
    const TreeRootData* data = e->GetRenderData();
    TreeCacheNode* existing = e->GetRenderObject();
    // A render object that is set but not live is a destroyed entry's marker and must not be read,
    // so this test comes before GetKind.
    if (!data || (existing && !e->HasLiveRenderObject()))
        return;
    // The cast to TreeCacheRoot further down holds only for this kind.
    if (existing && existing->GetKind() != TreeCacheNode::kKindRoot) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCache: a drawn root is also a child elsewhere\n");
        return;
    }
    Viewport vp = data->viewport;
    // A viewport without a buffer size is replaced by the HAL's current one, and the matrix state
    // is then left as it is.
    if (vp.BufferWidth == 0 || vp.BufferHeight == 0) {
        vp = hal->GetViewport();
    } else if (MatrixState* ms = hal->GetMatrixState()) {
        float w = float(vp.Width), h = float(vp.Height);
        // Under a quarter turn the sides change places: 800 by 600 covers a view rectangle 600
        // wide and 800 high.
        if (vp.IsQuarterTurn())
            std::swap(w, h);
        ms->RootViewRect = RectF(float(vp.Left), float(vp.Top), float(vp.Left) + w, float(vp.Top) + h);
        ms->Dirty = true;
    }
    HALRect clipped;
    // The same relative rectangle as in UpdateViewFromData, but taken from vp, which may be the
    // HAL's viewport instead of the root data's.
    bool visible = vp.GetClippedRect(&clipped, true) && !clipped.IsEmpty();
    RectF cull = visible ? RectF(float(clipped.x1 - vp.Left), float(clipped.y1 - vp.Top),
                                 float(clipped.x2 - vp.Left), float(clipped.y2 - vp.Top))
                         : RectF();
    // The HAL's viewport can lack a buffer size too; then no cache node is made or changed.
    if (vp.BufferWidth == 0 || vp.BufferHeight == 0)
        return;
    auto* root = static_cast<TreeCacheRoot*>(existing);
    if (!root) {
        // Data that names no edge mode gets kNodeEdgeAAOn, so a root has a definite mode for its
        // children to inherit.
        uint16_t edge = uint16_t(data->flags & kNodeEdgeAAMask);
        uint16_t flags = uint16_t((data->flags & kNodeVisible) | (edge ? edge : uint16_t(kNodeEdgeAAOn)));
        root = new TreeCacheRoot(flags, e);
        if (!root) {
            Log::LogMessageById(&kLogTypeError, "Render::TreeCache: cannot allocate a root cache node\n");
            return;
        }
        e->SetRenderObject(root);
        Append(root);
        // Visibility and cull rectangle are stored before the first update, so that pass already
        // finds the real view.
        root->visible_ = visible ? 1 : 0;
        root->cullRect_ = cull;
        root->InitFromData(hal, data, 1);
        // The new tree is marked, sorted and updated at once, so that the draw below has something
        // to gather.
        TreeCacheNode::MarkForUpdate(root, root, 0x1000003);
        TreeCacheNode::SortPendingUpdates(root);
        TreeCacheNode::UpdateTree(root, hal);
    } else {
        const RectF& c = root->cullRect_;
        // Written so that a NaN on either side counts as a change.
        bool same = c.x1 == cull.x1 && c.y1 == cull.y1 && c.x2 == cull.x2 && c.y2 == cull.y2;
        if (visible != (root->visible_ != 0) || !same) {
            root->visible_ = visible ? 1 : 0;
            root->cullRect_ = cull;
            TreeCacheNode::MarkForUpdate(root, root, TreeCacheNode::kUpdateMatrix);
            TreeCacheNode::UpdateTree(root, hal);
        }
    }
    // A root with nothing to show is still kept up to date; only the drawing is left out.
    if (visible)
        TreeCacheRoot::Draw(root, hal);
}

void TreeCacheRootList::ApplyTreeChanges(HAL* hal, Context* context, const ChangePage* changes,
                                         bool refreshImages) {
    constexpr size_t kShallowLevels = 64;
    // The set is kept between calls for its storage. Addresses from an earlier call mean nothing
    // now, since a new node may have one of them, so it is emptied first.
    static thread_local std::unordered_set<const TreeCacheNode*> passed;
    if (!passed.empty())
        passed.clear();
    for (const ChangePage* page = changes; page; page = page->next) {
        // The count is held to the size of the record array, so a larger value cannot lead past
        // the page.
        uint32_t count = page->count < kChangeRecordsPerPage ? page->count : kChangeRecordsPerPage;
        for (uint32_t i = 0; i < count; ++i) {
            const ChangeRecord& record = page->records[i];
            TreeNode* entry = record.entry;
            // A destroyed entry's marker is not a node.
            if (!entry || !entry->HasLiveRenderObject())
                continue;
            TreeCacheNode* n = entry->GetRenderObject();
            uint32_t bits = record.bits;
            // The handler may replace the node or leave the entry without one. The rest of the
            // record must use the node it returns, and there is nothing more to do when that is
            // null.
            if ((bits & kChangeShape) && !(n = TreeCacheShape::HandleProviderChange(hal, entry, n)))
                continue;
            if (bits & kChangeShape)
                n = TreeCacheText::HandleLayoutChange(hal, entry, n);
            // A kept filter result of the node or of any layer around it no longer shows it. Deep
            // in a tree the walk stops at a node an earlier walk of these changes went up from.
            size_t level = 0;
            for (TreeCacheNode* a = n; a; a = a->parent_) {
                // The first 64 nodes of a walk are visited without the set, so shallow trees never
                // pay for it. From the 65th on each node is recorded, and a later walk that meets
                // a recorded one stops there, because the earlier walk has already dropped the
                // results from that node up to the top.
                if (++level > kShallowLevels && !passed.insert(a).second)
                    break;
                if (TreeCacheEffectChain* effects = a->GetEffects())
                    if (TreeCacheEffect* filters = effects->Find(TreeCacheEffect::kFilters))
                        filters->DropCachedResult();
            }
            if (bits & 0x3730)
                n->HandleChanges(hal, bits);
            if (bits & 0x7E208C) {
                // u gathers work for the parent and not for n: these changes affect the list or
                // the bounds the parent builds from its children.
                uint32_t u = 0;
                if (bits & kChangeVisible) {
                    u = TreeCacheNode::kUpdateRebuildList;
                    if (const NodeData* d = n->GetData())
                        n->SetVisibleFlag(d->IsVisible());
                }
                // The mask lies one level below the node it belongs to, hence depth_ + 1.
                if (bits & kChangeMask) {
                    if (const NodeData* d = n->GetData())
                        TreeCacheNode::UpdateMaskNode(n, hal, d, uint32_t(n->depth_) + 1, false);
                }
                if (bits & kChangeBounds)
                    u |= TreeCacheNode::kUpdateBounds;
                if (bits & TreeCacheNode::kUpdateStates) {
                    n->AddPendingStateBits(bits);
                    u |= TreeCacheNode::kUpdateRebuildList;
                }
                if (bits & kChange3D)
                    u |= TreeCacheNode::kUpdateRebuildList;
                // A root has no parent to mark, and a node outside a tree has no root to file the
                // mark in.
                if (n->root_ && n->parent_ && u)
                    TreeCacheNode::MarkForUpdate(n->root_, n->parent_, u);
            }
            // These change bits are passed on as update flags without translation, so both sets
            // must agree in these positions.
            if (n->root_ && (bits & 0x12003)) {
                TreeCacheNode::MarkForUpdate(n->root_, n, bits & 0x12003);
                // A mask that moves alters what its owner shows, so the owner is marked as well.
                if ((bits & kChangeMatrix) && n->IsMaskNode() && n->parent_)
                    TreeCacheNode::MarkForUpdate(n->root_, n->parent_, 0x2000001);
            }
        }
    }
    // Image fills are refreshed by the HAL itself before the roots are updated.
    for (TreeCacheRoot* r = first_; r; r = static_cast<TreeCacheRoot*>(r->next_)) {
        // Only roots of the given context look at their fills again, but the update below runs for
        // every root on the list.
        if (refreshImages && r->GetEntry() && r->GetEntry()->GetContext() == context)
            r->ReleaseCachedMeshes(hal);
        // Sorting waits until all records have been turned into marks, so one pass serves them
        // all.
        TreeCacheNode::SortPendingUpdates(r);
        TreeCacheNode::UpdateTree(r, hal);
    }
}

void TreeCacheRootList::EntryDestroyed(TreeNode* entry) {
    if (!entry || !entry->HasLiveRenderObject())
        return;
    TreeCacheNode* n = entry->GetRenderObject();
    // The link is cleared before the delete, so the node cannot be reached through its entry while
    // it is being destroyed.
    entry->SetRenderObject(nullptr);
    delete n;
}

void TreeCacheRootList::UpdateRoots(HAL* hal, Context* context) {
    for (TreeCacheRoot* r = first_; r; r = static_cast<TreeCacheRoot*>(r->next_)) {
        // A root without an entry belongs to no context, so it is passed over when one is asked
        // for and updated when context is null.
        if (context && (!r->GetEntry() || r->GetEntry()->GetContext() != context))
            continue;
        // This comes before sorting because it can add marks: a shape layer whose sort key turns
        // out different marks its parent.
        r->ReleaseCachedMeshes(hal);
        TreeCacheNode::SortPendingUpdates(r);
        TreeCacheNode::UpdateTree(r, hal);
    }
}

} // namespace Render
} // namespace Rediduduv
