// Accesses by a run-time name (obj[name], name in obj, delete obj[name]) from script: the answers
// of every kind of receiver and name, whichever path takes them, and counts showing that a String
// name on a plain object is answered from its table without a name copy or a prototype walk.
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/object/AS3Object.h"
#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class RuntimeNameTest : public ScriptFileFixture {
protected:
    // The script's access functions, each answering its result or the errorID it raised:
    // get(o, k) o[k]; set(o, k, v) "ok" after o[k] = v; has(o, k) k in o; del(o, k) delete o[k];
    // getIn(o, ns, k) o.ns::[k]. Element names are searched in the public namespace.
    void AddAccessFunctions(AbcBuilder& b, AbcTraits& traits) {
        const uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
        const uint32_t qualified = b.RTQNameL();
        const uint32_t errorName = b.QName("", "Error"), errorId = b.QName("", "errorID"),
                       e = b.QName("", "e");
        auto make = [&](const char* name, uint32_t params, auto body) {
            AbcMethod m = b.Method();
            if (params == 2)
                m.Params({0, 0});
            else
                m.Params({0, 0, 0});
            AbcCode& c = m.Code().GetLocal0().PushScope();
            AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
            c.Label(from);
            body(c);
            c.Label(to).ReturnValue();
            c.Label(handler).SetLocal(params + 1).GetLocal0().PushScope();
            c.GetLocal(params + 1).GetProperty(errorId).ReturnValue();
            m.Exception(from, to, handler, errorName, e);
            traits.Method(b.QName("", name), m);
        };
        make("get", 2, [&](AbcCode& c) { c.GetLocal(1).GetLocal(2).GetProperty(element); });
        make("set", 3, [&](AbcCode& c) {
            c.GetLocal(1).GetLocal(2).GetLocal(3).SetProperty(element).PushString("ok");
        });
        make("has", 2, [&](AbcCode& c) { c.GetLocal(2).GetLocal(1).In(); });
        make("del", 2, [&](AbcCode& c) { c.GetLocal(1).GetLocal(2).DeleteProperty(element); });
        make("getIn", 3, [&](AbcCode& c) { c.GetLocal(1).GetLocal(2).GetLocal(3).GetProperty(qualified); });
    }
};

// Calls of the access functions traced one a line, with their arguments pushed by the caller.
struct Tracer {
    AbcBuilder& b;
    AbcCode& c;
    uint32_t traceName;
    template <class Push> void Call(const char* function, uint32_t argc, Push push) {
        const uint32_t f = b.QName("", function);
        c.FindPropStrict(traceName).FindPropStrict(f);
        push();
        c.CallProperty(f, argc).CallPropVoid(traceName, 1);
    }
};

