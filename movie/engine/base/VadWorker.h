// VODUVE, a plain recursive lock in caller memory, and DLG, worker threads that each run one
// posted job at a time; a join before the worker has taken the job runs it on the joining
// thread. The MPEG decoders decode slices in parallel on a pool of them; the engine itself makes
// no thread. Messages go to ERR_Report.
#pragma once

#include <cstdint>

#include "platform/sys/CriticalSection.h"

namespace Rediduduv {

class Thread;
namespace Platform {
class Event;
}

struct VoduveLock {
    Platform::CriticalSection lock;
};

constexpr int32_t kVoduveWorkSize = 48;
constexpr int32_t kDlgWorkSize = 124;

VoduveLock* VODUVE_Create(void* work, int32_t size);
void VODUVE_Destroy(VoduveLock* lock);
int32_t VODUVE_Enter(VoduveLock* lock);
int32_t VODUVE_Leave(VoduveLock* lock);
const char* VODUVE_GetBanner();

using DlgJob = void (*)(void* argument);

#pragma pack(push, 4)
struct DlgWorker {
    int32_t valid;
    int32_t jobPending;
    Thread* thread;
    Platform::Event* wake; // manual reset
    VoduveLock* lock;      // held while a job runs
    unsigned char lockWork[kVoduveWorkSize];
    DlgJob function;
    void* argument;
    int32_t jobNumber; // the last posted, 1..0x7FFFFFFE; 0 before the first
    int32_t started;
    int32_t quit;
    int32_t priority;
    uint64_t affinity;
};
#pragma pack(pop)

static_assert(sizeof(DlgWorker) <= kDlgWorkSize - 3, "a worker fits a work area at any 4-byte offset");

int32_t DLG_InitializeLibrary();
void DLG_FinalizeLibrary();
DlgWorker* DLG_CreateThread(void* work, int32_t size);
void DLG_DestroyThread(DlgWorker* worker);
// The job's number, or -1 while the worker still has a pending job.
int32_t DLG_PostJob(DlgWorker* worker, DlgJob function, void* argument);
void DLG_WaitJob(DlgWorker* worker, int32_t jobNumber);
int32_t DLG_GetThreadPriority(DlgWorker* worker);
void DLG_SetThreadPriority(DlgWorker* worker, int32_t priority);
void DLG_SetThreadAffinity(DlgWorker* worker, uint32_t mask);
int32_t DLG_IsJobPending(DlgWorker* worker);
int32_t DLG_IsJobDone(DlgWorker* worker, int32_t jobNumber);
const char* DLG_GetBanner();

// Seams for the platform's thread settings: raising a priority needs privileges here, so it is
// recorded; the affinity goes to the worker thread. Tests count the calls.
struct DlgPlatform {
    int32_t (*setPriority)(DlgWorker* worker, int32_t priority); // the priority read back
    bool (*setAffinity)(DlgWorker* worker, uint64_t mask);
    uint64_t (*processAffinity)();
};
void DLG_SetPlatform(const DlgPlatform* platform); // null restores the real one

// The runtime wrapper: a use-counted library with one global lock, and bounded text helpers.
int32_t VRW_InitializeLibrary();
void VRW_FinalizeLibrary();
void VRW_EnterGlobalLock();
void VRW_LeaveGlobalLock();
// Copy or append into a buffer of `size` bytes, always terminated; false when cut short.
bool VRW_CopyText(char* out, int32_t size, const char* text);
bool VRW_AppendText(char* out, int32_t size, const char* text);

} // namespace Rediduduv
