// rediduduv.rir.Extensions: the extensions flag and the edge anti-aliasing constants; and
// MouseCursorEvent, which keeps Event's clone and class: a copy the dispatcher makes is a plain
// Event.
#include "as3/classes/rir/Extensions.h"

#include "as3/classes/events/EventThunks.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/toplevel/ToplevelClasses.h"

#include "as3/vm/machine/VM.h"
#include "as3/vm/root/AS3MovieRoot.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

MovieRoot* ScriptMovieRootOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieRoot* root = movie ? movie->GetScriptRoot() : nullptr;
    return root && root->GetAVMVersion() == 2 ? static_cast<MovieRoot*>(root) : nullptr;
}

bool ExtensionsEnabled(VM& vm) {
    MovieRoot* root = ScriptMovieRootOf(vm);
    return root && root->GetExtensionsEnabled();
}

namespace {

void EnabledGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(ExtensionsEnabled(vm));
}

void EnabledSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (MovieRoot* root = ScriptMovieRootOf(vm))
        root->SetExtensionsEnabled(argc > 0 && argv[0].ToBoolean());
}

void IsRediduduvGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(true);
}

const ClassConstant kExtensionsConstants[] = {
    UIntConstant("EDGEAA_INHERIT", 0),
    UIntConstant("EDGEAA_ON", 1),
    UIntConstant("EDGEAA_OFF", 2),
    UIntConstant("EDGEAA_DISABLE", 3),
};

const NativeMethodDesc kExtensionsMethods[] = {
    {EnabledGet, nullptr, "enabled", nullptr, kStaticGetter, nullptr},
    {EnabledSet, nullptr, "enabled", nullptr, kStaticSetter, nullptr},
    {IsRediduduvGet, nullptr, "isRediduduv", nullptr, kStaticGetter, nullptr},
};

const StaticClassDecl kExtensionsDecl = {"Extensions",
                                         "rediduduv.rir",
                                         kStaticFinal,
                                         kExtensionsConstants,
                                         RD_COUNT_OF(kExtensionsConstants),
                                         kExtensionsMethods,
                                         RD_COUNT_OF(kExtensionsMethods),
                                         nullptr,
                                         0};

} // namespace

const StaticClassRecord kExtensionsClass(kExtensionsDecl);

// MouseCursorEvent ---------------------------------------------------------------------------------

MouseCursorEvent::MouseCursorEvent(InstanceTraits* traits)
    : Event(traits), cursor(traits->GetVM().GetStringManager().GetEmptyString()) {
    SetFlag(kCancelable, true);
}

MouseCursorEvent::~MouseCursorEvent() = default;

namespace {

void CursorGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseCursorEvent* e = SelfAs<MouseCursorEvent>(vm, self))
        result.SetString(e->cursor);
}

void CursorSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    MouseCursorEvent* e = SelfAs<MouseCursorEvent>(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (e && (argv[0].IsNullOrUndefined() || argv[0].ToString(text)))
        e->cursor = text;
}

void MouseIdxGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (MouseCursorEvent* e = SelfAs<MouseCursorEvent>(vm, self))
        result.SetUInt(e->mouseIdx);
}

void MouseIdxSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    MouseCursorEvent* e = SelfAs<MouseCursorEvent>(vm, self);
    uint32_t index = 0;
    if (e && argv[0].ToUInt32(index))
        e->mouseIdx = index;
}

const NativeMethodDesc kMouseCursorEventMethods[] = {
    {CursorGet, nullptr, "cursor", nullptr, kEventGetter, nullptr},
    {CursorSet, nullptr, "cursor", nullptr, kEventSetter, nullptr},
    {MouseIdxGet, nullptr, "mouseIdx", nullptr, kEventGetter, nullptr},
    {MouseIdxSet, nullptr, "mouseIdx", nullptr, kEventSetter, nullptr},
};

const ClassConstant kCursorChange = StringConstant("CURSOR_CHANGE", "mouseCursorChange");

const NativeMemberDesc kMouseCursorEventConstants[] = {
    {kCursorChange.name, nullptr,
     PackMember(uint32_t(StaticClassRecord::ConstantOffset(0)), ClassConstantBinding(kCursorChange.kind), true)},
};

class MouseCursorEventTraits : public EventInstanceTraits {
public:
    MouseCursorEventTraits(VM& vm, const NativeClassDesc& desc) : EventInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override { return MakeNativeSubclassInstance<MouseCursorEvent>(this, out); }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<MouseCursorEvent>(layout, out);
    }
};

// The parent is found by name: flash.events.Event.
const NativeTypeDesc kEventParentType = {NativeTypeDesc::kFlagPresent,
                                         uint16_t(sizeof(Event)),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         "Event",
                                         "flash.events",
                                         nullptr,
                                         kToplevelNoInterfaces};

const NativeTypeDesc kMouseCursorEventType = {NativeTypeDesc::kFlagPresent,
                                              uint16_t(sizeof(MouseCursorEvent)),
                                              0,
                                              uint16_t(RD_COUNT_OF(kMouseCursorEventConstants)),
                                              uint16_t(RD_COUNT_OF(kMouseCursorEventMethods)),
                                              0,
                                              0,
                                              "MouseCursorEvent",
                                              "rediduduv.rir",
                                              &kEventParentType,
                                              kToplevelNoInterfaces};

ClassTraits* MakeMouseCursorEventClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    ClassTraits* traits = MakeNativeClassOf<NativeClass, MouseCursorEventTraits>(vm, desc);
    InstanceTraits* it = traits ? traits->GetInstanceTraits() : nullptr;
    if (Class* klass = it ? it->GetConstructor() : nullptr)
        StoreClassConstant(klass, StaticClassRecord::ConstantOffset(0), kCursorChange);
    return traits;
}

} // namespace

const NativeClassDesc kMouseCursorEventClassDesc = {
    &kMouseCursorEventType, MakeMouseCursorEventClass, nullptr, kMouseCursorEventConstants,
    kMouseCursorEventMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
