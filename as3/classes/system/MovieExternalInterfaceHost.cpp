// The movie root's external-interface side: value conversion in both directions, the callback
// table, and the movie's log and handler.
#include "as3/classes/system/MovieExternalInterfaceHost.h"

#include <bit>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/machine/VM.h"
#include "kernel/Array.h"
#include "kernel/Log.h"
#include "kernel/String.h"
#include "rir/ExternalInterface.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The low bits of a closure value's aux word tell the closure kind; the rest keeps its method.
constexpr uint64_t kAuxThunkClosure = 1;
constexpr uint64_t kAuxVTableClosure = 2;
// Strings carry this mark: an orphaned value has lost its type word when it is released.
constexpr uint64_t kAuxString = 4;

// A range test: it holds as long as the object types stay contiguous in the enum, from kObject up
// to kClosure.
bool IsHostObjectType(uint32_t type) {
    return type >= RIr::Value::kObject && type <= RIr::Value::kClosure;
}

} // namespace

// The binding comes last, once vm_ and movie_ are set, because from then on a look-up by vm can
// hand this object out.
MovieExternalInterfaceHost::MovieExternalInterfaceHost(VM& vm, RIr::MovieImpl* movie)
    : vm_(vm), movie_(movie) {
    BindExternalInterfaceHost(vm, this);
}

// Unbinds only while this host is still the bound one, so a host bound to the same machine later
// keeps its place.
MovieExternalInterfaceHost::~MovieExternalInterfaceHost() {
    if (FindExternalInterfaceHost(vm_) == this)
        BindExternalInterfaceHost(vm_, nullptr);
    delete callbacks_;
    // Host values still alive release nothing once orphaned.
    OrphanAllValues();
}

// Null without a movie, without a cached interface, or when the cached object is not an
// ExternalInterface.
RIr::ExternalInterface* MovieExternalInterfaceHost::GetExternalInterfaceHandler() const {
    return movie_ ? dynamic_cast<RIr::ExternalInterface*>(movie_->GetCachedExternalInterface()) : nullptr;
}

// Virtual, and both warning methods and InvokeCallback go through it, so a derived host can send
// all three to another log.
Log* MovieExternalInterfaceHost::GetLog() const {
    return movie_ ? movie_->GetLog() : nullptr;
}

void MovieExternalInterfaceHost::LogWarning(const char* text) {
    static const uint32_t kType = kLogTypeWarning;
    if (Log* log = GetLog())
        Log::LogMessage(log, &kType, "%s", text);
}

void MovieExternalInterfaceHost::OutputWarning(const char* text) {
    static const uint32_t kType = kLogTypeScriptWarning;
    if (Log* log = GetLog())
        Log::LogMessage(log, &kType, "%s", text);
}

