/*
 * Runs script functions and methods for native code and makes the objects that running byte code
 * asks for: closures, classes, activation objects and catch objects. A call finds the method's
 * body and the scope it closes over, pushes a frame, through a prepared ScriptEntry where possible
 * and VM::AddFrame otherwise, and then has the machine execute it. The makers take their file from
 * the calling frame, and closures and classes also capture its scope chain, the saved part before
 * the live stack. Work is reused through shared tables: method tables keep call entries, and files
 * keep activation traits and the traits of classes their domain does not list.
 */
#include "as3/vm/script/ScriptCalls.h"

#include <algorithm>

#include "as3/classes/toplevel/object/CatchClass.h"
#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/ChunkedValueStack.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/ActivationTraits.h"
#include "as3/vm/script/ScriptClass.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr int32_t kCallsErrorVerify = 1001;

// The frame runs under the function's own captured chain, which the frame's function value
// keeps alive: no copy is made.
bool ScCallByteCode(VM& vm, ByteCodeFunction& fn, const AS3Value& self, AS3Value& result, uint32_t argc,
                    AS3Value* argv) {
    const ScriptEntry* entry = fn.GetCallEntry();
    if (!entry) {
        Log::LogError(nullptr, "Script function of method %u has no body", fn.GetMethodIndex());
        vm.ThrowError(ErrorClass::kVerifyError, kCallsErrorVerify);
        return false;
    }
    // Must come before the frame is pushed: the test after ExecuteCode could not tell an older
    // exception from one thrown by this function.
    if (vm.IsExceptionPending())
        return false;
    // The caller holds the function for the call: the frame's copy is the only count taken.
    AS3Value function;
    function.SetObjectNoAddRef(&fn);
    // From the function's entry when it allows (no completion, checks or arguments object);
    // otherwise the general set-up. The frame returns into result itself: a return replaces its
    // value, an exception leaves it as it was.
    Interpreter* interp = vm.GetInterpreter();
    const bool entered =
        (interp && interp->EnterScriptFrameFromNative(*entry, function, self, argc, argv, &result)) ||
        vm.AddFrame(function, entry->file->GetCodeTable(), entry->bodyIndex, &result, entry->global,
                    entry->scope, nullptr, self, argc, argv);
    // The value was set without adding a count, so its destructor would release one that belongs
    // to the caller. Building an empty value over it forgets the reference, and doing so before
    // the test below covers the failed set-up as well.
    new (&function) AS3Value(); // borrowed, not released
    if (!entered)
        return false;
    vm.ExecuteCode(1);
    return !vm.IsExceptionPending();
}

FixedValueStack* ScStoredScope(Traits* owner) {
    return owner ? owner->GetMethodScope() : nullptr;
}

// The chain a new function or class closes over: the frame's saved chain, then its scope stack.
bool ScCollectChain(CallFrame& frame, const AS3Value* scopeBase, const AS3Value* scopeTop,
                    Array<AS3Value>& out) {
    uint32_t saved = frame.GetSavedScope() ? frame.GetSavedScope()->GetSize() : 0;
    // scopeTop points at the last value in use, not past it: a top two values above the base means
    // three values, and a top below the base means an empty stack.
    uint32_t stacked = scopeTop >= scopeBase ? uint32_t(scopeTop - scopeBase + 1) : 0;
    // All the room is taken here, so that the copies below need no more memory and only this step
    // has to report a failure.
    if (!out.Reserve(size_t(saved) + stacked))
        return false;
    for (uint32_t i = 0; i < saved; ++i)
        out.PushBack(frame.GetSavedScope()->first[i]);
    for (uint32_t i = 0; i < stacked; ++i)
        out.PushBack(scopeBase[i]);
    return true;
}

} // namespace

// ScCallByteCode is local to this file and reaches the function objects only through this hook, so
// install it before script functions are called.
void InstallScriptCallers() {
    ByteCodeFunction::SetCaller(ScCallByteCode);
}

