// The worker pool: seven DLG threads shared by all handles, 32 parallel slice contexts, the scan
// of a picture's slice start codes into groups, and the job that the workers and the calling
// thread run over the shared list.
#include "movie/mpv/MpvSlicePool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "movie/engine/base/VadWorker.h"

namespace Rediduduv {

namespace {

constexpr int32_t kWorkers = 7;
constexpr int32_t kContexts = 32;
constexpr int32_t kMaxSlices = 150;
// Stands for "not given": in a thread setting it selects the worker's saved default, and in a
// context's processorMask it means no mask has been set, which keeps decoding serial.
constexpr int32_t kUnset = 0x5a5a5a5a;

// A processorIndex of 32 or more marks a worker that gets no jobs; the index only gates posting,
// while affinity comes from the thread settings.
struct SliceWorker {
    DlgWorker* thread;
    int32_t processorIndex;
    alignas(8) uint8_t work[kDlgWorkSize + 8];
};

struct JobArgument {
    MpvSliceContext* context;
    MpvHandle* handle;
};

} // namespace

// One group of slices. The offset counts bytes from the joint's position at the start of the
// picture; -1 in both reached fields means that nothing was decoded.
struct MpvSliceRecord {
    int32_t offset, errors, resumed, firstReached, highestReached;
};

// The lock guards nextSlice, sliceLimit and sliceCount while jobs run. The abort flag is atomic so
// that decoding loops can poll it without the lock.
struct MpvSliceContext {
    int32_t inUse;
    const MpvParallelRoutines* routines;
    int32_t processorMask;
    std::atomic<int32_t> abort;
    int32_t nextSlice, sliceLimit, sliceCount;
    SjMemCopy scanJoint, startJoint;
    MpvSliceRecord records[kMaxSlices];
};

namespace {

struct Pool {
    int32_t uses = 0;
    alignas(8) uint8_t lockArea[48 + 8];
    VoduveLock* lock = nullptr;
    int32_t workerCount = 0;
    SliceWorker workers[kWorkers];
    int32_t defaultAffinity[kWorkers];
    int32_t defaultPriority[kWorkers];
    MpvWorkerThreadSetting settings[kWorkers];
    int32_t settingCount = 0;
    MpvSliceContext contexts[kContexts];
};

Pool g_pool;

// Does nothing when the pool has no lock, as on a single processor.
void Lock() {
    if (g_pool.lock)
        VODUVE_Enter(g_pool.lock);
}

void Unlock() {
    if (g_pool.lock)
        VODUVE_Leave(g_pool.lock);
}

// Runs at the start of each parallel picture, so new settings take effect there and not when they
// are stored.
void ApplyThreadParameters() {
    for (int32_t i = 0; i < g_pool.settingCount && i < kWorkers; ++i) {
        SliceWorker& w = g_pool.workers[i];
        if (!w.thread)
            continue;
        const MpvWorkerThreadSetting& s = g_pool.settings[i];
        DLG_SetThreadAffinity(w.thread, uint32_t(s.affinity == kUnset ? g_pool.defaultAffinity[i] : s.affinity));
        DLG_SetThreadPriority(w.thread, s.priority == kUnset ? g_pool.defaultPriority[i] : s.priority);
    }
}

// A joint's independent copy: memory joints are copied byte for byte (their whole state is in
// the object); other joints cannot be copied and the picture is decoded serially.
bool CanCopy(SjObject* sj) {
    return sj && sj->ops && sj->ops->getUuid && std::memcmp(sj->ops->getUuid(sj), kSjMemUuid, 16) == 0;
}

// Valid only for joints that CanCopy accepts, since the raw bytes are later used in place as a
// joint.
void CopyJoint(SjMemCopy* out, SjObject* sj) {
    VRW_EnterGlobalLock();
    std::memcpy(out->bytes, sj, sizeof out->bytes);
    VRW_LeaveGlobalLock();
}

SjObject* AsJoint(SjMemCopy* copy) {
    return reinterpret_cast<SjObject*>(copy->bytes);
}

// Runs on the workers and on the calling thread alike. Each pass claims one group under the lock
// and decodes it outside, so groups decode concurrently and each record has a single writer.
void Job(void* argument) {
    const JobArgument& a = *static_cast<JobArgument*>(argument);
    MpvSliceContext* x = a.context;
    for (;;) {
        if (x->abort.load(std::memory_order_relaxed))
            return;
        SjMemCopy own;
        Lock();
        const int32_t i = x->nextSlice;
        if (i >= x->sliceLimit || i >= x->sliceCount) {
            Unlock();
            return;
        }
        // Reading from a private copy leaves startJoint at the picture's start, the point from
        // which every group's offset is measured.
        std::memcpy(&own, &x->startJoint, sizeof own);
        MPV_ConsumeBytesFully(AsJoint(&own), 1, x->records[i].offset);
        x->nextSlice = i + 1;
        Unlock();
        MpvSliceResult result;
        x->routines->decodeGroup(a.handle, AsJoint(&own), &result);
        MpvSliceRecord& r = x->records[i];
        r.errors = result.errors + result.clamped;
        r.resumed = result.resumed;
        r.firstReached = result.firstReached;
        r.highestReached = result.highestReached;
        // Ends only this thread's loop; the other threads go on taking groups.
        if (result.complete)
            return;
    }
}

// Walks the records in stream order and conceals the addresses that no group reached; both bounds
// passed to conceal are exclusive. If one group covers 0 to 44 and the next 90 to 134, conceal
// gets 44 and 90, meaning 45 to 89. With last at 1349 the tail call gets 134 and 1350.
void ConcealGaps(MpvSliceContext* x, int32_t last, MpvHandle* h) {
    if (x->abort.load(std::memory_order_relaxed))
        return;
    int32_t reached = -1;
    for (int32_t i = 0; i < x->sliceLimit; ++i) {
        const MpvSliceRecord& r = x->records[i];
        if (r.firstReached == -1 && r.highestReached == -1)
            continue;
        if (reached + 1 < r.firstReached)
            x->routines->conceal(h, reached, r.firstReached);
        if (reached < r.highestReached)
            reached = r.highestReached;
    }
    if (reached < last)
        x->routines->conceal(h, reached, last + 1);
}

} // namespace

// hardware_concurrency may return 0 when the count is unknown; that becomes 1, which keeps the
// pool off.
int32_t MPV_GetProcessorCount() {
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

int32_t MPV_CreateWorkerPool() {
    // The use is counted even on a single processor, so that each create pairs with one destroy;
    // only the first use builds anything.
    if (++g_pool.uses != 1 || MPV_GetProcessorCount() < 2)
        return 0;
    g_pool.lock = VODUVE_Create(g_pool.lockArea, int32_t(sizeof g_pool.lockArea));
    for (MpvSliceContext& c : g_pool.contexts)
        std::memset(static_cast<void*>(&c), 0, sizeof c);
    g_pool.workerCount = kWorkers;
    DLG_InitializeLibrary();
    for (int32_t i = 0; i < kWorkers; ++i) {
        SliceWorker& w = g_pool.workers[i];
        w.thread = DLG_CreateThread(w.work, int32_t(sizeof w.work));
        w.processorIndex = 32;
        // The pool stays usable with the workers made so far, as later steps skip those without a
        // thread.
        if (!w.thread) {
            MPV_ReportError(nullptr, int32_t(kMpvErrWorkerThread));
            break;
        }
        g_pool.defaultAffinity[i] = -1;
        g_pool.defaultPriority[i] = DLG_GetThreadPriority(w.thread);
    }
    return 0;
}

void MPV_DestroyWorkerPool() {
    if (g_pool.uses <= 0) {
        g_pool.uses = 0;
        return;
    }
    // Only the last user tears the pool down.
    if (--g_pool.uses != 0 || MPV_GetProcessorCount() < 2)
        return;
    if (g_pool.lock) {
        VODUVE_Destroy(g_pool.lock);
        g_pool.lock = nullptr;
    }
    for (int32_t i = kWorkers - 1; i >= 0; --i) {
        if (g_pool.workers[i].thread)
            DLG_DestroyThread(g_pool.workers[i].thread);
        g_pool.workers[i].thread = nullptr;
    }
    DLG_FinalizeLibrary();
}

int32_t MPV_GetWorkerPoolUses() {
    return g_pool.uses;
}

// Clamps the count to 0 to 7, so 10 entries store 7, and returns the number stored.
int32_t MPV_SetThreadParameters(int32_t n, const MpvWorkerThreadSetting* settings) {
    const int32_t count = std::clamp(n, 0, kWorkers);
    for (int32_t i = 0; i < count; ++i)
        g_pool.settings[i] = settings[i];
    g_pool.settingCount = count;
    return count;
}

// Null means that no context could be had, and MPV_DecodeSlicesParallel then leaves the picture
// unhandled. The lock keeps two handles from claiming the same context.
MpvSliceContext* MPV_TakeSliceContext() {
    if (MPV_GetProcessorCount() < 2 || !g_pool.lock)
        return nullptr;
    Lock();
    for (MpvSliceContext& c : g_pool.contexts) {
        if (c.inUse)
            continue;
        std::memset(static_cast<void*>(&c), 0, sizeof c);
        c.inUse = 1;
        c.processorMask = kUnset;
        Unlock();
        return &c;
    }
    Unlock();
    MPV_ReportError(nullptr, int32_t(kMpvErrNoSliceContext));
    return nullptr;
}

void MPV_ReleaseSliceContext(MpvSliceContext* context) {
    if (context)
        context->inUse = 0;
}

// Gives each worker the next set bit of the mask, using at most one processor fewer than the
// machine has, since the calling thread decodes too. With 4 processors and mask 0b1010, workers 0
// and 1 get 1 and 3, and the rest get 32, 33 and so on, hence the tests for 32 or more. The
// indices are shared by all contexts.
void MPV_SetWorkerCpuMask(MpvSliceContext* context, int32_t mask) {
    if (!context || mask == context->processorMask)
        return;
    context->processorMask = mask;
    const int32_t limit = MPV_GetProcessorCount() - 1;
    int32_t bit = 0, used = 0;
    for (int32_t k = 0; k < kWorkers; ++k) {
        int32_t j = bit;
        while (j < 32 && !(used < limit && (uint32_t(mask) >> j) & 1u))
            ++j;
        if (j < 32)
            ++used;
        g_pool.workers[k].processorIndex = j;
        bit = j + 1;
    }
}

int32_t MPV_GetWorkerProcessorIndex(int32_t worker) {
    return worker >= 0 && worker < kWorkers ? g_pool.workers[worker].processorIndex : 32;
}

// The abort holds until MPV_ResumeParallelSlices; pictures started in between hand out no groups.
int32_t MPV_AbortParallelSlices(MpvSliceContext* context) {
    if (!context)
        return 0;
    context->abort.store(1, std::memory_order_relaxed);
    Lock();
    context->nextSlice = kMaxSlices;
    Unlock();
    return 0;
}

void MPV_ResumeParallelSlices(MpvSliceContext* context) {
    if (!context)
        return;
    Lock();
    context->abort.store(0, std::memory_order_relaxed);
    context->nextSlice = 0;
    Unlock();
}

// With handled left at 0 the caller has to decode the picture serially, and the joint has not been
// moved. The return value is 0 in every case.
int32_t MPV_DecodeSlicesParallel(MpvSliceContext* x, SjObject* sj, MpvParallelRequest* request) {
    request->handled = 0;
    request->errors = 0;
    request->resumed = 0;
    if (!x || x->processorMask == 0 || x->processorMask == kUnset || !CanCopy(sj))
        return 0;
    request->handled = 1;
    ApplyThreadParameters();
    x->routines = request->routines;
    // The hand-out fields are the lock's: a stop request may set them from another thread.
    Lock();
    x->nextSlice = x->abort.load(std::memory_order_relaxed) ? kMaxSlices : 0;
    x->sliceLimit = kMaxSlices;
    x->sliceCount = 0;
    Unlock();
    CopyJoint(&x->scanJoint, sj);
    CopyJoint(&x->startJoint, sj);
    SjObject* scan = AsJoint(&x->scanJoint);
    // Offsets are this total minus what remains: 10000 bytes at the start and 9400 at a start code
    // give offset 600.
    const int32_t total = scan->ops->getNumData(scan, 1);
    int32_t last = 0;
    request->startCodes = 0;
    for (;;) {
        if (x->abort.load(std::memory_order_relaxed))
            return 0;
        int32_t code = 0;
        if (!(MPV_SeekStartCodeValue(scan, &code) & kMpvClassSlice))
            break;
        ++request->startCodes;
        // Consecutive slices with the same code share a group, so codes 1, 1, 2, 3, 3 make three
        // groups but count as five start codes.
        if (code != last) {
            last = code;
            if (x->sliceCount >= kMaxSlices) {
                ++request->errors;
                break;
            }
            x->records[x->sliceCount++] =
                MpvSliceRecord{total - scan->ops->getNumData(scan, 1), 0, 0, -1, -1};
        }
        // Steps over the start code, or the next search would find it again.
        MPV_ConsumeBytes(scan, 1, 4);
    }
    Lock();
    x->sliceLimit = x->sliceCount;
    Unlock();
    MpvHandle* contexts[kWorkers] = {};
    JobArgument arguments[kWorkers];
    // The job numbers stay with this call: handles decoding on other threads post to the same
    // workers, and a number kept in the shared worker record would be overwritten by theirs, so
    // this call could return while a worker still reads its arguments.
    int32_t jobs[kWorkers];
    for (int32_t i = 0; i < kWorkers; ++i) {
        SliceWorker& w = g_pool.workers[i];
        jobs[i] = -1;
        if (!w.thread || w.processorIndex >= 32)
            continue;
        contexts[i] = request->routines->threadContext(request->handle, i + 1);
        arguments[i] = JobArgument{x, contexts[i]};
        jobs[i] = DLG_PostJob(w.thread, Job, &arguments[i]);
    }
    // The calling thread works through the same list, so the picture gets decoded even if no
    // worker was given a job.
    JobArgument own{x, request->handle};
    Job(&own);
    // Entries for workers without a job are null, and stop is called with those as well.
    if (x->abort.load(std::memory_order_relaxed))
        for (MpvHandle* c : contexts)
            request->routines->stop(c);
    // The arguments live on this stack and the records are read next, so every posted job must end
    // first.
    for (int32_t i = 0; i < kWorkers; ++i)
        if (jobs[i] >= 0)
            DLG_WaitJob(g_pool.workers[i].thread, jobs[i]);
    // Moves the caller's joint as far as the scan went, past the slices just decoded from copies.
    MPV_ConsumeBytesFully(sj, 1, total - scan->ops->getNumData(scan, 1));
    ConcealGaps(x, request->lastMacroblockAddress, request->handle);
    for (int32_t i = 0; i < x->sliceLimit; ++i) {
        request->errors += x->records[i].errors;
        request->resumed += x->records[i].resumed;
    }
    return 0;
}

} // namespace Rediduduv
