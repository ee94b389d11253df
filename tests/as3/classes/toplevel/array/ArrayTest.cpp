// Array: the element store (dense and sparse parts, migration, holes against stored undefined),
// property access and for-in, the constructor forms, the methods and the class binding.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/heap/HeapImpl.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::VMFixture;

namespace {

class ArrayTest : public VMFixture {
public:
    // Integers stand for ints, "u" for a stored undefined, "_" for a hole (left unset), "n" for
    // null; any other text is a String element.
    ArrayInstance* Make(std::initializer_list<const char*> items, AS3Value& holder) {
        ArrayInstance* a = NewArray(*vm, holder);
        EXPECT_NE(a, nullptr);
        uint64_t i = 0;
        for (const char* item : items) {
            std::string s = item;
            if (s != "_")
                a->GetStore().Set(i, Val(item));
            ++i;
        }
        a->GetStore().SetLength(i);
        return a;
    }
    AS3Value Val(const char* item) {
        std::string s = item;
        if (s == "u")
            return AS3Value();
        if (s == "n")
            return AS3Value(static_cast<GCObject*>(nullptr));
        if (!s.empty() && (isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-'))
            return AS3Value(int32_t(std::stoi(s)));
        return AS3Value(Str(item));
    }
    // "[0,_,u,a]": holes as _, stored undefined as u, null as n; the length when it differs
    // from the printed count is added as "/len".
    std::string Dump(const ArrayInstance* a) {
        const ArrayElementStore& s = a->GetStore();
        std::string out = "[";
        for (uint64_t i = 0; i < s.GetLength() && i < 64; ++i) {
            if (i)
                out += ",";
            if (!s.IsSet(i)) {
                out += "_";
                continue;
            }
            const AS3Value& v = s.At(i);
            if (v.IsUndefined())
                out += "u";
            else if (v.IsObject() && !v.AsObject())
                out += "n";
            else if (ArrayInstance* inner = ArrayInstance::FromValue(v))
                out += Dump(inner);
            else
                out += ValueToString(strings, v).ToCStr();
        }
        return out + "]";
    }
    std::vector<std::string> ForIn(ArrayInstance* a) {
        std::vector<std::string> names;
        for (uint32_t p = a->GetNextPropertyIndex(0); p; p = a->GetNextPropertyIndex(p)) {
            AS3Value name;
            a->GetNextPropertyName(name, p);
            names.push_back(std::string(name.GetKind() == AS3Value::kUInt ? "u:" : "s:") +
                            ValueToString(strings, name).ToCStr());
        }
        return names;
    }
    Multiname Index(uint32_t i) { return Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(i)); }
    ClassTraits* ArrayTraits() { return vm->GetBuiltinClassTraits(VM::kClassArray); }
    Class* ArrayClassObject() { return ArrayTraits()->GetInstanceTraits()->GetConstructor(); }
    std::string Text(const RIr::ASString& s) { return s.ToCStr(); }
};

// Store ------------------------------------------------------------------------------------------

TEST_F(ArrayTest, OutOfOrderStoresStaySparseUntilTheGapCloses) {
    AS3Value h;
    ArrayInstance* a = Make({}, h);
    ArrayElementStore& s = a->GetStore();
    s.Set(5, AS3Value(int32_t(1)));
    EXPECT_EQ(s.GetLength(), 6u);
    EXPECT_EQ(s.GetDenseSize(), 0u);
    EXPECT_EQ(ForIn(a), (std::vector<std::string>{"u:5"}));
    s.Set(0, AS3Value(int32_t(0)));
    EXPECT_EQ(s.GetDenseSize(), 1u);
    EXPECT_EQ(s.GetSparseCount(), 1u);
    for (int32_t i = 1; i <= 4; ++i)
        s.Set(uint64_t(i), AS3Value(i));
    EXPECT_EQ(s.GetDenseSize(), 6u);
    EXPECT_EQ(s.GetSparseCount(), 0u);
    EXPECT_EQ(Dump(a), "[0,1,2,3,4,1]");
}

// Storing at the dense size pulls the sparse run that continues it into the dense part; a stored
// undefined at the low edge of the sparse part is dropped there (it becomes a hole), and the
// clean-up drops further undefined values up to the first other value.
TEST_F(ArrayTest, MigrationAtTheDenseEnd) {
    struct Case {
        std::initializer_list<const char*> start;             // the dense prefix
        std::vector<std::pair<uint64_t, const char*>> stores; // in order
        const char* dump;
        uint64_t denseSize;
        std::vector<std::string> forIn;
    } cases[] = {
        // a = [1]; a[2] = undefined; a[3] = 3; a[1] = 5
        {{"1"}, {{2, "u"}, {3, "3"}, {1, "5"}}, "[1,5,_,3]", 2, {"u:0", "u:1", "u:3"}},
        // the key after the new element is absent: the rest stays sparse
        {{"0"}, {{3, "3"}, {1, "1"}}, "[0,1,_,3]", 2, {"u:0", "u:1", "u:3"}},
        // a run of undefined values at the low edge goes, the value after it stays sparse
        {{"0"}, {{2, "u"}, {3, "u"}, {4, "4"}, {1, "1"}}, "[0,1,_,_,4]", 2, {"u:0", "u:1", "u:4"}},
        // values migrate until the first undefined
        {{"0"}, {{2, "2"}, {3, "u"}, {4, "4"}, {1, "1"}}, "[0,1,2,_,4]", 3, {"u:0", "u:1", "u:2", "u:4"}},
        // a closed gap makes the whole array dense
        {{"0"}, {{2, "2"}, {3, "3"}, {1, "1"}}, "[0,1,2,3]", 4, {"u:0", "u:1", "u:2", "u:3"}},
        // a stored undefined that lands in the dense part is kept
        {{"0"}, {{1, "u"}, {2, "2"}}, "[0,u,2]", 3, {"u:0", "u:1", "u:2"}},
    };
    for (const Case& c : cases) {
        AS3Value h;
        ArrayInstance* a = Make(c.start, h);
        for (const auto& [index, item] : c.stores)
            a->GetStore().Set(index, Val(item));
        EXPECT_EQ(Dump(a), c.dump);
        EXPECT_EQ(a->GetStore().GetDenseSize(), c.denseSize) << c.dump;
        EXPECT_EQ(ForIn(a), c.forIn) << c.dump;
    }
}

TEST_F(ArrayTest, ForInValuesOfElementsAndDynamicProperties) {
    AS3Value h;
    ArrayInstance* a = Make({"5", "6"}, h);
    a->SetDynamicProperty(Str("x"), AS3Value(int32_t(1)), 0);
    std::vector<std::string> pairs;
    for (uint32_t p = a->GetNextPropertyIndex(0); p; p = a->GetNextPropertyIndex(p)) {
        AS3Value name, value;
        a->GetNextPropertyName(name, p);
        a->GetNextPropertyValue(value, p);
        pairs.push_back(std::string(ValueToString(strings, name).ToCStr()) + "=" +
                        ValueToString(strings, value).ToCStr());
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"0=5", "1=6", "x=1"}));
}

