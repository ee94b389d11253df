// The language's operators run from byte code, walked against their definitions: typeof, in and
// delete on every kind of operand, and ==, ===, <, <=, >, >= with the conditional branches on
// the pairs where the interpreter's number paths and the general comparison meet (NaN, -0, int
// against uint, strings against numbers, null against undefined). Each row is one step of the
// definition; its expected text was worked by hand from the definition, not read from a run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Pushes the row's answer: one value on top of the stack.
using PushAnswer = void (*)(AbcBuilder&, AbcCode&);

// The table entry of every test below. The label is both the start of the traced line and of the
// line compared with it, so it must not hold a line break: Run splits the trace at each one.
struct Row {
    const char* label;
    // A plain function pointer, so the rows' lambdas cannot capture; whatever they need comes
    // through the builder and the code they are handed.
    PushAnswer push;
    const char* expected; // the answer's text, or "error N" for the id of a raised error
};

// Turns a table of rows into one script, runs it and compares what it traced. Run is called once
// in a test: trace and uncaught are never emptied, so a second call would also count the lines of
// the first.
class OperatorRulesTest : public VMFixture {
protected:
    OperatorRulesTest() {
        // Kind 0 is gathered in trace and every other kind in uncaught, so that an error escaping
        // a row cannot pass for an answer.
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                // The context is the this pointer given below, and the cast must name the same
                // class.
                auto* self = static_cast<OperatorRulesTest*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
            },
            this);
    }
    ~OperatorRulesTest() override {
        // The files go first, while the sink's strings and the read results in reads still exist.
        // The sink is then detached, because it points at this object, whose members are destroyed
        // right after this body.
        files.clear();
        vm->SetOutputSink(nullptr, nullptr);
    }

    // A method that traces "label answer", or "label error N" when the answer raised error N.
    static AbcMethod TracingAnswer(AbcBuilder& b, const Row& row) {
        uint32_t traceName = b.QName("", "trace"), error = b.QName("", "Error");
        uint32_t errorId = b.QName("", "errorID"), e = b.QName("", "e");
        AbcMethod m = b.Method();
        AbcCode& c = m.Code();
        // The labels are made before they are placed. from and to enclose the row's own code only,
        // so an error raised by the concatenation or by trace is not reported as the row's answer.
        AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
        // The receiver of trace and the label text go on the stack before the answer, because the
        // call at the end expects receiver, then argument. The pushed scope is the global object
        // that main passes as the receiver.
        c.GetLocal0().PushScope().FindPropStrict(traceName).PushString(std::string(row.label) + " ");
        c.Label(from);
        // The row may use the stack above the label text but must leave that text in place and
        // exactly one value over it.
        row.push(b, c);
        // The left operand is a String, so Add joins texts whatever the answer's type: "delete
        // a[0], then a.length " and the number 2 give "delete a[0], then a.length 2".
        c.Label(to).Add().CallPropVoid(traceName, 1).ReturnVoid();
        // Entering a handler empties the operand stack and pushes the error, so the receiver and
        // label are pushed again. Register 1 is free for the error because the method has no
        // parameters; rows that need a register of their own use 2.
        c.Label(handler).SetLocal(1).FindPropStrict(traceName).PushString(std::string(row.label) + " error ");
        // The id is joined as text, so the row "x in null" traces "x in null error 1009", the same
        // shape as label, space and expected text in Run.
        c.GetLocal(1).GetProperty(errorId).Add().CallPropVoid(traceName, 1).ReturnVoid();
        // Only a value of type Error is caught here; anything else thrown by the row leaves the
        // method.
        m.Exception(from, to, handler, error, e);
        return m;
    }

    // Runs every row in one script; the trace must hold each row's expected line.
    void Run(const std::vector<Row>& rows) {
        AbcBuilder b;
        std::vector<AbcMethod> methods;
        for (const Row& row : rows)
            methods.push_back(TracingAnswer(b, row));
        AbcMethod main = b.Method();
        AbcCode& c = main.Code().GetLocal0().PushScope();
        // Each function is called as soon as it is made, so the lines come in row order. The call
        // leaves a result even though the method returns nothing, and Pop drops it to keep the
        // stack level from row to row.
        for (AbcMethod& m : methods)
            c.NewFunction(m).GetGlobalScope().Call(0).Pop();
        c.ReturnVoid();
        b.Script(main);
        reads.push_back(ReadAbc(b.Finish()));
        // A failing ASSERT leaves Run but not the test that called it; that is enough here because
        // Run is the last statement of every test.
        ASSERT_TRUE(reads.back().ok);
        GCPtr<VMAbcFile> file;
        // Loading also runs the script: the trace is read below with no other call in between.
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), nullptr, true));
        ASSERT_TRUE(file);
        files.push_back(file);
        // An EXPECT, so that the rows are still compared after an escaped error and show how far
        // the script came.
        EXPECT_EQ(uncaught, "");
        std::vector<std::string> lines;
        size_t start = 0;
        // Takes whole lines only: "a 1\nb 2\n" gives "a 1" and "b 2", and text after the last line
        // break is left out.
        for (size_t nl; (nl = trace.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(trace.substr(start, nl - start));
        // Must stop on a mismatch, since the loop below indexes lines by row number. The full
        // trace is printed to show which row is absent or extra.
        ASSERT_EQ(lines.size(), rows.size()) << trace;
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(lines[i], std::string(rows[i].label) + " " + rows[i].expected);
    }

    std::string trace;
    std::string uncaught;
    // Keeps each read result, and so the file whose bare pointer was given to LoadAbcFile, for as
    // long as the loaded file is held.
    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
};

