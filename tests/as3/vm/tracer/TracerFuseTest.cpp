// The fused register forms the tracer writes over int register code: each body runs typed
// (fused) and untyped (generic add, convert and compare), and the two must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "../abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/tracer/MethodCodeStore.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/writer/AbcBuilder.h"
#include "support/script/RecordingInterpreterHost.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class TracerFuseTest : public VMFixture {
public:
    ~TracerFuseTest() override {
        result.SetUndefined();
        interp.reset();
        store.reset();
        file.Reset();
    }
    void Load(AbcBuilder& b) {
        read = ReadAbc(b.Finish());
        ASSERT_TRUE(read.ok);
        file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
        store = std::make_unique<MethodCodeStore>(*file);
        interp = std::make_unique<Interpreter>(*vm, host);
    }
    bool Call(uint32_t body, std::vector<AS3Value> args) {
        result.SetUndefined();
        interp->ClearPendingException();
        if (!interp->AddFrame(AS3Value(), store->GetTable(), body, &result, nullptr, nullptr, nullptr,
                              AS3Value(), uint32_t(args.size()), args.data(), false))
            return false;
        interp->ExecuteCode(1);
        return !interp->IsExceptionPending();
    }
    int Count(uint32_t body, uint8_t op) {
        const MethodBodyRecord& r = store->GetTable()->bodies[body];
        int n = 0;
        for (size_t i = 0; i < r.wordCount; i += InstructionLength(r.wordCode + i))
            n += WordOpcode(r.wordCode[i]) == op;
        return n;
    }

    RecordingInterpreterHost host{*vm};
    ReadResult read;
    GCPtr<VMAbcFile> file;
    std::unique_ptr<MethodCodeStore> store;
    std::unique_ptr<Interpreter> interp;
    AS3Value result;
};

// function (n, s) { for (var i = 0; i < n; i++) s = s + i; return s; } with every value
// int-typed (the fused forms) or untyped (generic add, convert and compare).
void AddLoop(AbcBuilder& b, bool typed) {
    uint32_t intType = b.QName("", "int");
    AbcMethod m = typed ? b.Method().Params({intType, intType}).Returns(intType) : b.Method().Params({0, 0});
    AbcCode& c = m.Code();
    AbcLabel head = c.NewLabel(), test = c.NewLabel();
    c.PushByte(0).SetLocal(3).Jump(test);
    c.Label(head).Op(0x09).GetLocal(2).GetLocal(3).Add().ConvertI().SetLocal(2).IncLocalI(3);
    c.Label(test).GetLocal(3).GetLocal(1).IfLt(head);
    c.GetLocal(2).ReturnValue();
}

// function (a, b) { var t = "x"; t = a + b; return t; }: the fused sum writes over a String,
// which it must release (a leak or a double release shows under the address checker).
void AddOverString(AbcBuilder& b, bool typed) {
    uint32_t intType = b.QName("", "int");
    AbcMethod m = typed ? b.Method().Params({intType, intType}) : b.Method().Params({0, 0});
    AbcCode& c = m.Code();
    c.PushString("x").SetLocal(3);
    c.GetLocal(1).GetLocal(2).Add().ConvertI().SetLocal(3);
    c.GetLocal(3).ReturnValue();
}

TEST_F(TracerFuseTest, FusedRegisterFormsAgreeWithTheGenericPath) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    AddLoop(b, true);
    AddLoop(b, false);
    AddOverString(b, true);
    AddOverString(b, false);
    Load(b);
    struct Case {
        int32_t n, s;
    } const cases[] = {
        {0, 7}, {1, 7}, {10, 0}, {-3, 5}, {3, 0x7FFFFFFF}, {4, int32_t(0x80000000)}, {1000, -1000},
    };
    for (const Case& k : cases) {
        uint32_t want = uint32_t(k.s);
        for (int32_t i = 0; i < k.n; ++i)
            want += uint32_t(i);
        ASSERT_TRUE(Call(0, {AS3Value(k.n), AS3Value(k.s)})) << k.n;
        ASSERT_EQ(result.GetKind(), AS3Value::kInt);
        int32_t fused = result.AsInt();
        ASSERT_TRUE(Call(1, {AS3Value(k.n), AS3Value(k.s)})) << k.n;
        int32_t generic = 0;
        ASSERT_TRUE(result.ToInt32(generic));
        EXPECT_EQ(fused, int32_t(want)) << k.n << " " << k.s;
        EXPECT_EQ(fused, generic) << k.n << " " << k.s;

        ASSERT_TRUE(Call(2, {AS3Value(k.n), AS3Value(k.s)}));
        ASSERT_EQ(result.GetKind(), AS3Value::kInt);
        fused = result.AsInt();
        ASSERT_TRUE(Call(3, {AS3Value(k.n), AS3Value(k.s)}));
        ASSERT_TRUE(result.ToInt32(generic));
        EXPECT_EQ(fused, int32_t(uint32_t(k.n) + uint32_t(k.s)));
        EXPECT_EQ(fused, generic);
    }
    // The typed body runs the fused forms; the untyped one has none.
    EXPECT_EQ(Count(0, kOp_addintlocals), 1);
    EXPECT_EQ(Count(0, kOp_ifltintlocals), 1);
    EXPECT_EQ(Count(0, kOp_addint), 0);
    EXPECT_EQ(Count(1, kOp_addintlocals) + Count(1, kOp_ifltintlocals), 0);
    EXPECT_EQ(Count(2, kOp_addintlocals), 1);
    EXPECT_EQ(Count(3, kOp_addintlocals), 0);
}

