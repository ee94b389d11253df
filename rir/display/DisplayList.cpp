// DisplayList: depth look-up, render positions with clip groups, timeline and script changes,
// unloading, swaps, name look-up, event propagation and bounds of a container's children.

#include "rir/display/DisplayList.h"

#include <utility>
#include <vector>

#include "render/context/RenderContext.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/NodeStateSet.h"
#include "render/context/tree/TreeContainer.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/Sprite.h"
#include "rir/load/bind/MovieDefImpl.h"

namespace Rediduduv {
namespace RIr {

namespace {

// The mask node of a node (null when it has none).
Render::TreeNode* DisplayListMaskOf(const Render::TreeNode* node) {
    // The mask state's value is used as the pointer to the mask node itself, so a node without
    // that state, like a null node, answers null.
    const Render::NodeState* state = node ? node->GetState(Render::kStateMask) : nullptr;
    return state ? static_cast<Render::TreeNode*>(state->value) : nullptr;
}

// True when the slot holds the clip group whose mask is the clip layer's node.
bool DisplayListIsGroupOf(const Render::TreeNode* slot, const Render::TreeNode* layerNode) {
    // A clip group is a container made by InsertIntoRenderTree whose mask is the layer's own node.
    // Comparing the mask with that node tells the group from a plain child that merely has a mask,
    // and slot != layerNode rules out the layer's node standing in the slot itself.
    return slot && layerNode && slot != layerNode && DisplayListMaskOf(slot) == layerNode;
}

} // namespace

// The index holds only depths and positions, so it can go before the entries do.
DisplayList::~DisplayList() {
    delete depthIndex_;
    depthIndex_ = nullptr;
    // Release from the last to the first.
    while (!entries_.IsEmpty())
        entries_.PopBack();
}

// Changes the array alone: the render tree, the name cache and the depth index are left to the
// caller. The callers here run RemoveFromRenderTree on the entry first, because its render indexes
// are lost with it.
void DisplayList::EraseEntry(size_t index) {
    if (entries_.GetSize() == 1)
        entries_.Clear();
    else
        entries_.RemoveAt(index);
}

// ---- Look-up ----

int32_t DisplayList::FindIndexOf(const DisplayObjectBase* object) const {
    // Compares pointers and scans from the front. A miss is -1, which callers that cast to size_t
    // rely on: it becomes a huge index and fails their check against the list size.
    for (size_t i = 0; i < entries_.GetSize(); ++i) {
        if (entries_[i].child.Get() == object)
            return int32_t(i);
    }
    return -1;
}

// Returns the index of the first entry whose depth is at least depth, or the entry count when
// there is none; that is also where a new child of this depth goes. With depths 1, 4, 9, asking
// for 5 gives 2 and asking for 10 gives 3. It is not const, because it may rebuild the depth index
// on the way.
size_t DisplayList::FindInsertIndex(int32_t depth) {
    const size_t count = entries_.GetSize();
    // A stale index is rebuilt here, on the first look-up that finds the list long enough, rather
    // than on each change. The rebuild visits each entry anyway, so the same pass also finds the
    // answer.
    if (listFlags_ & kListDepthIndexStale) {
        if (count <= kLinearSearchLimit) {
            // Small lists scan; the flag stays so the index is built once the list grows.
            if (depthIndex_)
                depthIndex_->ClearKeepCapacity();
        } else {
            if (!depthIndex_)
                depthIndex_ = new (RdNear, this) DepthIndex();
            if (depthIndex_) {
                depthIndex_->ClearKeepCapacity();
                size_t found = count;
                bool ok = true;
                for (size_t i = 0; i < count; ++i) {
                    int32_t d = entries_[i].child->GetDepth();
                    if (found == count && d >= depth)
                        found = i;
                    // Children at depth -1 have no place in the depth order. Leaving them out
                    // keeps the index sorted, so it can be searched by halves even when the
                    // entries themselves cannot; each record keeps the position in the full list.
                    if (d != -1 && !depthIndex_->PushBack(DepthIndexEntry{d, int32_t(i)}))
                        ok = false;
                }
                if (ok)
                    listFlags_ &= ~kListDepthIndexStale;
                else
                    depthIndex_->ClearKeepCapacity(); // out of memory: keep scanning
                return found;
            }
        }
    }
    // Without undepthed children the entries themselves are in ascending depth order and can be
    // searched by halves. For depths 1, 4, 9 and depth 5: mid 1 has 4, so lo becomes 2; mid 2 has
    // 9, so hi becomes 2; the answer is 2.
    if (!(listFlags_ & kListHasUndepthed)) {
        size_t lo = 0, hi = count;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (entries_[mid].child->GetDepth() < depth)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    // The list is mixed with undepthed children, so the search runs over the index and translates
    // the hit back to a list position. A stale index must not be used, as its positions may no
    // longer match the entries.
    if (count > kLinearSearchLimit && depthIndex_ && !(listFlags_ & kListDepthIndexStale)) {
        const DepthIndex& index = *depthIndex_;
        size_t lo = 0, hi = index.GetSize();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (index[mid].depth < depth)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < index.GetSize() ? size_t(index[lo].index) : count;
    }
    // Fallback for a mixed list that is short or whose index could not be built.
    for (size_t i = 0; i < count; ++i) {
        if (entries_[i].child->GetDepth() >= depth)
            return i;
    }
    return count;
}

// Exact look-up on top of FindInsertIndex: the entry found may lie at a greater depth, so its
// depth is compared again. When several children share the depth, the first one is returned.
int32_t DisplayList::GetIndexAtDepth(int32_t depth) {
    size_t i = FindInsertIndex(depth);
    if (i < entries_.GetSize() && entries_[i].child->GetDepth() == depth)
        return int32_t(i);
    return -1;
}

// Also finds a child that is marked for removal but still in the list; marked lets the caller tell
// it from a live one. It is set to false when the depth is empty.
DisplayObjectBase* DisplayList::GetAtDepth(int32_t depth, bool* marked) {
    int32_t i = GetIndexAtDepth(depth);
    DisplayObjectBase* child = i >= 0 ? entries_[size_t(i)].child.Get() : nullptr;
    if (marked)
        *marked = child && child->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval);
    return child;
}

// Several entries can share one depth, so the walk starts at the first of them and ends at the
// first entry with another depth. outIndex, when given, is written on both outcomes, with -1 for a
// miss.
DisplayObjectBase* DisplayList::FindAtDepthWithId(int32_t depth, int32_t id, int32_t* outIndex) {
    for (size_t i = FindInsertIndex(depth); i < entries_.GetSize(); ++i) {
        DisplayObjectBase* child = entries_[i].child.Get();
        if (child->GetDepth() != depth)
            break;
        if (child->GetId() == id) {
            if (outIndex)
                *outIndex = int32_t(i);
            return child;
        }
    }
    if (outIndex)
        *outIndex = -1;
    return nullptr;
}

// Returns the first match in list order; an empty name matches nothing. Entries that are not
// display objects have no name to compare and are skipped.
DisplayObjectBase* DisplayList::FindByName(const ASString& name, bool caseSensitive) {
    if (name.IsEmpty())
        return nullptr;
    if (caseSensitive) {
        if (nameCache_) {
            // The cache is cleared by every change, so the cached child is still ours.
            auto* cached = const_cast<DisplayObject*>(static_cast<const DisplayObject*>(nameCache_));
            // The cache holds one child, whatever name was asked for last, so its name is checked
            // before it is used. That also covers a child stored by a look-up that ignored case.
            if (cached->GetName() == name)
                return cached;
        }
        for (DisplayListEntry& e : entries_) {
            if (!e.child->IsDisplayObject())
                continue;
            auto* obj = static_cast<DisplayObject*>(e.child.Get());
            if (obj->GetName() == name) {
                nameCache_ = obj;
                return obj;
            }
        }
    } else {
        // This branch does not read the cache, only refreshes it. Lower-case forms are compared as
        // entry pointers, which relies on equal strings sharing one entry.
        ASStringEntry* lower = name.GetLowerCase();
        for (DisplayListEntry& e : entries_) {
            if (!e.child->IsDisplayObject())
                continue;
            auto* obj = static_cast<DisplayObject*>(e.child.Get());
            ASString childName = obj->GetName();
            if (lower && childName.GetLowerCase() == lower) {
                nameCache_ = obj;
                return obj;
            }
        }
    }
    nameCache_ = nullptr;
    return nullptr;
}

// The last entry answers because the list is kept in ascending depth order. An empty list gives
// -1.
int32_t DisplayList::GetHighestDepth() const {
    return entries_.IsEmpty() ? -1 : entries_.Back().child->GetDepth();
}

// ---- Render tree ----

void DisplayList::AddToLaterRenderIndexes(size_t from, int32_t shift) {
    // Corrects the entries after an insertion or removal in the render container. Entries out of
    // the tree hold kNoIndex and must keep it. Members of a clip group share the group's
    // renderIndex, so they shift with the group while clipIndex stays. The sum is made in 64 bits
    // because shift can be negative: 5 with shift -2 becomes 3.
    if (shift == 0)
        return;
    for (size_t k = from; k < entries_.GetSize(); ++k) {
        if (entries_[k].InRenderTree())
            entries_[k].renderIndex = uint32_t(int64_t(entries_[k].renderIndex) + shift);
    }
}

// Passes on only a definition other than the container's own; BeginClear does the same for the
// container's definition. RemoveFromRenderTree calls this before the child's node leaves the tree.
void DisplayList::HoldChildDefinition(DisplayObjContainer* container, DisplayObjectBase* child) const {
    MovieDefImpl* def = child->GetResourceMovieDef();
    if (def && def != container->GetResourceMovieDef()) {
        if (InteractiveObjectMovie* movie = container->GetInteractiveMovie())
            movie->HoldResource(def);
    }
}

// Turns an entry's indexes into a parent node and a position in it. Outside a clip group that is
// the render container and renderIndex; for a member it is the group standing at renderIndex, and
// clipIndex. A clip layer outside a group resolves to the slot of its group, not to its own node.
// Null means the indexes do not fit the tree, and position is then not written.
Render::TreeContainer* DisplayList::GetNodeParent(Render::TreeContainer* renderContainer,
                                                  const DisplayListEntry& e, uint32_t* position) const {
    if (!renderContainer || !e.InRenderTree() || e.renderIndex >= renderContainer->GetChildCount())
        return nullptr;
    if (!e.InClipGroup()) {
        *position = e.renderIndex;
        return renderContainer;
    }
    Render::TreeNode* group = renderContainer->GetChild(e.renderIndex);
    auto* groupContainer = static_cast<Render::TreeContainer*>(group);
    if (!group || !group->GetReadOnlyData()->IsContainer() || e.clipIndex >= groupContainer->GetChildCount())
        return nullptr;
    *position = e.clipIndex;
    return groupContainer;
}

// Places the node of entry i where list order demands, in one of two ways: into the group of an
// earlier clip layer whose depth range covers the child, or straight into the render container. A
// clip layer's node is not placed as a child; it becomes the mask of a container that takes its
// place. On an early return the entry's indexes stay unset, so it still counts as out of the tree.
void DisplayList::InsertIntoRenderTree(DisplayObjContainer* container, size_t i) {
    if (i >= entries_.GetSize())
        return;
    DisplayObjectBase* c = entries_[i].child.Get();
    InteractiveObjectMovie* movie = container->GetInteractiveMovie();
    // The movie places the node of such a child, so the entry gets no render indexes and the
    // list's own bookkeeping passes over it.
    if (c->HasIndirectTransform()) {
        if (movie)
            movie->ReplaceIndirectTransformNode(c, container);
        return;
    }
    Render::TreeContainer* k = container->GetChildrenRenderContainer();
    Render::TreeNode* n = c->GetRenderNode();
    Render::Context* context = container->GetRenderContext();
    if (!k || !n || !context)
        return;

    // Nearest earlier entry in the render tree.
    size_t b = i;
    // Entries that are out of the tree, such as marked or waiting children, have no render
    // position to count from.
    while (b > 0 && !entries_[b - 1].InRenderTree())
        --b;
    uint32_t r = 0;
    if (b > 0) {
        const DisplayListEntry& before = entries_[b - 1];
        // If the earlier entry is in a clip group, its renderIndex is the group's slot, so r is
        // the slot just behind the whole group.
        r = before.renderIndex + 1;
        // Example: a clip layer at list position 2 with members at 3 and 4, and i is 5. The walk
        // starts at 4, counts two members and stops at 2, so the new child would become member 2
        // of the group.
        if (before.child->IsClipLayer() || before.InClipGroup()) {
            // Walk back to the group's clip layer, counting the members in the tree.
            size_t l = b - 1;
            uint32_t members = 0;
            while (true) {
                const DisplayListEntry& e = entries_[l];
                if (e.InRenderTree()) {
                    if (!e.InClipGroup())
                        break;
                    ++members;
                }
                if (l == 0)
                    break;
                --l;
            }
            const DisplayListEntry& layer = entries_[l];
            const int32_t cd = c->GetDepth();
            // The layer covers depths above its own up to and including its clip depth. With the
            // layer at depth 3 and clip depth 8, a child at 8 joins and one at 9 goes behind the
            // group. A child at depth -1 has no depth to test, so its place in the list decides
            // and it joins.
            if (layer.InRenderTree() && !layer.InClipGroup() && layer.child->IsClipLayer() &&
                cd <= int32_t(layer.child->GetClipDepth()) && (cd > layer.child->GetDepth() || cd == -1)) {
                const uint32_t groupIndex = layer.renderIndex;
                Render::TreeNode* slot = groupIndex < k->GetChildCount() ? k->GetChild(groupIndex) : nullptr;
                if (!DisplayListIsGroupOf(slot, layer.child->PeekRenderNode()))
                    return; // the group is not where the list says: leave the child out
                auto* group = static_cast<Render::TreeContainer*>(slot);
                Render::TreeNode* toInsert = n;
                Render::TreeContainer* nested = nullptr;
                // A clip layer inside a group gets a container of its own, which counts as one
                // member of the outer group. The walk above passes over entries that are in a
                // group, so children that follow are still matched against the outer layer.
                if (c->IsClipLayer()) {
                    nested = context->CreateContainerNode();
                    if (!nested)
                        return;
                    nested->SetMask(n);
                    toInsert = nested;
                }
                bool inserted = group->Insert(members, toInsert);
                // Drops the reference held since creation: after a good insertion the group keeps
                // the container, and after a failed one nothing does.
                if (nested)
                    nested->Release();
                if (!inserted)
                    return;
                entries_[i].renderIndex = groupIndex;
                entries_[i].clipIndex = members;
                // Members behind the new one move up by one inside the group. The group still
                // fills one slot of the render container, so the render indexes of later entries
                // do not change. The first entry in the tree that is not in this group ends the
                // run.
                for (size_t f = i + 1; f < entries_.GetSize(); ++f) {
                    DisplayListEntry& e = entries_[f];
                    if (!e.InRenderTree())
                        continue;
                    if (e.renderIndex != groupIndex || !e.InClipGroup())
                        break;
                    ++e.clipIndex;
                }
                return;
            }
        }
    }

    // Direct insertion at r.
    int32_t shift = 1;
    // First list position whose render index has to shift. The clip layer case moves it past the
    // entries taken into the group, which get their indexes there.
    size_t after = i + 1;
    if (!c->IsClipLayer()) {
        if (r > k->GetChildCount() || !k->Insert(r, n))
            return;
    } else {
        Render::TreeContainer* group = context->CreateContainerNode();
        if (!group)
            return;
        group->SetMask(n);
        uint32_t moved = 0;
        const int32_t depth = c->GetDepth();
        const int32_t clipDepth = int32_t(c->GetClipDepth());
        // Collects the children the new layer covers, which already stand in the render container
        // behind it. The run ends at the first entry outside the range, which includes one at
        // depth -1, or at another clip layer. Entries out of the tree are passed over and do not
        // count as members.
        for (; after < entries_.GetSize(); ++after) {
            DisplayListEntry& e = entries_[after];
            const int32_t d = e.child->GetDepth();
            if (d <= depth || d > clipDepth || e.child->IsClipLayer())
                break;
            if (!e.InRenderTree())
                continue;
            // Each member sits at r in turn as the ones before it leave.
            Render::TreeNode* node = r < k->GetChildCount() ? k->GetChild(r) : nullptr;
            if (!node)
                break;
            // The reference keeps the node alive between leaving the render container and entering
            // the group.
            node->AddRef();
            k->Remove(r, 1);
            group->Insert(moved, node);
            node->Release();
            e.renderIndex = r;
            e.clipIndex = moved++;
        }
        bool inserted = r <= k->GetChildCount() && k->Insert(r, group);
        group->Release();
        if (!inserted) {
            group->SetMask(nullptr);
            return;
        }
        // The group adds one slot and each member gives one up. Example: r is 2 and children at
        // slots 2 and 3 are taken in: both get renderIndex 2 with clipIndex 0 and 1, shift is -1,
        // and the child from slot 4 is now at 3.
        shift = 1 - int32_t(moved);
    }
    // For a clip layer this is the slot of its group. Leaving clipIndex unset is what marks the
    // entry as the layer and not a member.
    entries_[i].renderIndex = r;
    entries_[i].clipIndex = kNoIndex;
    AddToLaterRenderIndexes(after, shift);
}

// Undoes InsertIntoRenderTree and leaves the entry in the list with both indexes unset. Calling it
// for an entry that is already out does no harm to the indexes of the others. A null child is
// accepted.
void DisplayList::RemoveFromRenderTree(DisplayObjContainer* container, size_t i) {
    if (i >= entries_.GetSize())
        return;
    DisplayListEntry& entry = entries_[i];
    DisplayObjectBase* child = entry.child.Get();
    InteractiveObjectMovie* movie = container->GetInteractiveMovie();
    if (!entry.InRenderTree()) {
        if (child && child->HasIndirectTransform() && movie)
            movie->ReplaceIndirectTransformNode(child, nullptr);
        return;
    }
    if (child)
        HoldChildDefinition(container, child);
    Render::TreeContainer* k = container->GetChildrenRenderContainer();
    const uint32_t r = entry.renderIndex;
    if (k && r < k->GetChildCount()) {
        Render::TreeNode* slot = k->GetChild(r);
        if (!entry.InClipGroup()) {
            // m counts the members put back in front of the group. It stays 0 for a plain child,
            // which then just gives up its one slot.
            uint32_t m = 0;
            size_t next = i + 1;
            Render::TreeNode* node = child ? child->PeekRenderNode() : nullptr;
            if (DisplayListIsGroupOf(slot, node)) {
                // A clip layer: its members go back into the render container before the group.
                auto* group = static_cast<Render::TreeContainer*>(slot);
                // Each member in turn is the group's first child, and putting it back pushes the
                // group one slot on. Example with r at 2 and two members: they land at 2 and 3,
                // the group ends up at 4 and is removed there, and later entries shift by m - 1,
                // which is +1.
                for (; next < entries_.GetSize(); ++next) {
                    DisplayListEntry& e = entries_[next];
                    if (!e.InRenderTree())
                        continue;
                    if (e.renderIndex != r || !e.InClipGroup() || group->GetChildCount() == 0)
                        break;
                    Render::TreeNode* member = group->GetChild(0);
                    member->AddRef();
                    group->Remove(0, 1);
                    k->Insert(r + e.clipIndex, member);
                    member->Release();
                    e.renderIndex = r + e.clipIndex;
                    e.clipIndex = kNoIndex;
                    ++m;
                }
                // Free the layer's node at once so it can be placed again.
                group->SetMask(nullptr);
            }
            k->Remove(r + m, 1);
            AddToLaterRenderIndexes(next, int32_t(m) - 1);
        } else {
            // A member leaves its group but the group keeps its slot, so only the clip indexes of
            // the members behind it go down; render indexes stay as they are.
            auto* group = static_cast<Render::TreeContainer*>(slot);
            if (slot->GetReadOnlyData()->IsContainer() && entry.clipIndex < group->GetChildCount())
                group->Remove(entry.clipIndex, 1);
            for (size_t f = i + 1; f < entries_.GetSize(); ++f) {
                DisplayListEntry& e = entries_[f];
                if (!e.InRenderTree())
                    continue;
                if (e.renderIndex != r || !e.InClipGroup())
                    break;
                --e.clipIndex;
            }
        }
    }
    // Done even when the render container is gone or the index did not fit, so that the entry is
    // never taken for one still in the tree.
    entry.renderIndex = kNoIndex;
    entry.clipIndex = kNoIndex;
}

// Brings the tree into line when the child of entry i has another render node than the one
// standing at its position, as after ReplaceDisplayObject. previousNode is the node that stood for
// the entry before and serves to recognise a clip group; an entry not yet in the tree is simply
// inserted.
void DisplayList::ReseatRenderNode(DisplayObjContainer* container, size_t i, Render::TreeNode* previousNode) {
    if (i >= entries_.GetSize())
        return;
    DisplayListEntry& entry = entries_[i];
    DisplayObjectBase* child = entry.child.Get();
    InteractiveObjectMovie* movie = container->GetInteractiveMovie();
    if (child->HasIndirectTransform()) {
        if (movie)
            movie->ReplaceIndirectTransformNode(child, container);
        return;
    }
    HoldChildDefinition(container, child);
    if (!entry.InRenderTree()) {
        InsertIntoRenderTree(container, i);
        return;
    }
    Render::TreeContainer* k = container->GetChildrenRenderContainer();
    Render::TreeNode* n = child->GetRenderNode();
    uint32_t pos = 0;
    Render::TreeContainer* parent = GetNodeParent(k, entry, &pos);
    if (!parent || !n)
        return;
    Render::TreeNode* slot = parent->GetChild(pos);
    if (slot == n)
        return;
    // The entry's child already has its new node, so the group's mask can only be matched against
    // the old one. Without an old node, a container that has a mask is taken for the group.
    const bool isGroup = previousNode
                             ? DisplayListIsGroupOf(slot, previousNode)
                             : DisplayListMaskOf(slot) != nullptr && slot->GetReadOnlyData()->IsContainer();
    // Changing just the mask keeps the group and its members in place, so no index of another
    // entry is touched.
    if (!entry.InClipGroup() && isGroup) {
        slot->SetMask(n);
        return;
    }
    // One node out and one in at the same position: the indexes of the other entries remain right.
    parent->Remove(pos, 1);
    parent->Insert(pos, n);
}

// Expects that the caller has already exchanged the two list entries, as SwapEntries and
// SwapDepths do. Whole entries were exchanged, so each child brought along the render position
// where its node still stands; this method moves the nodes and then exchanges the indexes. It
// refuses children with an indirect transform, whose nodes the movie places.
bool DisplayList::SwapRenderPositions(DisplayObjContainer* container, size_t a, size_t b) {
    if (a >= entries_.GetSize() || b >= entries_.GetSize())
        return false;
    if (a == b)
        return true;
    DisplayListEntry& ea = entries_[a];
    DisplayListEntry& eb = entries_[b];
    if (ea.child->HasIndirectTransform() || eb.child->HasIndirectTransform())
        return false;
    Render::TreeContainer* k = container->GetChildrenRenderContainer();
    uint32_t posA = 0, posB = 0;
    // Each entry still carries the position of the node it held before the swap.
    Render::TreeContainer* parentA = GetNodeParent(k, ea, &posA);
    Render::TreeContainer* parentB = GetNodeParent(k, eb, &posB);
    // Exchanging two nodes is not enough here: a clip layer takes its group along and may cover
    // other children afterwards, and an entry out of the tree has no position to give.
    if (ea.child->IsClipLayer() || eb.child->IsClipLayer() || !parentA || !parentB) {
        // Restore the pre-swap list to take both out consistently, then place both again.
        std::swap(entries_[a], entries_[b]);
        const bool inA = entries_[a].InRenderTree();
        const bool inB = entries_[b].InRenderTree();
        const size_t lo = a < b ? a : b;
        const size_t hi = a < b ? b : a;
        RemoveFromRenderTree(container, hi);
        RemoveFromRenderTree(container, lo);
        std::swap(entries_[a], entries_[b]);
        // The in-tree state goes with the child, not with the list position. After the second
        // exchange position a holds the child that was at b, so it takes inB; a child that was out
        // of the tree stays out.
        const bool inLo = lo == a ? inB : inA;
        const bool inHi = hi == a ? inB : inA;
        if (inLo)
            InsertIntoRenderTree(container, lo);
        if (inHi)
            InsertIntoRenderTree(container, hi);
        return true;
    }
    Render::TreeNode* nodeA = parentA->GetChild(posA); // node of the child now at b
    Render::TreeNode* nodeB = parentB->GetChild(posB); // node of the child now at a
    // Both nodes are out of the tree for a moment, and these references keep them alive until they
    // are back.
    nodeA->AddRef();
    nodeB->AddRef();
    // Remove the higher position first so the lower one stays valid in a shared parent.
    if (parentA == parentB && posA < posB) {
        parentB->Remove(posB, 1);
        parentA->Remove(posA, 1);
        parentA->Insert(posA, nodeB);
        parentB->Insert(posB, nodeA);
    } else {
        parentA->Remove(posA, 1);
        parentB->Remove(posB, 1);
        parentB->Insert(posB, nodeA);
        parentA->Insert(posA, nodeB);
    }
    nodeA->Release();
    nodeB->Release();
    // Both positions are filled again, so only these two entries need new indexes.
    std::swap(ea.renderIndex, eb.renderIndex);
    std::swap(ea.clipIndex, eb.clipIndex);
    return true;
}

// ---- Timeline ----

void DisplayList::AddDisplayObject(DisplayObjContainer* container, const PlaceObjectInfo& place,
                                   DisplayObjectBase* object, bool replace) {
    // Puts a child on the list as the timeline places it. With replace set, a child already at
    // that depth is removed first; without it, the new child goes in front of the one there. Apart
    // from visibility, the properties are taken from place whatever its flags say.
    if (!object)
        return;
    Ptr<DisplayObjectBase> hold(object);
    size_t index = FindInsertIndex(place.depth);
    ClearNameCache();
    if (replace && index < entries_.GetSize() && entries_[index].child->GetDepth() == place.depth) {
        RemoveWithUnload(container, index);
        // The removal can move things about. With depths 1 and 5, an old child at 5 that cannot
        // finish unloading at once goes to depth -6 at the front, so the place for depth 5 changes
        // from 1 to 2.
        index = FindInsertIndex(place.depth);
    }
    // Depth and clip depth must be set before InsertAt, because InsertIntoRenderTree reads both to
    // choose the clip group.
    object->SetDepth(place.depth);
    object->SetCxform(place.cxform);
    object->SetMatrix(place.matrix);
    object->SetRatio(place.ratio);
    object->SetClipDepth(place.clipDepth);
    object->SetBlendMode(place.blendMode);
    object->SetFilters(place.filters.Get());
    if (place.flags & PlaceObjectInfo::kHasVisibility)
        object->SetVisible(place.visible != 0);
    CountChange();
    InsertAt(container, index, object);
    // An object that FinishUnloadEntry took out earlier may still be flagged as unloaded, so the
    // flags are cleared before its load event.
    object->ClearFlags(DisplayObjectBase::kFlagUnloaded | DisplayObjectBase::kFlagUnloadDelivered);
    object->OnEventLoad();
}

// The caller picks an index that keeps the depth order and sets the depth beforehand; an index
// equal to the size appends. If the array cannot take the entry, nothing else is changed.
void DisplayList::InsertAt(DisplayObjContainer* container, size_t index, DisplayObjectBase* object) {
    if (!object || index > entries_.GetSize())
        return;
    DisplayListEntry entry;
    entry.child = object;
    if (!entries_.InsertAt(index, entry))
        return;
    ClearNameCache();
    InsertIntoRenderTree(container, index);
    MarkDepthIndexStaleIfNeeded();
}

// Applies a timeline move to the child at a depth, and does nothing when the depth is empty. It
// also rescues a child that MarkForRemovalAfterFrame had marked: the mark is cleared and the node
// goes back into the render tree, even if the child then refuses the move itself.
void DisplayList::MoveDisplayObject(DisplayObjContainer* container, const PlaceObjectInfo& place) {
    int32_t i = GetIndexAtDepth(place.depth);
    if (i < 0)
        return;
    CountChange();
    DisplayObjectBase* child = entries_[size_t(i)].child.Get();
    child->ClearFlags(DisplayObjectBase::kFlagMarkedForRemoval);
    if (!entries_[size_t(i)].InRenderTree())
        InsertIntoRenderTree(container, size_t(i));
    if (!child->AcceptsTimelineMoves())
        return;
    if (place.flags & PlaceObjectInfo::kHasCxform)
        child->SetCxform(place.cxform);
    if (place.flags & PlaceObjectInfo::kHasMatrix)
        child->SetMatrix(place.matrix);
    if (place.flags & PlaceObjectInfo::kHasBlendMode)
        child->SetBlendMode(place.blendMode);
    if (place.flags & PlaceObjectInfo::kHasVisibility)
        child->SetVisible(place.visible != 0);
    // Filters and ratio are applied without a flag check, so a move replaces them each time.
    child->SetFilters(place.filters.Get());
    child->SetRatio(place.ratio);
}

// Puts object in the entry of the child at that depth, so its list and render position are kept.
// An empty depth turns this into a plain add. The old child gets its unload event at once and does
// not wait at a negative depth as RemoveWithUnload may have it do.
void DisplayList::ReplaceDisplayObject(DisplayObjContainer* container, const PlaceObjectInfo& place,
                                       DisplayObjectBase* object) {
    if (!object)
        return;
    int32_t found = GetIndexAtDepth(place.depth);
    if (found < 0) {
        AddDisplayObject(container, place, object, true);
        return;
    }
    const size_t i = size_t(found);
    CountChange();
    Ptr<DisplayObjectBase> hold(object);
    // Overwriting the entry drops the list's reference, but the old child is still read for its
    // properties and needs its unload event.
    Ptr<DisplayObjectBase> old = entries_[i].child;
    object->SetDepth(place.depth);
    object->Restart();
    old->ClearFlags(DisplayObjectBase::kFlagMarkedForRemoval);
    // A marked old child has no render position. Inserting it first claims one, which
    // ReseatRenderNode then hands to the new child.
    if (!entries_[i].InRenderTree())
        InsertIntoRenderTree(container, i);
    // Taken before the entry changes hands, as ReseatRenderNode needs it to recognise the old
    // child's clip group.
    Ptr<Render::TreeNode> oldNode(old->PeekRenderNode());
    entries_[i].child = object;

    // Colour transform, matrix, blend mode and visibility pass from the old child when place has
    // no flag for them. Ratio, clip depth and filters come from place in each case.
    object->SetCxform((place.flags & PlaceObjectInfo::kHasCxform) ? place.cxform : old->GetCxform());
    object->SetMatrix((place.flags & PlaceObjectInfo::kHasMatrix) ? place.matrix : old->GetMatrix());
    object->SetBlendMode((place.flags & PlaceObjectInfo::kHasBlendMode) ? place.blendMode
                                                                        : old->GetStoredBlendMode());
    object->SetRatio(place.ratio);
    object->SetClipDepth(place.clipDepth);
    object->SetFilters(place.filters.Get());
    object->SetVisible((place.flags & PlaceObjectInfo::kHasVisibility) ? place.visible != 0
                                                                       : old->GetVisible());

    ReseatRenderNode(container, i, oldNode.Get());
    MarkDepthIndexStaleIfNeeded();
    ClearNameCache();
    // Events come last, when list and render tree already show the new child, since handlers may
    // look at or change the list.
    old->OnEventUnload();
    object->OnEventLoad();
}

// Removes the first child at the depth for kAnyId, otherwise the one with this id among those
// sharing the depth. If no child there has the id, nothing is removed.
void DisplayList::RemoveDisplayObjectAtDepth(DisplayObjContainer* container, int32_t depth, int32_t id) {
    int32_t i = GetIndexAtDepth(depth);
    if (i < 0)
        return;
    ClearNameCache();
    CountChange();
    if (id != kAnyId) {
        FindAtDepthWithId(depth, id, &i);
        if (i < 0)
            return;
    }
    RemoveWithUnload(container, size_t(i));
}

// Marks timeline children created later than frame: with frame 10, one created at 12 is marked and
// one created at 10 stays. Depths outside 0 to kMaxTimelineDepth are left alone. Marked children
// leave the render tree but stay listed, until MoveDisplayObject or ReplaceDisplayObject clears
// the mark or RemoveMarked takes them out.
void DisplayList::MarkForRemovalAfterFrame(DisplayObjContainer* container, int32_t frame) {
    for (size_t i = 0; i < entries_.GetSize(); ++i) {
        DisplayObjectBase* child = entries_[i].child.Get();
        const int32_t d = child->GetDepth();
        if (d >= 0 && d <= DisplayObjectBase::kMaxTimelineDepth && child->GetCreateFrame() > frame) {
            child->SetFlags(DisplayObjectBase::kFlagMarkedForRemoval);
            RemoveFromRenderTree(container, i);
        }
    }
}

void DisplayList::RemoveMarked(DisplayObjContainer* container) {
    ClearNameCache();
    size_t i = 0;
    while (i < entries_.GetSize()) {
        DisplayObjectBase* child = entries_[i].child.Get();
        if (child && child->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval)) {
            // The mark has to go first, because RemoveWithUnload does not unload a child that
            // still has it.
            child->ClearFlags(DisplayObjectBase::kFlagMarkedForRemoval);
            if (RemoveWithUnload(container, i))
                continue; // the next entry now sits at i
        }
        // Also right after a child went to wait at the front: with depths 1, 5, 7 and 5 removed at
        // i = 1, the list becomes -6, 1, 7, and 7 is found at 2.
        ++i;
    }
    CountChange();
}

// ---- Removal ----

bool DisplayList::UnloadEntry(size_t i) {
    // Answers true when the child is gone and false when it stays, be it because its unload goes
    // on or because it was refused. The local reference keeps the child alive while its handlers
    // run.
    Ptr<DisplayObjectBase> child = entries_[i].child;
    if (!child) {
        EraseEntry(i);
        return true;
    }
    // A child already unloaded, or waiting at a depth below -1, must not have its unload started a
    // second time.
    if (child->IsUnloaded() || child->GetDepth() < -1)
        return false;
    const bool done = child->OnUnloading();
    return FinishUnloadEntry(i, child, done);
}

// Second half of an unload, shared by UnloadEntry and UnloadAll. When done, the child gets its
// unload event, loses its parent and leaves the list; otherwise it is moved to a waiting depth and
// the answer is false.
bool DisplayList::FinishUnloadEntry(size_t i, const Ptr<DisplayObjectBase>& child, bool done) {
    child->SetFlags(DisplayObjectBase::kFlagUnloaded);
    // Unload handlers may have changed the list: find the child again.
    auto find = [&] {
        return (i < entries_.GetSize() && entries_[i].child == child) ? i : size_t(FindIndexOf(child));
    };
    if (done) {
        child->OnEventUnload();
        child->SetParent(nullptr);
        const size_t at = find();
        if (at < entries_.GetSize())
            EraseEntry(at);
        return true;
    }
    const int32_t d = child->GetDepth();
    // A child with a negative depth is either undepthed or waiting already, so it is not moved.
    const size_t at = d < 0 ? entries_.GetSize() : find();
    if (at >= entries_.GetSize())
        return false;
    // Waits at depth -1 - d, out of the render tree, until its unload finishes.
    DisplayListEntry entry = std::move(entries_[at]);
    EraseEntry(at);
    // Depth 5 becomes -6, and applying the same formula to -6 gives 5 again. Depths from 0 up
    // become negative, which frees the old depth for a new child.
    const int32_t waitDepth = -1 - d;
    size_t to = FindInsertIndex(waitDepth);
    child->SetDepth(waitDepth);
    entries_.InsertAt(to, entry);
    return false;
}

// Takes the node out of the render tree in any case, but unloads the child only when it is not
// marked for removal. A marked child stays listed and the answer is false.
bool DisplayList::RemoveWithUnload(DisplayObjContainer* container, size_t i) {
    if (i >= entries_.GetSize())
        return false;
    RemoveFromRenderTree(container, i);
    DisplayObjectBase* child = entries_[i].child.Get();
    bool removed = false;
    if (!child || !child->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval))
        removed = UnloadEntry(i);
    ClearNameCache();
    MarkDepthIndexStaleIfNeeded();
    return removed;
}

