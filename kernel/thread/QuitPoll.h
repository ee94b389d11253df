// QuitPoll: lets long work on the game thread notice a quit request (the window's close button)
// without a message loop. Script loops and long native loops call Check, which costs one relaxed
// load; a ticking thread marks a look as due every kIntervalMs, and the next Check on the thread
// that installed the hook runs the hook (the window layer looks for a close there). Any other
// thread's Check does nothing. Once EndScript was asked for (by the quit watch, from any thread),
// every Check on the installing thread (on any thread while none is installed) answers true until
// ClearScriptEnd: the script machine then ends the running script.
// The script time-out works the same way: while a script time is open (the movie's frame work),
// a look that finds it older than the time-out ends the running script; once that script has
// unwound (ScriptUnwound), script runs again on a time started over.
#pragma once

#include <atomic>
#include <cstdint>

namespace Rediduduv {

class QuitPoll {
public:
    using Hook = void (*)(void* user);

    // Looks are due at most this far apart, so a request waits no longer than that.
    static constexpr uint32_t kIntervalMs = 40;

    // True while running script is to be ended.
    static inline bool Check() {
        if (due_.load(std::memory_order_relaxed)) [[unlikely]]
            return RunHook();
        return false;
    }

    // Asks the script running on the game thread to end (a quit is overdue); any thread.
    static void EndScript();
    // The game thread is back in its loop: script runs normally again.
    static void ClearScriptEnd();
    static bool IsScriptEnding() { return ending_.load(std::memory_order_relaxed); }

    static constexpr uint32_t kDefaultScriptTimeoutMs = 15000;
    // Milliseconds of a monotonic clock; tests set their own (null: the process clock).
    using Clock = uint64_t (*)();
    static void SetClock(Clock clock);
    static void SetScriptTimeoutMs(uint32_t ms);
    // Opens the script time on the installing thread (nested opens count; other threads' calls
    // do nothing); the outermost close ends the time and, when the time-out ended script, lets
    // script run again.
    static void OpenScriptTime();
    static void CloseScriptTime();
    // The open script time passed the time-out (tests, logs).
    static bool HasScriptTimedOut();
    // The script the time-out ended has unwound to native code with no script below it: the
    // script after it (the next listener, timer or frame's work) runs, its time started now.
    // A quit keeps ending script. Installing thread only; cheap to call while nothing ends.
    static void ScriptUnwound();

    // Installs hook for the calling thread and starts ticking; false when a hook is already
    // installed or the ticking thread cannot start.
    static bool Install(Hook hook, void* user, uint32_t intervalMs = kIntervalMs);
    // Stops ticking and removes the hook; on the installing thread.
    static void Uninstall();
    // How long a blocking wait of the calling thread may last before it checks: the interval on
    // the installing thread while installed, else -1 (no limit).
    static int32_t GetWaitSliceMs();
    // Hook runs so far (tests).
    static uint64_t GetRunCount();

    // The script time of a scope.
    struct ScriptTimeScope {
        ScriptTimeScope() { OpenScriptTime(); }
        ~ScriptTimeScope() { CloseScriptTime(); }
        ScriptTimeScope(const ScriptTimeScope&) = delete;
        ScriptTimeScope& operator=(const ScriptTimeScope&) = delete;
    };

private:
    static bool RunHook();

    static inline std::atomic<bool> due_{false};
    static inline std::atomic<bool> ending_{false};
};

} // namespace Rediduduv
