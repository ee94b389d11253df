// The player's event entry point (a player event code with its record turned into a typed script
// event and delivered in the way of its row) and the creators of the events the player and the
// native classes raise.
#include "as3/classes/events/EventCreators.h"

#include <cstring>
#include <iterator>

#include "as3/classes/events/DeviceEvent.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/KeyboardEvent.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/classes/events/StatusEvent.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"
#include "kernel/log/Log.h"
#include "rir/movie/MouseState.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Walks from the class traits to the instance traits to their constructor, the object instances
// are made from. A missing link at any step gives null, which callers pass on untested because
// ConstructEvent refuses a null class.
Class* EventClassObject(VM& vm, const char* name) {
    ClassTraits* ct = FindEventClass(vm, name);
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    return it ? it->GetConstructor() : nullptr;
}

// A class of another package found by its qualified name; an error raised by the look-up is
// dropped (the creator then answers null).
Class* ClassObjectByName(VM& vm, const char* name) {
    // Remembers whether an exception was already pending: that one belongs to the caller and must
    // survive, so just an exception newly raised by the look-up is cleared.
    const bool pending = vm.IsExceptionPending();
    Class* klass = vm.FindClassByName(name, std::strlen(name), nullptr);
    if (!pending && vm.IsExceptionPending())
        vm.ClearException();
    return klass;
}

// Constructs klass into out and checks that an event came out; on failure out is null and no
// exception is left pending.
Event* ConstructEvent(GCPtr<AS3Object>& out, VM& vm, Class* klass, uint32_t argc, AS3Value* argv) {
    // Cleared before anything can fail, so that an object the caller's pointer held earlier is not
    // mistaken for the new event.
    out.Reset();
    if (!klass || !vm.ConstructInstance(out, klass, argc, argv))
        return nullptr;
    // A class found by name may produce an object that is not an Event; such an object is dropped.
    // The returned pointer is borrowed: out keeps the event alive, so it must not be used after
    // out is reset.
    auto* e = dynamic_cast<Event*>(out.Get());
    if (!e)
        out.Reset();
    return e;
}

// Writes a public property of a made event (the fields of the extension classes); false with the
// exception dropped when the write raised.
bool SetNamedField(VM& vm, AS3Object* object, const char* name, const AS3Value& value) {
    // The name becomes a multiname in the public namespace, so the write takes the same route as a
    // property set by name and needs no knowledge of the C++ type.
    AS3Value key;
    key.SetString(vm.GetStringManager().CreateFromCString(name));
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), key);
    // Both tests are needed: a write can report success and still leave an exception pending, and
    // that counts as a failure too.
    if (object->SetProperty(mn, value) && !vm.IsExceptionPending())
        return true;
    vm.ClearException();
    Log::LogMessageById(&kLogTypeScriptWarning, "Event field %s could not be set\n", name);
    return false;
}

// The sensor and status creators construct their events from the type alone, so target, bubbling
// and cancelability are put in afterwards. This has to happen before delivery.
void MarkSensorEvent(Event* e, AS3Object* target) {
    e->SetTarget(target);
    e->SetFlag(Event::kBubbles, true);
    e->SetFlag(Event::kCancelable, false);
}

// Picks the case in DispatchPlayerEvent and with it the record type the player's record is cast
// to, so a row's creator must agree with the record that is sent under its code.
enum class Creator : uint8_t { kEvent, kMouse, kKeyboard, kGamePad, kAccelerometer, kGeolocation, kStatus };
// kTargetOnly calls the listeners of the target itself; kPhases sends the event through
// DispatchThroughPhases.
enum class Delivery : uint8_t { kTargetOnly, kPhases };

// The code is the key. The type is not unique: "update" stands in two rows, with different
// creators.
struct PlayerEventRow {
    uint32_t code;
    const char* type;
    Creator creator;
    Delivery delivery;
};

