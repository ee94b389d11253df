// The tracer's passes: header and code decoding with every check, blocks, the type fixed point,
// emission with branch patching, and the handler records.
#include "as3/vm/tracer/Tracer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "as3/vm/abc/AbcCursor.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/interp/FastPathSwitch.h"
#include "as3/vm/interp/SiteTable.h"
#include "as3/vm/interp/TranslationRules.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/tracer/AbcOpcodeForms.h"
#include "as3/vm/tracer/TraceTypeTable.h"
#include "kernel/heap/Memory.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Marks a code position that does not exist: an instruction in insnWord_ that produced no code
// because its block was never reached, or a block with no start word. BuildHandlers skips such
// instructions, and Emit refuses a branch whose target block still carries it.
constexpr uint32_t kNoWord = ~0u;

// Tests a range of opcode numbers, which holds because the conditional branches are consecutive
// apart from jump, which sits among them and is taken out by hand.
bool IsConditionalBranch(uint8_t op) {
    return op >= kOp_ifnlt && op <= kOp_ifstrictne && op != kOp_jump;
}

// MakeBlocks starts a new block after any of these, so a branch, switch, throw or return is the
// last instruction of its block. Simulate relies on that: state flows on to the next instruction
// without an edge inside a block.
bool EndsBlock(uint8_t op) {
    return op == kOp_jump || IsConditionalBranch(op) || op == kOp_lookupswitch || op == kOp_throw ||
           op == kOp_returnvoid || op == kOp_returnvalue;
}

// Instructions that can never raise; every other one may reach the handlers around it.
bool CannotThrow(uint8_t op) {
    if (IsPlainPushOpcode(op))
        return true;
    switch (op) {
    case 0x02: // nop
    case 0x09: // label
    case kOp_jump:
    case kOp_iftrue:
    case kOp_iffalse:
    case kOp_ifstricteq:
    case kOp_ifstrictne:
    case kOp_pop:
    case kOp_dup:
    case kOp_swap:
    case kOp_setlocal:
    case kOp_setlocal_1:
    case kOp_setlocal_2:
    case kOp_setlocal_3:
    case kOp_kill:
    case kOp_popscope:
    case kOp_returnvoid:
    case 0x82: // coerce_a
    case kOp_not:
    case kOp_strictequals:
    case kOp_convert_b:
    case kOp_debug:
    case kOp_debugline:
    case kOp_debugfile:
    case 0xF2: // bkptline
        return true;
    // An opcode missing from the list counts as raising, which costs an extra edge into the
    // handlers and wider register types there. Listing one that can raise would be worse: its
    // handler could be typed without the registers it really sees, or be taken for unreached and
    // get no record.
    default:
        return false;
    }
}

} // namespace

Tracer::Tracer(const AbcFile& abc, VMAbcFile* vmFile, uint32_t bodyIndex)
    : abc_(abc), vmFile_(vmFile), bodyIndex_(bodyIndex), fastPaths_(AreScriptFastPathsOn()),
      alloc_(GetGlobalHeap()) {}

Tracer::~Tracer() = default;

// Keeps the first failure; later calls change nothing, so the reason and offset reported are those
// of the original problem. errorId_ of zero means no failure yet, so an id passed here has to be
// nonzero. The result is false in both cases, which lets callers write return Fail(...).
bool Tracer::Fail(const char* reason, ErrorClass cls, int32_t id) {
    if (errorId_ == 0) {
        errorClass_ = cls;
        errorId_ = id;
        errorReason_ = reason;
        errorOffset_ = currentOffset_;
    }
    return false;
}

// The index and its range have to be stored before Fail runs, because Fail sets errorId_ and the
// same test would then be false. They follow the first-failure rule too, so they belong to the
// reason that is kept.
bool Tracer::FailIndex(const char* reason, int32_t id, uint32_t index, uint32_t range) {
    if (errorId_ == 0) {
        errorIndex_ = index;
        errorRange_ = range;
        errorHasIndex_ = true;
    }
    return Fail(reason, ErrorClass::kVerifyError, id);
}

bool Tracer::Run() {
    // The order matters, and the chain stops at the first pass that fails. CheckExceptions needs
    // the instruction starts found by Decode, MakeBlocks needs the checked handler targets,
    // FindUnreadEntryScope needs the blocks, Emit needs the settled types, and BuildHandlers needs
    // the word positions Emit recorded.
    bool ok = MakeTypeTable() && ReadHeader() && Decode() && CheckExceptions() && MakeBlocks() &&
              FindUnreadEntryScope() && FindReceiverWrites() && SetEntryState() && FindTypes() && Emit() &&
              BuildHandlers() && (!fastPaths_ || FuseRegisterPairs());
    // Steps such as Word, Note and BranchTo return nothing and raise this flag when an array
    // cannot grow, so a chain that looks successful may have lost words. This last test turns that
    // into a failure.
    if (ok && outOfMemory_)
        ok = Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    // A failed translation leaves no partial code or handler records behind for a caller to pick
    // up.
    if (!ok) {
        code_.Clear();
        handlers_.Clear();
        siteBytes_ = 0;
    }
    return ok;
}

// Header -------------------------------------------------------------------------------------------

