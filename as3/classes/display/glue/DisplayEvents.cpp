// The event side of the display glue: the glue is the dispatcher's view of the display tree, runs
// the queued player events on its script object and sends the added and removed events.
#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/glue/ActionQueue.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/classes/events/PlayerEventRecord.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "render/math/Matrix2x4.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/movie/MouseState.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// A new flash.events.Event (type, bubbles, not cancelable); undefined when it could not be made
// (the exception is cleared: the event is simply not sent).
AS3Value MakeGlueEvent(VM& vm, const char* type, bool bubbles) {
    AS3Value made;
    ClassTraits* ct = GetEventClassTraits(vm);
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    // Callers need no separate failure path: Event::FromValue gives them null for the undefined
    // value, and they skip the dispatch.
    if (!klass)
        return made;
    AS3Value args[3];
    args[0].SetString(vm.GetStringManager().CreateFromCString(type));
    args[1].SetBool(bubbles);
    args[2].SetBool(false);
    // A constructor that succeeds but yields something other than an Event counts as a failure
    // too.
    if (!klass->Construct(made, 3, args) || !Event::FromValue(made)) {
        vm.ClearException();
        made.SetUndefined();
    }
    return made;
}

// Null tells ExecuteEvent that a code has no event name here, and it then sends nothing.
const char* GlueEventTypeOf(uint32_t code) {
    switch (code) {
    case MovieRootServices::kEventEnterFrame:
        return "enterFrame";
    case MovieRootServices::kEventFrameConstructed:
        return "frameConstructed";
    case MovieRootServices::kEventExitFrame:
        return "exitFrame";
    case MovieRootServices::kEventRender:
        return "render";
    case MovieRootServices::kEventActivate:
        return "activate";
    case MovieRootServices::kEventDeactivate:
        return "deactivate";
    case MovieRootServices::kEventResize:
        return "resize";
    default:
        return nullptr;
    }
}

bool IsInputCode(uint32_t id) {
    switch (id) {
    case RIr::DisplayEvent::kMouseMove:
    case RIr::DisplayEvent::kMouseDown:
    case RIr::DisplayEvent::kMouseUp:
    case RIr::DisplayEvent::kRollOver:
    case RIr::DisplayEvent::kRollOut:
        return true;
    default:
        // The range test relies on the glue's own mouse codes being numbered without foreign codes
        // between kEventMouseOver and kEventMouseWheel.
        return id >= AS3DisplayObj::kEventMouseOver && id <= AS3DisplayObj::kEventMouseWheel;
    }
}

// The core's record as the event creators read it: the counter byte is the wheel delta of
// wheel and move events, the button index rides in the ASCII byte.
PlayerEventRecord ToPlayerRecord(const RIr::DisplayEvent& e) {
    PlayerEventRecord r;
    r.eventCode = e.id;
    r.wideChar = e.wcharCode;
    r.keyCode = e.keyCode;
    r.asciiCode = e.asciiCode;
    r.nestingIdx = e.rollOverCount;
    r.controllerIdx = e.controllerIndex;
    r.modifiers = e.modifiers;
    // The cast brings the sign back: a counter byte of 255 becomes a delta of -1. The same byte
    // also stays in nestingIdx, so a reader has to pick the field by event code.
    if (e.id == AS3DisplayObj::kEventMouseWheel || e.id == RIr::DisplayEvent::kMouseMove)
        r.wheelDelta = int8_t(e.rollOverCount);
    return r;
}

} // namespace

// False when there is no movie root or queue, when level is not below ActionQueue::kLevelCount, or
// when memory ran out. The entry is linked before it is filled, which works because nothing runs
// the queue between the two steps.
bool AS3DisplayObj::QueueEvent(const RIr::DisplayEvent& event, uint32_t level) {
    ActionQueue* queue = root_ ? root_->GetActionQueue() : nullptr;
    ActionEntry* entry = queue ? queue->InsertAction(level) : nullptr;
    if (!entry)
        return false;
    entry->target = owner_;
    entry->SetEvent(event);
    return true;
}

