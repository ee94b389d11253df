// DisplayObjectEx and InteractiveObjectEx: class-side members over the object's render node and
// its player object. None of them is gated by the extensions flag.
#include "as3/classes/rir/DisplayObjectEx.h"

#include <cmath>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "rir/display/InteractiveObject.h"

namespace Rediduduv {
namespace AS3 {

// Lets script read and change options on a display object through class-side methods that take the
// object as their first argument. Each thunk resolves that argument to a player object, using the
// interactive variant where the option exists only on interactive objects, and then calls the
// matching setter or getter. A setter given no usable object does nothing, and a getter answers
// with false, empty text or NaN. The method tables bind the thunks to script names, and the
// declarations feed the two class records, the second of which names the first as its parent.
RIr::DisplayObjectBase* DisplayObjectArg(uint32_t argc, const AS3Value* argv, uint32_t i,
                                         const char* member) {
    const AS3Value& v = NativeArgs::Get(argc, argv, i);
    if (v.IsNullOrUndefined())
        return nullptr;
    // Numbers, strings and other plain values leave script null here, just like objects of another
    // class, so both end in the same warning.
    auto* script = v.IsObject() ? DisplayObjectInstance::FromObject(v.AsObject()) : nullptr;
    if (!script) {
        // The log counts arguments from one, so i = 0 is reported as argument 1.
        Log::LogMessageById(&kLogTypeScriptWarning, "%s: argument %u is not a display object\n", member,
                            unsigned(i + 1));
        return nullptr;
    }
    return script->GetDisplayObject();
}

// The downcast is valid only after IsInteractive has confirmed the kind. A display object that is
// not interactive gives null without a warning, because only DisplayObjectArg logs.
RIr::InteractiveObject* InteractiveObjectArg(uint32_t argc, const AS3Value* argv, uint32_t i,
                                             const char* member) {
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, i, member);
    return d && d->IsInteractive() ? static_cast<RIr::InteractiveObject*>(d) : nullptr;
}

namespace {

// DisplayObjectEx -------------------------------------------------------------------------------

void DOExDisableBatching(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    // The string names the member in the warning only. It is separate from the name in the method
    // table, so renaming a member means changing both.
    if (RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "DisplayObjectEx.disableBatching"))
        d->SetBatchingDisabled(NativeArgs::Get(argc, argv, 1).ToBoolean());
}

void DOExIsBatchingDisabled(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "DisplayObjectEx.isBatchingDisabled");
    // Without a resolved object the answer is false, so script cannot tell that case from an
    // object whose batching is enabled.
    result.SetBool(d && d->IsBatchingDisabled());
}

void DOExSetRendererString(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "DisplayObjectEx.setRendererString");
    if (!d)
        return;
    // A null String argument stores the empty text.
    const AS3Value& arg = NativeArgs::Get(argc, argv, 1);
    // Starting from the empty string is what gives null its result, since the conversion is then
    // skipped. A conversion that fails returns before the setter, so the old text stays.
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!arg.IsNullOrUndefined() && !NativeArgs::ToText(vm, arg, text))
        return;
    d->SetRendererString(String(text.ToCStr(), text.GetSize()));
}

void DOExGetRendererString(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "DisplayObjectEx.getRendererString");
    // The fallback is empty text and not null, so a wrong argument reads the same as an object
    // with no text stored.
    NativeArgs::SetString(vm, result, d ? d->GetRendererString() : "");
}

void DOExSetRendererFloat(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "DisplayObjectEx.setRendererFloat");
    double value = NAN;
    // The second argument is converted only once the object is known, and a failed conversion
    // leaves the stored number unchanged. The value narrows to float: 0.1 reads back as about
    // 0.10000000149.
    if (d && NativeArgs::Get(argc, argv, 1).ToNumber(value))
        d->SetRendererFloat(float(value));
}

void DOExGetRendererFloat(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "DisplayObjectEx.getRendererFloat");
    // NaN marks the absence of an object, because 0 is a value the renderer float can really hold.
    result.SetNumber(d ? double(d->GetRendererFloat()) : NAN);
}

// The flag goes to the object named by the first argument. The receiver is ignored, as in the
// other thunks here.
void DOExSetInvertedMask(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "DisplayObjectEx.setInvertedMask"))
        d->SetInvertedMask(NativeArgs::Get(argc, argv, 1).ToBoolean());
}

void DOExGetInvertedMask(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjectBase* d = DisplayObjectArg(argc, argv, 0, "DisplayObjectEx.getInvertedMask");
    result.SetBool(d && d->GetInvertedMask());
}

// InteractiveObjectEx ---------------------------------------------------------------------------

