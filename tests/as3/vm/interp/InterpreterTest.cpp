// Hand-built word code run through the interpreter loop: every family of value operations,
// branches and switches, int wrap and NaN comparisons, errors and handlers, frame limits.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/WordCode.h"
#include "as3/vm/object/ErrorInfo.h"
#include "support/fakes/FakeVM.h"
#include "support/fakes/ForwardingTestHeap.h"
#include "support/writer/WordCodeBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestCodeFile;
using Rediduduv::Test::TestObject;
using Rediduduv::Test::WordCodeBuilder;

namespace {

// Error objects are test objects named after their class, holding their id.
class TestHost : public InterpreterHost {
public:
    // The machine is kept by reference and serves to create error objects, so it has to outlive
    // the host.
    explicit TestHost(FakeVM& vm) : vm_(vm) {}

    // The new object has its creator's count and SetObject adds the value's. Releasing the
    // creator's leaves out as the only owner, so the error dies once the exception is cleared. Its
    // value keeps the error number, which is how PendingErrorId can read it back.
    void MakeError(ErrorClass cls, const ErrorInfo& info, AS3Value& out) override {
        TestObject* error = vm_.Make(nextId_++);
        error->traitsName = ErrorClassName(cls);
        error->value = AS3Value(info.GetNumber());
        lastMessage = info.GetMessage().ToCStr();
        out.SetObject(error);
        error->Release();
    }
    bool CatchTypeMatches(CallFrame&, CatchTypeRecord& type, const AS3Value& value) override {
        // A thrown number, string, null or undefined has no class name to compare, so it matches
        // no typed handler. Anything else is read as a TestObject, hence a test may only throw
        // objects of that type through a typed handler.
        if (!value.IsObject() || !value.AsObject())
            return false;
        return static_cast<TestObject*>(value.AsObject())->traitsName == catchNames[type.typeName];
    }
    void CallObject(Interpreter& interp, GCObject* fn, AS3Value& self, AS3Value& result, uint32_t& argc,
                    AS3Value* argv, bool nativeCaller) override {
        // A test that needs calls installs onCall and decides there whether the callee runs at
        // once, by calling ExecuteCode, or is only pushed as a frame for the loop to continue
        // with. Without a callback the base host answers.
        if (onCall)
            onCall(interp, fn, result, argc, argv);
        else
            InterpreterHost::CallObject(interp, fn, self, result, argc, argv, nativeCaller);
    }

    // The one class these tests know: strings are of it and coerce to it unchanged.
    bool IsOfType(const AS3Value& value, ClassTraits* type) override {
        if (type != StringClassToken())
            return InterpreterHost::IsOfType(value, type);
        return value.IsString();
    }
    bool CoerceToClass(Interpreter& interp, ClassTraits* type, AS3Value& value) override {
        if (type != StringClassToken())
            return InterpreterHost::CoerceToClass(interp, type, value);
        return value.IsString();
    }
    // This is a made-up address that stands for the String class. The methods above only compare
    // it and never read through it; any other type goes on to the base host.
    static ClassTraits* StringClassToken() { return reinterpret_cast<ClassTraits*>(uintptr_t(0x5712000)); }

    // The key is the type number given as the last argument of AddHandler, and the text is the
    // class name it stands for. Number 0 needs no entry, as the tests use it for a handler that
    // catches everything.
    std::map<uint32_t, std::string> catchNames;
    std::function<void(Interpreter&, GCObject*, AS3Value&, uint32_t&, AS3Value*)> onCall;
    std::string lastMessage;

private:
    FakeVM& vm_;
    int nextId_ = 1000;
};

class InterpreterTest : public ::testing::Test {
protected:
    // A pending exception and the last result may both hold objects of the machine. They are
    // dropped here, while everything they refer to still exists.
    ~InterpreterTest() override {
        interp.ClearPendingException();
        result.SetUndefined();
    }

    // Runs method m of the file as the only frame; answers ExecuteCode's result.
    uint32_t Run(uint32_t m, GCObject* global = nullptr) {
        // The table is asked for anew at each run, after the method has been added. A refused
        // frame answers ~0u, which cannot be mistaken for the 0 of a frame that ran to its end. An
        // uncaught exception also gives 0, so a test has to look at the pending exception
        // separately.
        MethodCodeTable* table = file.Table();
        result.SetUndefined();
        if (!interp.AddFrame(AS3Value(), table, m, &result, global, nullptr, nullptr, AS3Value(), 0, nullptr,
                             false))
            return ~0u;
        return interp.ExecuteCode(1);
    }
    uint32_t RunCode(const WordCodeBuilder& b, uint16_t maxStack = 8, uint16_t locals = 4) {
        return Run(file.Add(b, maxStack, locals, 2));
    }
    int32_t PendingErrorId() {
        const AS3Value& e = interp.GetPendingException();
        // The answer -1 covers two cases: no exception at all, and a thrown value that is no
        // object, such as a plain int.
        if (!e.IsObject() || !e.AsObject())
            return -1;
        return static_cast<TestObject*>(e.AsObject())->value.AsInt();
    }
    std::string PendingErrorClass() {
        const AS3Value& e = interp.GetPendingException();
        if (!e.IsObject() || !e.AsObject())
            return "";
        return static_cast<TestObject*>(e.AsObject())->traitsName;
    }

    // The order of these members matters. The host and the interpreter are built on the machine,
    // so they come after it and are destroyed before it.
    FakeVM vm;
    TestHost host{vm};
    Interpreter interp{vm, host};
    TestCodeFile file;
    AS3Value result;
};

// The builder is taken by value, so the return is added to a copy and the caller's code stays as
// it was.
WordCodeBuilder Returning(WordCodeBuilder b) {
    b.Op(kOp_returnvalue);
    return b;
}

} // namespace

