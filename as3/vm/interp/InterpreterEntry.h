// Frame set-up from a call entry, inline: the loop's own call forms enter frames through it
// without a call, and InterpreterCalls.cpp defines the out-of-line entries over it. Game thread
// only; include only from the interpreter's own sources.
#pragma once

#include <cstring>

#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/OperandRecord.h"
#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/interp/ValueOwnership.h"
#include "as3/vm/machine/VM.h" // VMAbcFile.h needs the domain class whole
#include "as3/vm/machine/VMAbcFile.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

// A String value holding the pool's null entry (a String-typed place given null): no receiver.
[[gnu::always_inline]] inline bool IsNullString(const AS3Value& v) {
    const RIr::ASStringEntry* entry = v.AsStringNode();
    return v.GetKind() == AS3Value::kString && entry == entry->pool->GetNullEntry();
}

// A copy into raw room. Scalars (kinds below String, never weak) copy and drop without touching
// a count; a strong object, the usual counted value, takes its reference inline.
[[gnu::always_inline]] inline void CopyInto(AS3Value* dst, const AS3Value& src) {
    MoveValueBits(dst, &src);
    if (src.GetKind() < AS3Value::kString)
        return;
    if (src.GetFlags() == AS3Value::kObject) {
        if (GCObject* object = src.AsObject())
            object->AddRef();
        return;
    }
    if (src.GetFlags() == AS3Value::kVTableIndexClosure) { // a bound method read into a local
        if (GCObject* object = src.GetClosureObject())
            object->AddRef();
        return;
    }
    dst->AddRefAny(); // weak values are object kinds
}

// Pushes a register's value for a call a few plain pushes later (a BorrowedOperand there): a
// borrowed kind without a count, anything else as a copy with its own.
[[gnu::always_inline]] inline void BorrowInto(AS3Value* dst, const AS3Value& src) {
    if (IsBorrowedKind(src))
        MoveValueBits(dst, &src);
    else
        CopyInto(dst, src);
}

namespace EntryDetail {

[[gnu::always_inline]] inline bool IsNoReceiver(const AS3Value& v) {
    // An object receiver, the usual one, answers without the null-string test out of line.
    if (v.GetFlags() == AS3Value::kObject)
        return v.AsObject() == nullptr;
    return v.IsNullOrUndefined();
}

// The body an entry's frame runs when the set-up from the entry may run it: translated (its entry
// window set), a rest array or arguments object only where the caller makes one (lists), and
// with the declared argument count (extras go where a function or a method that takes them is
// called, a list copies them first; a shorter call needs kept defaults); null where the general
// set-up must run.
[[gnu::always_inline]] inline MethodBodyRecord* EntryBody(const ScriptEntry& entry, uint32_t argc,
                                                          bool lists) {
    MethodCodeTable* code = entry.file->GetCodeTable();
    if (!code || entry.bodyIndex >= code->bodyCount)
        return nullptr;
    MethodBodyRecord& body = code->bodies[entry.bodyIndex];
    const uint32_t params = entry.params;
    if (!body.entryBlock || body.paramCount != params)
        return nullptr;
    if (!lists && (body.argumentFlags & (kArgumentFlagRest | kArgumentFlagArguments))) [[unlikely]]
        return nullptr;
    if (argc != params && (argc > params ? !(entry.function || body.takesExtras)
                                         : (!body.defaults || argc < body.requiredParams)))
        return nullptr;
    return &body;
}

// The parameter registers from argc up that a shorter call left out take the body's defaults
// (EntryBody let the call through only when it has them).
inline void FillDefaults(AS3Value* regs, const MethodBodyRecord& body, uint32_t argc, uint32_t params) {
    for (uint32_t i = argc; i < params; ++i)
        CopyInto(&regs[1 + i], body.defaults[i - body.requiredParams]);
}

// Register 0 of a call without a receiver: a function's first scope value, else the global
// object.
inline void SetNoReceiverRegister(AS3Value* reg, const ScriptEntry& entry, GCObject* global) {
    if (entry.function && entry.scope && entry.scope->GetSize() > 0)
        CopyInto(reg, entry.scope->first[0]);
    else
        new (reg) AS3Value(global);
}

// The frame's global object: the entry's, else a method's receiver.
inline GCObject* FrameGlobal(const ScriptEntry& entry, const AS3Value& receiver) {
    if (!entry.global && !entry.function && receiver.IsObject())
        return receiver.AsObject();
    return entry.global;
}

// Register 0 of a frame entered from native code (a copy of the caller's receiver, which the
// caller keeps) and the frame's global object.
inline GCObject* SetReceiverRegister(AS3Value* reg, const ScriptEntry& entry, const AS3Value& receiver) {
    if (IsNoReceiver(receiver)) {
        SetNoReceiverRegister(reg, entry, entry.global);
        return entry.global;
    }
    CopyInto(reg, receiver);
    return FrameGlobal(entry, receiver);
}

} // namespace EntryDetail

