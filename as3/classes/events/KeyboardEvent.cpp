// flash.events.KeyboardEvent: construction with its type check, the modifier bits as Boolean
// members, the key location derivation, clone, toString and the player-side creator.
#include "as3/classes/events/KeyboardEvent.h"

#include <cstring>
#include <iterator>

#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/rir/Extensions.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Builds keyboard events by two routes and exposes their fields to script. Script construction
// reads up to eleven arguments and accepts only the two key types; the player route constructs an
// event with just a type, then overwrites its fields from an input record. That order matters,
// since the constructor zeroes the codes and the location. Shift, Ctrl, Alt and the extended-key
// mark share one modifier byte, which the Boolean members and the location rule both read. A
// negative keyLocation means it is not yet worked out, and GetKeyLocation then derives and stores
// it.
void KeyboardEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    SetFlag(kBubbles, true);
    SetFlag(kCancelable, false);
    charCode = 0;
    keyCode = 0;
    keyLocation = 0;
    // Clears just these three bits; others in the byte, such as the extended-key bit, survive
    // construction.
    modifiers = uint8_t(modifiers & ~(PlayerEventRecord::kShift | PlayerEventRecord::kCtrl | PlayerEventRecord::kAlt));
    // From the last argument down, so ctrlKeyValue decides Ctrl whenever it is given.
    if (argc > 10)
        SetModifier(PlayerEventRecord::kCtrl, argv[10].ToBoolean());
    if (argc > 9)
        SetModifier(PlayerEventRecord::kCtrl, argv[9].ToBoolean());
    if (argc > 8)
        SetModifier(PlayerEventRecord::kShift, argv[8].ToBoolean());
    if (argc > 7)
        SetModifier(PlayerEventRecord::kAlt, argv[7].ToBoolean());
    // Runs last among the Ctrl writers, so its value stands: argument 6 false with argument 10
    // true leaves the Ctrl bit clear.
    if (argc > 6)
        SetModifier(PlayerEventRecord::kCtrl, argv[6].ToBoolean());
    uint32_t n = 0;
    // A failed conversion here, or in the two blocks below, ends construction at once: the base
    // constructor and the type check are then not reached.
    if (argc > 5) {
        if (!argv[5].ToUInt32(n))
            return;
        keyLocation = int32_t(n);
    }
    if (argc > 4) {
        if (!argv[4].ToUInt32(n))
            return;
        keyCode = n;
    }
    if (argc > 3) {
        if (!argv[3].ToUInt32(n))
            return;
        charCode = n;
    }
    Event::AS3Constructor(argc, argv);
    // A pending exception from the base constructor must stop here, so that the type check neither
    // reads a half-built event nor raises a second error over the first.
    if (vm.IsExceptionPending())
        return;
    const char* type = GetType().ToCStr();
    // The comparison is exact and case-sensitive, so "KeyDown" is rejected. It has to follow the
    // base constructor, which handles the type argument.
    if (std::strcmp(type, "keyDown") != 0 && std::strcmp(type, "keyUp") != 0)
        vm.ThrowError(ErrorClass::kTypeError, 1508);
}

ClassTraits* KeyboardEvent::GetEventClass() {
    return FindEventClass(GetVM(), "KeyboardEvent");
}

Event* KeyboardEvent::Clone() {
    Event* copy = Event::Clone();
    if (auto* k = dynamic_cast<KeyboardEvent*>(copy)) {
        k->eventCode = eventCode;
        k->wideChar = wideChar;
        k->keyCode = keyCode;
        k->charCode = charCode;
        k->nestingIdx = nestingIdx;
        k->controllerByte = controllerByte;
        // The whole byte is copied, extended-key bit included, so a copy whose location is still
        // negative derives the same answer as the source.
        k->modifiers = modifiers;
        k->wheelDelta = wheelDelta;
        k->keyLocation = keyLocation;
    }
    return copy;
}

namespace {

// The key's own place: Shift, Control and Alt on the left (1) or, with the extended-key bit, on
// the right (2); the number pad's digits and operators (3); every other key standard (0).
// Whether a modifier is held says nothing about where the key is: a Shift released is still
// the left Shift, a letter typed with Shift held is still a standard key.
// The cursor block and Enter exist twice, told apart by the extended-key bit as keyboards
// report them: the pad's cursor keys (Num Lock off) come without it, the pad's Enter with it.
int32_t KeyLocationOf(uint32_t keyCode, uint8_t modifiers) {
    const bool extended = (modifiers & PlayerEventRecord::kExtendedKey) != 0;
    // Key code 16 gives 1 without the extended bit and 2 with it.
    if (keyCode >= 16 && keyCode <= 18)
        return extended ? 2 : 1;
    if (keyCode >= 96 && keyCode <= 111)
        return 3;
    if (keyCode == 13)
        return extended ? 3 : 0;
    // The extended bit works the opposite way from Enter above: code 37 without it belongs to the
    // pad and gives 3, with it gives 0, while code 13 gives 0 without it and 3 with it.
    if (keyCode == 12 || (keyCode >= 33 && keyCode <= 40) || keyCode == 45 || keyCode == 46)
        return extended ? 0 : 3;
    return 0;
}

} // namespace

