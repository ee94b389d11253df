// The handlers of the instructions that reach the object model: calls and construction, object
// creation, the cached and indexed property forms, type tests, enumeration and the XML forms.
// The loop does the operand and receiver work here; the object-model steps are host hooks.
#include <string>

#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/OperandRecord.h"
#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/object/Traits.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

// Host fallbacks: without an object model each of these is not available.

void InterpreterHost::CallValue(Interpreter& interp, const AS3Value& function, const AS3Value& self,
                                AS3Value& result, uint32_t argc, AS3Value* argv) {
    // self is const, so CallFunction gets a local copy as its this value.
    AS3Value thisValue(self);
    interp.CallFunction(function, thisValue, result, argc, argv, false);
}

// Wraps the native method descriptor in a thunk value and sends it through CallValue, so native
// and script callees share one call path and one convention for the result.
void InterpreterHost::CallNative(Interpreter& interp, const NativeMethodDesc& method, const AS3Value& self,
                                 AS3Value& result, uint32_t argc, AS3Value* argv) {
    AS3Value function;
    function.SetThunk(&method);
    CallValue(interp, function, self, result, argc, argv);
}

// Raises under the opcode's own name and leaves the result as the caller prepared it. OpCallForm
// has already put undefined in that slot, so the operand stack stays well formed. The other
// raising call hooks below follow the same pattern.
void InterpreterHost::ConstructObject(Interpreter& interp, GCObject*, AS3Value&, uint32_t, AS3Value*) {
    interp.RaiseNotAvailable(kOp_construct);
}

void InterpreterHost::CallPropertyLex(Interpreter& interp, const AS3Value&, const Multiname&, AS3Value&,
                                      uint32_t, AS3Value*) {
    interp.RaiseNotAvailable(kOp_callproplex);
}

void InterpreterHost::ConstructProperty(Interpreter& interp, const AS3Value&, const Multiname&, AS3Value&,
                                        uint32_t, AS3Value*) {
    interp.RaiseNotAvailable(kOp_constructprop);
}

// Four instructions reach this hook: callmethod, callsuperindex, callgetter and callsupergetter.
// This fallback reports all of them as callmethod.
void InterpreterHost::CallByMethodIndex(Interpreter& interp, CallFrame&, bool, MethodCallForm,
                                        const AS3Value&, int32_t, AS3Value&, uint32_t, AS3Value*, uint32_t) {
    interp.RaiseNotAvailable(kOp_callmethod);
}

void InterpreterHost::CallSuper(Interpreter& interp, CallFrame&, const AS3Value&, const Multiname&, AS3Value&,
                                uint32_t, AS3Value*) {
    interp.RaiseNotAvailable(kOp_callsuper);
}

void InterpreterHost::ConstructSuper(Interpreter& interp, CallFrame&, const AS3Value&, uint32_t, AS3Value*) {
    interp.RaiseNotAvailable(kOp_constructsuper);
}

void InterpreterHost::ApplyType(Interpreter& interp, GCObject*, AS3Value&, uint32_t, AS3Value*) {
    interp.RaiseNotAvailable(kOp_applytype);
}

void InterpreterHost::NewObject(Interpreter& interp, AS3Value*, uint32_t, AS3Value&) {
    interp.RaiseNotAvailable(kOp_newobject);
}

void InterpreterHost::NewArray(Interpreter& interp, AS3Value*, uint32_t, AS3Value&) {
    interp.RaiseNotAvailable(kOp_newarray);
}

// The fourth argument is ignored here, so the list becomes a plain array of the count values. The
// const_cast is needed because NewArray takes a mutable pointer.
void InterpreterHost::NewArgumentList(Interpreter& interp, const AS3Value* values, uint32_t count,
                                      const AS3Value*, AS3Value& out) {
    NewArray(interp, const_cast<AS3Value*>(values), count, out); // copies: the values stay the caller's
}

void InterpreterHost::NewScopeObject(Interpreter& interp, Traits*, AS3Value&) {
    interp.RaiseNotAvailable(kOp_newactivation);
}

// Null means the index names no class. OpTypeTest turns that into a ReferenceError for coerce, a
// TypeError for astype and plain false for istype.
ClassTraits* InterpreterHost::ResolveTypeOperand(Interpreter&, CallFrame&, uint32_t) {
    return nullptr;
}

void InterpreterHost::NewFunction(Interpreter& interp, CallFrame&, uint32_t, AS3Value&) {
    interp.RaiseNotAvailable(kOp_newfunction);
}

void InterpreterHost::NewClass(Interpreter& interp, CallFrame&, uint32_t, AS3Value&) {
    interp.RaiseNotAvailable(kOp_newclass);
}

// One hook serves both scope instructions, so the flag also decides which opcode the error names.
void InterpreterHost::NewFrameScope(Interpreter& interp, CallFrame&, bool catchScope, uint32_t, AS3Value&) {
    interp.RaiseNotAvailable(catchScope ? kOp_newcatch : kOp_newactivation);
}

// Ignores the site record and does the full lookup. Nothing here fills the record, so with this
// fallback a site that starts empty stays empty and each read takes the general path.
void InterpreterHost::GetPropertyCached(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                        AS3Value& out, PropertySiteRecord*) {
    GetProperty(interp, receiver, mn, out);
}

