// The language's operators run from byte code, walked against their definitions: typeof, in and
// delete on every kind of operand, and ==, ===, <, <=, >, >= with the conditional branches on
// the pairs where the interpreter's number paths and the general comparison meet (NaN, -0, int
// against uint, strings against numbers, null against undefined); and E4X's [[Get]], [[Put]] and
// [[Delete]] of XML and XMLList values with QName and Namespace; Date's UTC arithmetic. Each row is one step
// of a definition; its expected text was worked by hand from the definition, not read from a run.
#include <initializer_list>
#include <limits>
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

// Used where a NaN travels as a plain C++ double, through DateUtc's argument list and
// DateInLocal's PushDouble; rows that build their operands directly use PushNaN instead.
constexpr double kNaNValue = std::numeric_limits<double>::quiet_NaN();

// Pushes the row's answer: one value on top of the stack.
using PushAnswer = void (*)(AbcBuilder&, AbcCode&);

// One table line. push is a plain function pointer, so a row's lambda cannot capture: anything it
// needs comes from the builder and the code it is given. Neither label nor the answer's text may
// contain a newline, because Run cuts the trace into rows at newlines.
struct Row {
    const char* label;
    PushAnswer push;
    const char* expected; // the answer's text, or "error N" for the id of a raised error
};

// A test calls Run once. trace is never emptied, so a second call in the same test would still see
// the first call's lines and fail the line count.
class LanguageRulesTest : public VMFixture {
protected:
    // The sink is a captureless lambda, so the fixture reaches it as the context pointer. Kind 0
    // is appended to trace and any other kind to uncaught, by length, so the text need not end in
    // a null character.
    LanguageRulesTest() {
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<LanguageRulesTest*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
            },
            this);
    }
    // The loaded files are released while the sink is still connected. The sink is then detached
    // because it points into this object: trace and uncaught are destroyed before the base
    // fixture's destructor runs, and output arriving at that point would be written to dead
    // strings.
    ~LanguageRulesTest() override {
        files.clear();
        vm->SetOutputSink(nullptr, nullptr);
    }

    // A method that traces "label answer", or "label error N" when the answer raised error N.
    static AbcMethod TracingAnswer(AbcBuilder& b, const Row& row) {
        // Builds one function per row, so a row's locals and its error stay its own. On the normal
        // path the stack holds the object that owns trace, then the label text, then the answer;
        // Add joins the last two and the call consumes the result.
        uint32_t traceName = b.QName("", "trace"), error = b.QName("", "Error");
        uint32_t errorId = b.QName("", "errorID"), e = b.QName("", "e");
        AbcMethod m = b.Method();
        AbcCode& c = m.Code();
        // from and to bound the guarded instructions, and handler is where control lands when one
        // of them raises an error.
        AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
        // The trace owner and the label go on the stack before the guarded range opens, so the
        // answer lands directly above the label, where Add expects it.
        c.GetLocal0().PushScope().FindPropStrict(traceName).PushString(std::string(row.label) + " ");
        c.Label(from);
        // The row must leave exactly one value here. Errors it raises fall inside the guarded
        // range.
        row.push(b, c);
        // The range closes before Add, so it covers the answer and not its printing. Since the
        // left operand is a string, Add concatenates: the answer is compared by its text, and int
        // 1 and string "1" would look the same.
        c.Label(to).Add().CallPropVoid(traceName, 1).ReturnVoid();
        // Raising an error discards the operand stack and leaves just the error object, so it is
        // saved in local 1 and the trace owner and label are pushed afresh. Rows keep their own
        // value in local 2.
        c.Label(handler).SetLocal(1).FindPropStrict(traceName).PushString(std::string(row.label) + " error ");
        // The numeric id is printed rather than the message, so a row expecting "error 1009" does
        // not depend on the wording.
        c.GetLocal(1).GetProperty(errorId).Add().CallPropVoid(traceName, 1).ReturnVoid();
        // Catches by the type Error, subclasses such as TypeError included. A thrown value of
        // another type would pass by and end the main script.
        m.Exception(from, to, handler, error, e);
        return m;
    }

    // Runs every row in one script; the trace must hold each row's expected line.
    void Run(const std::vector<Row>& rows) {
        // The functions are built first, then a main script that calls them in row order, so the
        // line at index i belongs to row i. Once loaded, the trace is split and compared. A row
        // that escapes its handler stops the script, and the rows after it have no line.
        AbcBuilder b;
        std::vector<AbcMethod> methods;
        for (const Row& row : rows)
            methods.push_back(TracingAnswer(b, row));
        AbcMethod main = b.Method();
        // The global object is put on the scope stack before any NewFunction, so the functions
        // close over it and can find trace, Math, XML and the other globals by name.
        AbcCode& c = main.Code().GetLocal0().PushScope();
        // NewFunction pushes the function and GetGlobalScope its receiver; Call(0) replaces both
        // with the result, which Pop drops, so the stack is as deep after a row as before it.
        for (AbcMethod& m : methods)
            c.NewFunction(m).GetGlobalScope().Call(0).Pop();
        c.ReturnVoid();
        b.Script(main);
        // The read result goes into a member because the load below is handed just a raw pointer
        // to its file.
        reads.push_back(ReadAbc(b.Finish()));
        // An ASSERT here leaves Run at once, so a file that did not read properly is not loaded.
        ASSERT_TRUE(reads.back().ok);
        GCPtr<VMAbcFile> file;
        // No separate call starts the script: the trace is examined straight after this, so
        // loading has to have run it.
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), nullptr, true));
        ASSERT_TRUE(file);
        // Keeps the loaded file referenced until the fixture's destructor, beyond the end of this
        // function.
        files.push_back(file);
        // An EXPECT, so the checks below still run after an uncaught error and their output helps
        // show which row it came from.
        EXPECT_EQ(uncaught, "");
        std::vector<std::string> lines;
        size_t start = 0;
        // Only text closed by a newline counts as a line: "a 1\nb 2\n" gives "a 1" and "b 2", and
        // an unfinished tail is dropped.
        for (size_t nl; (nl = trace.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(trace.substr(start, nl - start));
        // Has to stop the function, since the loop below indexes lines by row number. The whole
        // trace is printed because a missing or additional line shifts the ones after it.
        ASSERT_EQ(lines.size(), rows.size()) << trace;
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(lines[i], std::string(rows[i].label) + " " + rows[i].expected);
    }

    // Output of kind 0 in the order it arrived, one newline-ended line per row.
    std::string trace;
    // Output of the other kinds. Run expects it to be empty, also for "error N" rows, whose errors
    // are caught inside the byte code.
    std::string uncaught;
    // Declared before files, so it is destroyed after them.
    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
};

