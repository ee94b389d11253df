// flash.events.FocusEvent: construction, members, clone, toString and the creator.
#include "as3/classes/events/FocusEvent.h"

#include <cstring>
#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Carries a focus change between native code and script. CreateFocusEventObject packs its inputs
// into six constructor arguments in the order AS3Constructor reads them, so native and script
// construction fill the fields alike; controllerIdx has no argument slot and is written
// afterwards. Script then reaches the fields through the member thunks, which go through SelfFocus
// first and do nothing more when it has raised an error. relatedObject is the one reference this
// class adds, so destruction, collector visits and cloning each handle it.
FocusEvent::~FocusEvent() {
    relatedObject.Reset();
}

// A related object can lead back to this event through script, and the collector can see such a
// cycle only if the reference is reported here.
void FocusEvent::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Event::VisitChildren(collector, visitor);
    relatedObject.Visit(collector, visitor);
}

// Each field past the base's is guarded by argc, so a short call keeps the defaults: with argc 4,
// relatedObject is read while shiftKey stays false and keyCode 0.
void FocusEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    Event::AS3Constructor(argc, argv);
    if (argc > 3) {
        relatedObject.Reset();
        if (argv[3].IsObject() && argv[3].AsObject()) {
            auto* object = static_cast<AS3Object*>(argv[3].AsObject());
            // An object of another class leaves relatedObject null without an error, unlike the
            // property setter, which raises 1034.
            if (IsOfClassName(object, "flash.display.InteractiveObject"))
                relatedObject = object;
        }
    }
    if (argc > 4)
        shiftKey = argv[4].ToBoolean();
    uint32_t n = 0;
    if (argc > 5 && argv[5].ToUInt32(n))
        keyCode = n;
}

ClassTraits* FocusEvent::GetEventClass() {
    return FindEventClass(GetVM(), "FocusEvent");
}

Event* FocusEvent::Clone() {
    Event* copy = Event::Clone();
    // A null copy, or one of another native type, fails the cast and is returned as it came. The
    // related object itself is shared, not cloned.
    if (auto* f = dynamic_cast<FocusEvent*>(copy)) {
        f->relatedObject = relatedObject;
        f->shiftKey = shiftKey;
        f->keyCode = keyCode;
        f->controllerIdx = controllerIdx;
    }
    return copy;
}

Class* FindOtherEventClass(VM& vm, const char* qualifiedName) {
    // Only an exception raised by this lookup is cleared; one already pending on entry stays for
    // the caller to see.
    const bool pending = vm.IsExceptionPending();
    Class* klass = vm.FindClassByName(qualifiedName, std::strlen(qualifiedName), vm.GetSystemDomain());
    if (!pending && vm.IsExceptionPending())
        vm.ClearException();
    return klass;
}

