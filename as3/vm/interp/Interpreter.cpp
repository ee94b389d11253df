// The dispatch loop, frame set-up and pop, calls by kind, and the pending exception.
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/OperandPair.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "as3/classes/vec/LengthGetter.h"
#include "as3/vm/interp/InterpreterEntry.h"
#include "as3/vm/interp/OperandRecord.h"
#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/interp/ValueOwnership.h"
#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/thread/QuitPoll.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Registers a frame reserves: the body's count, and never fewer than this, the parameters and
// the rest or arguments register (a body record that says less must not let set-up write past
// its window).
uint32_t RegisterWindowSize(const MethodBodyRecord& body) {
    uint32_t need =
        body.paramCount + 1 + ((body.argumentFlags & (kArgumentFlagArguments | kArgumentFlagRest)) ? 1 : 0);
    return body.localCount > need ? body.localCount : need;
}

// An int, uint or Number value, and its value as a double.
inline bool NumberOrInt(const AS3Value& v) {
    const AS3Value::Kind kind = v.GetKind();
    return kind == AS3Value::kInt || kind == AS3Value::kUInt || kind == AS3Value::kNumber;
}
inline double AsDouble(const AS3Value& v) {
    switch (v.GetKind()) {
    case AS3Value::kInt:
        return double(v.AsInt());
    case AS3Value::kUInt:
        return double(v.AsUInt());
    default:
        return v.AsNumber();
    }
}

// equals, lessthan, lessequals, greaterthan or (any other) greaterequals of two numbers of one
// kind; NaN compares unordered.
template <class T> inline bool CompareByOp(uint8_t op, T x, T y) {
    switch (op) {
    case kOp_equals:
        return x == y;
    case kOp_lessthan:
        return x < y;
    case kOp_lessequals:
        return x <= y;
    case kOp_greaterthan:
        return x > y;
    default:
        return x >= y;
    }
}
// x == y (strict: x === y) answered without the general comparison when one side is null or
// undefined and the other an object, null or undefined: false when either is something else.
[[gnu::always_inline]] inline bool NullEquality(const AS3Value& a, const AS3Value& b, bool strict, bool& eq) {
    const uint32_t fa = a.GetFlags(), fb = b.GetFlags();
    const bool plainA = fa == AS3Value::kObject || a.GetKind() == AS3Value::kUndefined;
    const bool plainB = fb == AS3Value::kObject || b.GetKind() == AS3Value::kUndefined;
    if (!plainA || !plainB)
        return false;
    const bool nullA = fa != AS3Value::kObject || !a.AsObject();
    const bool nullB = fb != AS3Value::kObject || !b.AsObject();
    if (!nullA && !nullB)
        return false; // two objects: XML and the like compare by content
    // An empty XMLList equals undefined.
    const AS3Value& other = nullA ? b : a;
    if (!strict && other.GetFlags() == AS3Value::kObject && other.AsObject() &&
        static_cast<AS3Object*>(other.AsObject())->GetTraits()->GetTypeCode() == kTypeXMLList)
        return false;
    eq = nullA && nullB && (!strict || a.GetKind() == b.GetKind());
    return true;
}

// The number of a numeric primitive; false for anything else.
inline bool NumberOf(const AS3Value& v, double& out) {
    switch (v.GetKind()) {
    case AS3Value::kInt:
        out = double(v.AsInt());
        return true;
    case AS3Value::kUInt:
        out = double(v.AsUInt());
        return true;
    case AS3Value::kNumber:
        out = v.AsNumber();
        return true;
    default:
        return false;
    }
}

// The 32-bit integer conversion of a numeric primitive whose conversion is a plain truncation (a
// Number strictly inside the int range); false for the rest, which the full conversion takes.
inline bool Int32Of(const AS3Value& v, int32_t& out) {
    switch (v.GetKind()) {
    case AS3Value::kInt:
        out = v.AsInt();
        return true;
    case AS3Value::kUInt:
        out = int32_t(v.AsUInt());
        return true;
    case AS3Value::kNumber: {
        const double d = v.AsNumber();
        if (!(d > -2147483649.0 && d < 2147483648.0))
            return false;
        out = int32_t(d);
        return true;
    }
    default:
        return false;
    }
}

// The binary arithmetic and bit instructions on two numeric primitives, in place of the left
// operand (the right one holds no reference): the results and result kinds of the full forms,
// which convert objects and strings. False when an operand is not numeric.
inline bool NumericBinary(uint8_t op, AS3Value* top) {
    AS3Value& a = top[-1];
    const AS3Value& b = top[0];
    switch (op) {
    case kOp_add: {
        if (a.GetKind() == AS3Value::kInt && b.GetKind() == AS3Value::kInt) {
            const int64_t sum = int64_t(a.AsInt()) + b.AsInt();
            if (sum == int32_t(sum))
                new (&a) AS3Value(int32_t(sum));
            else
                new (&a) AS3Value(double(sum));
            return true;
        }
        double x, y;
        if (!NumberOf(a, x) || !NumberOf(b, y))
            return false;
        new (&a) AS3Value(double(x + y));
        return true;
    }
    case kOp_subtract:
    case kOp_multiply:
    case kOp_divide: {
        double x, y;
        if (!NumberOf(a, x) || !NumberOf(b, y))
            return false;
        new (&a) AS3Value(double(op == kOp_subtract ? x - y : op == kOp_multiply ? x * y : x / y));
        return true;
    }
    case kOp_lshift:
    case kOp_rshift:
    case kOp_urshift:
    case kOp_bitand:
    case kOp_bitor:
    case kOp_bitxor:
    case kOp_add_i:
    case kOp_subtract_i:
    case kOp_multiply_i: {
        int32_t x, y;
        if (!Int32Of(a, x) || !Int32Of(b, y))
            return false;
        if (op == kOp_urshift) {
            new (&a) AS3Value(uint32_t(uint32_t(x) >> (uint32_t(y) & 31)));
            return true;
        }
        new (&a) AS3Value(IntBinaryResult(op, x, y));
        return true;
    }
    default:
        return false;
    }
}

// The object an object slot's word holds; null for null and for a Namespace (bit 2).
inline AS3Object* ObjectOfSlotWord(uintptr_t word) {
    return word & 2 ? nullptr : reinterpret_cast<AS3Object*>(word & ~uintptr_t(3));
}

// The object a plain data slot holds, no count taken; null for any other value.
inline AS3Object* PeekObjectSlot(AS3Object* holder, uint32_t kind, int32_t offset) {
    if (kind == kBindValue) {
        const AS3Value& v = holder->SlotAt<AS3Value>(offset);
        return v.GetFlags() == AS3Value::kObject ? static_cast<AS3Object*>(v.AsObject()) : nullptr;
    }
    return kind == kBindObject ? ObjectOfSlotWord(holder->SlotAt<uintptr_t>(offset)) : nullptr;
}

// A plain data slot's value into raw storage (a new value): the binding kinds a scope site keeps.
inline void ReadDataSlot(AS3Object* holder, uint32_t kind, int32_t offset, AS3Value* out) {
    new (out) AS3Value();
    switch (kind) {
    case kBindValue:
        *out = holder->SlotAt<AS3Value>(offset);
        break;
    case kBindObject:
        holder->ReadObjectSlot(offset, *out);
        break;
    case kBindBoolean:
        out->SetBool(holder->SlotAt<uint8_t>(offset) != 0);
        break;
    case kBindInt:
        out->SetInt(holder->SlotAt<int32_t>(offset));
        break;
    case kBindUInt:
        out->SetUInt(holder->SlotAt<uint32_t>(offset));
        break;
    case kBindNumber:
        out->SetNumber(holder->SlotAt<double>(offset));
        break;
    default: { // kBindString
        RIr::ASStringEntry* e = holder->SlotAt<RIr::ASStringEntry*>(offset);
        if (e)
            out->SetStringNode(e);
        else
            out->SetNull();
        break;
    }
    }
}

// A String or untyped slot's value made at out (a String slot without a String reads null): the
// value takes its own reference.
[[gnu::noinline]] void MakeCountedSlot(AS3Object* holder, uint8_t kind, int32_t at, AS3Value* out) {
    if (kind == kSlotKindValue) {
        CopyInto(out, holder->SlotAt<AS3Value>(at));
    } else if (RIr::ASStringEntry* e = holder->SlotAt<RIr::ASStringEntry*>(at)) {
        new (out) AS3Value();
        out->SetStringNodeNoRelease(e);
    } else {
        new (out) AS3Value(static_cast<GCObject*>(nullptr));
    }
}

// A slot of a known class made at out by its operand kind (int, uint, Number, a String entry, a
// whole value; Boolean for any other kind but Object).
[[gnu::always_inline]] inline void MakeSlotValue(AS3Object* holder, uint8_t kind, int32_t at, AS3Value* out) {
    switch (kind) {
    case AS3Value::kInt:
        new (out) AS3Value(holder->SlotAt<int32_t>(at));
        break;
    case AS3Value::kUInt:
        new (out) AS3Value(holder->SlotAt<uint32_t>(at));
        break;
    case AS3Value::kNumber:
        new (out) AS3Value(holder->SlotAt<double>(at));
        break;
    case AS3Value::kString:
    case kSlotKindValue:
        MakeCountedSlot(holder, kind, at, out);
        break;
    default:
        new (out) AS3Value(holder->SlotAt<uint8_t>(at) != 0);
        break;
    }
}

