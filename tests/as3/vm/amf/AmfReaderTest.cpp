// The AMF3 reader: each marker read back from hand-made bytes, round trips through the writer,
// references and cycles, aliases, and the faults of untrusted input (cut streams, lengths past
// the data, references past the tables, unknown markers, deep nesting).
#include <gtest/gtest.h>

#include <cmath>

#include "AmfFixture.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/date/DateClass.h"
#include "as3/classes/toplevel/utils/Dictionary.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/classes/xml/XML.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Feeds hand-made hex to the reader and checks the values that come out, and for several types
// writes the value again and compares bytes. Scalars go through ReadDescribe, which turns either
// the value or the pending error into text, so a table row needs one comparison; the other tests
// look into the objects directly. A failed read leaves its error on the shared machine, and
// TakeErrorText both reports and clears it.
class AmfReaderTest : public Test::AmfFixture {
public:
    // The kind is part of the text, so int 1, uint 1 and number 1 do not compare equal. Null is
    // the object kind with a null pointer, hence the inner test.
    std::string Describe(const AS3Value& v) {
        switch (v.GetKind()) {
        case AS3Value::kUndefined:
            return "undefined";
        case AS3Value::kBoolean:
            return v.AsBool() ? "true" : "false";
        case AS3Value::kInt:
            return "int " + std::to_string(v.AsInt());
        case AS3Value::kUInt:
            return "uint " + std::to_string(v.AsUInt());
        case AS3Value::kNumber: {
            char b[64];
            // Seventeen significant digits tell any two different finite doubles apart, while 1.5
            // still prints as 1.5.
            snprintf(b, sizeof b, "number %.17g", v.AsNumber());
            return b;
        }
        case AS3Value::kString:
            return "string " + Text(v);
        case AS3Value::kObject:
            return v.AsObject() ? "object " + ClassNameOf(v) : "null";
        default:
            return "kind " + std::to_string(int(v.GetKind()));
        }
    }
    std::string ReadDescribe(const std::string& hex) {
        AS3Value v;
        if (!Read(hex, v))
            return "<failed> " + TakeErrorText();
        return Describe(v);
    }
};

