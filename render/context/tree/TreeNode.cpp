// Tree node entries: data access through the page tables (copy on write for the advance thread),
// references, and the setters that change node data with their change bits.
#include "render/context/tree/TreeNode.h"

#include <vector>

#include "kernel/log/Log.h"
#include "render/context/EntryPage.h"
#include "render/context/RenderContext.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeContainer.h"

namespace Rediduduv {
namespace Render {

namespace {

// Puts a node on the propagate list unless it is listed already.
void TreeNodeList(TreeNode* node) {
    // Null is accepted, so SetVisible can pass the parent of a root. The test for listing matters
    // because linking a listed node a second time would overwrite its links while its old
    // neighbours still point at it.
    if (node && !node->IsOnPropagateList())
        node->AddToPropagate();
}

// One counter per thread, so IsAtOrAbove adds to it without locking. It is never reset, so the
// cost of one operation is the difference between two GetAboveWalkSteps readings.
thread_local uint64_t treeNodeAboveWalkSteps = 0;

// Stores a freshly made counted object as a state, dropping the creation reference.
template <class T> void TreeNodeSetObjectState(NodeData* data, uint32_t kind, T* object) {
    // A null object is how callers report a failed allocation. The state stored before, if there
    // is one, is left as it was.
    if (!object) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeNode: cannot allocate state %u\n", kind);
        return;
    }
    if (!data->states.Set(GetNodeStateType(kind), ToStateValue(object)))
        Log::LogMessageById(&kLogTypeError, "Render::TreeNode: cannot store state %u\n", kind);
    // Reached after a failed Set as well, so an object that was not stored does not keep its
    // creation reference.
    object->Release();
}

// A copy of the node's renderer user data (or a new one) to change one member of.
RendererUserData* TreeNodeNewUserData(NodeData* data) {
    // The stored object may be shared with earlier snapshots, so a setter changes a copy. Starting
    // from the present values keeps the other members: setting the float leaves the string and the
    // batching flag as they were.
    const NodeState* current = data->states.Get(kStateRendererUserData);
    if (current)
        return new (RdNear, data) RendererUserData(*FromStateValue<RendererUserData>(current->value));
    return new (RdNear, data) RendererUserData();
}

const RendererUserData* TreeNodeUserData(const TreeNode* node) {
    const NodeState* state = node->GetState(kStateRendererUserData);
    // The cast back goes through RefCountImpl, the type ToStateValue stored, so that the pointer
    // is adjusted the same way in both directions.
    return state ? FromStateValue<RendererUserData>(state->value) : nullptr;
}

} // namespace

void TreeNode::Release() {
    // The count is unsigned: decrementing it from 0 would wrap to the largest 64-bit value, and
    // the entry would then look heavily referenced.
    if (refCount_ == 0) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeNode: released without a reference\n");
        return;
    }
    if (--refCount_ == 0)
        DestroyEntry();
}

Context* TreeNode::GetContext() const {
    // The entry holds no context pointer. Its page is found from its own address, and the page's
    // snapshot leads to the context, so this works only for entries that live in a page.
    return EntryPage::Of(this)->snapshot->GetContext();
}

const NodeData* TreeNode::GetReadOnlyData() const {
    EntryPage* page = EntryPage::Of(this);
    // A slot number belongs to the entry, not to a table: the same slot is used in the current and
    // the display table, and only the table chosen decides which version is read.
    return page->currentTable->data[page->SlotOf(this)];
}

const NodeData* TreeNode::GetRenderData() const {
    EntryPage* page = EntryPage::Of(this);
    EntryDataTable* table = page->displayTable;
    return table ? table->data[page->SlotOf(this)] : nullptr;
}

