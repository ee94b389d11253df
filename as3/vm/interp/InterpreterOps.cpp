// The handlers of the instructions that need only values: generic arithmetic, comparisons,
// conversions, register updates, scope pushes; and the placeholder for the operations that
// need the object model.
#include <cmath>
#include <cstring>

#include "as3/vm/value/AS3ValueCompare.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/OperandPair.h"
#include "as3/vm/interp/OperandRecord.h"
#include "as3/vm/interp/CallFrame.h"
#include "rir/string/ASStringPool.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

void Interpreter::Push(const AS3Value& value) {
    // The slot above the top is raw storage, so the copy is constructed there instead of assigned.
    new (++stackTop_) AS3Value(value);
}

bool Interpreter::StrictEquals(const AS3Value& a, const AS3Value& b) const {
    // The qualification matters: a bare name would find this member again and recurse.
    return AS3::StrictEquals(a, b);
}

// Tries to carry out s += t by growing s where it lies. The stack holds the left text, the right
// one on top and, for object slots, the holder below both. True means the right operand is popped
// and the left is the result; false means nothing changed and the ordinary add must follow. The
// caller must have checked that the left operand is a String with an entry.
bool Interpreter::AppendToTarget(CodeWord addWord, AS3Value* regs, CallFrame& frame) {
    const AS3Value& left = stackTop_[-1];
    const AS3Value& right = stackTop_[0];
    RIr::ASStringEntry* entry = left.AsStringNode();
    // The operand's count and the target's; any other holder could see the change.
    if (entry->refCount != 2 || !right.IsString())
        return false;
    // The add word keeps the register or slot number in its upper 32 bits, beside the operand
    // kind.
    const uint32_t index = uint32_t(addWord >> 32);
    bool target = false;
    switch (WordOperandKind(addWord)) {
    case kAppendRegister: {
        const AS3Value& reg = regs[index];
        // Compares entries, not text: an equal string held elsewhere would not be the one that
        // grows.
        target = reg.IsString() && reg.AsStringNode() == entry;
        break;
    }
    case kAppendGlobalSlot:
        // The global object may be missing, so it is tested before the host is asked. The flag
        // tells slot ids, as here, from the slot indices that kAppendSlotIndex uses.
        target = frame.GetGlobalObject() && host_.SlotHoldsString(frame.GetGlobalObject(), index, false, entry);
        break;
    case kAppendSlot:
    case kAppendSlotIndex: {
        // The object whose slot is being updated lies directly below the two texts.
        const AS3Value& holder = stackTop_[-2];
        target = holder.IsObject() && holder.AsObject() &&
                 host_.SlotHoldsString(holder.AsObject(), index, WordOperandKind(addWord) == kAppendSlotIndex,
                                       entry);
        break;
    }
    default:
        break;
    }
    // In s += s the left operand, the right operand and the target hold the same entry. Its count
    // is then 3 and the test above refuses it, so the tail is not part of the text being grown.
    const RIr::ASStringEntry* tail = right.AsStringNode();
    if (!target || !entry->pool->AppendInPlace(entry, tail->chars, tail->size))
        return false;
    (stackTop_--)->~AS3Value();
    return true;
}

