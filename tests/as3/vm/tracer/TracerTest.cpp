// Method bodies from the ABC assembler, translated on their first call and run by the
// interpreter: the emitted word code (typed opcodes, folded branches, removed dead code, stack
// and scope depths, handler ranges), the run results, and every refused body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/tracer/MethodCodeStore.h"
#include "as3/vm/tracer/Tracer.h"
#include "support/RecordingLog.h"
#include "support/script/RecordingInterpreterHost.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// The recording host, with a hook run by newarray while the frame that made it is running.
class ProbeHost : public Rediduduv::Test::RecordingInterpreterHost {
public:
    using Rediduduv::Test::RecordingInterpreterHost::RecordingInterpreterHost;
    void NewArray(Interpreter& interp, AS3Value* values, uint32_t count, AS3Value& out) override {
        if (onNewArray)
            onNewArray(interp);
        Rediduduv::Test::RecordingInterpreterHost::NewArray(interp, values, count, out);
    }
    std::function<void(Interpreter&)> onNewArray;
};

class TracerTest : public VMFixture {
public:
    ~TracerTest() override {
        interp.reset();
        store.reset();
        file.Reset();
    }

    // Reads and loads the builder's file; every body waits for its first call.
    void Load(AbcBuilder& b) {
        read = ReadAbc(b.Finish());
        ASSERT_TRUE(read.ok);
        file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
        store = std::make_unique<MethodCodeStore>(*file);
        interp = std::make_unique<Interpreter>(*vm, host);
    }
    // Calls body with the arguments; false when the call raised (the error stays recorded).
    bool Call(uint32_t body, std::vector<AS3Value> args = {}) {
        result.SetUndefined();
        interp->ClearPendingException();
        host.errors = 0;
        if (!interp->AddFrame(AS3Value(), store->GetTable(), body, &result, nullptr, nullptr, nullptr,
                              AS3Value(), uint32_t(args.size()), args.data(), false))
            return false;
        interp->ExecuteCode(1);
        return !interp->IsExceptionPending();
    }
    MethodBodyRecord& Body(uint32_t body) { return store->GetTable()->bodies[body]; }
    std::vector<CodeWord> Words(uint32_t body) {
        MethodBodyRecord& r = Body(body);
        return std::vector<CodeWord>(r.wordCode, r.wordCode + r.wordCount);
    }
    // The opcodes of the emitted instructions, in order.
    std::vector<uint8_t> Ops(uint32_t body) {
        std::vector<uint8_t> ops;
        std::vector<CodeWord> w = Words(body);
        for (size_t i = 0; i < w.size(); i += InstructionLength(&w[i]))
            ops.push_back(WordOpcode(w[i]));
        return ops;
    }
    bool Has(uint32_t body, CodeWord opcodeWord) {
        std::vector<CodeWord> w = Words(body);
        for (size_t i = 0; i < w.size(); i += InstructionLength(&w[i])) {
            if (w[i] == opcodeWord)
                return true;
        }
        return false;
    }

    ProbeHost host{*vm};
    ReadResult read;
    GCPtr<VMAbcFile> file;
    std::unique_ptr<MethodCodeStore> store;
    std::unique_ptr<Interpreter> interp;
    AS3Value result;
};

uint32_t IntType(AbcBuilder& b) {
    return b.QName("", "int");
}

} // namespace

// function sum(n:int):int { var s:int = 0; for (var i:int = 0; i < n; i++) s += i; return s; }
TEST_F(TracerTest, TypedIntLoopRunsWithTypedOpcodes) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    AbcMethod m = b.Method().Params({IntType(b)}).Returns(IntType(b));
    AbcCode& c = m.Code();
    AbcLabel head = c.NewLabel(), test = c.NewLabel();
    c.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(test);
    c.Label(head).Op(0x09).GetLocal(2).GetLocal(3).Add().ConvertI().SetLocal(2).IncLocalI(3);
    c.Label(test).GetLocal(3).GetLocal(1).IfLt(head);
    c.GetLocal(2).ReturnValue();
    Load(b);

    ASSERT_TRUE(Call(0, {AS3Value(int32_t(10))}));
    EXPECT_EQ(result.GetKind(), AS3Value::kInt);
    EXPECT_EQ(result.AsInt(), 45);
    // The register sum and the loop test are written in their fused register forms.
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_addintlocals)));
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_inclocalint)));
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_ifltintlocals)));
    EXPECT_FALSE(Has(0, MakeOpcodeWord(kOp_add)));
    std::vector<uint8_t> ops = Ops(0);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), kOp_convert_i), 1)
        << "only the parameter's entry conversion";
    EXPECT_EQ(Body(0).maxStack, 2);
    EXPECT_EQ(Body(0).needsTranslation, 0);

    // A Number argument is converted on entry, so the int code stays right.
    ASSERT_TRUE(Call(0, {AS3Value(4.9)}));
    EXPECT_EQ(result.AsInt(), 6);
    EXPECT_EQ(store->GetTranslationCount(), 1u) << "the second call runs the code of the first";
}

// The loop head sees an int first and a Number from the back edge: the join is a Number, the
// entry edge converts the int, and the loop body's add is the typed Number form.
TEST_F(TracerTest, LoopHeadJoinOfIntAndNumberConvertsOnTheEdge) {
    AbcBuilder b;
    AbcMethod m = b.Method();
    AbcCode& c = m.Code();
    AbcLabel head = c.NewLabel(), test = c.NewLabel();
    c.PushByte(0).SetLocal(1).Jump(test);
    c.Label(head).GetLocal(1).PushDouble(0.5).Add().SetLocal(1);
    c.Label(test).GetLocal(1).PushByte(3).IfLt(head);
    c.GetLocal(1).ReturnValue();
    Load(b);

    ASSERT_TRUE(Call(0));
    EXPECT_EQ(result.GetKind(), AS3Value::kNumber);
    EXPECT_EQ(result.AsNumber(), 3.0);
    EXPECT_FALSE(Has(0, MakeOpcodeWord(kOp_iflt, AS3Value::kInt)));
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_addnumber)));
    std::vector<uint8_t> ops = Ops(0);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), kOp_convert_d), 1) << "the entry edge's conversion";
}

