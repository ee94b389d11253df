// Container cache nodes: child list upkeep against the data's child array, the update walk into
// the children, inherited flags, and render lists gathered from the children.
#include "render/tree_cache/TreeCacheContainer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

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

// The frames of a walk that keeps state per level, in heap memory: made on first need and kept
// for the next walk, so that a frame drawn again allocates nothing. A frame keeps its address
// while it is in use; a walk started from inside another (a mask's) takes the frames above.
template <class Frame> class TreeCacheFrameStack {
public:
    // Null when no memory is left for a new frame.
    Frame* Push() {
        if (used_ == frames_.size()) {
            Frame* made = new (std::nothrow) Frame();
            if (!made)
                return nullptr;
            frames_.emplace_back(made);
        }
        return frames_[used_++].get();
    }
    void Pop() { --used_; }
    Frame* Top() const { return frames_[used_ - 1].get(); }
    size_t GetUsed() const { return used_; }

private:
    std::vector<std::unique_ptr<Frame>> frames_;
    size_t used_ = 0;
};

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

template <class Enter, class Leave> void TreeCacheContainer::WalkSubtree(Enter&& enter, Leave&& leave) {
    // Down through first children, along siblings and back up through the parent links: a tree
    // as deep as content makes it takes no stack at all.
    TreeCacheNode* c = firstChild_;
    while (c) {
        if (enter(c)) {
            if (TreeCacheNode* first = static_cast<TreeCacheContainer*>(c)->firstChild_) {
                c = first;
                continue;
            }
            leave(c);
        }
        while (!c->next_) {
            c = c->parent_;
            if (c == this || !c)
                return;
            leave(c);
        }
        c = c->next_;
    }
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
        n->plainContainer_ = 1;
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
    // A plain container attached while a subtree is being made waits its turn here instead of
    // making its own children from inside its parent's: the subtree is made in the same order,
    // each node before its children and a node's mask and children in the order they attach.
    struct Pending {
        TreeCacheContainer* node;
        const NodeData* data;
        uint32_t depth;
    };
    static thread_local std::vector<Pending> pending;
    static thread_local bool making = false;
    if (making && plainContainer_) {
        pending.push_back(Pending{this, data, depth});
        return;
    }
    const bool outer = !making;
    making = true;
    auto make = [hal](TreeCacheContainer* n, const NodeData* d, uint32_t childDepth) {
        const size_t mark = pending.size();
        InitFlags(n, hal, d, childDepth);
        n->SyncChildren(hal, d, childDepth, false);
        // Taken from the back: the first attached goes first.
        std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
    };
    make(this, data, depth);
    if (!outer)
        return;
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        make(next.node, next.data, next.depth);
    }
    making = false;
}

void TreeCacheContainer::DetachOwn() {
    TreeCacheNode::DetachFromRoot();
    list_ = TreeCacheRenderList();
    out_ = TreeCacheRenderList();
}

void TreeCacheContainer::DetachFromRoot() {
    DetachOwn();
    WalkSubtree(
        [](TreeCacheNode* c) {
            if (!c->plainContainer_) {
                c->DetachFromRoot();
                return false;
            }
            static_cast<TreeCacheContainer*>(c)->DetachOwn();
            return true;
        },
        [](TreeCacheNode*) {});
}

