// The movie root's external-interface side: value conversion in both directions, the callback
// table, and the movie's log and handler.
#include "as3/movieroot/host/MovieExternalInterfaceHost.h"

#include <bit>

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/host/HostValueConverter.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/AS3Object.h"
#include "kernel/container/Array.h"
#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/ExternalInterface.h"

namespace Rediduduv {
namespace AS3 {

// vm is kept by reference and used again in the destructor, so it must outlive this object.
MovieExternalInterfaceHost::MovieExternalInterfaceHost(VM& vm, RIr::MovieImpl* movie, MovieRoot* root)
    : vm_(vm), movie_(movie), root_(root) {
    BindExternalInterfaceHost(vm, this);
}

MovieExternalInterfaceHost::~MovieExternalInterfaceHost() {
    // Another host may have been bound to the machine since. Unbinding without this test would cut
    // off that one.
    if (FindExternalInterfaceHost(vm_) == this)
        BindExternalInterfaceHost(vm_, nullptr);
    delete callbacks_;
    // Host values still alive release nothing once orphaned.
    OrphanAllValues();
}

// Null in three cases: there is no movie, the movie has no cached interface, or the cached object
// is not an RIr::ExternalInterface.
RIr::ExternalInterface* MovieExternalInterfaceHost::GetExternalInterfaceHandler() const {
    return movie_ ? dynamic_cast<RIr::ExternalInterface*>(movie_->GetCachedExternalInterface()) : nullptr;
}

Log* MovieExternalInterfaceHost::GetLog() const {
    return movie_ ? movie_->GetLog() : nullptr;
}

void MovieExternalInterfaceHost::LogWarning(const char* text) {
    static const uint32_t kType = kLogTypeWarning;
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it is.
    if (Log* log = GetLog())
        Log::LogMessage(log, &kType, "%s", text);
}

void MovieExternalInterfaceHost::OutputWarning(const char* text) {
    static const uint32_t kType = kLogTypeScriptWarning;
    if (Log* log = GetLog())
        Log::LogMessage(log, &kType, "%s", text);
}

void MovieExternalInterfaceHost::ToRIrValue(const AS3Value& value, RIr::Value& out) {
    if (root_)
        root_->ToRIrValue(value, out);
    else
        HostValueConverter(vm_, this, nullptr, nullptr).ToRIrValue(value, out);
}

void MovieExternalInterfaceHost::ToAS3Value(const RIr::Value& value, AS3Value& out) {
    if (root_)
        root_->ToAS3Value(value, out);
    else
        HostValueConverter(vm_, this, nullptr, nullptr).ToAS3Value(value, out);
}

// Called for values whose object interface is this one. The payload alone does not show its type,
// so the type word is read from the value.
void MovieExternalInterfaceHost::AddRef(RIr::Value* value, uint64_t payload) {
    HostValueConverter::AddRefPayload(value->GetTypeWord(), payload);
}

void MovieExternalInterfaceHost::Release(RIr::Value* value, uint64_t payload) {
    HostValueConverter::ReleasePayload(value->GetTypeWord(), payload);
}

uint32_t MovieExternalInterfaceHost::GetObjectType(uint64_t object) const {
    return HostValueConverter::ClassifyObject(reinterpret_cast<GCObject*>(uintptr_t(object)));
}

// Gives "[object Name]" for the types from kObject to kClosure, with the name taken from the
// traits. All other types and null payloads give an empty string, since their payload is no object
// pointer.
void MovieExternalInterfaceHost::ToString(String& out, const RIr::Value& value) const {
    if (value.GetType() < RIr::Value::kObject || value.GetType() > RIr::Value::kClosure ||
        !value.GetPayload()) {
        out = "";
        return;
    }
    // The closure bit is cleared first; a closure is then named after the object it is bound to.
    auto* object =
        reinterpret_cast<AS3Object*>(uintptr_t(value.GetPayload() & ~HostValueConverter::kVTableClosureBit));
    out = "[object ";
    out.AppendString(String(object->GetTraitsName().ToCStr()));
    out.AppendString(String("]"));
}

void MovieExternalInterfaceHost::AddExternalCallback(const RIr::ASString& name, const AS3Value& function) {
    // The table is made on first use, which is why the lookup below has to accept a null table.
    if (!callbacks_) {
        callbacks_ = new CallbackTable;
        if (!callbacks_)
            return;
    }
    if (AS3Value* found = callbacks_->Get(name))
        *found = function; // the key stays, the value is replaced
    else
        callbacks_->Add(name, function);
}

// The result points into the table and stays good only while the table is unchanged. A caller that
// runs script must copy the value first, as InvokeCallback does.
const AS3Value* MovieExternalInterfaceHost::FindExternalCallback(const char* name) {
    if (!callbacks_ || !name)
        return nullptr;
    // The keys are script strings, so the C string is turned into one before the lookup.
    return callbacks_->Get(vm_.GetStringManager().CreateCopyFromCString(name));
}

// Looks up the function, converts the arguments in order, calls it and converts the answer back.
// It also returns false when there is no room for the arguments; on every false return result is
// left untouched.
bool MovieExternalInterfaceHost::InvokeCallback(const char* name, RIr::Value* result, const RIr::Value* args,
                                                uint32_t argCount) {
    const AS3Value* found = FindExternalCallback(name);
    if (!found)
        return false;
    AS3Value function = *found; // the table may change while the function runs
    Array<AS3Value> values;
    if (!values.Resize(argCount))
        return false;
    for (uint32_t i = 0; i < argCount; ++i)
        ToAS3Value(args[i], values[i]);
    AS3Value answer;
    if (!vm_.CallFunction(function, AS3Value::GetUndefined(), answer, argCount, values.GetData())) {
        // The message is built while the exception is still pending, because the clear further
        // down removes it. Without that clear the exception would stay pending in the machine
        // after this call.
        RIr::ASString text = ValueToString(vm_.GetStringManager(), vm_.GetPendingException());
        Log::LogError(GetLog(), "External callback '%s' raised: %s", name, text.ToCStr());
        vm_.ClearException();
        return false;
    }
    if (result) {
        // Reset comes before the conversion because ToRIrValue looks at the old type word of its
        // target for a request.
        result->Reset();
        ToRIrValue(answer, *result);
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