// These two codes have names because DispatchPlayerEvent tests for them again, to fill in the
// related object.
constexpr uint32_t kCodeMouseOver = 0x100000a;
constexpr uint32_t kCodeMouseOut = 0x100000b;
// Exclusive upper bound of the mouse index for related-object queries: 5 is still asked for, 6 is
// not.
constexpr uint32_t kMouseRecords = 6;

// The low codes are single bits, but those from 0x100000a up are plain numbers, so codes must be
// compared whole. As a mask, 0x100000a (low digit 8 + 2) would also match enterFrame (2) and
// mouseMove (8).
const PlayerEventRow kPlayerEventRows[] = {
    {2, "enterFrame", Creator::kEvent, Delivery::kTargetOnly},
    {8, "mouseMove", Creator::kMouse, Delivery::kPhases},
    {16, "mouseDown", Creator::kMouse, Delivery::kPhases},
    {32, "mouseUp", Creator::kMouse, Delivery::kPhases},
    {64, "keyDown", Creator::kKeyboard, Delivery::kPhases},
    {128, "keyUp", Creator::kKeyboard, Delivery::kPhases},
    {0x2000, "rollOver", Creator::kMouse, Delivery::kPhases},
    {0x4000, "rollOut", Creator::kMouse, Delivery::kPhases},
    {kCodeMouseOver, "mouseOver", Creator::kMouse, Delivery::kPhases},
    {kCodeMouseOut, "mouseOut", Creator::kMouse, Delivery::kPhases},
    {0x100000c, "click", Creator::kMouse, Delivery::kPhases},
    {0x100000d, "doubleClick", Creator::kMouse, Delivery::kPhases},
    {0x100000e, "mouseWheel", Creator::kMouse, Delivery::kPhases},
    {0x1000011, "activate", Creator::kEvent, Delivery::kTargetOnly},
    {0x1000012, "deactivate", Creator::kEvent, Delivery::kTargetOnly},
    {0x1000013, "render", Creator::kEvent, Delivery::kTargetOnly},
    {0x1000014, "resize", Creator::kEvent, Delivery::kTargetOnly},
    {0x1000023, "gamePadAnalogChange", Creator::kGamePad, Delivery::kPhases},
    {0x1000024, "update", Creator::kAccelerometer, Delivery::kPhases},
    {0x1000025, "update", Creator::kGeolocation, Delivery::kPhases},
    {0x1000026, "status", Creator::kStatus, Delivery::kPhases},
};

// Linear search by equality. Null means the player event has no script counterpart here, and
// DispatchPlayerEvent then does nothing.
const PlayerEventRow* FindPlayerEventRow(uint32_t code) {
    for (const PlayerEventRow& row : kPlayerEventRows) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// The state of the record's mouse: from the node when it tells, else from the playing movie.
PlayerMouseState MouseStateFor(VM& vm, EventDisplayNode* node, uint32_t mouse) {
    // Returned as constructed when neither the node nor the movie has a record for this mouse.
    PlayerMouseState state;
    if (node && node->GetPlayerMouseState(mouse, &state))
        return state;
    if (RIr::MovieImpl* movie = vm.GetScriptMovie()) {
        if (const RIr::MouseState* m = movie->GetMouseStateRecord(mouse)) {
            state.buttons = m->buttons;
            state.prevButtons = m->prevButtons;
            state.x = m->x;
            state.y = m->y;
        }
    }
    return state;
}

} // namespace

// ---- Creators ------------------------------------------------------------------------------------

bool CreateEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type, bool bubbles,
                       bool cancelable) {
    // The order is that of the constructor's parameters: type, bubbles, cancelable. No target is
    // set here; that is left to delivery.
    AS3Value args[3];
    args[0].SetString(type);
    args[1].SetBool(bubbles);
    args[2].SetBool(cancelable);
    return ConstructEvent(out, vm, EventClassObject(vm, "Event"), 3, args) != nullptr;
}

