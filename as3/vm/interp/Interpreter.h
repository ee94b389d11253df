// The word-code interpreter: the machine's execution state (the three value-stack windows, the
// frame stack, the pending exception), frame set-up and pop, the dispatch loop, calls by value
// kind, error raising and the handler search. The machine owns one and forwards its
// ExecuteCode, CallFunction, AddFrame and Throw operations here. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/ChunkedValueStack.h"
#include "as3/vm/interp/InterpreterHost.h"
#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/interp/SiteTable.h"
#include "as3/vm/interp/WordCode.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class AS3Object;
class StringManager;
class VMInterface;
class BorrowedOperand;
struct ScriptEntry;
struct NativeCallEntry;

class Interpreter {
public:
    enum : int32_t {
        kErrorOutOfMemory = 1000,
        kErrorVerify = 1001,
        kErrorNotAFunction = 1006,
        kErrorNullObject = 1009,
        kErrorUndefinedObject = 1010,
        kErrorStackOverflow = 1023,
        kErrorScriptTimeout = 1502,
        kErrorPropertyNotFound = 1065,
        kErrorRuntimeNamespaceOnly = 1078,
        kErrorNotAConstructor = 1007,
        kErrorMethodNotConstructor = 1064,
        kErrorCoerce = 1034,
        kErrorCoerceNoClass = 1069,
        kErrorNoClass = 1014,
        kErrorInstanceOfType = 1040,
        kErrorNotAClass = 1041,
        kErrorSameRegisters = 1124,
        kErrorNotXml = 1123,
        kErrorDescendantsOfNonObject = 1016,
        kErrorScopeIndex = 2006,
    };

    Interpreter(VMInterface& vm, InterpreterHost& host);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Runs the top frames until count of them are gone; answers the count still owed when the
    // frame stack empties first (at once, running nothing, when it is empty on entry).
    uint32_t ExecuteCode(uint32_t count);

