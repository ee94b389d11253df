// vadCs: the movie engine's recursive lock, placed in a caller's work area (72 bytes is enough),
// with its owner and nesting count kept beside the platform lock so that a leave without an
// enter is reported instead of breaking the lock.
#pragma once

#include <cstdint>

#include "platform/sys/CriticalSection.h"

namespace Rediduduv {

struct VadCs {
    Platform::CriticalSection lock;
    uint32_t owner;  // thread id, 0 when free
    int32_t nesting; // entries not yet left
};

constexpr int32_t kVadCsWorkSize = 72;

// Null (and a report) when the work area cannot hold the lock at its first 8-byte boundary.
VadCs* vadCs_Create(void* work, int32_t size);
void vadCs_Destroy(VadCs* cs);
void vadCs_Enter(VadCs* cs);
void vadCs_Leave(VadCs* cs);
const char* vadCs_GetBanner();

} // namespace Rediduduv
