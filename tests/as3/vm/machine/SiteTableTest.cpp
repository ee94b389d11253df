// The side tables of translated methods: each remembering instruction keeps what it found in a
// record of its method's table, never in its code, and each fast path counts the way it ended.
// A worked program's counts, cold and warm; its code unchanged by the runs; and the same output
// with the fast paths switched off, where no site exists.
#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/tracer/MethodCodeStore.h"
#include "as3/vm/tracer/Tracer.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

using Counts = std::array<std::array<uint64_t, kSiteExitCount>, kSiteFamilyCount>;

class SiteTableTest : public ScriptFileFixture {
protected:
    // Classes P and Q, each with an int slot v set by its constructor and get() answering v; P
    // also has take(...rest) answering 1. work(n) runs n rounds over p = new P(1), q = new Q(2)
    // and a plain object d, o being q in odd rounds and p in even ones:
    //   s += o.get(); s += o.v; o.v = i; s += p.take(); d.x = i; s += d.x; s += new P(i).v
    // none(n) answers n: a run of it costs what the call of work costs around work's own sites.
    void Build(AbcBuilder& b) {
        uint32_t object = b.QName("", "Object"), intType = b.QName("", "int");
        uint32_t pName = b.QName("", "P"), qName = b.QName("", "Q"), v = b.QName("", "v"), x = b.QName("", "x");
        uint32_t get = b.QName("", "get"), take = b.QName("", "take");
        uint32_t work = b.QName("", "work"), none = b.QName("", "none");
        AbcMethod noStatic = b.Method().WithBody();
        auto makeClass = [&](uint32_t name, bool withTake) {
            AbcMethod init = b.Method().Params({0});
            init.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).SetProperty(v).ReturnVoid();
            AbcMethod getMethod = b.Method();
            getMethod.Code().GetLocal0().GetProperty(v).ReturnValue();
            AbcClass cls = b.Class(name, object, init, noStatic);
            cls.Instance().Slot(v, intType, 1).Method(get, getMethod);
            if (withTake) {
                // A rest array it reads: its frame is set up with the array made from the call.
                AbcMethod takeMethod = b.Method().Flags(0x04);
                takeMethod.Code().GetLocal(1).Pop().PushByte(1).ReturnValue();
                cls.Instance().Method(take, takeMethod);
            }
            return cls;
        };
        AbcClass pClass = makeClass(pName, true), qClass = makeClass(qName, false);

        AbcMethod workMethod = b.Method().Params({intType});
        AbcCode& w = workMethod.Code();
        AbcLabel body = w.NewLabel(), check = w.NewLabel(), even = w.NewLabel(), join = w.NewLabel();
        w.GetLocal0().PushScope();
        w.FindPropStrict(pName).PushByte(1).ConstructProp(pName, 1).SetLocal(4);
        w.FindPropStrict(qName).PushByte(2).ConstructProp(qName, 1).SetLocal(5);
        w.FindPropStrict(object).ConstructProp(object, 0).SetLocal(6);
        w.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        w.Label(body).GetLocal(3).PushByte(1).BitAnd().IfFalse(even).GetLocal(5).SetLocal(7).Jump(join);
        w.Label(even).GetLocal(4).SetLocal(7);
        w.Label(join);
        w.GetLocal(2).GetLocal(7).CallProperty(get, 0).Add().ConvertI().SetLocal(2);
        w.GetLocal(2).GetLocal(7).GetProperty(v).Add().ConvertI().SetLocal(2);
        w.GetLocal(7).GetLocal(3).SetProperty(v);
        w.GetLocal(2).GetLocal(4).CallProperty(take, 0).Add().ConvertI().SetLocal(2);
        w.GetLocal(6).GetLocal(3).SetProperty(x);
        w.GetLocal(2).GetLocal(6).GetProperty(x).Add().ConvertI().SetLocal(2);
        w.GetLocal(2).FindPropStrict(pName).GetLocal(3).ConstructProp(pName, 1).GetProperty(v);
        w.Add().ConvertI().SetLocal(2);
        w.IncLocalI(3);
        w.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
        AbcMethod noneMethod = b.Method().Params({0});
        noneMethod.Code().GetLocal(1).ReturnValue();

        AbcMethod main = b.Method();
        AbcCode& c = Enter(main);
        c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(pClass).PopScope();
        c.InitProperty(pName);
        c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(qClass).PopScope();
        c.InitProperty(qName).ReturnVoid();
        b.Script(main)
            .Traits()
            .Class(pName, pClass)
            .Class(qName, qClass)
            .Method(work, workMethod)
            .Method(none, noneMethod);
    }

    // work(n) computed here, as the language defines each step.
    static std::string Expected(int n) {
        int32_t s = 0, pv = 1, qv = 2;
        for (int i = 0; i < n; ++i) {
            int32_t& ov = (i & 1) ? qv : pv;
            s += ov; // o.get()
            s += ov; // o.v
            ov = i;
            s += 1; // p.take()
            s += i; // d.x
            s += i; // new P(i).v
        }
        return std::to_string(s) + "\n";
    }

    Counts Now() {
        Counts c{};
        Interpreter& interp = *vm->GetInterpreter();
        for (uint32_t f = 0; f < kSiteFamilyCount; ++f)
            for (uint32_t e = 0; e < kSiteExitCount; ++e)
                c[f][e] = interp.GetSiteCount(SiteFamily(f), SiteExit(e));
        return c;
    }
    // What one traced call of work(n) counted at work's own sites: the call's counts less those
    // of the same call of none, whose body has no site.
    Counts RunWork(int n) {
        Counts before = Now();
        EXPECT_TRUE(RunTracingCall("none", n));
        Counts around = Now();
        EXPECT_TRUE(RunTracingCall("work", n));
        Counts after = Now();
        EXPECT_EQ(trace, Expected(n));
        Counts own{};
        for (uint32_t f = 0; f < kSiteFamilyCount; ++f)
            for (uint32_t e = 0; e < kSiteExitCount; ++e)
                own[f][e] = (after[f][e] - around[f][e]) - (around[f][e] - before[f][e]);
        return own;
    }
    static void ExpectCounts(const Counts& got, SiteFamily family, uint64_t hit, uint64_t filled, uint64_t general,
                             uint64_t declined) {
        SCOPED_TRACE(SiteFamilyName(family));
        if (RD_SITE_HIT_COUNTS) {
            EXPECT_EQ(got[family][kSiteHit], hit);
        }
        EXPECT_EQ(got[family][kSiteFilled], filled);
        EXPECT_EQ(got[family][kSiteGeneral], general);
        EXPECT_EQ(got[family][kSiteDeclined], declined);
    }
};