    // Pushes and sets up a frame for a method body; false (with Error #1023 pending past 1,024
    // frames, or another error) when it is not ready to run.
    bool AddFrame(const AS3Value& function, MethodCodeTable* file, uint32_t bodyIndex, AS3Value* result,
                  GCObject* globalObject, FixedValueStack* savedScope, Traits* originTraits,
                  const AS3Value& thisValue, uint32_t argc, const AS3Value* argv, bool argumentsReady);
    // How many pushes the frame limit has refused so far: work run on demand (an initialiser)
    // tells by it whether the depth it was asked at, not its own code, cut it short.
    uint32_t GetFrameLimitRefusals() const { return frameLimitRefusals_; }
    // Releases the top frame's windows and restores the caller's.
    void PopFrame();
    // Sets a frame up from entry over values on the operand stack, without a look-up, a copy or
    // an allocation while the stacks' chunks have room: the receiver (register 0; a null or
    // undefined one gives the global object, or a function's first scope value) and argc
    // arguments after it (the parameter registers) are moved in, function (when given) is moved
    // into the frame. The values from first up leave the caller's stack; with keepResult first
    // becomes the callee's result slot, else the result is dropped. False when the entry needs
    // the general set-up (argument completion or checks, a body not yet translated, a full frame
    // stack): nothing has changed then.
    bool EnterScriptFrame(const ScriptEntry& entry, AS3Value* first, AS3Value* receiver, uint32_t argc,
                          bool keepResult, AS3Value* function);
    // The same set-up for a caller outside the loop (the class library calling a callback):
    // receiver and arguments are copied from the caller's values, the frame returns into
    // *result, and function is kept by the frame. The frame is only pushed; the caller runs it
    // (ExecuteCode(1)). False, with nothing changed, where EnterScriptFrame would decline or an
    // exception is pending.
    bool EnterScriptFrameFromNative(const ScriptEntry& entry, const AS3Value& function,
                                    const AS3Value& receiver, uint32_t argc, const AS3Value* argv,
                                    AS3Value* result);
    // A script function the class library calls again and again (a sort's compare function, an
    // iteration's callback: ScriptCallback): what each call's frame is set up from, checked and
    // resolved once for the whole sort or iteration. The plan holds register 0's value with one
    // count for all its frames (a method closure's object, which keeps its class's scope and
    // file); the caller keeps a function object, and with it its scope and file.
    struct CallbackPlan {
        MethodBodyRecord* body = nullptr; // null: no plan, every call is the general one
        ScriptEntry entry;                // a copy: a method table may drop its own
        GCObject* global = nullptr;
        AS3Value receiver;
        uint32_t argc = 0;  // the arguments each call passes
        uint32_t given = 0; // of those, the ones the parameters take
        // The frames' state: register 0 (a body that never writes it) and the parameter registers
        // (one that writes none and converts none) stay the caller's, taken without counts.
        uint8_t state = kFrameSetUp;
    };
    // Fills plan for calls of function (a function object or a method closure, which runs on its
    // own object) with argc arguments on receiver (null or undefined: the function's own);
    // false, with plan left empty, where each call must take the general path (another kind of
    // function, a body not translated, an arguments object or rest array, a count the body does
    // not take without a check, a pending exception). Counts one native entry.
    bool PrepareCallback(const AS3Value& function, const AS3Value& receiver, uint32_t argc, CallbackPlan& plan);
    enum class CallbackRun : uint8_t { kReturned, kThrew, kDeclined };
    // One call of a planned callback: a frame set up from plan over plan.argc values argv points
    // at (taken without counts where the plan's state leaves them to the caller, which keeps them
    // alive until the call returns) and run to its return into result. kThrew leaves the
    // exception pending here; kDeclined (a full frame stack, no memory for the frame) changes
    // nothing and the general call must run.
    CallbackRun RunCallback(const CallbackPlan& plan, const AS3Value* const* argv, AS3Value& result);
    // Script entered from native code: a frame of EnterScriptFrameFromNative, a callback plan
    // (one, however many calls it makes).
    uint64_t GetNativeEntryCount() const { return nativeEntries_; }
    // Frames set up from callback plans.
    uint64_t GetCallbackCallCount() const { return callbackCalls_; }
    // Callbacks set up for a sort or an iteration (one each, however many calls it makes).
    uint64_t GetCallbackSetupCount() const { return callbackSetups_; }
    void CountCallbackSetup() { ++callbackSetups_; }
    // Arguments of native callers given a count of their own in their frames' registers.
    uint64_t GetArgumentCopyCount() const { return argumentCopies_; }
    // Argument values copied with a count of their own by the general set-up (into registers,
    // rest and arguments arrays) and into the lists of frames set up from call entries. A
    // frame laid over its caller's pushed arguments copies none into registers.
    uint64_t GetScriptArgumentCopyCount() const { return scriptArgumentCopies_; }
    void NoteScriptArgumentCopies(uint64_t count) { scriptArgumentCopies_ += count; }
    // Native methods and getters call sites called so far (those the loop did not answer itself).
    uint64_t GetNativeSiteCallCount() const { return nativeSiteCalls_; }
    // Of those, the calls made through the method's entry (arguments taken as they lay).
    uint64_t GetNativeEntryCallCount() const { return nativeEntryCalls_; }
    // constructpropcache (operands at ip) of a script class the host answers for through the
    // site: the object is made in the holder's place and the constructor's frame entered, which
    // returns to it. False with nothing changed otherwise.
    bool EnterConstructor(CallFrame& frame, const CodeWord* ip, ConstructSiteRecord& site);
    // constructsuper of argc arguments: 1 when the base constructor's frame was entered, 2 when
    // the base constructor runs nothing (the receiver and arguments are popped), 0 with nothing
    // changed for the general path. The base constructor's registers start over the receiver
    // the caller pushed; argKinds as for EnterScriptFrameTyped.
    int EnterSuperConstructor(CallFrame& frame, uint32_t argc, uint32_t argKinds = 0);
    // EnterScriptFrame from a call site that knows its arguments' kinds (argKinds: ArgumentKind,
    // four bits each): arguments of exactly the declared kinds start the body after its
    // parameter conversions.
    bool EnterScriptFrameTyped(const ScriptEntry& entry, AS3Value* first, AS3Value* receiver, uint32_t argc,
                               bool keepResult, AS3Value* function, uint32_t argKinds);
    // Memory the frame set-up took so far: value-stack chunks, frame pages, argument arrays. A
    // steady run of calls takes none.
    uint64_t GetFrameSetupAllocations() const;
    void NoteFrameSetupAllocation() { ++setupAllocations_; }
    // Frames entered after their parameter conversions (the call site knew the kinds).
    uint64_t GetTypedEntryCount() const { return typedEntries_; }
    // Frames whose registers were set up over the caller's pushed receiver and arguments.
    uint64_t GetInPlaceEntryCount() const { return inPlaceEntries_; }
    // Calls through a function value read from a register without a count (callborrowed) that
    // entered their frame so.
    uint64_t GetBorrowedCallCount() const { return borrowedCalls_; }
    // Of those, calls whose receiver was pushed without a count and stayed so: register 0 of a
    // function's frame, or the receiver a method closure replaced.
    uint64_t GetBorrowedReceiverCount() const { return borrowedReceivers_; }
    // Calls by name of a function on the receiver's class prototype entered from the site's
    // memory, in place, without taking the name.
    uint64_t GetKeptPrototypeEntryCount() const { return keptPrototypeEntries_; }
    // Of those, constructors whose register 0 is the caller's place of the new object.
    uint64_t GetInPlaceConstructCount() const { return inPlaceConstructs_; }
    // Scope searches by name so far (those no remembered search answered).
    uint64_t GetScopeSearchCount() const { return scopeSearches_; }
    // getproperty reads a remembered getlex took at once with the slot it kept (no name read).
    uint64_t GetScopeReadCount() const { return scopeReads_; }
    // Name operands copied for an access (every form but a String or number run-time name in a
    // namespace set, which is read in place).
    uint64_t GetOperandNameCopyCount() const { return operandNameCopies_; }
    // Slot writes by index the loop left to the host (every write the tracer could not prove
    // needs no conversion).
    uint64_t GetGeneralSlotWriteCount() const { return generalSlotWrites_; }
    // Element writes by a whole-number index the loop handed to the object (anything but an
    // Array's dense part).
    uint64_t GetElementObjectWriteCount() const { return elementObjectWrites_; }
    // Equality tests (==, !=, ===, !== and their branches) that called the general comparison.
    uint64_t GetEqualityCallCount() const { return equalityCalls_; }
    // Coercions to a class (coerce and its register form) that called the host.
    uint64_t GetCoerceCallCount() const { return coerceCalls_; }
    // How often each family's fast path ended by each exit (hits only where RD_SITE_HIT_COUNTS).
    uint64_t GetSiteCount(SiteFamily family, SiteExit exit) const { return siteCounts_[family][exit]; }
    void CountSite(SiteFamily family, SiteExit exit) { ++siteCounts_[family][exit]; }
    void CountSiteHit(SiteFamily family) {
#if RD_SITE_HIT_COUNTS
        ++siteCounts_[family][kSiteHit];
#else
        (void)family;
#endif
    }
    void CountSiteExit(SiteFamily family, SiteExit exit) {
        if (exit == kSiteHit)
            CountSiteHit(family);
        else
            CountSite(family, exit);
    }

