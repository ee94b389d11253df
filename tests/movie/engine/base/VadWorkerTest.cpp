// Worker threads and locks: the work-area and handle checks, job numbers (busy, wrapping), a join
// that runs a job the worker has not taken on the joining thread once, many post-and-join cycles
// racing the worker with every job run exactly once, destroy with a job pending, the priority and
// affinity seams, and the runtime wrapper's lock and bounded texts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/thread/Thread.h"
#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadWorker.h"

namespace Rediduduv {
namespace {

// Collects ERR texts for one scope. The callback holds this object's address, so it must not be
// copied or moved while registered, and with no lock on texts the reports should come from one
// thread at a time.
struct ErrLog {
    std::vector<std::string> texts;
    ErrLog() {
        ERR_SetCallback([](void* u, const char* t) { static_cast<ErrLog*>(u)->texts.push_back(t); }, this);
    }
    ~ErrLog() { ERR_SetCallback(nullptr, nullptr); }
};

// Initializes the library for one scope. Each test destroys its worker in its body, before this
// destructor finalizes the library.
struct DlgLibrary {
    DlgLibrary() { DLG_InitializeLibrary(); }
    ~DlgLibrary() { DLG_FinalizeLibrary(); }
};

TEST(VadWorker, WorkAreasHandlesAndLocks) {
    ErrLog log;
    DlgLibrary lib;
    // The small area is one byte under the 48 that a lock needs.
    alignas(8) unsigned char small[47], lockWork[48];
    EXPECT_EQ(VODUVE_Create(nullptr, 48), nullptr);
    EXPECT_EQ(VODUVE_Create(small, 47), nullptr);
    VoduveLock* lock = VODUVE_Create(lockWork, 48);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(VODUVE_Enter(lock), 0);
    // The lock is recursive: a second enter on the same thread succeeds at once and needs its own
    // leave.
    EXPECT_EQ(VODUVE_Enter(lock), 0);
    EXPECT_EQ(VODUVE_Leave(lock), 0);
    EXPECT_EQ(VODUVE_Leave(lock), 0);
    EXPECT_EQ(VODUVE_Enter(nullptr), -1);
    VODUVE_Destroy(lock);
    alignas(8) unsigned char work[128];
    EXPECT_EQ(DLG_CreateThread(nullptr, 124), nullptr);
    EXPECT_EQ(DLG_CreateThread(work, 123), nullptr);
    // An odd start address with exactly the minimum size must still give a worker aligned to 4, so
    // the 124 bytes include room for alignment. The 128-byte array holds the shifted area, which
    // ends at byte 125.
    DlgWorker* worker = DLG_CreateThread(work + 1, 124);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(worker) % 4, 0u);
    EXPECT_EQ(DLG_PostJob(nullptr, nullptr, nullptr), -1);
    // A zeroed worker is not null but is still refused, with a message of its own.
    DlgWorker bad{};
    EXPECT_EQ(DLG_PostJob(&bad, nullptr, nullptr), -1);
    DLG_DestroyThread(worker);
    // The whole list is compared in call order: seven refused calls give seven texts, and the
    // successful calls must add none.
    EXPECT_EQ(log.texts, (std::vector<std::string>{
                             "VODUVE_Create : Illegal parameter is passed.",
                             "VODUVE_Create : Work area size is too short.",
                             "VODUVE_Enter : NULL pointer is passed.",
                             "NULL pointer is passed.",
                             "Work area size is too short.",
                             "NULL pointer is passed.",
                             "Invalid handle is passed.",
                         }));
    EXPECT_STREQ(DLG_GetBanner(), "\nVAD DLG/PCx64 Ver.1.22 Build:Jun  1 2016 13:19:05\n");
}

TEST(VadWorker, JobNumbersAndAJoinThatRunsTheJobItself) {
    DlgLibrary lib;
    alignas(8) unsigned char work[124];
    DlgWorker* worker = DLG_CreateThread(work, sizeof work);
    ASSERT_NE(worker, nullptr);
    // The fields are atomic because the job may run on the worker or on the joining thread.
    struct Ran {
        std::atomic<int> count{0};
        std::atomic<uint32_t> thread{0};
    } ran;
    auto job = [](void* a) {
        auto* r = static_cast<Ran*>(a);
        r->thread = GetCurrentThreadId();
        ++r->count;
    };
    // Holding the worker's lock keeps the worker from taking the job: the join runs it here.
    VODUVE_Enter(worker->lock);
    const int32_t number = DLG_PostJob(worker, job, &ran);
    EXPECT_EQ(number, 1);
    // A worker holds one pending job, so a second post is refused with -1. The count of 1 below
    // shows that the refused job never ran.
    EXPECT_EQ(DLG_PostJob(worker, job, &ran), -1);
    DLG_WaitJob(worker, number);
    VODUVE_Leave(worker->lock);
    EXPECT_EQ(ran.count.load(), 1);
    EXPECT_EQ(ran.thread.load(), GetCurrentThreadId());
    DLG_WaitJob(worker, number); // nothing pending: returns at once
    EXPECT_EQ(DLG_IsJobDone(worker, number), 1);
    // Numbers run 1 to 0x7FFFFFFE.
    worker->jobNumber = 0x7FFFFFFE;
    const int32_t wrapped = DLG_PostJob(worker, job, &ran);
    EXPECT_EQ(wrapped, 1);
    DLG_WaitJob(worker, wrapped);
    EXPECT_EQ(ran.count.load(), 2);
    // Destroy with a job pending runs it first.
    VODUVE_Enter(worker->lock);
    DLG_PostJob(worker, job, &ran);
    // From here the worker may take the job before the destroy call does. Either way it must have
    // run once by the time destroy returns, making the count 3.
    VODUVE_Leave(worker->lock);
    DLG_DestroyThread(worker);
    EXPECT_EQ(ran.count.load(), 3);
}

TEST(VadWorker, PostAndJoinCyclesRunEveryJobOnce) {
    DlgLibrary lib;
    alignas(8) unsigned char work[124];
    DlgWorker* worker = DLG_CreateThread(work, sizeof work);
    ASSERT_NE(worker, nullptr);
    // Sized once, as atomics cannot be moved by a growing vector.
    std::vector<std::atomic<int>> runs(10000);
    struct Arg {
        std::vector<std::atomic<int>>* runs;
        int index;
    };
    // Also sized in advance, so the addresses handed to the jobs stay valid.
    std::vector<Arg> args(10000);
    for (int i = 0; i < 10000; ++i) {
        args[size_t(i)] = Arg{&runs, i};
        const int32_t n = DLG_PostJob(
            worker, [](void* a) { ++(*static_cast<Arg*>(a)->runs)[size_t(static_cast<Arg*>(a)->index)]; },
            &args[size_t(i)]);
        ASSERT_GT(n, 0);
        // No lock is held here, so either the worker or this thread may run the job. The join must
        // return only after it ran, and the next post relies on that to find the worker free.
        DLG_WaitJob(worker, n);
        ASSERT_EQ(runs[size_t(i)].load(), 1) << i;
    }
    DLG_DestroyThread(worker);
    // Checked again once the worker is gone, to catch a job that ran a second time after its join.
    for (auto& r : runs)
        EXPECT_EQ(r.load(), 1);
}

TEST(VadWorker, PriorityAndAffinityThroughThePlatform) {
    DlgLibrary lib;
    // Static, so the lambdas below can use them without a capture and still convert to plain
    // function pointers.
    static std::atomic<int> priorityCalls{0};
    static std::atomic<uint64_t> applied{0};
    const DlgPlatform fake{[](DlgWorker*, int32_t p) {
                               ++priorityCalls;
                               return p;
                           },
                           [](DlgWorker*, uint64_t mask) {
                               applied = mask;
                               return true;
                           },
                           [] { return uint64_t(0x5); }};
    // The platform is passed by address, so fake must outlive its use; the test resets it to null
    // after destroying the worker.
    DLG_SetPlatform(&fake);
    alignas(8) unsigned char work[124];
    DlgWorker* worker = DLG_CreateThread(work, sizeof work);
    ASSERT_NE(worker, nullptr);
    DLG_SetThreadPriority(worker, Thread::HighestPriority);
    DLG_SetThreadPriority(worker, Thread::HighestPriority);
    // Setting the same priority again does not reach the platform, so two requests make one call.
    EXPECT_EQ(priorityCalls.load(), 1);
    EXPECT_EQ(DLG_GetThreadPriority(worker), Thread::HighestPriority);
    DLG_SetThreadAffinity(worker, 0x3);
    // The request is cut to the process mask: 0x3 & 0x5 = 0x1.
    EXPECT_EQ(applied.load(), 0x1u);
    EXPECT_EQ(worker->affinity, 0x1u);
    // Cleared so that the 0x1 left from the previous call cannot be mistaken for a new one. Next,
    // 0x2 & 0x5 = 0.
    applied = 0;
    DLG_SetThreadAffinity(worker, 0x2); // nothing left after the process mask
    EXPECT_EQ(applied.load(), 0u);
    DLG_DestroyThread(worker);
    DLG_SetPlatform(nullptr);
}

TEST(VadWorker, RuntimeWrapperLockAndTexts) {
    ErrLog log;
    // Before initialization, enter and leave each report under their own id. The same pair after
    // it must add nothing to the log.
    VRW_EnterGlobalLock();
    VRW_LeaveGlobalLock();
    ASSERT_EQ(VRW_InitializeLibrary(), 0);
    VRW_EnterGlobalLock();
    VRW_LeaveGlobalLock();
    VRW_FinalizeLibrary();
    EXPECT_EQ(
        log.texts,
        (std::vector<std::string>{
            "E2006022403 : The function has been executed before initialization (or after finalization).",
            "E2006022404 : The function has been executed before initialization (or after finalization)."}));
    char buffer[8];
    EXPECT_TRUE(VRW_CopyText(buffer, sizeof buffer, "abc"));
    // "abc" and "defgh" make 8 characters, but the buffer holds 7 and the terminator. The append
    // keeps what fits, drops the "h" and returns false to signal the cut.
    EXPECT_FALSE(VRW_AppendText(buffer, sizeof buffer, "defgh"));
    EXPECT_STREQ(buffer, "abcdefg");
}

} // namespace
} // namespace Rediduduv
