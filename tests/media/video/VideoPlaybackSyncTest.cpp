// A writer-made movie with sound played through the video state, the player, the reader and
// decoder threads and the offline mixer on a stepped clock: every due picture is uploaded in
// turn, and the tone that starts with video frame 30 reaches the mix with that frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/thread/Thread.h"
#include "media/sound/SoundTestSupport.h"
#include "media/video/VideoPlayer.h"
#include "media/video/VideoState.h"
#include "media/video/VideoTextureImage.h"
#include "media/video/VideoTimer.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "rir/load/stream/FileOpener.h"
#include "support/FfmpegStreams.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
namespace video_playback_sync_test {

using Media::VideoPlayer;

// At 30 pictures a second the 45 frames last 1.5 s, and frame 30 falls at exactly 1 s, so half a
// second of tone follows it.
constexpr uint32_t kFrames = 45, kRate = 48000, kToneFrame = 30;

// Stands in for the system counter at 60 ticks a second. Time moves when the test writes `now`, so
// a slow decoder thread can't make the player miss a picture.
struct SteppedCounter {
    int64_t now = 0;
    static int64_t Now(void* user) { return static_cast<SteppedCounter*>(user)->now; }
    static int64_t Frequency(void*) { return 60; }
};

// The condition runs on the calling thread and may do work of its own, such as updating the
// player. A condition that already holds costs no sleep; after 60000 failed tries the result is
// false.
template <typename Condition> bool PollUntil(Condition condition) {
    for (int i = 0; i < 60000; ++i) {
        if (condition())
            return true;
        ThreadSleep(1);
    }
    return false;
}

TEST(VideoPlaybackSync, TheToneOfFrameThirtyIsHeardWhenFrameThirtyIsUploaded) {
    const std::vector<uint8_t> video = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=30", "-frames:v", std::to_string(kFrames), "-c:v",
         "mpeg1video", "-g", "1", "-qscale:v", "2", "-f", "mpeg1video"});
    ASSERT_FALSE(video.empty());
    // Silent, then a 1 kHz tone from the time of video frame 30 (one second) to the end.
    const uint32_t samples = kFrames * kRate / 30;
    // 30 * 48000 / 30 = 48000 silent samples per channel, out of 72000 in all.
    const uint32_t toneStart = kToneFrame * kRate / 30;
    std::vector<std::vector<int16_t>> pcm(2, std::vector<int16_t>(samples, 0));
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = toneStart; i < samples; ++i)
            pcm[c][i] = int16_t(
                std::lround(8000.0 * std::sin(2 * Rediduduv::Test::kPi * 1000.0 * (i - toneStart) / kRate)));
    VadTest::ZuzWriter writer;
    writer.AddVideo(176, 144, 30, 1, video);
    writer.AddZdxAudio(0, kRate, pcm, kRate / 30);
    const std::vector<uint8_t> movie = writer.Build();
    const std::string path = ::testing::TempDir() + "video-sync-" + std::to_string(getpid()) + ".zuz";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(movie.data(), 1, movie.size(), f);
        std::fclose(f);
    }

    Rediduduv::Test::SoundRig rig;
    Ptr<Media::VideoState> state = AdoptRef(new Media::VideoState(3, true));
    state->setSoundRenderer(rig.renderer);
    Ptr<RIr::FileOpener> opener = AdoptRef(new RIr::FileOpener);
    Render::MemoryTextureManager textures;
    SteppedCounter counter;
    Ptr<Media::VideoTimer> timer =
        AdoptRef(new Media::VideoTimer(&SteppedCounter::Now, &SteppedCounter::Frequency, &counter));
    Ptr<VideoPlayer> p = AdoptRef(state->createPlayer(opener.Get(), nullptr));
    ASSERT_TRUE(p && p->engine());
    ASSERT_NE(p->getSoundChannel(0), nullptr);
    p->play(timer.Get());
    p->open(path.c_str());
    // The update belongs inside the condition: the reader and decoder run on threads, but the
    // state is moved on and read here.
    ASSERT_TRUE(PollUntil([&] {
        p->update();
        return p->getState() == VideoPlayer::kHeaderKnown;
    }));
    Ptr<Media::VideoTextureImage> image = AdoptRef(p->createTextureImage(&textures));
    ASSERT_TRUE(image);
    p->start();
    // The order matters: the update brings the player to the clock's time, the request queues the
    // picture, and servicing the queues carries out the texture work.
    auto frame = [&] {
        p->update();
        p->requestFrame(image.Get(), nullptr, 0);
        textures.ServiceQueues();
    };
    // The clock stays at 0 throughout this wait, so however long the threads take, playback begins
    // at step 0.
    ASSERT_TRUE(PollUntil([&] {
        frame();
        return p->getState() == VideoPlayer::kPlaying;
    }));

    std::vector<float> mix;
    std::vector<int32_t> shown;
    int64_t toneStep = -1;
    // 80 steps reach picture 39 of 45, so the movie can't end inside the loop, and they cover 1.33
    // s of sound, past the start of the tone.
    for (int64_t step = 0; step < 80; ++step) {
        counter.now = step;
        const int32_t due = int32_t(step / 2);
        // A new picture is due every other step: wait for the decoder thread to have it.
        if (step % 2 == 0 && step > 0)
            ASSERT_TRUE(PollUntil([&] {
                frame();
                return p->uploadFrameInfo()->frameNumber == due;
            })) << "step "
                << step;
        else
            frame();
        shown.push_back(p->uploadFrameInfo()->frameNumber);
        if (due == int32_t(kToneFrame) && toneStep < 0)
            toneStep = step;
        // Each step renders 48000 / 60 = 800 sample frames, which keeps the mix as long as the
        // stepped time. Rendering inside the polling above would let the sound run ahead of the
        // pictures.
        const std::vector<float> part = rig.Render(kRate / 60);
        mix.insert(mix.end(), part.begin(), part.end());
        rig.renderer->Update();
    }
    std::vector<int32_t> expected;
    for (int32_t step = 0; step < 80; ++step)
        expected.push_back(step / 2);
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(toneStep, 60);
    // The first sample of the tone well above the silence.
    size_t first = 0;
    // The mix holds two interleaved channels, so index 2 * first is the left sample of sample
    // frame `first`, and the size is halved for the bound.
    while (first < mix.size() / 2 && std::fabs(mix[2 * first]) < 0.05f)
        ++first;
    ASSERT_LT(first, mix.size() / 2) << "no tone";
    const double toneMs = double(first) * 1000.0 / kRate;
    const double frameMs = double(toneStep) * 1000.0 / 60.0;
    // Step 60 is 1000 ms. The tolerance of 45 ms is a little under three steps of 16.7 ms, or 1.35
    // picture periods.
    EXPECT_NEAR(toneMs, frameMs, 45.0);
    p->stop();
    // The image is detached from the player before the player's reference is dropped.
    image->detach();
    p.Clear();
    std::remove(path.c_str());
}

} // namespace video_playback_sync_test
} // namespace Rediduduv
