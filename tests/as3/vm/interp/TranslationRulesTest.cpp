// The tracer's peephole matches and type-based choices, over hand-written ABC code.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/TranslationRules.h"
#include "as3/vm/interp/WordCode.h"
#include "support/writer/AbcBuilder.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Runs the tracer's matching and selection functions on instruction sequences a few bytes long,
// without executing them. This type holds such a sequence together with a bitmap of the offsets
// where a block starts, and lends both as a view. The peephole tests vary one thing at a time: the
// name, the register, the conversion, or a block start inside the sequence, which must prevent the
// match. The last two tests check how many missing arguments are filled in, and with what, for
// script and native methods.
struct Code {
    std::vector<uint8_t> bytes;
    // One bit per code offset, 64 to a word, so the four words cover offsets 0 to 255.
    uint64_t starts[4] = {};

    explicit Code(std::vector<uint8_t> b, std::initializer_list<size_t> blockStarts = {})
        : bytes(std::move(b)) {
        // Offset 2 sets bit 2 of word 0; offset 70 would set bit 6 of word 1. Offsets must stay
        // below 256, the end of the bitmap.
        for (size_t s : blockStarts)
            starts[s >> 6] |= uint64_t(1) << (s & 63);
    }
    // The view points into this object, which must outlive it. A temporary Code inside a call is
    // enough, as it lives to the end of the full expression.
    AbcCodeView View() const { return {bytes.data(), bytes.size(), starts}; }
};

TEST(TranslationRules, FindAndGetFoldOnlyForTheSameNameAndNeverAcrossABlockStart) {
    AbcBuilder b;
    // The index is written as one operand byte, which is a complete operand only while the index
    // is below 128.
    uint8_t a = uint8_t(b.QName("", "a"));
    uint8_t other = uint8_t(b.QName("", "other"));
    AbcMethod m = b.Method();
    m.Code().ReturnVoid();
    b.Script(m);
    ReadResult read = ReadAbc(b.Finish());
    ASSERT_TRUE(read.ok);
    // A reference into the file just read, so `read` has to stay in scope.
    const AbcConstPool& pool = read.file->constPool;

    Code same({kOp_findpropstrict, a, kOp_getproperty, a});
    EXPECT_EQ(MatchFindAndGet(same.View(), 0, pool), 4u);
    Code different({kOp_findpropstrict, a, kOp_getproperty, other});
    EXPECT_EQ(MatchFindAndGet(different.View(), 0, pool), 0u)
        << "getproperty of another name reads another holder";
    // Offset 2 is the getproperty opcode. A jump to it skips the findpropstrict and brings its own
    // object on the stack, so the pair cannot become one instruction.
    Code target({kOp_findpropstrict, a, kOp_getproperty, a}, {2});
    EXPECT_EQ(MatchFindAndGet(target.View(), 0, pool), 0u) << "a branch lands on the getproperty";
    // The code ends before getproperty's operand: the matcher has to answer 0 instead of reading
    // past the end.
    Code cut({kOp_findpropstrict, a, kOp_getproperty});
    EXPECT_EQ(MatchFindAndGet(cut.View(), 0, pool), 0u);
}