TEST_F(ArrayTest, DeleteLeavesAHoleAndMovesTheRestToTheSparsePart) {
    AS3Value h;
    ArrayInstance* a = Make({"0", "1", "2", "3"}, h);
    EXPECT_TRUE(a->DeleteProperty(Index(1)));
    EXPECT_EQ(Dump(a), "[0,_,2,3]");
    EXPECT_EQ(a->GetStore().GetSparseCount(), 2u);
    EXPECT_FALSE(a->HasProperty(Index(1), false)); // a hole is no property (15.4)
    EXPECT_TRUE(a->DeleteProperty(Index(9)));      // nothing there: delete succeeds (11.4.1)
    // The hole's read goes on to the prototype chain (8.6.2.1): Array.prototype[1] shows through.
    AS3Object* proto = GetClassOf(vm->GetBuiltinInstanceTraits(VM::kClassArray))->GetPrototype();
    ASSERT_NE(proto, nullptr);
    ASSERT_TRUE(proto->SetProperty(Index(1), AS3Value(Str("from the prototype"))));
    AS3Value read;
    ASSERT_TRUE(a->GetProperty(Index(1), read));
    EXPECT_STREQ(ValueToString(strings, read).ToCStr(), "from the prototype");
    EXPECT_TRUE(a->HasProperty(Index(1), true));
    EXPECT_FALSE(a->HasProperty(Index(1), false));
    ASSERT_TRUE(a->GetProperty(Index(2), read));
    EXPECT_STREQ(ValueToString(strings, read).ToCStr(), "2");
    EXPECT_TRUE(proto->DeleteProperty(Index(1)));
    ASSERT_TRUE(a->GetProperty(Index(1), read));
    EXPECT_TRUE(read.IsUndefined());
    EXPECT_EQ(ForIn(a), (std::vector<std::string>{"u:0", "u:2", "u:3"}));
    a->GetStore().Set(1, AS3Value(int32_t(7)));
    EXPECT_EQ(a->GetStore().GetDenseSize(), 4u);
}

TEST_F(ArrayTest, LengthCutsAndGrows) {
    AS3Value h;
    ArrayInstance* a = Make({"0", "1", "2", "3", "4"}, h);
    ArrayElementStore& s = a->GetStore();
    s.SetLength(2);
    s.SetLength(5);
    EXPECT_EQ(Dump(a), "[0,1,_,_,_]");
    s.Set(8, AS3Value(int32_t(8)));
    s.Set(12, AS3Value(int32_t(12)));
    s.SetLength(8); // drops the key 8 itself
    EXPECT_EQ(s.GetLength(), 8u);
    EXPECT_EQ(s.GetSparseCount(), 0u);
    s.SetLength(13);
    EXPECT_TRUE(s.At(12).IsUndefined());
}

TEST_F(ArrayTest, HugeIndicesStaySparseAndEnumerateInOrder) {
    AS3Value h;
    ArrayInstance* a = Make({"0"}, h);
    ArrayElementStore& s = a->GetStore();
    s.Set(uint64_t(1) << 30, AS3Value(int32_t(2)));
    s.Set((uint64_t(1) << 24) + 5, AS3Value(int32_t(1)));
    EXPECT_EQ(s.GetDenseSize(), 1u);
    EXPECT_EQ(ForIn(a), (std::vector<std::string>{"u:0", "u:16777221", "u:1073741824"}));
    s.Set(4294967295u, AS3Value(int32_t(3)));
    EXPECT_EQ(s.GetLength(), uint64_t(1) << 32);
    AS3Value len;
    ASSERT_TRUE(a->GetProperty(Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(Str("length"))), len));
    EXPECT_EQ(len.AsUInt(), 0u); // script sees the low 32 bits
    // Removing a far element tightens the bounds; pop reaches the one before it.
    AS3Value out;
    ArrayOps::Pop(*a, out);
    EXPECT_EQ(out.AsInt(), 3);
    EXPECT_EQ(s.GetSparseHigh(), uint64_t(1) << 30);
}

TEST_F(ArrayTest, IndexNamesAndOtherNames) {
    AS3Value h;
    ArrayInstance* a = Make({"0", "1"}, h);
    struct Case {
        const char* name;
        bool element;
    } cases[] = {{"1", true}, {"01", false}, {"1.0", false}, {"-1", false}, {"4294967295", true}};
    for (const Case& c : cases) {
        AS3Value v(Str("x"));
        ASSERT_TRUE(a->SetProperty(Name(c.name), v)) << c.name;
        bool inDynamic = a->GetDynamicTable()->Find(Str(c.name).GetEntry()) >= 0;
        EXPECT_EQ(inDynamic, !c.element) << c.name;
    }
    EXPECT_EQ(a->GetStore().GetLength(), uint64_t(1) << 32);
    AS3Value number(1.0), got;
    ASSERT_TRUE(a->GetProperty(Multiname::FromValue(vm->GetPublicNamespace(), number), got));
    EXPECT_EQ(Text(ValueToString(strings, got)), "x");
}

// Which names address elements: uint, non-negative int and whole Number names in range, and
// index strings; every other name is a dynamic property of the array.
TEST_F(ArrayTest, ElementNamesAgainstPropertyNames) {
    struct Case {
        AS3Value name;
        int64_t element; // the index written, or -1 for a dynamic property
    };
    std::vector<Case> cases = {
        {AS3Value(int32_t(2)), 2}, {AS3Value(uint32_t(2)), 2},   {AS3Value(2.0), 2},
        {AS3Value(Str("2")), 2},   {AS3Value(Str("0")), 0},      {AS3Value(int32_t(-1)), -1},
        {AS3Value(1.5), -1},       {AS3Value(4294967296.0), -1}, {AS3Value(Str("4294967296")), -1},
        {AS3Value(Str("02")), -1}, {AS3Value(Str("2.0")), -1},   {AS3Value(Str("-2")), -1},
        {AS3Value(Str(" 2")), -1}, {AS3Value(Str("")), -1},
    };
    for (Case& c : cases) {
        AS3Value h;
        ArrayInstance* a = Make({}, h);
        Multiname mn = Multiname::FromValue(vm->GetPublicNamespace(), c.name);
        AS3Value v(Str("x")), got;
        ASSERT_TRUE(a->SetProperty(mn, v));
        std::string what = ValueToString(strings, c.name).ToCStr();
        if (c.element >= 0) {
            EXPECT_EQ(a->GetStore().GetLength(), uint64_t(c.element) + 1) << what;
            EXPECT_EQ(a->GetDynamicTable() ? a->GetDynamicTable()->GetCount() : 0u, 0u) << what;
        } else {
            EXPECT_EQ(a->GetStore().GetLength(), 0u) << what;
        }
        ASSERT_TRUE(a->GetProperty(mn, got));
        EXPECT_EQ(Text(ValueToString(strings, got)), "x") << what;
        EXPECT_TRUE(a->HasProperty(mn, false)) << what;
        EXPECT_TRUE(a->DeleteProperty(mn)) << what;
        got.SetNull();
        if (a->GetProperty(mn, got)) { // a missing property is either not found or undefined
            EXPECT_TRUE(got.IsUndefined()) << what;
        }
    }
}

// in: only stored elements are present, holes are not (the language's 15.4); delete: a stored
// element becomes a hole (the length stays), and deleting what is not there answers true (8.6.2.5).
TEST_F(ArrayTest, PresenceAndDeleteRows) {
    AS3Value h;
    ArrayInstance* a = Make({"0", "_", "2"}, h);
    a->SetDynamicProperty(Str("x"), AS3Value(int32_t(1)), 0);
    struct Case {
        AS3Value name;
        bool present;
    };
    std::vector<Case> cases = {
        {AS3Value(int32_t(1)), false}, {AS3Value(int32_t(3)), false}, {AS3Value(Str("1")), false},
        {AS3Value(Str("3")), false},   {AS3Value(uint32_t(2)), true}, {AS3Value(2.0), true},
        {AS3Value(Str("x")), true},    {AS3Value(Str("y")), false},   {AS3Value(int32_t(-1)), false},
    };
    for (Case& c : cases) {
        Multiname mn = Multiname::FromValue(vm->GetPublicNamespace(), c.name);
        EXPECT_EQ(a->HasProperty(mn, false), c.present) << ValueToString(strings, c.name).ToCStr();
    }
    EXPECT_TRUE(a->DeleteProperty(Index(0)));
    EXPECT_EQ(Dump(a), "[_,_,2]");
    EXPECT_TRUE(a->DeleteProperty(Index(1))); // a hole below the length
    EXPECT_TRUE(a->DeleteProperty(Index(3)));
    EXPECT_TRUE(a->DeleteProperty(Index(2)));
    EXPECT_EQ(a->GetStore().GetLength(), 3u);
    EXPECT_EQ(ForIn(a), (std::vector<std::string>{"s:x"}));
    EXPECT_TRUE(a->DeleteProperty(Name("x")));
    EXPECT_TRUE(ForIn(a).empty());
}