// Joins of register types at the merge after an if/else, each followed by the add the joined
// type selects: numbers of two kinds join to a Number (each edge converting its own), anything
// else with a number to the generic form, and a join on the operand stack (which no edge can
// convert) is exact.
TEST_F(TracerTest, JoinsSelectTheTypedFormOfTheJoinedType) {
    struct Case {
        const char* name;
        std::function<void(AbcBuilder&, AbcCode&)> left, right; // each leaves a value on the stack
        bool onStack;
        uint8_t expectedAdd;
        int conversions;        // convert_d written on the edges into the join
        double left05, right05; // left + 0.5 and right + 0.5
    };
    const Case cases[] = {
        {"int with uint", [](AbcBuilder&, AbcCode& c) { c.PushInt(-7).ConvertI(); },
         [](AbcBuilder&, AbcCode& c) { c.PushUInt(3000000000u).ConvertU(); }, false, kOp_addnumber, 2, -6.5,
         3000000000.5},
        {"int with Number", [](AbcBuilder&, AbcCode& c) { c.PushByte(2).ConvertI(); },
         [](AbcBuilder&, AbcCode& c) { c.PushDouble(0.25); }, false, kOp_addnumber, 1, 2.5, 0.75},
        {"uint with uint", [](AbcBuilder&, AbcCode& c) { c.PushByte(1).ConvertU(); },
         [](AbcBuilder&, AbcCode& c) { c.PushUInt(4000000000u).ConvertU(); }, false, kOp_add, 0, 1.5,
         4000000000.5},
        {"int with undefined", [](AbcBuilder&, AbcCode& c) { c.PushByte(2).ConvertI(); },
         [](AbcBuilder&, AbcCode& c) { c.PushUndefined(); }, false, kOp_add, 0, 2.5, std::nan("")},
        {"int with uint on the stack", [](AbcBuilder&, AbcCode& c) { c.PushInt(-7).ConvertI(); },
         [](AbcBuilder&, AbcCode& c) { c.PushUInt(3000000000u).ConvertU(); }, true, kOp_add, 0, -6.5,
         3000000000.5},
    };
    AbcBuilder b;
    for (const Case& k : cases) {
        // function (pick) { var r = pick ? <left> : <right>; return r + 0.5; }
        AbcCode& c = b.Method().Params({0}).Code();
        AbcLabel useRight = c.NewLabel(), join = c.NewLabel();
        c.GetLocal(1).IfFalse(useRight);
        k.left(b, c);
        if (!k.onStack)
            c.SetLocal(2);
        c.Jump(join);
        c.Label(useRight);
        k.right(b, c);
        if (!k.onStack)
            c.SetLocal(2);
        c.Label(join);
        if (!k.onStack)
            c.GetLocal(2);
        c.PushDouble(0.5).Add().ReturnValue();
    }
    Load(b);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.name);
        for (bool pick : {true, false}) {
            ASSERT_TRUE(Call(i, {AS3Value(pick)}));
            double expected = pick ? k.left05 : k.right05;
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(result.AsNumber()));
            else
                EXPECT_EQ(result.AsNumber(), expected);
        }
        EXPECT_TRUE(Has(i, MakeOpcodeWord(k.expectedAdd)));
        std::vector<uint8_t> ops = Ops(i);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), kOp_convert_d), k.conversions);
    }
}

// The edges of a conditional branch and of a switch that bring an int into a register the join
// made a Number convert it on their own path only: the other edges already carry a Number.
TEST_F(TracerTest, BranchAndSwitchEdgesConvertOnTheirOwnPath) {
    AbcBuilder b;
    {
        // function (pick) { var r:* = 1 as int; if (!pick) r = 0.25; return r + 0.5; }
        AbcCode& c = b.Method().Params({0}).Code();
        AbcLabel join = c.NewLabel();
        c.PushByte(1).ConvertI().SetLocal(2).GetLocal(1).IfTrue(join);
        c.PushDouble(0.25).SetLocal(2);
        c.Label(join).GetLocal(2).PushDouble(0.5).Add().ReturnValue();
    }
    {
        // function (k) { var r:* = 2 as int; switch (int(k)) { case 0: r = 0.25; } return r + 0.5; }
        AbcCode& c = b.Method().Params({0}).Code();
        AbcLabel join = c.NewLabel(), zero = c.NewLabel();
        c.PushByte(2).ConvertI().SetLocal(2).GetLocal(1).ConvertI().LookupSwitch(join, {zero});
        c.Label(zero).PushDouble(0.25).SetLocal(2);
        c.Label(join).GetLocal(2).PushDouble(0.5).Add().ReturnValue();
    }
    Load(b);
    const struct {
        uint32_t body;
        AS3Value arg;
        double expected;
    } runs[] = {{0, AS3Value(true), 1.5},
                {0, AS3Value(false), 0.75},
                {1, AS3Value(int32_t(0)), 0.75},
                {1, AS3Value(int32_t(5)), 2.5},
                {1, AS3Value(int32_t(-1)), 2.5}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.body);
        ASSERT_TRUE(Call(r.body, {r.arg}));
        EXPECT_EQ(result.GetKind(), AS3Value::kNumber);
        EXPECT_EQ(result.AsNumber(), r.expected);
    }
    for (uint32_t body : {0u, 1u}) {
        EXPECT_TRUE(Has(body, MakeOpcodeWord(kOp_addnumber)));
        std::vector<uint8_t> ops = Ops(body);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), kOp_convert_d), 1);
    }
}

