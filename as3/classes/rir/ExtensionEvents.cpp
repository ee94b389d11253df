// MouseEventEx, KeyboardEventEx, FocusEventEx, TextEventEx, GamePadAnalogEvent and IMEEventEx:
// records over the flash.events ones, the index members and copies, the pad event's constructor,
// the constants and the IME event's creator.
#include "as3/classes/rir/ExtensionEvents.h"

#include <cstring>

#include "as3/classes/events/EventThunks.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Adds event classes that extend the flash.events ones with index, analog and message fields.
// Property access goes through small templates that check the receiver and then read or write one
// member, and the tables bind these to script names. Each declaration joins a table, its
// constants, a parent descriptor and a factory, and the record at the end of the file is built
// from it. At run time an event finds its script class by qualified name, so the names in the
// GetEventClass methods must match the declarations. Clone overrides carry added fields into
// copies, and one function builds IME events for native callers.
ClassTraits* ExEvClassTraits(VM& vm, const char* name) {
    Class* klass = FindOtherEventClass(vm, name);
    return klass ? klass->GetClassTraits() : nullptr;
}

// The parent has to be loaded before the class is made, since its descriptor below is little more
// than a name to look up. T chooses the C++ event type that the instance traits create.
template <class T> ClassTraits* MakeExEventClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    return MakeNativeClassOf<NativeClass, EventRecordInstanceTraits<T>>(vm, desc);
}

// The member pointer is a template argument, so each field gets its own plain function that fits
// the thunk signature of the method tables. If the receiver is not an E, result is left untouched.
template <class E, uint32_t E::*Field>
void ExEvGetIndex(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (E* e = SelfAs<E>(vm, self))
        result.SetUInt(e->*Field);
}

// The value is converted into a local first, so a failed conversion leaves the field as it was.
// The receiver is tested before the argument, so with a wrong receiver no conversion runs. argv[0]
// is read without a count check and depends on the setter signature in the tables.
template <class E, uint32_t E::*Field>
void ExEvSetIndex(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    uint32_t n = 0;
    if (E* e = SelfAs<E>(vm, self); e && argv[0].ToUInt32(n))
        e->*Field = n;
}

template <class E, double E::*Field>
void ExEvGetNumber(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (E* e = SelfAs<E>(vm, self))
        result.SetNumber(e->*Field);
}

// Follows the same order as the index setter, with the receiver first and the conversion second,
// but stores a double so that fractional values are kept.
template <class E, double E::*Field>
void ExEvSetNumber(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    double n = 0.0;
    if (E* e = SelfAs<E>(vm, self); e && argv[0].ToNumber(n))
        e->*Field = n;
}

void ExEvPadToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    GamePadAnalogEvent* e = SelfAs<GamePadAnalogEvent>(vm, self);
    if (!e)
        return;
    // Names the properties to print: four from the base event, then the four this class adds. The
    // entries are script property names, so a renamed accessor in the method table must be renamed
    // here as well.
    static const char* const kNames[] = {"type", "bubbles",       "cancelable", "eventPhase",
                                         "code", "controllerIdx", "xvalue",     "yvalue"};
    FormatEventText(vm, e, kNames, result);
}

void ExEvGetMessage(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (IMEEventEx* e = SelfAs<IMEEventEx>(vm, self))
        result.SetString(e->message);
}

// s starts as the empty string only to give the conversion a target. message is replaced only when
// the conversion succeeds, so an argument whose conversion raises leaves the previous text in
// place.
void ExEvSetMessage(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    IMEEventEx* e = SelfAs<IMEEventEx>(vm, self);
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (e && argv[0].ToString(s))
        e->message = s;
}