// Sends the event at once instead of queueing it. True is also the answer when there is no
// dispatcher or VM, so an object without script does not look as if it had refused the event.
bool AS3DisplayObj::DispatchInputEvent(const RIr::DisplayEvent& event) {
    AS3Object* object = GetScriptObject();
    EventDispatcher* d = EventDispatcher::FromObject(object);
    VM* vm = root_ ? root_->GetVM() : nullptr;
    if (!d || !vm)
        return true;
    // A listener may take the object off its list or drop the script object.
    Ptr<RIr::DisplayObjectBase> keep(owner_);
    GCPtr<AS3Object> hold(object);
    bool result;
    if (event.id == kEventGamePadAnalog) {
        // The pad's record is larger; the stick values come through DispatchGamePadEvent.
        GamePadAnalogRecord pad;
        // Assigns just the base part of the larger record; x and y keep the values the record was
        // constructed with.
        static_cast<PlayerEventRecord&>(pad) = ToPlayerRecord(event);
        result = EventDispatcher::DispatchPlayerEvent(d, pad, this);
    } else {
        result = EventDispatcher::DispatchPlayerEvent(d, ToPlayerRecord(event), this);
    }
    // An exception from a listener ends here: it is reported, cleared and remembered as a flag on
    // this object, so it does not stay pending for the next script call.
    if (root_ && root_->ReportAndClearException())
        SetFlag(kFlagScriptError);
    return result;
}

// The stick path with real x and y values. It holds the object and handles exceptions as
// DispatchInputEvent does, but fills the record directly because a DisplayEvent is not involved.
bool AS3DisplayObj::DispatchGamePadEvent(uint32_t keyCode, uint8_t controller, float x, float y) {
    AS3Object* object = GetScriptObject();
    EventDispatcher* d = EventDispatcher::FromObject(object);
    if (!d || !root_ || !root_->GetVM())
        return true;
    Ptr<RIr::DisplayObjectBase> keep(owner_);
    GCPtr<AS3Object> hold(object);
    GamePadAnalogRecord pad;
    pad.eventCode = kEventGamePadAnalog;
    pad.keyCode = keyCode;
    pad.controllerIdx = controller;
    pad.x = x;
    pad.y = y;
    const bool result = EventDispatcher::DispatchPlayerEvent(d, pad, this);
    if (root_->ReportAndClearException())
        SetFlag(kFlagScriptError);
    return result;
}

// Returns whether the code is one of the frame events, not whether something was queued. The
// levels set the order within one run of the queue: enterFrame at 2, frameConstructed and
// exitFrame at 3, render at 5.
bool AS3DisplayObj::OnPlainEvent(const RIr::DisplayEvent& event) {
    switch (event.id) {
    case MovieRootServices::kEventEnterFrame:
        // The first one only marks the object: it has now taken part in a frame.
        if (HasScriptObject() && HasFlag(kFlagTookPartInFrame))
            QueueEvent(event, 2);
        // Set even without a script object, so an object that gets its script object after its
        // first frame hears the very next enterFrame.
        SetFlag(kFlagTookPartInFrame);
        return true;
    case MovieRootServices::kEventRender:
        if (HasScriptObject())
            QueueEvent(event, 5);
        return true;
    case MovieRootServices::kEventFrameConstructed:
    case MovieRootServices::kEventExitFrame:
        if (HasScriptObject())
            QueueEvent(event, 3);
        return true;
    default:
        return false;
    }
}

// Input is dispatched immediately, while resize and the frame events wait in the action queue.
bool AS3DisplayObj::OnInteractiveEvent(const RIr::DisplayEvent& event) {
    if (IsInputCode(event.id)) {
        DispatchInputEvent(event);
        // After the click itself: a link of a text field sends its "link" event.
        if (event.id == kEventClick)
            if (auto* field = AS3TextField::FromDisplayObject(owner_))
                field->OnClick(event.controllerIndex);
        return true;
    }
    // Counts as handled whether or not the entry could be queued: with no queue QueueEvent gives
    // false and the result is still true.
    if (event.id == MovieRootServices::kEventResize)
        return QueueEvent(event, 4) || true;
    return OnPlainEvent(event);
}

