// One record per running script call, and the frame stack that holds them in pages of 64 (at
// most 1,024 frames; a page stays allocated once made). Game thread only.
#pragma once

#include <cassert>
#include <cstdint>
#include <new>

#include "as3/vm/gc/GCObject.h"
#include "as3/vm/interp/ChunkedValueStack.h"
#include "as3/vm/interp/SiteTable.h"
#include "as3/vm/interp/WordCode.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class Traits;

// CallFrame::state bits.
inline constexpr uint8_t kFrameSetUp = 1;           // the frame owns windows on the value stacks
inline constexpr uint8_t kFrameCallersRegister = 2; // register 0 is the caller's, left to it
inline constexpr uint8_t kFrameSavedXmlNamespace = 4;
inline constexpr uint8_t kFrameHoldsFunction = 8;
inline constexpr uint8_t kFrameCallersArguments = 16; // registers 1 to paramCount are the caller's

struct CallFrame {
    // kFrameSetUp once set up. kFrameCallersRegister: register 0 is the caller's (a result place or
    // a new object set up in place), left to it on the pop. kFrameSavedXmlNamespace:
    // savedXmlNamespace holds the caller's default XML namespace (a reference); clear, the caller
    // had none. kFrameHoldsFunction: function holds the function value called; clear, it is not
    // written (most frames are of methods). kFrameCallersArguments: the parameter registers hold
    // the caller's values without counts (a body that never writes them), left on the pop.
    uint8_t state = 0;
    const CodeWord* ip = nullptr;
    MethodBodyRecord* body = nullptr; // its table's record (its code may be translated again)
    // The call's context, each written only where the body's frameReads has its bit (a record
    // with no body has them all); read them through the getters below.
    Traits* originTraits;
    FixedValueStack* savedScope;
    GCObject* globalObject; // may be null
    AS3Value* result = nullptr;
    GCObject* savedXmlNamespace; // with kFrameSavedXmlNamespace
    // The caller's windows, restored on pop, and the frame area's mark before this frame's block
    // (its registers, scope stack and operand stack, in that order).
    AS3Value* savedRegisters = nullptr;
    AS3Value* savedStackTop = nullptr;
    AS3Value* savedStackBase = nullptr;
    AS3Value* savedScopeTop = nullptr;
    AS3Value* savedScopeBase = nullptr;
    ChunkedValueStack::Mark savedMark;
    union {
        AS3Value function; // with kFrameHoldsFunction
    };

    CallFrame() : originTraits(nullptr), savedScope(nullptr), globalObject(nullptr) {}
    // A copy gains a reference to what the source holds.
    CallFrame(const CallFrame& source);
    CallFrame& operator=(const CallFrame&) = delete;
    ~CallFrame() { ReleaseHeld(); }
    // A frame set up in place from a call entry: every member written once, no clearing first.
    CallFrame(const CodeWord* start, MethodBodyRecord* record, Traits* origin, FixedValueStack* scope,
              GCObject* global, AS3Value* resultSlot, ChunkedValueStack::Mark mark, AS3Value* registers,
              AS3Value* stackTop, AS3Value* stackBase, AS3Value* scopeTop, AS3Value* scopeBase,
              uint8_t frameState = kFrameSetUp)
        : state(frameState), ip(start), body(record), result(resultSlot), savedRegisters(registers),
          savedStackTop(stackTop), savedStackBase(stackBase), savedScopeTop(scopeTop),
          savedScopeBase(scopeBase), savedMark(mark) {
        // Most bodies read none of the three; a name search reads the scope and the global.
        const uint8_t reads = record->frameReads;
        if (reads == (kBodyReadsScope | kBodyReadsGlobal)) {
            savedScope = scope;
            globalObject = global;
        } else if (reads) {
            SetContext(reads, origin, scope, global);
        }
    }

