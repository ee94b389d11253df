/*
 * Supplies a lock built in caller memory, threads that take one posted job at a time, and a
 * use-counted global lock with bounded text helpers. DLG_PostJob stores a job under the worker's
 * lock and sets its event; ThreadMain wakes and runs it through RunJob, unless DLG_WaitJob gets
 * the lock first and runs it on the calling thread. DLG_InitializeLibrary comes before the other
 * DLG calls, since it creates the library lock that LibraryHold takes.
 */
#include "movie/engine/base/VadWorker.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kernel/ref/Ptr.h"
#include "kernel/thread/Thread.h"
#include "movie/engine/base/VadErr.h"
#include "platform/sys/Event.h"
#include "platform/sys/SysThread.h"

namespace Rediduduv {

namespace {

const char kVoduveBanner[] = "\nVAD VRS/PCx64 Ver.1.06 Build:Jun  1 2016 13:19:05\n";
const char kDlgBanner[] = "\nVAD DLG/PCx64 Ver.1.22 Build:Jun  1 2016 13:19:05\n";
std::atomic<const char*> voduveBanner{nullptr}, dlgBanner{nullptr};

std::atomic<int32_t> dlgUses{0};
alignas(8) unsigned char dlgLockArea[kVoduveWorkSize];
std::atomic<VoduveLock*> dlgLock{nullptr};

std::atomic<int32_t> vrwUses{0};
alignas(8) unsigned char vrwLockArea[kVoduveWorkSize];
std::atomic<VoduveLock*> vrwLock{nullptr};

int32_t RealSetPriority(DlgWorker*, int32_t priority) {
    // Raising a thread's priority needs privileges here: the value is kept, not applied.
    return priority;
}

bool RealSetAffinity(DlgWorker* worker, uint64_t mask) {
    return worker->thread && Platform::SetSysThreadAffinity(worker->thread->GetThreadId(), mask);
}

const DlgPlatform kRealPlatform{RealSetPriority, RealSetAffinity, Platform::ProcessAffinityMask};
std::atomic<const DlgPlatform*> platform{&kRealPlatform};

// Every DLG call but the library's own set-up holds the library lock.
struct LibraryHold {
    // Read once and kept, so the destructor leaves the same lock the constructor entered even if
    // dlgLock changes in between.
    VoduveLock* lock = dlgLock.load();
    LibraryHold() {
        if (lock)
            VODUVE_Enter(lock);
    }
    ~LibraryHold() {
        if (lock)
            VODUVE_Leave(lock);
    }
};

// The valid mark is set last by DLG_CreateThread and wiped by DLG_DestroyThread. A failed check
// has already been reported, so callers just return.
bool Check(DlgWorker* worker) {
    if (!worker) {
        ERR_Report("NULL pointer is passed.");
        return false;
    }
    if (worker->valid != 1) {
        ERR_Report("Invalid handle is passed.");
        return false;
    }
    return true;
}

// Runs the pending job with the worker's lock held throughout. Of ThreadMain and DLG_WaitJob, the
// second to arrive finds jobPending at 0 and does nothing. A null function is simply marked done.
void RunJob(DlgWorker* worker) {
    VODUVE_Enter(worker->lock);
    if (worker->jobPending) {
        if (worker->function)
            worker->function(worker->argument);
        worker->jobPending = 0;
    }
    VODUVE_Leave(worker->lock);
}

int32_t ThreadMain(Thread*, void* user) {
    auto* worker = static_cast<DlgWorker*>(user);
    std::atomic_ref<int32_t>(worker->started).store(1);
    for (;;) {
        worker->wake->Wait(-1);
        // The reset must come before the look at quit and the job: a Set that arrives later then
        // brings the loop round again. Resetting after RunJob could wipe out the wake-up of a job
        // posted just before it.
        worker->wake->Reset();
        if (std::atomic_ref<int32_t>(worker->quit).load())
            return 0;
        RunJob(worker);
    }
}

} // namespace

VoduveLock* VODUVE_Create(void* work, int32_t size) {
    voduveBanner.store(kVoduveBanner, std::memory_order_relaxed);
    if (!work) {
        ERR_Report("VODUVE_Create : Illegal parameter is passed.");
        return nullptr;
    }
    if (size < kVoduveWorkSize) {
        ERR_Report("VODUVE_Create : Work area size is too short.");
        return nullptr;
    }
    std::memset(work, 0, size_t(size));
    // Rounds up to a multiple of 8: 0x1004 becomes 0x1008, and 0x1008 stays. The lock may
    // therefore start past `work`, so callers must keep the returned pointer for the other calls.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(work) + 7) & ~uintptr_t(7);
    return new (reinterpret_cast<void*>(start)) VoduveLock{};
}

void VODUVE_Destroy(VoduveLock* lock) {
    if (!lock) {
        ERR_Report("VODUVE_Destroy : NULL pointer is passed.");
        return;
    }
    lock->~VoduveLock();
    std::memset(static_cast<void*>(lock), 0, sizeof(VoduveLock));
}

int32_t VODUVE_Enter(VoduveLock* lock) {
    if (!lock) {
        ERR_Report("VODUVE_Enter : NULL pointer is passed.");
        return -1;
    }
    lock->lock.Enter();
    return 0;
}

int32_t VODUVE_Leave(VoduveLock* lock) {
    if (!lock) {
        ERR_Report("VODUVE_Leave : NULL pointer is passed.");
        return -1;
    }
    lock->lock.Leave();
    return 0;
}

const char* VODUVE_GetBanner() {
    return voduveBanner.load(std::memory_order_relaxed);
}

int32_t DLG_InitializeLibrary() {
    dlgBanner.store(kDlgBanner, std::memory_order_relaxed);
    if (dlgUses.fetch_add(1) == 0)
        dlgLock.store(VODUVE_Create(dlgLockArea, kVoduveWorkSize));
    return 0;
}

void DLG_FinalizeLibrary() {
    if (dlgUses.fetch_sub(1) == 1) {
        // The pointer is taken out before the lock is destroyed, so a LibraryHold made afterwards
        // finds null.
        if (VoduveLock* lock = dlgLock.exchange(nullptr))
            VODUVE_Destroy(lock);
    }
}

DlgWorker* DLG_CreateThread(void* work, int32_t size) {
    LibraryHold hold;
    if (!work) {
        ERR_Report("NULL pointer is passed.");
        return nullptr;
    }
    if (size < kDlgWorkSize) {
        ERR_Report("Work area size is too short.");
        return nullptr;
    }
    // Rounding to 4 bytes can skip up to 3: an area at 0x1001 starts the worker at 0x1004. The
    // size asked for above leaves room for that.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(work) + 3) & ~uintptr_t(3);
    auto* worker = reinterpret_cast<DlgWorker*>(start);
    std::memset(static_cast<void*>(worker), 0, sizeof(DlgWorker));
    worker->wake = new (std::nothrow) Platform::Event(true, false);
    if (!worker->wake) {
        ERR_Report("E2004112601 : Can not create wait event.");
        return nullptr;
    }
    worker->lock = VODUVE_Create(worker->lockWork, kVoduveWorkSize);
    if (!worker->lock) {
        ERR_Report("E2004112602 : Can not create critical section.");
        delete worker->wake;
        worker->wake = nullptr;
        return nullptr;
    }
    Ptr<Thread> thread = AdoptRef(new Thread(ThreadMain, worker));
    if (!thread || !thread->Start()) {
        ERR_Report("E2004112603 : Can not create thread.");
        delete worker->wake;
        VODUVE_Destroy(worker->lock);
        std::memset(static_cast<void*>(worker), 0, sizeof(DlgWorker));
        return nullptr;
    }
    thread->SetThreadName("VAD_DLG");
    worker->thread = thread.Get();
    // The local Ptr gives up its reference on return; this one keeps the thread object alive until
    // DLG_DestroyThread releases it.
    worker->thread->AddRef();
    // The worker is ready once its thread runs.
    while (!std::atomic_ref<int32_t>(worker->started).load())
        thread->Wait(1);
    worker->priority = Thread::NormalPriority;
    // All 64 bits set can't equal a 32-bit mask, so the first DLG_SetThreadAffinity call goes on
    // to the platform instead of being taken for a repeat.
    worker->affinity = ~uint64_t(0);
    worker->valid = 1;
    return worker;
}

// Finishes the last job, stops the thread, then frees what it used. The library lock is already
// held when DLG_WaitJob takes it again, which works because the lock is recursive.
void DLG_DestroyThread(DlgWorker* worker) {
    LibraryHold hold;
    if (!Check(worker))
        return;
    DLG_WaitJob(worker, worker->jobNumber);
    // Quit must be set before the event: woken the other way round, the thread could see 0, go
    // back to waiting and leave the join below waiting for good.
    std::atomic_ref<int32_t>(worker->quit).store(1);
    worker->wake->Set();
    worker->thread->Wait(-1);
    worker->thread->Release();
    delete worker->wake;
    VODUVE_Destroy(worker->lock);
    std::memset(static_cast<void*>(worker), 0, sizeof(DlgWorker));
}

// Since RunJob holds the worker's lock, a post made from another thread during a job waits for it
// to finish and is then accepted. It is refused while the last job is still marked pending.
int32_t DLG_PostJob(DlgWorker* worker, DlgJob function, void* argument) {
    LibraryHold hold;
    if (!Check(worker))
        return -1;
    VODUVE_Enter(worker->lock);
    if (worker->jobPending) {
        VODUVE_Leave(worker->lock);
        return -1;
    }
    worker->function = function;
    worker->argument = argument;
    worker->jobPending = 1;
    // Wraps from 0x7FFFFFFE to 1, so a job's number is never 0, the value before the first post,
    // nor negative like the failure result.
    worker->jobNumber = worker->jobNumber == 0x7FFFFFFE ? 1 : worker->jobNumber + 1;
    const int32_t number = worker->jobNumber;
    VODUVE_Leave(worker->lock);
    worker->wake->Set();
    return number;
}

// Makes sure the numbered job is over. Only the newest job can be pending, because a post is
// refused until the one before has run, so another number returns at once.
void DLG_WaitJob(DlgWorker* worker, int32_t jobNumber) {
    LibraryHold hold;
    if (!Check(worker))
        return;
    VODUVE_Enter(worker->lock);
    const bool pending = jobNumber == worker->jobNumber && worker->jobPending;
    VODUVE_Leave(worker->lock);
    if (!pending)
        return;
    worker->wake->Set();
    // Whoever takes the worker's lock first runs the job: a worker already running it holds the
    // lock until it is done, and then nothing is pending here.
    RunJob(worker);
}

int32_t DLG_GetThreadPriority(DlgWorker* worker) {
    LibraryHold hold;
    return Check(worker) ? worker->priority : 0;
}

void DLG_SetThreadPriority(DlgWorker* worker, int32_t priority) {
    LibraryHold hold;
    if (!Check(worker) || priority == worker->priority)
        return;
    worker->priority = platform.load()->setPriority(worker, priority);
}

void DLG_SetThreadAffinity(DlgWorker* worker, uint32_t mask) {
    LibraryHold hold;
    if (!Check(worker) || uint64_t(mask) == worker->affinity)
        return;
    const DlgPlatform* p = platform.load();
    // Only processors the process may use are kept: 0xFF against 0x0F gives 0x0F. An empty result
    // or a refusal leaves the old mask recorded.
    const uint64_t applied = uint64_t(mask) & p->processAffinity();
    if (applied != 0 && p->setAffinity(worker, applied))
        worker->affinity = applied;
}

int32_t DLG_IsJobPending(DlgWorker* worker) {
    LibraryHold hold;
    if (!Check(worker))
        return -1;
    VODUVE_Enter(worker->lock);
    const int32_t pending = worker->jobPending;
    VODUVE_Leave(worker->lock);
    return pending;
}

int32_t DLG_IsJobDone(DlgWorker* worker, int32_t jobNumber) {
    LibraryHold hold;
    if (!Check(worker))
        return -1;
    VODUVE_Enter(worker->lock);
    const int32_t done = jobNumber != worker->jobNumber || !worker->jobPending;
    VODUVE_Leave(worker->lock);
    return done;
}

const char* DLG_GetBanner() {
    return dlgBanner.load(std::memory_order_relaxed);
}

void DLG_SetPlatform(const DlgPlatform* p) {
    platform.store(p ? p : &kRealPlatform);
}

int32_t VRW_InitializeLibrary() {
    if (vrwUses.fetch_add(1) == 0) {
        VoduveLock* lock = VODUVE_Create(vrwLockArea, kVoduveWorkSize);
        if (!lock) {
            ERR_Report("E2006101804 : Failed to create critical section.");
            return -1;
        }
        vrwLock.store(lock);
    }
    return 0;
}

void VRW_FinalizeLibrary() {
    if (vrwUses.fetch_sub(1) == 1) {
        if (VoduveLock* lock = vrwLock.exchange(nullptr))
            VODUVE_Destroy(lock);
    }
}

void VRW_EnterGlobalLock() {
    VoduveLock* lock = vrwLock.load();
    if (!lock || VODUVE_Enter(lock) != 0)
        ERR_Report(
            "E2006022403 : The function has been executed before initialization (or after finalization).");
}

void VRW_LeaveGlobalLock() {
    VoduveLock* lock = vrwLock.load();
    if (!lock || VODUVE_Leave(lock) != 0)
        ERR_Report(
            "E2006022404 : The function has been executed before initialization (or after finalization).");
}

bool VRW_CopyText(char* out, int32_t size, const char* text) {
    if (!out || size <= 0)
        return false;
    out[0] = '\0';
    return VRW_AppendText(out, size, text);
}

bool VRW_AppendText(char* out, int32_t size, const char* text) {
    if (!out || size <= 0)
        return false;
    size_t used = strnlen(out, size_t(size));
    if (used >= size_t(size)) {
        out[size - 1] = '\0';
        return false;
    }
    const size_t length = text ? std::strlen(text) : 0;
    const size_t room = size_t(size) - 1 - used;
    // One byte is kept for the terminator. With size 8, "abc" in the buffer and "defgh" to add,
    // used is 3, room 4 and length 5, so n is 4: the buffer holds "abcdefg" and the result is
    // false.
    const size_t n = length < room ? length : room;
    std::memcpy(out + used, text, n);
    out[used + n] = '\0';
    return n == length;
}

} // namespace Rediduduv
