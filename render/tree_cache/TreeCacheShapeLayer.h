// One drawing layer of a shape in the tree cache: its sort key (a fill key, or a complex-mesh key
// for layers of several fills) and the mesh that draws it at the current scale, kept while the
// scale stays within the HAL's tolerances. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/math/Matrix2x4.h"
#include "render/tree_cache/TreeCacheMeshBase.h"

namespace Rediduduv {
namespace Render {

class GradientImage;
class MeshKey;
class MeshProvider;
class Scale9KeyRecord;
struct Matrix4x4;

class TreeCacheShapeLayer : public TreeCacheMeshBase {
public:
    // Mesh flags handed to the provider and to new meshes.
    enum MeshFlags : uint32_t { kMeshEdgeAA = 0x1, kMeshMask = 0x2, kMeshScale9 = 0x8 };

    // A new layer near owner (null when memory runs out). entry: the shape's entry for a
    // one-layer shape, null for the layers of a TreeCacheShape.
    static TreeCacheShapeLayer* Create(HAL* hal, TreeCacheNode* owner, MeshProvider* provider, uint32_t layer,
                                       uint16_t cacheFlags, TreeNode* entry, float morphRatio);
    // The key of a layer: the fill key of its only fill, or the provider's complex-mesh key.
    // start: where the walk looking for a 3D ancestor begins.
    static SortKey ComputeSortKey(HAL* hal, const TreeCacheNode* start, MeshProvider* provider,
                                  uint32_t layer, uint16_t cacheFlags, GradientImage** gradientHolder,
                                  float morphRatio);
    static uint32_t MeshFlagsOf(uint16_t cacheFlags);
    // The provider's layer count; 0 without a provider.
    static uint32_t LayerCountOf(MeshProvider* provider);
    // Rounds a pixel-hinted stroke's translation to whole units, halves away from zero.
    static float RoundHintedTranslation(float t);

    ~TreeCacheShapeLayer() override;

    void HandleChanges(HAL* hal, uint32_t changeBits) override;
    void InitFromData(HAL* hal, const NodeData* data, uint32_t depth) override;
    void UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                            uint32_t flags) override;
    void SetInMask(HAL* hal, uint16_t bit) override;
    void SetInScale9(HAL* hal, uint16_t bit) override;
    void SetEdgeAAMode(HAL* hal, uint16_t mode) override;
    void Set3DInherited(HAL* hal, uint16_t) override { RebuildFill(hal); }
    void ReleaseCachedMeshes(HAL* hal) override;
    Mesh* GetMesh(HAL* hal) override;
    ComplexMesh* GetComplexMesh(HAL* hal) override;
    void ReleaseMeshKey() override;

    // New sort key from the current flags; the mesh is chosen again when next drawn.
    void RebuildFill(HAL* hal);
    // Key flags and values of a mesh drawn under keyMatrix (values: MeshKey::kMaxKeySize floats).
    // Under a scale-9 grid the key is a scale-9 key and record describes it.
    uint32_t ComputeMeshKey(MeshProvider* provider, const Matrix2x4& keyMatrix, float* values,
                            Scale9KeyRecord* record, float morphRatio) const;
    // Keeps the mesh key while it matches, else finds or makes another (sharing its mesh); true
    // when the key changed. keyFlags: the computed key flags, when wanted.
    bool SelectMeshKey(HAL* hal, MeshProvider* provider, float morphRatio, const Matrix2x4& keyMatrix,
                       uint32_t meshFlags, uint32_t* keyFlags);
    // The 2D key matrix of a layer drawn in 3D: the provider's bounds as projected to the root's
    // viewport.
    void Calc3DKeyMatrix(HAL* hal, Matrix2x4* keyMatrix, const Matrix4x4& viewProjection) const;
    // Texture matrix of the layer's fill for its current mesh.
    void UpdateTextureMatrix(HAL* hal);
    // The shape data this layer draws (its own entry's, else its parent's), or null.
    const NodeData* GetShapeData() const;
    MeshProvider* GetProvider() const;
    float GetMorphRatio() const;

    uint32_t GetLayer() const { return layer_; }
    bool IsComplexFill() const { return complexFill_ != 0; }
    MeshKey* GetMeshKey() const { return meshKey_; }
    // The mesh of the current key (null without one, or for complex layers).
    Mesh* GetCurrentMesh() const;

private:
    TreeCacheShapeLayer(TreeNode* entry, const SortKey& key, uint16_t cacheFlags, uint32_t layer);

    void ReplaceKey(const SortKey& key);
    // Selects a mesh key when the layer has none (or its key has no mesh) and is attached.
    void EnsureMeshKey(HAL* hal);

    MeshKey* meshKey_ = nullptr;             // one reference
    GradientImage* gradientImage_ = nullptr; // made by the fill manager; one reference
    uint8_t complexFill_ = 0;
    uint32_t layer_;
};

} // namespace Render
} // namespace Rediduduv
