// The class Function and the function objects: the empty function, functions of byte-code method
// bodies with their captured scope chain, thunk functions over a native method and guarded thunk
// functions that accept only receivers of one class. The Function class traits keep one instance
// traits per callable form (function objects, native values, thunk functions, method-index
// values, method-table values), each with its own length. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/machine/VMHash.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"

namespace Rediduduv {
namespace AS3 {

class FunctionClass;

// The common part of every function object. new f() makes a plain object whose prototype is
// f's "prototype" object at that moment. That object is made when script first reaches it, so a
// closure made in a loop costs one block.
class FunctionObject : public Instance {
public:
    explicit FunctionObject(InstanceTraits* traits);
    ~FunctionObject() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // The empty function: the result stays undefined.
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;

    virtual uint32_t GetLength() const { return 0; }
    // The instance traits of the declared result class; null for any type (and when the class
    // cannot be found, with ReferenceError 1014 pending).
    virtual InstanceTraits* GetResultTraits() { return nullptr; }
    // The traits recorded as the origin of a call of the function.
    virtual InstanceTraits* GetOriginTraits() const;
    // "Function-0": the empty function has no method to number.
    RIr::ASString GetTraitsName() const override;

    // The "prototype" property: any object, or null; undefined when script set it so. The
    // fresh plain object is made on the first read.
    AS3Object* GetPrototypeObject() {
        if (!prototypeSet_)
            MakeFreshPrototype();
        return static_cast<AS3Object*>(prototype_.Get());
    }
    void SetPrototypeObject(AS3Object* prototype) {
        prototype_ = prototype;
        prototypeUndefined_ = false;
        prototypeFresh_ = false;
        prototypeSet_ = true;
    }
    void SetPrototypeUndefined() {
        prototype_ = nullptr;
        prototypeUndefined_ = true;
        prototypeFresh_ = false;
        prototypeSet_ = true;
    }
    // The function's own first prototype gets its "constructor" (this function, not enumerable)
    // when script first reaches it: through the property or through new.
    void CompleteFreshPrototype();
    bool IsPrototypeUndefined() const { return prototypeUndefined_; }

private:
    // The class whose instances new makes: plain objects that see prototype_ first.
    ClassTraits* GetConstructTraits();
    void MakeFreshPrototype();

    GCPtr<> prototype_;
    GCPtr<ClassTraits> constructTraits_;
    GCObject* constructPrototype_ = nullptr; // the prototype constructTraits_ were made for; not counted
    bool prototypeUndefined_ = false;
    bool prototypeFresh_ = true;
    bool prototypeSet_ = false; // the fresh object was made, or script set the property
};

// Runs a byte-code method body for a function: the owner of the interpreter installs it.
using ByteCodeCaller = bool (*)(VM& vm, class ByteCodeFunction& function, const AS3Value& self,
                                AS3Value& result, uint32_t argc, AS3Value* argv);

class FunctionInstanceTraits;

// The scope chain functions of one method body captured (the defining frame's saved chain, then
// its scope stack, bottom first) with the call entry they run from. Never changes once made, so
// the functions a frame makes under the same scope values share it: a closure made in a loop
// takes the chain of the one made before.
class CapturedScope : public GCObject {
public:
    // One reference for the caller; null when memory ran out.
    static CapturedScope* Make(VM& vm, FunctionInstanceTraits* owner, const AS3Value* saved,
                               uint32_t savedCount, const AS3Value* scope, uint32_t scopeCount);
    ~CapturedScope() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // The same objects in the same places (other values never match: nothing is compared deeply).
    bool Holds(const AS3Value* saved, uint32_t savedCount, const AS3Value* scope, uint32_t scopeCount) const;

    uint32_t GetCount() const { return count_; }
    const AS3Value* GetValues() const { return values_; }
    // Made on the first call of one of its functions; null when the method has no body.
    ScriptEntry* GetCallEntry(GCObject* file, uint32_t methodIndex);

private:
    CapturedScope(VM& vm, FunctionInstanceTraits* owner, AS3Value* values, uint32_t count);

