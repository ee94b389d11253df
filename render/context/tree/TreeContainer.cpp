// Container data (children, bounds from the children, cloning) and the container operations
// that insert and remove children.
#include "render/context/tree/TreeContainer.h"

#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "render/tree_cache/TreeCacheContainer.h"

namespace Rediduduv {
namespace Render {

bool TreeContainerData::CopyContainerFrom(const TreeContainerData& other) {
    if (!CopyCommonFrom(other))
        return false;
    children.ShareCopy(other.children);
    return true;
}

NodeData* TreeContainerData::CloneForSnapshot(Heap* heap) const {
    auto* copy = new (heap) TreeContainerData(kind);
    if (copy && !copy->CopyContainerFrom(*this)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void TreeContainerData::ReleaseNodeRefs(TreeNode* entry) const {
    size_t count = children.GetCount();
    for (size_t i = 0; i < count; ++i) {
        TreeNode* child = children.GetAt(i);
        if (child->GetParent() == entry)
            child->SetParent(nullptr);
        child->Release();
    }
    NodeData::ReleaseNodeRefs(entry);
}

bool TreeContainerData::UpdateBounds(TreeNode* entry) {
    RectF content;
    bool any = false;
    size_t count = children.GetCount();
    for (size_t i = 0; i < count; ++i) {
        const NodeData* child = children.GetAt(i)->GetReadOnlyData();
        const RectF& r = child->parentBounds;
        if (!child->IsVisible() || !(r.x1 < r.x2 && r.y1 < r.y2))
            continue;
        if (!any) {
            content = r;
            any = true;
        } else {
            content.x1 = r.x1 < content.x1 ? r.x1 : content.x1;
            content.y1 = r.y1 < content.y1 ? r.y1 : content.y1;
            content.x2 = r.x2 > content.x2 ? r.x2 : content.x2;
            content.y2 = r.y2 > content.y2 ? r.y2 : content.y2;
        }
    }
    RectF newBounds;
    RectF newParentBounds;
    if (any) {
        newBounds = content;
        ExpandBoundsByFilters(newBounds);
        newParentBounds = TransformToParent(newBounds);
    }
    return StoreBounds(entry, kChangeBounds | kChangeMatrix, newBounds, newParentBounds, content);
}

TreeCacheNode* TreeContainerData::UpdateCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* insertAfter,
                                                  TreeNode* entry, uint32_t depth) const {
    return TreeCacheContainer::UpdateContainerCacheNode(hal, parent, insertAfter, entry, this, depth);
}

TreeNode* TreeContainerData::CloneNode(Context* context) const {
    auto* data = new (context->GetHeap()) TreeContainerData();
    if (!data)
        return nullptr;
    data->CopyForClone(*this);
    data->kind = kNodeContainer; // a root clones into a container
    return context->CreateEntry(data);
}

bool TreeContainer::Insert(size_t index, TreeNode* child) {
    if (!child)
        return false;
    // A node under its own descendant would close a loop of parent links, which bounds
    // propagation and the render side walk without end. The test walks up from here and down
    // through the child's subtree in turn: a fresh child at the end of a long chain, or a chain
    // put under a new top, takes a step or two.
    if (IsAtOrAbove(child, this)) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeContainer: cannot insert a node under itself\n");
        return false;
    }
    if (index > GetChildCount())
        return false;
    auto* data = static_cast<TreeContainerData*>(GetWritableData(kChangeChildrenInserted));
    if (!data)
        return false;
    if (!data->children.Insert(index, child)) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeContainer: cannot grow the child array\n");
        return false;
    }
    child->AddRef();
    child->SetParent(this);
    if (!IsOnPropagateList())
        AddToPropagate();
    return true;
}

bool TreeContainer::AddChild(TreeNode* child) {
    return Insert(GetChildCount(), child);
}

bool TreeContainer::Remove(size_t index, size_t count) {
    if (count == 0)
        return true;
    size_t total = GetChildCount();
    if (index > total || count > total - index)
        return false;
    auto* data = static_cast<TreeContainerData*>(GetWritableData(kChangeChildrenRemoved));
    if (!data)
        return false;
    // Children are released only once the array is sure to change.
    auto release = [](TreeNode* child, void* container) {
        if (child->GetParent() == container)
            child->SetParent(nullptr);
        child->Release();
    };
    if (!data->children.Remove(index, count, release, this)) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeContainer: cannot copy the child array\n");
        return false;
    }
    if (!IsOnPropagateList())
        AddToPropagate();
    return true;
}

} // namespace Render
} // namespace Rediduduv
