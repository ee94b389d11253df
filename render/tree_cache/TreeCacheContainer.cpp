// Container cache nodes: child list upkeep against the data's child array, the update walk into
// the children, inherited flags, and render lists gathered from the children.
#include "render/tree_cache/TreeCacheContainer.h"

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeContainer.h"
#include "render/primitives/Bundle.h"
#include "render/primitives/BundlePattern.h"
#include "render/tree_cache/TreeCacheRectList.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheTransformState.h"

namespace Rediduduv {
namespace Render {

namespace {

bool TreeCacheContainerHasCachedFilters(const NodeData* data) {
    if (!(data->flags & kNodeHasFilters))
        return false;
    const NodeState* state = data->GetState(kStateFilters);
    return state && FromStateValue<FilterSet>(state->value)->GetCacheAsBitmap();
}

int32_t TreeCacheContainerBlendMode(const NodeData* data) {
    const NodeState* state = data->GetState(kStateBlendMode);
    return state ? StateValueToInt(state->value) : 0;
}

// The live cache node of a child entry; never the marker of a destroyed one.
TreeCacheNode* TreeCacheLiveNode(TreeNode* entry) {
    return entry && entry->HasLiveRenderObject() ? entry->GetRenderObject() : nullptr;
}

uint16_t TreeCacheClampChildDepth(uint32_t depth) {
    return depth > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(depth);
}

} // namespace

TreeCacheContainer::TreeCacheContainer(TreeNode* entry, uint16_t cacheFlags, Kind kind)
    : TreeCacheNode(entry, cacheFlags, kind) {}

TreeCacheContainer::~TreeCacheContainer() {
    InvalidateAncestorLists(this);
    ReleaseChildren();
}

void TreeCacheContainer::ReleaseChildren() {
    TreeCacheNode* c = firstChild_;
    firstChild_ = lastChild_ = nullptr;
    while (c) {
        TreeCacheNode* next = c->next_;
        c->prev_ = c->next_ = nullptr;
        c->parent_ = nullptr;
        if (c->root_)
            c->DetachFromRoot();
        c = next;
    }
}

size_t TreeCacheContainer::GetChildCount() const {
    size_t n = 0;
    for (TreeCacheNode* c = firstChild_; c; c = c->next_)
        ++n;
    return n;
}

void TreeCacheContainer::LinkChildAfter(TreeCacheNode* child, TreeCacheNode* after) {
    child->prev_ = after;
    child->next_ = after ? after->next_ : firstChild_;
    if (child->next_)
        child->next_->prev_ = child;
    else
        lastChild_ = child;
    if (after)
        after->next_ = child;
    else
        firstChild_ = child;
}

void TreeCacheContainer::UnlinkChild(TreeCacheNode* child) {
    if (child->prev_)
        child->prev_->next_ = child->next_;
    else if (firstChild_ == child)
        firstChild_ = child->next_;
    if (child->next_)
        child->next_->prev_ = child->prev_;
    else if (lastChild_ == child)
        lastChild_ = child->prev_;
    child->prev_ = child->next_ = nullptr;
}

TreeCacheNode* TreeCacheContainer::UpdateContainerCacheNode(HAL* hal, TreeCacheNode* parent,
                                                            TreeCacheNode* after, TreeNode* entry,
                                                            const NodeData* data, uint32_t depth) {
    if (!entry || !parent || !data)
        return nullptr;
    TreeCacheNode* n = entry->GetRenderObject();
    if (n && !entry->HasLiveRenderObject())
        return nullptr; // the entry was destroyed: its cache node is gone for good
    if (n && n->GetKind() != kKindContainer)
        return nullptr;
    if (!n) {
        n = new TreeCacheContainer(entry, uint16_t(data->flags & (kCacheVisible | kCacheEdgeAAMask)));
        if (!n) {
            Log::LogMessageById(&kLogTypeError, "Render::TreeCacheContainer: cannot allocate a cache node\n");
            return nullptr;
        }
        entry->SetRenderObject(n);
    }
    AttachChild(n, hal, parent, after, data, depth);
    return n;
}

bool TreeCacheContainer::SyncChildren(HAL* hal, const NodeData* data, uint32_t childDepth, bool markNew) {
    if (!data || !data->IsContainer())
        return false;
    const auto* cd = static_cast<const TreeContainerData*>(data);
    bool changed = false;
    TreeCacheNode* prev = nullptr;
    TreeCacheNode* cursor = firstChild_;
    size_t count = cd->GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        TreeNode* childEntry = cd->GetChild(i);
        const NodeData* childData = childEntry ? childEntry->GetRenderData() : nullptr;
        // Masks draw through the node they mask, never as children.
        if (!childData || childData->IsMask())
            continue;
        TreeCacheNode* c = TreeCacheLiveNode(childEntry);
        if (c && c == cursor) {
            // A re-attached subtree brings its children along: their root and depth follow.
            if (c->root_ != root_ || c->depth_ != TreeCacheClampChildDepth(childDepth))
                childData->UpdateCacheNode(hal, this, prev, childEntry, childDepth);
            prev = cursor;
            cursor = cursor->next_;
            continue;
        }
        if (c && c->parent_ == this && !c->IsMaskNode()) {
            TreeCacheNode* scan = cursor;
            while (scan && scan != c)
                scan = scan->next_;
            if (!scan)
                continue; // already placed earlier: a node is drawn in one place only
            // Further down: the nodes in between leave; they come back as the sync reaches them.
            while (cursor != c) {
                TreeCacheNode* next = cursor->next_;
                RemoveNode(cursor, hal);
                cursor = next;
            }
            changed = true;
            prev = c;
            cursor = c->next_;
            continue;
        }
        if (c && c->parent_ && c->parent_ != this) {
            TreeCacheNode* old = c->parent_;
            RemoveNode(c, hal);
            MarkForUpdate(old->root_, old, kUpdateRebuildList);
        }
        TreeCacheNode* made = childData->UpdateCacheNode(hal, this, prev, childEntry, childDepth);
        if (!made || made->parent_ != this || made->IsMaskNode())
            continue;
        changed = true;
        if (markNew)
            MarkForUpdate(root_, made, kUpdateMatrix | kUpdateCxform);
        prev = made;
        cursor = made->next_;
    }
    while (cursor) {
        TreeCacheNode* next = cursor->next_;
        RemoveNode(cursor, hal);
        cursor = next;
        changed = true;
    }
    return changed;
}

void TreeCacheContainer::HandleChanges(HAL* hal, uint32_t changeBits) {
    const NodeData* data = GetData();
    if (!data)
        return;
    if (changeBits & kChangeEdgeAA) {
        uint16_t mode;
        uint16_t parentMode = parent_ ? uint16_t(parent_->flags_ & kCacheEdgeAAMask) : uint16_t(0);
        uint16_t own = uint16_t(data->GetEdgeAAMode());
        if (parent_ && parentMode == kNodeEdgeAADisabled)
            mode = parentMode;
        else if (own)
            mode = own;
        else
            mode = parent_ ? parentMode : uint16_t(kNodeEdgeAAOn);
        SetEdgeAAMode(hal, mode);
    }
    if (changeBits & (kChangeChildrenInserted | kChangeChildrenRemoved)) {
        if (SyncChildren(hal, data, uint32_t(depth_) + 1, true) && HasRenderList())
            MarkForUpdate(root_, this, kUpdateRebuildList);
    }
}

void TreeCacheContainer::InitFromData(HAL* hal, const NodeData* data, uint32_t depth) {
    InitFlags(this, hal, data, depth);
    SyncChildren(hal, data, depth, false);
}

void TreeCacheContainer::DetachFromRoot() {
    TreeCacheNode::DetachFromRoot();
    list_ = TreeCacheRenderList();
    out_ = TreeCacheRenderList();
    for (TreeCacheNode* c = firstChild_; c; c = c->next_)
        c->DetachFromRoot();
}

void TreeCacheContainer::UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                                            uint32_t flags) {
    flags = UpdateCulling(this, hal, data, state, flags);
    bounds_ = data->parentBounds;
    flags_ &= uint16_t(~kCacheBoundsChanged);
    bool cachedFilters = TreeCacheContainerHasCachedFilters(data);
    int32_t blend = TreeCacheContainerBlendMode(data);
    bool blendLayer = (GetBlendModeStateFlags(blend) & 1) != 0;
    if (blendLayer && blend != 2 && !(flags & kTraverseInBlendLayer) && root_)
        root_->SetLayer((hal && (hal->GetConfigFlags() & HAL::kConfigNoBlendLayers)) ? false : true);

    for (TreeCacheNode* c = firstChild_; c; c = c->next_) {
        const NodeData* cd = c->GetData();
        if (!cd)
            continue;
        uint32_t own = c->updateFlags_ & (kUpdateMatrix | kUpdateCxform);
        c->updateFlags_ &= ~own;
        uint32_t cf = (flags & ~uint32_t(kTraverseLeaf | kTraverse2D | kTraverse3D)) | own;
        if (!c->IsContainerNode())
            cf |= kTraverseLeaf;

        // The full 3D transform so far: the 3x4 matrix after the 2D one when both are in use.
        Matrix3x4 full3D(state.matrix2D);
        if (flags & kTraverse3D) {
            full3D = state.matrix3D;
            if (flags & kTraverse2D)
                full3D.MultiplyByMatrix2x4(state.matrix3D, state.matrix2D);
        }
        TreeCacheTransformState cs(state, full3D);
        if (cd->Is3D()) {
            cs.matrix3D.SetProduct(full3D, cd->matrix);
            cf |= kTraverse3D;
        } else if (flags & kTraverse3D) {
            cs.matrix2D = cd->GetMatrix();
            cf |= kTraverse3D | kTraverse2D;
        } else {
            cs = state;
            cs.matrix2D.SetProduct(cd->GetMatrix(), state.matrix2D);
            cf |= kTraverse2D;
        }
        if (const NodeState* view = cd->GetState(kStateViewMatrix))
            cs.SetViewState(FromStateValue<ViewMatrixState>(view->value));
        if (const NodeState* projection = cd->GetState(kStateProjectionMatrix))
            cs.SetProjectionState(FromStateValue<ProjectionMatrixState>(projection->value));

        if (cachedFilters) {
            cf |= kTraverseInLayer;
            cs.cxform = cd->cxform;
        } else if (blendLayer) {
            cf |=
                blend == 2 ? uint32_t(kTraverseInLayer | kTraverseInBlendLayer) : uint32_t(kTraverseInLayer);
            cs.cxform = cd->cxform;
        } else {
            cs.cxform.SetProduct(cd->cxform, state.cxform);
        }
        c->UpdateChildSubtree(hal, cd, cs, cf);
    }
}