TEST_F(AmfReaderTest, Scalars) {
    // After marker 04 comes a U29: seven bits from each of the first three bytes while the high
    // bit is set, then all eight of a fourth. 81 00 is 1 * 128 + 0 = 128. FF FF FF FF is
    // 0x1FFFFFFF, whose bit 28 is the sign, so it reads as -1. A string's U29 is its byte length
    // doubled plus 1: 05 means two bytes.
    struct Case {
        const char* hex;
        const char* value;
    } cases[] = {
        {"00", "undefined"},
        {"01", "null"},
        {"02", "false"},
        {"03", "true"},
        {"04 7F", "int 127"},
        {"04 81 00", "int 128"},
        {"04 BF FF FF FF", "int 268435455"},
        {"04 FF FF FF FF", "int -1"},
        {"04 C0 80 80 00", "int -268435456"},
        {"05 41 EF FF FF FF E0 00 00", "number 4294967295"},
        {"05 3F F8 00 00 00 00 00 00", "number 1.5"},
        {"06 01", "string "},
        {"06 05 68 69", "string hi"},
        // The byte-order mark at the start of a string read from a ByteArray is dropped.
        {"06 0B EF BB BF 68 69", "string hi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadDescribe(c.hex), c.value) << c.hex;
}

TEST_F(AmfReaderTest, StringReferencesAndTheEmptyString) {
    AS3Value a;
    // Header 09 is 4 * 2 + 1, four dense elements, and the 01 after it ends the named part. The
    // closing 06 00 refers to string 0, which is "a"; had the empty string taken an entry, this
    // element would come back empty.
    ASSERT_TRUE(Read("09 09 01 06 01 06 03 61 06 01 06 00", a));
    EXPECT_EQ(Elements(a), (std::vector<std::string>{"", "a", "", "a"}));
}

TEST_F(AmfReaderTest, ArraysKeepDenseSparseAndNamedParts) {
    AS3Value a;
    ASSERT_TRUE(Read("09 05 03 35 04 1E 01 04 0A 04 14", a));
    EXPECT_EQ(Number(Get(a, "0")), 10);
    EXPECT_EQ(Number(Get(a, "1")), 20);
    EXPECT_EQ(Number(Get(a, "5")), 30);
    // One past the highest index, 5, though only three elements exist.
    EXPECT_EQ(Number(Get(a, "length")), 6);
    ASSERT_TRUE(Read("09 01 15 33 30 30 30 30 30 30 30 30 30 03 01", a));
    // This index is above 2147483647, the int32 maximum, so it has to be handled as unsigned.
    EXPECT_TRUE(Get(a, "3000000000").AsBool());
    // Names that are not indices stay named properties, not elements at their leading digits.
    ASSERT_TRUE(Read("09 03 07 61 62 63 04 05 0B 31 32 61 62 63 04 06 01 04 01", a));
    EXPECT_EQ(Number(Get(a, "abc")), 5);
    EXPECT_EQ(Number(Get(a, "12abc")), 6);
    // Taking "12abc" as index 12 would have made the length 13.
    EXPECT_EQ(Number(Get(a, "length")), 1);
    EXPECT_EQ(Number(Get(a, "0")), 1);
}

TEST_F(AmfReaderTest, CyclesComeBackAsTheSameObject) {
    AS3Value a;
    // The outer array must be object 0 in the table before its elements are read, or the 09 00
    // inside it would find nothing.
    ASSERT_TRUE(Read("09 03 01 09 00", a));
    AS3Value first = Get(a, "0");
    EXPECT_EQ(first.AsObject(), a.AsObject());
    AS3Value pair;
    // The array is object 0 and the plain object is object 1, so 0A 02 (1 * 2, low bit clear)
    // refers to the plain one.
    ASSERT_TRUE(Read("09 05 01 0A 0B 01 01 0A 02", pair));
    EXPECT_EQ(Get(pair, "0").AsObject(), Get(pair, "1").AsObject());
    EXPECT_NE(Get(pair, "0").AsObject(), pair.AsObject());
}

// The object header packs flags below a count: bit 0 for an inline object, bit 1 for inline
// traits, bit 3 for dynamic, and the sealed count from bit 4 up. 0x23 is two sealed members and
// not dynamic; 0x1B is one sealed member and dynamic. All sealed names come before the first
// sealed value.
TEST_F(AmfReaderTest, ObjectsOfUnaliasedClassesComeBackPlain) {
    AS3Value o;
    // Two sealed names, no alias: a plain Object holding them.
    ASSERT_TRUE(Read("0A 23 01 03 78 03 6D 06 03 76 04 00", o));
    EXPECT_EQ(ClassNameOf(o), "Object");
    EXPECT_EQ(Text(Get(o, "x")), "v");
    EXPECT_EQ(Number(Get(o, "m")), 0);
    // Dynamic members after the sealed ones.
    ASSERT_TRUE(Read("0A 1B 01 03 61 04 01 03 62 04 02 01", o));
    EXPECT_EQ(Number(Get(o, "a")), 1);
    // Dynamic members are name and value pairs closed by an empty name, here the final 01.
    EXPECT_EQ(Number(Get(o, "b")), 2);
}

void AddXY(Test::VMFixture& f, InstanceTraits* t) {
    t->AddSlot(f.Str("x"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
    t->AddSlot(f.Str("y"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
}

TEST_F(AmfReaderTest, AliasedClassesRoundTripAndTraitsReferencesDeriveTheTraits) {
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Pt", nullptr, false, AddXY));
    Class* klass = ct->GetInstanceTraits()->GetConstructor();
    ASSERT_TRUE(vm->RegisterClassAlias(Str("pt"), klass));
    AS3Value p;
    New(ct.Get(), p);
    ASSERT_TRUE(Obj(p)->SetProperty(Name("x"), I(7)));
    ASSERT_TRUE(Obj(p)->SetProperty(Name("y"), S("s")));
    std::string hex = Write(p);
    EXPECT_EQ(hex, "0A 23 05 70 74 03 78 03 79 04 07 06 03 73");
    AS3Value back;
    ASSERT_TRUE(Read(hex, back));
    EXPECT_EQ(Obj(back)->GetTraits(), ct->GetInstanceTraits());
    EXPECT_EQ(Number(Get(back, "x")), 7);
    EXPECT_EQ(Text(Get(back, "y")), "s");
    // The second object names the first one's traits (index 0): x and y again.
    AS3Value pair;
    // In 0A 01 bit 1 is clear, so no names follow: 9 goes to x and "t" to y by the order in the
    // earlier traits. The first object's hex can be pasted in whole because it holds no reference
    // whose index the enclosing array would shift.
    ASSERT_TRUE(Read("09 05 01 " + hex + " 0A 01 04 09 06 03 74", pair));
    AS3Value second = Get(pair, "1");
    EXPECT_EQ(Obj(second)->GetTraits(), ct->GetInstanceTraits());
    EXPECT_EQ(Number(Get(second, "x")), 9);
    EXPECT_EQ(Text(Get(second, "y")), "t");
}

TEST_F(AmfReaderTest, ASealedMemberTheClassLacksFailsTheRead) {
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Closed", nullptr, false));
    ASSERT_TRUE(vm->RegisterClassAlias(Str("c"), ct->GetInstanceTraits()->GetConstructor()));
    AS3Value o;
    // Header 0x13 announces one sealed member, z, for a class that has no slots and is not
    // dynamic, so the value has nowhere to go.
    EXPECT_FALSE(Read("0A 13 03 63 03 7A 04 01", o));
    EXPECT_EQ(TakeErrorText(), "ReferenceError 1056");
}

TEST_F(AmfReaderTest, OtherReferenceTypesRoundTrip) {
    AS3Value date = Construct("Date", {N(0)});
    DateInstance::FromValue(date)->SetTime(1234.0);
    AS3Value back;
    ASSERT_TRUE(Read(Write(date), back));
    ASSERT_TRUE(DateInstance::FromValue(back));
    EXPECT_EQ(DateInstance::FromValue(back)->time, 1234.0);
    // These eight bytes are a NaN, which compares unequal even to itself, so the check uses isnan.
    ASSERT_TRUE(Read("08 01 7F F8 00 00 00 00 00 00", back));
    EXPECT_TRUE(std::isnan(DateInstance::FromValue(back)->time));

    ASSERT_TRUE(Read("0C 07 01 02 03", back));
    ByteArray* bytes = ByteArray::FromValue(back);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(Hex(bytes->GetData(), bytes->GetLength()), "01 02 03");
    EXPECT_EQ(bytes->GetPosition(), 0u);

    std::string text = "<a b=\"1\"><c>t</c></a>";
    std::string textHex = Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Both XML markers read the text; the older one no longer leaves its bytes behind.
    for (const char* marker : {"0B", "07"}) {
        // Starts away from 0, so the check below passes only if the read filled it in.
        uint32_t left = 99;
        ASSERT_TRUE(Read(std::string(marker) + " 2B " + textHex, back, &left)) << marker;
        EXPECT_EQ(ClassNameOf(back), "XML");
        EXPECT_EQ(left, 0u);
        // Whichever marker was read, the XML is written under 0B. 2B is 21 * 2 + 1, for 21 bytes
        // of text.
        EXPECT_EQ(Write(back), "0B 2B " + textHex);
    }

    AS3Value d;
    // Two entries and a weak-key flag of 1, then keys and values in turn: "k" gives 1, and a plain
    // object gives "v".
    ASSERT_TRUE(Read("11 05 01 06 03 6B 04 01 0A 0B 01 01 06 03 76", d));
    auto* dict = static_cast<Dictionary*>(d.AsObject());
    EXPECT_EQ(ClassNameOf(d), "flash.utils::Dictionary");
    EXPECT_TRUE(dict->HasWeakKeys());
    EXPECT_EQ(dict->GetCount(), 2u);
    AS3Value* v = dict->Find(S("k"));
    ASSERT_TRUE(v);
    EXPECT_EQ(Number(*v), 1);
}

TEST_F(AmfReaderTest, VectorsRoundTrip) {
    // After the marker come the count, the fixed flag and, for marker 10, the type name. Numeric
    // elements are big-endian without markers: FF FF FF 38 is -200. In the String case the type
    // name is string 0 and "a" is string 1, so the last element is the reference 02.
    const char* cases[] = {
        "0D 07 00 FF FF FF FF FF FF FF 38 00 00 00 04",
        "0E 05 01 00 00 01 F4 00 00 02 58",
        "0F 03 00 BF F0 00 00 00 00 00 00",
        "10 05 00 0D 53 74 72 69 6E 67 03 61 02",
        "10 07 00 01 04 1E 01 06 03 78",
    };
    AS3Value objectClass(static_cast<GCObject*>(vm->GetObjectClass()));
    // Paired with the cases by position. The last case has an empty type name, which stands for
    // Object.
    ClassTraits* classes[] = {
        vm->GetBuiltinClassTraits(VM::kClassVectorInt), vm->GetBuiltinClassTraits(VM::kClassVectorUInt),
        vm->GetBuiltinClassTraits(VM::kClassVectorDouble), vm->GetBuiltinClassTraits(VM::kClassVectorString),
        ApplyVectorTypeArgument(*vm, 1, &objectClass)};
    for (size_t i = 0; i < 5; ++i) {
        AS3Value v;
        ASSERT_TRUE(Read(cases[i], v)) << cases[i] << " " << TakeErrorText();
        EXPECT_EQ(Obj(v)->GetTraits(), classes[i]->GetInstanceTraits()) << cases[i];
        EXPECT_EQ(Write(v), cases[i]);
    }
    AS3Value fixed;
    ASSERT_TRUE(Read("0E 05 01 00 00 01 F4 00 00 02 58", fixed));
    EXPECT_TRUE(VectorInstance::FromValue(fixed)->IsFixed());
}

TEST_F(AmfReaderTest, AnUnaliasedElementClassReadsBackOverObject) {
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Point", nullptr, true));
    ClassTraits* vt = InstantiateVectorClass(*vm, ct.Get());
    AS3Value pv, p;
    VectorInstance* vec = NewVector(vt->GetInstanceTraits(), pv);
    New(ct.Get(), p);
    ASSERT_TRUE(vec->Append(p));
    AS3Value back;
    ASSERT_TRUE(Read(Write(pv), back));
    AS3Value objectClass(static_cast<GCObject*>(vm->GetObjectClass()));
    // The writer left the type name empty because Point has no alias. Comparing pointers relies on
    // applying Object as the argument again giving the same class.
    EXPECT_EQ(Obj(back)->GetTraits(), ApplyVectorTypeArgument(*vm, 1, &objectClass)->GetInstanceTraits());
    EXPECT_EQ(VectorInstance::FromValue(back)->GetLength(), 1u);
}

// In the first stream the type name E becomes string 0, so the element names its class with just
// the reference 00.
TEST_F(AmfReaderTest, ObjectVectorElementsAreCoercedToTheElementClass) {
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("Elem", nullptr, true));
    ASSERT_TRUE(vm->RegisterClassAlias(Str("E"), ct->GetInstanceTraits()->GetConstructor()));
    AS3Value v;
    // An element of the aliased class is taken; a string is not one.
    ASSERT_TRUE(Read("10 03 00 03 45 0A 0B 00 01", v)) << TakeErrorText();
    EXPECT_EQ(Obj(v)->GetTraits(), InstantiateVectorClass(*vm, ct.Get())->GetInstanceTraits());
    AS3Value element;
    VectorInstance::FromValue(v)->GetAt(0, element);
    EXPECT_EQ(Obj(element)->GetTraits(), ct->GetInstanceTraits());
    EXPECT_FALSE(Read("10 03 00 03 45 06 03 61", v));
    EXPECT_EQ(TakeErrorText(), "TypeError 1034");
}

TEST_F(AmfReaderTest, UntrustedInputFailsCleanly) {
    // Running out of bytes inside a marker, a U29 or a double is an EOFError; a length or
    // reference that cannot be met is a RangeError. In 06 07 61 the length is 3 with one byte
    // left. 0A 8F FF FF F3 asks for 4194303 sealed members. 09 03 01 09 02 asks for object 1 when
    // only the outer array, object 0, exists, and 0A 05 asks for traits 1.
    struct Case {
        const char* hex;
        const char* error;
    } cases[] = {
        // Unknown markers.
        {"12", "RangeError 1506"},
        {"FF", "RangeError 1506"},
        // Cut short: the marker, a U29, a double, a string.
        {"", "EOFError 2030"},
        {"04 FF", "EOFError 2030"},
        {"04 81 80 80", "EOFError 2030"},
        {"05 3F F8", "EOFError 2030"},
        {"06 07 61", "RangeError 1506"},
        // Lengths past the data, checked before anything is made for them.
        {"0C 8F FF FF FF", "RangeError 1506"},
        {"0D 8F FF FF FF 00", "RangeError 1506"},
        {"0F 81 80 80 00 00", "RangeError 1506"},
        {"10 8F FF FF FF 00 01", "RangeError 1506"},
        {"09 8F FF FF FF 01", "RangeError 1506"},
        {"11 8F FF FF FF 00", "RangeError 1506"},
        {"0A 8F FF FF F3 01", "RangeError 1506"},
        // References past the tables.
        {"06 02", "RangeError 1506"},
        {"09 02", "RangeError 1506"},
        {"09 03 01 09 02", "RangeError 1506"},
        {"0A 05", "RangeError 1506"},
        {"0A 01", "RangeError 1506"},
    };
    for (const Case& c : cases) {
        AS3Value v;
        EXPECT_FALSE(Read(c.hex, v)) << c.hex;
        EXPECT_EQ(TakeErrorText(), c.error) << c.hex;
    }
}

TEST_F(AmfReaderTest, NestingDeeperThanTheLimitFails) {
    std::string raw;
    // Each turn opens an array with one element, which the next turn's bytes fill. With the null
    // added below, that makes exactly kMaxDepth values inside one another, the deepest nesting
    // accepted; one more array goes over.
    for (uint32_t i = 0; i < AmfReader::kMaxDepth - 1; ++i)
        raw += "\x09\x03\x01";
    AS3Value v;
    EXPECT_TRUE(ReadBytes(raw + "\x01", v)) << TakeErrorText();
    EXPECT_FALSE(ReadBytes(raw + "\x09\x03\x01\x01", v));
    EXPECT_EQ(TakeErrorText(), "RangeError 1506");
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "\x09\x03\x01";
    EXPECT_FALSE(ReadBytes(deep, v));
    // The data also ends without an innermost value, so getting this error and not EOFError shows
    // that the depth limit stopped the read first.
    EXPECT_EQ(TakeErrorText(), "RangeError 1506");
}

} // namespace
