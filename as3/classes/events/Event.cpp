// flash.events.Event: construction from script arguments, clone, formatToString and the member
// thunks of the class.
#include "as3/classes/events/Event.h"

#include <cstring>
#include <new>

#include "as3/classes/events/EventClassTable.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringBuilder.h"

namespace Rediduduv {
namespace AS3 {

// Implements the base of the event records: its state, its construction from script arguments,
// cloning, text output and the thunks script calls. A script call enters a thunk, which checks the
// receiver through SelfEvent and then calls the Event method. Clone builds the copy through the
// class that the virtual GetEventClass names, so subclasses reuse it and add their own fields
// afterwards. Failures in the constructor and in text output stay pending in the VM, whereas Clone
// clears them and returns null or keeps the native values.
Event::Event(InstanceTraits* traits)
    : Instance(traits), type_(traits->GetVM().GetStringManager().GetEmptyString()) {}

Event::~Event() {
    target_.Reset();
    currentTarget_.Reset();
}

void Event::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    // Both targets have to be reported along with what the base holds, as they are references the
    // collector would otherwise not learn of from this object.
    currentTarget_.Visit(collector, visitor);
    target_.Visit(collector, visitor);
}

Event* Event::FromValue(const AS3Value& value) {
    // An object value can still carry a null pointer, so both are tested. The dynamic_cast then
    // turns objects of other classes into null as well.
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<Event*>(static_cast<AS3Object*>(value.AsObject()));
}

void Event::AS3Constructor(uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    // Type is required, and returning here leaves the event's fields unchanged.
    if (argc == 0) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return;
    }
    // Arguments are taken from last to first, so the type conversion, the one step here that can
    // fail, comes after both flags are set. An absent argument leaves its flag alone: with argc 2,
    // bubbles is set and cancelable is not touched.
    if (argc >= 3)
        SetFlag(kCancelable, argv[2].ToBoolean());
    if (argc >= 2)
        SetFlag(kBubbles, argv[1].ToBoolean());
    // A failed conversion leaves type_ as it was, with the exception for the caller to see.
    RIr::ASString type = vm.GetStringManager().GetEmptyString();
    if (argv[0].ToString(type))
        type_ = type;
}

bool Event::IsScriptDefined() const {
    // True when the traits carry the ABC flag, meaning the class comes from script bytecode. Clone
    // uses this to decide whether properties must be read through the VM.
    return (traits_->GetFlags() & Traits::kFlagAbc) != 0;
}

// Subclasses override this to choose the class that Clone constructs.
ClassTraits* Event::GetEventClass() {
    return GetEventClassTraits(GetVM());
}

namespace {

// A public property read on the event; false when the name does not resolve or the read raised.
bool ReadEventProperty(VM& vm, AS3Object* object, const char* name, AS3Value& out) {
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                        AS3Value(vm.GetStringManager().CreateFromCString(name)));
    // The pending check is needed besides the return value, because a getter written in script may
    // raise during the read.
    return object->GetProperty(mn, out) && !vm.IsExceptionPending();
}

} // namespace

void Event::CopyCloneFields(Event* copy) {
    copy->currentTarget_ = currentTarget_;
    copy->target_ = target_;
    // Just the dispatch state is carried over. The copy's bubbles and cancelable bits were set by
    // its constructor, possibly from values a script class overrides, so the mask keeps them.
    constexpr uint8_t kCopied = kDefaultPrevented | kStopPropagation | kStopImmediatePropagation;
    copy->flags_ = uint8_t((copy->flags_ & ~kCopied) | (flags_ & kCopied));
    copy->eventPhase_ = eventPhase_;
}