// Every kind of receiver and run-time name, with the answers the language gives.
TEST_F(RuntimeNameTest, EveryReceiverAndNameKindAnswersAsTheLanguageDefines) {
    AbcBuilder b;
    const uint32_t traceName = b.QName("", "trace"), object = b.QName("", "Object");
    const uint32_t prototype = b.QName("", "prototype"), qname = b.QName("", "QName");
    const uint32_t error = b.QName("", "Error"), proxy = b.QName("flash.utils", "Proxy");
    const uint32_t dictionary = b.QName("flash.utils", "Dictionary"), xml = b.QName("", "XML");
    const uint32_t elsewhere = b.Namespace(0x08, "elsewhere");
    AbcMethod empty = b.Method();
    empty.Code().ReturnVoid();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    Tracer t{b, c, traceName};
    auto get = [&](uint32_t r, auto pushName) {
        t.Call("get", 2, [&] {
            c.GetLocal(r);
            pushName();
        });
    };
    auto has = [&](uint32_t r, auto pushName) {
        t.Call("has", 2, [&] {
            c.GetLocal(r);
            pushName();
        });
    };
    auto del = [&](uint32_t r, auto pushName) {
        t.Call("del", 2, [&] {
            c.GetLocal(r);
            pushName();
        });
    };
    auto set = [&](uint32_t r, auto pushName, auto pushValue) {
        t.Call("set", 3, [&] {
            c.GetLocal(r);
            pushName();
            pushValue();
        });
    };
    auto str = [&](const char* s) { return [&c, s] { c.PushString(s); }; };
    auto num = [&](int v) { return [&c, v] { c.PushByte(int8_t(v)); }; };

    // A plain object: write, read, has, delete; a number name stored under its text.
    c.NewObject(0).SetLocal(1);
    set(1, str("k"), num(1)); // ok
    get(1, str("k"));         // 1
    has(1, str("k"));         // true
    del(1, str("k"));         // true
    has(1, str("k"));         // false
    get(1, str("k"));         // undefined
    del(1, str("k"));         // true: a name the object does not hold is gone already
    set(1, num(3), str("x")); // ok
    get(1, str("3"));         // x
    has(1, str("3"));         // true
    get(1, num(3));           // x

    // A miss, then Object.prototype gains the name by script, then loses it.
    c.NewObject(0).SetLocal(2);
    c.GetLex(object).GetProperty(prototype).SetLocal(3);
    has(2, str("zz"));         // false
    get(2, str("zz"));         // undefined
    set(3, str("zz"), num(7)); // ok
    has(2, str("zz"));         // true
    get(2, str("zz"));         // 7
    set(2, str("zz"), num(8)); // ok: the object's own, hiding the prototype's
    get(2, str("zz"));         // 8
    get(3, str("zz"));         // 7
    del(2, str("zz"));         // true
    get(2, str("zz"));         // 7
    del(3, str("zz"));         // true
    has(2, str("zz"));         // false

    // new on a function: its prototype's names; a prototype that is itself made by new.
    c.NewFunction(empty).SetLocal(4);
    c.GetLocal(4).GetProperty(prototype).SetLocal(5);
    set(5, str("x"), num(3)); // ok
    c.GetLocal(4).Construct(0).SetLocal(6);
    get(6, str("x")); // 3
    has(6, str("x")); // true
    has(6, str("y")); // false
    del(6, str("x")); // true: not its own; the prototype's stays
    get(6, str("x")); // 3
    c.NewFunction(empty).SetLocal(7);
    c.GetLocal(7).GetLocal(4).Construct(0).SetProperty(prototype);
    set(5, str("y"), num(5)); // ok
    c.GetLocal(7).Construct(0).SetLocal(8);
    get(8, str("y")); // 5
    has(8, str("y")); // true
    get(8, str("x")); // 3
    has(8, str("w")); // false

    // A dynamic class's trait read and written by a run-time name.
    c.FindPropStrict(error).PushString("m").ConstructProp(error, 1).SetLocal(9);
    get(9, str("message"));           // m
    has(9, str("message"));           // true
    set(9, str("message"), str("n")); // ok
    get(9, str("message"));           // n
    del(9, str("message"));           // false: a fixed property is never deleted
    get(9, str("message"));           // n

    // An array: index names given as Strings, its length, a missing index.
    c.PushByte(10).PushByte(20).NewArray(2).SetLocal(10);
    get(10, str("1"));          // 20
    has(10, str("1"));          // true
    has(10, str("2"));          // false
    get(10, str("length"));     // 2
    set(10, str("1"), num(30)); // ok
    get(10, num(1));            // 30

    // A QName object as the name.
    auto qn = [&] { c.FindPropStrict(qname).PushString("").PushString("q").ConstructProp(qname, 2); };
    set(1, str("q"), num(2)); // ok
    get(1, qn);               // 2
    has(1, str("q"));         // true

    // A namespace-qualified run-time name finds no dynamic property.
    t.Call("getIn", 3, [&] { c.GetLocal(1).PushNamespace(elsewhere).PushString("q"); }); // undefined

    // A dictionary with String keys, an unoverridden proxy, an attribute of XML.
    c.FindPropStrict(dictionary).ConstructProp(dictionary, 0).SetLocal(11);
    set(11, str("k"), num(4)); // ok
    get(11, str("k"));         // 4
    has(11, str("k"));         // true
    del(11, str("k"));         // true
    has(11, str("k"));         // false
    c.FindPropStrict(proxy).ConstructProp(proxy, 0).SetLocal(12);
    get(12, str("k"));         // 2088
    set(12, str("k"), num(1)); // 2089
    has(12, str("k"));         // 2091
    del(12, str("k"));         // 2092
    c.FindPropStrict(xml).PushString("<a b=\"1\"><c>t</c></a>").ConstructProp(xml, 1).SetLocal(13);
    get(13, str("@b")); // 1
    get(13, str("c"));  // t
    c.ReturnVoid();
    AddAccessFunctions(b, b.Script(main).Traits());

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "ok\n1\ntrue\ntrue\nfalse\nundefined\ntrue\nok\nx\ntrue\nx\n"
                     "false\nundefined\nok\ntrue\n7\nok\n8\n7\ntrue\n7\ntrue\nfalse\n"
                     "ok\n3\ntrue\nfalse\ntrue\n3\nok\n5\ntrue\n3\nfalse\n"
                     "m\ntrue\nok\nn\nfalse\nn\n"
                     "20\ntrue\nfalse\n2\nok\n30\n"
                     "ok\n2\ntrue\n"
                     "undefined\n"
                     "ok\n4\ntrue\ntrue\nfalse\n"
                     "2088\n2089\n2091\n2092\n"
                     "1\nt\n");
    EXPECT_EQ(uncaught, "");
}

