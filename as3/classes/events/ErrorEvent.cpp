// flash.events.ErrorEvent, AsyncErrorEvent and IOErrorEvent: construction, clones, the text forms,
// and the unbuilt members of the error classes that share their records.
#include "as3/classes/events/ErrorEvent.h"

#include <cstddef>
#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Builds, copies and prints the error events, and supplies the member tables for them and for the
// classes that share their records. Constructors and clones run the base version first and then
// add their own part, so an IOErrorEvent passes through ErrorEvent and TextEvent before its own
// text is set. IOErrorEvent keeps that text apart from the inherited one, and its thunks use its
// own. AsyncErrorEvent's error is bound by offset instead, with no thunk.
void ErrorEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    // TextEvent's constructor takes the text from argument 3 and runs Event's.
    TextEvent::AS3Constructor(argc, argv);
    if (argc > 4) {
        const AS3Value& id = argv[4];
        // The id is accepted by kind and not converted, so the string "5" leaves errorID
        // unchanged. A uint keeps its bits, so 4294967295 is stored as -1.
        if (id.GetKind() == AS3Value::kInt)
            errorID = id.AsInt();
        else if (id.GetKind() == AS3Value::kUInt)
            errorID = int32_t(id.AsUInt());
    }
}

ClassTraits* ErrorEvent::GetEventClass() {
    return FindEventClass(GetVM(), "ErrorEvent");
}

Event* ErrorEvent::Clone() {
    Event* copy = TextEvent::Clone();
    // The id is not among the three arguments that Event's clone passes on, so it is copied here.
    // A null copy fails the cast and is returned as it is.
    if (auto* e = dynamic_cast<ErrorEvent*>(copy))
        e->errorID = errorID;
    return copy;
}

AsyncErrorEvent::~AsyncErrorEvent() {
    // The slot owns a reference to the object script stored there, and this gives it up.
    ReleaseDeclaredObject(error);
}

ClassTraits* AsyncErrorEvent::GetEventClass() {
    return FindEventClass(GetVM(), "AsyncErrorEvent");
}

// Starting from the VM's empty string gives the text getter a string to return even if the
// constructor gets no text.
IOErrorEvent::IOErrorEvent(InstanceTraits* traits)
    : ErrorEvent(traits), errorText(traits->GetVM().GetStringManager().GetEmptyString()) {}

void IOErrorEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    ErrorEvent::AS3Constructor(argc, argv);
    if (argc > 3) {
        // Argument 3 is used twice: TextEvent has already taken it as the inherited text, and here
        // it is converted again for errorText. The local s keeps errorText unchanged if the
        // conversion fails.
        RIr::ASString s = GetVM().GetStringManager().GetEmptyString();
        if (argv[3].ToString(s))
            errorText = s;
    }
}

ClassTraits* IOErrorEvent::GetEventClass() {
    return FindEventClass(GetVM(), "IOErrorEvent");
}

Event* IOErrorEvent::Clone() {
    Event* copy = ErrorEvent::Clone();
    // The base clone brings over errorID, so just the separate text is left to copy.
    if (auto* e = dynamic_cast<IOErrorEvent*>(copy))
        e->errorText = errorText;
    return copy;
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

void ErrorGetErrorID(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ErrorEvent* e = SelfAs<ErrorEvent>(vm, self))
        result.SetInt(e->errorID);
}
void ErrorToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // The text names ErrorEvent, while the inherited Event::ToString would take its name from
    // GetClassName, which returns "Event" for this record.
    static const char* const kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "text", "errorID"};
    if (ErrorEvent* e = SelfAs<ErrorEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "ErrorEvent");
}
void IOErrorGetText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Reads errorText, not the text held by TextEvent; the two can differ once script has assigned
    // the property.
    if (IOErrorEvent* e = SelfAs<IOErrorEvent>(vm, self))
        result.SetString(e->errorText);
}
void IOErrorSetText(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    IOErrorEvent* e = SelfAs<IOErrorEvent>(vm, self);
    if (!e)
        return;
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    AS3Value::ToStringOrNull(s, vm.GetStringManager(), argv[0]);
    // Writes just this class's text, so the inherited one keeps what the constructor gave it.
    e->errorText = s;
}
void IOErrorToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"type", "bubbles", "text"};
    if (IOErrorEvent* e = SelfAs<IOErrorEvent>(vm, self))
        FormatEventText(vm, e, kNames, result, "IOErrorEvent");
}

const NativeMethodDesc kErrorEventMethods[] = {
    {ErrorGetErrorID, nullptr, "errorID", nullptr, kEventGetter, nullptr},
    {CloneThunk<ErrorEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {ErrorToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
// The two "text" rows form one property: the same name with a getter and a setter kind.
const NativeMethodDesc kIOErrorEventMethods[] = {
    {IOErrorGetText, nullptr, "text", nullptr, kEventGetter, nullptr},
    {IOErrorSetText, nullptr, "text", nullptr, kEventSetter, nullptr},
    {CloneThunk<IOErrorEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {IOErrorToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};
const NativeMethodDesc kUnbuiltErrorEventMethods[] = {
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
// Differs from the shared unbuilt table by the subErrorID row, which is why this class has its
// own.
const NativeMethodDesc kDRMErrorEventMethods[] = {
    RD_EVENT_UNBUILT("subErrorID", kEventGetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};

// The records are single-inheritance chains, laid out at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const NativeMemberDesc kAsyncErrorEventMembers[] = {
    {"error", nullptr, PackMember(uint32_t(offsetof(AsyncErrorEvent, error)), kBindObject)},
};
#pragma GCC diagnostic pop

} // namespace

const NativeMethodDesc* GetErrorEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kErrorEventMethods));
    return kErrorEventMethods;
}
const NativeMethodDesc* GetIOErrorEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kIOErrorEventMethods));
    return kIOErrorEventMethods;
}
const NativeMethodDesc* GetUnbuiltErrorEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kUnbuiltErrorEventMethods));
    return kUnbuiltErrorEventMethods;
}
const NativeMethodDesc* GetDRMErrorEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kDRMErrorEventMethods));
    return kDRMErrorEventMethods;
}
// These are member rows bound by offset, not method rows, so the return type differs from the
// getters above.
const NativeMemberDesc* GetAsyncErrorEventInstanceMembers(uint16_t& count) {
    count = uint16_t(std::size(kAsyncErrorEventMembers));
    return kAsyncErrorEventMembers;
}

} // namespace AS3
} // namespace Rediduduv