// for-in: set indices in ascending order as uint values (stored undefined included, holes
// skipped), then the dynamic properties.
TEST_F(ArrayTest, ForInRows) {
    struct Case {
        std::initializer_list<const char*> in;
        std::vector<std::string> names;
    } cases[] = {
        {{"_", "_", "_"}, {}},
        {{"u", "_", "u"}, {"u:0", "u:2"}},
        {{"_", "a", "_", "b"}, {"u:1", "u:3"}},
        {{"a", "b"}, {"u:0", "u:1"}},
    };
    for (const Case& c : cases) {
        AS3Value h;
        ArrayInstance* a = Make(c.in, h);
        EXPECT_EQ(ForIn(a), c.names);
    }
    AS3Value h;
    ArrayInstance* a = Make({}, h);
    for (uint64_t k : {900u, 7u, 300u, 40u})
        a->GetStore().Set(k, AS3Value(int32_t(k)));
    a->SetDynamicProperty(Str("p"), AS3Value(int32_t(1)), 0);
    EXPECT_EQ(ForIn(a), (std::vector<std::string>{"u:7", "u:40", "u:300", "u:900", "s:p"}));
}

// Construction and binding ------------------------------------------------------------------------

TEST_F(ArrayTest, ConstructorForms) {
    struct Case {
        std::vector<AS3Value> args;
        int32_t error;
        std::string dump;
    };
    std::vector<Case> cases;
    cases.push_back({{AS3Value(int32_t(3))}, 0, "[_,_,_]"});
    cases.push_back({{AS3Value(2.5)}, 1005, ""});
    cases.push_back({{AS3Value(int32_t(-1))}, 1005, ""});
    cases.push_back({{AS3Value(std::nan(""))}, 1005, ""});
    cases.push_back({{AS3Value(4294967296.0)}, 0, "[]"});
    cases.push_back({{AS3Value(Str("3"))}, 0, "[3]"});
    cases.push_back({{AS3Value(int32_t(1)), AS3Value(int32_t(2))}, 0, "[1,2]"});
    cases.push_back({{}, 0, "[]"});
    cases.push_back({{AS3Value(uint32_t(2))}, 0, "[_,_]"});
    cases.push_back({{AS3Value(2.0)}, 0, "[_,_]"});
    cases.push_back({{AS3Value(-0.0)}, 0, "[]"});
    cases.push_back({{AS3Value(4294967298.0)}, 0, "[_,_]"});
    cases.push_back({{AS3Value(-std::numeric_limits<double>::infinity())}, 1005, ""});
    cases.push_back({{AS3Value(-0.5)}, 1005, ""});
    cases.push_back({{AS3Value(true)}, 0, "[true]"});
    cases.push_back({{AS3Value(static_cast<GCObject*>(nullptr))}, 0, "[n]"});
    cases.push_back({{AS3Value()}, 0, "[u]"});
    for (bool asCall : {false, true}) {
        for (Case& c : cases) {
            AS3Value result;
            if (asCall)
                ArrayClassObject()->Call(AS3Value(), result, uint32_t(c.args.size()), c.args.data());
            else
                ArrayClassObject()->Construct(result, uint32_t(c.args.size()), c.args.data());
            EXPECT_EQ(TakeError(), c.error) << c.dump;
            if (!c.error) {
                ArrayInstance* a = ArrayInstance::FromValue(result);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(Dump(a), c.dump);
            }
        }
    }
}

TEST_F(ArrayTest, MethodsConstantsAndPrototypeThroughTheClass) {
    AS3Value h;
    ASSERT_TRUE(ArrayClassObject()->Construct(h, 0, nullptr));
    auto* a = static_cast<AS3Object*>(h.AsObject());
    AS3Value args[2] = {AS3Value(int32_t(10)), AS3Value(int32_t(9))}, r;
    ASSERT_TRUE(a->CallProperty(Name("push"), r, 2, args));
    EXPECT_EQ(r.AsUInt(), 2u);
    ASSERT_TRUE(a->CallProperty(Name("join"), r, 0, nullptr));
    EXPECT_EQ(Text(ValueToString(strings, r)), "10,9");
    AS3Value numeric;
    ASSERT_TRUE(ArrayClassObject()->GetProperty(Name("NUMERIC"), numeric));
    EXPECT_EQ(numeric.GetKind(), AS3Value::kUInt);
    EXPECT_EQ(numeric.AsUInt(), 16u);
    ASSERT_TRUE(a->CallProperty(Name("sort"), r, 1, &numeric));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(r)), "[9,10]");
    // length through the accessor pair
    AS3Value three(uint32_t(3)), len;
    ASSERT_TRUE(a->SetProperty(Name("length"), three));
    ASSERT_TRUE(a->GetProperty(Name("length"), len));
    EXPECT_EQ(len.AsUInt(), 3u);
    // The prototype's toString is found, joins, and is not enumerable.
    ASSERT_TRUE(a->CallProperty(Name("toString"), r, 0, nullptr));
    EXPECT_EQ(Text(ValueToString(strings, r)), "9,10,");
    AS3Object* proto = ArrayClassObject()->GetPrototype();
    ASSERT_NE(ArrayInstance::FromValue(AS3Value(proto)), nullptr);
    for (uint32_t p = proto->GetNextPropertyIndex(0); p; p = proto->GetNextPropertyIndex(p)) {
        AS3Value name;
        proto->GetNextPropertyName(name, p);
        EXPECT_NE(Text(ValueToString(strings, name)), "toString");
    }
    // A receiver that is no array is refused.
    AS3Value fn, plain(Str("x"));
    ASSERT_TRUE(proto->GetProperty(Name("toString"), fn));
    EXPECT_FALSE(vm->CallFunction(fn, plain, r, 0, nullptr));
    EXPECT_EQ(TakeError(), 1034);
}

TEST_F(ArrayTest, PrototypeTakesFunctionsUnderMethodNamesButArraysKeepTheMethods) {
    AS3Object* proto = ArrayClassObject()->GetPrototype();
    AS3Value mine(Str("mine"));
    ASSERT_TRUE(proto->SetProperty(Name("filter"), mine));
    EXPECT_EQ(TakeError(), 0);
    EXPECT_GE(proto->GetDynamicTable()->Find(Str("filter").GetEntry()), 0);
    // An array still calls the method.
    AS3Value h, r;
    ASSERT_TRUE(ArrayClassObject()->Construct(h, 0, nullptr));
    auto* a = static_cast<AS3Object*>(h.AsObject());
    ASSERT_TRUE(a->CallProperty(Name("join"), r, 0, nullptr));
    // Writing a method of an ordinary array is still refused.
    EXPECT_FALSE(a->SetProperty(Name("filter"), mine));
    EXPECT_EQ(TakeError(), 1037);
}