// Replaces the two top values with their result. add builds its result aside and moves it in at
// the end; the other operations write straight over the left operand and return from their case.
void Interpreter::OpBinary(uint8_t op) {
    AS3Value& a = stackTop_[-1];
    AS3Value& b = stackTop_[0];
    AS3Value result;
    switch (op) {
    case kOp_add:
        if (a.GetKind() == AS3Value::kInt && b.GetKind() == AS3Value::kInt) {
            // Added in 64 bits so that overflow can be seen: 2147483647 + 1 gives 2147483648,
            // which does not survive the cast to int32_t and becomes a Number.
            int64_t sum = int64_t(a.AsInt()) + b.AsInt();
            if (sum == int32_t(sum))
                result = AS3Value(int32_t(sum));
            else
                result = AS3Value(double(sum));
        } else if (a.IsNumeric() && b.IsNumeric()) {
            result = AS3Value(NumberOfNumeric(a) + NumberOfNumeric(b));
        } else {
            // Strings and objects go through the general addition. If it fails without leaving an
            // exception, the remaining cause is memory. Both operands stay on the stack after a
            // failure.
            bool ok = false;
            AbstractAdd(ok, strings_, result, a, b);
            if (!ok) {
                TakeConversionError();
                if (!exceptionPending_)
                    ThrowErrorOfClass(ErrorClass::kMemoryError, kErrorOutOfMemory);
                return;
            }
        }
        break;
    case kOp_subtract:
    case kOp_multiply:
    case kOp_divide:
    case kOp_modulo: {
        // Two ints: the remainder fmod gives, exactly, without the library call (a zero keeps
        // the dividend's sign; -1 is left to fmod so the lowest int cannot overflow).
        if (op == kOp_modulo && a.GetKind() == AS3Value::kInt && b.GetKind() == AS3Value::kInt &&
            b.AsInt() != 0 && b.AsInt() != -1) {
            // -7 % 3 gives -1 and -4 % 2 gives negative zero, as fmod would. A divisor of 0 was
            // left to fmod, which returns NaN where integer division would be undefined.
            const int32_t x = a.AsInt(), r = x % b.AsInt();
            a.SetNumber(r == 0 && x < 0 ? -0.0 : double(r));
            (stackTop_--)->~AS3Value();
            return;
        }
        // The result goes straight over the left operand.
        auto p = OperandPair::PopNumber(stackTop_);
        if (!p.ok)
            return TakeConversionError();
        // The left value is read before the same slot receives the result.
        double x = *p.left, y = p.right;
        *p.left = op == kOp_subtract   ? x - y
                  : op == kOp_multiply ? x * y
                  : op == kOp_divide   ? x / y
                                       : std::fmod(x, y);
        return;
    }
    case kOp_urshift: {
        // Shift counts use their low 5 bits, so a shift by 33 moves one place. Without the mask
        // C++ leaves shifts of 32 or more undefined.
        auto p = OperandPair::PopUInt32(stackTop_);
        if (p.ok)
            *p.left >>= (p.right & 31);
        else
            TakeConversionError();
        return;
    }
    default: {
        // The remaining operations work on signed 32-bit integers, and both operands are converted
        // before IntBinaryResult is asked.
        auto p = OperandPair::PopInt32(stackTop_);
        if (!p.ok)
            return TakeConversionError();
        *p.left = IntBinaryResult(op, *p.left, p.right);
        return;
    }
    }
    (stackTop_--)->~AS3Value();
    // Comes after the right operand is popped, so index 0 is now the left operand's slot.
    stackTop_[0] = std::move(result);
}

// The return value reports failure, not the answer: true means the comparison raised and both
// operands are still on the stack. On false the answer has replaced them.
bool Interpreter::OpCompare(uint8_t op) {
    AS3Value& a = stackTop_[-1];
    AS3Value& b = stackTop_[0];
    bool ok = false, r = false;
    switch (op) {
    case kOp_equals:
        ++equalityCalls_;
        AbstractEquals(ok, r, a, b);
        break;
    case kOp_lessthan:
        LessThan(ok, r, a, b);
        break;
    case kOp_lessequals:
        LessEquals(ok, r, a, b);
        break;
    case kOp_greaterthan:
        // a > b is computed as b < a, and a >= b below as b <= a. Negating the opposite comparison
        // would be wrong for NaN, where both must be false.
        LessThan(ok, r, b, a);
        break;
    default:
        LessEquals(ok, r, b, a);
        break;
    }
    if (!ok) {
        TakeConversionError();
        return true;
    }
    (stackTop_--)->~AS3Value();
    stackTop_[0].SetBool(r);
    return false;
}