// A sealed script subclass of Dictionary keeps the dictionary's entry operations: every one of
// set, get, in and delete on a String key and on an object key (delete answers as on a
// Dictionary, though the subclass is not dynamic).
TEST_F(RuntimeNameTest, ASealedDictionarySubclassKeepsItsEntries) {
    AbcBuilder b;
    const uint32_t traceName = b.QName("", "trace"), object = b.QName("", "Object");
    const uint32_t dictionary = b.QName("flash.utils", "Dictionary"), sub = b.QName("", "SealedDictionary");
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcMethod staticInit = b.Method();
    staticInit.Code().ReturnVoid();
    AbcClass cls = b.Class(sub, dictionary, init, staticInit);
    cls.Flags(1);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(dictionary).PushScope().GetLex(dictionary);
    c.NewClass(cls).PopScope().PopScope().InitProperty(sub);
    Tracer t{b, c, traceName};
    c.FindPropStrict(sub).ConstructProp(sub, 0).SetLocal(1);
    c.NewObject(0).SetLocal(2);
    for (int key = 0; key < 2; ++key) {
        auto name = [&] {
            if (key == 0)
                c.PushString("k");
            else
                c.GetLocal(2);
        };
        auto on = [&](auto then) {
            return [&, then] {
                c.GetLocal(1);
                name();
                then();
            };
        };
        auto none = [] {};
        t.Call("set", 3, on([&] { c.PushByte(4); })); // ok
        t.Call("get", 2, on(none));                   // 4
        t.Call("has", 2, on(none));                   // true
        t.Call("del", 2, on(none));                   // true
        t.Call("has", 2, on(none));                   // false
        t.Call("del", 2, on(none));                   // false
    }
    c.ReturnVoid();
    AddAccessFunctions(b, b.Script(main).Traits().Class(sub, cls));

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "ok\n4\ntrue\ntrue\nfalse\nfalse\nok\n4\ntrue\ntrue\nfalse\nfalse\n");
    EXPECT_EQ(uncaught, "");
}

