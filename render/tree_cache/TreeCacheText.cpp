// Text cache nodes: the provider made from the layout and the layers drawing it.
#include "render/tree_cache/TreeCacheText.h"

#include "kernel/log/Log.h"
#include "render/context/TreeText.h"
#include "render/glyph/TextShapeBuilder.h"
#include "render/tess/MeshProvider.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "text/layout/TextLayout.h"

namespace Rediduduv {
namespace Render {

TreeCacheText::~TreeCacheText() {
    InvalidateAncestorLists(this);
    DropLayers();
    if (provider_)
        provider_->Release();
    if (layout_)
        layout_->Release();
}

void TreeCacheText::UpdateProvider(const NodeData* data) {
    TextLayout* layout =
        data && data->kind == kNodeText ? static_cast<const TreeTextData*>(data)->layout : nullptr;
    if (layout == layout_ && (provider_ || !layout))
        return;
    if (provider_)
        provider_->Release();
    provider_ = nullptr;
    if (layout)
        layout->AddRef();
    if (layout_)
        layout_->Release();
    layout_ = layout;
    if (layout)
        provider_ = TextShapeBuilder::CreateProvider(*layout, nullptr);
}

void TreeCacheText::InitFromData(HAL* hal, const NodeData* data, uint32_t depth) {
    InitFlags(this, hal, data, depth);
    if (!firstChild_) {
        UpdateProvider(data);
        CreateLayers(hal, provider_, 0.0f, depth);
        return;
    }
    ReattachLayers(hal, depth);
}

TreeCacheNode* TreeCacheText::UpdateTextCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* after,
                                                  TreeNode* entry, const NodeData* data, uint32_t depth) {
    if (!entry || !parent || !data || data->kind != kNodeText)
        return nullptr;
    TreeCacheNode* n = entry->GetRenderObject();
    if (n && !entry->HasLiveRenderObject())
        return nullptr; // destroyed entry
    if (!n) {
        const uint16_t pf = parent->GetFlags();
        const uint16_t parentMode = pf & kCacheEdgeAAMask;
        const uint16_t own = uint16_t(data->GetEdgeAAMode());
        uint16_t f = parentMode == kNodeEdgeAADisabled ? parentMode : (own ? own : parentMode);
        f |= uint16_t((pf | (data->IsMask() ? kCacheInMask : 0)) & (kCacheInMask | kCacheInScale9));
        f |= uint16_t(data->flags & (kCacheVisible | kCacheIsMask | kCache3D));
        n = new (RdNear, parent) TreeCacheText(entry, f);
        if (!n) {
            Log::LogMessageById(&kLogTypeError, "Render::TreeCacheText: cannot allocate a text cache node\n");
            return nullptr;
        }
        entry->SetRenderObject(n);
    }
    AttachChild(n, hal, parent, after, data, depth);
    return n;
}

TreeCacheNode* TreeCacheText::HandleLayoutChange(HAL* hal, TreeNode* entry, TreeCacheNode* n) {
    const NodeData* data = entry ? entry->GetRenderData() : nullptr;
    auto* text = dynamic_cast<TreeCacheText*>(n);
    if (!text || !data || data->kind != kNodeText)
        return n;
    const TextLayout* now = static_cast<const TreeTextData*>(data)->layout;
    if (now == text->layout_)
        return n;
    InvalidateAncestorLists(text->firstChild_ ? text->firstChild_ : text);
    text->DropLayers();
    text->list_ = TreeCacheRenderList();
    text->out_ = TreeCacheRenderList();
    text->UpdateProvider(data);
    if (text->root_ || text->parent_)
        text->InitFromData(hal, data, uint32_t(text->depth_) + 1);
    if (text->root_) {
        MarkForUpdate(text->root_, text, kUpdateMatrix | kUpdateCxform);
        if (text->parent_)
            MarkForUpdate(text->root_, text->parent_, kUpdateRebuildList);
    }
    return n;
}

} // namespace Render
} // namespace Rediduduv
