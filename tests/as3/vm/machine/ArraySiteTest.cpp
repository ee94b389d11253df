// Array and vector reads from code that knows its receiver's class: `a.length` and `a[i]` answer
// from the array or vector itself, with no native call, over every shape of array (holes read
// through the prototype, a length written shorter or longer, elements past the dense part, names
// that are no index) and vectors of scalars, Strings and objects after their length changed.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/interp/Interpreter.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class ArraySiteTest : public ScriptFileFixture {
protected:
    // The native calls of call sites made by `loop` called 1,000 times, once it has run once.
    uint64_t NativeSiteCallsOfAThousandLoops() {
        Interpreter& interp = *vm->GetInterpreter();
        EXPECT_TRUE(RunTracingCall("loop", 1));
        const uint64_t before = interp.GetNativeSiteCallCount();
        EXPECT_TRUE(RunTracingCall("loop", 1000));
        return interp.GetNativeSiteCallCount() - before;
    }
};

// sum(a:Array):* { t = ""; for (i = 0; i < a.length; i++) t += a[i] + ","; return t } over:
// [1, 2, 3]; new Array(3) with [0] and [2] set and Array.prototype[1] = "p" (the hole reads the
// prototype); [1, 2, 3, 4] with length set to 2, then to 4 (the new places are holes, read as
// undefined once the prototype's is gone); an array with only [3] set (holes below a stored
// element past the dense part). at(a:Array, k) reads names that are no index (-1, "x", 1.5) as the
// array's own properties, 7 past the end and "1" as element 1. Then a loop of 1,000 sums calls no
// native method.
TEST_F(ArraySiteTest, TypedLengthAndElementReadsAnswerEveryShapeWithoutANativeCall) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t arrayType = b.QName("", "Array"), intType = b.QName("", "int"), length = b.QName("", "length");
    uint32_t sum = b.QName("", "sum"), loop = b.QName("", "loop"), traceName = b.QName("", "trace");
    uint32_t prototype = b.QName("", "prototype");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));

    AbcMethod sumMethod = b.Method().Params({arrayType});
    AbcCode& s = sumMethod.Code();
    AbcLabel body = s.NewLabel(), check = s.NewLabel();
    s.GetLocal0().PushScope().PushString("").SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
    s.Label(body).GetLocal(2).GetLocal(1).GetLocal(3).GetProperty(element).PushString(",").Add().Add();
    s.SetLocal(2).IncLocalI(3);
    s.Label(check).GetLocal(3).GetLocal(1).GetProperty(length).IfLt(body).GetLocal(2).ReturnValue();

    // loop(n:int) { a = [1, 2, 3]; for (k = 0; k < n; k++) sum(a); return a.length }
    AbcMethod loopMethod = b.Method().Params({intType});
    AbcCode& l = loopMethod.Code();
    AbcLabel turn = l.NewLabel(), test = l.NewLabel();
    l.GetLocal0().PushScope().PushByte(1).PushByte(2).PushByte(3).NewArray(3).SetLocal(2);
    l.PushByte(0).SetLocal(3).Jump(test);
    l.Label(turn).FindPropStrict(sum).GetLocal(2).CallPropVoid(sum, 1).IncLocalI(3);
    l.Label(test).GetLocal(3).GetLocal(1).IfLt(turn).GetLocal(2).GetProperty(length).ReturnValue();

    // at(a:Array, k) { return a[k] }: names that are no index read the array's own properties.
    uint32_t at = b.QName("", "at");
    AbcMethod atMethod = b.Method().Params({arrayType, 0});
    atMethod.Code().GetLocal(1).GetLocal(2).GetProperty(element).ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    auto traceSum = [&](uint32_t reg) {
        c.FindPropStrict(traceName).FindPropStrict(sum).GetLocal(reg).CallProperty(sum, 1);
        c.CallPropVoid(traceName, 1);
    };
    c.PushByte(1).PushByte(2).PushByte(3).NewArray(3).SetLocal(1);
    traceSum(1);
    // new Array(3), [0] = "a", [2] = "c", Array.prototype[1] = "p".
    c.FindPropStrict(arrayType).PushByte(3).ConstructProp(arrayType, 1).SetLocal(1);
    c.GetLocal(1).PushByte(0).PushString("a").SetProperty(element);
    c.GetLocal(1).PushByte(2).PushString("c").SetProperty(element);
    c.GetLex(arrayType).GetProperty(prototype).PushByte(1).PushString("p").SetProperty(element);
    traceSum(1);
    c.GetLex(arrayType).GetProperty(prototype).PushByte(1).DeleteProperty(element).Pop();
    traceSum(1);
    // [1, 2, 3, 4], length 2, then length 4.
    c.PushByte(1).PushByte(2).PushByte(3).PushByte(4).NewArray(4).SetLocal(1);
    c.GetLocal(1).PushByte(2).SetProperty(length);
    traceSum(1);
    c.GetLocal(1).PushByte(4).SetProperty(length);
    traceSum(1);
    // [], [3] = 7.
    c.NewArray(0).SetLocal(1).GetLocal(1).PushByte(3).PushByte(7).SetProperty(element);
    traceSum(1);
    // ["a", "b"] with "-1", "x" and "1.5" set: a[k] for 1, -1, "x", 1.5, 7 and "1".
    c.PushString("a").PushString("b").NewArray(2).SetLocal(1);
    c.GetLocal(1).PushString("-1").PushString("neg").SetProperty(element);
    c.GetLocal(1).PushString("x").PushString("ex").SetProperty(element);
    c.GetLocal(1).PushString("1.5").PushString("half").SetProperty(element);
    const std::function<void()> keys[] = {
        [&] { c.PushByte(1); },     [&] { c.PushByte(uint8_t(-1)); }, [&] { c.PushString("x"); },
        [&] { c.PushDouble(1.5); }, [&] { c.PushByte(7); },           [&] { c.PushString("1"); },
    };
    for (const std::function<void()>& pushKey : keys) {
        c.FindPropStrict(traceName).FindPropStrict(at).GetLocal(1);
        pushKey();
        c.CallProperty(at, 2).CallPropVoid(traceName, 1);
    }
    c.ReturnVoid();
    b.Script(main).Traits().Method(sum, sumMethod).Method(loop, loopMethod).Method(at, atMethod);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "1,2,3,\na,p,c,\na,undefined,c,\n1,2,\n1,2,undefined,undefined,\n"
                     "undefined,undefined,undefined,7,\nb\nneg\nex\nhalf\nundefined\nb\n");
    EXPECT_EQ(uncaught, "");

    // Four length reads and three element reads a sum: none calls out (the calling file's trace
    // is the one native call).
    EXPECT_EQ(NativeSiteCallsOfAThousandLoops(), 1u);
    EXPECT_EQ(trace, "3\n");
    EXPECT_EQ(uncaught, "");
}