// Shows a button state by moving the sprite to a labeled frame. An event without a state, or a
// timeline without the label, leaves the current frame as it is.
void AS3DisplayObj::MoveToButtonFrame(const RIr::DisplayEvent& event) {
    if (!owner_->IsSprite())
        return;
    auto* sprite = static_cast<RIr::Sprite*>(owner_);
    RIr::FrameTimeline* timeline = sprite->GetDefinition();
    if (!timeline)
        return;
    // The object this controller pressed, which separates a drag that began on this sprite from
    // one that began elsewhere.
    const RIr::InteractiveObject* pressed =
        root_ ? root_->GetPressedObject(event.controllerIndex, 0) : nullptr;
    const bool isPressed = pressed == sprite;
    const char* label = nullptr;
    switch (event.id) {
    case RIr::DisplayEvent::kMouseDown:
    case RIr::DisplayEvent::kDragOver:
        label = "_down";
        break;
    case RIr::DisplayEvent::kRollOver: {
        // Six mice have states; a higher index leaves the frame alone.
        RIr::MovieImpl* movie = root_ ? root_->GetMovie() : nullptr;
        const RIr::MouseState* mouse = movie ? movie->GetMouseStateRecord(event.controllerIndex) : nullptr;
        if (!mouse)
            return;
        // Bit 0 of the button masks decides. Pressed here with the bit set in prevButtons gives
        // "_down"; otherwise a clear bit in buttons gives "_over". If the press began elsewhere
        // and buttons is 1, no label is chosen and the frame stays.
        if (isPressed && (mouse->prevButtons & 1))
            label = "_down";
        else if (!(mouse->buttons & 1))
            label = "_over";
        break;
    }
    case RIr::DisplayEvent::kDragOut:
        // Dragging off the sprite that was pressed shows "_up"; when another object holds the
        // press, "_over" is chosen.
        label = isPressed ? "_up" : "_over";
        break;
    case RIr::DisplayEvent::kMouseUp:
    case RIr::DisplayEvent::kRelease:
        label = "_over";
        break;
    case RIr::DisplayEvent::kReleaseOutside:
    case RIr::DisplayEvent::kRollOut:
        label = "_up";
        break;
    default:
        return;
    }
    uint32_t frame = 0;
    // The lookup is a test for existence; the move itself goes by label, and frame is not used
    // afterwards.
    if (label && timeline->FindLabeledFrame(label, &frame, false))
        sprite->GotoLabeledFrame(label, 0);
}

// Routes an event by the kind of object. The result says whether the event was recognized, so a
// plain object returns false for mouse input.
bool AS3DisplayObj::OnEvent(const RIr::DisplayEvent& event) {
    switch (kind_) {
    case kKindTextField:
        // A field is an interactive object: its mouse events reach its listeners (the player field
        // has placed the caret by then); the stage-only events stay off it.
        if (IsInputCode(event.id))
            return OnInteractiveEvent(event);
        return OnPlainEvent(event);
    case kKindStage:
        // Stick input is taken out before the general routing and sent to the stage's listeners at
        // once.
        if (event.id == kEventGamePadAnalog) {
            DispatchInputEvent(event);
            return true;
        }
        return OnInteractiveEvent(event);
    case kKindButton:
    case kKindSprite:
    case kKindMovieClip:
        if (kind_ != kKindButton && !IsButtonMode())
            return OnInteractiveEvent(event);
        // The frame moves before the event goes out, so listeners already see the sprite told to
        // go to its new state.
        if (kind_ != kKindButton)
            MoveToButtonFrame(event);
        // A press on a button or a sprite in button mode reaches script as a click. The id is
        // changed on a copy because the caller's event is const, and the press itself is not
        // passed on.
        if (event.id == RIr::DisplayEvent::kPress) {
            RIr::DisplayEvent click = event;
            click.id = kEventClick;
            DispatchInputEvent(click);
            return true;
        }
        return OnInteractiveEvent(event);
    case kKindInteractive:
    case kKindLoader:
        return OnInteractiveEvent(event);
    default:
        return OnPlainEvent(event);
    }
}

// Null at the top of the display tree and also under a parent that has no glue; the upward walks
// below end in both cases.
AS3DisplayObj* AS3DisplayObj::GetParentGlue() const {
    RIr::DisplayObjectBase* parent = owner_->GetParent();
    return parent ? FromDisplayObject(parent) : nullptr;
}

AS3Object* AS3DisplayObj::GetMouseRelatedObject(uint32_t mouse) const {
    RIr::InteractiveObject* related = root_ ? root_->GetMouseRelated(mouse) : nullptr;
    AS3DisplayObj* glue = related ? FromDisplayObject(related) : nullptr;
    return glue ? glue->GetScriptObject() : nullptr;
}

EventDisplayNode* AS3DisplayObj::GetDisplayParent() const {
    return GetParentGlue();
}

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

// Leaves out untouched when it returns false.
bool AS3DisplayObj::GetWorldMatrix(Render::Matrix2x4* out) const {
    if (!owner_)
        return false;
    owner_->GetWorldMatrix(out);
    return true;
}