// Each property takes two rows with the same name, one marked as getter and one as setter. Both
// rows must name the same member in their template arguments, or script would read a different
// field from the one it wrote.
const NativeMethodDesc kMouseEventExMethods[] = {
    {ExEvGetIndex<MouseEventEx, &MouseEventEx::mouseIdx>, nullptr, "mouseIdx", nullptr, kEventGetter,
     nullptr},
    {ExEvSetIndex<MouseEventEx, &MouseEventEx::mouseIdx>, nullptr, "mouseIdx", nullptr, kEventSetter,
     nullptr},
    {ExEvGetIndex<MouseEventEx, &MouseEventEx::buttonIdx>, nullptr, "buttonIdx", nullptr, kEventGetter,
     nullptr},
    {ExEvSetIndex<MouseEventEx, &MouseEventEx::buttonIdx>, nullptr, "buttonIdx", nullptr, kEventSetter,
     nullptr},
    {ExEvGetIndex<MouseEventEx, &MouseEventEx::nestingIdx>, nullptr, "nestingIdx", nullptr, kEventGetter,
     nullptr},
    {ExEvSetIndex<MouseEventEx, &MouseEventEx::nestingIdx>, nullptr, "nestingIdx", nullptr, kEventSetter,
     nullptr},
};

const NativeMethodDesc kKeyboardEventExMethods[] = {
    {ExEvGetIndex<KeyboardEventEx, &KeyboardEventEx::controllerIdx>, nullptr, "controllerIdx", nullptr,
     kEventGetter, nullptr},
    {ExEvSetIndex<KeyboardEventEx, &KeyboardEventEx::controllerIdx>, nullptr, "controllerIdx", nullptr,
     kEventSetter, nullptr},
};

// This table alone also lists clone and toString. The class derives straight from the plain event
// and adds four fields that a copy and the printed text have to include.
const NativeMethodDesc kGamePadAnalogEventMethods[] = {
    {ExEvGetIndex<GamePadAnalogEvent, &GamePadAnalogEvent::code>, nullptr, "code", nullptr, kEventGetter,
     nullptr},
    {ExEvSetIndex<GamePadAnalogEvent, &GamePadAnalogEvent::code>, nullptr, "code", nullptr, kEventSetter,
     nullptr},
    {ExEvGetIndex<GamePadAnalogEvent, &GamePadAnalogEvent::controllerIdx>, nullptr, "controllerIdx", nullptr,
     kEventGetter, nullptr},
    {ExEvSetIndex<GamePadAnalogEvent, &GamePadAnalogEvent::controllerIdx>, nullptr, "controllerIdx", nullptr,
     kEventSetter, nullptr},
    {ExEvGetNumber<GamePadAnalogEvent, &GamePadAnalogEvent::xvalue>, nullptr, "xvalue", nullptr, kEventGetter,
     nullptr},
    {ExEvSetNumber<GamePadAnalogEvent, &GamePadAnalogEvent::xvalue>, nullptr, "xvalue", nullptr, kEventSetter,
     nullptr},
    {ExEvGetNumber<GamePadAnalogEvent, &GamePadAnalogEvent::yvalue>, nullptr, "yvalue", nullptr, kEventGetter,
     nullptr},
    {ExEvSetNumber<GamePadAnalogEvent, &GamePadAnalogEvent::yvalue>, nullptr, "yvalue", nullptr, kEventSetter,
     nullptr},
    {CloneThunk<GamePadAnalogEvent>, nullptr, "clone", nullptr, kEventCall0, nullptr},
    {ExEvPadToString, nullptr, "toString", nullptr, kEventCall0, nullptr},
};

// controllerIdx is reached through FocusEvent, so the accessors are instantiated on that base
// type. The Ex class only makes the member visible to script, and its instances pass the receiver
// check as derived objects.
const NativeMethodDesc kFocusEventExMethods[] = {
    {ExEvGetIndex<FocusEvent, &FocusEvent::controllerIdx>, nullptr, "controllerIdx", nullptr, kEventGetter, nullptr},
    {ExEvSetIndex<FocusEvent, &FocusEvent::controllerIdx>, nullptr, "controllerIdx", nullptr, kEventSetter, nullptr},
};