    // Calls a value by its kind; result receives the return value.
    void CallFunction(const AS3Value& function, AS3Value& thisValue, AS3Value& result, uint32_t& argc,
                      AS3Value* argv, bool nativeCaller);

    // The handler's target word index for an exception pending at position, or -1 (pending).
    int32_t FindExceptionHandler(uint32_t position, CallFrame& frame);
    // Keeps the caller's default XML namespace in the callee's new frame.
    void SaveXmlNamespace(CallFrame& frame);
    // Raises the error that ends script for a quit, in place of any pending one.
    void RaiseQuitError();

    void ThrowErrorOfClass(ErrorClass cls, int32_t id, std::initializer_list<ErrorArg> args = {});
    void ThrowError(int32_t id) { ThrowErrorOfClass(ErrorClass::kError, id); }
    void ThrowTypeError(int32_t id) { ThrowErrorOfClass(ErrorClass::kTypeError, id); }
    void ThrowReferenceError(int32_t id) { ThrowErrorOfClass(ErrorClass::kReferenceError, id); }
    void ThrowVerifyError(int32_t id) { ThrowErrorOfClass(ErrorClass::kVerifyError, id); }
    void ThrowArgumentError(int32_t id) { ThrowErrorOfClass(ErrorClass::kArgumentError, id); }
    void ThrowRangeError(int32_t id) { ThrowErrorOfClass(ErrorClass::kRangeError, id); }
    // Makes value the pending exception (the previous one is released).
    void SetPendingException(const AS3Value& value);
    void ClearPendingException();
    // After an operand conversion failed: the error the object model raised becomes this
    // interpreter's, where the running frame's handlers see it.
    void TakeConversionError() {
        if (!exceptionPending_)
            host_.TakeModelError(*this);
    }
    bool IsExceptionPending() const { return exceptionPending_ != 0; }
    const AS3Value& GetPendingException() const { return exception_; }

