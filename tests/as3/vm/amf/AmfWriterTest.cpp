// The AMF3 writer's bytes, worked by hand from the format: integer ranges and the U29 forms,
// doubles, the string table and the empty string, arrays with dense and sparse parts, objects
// with sealed, dynamic and aliased forms, references and cycles, the other reference types, and
// the kinds that cannot be written.
#include <gtest/gtest.h>

#include <cmath>

#include "AmfFixture.h"
#include "as3/classes/toplevel/date/DateClass.h"
#include "as3/classes/vec/VectorClass.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Checks the exact bytes written for values built on the machine. The fixture's Write gives every
// value a new byte array and a new writer, so its reference tables start empty in each comparison.
// Tests that need something else, such as two writers on one stream, a byte array written into
// itself or a direct WriteU29, set up the byte array, its output stream and the writer themselves,
// in that order.
class AmfWriterTest : public Test::AmfFixture {};

TEST_F(AmfWriterTest, ScalarsByKindAndRange) {
    // An int or uint goes under 04 only from -268435456 to 268435455, the range of 29 signed bits;
    // outside it becomes a double. Negative values are cut to 29 bits, so -1 is 0x1FFFFFFF,
    // written FF FF FF FF. 0x200000 is the first to need four bytes: its one set bit lands in the
    // second, giving 80 C0 80 00. A null string is written as null, while an empty one keeps its
    // string marker.
    struct Case {
        AS3Value value;
        const char* hex;
    } cases[] = {
        {AS3Value(), "00"},
        {AS3Value(static_cast<GCObject*>(nullptr)), "01"},
        {AS3Value(false), "02"},
        {AS3Value(true), "03"},
        {AS3Value(int32_t(0)), "04 00"},
        {AS3Value(int32_t(127)), "04 7F"},
        {AS3Value(int32_t(128)), "04 81 00"},
        {AS3Value(int32_t(16383)), "04 FF 7F"},
        {AS3Value(int32_t(16384)), "04 81 80 00"},
        {AS3Value(int32_t(0x1FFFFF)), "04 FF FF 7F"},
        {AS3Value(int32_t(0x200000)), "04 80 C0 80 00"},
        {AS3Value(int32_t(268435455)), "04 BF FF FF FF"},
        {AS3Value(int32_t(268435456)), "05 41 B0 00 00 00 00 00 00"},
        {AS3Value(int32_t(-1)), "04 FF FF FF FF"},
        {AS3Value(int32_t(-268435456)), "04 C0 80 80 00"},
        {AS3Value(int32_t(-268435457)), "05 C1 B0 00 00 01 00 00 00"},
        {AS3Value(uint32_t(268435455)), "04 BF FF FF FF"},
        {AS3Value(uint32_t(268435456)), "05 41 B0 00 00 00 00 00 00"},
        {AS3Value(uint32_t(4294967295u)), "05 41 EF FF FF FF E0 00 00"},
        {AS3Value(1.5), "05 3F F8 00 00 00 00 00 00"},
        {AS3Value(-0.0), "05 80 00 00 00 00 00 00 00"},
        {AS3Value(std::numeric_limits<double>::infinity()), "05 7F F0 00 00 00 00 00 00"},
        {S(""), "06 01"},
        {S("hi"), "06 05 68 69"},
        {AS3Value(strings.GetNullString()), "01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.value), c.hex) << c.hex;
}

TEST_F(AmfWriterTest, RepeatedStringsAreReferencesAndTheEmptyStringNeverEntersTheTable) {
    AS3Value a = NewArray({{0, S("")}, {1, S("a")}, {2, S("")}, {3, S("a")}});
    // The second "a" is 06 00, string 0, although an empty string was written before the first
    // one.
    EXPECT_EQ(Write(a), "09 09 01 06 01 06 03 61 06 01 06 00");
    // Member names share the table with values.
    AS3Value o = NewPlain();
    SetDyn(o, "k", S("k"));
    EXPECT_EQ(Write(o), "0A 0B 01 03 6B 06 00 01");
}

TEST_F(AmfWriterTest, TwoWritesShareNoReferences) {
    AS3Value holder = NewBytes();
    ByteArray* bytes = ByteArray::FromValue(holder);
    ByteArray::OutputStream out(*bytes);
    AS3Value s = S("ab");
    for (int i = 0; i < 2; ++i) {
        // Made anew on each turn because the string table belongs to the writer. A single writer
        // for both turns would give 06 00 the second time.
        AmfWriter writer(*vm, bytes, out);
        ASSERT_TRUE(writer.WriteValue(s));
    }
    EXPECT_EQ(Hex(bytes->GetData(), bytes->GetLength()), "06 05 61 62 06 05 61 62");
}

TEST_F(AmfWriterTest, ArraysWriteSparseNamesBeforeDenseValues) {
    // 0 and 1 dense, 5 past the dense part.
    AS3Value a = NewArray({{0, I(10)}, {1, I(20)}, {5, I(30)}});
    // The header counts only the dense elements: 05 is 2 * 2 + 1. The element at 5 follows under
    // the name "5", an empty name closes that part, and the dense values 10 and 20 come last.
    EXPECT_EQ(Write(a), "09 05 03 35 04 1E 01 04 0A 04 14");
    // An index above 2^31 keeps its unsigned decimal name.
    AS3Value big = NewArray({{3000000000u, AS3Value(true)}});
    // Index 0 is missing, so the dense count is 0 and the header is 01.
    EXPECT_EQ(Write(big), "09 01 15 33 30 30 30 30 30 30 30 30 30 03 01");
    // Named properties of an array are not written.
    AS3Value named = NewArray({{0, I(1)}});
    SetDyn(named, "name", I(2));
    EXPECT_EQ(Write(named), "09 03 01 04 01");
}

TEST_F(AmfWriterTest, FunctionsAreUndefinedInDenseSlotsAndLeftOutElsewhere) {
    AS3Value fn;
    ASSERT_TRUE(vm->GetBuiltinClass(VM::kClassFunction)->Construct(fn, 0, nullptr));
    EXPECT_EQ(Write(fn), "00");
    AS3Value a = NewArray({{0, fn}, {1, I(1)}, {7, fn}});
    // The function at 0 must keep its place as undefined, or the 1 behind it would move to index
    // 0. The one at 7 would be written by name, so it can be dropped whole.
    EXPECT_EQ(Write(a), "09 05 01 00 04 01");
    AS3Value o = NewPlain();
    SetDyn(o, "f", fn);
    SetDyn(o, "v", I(3));
    EXPECT_EQ(Write(o), "0A 0B 01 03 76 04 03 01");
}

TEST_F(AmfWriterTest, RepeatedAndSelfContainingObjectsAreReferences) {
    AS3Value o = NewPlain();
    AS3Value pair = NewArray({{0, o}, {1, o}});
    // The array takes object index 0 and the plain object index 1, so its second use is 1 * 2 =
    // 02.
    EXPECT_EQ(Write(pair), "09 05 01 0A 0B 01 01 0A 02");
    AS3Value self = NewArray({});
    SetDyn(self, "0", self);
    // The array enters the table before its elements are written; otherwise this would recurse
    // without end.
    EXPECT_EQ(Write(self), "09 03 01 09 00");
}

// x (variable), k (constant), hidden (another namespace), pkg.Cls/m (a variable named by path),
// f (a method binding): two sealed members x and m.
void AddMixedSlots(Test::VMFixture& f, InstanceTraits* t) {
    t->AddSlot(f.Str("x"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
    // Left out of the output and of the sealed count, because its namespace is private.
    t->AddSlot(f.Str("hidden"), f.Ns(kNamespacePrivate, "p"), kBindValue, -1, false);
    // Only the part after the slash, m, is written as the name.
    t->AddSlot(f.Str("pkg.Cls/m"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
}

TEST_F(AmfWriterTest, SealedMembersInSlotOrderUnderTheirBareNames) {
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Sealed", nullptr, false, AddMixedSlots));
    AS3Value holder;
    AS3Object* o = New(ct.Get(), holder);
    ASSERT_TRUE(o);
    SlotTable& slots = ct->GetInstanceTraits()->GetSlots();
    // The value is set through a reference to the slot itself: its index is looked up by name
    // entry and namespace, then joined with the instance that holds it.
    int64_t xi = slots.FindByNamespace(Str("x").GetEntry(), vm->GetPublicNamespace());
    PropRef ref;
    ref.SetSlot(&slots.GetSlotInfo(xi), xi, holder);
    ASSERT_TRUE(ref.SetValue(*vm, S("v")));
    // Header 0x23: inline traits, two sealed members; no alias.
    EXPECT_EQ(Write(holder), "0A 23 01 03 78 03 6D 06 03 76 04 00");
}

TEST_F(AmfWriterTest, AliasedClassWritesItsAlias) {
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Aliased", nullptr, true));
    Class* klass = ct->GetInstanceTraits()->GetConstructor();
    ASSERT_TRUE(vm->RegisterClassAlias(Str("A"), klass));
    EXPECT_STREQ(vm->GetClassAlias(klass).ToCStr(), "A");
    AS3Value holder;
    New(ct.Get(), holder);
    // 0B is an inline object with inline traits, dynamic and without sealed members. 03 41 is the
    // alias, and the final 01 ends the empty list of dynamic members.
    EXPECT_EQ(Write(holder), "0A 0B 03 41 01");
    // A class object is a plain object: no alias, none of its class's members.
    EXPECT_EQ(Write(AS3Value(static_cast<GCObject*>(klass))).substr(0, 2), "0A");
}

// Lookup runs from alias to class and from class to alias. Registering an alias that is in use
// takes it from its former class, and that class loses its written name only if this alias was its
// latest.
TEST_F(AmfWriterTest, AliasesRebindBothWays) {
    GCPtr<ClassTraits> a, b;
    a.Adopt(MakeClass("First", nullptr, false));
    b.Adopt(MakeClass("Second", nullptr, false));
    Class* ka = a->GetInstanceTraits()->GetConstructor();
    Class* kb = b->GetInstanceTraits()->GetConstructor();
    ASSERT_TRUE(vm->RegisterClassAlias(Str("one"), ka));
    ASSERT_TRUE(vm->RegisterClassAlias(Str("two"), ka));
    // The class's latest alias is the one written; both aliases still find it.
    EXPECT_STREQ(vm->GetClassAlias(ka).ToCStr(), "two");
    EXPECT_EQ(vm->FindClassByAlias(Str("one")), ka);
    // "one" moves to the second class; the first keeps "two".
    ASSERT_TRUE(vm->RegisterClassAlias(Str("one"), kb));
    EXPECT_EQ(vm->FindClassByAlias(Str("one")), kb);
    EXPECT_STREQ(vm->GetClassAlias(ka).ToCStr(), "two");
    EXPECT_STREQ(vm->GetClassAlias(kb).ToCStr(), "one");
    // "two" moves too: the first class has no alias left.
    ASSERT_TRUE(vm->RegisterClassAlias(Str("two"), kb));
    EXPECT_STREQ(vm->GetClassAlias(ka).ToCStr(), "");
}

TEST_F(AmfWriterTest, OtherReferenceTypes) {
    AS3Value date = Construct("Date", {N(0)});
    DateInstance::FromValue(date)->SetTime(1.0);
    EXPECT_EQ(Write(date), "08 01 3F F0 00 00 00 00 00 00");

    AS3Value bytes = NewBytes();
    ByteArray::FromValue(bytes)->Write("\x01\x02\x03", 3);
    EXPECT_EQ(Write(bytes), "0C 07 01 02 03");
    // A byte array written into itself gives the bytes it held before.
    {
        ByteArray* b = ByteArray::FromValue(bytes);
        ByteArray::OutputStream out(*b);
        AmfWriter writer(*vm, b, out);
        ASSERT_TRUE(writer.WriteValue(bytes));
        // The count 07 is 3 * 2 + 1, the length before the write began. Counting after the marker
        // was appended would include output bytes in the data.
        EXPECT_EQ(Hex(b->GetData(), b->GetLength()), "01 02 03 0C 07 01 02 03");
    }

    AS3Value xml = Construct("XML", {S("<a b=\"1\"><c>t</c></a>")});
    std::string text = "<a b=\"1\"><c>t</c></a>";
    EXPECT_EQ(Write(xml), "0B 2B " + Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));

    AS3Value ns(Construct("Namespace", {S("urn:x")}));
    // A namespace has a kind of its own, not the object kind, and is written as a plain string
    // holding its URI.
    ASSERT_EQ(ns.GetKind(), AS3Value::kNamespace);
    EXPECT_EQ(Write(ns), "06 0B 75 72 6E 3A 78");
}

TEST_F(AmfWriterTest, Vectors) {
    auto make = [&](VM::BuiltinClass which, std::vector<AS3Value> items, bool fixed) {
        AS3Value v;
        VectorInstance* vec = NewVector(vm->GetBuiltinClassTraits(which)->GetInstanceTraits(), v);
        for (const AS3Value& item : items)
            EXPECT_TRUE(vec->Append(item));
        // Set after the items are in, since a fixed vector is one whose length may not change.
        vec->SetFixed(fixed);
        return v;
    };
    // Int elements take four big-endian bytes each with no marker, so even 4 is written as 00 00
    // 00 04.
    EXPECT_EQ(Write(make(VM::kClassVectorInt, {I(-1), I(-200), I(4)}, false)),
              "0D 07 00 FF FF FF FF FF FF FF 38 00 00 00 04");
    EXPECT_EQ(Write(make(VM::kClassVectorUInt, {I(500), I(600)}, true)), "0E 05 01 00 00 01 F4 00 00 02 58");
    EXPECT_EQ(Write(make(VM::kClassVectorDouble, {N(-1)}, false)), "0F 03 00 BF F0 00 00 00 00 00 00");
    // The type name "String" takes entry 0 of the string table, so the first "a" is entry 1 and
    // the second is written as 02, again without a marker.
    EXPECT_EQ(Write(make(VM::kClassVectorString, {S("a"), S("a")}, false)),
              "10 05 00 0D 53 74 72 69 6E 67 03 61 02");

    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Point", nullptr, true));
    ClassTraits* vt = InstantiateVectorClass(*vm, ct.Get());
    ASSERT_TRUE(vt);
    AS3Value pv;
    VectorInstance* vec = NewVector(vt->GetInstanceTraits(), pv);
    AS3Value p;
    New(ct.Get(), p);
    ASSERT_TRUE(vec->Append(p));
    // No alias for the element class: the empty type name.
    EXPECT_EQ(Write(pv), "10 03 00 01 0A 0B 01 01");
}

TEST_F(AmfWriterTest, Dictionaries) {
    AS3Value k = NewPlain();
    AS3Value d, weak(true);
    ASSERT_TRUE(Obj(ClassValue("Dictionary", "flash.utils"))->Construct(d, 1, &weak));
    // Multiname::FromValue keeps the key an object; a key made from a text name would be written
    // as a string.
    ASSERT_TRUE(Obj(d)->SetProperty(Multiname::FromValue(vm->GetPublicNamespace(), k), S("v")));
    // 03 is one entry and the next 01 is the weak-key flag, followed by the key object and its
    // value "v".
    EXPECT_EQ(Write(d), "11 03 01 0A 0B 01 01 06 03 76");
}

TEST_F(AmfWriterTest, UnwritableKindsRaiseAndOversizedU29IsRefused) {
    AS3Value internal;
    internal.SetMethodIndex(0);
    // Nothing follows the failure text, so no byte, not even a marker, reached the output before
    // the error.
    EXPECT_EQ(Write(internal), "<failed> ");
    EXPECT_EQ(TakeErrorText(), "ArgumentError 1508");
    AS3Value closure;
    closure.SetVTableIndexClosure(0, Obj(NewPlain()));
    EXPECT_EQ(Write(closure), "<failed> ");
    EXPECT_EQ(TakeErrorText(), "ArgumentError 1508");

    AS3Value holder = NewBytes();
    ByteArray* bytes = ByteArray::FromValue(holder);
    ByteArray::OutputStream out(*bytes);
    AmfWriter writer(*vm, bytes, out);
    // 0x1FFFFFFF is the largest value that 7 + 7 + 7 + 8 = 29 bits can hold; the next one up has
    // to be refused rather than cut.
    EXPECT_TRUE(writer.WriteU29(0x1FFFFFFF));
    EXPECT_FALSE(writer.WriteU29(0x20000000));
    EXPECT_EQ(TakeErrorText(), "RangeError 1506");
    // The four bytes are those of the first call; the refused one added none.
    EXPECT_EQ(bytes->GetLength(), 4u);
}

} // namespace
