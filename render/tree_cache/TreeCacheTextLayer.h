// One drawing layer of a text drawn from the glyph cache: an entry of the text bundles (which
// merge the layers of neighbouring texts by kind and fill) with the mesh the text mesh builder
// made for it. Vector glyph layers are drawn in the glyph's own units,
// placed by their offset and scale under the text's matrix. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/math/Cxform.h"
#include "render/glyph/TextBundle.h"
#include "render/math/Matrix2x4.h"
#include "render/tree_cache/TreeCacheMeshBase.h"

namespace Rediduduv {
namespace Render {

class PrimitiveFill;
class TextMeshBuilder;

class TreeCacheTextLayer : public TreeCacheMeshBase, public TextBundleSource {
public:
    // A new layer of kind near owner drawing mesh with fill (null when memory runs out).
    // placement: what the mesh's units go through before the text's matrix, null for text
    // units; a placed mesh is white and takes colour (ARGB) through its colour transform.
    static TreeCacheTextLayer* Create(TreeCacheNode* owner, TextMeshBuilder* builder, uint32_t kind,
                                      PrimitiveFill* fill, Mesh* mesh, const Matrix2x4* placement, uint32_t colour);

    void HandleChanges(HAL*, uint32_t) override {}
    void UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                            uint32_t flags) override;
    void UpdateMeshMatrix(const TreeCacheTransformState& state, MatrixPool* pool, uint32_t flags) override;
    // Drawing the mesh keeps the builder's glyph slots from being reused this frame.
    Mesh* GetMesh(HAL* hal) override;
    void ReleaseMeshKey() override {}
    // On screen: the builder's glyph slots are kept for the next frame too.
    void OnEntryDrawn() override;

    // TextBundleSource.
    uint32_t GetTextLayerKind() const override { return kind_; }
    PrimitiveFill* GetTextLayerFill() const override { return fill_.Get(); }
    TextMeshBuilder* GetTextLayerBuilder() const override { return builder_; }
    const MatrixHandle& GetTextMaskHandle() const override { return mask_; }

    bool HasPlacement() const { return hasPlacement_; }
    // A block of 16 floats stored with the layer's matrix (the distance-field parameters).
    void SetUserData(const float block[16]);

private:
    TreeCacheTextLayer(const SortKey& key, uint16_t cacheFlags) : TreeCacheMeshBase(nullptr, key, cacheFlags) {}
    void UpdatePlacedMatrix(const TreeCacheTransformState& state, MatrixPool* pool, uint32_t flags);

    TextMeshBuilder* builder_ = nullptr; // the owner's
    uint32_t kind_ = 0;
    Ptr<PrimitiveFill> fill_;
    MatrixHandle mask_; // kind 11: the unit square onto the text's content bounds
    float userData_[16] = {};
    bool hasUserData_ = false;
    Ptr<Mesh> mesh_;
    Matrix2x4 placement_;
    Cxform colour_;
    bool hasPlacement_ = false;
};

} // namespace Render
} // namespace Rediduduv