    // An operation that needs the object model raises VerifyError #1001 and logs its name.
    void RaiseNotAvailable(uint8_t opcode);

    // Where the last exception first met a script frame: the frame's body and word position,
    // and, when an instruction with a name or a receiver raised it, that name and the receiver
    // (a String: its class, or the kind of a primitive); then the script frames below it, the
    // nearest caller first (each at its call). Kept, with the exception, until the next one; the
    // uncaught-error log line reads it. A rethrow of the same value keeps the first.
    struct CodePlace {
        MethodCodeTable* file = nullptr;
        uint32_t bodyIndex = 0;
        uint32_t position = 0;
    };
    static constexpr uint32_t kMaxOriginCallers = 16;
    struct ErrorOrigin {
        AS3Value value;
        MethodCodeTable* file = nullptr;
        uint32_t bodyIndex = 0;
        uint32_t position = 0;
        bool named = false;
        Multiname name;
        AS3Value receiver;
        CodePlace callers[kMaxOriginCallers];
        uint32_t callerCount = 0;
        bool moreCallers = false; // frames beyond the ones kept
    };
    // The origin of value, or null when the last exception recorded was another one.
    const ErrorOrigin* GetErrorOrigin(const AS3Value& value) const;
    void ClearErrorOrigin();
    // The instruction running failed: the name it used (null for none) and its receiver (null
    // for none). Only while an exception is pending; the next handler search takes it.
    void NoteFailedAccess(const Multiname* name, const AS3Value* receiver);

