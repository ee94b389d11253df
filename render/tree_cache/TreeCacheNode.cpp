// Tree cache node base: attaching, removing and filing nodes, the two-pass update of a root's
// filed nodes, culling, and the matrices and colour transforms accumulated up the tree.
#include "render/tree_cache/TreeCacheNode.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeNode.h"
#include "render/context/tree/TreeRoot.h"
#include "render/primitives/BundlePrimitives.h"
#include "render/tree_cache/TreeCacheContainer.h"
#include "render/tree_cache/TreeCacheEffectChain.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheTransformState.h"

namespace Rediduduv {
namespace Render {

namespace {

// Movie coordinates are twips; the cull rectangle is kept in viewport pixels.
constexpr float kTreeCacheTwipsPerPixel = 20.0f;

// The flag test comes first and spares the state lookup for nodes without filters. The answer is
// the set's cache-as-bitmap marker alone; the filter count is not looked at here.
bool TreeCacheHasCachedFilters(const NodeData* data) {
    if (!(data->flags & kNodeHasFilters))
        return false;
    const NodeState* state = data->GetState(kStateFilters);
    return state && FromStateValue<FilterSet>(state->value)->GetCacheAsBitmap();
}

// A node without a blend state reads as mode 0.
int32_t TreeCacheBlendMode(const NodeData* data) {
    const NodeState* state = data->GetState(kStateBlendMode);
    return state ? StateValueToInt(state->value) : 0;
}

bool TreeCacheNeedsBlendLayer(const NodeData* data) {
    return (GetBlendModeStateFlags(TreeCacheBlendMode(data)) & 1) != 0;
}

const ViewMatrixState* TreeCacheViewState(const NodeData* data) {
    const NodeState* state = data->GetState(kStateViewMatrix);
    return state ? FromStateValue<ViewMatrixState>(state->value) : nullptr;
}

const ProjectionMatrixState* TreeCacheProjectionState(const NodeData* data) {
    const NodeState* state = data->GetState(kStateProjectionMatrix);
    return state ? FromStateValue<ProjectionMatrixState>(state->value) : nullptr;
}

// Depths are stored in 16 bits, so a deeper node saturates instead of wrapping to a shallow depth:
// 70000 becomes 65535, not 4464.
uint16_t TreeCacheClampDepth(uint32_t depth) {
    return depth > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(depth);
}

bool TreeCacheDrawsIntoLayer(const TreeCacheNode* n) {
    const NodeData* d = n->GetData();
    return d && (TreeCacheHasCachedFilters(d) || TreeCacheNeedsBlendLayer(d));
}

// Past this many levels a walk up the tree shares what earlier walks of the same update found.
constexpr size_t kTreeCacheShallowLevels = 64;

// Whether q or one of its ancestors draws into a layer of its own. memo holds the answers of the
// current update for deep trees, so that every node of a long chain filed at once costs the
// chain's length rather than its square.
bool TreeCacheLayerAtOrAbove(const TreeCacheNode* q, std::unordered_map<const TreeCacheNode*, bool>& memo,
                             std::vector<const TreeCacheNode*>& path) {
    // The first walk needs no memo. A chain of up to 64 nodes ends here with a final answer; on
    // the 65th the loop gives up and the memo walk below takes over.
    size_t steps = 0;
    for (const TreeCacheNode* p = q; p; p = p->GetParent()) {
        if (TreeCacheDrawsIntoLayer(p))
            return true;
        if (++steps > kTreeCacheShallowLevels)
            break;
    }
    if (steps <= kTreeCacheShallowLevels)
        return false;
    // The second walk starts again from q, since the first recorded nothing. It gathers nodes that
    // have no layer of their own until it meets a known answer, a layer or the top of the tree.
    path.clear();
    bool found = false;
    for (const TreeCacheNode* p = q; p; p = p->GetParent()) {
        auto known = memo.find(p);
        if (known != memo.end()) {
            found = known->second;
            break;
        }
        if (TreeCacheDrawsIntoLayer(p)) {
            found = true;
            break;
        }
        path.push_back(p);
    }
    // No node on the path draws into a layer itself, so they all share the answer found above
    // them. With a path of 100 nodes stored, a walk from a new child of the lowest one stops after
    // a single step.
    for (const TreeCacheNode* p : path)
        memo[p] = found;
    return found;
}

} // namespace

TreeCacheNode::TreeCacheNode(TreeNode* entry, uint16_t cacheFlags, Kind kind)
    : node_(entry), flags_(cacheFlags), kind_(kind) {}

TreeCacheNode::~TreeCacheNode() {
    // The mask node is detached, not deleted. Doing it first clears its parent_ and root_, so it
    // does not point at a destroyed node. The null HAL means RemoveNode and the setters it calls
    // must cope without one.
    if (mask_)
        RemoveNode(mask_, nullptr);
    UnlinkFromParent();
    // Unfile needs root_ to take the node off the pending list, and nothing before this line in
    // the destructor clears root_.
    Unfile();
    delete effects_;
    effects_ = nullptr;
}

bool TreeCacheNode::UpdateEffects(HAL* hal) {
    uint32_t pending = updateFlags_ & kUpdateStates;
    if (!pending)
        return false;
    // The bits are taken before the chain is updated, so a state change marked during the update
    // is not wiped out with the old ones.
    updateFlags_ &= ~uint32_t(kUpdateStates);
    const NodeData* data = GetData();
    bool hadEffects = effects_ != nullptr;
    bool changed = TreeCacheEffectChain::Update(&effects_, hal, this, data, pending);
    // A new or changed chain needs its placements at once, because the node may not be walked for
    // a transform before its list is drawn. The update can also have deleted the chain, which is
    // why effects_ is tested again.
    if (effects_ && (changed || !hadEffects) && root_) {
        Matrix2x4 full;
        GetAccumulatedMatrix(this, &full);
        PlaceEffects(hal, full, true);
    }
    return changed;
}

// Writes the placement of the mask and, when layers is set, of the blend and filter effects; full
// maps the node's space to the viewport. The result tells of the mask alone: a moved layer is not
// reported.
bool TreeCacheNode::PlaceEffects(HAL* hal, const Matrix2x4& full, bool layers) {
    if (!effects_)
        return false;
    bool maskMoved = false;
    Matrix2x4 placement;
    if (TreeCacheEffect* mask = effects_->Find(TreeCacheEffect::kMask)) {
        const NodeData* data = GetData();
        RectF area;
        bool inverted = data && (data->flags & kNodeInvertedMask);
        // Results 0 and 1 give no area, and the mask effect then keeps its last placement.
        if (GetMaskBounds(this, &area, &placement, full, inverted) == 2)
            maskMoved = mask->SetPlacement(hal, placement);
    }
    if (layers) {
        TreeCacheEffect* blend = effects_->Find(TreeCacheEffect::kBlendMode);
        TreeCacheEffect* filters = effects_->Find(TreeCacheEffect::kFilters);
        if (blend || filters) {
            RectF pixels;
            if (!GetLayerBounds(this, &pixels, &placement, full))
                placement = Matrix2x4(0, 0, 0, 0, 0, 0, 0, 0); // an empty layer draws plainly
            if (blend)
                blend->SetPlacement(hal, placement);
            if (filters)
                filters->SetPlacement(hal, placement);
        }
    }
    return maskMoved;
}

void TreeCacheNode::WrapWithEffects(HAL* hal, const TreeCacheRenderList& raw, TreeCacheRenderList* out,
                                    uint32_t flags) {
    *out = raw;
    // The raw list has already been copied to out, so a node without effects, or with nothing to
    // draw, passes its list on unchanged.
    if (!effects_ || !raw.GetSize() || !raw.entries.First)
        return;
    TreeCacheRenderList maskList;
    maskList.count = 0;
    TreeCacheEffect* mask = mask_ ? effects_->Find(TreeCacheEffect::kMask) : nullptr;
    // The mask's own entries are fetched only when both the mask node and its effect exist. The
    // layer mode is set before the wrap, so that the entries going into the list already match it.
    if (mask) {
        mask_->GetRenderList(hal, &maskList, flags);
        static_cast<TreeCacheMaskEffect*>(mask)->SetLayer(MaskLayerOf(this, mask_));
    }
    effects_->Wrap(out, &maskList);
}

namespace {

// Cached as a bitmap: the flag, or filters, which cache as well.
bool TreeCacheNodeCachedAsBitmap(const NodeData* data) {
    // Unlike the cached-filter test further up, this one also accepts a set that merely contains
    // filters, and it tolerates missing data and a null state value.
    const NodeState* state = data ? data->GetState(kStateFilters) : nullptr;
    const FilterSet* set = state && state->value ? FromStateValue<FilterSet>(state->value) : nullptr;
    return set && (set->GetCacheAsBitmap() || set->GetFilterCount() != 0);
}

} // namespace

// The alpha case is tested first, so it wins over coverage even when the maskee has edge
// anti-aliasing on. The result 0 selects the stencil.
uint32_t TreeCacheNode::MaskLayerOf(const TreeCacheNode* maskee, const TreeCacheNode* mask) {
    if (!maskee || !mask)
        return 0;
    // Both cached as bitmaps: the mask's alpha clips. Otherwise its shapes' coverage does; with
    // edge anti-aliasing that coverage is partial along the edges, which a stencil cannot hold.
    if (TreeCacheNodeCachedAsBitmap(maskee->GetData()) && TreeCacheNodeCachedAsBitmap(mask->GetData()))
        return MaskPrimitive::kLayerAlpha;
    if ((maskee->GetFlags() & kCacheEdgeAAMask) == kNodeEdgeAAOn) {
        // A rectangle mask still reports coverage and adds the rectangle bit to it, so a test for
        // the coverage bit holds for both.
        const NodeData* md = mask->GetData();
        if (md && (md->flags & kNodeRectangleMask))
            return MaskPrimitive::kLayerCoverage | MaskPrimitive::kLayerRectangle;
        return MaskPrimitive::kLayerCoverage;
    }
    return 0;
}

// Null for a node without a tree node, so callers test the result before using it.
const NodeData* TreeCacheNode::GetData() const {
    return node_ ? node_->GetRenderData() : nullptr;
}

void TreeCacheNode::Unfile() {
    // A filed node sits in a singly linked list of its root, and the root has to take it out.
    // Without this the list would keep a pointer to a node that may be deleted.
    if ((updateFlags_ & kUpdateFiled) && root_)
        root_->RemovePending(this);
    updateFlags_ &= ~uint32_t(kUpdateFiled);
    nextPending_ = nullptr;
}

void TreeCacheNode::UnlinkFromParent() {
    TreeCacheNode* p = parent_;
    if (!p)
        return;
    // The mask role decides which link is undone: a mask hangs in its parent's mask_ slot and is
    // not among the children. That is why kCacheIsMask must still be set when this runs.
    if (flags_ & kCacheIsMask) {
        // The slot is cleared only if it still holds this node, so a newer mask put there is left
        // in place.
        if (p->mask_ == this) {
            p->mask_ = nullptr;
            p->flags_ &= uint16_t(~kCacheHasMask);
        }
        flags_ &= uint16_t(~kCacheIsMask);
    } else if (p->IsContainerNode()) {
        static_cast<TreeCacheContainer*>(p)->UnlinkChild(this);
    }
    parent_ = nullptr;
}

void TreeCacheNode::InitFromData(HAL* hal, const NodeData* data, uint32_t depth) {
    InitFlags(this, hal, data, depth);
}

void TreeCacheNode::DetachFromRoot() {
    // The order matters: Unfile finds the pending list through root_, so root_ may be cleared only
    // afterwards. The mask follows its node, since a container's child links do not reach it.
    Unfile();
    root_ = nullptr;
    if (mask_)
        mask_->DetachFromRoot();
}

void TreeCacheNode::SetInMask(HAL*, uint16_t bit) {
    flags_ = uint16_t((flags_ & ~kCacheInMask) | (bit & kCacheInMask));
}

void TreeCacheNode::SetInScale9(HAL*, uint16_t bit) {
    const NodeData* data = GetData();
    // A node with its own scale-9 grid keeps the bit whatever the caller passes. Even the 0 handed
    // down by RemoveNode leaves it set while the data has a grid.
    if (data && data->GetState(kStateScale9Grid))
        bit = kCacheInScale9;
    flags_ = uint16_t((flags_ & ~kCacheInScale9) | (bit & kCacheInScale9));
}

void TreeCacheNode::SetEdgeAAMode(HAL*, uint16_t mode) {
    const NodeData* data = GetData();
    // A mode of 0 in the data means the node has no wish of its own and takes the inherited one.
    uint32_t own = data ? data->GetEdgeAAMode() : 0;
    // The node's own mode wins unless the subtree has it disabled.
    uint32_t use =
        (mode & kCacheEdgeAAMask) == kNodeEdgeAADisabled || own == 0 ? (mode & kCacheEdgeAAMask) : own;
    flags_ = uint16_t((flags_ & ~kCacheEdgeAAMask) | use);
}

void TreeCacheNode::Set3DInherited(HAL*, uint16_t) {}

void TreeCacheNode::RebuildRenderList(HAL*, uint32_t) {}

bool TreeCacheNode::GetRenderList(HAL*, TreeCacheRenderList* out, uint32_t) {
    // A plain node has nothing to draw, but out is reset so that a reused list does not keep stale
    // entries. A null out is accepted here.
    if (out) {
        out->entries = RenderEntryList();
        out->count = 0;
    }
    return false;
}

void TreeCacheNode::ReleaseCachedMeshes(HAL*) {}

// Puts n under parent as its mask or as the child following after, where a null after means first.
// It covers a new node, a move from another parent, and a new place among the same siblings; all
// three end by initialising n from data.
void TreeCacheNode::AttachChild(TreeCacheNode* n, HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                                const NodeData* data, uint32_t depth) {
    if (!n || !parent || n == parent || (!data && n->IsContainerNode()))
        return;
    bool asMask = data && data->IsMask();
    // A mask may hang on any node, whereas a child needs a container, and after must already
    // belong to that container.
    if (!asMask && (!parent->IsContainerNode() || (after && after->parent_ != parent))) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCache: child attached to a node without children\n");
        return;
    }
    // A change of role counts as a move too: a node that was a child of parent and now is its mask
    // has to leave the child links first.
    if (n->parent_ != parent || n->IsMaskNode() != asMask) {
        if (TreeCacheNode* old = n->parent_) {
            // The old parent's list was built with n in it, so that parent is filed for a rebuild
            // before n leaves.
            if (old->HasRenderList())
                MarkForUpdate(old->root_, old, kUpdateRebuildList);
            RemoveNode(n, hal);
        } else if (n->root_) {
            n->DetachFromRoot();
        }
        if (asMask) {
            // There is one mask slot, so the previous mask is removed first; otherwise it would
            // keep a parent_ that no longer refers to it.
            if (parent->mask_ && parent->mask_ != n)
                RemoveNode(parent->mask_, hal);
            parent->mask_ = n;
            parent->flags_ |= kCacheHasMask;
            n->flags_ |= kCacheIsMask;
            n->parent_ = parent;
            n->SetInMask(hal, kCacheInMask);
        } else {
            n->parent_ = parent;
            static_cast<TreeCacheContainer*>(parent)->LinkChildAfter(n, after);
        }
        // The inherited bits are handed down before InitFromData, which attaches the mask and
        // works from this node's flags.
        n->SetInScale9(hal, data && data->GetState(kStateScale9Grid)
                                ? uint16_t(kCacheInScale9)
                                : uint16_t(parent->flags_ & kCacheInScale9));
        n->SetEdgeAAMode(hal, uint16_t(parent->flags_ & kCacheEdgeAAMask));
    } else if (!asMask && n->prev_ != after) {
        auto* container = static_cast<TreeCacheContainer*>(parent);
        container->UnlinkChild(n);
        container->LinkChildAfter(n, after);
    }
    // When the parent itself has moved to another tree, n may still be filed with the old root. It
    // has to be taken off that list before root_ is overwritten.
    if (n->root_ && n->root_ != parent->root_)
        n->DetachFromRoot();
    n->depth_ = TreeCacheClampDepth(depth);
    // root_ must be set before InitFromData: attaching a mask there files the node, and
    // MarkForUpdate ignores a node whose root_ is not the given root.
    n->root_ = parent->root_;
    n->InitFromData(hal, data, depth + 1);
}

// Takes n out of the tree without deleting it. The unlink comes first because it relies on the
// mask flag, and the detach comes last; hal may be null.
void TreeCacheNode::RemoveNode(TreeCacheNode* n, HAL* hal) {
    if (!n)
        return;
    n->UnlinkFromParent();
    n->depth_ = 0;
    n->SetInMask(hal, 0);
    n->SetInScale9(hal, 0);
    n->DetachFromRoot();
}

void TreeCacheNode::InvalidateAncestorLists(TreeCacheNode* n) {
    for (TreeCacheNode* a = n ? n->parent_ : nullptr; a; a = a->parent_) {
        if (a->IsContainerNode()) {
            auto* c = static_cast<TreeCacheContainer*>(a);
            // An unbuilt list holds none of n's entries, and no list above holds them through it
            // (a list is only reset with those above it, or once it is off its parent): the rest
            // of the way up is done, so a deep tree taken apart from its leaves stays linear.
            if (!c->list_.IsBuilt() && !c->out_.IsBuilt())
                return;
            // The lists are emptied at once rather than marked for a later rebuild, since they
            // point directly at entries that are about to disappear.
            c->list_ = TreeCacheRenderList();
            c->out_ = TreeCacheRenderList();
        }
    }
}

void TreeCacheNode::MarkForUpdate(TreeCacheRoot* root, TreeCacheNode* n, uint32_t bits) {
    // A detached node is never filed: nothing would ever take it off the list.
    if (!root || !n || n->root_ != root)
        return;
    // The filed bit keeps a node from entering the list twice, which would turn the singly linked
    // list into a loop. A second call merely adds its bits.
    if (!(n->updateFlags_ & kUpdateFiled)) {
        n->nextPending_ = root->pendingHead_;
        root->pendingHead_ = n;
        n->updateFlags_ |= kUpdateFiled;
    }
    // Filing is controlled by this function alone, so the filed bit is stripped from bits. Passing
    // 0 is valid and just makes the next update visit the node.
    n->updateFlags_ |= bits & ~uint32_t(kUpdateFiled);
}

// Used while an update may be running. Once the root is sorted, the node goes straight into the
// bucket of its depth, so a parent filed in the top-down pass is still rebuilt by the bottom-up
// pass of the same update.
void TreeCacheNode::MarkForUpdateSorted(TreeCacheRoot* root, TreeCacheNode* n, uint32_t bits) {
    if (!root || !n || n->root_ != root)
        return;
    // A filed node is already linked in a list or bucket, so only its bits may change; linking it
    // again would break the chain it is in.
    if (!root->sorted_ || (n->updateFlags_ & kUpdateFiled)) {
        MarkForUpdate(root, n, bits);
        return;
    }
    n->updateFlags_ |= bits & ~uint32_t(kUpdateFiled);
    root->PushToBucket(n);
}

void TreeCacheNode::SortPendingUpdates(TreeCacheRoot* root) {
    if (!root)
        return;
    TreeCacheNode* n = root->pendingHead_;
    root->pendingHead_ = nullptr;
    root->sorted_ = 1;
    while (n) {
        // The next pointer is read first, because the buckets link nodes through the same
        // nextPending_ field.
        TreeCacheNode* next = n->nextPending_;
        root->PushToBucket(n);
        n = next;
    }
}

void TreeCacheNode::InitFlags(TreeCacheNode* n, HAL* hal, const NodeData* data, uint32_t depth) {
    // Inherited and data-driven bits are dropped and worked out afresh, so nothing from a former
    // parent survives; the other bits, such as the culled mark, stay.
    uint16_t f = uint16_t(n->flags_ & ~(kCacheInMask | kCacheInScale9 | kCache3D | kCacheVisible));
    if (f & kCacheIsMask)
        f |= kCacheInMask;
    if (data->GetState(kStateScale9Grid))
        f |= kCacheInScale9;
    // The parent's bits are copied as they are now, so a parent has to be initialised before its
    // children.
    if (n->parent_)
        f |= n->parent_->flags_ & (kCacheInMask | kCacheInScale9);
    // These bits are copied without translation, so they must keep the same positions in the node
    // data's flags and in flags_.
    f |= data->flags & (kCache3D | kCacheVisible);
    n->flags_ = f;
    UpdateMaskNode(n, hal, data, depth, true);
}

// Brings the mask node in line with the mask state. With create set the mask is made or attached
// anew in any case; otherwise this happens only when the mask's live cache node is not the one in
// mask_.
void TreeCacheNode::UpdateMaskNode(TreeCacheNode* n, HAL* hal, const NodeData* data, uint32_t depth,
                                   bool create) {
    bool changed = false;
    const NodeState* state = data->HasMask() ? data->GetState(kStateMask) : nullptr;
    auto* maskEntry = state ? static_cast<TreeNode*>(state->value) : nullptr;
    const NodeData* maskData = maskEntry ? maskEntry->GetRenderData() : nullptr;
    // A node named as its own mask is refused, as it would become its own parent. It is then
    // treated like a missing mask, and any old mask is removed.
    if (maskData && maskData->IsMask() && maskEntry != n->node_) {
        TreeCacheNode* current = maskEntry->HasLiveRenderObject() ? maskEntry->GetRenderObject() : nullptr;
        if (create || !current || n->mask_ != current) {
            TreeCacheNode* made = maskData->UpdateCacheNode(hal, n, nullptr, maskEntry, depth);
            changed = made != nullptr;
        }
    } else if (n->mask_) {
        RemoveNode(n->mask_, hal);
        changed = true;
    }
    if (changed) {
        // The mask effect follows the mask node at the next render list.
        // Filed too, so the next update culls against the new mask.
        n->updateFlags_ |= kUpdateMaskChanged;
        MarkForUpdate(n->root_, n, n->HasRenderList() ? kUpdateRebuildList : 0u);
    }
}

// Decides whether n is culled, refreshes its effect placements and walks its mask. The returned
// flags are for the nodes below: kTraverseCull is missing from them when n is culled or hidden.
uint32_t TreeCacheNode::UpdateCulling(TreeCacheNode* n, HAL* hal, const NodeData* data,
                                      TreeCacheTransformState& state, uint32_t flags) {
    bool culled = false;
    uint32_t reason = 0;
    // The tests need the whole transform in matrix2D. As soon as a 3D matrix takes part, matrix2D
    // is just a piece of it, and the mask and bounds tests are skipped.
    const bool on2D = (flags & kTraverse2D) && !(flags & kTraverse3D);
    const RectF& v = state.visibleRect;
    const RectF cull(v.x1 * kTreeCacheTwipsPerPixel, v.y1 * kTreeCacheTwipsPerPixel,
                     v.x2 * kTreeCacheTwipsPerPixel, v.y2 * kTreeCacheTwipsPerPixel);
    if (flags & kTraverseCull) {
        const bool rotated = n->root_ && n->root_->GetOrientation() != 0;
        if (n->mask_ && n->root_ && on2D && !rotated) {
            RectF area;
            Matrix2x4 placement;
            uint32_t r =
                GetMaskBounds(n, &area, &placement, state.matrix2D, (data->flags & kNodeInvertedMask) != 0);
            // Result 1 means the mask does not touch the content at all; with 2 there is an area,
            // which may still lie outside the view. Result 0 decides nothing.
            if (r == 1 || (r == 2 && !cull.Intersects(state.matrix2D.TransformRectBounds(area)))) {
                culled = true;
                reason = 1;
            }
        }
        if (n->effects_ && on2D) {
            // The mask's placement is refreshed on every culling walk, the layers' only when a
            // transform changed or a layer lies at or above the node.
            bool layers = (flags & (kTraverseMatrix | kTraverseCxform | kTraverseLayerAbove)) != 0;
            if (n->PlaceEffects(hal, state.matrix2D, layers) && n->parent_)
                MarkForUpdateSorted(n->root_, n->parent_, kUpdateRebuildList);
        }
        if (!culled && (flags & kTraverseLeaf)) {
            const Cxform& c = state.cxform;
            // Both parts of the alpha must be negligible: a multiplier of 0 with an added 0.5
            // still shows. Leaves in a mask are exempt, because a mask can clip by the coverage of
            // its shapes whatever their alpha.
            if (std::fabs(c.M[Cxform::kMul][Cxform::kA]) < 0.001f &&
                std::fabs(c.M[Cxform::kAdd][Cxform::kA]) < 0.003921569f && !(n->flags_ & kCacheInMask)) {
                culled = true;
                reason = 2;
            }
        }
        if (!culled && n->root_ && on2D) {
            RectF b = state.matrix2D.TransformRectBounds(data->bounds);
            if (!cull.Intersects(b)) {
                culled = true;
                reason = 3;
            }
        }
    }
    // The root is never culled, nor is anything under a root with an orientation. A node whose
    // flat bounds are off screen also stays when it has 3D descendants, since those can reach
    // places the 2D bounds do not show.
    if (n->root_ == n || (n->root_ && n->root_->GetOrientation() != 0) ||
        (reason == 3 && (data->flags & kNodeHas3DDescendant)))
        culled = false;
    // Only a change files the parent, so a steady scene rebuilds nothing. Without kTraverseCull
    // the answer is not culled, and a node culled earlier returns to its parent's list here.
    if (culled != n->IsCulled()) {
        n->flags_ = uint16_t(culled ? (n->flags_ | kCacheCulled) : (n->flags_ & ~kCacheCulled));
        if (n->parent_)
            MarkForUpdateSorted(n->root_, n->parent_, kUpdateRebuildList);
    }
    if (culled || !n->IsDrawable())
        flags &= ~uint32_t(kTraverseCull);
    // No child walk reaches the mask, so its subtree is updated from here, even when n itself is
    // culled.
    if (TreeCacheNode* m = n->mask_) {
        if (const NodeData* md = m->GetData()) {
            TreeCacheTransformState ms = state;
            // Placed like the matrix: the mask's own colour transform over the one it is drawn
            // under (an alpha mask clips by its transformed alpha).
            ms.cxform.SetProduct(md->cxform, state.cxform);
            if (md->Is3D()) {
                // A 3D mask needs one full matrix: the 2D matrix lifted to 3D, or the 3D matrix
                // with any 2D part folded in, and then the mask's own matrix innermost. The walk
                // goes on with the 3D flag alone, so the 2D part is not applied twice.
                Matrix3x4 full(state.matrix2D);
                if (flags & kTraverse3D) {
                    full = state.matrix3D;
                    if (flags & kTraverse2D)
                        full.MultiplyByMatrix2x4(state.matrix3D, state.matrix2D);
                }
                full.Prepend(md->matrix);
                ms = TreeCacheTransformState(state, full);
                m->UpdateChildSubtree(hal, md, ms, (flags & ~uint32_t(kTraverse2D)) | kTraverse3D);
            } else {
                ms.matrix2D.SetProduct(md->GetMatrix(), state.matrix2D);
                m->UpdateChildSubtree(hal, md, ms, flags);
            }
        }
    }
    return flags;
}

// Runs in four steps: sort the filed nodes by depth, walk down for transforms and culling, walk up
// for render lists, then empty the buckets. Down must come before up, because culling changes file
// parents whose lists the second pass rebuilds.
void TreeCacheNode::UpdateTree(TreeCacheRoot* root, HAL* hal) {
    if (!root)
        return;
    // Nodes filed since an earlier sort wait on the pending list, so it is sorted in again even if
    // the buckets are already in use.
    if (!root->sorted_ || root->pendingHead_)
        SortPendingUpdates(root);
    static thread_local std::unordered_map<const TreeCacheNode*, bool> layerMemo;
    static thread_local std::vector<const TreeCacheNode*> layerPath;
    // The memo is keyed by node address and holds for one update only: between updates nodes can
    // be deleted and their filters or blend modes can change.
    if (!layerMemo.empty())
        layerMemo.clear();
    // The pass number is cut to 30 bits because walkedBy_ keeps it above two low bits, which
    // record what that walk covered.
    const uint32_t pass = ++updatePass_ & 0x3FFFFFFF;
    // Top-down: transforms, colour transforms and culling.
    for (uint32_t d = 0; d < root->usedDepths_; ++d) {
        for (TreeCacheNode* q = root->buckets_[d]; q; q = q->nextPending_) {
            const NodeData* data = q->GetData();
            if (!data)
                continue;
            // The update bits for matrix and colour are used directly as traverse flags, so the
            // two sets must keep the same values.
            uint32_t a = q->updateFlags_ & (kUpdateMatrix | kUpdateCxform);
            if (q->updateFlags_ & kUpdateScale9) {
                q->SetInScale9(hal, q->parent_ ? uint16_t(q->parent_->flags_ & kCacheInScale9) : uint16_t(0));
                q->updateFlags_ &= ~uint32_t(kUpdateScale9);
                // A changed scale-9 state counts as a matrix change, so that the subtree is walked
                // again with the new flag.
                a |= kTraverseMatrix;
            }
            if (q->updateFlags_ & kUpdate3D) {
                q->flags_ = uint16_t((q->flags_ & ~kCache3D) | (data->flags & kNode3D));
                q->Set3DInherited(hal, 0);
                q->updateFlags_ &= ~uint32_t(kUpdate3D);
                a |= kTraverseMatrix;
            }
            if (q->updateFlags_ & kUpdateMaskChanged)
                a |= kTraverseMatrix;
            // This can be the sole reason for a walk: a node filed just for new content still gets
            // one when a layer at or above it may need a new placement.
            if (TreeCacheLayerAtOrAbove(q, layerMemo, layerPath))
                a |= kTraverseLayerAbove;
            // Nothing to do on the way down; the node stays in its bucket for the bottom-up pass.
            if (!a)
                continue;
            // Deep in a tree, a node an ancestor's walk of this pass went through with what it
            // asks for needs no walk of its own: each new node of a long chain would otherwise
            // walk everything below it. Shallow trees keep their own walks as they always had.
            if (q->depth_ > kTreeCacheShallowLevels && (q->walkedBy_ >> 2) == pass &&
                (a & (kTraverseMatrix | kTraverseCxform) & ~q->walkedBy_) == 0) {
                q->updateFlags_ &= ~uint32_t(kUpdateMatrix | kUpdateCxform);
                continue;
            }

            // The state starts with the node's own values and gathers its ancestors' on the way
            // up. The flags begin with exactly one of kTraverse2D and kTraverse3D and say which
            // matrix holds the transform so far.
            TreeCacheTransformState state;
            state.visibleRect = root->cullRect_;
            bool is3D = data->Is3D();
            if (is3D)
                state.matrix3D = data->matrix;
            else
                state.matrix2D = data->GetMatrix();
            state.cxform = data->cxform;
            state.SetViewState(TreeCacheViewState(data));
            state.SetProjectionState(TreeCacheProjectionState(data));
            uint32_t f = a | (root->visible_ ? uint32_t(kTraverseCull) : 0u) |
                         (is3D ? uint32_t(kTraverse3D) : uint32_t(kTraverse2D));
            if (!q->IsContainerNode())
                f |= kTraverseLeaf;
            bool pendingTransform = false;
            for (TreeCacheNode* p = q->parent_; p; p = p->parent_) {
                const NodeData* pd = p->GetData();
                if (!pd)
                    break;
                // Below a hidden ancestor nothing is drawn, so the culling tests are dropped for
                // this walk.
                if (!p->IsDrawable())
                    f &= ~uint32_t(kTraverseCull);
                // The transform stays 2D until the first 3D node on the way up and is 3D from
                // there on. For a 2D leaf in a 3D parent under a 2D root, the leaf's matrix is
                // lifted into matrix3D at the parent and the root's matrix is then applied to
                // that.
                if (pd->Is3D()) {
                    if (f & kTraverse2D) {
                        Matrix3x4 m(state.matrix2D);
                        if (f & kTraverse3D)
                            m.MultiplyByMatrix2x4(state.matrix3D, state.matrix2D);
                        state.matrix3D.SetProduct(pd->matrix, m);
                        // The 2D part now lives in matrix3D, so it is reset to keep it from being
                        // applied a second time.
                        state.matrix2D = Matrix2x4::Identity;
                        f = (f & ~uint32_t(kTraverse2D)) | kTraverse3D;
                    } else {
                        state.matrix3D.SetProduct(pd->matrix, state.matrix3D);
                    }
                } else if (f & kTraverse3D) {
                    if (f & kTraverse2D) {
                        state.matrix3D.MultiplyByMatrix2x4(state.matrix3D, state.matrix2D);
                        state.matrix2D = Matrix2x4::Identity;
                        f &= ~uint32_t(kTraverse2D);
                    }
                    state.matrix3D.PremultiplyByMatrix2x4(pd->GetMatrix(), state.matrix3D);
                } else {
                    state.matrix2D.Append(pd->GetMatrix());
                }
                // Stays set for the rest of the climb, so a layer also learns of a pending change
                // in an ancestor between it and q.
                pendingTransform |= (p->updateFlags_ & (kUpdateMatrix | kUpdateCxform)) != 0;
                bool layer = false;
                if (TreeCacheHasCachedFilters(pd)) {
                    layer = true;
                    if (pendingTransform) {
                        p->updateFlags_ |= 0x1200000;
                        MarkForUpdateSorted(root, p->parent_, kUpdateRebuildList);
                    }
                } else if (TreeCacheNeedsBlendLayer(pd)) {
                    layer = true;
                    if (TreeCacheBlendMode(pd) == 2)
                        f |= kTraverseInBlendLayer;
                    if (pendingTransform) {
                        p->updateFlags_ |= 0x1020000;
                        MarkForUpdateSorted(root, p->parent_, kUpdateRebuildList);
                    }
                }
                // Beyond the first layer met, ancestors add no more colour, while the matrices
                // keep accumulating up to the top.
                if (!(f & kTraverseInLayer))
                    state.cxform.SetProduct(state.cxform, pd->cxform);
                if (layer)
                    f |= kTraverseInLayer;
                // The nearest state wins: a view or projection already found at q or a lower
                // ancestor is not replaced.
                if (!state.viewState)
                    state.SetViewState(TreeCacheViewState(pd));
                if (!state.projectionState)
                    state.SetProjectionState(TreeCacheProjectionState(pd));
            }
            q->UpdateChildSubtree(hal, data, state, f);
            // The bits are cleared after the walk, which has brought the subtree up to date.
            q->updateFlags_ &= ~uint32_t(kUpdateMatrix | kUpdateCxform);
        }
    }
    // Bottom-up: render lists, each node after its children.
    for (uint32_t d = root->usedDepths_; d-- > 0;) {
        for (TreeCacheNode* q = root->buckets_[d]; q; q = q->nextPending_) {
            if (q->updateFlags_ & (kUpdateRebuildList | kUpdateBounds)) {
                // A rebuild may file the parent, as mesh leaves do. The parent is at a smaller
                // depth, so this loop reaches it later and sees the finished child.
                q->RebuildRenderList(hal, 0);
                q->updateFlags_ &= ~uint32_t(kUpdateRebuildList | kUpdateBounds);
            }
            // Cleared for every node visited, so a node that still has the bit in the loop below
            // was filed after its depth had been passed. One filed at depth 7 while depth 4 is
            // being rebuilt is an example.
            q->updateFlags_ &= ~uint32_t(kUpdateFiled);
        }
    }
    // Nodes filed below a depth already passed stay filed for the next update.
    uint32_t used = root->usedDepths_;
    for (uint32_t d = 0; d < used; ++d) {
        TreeCacheNode* q = root->buckets_[d];
        root->buckets_[d] = nullptr;
        while (q) {
            // Saved first, because both branches below overwrite nextPending_.
            TreeCacheNode* next = q->nextPending_;
            if (q->updateFlags_ & kUpdateFiled) {
                q->nextPending_ = root->pendingHead_;
                root->pendingHead_ = q;
            } else {
                q->nextPending_ = nullptr;
            }
            q = next;
        }
    }
    root->usedDepths_ = 0;
    // From here on MarkForUpdateSorted files on the plain pending list again.
    root->sorted_ = 0;
}

// Returns 0 when there is nothing to draw, 1 when the layer fits whole and 2 when it was cut to
// the visible area. On 0 the outputs are left untouched, so the caller has to supply its own
// placement.
uint32_t TreeCacheNode::GetLayerBounds(const TreeCacheNode* n, RectF* outPixels, Matrix2x4* placement,
                                       const Matrix2x4& full) {
    const NodeData* data = n ? n->GetData() : nullptr;
    if (!data || !n->root_)
        return 0;
    // The accumulated matrix already ends in the viewport's pixels.
    RectF b = full.TransformRectBounds(data->bounds);
    // Room around the visible area for what the filters spread into it.
    RectF margins;
    // The margins come in twips and the area is in pixels, hence the division: 40 twips widen it
    // by 2 pixels.
    data->ExpandBoundsByFilters(margins);
    const float pad = 32.0f;
    const RectF& c = n->root_->GetCullRect();
    RectF area(
        c.x1 - pad + margins.x1 / kTreeCacheTwipsPerPixel, c.y1 - pad + margins.y1 / kTreeCacheTwipsPerPixel,
        c.x2 + pad + margins.x2 / kTreeCacheTwipsPerPixel, c.y2 + pad + margins.y2 / kTreeCacheTwipsPerPixel);
    if (b.IsEmpty() || !area.Intersects(b))
        return 0;
    uint32_t result = 1;
    // With a view from 0 to 800 and no filter margins the area runs from -32 to 832, so a layer
    // from -500 to 900 is cut to that range and the result is 2.
    if (b.x1 < area.x1 || b.y1 < area.y1 || b.x2 > area.x2 || b.y2 > area.y2) {
        b = RectF(std::max(b.x1, area.x1), std::max(b.y1, area.y1), std::min(b.x2, area.x2),
                  std::min(b.y2, area.y2));
        result = 2;
    }
    // Rounded outward to whole pixels so that no partly covered pixel is lost: 10.3 to 20.2
    // becomes 10 to 21.
    b = RectF(std::floor(b.x1), std::floor(b.y1), std::ceil(b.x2), std::ceil(b.y2));
    if (b.IsEmpty())
        return 0;
    if (outPixels)
        *outPixels = b;
    // The matrix maps the unit square onto the rectangle. For 10,20 to 110,70 the scales are 100
    // and 50 and the offsets 10 and 20.
    if (placement)
        *placement = Matrix2x4(b.x2 - b.x1, 0, 0, b.x1, 0, b.y2 - b.y1, 0, b.y1);
    return result;
}

// Returns 0 without data, mask or root, 1 when a normal mask misses the content, and 2 with the
// area filled in. The area is in n's own space, while the placement goes on through full.
uint32_t TreeCacheNode::GetMaskBounds(const TreeCacheNode* n, RectF* out, Matrix2x4* placement,
                                      const Matrix2x4& full, bool inverted) {
    const NodeData* data = n ? n->GetData() : nullptr;
    const NodeData* md = n && n->mask_ ? n->mask_->GetData() : nullptr;
    if (!data || !md || !n->root_)
        return 0;
    RectF maskRect = md->GetMatrix().TransformRectBounds(md->bounds);
    const RectF& own = data->bounds;
    // An inverted mask that misses the content hides none of it, so that case goes on to an area
    // instead of returning 1.
    if (!inverted && (maskRect.IsEmpty() || !maskRect.Intersects(own)))
        return 1;
    // The area takes in both mask and content. A mask from 0 to 1000 and content from 200 to 3000
    // give 0 to 3000, and with the padding -160 to 3160.
    RectF area = maskRect;
    area.Union(own);
    // Eight pixels of room, rounded outward to whole twips.
    const float pad = 8.0f * kTreeCacheTwipsPerPixel;
    area = RectF(std::floor(area.x1 - pad), std::floor(area.y1 - pad), std::ceil(area.x2 + pad),
                 std::ceil(area.y2 + pad));
    if (out)
        *out = area;
    if (placement) {
        // A rectangle mask is placed exactly: the HAL may clip to it without drawing it.
        if (!inverted && (md->flags & kNodeRectangleMask)) {
            const RectF& b = md->bounds;
            *placement = Matrix2x4(b.x2 - b.x1, 0, 0, b.x1, 0, b.y2 - b.y1, 0, b.y1);
            // The order is from the inside out: unit square to the mask's bounds, then the mask's
            // matrix into n's space, and full last.
            placement->Append(md->GetMatrix());
        } else {
            *placement = Matrix2x4(area.x2 - area.x1, 0, 0, area.x1, 0, area.y2 - area.y1, 0, area.y1);
        }
        placement->Append(full);
    }
    return 2;
}

void TreeCacheNode::GetAccumulatedMatrix(const TreeCacheNode* n, Matrix2x4* out) {
    *out = Matrix2x4::Identity;
    // Goes from n up to the top, n's own matrix innermost. A node without data is skipped here,
    // whereas the colour and view walks below stop at one.
    for (; n; n = n->parent_) {
        if (const NodeData* d = n->GetData())
            out->Append(d->GetMatrix());
    }
}

void TreeCacheNode::GetAccumulatedCxform(const TreeCacheNode* n, Cxform* out) {
    *out = Cxform::Identity;
    for (; n; n = n->parent_) {
        const NodeData* d = n->GetData();
        if (!d)
            break;
        out->SetProduct(*out, d->cxform);
        // The product ends below a parent cached through its filters: neither that parent's colour
        // transform nor any above it is included. A blend layer does not end it.
        if (n->parent_) {
            const NodeData* pd = n->parent_->GetData();
            if (pd && TreeCacheHasCachedFilters(pd))
                break;
        }
    }
}

void TreeCacheNode::GetViewProjection3D(const TreeCacheNode* n, Matrix4x4* out) {
    const ViewMatrixState* view = nullptr;
    const ProjectionMatrixState* projection = nullptr;
    // View and projection are looked up independently, so they may come from different ancestors;
    // for each the one nearest to n counts.
    for (; n && !(view && projection); n = n->parent_) {
        const NodeData* d = n->GetData();
        if (!d)
            break;
        if (!view)
            view = TreeCacheViewState(d);
        if (!projection)
            projection = TreeCacheProjectionState(d);
    }
    // One without the other is not used: the result is then the identity.
    if (view && projection)
        out->MultiplyByMatrix3x4(projection->matrix, view->matrix);
    else
        *out = Matrix4x4::Identity;
}

} // namespace Render
} // namespace Rediduduv
