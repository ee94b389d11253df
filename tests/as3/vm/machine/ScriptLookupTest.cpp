// Scripts initialised on first use and classes found by name: byte code written with AbcBuilder,
// loaded through the machine with or without running the last script, then reached through
// name look-ups from script, from getDefinitionByName and from the machine's own class look-up.
// Also the faults of typed slots, super closures, QName equality, branch targets and native
// argument counts, each seen from byte code.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/interp/WordCode.h"
#include "as3/vm/tracer/MethodCodeStore.h"
#include "support/writer/AbcBuilder.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Assembles byte code in memory, runs it on the fixture's VM and compares what it printed with the
// expected text. A test fills an AbcBuilder with methods, classes and scripts, passes it to Load,
// then checks trace and uncaught or questions vm directly. Output reaches those two strings
// through a sink set for the life of the fixture, so both collect text across all the files one
// test loads. The static helpers only emit instructions, which run later inside Load, or when a
// look-up first needs the script holding them. They are public so that the free function
// BuildThreeScripts can use them too.
class ScriptLookupTest : public VMFixture {
protected:
    ScriptLookupTest() {
        // The sink lambda captures nothing, so the fixture reaches it as the context pointer. Kind
        // 0 goes to trace and any other kind to uncaught. Text is appended by its length and does
        // not have to end in a null character.
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<ScriptLookupTest*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
            },
            this);
    }
    // This body runs before the members and the base class are destroyed. The loaded files are let
    // go first, while the VM can still be used, and the sink is removed because it points at this
    // object, whose strings are about to go.
    ~ScriptLookupTest() override {
        files.clear();
        vm->SetOutputSink(nullptr, nullptr);
    }

    // Finishes the builder, parses the bytes and loads the result; run says whether the last
    // script is executed at once. A parse failure is recorded without stopping the test, while a
    // load that yields no file returns false, which is why callers wrap this in ASSERT_TRUE.
    bool Load(AbcBuilder& b, bool run) {
        reads.push_back(ReadAbc(b.Finish()));
        EXPECT_TRUE(reads.back().ok);
        GCPtr<VMAbcFile> file;
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), nullptr, run));
        if (!file)
            return false;
        // Kept so that a test can reach the file it has just loaded as files.back().
        files.push_back(file);
        return true;
    }

public:
    // Opens a script initialiser. Local 0 is the global object there, and pushing it makes it
    // scope object 0, which DefineClass relies on. The code is returned so that the caller can go
    // on appending to it.
    static AbcCode& Enter(AbcMethod& m) { return m.Code().GetLocal0().PushScope(); }

    // trace(text) in code c.
    static void Trace(AbcBuilder& b, AbcCode& c, const char* text) {
        // The receiver found for trace has to lie beneath the text on the stack. CallPropVoid
        // consumes both and drops the result, so the stack is left as it was and this can be
        // emitted between any two statements.
        uint32_t traceName = b.QName("", "trace");
        c.FindPropStrict(traceName).PushString(text).CallPropVoid(traceName, 1);
    }

    // The class object of cls (parent Object) made and stored under name in the script's global.
    static void DefineClass(AbcBuilder& b, AbcCode& c, uint32_t name, uint32_t cls) {
        // The global is pushed first because InitProperty at the end needs it beneath the new
        // class. Object is pushed as a scope while NewClass runs, so that the class captures it,
        // and once more as the base class operand. PopScope then restores the scope stack. The
        // code must already have the global as its first scope, as Enter arranges.
        uint32_t object = b.QName("", "Object");
        c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(cls).PopScope().InitProperty(
            name);
    }

    // A script method whose body runs body inside try { } and traces the caught error's id.
    static AbcMethod TracingErrorId(AbcBuilder& b, void (*body)(AbcBuilder&, AbcCode&)) {
        // The body is a plain function pointer, so a lambda passed here cannot capture. It asks
        // the builder for its names again, or reads statics.
        uint32_t traceName = b.QName("", "trace"), error = b.QName("", "Error");
        uint32_t errorId = b.QName("", "errorID"), e = b.QName("", "e");
        AbcMethod m = b.Method();
        AbcCode& c = m.Code();
        AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
        // The protected range runs from the label from to the label to and covers the body alone.
        // The "no error" trace comes after it and is reached only when nothing was thrown.
        c.GetLocal0().PushScope().Label(from);
        body(b, c);
        c.Label(to);
        Trace(b, c, "no error");
        c.ReturnVoid();
        // The handler starts with just the caught error on the stack. It is parked in local 1 so
        // that the receiver of trace can be pushed first and the id read on top of it.
        c.Label(handler).SetLocal(1).FindPropStrict(traceName).GetLocal(1).GetProperty(errorId);
        c.CallPropVoid(traceName, 1).ReturnVoid();
        // The handler is limited to Error and its subclasses. A thrown value of another kind, such
        // as a string, passes it by and leaves the method.
        m.Exception(from, to, handler, error, e);
        return m;
    }

protected:
    // Text traced by scripts, one line per call, in the order the calls ran; tests compare the
    // whole string, so order and repetition are checked as well.
    std::string trace;
    // Output of any kind other than 0; tests expect it to be empty when no error escaped a script.
    std::string uncaught;
    // Parse results stay here for the life of the fixture, because the loaded files are made from
    // them.
    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
};

// Three scripts: p.A in the first, f() in the second, the last uses both. Each initialiser runs
// once, when one of its definitions is first reached.
void BuildThreeScripts(AbcBuilder& b) {
    uint32_t object = b.QName("", "Object"), aName = b.QName("p", "A"), fName = b.QName("", "f");
    // The third argument is the instance constructor and the fourth the static initialiser; both
    // are empty bodies here, so making an A traces nothing of its own.
    AbcClass a = b.Class(aName, object, b.Method().WithBody(), b.Method().WithBody());

    AbcMethod s0 = b.Method();
    AbcCode& c0 = s0.Code().GetLocal0().PushScope();
    ScriptLookupTest::Trace(b, c0, "init0");
    ScriptLookupTest::DefineClass(b, c0, aName, a);
    c0.ReturnVoid();
    // The class trait announces p.A as soon as the file is loaded, before the initialiser has
    // stored anything in it. A look-up can therefore tell which script to run to get the class.
    b.Script(s0).Traits().Class(aName, a);

    AbcMethod f = b.Method();
    f.Code().PushString("f").ReturnValue();
    AbcMethod s1 = b.Method();
    AbcCode& c1 = s1.Code().GetLocal0().PushScope();
    ScriptLookupTest::Trace(b, c1, "init1");
    c1.ReturnVoid();
    // f is a method trait and needs no code in the initialiser to define it, yet reaching it still
    // runs the script, which shows as "init1".
    b.Script(s1).Traits().Method(fName, f);

    uint32_t traceName = b.QName("", "trace");
    AbcMethod main = b.Method();
    AbcCode& c = main.Code().GetLocal0().PushScope();
    ScriptLookupTest::Trace(b, c, "main");
    // Nothing before this touches p.A, so finding the name here runs the first script. That places
    // "init0" after "main" and before "made".
    c.FindPropStrict(aName).ConstructProp(aName, 0).Pop();
    ScriptLookupTest::Trace(b, c, "made");
    // The first look-up of f runs the second script, so "init1" is printed before the result of f
    // reaches trace. The same statement again must print only "f".
    c.FindPropStrict(traceName).FindPropStrict(fName).CallProperty(fName, 0).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).FindPropStrict(fName).CallProperty(fName, 0).CallPropVoid(traceName, 1);
    // A second use of p.A after its script has run; a repeated initialiser would add another
    // "init0" at the end.
    c.FindPropStrict(aName).ConstructProp(aName, 0).Pop().ReturnVoid();
    // Added last because loading with run set executes the last script only. The other two wait
    // for a look-up.
    b.Script(main);
}