// {a: 1}
void PushObjectA(AbcBuilder&, AbcCode& c) {
    // NewObject(1) consumes one pair, with the name pushed below its value.
    c.PushString("a").PushInt(1).NewObject(1);
}

// [5, 6]
void PushArray56(AbcBuilder&, AbcCode& c) {
    // Elements are numbered in push order: index 0 holds 5 and index 1 holds 6, so 2 is the first
    // index past the end.
    c.PushInt(5).PushInt(6).NewArray(2);
}

// Two operands for a comparison: left then right.
#define PAIR(left, right) [](AbcBuilder&, AbcCode& c) { c.left.right; }

// 11.4.3: undefined, boolean, number, string and object by the value's type, "function" for what
// can be called, "xml" for E4X values (ECMA-357 11.3.2).
TEST_F(LanguageRulesTest, TypeofNamesEveryKind) {
    // The three numeric rows share one name although they are an int, a uint too large for an int,
    // and a NaN. CoerceS leaves null as null, so a null typed as a string still answers "object",
    // while the empty string answers "string".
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
             // Reads the method without calling it, which yields a function value bound to its
             // class.
             c.GetLex(b.QName("", "Math")).GetProperty(b.QName("", "abs")).TypeOf();
         },
         "function"},
        {"namespace", [](AbcBuilder& b, AbcCode& c) { c.PushNamespace(b.PackageNamespace("u")).TypeOf(); },
         "object"},
        {"xml",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t xml = b.QName("", "XML");
             // FindPropStrict leaves the object that holds XML, which ConstructProp(xml, 1)
             // consumes together with the one argument.
             c.FindPropStrict(xml).PushString("<a/>").ConstructProp(xml, 1).TypeOf();
         },
         "xml"},
        {"xml list",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t list = b.QName("", "XMLList");
             // Built from no argument, the list is empty; its kind does not depend on having
             // items.
             c.FindPropStrict(list).ConstructProp(list, 0).TypeOf();
         },
         "xml"},
    });
}