TEST_F(TracerTest, NumberCodeIsTyped) {
    AbcBuilder b;
    uint32_t number = b.QName("", "Number");
    AbcMethod m = b.Method().Params({number, number}).Returns(number);
    m.Code().GetLocal(1).GetLocal(2).Multiply().GetLocal(1).Add().Negate().ReturnValue();
    Load(b);
    ASSERT_TRUE(Call(0, {AS3Value(1.5), AS3Value(int32_t(4))}));
    EXPECT_EQ(result.AsNumber(), -7.5);
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_multiplynumber)));
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_addnumber)));
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_negatenumber)));
}

// Known conditions decide while translating; what no edge reaches is not written.
TEST_F(TracerTest, ConstantBranchesFoldAndDeadCodeIsDropped) {
    AbcBuilder b;
    {
        AbcCode& c = b.Method().Code();
        AbcLabel other = c.NewLabel();
        c.PushTrue().IfFalse(other).PushByte(1).ReturnValue();
        c.Label(other).PushByte(2).ReturnValue();
    }
    {
        // Two known numbers compare while translating; code after a jump nothing reaches goes.
        AbcCode& c = b.Method().Code();
        AbcLabel taken = c.NewLabel(), after = c.NewLabel();
        c.PushByte(3).PushDouble(2.5).IfGt(taken).PushByte(7).ReturnValue();
        c.Label(taken).Jump(after).PushByte(9).Pop();
        c.Label(after).PushByte(8).ReturnValue();
    }
    {
        // A known switch index past the cases takes the default.
        AbcCode& c = b.Method().Code();
        AbcLabel d = c.NewLabel(), c0 = c.NewLabel(), c1 = c.NewLabel();
        c.PushByte(2).LookupSwitch(d, {c0, c1});
        c.Label(c0).PushByte(10).ReturnValue();
        c.Label(c1).PushByte(11).ReturnValue();
        c.Label(d).PushByte(12).ReturnValue();
    }
    {
        // A constant pushed and popped leaves nothing.
        b.Method().Code().PushString("x").Pop().PushNull().Dup().Pop().ReturnValue();
    }
    b.Method().Code().ReturnVoid();
    Load(b);
    struct Row {
        int32_t expect;
        std::vector<uint8_t> ops;
    };
    const Row rows[] = {
        {1, {kOp_pushbyte, kOp_returnvalue}},
        {8, {kOp_pushbyte, kOp_returnvalue}},
        {12, {kOp_pushbyte, kOp_returnvalue}},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(Call(i)) << i;
        EXPECT_EQ(result.AsInt(), rows[i].expect) << i;
        EXPECT_EQ(Ops(i), rows[i].ops) << i;
    }
    ASSERT_TRUE(Call(3));
    EXPECT_TRUE(result.IsNull());
    ASSERT_TRUE(Call(4));
    EXPECT_EQ(Ops(4), (std::vector<uint8_t>{kOp_returnvoid}));
    EXPECT_EQ(Body(4).maxStack, 0);
    EXPECT_EQ(Ops(3), (std::vector<uint8_t>{kOp_pushnull, kOp_returnvalue}));
}

// lookupswitch reads an int's payload: an index of another kind is converted first.
TEST_F(TracerTest, SwitchOnAnIndexOfAnotherKindConvertsIt) {
    AbcBuilder b;
    AbcCode& c = b.Method().Params({0}).Code();
    AbcLabel d = c.NewLabel(), c0 = c.NewLabel(), c1 = c.NewLabel(), c2 = c.NewLabel();
    c.GetLocal(1).LookupSwitch(d, {c0, c1, c2});
    c.Label(c0).PushByte(10).ReturnValue();
    c.Label(c1).PushByte(11).ReturnValue();
    c.Label(c2).PushByte(12).ReturnValue();
    c.Label(d).PushByte(-1).ReturnValue();
    Load(b);
    struct Row {
        AS3Value arg;
        int32_t expect;
    };
    const Row rows[] = {{AS3Value(1.75), 11},       {AS3Value(int32_t(2)), 12}, {AS3Value(Str("0")), 10},
                        {AS3Value(int32_t(3)), -1}, {AS3Value(-1.0), -1},       {AS3Value(), 10}};
    for (const Row& r : rows) {
        ASSERT_TRUE(Call(0, {r.arg}));
        EXPECT_EQ(result.AsInt(), r.expect);
    }
    std::vector<uint8_t> ops = Ops(0);
    auto sw = std::find(ops.begin(), ops.end(), kOp_lookupswitch);
    ASSERT_NE(sw, ops.end());
    EXPECT_EQ(*(sw - 1), kOp_convert_i);
}

TEST_F(TracerTest, StackScopeAndRegisterOperationsRun) {
    AbcBuilder b;
    AbcCode& c = b.Method().Params({0, 0}).Code();
    // (a, b) -> swap, keep one in a register, scope round trip, kill.
    c.GetLocal(1).GetLocal(2).Swap().SetLocal(3).Pop();
    c.GetLocal(3).PushScope().GetScopeObject(0).PopScope();
    c.GetLocal(3).PushWith().PopScope();
    c.Kill(3).GetLocal(3).Pop();
    c.Dup().Dup().Pop().Pop().ReturnValue();
    Load(b);
    ASSERT_TRUE(Call(0, {AS3Value(Str("a")), AS3Value(Str("b"))}));
    ASSERT_EQ(result.GetKind(), AS3Value::kString);
    RIr::ASString text = Str("");
    result.AsString(text);
    EXPECT_STREQ(text.ToCStr(), "a") << "the swapped-out first argument went through the scope stack";
    EXPECT_EQ(Body(0).maxScopeDepth, 1);
    EXPECT_EQ(Body(0).maxStack, 3);

    // pushwith of undefined raises at run time.
    AbcBuilder b2;
    b2.Method().Code().PushUndefined().PushWith().ReturnVoid();
    Load(b2);
    EXPECT_FALSE(Call(0));
    EXPECT_EQ(host.lastClass, ErrorClass::kTypeError);
    EXPECT_EQ(host.lastId, 1010);
}

