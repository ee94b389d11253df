// POSIX threads behind SysThread.h: detached pthreads, affinity through sched_setaffinity,
// priority as the thread's nice value, names through the thread's comm entry.
#include "platform/sys/SysThread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Rediduduv::Platform {

namespace {

// Starts detached threads and sets the affinity, nice value and name of the calling thread or of
// one given by its kernel id. StartSysThread passes a heap record to SysThreadEntry, which copies
// and frees it before running the procedure; if creation fails, StartSysThread frees it. Detached
// threads cannot be joined, so a caller that must know when the procedure ended has to arrange its
// own signal.
struct SysThreadStart {
    SysThreadProc proc;
    void* arg;
};

void* SysThreadEntry(void* data) {
    SysThreadStart start = *static_cast<SysThreadStart*>(data);
    delete static_cast<SysThreadStart*>(data);
    start.proc(start.arg);
    return nullptr;
}

// The 15 bytes a thread name may hold, cut at a character boundary.
void SysThreadShortName(const char* name, char (&out)[16]) {
    size_t n = name ? strnlen(name, 15) : 0;
    // name[15] is the first byte dropped. If it continues a UTF-8 character, n backs up to that
    // character's lead byte: 14 letters followed by a two-byte character keep just the 14 letters.
    if (n == 15 && name[15] != '\0') {
        while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80)
            --n;
    }
    memcpy(out, name ? name : "", n);
    out[n] = '\0';
}

} // namespace

bool StartSysThread(SysThreadProc proc, void* arg, size_t stackSize) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        size_t size = stackSize < kSysThreadMinStack ? kSysThreadMinStack : stackSize;
        // Rounds up to a multiple of 4096, since the system may refuse other sizes: 100000 becomes
        // 102400.
        size = (size + 4095) & ~size_t(4095);
        pthread_attr_setstacksize(&attr, size);
    }
    auto* start = new (std::nothrow) SysThreadStart{proc, arg};
    pthread_t thread;
    int result = start ? pthread_create(&thread, &attr, SysThreadEntry, start) : ENOMEM;
    pthread_attr_destroy(&attr);
    if (result != 0) {
        delete start;
        // pthread_create returns its error rather than setting errno. It is stored last so that
        // the cleanup cannot overwrite it.
        errno = result;
        return false;
    }
    return true;
}

void ExitCurrentSysThread() {
    // glibc unwinds the stack here, so destructors run, and a catch (...) that does not rethrow
    // aborts the process.
    pthread_exit(nullptr);
}

uint32_t CurrentSysThreadId() {
    return uint32_t(syscall(SYS_gettid));
}

uint32_t SysProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? uint32_t(n) : 1;
}

bool SetCurrentThreadAffinity(uint32_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (mask & (uint32_t(1) << cpu))
            CPU_SET(cpu, &set);
    }
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

bool PreferCurrentThreadProcessors(uint32_t mask) {
    // Nothing to set: the mask names processors the thread may prefer, not the only ones.
    return mask != 0;
}

bool SetSysThreadAffinity(uint32_t threadId, uint64_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (mask & (uint64_t(1) << cpu))
            CPU_SET(cpu, &set);
    }
    return sched_setaffinity(pid_t(threadId), sizeof(set), &set) == 0;
}

uint64_t ProcessAffinityMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Linux keeps affinity per thread and the process id names the main thread, so this is the
    // main thread's mask.
    if (sched_getaffinity(getpid(), sizeof(set), &set) != 0)
        return ~uint64_t(0);
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            mask |= uint64_t(1) << cpu;
    }
    return mask;
}

bool SetCurrentThreadNice(int nice) {
    id_t tid = id_t(CurrentSysThreadId());
    // -1 is a valid nice value, so only an errno cleared beforehand tells it from a failure.
    errno = 0;
    int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current == nice)
        return true;
    return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

bool SetCurrentThreadName(const char* name) {
    char shortName[16];
    SysThreadShortName(name, shortName);
    return pthread_setname_np(pthread_self(), shortName) == 0;
}

bool SetSysThreadName(uint32_t threadId, const char* name) {
    char shortName[16];
    SysThreadShortName(name, shortName);
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%u/comm", threadId);
    FILE* comm = fopen(path, "w");
    if (!comm)
        return false;
    bool ok = fputs(shortName, comm) >= 0;
    // The name is buffered and normally reaches the kernel at fclose, so both results count.
    // fclose stands first so that it runs even when fputs failed.
    return fclose(comm) == 0 && ok;
}

uintptr_t CurrentThreadStackLow() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* address = nullptr;
    size_t size = 0;
    int result = pthread_attr_getstack(&attr, &address, &size);
    size_t guard = 0;
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    // Adds the guard size to the reported low end: 0x10000 with a 4096-byte guard gives 0x11000. 0
    // means unknown.
    return result == 0 ? reinterpret_cast<uintptr_t>(address) + guard : 0;
}

} // namespace Rediduduv::Platform
