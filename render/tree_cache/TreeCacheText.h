// The cache node of a text. With a glyph cache its layers are drawn by a text mesh builder from
// cached glyph images, packed texture glyphs and vector glyphs, built again when the layout
// changes or the text's scale leaves the band it was built for; its layer leaves go into text
// bundles. Without one (or with raster glyphs switched off, inside a mask, a scale-9 grid or 3D)
// the layout becomes one vector shape drawn as shape layers; so it does where edge anti-aliasing
// is off, since glyph images are anti-aliased. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/math/Matrix2x4.h"
#include "render/tree_cache/TreeCacheShape.h"

namespace Rediduduv {

class TextLayout;
struct TextParams;

namespace Render {

class TextMeshBuilder;

class TreeCacheText : public TreeCacheShape {
public:
    TreeCacheText(TreeNode* entry, uint16_t cacheFlags) : TreeCacheShape(entry, cacheFlags) {}
    // The layers go before the provider they draw.
    ~TreeCacheText() override;

    void InitFromData(HAL* hal, const NodeData* data, uint32_t depth) override;
    void UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                            uint32_t flags) override;

    // What text data does for NodeData::UpdateCacheNode: the text's cache node, created on first
    // use and attached under parent.
    static TreeCacheNode* UpdateTextCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                                              TreeNode* entry, const NodeData* data, uint32_t depth);
    // The entry's layout may have been replaced: a new layout gets a new shape and new layers.
    // Returns n.
    static TreeCacheNode* HandleLayoutChange(HAL* hal, TreeNode* entry, TreeCacheNode* n);

    // The vector shape's provider (null for an empty or missing layout, or while drawn from the
    // glyph cache).
    MeshProvider* GetProvider() const { return provider_; }
    const TextLayout* GetLayout() const { return layout_; }
    // The builder of the layers drawn from the glyph cache, or null.
    const TextMeshBuilder* GetTextMesh() const;
    bool IsDrawnFromGlyphCache() const { return cacheLayers_; }

    // Edge anti-aliasing switched off or on moves the text between its vector shape and the
    // glyph cache.
    void SetEdgeAAMode(HAL* hal, uint16_t mode) override;

    // The builder's glyph slots were taken back: the layers are built again at the next update.
    void OnTextMeshCleared();

    // The parameter block (16 floats, 64 bytes) drawn with distance-field glyphs, from the
    // layout's filter parameters: the shadow's colour, offset and width, and the field's spread.
    static void MakeDistanceFieldParams(const TextParams& params, float out[16]);
    // Rounds the translation of an axis-aligned (or quarter-turned) matrix to whole units.
    static void SnapMatrix(Matrix2x4& m);

private:
    // Makes the provider for data's layout unless it is the one already made.
    void UpdateProvider(HAL* hal, const NodeData* data);
    bool CanUseGlyphCache(HAL* hal) const;
    // Builds the cache layers again when they are missing, stale or built for another scale;
    // true when the layers were made again.
    bool UpdateCacheLayers(HAL* hal, const TreeCacheTransformState& state);
    // Drops the layers and makes the vector shape's.
    void UseVectorShape(HAL* hal);
    void DropAllLayers();
    // Gives the distance-field glyph layers their parameter block.
    void StoreDistanceFieldParams();

    MeshProvider* provider_ = nullptr; // one reference
    TextLayout* layout_ = nullptr;     // one reference: the layout the layers were made from
    TextMeshBuilder* textMesh_ = nullptr; // one reference; its meshes hold others
    bool useCache_ = false;            // the layout is drawn from the glyph cache
    bool cacheLayers_ = false;         // the layers now attached are the builder's
    bool stale_ = false;               // the builder's layers must be built again
    bool building_ = false;
};

} // namespace Render
} // namespace Rediduduv