    GCPtr<FunctionInstanceTraits> owner_;
    AS3Value* values_; // the block's tail
    uint32_t count_;
    bool entryMade_ = false;
    ScriptEntry* entry_ = nullptr;
    FixedValueStack* view_ = nullptr;
};

// A function of a byte-code method body: the method, its file and the scope chain captured when
// it was made.
class ByteCodeFunction final : public FunctionObject {
public:
    ByteCodeFunction(InstanceTraits* traits, GCObject* file, uint32_t methodIndex);
    ~ByteCodeFunction() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // A receiver of undefined or null becomes the chain's first value (the global object of the
    // defining script) when the chain is not empty.
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // The parameter count of the method's signature.
    uint32_t GetLength() const override;
    InstanceTraits* GetResultTraits() override;
    RIr::ASString GetTraitsName() const override;

    // Its frames are set up from this entry: the body, the captured chain as the saved scope.
    ScriptEntry* GetCallEntry() override;
    // The same, inline once made (a call site's path, reached by IsByteCodeFunction).
    ScriptEntry* GetMadeCallEntry() { return entry_ ? entry_ : MakeCallEntry(); }
    // Entries asked for out of line (made, or asked through the virtual call), for all machines
    // (game thread only).
    static uint64_t GetEntryLookupCount() { return entryLookups_; }

    GCObject* GetFile() const { return file_.Get(); }
    uint32_t GetMethodIndex() const { return methodIndex_; }
    uint32_t GetScopeCount() const { return scope_ ? scope_->GetCount() : 0; }
    const AS3Value* GetScopeValues() const { return scope_ ? scope_->GetValues() : nullptr; }
    const CapturedScope* GetCapturedScope() const { return scope_.Get(); }
    // Takes one reference to the chain.
    void SetCapturedScope(CapturedScope* scope) {
        scope_ = scope;
        entry_ = nullptr;
    }

    static void SetCaller(ByteCodeCaller caller);

private:
    ScriptEntry* MakeCallEntry();

    static uint64_t entryLookups_;

    GCPtr<> file_;
    uint32_t methodIndex_;
    GCPtr<CapturedScope> scope_;
    ScriptEntry* entry_ = nullptr; // the chain's, once asked for
};

// The call entry of a function object: a byte-code function's read inline once made, without the
// virtual call; any other object asks its class (null but for byte-code functions).
inline ScriptEntry* CallEntryOf(AS3Object& object) {
    if (object.IsByteCodeFunction())
        return static_cast<ByteCodeFunction&>(object).GetMadeCallEntry();
    return object.GetCallEntry();
}

// A function object over a native method; the origin traits take no part in the call.
class ThunkFunction : public FunctionObject {
public:
    ThunkFunction(InstanceTraits* traits, const NativeMethodDesc* method, InstanceTraits* origin);
    ~ThunkFunction() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // Runs the method into a fresh value, then hands it to result.
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    uint32_t GetLength() const override { return NativeMethodLength(*method_); }
    InstanceTraits* GetOriginTraits() const override { return origin_.Get(); }
    // "Function-" and the number of the native method.
    RIr::ASString GetTraitsName() const override;

    const NativeMethodDesc* GetMethod() const { return method_; }

private:
    const NativeMethodDesc* method_;
    GCPtr<InstanceTraits> origin_;
};

// A thunk function that runs only for receivers of its class (its subclasses, or classes that
// implement it); any other receiver raises TypeError 1034 and nothing runs.
class GuardedThunkFunction : public ThunkFunction {
public:
    GuardedThunkFunction(InstanceTraits* traits, Class* receiverClass, const NativeMethodDesc* method,
                         InstanceTraits* origin)
        : ThunkFunction(traits, method, origin), receiverClass_(receiverClass) {}

    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    Class* GetReceiverClass() const { return receiverClass_; }

private:
    Class* receiverClass_; // not counted: the class outlives its prototype's functions
};

// Instance traits of function objects: the class's own, or those of one method body (shared by
// every function made from it).
class FunctionInstanceTraits : public InstanceTraits {
public:
    FunctionInstanceTraits(VM& vm, const NativeClassDesc& desc);
    FunctionInstanceTraits(VM& vm, const NativeClassDesc& desc, GCObject* file, int32_t methodIndex);
    ~FunctionInstanceTraits() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // An empty function.
    bool MakeInstance(AS3Value& out) override;
    void RunConstructor(AS3Object*, uint32_t, AS3Value*) override {}
    GCObject* GetAbcFile() const override { return file_.Get(); }