// 11.8.7 with [[HasProperty]] (8.6.2.4): own properties, then the prototype chain; array
// indexes by their text; an "@" name asks an XML value's attributes (ECMA-357 9.1.1.6). A null
// or undefined object has no properties to ask (TypeError 1009).
TEST_F(LanguageRulesTest, InAsksOwnPropertiesThenThePrototypeChain) {
    // In takes the name from below and the object from the top of the stack, so each row pushes
    // the name first. Results are booleans, which Add prints as "true" or "false".
    Run({
        {"a in {a}",
         [](AbcBuilder& b, AbcCode& c) {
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
             // The object has no toString of its own; the answer comes from further up the
             // prototype chain.
             c.PushString("toString");
             PushObjectA(b, c);
             c.In();
         },
         "true"},
        {"0 in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             // The int is turned into the name "0", which is the array's first element.
             c.PushInt(0);
             PushArray56(b, c);
             c.In();
         },
         "true"},
        {"string 1 in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             // The string names the same element as int 1 would.
             c.PushString("1");
             PushArray56(b, c);
             c.In();
         },
         "true"},
        {"2 in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             // 2 equals the array's length, so it is one past the last element and nothing has
             // that name.
             c.PushInt(2);
             PushArray56(b, c);
             c.In();
         },
         "false"},
        {"1.5 in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             // 1.5 must not be cut down to index 1, which exists. It is the name "1.5", which
             // nothing defines.
             c.PushDouble(1.5);
             PushArray56(b, c);
             c.In();
         },
         "false"},
        {"length in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             // length is a property of the array itself although it is not an element.
             c.PushString("length");
             PushArray56(b, c);
             c.In();
         },
         "true"},
        {"join in [5,6]",
         [](AbcBuilder& b, AbcCode& c) {
             // Not an element of the array but a method inherited by it.
             c.PushString("join");
             PushArray56(b, c);
             c.In();
         },
         "true"},
        {"@a in xml",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t xml = b.QName("", "XML");
             // The name is pushed first and stays below while the XML value is built above it,
             // giving In its two operands in the right order.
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
TEST_F(LanguageRulesTest, DeleteRemovesWhatMayBeRemoved) {
    // DeleteProperty replaces the object with a boolean. Rows asking about the aftermath therefore
    // keep the object in local 2, drop the boolean with Pop and query the object again.
    Run({
        {"delete o.a, then a in o",
         [](AbcBuilder& b, AbcCode& c) {
             PushObjectA(b, c);
             // SetLocal takes the object off the stack, hence the GetLocal that puts it back for
             // the delete.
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
             // Deleting a name the object does not have succeeds, so true does not mean that
             // something was removed.
             c.DeleteProperty(b.QName("", "b"));
         },
         "true"},
        {"delete a[0]",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             // An element is addressed here by a name made of its index digits, "0", not by a
             // number on the stack.
             c.DeleteProperty(b.QName("", "0"));
         },
         "true"},
        {"delete a[0], then 0 in a",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             c.SetLocal(2).GetLocal(2).DeleteProperty(b.QName("", "0")).Pop();
             // The hole is truly absent: the name 0 is no longer found, although the length still
             // covers it.
             c.PushInt(0).GetLocal(2).In();
         },
         "false"},
        {"delete a[0], then a.length",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             c.SetLocal(2).GetLocal(2).DeleteProperty(b.QName("", "0")).Pop();
             // Still 2, because removing element 0 neither shortens the array nor moves 6 down to
             // index 0.
             c.GetLocal(2).GetProperty(b.QName("", "length"));
         },
         "2"},
        {"delete a[0], then a[0]",
         [](AbcBuilder& b, AbcCode& c) {
             PushArray56(b, c);
             c.SetLocal(2).GetLocal(2).DeleteProperty(b.QName("", "0")).Pop();
             // Reading a hole finds nothing on the array or its prototypes and gives undefined;
             // were the elements shifted, the answer would be 6.
             c.GetLocal(2).GetProperty(b.QName("", "0"));
         },
         "undefined"},
        {"delete Math.PI",
         [](AbcBuilder& b, AbcCode& c) { c.GetLex(b.QName("", "Math")).DeleteProperty(b.QName("", "PI")); },
         "false"},
        {"delete Math.PI, then Math.PI > 3",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t math = b.QName("", "Math"), pi = b.QName("", "PI");
             // Checks that the refused delete left the constant in place. Comparing with 3 avoids
             // depending on how its digits print; had it gone, undefined > 3 would be false.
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
TEST_F(LanguageRulesTest, EqualityAndRelationsOverMixedKinds) {
    // PAIR pastes both parts onto c, so the right part carries the comparison too:
    // c.PushInt(1).PushUInt(1).Equals(). int -1 and uint 4294967295 have the same 32 bits, so
    // comparing bits would wrongly match them. "10" < "9" goes by characters, '1' before '9',
    // while "10" < 9 compares 10 with 9. "abc" becomes NaN, so both < and >= are false. null <= 0
    // holds because null turns into 0 for an ordering, though null == 0 does not.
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
TEST_F(LanguageRulesTest, ConditionalBranchesFollowTheirComparison) {
// Both paths meet at end with one string on the stack: falling through pushes "no" and jumps over
// the other push, while branching pushes "yes". Labels are made anew in each expansion, so rows do
// not share them.
#define BRANCH(left, right, branch)                                                                          \
    [](AbcBuilder&, AbcCode& c) {                                                                            \
        AbcLabel taken = c.NewLabel(), end = c.NewLabel();                                                   \
        c.left.right.branch(taken).PushString("no").Jump(end).Label(taken).PushString("yes").Label(end);     \
    }
    // A negated branch is not the opposite relation: NaN ifnlt 1 branches because NaN < 1 is not
    // true, yet NaN ifge NaN does not branch. For ordered operands the two agree: -1 < 0 is true,
    // so int -1 ifnlt uint 0 falls through. "abc" against 1 behaves as NaN does, so ifnge
    // branches.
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

// new XML(text), kept in local 2.
void XmlInLocal(AbcBuilder& b, AbcCode& c, const char* text) {
    // SetLocal leaves nothing on the stack, so callers fetch the value with GetLocal(2) whenever
    // they need it. Each row builds its own value, so one row's changes cannot reach another.
    uint32_t xml = b.QName("", "XML");
    c.FindPropStrict(xml).PushString(text).ConstructProp(xml, 1).SetLocal(2);
}

// Calls name with no argument on the top value.
AbcCode& Call0(AbcBuilder& b, AbcCode& c, const char* name) {
    // Replaces the top value with the call's result and returns the code for chaining. Nested uses
    // emit from the inside out: Call0(b, Call0(b, c, "children"), "length") writes the children
    // call first, then length on its result.
    return c.CallProperty(b.QName("", name), 0);
}

// Replaces the top value with its property of that name in the empty namespace. A digit name such
// as "0" serves as an index.
AbcCode& Get(AbcBuilder& b, AbcCode& c, const char* name) {
    return c.GetProperty(b.QName("", name));
}

// Three children: two that share a name, so that a match gives a list of two, and a different one
// after them that shows whether neighbours are kept and in what order.
const char* const kTwoBs = "<a><b>1</b><b>2</b><c/></a>";

// ECMA-357 9.1.1.3 and 9.2.1.3: deleting a name removes every match from the element; deleting
// an index of a list removes that item from its parent as well; attributes likewise.
TEST_F(LanguageRulesTest, XmlDeleteByNameIndexAndAttribute) {
    // The counts start from the three children of kTwoBs or from two attributes. Except where the
    // delete's own result is the answer, the boolean is dropped and x is read again, so the row
    // sees the tree and not the list that was edited.
    Run({
        {"delete x.b",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             c.GetLocal(2).DeleteProperty(b.QName("", "b"));
         },
         "true"},
        {"delete x.b, then children",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // Both b elements match the name, so of three children one is left, c.
             c.GetLocal(2).DeleteProperty(b.QName("", "b")).Pop().GetLocal(2);
             Call0(b, Call0(b, c, "children"), "length");
         },
         "1"},
        {"delete x.b[0], then x.b",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // The delete acts on the list x.b. x.b is then read from x again, which shows that
             // the item left the element too: one b remains, and its text is "2".
             Get(b, c.GetLocal(2), "b").DeleteProperty(b.QName("", "0")).Pop().GetLocal(2);
             Call0(b, Get(b, c, "b"), "toString");
         },
         "2"},
        {"delete x.b[0], then children",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // Only the indexed item goes: 3 children less 1 leaves 2, against the 1 left by
             // deleting the name b.
             Get(b, c.GetLocal(2), "b").DeleteProperty(b.QName("", "0")).Pop().GetLocal(2);
             Call0(b, Call0(b, c, "children"), "length");
         },
         "2"},
        {"delete x.b[5] (past the end)",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // The list has items 0 and 1, so there is nothing at 5 to remove, and that counts as
             // success.
             Get(b, c.GetLocal(2), "b").DeleteProperty(b.QName("", "5"));
         },
         "true"},
        {"delete x.@id, then attributes",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, "<a id='1' k='2'/>");
             // QNameA makes an attribute name, so this addresses the attribute id and not a child
             // element called id. Of id and k, one remains.
             c.GetLocal(2).DeleteProperty(b.QNameA(b.PackageNamespace(""), "id")).Pop().GetLocal(2);
             Call0(b, Call0(b, c, "attributes"), "length");
         },
         "1"},
        {"delete x.@*[0], then attributes",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, "<a id='1' k='2'/>");
             // The attribute name "*" matches both attributes, giving a list whose item 0 is then
             // deleted from the element as well.
             c.GetLocal(2).GetProperty(b.QNameA(b.PackageNamespace(""), "*"));
             c.DeleteProperty(b.QName("", "0")).Pop().GetLocal(2);
             Call0(b, Call0(b, c, "attributes"), "length");
         },
         "1"},
    });
}

