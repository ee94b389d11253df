// flash.events.AccelerometerEvent, GeolocationEvent and AppLifecycleEvent: construction, the
// Number members, clones and the text forms.
#include "as3/classes/events/DeviceEvent.h"

#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/TimerEvent.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The constructor arguments after (type, bubbles, cancelable) into their fields, the last given
// one first; a raising conversion leaves its field and the exception, the others still run.
template <class E, size_t N>
void TakeNumbers(E* e, double E::*const (&fields)[N], uint32_t argc, AS3Value* argv) {
    // Counting from N down to 1 keeps the unsigned index from wrapping below zero. The field is i
    // - 1 and the argument is 3 + i - 1, so with four fields the first pass reads argv[6] and the
    // last reads argv[3].
    for (size_t i = N; i > 0; --i) {
        const uint32_t at = uint32_t(3 + i - 1);
        double n = 0.0;
        // The argc test comes first so that argv is not read past its end. The conversion fills
        // the local n, and the field is written only on success, so an absent or failing argument
        // leaves the field's old value.
        if (argc > at && argv[at].ToNumber(n))
            e->*fields[i - 1] = n;
    }
}

} // namespace

void AccelerometerEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    // The order here is the order of the script arguments, not that of the class's fields:
    // timestamp comes from argument 3 and accelerationZ from argument 6. Moving an entry changes
    // which argument it receives.
    static double AccelerometerEvent::*const kFields[] = {
        &AccelerometerEvent::timestamp, &AccelerometerEvent::accelerationX,
        &AccelerometerEvent::accelerationY, &AccelerometerEvent::accelerationZ};
    TakeNumbers(this, kFields, argc, argv);
    // Running the base last keeps the conversions going from the last argument to the first, as
    // Event then takes cancelable, bubbles and type. With no arguments at all, TakeNumbers touches
    // nothing and the base raises the error.
    Event::AS3Constructor(argc, argv);
}

// The name is fixed, so Clone on an instance of a script subclass builds the built-in class.
ClassTraits* AccelerometerEvent::GetEventClass() {
    return FindEventClass(GetVM(), "AccelerometerEvent");
}

Event* AccelerometerEvent::Clone() {
    // The base clone passes just type, bubbles and cancelable to the constructor, so the copy's
    // readings are still 0.0 here and have to be copied by hand.
    Event* copy = Event::Clone();
    // dynamic_cast also gives null for a null copy, so a failed base clone skips the block and is
    // returned as null.
    if (auto* e = dynamic_cast<AccelerometerEvent*>(copy)) {
        e->accelerationX = accelerationX;
        e->accelerationY = accelerationY;
        e->accelerationZ = accelerationZ;
        e->timestamp = timestamp;
    }
    return copy;
}

void GeolocationEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    // Eight fields map to arguments 3 to 10, so timestamp is argv[3] and latitude is argv[10].
    static double GeolocationEvent::*const kFields[] = {&GeolocationEvent::timestamp,
                                                        &GeolocationEvent::heading,
                                                        &GeolocationEvent::speed,
                                                        &GeolocationEvent::verticalAccuracy,
                                                        &GeolocationEvent::horizontalAccuracy,
                                                        &GeolocationEvent::altitude,
                                                        &GeolocationEvent::longitude,
                                                        &GeolocationEvent::latitude};
    TakeNumbers(this, kFields, argc, argv);
    Event::AS3Constructor(argc, argv);
}

ClassTraits* GeolocationEvent::GetEventClass() {
    return FindEventClass(GetVM(), "GeolocationEvent");
}

Event* GeolocationEvent::Clone() {
    Event* copy = Event::Clone();
    // A field added to this class needs a line here as well as an entry in kFields, or clones will
    // lose it.
    if (auto* e = dynamic_cast<GeolocationEvent*>(copy)) {
        e->latitude = latitude;
        e->longitude = longitude;
        e->altitude = altitude;
        e->horizontalAccuracy = horizontalAccuracy;
        e->verticalAccuracy = verticalAccuracy;
        e->speed = speed;
        e->heading = heading;
        e->timestamp = timestamp;
    }
    return copy;
}

AppLifecycleEvent::AppLifecycleEvent(InstanceTraits* traits) : Event(traits) {
    // Keeps the rule that status is a String or null even when the constructor gets no fourth
    // argument.
    status.SetNull();
}

AppLifecycleEvent::~AppLifecycleEvent() {
    status.SetUndefined();
}

void AppLifecycleEvent::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Event::VisitChildren(collector, visitor);
    // status is a value the base knows nothing about, so it is reported to the collector here,
    // after the base has visited the targets.
    status.VisitReferents(collector, visitor);
}

void AppLifecycleEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    // The base runs first here, unlike in the sensor events, so type is converted before status.
    Event::AS3Constructor(argc, argv);
    if (argc > 3)
        StoreStringOrNull(GetVM(), argv[3], status);
}

ClassTraits* AppLifecycleEvent::GetEventClass() {
    return FindEventClass(GetVM(), "AppLifecycleEvent");
}

Event* AppLifecycleEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* e = dynamic_cast<AppLifecycleEvent*>(copy))
        e->status = status;
    return copy;
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

// The field is a template argument, so each property gets its own plain function with the thunk
// signature. When SelfAs yields null, the result is left untouched.
template <class E, double E::*Field>
void GetNumberField(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (E* e = SelfAs<E>(vm, self))
        result.SetNumber(e->*Field);
}
// A failed conversion leaves the field as it was. The caller must pass one argument, because
// argv[0] is read without a look at argc.
template <class E, double E::*Field>
void SetNumberField(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    double n = 0.0;
    if (E* e = SelfAs<E>(vm, self); e && argv[0].ToNumber(n))
        e->*Field = n;
}

// Expands to two table rows under one name, told apart by kEventGetter and kEventSetter. The name
// must be spelled like the C++ field, since it is used both as a member pointer and, through
// #name, as the script name.
#define RD_NUMBER_MEMBER(E, name)                                                                            \
    {GetNumberField<E, &E::name>, nullptr, #name, nullptr, kEventGetter, nullptr}, {                         \
        SetNumberField<E, &E::name>, nullptr, #name, nullptr, kEventSetter, nullptr                          \
    }

void AccelerometerToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type",          "bubbles",       "cancelable",   "timestamp",
                                         "accelerationX", "accelerationY", "accelerationZ"};
    if (AccelerometerEvent* e = SelfAs<AccelerometerEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "AccelerometerEvent");
}
void GeolocationToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // This list sets which properties the text shows and in what order. It starts with latitude,
    // unlike the constructor's arguments, which start with timestamp.
    static const char* const kNames[] = {"type",      "bubbles",  "cancelable",         "latitude",
                                         "longitude", "altitude", "horizontalAccuracy", "verticalAccuracy",
                                         "speed",     "heading",  "timestamp"};
    if (GeolocationEvent* e = SelfAs<GeolocationEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "GeolocationEvent");
}
void AppLifecycleGetStatus(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (AppLifecycleEvent* e = SelfAs<AppLifecycleEvent>(vm, self))
        ReadStringOrNull(e->status, result);
}
void AppLifecycleToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type", "bubbles", "cancelable", "status"};
    if (AppLifecycleEvent* e = SelfAs<AppLifecycleEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "AppLifecycleEvent");
}

// Each number member counts twice, so this table has 4 * 2 + 2 = 10 rows.
const NativeMethodDesc kAccelerometerEventMethods[] = {
    RD_NUMBER_MEMBER(AccelerometerEvent, accelerationX),
    RD_NUMBER_MEMBER(AccelerometerEvent, accelerationY),
    RD_NUMBER_MEMBER(AccelerometerEvent, accelerationZ),
    RD_NUMBER_MEMBER(AccelerometerEvent, timestamp),
    {CloneThunk<AccelerometerEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {AccelerometerToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
const NativeMethodDesc kGeolocationEventMethods[] = {
    RD_NUMBER_MEMBER(GeolocationEvent, altitude),
    RD_NUMBER_MEMBER(GeolocationEvent, heading),
    RD_NUMBER_MEMBER(GeolocationEvent, horizontalAccuracy),
    RD_NUMBER_MEMBER(GeolocationEvent, latitude),
    RD_NUMBER_MEMBER(GeolocationEvent, longitude),
    RD_NUMBER_MEMBER(GeolocationEvent, speed),
    RD_NUMBER_MEMBER(GeolocationEvent, timestamp),
    RD_NUMBER_MEMBER(GeolocationEvent, verticalAccuracy),
    {CloneThunk<GeolocationEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {GeolocationToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
// status has a getter row but no setter row, so this table gives script no way to assign it; the
// value comes from the constructor or from Clone.
const NativeMethodDesc kAppLifecycleEventMethods[] = {
    {AppLifecycleGetStatus, nullptr, "status", nullptr, kEventGetter, nullptr},
    {CloneThunk<AppLifecycleEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {AppLifecycleToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};

#undef RD_NUMBER_MEMBER

} // namespace

// The count is taken from the array, so a new row needs no edit here.
const NativeMethodDesc* GetAccelerometerEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kAccelerometerEventMethods));
    return kAccelerometerEventMethods;
}
const NativeMethodDesc* GetGeolocationEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kGeolocationEventMethods));
    return kGeolocationEventMethods;
}
const NativeMethodDesc* GetAppLifecycleEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kAppLifecycleEventMethods));
    return kAppLifecycleEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
