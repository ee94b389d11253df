// Shape layers of the tree cache: sort keys from the provider's fills, flags inherited from the
// tree, and the mesh chosen for the scale the layer is drawn at.
#include "render/tree_cache/TreeCacheShapeLayer.h"

#include "render/image/gradient/GradientImage.h"

#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/primitives/ComplexMesh.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/primitives/PrimitiveFillManager.h"
#include "render/tess/mesh/MeshKey.h"
#include "render/tess/mesh/MeshKeyManager.h"
#include "render/tess/mesh/MeshKeySet.h"
#include "render/tree_cache/Scale9KeyRecord.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheText.h"
#include "render/tree_cache/TreeCacheTransformState.h"

namespace Rediduduv {
namespace Render {

namespace {

// The affine matrix mapping the corners (x1, y1), (x2, y1), (x2, y2) of r onto three points.
Matrix2x4 TreeCacheShapeLayerCornerMap(const RectF& r, const float* p) {
    // p holds x and y of the three corners in turn. With r from (0, 0) to (10, 20) and the points
    // (5, 5), (25, 5), (25, 45), the scales are 20 / 10 = 2 and 40 / 20 = 2 and the translation is
    // (5, 5).
    float w = r.x2 - r.x1, h = r.y2 - r.y1;
    // A rectangle without width or height would divide by zero and fixes no map.
    if (w == 0.0f || h == 0.0f)
        return Matrix2x4::Identity;
    Matrix2x4 k((p[2] - p[0]) / w, (p[4] - p[2]) / h, 0, 0, (p[3] - p[1]) / w, (p[5] - p[3]) / h, 0, 0);
    // The translation is solved last, from the rule that the first corner must land on the first
    // point.
    k.M[0][3] = p[0] - k.M[0][0] * r.x1 - k.M[0][1] * r.y1;
    k.M[1][3] = p[1] - k.M[1][0] * r.x1 - k.M[1][1] * r.y1;
    return k;
}

// The length of the image of a unit vector along the diagonal. Scales of 2 and 2 give 2; scales of
// 3 and 4 give the square root of (9 + 16) / 2, about 3.54.
float TreeCacheShapeLayerUniformScale(const Matrix2x4& k) {
    const float c = 0.70710677f;
    float a = (k.M[1][0] + k.M[1][1]) * c, b = (k.M[0][0] + k.M[0][1]) * c;
    return std::sqrt(a * a + b * b);
}

} // namespace

TreeCacheShapeLayer::TreeCacheShapeLayer(TreeNode* entry, const SortKey& key, uint16_t cacheFlags,
                                         uint32_t layer)
    : TreeCacheMeshBase(entry, key, cacheFlags), layer_(layer) {
    // complexFill_ repeats what the sort key says, and the mesh getters choose their cast by it.
    // It must change together with the key, as it does in ReplaceKey.
    complexFill_ = key.GetType() == SortKeyInterface::kTypeComplexMesh ? 1 : 0;
}

TreeCacheShapeLayer::~TreeCacheShapeLayer() {
    // The layer owns one reference to its mesh key and one to the gradient image, and gives both
    // back here.
    ReleaseMeshKey();
    if (gradientImage_)
        gradientImage_->Release();
}

uint32_t TreeCacheShapeLayer::MeshFlagsOf(uint16_t f) {
    // The edge mode is a field of several bits and is compared as a whole, so a mode other than On
    // gives a mesh without edge anti-aliasing.
    uint32_t m = 0;
    // Masks keep their edge anti-aliasing and their fills: a mask drawn into a layer clips by
    // its coverage, and a cached-as-bitmap pair by the mask's alpha.
    if ((f & kCacheEdgeAAMask) == kNodeEdgeAAOn)
        m |= kMeshEdgeAA;
    if (f & kCacheInScale9)
        m |= kMeshScale9;
    return m;
}

uint32_t TreeCacheShapeLayer::LayerCountOf(MeshProvider* provider) {
    return provider ? provider->GetLayerCount() : 0;
}

float TreeCacheShapeLayer::RoundHintedTranslation(float t) {
    return t >= 0.0f ? std::floor(t + 0.5f) : std::floor(t - 0.5f);
}

Mesh* TreeCacheShapeLayer::GetCurrentMesh() const {
    // The mesh key stores both kinds of mesh, and the cast below is right only for a layer with a
    // simple fill.
    if (!meshKey_ || complexFill_)
        return nullptr;
    return static_cast<Mesh*>(meshKey_->GetMesh());
}

SortKey TreeCacheShapeLayer::ComputeSortKey(HAL* hal, const TreeCacheNode* start, MeshProvider* provider,
                                            uint32_t layer, uint16_t f, GradientImage** gradientHolder,
                                            float morphRatio) {
    if (!provider)
        return SortKey();
    const uint32_t meshFlags = MeshFlagsOf(f);
    bool in3D = (f & kCache3D) != 0;
    // One 3D node anywhere up the tree is enough. The search starts at the future owner for a new
    // layer and at the layer itself when its key is computed again.
    for (const TreeCacheNode* n = start; n && !in3D; n = n->GetParent())
        in3D = (n->GetFlags() & kCache3D) != 0;
    // A single mesh carries one fill, so layers with two or more fills, and large ones, get a key
    // made from the provider.
    if (provider->GetFillCount(layer, meshFlags) >= 2 || provider->IsLayerLarge(layer))
        return SortKey::ComplexMesh(provider, in3D);
    FillDescription desc(FillDescription::kVertexColor);
    // Layers with two or more fills have left above, so the first fill is the one that counts.
    provider->GetFillData(&desc, layer, 0, meshFlags);
    PrimitiveFillManager* fills = hal ? hal->GetPrimitiveFillManager() : nullptr;
    if (!fills)
        return SortKey(); // no HAL (a layer leaving a mask while the tree is torn down)
    PrimitiveFill* fill = fills->CreateFill(desc, gradientHolder, hal->GetTextureManager(), morphRatio);
    if (!fill) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheShapeLayer: no fill for a shape layer\n");
        return SortKey();
    }
    SortKey key = SortKey::Fill(fill, in3D);
    fill->Release(); // the key holds its own reference
    return key;
}

TreeCacheShapeLayer* TreeCacheShapeLayer::Create(HAL* hal, TreeCacheNode* owner, MeshProvider* provider,
                                                 uint32_t layer, uint16_t cacheFlags, TreeNode* entry,
                                                 float morphRatio) {
    // holder carries a reference that the new layer takes over; if no layer can be made, it is
    // released here.
    GradientImage* holder = nullptr;
    SortKey key = ComputeSortKey(hal, owner, provider, layer, cacheFlags, &holder, morphRatio);
    auto* made = owner ? new (RdNear, owner) TreeCacheShapeLayer(entry, key, cacheFlags, layer)
                       : new TreeCacheShapeLayer(entry, key, cacheFlags, layer);
    if (!made) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheShapeLayer: cannot allocate a shape layer\n");
        if (holder)
            holder->Release();
        return nullptr;
    }
    made->gradientImage_ = holder;
    return made;
}