// A loop of 1,000 turns writing, reading, testing (hits and misses) and deleting String names
// made by concatenation on a plain object: the answers, no name operand copied, no prototype walk.
TEST_F(RuntimeNameTest, StringNamesOnAPlainObjectTakeNoNameCopyAndNoPrototypeWalk) {
    AbcBuilder b;
    const uint32_t traceName = b.QName("", "trace");
    const uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    AbcLabel body = c.NewLabel(), check = c.NewLabel();
    // o = {}, sum = 0, i = 0
    c.NewObject(0).SetLocal(1).PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    auto key = [&](const char* prefix, int modulo) {
        c.PushString(prefix).GetLocal(3).PushByte(int8_t(modulo)).Modulo().Add();
    };
    c.Label(body);
    c.GetLocal(1);
    key("k", 50);
    c.GetLocal(3).SetProperty(element); // o["k" + i % 50] = i
    c.GetLocal(2).GetLocal(1);
    key("k", 50);
    c.GetProperty(element).Add().SetLocal(2); // sum += o["k" + i % 50]
    for (auto [prefix, modulo, add] : {std::tuple{"m", 50, 1000000}, std::tuple{"k", 60, 1}}) {
        AbcLabel skip = c.NewLabel();
        key(prefix, modulo);
        c.GetLocal(1).In().IfFalse(skip); // if (prefix + i % modulo in o) sum += add
        c.GetLocal(2).PushInt(add).Add().SetLocal(2).Label(skip);
    }
    c.GetLocal(1);
    key("k", 7);
    c.DeleteProperty(element).Pop(); // delete o["k" + i % 7]
    c.IncLocalI(3);
    c.Label(check).GetLocal(3).PushShort(1000).IfLt(body);
    c.FindPropStrict(traceName).GetLocal(2).CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main);

    // The same loop in C++.
    std::set<std::string> keys;
    int64_t sum = 0;
    for (int i = 0; i < 1000; ++i) {
        keys.insert("k" + std::to_string(i % 50));
        sum += i;
        sum += keys.count("m" + std::to_string(i % 50)) ? 1000000 : 0;
        sum += keys.count("k" + std::to_string(i % 60)) ? 1 : 0;
        keys.erase("k" + std::to_string(i % 7));
    }

    Interpreter& interp = *vm->GetInterpreter();
    const uint64_t copies = interp.GetOperandNameCopyCount();
    const uint64_t walks = AS3Object::GetPrototypeWalkCount();
    const uint64_t answered = AS3Object::GetRuntimeNameAccessCount();
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, std::to_string(sum) + "\n");
    EXPECT_EQ(uncaught, "");
    // 5,000 accesses by name: no copy for any (the deletes read theirs in place), the 4,000
    // others answered by the object's table; the script's own few names aside.
    EXPECT_LT(interp.GetOperandNameCopyCount() - copies, 20u);
    EXPECT_LT(AS3Object::GetPrototypeWalkCount() - walks, 20u);
    EXPECT_GE(AS3Object::GetRuntimeNameAccessCount() - answered, 4000u);
}


// `name in o` missing on a plain object and on an object made by new on a function, 2,000 times a
// run from one site: a name no prototype ever held misses without a search of the prototypes, and
// every answer follows a prototype gaining the name (Object's prototype, then the function's)
// and losing it again.
TEST_F(RuntimeNameTest, NamesNoPrototypeHeldMissWithoutASearchUntilOneGainsThem) {
    AbcBuilder b;
    const uint32_t traceName = b.QName("", "trace"), object = b.QName("", "Object");
    const uint32_t prototype = b.QName("", "prototype"), countName = b.QName("", "count");
    const uint32_t m3 = b.QName("", "m3"), m4 = b.QName("", "m4");
    // count(o, n): for i below 1,000, 1 for each ("m" + i % 10) in o and 100 for each in n.
    AbcMethod count = b.Method();
    count.Params({0, 0});
    AbcCode& k = count.Code();
    AbcLabel body = k.NewLabel(), check = k.NewLabel();
    k.PushByte(0).SetLocal(3).PushByte(0).SetLocal(4).Jump(check);
    k.Label(body);
    for (auto [reg, add] : {std::pair{1u, 1}, std::pair{2u, 100}}) {
        AbcLabel skip = k.NewLabel();
        k.PushString("m").GetLocal(4).PushByte(10).Modulo().Add();
        k.GetLocal(reg).In().IfFalse(skip);
        k.GetLocal(3).PushInt(add).Add().SetLocal(3).Label(skip);
    }
    k.IncLocalI(4);
    k.Label(check).GetLocal(4).PushShort(1000).IfLt(body);
    k.GetLocal(3).ReturnValue();
    AbcMethod empty = b.Method();
    empty.Code().ReturnVoid();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.NewObject(0).SetLocal(1);
    c.NewFunction(empty).SetLocal(2);
    c.GetLocal(2).GetProperty(prototype).SetLocal(3);
    c.GetLocal(2).Construct(0).SetLocal(4);
    c.GetLex(object).GetProperty(prototype).SetLocal(5);
    auto run = [&] {
        c.FindPropStrict(traceName).FindPropStrict(countName).GetLocal(1).GetLocal(4);
        c.CallProperty(countName, 2).CallPropVoid(traceName, 1);
    };
    run();                                       // 0
    run();                                       // 0
    c.GetLocal(5).PushByte(1).SetProperty(m3);   // Object.prototype.m3 = 1
    run();                                       // 100 + 10,000
    c.GetLocal(3).PushByte(1).SetProperty(m4);   // the function's prototype: m4 = 1
    run();                                       // 100 + 20,000
    c.GetLocal(5).DeleteProperty(m3).Pop();      // delete Object.prototype.m3
    run();                                       // 10,000
    c.GetLocal(3).DeleteProperty(m4).Pop();      // delete the function's m4
    run();                                       // 0
    c.ReturnVoid();
    b.Script(main).Traits().Method(countName, count);

    const uint64_t searches = AS3Object::GetPlainPrototypeSearchCount();
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "0\n0\n10100\n20100\n10000\n0\n");
    EXPECT_EQ(uncaught, "");
    // 12,000 look-ups by name in six runs, a search each without the filter; with it only m3
    // (from the third run) and m4 (from the fourth) search: 1,400.
    EXPECT_LT(AS3Object::GetPlainPrototypeSearchCount() - searches, 3000u);
}

