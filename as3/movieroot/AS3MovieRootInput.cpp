// The script-3 movie root's input: the mouse event sequence of each mouse (roll chains, press,
// release, click and double click, wheel, move), keys to the focused object, the focus-change
// query, pad events to the stage, and named properties of script objects.
#include <cstdlib>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/rir/IMEManager.h"
#include "as3/classes/system/Accelerometer.h"
#include "as3/classes/system/ExtensionContext.h"
#include "as3/classes/system/Geolocation.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/movieroot/IMEManagerAS3.h"
#include "kernel/string/MessageFormatter.h"
#include "rir/movie/FocusGroup.h"
#include "rir/movie/InputEventQueue.h"
#include "rir/movie/MouseState.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Two releases this close (milliseconds) at one pixel make a double click.
constexpr uint32_t kDoubleClickWindow = 300;

// The click slot of a button.
uint32_t ClickSlotOf(uint32_t button) {
    // Several buttons share a slot, so a release of button 3 can complete a double click begun
    // with button 0. The results run from 0 to 3, and the clicks array of a mouse must have room
    // for them.
    static const uint8_t kSlots[16] = {0, 1, 2, 0, 3, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
    return button < 16 ? kSlots[button] : 2;
}

// The walk starts at the object itself, so an object counts as under itself. A null object gives
// false.
bool IsUnder(const RIr::DisplayObjectBase* object, const RIr::DisplayObjectBase* ancestor) {
    for (const RIr::DisplayObjectBase* p = object; p; p = p->GetParent())
        if (p == ancestor)
            return true;
    return false;
}

} // namespace

// A clock installed by the host wins over the system one, so click timing follows the host's time
// when it supplies it.
uint64_t MovieRoot::NowMilliseconds() const {
    if (support_ && support_->GetInputClock())
        return support_->GetInputClock()();
    return AS3Support::HostMilliseconds();
}

RIr::InteractiveObject* MovieRoot::GetPressedObject(uint32_t mouse, uint32_t button) const {
    if (mouse >= kMice || button >= MouseRecord::kButtons)
        return nullptr;
    return mice_[mouse].pressed[button].Get();
}

RIr::InteractiveObject* MovieRoot::GetMouseRelated(uint32_t mouse) const {
    return mouse < kMice ? mice_[mouse].related.Get() : nullptr;
}

// Builds one event and delivers it at once, so script may run before this returns. A null receiver
// is skipped, which lets ProcessMouse pass a target without testing it.
void MovieRoot::SendMouse(RIr::InteractiveObject* to, uint32_t id, uint32_t mouse, uint8_t button,
                          uint8_t counter) {
    if (!to)
        return;
    // A handler may drop the last other reference to the receiver; this one keeps it alive until
    // OnEvent returns.
    Ptr<RIr::InteractiveObject> hold(to);
    RIr::DisplayEvent event;
    event.id = id;
    event.asciiCode = button;
    // For roll and over events this is the nesting counter. The wheel event puts its delta here as
    // a signed byte, so -1 travels as 255.
    event.rollOverCount = counter;
    event.controllerIndex = uint8_t(mouse);
    if (movie_)
        if (RIr::KeyboardState* keys = movie_->GetKeyboardState(mouse))
            event.modifiers = RIr::KeyboardInput::GetToggleFlags(*keys);
    to->OnEvent(event);
}