// A loop head on the second read of a pair leaves the pair as it is: a fused form would let the
// back edge land inside it.
TEST_F(TracerFuseTest, NoFusionAcrossABlockStart) {
    AbcBuilder b;
    uint32_t intType = b.QName("", "int");
    // function (n:int):int { var i:int = 0; while (i < n) i++; return i; } with the loop head
    // between the read of i (before the loop and at the end of the body) and the read of n.
    AbcMethod m = b.Method().Params({intType}).Returns(intType);
    AbcCode& c = m.Code();
    AbcLabel head = c.NewLabel(), body = c.NewLabel(), done = c.NewLabel();
    c.PushByte(0).SetLocal(2).GetLocal(2);
    c.Label(head).Op(0x09).GetLocal(1).IfLt(body).Jump(done);
    c.Label(body).IncLocalI(2).GetLocal(2).Jump(head);
    c.Label(done).GetLocal(2).ReturnValue();
    Load(b);
    const int32_t cases[][2] = {{0, 0}, {5, 5}, {-2, 0}, {1, 1}};
    for (const auto& k : cases) {
        ASSERT_TRUE(Call(0, {AS3Value(k[0])})) << k[0];
        EXPECT_EQ(result.AsInt(), k[1]) << k[0];
    }
    EXPECT_EQ(Count(0, kOp_ifltintlocals), 0);
}

// An add whose result a store takes, past conversions that keep a string, carries the store's
// target (the loop grows a string in place only for it); any other add carries none.
TEST_F(TracerFuseTest, AnAddCarriesTheTargetOfTheStoreAfterIt) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    struct Case {
        const char* what;
        std::function<void(AbcCode&)> tail; // after getlocal 1, pushstring "x", add
        uint8_t target;
        uint32_t index;
    };
    const Case cases[] = {
        {"stored", [](AbcCode& c) { c.SetLocal(2).GetLocal(2).ReturnValue(); }, kAppendRegister, 2},
        {"converted, then stored",
         [](AbcCode& c) { c.CoerceS().ConvertS().SetLocal(5).GetLocal(5).ReturnValue(); }, kAppendRegister, 5},
        {"stored in the register read", [](AbcCode& c) { c.SetLocal(1).GetLocal(1).ReturnValue(); },
         kAppendRegister, 1},
        {"returned", [](AbcCode& c) { c.ReturnValue(); }, 0, 0},
        {"dropped", [](AbcCode& c) { c.Pop().GetLocal(1).PushString("x").Add().ReturnValue(); }, 0, 0},
    };
    for (const Case& k : cases) {
        AbcCode& c = b.Method().Params({0}).Code();
        c.GetLocal(1).PushString("x").Add();
        k.tail(c);
    }
    Load(b);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_TRUE(Call(i, {AS3Value(Str("s"))}));
        ASSERT_TRUE(result.IsString());
        EXPECT_STREQ(RIr::ASString(result.AsStringNode()).ToCStr(), "sx");
        const MethodBodyRecord& r = store->GetTable()->bodies[i];
        // Instruction by instruction: an operand word (a pointer) may end in the add's byte.
        const CodeWord* add = r.wordCode;
        const CodeWord* const end = r.wordCode + r.wordCount;
        while (add < end && WordOpcode(*add) != kOp_add)
            add += InstructionLength(add);
        ASSERT_LT(add, end);
        EXPECT_EQ(WordOperandKind(*add), cases[i].target);
        EXPECT_EQ(uint32_t(*add >> 32), cases[i].index);
    }
}

} // namespace
