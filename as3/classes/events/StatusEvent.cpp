// flash.events.StatusEvent and NetStatusEvent: construction, the code, level and info members,
// clones, the text forms, and the unbuilt members of HTTPStatusEvent and DataEvent.
#include "as3/classes/events/StatusEvent.h"

#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// ToString of a constructor argument into field; a raising conversion leaves it pending.
void TakeText(VM& vm, const AS3Value& value, RIr::ASString& field) {
    // Status and net status events each carry two strings, code and level. StatusEvent shows them
    // to script as two separate members, while NetStatusEvent shows them as one info object, which
    // MakeInfo builds from the strings and SetInfo takes apart again. Constructor arguments pass
    // through this helper, which assigns the field only after a successful conversion. The method
    // tables at the end bind the thunks to script names.
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (value.ToString(s))
        field = s;
}

// Builds the public-namespace name that SetInfo uses to look up a property on a script object.
Multiname PublicName(VM& vm, const char* name) {
    return Multiname::FromValue(vm.GetPublicNamespace(),
                                AS3Value(vm.GetStringManager().CreateFromCString(name)));
}

} // namespace

// Both strings start as the string manager's empty string, so an event constructed without these
// arguments still has strings to read, clone and print.
StatusEvent::StatusEvent(InstanceTraits* traits)
    : Event(traits), code(traits->GetVM().GetStringManager().GetEmptyString()),
      level(traits->GetVM().GetStringManager().GetEmptyString()) {}

// Takes level (argument 4) before code (argument 3), then runs the base constructor. A conversion
// that raises leaves its field alone, and the later steps still run.
void StatusEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    if (argc > 4)
        TakeText(vm, argv[4], level);
    if (argc > 3)
        TakeText(vm, argv[3], code);
    Event::AS3Constructor(argc, argv);
}

ClassTraits* StatusEvent::GetEventClass() {
    return FindEventClass(GetVM(), "StatusEvent");
}

// Adds the two strings to the base's copy. When the base returns null or another type the cast
// gives null, and the base's result is passed on as it is.
Event* StatusEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* e = dynamic_cast<StatusEvent*>(copy)) {
        e->code = code;
        e->level = level;
    }
    return copy;
}

NetStatusEvent::NetStatusEvent(InstanceTraits* traits)
    : Event(traits), code(traits->GetVM().GetStringManager().GetEmptyString()),
      level(traits->GetVM().GetStringManager().GetEmptyString()) {}

// Here the base constructor runs first and the strings follow in argument order, the opposite of
// StatusEvent.
void NetStatusEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    Event::AS3Constructor(argc, argv);
    VM& vm = GetVM();
    if (argc > 3)
        TakeText(vm, argv[3], code);
    if (argc > 4)
        TakeText(vm, argv[4], level);
}

ClassTraits* NetStatusEvent::GetEventClass() {
    return FindEventClass(GetVM(), "NetStatusEvent");
}

Event* NetStatusEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* e = dynamic_cast<NetStatusEvent*>(copy)) {
        e->code = code;
        e->level = level;
    }
    return copy;
}

// Makes a new plain object on each call, holding the current strings. Script that changes a
// property of the returned object therefore does not change the event; it has to assign info
// again. On failure the result is false and out is not written.
bool NetStatusEvent::MakeInfo(AS3Value& out) {
    VM& vm = GetVM();
    InstanceTraits* traits = vm.GetObjectInstanceTraits();
    AS3Value made;
    if (!traits || !traits->MakeInstance(made) || !made.IsObject() || !made.AsObject())
        return false;
    auto* info = static_cast<AS3Object*>(made.AsObject());
    StringManager& sm = vm.GetStringManager();
    info->SetDynamicProperty(sm.CreateFromCString("code"), AS3Value(code), AS3Object::kAttributeNone);
    info->SetDynamicProperty(sm.CreateFromCString("level"), AS3Value(level), AS3Object::kAttributeNone);
    out = made;
    return true;
}