// An object is on stage when the chain of parent glues ends at one of kind stage. For C inside B
// inside the stage with no memos, the walk takes 3 steps and stores true on C, B and the stage. If
// B already has a memo, it stops there after 2.
bool AS3DisplayObj::IsOnStage() const {
    if (!root_)
        return false;
    // The first memo on the way up answers for everything below it.
    bool answer = false;
    const AS3DisplayObj* top = this;
    uint64_t steps = 1;
    for (;; ++steps) {
        if (top->owner_->ReadChainMemo(&answer))
            break;
        AS3DisplayObj* up = top->GetParentGlue();
        if (!up) {
            answer = top->kind_ == kKindStage;
            break;
        }
        top = up;
    }
    CountWalkSteps(steps);
    // Every object passed shares the answer: a chain whose objects ask from the deepest up (a
    // timeline's sprites each placing the next) then walks it once, not once a level.
    for (const AS3DisplayObj* o = this; o != top; o = o->GetParentGlue())
        o->owner_->WriteChainMemo(answer);
    // The loop stops before top, so the object where the walk ended is written separately.
    top->owner_->WriteChainMemo(answer);
    return answer;
}

// Finds the nearest ancestor, not counting this object, that hears list changes from below. For C
// in B in A with A listening, C and B both remember A; A's own memo is left alone, since its
// answer lies further up.
EventDisplayNode* AS3DisplayObj::GetListChangeAncestor() const {
    // As IsOnStage: the first memo on the way up, or the first ancestor that hears, answers for
    // every object passed.
    RIr::DisplayObjectBase* answer = nullptr;
    const AS3DisplayObj* top = this;
    uint64_t steps = 1;
    for (;; ++steps) {
        // The return value tells whether a memo exists. The answer may be null even then, meaning
        // that no ancestor listens.
        if (top->owner_->ReadAncestorMemo(&answer))
            break;
        AS3DisplayObj* up = top->GetParentGlue();
        if (!up || EventDispatcher::HearsListChangeFromBelow(up->GetScriptObject())) {
            answer = up ? up->owner_ : nullptr;
            break;
        }
        top = up;
    }
    CountWalkSteps(steps);
    for (const AS3DisplayObj* o = this; o != top; o = o->GetParentGlue())
        o->owner_->WriteAncestorMemo(answer);
    // Null is stored as well, so the search through a chain without listeners is not repeated
    // while the memo holds.
    top->owner_->WriteAncestorMemo(answer);
    return answer ? FromDisplayObject(answer) : nullptr;
}

// Carries out one event now, in four groups: life cycle steps, the deferred unload, events sent as
// player records, and frame events sent by name. Without a VM nothing happens, the unload
// included.
void AS3DisplayObj::ExecuteEvent(const RIr::DisplayEvent& event) {
    VM* vm = root_ ? root_->GetVM() : nullptr;
    if (!vm)
        return;
    Ptr<RIr::DisplayObjectBase> keep(owner_);
    switch (event.id) {
    case 1: // load
        owner_->OnEventLoad();
        return;
    // The object is created without running its constructor, which is left to kEventConstruct. The
    // parent's property can therefore refer to the child before the child's constructor has run.
    case kEventInitialize:
        if (!HasScriptObject())
            CreateObjectNoConstruct();
        BindToParentProperty();
        return;
    case kEventConstruct:
        RunConstructor(true);
        return;
    case kEventAdded:
        // Not recursive: descendants get no "addedToStage" from this call.
        DispatchAdded(false);
        return;
    case kEventDeferredUnload: {
        // The flag is cleared further down, so a second delivery of the same unload does nothing.
        if (!HasFlag(kFlagUnloadDeferred))
            return;
        owner_->SetDepth(0);
        AS3Object* object = GetScriptObject();
        EventDispatcher* d = EventDispatcher::FromObject(object);
        if (d && !vm->IsExceptionPending()) {
            GCPtr<AS3Object> hold(object);
            AS3Value removed = MakeGlueEvent(*vm, "removed", true);
            if (Event* e = Event::FromValue(removed))
                EventDispatcher::DispatchEventObject(d, e, this);
            // Uses the stage state noted at unload time instead of asking IsOnStage now. An
            // exception from a "removed" listener suppresses this second event and is reported
            // below.
            if (HasFlag(kFlagOnStageAtUnload) && !vm->IsExceptionPending())
                DispatchToSubtree("removedFromStage", false);
        }
        if (root_)
            root_->ReportAndClearException();
        ClearFlag(kFlagOnStageAtUnload | kFlagUnloadDeferred);
        // The unload the core left waiting: the events went out already.
        SetFlag(kFlagLeaving);
        owner_->OnEventUnload();
        // The parent is read after the listeners ran, as they may have detached the object. The
        // entry is taken straight out of the list because RemoveChildAtInternal belongs to script
        // removals and does more than unlink.
        if (RIr::DisplayObjectBase* parent = owner_->GetParent()) {
            if (parent->IsContainer()) {
                auto* container = static_cast<RIr::DisplayObjContainer*>(parent);
                const int32_t at = container->GetDisplayList().FindIndexOf(owner_);
                if (at >= 0)
                    container->GetDisplayList().RemoveAt(container, size_t(at));
            }
            owner_->SetParent(nullptr);
        }
        return;
    }
    case MovieRootServices::kEventActivate:
    case MovieRootServices::kEventDeactivate:
    case MovieRootServices::kEventRender:
    case MovieRootServices::kEventResize: {
        const char* type = GlueEventTypeOf(event.id);
        EventDispatcher* d = EventDispatcher::FromObject(GetScriptObject());
        // For activate, deactivate and render, a missing listener saves building the event. Resize
        // is passed on without that test.
        if (!d || (event.id != MovieRootServices::kEventResize &&
                   !d->HasListenersOfType(vm->GetStringManager().CreateFromCString(type), false)))
            return;
        DispatchInputEvent(event);
        return;
    }
    default:
        break;
    }
    // What gets here with a name is enterFrame, frameConstructed or exitFrame; other codes yield
    // null and are dropped.
    const char* type = GlueEventTypeOf(event.id);
    AS3Object* object = GetScriptObject();
    EventDispatcher* d = EventDispatcher::FromObject(object);
    if (!type || !d)
        return;
    GCPtr<AS3Object> hold(object);
    EventDispatcher::DispatchEventOfType(d, vm->GetStringManager().CreateFromCString(type), object, false,
                                         this);
}

