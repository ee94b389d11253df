// The members of flash.display.InteractiveObject: switches in the player object's interactive flag
// word and tab index, the double-click flag of the glue, the context menu, and the bubbling change
// events of the tab settings (dispatched on every assignment, after the value is stored).
#include "as3/classes/display/DisplayObjectMembers.h"

#include <cstdio>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/display/InteractiveObject.h"

namespace Rediduduv {
namespace AS3 {

namespace {

using IO = RIr::InteractiveObject;

constexpr int32_t kErrorNegativeTabIndex = 2027;
constexpr int32_t kErrorStageNotImplemented = 2071;

// Gives null when the receiver is not a display object, has no player object yet, or has one that
// is not interactive. The cast is valid only after the IsInteractive test. Setters take null as
// nothing to do, while getters fall back to a fixed value.
IO* InteractiveOf(const AS3Value& self) {
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    RIr::DisplayObjectBase* d = object ? object->GetDisplayObject() : nullptr;
    return d && d->IsInteractive() ? static_cast<IO*>(d) : nullptr;
}

// A missing argument counts as false; the argc test comes first so that argv[0] is not read when
// there is none.
bool BoolArg(uint32_t argc, AS3Value* argv) {
    return argc > 0 && argv[0].ToBoolean();
}

// The stage takes no tab or focus-rectangle setting of its own: Error 2071.
bool RefusedByStage(VM& vm, IO* io) {
    // A null io gives false, the same answer as for an ordinary object, so callers test io
    // themselves first. True means an error is now pending, and the caller must return before it
    // stores a value or dispatches an event.
    AS3DisplayObj* glue = io ? AS3DisplayObj::FromDisplayObject(io) : nullptr;
    if (!glue || !glue->IsStage())
        return false;
    vm.ThrowErrorOfClass(ErrorClass::kError,
                         ErrorInfo(kErrorStageNotImplemented,
                                   vm.GetStringManager().CreateFromCString(
                                       "Error #2071: The Stage class does not implement this property or method.")));
    return true;
}

// The bit records the disabled state, so the property is its inverse: a clear bit reads true.
// Without a player object the answer is false, not the inverted default.
void GetFlagClear(const AS3Value& self, AS3Value& result, uint32_t flag) {
    IO* io = InteractiveOf(self);
    result.SetBool(io ? !io->HasInteractiveFlag(flag) : false);
}

// The first argument of SetInteractiveFlags names the bits to set and the second the bits to
// clear. Assigning true to mouseEnabled therefore clears kMouseDisabled, and assigning false sets
// it.
void SetFlagClear(const AS3Value& self, uint32_t argc, AS3Value* argv, uint32_t flag) {
    if (IO* io = InteractiveOf(self)) {
        if (BoolArg(argc, argv))
            io->SetInteractiveFlags(0, flag);
        else
            io->SetInteractiveFlags(flag);
    }
}

} // namespace

// Finds the Event class, constructs an instance as script would, and dispatches it at the
// receiver. Nothing is sent when an exception is already pending, since the constructor and the
// listeners would then run on top of it, or when the class cannot be found.
void DispatchDisplayChangeEvent(VM& vm, const AS3Value& self, const char* type) {
    auto* d = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    ClassTraits* ct = d && !vm.IsExceptionPending() ? FindEventClass(vm, "Event") : nullptr;
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!klass)
        return;
    // The order is that of the Event constructor: type, bubbles, cancelable. The event bubbles, so
    // a listener on a parent hears it too, and it cannot be cancelled.
    AS3Value args[3];
    args[0].SetString(vm.GetStringManager().CreateFromCString(type));
    args[1].SetBool(true);
    args[2].SetBool(false);
    AS3Value made;
    if (!klass->Construct(made, 3, args))
        return; // the constructor's exception stays pending
    // Listeners are script and may drop the last other reference to the object, so it is held
    // until the dispatch returns.
    GCPtr<> hold(d);
    if (Event* e = Event::FromValue(made))
        EventDispatcher::DispatchEventObject(d, e, d->GetDisplayNode());
}

namespace {

void GetMouseEnabled(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    GetFlagClear(self, result, IO::kMouseDisabled);
}
void SetMouseEnabled(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    SetFlagClear(self, argc, argv, IO::kMouseDisabled);
}

// This switch lives in the glue object and not in the interactive flag word, so an object without
// glue reads false.
void GetDoubleClick(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    IO* io = InteractiveOf(self);
    AS3DisplayObj* glue = io ? AS3DisplayObj::FromDisplayObject(io) : nullptr;
    result.SetBool(glue && glue->HasFlag(AS3DisplayObj::kFlagDoubleClickEnabled));
}
void SetDoubleClick(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    IO* io = InteractiveOf(self);
    AS3DisplayObj* glue = io ? AS3DisplayObj::FromDisplayObject(io) : nullptr;
    if (!glue)
        return;
    if (BoolArg(argc, argv))
        glue->SetFlag(AS3DisplayObj::kFlagDoubleClickEnabled);
    else
        glue->ClearFlag(AS3DisplayObj::kFlagDoubleClickEnabled);
}

// Same test as in RefusedByStage but without the error, because reading focusRect on the stage
// must not throw.
bool IsStage(IO* io) {
    AS3DisplayObj* glue = io ? AS3DisplayObj::FromDisplayObject(io) : nullptr;
    return glue && glue->IsStage();
}

// null when never assigned, else the assigned value. The stage takes no setting of its own and
// reads null, though as level 0 it holds the movie's focus-rectangle default.
void GetFocusRect(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    IO* io = InteractiveOf(self);
    if (!io || !io->HasInteractiveFlag(IO::kFocusRectSet) || IsStage(io))
        result.SetNull();
    else
        result.SetBool(io->HasInteractiveFlag(IO::kFocusRectValue));
}
// The setting is three-way: null (or undefined) leaves it to the stage, the Boolean true turns
// it on, anything else (numbers and texts too) off.
void SetFocusRect(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    IO* io = InteractiveOf(self);
    if (!io || RefusedByStage(vm, io))
        return;
    // Two bits hold the three states: neither bit for null, both for true, and kFocusRectSet alone
    // for false. Each branch writes both bits, so no old value bit survives a change, for instance
    // from true to false.
    if (argc == 0 || argv[0].IsNullOrUndefined())
        io->SetInteractiveFlags(0, IO::kFocusRectSet | IO::kFocusRectValue);
    else if (argv[0].GetKind() == AS3Value::kBoolean && argv[0].AsBool())
        io->SetInteractiveFlags(IO::kFocusRectSet | IO::kFocusRectValue);
    else
        io->SetInteractiveFlags(IO::kFocusRectSet, IO::kFocusRectValue);
}

void GetTabEnabled(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    IO* io = InteractiveOf(self);
    // Until the first assignment the value bit means nothing, and the answer comes from the
    // default that the glue reports for this object.
    if (io && !io->HasInteractiveFlag(IO::kTabEnabledSet)) {
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(io);
        result.SetBool(glue && glue->IsTabEnabledByDefault());
        return;
    }
    result.SetBool(io && io->HasInteractiveFlag(IO::kTabEnabledValue));
}
void SetTabEnabled(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    IO* io = InteractiveOf(self);
    if (!io || RefusedByStage(vm, io))
        return;
    // Both branches set kTabEnabledSet. Assigning false is thus an explicit choice that overrides
    // the default, not a return to it.
    if (BoolArg(argc, argv))
        io->SetInteractiveFlags(IO::kTabEnabledValue | IO::kTabEnabledSet);
    else
        io->SetInteractiveFlags(IO::kTabEnabledSet, IO::kTabEnabledValue);
    DispatchDisplayChangeEvent(vm, self, "tabEnabledChange");
}

// -1 when unset.
void GetTabIndex(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    IO* io = InteractiveOf(self);
    result.SetInt(io ? io->GetTabIndex() : -1);
}
// -1 unsets; a lower index is RangeError 2027 and keeps the old one.
void SetTabIndex(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    IO* io = InteractiveOf(self);
    int32_t v = 0;
    // The stage is refused before the argument is converted. If the conversion fails, the old
    // index stays and no event goes out; with no argument, v stays 0 and 0 is stored.
    if (!io || RefusedByStage(vm, io) || (argc > 0 && !argv[0].ToInt32(v)))
        return;
    if (v < -1) {
        char text[96];
        // The longest text, with -2147483648 in it, has 79 characters, so it fits the buffer with
        // its terminator.
        std::snprintf(text, sizeof text, "Error #%d: Parameter tabIndex must be a non-negative number; got %d.",
                      kErrorNegativeTabIndex, v);
        // The text sits on the stack, so the string manager is asked for a copy; fixed literals
        // elsewhere go through CreateFromCString.
        vm.ThrowRangeError(ErrorInfo(kErrorNegativeTabIndex, vm.GetStringManager().CreateCopyFromCString(text)));
        return;
    }
    io->SetTabIndex(v);
    DispatchDisplayChangeEvent(vm, self, "tabIndexChange");
}

// The menu is kept on the script object, so reading and assigning it need no player object.
void GetContextMenu(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    auto* d = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    if (AS3Object* menu = d ? d->GetContextMenu() : nullptr)
        result.SetObject(menu);
    else
        result.SetNull();
}
void SetContextMenu(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    auto* d = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    if (!d)
        return;
    // A missing argument becomes undefined, which is not null: it ends in TypeError 1034 below
    // instead of clearing the menu.
    const AS3Value& v = argc > 0 ? argv[0] : AS3Value::GetUndefined();
    if (v.IsNull()) {
        d->SetContextMenu(nullptr);
        return;
    }
    AS3Object* object = v.IsObject() ? static_cast<AS3Object*>(v.AsObject()) : nullptr;
    // A class object is refused as well: the menu has to be an instance, not the class itself.
    if (!object || object->IsClassObject()) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    d->SetContextMenu(object);
}

constexpr uint32_t kIOGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kIOSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// One use makes two table rows under the same name, the getter first and then the setter.
#define RD_IO_GETSET(name, Get, Set, getTypes, setTypes)                                                    \
    {Get, getTypes, name, nullptr, kIOGet, nullptr}, {                                                       \
        Set, setTypes, name, nullptr, kIOSet, nullptr                                                        \
    }
// contextMenu and focusRect are untyped: a setter takes what it is given.
const NativeArgType* const kIOSigAny[] = {nullptr};
// The first entry is the result and the rest are the parameters. A null entry means void or
// untyped, depending on its place.
const NativeArgType* const kIOSigVoidOfAny[] = {nullptr, nullptr};

} // namespace

// The six lines expand to twelve rows. kInteractiveObjectMethodCount has to follow when a property
// is added or removed: too small a count does not compile, and too large a one leaves zeroed rows
// at the end.
const NativeMethodDesc kInteractiveObjectMethodTable[kInteractiveObjectMethodCount] = {
    RD_IO_GETSET("contextMenu", GetContextMenu, SetContextMenu, kIOSigAny, kIOSigVoidOfAny),
    RD_IO_GETSET("doubleClickEnabled", GetDoubleClick, SetDoubleClick, kSigBoolean, kSigVoidOfBoolean),
    RD_IO_GETSET("focusRect", GetFocusRect, SetFocusRect, kIOSigAny, kIOSigVoidOfAny),
    RD_IO_GETSET("mouseEnabled", GetMouseEnabled, SetMouseEnabled, kSigBoolean, kSigVoidOfBoolean),
    RD_IO_GETSET("tabEnabled", GetTabEnabled, SetTabEnabled, kSigBoolean, kSigVoidOfBoolean),
    RD_IO_GETSET("tabIndex", GetTabIndex, SetTabIndex, kSigInt, kSigVoidOfInt),
};
#undef RD_IO_GETSET

} // namespace AS3
} // namespace Rediduduv
