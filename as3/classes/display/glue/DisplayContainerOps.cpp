// Script container list operations. Listeners of "added" and "removed" run inside these calls and
// may change any list: each operation holds the child and looks its index up again after events.
#include "as3/classes/display/glue/DisplayContainerOps.h"

#include <string>

#include "rir/display/DisplayNesting.h"

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/ErrorInfo.h"
#include "rir/display/Button.h"
#include "rir/display/DisplayNesting.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr uint8_t kOpsListChangedFlags = 3;

void OpsMarkChanged(RIr::DisplayList& list) {
    list.CountChange();
    list.SetListFlags(kOpsListChangedFlags);
}

// A child that left the timeline's hands: it keeps its place only where script puts it.
void OpsTakeFromTimeline(RIr::DisplayObjectBase* child) {
    child->SetAcceptTimelineMoves(false);
    child->SetCreateFrame(0);
    child->SetDepth(RIr::DisplayObjectBase::kNoDepth);
}

void OpsInsert(RIr::DisplayObjContainer* container, RIr::DisplayObjectBase* child, size_t index) {
    RIr::DisplayList& list = container->GetDisplayList();
    if (index > list.GetCount())
        index = list.GetCount();
    list.InsertAt(container, index, child);
    OpsMarkChanged(list);
    // An object whose unload went out joins again as a live object.
    if (child->HasFlag(RIr::DisplayObjectBase::kFlagUnloadDelivered))
        child->ClearFlags(RIr::DisplayObjectBase::kFlagUnloadDelivered |
                          RIr::DisplayObjectBase::kFlagUnloaded);
    child->SetParent(container);
    child->SetDepth(RIr::DisplayObjectBase::kNoDepth);
    if (child->IsDisplayObject()) {
        auto* d = static_cast<RIr::DisplayObject*>(child);
        if (const RIr::ScrollRectInfo* scroll = d->GetScrollRect()) {
            const Render::RectF rect(float(scroll->left), float(scroll->top), float(scroll->right),
                                     float(scroll->bottom));
            d->SetScrollRect(&rect);
        }
    }
    if (AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(child)) {
        glue->ClearFlag(AS3DisplayObj::kFlagLeaving);
        glue->DispatchAdded(true);
        if (MovieRootServices* root = glue->GetMovieRoot(); root && child->GetParent() == container)
            root->ApplyPendingVariables(child);
    }
}

// Adds child at index (clamped), taking it from an old parent first.
void OpsAddAt(RIr::DisplayObjContainer* container, RIr::DisplayObjectBase* child, size_t index) {
    if (!container || !child || child == container)
        return;
    Ptr<RIr::DisplayObjectBase> hold(child);
    RIr::DisplayObjectBase* parent = child->GetParent();
    if (parent == container) {
        const size_t count = container->GetChildCount();
        DisplayContainerOps::SetChildIndexInternal(container, child, index < count ? index : count - 1);
        return;
    }
    if (parent && parent->IsContainer())
        DisplayContainerOps::RemoveChildInternal(static_cast<RIr::DisplayObjContainer*>(parent), child);
    else if (auto* button = dynamic_cast<RIr::Button*>(parent))
        button->DetachStateObject(child); // a button's state moves to the list
    // A listener of the removal may have placed the child somewhere already.
    if (child->GetParent())
        return;
    OpsInsert(container, child, index);
}

} // namespace

RIr::DisplayObjectBase* DisplayContainerOps::GetDisplayParent(RIr::DisplayObjectBase* object) {
    return object ? object->GetParent() : nullptr;
}

bool DisplayContainerOps::IsInside(RIr::DisplayObjectBase* object, const RIr::DisplayObjectBase* container) {
    for (RIr::DisplayObjectBase* p = object; p; p = GetDisplayParent(p))
        if (p == container)
            return true;
    return false;
}

bool DisplayContainerOps::WouldCycle(RIr::DisplayObjContainer* container,
                                     const RIr::DisplayObjectBase* child) {
    if (static_cast<const RIr::DisplayObjectBase*>(container) == child)
        return true;
    // The shorter of the walk up from the container and the one down through the child: a chain
    // built downwards or upwards takes no walk per level.
    return RIr::DisplayNesting::IsAncestor(child, container);
}

void DisplayContainerOps::AddChildInternal(RIr::DisplayObjContainer* container,
                                           RIr::DisplayObjectBase* child) {
    if (!container)
        return;
    OpsAddAt(container, child, container->GetChildCount());
}

