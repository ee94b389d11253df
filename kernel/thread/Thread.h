// Thread: the player's thread object, a Waitable that becomes signalled when its work has
// finished. Every started thread is kept in the process-wide thread list until it ends, and the
// kernel's shutdown waits for that list to empty (WaitForAllThreads).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/thread/Lock.h"
#include "kernel/thread/Waitable.h"

namespace Rediduduv {

// Flags change through compare-exchange loops, so any thread may read them; the name and the
// id used for naming are guarded by the thread's own Lock. The object lives until its last
// reference goes: the running thread holds one from Start until its work has finished.
class Thread : public Waitable {
public:
    using ThreadFunction = int32_t (*)(Thread* thread, void* userData);

    enum ThreadState : int32_t { NotRunning = 0, Running = 1, Suspended = 2 };
    enum ThreadPriority : int32_t {
        TimeCriticalPriority = 0,
        HighestPriority = 1,
        AboveNormalPriority = 2,
        NormalPriority = 3,
        BelowNormalPriority = 4,
        LowestPriority = 5,
        IdlePriority = 6
    };
    static constexpr uint32_t kNoAffinity = 0xFFFFFFFFu;

    struct CreateParams {
        ThreadFunction function = nullptr;
        void* userData = nullptr;
        size_t stackSize = 0;
        uint32_t affinityMask = kNoAffinity;
        int32_t initialState = NotRunning; // Running starts the thread at construction
        int32_t priority = NormalPriority;
    };

    explicit Thread(const CreateParams& params);
    Thread(ThreadFunction function, void* userData, size_t stackSize = 0, uint32_t affinityMask = kNoAffinity,
           int32_t initialState = NotRunning);
    // For classes that override Run.
    Thread(size_t stackSize, uint32_t affinityMask);
    ~Thread() override;

    // True once the work has finished.
    bool IsSignaled() const override;
    AcquireInterface* GetAcquireInterface() override { return &acquire_; }

    // Calls the thread function with this thread and the user data; 0 without a function.
    virtual int32_t Run();
    virtual void OnExit() {}
    // Starts the work (initialState Running); a thread still running is waited for first. False
    // when the state is not Running, the earlier run cannot be waited for, or the system refuses.
    virtual bool Start(int32_t initialState = Running);
    // Ends the calling thread, which must be this one: the run's frames unwind (by an exception
    // private to Thread, which Run code must let through), then the thread finishes with the
    // exit code. Called from another thread it does nothing.
    virtual void Exit(int32_t exitCode);
    // Names the operating-system thread (now when running, else when it starts).
    virtual void SetThreadName(const char* name);

    // Suspended while suspended, else Running while the work runs, else NotRunning.
    int32_t GetState() const;
    // A request to stop, for Run implementations that poll it.
    void SetExitFlag(bool exit);
    bool GetExitFlag() const;
    bool IsRunning() const;
    bool IsFinished() const { return IsSignaled(); }
    // The id of the thread that runs the work (0 before it has started).
    uint32_t GetThreadId() const;
    int32_t GetExitCode() const;
    int32_t GetPriority() const { return priority_; }
    size_t GetStackSize() const { return stackSize_; }
    uint32_t GetAffinityMask() const { return affinityMask_; }

private:
    enum : int32_t {
        kRunningFlag = 0x1,
        kFinishedFlag = 0x2,
        kStartSuspendedFlag = 0x8,
        kExitRequestedFlag = 0x10
    };

    class ThreadAcquire : public AcquireInterface {
    public:
        explicit ThreadAcquire(Thread* thread) : thread_(thread) {}
        bool CanAcquire() override { return thread_->IsSignaled(); }
        bool TryAcquire() override { return thread_->IsSignaled(); }
        bool CommitAcquire() override { return true; }
        bool CancelAcquire() override { return true; }

    private:
        Thread* thread_;
    };

    static void ThreadProc(void* arg);
    void ChangeFlags(int32_t clear, int32_t set);
    // The end of a run, on the thread itself: finished, reference dropped, waiters released,
    // out of the thread list. The object may be gone when this returns.
    void Finish();

    ThreadAcquire acquire_{this};
    ThreadFunction function_ = nullptr;
    void* userData_ = nullptr;
    volatile int32_t flags_ = 0;
    volatile int32_t suspendCount_ = 0;
    size_t stackSize_ = 0;
    uint32_t affinityMask_ = kNoAffinity;
    int32_t priority_ = NormalPriority;
    volatile int32_t threadId_ = 0;
    volatile int32_t exitCode_ = 0;

    Lock nameLock_;
    char name_[64] = {};
    uint32_t liveThreadId_ = 0; // set while the system thread runs, for naming it from outside
};

// Processors the system reports.
uint32_t GetProcessorCount();
uint32_t GetCurrentThreadId();
// Bytes of stack left below the caller's frame on the calling thread (looked up once per thread),
// or on the side stack it runs on (SideStacks); 0 when the system does not say.
size_t GetThreadStackLeft();
bool ThreadSleep(uint32_t milliseconds);
bool ThreadSleepSeconds(uint32_t seconds);
// Blocks until every thread started through Thread::Start has ended, then frees the list.
// Kernel shutdown runs it (installed as the kernel's wait-for-threads hook by the first Start).
void WaitForAllThreads();
// Threads started through Thread::Start that have not ended yet.
size_t GetLiveThreadCount();

} // namespace Rediduduv