    int32_t GetMethodIndex() const { return methodIndex_; }
    // The chain the last function of these traits captured; not counted (the chain forgets
    // itself here when it dies).
    CapturedScope* GetLastScope() const { return lastScope_; }
    void SetLastScope(CapturedScope* scope) { lastScope_ = scope; }

private:
    int32_t methodIndex_ = 0;
    GCPtr<> file_;
    CapturedScope* lastScope_ = nullptr;
};

// The class traits of Function with the traits of the other callable forms.
class FunctionClassTraits : public ClassTraits {
public:
    FunctionClassTraits(VM& vm, const NativeClassDesc& desc) : ClassTraits(vm, desc) {}
    ~FunctionClassTraits() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // Callable values and function objects pass unchanged; the rest as for any class.
    bool Coerce(const AS3Value& value, AS3Value& out) const override;

    InstanceTraits* GetThunkValueTraits() const { return thunkValue_.Get(); }
    InstanceTraits* GetThunkFunctionTraits() const { return thunkFunction_.Get(); }
    InstanceTraits* GetMethodIndexValueTraits() const { return methodIndexValue_.Get(); }
    InstanceTraits* GetVTableIndexValueTraits() const { return vtableIndexValue_.Get(); }

private:
    friend ClassTraits* MakeFunctionClass(VM& vm, const NativeClassDesc& desc);

    GCPtr<InstanceTraits> thunkValue_;
    GCPtr<InstanceTraits> thunkFunction_;
    GCPtr<InstanceTraits> methodIndexValue_;
    GCPtr<InstanceTraits> vtableIndexValue_;
};

// The class object of Function: calling it constructs; constructing it without arguments gives
// an empty function, with any argument EvalError 1066 (nothing is compiled at run time).
class FunctionClass : public ConstructingClass {
public:
    explicit FunctionClass(ClassTraits* traits) : ConstructingClass(traits) {}

    // The machine's Function class object; null before it exists.
    static FunctionClass* Get(VM& vm);

    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // An empty function.
    AS3Object* MakePrototype() override;
    // Object's part, then toString, toLocaleString, apply and call, then "constructor".
    void InitPrototype(AS3Object* prototype) override;

    // Makers: one reference for the caller; null when memory ran out.
    ByteCodeFunction* MakeByteCodeFunction(GCObject* file, uint32_t methodIndex, const AS3Value* saved,
                                           uint32_t savedCount, const AS3Value* scope, uint32_t scopeCount);
    ThunkFunction* MakeThunkFunction(const NativeMethodDesc* method, InstanceTraits* origin);
    GuardedThunkFunction* MakeGuardedThunkFunction(Class* receiverClass, const NativeMethodDesc* method,
                                                   InstanceTraits* origin);
    // Every thunk method of k's instance traits as a function stored on prototype (not
    // enumerable): guarded by k (TypeError 1034 for another receiver) or, unguarded, running on
    // whatever receiver it is called with.
    void AddThunkMethods(Class& k, AS3Object* prototype, bool guarded);
    // The traits of a method body in file, made on first use and kept per pair of file and index.
    FunctionInstanceTraits* GetMethodTraits(GCObject* file, uint32_t methodIndex);

    FunctionClassTraits* GetFunctionClassTraits() const {
        return static_cast<FunctionClassTraits*>(GetClassTraits());
    }

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    ~FunctionClass() override;

private:
    // Keyed by the file's address and the method index; the traits hold the file.
    HashTable<Key16, GCPtr<FunctionInstanceTraits>, Key16KeyHash> methodTraits_;
};

// The function object a value holds, or null (callable values of other forms, other objects).
FunctionObject* AsFunctionObject(const AS3Value& value);

// The number that names a native method in function texts ("Function-" and the number).
uint32_t NativeMethodNumber(const NativeMethodDesc* method);

// The Function class record and its factory; the machine makes the class at start.
extern const NativeClassDesc kFunctionClassDesc;
ClassTraits* MakeFunctionClass(VM& vm, const NativeClassDesc& desc);

} // namespace AS3
} // namespace Rediduduv