// Both indexes are likewise reached through TextEvent, which is why the accessors name the base
// type and not TextEventEx.
const NativeMethodDesc kTextEventExMethods[] = {
    {ExEvGetIndex<TextEvent, &TextEvent::controllerIdx>, nullptr, "controllerIdx", nullptr, kEventGetter, nullptr},
    {ExEvSetIndex<TextEvent, &TextEvent::controllerIdx>, nullptr, "controllerIdx", nullptr, kEventSetter, nullptr},
    {ExEvGetIndex<TextEvent, &TextEvent::buttonIdx>, nullptr, "buttonIdx", nullptr, kEventGetter, nullptr},
    {ExEvSetIndex<TextEvent, &TextEvent::buttonIdx>, nullptr, "buttonIdx", nullptr, kEventSetter, nullptr},
};

const NativeMethodDesc kIMEEventExMethods[] = {
    {ExEvGetMessage, nullptr, "message", nullptr, kEventGetter, nullptr},
    {ExEvSetMessage, nullptr, "message", nullptr, kEventSetter, nullptr},
};

const ClassConstant kMouseEventExConstants[] = {
    UIntConstant("LEFT_BUTTON", 0),
    UIntConstant("RIGHT_BUTTON", 1),
    UIntConstant("MIDDLE_BUTTON", 2),
};

// The same text is written out in the GamePadAnalogEvent constructor. The two must change
// together, or listeners registered with CHANGE would no longer match the event's type.
const ClassConstant kGamePadAnalogEventConstants[] = {
    StringConstant("CHANGE", "gamePadAnalogChange"),
};

const ClassConstant kTextEventExConstants[] = {
    StringConstant("LINK_MOUSE_OVER", "linkMouseOver"),
    StringConstant("LINK_MOUSE_OUT", "linkMouseOut"),
};

const ClassConstant kIMEEventExConstants[] = {
    StringConstant("SET_CURRENT_INPUT_LANGUAGE", "SetCurrentInputLanguage"),
    StringConstant("SET_SUPPORTED_LANGUAGES", "SetSupportedLanguages"),
    StringConstant("SET_SUPPORTED_IMENAMES", "SetSupportedIMENames"),
    StringConstant("SET_IMENAME", "SetIMEName"),
    StringConstant("SET_CURRENT_LANGUAGE", "SetCurrentLanguage"),
    StringConstant("REMOVE_STATUS_WINDOW", "RemoveStatusWindow"),
    StringConstant("DISPLAY_STATUS_WINDOW", "DisplayStatusWindow"),
    StringConstant("SET_CONVERSION_STATUS", "SetConversionStatus"),
};

// The parents, found by name among the loaded classes.
const NativeTypeDesc kExFocusEventParent = {NativeTypeDesc::kFlagPresent,
                                          uint16_t(sizeof(FocusEvent)),
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          "FocusEvent",
                                          "flash.events",
                                          nullptr,
                                          nullptr};
// As with the other parent descriptors, only the present flag, the instance size, the name and the
// package are filled in. Member counts are zero and the pointers null, because the real class
// supplies those once it is found by name.
const NativeTypeDesc kExMouseEventParent = {NativeTypeDesc::kFlagPresent,
                                            uint16_t(sizeof(MouseEvent)),
                                            0,
                                            0,
                                            0,
                                            0,
                                            0,
                                            "MouseEvent",
                                            "flash.events",
                                            nullptr,
                                            nullptr};
const NativeTypeDesc kExKeyboardEventParent = {NativeTypeDesc::kFlagPresent,
                                               uint16_t(sizeof(KeyboardEvent)),
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               "KeyboardEvent",
                                               "flash.events",
                                               nullptr,
                                               nullptr};
const NativeTypeDesc kExTextEventParent = {NativeTypeDesc::kFlagPresent,
                                         uint16_t(sizeof(TextEvent)),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         "TextEvent",
                                         "flash.events",
                                         nullptr,
                                         nullptr};
