#include <gtest/gtest.h>

#include <cstdint>
#include <unistd.h>

#include "platform/sys/SysSideStack.h"

using namespace Rediduduv::Platform;

namespace {

struct SysSideStackProbe {
    uintptr_t frame = 0;
};

void SysSideStackProbeMain(void* arg) {
    static_cast<SysSideStackProbe*>(arg)->frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

} // namespace

TEST(SysSideStack, MapsWholePagesAndRunsACallOnThem) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    SysSideStack stack;
    ASSERT_TRUE(MapSysSideStack(page + 1, &stack));
    EXPECT_EQ(stack.size, 2 * page);
    EXPECT_EQ(stack.low % page, 0u);
    SysSideStackProbe probe;
    EXPECT_TRUE(RunOnSysSideStack(stack, SysSideStackProbeMain, &probe));
    EXPECT_GE(probe.frame, stack.low);
    EXPECT_LT(probe.frame, stack.low + stack.size);
    // Touched pages given back read as zeros again, and the stack still serves.
    auto* top = reinterpret_cast<volatile char*>(stack.low + stack.size - 1);
    *top = 7;
    ForgetSysSideStackPages(stack);
    EXPECT_EQ(*top, 0);
    EXPECT_TRUE(RunOnSysSideStack(stack, SysSideStackProbeMain, &probe));
    UnmapSysSideStack(&stack);
    EXPECT_EQ(stack.low, 0u);
    // Nothing to run on, nothing to run, no size, no room in the address space.
    EXPECT_FALSE(RunOnSysSideStack(stack, SysSideStackProbeMain, &probe));
    EXPECT_FALSE(MapSysSideStack(0, &stack));
    EXPECT_FALSE(MapSysSideStack(size_t(1) << 62, &stack));
    EXPECT_FALSE(MapSysSideStack(~size_t(0), &stack));
    EXPECT_EQ(stack.low, 0u);
}

TEST(SysSideStackDeathTest, RunningOffTheBottomFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SysSideStack stack;
    ASSERT_TRUE(MapSysSideStack(size_t(64) << 10, &stack));
    // Both ends of the stack are its own; the byte below is the guard's.
    static_cast<volatile char*>(reinterpret_cast<void*>(stack.low))[0] = 1;
    static_cast<volatile char*>(reinterpret_cast<void*>(stack.low + stack.size - 1))[0] = 1;
    EXPECT_DEATH(static_cast<volatile char*>(reinterpret_cast<void*>(stack.low - 1))[0] = 1, "");
    UnmapSysSideStack(&stack);
}