// {a: 1}
void PushObjectA(AbcBuilder&, AbcCode& c) {
    // NewObject counts pairs, not values: one name with its value above it.
    c.PushString("a").PushInt(1).NewObject(1);
}

// [5, 6]
void PushArray56(AbcBuilder&, AbcCode& c) {
    c.PushInt(5).PushInt(6).NewArray(2);
}

// Two operands for a comparison: left then right.
#define PAIR(left, right) [](AbcBuilder&, AbcCode& c) { c.left.right; }

// 11.4.3: undefined, boolean, number, string and object by the value's type, "function" for what
// can be called, "xml" for E4X values (ECMA-357 11.3.2).
TEST_F(OperatorRulesTest, TypeofNamesEveryKind) {
    // 4000000000 is above the largest int, 2147483647, so that row really holds a uint. CoerceS
    // leaves null as null instead of making the text "null", which is why the null string answers
    // "object" and the empty string "string".
    Run({
        {"undefined", [](AbcBuilder&, AbcCode& c) { c.PushUndefined().TypeOf(); }, "undefined"},
        {"null", [](AbcBuilder&, AbcCode& c) { c.PushNull().TypeOf(); }, "object"},
        {"true", [](AbcBuilder&, AbcCode& c) { c.PushTrue().TypeOf(); }, "boolean"},
        {"int", [](AbcBuilder&, AbcCode& c) { c.PushInt(-1).TypeOf(); }, "number"},
        {"uint", [](AbcBuilder&, AbcCode& c) { c.PushUInt(4000000000u).TypeOf(); }, "number"},
        {"NaN", [](AbcBuilder&, AbcCode& c) { c.PushNaN().TypeOf(); }, "number"},
        {"empty string", [](AbcBuilder&, AbcCode& c) { c.PushString("").TypeOf(); }, "string"},
        {"null string", [](AbcBuilder&, AbcCode& c) { c.PushNull().CoerceS().TypeOf(); }, "object"},
        {"object",
         [](AbcBuilder& b, AbcCode& c) {
             PushObjectA(b, c);
             c.TypeOf();
         },
         "object"},
        {"array",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             c.TypeOf();
         },
         "object"},
        {"function", [](AbcBuilder& b, AbcCode& c) { c.NewFunction(b.Method().WithBody()).TypeOf(); },
         "function"},
        {"method closure",
         [](AbcBuilder& b, AbcCode& c) {
             // Reading abs without calling it gives a closure bound to Math, a different kind of
             // callable from the function made by NewFunction above.
             c.GetLex(b.QName("", "Math")).GetProperty(b.QName("", "abs")).TypeOf();
         },
         "function"},
        {"namespace", [](AbcBuilder& b, AbcCode& c) { c.PushNamespace(b.PackageNamespace("u")).TypeOf(); },
         "object"},
        {"xml",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t xml = b.QName("", "XML");
             // ConstructProp consumes the object found by FindPropStrict and its one argument,
             // leaving just the new XML value for TypeOf.
             c.FindPropStrict(xml).PushString("<a/>").ConstructProp(xml, 1).TypeOf();
         },
         "xml"},
        {"xml list",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t list = b.QName("", "XMLList");
             // With no argument the list is empty, and it still answers "xml".
             c.FindPropStrict(list).ConstructProp(list, 0).TypeOf();
         },
         "xml"},
    });
}