// ECMA-357 9.1.1.1, 9.1.1.2 and 9.2.1.2: an XML value read by index is the list of itself; a
// name put on an element replaces the first match and removes the others, or appends a new
// element; a list's index put replaces that item, or past the end adds an element of the
// list's target name after the last item.
TEST_F(LanguageRulesTest, XmlGetAndPut) {
    // SetProperty consumes the object and the value and leaves nothing, so the rows that write
    // push local 2 again before reading the outcome.
    Run({
        {"x[0] === x",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // Strict equality on purpose: index 0 has to give x itself.
             Get(b, c.GetLocal(2), "0").GetLocal(2).StrictEquals();
         },
         "true"},
        {"typeof x[1]",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // Treated as a list, x has just item 0, so index 1 reads as undefined.
             Get(b, c.GetLocal(2), "1").TypeOf();
         },
         "undefined"},
        {"x.b.length()",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             Call0(b, Get(b, c.GetLocal(2), "b"), "length");
         },
         "2"},
        {"x.b = q, then x.b",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // The first b takes the new text and the second disappears. Were both kept,
             // toXMLString would list two elements instead of the single <b>q</b>.
             c.GetLocal(2).PushString("q").SetProperty(b.QName("", "b")).GetLocal(2);
             Call0(b, Get(b, c, "b"), "toXMLString");
         },
         "<b>q</b>"},
        {"x.b = q, then children",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // From b, b, c to b, c: one replaced, one removed, one untouched.
             c.GetLocal(2).PushString("q").SetProperty(b.QName("", "b")).GetLocal(2);
             Call0(b, Call0(b, c, "children"), "length");
         },
         "2"},
        {"x.d = w, then the last child",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // No d exists, so one is added after b, b, c and becomes child number 3.
             c.GetLocal(2).PushString("w").SetProperty(b.QName("", "d")).GetLocal(2);
             Call0(b, Get(b, Call0(b, c, "children"), "3"), "toXMLString");
         },
         "<d>w</d>"},
        {"x.b[0] = z, then x.b[0]",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // The write goes through the list, but the check fetches x.b from x again, so it
             // proves that the element itself changed.
             Get(b, c.GetLocal(2), "b").PushString("z").SetProperty(b.QName("", "0")).GetLocal(2);
             Call0(b, Get(b, Get(b, c, "b"), "0"), "toXMLString");
         },
         "<b>z</b>"},
        {"x.b[2] = n, then the third child",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // The list holds items 0 and 1, so index 2 is past its end. The new b goes behind the
             // second b and ahead of c, making the children 1, 2, n, c; child 2 is therefore the
             // new one and not c.
             Get(b, c.GetLocal(2), "b").PushString("n").SetProperty(b.QName("", "2")).GetLocal(2);
             Call0(b, Get(b, Call0(b, c, "children"), "2"), "toXMLString");
         },
         "<b>n</b>"},
        {"x.b[2] = n, then children",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, kTwoBs);
             // Nothing is replaced by a write past the end, so 3 children become 4.
             Get(b, c.GetLocal(2), "b").PushString("n").SetProperty(b.QName("", "2")).GetLocal(2);
             Call0(b, Call0(b, c, "children"), "length");
         },
         "4"},
        {"x.@id = 7, then x.@id",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, "<a id='1'/>");
             uint32_t id = b.QNameA(b.PackageNamespace(""), "id");
             // The same attribute name serves for the write and the read. The int is stored as
             // text and comes back as "7".
             c.GetLocal(2).PushInt(7).SetProperty(id).GetLocal(2).GetProperty(id);
             Call0(b, c, "toString");
         },
         "7"},
        {"x.@k = v, then attributes",
         [](AbcBuilder& b, AbcCode& c) {
             XmlInLocal(b, c, "<a id='1'/>");
             // There is no k yet, so it is added next to id, for two attributes.
             c.GetLocal(2).PushString("v").SetProperty(b.QNameA(b.PackageNamespace(""), "k")).GetLocal(2);
             Call0(b, Call0(b, c, "attributes"), "length");
         },
         "2"},
    });
}

