// The tracer's interned types: one record per type (pointer equality), constants compared as
// the language does except that +0 and -0 differ and NaN equals nothing, and one case per join
// rule, the loop-head widening included.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "as3/vm/tracer/TraceTypeTable.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// The test classes form a small tree: Base and Other extend Object, and Left and Right extend
// Base. That is enough for joins that meet at a parent, at a shared base, or only at Object. The
// table takes the fixture's vm by reference, so it relies on the base class having set vm up
// before this constructor's initializers run.
class TraceTypeTableTest : public VMFixture {
protected:
    // Base has to be made before Left and Right, which take base.Get() as their parent.
    TraceTypeTableTest() : table(*vm) {
        object = vm->GetBuiltinClassTraits(VM::kClassObject);
        base.Adopt(MakeClass("Base", object, false));
        left.Adopt(MakeClass("Left", base.Get(), false));
        right.Adopt(MakeClass("Right", base.Get(), false));
        other.Adopt(MakeClass("Other", object, false));
    }
    Traits* It(VM::BuiltinClass which) { return vm->GetBuiltinInstanceTraits(which); }
    // Records are looked up by instance traits, so a ClassTraits goes through this overload before
    // it reaches Class().
    static Traits* It(const GCPtr<ClassTraits>& c) { return c->GetInstanceTraits(); }
    const TraceTypeRecord* Of(const AS3Value& v) { return table.TypeOfValue(v); }
    const TraceTypeRecord* Class(Traits* t) { return table.ClassTypeOf(t); }

    TraceTypeTable table;
    // A plain pointer to the machine's own Object class; only the four classes made here are
    // adopted.
    ClassTraits* object = nullptr;
    GCPtr<ClassTraits> base, left, right, other;
};

// Comparing records here compares addresses, so EXPECT_EQ passes only when both look-ups return
// the very same record.
TEST_F(TraceTypeTableTest, RecordsAreInternedAndConstantsComparedByValue) {
    EXPECT_EQ(Of(AS3Value(int32_t(3))), Of(AS3Value(int32_t(3))));
    EXPECT_NE(Of(AS3Value(int32_t(3))), Of(AS3Value(uint32_t(3)))) << "int and uint constants differ";
    EXPECT_EQ(Of(AS3Value(1.5)), Of(AS3Value(1.5)));
    // In C++ 0.0 == -0.0 is true, so a plain number comparison would merge these two. They must
    // stay apart because 1/x tells them apart: Infinity against -Infinity.
    EXPECT_NE(Of(AS3Value(0.0)), Of(AS3Value(-0.0))) << "+0 and -0";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(Of(AS3Value(nan)), Of(AS3Value(nan))) << "two NaN constants never share a record";
    EXPECT_EQ(Of(AS3Value(Str("a"))), Of(AS3Value(Str("a"))));
    EXPECT_EQ(Of(AS3Value(true)), table.GetTrue());
    EXPECT_EQ(Of(AS3Value()), table.GetUndefined());
    // The cast makes this a null object value rather than a bare nullptr.
    EXPECT_EQ(Of(AS3Value(static_cast<GCObject*>(nullptr))), table.GetNull());

    // The descriptor words of the categories as created.
    EXPECT_EQ(table.GetVoid()->word, 0u);
    EXPECT_EQ(table.GetUndefined()->word, 8u);
    EXPECT_EQ(table.GetNothing()->word, 16u);
    // The five constants from here to the String step by 8 (36, 44, 52, 60, 68). Null at 82 and
    // the with entry at 81 are both 80 plus low bits. The literals are deliberate: a change of the
    // word layout must show up here.
    EXPECT_EQ(table.GetTrue()->word, 36u);
    EXPECT_EQ(Of(AS3Value(1.5))->word, 44u);
    EXPECT_EQ(Of(AS3Value(int32_t(1)))->word, 52u);
    EXPECT_EQ(Of(AS3Value(uint32_t(1)))->word, 60u);
    EXPECT_EQ(Of(AS3Value(Str("s")))->word, 68u);
    EXPECT_EQ(table.GetNull()->word, 82u);
    EXPECT_EQ(table.AsWith(Class(It(base)), true)->word, 81u);

    // Class types: value classes never null; the any type without traits.
    EXPECT_EQ(Class(It(VM::kClassInt))->GetNullness(), kTraceNeverNull);
    EXPECT_EQ(Class(It(base))->GetNullness(), kTraceMayBeNull);
    EXPECT_EQ(Class(nullptr), table.GetAny());
    // An int is never null already, so asking for the not-null form makes no second record.
    EXPECT_EQ(table.GetNotNull(VM::kClassInt), Class(It(VM::kClassInt)));

    AS3Value back;
    table.ConstantValue(Of(AS3Value(int32_t(-5))), back);
    ASSERT_EQ(back.GetKind(), AS3Value::kInt);
    EXPECT_EQ(back.AsInt(), -5);
    table.ConstantValue(Of(AS3Value(Str("kept"))), back);
    ASSERT_TRUE(back.IsString());
    // This compares string nodes, not text: the constant must hand back the same node that a fresh
    // Str("kept") yields.
    EXPECT_EQ(back.AsStringNode(), Str("kept").GetEntry());
    EXPECT_EQ(table.ClassOfValue(AS3Value()), vm->GetBuiltinClassTraits(VM::kClassVoid));
    EXPECT_EQ(table.ClassOfValue(AS3Value(2.5)), vm->GetBuiltinClassTraits(VM::kClassNumber));
}

