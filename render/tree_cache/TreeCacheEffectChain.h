// A tree-cache node's chain of effects, in state-kind order (blend mode, filters, mask, view,
// projection, user data): kept in step with the node's states and wrapped around its render list
// from the last effect to the first, so the blend range is outermost. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "render/tree_cache/TreeCacheEffect.h"

namespace Rediduduv {
namespace Render {

class NodeData;

class TreeCacheEffectChain {
public:
    // The change bits that drive each effect kind.
    static constexpr uint32_t kStateChangeBits = 0x7E0000;

    TreeCacheEffectChain() = default;
    ~TreeCacheEffectChain();
    TreeCacheEffectChain(const TreeCacheEffectChain&) = delete;
    TreeCacheEffectChain& operator=(const TreeCacheEffectChain&) = delete;

    // Brings node's chain in step with data for the pending change bits: an effect is updated,
    // created when its state appeared or deleted when it went. *chain may be null before and
    // after. True when any entry key changed.
    static bool Update(TreeCacheEffectChain** chain, HAL* hal, TreeCacheNode* node, const NodeData* data,
                       uint32_t pendingBits);

    // Wraps list (left alone when empty) from the last effect to the first.
    void Wrap(TreeCacheRenderList* list, const TreeCacheRenderList* maskList) const;

    TreeCacheEffect* Find(uint32_t kind) const;
    TreeCacheEffect* GetFirst() const { return first_; }
    bool IsEmpty() const { return first_ == nullptr; }

    RD_HEAP_NEW_DELETE(71)

private:
    TreeCacheEffect* first_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