bool Tracer::ReadHeader() {
    if (bodyIndex_ >= abc_.GetMethodBodyCount())
        return Fail("method body outside its file");
    AbcCursor c = abc_.CursorAt(abc_.methodBodies[bodyIndex_]);
    AbcMethodBodyInfo body;
    if (!DecodeMethodBodyInfo(c, body) || body.codePosition == kAbcNoPosition)
        return Fail("malformed method body");
    // The sum is taken in 64 bits. In 32 bits a position of 0xFFFFFFF0 with a length of 0x20 would
    // wrap to 0x10 and pass the test.
    if (uint64_t(body.codePosition) + body.codeLength > abc_.dataLength)
        return Fail("method code outside its file");
    if (body.codeLength == 0)
        return Fail("empty method code");
    code_bytes_ = abc_.data + body.codePosition;
    codeLength_ = body.codeLength;
    codePosition_ = body.codePosition;
    exceptionCount_ = body.exceptionCount;
    exceptionsPosition_ = body.exceptionsPosition;
    methodIndex_ = body.methodIndex;
    if (methodIndex_ >= abc_.GetMethodCount())
        return Fail("method body of a method outside its file");
    AbcCursor m = abc_.CursorAt(abc_.methodInfos[methodIndex_]);
    AbcMethodInfo info;
    if (!DecodeMethodInfo(m, info))
        return Fail("malformed method info");
    paramCount_ = info.paramCount;
    returnType_ = info.returnType;
    // methodFlags_ keeps the flags as declared, while argumentFlags_ holds just the two array bits
    // and may lose one in Decode when the body never reads that register.
    methodFlags_ = info.flags;
    argumentFlags_ = info.flags & (kArgumentFlagArguments | kArgumentFlagRest);
    // The frame reserves this many registers whatever the body says (parameters and the rest
    // or arguments register included), so these are the registers code may name.
    uint64_t need = uint64_t(paramCount_) + 1 + (argumentFlags_ ? 1 : 0);
    // Register 0 is the receiver, then come the parameters, then the rest or arguments register.
    // With two parameters and a rest array need is 4, so a body declaring 2 locals still gets
    // registers 0 to 3. need is at least 1, so register 0 exists in any method.
    uint64_t regs = body.localCount > need ? body.localCount : need;
    if (regs > 0xFFFF)
        return Fail("too many registers");
    registerCount_ = uint32_t(regs);
    // Zero and null mean that the parameter is taken as it comes. When the method info has no type
    // list, all parameters stay that way.
    if (!paramConversions_.Resize(paramCount_, 0) || !paramClasses_.Resize(paramCount_, nullptr))
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    if (paramCount_ && info.paramTypesPosition != kAbcNoPosition) {
        AbcCursor p = abc_.CursorAt(info.paramTypesPosition);
        for (uint32_t i = 0; i < paramCount_; ++i) {
            uint32_t type = p.ReadU30();
            if (p.HasFailed())
                return Fail("malformed parameter types");
            if (type >= abc_.constPool.multinames.GetSize())
                return Fail("parameter type outside the multiname table");
            paramConversions_[i] = BuiltinTypeOf(type);
            // A parameter of another known class is coerced on entry (a value of another class
            // raises #1034, undefined arrives as null); the register is typed when the class is
            // one of this file's, untyped for an interface or a class of the machine's own.
            if (!paramConversions_[i])
                paramClasses_[i] = LookUpClass(type);
        }
    }
    if (returnType_ >= abc_.constPool.multinames.GetSize())
        return Fail("return type outside the multiname table");
    return true;
}

// The conversion opcode of a multiname naming int, uint, Number, Boolean or String in the
// public namespace; 0 for any other name.
uint32_t Tracer::BuiltinTypeOf(uint32_t index) const {
    const AbcConstPool& pool = abc_.constPool;
    if (index == 0 || index >= pool.multinames.GetSize())
        return 0;
    const AbcMultiname& mn = pool.multinames[index];
    if (mn.kind != 0 || mn.namespaceIndex >= pool.namespaces.GetSize())
        return 0;
    const AbcNamespace& ns = pool.namespaces[mn.namespaceIndex];
    // The namespace has to be public and unnamed, so a class called int in a named package is not
    // mistaken for the builtin and goes through the class lookup instead.
    if (ns.kind != kAbcNamespacePublic || ns.name.length != 0)
        return 0;
    std::string_view name = pool.GetString(mn.nameIndex).View();
    if (name == "int")
        return kOp_convert_i;
    if (name == "uint")
        return kOp_convert_u;
    if (name == "Number")
        return kOp_convert_d;
    if (name == "Boolean")
        return kOp_convert_b;
    if (name == "String")
        return kOp_coerce_s;
    return 0;
}

// Decoding ---------------------------------------------------------------------------------------