TEST_F(ScriptLookupTest, EveryScriptRunsOnceWhenItsDefinitionIsFirstReached) {
    AbcBuilder b;
    BuildThreeScripts(b);
    ASSERT_TRUE(Load(b, true));
    // Neither initialiser runs during loading: "main" comes first, "init0" at the first use of p.A
    // and "init1" at the first use of f. Both repeated uses add no further init line.
    EXPECT_EQ(trace, "main\ninit0\nmade\ninit1\nf\nf\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptLookupTest, AClassFoundByNameRunsItsScriptFirst) {
    AbcBuilder b;
    BuildThreeScripts(b);
    // Loaded without running: no script has run.
    ASSERT_TRUE(Load(b, false));
    EXPECT_EQ(trace, "");

    const char* dotted = "p.A";
    Class* a = vm->FindClassByName(dotted, strlen(dotted), nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(trace, "init0\n");
    // The traits name is the local name alone, without the package p.
    EXPECT_STREQ(a->GetClassTraits()->GetInstanceTraits()->GetName().ToCStr(), "A");
    // The other spelling finds the same class; its script does not run again.
    EXPECT_EQ(vm->FindClassByName("p::A", 4, nullptr), a);
    EXPECT_EQ(trace, "init0\n");

    // Absent: null from the finder, ReferenceError 1065 from the getter.
    EXPECT_EQ(vm->FindClassByName("p.Missing", 9, nullptr), nullptr);
    // The plain finder reports absence by its null result only and leaves no error behind, unlike
    // the getter below.
    EXPECT_FALSE(vm->IsExceptionPending());
    AS3Value out;
    EXPECT_FALSE(vm->GetClassByName(Str("p.Missing"), nullptr, out));
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kReferenceError);
    EXPECT_EQ(TakeError(), 1065);
    ASSERT_TRUE(vm->GetClassByName(Str("p.A"), nullptr, out));
    // The value handed out is the class object itself, the same pointer the finder returned.
    EXPECT_EQ(out.AsObject(), static_cast<GCObject*>(a));

    // The built-in classes and the untyped name.
    EXPECT_EQ(vm->FindClassByName("Array", 5, nullptr), vm->GetArrayClass());
    // The class object and the built-in traits table are filled separately from the caller's view,
    // so the two accessors are checked against one another.
    EXPECT_EQ(vm->GetArrayClass()->GetClassTraits(), vm->GetBuiltinClassTraits(VM::kClassArray));
    EXPECT_EQ(vm->GetIntClass()->GetClassTraits(), vm->GetBuiltinClassTraits(VM::kClassInt));
}

TEST_F(ScriptLookupTest, VectorNamesFindTheirSpecialisations) {
    AbcBuilder b;
    BuildThreeScripts(b);
    // Loaded without running, so an "init0" in the trace can come only from the look-ups below.
    ASSERT_TRUE(Load(b, false));
    // The table covers built-in specialisations, ones made on demand for a script class and for a
    // nested vector, an element that does not exist, and text that is empty or unclosed between
    // the brackets.
    struct Case {
        const char* name;
        VM::BuiltinClass builtin; // kBuiltinClassCount: a made specialisation
        bool found;
    } cases[] = {
        {"Vector.<int>", VM::kClassVectorInt, true},
        {"Vector.<uint>", VM::kClassVectorUInt, true},
        {"Vector.<Number>", VM::kClassVectorDouble, true},
        {"Vector.<String>", VM::kClassVectorString, true},
        {"Vector.<p.A>", VM::kBuiltinClassCount, true},
        {"Vector.<Vector.<Number>>", VM::kBuiltinClassCount, true},
        {"Vector.<p.Missing>", VM::kBuiltinClassCount, false},
        {"Vector.<>", VM::kBuiltinClassCount, false},
        {"Vector.<int", VM::kBuiltinClassCount, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Class* found = vm->FindClassByName(c.name, strlen(c.name), nullptr);
        // Checked before the found and not-found cases part, since a missing element or malformed
        // text must not leave an error pending either.
        EXPECT_FALSE(vm->IsExceptionPending());
        if (!c.found) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        // Built-in specialisations are matched by their traits. A specialisation made on demand
        // has no constant to compare with, so the test only requires that it is not the plain
        // Vector class.
        if (c.builtin != VM::kBuiltinClassCount)
            EXPECT_EQ(found->GetClassTraits(), vm->GetBuiltinClassTraits(c.builtin));
        else
            EXPECT_NE(found, vm->GetVectorClass());
    }
    // A specialisation is made once: the same name finds the same class.
    EXPECT_EQ(vm->FindClassByName("Vector.<p.A>", 12, nullptr),
              vm->FindClassByName("Vector.<p.A>", 12, nullptr));
    // Finding the element class ran its script.
    EXPECT_EQ(trace, "init0\n");
}

TEST_F(ScriptLookupTest, GetDefinitionByNameRunsTheDefiningScript) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), bName = b.QName("q", "B"), traceName = b.QName("", "trace");
    uint32_t getDef = b.QName("flash.utils", "getDefinitionByName");
    AbcClass cls = b.Class(bName, object, b.Method().WithBody(), b.Method().WithBody());
    AbcMethod s0 = b.Method();
    AbcCode& c0 = Enter(s0);
    Trace(b, c0, "init0");
    DefineClass(b, c0, bName, cls);
    c0.ReturnVoid();
    // The class trait on this script is what leads getDefinitionByName from the text "q.B" to the
    // initialiser that makes the class.
    b.Script(s0).Traits().Class(bName, cls);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // Two receivers are stacked, trace's below getDefinitionByName's. The inner call replaces its
    // own receiver and argument with the class, which then becomes the argument of trace. Main
    // refers to q.B only through this string, so "init0" must come from the call itself.
    c.FindPropStrict(traceName).FindPropStrict(getDef).PushString("q.B").CallProperty(getDef, 1);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main);

    ASSERT_TRUE(Load(b, true));
    EXPECT_EQ(trace, "init0\n[class B]\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptLookupTest, AClosureTakenThroughSuperCallsTheBaseMethod) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), baseName = b.QName("", "Base"),
             derivedName = b.QName("", "Derived");
    uint32_t f = b.QName("", "f"), g = b.QName("", "g"), traceName = b.QName("", "trace");
    AbcMethod baseInit = b.Method();
    // A constructor hands this to the base constructor with no arguments; Derived does the same
    // further down.
    baseInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcMethod baseF = b.Method();
    baseF.Code().PushString("base").ReturnValue();
    AbcClass base = b.Class(baseName, object, baseInit, b.Method().WithBody());
    base.Instance().Method(f, baseF);

    AbcMethod derivedInit = b.Method();
    derivedInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcMethod derivedF = b.Method();
    derivedF.Code().PushString("derived").ReturnValue();
    // g(): var h = super.f; return h() + "," + this.f()
    AbcMethod derivedG = b.Method();
    // The closure is taken from the base class although this is a Derived, and is kept in local 1
    // so that it can be called as an ordinary value.
    derivedG.Code().GetLocal0().GetSuper(f).SetLocal(1);
    // Call needs a receiver operand under its arguments, and the global object fills that place.
    // The result is "base", joined with a comma.
    derivedG.Code().GetLocal(1).GetGlobalScope().Call(0).PushString(",").Add();
    // The ordinary call on this finds the override and gives "derived", so g returns
    // "base,derived".
    derivedG.Code().GetLocal0().CallProperty(f, 0).Add().ReturnValue();
    AbcClass derived = b.Class(derivedName, baseName, derivedInit, b.Method().WithBody());
    // The attribute applies to the trait added just before it and marks f as an override of the
    // method in Base; g is new in Derived and has none.
    derived.Instance().Method(f, derivedF).Attributes(0x20).Method(g, derivedG);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    DefineClass(b, c, baseName, base);
    // DefineClass only handles a parent of Object, so Derived is made by hand. Object and then
    // Base are pushed as scopes, outermost ancestor first, and Base is pushed again as the base
    // class operand. Base must already be stored in the global for these reads, and the two
    // PopScope calls undo the two pushes.
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(baseName).PushScope().GetLex(baseName);
    c.NewClass(derived).PopScope().PopScope().InitProperty(derivedName);
    c.FindPropStrict(traceName).FindPropStrict(derivedName).ConstructProp(derivedName, 0).CallProperty(g, 0);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main).Traits().Class(baseName, base).Class(derivedName, derived);

    ASSERT_TRUE(Load(b, true));
    EXPECT_EQ(trace, "base,derived\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptLookupTest, ClassTypedSlotsCoerceWritesAndKeepNamespacesAndNullStrings) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), holderName = b.QName("", "Holder");
    uint32_t errorType = b.QName("", "Error"), nsType = b.QName("", "Namespace"),
             stringType = b.QName("", "String");
    uint32_t e = b.QName("", "e"), n = b.QName("", "n"), s = b.QName("", "s"), uri = b.QName("", "uri");
    uint32_t traceName = b.QName("", "trace"), holder = b.QName("", "holder");
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass cls = b.Class(holderName, object, init, b.Method().WithBody());
    // Three slots with class types and no initial value, so each starts out as null.
    cls.Instance().Slot(e, errorType).Slot(n, nsType).Slot(s, stringType);

    // Each case on a fresh Holder in the global slot holder.
    auto wrongObject = [](AbcBuilder& b, AbcCode& c) {
        c.GetLex(b.QName("", "holder")).FindPropStrict(b.QName("", "Object"));
        c.ConstructProp(b.QName("", "Object"), 0).SetProperty(b.QName("", "e"));
    };
    // The slot does not turn a string into an Error; it is refused just like the plain object.
    auto wrongString = [](AbcBuilder& b, AbcCode& c) {
        c.GetLex(b.QName("", "holder")).PushString("text").SetProperty(b.QName("", "e"));
    };
    // RangeError extends Error, so a typed slot has to accept this subclass instance.
    auto rightError = [](AbcBuilder& b, AbcCode& c) {
        uint32_t rangeError = b.QName("", "RangeError");
        c.GetLex(b.QName("", "holder")).FindPropStrict(rangeError).ConstructProp(rangeError, 0);
        c.SetProperty(b.QName("", "e"));
    };
    AbcMethod tryObject = TracingErrorId(b, wrongObject);
    AbcMethod tryString = TracingErrorId(b, wrongString);
    AbcMethod tryError = TracingErrorId(b, rightError);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    DefineClass(b, c, holderName, cls);
    // The object goes into the global slot before any of the functions below is called, because
    // they find it by the name holder.
    c.FindProperty(holder).FindPropStrict(holderName).ConstructProp(holderName, 0).SetProperty(holder);
    // The global object is passed as this because the called bodies push local 0 as their scope.
    c.NewFunction(tryObject).GetGlobalScope().Call(0).Pop();
    c.NewFunction(tryString).GetGlobalScope().Call(0).Pop();
    c.NewFunction(tryError).GetGlobalScope().Call(0).Pop();
    // An unset String field is null; a namespace written to a Namespace field reads back.
    c.FindPropStrict(traceName).GetLex(holder).GetProperty(s).PushNull().StrictEquals().CallPropVoid(
        traceName, 1);
    // The namespace is pushed as a constant and read back through its uri property, so a slot that
    // had replaced it with null or another value would not print "urn:kept".
    c.GetLex(holder).PushNamespace(b.Namespace(kAbcNsNamespace, "urn:kept")).SetProperty(n);
    c.FindPropStrict(traceName).GetLex(holder).GetProperty(n).GetProperty(uri).CallPropVoid(traceName, 1);
    // null written to a String field stays null.
    c.GetLex(holder).PushString("x").SetProperty(s).GetLex(holder).PushNull().SetProperty(s);
    // The field held "x" just before the null write. A true here shows that the write took effect
    // and that null was not converted to the text "null".
    c.FindPropStrict(traceName).GetLex(holder).GetProperty(s).PushNull().StrictEquals().CallPropVoid(
        traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Class(holderName, cls).Slot(holder);

    ASSERT_TRUE(Load(b, true));
    // The first three lines are the writes of an object, a string and a RangeError to the Error
    // slot; the last three are the unset String, the namespace uri and the String set back to
    // null.
    EXPECT_EQ(trace, "1034\n1034\nno error\ntrue\nurn:kept\ntrue\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptLookupTest, QNamesWithTheSameUriAndNameAreEqual) {
    AbcBuilder b;
    uint32_t qname = b.QName("", "QName"), traceName = b.QName("", "trace");
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // Emits code that leaves one new QName on the stack. It captures c and works while the program
    // is being assembled, not while it runs.
    auto make = [&](const char* uri, const char* name) {
        c.FindPropStrict(qname).PushString(uri).PushString(name).ConstructProp(qname, 2);
    };
    struct Case {
        const char* uri1;
        const char* name1;
        const char* uri2;
        const char* name2;
    } cases[] = {{"a", "b", "a", "b"}, {"a", "b", "a", "c"}, {"a", "b", "x", "b"}};
    // Each pair builds two separate objects, so comparing by identity would answer false even for
    // the first. The other pairs differ in the name alone and in the uri alone.
    for (const Case& k : cases) {
        c.FindPropStrict(traceName);
        make(k.uri1, k.name1);
        make(k.uri2, k.name2);
        c.Equals().CallPropVoid(traceName, 1);
    }
    c.ReturnVoid();
    b.Script(main);

    ASSERT_TRUE(Load(b, true));
    EXPECT_EQ(trace, "true\nfalse\nfalse\n");
    EXPECT_EQ(uncaught, "");
}

TEST_F(ScriptLookupTest, ABranchIntoAnInstructionIsRefusedWith1021) {
    AbcBuilder b;
    uint32_t broken = b.QName("", "broken");
    // A jump one byte into the pushshort that follows it.
    AbcMethod bad = b.Method();
    // A jump offset counts from the end of the jump itself. Offset 0 would be the pushshort
    // opcode, so offset 1 is the first byte of its operand, which is not the start of an
    // instruction.
    bad.Code().Op(0x10).S24(1).PushShort(300).Pop().ReturnVoid();
    auto call = [](AbcBuilder& b, AbcCode& c) {
        // The broken method is called from inside the try range, so the error its code raises is
        // caught there and its id traced. Loading the file and running main still succeed.
        c.FindPropStrict(b.QName("", "broken")).CallPropVoid(b.QName("", "broken"), 0);
    };
    AbcMethod tryCall = TracingErrorId(b, call);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.NewFunction(tryCall).GetGlobalScope().Call(0).Pop().ReturnVoid();
    b.Script(main).Traits().Method(broken, bad);

    ASSERT_TRUE(Load(b, true));
    EXPECT_EQ(trace, "1021\n");
}

TEST_F(ScriptLookupTest, NativeMethodsCheckTheirArgumentCount) {
    AbcBuilder b;
    // localeCompare takes one argument besides the string it is called on; two are given.
    auto tooMany = [](AbcBuilder& b, AbcCode& c) {
        uint32_t compare = b.QName("", "localeCompare");
        c.PushString("abc").PushString("a").PushString("b").CallPropVoid(compare, 2);
    };
    // The other end of the range: Math.abs is called without the argument it needs.
    auto tooFew = [](AbcBuilder& b, AbcCode& c) {
        uint32_t math = b.QName("", "Math"), abs = b.QName("", "abs");
        c.GetLex(math).CallPropVoid(abs, 0);
    };
    // The same native method as in the first case, now with an accepted count, which shows that
    // the check does not refuse correct calls.
    auto inRange = [](AbcBuilder& b, AbcCode& c) {
        uint32_t compare = b.QName("", "localeCompare");
        c.PushString("abc").PushString("a").CallPropVoid(compare, 1);
    };
    AbcMethod m1 = TracingErrorId(b, tooMany), m2 = TracingErrorId(b, tooFew),
              m3 = TracingErrorId(b, inRange);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    for (uint32_t m : {m1.Index(), m2.Index(), m3.Index()})
        c.NewFunction(m).GetGlobalScope().Call(0).Pop();
    c.ReturnVoid();
    b.Script(main);

    ASSERT_TRUE(Load(b, true));
    EXPECT_EQ(trace, "1063\n1063\nno error\n");
}

// new of a value that is no constructor (undefined, null, a primitive, a plain object, the
// global object) raises TypeError 1007.
TEST_F(ScriptLookupTest, ConstructingWhatIsNoConstructorRaises1007) {
    AbcBuilder b;
    uint32_t v = b.QName("", "v");
    auto constructV = [](AbcBuilder& b, AbcCode& c) {
        uint32_t v = b.QName("", "v");
        // ConstructProp reads the value from the slot v and constructs it in one step, so one
        // method serves whatever main has stored there.
        c.FindPropStrict(v).ConstructProp(v, 0).Pop();
    };
    // Here the value is taken straight from the stack and no name is involved, which covers the
    // second way of constructing.
    auto constructGlobal = [](AbcBuilder&, AbcCode& c) { c.GetGlobalScope().Construct(0).Pop(); };
    AbcMethod viaName = TracingErrorId(b, constructV), viaValue = TracingErrorId(b, constructGlobal);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // Emits one round: the owner of v is found, push leaves the value above it, SetProperty stores
    // it, and the function that constructs v is called. Each round overwrites the value of the one
    // before.
    auto attempt = [&](void (*push)(AbcBuilder&, AbcCode&)) {
        c.FindProperty(v);
        push(b, c);
        c.SetProperty(v).NewFunction(viaName).GetGlobalScope().Call(0).Pop();
    };
    attempt([](AbcBuilder&, AbcCode& c) { c.PushUndefined(); });
    attempt([](AbcBuilder&, AbcCode& c) { c.PushNull(); });
    attempt([](AbcBuilder&, AbcCode& c) { c.PushString(""); });
    attempt([](AbcBuilder&, AbcCode& c) { c.PushTrue(); });
    attempt([](AbcBuilder& b, AbcCode& c) {
        uint32_t object = b.QName("", "Object");
        c.FindPropStrict(object).ConstructProp(object, 0);
    });
    c.NewFunction(viaValue).GetGlobalScope().Call(0).Pop().ReturnVoid();
    b.Script(main).Traits().Slot(v);

    ASSERT_TRUE(Load(b, true));
    // Five lines from the values stored in v and one from the global object.
    EXPECT_EQ(trace, "1007\n1007\n1007\n1007\n1007\n1007\n");
    EXPECT_EQ(uncaught, "");
}

// Two files define a function of one name: each file's code finds its own definition, not the
// one of the file loaded first.
TEST_F(ScriptLookupTest, AFileFindsItsOwnScriptDefinitionsFirst) {
    auto build = [](AbcBuilder& b, const char* answer) {
        uint32_t who = b.QName("", "who"), traceName = b.QName("", "trace");
        AbcMethod fn = b.Method();
        fn.Code().PushString(answer).ReturnValue();
        AbcMethod main = b.Method();
        AbcCode& c = Enter(main);
        // The function is reached in two ways, as a call by name here and as a value read with
        // getlex below, since the two are separate instructions that both have to pick the file's
        // own definition.
        c.FindPropStrict(traceName).FindPropStrict(who).CallProperty(who, 0).CallPropVoid(traceName, 1);
        c.FindPropStrict(traceName)
            .GetLex(who)
            .GetGlobalScope()
            .Call(0)
            .CallPropVoid(traceName, 1)
            .ReturnVoid();
        b.Script(main).Traits().Method(who, fn);
    };
    AbcBuilder one, two;
    build(one, "one");
    build(two, "two");
    // The order matters: when the second file runs, a definition of who already exists from the
    // first. Taking that one would print "one" four times.
    ASSERT_TRUE(Load(one, true));
    ASSERT_TRUE(Load(two, true));
    EXPECT_EQ(trace, "one\none\ntwo\ntwo\n");
    EXPECT_EQ(uncaught, "");
}

// Native code constructing by class: a failure (no class, a constructor that throws) is a false
// answer with a null result and nothing pending.
TEST_F(ScriptLookupTest, NativeConstructionContainsItsFailures) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), thrower = b.QName("", "Thrower");
    AbcMethod init = b.Method();
    // The constructor throws a string and not an Error, so the native side has to contain thrown
    // values of any type.
    init.Code().PushString("refused").Throw();
    AbcClass cls = b.Class(thrower, object, init, b.Method().WithBody());
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    DefineClass(b, c, thrower, cls);
    c.ReturnVoid();
    b.Script(main).Traits().Class(thrower, cls);
    ASSERT_TRUE(Load(b, true));

    GCPtr<AS3Object> made;
    AS3Value message(Str("m"));
    ASSERT_TRUE(vm->ConstructByClassName(made, "RangeError", 1, &message));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->GetTraitsName().ToCStr(), "RangeError");
    // made still holds the RangeError from the successful call, so the null check after this
    // proves that a failure clears the result.
    EXPECT_FALSE(vm->ConstructByClassName(made, "NoSuchClass", 0, nullptr));
    EXPECT_FALSE(made);
    // Filled with an arbitrary object, here the class itself, so that the empty pointer afterwards
    // can only come from the failed construction.
    made = static_cast<AS3Object*>(vm->FindClassByName("Thrower", 7, nullptr));
    EXPECT_FALSE(vm->ConstructInstance(made, vm->FindClassByName("Thrower", 7, nullptr), 0, nullptr));
    EXPECT_FALSE(made);
    EXPECT_FALSE(vm->IsExceptionPending());
    // The frames entered for the throwing constructor have to be unwound as well, not just its
    // exception dropped.
    EXPECT_EQ(vm->GetFrameDepth(), 0u);
}