Event* Event::Clone() {
    VM& vm = GetVM();
    // The native values go in first and serve as the fallback for a property that cannot be read
    // below.
    AS3Value args[3];
    args[0].SetString(type_);
    args[1].SetBool(HasFlag(kBubbles));
    args[2].SetBool(HasFlag(kCancelable));
    bool script = IsScriptDefined();
    // A script class may override these getters, so what script would see wins over the native
    // fields.
    if (script) {
        static const char* const kNames[3] = {"type", "bubbles", "cancelable"};
        for (int i = 0; i < 3; ++i) {
            AS3Value v;
            if (ReadEventProperty(vm, this, kNames[i], v))
                args[i] = v;
            else if (vm.IsExceptionPending())
                vm.ClearException();
        }
    }
    ClassTraits* ct = GetEventClass();
    // Each step tolerates null, so a class that cannot be resolved ends in the failure branch
    // below and not in a crash.
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    Class* klass = it ? it->GetConstructor() : nullptr;
    AS3Value made;
    // Construct receives exactly three arguments, so whatever a subclass adds beyond them must be
    // copied in its own Clone.
    if (!klass || !klass->Construct(made, 3, args)) {
        if (vm.IsExceptionPending())
            vm.ClearException();
        return nullptr;
    }
    Event* copy = FromValue(made);
    if (!copy)
        return nullptr;
    // Runs before the script reads below, so a target or phase that cannot be read keeps the
    // native value.
    CopyCloneFields(copy);
    if (script) {
        // v is reused for the three reads, but each use is guarded by the read's own result, so a
        // failed read does not pass on the previous value.
        AS3Value v;
        if (ReadEventProperty(vm, this, "target", v) && v.IsObject())
            copy->target_ = v.AsObject();
        if (ReadEventProperty(vm, this, "currentTarget", v) && v.IsObject())
            copy->currentTarget_ = v.AsObject();
        if (ReadEventProperty(vm, this, "eventPhase", v) && v.ConvertToUInt32InPlace())
            copy->eventPhase_ = v.AsUInt();
        // Clone leaves no exception behind: a raising getter costs the copy that property's script
        // value, not the whole clone.
        if (vm.IsExceptionPending())
            vm.ClearException();
    }
    // The local made also holds the copy and lets go on return, so this extra reference is the one
    // handed to the caller, who must release it.
    copy->AddRef();
    return copy;
}

bool Event::FormatToString(AS3Value& out, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    StringManager& sm = vm.GetStringManager();
    if (argc == 0) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return false;
    }
    // Every piece goes through one formatting buffer, so an over-long text is cut to 1023 bytes.
    char piece[1024];
    // Argument 0 is the class name and the rest are property names. For example, "Event", "type",
    // "bubbles" on a click event that bubbles gives [Event type="click" bubbles=true].
    RIr::ASString text = sm.GetEmptyString();
    if (!argv[0].ToString(text))
        return false;
    StringBuilder buffer;
    FormatToBuffer(piece, sizeof piece, "[%s", text.ToCStr());
    buffer.AppendBuffer(piece, ptrdiff_t(strlen(piece)));
    // The receiver is wrapped as a value so that properties resolve as they do for script,
    // overridden getters included.
    AS3Value self(static_cast<GCObject*>(this));
    for (uint32_t i = 1; i < argc; ++i) {
        RIr::ASString name = sm.GetEmptyString();
        if (!argv[i].ToString(name))
            return false;
        Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(name));
        PropRef ref;
        vm.FindPropertyBinding(self, mn, AS3Object::kModeGet, ref);
        // Checked before IsFound so that an error raised by the lookup itself is not replaced by
        // the ReferenceError.
        if (vm.IsExceptionPending())
            return false;
        if (!ref.IsFound()) {
            vm.ThrowError(ErrorClass::kReferenceError, 1069);
            return false;
        }
        AS3Value value;
        if (!ref.GetValue(vm, value, false))
            return false;
        FormatToBuffer(piece, sizeof piece, " %s=", name.ToCStr());
        buffer.AppendBuffer(piece, ptrdiff_t(strlen(piece)));
        RIr::ASString valueText = sm.GetEmptyString();
        if (!value.ToString(valueText))
            return false;
        // Quotes depend on the kind of the value, not on its text: the string "2" prints as "2" in
        // quotes and the number 2 prints bare.
        FormatToBuffer(piece, sizeof piece, value.IsString() ? "\"%s\"" : "%s", valueText.ToCStr());
        buffer.AppendBuffer(piece, ptrdiff_t(strlen(piece)));
    }
    buffer.AppendBuffer("]", 1);
    // out is written only here, so a false return leaves the caller's value alone.
    out.SetString(sm.CreateCopyFromCString(buffer.ToCStr()));
    return true;
}

bool Event::ToString(AS3Value& out) {
    StringManager& sm = GetVM().GetStringManager();
    AS3Value args[5];
    // GetClassName is virtual, so a subclass can change the name while keeping the same four
    // properties. All five go through FormatToString as if script had passed them.
    args[0].SetString(sm.CreateFromCString(GetClassName()));
    args[1].SetString(sm.CreateFromCString("type"));
    args[2].SetString(sm.CreateFromCString("bubbles"));
    args[3].SetString(sm.CreateFromCString("cancelable"));
    args[4].SetString(sm.CreateFromCString("eventPhase"));
    return FormatToString(out, 5, args);
}