// False reports a miss. OpGetPropertyCached then puts the receiver back on the stack and reads the
// property by name, so a host without a cache still gets correct results.
bool InterpreterHost::ReadCachedProperty(Interpreter&, CallFrame&, uint32_t, GCObject*, const PropertySiteRecord&,
                                         AS3Value&) {
    return false;
}

const RIr::ASStringEntry* InterpreterHost::GetOperandNameEntry(CallFrame&, uint32_t) {
    return nullptr;
}

void InterpreterHost::GetSuper(Interpreter& interp, CallFrame&, const AS3Value&, const Multiname&,
                               AS3Value&) {
    interp.RaiseNotAvailable(kOp_getsuper);
}

void InterpreterHost::SetSuper(Interpreter& interp, CallFrame&, const AS3Value&, const Multiname&,
                               const AS3Value&) {
    interp.RaiseNotAvailable(kOp_setsuper);
}

void InterpreterHost::GetSlotIndex(Interpreter& interp, GCObject*, uint32_t, AS3Value&) {
    interp.RaiseNotAvailable(kOp_getslotindex);
}

void InterpreterHost::SetSlotIndex(Interpreter& interp, GCObject*, uint32_t, const AS3Value&, bool) {
    interp.RaiseNotAvailable(kOp_setslotindex);
}

void InterpreterHost::GetByIndex(Interpreter& interp, GCObject*, uint32_t, AS3Value&) {
    interp.RaiseNotAvailable(kOp_getbyindex);
}

// Null says the value is not a class. With this answer applytype raises its TypeError for every
// operand, and astypelate and istypelate raise kErrorNotAClass for operands that pass their
// earlier checks.
ClassTraits* InterpreterHost::GetClassOfValue(const AS3Value&) {
    return nullptr;
}

// Without type information no value matches: astype then yields null and istype yields false, and
// neither raises for a class it could resolve.
bool InterpreterHost::IsOfType(const AS3Value&, ClassTraits*) {
    return false;
}

// The false return comes together with the raised error. OpTypeTest adds its own coercion
// TypeError just when nothing is pending, so this error is the one that reaches the script.
bool InterpreterHost::CoerceToClass(Interpreter& interp, ClassTraits*, AS3Value&) {
    interp.RaiseNotAvailable(kOp_coerce);
    return false;
}

// The return value tells whether the test could be made; the answer itself goes into the bool
// reference. On false the caller leaves its stack slot as it was. HasPropertyIn uses the same
// convention.
bool InterpreterHost::InstanceOf(Interpreter& interp, const AS3Value&, const AS3Value&, bool&) {
    interp.RaiseNotAvailable(kOp_instanceof);
    return false;
}

bool InterpreterHost::HasPropertyIn(Interpreter& interp, const AS3Value&, const AS3Value&, bool&) {
    interp.RaiseNotAvailable(kOp_in);
    return false;
}

// 0 is the index that ends an enumeration; OpEnumerate gives the same 0 for null and undefined
// objects.
uint32_t InterpreterHost::NextIndex(Interpreter& interp, const AS3Value&, uint32_t) {
    interp.RaiseNotAvailable(kOp_hasnext);
    return 0;
}

void InterpreterHost::NextNameOrValue(Interpreter& interp, const AS3Value&, uint32_t, bool value, AS3Value&) {
    interp.RaiseNotAvailable(value ? kOp_nextvalue : kOp_nextname);
}

// The return value answers whether there is a further element, not whether the call succeeded. The
// caller must therefore look at exceptionPending_ before it stores the index or pushes the answer.
bool InterpreterHost::HasNext2(Interpreter& interp, AS3Value&, uint32_t&) {
    interp.RaiseNotAvailable(kOp_hasnext2);
    return false;
}

void InterpreterHost::GetDescendants(Interpreter& interp, const AS3Value&, const Multiname&, AS3Value&) {
    interp.RaiseNotAvailable(kOp_getdescendants);
}

// Returns false without raising; OpXml then logs the missing operation and raises the VerifyError
// itself.
bool InterpreterHost::EscapeXmlElement(Interpreter&, AS3Value&) {
    return false;
}

// Calls and construction ----------------------------------------------------------------------

