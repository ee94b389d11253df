/*
 * Exercises Thread through its whole life: start, restart, naming, exit codes, release while
 * running, and the waits that cover all live threads. Most tests hold their threads at a point
 * they control, either a shared gate event or a release flag, check the running state, then let go
 * and wait for the end. Results that threads leave in plain fields are read only after such a
 * wait, which also keeps the test's locals alive while threads still use them.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/Kernel.h"
#include "kernel/ref/Ptr.h"
#include "kernel/thread/SyncEvent.h"
#include "kernel/thread/Thread.h"

using namespace Rediduduv;

namespace {

// A gate the thread functions wait at, so the test decides when they finish.
struct ThreadTestGate {
    // A set event stays set, so one Set lets through the threads waiting now and those that arrive
    // later.
    SyncEvent open{false, false};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
};

// Counts itself in before blocking and out after, so a test can wait for started, open the gate
// and then check finished. The 7 is the exit code the tests look for.
int32_t ThreadTestGatedWork(Thread*, void* data) {
    auto* gate = static_cast<ThreadTestGate*>(data);
    int now = ++gate->inside;
    int seen = gate->maxInside.load();
    // Raises the maximum without losing a higher one: a failed exchange reloads seen. With now 2
    // and seen 1 it stores 2; if another thread has stored 3 meanwhile, the loop ends and 3 stays.
    while (now > seen && !gate->maxInside.compare_exchange_weak(seen, now)) {
    }
    ++gate->started;
    gate->open.Wait(-1);
    --gate->inside;
    ++gate->finished;
    return 7;
}

// Asks the system for the name rather than the Thread object. If the file cannot be opened the
// result is an empty string.
std::string ThreadTestNameOf(uint32_t tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

class NamedWorker : public Thread {
public:
    static std::atomic<int> destroyed;
    std::string seenName;
    // Null lets Run finish at once; otherwise the flag must outlive the run, which polls it.
    std::atomic<bool>* release = nullptr;
    std::atomic<bool> started{false};

    NamedWorker() : Thread(64 * 1024, kNoAffinity) {}
    ~NamedWorker() override { ++destroyed; }
    int32_t Run() override {
        seenName = ThreadTestNameOf(GetCurrentThreadId());
        // Set after the name is read, so a test that sees started can rename the thread without
        // changing seenName.
        started = true;
        while (release && !release->load())
            ThreadSleep(1);
        return 42;
    }
};
std::atomic<int> NamedWorker::destroyed{0};

// Its destructor shows that leaving Run through Exit still unwinds the stack.
struct ExitProbe {
    bool* flag;
    ~ExitProbe() { *flag = true; }
};

class ExitingWorker : public Thread {
public:
    bool unwound = false;
    bool afterExit = false;
    ExitingWorker() : Thread(0, kNoAffinity) {}
    int32_t Run() override {
        ExitProbe probe{&unwound};
        Exit(13);
        afterExit = true;
        return 0;
    }
};

} // namespace

TEST(Thread, RunsItsFunctionAndSignalsWhenDone) {
    ThreadTestGate gate;
    Ptr<Thread> thread = AdoptRef(new Thread(&ThreadTestGatedWork, &gate));
    EXPECT_EQ(thread->GetState(), Thread::NotRunning);
    EXPECT_FALSE(thread->IsSignaled());
    ASSERT_TRUE(thread->Start());
    // The gate is still closed, so the thread cannot have finished and a zero wait must fail.
    EXPECT_FALSE(thread->Wait(0));
    gate.open.Set();
    EXPECT_TRUE(thread->Wait(-1));
    EXPECT_TRUE(thread->IsSignaled());
    EXPECT_EQ(thread->GetState(), Thread::NotRunning);
    EXPECT_EQ(thread->GetExitCode(), 7);
    EXPECT_NE(thread->GetThreadId(), 0u);
    EXPECT_NE(thread->GetThreadId(), GetCurrentThreadId());
}

TEST(Thread, StartWhileRunningWaitsForTheEarlierRun) {
    ThreadTestGate gate;
    Ptr<Thread> thread =
        AdoptRef(new Thread(&ThreadTestGatedWork, &gate, 0, Thread::kNoAffinity, Thread::Running));
    while (gate.started.load() == 0)
        ThreadSleep(1);
    EXPECT_EQ(thread->GetState(), Thread::Running);
    std::atomic<bool> restarted{false};
    // Start blocks while the first run lasts, so it is called from a separate thread, leaving this
    // one free to open the gate.
    std::thread restarter([&] { restarted = thread->Start(); });
    gate.open.Set(); // the first run ends; only then may the second begin
    restarter.join();
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(thread->Wait(-1));
    // The gate stays open for the second run. Two finishes with at most one thread inside show
    // that the runs did not overlap.
    EXPECT_EQ(gate.finished.load(), 2);
    EXPECT_EQ(gate.maxInside.load(), 1);
}

TEST(Thread, RefusesStatesOtherThanRunning) {
    // The null data is never dereferenced, because both starts are refused and the function does
    // not run.
    Ptr<Thread> thread = AdoptRef(new Thread(&ThreadTestGatedWork, nullptr));
    EXPECT_FALSE(thread->Start(Thread::NotRunning));
    EXPECT_FALSE(thread->Start(Thread::Suspended));
    EXPECT_EQ(thread->GetState(), Thread::NotRunning);
}

TEST(Thread, NamesTheSystemThreadBeforeAndDuringTheRun) {
    std::atomic<bool> release{false};
    Ptr<NamedWorker> worker = AdoptRef(new NamedWorker);
    worker->release = &release;
    worker->SetThreadName("Rediduduv Renderer"); // longer than the system keeps
    ASSERT_TRUE(worker->Start());
    // Rename only once the thread has read the name it started with.
    while (!worker->started)
        ThreadSleep(1);
    worker->SetThreadName("renamed");
    EXPECT_EQ(ThreadTestNameOf(worker->GetThreadId()), "renamed");
    release = true;
    ASSERT_TRUE(worker->Wait(-1));
    // Linux keeps 15 characters of a thread name, so the 18 given above are cut to these.
    EXPECT_EQ(worker->seenName, "Rediduduv Rende");
    EXPECT_EQ(worker->GetExitCode(), 42);
}

TEST(Thread, ReleasedWhileRunningIsDestroyedByItsOwnFinish) {
    // The counter is static and shared with other tests in the process, so it is reset first.
    NamedWorker::destroyed = 0;
    std::atomic<bool> release{false};
    auto* worker = new NamedWorker;
    worker->release = &release;
    ASSERT_TRUE(worker->Start());
    worker->Release(); // only the running thread holds it now
    EXPECT_EQ(NamedWorker::destroyed.load(), 0);
    release = true;
    // The reference was given up above, so there is no object left to wait on; waiting for all
    // threads also keeps release alive until the worker is done with it.
    WaitForAllThreads();
    EXPECT_EQ(NamedWorker::destroyed.load(), 1);
}

TEST(Thread, ExitEndsTheThreadWithItsCode) {
    Ptr<ExitingWorker> worker = AdoptRef(new ExitingWorker);
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(worker->Wait(-1));
    EXPECT_EQ(worker->GetExitCode(), 13);
    EXPECT_TRUE(worker->unwound);
    EXPECT_FALSE(worker->afterExit);
    worker->Exit(5); // not on the worker's thread: nothing happens
    EXPECT_EQ(worker->GetExitCode(), 13);
}

TEST(Thread, ExitFlagAndHelpers) {
    Ptr<Thread> thread = AdoptRef(new Thread(nullptr, nullptr));
    thread->SetExitFlag(true);
    EXPECT_TRUE(thread->GetExitFlag());
    thread->SetExitFlag(false);
    EXPECT_FALSE(thread->GetExitFlag());
    ASSERT_TRUE(thread->Start()); // no function: the run answers 0
    ASSERT_TRUE(thread->Wait(-1));
    EXPECT_EQ(thread->GetExitCode(), 0);
    EXPECT_GE(GetProcessorCount(), 1u);
    EXPECT_TRUE(ThreadSleep(0));
}

TEST(ThreadList, WaitForAllThreadsReturnsOnlyWhenEveryThreadHasEnded) {
    ThreadTestGate gate;
    std::vector<Ptr<Thread>> threads;
    for (int i = 0; i < 6; ++i)
        threads.push_back(
            AdoptRef(new Thread(&ThreadTestGatedWork, &gate, 0, Thread::kNoAffinity, Thread::Running)));
    // All six are now blocked at the gate, so the live count below cannot miss one that has
    // already ended.
    while (gate.started.load() < 6)
        ThreadSleep(1);
    EXPECT_GE(GetLiveThreadCount(), 6u);
    gate.open.Set();
    WaitForAllThreads();
    EXPECT_EQ(gate.finished.load(), 6);
    EXPECT_EQ(GetLiveThreadCount(), 0u);
    for (auto& t : threads)
        EXPECT_TRUE(t->IsSignaled());
}

TEST(ThreadListDeathTest, KernelStopWaitsForRunningThreads) {
    // This style runs the scenario in a freshly executed child process instead of a bare fork,
    // which matters when threads may already exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto scenario = [] {
        KernelStart();
        static ThreadTestGate gate;
        for (int i = 0; i < 4; ++i) {
            Thread* t = new Thread(&ThreadTestGatedWork, &gate, 0, Thread::kNoAffinity, Thread::Running);
            t->Release(); // the running threads keep themselves alive
        }
        while (gate.started.load() < 4)
            ThreadSleep(1);
        gate.open.Set();
        KernelStop();
        // The exit status carries the verdict to the parent: 0 only if all four finished and none
        // is still counted as live.
        std::exit(gate.finished.load() == 4 && GetLiveThreadCount() == 0 ? 0 : 1);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

namespace {

int32_t ThreadTestRecordProcessors(Thread*, void* data) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A pid of 0 means the calling thread, so this reads the new thread's own processor set.
    sched_getaffinity(0, sizeof(set), &set);
    *static_cast<int*>(data) = CPU_COUNT(&set);
    return 0;
}

} // namespace

// A thread's mask is a preference: the thread may run on every processor its creator may (a pin
// to processor 0 would queue it behind whatever else runs there).
TEST(Thread, AnAffinityMaskDoesNotPinTheThread) {
    // The creator's set is the yardstick, not the machine's processor count, since the test
    // process may itself be restricted.
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof(mine), &mine), 0);
    for (uint32_t mask : {1u, 2u, Thread::kNoAffinity}) {
        // An impossible count, so a thread that never wrote its result would fail the comparison.
        int processors = -1;
        Ptr<Thread> thread =
            AdoptRef(new Thread(&ThreadTestRecordProcessors, &processors, 0, mask, Thread::Running));
        ASSERT_TRUE(thread->Wait(-1));
        EXPECT_EQ(processors, CPU_COUNT(&mine)) << mask;
        // The mask is still reported as given, even though it did not narrow the processor set.
        EXPECT_EQ(thread->GetAffinityMask(), mask);
    }
}
