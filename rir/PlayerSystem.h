// The player's system hooks: the host starts the player's kernel (heaps, timer) before any
// state exists and stops it after the last player object is gone.
#pragma once

#include "kernel/heap/Heap.h"

namespace Rediduduv {

class SysAllocator;

namespace RIr {

// The root heap descriptor the player starts with.
HeapDesc PlayerRootHeapDesc();
// Starts the kernel with PlayerRootHeapDesc and sysAllocator (null: the default allocator).
// Does nothing when the kernel has been started already.
void PlayerSystemStart(SysAllocator* sysAllocator);
void PlayerSystemStop();

} // namespace RIr
} // namespace Rediduduv