void TreeCacheContainer::UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                                            uint32_t flags) {
    // One frame per plain container on the way down: the transform it passes its children and
    // the layer flags it was given.
    struct Frame {
        TreeCacheTransformState state;
        TreeCacheContainer* node;
        TreeCacheNode* cur; // the child last updated; null before the first
        uint32_t flags;
        int32_t blend;
        bool cachedFilters;
        bool blendLayer;
    };
    static thread_local TreeCacheFrameStack<Frame> stack;

    // A container's own part, before its children.
    auto enter = [hal](Frame* f, TreeCacheContainer* n, const NodeData* d, TreeCacheTransformState& st,
                       uint32_t fl) {
        fl = UpdateCulling(n, hal, d, st, fl);
        n->bounds_ = d->parentBounds;
        n->flags_ &= uint16_t(~kCacheBoundsChanged);
        f->cachedFilters = TreeCacheContainerHasCachedFilters(d);
        f->blend = TreeCacheContainerBlendMode(d);
        f->blendLayer = (GetBlendModeStateFlags(f->blend) & 1) != 0;
        if (f->blendLayer && f->blend != 2 && !(fl & kTraverseInBlendLayer) && n->root_)
            n->root_->SetLayer((hal && (hal->GetConfigFlags() & HAL::kConfigNoBlendLayers)) ? false : true);
        f->node = n;
        f->cur = nullptr;
        f->flags = fl;
    };

    const size_t base = stack.GetUsed();
    Frame* first = stack.Push();
    if (!first) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheContainer: no memory to update a subtree\n");
        return;
    }
    enter(first, this, data, state, flags);
    first->state = state;
    while (stack.GetUsed() > base) {
        Frame* f = stack.Top();
        TreeCacheNode* c = f->cur ? f->cur->next_ : f->node->firstChild_;
        f->cur = c;
        if (!c) {
            stack.Pop();
            continue;
        }
        const NodeData* cd = c->GetData();
        if (!cd)
            continue;
        const TreeCacheTransformState& ps = f->state;
        const uint32_t pf = f->flags;
        uint32_t own = c->updateFlags_ & (kUpdateMatrix | kUpdateCxform);
        c->updateFlags_ &= ~own;
        uint32_t cf = (pf & ~uint32_t(kTraverseLeaf | kTraverse2D | kTraverse3D)) | own;
        if (!c->IsContainerNode())
            cf |= kTraverseLeaf;

        // The full 3D transform so far: the 3x4 matrix after the 2D one when both are in use.
        Matrix3x4 full3D(ps.matrix2D);
        if (pf & kTraverse3D) {
            full3D = ps.matrix3D;
            if (pf & kTraverse2D)
                full3D.MultiplyByMatrix2x4(ps.matrix3D, ps.matrix2D);
        }
        TreeCacheTransformState cs(ps, full3D);
        if (cd->Is3D()) {
            cs.matrix3D.SetProduct(full3D, cd->matrix);
            cf |= kTraverse3D;
        } else if (pf & kTraverse3D) {
            cs.matrix2D = cd->GetMatrix();
            cf |= kTraverse3D | kTraverse2D;
        } else {
            cs = ps;
            cs.matrix2D.SetProduct(cd->GetMatrix(), ps.matrix2D);
            cf |= kTraverse2D;
        }
        if (const NodeState* view = cd->GetState(kStateViewMatrix))
            cs.SetViewState(FromStateValue<ViewMatrixState>(view->value));
        if (const NodeState* projection = cd->GetState(kStateProjectionMatrix))
            cs.SetProjectionState(FromStateValue<ProjectionMatrixState>(projection->value));

        if (f->cachedFilters) {
            cf |= kTraverseInLayer;
            cs.cxform = cd->cxform;
        } else if (f->blendLayer) {
            cf |= f->blend == 2 ? uint32_t(kTraverseInLayer | kTraverseInBlendLayer)
                                : uint32_t(kTraverseInLayer);
            cs.cxform = cd->cxform;
        } else {
            cs.cxform.SetProduct(cd->cxform, ps.cxform);
        }
        c->walkedBy_ = (updatePass_ << 2) | (cf & (kTraverseMatrix | kTraverseCxform));
        if (c->plainContainer_) {
            if (Frame* child = stack.Push()) {
                enter(child, static_cast<TreeCacheContainer*>(c), cd, cs, cf);
                child->state = cs;
                continue;
            }
        }
        c->UpdateChildSubtree(hal, cd, cs, cf);
    }
}

