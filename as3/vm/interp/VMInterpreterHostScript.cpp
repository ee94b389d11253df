// The machine's answers to the instructions that create script objects: function objects,
// class objects and the activation and catch scopes of translated code, and calls of script
// method-table entries.
#include <new>

#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/ScriptCalls.h"
#include "as3/vm/script/ScriptClass.h"

namespace Rediduduv {
namespace AS3 {

// Two kinds of service meet here. The type lookup and the object-making calls open a NativeEntry,
// let the VM do the work, finish with Forward and turn std::bad_alloc into OutOfMemory, so a
// failed allocation in their bodies does not unwind into the caller. The construction shortcuts
// instead hand back a constructor's ScriptEntry, or null when the shortcut does not apply.
// GetConstructEntry remembers its lookup in a per-site record, and MakeConstructedObject builds an
// instance from the traits in an entry's origin.
ClassTraits* VMInterpreterHost::ResolveTypeOperand(Interpreter& interp, CallFrame& frame,
                                                   uint32_t nameIndex) try {
    NativeEntry guard(*this, interp);
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    // The index must be below the pool size: with 5 multinames, 4 is the last one accepted and 5
    // yields null.
    if (!abc || nameIndex >= abc->constPool.multinames.GetSize())
        return nullptr;
    ClassTraits* type = vm_.GetClassTraits(
        Multiname::FromAbcMultiname(*file, abc->constPool.multinames[nameIndex]), file->GetAppDomain());
    Forward(interp);
    return type;
} catch (const std::bad_alloc&) {
    // A function try block destroys the body's locals before its handler runs, so the guard is
    // already gone here, while the parameters remain usable.
    OutOfMemory(interp, __func__);
    return nullptr;
}

namespace {

// The script class a global object's read-only slot of mn holds, or null; raises nothing.
ScriptClass* HsConstructedClass(VM& vm, const Multiname& mn, GCObject* holder) {
    auto* object = static_cast<AS3Object*>(holder);
    // A name with runtime parts could mean something else on the next execution, so its result
    // could not be kept for the site.
    if (!mn.HasNoRuntimeParts() || !mn.GetName().IsString() ||
        object->GetTraits()->GetTypeCode() != kTypeGlobal)
        return nullptr;
    PropRef ref;
    AS3Value value;
    vm.FindPropertyBinding(AS3Value(holder), mn, AS3Object::kModeGet, ref);
    // The slot must belong to the holder itself; a binding found on another object is refused,
    // because the site record is keyed by this holder.
    const bool slot = !vm.IsExceptionPending() && ref.IsFound() && ref.GetTag() == PropRef::kTagSlot &&
                      ref.holder.IsObject() && ref.holder.AsObject() == holder &&
                      ref.GetSlotInfo()->IsReadOnly();
    if (!slot || !ref.GetValue(vm, value, false) || vm.IsExceptionPending()) {
        vm.ClearException(); // the construction by name raises it again
        return nullptr;
    }
    auto* klass = value.IsObject() && value.AsObject()
                      ? dynamic_cast<ScriptClass*>(static_cast<AS3Object*>(value.AsObject()))
                      : nullptr;
    // Callers downcast these instance traits without a check, so this test is what makes their
    // static_cast valid.
    if (!klass || !dynamic_cast<ScriptInstanceTraits*>(klass->GetClassTraits()->GetInstanceTraits()))
        return nullptr;
    return klass;
}

} // namespace

// Returns the constructor entry of the class that the name gives on holder, or null if there is
// none to use directly.
const ScriptEntry* VMInterpreterHost::GetConstructEntry(CallFrame& frame, uint32_t nameIndex,
                                                        ConstructSiteRecord& site, GCObject* holder) {
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    VMAbcFile::OperandName* name = file ? file->GetOperandName(nameIndex) : nullptr;
    if (!name)
        return nullptr;
    // A class slot is read-only and a global object gains or loses names only with a new scope
    // version: the class found stays the one the name gives.
    const uint64_t version = vm_.GetScopeVersion();
    // Failed lookups are remembered too, as a null klass. If version 7 found nothing, later calls
    // with the same holder and version 7 return null without searching; version 8 or another
    // holder searches again.
    if (site.holder != holder || site.version != version) {
        site.klass = HsConstructedClass(vm_, name->name, holder);
        site.holder = holder;
        site.version = version;
    }
    auto* klass = static_cast<ScriptClass*>(site.klass);
    if (!klass)
        return nullptr;
    return static_cast<ScriptInstanceTraits*>(klass->GetClassTraits()->GetInstanceTraits())
        ->GetConstructorEntry();
}

// On success out holds an instance with initialized slots whose constructor has not yet run. On
// failure out is undefined and no exception stays pending. The entry's origin must be a
// ScriptInstanceTraits.
bool VMInterpreterHost::MakeConstructedObject(const ScriptEntry& entry, AS3Value& out) {
    // As the class object's construct does, without pushing the constructor's frame.
    auto* traits = static_cast<ScriptInstanceTraits*>(entry.origin);
    // The order matters: slots can be initialized only once MakeInstance has produced a non-null
    // object.
    if (!traits->MakeInstance(out) || !out.IsObject() || !out.AsObject() ||
        !traits->InitializeSlots(static_cast<AS3Object*>(out.AsObject()))) {
        vm_.ClearException(); // the construction by name raises it again
        out.SetUndefined();
        return false;
    }
    static_cast<AS3Object*>(out.AsObject())->InitHook(0);
    return true;
}

// Null has two meanings, told apart by the flag: with nothing set, the super constructor has no
// work to do; with it clear, no direct entry is available.
const ScriptEntry* VMInterpreterHost::GetSuperConstructEntry(CallFrame& frame, bool& nothing) {
    nothing = false;
    auto* traits = frame.GetOriginTraits() ? dynamic_cast<ScriptInstanceTraits*>(frame.GetOriginTraits()) : nullptr;
    if (!traits)
        return nullptr;
    switch (traits->GetSuperConstructor()) {
    case ScriptInstanceTraits::kSuperNothing:
        nothing = true;
        return nullptr;
    case ScriptInstanceTraits::kSuperScript:
        return static_cast<ScriptInstanceTraits*>(traits->GetParent())->GetConstructorEntry();
    default:
        return nullptr;
    }
}

void VMInterpreterHost::NewFunction(Interpreter& interp, CallFrame& frame, uint32_t methodIndex,
                                    AS3Value& out) try {
    NativeEntry guard(*this, interp);
    // The current scope range goes along so that the function is created against the scopes open
    // at this instruction.
    MakeScriptFunction(vm_, frame, methodIndex, interp.GetScopeBase(), interp.GetScopeTop(), out);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::NewClass(Interpreter& interp, CallFrame& frame, uint32_t classIndex,
                                 AS3Value& out) try {
    NativeEntry guard(*this, interp);
    MakeScriptClass(vm_, frame, classIndex, interp.GetScopeBase(), interp.GetScopeTop(), out);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::NewFrameScope(Interpreter& interp, CallFrame& frame, bool catchScope,
                                      uint32_t handler, AS3Value& out) try {
    NativeEntry guard(*this, interp);
    // The handler index matters only for a catch scope; an activation is made from the frame
    // alone.
    if (catchScope)
        MakeCatchObject(vm_, frame, handler, out);
    else
        MakeActivationObject(vm_, frame, out);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

} // namespace AS3
} // namespace Rediduduv