// Finds the traits whose file holds the script method behind a method-table index, and the
// method's number in that file. Null for an index outside the table or an entry that is not a
// script method; methodIndex is written only once the entry has proved to be one.
Traits* FindScriptMethodOwner(Traits* traits, int32_t index, uint32_t& methodIndex) {
    VTable* vt = traits ? traits->GetVTable() : nullptr;
    if (!vt || index < 0 || size_t(index) >= vt->GetSize())
        return nullptr;
    const AS3Value& entry = (*vt)[size_t(index)];
    if (entry.GetKind() != AS3Value::kMethodIndex)
        return nullptr;
    methodIndex = entry.AsMethodIndex();
    // The entry names the traits that defined it (a subclass's table copies it as it is): a
    // method number alone is no owner, since an override in another file may have the same.
    if (GCObject* definer = entry.GetMethodTraits())
        return static_cast<Traits*>(definer);
    // Otherwise an inherited entry is the same value in the parent's table; the method belongs
    // to the file of the highest traits that still hold it.
    Traits* owner = traits;
    // The climb stops at the first parent whose entry differs. If C, B and A in a line of parents
    // have method 12 at the index, A is the owner; if A has method 7 there, B is.
    for (Traits* p = traits->GetParent(); p; p = p->GetParent()) {
        VTable* pv = p->GetVTable();
        if (!pv || size_t(index) >= pv->GetSize())
            break;
        const AS3Value& pe = (*pv)[size_t(index)];
        if (pe.GetKind() != AS3Value::kMethodIndex || pe.AsMethodIndex() != methodIndex)
            break;
        owner = p;
    }
    return owner;
}

// Answers the call entry of a method-table index, built on first use and then kept in the table.
// Null raises no exception: it only means that the quick path is closed, and CallScriptMethodAt
// then turns to PushScriptMethod, which does the error reporting.
ScriptEntry* GetMethodCallEntry(Traits* traits, int32_t index) {
    VTable* table = traits ? traits->GetVTable() : nullptr;
    if (!table || index < 0 || size_t(index) >= table->GetSize())
        return nullptr;
    if (ScriptEntry* made = table->GetCallEntry(size_t(index)))
        return made;
    uint32_t method = 0;
    Traits* owner = FindScriptMethodOwner(traits, index, method);
    auto* file = owner ? static_cast<VMAbcFile*>(owner->GetAbcFile()) : nullptr;
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    // A negative body stands for a missing owner, a missing file or a method without a body alike.
    // The test below checks it first, so owner is known to be set where its type code is read.
    const int32_t body = abc ? abc->GetMethodBody(method) : -1;
    FixedValueStack* scope = owner ? ScStoredScope(owner) : nullptr;
    // Only a script's global object runs its methods without a stored scope; any other owner
    // gets its scope with its class object, before which no entry is made.
    if (body < 0 || (!scope && owner->GetTypeCode() != kTypeGlobal))
        return nullptr;
    auto* entry = new ScriptEntry;
    if (!entry)
        return nullptr;
    entry->file = file;
    entry->bodyIndex = uint32_t(body);
    entry->params = abc->GetMethodParamCount(method);
    entry->origin = owner;
    entry->scope = scope;
    // The outermost value of the stored chain serves as the global object. A method without a
    // chain leaves the entry's global as it was created, since the receiver is not known here.
    if (scope && scope->GetSize() > 0 && scope->first[0].IsObject())
        entry->global = scope->first[0].AsObject();
    return table->SetCallEntry(size_t(index), entry) ? entry : nullptr;
}

// Only pushes the frame. The caller has to execute it afterwards and keep result alive until then,
// because the frame writes its return value there. False means that no frame is waiting to be run.
bool PushScriptMethod(VM& vm, Traits* traits, int32_t index, const AS3Value& receiver, AS3Value* result,
                      uint32_t argc, const AS3Value* argv) {
    uint32_t method = 0;
    Traits* owner = FindScriptMethodOwner(traits, index, method);
    auto* file = owner ? static_cast<VMAbcFile*>(owner->GetAbcFile()) : nullptr;
    int32_t body = file && file->GetAbcFile() ? file->GetAbcFile()->GetMethodBody(method) : -1;
    if (body < 0) {
        Log::LogError(nullptr, "Script call of method-table entry %d: no script method body", index);
        vm.ThrowError(ErrorClass::kVerifyError, kCallsErrorVerify);
        return false;
    }
    // owner and file are both set from here on; without either, body would have stayed at -1 and
    // the call ended above.
    FixedValueStack* scope = ScStoredScope(owner);
    GCObject* global = nullptr;
    if (scope && scope->GetSize() > 0 && scope->first[0].IsObject())
        global = scope->first[0].AsObject();
    else if (receiver.IsObject())
        global = receiver.AsObject(); // a method of a script's global object
    return vm.AddFrame(AS3Value(), file->GetCodeTable(), uint32_t(body), result, global, scope, owner,
                       receiver, argc, argv);
}

