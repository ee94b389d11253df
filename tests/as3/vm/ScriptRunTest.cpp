// Byte code run end to end: ABC blocks written with AbcBuilder, loaded through the machine
// (classes registered, script globals made, the last script's initialiser run), translated on
// first call and run on the machine's own interpreter; trace text is the observable result.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/VMAbcFile.h"
#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "support/AbcBuilder.h"
#include "support/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Runs byte code through the machine and judges it by the text that comes out. The constructor
// installs an output sink that sorts text into two strings, Run reads the builder's bytes and
// loads the result with its initialiser run, and the test then compares the strings. Read results
// and loaded files stay in members until teardown, where the files are let go and the sink is
// removed before the base fixture goes.
class ScriptRunTest : public VMFixture {
protected:
    ScriptRunTest() {
        // The lambda captures nothing, so it can serve as a plain function pointer; the fixture
        // reaches it through the context argument. Kind 0 goes to trace and every other kind to
        // uncaught.
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<ScriptRunTest*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
            },
            this);
    }
    ~ScriptRunTest() override {
        // This body runs before the base fixture's destructor, so the files are released while the
        // machine is still there. The sink must go too: it holds a pointer to this object, whose
        // strings are destroyed before the base part.
        files.clear();
        vm->SetOutputSink(nullptr, nullptr);
    }

    // Loads and runs b; false when the machine refused the file.
    bool Run(AbcBuilder& b) {
        reads.push_back(ReadAbc(b.Finish()));
        EXPECT_TRUE(reads.back().ok);
        GCPtr<VMAbcFile> file;
        // LoadAbcFile hands its caller a reference, so Adopt takes it over.
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), nullptr, true));
        if (!file)
            return false;
        files.push_back(file);
        return true;
    }

    // getlocal0, pushscope: the script's global object as its scope.
    static AbcCode& Enter(AbcMethod& m) { return m.Code().GetLocal0().PushScope(); }

    std::string trace;
    std::string uncaught;
    // Keeps each read result alive after Run returns, since the machine was given only a raw
    // pointer to its file.
    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
};

TEST_F(ScriptRunTest, ClassHierarchyWithSuperCallsOverridesAccessorsAndOneStaticInitialiser) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int");
    uint32_t baseName = b.QName("", "Base"), derivedName = b.QName("", "Derived");
    uint32_t x = b.QName("", "x"), describe = b.QName("", "describe"), value = b.QName("", "value");
    uint32_t count = b.QName("", "count"), traceName = b.QName("", "trace");

    // Base(a): x = a. describe(): "B" + x.
    AbcMethod baseInit = b.Method().Params({0});
    baseInit.Code().GetLocal0().ConstructSuper(0).GetLocal0().GetLocal(1).SetProperty(x).ReturnVoid();
    AbcMethod baseDescribe = b.Method();
    baseDescribe.Code().PushString("B").GetLocal0().GetProperty(x).Add().ReturnValue();
    AbcMethod noStatic = b.Method().WithBody();
    AbcClass base = b.Class(baseName, object, baseInit, noStatic);
    base.Instance().Slot(x, intType, 1).Method(describe, baseDescribe);

    // Derived(a): super(a + 1). describe(): super.describe() + "+D". value: x * 10, x = v.
    // The static initialiser counts its runs.
    AbcMethod derivedInit = b.Method().Params({0});
    derivedInit.Code().GetLocal0().GetLocal(1).PushByte(1).Add().ConstructSuper(1).ReturnVoid();
    AbcMethod derivedDescribe = b.Method();
    derivedDescribe.Code().GetLocal0().CallSuper(describe, 0).PushString("+D").Add().ReturnValue();
    AbcMethod getValue = b.Method();
    getValue.Code().GetLocal0().GetProperty(x).PushByte(10).Multiply().ReturnValue();
    AbcMethod setValue = b.Method().Params({0});
    setValue.Code().GetLocal0().GetLocal(1).SetProperty(x).ReturnVoid();
    AbcMethod derivedStatic = b.Method();
    // Local 0 is pushed twice: GetProperty consumes one copy, and the other stays below as the
    // target of SetProperty. The int slot starts at 0, so one run leaves 1 and a second would
    // leave 2.
    derivedStatic.Code()
        .GetLocal0()
        .GetLocal0()
        .GetProperty(count)
        .Increment()
        .SetProperty(count)
        .ReturnVoid();
    AbcClass derived = b.Class(derivedName, baseName, derivedInit, derivedStatic);
    derived.Instance()
        .Method(describe, derivedDescribe)
        .Attributes(0x20)
        .Getter(value, getValue)
        .Setter(value, setValue);
    derived.Static().Slot(count, intType, 1);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(base).PopScope().InitProperty(
        baseName);
    // Base must already be stored on the global object, because GetLex looks it up by name. Object
    // and Base are pushed as scopes around NewClass, hence the two PopScope calls; the last GetLex
    // supplies the base class operand.
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(baseName).PushScope().GetLex(baseName);
    c.NewClass(derived).PopScope().PopScope().InitProperty(derivedName);
    c.FindPropStrict(derivedName).PushByte(5).ConstructProp(derivedName, 1).SetLocal(1);
    c.FindPropStrict(traceName).GetLocal(1).CallProperty(describe, 0).CallPropVoid(traceName, 1);
    c.GetLocal(1).PushByte(7).SetProperty(value);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(value).CallPropVoid(traceName, 1);
    // The instance is thrown away; it is made only to show that a second construction does not run
    // the static initialiser again.
    c.FindPropStrict(derivedName).PushByte(1).ConstructProp(derivedName, 1).Pop();
    c.FindPropStrict(traceName).GetLex(derivedName).GetProperty(count).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(baseName, base).Class(derivedName, derived);

    ASSERT_TRUE(Run(b));
    // Derived(5) passes 6 to Base, so describe gives "B6" and then "+D". Setting value to 7 stores
    // x = 7, which the getter returns as 70. The count is still 1 after two instances.
    EXPECT_EQ(trace, "B6+D\n70\n1\n");
    EXPECT_EQ(uncaught, "");
    EXPECT_FALSE(vm->IsExceptionPending());
}

} // namespace