// Drops the entry without an unload event and without touching the child's parent, unlike
// RemoveWithUnload.
void DisplayList::RemoveAt(DisplayObjContainer* container, size_t i) {
    if (i >= entries_.GetSize())
        return;
    RemoveFromRenderTree(container, i);
    EraseEntry(i);
    CountChange();
    ClearNameCache();
    MarkDepthIndexStaleIfNeeded();
}

// Starts the unload of the container's children and, through nested sprites, of theirs. The answer
// is true only when each entry could be removed; marked, waiting and still unloading children stay
// in the list and make it false.
bool DisplayList::UnloadAll(DisplayObjContainer* container) {
    // A sprite in the list has its own list unloaded here, on this stack rather than through a
    // call per level, in the calls' order: its BeginUnloading, its children's unload, its
    // FinishUnloading, then the rest of its entry's unload. A frame is a list being unloaded; its
    // child, the sprite whose children's unload is under way.
    struct Frame {
        DisplayObjContainer* container;
        // Next entry to handle. It stands still while entries are removed in front of it and
        // advances past those that stay.
        size_t index;
        // List size just before the current entry's unload, to tell afterwards whether the list
        // really became shorter.
        size_t before;
        // Becomes false once an entry stays, and is the answer handed up when the list is
        // finished.
        bool all;
        Ptr<DisplayObjectBase> child;
    };
    // Kept between walks; an unload handler that unloads another list works above these frames
    // (named by index, as that may move them) and takes its own off again.
    static thread_local std::vector<Frame> stack;
    // Frames below base belong to an outer walk on the same thread and must be left as they are.
    const size_t base = stack.size();
    stack.push_back(Frame{container, 0, 0, true, nullptr});
    bool answer = true;
    while (stack.size() > base) {
        const size_t top = stack.size() - 1;
        DisplayObjContainer* at = stack[top].container;
        DisplayList& list = at->GetDisplayList();
        bool removed = false;
        if (Ptr<DisplayObjectBase> sprite = std::move(stack[top].child)) {
            // The sprite's own list was the last one popped, so answer says whether its children
            // are all gone.
            const bool done = static_cast<Sprite*>(sprite.Get())->FinishUnloading(answer);
            removed = list.FinishUnloadEntry(stack[top].index, sprite, done);
        } else {
            const size_t i = stack[top].index;
            if (i >= list.entries_.GetSize()) {
                list.ClearNameCache();
                list.MarkDepthIndexStaleIfNeeded();
                answer = stack[top].all;
                stack.pop_back();
                continue;
            }
            list.CountChange();
            list.RemoveFromRenderTree(at, i);
            Ptr<DisplayObjectBase> child = list.entries_[i].child;
            if (child && child->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval)) {
                // A marked child is only taken out of the render tree. Leaving it listed means
                // this list is not fully unloaded.
                stack[top].all = false;
                ++stack[top].index;
                continue;
            }
            stack[top].before = list.entries_.GetSize();
            if (!child) {
                list.EraseEntry(i);
                removed = true;
            } else if (child->IsUnloaded() || child->GetDepth() < -1) {
                removed = false;
            } else if (child->IsSprite()) {
                auto* sprite = static_cast<Sprite*>(child.Get());
                if (sprite->BeginUnloading()) {
                    // The frame keeps the sprite alive while its list is walked, because the frame
                    // pushed next refers to it by plain pointer only. It is stored before the
                    // push, which may move the frames.
                    stack[top].child = std::move(child);
                    stack.push_back(Frame{sprite, 0, 0, true, nullptr});
                    continue;
                }
                // A sprite that does not begin unloading counts as not done and is put at its
                // waiting depth.
                removed = list.FinishUnloadEntry(i, child, false);
            } else {
                removed = list.FinishUnloadEntry(i, child, child->OnUnloading());
            }
        }
        // Example with three entries: a removal leaves two, and the index stays. If the handler
        // added a child meanwhile the size is three again, so the walk advances and reports the
        // list as not fully unloaded.
        if (removed && list.entries_.GetSize() < stack[top].before)
            continue; // the next entry now sits at the same index
        stack[top].all = false;
        ++stack[top].index;
    }
    return answer;
}