// Calls a script method held as a value. A closure supplies its own receiver and ignores self, a
// table index runs on self, and a method number that names its traits goes straight to its body
// without a table. Other kinds raise TypeError 1006.
bool CallScriptMethodValue(VM& vm, const AS3Value& function, const AS3Value& self, AS3Value& result,
                           uint32_t argc, AS3Value* argv) {
    AS3Value receiver;
    Traits* traits = nullptr;
    if (function.GetKind() == AS3Value::kVTableIndexClosure && function.GetClosureObject()) {
        receiver.SetObject(function.GetClosureObject());
        traits = static_cast<AS3Object*>(function.GetClosureObject())->GetTraits();
        // The depth picks the table of a parent class: with C derived from B, a closure on a C
        // object with depth 1 reads B's table and so runs B's method even where C overrides it.
        // The climb ends at the topmost traits if the depth is larger.
        for (uint32_t up = function.GetClosureBaseDepth(); up > 0 && traits->GetParent(); --up)
            traits = traits->GetParent();
    } else if (function.GetKind() == AS3Value::kVTableIndex) {
        // The table the value was read from; the receiver's own when the value names none.
        receiver = self;
        traits = function.GetMethodTraits() ? static_cast<Traits*>(function.GetMethodTraits())
                                            : vm.GetValueInstanceTraits(self);
    } else if (function.GetKind() == AS3Value::kMethodIndex && function.GetMethodTraits()) {
        return CallScriptMethodIndex(vm, static_cast<Traits*>(function.GetMethodTraits()),
                                     function.AsMethodIndex(), self, result, argc, argv);
    } else {
        vm.ThrowError(ErrorClass::kTypeError, 1006, {"value"});
        return false;
    }
    return CallScriptMethodAt(vm, traits, function.AsVTableIndex(), receiver, result, argc, argv);
}

// Runs a method by its number in the owner's file. No method table is read, so an override in a
// subclass plays no part. owner must not be null: it supplies the file and the stored scope.
bool CallScriptMethodIndex(VM& vm, Traits* owner, uint32_t method, const AS3Value& receiver, AS3Value& result,
                           uint32_t argc, const AS3Value* argv) {
    auto* file = static_cast<VMAbcFile*>(owner->GetAbcFile());
    int32_t body = file && file->GetAbcFile() ? file->GetAbcFile()->GetMethodBody(method) : -1;
    if (body < 0) {
        Log::LogError(nullptr, "Script call of method %u: no script method body", method);
        vm.ThrowError(ErrorClass::kVerifyError, kCallsErrorVerify);
        return false;
    }
    FixedValueStack* scope = ScStoredScope(owner);
    GCObject* global = nullptr;
    // The scope's outermost value is preferred; the receiver stands in as the global object only
    // when there is no usable stored scope.
    if (scope && scope->GetSize() > 0 && scope->first[0].IsObject())
        global = scope->first[0].AsObject();
    else if (receiver.IsObject())
        global = receiver.AsObject();
    // The frame returns into a local, which is moved to result only after a clean finish, so a
    // call that throws leaves the caller's value alone.
    AS3Value fresh;
    AS3Value function;
    function.SetMethodIndex(method, owner);
    if (!vm.AddFrame(function, file->GetCodeTable(), uint32_t(body), &fresh, global, scope, owner, receiver,
                     argc, argv))
        return false;
    vm.ExecuteCode(1);
    if (vm.IsExceptionPending())
        return false;
    result = std::move(fresh);
    return true;
}

bool CallScriptMethodAt(VM& vm, Traits* traits, int32_t index, const AS3Value& receiver, AS3Value& result,
                        uint32_t argc, const AS3Value* argv) {
    // An exception that is already pending would be taken for one of this call's by the test after
    // ExecuteCode.
    if (vm.IsExceptionPending())
        return false;
    AS3Value fresh;
    // From the table's call entry when it allows; otherwise the general set-up.
    Interpreter* interp = vm.GetInterpreter();
    // No entry is looked up without an interpreter, so a non-null entry implies a non-null interp;
    // the condition below relies on this.
    const ScriptEntry* entry = interp ? GetMethodCallEntry(traits, index) : nullptr;
    if (!(entry && interp->EnterScriptFrameFromNative(*entry, AS3Value(), receiver, argc, argv, &fresh)) &&
        !PushScriptMethod(vm, traits, index, receiver, &fresh, argc, argv))
        return false;
    vm.ExecuteCode(1);
    if (vm.IsExceptionPending())
        return false;
    result = std::move(fresh);
    return true;
}

