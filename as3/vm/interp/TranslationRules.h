// Decisions the tracer takes from a few ABC instructions and their static types: the
// find-and-get fold, register increment sequences, global-slot pairs, the int forms of
// arithmetic, the instructions that cannot run, and the completion of argument lists. Pure
// functions over code bytes and types; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
class AbcConstPool;

namespace AS3 {

class StringManager;

// A method body's ABC code and its block starts (one bit per byte position, set where a branch
// or handler lands; null when there are none).
struct AbcCodeView {
    const uint8_t* code = nullptr;
    size_t size = 0;
    const uint64_t* blockStarts = nullptr;

    bool IsBlockStart(size_t pos) const { return blockStarts && ((blockStarts[pos >> 6] >> (pos & 63)) & 1); }
};

// findpropstrict at pos and the getproperty after it as one getlex: only for the same name and
// when the getproperty is not a block start. The pair's length in bytes, or 0.
size_t MatchFindAndGet(const AbcCodeView& view, size_t pos, const AbcConstPool& pool);

// getlocal n; increment, decrement, increment_i or decrement_i; optionally convert_i, convert_u
// or convert_d; setlocal n: one update of register n by delta. type is the kind of the result
// (int, uint or Number): int only when the sequence converts to int (an _i form or convert_i),
// since a plain increment past the int limits gives a Number.
struct RegisterUpdate {
    uint32_t reg = 0;
    int32_t delta = 0;
    AS3Value::Kind type = AS3Value::kNumber;
    size_t length = 0;
};
bool MatchRegisterIncrement(const AbcCodeView& view, size_t pos, RegisterUpdate& out);

// getglobalscope; getslot n -> getglobalslot n. getglobalscope; swap; setslot n ->
// setglobalslot n.
struct GlobalSlotPair {
    uint8_t opcode = 0;
    uint32_t slot = 0;
    size_t length = 0;
};
bool MatchGlobalSlotPair(const AbcCodeView& view, size_t pos, GlobalSlotPair& out);

// The word-code form of subtract, subtract_i, increment, increment_i, decrement and
// decrement_i (and of inclocal, inclocal_i, declocal, declocal_i on a register): the int forms
// wrap at the int limits, so they are chosen for operands proved int only when the ABC form is
// an _i form or the next instruction converts the result to int. Any other opcode is returned.
uint8_t SelectIntArithmetic(uint8_t abcOpcode, bool operandsInt, uint8_t nextOpcode);

// The ABC instructions a method cannot run: the domain-memory forms always, dxns and dxnslate
// without XML support or in a method without the set-default-namespace flag (0x40). The error id
// (VerifyError 1001), or 0.
int32_t RefusedInstructionError(uint8_t abcOpcode, bool xmlSupport, uint32_t methodFlags);

// A parameter of a call the tracer bound: its declared class (by kind) and default.
struct ParameterDesc {
    enum Type : uint8_t { kUntyped, kBoolean, kInt, kUInt, kNumber, kString, kOther };
    Type type = kUntyped;
    bool optional = false;
    AS3Value defaultValue; // when optional
};

// The values of the missing parameters of a script method, appended to out (room for
// paramCount - given). A missing required parameter with a declared class makes the call raise
// ArgumentError 1063, as the frame set-up does for a call by name: -1 then. Otherwise the count
// of values written (an untyped required parameter gets undefined).
int32_t CompleteScriptArguments(const ParameterDesc* params, uint32_t paramCount, uint32_t given,
                                AS3Value* out);

// The same for a native method. Nothing is added with the no-check bit (21), a rest parameter,
// or a count outside the declared ones: the machine hands native entries the count they were
// given on the call by name as well (the class library answers short calls itself), so both
// paths see the same. Otherwise each missing parameter up to the maximum gets its default (the
// last defaultCount parameters have defaults) or the empty value of its class: false, 0, 0,
// NaN, the empty string, null; untyped undefined.
int32_t CompleteNativeArguments(const NativeMethodDesc& method, const ParameterDesc::Type* types,
                                const AS3Value* defaults, uint32_t defaultCount, uint32_t given,
                                StringManager& strings, AS3Value* out);

// The argument kind (ArgumentKind in WordCode.h) a parameter's entry conversion opcode leaves
// unchanged: convert_i int, convert_u uint, convert_d Number, convert_b Boolean, coerce_s and
// convert_s a String; kArgumentUnknown for anything else.
uint32_t ArgumentKindOfConversion(uint32_t opcode);

} // namespace AS3
} // namespace Rediduduv
