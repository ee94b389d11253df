// Fused register forms written over finished word code: the common int register sequences and
// slot reads of a register's or scope entry's object become one instruction of the same length,
// so branch offsets and handler ranges stay valid.
#include "as3/vm/value/AS3Value.h"
#include "as3/vm/tracer/Tracer.h"

namespace Rediduduv {
namespace AS3 {

namespace tracer_fuse {

// The register a one-word getlocal_n reads, or -1.
int32_t ShortGetLocal(CodeWord w) {
    uint8_t op = WordOpcode(w);
    if (w != MakeOpcodeWord(op) || op < kOp_getlocal_0 || op > kOp_getlocal_3)
        return -1;
    return int32_t(op - kOp_getlocal_0);
}

// The register a one-word setlocal_n writes, or -1.
int32_t ShortSetLocal(CodeWord w) {
    uint8_t op = WordOpcode(w);
    if (w != MakeOpcodeWord(op) || op < kOp_setlocal_1 || op > kOp_setlocal_3)
        return -1;
    return int32_t(op - kOp_setlocal_1 + 1);
}

} // namespace tracer_fuse

bool Tracer::FuseRegisterPairs() {
    using namespace tracer_fuse;
    size_t n = code_.GetSize();
    if (n < 4)
        return true;
    // Words something may enter at other than by falling through: block starts (branch,
    // switch and handler targets) and handler range ends.
    Array<uint8_t> entered;
    if (!entered.Resize(n + 1, 0))
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    for (const Block& b : blocks_)
        if (b.reached && b.wordStart <= n)
            entered[b.wordStart] = 1;
    for (uint32_t w : edgeEntries_)
        if (w <= n)
            entered[w] = 1;
    for (const TracedHandler& h : handlers_) {
        for (uint32_t w : {h.from, h.to, h.target})
            if (w <= n)
                entered[w] = 1;
    }
    CodeWord* code = code_.GetData();
    for (size_t i = 0; i + 4 <= n;) {
        size_t len = InstructionLength(code + i);
        int32_t a = ShortGetLocal(code[i]);
        int32_t b = a >= 0 ? ShortGetLocal(code[i + 1]) : -1;
        if (b >= 0 && !entered[i + 1] && !entered[i + 2] && !entered[i + 3]) {
            // getlocal a, getlocal b, addint, setlocal d
            int32_t d = ShortSetLocal(code[i + 3]);
            if (code[i + 2] == MakeOpcodeWord(kOp_addint) && d >= 0) {
                code[i] = MakeOpcodeWord(kOp_addintlocals);
                code[i + 1] = CodeWord(a), code[i + 2] = CodeWord(b), code[i + 3] = CodeWord(d);
                i += 4;
                continue;
            }
            // getlocal a, getlocal b, iflt (int) offset: the offset counts from the same end.
            if (code[i + 2] == MakeOpcodeWord(kOp_iflt, AS3Value::kInt)) {
                code[i] = MakeOpcodeWord(kOp_ifltintlocals);
                code[i + 1] = CodeWord(a), code[i + 2] = CodeWord(b);
                i += 4;
                continue;
            }
        }
        if (FuseBorrowedCall(code, i, entered.GetData())) {
            i += InstructionLength(code + i);
            continue;
        }
        if (FuseElementRead(code, i, entered.GetData()) || FuseSlotRead(code, i, entered.GetData())) {
            i += InstructionLength(code + i);
            continue;
        }
        i += len;
    }
    return true;
}

namespace {

constexpr uint8_t kNop = 0x02; // one word, nothing done

// The register a getlocal_n or getlocal at code[i] reads and its length in words; 0 words when
// the instruction is neither.
size_t GetLocalAt(const CodeWord* code, size_t i, size_t n, CodeWord& reg) {
    const uint8_t op = WordOpcode(code[i]);
    if (op >= kOp_getlocal_0 && op <= kOp_getlocal_3 && code[i] == MakeOpcodeWord(op)) {
        reg = CodeWord(op - kOp_getlocal_0);
        return 1;
    }
    if (op == kOp_getlocal && i + 1 < n && code[i + 1] <= 0xFFFFFFFFu) {
        reg = code[i + 1];
        return 2;
    }
    return 0;
}

} // namespace

bool Tracer::FuseElementRead(CodeWord* code, size_t i, const uint8_t* entered) {
    // getlocal a, getlocal b, getelement: five to seven words.
    const size_t n = code_.GetSize();
    CodeWord a, b;
    const size_t first = GetLocalAt(code, i, n, a);
    const size_t second = first ? GetLocalAt(code, i + first, n, b) : 0;
    const size_t k = i + first + second;
    if (!second || k + 3 > n || WordOpcode(code[k]) != kOp_getelement)
        return false;
    for (size_t w = i + 1; w < k + 3; ++w) {
        if (entered[w])
            return false;
    }
    const size_t length = k + 3 - i;
    const CodeWord name = code[k + 1], publicFlag = code[k + 2];
    code[i] = MakeOpcodeWord(kOp_getelementlocals, WordOperandKind(code[k])) | (CodeWord(length) << 16);
    code[i + 1] = a;
    code[i + 2] = b;
    code[i + 3] = name;
    code[i + 4] = publicFlag;
    for (size_t w = i + 5; w < i + length; ++w)
        code[w] = MakeOpcodeWord(kNop);
    return true;
}

// One instruction that pushes one value and can neither throw, allocate nor run script: a
// constant, a register or a scope entry.
static bool IsPlainPush(const CodeWord* code) {
    const uint8_t op = WordOpcode(code[0]);
    switch (op) {
    case kOp_pushnull:
    case kOp_pushundefined:
    case kOp_pushbyte:
    case kOp_pushshort:
    case kOp_pushtrue:
    case kOp_pushfalse:
    case kOp_pushnan:
    case kOp_pushstring:
    case kOp_pushint:
    case kOp_pushuint:
    case kOp_pushdouble:
    case kOp_getglobalscope:
    case kOp_getscopeobject:
    case kOp_getlocal:
        return true;
    default:
        return op >= kOp_getlocal_0 && op <= kOp_getlocal_3 && code[0] == MakeOpcodeWord(op);
    }
}

bool Tracer::FuseBorrowedCall(CodeWord* code, size_t i, const uint8_t* entered) {
    // Between the read and the call nothing can release the register's value or unwind the
    // stack: the pushes in between cannot throw, no word there is entered but by falling through,
    // and the caller's registers cannot be written by anything but its own code.
    const size_t n = code_.GetSize();
    CodeWord reg;
    const size_t first = GetLocalAt(code, i, n, reg);
    if (!first)
        return false;
    size_t j = i + first;
    uint32_t pushes = 0;
    while (j < n && WordOpcode(code[j]) != kOp_call) {
        if (entered[j] || pushes > 8 || !IsPlainPush(code + j))
            return false;
        ++pushes;
        j += InstructionLength(code + j);
    }
    if (j + 2 > n || code[j] != MakeOpcodeWord(kOp_call) || entered[j] || entered[j + 1] ||
        uint32_t(code[j + 1]) + 1 != pushes)
        return false;
    if (first == 1)
        code[i] = MakeOpcodeWord(kOp_getlocalborrow_n) | (reg << 32);
    else
        code[i] = MakeOpcodeWord(kOp_getlocalborrow);
    // The receiver, the first push, is borrowed too when the global object or a register holds
    // it for the call (the callee's frame may keep it uncounted in register 0).
    const size_t r = i + first;
    CodeWord receiverReg;
    const size_t receiverWords = GetLocalAt(code, r, n, receiverReg);
    uint8_t receiverKind = 0;
    if (code[r] == MakeOpcodeWord(kOp_getglobalscope)) {
        code[r] = MakeOpcodeWord(kOp_getglobalscopeborrow);
        receiverKind = kCallReceiverBorrowed;
    } else if (receiverWords == 1) {
        code[r] = MakeOpcodeWord(kOp_getlocalborrow_n) | (receiverReg << 32);
        receiverKind = kCallReceiverBorrowed;
    } else if (receiverWords == 2) {
        code[r] = MakeOpcodeWord(kOp_getlocalborrow);
        receiverKind = kCallReceiverBorrowed;
    }
    code[j] = MakeOpcodeWord(kOp_callborrowed, receiverKind);
    return true;
}

bool Tracer::FuseSlotRead(CodeWord* code, size_t i, const uint8_t* entered) {
    // getlocal_n, getlocal r or getscopeobject n, then a direct getslotindex (a slot kind the
    // loop loads itself).
    const uint8_t op = WordOpcode(code[i]);
    size_t first;
    CodeWord source;
    uint8_t fused;
    if (op >= kOp_getlocal_0 && op <= kOp_getlocal_3 && code[i] == MakeOpcodeWord(op)) {
        first = 1, source = CodeWord(op - kOp_getlocal_0), fused = kOp_getlocalslot;
    } else if (op == kOp_getlocal || op == kOp_getscopeobject) {
        first = 2, source = code[i + 1];
        fused = op == kOp_getlocal ? kOp_getlocalslotwide : kOp_getscopeslot;
    } else {
        return false;
    }
    const size_t j = i + first;
    if (j + 2 > code_.GetSize() || WordOpcode(code[j]) != kOp_getslotindex || WordOperandKind(code[j]) == 0 ||
        source > 0xFFFFFFFFu)
        return false;
    for (size_t k = i + 1; k < j + 2; ++k) {
        if (entered[k])
            return false;
    }
    const CodeWord slotWord = code[j], index = code[j + 1];
    code[i] = (slotWord & ~CodeWord(0xFF)) | fused;
    code[i + 1] = source;
    code[i + 2] = index;
    if (first == 2)
        code[i + 3] = 0;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