TEST(TranslationRules, RegisterIncrementIsIntOnlyWhenConvertedToInt) {
    struct Case {
        const char* what;
        Code code;
        bool match;
        uint32_t reg;
        int32_t delta;
        AS3Value::Kind type;
    };
    // A Number result does not wrap: 2147483647 + 1 is 2147483648, while increment_i or a
    // convert_i after the increment gives -2147483648. The type therefore has to follow the
    // conversion.
    Case cases[] = {
        {"plain increment gives a Number", Code({kOp_getlocal_1, kOp_increment, kOp_setlocal_1}), true, 1, 1,
         AS3Value::kNumber},
        {"increment_i wraps as int", Code({kOp_getlocal_2, kOp_increment_i, kOp_setlocal_2}), true, 2, 1,
         AS3Value::kInt},
        {"convert_i after increment", Code({kOp_getlocal_1, kOp_increment, kOp_convert_i, kOp_setlocal_1}),
         true, 1, 1, AS3Value::kInt},
        {"convert_u after decrement", Code({kOp_getlocal, 5, kOp_decrement, kOp_convert_u, kOp_setlocal, 5}),
         true, 5, -1, AS3Value::kUInt},
        {"another register", Code({kOp_getlocal_1, kOp_increment, kOp_setlocal_2}), false, 0, 0,
         AS3Value::kNumber},
        {"not an increment", Code({kOp_getlocal_1, kOp_negate, kOp_setlocal_1}), false, 0, 0,
         AS3Value::kNumber},
        {"a branch lands inside", Code({kOp_getlocal_1, kOp_increment, kOp_setlocal_1}, {2}), false, 0, 0,
         AS3Value::kNumber},
    };
    for (const Case& c : cases) {
        RegisterUpdate u;
        ASSERT_EQ(MatchRegisterIncrement(c.code.View(), 0, u), c.match) << c.what;
        // The register, delta and type in rows without a match are fillers, so they are not
        // compared.
        if (!c.match)
            continue;
        EXPECT_EQ(u.reg, c.reg) << c.what;
        EXPECT_EQ(u.delta, c.delta) << c.what;
        EXPECT_EQ(u.type, c.type) << c.what;
        // The match spans the whole sequence with its operand bytes: the row for register 5 is 2 +
        // 1 + 1 + 2 = 6 bytes.
        EXPECT_EQ(u.length, c.code.bytes.size()) << c.what;
    }
}

TEST(TranslationRules, IntFormsOnlyWhereTheResultIsConvertedToInt) {
    struct Case {
        uint8_t op;
        bool intOperands;
        uint8_t next;
        uint8_t want;
    };
    // The _i opcodes wrap by definition, so int operands are enough for them whatever comes next.
    // subtract and increment also need a convert_i right after; add keeps its general form even
    // then.
    Case cases[] = {
        // -2147483648 - 1 is -2147483649 unless the result is made an int at once.
        {kOp_subtract, true, kOp_setlocal_1, kOp_subtract},
        {kOp_subtract, true, kOp_convert_i, kOp_subtractint},
        {kOp_subtract, false, kOp_convert_i, kOp_subtract},
        {kOp_subtract_i, true, kOp_setlocal_1, kOp_subtractint},
        {kOp_increment, true, kOp_returnvalue, kOp_increment},
        {kOp_increment, true, kOp_convert_i, kOp_incrementint},
        {kOp_increment_i, true, kOp_returnvalue, kOp_incrementint},
        {kOp_decrement, true, kOp_pop, kOp_decrement},
        {kOp_decrement_i, true, kOp_pop, kOp_decrementint},
        {kOp_inclocal, true, kOp_pop, kOp_inclocal},
        {kOp_inclocal_i, true, kOp_pop, kOp_inclocalint},
        {kOp_declocal_i, false, kOp_pop, kOp_declocal_i},
        {kOp_add, true, kOp_convert_i, kOp_add},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectIntArithmetic(c.op, c.intOperands, c.next), c.want)
            << std::hex << int(c.op) << " next " << int(c.next);
}

TEST(TranslationRules, GlobalSlotPairsAndRefusedInstructions) {
    GlobalSlotPair p;
    ASSERT_TRUE(MatchGlobalSlotPair(Code({kOp_getglobalscope, kOp_getslot, 3}).View(), 0, p));
    EXPECT_EQ(p.opcode, kOp_getglobalslot);
    EXPECT_EQ(p.slot, 3u);
    EXPECT_EQ(p.length, 3u);
    // The value to store is already on the stack when the global scope is pushed over it. The swap
    // puts the object below the value, the order setslot takes them in.
    ASSERT_TRUE(MatchGlobalSlotPair(Code({kOp_getglobalscope, kOp_swap, kOp_setslot, 2}).View(), 0, p));
    EXPECT_EQ(p.opcode, kOp_setglobalslot);
    EXPECT_EQ(p.slot, 2u);
    EXPECT_FALSE(MatchGlobalSlotPair(Code({kOp_getglobalscope, kOp_getslot, 3}, {1}).View(), 0, p));
    // Without the swap the global scope itself would be the value stored, into whatever object
    // lies below it, so this is no write to a global slot.
    EXPECT_FALSE(MatchGlobalSlotPair(Code({kOp_getglobalscope, kOp_setslot, 3}).View(), 0, p));

    // li32, sxi8 and dxns without XML support cannot run; dxns in a method that sets the default
    // namespace with XML support can; esc_xattr always.
    EXPECT_EQ(RefusedInstructionError(0x37, true, 0x40), 1001);
    EXPECT_EQ(RefusedInstructionError(0x51, true, 0x40), 1001);
    EXPECT_EQ(RefusedInstructionError(kOp_dxns, false, 0x40), 1001);
    // XML support alone is not enough: here the flags are zero, so the method does not declare
    // that it sets the default namespace.
    EXPECT_EQ(RefusedInstructionError(kOp_dxnslate, true, 0), 1001);
    EXPECT_EQ(RefusedInstructionError(kOp_dxns, true, 0x40), 0);
    EXPECT_EQ(RefusedInstructionError(kOp_esc_xattr, false, 0), 0);
}