// A script method given more arguments than it declares raises ArgumentError 1063 unless it
// takes a rest list, reads its arguments object or is marked to ignore the rest.
TEST_F(ScriptLookupTest, ScriptMethodsRefuseExtraArgumentsUnlessTheyTakeThem) {
    AbcBuilder b;
    const char* names[] = {"plain", "rest", "ignore", "args"};
    // Paired by index with names: 0x00 is the plain method, 0x04 takes a rest list, 0x10 ignores
    // extra arguments and 0x01 reads its arguments object.
    const uint8_t flags[] = {0x00, 0x04, 0x10, 0x01};
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    // The script is created before main has its code, because the loop below needs its traits; the
    // instructions are appended to c afterwards.
    AbcScript script = b.Script(main);
    for (int i = 0; i < 4; ++i) {
        // Type index 0 leaves the single parameter untyped, so of the two arguments passed below
        // exactly one is extra.
        AbcMethod fn = b.Method().Params({0}).Flags(flags[i]);
        fn.Code().PushString(names[i]).ReturnValue();
        script.Traits().Method(b.QName("", names[i]), fn);
    }
    // The body builder takes no capture: the name travels through a static.
    static const char* current = nullptr;
    auto body = [](AbcBuilder& b, AbcCode& c) {
        uint32_t fn = b.QName("", current), traceName = b.QName("", "trace");
        c.FindPropStrict(traceName).FindPropStrict(fn).PushByte(1).PushByte(2).CallProperty(fn, 2);
        c.CallPropVoid(traceName, 1);
    };
    for (const char* name : names) {
        // TracingErrorId calls body at once, during assembly, so the name has to be set just
        // before it. Nothing reads the static when the byte code runs.
        current = name;
        AbcMethod m = TracingErrorId(b, body);
        c.NewFunction(m).GetGlobalScope().Call(0).Pop();
    }
    c.ReturnVoid();

    ASSERT_TRUE(Load(b, true));
    // The plain method fails before returning and gives one line. Each of the other three gives
    // two: its own name, then "no error".
    EXPECT_EQ(trace, "1063\nrest\nno error\nignore\nno error\nargs\nno error\n");
    EXPECT_EQ(uncaught, "");
}