bool Tracer::Decode() {
    // Maps a code offset to the index of the instruction starting there, with -1 for offsets
    // inside an instruction. The extra slot stands for the end of the code, where no instruction
    // starts, so it stays -1.
    if (!insnAt_.Resize(size_t(codeLength_) + 1, -1))
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    AbcCursor c(code_bytes_, codeLength_, 0);
    const AbcConstPool& pool = abc_.constPool;
    while (c.GetPosition() < codeLength_) {
        Insn insn;
        insn.offset = c.GetPosition();
        currentOffset_ = insn.offset;
        insn.op = c.ReadU8();
        switch (GetAbcOperandForm(insn.op)) {
        case AbcOperandForm::kRefused:
            return Fail("instruction not accepted");
        case AbcOperandForm::kNone:
            break;
        case AbcOperandForm::kU30:
            insn.a = c.ReadU30();
            break;
        case AbcOperandForm::kU30U30:
            insn.a = c.ReadU30();
            insn.b = c.ReadU30();
            break;
        case AbcOperandForm::kByte:
            insn.a = c.ReadU8();
            break;
        case AbcOperandForm::kBranch: {
            int32_t delta = c.ReadS24();
            // The distance counts from the byte after the operand, which is the next instruction.
            // A jump at offset 10 takes one byte of opcode and three of operand, so a distance of
            // -4 gives 14 - 4 = 10, the jump itself.
            int64_t target = int64_t(c.GetPosition()) + delta;
            if (c.HasFailed())
                break;
            // A branch to the very end is kept: compilers leave such jumps after a return,
            // where nothing reaches them. Taking one fails the translation.
            if (target < 0 || target > codeLength_)
                return Fail("branch target outside the code", ErrorClass::kVerifyError, kErrorBranchTarget);
            insn.target = uint32_t(target);
            break;
        }
        case AbcOperandForm::kSwitch: {
            int32_t delta = c.ReadS24();
            uint32_t count = c.ReadU30();
            if (c.HasFailed())
                break;
            // Each case takes three bytes: a count beyond what is left cannot be real.
            if (count >= (codeLength_ - c.GetPosition()) / 3)
                return Fail("switch cases run past the end of the code");
            // The targets go into the shared array with the default first, then the cases.
            // switchCount leaves the default out, so loops over the targets run to switchCount
            // inclusive: a count of 2 gives a switchCount of 3 and four stored targets.
            insn.switchFirst = uint32_t(switchTargets_.GetSize());
            insn.switchCount = count + 1;
            for (uint32_t i = 0; i <= count + 1; ++i) {
                // Switch distances count from the opcode's own offset, unlike those of branches: a
                // lookupswitch at 20 with a distance of 12 goes to 32. The very end of the code is
                // refused here, where a branch may still name it.
                int64_t target = int64_t(insn.offset) + delta;
                if (target < 0 || target >= codeLength_)
                    return Fail("switch target outside the code", ErrorClass::kVerifyError,
                                kErrorBranchTarget);
                if (!switchTargets_.PushBack(uint32_t(target)))
                    outOfMemory_ = true;
                // The default distance was read ahead of the count, so each turn stores one target
                // and then reads the distance for the following turn; the last turn has none left
                // to read.
                if (i <= count)
                    delta = c.ReadS24();
            }
            break;
        }
        case AbcOperandForm::kDebug:
            c.ReadU8();
            c.ReadU30();
            c.ReadU8();
            c.ReadU30();
            break;
        }
        // This also catches the operand forms above that left the switch early on a failed read,
        // so a half-read instruction is never stored.
        if (c.HasFailed() || c.GetPosition() > codeLength_)
            return Fail("instruction runs past the end of the code");
        insn.next = c.GetPosition();
        insnAt_[insn.offset] = int32_t(insns_.GetSize());
        if (!insns_.PushBack(insn))
            return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    }

    // Nothing reads the arguments or rest register: the frame need not build its array.
    if (argumentFlags_) {
        // With one parameter this is register 2, so getlocal_2 counts as a read just like getlocal
        // with operand 2. The register was reserved in ReadHeader and stays valid after the flag
        // is dropped; SetEntryState then starts it as undefined instead of the any type.
        uint32_t reg = paramCount_ + 1;
        bool read = false;
        for (const Insn& insn : insns_) {
            // Plain writes such as setlocal and kill are left out, since they do not need the
            // array. The increments and hasnext2 use the old value before they write, so they
            // count as reads.
            switch (insn.op) {
            case kOp_getlocal:
            case kOp_inclocal:
            case kOp_declocal:
            case kOp_inclocal_i:
            case kOp_declocal_i:
                read |= insn.a == reg;
                break;
            case kOp_hasnext2:
                read |= insn.a == reg || insn.b == reg;
                break;
            case kOp_getlocal_0:
            case kOp_getlocal_1:
            case kOp_getlocal_2:
            case kOp_getlocal_3:
                read |= uint32_t(insn.op - kOp_getlocal_0) == reg;
                break;
            default:
                break;
            }
        }
        if (!read)
            argumentFlags_ &=
                (argumentFlags_ & kArgumentFlagRest) ? ~kArgumentFlagRest : ~kArgumentFlagArguments;
    }

    // Operand checks, now that every instruction start is known.
    for (const Insn& insn : insns_) {
        // Fail reports currentOffset_, so this second walk has to set it again or errors would all
        // point at the last instruction decoded.
        currentOffset_ = insn.offset;
        uint8_t op = insn.op;
        // A target equal to codeLength_ passes here and is refused by TakeEdge if a reached block
        // really takes it. Other targets have to be instruction starts, because MakeBlocks makes a
        // block of each and BlockAt would otherwise give -1.
        if (GetAbcOperandForm(op) == AbcOperandForm::kBranch && insn.target < codeLength_ &&
            insnAt_[insn.target] < 0)
            return Fail("branch target inside an instruction", ErrorClass::kVerifyError, kErrorBranchTarget);
        for (uint32_t i = 0; i < (op == kOp_lookupswitch ? insn.switchCount + 1 : 0); ++i) {
            if (insnAt_[switchTargets_[insn.switchFirst + i]] < 0)
                return Fail("switch target inside an instruction", ErrorClass::kVerifyError,
                            kErrorBranchTarget);
        }
        if (AbcHasMultinameOperand(op)) {
            if (insn.a == 0 || insn.a >= pool.multinames.GetSize())
                return FailIndex("multiname index outside the table", kErrorConstantIndex, insn.a,
                                 uint32_t(pool.multinames.GetSize()));
            if (pool.multinames[insn.a].kind & kAbcMultinameInvalid)
                return Fail("invalid multiname");
        }
        switch (op) {
        case kOp_kill:
        case kOp_getlocal:
        case kOp_setlocal:
        case kOp_inclocal:
        case kOp_declocal:
        case kOp_inclocal_i:
        case kOp_declocal_i:
            if (insn.a >= registerCount_)
                return Fail("register outside the method's registers");
            break;
        case kOp_hasnext2:
            if (insn.a >= registerCount_ || insn.b >= registerCount_)
                return Fail("register outside the method's registers");
            break;
        // getlocal_0 and setlocal_0 need no case, as there is always at least one register.
        case kOp_getlocal_1:
        case kOp_getlocal_2:
        case kOp_getlocal_3:
            if (uint32_t(op - kOp_getlocal_0) >= registerCount_)
                return Fail("register outside the method's registers");
            break;
        case kOp_setlocal_1:
        case kOp_setlocal_2:
        case kOp_setlocal_3:
            // The first of these opcodes names register 1, hence the added one: setlocal_2 gives 1
            // + 1 = 2.
            if (uint32_t(op - kOp_setlocal_1 + 1) >= registerCount_)
                return Fail("register outside the method's registers");
            break;
        case kOp_pushstring:
        case kOp_dxns:
            if (insn.a == 0 || insn.a >= pool.strings.GetSize())
                return FailIndex("string index outside the table", kErrorConstantIndex, insn.a,
                                 uint32_t(pool.strings.GetSize()));
            break;
        case kOp_pushint:
            if (insn.a == 0 || insn.a >= pool.ints.GetSize())
                return FailIndex("int index outside the table", kErrorConstantIndex, insn.a,
                                 uint32_t(pool.ints.GetSize()));
            break;
        case kOp_pushuint:
            if (insn.a == 0 || insn.a >= pool.uints.GetSize())
                return FailIndex("uint index outside the table", kErrorConstantIndex, insn.a,
                                 uint32_t(pool.uints.GetSize()));
            break;
        case kOp_pushdouble:
            if (insn.a == 0 || insn.a >= pool.GetDoubleTableSize())
                return FailIndex("double index outside the table", kErrorConstantIndex, insn.a,
                                 pool.GetDoubleTableSize());
            break;
        case kOp_pushnamespace:
            if (insn.a == 0 || insn.a >= pool.namespaces.GetSize())
                return FailIndex("namespace index outside the table", kErrorConstantIndex, insn.a,
                                 uint32_t(pool.namespaces.GetSize()));
            break;
        case kOp_newfunction:
            // Method and class indices start at zero, so zero is accepted here, while in the
            // constant tables above entry 0 cannot be named by an instruction.
            if (insn.a >= abc_.GetMethodCount())
                return FailIndex("method index outside the file", kErrorMethodIndex, insn.a,
                                 uint32_t(abc_.GetMethodCount()));
            break;
        case kOp_newclass:
            if (insn.a >= abc_.GetClassCount())
                return FailIndex("class index outside the file", kErrorClassIndex, insn.a,
                                 uint32_t(abc_.GetClassCount()));
            break;
        case kOp_newcatch:
            if (insn.a >= exceptionCount_)
                return Fail("exception index outside the method's table");
            break;
        default:
            break;
        }
    }
    return true;
}

