// The player's system hooks over the kernel's start and stop.
#include "rir/PlayerSystem.h"

#include "kernel/Kernel.h"
#include "kernel/SysAllocator.h"

namespace Rediduduv {
namespace RIr {

HeapDesc PlayerRootHeapDesc() {
    HeapDesc desc;
    desc.flags = 0;
    desc.minAlign = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x4000;
    desc.threshold = 0x40000;
    desc.limit = 0;
    desc.heapId = 1;
    desc.arena = 0;
    return desc;
}

void PlayerSystemStart(SysAllocator* sysAllocator) {
    KernelStart(PlayerRootHeapDesc(), sysAllocator ? sysAllocator : DefaultSysAllocator::Instance());
}

void PlayerSystemStop() {
    KernelStop();
}

} // namespace RIr
} // namespace Rediduduv