TEST_F(SiteTableTest, AWorkedProgramCountsEveryExitOfEachFamily) {
    ScopedScriptFastPaths on(true);
    AbcBuilder b;
    Build(b);
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(uncaught, "");
    const int n = 40;

    // Cold: each site fills on its first run. get: P and Q fill, the other calls hit (an older
    // entry answers as well as the newer). take fills, then every call hits and enters with its
    // rest array. The call's by-name memory was filled by take's first call and by get's first
    // two, whose bodies were not translated yet, and is never asked again. o.v read and written:
    // P and Q fill, then hits; d.x takes the general path each time; new P(i).v fills once. The
    // three searches and constructions before the loop fill (Object's construction, of no script
    // class, goes by name); those in the loop fill once, then hit.
    Counts cold = RunWork(n);
    ExpectCounts(cold, kSiteCall, 2 * n - 3, 3, 0, 0);
    ExpectCounts(cold, kSiteMethod, 0, 3, 0, 0);
    ExpectCounts(cold, kSiteProperty, 2 * n - 3, 3, n, 0);
    ExpectCounts(cold, kSiteWrite, n - 2, 2, n, 0);
    ExpectCounts(cold, kSiteScope, n - 1, 4, 0, 0);
    ExpectCounts(cold, kSiteConstruct, n - 1, 3, 1, 0);
    ExpectCounts(cold, kSitePrototype, 0, 0, 0, 0);
    ExpectCounts(cold, kSiteScopeRead, 0, 0, 0, 0);

    // Warm: the calls, reads and writes keep what they found. Each traced call loads a file,
    // which changes the scope version: the searches and constructions fill once more.
    Counts warm = RunWork(n);
    ExpectCounts(warm, kSiteCall, 2 * n, 0, 0, 0);
    ExpectCounts(warm, kSiteMethod, 0, 0, 0, 0);
    ExpectCounts(warm, kSiteProperty, 2 * n, 0, n, 0);
    ExpectCounts(warm, kSiteWrite, n, 0, n, 0);
    ExpectCounts(warm, kSiteScope, n - 1, 4, 0, 0);
    ExpectCounts(warm, kSiteConstruct, n - 1, 3, 1, 0);

    // Nothing of it was written into the code: each translated body holds what a new translation
    // of it writes now.
    VMAbcFile& program = *files[0];
    MethodCodeStore& store = *program.GetCodeStore();
    MethodCodeTable& table = *store.GetTable();
    uint32_t checked = 0;
    for (uint32_t i = 0; i < table.bodyCount; ++i) {
        const MethodBodyRecord& body = table.bodies[i];
        if (body.needsTranslation)
            continue;
        Tracer again(*program.GetAbcFile(), &program, i);
        const uint32_t method = program.GetAbcFile()->GetBodyMethodIndex(i);
        again.SetThisClassName(store.GetInstanceOwner(method));
        again.SetStaticClassName(store.GetStaticOwner(method));
        ASSERT_TRUE(again.Run()) << i;
        ASSERT_EQ(again.GetCode().GetSize(), body.wordCount) << i;
        EXPECT_TRUE(std::equal(body.wordCode, body.wordCode + body.wordCount, again.GetCode().GetData())) << i;
        EXPECT_EQ(again.GetSiteBytes(), body.siteBytes) << i;
        ++checked;
    }
    EXPECT_GE(checked, 6u) << "main, work, none, and P's and Q's constructors and get";
}

TEST_F(SiteTableTest, WithTheFastPathsOffTheSameProgramGivesTheSameOutputWithoutASite) {
    ScopedScriptFastPaths off(false);
    AbcBuilder b;
    Build(b);
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(uncaught, "");
    for (int round = 0; round < 2; ++round) {
        Counts counts = RunWork(40); // checks the output
        for (uint32_t f = 0; f < kSiteFamilyCount; ++f) {
            if (f == kSiteElement)
                continue; // element reads are no remembered answer: they stay
            ExpectCounts(counts, SiteFamily(f), 0, 0, 0, 0);
        }
    }
    EXPECT_EQ(vm->GetInterpreter()->GetSiteCount(kSiteCall, kSiteGeneral), 0u) << "no call site was even made";
    MethodCodeTable& table = *files[0]->GetCodeStore()->GetTable();
    for (uint32_t i = 0; i < table.bodyCount; ++i) {
        EXPECT_EQ(table.bodies[i].siteBytes, 0u) << i;
        EXPECT_EQ(table.bodies[i].sites, EmptySiteTable()) << i;
    }
}

} // namespace
