// Stacks of our own for a call made on the calling thread, which waits until it returns: mapped
// memory with an inaccessible guard page below it, and the switch onto it and back (glibc's
// contexts, told to the address sanitizer when it is built in). Any thread, each its own calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv::Platform {

struct SysSideStack {
    uintptr_t low = 0; // lowest usable address, just above the guard page
    size_t size = 0;   // usable bytes
};

// Maps a stack of size bytes rounded up to whole pages, with a guard page below; the system gives
// pages as the stack reaches them. False, out untouched, when the system refuses.
bool MapSysSideStack(size_t size, SysSideStack* out);
// Gives the pages the stack has touched back to the system; it stays mapped, reading as zeros.
void ForgetSysSideStackPages(const SysSideStack& stack);
// Gives the stack's memory back; nothing may be running on it. Leaves the record empty.
void UnmapSysSideStack(SysSideStack* stack);
// Runs proc(arg) on stack and returns when proc has returned. An exception that proc lets out is
// caught on the side stack and rethrown here, on the caller's. False, proc not run, when the
// switch could not be made.
bool RunOnSysSideStack(const SysSideStack& stack, void (*proc)(void*), void* arg);

} // namespace Rediduduv::Platform