// 11.8.7 with [[HasProperty]] (8.6.2.4): own properties, then the prototype chain; array
// indexes by their text; an "@" name asks an XML value's attributes (ECMA-357 9.1.1.6). A null
// or undefined object has no properties to ask (TypeError 1009).
TEST_F(OperatorRulesTest, InAsksOwnPropertiesThenThePrototypeChain) {
    Run({
        {"a in {a}",
         [](AbcBuilder& b, AbcCode& c) {
             // In expects the name below the object, so the name is pushed first in every row
             // here.
             c.PushString("a");
             PushObjectA(b, c);
             c.In();
         },
         "true"},
        {"b in {a}",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("b");
             PushObjectA(b, c);
             c.In();
         },
         "false"},
        {"toString in {a}",
         [](AbcBuilder& b, AbcCode& c) {
             // The object holds only a; toString is found on Object.prototype.
             c.PushString("toString");
             PushObjectA(b, c);
             c.In();
         },
         "true"},
        {"0 in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushInt(0);
             PushArray56(b, c);
             c.In();
         },
         "true"},
        {"string 1 in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("1");
             PushArray56(b, c);
             c.In();
         },
         "true"},
        {"2 in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             // Two elements fill the indexes 0 and 1, so 2 is the first index past the end.
             c.PushInt(2);
             PushArray56(b, c);
             c.In();
         },
         "false"},
        {"1.5 in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             // A fraction is no index. Cutting 1.5 down to 1 would find the element 6 and wrongly
             // answer true.
             c.PushDouble(1.5);
             PushArray56(b, c);
             c.In();
         },
         "false"},
        {"length in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("length");
             PushArray56(b, c);
             c.In();
         },
         "true"},
        {"join in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             c.PushString("join");
             PushArray56(b, c);
             c.In();
         },
         "true"},
        {"@a in xml",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t xml = b.QName("", "XML");
             // The "@a" stays at the bottom of the stack while the XML value is built above it,
             // which gives In its operand order.
             c.PushString("@a").FindPropStrict(xml).PushString("<x a='1'/>").ConstructProp(xml, 1).In();
         },
         "true"},
        {"@b in xml",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t xml = b.QName("", "XML");
             c.PushString("@b").FindPropStrict(xml).PushString("<x a='1'/>").ConstructProp(xml, 1).In();
         },
         "false"},
        {"x in null", [](AbcBuilder&, AbcCode& c) { c.PushString("x").PushNull().In(); }, "error 1009"},
        {"x in undefined", [](AbcBuilder&, AbcCode& c) { c.PushString("x").PushUndefined().In(); },
         "error 1009"},
    });
}

