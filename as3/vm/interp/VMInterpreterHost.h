// The machine's answers to the interpreter: multinames of a file's table, slot and property
// access, scope and global searches and property calls through the object model, and catch-type
// tests. Errors the object model raises on the machine are handed on to the interpreter. Each
// answer that may run native code is an entry from script into it (NativeEntry): memory the
// native code could not get reaches script as MemoryError #1000. Game thread only.
#pragma once

#include "as3/vm/interp/InterpreterHost.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"

namespace Rediduduv {
namespace AS3 {

class AS3Object;
struct SlotInfo;
class VM;

class VMInterpreterHost : public InterpreterHost {
public:
    enum : int32_t {
        kErrorNotAFunction = 1006,
        kErrorReadOnPrimitive = 1069,
        kErrorWriteOnPrimitive = 1056,
        kErrorDeleteOnPrimitive = 1120,
        kErrorDeleteByList = 1119,
        kErrorVerify = 1001,
        kErrorCallOnSealed = 1069,
        kErrorNoSuperBinding = 1070,
        kErrorSuperProperty = 1035,
        kErrorGetterOnGlobal = 1034,
        kErrorMethodNotConstructor = 1064,
        kErrorNotAConstructor = 1007,
        kErrorNullObject = 1009,
    };

    explicit VMInterpreterHost(VM& vm) : vm_(vm) {}

    // A real error object of the class, made by the machine.
    void MakeError(ErrorClass cls, const ErrorInfo& info, AS3Value& out) override;
    bool CatchTypeMatches(CallFrame& frame, CatchTypeRecord& type, const AS3Value& value) override;
    bool TakeModelError(Interpreter& interp) override { return Forward(interp); }
    // The class and number of value when it is the error this host made or handed on last
    // (an identity test only; the object is not held). Unchanged otherwise.
    void ClassifyError(const AS3Value& value, ErrorClass& cls, int32_t& number) const;
    void CallObject(Interpreter& interp, GCObject* function, AS3Value& thisValue, AS3Value& result,
                    uint32_t& argc, AS3Value* argv, bool nativeCaller) override;
    ClassTraits* ResolveTypeOperand(Interpreter& interp, CallFrame& frame, uint32_t nameIndex) override;
    void NewFunction(Interpreter& interp, CallFrame& frame, uint32_t methodIndex, AS3Value& out) override;
    void NewClass(Interpreter& interp, CallFrame& frame, uint32_t classIndex, AS3Value& out) override;
    void NewFrameScope(Interpreter& interp, CallFrame& frame, bool catchScope, uint32_t handler,
                       AS3Value& out) override;

