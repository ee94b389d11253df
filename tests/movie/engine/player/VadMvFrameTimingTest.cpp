// When a picture is due, the frame statistics, the frame information's clearing and the
// caller-buffer checks of the frame copies.
#include <gtest/gtest.h>

#include <cstring>

#include "movie/engine/player/VadMvFrameInfo.h"
#include "movie/engine/player/VadMvFrameTiming.h"

namespace Rediduduv {
namespace {

// Ticks per second, passed as the unit beside each time: a time divided by its unit gives seconds.
// It also serves as the number of microseconds in a second when the tests build times.
constexpr uint64_t kMicro = 1000000;

// Times in microseconds; the playback time is 10 s unless given.
int32_t Due(VadMvFrameTiming& timing, int32_t clock, int64_t frameMicros, int64_t timeMicros = 10 * int64_t(kMicro)) {
    // The casts to unsigned would turn a negative time into a huge one, so callers must keep the
    // playback time plus the offset at zero or above. The 10 s default leaves ample room for the
    // late cases.
    return vadMvFrameTiming_IsDue(&timing, clock, uint64_t(frameMicros), kMicro, uint64_t(timeMicros), kMicro);
}

// The state left by one decision moves the threshold of the next. With w = 2 ms, relaxed accepts a
// frame 1.5 ms early, while strict refuses it and even refuses one 0.5 ms late. A relaxed refusal
// at 2.5 ms early switches to strict, but one at 3.5 ms early leaves the state alone. In the same
// way, a frame 1.5 ms late takes strict to relaxed, and one 2.5 ms late does not.
TEST(FrameTiming, HysteresisOfTheDefaultRule) {
    const int64_t t = 10 * int64_t(kMicro);
    // Timer clock: tolerance 1 ms, margin 1 ms, so w = 2 ms. Audio clock: w = 6.4 ms.
    const struct {
        const char* what;
        int32_t clock, state;
        // Positive means the frame is early, negative that it is late.
        int64_t ahead; // frame time - playback time, microseconds
        int32_t due, after;
    } cases[] = {
        {"no clock: a frame an hour ahead", kVadMvClockNone, kVadMvTimingStrict, 3600 * int64_t(kMicro), 1,
         kVadMvTimingStrict},
        {"initial, exactly on time", kVadMvClockTimer, kVadMvTimingInitial, 0, 1, kVadMvTimingRelaxed},
        {"initial, 1.9 ms late", kVadMvClockTimer, kVadMvTimingInitial, -1900, 1, kVadMvTimingRelaxed},
        {"initial, 2.5 ms late", kVadMvClockTimer, kVadMvTimingInitial, -2500, 1, kVadMvTimingInitial},
        {"initial, 0.1 ms early", kVadMvClockTimer, kVadMvTimingInitial, 100, 0, kVadMvTimingInitial},
        {"relaxed, 1.5 ms early", kVadMvClockTimer, kVadMvTimingRelaxed, 1500, 1, kVadMvTimingRelaxed},
        {"relaxed, 2.5 ms early", kVadMvClockTimer, kVadMvTimingRelaxed, 2500, 0, kVadMvTimingStrict},
        {"relaxed, 3.5 ms early", kVadMvClockTimer, kVadMvTimingRelaxed, 3500, 0, kVadMvTimingRelaxed},
        {"strict, 1.5 ms early", kVadMvClockTimer, kVadMvTimingStrict, 1500, 0, kVadMvTimingStrict},
        {"strict, 0.5 ms late", kVadMvClockTimer, kVadMvTimingStrict, -500, 0, kVadMvTimingStrict},
        {"strict, 1.5 ms late", kVadMvClockTimer, kVadMvTimingStrict, -1500, 1, kVadMvTimingRelaxed},
        {"strict, 2.5 ms late", kVadMvClockTimer, kVadMvTimingStrict, -2500, 1, kVadMvTimingStrict},
        {"audio, relaxed, 6 ms early", kVadMvClockAudio, kVadMvTimingRelaxed, 6000, 1, kVadMvTimingRelaxed},
        {"audio, relaxed, 7 ms early", kVadMvClockAudio, kVadMvTimingRelaxed, 7000, 0, kVadMvTimingStrict},
        {"audio, initial, 6 ms late", kVadMvClockAudio, kVadMvTimingInitial, -6000, 1, kVadMvTimingRelaxed},
    };
    for (const auto& c : cases) {
        VadMvFrameTiming timing;
        // Each case sets its own starting state on a new object, so no case depends on the one
        // before it.
        timing.state = c.state;
        // The call must come before the state check, because the decision itself updates the
        // state.
        EXPECT_EQ(Due(timing, c.clock, t + c.ahead), c.due) << c.what;
        EXPECT_EQ(timing.state, c.after) << c.what;
    }
}

TEST(FrameTiming, TimesBeyondTwentyMinutesKeepSubMillisecondResolution) {
    // 10 hours in microseconds: as plain single-precision milliseconds, 0.5 ms disappears.
    const int64_t t = 36000 * int64_t(kMicro);
    // Proves the premise of the test. At 36,000,000 ms neighbouring floats are 4 ms apart, so both
    // sides round to the same value and the cases below could not be told apart that way.
    ASSERT_EQ(float(double(t + 500) / 1000.0), float(double(t) / 1000.0));
    const struct {
        int32_t state;
        int64_t ahead;
        int32_t due;
    } cases[] = {
        {kVadMvTimingInitial, 500, 0},  {kVadMvTimingInitial, -500, 1}, {kVadMvTimingStrict, -500, 0},
        {kVadMvTimingStrict, -1500, 1}, {kVadMvTimingRelaxed, 1500, 1}, {kVadMvTimingRelaxed, 2500, 0},
    };
    for (const auto& c : cases) {
        VadMvFrameTiming timing;
        timing.state = c.state;
        EXPECT_EQ(Due(timing, kVadMvClockTimer, t + c.ahead, t), c.due) << c.state << " " << c.ahead;
        // Frame and clock in different units: 90 kHz frame times.
        timing.state = c.state;
        // Multiplying before dividing keeps this exact: 500 microseconds become 45 ticks of 90
        // kHz, and each offset in the table is a multiple of 100. The state is set again first
        // because the previous call may have changed it.
        const uint64_t frame90k = uint64_t((t + c.ahead) * 9 / 100);
        EXPECT_EQ(vadMvFrameTiming_IsDue(&timing, kVadMvClockTimer, frame90k, 90000, uint64_t(t), kMicro), c.due)
            << c.state << " " << c.ahead;
    }
}

TEST(FrameTiming, PlainComparisonAndUnitsOfZero) {
    // The result is 1 when the first time is not after the second. 1001/30000 is slightly more
    // than 1/30, so it gives 0, while 1000/30000 equals 1/30 and gives 1.
    EXPECT_EQ(vadMvFrameTiming_Compare(1001, 30000, 1, 30), 0);
    EXPECT_EQ(vadMvFrameTiming_Compare(1000, 30000, 1, 30), 1);
    // A unit of 0 reads as time 0.
    EXPECT_EQ(vadMvFrameTiming_Compare(5, 0, 0, 1), 1);
    // The second time reads as 0 despite its 7 ticks, so 5 s lies after it.
    EXPECT_EQ(vadMvFrameTiming_Compare(5, 1, 7, 0), 0);
    VadMvFrameTiming timing;
    // The 123 ticks count for nothing with a unit of 0, so both times are 0 and the frame is
    // exactly on time.
    EXPECT_EQ(vadMvFrameTiming_IsDue(&timing, kVadMvClockTimer, 0, 1, 123, 0), 1);
}

TEST(FrameStatistics, GapsDelaysAndMisses) {
    VadMvFrameStatistics s{};
    const uint64_t ms = 1000;
    // The first frame only starts the statistics.
    vadMvFrameTiming_Record(&s, true, true, 0, ms, 0, ms, false);
    EXPECT_EQ(s.started, 1);
    EXPECT_EQ(s.gaps[0] + s.gaps[1] + s.gaps[2] + s.gaps[3], 0u);
    // Frames shown after gaps of 1, 2, 3 and 7 ticks, each 2 ms late.
    uint64_t frame = 0;
    // The test advances the tick counter itself, and a gap is the distance from the tick of the
    // last shown frame. Gaps of 1, 2 and 3 have their own counters; 7 falls into the last one.
    for (uint64_t gap : {1, 2, 3, 7}) {
        s.ticks += gap;
        frame += 40;
        vadMvFrameTiming_Record(&s, true, true, frame, ms, frame + 2, ms, false);
        EXPECT_EQ(s.lastResult, kVadMvFrameShown);
        EXPECT_EQ(s.ticksAtLastShown, s.ticks);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.gaps[i], 1u) << i;
    EXPECT_FLOAT_EQ(s.largestDelay, 2.0f);
    EXPECT_FLOAT_EQ(s.totalDelay, 8.0f);
    // The mean is taken over ticks, not shown frames: 1 + 2 + 3 + 7 = 13 ticks, where dividing by
    // the 4 frames would give 2 ms.
    EXPECT_FLOAT_EQ(s.meanDelay, 8.0f / 13.0f);
    // Shown again without a tick between: no gap counted.
    vadMvFrameTiming_Record(&s, true, true, frame, ms, frame + 5, ms, false);
    EXPECT_EQ(s.gaps[0] + s.gaps[1] + s.gaps[2] + s.gaps[3], 4u);
    // The repeated frame adds no gap, yet its 5 ms delay still raises the maximum.
    EXPECT_FLOAT_EQ(s.largestDelay, 5.0f);

    // The first flag says whether the frame is due, the second whether there is one. Here a frame
    // exists but is too early, which is counted apart from a missing one.
    vadMvFrameTiming_Record(&s, false, true, 100, ms, 0, ms, false);
    EXPECT_EQ(s.notDue, 1u);
    EXPECT_EQ(s.lastResult, kVadMvFrameNotDue);
    vadMvFrameTiming_Record(&s, true, false, 0, ms, 0, ms, false);
    EXPECT_EQ(s.missing, 1u);
    EXPECT_EQ(s.lastResult, kVadMvFrameMissing);
    // With the clock stopped a missing frame is nobody's fault.
    s.lastResult = kVadMvFrameShown;
    // The last flag marks the stopped clock. The result was preset to shown so that an unwanted
    // overwrite would be noticed.
    vadMvFrameTiming_Record(&s, true, false, 0, ms, 0, ms, true);
    EXPECT_EQ(s.missing, 1u);
    EXPECT_EQ(s.lastResult, kVadMvFrameShown);
}

TEST(FrameInfo, ClearingKeepsTheMovieWideFields) {
    VadMvFrameInfo info;
    // A non-zero fill makes both outcomes visible: a cleared field loses the pattern, and a 32-bit
    // field left alone still reads 0x5A5A5A5A.
    std::memset(&info, 0x5A, sizeof info);
    vadMvFrameInfo_Clear(&info);
    EXPECT_EQ(info.buffer, nullptr);
    EXPECT_EQ(info.frameNumber, -1);
    EXPECT_EQ(info.frameNumberInMovie, -1);
    // The denominator and the time unit become 1 rather than 0, so the cleared rate and time
    // remain valid fractions of value 0.
    EXPECT_EQ(info.frameRateDenominator, 1);
    EXPECT_EQ(info.timeUnit, 1u);
    // The OR is zero only if each field is zero, so one check covers them all, though a failure
    // does not tell which field was left.
    EXPECT_EQ(info.width | info.height | info.displayWidth | info.displayHeight | info.frameRate1000 |
                  info.frameRateNumerator | info.movieNumber | info.userDataFlag | info.alphaType | info.planeCount,
              0);
    EXPECT_EQ(info.time, 0u);
    for (const VadMvFramePlane& p : info.planes) {
        EXPECT_EQ(p.pointer, nullptr);
        EXPECT_EQ(p.size | p.pitch | p.width | p.height, 0);
    }
    EXPECT_EQ(info.colourSpace, 0x5A5A5A5A);
    EXPECT_EQ(info.totalFrames, 0x5A5A5A5A);
    EXPECT_EQ(info.skippedPictures, 0x5A5A5A5A);
}

TEST(FrameInfo, CallerBuffersMustReachTheLastRowAtTheirPitch) {
    // A row takes width x 4 bytes, here 5120, and the pitch must be at least that. The last row
    // needs no padding after it. In the final case the row size would wrap to 0 in 32-bit
    // arithmetic and pass, so it has to be computed wider.
    const struct {
        uint32_t width, height, pitch;
        uint64_t size;
        bool fits;
    } argb[] = {
        {1280, 720, 5120, 1280ull * 720 * 4, true},
        {1280, 720, 5120, 1280ull * 720 * 4 - 1, false},
        {1280, 720, 5119, 1280ull * 720 * 4, false},
        // A wider pitch needs pitch x 719 + 5120.
        {1280, 720, 6000, 6000ull * 719 + 5120, true},
        {1280, 720, 6000, 6000ull * 719 + 5119, false},
        {0x40000000, 2, 0xFFFFFFFF, UINT64_MAX, false}, // a row of 2^32 bytes fits no 32-bit pitch
    };
    for (const auto& c : argb)
        EXPECT_EQ(vadMvFrameInfo_ArgbFits(c.width, c.height, c.pitch, c.size), c.fits)
            << c.width << "x" << c.height << " pitch " << c.pitch << " size " << c.size;
    // Chroma planes of a 352x240 picture: 176x120.
    EXPECT_TRUE(vadMvFrameInfo_PlaneFits(176, 120, 176, 176 * 120));
    EXPECT_FALSE(vadMvFrameInfo_PlaneFits(176, 120, 176, 176 * 120 - 1));
    // One byte per sample here: 256 x 119 + 176 = 30,640 bytes suffice, less than 120 full
    // pitches.
    EXPECT_TRUE(vadMvFrameInfo_PlaneFits(176, 120, 256, 256 * 119 + 176));
    EXPECT_FALSE(vadMvFrameInfo_PlaneFits(176, 120, 256, 176 * 120)); // enough by width, not by pitch
    // A pitch shorter than the row fails however large the buffer is.
    EXPECT_FALSE(vadMvFrameInfo_PlaneFits(176, 120, 175, 1 << 20));
}

} // namespace
} // namespace Rediduduv