const NodeData* TreeCacheShapeLayer::GetShapeData() const {
    // A leaf that stands for a whole shape has its own entry; a layer inside a container uses its
    // parent's data. Under a text the kind test makes this null.
    const NodeData* d = node_ ? node_->GetRenderData() : (parent_ ? parent_->GetData() : nullptr);
    return d && d->kind == kNodeShape ? d : nullptr;
}

MeshProvider* TreeCacheShapeLayer::GetProvider() const {
    // A text's layers draw the provider their text node made from its layout.
    if (!node_ && parent_) {
        const NodeData* pd = parent_->GetData();
        if (pd && pd->kind == kNodeText)
            return static_cast<const TreeCacheText*>(parent_)->GetProvider();
    }
    const NodeData* d = GetShapeData();
    return d ? static_cast<const TreeShapeData*>(d)->provider : nullptr;
}

float TreeCacheShapeLayer::GetMorphRatio() const {
    const NodeData* d = GetShapeData();
    // Text layers and layers outside a tree have no shape data and use the ratio 0.
    return d ? static_cast<const TreeShapeData*>(d)->morphRatio : 0.0f;
}

// The two callers drop the mesh key right afterwards: a mesh made for the old key could be of the
// other kind and would then be cast wrongly.
void TreeCacheShapeLayer::ReplaceKey(const SortKey& key) {
    drawEntry_.Key = key;
    complexFill_ = key.GetType() == SortKeyInterface::kTypeComplexMesh ? 1 : 0;
}

void TreeCacheShapeLayer::ReleaseMeshKey() {
    // The member is cleared before the release, so it never points at a key that may be going
    // away.
    MeshKey* key = meshKey_;
    meshKey_ = nullptr;
    MeshKey::Release(key);
}

