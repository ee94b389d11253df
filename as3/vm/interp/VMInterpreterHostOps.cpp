// The machine's answers to the call, construction, creation, cached property, type-test and
// enumeration instructions.
#include <cmath>
#include <new>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/classes/toplevel/utils/Proxy.h"
#include "as3/classes/vec/LengthGetter.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/script/ScriptCalls.h"
#include "as3/vm/value/AS3ValueCompare.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Gives null both for a value of another kind and for an object value that holds no object, so
// callers test the pointer and need no separate test of the kind.
AS3Object* HeldObject(const AS3Value& v) {
    return v.IsObject() ? static_cast<AS3Object*>(v.AsObject()) : nullptr;
}

// The class object of traits' instances, made when missing.
Class* ClassOfInstances(Traits* traits) {
    // May run MakeClass, so a mere look-up through here can create a class. The constructor is
    // read again afterwards: if making left none, the result is null, and callers must be ready
    // for it.
    if (!traits)
        return nullptr;
    if (!traits->GetConstructor())
        traits->MakeClass();
    return traits->GetConstructor();
}

// Whether target is on the prototype chain that starts at traits' class prototypes: each class's
// prototype, then that prototype's own chain, as the general property search walks them. self is
// the object whose chain this is (a prototype is not its own prototype); depth bounds the walk.
bool PrototypeChainHolds(Traits* traits, const AS3Object* self, const AS3Object* target, int depth) {
    // A class without a prototype object, or whose prototype is self, is passed over and the climb
    // goes on to its parent. Nested walks start at depth 0 and stop going deeper at 32, so at most
    // 33 levels are open at once even if prototypes form a ring.
    for (Traits* t = traits; t; t = t->GetParent()) {
        Class* k = ClassOfInstances(t);
        AS3Object* p = k ? k->GetPrototype() : nullptr;
        if (!p || p == self)
            continue;
        if (p == target)
            return true;
        // The nested walk gets p as its own self. If p's traits lead to a class whose prototype is
        // p, that step is skipped there instead of entering p again.
        if (depth < 32 && PrototypeChainHolds(p->GetTraits(), p, target, depth + 1))
            return true;
    }
    return false;
}

// A getter binding found on a global object cannot be constructed through.
bool IsGetterBinding(uint32_t kind) {
    // Setter-only bindings are left out: the test is for names whose value would come from running
    // a getter.
    return kind == kBindGetter || kind == kBindGetSet;
}

} // namespace

// Calls and construction ------------------------------------------------------------------------

