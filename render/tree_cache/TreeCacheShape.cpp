// Shape cache nodes: choosing between a single layer leaf and a node of layers, creating the
// layers and handing the update walk down to them.
#include "render/tree_cache/TreeCacheShape.h"

#include "kernel/log/Log.h"
#include "render/context/tree/TreeShape.h"
#include "render/tess/mesh/MeshProvider.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheShapeLayer.h"
#include "render/tree_cache/TreeCacheTransformState.h"

namespace Rediduduv {
namespace Render {

// Gives shape data one of two cache nodes: a single leaf when its provider has exactly one layer,
// or a container owning one leaf per layer when it has none or several. UpdateShapeCacheNode makes
// the node on first use, stores it in the entry and attaches it; the container creates its leaves
// when it is initialised without children. When the provider changes, the node is refilled, given
// new layers or swapped for the other kind. The leaves of a container have no entry of their own
// and read their data through it, so it passes changes and updates down to them and deletes them
// when it goes.
TreeCacheShape::~TreeCacheShape() {
    InvalidateAncestorLists(this);
    DropLayers();
}

void TreeCacheShape::DropLayers() {
    // The loop ends because UnlinkChild moves lastChild_ back. Parent and root are cleared before
    // the delete, so the layer's destructors find no tree to work on.
    while (TreeCacheNode* layer = lastChild_) {
        UnlinkChild(layer);
        layer->parent_ = nullptr;
        layer->root_ = nullptr;
        delete layer;
    }
}

void TreeCacheShape::CreateLayers(HAL* hal, MeshProvider* provider, float morphRatio, uint32_t depth) {
    const uint32_t count = TreeCacheShapeLayer::LayerCountOf(provider);
    TreeCacheNode* prev = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // Of the shape's inherited state only the edge mode is passed here. Whether the layer lies
        // in a mask or a scale-9 grid is read from the parent's flags in the layer's own
        // InitFromData.
        TreeCacheShapeLayer* layer = TreeCacheShapeLayer::Create(
            hal, this, provider, i, uint16_t((flags_ & kCacheEdgeAAMask) | 1), nullptr, morphRatio);
        if (!layer)
            continue; // left out; the others still draw
        // prev is the last layer really attached, so one that could not be made leaves no gap in
        // the order, and the others keep their own index i.
        AttachChild(layer, hal, this, prev, nullptr, depth);
        prev = layer;
    }
}

TreeCacheNode* TreeCacheShape::UpdateShapeCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                                                    TreeNode* entry, const NodeData* data, uint32_t depth) {
    if (!entry || !parent || !data || data->kind != kNodeShape)
        return nullptr;
    TreeCacheNode* n = entry->GetRenderObject();
    if (n && !entry->HasLiveRenderObject())
        return nullptr; // destroyed entry
    if (!n) {
        // Without a provider the node has no layers and draws nothing until one arrives.
        MeshProvider* provider = static_cast<const TreeShapeData*>(data)->provider;
        const uint16_t pf = parent->GetFlags();
        const uint16_t parentMode = pf & kCacheEdgeAAMask;
        const uint16_t own = uint16_t(data->GetEdgeAAMode());
        // A parent with edge anti-aliasing disabled overrules the shape. Otherwise the shape's own
        // mode counts when it has one, and the parent's when it is 0.
        uint16_t f = parentMode == kNodeEdgeAADisabled ? parentMode : (own ? own : parentMode);
        // A shape that is itself a mask counts as being inside one, as does everything below it.
        f |= uint16_t((pf | (data->IsMask() ? kCacheInMask : 0)) & (kCacheInMask | kCacheInScale9));
        // The three bits are copied as they are, so the node data and the cache flags must use the
        // same positions for them.
        f |= uint16_t(data->flags & (kCacheVisible | kCacheIsMask | kCache3D));
        if (data->GetState(kStateScale9Grid))
            f |= kCacheInScale9;
        // Zero layers also lead to the container kind, which can receive layers later.
        if (TreeCacheShapeLayer::LayerCountOf(provider) == 1)
            n = TreeCacheShapeLayer::Create(hal, parent, provider, 0, f, entry,
                                            static_cast<const TreeShapeData*>(data)->morphRatio);
        else
            n = new (RdNear, parent) TreeCacheShape(entry, f);
        if (!n) {
            Log::LogMessageById(&kLogTypeError,
                                "Render::TreeCacheShape: cannot allocate a shape cache node\n");
            return nullptr;
        }
        // Stored only once the node exists, so after a failed allocation the next call tries
        // again.
        entry->SetRenderObject(n);
    }
    // A node that already existed comes through here too, which puts it under the given parent and
    // after the given sibling.
    AttachChild(n, hal, parent, after, data, depth);
    return n;
}

