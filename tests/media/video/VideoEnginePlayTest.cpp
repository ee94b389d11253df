// A writer-made movie played by the engine player over the video layer's own services: the
// queued reader on the reader thread, a sound output on the offline mixer and the stopwatch on a
// stepped counter. The decode step runs on the test's thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "media/sound/SoundTestSupport.h"
#include "media/video/VideoAllocator.h"
#include "media/video/VideoFileReader.h"
#include "media/video/VideoSoundOutput.h"
#include "media/video/VideoState.h"
#include "media/video/VideoTimer.h"
#include "movie/engine/player/VadMvEasyPlayer.h"
#include "rir/load/stream/FileOpener.h"
#include "support/FfmpegStreams.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
namespace video_engine_play_test {

struct SteppedCounter {
    int64_t now = 0;
    static int64_t Now(void* user) { return static_cast<SteppedCounter*>(user)->now; }
    static int64_t Frequency(void*) { return 1000; }
};

std::vector<uint8_t> WriterMovie(int frames) {
    const std::vector<uint8_t> video = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", std::to_string(frames), "-c:v",
         "mpeg1video", "-g", "12", "-bf", "2", "-f", "mpeg1video"});
    const uint32_t samples = uint32_t(frames) * 1920;
    std::vector<std::vector<int16_t>> tone(2, std::vector<int16_t>(samples));
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < samples; ++i)
            tone[c][i] = int16_t(std::lround(8000.0 * std::sin(2 * Rediduduv::Test::kPi * 1000.0 * i / 48000.0)));
    VadTest::ZuzWriter writer;
    writer.AddVideo(176, 144, 25, 1, video);
    writer.AddZdxAudio(0, 48000, tone, 1920);
    writer.SetStreamEnds(true);
    return writer.Build();
}

TEST(VideoEnginePlay, AWriterMovieReadOnTheReaderThreadPlaysToItsEndWithItsSound) {
    const std::vector<uint8_t> movie = WriterMovie(30);
    const std::string path = ::testing::TempDir() + "video-engine-play-" + std::to_string(getpid()) + ".zuz";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(movie.data(), 1, movie.size(), f);
        std::fclose(f);
    }
    Rediduduv::Test::SoundRig rig;
    Ptr<Media::VideoState> state = AdoptRef(new Media::VideoState(3, true));
    state->setSoundRenderer(rig.renderer);
    ASSERT_NE(state->soundSystem(), nullptr);
    Ptr<RIr::FileOpener> opener = AdoptRef(new RIr::FileOpener);
    Ptr<Media::VideoReaderThread> readers = AdoptRef(new Media::VideoReaderThread(state->getHeap(), opener.Get()));
    Ptr<Media::VideoFileReaderBase> reader = AdoptRef(readers->createReader());
    ASSERT_TRUE(reader);
    SteppedCounter counter;
    Ptr<Media::VideoTimer> stopwatch =
        AdoptRef(new Media::VideoTimer(&SteppedCounter::Now, &SteppedCounter::Frequency, &counter));
    Ptr<Media::VideoTimerInterface> timer = AdoptRef(new Media::VideoTimerInterface(stopwatch.Get()));
    Ptr<Media::VideoSound> sound = AdoptRef(state->soundSystem()->createSound());
    Ptr<Media::VideoSoundOutput> output = AdoptRef(new Media::VideoSoundOutput(sound.Get()));
    Media::VideoAllocator* allocator = Media::VideoAllocator::create(state->getHeap());
    ASSERT_NE(allocator, nullptr);

    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(allocator, reader.Get(), timer.Get(), output.Get(), &e);
    ASSERT_NE(p, nullptr);
    p->SetFile(path.c_str(), &e);
    p->Start(&e);
    EXPECT_EQ(e, 0);
    std::vector<int32_t> statuses{p->GetStatus(&e)};
    std::vector<float> mix;
    // Stands in for the frame upload: the due picture is taken each step.
    std::vector<uint8_t> argb(176 * 4 * 144);
    std::vector<int32_t> shown;
    for (int step = 0; step < 6000; ++step) {
        p->Update(&e);
        // Each step's reads finish before the decode, so the run does not hang on the thread's pace.
        readers->setReadingEnabled(true);
        p->ExecuteDecode(&e);
        p->UpdatePlaybackTime(&e);
        const int32_t status = p->GetStatus(&e);
        if (statuses.back() != status)
            statuses.push_back(status);
        if (status == kVadMvEasyPlayEnd || status == kVadMvEasyError)
            break;
        VadMvFrameInfo info{};
        if (p->IsNextFrameOnTime(&e) && p->GetFrameOnTimeARGB8888(argb.data(), 176 * 4, uint32_t(argb.size()), &info, &e))
            shown.push_back(info.frameNumber);
        // One millisecond: the stopwatch, the mixer and the renderer's refill.
        counter.now += 1;
        const std::vector<float> part = rig.Render(48);
        mix.insert(mix.end(), part.begin(), part.end());
        rig.renderer->Update();
    }
    EXPECT_EQ(statuses.back(), kVadMvEasyPlayEnd);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), kVadMvEasyPlaying), statuses.end());
    std::vector<int32_t> all(30);
    for (int32_t i = 0; i < 30; ++i)
        all[size_t(i)] = i;
    EXPECT_EQ(shown, all);
    // The whole tone reached the mixer once, unbroken: 57,600 frames of a 8000 / 32768 sine from the
    // first sound on.
    const size_t frames = mix.size() / 2;
    size_t first = 0;
    while (first < frames && mix[2 * first] == 0.0f && mix[2 * first + 1] == 0.0f)
        ++first;
    // Sample 0 of the sine is 0: the sound begins one frame before the first non-zero one.
    ASSERT_GE(first, 1u);
    --first;
    ASSERT_GE(frames, first + 57600);
    EXPECT_NEAR(Rediduduv::Test::Rms(mix, first, first + 57600, 0), 8000.0 / 32768.0 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(Rediduduv::Test::Rms(mix, first, first + 57600, 1), 8000.0 / 32768.0 / std::sqrt(2.0), 0.005);
    EXPECT_EQ(Rediduduv::Test::Rms(mix, first + 57600, frames, 0), 0.0);
    p->Stop(&e);
    for (int step = 0; step < 1000 && p->GetStatus(&e) != kVadMvEasyStop; ++step) {
        p->Update(&e);
        p->ExecuteDecode(&e);
    }
    p->Destroy(&e);
    output.Clear();
    sound.Clear();
    reader.Clear();
    EXPECT_FALSE(readers->threadRunning());
    Media::VideoAllocator::destroy(allocator);
    std::remove(path.c_str());
}

} // namespace video_engine_play_test
} // namespace Rediduduv