// Returns the offset to add to the instruction pointer, or 0 to go on. Both operands are popped
// whatever the outcome, and no Boolean is pushed.
int32_t Interpreter::OpCompareBranch(uint8_t op, int32_t offset) {
    AS3Value& a = stackTop_[-1];
    AS3Value& b = stackTop_[0];
    // The negated forms invert the answer instead of using the opposite comparison. For 1 and NaN,
    // less-than is false, so ifnlt branches while ifge does not.
    bool ok = false, r = false, negate = false;
    switch (op) {
    case kOp_ifeq:
    case kOp_ifne:
        ++equalityCalls_;
        AbstractEquals(ok, r, a, b);
        negate = op == kOp_ifne;
        break;
    case kOp_iflt:
    case kOp_ifnlt:
        LessThan(ok, r, a, b);
        negate = op == kOp_ifnlt;
        break;
    case kOp_ifle:
    case kOp_ifnle:
        LessEquals(ok, r, a, b);
        negate = op == kOp_ifnle;
        break;
    case kOp_ifgt:
    case kOp_ifngt:
        LessThan(ok, r, b, a);
        negate = op == kOp_ifngt;
        break;
    default: // ifge, ifnge
        LessEquals(ok, r, b, a);
        negate = op == kOp_ifnge;
        break;
    }
    // r != negate inverts the answer for the negated forms: r false with negate true gives a
    // branch.
    bool take = r != negate;
    (stackTop_--)->~AS3Value();
    (stackTop_--)->~AS3Value();
    if (!ok)
        TakeConversionError();
    // A comparison that raised never branches.
    return ok && take ? offset : 0;
}

// Works in place on the top value, so the stack depth does not change. When a conversion fails,
// the slot is not written here.
void Interpreter::OpUnary(uint8_t op) {
    AS3Value& v = *stackTop_;
    switch (op) {
    case kOp_negate:
    case kOp_increment:
    case kOp_decrement: {
        double x;
        if (!v.ToNumber(x))
            return TakeConversionError();
        // The result is a Number even for an int operand: 5 becomes 6.0 on increment, and negating
        // 0 gives negative zero, which an int could not hold.
        v.SetNumber(op == kOp_negate ? -x : op == kOp_increment ? x + 1.0 : x - 1.0);
        return;
    }
    case kOp_not:
        v.SetBool(!v.ToBoolean());
        return;
    case kOp_bitnot:
    case kOp_negate_i: {
        int32_t x;
        if (!v.ToInt32(x))
            return TakeConversionError();
        // Negated as unsigned because the lowest int has no positive counterpart: -2147483648
        // wraps to itself instead of overflowing.
        v.SetInt(op == kOp_bitnot ? ~x : int32_t(0u - uint32_t(x)));
        return;
    }
    // Just a check: a value that is neither null nor undefined stays as it is.
    case kOp_convert_o:
        if (v.IsUndefined())
            ThrowTypeError(kErrorUndefinedObject);
        else if (v.IsNull())
            ThrowTypeError(kErrorNullObject);
        return;
    default: { // typeof
        uint32_t name;
        switch (v.GetKind()) {
        case AS3Value::kUndefined:
            name = kBuiltinUndefined;
            break;
        case AS3Value::kBoolean:
            name = kBuiltinBoolean;
            break;
        case AS3Value::kInt:
        case AS3Value::kUInt:
        case AS3Value::kNumber:
            name = kBuiltinNumber;
            break;
        case AS3Value::kString:
            // A null String still has the String kind but is named like any other null.
            name = v.IsNull() ? kBuiltinObject : kBuiltinString;
            break;
        case AS3Value::kObject: {
            VMInterface* vm = v.GetObjectVM();
            // An object that yields no VM gets code 0 and is named as a plain object.
            uint32_t code = vm ? vm->GetTraitsTypeCode(v.AsObject()) : 0;
            name = code == kTraitsTypeFunction                            ? kBuiltinFunction
                   : code == kTraitsTypeXml || code == kTraitsTypeXmlList ? kBuiltinXml
                                                                          : kBuiltinObject;
            break;
        }
        // Each form a function value can take without being an object, bound or not, gives the
        // same name.
        case AS3Value::kThunk:
        case AS3Value::kMethodIndex:
        case AS3Value::kVTableIndex:
        case AS3Value::kThunkClosure:
        case AS3Value::kVTableIndexClosure:
            name = kBuiltinFunction;
            break;
        default:
            name = kBuiltinObject;
            break;
        }
        v.SetStringNode(strings_.GetBuiltinEntry(name));
        return;
    }
    }
}

