// Array: the constructor's argument rules, the element methods with holes, join and the text
// guard, sort and sortOn with their options and comparators, an inconsistent compare function,
// and script that changes the array while a method runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/classes/ArraySort.h"
#include "as2/classes/CoreClassRig.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;

namespace {

// Null for anything that is not an array: another kind of value, another object type, or an object
// value holding a null object, which a method can answer when the heap refuses. Callers that
// expect an array dereference the result directly, so use it unchecked only where an array is
// certain.
ArrayObject* AsArray(const Value& v) {
    return v.GetKind() == Value::kObject && v.GetObject() &&
                   v.GetObject()->GetObjectType() == ObjectType::kArray
               ? static_cast<ArrayObject*>(v.GetObject())
               : nullptr;
}

std::vector<Value> Nums(std::initializer_list<double> ns) {
    std::vector<Value> v;
    for (double n : ns)
        v.push_back(Rig::Num(n));
    return v;
}

// Starts from an empty array and pushes, because the constructor reads a single number as a
// length: ListOf with 3 gives the one element 3, while New("Array") with 3 gives three holes.
Value ListOf(CoreRig& rig, const std::vector<Value>& values) {
    Value a = rig.New("Array");
    for (const Value& v : values)
        AsArray(a)->PushBack(v);
    return a;
}

// A function of Function's prototype (so apply and call reach it) running body.
Object* ScriptFunction(CoreRig& rig, Rediduduv::AS2::Test::RigNative::Body body) {
    // The caller owns the function and must pass it to ReleaseObject. Bodies here often capture
    // locals by reference, so those locals must outlive the last call.
    Object* fn = rig.Native(std::move(body));
    fn->SetPrototype(rig.st, rig.global.GetPrototype(7));
    return fn;
}

} // namespace

TEST(AS2ArrayClass, Constructors) {
    CoreRig rig;
    EXPECT_EQ(AsArray(rig.New("Array"))->GetLength(), 0);
    // A lone number is a length, and Elements writes each unset slot as "-"; a lone string such as
    // "3" below is an element, as are two or more arguments.
    Value holes = rig.New("Array", {Rig::Num(3)});
    EXPECT_EQ(rig.Elements(holes), "-,-,-");
    EXPECT_EQ(rig.Elements(rig.New("Array", {rig.Str("3")})), "3");
    EXPECT_EQ(rig.Elements(rig.New("Array", Nums({1, 2}))), "1,2");
    // Array(...) without new does the same.
    Value ctor = rig.Global("Array");
    EXPECT_EQ(rig.Elements(rig.CallValue(ctor, nullptr, Nums({4}))), "-,-,-,-");
    EXPECT_EQ(rig.Elements(rig.CallValue(ctor, nullptr, {rig.Str("a"), Rig::Num(5)})), "a,5");
    EXPECT_EQ(AsArray(rig.CallValue(ctor, nullptr))->GetLength(), 0);

    // Past the limit: refused with a message, the array empty.
    Value huge = rig.New("Array", {Rig::Num(2147483647)});
    EXPECT_EQ(AsArray(huge)->GetLength(), 0);
    // The count covers the whole test so far, so it also shows that none of the earlier
    // constructions logged anything.
    EXPECT_EQ(rig.Messages().size(), 1u);
    // A negative length gives an empty array too.
    EXPECT_EQ(AsArray(rig.New("Array", {Rig::Num(-2)}))->GetLength(), 0);
}