// Copy on write, once per entry and open snapshot. With two SetMatrix calls in a row, the first
// clones the data, records the change and swaps the table slot; the second finds change_ set, adds
// its bits and gets the same copy back. A pointer taken from GetReadOnlyData before that first
// write still points at the replaced version, so fetch it again afterwards.
NodeData* TreeNode::GetWritableData(uint32_t changeBits) {
    EntryPage* page = EntryPage::Of(this);
    size_t slot = page->SlotOf(this);
    NodeData* data = page->currentTable->data[slot];
    if (change_) {
        change_->bits |= changeBits;
        return data;
    }
    Context* context = page->snapshot->GetContext();
    NodeData* copy = data->CloneForSnapshot(context->GetHeap());
    if (!copy) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeNode: cannot copy node data\n");
        return nullptr;
    }
    // The replaced version stays readable in the older tables until this snapshot is released.
    ChangeRecord* record = context->AddChangeRecord(this, data, changeBits);
    // Until the record exists neither the slot nor change_ has been touched, so the copy can be
    // freed here and the entry goes on with its old data.
    if (!record) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeNode: cannot record a node change\n");
        copy->DestroyInPlace();
        Memory::Free(copy);
        return nullptr;
    }
    // The slot and change_ change together: a set change_ means that the slot already holds this
    // snapshot's own copy, which the early return above relies on.
    page->currentTable->data[slot] = copy;
    change_ = record;
    return copy;
}

// Inserts right after the sentinel. With S and A listed, N gets next A and prev S, then A.prev and
// S.next become N. In an empty list the sentinel is its own neighbour, so the same four writes
// need no special case. sentinel->next has to be written last, since the line before still reaches
// the old first entry through it.
void TreeNode::AddToPropagate() {
    Snapshot* snapshot = GetContext()->GetCurrentSnapshot();
    ContextListLink* sentinel = &snapshot->propagate_;
    propagate_.next = sentinel->next;
    propagate_.prev = sentinel;
    sentinel->next->prev = &propagate_;
    sentinel->next = &propagate_;
}

void TreeNode::DestroyEntry() {
    GetContext()->DestroyEntry(this);
}

const NodeState* TreeNode::GetState(uint32_t kind) const {
    return GetReadOnlyData()->states.Get(kind);
}

void TreeNode::SetMatrix(const Matrix2x4& m) {
    NodeData* data = GetWritableData(kChangeMatrix);
    if (!data)
        return;
    data->GetMatrix() = m;
    TreeNodeList(this);
}

void TreeNode::SetMatrix3D(const Matrix3x4& m) {
    // Read before the flag is set below. Only the change from 2D to 3D reports kChange3D and walks
    // the ancestors; a later call on a 3D node replaces the matrix alone.
    bool was2D = !GetReadOnlyData()->Is3D();
    uint32_t bits = was2D ? (kChange3D | kChangeMatrix) : kChangeMatrix;
    NodeData* data = GetWritableData(bits);
    if (!data)
        return;
    data->matrix = m;
    data->flags |= kNode3D;
    if (was2D) {
        // Ancestors learn that they hold 3D content, up to the first 3D one.
        for (TreeNode* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
            // The parent is exempt from this test and is marked even when it is 3D itself. From
            // the grandparent upwards, the first 3D ancestor ends the walk.
            if (ancestor != parent_ && ancestor->GetReadOnlyData()->Is3D())
                break;
            NodeData* ancestorData = ancestor->GetWritableData(bits);
            if (!ancestorData)
                break;
            ancestorData->flags |= kNodeHas3DDescendant;
            TreeNodeList(ancestor);
        }
    }
    TreeNodeList(this);
}

void TreeNode::ClearMatrix3D() {
    bool was3D = GetReadOnlyData()->Is3D();
    NodeData* data = GetWritableData(was3D ? (kChange3D | kChangeMatrix) : kChangeMatrix);
    if (!data)
        return;
    // The node ends at identity: a matrix it had before SetMatrix3D does not come back. This also
    // holds for a node that was not 3D, which then reports only kChangeMatrix.
    data->matrix = Matrix3x4::Identity;
    data->flags &= uint16_t(~kNode3D);
}

void TreeNode::SetViewMatrix3D(const Matrix3x4& m) {
    NodeData* data = GetWritableData(kChangeViewMatrix);
    if (!data)
        return;
    TreeNodeSetObjectState(data, kStateViewMatrix, new (RdNear, data) ViewMatrixState(m));
    // TreeNodeSetObjectState returns no result, so the state itself is looked up. The flag is thus
    // not raised for a matrix that could not be stored.
    if (data->states.Get(kStateViewMatrix))
        data->flags |= kNodeHasViewMatrix;
}

