// Shape node data (mesh provider and morph ratio) and the shape setter.
#include "render/context/tree/TreeShape.h"

#include "render/context/RenderContext.h"
#include "render/tess/mesh/MeshProvider.h"
#include "render/tree_cache/TreeCacheShape.h"

namespace Rediduduv {
namespace Render {

// Keeps a shape node's mesh provider, counted once for each data object, and its morph ratio. Both
// clone paths copy the pointer and add the reference that the destructor later drops, so the
// copies can die in any order. The bounds update measures the provider, and SetShape swaps it in
// writable data and queues the node for propagation.
TreeShapeData::~TreeShapeData() {
    if (provider)
        provider->Release();
}

NodeData* TreeShapeData::CloneForSnapshot(Heap* heap) const {
    auto* copy = new (heap) TreeShapeData();
    if (!copy)
        return nullptr;
    // The copy's provider is still null here, so deleting it releases nothing.
    if (!copy->CopyCommonFrom(*this)) {
        delete copy;
        return nullptr;
    }
    copy->provider = provider;
    if (provider)
        provider->AddRef();
    copy->morphRatio = morphRatio;
    return copy;
}

bool TreeShapeData::UpdateBounds(TreeNode* entry) {
    RectF content = provider ? provider->GetIdentityBounds() : RectF();
    RectF newBounds = content;
    RectF newParentBounds;
    RectF unexpanded;
    // Empty or inverted content skips the filters, which could otherwise give an empty shape an
    // area.
    if (content.x1 < content.x2 && content.y1 < content.y2) {
        unexpanded = content;
        ExpandBoundsByFilters(newBounds);
        newParentBounds = TransformToParent(newBounds);
    }
    return StoreBounds(entry, kChangeBounds, newBounds, newParentBounds, unexpanded);
}

TreeNode* TreeShapeData::CloneNode(Context* context) const {
    auto* data = new (context->GetHeap()) TreeShapeData();
    if (!data)
        return nullptr;
    data->CopyForClone(*this);
    data->provider = provider;
    if (provider)
        provider->AddRef();
    data->morphRatio = morphRatio;
    return context->CreateEntry(data);
}

TreeCacheNode* TreeShapeData::UpdateCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* insertAfter,
                                              TreeNode* entry, uint32_t depth) const {
    return TreeCacheShape::UpdateShapeCacheNode(hal, parent, insertAfter, entry, this, depth);
}

void TreeShape::SetShape(MeshProvider* newProvider) {
    auto* data = static_cast<TreeShapeData*>(GetWritableData(kChangeShape));
    if (!data)
        return;
    // Counted before the old provider is released: when both are one object, the reverse order
    // could destroy it.
    if (newProvider)
        newProvider->AddRef();
    MeshProvider* old = data->provider;
    data->provider = newProvider;
    if (old)
        old->Release();
    if (!IsOnPropagateList())
        AddToPropagate();
}

} // namespace Render
} // namespace Rediduduv