TEST(AS2ArrayClass, ElementMethods) {
    CoreRig rig;
    Value a = ListOf(rig, Nums({1, 2, 3, 4}));
    // push answers the new length, 4 + 2 = 6; without arguments it adds nothing and answers the
    // length as it is.
    EXPECT_EQ(rig.Call(a, "push", {rig.Str("x"), Rig::Num(6)}).GetInteger(), 6);
    EXPECT_EQ(rig.Call(a, "push").GetInteger(), 6);
    EXPECT_EQ(rig.Text(rig.Call(a, "pop")), "6");
    EXPECT_EQ(rig.Text(rig.Call(a, "shift")), "1");
    EXPECT_EQ(rig.Elements(a), "2,3,4,x");
    // Two values go in front of the four left by pop and shift, in argument order, so 8 comes
    // first and the answer is 6.
    EXPECT_EQ(rig.Call(a, "unshift", Nums({8, 9})).GetInteger(), 6);
    EXPECT_EQ(rig.Elements(a), "8,9,2,3,4,x");
    Value same = rig.Call(a, "reverse");
    // reverse works in place and answers the array itself, not a copy.
    EXPECT_EQ(same.GetObject(), a.GetObject());
    EXPECT_EQ(rig.Elements(a), "x,4,3,2,9,8");

    Value empty = rig.New("Array");
    EXPECT_TRUE(rig.Call(empty, "pop").IsUndefined());
    EXPECT_TRUE(rig.Call(empty, "shift").IsUndefined());

    // A hole pops and shifts as undefined.
    Value holes = rig.New("Array", {Rig::Num(2)});
    // The hole still counts as an element: pop answers undefined but shortens the array from 2 to
    // 1.
    EXPECT_TRUE(rig.Call(holes, "pop").IsUndefined());
    EXPECT_EQ(AsArray(holes)->GetLength(), 1);
}

TEST(AS2ArrayClass, SliceSpliceConcatKeepHoles) {
    CoreRig rig;
    Value a = rig.List({Rig::Num(1), CoreRig::Hole(), Rig::Num(3), Rig::Num(4), Rig::Num(5)});
    EXPECT_EQ(rig.Elements(rig.Call(a, "slice", Nums({0}))), "1,-,3,4,5");
    // The end index is exclusive, so 1 and 3 take indexes 1 and 2, and the hole at 1 stays a hole
    // in the slice.
    EXPECT_EQ(rig.Elements(rig.Call(a, "slice", Nums({1, 3}))), "-,3");
    // A negative start counts from the end: 5 - 2 = 3, so the elements at 3 and 4 are taken.
    EXPECT_EQ(rig.Elements(rig.Call(a, "slice", Nums({-2}))), "4,5");
    // A start past the end answers an empty array; the two bounds are not swapped.
    EXPECT_EQ(rig.Elements(rig.Call(a, "slice", Nums({3, 1}))), "");
    EXPECT_EQ(rig.Elements(rig.Call(a, "concat")), "1,-,3,4,5");
    Value nested = ListOf(rig, Nums({7}));
    Value inner = ListOf(rig, {nested});
    // An array argument is flattened by one level only. The lengths add up as 5 + 1 + 2 + 1 = 9.
    Value joined = rig.Call(a, "concat", {Rig::Num(6), ListOf(rig, Nums({8, 9})), inner});
    EXPECT_EQ(rig.Elements(joined), "1,-,3,4,5,6,8,9,7");
    EXPECT_EQ(AsArray(joined)->GetLength(), 9); // [[7]] adds one element, the array [7]
    // The nested array is shared by reference, not copied.
    EXPECT_EQ(AsArray(joined)->GetElement(8)->GetObject(), nested.GetObject());

    // With no delete count everything from the start index on is removed; -2 of length 5 means
    // index 3.
    Value removed = rig.Call(a, "splice", Nums({-2}));
    EXPECT_EQ(rig.Elements(removed), "4,5");
    EXPECT_EQ(rig.Elements(a), "1,-,3");
    // A delete count of 0 only inserts: "v" goes in before the hole, which moves to index 2.
    removed = rig.Call(a, "splice", {Rig::Num(1), Rig::Num(0), rig.Str("v")});
    EXPECT_EQ(rig.Elements(removed), "");
    EXPECT_EQ(rig.Elements(a), "1,v,-,3");
    // Two elements leave and three arrive, so the tail moves up by one and the length goes from 4
    // to 5. The removed hole is still a hole in the answer.
    removed = rig.Call(a, "splice", {Rig::Num(1), Rig::Num(2), rig.Str("p"), rig.Str("q"), rig.Str("r")});
    EXPECT_EQ(rig.Elements(removed), "v,-");
    EXPECT_EQ(rig.Elements(a), "1,p,q,r,3");
    // A negative delete count removes nothing.
    removed = rig.Call(a, "splice", Nums({3, -1}));
    EXPECT_EQ(rig.Elements(removed), "");
    // Without arguments splice answers undefined instead of an empty array, and changes nothing.
    EXPECT_TRUE(rig.Call(a, "splice").IsUndefined());
    EXPECT_EQ(rig.Elements(a), "1,p,q,r,3");
}

