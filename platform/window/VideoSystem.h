// Start and stop of SDL's video and event subsystems, shared by every window user. Without
// a display (CI, tests) SDL's dummy driver stands in, so the host runs the same way there.
// Main thread only.
#pragma once

namespace Rediduduv::Platform {

class VideoSystem {
public:
    // Counted: every successful Acquire needs one Release. False when no driver starts.
    static bool Acquire();
    static void Release();

    static bool IsStarted();
    // True when no real display is used (dummy or offscreen driver).
    static bool IsHeadless();
    // The running driver's name, or "" when stopped.
    static const char* DriverName();
    // SDL's text for the last failure of a window call, for the caller's log line.
    static const char* LastError();
};

} // namespace Rediduduv::Platform