// Compares the current state of one mouse with what the last pass left in its record and sends the
// difference as events. The order is drag, roll out and mouse out, releases, wheel and move, roll
// over and mouse over, then presses, so an object entered and pressed in one pass hears of the
// pointer before the press. The receivers are picked at the start and stay the same even if a
// handler moves or removes objects.
void MovieRoot::ProcessMouse(uint32_t m) {
    if (m >= kMice || !movie_ || !vm_)
        return;
    RIr::MouseState* state = movie_->GetMouseStateRecord(m);
    if (!state)
        return;
    MouseRecord& rec = mice_[m];
    // Without extensions only button 0 produces press and release events.
    const uint32_t buttons = extensions_ ? MouseRecord::kButtons : 1;
    // Bits that differ are edges. With 01 before and 10 now, changed is 11: button 0 was released
    // and button 1 pressed.
    const uint32_t changed = state->buttons ^ state->prevButtons;
    Ptr<RIr::InteractiveObject> under = state->topMost.Lock();
    Ptr<RIr::InteractiveObject> previous = rec.previous.Lock();
    // Objects that left the display meanwhile take no further events.
    if (under && under->IsUnloaded())
        under = nullptr;
    if (previous && previous->IsUnloaded())
        previous = nullptr;
    // Button, wheel and move events fall back to the stage when nothing is hit. The roll and over
    // steps use the unreplaced object, so the stage is not rolled over in its place.
    Ptr<RIr::InteractiveObject> target = under;
    if (!target && stage_)
        target = stage_.Get();

    // Button 0 held: the pointer comes back over, or leaves, the pressed object.
    if ((state->buttons & 1) && (state->prevButtons & 1)) {
        if (!rec.inside && under == previous && under) {
            // The counter is sent as it stood before the increment.
            const uint8_t count = under->GetRollOverCount();
            SendMouse(under.Get(), RIr::DisplayEvent::kDragOver, m, 0, count);
            under->SetRollOverCount(uint8_t(count + 1));
            rec.inside = true;
        } else if (rec.inside && under != previous && previous) {
            const uint8_t count = previous->GetRollOverCount();
            // The counter never goes below zero: a stored 2 becomes 1 and 1 is sent, while a
            // stored 0 stays 0 and 255 is sent.
            const uint8_t sent = count == 0 ? 255 : uint8_t(count - 1);
            if (count != 0)
                previous->SetRollOverCount(sent);
            SendMouse(previous.Get(), RIr::DisplayEvent::kDragOut, m, 0, sent);
            rec.inside = false;
        }
    }

    // Roll out of what is no longer under the pointer, innermost first.
    if (under != previous) {
        // The chain lists the rolled-over objects from the outermost to the innermost. Its tail is
        // cut back to the first entry that still contains the new object: with A, B, C in the
        // chain and the pointer now on another child of A, only A is kept.
        size_t keep = rec.chain.GetSize();
        while (keep > 0) {
            RIr::InteractiveObject* entry = rec.chain[keep - 1].Get();
            if (under && IsUnder(under.Get(), entry))
                break;
            --keep;
        }
        while (rec.chain.GetSize() > keep) {
            // The reference is taken before the entry is removed, since the chain's own reference
            // goes with it. Removing first also means the handler finds the chain already
            // shortened.
            Ptr<RIr::InteractiveObject> out = rec.chain[rec.chain.GetSize() - 1];
            rec.chain.RemoveAt(rec.chain.GetSize() - 1);
            const uint8_t count = out->GetRollOverCount();
            const uint8_t sent = count == 0 ? 255 : uint8_t(count - 1);
            if (count != 0)
                out->SetRollOverCount(sent);
            // Set before each send because GetMouseRelated reads it while the event is being
            // handled. Here it is the object the pointer goes to.
            rec.related = under;
            SendMouse(out.Get(), RIr::DisplayEvent::kRollOut, m, 0, sent);
        }
        // Mouse out goes to the previous object even when it stays in the chain. Moving from A to
        // a child of A sends A a mouse out but no roll out.
        if (previous) {
            // Mouse over and mouse out count in the glue object, apart from the roll counter of
            // the display object.
            AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(previous.Get());
            uint8_t sent = 255;
            if (glue) {
                const uint8_t count = glue->GetOverCount();
                sent = count == 0 ? 255 : uint8_t(count - 1);
                if (count != 0)
                    glue->SetOverCount(sent);
            }
            rec.related = under;
            SendMouse(previous.Get(), AS3DisplayObj::kEventMouseOut, m, 0, sent);
        }
    }

    // Released buttons.
    for (uint32_t b = 0; b < buttons; ++b) {
        const uint32_t bit = 1u << b;
        // A release is a bit that changed and was set before.
        if (!(changed & bit) || !(state->prevButtons & bit))
            continue;
        Ptr<RIr::InteractiveObject> pressed = rec.pressed[b];
        if (pressed)
            SendMouse(pressed.Get(), RIr::DisplayEvent::kReleaseOutside, m, uint8_t(b), 0);
        SendMouse(target.Get(), RIr::DisplayEvent::kMouseUp, m, uint8_t(b), 0);
        // The release event above is sent in either case; clicks need the inside flag and a
        // target.
        if (rec.inside && target) {
            MouseRecord::Click& slot = rec.clicks[ClickSlotOf(b)];
            // Cutting to 32 bits is harmless because the difference is taken in 32 bits too: a
            // last click at 0xFFFFFFF0 and a release at 0x10 are 32 ms apart.
            const uint32_t now = uint32_t(NowMilliseconds());
            // Positions are in twentieths of a pixel, and the fraction is dropped: 1239 gives 61.
            // Movement within one pixel therefore does not spoil a double click.
            const int32_t px = int32_t(state->x * 0.05f);
            const int32_t py = int32_t(state->y * 0.05f);
            // The clock wraps: compare the time since the last click.
            const bool candidate = slot.time != 0 && uint32_t(now - slot.time) <= kDoubleClickWindow &&
                                   px == slot.x && py == slot.y;
            // Without glue, or with double click off, a quick second release falls through to the
            // plain click test. When the double click is sent, it replaces that click.
            AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(target.Get());
            const bool doubleClickEnabled = glue && glue->IsDoubleClickEnabled();
            if (candidate && doubleClickEnabled)
                SendMouse(target.Get(), AS3DisplayObj::kEventDoubleClick, m, uint8_t(b), 0);
            else if (target == pressed)
                SendMouse(target.Get(), AS3DisplayObj::kEventClick, m, uint8_t(b), 0);
            // Zero means no click is waiting, so a clock reading of 0 is stored as 1. A finished
            // pair stores 0, so a third release starts over: releases at 1000, 1200 and 1350 pair
            // the first two, and the third only records 1350.
            slot.time = candidate ? 0 : (now == 0 ? 1 : now);
            slot.x = px;
            slot.y = py;
        }
        // Cleared after the sends, so GetPressedObject still answers the old object inside the
        // release handlers.
        rec.pressed[b] = nullptr;
    }

    // Wheel and move.
    if (state->wheelDelta != 0)
        SendMouse(target.Get(), AS3DisplayObj::kEventMouseWheel, m, 0, uint8_t(int8_t(state->wheelDelta)));
    // One move event is sent per pass, however far the pointer went.
    if (state->flags & RIr::MouseState::kMoved)
        SendMouse(target.Get(), RIr::DisplayEvent::kMouseMove, m, 0, 0);

    // Roll over what came under the pointer, outermost first.
    if (under != previous) {
        if (!under && !previous)
            rec.chain.Clear();
        // Moving from a child back to its parent finds the parent still in the chain, so it gets
        // no second roll over.
        bool inChain = false;
        for (const Ptr<RIr::InteractiveObject>& entry : rec.chain)
            inChain |= entry == under;
        if (under && !inChain) {
            // The innermost entry that survived the roll out is where the new part of the chain
            // joins on; with an empty chain the climb runs up to the stage, which is left out.
            RIr::DisplayObjectBase* stop =
                rec.chain.IsEmpty() ? nullptr : rec.chain[rec.chain.GetSize() - 1].Get();
            const size_t at = rec.chain.GetSize();
            for (RIr::DisplayObjectBase* p = under.Get(); p && p != stop && p != stage_.Get();
                 p = p->GetParent()) {
                // This test is what permits the static cast below, so it has to come first.
                if (!p->IsInteractive())
                    continue;
                auto* over = static_cast<RIr::InteractiveObject*>(p);
                // The climb goes outwards while the insert position stays fixed, so each ancestor
                // lands in front of its child and the chain keeps its outermost-first order.
                rec.chain.InsertAt(at, Ptr<RIr::InteractiveObject>(over));
            }
            for (size_t i = rec.chain.GetSize(); i-- > at;) {
                Ptr<RIr::InteractiveObject> over = rec.chain[i];
                // The old counter is sent and the raised one stored. With two mice, the first roll
                // over sends 0 and the second 1; the roll outs then send 1 and 0, so 0 marks the
                // first arrival and the last departure.
                const uint8_t count = over->GetRollOverCount();
                over->SetRollOverCount(uint8_t(count + 1));
                rec.related = previous;
                SendMouse(over.Get(), RIr::DisplayEvent::kRollOver, m, 0, count);
            }
        }
        if (under) {
            AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(under.Get());
            uint8_t count = 0;
            if (glue) {
                count = glue->GetOverCount();
                glue->SetOverCount(uint8_t(count + 1));
            }
            // On the way in, the related object is the one the pointer came from.
            rec.related = previous;
            SendMouse(under.Get(), AS3DisplayObj::kEventMouseOver, m, 0, count);
            rec.inside = true;
        }
    }

    // Pressed buttons.
    for (uint32_t b = 0; b < buttons; ++b) {
        const uint32_t bit = 1u << b;
        // A press is a bit that changed and was clear before.
        if (!(changed & bit) || (state->prevButtons & bit))
            continue;
        SendMouse(target.Get(), RIr::DisplayEvent::kMouseDown, m, uint8_t(b), 0);
        // Recorded after the send, so inside the mouse down handler GetPressedObject does not yet
        // answer this object. A press over nothing records the stage.
        rec.pressed[b] = target;
        rec.inside = true;
    }

    // The next pass measures its roll steps against this object.
    rec.previous = under.Get();
    rec.related = nullptr;
    // Move and wheel are used up here, otherwise the next pass would send them again. The button
    // masks are left as they are.
    state->flags = uint8_t(state->flags & ~RIr::MouseState::kMoved);
    state->wheelDelta = 0;
}