// Plain kinds are copied into out whole. Strings, objects and closures become managed values whose
// payload is a pointer and whose interface is this host, so their references are counted through
// ObjectAddRef and ObjectRelease.
void MovieExternalInterfaceHost::ToRIrValue(const AS3Value& value, RIr::Value& out) {
    switch (value.GetKind()) {
    case AS3Value::kUndefined:
        out.Reset();
        return;
    case AS3Value::kBoolean:
        out.SetPlain(RIr::Value::kBoolean, value.AsBool() ? 1 : 0);
        return;
    case AS3Value::kInt:
        // Going through uint32_t stops sign extension: -1 is stored as 0x00000000FFFFFFFF, not as
        // 64 set bits.
        out.SetPlain(RIr::Value::kInt, uint64_t(uint32_t(value.AsInt())));
        return;
    case AS3Value::kUInt:
        out.SetPlain(RIr::Value::kUInt, value.AsUInt());
        return;
    case AS3Value::kNumber:
        out.SetPlain(RIr::Value::kNumber, std::bit_cast<uint64_t>(value.AsNumber()));
        return;
    case AS3Value::kString:
        // A null string has no node to point at, so it goes as kNull and comes back as a plain
        // null.
        if (value.IsNull()) {
            out.SetPlain(RIr::Value::kNull, 0);
            return;
        }
        // The payload addresses the entry's character pointer, its first field.
        out.SetManaged(RIr::Value::kString, uint64_t(uintptr_t(&value.AsStringNode()->chars)), kAuxString,
                       this);
        return;
    case AS3Value::kObject: {
        auto* object = static_cast<AS3Object*>(value.AsObject());
        if (!object) {
            out.SetPlain(RIr::Value::kNull, 0);
            return;
        }
        // The type code picks the host type only; the payload is the object pointer in all four
        // cases, with aux 0. A class object that carries the function code goes as kObject, not as
        // a closure.
        uint32_t code = object->GetTraits()->GetTypeCode();
        uint32_t type = code == kTypeArray                          ? uint32_t(RIr::Value::kArray)
                        : code >= kTypeDisplayObject && code <= 36u ? uint32_t(RIr::Value::kDisplayObject)
                        : code == kTypeFunction && !object->IsClassObject() ? uint32_t(RIr::Value::kClosure)
                                                                            : uint32_t(RIr::Value::kObject);
        out.SetManaged(type, uint64_t(uintptr_t(object)), 0, this);
        return;
    }
    case AS3Value::kThunkClosure:
    case AS3Value::kVTableIndexClosure: {
        GCObject* bound = value.GetClosureObject();
        // A closure without a bound object has no payload to keep alive, so it leaves the switch
        // and goes as text.
        if (!bound)
            break;
        // A thunk's address leaves its two low bits free for the kind, which its alignment must
        // guarantee. A table index moves to the upper half: index 5 becomes 0x0000000500000002.
        // ToAS3Value takes both apart again.
        uint64_t aux = value.GetKind() == AS3Value::kThunkClosure
                           ? uint64_t(uintptr_t(value.AsThunk())) | kAuxThunkClosure
                           : uint64_t(uint32_t(value.AsVTableIndex())) << 32 | kAuxVTableClosure;
        out.SetManaged(RIr::Value::kClosure, uint64_t(uintptr_t(bound)), aux, this);
        return;
    }
    default:
        break;
    }
    // Any other kind goes as its text.
    RIr::ASString text = ValueToString(vm_.GetStringManager(), value);
    // The local text gives up its reference on return, so the characters last only through the
    // reference the managed value holds.
    out.SetManaged(RIr::Value::kString, uint64_t(uintptr_t(&text.GetEntry()->chars)), kAuxString, this);
}

// The way back from ToRIrValue, also for values the host made itself. Strings are copied into this
// machine's string manager, so the result does not depend on how long the host value lives.
void MovieExternalInterfaceHost::ToAS3Value(const RIr::Value& value, AS3Value& out) {
    StringManager& sm = vm_.GetStringManager();
    const uint64_t payload = value.GetPayload();
    switch (value.GetType()) {
    case RIr::Value::kNull:
        out.SetNull();
        return;
    case RIr::Value::kBoolean:
        out.SetBool(value.GetBool());
        return;
    case RIr::Value::kInt:
        out.SetInt(value.GetInt());
        return;
    case RIr::Value::kUInt:
        out.SetUInt(uint32_t(payload));
        return;
    case RIr::Value::kNumber:
        out.SetNumber(std::bit_cast<double>(payload));
        return;
    case RIr::Value::kString: {
        // A managed payload addresses the entry's character pointer and is read through once more;
        // an unmanaged one is the address of the characters themselves. A null pointer gives the
        // empty string.
        const char* chars = value.IsManaged() ? *reinterpret_cast<const char* const*>(uintptr_t(payload))
                                              : reinterpret_cast<const char*>(uintptr_t(payload));
        out.SetString(sm.CreateCopyFromCString(chars ? chars : ""));
        return;
    }
    case RIr::Value::kStringW: {
        const char16_t* wide = value.IsManaged()
                                   ? *reinterpret_cast<const char16_t* const*>(uintptr_t(payload))
                                   : reinterpret_cast<const char16_t*>(uintptr_t(payload));
        // Counts the units before the terminating zero; a null pointer leaves n at 0 and gives the
        // empty string.
        size_t n = 0;
        while (wide && wide[n])
            ++n;
        out.SetString(sm.CreateFromWideChars(wide ? wide : u"", n));
        return;
    }
    default:
        break;
    }
    // Objects of another movie's interface mean nothing here.
    if (!IsHostObjectType(value.GetType()) || value.GetObjectInterface() != this || !payload) {
        // Values of types without a case above end here too, as does an object type with a null
        // payload.
        out.SetUndefined();
        return;
    }
    auto* object = reinterpret_cast<GCObject*>(uintptr_t(payload));
    const uint64_t aux = value.GetAux();
    // Undoes the packing by kind: 0x0000000500000002 has 2 in its low bits, so the upper half, 5,
    // is the table index. Plain objects carry aux 0 and take the last branch.
    if ((aux & 3) == kAuxThunkClosure)
        out.SetThunkClosure(reinterpret_cast<const NativeMethodDesc*>(uintptr_t(aux & ~uint64_t(3))), object);
    else if ((aux & 3) == kAuxVTableClosure)
        out.SetVTableIndexClosure(int32_t(aux >> 32), object);
    else
        out.SetObject(object);
}

