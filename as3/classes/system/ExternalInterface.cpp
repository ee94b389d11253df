// flash.external.ExternalInterface: call (arguments converted to host values, the handler
// called, its result converted back), addCallback, available and the two unsupported members;
// and the binding of machines to their host.
#include "as3/classes/system/ExternalInterface.h"

#include <memory>

#include "as3/classes/system/ExternalInterfaceHost.h"
#include "as3/vm/machine/VM.h"
#include "kernel/container/Array.h"
#include "kernel/log/Log.h"
#include "rir/script/ExternalInterface.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Connects script's external-interface members with the host bound to the running machine. A small
// process-wide list pairs each VM with its host, and the thunks look the host up anew on each use,
// so a changed binding takes effect at the next call. A call converts its arguments to host
// values, runs the handler and converts the answer back before returning. Members that lack
// support answer a fixed value and warn. The class is loaded into the system domain on first
// request and found there afterwards.
struct ExternalHostBinding {
    VM* vm;
    ExternalInterfaceHost* host;
};

// Few machines live at once (one per movie): a short list is enough.
Array<ExternalHostBinding>& ExternalHostBindings() {
    // Made on first use, so a caller does not depend on the order in which source files are
    // initialised.
    static Array<ExternalHostBinding> bindings;
    return bindings;
}

} // namespace

// Keeps at most one entry per VM: a host replaces the old one, null removes the entry, and null
// for an unbound VM does nothing. The list does not own the host, so unbind before either the host
// or the VM goes away.
void BindExternalInterfaceHost(VM& vm, ExternalInterfaceHost* host) {
    Array<ExternalHostBinding>& bindings = ExternalHostBindings();
    for (size_t i = 0; i < bindings.GetSize(); ++i) {
        if (bindings[i].vm != &vm)
            continue;
        if (host)
            bindings[i].host = host;
        else
            bindings.RemoveAt(i);
        // Leaving right after the removal also means the loop never goes on over shifted indexes.
        return;
    }
    if (host)
        bindings.PushBack(ExternalHostBinding{&vm, host});
}

// Machines are matched by address, so an entry left behind could match a later VM placed at the
// same address.
ExternalInterfaceHost* FindExternalInterfaceHost(VM& vm) {
    for (const ExternalHostBinding& b : ExternalHostBindings()) {
        if (b.vm == &vm)
            return b.host;
    }
    return nullptr;
}

namespace {

// Without a host the text still reaches the general log. It is passed through "%s", so a percent
// sign in it is not read as a format.
void ExternalOutputWarning(VM& vm, const char* text) {
    if (ExternalInterfaceHost* host = FindExternalInterfaceHost(vm)) {
        host->OutputWarning(text);
        return;
    }
    static const uint32_t kType = kLogTypeScriptWarning;
    Log::LogMessageById(&kType, "%s", text);
}

// Without a host this warning is dropped, unlike the one above.
void ExternalLogWarning(VM& vm, const char* text) {
    if (ExternalInterfaceHost* host = FindExternalInterfaceHost(vm))
        host->LogWarning(text);
}

// Up to ten arguments after the name are converted without touching the heap. Host values
// register their own address, so they are made in place and never moved.
constexpr uint32_t kExternalInlineArgs = 10;

// A missing host and a missing handler end the same way, with a warning and undefined as the
// result. For call("f", a, b) argc is 3, n is 2, and the handler gets the name "f" with a and b as
// its values.
void ExternalCallThunk(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ExternalInterfaceHost* host = FindExternalInterfaceHost(vm);
    RIr::ExternalInterface* handler = host ? host->GetExternalInterfaceHandler() : nullptr;
    if (!handler) {
        ExternalOutputWarning(vm, "Warning: ExternalInterface.call - handler is not installed.\n");
        result.SetUndefined();
        return;
    }
    StringManager& sm = vm.GetStringManager();
    RIr::ASString name = sm.GetEmptyString();
    if (argc >= 1 && !argv[0].ToString(name))
        return; // the conversion's exception goes to the caller; nothing is called
    const uint32_t n = argc >= 1 ? argc - 1 : 0;
    RIr::Value inlineValues[kExternalInlineArgs];
    std::unique_ptr<RIr::Value[]> heapValues;
    RIr::Value* values = inlineValues;
    // Ten values stay on the stack, eleven go to the heap. The heap array is made at its final
    // size, because the values must not move once made.
    if (n > kExternalInlineArgs) {
        // The nothrow form turns a failed allocation into null, which becomes a script memory
        // error instead of a C++ exception.
        heapValues.reset(new (std::nothrow) RIr::Value[n]);
        if (!heapValues) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return;
        }
        values = heapValues.get();
    }
    for (uint32_t i = 0; i < n; ++i)
        host->ToRIrValue(argv[i + 1], values[i]);
    // Each call has its own result: a nested call from inside the handler cannot replace it.
    RIr::Value answer;
    // An empty name and an empty argument list both reach the handler as null pointers, so it must
    // test for them.
    handler->HandleExternalCall(host->GetMovie(), name.IsEmpty() ? nullptr : name.ToCStr(),
                                n ? values : nullptr, n, &answer);
    AS3Value converted;
    host->ToAS3Value(answer, converted);
    result = converted;
}