// Updates a register directly, without using the operand stack. If the conversion fails, the
// register is not written here and the error is taken over.
void Interpreter::OpLocal(uint8_t op, AS3Value& reg) {
    switch (op) {
    case kOp_inclocal:
    case kOp_declocal: {
        double x;
        if (reg.ToNumber(x))
            reg.SetNumber(op == kOp_inclocal ? x + 1.0 : x - 1.0);
        else
            TakeConversionError();
        return;
    }
    case kOp_inclocal_i:
    case kOp_declocal_i: {
        int32_t x;
        if (reg.ToInt32(x))
            reg.SetInt(int32_t(uint32_t(x) + (op == kOp_inclocal_i ? 1u : ~0u)));
        else
            TakeConversionError();
        return;
    }
    default: { // inclocal_u, declocal_u
        uint32_t x;
        if (reg.ToUInt32(x))
            reg.SetUInt(x + (op == kOp_inclocal_u ? 1u : ~0u));
        else
            TakeConversionError();
        return;
    }
    }
}

// Converts the value depth places below the top, in its slot, so operands under the top can be
// converted without reordering the stack. Depth 0 is the top itself.
void Interpreter::OpConvert(uint8_t op, uint32_t depth) {
    // With two values on the stack, depth 1 is the lowest that exists and depth 2 is refused.
    if (stackTop_ - depth < stackBase_) {
        Log::LogError(nullptr, "Word code converts below its operand stack");
        ThrowVerifyError(kErrorVerify);
        return;
    }
    AS3Value& v = stackTop_[-ptrdiff_t(depth)];
    switch (op) {
    case kOp_convert_s:
        if (!v.ConvertToStringInPlace(strings_))
            TakeConversionError();
        return;
    case kOp_coerce_s:
        // coerce_s turns null and undefined into null, where convert_s above sends them through
        // the string conversion like other values.
        if (v.IsNullOrUndefined())
            v.SetNull();
        else if (!v.ConvertToStringInPlace(strings_))
            TakeConversionError();
        return;
    case kOp_convert_i: {
        int32_t x;
        if (v.ToInt32(x))
            v.SetInt(x);
        else
            TakeConversionError();
        return;
    }
    case kOp_convert_u:
        if (!v.ConvertToUInt32InPlace())
            TakeConversionError();
        return;
    case kOp_convert_d:
        if (!v.ConvertToNumberInPlace())
            TakeConversionError();
        return;
    default: // convert_b
        v.SetBool(v.ToBoolean());
        return;
    }
}

// Moves the top value to the scope stack. Null and undefined cannot be scopes; after their error
// the value stays on the operand stack.
void Interpreter::OpPushScope(bool with) {
    AS3Value& v = *stackTop_;
    if (v.IsUndefined()) {
        ThrowTypeError(kErrorUndefinedObject);
        return;
    }
    if (v.IsNull()) {
        ThrowTypeError(kErrorNullObject);
        return;
    }
    ++scopeTop_;
    // The reference moves with the bits. The old slot now lies above the top, where storage counts
    // as raw, so it needs no reset.
    MoveValueBits(scopeTop_, stackTop_--);
    // The mark sits in the flags beside the kind and is added after the move, which overwrites the
    // flags. Code that compares the whole flags word no longer sees a plain object here.
    if (with)
        scopeTop_->SetFlags(scopeTop_->GetFlags() | 0x100u);
}

void Interpreter::OpGetSavedScope(CallFrame& frame, uint32_t index) {
    FixedValueStack* saved = frame.GetSavedScope();
    // A function without saved scopes is handled like an index past the end.
    if (!saved || index >= saved->GetSize()) {
        ThrowReferenceError(kErrorScopeIndex);
        return;
    }
    // Pushes a copy, so the saved scope keeps its value for later reads.
    Push(saved->first[index]);
}