void Interpreter::OpCallForm(uint8_t op, CallFrame& frame, const CodeWord*& ip) {
    // Kept because ip moves on before the operands are read. With ip advanced first, every early
    // return below leaves it at the next instruction.
    const CodeWord* operands = ip;
    // The count must come from the original opcode, before constructpropcache is folded into
    // constructprop on the next step, since the number of operand words belongs to the form
    // actually in the code.
    ip += OpcodeOperandCount(op);
    if (op == kOp_constructpropcache)
        op = kOp_constructprop; // the site is the fast path's alone
    // These forms carry a multiname index in operand 0 and the argument count in operand 1. Their
    // names may also have run-time parts lying on the stack between receiver and arguments.
    bool named =
        op == kOp_callsuper || op == kOp_callsupervoid || op == kOp_callproplex || op == kOp_constructprop;
    // The method index forms also keep the count in operand 1, behind the index. Forms with
    // nothing to name, such as call, construct, constructsuper and applytype, have the count in
    // operand 0.
    uint32_t argc = uint32_t(named ? operands[1]
                             : op == kOp_callmethod || op == kOp_callsuperindex || op == kOp_callgetter ||
                                     op == kOp_callsupergetter
                                 ? operands[1]
                                 : operands[0]);
    // Operands come off from the top down: arguments, then run-time name parts, then the receiver.
    // With a run-time name and two arguments the stack reads receiver, name, a1, a2, and after
    // both takes the receiver is on top.
    ArgumentsNameRecord rec(&stackTop_);
    if (!rec.args.Take(stackTop_, argc)) {
        ThrowError(kErrorStackOverflow);
        return;
    }
    // Must follow the taking of the arguments, because TakeMultiname expects the name parts on top
    // of the stack.
    if (named && !TakeMultiname(frame, uint32_t(operands[0]), rec.name)) {
        // The receiver's slot stays as the (undefined) result.
        stackTop_->SetUndefined();
        return;
    }
    uint32_t count = rec.args.GetCount();
    AS3Value* argv = rec.args.GetValues();

    if (op == kOp_call) {
        // function, receiver: the receiver is tested, the function's slot takes the result.
        MovedValue receiver;
        // The receiver lies above the function, so it is popped first; the function's slot is then
        // the top and becomes the result slot. Two values go in and one comes out.
        receiver.Take(stackTop_);
        AS3Value function;
        // MoveValueBits hands over the value without touching reference counts. The source must be
        // rebuilt as undefined right after, or the same reference would be released twice.
        MoveValueBits(&function, stackTop_);
        new (stackTop_) AS3Value();
        // The note points at the receiver, so it is declared after it and destroyed before it. It
        // is also in place before the check, so it covers both a failed check and a failure inside
        // the call.
        FailedAccessNote note(*this, nullptr, &receiver.value);
        // If the check fails, the result slot keeps the undefined just built there, so the stack
        // depth is the same on success and failure.
        if (CheckReceiver(receiver.value))
            host_.CallValue(*this, function, receiver.value, *stackTop_, count, argv);
        return;
    }
    // constructsuper gives no result: the receiver is popped and no slot is left for it, which is
    // why this form is handled before the shared slot code below.
    if (op == kOp_constructsuper) {
        MovedValue receiver;
        receiver.Take(stackTop_);
        if (CheckReceiver(receiver.value))
            host_.ConstructSuper(*this, frame, receiver.value, count, argv);
        return;
    }

    // Every other form writes its result over the receiver (or constructor, or factory).
    AS3Value* slot = stackTop_;
    // The receiver moves into a local so it outlives its stack slot, which the host may overwrite
    // with the result while the call still uses the receiver.
    AS3Value receiver;
    MoveValueBits(&receiver, slot);
    new (slot) AS3Value();
    // Forms without a multiname pass null, since rec.name was not filled for them.
    FailedAccessNote note(*this, named ? &rec.name : nullptr, &receiver);
    if (!CheckReceiver(receiver))
        return;
    AS3Value::Kind kind = receiver.GetKind();
    switch (op) {
    case kOp_construct:
    case kOp_constructobject:
        // Null objects were refused by CheckReceiver, so an object here is real. For construct,
        // method closures and native closures have errors of their own; constructobject reports
        // every non-object as not a constructor.
        if (kind == AS3Value::kObject)
            host_.ConstructObject(*this, receiver.AsObject(), *slot, count, argv);
        else if (op == kOp_construct &&
                 (kind == AS3Value::kVTableIndex || kind == AS3Value::kVTableIndexClosure))
            ThrowTypeError(kErrorMethodNotConstructor);
        else if (op == kOp_construct && kind == AS3Value::kThunkClosure)
            ThrowReferenceError(kErrorPropertyNotFound);
        else
            ThrowTypeError(kErrorNotAConstructor);
        return;
    case kOp_applytype:
        // The kind is tested first because AsObject is meaningful just for objects. A non-null
        // object that is not a class is refused like a primitive.
        if (kind == AS3Value::kObject && host_.GetClassOfValue(receiver))
            host_.ApplyType(*this, receiver.AsObject(), *slot, count, argv);
        else
            ThrowTypeError(1127);
        return;
    case kOp_callmethod:
    case kOp_callsuperindex:
        // The index goes through uint32_t to int32_t, so the low 32 bits keep their sign:
        // 0xFFFFFFFF arrives as -1. The flag tells the host to look in the base class.
        host_.CallByMethodIndex(*this, frame, op == kOp_callsuperindex, InterpreterHost::kCallMethod,
                                receiver, int32_t(uint32_t(operands[0])), *slot, count, argv,
                                uint32_t(operands[2]));
        return;
    case kOp_callgetter:
    case kOp_callsupergetter:
        // The getter forms have no third operand to read, so the argument count is passed in its
        // place.
        host_.CallByMethodIndex(*this, frame, op == kOp_callsupergetter, InterpreterHost::kCallGetter,
                                receiver, int32_t(uint32_t(operands[0])), *slot, count, argv, count);
        return;
    case kOp_callsuper:
    case kOp_callsupervoid:
        // The host may finish the call before it returns or just push a frame for the callee. The
        // void form has to discard the result differently in each case, so the frame stack is
        // compared with the caller's frame afterwards.
        host_.CallSuper(*this, frame, receiver, rec.name, *slot, count, argv);
        // As for callpropvoid: a pushed callee's empty top can equal the slot.
        if (op == kOp_callsupervoid && (frames_.IsEmpty() || &frames_.Top() == &frame) && stackTop_ == slot) {
            (stackTop_--)->~AS3Value();
        } else if (op == kOp_callsupervoid && !frames_.IsEmpty() && &frames_.Top() != &frame) {
            // Only pushed: the callee returns into nothing and the slot leaves the caller's stack.
            CallFrame& callee = frames_.Top();
            // Both pointers must still name this slot; a callee set up to return elsewhere is left
            // alone.
            if (callee.result == slot && callee.savedStackTop == slot) {
                // The three steps belong together: the null result stops the return from writing
                // into the slot, the slot's value is destroyed here because nobody else will do
                // it, and the restored stack top then lies one below it.
                callee.result = nullptr;
                slot->~AS3Value();
                callee.savedStackTop = slot - 1;
            }
        }
        return;
    case kOp_callproplex:
        host_.CallPropertyLex(*this, receiver, rec.name, *slot, count, argv);
        return;
    default: // constructprop
        // A method closure has no properties to construct from, so it is refused before the host
        // looks up the name.
        if (kind == AS3Value::kVTableIndex || kind == AS3Value::kVTableIndexClosure) {
            ThrowTypeError(kErrorMethodNotConstructor);
            return;
        }
        host_.ConstructProperty(*this, receiver, rec.name, *slot, count, argv);
        return;
    }
}

