// The event side of the display glue: the glue is the dispatcher's view of the display tree, runs
// the queued player events on its script object and sends the added and removed events.
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/root/AS3MovieRoot.h"
#include "as3/vm/root/DisplayGlue.h"
#include "render/math/Matrix2x4.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// A new flash.events.Event (type, bubbles, not cancelable); undefined when it could not be made
// (the exception is cleared: the event is simply not sent).
AS3Value MakeGlueEvent(VM& vm, const char* type, bool bubbles) {
    // Stays undefined on the early return, so callers need one test, Event::FromValue, for every
    // way this can fail.
    AS3Value made;
    ClassTraits* ct = GetEventClassTraits(vm);
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!klass)
        return made;
    AS3Value args[3];
    args[0].SetString(vm.GetStringManager().CreateFromCString(type));
    args[1].SetBool(bubbles);
    args[2].SetBool(false);
    // A construction that succeeds with something other than an Event counts as a failure too.
    if (!klass->Construct(made, 3, args) || !Event::FromValue(made)) {
        vm.ClearException();
        made.SetUndefined();
    }
    return made;
}

// Codes without a script event type give null, and ExecuteEvent drops such events.
const char* GlueEventTypeOf(uint32_t code) {
    switch (code) {
    case MovieRoot::kEventEnterFrame:
        return "enterFrame";
    case MovieRoot::kEventFrameConstructed:
        return "frameConstructed";
    case MovieRoot::kEventExitFrame:
        return "exitFrame";
    case MovieRoot::kEventRender:
        return "render";
    case MovieRoot::kEventActivate:
        return "activate";
    case MovieRoot::kEventDeactivate:
        return "deactivate";
    case MovieRoot::kEventResize:
        return "resize";
    default:
        return nullptr;
    }
}

} // namespace

// One step of the upward walk used by IsOnStage and, through GetDisplayParent, by the dispatcher.
// A display parent comes first. A root clip without one continues at the stage's glue, so a shape
// inside the root clip climbs shape, root clip, stage. Null ends the walk.
AS3DisplayObj* AS3DisplayObj::GetParentGlue() const {
    if (RIr::DisplayObjectBase* parent = owner_->GetParent())
        return FromDisplayObject(parent);
    if (root_ && root_->GetStage() && owner_ == root_->GetRootClip())
        return root_->GetStage()->GetGlue();
    return nullptr;
}

EventDisplayNode* AS3DisplayObj::GetDisplayParent() const {
    return GetParentGlue();
}

// The root's listener list takes the display object, not this glue, so RemoveFromBroadcast must
// pass the same owner_ and code. Without a root both do nothing.
void AS3DisplayObj::RegisterForBroadcast(uint32_t eventCode) {
    if (root_)
        root_->AddBroadcastListener(eventCode, owner_);
}

void AS3DisplayObj::RemoveFromBroadcast(uint32_t eventCode) {
    if (root_)
        root_->RemoveBroadcastListener(eventCode, owner_);
}

void AS3DisplayObj::InvalidatePlayList() {
    if (root_ && root_->GetMovie())
        root_->GetMovie()->RequestPlayListRebuild();
}

// When false is returned, out has not been written.
bool AS3DisplayObj::GetWorldMatrix(Render::Matrix2x4* out) const {
    if (!owner_)
        return false;
    owner_->GetWorldMatrix(out);
    return true;
}

// Climbs to the topmost glue and tests its kind, so a subtree that hangs from a detached parent is
// not on stage however deep it is.
bool AS3DisplayObj::IsOnStage() const {
    if (!root_)
        return false;
    const AS3DisplayObj* top = this;
    while (AS3DisplayObj* up = top->GetParentGlue())
        top = up;
    return top->kind_ == kKindStage;
}

// Runs one queued player event. It is dropped when the code has no script type, the machine is
// gone or the script object is not a dispatcher.
void AS3DisplayObj::ExecuteEvent(const RIr::DisplayEvent& event) {
    const char* type = GlueEventTypeOf(event.id);
    VM* vm = root_ ? root_->GetVM() : nullptr;
    AS3Object* object = GetScriptObject();
    EventDispatcher* d = EventDispatcher::FromObject(object);
    if (!type || !vm || !d)
        return;
    // Keeps the script object alive through the dispatch, because a listener may drop the other
    // references to it.
    GCPtr<AS3Object> hold(object);
    EventDispatcher::DispatchEventOfType(d, vm->GetStringManager().CreateFromCString(type), object, false,
                                         this);
}