void Interpreter::OpGlobalSlot(uint8_t op, CallFrame& frame, uint32_t id) {
    // A script run without a global object (a bare method run) has no slots to reach.
    if (!frame.GetGlobalObject()) {
        // The value is popped before the raise, so the write has the same stack effect as when it
        // succeeds.
        if (op == kOp_setglobalslot)
            (stackTop_--)->~AS3Value();
        ThrowTypeError(kErrorNullObject);
        return;
    }
    if (op == kOp_getglobalslot) {
        // The host writes into an existing value, so the slot is built first; if the host raises,
        // it stays undefined.
        new (++stackTop_) AS3Value();
        host_.GetSlot(*this, frame.GetGlobalObject(), id, *stackTop_);
        return;
    }
    ValueRecord rec(&stackTop_);
    // The record keeps the value alive during the write, after it has left the stack.
    rec.value.Take(stackTop_);
    host_.SetSlot(*this, frame.GetGlobalObject(), id, rec.value.value);
}

// Refuses undefined and null with an error for each. Primitives pass, so callers that need an
// object must test that themselves. After false an exception has been raised and the caller should
// just return.
bool Interpreter::CheckReceiver(const AS3Value& value) {
    if (value.IsUndefined()) {
        ThrowTypeError(kErrorUndefinedObject);
        return false;
    }
    if (value.IsNull()) {
        ThrowTypeError(kErrorNullObject);
        return false;
    }
    return true;
}

void Interpreter::OpSlot(uint8_t op, uint32_t id) {
    if (op == kOp_getslot) {
        // The object's stack slot becomes the result slot.
        AS3Value object;
        MoveValueBits(&object, stackTop_);
        new (stackTop_) AS3Value();
        FailedAccessNote note(*this, nullptr, &object);
        if (!CheckReceiver(object))
            return;
        // Primitives pass the receiver check but have no slots to read.
        if (!object.IsObject()) {
            RaiseNotAvailable(op);
            return;
        }
        host_.GetSlot(*this, object.AsObject(), id, *stackTop_);
        return;
    }
    // The value is on top of the object; both are off the stack before the checks, so each exit
    // leaves the same depth.
    TwoValuesRecord rec(&stackTop_);
    rec.value.Take(stackTop_);
    rec.object.Take(stackTop_);
    FailedAccessNote note(*this, nullptr, &rec.object.value);
    if (!CheckReceiver(rec.object.value))
        return;
    if (!rec.object.value.IsObject()) {
        RaiseNotAvailable(op);
        return;
    }
    host_.SetSlot(*this, rec.object.value.AsObject(), id, rec.value.value);
}

// Builds the complete name for an operand and pops its run-time parts, which must be on top of the
// stack. On success the top is what lay below them, usually the receiver.
bool Interpreter::TakeMultiname(CallFrame& frame, uint32_t index, Multiname& mn) {
    const Multiname* operand = host_.FindOperandMultiname(frame, index);
    if (operand) {
        // A run-time name alone (obj[name], in a namespace set) given as a String or a number:
        // the operand's namespaces and the value moved off the stack, nothing else to read.
        const uint32_t form = operand->GetKindWord() & ~Multiname::kAttributeBit;
        const AS3Value::Kind valueKind = stackTop_->GetKind();
        if (form == (4 | Multiname::kFormSet) &&
            (valueKind == AS3Value::kString ||
             (valueKind >= AS3Value::kInt && valueKind <= AS3Value::kNumber))) {
            mn.SetKindWord(operand->GetKindWord());
            mn.SetNamespaceObject(operand->GetNamespaceObject());
            // The short path moves the name's reference from the stack into mn, so no count
            // changes, and it returns before either copy is counted.
            MovedValue name;
            name.Take(stackTop_);
            mn.GetName() = std::move(name.value);
            // Has to follow the assignment of the name, since it examines the value just stored.
            mn.CheckAttributeName();
            return true;
        }
        ++operandNameCopies_;
        mn = *operand;
    } else {
        ++operandNameCopies_;
        if (!host_.GetOperandMultiname(*this, frame, index, mn))
            return false;
    }
    uint32_t kind = mn.GetKindWord();
    // Form 1 takes a namespace from the stack and bit 4 takes a name, so a name with both parts
    // counts 2. Kinds of 16 and above take nothing.
    uint32_t parts = kind < 16 ? ((kind & Multiname::kFormMask) == 1 ? 1u : 0u) + ((kind & 4) ? 1u : 0u) : 0u;
    // Fixed before the host runs, because the host is handed the stack top. The loop then pops
    // whatever is left above this point, on failure as well.
    AS3Value* below = stackTop_ - parts;
    bool ok = host_.ReadRuntimeParts(*this, stackTop_, mn);
    while (stackTop_ > below)
        (stackTop_--)->~AS3Value();
    // A part may have raised while being read even though the host reported success, so both are
    // tested.
    return ok && !exceptionPending_;
}