// Creates activation and catch scopes, which take nothing from the stack, and objects and arrays,
// which replace their operands with one value. newobject counts name and value pairs, newarray
// counts single values.
void Interpreter::OpNewObject(uint8_t op, const CodeWord*& ip) {
    // Kept at full width, because for the scope forms the word can be a pointer.
    uint64_t operand = *ip++;
    if (op == kOp_newactivation || op == kOp_newcatch) {
        // The result slot is pushed before the host runs, so a host that raises still leaves one
        // undefined value there.
        new (++stackTop_) AS3Value();
        // Translated code names the body's handler (or nothing); hand-made code the traits.
        if (operand < kFrameScopeIndexLimit && !frames_.IsEmpty()) {
            // Small operands are indices that have a meaning just within the running frame, hence
            // the test for a frame as well as for the limit.
            host_.NewFrameScope(*this, frames_.Top(), op == kOp_newcatch, uint32_t(operand), *stackTop_);
            return;
        }
        // An operand at or above the limit, or one met with no frame, is taken as the Traits
        // pointer itself; a zero word becomes null.
        host_.NewScopeObject(*this, reinterpret_cast<Traits*>(uintptr_t(operand)), *stackTop_);
        return;
    }
    uint32_t n = uint32_t(operand);
    // Widened before doubling: a count of 0x80000000 gives 0x100000000, where 32-bit arithmetic
    // would wrap to 0 and pass the depth check.
    uint64_t taken = op == kOp_newobject ? 2 * uint64_t(n) : n;
    // stackBase_ is the lowest slot and stackTop_ the highest used one, so the depth is their
    // difference plus one. Three pairs need a depth of 6; an empty stack has depth 0.
    if (stackTop_ - stackBase_ + 1 < ptrdiff_t(taken)) {
        Log::LogError(nullptr, "Word code takes %llu values off a shorter operand stack",
                      static_cast<unsigned long long>(taken));
        ThrowVerifyError(kErrorVerify);
        return;
    }
    // The lowest operand, which is the first in source order. With a count of 0 it lies one above
    // the top, so the pop loop does not run and the result is simply pushed.
    AS3Value* first = stackTop_ - taken + 1;
    // Built in a local because the result belongs in the first operand's slot, and the operands
    // must stay on the stack until the host has read them.
    AS3Value made;
    if (op == kOp_newobject)
        host_.NewObject(*this, first, n, made);
    else
        host_.NewArray(*this, first, n, made);
    while (stackTop_ >= first)
        (stackTop_--)->~AS3Value();
    // The slot above the top is raw storage, so the bits go in without destroying anything.
    // Resetting made keeps its destructor from releasing the value now on the stack. After a
    // raise, made is undefined and is pushed all the same.
    MoveValueBits(++stackTop_, &made);
    new (&made) AS3Value();
}

// newfunction adds one value to the stack. newclass replaces the base class value with the new
// class, so its depth does not change.
void Interpreter::OpNewClosure(uint8_t op, CallFrame& frame, const CodeWord*& ip) {
    uint32_t index = uint32_t(ip[0]);
    ip += OpcodeOperandCount(op);
    AS3Value made;
    if (op == kOp_newclass) {
        // The base class value: the class's own traits know its parent.
        (stackTop_--)->~AS3Value();
        // The base value is already gone from the stack here; the host gets just the frame and the
        // class index.
        host_.NewClass(*this, frame, index, made);
    } else {
        host_.NewFunction(*this, frame, index, made);
    }
    // Runs after a failed creation too, pushing undefined, so the stack depth does not depend on
    // the outcome.
    MoveValueBits(++stackTop_, &made);
    new (&made) AS3Value();
}

