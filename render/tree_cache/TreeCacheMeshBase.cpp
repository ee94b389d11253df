// Mesh leaves of the tree cache: the single draw entry, its bundle membership and the matrix
// handle shared by the leaf's meshes.
#include "render/tree_cache/TreeCacheMeshBase.h"

#include "render/primitives/Mesh.h"
#include "render/tree_cache/TreeCacheEffectChain.h"
#include "render/tree_cache/TreeCacheTransformState.h"

namespace Rediduduv {
namespace Render {

TreeCacheMeshBase::TreeCacheMeshBase(TreeNode* entry, const SortKey& key, uint16_t cacheFlags)
    : TreeCacheNode(entry, cacheFlags, kKindLeaf), drawEntry_(key, this) {}

TreeCacheMeshBase::~TreeCacheMeshBase() {
    // This has to run while parent_ is still set, because the walk starts there and the base
    // destructor unlinks the node only after this body. Ancestor lists hold raw pointers into the
    // entry, so they are emptied before it goes away.
    InvalidateAncestorLists(this);
    UnlinkFromChain(&drawEntry_);
    DetachEntry(&drawEntry_);
    drawEntry_.pChainNext = nullptr;
    drawEntry_.pNext = nullptr;
}

void TreeCacheMeshBase::UnlinkFromChain(BundleEntry* entry) {
    BundleEntry::UnlinkFromChain(entry);
}

void TreeCacheMeshBase::DetachEntry(BundleEntry* entry) {
    BundleEntry::Detach(entry);
}

void TreeCacheMeshBase::InitFromData(HAL* hal, const NodeData* data, uint32_t depth) {
    if (data)
        InitFlags(this, hal, data, depth);
    pendingEntry_ = 0;
}

void TreeCacheMeshBase::DetachFromRoot() {
    TreeCacheNode::DetachFromRoot();
    pendingEntry_ = 1;
}

void TreeCacheMeshBase::RebuildRenderList(HAL*, uint32_t) {
    // The single entry never changes place; its parent rebuilds around it.
    if (parent_ && root_)
        MarkForUpdateSorted(root_, parent_, kUpdateRebuildList);
}

bool TreeCacheMeshBase::GetRenderList(HAL* hal, TreeCacheRenderList* out, uint32_t flags) {
    // An empty sort key counts as nothing to draw, just like a hidden leaf; out is still reset, so
    // the caller never sees an older list.
    if (!IsDrawable() || drawEntry_.Key.IsEmpty()) {
        out->entries = RenderEntryList();
        out->count = 0;
        return false;
    }
    TreeCacheRenderList own;
    own.entries.First = own.entries.Last = &drawEntry_;
    own.count = 1;
    // Pending state changes go into the effect chain before the wrap; otherwise the list would be
    // bracketed by effects of the previous states.
    UpdateEffects(hal);
    WrapWithEffects(hal, own, out, flags);
    return true;
}

void TreeCacheMeshBase::UpdateMeshMatrix(const TreeCacheTransformState& state, MatrixPool* pool,
                                         uint32_t flags) {
    const bool on3D = (flags & kTraverse3D) != 0;
    // The first call builds the handle from the state, colour included, whatever kTraverseCxform
    // says. Without a pool the handle stays null and a later call tries again.
    if (matrix_.IsNull()) {
        if (!pool)
            return;
        const bool plainCx = state.cxform.IsIdentity();
        if (on3D) {
            Matrix3x4 m = state.matrix3D;
            // With both flags set, the transform is split between the two matrices and has to be
            // folded into one; with kTraverse3D alone, matrix2D is not read.
            if (flags & kTraverse2D)
                m.MultiplyByMatrix2x4(state.matrix3D, state.matrix2D);
            matrix_ = plainCx ? pool->CreateMatrix3D(m)
                              : pool->CreateMatrix3D(m, state.cxform,
                                                     MatrixHandle::kHas3D | MatrixHandle::kHasCxform);
        } else {
            matrix_ = plainCx ? pool->CreateMatrix(state.matrix2D)
                              : pool->CreateMatrix(state.matrix2D, state.cxform, MatrixHandle::kHasCxform);
        }
        return;
    }
    if (on3D) {
        Matrix3x4 m = state.matrix3D;
        if (flags & kTraverse2D)
            m.MultiplyByMatrix2x4(state.matrix3D, state.matrix2D);
        matrix_.SetMatrix3D(m);
    } else {
        matrix_.SetMatrix(state.matrix2D);
    }
    // Without the flag the handle keeps the colour transform it already has, so a pure move does
    // not touch it.
    if (flags & kTraverseCxform)
        matrix_.SetCxform(state.cxform);
}

} // namespace Render
} // namespace Rediduduv