// Serves two classes, GamePadAnalogEvent and IMEEventEx, so a change here affects both.
const NativeTypeDesc kExEventParent = {NativeTypeDesc::kFlagPresent,
                                     uint16_t(sizeof(Event)),
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     "Event",
                                     "flash.events",
                                     nullptr,
                                     nullptr};

// kOwnFactory goes with the last field: the class is made by that function, which also loads the
// parent. Constants and methods are each given as a pointer followed by a count. The mouse,
// keyboard and pad classes are marked final; the focus, text and IME classes are not.
const DeclaredClassDecl kMouseEventExDecl = {"MouseEventEx",
                                             "rediduduv.rir",
                                             NativeTypeDesc::kFlagFinal,
                                             DeclaredKind::kOwnFactory,
                                             kMouseEventExConstants,
                                             RD_COUNT_OF(kMouseEventExConstants),
                                             nullptr,
                                             0,
                                             kMouseEventExMethods,
                                             RD_COUNT_OF(kMouseEventExMethods),
                                             nullptr,
                                             0,
                                             &kExMouseEventParent,
                                             nullptr,
                                             nullptr,
                                             MakeExEventClass<MouseEventEx>};

// There are no constants, so a null pointer is paired with a count of zero.
const DeclaredClassDecl kKeyboardEventExDecl = {"KeyboardEventEx",
                                                "rediduduv.rir",
                                                NativeTypeDesc::kFlagFinal,
                                                DeclaredKind::kOwnFactory,
                                                nullptr,
                                                0,
                                                nullptr,
                                                0,
                                                kKeyboardEventExMethods,
                                                RD_COUNT_OF(kKeyboardEventExMethods),
                                                nullptr,
                                                0,
                                                &kExKeyboardEventParent,
                                                nullptr,
                                                nullptr,
                                                MakeExEventClass<KeyboardEventEx>};

const DeclaredClassDecl kGamePadAnalogEventDecl = {"GamePadAnalogEvent",
                                                   "rediduduv.rir",
                                                   NativeTypeDesc::kFlagFinal,
                                                   DeclaredKind::kOwnFactory,
                                                   kGamePadAnalogEventConstants,
                                                   RD_COUNT_OF(kGamePadAnalogEventConstants),
                                                   nullptr,
                                                   0,
                                                   kGamePadAnalogEventMethods,
                                                   RD_COUNT_OF(kGamePadAnalogEventMethods),
                                                   nullptr,
                                                   0,
                                                   &kExEventParent,
                                                   nullptr,
                                                   nullptr,
                                                   MakeExEventClass<GamePadAnalogEvent>};

// Flags are 0 here, so the class is not declared final and script may extend it.
const DeclaredClassDecl kFocusEventExDecl = {"FocusEventEx",
                                             "rediduduv.rir",
                                             0,
                                             DeclaredKind::kOwnFactory,
                                             nullptr,
                                             0,
                                             nullptr,
                                             0,
                                             kFocusEventExMethods,
                                             RD_COUNT_OF(kFocusEventExMethods),
                                             nullptr,
                                             0,
                                             &kExFocusEventParent,
                                             nullptr,
                                             nullptr,
                                             MakeExEventClass<FocusEventEx>};

const DeclaredClassDecl kTextEventExDecl = {"TextEventEx",
                                            "rediduduv.rir",
                                            0,
                                            DeclaredKind::kOwnFactory,
                                            kTextEventExConstants,
                                            RD_COUNT_OF(kTextEventExConstants),
                                            nullptr,
                                            0,
                                            kTextEventExMethods,
                                            RD_COUNT_OF(kTextEventExMethods),
                                            nullptr,
                                            0,
                                            &kExTextEventParent,
                                            nullptr,
                                            nullptr,
                                            MakeExEventClass<TextEventEx>};