// 11.4.1 with [[Delete]] (8.6.2.5): true when the property is gone or was never there, false
// for a property that may not be deleted; an array's element leaves a hole and keeps the length.
TEST_F(OperatorRulesTest, DeleteRemovesWhatMayBeRemoved) {
    Run({
        {"delete o.a, then a in o",
         [](AbcBuilder& b, AbcCode& c) {
             PushObjectA(b, c);
             // SetLocal takes the object off the stack, so it is fetched once for the delete and
             // again for the test. Pop drops the delete's own answer, leaving the result of In as
             // the row's single value.
             c.SetLocal(2).GetLocal(2).DeleteProperty(b.QName("", "a")).Pop();
             c.PushString("a").GetLocal(2).In();
         },
         "false"},
        {"delete o.a",
         [](AbcBuilder& b, AbcCode& c) {
             PushObjectA(b, c);
             c.DeleteProperty(b.QName("", "a"));
         },
         "true"},
        {"delete o.b (absent)",
         [](AbcBuilder& b, AbcCode& c) {
             PushObjectA(b, c);
             c.DeleteProperty(b.QName("", "b"));
         },
         "true"},
        {"delete a[0]",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             c.DeleteProperty(b.QName("", "0"));
         },
         "true"},
        {"delete a[0], then 0 in a",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             c.SetLocal(2).GetLocal(2).DeleteProperty(b.QName("", "0")).Pop();
             // The element was deleted by the name "0" and is asked for by the int 0; both must
             // reach the same element.
             c.PushInt(0).GetLocal(2).In();
         },
         "false"},
        {"delete a[0], then a.length",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             c.SetLocal(2).GetLocal(2).DeleteProperty(b.QName("", "0")).Pop();
             c.GetLocal(2).GetProperty(b.QName("", "length"));
         },
         "2"},
        {"delete a[0], then a[0]",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             c.SetLocal(2).GetLocal(2).DeleteProperty(b.QName("", "0")).Pop();
             // The hole is not filled from the next element: the read gives undefined, not 6.
             c.GetLocal(2).GetProperty(b.QName("", "0"));
         },
         "undefined"},
        {"delete Math.PI",
         [](AbcBuilder& b, AbcCode& c) { c.GetLex(b.QName("", "Math")).DeleteProperty(b.QName("", "PI")); },
         "false"},
        {"delete Math.PI, then Math.PI > 3",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t math = b.QName("", "Math"), pi = b.QName("", "PI");
             // The delete consumes Math and answers false, which is dropped; Math is then fetched
             // afresh to show that PI kept its value, as 3.14... > 3.
             c.GetLex(math).DeleteProperty(pi).Pop().GetLex(math).GetProperty(pi).PushInt(3).GreaterThan();
         },
         "true"},
        {"delete null.a", [](AbcBuilder& b, AbcCode& c) { c.PushNull().DeleteProperty(b.QName("", "a")); },
         "error 1009"},
        {"delete undefined.a",
         [](AbcBuilder& b, AbcCode& c) { c.PushUndefined().DeleteProperty(b.QName("", "a")); }, "error 1010"},
    });
}

// 11.9.3 and 11.9.6 on the pairs where numbers of two kinds, strings, booleans, null and
// undefined meet; 11.8.5 where NaN makes the order undefined (every relation false), strings
// order by their code units, and a string meets a number.
TEST_F(OperatorRulesTest, EqualityAndRelationsOverMixedKinds) {
    // The comparison is chained to the right operand, so the first row expands to
    // c.PushInt(1).PushUInt(1).Equals(). int -1 and uint 4294967295 share the same 32 bits and
    // must still differ as numbers. As strings "10" comes before "9" because '1' is below '9', but
    // against int 9 it is the number 10. "abc" and undefined become NaN, so their relations are
    // false. null becomes 0 for <=, though null == 0 is false.
    Run({
        {"int 1 == uint 1", PAIR(PushInt(1), PushUInt(1).Equals()), "true"},
        {"int -1 == uint max", PAIR(PushInt(-1), PushUInt(4294967295u).Equals()), "false"},
        {"int -1 === uint max", PAIR(PushInt(-1), PushUInt(4294967295u).StrictEquals()), "false"},
        {"int 1 === 1.0", PAIR(PushInt(1), PushDouble(1.0).StrictEquals()), "true"},
        {"-0 == 0", PAIR(PushDouble(-0.0), PushInt(0).Equals()), "true"},
        {"-0 === 0", PAIR(PushDouble(-0.0), PushInt(0).StrictEquals()), "true"},
        {"NaN == NaN", PAIR(PushNaN(), PushNaN().Equals()), "false"},
        {"NaN === NaN", PAIR(PushNaN(), PushNaN().StrictEquals()), "false"},
        {"null == undefined", PAIR(PushNull(), PushUndefined().Equals()), "true"},
        {"null === undefined", PAIR(PushNull(), PushUndefined().StrictEquals()), "false"},
        {"null == 0", PAIR(PushNull(), PushInt(0).Equals()), "false"},
        {"undefined == false", PAIR(PushUndefined(), PushFalse().Equals()), "false"},
        {"string 1 == int 1", PAIR(PushString("1"), PushInt(1).Equals()), "true"},
        {"string 1 === int 1", PAIR(PushString("1"), PushInt(1).StrictEquals()), "false"},
        {"true == string 1", PAIR(PushTrue(), PushString("1").Equals()), "true"},
        {"true == 2", PAIR(PushTrue(), PushInt(2).Equals()), "false"},
        {"empty string == 0", PAIR(PushString(""), PushInt(0).Equals()), "true"},
        {"NaN < 1", PAIR(PushNaN(), PushInt(1).LessThan()), "false"},
        {"NaN >= 1", PAIR(PushNaN(), PushInt(1).GreaterEquals()), "false"},
        {"1 <= NaN", PAIR(PushInt(1), PushNaN().LessEquals()), "false"},
        {"1 > NaN", PAIR(PushInt(1), PushNaN().GreaterThan()), "false"},
        {"uint max > int -1", PAIR(PushUInt(4294967295u), PushInt(-1).GreaterThan()), "true"},
        {"int -1 < uint 0", PAIR(PushInt(-1), PushUInt(0).LessThan()), "true"},
        {"-0 < 0", PAIR(PushDouble(-0.0), PushInt(0).LessThan()), "false"},
        {"-0 >= 0", PAIR(PushDouble(-0.0), PushInt(0).GreaterEquals()), "true"},
        {"string 10 < string 9", PAIR(PushString("10"), PushString("9").LessThan()), "true"},
        {"string 10 < int 9", PAIR(PushString("10"), PushInt(9).LessThan()), "false"},
        {"string abc < int 1", PAIR(PushString("abc"), PushInt(1).LessThan()), "false"},
        {"string abc >= int 1", PAIR(PushString("abc"), PushInt(1).GreaterEquals()), "false"},
        {"null <= 0", PAIR(PushNull(), PushInt(0).LessEquals()), "true"},
        {"undefined <= undefined", PAIR(PushUndefined(), PushUndefined().LessEquals()), "false"},
        {"false < true", PAIR(PushFalse(), PushTrue().LessThan()), "true"},
    });
}

