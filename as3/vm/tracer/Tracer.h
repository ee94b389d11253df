// The tracer: translates the ABC code of one method body into word code on its first call. It
// decodes and checks every instruction (operands inside the code, branch targets on instruction
// starts, register, scope and pool indices, stack depths), cuts the code into blocks, finds the
// static types of registers, stack and scope entries at every block entry by iterating to a fixed
// point (loop heads widen before anything is emitted, so typed code rests only on final types),
// then writes the reachable blocks in code order with typed opcodes, patches the branches and
// builds the handler records. Refused code leaves a VerifyError description and no word code.
// Game thread only; a tracer lives for one translation.
#pragma once

#include <cstdint>
#include <memory>

#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/interp/WordCode.h"
#include "as3/vm/object/ErrorClass.h"
#include "as3/vm/tracer/LinearAllocator.h"
#include "as3/vm/tracer/TraceType.h"
#include "kernel/container/Array.h"

namespace Rediduduv {

class AbcFile;

namespace AS3 {

class ClassTraits;
class Traits;
class TraceTypeTable;
class VMAbcFile;
struct SlotInfo;
struct TraceTypeRecord;

// One handler of a translated body, in word positions (the catch type is the ABC multiname index).
struct TracedHandler {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t target = 0;
    uint32_t typeIndex = 0;
};

// A fact of a translated body at a word position: the source line that starts there (from the
// code's debug line instructions), or the ABC multiname index of the property an instruction
// bound to a slot or method at translation time was named by.
struct CodeNote {
    uint32_t word = 0;
    uint32_t value = 0;
};

class Tracer {
public:
    enum : int32_t {
        kErrorVerify = 1001,
        kErrorBranchTarget = 1021,
        kErrorMethodIndex = 1027,
        kErrorConstantIndex = 1032,
        kErrorClassIndex = 1060,
        kErrorScopeJoin = 1068
    };

    // vmFile interns the strings and namespaces that constants name, and its machine's classes
    // type the code; without it, the translation is refused.
    Tracer(const AbcFile& abc, VMAbcFile* vmFile, uint32_t bodyIndex);
    ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // The instance name (multiname index) of the class this body is an instance method of, 0 for
    // none; this is then typed with that class when the class is found.
    void SetThisClassName(uint32_t multiname) { thisClassName_ = multiname; }
    // The instance name of the class this body is a static method or the class initialiser of, 0
    // for none; this is then typed as that class object when the class is found.
    void SetStaticClassName(uint32_t multiname) { staticClassName_ = multiname; }

    // Translates the body; false with the error (class, id, reason) recorded and no code.
    bool Run();

    ErrorClass GetErrorClass() const { return errorClass_; }
    int32_t GetErrorId() const { return errorId_; }
    const char* GetErrorReason() const { return errorReason_; }
    uint32_t GetErrorOffset() const { return errorOffset_; }
    // The index and the table size an index error names (its text's two numbers); false for the
    // other errors.
    bool GetErrorIndex(uint32_t& index, uint32_t& range) const {
        index = errorIndex_;
        range = errorRange_;
        return errorHasIndex_;
    }