TEST(AS2ArrayClass, JoinAndText) {
    CoreRig rig;
    Value a = rig.List({Rig::Num(1), CoreRig::Hole(), rig.Str("c")});
    // In text a hole reads "undefined"; the "-" seen in other tests is only how Elements shows it.
    EXPECT_EQ(rig.Text(rig.Call(a, "join")), "1,undefined,c");
    EXPECT_EQ(rig.Text(rig.Call(a, "join", {rig.Str(" - ")})), "1 - undefined - c");
    EXPECT_EQ(rig.Text(rig.Call(a, "toString")), "1,undefined,c");
    EXPECT_EQ(rig.Text(rig.Call(a, "valueOf")), "1,undefined,c");
    EXPECT_EQ(rig.Text(a), "1,undefined,c");

    // An array containing itself ends: its text nests through toString calls, which the call
    // depth stops (the innermost level is not converted) before the text guard would.
    Value self = ListOf(rig, Nums({1}));
    // The array now holds a reference to itself, a cycle that the Resize at the end of the test
    // breaks.
    AsArray(self)->PushBack(self);
    std::string text = rig.Text(rig.Call(self, "toString"));
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(text.rfind("1,1,1", 0), 0u);
    // The last 10 characters are the comma and the 9 letters of "undefined", left where the
    // innermost conversion was refused.
    EXPECT_EQ(text.substr(text.size() - 10), ",undefined");
    EXPECT_FALSE(rig.Messages().empty());
    AsArray(self)->Resize(0);
}

TEST(AS2ArrayClass, SortOptions) {
    // Declared before the rig, so it outlives it. The cases with 1024 order by collation, which
    // depends on the locale.
    Rediduduv::AS2::Test::CollationFixed collation;
    CoreRig rig;
    // Options of -1 mean that sort is called with no argument. Without 16 numbers compare as text,
    // so 10 comes before 9. With 16 they compare as numbers, but "10" against "9x" falls back to
    // text because one side is no number. Adding 2 reverses the order: "C" sorts before the
    // lower-case letters, so it ends up last.
    const struct {
        std::vector<Value> elements;
        int32_t options;
        const char* sorted;
    } cases[] = {
        {Nums({3, 1, 2}), -1, "1,2,3"},
        {Nums({10, 9, 1}), -1, "1,10,9"},
        {Nums({10, 9, 1}), 16, "1,9,10"},
        {Nums({10, 9, 1}), 16 | 2, "10,9,1"},
        {{rig.Str("10"), rig.Str("9")}, 16, "9,10"},
        {{rig.Str("10"), rig.Str("9x")}, 16, "10,9x"},
        {{rig.Str("b"), rig.Str("B"), rig.Str("a")}, -1, "B,a,b"},
        {{rig.Str("b"), rig.Str("C"), rig.Str("a")}, 1, "a,b,C"},
        {{rig.Str("b"), rig.Str("C"), rig.Str("a")}, 2, "b,a,C"},
        {{rig.Str("ab"), rig.Str("a"), rig.Str("\xC3\xA9"), rig.Str("z")}, -1, "a,ab,z,\xC3\xA9"},
        // Collation in the "C" locale orders by character; 1 lowers both sides first.
        {{rig.Str("b"), rig.Str("B"), rig.Str("a")}, 1024, "B,a,b"},
        {{rig.Str("b"), rig.Str("B"), rig.Str("a")}, 1024 | 1, "a,b,B"},
        {{rig.Str("b"), rig.Str("B"), rig.Str("a")}, 1024 | 2, "b,a,B"},
    };
    for (const auto& c : cases) {
        Value a = ListOf(rig, c.elements);
        Value r = c.options < 0 ? rig.Call(a, "sort") : rig.Call(a, "sort", {Rig::Num(c.options)});
        // Without option 8 sort answers the same array, sorted in place.
        EXPECT_EQ(r.GetObject(), a.GetObject()) << c.sorted;
        EXPECT_EQ(rig.Elements(a), c.sorted) << c.options;
    }
}