// The whole aux word is compared, not one bit: closures have one of the two low bits set and plain
// objects have 0, so none of them equals kAuxString. A string's payload addresses the entry's
// first field, which is also the address of the entry, hence the cast.
void MovieExternalInterfaceHost::ObjectAddRef(RIr::Value* value, uint64_t payload) {
    if (value->GetAux() == kAuxString)
        reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(payload))->AddRef();
    else
        reinterpret_cast<GCObject*>(uintptr_t(payload))->AddRef();
}

// Must choose by the same test as ObjectAddRef, or a reference taken on one kind of object would
// be given back on another.
void MovieExternalInterfaceHost::ObjectRelease(RIr::Value* value, uint64_t payload) {
    if (value->GetAux() == kAuxString)
        reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(payload))->Release();
    else
        reinterpret_cast<GCObject*>(uintptr_t(payload))->Release();
}

// Gives a text such as "[object Array]". A closure's payload is its bound object, so the name
// shown is that object's; other types and null payloads give the empty string.
void MovieExternalInterfaceHost::ToString(String& out, const RIr::Value& value) const {
    if (!IsHostObjectType(value.GetType()) || !value.GetPayload()) {
        out = "";
        return;
    }
    auto* object = reinterpret_cast<AS3Object*>(uintptr_t(value.GetPayload()));
    out = "[object ";
    out.AppendString(String(object->GetTraitsName().ToCStr()));
    out.AppendString(String("]"));
}

bool MovieExternalInterfaceHost::GetWorldMatrix(uint64_t, Render::Matrix2x4*) const {
    return false; // display objects come with the display classes
}

void MovieExternalInterfaceHost::AddExternalCallback(const RIr::ASString& name, const AS3Value& function) {
    if (!callbacks_) {
        callbacks_ = new CallbackTable;
        if (!callbacks_)
            return;
    }
    // Get answers with the stored value itself, so a second registration of a name writes in place
    // and the table keeps one entry for it.
    if (AS3Value* found = callbacks_->Get(name))
        *found = function; // the key stays, the value is replaced
    else
        callbacks_->Add(name, function);
}

// The pointer leads into the table, so a caller that runs script copies the value first, as
// InvokeCallback does.
const AS3Value* MovieExternalInterfaceHost::FindExternalCallback(const char* name) {
    if (!callbacks_ || !name)
        return nullptr;
    return callbacks_->Get(vm_.GetStringManager().CreateCopyFromCString(name));
}

// Calls with undefined as the receiver. On each false return result is left as it was, so the
// caller can go on to another way of resolving the name.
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
    // The exception's text is taken before ClearException, which ends the pending state so that
    // later calls into the machine do not start with it.
    if (!vm_.CallFunction(function, AS3Value::GetUndefined(), answer, argCount, values.GetData())) {
        RIr::ASString text = ValueToString(vm_.GetStringManager(), vm_.GetPendingException());
        Log::LogError(GetLog(), "External callback '%s' raised: %s", name, text.ToCStr());
        vm_.ClearException();
        return false;
    }
    // A null result means the caller does not want the answer; the call still counts as done.
    if (result) {
        result->Reset();
        ToRIrValue(answer, *result);
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
