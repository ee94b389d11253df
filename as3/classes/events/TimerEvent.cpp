// flash.events.TimerEvent and StageOrientationEvent: construction, clones, the text forms and the
// updateAfterEvent warning; the unbuilt members of ActivityEvent and FullScreenEvent.
#include "as3/classes/events/TimerEvent.h"

#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

// Keeps the two orientation values of StageOrientationEvent as Strings or null, and supplies the
// script members of it and of TimerEvent. An argument enters through StoreStringOrNull, which
// converts it once, and leaves through ReadStringOrNull, which gives script a String or null.
// Between the two, the values are plain fields that the collector visits and Clone copies.
// TimerEvent has no fields of its own, so the copy made by Event is enough for it.
void StoreStringOrNull(VM& vm, const AS3Value& argument, AS3Value& field) {
    field = argument;
    // Null returns before the conversion, so it stays null and does not become text.
    if (argument.IsNull())
        return;
    // The field already holds the raw argument here, so a failed conversion must overwrite it with
    // null, or a value that is no String would stay behind.
    if (!field.ConvertToStringInPlace(vm.GetStringManager()))
        field.SetNull();
}

// Both tests are needed, since a value can have the String type and still hold the null string.
// Anything else reads as null.
void ReadStringOrNull(const AS3Value& field, AS3Value& out) {
    if (field.IsString() && !field.IsNull())
        out = field;
    else
        out.SetNull();
}

ClassTraits* TimerEvent::GetEventClass() {
    return FindEventClass(GetVM(), "TimerEvent");
}

// Starts both fields as null, so an event built with fewer arguments reads null for them and not
// undefined.
StageOrientationEvent::StageOrientationEvent(InstanceTraits* traits) : Event(traits) {
    beforeOrientation.SetNull();
    afterOrientation.SetNull();
}

// Clears both values before the Event part of the object is destroyed.
StageOrientationEvent::~StageOrientationEvent() {
    afterOrientation.SetUndefined();
    beforeOrientation.SetUndefined();
}

// Reports what the two values refer to, after the base has reported its own. A new field that can
// hold a collected object must be visited here as well.
void StageOrientationEvent::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Event::VisitChildren(collector, visitor);
    beforeOrientation.VisitReferents(collector, visitor);
    afterOrientation.VisitReferents(collector, visitor);
}

// Event handles the leading arguments first, then index 3 gives the value before the turn and
// index 4 the one after. With argc of 4 only beforeOrientation is stored and afterOrientation
// stays null.
void StageOrientationEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    Event::AS3Constructor(argc, argv);
    VM& vm = GetVM();
    if (argc > 3)
        StoreStringOrNull(vm, argv[3], beforeOrientation);
    if (argc > 4)
        StoreStringOrNull(vm, argv[4], afterOrientation);
}

ClassTraits* StageOrientationEvent::GetEventClass() {
    return FindEventClass(GetVM(), "StageOrientationEvent");
}

// The values were converted when they were stored, so plain assignment keeps the String or null
// rule. If the copy is null or of another type, it is returned without them.
Event* StageOrientationEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* e = dynamic_cast<StageOrientationEvent*>(copy)) {
        e->beforeOrientation = beforeOrientation;
        e->afterOrientation = afterOrientation;
    }
    return copy;
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

// The list fixes which properties appear in the text and in what order. Result is left alone when
// self is no TimerEvent.
void TimerToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type", "bubbles", "cancelable", "eventPhase"};
    if (TimerEvent* e = SelfAs<TimerEvent>(vm, self))
        FormatEventText(vm, e, kNames, result);
}
void TimerUpdateAfterEvent(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (SelfAs<TimerEvent>(vm, self))
        Log::LogMessageById(&kLogTypeScriptWarning,
                            "The method TimerEvent::updateAfterEvent() is not implemented\n");
}
// Reads through ReadStringOrNull, so a null string reaches script as plain null.
void OrientationGetBefore(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (StageOrientationEvent* e = SelfAs<StageOrientationEvent>(vm, self))
        ReadStringOrNull(e->beforeOrientation, result);
}
void OrientationGetAfter(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (StageOrientationEvent* e = SelfAs<StageOrientationEvent>(vm, self))
        ReadStringOrNull(e->afterOrientation, result);
}
void OrientationToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type", "bubbles", "cancelable", "beforeOrientation",
                                         "afterOrientation"};
    // The class name is passed explicitly because StageOrientationEvent does not override
    // GetClassName, as TimerEvent does.
    if (StageOrientationEvent* e = SelfAs<StageOrientationEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "StageOrientationEvent");
}

// CloneThunk serves as the clone member for both event types here, so neither needs a thunk of its
// own.
const NativeMethodDesc kTimerEventMethods[] = {
    {CloneThunk<TimerEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {TimerToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
    {TimerUpdateAfterEvent, nullptr, "updateAfterEvent", nullptr, kEventCall0, nullptr},
};
// Both orientations have a getter row only, so script cannot assign them through this table; they
// come from the constructor or from Clone.
const NativeMethodDesc kStageOrientationEventMethods[] = {
    {OrientationGetAfter, nullptr, "afterOrientation", nullptr, kEventGetter, nullptr},
    {OrientationGetBefore, nullptr, "beforeOrientation", nullptr, kEventGetter, nullptr},
    {CloneThunk<StageOrientationEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {OrientationToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
const NativeMethodDesc kActivityEventMethods[] = {
    RD_EVENT_UNBUILT("activating", kEventGetter),
    RD_EVENT_UNBUILT("activating", kEventSetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
const NativeMethodDesc kFullScreenEventMethods[] = {
    RD_EVENT_UNBUILT("fullScreen", kEventGetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};

} // namespace

// Returns the static table together with its row count. The count is computed from the array, so
// adding a row needs no change here; the getters below work the same way.
const NativeMethodDesc* GetTimerEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kTimerEventMethods));
    return kTimerEventMethods;
}
const NativeMethodDesc* GetStageOrientationEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kStageOrientationEventMethods));
    return kStageOrientationEventMethods;
}
const NativeMethodDesc* GetActivityEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kActivityEventMethods));
    return kActivityEventMethods;
}
const NativeMethodDesc* GetFullScreenEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kFullScreenEventMethods));
    return kFullScreenEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