// put(a, k, v) { a[k] = v } on one untyped site over a = [1, 2, 3]: an element of the dense part
// (by an int and by a whole Number), the place just past it, a place past a gap (holes between),
// and names that are no index (-1, 1.5) as the array's own properties. The array reads back as the
// language's toString joins it (holes as empty text), with its length. Then a loop writing the dense
// part hands none of its writes to the array object; one writing past the gap hands each.
TEST_F(ArraySiteTest, DenseElementWritesStayInTheLoopAndOthersKeepTheLanguagesShape) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t intType = b.QName("", "int"), length = b.QName("", "length"), traceName = b.QName("", "trace");
    uint32_t put = b.QName("", "put"), dense = b.QName("", "dense"), sparse = b.QName("", "sparse");
    uint32_t element = b.MultinameL(b.NamespaceSet({b.PackageNamespace("")}));

    AbcMethod putMethod = b.Method().Params({0, 0, 0});
    putMethod.Code().GetLocal(1).GetLocal(2).GetLocal(3).SetProperty(element).ReturnVoid();
    // dense(n) { a = [0, 0, 0, 0]; for (i = 0; i < n; i++) a[i & 3] = i; return a }, and sparse(n)
    // the same with a[i + 10]: both answer a's text.
    auto makeLoop = [&](bool past) {
        AbcMethod m = b.Method().Params({intType});
        AbcCode& l = m.Code();
        AbcLabel turn = l.NewLabel(), test = l.NewLabel();
        l.GetLocal0().PushScope().PushByte(0).PushByte(0).PushByte(0).PushByte(0).NewArray(4).SetLocal(2);
        l.PushByte(0).SetLocal(3).Jump(test);
        l.Label(turn).GetLocal(2).GetLocal(3);
        if (past)
            l.PushByte(10).AddI();
        else
            l.PushByte(3).BitAnd();
        l.GetLocal(3).SetProperty(element).IncLocalI(3);
        l.Label(test).GetLocal(3).GetLocal(1).IfLt(turn).GetLocal(2).GetProperty(length).ReturnValue();
        return m;
    };
    AbcMethod denseMethod = makeLoop(false), sparseMethod = makeLoop(true);

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.PushByte(1).PushByte(2).PushByte(3).NewArray(3).SetLocal(1);
    auto putAt = [&](const std::function<void()>& key, const char* value) {
        c.FindPropStrict(put).GetLocal(1);
        key();
        c.PushString(value).CallPropVoid(put, 3);
    };
    putAt([&] { c.PushByte(1); }, "x");
    putAt([&] { c.PushByte(3); }, "d");
    putAt([&] { c.PushByte(6); }, "g");
    putAt([&] { c.PushDouble(1.0); }, "y");
    putAt([&] { c.PushByte(uint8_t(-1)); }, "neg");
    putAt([&] { c.PushDouble(1.5); }, "half");
    c.FindPropStrict(traceName).GetLocal(1).ConvertS().CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(length).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).PushString("-1").GetProperty(element).CallPropVoid(traceName, 1);
    c.FindPropStrict(traceName).GetLocal(1).PushString("1.5").GetProperty(element).CallPropVoid(traceName, 1);
    c.ReturnVoid();
    b.Script(main).Traits().Method(put, putMethod).Method(dense, denseMethod).Method(sparse, sparseMethod);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "1,y,3,d,,,g\n7\nneg\nhalf\n");
    EXPECT_EQ(uncaught, "");

    Interpreter& interp = *vm->GetInterpreter();
    ASSERT_TRUE(RunTracingCall("dense", 1));
    uint64_t before = interp.GetElementObjectWriteCount();
    ASSERT_TRUE(RunTracingCall("dense", 1000));
    EXPECT_EQ(trace, "4\n");
    EXPECT_EQ(interp.GetElementObjectWriteCount() - before, 0u);
    // Past the dense part: the first write leaves a gap (a[10] of four), so every later one lands
    // past the dense part as well.
    before = interp.GetElementObjectWriteCount();
    ASSERT_TRUE(RunTracingCall("sparse", 100));
    EXPECT_EQ(trace, "110\n");
    EXPECT_EQ(interp.GetElementObjectWriteCount() - before, 100u);
    EXPECT_EQ(uncaught, "");
}