// The progress figures are not passed, so they stay as the constructor leaves them; a caller that
// has figures must write them into the event before dispatching it.
bool CreateProgressEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type) {
    AS3Value args[3];
    args[0].SetString(type);
    args[1].SetBool(false);
    args[2].SetBool(false);
    return ConstructEvent(out, vm, EventClassObject(vm, "ProgressEvent"), 3, args) != nullptr;
}

// The type is fixed to "ioError" and the event neither bubbles nor can be cancelled. The text is
// the fourth argument, after the three common to events.
bool CreateIOErrorEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& text) {
    AS3Value args[4];
    args[0].SetString(vm.GetStringManager().CreateFromCString("ioError"));
    args[1].SetBool(false);
    args[2].SetBool(false);
    args[3].SetString(text);
    return ConstructEvent(out, vm, EventClassObject(vm, "IOErrorEvent"), 4, args) != nullptr;
}

bool CreateIOErrorEventObject(GCPtr<AS3Object>& out, VM& vm, const char* text) {
    // Literals in this file go through CreateFromCString, but this text comes from a caller whose
    // buffer may not last, hence the copying call.
    return CreateIOErrorEventObject(out, vm, vm.GetStringManager().CreateCopyFromCString(text));
}

bool CreateNetStatusEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& code,
                                const RIr::ASString& level) {
    AS3Value args[5];
    args[0].SetString(vm.GetStringManager().CreateFromCString("netStatus"));
    args[1].SetBool(false);
    args[2].SetBool(false);
    // Code comes before level. Both are strings, so a swap would raise no type error and would
    // show up just as wrong values in script.
    args[3].SetString(code);
    args[4].SetString(level);
    return ConstructEvent(out, vm, EventClassObject(vm, "NetStatusEvent"), 5, args) != nullptr;
}

bool CreateMouseCursorEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& cursor,
                                  uint32_t mouseIdx) {
    out.Reset();
    Class* klass = ClassObjectByName(vm, "rediduduv.rir.MouseCursorEvent");
    if (!klass)
        return false;
    AS3Value args[3];
    args[0].SetString(vm.GetStringManager().CreateFromCString("mouseCursorChange"));
    args[1].SetBool(false);
    // Cancelable, unlike most events made here, so that a listener can prevent the default.
    args[2].SetBool(true);
    Event* e = ConstructEvent(out, vm, klass, 3, args);
    if (!e)
        return false;
    AS3Value index;
    index.SetUInt(mouseIdx);
    AS3Value text;
    text.SetString(cursor);
    // The constructor takes neither value, so both are written by name. If one write fails the
    // event is dropped, so that no half-filled event reaches a listener; the second is not tried
    // after the first has failed.
    if (!SetNamedField(vm, e, "mouseIdx", index) || !SetNamedField(vm, e, "cursor", text)) {
        out.Reset();
        return false;
    }
    return true;
}

bool CreateAccelerometerEventObject(GCPtr<AS3Object>& out, VM& vm, const AccelerometerRecord& record,
                                    const RIr::ASString& type, AS3Object* target) {
    AS3Value arg;
    arg.SetString(type);
    // The cast of a null result is null again, so the one test below covers both a failed
    // construction and an event of another class.
    auto* e = dynamic_cast<AccelerometerEvent*>(
        ConstructEvent(out, vm, EventClassObject(vm, "AccelerometerEvent"), 1, &arg));
    if (!e) {
        // Needed for the second case: ConstructEvent leaves out filled when it made some Event,
        // even if that is not an AccelerometerEvent.
        out.Reset();
        return false;
    }
    MarkSensorEvent(e, target);
    e->timestamp = record.timestamp;
    e->accelerationX = record.accelerationX;
    e->accelerationY = record.accelerationY;
    e->accelerationZ = record.accelerationZ;
    return true;
}