void TreeCacheShape::HandleChanges(HAL* hal, uint32_t bits) {
    // Only the edge mode bit goes on to the container's handling; the morph ratio is dealt with
    // below.
    if (bits & kChangeEdgeAA)
        TreeCacheContainer::HandleChanges(hal, kChangeEdgeAA);
    if ((bits & kChangeMorphRatio) && root_) {
        // The mark makes the next update choose the meshes for the new ratio; the layers have no
        // entry and so get no change record of their own.
        MarkForUpdate(root_, this, kUpdateMatrix);
        for (TreeCacheNode* c = firstChild_; c; c = c->next_) {
            // The cast holds because CreateLayers is what fills this container, and it attaches
            // only shape layers.
            auto* layer = static_cast<TreeCacheShapeLayer*>(c);
            MeshProvider* provider = layer->GetProvider();
            // Only a morphing provider has fills that depend on the ratio; other layers keep
            // theirs.
            if (provider && provider->IsMorph())
                layer->RebuildFill(hal);
        }
    }
}

TreeCacheNode* TreeCacheShape::HandleProviderChange(HAL* hal, TreeNode* entry, TreeCacheNode* n) {
    const NodeData* data = entry ? entry->GetRenderData() : nullptr;
    if (!n || !data || data->kind != kNodeShape)
        return n;
    MeshProvider* provider = static_cast<const TreeShapeData*>(data)->provider;
    // A missing provider counts as zero layers, so a single leaf that loses its provider is
    // replaced by an empty container.
    const uint32_t count = TreeCacheShapeLayer::LayerCountOf(provider);
    auto* asShape = dynamic_cast<TreeCacheShape*>(n);
    if (!asShape && count == 1) {
        auto* layer = static_cast<TreeCacheShapeLayer*>(n);
        layer->RebuildFill(hal); // the new provider's fill; the mesh key goes with the old one
        return n;
    }
    if (asShape && count != 1) {
        // The layers are made again from the new provider.
        InvalidateAncestorLists(asShape->firstChild_ ? asShape->firstChild_ : asShape);
        asShape->DropLayers();
        // Both lists may still refer to entries inside the layers just deleted, so they start
        // again empty.
        asShape->list_ = TreeCacheRenderList();
        asShape->out_ = TreeCacheRenderList();
        // With no child left, InitFromData creates the layers from the new provider. They lie one
        // level below the shape, hence depth_ + 1.
        if (asShape->root_ || asShape->parent_)
            asShape->InitFromData(hal, data, uint32_t(asShape->depth_) + 1);
        // The new layers have neither matrix nor colour transform yet, and the parent's list still
        // lacks their entries, so both nodes are marked.
        if (asShape->root_) {
            MarkForUpdate(asShape->root_, asShape, kUpdateMatrix | kUpdateCxform);
            if (asShape->parent_)
                MarkForUpdate(asShape->root_, asShape->parent_, kUpdateRebuildList);
        }
        return n;
    }
    // The kind of cache node changes: the old one goes and a new one takes its place.
    TreeCacheNode* parent = n->parent_;
    // What is needed to put the new node in the old one's place is read before the delete. A mask
    // has no predecessor among the children.
    TreeCacheNode* after = n->IsMaskNode() ? nullptr : n->prev_;
    const uint32_t depth = n->depth_;
    TreeCacheRoot* root = n->root_;
    // The entry must be empty before UpdateShapeCacheNode runs, which would otherwise take the
    // deleted node for the existing one.
    entry->SetRenderObject(nullptr);
    delete n;
    if (!parent)
        return nullptr; // made again when a parent syncs it
    TreeCacheNode* made = UpdateShapeCacheNode(hal, parent, after, entry, data, depth);
    if (root) {
        if (made)
            MarkForUpdate(root, made, kUpdateMatrix | kUpdateCxform);
        // The parent rebuilds its list even if no new node could be made, because the old one's
        // entries are gone from it.
        MarkForUpdate(root, parent, kUpdateRebuildList);
    }
    return made;
}

void TreeCacheShape::InitFromData(HAL* hal, const NodeData* data, uint32_t depth) {
    InitFlags(this, hal, data, depth);
    // A shape whose provider has no layers comes this way each time and still has none afterwards.
    // The cast needs data that is not null and of shape kind.
    if (!firstChild_) {
        const auto* shape = static_cast<const TreeShapeData*>(data);
        CreateLayers(hal, shape->provider, shape->morphRatio, depth);
        return;
    }
    ReattachLayers(hal, depth);
}

// Each layer is attached behind the sibling it already follows, so the drawing order stays while
// the depth is brought up to date.
void TreeCacheShape::ReattachLayers(HAL* hal, uint32_t depth) {
    for (TreeCacheNode* c = firstChild_; c; c = c->next_)
        AttachChild(c, hal, this, c->prev_, nullptr, depth);
}

void TreeCacheShape::UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                                        uint32_t flags) {
    // The layers share one copy, so a 3D view-projection is computed once per shape.
    TreeCacheTransformState layers = state;
    // The copy for the layers is taken before this call, so they start from the transform as it
    // came in.
    UpdateCulling(this, hal, data, state, flags | kTraverseLeaf);
    bounds_ = data->parentBounds;
    flags_ &= uint16_t(~kCacheBoundsChanged);
    // Culling was decided for the shape as a whole, so the cull flag is taken out. The layers get
    // the shape's data, as they have none of their own.
    for (TreeCacheNode* c = firstChild_; c; c = c->next_)
        c->UpdateChildSubtree(hal, data, layers, flags & ~uint32_t(kTraverseCull));
}

} // namespace Render
} // namespace Rediduduv