// With fewer than two arguments nothing is registered, and a failed name conversion also leaves
// without registering.
void ExternalAddCallbackThunk(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (argc < 2)
        return;
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    // A null object as the name becomes the manager's null string and skips ToString, so the host
    // can tell it from ordinary text.
    if (argv[0].IsObject() && !argv[0].AsObject())
        name = vm.GetStringManager().GetNullString();
    else if (!argv[0].ToString(name))
        return;
    if (ExternalInterfaceHost* host = FindExternalInterfaceHost(vm))
        host->AddExternalCallback(name, argv[1]);
}

// Uses the same look-up as the call, so true means that a call made now would find a handler.
void ExternalGetAvailable(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    ExternalInterfaceHost* host = FindExternalInterfaceHost(vm);
    result.SetBool(host && host->GetExternalInterfaceHandler());
}

void ExternalGetMarshallExceptions(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(false);
    ExternalLogWarning(vm, "ExternalInterface::marshallExceptions is not supported.");
}

// The assigned value is ignored, so the getter goes on answering false.
void ExternalSetMarshallExceptions(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    ExternalLogWarning(vm, "ExternalInterface::marshallExceptions is not supported.");
}

void ExternalGetObjectID(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetString(vm.GetStringManager().CreateFromCString("null")); // the text, not a null value
    ExternalLogWarning(vm, "ExternalInterface::objectID is not supported.");
}

// These sit in the class-side slot of the class record, so script reaches them on the class
// without an instance.
const NativeMethodDesc kExternalInterfaceMethods[] = {
    {ExternalGetAvailable, nullptr, "available", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {ExternalGetMarshallExceptions, nullptr, "marshallExceptions", nullptr,
     PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ExternalSetMarshallExceptions, nullptr, "marshallExceptions", nullptr,
     PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
    {ExternalGetObjectID, nullptr, "objectID", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ExternalAddCallbackThunk, nullptr, "addCallback", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2),
     nullptr},
    {ExternalCallThunk, nullptr, "call", nullptr, PackMethod(NativeMethodDesc::kMethod, 0), nullptr},
};

const NativeTypeDesc* const kExternalNoInterfaces[] = {nullptr};
// Names the parent for the look-up in the system domain.
const NativeTypeDesc kExternalObjectParent = {
    NativeTypeDesc::kFlagPresent, 64, 0, 0, 0, 0, 0, "Object", "", nullptr, kExternalNoInterfaces};
// The method count is worked out from the table; the remaining counts are zero, in step with the
// null tables in the class record.
const NativeTypeDesc kExternalInterfaceType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
    uint16_t(sizeof(Instance)),
    uint16_t(sizeof kExternalInterfaceMethods / sizeof kExternalInterfaceMethods[0]),
    0,
    0,
    0,
    0,
    "ExternalInterface",
    "flash.external",
    &kExternalObjectParent,
    kExternalNoInterfaces};
const NativeClassDesc kExternalInterfaceDesc = {
    &kExternalInterfaceType, MakeNativeClass, kExternalInterfaceMethods, nullptr, nullptr, nullptr};

} // namespace

const NativeClassDesc& GetExternalInterfaceClassDesc() {
    return kExternalInterfaceDesc;
}

// The look-up comes first, so a repeated call returns the class already in the domain. After a
// load, the local pointer takes over the returned reference and drops it on leaving.
ClassTraits* LoadExternalInterfaceClass(VM& vm) {
    if (ClassTraits* found = vm.FindParentClassTraits(&kExternalInterfaceType, vm.GetSystemDomain()))
        return found;
    GCPtr<ClassTraits> traits;
    traits.Adopt(vm.LoadNativeClass(kExternalInterfaceDesc));
    return traits.Get(); // the system domain keeps it
}

} // namespace AS3
} // namespace Rediduduv