bool CreateGeolocationEventObject(GCPtr<AS3Object>& out, VM& vm, const GeolocationRecord& record,
                                  const RIr::ASString& type, AS3Object* target) {
    AS3Value arg;
    arg.SetString(type);
    auto* e = dynamic_cast<GeolocationEvent*>(
        ConstructEvent(out, vm, EventClassObject(vm, "GeolocationEvent"), 1, &arg));
    if (!e) {
        out.Reset();
        return false;
    }
    MarkSensorEvent(e, target);
    // Copied over as they come, with no conversion of units and no range check.
    e->latitude = record.latitude;
    e->longitude = record.longitude;
    e->altitude = record.altitude;
    e->horizontalAccuracy = record.horizontalAccuracy;
    e->verticalAccuracy = record.verticalAccuracy;
    e->speed = record.speed;
    e->heading = record.heading;
    e->timestamp = record.timestamp;
    return true;
}

bool CreateStatusEventObject(GCPtr<AS3Object>& out, VM& vm, const StatusRecord& record,
                             const RIr::ASString& type, AS3Object* target) {
    AS3Value arg;
    arg.SetString(type);
    auto* e =
        dynamic_cast<StatusEvent*>(ConstructEvent(out, vm, EventClassObject(vm, "StatusEvent"), 1, &arg));
    if (!e) {
        out.Reset();
        return false;
    }
    MarkSensorEvent(e, target);
    // The record's strings are made anew in the VM's string manager, because the event's fields
    // hold strings of that manager. The size is passed along, so the length does not depend on
    // finding a terminator.
    StringManager& sm = vm.GetStringManager();
    e->code = sm.CreateFromChars(record.code.ToCStr(), record.code.GetSize());
    e->level = sm.CreateFromChars(record.level.ToCStr(), record.level.GetSize());
    return true;
}

bool CreateGamePadAnalogEventObject(GCPtr<AS3Object>& out, VM& vm, const GamePadAnalogRecord& record,
                                    const RIr::ASString& type, AS3Object* target) {
    (void)type;
    out.Reset();
    Class* klass = ClassObjectByName(vm, "rediduduv.rir.GamePadAnalogEvent");
    if (!klass)
        return false;
    AS3Value args[3];
    // This constructor starts with bubbles, not with the type, which is why the type parameter
    // goes unused: the class has to supply its own. The third argument is the key code.
    args[0].SetBool(true);
    args[1].SetBool(false);
    args[2].SetUInt(record.keyCode);
    auto* e = dynamic_cast<GamePadAnalogEvent*>(ConstructEvent(out, vm, klass, 3, args));
    if (!e) {
        out.Reset();
        return false;
    }
    e->SetTarget(target);
    // The index is read as a signed byte and sign-extended: 3 stays 3, while 0xFF becomes -1 and
    // is stored as 0xFFFFFFFF.
    e->controllerIdx = uint32_t(int32_t(int8_t(record.controllerIdx)));
    e->xvalue = double(record.x);
    e->yvalue = double(record.y);
    return true;
}

// ---- The dispatcher's side ---------------------------------------------------------------------

bool EventDispatcher::CreateEvent(GCPtr<AS3Object>& out, const RIr::ASString& type, bool bubbles,
                                  bool cancelable) {
    // This and the following members add just the dispatcher's own VM. The dispatcher does not
    // become the event's target here.
    return CreateEventObject(out, GetVM(), type, bubbles, cancelable);
}

bool EventDispatcher::CreateProgressEvent(GCPtr<AS3Object>& out, const RIr::ASString& type) {
    return CreateProgressEventObject(out, GetVM(), type);
}

bool EventDispatcher::CreateIOErrorEvent(GCPtr<AS3Object>& out, const RIr::ASString& text) {
    return CreateIOErrorEventObject(out, GetVM(), text);
}

bool EventDispatcher::CreateIOErrorEvent(GCPtr<AS3Object>& out, const char* text) {
    return CreateIOErrorEventObject(out, GetVM(), text);
}