void TreeCacheContainer::SetInMask(HAL* hal, uint16_t bit) {
    TreeCacheNode::SetInMask(hal, bit);
    for (TreeCacheNode* c = firstChild_; c; c = c->next_) {
        if (!c->IsMaskNode())
            c->SetInMask(hal, bit);
    }
}

void TreeCacheContainer::SetInScale9(HAL* hal, uint16_t bit) {
    uint16_t before = flags_ & kCacheInScale9;
    TreeCacheNode::SetInScale9(hal, bit);
    uint16_t now = flags_ & kCacheInScale9;
    if (now != before) {
        for (TreeCacheNode* c = firstChild_; c; c = c->next_)
            c->SetInScale9(hal, now);
    }
}

void TreeCacheContainer::SetEdgeAAMode(HAL* hal, uint16_t mode) {
    uint16_t before = flags_ & kCacheEdgeAAMask;
    TreeCacheNode::SetEdgeAAMode(hal, mode);
    uint16_t now = flags_ & kCacheEdgeAAMask;
    if (now != before) {
        for (TreeCacheNode* c = firstChild_; c; c = c->next_)
            c->SetEdgeAAMode(hal, now);
    }
}

void TreeCacheContainer::Set3DInherited(HAL* hal, uint16_t bit) {
    uint16_t pass = uint16_t((bit | flags_) & kCache3D);
    if ((bit & kCache3D) && (flags_ & kCache3D))
        return;
    for (TreeCacheNode* c = firstChild_; c; c = c->next_)
        c->Set3DInherited(hal, pass);
}