// Makes a function object that closes over the frame's scope. The saved chain and the live stack
// go to the maker as two pieces, outermost values first: 2 saved and 3 stacked values make a chain
// of 5.
bool MakeScriptFunction(VM& vm, CallFrame& frame, uint32_t methodIndex, const AS3Value* scopeBase,
                        const AS3Value* scopeTop, AS3Value& out) {
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    FunctionClass* functions = FunctionClass::Get(vm);
    if (!file || !functions) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // The chain is read where it is: the maker copies it only when it differs from the last one.
    const uint32_t saved = frame.GetSavedScope() ? frame.GetSavedScope()->GetSize() : 0;
    const uint32_t stacked = scopeTop >= scopeBase ? uint32_t(scopeTop - scopeBase + 1) : 0;
    ByteCodeFunction* fn = functions->MakeByteCodeFunction(
        file, methodIndex, saved ? frame.GetSavedScope()->first : nullptr, saved, scopeBase, stacked);
    if (!fn) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // The maker's own count passes to out. Adding another would leave one that nobody releases.
    out.SetObjectNoAddRef(fn);
    return true;
}

// Makes the class object for a class record of the frame's file. The traits are searched by name
// in the file's domain first, then in the file's own list for classes that the domain does not
// answer; the class object then closes over the current scope chain.
bool MakeScriptClass(VM& vm, CallFrame& frame, uint32_t classIndex, const AS3Value* scopeBase,
                     const AS3Value* scopeTop, AS3Value& out) {
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    ScriptClassTraits* traits = nullptr;
    bool ownClass = false;
    if (abc && classIndex < abc->instanceInfos.GetSize()) {
        AbcCursor c = abc->CursorAt(abc->instanceInfos[classIndex]);
        uint32_t nameIndex = c.ReadU30();
        // Index 0 of the multiname pool is reserved and names nothing, so a class record with it
        // is refused like one out of range.
        if (!c.HasFailed() && nameIndex != 0 && nameIndex < abc->constPool.multinames.GetSize()) {
            Multiname mn = Multiname::FromAbcMultiname(*file, abc->constPool.multinames[nameIndex]);
            const Namespace* ns = mn.GetNamespace();
            // Decides whether the file may supply traits of its own below. A name in an extension
            // package may not: if the look-up does not find this very class, the call ends in
            // VerifyError. A name without a namespace counts as the file's own.
            ownClass = !ns || !IsExtensionPackage(ns->GetUri().ToCStr(), ns->GetUri().GetSize());
            traits = dynamic_cast<ScriptClassTraits*>(vm.GetClassTraits(mn, file->GetAppDomain()));
            // The look-up goes by name and may answer a class from another file or another record
            // of this one. Only traits made from this file and this index fit the byte code that
            // asked.
            if (traits && (&traits->GetFile() != file || traits->GetClassIndex() != classIndex))
                traits = nullptr;
        }
    }
    // A class whose name the domain already held (a parent's class of that name wins every
    // look-up) still gets its own traits from its file, made here on its first newclass.
    if (!traits && ownClass) {
        traits = static_cast<ScriptClassTraits*>(file->GetUnlistedClassTraits(classIndex));
        if (!traits) {
            GCPtr<ScriptClassTraits> made;
            made.Adopt(new ScriptClassTraits(vm, *file, classIndex));
            if (!made || !file->SetUnlistedClassTraits(classIndex, made.Get())) {
                vm.ThrowError(ErrorClass::kMemoryError, 1000);
                return false;
            }
            // The traits are already in the file's list at this point. If the instance part fails
            // they have to come out again, or the next newclass would find them there and skip
            // this step.
            if (!made->EnsureInstanceTraits()) {
                file->SetUnlistedClassTraits(classIndex, nullptr);
                return false;
            }
            // The plain pointer stays in use after made releases its count; the file's list is
            // what keeps the traits alive from then on.
            traits = made.Get();
        }
    }
    if (!traits) {
        Log::LogError(nullptr, "Script class %u is not in its file", classIndex);
        vm.ThrowError(ErrorClass::kVerifyError, kCallsErrorVerify);
        return false;
    }
    // This path needs the chain in one block, so the values are copied together here, whereas
    // MakeScriptFunction passes its two pieces on as they are.
    Array<AS3Value> chain;
    if (!ScCollectChain(frame, scopeBase, scopeTop, chain)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    ScriptClass* klass = traits->CreateClassObject(chain.GetData(), uint32_t(chain.GetSize()));
    if (!klass || vm.IsExceptionPending())
        return false;
    // Unlike a new function, the class object is already held by its instance traits, so out takes
    // a count of its own.
    out.SetObject(klass);
    return true;
}

// Makes the activation object of the running method. The traits are made on the first call for a
// body and kept in the file under the body number, so later calls of the same method share one
// slot layout while each gets its own object.
bool MakeActivationObject(VM& vm, CallFrame& frame, AS3Value& out) {
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    if (!file) {
        vm.ThrowError(ErrorClass::kVerifyError, kCallsErrorVerify);
        return false;
    }
    auto* traits = static_cast<ActivationTraits*>(file->GetActivationTraits(frame.GetBodyIndex()));
    if (!traits) {
        GCPtr<ActivationTraits> made;
        made.Adopt(new ActivationTraits(vm, *file, frame.GetBodyIndex()));
        if (!made || !file->SetActivationTraits(frame.GetBodyIndex(), made.Get())) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        traits = made.Get();
    }
    return traits->MakeActivation(*file, out);
}

// Makes the scope object of a catch block, with the caught variable described by the method's
// exception record. handler counts from 0 within the frame's own method body, not across the file.
bool MakeCatchObject(VM& vm, CallFrame& frame, uint32_t handler, AS3Value& out) {
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    AbcExceptionInfo info;
    bool found = false;
    if (abc && frame.GetBodyIndex() < abc->methodBodies.GetSize()) {
        AbcCursor c = abc->CursorAt(abc->methodBodies[frame.GetBodyIndex()]);
        AbcMethodBodyInfo body;
        if (DecodeMethodBodyInfo(c, body) && handler < body.exceptionCount) {
            AbcCursor e = abc->CursorAt(body.exceptionsPosition);
            // The records vary in length, so the wanted one is reached by decoding those before
            // it: for handler 2 the loop reads records 0, 1 and 2, and info keeps the last. A
            // record that fails to decode ends the loop with found false.
            for (uint32_t i = 0; i <= handler && (found = DecodeExceptionInfo(e, info)); ++i) {
            }
        }
    }
    if (!found) {
        Log::LogError(nullptr, "Script catch scope of handler %u outside its method", handler);
        vm.ThrowError(ErrorClass::kVerifyError, kCallsErrorVerify);
        return false;
    }
    // These defaults, an empty name in the public namespace, hold when the record names no
    // variable (index 0). A name or namespace that is given replaces its own default only.
    RIr::ASString name = vm.GetStringManager().CreateFromCString("");
    Namespace* ns = vm.GetPublicNamespace();
    const AbcConstPool& pool = abc->constPool;
    if (info.variableIndex != 0 && info.variableIndex < pool.multinames.GetSize()) {
        Multiname mn = Multiname::FromAbcMultiname(*file, pool.multinames[info.variableIndex]);
        if (mn.GetName().IsString())
            name = RIr::ASString(mn.GetName().AsStringNode());
        if (mn.GetNamespace())
            ns = mn.GetNamespace();
    }
    // type stays null for index 0, which byte code uses for a handler that catches every type.
    ClassTraits* type = nullptr;
    if (info.typeIndex != 0 && info.typeIndex < pool.multinames.GetSize())
        type = vm.GetClassTraits(Multiname::FromAbcMultiname(*file, pool.multinames[info.typeIndex]),
                                 file->GetAppDomain());
    // Built afresh for each catch object, not kept in the file as activation traits are.
    GCPtr<CatchInstanceTraits> traits;
    traits.Adopt(CatchInstanceTraits::MakeForHandler(vm, &name, ns, type));
    if (!traits || !traits->MakeInstance(out)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    return true;
}

// Takes the classes of a file out of its domain. The class names are read from the byte code, so
// the file must still have its AbcFile and domain when this runs; without either the loop does
// nothing.
void UnregisterScriptClasses(VMAbcFile& file) {
    AbcFile* abc = file.GetAbcFile();
    VM& vm = *file.GetVM();
    VMAppDomain* domain = file.GetAppDomain();
    for (uint32_t i = 0; abc && domain && i < abc->instanceInfos.GetSize(); ++i) {
        AbcCursor c = abc->CursorAt(abc->instanceInfos[i]);
        uint32_t nameIndex = c.ReadU30();
        // A bad record is passed over rather than ending the loop, so that the classes after it
        // are still removed.
        if (c.HasFailed() || nameIndex == 0 || nameIndex >= abc->constPool.multinames.GetSize())
            continue;
        Multiname mn = Multiname::FromAbcMultiname(file, abc->constPool.multinames[nameIndex]);
        auto* traits = dynamic_cast<ScriptClassTraits*>(vm.GetClassTraits(mn, domain));
        // The name may lead to a class that another file registered, and that one has to stay.
        // Only traits that came from this file are removed.
        if (traits && &traits->GetFile() == &file && mn.GetName().IsString())
            domain->RemoveClassTraits(mn.GetName().AsStringNode(), mn.GetNamespace(), traits);
    }
}

} // namespace AS3
} // namespace Rediduduv