// ECMA-357 13.2 and 13.3: a Namespace's prefix and URI from its arguments, its text its URI;
// two namespaces are equal by URI; a QName's text is its URI, "::" and its local name (no URI:
// "*::"), and two QNames are equal by URI and local name.
TEST_F(LanguageRulesTest, NamespaceAndQName) {
    // Comparisons use two separately built objects, so a true answer has to come from their
    // contents and not from their being one object.
    Run({
        {"Namespace(p, u).prefix",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t ns = b.QName("", "Namespace");
             // With two arguments the prefix comes first and the URI second.
             Get(b, c.FindPropStrict(ns).PushString("p").PushString("u").ConstructProp(ns, 2), "prefix");
         },
         "p"},
        {"Namespace(p, u) text",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t ns = b.QName("", "Namespace");
             Call0(b, c.FindPropStrict(ns).PushString("p").PushString("u").ConstructProp(ns, 2), "toString");
         },
         "u"},
        {"typeof Namespace(u).prefix",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t ns = b.QName("", "Namespace");
             // A single argument is the URI, and the prefix stays undefined. Asking for its type
             // tells that apart from a prefix string, whose type would be "string".
             Get(b, c.FindPropStrict(ns).PushString("u").ConstructProp(ns, 1), "prefix").TypeOf();
         },
         "undefined"},
        {"Namespace(p, u) == Namespace(q, u)",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t ns = b.QName("", "Namespace");
             // The prefixes p and q differ and the URIs agree, so the prefix plays no part in
             // equality.
             c.FindPropStrict(ns).PushString("p").PushString("u").ConstructProp(ns, 2);
             c.FindPropStrict(ns).PushString("q").PushString("u").ConstructProp(ns, 2).Equals();
         },
         "true"},
        {"Namespace(u) == Namespace(v)",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t ns = b.QName("", "Namespace");
             c.FindPropStrict(ns).PushString("u").ConstructProp(ns, 1);
             c.FindPropStrict(ns).PushString("v").ConstructProp(ns, 1).Equals();
         },
         "false"},
        {"QName(u, n) text",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t q = b.QName("", "QName");
             Call0(b, c.FindPropStrict(q).PushString("u").PushString("n").ConstructProp(q, 2), "toString");
         },
         "u::n"},
        {"QName(empty, n) text",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t q = b.QName("", "QName");
             // An empty URI means no namespace, and the text is then the bare local name without
             // "::".
             Call0(b, c.FindPropStrict(q).PushString("").PushString("n").ConstructProp(q, 2), "toString");
         },
         "n"},
        {"QName(null, n) text",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t q = b.QName("", "QName");
             // A null URI stands for any namespace, which the text shows as "*", unlike the empty
             // URI in the row before.
             Call0(b, c.FindPropStrict(q).PushNull().PushString("n").ConstructProp(q, 2), "toString");
         },
         "*::n"},
        {"QName(u, n) == QName(u, n)",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t q = b.QName("", "QName");
             c.FindPropStrict(q).PushString("u").PushString("n").ConstructProp(q, 2);
             c.FindPropStrict(q).PushString("u").PushString("n").ConstructProp(q, 2).Equals();
         },
         "true"},
        {"QName(u, n) == QName(v, n)",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t q = b.QName("", "QName");
             // The local names agree, so the URI alone makes these two differ.
             c.FindPropStrict(q).PushString("u").PushString("n").ConstructProp(q, 2);
             c.FindPropStrict(q).PushString("v").PushString("n").ConstructProp(q, 2).Equals();
         },
         "false"},
        {"QName(u, n).localName",
         [](AbcBuilder& b, AbcCode& c) {
             uint32_t q = b.QName("", "QName");
             Get(b, c.FindPropStrict(q).PushString("u").PushString("n").ConstructProp(q, 2), "localName");
         },
         "n"},
    });
}