uint32_t KeyboardEvent::GetKeyLocation() {
    // Once stored, the location is no longer tied to the key: changing keyCode or the modifiers
    // afterwards does not recompute it.
    if (keyLocation < 0)
        keyLocation = KeyLocationOf(keyCode, modifiers);
    return uint32_t(keyLocation);
}

void KeyboardEvent::SetFromRecord(const PlayerEventRecord& record) {
    eventCode = record.eventCode;
    wideChar = record.wideChar;
    keyCode = record.keyCode;
    nestingIdx = record.nestingIdx;
    controllerByte = record.controllerIdx;
    modifiers = record.modifiers;
    wheelDelta = record.wheelDelta;
    // The record's own ASCII code wins; the key code and modifiers are translated only when it is
    // zero.
    uint32_t ascii = record.asciiCode ? record.asciiCode : KeyCodeToAscii(record.keyCode, record.modifiers);
    // A wide character outranks both ASCII sources: wideChar 233 gives charCode 233 whatever the
    // ASCII code is, and wideChar 0 falls back to ascii.
    charCode = record.wideChar ? record.wideChar : ascii;
    // Worked out at once, replacing the 0 left by the constructor; that 0 would otherwise count as
    // a settled standard location, because only negative values are derived later.
    keyLocation = KeyLocationOf(record.keyCode, record.modifiers);
}

bool CreateKeyboardEventObject(GCPtr<AS3Object>& out, VM& vm, const PlayerEventRecord& record,
                               const RIr::ASString& type, AS3Object* target) {
    const bool extended = ExtensionsEnabled(vm);
    Class* klass = extended ? FindOtherEventClass(vm, "rediduduv.rir.KeyboardEventEx") : nullptr;
    // Covers both extensions being off and the extended class not being found, so a plain event is
    // still produced.
    if (!klass) {
        ClassTraits* ct = FindEventClass(vm, "KeyboardEvent");
        InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
        klass = it ? it->GetConstructor() : nullptr;
    }
    AS3Value arg;
    arg.SetString(type);
    // Only the type is passed, so the constructor's check on the two key types applies to player
    // events as well.
    if (!klass || !vm.ConstructInstance(out, klass, 1, &arg))
        return false;
    auto* e = dynamic_cast<KeyboardEvent*>(out.Get());
    if (!e) {
        // An object of the wrong class is dropped, so this failure leaves out empty.
        out.Reset();
        return false;
    }
    e->SetTarget(target);
    // Must come after construction, which would otherwise reset the codes and the location.
    e->SetFromRecord(record);
    e->SetFlag(Event::kBubbles, true);
    e->SetFlag(Event::kCancelable, false);
    // The cast is null for a plain event, even with extensions on. The index byte is sign-extended
    // before it becomes unsigned: 3 stays 3, while 255 becomes -1 and is stored as 4294967295.
    if (auto* ex = extended ? dynamic_cast<KeyboardEventEx*>(e) : nullptr)
        ex->controllerIdx = uint32_t(int32_t(int8_t(record.controllerIdx)));
    return true;
}

// ---- Member thunks ------------------------------------------------------------------------------

namespace {

KeyboardEvent* SelfKey(VM& vm, const AS3Value& self) { return SelfAs<KeyboardEvent>(vm, self); }

// Each pair reads or writes one bit of the shared modifier byte, so setting one modifier from
// script leaves the others alone.
#define RD_KEY_BIT(Name, bit)                                                                           \
    void KeyGet##Name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {            \
        if (KeyboardEvent* e = SelfKey(vm, self))                                                       \
            result.SetBool(e->HasModifier(bit));                                                        \
    }                                                                                                   \
    void KeySet##Name(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {              \
        if (KeyboardEvent* e = SelfKey(vm, self))                                                       \
            e->SetModifier(bit, argv[0].ToBoolean());                                                   \
    }
RD_KEY_BIT(AltKey, PlayerEventRecord::kAlt)
RD_KEY_BIT(CtrlKey, PlayerEventRecord::kCtrl)
RD_KEY_BIT(ShiftKey, PlayerEventRecord::kShift)
#undef RD_KEY_BIT