bool CreateFocusEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type, AS3Object* related,
                            uint8_t controllerIdx, bool shiftKey, uint32_t keyCode, bool extended) {
    Class* klass = extended ? FindOtherEventClass(vm, "rediduduv.rir.FocusEventEx") : nullptr;
    // Reached for a plain event and also when the extended class did not resolve. A missing link
    // in this chain leaves klass null, which ends in false below.
    if (!klass) {
        ClassTraits* ct = FindEventClass(vm, "FocusEvent");
        InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
        klass = it ? it->GetConstructor() : nullptr;
    }
    AS3Value args[6];
    args[0].SetString(type);
    args[1].SetBool(true);
    args[2].SetBool(false);
    if (related)
        args[3].SetObject(related);
    else
        args[3].SetNull();
    args[4].SetBool(shiftKey);
    args[5].SetUInt(keyCode);
    if (!klass || !vm.ConstructInstance(out, klass, 6, args))
        return false;
    auto* made = dynamic_cast<FocusEvent*>(out.Get());
    // Dropping the object here keeps a false result from handing out something that is not a
    // FocusEvent.
    if (!made) {
        out.Reset();
        return false;
    }
    // Also applies after the fallback to the plain class, since the field lives in the native
    // record. Without extended the parameter is ignored and the field stays 0.
    if (extended)
        made->controllerIdx = controllerIdx;
    return true;
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

FocusEvent* SelfFocus(VM& vm, const AS3Value& self) { return SelfAs<FocusEvent>(vm, self); }

void FocusGetDirection(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (SelfFocus(vm, self)) {
        LogNotImplemented("FocusEvent", "directionGet");
        result.SetString(vm.GetStringManager().GetEmptyString());
    }
}
void FocusSetDirection(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (SelfFocus(vm, self))
        LogNotImplemented("FocusEvent", "directionSet");
}
void FocusGetKeyCode(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (FocusEvent* e = SelfFocus(vm, self))
        result.SetUInt(e->keyCode);
}
void FocusSetKeyCode(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    uint32_t n = 0;
    // A value that fails to convert leaves the old keyCode in place.
    if (FocusEvent* e = SelfFocus(vm, self); e && argv[0].ToUInt32(n))
        e->keyCode = n;
}
void FocusGetRelatedObject(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // The downcast holds because the constructor and the setter store only AS3Object pointers, and
    // Clone copies from those.
    if (FocusEvent* e = SelfFocus(vm, self))
        result.SetObject(static_cast<AS3Object*>(e->relatedObject.Get()));
}
void FocusSetRelatedObject(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (FocusEvent* e = SelfFocus(vm, self)) {
        // Anything that is not an object, such as a number, becomes null here, passes the class
        // check and clears the field.
        AS3Object* object = argv[0].IsObject() ? static_cast<AS3Object*>(argv[0].AsObject()) : nullptr;
        if (object && !IsOfClassName(object, "flash.display.InteractiveObject")) {
            vm.ThrowError(ErrorClass::kTypeError, 1034);
            return;
        }
        e->relatedObject = object;
    }
}
void FocusGetShiftKey(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (FocusEvent* e = SelfFocus(vm, self))
        result.SetBool(e->shiftKey);
}
void FocusSetShiftKey(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (FocusEvent* e = SelfFocus(vm, self))
        e->shiftKey = argv[0].ToBoolean();
}
void FocusClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Clone's reference passes straight to result; adding another would leak the copy.
    if (FocusEvent* e = SelfFocus(vm, self))
        result.SetObjectNoAddRef(e->Clone());
}
void FocusToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FocusEvent* e = SelfFocus(vm, self);
    if (!e)
        return;
    static const char* const kNames[] = {"type",          "bubbles",  "cancelable", "eventPhase",
                                         "relatedObject", "shiftKey", "keyCode"};
    // The fixed name is printed even for a subclass that overrides GetClassName. Properties appear
    // in the order of kNames.
    FormatEventText(vm, e, kNames, result, "FocusEvent");
}


// A readable and writable property takes two rows under one name. The setter shape declares one
// argument, so setters read argv[0] without checking argc.
const NativeMethodDesc kFocusEventMethods[] = {
    {FocusGetDirection, nullptr, "direction", nullptr, kEventGetter, nullptr},
    {FocusSetDirection, nullptr, "direction", nullptr, kEventSetter, nullptr},
    {FocusGetKeyCode, nullptr, "keyCode", nullptr, kEventGetter, nullptr},
    {FocusSetKeyCode, nullptr, "keyCode", nullptr, kEventSetter, nullptr},
    {FocusGetRelatedObject, nullptr, "relatedObject", nullptr, kEventGetter, nullptr},
    {FocusSetRelatedObject, nullptr, "relatedObject", nullptr, kEventSetter, nullptr},
    {FocusGetShiftKey, nullptr, "shiftKey", nullptr, kEventGetter, nullptr},
    {FocusSetShiftKey, nullptr, "shiftKey", nullptr, kEventSetter, nullptr},
    {FocusClone, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {FocusToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};

} // namespace

// The count comes from the array, now 10, so a new row needs no other change.
const NativeMethodDesc* GetFocusEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kFocusEventMethods));
    return kFocusEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