void VMInterpreterHost::CallValue(Interpreter& interp, const AS3Value& function, const AS3Value& self,
                                  AS3Value& result, uint32_t argc, AS3Value* argv) try {
    // The guard is a local of the function's try block, so on std::bad_alloc it is destroyed
    // before the handler below runs. The handler can still use the parameters, such as interp, but
    // none of the locals. The other answers built this way follow the same order.
    NativeEntry guard(*this, interp);
    // A script method value (a method closure, or a method entry called on self) only pushes its
    // frame: the loop runs it in this activation, as it runs methods called by name.
    const AS3Value::Kind kind = function.GetKind();
    // A closure that carries no object does not enter this branch; it goes on to the general call
    // at the end.
    if (kind == AS3Value::kVTableIndexClosure && function.GetClosureObject()) {
        AS3Value receiver(function.GetClosureObject());
        // A closure taken through super runs the base class's method: climb to its table.
        Traits* traits = static_cast<AS3Object*>(function.GetClosureObject())->GetTraits();
        // Undoes the depth that ReadBinding stored in the closure. With C extending B extending A,
        // a method of B that reads a method through super on a C instance gets a closure of depth
        // 2; two steps up from C's traits reach A's table. Depth 0 stays at the receiver's own
        // table, and the climb stops at the root if the depth is larger than the chain.
        for (uint32_t up = function.GetClosureBaseDepth(); up > 0 && traits->GetParent(); --up)
            traits = traits->GetParent();
        // The result goes in by address because the method has not run yet when CallValue returns.
        // The caller must keep that place alive until the pushed frame ends, and must not read it
        // before then.
        PushScriptMethod(vm_, traits, function.AsVTableIndex(), receiver, &result, argc, argv);
        Forward(interp);
        return;
    }
    if (kind == AS3Value::kVTableIndex) {
        // The table the value was read from; the receiver's own when the value names none.
        Traits* traits = function.GetMethodTraits() ? static_cast<Traits*>(function.GetMethodTraits())
                                                    : vm_.GetValueInstanceTraits(self);
        PushScriptMethod(vm_, traits, function.AsVTableIndex(), self, &result, argc, argv);
        Forward(interp);
        return;
    }
    // Whatever is neither a script method nor a closure over an object ends here, including values
    // that cannot be called; the machine answers for those, and its error is handed on by Forward.
    vm_.CallFunction(function, self, result, argc, argv);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::CallNative(Interpreter& interp, const NativeMethodDesc& method, const AS3Value& self,
                                   AS3Value& result, uint32_t argc, AS3Value* argv) {
    // As CallValue of the method's value, without the value: a native that only pushed script
    // frames (a class's constructor) has them run before it returns.
    const uint32_t frames = vm_.GetFrameDepth();
    // The depth must be read before the native runs. With 5 frames before and a native that pushes
    // one, RunPushedFrames(5) has the sixth to run; a depth read afterwards would be 6 and leave
    // that frame unnoticed.
    vm_.InvokeNative(method, self, result, argc, argv);
    vm_.RunPushedFrames(frames);
    Forward(interp);
}

void VMInterpreterHost::CallNativeDirect(Interpreter& interp, const NativeMethodDesc& method,
                                         const AS3Value& self, AS3Value& result, uint32_t argc,
                                         AS3Value* argv) {
    // The direct way counts frames on interp and passes that count to the machine's
    // RunPushedFrames. The two agree only when interp is the machine's own interpreter, so for
    // another one the call goes through CallNative, which takes the machine's depth instead.
    if (&interp != vm_.GetInterpreter()) {
        CallNative(interp, method, self, result, argc, argv);
        return;
    }
    const uint32_t frames = interp.GetFrames().GetCount();
    vm_.RunNativeThunk(method, self, result, argc, argv);
    SettleNativeCall(interp, frames);
}

// Second half of a direct native call. The frames argument must be the count from before the thunk
// ran, as CallNativeDirect takes it, since a later count would hide the frames the native pushed.
void VMInterpreterHost::SettleNativeCall(Interpreter& interp, uint32_t frames) {
    // RunPushedFrames has work only when the method pushed a frame or script it ran raised.
    if (interp.GetFrames().GetCount() != frames || interp.IsExceptionPending()) [[unlikely]]
        vm_.RunPushedFrames(frames);
    Forward(interp);
}

void VMInterpreterHost::ConstructObject(Interpreter& interp, GCObject* constructor, AS3Value& result,
                                        uint32_t argc, AS3Value* argv) try {
    NativeEntry guard(*this, interp);
    // Construct answers false both when the object is no constructor and when something raised on
    // the way. TypeError 1007 is therefore made only if no error is pending, so that an error from
    // inside a constructor is not replaced.
    if (!static_cast<AS3Object*>(constructor)->Construct(result, argc, argv) && !vm_.IsExceptionPending())
        vm_.ThrowError(ErrorClass::kTypeError, kErrorNotAConstructor);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::CallPropertyLex(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                        AS3Value& result, uint32_t argc, AS3Value* argv) try {
    NativeEntry guard(*this, interp);
    PropRef ref;
    vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeCall, ref);
    // The look-up itself can raise. Its error is handed on before the result is judged, otherwise
    // "not found" would be reported over the real cause.
    if (Forward(interp))
        return;
    if (!ref.IsFound()) {
        Traits* traits = vm_.GetValueInstanceTraits(receiver);
        // Chooses which error a missing name gives. On a sealed object it is ReferenceError 1069
        // with the name and the type; on a dynamic object, a Number or a String it is TypeError
        // 1006 with the name alone.
        bool sealed = traits && !traits->IsDynamic() && receiver.GetKind() > AS3Value::kNumber &&
                      receiver.GetKind() != AS3Value::kString;
        if (sealed)
            interp.ThrowErrorOfClass(ErrorClass::kReferenceError, kErrorCallOnSealed,
                                     {vm_.ErrorNameText(mn), vm_.ErrorTypeText(traits)});
        else
            interp.ThrowErrorOfClass(ErrorClass::kTypeError, kErrorNotAFunction, {vm_.ErrorNameText(mn)});
        return;
    }
    AS3Value function;
    // A failed read may or may not have left an error. Forward tells which: if it moved one to the
    // interpreter, that error stands, and TypeError 1006 is raised only when there was none.
    if (!ref.GetValue(vm_, function, false)) {
        if (!Forward(interp))
            interp.ThrowErrorOfClass(ErrorClass::kTypeError, kErrorNotAFunction, {vm_.ErrorNameText(mn)});
        return;
    }
    // The function gets a default AS3Value as its this, not the receiver the name was found on.
    // This is what sets the lexical form apart from a call on the receiver, so passing receiver
    // here would change what script sees.
    vm_.CallFunction(function, AS3Value(), result, argc, argv);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::ConstructProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                          AS3Value& result, uint32_t argc, AS3Value* argv) try {
    NativeEntry guard(*this, interp);
    PropRef ref;
    vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeGet, ref);
    if (Forward(interp))
        return;
    // An unknown name is ReferenceError 1069 for any receiver here; unlike CallPropertyLex there
    // is no separate answer for dynamic objects or primitives.
    if (!ref.IsFound()) {
        interp.ThrowErrorOfClass(ErrorClass::kReferenceError, kErrorCallOnSealed,
                                 {vm_.ErrorNameText(mn), vm_.ErrorHolderText(receiver)});
        return;
    }
    AS3Object* object = HeldObject(receiver);
    // Tested before the value is read, so the getter of a global object is refused with TypeError
    // 1034 without having run.
    if (object && ref.GetTag() == PropRef::kTagSlot && IsGetterBinding(ref.GetSlotInfo()->GetBindingKind()) &&
        object->GetTraits()->GetTypeCode() == kTypeGlobal) {
        interp.ThrowTypeError(kErrorGetterOnGlobal);
        return;
    }
    AS3Value ctor;
    if (!ref.GetValue(vm_, ctor, false)) {
        Forward(interp);
        return;
    }
    // The kind of the value read decides: methods and method closures give TypeError 1064, an
    // object goes on to ConstructObject, and an object value holding nothing gives TypeError 1007.
    // ConstructObject makes its own test whether that object can construct.
    switch (ctor.GetKind()) {
    case AS3Value::kVTableIndex:
    case AS3Value::kVTableIndexClosure:
        interp.ThrowTypeError(kErrorMethodNotConstructor);
        return;
    case AS3Value::kObject:
        if (ctor.AsObject()) {
            ConstructObject(interp, ctor.AsObject(), result, argc, argv);
            return;
        }
        interp.ThrowTypeError(kErrorNotAConstructor);
        return;
    default:
        // Values that are no constructor at all (undefined, null, primitives): TypeError 1007.
        if (ctor.GetKind() <= AS3Value::kNumber || ctor.IsString() || ctor.GetKind() == AS3Value::kNamespace)
            interp.ThrowTypeError(kErrorNotAConstructor);
        else
            interp.ThrowReferenceError(Interpreter::kErrorPropertyNotFound);
        return;
    }
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

Traits* VMInterpreterHost::SuperTraits(CallFrame& frame, const AS3Value& receiver) const {
    // Starts from the class that owns the running method, not from the receiver's class. With C
    // extending B extending A, a method of B running on a C instance must reach A. Starting from C
    // would give B again, and a super call in that method would call itself without end. The
    // result is null for a class without a parent or when no traits are known, so each caller
    // tests it.
    Traits* origin = frame.GetOriginTraits() ? frame.GetOriginTraits() : vm_.GetValueInstanceTraits(receiver);
    return origin ? origin->GetParent() : nullptr;
}

void VMInterpreterHost::CallByMethodIndex(Interpreter& interp, CallFrame& frame, bool super,
                                          MethodCallForm form, const AS3Value& receiver, int32_t index,
                                          AS3Value& result, uint32_t argc, AS3Value* argv, uint32_t) try {
    NativeEntry guard(*this, interp);
    Traits* traits = super ? SuperTraits(frame, receiver) : vm_.GetValueInstanceTraits(receiver);
    if (!traits) {
        interp.ThrowReferenceError(kErrorSuperProperty);
        return;
    }
    VTable* table = traits->GetVTable();
    // The index is an operand of the script, so it is checked against the table here. The negative
    // test comes first, which keeps the cast to size_t to values that survive it. An index of 4 in
    // a table of 4 entries is already outside and ends as VerifyError 1001.
    if (!table || index < 0 || size_t(index) >= table->GetSize()) {
        Log::LogError(nullptr, "Script call of method-table entry %d outside its table", index);
        interp.ThrowVerifyError(kErrorVerify);
        return;
    }
    if (form == kCallMethod && (*table)[size_t(index)].GetKind() == AS3Value::kThunk) {
        // Native entries are called in place, without a copy of the entry.
        vm_.CallFunction((*table)[size_t(index)], receiver, result, argc, argv);
        Forward(interp);
        return;
    }
    AS3Value entry;
    table->GetMethodValue(entry, index);
    // In the getter form the entry yields the function to call, so two calls are made: the getter
    // on the receiver without arguments, then its result on the same receiver with argv. The
    // getter must go through CallTableEntry, because a frame that was only pushed would not have
    // produced the function yet.
    if (form == kCallGetter) {
        AS3Value function;
        if (!CallTableEntry(traits, index, receiver, function, 0, nullptr)) {
            Forward(interp);
            return;
        }
        vm_.CallFunction(function, receiver, result, argc, argv);
        Forward(interp);
        return;
    }
    if (entry.GetKind() != AS3Value::kThunk) {
        // A script method only pushes its frame: the loop runs it in the same activation.
        uint32_t method = 0;
        // Only the answer counts here; the method number is not used. An entry that is neither
        // native nor a script method cannot be entered, and the interpreter is told which
        // instruction asked for it.
        if (!FindScriptMethodOwner(traits, index, method)) {
            interp.RaiseNotAvailable(super ? kOp_callsuperindex : kOp_callmethod);
            return;
        }
        PushScriptMethod(vm_, traits, index, receiver, &result, argc, argv);
        Forward(interp);
        return;
    }
    // Takes the native entries that the in-place branch above did not.
    vm_.CallFunction(entry, receiver, result, argc, argv);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

namespace {

// A slot whose value is stored in the object as it is read (not a native-managed or constant
// text one): copied out; false for every other kind.
inline bool ReadStoredSlot(AS3Object& object, const SlotInfo& slot, AS3Value& out) {
    // The type given to SlotAt must be the one the binding kind is stored as, since the slot is
    // plain memory read as that type. The index is not checked here: callers first make sure that
    // valueIndex is not negative. On false, out is untouched and they go on to a general read.
    switch (slot.GetBindingKind()) {
    case kBindValue:
        out = object.SlotAt<AS3Value>(slot.valueIndex);
        return true;
    case kBindObject:
        object.ReadObjectSlot(slot.valueIndex, out);
        return true;
    case kBindString:
        // A String slot keeps a bare node pointer, and a null pointer stands for a null String.
        if (RIr::ASStringEntry* e = object.SlotAt<RIr::ASStringEntry*>(slot.valueIndex))
            out.SetStringNode(e);
        else
            out.SetNull();
        return true;
    case kBindInt:
        out.SetInt(object.SlotAt<int32_t>(slot.valueIndex));
        return true;
    case kBindUInt:
        out.SetUInt(object.SlotAt<uint32_t>(slot.valueIndex));
        return true;
    case kBindNumber:
        out.SetNumber(object.SlotAt<double>(slot.valueIndex));
        return true;
    case kBindBoolean:
        out.SetBool(object.SlotAt<uint8_t>(slot.valueIndex) != 0);
        return true;
    default:
        return false;
    }
}

} // namespace

bool VMInterpreterHost::ReadBinding(Traits* traits, SlotInfo& slot, int64_t index, const AS3Value& holder,
                                    AS3Value& out) {
    // The binding was found in traits, while holder is the receiver; in a super read the two
    // belong to different classes. Ways are tried from cheapest to most general: stored slot,
    // property reference, method closure, native getter, full call. False means that nothing was
    // read, with or without an error pending on the machine, so callers ask Forward first and then
    // choose an error of their own.
    uint32_t kind = slot.GetBindingKind();
    // The stored kinds of an object's slot are read in place: nothing to call, nothing to raise.
    if (slot.valueIndex >= 0 && holder.GetFlags() == AS3Value::kObject && holder.AsObject() &&
        ReadStoredSlot(*static_cast<AS3Object*>(holder.AsObject()), slot, out))
        return true;
    if (IsDataBinding(kind) || kind == kBindSetter) {
        PropRef ref;
        ref.SetSlot(&slot, index, holder);
        return ref.GetValue(vm_, out, false);
    }
    VTable* table = traits->GetVTable();
    if (!table || slot.valueIndex < 0 || size_t(slot.valueIndex) >= table->GetSize())
        return false;
    if (kind == kBindMethod) {
        // The object may answer for the method slot itself; a closure is made only when it does
        // not.
        if (AS3Object* o = HeldObject(holder); o && o->ReadPrototypeFunction(slot, out))
            return true;
        table->MakeMethodClosure(out, slot.valueIndex, holder.IsObject() ? holder.AsObject() : nullptr);
        if (out.GetKind() == AS3Value::kVTableIndexClosure) {
            // Read through super: the closure keeps calling the base's method, not an override.
            uint32_t depth = 0;
            // Counts the steps from the receiver's class up to the table's class. A plain read has
            // both the same and stores 0. If traits is not on the receiver's chain, t runs out and
            // 0 is stored as well, not the length of the whole chain.
            Traits* t = vm_.GetValueInstanceTraits(holder);
            for (; t && t != traits; t = t->GetParent())
                ++depth;
            out.SetClosureBaseDepth(t ? depth : 0);
        }
        return true;
    }
    if (kind != kBindGetter && kind != kBindGetSet)
        return false;
    // An Array's or a vector's own length getter: the length is read at once.
    const AS3Value& getter = (*table)[size_t(slot.valueIndex)];
    if (getter.GetKind() == AS3Value::kThunk) {
        AS3Object* o = HeldObject(holder);
        uint32_t length;
        // The thunk decides, not the name: ReadOwnLength is asked whether this getter and this
        // object go together, and on false the getter is run like any other.
        if (o && ReadOwnLength(getter.AsThunk(), o, length)) {
            out.SetUInt(length);
            return true;
        }
        // Any other native getter takes no argument: nothing to count, coerce or complete, so
        // it runs at once (a stub still goes the general way, which reports it).
        const NativeMethodDesc& method = *getter.AsThunk();
        // The direct run writes into out while the native still reads its receiver. If both are
        // the same value, the receiver could be overwritten midway, so that case takes the general
        // call below.
        if (method.thunk != &VM::NotImplementedStub && method.GetMinArgs() == 0 && &holder != &out) {
            const uint32_t frames = vm_.GetFrameDepth();
            vm_.RunNativeThunk(method, holder, out, 0, nullptr);
            // Compared with the depth from before the thunk. The usual getter pushes nothing and
            // raises nothing, so this costs two tests; otherwise the frames it left must run now,
            // because the caller reads out at once.
            if (vm_.GetFrameDepth() != frames || vm_.IsExceptionPending()) [[unlikely]]
                vm_.RunPushedFrames(frames);
            return !vm_.IsExceptionPending();
        }
    }
    return CallTableEntry(traits, slot.valueIndex, holder, out, 0, nullptr);
}

bool VMInterpreterHost::CallTableEntry(Traits* traits, int32_t index, const AS3Value& receiver,
                                       AS3Value& result, uint32_t argc, AS3Value* argv) {
    uint32_t method = 0;
    // Here the script method is called rather than pushed, because callers use the result, or hand
    // on the error, as soon as this returns. Use PushScriptMethod only where the result can wait
    // for the interpreter's loop.
    if (FindScriptMethodOwner(traits, index, method))
        return CallScriptMethodAt(vm_, traits, index, receiver, result, argc, argv);
    VTable* table = traits ? traits->GetVTable() : nullptr;
    AS3Value entry;
    if (table)
        table->GetMethodValue(entry, index);
    // Without traits or a table the entry is still a default value, and CallFunction is left to
    // answer for it.
    return vm_.CallFunction(entry, receiver, result, argc, argv);
}

void VMInterpreterHost::CallSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver,
                                  const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv) try {
    NativeEntry guard(*this, interp);
    Traits* base = SuperTraits(frame, receiver);
    int64_t index = -1;
    // The name is looked up in the base's traits, but with the receiver's object. Without a base
    // the slot stays null and falls through to the "no binding" error further down.
    SlotInfo* slot = base ? vm_.ResolveMultiname(base, mn, index, HeldObject(receiver)) : nullptr;
    if (Forward(interp))
        return;
    uint32_t method = 0;
    if (slot && slot->GetBindingKind() == kBindMethod &&
        FindScriptMethodOwner(base, slot->valueIndex, method)) {
        // The base's method, not an override; its frame is only pushed.
        PushScriptMethod(vm_, base, slot->valueIndex, receiver, &result, argc, argv);
        Forward(interp);
        return;
    }
    AS3Value function;
    // What is left is a native method, a getter, or a slot that holds a function: its value is
    // read first and then called on the receiver. ReferenceError 1070 is raised only if reading
    // left no error of its own.
    if (!slot || !ReadBinding(base, *slot, index, receiver, function)) {
        if (!Forward(interp))
            interp.ThrowReferenceError(kErrorNoSuperBinding);
        return;
    }
    vm_.CallFunction(function, receiver, result, argc, argv);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::ConstructSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver,
                                       uint32_t argc, AS3Value* argv) try {
    NativeEntry guard(*this, interp);
    Traits* base = SuperTraits(frame, receiver);
    AS3Object* object = HeldObject(receiver);
    // With no base class, a base that is class traits, or a receiver that is no object, there is
    // no constructor to run and the instruction does nothing. The class-traits test also makes the
    // cast to InstanceTraits below valid.
    if (!base || base->IsClassTraits() || !object)
        return;
    // Runs the base's constructor on the object already being built; no second instance is made.
    static_cast<InstanceTraits*>(base)->RunConstructor(object, argc, argv);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::GetSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver,
                                 const Multiname& mn, AS3Value& out) try {
    NativeEntry guard(*this, interp);
    Traits* base = SuperTraits(frame, receiver);
    int64_t index = -1;
    SlotInfo* slot = base ? vm_.ResolveMultiname(base, mn, index, HeldObject(receiver)) : nullptr;
    if (Forward(interp))
        return;
    // A getter found here runs with the receiver as this, although it comes from the base's table.
    // Both a missing name and a read that failed without raising end as ReferenceError 1035.
    if (!slot || !ReadBinding(base, *slot, index, receiver, out)) {
        if (!Forward(interp))
            interp.ThrowReferenceError(kErrorSuperProperty);
    }
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::SetSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver,
                                 const Multiname& mn, const AS3Value& value) try {
    NativeEntry guard(*this, interp);
    Traits* base = SuperTraits(frame, receiver);
    int64_t index = -1;
    SlotInfo* slot = base ? vm_.ResolveMultiname(base, mn, index, HeldObject(receiver)) : nullptr;
    if (Forward(interp))
        return;
    if (!slot) {
        interp.ThrowReferenceError(kErrorSuperProperty);
        return;
    }
    uint32_t kind = slot->GetBindingKind();
    if (kind == kBindSetter || kind == kBindGetSet) {
        // The base's setter, not an override.
        VTable* table = base->GetVTable();
        // The setter sits one entry after valueIndex, where the getter has its place. For
        // valueIndex 7 the setter is entry 8, so the table needs at least 9 entries; with 8 the
        // test 7 + 1 >= 8 turns the write down.
        if (!table || slot->valueIndex < 0 || size_t(slot->valueIndex) + 1 >= table->GetSize()) {
            interp.ThrowReferenceError(kErrorSuperProperty);
            return;
        }
        // The call wants an argument array it may write to, so the constant value is copied. What
        // the setter returns is dropped.
        AS3Value ignored, arg(value);
        CallTableEntry(base, slot->valueIndex + 1, receiver, ignored, 1, &arg);
        Forward(interp);
        return;
    }
    PropRef ref;
    ref.SetSlot(slot, index, receiver);
    // On failure Forward is asked first, and 1035 is raised only when the write left no error.
    if (!ref.SetValue(vm_, value) && !Forward(interp))
        interp.ThrowReferenceError(kErrorSuperProperty);
    // Covers a write that answered true but still left an error on the machine. If the line above
    // already moved one, nothing is pending and this does nothing.
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

// Object creation ---------------------------------------------------------------------------------

void VMInterpreterHost::NewObject(Interpreter& interp, AS3Value* pairs, uint32_t pairCount,
                                  AS3Value& out) try {
    NativeEntry guard(*this, interp);
    InstanceTraits* traits = vm_.GetObjectInstanceTraits();
    if (!traits || !traits->MakeInstance(out)) {
        interp.ThrowErrorOfClass(ErrorClass::kMemoryError, 1000);
        return;
    }
    auto* object = static_cast<AS3Object*>(out.AsObject());
    // In source order, so a repeated name keeps its last value.
    for (uint32_t i = 0; i < pairCount; ++i) {
        // Names and values alternate: for pairCount 2, pairs[0] and pairs[2] are the names,
        // pairs[1] and pairs[3] their values. The first pair that raises ends the filling, and out
        // then holds an object with the earlier pairs only.
        object->AddDynamic(pairs[2 * i], pairs[2 * i + 1], AS3Object::kAttributeNone);
        if (Forward(interp))
            return;
    }
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::ApplyType(Interpreter& interp, GCObject* factory, AS3Value& result, uint32_t argc,
                                  AS3Value* argv) try {
    NativeEntry guard(*this, interp);
    ClassTraits* vector = vm_.GetBuiltinClassTraits(VM::kClassVector);
    // The factory is recognised by identity: it must be the very constructor object of the
    // built-in Vector's instances. If the machine has no such class, this ends as TypeError 1127
    // too.
    if (!vector || !vector->GetInstanceTraits() || factory != vector->GetInstanceTraits()->GetConstructor()) {
        interp.ThrowErrorOfClass(ErrorClass::kTypeError, 1127);
        return;
    }
    ClassTraits* applied = ApplyVectorTypeArgument(vm_, argc, argv);
    if (Forward(interp))
        return;
    Class* klass =
        applied && applied->GetInstanceTraits() ? applied->GetInstanceTraits()->GetConstructor() : nullptr;
    // Reached only with no error pending, so a missing class object is reported as MemoryError
    // 1000.
    if (!klass) {
        interp.ThrowErrorOfClass(ErrorClass::kMemoryError, 1000);
        return;
    }
    result.SetObject(klass);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::NewArray(Interpreter& interp, AS3Value* values, uint32_t count, AS3Value& out) try {
    NativeEntry guard(*this, interp);
    if (!NewArrayFromValues(vm_, count, values, out)) {
        interp.ThrowErrorOfClass(ErrorClass::kMemoryError, 1000);
        return;
    }
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::NewArgumentList(Interpreter& interp, const AS3Value* values, uint32_t count,
                                        const AS3Value* callee, AS3Value& out) try {
    NativeEntry guard(*this, interp);
    vm_.MakeArgumentList(values, count, callee, out);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::NewScopeObject(Interpreter& interp, Traits* traits, AS3Value& out) {
    // The order of the tests matters: class traits must be turned away before the cast, because
    // only instance traits can make an instance.
    if (!traits || traits->IsClassTraits() || !static_cast<InstanceTraits*>(traits)->MakeInstance(out)) {
        Log::LogError(nullptr, "Script scope object without instance traits");
        interp.ThrowVerifyError(kErrorVerify);
    }
}

// Property forms ---------------------------------------------------------------------------------

void VMInterpreterHost::GetPropertyCached(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                          AS3Value& out, PropertySiteRecord* site) try {
    NativeEntry guard(*this, interp);
    AS3Object* object = HeldObject(receiver);
    if (!object) {
        // A null String value is kept out: it has no text to read from, and GetProperty answers
        // for it.
        if (receiver.GetKind() == AS3Value::kString && !receiver.IsNull() &&
            ReadStringGetter(interp, receiver, mn, out, site))
            return;
        if (site)
            interp.CountSite(kSiteProperty, kSiteGeneral);
        GetProperty(interp, receiver, mn, out);
        return;
    }
    Traits* traits = object->GetTraits();
    uint32_t type = traits->GetTypeCode();
    // Arrays and vectors answer number names (their elements) before any slot: no look-up, and no
    // name string made from the number.
    const bool elements = (type == kTypeArray || (type >= kTypeVectorInt && type <= kTypeVectorObject)) &&
                          mn.GetName().IsNumeric();
    // These types answer names by their own GetProperty, so neither the site nor the slot table is
    // asked. Remembering a slot here would let a trait hide a key or an element.
    if (type == kTypeDictionary || type == kTypeProxy || type == kTypeXML || type == kTypeXMLList ||
        elements) {
        if (site)
            interp.CountSite(kSiteProperty, kSiteGeneral);
        object->GetProperty(mn, out);
        Forward(interp);
        return;
    }
    SlotTable& slots = traits->GetSlots();
    // A site remembers up to two classes. An entry for these traits that no longer names mn ends
    // the search, and the full look-up below takes over.
    for (int e = 0; site && e < 2; ++e) {
        if (site->traits[e] != traits)
            continue;
        // The site stores the slot index plus one, so that 0 can mean "empty". Slot 4 is kept as 5
        // and read back as 4; an empty entry gives -1 and fails the range test.
        int64_t index = int64_t(site->slot[e]) - 1;
        // Traits die and their memory comes back: a hit must still name this slot.
        if (index >= 0 && index < slots.GetEnd() && mn.GetName().IsString() &&
            slots.GetEntry(index).name.GetEntry() == mn.GetName().AsStringNode()) {
            interp.CountSiteHit(kSiteProperty);
            ReadBinding(traits, slots.GetSlotInfo(index), index, receiver, out);
            Forward(interp);
            return;
        }
        break;
    }
    int64_t index = -1;
    SlotInfo* slot = vm_.ResolveMultiname(traits, mn, index, object);
    if (Forward(interp))
        return;
    if (slot) {
        // Names with run-time parts differ from one run to the next: they are never kept.
        bool fixed = mn.HasNoRuntimeParts() && type != kTypeGlobal;
        bool kept = false;
        if (site && fixed && index >= 0) {
            // Only empty entries are filled and none is thrown out. A site that meets classes A, B
            // and then C keeps A and B, and each read on C makes the full look-up and counts as
            // general.
            for (int e = 0; e < 2 && !kept; ++e) {
                if (!site->traits[e]) {
                    site->traits[e] = traits;
                    site->slot[e] = uint64_t(index + 1);
                    kept = true;
                }
            }
        }
        if (site)
            interp.CountSite(kSiteProperty, kept ? kSiteFilled : kSiteGeneral);
        ReadBinding(traits, *slot, index, receiver, out);
        Forward(interp);
        return;
    }
    // Dynamic properties and prototypes, or the class's own answer.
    if (site)
        interp.CountSite(kSiteProperty, kSiteGeneral);
    object->GetProperty(mn, out);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

const RIr::ASStringEntry* VMInterpreterHost::GetOperandNameEntry(CallFrame& frame, uint32_t index) {
    // Null means that the frame has no file, the operand has no kept name, or the name is not a
    // String. The cached reads take null as a miss.
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    const VMAbcFile::OperandName* operand = file ? file->GetOperandName(index) : nullptr;
    if (!operand)
        return nullptr;
    // The file keeps its operand names, so the entry stays while the file does.
    const AS3Value& name = operand->name.GetName();
    return name.IsString() ? name.AsStringNode() : nullptr;
}

bool VMInterpreterHost::ReadStringGetter(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                         AS3Value& out, PropertySiteRecord* site) {
    // Every String has String's traits, and a trait is found before the prototype: a getter
    // found by a fixed name is the one every String answers with.
    Traits* traits = vm_.GetBuiltinInstanceTraits(VM::kClassString);
    // Only a fixed, non-numeric String name can be answered from the class alone. The look-up
    // below also gets no object, so what it finds cannot depend on which String was read.
    if (!traits || !mn.HasNoRuntimeParts() || !mn.GetName().IsString() || mn.GetName().IsNumeric())
        return false;
    int64_t index = -1;
    SlotInfo* slot = vm_.ResolveMultiname(traits, mn, index, nullptr);
    if (vm_.IsExceptionPending()) {
        vm_.ClearException(); // the read by name raises it again
        return false;
    }
    if (!slot || index < 0 ||
        (slot->GetBindingKind() != kBindGetter && slot->GetBindingKind() != kBindGetSet))
        return false;
    bool kept = false;
    for (int e = 0; site && e < 2 && !kept; ++e) {
        // An entry already held by String's traits is written again rather than a second one
        // taken. GetPropertyCached comes here before it looks at the site, so repeated reads of
        // Strings would otherwise use up both entries.
        if (!site->traits[e] || site->traits[e] == traits) {
            site->traits[e] = traits;
            site->slot[e] = uint64_t(index + 1);
            kept = true;
        }
    }
    if (site)
        interp.CountSite(kSiteProperty, kept ? kSiteFilled : kSiteGeneral);
    ReadBinding(traits, *slot, index, receiver, out);
    Forward(interp);
    // True even if the getter raised: the error is already with the interpreter, and a second read
    // by the caller would run the getter again.
    return true;
}

bool VMInterpreterHost::ReadCachedStringProperty(Interpreter& interp, CallFrame& frame, uint32_t nameIndex,
                                                 const AS3Value& receiver, const PropertySiteRecord& site,
                                                 AS3Value& out) {
    Traits* traits = vm_.GetBuiltinInstanceTraits(VM::kClassString);
    // If String's traits were missing, traits would be null and equal to an empty entry. The test
    // for traits that follows turns that match down.
    const int e = site.traits[0] == traits ? 0 : site.traits[1] == traits ? 1 : -1;
    if (!traits || e < 0)
        return false;
    SlotTable& slots = traits->GetSlots();
    const int64_t index = int64_t(site.slot[e]) - 1;
    if (index < 0 || index >= slots.GetEnd())
        return false;
    SlotEntry& entry = slots.GetEntry(index);
    const RIr::ASStringEntry* name = GetOperandNameEntry(frame, nameIndex);
    // The site must still name what this instruction asks for. Nodes are compared by address, so a
    // hit costs no text comparison. False means nothing was read, and the caller has to make the
    // general read.
    if (!name || entry.name.GetEntry() != name)
        return false;
    ReadBinding(traits, entry.info, index, receiver, out);
    Forward(interp);
    return true;
}

bool VMInterpreterHost::ReadCachedProperty(Interpreter& interp, CallFrame& frame, uint32_t nameIndex,
                                           GCObject* object, const PropertySiteRecord& site, AS3Value& out) {
    // The object must not be null. It is taken apart here without a test, as in the slot-index
    // reads and writes below.
    Traits* traits = static_cast<AS3Object*>(object)->GetTraits();
    int e = site.traits[0] == traits ? 0 : site.traits[1] == traits ? 1 : -1;
    if (e < 0)
        return false;
    SlotTable& slots = traits->GetSlots();
    int64_t index = int64_t(site.slot[e]) - 1;
    // Traits die and their memory comes back: a hit must still name this slot.
    if (index < 0 || index >= slots.GetEnd())
        return false;
    SlotEntry& entry = slots.GetEntry(index);
    const RIr::ASStringEntry* name = GetOperandNameEntry(frame, nameIndex);
    if (!name || entry.name.GetEntry() != name)
        return false;
    // Stored data slots: read in place, nothing to call, nothing that can raise.
    if (entry.info.valueIndex >= 0 && ReadStoredSlot(*static_cast<AS3Object*>(object), entry.info, out))
        return true;
    // The holder value is built only now, since stored slots, the common case of a hit, are
    // answered above without it. From here a getter may run, so an error may have to be handed on.
    AS3Value holder(object);
    ReadBinding(traits, entry.info, index, holder, out);
    Forward(interp);
    return true;
}

void VMInterpreterHost::GetSlotIndex(Interpreter& interp, GCObject* object, uint32_t index, AS3Value& out) {
    Traits* traits = static_cast<AS3Object*>(object)->GetTraits();
    SlotTable& slots = traits->GetSlots();
    // The unsigned index is widened to 64 bits before it is compared, so an operand such as
    // 4294967295 stays a large positive number and is refused, rather than turning into -1 and
    // passing.
    if (int64_t(index) >= slots.GetEnd()) {
        Log::LogError(nullptr, "Script slot index %u is out of range", index);
        interp.ThrowVerifyError(kErrorVerify);
        return;
    }
    SlotInfo& slot = slots.GetSlotInfo(index);
    // Stored data slots of bound reads: nothing to call, nothing that can raise.
    if (slot.valueIndex >= 0 && ReadStoredSlot(*static_cast<AS3Object*>(object), slot, out))
        return;
    AS3Value holder(object);
    ReadBinding(traits, slot, index, holder, out);
    Forward(interp);
}

void VMInterpreterHost::SetSlotIndex(Interpreter& interp, GCObject* object, uint32_t index,
                                     const AS3Value& value, bool init) try {
    NativeEntry guard(*this, interp);
    auto* holder = static_cast<AS3Object*>(object);
    SlotTable& slots = holder->GetTraits()->GetSlots();
    if (int64_t(index) >= slots.GetEnd()) {
        Log::LogError(nullptr, "Script slot index %u is out of range", index);
        interp.ThrowVerifyError(kErrorVerify);
        return;
    }
    // A writable untyped slot, or a String slot given a String or null: stored as the write below
    // would store it, without a property reference.
    SlotInfo& slot = slots.GetSlotInfo(index);
    // The quick store is limited to slots where the value needs no conversion and nothing else has
    // to take part. Read-only and native-managed slots, and typed ones other than the String case,
    // go through the property reference below.
    if (slot.valueIndex >= 0 && !slot.IsReadOnly() && !slot.IsNativeManaged()) {
        const uint32_t kind = slot.GetBindingKind();
        if (kind == kBindValue && !slot.type) {
            holder->SlotAt<AS3Value>(slot.valueIndex) = value;
            return;
        }
        if (kind == kBindString && (value.GetKind() == AS3Value::kString || value.IsNullOrUndefined())) {
            RIr::ASStringEntry*& e = holder->SlotAt<RIr::ASStringEntry*>(slot.valueIndex);
            RIr::ASStringEntry* text =
                value.GetKind() == AS3Value::kString && !value.IsNull() ? value.AsStringNode() : nullptr;
            // The new text is retained before the old one is released. When a slot is given the
            // text it already holds, the reverse order could drop the last reference and store a
            // freed node. Undefined is stored as a null pointer, like null.
            if (text)
                text->AddRef();
            RIr::ASString::ReleaseEntry(e);
            e = text;
            return;
        }
    }
    // Activation objects write their constants like any other slot.
    bool open = init || holder->GetTraits()->GetTypeCode() == kTypeActivation;
    // The init depth is raised for this one write and must be lowered again by the same condition.
    // If it stayed raised, later writes to constants would be treated as initialization.
    if (open)
        vm_.RaiseInitDepth();
    PropRef ref;
    ref.SetSlot(&slot, index, AS3Value(object));
    ref.SetValue(vm_, value);
    if (open)
        vm_.LowerInitDepth();
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::GetByIndex(Interpreter& interp, GCObject* object, uint32_t index, AS3Value& out) {
    // The index becomes a numeric name in the public namespace and takes the object's general
    // read, so each class answers elements by its own rules.
    Multiname mn = Multiname::FromValue(vm_.GetPublicNamespace(), AS3Value(index));
    static_cast<AS3Object*>(object)->GetProperty(mn, out);
    Forward(interp);
}

// Types -------------------------------------------------------------------------------------------

ClassTraits* VMInterpreterHost::GetClassOfValue(const AS3Value& value) {
    AS3Object* object = HeldObject(value);
    // Instances answer null: only a value that is itself a class object names a class. InstanceOf
    // uses this to tell a class on its right side from a function.
    if (!object || !object->IsClassObject())
        return nullptr;
    return static_cast<Class*>(object)->GetClassTraits();
}

bool VMInterpreterHost::IsOfType(const AS3Value& value, ClassTraits* type) {
    return vm_.IsOfType(value, type);
}

bool VMInterpreterHost::CoerceToClass(Interpreter& interp, ClassTraits* type, AS3Value& value) try {
    NativeEntry guard(*this, interp);
    AS3Value out;
    // Coerced into a separate value, so the caller's value stays as it was when the type refuses
    // it or an error is raised. False therefore has two meanings, and the interpreter's pending
    // error tells them apart.
    bool ok = type->Coerce(value, out);
    if (Forward(interp))
        return false;
    if (ok)
        value = std::move(out);
    return ok;
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
    return false;
}

bool VMInterpreterHost::InstanceOf(Interpreter& interp, const AS3Value& value, const AS3Value& type,
                                   bool& out) try {
    NativeEntry guard(*this, interp);
    // The return value says whether the test could be made; the answer itself is in out. It is
    // cleared first so that an error leaves it false.
    out = false;
    // A number of any kind has Number's prototype: 3 is no int instance, as the language has it.
    Traits* start = value.IsNumeric() ? vm_.GetBuiltinInstanceTraits(VM::kClassNumber)
                                      : vm_.GetValueInstanceTraits(value);
    const AS3Object* self = HeldObject(value);
    if (ClassTraits* cls = GetClassOfValue(type)) {
        // The class chain first: interfaces are not instances by this test.
        InstanceTraits* wanted = cls->GetInstanceTraits();
        for (Traits* t = start; t; t = t->GetParent()) {
            if (t == wanted) {
                out = true;
                return true;
            }
        }
        // Then the class's prototype on the value's prototype chain (an object made by a function
        // whose prototype is an instance of the class).
        Class* k = ClassOfInstances(wanted);
        AS3Object* p = k ? k->GetPrototype() : nullptr;
        // A class without instance traits makes wanted null: the loop above then matches nothing,
        // p is null here, and the answer is false. The test against self keeps a prototype object
        // from counting as below itself.
        out = p && p != self && PrototypeChainHolds(start, self, p, 0);
        return true;
    }
    // A function: its prototype on the value's prototype chain.
    AS3Value proto;
    // From here type must hold an object, since it is used without a test; a null or primitive
    // right side has to be dealt with before this call.
    static_cast<AS3Object*>(type.AsObject())
        ->GetProperty(Multiname::FromValue(vm_.GetPublicNamespace(),
                                           AS3Value(vm_.GetStringManager().CreateFromCString("prototype"))),
                      proto);
    if (Forward(interp))
        return false;
    // A "prototype" that is no object gives false, not an error.
    AS3Object* p = HeldObject(proto);
    out = p && p != self && PrototypeChainHolds(start, self, p, 0);
    return true;
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
    return false;
}

bool VMInterpreterHost::HasPropertyIn(Interpreter& interp, const AS3Value& name, const AS3Value& object,
                                      bool& out) try {
    NativeEntry guard(*this, interp);
    // A String name on an object that keeps it in its table: no name is made.
    if (name.IsString()) {
        // True from HasByRuntimeName means it has settled the question and out is filled. On false
        // the question is still open, and the general way below makes a name.
        if (AS3Object* o = HeldObject(object); o && o->HasByRuntimeName(name.AsStringNode(), out))
            return true;
    }
    Multiname mn = Multiname::FromValue(vm_.GetPublicNamespace(), name);
    mn.CheckAttributeName();
    if (AS3Object* o = HeldObject(object)) {
        out = o->HasProperty(mn, true);
        return !Forward(interp);
    }
    PropRef ref;
    // A primitive has no table of its own to ask, so finding a binding for the name serves as the
    // answer.
    vm_.FindPropertyBinding(object, mn, AS3Object::kModeGet, ref);
    out = ref.IsFound();
    return !Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
    return false;
}

// Enumeration -------------------------------------------------------------------------------------

namespace {

// The class after c on an enumeration's prototype walk: its base class, with Number between int
// or uint and theirs.
Class* NextEnumerationClass(VM& vm, Class* c) {
    InstanceTraits* it = c->GetClassTraits()->GetInstanceTraits();
    if (!it)
        return nullptr;
    // From int the walk goes to Number and from there by the ordinary rule to Number's base class,
    // so entries set on Number's prototype are seen for integers too.
    if (it == vm.GetBuiltinInstanceTraits(VM::kClassInt) || it == vm.GetBuiltinInstanceTraits(VM::kClassUInt))
        return ClassOfInstances(vm.GetBuiltinInstanceTraits(VM::kClassNumber));
    return ClassOfInstances(it->GetParent());
}

// The class whose prototype object is o, or null for an object that is no class's prototype.
Class* ClassOfPrototype(VM& vm, AS3Object* o) {
    RIr::ASString name = vm.GetStringManager().CreateFromCString("constructor");
    DynAttrHash* table = o->GetDynamicTable();
    int32_t pos = table->Find(name.GetEntry());
    if (pos < 0)
        return nullptr;
    AS3Object* k = HeldObject(table->GetValue(uint32_t(pos)));
    if (!k || !k->IsClassObject())
        return nullptr;
    auto* klass = static_cast<Class*>(k);
    // Script can put a "constructor" property on any object, so the link is checked backwards: the
    // class counts only if its prototype is this very object.
    return klass->GetPrototype() == o ? klass : nullptr;
}

// From class c up, the first prototype other than skip that has an entry; index receives its
// first index (0 when there is none).
AS3Object* FirstPrototypeWithEntries(VM& vm, Class* c, AS3Object* skip, uint32_t& index) {
    // Classes without a prototype object, without entries on it, or whose prototype is skip are
    // passed over without ending the walk. An index of 0 asks for the first entry, and an answer
    // of 0 means that there is none.
    for (; c; c = NextEnumerationClass(vm, c)) {
        AS3Object* p = c->GetPrototype();
        if (!p || p == skip)
            continue;
        if (uint32_t n = p->GetNextPropertyIndex(0)) {
            index = n;
            return p;
        }
    }
    index = 0;
    return nullptr;
}

// Where the walk goes after o's own entries: past the class o is the prototype of, or from o's
// own class. Each step goes up one class, so every prototype is asked once and the walk ends.
Class* ClassAfterOwnEntries(VM& vm, AS3Object* o) {
    // For B extending A, the prototype of B is followed by the class A, while an instance of B is
    // followed by B itself. A class object goes straight to Object's class, not to its own class
    // traits.
    if (Class* owner = ClassOfPrototype(vm, o))
        return NextEnumerationClass(vm, owner);
    if (o->IsClassObject())
        return ClassOfInstances(vm.GetObjectInstanceTraits());
    return ClassOfInstances(o->GetTraits());
}

} // namespace

AS3Object* VMInterpreterHost::PrimitiveEnumerationObject(const AS3Value& value) {
    uint32_t first;
    // The first index is dropped, because callers ask the object again with the index they were
    // given. Nothing is skipped, as a primitive has no entries of its own that were already
    // walked.
    return FirstPrototypeWithEntries(vm_, ClassOfInstances(vm_.GetValueInstanceTraits(value)), nullptr,
                                     first);
}

uint32_t VMInterpreterHost::NextIndex(Interpreter& interp, const AS3Value& object, uint32_t index) try {
    NativeEntry guard(*this, interp);
    // A namespace has two entries: index 0 gives 1, 1 gives 2, and 2 gives 0, which ends the loop.
    if (object.GetKind() == AS3Value::kNamespace)
        return index < 2 ? index + 1 : 0;
    AS3Object* o = HeldObject(object);
    if (!o)
        o = PrimitiveEnumerationObject(object);
    // Only the object itself is asked; going on to its prototypes is the work of HasNext2, which
    // can change the object. A primitive is looked up anew at each step, and gives 0 when no
    // prototype has an entry.
    uint32_t next = o ? o->GetNextPropertyIndex(index) : 0;
    Forward(interp);
    return next;
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
    return 0;
}

void VMInterpreterHost::NextNameOrValue(Interpreter& interp, const AS3Value& object, uint32_t index,
                                        bool value, AS3Value& out) try {
    NativeEntry guard(*this, interp);
    if (object.GetKind() == AS3Value::kNamespace) {
        // "uri" then "prefix", with their values.
        if (value)
            NamespacePropertyValue(static_cast<Namespace*>(object.AsObject()), index, out);
        else
            NamespacePropertyName(vm_, index, out);
        return;
    }
    AS3Object* o = HeldObject(object);
    if (!o)
        o = PrimitiveEnumerationObject(object);
    // A primitive without any enumerable prototype leaves out as the caller set it.
    if (!o)
        return;
    if (value)
        o->GetNextPropertyValue(out, index);
    else
        o->GetNextPropertyName(out, index);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

bool VMInterpreterHost::HasNext2(Interpreter& interp, AS3Value& object, uint32_t& index) try {
    NativeEntry guard(*this, interp);
    if (object.GetKind() == AS3Value::kNamespace) {
        index = NamespaceNextPropertyIndex(index);
        return index != 0;
    }
    AS3Object* o = HeldObject(object);
    Class* from;
    if (o) {
        // Both object and index are carried from one call to the next. While the object has
        // entries, only index moves. When they run out, object is replaced by the next prototype
        // with entries and index by its first one, so the name and value instructions that follow
        // read from the right holder.
        index = o->GetNextPropertyIndex(index);
        if (Forward(interp))
            return false;
        if (index)
            return true;
        from = ClassAfterOwnEntries(vm_, o);
    } else {
        // A primitive has no entries of its own, so its first step goes to a prototype. That
        // prototype is then stored in object, and later steps take the branch above.
        from = ClassOfInstances(vm_.GetValueInstanceTraits(object));
    }
    // The object just finished is passed as the one to skip, so it is not walked twice if the
    // class chain leads back to it. For a primitive this is null and skips nothing.
    AS3Object* next = FirstPrototypeWithEntries(vm_, from, o, index);
    if (Forward(interp))
        return false;
    // At the end object becomes undefined and index is 0, which lets go of the last prototype and
    // answers false.
    if (next)
        object.SetObject(next);
    else
        object.SetUndefined();
    return index != 0;
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
    return false;
}

// E4X -----------------------------------------------------------------------------------------------

namespace {

// The machine's XML operations, making the XML class first when no script has named it yet.
const VM::E4XSupportOps* E4XOps(VM& vm) {
    // Called for its effect alone: making the XML class is what installs the operations, so
    // support is asked for again afterwards. The look-up can raise, so callers forward an error
    // before they judge a null result.
    if (!vm.HasE4XSupport())
        vm.FindClassByName("XML", 3, vm.GetSystemDomain());
    return vm.HasE4XSupport() ? &vm.GetE4XSupport() : nullptr;
}

} // namespace

void VMInterpreterHost::GetDescendants(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                       AS3Value& out) try {
    NativeEntry guard(*this, interp);
    auto* object = static_cast<AS3Object*>(receiver.AsObject());
    // A Proxy answers descendants by its own method. The Proxy class object is kept out, because
    // the cast holds only for instances.
    if (object->GetTraits()->GetTypeCode() == kTypeProxy && !object->IsClassObject()) {
        static_cast<Proxy*>(object)->GetDescendants(mn, out);
        Forward(interp);
        return;
    }
    const VM::E4XSupportOps* ops = E4XOps(vm_);
    if (Forward(interp))
        return;
    if (!ops) {
        interp.RaiseNotAvailable(kOp_getdescendants);
        return;
    }
    ops->descendants(vm_, receiver, mn, out);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

bool VMInterpreterHost::EscapeXmlElement(Interpreter& interp, AS3Value& value) try {
    NativeEntry guard(*this, interp);
    const VM::E4XSupportOps* ops = E4XOps(vm_);
    // False leaves the value untouched, either with an error now on the interpreter or because
    // there are no XML operations.
    if (Forward(interp) || !ops)
        return false;
    ops->escapeElement(vm_, value);
    Forward(interp);
    // True means that the operation was run, even if it raised; the error is then on the
    // interpreter and the caller has to look there.
    return true;
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
    return false;
}

} // namespace AS3
} // namespace Rediduduv