    FrameStack& GetFrames() { return frames_; }
    AS3Value* GetStackTop() const { return stackTop_; }
    AS3Value* GetStackBase() const { return stackBase_; }
    AS3Value* GetRegisters() const { return registers_; }
    AS3Value* GetScopeTop() const { return scopeTop_; }
    AS3Value* GetScopeBase() const { return scopeBase_; }
    VMInterface& GetVM() { return vm_; }
    StringManager& GetStrings() { return strings_; }
    GCPtr<>& GetDefaultXmlNamespace() { return defaultXmlNamespace_; }
    // The native stack one nested activation of the loop needed (the distance between two
    // nested entries measured by the last nested run; 0 before any).
    size_t GetMeasuredActivationStack() const { return measuredActivationStack_; }

private:
    // A frame's room taken for a set-up from a call entry.
    struct EntryFrame {
        MethodBodyRecord* body;
        AS3Value* regs;
        void* place;
        ChunkedValueStack::Mark mark;
        uint32_t registerCount;
    };
    // A body with a rest array or an arguments object gets it in *list, made of copies of the
    // argc arguments at args (the extras past the parameters, or all of them with callee as the
    // arguments object's), before anything is reserved.
    bool ReserveEntryFrame(const ScriptEntry& entry, uint32_t argc, EntryFrame& f, AS3Value* over,
                           const AS3Value* args, AS3Value* list, const AS3Value* callee);
    // A new Array of copies of count values from first (an arguments object with callee when
    // given); false, with nothing pending, when it cannot be made.
    bool MakeArgumentList(const AS3Value* first, uint32_t count, const AS3Value* callee, AS3Value& out);
    // PopFrame's work, inlined where the loop leaves a frame; returned: left by a return, whose
    // registers past the body's returnRegisters hold scalars only.
    void PopTopFrame(bool returned);
    void ActivateEntryFrame(CallFrame& frame, const EntryFrame& f);
    // EnterScriptFrameTyped's work, inlined into the loop's call forms. inPlace (the loop's own
    // calls of methods and function values): the callee's registers start over an object
    // receiver and the arguments after it where they lie on the caller's stack, nothing moved.
    bool EnterTypedFrame(const ScriptEntry& entry, AS3Value* first, AS3Value* receiver, uint32_t argc,
                         bool keepResult, AS3Value* function, uint32_t argKinds, bool inPlace = false,
                         bool construct = false);
    // The handlers of the instructions that are not run inline. Each works on stackTop_.
    void Push(const AS3Value& value);
    void OpBinary(uint8_t op);
    // add (its opcode word addWord, AppendTarget) of two strings whose left one is held only by
    // its operand and by the register or slot the add's result is stored to: the string grows
    // in place. True when done (the stack then holds the grown string); false leaves everything
    // to the generic add.
    bool AppendToTarget(CodeWord addWord, AS3Value* regs, CallFrame& frame);
    bool OpCompare(uint8_t op);
    int32_t OpCompareBranch(uint8_t op, int32_t offset);
    void OpUnary(uint8_t op);
    void OpLocal(uint8_t op, AS3Value& reg);
    void OpConvert(uint8_t op, uint32_t depth);
    // Converts the top value to kind (int, uint or Number) unless it is of it already.
    void SettleElementKind(uint8_t kind);
    bool OpConditionalBranch(uint8_t op);
    void OpPushScope(bool with);
    void OpGetSavedScope(CallFrame& frame, uint32_t index);
    void OpGlobalSlot(uint8_t op, CallFrame& frame, uint32_t slot);
    void OpCallObject(uint32_t argc);
    // callpropcache's answer for the receiver on the stack after the site's newer entry missed:
    // the older entry (exit: hit), else the host's answer, which the site then keeps (filled);
    // 0 for the call by name (general when the site keeps nothing).
    uint64_t CallSiteTarget(CallFrame& frame, const CodeWord* ip, uint32_t argc, CallSiteRecord* site,
                            SiteExit& exit);
    // The same for a receiver of a value kind whose class is fixed by the kind (Boolean, the
    // numbers, String), kept under that class's traits serial.
    uint64_t ValueCallSiteTarget(CallFrame& frame, const CodeWord* ip, const AS3Value& receiver,
                                 CallSiteRecord& site, SiteExit& exit);
    // A call by name of argc arguments of a script function the receiver's class prototype holds,
    // as the site's kept prototype call says: entered in place over the receiver and the
    // arguments, the frame holding the function, before the name is taken. False with nothing
    // changed for the call by name.
    bool EnterKeptPrototypeFunction(const CallSiteRecord& site, uint32_t argc, bool keepResult, uint32_t argKinds);
    // callproperty of a function value the receiver keeps in a data slot (target: the site's
    // slot word): a function object runs with the receiver as this, a method closure on its own
    // object, entered in place as a method is. False, with nothing changed, for any other value
    // or where the frame needs the general set-up.
    // The call entry of a method closure's method on its object; null when it has none.
    inline ScriptEntry* MethodClosureEntry(AS3Object* object, int32_t index);
    bool EnterSlotFunction(uint64_t target, AS3Value* first, uint32_t argc, bool keepResult,
                           uint32_t argKinds);
    // A native method a call site remembers, called with the receiver and arguments on the stack.
    void OpCallNativeAtSite(uint64_t target, uint32_t argc, bool keepResult);
    // The call through a native method's entry with the arguments on the stack; false, with
    // nothing changed but numbers converted as the general path converts them, when the count
    // or an argument's kind needs the general path.
    bool CallNativeByEntry(const NativeCallEntry& entry, uint32_t argc, bool keepResult);
    // The site word (NativeSiteTarget) of a native method a method table holds, remembered in a
    // small table by the method's address.
    uint64_t NativeMethodTarget(const NativeMethodDesc* method) {
        NativeTargetSlot& slot = nativeTargets_[(uintptr_t(method) >> 4) & (kNativeTargetSlots - 1)];
        if (slot.method != method) {
            slot.target = host_.NativeSiteTarget(*method);
            slot.method = method;
        }
        return slot.target;
    }
    // The same for a count below the method's: the left-out parameters from the entry.
    void CallNativeFilled(const NativeCallEntry& entry, const AS3Value& self, AS3Value& result, uint32_t argc,
                          const AS3Value* args);
    // The thunk of an entry with its arguments complete: on the entry's machine when this is its
    // interpreter (the host settles only pushed frames and exceptions), else through the host.
    void RunNativeEntry(const NativeCallEntry& entry, const AS3Value& self, AS3Value& result, uint32_t argc,
                        AS3Value* args);
    // call (withReceiver) or callobject of a function object or method closure whose frame can
    // be set up at once; false leaves everything to the generic call. argKinds: what the tracer
    // knows of the arguments (ArgumentKind bits), 0 when nothing.
    bool EnterFunctionValue(AS3Value* function, uint32_t argc, bool withReceiver, uint32_t argKinds = 0);
    // callborrowed: the function's place holds a register's value without a count; the frame then
    // keeps none, and a method closure's object takes one for the receiver's register. receiver
    // (when given) is uncounted as well, when it is an object or bound method (the global object
    // or the caller's register holds it); a function's frame whose body never writes register 0
    // then leaves it uncounted, as the caller's (kFrameCallersRegister). False changes nothing:
    // the caller takes the counts for the general call.
    bool EnterBorrowedFunction(BorrowedOperand& function, BorrowedOperand* receiver, uint32_t argc,
                               uint32_t argKinds);
    bool EnterFunctionValueOf(AS3Value* function, AS3Value* receiver, uint32_t argc, uint32_t argKinds,
                              BorrowedOperand* borrowed, BorrowedOperand* receiverBorrowed);
    // findpropcache and getlexcache missing their memory: the search by name, then the site
    // remembers what it found when it can.
    void OpScopeSearchCached(CallFrame& frame, const CodeWord* ip, ScopeSiteRecord* site);
    // The machine's scope version now; 0 when the machine keeps none (sites never match then).
    uint64_t ScopeVersionNow() const;
    void OpSlot(uint8_t op, uint32_t id);
    // setproperty, initproperty, deleteproperty and getproperty by name of operand nameIndex; a
    // write keeps what it found in site (when given).
    void OpPropertyAccess(uint8_t op, CallFrame& frame, uint32_t nameIndex, WriteSiteRecord* site = nullptr);
    // The instructions with a multiname operand; ip is moved past op's operands. The site (when
    // given) keeps what they found.
    void OpFindProperty(uint8_t op, CallFrame& frame, const CodeWord*& ip, ScopeSiteRecord* site = nullptr);
    void OpCallProperty(uint8_t op, CallFrame& frame, const CodeWord*& ip, CallSiteRecord* site = nullptr);
    // The operand's multiname with its run-time parts taken off the stack; whatever happens the
    // parts are gone from the stack afterwards.
    bool TakeMultiname(CallFrame& frame, uint32_t index, Multiname& mn);
    // TypeError 1010 for undefined, 1009 for null.
    bool CheckReceiver(const AS3Value& value);
    int32_t OpThrow(uint32_t position, CallFrame& frame);
    // The instructions that need the object model: consume the operand words and raise.
    void OpNotAvailable(uint8_t op, const CodeWord*& ip);
    // Calls, construction and object creation; ip is moved past the operands.
    void OpCallForm(uint8_t op, CallFrame& frame, const CodeWord*& ip);
    void OpNewObject(uint8_t op, const CodeWord*& ip);
    // newfunction and newclass (ABC method and class indexes); ip is moved past the operands.
    void OpNewClosure(uint8_t op, CallFrame& frame, const CodeWord*& ip);
    // Operands of newactivation and newcatch below this are indexes, not traits.
    static constexpr uint64_t kFrameScopeIndexLimit = 0x10000;
    // getproperty and getpropcache (its site given) of operand nameIndex, getsuper and setsuper,
    // the slot-index forms, getbyindex.
    void OpGetPropertyCached(CallFrame& frame, uint32_t nameIndex, PropertySiteRecord* site);
    void OpSuperProperty(uint8_t op, CallFrame& frame, const CodeWord*& ip);
    void OpSlotIndex(uint8_t op, uint32_t index);
    void OpGetByIndex();
    // coerce, astype, astypelate, istype, istypelate, instanceof, in; ifistype answers whether to
    // branch.
    void OpTypeTest(uint8_t op, const CodeWord*& ip);
    bool OpIfIsType(ClassTraits* type);
    // The class of a type operand word: traits, or (below kFrameScopeIndexLimit) a multiname index
    // of code from elsewhere (the tracer writes the class), resolved through the host each time.
    ClassTraits* TypeOperand(const CodeWord* word);
    // hasnext, nextname, nextvalue, hasnext2.
    void OpEnumerate(uint8_t op, const CodeWord*& ip);
    // esc_xattr, esc_xelem, checkfilter, dxns, dxnslate, getdescendants.
    void OpXml(uint8_t op, CallFrame& frame, const CodeWord*& ip);

