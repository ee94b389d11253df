// Writes by name to numeric and Boolean data slots of untyped receivers: once the write's site
// knows the receiver's traits, the value is stored without taking the name, converted as the
// slot's class converts it (ToInt32 and ToUint32 of a Number, any number widened into a Number
// slot). Expected values are the language's conversions worked by hand; the counts of names taken
// show which writes the site answered.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

struct WriteRow {
    const char* slotType;
    const char* value;
    std::function<void(AbcCode&)> push;
    const char* expected; // what trace prints of the slot after the writes
    bool byName;          // the write takes the name: a conversion only the general write makes
};

std::vector<WriteRow> WriteRows() {
    return {
        {"int", "int 7", [](AbcCode& c) { c.PushByte(7); }, "7", false},
        {"int", "Number 2^31 + 5", [](AbcCode& c) { c.PushDouble(2147483653.0); }, "-2147483643", false},
        {"int", "Number -1.5", [](AbcCode& c) { c.PushDouble(-1.5); }, "-1", false},
        {"int", "uint 2^32 - 1", [](AbcCode& c) { c.PushUInt(4294967295u); }, "-1", false},
        {"uint", "int -1", [](AbcCode& c) { c.PushInt(-1); }, "4294967295", false},
        {"uint", "Number 2^32 + 3", [](AbcCode& c) { c.PushDouble(4294967299.0); }, "3", false},
        {"Number", "int -7", [](AbcCode& c) { c.PushInt(-7); }, "-7", false},
        {"Number", "uint 2^32 - 1", [](AbcCode& c) { c.PushUInt(4294967295u); }, "4294967295", false},
        {"Number", "NaN", [](AbcCode& c) { c.PushNaN(); }, "NaN", false},
        {"Boolean", "true", [](AbcCode& c) { c.PushTrue(); }, "true", false},
        {"Boolean", "int 2", [](AbcCode& c) { c.PushByte(2); }, "true", true},
        {"int", "String \"12\"", [](AbcCode& c) { c.PushString("12"); }, "12", true},
        {"int", "null", [](AbcCode& c) { c.PushNull(); }, "0", true},
        {"Number", "undefined", [](AbcCode& c) { c.PushUndefined(); }, "NaN", true},
    };
}

class WriteSiteTest : public ScriptFileFixture {
protected:
    // Class Kn with slot v of the row's class; wn(r, count) writes the row's value to r.v count
    // times (r untyped, so the write goes by name) and answers r.v; runn(count) answers
    // wn(new Kn(), count). The files of one test share a domain: each row's names are its own.
    void Build(AbcBuilder& b, const WriteRow& row, uint32_t n) {
        const std::string at = std::to_string(n);
        uint32_t object = b.QName("", "Object"), k = b.QName("", ("K" + at).c_str()), v = b.QName("", "v");
        uint32_t w = b.QName("", ("w" + at).c_str()), run = b.QName("", ("run" + at).c_str());
        uint32_t intType = b.QName("", "int");
        AbcMethod init = b.Method();
        init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
        AbcMethod staticInit = b.Method();
        staticInit.Code().ReturnVoid();
        AbcClass cls = b.Class(k, object, init, staticInit);
        cls.Instance().Slot(v, b.QName("", row.slotType), 1);

        AbcMethod writes = b.Method().Params({0, intType});
        AbcCode& c = writes.Code();
        AbcLabel body = c.NewLabel(), check = c.NewLabel();
        c.PushByte(0).SetLocal(3).Jump(check);
        c.Label(body).GetLocal(1);
        row.push(c);
        c.SetProperty(v).IncLocalI(3);
        c.Label(check).GetLocal(3).GetLocal(2).IfLt(body).GetLocal(1).GetProperty(v).ReturnValue();
        writes.Locals(4);

        AbcMethod runner = b.Method().Params({intType});
        runner.Code()
            .GetLocal0()
            .PushScope()
            .FindPropStrict(w)
            .FindPropStrict(k)
            .ConstructProp(k, 0)
            .GetLocal(1)
            .CallProperty(w, 2)
            .ReturnValue();

        AbcMethod main = b.Method();
        AbcCode& m = Enter(main);
        m.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(cls).PopScope();
        m.InitProperty(k).ReturnVoid();
        b.Script(main).Traits().Class(k, cls).Method(w, writes).Method(run, runner);
    }
};

TEST_F(WriteSiteTest, NumbersAndBooleansAreStoredWithoutTheNameOnceTheSiteKnowsTheReceiver) {
    ScopedScriptFastPaths on(true);
    uint32_t n = 0;
    for (const WriteRow& row : WriteRows()) {
        SCOPED_TRACE(std::string(row.slotType) + " slot given " + row.value);
        const std::string run = "run" + std::to_string(n);
        AbcBuilder b;
        Build(b, row, n++);
        ASSERT_TRUE(Run(b));
        ASSERT_EQ(uncaught, "");
        Interpreter& interp = *vm->GetInterpreter();
        ASSERT_TRUE(RunTracingCall(run.c_str(), 1)); // the site fills
        EXPECT_EQ(trace, std::string(row.expected) + "\n");
        const uint64_t c0 = interp.GetOperandNameCopyCount();
        const uint64_t g0 = interp.GetSiteCount(kSiteWrite, kSiteGeneral);
        ASSERT_TRUE(RunTracingCall(run.c_str(), 40));
        EXPECT_EQ(trace, std::string(row.expected) + "\n");
        const uint64_t c1 = interp.GetOperandNameCopyCount();
        ASSERT_TRUE(RunTracingCall(run.c_str(), 80));
        EXPECT_EQ(trace, std::string(row.expected) + "\n");
        const uint64_t c2 = interp.GetOperandNameCopyCount();
        // What the 40 more writes of the second run cost in names taken.
        EXPECT_EQ((c2 - c1) - (c1 - c0), row.byName ? 40u : 0u);
        EXPECT_EQ(interp.GetSiteCount(kSiteWrite, kSiteGeneral), g0) << "every write is a data slot the site keeps";
        EXPECT_EQ(uncaught, "");
    }
}

