// What making closures and objects costs, counted: heap blocks per closure made in a loop and per
// object made by new, scope searches per captured read, and the identity the language gives
// (the activation closures share, a dynamic table made only by a dynamic write).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class ScriptCreationTest : public ScriptFileFixture {
protected:
    // Runs main(n) of a later file: the blocks of the global heap that stay live afterwards.
    int64_t LiveBlocksAfterCalling(const char* function, int n) {
        AbcBuilder b;
        uint32_t f = b.QName("", function);
        AbcMethod main = b.Method();
        Enter(main).FindPropStrict(f).PushInt(n).CallPropVoid(f, 1).ReturnVoid();
        b.Script(main);
        const int64_t before = HeapBlocks();
        EXPECT_TRUE(Run(b));
        return HeapBlocks() - before;
    }
    // function(10000) leaves one live block for each of its 10,000 turns, counted against
    // function(0) (a few blocks either way wait on free lists).
    void ExpectOneBlockPerTurn(const char* function) {
        const int64_t none = LiveBlocksAfterCalling(function, 0);
        const int64_t many = LiveBlocksAfterCalling(function, 10000);
        EXPECT_GE(many - none, 10000 - 8) << function;
        EXPECT_LE(many - none, 10000 + 8) << function;
    }
};

// make(n): var count = 0; for (i = 0; i < n; i++) kept.push(function () { return count }); then
// count = 42, so every closure of the call answers 42: the loop does not make an activation per
// turn. The closures live on in the global kept.
TEST_F(ScriptCreationTest, AClosureMadeInALoopIsOneBlockAndAllShareTheCallsActivation) {
    AbcBuilder b;
    uint32_t count = b.QName("", "count"), intType = b.QName("", "int"), kept = b.QName("", "kept");
    uint32_t make = b.QName("", "make"), push = b.QName("", "push"), traceName = b.QName("", "trace");
    uint32_t length = b.QName("", "length");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
    AbcMethod reader = b.Method();
    reader.Code().GetLex(count).ReturnValue();
    AbcMethod maker = b.Method().Params({intType});
    AbcCode& m = maker.Code();
    AbcLabel body = m.NewLabel(), check = m.NewLabel();
    m.NewActivation().Dup().SetLocal(2).PushScope();
    m.GetLocal(2).PushByte(0).SetSlot(1);
    m.FindProperty(kept).NewArray(0).SetProperty(kept);
    m.PushByte(0).SetLocal(3).Jump(check);
    m.Label(body).GetLex(kept).NewFunction(reader).CallPropVoid(push, 1).IncLocalI(3);
    m.Label(check).GetLocal(3).GetLocal(1).IfLt(body);
    m.GetLocal(2).PushByte(42).SetSlot(1).ReturnVoid();
    maker.Activation().Slot(count, intType, 1);
    maker.ScopeDepths(0, 1);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(make).PushByte(3).CallPropVoid(make, 1);
    for (int i : {0, 2}) {
        c.FindPropStrict(traceName).GetLex(kept).PushByte(uint8_t(i)).GetProperty(element);
        c.GetGlobalScope().Call(0).CallPropVoid(traceName, 1);
    }
    c.FindPropStrict(traceName).GetLex(kept).GetProperty(length).CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main).Traits().Method(make, maker).Slot(kept, 0, 1);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "42\n42\n3\n");
    EXPECT_EQ(uncaught, "");

    // The same call without closures, then with 10,000: the difference is the closures alone
    // (the array's storage is one block either way). Each is one function object: the chain is
    // shared, the prototype object waits for a read.
    // (The three closures of the first call wait on their traits' free list for the next ones.)
    ExpectOneBlockPerTurn("make");
    EXPECT_EQ(uncaught, "");
}

