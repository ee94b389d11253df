// Root node data (viewport and background colour) and the root setters.
#include "render/context/tree/TreeRoot.h"

#include "render/context/RenderContext.h"

namespace Rediduduv {
namespace Render {

// Holds the root's viewport and background colour and changes them through writable data. Each
// setter first compares with the read-only version, so an equal value asks for no writable data
// and records no change. A snapshot clone copies the container part first, then both fields.
TreeRootData::TreeRootData() : TreeContainerData(kNodeRoot) {
    viewport = Viewport();
    viewport.Width = 1;
    viewport.Height = 1;
}

NodeData* TreeRootData::CloneForSnapshot(Heap* heap) const {
    auto* copy = new (heap) TreeRootData();
    if (copy && !copy->CopyContainerFrom(*this)) {
        delete copy;
        return nullptr;
    }
    if (copy) {
        copy->viewport = viewport;
        copy->backgroundColor = backgroundColor;
    }
    return copy;
}

void TreeRoot::SetViewport(const Viewport& newViewport) {
    if (GetReadOnlyData()->viewport == newViewport)
        return;
    auto* data = static_cast<TreeRootData*>(GetWritableData(kChangeViewport));
    if (data)
        data->viewport = newViewport;
}

void TreeRoot::SetBackgroundColor(uint32_t argb) {
    if (GetReadOnlyData()->backgroundColor == argb)
        return;
    // The colour is recorded under the same change flag as the viewport.
    auto* data = static_cast<TreeRootData*>(GetWritableData(kChangeViewport));
    if (data)
        data->backgroundColor = argb;
}

} // namespace Render
} // namespace Rediduduv
