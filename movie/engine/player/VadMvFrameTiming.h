// When the player's next picture is due, and the statistics of shown, early and missing frames.
// The player keeps one VadMvFrameTiming and one VadMvFrameStatistics and uses them from the
// caller's main thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {

// The player's master timer types.
enum : int32_t {
    kVadMvClockNone = 0,
    kVadMvClockTimer = 1,
    kVadMvClockAudio = 2,
};

enum : int32_t {
    kVadMvTimingInitial = 0,
    kVadMvTimingStrict = 1,
    kVadMvTimingRelaxed = 2,
};

// Milliseconds.
struct VadMvFrameTiming {
    float timerTolerance = 1.0f;
    float audioTolerance = 5.4f;
    float marginFactors[2] = {1.0f, 1.0f};
    int32_t state = kVadMvTimingInitial;
};

// Last check results.
enum : int32_t {
    kVadMvFrameShown = 0,
    kVadMvFrameNotDue = 1,
    kVadMvFrameMissing = 2,
};

struct VadMvFrameStatistics {
    int32_t started;
    uint64_t ticks; // the player's update steps while playing, after the first frame
    uint64_t ticksAtLastShown;
    uint64_t gaps[4]; // gaps of 1, 2, 3 and 4 or more ticks between shown frames
    uint64_t notDue;
    uint64_t missing;
    float largestDelay, totalDelay, meanDelay;
    int32_t lastResult;
};

// The default frame-timing rule with hysteresis: 1 when a frame at frameCount / frameUnit
// seconds is due at the playback time timeCount / timeUnit. Moves timing->state.
int32_t vadMvFrameTiming_IsDue(VadMvFrameTiming* timing, int32_t clock, uint64_t frameCount, uint64_t frameUnit,
                               uint64_t timeCount, uint64_t timeUnit);
// The plain comparison used without a timing callback.
int32_t vadMvFrameTiming_Compare(uint64_t frameCount, uint64_t frameUnit, uint64_t timeCount, uint64_t timeUnit);
// One check's outcome into the statistics; a missing frame counts only while the clock runs.
void vadMvFrameTiming_Record(VadMvFrameStatistics* stats, bool due, bool present, uint64_t frameCount,
                             uint64_t frameUnit, uint64_t timeCount, uint64_t timeUnit, bool clockStopped);

} // namespace Rediduduv