// A function closure takes any count: extra arguments are dropped, a missing untyped one is
// undefined. A method missing an untyped argument raises ArgumentError 1063.
TEST_F(ScriptLookupTest, FunctionClosuresTakeAnyCountMethodsNeedTheirParameters) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), one = b.QName("", "one");
    // The closure and the method have the same parameter and the same body, so the way they are
    // called is what sets their results apart.
    AbcMethod closure = b.Method().Params({0});
    closure.Code().GetLocal(1).ReturnValue();
    AbcMethod method = b.Method().Params({0});
    method.Code().GetLocal(1).ReturnValue();
    auto missing = [](AbcBuilder& b, AbcCode& c) {
        uint32_t one = b.QName("", "one");
        c.FindPropStrict(one).CallPropVoid(one, 0);
    };
    AbcMethod tryMissing = TracingErrorId(b, missing);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.NewFunction(closure).SetLocal(1);
    // Two arguments for one parameter: "a" fills it and "b" is dropped, so "a" is returned.
    c.FindPropStrict(traceName).GetLocal(1).GetGlobalScope().PushString("a").PushString("b").Call(2);
    c.CallPropVoid(traceName, 1);
    // With no argument the parameter reads as undefined, and no error is raised.
    c.FindPropStrict(traceName).GetLocal(1).GetGlobalScope().Call(0).CallPropVoid(traceName, 1);
    c.NewFunction(tryMissing).GetGlobalScope().Call(0).Pop().ReturnVoid();
    b.Script(main).Traits().Method(one, method);

    ASSERT_TRUE(Load(b, true));
    EXPECT_EQ(trace, "a\nundefined\n1063\n");
    EXPECT_EQ(uncaught, "");
}

