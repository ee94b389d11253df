// The player's system hooks over the kernel's start and stop.
#include "rir/PlayerSystem.h"

#include "kernel/Kernel.h"
#include "kernel/heap/Heap.h"
#include "kernel/heap/SysAllocator.h"

namespace Rediduduv {
namespace RIr {

HeapDesc PlayerRootHeapDesc() {
    return RootHeapDesc();
}

void PlayerSystemStart(SysAllocator* sysAllocator) {
    KernelStart(PlayerRootHeapDesc(), sysAllocator ? sysAllocator : DefaultSysAllocator::Instance());
}

void PlayerSystemStop() {
    KernelStop();
}

} // namespace RIr
} // namespace Rediduduv