    // Results of a successful run.
    const Array<CodeWord>& GetCode() const { return code_; }
    const Array<TracedHandler>& GetHandlers() const { return handlers_; }
    uint32_t GetMaxStack() const { return maxStack_; }
    uint32_t GetMaxScopeDepth() const { return maxScope_; }
    uint32_t GetLocalCount() const { return registerCount_; }
    uint32_t GetParamCount() const { return paramCount_; }
    uint8_t GetArgumentFlags() const { return argumentFlags_; }
    // The method info's flags as the file gives them.
    uint8_t GetMethodFlags() const { return methodFlags_; }
    // The typed entry (MethodBodyRecord::typedEntry and the kinds that reach it).
    uint32_t GetEntryKinds() const { return entryKinds_; }
    uint32_t GetEntryMask() const { return entryMask_; }
    uint32_t GetTypedEntry() const { return typedEntry_; }
    // True when the body's opening scope entry was left out (nothing reads it).
    bool LeftOutEntryScope() const { return unreadScopeInsn_ != ~0u; }
    // True when some instruction writes register 0 (setlocal, kill, inclocal, hasnext2 and the
    // like with index 0).
    bool WritesReceiver() const { return writesReceiver_; }
    // True when some instruction writes a parameter register, or a parameter is converted on
    // entry: a frame may otherwise hold its arguments without counts of their own.
    bool WritesArguments() const { return writesArguments_; }
    // Registers below this count may hold a counted value at a return; those past it hold
    // scalars (int, uint, Number, Boolean, undefined or null) at every return. At least 1.
    uint32_t GetReturnRegisters() const { return returnRegisters_; }
    // What of its call's context the body's instructions read (kBodyReads bits).
    uint8_t GetFrameReads() const;
    // The size in bytes of the side table the code's site operands index (SiteTable.h); 0 when
    // the code has no site.
    uint32_t GetSiteBytes() const { return siteBytes_; }
    // In word order; empty for code without debug lines or without bound properties.
    const Array<CodeNote>& GetLines() const { return lines_; }
    const Array<CodeNote>& GetBoundNames() const { return boundNames_; }

    // Blocks the fixed point visited more than once (a loop head whose types widened).
    uint32_t GetRevisits() const { return revisits_; }

private:
    struct Insn {
        uint32_t offset = 0;
        uint32_t next = 0;
        uint8_t op = 0;
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t target = 0;      // a branch's target offset
        uint32_t switchFirst = 0; // lookupswitch: its default, then its cases, in switchTargets_
        uint32_t switchCount = 0; // cases (the count operand + 1)
    };

    // Entry states live in the translation's allocator.
    struct Block {
        uint32_t start = 0;
        uint32_t firstInsn = 0;
        uint32_t endInsn = 0;
        bool reached = false;
        bool queued = false;
        uint32_t visits = 0;
        uint32_t wordStart = ~0u;
        uint32_t stackDepth = 0;
        uint32_t scopeDepth = 0;
        TraceType* stack = nullptr;
        TraceType* scope = nullptr;
        TraceType* regs = nullptr;
        // Per register: some edge into the block cannot convert it (an exception edge, the
        // method entry), so its join is exact.
        uint8_t* exactRegs = nullptr;
    };

    struct Entry {
        TraceType type;
        bool lazy = false; // a constant whose push is not written yet
        uint8_t op = 0;
        CodeWord operand = 0;
    };

    struct Fixup {
        uint32_t word;
        uint32_t base;
        uint32_t block;
    };

    bool Fail(const char* reason, ErrorClass cls = ErrorClass::kVerifyError, int32_t id = kErrorVerify);
    // An operand that indexes a table of the file past its end (or the unused entry 0): the
    // VerifyError id that names the index and the table's size.
    bool FailIndex(const char* reason, int32_t id, uint32_t index, uint32_t range);
    bool ReadHeader();
    bool Decode();
    bool CheckExceptions();
    bool MakeBlocks();
    bool FindUnreadEntryScope();
    bool FindReceiverWrites();
    // Widens returnRegisters_ over the registers that may hold a counted value here (a return).
    void NoteReturnRegisters();
    static bool WritesRegisterZero(const Insn& insn) { return WritesRegisterIn(insn, 0, 1); }
    // Whether insn writes a register from begin up to (not including) end.
    static bool WritesRegisterIn(const Insn& insn, uint32_t begin, uint32_t end);
    bool SetEntryState();
    bool FindTypes();
    bool Emit();
    bool BuildHandlers();