void TreeCacheContainer::SetInMask(HAL* hal, uint16_t bit) {
    TreeCacheNode::SetInMask(hal, bit);
    WalkSubtree(
        [hal, bit](TreeCacheNode* c) {
            if (c->IsMaskNode())
                return false;
            if (!c->plainContainer_) {
                c->SetInMask(hal, bit);
                return false;
            }
            c->TreeCacheNode::SetInMask(hal, bit);
            return true;
        },
        [](TreeCacheNode*) {});
}

// A container passes its children its own bits once it has taken the ones it was given, and goes
// into them only when its bits changed: the bits a child is given are its parent's.
template <class Set> void TreeCacheContainer::PassFlagsDown(uint16_t mask, uint16_t value, Set&& set) {
    const uint16_t before = flags_ & mask;
    set(this, value, true);
    if ((flags_ & mask) == before)
        return;
    WalkSubtree(
        [mask, &set](TreeCacheNode* c) {
            const uint16_t passed = c->parent_->flags_ & mask;
            if (!c->plainContainer_) {
                set(c, passed, false);
                return false;
            }
            const uint16_t was = c->flags_ & mask;
            set(c, passed, true);
            return (c->flags_ & mask) != was;
        },
        [](TreeCacheNode*) {});
}

void TreeCacheContainer::SetInScale9(HAL* hal, uint16_t bit) {
    PassFlagsDown(kCacheInScale9, bit, [hal](TreeCacheNode* c, uint16_t bits, bool own) {
        if (own)
            c->TreeCacheNode::SetInScale9(hal, bits);
        else
            c->SetInScale9(hal, bits);
    });
}

void TreeCacheContainer::SetEdgeAAMode(HAL* hal, uint16_t mode) {
    PassFlagsDown(kCacheEdgeAAMask, mode, [hal](TreeCacheNode* c, uint16_t bits, bool own) {
        if (own)
            c->TreeCacheNode::SetEdgeAAMode(hal, bits);
        else
            c->SetEdgeAAMode(hal, bits);
    });
}

// The 3D bit passed down is set from the first 3D container on and stays set below it; a 3D
// container reached with it set is not gone into.
void TreeCacheContainer::Set3DInherited(HAL* hal, uint16_t bit) {
    uint16_t pass = uint16_t((bit | flags_) & kCache3D);
    if ((bit & kCache3D) && (flags_ & kCache3D))
        return;
    const TreeCacheNode* setBy = nullptr; // the container below which pass took the bit
    WalkSubtree(
        [hal, &pass, &setBy](TreeCacheNode* c) {
            if (!c->plainContainer_) {
                c->Set3DInherited(hal, pass);
                return false;
            }
            if ((pass & kCache3D) && (c->flags_ & kCache3D))
                return false;
            if (!pass && (c->flags_ & kCache3D)) {
                pass = kCache3D;
                setBy = c;
            }
            return true;
        },
        [&pass, &setBy](TreeCacheNode* c) {
            if (c == setBy) {
                pass = 0;
                setBy = nullptr;
            }
        });
}