// Property forms ------------------------------------------------------------------------------------

void Interpreter::OpGetPropertyCached(CallFrame& frame, uint32_t index, PropertySiteRecord* site) {
    // A filled entry means a name without run-time parts: the receiver is on top.
    if (site && site->traits[0] && stackTop_->IsObject() && stackTop_->AsObject()) {
        // Moving the receiver out frees its slot for the result while the local keeps the object
        // alive during the read.
        AS3Value receiver;
        MoveValueBits(&receiver, stackTop_);
        new (stackTop_) AS3Value();
        // The host compares the object with the site's record. On a hit the value is already in
        // the slot and the name was not even looked up.
        if (host_.ReadCachedProperty(*this, frame, index, receiver.AsObject(), *site, *stackTop_)) {
            CountSiteHit(kSiteProperty);
            return;
        }
        // A miss restores the stack exactly, because the general path below takes the receiver
        // from there again. The slot is overwritten without being destroyed, so a host that
        // returns false must leave it undefined.
        MoveValueBits(stackTop_, &receiver);
        new (&receiver) AS3Value();
    } else if (site && site->traits[0] && scriptObjects_ && stackTop_->GetKind() == AS3Value::kString &&
               !stackTop_->IsNull()) {
        // A String's getter (its length) the site found before: no name taken, no search.
        AS3Value receiver;
        // Same exchange as for objects, with the whole value passed on since a String has no
        // object pointer to give.
        MoveValueBits(&receiver, stackTop_);
        new (stackTop_) AS3Value();
        FailedAccessNote note(*this, nullptr, &receiver);
        if (host_.ReadCachedStringProperty(*this, frame, index, receiver, *site, *stackTop_)) {
            CountSiteHit(kSiteProperty);
            return;
        }
        MoveValueBits(stackTop_, &receiver);
        new (&receiver) AS3Value();
    }
    NameRecord rec(&stackTop_);
    // The outcome is tested later, after the receiver has been moved out, so a failed name also
    // leaves an undefined result in the receiver's slot.
    bool named = TakeMultiname(frame, index, rec.name);
    AS3Value receiver;
    MoveValueBits(&receiver, stackTop_);
    new (stackTop_) AS3Value();
    FailedAccessNote note(*this, &rec.name, &receiver);
    if (!named || !CheckReceiver(receiver))
        return;
    // The site goes along, possibly null, so that the host can fill it and later reads can take
    // the short path above.
    host_.GetPropertyCached(*this, receiver, rec.name, *stackTop_, site);
}

void Interpreter::OpSuperProperty(uint8_t op, CallFrame& frame, const CodeWord*& ip) {
    uint32_t index = uint32_t(ip[0]);
    ip += OpcodeOperandCount(op);
    // The stack reads object, run-time name parts, value, with the value on top; the takes below
    // follow that order. Nothing is pushed, so the write leaves the stack shorter by all of them.
    if (op == kOp_setsuper) {
        ValueNameValueRecord rec(&stackTop_);
        rec.value.Take(stackTop_);
        bool named = TakeMultiname(frame, index, rec.name);
        // Taken even when the name failed, so the object does not stay behind on the stack.
        rec.object.Take(stackTop_);
        FailedAccessNote note(*this, &rec.name, &rec.object.value);
        if (named && CheckReceiver(rec.object.value))
            host_.SetSuper(*this, frame, rec.object.value, rec.name, rec.value.value);
        return;
    }
    // The read takes the name parts and turns the receiver's slot into the result slot, which
    // stays undefined if the name or the receiver is refused.
    NameRecord rec(&stackTop_);
    bool named = TakeMultiname(frame, index, rec.name);
    AS3Value receiver;
    MoveValueBits(&receiver, stackTop_);
    new (stackTop_) AS3Value();
    FailedAccessNote note(*this, &rec.name, &receiver);
    if (named && CheckReceiver(receiver))
        host_.GetSuper(*this, frame, receiver, rec.name, *stackTop_);
}

void Interpreter::OpSlotIndex(uint8_t op, uint32_t operand) {
    // The operand is the slot index plus one: 0 names no slot.
    uint32_t index = operand - 1;
    if (op == kOp_getslotindex) {
        AS3Value object;
        MoveValueBits(&object, stackTop_);
        new (stackTop_) AS3Value();
        FailedAccessNote note(*this, nullptr, &object);
        if (!CheckReceiver(object))
            return;
        // Comes after the receiver check, so null and undefined raise their TypeErrors and just
        // primitives or a zero operand are reported as not available.
        if (!object.IsObject() || operand == 0) {
            RaiseNotAvailable(op);
            return;
        }
        host_.GetSlotIndex(*this, object.AsObject(), index, *stackTop_);
        return;
    }
    // Counted on entry, so writes refused by the checks below are included.
    ++generalSlotWrites_;
    // The value lies on top of the object. Both leave the stack before any check, so a refused
    // write has the same stack effect as a completed one.
    TwoValuesRecord rec(&stackTop_);
    rec.value.Take(stackTop_);
    rec.object.Take(stackTop_);
    FailedAccessNote note(*this, nullptr, &rec.object.value);
    if (!CheckReceiver(rec.object.value))
        return;
    if (!rec.object.value.IsObject() || operand == 0) {
        RaiseNotAvailable(op);
        return;
    }
    // The last argument separates an initialising write from an ordinary one; the two opcodes are
    // otherwise handled alike.
    host_.SetSlotIndex(*this, rec.object.value.AsObject(), index, rec.value.value, op == kOp_initslotindex);
}