// Keys ----------------------------------------------------------------------------------------------

void MovieRoot::DispatchKey(const RIr::DisplayEvent& event) {
    // The stage is required even when an object has focus, because it is the fallback receiver.
    if (!movie_ || !vm_ || !stage_)
        return;
    Ptr<RIr::InteractiveObject> focused = movie_->GetFocusedObject(event.controllerIndex);
    AS3DisplayObj* glue = focused ? AS3DisplayObj::FromDisplayObject(focused.Get()) : nullptr;
    // Keys go to the stage when nothing has focus or the focused object has no script object to
    // receive them.
    if (!glue || !glue->HasScriptObject())
        glue = stage_->GetGlue();
    glue->DispatchInputEvent(event);
}

void MovieRoot::OnKeyDown(RIr::DisplayObjContainer* root, const RIr::DisplayEvent& event, uint8_t* keyInfo) {
    (void)root;
    (void)keyInfo;
    DispatchKey(event);
}

void MovieRoot::OnKeyUp(RIr::DisplayObjContainer* root, const RIr::DisplayEvent& event, uint8_t* keyInfo) {
    (void)root;
    (void)keyInfo;
    DispatchKey(event);
}

void MovieRoot::SetIMEManager(IMEManagerAS3* manager) {
    // The old manager is reset while it is still installed. Passing null just removes it.
    if (ime_)
        ime_->Reset();
    ime_ = manager;
    if (!ime_)
        return;
    ime_->SetMovie(movie_);
    if (vm_)
        ime_->SetPlatform(IMEManagerOf(*vm_).Get());
}