// Makes a named child readable from its parent's script object: a child named "knob" is stored as
// the parent's property knob. Both script objects must exist already, and an unnamed child is
// skipped.
void AS3DisplayObj::BindToParentProperty() {
    AS3Object* object = GetScriptObject();
    AS3DisplayObj* parentGlue = FromDisplayObject(owner_->GetParent());
    AS3Object* parentObject = parentGlue ? parentGlue->GetScriptObject() : nullptr;
    if (!object || !parentObject || !owner_->IsDisplayObject() || !root_ || !root_->GetVM())
        return;
    const RIr::ASString name = static_cast<RIr::DisplayObject*>(owner_)->GetName();
    if (name.IsEmpty())
        return;
    AS3Value value;
    value.SetObject(object);
    // A failed assignment is marked on the parent, whose property it is, not on the child.
    if (!root_->SetNamedProperty(parentObject, name.ToCStr(), value))
        parentGlue->SetFlag(kFlagScriptError);
}

void AS3DisplayObj::DispatchAdded(bool recursive) {
    // These two steps come before the early return, so an object without a dispatcher or VM also
    // stops counting as leaving and takes its strong reference. DispatchRemoved gives that up
    // through ReleaseToPending.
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
    // Asked after the "added" listeners ran: if one of them took the object off the stage again,
    // "addedToStage" is not sent.
    if (IsOnStage() && !vm->IsExceptionPending())
        DispatchToSubtree("addedToStage", recursive);
}

// Must run while the object still has its parent, as RemoveChildAtInternal does it. Once unlinked,
// the object would no longer count as on stage and "removedFromStage" would be left out.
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
    // Runs even when no event could be sent, to balance the strong reference taken by
    // DispatchAdded.
    ReleaseToPending();
}

// Sends focusIn or focusOut to this object, with the script object of the other side as the
// related one, or null if it has none. The result is 0 on every path, so it tells the caller
// nothing about delivery.
int32_t AS3DisplayObj::OnFocus(bool gained, RIr::DisplayObjectBase* other, uint32_t controller,
                               uint32_t how) {
    (void)how;
    VM* vm = root_ ? root_->GetVM() : nullptr;
    AS3Object* object = GetScriptObject();
    EventDispatcher* d = EventDispatcher::FromObject(object);
    if (!AsInteractive() || !vm || !d || vm->IsExceptionPending())
        return 0;
    AS3DisplayObj* otherGlue = other ? FromDisplayObject(other) : nullptr;
    AS3Object* related = otherGlue ? otherGlue->GetScriptObject() : nullptr;
    // A listener may take the object off the display list or drop its script object.
    Ptr<RIr::DisplayObjectBase> keep(owner_);
    GCPtr<AS3Object> hold(object);
    GCPtr<AS3Object> made;
    if (!CreateFocusEventObject(made, *vm,
                                vm->GetStringManager().CreateFromCString(gained ? "focusIn" : "focusOut"),
                                related, uint8_t(controller), false, 0, root_->GetExtensionsEnabled()))
        return 0;
    if (auto* e = dynamic_cast<Event*>(made.Get()))
        EventDispatcher::DispatchEventObject(d, e, this);
    if (root_->ReportAndClearException())
        SetFlag(kFlagScriptError);
    return 0;
}