    // Runs a block over its entry state; with emit false it records the edges it takes, with emit
    // true it writes word code.
    bool Simulate(uint32_t blockIndex, bool emit);
    bool Translate(const Insn& insn, uint32_t insnIndex, bool emit, bool& ended);
    // exact: the edge cannot convert its registers (the method entry).
    bool MergeInto(uint32_t blockIndex, bool caught, bool exact = false);
    bool ThrowEdges(const Insn& insn);
    bool TakeEdge(uint32_t targetOffset);

    // Types through the type table (TracerTypes.cpp). Joins are exact where an edge cannot
    // convert (stack and scope entries, exception edges, the method entry); elsewhere an int or
    // uint register joined into a Number is converted on each edge that brings one.
    bool MakeTypeTable();
    const TraceTypeRecord* RecordOf(const TraceType& t);
    TraceType TypeOfRecord(const TraceTypeRecord* r) const;
    TraceType JoinTypes(const TraceType& current, const TraceType& incoming, bool exact);
    static bool NeedsEdgeConversion(const TraceType& from, const TraceType& to);
    bool EdgeConverts(uint32_t targetOffset) const;
    // Writes the conversions of the edge to the block at targetOffset (only while writing).
    void ConvertForEdge(uint32_t targetOffset);
    // getlocal, the conversion (or coerce to cls when conv is 0), setlocal.
    void ConvertRegister(uint32_t reg, uint8_t conv, ClassTraits* cls);

    // Simulated stack helpers.
    bool Pop(uint32_t n);
    bool Push(const TraceType& t);
    bool PushLazy(const TraceType& t, uint8_t op, CodeWord operand);
    void Flush();
    Entry& Top(uint32_t depth = 0);
    // A call's argument-count word with what the stack's types tell of its arguments' kinds.
    uint64_t ArgumentCountWord(uint32_t argc);

    // Emission helpers (no-ops while finding types).
    void Word(CodeWord w);
    // Records a note at the next word written (only while writing).
    void Note(Array<CodeNote>& notes, uint32_t value);
    void Op(uint8_t op, uint8_t kind = 0) { Word(MakeOpcodeWord(op, kind)); }
    void BranchTo(uint8_t op, uint8_t kind, uint32_t targetOffset);
    // The generic form of an instruction whose work the object model does at run time.
    bool TranslateGeneric(const Insn& insn);
    bool Arithmetic(const Insn& insn, const Insn* next);
    bool ConditionalBranch(const Insn& insn);
    bool Switch(const Insn& insn);
    void FallOrJump(uint32_t targetOffset);
    // A conditional branch to targetOffset that falls or jumps to nextOffset otherwise, with
    // each edge's conversions.
    void BranchWithConversions(uint8_t op, uint8_t kind, uint32_t targetOffset, uint32_t nextOffset);

    uint32_t BlockAt(uint32_t offset) const;
    // The block written after this one (the blocks count when none follows).
    uint32_t NextWritten(uint32_t index) const;
    uint32_t BuiltinTypeOf(uint32_t multiname) const;