void TreeNode::ClearViewMatrix3D() {
    NodeData* data = GetWritableData(kChangeViewMatrix);
    if (!data)
        return;
    data->states.Remove(kStateViewMatrix);
    data->flags &= uint16_t(~kNodeHasViewMatrix);
}

void TreeNode::SetProjectionMatrix3D(const Matrix4x4& m) {
    NodeData* data = GetWritableData(kChangeProjectionMatrix);
    if (!data)
        return;
    TreeNodeSetObjectState(data, kStateProjectionMatrix, new (RdNear, data) ProjectionMatrixState(m));
    // As for the view matrix, the flag follows the state that is really there, not the attempt to
    // store one.
    if (data->states.Get(kStateProjectionMatrix))
        data->flags |= kNodeHasProjectionMatrix;
}

void TreeNode::ClearProjectionMatrix3D() {
    NodeData* data = GetWritableData(kChangeProjectionMatrix);
    if (!data)
        return;
    data->states.Remove(kStateProjectionMatrix);
    data->flags &= uint16_t(~kNodeHasProjectionMatrix);
}

void TreeNode::SetVisible(bool visible) {
    // Setting the present value must not reach GetWritableData, which would copy the data and
    // record a change for nothing.
    if (GetReadOnlyData()->IsVisible() == visible)
        return;
    NodeData* data = GetWritableData(kChangeVisible);
    if (!data)
        return;
    if (visible)
        data->flags |= kNodeVisible;
    else
        data->flags &= uint16_t(~kNodeVisible);
    // An invisible node does not count in its parent's bounds.
    TreeNodeList(parent_);
}

bool TreeNode::IsVisible() const {
    return GetReadOnlyData()->IsVisible();
}

void TreeNode::SetEdgeAAMode(uint32_t mode) {
    // The mode is already in the position of its flag bits, so it is masked and not shifted: 8
    // stays 8, while 6 loses its low bit and becomes 4. Masking first also keeps a stray bit from
    // reaching other flags below.
    mode &= kNodeEdgeAAMask;
    if ((GetReadOnlyData()->flags & kNodeEdgeAAMask) == mode)
        return;
    NodeData* data = GetWritableData(kChangeEdgeAA);
    if (!data)
        return;
    data->flags = uint16_t((data->flags & ~kNodeEdgeAAMask) | mode);
}

void TreeNode::SetBlendMode(int32_t mode) {
    NodeData* data = GetWritableData(kChangeBlendMode);
    if (!data)
        return;
    // The absence of the state stands for mode 0. Other modes are packed into the state's pointer
    // value itself by ToStateValue, so there is no counted object to allocate or release.
    if (mode == 0)
        data->states.Remove(kStateBlendMode);
    else if (!data->states.Set(GetNodeStateType(kStateBlendMode), ToStateValue(mode)))
        Log::LogMessageById(&kLogTypeError, "Render::TreeNode: cannot store the blend mode\n");
    TreeNodeList(this);
}

void TreeNode::SetFilters(const FilterSet* filters) {
    if (filters && filters->GetFilterCount() > 0) {
        // The node keeps its own deep copy: the display object goes on editing its set while the
        // render thread reads this one.
        FilterSet* copy = filters->Clone(true, GetContext()->GetHeap());
        // The copy is made before the data is fetched, so it has to be released by hand if no
        // writable data can be had.
        NodeData* data = GetWritableData(kChangeFilters | kChangeCxform);
        if (!data) {
            if (copy)
                copy->Release();
            return;
        }
        if (copy) {
            // Hands over the creation reference of the copy, which must not be used after this
            // call.
            TreeNodeSetObjectState(data, kStateFilters, copy);
            if (data->states.Get(kStateFilters))
                data->flags |= kNodeHasFilters;
        } else {
            // The filters stored earlier stay in place when the copy fails.
            Log::LogMessageById(&kLogTypeError, "Render::TreeNode: cannot copy a filter set\n");
        }
    } else {
        // The flag is kept in step with the state, so a clear flag means there is nothing to
        // remove and no change needs recording.
        if (!(GetReadOnlyData()->flags & kNodeHasFilters))
            return;
        NodeData* data = GetWritableData(kChangeFilters | kChangeCxform);
        if (!data)
            return;
        data->states.Remove(kStateFilters);
        data->flags &= uint16_t(~kNodeHasFilters);
    }
    TreeNodeList(this);
}

