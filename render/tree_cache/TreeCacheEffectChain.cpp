// The effect chain of a tree-cache node: effects made, updated and deleted from the node's states,
// and the wrapping of its render list.
#include "render/tree_cache/TreeCacheEffectChain.h"

#include "render/context/tree/NodeData.h"
#include "render/tree_cache/TreeCacheNode.h"

namespace Rediduduv {
namespace Render {

namespace {

struct TreeCacheEffectChainKind {
    uint32_t kind;
    uint32_t changeBit;
};

// In chain order; the wrap runs backwards, so the first is outermost.
constexpr TreeCacheEffectChainKind kTreeCacheEffectChainKinds[] = {
    {TreeCacheEffect::kBlendMode, kChangeBlendMode},
    {TreeCacheEffect::kFilters, kChangeFilters},
    {TreeCacheEffect::kMask, kChangeMask},
    {TreeCacheEffect::kViewMatrix, kChangeViewMatrix},
    {TreeCacheEffect::kProjectionMatrix, kChangeProjectionMatrix},
    {TreeCacheEffect::kUserData, kChangeRendererUserData},
};

} // namespace

TreeCacheEffectChain::~TreeCacheEffectChain() {
    while (TreeCacheEffect* e = first_) {
        first_ = e->Next;
        delete e;
    }
}

TreeCacheEffect* TreeCacheEffectChain::Find(uint32_t kind) const {
    for (TreeCacheEffect* e = first_; e; e = e->Next)
        if (e->GetKind() == kind)
            return e;
    return nullptr;
}

bool TreeCacheEffectChain::Update(TreeCacheEffectChain** chain, HAL* hal, TreeCacheNode* node,
                                  const NodeData* data, uint32_t pendingBits) {
    if (!chain || !data || !(pendingBits & kStateChangeBits))
        return false;
    bool changed = false;
    for (const TreeCacheEffectChainKind& k : kTreeCacheEffectChainKinds) {
        if (!(pendingBits & k.changeBit))
            continue;
        const NodeState* state = data->GetState(k.kind);
        bool wanted = TreeCacheEffect::StateWantsEffect(k.kind, state);
        // A mask is drawn only through the mask's cache node.
        if (k.kind == TreeCacheEffect::kMask && !(node && node->GetMaskNode()))
            wanted = false;
        TreeCacheEffectChain* c = *chain;
        TreeCacheEffect** link = c ? &c->first_ : nullptr;
        while (link && *link && (*link)->GetKind() < k.kind)
            link = &(*link)->Next;
        TreeCacheEffect* existing = link && *link && (*link)->GetKind() == k.kind ? *link : nullptr;
        if (!wanted) {
            if (existing) {
                *link = existing->Next;
                delete existing;
                changed = true;
            }
            continue;
        }
        if (!existing) {
            if (!c) {
                c = node ? new (RdNear, node) TreeCacheEffectChain() : new TreeCacheEffectChain();
                if (!c)
                    continue; // drawn without the effect; the next change tries again
                *chain = c;
                link = &c->first_;
            }
            existing = TreeCacheEffect::Create(k.kind, node);
            if (!existing)
                continue;
            // Primitives copy the handle when the bundle is built: it must exist from the start.
            if (k.kind == TreeCacheEffect::kMask || k.kind == TreeCacheEffect::kBlendMode ||
                k.kind == TreeCacheEffect::kFilters)
                existing->GetHandle(hal);
            existing->Next = *link;
            *link = existing;
            changed = true;
        }
        changed |= existing->Update(hal, state);
    }
    if (*chain && (*chain)->IsEmpty()) {
        delete *chain;
        *chain = nullptr;
    }
    return changed;
}

void TreeCacheEffectChain::Wrap(TreeCacheRenderList* list, const TreeCacheRenderList* maskList) const {
    if (!list || !list->entries.First)
        return;
    // Backwards over a singly linked chain of at most six effects.
    TreeCacheEffect* order[8];
    uint32_t n = 0;
    for (TreeCacheEffect* e = first_; e && n < 8; e = e->Next)
        if (!e->SkippedInMask())
            order[n++] = e;
    while (n-- > 0)
        order[n]->Wrap(list, order[n]->GetKind() == TreeCacheEffect::kMask ? maskList : nullptr);
}

} // namespace Render
} // namespace Rediduduv