// A closure that reads and writes a captured variable 10,000 times searches the scopes by name
// only while its sites are new; two closures of one activation see each other's writes.
TEST_F(ScriptCreationTest, CapturedReadsAndWritesAreNotSearchedEachTime) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t n = b.QName("", "n"), intType = b.QName("", "int"), traceName = b.QName("", "trace");
    uint32_t bump = b.QName("", "bump"), read = b.QName("", "read"), setup = b.QName("", "setup");
    uint32_t drive = b.QName("", "drive");
    // bump: n = n + 1; read: return n.
    AbcMethod bumpMethod = b.Method();
    bumpMethod.Code().FindProperty(n).GetLex(n).Increment().SetProperty(n).ReturnVoid();
    AbcMethod readMethod = b.Method();
    readMethod.Code().GetLex(n).ReturnValue();
    // setup(): var n = 0; bump = function..; read = function..
    AbcMethod setupMethod = b.Method();
    setupMethod.Code().NewActivation().Dup().SetLocal(1).PushScope();
    setupMethod.Code().GetLocal(1).PushByte(0).SetSlot(1);
    setupMethod.Code().FindProperty(bump).NewFunction(bumpMethod).SetProperty(bump);
    setupMethod.Code().FindProperty(read).NewFunction(readMethod).SetProperty(read).ReturnVoid();
    setupMethod.Activation().Slot(n, intType, 1);
    setupMethod.ScopeDepths(0, 1);
    // drive(k): for (i = 0; i < k; i++) { bump(); s += read() } return s
    AbcMethod driveMethod = b.Method().Params({intType});
    AbcCode& d = driveMethod.Code();
    AbcLabel body = d.NewLabel(), check = d.NewLabel();
    d.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    d.Label(body).GetLex(bump).GetGlobalScope().Call(0).Pop();
    d.GetLocal(2).GetLex(read).GetGlobalScope().Call(0).Add().ConvertI().SetLocal(2).IncLocalI(3);
    d.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindPropStrict(setup).CallPropVoid(setup, 0);
    c.FindPropStrict(traceName).FindPropStrict(drive).PushByte(3).CallProperty(drive, 1).CallPropVoid(
        traceName, 1);
    c.ReturnVoid();
    b.Script(main)
        .Traits()
        .Method(setup, setupMethod)
        .Method(drive, driveMethod)
        .Slot(bump, 0, 1)
        .Slot(read, 0, 2);
    ASSERT_TRUE(Run(b));
    // 1 + 2 + 3: read sees every write of bump.
    EXPECT_EQ(trace, "6\n");

    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t before = interp.GetScopeSearchCount();
    ASSERT_TRUE(RunTracingCall("drive", 10000));
    // n runs from 4 to 10,003: the sum of those.
    EXPECT_EQ(trace, std::to_string((4 + 10003) * 10000 / 2) + "\n");
    // The second file's own look-ups of trace and drive are searched; the 40,000 captured
    // accesses and the reads of bump and read are not.
    EXPECT_LE(interp.GetScopeSearchCount() - before, 8u);
    EXPECT_EQ(uncaught, "");
}

// new of a class with declared slots: one block an object, its slots inside it. The dynamic
// class's objects get a table of their own only when a dynamic property is first written.
TEST_F(ScriptCreationTest, NewMakesOneBlockAndADynamicTableOnlyOnTheFirstDynamicWrite) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), next = b.QName("", "next"), extra = b.QName("", "extra");
    uint32_t sealedName = b.QName("", "Sealed"), dynamicName = b.QName("", "Loose");
    uint32_t kept = b.QName("", "kept"), traceName = b.QName("", "trace");
    uint32_t buildSealed = b.QName("", "buildSealed"), buildLoose = b.QName("", "buildLoose");
    uint32_t buildWritten = b.QName("", "buildWritten");
    // Node(n) { this.next = n }, sealed and dynamic.
    auto makeClass = [&](uint32_t name, bool sealed) {
        AbcMethod init = b.Method().Params({0});
        init.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).InitProperty(next).ReturnVoid();
        AbcClass cls = b.Class(name, object, init, b.Method().WithBody());
        if (sealed)
            cls.Flags(1);
        cls.Instance().Slot(next, 0, 1);
        return cls;
    };
    AbcClass sealedClass = makeClass(sealedName, true), looseClass = makeClass(dynamicName, false);
    // build(n): head = null; for (i = 0; i < n; i++) { head = new C(head); [head.extra = i] } kept = head
    auto makeBuild = [&](uint32_t cls, bool write) {
        AbcMethod m = b.Method().Params({b.QName("", "int")});
        AbcCode& c = m.Code();
        AbcLabel body = c.NewLabel(), check = c.NewLabel();
        c.GetLocal0().PushScope().PushNull().SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        c.Label(body).FindPropStrict(cls).GetLocal(2).ConstructProp(cls, 1).SetLocal(2);
        if (write)
            c.GetLocal(2).GetLocal(3).SetProperty(extra);
        c.IncLocalI(3);
        c.Label(check).GetLocal(3).GetLocal(1).IfLt(body);
        c.FindProperty(kept).GetLocal(2).SetProperty(kept).ReturnVoid();
        return m;
    };
    AbcMethod sealedBuild = makeBuild(sealedName, false), looseBuild = makeBuild(dynamicName, false);
    AbcMethod writtenBuild = makeBuild(dynamicName, true);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(sealedClass).PopScope();
    c.InitProperty(sealedName);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(looseClass).PopScope();
    c.InitProperty(dynamicName);
    for (uint32_t f : {buildSealed, buildLoose, buildWritten})
        c.FindPropStrict(f).PushByte(2).CallPropVoid(f, 1);
    c.FindPropStrict(traceName).GetLex(kept).GetProperty(extra).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLex(kept).GetProperty(next).GetProperty(next).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main)
        .Traits()
        .Class(sealedName, sealedClass)
        .Class(dynamicName, looseClass)
        .Method(buildSealed, sealedBuild)
        .Method(buildLoose, looseBuild)
        .Method(buildWritten, writtenBuild)
        .Slot(kept, 0, 1);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "1\nnull\n");

    // Each count is against the same call making nothing. Blocks freed by the last call wait on
    // the class's free list (still live): the first objects of the next call take them.
    for (const char* build : {"buildSealed", "buildLoose"})
        ExpectOneBlockPerTurn(build);
    // The loose objects just dropped are on their class's free list: the written ones reuse
    // them, so what the next call adds is one table per object.
    ExpectOneBlockPerTurn("buildWritten");
    EXPECT_EQ(uncaught, "");
}