void TreeNode::SetMask(TreeNode* mask) {
    // The mask gets this node as its parent below, so the test has to come before anything is
    // written.
    if (mask && IsAtOrAbove(mask, this)) {
        Log::LogMessageById(&kLogTypeError,
                            "Render::TreeNode: a node cannot be masked by itself or an ancestor\n");
        return;
    }
    NodeData* data = GetWritableData(kChangeMask);
    if (!data)
        return;
    if (mask) {
        // The relation is stored on both sides, the mask naming its owner and the owner its mask,
        // so both nodes get a change record.
        NodeData* maskData = mask->GetWritableData(kChangeIsMask);
        if (!maskData)
            return;
        if (!maskData->states.Set(GetNodeStateType(kStateMaskOwner), this))
            return;
        if (!data->states.Set(GetNodeStateType(kStateMask), mask)) {
            // Takes back the half already stored, so that the mask does not name an owner that has
            // no link to it.
            maskData->states.Remove(kStateMaskOwner);
            return;
        }
        // Set only once both states are stored. IsAtOrAbove follows a mask link only if the mask's
        // parent is the node that holds it.
        mask->parent_ = this;
        maskData->flags |= kNodeIsMask;
        data->flags |= kNodeHasMask;
    } else if (const NodeState* state = data->states.Get(kStateMask)) {
        auto* old = static_cast<TreeNode*>(state->value);
        if (NodeData* oldData = old->GetWritableData(kChangeIsMask)) {
            // The old mask may have been inserted elsewhere since, and then its parent link
            // belongs to its new container.
            if (old->parent_ == this)
                old->parent_ = nullptr;
            oldData->flags &= uint16_t(~kNodeIsMask);
            oldData->states.Remove(kStateMaskOwner);
        }
        data->states.Remove(kStateMask); // may destroy the old mask
        data->flags &= uint16_t(~kNodeHasMask);
    }
    TreeNodeList(this);
}

void TreeNode::SetInvertedMask(bool inverted) {
    NodeData* data = GetWritableData(kChangeMask);
    if (!data)
        return;
    if (inverted)
        data->flags |= kNodeInvertedMask;
    else
        data->flags &= uint16_t(~kNodeInvertedMask);
    TreeNodeList(this);
}

void TreeNode::SetRectangleMask(bool rectangle) {
    NodeData* data = GetWritableData(kChangeShape);
    if (!data)
        return;
    if (rectangle)
        data->flags |= kNodeRectangleMask;
    else
        data->flags &= uint16_t(~kNodeRectangleMask);
    TreeNodeList(this);
}

bool TreeNode::IsInvertedMask() const {
    return (GetReadOnlyData()->flags & kNodeInvertedMask) != 0;
}

void TreeNode::SetScale9Grid(const RectF& grid) {
    NodeData* data = GetWritableData(kChangeScale9Grid);
    if (!data)
        return;
    // Both comparisons are strict: x1 = 0, x2 = 50 with y1 = y2 = 0 has no height and removes the
    // grid. A NaN coordinate fails them too.
    if (grid.x2 > grid.x1 && grid.y2 > grid.y1)
        TreeNodeSetObjectState(data, kStateScale9Grid, new (RdNear, data) Scale9GridState(grid));
    else
        data->states.Remove(kStateScale9Grid);
}

void TreeNode::SetTopmostOriginalParent(TreeNode* node) {
    // Uses the change bit of the scale-9 grid, so the change record does not tell this change from
    // one made by SetScale9Grid.
    NodeData* data = GetWritableData(kChangeScale9Grid);
    if (!data)
        return;
    if (node) {
        if (data->states.Set(GetNodeStateType(kStateTopmostOriginalParent), node))
            data->flags |= kNodeHasTopmostParent;
    } else {
        data->states.Remove(kStateTopmostOriginalParent);
        data->flags &= uint16_t(~kNodeHasTopmostParent);
    }
    TreeNodeList(this);
}