const DeclaredClassDecl kIMEEventExDecl = {"IMEEventEx",
                                           "rediduduv.rir",
                                           0,
                                           DeclaredKind::kOwnFactory,
                                           kIMEEventExConstants,
                                           RD_COUNT_OF(kIMEEventExConstants),
                                           nullptr,
                                           0,
                                           kIMEEventExMethods,
                                           RD_COUNT_OF(kIMEEventExMethods),
                                           nullptr,
                                           0,
                                           &kExEventParent,
                                           nullptr,
                                           nullptr,
                                           MakeExEventClass<IMEEventEx>};

} // namespace

// The text must equal the package and name in the declaration joined by a dot. If no such class is
// found the result is null, which callers have to handle.
ClassTraits* MouseEventEx::GetEventClass() {
    return ExEvClassTraits(GetVM(), "rediduduv.rir.MouseEventEx");
}

Event* MouseEventEx::Clone() {
    // The base class makes the copy and fills in its own fields; this override only adds to it.
    Event* copy = MouseEvent::Clone();
    // The cast confirms that the copy really is of this type before an added field is written. It
    // also covers a failed base clone, since a null copy gives a null m and is returned as null.
    if (auto* m = dynamic_cast<MouseEventEx*>(copy))
        m->mouseIdx = mouseIdx;
    return copy;
}

ClassTraits* KeyboardEventEx::GetEventClass() {
    return ExEvClassTraits(GetVM(), "rediduduv.rir.KeyboardEventEx");
}

// Works like the mouse version: the base class builds the copy, and controllerIdx is added only if
// that copy is a KeyboardEventEx. A null from the base passes straight through.
Event* KeyboardEventEx::Clone() {
    Event* copy = KeyboardEvent::Clone();
    if (auto* k = dynamic_cast<KeyboardEventEx*>(copy))
        k->controllerIdx = controllerIdx;
    return copy;
}

// The type is fixed here in the C++ constructor, so script never passes it. That is why the script
// constructor's arguments begin with bubbles, unlike those of the ordinary event classes.
GamePadAnalogEvent::GamePadAnalogEvent(InstanceTraits* traits) : Event(traits) {
    SetType(traits->GetVM().GetStringManager().CreateFromCString("gamePadAnalogChange"));
}

void GamePadAnalogEvent::AS3Constructor(uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    // The first three arguments (bubbles, cancelable and code) are required. The check comes
    // before any argv access, so a short call raises an ArgumentError with no field changed.
    if (argc < 3) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return;
    }
    SetFlag(kBubbles, argv[0].ToBoolean());
    SetFlag(kCancelable, argv[1].ToBoolean());
    // A conversion that raises stops here with its exception pending.
    uint32_t n = 0;
    if (!argv[2].ToUInt32(n))
        return;
    code = n;
    // From here on the arguments are optional, and a field whose argument is missing keeps its
    // initial value. With (true, false, 5, 1, 0.5) argc is 5, so code becomes 5, controllerIdx 1
    // and xvalue 0.5, while yvalue is not touched.
    if (argc > 3) {
        if (!argv[3].ToUInt32(n))
            return;
        controllerIdx = n;
    }
    double d = 0.0;
    // Arguments are converted and stored strictly from left to right. When this conversion raises,
    // code and controllerIdx already hold their new values and yvalue is never looked at.
    if (argc > 4) {
        if (!argv[4].ToNumber(d))
            return;
        xvalue = d;
    }
    // Nothing follows, so a failed conversion needs no return: yvalue is left alone and the
    // exception stays pending.
    if (argc > 5 && argv[5].ToNumber(d))
        yvalue = d;
}

ClassTraits* GamePadAnalogEvent::GetEventClass() {
    return ExEvClassTraits(GetVM(), "rediduduv.rir.GamePadAnalogEvent");
}