// Array.prototype is an array itself, yet a read of a method there gives the prototype's
// function, which joins the receiver it is called with (15.4.4.5), not the prototype.
TEST_F(ArrayTest, PrototypeMethodReadsGiveFunctionsOfAnyArray) {
    AS3Object* proto = ArrayClassObject()->GetPrototype();
    AS3Value join, h, out;
    ASSERT_TRUE(proto->GetProperty(Name("join"), join));
    EXPECT_NE(join.GetKind(), AS3Value::kThunkClosure);
    Make({"1", "2"}, h);
    AS3Value dash(Str("-"));
    ASSERT_TRUE(vm->CallFunction(join, h, out, 1, &dash));
    EXPECT_EQ(Text(ValueToString(strings, out)), "1-2");
    // Read twice: the same function.
    AS3Value again;
    ASSERT_TRUE(proto->GetProperty(Name("join"), again));
    EXPECT_TRUE(StrictEquals(join, again));
    // toString is a function object the prototype holds: an array reads that same object
    // ((new Array()).toString == Array.prototype.toString, 15.4.4.2).
    AS3Value onProto, onArray;
    ASSERT_TRUE(proto->GetProperty(Name("toString"), onProto));
    ASSERT_TRUE(static_cast<AS3Object*>(h.AsObject())->GetProperty(Name("toString"), onArray));
    EXPECT_EQ(onProto.GetKind(), AS3Value::kObject);
    EXPECT_TRUE(StrictEquals(onProto, onArray));
}

// The prototype's functions take any object as an array-like (15.4.4: "length" and the index
// properties, holes deleted as the language moves them); a non-array receiver of concat is one
// element. Expected values from ECMA-262 15.4.4 worked by hand.
TEST_F(ArrayTest, PrototypeFunctionsWorkOnArrayLikes) {
    AS3Object* proto = ArrayClassObject()->GetPrototype();
    auto fn = [&](const char* name) {
        AS3Value f;
        EXPECT_TRUE(proto->GetProperty(Name(name), f)) << name;
        return f;
    };
    // {0: "x", 2: "z", length: 3}
    AS3Value like;
    ASSERT_TRUE(vm->GetBuiltinClass(VM::kClassObject)->Construct(like, 0, nullptr));
    auto* o = static_cast<AS3Object*>(like.AsObject());
    ASSERT_TRUE(o->SetProperty(Index(0), AS3Value(Str("x"))));
    ASSERT_TRUE(o->SetProperty(Index(2), AS3Value(Str("z"))));
    ASSERT_TRUE(o->SetProperty(Name("length"), AS3Value(int32_t(3))));
    auto text = [&](uint32_t i) {
        AS3Value v;
        o->GetProperty(Index(i), v);
        return v.IsUndefined() ? std::string("_") : Text(ValueToString(strings, v));
    };
    auto length = [&] {
        AS3Value v;
        o->GetProperty(Name("length"), v);
        return Text(ValueToString(strings, v));
    };
    AS3Value out, dash(Str("-"));
    ASSERT_TRUE(vm->CallFunction(fn("join"), like, out, 1, &dash));
    EXPECT_EQ(Text(ValueToString(strings, out)), "x--z");
    ASSERT_TRUE(vm->CallFunction(fn("reverse"), like, out, 0, nullptr));
    EXPECT_EQ(out.AsObject(), o); // the receiver itself
    EXPECT_EQ(text(0) + text(1) + text(2), "z_x");
    EXPECT_FALSE(o->HasProperty(Index(1), false)); // the hole moved as a hole: deleted
    AS3Value w(Str("w"));
    ASSERT_TRUE(vm->CallFunction(fn("push"), like, out, 1, &w));
    EXPECT_EQ(out.AsUInt(), 4u);
    EXPECT_EQ(length() + text(3), "4w");
    ASSERT_TRUE(vm->CallFunction(fn("shift"), like, out, 0, nullptr));
    EXPECT_EQ(Text(ValueToString(strings, out)), "z");
    EXPECT_EQ(length() + text(0) + text(1) + text(2), "3_xw");
    ASSERT_TRUE(vm->CallFunction(fn("sort"), like, out, 0, nullptr));
    EXPECT_EQ(text(0) + text(1) + text(2), "wx_");
    AS3Value one(int32_t(1));
    ASSERT_TRUE(vm->CallFunction(fn("concat"), like, out, 1, &one));
    ASSERT_NE(ArrayInstance::FromValue(out), nullptr);
    EXPECT_EQ(ArrayInstance::FromValue(out)->GetStore().GetLength(), 2u);
    EXPECT_EQ(ArrayInstance::FromValue(out)->GetStore().At(0).AsObject(), o);
    // A receiver that is no object is refused.
    AS3Value number(int32_t(5));
    EXPECT_FALSE(vm->CallFunction(fn("join"), number, out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1034);
}

TEST_F(ArrayTest, LiteralAndRestArrays) {
    AS3Value stack[4] = {AS3Value(), AS3Value(int32_t(1)), AS3Value(Str("b")), AS3Value()};
    AS3Value* top = &stack[3];
    AS3Value out;
    ArrayInstance* a = NewArrayFromStack(*vm, 3, top, out);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(top, &stack[0]);
    EXPECT_EQ(Dump(a), "[1,b,u]");
    AS3Value rest;
    ArrayInstance* r = NewArrayFromValues(*vm, 2, &stack[0], rest);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetStore().GetLength(), 2u);
}

// Methods ---------------------------------------------------------------------------------------

TEST_F(ArrayTest, Join) {
    AS3Value h, h2, h3;
    ArrayInstance* a = Make({"1", "n", "u", "4"}, h);
    RIr::ASString out = strings.GetEmptyString();
    ASSERT_TRUE(ArrayOps::Join(*vm, *a, nullptr, out));
    EXPECT_EQ(Text(out), "1,,,4");
    AS3Value dash(Str("-")), undef;
    ASSERT_TRUE(ArrayOps::Join(*vm, *a, &dash, out));
    EXPECT_EQ(Text(out), "1---4");
    // An undefined separator is the comma (15.4.4.5 step 3).
    ASSERT_TRUE(ArrayOps::Join(*vm, *a, &undef, out));
    EXPECT_EQ(Text(out), "1,,,4");
    // Nested arrays join through their own text; an array inside itself adds nothing.
    ArrayInstance* inner = Make({"1", "2"}, h2);
    ArrayInstance* outer = Make({"3"}, h3);
    outer->GetStore().InsertAt(0, 1, &h2);
    ASSERT_TRUE(ArrayOps::Join(*vm, *outer, nullptr, out));
    EXPECT_EQ(Text(out), "1,2,3");
    inner->GetStore().PushBack(h3);
    ASSERT_TRUE(ArrayOps::Join(*vm, *outer, nullptr, out));
    EXPECT_EQ(Text(out), "1,2,,3");
    inner->GetStore().Clear(); // break the cycle for the collector
}

