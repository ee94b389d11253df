// The two array-index tests of values: canonical decimal names versus any numeric value.
#include <gtest/gtest.h>

#include <limits>

#include "as3/vm/value/AS3Value.h"
#include "support/Numbers.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;

namespace {

using Rediduduv::Test::kNaN;

// Checks how values and strings turn into array indices, using tables of inputs with the expected
// verdict and index. GetArrayIndex takes strings only in exact decimal form and converts numbers
// to an unsigned 32-bit index, while IsArrayIndexValue judges the numeric value, so the two
// disagree on inputs such as "1.0" or 2.5. The index is compared only where a case is accepted;
// the tables require nothing of it after a refusal.
TEST(ArrayIndex, StringNamesMustBeCanonicalDecimal) {
    FakeVM vm;
    struct Case {
        const char* text;
        bool isIndex;
        uint32_t index;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"00", false, 0},
        {"01", false, 0},
        {"-1", false, 0},
        {"1.0", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"1e3", false, 0},
    };
    for (const Case& c : cases) {
        // A starting value that no case expects, so an accepted name whose index was not written
        // would show up as a mismatch.
        uint32_t index = 12345;
        RIr::ASString s = vm.Str(c.text);
        EXPECT_EQ(GetArrayIndexFromString(s, index), c.isIndex) << c.text;
        if (c.isIndex) {
            EXPECT_EQ(index, c.index) << c.text;
        }
        uint32_t viaValue = 12345;
        // The same text wrapped in a value must give the same answer as the direct string call.
        EXPECT_EQ(AS3Value::GetArrayIndex(AS3Value(s), viaValue), c.isIndex) << c.text;
        if (c.isIndex) {
            EXPECT_EQ(viaValue, c.index) << c.text;
        }
    }
    uint32_t index = 0;
    // The null string is refused like the empty one, both directly and inside a value.
    EXPECT_FALSE(GetArrayIndexFromString(vm.strings.GetNullString(), index));
    EXPECT_FALSE(AS3Value::GetArrayIndex(AS3Value(vm.strings.GetNullString()), index));
}

TEST(ArrayIndex, NumbersGoThroughToUInt32) {
    uint32_t index = 0;
    ASSERT_TRUE(AS3Value::GetArrayIndex(AS3Value(int32_t(5)), index));
    EXPECT_EQ(index, 5u);
    // The fraction is cut off, so 2.75 is accepted as index 2. IsArrayIndexValue refuses 2.5 in
    // the next test.
    ASSERT_TRUE(AS3Value::GetArrayIndex(AS3Value(2.75), index));
    EXPECT_EQ(index, 2u);
    ASSERT_TRUE(AS3Value::GetArrayIndex(AS3Value(uint32_t(4294967295u)), index));
    EXPECT_EQ(index, 4294967295u);
    AS3Value undef, nullObj, boolean(true);
    nullObj.SetNull();
    // Undefined, null and booleans are refused outright and not converted, although true would
    // give 1 as a number.
    EXPECT_FALSE(AS3Value::GetArrayIndex(undef, index));
    EXPECT_FALSE(AS3Value::GetArrayIndex(nullObj, index));
    EXPECT_FALSE(AS3Value::GetArrayIndex(boolean, index));
}

TEST(ArrayIndex, ValueTestAcceptsAnyNonNegativeIntegralValue) {
    FakeVM vm;
    struct Case {
        const char* name;
        AS3Value v;
        bool isIndex;
        uint32_t index;
    };
    // Strings are converted to numbers first, so padding, leading zeros and hex are accepted:
    // "0x10" gives 16 and "00" gives 0. The result must still be whole and between 0 and
    // 4294967295. The table is declared after the machine, so its string values are destroyed
    // before the machine is.
    const Case cases[] = {
        {"int 3", AS3Value(int32_t(3)), true, 3},
        {"int -1", AS3Value(int32_t(-1)), false, 0},
        {"uint max", AS3Value(uint32_t(4294967295u)), true, 4294967295u},
        {"Number 4294967295", AS3Value(4294967295.0), true, 4294967295u},
        {"Number 4294967296", AS3Value(4294967296.0), false, 0},
        {"Number 2.5", AS3Value(2.5), false, 0},
        {"Number -1", AS3Value(-1.0), false, 0},
        {"NaN", AS3Value(kNaN), false, 0},
        {"string 1.0", AS3Value(vm.Str("1.0")), true, 1},
        {"string 00", AS3Value(vm.Str("00")), true, 0},
        {"string padded", AS3Value(vm.Str(" 8 ")), true, 8},
        {"string 0x10", AS3Value(vm.Str("0x10")), true, 16},
        {"string -1", AS3Value(vm.Str("-1")), false, 0},
        {"string 1.5", AS3Value(vm.Str("1.5")), false, 0},
        {"string abc", AS3Value(vm.Str("abc")), false, 0},
        {"string 4294967296", AS3Value(vm.Str("4294967296")), false, 0},
        {"true", AS3Value(true), false, 0},
        {"undefined", AS3Value(), false, 0},
    };
    for (const Case& c : cases) {
        uint32_t index = 12345;
        EXPECT_EQ(AS3Value::IsArrayIndexValue(c.v, index), c.isIndex) << c.name;
        if (c.isIndex) {
            EXPECT_EQ(index, c.index) << c.name;
        }
    }
}

} // namespace