// Lets the IME manager decide where focus goes, making one on first need. Without a manager the
// requested focus stands.
RIr::InteractiveObject* MovieRoot::ChooseFocus(RIr::InteractiveObject* oldFocus,
                                               RIr::InteractiveObject* newFocus,
                                               RIr::InteractiveObject* clicked, uint32_t controller) {
    if (!ime_) {
        // Most hosts install no IME manager: nothing is made for them.
        if (!vm_ || !IMEManagerOf(*vm_))
            return newFocus;
        Ptr<IMEManagerAS3> made = AS3Support::CreateIMEManager();
        SetIMEManager(made.Get());
        if (!ime_)
            return newFocus;
    }
    // Comparing the answer with the two arguments gives back an interactive object without a
    // downcast.
    RIr::DisplayObjectBase* chosen = ime_->OnFocusChange(controller, oldFocus, newFocus, clicked);
    // The hook answers one of the two objects, or null.
    return chosen == oldFocus ? oldFocus : chosen == newFocus ? newFocus : nullptr;
}

// Asks script whether focus may move by sending a cancelable event to the object about to lose it.
// Whatever prevents the question from being asked, such as a missing class or a failing
// constructor, counts as permission.
bool MovieRoot::IsFocusChangeAllowed(RIr::InteractiveObject* oldFocus, RIr::InteractiveObject* newFocus,
                                     uint32_t controller, uint32_t mode, RIr::FocusMoveRequest* request) {
    if (!vm_ || !stage_)
        return true;
    AS3DisplayObj* losing = oldFocus ? AS3DisplayObj::FromDisplayObject(oldFocus) : nullptr;
    // With no scripted object losing focus, the stage is asked instead.
    if (!losing || !losing->HasScriptObject())
        losing = stage_->GetGlue();
    AS3Object* object = losing->GetScriptObject();
    EventDispatcher* d = EventDispatcher::FromObject(object);
    ClassTraits* traits =
        FindClassByName(context_->GetStrings().CreateFromCString("flash.events.FocusEvent"), nullptr);
    Class* klass =
        traits && traits->GetInstanceTraits() ? traits->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!d || !klass)
        return true;
    AS3DisplayObj* gaining = newFocus ? AS3DisplayObj::FromDisplayObject(newFocus) : nullptr;
    const bool keyboard = mode == RIr::kFocusByKeyboard;
    // The order is that of the FocusEvent constructor: type, bubbles, cancelable, related object,
    // shift key, key code. Cancelable has to be true for a listener to be able to refuse the
    // change.
    AS3Value args[6];
    args[0].SetString(
        context_->GetStrings().CreateFromCString(keyboard ? "keyFocusChange" : "mouseFocusChange"));
    args[1].SetBool(true);
    args[2].SetBool(true);
    if (gaining && gaining->GetScriptObject())
        args[3].SetObject(gaining->GetScriptObject());
    else
        args[3].SetNull();
    // The request is read only for keyboard moves and may be null; mouse moves pass false and 0.
    args[4].SetBool(keyboard && request && (request->modifiers & 0x01));
    args[5].SetUInt(keyboard && request ? request->keyCode : 0);
    // The constructor and the listeners can run script, so the dispatching object is held until
    // the answer is read.
    GCPtr<AS3Object> hold(object);
    AS3Value made;
    if (!klass->Construct(made, 6, args)) {
        ReportAndClearException();
        return true;
    }
    Event* e = Event::FromValue(made);
    if (!e)
        return true;
    (void)controller;
    const bool allowed = EventDispatcher::DispatchEventObject(d, e, losing);
    // An error thrown by a listener is cleared here so that it does not reach later script calls.
    // The object is marked, but the error alone does not refuse the change.
    if (ReportAndClearException())
        losing->SetFlag(AS3DisplayObj::kFlagScriptError);
    return allowed && !e->HasFlag(Event::kDefaultPrevented);
}