TEST(AS2ArrayClass, SortUniqueAndCopy) {
    CoreRig rig;
    Value a = ListOf(rig, Nums({3, 1, 3}));
    // Option 4 demands distinct elements. The two 3s compare equal, so the answer is the integer 0
    // and the array keeps its order.
    Value r = rig.Call(a, "sort", Nums({4}));
    EXPECT_EQ(r.GetKind(), Value::kInteger);
    EXPECT_EQ(r.GetInteger(), 0);
    EXPECT_EQ(rig.Elements(a), "3,1,3");

    Value b = rig.List({Rig::Num(3), CoreRig::Hole(), Rig::Num(1)});
    Value copy = rig.Call(b, "sort", Nums({8}));
    ASSERT_NE(AsArray(copy), nullptr);
    EXPECT_NE(copy.GetObject(), b.GetObject());
    EXPECT_EQ(rig.Elements(copy), "1,3,-"); // "undefined" after the digits; the hole stays one
    EXPECT_EQ(rig.Elements(b), "3,-,1");
    // The copy has its own element storage, so writing to it must not show in the source.
    AsArray(copy)->SetElement(0, rig.Str("changed"));
    EXPECT_EQ(rig.Elements(b), "3,-,1");
    Value distinct = ListOf(rig, Nums({2, 1}));
    // With no equal elements option 4 sorts as usual and answers the array, so callers tell the
    // outcomes apart by the kind of the answer.
    EXPECT_EQ(rig.Call(distinct, "sort", Nums({4})).GetObject(), distinct.GetObject());
    EXPECT_EQ(rig.Elements(distinct), "1,2");
}

TEST(AS2ArrayClass, SortWithCompareFunction) {
    CoreRig rig;
    std::vector<std::pair<std::string, std::string>> pairs;
    // Records the arguments of each call as text, in order, so that the test can check which
    // element is passed first as well as the result.
    Object* byNumber = ScriptFunction(rig, [&](const FnCall& call) {
        double x = call.Arg(0)->ToNumber(call.env);
        double y = call.Arg(1)->ToNumber(call.env);
        pairs.emplace_back(rig.Text(*call.Arg(0)), rig.Text(*call.Arg(1)));
        call.result->SetNumber(x - y);
    });
    Value a = ListOf(rig, Nums({10, 9, 1, 100}));
    rig.Call(a, "sort", {Rig::Obj(byNumber)});
    EXPECT_EQ(rig.Elements(a), "1,9,10,100");
    // Makes sure the function was really called: the default text order would give 1,10,100,9.
    ASSERT_FALSE(pairs.empty());
    // Options after the function: 2 descends.
    rig.Call(a, "sort", {Rig::Obj(byNumber), Rig::Num(2)});
    EXPECT_EQ(rig.Elements(a), "100,10,9,1");

    // A first argument a, second b: in the insertion sort the later element comes first.
    pairs.clear();
    Value two = ListOf(rig, Nums({5, 6}));
    rig.Call(two, "sort", {Rig::Obj(byNumber)});
    // Two elements need a single comparison. It is called with 6 and 5, answers 1, and so leaves
    // them in place.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"6", "5"}));
    ReleaseObject(byNumber);
}

