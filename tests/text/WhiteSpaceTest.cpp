// The white-space test of word selection and its bit table.
#include <gtest/gtest.h>

#include "text/WhiteSpace.h"

using namespace Rediduduv;

// Many values sit on the edges of ranges: 0x000D is a space and 0x000E is not, 0x001C is and
// 0x001B is not. The no-break spaces 0x00A0 and 0x202F are expected to fail.
TEST(UnicodeIsSpace, MatchesTheWhiteSpaceList) {
    for (uint16_t c : {0x0009, 0x000D, 0x001C, 0x001F, 0x0020, 0x0085, 0x1680, 0x180E, 0x2007, 0x200A, 0x2028,
                       0x205F, 0x3000})
        EXPECT_TRUE(UnicodeIsSpace(c)) << std::hex << c;
    for (uint16_t c : {0x0008, 0x000E, 0x001B, 0x0021, 0x00A0, 0x200B, 0x202F, 0xFEFF, 0x0041, 0x3001})
        EXPECT_FALSE(UnicodeIsSpace(c)) << std::hex << c;
}

TEST(UnicodeIsSpace, CountsExactly28AndBlocksWithoutRowsHaveNone) {
    int count = 0;
    // The counter is wider than 16 bits because a uint16_t would wrap from 0xFFFF to 0 and never
    // end the loop.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        bool space = UnicodeIsSpace(uint16_t(c));
        count += space;
        if (UnicodeSpaceBits[c >> 8] == 0) {
            EXPECT_FALSE(space) << std::hex << c;
        }
    }
    EXPECT_EQ(count, 28);
    for (uint32_t block = 0; block < 256; ++block) {
        bool hasRows = block == 0x00 || block == 0x16 || block == 0x18 || block == 0x20 || block == 0x30;
        EXPECT_EQ(UnicodeSpaceBits[block] >= 256, hasRows) << block;
    }
}