bool EventDispatcher::CreateNetStatusEvent(GCPtr<AS3Object>& out, const RIr::ASString& code,
                                           const RIr::ASString& level) {
    return CreateNetStatusEventObject(out, GetVM(), code, level);
}

// Runs no capture or bubble phase. The result is that of InvokeListeners; on false,
// DispatchPlayerEvent marks the node as aborted.
bool EventDispatcher::DeliverToTarget(EventDispatcher* d, Event* e) {
    e->SetTarget(d);
    return InvokeListeners(d, e, false);
}

// The result tells whether the player may go on with its default action. It is false just when a
// delivered event had its default prevented; an unknown code, a null dispatcher or a failed
// creation gives true.
bool EventDispatcher::DispatchPlayerEvent(EventDispatcher* d, const PlayerEventRecord& record,
                                          EventDisplayNode* node) {
    const PlayerEventRow* row = FindPlayerEventRow(record.eventCode);
    if (!row || !d)
        return true;
    VM& vm = d->GetVM();
    const RIr::ASString type = vm.GetStringManager().CreateFromCString(row->type);
    // Holds the event alive through delivery and the flag test at the end; e below is a plain
    // pointer into it.
    GCPtr<AS3Object> made;
    bool ok = false;
    switch (row->creator) {
    case Creator::kEvent:
        ok = CreateEventObject(made, vm, type, false, false);
        break;
    case Creator::kMouse: {
        // For mouse events the record's controller index serves as the mouse index.
        const uint32_t mouse = record.controllerIdx;
        ok = CreateMouseEventObject(made, vm, record, type, d, MouseStateFor(vm, node, mouse));
        // rollOver and rollOut also come through this case but get no related object here.
        if (ok && (record.eventCode == kCodeMouseOver || record.eventCode == kCodeMouseOut)) {
            // Unchecked, so it relies on CreateMouseEventObject leaving a MouseEvent in made
            // whenever it returns true.
            auto* m = static_cast<MouseEvent*>(made.Get());
            AS3Object* related = nullptr;
            if (mouse < kMouseRecords && node)
                related = node->GetMouseRelatedObject(mouse);
            // Leaving towards the dispatcher itself is reported as null. For mouseOver the object
            // is kept even when it equals the dispatcher.
            if (record.eventCode == kCodeMouseOut && related == d)
                related = nullptr;
            m->relatedObject = related;
        }
        break;
    }
    case Creator::kKeyboard:
        ok = CreateKeyboardEventObject(made, vm, record, type, d);
        break;
    case Creator::kGamePad:
        // The downcasts here and in the cases below are unchecked and rest on the event code
        // alone: whoever raises 0x1000023 must pass a GamePadAnalogRecord, and likewise for the
        // other records.
        ok = CreateGamePadAnalogEventObject(made, vm, static_cast<const GamePadAnalogRecord&>(record), type,
                                            d);
        break;
    case Creator::kAccelerometer:
        ok = CreateAccelerometerEventObject(made, vm, static_cast<const AccelerometerRecord&>(record), type,
                                            d);
        break;
    case Creator::kGeolocation:
        ok = CreateGeolocationEventObject(made, vm, static_cast<const GeolocationRecord&>(record), type, d);
        break;
    case Creator::kStatus:
        ok = CreateStatusEventObject(made, vm, static_cast<const StatusRecord&>(record), type, d);
        break;
    }
    auto* e = ok ? dynamic_cast<Event*>(made.Get()) : nullptr;
    if (!e)
        return true;
    // Here a false delivery result is recorded on the node, if there is one. The phased route is
    // handed the node instead, and it may be null.
    if (row->delivery == Delivery::kTargetOnly) {
        if (!DeliverToTarget(d, e) && node)
            node->SetScriptAborted();
    } else {
        DispatchThroughPhases(d, e, node);
    }
    // Read after delivery, since listeners set the flag while they run.
    return !e->HasFlag(Event::kDefaultPrevented);
}

} // namespace AS3
} // namespace Rediduduv
