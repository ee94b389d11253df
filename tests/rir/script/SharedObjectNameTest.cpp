// The characters refused in shared object names: the listed punctuation and the white space,
// with their neighbours accepted.
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "rir/script/SharedObjectName.h"

using namespace Rediduduv;

TEST(SharedObjectName, RefusesListedPunctuationOnly) {
    // The cast keeps the argument in the range of a byte whether plain char is signed or not.
    for (char c : std::string_view("\"#%&',:;<>?\\~"))
        EXPECT_TRUE(RIr::IsSharedObjectNamePunctuation(uint8_t(c))) << c;
    // The space is accepted here because white space has a test of its own.
    for (char c : std::string_view("!$()*+-./=@[]^_`{|}aZ09 "))
        EXPECT_FALSE(RIr::IsSharedObjectNamePunctuation(uint8_t(c))) << c;
}

TEST(SharedObjectName, RefusesWhiteSpaceWithinItsRanges) {
    struct Case {
        uint32_t c;
        bool space;
    };
    // Most rows sit on both sides of a range's edge, such as 0x0D and 0x0E. 0xA0 does not count as
    // space, and 0x13000 would pass for 0x3000 if the value were cut to 16 bits.
    const Case cases[] = {
        {0x08, false},  {0x09, true},    {0x0D, true},   {0x0E, false},   {0x1B, false},    {0x1C, true},
        {0x20, true},   {0x21, false},   {0x84, false},  {0x85, true},    {0xA0, false},    {0x1680, true},
        {0x180E, true}, {0x1FFF, false}, {0x2000, true}, {0x200A, true},  {0x200B, false},  {0x2028, true},
        {0x2029, true}, {0x205F, true},  {0x3000, true}, {0x3001, false}, {0x13000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RIr::IsSharedObjectNameSpace(c.c), c.space) << std::hex << c.c;
}