    // Drops the saved namespace and the function value, and their bits.
    void ReleaseHeld() {
        if (state & kFrameSavedXmlNamespace)
            ReleaseGCSlot(savedXmlNamespace);
        if (state & kFrameHoldsFunction)
            function.~AS3Value();
        state &= uint8_t(~(kFrameSavedXmlNamespace | kFrameHoldsFunction));
    }
    // Holds a copy of value, with a count of its own.
    void HoldFunction(const AS3Value& value) {
        new (&function) AS3Value(value);
        state |= kFrameHoldsFunction;
    }

    // Writes the context members the reads bits name.
    void SetContext(uint8_t reads, Traits* origin, FixedValueStack* scope, GCObject* global) {
        if (reads & kBodyReadsOrigin)
            originTraits = origin;
        if (reads & kBodyReadsScope)
            savedScope = scope;
        if (reads & kBodyReadsGlobal)
            globalObject = global;
    }
    uint8_t GetContextReads() const { return body ? body->frameReads : kBodyReadsAll; }
    Traits* GetOriginTraits() const {
        assert(GetContextReads() & kBodyReadsOrigin);
        return originTraits;
    }
    FixedValueStack* GetSavedScope() const {
        assert(GetContextReads() & kBodyReadsScope);
        return savedScope;
    }
    GCObject* GetGlobalObject() const {
        assert(GetContextReads() & kBodyReadsGlobal);
        return globalObject;
    }

    MethodBodyRecord& GetBody() const { return *body; }
    // The body's code table (the file) and its index there; null and 0 before a body is set.
    MethodCodeTable* GetFile() const { return body ? body->table : nullptr; }
    uint32_t GetBodyIndex() const { return body && body->table ? uint32_t(body - body->table->bodies) : 0; }
    const CodeWord* GetCodeStart() const { return body->wordCode; }
};

class FrameStack {
public:
    static constexpr uint32_t kPageFrames = 64;
    static constexpr uint32_t kMaxFrames = 1024;

    FrameStack() = default;
    ~FrameStack();
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;

    uint32_t GetCount() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    bool IsFull() const { return count_ >= kMaxFrames; }
    CallFrame& Top() { return *top_; }
    CallFrame& At(uint32_t i) { return pages_[i / kPageFrames][i % kPageFrames]; }
    // Null when full or out of memory.
    CallFrame* Push() {
        void* place = PushRaw();
        return place ? new (place) CallFrame() : nullptr;
    }
    // Room for one more frame record, not constructed (the caller placement-news it); null when
    // full or out of memory. Within a page the next record is the one after the top: one test.
    void* PushRaw() {
#if RD_SITE_HIT_COUNTS
        ++pushes_;
#endif
        if (!(count_ % kPageFrames)) [[unlikely]]
            return PushRawOnNewPage();
        ++count_;
        return ++top_;
    }
    // Records asked for since the stack was made, where hits are counted (tests count the frames
    // a call form pushes); 0 elsewhere, where the count would cost every frame a store.
    uint64_t GetPushCount() const { return pushes_; }
    // Ends the top frame's record; the caller has given back its windows.
    void Pop() {
        top_->~CallFrame();
        PopReleased();
    }
    // Ends the top frame's record whose saved namespace and function the caller has already
    // released.
    void PopReleased() {
        if (--count_ % kPageFrames) [[likely]]
            --top_;
        else
            top_ = count_ ? &At(count_ - 1) : nullptr;
    }
    // Pushes a copy of frame (its invocation value and saved namespace gain a reference); null
    // when full or out of memory.
    CallFrame* PushBack(const CallFrame& frame);
    // Makes page index (the pages before it exist); null when out of memory. Pages stay until
    // the stack dies, so frames never move.
    CallFrame* AddPage(uint32_t index);
    uint32_t GetPageCount() const { return pageCount_; }

private:
    void* PushRawOnNewPage();

    CallFrame* pages_[kMaxFrames / kPageFrames] = {};
    CallFrame* top_ = nullptr; // null when empty
    uint32_t count_ = 0;
    uint32_t pageCount_ = 0;
    uint64_t pushes_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
