// The base of tree-cache leaves that draw meshes: one draw entry (sort key and bundle) whose
// source is the leaf, and the matrix handle its meshes are drawn with. Render thread only.
#pragma once

#include <cstdint>

#include "render/math/MatrixPool.h"
#include "render/primitives/Bundle.h"
#include "render/tree_cache/TreeCacheNode.h"

namespace Rediduduv {
namespace Render {

class Mesh;

class TreeCacheMeshBase : public TreeCacheNode, public BundleEntrySource {
public:
    TreeCacheMeshBase(TreeNode* entry, const SortKey& key, uint16_t cacheFlags);
    // Leaves any bundle and any merged chain first, so nothing keeps pointing at the entry.
    ~TreeCacheMeshBase() override;

    void InitFromData(HAL* hal, const NodeData* data, uint32_t depth) override;
    // Also marks the draw entry pending: it is re-chained when the leaf comes back.
    void DetachFromRoot() override;
    void RebuildRenderList(HAL* hal, uint32_t flags) override;
    // The leaf's single entry; empty (false) when it is not drawable.
    bool GetRenderList(HAL* hal, TreeCacheRenderList* out, uint32_t flags) override;
    bool HasRenderList() const override { return true; }

    // Creates the handle on first use, then keeps its matrix (and colour transform on 0x2) current.
    virtual void UpdateMeshMatrix(const TreeCacheTransformState& state, MatrixPool* pool, uint32_t flags);
    // The mesh the bundle draws for this leaf, or null.
    virtual Mesh* GetMesh(HAL* hal) = 0;
    // The multi-fill mesh of a leaf whose key is a complex-mesh key, or null.
    virtual ComplexMesh* GetComplexMesh(HAL* hal) {
        (void)hal;
        return nullptr;
    }
    virtual void ReleaseMeshKey() = 0;

    // BundleEntrySource.
    Mesh* GetEntryMesh(HAL* hal) override { return GetMesh(hal); }
    ComplexMesh* GetEntryComplexMesh(HAL* hal) override { return GetComplexMesh(hal); }
    const MatrixHandle& GetEntryMatrixHandle() const override { return matrix_; }
    const MatrixHandle& GetEffectMatrixHandle(uint32_t) const override { return nullHandle_; }
    uint32_t GetEntryDepth() const override { return depth_; }

    BundleEntry& GetDrawEntry() { return drawEntry_; }
    const SortKey& GetSortKey() const { return drawEntry_.Key; }
    const MatrixHandle& GetMatrixHandle() const { return matrix_; }
    bool IsEntryPending() const { return pendingEntry_ != 0; }

protected:
    // Takes the draw entry out of its bundle (the bundle is held while it shrinks).
    static void DetachEntry(BundleEntry* entry);
    // Takes entry out of the merged chain its bundle was built from.
    static void UnlinkFromChain(BundleEntry* entry);

    BundleEntry drawEntry_;
    MatrixHandle matrix_;
    MatrixHandle nullHandle_;
    uint8_t pendingEntry_ = 1;
};

} // namespace Render
} // namespace Rediduduv