class ArgumentCompletion : public VMFixture {};

TEST_F(ArgumentCompletion, ScriptMethodsRaiseForAMissingTypedParameterLikeTheGenericPath) {
    ParameterDesc params[3];
    params[0].type = ParameterDesc::kInt;
    params[1].type = ParameterDesc::kNumber;
    params[1].optional = true;
    params[1].defaultValue = AS3Value(2.5);
    params[2].type = ParameterDesc::kUntyped;
    AS3Value out[3];
    EXPECT_EQ(CompleteScriptArguments(params, 3, 0, out), -1) << "a required int is missing";
    // The result is the number of values filled in, 3 - 1 = 2, and `out` starts at the first
    // missing parameter: out[0] belongs to params[1].
    ASSERT_EQ(CompleteScriptArguments(params, 3, 1, out), 2);
    EXPECT_EQ(out[0].AsNumber(), 2.5);
    EXPECT_TRUE(out[1].IsUndefined()) << "an untyped parameter stays undefined";
    EXPECT_EQ(CompleteScriptArguments(params, 3, 3, out), 0);
    EXPECT_EQ(CompleteScriptArguments(params, 3, 5, out), 0) << "extra arguments are accepted";
}

TEST_F(ArgumentCompletion, NativeMethodsFillTheEmptyValuesOfOptionalParameters) {
    NativeMethodDesc method = {nullptr, nullptr, "draw", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 4),
                               nullptr};
    ParameterDesc::Type types[4] = {ParameterDesc::kInt, ParameterDesc::kString, ParameterDesc::kNumber,
                                    ParameterDesc::kOther};
    AS3Value out[4];
    // Short and long calls go as given, as the call by name does.
    EXPECT_EQ(CompleteNativeArguments(method, types, nullptr, 0, 0, strings, out), 0);
    EXPECT_EQ(CompleteNativeArguments(method, types, nullptr, 0, 5, strings, out), 0);
    // One argument of four leaves three to fill, chosen by declared type: the String gets the
    // shared empty string, the Number NaN and the other type null.
    ASSERT_EQ(CompleteNativeArguments(method, types, nullptr, 0, 1, strings, out), 3);
    ASSERT_TRUE(out[0].IsString());
    EXPECT_EQ(out[0].AsStringNode(), strings.GetEmptyString().GetEntry());
    EXPECT_TRUE(std::isnan(out[1].AsNumber()));
    EXPECT_TRUE(out[2].IsNull());
    // The last parameter has a default of its own.
    AS3Value seven(int32_t(7));
    // Defaults line up with the end of the parameter list, so the single one belongs to the fourth
    // parameter. With two arguments given, the third gets NaN and the fourth gets 7.
    ASSERT_EQ(CompleteNativeArguments(method, types, &seven, 1, 2, strings, out), 2);
    EXPECT_TRUE(std::isnan(out[0].AsNumber()));
    EXPECT_EQ(out[1].AsInt(), 7);
    // A rest parameter and the no-check bit add nothing.
    method.packed = PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount);
    EXPECT_EQ(CompleteNativeArguments(method, types, nullptr, 0, 0, strings, out), 0);
    method.packed = PackMethod(NativeMethodDesc::kMethod, 3, 3) | (1u << 21);
    EXPECT_EQ(CompleteNativeArguments(method, types, nullptr, 0, 0, strings, out), 0);
}

} // namespace