// Copies code and level from the given object; the object itself is not kept. Null or a value that
// is not an object changes nothing and counts as success. False means that reading or converting a
// property failed.
bool NetStatusEvent::SetInfo(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return true;
    VM& vm = GetVM();
    auto* info = static_cast<AS3Object*>(value.AsObject());
    // The two arrays run in parallel, field and property name at the same index. code is stored
    // before level is read, so a failure on level leaves the new code in place.
    RIr::ASString* fields[2] = {&code, &level};
    const char* const names[2] = {"code", "level"};
    for (int i = 0; i < 2; ++i) {
        Multiname mn = PublicName(vm, names[i]);
        // A property the object lacks is skipped and its field keeps the old text, so an info
        // object with only a level changes only the level.
        if (!info->HasProperty(mn, true))
            continue;
        AS3Value v;
        // Reading a property can run a script getter, so a pending exception counts as failure
        // even when the read reports success.
        if (!info->GetProperty(mn, v) || vm.IsExceptionPending())
            return false;
        // Converted into a local first, so a failed conversion does not touch the field.
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!v.ToString(s))
            return false;
        *fields[i] = s;
    }
    return true;
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

// One getter serves both strings: the field is a template argument, and each instantiation is a
// plain function for the method table.
template <class E, RIr::ASString E::*Field>
void GetTextField(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (E* e = SelfAs<E>(vm, self))
        result.SetString(e->*Field);
}
template <class E, RIr::ASString E::*Field>
void SetTextField(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (E* e = SelfAs<E>(vm, self)) {
        // Goes through ToStringOrNull, unlike the constructor arguments, which use ToString.
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        AS3Value::ToStringOrNull(s, vm.GetStringManager(), argv[0]);
        e->*Field = s;
    }
}
void StatusToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "code", "level"};
    if (StatusEvent* e = SelfAs<StatusEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "StatusEvent");
}
void NetStatusGetInfo(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // When MakeInfo fails, result stays as the caller passed it in.
    if (NetStatusEvent* e = SelfAs<NetStatusEvent>(vm, self))
        e->MakeInfo(result);
}
void NetStatusSetInfo(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (NetStatusEvent* e = SelfAs<NetStatusEvent>(vm, self))
        e->SetInfo(argv[0]);
}
void NetStatusToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Lists info and target where StatusEvent lists eventPhase, code and level. The class name is
    // not passed here, so the formatter's default applies.
    static const char* const kNames[] = {"type", "bubbles", "cancelable", "info", "target"};
    if (NetStatusEvent* e = SelfAs<NetStatusEvent>(vm, self))
        FormatEventText(vm, e, kNames, result);
}

const NativeMethodDesc kStatusEventMethods[] = {
    {GetTextField<StatusEvent, &StatusEvent::code>, nullptr, "code", nullptr, kEventGetter, nullptr},
    {SetTextField<StatusEvent, &StatusEvent::code>, nullptr, "code", nullptr, kEventSetter, nullptr},
    {GetTextField<StatusEvent, &StatusEvent::level>, nullptr, "level", nullptr, kEventGetter, nullptr},
    {SetTextField<StatusEvent, &StatusEvent::level>, nullptr, "level", nullptr, kEventSetter, nullptr},
    {CloneThunk<StatusEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {StatusToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
// code and level are not script members of this class; info is the only way to them.
const NativeMethodDesc kNetStatusEventMethods[] = {
    {NetStatusGetInfo, nullptr, "info", nullptr, kEventGetter, nullptr},
    {NetStatusSetInfo, nullptr, "info", nullptr, kEventSetter, nullptr},
    {CloneThunk<NetStatusEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {NetStatusToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
// status is entered with a getter alone, while responseHeaders and responseURL have a row for each
// direction.
const NativeMethodDesc kHTTPStatusEventMethods[] = {
    RD_EVENT_UNBUILT("responseHeaders", kEventGetter), RD_EVENT_UNBUILT("responseHeaders", kEventSetter),
    RD_EVENT_UNBUILT("responseURL", kEventGetter),     RD_EVENT_UNBUILT("responseURL", kEventSetter),
    RD_EVENT_UNBUILT("status", kEventGetter),          RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
const NativeMethodDesc kDataEventMethods[] = {
    RD_EVENT_UNBUILT("data", kEventGetter),
    RD_EVENT_UNBUILT("data", kEventSetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};

} // namespace

// As in the three functions below, the count comes from the array's own size, and the returned
// table is static, so the caller does not free it.
const NativeMethodDesc* GetStatusEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kStatusEventMethods));
    return kStatusEventMethods;
}
const NativeMethodDesc* GetNetStatusEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kNetStatusEventMethods));
    return kNetStatusEventMethods;
}
const NativeMethodDesc* GetHTTPStatusEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kHTTPStatusEventMethods));
    return kHTTPStatusEventMethods;
}
const NativeMethodDesc* GetDataEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kDataEventMethods));
    return kDataEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