    // <0, 0, >0, or 2 when unordered (NaN); false when a conversion raised.
    bool StrictEquals(const AS3Value& a, const AS3Value& b) const;

    // Execution state, read by the loop and every handler.
    AS3Value* stackTop_ = nullptr;
    AS3Value* stackBase_ = nullptr;
    AS3Value* registers_ = nullptr;
    AS3Value* scopeTop_ = nullptr;
    AS3Value* scopeBase_ = nullptr;
    uint8_t exceptionPending_ = 0;
    AS3Value exception_;
    // The error last raised to end script for a quit (identity only, never followed).
    const GCObject* quitError_ = nullptr;
    FrameStack frames_;
    uint32_t frameLimitRefusals_ = 0;
    ErrorOrigin origin_;
    // What NoteFailedAccess saw, for the exception it saw pending (compared, never held).
    struct FailedAccess {
        uint32_t exceptionKind = 0;
        uint64_t exceptionBits = 0;
        bool valid = false;
        bool named = false;
        Multiname name;
        AS3Value receiver;
    } failed_;
    // Records origin_ for the pending exception when it is a new one. A throw instruction
    // (thrown) of a primitive always starts a new one: equal primitives are not one value.
    void RecordErrorOrigin(uint32_t position, CallFrame& frame, bool thrown);