// What a frame set up from an entry needs: the checks, the frame area's block and the record's
// room. With over, the block starts there (the receiver the caller pushed, its arguments after
// it: they become the registers where they lie) when the chunk has room; f.regs tells which.
// False, with nothing taken, where the general set-up must run.
[[gnu::always_inline]] inline bool Interpreter::ReserveEntryFrame(const ScriptEntry& entry, uint32_t argc,
                                                                  EntryFrame& f, AS3Value* over,
                                                                  const AS3Value* args, AS3Value* list,
                                                                  const AS3Value* callee) {
    MethodBodyRecord* const found = EntryDetail::EntryBody(entry, argc, list != nullptr);
    if (!found)
        return false;
    MethodBodyRecord& body = *found;
    // The list takes copies of the arguments before anything is reserved or moved: a rest array
    // the extras, an arguments object every argument given.
    if (body.argumentFlags & (kArgumentFlagRest | kArgumentFlagArguments)) [[unlikely]] {
        const bool rest = body.argumentFlags & kArgumentFlagRest;
        const uint32_t extras = argc > body.paramCount ? argc - body.paramCount : 0;
        if (!MakeArgumentList(rest ? args + body.paramCount : args, rest ? extras : argc,
                              rest ? nullptr : callee, *list))
            return false; // the general set-up reports the missing memory
    } else {
        list = nullptr;
    }
    const uint32_t registerCount = body.entryRegisters, blockSize = body.entryBlock;
    const ChunkedValueStack::Mark mark = frameArea_.GetMark();
    AS3Value* regs = over ? frameArea_.ReserveOver(over, blockSize) : nullptr;
    if (!regs && !(regs = frameArea_.ReserveInChunk(blockSize)) &&
        !(regs = frameArea_.Reserve(blockSize, false))) {
        if (list)
            ReleaseValue(*list), new (list) AS3Value();
        return false; // the general set-up reports the missing memory
    }
    void* place = frames_.PushRaw();
    if (!place) {
        frameArea_.Restore(mark);
        if (list)
            ReleaseValue(*list), new (list) AS3Value();
        return false;
    }
    f = EntryFrame{&body, regs, place, mark, registerCount};
    return true;
}

// The frame made in the reserved room becomes the running one. Its block holds the registers,
// the scope stack and the operand stack, in that order: the operand stack ends the block, so a
// callee's block can start over the arguments pushed on it.
[[gnu::always_inline]] inline void Interpreter::ActivateEntryFrame(CallFrame& frame, const EntryFrame& f) {
    // The callee starts without a default XML namespace; its frame gives the caller's back.
    if (!dxnsCell_ || dxnsCell_->Get())
        SaveXmlNamespace(frame);
    registers_ = f.regs;
    scopeBase_ = f.regs + f.registerCount;
    scopeTop_ = scopeBase_ - 1;
    stackBase_ = scopeBase_ + f.body->maxScopeDepth;
    stackTop_ = stackBase_ - 1;
    ++f.body->activeCount;
}