// new Derived(i) 10,000 times, Derived(a) { super(a + 1); y = x * 2 } over Base(a) { super(); x = a }:
// both constructors run in frames set up in place (no frame set-up allocation once warm), with
// the values the language gives.
TEST_F(ScriptCreationTest, ConstructorsAndTheirSuperChainRunInFramesSetUpInPlace) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), x = b.QName("", "x"),
             y = b.QName("", "y");
    uint32_t baseName = b.QName("", "Base"), derivedName = b.QName("", "Derived");
    uint32_t sum = b.QName("", "sum"), traceName = b.QName("", "trace");
    AbcMethod baseInit = b.Method().Params({intType});
    baseInit.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).InitProperty(x).ReturnVoid();
    AbcClass base = b.Class(baseName, object, baseInit, b.Method().WithBody());
    base.Instance().Slot(x, intType, 1);
    AbcMethod derivedInit = b.Method().Params({intType});
    derivedInit.Code().GetLocal0().GetLocal(1).PushByte(1).Add().ConstructSuper(1);
    derivedInit.Code()
        .GetLocal0()
        .GetLocal0()
        .GetProperty(x)
        .PushByte(2)
        .Multiply()
        .InitProperty(y)
        .ReturnVoid();
    AbcClass derived = b.Class(derivedName, baseName, derivedInit, b.Method().WithBody());
    derived.Instance().Slot(y, intType, 1);
    // sum(n): s = 0; for (i = 0; i < n; i++) s += new Derived(i).y; return s
    AbcMethod sumMethod = b.Method().Params({intType});
    AbcCode& m = sumMethod.Code();
    AbcLabel body = m.NewLabel(), check = m.NewLabel();
    m.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    m.Label(body).GetLocal(2).FindPropStrict(derivedName).GetLocal(3).ConstructProp(derivedName, 1);
    m.GetProperty(y).Add().ConvertI().SetLocal(2).IncLocalI(3);
    m.Label(check).GetLocal(3).GetLocal(1).IfLt(body).GetLocal(2).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(base).PopScope().InitProperty(
        baseName);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(baseName).PushScope().GetLex(baseName);
    c.NewClass(derived).PopScope().PopScope().InitProperty(derivedName);
    c.FindPropStrict(traceName).FindPropStrict(sum).PushByte(3).CallProperty(sum, 1).CallPropVoid(traceName,
                                                                                                  1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(baseName, base).Class(derivedName, derived).Method(sum, sumMethod);
    ASSERT_TRUE(Run(b));
    // 2 (1 + 2 + 3)
    EXPECT_EQ(trace, "12\n");

    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t before = interp.GetFrameSetupAllocations();
    ASSERT_TRUE(RunTracingCall("sum", 10000));
    // 2 (1 + 2 + ... + 10,000)
    EXPECT_EQ(trace, "100010000\n");
    EXPECT_EQ(interp.GetFrameSetupAllocations(), before);
    EXPECT_EQ(uncaught, "");
}

} // namespace