// The method-table entry of a method of byte code names the traits that defined it, so the
// entry itself can be called; so can a method-table value read from those traits.
TEST_F(ScriptLookupTest, MethodIndexValuesCarryTheirTraitsAndCanBeCalled) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), aName = b.QName("", "A"), f = b.QName("", "f");
    uint32_t tag = b.QName("", "tag");
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    // Returns "f:" + this.tag + ":" + argument. Reading tag makes the result depend on the
    // receiver, so a call with a wrong this would show up in the text.
    AbcMethod fn = b.Method().Params({0});
    fn.Code()
        .PushString("f:")
        .GetLocal0()
        .GetProperty(tag)
        .Add()
        .PushString(":")
        .Add()
        .GetLocal(1)
        .Add()
        .ReturnValue();
    AbcClass cls = b.Class(aName, object, init, b.Method().WithBody());
    // The slot is untyped and starts as "t", so a new instance needs no constructor code to set
    // it.
    cls.Instance().Slot(tag, 0, 0, b.StringValue("t")).Method(f, fn);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    DefineClass(b, c, aName, cls);
    c.ReturnVoid();
    b.Script(main).Traits().Class(aName, cls);
    ASSERT_TRUE(Load(b, true));

    Class* a = vm->FindClassByName("A", 1, nullptr);
    ASSERT_NE(a, nullptr);
    AS3Value instance;
    ASSERT_TRUE(vm->Construct(AS3Value(static_cast<GCObject*>(a)), instance, 0, nullptr));
    InstanceTraits* it = a->GetClassTraits()->GetInstanceTraits();
    VTable* table = it->GetVTable();
    ASSERT_NE(table, nullptr);
    int64_t index = -1;
    // The name is resolved against the instance traits and not the class, since f is an instance
    // method. The slot found holds the position of the method in the table.
    SlotInfo* slot = vm->ResolveMultiname(it, Name("f"), index, nullptr);
    ASSERT_NE(slot, nullptr);
    const AS3Value& entry = (*table)[size_t(slot->valueIndex)];
    // The raw entry holds a method index, which alone would not say which class it belongs to; the
    // traits stored beside it supply that.
    ASSERT_EQ(entry.GetKind(), AS3Value::kMethodIndex);
    EXPECT_EQ(entry.GetMethodTraits(), static_cast<GCObject*>(it));
    AS3Value arg(Str("x")), result;
    // The instance goes in as this and "x" as the argument, so with tag "t" the answer is "f:t:x".
    // The "?" fallback makes a result that is not a string fail the comparison.
    ASSERT_TRUE(vm->CallFunction(entry, instance, result, 1, &arg));
    EXPECT_STREQ(result.IsString() ? RIr::ASString(result.AsStringNode()).ToCStr() : "?", "f:t:x");
    AS3Value read;
    // Reading through the table gives a different kind of value, which refers to a place in the
    // table instead of a method. It carries the same traits and must give the same answer when
    // called.
    table->GetMethodValue(read, slot->valueIndex);
    ASSERT_EQ(read.GetKind(), AS3Value::kVTableIndex);
    EXPECT_EQ(read.GetMethodTraits(), static_cast<GCObject*>(it));
    ASSERT_TRUE(vm->CallFunction(read, instance, result, 1, &arg));
    EXPECT_STREQ(result.IsString() ? RIr::ASString(result.AsStringNode()).ToCStr() : "?", "f:t:x");
    EXPECT_FALSE(vm->IsExceptionPending());
}