    bool GetOperandMultiname(Interpreter& interp, CallFrame& frame, uint32_t index, Multiname& out) override;
    const Multiname* FindOperandMultiname(CallFrame& frame, uint32_t index) override;
    bool ReadRuntimeParts(Interpreter& interp, AS3Value*& top, Multiname& mn) override;
    void GetSlot(Interpreter& interp, GCObject* object, uint32_t id, AS3Value& out) override;
    void SetSlot(Interpreter& interp, GCObject* object, uint32_t id, const AS3Value& value) override;
    void GetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                     AS3Value& out) override;
    void SetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                     const AS3Value& value, bool init) override;
    void DeleteProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                        bool& out) override;
    void FindProperty(Interpreter& interp, CallFrame& frame, const Multiname& mn, AS3Value& out) override;
    void FindPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t index, ScopeSiteRecord* site,
                        const Multiname& mn, AS3Value& out) override;
    bool FindPropertyRemembered(Interpreter& interp, CallFrame& frame, uint32_t index, const ScopeSiteRecord& site,
                                bool lex, AS3Value& out) override;
    void CallProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn, AS3Value& result,
                      uint32_t argc, AS3Value* argv) override;
    bool HasScriptObjects() const override { return true; }
    ClassTraits* GetObjectClass() override { return vm_.GetBuiltinClassTraits(VM::kClassObject); }
    ScriptEntry* GetMethodEntry(Traits* traits, int32_t index) override;
    bool FillScopeSite(Interpreter& interp, CallFrame& frame, uint32_t nameIndex, bool lex,
                       ScopeSiteRecord& site) override;
    void FillScopeRead(CallFrame& frame, uint32_t nameIndex, GCObject* object, ScopeSiteRecord& site) override;
    bool SetElement(Interpreter& interp, GCObject* object, uint32_t index, const AS3Value& value) override;
    bool ReadCachedStringProperty(Interpreter& interp, CallFrame& frame, uint32_t nameIndex,
                                  const AS3Value& receiver, const PropertySiteRecord& site,
                                  AS3Value& out) override;
    uint64_t ResolveCallSite(CallFrame& frame, uint32_t nameIndex, GCObject* receiver) override;
    // The method's entry when the machine makes one.
    uint64_t NativeSiteTarget(const NativeMethodDesc& method) override;
    uint64_t ResolveValueCallSite(CallFrame& frame, uint32_t nameIndex, const AS3Value& receiver,
                                  uint64_t& serial) override;
    const ScriptEntry* GetKeptPrototypeEntry(const CallSiteRecord& site, GCObject* receiver,
                                             const AS3Value*& fn) override;
    bool HoldsKeptPrototypeNative(const CallSiteRecord& site, GCObject* receiver) override;
    const ScriptEntry* GetConstructEntry(CallFrame& frame, uint32_t nameIndex, ConstructSiteRecord& site,
                                         GCObject* holder) override;
    bool MakeConstructedObject(const ScriptEntry& entry, AS3Value& out) override;
    const ScriptEntry* GetSuperConstructEntry(CallFrame& frame, bool& nothing) override;
    void CallPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t nameIndex, CallSiteRecord* site,
                        const AS3Value& receiver, const Multiname& mn, AS3Value& result, uint32_t argc,
                        AS3Value* argv) override;
    void SetPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t nameIndex, WriteSiteRecord* site,
                       const AS3Value& receiver, const Multiname& mn, const AS3Value& value, bool init) override;

    void CallValue(Interpreter& interp, const AS3Value& function, const AS3Value& self, AS3Value& result,
                   uint32_t argc, AS3Value* argv) override;
    void CallNative(Interpreter& interp, const NativeMethodDesc& method, const AS3Value& self,
                    AS3Value& result, uint32_t argc, AS3Value* argv) override;
    void CallNativeDirect(Interpreter& interp, const NativeMethodDesc& method, const AS3Value& self,
                          AS3Value& result, uint32_t argc, AS3Value* argv) override;
    void SettleNativeCall(Interpreter& interp, uint32_t frames) override;
    void ConstructObject(Interpreter& interp, GCObject* constructor, AS3Value& result, uint32_t argc,
                         AS3Value* argv) override;
    void CallPropertyLex(Interpreter& interp, const AS3Value& receiver, const Multiname& mn, AS3Value& result,
                         uint32_t argc, AS3Value* argv) override;
    void ConstructProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                           AS3Value& result, uint32_t argc, AS3Value* argv) override;
    void CallByMethodIndex(Interpreter& interp, CallFrame& frame, bool super, MethodCallForm form,
                           const AS3Value& receiver, int32_t index, AS3Value& result, uint32_t argc,
                           AS3Value* argv, uint32_t given) override;
    void CallSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver, const Multiname& mn,
                   AS3Value& result, uint32_t argc, AS3Value* argv) override;
    void ConstructSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver, uint32_t argc,
                        AS3Value* argv) override;
    void NewObject(Interpreter& interp, AS3Value* pairs, uint32_t pairCount, AS3Value& out) override;
    // Vector.<T>: the class of the element type; TypeError 1127 for another generic type.
    void ApplyType(Interpreter& interp, GCObject* factory, AS3Value& result, uint32_t argc,
                   AS3Value* argv) override;
    void NewArray(Interpreter& interp, AS3Value* values, uint32_t count, AS3Value& out) override;
    void NewArgumentList(Interpreter& interp, const AS3Value* values, uint32_t count, const AS3Value* callee,
                         AS3Value& out) override;
    void NewScopeObject(Interpreter& interp, Traits* traits, AS3Value& out) override;
    void GetPropertyCached(Interpreter& interp, const AS3Value& receiver, const Multiname& mn, AS3Value& out,
                           PropertySiteRecord* site) override;
    bool ReadCachedProperty(Interpreter& interp, CallFrame& frame, uint32_t nameIndex, GCObject* object,
                            const PropertySiteRecord& site, AS3Value& out) override;
    const RIr::ASStringEntry* GetOperandNameEntry(CallFrame& frame, uint32_t index) override;
    void GetSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver, const Multiname& mn,
                  AS3Value& out) override;
    void SetSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver, const Multiname& mn,
                  const AS3Value& value) override;
    void GetSlotIndex(Interpreter& interp, GCObject* object, uint32_t index, AS3Value& out) override;
    bool SlotHoldsString(GCObject* object, uint32_t slot, bool byIndex,
                         const RIr::ASStringEntry* entry) override;
    void SetSlotIndex(Interpreter& interp, GCObject* object, uint32_t index, const AS3Value& value,
                      bool init) override;
    void GetByIndex(Interpreter& interp, GCObject* object, uint32_t index, AS3Value& out) override;
    ClassTraits* GetClassOfValue(const AS3Value& value) override;
    bool IsOfType(const AS3Value& value, ClassTraits* type) override;
    bool CoerceToClass(Interpreter& interp, ClassTraits* type, AS3Value& value) override;
    bool InstanceOf(Interpreter& interp, const AS3Value& value, const AS3Value& type, bool& out) override;
    bool HasPropertyIn(Interpreter& interp, const AS3Value& name, const AS3Value& object, bool& out) override;
    uint32_t NextIndex(Interpreter& interp, const AS3Value& object, uint32_t index) override;
    void NextNameOrValue(Interpreter& interp, const AS3Value& object, uint32_t index, bool value,
                         AS3Value& out) override;
    bool HasNext2(Interpreter& interp, AS3Value& object, uint32_t& index) override;
    void GetDescendants(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                        AS3Value& out) override;
    bool EscapeXmlElement(Interpreter& interp, AS3Value& value) override;

