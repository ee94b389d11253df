#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/thread/SideStacks.h"
#include "kernel/thread/Thread.h"

using namespace Rediduduv;

namespace {

constexpr size_t kSmallStack = size_t(256) << 10;

// Whether a frame lies on the side stack the thread runs on now. Frames are told by their own
// address: a local may live on the address sanitizer's stand-in stack.
bool OnSideStack(const void* frame, size_t stackSize) {
    const uintptr_t low = CurrentSideStackLow();
    const auto at = reinterpret_cast<uintptr_t>(frame);
    return low != 0 && at >= low && at < low + stackSize;
}

// A recursion that takes about 2 KiB a level and goes on on a side stack when the one it is on
// has less than 32 KiB left: the sum of the levels comes back through every stack, and each
// level's frame still holds what it wrote before the levels below ran.
struct SideStacksDeepSum {
    SideStacks* stacks;
    uint32_t levels;
    uint32_t switches = 0;
    size_t deepestRunning = 0;
    bool ranOutOfStack = false;
    uint32_t damagedFrames = 0;

    uint64_t Level(uint32_t level) {
        volatile char pad[2048];
        pad[0] = char(level);
        if (level == levels) {
            deepestRunning = stacks->GetRunning();
            return level;
        }
        uint64_t below = 0;
        if (GetThreadStackLeft() < (size_t(32) << 10)) {
            ++switches;
            auto next = [&] { below = Level(level + 1); };
            if (!stacks->Run(next))
                ranOutOfStack = true;
        } else {
            below = Level(level + 1);
        }
        if (pad[0] != char(level))
            ++damagedFrames;
        return level + below;
    }
};

} // namespace

TEST(SideStacks, RunsNestedCallsInOrderEachOnAStackOfItsOwn) {
    SideStacks stacks(kSmallStack, 1);
    std::vector<std::string> order;
    uintptr_t outerLow = 0, innerLow = 0;
    size_t runningInside = 0;
    order.push_back("before");
    auto outer = [&] {
        order.push_back(OnSideStack(__builtin_frame_address(0), kSmallStack) ? "outer on its stack"
                                                                             : "outer elsewhere");
        outerLow = CurrentSideStackLow();
        auto inner = [&] {
            order.push_back(OnSideStack(__builtin_frame_address(0), kSmallStack) ? "inner on its stack"
                                                                                 : "inner elsewhere");
            innerLow = CurrentSideStackLow();
            runningInside = stacks.GetRunning();
            // The room is the side stack's: the frames so far took little of it.
            const size_t left = GetThreadStackLeft();
            order.push_back(left > 0 && left < kSmallStack && left > kSmallStack / 2 ? "room of its stack"
                                                                                     : "other room");
        };
        EXPECT_TRUE(stacks.Run(inner));
        order.push_back(CurrentSideStackLow() == outerLow ? "outer again" : "outer lost its stack");
    };
    EXPECT_TRUE(stacks.Run(outer));
    order.push_back("after");
    EXPECT_EQ(order, (std::vector<std::string>{"before", "outer on its stack", "inner on its stack",
                                               "room of its stack", "outer again", "after"}));
    EXPECT_NE(outerLow, 0u);
    EXPECT_NE(innerLow, 0u);
    EXPECT_NE(outerLow, innerLow);
    EXPECT_EQ(runningInside, 2u);
    EXPECT_EQ(stacks.GetRunning(), 0u);
    EXPECT_EQ(CurrentSideStackLow(), 0u);
    // One of the two is kept for the next run, the other went back to the system.
    EXPECT_EQ(stacks.GetKept(), 1u);
}

TEST(SideStacks, CarryARecursionPastWhatOneStackHolds) {
    // 2,000 levels of 2 KiB: about 4 MiB, sixteen times a side stack.
    SideStacks stacks(kSmallStack, 2);
    // It starts on a side stack too, so the thread's own stack holds none of it.
    SideStacksDeepSum sum{&stacks, 2000};
    uint64_t total = 0;
    auto run = [&] { total = sum.Level(1); };
    ASSERT_TRUE(stacks.Run(run));
    EXPECT_EQ(total, uint64_t(2000) * 2001 / 2);
    EXPECT_FALSE(sum.ranOutOfStack);
    EXPECT_EQ(sum.damagedFrames, 0u);
    EXPECT_GE(sum.switches, 15u);
    EXPECT_EQ(sum.deepestRunning, size_t(sum.switches) + 1);
    EXPECT_EQ(stacks.GetRunning(), 0u);
    EXPECT_EQ(stacks.GetKept(), 2u);
    // The same recursion again, starting from the kept stacks.
    sum.switches = 0;
    total = 0;
    ASSERT_TRUE(stacks.Run(run));
    EXPECT_EQ(total, uint64_t(2000) * 2001 / 2);
    EXPECT_EQ(stacks.GetKept(), 2u);
}

TEST(SideStacks, AnExceptionComesBackToTheCallerOfTheRun) {
    SideStacks stacks(kSmallStack, 1);
    // Thrown two side stacks deep, it passes both runs and lands on the thread's own stack.
    bool afterInner = false;
    auto throwDeep = [&] {
        auto inner = [] { throw std::runtime_error("thrown on a side stack"); };
        stacks.Run(inner);
        afterInner = true;
    };
    try {
        stacks.Run(throwDeep);
        ADD_FAILURE() << "no exception came back";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "thrown on a side stack");
    }
    EXPECT_FALSE(afterInner);
    EXPECT_EQ(stacks.GetRunning(), 0u);
    EXPECT_EQ(CurrentSideStackLow(), 0u);
    EXPECT_EQ(stacks.GetKept(), 1u);
    // The kind native calls catch comes back as itself.
    auto noMemory = [] { throw std::bad_alloc(); };
    EXPECT_THROW(stacks.Run(noMemory), std::bad_alloc);
    // The stacks still serve.
    bool ran = false;
    auto plain = [&] { ran = true; };
    EXPECT_TRUE(stacks.Run(plain));
    EXPECT_TRUE(ran);
}

TEST(SideStacks, NoStackToBeHadRunsNothing) {
    // More than the address space holds: the system refuses every mapping.
    SideStacks impossible(size_t(1) << 62, 1);
    bool ran = false;
    auto call = [&] { ran = true; };
    EXPECT_FALSE(impossible.Ready());
    EXPECT_FALSE(impossible.Run(call));
    EXPECT_FALSE(ran);
    EXPECT_EQ(impossible.GetRunning(), 0u);
    EXPECT_EQ(CurrentSideStackLow(), 0u);
    // Keeping none: Ready cannot promise a stack, a run still maps one.
    SideStacks keepNone(kSmallStack, 0);
    EXPECT_FALSE(keepNone.Ready());
    EXPECT_TRUE(keepNone.Run(call));
    EXPECT_TRUE(ran);
    EXPECT_EQ(keepNone.GetKept(), 0u);
}