void TreeNode::SetRendererString(const String& text) {
    NodeData* data = GetWritableData(kChangeRendererUserData);
    if (!data)
        return;
    RendererUserData* userData = TreeNodeNewUserData(data);
    if (userData) {
        userData->string = text;
        userData->members |= RendererUserData::kHasString;
    }
    // Also called when userData is null: the failure is logged there and the earlier user data
    // stays.
    TreeNodeSetObjectState(data, kStateRendererUserData, userData);
}

const char* TreeNode::GetRendererString() const {
    const RendererUserData* userData = TreeNodeUserData(this);
    // The member bit tells a string that was set to empty, which returns characters, from one that
    // was never set, which returns null.
    if (!userData || !(userData->members & RendererUserData::kHasString))
        return nullptr;
    return userData->string.ToCStr();
}

void TreeNode::SetRendererFloat(float value) {
    NodeData* data = GetWritableData(kChangeRendererUserData);
    if (!data)
        return;
    RendererUserData* userData = TreeNodeNewUserData(data);
    if (userData) {
        userData->floatValue = value;
        userData->members |= RendererUserData::kHasFloat;
    }
    TreeNodeSetObjectState(data, kStateRendererUserData, userData);
}

float TreeNode::GetRendererFloat() const {
    const RendererUserData* userData = TreeNodeUserData(this);
    // No member bit is tested, because an unset float still has its initial 0.0f, the same value
    // as with no user data at all.
    return userData ? userData->floatValue : 0.0f;
}

void TreeNode::DisableBatching(bool disabled) {
    NodeData* data = GetWritableData(kChangeRendererUserData);
    if (!data)
        return;
    RendererUserData* userData = TreeNodeNewUserData(data);
    if (userData) {
        userData->batchingDisabled = disabled ? 1 : 0;
        // Recorded for false as well, so batching switched back on explicitly differs from a flag
        // that was never set.
        userData->members |= RendererUserData::kHasBatchingFlag;
    }
    TreeNodeSetObjectState(data, kStateRendererUserData, userData);
}

bool TreeNode::IsBatchingDisabled() const {
    const RendererUserData* userData = TreeNodeUserData(this);
    return userData && userData->batchingDisabled != 0;
}

void TreeNode::CopyStatesFrom(TreeNode* other) {
    NodeData* data = GetWritableData(kChangeMatrix | kChangeCxform);
    if (data && other)
        data->CopyStates(this, other);
}

TreeNode* TreeNode::Clone(Context* context) const {
    if (!context)
        return nullptr;
    // Copied from the top down with a list of the nodes still to copy, each attached as it is
    // made, so that a subtree of any depth takes no call per level. The entries are made in the
    // order a copy per level makes them: a node, its mask's subtree, then its children's.
    struct Pending {
        const TreeNode* source;
        TreeNode* parent; // null for the top
        bool asMask;
    };
    std::vector<Pending> pending;
    pending.push_back(Pending{this, nullptr, false});
    TreeNode* top = nullptr;
    bool ok = true;
    while (ok && !pending.empty()) {
        // Taken by value: pop_back ends the element, and the push_back calls below may move the
        // whole array.
        const Pending next = pending.back();
        pending.pop_back();
        const NodeData* data = next.source->GetReadOnlyData();
        TreeNode* clone = data->CloneNode(context);
        if (!clone) {
            ok = false;
            break;
        }
        if (!next.parent) {
            top = clone;
        } else if (next.asMask) {
            next.parent->SetMask(clone);
            clone->Release();
        } else {
            // The cast holds because only container sources push child entries, and they clone
            // into containers. AddChild takes its own reference, so the creation reference is
            // dropped either way; if the insertion failed, that destroys the clone.
            bool added = static_cast<TreeContainer*>(next.parent)->AddChild(clone);
            clone->Release();
            if (!added) {
                ok = false;
                break;
            }
        }
        if (!data->CloneStates(clone)) {
            ok = false;
            break;
        }
        if (data->IsContainer()) {
            const auto* cd = static_cast<const TreeContainerData*>(data);
            // Pushed last to first because the list is taken from its end: children 0, 1, 2 go in
            // as 2, 1, 0 and are appended as 0, 1, 2. The test before the decrement keeps the
            // unsigned index from wrapping when there are no children.
            for (size_t i = cd->GetChildCount(); i-- > 0;)
                pending.push_back(Pending{cd->GetChild(i), clone, false});
        }
        // Pushed after the children, so the mask and its whole subtree are copied before child 0.
        // For a mask M and children A and B the list holds B, A, M.
        if (data->HasMask()) {
            if (const NodeState* state = data->states.Get(kStateMask))
                pending.push_back(Pending{static_cast<TreeNode*>(state->value), clone, true});
        }
    }
    if (!ok) {
        // Without a top the very first CloneNode failed, and there is nothing to release.
        if (!top)
            return nullptr;
        // A partial copy would draw something else than the source.
        Log::LogMessageById(&kLogTypeError, "Render::TreeNode: cannot clone a subtree\n");
        // The clones attached so far are held by their parents, so dropping the top's only
        // reference lets go of the partial tree.
        top->Release();
        return nullptr;
    }
    return top;
}