    VMInterface& vm_;
    StringManager& strings_;
    InterpreterHost& host_;
    // Each frame's registers, operand stack and scope stack, one block after the other.
    ChunkedValueStack frameArea_;
    GCPtr<> defaultXmlNamespace_;
    GCPtr<Namespace>* dxnsCell_ = nullptr;
    const uint64_t* scopeVersionCell_ = nullptr;
    uint64_t setupAllocations_ = 0;
    uint64_t scopeSearches_ = 0;
    uint64_t scopeReads_ = 0;
    uint64_t operandNameCopies_ = 0;
    uint64_t nativeEntries_ = 0;
    uint64_t callbackSetups_ = 0;
    uint64_t callbackCalls_ = 0;
    uint64_t argumentCopies_ = 0;
    uint64_t scriptArgumentCopies_ = 0;
    uint64_t nativeSiteCalls_ = 0;
    uint64_t nativeEntryCalls_ = 0;
    struct NativeTargetSlot {
        const NativeMethodDesc* method = nullptr;
        uint64_t target = 0;
    };
    static constexpr uint32_t kNativeTargetSlots = 64;
    NativeTargetSlot nativeTargets_[kNativeTargetSlots];
    uint64_t generalSlotWrites_ = 0;
    uint64_t elementObjectWrites_ = 0;
    uint64_t equalityCalls_ = 0;
    uint64_t coerceCalls_ = 0;
    // Object's class traits as a coerce operand word, once a coercion asked the host.
    CodeWord objectClassWord_ = 0;
    // The traits serial of each value kind's class (Boolean, int, uint, Number, String) once a
    // call site asked; 0 for every other kind, so no site's serial matches it.
    uint64_t valueSerials_[AS3Value::kKindMask + 1] = {};
    const bool scriptObjects_;
    const char* activationStackMark_ = nullptr;
    size_t measuredActivationStack_ = 0;
    uint64_t typedEntries_ = 0;
    uint64_t inPlaceEntries_ = 0;
    uint64_t borrowedCalls_ = 0;
    uint64_t borrowedReceivers_ = 0;
    uint64_t keptPrototypeEntries_ = 0;
    uint64_t inPlaceConstructs_ = 0;
    uint64_t siteCounts_[kSiteFamilyCount][kSiteExitCount] = {};
};

// Notes the name and receiver of the running instruction when it ends with an exception pending
// (declared after the values it points at, so they outlive it).
class FailedAccessNote {
public:
    FailedAccessNote(Interpreter& interp, const Multiname* name, const AS3Value* receiver)
        : interp_(interp), name_(name), receiver_(receiver) {}
    ~FailedAccessNote() {
        if (interp_.IsExceptionPending())
            interp_.NoteFailedAccess(name_, receiver_);
    }
    FailedAccessNote(const FailedAccessNote&) = delete;
    FailedAccessNote& operator=(const FailedAccessNote&) = delete;

private:
    Interpreter& interp_;
    const Multiname* name_;
    const AS3Value* receiver_;
};

} // namespace AS3
} // namespace Rediduduv