// Empties the list for good. Unlike UnloadAll it does not let a child wait: each one gets its
// unload event and is removed. It keeps taking the first entry until none is left, so children
// added by handlers on the way are cleared as well.
void DisplayList::Clear(DisplayObjContainer* container) {
    // A child whose unload clears its own list (a sprite's) has its list cleared here, on this
    // stack rather than through a call per level: the order is that of the calls, each child's
    // unload started, its children's done, its unload finished, then its removal. A frame is a
    // list being cleared; its child, the one whose children's unload is under way.
    struct Frame {
        DisplayObjContainer* container;
        Ptr<DisplayObjectBase> child;
    };
    // Kept between walks; an unload handler that clears another list works above these frames
    // (named by index, as that may move them) and takes its own off again.
    static thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    BeginClear(container);
    stack.push_back(Frame{container, nullptr});
    while (stack.size() > base) {
        DisplayObjContainer* at = stack.back().container;
        DisplayList& list = at->GetDisplayList();
        if (Ptr<DisplayObjectBase> child = std::move(stack.back().child)) {
            static_cast<DisplayObjContainer*>(child.Get())->FinishEventUnload();
            list.ClearRemoveChild(at, child);
            continue;
        }
        if (list.entries_.IsEmpty()) {
            list.EndClear();
            stack.pop_back();
            continue;
        }
        Ptr<DisplayObjectBase> child = list.entries_[0].child;
        if (child && child->IsContainer()) {
            auto* inner = static_cast<DisplayObjContainer*>(child.Get());
            // When this answers false there is no inner list to walk, and the child takes the
            // ordinary unload event below.
            if (inner->StartEventUnload()) {
                // The position is noted first, so the frame is found by number whatever happens to
                // the stack's storage.
                const size_t frame = stack.size() - 1;
                inner->GetDisplayList().BeginClear(inner);
                stack[frame].child = std::move(child);
                stack.push_back(Frame{inner, nullptr});
                continue;
            }
        }
        if (child)
            child->OnEventUnload();
        list.ClearRemoveChild(at, child);
    }
}

