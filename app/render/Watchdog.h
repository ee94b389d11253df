// The render watchdog: a thread that checks every 5 seconds that the render loop has taken a
// command (it sets a shared word to 1) and reports a render thread that took none for 60 seconds.
// The word is written by the render loop and the owner with plain atomic stores and cleared by the
// watchdog with a compare-exchange; the clock and the stall report are replaceable for tests.
#pragma once

#include <cstdint>

namespace Rediduduv {

class Thread;

namespace Platform {

class Watchdog {
public:
    enum : int32_t { kWordIdle = 0, kWordSatisfied = 1, kWordStop = 2 };
    static constexpr uint32_t kPeriodMs = 5000;
    static constexpr uint32_t kStepMs = 100;
    static constexpr uint32_t kMaxMisses = 12;

    class Clock {
    public:
        virtual ~Clock() = default;
        virtual uint32_t NowMs() = 0;
        virtual void SleepMs(uint32_t ms) = 0;
    };

    // Receives the message; the process-wide default writes it to the standard error stream and
    // ends the process abnormally (through the crash report when one is installed).
    using StallHandler = void (*)(const char* message, void* userData);

    static Clock* GetSystemClock();
    static void AbortOnStall(const char* message, void* userData);

    // word: the shared word, kept alive by the owner until Run has returned. Null clock and
    // handler take the defaults.
    explicit Watchdog(volatile int32_t* word, Clock* clock = nullptr, StallHandler handler = nullptr,
                      void* userData = nullptr);

    // The watchdog loop: 0 once the word is kWordStop; 1 when a stall was reported and the handler
    // returned (only test handlers do).
    int32_t Run();
    // A Thread function over a Watchdog passed as user data.
    static int32_t ThreadMain(Thread* thread, void* watchdog);

    // Writes the stall message for a number of missed periods into out (at least 96 bytes).
    static void FormatStallMessage(char* out, uint32_t size, uint32_t misses);

private:
    volatile int32_t* word_;
    Clock* clock_;
    StallHandler handler_;
    void* userData_;
};

} // namespace Platform
} // namespace Rediduduv
