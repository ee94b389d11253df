// Kernel start and stop: the timer, the heap root and the global heap, and waiting for the
// kernel's threads at shutdown.
#pragma once

#include "kernel/heap/Heap.h"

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

// The thread list installs this: KernelStop runs it before the heaps go, to wait until
// every kernel thread has ended. Nothing is called while none is installed.
using KernelHookFn = void (*)();
void SetKernelWaitForThreadsHook(KernelHookFn waitForAllThreads);

} // namespace Rediduduv