// A handler covers the words of its range; a range where nothing can raise gets no record and
// its handler no code.
TEST_F(TracerTest, HandlerRecordsCoverTheirRangeOnly) {
    AbcBuilder b;
    AbcMethod m = b.Method().Params({0});
    AbcCode& c = m.Code();
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), catcher = c.NewLabel();
    AbcLabel quietFrom = c.NewLabel(), quietTo = c.NewLabel(), quietCatcher = c.NewLabel();
    c.Label(quietFrom).PushByte(1).Pop().Label(quietTo);
    c.Label(from).GetLocal(1).Throw().Label(to);
    c.Label(catcher).ReturnValue();
    c.Label(quietCatcher).PushByte(99).ReturnValue();
    m.Exception(quietFrom, quietTo, quietCatcher);
    m.Exception(from, to, catcher);
    Load(b);
    ASSERT_TRUE(Call(0, {AS3Value(int32_t(77))}));
    EXPECT_EQ(result.AsInt(), 77) << "the thrown value reaches the handler";
    MethodBodyRecord& body = Body(0);
    ASSERT_EQ(body.exceptionCount, 1u);
    const ExceptionRecord& rec = store->GetTable()->exceptions[body.firstException];
    // getlocal_1 at 0, throw at 1, the handler's returnvalue at 2.
    EXPECT_EQ(rec.from, 0u);
    EXPECT_EQ(rec.to, 2u);
    EXPECT_EQ(rec.target, 2u);
    EXPECT_EQ(Ops(0), (std::vector<uint8_t>{kOp_getlocal_1, kOp_throw, kOp_returnvalue}));
    EXPECT_EQ(store->GetTable()->catchTypes[rec.catchType].typeName, 0u);
}

// Every check of untrusted code: the body is refused with VerifyError, keeps no code and is
// refused again on the next call.
TEST_F(TracerTest, RefusesUnsoundBodies) {
    struct Row {
        const char* name;
        std::function<void(AbcBuilder&, AbcMethod&, AbcCode&)> make;
        const char* reason;
        int32_t id;
    };
    const Row rows[] = {
        {"register past the locals",
         [](AbcBuilder&, AbcMethod& m, AbcCode& c) {
             c.GetLocal(5).ReturnValue();
             m.Locals(2);
         },
         "register outside", 1001},
        {"setlocal_3 past the locals",
         [](AbcBuilder&, AbcMethod& m, AbcCode& c) {
             c.PushByte(1).Op(0xD7).ReturnVoid();
             m.Locals(2);
         },
         "register outside", 1001},
        {"stack underflow", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.Pop().ReturnVoid(); }, "underflow",
         1001},
        {"binary underflow", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.GetLocal0().Add().ReturnValue(); },
         "underflow", 1001},
        {"call argument underflow",
         [](AbcBuilder& b, AbcMethod&, AbcCode& c) {
             c.GetLocal0().CallProperty(b.QName("", "f"), 3).ReturnValue();
         },
         "underflow", 1001},
        {"branch past the code",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.Op(0x10).S24(100).ReturnVoid(); }, "outside the code",
         1021},
        {"branch before the code",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.Op(0x10).S24(-10).ReturnVoid(); }, "outside the code",
         1021},
        {"branch into an instruction",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.Op(0x10).S24(1).PushShort(300).ReturnVoid(); },
         "inside an instruction", 1021},
        {"switch case past the code",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) {
             c.GetLocal0().Op(0x1B).S24(5).U30(0).S24(500).ReturnVoid();
         },
         "outside the code", 1021},
        {"switch count past the code",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.GetLocal0().Op(0x1B).S24(0).U30(100000).ReturnVoid(); },
         "past the end", 1001},
        {"multiname index",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.GetLocal0().GetProperty(999).ReturnValue(); },
         "multiname", 1032},
        {"string index", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.PushStringIndex(999).ReturnValue(); },
         "string index", 1032},
        {"int index", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.OpU30(0x2D, 999).ReturnValue(); },
         "int index", 1032},
        {"double index", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.OpU30(0x2F, 999).ReturnValue(); },
         "double index", 1032},
        {"namespace index", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.PushNamespace(999).ReturnValue(); },
         "namespace index", 1032},
        {"method index", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.NewFunction(99).ReturnValue(); },
         "method index", 1027},
        {"class index", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.GetLocal0().NewClass(99).ReturnValue(); },
         "class index", 1060},
        {"catch index", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.NewCatch(0).ReturnValue(); },
         "exception index", 1001},
        {"stack depths differ at a join",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) {
             AbcLabel l = c.NewLabel();
             c.GetLocal0().IfTrue(l).GetLocal0().Label(l).ReturnVoid();
         },
         "stack depths differ", 1001},
        {"scope depths differ at a join",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) {
             AbcLabel l = c.NewLabel();
             c.GetLocal0().IfTrue(l).GetLocal0().PushScope().Label(l).ReturnVoid();
         },
         "scope depths differ", 1001},
        {"with scope meets plain scope",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) {
             AbcLabel plain = c.NewLabel(), join = c.NewLabel();
             c.GetLocal0().IfTrue(plain).GetLocal0().PushWith().Jump(join);
             c.Label(plain).GetLocal0().PushScope().Label(join).ReturnVoid();
         },
         "with scope", 1068},
        {"popscope of nothing", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.PopScope().ReturnVoid(); },
         "empty scope", 1001},
        {"scope index",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) {
             c.GetLocal0().PushScope().GetScopeObject(1).ReturnValue();
         },
         "scope index", 1001},
        {"callmethod",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.GetLocal0().OpU30U30(0x43, 0, 0).ReturnValue(); },
         "not accepted", 1001},
        {"callstatic",
         [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.GetLocal0().OpU30U30(0x44, 0, 0).ReturnValue(); },
         "not accepted", 1001},
        {"setlocal_0", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.GetLocal0().Op(0xD4).ReturnVoid(); },
         "not accepted", 1001},
        {"word-code-only opcode", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.OpU30(0x0A, 0).ReturnVoid(); },
         "not accepted", 1001},
        {"memory load", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.PushByte(0).Op(0x35).ReturnValue(); },
         "not accepted", 1001},
        {"dxns without the flag", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.Dxns("urn:x").ReturnVoid(); },
         "XML namespace", 1001},
        {"falls off the end", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.PushByte(1).Pop(); }, "off its end",
         1001},
        {"operand cut off", [](AbcBuilder&, AbcMethod&, AbcCode& c) { c.ReturnVoid().Op(0x2D); },
         "past the end", 1001},
        {"handler inside an instruction",
         [](AbcBuilder&, AbcMethod& m, AbcCode& c) {
             c.PushShort(300).Pop().ReturnVoid();
             m.RawException(0, 3, 1);
         },
         "handler outside", 1001},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        AbcBuilder b;
        AbcMethod m = b.Method();
        r.make(b, m, m.Code());
        Load(b);
        RecordingLog log;
        SetGlobalLog(&log);
        EXPECT_FALSE(Call(0));
        SetGlobalLog(nullptr);
        EXPECT_EQ(host.lastClass, ErrorClass::kVerifyError);
        EXPECT_EQ(host.lastId, r.id);
        std::vector<RecordingLog::Message> lines = log.GetMessages();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find(r.reason), std::string::npos) << lines[0].text;
        EXPECT_EQ(Body(0).needsTranslation, 1);
        EXPECT_EQ(Body(0).wordCode, nullptr);
        EXPECT_FALSE(Call(0));
        EXPECT_EQ(store->GetTranslationCount(), 2u) << "a refused body is tried again";
    }
}