// One site writing v on receivers of three classes in turn, v at a different place in each (an
// int after nothing, a Number after a Number, a uint after a Boolean and an int): two kept
// receivers, so each write finds its class evicted by the other two and fills again; each value
// lands in its own class's slot and the slots beside it keep their values. Then a null receiver
// raises TypeError #1009 at the warm site.
TEST_F(WriteSiteTest, EachReceiversTraitsKeepTheirOwnSlot) {
    ScopedScriptFastPaths on(true);
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), v = b.QName("", "v"), pad = b.QName("", "pad");
    uint32_t flag = b.QName("", "flag"), y = b.QName("", "y");
    uint32_t intType = b.QName("", "int"), uintType = b.QName("", "uint"), number = b.QName("", "Number");
    uint32_t boolean = b.QName("", "Boolean");
    uint32_t names[3] = {b.QName("", "A"), b.QName("", "B"), b.QName("", "C")};
    AbcMethod staticInit = b.Method();
    staticInit.Code().ReturnVoid();
    std::vector<AbcClass> classes;
    for (uint32_t i = 0; i < 3; ++i) {
        AbcMethod init = b.Method();
        init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
        classes.push_back(b.Class(names[i], object, init, staticInit));
    }
    classes[0].Instance().Slot(v, intType, 1);
    classes[1].Instance().Slot(pad, number, 1, b.DoubleValue(0.25)).Slot(v, number, 2);
    classes[2].Instance().Slot(flag, boolean, 1).Slot(y, intType, 2, b.IntValue(5)).Slot(v, uintType, 3);

    // put(r, x): r.v = x, the one site.
    uint32_t put = b.QName("", "put"), mix = b.QName("", "mix"), nul = b.QName("", "nul");
    AbcMethod putMethod = b.Method().Params({0, 0});
    putMethod.Code().GetLocal(1).GetLocal(2).SetProperty(v).ReturnVoid();
    // mix(n): for i < n: put(a, i); put(b, i); put(c, -i); then a.v, b.v, c.v, b.pad and c.y
    // joined by commas.
    AbcMethod mixMethod = b.Method().Params({intType});
    AbcCode& c = mixMethod.Code().GetLocal0().PushScope();
    for (uint32_t i = 0; i < 3; ++i)
        c.FindPropStrict(names[i]).ConstructProp(names[i], 0).SetLocal(2 + i);
    AbcLabel body = c.NewLabel(), check = c.NewLabel();
    c.PushByte(0).SetLocal(5).Jump(check);
    c.Label(body);
    c.FindPropStrict(put).GetLocal(2).GetLocal(5).CallPropVoid(put, 2);
    c.FindPropStrict(put).GetLocal(3).GetLocal(5).CallPropVoid(put, 2);
    c.FindPropStrict(put).GetLocal(4).GetLocal(5).NegateI().CallPropVoid(put, 2);
    c.IncLocalI(5);
    c.Label(check).GetLocal(5).GetLocal(1).IfLt(body);
    c.GetLocal(2).GetProperty(v).ConvertS();
    c.PushString(",").Add().GetLocal(3).GetProperty(v).Add();
    c.PushString(",").Add().GetLocal(4).GetProperty(v).Add();
    c.PushString(",").Add().GetLocal(3).GetProperty(pad).Add();
    c.PushString(",").Add().GetLocal(4).GetProperty(y).Add().ReturnValue();
    mixMethod.Locals(6);
    // nul(n): put(a, 1) n times, then put(null, 1).
    AbcMethod nulMethod = b.Method().Params({intType});
    AbcCode& d = nulMethod.Code().GetLocal0().PushScope();
    d.FindPropStrict(names[0]).ConstructProp(names[0], 0).SetLocal(2);
    AbcLabel nbody = d.NewLabel(), ncheck = d.NewLabel();
    d.PushByte(0).SetLocal(3).Jump(ncheck);
    d.Label(nbody).FindPropStrict(put).GetLocal(2).PushByte(1).CallPropVoid(put, 2).IncLocalI(3);
    d.Label(ncheck).GetLocal(3).GetLocal(1).IfLt(nbody);
    d.FindPropStrict(put).PushNull().PushByte(1).CallPropVoid(put, 2).PushByte(0).ReturnValue();
    nulMethod.Locals(4);

    AbcMethod main = b.Method();
    AbcCode& m = Enter(main);
    for (uint32_t i = 0; i < 3; ++i) {
        m.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(classes[i]).PopScope();
        m.InitProperty(names[i]);
    }
    m.ReturnVoid();
    b.Script(main)
        .Traits()
        .Class(names[0], classes[0])
        .Class(names[1], classes[1])
        .Class(names[2], classes[2])
        .Method(put, putMethod)
        .Method(mix, mixMethod)
        .Method(nul, nulMethod);
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t filled = interp.GetSiteCount(kSiteWrite, kSiteFilled);
    ASSERT_TRUE(RunTracingCall("mix", 40));
    // uint(-39) = 2^32 - 39.
    EXPECT_EQ(trace, "39,39,4294967257,0.25,5\n");
    EXPECT_EQ(interp.GetSiteCount(kSiteWrite, kSiteFilled) - filled, 3u * 40u);

    ASSERT_TRUE(RunTracingCall("nul", 10));
    EXPECT_EQ(trace, "");
    EXPECT_NE(uncaught.find("Error #1009"), std::string::npos) << uncaught;
}

} // namespace