    // Forms bound at translation time through the machine's classes (TracerSpecialise.cpp). A
    // look-up that fails leaves the generic form; nothing here raises.
    ClassTraits* LookUpClass(uint32_t multiname) const;
    // The instance traits a value coerced to cls is known to have, or null for classes whose
    // values may be primitives and for interfaces.
    Traits* StaticTraitsOf(ClassTraits* cls) const;
    // The binding of a plain qualified name in traits (no run-time parts, one namespace).
    SlotInfo* FindBinding(Traits* traits, uint32_t multiname, int64_t& index) const;
    TraceType TypeOfBinding(Traits* traits, SlotInfo& slot) const;
    // The value kind of a data slot the loop reads (scalars and objects) or writes (scalars)
    // itself; 0 for the others.
    static uint8_t DirectSlotKind(const SlotInfo& slot, bool store);
    // A write of a value of this type into an object slot keeps it unchanged (null, or an object of
    // the slot's class or a subclass): the loop stores it without the coercion.
    static bool StoresObjectUnchanged(const SlotInfo& slot, const TraceType& value);
    static TraceKind TraceKindOfValueKind(uint8_t kind);
    // Whether the method-table entry index of traits is a native entry.
    bool IsNativeEntry(Traits* traits, int32_t index) const;
    // Whether it is a script method (a method index of byte code).
    bool IsScriptEntry(Traits* traits, int32_t index) const;
    // The instance traits of the class whose instance method this body is, or null.
    Traits* FindThisTraits() const;
    // getproperty, setproperty, callproperty and callpropvoid on a receiver of a known class.
    bool TranslateBoundProperty(const Insn& insn, bool& done);
    // coerce, astype and istype with the class resolved; istypelate on a known class.
    // callproperty and callpropvoid of a name without run-time parts, unbound: the cached forms.
    bool TranslateCachedCall(const Insn& insn, bool& done);
    // getproperty, setproperty, initproperty and constructprop of a name without run-time parts,
    // unbound: the forms with a site.
    bool TranslateSiteForm(const Insn& insn, bool& done);
    // Whether a multiname operand has run-time parts (or is of a kind no site remembers).
    bool HasRuntimeParts(uint32_t multiname) const;
    // A new record of the side table for a remembering instruction of op: its operand (the
    // record's byte offset), 0 (the empty record) while finding types or with the fast paths off.
    CodeWord Site(uint8_t op);
    // findpropstrict, findproperty and getlex: the forms that remember their last search when
    // the name has no run-time parts.
    void EmitScopeSearch(uint8_t op, uint32_t multiname);
    bool TranslateScopeSearch(const Insn& insn);
    // getproperty and setproperty of a run-time name: the element forms.
    bool TranslateElementAccess(const Insn& insn, bool& done);
    // Whether a run-time name operand searches the public namespace (an element name).
    bool IsElementName(uint32_t multiname) const;
    // The element kind of a receiver known to be a Vector.<int>, <uint> or <Number>; 0 otherwise.
    uint8_t ScalarVectorKind(const TraceType& receiver) const;
    bool TranslateTypeOp(const Insn& insn);
    // findpropstrict + getproperty of one name; getglobalscope + getslot or swap + setslot.
    bool TranslateFoldedPair(const Insn& insn, uint32_t insnIndex, bool& done);
    // getlocal; increment_i or decrement_i; (convert_i); setlocal on an int register.
    bool TranslateRegisterUpdate(const Insn& insn, uint32_t insnIndex, bool& done);
    // findpropstrict or findproperty of a name the innermost scope entry's class declares.
    bool TranslateScopeLookup(const Insn& insn, bool& done);
    bool MakeBlockStartBits();
    // Rewrites int register sequences into fused forms of the same length (TracerFuse.cpp).
    bool FuseRegisterPairs();
    // Writes a fused slot read over the instruction at i and the getslotindex after it; false
    // when they do not make one.
    bool FuseSlotRead(CodeWord* code, size_t i, const uint8_t* entered);
    // The same for getlocal a, getlocal b, getelement.
    bool FuseElementRead(CodeWord* code, size_t i, const uint8_t* entered);
    // getlocal r, then the call's receiver and arguments each pushed by a plain push, then call:
    // the borrowed forms (kOp_getlocalborrow, kOp_callborrowed).
    bool FuseBorrowedCall(CodeWord* code, size_t i, const uint8_t* entered);
    // A fused slot read of an object slot at i: the read after it folded in as well (o.a.b, o.v[i]).
    void FuseFollowingRead(CodeWord* code, size_t i);
    // A getlexcache at i followed by a getproperty of the value it found: the read folded in.
    void FuseScopeRead(CodeWord* code, size_t i);
    // An add at i whose result a store takes: the store's target written into the add.
    void FuseAppend(CodeWord* code, size_t i);