// Takes the index from the top and writes the element over the object below it. On every failure
// that slot holds undefined.
void Interpreter::OpGetByIndex() {
    ValueRecord rec(&stackTop_);
    rec.value.Take(stackTop_);
    AS3Value object;
    MoveValueBits(&object, stackTop_);
    new (stackTop_) AS3Value();
    // Null and undefined share one error here, unlike in CheckReceiver. The test comes before the
    // index conversion, so a missing object is reported ahead of a bad index.
    if (object.IsNullOrUndefined()) {
        ThrowTypeError(kErrorNullObject);
        return;
    }
    uint32_t index;
    if (!rec.value.value.ToUInt32(index))
        return;
    if (!object.IsObject()) {
        RaiseNotAvailable(kOp_getbyindex);
        return;
    }
    host_.GetByIndex(*this, object.AsObject(), index, *stackTop_);
}

// Types -------------------------------------------------------------------------------------------

void Interpreter::OpTypeTest(uint8_t op, const CodeWord*& ip) {
    switch (op) {
    case kOp_coerce: {
        ClassTraits* type = TypeOperand(ip);
        // The low 16 bits tell how far below the top the value lies, 0 being the top itself: a
        // word of 0x10002 gives depth 2. The higher bits are not read here.
        uint32_t depth = uint32_t(ip[1]) & 0xFFFF;
        ip += 2;
        // ip has already moved on when this fails. With three values on the stack, depth 2 reaches
        // the lowest and depth 3 is refused.
        if (stackTop_ - depth < stackBase_) {
            Log::LogError(nullptr, "Word code coerces below its operand stack");
            ThrowVerifyError(kErrorVerify);
            return;
        }
        if (!type) {
            ThrowReferenceError(kErrorCoerceNoClass);
            return;
        }
        // With the machine's object model, a String to String, or an object to its own class,
        // stays as it is (other hosts' class operands are theirs to read).
        AS3Value& value = stackTop_[-ptrdiff_t(depth)];
        if (scriptObjects_) {
            const InstanceTraits* it = type->GetInstanceTraits();
            // For objects the whole flags word is compared, not just the kind, so a value with
            // extra bits set goes to the host. Null objects do too, while a null String passes as
            // a String.
            if (value.GetKind() == AS3Value::kString
                    ? it && it->GetTypeCode() == kTypeString
                    : value.GetFlags() == AS3Value::kObject && value.AsObject() &&
                          static_cast<AS3Object*>(value.AsObject())->GetTraits() == it)
                return;
        }
        // Fetched once, on the first coerce that gets this far; zero means not fetched yet.
        if (scriptObjects_ && objectClassWord_ == 0)
            objectClassWord_ = CodeWord(reinterpret_cast<uintptr_t>(host_.GetObjectClass()));
        ++coerceCalls_;
        // A host that returns false may have raised an error of its own, which must not be
        // replaced by the general one.
        if (!host_.CoerceToClass(*this, type, value) && !exceptionPending_)
            ThrowTypeError(kErrorCoerce);
        return;
    }
    case kOp_astype:
    case kOp_istype: {
        // TypeOperand gets the address of the operand word, and ip then stands past it.
        ClassTraits* type = TypeOperand(ip++);
        // The two forms differ on a class that cannot be resolved: astype raises, istype answers
        // false. A value that matches is left untouched by astype.
        if (op == kOp_astype) {
            if (!type)
                ThrowTypeError(kErrorNoClass);
            else if (!host_.IsOfType(*stackTop_, type))
                stackTop_->SetNull();
            return;
        }
        // The test reads the slot before SetBool overwrites it, and a null type skips the host.
        stackTop_->SetBool(type && host_.IsOfType(*stackTop_, type));
        return;
    }
    case kOp_astypelate:
    case kOp_istypelate: {
        // The class is on top and the tested value below it. The record keeps the class alive
        // until the test is done.
        ValueRecord rec(&stackTop_);
        rec.value.Take(stackTop_);
        const AS3Value& t = rec.value.value;
        // Just astypelate reports a null or undefined class as a missing receiver; for istypelate
        // null falls through to the not-a-class error.
        if (op == kOp_astypelate && !CheckReceiver(t))
            return;
        ClassTraits* type = t.IsNull() ? nullptr : host_.GetClassOfValue(t);
        if (!type) {
            ThrowTypeError(kErrorNotAClass);
            return;
        }
        bool is = host_.IsOfType(*stackTop_, type);
        if (op == kOp_istypelate)
            stackTop_->SetBool(is);
        else if (!is)
            stackTop_->SetNull();
        return;
    }
    case kOp_instanceof: {
        ValueRecord rec(&stackTop_);
        rec.value.Take(stackTop_);
        const AS3Value& t = rec.value.value;
        // The right operand may be a class or a function object. Null and primitives stop at the
        // first two tests, so the type code is asked of real objects alone.
        bool callable = t.IsObject() && !t.IsNull() &&
                        (host_.GetClassOfValue(t) || vm_.GetTraitsTypeCode(t.AsObject()) == kTypeFunction);
        if (!callable) {
            ThrowTypeError(kErrorInstanceOfType);
            return;
        }
        // A null or undefined left operand is an instance of nothing, so the answer is false
        // without asking the host. When the host cannot answer, the slot keeps the left operand.
        bool is = false;
        if (!stackTop_->IsNullOrUndefined() && !host_.InstanceOf(*this, *stackTop_, t, is))
            return;
        stackTop_->SetBool(is);
        return;
    }
    default: { // in
        // The object searched is on top; the name looked for lies below it and is replaced by the
        // answer.
        ValueRecord rec(&stackTop_);
        rec.value.Take(stackTop_);
        if (rec.value.value.IsNullOrUndefined()) {
            ThrowTypeError(kErrorNullObject);
            return;
        }
        bool has = false;
        if (host_.HasPropertyIn(*this, *stackTop_, rec.value.value, has))
            stackTop_->SetBool(has);
        return;
    }
    }
}

