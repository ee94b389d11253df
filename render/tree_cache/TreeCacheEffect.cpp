// Tree-cache effects: the keys each kind brackets a render list with, and the matrix handle of
// the area its primitive covers.
#include "render/tree_cache/TreeCacheEffect.h"

#include <cmath>

#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/NodeStates.h"
#include "render/hal/HAL.h"
#include "render/primitives/BundlePrimitives.h"
#include "render/tree_cache/TreeCacheNode.h"

namespace Rediduduv {
namespace Render {

namespace {

// A missing state reads as mode 0, so callers need no null check of their own.
int32_t TreeCacheEffectBlendMode(const NodeState* state) {
    return state ? StateValueToInt(state->value) : 0;
}

// Blend, filter, 3D and user-data effects: a start key from the state and a fixed end key.
class TreeCacheRangeEffect : public TreeCacheEffect {
public:
    TreeCacheRangeEffect(uint32_t kind, TreeCacheNode* node) : TreeCacheEffect(kind, node) {}

    // True means a key changed and the entry concerned has left its bundle. A null state is
    // treated like a null value, and a kind without a case here keeps its keys.
    bool Update(HAL*, const NodeState* state) override {
        void* v = state ? state->value : nullptr;
        switch (kind_) {
        case kBlendMode: {
            uint32_t mode = uint32_t(TreeCacheEffectBlendMode(state));
            return SetKeys(SortKey::BlendStart(mode), SortKey::BlendEnd(mode));
        }
        case kFilters: {
            const FilterSet* set = v ? FromStateValue<FilterSet>(v) : nullptr;
            filters_ = const_cast<FilterSet*>(set);
            cacheMarkerOnly_ = set && set->GetCacheAsBitmap();
            // The flag starts true only for a non-null set, so the loop condition also guards the
            // pointer. The first filter of another type clears it and ends the loop: a
            // cache-as-bitmap filter followed by a blur gives false.
            for (uint32_t i = 0; cacheMarkerOnly_ && i < set->GetFilterCount(); ++i)
                if (set->GetFilter(i)->GetType() != kFilterCacheAsBitmap)
                    cacheMarkerOnly_ = false;
            return SetKeys(SortKey::FilterStart(v ? FromStateValue<FilterSet>(v) : nullptr),
                           SortKey::FilterEnd());
        }
        case kViewMatrix:
            return SetKeys(SortKey::ViewMatrixStart(v ? FromStateValue<ViewMatrixState>(v) : nullptr),
                           SortKey::ViewMatrixEnd());
        case kProjectionMatrix:
            return SetKeys(SortKey::ProjectionStart(v ? FromStateValue<ProjectionMatrixState>(v) : nullptr),
                           SortKey::ProjectionEnd());
        case kUserData:
            return SetKeys(SortKey::UserDataStart(v ? FromStateValue<RendererUserData>(v) : nullptr),
                           SortKey::UserDataEnd());
        default:
            return false;
        }
    }

