// Quit requests from the system (SIGTERM, SIGINT, SIGHUP): the handler only counts them and
// wakes a waiting thread through a pipe, so the request is seen whatever the main thread is
// doing. Install and Uninstall on the main thread; Wait on one watching thread.
#pragma once

#include <cstdint>

namespace Rediduduv::Platform {

class QuitSignals {
public:
    // Takes the three signals over (a handler that was there before is still called after
    // ours). False, with nothing installed, when the pipe cannot be made.
    static bool Install();
    // Puts the earlier actions back and wakes a waiting thread.
    static void Uninstall();
    static bool IsInstalled();
    // Blocks until a quit signal arrives, Wake is called, or timeoutMs pass (negative: no
    // limit). True when a quit signal has arrived since Install.
    static bool Wait(int32_t timeoutMs);
    static void Wake();
    // Quit signals received since Install.
    static uint32_t GetCount();
    // Ends the process at once with exitCode: no destructors, no exit handlers (the threads
    // that would run them may be stuck); standard streams are flushed first.
    [[noreturn]] static void EndProcess(int exitCode);
};

} // namespace Rediduduv::Platform
