// Shape layers of the tree cache: sort keys from the provider's fills, flags inherited from the
// tree, and the mesh chosen for the scale the layer is drawn at.
#include "render/TreeCacheShapeLayer.h"

#include <cmath>

#include "kernel/Log.h"
#include "render/Mesh.h"
#include "render/PrimitiveFill.h"
#include "render/PrimitiveFillManager.h"
#include "render/TreeCacheRoot.h"
#include "render/TreeCacheTransformState.h"
#include "render/TreeShape.h"

namespace Rediduduv {
namespace Render {

namespace {

// Length of the images of the two unit axes: the scale a mesh is tessellated for.
void TreeCacheShapeLayerAxisScales(const Matrix2x4& m, float* sx, float* sy) {
    *sx = std::sqrt(m.M[0][0] * m.M[0][0] + m.M[1][0] * m.M[1][0]);
    *sy = std::sqrt(m.M[0][1] * m.M[0][1] + m.M[1][1] * m.M[1][1]);
}

// Accepts a new scale whose ratio to the old one lies within the limits, both ends included. With
// limits 0.5 and 2, an old scale of 2 accepts 4 (ratio 2) and refuses 5 (ratio 2.5).
bool TreeCacheShapeLayerScaleMatches(float oldScale, float newScale, float lower, float upper) {
    // An axis collapsed to zero cannot be divided by, so it matches only another collapsed axis.
    if (!(oldScale > 0.0f))
        return !(newScale > 0.0f);
    float ratio = newScale / oldScale;
    return ratio >= lower && ratio <= upper;
}

} // namespace

TreeCacheShapeLayer::TreeCacheShapeLayer(TreeNode* entry, const SortKey& key, uint16_t cacheFlags,
                                         uint32_t layer)
    : TreeCacheMeshBase(entry, key, cacheFlags), layer_(layer) {
    // SelectMesh reads this flag to refuse complex layers, so it has to follow the key's type;
    // ReplaceKey keeps it so later.
    complexFill_ = key.GetType() == SortKeyInterface::kTypeComplexMesh ? 1 : 0;
}

TreeCacheShapeLayer::~TreeCacheShapeLayer() {
    ReleaseMeshKey();
}

// Edge anti-aliasing needs exactly the "on" mode and a layer outside a mask; inside a mask
// kMeshMask is set and kMeshEdgeAA never is.
uint32_t TreeCacheShapeLayer::MeshFlagsOf(uint16_t f) {
    uint32_t m = 0;
    if ((f & kCacheEdgeAAMask) == kNodeEdgeAAOn && !(f & kCacheInMask))
        m |= kMeshEdgeAA;
    if (f & kCacheInMask)
        m |= kMeshMask;
    if (f & kCacheInScale9)
        m |= kMeshScale9;
    return m;
}

// A provider that does not implement MeshLayerSource counts as a single layer, and a null provider
// as none.
uint32_t TreeCacheShapeLayer::LayerCountOf(MeshProvider* provider) {
    if (!provider)
        return 0;
    auto* layers = dynamic_cast<MeshLayerSource*>(provider);
    return layers ? layers->GetLayerCount() : 1;
}

// Two or more fills give a complex key made from the provider itself; otherwise fill 0 is
// described and turned into a primitive fill. An empty key comes back for a null provider, a null
// hal or a fill that cannot be made, and callers store it like any other.
SortKey TreeCacheShapeLayer::ComputeSortKey(HAL* hal, const TreeCacheNode* start, MeshProvider* provider,
                                            uint32_t layer, uint16_t f, GradientImage** gradientHolder,
                                            float morphRatio) {
    if (!provider)
        return SortKey();
    const uint32_t meshFlags = MeshFlagsOf(f);
    bool in3D = (f & kCache3D) != 0;
    // The layer counts as 3D when its own flags or those of any node from start upwards say so;
    // the walk ends at the first one found.
    for (const TreeCacheNode* n = start; n && !in3D; n = n->GetParent())
        in3D = (n->GetFlags() & kCache3D) != 0;
    if (provider->GetFillCount(layer, meshFlags) >= 2)
        return SortKey::ComplexMesh(provider, in3D);
    FillDescription desc(FillDescription::kVertexColor);
    provider->GetFillData(&desc, layer, 0, meshFlags);
    PrimitiveFillManager* fills = hal ? hal->GetPrimitiveFillManager() : nullptr;
    PrimitiveFill* fill =
        fills ? fills->CreateFill(desc, gradientHolder, hal->GetTextureManager(), morphRatio) : nullptr;
    if (!fill) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheShapeLayer: no fill for a shape layer\n");
        return SortKey();
    }
    SortKey key = SortKey::Fill(fill, in3D);
    fill->Release(); // the key holds its own reference
    return key;
}

// The owner serves the allocation and the 3D test only; the new layer is not linked to it here.
TreeCacheShapeLayer* TreeCacheShapeLayer::Create(HAL* hal, TreeCacheNode* owner, MeshProvider* provider,
                                                 uint32_t layer, uint16_t cacheFlags, TreeNode* entry,
                                                 float morphRatio) {
    GradientImage* holder = nullptr;
    SortKey key = ComputeSortKey(hal, owner, provider, layer, cacheFlags, &holder, morphRatio);
    auto* made = owner ? new (RdNear, owner) TreeCacheShapeLayer(entry, key, cacheFlags, layer)
                       : new TreeCacheShapeLayer(entry, key, cacheFlags, layer);
    if (!made) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheShapeLayer: cannot allocate a shape layer\n");
        return nullptr;
    }
    // Stays null for a complex layer, because ComputeSortKey returns before the holder is passed
    // on.
    made->gradientImage_ = holder;
    return made;
}

