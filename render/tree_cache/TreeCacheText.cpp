// Text cache nodes: layers drawn from the glyph cache through the text mesh builder, or the vector
// shape made from the layout and the shape layers drawing it.
#include "render/tree_cache/TreeCacheText.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeText.h"
#include "render/glyph/GlyphCache.h"
#include "render/glyph/TextLayout.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/glyph/TextShapeBuilder.h"
#include "render/hal/HAL.h"
#include "render/tess/mesh/MeshProvider.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheShapeLayer.h"
#include "render/tree_cache/TreeCacheTextLayer.h"
#include "render/tree_cache/TreeCacheTransformState.h"

namespace Rediduduv {
namespace Render {

namespace {

// The node's builder, counted by the meshes made from it: a bundle may still hold one after the
// node is gone. A clear the node did not ask for tells the node to build again.
class NodeTextMesh final : public TextMeshBuilder {
public:
    NodeTextMesh(GlyphCache* cache, TreeCacheText* node) : TextMeshBuilder(cache), node_(node) {}

    void AddRef() override { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // The node is going: the slots go back and the cache is forgotten.
    void Orphan() {
        node_ = nullptr;
        Detach();
    }

protected:
    void OnCleared() override {
        if (node_)
            node_->OnTextMeshCleared();
    }

private:
    TreeCacheText* node_;
    std::atomic<uint32_t> refs_{1};
};

} // namespace

TreeCacheText::~TreeCacheText() {
    InvalidateAncestorLists(this);
    DropLayers();
    if (textMesh_) {
        static_cast<NodeTextMesh*>(textMesh_)->Orphan();
        textMesh_->Release();
    }
    if (provider_)
        provider_->Release();
    if (layout_)
        layout_->Release();
}

const TextMeshBuilder* TreeCacheText::GetTextMesh() const {
    return textMesh_;
}

bool TreeCacheText::CanUseGlyphCache(HAL* hal) const {
    if (!hal || !hal->GetGlyphCache() || hal->GetGlyphCacheParams().CacheTextureCount <= 0)
        return false;
    if (flags_ & (kCacheInMask | kCacheIsMask | kCacheInScale9 | kCache3D))
        return false;
    // Glyph images are anti-aliased: where edges are drawn hard, the text is a shape like others.
    const uint16_t edge = flags_ & kCacheEdgeAAMask;
    if (edge == kNodeEdgeAAOff || edge == kNodeEdgeAADisabled)
        return false;
    // Text with filters of its own keeps the vector shape: a field's blur, glow and shadow also
    // reach its layout as the text filter, which the glyph layers would draw a second time
    // (as blurred glyph images) under the node's own filter.
    const NodeData* data = GetData();
    const NodeState* state = data ? data->GetState(kStateFilters) : nullptr;
    const FilterSet* set = state && state->value ? FromStateValue<FilterSet>(state->value) : nullptr;
    return !(set && set->GetFilterCount() != 0);
}

void TreeCacheText::UpdateProvider(HAL* hal, const NodeData* data) {
    TextLayout* layout =
        data && data->kind == kNodeText ? static_cast<const TreeTextData*>(data)->layout : nullptr;
    const bool cache = layout && CanUseGlyphCache(hal);
    if (layout == layout_ && cache == useCache_ && (cache || provider_ || !layout))
        return;
    if (provider_)
        provider_->Release();
    provider_ = nullptr;
    if (layout != layout_ && textMesh_) {
        building_ = true;
        textMesh_->Clear();
        building_ = false;
    }
    if (layout)
        layout->AddRef();
    if (layout_)
        layout_->Release();
    layout_ = layout;
    useCache_ = cache;
    stale_ = cache;
    if (layout && !cache)
        provider_ = TextShapeBuilder::CreateProvider(*layout, nullptr);
}

void TreeCacheText::SetEdgeAAMode(HAL* hal, uint16_t mode) {
    const uint16_t before = flags_ & kCacheEdgeAAMask;
    TreeCacheShape::SetEdgeAAMode(hal, mode);
    if ((flags_ & kCacheEdgeAAMask) == before || !layout_ || !root_ || building_)
        return;
    if (CanUseGlyphCache(hal) == useCache_)
        return;
    if (useCache_) {
        UseVectorShape(hal);
    } else {
        DropAllLayers();
        if (provider_)
            provider_->Release();
        provider_ = nullptr;
        useCache_ = true;
        stale_ = true;
    }
    MarkForUpdate(root_, this, kUpdateMatrix | kUpdateCxform);
    if (parent_)
        MarkForUpdate(root_, parent_, kUpdateRebuildList);
}

void TreeCacheText::InitFromData(HAL* hal, const NodeData* data, uint32_t depth) {
    InitFlags(this, hal, data, depth);
    if (!firstChild_) {
        UpdateProvider(hal, data);
        if (useCache_) {
            // Built at the first update, which knows the text's scale.
            stale_ = true;
            if (root_)
                MarkForUpdate(root_, this, kUpdateMatrix | kUpdateCxform);
            return;
        }
        CreateLayers(hal, provider_, 0.0f, depth);
        return;
    }
    ReattachLayers(hal, depth);
}

void TreeCacheText::DropAllLayers() {
    InvalidateAncestorLists(firstChild_ ? firstChild_ : this);
    DropLayers();
    list_ = TreeCacheRenderList();
    out_ = TreeCacheRenderList();
    cacheLayers_ = false;
}

void TreeCacheText::UseVectorShape(HAL* hal) {
    DropAllLayers();
    if (textMesh_) {
        building_ = true;
        textMesh_->Clear();
        building_ = false;
    }
    useCache_ = false;
    stale_ = false;
    if (!provider_ && layout_)
        provider_ = TextShapeBuilder::CreateProvider(*layout_, nullptr);
    CreateLayers(hal, provider_, 0.0f, uint32_t(depth_) + 1);
}

bool TreeCacheText::UpdateCacheLayers(HAL* hal, const TreeCacheTransformState& state) {
    GlyphCache* cache = hal ? hal->GetGlyphCache() : nullptr;
    if (!layout_ || !cache)
        return false;
    const Matrix2x4& m = state.matrix2D;
    if (cacheLayers_ && !stale_ && textMesh_ && (textMesh_->GetFlags() & TextMeshBuilder::kFlagLayersBuilt) &&
        !textMesh_->NeedsRebuild(m, layout_->GetParams().textFlags))
        return false;
    if (!textMesh_) {
        textMesh_ = new NodeTextMesh(cache, this);
        if (!textMesh_) {
            Log::LogMessageById(&kLogTypeError, "Render::TreeCacheText: cannot allocate a text mesh\n");
            UseVectorShape(hal);
            return true;
        }
    }
    DropAllLayers();
    const uint32_t mode = (TreeCacheShapeLayer::MeshFlagsOf(flags_) & TreeCacheShapeLayer::kMeshEdgeAA)
                              ? uint32_t(TextMeshBuilder::kModeEdgeAA)
                              : 0u;
    building_ = true;
    textMesh_->BuildLayers(hal, *layout_, m, mode);
    building_ = false;
    stale_ = false;
    // Vector glyphs and underlines crossing the clip draw inside the clip rectangle's mask, which
    // the text bundle pushes around them.
    const size_t count = textMesh_->GetLayerCount();
    TreeCacheNode* prev = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const TextMeshLayer& layer = textMesh_->GetLayer(i);
        const TextMeshRecord& rec = textMesh_->GetRecord(layer.first);
        Matrix2x4 placement;
        if (layer.vectorGlyph)
            placement = Matrix2x4::FromAffine(layer.glyphScale, 0.0f, rec.x1, 0.0f, layer.glyphScale, rec.y1);
        TreeCacheTextLayer* leaf = TreeCacheTextLayer::Create(this, textMesh_, layer.kind, layer.fill.Get(), layer.mesh.Get(),
                                                              layer.vectorGlyph ? &placement : nullptr, rec.colour);
        if (!leaf)
            continue; // left out; the others still draw
        AttachChild(leaf, hal, this, prev, nullptr, uint32_t(depth_) + 1);
        prev = leaf;
    }
    cacheLayers_ = true;
    StoreDistanceFieldParams();
    textMesh_->Pin();
    return true;
}

void TreeCacheText::MakeDistanceFieldParams(const TextParams& params, float out[16]) {
    for (int i = 0; i < 16; ++i)
        out[i] = 0.0f;
    out[15] = 9.0f;
    const float blur = float(params.shadowBlurX) / 16.0f; // twips
    if (blur <= 0.0f)
        return;
    const uint32_t c = params.shadowColor;
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
    out[4] = 1.0f;
    float ox = params.shadowOffsetX * -0.05f, oy = params.shadowOffsetY * -0.05f;
    const float length = std::sqrt(ox * ox + oy * oy);
    if (length > 2.0f) {
        ox *= 2.0f / length;
        oy *= 2.0f / length;
    }
    out[8] = ox;
    out[9] = oy;
    out[12] = std::min(3.0f, blur * 0.05f) * 18.0f;
}

void TreeCacheText::StoreDistanceFieldParams() {
    if (!textMesh_ || !layout_ || !(textMesh_->GetFlags() & TextMeshBuilder::kFlagDistanceField))
        return;
    float block[16];
    MakeDistanceFieldParams(layout_->GetParams(), block);
    for (TreeCacheNode* c = firstChild_; c; c = c->GetNext()) {
        auto* leaf = dynamic_cast<TreeCacheTextLayer*>(c);
        if (leaf && leaf->GetTextLayerKind() == TextMeshBuilder::kKindDistanceFieldGlyph)
            leaf->SetUserData(block);
    }
}

void TreeCacheText::SnapMatrix(Matrix2x4& m) {
    if (std::fabs(m.M[0][0]) > 1e-6f && std::fabs(m.M[1][0]) > 1e-6f)
        return; // rotated off the axes: no whole pixels to snap to
    m.M[0][3] = std::round(m.M[0][3]);
    m.M[1][3] = std::round(m.M[1][3]);
}

void TreeCacheText::UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                                       uint32_t flags) {
    // Text laid out for pixel snapping sits on whole pixels (halves away from zero), so its
    // snapped glyphs and rectangles keep their crisp edges wherever the text is moved.
    if (useCache_ && layout_ && (layout_->GetParams().textFlags & 1) && !(flags & kTraverse3D))
        SnapMatrix(state.matrix2D);
    if (useCache_ && ((flags & kTraverseMatrix) || stale_)) {
        if (UpdateCacheLayers(hal, state)) {
            // New layers: their handles are made now and the lists around them rebuilt.
            flags |= kTraverseMatrix | kTraverseCxform;
            if (root_) {
                MarkForUpdateSorted(root_, this, kUpdateRebuildList);
                if (parent_)
                    MarkForUpdateSorted(root_, parent_, kUpdateRebuildList);
            }
        }
    }
    TreeCacheShape::UpdateChildSubtree(hal, data, state, flags);
}

void TreeCacheText::OnTextMeshCleared() {
    if (building_)
        return;
    stale_ = true;
    if (root_)
        MarkForUpdateSorted(root_, this, kUpdateMatrix);
}

TreeCacheNode* TreeCacheText::UpdateTextCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                                                  TreeNode* entry, const NodeData* data, uint32_t depth) {
    if (!entry || !parent || !data || data->kind != kNodeText)
        return nullptr;
    TreeCacheNode* n = entry->GetRenderObject();
    if (n && !entry->HasLiveRenderObject())
        return nullptr; // destroyed entry
    if (!n) {
        const uint16_t pf = parent->GetFlags();
        const uint16_t parentMode = pf & kCacheEdgeAAMask;
        const uint16_t own = uint16_t(data->GetEdgeAAMode());
        uint16_t f = parentMode == kNodeEdgeAADisabled ? parentMode : (own ? own : parentMode);
        f |= uint16_t((pf | (data->IsMask() ? kCacheInMask : 0)) & (kCacheInMask | kCacheInScale9));
        f |= uint16_t(data->flags & (kCacheVisible | kCacheIsMask | kCache3D));
        n = new (RdNear, parent) TreeCacheText(entry, f);
        if (!n) {
            Log::LogMessageById(&kLogTypeError, "Render::TreeCacheText: cannot allocate a text cache node\n");
            return nullptr;
        }
        entry->SetRenderObject(n);
    }
    AttachChild(n, hal, parent, after, data, depth);
    return n;
}

TreeCacheNode* TreeCacheText::HandleLayoutChange(HAL* hal, TreeNode* entry, TreeCacheNode* n) {
    const NodeData* data = entry ? entry->GetRenderData() : nullptr;
    auto* text = dynamic_cast<TreeCacheText*>(n);
    if (!text || !data || data->kind != kNodeText)
        return n;
    const TextLayout* now = static_cast<const TreeTextData*>(data)->layout;
    if (now == text->layout_)
        return n;
    text->DropAllLayers();
    text->UpdateProvider(hal, data);
    if (text->root_ || text->parent_)
        text->InitFromData(hal, data, uint32_t(text->depth_) + 1);
    if (text->root_) {
        MarkForUpdate(text->root_, text, kUpdateMatrix | kUpdateCxform);
        if (text->parent_)
            MarkForUpdate(text->root_, text->parent_, kUpdateRebuildList);
    }
    return n;
}

} // namespace Render
} // namespace Rediduduv