protected:
    // An error object the machine raised by number is handed on to the interpreter as it is.
    virtual void OnErrorForwarded(ErrorClass cls, int32_t number) {
        (void)cls;
        (void)number;
    }

private:
    // The scope search, filling fill (when given) with where it found the name when that can be
    // remembered (its version stays 0 otherwise).
    void SearchScopes(Interpreter& interp, CallFrame& frame, const Multiname& mn, AS3Value& out, ScopeFind* fill);
    // The base traits of a super access: of the frame's origin traits, else of the receiver's.
    Traits* SuperTraits(CallFrame& frame, const AS3Value& receiver) const;
    // Reads a binding through traits' own method table (a super read runs the base's getter).
    bool ReadBinding(Traits* traits, SlotInfo& slot, int64_t index, const AS3Value& holder, AS3Value& out);
    // A getter of String's traits read by a fixed name from a String, the site's cache filled;
    // false (nothing done) for any other binding.
    bool ReadStringGetter(Interpreter& interp, const AS3Value& receiver, const Multiname& mn, AS3Value& out,
                          PropertySiteRecord* site);
    // The object a primitive enumerates: the first prototype of its classes with an entry.
    AS3Object* PrimitiveEnumerationObject(const AS3Value& value);
    // Calls entry index of traits' own table (a script method runs as the traits' own, so a
    // super access never reaches an override).
    bool CallTableEntry(Traits* traits, int32_t index, const AS3Value& receiver, AS3Value& result,
                        uint32_t argc, AS3Value* argv);
    // The rest of a call by name on an object from its look-up, as the object's own call by name
    // does it, with a script function's frame only pushed (the loop runs it in this activation).
    // Only for classes without a call rule of their own (HasOwnCallRule).
    // keep (when given) remembers a script function found on the receiver's class prototype
    // under the name mn.
    void CallFoundProperty(Interpreter& interp, AS3Object& object, const AS3Value& receiver,
                           const Multiname& mn, const PropRef& ref, AS3Value& result, uint32_t argc,
                           AS3Value* argv, CallSiteRecord* keep = nullptr);
    // The function a call site remembers from its class prototype, entered; false with nothing
    // done when the site does not hold for this receiver.
    bool CallKeptPrototypeFunction(Interpreter& interp, const CallSiteRecord& site, AS3Object& object,
                                   const AS3Value& receiver, AS3Value& result, uint32_t argc, AS3Value* argv);
    // Moves an error pending on the machine to the interpreter; true when there was one.
    bool Forward(Interpreter& interp) { return vm_.IsExceptionPending() && ForwardPending(interp); }
    bool ForwardPending(Interpreter& interp);

    // Held through an answer that may run native code, which also catches std::bad_alloc
    // (OutOfMemory, where: the answer's name): on the way out, requests the heap refused since
    // the entry that nothing reported end as MemoryError #1000 (VM::RaiseAllocationFailures).
    class NativeEntry {
    public:
        NativeEntry(VMInterpreterHost& host, Interpreter& interp)
            : host_(host), interp_(interp), failures_(Memory::ThreadFailureCount()) {}
        ~NativeEntry() {
            if (Memory::ThreadFailureCount() != failures_) [[unlikely]]
                host_.RaiseAllocationFailures(interp_, failures_);
        }
        NativeEntry(const NativeEntry&) = delete;
        NativeEntry& operator=(const NativeEntry&) = delete;

    private:
        VMInterpreterHost& host_;
        Interpreter& interp_;
        const uint32_t failures_;
    };
    void RaiseAllocationFailures(Interpreter& interp, uint32_t before);
    void OutOfMemory(Interpreter& interp, const char* where);

    VM& vm_;
    ErrorClass lastClass_ = ErrorClass::kError;
    int32_t lastNumber_ = 0;
    const GCObject* lastError_ = nullptr;
};

} // namespace AS3
} // namespace Rediduduv