void ReturnsL(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetString(vm.GetStringManager().CreateFromCString("L"));
}
void ReturnsSeven(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetInt(7);
}
const NativeMethodDesc kReturnsL = {ReturnsL, nullptr, "l", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                    nullptr};
const NativeMethodDesc kReturnsSeven = {
    ReturnsSeven, nullptr, "seven", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

// The text forms: separators for every gap (holes, null and undefined write nothing), the
// separator's own text, and the elements' toString and toLocaleString.
TEST_F(ArrayTest, TextRows) {
    struct Case {
        std::initializer_list<const char*> in;
        const char* separator; // null: none given; "u" / "n": undefined / null given
        const char* text;
    } cases[] = {
        {{}, nullptr, ""},
        {{"_", "_"}, nullptr, ","},
        {{"1", "_", "3"}, nullptr, "1,,3"},
        {{"1", "n", "u", "4"}, "n", "1nullnullnull4"},
        {{"1", "2"}, "", "12"},
        {{"1", "2"}, "::", "1::2"},
        {{"a"}, "u", "a"},
        {{"u"}, nullptr, ""},
    };
    for (const Case& c : cases) {
        AS3Value h;
        ArrayInstance* a = Make(c.in, h);
        RIr::ASString out = strings.GetEmptyString();
        AS3Value sep = c.separator ? Val(c.separator) : AS3Value();
        if (c.separator && std::string(c.separator).empty())
            sep = AS3Value(Str(""));
        ASSERT_TRUE(ArrayOps::Join(*vm, *a, c.separator ? &sep : nullptr, out));
        EXPECT_EQ(Text(out), c.text);
    }
    // A nested array that carries its own toString joins through it.
    AS3Value hi, ho;
    ArrayInstance* inner = Make({"1", "2"}, hi);
    ArrayInstance* outer = Make({"_", "3"}, ho);
    outer->GetStore().Set(0, hi);
    AS3Value l;
    l.SetThunk(&kReturnsL);
    inner->SetDynamicProperty(Str("toString"), l, 0);
    RIr::ASString out = strings.GetEmptyString();
    ASSERT_TRUE(ArrayOps::Join(*vm, *outer, nullptr, out));
    EXPECT_EQ(Text(out), "L,3");
    // toLocaleString: each element's own toLocaleString, a non-String result in its text.
    AS3Value seven;
    seven.SetThunk(&kReturnsSeven);
    inner->SetDynamicProperty(Str("toLocaleString"), seven, 0);
    AS3Value hl;
    ArrayInstance* local = Make({"1", "n", "u", "2"}, hl);
    local->GetStore().Set(4, hi);
    ASSERT_TRUE(ArrayOps::ToLocaleString(*vm, *local, out));
    EXPECT_EQ(Text(out), "1,,,2,7");
    ArrayInstance* empty = Make({}, hl);
    ASSERT_TRUE(ArrayOps::ToLocaleString(*vm, *empty, out));
    EXPECT_EQ(Text(out), "");
}

TEST_F(ArrayTest, StackAndQueueMethods) {
    AS3Value h, out;
    ArrayInstance* a = Make({"0", "1", "_"}, h);
    ArrayOps::Pop(*a, out);
    EXPECT_TRUE(out.IsUndefined());
    EXPECT_EQ(Dump(a), "[0,1]");
    ArrayInstance* empty = Make({}, out);
    AS3Value r(int32_t(5));
    ArrayOps::Pop(*empty, r);
    EXPECT_TRUE(r.IsUndefined());
    ArrayOps::Shift(*empty, r);
    EXPECT_TRUE(r.IsUndefined());
    // Holes move down as holes, a stored undefined as a value (15.4.4.9). The entry that lands
    // on index 0 joins the dense part.
    AS3Value h2;
    ArrayInstance* b = Make({"_", "x", "_", "u", "y"}, h2);
    ArrayOps::Shift(*b, r);
    EXPECT_TRUE(r.IsUndefined());
    EXPECT_EQ(Dump(b), "[x,_,u,y]");
    EXPECT_EQ(b->GetStore().GetDenseSize(), 1u);
    ArrayOps::Shift(*b, r);
    EXPECT_EQ(Text(ValueToString(strings, r)), "x");
    EXPECT_EQ(Dump(b), "[_,u,y]");
    uint32_t n = 0;
    AS3Value items[2] = {AS3Value(int32_t(7)), AS3Value(int32_t(8))};
    ASSERT_TRUE(ArrayOps::Unshift(*vm, *b, 2, items, n));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(Dump(b), "[7,8,_,u,y]");
    ASSERT_TRUE(ArrayOps::Push(*vm, *b, 2, items, n));
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(Dump(b), "[7,8,_,u,y,7,8]");
    ASSERT_TRUE(ArrayOps::Push(*vm, *b, 0, nullptr, n));
    EXPECT_EQ(n, 7u);
    ASSERT_TRUE(ArrayOps::Unshift(*vm, *b, 0, nullptr, n));
    EXPECT_EQ(n, 7u);
}

// push, pop, shift and unshift over holes, stored undefined and sparse tails.
TEST_F(ArrayTest, StackAndQueueRows) {
    enum Op { kPush, kPop, kShift, kUnshift };
    struct Case {
        std::initializer_list<const char*> in;
        Op op;
        std::vector<const char*> args;
        const char* result; // the removed value, or the new length
        const char* left;
    } cases[] = {
        {{}, kPop, {}, "undefined", "[]"},
        {{}, kShift, {}, "undefined", "[]"},
        {{"0", "1", "2"}, kPop, {}, "2", "[0,1]"},
        {{"0", "1", "_"}, kPop, {}, "undefined", "[0,1]"},
        {{"0", "_", "2"}, kPop, {}, "2", "[0,_]"},
        {{"0", "1", "2"}, kShift, {}, "0", "[1,2]"},
        {{"u", "1"}, kShift, {}, "undefined", "[1]"},
        {{"0", "1", "_", "3"}, kShift, {}, "0", "[1,_,3]"},
        {{"_", "_", "2"}, kShift, {}, "undefined", "[_,2]"},
        {{"0", "_"}, kPush, {"x"}, "3", "[0,_,x]"},
        {{"0"}, kPush, {"a", "u", "n"}, "4", "[0,a,u,n]"},
        {{"0", "_", "2"}, kUnshift, {"a"}, "4", "[a,0,_,2]"},
        {{"_", "1"}, kUnshift, {"a", "b"}, "4", "[a,b,_,1]"},
    };
    for (const Case& c : cases) {
        AS3Value h, out;
        ArrayInstance* a = Make(c.in, h);
        std::vector<AS3Value> args;
        for (const char* s : c.args)
            args.push_back(Val(s));
        uint32_t n = 0;
        switch (c.op) {
        case kPop:
            ArrayOps::Pop(*a, out);
            break;
        case kShift:
            ArrayOps::Shift(*a, out);
            break;
        case kPush:
            ASSERT_TRUE(ArrayOps::Push(*vm, *a, uint32_t(args.size()), args.data(), n));
            out = AS3Value(n);
            break;
        case kUnshift:
            ASSERT_TRUE(ArrayOps::Unshift(*vm, *a, uint32_t(args.size()), args.data(), n));
            out = AS3Value(n);
            break;
        }
        EXPECT_EQ(Text(ValueToString(strings, out)), c.result) << c.left;
        EXPECT_EQ(Dump(a), c.left);
    }
}

TEST_F(ArrayTest, Reverse) {
    struct Case {
        std::initializer_list<const char*> in;
        const char* out;
    } cases[] = {
        {{"1", "2", "3"}, "[3,2,1]"},
        // a hole goes to the mirrored index as a hole (15.4.4.8)
        {{"1", "2", "_", "_"}, "[_,_,2,1]"},
        {{"_", "a", "_", "b", "_"}, "[_,b,_,a,_]"},
        {{"1", "_", "u", "4", "_"}, "[_,4,u,_,1]"},
        {{}, "[]"},
        {{"1"}, "[1]"},
        {{"1", "2"}, "[2,1]"},
        {{"1", "2", "3", "_", "u"}, "[u,_,3,2,1]"},
        {{"0", "_", "_", "_", "_", "_", "_", "_", "_", "_", "x"}, "[x,_,_,_,_,_,_,_,_,_,0]"},
        {{"_", "_", "_", "a", "b"}, "[b,a,_,_,_]"},
    };
    for (const Case& c : cases) {
        AS3Value h;
        ArrayInstance* a = Make(c.in, h);
        ArrayOps::Reverse(*a);
        EXPECT_EQ(Dump(a), c.out);
    }
}

TEST_F(ArrayTest, ConcatAndSlice) {
    AS3Value h1, h2, h3, out;
    ArrayInstance* a = Make({"1", "2"}, h1);
    Make({"3", "_"}, h2);
    Make({"5"}, h3);
    ASSERT_TRUE(ArrayOps::Concat(*vm, *a, 1, &h2, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[1,2,3,_]");
    AS3Value two[2] = {h2, h3};
    ASSERT_TRUE(ArrayOps::Concat(*vm, *a, 2, two, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[1,2,[3,_],[5]]");
    EXPECT_EQ(Dump(a), "[1,2]");
    // No argument: a copy that keeps the holes; a non-array argument is one element.
    AS3Value h6;
    ArrayInstance* holey = Make({"1", "_", "3"}, h6);
    ASSERT_TRUE(ArrayOps::Concat(*vm, *holey, 0, nullptr, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[1,_,3]");
    EXPECT_NE(ArrayInstance::FromValue(out), holey);
    AS3Value mixed[2] = {AS3Value(int32_t(5)), h3};
    ASSERT_TRUE(ArrayOps::Concat(*vm, *a, 1, mixed, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[1,2,5]");
    ASSERT_TRUE(ArrayOps::Concat(*vm, *a, 2, mixed, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[1,2,5,[5]]");

    AS3Value h4;
    ArrayInstance* b = Make({"1", "2", "3", "4"}, h4);
    struct Case {
        int32_t start, end;
        const char* out;
    } cases[] = {{-2, 16777215, "[3,4]"}, {2, 1, "[]"},
                 {1, -1, "[2,3]"},        {-100, 2, "[1,2]"},
                 {0, 100, "[1,2,3,4]"},   {0, 16777215, "[1,2,3,4]"},
                 {5, 16777215, "[]"},     {0, -100, "[]"},
                 {-1, -1, "[]"},          {3, 4, "[4]"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ArrayOps::Slice(*vm, *b, c.start, c.end, out));
        EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), c.out) << c.start << "," << c.end;
    }
    AS3Value h5;
    ArrayInstance* holes = Make({"1", "_", "3"}, h5);
    ASSERT_TRUE(ArrayOps::Slice(*vm, *holes, 0, 3, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[1,_,3]");
}

// A slice, a copy and a concatenation of packed arrays of the machine's class are each one heap
// block with their elements; then pushed past that room, spliced and dropped as any array, the
// block and the store's own one are given back.
TEST_F(ArrayTest, CopiesOfPackedArraysAreOneBlockAndGrowAsAnyArray) {
    auto blocks = [] { return int64_t(static_cast<HeapImpl*>(GetGlobalHeap())->AllocCount()); };
    AS3Value h1, h2;
    ArrayInstance* a = Make({"5", "x", "9", "1"}, h1);
    Make({"6", "0"}, h2);
    const AS3Value seven(int32_t(7)), four(int32_t(4));
    struct Case {
        const char* what;
        std::function<bool(AS3Value&)> make;
        const char* made;
        const char* grown; // after 7 pushed six times
        const char* spliced; // after splice(1, 2, 4)
    } cases[] = {
        {"slice", [&](AS3Value& out) { return ArrayOps::Slice(*vm, *a, 1, 3, out); }, "[x,9]",
         "[x,9,7,7,7,7,7,7]", "[x,4,7,7,7,7,7]"},
        {"copy", [&](AS3Value& out) { return ArrayOps::Concat(*vm, *a, 0, nullptr, out); }, "[5,x,9,1]",
         "[5,x,9,1,7,7,7,7,7,7]", "[5,4,1,7,7,7,7,7,7]"},
        {"concat", [&](AS3Value& out) { return ArrayOps::Concat(*vm, *a, 1, &h2, out); }, "[5,x,9,1,6,0]",
         "[5,x,9,1,6,0,7,7,7,7,7,7]", "[5,4,1,6,0,7,7,7,7,7,7]"},
        {"concat of values", [&](AS3Value& out) { return ArrayOps::Concat(*vm, *a, 1, &seven, out); },
         "[5,x,9,1,7]", "[5,x,9,1,7,7,7,7,7,7,7]", "[5,4,1,7,7,7,7,7,7,7]"},
    };
    {
        // The array splice returns comes from the class's free list, which keeps it after it dies.
        AS3Value warm, removed;
        const AS3Value args[2] = {AS3Value(int32_t(0)), AS3Value(int32_t(1))};
        ASSERT_TRUE(ArrayOps::Splice(*vm, *Make({"1"}, warm), 2, args, removed));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t before = blocks();
        {
            AS3Value out;
            ASSERT_TRUE(c.make(out));
            EXPECT_EQ(blocks() - before, 1);
            ArrayInstance* r = ArrayInstance::FromValue(out);
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(r->GetStore().IsDensePlaced()); // not a free-listed object and a block
            EXPECT_EQ(Dump(r), c.made);
            for (int i = 0; i < 6; ++i)
                ASSERT_TRUE(r->GetStore().PushBack(seven));
            EXPECT_EQ(Dump(r), c.grown);
            const AS3Value args[3] = {AS3Value(int32_t(1)), AS3Value(int32_t(2)), four};
            AS3Value removed;
            ASSERT_TRUE(ArrayOps::Splice(*vm, *r, 3, args, removed));
            EXPECT_EQ(Dump(r), c.spliced);
        }
        EXPECT_EQ(blocks(), before);
    }
    EXPECT_EQ(Dump(a), "[5,x,9,1]");
}

// Copies of every store shape: a dense range is one reservation of exactly its size; holes stay
// holes in slice and concat, and an index the prototype holds is read through a hole and stored.
TEST_F(ArrayTest, SliceAndConcatOfDenseSparseAndHoleyStores) {
    AS3Object* proto = GetClassOf(vm->GetBuiltinInstanceTraits(VM::kClassArray))->GetPrototype();
    ASSERT_TRUE(proto->SetProperty(Index(1), AS3Value(Str("p"))));
    AS3Value hd, hs, hh, out;
    ArrayInstance* dense = Make({"0", "1", "2", "3", "4"}, hd);
    ArrayInstance* sparse = Make({"0", "1"}, hs);
    sparse->GetStore().Set(6, Val("6")); // indices 2 to 5 unset: 6 in the sparse part
    ASSERT_EQ(sparse->GetStore().GetDenseSize(), 2u);
    ASSERT_GT(sparse->GetStore().GetSparseCount(), 0u);
    ArrayInstance* holey = Make({"0", "_", "2"}, hh);
    struct Case {
        ArrayInstance* a;
        int32_t start, end;
        const char* out;
    } cases[] = {
        {dense, 1, 4, "[1,2,3]"},
        {dense, 0, 16777215, "[0,1,2,3,4]"},
        // holes stay holes; the prototype's element 1 is read and stored (15.4.4.10)
        {sparse, 0, 16777215, "[0,1,_,_,_,_,6]"},
        {sparse, 1, 3, "[1,_]"},
        {sparse, 5, 7, "[_,6]"},
        {sparse, 6, 7, "[6]"},
        {holey, 0, 3, "[0,p,2]"},
        {holey, 1, 2, "[p]"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ArrayOps::Slice(*vm, *c.a, c.start, c.end, out));
        EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), c.out) << Dump(c.a) << " " << c.start << "," << c.end;
    }
    ASSERT_TRUE(ArrayOps::Concat(*vm, *sparse, 0, nullptr, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[0,1,_,_,_,_,6]");
    ASSERT_TRUE(ArrayOps::Concat(*vm, *dense, 1, &hs, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[0,1,2,3,4,0,1,_,_,_,_,6]");
    ASSERT_TRUE(ArrayOps::Concat(*vm, *holey, 1, &hd, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[0,p,2,0,1,2,3,4]");
    ASSERT_TRUE(ArrayOps::Concat(*vm, *dense, 1, &hh, out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[0,1,2,3,4,0,p,2]");

    // 100 counted elements: one block of exactly 100 places (element by element growth ends at
    // 116), and each element gains one reference.
    AS3Value hb;
    ArrayInstance* big = NewArray(*vm, hb);
    AS3Value element;
    ASSERT_NE(NewArray(*vm, element), nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(big->GetStore().PushBack(element));
    const uint32_t refs = element.AsObject()->GetRefCount();
    ASSERT_TRUE(ArrayOps::Slice(*vm, *big, 0, 16777215, out));
    EXPECT_EQ(ArrayInstance::FromValue(out)->GetStore().GetDenseCapacity(), 100u);
    EXPECT_EQ(element.AsObject()->GetRefCount(), refs + 100);
    out.SetUndefined();
    EXPECT_EQ(element.AsObject()->GetRefCount(), refs);
}

// Array.prototype holds index 1 and 3: a hole there reads the prototype's value and counts as
// present (copied where a method moves it), except in shift and unshift, which move a hole as a
// hole. Expected values from ECMA-262 15.4.4 worked by hand.
TEST_F(ArrayTest, HolesReadThroughThePrototypeRows) {
    AS3Object* proto = GetClassOf(vm->GetBuiltinInstanceTraits(VM::kClassArray))->GetPrototype();
    ASSERT_TRUE(proto->SetProperty(Index(1), AS3Value(Str("p"))));
    ASSERT_TRUE(proto->SetProperty(Index(3), AS3Value(Str("q"))));
    enum Op { kJoin, kPop, kReverse, kShift, kUnshift, kSort, kSplice, kSlice, kIndexOf };
    struct Case {
        Op op;
        std::initializer_list<const char*> in;
        const char* result; // the method's result as text ("" for none)
        const char* after;  // the array afterwards
    } cases[] = {
        {kJoin, {"0", "_", "2"}, "0,p,2", "[0,_,2]"},
        {kJoin, {"_", "_", "_", "_"}, ",p,,q", "[_,_,_,_]"},
        {kPop, {"0", "_"}, "p", "[0]"},
        {kReverse, {"0", "_", "2", "_", "4"}, "", "[4,q,2,p,0]"},
        {kReverse, {"_", "_", "x"}, "", "[x,p,_]"},
        {kShift, {"0", "_", "2", "_"}, "0", "[_,2,_]"},
        {kUnshift, {"_", "a"}, "3", "[z,_,a]"},
        {kSort, {"z", "_", "a", "_"}, "", "[a,p,q,z]"},
        {kSort, {"b", "_", "u", "a", "_", "_"}, "", "[a,b,p,u,_,_]"}, // undefined, then holes
        {kSplice, {"0", "_", "2", "_", "4"}, "[p,2]", "[0,q,4]"},
        {kSlice, {"_", "_", "_"}, "[p,_]", "[_,_,_]"},
        {kIndexOf, {"0", "_", "2", "_"}, "3", "[0,_,2,_]"},
    };
    for (const Case& c : cases) {
        AS3Value h, out;
        ArrayInstance* a = Make(c.in, h);
        std::string result;
        RIr::ASString text = strings.GetEmptyString();
        uint32_t n = 0;
        AS3Value z(Str("z")), args[2] = {AS3Value(int32_t(1)), AS3Value(int32_t(2))};
        switch (c.op) {
        case kJoin:
            ASSERT_TRUE(ArrayOps::Join(*vm, *a, nullptr, text));
            result = Text(text);
            break;
        case kPop:
            ArrayOps::Pop(*a, out);
            result = Text(ValueToString(strings, out));
            break;
        case kReverse:
            ArrayOps::Reverse(*a);
            break;
        case kShift:
            ArrayOps::Shift(*a, out);
            result = Text(ValueToString(strings, out));
            break;
        case kUnshift:
            ASSERT_TRUE(ArrayOps::Unshift(*vm, *a, 1, &z, n));
            result = std::to_string(n);
            break;
        case kSort:
            ASSERT_TRUE(ArrayOps::Sort(*vm, *a, 0, nullptr, out));
            break;
        case kSplice:
            ASSERT_TRUE(ArrayOps::Splice(*vm, *a, 2, args, out));
            result = Dump(ArrayInstance::FromValue(out));
            break;
        case kSlice:
            ASSERT_TRUE(ArrayOps::Slice(*vm, *a, 1, 3, out));
            result = Dump(ArrayInstance::FromValue(out));
            break;
        case kIndexOf:
            result = std::to_string(ArrayOps::IndexOf(*a, AS3Value(Str("q")), 0));
            break;
        }
        EXPECT_EQ(result, c.result) << "case " << (&c - cases);
        EXPECT_EQ(Dump(a), c.after) << "case " << (&c - cases);
    }
}

TEST_F(ArrayTest, Splice) {
    struct Case {
        std::initializer_list<const char*> in;
        std::vector<const char*> args;
        const char* removed;
        const char* left;
    } cases[] = {
        {{"0", "1", "2", "3", "4"}, {"1", "2"}, "[1,2]", "[0,3,4]"},
        {{"0", "1", "2", "3", "4"}, {"-1"}, "[4]", "[0,1,2,3]"},
        {{"0", "1", "2", "3", "4"}, {"10"}, "[]", "[0,1,2,3,4]"},
        // a negative count removes nothing (15.4.4.12 step 7)
        {{"0", "1", "2", "3", "4"}, {"1", "-1"}, "[]", "[0,1,2,3,4]"},
        {{"0", "1"}, {"1", "0", "x"}, "[]", "[0,x,1]"},
        // holes move as holes, into the result and within the array; the length is exact
        {{"0", "_", "2", "3"}, {"0", "2"}, "[0,_]", "[2,3]"},
        {{"0", "1", "_", "u", "4"}, {"1", "1", "a", "b"}, "[1]", "[0,a,b,_,u,4]"},
        {{"0", "1", "2", "_", "_", "_", "_", "_", "_", "_"}, {"0", "1"}, "[0]", "[1,2,_,_,_,_,_,_,_]"},
        {{"0", "1", "_", "_", "_"}, {"1", "1"}, "[1]", "[0,_,_,_]"},
        {{"0", "_", "_", "3"}, {"1"}, "[_,_,3]", "[0]"},
        // no arguments: start 0, count 0, nothing removed (15.4.4.12)
        {{"0", "1", "2"}, {}, "[]", "[0,1,2]"},
        {{"0", "1", "2"}, {"-10", "1"}, "[0]", "[1,2]"},
        // a start beyond the length inserts at the end
        {{"0", "1"}, {"5", "0", "x"}, "[]", "[0,1,x]"},
        {{"0", "1", "2"}, {"1", "1", "x", "y"}, "[1]", "[0,x,y,2]"},
    };
    for (const Case& c : cases) {
        AS3Value h, out;
        ArrayInstance* a = Make(c.in, h);
        std::vector<AS3Value> args;
        for (const char* s : c.args)
            args.push_back(Val(s));
        ASSERT_TRUE(ArrayOps::Splice(*vm, *a, uint32_t(args.size()), args.data(), out));
        EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), c.removed) << c.left;
        EXPECT_EQ(Dump(a), c.left);
    }
}

TEST_F(ArrayTest, IndexOfAndLastIndexOf) {
    AS3Value h;
    ArrayInstance* a = Make({"1", "2", "1", "u", "2"}, h);
    a->GetStore().Set(5, AS3Value(std::nan("")));
    AS3Value one(int32_t(1)), two(2.0), undef, nan(std::nan(""));
    struct Case {
        const AS3Value* v;
        int32_t from;
        bool last;
        int32_t expect;
    } cases[] = {
        // -100 counts from the end to before the start: indexOf searches the whole array
        {&one, 0, false, 0},    {&one, 1, false, 2},    {&two, -2, false, 4},        {&one, -100, false, 0},
        {&undef, 0, false, 3},  {&nan, 0, false, -1},   {&one, 0x7FFFFFFF, true, 2}, {&two, -3, true, 1},
        {&one, -100, true, -1}, {&one, 100, false, -1}, {&two, 0, false, 1},         {&two, -1, true, 4},
        {&undef, -1, true, 3},
    };
    for (const Case& c : cases) {
        int32_t got = c.last ? ArrayOps::LastIndexOf(*a, *c.v, c.from) : ArrayOps::IndexOf(*a, *c.v, c.from);
        EXPECT_EQ(got, c.expect) << c.from << (c.last ? " last" : "");
    }
    // A hole reads undefined, so it is found by undefined; "1" is not strictly 1.
    AS3Value h2, text(Str("1"));
    ArrayInstance* holes = Make({"1", "_", "3"}, h2);
    EXPECT_EQ(ArrayOps::IndexOf(*holes, undef, 0), 1); // a hole reads undefined
    EXPECT_EQ(ArrayOps::LastIndexOf(*holes, undef, 0x7FFFFFFF), 1);
    EXPECT_EQ(ArrayOps::IndexOf(*holes, text, 0), -1);
    AS3Value h3;
    ArrayInstance* empty = Make({}, h3);
    EXPECT_EQ(ArrayOps::LastIndexOf(*empty, undef, 0x7FFFFFFF), -1);
    EXPECT_EQ(ArrayOps::IndexOf(*empty, undef, 0), -1);
}

// Callbacks --------------------------------------------------------------------------------------

std::vector<std::string> gSeen;
AS3Value gReturn;
GCObject* gThis = nullptr;
bool gPushOnCall = false;
bool gThrow = false;

void RecordingCallback(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    gThis = self.GetKind() == AS3Value::kThunk ? nullptr : self.AsObject();
    std::string s = argc > 1 ? std::to_string(argv[1].AsUInt()) : "?";
    gSeen.push_back(s);
    if (gThrow && gSeen.size() == 2) {
        vm.ThrowError(ErrorClass::kError, 2000);
        return;
    }
    if (gPushOnCall && gSeen.size() < 4) {
        if (ArrayInstance* a = ArrayInstance::FromValue(argv[2]))
            a->GetStore().PushBack(AS3Value(int32_t(9)));
    }
    result = gReturn;
}
const NativeMethodDesc kCallback = {
    RecordingCallback, nullptr, "cb", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

TEST_F(ArrayTest, CallbackMethods) {
    AS3Value fn;
    fn.SetThunk(&kCallback);
    using K = ArrayOps::CallbackKind;
    struct Case {
        K kind;
        AS3Value ret;
        const char* expect; // Boolean result text or the new array
        size_t calls;
    } cases[] = {
        {K::kEvery, AS3Value(true), "true", 3},
        {K::kEvery, AS3Value(int32_t(1)), "false", 1},
        {K::kSome, AS3Value(false), "false", 3},
        {K::kSome, AS3Value(int32_t(1)), "true", 1},
        // anything but the Boolean false ends some with true
        {K::kSome, AS3Value(int32_t(0)), "true", 1},
        {K::kSome, AS3Value(), "true", 1},
        {K::kEvery, AS3Value(), "false", 1},
        {K::kMap, AS3Value(int32_t(4)), "[4,4,4]", 3},
        {K::kMap, AS3Value(), "[u,u,u]", 3},
        {K::kFilter, AS3Value(true), "[a,u,c]", 3},
        {K::kFilter, AS3Value(int32_t(1)), "[]", 3},
        {K::kForEach, AS3Value(true), "undefined", 3},
    };
    for (Case& c : cases) {
        AS3Value h, out;
        ArrayInstance* a = Make({"a", "u", "c"}, h);
        gSeen.clear();
        gReturn = c.ret;
        ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *a, c.kind, fn, AS3Value(), out));
        ArrayInstance* r = ArrayInstance::FromValue(out);
        EXPECT_EQ(r ? Dump(r) : std::string(ValueToString(strings, out).ToCStr()), c.expect);
        EXPECT_EQ(gSeen.size(), c.calls);
    }
    AS3Value h, out;
    ArrayInstance* empty = Make({}, h);
    ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *empty, K::kEvery, fn, AS3Value(), out));
    EXPECT_TRUE(out.AsBool());
    AS3Value nothing;
    ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *empty, K::kEvery, nothing, AS3Value(), out));
    EXPECT_FALSE(out.AsBool());
}

bool gSelfIsCallback = false;

void ReplacingCallback(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    gThis = self.IsObject() ? self.AsObject() : nullptr;
    gSelfIsCallback = self.GetKind() == AS3Value::kThunk;
    if (ArrayInstance* a = ArrayInstance::FromValue(argv[2]))
        a->GetStore().Set(argv[1].AsUInt(), AS3Value(vm.GetStringManager().CreateFromCString("r")));
    (void)argc;
    result.SetBool(true);
}
const NativeMethodDesc kReplacing = {
    ReplacingCallback, nullptr, "rep", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

// filter appends what index i holds after the call; a callback of no callable kind ends the loop
// (every and some false, map and filter empty); the receiver is thisObject, else the callback.
TEST_F(ArrayTest, CallbackReceiversReplacementsAndUncallables) {
    AS3Value fn, h, out;
    fn.SetThunk(&kReplacing);
    ArrayInstance* a = Make({"a", "_", "c"}, h);
    ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *a, ArrayOps::CallbackKind::kFilter, fn, AS3Value(), out));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(out)), "[r,r,r]");
    EXPECT_TRUE(gSelfIsCallback);
    AS3Value h2, receiver;
    ArrayInstance* other = Make({"x"}, h2);
    receiver = h2;
    gThis = nullptr;
    ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *a, ArrayOps::CallbackKind::kForEach, fn, receiver, out));
    EXPECT_EQ(gThis, static_cast<GCObject*>(other));
    using K = ArrayOps::CallbackKind;
    struct Case {
        K kind;
        const char* expect;
    } cases[] = {{K::kEvery, "false"}, {K::kSome, "false"}, {K::kMap, "[]"}, {K::kFilter, "[]"}};
    for (const Case& c : cases) {
        AS3Value number(int32_t(5)), result;
        ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *a, c.kind, number, AS3Value(), result));
        ArrayInstance* r = ArrayInstance::FromValue(result);
        EXPECT_EQ(r ? Dump(r) : std::string(ValueToString(strings, result).ToCStr()), c.expect);
        EXPECT_EQ(TakeError(), 0);
    }
    AS3Value nothing, result;
    ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *a, K::kMap, nothing, AS3Value(), result));
    EXPECT_EQ(Dump(ArrayInstance::FromValue(result)), "[]");
    ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *a, K::kSome, nothing, AS3Value(), result));
    EXPECT_FALSE(result.AsBool());
}

TEST_F(ArrayTest, CallbackSeesGrowthAndStopsOnException) {
    AS3Value fn, h, out;
    fn.SetThunk(&kCallback);
    ArrayInstance* a = Make({"1"}, h);
    gSeen.clear();
    gReturn = AS3Value(int32_t(0));
    gPushOnCall = true;
    ASSERT_TRUE(ArrayOps::CallbackLoop(*vm, *a, ArrayOps::CallbackKind::kMap, fn, AS3Value(), out));
    gPushOnCall = false;
    EXPECT_EQ(gSeen, (std::vector<std::string>{"0", "1", "2", "3"}));
    gSeen.clear();
    gThrow = true;
    AS3Value result(Str("kept"));
    EXPECT_FALSE(ArrayOps::CallbackLoop(*vm, *a, ArrayOps::CallbackKind::kForEach, fn, AS3Value(), result));
    gThrow = false;
    EXPECT_EQ(TakeError(), 2000);
    EXPECT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(Text(ValueToString(strings, result)), "kept");
}

} // namespace
