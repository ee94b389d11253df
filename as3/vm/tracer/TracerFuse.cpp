// Fused register forms written over finished word code: the common int register sequences and
// slot reads of a register's or scope entry's object become one instruction of the same length,
// so branch offsets and handler ranges stay valid.
#include "as3/vm/value/AS3Value.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/tracer/AbcOpcodeForms.h"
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
    for (size_t i = 0; i < n;) {
        size_t len = InstructionLength(code + i);
        int32_t a = i + 4 <= n ? ShortGetLocal(code[i]) : -1;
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
        if (FuseElementRead(code, i, entered.GetData())) {
            i += InstructionLength(code + i);
            continue;
        }
        if (FuseSlotRead(code, i, entered.GetData())) {
            FuseFollowingRead(code, i);
            i += InstructionLength(code + i);
            continue;
        }
        if (WordOpcode(code[i]) == kOp_getlexcache)
            FuseScopeRead(code, i);
        else if (code[i] == MakeOpcodeWord(kOp_add))
            FuseAppend(code, i);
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
    // getlocal a, getlocal b, getelement: four to six words.
    const size_t n = code_.GetSize();
    CodeWord a, b;
    const size_t first = GetLocalAt(code, i, n, a);
    const size_t second = first ? GetLocalAt(code, i + first, n, b) : 0;
    const size_t k = i + first + second;
    if (!second || k + 2 > n || WordOpcode(code[k]) != kOp_getelement)
        return false;
    for (size_t w = i + 1; w < k + 2; ++w) {
        if (entered[w])
            return false;
    }
    const size_t length = k + 2 - i;
    const CodeWord name = code[k + 1];
    code[i] = MakeOpcodeWord(kOp_getelementlocals, WordOperandKind(code[k])) | (CodeWord(length) << 16);
    code[i + 1] = a;
    code[i + 2] = b;
    code[i + 3] = name;
    for (size_t w = i + 4; w < i + length; ++w)
        code[w] = MakeOpcodeWord(kNop);
    return true;
}

void Tracer::FuseFollowingRead(CodeWord* code, size_t i) {
    // The instructions after the fused read stay as they are: the fused form runs them itself
    // only when the object it read is there, and a branch may still reach them.
    if (WordOperandKind(code[i]) != AS3Value::kObject)
        return;
    const size_t n = code_.GetSize();
    const size_t j = i + InstructionLength(code + i);
    uint8_t then = 0;
    uint64_t extra = 0;
    size_t end = 0;
    CodeWord reg;
    size_t regWords;
    if (j + 2 <= n && WordOpcode(code[j]) == kOp_getslotindex && WordOperandKind(code[j]) != 0 &&
        WordOperandKind(code[j]) != AS3Value::kObject) {
        // o.a.b: a direct scalar (or String or whole value) read of the object read here.
        then = WordOperandKind(code[j]);
        extra = uint32_t(WordSlotOffset(code[j]));
        end = j + 2;
    } else if (j < n && (regWords = GetLocalAt(code, j, n, reg)) != 0 && j + regWords + 2 <= n &&
               WordOpcode(code[j + regWords]) == kOp_getelement && reg <= 0xFFFFFFFFu) {
        // o.v[i] with i in a register.
        then = kFusedElementRead;
        extra = reg;
        end = j + regWords + 2;
    } else {
        return;
    }
    code[i] |= CodeWord(then) << 16;
    code[i + 1] |= CodeWord(extra) << 32;
    code[i + 2] |= CodeWord(end - i) << 32;
}

void Tracer::FuseScopeRead(CodeWord* code, size_t i) {
    // getlexcache then a getpropcache (a fixed name) of what it found: the getpropcache stays as
    // it is for every run the fused read does not take.
    const size_t n = code_.GetSize();
    const size_t j = i + InstructionLength(code + i);
    if (j >= n || WordOperandKind(code[i]) != 0)
        return;
    const uint8_t op = WordOpcode(code[j]);
    if (op != kOp_getpropcache || code[j] != MakeOpcodeWord(op) ||
        j + InstructionLength(code + j) > n || code[j + 1] > 0xFFFFFFFFu)
        return;
    const size_t end = j + InstructionLength(code + j);
    code[i] = MakeOpcodeWord(kOp_getlexcache, kScopeFusedRead) | (CodeWord(end - i) << 16) | (code[j + 1] << 32);
}

// A plain push (IsPlainPushOpcode); a short register read only as its bare word.
static bool IsPlainPush(const CodeWord* code) {
    const uint8_t op = WordOpcode(code[0]);
    return IsPlainPushOpcode(op) && (op < kOp_getlocal_0 || op > kOp_getlocal_3 || code[0] == MakeOpcodeWord(op));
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

void Tracer::FuseAppend(CodeWord* code, size_t i) {
    // add, conversions that keep a string as it is (the coercions compilers write), then the
    // store: the add carries the store's target. The words after it stay as they are.
    const size_t n = code_.GetSize();
    VM* vm = vmFile_ ? vmFile_->GetVM() : nullptr;
    const CodeWord stringClass = vm ? CodeWord(uintptr_t(vm->GetBuiltinClassTraits(VM::kClassString))) : 0;
    const CodeWord objectClass = vm ? CodeWord(uintptr_t(vm->GetBuiltinClassTraits(VM::kClassObject))) : 0;
    size_t j = i + 1;
    for (int skipped = 0; skipped < 4 && j < n; ++skipped) {
        const CodeWord w = code[j];
        const bool same = w == MakeOpcodeWord(kOp_convert_s) ||
                          (w == MakeOpcodeWord(kOp_coerce_s) && j + 1 < n && code[j + 1] == 0) ||
                          (w == MakeOpcodeWord(kOp_coerce) && j + 2 < n && code[j + 1] != 0 &&
                           (code[j + 1] == stringClass || code[j + 1] == objectClass) && code[j + 2] == 0);
        if (!same)
            break;
        j += InstructionLength(code + j);
    }
    if (j >= n)
        return;
    const uint8_t op = WordOpcode(code[j]);
    uint8_t target = 0;
    uint64_t index = 0;
    if (code[j] == MakeOpcodeWord(op) && op >= kOp_setlocal_1 && op <= kOp_setlocal_3) {
        target = kAppendRegister, index = op - kOp_setlocal_1 + 1;
    } else if (j + 1 < n && code[j] == MakeOpcodeWord(op)) {
        switch (op) {
        case kOp_setlocal:
            target = kAppendRegister, index = code[j + 1];
            break;
        case kOp_setglobalslot:
            target = kAppendGlobalSlot, index = code[j + 1];
            break;
        case kOp_setslot:
            target = kAppendSlot, index = code[j + 1];
            break;
        case kOp_setslotindex: // the operand is the index + 1
            target = code[j + 1] != 0 ? kAppendSlotIndex : 0, index = code[j + 1] - 1;
            break;
        default:
            break;
        }
    }
    if (target && index <= 0xFFFFFFFFu)
        code[i] = MakeOpcodeWord(kOp_add, target) | (CodeWord(index) << 32);
}

} // namespace AS3
} // namespace Rediduduv
