// The player's output channel layout and its clock's seek offset.
#include <gtest/gtest.h>

#include <cmath>

#include "movie/engine/player/VadMvEasyAudioClock.h"
#include "movie/engine/player/VadMvFrameTiming.h"

namespace Rediduduv {
namespace {

TEST(EasyAudioLayout, FiveAndSevenChannelTracksLeaveBufferFourToTheVoice) {
    const struct {
        int32_t track, output;
        int32_t buffers[8]; // the buffer of each track channel
    } cases[] = {
        {2, 2, {0, 1}},
        {5, 6, {0, 1, 2, 3, 5}},
        {6, 6, {0, 1, 2, 3, 4, 5}},
        {7, 8, {0, 1, 2, 3, 5, 6, 7}},
        {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {1, 1, {0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vadMvEasy_OutputChannels(c.track), c.output) << c.track;
        for (int32_t ch = 0; ch < c.track; ++ch)
            EXPECT_EQ(vadMvEasy_MainBufferOf(ch, c.track, c.output, c.output), c.buffers[ch])
                << c.track << " channel " << ch;
        EXPECT_EQ(vadMvEasy_MainBufferOf(c.track, c.track, c.output, c.output), -1) << c.track;
    }
    // Fewer buffers than the output has: a channel whose shifted buffer is missing keeps its own,
    // one beyond every buffer has none.
    EXPECT_EQ(vadMvEasy_MainBufferOf(4, 5, 6, 5), 4);
    EXPECT_EQ(vadMvEasy_MainBufferOf(6, 7, 8, 6), -1);
    EXPECT_EQ(vadMvEasy_MainBufferOf(-1, 2, 2, 2), -1);
}

TEST(EasyClock, SeekOffsetInTheTimeUnit) {
    // 300 frames at 30 fps: 10 s, 10,000 counts of 1/1000 s.
    EXPECT_EQ(vadMvEasy_SeekTimeOffset(300, 30000, 1000, kVadMvClockTimer), 10000u);
    EXPECT_EQ(vadMvEasy_SeekTimeOffset(300, 30000, 1000, kVadMvClockNone), 10000u);
    // 29.97 fps, 90 kHz units: 100 frames are 3.3366667 s.
    EXPECT_EQ(vadMvEasy_SeekTimeOffset(100, 29970, 90000, kVadMvClockTimer),
              uint64_t(std::trunc(float(100 * 1000.0f / 29970.0f) * 90000.0f)));
    // The audio clock's form: (10 + 0.0333667) / 0.0333667 x 0.0333667 s, not a whole frame.
    const float x = (10.0f + 0.0333667f) / 0.0333667f * 0.0333667f;
    EXPECT_EQ(vadMvEasy_SeekTimeOffset(300, 30000, 1000, kVadMvClockAudio), uint64_t(x * 1000.0f));
    EXPECT_NEAR(double(vadMvEasy_SeekTimeOffset(300, 30000, 1000, kVadMvClockAudio)), 10033.0, 1.0);
    // No seek frame, or no frame rate: no offset.
    EXPECT_EQ(vadMvEasy_SeekTimeOffset(0, 30000, 1000, kVadMvClockTimer), 0u);
    EXPECT_EQ(vadMvEasy_SeekTimeOffset(-5, 30000, 1000, kVadMvClockTimer), 0u);
    EXPECT_EQ(vadMvEasy_SeekTimeOffset(300, 0, 1000, kVadMvClockTimer), 0u);
}

} // namespace
} // namespace Rediduduv