// An operand indexing a table of the file past its end, or the unused entry 0 of a constant
// pool, names the index and the table's size in its VerifyError: the file's tables are the
// builder's (one method, no class), each constant pool holding its unused entry 0 only.
TEST_F(TracerTest, IndexErrorsNameTheIndexAndTheTableSize) {
    struct Row {
        const char* name;
        std::function<void(AbcCode&)> make;
        int32_t id;
        const char* message;
    };
    const Row rows[] = {
        {"pushint 0", [](AbcCode& c) { c.OpU30(0x2D, 0).ReturnValue(); }, 1032,
         "Error #1032: Cpool index 0 is out of range 1."},
        {"pushint past the pool", [](AbcCode& c) { c.OpU30(0x2D, 32).ReturnValue(); }, 1032,
         "Error #1032: Cpool index 32 is out of range 1."},
        {"pushuint", [](AbcCode& c) { c.OpU30(0x2E, 7).ReturnValue(); }, 1032,
         "Error #1032: Cpool index 7 is out of range 1."},
        {"pushdouble", [](AbcCode& c) { c.OpU30(0x2F, 3).ReturnValue(); }, 1032,
         "Error #1032: Cpool index 3 is out of range 1."},
        {"newfunction", [](AbcCode& c) { c.NewFunction(9).ReturnValue(); }, 1027,
         "Error #1027: Method_info 9 exceeds method_count=1."},
        {"newclass", [](AbcCode& c) { c.GetLocal0().NewClass(40).ReturnValue(); }, 1060,
         "Error #1060: ClassInfo 40 exceeds class_count=0."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        AbcBuilder b;
        AbcMethod m = b.Method();
        r.make(m.Code());
        Load(b);
        RecordingLog log;
        SetGlobalLog(&log);
        EXPECT_FALSE(Call(0));
        SetGlobalLog(nullptr);
        EXPECT_EQ(host.lastClass, ErrorClass::kVerifyError);
        EXPECT_EQ(host.lastId, r.id);
        EXPECT_EQ(host.lastMessage, r.message);
    }
}

TEST_F(TracerTest, TranslatesOnFirstCallOnlyAndNotWithAnErrorPending) {
    AbcBuilder b;
    b.Method().Code().PushByte(5).ReturnValue();
    Load(b);
    interp->ThrowError(1234);
    EXPECT_FALSE(interp->AddFrame(AS3Value(), store->GetTable(), 0, &result, nullptr, nullptr, nullptr,
                                  AS3Value(), 0, nullptr, false));
    EXPECT_EQ(store->GetTranslationCount(), 0u);
    ASSERT_TRUE(Call(0));
    ASSERT_TRUE(Call(0));
    EXPECT_EQ(result.AsInt(), 5);
    EXPECT_EQ(store->GetTranslationCount(), 1u);
}

// A rest or arguments register nothing reads needs no array.
TEST_F(TracerTest, UnreadArgumentsRegisterDropsItsFlag) {
    AbcBuilder b;
    b.Method().Params({0}).Flags(kAbcMethodNeedRest).Code().PushByte(1).ReturnValue();
    b.Method().Params({0}).Flags(kAbcMethodNeedArguments).Code().GetLocal(2).ReturnValue();
    Load(b);
    ASSERT_TRUE(Call(0, {AS3Value(int32_t(3))}));
    EXPECT_EQ(Body(0).argumentFlags, 0);
    ASSERT_TRUE(Call(1, {AS3Value(int32_t(3))}));
    EXPECT_EQ(Body(1).argumentFlags, kArgumentFlagArguments);
}

namespace {

void RunSeven(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value*) {
    result.SetInt(int32_t(7 + argc));
}
const NativeMethodDesc kRunSeven = {RunSeven, nullptr, "run", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                    nullptr};

void AddCountAndRun(VMFixture& f, InstanceTraits* it) {
    it->AddSlot(f.Str("count"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
    it->AddNativeMethod(nullptr, kRunSeven);
}

} // namespace

// Operations the object model runs go out in their generic form and reach it through the
// interpreter's host: a property read, a property write and a property call by name.
TEST_F(TracerTest, GenericPropertyOperationsRunThroughTheHost) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    GCPtr<ClassTraits> cls;
    cls.Adopt(MakeClass("Thing", vm->GetBuiltinClassTraits(VM::kClassObject), false, AddCountAndRun));
    AS3Value holder;
    New(cls.Get(), holder);
    AbcBuilder b;
    uint32_t count = b.QName("", "count"), run = b.QName("", "run");
    // o.count = 5; return o.count + o.run(1);
    b.Method()
        .Params({0})
        .Code()
        .GetLocal(1)
        .PushByte(5)
        .SetProperty(count)
        .GetLocal(1)
        .GetProperty(count)
        .GetLocal(1)
        .PushByte(1)
        .CallProperty(run, 1)
        .Add()
        .ReturnValue();
    Load(b);
    ASSERT_TRUE(Call(0, {holder}));
    EXPECT_EQ(result.AsInt(), 13);
    std::vector<CodeWord> w = Words(0);
    auto get = std::find(w.begin(), w.end(), MakeOpcodeWord(kOp_getpropcache));
    ASSERT_NE(get, w.end());
    EXPECT_EQ(get[1], count) << "the name operand is the file's multiname index";
    EXPECT_NE(get[2], 0u) << "then a record of the body's side table";
    // An unbound call by a name without run-time parts takes the form that remembers its callee.
    auto call = std::find(w.begin(), w.end(), MakeOpcodeWord(kOp_callpropcache));
    ASSERT_NE(call, w.end());
    EXPECT_EQ(call[1], run);
    EXPECT_EQ(uint32_t(call[2]), 1u) << "then the argument count";
    EXPECT_EQ(uint32_t(call[2] >> 32), uint32_t(kArgumentInt)) << "and above it the argument's known kind";
    EXPECT_NE(call[3], get[2]) << "each instruction has a record of its own";
    holder.SetUndefined();
}

// Comparing a Boolean with a known Boolean tests the first one directly.
TEST_F(TracerTest, BooleanEqualityWithAKnownBooleanBecomesATest) {
    AbcBuilder b;
    uint32_t boolean = b.QName("", "Boolean");
    AbcCode& c = b.Method().Params({boolean}).Code();
    AbcLabel yes = c.NewLabel();
    c.GetLocal(1).PushFalse().IfNe(yes).PushByte(0).ReturnValue();
    c.Label(yes).PushByte(1).ReturnValue();
    Load(b);
    ASSERT_TRUE(Call(0, {AS3Value(true)}));
    EXPECT_EQ(result.AsInt(), 1);
    ASSERT_TRUE(Call(0, {AS3Value(0.0)}));
    EXPECT_EQ(result.AsInt(), 0);
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_iftrueboolean)));
    EXPECT_FALSE(Has(0, MakeOpcodeWord(kOp_ifne)));
}