// A type name ("Vector.<T>") names the class applytype makes for the same element, which is the
// class the text "Vector.<T>" finds; an undefined element, "*" or a base other than Vector names
// none.
TEST_F(ScriptLookupTest, VectorTypeNamesNameTheAppliedClass) {
    AbcBuilder b;
    uint32_t vector = b.QName("__AS3__.vec", "Vector"), intType = b.QName("", "int");
    // Used both as a case of its own and as the element of the nested names below.
    uint32_t innerInts = b.TypeName(vector, {intType});
    struct Case {
        uint32_t name;
        const char* text; // null: no class
    } cases[] = {
        {innerInts, "Vector.<int>"},
        {b.TypeName(vector, {b.QName("", "uint")}), "Vector.<uint>"},
        {b.TypeName(vector, {b.QName("", "Number")}), "Vector.<Number>"},
        {b.TypeName(vector, {b.QName("", "String")}), "Vector.<String>"},
        {b.TypeName(vector, {b.QName("", "Error")}), "Vector.<Error>"},
        {b.TypeName(vector, {innerInts}), "Vector.<Vector.<int>>"},
        {b.TypeName(vector, {b.TypeName(vector, {innerInts})}), "Vector.<Vector.<Vector.<int>>>"},
        {b.TypeName(vector, {b.QName("", "Object")}), "Vector.<Object>"},
        // Vector.<*> takes vectors of every object element: no one class stands for it.
        {b.TypeName(vector, {0}), nullptr},
        {b.TypeName(vector, {b.QName("", "NoSuchClass")}), nullptr},
        {b.TypeName(b.QName("", "Array"), {intType}), nullptr},
        {b.TypeName(vector, {b.TypeName(vector, {b.QName("", "NoSuchClass")})}), nullptr},
    };
    // The script does nothing; the file is loaded for its constant pool, where the type names
    // above live.
    AbcMethod main = b.Method();
    Enter(main).ReturnVoid();
    b.Script(main);
    ASSERT_TRUE(Load(b, true));

    // Where text is given, the class found by that text sets the expected traits, so both routes
    // must end at the same pointer and not merely at equal names. Without text the expected answer
    // is null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no class");
        ClassTraits* expected = nullptr;
        if (c.text) {
            Class* found = vm->FindClassByName(c.text, strlen(c.text), nullptr);
            ASSERT_NE(found, nullptr);
            expected = found->GetClassTraits();
        }
        EXPECT_EQ(vm->GetClassTraitsOfAbcName(*files.back(), c.name), expected);
    }
    // Name index 0 stands for any type and so names no class either.
    EXPECT_EQ(vm->GetClassTraitsOfAbcName(*files.back(), 0), nullptr);
    // None of the unresolved names may leave an error pending; the question simply has no answer.
    EXPECT_FALSE(vm->IsExceptionPending());
}