// The container's own definition is handed to the movie before the first child goes; definitions
// of children from elsewhere follow in RemoveFromRenderTree.
void DisplayList::BeginClear(DisplayObjContainer* container) {
    InteractiveObjectMovie* movie = container->GetInteractiveMovie();
    if (MovieDefImpl* def = container->GetResourceMovieDef(); def && movie)
        movie->HoldResource(def);
}

// The search by pointer also copes with a child that a handler moved, and one that a handler
// already removed is left alone. The caller's reference keeps the child valid until its parent is
// reset.
void DisplayList::ClearRemoveChild(DisplayObjContainer* container, const Ptr<DisplayObjectBase>& child) {
    // Unload handlers may have changed the list.
    size_t at = (!entries_.IsEmpty() && entries_[0].child == child) ? 0 : size_t(FindIndexOf(child));
    if (at >= entries_.GetSize())
        return;
    RemoveFromRenderTree(container, at);
    if (child)
        child->SetParent(nullptr);
    EraseEntry(at);
}

// Runs once per list, after its last child, so the name cache is dropped and the change counted
// for the whole clear rather than per child.
void DisplayList::EndClear() {
    entries_.Clear();
    ClearNameCache();
    CountChange();
}

// ---- Swaps ----

bool DisplayList::SwapDepths(DisplayObjContainer* container, int32_t depthA, int32_t depthB, int32_t frame) {
    // Moves the child at depthA to depthB; a child already there goes to depthA in exchange. Equal
    // depths succeed at once. It answers false when depthA is empty, when either child has an
    // indirect transform, or when the entry cannot be inserted again.
    if (depthA == depthB)
        return true;
    int32_t foundA = GetIndexAtDepth(depthA);
    if (foundA < 0)
        return false;
    size_t ia = size_t(foundA);
    size_t ib = FindInsertIndex(depthB);
    if (entries_[ia].child->HasIndirectTransform() ||
        (ib < entries_.GetSize() && entries_[ib].child->HasIndirectTransform()))
        return false;
    ClearNameCache();
    if (ib < entries_.GetSize() && entries_[ib].child->GetDepth() == depthB) {
        std::swap(entries_[ia], entries_[ib]);
        SwapRenderPositions(container, ia, ib);
        entries_[ia].child->SetDepth(depthA);
        // A create frame of frame + 1 makes MarkForRemovalAfterFrame(frame) pick the child up.
        // After a swap at frame 10 it counts as created at 11.
        entries_[ia].child->SetCreateFrame(frame + 1);
    } else {
        RemoveFromRenderTree(container, ia);
        DisplayListEntry entry = std::move(entries_[ia]);
        EraseEntry(ia);
        // ib was found while the entry was still in the list. With depths 1, 3, 6 and a move from
        // 1 to 5, ib is 2; erasing position 0 turns it into 1, between 3 and 6.
        if (ia < ib)
            --ib;
        if (!entries_.InsertAt(ib, entry))
            return false;
        InsertIntoRenderTree(container, ib);
    }
    entries_[ib].child->SetDepth(depthB);
    entries_[ib].child->SetCreateFrame(frame + 1);
    CountChange();
    MarkDepthIndexStaleIfNeeded();
    return true;
}

