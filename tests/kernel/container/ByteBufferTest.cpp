// The byte buffer's sizing: requests round up to 4 KiB, a block is kept while it fits with at most
// one step to spare, otherwise it becomes exactly the rounded size.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/container/ByteBuffer.h"
#include "kernel/heap/Memory.h"

using namespace Rediduduv;

TEST(ByteBuffer, ReserveRoundsToStepsAndShrinksWhenFarTooLarge) {
    struct Step {
        size_t request;
        size_t capacity;
        bool sameBlock; // as the previous step's
    } steps[] = {
        {5000, 8192, false}, // first block
        {100, 8192, true},   // 8192 - 4096 is not above 4096: kept
        {8192, 8192, true},
        {8193, 12288, false},
        {100, 4096, false}, // 12288 - 4096 is above 4096: shrinks
        {4096, 4096, true},
        {1, 4096, true},
        {0, 4096, true}, // needs nothing, 4096 to spare: kept
    };
    ByteBuffer buffer;
    void* previous = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        void* data = buffer.Reserve(step.request);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(buffer.GetCapacity(), step.capacity);
        EXPECT_GE(Memory::UsableSize(data), step.capacity);
        if (step.sameBlock) {
            EXPECT_EQ(data, previous);
        }
        std::memset(data, 0xAB, step.capacity); // the whole capacity is writable
        previous = data;
    }
}

TEST(ByteBuffer, ZeroAndImpossibleRequests) {
    ByteBuffer empty;
    EXPECT_EQ(empty.Reserve(0), nullptr);
    EXPECT_EQ(empty.GetCapacity(), 0u);

    ByteBuffer large;
    ASSERT_NE(large.Reserve(20000), nullptr);
    EXPECT_EQ(large.GetCapacity(), 20480u);
    void* kept = large.GetData();
    EXPECT_EQ(large.Reserve(~size_t(0)), nullptr) << "cannot be rounded";
    EXPECT_EQ(large.GetData(), kept);
    EXPECT_EQ(large.GetCapacity(), 20480u);
    EXPECT_EQ(large.Reserve(0), nullptr) << "far too large for nothing: given back";
    EXPECT_EQ(large.GetCapacity(), 0u);
}