// A layer with its own node reads that node's data, and one without reads its parent's. The kind
// check is what makes the casts to TreeShapeData in GetProvider and GetMorphRatio valid.
const NodeData* TreeCacheShapeLayer::GetShapeData() const {
    const NodeData* d = node_ ? node_->GetRenderData() : (parent_ ? parent_->GetData() : nullptr);
    return d && d->kind == kNodeShape ? d : nullptr;
}

MeshProvider* TreeCacheShapeLayer::GetProvider() const {
    const NodeData* d = GetShapeData();
    return d ? static_cast<const TreeShapeData*>(d)->provider : nullptr;
}

float TreeCacheShapeLayer::GetMorphRatio() const {
    const NodeData* d = GetShapeData();
    return d ? static_cast<const TreeShapeData*>(d)->morphRatio : 0.0f;
}

void TreeCacheShapeLayer::ReplaceKey(const SortKey& key) {
    drawEntry_.Key = key;
    complexFill_ = key.GetType() == SortKeyInterface::kTypeComplexMesh ? 1 : 0;
}

void TreeCacheShapeLayer::ReleaseMeshKey() {
    mesh_.Clear();
}

// Called whenever flags_ changes, since both the sort key and the mesh flags derive from it. The
// new flags must be stored before the call. The entry is detached while it still carries its old
// key.
void TreeCacheShapeLayer::RebuildFill(HAL* hal) {
    DetachEntry(&drawEntry_);
    ReplaceKey(ComputeSortKey(hal, this, GetProvider(), layer_, flags_, &gradientImage_, GetMorphRatio()));
    // MeshMatches compares only scale and morph ratio, so a mesh built with the old flags would be
    // kept if it were not dropped here.
    ReleaseMeshKey();
    if (root_ && parent_)
        MarkForUpdateSorted(root_, parent_, kUpdateRebuildList | kUpdateMatrix);
}

// Recomputes the key and leaves the layer, mesh included, untouched when the result equals the
// current one.
void TreeCacheShapeLayer::ReleaseCachedMeshes(HAL* hal) {
    SortKey key = ComputeSortKey(hal, this, GetProvider(), layer_, flags_, &gradientImage_, GetMorphRatio());
    if (key == drawEntry_.Key)
        return;
    DetachEntry(&drawEntry_);
    ReplaceKey(key);
    ReleaseMeshKey();
    if (root_ && parent_)
        MarkForUpdate(root_, parent_, kUpdateRebuildList | kUpdateMatrix);
}

void TreeCacheShapeLayer::HandleChanges(HAL* hal, uint32_t bits) {
    if (bits & kChangeEdgeAA) {
        const NodeData* data = GetShapeData();
        uint16_t own = data ? uint16_t(data->GetEdgeAAMode()) : uint16_t(0);
        uint16_t parentMode = parent_ ? uint16_t(parent_->GetFlags() & kCacheEdgeAAMask) : uint16_t(0);
        uint16_t mode;
        // A parent that disables edge anti-aliasing overrides the shape's own mode. Otherwise a
        // non-zero own mode wins, then the parent's mode, and a layer without a parent falls back
        // to "on".
        if (parent_ && parentMode == kNodeEdgeAADisabled)
            mode = parentMode;
        else if (own)
            mode = own;
        else
            mode = parent_ ? parentMode : uint16_t(kNodeEdgeAAOn);
        SetEdgeAAMode(hal, mode);
    }
    // The morph ratio is part of the mesh's key: the next update chooses the mesh again.
    if ((bits & kChangeMorphRatio) && root_)
        MarkForUpdate(root_, this, kUpdateMatrix);
}

void TreeCacheShapeLayer::InitFromData(HAL* hal, const NodeData* data, uint32_t depth) {
    uint16_t inherited = parent_ ? parent_->GetFlags() : uint16_t(0);
    if (flags_ & kCacheIsMask)
        inherited |= kCacheInMask;
    // The mask bit is replaced by the inherited one, while the scale-9 bit is only added: a layer
    // that already has it keeps it even if the parent does not.
    uint16_t g = uint16_t((inherited & (kCacheInMask | kCacheInScale9)) | (flags_ & ~kCacheInMask));
    if (data) {
        if (data->GetState(kStateScale9Grid))
            g |= kCacheInScale9;
        g |= uint16_t(data->flags & kCache3D);
    }
    // Rebuilding detaches the entry and drops the mesh, so it is done only for a real change of
    // flags.
    if (g != flags_) {
        flags_ = g;
        RebuildFill(hal);
    }
    if (data)
        UpdateMaskNode(this, hal, data, depth, true);
    pendingEntry_ = 0;
}