// A conditional branch takes the same answer as its comparison: the negated forms branch when
// the order is undefined (NaN), the plain forms do not.
TEST_F(OperatorRulesTest, ConditionalBranchesFollowTheirComparison) {
// The branch instruction takes both operands and jumps to "yes" or falls through to "no". The Jump
// over the taken part makes both paths meet at end with exactly one value on the stack.
#define BRANCH(left, right, branch)                                                                          \
    [](AbcBuilder&, AbcCode& c) {                                                                            \
        AbcLabel taken = c.NewLabel(), end = c.NewLabel();                                                   \
        c.left.right.branch(taken).PushString("no").Jump(end).Label(taken).PushString("yes").Label(end);     \
    }
    // The NaN rows show that a negated branch is not the opposite relation: for NaN and NaN, ifnge
    // answers yes while ifge answers no, and for NaN and 1, ifnlt is taken although NaN >= 1 is
    // false. With ordered operands the negation is plain: -1 < 0 holds, so ifnlt answers no.
    Run({
        {"NaN iflt 1", BRANCH(PushNaN(), PushInt(1), IfLt), "no"},
        {"NaN ifnlt 1", BRANCH(PushNaN(), PushInt(1), IfNlt), "yes"},
        {"1 ifnle NaN", BRANCH(PushInt(1), PushNaN(), IfNle), "yes"},
        {"1 ifngt NaN", BRANCH(PushInt(1), PushNaN(), IfNgt), "yes"},
        {"NaN ifnge NaN", BRANCH(PushNaN(), PushNaN(), IfNge), "yes"},
        {"NaN ifge NaN", BRANCH(PushNaN(), PushNaN(), IfGe), "no"},
        {"NaN ifne NaN", BRANCH(PushNaN(), PushNaN(), IfNe), "yes"},
        {"NaN ifstrictne NaN", BRANCH(PushNaN(), PushNaN(), IfStrictNe), "yes"},
        {"uint max ifgt int -1", BRANCH(PushUInt(4294967295u), PushInt(-1), IfGt), "yes"},
        {"int -1 ifnlt uint 0", BRANCH(PushInt(-1), PushUInt(0), IfNlt), "no"},
        {"-0 ifeq 0", BRANCH(PushDouble(-0.0), PushInt(0), IfEq), "yes"},
        {"string 10 iflt string 9", BRANCH(PushString("10"), PushString("9"), IfLt), "yes"},
        {"string abc ifnge int 1", BRANCH(PushString("abc"), PushInt(1), IfNge), "yes"},
        {"null ifeq undefined", BRANCH(PushNull(), PushUndefined(), IfEq), "yes"},
        {"null ifstricteq undefined", BRANCH(PushNull(), PushUndefined(), IfStrictEq), "no"},
        {"string 1 ifeq int 1", BRANCH(PushString("1"), PushInt(1), IfEq), "yes"},
    });
#undef BRANCH
}

#undef PAIR

} // namespace