    // Blend results survive every kind of move, while filters leave the answer to their set, with
    // no set meaning no reuse. The other kinds refuse even when all three arguments are false.
    bool CanReuseCache(bool translated, bool rotated, bool scaled) const override {
        if (kind_ == kBlendMode)
            return true;
        if (kind_ == kFilters)
            return filters_ && filters_->KeepsCacheUnderTransform(translated, rotated, scaled);
        return false;
    }

private:
    Ptr<FilterSet> filters_; // the set the start key was made from
};

// Translation, column lengths and first-column angle of a matrix.
struct TransformParts {
    float tx, ty, sx, sy, angle;
    // A matrix with M[0][0] = 0 and M[1][0] = 2 gives sx = 2 and an angle of pi/2. Lengths taken
    // this way don't change under pure rotation, which keeps turning and scaling apart.
    explicit TransformParts(const Matrix2x4& m)
        : tx(m.M[0][3]), ty(m.M[1][3]), sx(std::hypot(m.M[0][0], m.M[1][0])), sy(std::hypot(m.M[0][1], m.M[1][1])),
          angle(std::atan2(m.M[1][0], m.M[0][0])) {}
};

// One absolute tolerance serves translations, scales and radians alike.
constexpr float kTransformTolerance = 1e-4f;

bool Differs(float a, float b) {
    return std::fabs(a - b) > kTransformTolerance;
}

} // namespace

bool TreeCacheEffect::CanReuseCache(bool, bool, bool) const {
    return false;
}

// True means the cached result can't be kept, and both matrices become the new baseline. False
// means correction_ has absorbed the move. The first call, or force, skips the comparison.
bool TreeCacheEffect::UpdateTransform(const Matrix2x4& node, const Matrix2x4& parent, bool force) {
    if (!force && transformStored_) {
        bool translated = false, rotated = false, scaled = false;
        // The first pass compares the node's matrices, the second the parent's, and the flags
        // accumulate. If only the parent goes from scale 1 to 2, just scaled is set, by the second
        // pass.
        for (int pass = 0; pass < 2; ++pass) {
            const TransformParts was(pass ? storedParent_ : storedNode_), now(pass ? parent : node);
            translated = translated || Differs(was.tx, now.tx) || Differs(was.ty, now.ty);
            scaled = scaled || Differs(was.sx, now.sx) || Differs(was.sy, now.sy);
            rotated = rotated || Differs(was.angle, now.angle);
        }
        if (CanReuseCache(translated, rotated, scaled)) {
            // Old node space to new: undo the stored matrix, apply the new one.
            Matrix2x4 step = storedNode_.GetInverse();
            step.Append(node);
            // Steps add up over successive reuses: moving x from 10 to 15 and then to 18
            // contributes 5 and then 3, leaving a correction of 8.
            correction_.Append(step);
            // The next step must be measured from here, or this move would be counted twice.
            storedNode_ = node;
            storedParent_ = parent;
            return false;
        }
    }
    storedNode_ = node;
    storedParent_ = parent;
    correction_ = Matrix2x4::Identity;
    transformStored_ = true;
    return true;
}

// The handle is created on demand, so colour may arrive before any placement. Without a matrix
// pool the call does nothing.
void TreeCacheEffect::SetColorTransform(HAL* hal, const Cxform& cx) {
    MatrixHandle& h = GetHandle(hal);
    if (!h.IsNull())
        h.SetCxform(cx);
}

TreeCacheEffect::TreeCacheEffect(uint32_t kind, TreeCacheNode* node)
    : kind_(kind), node_(node), start_(SortKey(), this), end_(SortKey(), this) {}

// The entries are members of this object, so they must leave their chain and bundle before its
// storage goes.
TreeCacheEffect::~TreeCacheEffect() {
    ReleaseEntry(&start_);
    ReleaseEntry(&end_);
}

// Also clears pNext, so a released entry has to go through Wrap again before it links a render
// list.
void TreeCacheEffect::ReleaseEntry(BundleEntry* entry) {
    BundleEntry::UnlinkFromChain(entry);
    BundleEntry::Detach(entry);
    entry->pChainNext = nullptr;
    entry->pNext = nullptr;
}

// Null comes back silently for an unknown kind, but with a log message for a failed allocation. A
// given node also serves as the allocation's neighbour.
TreeCacheEffect* TreeCacheEffect::Create(uint32_t kind, TreeCacheNode* node) {
    TreeCacheEffect* made = nullptr;
    switch (kind) {
    case kMask:
        made = node ? new (RdNear, node) TreeCacheMaskEffect(node) : new TreeCacheMaskEffect(node);
        break;
    case kBlendMode:
    case kFilters:
    case kViewMatrix:
    case kProjectionMatrix:
    case kUserData:
        made =
            node ? new (RdNear, node) TreeCacheRangeEffect(kind, node) : new TreeCacheRangeEffect(kind, node);
        break;
    default:
        return nullptr;
    }
    if (!made)
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheEffect: cannot allocate an effect\n");
    return made;
}

// Decides from the state alone whether an effect is needed: blend modes 0 and 1 and an empty
// filter set need none, and the remaining kinds only need a value to be present.
bool TreeCacheEffect::StateWantsEffect(uint32_t kind, const NodeState* state) {
    if (!state)
        return false;
    switch (kind) {
    case kBlendMode:
        // None and normal draw plainly.
        return TreeCacheEffectBlendMode(state) > 1;
    case kFilters: {
        auto* set = FromStateValue<FilterSet>(state->value);
        return set && set->GetFilterCount() != 0;
    }
    case kMask:
    case kViewMatrix:
    case kProjectionMatrix:
    case kUserData:
        return state->value != nullptr;
    default:
        return false;
    }
}

uint32_t TreeCacheEffect::GetEntryDepth() const {
    return node_ ? node_->GetDepth() : 0;
}

// Each side is compared on its own, so a new filter set moves only the start entry while the fixed
// end key stays in its bundle.
bool TreeCacheEffect::SetKeys(const SortKey& start, const SortKey& end) {
    if (start_.Key == start && end_.Key == end)
        return false;
    // A bundle serves one key: entries with a new key go to another bundle.
    if (start_.Key != start) {
        ReleaseEntry(&start_);
        start_.Key = start;
    }
    if (end_.Key != end) {
        ReleaseEntry(&end_);
        end_.Key = end;
    }
    return true;
}

// Can still return a null handle when there is no HAL or pool, so callers test it. A later call
// tries again.
MatrixHandle& TreeCacheEffect::GetHandle(HAL* hal) {
    if (handle_.IsNull() && hal && hal->GetMatrixPool())
        handle_ = hal->GetMatrixPool()->CreateMatrix(placed_ ? placement_ : Matrix2x4::Identity);
    return handle_;
}

// The first placement counts as a change whatever its value. The matrix is stored before GetHandle
// runs, so a handle created here already starts from it.
bool TreeCacheEffect::SetPlacement(HAL* hal, const Matrix2x4& placement) {
    bool changed = !placed_ || placement_ != placement;
    placement_ = placement;
    placed_ = true;
    MatrixHandle& h = GetHandle(hal);
    if (changed && !h.IsNull())
        h.SetMatrix(placement);
    if (changed)
        DropCachedResult();
    return changed;
}

void TreeCacheEffect::DropCachedResult() {
    // These tests also protect the cast below: only a bundle reached through a filter start key is
    // treated as an EffectBundle.
    if (kind_ != kFilters || start_.Key.GetType() != SortKeyInterface::kTypeFilterStart || !start_.GetBundle())
        return;
    EffectPrimitive* primitive = static_cast<EffectBundle*>(start_.GetBundle())->GetEffectPrimitive();
    if (primitive && primitive->GetState() != 0)
        primitive->SetTargets(0, nullptr, 0);
}

bool TreeCacheEffect::SkippedInMask() const {
    return cacheMarkerOnly_ && node_ && (node_->GetFlags() & TreeCacheNode::kCacheInMask);
}

// Brackets the list in place: 5 entries become 7, and an empty list stays unwrapped. The links
// live in this effect's own entries, so it can bracket only one list at a time.
void TreeCacheEffect::Wrap(TreeCacheRenderList* list, const TreeCacheRenderList*) {
    if (!list || !list->entries.First)
        return;
    start_.pNext = list->entries.First;
    list->entries.Last->pNext = &end_;
    end_.pNext = nullptr;
    list->entries.First = &start_;
    list->entries.Last = &end_;
    list->count = list->GetSize() + 2;
}

TreeCacheMaskEffect::TreeCacheMaskEffect(TreeCacheNode* node)
    : TreeCacheEffect(kMask, node), submitEnd_(SortKey(), this) {}

// Only the extra entry is released here; the base destructor handles the other two.
TreeCacheMaskEffect::~TreeCacheMaskEffect() {
    ReleaseEntry(&submitEnd_);
}

// The state is ignored, since the keys depend on the node's inverted flag and the layer.
bool TreeCacheMaskEffect::Update(HAL*, const NodeState*) {
    return UpdateKeys();
}

// For an inverted mask a new layer is stored but the result is false, because its start key always
// uses layer 0. The stored value takes effect once the mask is no longer inverted.
bool TreeCacheMaskEffect::SetLayer(uint32_t layer) {
    if (layer == layer_)
        return false;
    layer_ = layer;
    return UpdateKeys();
}

bool TreeCacheMaskEffect::UpdateKeys() {
    const NodeData* data = node_ ? node_->GetData() : nullptr;
    bool inverted = data && (data->flags & kNodeInvertedMask);
    // The ends carry no flag: flagged ends emit nothing, and an inverted mask still has to end
    // its submission and be popped. An inverted mask keeps the stencil.
    SortKey submit = SortKey::Mask(1);
    // Mask keys 0, 1 and 2 mark the start, the end of the mask's submission and the final pop,
    // matching the order in which Wrap links them.
    bool changed = SetKeys(SortKey::Mask(0, inverted, inverted ? 0 : layer_), SortKey::Mask(2));
    if (submitEnd_.Key != submit) {
        ReleaseEntry(&submitEnd_);
        submitEnd_.Key = submit;
        changed = true;
    }
    return changed;
}

// Colour goes straight into the mask's own handle, separate from the one GetHandle returns, so
// only a change of mode is reported.
bool TreeCacheMaskEffect::SetColorTransform(HAL* hal, uint32_t mode, const Cxform& cx) {
    if (maskHandle_.IsNull() && hal && hal->GetMatrixPool())
        maskHandle_ = hal->GetMatrixPool()->CreateMatrix(Matrix2x4::Identity);
    if (!maskHandle_.IsNull())
        maskHandle_.SetCxform(cx);
    const bool changed = mode != maskMode_;
    maskMode_ = mode;
    return changed;
}

// Links start, mask entries, submission end, content, then end. With 4 content and 2 mask entries
// the count is 4 + 3 + 2 = 9; without mask entries the start leads directly to the submission end,
// giving 7.
void TreeCacheMaskEffect::Wrap(TreeCacheRenderList* list, const TreeCacheRenderList* maskList) {
    if (!list || !list->entries.First)
        return;
    uint32_t count = list->GetSize() + 3;
    BundleEntry* afterStart = &submitEnd_;
    if (maskList && maskList->entries.First && maskList->GetSize()) {
        afterStart = maskList->entries.First;
        // This relinks the mask list's last entry although the list is passed as const. Its own
        // First, Last and count stay as they were, but its chain now runs on into the content.
        maskList->entries.Last->pNext = &submitEnd_;
        count += maskList->GetSize();
    }
    start_.pNext = afterStart;
    submitEnd_.pNext = list->entries.First;
    list->entries.Last->pNext = &end_;
    end_.pNext = nullptr;
    list->entries.First = &start_;
    list->entries.Last = &end_;
    list->count = count;
}

} // namespace Render
} // namespace Rediduduv