void DisplayContainerOps::AddChildAtInternal(RIr::DisplayObjContainer* container,
                                             RIr::DisplayObjectBase* child, uint32_t index) {
    if (!container || !child)
        return;
    if (child->GetParent() == container) {
        // A move to min(index, count): a target equal to the count is out of range, nothing moves.
        const size_t count = container->GetChildCount();
        SetChildIndexInternal(container, child, index < count ? index : count);
        return;
    }
    OpsAddAt(container, child, index);
}

Ptr<RIr::DisplayObjectBase> DisplayContainerOps::RemoveChildAtInternal(RIr::DisplayObjContainer* container,
                                                                       size_t index) {
    if (!container || index >= container->GetChildCount())
        return nullptr;
    // Held for the whole removal: the removal listeners, or the record of a mask taken off below,
    // may let go of the container's last other reference.
    Ptr<RIr::DisplayObjContainer> keepContainer(container);
    Ptr<RIr::DisplayObjectBase> child(container->GetChildAt(index));
    AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(child.Get());
    if (glue && !glue->HasFlag(AS3DisplayObj::kFlagLeaving)) {
        glue->SetFlag(AS3DisplayObj::kFlagLeaving);
        glue->DispatchRemoved(true);
        glue->ClearFlag(AS3DisplayObj::kFlagLeaving);
    }
    // The listeners may have moved or removed it already.
    RIr::DisplayList& list = container->GetDisplayList();
    const int32_t at = list.FindIndexOf(child.Get());
    if (at < 0)
        return child;
    if (child->IsDisplayObject()) {
        auto* d = static_cast<RIr::DisplayObject*>(child.Get());
        if (d->GetMask())
            d->SetMask(nullptr, true);
        if (RIr::DisplayObject* maskee = d->GetMaskee())
            maskee->SetMask(nullptr, true);
    }
    if (child->HasFlag(RIr::DisplayObjectBase::kFlagTopmostLevel) && child->GetMovie())
        child->GetMovie()->RemoveTopmostLevelObject(child.Get());
    list.RemoveAt(container, size_t(at));
    OpsMarkChanged(list);
    child->SetParent(nullptr);
    // The focus does not stay on an object that left the display list, however deep inside.
    AS3DisplayObj* containerGlue = AS3DisplayObj::FromDisplayObject(container);
    MovieRootServices* root = containerGlue ? containerGlue->GetMovieRoot() : nullptr;
    if (RIr::MovieImpl* movie = root ? root->GetMovie() : nullptr)
        movie->DropFocusWithin(child.Get());
    // A timeline child keeps a depth of its own until now.
    if (child->GetDepth() >= 0)
        OpsTakeFromTimeline(child.Get());
    if (glue)
        glue->ReleaseToPending();
    return child;
}

void DisplayContainerOps::RemoveChildInternal(RIr::DisplayObjContainer* container,
                                              RIr::DisplayObjectBase* child) {
    const int32_t at = container && child ? container->GetDisplayList().FindIndexOf(child) : -1;
    if (at >= 0)
        RemoveChildAtInternal(container, size_t(at));
}

bool DisplayContainerOps::SetChildIndexInternal(RIr::DisplayObjContainer* container,
                                                RIr::DisplayObjectBase* child, size_t index) {
    if (!container || !child)
        return false;
    RIr::DisplayList& list = container->GetDisplayList();
    const int32_t at = list.FindIndexOf(child);
    if (at < 0 || index >= list.GetCount())
        return false;
    Ptr<RIr::DisplayObjectBase> hold(child);
    if (size_t(at) != index) {
        list.RemoveAt(container, size_t(at));
        list.InsertAt(container, index, child);
    }
    OpsTakeFromTimeline(child);
    OpsMarkChanged(list);
    return true;
}

bool DisplayContainerOps::SwapChildrenAtInternal(RIr::DisplayObjContainer* container, size_t a, size_t b) {
    if (!container)
        return false;
    RIr::DisplayList& list = container->GetDisplayList();
    if (a >= list.GetCount() || b >= list.GetCount())
        return false;
    if (a == b)
        return true;
    RIr::DisplayObjectBase* first = list.GetAt(a);
    RIr::DisplayObjectBase* second = list.GetAt(b);
    if (first->HasFlag(RIr::DisplayObjectBase::kFlagTopmostLevel) ||
        second->HasFlag(RIr::DisplayObjectBase::kFlagTopmostLevel))
        return false;
    if (!list.SwapEntries(container, a, b))
        return false;
    first->SetAcceptTimelineMoves(false);
    second->SetAcceptTimelineMoves(false);
    OpsMarkChanged(list);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
