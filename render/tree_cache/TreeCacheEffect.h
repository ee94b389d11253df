// The effects of a tree-cache node: one per range state (blend mode, filters, mask, 3D view and
// projection matrices, renderer user data), each bracketing the node's render list with a start
// and an end draw entry. Render thread only.
#pragma once

#include <cstdint>

#include "render/math/Cxform.h"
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

    // Whether a cached result drawn under the old matrices may be reused after a change of those
    // kinds: blend effects always, filter effects when every filter keeps its result, others never.
    virtual bool CanReuseCache(bool translated, bool rotated, bool scaled) const;
    // Cached results under new node and parent matrices: with matrices stored and not forced, a
    // change the effect can reuse its cache across (compared with a tolerance of 1e-4 on the
    // translations, column lengths and first-column angles) goes into the correction matrix and
    // false is answered; otherwise the new matrices are stored and true means redraw.
    bool UpdateTransform(const Matrix2x4& node, const Matrix2x4& parent, bool force);
    // Maps the cached result from the stored node matrix to the current one.
    const Matrix2x4& GetCorrection() const { return correction_; }
    // The node's colour transform, kept in the effect's handle (blend and filter effects).
    void SetColorTransform(HAL* hal, const Cxform& cx);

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
    bool transformStored_ = false;
    Matrix2x4 storedNode_;
    Matrix2x4 storedParent_;
    Matrix2x4 correction_;
};

// The mask effect: start, the mask's own list, end of submission, content, pop.
class TreeCacheMaskEffect : public TreeCacheEffect {
public:
    explicit TreeCacheMaskEffect(TreeCacheNode* node);
    ~TreeCacheMaskEffect() override;

    bool Update(HAL* hal, const NodeState* state) override;
    void Wrap(TreeCacheRenderList* list, const TreeCacheRenderList* maskList) override;
    // Stores the mask's mode and colour transform; true when the mode changed.
    bool SetColorTransform(HAL* hal, uint32_t mode, const Cxform& cx);
    uint32_t GetMaskMode() const { return maskMode_; }
    // How the mask is drawn (MaskPrimitive's layer bits, 0 for the stencil); true on a change.
    bool SetLayer(uint32_t layer);

private:
    bool UpdateKeys();

    uint32_t layer_ = 0;
    BundleEntry submitEnd_;
    MatrixHandle maskHandle_; // the mask's colour transform
    uint32_t maskMode_ = 0;
};

} // namespace Render
} // namespace Rediduduv