void IOExSetHitTestDisable(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::InteractiveObject* o = InteractiveObjectArg(argc, argv, 0, "InteractiveObjectEx.setHitTestDisable");
    if (!o)
        return;
    // The option is a single bit among the interactive flags. The one-argument call turns it on;
    // turning it off passes 0 as the flags to set and the bit as the flag to clear.
    if (NativeArgs::Get(argc, argv, 1).ToBoolean())
        o->SetInteractiveFlags(RIr::InteractiveObject::kHitTestDisabled);
    else
        o->SetInteractiveFlags(0, RIr::InteractiveObject::kHitTestDisabled);
}

void IOExGetHitTestDisable(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::InteractiveObject* o = InteractiveObjectArg(argc, argv, 0, "InteractiveObjectEx.getHitTestDisable");
    result.SetBool(o && o->HasInteractiveFlag(RIr::InteractiveObject::kHitTestDisabled));
}

void IOExSetTopmostLevel(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    // Goes through the object's own setter instead of writing a flag directly, unlike the hit-test
    // option above.
    if (RIr::InteractiveObject* o = InteractiveObjectArg(argc, argv, 0, "InteractiveObjectEx.setTopmostLevel"))
        o->SetTopmostLevel(NativeArgs::Get(argc, argv, 1).ToBoolean());
}

void IOExGetTopmostLevel(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::InteractiveObject* o = InteractiveObjectArg(argc, argv, 0, "InteractiveObjectEx.getTopmostLevel");
    // This bit is kept with the display object's flags and so is read with HasFlag; the hit-test
    // bit is an interactive flag and needs HasInteractiveFlag.
    result.SetBool(o && o->HasFlag(RIr::DisplayObjectBase::kFlagTopmostLevel));
}

// Minimum and maximum are both two: the target and the new value. The setters share it, while the
// getters take the target alone and use kStaticCall1.
constexpr uint32_t kDOExCall2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);

const NativeMethodDesc kDisplayObjectExMethods[] = {
    {DOExDisableBatching, nullptr, "disableBatching", nullptr, kDOExCall2, nullptr},
    {DOExIsBatchingDisabled, nullptr, "isBatchingDisabled", nullptr, kStaticCall1, nullptr},
    {DOExSetRendererString, nullptr, "setRendererString", nullptr, kDOExCall2, nullptr},
    {DOExGetRendererString, nullptr, "getRendererString", nullptr, kStaticCall1, nullptr},
    {DOExSetRendererFloat, nullptr, "setRendererFloat", nullptr, kDOExCall2, nullptr},
    {DOExGetRendererFloat, nullptr, "getRendererFloat", nullptr, kStaticCall1, nullptr},
    {DOExSetInvertedMask, nullptr, "setInvertedMask", nullptr, kDOExCall2, nullptr},
    {DOExGetInvertedMask, nullptr, "getInvertedMask", nullptr, kStaticCall1, nullptr},
};

const NativeMethodDesc kInteractiveObjectExMethods[] = {
    {IOExSetHitTestDisable, nullptr, "setHitTestDisable", nullptr, kDOExCall2, nullptr},
    {IOExGetHitTestDisable, nullptr, "getHitTestDisable", nullptr, kStaticCall1, nullptr},
    {IOExSetTopmostLevel, nullptr, "setTopmostLevel", nullptr, kDOExCall2, nullptr},
    {IOExGetTopmostLevel, nullptr, "getTopmostLevel", nullptr, kStaticCall1, nullptr},
};

// The table and its count must stay side by side; deriving the count from the array keeps them in
// step when a row is added.
const StaticClassDecl kDisplayObjectExDecl = {"DisplayObjectEx",
                                              "rediduduv.rir",
                                              0,
                                              nullptr,
                                              0,
                                              kDisplayObjectExMethods,
                                              RD_COUNT_OF(kDisplayObjectExMethods),
                                              nullptr,
                                              0};

// Its last field is the parent link that the other declaration omits. Only the address of the
// parent's type is taken, so the record may be defined further down.
const StaticClassDecl kInteractiveObjectExDecl = {"InteractiveObjectEx",
                                                  "rediduduv.rir",
                                                  0,
                                                  nullptr,
                                                  0,
                                                  kInteractiveObjectExMethods,
                                                  RD_COUNT_OF(kInteractiveObjectExMethods),
                                                  nullptr,
                                                  0,
                                                  &kDisplayObjectExClass.type};

} // namespace

// The records come after the declarations they are built from, because objects in one source file
// are initialised in the order they are written.
const StaticClassRecord kDisplayObjectExClass(kDisplayObjectExDecl);
const StaticClassRecord kInteractiveObjectExClass(kInteractiveObjectExDecl);

} // namespace AS3
} // namespace Rediduduv