// A negation that only feeds a branch turns the branch around; scalar copies and typed
// Number register steps.
TEST_F(TracerTest, NegatedConditionsAndScalarForms) {
    AbcBuilder b;
    uint32_t boolean = b.QName("", "Boolean"), number = b.QName("", "Number");
    {
        AbcCode& c = b.Method().Params({boolean}).Code();
        AbcLabel no = c.NewLabel();
        c.GetLocal(1).Not().IfFalse(no).PushByte(1).ReturnValue();
        c.Label(no).PushByte(2).ReturnValue();
    }
    {
        // A Number register stepped in place; its copy duplicated and dropped without counts.
        b.Method().Params({number}).Code().IncLocal(1).GetLocal(1).Dup().Pop().ReturnValue();
    }
    Load(b);
    ASSERT_TRUE(Call(0, {AS3Value(true)}));
    EXPECT_EQ(result.AsInt(), 2);
    ASSERT_TRUE(Call(0, {AS3Value(false)}));
    EXPECT_EQ(result.AsInt(), 1);
    EXPECT_FALSE(Has(0, MakeOpcodeWord(kOp_not)));
    EXPECT_FALSE(Has(0, MakeOpcodeWord(kOp_notboolean)));
    EXPECT_TRUE(Has(0, MakeOpcodeWord(kOp_iftrueboolean)));

    ASSERT_TRUE(Call(1, {AS3Value(1.5)}));
    EXPECT_EQ(result.AsNumber(), 2.5);
    EXPECT_TRUE(Has(1, MakeOpcodeWord(kOp_inclocalnumber)));
    EXPECT_TRUE(Has(1, MakeOpcodeWord(kOp_dupscalar)));
    EXPECT_TRUE(Has(1, MakeOpcodeWord(kOp_popscalar)));
}