[[gnu::always_inline]] inline bool Interpreter::EnterTypedFrame(const ScriptEntry& entry, AS3Value* first,
                                                                AS3Value* receiver, uint32_t argc,
                                                                bool keepResult, AS3Value* function,
                                                                uint32_t argKinds, bool inPlace,
                                                                bool construct) {
    // In place: an object receiver and its arguments stay where the caller pushed them and
    // become registers 0 to argc; with keepResult and the receiver at first, register 0 is also
    // the result's place (a function value's call keeps its result in the function's place,
    // below the receiver). A constructor (construct: the new object at first, no result kept)
    // leaves its caller's stack ending at first, the object's place; set up in place, its
    // register 0 is that place and the pop leaves it there.
    const bool object = receiver && !EntryDetail::IsNoReceiver(*receiver);
    EntryFrame f;
    AS3Value* const args = receiver ? receiver + 1 : first + 1;
    AS3Value list;
    // An arguments object's callee: the function the frame keeps, else a borrowed one in first's
    // place (a function entry only: a method's general set-up gives none). A constructor's
    // arguments object is left to the general set-up.
    const AS3Value* const callee = function ? function : entry.function ? first : nullptr;
    if (construct) [[unlikely]] {
        const MethodCodeTable* code = entry.file->GetCodeTable();
        if (code && entry.bodyIndex < code->bodyCount &&
            (code->bodies[entry.bodyIndex].argumentFlags & kArgumentFlagArguments))
            return false;
    }
    if (!ReserveEntryFrame(entry, argc, f, inPlace && object ? receiver : nullptr, args, &list, callee))
        return false;
    MethodBodyRecord& body = *f.body;
    const uint32_t params = entry.params, registerCount = f.registerCount;
    AS3Value* const regs = f.regs;
    const bool placed = inPlace && regs == receiver;
    const bool resultInRegister = placed && first == receiver;
    const bool keepsFirst = keepResult || construct;
    const uint32_t given = argc < params ? argc : params;

    // Register 0: the receiver, else the global object (a function's first scope value).
    GCObject* global = entry.global;
    AS3Value* const top = stackTop_;
    if (placed) {
        global = EntryDetail::FrameGlobal(entry, *receiver);
    } else {
        if (object) {
            global = EntryDetail::FrameGlobal(entry, *receiver);
            MoveValueBits(&regs[0], receiver);
        } else {
            if (receiver)
                ReleaseValue(*receiver);
            EntryDetail::SetNoReceiverRegister(&regs[0], entry, global);
        }
        // The arguments move into their registers.
        for (uint32_t i = 0; i < given; ++i)
            MoveValueBits(&regs[1 + i], &args[i]);
    }
    if (given < params) [[unlikely]]
        EntryDetail::FillDefaults(regs, body, given, params);
    // Extra arguments of a function go; the other registers start undefined.
    for (AS3Value* extra = args + params; extra <= top; ++extra)
        ReleaseValue(*extra);
    for (uint32_t i = params + 1; i < registerCount; ++i)
        new (&regs[i]) AS3Value();
    if (body.argumentFlags & (kArgumentFlagRest | kArgumentFlagArguments)) [[unlikely]]
        MoveValueBits(&regs[params + 1], &list), new (&list) AS3Value();
    // Arguments already of the declared kinds need no conversion: the body starts after them.
    const CodeWord* start = body.wordCode;
    if (body.typedEntry && (argKinds & body.entryMask) == body.entryKinds) {
        start += body.typedEntry;
        ++typedEntries_;
    }
    CallFrame* frame =
        new (f.place) CallFrame(start, &body, entry.origin, entry.scope, global,
                                keepResult ? first : nullptr, f.mark, registers_,
                                keepsFirst ? first : first - 1, stackBase_, scopeTop_, scopeBase_,
                                uint8_t((resultInRegister && keepsFirst ? kFrameSetUp | kFrameCallersRegister
                                                                        : kFrameSetUp) |
                                        (function ? kFrameHoldsFunction : 0)));
    // The function value may sit in the result's place: it moves before that place is cleared.
    if (function)
        MoveValueBits(&frame->function, function);
    if (keepResult && !resultInRegister)
        new (first) AS3Value();
    if (placed)
        ++inPlaceEntries_;
    ActivateEntryFrame(*frame, f);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