// Writes take value, name parts and object off the stack and push nothing. Reads and deletes take
// the name parts and turn the receiver's slot into the result.
void Interpreter::OpPropertyAccess(uint8_t op, CallFrame& frame, uint32_t index, WriteSiteRecord* site) {
    if (op == kOp_setproperty || op == kOp_initproperty) {
        ValueNameValueRecord rec(&stackTop_);
        rec.value.Take(stackTop_);
        bool named = TakeMultiname(frame, index, rec.name);
        // Taken even if the name failed, so the object does not remain on the stack.
        rec.object.Take(stackTop_);
        FailedAccessNote note(*this, &rec.name, &rec.object.value);
        if (!named || !CheckReceiver(rec.object.value))
            return;
        host_.SetPropertyAt(*this, frame, index, site, rec.object.value, rec.name, rec.value.value,
                            op == kOp_initproperty);
        return;
    }
    NameRecord rec(&stackTop_);
    bool named = TakeMultiname(frame, index, rec.name);
    // The receiver's stack slot becomes the result slot.
    AS3Value receiver;
    MoveValueBits(&receiver, stackTop_);
    new (stackTop_) AS3Value();
    FailedAccessNote note(*this, &rec.name, &receiver);
    if (!named || !CheckReceiver(receiver))
        return;
    if (op == kOp_getproperty) {
        host_.GetProperty(*this, receiver, rec.name, *stackTop_);
        return;
    }
    // The answer is stored just when nothing was raised; otherwise the slot keeps undefined.
    bool deleted = false;
    host_.DeleteProperty(*this, receiver, rec.name, deleted);
    if (!exceptionPending_)
        stackTop_->SetBool(deleted);
}

void Interpreter::OpFindProperty(uint8_t op, CallFrame& frame, const CodeWord*& ip, ScopeSiteRecord* site) {
    uint32_t index = uint32_t(ip[0]);
    ip += OpcodeOperandCount(op);
    if (site) {
        AS3Value found;
        // True means the host dealt with the search, possibly by raising, so the pending exception
        // decides whether there is a value to push. On false the full search follows.
        if (host_.FindPropertyRemembered(*this, frame, index, *site, op == kOp_getlex, found)) {
            if (!exceptionPending_)
                new (++stackTop_) AS3Value(std::move(found));
            return;
        }
    }
    NameRecord rec(&stackTop_);
    if (op == kOp_getlex) {
        // getlex takes nothing off the stack.
        if (!host_.GetOperandMultiname(*this, frame, index, rec.name))
            return;
        // A name whose namespace comes from the stack cannot be used, since getlex has no operand
        // to take it from.
        uint32_t kind = rec.name.GetKindWord();
        if (kind < 16 && (kind & Multiname::kFormMask) == 1 && !(kind & 4)) {
            ThrowTypeError(kErrorRuntimeNamespaceOnly);
            return;
        }
    } else if (!TakeMultiname(frame, index, rec.name)) {
        return;
    }
    AS3Value holder;
    // No receiver exists yet during a scope search, so the note gets the name alone.
    FailedAccessNote note(*this, &rec.name, nullptr);
    // Searches answered from the site's memory returned earlier and are not counted.
    ++scopeSearches_;
    host_.FindPropertyAt(*this, frame, index, site, rec.name, holder);
    if (exceptionPending_)
        return;
    // An undefined holder means that no scope has the name. findproperty then falls back to the
    // global object; the strict form and getlex raise a ReferenceError.
    if (holder.IsUndefined()) {
        if (op != kOp_findproperty) {
            ThrowErrorOfClass(ErrorClass::kReferenceError, kErrorPropertyNotFound,
                              {rec.name.ErrorText(strings_)});
            return;
        }
        holder.SetObject(frame.GetGlobalObject());
    }
    if (op != kOp_getlex) {
        Push(holder);
        return;
    }
    // getlex goes on to read the property. The holder stays in its local, which keeps it alive
    // while the result is written to the new slot.
    new (++stackTop_) AS3Value();
    host_.GetProperty(*this, holder, rec.name, *stackTop_);
}