// Only the mask bit of the argument counts. A change rebuilds the fill because MeshFlagsOf swaps
// edge anti-aliasing for the mask flag.
void TreeCacheShapeLayer::SetInMask(HAL* hal, uint16_t bit) {
    uint16_t g = uint16_t((bit & kCacheInMask) | (flags_ & ~kCacheInMask));
    if (g != flags_) {
        flags_ = g;
        RebuildFill(hal);
    }
}

void TreeCacheShapeLayer::SetInScale9(HAL* hal, uint16_t bit) {
    // Without its own node the layer would get the parent's data from GetShapeData, so it then
    // relies on the caller's bit alone.
    const NodeData* data = node_ ? GetShapeData() : nullptr;
    if (data && data->GetState(kStateScale9Grid))
        bit |= kCacheInScale9;
    uint16_t g = uint16_t((bit & kCacheInScale9) | (flags_ & ~kCacheInScale9));
    if (g != flags_) {
        flags_ = g;
        RebuildFill(hal);
    }
}

void TreeCacheShapeLayer::SetEdgeAAMode(HAL* hal, uint16_t mode) {
    mode &= kCacheEdgeAAMask;
    // The caller's "disabled" is final; any other mode gives way to a non-zero mode of the layer's
    // own node.
    if (node_ && mode != kNodeEdgeAADisabled) {
        const NodeData* data = GetShapeData();
        if (data && data->GetEdgeAAMode())
            mode = uint16_t(data->GetEdgeAAMode());
    }
    uint16_t g = uint16_t((flags_ & ~kCacheEdgeAAMask) | mode);
    if (g != flags_) {
        flags_ = g;
        RebuildFill(hal);
    }
}

// Compares axis lengths only, so a pure rotation or translation keeps the mesh. The hal must not
// be null once a mesh exists.
bool TreeCacheShapeLayer::MeshMatches(HAL* hal, const Matrix2x4& k, float morphRatio) const {
    if (!mesh_)
        return false;
    const ToleranceParams& t = hal->GetToleranceParams();
    if (std::fabs(mesh_->GetMorphRatio() - morphRatio) > t.morphRatioTolerance)
        return false;
    float ox, oy, nx, ny;
    TreeCacheShapeLayerAxisScales(keyMatrix_, &ox, &oy);
    TreeCacheShapeLayerAxisScales(k, &nx, &ny);
    return TreeCacheShapeLayerScaleMatches(ox, nx, t.fillLowerScale, t.fillUpperScale) &&
           TreeCacheShapeLayerScaleMatches(oy, ny, t.fillLowerScale, t.fillUpperScale);
}

// True only when a new mesh was made, which tells UpdateChildSubtree to refresh the bundle entry;
// false covers both a mesh that still fits and one that cannot be made.
bool TreeCacheShapeLayer::SelectMesh(HAL* hal, const Matrix2x4& k) {
    MeshProvider* provider = GetProvider();
    if (!hal || !provider || complexFill_)
        return false; // complex meshes are drawn by their own bundles, which do not exist yet
    const float ratio = GetMorphRatio();
    if (MeshMatches(hal, k, ratio))
        return false;
    Mesh* made = new Mesh(provider, k, ratio, layer_, MeshFlagsOf(flags_));
    if (!made) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheShapeLayer: cannot allocate a mesh\n");
        return false; // the old mesh stays in use
    }
    mesh_.Adopt(made);
    // Stored only together with a new mesh, so small changes add up against the scale it was made
    // for. With limits 0.5 and 2, a mesh made at 1 survives 1.5 and is replaced at 2.1, although
    // that last step alone is small.
    keyMatrix_ = k;
    return true;
}

// Makes the first mesh on demand, for a layer that is in a tree. The result can be null: outside a
// tree, for a complex layer or without a provider.
Mesh* TreeCacheShapeLayer::GetMesh(HAL* hal) {
    if (root_ && !mesh_) {
        Matrix2x4 k = matrix_.IsNull() ? Matrix2x4::Identity : matrix_.GetMatrix();
        SelectMesh(hal, k);
    }
    return mesh_.Get();
}

void TreeCacheShapeLayer::UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                                             uint32_t flags) {
    // The returned flags replace the incoming ones, and the matrix steps below depend on them.
    flags = UpdateCulling(this, hal, data, state, flags | kTraverseLeaf);
    bounds_ = data->parentBounds;
    flags_ &= uint16_t(~kCacheBoundsChanged);
    UpdateMeshMatrix(state, hal ? hal->GetMatrixPool() : nullptr, flags);
    // A layer without a mesh is left alone here; GetMesh chooses one when it is first asked for.
    if (!(flags & kTraverseMatrix) || !mesh_)
        return;
    // A 3D layer keys its mesh by its 2D part until projected keys exist.
    if (SelectMesh(hal, state.matrix2D) && drawEntry_.pBundle)
        drawEntry_.pBundle->UpdateEntry(hal, &drawEntry_, GetMorphRatio());
}

} // namespace Render
} // namespace Rediduduv
