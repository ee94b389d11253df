// Thread start, the thread procedure and its finish step, and the process-wide thread list that
// kernel shutdown waits on.
#include "kernel/thread/Thread.h"

#include <cstring>
#include <new>

#include "kernel/thread/Atomic.h"
#include "kernel/thread/ConditionVariable.h"
#include "kernel/container/HashSet.h"
#include "kernel/Kernel.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Mutex.h"
#include "kernel/thread/SideStacks.h"
#include "platform/sys/Clock.h"
#include "platform/sys/SysThread.h"

namespace Rediduduv {

namespace {

// The Thread whose work runs on the calling thread, if any.
thread_local Thread* threadCurrent = nullptr;

// Thrown by Thread::Exit and caught by the thread procedure: the run's frames unwind before
// waiters hear that the thread has finished.
struct ThreadExitUnwind {};

// Guarded by its recursive mutex; emptying the set wakes the waiters of WaitForAllThreads.
struct ThreadListData {
    Mutex mutex{true, false};
    ConditionVariable condition;
    HashSet<Thread*> threads;
    uint32_t creatorId = 0;
    bool exists = false;
};

// Never destroyed: a finishing thread may still be leaving the list's mutex while the process
// ends. Only the set's block comes from the heaps, and WaitForAllThreads frees it.
ThreadListData& ThreadListGet() {
    alignas(ThreadListData) static unsigned char storage[sizeof(ThreadListData)];
    static ThreadListData* list = new (storage) ThreadListData;
    return *list;
}

bool ThreadListAdd(Thread* thread) {
    ThreadListData& list = ThreadListGet();
    MutexLocker guard(&list.mutex);
    if (!list.exists) {
        list.exists = true;
        list.creatorId = GetCurrentThreadId();
        SetKernelWaitForThreadsHook(&WaitForAllThreads);
    }
    return list.threads.Add(thread);
}

void ThreadListRemove(Thread* thread) {
    ThreadListData& list = ThreadListGet();
    MutexLocker guard(&list.mutex);
    list.threads.Remove(thread);
    if (list.threads.IsEmpty())
        list.condition.NotifyAll();
}

// Nice values standing for time-critical, highest, above normal, normal, below normal,
// lowest and idle.
int ThreadNiceOf(int32_t priority) {
    static const int kNice[] = {-15, -10, -5, 0, 5, 10, 19};
    return priority >= 0 && priority < 7 ? kNice[priority] : 0;
}

} // namespace

Thread::Thread(const CreateParams& params)
    : Waitable(true), function_(params.function), userData_(params.userData), stackSize_(params.stackSize),
      affinityMask_(params.affinityMask), priority_(params.priority) {
    if (params.initialState != NotRunning)
        Start(params.initialState);
}

Thread::Thread(ThreadFunction function, void* userData, size_t stackSize, uint32_t affinityMask,
               int32_t initialState)
    : Waitable(true), function_(function), userData_(userData), stackSize_(stackSize),
      affinityMask_(affinityMask) {
    if (initialState != NotRunning)
        Start(initialState);
}

Thread::Thread(size_t stackSize, uint32_t affinityMask)
    : Waitable(true), stackSize_(stackSize), affinityMask_(affinityMask) {}

Thread::~Thread() = default;

bool Thread::IsSignaled() const {
    return (AtomicLoad(&flags_) & kFinishedFlag) != 0;
}

int32_t Thread::Run() {
    return function_ ? function_(this, userData_) : 0;
}

bool Thread::Start(int32_t initialState) {
    if (initialState == NotRunning)
        return false;
    if (initialState != Running) {
        // A suspended start has no counterpart among POSIX threads.
        LogKernelError("Thread::Start: initial state %d is not supported\n", int(initialState));
        return false;
    }
    for (;;) {
        int32_t flags = AtomicLoad(&flags_);
        if ((flags & kRunningFlag) || AtomicLoad(&suspendCount_) > 0) {
            // The earlier run must end first; a thread cannot wait for itself.
            if (threadCurrent == this || !Wait(-1))
                return false;
            continue;
        }
        if (AtomicCompareExchange(&flags_, flags, kRunningFlag))
            break;
    }
    AddRef(); // held by the running thread until its work has finished
    if (!ThreadListAdd(this)) {
        LogKernelError("Thread::Start: no memory for the thread list\n");
        AtomicStore(&flags_, 0);
        Release();
        return false;
    }
    AtomicStore(&exitCode_, 0);
    AtomicStore(&suspendCount_, 0);
    AtomicStore(&threadId_, 0);
    if (!Platform::StartSysThread(&Thread::ThreadProc, this, stackSize_)) {
        LogKernelError("Thread::Start: the system could not start a thread\n");
        AtomicStore(&flags_, 0);
        ThreadListRemove(this);
        Release();
        return false;
    }
    return true;
}

void Thread::ThreadProc(void* arg) {
    Thread* self = static_cast<Thread*>(arg);
    threadCurrent = self;
    if (self->affinityMask_ != kNoAffinity)
        Platform::PreferCurrentThreadProcessors(self->affinityMask_); // a preference, not a pin
    Platform::SetCurrentThreadNice(ThreadNiceOf(self->priority_));    // raising needs privileges: best effort
    uint32_t tid = Platform::CurrentSysThreadId();
    AtomicStore(&self->threadId_, int32_t(tid));
    {
        ScopedLock guard(&self->nameLock_);
        self->liveThreadId_ = tid;
        if (self->name_[0])
            Platform::SetCurrentThreadName(self->name_);
    }
    self->ChangeFlags(kStartSuspendedFlag, 0);
    try {
        AtomicStore(&self->exitCode_, self->Run());
    } catch (const ThreadExitUnwind&) {
        // Exit stored the code.
    }
    self->Finish();
}

void Thread::Finish() {
    {
        ScopedLock guard(&nameLock_);
        liveThreadId_ = 0;
    }
    threadCurrent = nullptr;
    Thread* key = this;
    {
        HandlerHold hold(this); // the handlers outlive this object, which the Release may destroy
        ChangeFlags(kRunningFlag, kFinishedFlag);
        Release();
        hold.Call();
    }
    ThreadListRemove(key);
}

void Thread::Exit(int32_t exitCode) {
    if (threadCurrent != this)
        return;
    OnExit();
    AtomicStore(&exitCode_, exitCode);
    throw ThreadExitUnwind{};
}

void Thread::SetThreadName(const char* name) {
    ScopedLock guard(&nameLock_);
    size_t n = name ? strnlen(name, sizeof(name_) - 1) : 0;
    memcpy(name_, name ? name : "", n);
    name_[n] = '\0';
    if (liveThreadId_ == 0)
        return; // applied when the thread starts
    if (threadCurrent == this)
        Platform::SetCurrentThreadName(name_);
    else
        Platform::SetSysThreadName(liveThreadId_, name_);
}

int32_t Thread::GetState() const {
    if (AtomicLoad(&suspendCount_) > 0)
        return Suspended;
    return (AtomicLoad(&flags_) & kRunningFlag) ? Running : NotRunning;
}

void Thread::SetExitFlag(bool exit) {
    if (exit)
        ChangeFlags(0, kExitRequestedFlag);
    else
        ChangeFlags(kExitRequestedFlag, 0);
}

bool Thread::GetExitFlag() const {
    return (AtomicLoad(&flags_) & kExitRequestedFlag) != 0;
}

bool Thread::IsRunning() const {
    return (AtomicLoad(&flags_) & kRunningFlag) != 0;
}

uint32_t Thread::GetThreadId() const {
    return uint32_t(AtomicLoad(&threadId_));
}

int32_t Thread::GetExitCode() const {
    return AtomicLoad(&exitCode_);
}

void Thread::ChangeFlags(int32_t clear, int32_t set) {
    for (;;) {
        int32_t flags = AtomicLoad(&flags_);
        if (AtomicCompareExchange(&flags_, flags, (flags & ~clear) | set))
            return;
    }
}

uint32_t GetProcessorCount() {
    return Platform::SysProcessorCount();
}

uint32_t GetCurrentThreadId() {
    return Platform::CurrentSysThreadId();
}

size_t GetThreadStackLeft() {
    // The frame's own address: a local may live on the address sanitizer's stand-in stack.
    auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // A run on a side stack has that stack's room, not what its thread's own stack has left.
    if (uintptr_t side = CurrentSideStackLow())
        return at > side ? size_t(at - side) : 0;
    // The look-up reads the process's maps for the main thread: once per thread is enough.
    static thread_local uintptr_t low = Platform::CurrentThreadStackLow();
    return low != 0 && at > low ? size_t(at - low) : 0;
}

bool ThreadSleep(uint32_t milliseconds) {
    Platform::SleepMilliseconds(milliseconds);
    return true;
}

bool ThreadSleepSeconds(uint32_t seconds) {
    return ThreadSleep(seconds * 1000);
}

void WaitForAllThreads() {
    ThreadListData& list = ThreadListGet();
    MutexLocker guard(&list.mutex);
    if (!list.exists)
        return;
    // Called on a listed thread, it can only wait for the others.
    size_t own = threadCurrent && list.threads.Contains(threadCurrent) ? 1 : 0;
    while (list.threads.GetSize() > own)
        list.condition.Wait(&list.mutex, -1);
    if (own)
        return; // the caller's own entry keeps the list
    list.threads.Clear();
    list.exists = false;
}

size_t GetLiveThreadCount() {
    ThreadListData& list = ThreadListGet();
    MutexLocker guard(&list.mutex);
    return list.threads.GetSize();
}

} // namespace Rediduduv