// Exchanges two children by list position and leaves their depths as they are. The entries are
// swapped whole, render indexes included, which is the state SwapRenderPositions starts from.
bool DisplayList::SwapEntries(DisplayObjContainer* container, size_t a, size_t b) {
    if (a >= entries_.GetSize() || b >= entries_.GetSize())
        return false;
    if (a == b)
        return true;
    if (entries_[a].child->HasIndirectTransform() || entries_[b].child->HasIndirectTransform())
        return false;
    CountChange();
    ClearNameCache();
    std::swap(entries_[a], entries_[b]);
    MarkDepthIndexStaleIfNeeded();
    return SwapRenderPositions(container, a, b);
}

// ---- Events ----

void DisplayList::PropagateKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) {
    // Runs from the lowest entry to the highest and reads the size anew on each pass, since a
    // handler may shorten the list. The same handledFlags go to each child, and hidden children
    // are skipped with all they contain.
    for (size_t i = 0; i < entries_.GetSize(); ++i) {
        DisplayObjectBase* child = entries_[i].child.Get();
        if (!child || !child->IsInteractive() || !child->GetVisible())
            continue;
        Ptr<DisplayObjectBase> hold(child);
        static_cast<InteractiveObject*>(child)->PropagateKeyEvent(event, handledFlags);
    }
}

