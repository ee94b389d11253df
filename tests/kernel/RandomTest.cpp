/*
 * Pins a seeded 32-bit generator to fixed outputs, checks that a new seed wipes out earlier draws,
 * and bounds its floats. Each test builds its own generators, so the tests share no state and can
 * run in any order. Within a test the order of draws matters, since each one moves the generator
 * on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kernel/Random.h"

using namespace Rediduduv;

TEST(RandomGenerator, ProducesTheSequenceOfItsSeed) {
    struct Case {
        uint32_t seed;
        std::vector<uint32_t> first;
    };
    const Case cases[] = {
        // Seed 0 leaves every state word 0: the first step is 0xFFFFFFFE - 362436 with carry 0.
        {0,
         {0xfffa783a, 0xfffffffe, 0xfffffffe, 0xfffffffe, 0xfffffffe, 0xfffffffe, 0xfffffffe, 0xfffffffe,
          0x19697a85, 0x0000ec30, 0x00000000, 0x00000000}},
        {1,
         {0x489c57ec, 0xfad3cc35, 0x86d5ec9f, 0xc2c558e7, 0x3d81d0a4, 0xdcdf4b2d, 0xa64bf59b, 0xe6054660,
          0x67ec4088, 0xd4154e5f, 0xc56b0580, 0xc2b92c29}},
        {0x12345678,
         {0x8a020aca, 0x97f39ece, 0x9b4e0dd6, 0x029d8db4, 0xd61ded13, 0x380cf610, 0x2525ff4e, 0x5caea001,
          0x0d022ca9, 0xae313ea6, 0xe7d4a402, 0x0f9c425e}},
        {0xffffffff,
         {0xe71e2b55, 0xc00195b9, 0xded0a611, 0xb1b51155, 0xb02f34e7, 0x9736d00f, 0x14b3bd9a, 0x51cf378a,
          0x26646225, 0xc9f966d5, 0x5ecf9e5f, 0xd3295741}},
    };
    for (const Case& c : cases) {
        RandomGenerator gen(c.seed);
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(gen.Next(), c.first[i]) << "seed " << c.seed << " step " << i;
    }
}

TEST(RandomGenerator, ReseedingRestartsTheSequence) {
    RandomGenerator a(77), b(5);
    for (int i = 0; i < 100; ++i)
        a.Next();
    // Anything left over from the 100 draws with seed 77 would make the sequence differ from that
    // of b, which has only ever had seed 5.
    a.Seed(5);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.Next(), b.Next());
}

TEST(RandomGenerator, NextFloatStaysWithinZeroAndOne) {
    // Seed 0 is used for its first two outputs, 0xfffa783a and 0xfffffffe in the table above: the
    // first gives a float below 1, the second exactly 1, so the upper bound is inclusive.
    RandomGenerator gen(0);
    EXPECT_LT(gen.NextFloat(), 1.0f);
    EXPECT_EQ(gen.NextFloat(), 1.0f); // 0xFFFFFFFE: the top 24 bits are all set
    gen.Seed(99);
    for (int i = 0; i < 100000; ++i) {
        float f = gen.NextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
}