// Date.UTC(args...), with the numbers pushed as Number values.
AbcCode& DateUtc(AbcBuilder& b, AbcCode& c, std::initializer_list<double> args) {
    // The class is pushed first as the receiver, then the arguments in the order year, month, day,
    // hours, minutes, seconds, milliseconds. Months count from 0. Pushing doubles lets rows pass
    // fractions, negatives and NaN.
    c.GetLex(b.QName("", "Date"));
    for (double a : args)
        c.PushDouble(a);
    // The argument count is part of the call, so a shorter list means that the later fields are
    // truly absent and not zero: {2000, 12} has no day, while {2000, 0, 0} asks for day 0.
    return c.CallProperty(b.QName("", "UTC"), uint32_t(args.size()));
}

// new Date(t), kept in local 2.
void DateInLocal(AbcBuilder& b, AbcCode& c, double t) {
    // A single number is a time value in milliseconds since 1970-01-01 UTC. NaN makes an invalid
    // date, the starting point of several setter rows.
    uint32_t date = b.QName("", "Date");
    c.FindPropStrict(date).PushDouble(t).ConstructProp(date, 1).SetLocal(2);
}

// ECMA-262 15.9.1.10 to 15.9.1.14 through Date.UTC and the UTC setters: MakeTime and MakeDay take
// the integer part of each field and carry overflow into the next, TimeClip bounds the value at
// 8.64e15 ms, a two-digit year is 1900 plus it, a NaN argument makes the date NaN, and the year
// setters alone start an invalid date from +0. The local rows read local fields back, so no zone changes
// them.
TEST_F(LanguageRulesTest, DateArithmetic) {
    // Setters return the new time value, so rows that use CallProperty print it directly; the
    // others drop it with CallPropVoid and ask a getter.
    Run({
        {"UTC(2000, 12)",
         [](AbcBuilder& b, AbcCode& c) {
             // Month 12 is one past December, so it carries into January of 2001.
             DateUtc(b, c, {2000, 12});
         },
         "978307200000"},
        {"UTC(2000, 0, 0)",
         [](AbcBuilder& b, AbcCode& c) {
             // Day 0 is the day before the first: 946684800000 for 2000-01-01 less 86400000 is
             // 1999-12-31.
             DateUtc(b, c, {2000, 0, 0});
         },
         "946598400000"},
        {"UTC(2000, -1)",
         [](AbcBuilder& b, AbcCode& c) {
             // Month -1 is December 1999, 31 days before 2000-01-01: 946684800000 - 31 * 86400000
             // = 944006400000.
             DateUtc(b, c, {2000, -1});
         },
         "944006400000"},
        {"UTC(2000, 1.9)",
         [](AbcBuilder& b, AbcCode& c) {
             // 1.9 is cut to 1, February, and not rounded to 2; the value is 31 days after
             // 2000-01-01.
             DateUtc(b, c, {2000, 1.9});
         },
         "949363200000"},
        {"UTC(99, 0)",
         [](AbcBuilder& b, AbcCode& c) {
             // 99 is read as 1999, so the result is the start of that year.
             DateUtc(b, c, {99, 0});
         },
         "915148800000"},
        {"UTC(1970, 0, 1, 0, 0, 0, -1)",
         [](AbcBuilder& b, AbcCode& c) {
             // A negative field borrows, giving a time just before the epoch rather than an error.
             DateUtc(b, c, {1970, 0, 1, 0, 0, 0, -1});
         },
         "-1"},
        {"UTC(1970, 0, 1, 25)",
         [](AbcBuilder& b, AbcCode& c) {
             // 25 hours roll over into the next day: 25 * 3600000 = 90000000.
             DateUtc(b, c, {1970, 0, 1, 25});
         },
         "90000000"},
        {"UTC(275760, 8, 13)",
         [](AbcBuilder& b, AbcCode& c) {
             // This day is exactly 100000000 days after the epoch, the last valid time value; the
             // next row adds one millisecond and is out of range.
             DateUtc(b, c, {275760, 8, 13});
         },
         "8640000000000000"},
        {"UTC(275760, 8, 13, 0, 0, 0, 1)",
         [](AbcBuilder& b, AbcCode& c) {
             DateUtc(b, c, {275760, 8, 13, 0, 0, 0, 1});
         },
         "NaN"},
        {"UTC(NaN, 0)",
         [](AbcBuilder& b, AbcCode& c) {
             DateUtc(b, c, {kNaNValue, 0});
         },
         "NaN"},
        {"new Date(8.64e15 + 1)",
         [](AbcBuilder& b, AbcCode& c) {
             // 8.64e15 + 1 is below 2^53, so the double holds it exactly and the limit is passed
             // by a single millisecond.
             DateInLocal(b, c, 8.64e15 + 1);
             Call0(b, c.GetLocal(2), "getTime");
         },
         "NaN"},
        {"new Date(-8.64e15)",
         [](AbcBuilder& b, AbcCode& c) {
             // The lower limit itself is still valid.
             DateInLocal(b, c, -8.64e15);
             Call0(b, c.GetLocal(2), "getTime");
         },
         "-8640000000000000"},
        {"new Date(1.9)",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, 1.9);
             Call0(b, c.GetLocal(2), "getTime");
         },
         "1"},
        {"getUTCDay of 0",
         [](AbcBuilder& b, AbcCode& c) {
             // 1970-01-01 was a Thursday, and days count from Sunday as 0.
             DateInLocal(b, c, 0);
             Call0(b, c.GetLocal(2), "getUTCDay");
         },
         "4"},
        {"getUTCDay of -1",
         [](AbcBuilder& b, AbcCode& c) {
             // One millisecond before the epoch belongs to day -1, so the day number must be
             // rounded down and not towards zero: (4 - 1) mod 7 = 3, a Wednesday.
             DateInLocal(b, c, -1);
             Call0(b, c.GetLocal(2), "getUTCDay");
         },
         "3"},
        {"setUTCHours(1, 2, 3, 4) of 0",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, 0);
             // The optional fields are set along with the hour: 3600000 + 2 * 60000 + 3 * 1000 + 4
             // = 3723004.
             c.GetLocal(2).PushInt(1).PushInt(2).PushInt(3).PushInt(4).CallProperty(
                 b.QName("", "setUTCHours"), 4);
         },
         "3723004"},
        {"setUTCHours(NaN) of 0",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, 0);
             c.GetLocal(2).PushNaN().CallProperty(b.QName("", "setUTCHours"), 1);
         },
         "NaN"},
        {"setUTCSeconds(NaN, 5), then getTime",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, 0);
             // One NaN field spoils the whole date, even with a valid millisecond field beside it,
             // and the invalid state is stored: getTime sees it afterwards.
             c.GetLocal(2).PushNaN().PushInt(5).CallPropVoid(b.QName("", "setUTCSeconds"), 2);
             Call0(b, c.GetLocal(2), "getTime");
         },
         "NaN"},
        // The rule's: a setter given no argument changes nothing (the language: NaN).
        {"setUTCMinutes() of 0",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, 0);
             Call0(b, c.GetLocal(2), "setUTCMinutes");
         },
         "0"},
        {"setUTCMilliseconds(1.7) of 0",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, 0);
             c.GetLocal(2).PushDouble(1.7).CallProperty(b.QName("", "setUTCMilliseconds"), 1);
         },
         "1"},
        {"setUTCDate(0) of 2000-03-01, then getUTCDate",
         [](AbcBuilder& b, AbcCode& c) {
             // 951868800000 is 2000-03-01. Day 0 of March is the last day of February, which is
             // the 29th because 2000 is a leap year.
             DateInLocal(b, c, 951868800000.0);
             c.GetLocal(2).PushInt(0).CallPropVoid(b.QName("", "setUTCDate"), 1);
             Call0(b, c.GetLocal(2), "getUTCDate");
         },
         "29"},
        {"setUTCMonth(1) of NaN",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, kNaNValue);
             // A month needs a year to belong to, so this setter leaves an invalid date invalid.
             c.GetLocal(2).PushInt(1).CallProperty(b.QName("", "setUTCMonth"), 1);
         },
         "NaN"},
        {"setUTCFullYear(2000) of NaN",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, kNaNValue);
             // Starting from +0 supplies month 0 and day 1, so the result is 2000-01-01 at
             // midnight.
             c.GetLocal(2).PushInt(2000).CallProperty(b.QName("", "setUTCFullYear"), 1);
         },
         "946684800000"},
        {"fullYearUTC = 2000 of NaN",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, kNaNValue);
             // Writing the property follows the same path to a valid date as the method.
             // SetProperty leaves no value, so getTime supplies the answer.
             c.GetLocal(2).PushInt(2000).SetProperty(b.QName("", "fullYearUTC"));
             Call0(b, c.GetLocal(2), "getTime");
         },
         "946684800000"},
        // The local form starts from local midnight of 1970-01-01, whatever the zone.
        {"setFullYear(2000) of NaN, then getMonth",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, kNaNValue);
             c.GetLocal(2).PushInt(2000).CallPropVoid(b.QName("", "setFullYear"), 1);
             Call0(b, c.GetLocal(2), "getMonth");
         },
         "0"},
        {"setFullYear(2000) of NaN, then getHours",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, kNaNValue);
             c.GetLocal(2).PushInt(2000).CallPropVoid(b.QName("", "setFullYear"), 1);
             Call0(b, c.GetLocal(2), "getHours");
         },
         "0"},
        {"setFullYear(2000, 5) of NaN, then getDate",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, kNaNValue);
             // Month 5 is given but no day, so the day is the 1 of the starting date.
             c.GetLocal(2).PushInt(2000).PushInt(5).CallPropVoid(b.QName("", "setFullYear"), 2);
             Call0(b, c.GetLocal(2), "getDate");
         },
         "1"},
        {"setUTCMonth(1) then setUTCDate(5) of NaN",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, kNaNValue);
             // Neither call makes the date valid: the month setter keeps it at NaN, and the day
             // setter after it finds no month to work in.
             c.GetLocal(2).PushInt(1).CallPropVoid(b.QName("", "setUTCMonth"), 1);
             c.GetLocal(2).PushInt(5).CallProperty(b.QName("", "setUTCDate"), 1);
         },
         "NaN"},
        {"setUTCFullYear(2001, 1, 29) of 0",
         [](AbcBuilder& b, AbcCode& c) {
             DateInLocal(b, c, 0);
             // February 2001 has 28 days, so day 29 carries into 2001-03-01, which is 59 days
             // after the start of the year: 978307200000 + 59 * 86400000 = 983404800000.
             c.GetLocal(2).PushInt(2001).PushInt(1).PushInt(29).CallProperty(b.QName("", "setUTCFullYear"),
                                                                             3);
         },
         "983404800000"},
    });
}

#undef PAIR

} // namespace