// A number or Boolean stored into a numeric or Boolean data slot (word: kind in bits 8-15, byte
// offset in bits 32-63): int and uint keep their 32 bits in an int or uint slot, a Number goes
// through ToInt32 there (ToUint32 has the same bits), any number widens into a Number slot, a
// Boolean fills a Boolean slot. False for anything else: the general write coerces it.
[[gnu::always_inline]] inline bool StoreScalarSlot(AS3Object* holder, uint64_t word, const AS3Value& v) {
    const int32_t at = WordSlotOffset(word);
    const AS3Value::Kind kind = v.GetKind();
    switch (WordOperandKind(word)) {
    case AS3Value::kInt:
    case AS3Value::kUInt:
        if (kind == AS3Value::kInt || kind == AS3Value::kUInt)
            holder->SlotAt<uint32_t>(at) = v.AsUInt();
        else if (kind == AS3Value::kNumber)
            holder->SlotAt<int32_t>(at) = DoubleToInt32(v.AsNumber());
        else
            return false;
        return true;
    case AS3Value::kNumber:
        if (kind == AS3Value::kNumber)
            holder->SlotAt<double>(at) = v.AsNumber();
        else if (kind == AS3Value::kInt)
            holder->SlotAt<double>(at) = double(v.AsInt());
        else if (kind == AS3Value::kUInt)
            holder->SlotAt<double>(at) = double(v.AsUInt());
        else
            return false;
        return true;
    case AS3Value::kBoolean:
        if (kind != AS3Value::kBoolean)
            return false;
        holder->SlotAt<uint8_t>(at) = v.AsBool() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// obj[name] with a String name (top) on a script object (top[-1]) that answers it from its
// table and plain prototypes: the receiver's place takes the value. False changes nothing.
inline bool GetElementByName(AS3Value* top) {
    AS3Value element;
    if (!static_cast<AS3Object*>(top[-1].AsObject())->GetByRuntimeName(top->AsStringNode(), element))
        return false;
    ReleaseValue(*top);
    ReleaseValue(top[-1]);
    MoveValueBits(top - 1, &element);
    new (&element) AS3Value();
    return true;
}

// obj[name] = value (receiver, name, value from top[-2]); all three leave the stack when done.
inline bool SetElementByName(AS3Value* top) {
    if (!static_cast<AS3Object*>(top[-2].AsObject())->SetByRuntimeName(top[-1].AsStringNode(), *top))
        return false;
    ReleaseValue(*top);
    ReleaseValue(top[-1]);
    ReleaseValue(top[-2]);
    return true;
}

// name in obj with a String name (top[-1]) and a script object (top): the name's place takes the
// answer. False changes nothing.
inline bool HasElementByName(AS3Value* top) {
    bool has = false;
    if (!static_cast<AS3Object*>(top->AsObject())->HasByRuntimeName(top[-1].AsStringNode(), has))
        return false;
    ReleaseValue(*top);
    ReleaseValue(top[-1]);
    new (top - 1) AS3Value(has);
    return true;
}

// The element index a property name value stands for: a whole number from 0 up; false for any
// other value (strings and the rest take the name path). An int, the usual index, is answered in
// the loop; the rest out of line.
[[gnu::noinline]] bool ElementIndexOfOther(const AS3Value& v, uint32_t& index) {
    switch (v.GetKind()) {
    case AS3Value::kUInt:
        index = v.AsUInt();
        return true;
    case AS3Value::kNumber: {
        const double d = v.AsNumber();
        if (!(d >= 0 && d < 2147483648.0) || double(int32_t(d)) != d)
            return false;
        index = uint32_t(d);
        return true;
    }
    default:
        return false;
    }
}
[[gnu::always_inline]] inline bool ElementIndexOf(const AS3Value& v, uint32_t& index) {
    if (v.GetKind() == AS3Value::kInt) {
        index = uint32_t(v.AsInt());
        return v.AsInt() >= 0;
    }
    return ElementIndexOfOther(v, index);
}

// o[index] of an element form: an Array's dense part is read in place, anything else (a hole,
// an index past the dense part, other objects) asks the object. out holds undefined: the
// element is copied over it with its count taken inline.
[[gnu::always_inline]] inline bool ReadIndexedElement(AS3Object* o, uint32_t index, AS3Value& out) {
    if (const AS3Value* element = DenseArrayElement(o, index)) {
        CopyInto(&out, *element);
        return true;
    }
    return o->GetIndexedElement(index, out);
}

// An instance of the class named by a coerce operand (resolved class traits, not an index) or
// of a subclass, a String coerced to String or a function coerced to Function: the coercion
// leaves it as it is.
inline bool IsPrimitiveType(const Traits* t) {
    switch (t->GetTypeCode()) {
    case kTypeString:
    case kTypeBoolean:
    case kTypeNumber:
    case kTypeInt:
    case kTypeUInt:
        return true;
    default:
        return false;
    }
}

// Coerced to Object (objectClass, the operand word of its class traits) every value stays as it
// is but undefined, which becomes null; coerced to String, a String stays and null and undefined
// become the null string, as String's coercion makes them.
// A strong object is tested first: most coercions are of objects to their own class or a base
// (Object's traits are every class's root, which the walk finds).
[[gnu::always_inline]] inline bool CoercesInLoop(AS3Value& v, CodeWord operand, CodeWord objectClass,
                                                   const StringManager& strings) {
    if (operand < 0x10000)
        return false;
    const Traits* want = reinterpret_cast<ClassTraits*>(uintptr_t(operand))->GetInstanceTraits();
    const bool strongObject = v.GetFlags() == AS3Value::kObject && v.AsObject();
    // The usual case first: an object of the class itself.
    if (strongObject && static_cast<AS3Object*>(v.AsObject())->GetTraits() == want)
        return true;
    // Function keeps every function value: native entries, method values and closures, and
    // function objects.
    const bool toFunction = want && want->GetTypeCode() == kTypeFunction && !want->IsClassTraits();
    if (strongObject) {
        if (toFunction) {
            const Traits* t = static_cast<AS3Object*>(v.AsObject())->GetTraits();
            if (t->GetTypeCode() == kTypeFunction && !t->IsClassTraits())
                return true;
        }
        for (const Traits* t = static_cast<AS3Object*>(v.AsObject())->GetTraits()->GetParent(); t;
             t = t->GetParent()) {
            if (t == want)
                return true;
        }
        // So is an object of a class implementing the interface named (remembered per traits).
        return want && want->IsInterface() &&
               static_cast<AS3Object*>(v.AsObject())->GetTraits()->Implements(want);
    }
    const AS3Value::Kind kind = v.GetKind();
    if (operand == objectClass) {
        if (kind == AS3Value::kUndefined)
            new (&v) AS3Value(static_cast<GCObject*>(nullptr)); // undefined holds nothing
        return kind <= AS3Value::kVTableIndexClosure;
    }
    const bool toString = want && want->GetTypeCode() == kTypeString;
    if (kind == AS3Value::kString)
        return toString;
    if (toString) {
        if (kind != AS3Value::kUndefined && v.GetFlags() != AS3Value::kObject)
            return false;
        new (&v) AS3Value(strings.GetPool()->GetNullEntry()); // nothing held: undefined or null
        return true;
    }
    if (toFunction) {
        switch (kind) {
        case AS3Value::kThunk:
        case AS3Value::kThunkClosure:
        case AS3Value::kMethodIndex:
        case AS3Value::kVTableIndex:
        case AS3Value::kVTableIndexClosure:
            return true;
        default:
            break;
        }
    }
    if (v.GetFlags() != AS3Value::kObject)
        return false;
    return want && !IsPrimitiveType(want); // Boolean and the numbers convert null
}

} // namespace

const char* ErrorClassName(ErrorClass cls) {
    static const char* const kNames[] = {
        "Error",           "ArgumentError", "EvalError",          "RangeError",        "ReferenceError",
        "SecurityError",   "TypeError",     "URIError",           "VerifyError",       "MemoryError",
        "DefinitionError", "SyntaxError",   "UninitializedError", "ScriptTimeoutError"};
    return kNames[size_t(cls)];
}

void InterpreterHost::MakeError(ErrorClass, const ErrorInfo& info, AS3Value& out) {
    out.SetString(info.GetMessage());
}

bool InterpreterHost::CatchTypeMatches(CallFrame&, CatchTypeRecord&, const AS3Value&) {
    return false;
}

void InterpreterHost::CallObject(Interpreter& interp, GCObject*, AS3Value&, AS3Value&, uint32_t&, AS3Value*,
                                 bool) {
    interp.RaiseNotAvailable(kOp_call);
}

bool InterpreterHost::GetOperandMultiname(Interpreter& interp, CallFrame&, uint32_t, Multiname&) {
    interp.RaiseNotAvailable(kOp_getproperty);
    return false;
}

bool InterpreterHost::ReadRuntimeParts(Interpreter& interp, AS3Value*&, Multiname&) {
    interp.RaiseNotAvailable(kOp_getproperty);
    return false;
}

void InterpreterHost::GetSlot(Interpreter& interp, GCObject*, uint32_t, AS3Value&) {
    interp.RaiseNotAvailable(kOp_getslot);
}

void InterpreterHost::SetSlot(Interpreter& interp, GCObject*, uint32_t, const AS3Value&) {
    interp.RaiseNotAvailable(kOp_setslot);
}

bool InterpreterHost::SlotHoldsString(GCObject*, uint32_t, bool, const RIr::ASStringEntry*) {
    return false;
}

void InterpreterHost::GetProperty(Interpreter& interp, const AS3Value&, const Multiname&, AS3Value&) {
    interp.RaiseNotAvailable(kOp_getproperty);
}

void InterpreterHost::SetProperty(Interpreter& interp, const AS3Value&, const Multiname&, const AS3Value&,
                                  bool) {
    interp.RaiseNotAvailable(kOp_setproperty);
}

void InterpreterHost::DeleteProperty(Interpreter& interp, const AS3Value&, const Multiname&, bool&) {
    interp.RaiseNotAvailable(kOp_deleteproperty);
}

void InterpreterHost::FindProperty(Interpreter& interp, CallFrame&, const Multiname&, AS3Value&) {
    interp.RaiseNotAvailable(kOp_findpropstrict);
}

void InterpreterHost::CallProperty(Interpreter& interp, const AS3Value&, const Multiname&, AS3Value&,
                                   uint32_t, AS3Value*) {
    interp.RaiseNotAvailable(kOp_callproperty);
}

Interpreter::Interpreter(VMInterface& vm, InterpreterHost& host)
    : vm_(vm), strings_(vm.GetStringManager()), host_(host), dxnsCell_(vm.GetDefaultXmlNamespaceCell()),
      scopeVersionCell_(vm.GetScopeVersionCell()), scriptObjects_(host.HasScriptObjects()) {}

Interpreter::~Interpreter() {
    while (!frames_.IsEmpty())
        PopFrame();
    exception_.SetUndefined();
    ClearErrorOrigin();
}

// Errors ----------------------------------------------------------------------------------------

void Interpreter::SetPendingException(const AS3Value& value) {
    exception_ = value;
    exceptionPending_ = 1;
}

void Interpreter::ClearPendingException() {
    exception_.SetUndefined();
    exceptionPending_ = 0;
}

namespace {

// What tells two thrown values apart without holding either: the object or string node, else
// the primitive's own bits.
uint64_t IdentityBits(const AS3Value& v) {
    switch (v.GetKind()) {
    case AS3Value::kUndefined:
        return 0;
    case AS3Value::kBoolean:
        return v.AsBool() ? 1 : 0;
    case AS3Value::kInt:
        return uint32_t(v.AsInt());
    case AS3Value::kUInt:
        return v.AsUInt();
    case AS3Value::kNumber: {
        uint64_t bits;
        const double d = v.AsNumber();
        std::memcpy(&bits, &d, sizeof bits);
        return bits;
    }
    case AS3Value::kString:
        return uint64_t(uintptr_t(v.AsStringNode()));
    default:
        return uint64_t(uintptr_t(v.AsObject()));
    }
}

bool SameThrownValue(const AS3Value& a, const AS3Value& b) {
    return a.GetKind() == b.GetKind() && IdentityBits(a) == IdentityBits(b);
}

} // namespace

const Interpreter::ErrorOrigin* Interpreter::GetErrorOrigin(const AS3Value& value) const {
    return origin_.file && SameThrownValue(origin_.value, value) ? &origin_ : nullptr;
}

void Interpreter::ClearErrorOrigin() {
    origin_ = ErrorOrigin();
    failed_ = FailedAccess();
}

void Interpreter::NoteFailedAccess(const Multiname* name, const AS3Value* receiver) {
    if (!exceptionPending_)
        return;
    failed_.exceptionKind = uint32_t(exception_.GetKind());
    failed_.exceptionBits = IdentityBits(exception_);
    failed_.valid = true;
    failed_.named = name != nullptr;
    failed_.name = name ? *name : Multiname();
    failed_.receiver.SetUndefined();
    if (!receiver)
        return;
    // The receiver's class or kind as text: the value itself is not kept alive.
    const char* kind = nullptr;
    switch (receiver->GetKind()) {
    case AS3Value::kUndefined:
        kind = "undefined";
        break;
    case AS3Value::kBoolean:
        kind = "Boolean";
        break;
    case AS3Value::kInt:
        kind = "int";
        break;
    case AS3Value::kUInt:
        kind = "uint";
        break;
    case AS3Value::kNumber:
        kind = "Number";
        break;
    case AS3Value::kString:
        kind = receiver->IsNull() ? "null" : "String";
        break;
    case AS3Value::kNamespace:
        kind = "Namespace";
        break;
    case AS3Value::kObject:
        if (!receiver->AsObject() || (receiver->IsWeak() && !receiver->IsWeakTargetAlive())) {
            kind = "null";
        } else {
            RIr::ASString name = vm_.GetTraitsName(receiver->AsObject());
            if (vm_.IsClassObject(receiver->AsObject()))
                name = strings_.CreateFromCString("class ").Concat(name);
            failed_.receiver.SetString(name);
        }
        break;
    default: // the method and closure kinds
        kind = "Function";
        break;
    }
    if (kind)
        failed_.receiver.SetString(strings_.CreateFromCString(kind));
}

void Interpreter::RecordErrorOrigin(uint32_t position, CallFrame& frame, bool thrown) {
    const bool noted = failed_.valid && failed_.exceptionKind == uint32_t(exception_.GetKind()) &&
                       failed_.exceptionBits == IdentityBits(exception_);
    failed_.valid = false;
    // An object already recorded is being rethrown or passed on to a caller: its first frame
    // stays. So does a primitive passed on.
    if (origin_.file && SameThrownValue(origin_.value, exception_) && !(thrown && !exception_.IsObject()))
        return;
    origin_.value = exception_;
    origin_.file = frame.GetFile();
    origin_.bodyIndex = frame.GetBodyIndex();
    origin_.position = position;
    origin_.named = noted && failed_.named;
    origin_.name = noted ? failed_.name : Multiname();
    if (noted)
        origin_.receiver = failed_.receiver;
    else
        origin_.receiver.SetUndefined();
    // The callers stand where their call left them (a frame saves its place before each call).
    origin_.callerCount = 0;
    origin_.moreCallers = false;
    for (uint32_t i = frames_.GetCount(); i-- > 0;) {
        CallFrame& caller = frames_.At(i);
        if (&caller == &frame || !(caller.state & kFrameSetUp) || !caller.body || !caller.GetFile() || !caller.ip)
            continue;
        if (origin_.callerCount == kMaxOriginCallers) {
            origin_.moreCallers = true;
            break;
        }
        const CodeWord* start = caller.GetCodeStart();
        const uint32_t at = caller.ip > start ? uint32_t(caller.ip - start) - 1 : 0;
        origin_.callers[origin_.callerCount++] = CodePlace{caller.GetFile(), caller.GetBodyIndex(), at};
    }
}

void Interpreter::ThrowErrorOfClass(ErrorClass cls, int32_t id, std::initializer_list<ErrorArg> args) {
    // A memory error reports every allocation failure so far: no native entry raises another.
    if (cls == ErrorClass::kMemoryError)
        Memory::MarkThreadFailuresReported();
    ErrorInfo info(id, strings_, args);
    AS3Value error;
    host_.MakeError(cls, info, error);
    SetPendingException(error);
}

void Interpreter::SaveXmlNamespace(CallFrame& frame) {
    // The callee starts without a default XML namespace; its frame gives the caller's back.
    GCObject* saved = dxnsCell_ ? static_cast<GCObject*>(dxnsCell_->Get())
                                : static_cast<GCObject*>(vm_.GetDefaultXmlNamespace());
    if (!saved)
        return;
    saved->AddRef();
    frame.savedXmlNamespace = saved;
    frame.state |= kFrameSavedXmlNamespace;
    if (dxnsCell_)
        dxnsCell_->Reset();
    else
        vm_.SetDefaultXmlNamespace(nullptr);
}

void Interpreter::RaiseQuitError() {
    exceptionPending_ = 0;
    ThrowErrorOfClass(ErrorClass::kScriptTimeoutError, kErrorScriptTimeout);
    quitError_ = exception_.IsObject() ? exception_.AsObject() : nullptr;
}

void Interpreter::RaiseNotAvailable(uint8_t opcode) {
    Log::LogError(nullptr, "Script operation %s (0x%02X) is not available", OpcodeInfo[opcode].name, opcode);
    ThrowVerifyError(kErrorVerify);
}

int32_t Interpreter::FindExceptionHandler(uint32_t position, CallFrame& frame) {
    // Script being ended for a quit unwinds whole: no handler of its own may keep it running, and
    // whatever was in flight (a stack overflow met on the way down) is reported as the quit's end
    // of the script, which is what ended it.
    if (QuitPoll::IsScriptEnding()) {
        if (!exception_.IsObject() || exception_.AsObject() != quitError_)
            RaiseQuitError();
        RecordErrorOrigin(position, frame, false);
        exceptionPending_ = 1;
        return -1;
    }
    RecordErrorOrigin(position, frame, false);
    MethodCodeTable& file = *frame.GetFile();
    MethodBodyRecord& body = frame.GetBody();
    uint32_t end = body.firstException + body.exceptionCount;
    if (end > file.exceptionCount || end < body.firstException)
        end = file.exceptionCount;
    for (uint32_t i = body.firstException; i < end; ++i) {
        ExceptionRecord& rec = file.exceptions[i];
        if (position < rec.from || position >= rec.to)
            continue;
        // A handler outside the code would run garbage: such a record never matches.
        if (rec.target >= body.wordCount)
            continue;
        bool take = false;
        CatchTypeRecord* type =
            rec.catchType < file.catchTypeCount ? &file.catchTypes[rec.catchType] : nullptr;
        if (!type || type->typeName == 0) {
            take = true;
        } else if (!exception_.IsUndefined()) {
            // Resolving the type may run script; it must not see this exception as its own.
            exceptionPending_ = 0;
            AS3Value value(exception_);
            take = host_.CatchTypeMatches(frame, *type, value);
            if (!take && exceptionPending_)
                exception_ = value; // the resolution raised: keep the original exception
        }
        if (!take)
            continue;
        // Only the current frame's windows are emptied.
        while (stackTop_ >= stackBase_)
            ReleaseValue(*stackTop_--);
        new (++stackTop_) AS3Value(exception_);
        exception_.SetUndefined();
        while (scopeTop_ >= scopeBase_)
            ReleaseValue(*scopeTop_--);
        exceptionPending_ = 0;
        return int32_t(rec.target);
    }
    exceptionPending_ = 1;
    return -1;
}

int32_t Interpreter::OpThrow(uint32_t position, CallFrame& frame) {
    exception_.Release();
    MoveValueBits(&exception_, stackTop_);
    --stackTop_;
    exceptionPending_ = 1;
    RecordErrorOrigin(position, frame, true);
    return FindExceptionHandler(position, frame);
}

// Frames ----------------------------------------------------------------------------------------

bool Interpreter::AddFrame(const AS3Value& function, MethodCodeTable* file, uint32_t bodyIndex,
                           AS3Value* result, GCObject* globalObject, FixedValueStack* savedScope,
                           Traits* originTraits, const AS3Value& thisValue, uint32_t argc,
                           const AS3Value* argv, bool argumentsReady) {
    if (frames_.IsFull()) {
        ++frameLimitRefusals_;
        ThrowError(kErrorStackOverflow);
        return false;
    }
    if (!file || bodyIndex >= file->bodyCount) {
        Log::LogError(nullptr, "Script call of method body %u outside its file", bodyIndex);
        ThrowVerifyError(kErrorVerify);
        return false;
    }
    MethodBodyRecord& body = file->bodies[bodyIndex];
    // First call: the body is translated now, unless it is running or an error is waiting.
    if (body.needsTranslation && file->translator && body.activeCount == 0 && !exceptionPending_ &&
        !file->translator->TranslateMethodBody(*this, *file, bodyIndex))
        return false;
    if (body.needsTranslation || !body.wordCode) {
        // Translating ABC into word code is the tracer's; without it there is nothing to run.
        RaiseNotAvailable(kOp_callmethod);
        return false;
    }
    uint32_t registerCount = RegisterWindowSize(body);
    const ChunkedValueStack::Mark mark = frameArea_.GetMark();
    AS3Value* regs = frameArea_.Reserve(registerCount + body.maxStack + body.maxScopeDepth, false);
    void* place = regs ? frames_.PushRaw() : nullptr;
    if (!place) {
        if (regs)
            frameArea_.Restore(mark);
        Log::LogError(nullptr, "Out of memory for a script call frame");
        ThrowError(kErrorStackOverflow);
        return false;
    }
    std::memset(static_cast<void*>(regs), 0, size_t(registerCount) * sizeof(AS3Value)); // undefined
    // Registers, scope stack, operand stack: the operand stack ends the block.
    AS3Value* scope = regs + registerCount;
    AS3Value* stack = scope + body.maxScopeDepth;
    // The caller's windows are saved; the context goes in only where the body reads it.
    CallFrame* frame = new (place) CallFrame(body.wordCode, &body, originTraits, savedScope, globalObject,
                                             result, mark, registers_, stackTop_, stackBase_, scopeTop_,
                                             scopeBase_, 0);
    SaveXmlNamespace(*frame);
    frame->HoldFunction(function);
    registers_ = regs;
    stackBase_ = stack;
    stackTop_ = stack - 1;
    scopeBase_ = scope;
    scopeTop_ = scope - 1;
    ++body.activeCount;
    frame->state |= kFrameSetUp;

    if (thisValue.IsNullOrUndefined())
        regs[0].SetObject(globalObject);
    else
        regs[0] = thisValue;
    // Typed parameters, defaults, rest arrays and the arguments object need the method's
    // signature and the Array class; until then the given arguments go in unchanged.
    (void)argumentsReady;
    uint32_t n = argc < body.paramCount ? argc : body.paramCount;
    for (uint32_t i = 0; i < n; ++i)
        regs[i + 1] = argv[i];
    scriptArgumentCopies_ += n;
    return true;
}

[[gnu::always_inline]] inline void Interpreter::PopTopFrame(bool returned) {
    CallFrame& frame = frames_.Top();
    const uint8_t state = frame.state;
    if (state & kFrameSetUp) {
        // Scalars hold nothing: only the counted kinds are released. The registers end where
        // the scope stack starts; register 0 of a frame set up in place that returns into it,
        // or of a constructor set up over its new object's place, is the caller's, left to it.
        // A return leaves the registers past the body's returnRegisters with scalars only.
        for (AS3Value* v = stackTop_; v >= stackBase_; --v)
            ReleaseValue(*v);
        // Parameter registers holding a native caller's values without counts are left too.
        AS3Value* const end = returned ? registers_ + frame.body->returnRegisters : scopeBase_;
        AS3Value* v = registers_ + ((state >> 1) & 1);
        if (state & kFrameCallersArguments) [[unlikely]] {
            if (v == registers_)
                ReleaseValue(*v);
            v = registers_ + 1 + frame.body->paramCount;
        }
        for (; v < end; ++v)
            ReleaseValue(*v);
        for (AS3Value* v = scopeTop_; v >= scopeBase_; --v)
            ReleaseValue(*v);
        frameArea_.Restore(frame.savedMark);
        registers_ = frame.savedRegisters;
        stackTop_ = frame.savedStackTop;
        stackBase_ = frame.savedStackBase;
        scopeTop_ = frame.savedScopeTop;
        scopeBase_ = frame.savedScopeBase;
        // The caller's namespace comes back; only a frame that saved one or set its own touches
        // the cell. The saved reference moves into the cell.
        GCObject* const saved = state & kFrameSavedXmlNamespace ? frame.savedXmlNamespace : nullptr;
        if (!dxnsCell_) {
            vm_.SetDefaultXmlNamespace(static_cast<Namespace*>(saved));
            if (saved)
                saved->Release();
        } else if (saved || dxnsCell_->Get()) {
            dxnsCell_->Adopt(static_cast<Namespace*>(saved));
        }
        --frame.GetBody().activeCount;
        if (state & kFrameHoldsFunction)
            ReleaseValue(frame.function);
    } else {
        frame.ReleaseHeld();
    }
    frames_.PopReleased();
}

void Interpreter::PopFrame() {
    PopTopFrame(false);
}

void Interpreter::SettleElementKind(uint8_t kind) {
    // A typed vector's element read that the name path answered (a name the vector does not
    // hold as an element, found elsewhere): the code after it counts on the element's kind.
    if (stackTop_->GetKind() == kind)
        return;
    OpConvert(kind == AS3Value::kInt    ? kOp_convert_i
              : kind == AS3Value::kUInt ? kOp_convert_u
                                        : kOp_convert_d,
              0);
}

// Calls -------------------------------------------------------------------------------------------

void Interpreter::CallFunction(const AS3Value& function, AS3Value& thisValue, AS3Value& result,
                               uint32_t& argc, AS3Value* argv, bool nativeCaller) {
    switch (function.GetKind()) {
    case AS3Value::kObject:
        if (!function.AsObject()) {
            ThrowErrorOfClass(ErrorClass::kTypeError, kErrorNotAFunction, {"value"});
            return;
        }
        host_.CallObject(*this, function.AsObject(), thisValue, result, argc, argv, nativeCaller);
        return;
    case AS3Value::kThunk:
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
    case AS3Value::kThunkClosure:
    case AS3Value::kVTableIndexClosure:
        // Native invocation and method tables belong to the object model.
        host_.CallValue(*this, function, thisValue, result, argc, argv);
        return;
    default:
        ThrowErrorOfClass(ErrorClass::kTypeError, kErrorNotAFunction, {"value"});
        return;
    }
}

void Interpreter::OpCallObject(uint32_t argc) {
    ArgumentsTargetRecord rec(&stackTop_);
    if (!rec.args.Take(stackTop_, argc)) {
        ThrowError(kErrorStackOverflow);
        return;
    }
    rec.target = stackTop_;
    AS3Value function;
    MoveValueBits(&function, rec.target);
    new (rec.target) AS3Value(); // the result slot starts undefined
    AS3Value thisValue;
    uint32_t count = rec.args.GetCount();
    CallFunction(function, thisValue, *rec.target, count, rec.args.GetValues(), false);
}

// The loop --------------------------------------------------------------------------------------

uint32_t Interpreter::ExecuteCode(uint32_t count) {
    // clang-format off
    static const void* const kDispatch[256] = {
        &&L_skip, &&L_skip, &&L_skip, &&L_throw, &&L_superprop, &&L_superprop, &&L_xml, &&L_xml, // 0x00
        &&L_kill, &&L_skip, &&L_inclocalint, &&L_declocalint, &&L_ifnlt, &&L_ifnle, &&L_ifngt, &&L_ifnge, // 0x08
        &&L_jump, &&L_condbranch, &&L_condbranch, &&L_ifeq, &&L_ifne, &&L_iflt, &&L_ifle, &&L_ifgt, // 0x10
        &&L_ifge, &&L_ifstricteq, &&L_ifstrictne, &&L_lookupswitch, &&L_pushwith, &&L_popscope, &&L_enumerate, &&L_enumerate, // 0x18
        &&L_pushnull, &&L_pushundefined, &&L_notboolean, &&L_enumerate, &&L_pushbyte, &&L_pushshort, &&L_pushtrue, &&L_pushfalse, // 0x20
        &&L_pushnan, &&L_pop, &&L_dup, &&L_swap, &&L_pushstring, &&L_pushint, &&L_pushuint, &&L_pushdouble, // 0x28
        &&L_pushscope, &&L_pushnamespace, &&L_enumerate, &&L_iftrueboolean, &&L_iffalseboolean, &&L_incrementnumber, &&L_decrementnumber, &&L_inclocalnumber, // 0x30
        &&L_declocalnumber, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_negateint, // 0x38
        &&L_newclosure, &&L_call, &&L_callform, &&L_callmethod, &&L_skip, &&L_callform, &&L_callproperty, &&L_returnvoid, // 0x40
        &&L_returnvalue, &&L_constructsuper, &&L_callform, &&L_skip, &&L_callform, &&L_skip, &&L_callform, &&L_callproperty, // 0x48
        &&L_callform, &&L_skip, &&L_ifistype, &&L_callform, &&L_negatenumber, &&L_newobject, &&L_newobject, &&L_newobject, // 0x50
        &&L_newclosure, &&L_xml, &&L_newobject, &&L_skip, &&L_skip, &&L_findproperty, &&L_findproperty, &&L_skip, // 0x58
        &&L_findproperty, &&L_property, &&L_getlocal, &&L_setlocal, &&L_getglobalscope, &&L_getscopeobject, &&L_getproperty, &&L_getsavedscope, // 0x60
        &&L_property, &&L_dupscalar, &&L_property, &&L_popscalar, &&L_slot, &&L_slot, &&L_globalslot, &&L_globalslot, // 0x68
        &&L_convert, &&L_xml, &&L_xml, &&L_convert_i, &&L_convert_u, &&L_convert_d, &&L_convert_b, &&L_unary, // 0x70
        &&L_xml, &&L_addint, &&L_subtractint, &&L_multiplyint, &&L_addnumber, &&L_subtractnumber, &&L_multiplynumber, &&L_dividenumber, // 0x78
        &&L_typetest, &&L_inclocaluint, &&L_declocaluint, &&L_skip, &&L_skip, &&L_convert, &&L_typetest, &&L_typetest, // 0x80
        &&L_local, &&L_local, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, // 0x88
        &&L_unary, &&L_unary, &&L_local, &&L_unary, &&L_local, &&L_unary, &&L_unary, &&L_unary, // 0x90
        &&L_incrementint, &&L_decrementint, &&L_getbyindex, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, // 0x98
        &&L_add, &&L_subtract, &&L_multiply, &&L_divide, &&L_binary, &&L_lshift, &&L_rshift, &&L_binary, // 0xA0
        &&L_bitand, &&L_bitor, &&L_bitxor, &&L_compare, &&L_strictequals, &&L_compare, &&L_compare, &&L_compare, // 0xA8
        &&L_compare, &&L_typetest, &&L_typetest, &&L_typetest, &&L_typetest, &&L_pushobject, &&L_slotindex, &&L_slotindex, // 0xB0
        &&L_slotindex, &&L_callform, &&L_callform, &&L_callform, &&L_skip, &&L_skip, &&L_skip, &&L_skip, // 0xB8
        &&L_increment_i, &&L_decrement_i, &&L_local, &&L_local, &&L_unary, &&L_add_i, &&L_subtract_i, &&L_multiply_i, // 0xC0
        &&L_callpropcache, &&L_callpropcache, &&L_getelement, &&L_setelement, &&L_scopecache, &&L_scopecache, &&L_callobject, &&L_skip, // 0xC8
        &&L_getlocal_0, &&L_getlocal_1, &&L_getlocal_2, &&L_getlocal_3, &&L_skip, &&L_setlocal_1, &&L_setlocal_2, &&L_setlocal_3, // 0xD0
        &&L_addintlocals, &&L_ifltintlocals, &&L_getlocalslot, &&L_getlocalslotwide, &&L_getscopeslot, &&L_coercelocal, &&L_getelementlocals, &&L_getlocalborrow, // 0xD8
        &&L_getlocalborrow_n, &&L_callborrowed, &&L_getglobalscopeborrow, &&L_getpropcache, &&L_setpropcache, &&L_constructpropcache, &&L_skip, &&L_skip, // 0xE0
        &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_debug, // 0xE8
        &&L_debug, &&L_debug, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, // 0xF0
        &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, &&L_skip, // 0xF8
    };
    // clang-format on
    static constexpr uint64_t kSignMask = 0x8000000000000000ull;

    // The native stack between two nested activations: what 1,024 nested calls cost.
    char stackProbe;
    const char* outerMark = activationStackMark_;
    if (outerMark && uintptr_t(outerMark) > uintptr_t(&stackProbe))
        measuredActivationStack_ = size_t(uintptr_t(outerMark) - uintptr_t(&stackProbe));
    activationStackMark_ = &stackProbe;

    const CodeWord* ip;
    const CodeWord* opWord;
    const CodeWord* codeStart;
    CallFrame* frame;
    uint8_t* sites; // the frame's side table
    AS3Value* sp;
    AS3Value* regs;
    uint32_t mark;
    int32_t target;
    const AS3Value* slotFrom; // a fused slot read's object and the words it covers
    uint32_t slotLength;

#define RD_DISPATCH()                                                                                        \
    do {                                                                                                     \
        opWord = ip;                                                                                         \
        goto* kDispatch[uint8_t(*ip++)];                                                                     \
    } while (0)
#define RD_SAVE() (stackTop_ = sp)
#define RD_LOAD() (sp = stackTop_)
#define RD_CHECK()                                                                                           \
    do {                                                                                                     \
        if (exceptionPending_)                                                                               \
            goto handle_exception;                                                                           \
    } while (0)
// A call that only pushed its callee's frame: run the callee in this activation.
#define RD_RUN_PUSHED_FRAME()                                                                                \
    do {                                                                                                     \
        if (frames_.GetCount() != mark) {                                                                    \
            frame->ip = ip;                                                                                  \
            ++count;                                                                                         \
            goto loop_head;                                                                                  \
        }                                                                                                    \
    } while (0)
#define RD_OPERAND_I32(k) int32_t(uint32_t(ip[k]))
#define RD_OPERAND_U32(k) uint32_t(ip[k])
// Branches and calls let a quit request be noticed while script never returns; an overdue quit
// ends the script there.
#define RD_POLL()                                                                                            \
    do {                                                                                                     \
        if (QuitPoll::Check()) [[unlikely]]                                                                  \
            goto end_script;                                                                                 \
    } while (0)

loop_head:
    if (frames_.IsEmpty() || count == 0)
        goto done;
    frame = &frames_.Top();
    codeStart = frame->GetCodeStart();
    sites = frame->body->sites;
    ip = frame->ip;
    regs = registers_;
    mark = frames_.GetCount();
    RD_LOAD();
    if (exceptionPending_)
        goto handle_exception;
    RD_POLL();
    RD_DISPATCH();

end_script:
    RD_SAVE();
    if (!exceptionPending_)
        RaiseQuitError();
    goto handle_exception;

handle_exception:
    RD_SAVE();
    target = FindExceptionHandler(uint32_t(ip - codeStart) - 1, *frame);
    RD_LOAD();
    if (target < 0)
        goto leave_frame;
    ip = codeStart + target;
    RD_DISPATCH();

leave_frame:
    // An exception may leave a counted value in any register.
    RD_SAVE();
    PopTopFrame(false);
    if (--count == 0)
        goto done;
    goto loop_head;
return_frame:
    RD_SAVE();
    PopTopFrame(true);
    if (--count == 0)
        goto done;
    goto loop_head;

done:
    activationStackMark_ = outerMark;
    // Script the time-out ended is over once no frame is left below it: what runs next is other
    // script, which gets its own time.
    if (QuitPoll::IsScriptEnding() && frames_.IsEmpty()) [[unlikely]]
        QuitPoll::ScriptUnwound();
    return count;

L_skip:
    RD_DISPATCH();

L_debug:
    ip += OpcodeOperandCount(uint8_t(*opWord));
    RD_DISPATCH();

// Pushes.
L_pushnull:
    new (++sp) AS3Value(static_cast<GCObject*>(nullptr));
    RD_DISPATCH();
L_pushundefined:
    new (++sp) AS3Value();
    RD_DISPATCH();
L_pushbyte:
    new (++sp) AS3Value(int32_t(int8_t(uint8_t(*ip++))));
    RD_DISPATCH();
L_pushshort:
L_pushint:
    new (++sp) AS3Value(RD_OPERAND_I32(0));
    ++ip;
    RD_DISPATCH();
L_pushuint:
    new (++sp) AS3Value(RD_OPERAND_U32(0));
    ++ip;
    RD_DISPATCH();
L_pushtrue:
    new (++sp) AS3Value(true);
    RD_DISPATCH();
L_pushfalse:
    new (++sp) AS3Value(false);
    RD_DISPATCH();
L_pushnan:
    new (++sp) AS3Value(std::numeric_limits<double>::quiet_NaN());
    RD_DISPATCH();
L_pushdouble : {
    double d;
    std::memcpy(&d, ip++, sizeof d);
    new (++sp) AS3Value(d);
    RD_DISPATCH();
}
L_pushstring:
    new (++sp) AS3Value(reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(*ip++)));
    RD_DISPATCH();
L_pushnamespace:
    new (++sp) AS3Value();
    sp->SetNamespace(reinterpret_cast<GCObject*>(uintptr_t(*ip++)));
    RD_DISPATCH();
L_pushobject : {
    // Bit 0 of the operand marks a namespace.
    uintptr_t p = uintptr_t(*ip++);
    new (++sp) AS3Value();
    if (p & 1)
        sp->SetNamespace(reinterpret_cast<GCObject*>(p & ~uintptr_t(1)));
    else
        sp->SetObject(reinterpret_cast<GCObject*>(p));
    RD_DISPATCH();
}
L_getglobalscope:
    new (++sp) AS3Value(frame->GetGlobalObject());
    RD_DISPATCH();
L_getglobalscopeborrow:
    // A callborrowed's receiver: the global object outlives the call.
    new (++sp) AS3Value();
    sp->SetObjectNoAddRef(frame->GetGlobalObject());
    RD_DISPATCH();

// Stack and locals.
L_pop:
    ReleaseValue(*sp--);
    RD_DISPATCH();
L_popscalar:
    --sp;
    RD_DISPATCH();
L_dup:
    new (sp + 1) AS3Value(*sp);
    ++sp;
    RD_DISPATCH();
L_dupscalar:
    MoveValueBits(sp + 1, sp);
    ++sp;
    RD_DISPATCH();
L_swap : {
    alignas(AS3Value) unsigned char tmp[sizeof(AS3Value)];
    std::memcpy(tmp, static_cast<void*>(sp), sizeof tmp);
    MoveValueBits(sp, sp - 1);
    std::memcpy(static_cast<void*>(sp - 1), tmp, sizeof tmp);
    RD_DISPATCH();
}
L_getlocal:
    CopyInto(++sp, regs[RD_OPERAND_U32(0)]);
    ++ip;
    RD_DISPATCH();
L_getlocal_0:
    CopyInto(++sp, regs[0]);
    RD_DISPATCH();
L_getlocalborrow:
    BorrowInto(++sp, regs[RD_OPERAND_U32(0)]);
    ++ip;
    RD_DISPATCH();
L_getlocalborrow_n:
    BorrowInto(++sp, regs[uint32_t(*opWord >> 32)]);
    RD_DISPATCH();
L_getlocal_1:
    CopyInto(++sp, regs[1]);
    RD_DISPATCH();
L_getlocal_2:
    CopyInto(++sp, regs[2]);
    RD_DISPATCH();
L_getlocal_3:
    CopyInto(++sp, regs[3]);
    RD_DISPATCH();
L_setlocal : {
    AS3Value* reg = &regs[RD_OPERAND_U32(0)];
    ++ip;
    ReleaseValue(*reg);
    MoveValueBits(reg, sp--);
    RD_DISPATCH();
}
L_setlocal_1:
    ReleaseValue(regs[1]);
    MoveValueBits(&regs[1], sp--);
    RD_DISPATCH();
L_setlocal_2:
    ReleaseValue(regs[2]);
    MoveValueBits(&regs[2], sp--);
    RD_DISPATCH();
L_setlocal_3:
    ReleaseValue(regs[3]);
    MoveValueBits(&regs[3], sp--);
    RD_DISPATCH();
L_kill:
    regs[RD_OPERAND_U32(0)].SetUndefined();
    ++ip;
    RD_DISPATCH();
L_inclocalint:
L_inclocaluint:
    regs[RD_OPERAND_U32(0)].GetFirstWordRef().u32 += 1;
    ++ip;
    RD_DISPATCH();
L_declocalint:
L_declocaluint:
    regs[RD_OPERAND_U32(0)].GetFirstWordRef().u32 -= 1;
    ++ip;
    RD_DISPATCH();
L_inclocalnumber:
    regs[RD_OPERAND_U32(0)].GetFirstWordRef().number += 1.0;
    ++ip;
    RD_DISPATCH();
L_declocalnumber:
    regs[RD_OPERAND_U32(0)].GetFirstWordRef().number -= 1.0;
    ++ip;
    RD_DISPATCH();
L_local:
    RD_SAVE();
    OpLocal(uint8_t(*opWord), regs[RD_OPERAND_U32(0)]);
    ++ip;
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();

// Scopes.
L_popscope:
    ReleaseValue(*scopeTop_--);
    RD_DISPATCH();
L_pushscope:
    if (sp->GetFlags() == AS3Value::kObject && sp->AsObject()) {
        MoveValueBits(++scopeTop_, sp--);
        RD_DISPATCH();
    }
    RD_SAVE();
    OpPushScope(false);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_pushwith:
    RD_SAVE();
    OpPushScope(true);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_getscopeobject:
    new (++sp) AS3Value(scopeBase_[RD_OPERAND_U32(0)]);
    sp->SetFlags(sp->GetFlags() & ~0x100u);
    ++ip;
    RD_DISPATCH();
L_getsavedscope:
    RD_SAVE();
    OpGetSavedScope(*frame, RD_OPERAND_U32(0));
    ++ip;
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_slot:
    RD_SAVE();
    OpSlot(uint8_t(*opWord), RD_OPERAND_U32(0));
    ++ip;
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_property:
    RD_SAVE();
    OpPropertyAccess(uint8_t(*opWord), *frame, RD_OPERAND_U32(0));
    ip += OpcodeOperandCount(uint8_t(*opWord));
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_setpropcache : {
    // A numeric or Boolean data slot the write reached before on a receiver of the same traits:
    // the value is stored at once, converted as the slot's class converts a number.
    const WriteSiteRecord& site = SiteRecordAt<WriteSiteRecord>(sites, ip[1]);
    if (site.serial[0] && sp[-1].GetFlags() == AS3Value::kObject && sp[-1].AsObject() && scriptObjects_) {
        auto* holder = static_cast<AS3Object*>(sp[-1].AsObject());
        const uint64_t serial = holder->GetTraits()->GetSerial();
        const uint64_t store = serial == site.serial[0] ? site.store[0] : serial == site.serial[1] ? site.store[1] : 0;
        if (store && StoreScalarSlot(holder, store, *sp)) {
            sp -= 2; // a scalar value
            ReleaseValue(sp[1]);
            CountSiteHit(kSiteWrite);
            ip += OpcodeOperandCount(kOp_setpropcache);
            RD_DISPATCH();
        }
    }
}
    RD_SAVE();
    OpPropertyAccess(WordOperandKind(*opWord) == kSetPropInit ? kOp_initproperty : kOp_setproperty, *frame,
                     RD_OPERAND_U32(0), FillableSite<WriteSiteRecord>(sites, ip[1]));
    ip += OpcodeOperandCount(kOp_setpropcache);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_findproperty:
    RD_SAVE();
    OpFindProperty(uint8_t(*opWord), *frame, ip);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_callproperty:
    RD_SAVE();
    frame->ip = ip + OpcodeOperandCount(uint8_t(*opWord)); // a nested run may look at the caller's position
    OpCallProperty(uint8_t(*opWord), *frame, ip);
    RD_LOAD();
    RD_CHECK();
    RD_RUN_PUSHED_FRAME();
    RD_DISPATCH();
L_getproperty:
    RD_SAVE();
    OpGetPropertyCached(*frame, RD_OPERAND_U32(0), nullptr);
    ip += OpcodeOperandCount(kOp_getproperty);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_getpropcache:
    RD_SAVE();
    OpGetPropertyCached(*frame, RD_OPERAND_U32(0), FillableSite<PropertySiteRecord>(sites, ip[1]));
    ip += OpcodeOperandCount(kOp_getpropcache);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_superprop:
    RD_SAVE();
    OpSuperProperty(uint8_t(*opWord), *frame, ip);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_slotindex : {
    // A data slot of a known class: load or store the payload without a call (and without a
    // reference count for a scalar).
    const uint8_t slotKind = WordOperandKind(*opWord);
    if (slotKind != 0) {
        if (uint8_t(*opWord) == kOp_getslotindex) {
            if (sp->IsObject() && sp->AsObject()) {
                auto* holder = static_cast<AS3Object*>(sp->AsObject());
                const int32_t at = WordSlotOffset(*opWord);
                { // the value's scope ends before the dispatch's indirect jump
                    AS3Value value;
                    switch (slotKind) {
                    case AS3Value::kInt:
                        value.SetInt(holder->SlotAt<int32_t>(at));
                        break;
                    case AS3Value::kUInt:
                        value.SetUInt(holder->SlotAt<uint32_t>(at));
                        break;
                    case AS3Value::kNumber:
                        value.SetNumber(holder->SlotAt<double>(at));
                        break;
                    case AS3Value::kObject:
                        holder->ReadObjectSlot(at, value);
                        break;
                    case AS3Value::kString:
                    case kSlotKindValue:
                        ReleaseValue(value);
                        MakeSlotValue(holder, slotKind, at, &value);
                        break;
                    default:
                        value.SetBool(holder->SlotAt<uint8_t>(at) != 0);
                        break;
                    }
                    ReleaseValue(*sp); // the value holds its own reference
                    MoveValueBits(sp, &value);
                    new (&value) AS3Value();
                }
                ++ip;
                RD_DISPATCH();
            }
        } else if (sp[-1].IsObject() && sp[-1].AsObject()) {
            // The value is of the slot's kind: the tracer stores only what needs no conversion.
            auto* holder = static_cast<AS3Object*>(sp[-1].AsObject());
            const int32_t at = WordSlotOffset(*opWord);
            switch (slotKind) {
            case AS3Value::kObject: {
                // Null or an object of the slot's class: the value's reference moves into the slot.
                if (sp->GetFlags() != AS3Value::kObject)
                    goto slot_general; // undefined, a weak value: the coercion's way
                GCObject*& word = holder->SlotAt<GCObject*>(at);
                GCObject* old = word;
                word = sp->AsObject();
                new (sp) AS3Value();
                ReleaseGCSlot(old);
                break;
            }
            case AS3Value::kInt:
                holder->SlotAt<int32_t>(at) = sp->AsInt();
                break;
            case AS3Value::kUInt:
                holder->SlotAt<uint32_t>(at) = sp->AsUInt();
                break;
            case AS3Value::kNumber:
                holder->SlotAt<double>(at) = sp->AsNumber();
                break;
            default:
                holder->SlotAt<uint8_t>(at) = sp->AsBool() ? 1 : 0;
                break;
            }
            --sp;
            ReleaseValue(*sp--);
            ++ip;
            RD_DISPATCH();
        }
    }
slot_general:
    RD_SAVE();
    OpSlotIndex(uint8_t(*opWord), RD_OPERAND_U32(0));
    ++ip;
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
}
// A direct slot read of the object in a register or scope entry: nothing is copied but the
// slot's value. Anything else runs the two instructions it was made of. Each form says where its
// object is and how many words it covers, then all read alike.
L_getlocalslot:
    slotFrom = &regs[RD_OPERAND_U32(0)];
    slotLength = 2;
    goto local_slot;
L_getlocalslotwide:
    slotFrom = &regs[RD_OPERAND_U32(0)];
    slotLength = 3;
    goto local_slot;
L_getscopeslot:
    slotFrom = &scopeBase_[RD_OPERAND_U32(0)];
    slotLength = 3;
    goto local_slot;
local_slot : {
    const AS3Value& from = *slotFrom;
    const uint32_t length = slotLength;
    if (from.IsObject() && from.AsObject()) {
        auto* holder = static_cast<AS3Object*>(from.AsObject());
        const int32_t at = WordSlotOffset(*opWord);
        ++sp;
        const uint8_t kind = WordOperandKind(*opWord);
        if (kind != AS3Value::kObject) {
            MakeSlotValue(holder, kind, at, sp);
            ip += length;
            RD_DISPATCH();
        }
        // o.a.b and o.v[i] as the tracer fused them: the second read goes through the object in
        // the slot without a reference to it (a vector's or an array's element below its length).
        // When the object is null, or the element is not read at once, the instructions after
        // this one run as written.
        const uint8_t then = WordFusedRead(*opWord);
        AS3Object* const inSlot = ObjectOfSlotWord(holder->SlotAt<uintptr_t>(at));
        if (then && inSlot) {
            if (then != kFusedElementRead) {
                MakeSlotValue(inSlot, then, int32_t(uint32_t(ip[0] >> 32)), sp);
                ip = opWord + uint32_t(ip[1] >> 32);
                RD_DISPATCH();
            }
            uint32_t index;
            if (ElementIndexOf(regs[uint32_t(ip[0] >> 32)], index)) {
                new (sp) AS3Value();
                if (ReadIndexedElement(inSlot, index, *sp)) {
                    CountSiteHit(kSiteElement);
                    ip = opWord + uint32_t(ip[1] >> 32);
                    RD_DISPATCH();
                }
            }
        }
        new (sp) AS3Value();
        holder->ReadObjectSlot(at, *sp);
        ip += length;
        RD_DISPATCH();
    }
    CopyInto(++sp, from);
    if (uint8_t(*opWord) == kOp_getscopeslot)
        sp->SetFlags(sp->GetFlags() & ~0x100u); // getscopeobject drops the with mark
    RD_SAVE();
    OpSlotIndex(kOp_getslotindex, RD_OPERAND_U32(1));
    ip += length;
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
}
L_scopecache : {
    // A search that found its name before, under the same scope version and with the same
    // entries in front of the holder: the holder (or getlex's slot) is read at once.
    const ScopeSiteRecord& site = SiteRecordAt<ScopeSiteRecord>(sites, ip[2]);
    const uint64_t version = site.version;
    if (version != 0 && version == ScopeVersionNow()) {
        const uint32_t local = uint32_t(scopeTop_ + 1 - scopeBase_);
        const FixedValueStack* saved = frame->GetSavedScope();
        const uint32_t savedDepth = saved ? saved->GetSize() : 0;
        if (site.localDepth == local && site.savedDepth == savedDepth) {
            const uint32_t checked = site.checked;
            const AS3Value* holderEntry = nullptr;
            bool same = true;
            for (uint32_t k = 0; k < checked; ++k) {
                const AS3Value& e =
                    k < local ? scopeTop_[-int32_t(k)] : saved->first[savedDepth - 1 - (k - local)];
                if (e.GetFlags() != AS3Value::kObject || !e.AsObject() ||
                    static_cast<AS3Object*>(e.AsObject())->GetTraits() != site.traits[k]) {
                    same = false;
                    break;
                }
                if (k == site.holder)
                    holderEntry = &e;
            }
            if (same) {
                auto* holder = holderEntry ? static_cast<AS3Object*>(holderEntry->AsObject())
                                           : static_cast<AS3Object*>(site.global);
                if (uint8_t(*opWord) == kOp_findpropcache) {
                    new (++sp) AS3Value(static_cast<GCObject*>(holder));
                    CountSiteHit(kSiteScope);
                    ip += OpcodeOperandCount(kOp_findpropcache);
                    RD_DISPATCH();
                }
                const uint64_t slot = site.slot;
                if (slot) {
                    CountSiteHit(kSiteScope);
                    // Fused with the getproperty after it: the value's slot is read at once
                    // when it is an object of the traits kept, the value found held by nothing
                    // but the holder.
                    if (WordOperandKind(*opWord) == kScopeFusedRead) {
                        AS3Object* value = PeekObjectSlot(holder, uint32_t(slot & 0xFF), int32_t(uint32_t(slot >> 8)));
                        bool filled = false;
                        if (value && site.readVersion != version) {
                            RD_SAVE();
                            host_.FillScopeRead(*frame, uint32_t(*opWord >> 32), value,
                                                SiteRecordAt<ScopeSiteRecord>(sites, ip[2]));
                            RD_LOAD();
                            filled = site.readTraits != nullptr;
                        }
                        if (value && site.readVersion == version && site.readTraits == value->GetTraits()) {
                            const uint64_t read = site.readSlot;
                            ReadDataSlot(value, uint32_t(read & 0xFF), int32_t(uint32_t(read >> 8)), ++sp);
                            ++scopeReads_;
                            if (filled)
                                CountSite(kSiteScopeRead, kSiteFilled);
                            else
                                CountSiteHit(kSiteScopeRead);
                            ip = opWord + WordFusedLength(*opWord);
                            RD_DISPATCH();
                        }
                        CountSite(kSiteScopeRead, kSiteGeneral);
                    }
                    ReadDataSlot(holder, uint32_t(slot & 0xFF), int32_t(uint32_t(slot >> 8)), ++sp);
                    ip += OpcodeOperandCount(kOp_getlexcache);
                    RD_DISPATCH();
                }
            }
        }
    }
    RD_SAVE();
    OpScopeSearchCached(*frame, ip, FillableSite<ScopeSiteRecord>(sites, ip[2]));
    ip += OpcodeOperandCount(kOp_getlexcache);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
}
L_getelement : {
    // obj[i] of an array or vector with a whole-number i: the element without a name.
    uint32_t index;
    if (sp[-1].GetFlags() == AS3Value::kObject && sp[-1].AsObject() && ElementIndexOf(sp[0], index)) {
        bool found;
        { // the element's scope ends before the dispatch's indirect jump
            AS3Value element;
            found = ReadIndexedElement(static_cast<AS3Object*>(sp[-1].AsObject()), index, element);
            if (found) {
                --sp; // the name is a number: nothing to release
                ReleaseValue(*sp);
                MoveValueBits(sp, &element);
                new (&element) AS3Value();
            }
        }
        if (found) {
            CountSiteHit(kSiteElement);
            ip += OpcodeOperandCount(kOp_getelement);
            RD_DISPATCH();
        }
    }
    if (sp[0].IsString() && scriptObjects_ && sp[-1].GetFlags() == AS3Value::kObject && sp[-1].AsObject() &&
        GetElementByName(sp)) {
        --sp;
        CountSiteHit(kSiteElement);
        ip += OpcodeOperandCount(kOp_getelement);
        if (WordOperandKind(*opWord) && sp->GetKind() != WordOperandKind(*opWord)) {
            RD_SAVE();
            SettleElementKind(WordOperandKind(*opWord));
            RD_LOAD();
            RD_CHECK();
        }
        RD_DISPATCH();
    }
    RD_SAVE();
    CountSite(kSiteElement, kSiteGeneral);
    OpPropertyAccess(kOp_getproperty, *frame, RD_OPERAND_U32(0));
    ip += OpcodeOperandCount(kOp_getelement);
    if (WordOperandKind(*opWord) && !exceptionPending_)
        SettleElementKind(WordOperandKind(*opWord));
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
}
L_getelementlocals : {
    // obj[i] with both in registers: the element is read without copying either; anything else
    // runs the getelement the form was made of on copies of the two.
    const AS3Value& object = regs[RD_OPERAND_U32(0)];
    const AS3Value& name = regs[RD_OPERAND_U32(1)];
    const CodeWord* const next = opWord + WordFusedLength(*opWord);
    uint32_t index;
    if (object.GetFlags() == AS3Value::kObject && object.AsObject() && ElementIndexOf(name, index)) {
        new (++sp) AS3Value();
        if (ReadIndexedElement(static_cast<AS3Object*>(object.AsObject()), index, *sp)) {
            CountSiteHit(kSiteElement);
            ip = next;
            RD_DISPATCH();
        }
        --sp; // still undefined: nothing to release
    }
    CopyInto(++sp, object);
    CopyInto(++sp, name);
    RD_SAVE();
    CountSite(kSiteElement, kSiteGeneral);
    OpPropertyAccess(kOp_getproperty, *frame, RD_OPERAND_U32(2));
    ip = next;
    if (WordOperandKind(*opWord) && !exceptionPending_)
        SettleElementKind(WordOperandKind(*opWord));
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
}
L_setelement : {
    uint32_t index;
    if (sp[-2].GetFlags() == AS3Value::kObject && sp[-2].AsObject() && ElementIndexOf(sp[-1], index)) {
        if (AS3Value* place = DenseArrayPlace(static_cast<AS3Object*>(sp[-2].AsObject()), index)) {
            { // an Array's dense element: the value moves in, the old one is released after
                AS3Value old;
                MoveValueBits(&old, place);
                MoveValueBits(place, sp);
                sp -= 2; // the index is a number: nothing to release
                ReleaseValue(*sp--);
                ReleaseValue(old);
                new (&old) AS3Value();
            }
            CountSiteHit(kSiteElement);
            ip += OpcodeOperandCount(kOp_setelement);
            RD_DISPATCH();
        }
        ++elementObjectWrites_;
        RD_SAVE();
        if (host_.SetElement(*this, sp[-2].AsObject(), index, sp[0])) {
            ReleaseValue(*sp--);
            --sp;
            ReleaseValue(*sp--);
            RD_SAVE();
            CountSiteHit(kSiteElement);
            ip += OpcodeOperandCount(kOp_setelement);
            RD_CHECK();
            RD_DISPATCH();
        }
    }
    if (sp[-1].IsString() && scriptObjects_ && sp[-2].GetFlags() == AS3Value::kObject && sp[-2].AsObject() &&
        SetElementByName(sp)) {
        sp -= 3;
        CountSiteHit(kSiteElement);
        ip += OpcodeOperandCount(kOp_setelement);
        RD_DISPATCH();
    }
    RD_SAVE();
    CountSite(kSiteElement, kSiteGeneral);
    OpPropertyAccess(kOp_setproperty, *frame, RD_OPERAND_U32(0));
    ip += OpcodeOperandCount(kOp_setelement);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
}
L_getbyindex:
    RD_SAVE();
    OpGetByIndex();
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_typetest:
    if (uint8_t(*opWord) == kOp_coerce && scriptObjects_ &&
        CoercesInLoop(sp[-ptrdiff_t(uint32_t(ip[1]) & 0xFFFF)], ip[0], objectClassWord_, strings_)) {
        ip += 2;
        RD_DISPATCH();
    }
    if (uint8_t(*opWord) == kOp_in && sp[-1].IsString() && scriptObjects_ &&
        sp[0].GetFlags() == AS3Value::kObject && sp[0].AsObject() && HasElementByName(sp)) {
        --sp;
        RD_DISPATCH();
    }
    RD_SAVE();
    OpTypeTest(uint8_t(*opWord), ip);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_coercelocal : {
    // A value already of the class stays in its register; anything else is coerced on the
    // stack as coerce does and stored back.
    AS3Value& reg = regs[RD_OPERAND_U32(0)];
    if (scriptObjects_ && CoercesInLoop(reg, ip[1], objectClassWord_, strings_)) {
        ip += 2;
        RD_DISPATCH();
    }
    CopyInto(++sp, reg);
    RD_SAVE();
    {
        const CodeWord operands[2] = {ip[1], 0};
        const CodeWord* at = operands;
        OpTypeTest(kOp_coerce, at);
    }
    ip += 2;
    RD_LOAD();
    RD_CHECK();
    ReleaseValue(reg);
    MoveValueBits(&reg, sp--);
    RD_DISPATCH();
}
L_ifistype : {
    RD_POLL();
    RD_SAVE();
    bool take = OpIfIsType(reinterpret_cast<ClassTraits*>(uintptr_t(ip[0])));
    RD_LOAD();
    ip += 2 + (take ? RD_OPERAND_I32(1) : 0);
    RD_DISPATCH();
}
L_enumerate:
    RD_SAVE();
    OpEnumerate(uint8_t(*opWord), ip);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_xml:
    RD_SAVE();
    OpXml(uint8_t(*opWord), *frame, ip);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_newobject:
    RD_SAVE();
    OpNewObject(uint8_t(*opWord), ip);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_newclosure:
    RD_SAVE();
    OpNewClosure(uint8_t(*opWord), *frame, ip);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_globalslot:
    RD_SAVE();
    OpGlobalSlot(uint8_t(*opWord), *frame, RD_OPERAND_U32(0));
    ++ip;
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();

// Typed arithmetic.
L_addint:
    sp[-1].GetFirstWordRef().u32 += sp[0].AsUInt();
    --sp;
    RD_DISPATCH();
L_subtractint:
    sp[-1].GetFirstWordRef().u32 -= sp[0].AsUInt();
    --sp;
    RD_DISPATCH();
L_multiplyint:
    sp[-1].GetFirstWordRef().u32 *= sp[0].AsUInt();
    --sp;
    RD_DISPATCH();
L_addnumber:
    sp[-1].GetFirstWordRef().number += sp[0].AsNumber();
    --sp;
    RD_DISPATCH();
L_subtractnumber:
    sp[-1].GetFirstWordRef().number -= sp[0].AsNumber();
    --sp;
    RD_DISPATCH();
L_multiplynumber:
    sp[-1].GetFirstWordRef().number *= sp[0].AsNumber();
    --sp;
    RD_DISPATCH();
L_dividenumber:
    sp[-1].GetFirstWordRef().number /= sp[0].AsNumber();
    --sp;
    RD_DISPATCH();
L_addintlocals : {
    uint32_t sum = regs[RD_OPERAND_U32(0)].AsUInt() + regs[RD_OPERAND_U32(1)].AsUInt();
    AS3Value& dst = regs[RD_OPERAND_U32(2)];
    ip += 3;
    ReleaseValue(dst);
    new (&dst) AS3Value(int32_t(sum));
    RD_DISPATCH();
}
L_ifltintlocals : {
    RD_POLL();
    bool lt = regs[RD_OPERAND_U32(0)].AsInt() < regs[RD_OPERAND_U32(1)].AsInt();
    ip += 3 + (lt ? RD_OPERAND_I32(2) : 0);
    RD_DISPATCH();
}
L_incrementint:
    sp->GetFirstWordRef().u32 += 1;
    RD_DISPATCH();
L_decrementint:
    sp->GetFirstWordRef().u32 -= 1;
    RD_DISPATCH();
L_negateint:
    sp->GetFirstWordRef().u32 = 0u - sp->AsUInt();
    RD_DISPATCH();
L_incrementnumber:
    sp->GetFirstWordRef().number += 1.0;
    RD_DISPATCH();
L_decrementnumber:
    sp->GetFirstWordRef().number -= 1.0;
    RD_DISPATCH();
L_negatenumber:
    sp->GetFirstWordRef().bits ^= kSignMask;
    RD_DISPATCH();
L_notboolean:
    sp->GetFirstWordRef().byte = sp->AsBool() ? 0 : 1;
    RD_DISPATCH();
L_increment_i:
L_decrement_i : {
    int32_t v;
    RD_SAVE();
    bool ok = sp->ToInt32(v);
    RD_LOAD();
    if (ok)
        sp->SetInt(int32_t(uint32_t(v) + (uint8_t(*opWord) == kOp_increment_i ? 1u : ~0u)));
    else
        TakeConversionError();
    RD_CHECK();
    RD_DISPATCH();
}

// Generic operators: two ints (or two Numbers) first, without looking at the opcode again.
#define RD_INT_BINARY(label, expr)                                                                           \
    label:                                                                                                   \
    if (sp[-1].GetKind() == AS3Value::kInt && sp[0].GetKind() == AS3Value::kInt) {                           \
        const uint32_t x = sp[-1].AsUInt(), y = sp[0].AsUInt();                                              \
        sp[-1].GetFirstWordRef().u32 = (expr);                                                               \
        --sp;                                                                                                \
        RD_DISPATCH();                                                                                       \
    }                                                                                                        \
    goto L_binary;
#define RD_NUMBER_BINARY(label, op)                                                                          \
    label:                                                                                                   \
    if (sp[-1].GetKind() == AS3Value::kNumber && sp[0].GetKind() == AS3Value::kNumber) {                     \
        sp[-1].GetFirstWordRef().number op sp[0].AsNumber();                                                 \
        --sp;                                                                                                \
        RD_DISPATCH();                                                                                       \
    }                                                                                                        \
    goto L_binary;
    RD_INT_BINARY(L_bitand, x & y)
    RD_INT_BINARY(L_bitor, x | y)
    RD_INT_BINARY(L_bitxor, x ^ y)
    RD_INT_BINARY(L_lshift, x << (y & 31))
    RD_INT_BINARY(L_rshift, uint32_t(int32_t(x) >> (y & 31)))
    RD_INT_BINARY(L_add_i, x + y)
    RD_INT_BINARY(L_subtract_i, x - y)
    RD_INT_BINARY(L_multiply_i, x * y)
    RD_NUMBER_BINARY(L_subtract, -=)
    RD_NUMBER_BINARY(L_multiply, *=)
    RD_NUMBER_BINARY(L_divide, /=)
#undef RD_INT_BINARY
#undef RD_NUMBER_BINARY
L_add:
    if (sp[-1].GetKind() == AS3Value::kNumber && sp[0].GetKind() == AS3Value::kNumber) {
        sp[-1].GetFirstWordRef().number += sp[0].AsNumber();
        --sp;
        RD_DISPATCH();
    }
    if (sp[-1].GetKind() == AS3Value::kInt && sp[0].GetKind() == AS3Value::kInt) {
        const int64_t sum = int64_t(sp[-1].AsInt()) + sp[0].AsInt();
        if (sum == int32_t(sum))
            sp[-1].GetFirstWordRef().u32 = uint32_t(int32_t(sum));
        else
            new (&sp[-1]) AS3Value(double(sum));
        --sp;
        RD_DISPATCH();
    }
    goto L_binary;
L_binary:
    if (NumericBinary(uint8_t(*opWord), sp)) {
        --sp; // a number: nothing to drop
        RD_DISPATCH();
    }
    RD_SAVE();
    if (WordOperandKind(*opWord) && uint8_t(*opWord) == kOp_add && sp[-1].IsString() &&
        AppendToTarget(*opWord, regs, *frame)) {
        RD_LOAD();
        RD_DISPATCH();
    }
    OpBinary(uint8_t(*opWord));
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_unary:
    RD_SAVE();
    OpUnary(uint8_t(*opWord));
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
// A value already of the wanted kind stays as it is; a number between int and Number converts in
// place. Each form has its own label: the kinds it tests are its own. Anything else (and
// convert_s, coerce_s) takes the general conversion.
L_convert_i : {
    AS3Value& v = sp[-ptrdiff_t(uint32_t(*ip) & 0xFFFF)];
    const AS3Value::Kind kind = v.GetKind();
    if (kind == AS3Value::kInt) {
        ++ip;
        RD_DISPATCH();
    }
    if (kind == AS3Value::kNumber) {
        const double d = v.AsNumber();
        if (d > -2147483649.0 && d < 2147483648.0) {
            v.GetFirstWordRef().bits = uint64_t(uint32_t(int32_t(d)));
            v.SetFlags((v.GetFlags() & ~AS3Value::kKindMask) | AS3Value::kInt);
            ++ip;
            RD_DISPATCH();
        }
    } else if (kind == AS3Value::kUInt && v.AsInt() >= 0) { // in both ranges: the bits stay
        v.SetFlags((v.GetFlags() & ~AS3Value::kKindMask) | AS3Value::kInt);
        ++ip;
        RD_DISPATCH();
    }
    goto convert_general;
}
L_convert_d : {
    AS3Value& v = sp[-ptrdiff_t(uint32_t(*ip) & 0xFFFF)];
    const AS3Value::Kind kind = v.GetKind();
    if (kind == AS3Value::kNumber) {
        ++ip;
        RD_DISPATCH();
    }
    if (kind == AS3Value::kInt) {
        v.GetFirstWordRef().number = double(v.AsInt());
        v.SetFlags((v.GetFlags() & ~AS3Value::kKindMask) | AS3Value::kNumber);
        ++ip;
        RD_DISPATCH();
    }
    goto convert_general;
}
L_convert_u : {
    AS3Value& v = sp[-ptrdiff_t(uint32_t(*ip) & 0xFFFF)];
    const AS3Value::Kind kind = v.GetKind();
    if (kind == AS3Value::kUInt) {
        ++ip;
        RD_DISPATCH();
    }
    if (kind == AS3Value::kInt && v.AsInt() >= 0) {
        v.SetFlags((v.GetFlags() & ~AS3Value::kKindMask) | AS3Value::kUInt);
        ++ip;
        RD_DISPATCH();
    }
    goto convert_general;
}
L_convert_b:
    if (sp[-ptrdiff_t(uint32_t(*ip) & 0xFFFF)].GetKind() == AS3Value::kBoolean) {
        ++ip;
        RD_DISPATCH();
    }
    goto convert_general;
L_convert:
convert_general:
    RD_SAVE();
    if (uint8_t(*opWord) == kOp_convert_s)
        OpConvert(kOp_convert_s, 0);
    else
        OpConvert(uint8_t(*opWord), uint32_t(*ip++) & 0xFFFF);
    RD_LOAD();
    RD_CHECK();
    RD_DISPATCH();
L_compare:
    if (NumberOrInt(sp[-1]) && NumberOrInt(sp[0])) {
        // Numbers of any kind compare without a handler call (a Boolean made of an || chain, a
        // test kept in a variable); NaN is unordered and equal to nothing.
        bool r;
        if (sp[-1].GetKind() == AS3Value::kInt && sp[0].GetKind() == AS3Value::kInt) {
            r = CompareByOp(uint8_t(*opWord), sp[-1].AsInt(), sp[0].AsInt());
        } else {
            r = CompareByOp(uint8_t(*opWord), AsDouble(sp[-1]), AsDouble(sp[0]));
        }
        --sp; // numbers hold nothing
        sp->SetBool(r);
        RD_DISPATCH();
    }
    if (uint8_t(*opWord) == kOp_equals) {
        bool eq;
        if (NullEquality(sp[-1], sp[0], false, eq)) {
            ReleaseValue(sp[0]);
            --sp;
            ReleaseValue(*sp);
            new (sp) AS3Value(eq);
            RD_DISPATCH();
        }
    }
    RD_SAVE();
    if (OpCompare(uint8_t(*opWord))) {
        RD_LOAD();
        RD_CHECK();
    }
    RD_LOAD();
    RD_DISPATCH();
L_strictequals : {
    bool eq;
    if (!NullEquality(sp[-1], sp[0], true, eq)) {
        ++equalityCalls_;
        eq = StrictEquals(sp[-1], sp[0]);
    }
    ReleaseValue(*sp--);
    sp->SetBool(eq);
    RD_DISPATCH();
}

// Branches.
L_jump:
    RD_POLL();
    ip += 1 + RD_OPERAND_I32(0);
    RD_DISPATCH();
L_iftrueboolean:
    RD_POLL();
    ip += 1 + (sp->AsBool() ? RD_OPERAND_I32(0) : 0);
    --sp;
    RD_DISPATCH();
L_iffalseboolean:
    RD_POLL();
    ip += 1 + (sp->AsBool() ? 0 : RD_OPERAND_I32(0));
    --sp;
    RD_DISPATCH();
L_condbranch : {
    RD_POLL();
    bool truth = sp->ToBoolean();
    ReleaseValue(*sp--);
    ip += 1 + ((truth == (uint8_t(*opWord) == kOp_iftrue)) ? RD_OPERAND_I32(0) : 0);
    RD_DISPATCH();
}
L_ifstricteq:
L_ifstrictne : {
    RD_POLL();
    bool eq;
    if (!NullEquality(sp[-1], sp[0], true, eq)) {
        ++equalityCalls_;
        eq = StrictEquals(sp[-1], sp[0]);
    }
    ReleaseValue(*sp--);
    ReleaseValue(*sp--);
    ip += 1 + ((eq == (uint8_t(*opWord) == kOp_ifstricteq)) ? RD_OPERAND_I32(0) : 0);
    RD_DISPATCH();
}
// Comparison branches, a label each: typed int or Number operands (the tracer's kind) and
// untyped ones that hold numbers compare at once (NaN is unordered); anything else takes the
// general comparison.
#define RD_COMPARE_BRANCH(label, test)                                                                       \
    label : {                                                                                                \
        RD_POLL();                                                                                           \
        const uint8_t kind = WordOperandKind(*opWord);                                                       \
        if (kind == AS3Value::kInt) {                                                                        \
            const int32_t x = sp[-1].AsInt(), y = sp[0].AsInt();                                             \
            sp -= 2;                                                                                         \
            ip += (test) ? RD_OPERAND_I32(0) + 1 : 1;                                                        \
            RD_DISPATCH();                                                                                   \
        }                                                                                                    \
        if (kind == AS3Value::kNumber || (NumberOrInt(sp[-1]) && NumberOrInt(sp[0]))) {                      \
            const double x = kind == AS3Value::kNumber ? sp[-1].AsNumber() : AsDouble(sp[-1]);               \
            const double y = kind == AS3Value::kNumber ? sp[0].AsNumber() : AsDouble(sp[0]);                 \
            sp -= 2;                                                                                         \
            ip += (test) ? RD_OPERAND_I32(0) + 1 : 1;                                                        \
            RD_DISPATCH();                                                                                   \
        }                                                                                                    \
        goto compare_general;                                                                                \
    }
    RD_COMPARE_BRANCH(L_iflt, x < y)
    RD_COMPARE_BRANCH(L_ifnlt, !(x < y))
    RD_COMPARE_BRANCH(L_ifle, x <= y)
    RD_COMPARE_BRANCH(L_ifnle, !(x <= y))
    RD_COMPARE_BRANCH(L_ifgt, x > y)
    RD_COMPARE_BRANCH(L_ifngt, !(x > y))
    RD_COMPARE_BRANCH(L_ifge, x >= y)
    RD_COMPARE_BRANCH(L_ifnge, !(x >= y))
    RD_COMPARE_BRANCH(L_ifeq, x == y)
    RD_COMPARE_BRANCH(L_ifne, x != y)
#undef RD_COMPARE_BRANCH
compare_general : {
    const uint8_t op = uint8_t(*opWord);
    int32_t offset = RD_OPERAND_I32(0);
    ++ip;
    bool eq;
    if ((op == kOp_ifeq || op == kOp_ifne) && NullEquality(sp[-1], sp[0], false, eq)) {
        ReleaseValue(sp[0]);
        ReleaseValue(sp[-1]);
        sp -= 2;
        if (eq == (op == kOp_ifeq))
            ip += offset;
        RD_DISPATCH();
    }
    RD_SAVE();
    offset = OpCompareBranch(op, offset);
    RD_LOAD();
    RD_CHECK();
    ip += offset;
    RD_DISPATCH();
}
L_lookupswitch : {
    RD_POLL();
    int32_t index = sp->AsInt();
    ReleaseValue(*sp--);
    uint32_t n = RD_OPERAND_U32(1);
    int32_t offset = RD_OPERAND_I32(0);
    if (index >= 0 && uint32_t(index) <= n)
        offset = int32_t(uint32_t(ip[2 + uint32_t(index)]));
    ip = opWord + offset;
    RD_DISPATCH();
}

// Exceptions, returns and calls.
L_throw:
    RD_SAVE();
    target = OpThrow(uint32_t(ip - codeStart) - 1, *frame);
    RD_LOAD();
    if (target < 0)
        goto leave_frame;
    ip = codeStart + target;
    RD_DISPATCH();
// The result's place holds undefined, or (a frame set up over its caller's pushed receiver)
// the receiver: dropped inline, a scalar's drop being a tag test.
L_returnvoid:
    if (AS3Value* result = frame->result) {
        ReleaseValue(*result);
        new (result) AS3Value();
    }
    goto return_frame;
L_returnvalue:
    if (AS3Value* result = frame->result) {
        ReleaseValue(*result);
        MoveValueBits(result, sp);
        --sp;
    }
    goto return_frame;
L_callmethod : {
    // A script method of the receiver's own table: its frame is set up from the table's entry.
    const uint32_t argc = RD_OPERAND_U32(1);
    AS3Value* slot = sp - argc;
    if (scriptObjects_ && slot->GetFlags() == AS3Value::kObject && slot->AsObject()) {
        Traits* traits = static_cast<AS3Object*>(slot->AsObject())->GetTraits();
        const VTable* table = traits->GetMadeVTable();
        const int32_t index = RD_OPERAND_I32(0);
        RD_SAVE();
        if (table && index >= 0 && size_t(index) < table->GetSize() &&
            (*table)[size_t(index)].GetKind() == AS3Value::kThunk) {
            auto* object = static_cast<AS3Object*>(slot->AsObject());
            const NativeMethodDesc* native = (*table)[size_t(index)].AsThunk();
            uint32_t length;
            if (argc == 0 && ReadOwnLength(native, object, length)) {
                // An Array's or a vector's own length getter: the length is read at once.
                ReleaseValue(*slot);
                new (slot) AS3Value(length);
                ip += OpcodeOperandCount(kOp_callmethod);
                RD_DISPATCH();
            }
            // A native entry (a getter such as an Array's length) is called at once, with no
            // search for a script body first.
            frame->ip = ip + OpcodeOperandCount(kOp_callmethod);
            OpCallNativeAtSite(NativeMethodTarget(native), argc, true);
            ip += OpcodeOperandCount(kOp_callmethod);
            RD_LOAD();
            RD_CHECK();
            RD_RUN_PUSHED_FRAME();
            RD_DISPATCH();
        }
        const ScriptEntry* entry = table && index >= 0 ? table->GetCallEntry(size_t(index)) : nullptr;
        if (!entry)
            entry = host_.GetMethodEntry(traits, index);
        if (entry && EnterTypedFrame(*entry, slot, slot, argc, true, nullptr, uint32_t(ip[1] >> 32), true)) {
            frame->ip = ip + OpcodeOperandCount(kOp_callmethod);
            ++count;
            goto loop_head;
        }
    }
    goto L_callform;
}
L_callpropcache : {
    const bool keep = uint8_t(*opWord) == kOp_callpropcache;
    // callproplex: only methods of an object receiver are answered here.
    const bool lex = WordOperandKind(*opWord) == kCallLex;
    const uint32_t argc = RD_OPERAND_U32(1);
    RD_SAVE();
    // The site's newer entry answers here; anything else asks CallSiteTarget.
    const CallSiteRecord& site = SiteRecordAt<CallSiteRecord>(sites, ip[2]);
    const AS3Value& callee = sp[-ptrdiff_t(argc)];
    uint64_t target = 0;
    SiteExit exit = kSiteHit;
    if (scriptObjects_ && callee.GetFlags() == AS3Value::kObject && callee.AsObject() &&
        static_cast<AS3Object*>(callee.AsObject())->GetTraits()->GetSerial() == site.serial[0]) {
        target = site.target[0];
    } else if (scriptObjects_ && valueSerials_[callee.GetKind()] == site.serial[0] && site.serial[0] != 0 &&
               !lex && !IsNullString(callee)) {
        target = site.target[0]; // the value kind's class, as ValueCallSiteTarget answers
    } else if (lex && callee.GetFlags() != AS3Value::kObject) {
        exit = kSiteGeneral;
    } else {
        target = CallSiteTarget(*frame, ip, argc, FillableSite<CallSiteRecord>(sites, ip[2]), exit);
        RD_CHECK();
    }
    if (lex && (target & kSiteSlotTag))
        target = 0;
    frame->ip = ip + OpcodeOperandCount(kOp_callpropcache);
    if (target & kSiteNativeTag) {
        CountSiteExit(kSiteCall, exit);
        OpCallNativeAtSite(target, argc, keep);
        ip += OpcodeOperandCount(kOp_callpropcache);
        RD_LOAD();
        RD_CHECK();
        RD_RUN_PUSHED_FRAME();
        RD_DISPATCH();
    }
    if ((target & kSiteSlotTag) ? EnterSlotFunction(target, sp - argc, argc, keep, uint32_t(ip[1] >> 32))
                                : target && EnterTypedFrame(*reinterpret_cast<const ScriptEntry*>(uintptr_t(target)),
                                                            sp - argc, sp - argc, argc, keep, nullptr,
                                                            uint32_t(ip[1] >> 32), true)) {
        CountSiteExit(kSiteCall, exit);
        ++count;
        goto loop_head;
    }
    // No answer the loop can take (a remembered "by name", a frame that needs the general set-up):
    // the call by name.
    CountSite(kSiteCall, exit == kSiteHit ? kSiteDeclined : exit);
    if (lex)
        OpCallForm(kOp_callproplex, *frame, ip);
    else
        OpCallProperty(keep ? kOp_callproperty : kOp_callpropvoid, *frame, ip,
                       FillableSite<CallSiteRecord>(sites, ip[2]));
    ip += OpcodeOperandCount(kOp_callpropcache) - OpcodeOperandCount(kOp_callproperty);
    RD_LOAD();
    RD_CHECK();
    RD_RUN_PUSHED_FRAME();
    RD_DISPATCH();
}
L_call:
    // A function object or method closure with a receiver: entered here when its frame can be.
    RD_SAVE();
    if (EnterFunctionValue(sp - RD_OPERAND_U32(0) - 1, RD_OPERAND_U32(0), true, uint32_t(ip[0] >> 32))) {
        frame->ip = ip + 1;
        ++count;
        goto loop_head;
    }
    goto L_callform;
L_callborrowed : {
    // The function's place (and, by the operand kind, the receiver's) holds a register's value
    // without a count: a frame entered keeps none either; the general call takes the counts.
    RD_SAVE();
    {
        AS3Value* const place = sp - RD_OPERAND_U32(0) - 1;
        BorrowedOperand function(place), receiver(place + 1);
        BorrowedOperand* const borrowedReceiver =
            WordOperandKind(*opWord) == kCallReceiverBorrowed ? &receiver : nullptr;
        if (EnterBorrowedFunction(function, borrowedReceiver, RD_OPERAND_U32(0), uint32_t(ip[0] >> 32))) {
            frame->ip = ip + 1;
            ++count;
            goto loop_head;
        }
        function.TakeCount();
        if (borrowedReceiver)
            borrowedReceiver->TakeCount();
    }
    frame->ip = ip + 1; // a nested run may look at the caller's position
    OpCallForm(kOp_call, *frame, ip);
    RD_LOAD();
    RD_CHECK();
    RD_RUN_PUSHED_FRAME();
    RD_DISPATCH();
}
L_callobject:
    RD_SAVE();
    if (EnterFunctionValue(sp - RD_OPERAND_U32(0), RD_OPERAND_U32(0), false)) {
        frame->ip = ip + 1;
        ++count;
        goto loop_head;
    }
    frame->ip = ip + 1; // a nested run may look at the caller's position
    OpCallObject(RD_OPERAND_U32(0));
    ++ip;
    RD_LOAD();
    RD_CHECK();
    RD_RUN_PUSHED_FRAME();
    RD_DISPATCH();

L_constructsuper:
    RD_SAVE();
    frame->ip = ip + OpcodeOperandCount(kOp_constructsuper);
    switch (EnterSuperConstructor(*frame, RD_OPERAND_U32(0), uint32_t(ip[0] >> 32))) {
    case 1:
        ++count;
        goto loop_head;
    case 2:
        ip += OpcodeOperandCount(kOp_constructsuper);
        RD_LOAD();
        RD_DISPATCH();
    default:
        goto L_callform;
    }
L_constructpropcache:
    RD_SAVE();
    frame->ip = ip + OpcodeOperandCount(kOp_constructpropcache);
    if (ConstructSiteRecord* site = FillableSite<ConstructSiteRecord>(sites, ip[2])) {
        if (EnterConstructor(*frame, ip, *site)) {
            ++count;
            goto loop_head;
        }
    } else {
        CountSite(kSiteConstruct, kSiteGeneral);
    }
    goto L_callform;
L_callform:
    RD_SAVE();
    frame->ip = ip + OpcodeOperandCount(uint8_t(*opWord)); // a nested run may look at the caller's position
    OpCallForm(uint8_t(*opWord), *frame, ip);
    RD_LOAD();
    RD_CHECK();
    RD_RUN_PUSHED_FRAME();
    RD_DISPATCH();

#undef RD_DISPATCH
#undef RD_RUN_PUSHED_FRAME
#undef RD_SAVE
#undef RD_LOAD
#undef RD_CHECK
#undef RD_OPERAND_I32
#undef RD_OPERAND_U32
#undef RD_POLL
}

} // namespace AS3
} // namespace Rediduduv