bool Tracer::CheckExceptions() {
    if (exceptionCount_ == 0)
        return true;
    if (exceptionsPosition_ == kAbcNoPosition)
        return Fail("malformed exception table");
    AbcCursor c = abc_.CursorAt(exceptionsPosition_);
    uint32_t multinames = uint32_t(abc_.constPool.multinames.GetSize());
    for (uint32_t i = 0; i < exceptionCount_; ++i) {
        AbcExceptionInfo e;
        if (!DecodeExceptionInfo(c, e))
            return Fail("malformed exception table");
        // Problems in a table entry are reported at its handler's offset, as no instruction is
        // being read at this point.
        currentOffset_ = e.target;
        // A range that starts where it ends passes. It covers no instruction, because ThrowEdges
        // treats the end as outside the range.
        if (e.from > e.to || e.to > codeLength_)
            return Fail("exception range outside the code");
        // The handler becomes a block start in MakeBlocks, which marks offsets and then looks at
        // instruction starts alone. A target inside an instruction would be marked and never get a
        // block.
        if (e.target >= codeLength_ || insnAt_[e.target] < 0)
            return Fail("handler outside the code or inside an instruction");
        if (e.typeIndex >= multinames || e.variableIndex >= multinames)
            return FailIndex("handler type outside the multiname table", kErrorConstantIndex,
                             e.typeIndex >= multinames ? e.typeIndex : e.variableIndex, multinames);
        if (!exceptions_.PushBack(e))
            return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    }
    return true;
}

// Blocks -------------------------------------------------------------------------------------------

bool Tracer::MakeBlocks() {
    Array<uint8_t> leader;
    // One slot more than the code has bytes, because the instruction after the last one is marked
    // too when that last one ends a block; its offset is then codeLength_.
    if (!leader.Resize(size_t(codeLength_) + 1, 0) || !blockAt_.Resize(size_t(codeLength_) + 1, -1))
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    // Makes the block at offset 0 block 0, which FindTypes starts from, and guarantees that there
    // is a last block to close after the loop.
    leader[0] = 1;
    for (const Insn& insn : insns_) {
        if (insn.op == 0x09) // label: a loop head the compiler marked
            leader[insn.offset] = 1;
        if (EndsBlock(insn.op))
            leader[insn.next] = 1;
        if (GetAbcOperandForm(insn.op) == AbcOperandForm::kBranch && insn.target < codeLength_)
            leader[insn.target] = 1;
        if (insn.op == kOp_lookupswitch) {
            for (uint32_t i = 0; i <= insn.switchCount; ++i)
                leader[switchTargets_[insn.switchFirst + i]] = 1;
        }
    }
    for (const AbcExceptionInfo& e : exceptions_)
        leader[e.target] = 1;
    // Blocks are created in code order and each covers instructions from firstInsn up to, not
    // including, endInsn. A block's end is known when the next one opens, so the last is closed
    // after the loop. Emit writes blocks in this same order, which lets an edge to the following
    // block need no jump.
    for (uint32_t i = 0; i < insns_.GetSize(); ++i) {
        const Insn& insn = insns_[i];
        if (leader[insn.offset]) {
            if (!blocks_.IsEmpty())
                blocks_.Back().endInsn = i;
            blockAt_[insn.offset] = int32_t(blocks_.GetSize());
            Block* b = blocks_.EmplaceBack();
            if (!b)
                return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
            b->start = insn.offset;
            b->firstInsn = i;
        }
    }
    blocks_.Back().endInsn = uint32_t(insns_.GetSize());
    return true;
}

// A body that opens with getlocal0; pushscope and never reads its scope stack as such (no scope
// object read, no closure or class capturing it, no other push or pop) needs no scope entry:
// register 0 is never null or undefined, so the push cannot raise. A name search may stay when
// the entry's class binds the name: it is register 0 then, which nothing writes. Whether every
// search binds is known once the types are found (ScopeSearchReadsEntry). Most methods that
// only work on fields and locals are like this; their frames then neither take nor release a
// reference for the entry.
bool Tracer::FindUnreadEntryScope() {
    auto runsNothing = [](uint8_t op) {
        return op == kOp_debug || op == kOp_debugline || op == kOp_debugfile || op == 0x02 || op == 0xF2;
    };
    uint32_t first = 0;
    while (first < insns_.GetSize() && runsNothing(insns_[first].op))
        ++first;
    uint32_t second = first + 1;
    while (second < insns_.GetSize() && runsNothing(insns_[second].op))
        ++second;
    if (second >= insns_.GetSize())
        return true;
    const Insn& get = insns_[first];
    if (!(get.op == kOp_getlocal_0 || (get.op == kOp_getlocal && get.a == 0)) ||
        insns_[second].op != kOp_pushscope)
        return true;
    // A branch landing between the two instructions could reach the push without the getlocal0
    // before it. Instruction 0 is left out of the test since it always starts a block.
    for (uint32_t i = 1; i <= second; ++i)
        if (blockAt_[insns_[i].offset] >= 0)
            return true;
    for (uint32_t i = second + 1; i < insns_.GetSize(); ++i) {
        const Insn& insn = insns_[i];
        switch (insn.op) {
        case kOp_pushscope:
        case kOp_pushwith:
        case kOp_popscope:
        case kOp_getscopeobject:
        case 0x5F: // finddef
        case kOp_newfunction:
        case kOp_newclass:
            return true;
        default:
            // Name searches that bind in the entry are served from register 0, so a body that
            // overwrites that register needs the real scope entry.
            if (WritesRegisterZero(insn))
                return true;
            break;
        }
    }
    // These are candidates for now. Emit puts both back to ~0 when the type passes found a search
    // that reads the entry, and the pair is then translated as usual.
    unreadThisInsn_ = first;
    unreadScopeInsn_ = second;
    return true;
}