void DisplayList::PropagateMouseEvent(const DisplayEvent& event) {
    // Runs from the last entry to the first, so children drawn on top get the event before those
    // below. The local reference keeps a child alive even if its own handler removes it.
    size_t i = entries_.GetSize();
    while (i > 0) {
        // The list may shrink under us: go on from its new end.
        if (i > entries_.GetSize())
            i = entries_.GetSize();
        if (i == 0)
            break;
        --i;
        DisplayObjectBase* child = entries_[i].child.Get();
        if (!child || !child->IsInteractive() || !child->GetVisible())
            continue;
        Ptr<DisplayObjectBase> hold(child);
        static_cast<InteractiveObject*>(child)->PropagateMouseEvent(event);
    }
}

// ---- Bounds ----

Render::RectF DisplayList::GetBounds(const Render::Matrix2x4& m) const {
    // Joins the bounds of the children, each measured with its own matrix combined with m. Hidden
    // children count too, and an empty list gives the rectangle as constructed.
    Render::RectF result;
    for (const DisplayListEntry& e : entries_) {
        Render::Matrix2x4 childMatrix;
        childMatrix.SetProduct(e.child->GetMatrix(), m);
        result.Union(e.child->GetBounds(childMatrix));
    }
    return result;
}

// Same walk as GetBounds, but it asks each child for GetRectBounds.
Render::RectF DisplayList::GetRectBounds(const Render::Matrix2x4& m) const {
    Render::RectF result;
    for (const DisplayListEntry& e : entries_) {
        Render::Matrix2x4 childMatrix;
        childMatrix.SetProduct(e.child->GetMatrix(), m);
        result.Union(e.child->GetRectBounds(childMatrix));
    }
    return result;
}

} // namespace RIr
} // namespace Rediduduv