bool TreeNode::IsAtOrAbove(const TreeNode* candidate, const TreeNode* node) {
    if (!candidate || !node)
        return false;
    if (candidate == node)
        return true;
    // Two cheap cases show the count. A fresh leaf put at the end of a long chain takes one step
    // up, then its own subtree proves empty. A long chain put under a new top without a parent
    // ends at once, as the first step up finds null.
    uint64_t steps = 0;
    const NodeData* top = candidate->GetReadOnlyData();
    if (!top) {
        // Nothing to walk down through: the walk up alone answers.
        bool found = false;
        for (const TreeNode* p = node->GetParent(); p && !found; p = p->GetParent(), ++steps)
            found = p == candidate;
        treeNodeAboveWalkSteps += steps;
        return found;
    }
    // Down through candidate's subtree one link at a time: slot 0 of a frame is the node's mask,
    // slot k its child k-1. Only links that are parent links are followed, so the walk meets each
    // node whose way up passes through candidate once, as the walk up would.
    struct Frame {
        const TreeNode* node;
        const NodeData* data;
        size_t next;
    };
    // Kept between calls to reuse its memory. An earlier call may have stopped with frames left in
    // it, hence the clear.
    static thread_local std::vector<Frame> stack;
    stack.clear();
    stack.push_back(Frame{candidate, top, 0});
    bool found = false;
    // Starts at the parent because node itself was compared above. Each round takes one step up
    // and at most one down, and whichever walk finishes first settles the answer.
    for (const TreeNode* up = node->GetParent();; up = up->GetParent()) {
        ++steps;
        if (!up)
            break;
        if (up == candidate) {
            found = true;
            break;
        }
        const TreeNode* below = nullptr;
        while (!below && !stack.empty()) {
            Frame& f = stack.back();
            // The slot is advanced before it is used, so the frame resumes at its next link. A
            // container with a mask and two children gives the mask for slot 0, the children for 1
            // and 2, and is popped at 3.
            const size_t slot = f.next++;
            if (slot == 0) {
                if (f.data->HasMask())
                    if (const NodeState* state = f.data->states.Get(kStateMask))
                        below = static_cast<const TreeNode*>(state->value);
            } else if (f.data->IsContainer() &&
                       slot - 1 < static_cast<const TreeContainerData*>(f.data)->GetChildCount()) {
                below = static_cast<const TreeContainerData*>(f.data)->GetChild(slot - 1);
            } else {
                stack.pop_back();
                continue;
            }
            // A node can still be in one container's child array while its parent link names
            // another node. The way up from it does not pass through this frame, so it is passed
            // over; such links are not counted as steps.
            if (below && below->GetParent() != f.node)
                below = nullptr;
        }
        if (!below)
            break; // the subtree is walked whole without meeting node
        ++steps;
        if (below == node) {
            found = true;
            break;
        }
        const NodeData* data = below->GetReadOnlyData();
        // A node with neither mask nor children gets no frame, as it would only be popped again.
        // The push may move the stack, so no reference to a frame may be held across it.
        if (data && (data->HasMask() || (data->IsContainer() &&
                                         static_cast<const TreeContainerData*>(data)->GetChildCount() > 0)))
            stack.push_back(Frame{below, data, 0});
    }
    treeNodeAboveWalkSteps += steps;
    return found;
}

uint64_t TreeNode::GetAboveWalkSteps() {
    return treeNodeAboveWalkSteps;
}

} // namespace Render
} // namespace Rediduduv