bool Tracer::WritesRegisterIn(const Insn& insn, uint32_t begin, uint32_t end) {
    // The end is outside the range: the parameters of a method with three of them are tested as
    // begin 1 and end 4.
    auto in = [&](uint32_t r) { return r >= begin && r < end; };
    switch (insn.op) {
    case 0xD4: // setlocal_0 to setlocal_3
    case 0xD5:
    case 0xD6:
    case 0xD7:
        return in(uint32_t(insn.op - 0xD4));
    case kOp_setlocal:
    case kOp_kill:
    case kOp_inclocal:
    case kOp_declocal:
    case kOp_inclocal_i:
    case kOp_declocal_i:
        return in(insn.a);
    case kOp_hasnext2:
        return in(insn.a) || in(insn.b);
    default:
        return false;
    }
}

// Whether any instruction writes register 0 (the receiver): a constructor whose body never does
// can run with its registers over the caller's stack, the new object staying in the caller's
// place. The same for the parameter registers, which a converted parameter writes on entry: a
// frame whose body never writes them may hold values its caller keeps alive without counts.
bool Tracer::FindReceiverWrites() {
    writesReceiver_ = false;
    writesArguments_ = false;
    // A conversion or class coercion on entry stores its result back into the parameter's
    // register, so it counts as a write even when the body has none.
    for (uint32_t i = 0; i < paramCount_; ++i)
        writesArguments_ = writesArguments_ || paramConversions_[i] || paramClasses_[i];
    for (const Insn& insn : insns_) {
        writesReceiver_ = writesReceiver_ || WritesRegisterZero(insn);
        writesArguments_ = writesArguments_ || WritesRegisterIn(insn, 1, paramCount_ + 1);
        if (writesReceiver_ && writesArguments_)
            break;
    }
    return true;
}

void Tracer::NoteReturnRegisters() {
    if (!emitting_)
        return;
    // returnRegisters_ is a high mark: one more than the highest register seen holding a value
    // that is not a scalar. The scan comes from the top and stops at the current mark, so it can
    // only rise. With six registers, scalars in 4 and 5 and an object in 3, it stops at i = 4 and
    // the mark becomes 4. Emit starts it at 1, so register 0 is always inside.
    for (uint32_t i = uint32_t(regs_.GetSize()); i > returnRegisters_; --i) {
        const TraceType& t = regs_[i - 1];
        if (t.kind != TraceKind::kNothing && !t.IsScalar()) {
            returnRegisters_ = i;
            return;
        }
    }
}

uint8_t Tracer::GetFrameReads() const {
    uint8_t reads = 0;
    // Looks at the whole body, including blocks that are never reached, so a bit may be set
    // without need but none of the listed uses is missed.
    for (const Insn& insn : insns_) {
        switch (insn.op) {
        case kOp_getsuper:
        case kOp_setsuper:
        case kOp_callsuper:
        case kOp_callsupervoid:
        case kOp_constructsuper:
            reads |= kBodyReadsOrigin;
            break;
        case kOp_getsavedscope: // getouterscope
        case kOp_newfunction:
        case kOp_newclass:
            reads |= kBodyReadsScope;
            break;
        // A search that finds nothing in the chain ends at the global object.
        case kOp_findproperty:
        case kOp_findpropstrict:
        case kOp_getlex:
        case 0x5F: // finddef
            reads |= kBodyReadsScope | kBodyReadsGlobal;
            break;
        case kOp_getglobalscope:
        case kOp_getglobalslot:
        case kOp_setglobalslot:
            reads |= kBodyReadsGlobal;
            break;
        default:
            break;
        }
    }
    return reads;
}

uint32_t Tracer::BlockAt(uint32_t offset) const {
    // The offset has to be a block start; for any other the -1 turns into ~0, which is no index
    // into blocks_.
    return uint32_t(blockAt_[offset]);
}

// Simulated stack ----------------------------------------------------------------------------------

Tracer::Entry& Tracer::Top(uint32_t depth) {
    // Depth 0 is the newest entry. The caller has to know that more than depth entries are there,
    // since nothing is tested here.
    return stack_[stack_.GetSize() - 1 - depth];
}

bool Tracer::Pop(uint32_t n) {
    if (stack_.GetSize() < n)
        return Fail("operand stack underflow");
    stack_.Resize(stack_.GetSize() - n);
    return true;
}

bool Tracer::Push(const TraceType& t) {
    Entry e;
    e.type = t;
    // The with flag belongs to scope entries. Cleared here, it cannot travel through the operand
    // stack and make two otherwise equal types differ where edges join.
    e.type.with = false;
    if (!stack_.PushBack(e))
        outOfMemory_ = true;
    // The stack limit is measured while code is written, when the types are final, and not during
    // the earlier passes.
    if (emitting_ && stack_.GetSize() > maxStack_)
        maxStack_ = uint32_t(stack_.GetSize());
    return true;
}

// Records a value on the simulated stack without writing its push. An instruction that can use the
// operand directly may take it from the entry; otherwise Flush writes the push later. Type passes
// keep the same entries, so both kinds of pass see the same stack.
bool Tracer::PushLazy(const TraceType& t, uint8_t op, CodeWord operand) {
    Push(t);
    if (!stack_.IsEmpty()) {
        Top().lazy = true;
        Top().op = op;
        Top().operand = operand;
    }
    return true;
}

