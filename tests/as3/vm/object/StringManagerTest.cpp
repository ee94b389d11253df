// The machine's string manager: the built-in table, the null-string node and interning through
// each of its constructors.
#include <gtest/gtest.h>

#include "as3/vm/object/StringManager.h"
#include "kernel/string/String.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Checks that equal text leads to one shared node whichever way the string is made. Each test
// starts with a fresh pool and a manager that interns into it. Node addresses show whether two
// strings are the same, and reference counts show who still holds a node.
class StringManagerTest : public ::testing::Test {
protected:
    // Must be declared before the manager: members are built in order and destroyed in reverse, so
    // the pool exists for the manager's whole life.
    Ptr<RIr::ASStringPool> pool{AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()))};
    StringManager strings{pool.Get()};
};

TEST_F(StringManagerTest, BuiltinsAreFlaggedInternedHandlesInTableOrder) {
    const char* const* table = StringManager::GetBuiltinTable();
    EXPECT_STREQ(table[2], "null");
    EXPECT_STREQ(table[23], "length");
    EXPECT_STREQ(table[61], "gamePadAnalogChange");
    EXPECT_STREQ(table[66], "scroll");
    for (uint32_t i = 0; i < kBuiltinCount; ++i) {
        RIr::ASStringEntry* e = strings.GetBuiltinEntry(i);
        EXPECT_STREQ(e->chars, table[i]) << i;
        // Interning the table's text again must return the manager's own entry, not a second node.
        EXPECT_EQ(strings.CreateCopyFromCString(table[i]).GetEntry(), e) << i;
        if (i != 0) {
            EXPECT_TRUE(e->hashFlags & RIr::ASStringEntry::kFlagBuiltin) << i;
        }
    }
    EXPECT_EQ(strings.GetBuiltinEntry(kBuiltinEmpty), pool->GetEmptyEntry());
}

TEST_F(StringManagerTest, NullStringIsItsOwnNode) {
    // A null pointer gives the empty string, not the null string.
    EXPECT_EQ(strings.CreateCopyFromCString(nullptr), strings.GetEmptyString());
    EXPECT_NE(strings.GetNullString(), strings.GetEmptyString());
    // The null string and the ordinary text "null" are different nodes, so a script string "null"
    // is not mistaken for a missing one.
    EXPECT_NE(strings.GetNullString().GetEntry(), strings.GetBuiltinEntry(kBuiltinNull));
    EXPECT_EQ(strings.CreateCopyFromCString("null").GetEntry(), strings.GetBuiltinEntry(kBuiltinNull));
    RIr::ASString out = strings.CreateCopyFromCString("x");
    strings.MakeEmptyASString(out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(StringManagerTest, EveryConstructorInternsTheSameNode) {
    static const char kStatic[] = "shared text";
    RIr::ASString a = strings.CreateFromCString(kStatic);
    // Read while a holds the node; b, c, d and e then add one reference each, hence count + 4.
    int32_t count = a.GetEntry()->refCount;
    RIr::ASString b = strings.CreateCopyFromCString("shared text");
    RIr::ASString c = strings.CreateFromString(String("shared text"));
    // The length of 11 stops before "XYZ".
    RIr::ASString d = strings.CreateFromChars("shared textXYZ", 11);
    const char16_t wide[] = u"shared text";
    RIr::ASString e = strings.CreateFromWideChars(wide, 11);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, d);
    EXPECT_EQ(a, e);
    EXPECT_EQ(a.GetEntry()->refCount, count + 4);
    // Wide text converts to UTF-8.
    const char16_t euro[] = u"\u20ac1";
    // The literal is split because the digit 1 would otherwise be read as part of the hex escape
    // before it.
    EXPECT_STREQ(strings.CreateFromWideChars(euro, 2).ToCStr(), "\xE2\x82\xAC"
                                                                "1");
}

TEST_F(StringManagerTest, ReleaseGivesTheBuiltinsBackOnce) {
    RIr::ASStringEntry* e = strings.GetBuiltinEntry(kBuiltinLength);
    int32_t count = e->refCount;
    // Adds a reference that keeps the node alive and readable after the manager lets go.
    RIr::ASString keep(e);
    strings.Release();
    EXPECT_EQ(e->refCount, count); // one held by keep, one given back
    strings.Release();
    EXPECT_EQ(e->refCount, count);
}

} // namespace

TEST_F(StringManagerTest, RangesOfCharacters) {
    const char text[] = "namespace";
    // The end is exclusive: characters 0 to 3 give "name". Without an end, the range runs to the
    // terminator.
    EXPECT_STREQ(strings.CreateFromRange(text, text + 4).ToCStr(), "name");
    EXPECT_STREQ(strings.CreateFromRange(text + 4).ToCStr(), "space");
    EXPECT_EQ(strings.CreateFromRange(text + 4, text + 4), strings.GetEmptyString());
    // An end before the start counts as empty, not as a huge length.
    EXPECT_EQ(strings.CreateFromRange(text + 4, text), strings.GetEmptyString());
    EXPECT_EQ(strings.CreateFromRange(nullptr), strings.GetEmptyString());
    // Interned like every other constructor.
    EXPECT_EQ(strings.CreateFromRange(text, text + 4), strings.CreateFromCString("name"));
}
