/*
 * Starts threads that record their own stack size, id and name in a probe, then checks the record
 * from the test's thread. The probe lives on the test's stack, so the test must wait for its done
 * flag before reading it or leaving the scope. The affinity test instead changes the calling
 * thread and restores its mask.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>

#include "platform/sys/SysThread.h"

using namespace Rediduduv::Platform;

namespace {

struct SysThreadProbe {
    // Atomic so that a reader who sees true also sees the plain fields written before it.
    std::atomic<bool> done{false};
    size_t stackSize = 0;
    uint32_t id = 0;
    char name[32] = {};
    const char* setName = nullptr;
};

void SysThreadProbeMain(void* arg) {
    auto* probe = static_cast<SysThreadProbe*>(arg);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &probe->stackSize);
        pthread_attr_destroy(&attr);
    }
    probe->id = CurrentSysThreadId();
    if (probe->setName)
        SetCurrentThreadName(probe->setName);
    pthread_getname_np(pthread_self(), probe->name, sizeof(probe->name));
    // Has to be the last access, as the waiting test may then destroy the probe.
    probe->done = true;
}

void SysThreadWaitFor(const SysThreadProbe& probe) {
    while (!probe.done.load())
        sched_yield();
}

} // namespace

TEST(SysThread, StacksAreNeverSmallerThanTheFloor) {
    for (size_t asked : {size_t(16 * 1024), size_t(128 * 1024), size_t(3 << 20)}) {
        SysThreadProbe probe;
        ASSERT_TRUE(StartSysThread(&SysThreadProbeMain, &probe, asked));
        SysThreadWaitFor(probe);
        EXPECT_GE(probe.stackSize, asked < kSysThreadMinStack ? kSysThreadMinStack : asked) << asked;
        EXPECT_NE(probe.id, CurrentSysThreadId());
    }
}

TEST(SysThread, NamesAreCutToFifteenBytesOnCharacterBoundaries) {
    struct Case {
        const char* name;
        const char* kept;
    };
    // The 18-byte name keeps its first 15 bytes. In the next one, byte 15 would be the first half
    // of a two-byte character, so the whole character goes and 14 bytes remain.
    for (Case c : {Case{"Short", "Short"}, Case{"Rediduduv Renderer", "Rediduduv Rende"},
                   Case{"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"}, Case{"", ""}}) {
        SysThreadProbe probe;
        probe.setName = c.name;
        ASSERT_TRUE(StartSysThread(&SysThreadProbeMain, &probe, 0));
        SysThreadWaitFor(probe);
        EXPECT_STREQ(probe.name, c.kept) << c.name;
    }
}

TEST(SysThread, ProcessorsAndAffinity) {
    EXPECT_GE(SysProcessorCount(), 1u);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    int first = 0;
    // The search stops at 32 because the mask passed below has 32 bits; processor 3 gives mask 8.
    while (first < 32 && !CPU_ISSET(first, &before))
        ++first;
    if (first == 32)
        GTEST_SKIP() << "no usable processor among the first 32";
    EXPECT_TRUE(SetCurrentThreadAffinity(uint32_t(1) << first));
    cpu_set_t now;
    sched_getaffinity(0, sizeof(now), &now);
    EXPECT_EQ(CPU_COUNT(&now), 1);
    EXPECT_TRUE(CPU_ISSET(first, &now));
    sched_setaffinity(0, sizeof(before), &before);
}