TEST_F(TraceTypeTableTest, EachJoinRule) {
    const TraceTypeRecord* intType = Class(It(VM::kClassInt));
    const TraceTypeRecord* uintType = Class(It(VM::kClassUInt));
    const TraceTypeRecord* numberNotNull = Class(It(VM::kClassNumber));
    const TraceTypeRecord* stringType = Class(It(VM::kClassString));
    const TraceTypeRecord* any = table.GetAny();
    struct Case {
        const char* rule;
        const TraceTypeRecord* current;
        const TraceTypeRecord* incoming;
        bool exact;
        const TraceTypeRecord* expected;
    };
    // Rows give the current type first, and order matters: undefined is tested only as the current
    // side. Constants 1 and 2 share int's traits and are both never null, so only the value is
    // dropped. Null carries Object's traits, so joined with Left it gives Object, not a Left that
    // may be null. The exact numeric join gives up Number for the any traits but keeps never null.
    const Case cases[] = {
        {"incoming nothing keeps current", intType, table.GetNothing(), false, intType},
        {"current nothing takes incoming", table.GetNothing(), stringType, false, stringType},
        {"the same record", stringType, stringType, false, stringType},
        {"same traits: class type, nullness kept when equal", Of(AS3Value(int32_t(1))), Of(AS3Value(int32_t(2))),
         false, intType},
        {"same traits: nullness lost when different", table.GetNull(), Class(It(VM::kClassObject)), false,
         Class(It(VM::kClassObject))},
        {"undefined takes incoming", table.GetUndefined(), stringType, false, stringType},
        {"any current stays", any, stringType, false, any},
        {"any incoming wins", Class(It(base)), any, false, any},
        {"int with uint gives Number never null", intType, uintType, false, numberNotNull},
        {"int constant with Number", Of(AS3Value(int32_t(0))), Of(AS3Value(0.5)), false, numberNotNull},
        {"exact numeric join gives any", intType, uintType, true, table.ClassType(table.GetAnyTraits(), kTraceNeverNull, false)},
        {"siblings give their nearest base", Class(It(left)), Class(It(right)), false, Class(It(base))},
        {"class with subclass gives the base", Class(It(base)), Class(It(left)), false, Class(It(base))},
        {"unrelated classes meet at Object", Class(It(left)), Class(It(other)), false, Class(It(VM::kClassObject))},
        {"null of Object with a class gives Object", table.GetNull(), Class(It(left)), false,
         Class(It(VM::kClassObject))},
        {"int with String gives any", intType, stringType, false, any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const TraceTypeRecord* joined = table.JoinTypes(c.current, c.incoming, c.exact);
        // Null is the answer of a refused join. ASSERT leaves the test at once, so later rows do
        // not run after such a failure.
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(joined, c.expected);
    }
    // The rows compare only addresses, so the nullness of the Number record is checked here on its
    // own.
    EXPECT_EQ(table.JoinTypes(intType, uintType, false)->GetNullness(), kTraceNeverNull);
}

TEST_F(TraceTypeTableTest, AWithEntryMeetingAPlainOneRaises1068) {
    const TraceTypeRecord* with = table.AsWith(Class(It(base)), true);
    EXPECT_EQ(table.JoinTypes(with, Class(It(base)), false), nullptr);
    // Taking the error here also clears it, so the 0 expected at the end speaks for the second
    // join alone.
    EXPECT_EQ(TakeError(), 1068);
    // Base with Left gives Base by the class rule, and the with mark survives because both sides
    // have it.
    EXPECT_EQ(table.JoinTypes(with, table.AsWith(Class(It(left)), true), false), table.AsWith(Class(It(base)), true))
        << "two with entries join as classes and stay with entries";
    EXPECT_EQ(TakeError(), 0);
}

// A counter that holds 0 before a loop and is increased in it: widened at the loop head before
// the back edge is known, it stays int, never null, after the back edge joins.
TEST_F(TraceTypeTableTest, TheLoopCounterIsIntAtTheLoopHead) {
    // Widening drops the constant 0 and keeps its class, giving the plain int record.
    const TraceTypeRecord* entry = table.WidenForLoopHead(Of(AS3Value(int32_t(0))));
    const TraceTypeRecord* intType = Class(It(VM::kClassInt));
    EXPECT_EQ(entry, intType);
    // increment_i yields an int; the back edge brings it.
    const TraceTypeRecord* head = table.JoinTypes(entry, table.WidenForLoopHead(intType), false);
    // Entry and back edge now bring the same record, so the join changes nothing and what was
    // assumed at the loop head still holds.
    EXPECT_EQ(head, intType);
    EXPECT_EQ(head->GetNullness(), kTraceNeverNull);
    // Without the widening the constant would meet a different constant and lose nothing more.
    EXPECT_EQ(table.JoinTypes(Of(AS3Value(int32_t(0))), Of(AS3Value(int32_t(1))), false), intType);
    // Nothing has no constant to drop and comes back as the same record.
    EXPECT_EQ(table.WidenForLoopHead(table.GetNothing()), table.GetNothing());
    // The with mark must outlive widening; a with entry that lost it would meet a marked one at
    // the back edge and raise 1068.
    EXPECT_TRUE(table.WidenForLoopHead(table.AsWith(Class(It(base)), true))->IsWith());
}

} // namespace