// Translated code with type names as compilers emit them: coerce and istype of a Vector.<Number>
// made by applytype, a parameter typed Vector.<Number>, and the errors of values of another
// class (TypeError 1034) and of an element class that is not defined (ReferenceError 1069).
TEST_F(ScriptLookupTest, CoerceIsTypeAndTypedParametersAcceptVectorTypeNames) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), takes = b.QName("", "takes");
    uint32_t vecNumber = b.TypeName(b.QName("__AS3__.vec", "Vector"), {b.QName("", "Number")});
    // The body traces "ok", so the trace shows whether it was entered or the argument was refused
    // beforehand.
    AbcMethod takesBody = b.Method().Params({vecNumber});
    Trace(b, takesBody.Code(), "ok");
    takesBody.Code().ReturnVoid();

    // Vector.<T> made through applytype, T given by name.
    static auto newVector = [](AbcBuilder& b, AbcCode& c, const char* element) {
        c.GetLex(b.QName("__AS3__.vec", "Vector")).GetLex(b.QName("", element)).ApplyType(1).Construct(0);
    };
    static auto vecNumberOf = [](AbcBuilder& b) {
        return b.TypeName(b.QName("__AS3__.vec", "Vector"), {b.QName("", "Number")});
    };
    auto sameClass = [](AbcBuilder& b, AbcCode& c) {
        newVector(b, c, "Number");
        c.Coerce(vecNumberOf(b)).Pop();
    };
    auto array = [](AbcBuilder& b, AbcCode& c) { c.NewArray(0).Coerce(vecNumberOf(b)).Pop(); };
    // A vector of int is no vector of Number, although an int value would convert; the element
    // type is part of the class.
    auto otherElement = [](AbcBuilder& b, AbcCode& c) {
        newVector(b, c, "int");
        c.Coerce(vecNumberOf(b)).Pop();
    };
    auto arrayArgument = [](AbcBuilder& b, AbcCode& c) {
        uint32_t takes = b.QName("", "takes");
        c.FindPropStrict(takes).NewArray(0).CallPropVoid(takes, 1);
    };
    auto vectorArgument = [](AbcBuilder& b, AbcCode& c) {
        uint32_t takes = b.QName("", "takes");
        c.FindPropStrict(takes);
        newVector(b, c, "Number");
        c.CallPropVoid(takes, 1);
    };
    // A null would pass a coercion to an existing class, so the error can only come from looking
    // up the element type.
    auto undefinedElement = [](AbcBuilder& b, AbcCode& c) {
        c.PushNull().Coerce(b.TypeName(b.QName("__AS3__.vec", "Vector"), {b.QName("", "NoSuchClass")})).Pop();
    };
    AbcMethod attempts[] = {TracingErrorId(b, sameClass),      TracingErrorId(b, array),
                            TracingErrorId(b, otherElement),   TracingErrorId(b, arrayArgument),
                            TracingErrorId(b, vectorArgument), TracingErrorId(b, undefinedElement)};
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    for (AbcMethod& m : attempts)
        c.NewFunction(m.Index()).GetGlobalScope().Call(0).Pop();
    c.FindPropStrict(traceName);
    // These two run directly in main, outside a try range: istype answers false for another
    // element type and does not raise.
    newVector(b, c, "Number");
    c.IsType(vecNumber).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName);
    newVector(b, c, "Number");
    c.IsType(b.TypeName(b.QName("__AS3__.vec", "Vector"), {b.QName("", "int")})).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Method(takes, takesBody);

    ASSERT_TRUE(Load(b, true));
    // In the order of attempts: the same class passes, then come the array, the int vector and the
    // array argument with 1034. The vector argument prints "ok" and "no error", and the undefined
    // element 1069. The last two lines are the istype answers.
    EXPECT_EQ(trace, "no error\n1034\n1034\n1034\nok\nno error\n1069\ntrue\nfalse\n");
    EXPECT_EQ(uncaught, "");
}

// A parameter typed with an interface takes implementers (and null) only: TypeError 1034 for
// anything else, before the body runs.
TEST_F(ScriptLookupTest, InterfaceTypedParametersTakeImplementersOnly) {
    AbcBuilder b;
    uint32_t takes = b.QName("", "takes");
    // The parameter's type is an interface, so the check has to look at what the argument's class
    // implements, not only at its chain of base classes.
    AbcMethod takesBody = b.Method().Params({b.QName("flash.utils", "IDataInput")});
    Trace(b, takesBody.Code(), "ran");
    takesBody.Code().ReturnVoid();
    auto plainObject = [](AbcBuilder& b, AbcCode& c) {
        uint32_t takes = b.QName("", "takes");
        c.FindPropStrict(takes).NewObject(0).CallPropVoid(takes, 1);
    };
    auto number = [](AbcBuilder& b, AbcCode& c) {
        uint32_t takes = b.QName("", "takes");
        c.FindPropStrict(takes).PushShort(3).CallPropVoid(takes, 1);
    };
    auto implementer = [](AbcBuilder& b, AbcCode& c) {
        uint32_t takes = b.QName("", "takes");
        // ByteArray implements IDataInput, so its instance is accepted and the body runs.
        c.FindPropStrict(takes).GetLex(b.QName("flash.utils", "ByteArray")).Construct(0);
        c.CallPropVoid(takes, 1);
    };
    auto null = [](AbcBuilder& b, AbcCode& c) {
        uint32_t takes = b.QName("", "takes");
        c.FindPropStrict(takes).PushNull().CallPropVoid(takes, 1);
    };
    AbcMethod attempts[] = {TracingErrorId(b, plainObject), TracingErrorId(b, number),
                            TracingErrorId(b, implementer), TracingErrorId(b, null)};
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    for (AbcMethod& m : attempts)
        c.NewFunction(m.Index()).GetGlobalScope().Call(0).Pop();
    c.ReturnVoid();
    b.Script(main).Traits().Method(takes, takesBody);

    ASSERT_TRUE(Load(b, true));
    // "ran" is missing for the object and the number, which shows that both were refused before
    // the body started; the ByteArray and null print it, followed by "no error".
    EXPECT_EQ(trace, "1034\n1034\nran\nno error\nran\nno error\n");
    EXPECT_EQ(uncaught, "");
}