// Only analog pad events reach the stage from here; other ids are dropped.
void MovieRoot::DispatchControllerEvent(uint32_t eventId, const RIr::InputEventRecord& record) {
    if (!stage_ || eventId != AS3DisplayObj::kEventGamePadAnalog)
        return;
    const RIr::InputEventRecord::Controller& pad = record.controller;
    stage_->GetGlue()->DispatchGamePadEvent(pad.code, pad.controller, pad.x, pad.y);
}

// Registrations ------------------------------------------------------------------------------------

String MovieRoot::FormatPathWarning(const char* format, const char* token, const char* path) {
    // Null arguments become empty strings, so the formatter never receives a null pointer from
    // here.
    return FormatMessageToString(format ? format : "", token ? token : "", path ? path : "");
}

void MovieRoot::DispatchGeolocation(uint32_t, uint16_t, const RIr::InputEventRecord& record) {
    Geolocation::DeliverReading(*this, record);
}

void MovieRoot::DispatchAccelerometer(uint32_t, uint16_t, const RIr::InputEventRecord& record) {
    Accelerometer::DeliverReading(*this, record);
}

void MovieRoot::DispatchExtensionEvent(uint32_t, uint16_t, const RIr::InputEventRecord& record) {
    ExtensionContext::DeliverStatus(*this, record);
}