void TreeCacheContainer::ReleaseCachedMeshes(HAL* hal) {
    WalkSubtree(
        [hal](TreeCacheNode* c) {
            if (c->plainContainer_)
                return true;
            c->ReleaseCachedMeshes(hal);
            return false;
        },
        [](TreeCacheNode*) {});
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
    // One frame per plain container whose list is being built: the list so far, the pattern
    // still open for merging and the rectangles merged into it.
    struct Frame {
        TreeCacheContainer* node;
        TreeCacheNode* cur; // the child last taken; null before the first
        TreeCacheRenderList* out;
        TreeCacheRenderList built; // a child's list, built aside as GetRenderList does
        std::optional<TreeCacheRectList> rects;
        BundlePattern pending;
        RectF gathered;
        bool rectsFull;
        bool any;
    };
    static thread_local TreeCacheFrameStack<Frame> stack;
    const bool noMerge = (flags & 1) != 0;

    auto start = [](Frame* f, TreeCacheContainer* n, TreeCacheRenderList* o) {
        f->node = n;
        f->cur = nullptr;
        f->out = o;
        o->entries = RenderEntryList();
        o->count = 0;
        // Rectangles of the lists merged into the pending one. When the list cannot grow every
        // new rectangle counts as overlapping, which only ever merges less.
        f->rects.emplace(&n->rects_);
        f->rectsFull = false;
        f->pending = BundlePattern();
        f->gathered = RectF();
        f->any = false;
    };
    // Adds child c's list to f's.
    auto take = [noMerge](Frame* f, TreeCacheNode* c, const TreeCacheRenderList& childList) {
        const uint16_t depth = f->node->depth_;
        TreeCacheRectList& rects = *f->rects;
        BundlePattern l = TreeCachePatternOf(childList);
        // Chains this node (or an ancestor) merged last time are made again below.
        l.Split(uint32_t(depth) + 1);
        RectF r = c->bounds_;
        if (c->mask_)
            r.Union(c->mask_->bounds_);
        if (!r.IsEmpty()) {
            if (!f->any)
                f->gathered = r;
            else
                f->gathered.Union(r);
            f->any = true;
        }
        const uint32_t size = childList.GetSize();
        if (size > kTreeCacheMergeLimit) {
            TreeCacheAppendList(f->out, f->pending);
            f->pending = BundlePattern();
            TreeCacheAppendList(f->out, l);
            rects.Clear();
            f->rectsFull = false;
            return;
        }
        bool merged = false;
        if (f->pending.Size && !noMerge && !(c->flags_ & kCache3D)) {
            bool overlaps = f->rectsFull || rects.Overlaps(r);
            if (!overlaps)
                merged = f->pending.Merge(l, depth);
            else if (f->pending.Size == 1 && size == 1 && f->pending.First->Key == l.First->Key)
                merged = f->pending.Merge(l, depth);
            if (merged) {
                TreeCacheMarkPatternBundles(f->pending);
                if (!rects.Add(r))
                    f->rectsFull = true;
            }
        }
        if (!merged) {
            TreeCacheAppendList(f->out, f->pending);
            f->pending = l;
            rects.Clear();
            f->rectsFull = !rects.Add(r);
        }
    };
    // The list is whole: the bounds follow the children's.
    auto finish = [](Frame* f) {
        TreeCacheContainer* n = f->node;
        TreeCacheAppendList(f->out, f->pending);
        if (f->any) {
            const NodeData* data = n->GetData();
            RectF b = data ? data->GetMatrix().TransformRectBounds(f->gathered) : f->gathered;
            if (data)
                b.Union(data->parentBounds);
            if (b != n->bounds_) {
                n->bounds_ = b;
                n->flags_ |= kCacheBoundsChanged;
            }
        }
        f->rects.reset();
    };

    const size_t base = stack.GetUsed();
    Frame* first = stack.Push();
    if (!first) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheContainer: no memory to build a render list\n");
        out->entries = RenderEntryList();
        out->count = 0;
        return;
    }
    start(first, this, out);
    while (stack.GetUsed() > base) {
        Frame* f = stack.Top();
        TreeCacheNode* c = f->cur ? f->cur->next_ : f->node->firstChild_;
        f->cur = c;
        if (!c) {
            finish(f);
            stack.Pop();
            if (stack.GetUsed() == base)
                break;
            // The rest of GetRenderList for the child gone into.
            TreeCacheContainer* done = f->node;
            done->list_ = f->built;
            done->UpdateEffects(hal);
            done->WrapWithEffects(hal, done->list_, &done->out_, flags);
            const TreeCacheRenderList childList = done->out_;
            if (childList.GetSize() != 0)
                take(stack.Top(), done, childList);
            continue;
        }
        if (c->plainContainer_) {
            auto* cc = static_cast<TreeCacheContainer*>(c);
            if (cc->IsDrawable() && !cc->list_.IsBuilt()) {
                if (Frame* child = stack.Push()) {
                    start(child, cc, &child->built);
                    continue;
                }
            }
        }
        TreeCacheRenderList childList;
        if (c->GetRenderList(hal, &childList, flags))
            take(f, c, childList);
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