TEST(OpcodeInfoTable, MatchesTheInstructionSet) {
    struct Row {
        uint8_t op;
        uint16_t info;
        const char* name;
    };
    // The rows compare whole words, so a change in any of their fields shows. Codes 0x00, 0x5F and
    // 0xFF do not exist and share one marker, whereas 0x5B has no name but does exist. That is why
    // the loop below counts names and missing codes separately.
    const Row rows[] = {
        {0x03, 0x0050, "throw"},
        {0x04, 0x0971, "getsuper"},
        {0x0A, 0x0001, "inclocalint"},
        {0x0C, 0x0091, "ifnlt"},
        {0x19, 0x0081, "ifstricteq"},
        {0x1B, 0x0042, "lookupswitch"},
        {0x1E, 0x0190, "nextname"},
        {0x2A, 0x0240, "dup"},
        {0x2B, 0x0280, "swap"},
        {0x32, 0x0112, "hasnext2"},
        {0x41, 0x05B1, "call"},
        {0x43, 0x0D73, "callmethod"},
        {0x46, 0x0D72, "callproperty"},
        {0x4E, 0x0C72, "callsupervoid"},
        {0x52, 0x0042, "ifistype"},
        {0x55, 0x0501, "newobject"},
        {0x60, 0x0931, "getlex"},
        {0x61, 0x08B1, "setproperty"},
        {0x66, 0x0971, "getproperty"},
        {0x6F, 0x0051, "setglobalslot"},
        {0x80, 0x0172, "coerce"},
        {0x88, 0x0011, "inclocal_u"},
        {0xB9, 0x0D73, "callsuperindex"},
        {0xCE, 0x0571, "callobject"},
        {0xD0, 0x0100, "getlocal_0"},
        {0xD7, 0x0040, "setlocal_3"},
        {0xEF, 0x0004, "debug"},
        {0xF1, 0x0001, "debugfile"},
        {0x39, 0x0150, "lf64"},
        {0x3A, 0x0090, "si8"},
        {0x44, 0x0002, "callstatic"},
        {0xD4, 0x0040, "setlocal_0"},
        {0xF2, 0x0001, "bkptline"},
        {0x00, 0x000F, ""},
        {0x5F, 0x000F, ""},
        {0xFF, 0x000F, ""},
        {0x5B, 0x0081, ""},
        {0xCD, 0x0133, "getlexcache"},
        {0xE3, 0x0172, "getpropcache"},
        {0xE4, 0x00B2, "setpropcache"},
        {0xE5, 0x0573, "constructpropcache"},
        {0xDF, 0x0101, "getlocalborrow"},
        {0xE0, 0x0100, "getlocalborrow_n"},
        {0xE1, 0x05B1, "callborrowed"},
        {0xE2, 0x0100, "getglobalscopeborrow"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(OpcodeInfo[r.op].info, r.info) << std::hex << int(r.op);
        EXPECT_STREQ(OpcodeInfo[r.op].name, r.name) << std::hex << int(r.op);
    }
    int named = 0, missing = 0;
    for (int op = 0; op < 256; ++op) {
        uint16_t info = OpcodeInfo[op].info;
        // The top four bits of the info word are unused, and a stray bit there would point to a
        // mistyped entry.
        EXPECT_EQ(info & 0xF000, 0) << op;
        EXPECT_LE(OpcodePushes(uint8_t(op)), 2u) << op;
        if (!OpcodeExists(uint8_t(op))) {
            ++missing;
            EXPECT_EQ(info, kOpInfoNoOpcode) << op;
        }
        if (OpcodeInfo[op].name[0])
            ++named;
        // An operation that pops run-time name parts has a multiname (or method-table) operand.
        if (OpcodePopsRuntimeName(uint8_t(op)) || OpcodePopsArgs(uint8_t(op))) {
            EXPECT_GE(OpcodeOperandCount(uint8_t(op)), 1u) << op;
        }
    }
    // 177 word-code forms (0xD0-0xD3 and 0xD5-0xD7 count one each), 2 fused register forms,
    // 3 fused slot reads, the register coercion, the fused element read, 3 borrowed call forms, 6
    // forms that remember (two calls, two scope searches) or index elements, the borrowed global
    // receiver, 3 more forms with a site (property read and write, construction), plus 12 named
    // ABC-only ones.
    EXPECT_EQ(named, 177 + 2 + 3 + 1 + 1 + 3 + 6 + 1 + 3 + 12);
    // The sum comes to 30. The groups subtracted at the end are codes that were once free and now
    // carry a form of their own, so adding an opcode means changing this line together with the
    // count of names above.
    EXPECT_EQ(missing, 2 + 3 + 3 + 1 + 22 + 13 - 2 - 3 - 1 - 1 - 3 - 1 - 3);
    // Instruction lengths, lookupswitch with its cases.
    CodeWord sw[] = {kOp_lookupswitch, 0, 2, 0, 0, 0};
    // The words are the opcode, the default offset, the number 2 and then one case more than that
    // number says: 3 + (2 + 1) = 6.
    EXPECT_EQ(InstructionLength(sw), 6u);
    CodeWord gp[] = {kOp_getproperty};
    EXPECT_EQ(InstructionLength(gp), 2u);
    CodeWord lex[] = {kOp_getlexcache};
    EXPECT_EQ(InstructionLength(lex), 4u) << "name, the original opcode, the site";
    CodeWord none[] = {0xF5};
    // A code without an operation counts as one word, so a walk over the code steps past it
    // instead of stopping or running off.
    EXPECT_EQ(InstructionLength(none), 1u);
}

TEST_F(InterpreterTest, PushesEachValueForm) {
    // The code words carry the string's bare entry pointer, so this handle has to stay alive until
    // the last run is over.
    RIr::ASString hello = vm.Str("hello");
    struct Case {
        std::function<void(WordCodeBuilder&)> emit;
        std::function<void(const AS3Value&)> check;
    };
    // The operand of pushbyte is cut to eight bits and read as signed: 0xFF gives -1, and 0x17F
    // keeps only 0x7F, which is 127. For null the check asks for an object value that is empty,
    // which sets it apart from undefined.
    const Case cases[] = {
        {[](auto& b) { b.Op(kOp_pushbyte).U(0xFF); },
         [](auto& v) {
             EXPECT_EQ(v.GetKind(), AS3Value::kInt);
             EXPECT_EQ(v.AsInt(), -1);
         }},
        {[](auto& b) { b.Op(kOp_pushbyte).U(0x17F); }, [](auto& v) { EXPECT_EQ(v.AsInt(), 127); }},
        {[](auto& b) { b.Op(kOp_pushshort).I(-300); }, [](auto& v) { EXPECT_EQ(v.AsInt(), -300); }},
        {[](auto& b) { b.Op(kOp_pushint).I(INT_MIN); }, [](auto& v) { EXPECT_EQ(v.AsInt(), INT_MIN); }},
        {[](auto& b) { b.Op(kOp_pushuint).U(0xFFFFFFFFu); },
         [](auto& v) {
             EXPECT_EQ(v.GetKind(), AS3Value::kUInt);
             EXPECT_EQ(v.AsUInt(), 0xFFFFFFFFu);
         }},
        {[](auto& b) { b.Op(kOp_pushdouble).D(-2.5); }, [](auto& v) { EXPECT_EQ(v.AsNumber(), -2.5); }},
        {[](auto& b) { b.Op(kOp_pushnan); }, [](auto& v) { EXPECT_TRUE(std::isnan(v.AsNumber())); }},
        {[](auto& b) { b.Op(kOp_pushtrue); },
         [](auto& v) {
             EXPECT_EQ(v.GetKind(), AS3Value::kBoolean);
             EXPECT_TRUE(v.AsBool());
         }},
        {[](auto& b) { b.Op(kOp_pushfalse); }, [](auto& v) { EXPECT_FALSE(v.AsBool()); }},
        {[](auto& b) { b.Op(kOp_pushnull); }, [](auto& v) { EXPECT_TRUE(v.IsObject() && v.IsNull()); }},
        {[](auto& b) { b.Op(kOp_pushundefined); }, [](auto& v) { EXPECT_TRUE(v.IsUndefined()); }},
        {[&](auto& b) { b.Op(kOp_pushstring).P(hello.GetEntry()); },
         [&](auto& v) {
             EXPECT_TRUE(v.IsString());
             EXPECT_EQ(v.AsStringNode(), hello.GetEntry());
         }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WordCodeBuilder b;
        cases[i].emit(b);
        // A finished run answers 0 and leaves nothing pending. Both are checked before the value,
        // because after an error the result would say nothing about the push.
        EXPECT_EQ(RunCode(Returning(b)), 0u) << i;
        EXPECT_FALSE(interp.IsExceptionPending()) << i;
        cases[i].check(result);
    }
    EXPECT_TRUE(interp.GetFrames().IsEmpty());
}

TEST_F(InterpreterTest, StackAndLocalOperationsKeepCountsExact) {
    TestObject* obj = vm.Make(1);
    WordCodeBuilder b;
    // dup, swap, pop and locals on an object: one count for the result only at the end.
    b.Op(kOp_pushobject).P(obj).Op(kOp_dup).Op(kOp_pushint).I(3).Op(kOp_swap).Op(kOp_setlocal).U(2);
    // Before this line the stack holds obj and 3, and register 2 holds obj too. The pop removes
    // the 3, setlocal_3 empties the stack and kill drops register 3. Two reads of register 2 and a
    // pop then leave one obj to return, so a count missed or taken twice at any step shows in the
    // final numbers.
    b.Op(kOp_pop).Op(kOp_setlocal_3).Op(kOp_kill).U(3).Op(kOp_getlocal).U(2).Op(kOp_getlocal_2).Op(kOp_pop);
    EXPECT_EQ(RunCode(Returning(b)), 0u);
    ASSERT_TRUE(result.IsObject());
    EXPECT_EQ(result.AsObject(), obj);
    EXPECT_EQ(obj->GetRefCount(), 2u); // ours and the result's
    result.SetUndefined();
    EXPECT_EQ(obj->GetRefCount(), 1u);
    obj->Release();
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
}

TEST_F(InterpreterTest, IntArithmeticWraps) {
    struct Case {
        int32_t a, b;
        uint8_t op;
        int32_t expect;
    };
    // Results keep the low 32 bits: 0x10000 times 0x10000 is 2^32, which leaves 0. Shift counts
    // use five bits, so a shift by 33 is a shift by 1 and turns 1 into 2, and the right shift
    // keeps the sign, taking -8 to -4.
    const Case cases[] = {
        {INT_MAX, 1, kOp_addint, INT_MIN},
        {INT_MIN, 1, kOp_subtractint, INT_MAX},
        {0x10000, 0x10000, kOp_multiplyint, 0},
        {INT_MAX, 1, kOp_add_i, INT_MIN},
        {INT_MIN, 1, kOp_subtract_i, INT_MAX},
        {-7, 3, kOp_multiply_i, -21},
        {1, 33, kOp_lshift, 2},
        {-8, 1, kOp_rshift, -4},
        {0x0F0F, 0x00FF, kOp_bitand, 0x000F},
        {0x0F00, 0x00F0, kOp_bitor, 0x0FF0},
        {5, 3, kOp_bitxor, 6},
    };
    for (const Case& c : cases) {
        WordCodeBuilder b;
        b.Op(kOp_pushint).I(c.a).Op(kOp_pushint).I(c.b).Op(c.op);
        RunCode(Returning(b));
        EXPECT_EQ(result.GetKind(), AS3Value::kInt) << OpcodeInfo[c.op].name;
        EXPECT_EQ(result.AsInt(), c.expect) << OpcodeInfo[c.op].name;
    }
    // The negative of INT_MIN does not fit an int and wraps back to INT_MIN, for the typed and the
    // untyped instruction alike.
    const struct {
        uint8_t op;
        int32_t a, expect;
    } unary[] = {{kOp_negateint, INT_MIN, INT_MIN},
                 {kOp_incrementint, INT_MAX, INT_MIN},
                 {kOp_decrementint, INT_MIN, INT_MAX},
                 {kOp_negate_i, INT_MIN, INT_MIN},
                 {kOp_increment_i, INT_MAX, INT_MIN},
                 {kOp_decrement_i, 0, -1},
                 {kOp_bitnot, 0, -1}};
    for (auto& u : unary) {
        WordCodeBuilder b;
        b.Op(kOp_pushint).I(u.a).Op(u.op);
        RunCode(Returning(b));
        EXPECT_EQ(result.AsInt(), u.expect) << OpcodeInfo[u.op].name;
    }
    // A register counter wraps too, and urshift answers a uint.
    WordCodeBuilder b;
    b.Op(kOp_pushint).I(INT_MAX).Op(kOp_setlocal_1).Op(kOp_inclocalint).U(1).Op(kOp_getlocal_1);
    RunCode(Returning(b));
    EXPECT_EQ(result.AsInt(), INT_MIN);
    WordCodeBuilder u;
    // As unsigned bits -1 is 0xFFFFFFFF, and moved right by 28 it leaves the top four bits, 15. A
    // shift that kept the sign would give -1.
    u.Op(kOp_pushint).I(-1).Op(kOp_pushint).I(28).Op(kOp_urshift);
    RunCode(Returning(u));
    EXPECT_EQ(result.GetKind(), AS3Value::kUInt);
    EXPECT_EQ(result.AsUInt(), 15u);
    // Generic add of two ints that overflow gives a Number.
    WordCodeBuilder g;
    // The typed addint wraps on the same operands. The generic add has to leave the int range
    // instead and answer 2147483648 as a Number.
    g.Op(kOp_pushint).I(INT_MAX).Op(kOp_pushint).I(1).Op(kOp_add);
    RunCode(Returning(g));
    EXPECT_EQ(result.GetKind(), AS3Value::kNumber);
    EXPECT_EQ(result.AsNumber(), 2147483648.0);
}

// The arithmetic and bit instructions on numbers of every kind: each operand converts as the
// language defines (ToInt32 truncates and wraps modulo 2^32, NaN and the infinities give 0), and
// the result has the instruction's kind (a Number for subtract and multiply, int for the bit
// operations, uint for urshift, int for int + int inside the range).
TEST_F(InterpreterTest, ArithmeticOnNumbersOfEveryKind) {
    enum Kind { kI, kU, kD };
    // A double holds every int and uint exactly, so one field can carry operands of all three
    // kinds.
    struct Operand {
        Kind kind;
        double value;
    };
    struct Case {
        Operand a, b;
        uint8_t op;
        AS3Value::Kind kind;
        double expect;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected values follow from the remainder modulo 2^32: 4294967301 is 2^32 + 5 and gives
    // 5, 1e10 leaves 1410065408, and -2147483649 wraps up to 2147483647. A fractional shift count
    // is cut first, so 33.9 becomes 33 and then 1, and -8 turns into -4.
    const Case cases[] = {
        {{kD, 2.5}, {kI, 3}, kOp_bitand, AS3Value::kInt, 2},
        {{kD, -2.5}, {kI, 0}, kOp_bitor, AS3Value::kInt, -2},
        {{kD, 2147483647.5}, {kI, 0}, kOp_bitor, AS3Value::kInt, 2147483647},
        {{kD, 2147483648.0}, {kI, 0}, kOp_bitor, AS3Value::kInt, -2147483648.0},
        {{kD, -2147483648.5}, {kI, 0}, kOp_bitor, AS3Value::kInt, -2147483648.0},
        {{kD, -2147483649.0}, {kI, 0}, kOp_bitor, AS3Value::kInt, 2147483647},
        {{kD, 4294967301.0}, {kI, 0}, kOp_bitxor, AS3Value::kInt, 5},
        {{kD, nan}, {kI, 0}, kOp_bitor, AS3Value::kInt, 0},
        {{kD, inf}, {kI, 0}, kOp_bitor, AS3Value::kInt, 0},
        {{kD, 1e10}, {kI, 0}, kOp_urshift, AS3Value::kUInt, 1410065408},
        {{kD, -1}, {kI, 0}, kOp_urshift, AS3Value::kUInt, 4294967295.0},
        {{kU, 4294967295.0}, {kI, 1}, kOp_bitand, AS3Value::kInt, 1},
        {{kU, 4294967295.0}, {kD, 1.0}, kOp_lshift, AS3Value::kInt, -2},
        {{kI, -8}, {kD, 33.9}, kOp_rshift, AS3Value::kInt, -4},
        {{kD, 65536.5}, {kI, 65536}, kOp_multiply_i, AS3Value::kInt, 0},
        {{kD, 3}, {kI, 1}, kOp_subtract, AS3Value::kNumber, 2},
        {{kI, 3}, {kI, 4}, kOp_multiply, AS3Value::kNumber, 12},
        {{kI, 65536}, {kI, 65536}, kOp_multiply, AS3Value::kNumber, 4294967296.0},
        {{kI, 1}, {kI, 4}, kOp_divide, AS3Value::kNumber, 0.25},
        {{kU, 1}, {kI, 1}, kOp_add, AS3Value::kNumber, 2},
        {{kI, -5}, {kI, 2}, kOp_add, AS3Value::kInt, -3},
        {{kD, 0.1}, {kD, 0.2}, kOp_add, AS3Value::kNumber, 0.1 + 0.2},
    };
    auto push = [](WordCodeBuilder& b, const Operand& o) {
        if (o.kind == kI)
            b.Op(kOp_pushint).I(int32_t(o.value));
        else if (o.kind == kU)
            b.Op(kOp_pushuint).U(uint32_t(o.value));
        else
            b.Op(kOp_pushdouble).D(o.value);
    };
    for (const Case& c : cases) {
        WordCodeBuilder b;
        push(b, c.a);
        push(b, c.b);
        b.Op(c.op);
        RunCode(Returning(b));
        SCOPED_TRACE(testing::Message() << OpcodeInfo[c.op].name << " " << c.a.value << " " << c.b.value);
        // The kind is asserted first, because the line below picks its accessor by the expected
        // kind, and reading a value as another kind would give a meaningless number.
        ASSERT_EQ(result.GetKind(), c.kind);
        double got = c.kind == AS3Value::kInt    ? double(result.AsInt())
                     : c.kind == AS3Value::kUInt ? double(result.AsUInt())
                                                 : result.AsNumber();
        EXPECT_EQ(got, c.expect);
    }
}

TEST_F(InterpreterTest, NumberArithmeticAndGenericOperators) {
    RIr::ASString five = vm.Str("5");
    struct Case {
        std::function<void(WordCodeBuilder&)> emit;
        double expect;
    };
    // Except for add, the generic operators turn strings and booleans into numbers: "5" less 2 is
    // 3, "5" incremented is 6 and a negated true is -1. Whole results such as 7 modulo 2 must come
    // out as Numbers as well, which the loop asserts for every row.
    const Case cases[] = {
        {[](auto& b) { b.Op(kOp_pushdouble).D(1.5).Op(kOp_pushdouble).D(2).Op(kOp_addnumber); }, 3.5},
        {[](auto& b) { b.Op(kOp_pushdouble).D(1.5).Op(kOp_pushdouble).D(2).Op(kOp_subtractnumber); }, -0.5},
        {[](auto& b) { b.Op(kOp_pushdouble).D(1.5).Op(kOp_pushdouble).D(2).Op(kOp_multiplynumber); }, 3},
        {[](auto& b) { b.Op(kOp_pushdouble).D(1).Op(kOp_pushdouble).D(4).Op(kOp_dividenumber); }, 0.25},
        {[](auto& b) { b.Op(kOp_pushdouble).D(1).Op(kOp_negatenumber); }, -1},
        {[](auto& b) { b.Op(kOp_pushdouble).D(1).Op(kOp_incrementnumber).Op(kOp_incrementnumber); }, 3},
        {[](auto& b) { b.Op(kOp_pushdouble).D(1).Op(kOp_decrementnumber); }, 0},
        {[&](auto& b) { b.Op(kOp_pushstring).P(five.GetEntry()).Op(kOp_pushint).I(2).Op(kOp_subtract); }, 3},
        {[&](auto& b) { b.Op(kOp_pushstring).P(five.GetEntry()).Op(kOp_increment); }, 6},
        {[](auto& b) { b.Op(kOp_pushint).I(7).Op(kOp_pushint).I(2).Op(kOp_modulo); }, 1},
        {[](auto& b) { b.Op(kOp_pushint).I(7).Op(kOp_pushint).I(2).Op(kOp_divide); }, 3.5},
        {[](auto& b) { b.Op(kOp_pushtrue).Op(kOp_negate); }, -1},
        {[](auto& b) {
             b.Op(kOp_pushdouble).D(2.5).Op(kOp_setlocal_1).Op(kOp_inclocalnumber).U(1).Op(kOp_getlocal_1);
         },
         3.5},
        {[&](auto& b) {
             b.Op(kOp_pushstring)
                 .P(five.GetEntry())
                 .Op(kOp_setlocal_1)
                 .Op(kOp_declocal)
                 .U(1)
                 .Op(kOp_getlocal_1);
         },
         4},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WordCodeBuilder b;
        cases[i].emit(b);
        RunCode(Returning(b));
        ASSERT_EQ(result.GetKind(), AS3Value::kNumber) << i;
        EXPECT_EQ(result.AsNumber(), cases[i].expect) << i;
    }
    // String concatenation through add.
    WordCodeBuilder s;
    // Add is the exception: with a string on either side it joins texts, so "5" and 1 give "51"
    // and not 6.
    s.Op(kOp_pushstring).P(five.GetEntry()).Op(kOp_pushint).I(1).Op(kOp_add);
    RunCode(Returning(s));
    ASSERT_TRUE(result.IsString());
    EXPECT_STREQ(result.AsStringNode()->chars, "51");
}

// int % int is the Number the language's remainder gives: the dividend's sign (also on a zero),
// NaN for a zero divisor, and no overflow at the lowest int.
TEST_F(InterpreterTest, IntRemaindersAreTheNumbersOfTheRemainderRule) {
    // The sign has a field of its own because 0.0 and -0.0 compare equal. In -4 % 2 the number
    // alone could not show that the zero has to be negative. The lowest int with -1 is included
    // since its quotient, 2^31, does not fit an int and a machine division may trap on it.
    struct Case {
        int32_t a, b;
        double expect; // NaN: NaN
        bool negative;
    } cases[] = {{7, 2, 1, false},           {-7, 2, -1, true},         {7, -2, 1, false},
                 {-7, -2, -1, true},         {-4, 2, 0, true},          {4, -2, 0, false},
                 {0, 5, 0, false},           {5, 0, std::nan(""), false}, {-2147483647 - 1, -1, 0, true},
                 {-2147483647 - 1, 3, -2, true}, {2147483647, 10, 7, false}};
    for (const Case& c : cases) {
        WordCodeBuilder b;
        b.Op(kOp_pushint).I(c.a).Op(kOp_pushint).I(c.b).Op(kOp_modulo);
        RunCode(Returning(b));
        SCOPED_TRACE(testing::Message() << c.a << " % " << c.b);
        ASSERT_EQ(result.GetKind(), AS3Value::kNumber);
        // NaN is equal to nothing, itself included, so it needs its own test, and its sign carries
        // no meaning and is skipped.
        if (std::isnan(c.expect)) {
            EXPECT_TRUE(std::isnan(result.AsNumber()));
            continue;
        }
        EXPECT_EQ(result.AsNumber(), c.expect);
        EXPECT_EQ(std::signbit(result.AsNumber()), c.negative);
    }
}

TEST_F(InterpreterTest, ComparisonsHandleNaNStringsAndMixedKinds) {
    RIr::ASString s10 = vm.Str("10"), s9 = vm.Str("9"), sa = vm.Str("a"), sb = vm.Str("b");
    auto nan = [](auto& b) { b.Op(kOp_pushnan); };
    auto one = [](auto& b) { b.Op(kOp_pushint).I(1); };
    // The returned function keeps a reference to the handle, not a copy, so the strings must be
    // locals that outlive the table of cases.
    auto str = [](RIr::ASString& s) {
        return [&s](WordCodeBuilder& b) { b.Op(kOp_pushstring).P(s.GetEntry()); };
    };
    auto i10 = [](auto& b) { b.Op(kOp_pushint).I(10); };
    auto d1 = [](auto& b) { b.Op(kOp_pushdouble).D(1.0); };
    auto u1 = [](auto& b) { b.Op(kOp_pushuint).U(1); };
    using Emit = std::function<void(WordCodeBuilder&)>;
    struct Case {
        Emit a, b;
        uint8_t op;
        bool expect;
    };
    // Two strings compare as text, so "10" comes before "9" because '1' precedes '9'. With one
    // number among them both sides become numbers, and 10 is not below 9. In the same way "10"
    // equals 10 but is not strictly equal to it, while int 1 and Number 1 are strictly equal.
    const Case cases[] = {
        {nan, one, kOp_lessthan, false},     {nan, one, kOp_greaterequals, false},
        {nan, nan, kOp_equals, false},       {nan, nan, kOp_strictequals, false},
        {one, nan, kOp_lessequals, false},   {one, d1, kOp_strictequals, true},
        {u1, d1, kOp_equals, true},          {str(s10), str(s9), kOp_lessthan, true}, // text order
        {i10, str(s9), kOp_lessthan, false}, {str(sa), str(sb), kOp_lessthan, true},
        {str(s10), i10, kOp_equals, true},   {str(s10), i10, kOp_strictequals, false},
        {one, d1, kOp_greaterequals, true},  {one, d1, kOp_greaterthan, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WordCodeBuilder b;
        cases[i].a(b);
        cases[i].b(b);
        b.Op(cases[i].op);
        RunCode(Returning(b));
        ASSERT_EQ(result.GetKind(), AS3Value::kBoolean) << i;
        EXPECT_EQ(result.AsBool(), cases[i].expect) << i;
    }
    // Branch forms: the negated branches take NaN, the plain ones do not; typed and untyped agree.
    struct BranchCase {
        uint8_t op, kind;
        Emit a, b;
        bool taken;
    };
    // The second column is the operand kind given to the branch, with 0 for the untyped form. For
    // NaN and 1, iflt and ifge both stay, as either comparison is false, while ifnlt and ifnge are
    // taken. This is why ifnlt cannot be replaced by ifge.
    const BranchCase branches[] = {
        {kOp_iflt, 0, nan, one, false},
        {kOp_ifnlt, 0, nan, one, true},
        {kOp_ifge, 0, nan, one, false},
        {kOp_ifnge, 0, nan, one, true},
        {kOp_ifle, 0, one, one, true},
        {kOp_ifngt, 0, one, one, true},
        {kOp_ifgt, 0, one, one, false},
        {kOp_ifnle, 0, one, one, false},
        {kOp_ifeq, 0, one, d1, true},
        {kOp_ifne, 0, one, d1, false},
        {kOp_iflt, 2, one, i10, true},
        {kOp_ifge, 2, one, i10, false},
        {kOp_ifnlt, 4, nan, d1, true},
        {kOp_iflt, 4, nan, d1, false},
        {kOp_ifne, 4, nan, nan, true},
        {kOp_ifeq, 2, one, one, true},
        {kOp_ifngt, 2, i10, one, false},
        {kOp_ifstricteq, 0, one, d1, true},
        {kOp_ifstrictne, 0, one, str(s10), true},
    };
    for (size_t i = 0; i < std::size(branches); ++i) {
        WordCodeBuilder b;
        branches[i].a(b);
        branches[i].b(b);
        // Branch leaves its target open and returns the place to fill in, and Bind sets it once
        // the target is known. Falling through returns false and arriving at the target returns
        // true, so the result tells which way the branch went.
        size_t br = b.Branch(branches[i].op, branches[i].kind);
        b.Op(kOp_pushfalse).Op(kOp_returnvalue);
        b.Bind(br, b.Here());
        b.Op(kOp_pushtrue).Op(kOp_returnvalue);
        RunCode(b);
        EXPECT_EQ(result.AsBool(), branches[i].taken) << i;
    }
}

TEST_F(InterpreterTest, JumpsSwitchesAndSkippedWords) {
    // Offset 0 falls through; skipped opcode words 0x00, 0x01 and 0xF5 are one word each.
    WordCodeBuilder j;
    // The jump by 0 goes on with the next instruction, which pushes 4. The three words after that
    // have no operation and must neither touch the stack nor swallow the jump behind them. A wrong
    // step would return -1 or something other than 4.
    j.Op(kOp_jump).I(0).Op(kOp_pushint).I(4).U(0x00).U(0x01).U(0xF5);
    size_t over = j.Branch(kOp_jump);
    j.Op(kOp_pushint).I(-1).Op(kOp_returnvalue);
    j.Bind(over, j.Here());
    j.Op(kOp_returnvalue);
    RunCode(j);
    EXPECT_FALSE(interp.IsExceptionPending());
    EXPECT_EQ(result.AsInt(), 4);

    // lookupswitch with n = 0: index 0 takes the case, 1 and -1 the default.
    for (int32_t index : {0, 1, -1, 2, 1000}) {
        WordCodeBuilder b;
        b.Op(kOp_pushint).I(index);
        size_t sw = b.Here();
        // The operands are the default offset, the case number n and n + 1 case offsets, so n = 0
        // still has one case. They start as zeros because the targets are not placed yet.
        b.Op(kOp_lookupswitch).I(0).U(0).I(0); // offsets fixed below
        size_t caseAt = b.Here();
        b.Op(kOp_pushint).I(10).Op(kOp_returnvalue);
        size_t defaultAt = b.Here();
        b.Op(kOp_pushint).I(20).Op(kOp_returnvalue);
        // Both offsets count from the opcode word of the switch itself, not from its end. The
        // default sits one word after it and the first case three words after.
        b.words[sw + 1] = uint32_t(int32_t(defaultAt - sw));
        b.words[sw + 3] = uint32_t(int32_t(caseAt - sw));
        RunCode(b);
        EXPECT_EQ(result.AsInt(), index == 0 ? 10 : 20) << index;
    }

    // A counted loop with typed branches sums 1..100 and a backwards iftrue/iffalse pair.
    WordCodeBuilder loop;
    // Register 1 collects the sum and register 2 counts from 1. The counter is raised after each
    // addition, so the loop ends when it reaches 101 and the sum is 100 * 101 / 2 = 5050.
    loop.Op(kOp_pushint).I(0).Op(kOp_setlocal_1).Op(kOp_pushint).I(1).Op(kOp_setlocal_2);
    size_t top = loop.Here();
    loop.Op(kOp_getlocal_1).Op(kOp_getlocal_2).Op(kOp_addint).Op(kOp_setlocal_1).Op(kOp_inclocalint).U(2);
    loop.Op(kOp_getlocal_2).Op(kOp_pushint).I(101);
    // The target lies behind the branch, so the offset bound here is negative; the other branches
    // in this test go forwards.
    loop.Bind(loop.Branch(kOp_iflt, AS3Value::kInt), top);
    loop.Op(kOp_getlocal_1).Op(kOp_pushint).I(5050).Op(kOp_strictequals);
    size_t t = loop.Branch(kOp_iftrueboolean);
    // The two negative answers tell the failures apart: -1 means that the sum was not 5050 or the
    // branch on true was not taken, -2 that the branch on false was not taken for 0.
    loop.Op(kOp_pushint).I(-1).Op(kOp_returnvalue);
    loop.Bind(t, loop.Here());
    loop.Op(kOp_pushint).I(0);
    size_t f = loop.Branch(kOp_iffalse); // 0 is false
    loop.Op(kOp_pushint).I(-2).Op(kOp_returnvalue);
    loop.Bind(f, loop.Here());
    loop.Op(kOp_getlocal_1).Op(kOp_returnvalue);
    RunCode(loop);
    EXPECT_EQ(result.AsInt(), 5050);
}

TEST_F(InterpreterTest, ConversionsInPlaceAtDepth) {
    RIr::ASString s = vm.Str("12.7");
    WordCodeBuilder b;
    // convert_i two below the top, convert_b at the top; then look at both.
    b.Op(kOp_pushstring).P(s.GetEntry()).Op(kOp_pushint).I(0).Op(kOp_pushint).I(3);
    // The operand is a depth counted from the top. Depth 2 reaches the string below the two ints
    // and turns it into 12, depth 0 turns the 3 into true. The top then goes to register 2 and the
    // 0 is popped, leaving the converted 12 to be returned.
    b.Op(kOp_convert_i).U(2).Op(kOp_convert_b).U(0).Op(kOp_setlocal_2).Op(kOp_pop);
    RunCode(Returning(b));
    EXPECT_EQ(result.GetKind(), AS3Value::kInt);
    EXPECT_EQ(result.AsInt(), 12);

    struct Case {
        std::function<void(WordCodeBuilder&)> emit;
        const char* text; // expected string, or null for the null value
    };
    // For a typed string slot, coerce_s keeps null and turns undefined into null, with no text
    // such as "null" or "undefined" made from either. The typeof rows pin the names the language
    // gives: an int is a "number" and null is an "object".
    const Case cases[] = {
        {[](auto& b) { b.Op(kOp_pushint).I(-5).Op(kOp_convert_s); }, "-5"},
        {[](auto& b) { b.Op(kOp_pushnull).Op(kOp_coerce_s).U(0); }, nullptr},
        {[](auto& b) { b.Op(kOp_pushundefined).Op(kOp_coerce_s).U(0); }, nullptr},
        {[](auto& b) { b.Op(kOp_pushdouble).D(0.5).Op(kOp_coerce_s).U(0); }, "0.5"},
        {[](auto& b) { b.Op(kOp_pushint).I(1).Op(kOp_typeof); }, "number"},
        {[](auto& b) { b.Op(kOp_pushundefined).Op(kOp_typeof); }, "undefined"},
        {[](auto& b) { b.Op(kOp_pushnull).Op(kOp_typeof); }, "object"},
        {[](auto& b) { b.Op(kOp_pushfalse).Op(kOp_typeof); }, "boolean"},
        {[](auto& b) { b.Op(kOp_pushint).I(1).Op(kOp_convert_s).Op(kOp_typeof); }, "string"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WordCodeBuilder c;
        cases[i].emit(c);
        RunCode(Returning(c));
        if (!cases[i].text) {
            EXPECT_TRUE(result.IsNull()) << i;
            continue;
        }
        ASSERT_TRUE(result.IsString()) << i;
        EXPECT_STREQ(result.AsStringNode()->chars, cases[i].text) << i;
    }
    WordCodeBuilder u;
    u.Op(kOp_pushint).I(-1).Op(kOp_convert_u).U(0);
    RunCode(Returning(u));
    EXPECT_EQ(result.GetKind(), AS3Value::kUInt);
    EXPECT_EQ(result.AsUInt(), 0xFFFFFFFFu);
    WordCodeBuilder n;
    // The first half negates true to false and the second negates 0 to true, so both forms of not
    // have to work for the strict comparison to answer false.
    n.Op(kOp_pushtrue).Op(kOp_notboolean).Op(kOp_pushint).I(0).Op(kOp_not).Op(kOp_strictequals);
    RunCode(Returning(n));
    EXPECT_FALSE(result.AsBool()); // false !== true
}

TEST_F(InterpreterTest, ThrowIsCaughtInTheSameFrameWithAnEmptiedStack) {
    TestObject* scope = vm.Make(1);
    WordCodeBuilder b;
    // The scope object and the numbers 1 and 2 are still in place when 42 is thrown. The handler
    // must find none of them, only the thrown value, and adding 100 to that gives 142.
    b.Op(kOp_pushobject).P(scope).Op(kOp_pushscope).Op(kOp_pushint).I(1).Op(kOp_pushint).I(2);
    b.Op(kOp_pushint).I(42);
    size_t throwAt = b.Here();
    b.Op(kOp_throw);
    b.Op(kOp_pushint).I(-1).Op(kOp_returnvalue);
    size_t handler = b.Here();
    // The handler sees exactly the thrown value on the stack; it adds the stack depth marker.
    b.Op(kOp_pushint).I(100).Op(kOp_addint).Op(kOp_returnvalue);
    uint32_t m = file.Add(b, 4, 1, 1);
    // The end of the range is exclusive, so this handler covers the single word of the throw. The
    // handler's own code lies outside, and an error raised there would not come back to it.
    file.AddHandler(m, uint32_t(throwAt), uint32_t(throwAt + 1), uint32_t(handler));
    EXPECT_EQ(Run(m), 0u);
    EXPECT_FALSE(interp.IsExceptionPending());
    EXPECT_EQ(result.AsInt(), 142);
    // The scope stack was emptied by the handler and nothing keeps the scope object.
    EXPECT_EQ(scope->GetRefCount(), 1u);
    scope->Release();
}

TEST_F(InterpreterTest, HandlerSearchByTypeAndTableOrder) {
    host.catchNames[1] = "TypeError";
    host.catchNames[2] = "RangeError";
    // convert_o of null raises TypeError 1009; the RangeError handler is passed over, then the
    // first of two matching handlers wins.
    WordCodeBuilder b;
    b.Op(kOp_pushnull);
    size_t at = b.Here();
    b.Op(kOp_convert_o).Op(kOp_returnvalue);
    size_t h1 = b.Here();
    b.Op(kOp_pop).Op(kOp_pushint).I(1).Op(kOp_returnvalue);
    size_t h2 = b.Here();
    b.Op(kOp_pop).Op(kOp_pushint).I(2).Op(kOp_returnvalue);
    size_t h3 = b.Here();
    b.Op(kOp_returnvalue); // returns the error object
    uint32_t m = file.Add(b, 2);
    // The handlers stand in table order. The first covers the raising word but asks for number 2,
    // RangeError, and does not match. The second and third both match the TypeError, and the
    // second wins by its earlier place, hence the answer 2 and not the error object.
    file.AddHandler(m, uint32_t(at), uint32_t(at + 1), uint32_t(h1), 2);
    file.AddHandler(m, 0, uint32_t(at + 2), uint32_t(h2), 1);
    file.AddHandler(m, 0, uint32_t(at + 2), uint32_t(h3), 0);
    EXPECT_EQ(Run(m), 0u);
    EXPECT_EQ(result.AsInt(), 2);
    EXPECT_EQ(host.lastMessage,
              "Error #1009: Cannot access a property or method of a null object reference.");

    // A thrown undefined is taken only by a catch-all handler.
    WordCodeBuilder u;
    // An undefined value has no class, so the typed handler, though it comes first, is passed
    // over. The second one still finds the value on the stack and names its type.
    u.Op(kOp_pushundefined);
    size_t th = u.Here();
    u.Op(kOp_throw);
    size_t typed = u.Here();
    u.Op(kOp_pushint).I(1).Op(kOp_returnvalue);
    size_t all = u.Here();
    u.Op(kOp_typeof).Op(kOp_returnvalue);
    uint32_t mu = file.Add(u, 2);
    file.AddHandler(mu, uint32_t(th), uint32_t(th + 1), uint32_t(typed), 1);
    file.AddHandler(mu, uint32_t(th), uint32_t(th + 1), uint32_t(all), 0);
    EXPECT_EQ(Run(mu), 0u);
    ASSERT_TRUE(result.IsString());
    EXPECT_STREQ(result.AsStringNode()->chars, "undefined");
}

TEST_F(InterpreterTest, UnhandledErrorPopsTheFrameAndStaysPending) {
    host.catchNames[1] = "TypeError";
    WordCodeBuilder b;
    b.Op(kOp_pushint).I(1).Op(kOp_pushundefined);
    size_t at = b.Here();
    b.Op(kOp_pushscope).Op(kOp_returnvoid);
    uint32_t m = file.Add(b, 2, 1, 1);
    // This one catches everything but ends just before the failing word, because its end is
    // exclusive. The next handler covers that word but only takes a RangeError. Neither may catch
    // the TypeError that pushing undefined as a scope raises.
    file.AddHandler(m, 0, uint32_t(at), 0, 0); // covers the pushes only
    file.AddHandler(m, uint32_t(at), uint32_t(at + 1), 0, 2);
    EXPECT_EQ(Run(m), 0u);
    EXPECT_TRUE(interp.IsExceptionPending());
    EXPECT_EQ(PendingErrorId(), 1010);
    EXPECT_EQ(PendingErrorClass(), "TypeError");
    EXPECT_TRUE(interp.GetFrames().IsEmpty());
    // An abandoned frame has to lower its method's count of active calls just as a returning one
    // does, or the method would look busy for good.
    EXPECT_EQ(file.Body(m).activeCount, 0);
    EXPECT_EQ(interp.GetStackTop(), nullptr); // the windows before the frame were restored
}

TEST_F(InterpreterTest, ComparisonBranchThatRaisesDoesNotBranch) {
    TestObject* obj = vm.Make(1);
    // The object's conversion to a plain value fails with an error, as a script's own conversion
    // method might. It sets the pending exception and answers false, and the comparison has to
    // pass this on instead of using a result it never got.
    obj->defaultValue = [this](AS3Value&, int) {
        AS3Value error;
        host.MakeError(ErrorClass::kTypeError, ErrorInfo(1050, vm.strings), error);
        interp.SetPendingException(error);
        return false;
    };
    WordCodeBuilder b;
    b.Op(kOp_pushobject).P(obj).Op(kOp_pushint).I(1);
    // The negated branch is the critical one: a failed comparison that merely reported not less
    // would make ifnlt jump.
    size_t br = b.Branch(kOp_ifnlt);
    b.Op(kOp_pushint).I(1).Op(kOp_returnvalue);
    size_t handler = b.Here();
    b.Op(kOp_pop).Op(kOp_pushint).I(2).Op(kOp_returnvalue);
    b.Bind(br, handler); // a branch taken would land in the handler code with an empty stack
    uint32_t m = file.Add(b, 3);
    file.AddHandler(m, 0, uint32_t(br + 1), uint32_t(handler));
    EXPECT_EQ(Run(m), 0u);
    EXPECT_FALSE(interp.IsExceptionPending());
    EXPECT_EQ(result.AsInt(), 2);
    obj->Release();
}

TEST_F(InterpreterTest, OperationsWithoutTheObjectModelRaiseAndSkipTheirOperands) {
    WordCodeBuilder b;
    // The words are pushnull at 0 and getproperty with its operand at 1 and 2, which the handler's
    // range from 1 up to 3 covers. The handler returns 7; a run that went on behind the operand
    // would return 9.
    b.Op(kOp_pushnull).Op(kOp_getproperty).U(1).Op(kOp_pushint).I(9).Op(kOp_returnvalue);
    size_t handler = b.Here();
    b.Op(kOp_pop).Op(kOp_pushint).I(7).Op(kOp_returnvalue);
    uint32_t m = file.Add(b, 2);
    file.AddHandler(m, 1, 3, uint32_t(handler));
    EXPECT_EQ(Run(m), 0u);
    EXPECT_EQ(result.AsInt(), 7);

    // Global slots of a frame without a global object: TypeError 1009, not a crash.
    WordCodeBuilder g;
    g.Op(kOp_getglobalslot).U(1).Op(kOp_returnvalue);
    RunCode(g);
    EXPECT_EQ(PendingErrorId(), 1009);
    // An exception no handler took stays pending after the run, so it is cleared here to keep it
    // from being mistaken for the next run's.
    interp.ClearPendingException();
    WordCodeBuilder s;
    s.Op(kOp_pushint).I(1).Op(kOp_setglobalslot).U(1).Op(kOp_returnvoid);
    RunCode(s);
    EXPECT_EQ(PendingErrorId(), 1009);
    interp.ClearPendingException();
    // getsavedscope without a saved scope: ReferenceError 2006.
    WordCodeBuilder sc;
    sc.Op(kOp_getsavedscope).U(0).Op(kOp_returnvalue);
    RunCode(sc);
    EXPECT_EQ(PendingErrorId(), 2006);
    EXPECT_EQ(PendingErrorClass(), "ReferenceError");
}

TEST_F(InterpreterTest, ReturnsAndCounts) {
    // An empty frame stack runs nothing and owes the whole count.
    EXPECT_EQ(interp.ExecuteCode(3), 3u);
    // returnvalue without a result pointer leaves the value to the frame, released with it.
    TestObject* obj = vm.Make(5);
    // The method is added with no result pointer below, so the returned object has nowhere to go
    // but the frame. The count is back at 1 once the frame is popped, which shows that the value
    // was released with it.
    WordCodeBuilder b;
    b.Op(kOp_pushobject).P(obj).Op(kOp_returnvalue);
    uint32_t m = file.Add(b, 1);
    MethodCodeTable* table = file.Table();
    ASSERT_TRUE(interp.AddFrame(AS3Value(), table, m, nullptr, nullptr, nullptr, nullptr, AS3Value(), 0,
                                nullptr, false));
    EXPECT_EQ(interp.ExecuteCode(1), 0u);
    EXPECT_EQ(obj->GetRefCount(), 1u);
    obj->Release();
    EXPECT_TRUE(vm.ledger.IsDestroyed(5));
    // returnvoid makes the result undefined; register 0 is the global object for an undefined this.
    TestObject* global = vm.Make(6);
    WordCodeBuilder r;
    // The frame gets an undefined receiver and a global object. Comparing register 0 with the
    // global scope by strict equality shows that both are the same object.
    r.Op(kOp_getlocal_0).Op(kOp_getglobalscope).Op(kOp_strictequals).Op(kOp_returnvalue);
    uint32_t mr = file.Add(r, 2);
    Run(mr, global);
    EXPECT_TRUE(result.AsBool());
    global->Release();
}

TEST_F(InterpreterTest, DeepScriptRecursionEndsInError1023) {
    // A method that calls itself through callobject: each call nests one loop activation.
    TestObject* fn = vm.Make(1);
    WordCodeBuilder b;
    b.Op(kOp_pushobject).P(fn).Op(kOp_callobject).U(0).Op(kOp_pop).Op(kOp_returnvoid);
    uint32_t m = file.Add(b, 2);
    MethodCodeTable* table = file.Table();
    uint32_t deepest = 0;
    // The depth is recorded before the frame is added, so the call that is refused sees the full
    // stack and deepest equals the limit. The loop may only be entered if the frame was added:
    // otherwise ExecuteCode would run the caller's frame again.
    host.onCall = [&](Interpreter& in, GCObject*, AS3Value& res, uint32_t&, AS3Value*) {
        deepest = std::max(deepest, in.GetFrames().GetCount());
        if (in.AddFrame(AS3Value(), table, m, &res, nullptr, nullptr, nullptr, AS3Value(), 0, nullptr, false))
            in.ExecuteCode(1);
    };
    EXPECT_EQ(Run(m), 0u);
    EXPECT_EQ(deepest, FrameStack::kMaxFrames);
    EXPECT_TRUE(interp.IsExceptionPending());
    EXPECT_EQ(PendingErrorId(), 1023);
    EXPECT_EQ(PendingErrorClass(), "Error");
    EXPECT_TRUE(interp.GetFrames().IsEmpty());
    EXPECT_EQ(file.Body(m).activeCount, 0);
    // The native stack one nested script call costs (loop activation and the call path).
    size_t perCall = interp.GetMeasuredActivationStack();
    // The number is put in the test report, so that growth in the loop's native frame can be
    // followed long before the bound below fails. With 1,024 frames in 4 MiB, that bound allows
    // less than 4,096 bytes per call.
    RecordProperty("NativeStackPerNestedCall", int(perCall));
    std::printf("native stack per nested script call: %zu bytes\n", perCall);
    EXPECT_GT(perCall, 0u);
    // Half the 8 MiB stack of the thread that runs script, room left for sanitizer builds.
    EXPECT_LT(perCall * FrameStack::kMaxFrames, size_t(4) << 20);
    fn->Release();
}

TEST_F(InterpreterTest, RecursionRaisesActiveCountPerFrame) {
    TestObject* fn = vm.Make(1);
    WordCodeBuilder b;
    // Calls itself while register 1 (its argument) counts down from 1.
    b.Op(kOp_getlocal_1).Op(kOp_pushint).I(0);
    // The branch leaves when register 1 is 0 or less. The outer frame gets 1 and makes the call,
    // the inner one gets 0 and returns at once, so exactly two frames of the method exist
    // together.
    size_t stop = b.Branch(kOp_ifle, AS3Value::kInt);
    b.Op(kOp_pushobject).P(fn).Op(kOp_callobject).U(0).Op(kOp_pop);
    b.Bind(stop, b.Here());
    b.Op(kOp_returnvoid);
    uint32_t m = file.Add(b, 2, 2, 0, 1);
    MethodCodeTable* table = file.Table();
    uint8_t seen = 0;
    host.onCall = [&](Interpreter& in, GCObject*, AS3Value& res, uint32_t&, AS3Value*) {
        AS3Value zero(int32_t(0));
        ASSERT_TRUE(
            in.AddFrame(AS3Value(), table, m, &res, nullptr, nullptr, nullptr, AS3Value(), 1, &zero, false));
        // This is read after the second frame was added and before it runs, the only moment when
        // both are active. That gives 2, and the count has to be back at 0 when both have
        // returned.
        seen = file.Body(m).activeCount;
        in.ExecuteCode(1);
    };
    AS3Value one(int32_t(1));
    ASSERT_TRUE(interp.AddFrame(AS3Value(), table, m, &result, nullptr, nullptr, nullptr, AS3Value(), 1, &one,
                                false));
    EXPECT_EQ(interp.ExecuteCode(1), 0u);
    EXPECT_FALSE(interp.IsExceptionPending());
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(file.Body(m).activeCount, 0);
    fn->Release();
}

TEST_F(InterpreterTest, CallThatOnlyPushesAFrameContinuesInTheSameActivation) {
    // Each call pushes the callee and returns; the loop switches to it and resumes the caller
    // after its return. Register 1 counts down; each level returns its argument plus the
    // callee's result, so ten levels answer 10 + 9 + ... + 0.
    TestObject* fn = vm.Make(1);
    WordCodeBuilder b;
    b.Op(kOp_getlocal_1).Op(kOp_pushint).I(0);
    size_t stop = b.Branch(kOp_ifle, AS3Value::kInt);
    // The callee's result is written where the call left room on the caller's stack. The caller
    // resumes behind the call, adds its own argument to it and returns the sum to its own caller.
    b.Op(kOp_pushobject).P(fn).Op(kOp_callobject).U(0).Op(kOp_getlocal_1).Op(kOp_addint).Op(kOp_returnvalue);
    b.Bind(stop, b.Here());
    b.Op(kOp_pushint).I(0).Op(kOp_returnvalue);
    uint32_t m = file.Add(b, 3, 2, 0, 1);
    MethodCodeTable* table = file.Table();
    uint32_t deepest = 0;
    host.onCall = [&](Interpreter& in, GCObject*, AS3Value& res, uint32_t&, AS3Value*) {
        // The registers belong to the calling frame only until AddFrame switches to the new one,
        // so the argument for the callee has to be taken before that.
        AS3Value next(in.GetRegisters()[1].AsInt() - 1);
        ASSERT_TRUE(
            in.AddFrame(AS3Value(), table, m, &res, nullptr, nullptr, nullptr, AS3Value(), 1, &next, false));
        deepest = std::max(deepest, in.GetFrames().GetCount());
    };
    AS3Value ten(int32_t(10));
    ASSERT_TRUE(interp.AddFrame(AS3Value(), table, m, &result, nullptr, nullptr, nullptr, AS3Value(), 1, &ten,
                                false));
    EXPECT_EQ(interp.ExecuteCode(1), 0u);
    EXPECT_FALSE(interp.IsExceptionPending());
    EXPECT_EQ(result.AsInt(), 55);
    // Arguments 10 down to 0 are eleven frames. All were present together, although the native
    // stack never grew with them, as the measured size of 0 confirms.
    EXPECT_EQ(deepest, 11u);
    EXPECT_EQ(interp.GetMeasuredActivationStack(), 0u); // never nested
    EXPECT_EQ(file.Body(m).activeCount, 0);
    fn->Release();
}

TEST_F(InterpreterTest, CalleeExceptionIsCaughtByTheCallersHandler) {
    TestObject* fn = vm.Make(1);
    WordCodeBuilder callee;
    callee.Op(kOp_pushint).I(7).Op(kOp_throw);
    WordCodeBuilder caller;
    // The 100 lies under the call as a marker. If the handler were entered with it still on the
    // stack, the method's stack would not be the emptied one that a handler may rely on.
    caller.Op(kOp_pushint).I(100).Op(kOp_pushobject).P(fn).Op(kOp_callobject).U(0);
    // The range below covers just the last word of the call instruction, its operand. An error
    // that comes out of the callee therefore has to be looked up at that place, and not at the
    // opcode or at the following instruction.
    size_t lastWord = caller.Here() - 1;
    caller.Op(kOp_pop).Op(kOp_pushint).I(-1).Op(kOp_returnvalue);
    size_t handler = caller.Here();
    caller.Op(kOp_pushint).I(1).Op(kOp_addint).Op(kOp_returnvalue);
    uint32_t mc = file.Add(callee, 1);
    uint32_t m = file.Add(caller, 3);
    file.AddHandler(m, uint32_t(lastWord), uint32_t(lastWord + 1), uint32_t(handler));
    MethodCodeTable* table = file.Table();
    // The nested form runs the callee in a loop of its own, which ends with the exception pending
    // and hands it to the outer loop. The other form only pushes the callee, and a single loop
    // unwinds from it to the caller. Both ways must end in the same handler with 7 + 1 = 8.
    for (bool nested : {true, false}) {
        host.onCall = [&, nested](Interpreter& in, GCObject*, AS3Value& res, uint32_t&, AS3Value*) {
            if (in.AddFrame(AS3Value(), table, mc, &res, nullptr, nullptr, nullptr, AS3Value(), 0, nullptr,
                            false) &&
                nested)
                in.ExecuteCode(1);
        };
        EXPECT_EQ(Run(m), 0u) << nested;
        EXPECT_FALSE(interp.IsExceptionPending()) << nested;
        EXPECT_EQ(result.AsInt(), 8) << nested; // the caller's stack held only the thrown 7
        EXPECT_EQ(file.Body(mc).activeCount, 0);
    }
    // Without a handler in the caller both frames go and the exception stays pending.
    WordCodeBuilder bare;
    bare.Op(kOp_pushobject).P(fn).Op(kOp_callobject).U(0).Op(kOp_returnvalue);
    uint32_t mb = file.Add(bare, 2);
    // A method was added since the table was last fetched, so it is fetched again for the
    // callback, which reads it through its capture by reference.
    table = file.Table();
    EXPECT_EQ(Run(mb), 0u);
    EXPECT_TRUE(interp.IsExceptionPending());
    EXPECT_EQ(interp.GetPendingException().AsInt(), 7);
    EXPECT_TRUE(interp.GetFrames().IsEmpty());
    fn->Release();
}

namespace {

// Strings up to 1 MiB; a longer block is refused, as a heap out of memory would.
class SmallStringHeap : public ForwardingTestHeap {
public:
    // A block of exactly this size is still granted; only a longer one gets a null pointer. Both
    // ways of allocating apply the same limit, so a string cannot get round it by asking for
    // alignment.
    static constexpr size_t kLargest = size_t(1) << 20;
    SmallStringHeap() : ForwardingTestHeap("small strings") {}
    void* Alloc(size_t size, const AllocInfo* info) override {
        return size > kLargest ? nullptr : ForwardingTestHeap::Alloc(size, info);
    }
    void* AllocAligned(size_t size, size_t alignment, const AllocInfo* info) override {
        return size > kLargest ? nullptr : GetGlobalHeap()->AllocAligned(size, alignment, info);
    }
};

} // namespace

// s = s + t, written as the compiler writes it: the register's string grows in place only while
// nothing but the operand and the written register holds it; every other holder keeps its text.
TEST_F(InterpreterTest, StringAppendsGrowTheTargetInPlaceOnlyWhenNothingElseHoldsIt) {
    // The first text has 200 characters and 3,000 appends add two each, so the grown string ends
    // at 6,200. The gap between copying it once and copying it at each step is then large enough
    // to measure.
    const std::string base(200, 'b');
    RIr::ASString start = vm.Str(base.c_str());
    RIr::ASString piece = vm.Str("xy");
    constexpr int kAppends = 3000;
    // The add carries the register its result is stored to, as the tracer writes it (unmarked:
    // an add the tracer found no store after).
    struct Case {
        const char* what;
        bool copyFirst;   // register 2 keeps the first string
        int coerce;       // between add and setlocal: 1 a coerce_s, 2 two coerces to the String class
        uint8_t target;   // the register written (1: the one read)
        bool marked;      // the add carries its target
        bool linear;      // the appends may grow in place
    };
    // The first four rows append to the register they read, with the target marked. The kept first
    // string may cost one copy at the start, but the new string then has a single holder and can
    // grow. The last two rows never meet the condition: one writes elsewhere, the other has no
    // target on its add.
    const Case cases[] = {
        {"sole holder", false, 0, 1, true, true},
        {"coerced first", false, 1, 1, true, true},
        {"coerced to the class first", false, 2, 1, true, true},
        {"first string kept in another register", true, 0, 1, true, true},
        {"written to another register", false, 0, 2, true, false},
        {"no target marked", false, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordCodeBuilder b;
        b.Op(kOp_pushstring).P(start.GetEntry()).Op(kOp_setlocal_1);
        if (c.copyFirst)
            b.Op(kOp_getlocal_1).Op(kOp_setlocal_2);
        for (int i = 0; i < kAppends; ++i) {
            b.Op(kOp_getlocal_1).Op(kOp_pushstring).P(piece.GetEntry());
            // The marked form packs the target register into the upper 32 bits of the opcode word,
            // beside a flag that says it is there. The add can then tell, before the store has
            // happened, that the register's old string is about to be replaced.
            if (c.marked)
                b.U(MakeOpcodeWord(kOp_add, kAppendRegister) | (CodeWord(c.target) << 32));
            else
                b.Op(kOp_add);
            if (c.coerce == 1)
                b.Op(kOp_coerce_s).U(0);
            for (int k = 0; c.coerce == 2 && k < 2; ++k)
                b.Op(kOp_coerce).P(TestHost::StringClassToken()).U(0);
            b.Op(c.target == 1 ? kOp_setlocal_1 : kOp_setlocal_2);
        }
        // register 2, a comma, register 1
        b.Op(kOp_getlocal_2).Op(kOp_pushstring).P(vm.Str(",").GetEntry()).Op(kOp_add);
        b.Op(kOp_getlocal_1).Op(kOp_add).Op(kOp_returnvalue);
        // The pool's counter only ever grows, so the cost of this run is the difference between
        // two readings. The first is taken after the code is built, which keeps the strings made
        // for it out of the sum.
        const uint64_t copiedBefore = vm.pool->GetCopiedBytes();
        ASSERT_EQ(RunCode(b, 4, 4), 0u);
        ASSERT_FALSE(interp.IsExceptionPending());
        const uint64_t copied = vm.pool->GetCopiedBytes() - copiedBefore;

        // When register 2 is the target, register 1 never changes, so each append starts from the
        // first text again and register 2 ends as that text with one "xy". When register 1 is the
        // target and nothing was copied, register 2 was never written and joins as "undefined".
        std::string grown = base;
        for (int i = 0; i < kAppends; ++i)
            grown += "xy";
        const std::string reg1 = c.target == 1 ? grown : base;
        const std::string reg2 = c.target == 1 ? (c.copyFirst ? base : "undefined") : base + "xy";
        ASSERT_TRUE(result.IsString());
        RIr::ASString text(result.AsStringNode());
        EXPECT_EQ(std::string(text.ToCStr(), text.GetSize()), reg2 + "," + reg1);
        EXPECT_TRUE(text == vm.Str((reg2 + "," + reg1).c_str())) << "the sum is the one interned entry";
        // Copying the whole string per append would pass this within the first hundred.
        if (c.linear) {
            // The limit is 8 * 6,200 + 65,536 = 115,136 bytes. A string that grows in place with
            // some spare room stays below it, while copying the whole text at each append, about
            // 3,200 characters on average, would come to some 9.6 million.
            EXPECT_LE(copied, uint64_t(8 * grown.size() + 65536));
        } else {
            // Here a new string has to be made at each append. Even in the row that always starts
            // from the first text, 3,000 copies of about 202 characters are some 606,000, so a
            // total below the limit would mean that a string still in use was written to.
            EXPECT_GT(copied, uint64_t(8 * grown.size() + 65536));
        }
        EXPECT_EQ(std::string(start.ToCStr()), base) << "the constant operand never changes";
        result.SetUndefined();
    }
}

// A sum of strings the heap cannot hold raises MemoryError 1000, which a handler catches: the
// script never goes on with an empty string in its place.
TEST(InterpreterStringSum, TooLongForTheHeapRaisesMemoryError) {
    // The heap is declared outside the block so that the machine, the interpreter and all strings
    // are gone before it is.
    SmallStringHeap heap;
    {
        FakeVM vm(&heap);
        TestHost host(vm);
        Interpreter interp(vm, host);
        TestCodeFile file;
        // One half takes 700 KiB and fits the 1 MiB limit, but the sum needs 1,400 KiB and is
        // refused. The length check below makes sure the half itself was stored, as otherwise the
        // sum would fail for another reason or not at all.
        std::string half(700 * 1024, 'a');
        RIr::ASString part = vm.strings.CreateCopyFromCString(half.c_str());
        ASSERT_EQ(part.GetSize(), half.size());
        host.catchNames[1] = "MemoryError";
        WordCodeBuilder b;
        size_t from = b.Here();
        b.Op(kOp_pushstring).P(part.GetEntry()).Op(kOp_pushstring).P(part.GetEntry()).Op(kOp_add);
        size_t to = b.Here();
        b.Op(kOp_returnvalue);
        size_t handler = b.Here();
        b.Op(kOp_returnvalue); // answers the caught error
        uint32_t m = file.Add(b, 3);
        // The protected range runs from the first push to just behind the add, so the return after
        // it is left out. The handler takes only MemoryError, and returning the caught object lets
        // the test check its class and number.
        file.AddHandler(m, uint32_t(from), uint32_t(to), uint32_t(handler), 1);
        AS3Value result;
        ASSERT_TRUE(interp.AddFrame(AS3Value(), file.Table(), m, &result, nullptr, nullptr, nullptr,
                                    AS3Value(), 0, nullptr, false));
        EXPECT_EQ(interp.ExecuteCode(1), 0u);
        EXPECT_FALSE(interp.IsExceptionPending());
        ASSERT_TRUE(result.IsObject() && result.AsObject());
        auto* error = static_cast<TestObject*>(result.AsObject());
        EXPECT_EQ(error->traitsName, "MemoryError");
        EXPECT_EQ(error->value.AsInt(), 1000);

        // A sum the heap can hold still works.
        std::string small(300 * 1024, 'b');
        // Twice 300 KiB is 600 KiB, below the limit. It runs on the same interpreter, so the error
        // before it must not have left anything behind that disturbs a later sum.
        RIr::ASString quarter = vm.strings.CreateCopyFromCString(small.c_str());
        WordCodeBuilder ok;
        ok.Op(kOp_pushstring).P(quarter.GetEntry()).Op(kOp_pushstring).P(quarter.GetEntry()).Op(kOp_add);
        ok.Op(kOp_returnvalue);
        uint32_t m2 = file.Add(ok, 3);
        ASSERT_TRUE(interp.AddFrame(AS3Value(), file.Table(), m2, &result, nullptr, nullptr, nullptr,
                                    AS3Value(), 0, nullptr, false));
        EXPECT_EQ(interp.ExecuteCode(1), 0u);
        EXPECT_FALSE(interp.IsExceptionPending());
        ASSERT_TRUE(result.IsString());
        EXPECT_EQ(RIr::ASString(result.AsStringNode()).GetSize(), 2 * small.size());
        result.SetUndefined();
        interp.ClearPendingException();
    }
}
