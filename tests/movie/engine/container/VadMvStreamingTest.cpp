// The movie description handed to the engine's caller and the read-buffer size derived from it.
#include <gtest/gtest.h>

#include "movie/engine/container/VadMvStreaming.h"

namespace Rediduduv {
namespace {

// The size is raised to at least 10,240 and then taken to the next multiple of 2048 above it, even
// from an exact multiple: 8,000,000 bits/s for 1 s is 1,000,000 bytes, or 488.3 blocks, so 489 *
// 2048 = 1,001,472, while 10,240 (5 blocks) becomes 12,288 (6).
TEST(VadMvStreaming, ReadBufferSizes) {
    const struct {
        // A size of -1 asks for one worked from bit rate and buffering time. Other values are
        // taken as given, so -2 counts as the unsigned 0xFFFFFFFE and ends at 0xFFFFF800.
        int32_t readBufferSize, averageBitrate, minBufferSize;
        float bufferingTime;
        uint32_t expected;
    } cases[] = {
        {-1, 8000000, 50000, 1.0f, 1001472}, // 1,000,000 rounded up
        {-1, 81920, 0, 1.0f, 12288},         // exactly 10,240 still grows
        {4000, 8000000, 0, 1.0f, 12288},     // a given size, raised to 10,240
        {-1, 8000, 50000, 1.0f, 51200},      // the header's minimum wins
        {-1, 8000000, 0, 0.5f, 501760},      // half a second
        {-1, 0, 0, 1.0f, 12288},
        {20480, 0, 0, 1.0f, 22528},
        // Damaged headers: a negative minimum is none; sizes near 2^32 stay large (no wrap).
        {-1, 8000, -1, 1.0f, 12288},
        {-2, 0, 0, 1.0f, 0xFFFFF800u},
        {-1, 8000, 0x7FFFFFFF, 1.0f, 0x80000000u},
    };
    for (const auto& c : cases) {
        VadMvStreamingParameters p{};
        p.readBufferSize = c.readBufferSize;
        p.averageBitrate = c.averageBitrate;
        p.minBufferSize = c.minBufferSize;
        p.bufferingTime = c.bufferingTime;
        EXPECT_EQ(vadMvPly_CalcReadBufferSize(p), c.expected) << c.averageBitrate << " " << c.readBufferSize;
    }
}

// A movie that is playable and seekable as it stands, so each test can change one field and see
// its effect. The display size is left at 0 on purpose for the default check.
HeaderInfo MovieHeader() {
    HeaderInfo h{};
    h.identified = 1;
    h.avbps = 1200000;
    h.largestIndexSize = 40000;
    h.minbuf = 90000;
    h.fmtver = 0x02010100;
    h.videoCount = 1;
    h.video = HeaderInfoVideo{};
    h.video.width = 320;
    h.video.height = 240;
    h.video.rateN = 30000;
    h.video.rateD = 1001;
    h.video.codec = 1;
    h.video.colorSpace = 2;
    h.video.maxPictureSize = -1;
    h.video.metadataCount = 1;
    h.audioCount = 2;
    // The values go by position, so a field added in the middle of the struct would shift them.
    // The second one is the channel count, 0 here, which makes this track unfit as the main one.
    h.audio[0] = HeaderInfoAudio{44100, 0, 1000, 2, 0, 0, 0};
    h.audio[1] = HeaderInfoAudio{48000, 2, 2000, 4, 1, 64, 0};
    return h;
}

TEST(VadMvStreaming, DescribesTheVideoAndChoosesTheMainTrack) {
    const HeaderInfo h = MovieHeader();
    VadMvStreamingParameters p;
    vadMvPly_DescribeMovie(h, VadMvInfoSettings{1.0f, 8000, kVadMvAutomaticTrack, -1, 0}, &p);
    EXPECT_EQ(p.playable, 1);
    EXPECT_EQ(p.readBufferSize, -1);
    // The rate is in thousandths of a frame per second: 30000 * 1000 / 1001 = 29970.03, cut to
    // 29970.
    EXPECT_EQ(p.video.framerate, 29970);
    EXPECT_EQ(p.video.dispWidth, 320); // display size defaults to the picture's
    EXPECT_EQ(p.video.dispHeight, 240);
    EXPECT_EQ(p.video.colorSpace, 1);
    EXPECT_EQ(p.video.maxPictureSize, -1);
    EXPECT_EQ(p.numAudioStreams, 2);
    EXPECT_EQ(p.mainAudioTrack, 1); // the first track with channels
    EXPECT_EQ(p.audio[1].outputBufferSamples, 8000);
    EXPECT_EQ(p.seekable, 1);
    EXPECT_EQ(p.subtitleChannel, -1);
    EXPECT_EQ(p.numSubtitleChannels, 0);

    // Only track 1 has channels, so naming any other track gives -1 and never falls back to a
    // usable one. The setting -1 also gives none, so it differs from the automatic choice.
    const struct { int32_t setting, expected; } tracks[] = {{0, -1}, {1, 1}, {2, -1}, {31, -1}, {-1, -1}};
    for (const auto& t : tracks) {
        vadMvPly_DescribeMovie(h, VadMvInfoSettings{1.0f, 8000, t.setting, -1, 0}, &p);
        EXPECT_EQ(p.mainAudioTrack, t.expected) << t.setting;
    }
}

TEST(VadMvStreaming, PlayableSeekableAndMoviesWithoutVideo) {
    HeaderInfo h = MovieHeader();
    VadMvStreamingParameters p;
    const VadMvInfoSettings settings{1.0f, 8000, kVadMvAutomaticTrack, -1, 0};
    h.video.codec = 2;
    vadMvPly_DescribeMovie(h, settings, &p);
    EXPECT_EQ(p.playable, 0); // MPEG-2 without its decoder
    VadMvInfoSettings attached = settings;
    attached.mpeg2Attached = 1;
    vadMvPly_DescribeMovie(h, attached, &p);
    EXPECT_EQ(p.playable, 1);

    h = MovieHeader();
    h.audio[1].metadataCount = 0; // a ZHA track without its metadata
    vadMvPly_DescribeMovie(h, settings, &p);
    EXPECT_EQ(p.seekable, 0);
    h = MovieHeader();
    h.video.metadataCount = 0;
    vadMvPly_DescribeMovie(h, settings, &p);
    EXPECT_EQ(p.seekable, 0);

    h = MovieHeader();
    // Only the counts are cleared; the video rate and audio tracks stay filled in. The results
    // below therefore show that the counts decide whether those entries are used.
    h.videoCount = 0;
    h.audioCount = 0;
    vadMvPly_DescribeMovie(h, settings, &p);
    EXPECT_EQ(p.video.framerateD, 1);
    EXPECT_EQ(p.video.framerate, 0);
    EXPECT_EQ(p.mainAudioTrack, -1);
    EXPECT_EQ(p.seekable, 0);
    EXPECT_EQ(p.playable, 1);

    h = MovieHeader();
    // A zero divisor must give a frame rate of 0 and not a division by zero.
    h.video.rateD = 0;
    vadMvPly_DescribeMovie(h, settings, &p);
    EXPECT_EQ(p.video.framerate, 0);
}

} // namespace
} // namespace Rediduduv