// Runs without a result pointer (constructors, initialisers) store nothing on returnvalue.
TEST_F(TracerTest, ReturnValueWithoutAResultPointerStoresNothing) {
    AbcBuilder b;
    b.Method().Params({IntType(b)}).Returns(IntType(b)).Code().GetLocal(1).ReturnValue();
    Load(b);
    AS3Value arg(2.5);
    ASSERT_TRUE(interp->AddFrame(AS3Value(), store->GetTable(), 0, nullptr, nullptr, nullptr, nullptr,
                                 AS3Value(), 1, &arg, false));
    EXPECT_EQ(interp->ExecuteCode(1), 0u);
    EXPECT_FALSE(interp->IsExceptionPending());
    ASSERT_TRUE(Call(0, {arg}));
    EXPECT_EQ(result.GetKind(), AS3Value::kInt) << "the same code converts for callers that want the value";
    EXPECT_EQ(result.AsInt(), 2);
}

// A body that opens with getlocal0; pushscope and reads no scope entry afterwards runs without
// the entry: its frame holds no scope value and takes no reference for one. Any later scope
// operation keeps it.
TEST_F(TracerTest, AnUnreadEntryScopeIsNeitherPushedNorCounted) {
    AS3Value holder;
    ClassTraits* probeClass = MakeClass("Probe", nullptr, false);
    AS3Object* probe = New(probeClass, holder);
    struct Case {
        const char* what;
        std::function<void(AbcCode&, uint32_t)> rest; // after the newarray the hook watches
        int depth;                                    // the frame's scope entries at the newarray
    };
    const Case cases[] = {
        {"nothing more", [](AbcCode& c, uint32_t) { c.ReturnVoid(); }, 0},
        {"a scope object read", [](AbcCode& c, uint32_t) { c.GetScopeObject(0).Pop().ReturnVoid(); }, 1},
        {"a pop of the entry", [](AbcCode& c, uint32_t) { c.PopScope().ReturnVoid(); }, 1},
        {"a with scope", [](AbcCode& c, uint32_t) { c.GetLocal0().PushWith().PopScope().ReturnVoid(); }, 1},
        {"a name search", [](AbcCode& c, uint32_t x) { c.FindProperty(x).Pop().ReturnVoid(); }, 1},
    };
    for (const Case& k : cases) {
        AbcBuilder b;
        const uint32_t x = b.QName("", "x");
        AbcCode& c = b.Method().Code();
        c.GetLocal0().PushScope().NewArray(0).Pop();
        k.rest(c, x);
        Load(b);
        int depth = -1;
        uint32_t count = 0;
        host.onNewArray = [&](Interpreter& in) {
            depth = int(in.GetScopeTop() + 1 - in.GetScopeBase());
            count = probe->GetRefCount();
        };
        const uint32_t before = probe->GetRefCount();
        result.SetUndefined();
        ASSERT_TRUE(interp->AddFrame(AS3Value(), store->GetTable(), 0, &result, nullptr, nullptr, nullptr,
                                     holder, 0, nullptr, false))
            << k.what;
        interp->ExecuteCode(1);
        EXPECT_FALSE(interp->IsExceptionPending()) << k.what;
        EXPECT_EQ(depth, k.depth) << k.what;
        // Register 0's copy, and one more for a scope entry.
        EXPECT_EQ(count, before + 1 + uint32_t(k.depth)) << k.what;
        EXPECT_EQ(probe->GetRefCount(), before) << k.what;
        EXPECT_EQ(Body(0).maxScopeDepth == 0, k.depth == 0) << k.what; // no room kept for it
        host.onNewArray = nullptr;
    }
    probeClass->Release();
}

// A return releases only the registers that may hold a counted value there (the body's
// returnRegisters, from the types the translation finds at its returns); the pop after an
// exception releases every register. The probe passes through the second parameter.
TEST_F(TracerTest, AReturnReleasesTheRegistersThatMayHoldCountsAndAThrowEveryOne) {
    AS3Value holder;
    ClassTraits* probeClass = MakeClass("Probe", nullptr, false);
    AS3Object* probe = New(probeClass, holder);
    struct Case {
        const char* what;
        bool untyped; // (k:int, o:*), else (k:int); registers 3 to 5 are locals
        std::function<void(AbcCode&)> code;
        uint32_t returnRegisters; // worked by hand
        bool throws;
    };
    const Case cases[] = {
        {"scalars past the parameters", true,
         [](AbcCode& c) {
             c.PushByte(5).SetLocal(3).PushDouble(0.5).SetLocal(4).PushTrue().SetLocal(5).GetLocal(1).ReturnValue();
         },
         3, false},
        {"the object in the last local", true,
         [](AbcCode& c) { c.GetLocal(2).SetLocal(5).PushByte(1).SetLocal(3).GetLocal(1).ReturnValue(); }, 6, false},
        {"the object replaced by an int before the return", true,
         [](AbcCode& c) { c.GetLocal(2).SetLocal(5).PushByte(7).SetLocal(5).GetLocal(5).ReturnValue(); }, 3, false},
        {"the object killed before the return", true,
         [](AbcCode& c) { c.GetLocal(2).SetLocal(4).Kill(4).ReturnVoid(); }, 3, false},
        {"the object on one path only", true,
         [](AbcCode& c) {
             AbcLabel join = c.NewLabel();
             c.GetLocal(1).IfFalse(join).GetLocal(2).SetLocal(4).Label(join).ReturnVoid();
         },
         5, false},
        {"null and undefined", true,
         [](AbcCode& c) { c.PushNull().SetLocal(4).PushUndefined().SetLocal(5).ReturnVoid(); }, 3, false},
        {"a String", true, [](AbcCode& c) { c.PushString("s").SetLocal(4).ReturnVoid(); }, 5, false},
        {"the object in a local at a throw", true,
         [](AbcCode& c) {
             AbcLabel done = c.NewLabel();
             c.GetLocal(2).SetLocal(5).GetLocal(1).IfFalse(done).PushString("out").Throw();
             c.Label(done).PushByte(0).SetLocal(5).ReturnVoid();
         },
         3, true},
        {"an int parameter and int locals", false,
         [](AbcCode& c) { c.GetLocal(1).SetLocal(3).GetLocal(3).ReturnValue(); }, 1, false},
    };
    for (const Case& k : cases) {
        AbcBuilder b;
        AbcMethod m = b.Method();
        if (k.untyped)
            m.Params({IntType(b), 0});
        else
            m.Params({IntType(b)});
        m.Returns(0).Locals(6);
        k.code(m.Code());
        Load(b);
        const uint32_t before = probe->GetRefCount();
        std::vector<AS3Value> args = {AS3Value(int32_t(1))};
        if (k.untyped)
            args.push_back(holder);
        EXPECT_EQ(Call(0, args), !k.throws) << k.what;
        EXPECT_EQ(Body(0).returnRegisters, k.returnRegisters) << k.what;
        args.clear();
        EXPECT_EQ(probe->GetRefCount(), before) << k.what;
    }
    probeClass->Release();
}