void AS3DisplayObj::DispatchToOne(const char* type) {
    VM* vm = root_->GetVM();
    // The object is held: a listener may take it off its display list.
    Ptr<RIr::DisplayObjectBase> keep(owner_);
    AS3Object* object = GetScriptObject();
    if (EventDispatcher* d = EventDispatcher::FromObject(object)) {
        GCPtr<AS3Object> hold(object);
        // A new, non-bubbling event is made for each receiver, so what a listener does to it does
        // not carry over to the next object of the walk.
        AS3Value made = MakeGlueEvent(*vm, type, false);
        if (Event* e = Event::FromValue(made))
            EventDispatcher::DispatchEventObject(d, e, this);
    }
}

void AS3DisplayObj::DispatchToSubtree(const char* type, bool recursive) {
    if (!root_ || !root_->GetVM())
        return;
    // The object is held through the walk: a listener may take it off its display list.
    Ptr<RIr::DisplayObjectBase> keep(owner_);
    DispatchToOne(type);
    if (!recursive)
        return;
    // Depth first in list order on a stack of its own, each container and the child in hand held.
    // A listener may change a list: the walk goes on after the child's new place and leaves a
    // list once the child has left it.
    struct Level {
        Ptr<RIr::DisplayObjectBase> container;
        Ptr<RIr::DisplayObjectBase> child;
        // While child is set, index is the place where it was visited; once child is cleared, it
        // is the next place to visit.
        size_t index;
    };
    Array<Level> levels;
    // An object that is no container leaves the stack empty, and the walk ends with the event
    // already sent above.
    if (owner_->IsContainer() && !levels.PushBack(Level{Ptr<RIr::DisplayObjectBase>(owner_), nullptr, 0}))
        return;
    while (!levels.IsEmpty()) {
        // Refers into the array, so it is fetched again each round and not used after the PushBack
        // below.
        Level& level = levels.Back();
        auto* container = static_cast<RIr::DisplayObjContainer*>(level.container.Get());
        // Read again each round, because listeners may have added or removed children since the
        // last one.
        const size_t count = container->GetChildCount();
        if (level.child) {
            // Where the listeners left it, most often its place: a wide list takes no search per
            // child.
            size_t at = level.index < count && container->GetChildAt(level.index) == level.child.Get()
                            ? level.index
                            : count;
            // Example: A in A, B, C was visited at 0 and its listener put X in front. Place 0 now
            // holds X, the search finds A at 1, and the walk goes on with B at 2; X is not visited
            // by this walk.
            if (at == count) {
                for (size_t j = 0; j < count; ++j)
                    if (container->GetChildAt(j) == level.child.Get())
                        at = j;
                CountWalkSteps(count);
            }
            level.child = nullptr;
            // The child in hand has left, so there is no place to resume from, and the rest of
            // this list is skipped.
            if (at == count) {
                levels.PopBack();
                continue;
            }
            level.index = at + 1;
        }
        if (level.index >= count) {
            levels.PopBack();
            continue;
        }
        RIr::DisplayObjectBase* child = container->GetChildAt(level.index);
        // Set before the event goes out: the reference keeps the child alive, so the pointer
        // comparison in the next round still means the same object. It also lets a child without
        // glue be stepped over.
        level.child = child;
        AS3DisplayObj* glue = FromDisplayObject(child);
        if (!glue)
            continue;
        glue->DispatchToOne(type);
        // Pushed after the child's own event, so a container hears it before its descendants, and
        // the child's siblings wait until its subtree is done.
        if (child->IsContainer() && !levels.PushBack(Level{Ptr<RIr::DisplayObjectBase>(child), nullptr, 0})) {
            Log::LogError(nullptr, "A display list event stopped short: no memory for its walk\n");
            return;
        }
    }
}

} // namespace AS3
} // namespace Rediduduv