// Adding an object twice keeps one entry. The list holds plain pointers and does not keep its
// objects alive by itself.
void MovieRoot::Register(RegistrationList list, AS3Object* object) {
    if (list >= kListCount || !object)
        return;
    Array<AS3Object*>& entries = registered_[list];
    for (AS3Object* o : entries)
        if (o == object)
            return;
    // Growth leaves a quarter to spare: a full list of 8 reserves 9 + 2 = 11. If the reserve
    // fails, the object is left unregistered without notice.
    const size_t n = entries.GetSize() + 1;
    if (n > entries.GetCapacity() && !entries.Reserve(n + n / 4))
        return;
    entries.PushBack(object);
}

void MovieRoot::Unregister(RegistrationList list, AS3Object* object) {
    if (list >= kListCount || !object)
        return;
    // Entries are blanked, not removed, so positions stay the same until CollectRegistered closes
    // the gaps.
    for (AS3Object*& o : registered_[list])
        if (o == object)
            o = nullptr;
}

void MovieRoot::CollectRegistered(RegistrationList list, Array<AS3Object*>* out) {
    if (list >= kListCount || !out)
        return;
    // Live entries slide forward in order and the tail is cut: A, null, B becomes A, B. The write
    // index never passes the read index, so this works in place.
    Array<AS3Object*>& entries = registered_[list];
    size_t kept = 0;
    for (size_t i = 0; i < entries.GetSize(); ++i)
        if (entries[i])
            entries[kept++] = entries[i];
    entries.Resize(kept);
    // The result is appended to what the caller's array already holds. Walking that array is
    // unaffected by registrations made meanwhile.
    for (AS3Object* o : entries)
        out->PushBack(o);
}

// Named properties ------------------------------------------------------------------------------------

bool MovieRoot::SetNamedProperty(AS3Object* object, const char* name, const AS3Value& value) {
    if (!vm_ || !object || !name || !*name)
        return false;
    Multiname mn = Multiname::FromValue(vm_->GetPublicNamespace(),
                                        AS3Value(context_->GetStrings().CreateCopyFromCString(name)));
    mn.CheckAttributeName();
    // A setter may run script and throw. The exception is reported and cleared, and the call then
    // answers false whatever SetProperty returned.
    const bool ok = object->SetProperty(mn, value);
    if (ReportAndClearException())
        return false;
    return ok;
}

bool MovieRoot::GetNamedProperty(AS3Object* object, const char* name, AS3Value& out) {
    if (!vm_ || !object || !name || !*name)
        return false;
    Multiname mn = Multiname::FromValue(vm_->GetPublicNamespace(),
                                        AS3Value(context_->GetStrings().CreateCopyFromCString(name)));
    mn.CheckAttributeName();
    // A property that can't be read gives undefined and still counts as success; only a script
    // exception makes the result false.
    if (!object->GetProperty(mn, out))
        out.SetUndefined();
    return !ReportAndClearException();
}

} // namespace AS3
} // namespace Rediduduv