// A frame writes its origin traits, saved scope and global object only where its body has an
// instruction that reads them; the record's place is poisoned between two runs, and the hook
// reads what the second run's set-up left there. Every read sits behind a branch not taken.
TEST_F(TracerTest, AFrameWritesOnlyTheContextItsBodyReads) {
    struct Case {
        const char* what;
        std::function<void(AbcCode&, uint32_t)> reads;
        uint8_t bits; // worked by hand
    };
    const Case cases[] = {
        {"arithmetic only", [](AbcCode& c, uint32_t) { c.PushByte(1).PushByte(2).Op(0xA0).Pop(); }, 0},
        {"the global scope", [](AbcCode& c, uint32_t) { c.GetGlobalScope().Pop(); }, kBodyReadsGlobal},
        {"a global slot", [](AbcCode& c, uint32_t) { c.GetGlobalSlot(1).Pop(); }, kBodyReadsGlobal},
        {"a name search", [](AbcCode& c, uint32_t x) { c.FindPropStrict(x).Pop(); },
         kBodyReadsScope | kBodyReadsGlobal},
        {"a lexical read", [](AbcCode& c, uint32_t x) { c.GetLex(x).Pop(); }, kBodyReadsScope | kBodyReadsGlobal},
        {"a closure made", [](AbcCode& c, uint32_t) { c.NewFunction(1).Pop(); }, kBodyReadsScope},
        {"a super read", [](AbcCode& c, uint32_t x) { c.GetLocal0().GetSuper(x).Pop(); }, kBodyReadsOrigin},
        {"a super call", [](AbcCode& c, uint32_t x) { c.GetLocal0().CallSuperVoid(x, 0); }, kBodyReadsOrigin},
        {"a super call and a global slot",
         [](AbcCode& c, uint32_t x) { c.GetLocal0().CallSuperVoid(x, 0).GetGlobalSlot(1).Pop(); },
         kBodyReadsOrigin | kBodyReadsGlobal},
    };
    Traits* const poisonOrigin = reinterpret_cast<Traits*>(uintptr_t(0x5A5A5A50));
    FixedValueStack* const poisonScope = reinterpret_cast<FixedValueStack*>(uintptr_t(0x5A5A5A60));
    GCObject* const poisonGlobal = reinterpret_cast<GCObject*>(uintptr_t(0x5A5A5A70));
    for (const Case& k : cases) {
        AbcBuilder b;
        const uint32_t x = b.QName("", "x");
        AbcMethod m = b.Method();
        m.Params({0}).Locals(2);
        AbcCode& c = m.Code();
        AbcLabel end = c.NewLabel();
        c.NewArray(0).Pop().GetLocal(1).IfFalse(end);
        k.reads(c, x);
        c.Label(end).ReturnVoid();
        b.Method().Code().ReturnVoid(); // the closure's body
        Load(b);
        CallFrame* place = nullptr;
        Traits* origin = nullptr;
        FixedValueStack* scope = nullptr;
        GCObject* global = nullptr;
        host.onNewArray = [&](Interpreter& in) {
            place = &in.GetFrames().Top();
            origin = place->originTraits;
            scope = place->savedScope;
            global = place->globalObject;
        };
        GCObject* const given = vm->GetGlobalObject();
        for (int run = 0; run < 2; ++run) {
            if (place) {
                place->originTraits = poisonOrigin;
                place->savedScope = poisonScope;
                place->globalObject = poisonGlobal;
            }
            result.SetUndefined();
            std::vector<AS3Value> args = {AS3Value(false)};
            ASSERT_TRUE(interp->AddFrame(AS3Value(), store->GetTable(), 0, &result, given, nullptr, nullptr,
                                         AS3Value(), 1, args.data(), false))
                << k.what;
            interp->ExecuteCode(1);
            ASSERT_FALSE(interp->IsExceptionPending()) << k.what;
            ASSERT_NE(place, nullptr) << k.what;
        }
        EXPECT_EQ(Body(0).frameReads, k.bits) << k.what;
        EXPECT_EQ(origin, k.bits & kBodyReadsOrigin ? nullptr : poisonOrigin) << k.what;
        EXPECT_EQ(scope, k.bits & kBodyReadsScope ? nullptr : poisonScope) << k.what;
        EXPECT_EQ(global, k.bits & kBodyReadsGlobal ? given : poisonGlobal) << k.what;
        host.onNewArray = nullptr;
    }
}