// The operand word is either a class pointer or a small index. Values at or above the limit, and
// every value when no frame is running, are taken as pointers; with a frame, 0 means no class and
// other small values are resolved by the host.
ClassTraits* Interpreter::TypeOperand(const CodeWord* word) {
    uint64_t operand = *word;
    if (operand >= kFrameScopeIndexLimit || frames_.IsEmpty())
        return reinterpret_cast<ClassTraits*>(uintptr_t(operand));
    if (operand == 0)
        return nullptr;
    // Code from elsewhere names the class by its multiname index (the tracer writes the class).
    return host_.ResolveTypeOperand(*this, frames_.Top(), uint32_t(operand));
}

// Combines istype with a conditional branch: the answer is returned rather than pushed, and the
// tested value leaves the stack in either case. A null type gives false.
bool Interpreter::OpIfIsType(ClassTraits* type) {
    bool is = type && host_.IsOfType(*stackTop_, type);
    (stackTop_--)->~AS3Value();
    return is;
}

// Enumeration ----------------------------------------------------------------------------------

void Interpreter::OpEnumerate(uint8_t op, const CodeWord*& ip) {
    if (op == kOp_hasnext2) {
        uint32_t o = uint32_t(ip[0]), i = uint32_t(ip[1]);
        ip += 2;
        // With one register for both, storing the index would overwrite the object being
        // enumerated.
        if (o == i) {
            ThrowTypeError(kErrorSameRegisters);
            return;
        }
        // A reference into the register, not a copy: the host receives it as such and can replace
        // the object while it advances.
        AS3Value& object = registers_[o];
        // Nothing to enumerate: false is pushed and the index register keeps its value.
        if (object.IsNullOrUndefined()) {
            new (++stackTop_) AS3Value(false);
            return;
        }
        uint32_t index;
        if (!registers_[i].ToUInt32(index))
            return;
        bool more = host_.HasNext2(*this, object, index);
        // After a raise the index register stays unchanged and nothing is pushed.
        if (exceptionPending_)
            return;
        registers_[i].SetUInt(index);
        new (++stackTop_) AS3Value(more);
        return;
    }
    // The other three forms keep the index on top of the object. The index is popped in every
    // case, and a failed conversion leaves the object's slot as it is.
    int32_t index;
    if (!stackTop_->ToInt32(index)) {
        (stackTop_--)->~AS3Value();
        return;
    }
    (stackTop_--)->~AS3Value();
    AS3Value object;
    MoveValueBits(&object, stackTop_);
    new (stackTop_) AS3Value();
    if (op == kOp_hasnext) {
        // Null and undefined enumerate nothing.
        uint32_t next = object.IsNullOrUndefined() ? 0 : host_.NextIndex(*this, object, uint32_t(index));
        stackTop_->SetUInt(next);
        return;
    }
    // Null and undefined have no names or values, so the result stays undefined without a host
    // call.
    if (!object.IsNullOrUndefined())
        host_.NextNameOrValue(*this, object, uint32_t(index), op == kOp_nextvalue, *stackTop_);
}

// XML forms -----------------------------------------------------------------------------------------