void Tracer::Flush() {
    // Goes from the bottom up, so the delayed pushes reach the real stack in the order of the
    // simulated one. For that to hold, no delayed entry may lie below a value that is already on
    // the real stack.
    for (Entry& e : stack_) {
        if (!e.lazy)
            continue;
        Op(e.op);
        if (OpcodeOperandCount(e.op) == 1)
            Word(e.operand);
        e.lazy = false;
    }
}

void Tracer::Word(CodeWord w) {
    if (emitting_ && !code_.PushBack(w))
        outOfMemory_ = true;
}

void Tracer::Note(Array<CodeNote>& notes, uint32_t value) {
    if (!emitting_)
        return;
    // The note belongs to the word about to be written, so it has to be made before the
    // instruction it describes.
    CodeNote note;
    note.word = uint32_t(code_.GetSize());
    note.value = value;
    // Two notes at one word: the later one stands.
    if (!notes.IsEmpty() && notes.Back().word == note.word)
        notes.Back() = note;
    else if (!notes.PushBack(note))
        outOfMemory_ = true;
}

// Edges ----------------------------------------------------------------------------------------

bool Tracer::MergeInto(uint32_t index, bool caught, bool exact) {
    Block& b = blocks_[index];
    // An edge into a handler does not carry the current stacks: the handler starts with one value
    // of any type, the thrown one, and an empty scope stack. The registers pass through as they
    // are.
    uint32_t depth = caught ? 1 : uint32_t(stack_.GetSize());
    uint32_t scopeDepth = caught ? 0 : uint32_t(scope_.GetSize());
    const uint32_t regCount = uint32_t(regs_.GetSize());
    if (!b.reached) {
        b.reached = true;
        b.stackDepth = depth;
        b.scopeDepth = scopeDepth;
        // The extra element keeps the size above zero, so a null result means that memory ran out
        // and not that the stack was empty.
        b.stack = alloc_.AllocArray<TraceType>(depth + 1);
        b.scope = alloc_.AllocArray<TraceType>(scopeDepth + 1);
        b.regs = alloc_.AllocArray<TraceType>(regCount + 1);
        b.exactRegs = alloc_.AllocArray<uint8_t>(regCount + 1);
        if (!b.stack || !b.scope || !b.regs || !b.exactRegs) {
            outOfMemory_ = true;
            return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
        }
        for (uint32_t i = 0; i < depth; ++i)
            new (&b.stack[i]) TraceType(caught ? TraceType::Of(TraceKind::kAny) : stack_[i].type);
        for (uint32_t i = 0; i < scopeDepth; ++i)
            new (&b.scope[i]) TraceType(scope_[i]);
        for (uint32_t i = 0; i < regCount; ++i) {
            new (&b.regs[i]) TraceType(regs_[i]);
            // Marks registers whose joins have to be exact: all of them for handlers and for the
            // method's entry block, which FindTypes seeds with exact set.
            b.exactRegs[i] = caught || exact ? 1 : 0;
        }
    } else {
        // Stack and scope depths have to agree on all edges into a block, as its code is written
        // once for a single layout. A loop that leaves one more value on the stack at each turn is
        // refused here.
        if (b.stackDepth != depth)
            return Fail("operand stack depths differ where edges join");
        if (b.scopeDepth != scopeDepth)
            return Fail("scope depths differ where edges join");
        bool changed = false;
        for (uint32_t i = 0; i < depth; ++i) {
            TraceType j =
                JoinTypes(b.stack[i], caught ? TraceType::Of(TraceKind::kAny) : stack_[i].type, true);
            changed |= j != b.stack[i];
            b.stack[i] = j;
        }
        for (uint32_t i = 0; i < scopeDepth; ++i) {
            if (b.scope[i].with != scope_[i].with)
                return Fail("a with scope meets a plain scope", ErrorClass::kVerifyError, kErrorScopeJoin);
            TraceType j = JoinTypes(b.scope[i], scope_[i], true);
            changed |= j != b.scope[i];
            b.scope[i] = j;
        }
        for (uint32_t i = 0; i < regCount; ++i) {
            // Set before the join so that it already applies to this edge, and never cleared: once
            // a handler edge has arrived, later plain edges join exactly as well.
            if (caught || exact)
                b.exactRegs[i] = 1;
            TraceType j = JoinTypes(b.regs[i], regs_[i], b.exactRegs[i] != 0);
            changed |= j != b.regs[i];
            b.regs[i] = j;
        }
        if (outOfMemory_)
            return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
        // An edge that adds nothing new does not queue the block again. This is what brings the
        // type search to its end, as joins stop changing the entry types sooner or later.
        if (!changed)
            return true;
    }
    // A block waits in the list at most once. Edges that arrive meanwhile are already joined into
    // its entry state and are seen by the one visit.
    if (!b.queued) {
        b.queued = true;
        if (!worklist_.PushBack(index))
            outOfMemory_ = true;
    }
    return true;
}

bool Tracer::ThrowEdges(const Insn& insn) {
    // Merges into all handlers around the instruction, whatever class they catch, since which of
    // them takes the exception is known at run time. The end offset is outside: a range of 10 to
    // 20 covers an instruction at 19 and not one at 20.
    for (const AbcExceptionInfo& e : exceptions_) {
        if (insn.offset >= e.from && insn.offset < e.to && !MergeInto(BlockAt(e.target), true))
            return false;
    }
    return true;
}

bool Tracer::TakeEdge(uint32_t targetOffset) {
    // While code is written the entry types are final, and merging again could queue blocks that
    // nobody would visit.
    if (emitting_)
        return true;
    if (targetOffset >= codeLength_)
        return Fail("branch target outside the code", ErrorClass::kVerifyError, kErrorBranchTarget);
    return MergeInto(BlockAt(targetOffset), false);
}

void Tracer::BranchTo(uint8_t op, uint8_t kind, uint32_t targetOffset) {
    if (!emitting_)
        return;
    // The opcode goes to word p and the distance to p + 1, and the distance counts from p + 2. The
    // zero is replaced at the end of Emit, because a forward target has no position yet. With p at
    // 40 and the target block at word 30 the distance becomes 30 - 42 = -12.
    uint32_t p = uint32_t(code_.GetSize());
    Op(op, kind);
    Word(0);
    if (!fixups_.PushBack(Fixup{p + 1, p + 2, BlockAt(targetOffset)}))
        outOfMemory_ = true;
}

