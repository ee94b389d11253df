// Threads of the operating system for the kernel's Thread: start with a stack size, exit,
// affinity, priority, names and ids. Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv::Platform {

using SysThreadProc = void (*)(void* arg);

// The smallest stack a thread gets: other platforms reserve this much whatever size is asked.
inline constexpr size_t kSysThreadMinStack = size_t(1) << 20;

// Starts proc(arg) on a new detached thread whose stack holds at least stackSize bytes
// (0: the platform default). False, with errno kept, when the system refuses.
bool StartSysThread(SysThreadProc proc, void* arg, size_t stackSize);

// The kernel's id of the calling thread (unique among live threads of the process).
uint32_t CurrentSysThreadId();
uint32_t SysProcessorCount();

// Bit n of mask lets the calling thread run on processor n. False when no such processor may run it.
bool SetCurrentThreadAffinity(uint32_t mask);
// A thread's affinity mask as a preference: on Linux the thread keeps every processor the
// process may use. A hard pin makes it wait behind whatever else runs on that processor (other
// processes included), which costs a render thread whole frames; the scheduler keeps a busy
// thread where it ran anyway. True when the preference was taken.
bool PreferCurrentThreadProcessors(uint32_t mask);
// The same for a live thread of this process, by its id (processors 0 to 63).
bool SetSysThreadAffinity(uint32_t threadId, uint64_t mask);
// The processors the process may run on (bit n: processor n, up to 63); all bits when unknown.
uint64_t ProcessAffinityMask();
// Nice value for the calling thread (-20 highest to 19 lowest). Raising priority needs privileges the
// process usually lacks: false then, and the thread keeps its priority.
bool SetCurrentThreadNice(int nice);
// The name shown by debuggers and system tools, cut to 15 bytes.
bool SetCurrentThreadName(const char* name);
// Names a live thread of this process by its id.
bool SetSysThreadName(uint32_t threadId, const char* name);
// The lowest address of the calling thread's stack (stacks grow down); 0 when unknown.
uintptr_t CurrentThreadStackLow();

} // namespace Rediduduv::Platform