void TreeCacheContainer::ReleaseCachedMeshes(HAL* hal) {
    for (TreeCacheNode* c = firstChild_; c; c = c->next_)
        c->ReleaseCachedMeshes(hal);
}

namespace {

constexpr uint32_t kTreeCacheMergeLimit = 8;

// Appends the entries of a pattern to a render list.
void TreeCacheAppendList(TreeCacheRenderList* out, const BundlePattern& p) {
    uint32_t size = p.Size & BundlePattern::kSizeMask;
    if (!size || !p.First)
        return;
    if (out->entries.Last)
        out->entries.Last->pNext = p.First;
    else
        out->entries.First = p.First;
    out->entries.Last = p.Last;
    out->count += size;
}

BundlePattern TreeCachePatternOf(const TreeCacheRenderList& l) {
    BundlePattern p;
    p.First = l.entries.First;
    p.Last = l.entries.Last;
    p.Size = l.GetSize();
    return p;
}

// The merged chains now end elsewhere: their bundles must follow.
void TreeCacheMarkPatternBundles(const BundlePattern& p) {
    for (BundleEntry* e = p.First; e; e = e == p.Last ? nullptr : e->pNext) {
        if (e->pBundle)
            e->pBundle->SetNeedsUpdate();
    }
}

} // namespace