TEST(AS2ArrayClass, InconsistentCompareFunctionIsReported) {
    CoreRig rig;
    // Claims that a comes before b whichever way round the two are passed, so no order can satisfy
    // it.
    Object* always = ScriptFunction(rig, [](const FnCall& call) { call.result->SetNumber(-1); });
    // 10 is the smallest length that leaves the insertion sort, so it tests the boundary, and 12
    // lies just above it.
    for (int n : {10, 12}) {
        std::vector<Value> values;
        for (int i = 0; i < n; ++i)
            values.push_back(Rig::Num(i));
        Value a = ListOf(rig, values);
        // Messages pile up in the rig, so each round counts from here.
        size_t before = rig.Messages().size();
        rig.Call(a, "sort", {Rig::Obj(always)});
        ASSERT_EQ(rig.Messages().size(), before + 1) << n;
        EXPECT_EQ(rig.Messages().back().text, "Array.sort - sorting failed, check your sort functor");
        // The same elements in some order.
        std::vector<int> seen(size_t(n), 0);
        // The values are 0 to n - 1, so each can index a counter. A lost element would leave a 0
        // and a doubled one a 2; the order after a failed sort is left open.
        ASSERT_EQ(AsArray(a)->GetLength(), n);
        for (int i = 0; i < n; ++i)
            ++seen[size_t(AsArray(a)->GetElement(i)->GetNumber())];
        EXPECT_EQ(seen, std::vector<int>(size_t(n), 1)) << n;
    }
    // Below 10 the insertion sort never fails.
    Value small = ListOf(rig, Nums({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    size_t before = rig.Messages().size();
    rig.Call(small, "sort", {Rig::Obj(always)});
    EXPECT_EQ(rig.Messages().size(), before);
    ReleaseObject(always);
}

TEST(AS2ArrayClass, SortOnFieldsAndOptions) {
    CoreRig rig;
    // The names are single letters, so the order of a whole array reads as one short string.
    auto point = [&](double x, double y, const char* name) {
        Value o = rig.New("Object");
        rig.Set(o.GetObject(), "x", Rig::Num(x));
        rig.Set(o.GetObject(), "y", Rig::Num(y));
        rig.Set(o.GetObject(), "n", rig.Str(name));
        return o;
    };
    auto names = [&](const Value& a) {
        std::string s;
        for (int32_t i = 0; i < AsArray(a)->GetLength(); ++i) {
            const Value* e = AsArray(a)->GetElement(i);
            // Anything but an object shows as "?", so a number or hole among the points would
            // appear in the string.
            s += e && e->GetKind() == Value::kObject ? rig.Text(rig.Get(e->GetObject(), "n")) : "?";
        }
        return s;
    };
    Value a = ListOf(rig, {point(2, 1, "a"), point(1, 1, "b"), point(2, 3, "c"), point(1, 2, "d")});
    rig.Call(a, "sortOn", {rig.Str("x")});
    // b and d both have x = 1, and a and c both have x = 2. This only requires the first pair to
    // come first, in either order.
    EXPECT_EQ(names(a).substr(0, 2) == "bd" || names(a).substr(0, 2) == "db", true);
    // [x, y] with [0, 2]: ascending by x, then descending by y.
    rig.Call(a, "sortOn", {ListOf(rig, {rig.Str("x"), rig.Str("y")}), ListOf(rig, Nums({0, 2}))});
    EXPECT_EQ(names(a), "dbca");
    // One number applies to every field, 2 descending.
    rig.Call(a, "sortOn", {ListOf(rig, {rig.Str("x"), rig.Str("y")}), Rig::Num(2)});
    EXPECT_EQ(names(a), "cadb");
    // Option 4 from a number: equal x found, 0 answered, the array unchanged.
    Value r = rig.Call(a, "sortOn", {rig.Str("x"), Rig::Num(4)});
    EXPECT_EQ(r.GetKind(), Value::kInteger);
    EXPECT_EQ(names(a), "cadb");
    // ... never from an options array.
    r = rig.Call(a, "sortOn", {rig.Str("x"), ListOf(rig, Nums({4}))});
    EXPECT_EQ(r.GetObject(), a.GetObject());
    EXPECT_EQ(names(a), "dbca"); // below 10 elements the insertion sort keeps equal ones in order
    // Option 8: a sorted copy.
    Value copy = rig.Call(a, "sortOn", {rig.Str("y"), Rig::Num(8)});
    EXPECT_EQ(names(copy), "badc");
    EXPECT_EQ(names(a), "dbca");
    EXPECT_TRUE(rig.Call(a, "sortOn").IsUndefined());

    // Elements that are no objects, and holes, compare equal to everything.
    Value mixed = rig.List({point(3, 0, "p"), Rig::Num(7), CoreRig::Hole(), point(1, 0, "q")});
    rig.Call(mixed, "sortOn", {rig.Str("x")});
    EXPECT_EQ(AsArray(mixed)->GetLength(), 4);
}

TEST(AS2ArrayClass, QuicksortSortsLongRuns) {
    CoreRig rig;
    // Calls the sort directly, without an array or compare function, so the cells can be inspected
    // afterwards.
    ArraySortComparator cmp;
    cmp.env = &rig.env;
    cmp.options = kSortNumeric;
    // 500 values in a scrambled order; expected: 0..499.
    std::vector<Value> values;
    for (int i = 0; i < 500; ++i)
        values.push_back(Rig::Num((i * 263) % 500));
    // The sort moves pointers and leaves the values where they are. The pointers are taken only
    // once values is full, since a later push_back could reallocate it and leave them dangling.
    std::vector<const Value*> cells;
    for (const Value& v : values)
        cells.push_back(&v);
    // The range is half open, from 0 up to but not including the size. 263 and 500 share no
    // factor, so the products modulo 500 (0, 263, 26, 289 and so on) hit each number from 0 to 499
    // once.
    ASSERT_TRUE(SortRange(cells.data(), 0, cells.size(), cmp));
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(cells[size_t(i)]->GetNumber(), i);
    // Equal keys everywhere end too.
    std::vector<Value> same(64, Rig::Num(1));
    std::vector<const Value*> sameCells;
    for (const Value& v : same)
        sameCells.push_back(&v);
    // Equal keys are a consistent order, so this must count as success and not be reported as a
    // failed sort.
    EXPECT_TRUE(SortRange(sameCells.data(), 0, sameCells.size(), cmp));
}

namespace {

// Answers -1 exactly when a is the range's first cell (where the pivot sits), so the backward
// scan of a partition never stops; notes any comparison that reaches outside the range.
struct PivotFirstComparator {
    // The very array being sorted, not a copy, so Compare sees each swap as it happens.
    const Value** cells;
    size_t start;
    size_t end;
    // Addresses of the first and last value that belong to the range, both inclusive.
    const Value* lowest;
    const Value* highest;
    // Mutable because Compare is const; once set it stays set, so one stray comparison is enough
    // to be seen.
    mutable bool outside = false;
    int32_t Compare(const Value* a, const Value* b) const {
        for (const Value* v : {a, b}) {
            // Comparing addresses works because the values sit in one vector and stay put while
            // only the cells move. A read of the cell before the range, for example, would yield
            // &values[4], which lies below lowest.
            if (v < lowest || v > highest)
                outside = true;
        }
        // The pivot is looked up anew on each call, because a swap may have put another pointer in
        // the first cell.
        return a == cells[start] ? -1 : 1;
    }
};

} // namespace

TEST(AS2ArrayClass, PartitionScanStopsAtTheRangeStart) {
    std::vector<Value> values;
    for (int i = 0; i < 20; ++i)
        values.push_back(Rig::Num(i));
    std::vector<const Value*> cells;
    for (const Value& v : values)
        cells.push_back(&v);
    // Keeps the original pointers, to show later that nothing outside the range was moved.
    std::vector<const Value*> before = cells;
    // Sort [5, 15) only: its cells are values[5..14].
    PivotFirstComparator cmp{cells.data(), 5, 15, &values[5], &values[14]};
    // The scan is stopped by the range limit and the sort reports failure instead of running on.
    EXPECT_FALSE(SortRange(cells.data(), 5, 15, cmp));
    EXPECT_FALSE(cmp.outside);
    // 4 and 15 are the direct neighbours of the range, 0 and 19 the far ends.
    for (size_t i : {0u, 4u, 15u, 19u})
        EXPECT_EQ(cells[i], before[i]);
}

TEST(AS2ArrayClass, ScriptChangingTheArrayDuringAMethod) {
    CoreRig rig;
    // A compare function that pops the array being sorted.
    Value a;
    // Captures a by reference, so it pops whichever array a holds when the sort runs; a is
    // assigned only further down.
    Object* popper = ScriptFunction(rig, [&](const FnCall& call) {
        rig.Call(a, "pop");
        call.result->SetNumber(call.Arg(0)->ToNumber(call.env) - call.Arg(1)->ToNumber(call.env));
    });
    std::vector<Value> values;
    for (int i = 0; i < 30; ++i)
        values.push_back(rig.New("Object"));
    a = ListOf(rig, values);
    rig.Call(a, "sort", {Rig::Obj(popper)});
    // The array keeps the length the script left it with: the sort does not put the popped
    // elements back.
    EXPECT_EQ(AsArray(a)->GetLength(), 0);

    // One that empties it, with option 8 (a copy of what was sorted).
    Object* emptier = ScriptFunction(rig, [&](const FnCall& call) {
        AsArray(a)->Resize(0);
        call.result->SetNumber(call.Arg(0)->ToNumber(call.env) - call.Arg(1)->ToNumber(call.env));
    });
    // Twelve elements, so the quicksort runs while the array is already empty after the first
    // comparison.
    a = ListOf(rig, Nums({5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 10}));
    Value copy = rig.Call(a, "sort", {Rig::Obj(emptier), Rig::Num(8)});
    // The copy still has all twelve, since the sort works on elements it took before calling any
    // script.
    EXPECT_EQ(rig.Elements(copy), "0,1,2,3,4,5,6,7,8,9,10,11");
    EXPECT_EQ(AsArray(a)->GetLength(), 0);
    a = ListOf(rig, Nums({2, 1}));
    // The same with two elements, which takes the insertion sort, and in place: the sorted result
    // does not refill the emptied array.
    rig.Call(a, "sort", {Rig::Obj(emptier)});
    EXPECT_EQ(AsArray(a)->GetLength(), 0);

    // An element whose toString splices the array during join.
    Value b;
    Object* splicer = ScriptFunction(rig, [&](const FnCall& call) {
        // splice from 0 without a count removes everything, so b is empty once this returns.
        rig.Call(b, "splice", Nums({0}));
        call.result->SetString(rig.Name("S").GetEntry());
    });
    Value odd = rig.New("Object");
    rig.Set(odd.GetObject(), "toString", Rig::Obj(splicer));
    b = ListOf(rig, {rig.Str("a"), odd, rig.Str("c"), rig.Str("d")});
    // "a" is already in the text when the second element's toString empties the array. Its "S" is
    // still added, then join sees the new length and stops, so "c" and "d" do not appear.
    EXPECT_EQ(rig.Text(rig.Call(b, "join")), "a,S");
    b = ListOf(rig, {odd, rig.Str("c")});
    EXPECT_EQ(rig.Text(rig.Call(b, "toString")), "S");

    // A compare function whose this is the temporary array.
    Object* thisPopper = ScriptFunction(rig, [&](const FnCall& call) {
        // Wraps this as a value so that the script method pop can be called on it.
        Value self;
        self.SetObjectInterface(call.thisObject);
        rig.Call(self, "pop");
        call.result->SetNumber(call.Arg(0)->ToNumber(call.env) - call.Arg(1)->ToNumber(call.env));
    });
    a = ListOf(rig, Nums({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    rig.Call(a, "sort", {Rig::Obj(thisPopper)});
    // Popping the temporary array neither loses elements nor upsets the order of the result.
    EXPECT_EQ(rig.Elements(a), "1,2,3,4,5,6,7,8,9,10,11,12");

    // The locals let go of their arrays and objects and the functions are released, so that the
    // collection at the end finds nothing held from outside by this test. A new local value
    // belongs in this list too.
    a = Value();
    b = Value();
    odd = Value();
    copy = Value();
    values.clear();
    for (Object* f : {popper, emptier, splicer, thisPopper})
        ReleaseObject(f);
    rig.Collect();
}

TEST(AS2ArrayClass, RefusedAllocationsLeaveTheArray) {
    CoreRig rig;
    Value a = ListOf(rig, Nums({3, 1, 2}));
    rig.Call(a, "slice", Nums({0, 3})); // the stack page and classes exist before the heap refuses
    rig.heap.RefuseAfter(0);
    // sort needs memory before it can start. It answers undefined and logs why, which tells the
    // caller that nothing was sorted.
    Value r = rig.Call(a, "sort");
    EXPECT_TRUE(r.IsUndefined());
    EXPECT_TRUE(rig.Logged("Error: out of memory for Array.sort; the array is unchanged.\n"));
    r = rig.Call(a, "sortOn", {rig.Str("x")});
    EXPECT_TRUE(r.IsUndefined());
    r = rig.Call(a, "slice");
    // slice and concat signal the refusal differently from sort: the answer is of the object kind
    // but holds no object. Code that checks only the kind would go on to use a null pointer.
    EXPECT_EQ(r.GetKind(), Value::kObject);
    EXPECT_EQ(r.GetObject(), nullptr);
    r = rig.Call(a, "concat", Nums({4}));
    EXPECT_EQ(r.GetKind(), Value::kObject);
    EXPECT_EQ(r.GetObject(), nullptr);
    EXPECT_TRUE(rig.Call(a, "splice", Nums({0, 1})).IsUndefined());
    // Nothing could be inserted, so the answer is the old length 3 and not 4.
    EXPECT_EQ(rig.Call(a, "unshift", Nums({9})).GetInteger(), 3);
    // Shows that the heap really refused something; without a refusal the checks above would prove
    // little.
    EXPECT_GT(rig.heap.refusals, 0);
    // Allocation is allowed again before the elements are turned into text, so that only the
    // methods under test meet the refusal.
    rig.heap.Allow();
    EXPECT_EQ(rig.Elements(a), "3,1,2");
}

// Whichever allocation the heap refuses, a sort either answers its result or says why, and the
// array keeps its elements (in their old order when nothing was answered).
TEST(AS2ArrayClass, SortsRefusedAtAnyStepSayWhy) {
    CoreRig rig;
    rig.Call(ListOf(rig, Nums({1})), "slice", Nums({0, 1})); // stack page and classes made first
    const struct {
        const char* method;
        std::vector<Value> args;
        const char* message;
        // Null where the order says nothing, and then only the length is checked: the numbers have
        // no field x, so sortOn finds them all equal.
        const char* answer; // the answered array's elements
        bool copy;          // answers a new array, this one unchanged
    } cases[] = {
        {"sort", Nums({kSortNumeric | kSortReturnCopy}),
         "Error: out of memory for Array.sort; the array is unchanged.\n", "1,2,3", true},
        {"sort", Nums({kSortNumeric}), "Error: out of memory for Array.sort; the array is unchanged.\n",
         "1,2,3", false},
        {"sortOn",
         {rig.Str("x"), Rig::Num(kSortReturnCopy)},
         "Error: out of memory for Array.sortOn; the array is unchanged.\n",
         nullptr,
         true},
    };
    for (const auto& c : cases) {
        bool answered = false;
        // Each round lets one more allocation through, so the refusal moves step by step through
        // the sort until a round has enough and is answered. The limit of 200 turns a sort that is
        // never answered into a failure below instead of an endless loop.
        for (int32_t k = 0; k < 200 && !answered; ++k) {
            // A new array for each round, made while the heap still allows it, so that k counts
            // only the allocations of the call.
            Value a = ListOf(rig, Nums({3, 1, 2}));
            size_t before = rig.Messages().size();
            rig.heap.RefuseAfter(k);
            Value r = rig.Call(a, c.method, c.args);
            rig.heap.Allow();
            answered = !r.IsUndefined();
            if (!answered) {
                // Exactly one message: a refusal must be neither silent nor reported twice on its
                // way out.
                ASSERT_EQ(rig.Messages().size(), before + 1) << c.method << " refused after " << k;
                EXPECT_EQ(rig.Messages().back().text, c.message) << c.method << " refused after " << k;
                EXPECT_EQ(rig.Elements(a), "3,1,2") << c.method << " refused after " << k;
                continue;
            }
            // An answered sort must not log anything, or a script would get both a result and an
            // error.
            EXPECT_EQ(rig.Messages().size(), before) << c.method;
            ASSERT_NE(AsArray(r), nullptr) << c.method;
            // With the copy option the answer must be another array, without it the same one.
            EXPECT_EQ(r.GetObject() != a.GetObject(), c.copy) << c.method;
            if (c.answer) {
                EXPECT_EQ(rig.Elements(r), c.answer) << c.method;
            } else {
                EXPECT_EQ(AsArray(r)->GetLength(), 3) << c.method;
            }
            if (c.copy) {
                EXPECT_EQ(rig.Elements(a), "3,1,2") << c.method;
            }
        }
        // Fails when all 200 rounds were refused, in which case the checks of an answered sort did
        // not run.
        EXPECT_TRUE(answered) << c.method;
    }
}

TEST(AS2ArrayClass, SortOnHoleNamesTheUndefinedField) {
    CoreRig rig;
    // The key is stored under the literal name "<undefined>", which is what a hole in the list of
    // field names turns into. It differs from the "undefined" that join writes for a hole.
    auto item = [&](double key) {
        Value o = rig.New("Object");
        rig.Set(o.GetObject(), "<undefined>", Rig::Num(key));
        return o;
    };
    Value a = ListOf(rig, {item(3), item(1), item(2)});
    rig.Call(a, "sortOn", {rig.List({CoreRig::Hole()})});
    std::string keys;
    for (int32_t i = 0; i < 3; ++i)
        keys += rig.Text(rig.Get(AsArray(a)->GetElement(i)->GetObject(), "<undefined>"));
    // The keys went in as 3, 1, 2. Had the hole named some other field, all would compare equal
    // and the text would still be "312".
    EXPECT_EQ(keys, "123");
}