void TreeCacheShapeLayer::RebuildFill(HAL* hal) {
    // The entry leaves its bundle while it still has the old key. The new key is computed from
    // flags_, so callers store changed flags before they call this. Without a parent and root only
    // the keys are replaced, as there is no list to rebuild.
    DetachEntry(&drawEntry_);
    ReplaceKey(ComputeSortKey(hal, this, GetProvider(), layer_, flags_, &gradientImage_, GetMorphRatio()));
    ReleaseMeshKey();
    if (root_ && parent_)
        MarkForUpdateSorted(root_, parent_, kUpdateRebuildList | kUpdateMatrix);
}

void TreeCacheShapeLayer::ReleaseCachedMeshes(HAL* hal) {
    SortKey key = ComputeSortKey(hal, this, GetProvider(), layer_, flags_, &gradientImage_, GetMorphRatio());
    // An equal key means the fill is still right, so the mesh is kept and only its texture matrix
    // is worked out again. A different key takes the same steps as in RebuildFill.
    if (key == drawEntry_.Key) {
        if (meshKey_)
            UpdateTextureMatrix(hal);
        return;
    }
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
        // The order of precedence is a disabling parent, the shape's own mode, then the parent's;
        // a layer without a parent and without a mode of its own uses On.
        if (parent_ && parentMode == kNodeEdgeAADisabled)
            mode = parentMode;
        else if (own)
            mode = own;
        else
            mode = parent_ ? parentMode : uint16_t(kNodeEdgeAAOn);
        SetEdgeAAMode(hal, mode);
    }
    // The morph ratio is part of the mesh's key: the next update chooses the mesh again.
    if ((bits & kChangeMorphRatio) && root_) {
        MarkForUpdate(root_, this, kUpdateMatrix);
        MeshProvider* provider = GetProvider();
        // Only the fills of a morphing provider depend on the ratio.
        if (provider && provider->IsMorph())
            RebuildFill(hal);
    }
}

void TreeCacheShapeLayer::InitFromData(HAL* hal, const NodeData* data, uint32_t depth) {
    uint16_t inherited = parent_ ? parent_->GetFlags() : uint16_t(0);
    // A layer that is a mask itself counts as being inside one.
    if (flags_ & kCacheIsMask)
        inherited |= kCacheInMask;
    // The in-mask bit is taken anew from above, so it goes off when the layer leaves a mask. The
    // scale-9 bit is only added to: one already in flags_ survives even if the parent has none.
    uint16_t g = uint16_t((inherited & (kCacheInMask | kCacheInScale9)) | (flags_ & ~kCacheInMask));
    if (data) {
        if (data->GetState(kStateScale9Grid))
            g |= kCacheInScale9;
        g |= uint16_t(data->flags & kCache3D);
    }
    // The sort key and the mesh flags are derived from these bits, so a change makes both out of
    // date; equal flags keep the fill and the mesh.
    if (g != flags_) {
        flags_ = g;
        RebuildFill(hal);
    }
    if (data)
        UpdateMaskNode(this, hal, data, depth, true);
    pendingEntry_ = 0;
}

void TreeCacheShapeLayer::SetInMask(HAL* hal, uint16_t bit) {
    // Only the in-mask bit of the argument is used, so a whole flag word may be passed.
    uint16_t g = uint16_t((bit & kCacheInMask) | (flags_ & ~kCacheInMask));
    if (g != flags_) {
        flags_ = g;
        RebuildFill(hal);
    }
}