void TreeCacheContainer::BuildRenderList(HAL* hal, TreeCacheRenderList* out, uint32_t flags) {
    out->entries = RenderEntryList();
    out->count = 0;
    const bool noMerge = (flags & 1) != 0;
    // Rectangles of the lists merged into the pending one. When the list cannot grow every new
    // rectangle counts as overlapping, which only ever merges less.
    TreeCacheRectList rects(&rects_);
    bool rectsFull = false;
    BundlePattern pending;
    RectF gathered;
    bool any = false;
    for (TreeCacheNode* c = firstChild_; c; c = c->next_) {
        TreeCacheRenderList childList;
        if (!c->GetRenderList(hal, &childList, flags))
            continue;
        BundlePattern l = TreeCachePatternOf(childList);
        // Chains this node (or an ancestor) merged last time are made again below.
        l.Split(uint32_t(depth_) + 1);
        RectF r = c->bounds_;
        if (c->mask_)
            r.Union(c->mask_->bounds_);
        if (!r.IsEmpty()) {
            if (!any)
                gathered = r;
            else
                gathered.Union(r);
            any = true;
        }
        const uint32_t size = childList.GetSize();
        if (size > kTreeCacheMergeLimit) {
            TreeCacheAppendList(out, pending);
            pending = BundlePattern();
            TreeCacheAppendList(out, l);
            rects.Clear();
            rectsFull = false;
            continue;
        }
        bool merged = false;
        if (pending.Size && !noMerge && !(c->flags_ & kCache3D)) {
            bool overlaps = rectsFull || rects.Overlaps(r);
            if (!overlaps)
                merged = pending.Merge(l, depth_);
            else if (pending.Size == 1 && size == 1 && pending.First->Key == l.First->Key)
                merged = pending.Merge(l, depth_);
            if (merged) {
                TreeCacheMarkPatternBundles(pending);
                if (!rects.Add(r))
                    rectsFull = true;
            }
        }
        if (!merged) {
            TreeCacheAppendList(out, pending);
            pending = l;
            rects.Clear();
            rectsFull = !rects.Add(r);
        }
    }
    TreeCacheAppendList(out, pending);
    if (any) {
        const NodeData* data = GetData();
        RectF b = data ? data->GetMatrix().TransformRectBounds(gathered) : gathered;
        if (data)
            b.Union(data->parentBounds);
        if (b != bounds_) {
            bounds_ = b;
            flags_ |= kCacheBoundsChanged;
        }
    }
}

bool TreeCacheContainer::GetRenderList(HAL* hal, TreeCacheRenderList* out, uint32_t flags) {
    if (!IsDrawable()) {
        out->entries = RenderEntryList();
        out->count = 0;
        return false;
    }
    if (!list_.IsBuilt()) {
        // Built aside: an ancestor list reset while children are asked must not cut this one.
        TreeCacheRenderList built;
        BuildRenderList(hal, &built, flags);
        list_ = built;
    }
    UpdateEffects(hal);
    WrapWithEffects(hal, list_, &out_, flags);
    *out = out_;
    return out->GetSize() != 0;
}

void TreeCacheContainer::RebuildRenderList(HAL* hal, uint32_t flags) {
    if (!list_.IsBuilt())
        return;
    TreeCacheRenderList fresh;
    BuildRenderList(hal, &fresh, flags);
    TreeCacheRenderList before = out_;
    list_ = fresh;
    UpdateEffects(hal);
    WrapWithEffects(hal, list_, &out_, flags);
    if (IsDrawable() && parent_) {
        uint32_t oldSize = before.GetSize(), newSize = out_.GetSize();
        bool endsChanged =
            out_.entries.First != before.entries.First || out_.entries.Last != before.entries.Last;
        if (oldSize <= 8 || newSize <= 8 || endsChanged)
            MarkForUpdateSorted(root_, parent_, kUpdateRebuildList);
        else if (oldSize != newSize && parent_->HasRenderList() &&
                 !(parent_->updateFlags_ & kUpdateRebuildList))
            MarkForUpdateSorted(root_, parent_, kUpdateRebuildList);
    }
}

} // namespace Render
} // namespace Rediduduv
