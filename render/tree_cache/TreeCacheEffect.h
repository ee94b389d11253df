// The effects of a tree-cache node: one per range state (blend mode, filters, mask, 3D view and
// projection matrices, renderer user data), each bracketing the node's render list with a start
// and an end draw entry. Render thread only.
#pragma once

#include <cstdint>

#include "render/math/Matrix2x4.h"
#include "render/math/MatrixPool.h"
#include "render/primitives/Bundle.h"

namespace Rediduduv {
namespace Render {

class HAL;
class TreeCacheNode;
struct NodeState;
struct TreeCacheRenderList;

class TreeCacheEffect : public BundleEntrySource {
public:
    // The state kind each effect mirrors.
    enum Kind : uint32_t {
        kBlendMode = 1,
        kFilters = 3,
        kMask = 4,
        kViewMatrix = 5,
        kProjectionMatrix = 6,
        kUserData = 7,
    };

    // A new effect of that kind for node (null for a kind without effect or out of memory).
    static TreeCacheEffect* Create(uint32_t kind, TreeCacheNode* node);
    // Whether a state value asks for an effect at all (a normal blend mode does not).
    static bool StateWantsEffect(uint32_t kind, const NodeState* state);

    // The entries leave their bundles and any merged chain.
    ~TreeCacheEffect() override;
    TreeCacheEffect(const TreeCacheEffect&) = delete;
    TreeCacheEffect& operator=(const TreeCacheEffect&) = delete;

    uint32_t GetKind() const { return kind_; }
    // Takes the state's current value; true when the keys changed (the lists must be rebuilt).
    virtual bool Update(HAL* hal, const NodeState* state) = 0;
    // Brackets list (not empty) with the effect's entries; the mask effect puts maskList first.
    virtual void Wrap(TreeCacheRenderList* list, const TreeCacheRenderList* maskList);
    // A cache-as-bitmap layer without filters inside a mask: the mask takes the node's shapes
    // themselves, since a layer's quad would cover its whole rectangle in the stencil.
    bool SkippedInMask() const;

    // The handle the effect's primitive reads (mask area, layer placement); made on first use so
    // the primitives holding a copy see every later change.
    MatrixHandle& GetHandle(HAL* hal);
    bool HasHandle() const { return !handle_.IsNull(); }
    // Stores the area the effect covers (mask area, layer placement: the unit square's image);
    // true when it changed.
    bool SetPlacement(HAL* hal, const Matrix2x4& placement);
    // A filter effect forgets the result the HAL kept of its layer: what it covers changed.
    void DropCachedResult();

    // BundleEntrySource: effect entries draw no mesh.
    Mesh* GetEntryMesh(HAL*) override { return nullptr; }
    const MatrixHandle& GetEntryMatrixHandle() const override { return handle_; }
    const MatrixHandle& GetEffectMatrixHandle(uint32_t) const override { return handle_; }
    uint32_t GetEntryDepth() const override;

    const BundleEntry& GetStartEntry() const { return start_; }
    const BundleEntry& GetEndEntry() const { return end_; }

    TreeCacheEffect* Next = nullptr; // in the node's chain, by kind

    RD_HEAP_NEW_DELETE(71)

protected:
    TreeCacheEffect(uint32_t kind, TreeCacheNode* node);
    // Replaces both keys; true when either differs.
    bool SetKeys(const SortKey& start, const SortKey& end);
    static void ReleaseEntry(BundleEntry* entry);

    uint32_t kind_;
    TreeCacheNode* node_;
    BundleEntry start_;
    BundleEntry end_;
    MatrixHandle handle_;
    Matrix2x4 placement_;
    bool placed_ = false;
    bool cacheMarkerOnly_ = false; // filters: the set holds only the cache-as-bitmap marker
};

// The mask effect: start, the mask's own list, end of submission, content, pop.
class TreeCacheMaskEffect : public TreeCacheEffect {
public:
    explicit TreeCacheMaskEffect(TreeCacheNode* node);
    ~TreeCacheMaskEffect() override;

    bool Update(HAL* hal, const NodeState* state) override;
    void Wrap(TreeCacheRenderList* list, const TreeCacheRenderList* maskList) override;

private:
    BundleEntry submitEnd_;
};

} // namespace Render
} // namespace Rediduduv
