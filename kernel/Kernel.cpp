// Kernel start and stop, and the on-demand start of the global heap.
#include "kernel/Kernel.h"

#include <mutex>

#include "kernel/heap/Memory.h"
#include "kernel/heap/SysAllocator.h"
#include "kernel/Timer.h"

namespace Rediduduv {

namespace {

SysAllocator* kernelSysAllocator = nullptr;
bool kernelLeaksDetected = false;
KernelHookFn kernelWaitForThreads = nullptr;
// Recursive: a start that allocates on its way in must not lock itself out.
std::recursive_mutex kernelStartMutex;

} // namespace

void KernelStart(const HeapDesc& rootDesc, SysAllocator* sysAllocator) {
    std::lock_guard<std::recursive_mutex> guard(kernelStartMutex);
    if (kernelSysAllocator || !sysAllocator)
        return;
    Timer::Start();
    sysAllocator->InitHeaps(rootDesc);
    kernelSysAllocator = sysAllocator;
}

void KernelStart() {
    KernelStart(RootHeapDesc(), DefaultSysAllocator::Instance());
}

void KernelStop() {
    SysAllocator* sysAllocator;
    {
        std::lock_guard<std::recursive_mutex> guard(kernelStartMutex);
        sysAllocator = kernelSysAllocator;
    }
    if (!sysAllocator)
        return;
    // The thread module installs this; until then there are no kernel threads to wait for.
    if (kernelWaitForThreads)
        kernelWaitForThreads();
    std::lock_guard<std::recursive_mutex> guard(kernelStartMutex);
    bool clean = sysAllocator->ShutdownHeaps();
    kernelSysAllocator = nullptr;
    kernelLeaksDetected = !clean;
    Timer::Stop();
}

bool KernelIsStarted() {
    std::lock_guard<std::recursive_mutex> guard(kernelStartMutex);
    return kernelSysAllocator != nullptr;
}

bool KernelLeaksDetected() {
    return kernelLeaksDetected;
}

void SetKernelWaitForThreadsHook(KernelHookFn waitForAllThreads) {
    kernelWaitForThreads = waitForAllThreads;
}

Heap* StartGlobalHeapOnDemand() {
    KernelStart();
    return GlobalHeap;
}

} // namespace Rediduduv
