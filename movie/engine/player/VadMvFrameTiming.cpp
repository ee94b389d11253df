/*
 * Decides whether a frame is due at the playback time and turns the outcomes into statistics. The
 * hysteresis rule and the delay figures both rest on Difference, which is positive once playback
 * is past the frame. The rule carries its state from call to call in the caller's
 * VadMvFrameTiming, while the plain comparison keeps none.
 */
#include "movie/engine/player/VadMvFrameTiming.h"

namespace Rediduduv {

namespace {

constexpr uint64_t kPeriodSeconds = 600;

// Whole 600-second periods in count / unit seconds.
uint64_t Periods(uint64_t count, uint64_t unit) {
    // Keeps unit x 600 within 64 bits; a larger unit counts as no whole period.
    if (unit == 0 || unit > UINT64_MAX / kPeriodSeconds)
        return 0;
    return count / (unit * kPeriodSeconds);
}

// A unit of 0 gives no time: read as 0.
float Milliseconds(uint64_t count, uint64_t unit) {
    return unit == 0 ? 0.0f : float(count) * 1000.0f / float(unit);
}

// T - F in milliseconds, in single precision once the periods both times share are removed.
float Difference(uint64_t frameCount, uint64_t frameUnit, uint64_t timeCount, uint64_t timeUnit) {
    const uint64_t nf = Periods(frameCount, frameUnit), nt = Periods(timeCount, timeUnit);
    if (nf >= 2 && nt >= 2) {
        // One shared period stays, so neither count can wrap below zero. At 1810 and 1810.5
        // seconds both have 3 periods, k is 2, and 610 and 610.5 remain: 500 ms. Ten hours in,
        // unreduced single-precision milliseconds would move in steps of 4.
        const uint64_t k = (nf < nt ? nf : nt) - 1;
        frameCount -= k * frameUnit * kPeriodSeconds;
        timeCount -= k * timeUnit * kPeriodSeconds;
    }
    return Milliseconds(timeCount, timeUnit) - Milliseconds(frameCount, frameUnit);
}

} // namespace

int32_t vadMvFrameTiming_IsDue(VadMvFrameTiming* timing, int32_t clock, uint64_t frameCount, uint64_t frameUnit,
                               uint64_t timeCount, uint64_t timeUnit) {
    if (clock == kVadMvClockNone || !timing)
        return 1;
    const float t = clock == kVadMvClockTimer ? timing->timerTolerance : timing->audioTolerance;
    const float m = timing->marginFactors[0] * timing->marginFactors[1];
    const float w = t + m;
    const float d = Difference(frameCount, frameUnit, timeCount, timeUnit);
    bool due = false;
    // With the default timer values m is 1 and w is 2. Relaxed accepts a frame up to 2 ms early; a
    // narrow miss such as d = -2.5 turns to strict, which waits until d reaches 1. A strict hit
    // below 2 turns back to relaxed.
    switch (timing->state) {
    case kVadMvTimingStrict:
        due = d - m >= 0.0f;
        if (due && d - m < m)
            timing->state = kVadMvTimingRelaxed;
        break;
    case kVadMvTimingRelaxed:
        due = d + w >= 0.0f;
        if (!due && d + w > -m)
            timing->state = kVadMvTimingStrict;
        break;
    default:
        due = d >= 0.0f;
        if (due && d < w)
            timing->state = kVadMvTimingRelaxed;
        break;
    }
    return due ? 1 : 0;
}

int32_t vadMvFrameTiming_Compare(uint64_t frameCount, uint64_t frameUnit, uint64_t timeCount, uint64_t timeUnit) {
    return Milliseconds(frameCount, frameUnit) <= Milliseconds(timeCount, timeUnit) ? 1 : 0;
}

void vadMvFrameTiming_Record(VadMvFrameStatistics* stats, bool due, bool present, uint64_t frameCount,
                             uint64_t frameUnit, uint64_t timeCount, uint64_t timeUnit, bool clockStopped) {
    if (!stats)
        return;
    if (!due) {
        ++stats->notDue;
        stats->lastResult = kVadMvFrameNotDue;
        return;
    }
    if (!present) {
        if (!clockStopped) {
            ++stats->missing;
            stats->lastResult = kVadMvFrameMissing;
        }
        return;
    }
    // The first shown frame only starts the tick count: there is no earlier one to measure a gap
    // from.
    if (!stats->started) {
        stats->started = 1;
        return;
    }
    const uint64_t gap = stats->ticks - stats->ticksAtLastShown;
    if (gap > 0)
        ++stats->gaps[gap >= 4 ? 3 : gap - 1];
    const float delay = Difference(frameCount, frameUnit, timeCount, timeUnit);
    if (delay > stats->largestDelay)
        stats->largestDelay = delay;
    stats->totalDelay += delay;
    if (stats->ticks != 0)
        stats->meanDelay = stats->totalDelay / float(stats->ticks);
    stats->ticksAtLastShown = stats->ticks;
    stats->lastResult = kVadMvFrameShown;
}

} // namespace Rediduduv
