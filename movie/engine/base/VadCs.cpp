/*
 * Places a recursive lock in memory the caller owns and keeps the holder's thread id and nesting
 * count beside it. Enter writes them after it has the platform lock, and Leave checks them before
 * it touches that lock. Mismatched or null calls are reported through vadErr and leave the lock as
 * it was.
 */
#include "movie/engine/base/VadCs.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kernel/thread/Thread.h"
#include "movie/engine/base/VadErr.h"

namespace Rediduduv {

namespace {

std::atomic<const char*> csBanner{nullptr};
const char kCsBanner[] = "\nVAD Critical Section/PCx64 Ver.1.00.13 Build:Jun  1 2016 13:17:53\n";

// The id asks the system each time; the locks are entered around every decode step.
uint32_t ThisThreadId() {
    thread_local const uint32_t id = uint32_t(GetCurrentThreadId());
    return id;
}

} // namespace

VadCs* vadCs_Create(void* work, int32_t size) {
    csBanner.store(kCsBanner, std::memory_order_relaxed);
    if (!work || size < 0) {
        vadErr_NotifyMessage(kVadErrLevelError, "E2006081802:InitializeCriticalSection function has failed.");
        return nullptr;
    }
    std::memset(work, 0, size_t(size));
    // Work at 0x1004 gives a start of 0x1008, so the area must hold those 4 skipped bytes besides
    // the structure.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(work) + 7) & ~uintptr_t(7);
    if (start + sizeof(VadCs) > reinterpret_cast<uintptr_t>(work) + uintptr_t(size)) {
        vadErr_NotifyMessage(kVadErrLevelError, "E2006081802:InitializeCriticalSection function has failed.");
        return nullptr;
    }
    auto* cs = new (reinterpret_cast<void*>(start)) VadCs{};
    cs->owner = 0;
    cs->nesting = 0;
    return cs;
}

void vadCs_Destroy(VadCs* cs) {
    if (!cs)
        return;
    // Leftover entries are only reported: the lock is still destroyed and its bytes cleared, while
    // the memory stays the caller's.
    if (cs->nesting > 0)
        vadErr_NotifyMessage(kVadErrLevelError,
                             "E2010062902:Critical section object will be deleted while some "
                             "process is still in the section.");
    cs->~VadCs();
    std::memset(static_cast<void*>(cs), 0, sizeof(VadCs));
}

void vadCs_Enter(VadCs* cs) {
    if (!cs) {
        vadErr_NotifyCode(kVadErrLevelError, "E2008070304", -2);
        return;
    }
    cs->lock.Enter();
    if (cs->nesting++ == 0)
        cs->owner = ThisThreadId();
}

void vadCs_Leave(VadCs* cs) {
    if (!cs) {
        vadErr_NotifyCode(kVadErrLevelError, "E2008070305", -2);
        return;
    }
    // Only the holder may change the count: another thread's leave is a mismatch as well.
    if (cs->nesting <= 0 || cs->owner != ThisThreadId()) {
        vadErr_NotifyMessage(
            kVadErrLevelError,
            "E2010062901:Mismatch of the number of entering and leaving to critical section.");
        return;
    }
    // The owner is cleared while the lock is still held; done after the release, it could wipe the
    // id of the next holder.
    if (--cs->nesting == 0)
        cs->owner = 0;
    cs->lock.Leave();
}

const char* vadCs_GetBanner() {
    return csBanner.load(std::memory_order_relaxed);
}

} // namespace Rediduduv