// Passes ---------------------------------------------------------------------------------------------

bool Tracer::SetEntryState() {
    if (!MakeBlockStartBits())
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    // Registers past the receiver and the parameters start as the undefined constant, not as
    // unknown, so reads before the first write are typed precisely.
    if (!regs_.Resize(registerCount_, TraceType::Constant(TraceKind::kUndefined, 0)))
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    // this may be a primitive (a prototype method called on one), so nothing is assumed of it,
    // unless the body is an instance method of a class of this file.
    Traits* self = FindThisTraits();
    regs_[0] = self ? TraceType::OfClass(self) : TraceType::Of(TraceKind::kAny);
    for (uint32_t i = 0; i < paramCount_; ++i) {
        switch (paramConversions_[i]) {
        case kOp_convert_i:
            regs_[i + 1] = TraceType::Of(TraceKind::kInt);
            break;
        case kOp_convert_u:
            regs_[i + 1] = TraceType::Of(TraceKind::kUInt);
            break;
        case kOp_convert_d:
            regs_[i + 1] = TraceType::Of(TraceKind::kNumber);
            break;
        case kOp_convert_b:
            regs_[i + 1] = TraceType::Of(TraceKind::kBoolean);
            break;
        default:
            // Gives no traits for a parameter without a class or one whose class cannot be used as
            // a static type; the register is then of any type, though an existing class is still
            // coerced on entry by Emit.
            if (Traits* known = StaticTraitsOf(paramClasses_[i]))
                regs_[i + 1] = TraceType::OfClass(known);
            else
                regs_[i + 1] = TraceType::Of(TraceKind::kAny);
            break;
        }
    }
    if (argumentFlags_)
        regs_[paramCount_ + 1] = TraceType::Of(TraceKind::kAny);
    return true;
}

bool Tracer::FindTypes() {
    if (!MergeInto(0, false, true))
        return false;
    // Each entry type can only widen a few steps, so this ends; the bound guards the proof.
    uint64_t budget = uint64_t(blocks_.GetSize()) * (uint64_t(registerCount_) + 64) * 8 + 1024;
    while (!worklist_.IsEmpty()) {
        if (budget-- == 0)
            return Fail("block types do not settle");
        uint32_t index = worklist_.Back();
        worklist_.PopBack();
        // Cleared before the block is simulated, so that a loop back to the block itself can queue
        // it again when its types widen.
        blocks_[index].queued = false;
        if (blocks_[index].visits++)
            ++revisits_;
        if (!Simulate(index, false))
            return false;
        if (outOfMemory_)
            return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    }
    return true;
}

bool Tracer::Emit() {
    // From here on Word, Note and BranchTo write, and TakeEdge no longer merges. It may be set
    // only after FindTypes has settled, since code written for narrower types would be wrong for
    // an edge found later.
    emitting_ = true;
    returnRegisters_ = 1;
    if (scopeSearchReadsEntry_)
        unreadThisInsn_ = unreadScopeInsn_ = ~0u;
    if (!insnWord_.Resize(insns_.GetSize(), kNoWord))
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    // Typed parameters are converted once on entry, before a loop may come back to offset 0.
    // A call whose arguments are already of the scalar kinds converted to skips those
    // conversions. Class coercions and conversions past the eighth parameter always run: with
    // any of them, the full sequence jumps over a second entry that runs only them, in the same
    // order (the skipped conversions leave their arguments as they are).
    stack_.ClearKeepCapacity();
    bool others = false;
    for (uint32_t i = 0; i < paramCount_; ++i) {
        uint8_t conv = uint8_t(paramConversions_[i]);
        if (!conv && !paramClasses_[i])
            continue;
        ConvertRegister(i + 1, conv, paramClasses_[i]);
        const uint32_t kind = ArgumentKindOfConversion(conv);
        if (kind == kArgumentUnknown || i >= kArgumentKindSlots) {
            others = true;
            continue;
        }
        // Each parameter has a field of kArgumentKindBits bits, placed by its index. The mask
        // covers the fields that a call has to match before it may use the second entry; a
        // parameter taken as it comes leaves its field zero in both.
        entryKinds_ |= kind << (i * kArgumentKindBits);
        entryMask_ |= ((1u << kArgumentKindBits) - 1) << (i * kArgumentKindBits);
    }
    if (entryMask_ != 0 && others) {
        Op(kOp_jump);
        const uint32_t offsetWord = uint32_t(code_.GetSize());
        Word(0);
        typedEntry_ = uint32_t(code_.GetSize());
        for (uint32_t i = 0; i < paramCount_; ++i) {
            uint8_t conv = uint8_t(paramConversions_[i]);
            if ((conv || paramClasses_[i]) &&
                (ArgumentKindOfConversion(conv) == kArgumentUnknown || i >= kArgumentKindSlots))
                ConvertRegister(i + 1, conv, paramClasses_[i]);
        }
        // The distance counts from the word after this one. With the distance at word 11 and the
        // short sequence ending before word 20 it is 20 - 11 - 1 = 8, and 12 + 8 = 20. It is
        // filled in here because no block starts at this point for a fixup to name.
        code_[offsetWord] = uint32_t(code_.GetSize()) - offsetWord - 1;
        // Code can be entered here from elsewhere, not by running on from the word before, so the
        // position is recorded as an entry of its own.
        if (!edgeEntries_.PushBack(typedEntry_))
            return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    } else if (entryMask_ != 0) {
        // With no conversion that must always run, the second entry is simply the point after all
        // conversions.
        typedEntry_ = uint32_t(code_.GetSize());
    } else {
        entryKinds_ = entryMask_ = 0;
    }
    for (uint32_t i = 0; i < blocks_.GetSize(); ++i) {
        // A block that no edge reached has no entry state to simulate from. It gets no words, and
        // its instructions keep kNoWord.
        if (!blocks_[i].reached)
            continue;
        blocks_[i].wordStart = uint32_t(code_.GetSize());
        if (!Simulate(i, true))
            return false;
    }
    // Distances can be filled in once all blocks are placed, as a forward branch is written before
    // its target.
    for (const Fixup& f : fixups_) {
        uint32_t target = blocks_[f.block].wordStart;
        if (target == kNoWord)
            return Fail("branch to a block that was not written");
        code_[f.word] = uint32_t(int32_t(int64_t(target) - int64_t(f.base)));
    }
    return true;
}

