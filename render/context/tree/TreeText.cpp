// Text node data (document view and layout), the rebuild in the bounds update and the setters.
#include "render/context/tree/TreeText.h"

#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "render/tree_cache/TreeCacheText.h"

namespace Rediduduv {
namespace Render {

// Keeps a text node's view and layout, one reference each, and rebuilds the layout lazily.
// NotifyLayoutChanged only sets a flag and queues the node; the bounds update then formats the
// view, makes a new layout and clears the flag. SetLayout is the direct way for text without a
// view. Clones share both objects by adding references.
TreeTextData::~TreeTextData() {
    if (layout)
        layout->Release();
    if (view)
        view->Release();
}

NodeData* TreeTextData::CloneForSnapshot(Heap* heap) const {
    auto* copy = new (heap) TreeTextData();
    if (!copy)
        return nullptr;
    if (!copy->CopyCommonFrom(*this)) {
        delete copy;
        return nullptr;
    }
    copy->view = view;
    if (view)
        view->AddRef();
    copy->layout = layout;
    if (layout)
        layout->AddRef();
    copy->textFlags = textFlags;
    return copy;
}

bool TreeTextData::UpdateBounds(TreeNode* entry) {
    // This may be the read-only version: every change goes through the writable copy.
    TreeTextData* self = this;
    if (view) {
        view->FormatForNode();
        // The reformat may have marked the node again, which copies its data.
        self = static_cast<TreeTextData*>(const_cast<NodeData*>(entry->GetReadOnlyData()));
        if (self->textFlags & kRebuildLayout) {
            TextLayout::Builder builder;
            view->WriteNodeLayout(builder);
            // Made before writable data is asked for, so a failure leaves the old layout and the
            // flag in place and the next bounds update tries again.
            TextLayout* made = TextLayout::Create(builder, entry->GetContext()->GetHeap());
            if (!made) {
                Log::LogError(nullptr, "Text node: the layout could not be made");
            } else {
                auto* w = static_cast<TreeTextData*>(entry->GetWritableData(kChangeShape));
                if (!w) {
                    // Nobody took the new layout, so its creation reference is dropped here.
                    made->Release();
                } else {
                    if (w->layout)
                        w->layout->Release();
                    w->layout = made;
                    w->textFlags &= uint8_t(~kRebuildLayout);
                    // The bounds below must come from the version that now holds the new layout,
                    // which need not be this.
                    self = w;
                }
            }
        }
    }
    // Without a layout there is nothing to measure, and the stored bounds stay as they are.
    if (!self->layout)
        return false;
    RectF local = self->layout->GetBounds();
    RectF unexpanded = local;
    self->ExpandBoundsByFilters(local);
    RectF parent = self->TransformToParent(local);
    return StoreBounds(entry, kChangeBounds, local, parent, unexpanded);
}

TreeNode* TreeTextData::CloneNode(Context* context) const {
    auto* data = new (context->GetHeap()) TreeTextData();
    if (!data)
        return nullptr;
    data->CopyForClone(*this);
    data->view = view;
    if (view)
        view->AddRef();
    data->layout = layout;
    if (layout)
        layout->AddRef();
    data->textFlags = textFlags;
    return context->CreateEntry(data);
}

TreeCacheNode* TreeTextData::UpdateCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* insertAfter,
                                             TreeNode* entry, uint32_t depth) const {
    return TreeCacheText::UpdateTextCacheNode(hal, parent, insertAfter, entry, this, depth);
}

TreeText* TreeText::Create(Context* context) {
    auto* data = new (context->GetHeap()) TreeTextData();
    if (!data)
        return nullptr;
    return static_cast<TreeText*>(context->CreateEntry(data));
}

void TreeText::SetDocView(TreeTextSource* newView) {
    auto* data = static_cast<TreeTextData*>(GetWritableData(kChangeShape));
    if (!data)
        return;
    // Setting the same view again must not destroy it, so the new reference comes before the old
    // one goes.
    if (newView)
        newView->AddRef();
    TreeTextSource* old = data->view;
    data->view = newView;
    if (old)
        old->Release();
}

void TreeText::NotifyLayoutChanged() {
    auto* data = static_cast<TreeTextData*>(GetWritableData(kChangeShape));
    if (!data)
        return;
    // Several calls before the next bounds update still cost one rebuild.
    data->textFlags |= TreeTextData::kRebuildLayout;
    Propagate();
}

// The layout is built before the node is touched, so both failures return false with the old
// layout kept.
bool TreeText::SetLayout(const TextLayout::Builder& builder) {
    TextLayout* made = TextLayout::Create(builder, GetContext()->GetHeap());
    if (!made)
        return false;
    auto* data = static_cast<TreeTextData*>(GetWritableData(kChangeShape));
    if (!data) {
        made->Release();
        return false;
    }
    // The creation reference of the new layout passes to the node, so no further one is added.
    if (data->layout)
        data->layout->Release();
    data->layout = made;
    Propagate();
    return true;
}

size_t TreeText::GetTextFilters(TextRenderFilterDesc* out, size_t capacity) const {
    const TreeTextData* data = GetReadOnlyData();
    if (!data || !data->view)
        return 0;
    return data->view->GetNodeFilters(out, capacity);
}

} // namespace Render
} // namespace Rediduduv
