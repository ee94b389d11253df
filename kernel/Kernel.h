// Kernel start and stop: the timer, the heap root and the global heap, and waiting for the
// kernel's threads at shutdown.
#pragma once

#include "kernel/Heap.h"

namespace Rediduduv {

class SysAllocator;

// Does nothing when a system allocator is installed already.
void KernelStart(const HeapDesc& rootDesc, SysAllocator* sysAllocator);
// Starts with RootHeapDesc() and DefaultSysAllocator.
void KernelStart();
// Does nothing when the kernel is not started. Every block must be freed before this.
void KernelStop();
bool KernelIsStarted();
// True when the last KernelStop found leaks (never, with these heaps).
bool KernelLeaksDetected();

// Hooks other kernel modules install; each defaults to doing nothing.
using KernelHookFn = void (*)();
// Called by KernelStop before the heaps go: waits until every kernel thread has ended.
void SetKernelWaitForThreadsHook(KernelHookFn waitForAllThreads);
// Called by KernelStart before the heaps start, and by KernelStop after they are gone.
void SetKernelTimerHooks(KernelHookFn timerStart, KernelHookFn timerStop);

} // namespace Rediduduv