bool Tracer::BuildHandlers() {
    for (const AbcExceptionInfo& e : exceptions_) {
        const Block& handler = blocks_[BlockAt(e.target)];
        // The type passes reach a handler through ThrowEdges alone or through ordinary branches;
        // if neither happened, its block has no code to point to.
        if (!handler.reached)
            continue; // nothing in its range can raise
        uint32_t from = kNoWord, to = uint32_t(code_.GetSize());
        // Translates the byte range into words using the instructions that were written. The start
        // is the first written one at or after from, and the end is the first at or after to, or
        // the end of the code when there is none. If no instruction inside the range was written,
        // both come from the same instruction and the record is dropped below.
        for (uint32_t i = 0; i < insns_.GetSize(); ++i) {
            if (insnWord_[i] == kNoWord)
                continue;
            if (from == kNoWord && insns_[i].offset >= e.from)
                from = insnWord_[i];
            if (insns_[i].offset >= e.to) {
                to = insnWord_[i];
                break;
            }
        }
        if (from == kNoWord || from >= to)
            continue;
        // Records keep the order of the method's table, so handlers listed first stay first.
        if (!handlers_.PushBack(TracedHandler{from, to, handler.wordStart, e.typeIndex}))
            return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    }
    if (!handlers_.IsEmpty() && maxStack_ < 1)
        maxStack_ = 1;
    return true;
}

// One block -----------------------------------------------------------------------------------------

bool Tracer::Simulate(uint32_t index, bool emit) {
    Block& b = blocks_[index];
    // Both passes start from the block's stored entry state and not from what the previous block
    // left, so blocks can be simulated in any order. Working on copies also lets an edge back to
    // this block change its entry state meanwhile.
    stack_.ClearKeepCapacity();
    for (uint32_t k = 0; k < b.stackDepth; ++k) {
        Entry e;
        e.type = b.stack[k];
        if (!stack_.PushBack(e))
            outOfMemory_ = true;
    }
    if (emit && stack_.GetSize() > maxStack_)
        maxStack_ = uint32_t(stack_.GetSize());
    if (!scope_.Resize(0) || !scope_.Append(b.scope, b.scopeDepth) || !regs_.Resize(0) ||
        !regs_.Append(b.regs, registerCount_))
        outOfMemory_ = true;
    if (outOfMemory_)
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    bool ended = false;
    blockEnd_ = b.endInsn;
    currentBlock_ = index;
    uint32_t i = b.firstInsn;
    for (; i < b.endInsn && !ended; ++i) {
        const Insn& insn = insns_[i];
        currentOffset_ = insn.offset;
        if (emit)
            insnWord_[i] = uint32_t(code_.GetSize());
        else if (!CannotThrow(insn.op) && !ThrowEdges(insn))
            return false;
        if (!Translate(insn, i, emit, ended))
            return false;
        // hasnext2 writes its registers before it may raise: handlers see them either way.
        if (!emit && insn.op == kOp_hasnext2 && !ThrowEdges(insn))
            return false;
        for (; insnSkip_; --insnSkip_) {
            // The next instruction was folded into this one.
            ++i;
            // A folded instruction shares the word of the one that absorbed it, so handler ranges
            // that begin or end at it still find a position.
            if (emit)
                insnWord_[i] = insnWord_[i - 1];
        }
    }
    if (!ended) {
        const Insn& last = insns_[b.endInsn - 1];
        if (last.next >= codeLength_)
            return Fail("code runs off its end");
        // Delayed pushes have to be on the real stack before the edge, because the next block
        // takes all its entry values as already there.
        Flush();
        FallOrJump(last.next);
    }
    // FallOrJump drops the result of its merge, so a failed join at the end of the block is
    // noticed through errorId_.
    return errorId_ == 0;
}

uint32_t Tracer::NextWritten(uint32_t index) const {
    uint32_t next = index + 1;
    while (next < blocks_.GetSize() && !blocks_[next].reached)
        ++next;
    // May be the number of blocks when nothing written follows. That equals no block's index, so
    // FallOrJump then writes a jump.
    return next;
}

void Tracer::FallOrJump(uint32_t targetOffset) {
    if (!emitting_) {
        TakeEdge(targetOffset);
        return;
    }
    // The conversions belong to this edge and run before the jump test, since they are needed when
    // control simply runs on into the next block as well.
    ConvertForEdge(targetOffset);
    if (NextWritten(currentBlock_) != BlockAt(targetOffset))
        BranchTo(kOp_jump, 0, targetOffset);
}

void Tracer::BranchWithConversions(uint8_t op, uint8_t kind, uint32_t targetOffset, uint32_t nextOffset) {
    if (!EdgeConverts(targetOffset)) {
        BranchTo(op, kind, targetOffset);
        FallOrJump(nextOffset);
        return;
    }
    // The taken edge's conversions follow the fall-through edge's jump.
    uint32_t p = uint32_t(code_.GetSize());
    // Written by hand instead of through BranchTo, since the branch goes to the conversions placed
    // below and not to a block. With p at 100 and three words of conversions for the fall-through
    // edge, its jump takes words 105 and 106, the stub starts at 107 and the distance is 107 - 102
    // = 5.
    Op(op, kind);
    Word(0);
    ConvertForEdge(nextOffset);
    // The jump is needed even when the next block follows in code order, because the taken edge's
    // conversions now lie between.
    BranchTo(kOp_jump, 0, nextOffset);
    uint32_t stub = uint32_t(code_.GetSize());
    // False when no words were written, in which case there is no distance to fill in.
    if (p + 1 < code_.GetSize())
        code_[p + 1] = uint32_t(int32_t(int64_t(stub) - int64_t(p + 2)));
    if (!edgeEntries_.PushBack(stub))
        outOfMemory_ = true;
    ConvertForEdge(targetOffset);
    BranchTo(kOp_jump, 0, targetOffset);
}

} // namespace AS3
} // namespace Rediduduv
