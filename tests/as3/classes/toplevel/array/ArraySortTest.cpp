// Array sort and sortOn: every option combination against a reference order, holes and stored
// undefined, compare functions (consistent, constant, failing, inconsistent), sortOn fields and
// the locale collation.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::VMFixture;

namespace {

// Drives ArrayOps::Sort and SortOn directly on array stores and checks the resulting order as
// text. The helpers build an array into a holder value, sort it with given arguments and dump the
// answer. Fixed rows come first, then a comparison with std::stable_sort over the option
// combinations, then compare functions, records sorted by field, and locale order. The native
// compare function is steered by globals that outlast a single test, so a test that changes gSign,
// gThrowAt or gRandom sets it back.
class ArraySortTest : public VMFixture {
public:
    // NewArray puts the array into holder, and the returned pointer is only for reaching its
    // store: use it no longer than holder refers to the array. Passing a holder again replaces its
    // array.
    ArrayInstance* FromValues(const std::vector<AS3Value>& values, AS3Value& holder) {
        ArrayInstance* a = NewArray(*vm, holder);
        for (const AS3Value& v : values)
            a->GetStore().PushBack(v);
        return a;
    }
    ArrayInstance* Ints(std::initializer_list<int32_t> xs, AS3Value& holder) {
        std::vector<AS3Value> v;
        for (int32_t x : xs)
            v.push_back(AS3Value(x));
        return FromValues(v, holder);
    }
    ArrayInstance* Strs(std::initializer_list<const char*> xs, AS3Value& holder) {
        std::vector<AS3Value> v;
        for (const char* x : xs)
            v.push_back(AS3Value(Str(x)));
        return FromValues(v, holder);
    }
    // Converts a value of any kind, so undefined, null and NaN come out as those words and can
    // stand in the expected texts.
    std::string Text(const AS3Value& v) { return ValueToString(strings, v).ToCStr(); }
    // Elements joined by spaces; holes as _.
    std::string Dump(const AS3Value& v) {
        ArrayInstance* a = ArrayInstance::FromValue(v);
        // UNIQUESORT answers null when it finds equal keys, so null gets its own text, apart from
        // any other answer that is not an array.
        if (!a)
            return v.IsNull() ? "null" : "?";
        std::string out;
        for (uint64_t i = 0; i < a->GetStore().GetLength(); ++i) {
            if (i)
                out += " ";
            // IsSet tells a hole from a stored undefined: the first prints as _, the second as
            // "undefined".
            out += a->GetStore().IsSet(i) ? Text(a->GetStore().At(i)) : "_";
        }
        return out;
    }
    // The array is sorted in place, so a second call on the same holder starts from the order the
    // first one left. The text returned is that of the answer, which may be null or an index array
    // and not the holder's array.
    std::string Sort(AS3Value& holder, std::vector<AS3Value> args) {
        AS3Value out;
        EXPECT_TRUE(
            ArrayOps::Sort(*vm, *ArrayInstance::FromValue(holder), uint32_t(args.size()), args.data(), out));
        return Dump(out);
    }
};

TEST_F(ArraySortTest, StringNumericAndFlagEdgeCases) {
    AS3Value a;
    Ints({10, 9, 1}, a);
    // Without options numbers compare as texts: "1" comes before "10", and "10" before "9".
    EXPECT_EQ(Sort(a, {}), "1 10 9");
    EXPECT_EQ(Sort(a, {AS3Value(int32_t(kSortNumeric))}), "1 9 10");
    EXPECT_EQ(Sort(a, {AS3Value(int32_t(kSortNumeric | kSortDescending))}), "10 9 1");
    AS3Value s;
    Strs({"b", "A", "a"}, s);
    EXPECT_EQ(Sort(s, {}), "A a b");
    // With case folded, "A" and "a" are the same key, so the unique sort refuses. The plain sort
    // above keeps them apart, capitals first.
    EXPECT_EQ(Sort(s, {AS3Value(int32_t(kSortCaseInsensitive | kSortUnique))}), "null");
    AS3Value same;
    Ints({1, 1}, same);
    EXPECT_EQ(Sort(same, {AS3Value(int32_t(kSortUnique))}), "null");
    EXPECT_EQ(Dump(same), "1 1");
    AS3Value ba;
    Strs({"b", "a"}, ba);
    AS3Value out, opt{int32_t(kSortReturnIndexedArray)};
    ASSERT_TRUE(ArrayOps::Sort(*vm, *ArrayInstance::FromValue(ba), 1, &opt, out));
    // Each entry is a position in the unsorted array: "a" stands at 1 and "b" at 0, hence "1 0".
    // The array itself must keep its order, as the last check on ba shows.
    EXPECT_EQ(Dump(out), "1 0");
    EXPECT_EQ(ArrayInstance::FromValue(out)->GetStore().At(0).GetKind(), AS3Value::kUInt);
    EXPECT_EQ(Dump(ba), "b a");
    // Texts sort by UTF-16 units: U+10000 (a surrogate pair) before U+E000, also folded.
    AS3Value units;
    // The UTF-8 bytes would give the opposite order, as EE is below F0. In UTF-16 the pair begins
    // with D800, which is below E000, so this row tells the two comparisons apart.
    Strs({"\xEE\x80\x80", "\xF0\x90\x80\x80"}, units);
    EXPECT_EQ(Sort(units, {}), "\xF0\x90\x80\x80 \xEE\x80\x80");
    Strs({"\xEE\x80\x80", "\xF0\x90\x80\x80"}, units);
    EXPECT_EQ(Sort(units, {AS3Value(int32_t(kSortCaseInsensitive))}), "\xF0\x90\x80\x80 \xEE\x80\x80");
    // A stored undefined sorts after every other value, not as a text (15.4.4.11).
    AS3Value u;
    // Compared as a text, "undefined" would land between "a" and "z"; last place shows it is
    // handled apart from the texts.
    FromValues({AS3Value(), AS3Value(Str("z")), AS3Value(Str("a"))}, u);
    EXPECT_EQ(Sort(u, {}), "a z undefined");
    // Holes go last and the length stays.
    AS3Value h, h2;
    ArrayInstance* holes = NewArray(*vm, h);
    // Setting the length and then only index 1 leaves holes at 0 and 2.
    holes->GetStore().SetLength(3);
    holes->GetStore().Set(1, AS3Value(Str("x")));
    EXPECT_EQ(Sort(h, {}), "x _ _");
    ArrayInstance* holes2 = NewArray(*vm, h2);
    holes2->GetStore().SetLength(3);
    holes2->GetStore().Set(1, AS3Value(Str("x")));
    // Only the stored element has a position to report, so the index array has holes in the
    // remaining places.
    EXPECT_EQ(Sort(h2, {AS3Value(int32_t(kSortReturnIndexedArray))}), "1 _ _");
}

// Every combination of the five option bits on small arrays, against std::stable_sort with the
// same key order: the key sequence must match (the sort is not stable, so only keys are compared),
// UNIQUESORT answers null exactly when two keys are equal, RETURNINDEXEDARRAY leaves the array.
TEST_F(ArraySortTest, EveryOptionCombinationMatchesAReferenceOrder) {
    // The fixed seed makes each run produce the same arrays, so the trial and options in a failure
    // message are enough to repeat it.
    std::mt19937 rng(12345);
    const char* words[] = {"b", "B", "a", "A", "ab", "Ab", "10", "9", "c"};
    for (int trial = 0; trial < 40; ++trial) {
        const bool numeric = trial % 2 == 0;
        std::vector<AS3Value> values;
        // Between 1 and 14 elements, with numbers from -5 to 19 or one of nine words, so equal
        // keys turn up often enough to exercise the unique option.
        size_t n = 1 + rng() % 14;
        for (size_t i = 0; i < n; ++i) {
            if (numeric)
                values.push_back(AS3Value(int32_t(rng() % 25) - 5));
            else
                values.push_back(AS3Value(Str(words[rng() % 9])));
        }
        for (int32_t options = 0; options < 32; ++options) {
            AS3Value holder, out, opt(options);
            // Each combination gets a fresh array from values, as the sort before it may have
            // reordered its own.
            ArrayInstance* a = FromValues(values, holder);
            const bool num = options & kSortNumeric, ci = options & kSortCaseInsensitive,
                       desc = options & kSortDescending;
            if (num && !numeric)
                continue; // words read as NaN: no strict order to compare against
            auto key = [&](const AS3Value& v) {
                std::string t = Text(v);
                if (ci)
                    for (char& c : t)
                        c = char(tolower(static_cast<unsigned char>(c)));
                return t;
            };
            // The reference order. NUMERIC makes the case option irrelevant, and descending swaps
            // the operands and does not negate the answer: negation would make equal keys "less"
            // than each other, which std::stable_sort does not allow.
            auto less = [&](const AS3Value& x, const AS3Value& y) {
                if (num) {
                    double dx = 0, dy = 0;
                    x.ToNumber(dx);
                    y.ToNumber(dy);
                    return desc ? dx > dy : dx < dy;
                }
                return desc ? key(y) < key(x) : key(x) < key(y);
            };
            std::vector<AS3Value> ref = values;
            std::stable_sort(ref.begin(), ref.end(), less);
            bool dup = false;
            // After sorting, equal keys are neighbours, so comparing each element with the one
            // before it finds every duplicate.
            for (size_t i = 1; i < ref.size(); ++i)
                dup = dup || (!less(ref[i - 1], ref[i]) && !less(ref[i], ref[i - 1]));

            ASSERT_TRUE(ArrayOps::Sort(*vm, *a, 1, &opt, out));
            std::string ctx = "trial " + std::to_string(trial) + " options " + std::to_string(options);
            std::vector<std::string> original;
            for (const AS3Value& v : values)
                original.push_back(Text(v));
            // A refused sort has no order to compare; what is left to check is that each element
            // is still in its place.
            if ((options & kSortUnique) && dup) {
                EXPECT_TRUE(out.IsNull()) << ctx;
                for (size_t i = 0; i < n; ++i)
                    EXPECT_EQ(Text(a->GetStore().At(i)), original[i]) << ctx;
                continue;
            }
            std::vector<std::string> got;
            if (options & kSortReturnIndexedArray) {
                ArrayInstance* idx = ArrayInstance::FromValue(out);
                ASSERT_NE(idx, a) << ctx;
                ASSERT_EQ(idx->GetStore().GetLength(), n) << ctx;
                for (size_t i = 0; i < n; ++i) {
                    // The index leads back to the text of the element it stands for, so both kinds
                    // of answer can be checked by the same loop below.
                    got.push_back(original[idx->GetStore().At(i).AsUInt()]);
                    EXPECT_EQ(Text(a->GetStore().At(i)), original[i]) << ctx;
                }
            } else {
                ASSERT_EQ(ArrayInstance::FromValue(out), a) << ctx;
                for (size_t i = 0; i < n; ++i)
                    got.push_back(Text(a->GetStore().At(i)));
            }
            // Equal keys may come in any order: compare the key of each place.
            ASSERT_EQ(got.size(), ref.size());
            for (size_t i = 0; i < n; ++i) {
                AS3Value g(Str(got[i].c_str()));
                // got holds texts, so a number trial turns each one back into a Number. Its text
                // is the same as that of the original int, which lets less work in both its
                // numeric and its text branch.
                AS3Value numG = numeric ? AS3Value(double(std::stoi(got[i]))) : g;
                EXPECT_FALSE(less(numG, ref[i]) || less(ref[i], numG)) << ctx << " at " << i;
            }
        }
    }
}

// Multiplies the difference a - b, so 1 gives ascending order and 0 makes every pair equal.
double gSign = 1;
int gCompares = 0;
// Counted from 1: a value of 50 raises on the fiftieth call. -1 matches no call, as gCompares
// counts up from 0.
int gThrowAt = -1;
std::mt19937 gRng(7);
bool gRandom = false;

void CompareNumbers(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value* argv) {
    // The count goes up before the other branches, so gCompares also includes the call that
    // raises.
    if (++gCompares == gThrowAt) {
        vm.ThrowError(ErrorClass::kError, 3000);
        return;
    }
    if (gRandom) {
        // Gives -1, 0 or 1 without looking at the arguments, so the same pair may be ordered
        // differently each time. The cast keeps 0 - 1 from wrapping in unsigned arithmetic.
        result.SetInt(int32_t(gRng() % 3) - 1);
        return;
    }
    double a = 0, b = 0;
    argv[0].ToNumber(a);
    argv[1].ToNumber(b);
    result.SetNumber(gSign * (a - b));
}
// Lives at namespace scope so that the address given to SetThunk stays valid for every test that
// uses it.
const NativeMethodDesc kCompare = {
    CompareNumbers, nullptr, "cmp", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

TEST_F(ArraySortTest, CompareFunction) {
    AS3Value fn;
    fn.SetThunk(&kCompare);
    AS3Value a;
    Ints({5, 3, 11, 1, 8, 2, 9, 4, 7, 6, 10, 0}, a);
    gSign = 1;
    EXPECT_EQ(Sort(a, {fn}), "0 1 2 3 4 5 6 7 8 9 10 11");
    // DESCENDING also applies to the answers of a compare function, so the same function gives the
    // reverse order.
    EXPECT_EQ(Sort(a, {fn, AS3Value(int32_t(kSortDescending))}), "11 10 9 8 7 6 5 4 3 2 1 0");
    AS3Value nullFn(static_cast<GCObject*>(nullptr));
    EXPECT_EQ(Sort(a, {nullFn}), "0 1 10 11 2 3 4 5 6 7 8 9"); // null counts as no function
    // A function that answers 0 for every pair: UNIQUESORT gives null.
    gSign = 0;
    EXPECT_EQ(Sort(a, {fn, AS3Value(int32_t(kSortUnique))}), "null");
    gSign = 1;
}

double gFixed = 0;
void CompareFixed(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNumber(gFixed);
}
const NativeMethodDesc kCompareFixed = {
    CompareFixed, nullptr, "fixed", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

// A compare function's Number: negative (and -Infinity) puts a first; zero of either sign is
// equal; positive, +Infinity and NaN put b first. Two elements sort by one comparison.
TEST_F(ArraySortTest, CompareResultRows) {
    AS3Value fn;
    fn.SetThunk(&kCompareFixed);
    const double inf = std::numeric_limits<double>::infinity();
    // With -5 the pair 1, 2 becomes "2 1", so the single comparison gets 2 as a and 1 as b. The
    // rows with 0.25 and -1e-300 show that the answer is not cut to an integer: as 0 they would
    // count as equal, and the unique sort would give null.
    struct Case {
        double x;
        const char* sorted;
        const char* unique;
    } cases[] = {
        {-inf, "2 1", "2 1"},  {inf, "1 2", "1 2"}, {std::nan(""), "1 2", "1 2"}, {0.0, "1 2", "null"},
        {-0.0, "1 2", "null"}, {-5, "2 1", "2 1"},  {0.25, "1 2", "1 2"},         {-1e-300, "2 1", "2 1"},
    };
    for (const Case& c : cases) {
        gFixed = c.x;
        AS3Value a, b;
        // Two arrays are needed because the first sort may already have swapped its elements.
        Ints({1, 2}, a);
        Ints({1, 2}, b);
        EXPECT_EQ(Sort(a, {fn}), c.sorted) << c.x;
        EXPECT_EQ(Sort(b, {fn, AS3Value(int32_t(kSortUnique))}), c.unique) << c.x;
    }
}

// The argument forms: a function or object is the compare function, anything else is converted
// to the options; a second argument is the options.
TEST_F(ArraySortTest, ArgumentAndKeyRows) {
    AS3Value fn;
    fn.SetThunk(&kCompare);
    gSign = 1;
    struct Case {
        std::vector<AS3Value> args;
        const char* sorted;
    };
    std::vector<Case> cases;
    // Options are converted like any number: "16" is NUMERIC, "18" adds 2 for DESCENDING,
    // undefined becomes 0, and 16.9 loses its fraction.
    cases.push_back({{AS3Value(Str("16"))}, "1 9 10"});
    cases.push_back({{AS3Value(Str("18"))}, "10 9 1"});
    cases.push_back({{AS3Value()}, "1 10 9"});
    // true converts to 1, an option that leaves the order of digit texts as it is.
    cases.push_back({{AS3Value(true)}, "1 10 9"});
    cases.push_back({{AS3Value(16.9)}, "1 9 10"});
    cases.push_back({{fn, AS3Value(Str("2"))}, "10 9 1"});
    // The first argument is no compare function here, and the second one decides the options: with
    // the 0 alone the order would be "1 10 9".
    cases.push_back({{AS3Value(int32_t(0)), AS3Value(int32_t(kSortNumeric))}, "1 9 10"});
    // The smallest number, 1, stands at index 2, then 9 at 1 and 10 at 0.
    cases.push_back({{AS3Value(int32_t(kSortNumeric | kSortReturnIndexedArray))}, "2 1 0"});
    for (Case& c : cases) {
        AS3Value a;
        Ints({10, 9, 1}, a);
        EXPECT_EQ(Sort(a, c.args), c.sorted);
    }
    // undefined goes last in a numeric sort too, without being compared.
    AS3Value u;
    FromValues({AS3Value(int32_t(3)), AS3Value(), AS3Value(int32_t(1))}, u);
    EXPECT_EQ(Sort(u, {AS3Value(int32_t(kSortNumeric))}), "1 3 undefined");
    // NaN keys: nothing is less than NaN, NaN is less than nothing, and two NaN are not equal.
    AS3Value n;
    FromValues({AS3Value(std::nan("")), AS3Value(std::nan(""))}, n);
    EXPECT_EQ(Sort(n, {AS3Value(int32_t(kSortNumeric | kSortUnique))}), "NaN NaN");
    // Mixed kinds sort by their texts; DESCENDING with CASEINSENSITIVE folds then reverses.
    AS3Value m;
    FromValues({AS3Value(true), AS3Value(Str("9")), AS3Value(int32_t(10)),
                AS3Value(static_cast<GCObject*>(nullptr))},
               m);
    EXPECT_EQ(Sort(m, {}), "10 9 null true");
    AS3Value w;
    Strs({"b", "C", "a"}, w);
    // Folding decides this row: by plain units "C" is below "a", and the descending order would be
    // "b a C".
    EXPECT_EQ(Sort(w, {AS3Value(int32_t(kSortCaseInsensitive | kSortDescending))}), "C b a");
    // Fewer than two elements: nothing is compared, the array is the result.
    AS3Value one;
    Ints({4}, one);
    // The counter is shared with the tests that ran before, so it has to be cleared before calls
    // are counted.
    gCompares = 0;
    EXPECT_EQ(Sort(one, {fn}), "4");
    EXPECT_EQ(gCompares, 0);
}

TEST_F(ArraySortTest, FailingOrInconsistentCompareLosesNothing) {
    AS3Value fn;
    fn.SetThunk(&kCompare);
    std::vector<AS3Value> values;
    // Each number from 0 to 199 occurs once. Sorted again in check, element i must therefore be i,
    // and a lost or doubled one shows up as a mismatch.
    for (int32_t i = 0; i < 200; ++i)
        values.push_back(AS3Value(i));
    auto check = [&](ArrayInstance* a) {
        std::vector<int32_t> seen;
        for (uint64_t i = 0; i < a->GetStore().GetLength(); ++i)
            seen.push_back(a->GetStore().At(i).AsInt());
        std::sort(seen.begin(), seen.end());
        for (int32_t i = 0; i < 200; ++i)
            ASSERT_EQ(seen[size_t(i)], i);
    };
    // An exception ends the comparisons (later ones answer 0); the sort writes back and the
    // exception propagates.
    AS3Value h, out;
    ArrayInstance* a = FromValues(values, h);
    gCompares = 0;
    gThrowAt = 50;
    EXPECT_FALSE(ArrayOps::Sort(*vm, *a, 1, &fn, out));
    // Has to be switched off before anything else sorts, and the error has to be taken, or both
    // would carry over into the rounds below.
    gThrowAt = -1;
    EXPECT_EQ(TakeError(), 3000);
    // Exactly 50 means the function is not called again once it has raised.
    EXPECT_EQ(gCompares, 50);
    check(a);
    // Random answers may end a partition early; every element is still there.
    gRandom = true;
    // gRng keeps its state between rounds, so each round meets a different series of answers.
    for (int round = 0; round < 20; ++round) {
        AS3Value h2;
        ArrayInstance* b = FromValues(values, h2);
        ASSERT_TRUE(ArrayOps::Sort(*vm, *b, 1, &fn, out));
        check(b);
    }
    gRandom = false;
}

TEST_F(ArraySortTest, SortOnFields) {
    // Records with dynamic fields.
    GCPtr<ClassTraits> rec;
    rec.Adopt(MakeClass("Rec", nullptr, true));
    std::vector<AS3Value> holders;
    // hasCity tells a record without the field from one whose city is an empty text; only the
    // first kind has no value to compare.
    auto make = [&](const char* name, int32_t age, bool hasCity, const char* city) {
        AS3Value h;
        AS3Object* o = New(rec.Get(), h);
        o->SetDynamicProperty(Str("name"), AS3Value(Str(name)), 0);
        o->SetDynamicProperty(Str("age"), AS3Value(age), 0);
        if (hasCity)
            o->SetDynamicProperty(Str("city"), AS3Value(Str(city)), 0);
        holders.push_back(h);
    };
    make("bo", 30, true, "Zug");
    make("al", 4, true, "Bern");
    make("cy", 30, false, "");
    make("al", 12, true, "Aarau");
    AS3Value h;
    ArrayInstance* a = FromValues(holders, h);
    auto names = [&](const AS3Value& v) {
        std::string out;
        ArrayInstance* r = ArrayInstance::FromValue(v);
        for (uint64_t i = 0; r && i < r->GetStore().GetLength(); ++i) {
            auto* o = static_cast<AS3Object*>(r->GetStore().At(i).AsObject());
            AS3Value n, g;
            o->GetProperty(Name("name"), n);
            o->GetProperty(Name("age"), g);
            // Name and age together identify a record, as two of them are called "al". Each ends
            // in a space, which the expected texts include.
            out += Text(n) + Text(g) + " ";
        }
        return v.IsNull() ? std::string("null") : out;
    };
    // Every call works on the same array a, so it starts from the order the previous call left.
    auto sortOn = [&](const AS3Value& fields, const AS3Value& options) {
        AS3Value out;
        EXPECT_TRUE(ArrayOps::SortOn(*vm, *a, fields, options, out));
        return names(out);
    };
    AS3Value hf1, hf2, ho1, ho2, hEmpty;
    FromValues({AS3Value(Str("name")), AS3Value(Str("age"))}, hf1);
    FromValues({AS3Value(Str("age")), AS3Value(Str("name"))}, hf2);
    // Options pair with fields by position: name as text, then age numeric and descending. That
    // puts al12 before al4; descending by text would put "4" before "12".
    FromValues({AS3Value(int32_t(0)), AS3Value(int32_t(kSortNumeric | kSortDescending))}, ho1);
    FromValues({AS3Value(int32_t(2)), AS3Value(int32_t(16)), AS3Value(int32_t(0))}, ho2);
    NewArray(*vm, hEmpty);
    EXPECT_EQ(sortOn(hf1, ho1), "al12 al4 bo30 cy30 ");
    // Only the first nine characters are compared, since bo and cy are both 30 and may come in
    // either order.
    EXPECT_EQ(sortOn(AS3Value(Str("age")), AS3Value(int32_t(kSortNumeric))).substr(0, 9), "al4 al12 ");
    // Options of another length than the names: no option applies (string order of ages).
    EXPECT_EQ(sortOn(hf2, ho2), "al12 bo30 cy30 al4 ");
    // A field some elements lack counts as equal there; the next field decides.
    AS3Value hf3;
    FromValues({AS3Value(Str("city")), AS3Value(Str("name"))}, hf3);
    AS3Value out;
    ASSERT_TRUE(ArrayOps::SortOn(*vm, *a, hf3, AS3Value(), out));
    // The length of the text is the same for any order of the four records, so this checks that
    // they are all present, not which comes first.
    EXPECT_EQ(names(out).size(), std::string("al12 al4 bo30 cy30 ").size());
    EXPECT_EQ(sortOn(hEmpty, AS3Value()), "null");
    // bo and cy share the age 30, so a unique sort on age alone has equal keys.
    EXPECT_EQ(sortOn(AS3Value(Str("age")), AS3Value(int32_t(kSortNumeric | kSortUnique))), "null");
    AS3Value idx;
    ASSERT_TRUE(ArrayOps::SortOn(*vm, *a, AS3Value(Str("age")),
                                 AS3Value(int32_t(kSortNumeric | kSortReturnIndexedArray)), idx));
    std::string ages;
    ArrayInstance* order = ArrayInstance::FromValue(idx);
    ASSERT_NE(order, a);
    for (uint64_t i = 0; i < order->GetStore().GetLength(); ++i) {
        // Entries of order are positions in a, which the indexed sort leaves as it was. The two
        // equal ages print alike, so the whole text can be compared here.
        auto* o = static_cast<AS3Object*>(a->GetStore().At(order->GetStore().At(i).AsUInt()).AsObject());
        AS3Value g;
        o->GetProperty(Name("age"), g);
        ages += Text(g) + " ";
    }
    EXPECT_EQ(ages, "4 12 30 30 ");
    a->GetStore().Clear();
}

TEST_F(ArraySortTest, LocaleCollationFollowsTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    std::string savedCollate = setlocale(LC_COLLATE, nullptr);
    std::string savedType = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(setlocale(LC_COLLATE, "de_DE.UTF-8"), nullptr) << "run scripts/setup.sh";
    ASSERT_NE(setlocale(LC_CTYPE, "de_DE.UTF-8"), nullptr);
    AS3Value s;
    Strs({"z", "\xC3\xA4", "B", "a"}, s);
    // The locale belongs to the whole process, so all results are collected first and it is put
    // back before they are compared.
    std::string bytes = Sort(s, {});
    std::string collated = Sort(s, {AS3Value(int32_t(kSortLocale))});
    std::string descending = Sort(s, {AS3Value(int32_t(kSortLocale | kSortDescending))});
    AS3Value aA;
    Strs({"a", "A"}, aA);
    std::string folded = Sort(aA, {AS3Value(int32_t(kSortLocale | kSortCaseInsensitive | kSortUnique))});
    setlocale(LC_COLLATE, savedCollate.c_str());
    setlocale(LC_CTYPE, savedType.c_str());
    EXPECT_EQ(bytes, "B a z \xC3\xA4");
    // German collation puts ä next to a and ignores case at first, so B falls between ä and z. The
    // plain sort above goes by code unit, with B first and ä last.
    EXPECT_EQ(collated, "a \xC3\xA4 B z");
    EXPECT_EQ(descending, "z B \xC3\xA4 a");
    EXPECT_EQ(folded, "null");
}

} // namespace