// count(v:Vector.<T>):uint { n = 0; for (i = 0; i < v.length; i++) n++; return n } on vectors of
// int, String and Array (a class made on demand): 3 elements, then the length set to 5, then one
// pushed; 1,000 calls on the last call no native method.
TEST_F(ArraySiteTest, TypedVectorLengthReadsWithoutANativeCall) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t vector = b.QName("__AS3__.vec", "Vector"), length = b.QName("", "length");
    uint32_t push = b.QName("", "push"), traceName = b.QName("", "trace"), intType = b.QName("", "int");
    const char* const elements[] = {"int", "String", "Array"};
    uint32_t counters[3], vectorTypes[3], elementTypes[3];
    for (int k = 0; k < 3; ++k) {
        elementTypes[k] = b.QName("", elements[k]);
        vectorTypes[k] = b.TypeName(vector, {elementTypes[k]});
        counters[k] = b.QName("", std::string("count") + elements[k]);
    }
    AbcMethod methods[3] = {b.Method().Params({vectorTypes[0]}), b.Method().Params({vectorTypes[1]}),
                            b.Method().Params({vectorTypes[2]})};
    for (AbcMethod& m : methods) {
        AbcCode& s = m.Code();
        AbcLabel body = s.NewLabel(), check = s.NewLabel();
        s.GetLocal0().PushScope().PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(check);
        s.Label(body).IncLocalI(2).IncLocalI(3);
        s.Label(check).GetLocal(3).GetLocal(1).GetProperty(length).IfLt(body).GetLocal(2).ReturnValue();
    }
    // loop(n:int) { v = new Vector.<int>(3); for (k = 0; k < n; k++) countint(v); return v.length }
    uint32_t loop = b.QName("", "loop");
    AbcMethod loopMethod = b.Method().Params({intType});
    AbcCode& l = loopMethod.Code();
    AbcLabel turn = l.NewLabel(), test = l.NewLabel();
    l.GetLocal0().PushScope().GetLex(vector).GetLex(elementTypes[0]).ApplyType(1).PushByte(3).Construct(1);
    l.SetLocal(2).PushByte(0).SetLocal(3).Jump(test);
    l.Label(turn).FindPropStrict(counters[0]).GetLocal(2).CallPropVoid(counters[0], 1).IncLocalI(3);
    l.Label(test).GetLocal(3).GetLocal(1).IfLt(turn).GetLocal(2).GetProperty(length).ReturnValue();

    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    for (int k = 0; k < 3; ++k) {
        auto traceCount = [&] {
            c.FindPropStrict(traceName).FindPropStrict(counters[k]).GetLocal(1).CallProperty(counters[k], 1);
            c.CallPropVoid(traceName, 1);
        };
        c.GetLex(vector).GetLex(elementTypes[k]).ApplyType(1).PushByte(3).Construct(1).SetLocal(1);
        traceCount();
        c.GetLocal(1).PushByte(5).SetProperty(length);
        traceCount();
        c.GetLocal(1).PushNull().CallPropVoid(push, 1);
        traceCount();
    }
    c.ReturnVoid();
    AbcTraits& traits = b.Script(main).Traits();
    for (int k = 0; k < 3; ++k)
        traits.Method(counters[k], methods[k]);
    traits.Method(loop, loopMethod);

    ASSERT_TRUE(Run(b));
    // null pushed onto a Vector.<int> is 0, onto the others null: one more element each time.
    EXPECT_EQ(trace, "3\n5\n6\n3\n5\n6\n3\n5\n6\n");
    EXPECT_EQ(uncaught, "");

    EXPECT_EQ(NativeSiteCallsOfAThousandLoops(), 1u) << "the calling file's trace alone";
    EXPECT_EQ(trace, "3\n");
    EXPECT_EQ(uncaught, "");
}

} // namespace