void Interpreter::OpCallProperty(uint8_t op, CallFrame& frame, const CodeWord*& ip, CallSiteRecord* site) {
    uint32_t index = uint32_t(ip[0]);
    uint32_t argc = uint32_t(ip[1]);
    // The second operand word holds two things: the argument count in its low half and the
    // argument kinds in its high half.
    const uint32_t argKinds = uint32_t(ip[1] >> 32);
    ip += OpcodeOperandCount(op);
    // Both short paths run while the arguments are still on the stack, and ip has already moved
    // on, so an entered function comes back to the next instruction.
    if (site && EnterKeptPrototypeFunction(*site, argc, op != kOp_callpropvoid, argKinds))
        return;
    if (site && site->protoNative != 0 && scriptObjects_) {
        // With two arguments the receiver is at index -2. This holds when the name has no run-time
        // parts between them.
        const AS3Value& receiver = stackTop_[-ptrdiff_t(argc)];
        if (receiver.GetFlags() == AS3Value::kObject && receiver.AsObject() &&
            host_.HoldsKeptPrototypeNative(*site, receiver.AsObject())) {
            CountSiteHit(kSitePrototype);
            OpCallNativeAtSite(site->protoNative, argc, op != kOp_callpropvoid);
            return;
        }
    }
    ArgumentsNameRecord rec(&stackTop_);
    if (!rec.args.Take(stackTop_, argc)) {
        ThrowError(kErrorStackOverflow);
        return;
    }
    bool named = TakeMultiname(frame, index, rec.name);
    // With the arguments and name parts gone, the top is the receiver. Its address is kept because
    // the call may move stackTop_.
    rec.target = stackTop_;
    AS3Value receiver;
    MoveValueBits(&receiver, rec.target);
    new (rec.target) AS3Value(); // the result slot starts undefined
    {
        // The inner block ends the note before the stack is adjusted below for a void call.
        FailedAccessNote note(*this, &rec.name, &receiver);
        if (named && CheckReceiver(receiver))
            host_.CallPropertyAt(*this, frame, index, site, receiver, rec.name, *rec.target, rec.args.GetCount(),
                                 rec.args.GetValues());
    }
    // The record keeps the stack top; a void call drops the result. A callee's frame pushed
    // right after this one's window starts with its empty top at the result slot, so the frame
    // test comes first.
    const bool pushed = !frames_.IsEmpty() && &frames_.Top() != &frame;
    if (op == kOp_callpropvoid && !pushed && stackTop_ == rec.target) {
        (stackTop_--)->~AS3Value();
    } else if (op == kOp_callpropvoid && pushed) {
        // The callee's frame was only pushed: it returns into nothing and the caller's stack
        // comes back without the slot.
        CallFrame& callee = frames_.Top();
        // Both pointers must still name the result slot; a callee that returns elsewhere keeps its
        // own arrangement.
        if (callee.result == rec.target && callee.savedStackTop == rec.target) {
            callee.result = nullptr;
            rec.target->~AS3Value();
            // The return will restore the caller's top from here, one below the slot just
            // destroyed, as if no result had been pushed.
            callee.savedStackTop = rec.target - 1;
        }
    }
}

void Interpreter::OpNotAvailable(uint8_t op, const CodeWord*& ip) {
    // The operand words are skipped before the raise, so ip stands at the next instruction as it
    // does after the other handlers.
    ip += OpcodeOperandCount(op);
    RaiseNotAvailable(op);
}

} // namespace AS3
} // namespace Rediduduv