bool EventInstanceTraits::MakeInstance(AS3Value& out) {
    // The size must be raised before AllocInstance, since the block has to hold a whole Event.
    if (GetInstanceSize() < sizeof(Event))
        SetInstanceSize(sizeof(Event));
    void* block = AllocInstance();
    if (!block)
        return false;
    // The new object already carries the reference that out takes over; adding one more would keep
    // it alive for good.
    out.SetObjectNoAddRef(::new (block) Event(this));
    return true;
}

bool EventInstanceTraits::MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    return MakeNativeSubclassInstance<Event>(layout, out);
}

void EventInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    // AS3Constructor is virtual, so a subclass record runs its own version from here. An object
    // that is not an Event is passed over.
    if (Event* e = dynamic_cast<Event*>(object))
        e->AS3Constructor(argc, argv);
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

// The event behind this; TypeError 1034 for a receiver of another kind.
Event* SelfEvent(VM& vm, const AS3Value& self) {
    Event* e = Event::FromValue(self);
    if (!e)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return e;
}

void EventGetBubbles(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        result.SetBool(e->HasFlag(Event::kBubbles));
}
void EventGetCancelable(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        result.SetBool(e->HasFlag(Event::kCancelable));
}
void EventGetCurrentTarget(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        result.SetObject(e->GetCurrentTarget());
}
void EventGetEventPhase(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        result.SetUInt(e->GetEventPhase());
}
void EventGetTarget(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        result.SetObject(e->GetTarget());
}
void EventGetType(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        result.SetString(e->GetType());
}
void EventCloneThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self)) {
        Event* copy = e->Clone();
        // Clone has already taken a reference for its caller, so the result adopts it without
        // adding another.
        result.SetObjectNoAddRef(copy);
    }
}
void EventFormatToStringThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (Event* e = SelfEvent(vm, self)) {
        // The text is built in a local so that a failure leaves result untouched.
        AS3Value text;
        if (e->FormatToString(text, argc, argv))
            result = text;
    }
}
void EventIsDefaultPreventedThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        result.SetBool(e->HasFlag(Event::kDefaultPrevented));
}
void EventPreventDefaultThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        e->PreventDefault();
}
void EventStopImmediatePropagationThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        e->SetFlag(Event::kStopImmediatePropagation, true);
}
void EventStopPropagationThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self))
        e->SetFlag(Event::kStopPropagation, true);
}
void EventToStringThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Event* e = SelfEvent(vm, self)) {
        AS3Value text;
        if (e->ToString(text))
            result = text;
    }
}

constexpr uint32_t kEventGetter = PackMethod(NativeMethodDesc::kGetter, 0, 0);

const NativeArgType* const kEvSigObject[] = {&kArgTypeObject};
const NativeArgType* const kEvSigEvent[] = {&kArgTypeEvent};

// The rows for methods without arguments pass 0, 0 to PackMethod. formatToString leaves them out
// because it takes a variable number of names, and its thunk is the one here that uses argc.
const NativeMethodDesc kEventMethods[] = {
    {EventGetBubbles, kSigBoolean, "bubbles", nullptr, kEventGetter, nullptr},
    {EventGetCancelable, kSigBoolean, "cancelable", nullptr, kEventGetter, nullptr},
    {EventGetCurrentTarget, kEvSigObject, "currentTarget", nullptr, kEventGetter, nullptr},
    {EventGetEventPhase, kSigUInt, "eventPhase", nullptr, kEventGetter, nullptr},
    {EventGetTarget, kEvSigObject, "target", nullptr, kEventGetter, nullptr},
    {EventGetType, kSigString, "type", nullptr, kEventGetter, nullptr},
    {EventCloneThunk, kEvSigEvent, "clone", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {EventFormatToStringThunk, nullptr, "formatToString", nullptr, PackMethod(NativeMethodDesc::kMethod),
     nullptr},
    {EventIsDefaultPreventedThunk, kSigBoolean, "isDefaultPrevented", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {EventPreventDefaultThunk, kSigVoid, "preventDefault", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {EventStopImmediatePropagationThunk, kSigVoid, "stopImmediatePropagation", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {EventStopPropagationThunk, kSigVoid, "stopPropagation", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {EventToStringThunk, kSigString, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};

const NativeMethodDesc kSyncEventMethods[] = {
    {VM::NotImplementedStub, nullptr, "clone", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {VM::NotImplementedStub, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0),
     nullptr},
};

} // namespace

const NativeMethodDesc* GetSyncEventInstanceMethods(uint16_t& count) {
    count = uint16_t(sizeof kSyncEventMethods / sizeof kSyncEventMethods[0]);
    return kSyncEventMethods;
}

const NativeMethodDesc* GetEventInstanceMethods(uint16_t& count) {
    count = uint16_t(sizeof kEventMethods / sizeof kEventMethods[0]);
    return kEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
