// A bounded mutation loop over a written stream that holds every reference type: each
// truncation point and each byte replaced by a set of telling values must end in a clean
// success or a clean failure (run under the sanitizers to catch reads past the data).
#include <gtest/gtest.h>

#include "AmfFixture.h"
#include "as3/classes/toplevel/date/DateClass.h"
#include "as3/classes/vec/VectorClass.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Builds one object graph with shared and self-containing values, writes it, and feeds damaged
// copies of the bytes to the reader. The undamaged stream is proved readable first; the two loops
// after it start from those same raw bytes, read each copy through a fresh reader, and clear the
// machine's pending error before the next one.
class AmfMutationTest : public Test::AmfFixture {};

// Gives the class an int slot and an untyped one, so the stream carries sealed members as well as
// an alias.
void AddAB(Test::VMFixture& f, InstanceTraits* t) {
    t->AddSlot(f.Str("a"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
    t->AddSlot(f.Str("b"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
}

TEST_F(AmfMutationTest, CutAndAlteredStreamsFailCleanly) {
    GCPtr<ClassTraits> ct;
    ct.Adopt(MakeClass("M", nullptr, true, AddAB));
    ASSERT_TRUE(vm->RegisterClassAlias(Str("m"), ct->GetInstanceTraits()->GetConstructor()));
    AS3Value m;
    New(ct.Get(), m);
    ASSERT_TRUE(Obj(m)->SetProperty(Name("a"), I(300)));
    ASSERT_TRUE(Obj(m)->SetProperty(Name("b"), S("text")));

    AS3Value inner = NewPlain();
    SetDyn(inner, "text", S("text"));
    AS3Value date = Construct("Date", {N(0)});
    AS3Value bytes = NewBytes();
    ByteArray::FromValue(bytes)->Write("\x01\x02\x03\x04", 4);
    AS3Value vec;
    VectorInstance* v =
        NewVector(vm->GetBuiltinClassTraits(VM::kClassVectorDouble)->GetInstanceTraits(), vec);
    v->Append(N(1.5));
    v->Append(N(-2));
    AS3Value dict, weak(false);
    ASSERT_TRUE(Obj(ClassValue("Dictionary", "flash.utils"))->Construct(dict, 1, &weak));
    // The key goes in as a value, not as a name, so the dictionary holds the object itself, which
    // the array holds too.
    ASSERT_TRUE(Obj(dict)->SetProperty(Multiname::FromValue(vm->GetPublicNamespace(), inner), I(9)));
    AS3Value xml = Construct("XML", {S("<r a=\"1\"><c/></r>")});
    AS3Value array = NewArray({{0, inner},
                               {1, inner},
                               {2, m},
                               {3, date},
                               {4, bytes},
                               {5, vec},
                               {6, dict},
                               {7, xml},
                               {9, N(268435456.0)}});
    // Index 8 was left open because the array cannot list itself before it exists. Filling it
    // closes the gap between 7 and 9 and adds a cycle.
    SetDyn(array, "8", array);
    AS3Value root = NewPlain();
    SetDyn(root, "all", array);
    SetDyn(root, "again", m);

    std::string hex = Write(root);
    // Must stop here on failure: Unhex would pass the letters of the failure text to std::stoi,
    // which throws.
    ASSERT_EQ(hex.find("<failed>"), std::string::npos);
    std::string raw = Unhex(hex);
    AS3Value back;
    ASSERT_TRUE(ReadBytes(raw, back)) << TakeErrorText();
    // Writing the value just read must give the same bytes, references included.
    EXPECT_EQ(Write(back), hex);

    int failures = 0;
    for (size_t n = 0; n < raw.size(); ++n) {
        AS3Value out;
        if (!ReadBytes(raw.substr(0, n), out))
            ++failures;
        vm->ClearException();
    }
    // Every proper prefix is cut somewhere inside the value.
    EXPECT_EQ(failures, int(raw.size()));

    const uint8_t replacements[] = {0x00, 0x01, 0x02, 0x05, 0x07, 0x09, 0x0A, 0x7F, 0x80, 0xFF};
    for (size_t i = 0; i < raw.size(); ++i) {
        for (uint8_t r : replacements) {
            std::string mutated = raw;
            mutated[i] = char(r);
            AS3Value out;
            // The result is ignored, since an altered byte can still give a valid value, such as
            // another letter inside a string.
            ReadBytes(mutated, out);
            vm->ClearException();
        }
    }
}

} // namespace