    const AbcFile& abc_;
    VMAbcFile* vmFile_;
    uint32_t bodyIndex_;
    // Sites and fused forms are written only while the fast paths are on (FastPathSwitch.h).
    const bool fastPaths_;
    uint32_t siteBytes_ = 0;

    // Header.
    const uint8_t* code_bytes_ = nullptr;
    uint32_t codeLength_ = 0;
    uint32_t codePosition_ = 0;
    uint32_t exceptionCount_ = 0;
    uint32_t exceptionsPosition_ = 0;
    uint32_t methodIndex_ = 0;
    uint32_t paramCount_ = 0;
    uint32_t returnType_ = 0;
    uint8_t methodFlags_ = 0;
    uint8_t argumentFlags_ = 0;
    uint32_t registerCount_ = 0;

    LinearAllocator alloc_;
    Array<Insn> insns_;
    Array<int32_t> insnAt_; // per code offset: the instruction starting there, or -1
    Array<uint32_t> switchTargets_;
    Array<AbcExceptionInfo> exceptions_;
    Array<Block> blocks_;
    Array<int32_t> blockAt_; // per code offset: the block starting there, or -1
    Array<uint32_t> worklist_;
    Array<uint32_t> paramConversions_; // per parameter: the conversion opcode, 0 for none
    Array<ClassTraits*> paramClasses_; // per parameter: the class coerced to on entry, or null
    uint32_t entryKinds_ = 0;
    uint32_t entryMask_ = 0;
    uint32_t typedEntry_ = 0;
    // The getlocal0 and pushscope a body opens with when nothing reads its scope stack: neither
    // is written. ~0 otherwise.
    uint32_t unreadThisInsn_ = ~0u;
    uint32_t unreadScopeInsn_ = ~0u;
    // A name search of such a body that its entry's class does not bind (found while the types
    // are found): the entry is written after all.
    bool scopeSearchReadsEntry_ = false;
    bool writesReceiver_ = true;
    bool writesArguments_ = true;
    uint32_t returnRegisters_ = 1;
    Array<uint64_t> blockStartBits_; // one bit per code offset where a block starts
    uint32_t thisClassName_ = 0;
    uint32_t staticClassName_ = 0;
    std::unique_ptr<TraceTypeTable> types_;
    Traits* intTraits_ = nullptr;
    Traits* uintTraits_ = nullptr;
    Traits* numberTraits_ = nullptr;
    Traits* booleanTraits_ = nullptr;
    Traits* stringTraits_ = nullptr;
    Traits* namespaceTraits_ = nullptr;
    Traits* objectTraits_ = nullptr;

    // Current simulated state.
    Array<Entry> stack_;
    Array<TraceType> scope_;
    Array<TraceType> regs_;

    // Output.
    Array<CodeWord> code_;
    Array<Fixup> fixups_;
    Array<uint32_t> insnWord_; // per instruction: its first word, or ~0 when not written
    Array<TracedHandler> handlers_;
    Array<uint32_t> edgeEntries_; // words where an edge's conversions start (entered by a branch)
    Array<CodeNote> lines_;
    Array<CodeNote> boundNames_;
    bool emitting_ = false;
    bool outOfMemory_ = false;
    uint32_t maxStack_ = 0;
    uint32_t maxScope_ = 0;
    uint32_t revisits_ = 0;

    ErrorClass errorClass_ = ErrorClass::kVerifyError;
    int32_t errorId_ = 0;
    const char* errorReason_ = "";
    uint32_t errorOffset_ = 0;
    uint32_t errorIndex_ = 0;
    uint32_t errorRange_ = 0;
    bool errorHasIndex_ = false;
    uint32_t currentOffset_ = 0;
    uint32_t currentBlock_ = 0;
    uint32_t blockEnd_ = 0; // instruction index where the block being run ends
    uint32_t insnSkip_ = 0; // following instructions the translation took as well
};

} // namespace AS3
} // namespace Rediduduv