// The flag and the strong reference are settled before the early return, so they hold even when no
// event can be sent. DispatchRemoved gives the reference back on all its paths in the same way.
void AS3DisplayObj::DispatchAdded(bool recursive) {
    ClearFlag(kFlagLeaving);
    TakeStrongRef();
    AS3Object* object = GetScriptObject();
    EventDispatcher* d = EventDispatcher::FromObject(object);
    VM* vm = root_ ? root_->GetVM() : nullptr;
    if (!d || !vm || vm->IsExceptionPending())
        return;
    GCPtr<AS3Object> hold(object);
    AS3Value added = MakeGlueEvent(*vm, "added", true);
    if (Event* e = Event::FromValue(added))
        EventDispatcher::DispatchEventObject(d, e, this);
    // Asked only after the "added" listeners have run, since one of them may have taken the object
    // off the stage again. A pending exception also stops the second event.
    if (IsOnStage() && !vm->IsExceptionPending())
        DispatchToSubtree("addedToStage", recursive);
}

// Must run while the object is still linked to its parent: IsOnStage climbs the parent links, and
// an object already unlinked would get no "removedFromStage".
void AS3DisplayObj::DispatchRemoved(bool recursive) {
    AS3Object* object = GetScriptObject();
    EventDispatcher* d = EventDispatcher::FromObject(object);
    VM* vm = root_ ? root_->GetVM() : nullptr;
    if (d && vm && !vm->IsExceptionPending()) {
        GCPtr<AS3Object> hold(object);
        AS3Value removed = MakeGlueEvent(*vm, "removed", true);
        if (Event* e = Event::FromValue(removed))
            EventDispatcher::DispatchEventObject(d, e, this);
        if (IsOnStage() && !vm->IsExceptionPending())
            DispatchToSubtree("removedFromStage", recursive);
    }
    // Comes last and outside the condition, so the reference is given up even when nothing was
    // dispatched, and not before the listeners are done.
    ReleaseToPending();
}

// Sends a non-bubbling event to this object first, then with recursive to its descendants, depth
// first in list order. Each object gets an event of its own. One that has no dispatcher, or whose
// event could not be made, is passed over, but its children are still walked.
void AS3DisplayObj::DispatchToSubtree(const char* type, bool recursive) {
    VM* vm = root_ ? root_->GetVM() : nullptr;
    if (!vm)
        return;
    // The object is held: a listener may take it off its display list.
    Ptr<RIr::DisplayObjectBase> keep(owner_);
    AS3Object* object = GetScriptObject();
    if (EventDispatcher* d = EventDispatcher::FromObject(object)) {
        GCPtr<AS3Object> hold(object);
        AS3Value made = MakeGlueEvent(*vm, type, false);
        if (Event* e = Event::FromValue(made))
            EventDispatcher::DispatchEventObject(d, e, this);
    }
    if (!recursive)
        return;
    // The stage reaches its content through the root clip, the reverse of the step in
    // GetParentGlue, and not through a child list.
    if (kind_ == kKindStage) {
        if (AS3DisplayObj* clip = root_ && root_->GetRootClip() ? root_->GetRootClip()->GetGlue() : nullptr)
            clip->DispatchToSubtree(type, true);
        return;
    }
    if (!owner_->IsContainer())
        return;
    auto* container = static_cast<RIr::DisplayObjContainer*>(owner_);
    // A listener may change the list: the walk goes on after the child's new place and stops
    // when the child has left.
    for (size_t i = 0; i < container->GetChildCount(); ++i) {
        // The reference keeps the child valid for the search below, even if a listener removed it.
        Ptr<RIr::DisplayObjectBase> child(container->GetChildAt(i));
        if (AS3DisplayObj* glue = FromDisplayObject(child.Get()))
            glue->DispatchToSubtree(type, true);
        // The child count stands for "not found". If the child was at 2 and a listener inserted
        // one object before it, the search gives 3, and the loop goes on at 4 instead of visiting
        // the same child twice.
        size_t at = container->GetChildCount();
        for (size_t j = 0; j < container->GetChildCount(); ++j)
            if (container->GetChildAt(j) == child.Get())
                at = j;
        if (at == container->GetChildCount())
            return;
        i = at;
    }
}

} // namespace AS3
} // namespace Rediduduv