void KeyGetCharCode(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (KeyboardEvent* e = SelfKey(vm, self))
        result.SetUInt(e->charCode);
}
void KeySetCharCode(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    uint32_t n = 0;
    // The receiver is checked before the argument is converted, and a failed conversion leaves the
    // old code in place.
    if (KeyboardEvent* e = SelfKey(vm, self); e && argv[0].ToUInt32(n))
        e->charCode = n;
}
void KeyGetKeyCode(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (KeyboardEvent* e = SelfKey(vm, self))
        result.SetUInt(e->keyCode);
}
void KeySetKeyCode(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    uint32_t n = 0;
    if (KeyboardEvent* e = SelfKey(vm, self); e && argv[0].ToUInt32(n))
        e->keyCode = n;
}
void KeyGetKeyLocation(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (KeyboardEvent* e = SelfKey(vm, self))
        result.SetUInt(e->GetKeyLocation());
}
void KeySetKeyLocation(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    uint32_t n = 0;
    // Values from 2147483648 up turn negative when stored, which GetKeyLocation treats as not yet
    // derived.
    if (KeyboardEvent* e = SelfKey(vm, self); e && argv[0].ToUInt32(n))
        e->keyLocation = int32_t(n);
}
void KeyClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (KeyboardEvent* e = SelfKey(vm, self))
        result.SetObjectNoAddRef(e->Clone());
}
void KeyToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    KeyboardEvent* e = SelfKey(vm, self);
    if (!e)
        return;
    static const char* const kNames[] = {"type",    "bubbles",     "cancelable", "eventPhase", "charCode",
                                         "keyCode", "keyLocation", "ctrlKey",    "altKey",     "shiftKey"};
    FormatEventText(vm, e, kNames, result, "KeyboardEvent");
}
void KeyUpdateAfterEvent(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (SelfKey(vm, self))
        LogNotImplemented("KeyboardEvent", "updateAfterEvent");
}


const NativeArgType* const kKeySigEvent[] = {&kArgTypeEvent};

// commandKey, controlKey and ctrlKey are bound to the same pair of thunks, so writing one changes
// what all three read. Gesture events differ here and keep a separate field for each.
const NativeMethodDesc kKeyboardEventMethods[] = {
    {KeyGetAltKey, kSigBoolean, "altKey", nullptr, kEventGetter, nullptr},
    {KeySetAltKey, kSigVoidOfBoolean, "altKey", nullptr, kEventSetter, nullptr},
    {KeyGetCharCode, kSigUInt, "charCode", nullptr, kEventGetter, nullptr},
    {KeySetCharCode, kSigVoidOfUInt, "charCode", nullptr, kEventSetter, nullptr},
    {KeyGetCtrlKey, kSigBoolean, "commandKey", nullptr, kEventGetter, nullptr},
    {KeySetCtrlKey, kSigVoidOfBoolean, "commandKey", nullptr, kEventSetter, nullptr},
    {KeyGetCtrlKey, kSigBoolean, "controlKey", nullptr, kEventGetter, nullptr},
    {KeySetCtrlKey, kSigVoidOfBoolean, "controlKey", nullptr, kEventSetter, nullptr},
    {KeyGetCtrlKey, kSigBoolean, "ctrlKey", nullptr, kEventGetter, nullptr},
    {KeySetCtrlKey, kSigVoidOfBoolean, "ctrlKey", nullptr, kEventSetter, nullptr},
    {KeyGetKeyCode, kSigUInt, "keyCode", nullptr, kEventGetter, nullptr},
    {KeySetKeyCode, kSigVoidOfUInt, "keyCode", nullptr, kEventSetter, nullptr},
    {KeyGetKeyLocation, kSigUInt, "keyLocation", nullptr, kEventGetter, nullptr},
    {KeySetKeyLocation, kSigVoidOfUInt, "keyLocation", nullptr, kEventSetter, nullptr},
    {KeyGetShiftKey, kSigBoolean, "shiftKey", nullptr, kEventGetter, nullptr},
    {KeySetShiftKey, kSigVoidOfBoolean, "shiftKey", nullptr, kEventSetter, nullptr},
    {KeyClone, kKeySigEvent, "clone", nullptr, kEventCall0, nullptr},
    {KeyToString, kSigString, "toString", nullptr, kEventCall0, nullptr},
    {KeyUpdateAfterEvent, kSigVoid, "updateAfterEvent", nullptr, kEventCall0, nullptr},
};

} // namespace

const NativeMethodDesc* GetKeyboardEventInstanceMethods(uint16_t& count) {
    count = uint16_t(std::size(kKeyboardEventMethods));
    return kKeyboardEventMethods;
}

} // namespace AS3
} // namespace Rediduduv