void Interpreter::OpXml(uint8_t op, CallFrame& frame, const CodeWord*& ip) {
    // Forms without an operand get 0, so the word of the next instruction is not read by mistake.
    const CodeWord operand = OpcodeOperandCount(op) > 0 ? ip[0] : 0;
    ip += OpcodeOperandCount(op);
    switch (op) {
    case kOp_esc_xattr: {
        // The conversion is done in the slot itself, so a text with nothing to escape is already
        // the finished result.
        AS3Value& v = *stackTop_;
        if (!v.ConvertToStringInPlace(strings_))
            return;
        RIr::ASString text(strings_.GetEmptyString());
        v.AsString(text);
        const char* s = text.ToCStr();
        // The size comes from the string rather than from a terminator, so zero bytes inside the
        // text are kept.
        size_t n = text.GetSize();
        std::string out;
        out.reserve(n);
        bool changed = false;
        // Copies byte by byte, replacing the few that an attribute value cannot hold as they are.
        // The 3 bytes of R&D grow to 7.
        for (size_t k = 0; k < n; ++k) {
            const char* rep = nullptr;
            switch (s[k]) {
            case '"':
                rep = "&quot;";
                break;
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            // As references these survive the parse that follows; written out, the parser's
            // attribute-value normalisation would turn them into spaces. The apostrophe and
            // ">" stay as they are.
            case '\t':
                rep = "&#x9;";
                break;
            case '\n':
                rep = "&#xA;";
                break;
            case '\r':
                rep = "&#xD;";
                break;
            default:
                out.push_back(s[k]);
                continue;
            }
            out.append(rep);
            changed = true;
        }
        // A new string is made just when something was replaced; otherwise the converted one stays
        // in place.
        if (changed)
            v.SetString(strings_.CreateFromChars(out.data(), out.size()));
        return;
    }
    case kOp_checkfilter: {
        // The value is looked at and stays on the stack, since the filter that follows still needs
        // it.
        const AS3Value& v = *stackTop_;
        uint32_t code = v.IsObject() && !v.IsNull() ? vm_.GetTraitsTypeCode(v.AsObject()) : 0;
        // The class test runs just for an XML or XMLList type code, which a non-null object alone
        // can have, so AsObject is valid there. It refuses the class itself where an instance is
        // wanted.
        if ((code != kTypeXML && code != kTypeXMLList) || vm_.IsClassObject(v.AsObject())) {
            // Indexed by the value's kind, so the order must match the kinds from undefined to
            // Number, numbered 0 to 4. The test against kNumber below keeps the index in range.
            static const char* const kKindNames[] = {"void", "Boolean", "int", "uint", "Number"};
            // The name for kinds that none of the tests below covers. Null is tested ahead of
            // String there, because a null String still has the String kind.
            RIr::ASString type = strings_.CreateFromCString("Object");
            if (v.IsObject() && v.AsObject())
                type = vm_.GetTraitsName(v.AsObject());
            else if (v.IsNull())
                type = strings_.CreateFromCString("null");
            else if (v.GetKind() <= AS3Value::kNumber)
                type = strings_.CreateFromCString(kKindNames[v.GetKind()]);
            else if (v.IsString())
                type = strings_.CreateFromCString("String");
            ThrowErrorOfClass(ErrorClass::kTypeError, kErrorNotXml, {type});
        }
        return;
    }
    case kOp_dxns: {
        // The operand word is the address of the string entry that holds the namespace's text.
        RIr::ASString uri(reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(operand)));
        Namespace* ns = vm_.MakeInternedNamespace(kNamespacePublic, uri);
        vm_.SetDefaultXmlNamespace(ns);
        // The reference obtained from MakeInternedNamespace is given back once the default has
        // been set.
        if (ns)
            ns->Release();
        return;
    }
    case kOp_dxnslate: {
        // Copied before the pop, so the value outlives its stack slot.
        AS3Value v = *stackTop_;
        (stackTop_--)->~AS3Value();
        // A Namespace value is used as it is. No reference was obtained here, so there is none to
        // release, unlike on the text path below.
        if (v.GetKind() == AS3Value::kNamespace) {
            vm_.SetDefaultXmlNamespace(v.AsNamespace());
            return;
        }
        // A failed conversion leaves the default namespace as it was.
        if (!v.ConvertToStringInPlace(strings_))
            return;
        RIr::ASString uri(strings_.GetEmptyString());
        v.AsString(uri);
        // The empty text too: it names the unnamed namespace, not "keep the last one".
        Namespace* ns = vm_.MakeInternedNamespace(kNamespacePublic, uri);
        vm_.SetDefaultXmlNamespace(ns);
        if (ns)
            ns->Release();
        return;
    }
    case kOp_esc_xelem:
        // False without a pending exception means the host has no XML classes. If the host raised
        // something itself, that error stands.
        if (!host_.EscapeXmlElement(*this, *stackTop_) && !exceptionPending_) {
            Log::LogError(nullptr, "Script operation esc_xelem needs the XML classes");
            ThrowVerifyError(kErrorVerify);
        }
        return;
    case kOp_getdescendants: {
        NameRecord rec(&stackTop_);
        bool named = TakeMultiname(frame, uint32_t(operand), rec.name);
        AS3Value receiver;
        MoveValueBits(&receiver, stackTop_);
        new (stackTop_) AS3Value();
        // The receiver's slot is already undefined here, so each of the exits below leaves the
        // same stack depth.
        if (!named)
            return;
        // Null, undefined and primitives all get this one error, in place of the separate ones
        // CheckReceiver would raise.
        if (!receiver.IsObject() || receiver.IsNull()) {
            ThrowTypeError(kErrorDescendantsOfNonObject);
            return;
        }
        host_.GetDescendants(*this, receiver, rec.name, *stackTop_);
        return;
    }
    default:
        Log::LogError(nullptr, "Script operation %s (0x%02X) is not available", OpcodeInfo[op].name, op);
        ThrowVerifyError(kErrorVerify);
        return;
    }
}

} // namespace AS3
} // namespace Rediduduv
