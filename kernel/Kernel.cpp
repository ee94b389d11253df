// Kernel start and stop, and the on-demand start of the global heap.
#include "kernel/Kernel.h"

#include <mutex>

#include "kernel/Memory.h"
#include "kernel/SysAllocator.h"

namespace Rediduduv {

namespace {

SysAllocator* kernelSysAllocator = nullptr;
bool kernelLeaksDetected = false;
KernelHookFn kernelWaitForThreads = nullptr;
KernelHookFn kernelTimerStart = nullptr;
KernelHookFn kernelTimerStop = nullptr;
std::mutex kernelStartMutex;

} // namespace

void KernelStart(const HeapDesc& rootDesc, SysAllocator* sysAllocator) {
    std::lock_guard<std::mutex> guard(kernelStartMutex);
    if (kernelSysAllocator || !sysAllocator)
        return;
    if (kernelTimerStart)
        kernelTimerStart();
    sysAllocator->InitHeaps(rootDesc);
    kernelSysAllocator = sysAllocator;
}

void KernelStart() {
    KernelStart(RootHeapDesc(), DefaultSysAllocator::Instance());
}

void KernelStop() {
    SysAllocator* sysAllocator;
    {
        std::lock_guard<std::mutex> guard(kernelStartMutex);
        sysAllocator = kernelSysAllocator;
    }
    if (!sysAllocator)
        return;
    // The thread module installs this; until then there are no kernel threads to wait for.
    if (kernelWaitForThreads)
        kernelWaitForThreads();
    std::lock_guard<std::mutex> guard(kernelStartMutex);
    bool clean = sysAllocator->ShutdownHeaps();
    kernelSysAllocator = nullptr;
    kernelLeaksDetected = !clean;
    if (kernelTimerStop)
        kernelTimerStop();
}

bool KernelIsStarted() {
    std::lock_guard<std::mutex> guard(kernelStartMutex);
    return kernelSysAllocator != nullptr;
}

bool KernelLeaksDetected() {
    return kernelLeaksDetected;
}

void SetKernelWaitForThreadsHook(KernelHookFn waitForAllThreads) {
    kernelWaitForThreads = waitForAllThreads;
}

void SetKernelTimerHooks(KernelHookFn timerStart, KernelHookFn timerStop) {
    kernelTimerStart = timerStart;
    kernelTimerStop = timerStop;
}

Heap* StartGlobalHeapOnDemand() {
    KernelStart();
    return GlobalHeap;
}

} // namespace Rediduduv