// Calls of a script method on a parameter of a known class and initialising writes of its data
// slot are bound to the method-table index and slot number: an override is still the one called,
// and a null receiver, a wrong argument count and a wrong argument type raise as by name.
TEST_F(ScriptLookupTest, BoundScriptMethodCallsDispatchOverridesAndKeepTheirChecks) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int");
    uint32_t baseName = b.QName("", "Base"), derivedName = b.QName("", "Derived");
    uint32_t f = b.QName("", "f"), v = b.QName("", "v"), traceName = b.QName("", "trace");
    uint32_t callF = b.QName("", "callF"), callTooMany = b.QName("", "callTooMany"),
             callWrongType = b.QName("", "callWrongType"), initV = b.QName("", "initV");
    AbcMethod baseInit = b.Method();
    baseInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    // f(k:int): "base" + k; the override gives "derived" + k.
    AbcMethod baseF = b.Method().Params({intType});
    baseF.Code().PushString("base").GetLocal(1).Add().ReturnValue();
    AbcClass base = b.Class(baseName, object, baseInit, b.Method().WithBody());
    // The data slot has the fixed id 1, type int and initial value 0.
    base.Instance().Slot(v, intType, 1, b.IntValue(0)).Method(f, baseF);
    AbcMethod derivedInit = b.Method();
    derivedInit.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcMethod derivedF = b.Method().Params({intType});
    derivedF.Code().PushString("derived").GetLocal(1).Add().ReturnValue();
    AbcClass derived = b.Class(derivedName, baseName, derivedInit, b.Method().WithBody());
    // f is marked as an override, so it takes the place of Base's f in the method table. A call
    // bound to that place therefore reaches this version on a Derived.
    derived.Instance().Method(f, derivedF).Attributes(0x20);

    // Functions of a Base parameter: the calls and the write below are the bound forms.
    AbcMethod callFBody = b.Method().Params({baseName});
    // The declared parameter type makes the receiver's class known when the code is translated,
    // which lets the call be bound without a search at run time.
    callFBody.Code().GetLocal(1).PushByte(1).CallProperty(f, 1).ReturnValue();
    AbcMethod tooManyBody = b.Method().Params({baseName});
    tooManyBody.Code().GetLocal(1).PushByte(1).PushByte(2).CallProperty(f, 2).ReturnValue();
    AbcMethod wrongTypeBody = b.Method().Params({baseName});
    // Passes the Base object as its own int argument, to see that a bound call still converts
    // arguments.
    wrongTypeBody.Code().GetLocal(1).GetLocal(1).CallProperty(f, 1).ReturnValue();
    AbcMethod initVBody = b.Method().Params({baseName});
    initVBody.Code().GetLocal(1).PushByte(7).InitProperty(v).GetLocal(1).GetProperty(v).ReturnValue();

    // Null is accepted as the Base parameter, so the failure comes from the call of f inside
    // callF.
    auto onNull = [](AbcBuilder& b, AbcCode& c) {
        uint32_t callF = b.QName("", "callF");
        c.FindPropStrict(callF).PushNull().CallPropVoid(callF, 1);
    };
    auto tooMany = [](AbcBuilder& b, AbcCode& c) {
        uint32_t call = b.QName("", "callTooMany"), base = b.QName("", "Base");
        c.FindPropStrict(call).FindPropStrict(base).ConstructProp(base, 0).CallPropVoid(call, 1);
    };
    auto wrongType = [](AbcBuilder& b, AbcCode& c) {
        // A Base where f takes an int: the object converts to NaN, then 0.
        uint32_t call = b.QName("", "callWrongType"), base = b.QName("", "Base");
        uint32_t traceName = b.QName("", "trace");
        c.FindPropStrict(traceName).FindPropStrict(call).FindPropStrict(base).ConstructProp(base, 0);
        c.CallProperty(call, 1).CallPropVoid(traceName, 1);
    };
    AbcMethod attempts[] = {TracingErrorId(b, onNull), TracingErrorId(b, tooMany), TracingErrorId(b, wrongType)};

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    DefineClass(b, c, baseName, base);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(baseName).PushScope().GetLex(baseName);
    c.NewClass(derived).PopScope().PopScope().InitProperty(derivedName);
    // The same function is called with a Base and then a Derived. Only the receiver changes, so
    // "base1" and "derived1" show that the bound call still dispatches on the object.
    for (uint32_t cls : {baseName, derivedName}) {
        c.FindPropStrict(traceName).FindPropStrict(callF).FindPropStrict(cls).ConstructProp(cls, 0);
        c.CallProperty(callF, 1).CallPropVoid(traceName, 1);
    }
    for (AbcMethod& m : attempts)
        c.NewFunction(m.Index()).GetGlobalScope().Call(0).Pop();
    c.FindPropStrict(traceName).FindPropStrict(initV).FindPropStrict(derivedName).ConstructProp(derivedName, 0);
    c.CallProperty(initV, 1).CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main)
        .Traits()
        .Class(baseName, base)
        .Class(derivedName, derived)
        .Method(callF, callFBody)
        .Method(callTooMany, tooManyBody)
        .Method(callWrongType, wrongTypeBody)
        .Method(initV, initVBody);

    ASSERT_TRUE(Load(b, true));
    // After the two dispatch lines come the null receiver (1009), the extra argument (1063) and
    // the converted argument with its "no error". The final 7 is the value initV wrote and read
    // back.
    EXPECT_EQ(trace, "base1\nderived1\n1009\n1063\nbase0\nno error\n7\n");
    EXPECT_EQ(uncaught, "");

    // The four functions hold the bound forms, no call or write by name.
    MethodCodeTable* table = files.back()->GetCodeStore()->GetTable();
    size_t calls = 0, writes = 0, byName = 0;
    for (uint32_t i = 0; i < table->bodyCount; ++i) {
        // Bodies that were not translated have no words to inspect and are passed over.
        const MethodBodyRecord& r = table->bodies[i];
        if (r.needsTranslation || !r.wordCode)
            continue;
        std::vector<uint8_t> ops;
        // Steps by whole instructions. Operands are words too, and scanning them one by one could
        // mistake an operand for an opcode.
        for (uint32_t w = 0; w < r.wordCount; w += uint32_t(InstructionLength(r.wordCode + w)))
            ops.push_back(WordOpcode(r.wordCode[w]));
        // Picks initV by its shape: one pushbyte for the 7 and one slot read. The callers of f
        // push bytes as well but read no slot.
        const bool isInitV = std::count(ops.begin(), ops.end(), kOp_pushbyte) == 1 &&
                             std::count(ops.begin(), ops.end(), kOp_getslotindex) == 1;
        calls += size_t(std::count(ops.begin(), ops.end(), kOp_callmethod));
        writes += size_t(std::count(ops.begin(), ops.end(), kOp_setslotindex));
        // Counted for initV alone, because main uses initproperty itself to store the two classes.
        if (isInitV)
            byName += size_t(std::count(ops.begin(), ops.end(), kOp_initproperty));
    }
    // One bound call each from callF, callTooMany and callWrongType, and one slot write from
    // initV.
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(byName, 0u);
}

// A name another file's global defines, read by getlex from a function: the search is remembered,
// so later reads take no search, yet a name added to or deleted from the reading file's own global
// object (searched first) is seen at once.
TEST_F(ScriptLookupTest, RememberedLookupsSeeNamesAddedAndDeletedOnTheirGlobals) {
    AbcBuilder defining;
    uint32_t g = defining.QName("", "g");
    AbcMethod init = defining.Method();
    // The first file sets g to 1 in its own global object; the second file only reads that value
    // from elsewhere.
    init.Code().GetLocal0().PushScope().FindProperty(g).PushByte(1).SetProperty(g).ReturnVoid();
    defining.Script(init).Traits().Slot(g);
    ASSERT_TRUE(Load(defining, true));

    AbcBuilder b;
    // Name indexes belong to one builder, so g has to be looked up again in the constant pool of
    // the second file.
    g = b.QName("", "g");
    uint32_t traceName = b.QName("", "trace");
    AbcMethod read = b.Method();
    read.Code().GetLex(g).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.NewFunction(read).SetLocal(1);
    // Emits one call of the reading function and traces what it returns. All the calls run the
    // same getlex instruction, so a remembered result from one is there for the next.
    auto traceRead = [&] {
        c.FindPropStrict(traceName).GetLocal(1).GetGlobalScope().Call(0).CallPropVoid(traceName, 1);
    };
    // The first read has to search and the second can use the remembered place; both give 1.
    traceRead();
    traceRead();
    // Creates g on this file's own global, which is searched before the other file's. The
    // remembered place must no longer be used, and the next two reads give 2.
    c.GetGlobalScope().PushByte(2).SetProperty(g);
    traceRead();
    traceRead();
    // With the nearer g gone, the read has to go back to the first file's definition and give 1
    // again.
    c.GetGlobalScope().DeleteProperty(g).Pop();
    traceRead();
    c.ReturnVoid();
    // Local 0 is the global object and local 1 the closure, so main needs two.
    main.Locals(2);
    b.Script(main);
    ASSERT_TRUE(Load(b, true));
    EXPECT_EQ(trace, "1\n1\n2\n2\n1\n");
    EXPECT_EQ(uncaught, "");
}

} // namespace
