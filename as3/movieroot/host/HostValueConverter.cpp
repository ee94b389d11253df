// Host value conversions: the target type from the script value's kind (or the host's request),
// numbers and strings through the script conversions, managed values counted by type.
#include "as3/movieroot/host/HostValueConverter.h"

#include <bit>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/AS3Object.h"
#include "kernel/log/Log.h"
#include "rir/script/HostWideString.h"

namespace Rediduduv {
namespace AS3 {

namespace {

using RIr::Value;

// Display instances carry type codes 24 to 35 when their classes set them; the native display
// records stand for them in any case.
constexpr uint32_t kFirstDisplayTypeCode = 24;
constexpr uint32_t kLastDisplayTypeCode = 35;

// Counts 16-bit units up to the zero terminator, so a surrogate pair counts as two. text must not
// be null; ToAS3Value checks that before it calls.
size_t WideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

// A null object and a class object both give kObject, and they are sorted out first because the
// type code is read through the traits of a real instance.
uint32_t HostValueConverter::ClassifyObject(const GCObject* object) {
    auto* o = static_cast<const AS3Object*>(object);
    if (!o || o->IsClassObject())
        return Value::kObject;
    const uint32_t code = o->GetTraits()->GetTypeCode();
    if (code == kTypeArray)
        return Value::kArray;
    // Both ends of the code range are included, so 24 and 35 are display objects and 36 is not.
    // The lookup after it catches display instances whose traits carry a code outside the range.
    if ((code >= kFirstDisplayTypeCode && code <= kLastDisplayTypeCode) ||
        DisplayObjectInstance::FromObject(const_cast<AS3Object*>(o)))
        return Value::kDisplayObject;
    return Value::kObject;
}

// The type word alone says what the payload points at, so it must already match the payload.
// Undefined, null, boolean and number types fall to the default case, since their payload is data
// and not a pointer.
void HostValueConverter::AddRefPayload(uint32_t typeWord, uint64_t payload) {
    if (!payload)
        return;
    switch (typeWord & Value::kTypeMask) {
    case Value::kString:
        reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(payload))->AddRef();
        break;
    case Value::kStringW:
        // The payload of a wide string is the address of its characters. The count belongs to the
        // holder around them, which FromChars finds again from that address.
        RIr::HostWideString::FromChars(reinterpret_cast<const char16_t*>(uintptr_t(payload)))->AddRef();
        break;
    case Value::kObject:
    case Value::kArray:
    case Value::kDisplayObject:
    case Value::kClosure:
        // A method-table closure has bit 1 set in its payload, so the bit must be cleared before
        // the number is used as a pointer. Plain objects go through the same mask, which leaves an
        // aligned pointer as it is.
        reinterpret_cast<GCObject*>(uintptr_t(payload & ~kVTableClosureBit))->AddRef();
        break;
    default:
        break;
    }
}

// Mirrors AddRefPayload case by case. A type handled in only one of the two would leak its object
// or release it too often.
void HostValueConverter::ReleasePayload(uint32_t typeWord, uint64_t payload) {
    if (!payload)
        return;
    switch (typeWord & Value::kTypeMask) {
    case Value::kString:
        reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(payload))->Release();
        break;
    case Value::kStringW:
        RIr::HostWideString::FromChars(reinterpret_cast<const char16_t*>(uintptr_t(payload)))->Release();
        break;
    case Value::kObject:
    case Value::kArray:
    case Value::kDisplayObject:
    case Value::kClosure:
        reinterpret_cast<GCObject*>(uintptr_t(payload & ~kVTableClosureBit))->Release();
        break;
    default:
        break;
    }
}

void HostValueConverter::ReportException() const {
    if (root_) {
        root_->ReportAndClearException();
        return;
    }
    if (!vm_.IsExceptionPending())
        return;
    // The exception is copied out before it is cleared, so that the logging starts with none
    // pending. The second clear drops whatever the logging itself may leave behind.
    AS3Value exception = vm_.GetPendingException();
    vm_.ClearException();
    vm_.LogExceptionWithStackTrace(exception);
    vm_.ClearException();
}

// Works in two steps: first the target type is chosen, from the host's request or from the kind of
// the value, then one switch converts to that target. Failures are reported here and leave a
// substitute in out, so the caller gets no error back.
void HostValueConverter::ToRIrValue(const AS3Value& value, Value& out) const {
    const uint32_t kind = value.GetKind();
    // The request sits in the old type word of out, so it has to be read before any SetPlain or
    // SetManaged overwrites that word.
    const bool requested = (out.GetTypeWord() & Value::kConvertRequest) != 0;
    uint32_t target;
    if (requested) {
        target = out.GetTypeWord() & 0x0F;
        // Arrays and display objects cannot be asked for: their kind is the object's.
        if (target == Value::kArray || target == Value::kDisplayObject)
            return;
        // Objects and closures come only from values of that kind; the rest becomes undefined.
        if (target == Value::kObject && kind != AS3Value::kObject)
            target = Value::kUndefined;
        else if (target == Value::kObject && !value.AsObject())
            target = Value::kNull;
        else if (target == Value::kClosure &&
                 (kind != AS3Value::kThunkClosure && kind != AS3Value::kVTableIndexClosure))
            target = Value::kUndefined;
        else if (target > Value::kClosure)
            target = Value::kUndefined;
    } else {
        // Without a request the kind decides. This switch never picks kStringW, so wide strings
        // are made only when the host asks for them.
        switch (kind) {
        case AS3Value::kUndefined:
            target = Value::kUndefined;
            break;
        case AS3Value::kBoolean:
            target = Value::kBoolean;
            break;
        case AS3Value::kInt:
            target = Value::kInt;
            break;
        case AS3Value::kUInt:
            target = Value::kUInt;
            break;
        case AS3Value::kNumber:
            target = Value::kNumber;
            break;
        case AS3Value::kObject:
            // An object kind can hold a null pointer. It becomes kNull here, so the kObject case
            // further down can rely on a real object.
            target = value.AsObject() ? Value::kObject : Value::kNull;
            break;
        case AS3Value::kThunkClosure:
        case AS3Value::kVTableIndexClosure:
            target = value.GetClosureObject() ? Value::kClosure : Value::kNull;
            break;
        case AS3Value::kString:
            target = value.IsNull() ? Value::kNull : Value::kString;
            break;
        // Kinds not listed above reach the host as text, through ToString in the string case
        // below.
        default:
            target = Value::kString;
            break;
        }
    }
    // Needed for a requested closure: the request branch checks only the kind, so a closure
    // without a bound object would get this far.
    if (target == Value::kClosure && !value.GetClosureObject())
        target = Value::kNull;

    switch (target) {
    case Value::kUndefined:
        out.SetPlain(Value::kUndefined, 0);
        return;
    case Value::kNull:
        out.SetPlain(Value::kNull, 0);
        return;
    case Value::kBoolean:
        out.SetPlain(Value::kBoolean, value.ToBoolean() ? 1 : 0);
        return;
    case Value::kInt: {
        int32_t n = 0;
        if (!value.ToInt32(n)) {
            ReportException();
            // The low 32 bits of this pattern are zero, so a reader that takes just the lower half
            // of the payload sees 0.
            out.SetPlain(Value::kInt, kFailedNumberBits);
            return;
        }
        // The step through uint32_t stops sign extension: -1 is stored as 0x00000000FFFFFFFF, with
        // the upper half zero.
        out.SetPlain(Value::kInt, uint64_t(uint32_t(n)));
        return;
    }
    case Value::kUInt: {
        uint32_t n = 0;
        if (!value.ToUInt32(n)) {
            ReportException();
            out.SetPlain(Value::kUInt, kFailedNumberBits);
            return;
        }
        out.SetPlain(Value::kUInt, n);
        return;
    }
    case Value::kNumber: {
        double n = 0;
        if (!value.ToNumber(n)) {
            ReportException();
            out.SetPlain(Value::kNumber, kFailedNumberBits);
            return;
        }
        // The bits are kept unchanged, so 1.0 is stored as 0x3FF0000000000000, and ToAS3Value
        // turns them back with the opposite cast.
        out.SetPlain(Value::kNumber, std::bit_cast<uint64_t>(n));
        return;
    }
    case Value::kString:
    case Value::kStringW: {
        RIr::ASString text = vm_.GetStringManager().GetEmptyString();
        // Only a non-null string is read directly. Everything else goes through ToString, which
        // can fail, for instance when a script toString raises.
        if (kind == AS3Value::kString && !value.IsNull())
            value.AsString(text);
        else if (!value.ToString(text)) {
            ReportException();
            // Replaces whatever the failed conversion left in text, so the host still gets a
            // valid, empty string.
            text = vm_.GetStringManager().GetEmptyString();
        }
        if (target == Value::kString) {
            // The local text gives up its reference on return, so out has to count its own through
            // values_.
            out.SetManaged(Value::kString, uint64_t(uintptr_t(text.GetEntry())), 0, values_);
            return;
        }
        RIr::HostWideString* holder = RIr::HostWideString::Create(heap_, text.GetEntry());
        if (!holder) {
            Log::LogError(nullptr, "A wide string of %u bytes could not be made for the host",
                          unsigned(text.GetSize()));
            out.SetPlain(Value::kUndefined, 0);
            return;
        }
        out.SetManaged(Value::kStringW, uint64_t(uintptr_t(holder->GetChars())), 0, values_);
        holder->Release(); // the value holds the only reference now
        return;
    }
    case Value::kObject:
        // The type stored is the object's own and not the target: an array is marked kArray even
        // when the host asked for kObject.
        out.SetManaged(ClassifyObject(value.AsObject()), uint64_t(uintptr_t(value.AsObject())), 0, values_);
        return;
    case Value::kClosure: {
        const bool vtable = kind == AS3Value::kVTableIndexClosure;
        // With a bound object at 0x1000, a method-table closure is stored as payload 0x1002 with
        // the index in aux. A thunk closure is stored as 0x1000 with the address of its descriptor
        // in aux.
        uint64_t payload = uint64_t(uintptr_t(value.GetClosureObject())) | (vtable ? kVTableClosureBit : 0);
        uint64_t aux =
            vtable ? uint64_t(int64_t(value.AsVTableIndex())) : uint64_t(uintptr_t(value.AsThunk()));
        out.SetManaged(Value::kClosure, payload, aux, values_);
        return;
    }
    default:
        out.SetPlain(Value::kUndefined, 0);
        return;
    }
}

// Plain values and strings are finished inside the switch. The four object types leave it with
// break and share the null and ownership checks below.
void HostValueConverter::ToAS3Value(const Value& value, AS3Value& out) const {
    StringManager& sm = vm_.GetStringManager();
    const uint64_t payload = value.GetPayload();
    const uint32_t type = value.GetTypeWord() & Value::kTypeMask;
    switch (type) {
    case Value::kUndefined:
        out.SetUndefined();
        return;
    case Value::kNull:
        out.SetNull();
        return;
    case Value::kBoolean:
        out.SetBool(value.GetBool());
        return;
    case Value::kInt:
        out.SetInt(value.GetInt());
        return;
    case Value::kUInt:
        out.SetUInt(uint32_t(payload));
        return;
    case Value::kNumber:
        out.SetNumber(std::bit_cast<double>(payload));
        return;
    case Value::kString:
        // A managed payload is a string entry, which the script value shares. An unmanaged one is
        // a plain C string, which is copied into the string manager; a null pointer gives the
        // empty string.
        if (value.IsManaged() && payload)
            out.SetStringNode(reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(payload)));
        else
            out.SetString(
                sm.CreateCopyFromCString(payload ? reinterpret_cast<const char*>(uintptr_t(payload)) : ""));
        return;
    case Value::kStringW: {
        const auto* chars = reinterpret_cast<const char16_t*>(uintptr_t(payload));
        if (value.IsManaged() && chars) {
            // The holder keeps the string entry it was made from, so script gets that entry back
            // and no wide text has to be converted. The mark in the next line is set on the entry
            // itself, so other users of the same entry see it too.
            RIr::ASStringEntry* entry = RIr::HostWideString::FromChars(chars)->GetEntry();
            entry->wideOrigin = 1;
            out.SetStringNode(entry);
        } else {
            out.SetString(chars ? sm.CreateFromWideChars(chars, WideLength(chars)) : sm.GetEmptyString());
        }
        return;
    }
    case Value::kObject:
    case Value::kArray:
    case Value::kDisplayObject:
    case Value::kClosure:
        break;
    default:
        return; // a pending request or an unknown type converts to nothing
    }
    // Objects the host holds through another movie's interface mean nothing here.
    if (!payload) {
        // Tested before ownership, so a null payload gives null even when the value is unmanaged
        // or belongs to another interface.
        out.SetNull();
        return;
    }
    // The payload is just a number until the interface matches. Only then is it known to be a
    // GCObject pointer that may be cast below.
    if (!value.IsManaged() || value.GetObjectInterface() != values_) {
        out.SetUndefined();
        return;
    }
    if (type != Value::kClosure) {
        out.SetObject(reinterpret_cast<GCObject*>(uintptr_t(payload)));
        return;
    }
    // Undoes the closure case of ToRIrValue: payload 0x1002 gives the object at 0x1000, and the
    // set bit says that aux is an index. An index of -1 was widened to 64 one bits, and cutting it
    // to 32 bits gives -1 again.
    auto* bound = reinterpret_cast<GCObject*>(uintptr_t(payload & ~kVTableClosureBit));
    if (payload & kVTableClosureBit)
        out.SetVTableIndexClosure(int32_t(uint32_t(value.GetAux())), bound);
    else
        out.SetThunkClosure(reinterpret_cast<const NativeMethodDesc*>(uintptr_t(value.GetAux())), bound);
}

} // namespace AS3
} // namespace Rediduduv