// A dynamic class with a fixed int x and a method m: 1,000 turns write and read names made at run
// time ("v" + i % 50, which no class has), then x and m are reached by run-time names. The fixed
// names reach the slot and the method; the others are the object's own, and a name no class has
// costs no probe of the class's name table.
TEST_F(RuntimeNameTest, NamesNoClassHoldsSkipTheClassNameProbe) {
    AbcBuilder b;
    const uint32_t traceName = b.QName("", "trace"), object = b.QName("", "Object");
    const uint32_t intType = b.QName("", "int"), boxName = b.QName("", "Box"), x = b.QName("", "x"),
                   m = b.QName("", "m");
    const uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcMethod mMethod = b.Method().Returns(intType);
    mMethod.Code().GetLocal0().GetProperty(x).PushByte(7).Add().ReturnValue();
    AbcClass box = b.Class(boxName, object, init, b.Method().WithBody());
    box.Instance().Slot(x, intType, 1).Method(m, mMethod);
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(object).NewClass(box).PopScope().InitProperty(boxName);
    AbcLabel body = c.NewLabel(), check = c.NewLabel();
    // o = new Box, sum = 0, i = 0
    c.FindPropStrict(boxName).ConstructProp(boxName, 0).SetLocal(1);
    c.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    auto key = [&] { c.PushString("v").GetLocal(3).PushByte(50).Modulo().Add(); };
    c.Label(body);
    c.GetLocal(1);
    key();
    c.GetLocal(3).SetProperty(element); // o["v" + i % 50] = i
    c.GetLocal(2).GetLocal(1);
    key();
    c.GetProperty(element).Add().SetLocal(2); // sum += o["v" + i % 50]
    c.IncLocalI(3);
    c.Label(check).GetLocal(3).PushShort(1000).IfLt(body);
    c.FindPropStrict(traceName).GetLocal(2).CallPropVoid(traceName, 1);
    // o["x"] = 5; o.x; o["x"]; "m" in o; o["m"]()
    c.GetLocal(1).PushString("x").PushByte(5).SetProperty(element);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(x).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).PushString("x").GetProperty(element).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).PushString("m").GetLocal(1).In().CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).PushString("m").GetProperty(element).GetLocal(1).Call(0);
    c.CallPropVoid(traceName, 1).ReturnVoid();
    b.Script(main).Traits().Class(boxName, box);

    const uint64_t probes = AS3Object::GetClassNameProbeCount();
    ASSERT_TRUE(Run(b));
    // 0 + ... + 999; then x as written, and m's x + 7.
    EXPECT_EQ(trace, "499500\n5\n5\ntrue\n12\n");
    EXPECT_EQ(uncaught, "");
    // 2,000 accesses of the v names and five of x and m: without the filter each probes the
    // class's table; with it only the fixed names do (and a v name sharing a filter bit with
    // some class's name, if any).
    EXPECT_LT(AS3Object::GetClassNameProbeCount() - probes, 200u);
}

} // namespace