// Builds the copy itself instead of extending a base clone, so every field that should survive has
// to be copied below. A field added to the class needs a line here too. Gives null if the class is
// not found or no instance can be made.
Event* GamePadAnalogEvent::Clone() {
    ClassTraits* ct = GetEventClass();
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    AS3Value made;
    // MakeInstance takes no script arguments, so the copy is not filled by AS3Constructor and its
    // three required arguments play no part. The C++ constructor has set only the default type,
    // which is overwritten next.
    GamePadAnalogEvent* copy = it && it->MakeInstance(made) ? FromValue(made) : nullptr;
    if (!copy)
        return nullptr;
    copy->SetType(GetType());
    copy->SetCurrentTarget(GetCurrentTarget());
    copy->SetTarget(GetTarget());
    copy->SetEventPhase(GetEventPhase());
    // Lists the flags a copy takes over, including those that record prevented defaults and
    // stopped propagation, so the copy starts in the same dispatch state as the source.
    constexpr uint8_t kCopied =
        kBubbles | kCancelable | kDefaultPrevented | kStopPropagation | kStopImmediatePropagation;
    // Walks upward from the lowest bit and ends at the first bit not in kCopied, so the listed
    // flags must fill consecutive bits starting at 1. Five flags in the five lowest bits make the
    // mask 31: bits 1, 2, 4, 8 and 16 are copied and 32 ends the loop. A flag above a gap would
    // not be reached.
    for (uint8_t bit = 1; bit & kCopied; bit = uint8_t(bit << 1))
        copy->SetFlag(bit, HasFlag(bit));
    copy->code = code;
    copy->controllerIdx = controllerIdx;
    copy->xvalue = xvalue;
    copy->yvalue = yvalue;
    // made holds its own reference, which ends with this scope. The added one belongs to the
    // returned pointer and keeps the copy alive for the caller, who must release it.
    copy->AddRef();
    return copy;
}

ClassTraits* FocusEventEx::GetEventClass() {
    return ExEvClassTraits(GetVM(), "rediduduv.rir.FocusEventEx");
}

ClassTraits* TextEventEx::GetEventClass() {
    return ExEvClassTraits(GetVM(), "rediduduv.rir.TextEventEx");
}

// message starts as the string manager's empty string, so the getter has a valid string to return
// even if nothing was ever assigned.
IMEEventEx::IMEEventEx(InstanceTraits* traits)
    : Event(traits), message(traits->GetVM().GetStringManager().GetEmptyString()) {}

// Native entry point for raising IME events. It runs the script constructor for the standard event
// arguments and then sets message directly, because message is not among them. On true, out holds
// the finished event.
bool CreateIMEEventExObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type,
                            const RIr::ASString& message) {
    // Drops whatever the caller's pointer held, so that an object from an earlier call cannot be
    // mistaken for the result when the class is not found.
    out.Reset();
    Class* klass = FindOtherEventClass(vm, "rediduduv.rir.IMEEventEx");
    AS3Value args[3];
    args[0].SetString(type);
    // Arguments follow the usual event order of type, bubbles, cancelable; these events therefore
    // bubble and can be cancelled.
    args[1].SetBool(true);
    args[2].SetBool(true);
    // The class is tested first, so a failed lookup never reaches the construction call.
    if (!klass || !vm.ConstructInstance(out, klass, 3, args))
        return false;
    // Checks the C++ type before message is written. An object of any other type is released
    // again, so a false result from this branch leaves out empty.
    auto* e = dynamic_cast<IMEEventEx*>(out.Get());
    if (!e) {
        out.Reset();
        return false;
    }
    e->message = message;
    return true;
}

// The records are defined after the declarations they take, so those are already initialised when
// the records are built. A new event class needs its own declaration above and a record here.
const DeclaredClassRecord kMouseEventExClass(kMouseEventExDecl);
const DeclaredClassRecord kKeyboardEventExClass(kKeyboardEventExDecl);
const DeclaredClassRecord kGamePadAnalogEventClass(kGamePadAnalogEventDecl);
const DeclaredClassRecord kFocusEventExClass(kFocusEventExDecl);
const DeclaredClassRecord kTextEventExClass(kTextEventExDecl);
const DeclaredClassRecord kIMEEventExClass(kIMEEventExDecl);

} // namespace AS3
} // namespace Rediduduv
