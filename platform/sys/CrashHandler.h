// Crash reports: on a fatal signal (SEGV, BUS, FPE, ILL, ABRT) a text report with the signal
// and a backtrace is written to a chosen path, then the process dies of that signal.
// Install and Uninstall on the main thread at start-up; the handler runs on the faulting thread.
#pragma once

#include <cstddef>

namespace Rediduduv::Platform {

class CrashHandler {
public:
    // Longer paths are refused rather than cut.
    static constexpr size_t kMaxReportPath = 4095;

    // False, with nothing installed, for a null, empty or too long path. Installing again
    // replaces the path.
    static bool Install(const char* reportPath);
    // Puts back the actions that were in place before Install.
    static void Uninstall();
    static bool IsInstalled();
    // The report path, or "" when not installed.
    static const char* GetReportPath();
    // The name of a signal number ("SIGSEGV"), or "signal" for others.
    static const char* SignalName(int signal);
};

} // namespace Rediduduv::Platform
