// FocusEventEx, TextEventEx and IMEEventEx: records over the flash.events ones, the index
// members, the IME event constants and the IME event's creator.
#include "as3/classes/rir/ExtensionEvents.h"

#include <cstring>

#include "as3/classes/NativeClass.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

ClassTraits* ExEvClassTraits(VM& vm, const char* name) {
    Class* klass = FindOtherEventClass(vm, name);
    return klass ? klass->GetClassTraits() : nullptr;
}

// Instance traits that make the record T for the class and its script subclasses.
template <class T> class ExEventTraits : public EventInstanceTraits {
public:
    ExEventTraits(VM& vm, const NativeClassDesc& desc) : EventInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override { return MakeNativeSubclassInstance<T>(this, out); }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<T>(layout, out);
    }
};

template <class T> ClassTraits* MakeExEventClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    return MakeNativeClassOf<NativeClass, ExEventTraits<T>>(vm, desc);
}

template <class E, uint32_t E::*Field>
void ExEvGetIndex(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (E* e = SelfAs<E>(vm, self))
        result.SetUInt(e->*Field);
}

template <class E, uint32_t E::*Field>
void ExEvSetIndex(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    uint32_t n = 0;
    if (E* e = SelfAs<E>(vm, self); e && argv[0].ToUInt32(n))
        e->*Field = n;
}

void ExEvGetMessage(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (IMEEventEx* e = SelfAs<IMEEventEx>(vm, self))
        result.SetString(e->message);
}

void ExEvSetMessage(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    IMEEventEx* e = SelfAs<IMEEventEx>(vm, self);
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (e && argv[0].ToString(s))
        e->message = s;
}

const NativeMethodDesc kFocusEventExMethods[] = {
    {ExEvGetIndex<FocusEvent, &FocusEvent::controllerIdx>, nullptr, "controllerIdx", nullptr, kEventGetter, nullptr},
    {ExEvSetIndex<FocusEvent, &FocusEvent::controllerIdx>, nullptr, "controllerIdx", nullptr, kEventSetter, nullptr},
};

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

ClassTraits* FocusEventEx::GetEventClass() {
    return ExEvClassTraits(GetVM(), "rediduduv.rir.FocusEventEx");
}

ClassTraits* TextEventEx::GetEventClass() {
    return ExEvClassTraits(GetVM(), "rediduduv.rir.TextEventEx");
}

IMEEventEx::IMEEventEx(InstanceTraits* traits)
    : Event(traits), message(traits->GetVM().GetStringManager().GetEmptyString()) {}

bool CreateIMEEventExObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type,
                            const RIr::ASString& message) {
    out.Reset();
    Class* klass = FindOtherEventClass(vm, "rediduduv.rir.IMEEventEx");
    AS3Value args[3];
    args[0].SetString(type);
    args[1].SetBool(true);
    args[2].SetBool(true);
    if (!klass || !vm.ConstructInstance(out, klass, 3, args))
        return false;
    auto* e = dynamic_cast<IMEEventEx*>(out.Get());
    if (!e) {
        out.Reset();
        return false;
    }
    e->message = message;
    return true;
}

const DeclaredClassRecord kFocusEventExClass(kFocusEventExDecl);
const DeclaredClassRecord kTextEventExClass(kTextEventExDecl);
const DeclaredClassRecord kIMEEventExClass(kIMEEventExDecl);

} // namespace AS3
} // namespace Rediduduv