void TreeCacheShapeLayer::SetInScale9(HAL* hal, uint16_t bit) {
    const NodeData* data = node_ ? GetShapeData() : nullptr;
    // A shape with a grid of its own stays in scale-9 whatever its parent says. A layer without an
    // entry simply follows the argument.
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
    // Only the disabled mode is forced on a shape with an entry; against other modes its own
    // setting wins when it has one.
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

uint32_t TreeCacheShapeLayer::ComputeMeshKey(MeshProvider* provider, const Matrix2x4& k, float* values,
                                             Scale9KeyRecord* record, float morphRatio) const {
    uint32_t kind = MeshKey::kKindFill;
    bool scale9 = false;
    if ((flags_ & kCacheInScale9) && record) {
        // Up to the scale-9 node, through the topmost original parents where they are drawn.
        Matrix2x4 accumulated = Matrix2x4::Identity;
        // A leaf with an entry starts at itself. A layer inside a container starts at its parent,
        // which holds the matrix and any grid for all its layers.
        for (const TreeCacheNode* q = node_ ? this : parent_; q;) {
            const NodeData* d = q->GetData();
            // The search gives up at a node without data, and the key is then made from the matrix
            // although the scale-9 flag is set.
            if (!d)
                break;
            if (const NodeState* grid = d->GetState(kStateScale9Grid)) {
                const NodeState* unexpanded = d->GetState(kStateUnexpandedBounds);
                record->Grid = FromStateValue<Scale9GridState>(grid->value)->rect;
                record->Bounds =
                    unexpanded ? FromStateValue<UnexpandedBoundsState>(unexpanded->value)->rect : d->bounds;
                // This covers the nodes below the one with the grid. That node's own matrix is
                // recorded apart and must not be appended as well.
                record->Accumulated = accumulated;
                record->NodeMatrix = d->GetMatrix();
                record->KeyMatrix = k;
                scale9 = true;
                break;
            }
            accumulated.Append(d->GetMatrix());
            const TreeCacheNode* next = nullptr;
            // The walk follows the place where the node is drawn when that parent has a live cache
            // node, and the ordinary parent otherwise.
            if (const NodeState* top = d->GetState(kStateTopmostOriginalParent)) {
                auto* entry = static_cast<TreeNode*>(top->value);
                if (entry && entry->HasLiveRenderObject())
                    next = entry->GetRenderObject();
            }
            q = next ? next : q->GetParent();
        }
    }
    bool ok = true;
    if (scale9) {
        kind = MeshKey::kKindFill | MeshKey::kScale9;
        record->CalcMeshKey(values);
    } else {
        ok = MeshKey::CalcMatrixKey(k, values);
        // A layer with a stroke style gets a stroke kind in place of the fill kind, but only
        // outside scale-9, where the record alone decides the key.
        if (uint32_t style = provider ? provider->GetLayerStrokeStyle(layer_) : 0) {
            uint32_t f = provider->GetStrokeStyleFlags(style);
            kind = MeshKey::kKindStroke;
            if (f & MeshProvider::kStrokePixelHinting)
                kind |= 1;
            // Either one of the two no-scale flags is enough to keep this bit off.
            if (!(f & (MeshProvider::kStrokeNoVScale | MeshProvider::kStrokeNoHScale)))
                kind |= MeshKey::kStrokeScales;
        }
    }
    // The ratio takes the last slot of the key, and the kind decides where that is: for a size of
    // 5 it is values[4]. The kind must be settled before this line, and values needs room for the
    // largest key.
    values[MeshKey::GetKeySize(kind) - 1] = morphRatio;
    if (!ok)
        kind |= MeshKey::kNoScaleKey;
    if (provider && provider->IsMorph())
        kind |= MeshKey::kMorph;
    return kind;
}

// Returns true only when the layer holds another key than before. On false, whether from a match
// or a failure, the old key and mesh stay. The key flags are reported in both cases once hal and
// provider are known to be there.
bool TreeCacheShapeLayer::SelectMeshKey(HAL* hal, MeshProvider* provider, float morphRatio,
                                        const Matrix2x4& k, uint32_t meshFlags, uint32_t* keyFlags) {
    if (!hal || !provider)
        return false;
    float values[MeshKey::kMaxKeySize] = {};
    Scale9KeyRecord record;
    // The low two mesh flags move to bits 6 and 7 (3 becomes 0xC0), so meshes built with different
    // flags do not share a key.
    uint32_t kf = ComputeMeshKey(provider, k, values, &record, morphRatio) | ((meshFlags & 3) << 6);
    if (keyFlags)
        *keyFlags = kf;
    const ToleranceParams& t = hal->GetToleranceParams();
    // The cheapest test comes first: the present key is kept if it still matches within the
    // tolerances, as for a small change of scale.
    if (meshKey_ && meshKey_->GetKeySet() && meshKey_->GetKeySet()->GetProvider() == provider &&
        MeshKey::Match(meshKey_, layer_, kf, values, t))
        return false;
    MeshKey* key = nullptr;
    // While the provider is the same, the search stays in the set the present key belongs to; only
    // a new provider or a first key goes through the manager.
    if (meshKey_ && meshKey_->GetKeySet() && meshKey_->GetKeySet()->GetProvider() == provider)
        key = MeshKeySet::FindOrCreateKey(meshKey_->GetKeySet(), layer_, kf, values, t);
    else
        key = MeshKeyManager::FindOrCreateKey(hal->GetMeshKeyManager(), provider, layer_, kf, values, t);
    if (!key)
        return false;
    if (key == meshKey_) {
        MeshKey::Release(key); // matched again through the set: nothing changes
        return false;
    }
    // A key found in the set may already have a mesh, which is then shared instead of being built
    // again.
    if (!key->GetMesh()) {
        MeshBase* made = nullptr;
        // The class made here must agree with complexFill_, because GetMesh and GetComplexMesh
        // cast by it.
        if (complexFill_)
            made = new (RdNear, this)
                ComplexMesh(provider, hal->GetPrimitiveFillManager(), k, morphRatio, layer_, meshFlags);
        else
            made = new (RdNear, this) Mesh(provider, k, morphRatio, layer_, meshFlags);
        if (!made) {
            Log::LogMessageById(&kLogTypeError, "Render::TreeCacheShapeLayer: cannot allocate a mesh\n");
            MeshKey::Release(key);
            return false; // the old key and mesh stay in use
        }
        if (kf & MeshKey::kScale9) {
            // The tessellation side maps the geometry through the record.
            Ptr<Scale9KeyRecord> copy;
            copy.Adopt(new (RdNear, this) Scale9KeyRecord(record));
            // The record of this call lives on the stack, so the mesh is given a copy of its own.
            made->SetAttachment(copy.Get());
        }
        key->SetMesh(made);
        made->Release(); // the key holds it
    }
    // The old key is let go only now that the new one has its mesh. The reference that came with
    // the new key passes to the member, so none is added.
    MeshKey::Release(meshKey_);
    meshKey_ = key;
    return true;
}

// Flattens a 3D view to a 2D matrix for the mesh key: the provider's bounds are projected into the
// viewport and an affine map is fitted to the first three corners.
void TreeCacheShapeLayer::Calc3DKeyMatrix(HAL* hal, Matrix2x4* k, const Matrix4x4& viewProjection) const {
    MeshProvider* provider = GetProvider();
    RectF b = provider ? provider->GetIdentityBounds() : RectF();
    Matrix4x4 w;
    w.MultiplyByMatrix3x4(viewProjection, matrix_.IsNull() ? Matrix3x4::Identity : matrix_.GetMatrix3D());
    // A layer without root data is projected into a viewport of 1 by 1.
    float width = 1.0f, height = 1.0f;
    const NodeData* rootData = root_ ? root_->GetData() : nullptr;
    if (rootData && rootData->kind == kNodeRoot) {
        const Viewport& vp = static_cast<const TreeRootData*>(rootData)->viewport;
        width = float(vp.Width);
        height = float(vp.Height);
    }
    float p[8];
    w.TransformRectToViewport(b, width, height, p);
    *k = TreeCacheShapeLayerCornerMap(b, p);
    const ToleranceParams& t = hal ? hal->GetToleranceParams() : ToleranceParams();
    // A surface seen nearly edge-on gives a map that is almost flat and no use as a key. A uniform
    // scale replaces it: with all four elements at 1 the determinant is 0 and the scale becomes 2.
    if (std::fabs(k->M[0][0] * k->M[1][1] - k->M[0][1] * k->M[1][0]) < t.minKeyDeterminant) {
        float s = TreeCacheShapeLayerUniformScale(*k);
        *k = Matrix2x4(s, 0, 0, 0, 0, s, 0, 0);
    }
    // A stroke is keyed by one scale for both directions, kept above a lower limit so that the key
    // does not shrink towards zero in the distance.
    if (provider && provider->GetLayerStrokeStyle(layer_)) {
        float s = std::max(t.minStrokeKeyScale, TreeCacheShapeLayerUniformScale(*k));
        *k = Matrix2x4(s, 0, 0, 0, 0, s, 0, 0);
    }
}

void TreeCacheShapeLayer::UpdateTextureMatrix(HAL* hal) {
    // The fill matrix is asked of the mesh and written into the layer's matrix slot, so both must
    // be there. A complex mesh does not use this path.
    if (complexFill_ || !meshKey_ || !meshKey_->GetMesh() || matrix_.IsNull())
        return;
    auto* bundle = dynamic_cast<PrimitiveBundle*>(drawEntry_.GetBundle());
    Primitive* primitive = bundle ? bundle->GetPrimitive() : nullptr;
    PrimitiveFill* fill = primitive ? primitive->GetFill() : nullptr;
    MeshProvider* provider = GetProvider();
    // Without a first texture there is nothing to map. The fill is reached through the bundle, so
    // an entry that has no bundle yet also ends here.
    if (!fill || !fill->GetTexture(0) || !provider)
        return;
    Matrix2x4 t = Matrix2x4::Identity;
    provider->GetFillMatrix(meshKey_->GetMesh(), &t, layer_, 0, MeshFlagsOf(flags_));
    matrix_.SetElement(t, 0);
    (void)hal;
}

void TreeCacheShapeLayer::EnsureMeshKey(HAL* hal) {
    // Makes the first key for a layer whose mesh is asked for; later changes of scale are handled
    // in UpdateChildSubtree. A layer outside a tree gets none.
    if (!root_ || (meshKey_ && meshKey_->GetMesh()))
        return;
    Matrix2x4 k = Matrix2x4::Identity;
    // The 3D case needs the view projection of the tree, the 2D case takes the layer's stored
    // matrix, and a layer with no matrix yet is keyed at identity.
    if (!matrix_.IsNull() && matrix_.Has3D()) {
        Matrix4x4 vp;
        GetViewProjection3D(this, &vp);
        Calc3DKeyMatrix(hal, &k, vp);
    } else if (!matrix_.IsNull()) {
        k = matrix_.GetMatrix();
    }
    SelectMeshKey(hal, GetProvider(), GetMorphRatio(), k, MeshFlagsOf(flags_), nullptr);
    // The selection can fail and leave the layer without a key.
    if (meshKey_)
        UpdateTextureMatrix(hal);
}

Mesh* TreeCacheShapeLayer::GetMesh(HAL* hal) {
    if (complexFill_)
        return nullptr;
    // The result can still be null after this, when the layer is outside a tree or no mesh could
    // be made.
    EnsureMeshKey(hal);
    return GetCurrentMesh();
}

ComplexMesh* TreeCacheShapeLayer::GetComplexMesh(HAL* hal) {
    if (!complexFill_)
        return nullptr;
    EnsureMeshKey(hal);
    return meshKey_ ? static_cast<ComplexMesh*>(meshKey_->GetMesh()) : nullptr;
}

void TreeCacheShapeLayer::UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                                             uint32_t flags) {
    // The flags that come back replace the ones passed in, so what culling decides also governs
    // the matrix and mesh steps below.
    flags = UpdateCulling(this, hal, data, state, flags | kTraverseLeaf);
    bounds_ = data->parentBounds;
    flags_ &= uint16_t(~kCacheBoundsChanged);
    // The matrix is updated before a mesh is chosen, because Calc3DKeyMatrix reads it from
    // matrix_.
    UpdateMeshMatrix(state, hal ? hal->GetMatrixPool() : nullptr, flags);
    // A layer whose mesh was never asked for has no key and gets none here; EnsureMeshKey chooses
    // the first one when it is needed.
    if (!(flags & kTraverseMatrix) || !meshKey_)
        return;
    Matrix2x4 k = state.matrix2D;
    if ((flags & kTraverse3D) && root_)
        Calc3DKeyMatrix(hal, &k, state.GetViewProjection());
    uint32_t kf = 0;
    const float ratio = GetMorphRatio();
    bool changed = SelectMeshKey(hal, GetProvider(), ratio, k, MeshFlagsOf(flags_), &kf);
    // With a morph ratio or a scale-9 key the fill matrix depends on the mesh, so it is worked out
    // again for the new one.
    if (changed && (ratio != 0.0f || (kf & MeshKey::kScale9)))
        UpdateTextureMatrix(hal);
    if (!matrix_.IsNull() && !matrix_.Has3D() && (kf & MeshKey::kKindMask) == MeshKey::kKindHintedStroke) {
        Matrix2x4 m = state.matrix2D;
        m.M[0][3] = RoundHintedTranslation(m.M[0][3]);
        m.M[1][3] = RoundHintedTranslation(m.M[1][3]);
        matrix_.SetMatrix(m);
    }
    // The bundle was built with the previous mesh and has to take over the new one. An entry
    // without a bundle is left for later.
    if (changed && drawEntry_.pBundle)
        drawEntry_.pBundle->UpdateEntry(hal, &drawEntry_, ratio);
}

} // namespace Render
} // namespace Rediduduv
