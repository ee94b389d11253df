// Calls whose callee is known before the call: frame set-up from a call entry straight over the
// operand stack, the call sites' memory of their callees, and function values entered in place.
#include <cstring>

#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/InterpreterEntry.h"
#include "as3/vm/interp/NativeCallEntry.h"
#include "as3/vm/interp/OperandRecord.h"
#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/interp/ValueOwnership.h"
#include "as3/vm/machine/VM.h" // VMAbcFile.h needs the domain class whole
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/Namespace.h"

namespace Rediduduv {
namespace AS3 {

uint64_t Interpreter::GetFrameSetupAllocations() const {
    return setupAllocations_ + frameArea_.GetChunkCount() + frames_.GetPageCount();
}

bool Interpreter::EnterScriptFrame(const ScriptEntry& entry, AS3Value* first, AS3Value* receiver,
                                   uint32_t argc, bool keepResult, AS3Value* function) {
    return EnterScriptFrameTyped(entry, first, receiver, argc, keepResult, function, 0);
}

bool Interpreter::EnterScriptFrameTyped(const ScriptEntry& entry, AS3Value* first, AS3Value* receiver,
                                        uint32_t argc, bool keepResult, AS3Value* function,
                                        uint32_t argKinds) {
    return EnterTypedFrame(entry, first, receiver, argc, keepResult, function, argKinds);
}

bool Interpreter::EnterConstructor(CallFrame& frame, const CodeWord* ip, ConstructSiteRecord& site) {
    const uint32_t argc = uint32_t(ip[1]);
    if (!scriptObjects_ || stackTop_ - stackBase_ < ptrdiff_t(argc)) {
        CountSite(kSiteConstruct, kSiteGeneral);
        return false;
    }
    AS3Value* first = stackTop_ - argc;
    if (first->GetFlags() != AS3Value::kObject || !first->AsObject()) {
        CountSite(kSiteConstruct, kSiteGeneral);
        return false;
    }
    // Held: the site's answer stands for this holder. Otherwise the host looks the class up
    // again and the site keeps what it found.
    const bool held = site.holder == first->AsObject() && site.version == ScopeVersionNow();
    const ScriptEntry* entry = host_.GetConstructEntry(frame, uint32_t(ip[0]), site, first->AsObject());
    if (!entry) {
        CountSite(kSiteConstruct, held ? kSiteDeclined : kSiteGeneral);
        return false;
    }
    // What EnterScriptFrame declines is asked before anything is made.
    const MethodBodyRecord* body = frames_.IsFull() ? nullptr : EntryDetail::EntryBody(*entry, argc, true);
    if (body && (body->argumentFlags & kArgumentFlagArguments))
        body = nullptr; // EnterTypedFrame leaves it to the general set-up
    AS3Value object;
    if (!body || !host_.MakeConstructedObject(*entry, object)) {
        CountSite(kSiteConstruct, held ? kSiteDeclined : kSiteFilled);
        return false;
    }
    // The object takes the holder's place, where the caller's stack keeps it after the frame.
    // A body that never writes register 0 has its registers start there (the object's one
    // reference serves both); otherwise register 0 takes the object and the place a reference
    // of its own.
    AS3Value holder;
    MoveValueBits(&holder, first);
    MoveValueBits(first, &object);
    new (&object) AS3Value();
    if (!EnterTypedFrame(*entry, first, first, argc, false, nullptr, uint32_t(ip[1] >> 32), body->keepsReceiver != 0,
                         true)) {
        ReleaseValue(*first);
        MoveValueBits(first, &holder);
        new (&holder) AS3Value();
        CountSite(kSiteConstruct, held ? kSiteDeclined : kSiteFilled);
        return false; // the construction by name runs (and reports missing memory)
    }
    if (held)
        CountSiteHit(kSiteConstruct);
    else
        CountSite(kSiteConstruct, kSiteFilled);
    if (registers_ == first)
        ++inPlaceConstructs_;
    else
        CopyInto(first, registers_[0]); // the object moved into register 0
    return true;
}

int Interpreter::EnterSuperConstructor(CallFrame& frame, uint32_t argc, uint32_t argKinds) {
    if (!scriptObjects_ || stackTop_ - stackBase_ < ptrdiff_t(argc))
        return 0;
    AS3Value* first = stackTop_ - argc;
    if (first->GetFlags() != AS3Value::kObject || !first->AsObject())
        return 0;
    bool nothing = false;
    const ScriptEntry* entry = host_.GetSuperConstructEntry(frame, nothing);
    if (nothing) {
        while (stackTop_ >= first)
            ReleaseValue(*stackTop_--);
        return 2;
    }
    // The receiver the caller pushed and its arguments become the registers where they lie.
    return entry && EnterTypedFrame(*entry, first, first, argc, false, nullptr, argKinds, true) ? 1 : 0;
}

bool Interpreter::MakeArgumentList(const AS3Value* first, uint32_t count, const AS3Value* callee,
                                   AS3Value& out) {
    host_.NewArgumentList(*this, first, count, callee, out);
    if (exceptionPending_ || !out.IsObject()) {
        // Nothing stays pending: the general set-up makes the array again and reports the failure.
        exception_.SetUndefined();
        exceptionPending_ = 0;
        out.SetUndefined();
        return false;
    }
    scriptArgumentCopies_ += count;
    ++setupAllocations_;
    return true;
}

uint64_t Interpreter::ScopeVersionNow() const {
    return scopeVersionCell_ ? *scopeVersionCell_ + Traits::GetEndedCount() : 0;
}

void Interpreter::OpScopeSearchCached(CallFrame& frame, const CodeWord* ip, ScopeSiteRecord* site) {
    const uint8_t original = uint8_t(ip[1]);
    const CodeWord* at = ip;
    OpFindProperty(original, frame, at, site);
    if (!site) {
        CountSite(kSiteScope, kSiteGeneral);
        return;
    }
    const bool filled = !exceptionPending_ && scopeVersionCell_ &&
                        host_.FillScopeSite(*this, frame, uint32_t(ip[0]), original == kOp_getlex, *site);
    CountSite(kSiteScope, filled ? kSiteFilled : kSiteGeneral);
}

uint64_t Interpreter::CallSiteTarget(CallFrame& frame, const CodeWord* ip, uint32_t argc, CallSiteRecord* site,
                                     SiteExit& exit) {
    exit = kSiteGeneral;
    AS3Value& receiver = stackTop_[-ptrdiff_t(argc)];
    if (!site || !scriptObjects_)
        return 0;
    if (receiver.GetKind() != AS3Value::kObject) {
        const uint32_t kind = receiver.GetKind();
        // A null String is no receiver: the call by name raises its error.
        if (kind < AS3Value::kBoolean || (kind > AS3Value::kNumber && kind != AS3Value::kString) ||
            IsNullString(receiver))
            return 0;
        return ValueCallSiteTarget(frame, ip, receiver, *site, exit);
    }
    if (receiver.GetFlags() != AS3Value::kObject || !receiver.AsObject())
        return 0;
    auto* object = static_cast<AS3Object*>(receiver.AsObject());
    const uint64_t serial = object->GetTraits()->GetSerial();
    // The two remembered traits, the newer first; a miss replaces the older.
    if (site->serial[1] == serial) {
        exit = kSiteHit;
        return site->target[1];
    }
    const uint64_t target = host_.ResolveCallSite(frame, uint32_t(ip[0]), object);
    if (exceptionPending_)
        return 0;
    site->serial[1] = site->serial[0];
    site->target[1] = site->target[0];
    site->serial[0] = serial;
    site->target[0] = target;
    exit = kSiteFilled;
    return target;
}

uint64_t Interpreter::ValueCallSiteTarget(CallFrame& frame, const CodeWord* ip, const AS3Value& receiver,
                                          CallSiteRecord& site, SiteExit& exit) {
    // The classes of the value kinds live as long as the machine: each serial is asked once.
    uint64_t& known = valueSerials_[receiver.GetKind()];
    if (known != 0 && site.serial[1] == known) {
        exit = kSiteHit;
        return site.target[1];
    }
    uint64_t serial = 0;
    const uint64_t target = host_.ResolveValueCallSite(frame, uint32_t(ip[0]), receiver, serial);
    if (exceptionPending_ || serial == 0)
        return 0;
    known = serial;
    site.serial[1] = site.serial[0];
    site.target[1] = site.target[0];
    site.serial[0] = serial;
    site.target[0] = target;
    exit = kSiteFilled;
    return target;
}

[[gnu::always_inline]] inline void Interpreter::RunNativeEntry(const NativeCallEntry& entry, const AS3Value& self,
                                                               AS3Value& result, uint32_t argc, AS3Value* args) {
    VM& vm = *entry.vm;
    if (vm.GetInterpreter() != this) [[unlikely]] {
        host_.CallNativeDirect(*this, *entry.method, self, result, argc, args);
        return;
    }
    const uint32_t frames = frames_.GetCount();
    vm.RunNativeThunk(*entry.method, self, result, argc, args);
    if (frames_.GetCount() != frames || exceptionPending_ || vm.IsExceptionPending()) [[unlikely]]
        host_.SettleNativeCall(*this, frames);
}

[[gnu::always_inline]] inline bool Interpreter::CallNativeByEntry(const NativeCallEntry& entry, uint32_t argc,
                                                                  bool keepResult) {
    if (argc < entry.lowest || argc > entry.highest)
        return false;
    AS3Value* const args = stackTop_ + 1 - ptrdiff_t(argc);
    if (entry.typed) {
        for (uint32_t i = 0; i < argc; ++i) {
            if (!TakeAsDeclared(args[i], entry.kinds[i]))
                return false;
        }
    }
    // The arguments stay where they lie; the receiver's place takes the result.
    AS3Value* const target = args - 1;
    AS3Value receiver;
    MoveValueBits(&receiver, target);
    new (target) AS3Value();
    ++nativeEntryCalls_;
    if (argc >= entry.filled)
        RunNativeEntry(entry, receiver, *target, argc, args);
    else
        CallNativeFilled(entry, receiver, *target, argc, args);
    if (exceptionPending_)
        NoteFailedAccess(nullptr, &receiver);
    for (uint32_t i = argc; i-- > 0;)
        ReleaseValue(args[i]);
    ReleaseValue(receiver);
    new (&receiver) AS3Value();
    stackTop_ = target;
    if (!keepResult && !exceptionPending_)
        ReleaseValue(*stackTop_--);
    return true;
}

void Interpreter::OpCallNativeAtSite(uint64_t target, uint32_t argc, bool keepResult) {
    ++nativeSiteCalls_;
    const NativeCallEntry* entry = SiteNativeEntry(target);
    if (entry && CallNativeByEntry(*entry, argc, keepResult))
        return;
    const NativeMethodDesc* const method = SiteNativeMethod(target);
    ArgumentsTargetRecord rec(&stackTop_);
    if (!rec.args.Take(stackTop_, argc)) {
        ThrowError(kErrorStackOverflow);
        return;
    }
    rec.target = stackTop_;
    AS3Value receiver;
    MoveValueBits(&receiver, rec.target);
    new (rec.target) AS3Value();
    FailedAccessNote note(*this, nullptr, &receiver);
    host_.CallNative(*this, *method, receiver, *rec.target, rec.args.GetCount(), rec.args.GetValues());
    if (!keepResult && !exceptionPending_ && stackTop_ == rec.target)
        ReleaseValue(*stackTop_--);
}

void Interpreter::CallNativeFilled(const NativeCallEntry& entry, const AS3Value& self, AS3Value& result,
                                   uint32_t argc, const AS3Value* args) {
    // Only the values the method sees are made (and dropped: it may write them).
    alignas(AS3Value) unsigned char place[NativeCallEntry::kParams * sizeof(AS3Value)];
    auto* all = reinterpret_cast<AS3Value*>(place);
    for (uint32_t i = 0; i < argc; ++i)
        new (&all[i]) AS3Value(args[i]);
    for (uint32_t i = argc; i < entry.filled; ++i)
        MoveValueBits(&all[i], &entry.fill[i]); // scalars: no count to take
    RunNativeEntry(entry, self, result, entry.filled, all);
    for (uint32_t i = 0; i < entry.filled; ++i)
        ReleaseValue(all[i]);
}

inline ScriptEntry* Interpreter::MethodClosureEntry(AS3Object* object, int32_t index) {
    Traits* traits = object->GetTraits();
    const VTable* table = traits->GetMadeVTable(); // a bound object's class made its table
    if (!table)
        table = traits->GetVTable();
    if (!table || index < 0)
        return nullptr;
    ScriptEntry* entry = table->GetCallEntry(size_t(index));
    return entry ? entry : host_.GetMethodEntry(traits, index);
}

bool Interpreter::EnterSlotFunction(uint64_t target, AS3Value* first, uint32_t argc, bool keepResult,
                                    uint32_t argKinds) {
    if (first->GetFlags() != AS3Value::kObject || !first->AsObject())
        return false;
    const AS3Value& held =
        static_cast<AS3Object*>(first->AsObject())->SlotAt<AS3Value>(SiteSlotOffset(target));
    if (held.GetFlags() == AS3Value::kObject) {
        auto* object = static_cast<AS3Object*>(held.AsObject());
        const ScriptEntry* entry = object ? CallEntryOf(*object) : nullptr;
        if (!entry)
            return false;
        // The frame keeps the function: the body may write the slot while it runs.
        AS3Value function(held);
        if (!EnterTypedFrame(*entry, first, first, argc, keepResult, &function, argKinds, true))
            return false;
        new (&function) AS3Value(); // moved into the frame
        return true;
    }
    if (held.GetFlags() != AS3Value::kVTableIndexClosure || !held.GetClosureObject())
        return false;
    // A method closure runs on its own object; its class keeps the body and scope alive.
    auto* object = static_cast<AS3Object*>(held.GetClosureObject());
    ScriptEntry* entry = MethodClosureEntry(object, held.AsVTableIndex());
    if (!entry)
        return false;
    AS3Value given;
    MoveValueBits(&given, first);
    new (first) AS3Value(static_cast<GCObject*>(object));
    if (EnterTypedFrame(*entry, first, first, argc, keepResult, nullptr, argKinds, true))
        return true; // the given receiver is released as given goes
    ReleaseValue(*first);
    MoveValueBits(first, &given);
    new (&given) AS3Value();
    return false;
}

bool Interpreter::EnterKeptPrototypeFunction(const CallSiteRecord& site, uint32_t argc, bool keepResult,
                                             uint32_t argKinds) {
    AS3Value* const first = stackTop_ - ptrdiff_t(argc);
    if (!scriptObjects_ || site.protoSerial == 0 || first->GetFlags() != AS3Value::kObject || !first->AsObject())
        return false;
    const AS3Value* held = nullptr;
    const ScriptEntry* entry = host_.GetKeptPrototypeEntry(site, first->AsObject(), held);
    if (!entry)
        return false;
    // The frame keeps the function: the body may replace the prototype's property while it runs.
    AS3Value function(*held);
    if (!EnterTypedFrame(*entry, first, first, argc, keepResult, &function, argKinds, true))
        return false;
    new (&function) AS3Value(); // moved into the frame
    ++keptPrototypeEntries_;
    CountSiteHit(kSitePrototype);
    return true;
}

bool Interpreter::EnterFunctionValue(AS3Value* function, uint32_t argc, bool withReceiver, uint32_t argKinds) {
    return EnterFunctionValueOf(function, withReceiver ? function + 1 : nullptr, argc, argKinds, nullptr, nullptr);
}

bool Interpreter::EnterBorrowedFunction(BorrowedOperand& function, BorrowedOperand* receiver, uint32_t argc,
                                        uint32_t argKinds) {
    AS3Value* place = function.Lend();
    return EnterFunctionValueOf(place, place + 1, argc, argKinds, &function, receiver);
}

bool Interpreter::EnterFunctionValueOf(AS3Value* function, AS3Value* receiver, uint32_t argc, uint32_t argKinds,
                                       BorrowedOperand* borrowed, BorrowedOperand* receiverBorrowed) {
    // call tests its receiver before anything else: those errors are the generic path's.
    if (!scriptObjects_ || (receiver && EntryDetail::IsNoReceiver(*receiver)))
        return false;
    if (function->GetFlags() == AS3Value::kObject) {
        auto* object = static_cast<AS3Object*>(function->AsObject());
        ScriptEntry* entry = object ? CallEntryOf(*object) : nullptr;
        if (!entry)
            return false;
        if (!borrowed)
            return EnterTypedFrame(*entry, function, receiver, argc, true, function, argKinds, true);
        // The caller's register keeps the function for the call: the frame holds no copy.
        if (!EnterTypedFrame(*entry, function, receiver, argc, true, nullptr, argKinds, true))
            return false;
        ++borrowedCalls_;
        if (receiverBorrowed) {
            // Register 0 holds what the receiver's place held (the bits moved when the frame
            // could not start over it). A body that never writes it leaves it to the caller
            // (neither its return nor a throw releases it); one that may takes a count.
            BorrowedOperand registerZero(&registers_[0]);
            if (registerZero.IsUncounted()) {
                CallFrame& entered = frames_.Top();
                if (entered.body->keepsReceiver) {
                    registerZero.Lend();
                    entered.state |= kFrameCallersRegister;
                    ++borrowedReceivers_;
                } else {
                    registerZero.TakeCount();
                }
            }
        }
        return true;
    }
    // A method closure runs on its object whatever receiver the call gives.
    if (function->GetFlags() != AS3Value::kVTableIndexClosure || !function->GetClosureObject())
        return false;
    auto* object = static_cast<AS3Object*>(function->GetClosureObject());
    ScriptEntry* entry = MethodClosureEntry(object, function->AsVTableIndex());
    if (!entry)
        return false;
    // The closure's one reference to its object passes to the frame's receiver: the frame keeps
    // no copy of the closure (the object's class keeps the body alive, as for a method call), so
    // the call takes and drops no count for it.
    if (receiver) {
        // The given receiver gives way to the bound object; the closure's place is the result's.
        AS3Value given;
        MoveValueBits(&given, receiver);
        new (receiver) AS3Value();
        receiver->SetObjectNoAddRef(object);
        if (EnterTypedFrame(*entry, function, receiver, argc, true, nullptr, argKinds, true)) {
            // The result's place was cleared without a release: the count moved, or, for a
            // borrowed closure, the register holds it and the receiver takes one of its own.
            if (borrowed) {
                object->AddRef();
                ++borrowedCalls_;
                if (receiverBorrowed && BorrowedOperand(&given).IsUncounted()) {
                    new (&given) AS3Value(); // it held no count to give back
                    ++borrowedReceivers_;
                }
            }
            return true;
        }
        MoveValueBits(receiver, &given);
        new (&given) AS3Value();
        return false;
    }
    // callobject: no receiver slot; the closure's place becomes the bound object's, which is
    // register 0 and the result's place.
    AS3Value closure;
    MoveValueBits(&closure, function);
    new (function) AS3Value();
    function->SetObjectNoAddRef(object);
    if (EnterTypedFrame(*entry, function, function, argc, true, nullptr, argKinds, true)) {
        new (&closure) AS3Value(); // its count is register 0's now
        return true;
    }
    MoveValueBits(function, &closure);
    new (&closure) AS3Value();
    return false;
}

// Native callers ----------------------------------------------------------------------------------

namespace callback_detail {

// The ArgumentKind a value of a scalar kind (below String) passes as.
inline uint32_t ScalarArgumentKind(uint32_t kind) {
    static constexpr uint8_t kOf[AS3Value::kString] = {kArgumentUnknown, kArgumentBoolean, kArgumentInt,
                                                       kArgumentUInt, kArgumentNumber};
    return kOf[kind];
}

} // namespace callback_detail

bool Interpreter::EnterScriptFrameFromNative(const ScriptEntry& entry, const AS3Value& function,
                                             const AS3Value& receiver, uint32_t argc, const AS3Value* argv,
                                             AS3Value* result) {
    EntryFrame f;
    AS3Value list;
    if (exceptionPending_ || !ReserveEntryFrame(entry, argc, f, nullptr, argv, &list, &function))
        return false;
    MethodBodyRecord& body = *f.body;
    const uint32_t params = entry.params, registerCount = f.registerCount;
    AS3Value* const regs = f.regs;

    // Register 0 as EnterScriptFrame gives it; the caller keeps its own values.
    GCObject* const global = EntryDetail::SetReceiverRegister(&regs[0], entry, receiver);
    const uint32_t given = argc < params ? argc : params;
    for (uint32_t i = 0; i < given; ++i)
        CopyInto(&regs[1 + i], argv[i]);
    EntryDetail::FillDefaults(regs, body, given, params);
    for (uint32_t i = params + 1; i < registerCount; ++i)
        new (&regs[i]) AS3Value();
    if (body.argumentFlags & (kArgumentFlagRest | kArgumentFlagArguments)) [[unlikely]]
        MoveValueBits(&regs[params + 1], &list), new (&list) AS3Value();

    CallFrame* frame = new (f.place)
        CallFrame(body.wordCode, &body, entry.origin, entry.scope, global, result,
                  f.mark, registers_, stackTop_, stackBase_, scopeTop_, scopeBase_);
    if (!function.IsUndefined())
        frame->HoldFunction(function);
    ActivateEntryFrame(*frame, f);
    ++nativeEntries_;
    argumentCopies_ += given;
    return true;
}

bool Interpreter::PrepareCallback(const AS3Value& function, const AS3Value& receiver, uint32_t argc,
                                  CallbackPlan& plan) {
    if (exceptionPending_ || !scriptObjects_)
        return false;
    const ScriptEntry* found = nullptr;
    const AS3Value* self = &receiver;
    AS3Value bound;
    if (function.GetFlags() == AS3Value::kObject) {
        auto* object = static_cast<AS3Object*>(function.AsObject());
        found = object ? CallEntryOf(*object) : nullptr;
    } else if (function.GetFlags() == AS3Value::kVTableIndexClosure && function.GetClosureObject()) {
        // A method closure runs on its object whatever receiver the call gives.
        auto* object = static_cast<AS3Object*>(function.GetClosureObject());
        found = MethodClosureEntry(object, function.AsVTableIndex());
        bound = AS3Value(static_cast<GCObject*>(object));
        self = &bound;
    }
    MethodBodyRecord* const body = found ? EntryDetail::EntryBody(*found, argc, false) : nullptr;
    if (!body)
        return false;
    const ScriptEntry& entry = *found;
    const uint32_t params = entry.params;
    // Register 0 as EnterScriptFrame gives it, made once: the frames share the plan's count.
    if (EntryDetail::IsNoReceiver(*self)) {
        plan.global = entry.global;
        if (entry.function && entry.scope && entry.scope->GetSize() > 0)
            plan.receiver = entry.scope->first[0];
        else
            plan.receiver = AS3Value(entry.global);
    } else {
        plan.global = EntryDetail::FrameGlobal(entry, *self);
        plan.receiver = *self;
    }
    plan.body = body;
    plan.entry = entry;
    plan.argc = argc;
    plan.given = argc < params ? argc : params;
    // Register 0 is lent as the loop lends it (a strong object or a scalar). Defaults of a
    // shorter call hold counts of their own: such a frame keeps its arguments.
    const bool lendReceiver = body->keepsReceiver && (plan.receiver.GetFlags() == AS3Value::kObject ||
                                                      plan.receiver.GetKind() < AS3Value::kString);
    plan.state = uint8_t(kFrameSetUp | (lendReceiver ? kFrameCallersRegister : 0) |
                         (body->keepsArguments && params && argc >= params ? kFrameCallersArguments : 0));
    ++nativeEntries_;
    return true;
}

Interpreter::CallbackRun Interpreter::RunCallback(const CallbackPlan& plan, const AS3Value* const* argv,
                                                  AS3Value& result) {
    MethodBodyRecord& body = *plan.body;
    const uint32_t blockSize = body.entryBlock;
    const ChunkedValueStack::Mark mark = frameArea_.GetMark();
    AS3Value* regs;
    if (frames_.IsFull() || !blockSize || (!(regs = frameArea_.ReserveInChunk(blockSize)) &&
                                           !(regs = frameArea_.Reserve(blockSize, false))))
        return CallbackRun::kDeclined;
    void* const place = frames_.PushRaw();
    if (!place) {
        frameArea_.Restore(mark);
        return CallbackRun::kDeclined;
    }
    const uint8_t state = plan.state;
    if (state & kFrameCallersRegister)
        MoveValueBits(&regs[0], &plan.receiver);
    else
        CopyInto(&regs[0], plan.receiver);
    const uint32_t given = plan.given, params = plan.entry.params;
    // Arguments already of the declared scalar kinds start the body after its conversions.
    uint32_t kinds = 0;
    if (state & kFrameCallersArguments) {
        for (uint32_t i = 0; i < given; ++i)
            MoveValueBits(&regs[1 + i], argv[i]);
    } else {
        for (uint32_t i = 0; i < given; ++i) {
            const AS3Value& v = *argv[i];
            CopyInto(&regs[1 + i], v);
            const uint32_t kind = v.GetKind();
            if (kind >= AS3Value::kString)
                ++argumentCopies_;
            else if (i < kArgumentKindSlots)
                kinds |= callback_detail::ScalarArgumentKind(kind) << (i * kArgumentKindBits);
        }
        if (given < params) [[unlikely]]
            EntryDetail::FillDefaults(regs, body, given, params);
    }
    const uint32_t registerCount = body.entryRegisters;
    for (uint32_t i = params + 1; i < registerCount; ++i)
        new (&regs[i]) AS3Value();
    const CodeWord* start = body.wordCode;
    if (body.typedEntry && (kinds & body.entryMask) == body.entryKinds) {
        start += body.typedEntry;
        ++typedEntries_;
    }
    const ScriptEntry& entry = plan.entry;
    CallFrame* frame = new (place) CallFrame(start, &body, entry.origin, entry.scope, plan.global, &result, mark,
                                             registers_, stackTop_, stackBase_, scopeTop_, scopeBase_, state);
    ActivateEntryFrame(*frame, EntryFrame{&body, regs, place, mark, registerCount});
    ++callbackCalls_;
    ExecuteCode(1);
    return exceptionPending_ ? CallbackRun::kThrew : CallbackRun::kReturned;
}

} // namespace AS3
} // namespace Rediduduv
