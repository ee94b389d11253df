// How each ABC instruction's operands are written in method code, and which instructions the
// tracer accepts. The word-code table has other operand counts for the same numbers, so the
// tracer steps over ABC code with this one. Read-only data; any thread.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

enum class AbcOperandForm : uint8_t {
    kRefused, // no ABC instruction of this number that the tracer translates
    kNone,
    kU30,
    kU30U30,
    kByte,   // pushbyte, getscopeobject
    kBranch, // one signed 24-bit offset from the end of the instruction
    kSwitch, // lookupswitch: s24 default, u30 count, count + 1 s24 cases from the instruction start
    kDebug,  // byte, u30, byte, u30
};

AbcOperandForm GetAbcOperandForm(uint8_t op);

// The instructions whose u30 (first) operand is a multiname index.
bool AbcHasMultinameOperand(uint8_t op);

// An instruction that pushes one value and can neither throw, allocate nor run script: a
// constant, a register or a scope entry. The numbers are the same in ABC and in word code.
bool IsPlainPushOpcode(uint8_t op);

} // namespace AS3
} // namespace Rediduduv
