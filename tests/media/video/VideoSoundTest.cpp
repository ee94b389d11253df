// A movie player's sound output over the sound renderer: how the engine's float frames are pulled
// and interleaved, the sound's states and clock, the channel proxy that keeps volume and pan
// before a channel exists, and the whole path through the offline mixer.
#include "media/video/VideoSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/sound/SoundTestSupport.h"
#include "media/video/VideoSoundOutput.h"

using namespace Rediduduv;
using namespace Rediduduv::Media;
using namespace Rediduduv::Test;

namespace {

// Stands in for the engine's PCM callback: records every request and writes, for channel c and
// the n-th frame it has ever delivered, the value c * 100000 + n.
struct EngineFeed {
    std::vector<uint32_t> requests;
    std::vector<float*> firstBuffers;
    uint32_t delivered = 0;
    uint32_t available = ~0u; // frames left to give
    uint32_t channelsSeen = 0;

    static uint32_t Callback(void* user, uint32_t channels, float** buffers, uint32_t frames) {
        auto* self = static_cast<EngineFeed*>(user);
        self->requests.push_back(frames);
        self->firstBuffers.push_back(buffers[0]);
        self->channelsSeen = channels;
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t f = 0; f < frames; ++f)
                buffers[c][f] = 0.0f;
        const uint32_t n = std::min(frames, self->available);
        for (uint32_t f = 0; f < n; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                buffers[c][f] = float(c * 100000 + self->delivered + f);
        self->delivered += n;
        self->available -= n;
        return n;
    }
};

VideoPcmCallbacks FeedCallbacks(EngineFeed* feed) {
    VideoPcmCallbacks pcm;
    pcm.floatCallback = &EngineFeed::Callback;
    pcm.floatUser = feed;
    return pcm;
}

} // namespace

TEST(VideoSound, PullsAtMostABufferOfFramesAtATimeAndInterleaves) {
    const struct {
        uint32_t channels, bytes;
        std::vector<uint32_t> requests;
    } cases[] = {
        {2, 32768, {4096}},        // 4,096 stereo frames: one request
        {2, 65536, {4096, 4096}},  // twice that: two
        {2, 40000, {4096, 904}},   // 5,000 frames
        {6, 98304, {4096}},        // 4,096 six-channel frames
        {8, 8 * 4 * 5000, {4096, 904}},
    };
    for (const auto& c : cases) {
        EngineFeed feed;
        VideoPcmCallbacks pcm = FeedCallbacks(&feed);
        Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, nullptr));
        ASSERT_TRUE(sound->create(c.channels, 48000));
        sound->start(&pcm);
        std::vector<float> out(c.bytes / 4, -1.0f);
        EXPECT_EQ(sound->pull(reinterpret_cast<uint8_t*>(out.data()), c.bytes), c.bytes) << c.bytes;
        EXPECT_EQ(feed.requests, c.requests) << c.bytes;
        EXPECT_EQ(feed.channelsSeen, c.channels);
        const uint32_t frames = c.bytes / 4 / c.channels;
        bool interleaved = true;
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t ch = 0; ch < c.channels; ++ch)
                interleaved &= out[size_t(f) * c.channels + ch] == float(ch * 100000 + f);
        EXPECT_TRUE(interleaved) << c.channels << " channels, " << c.bytes << " bytes";
        EXPECT_EQ(sound->framesDelivered(), frames);
    }
}

TEST(VideoSound, ShortDeliveryReportsOnlyWhatCameAndStopsAsking) {
    EngineFeed feed;
    feed.available = 5000;
    VideoPcmCallbacks pcm = FeedCallbacks(&feed);
    Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, nullptr));
    ASSERT_TRUE(sound->create(2, 44100));
    sound->start(&pcm);
    std::vector<float> out(2 * 12000);
    // 4,096 then 904 frames, then a request answered with nothing ends the pull.
    EXPECT_EQ(sound->pull(reinterpret_cast<uint8_t*>(out.data()), uint32_t(out.size() * 4)), 5000u * 2 * 4);
    EXPECT_EQ(feed.requests, (std::vector<uint32_t>{4096, 4096, 4096}));
    EXPECT_EQ(sound->framesDelivered(), 5000u);
}

TEST(VideoSound, MonoIsWrittenStraightIntoTheRenderersBuffer) {
    EngineFeed feed;
    VideoPcmCallbacks pcm = FeedCallbacks(&feed);
    Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, nullptr));
    ASSERT_TRUE(sound->create(1, 22050));
    sound->start(&pcm);
    std::vector<float> out(10000);
    EXPECT_EQ(sound->pull(reinterpret_cast<uint8_t*>(out.data()), 40000), 40000u);
    ASSERT_EQ(feed.requests, (std::vector<uint32_t>{10000}));
    EXPECT_EQ(feed.firstBuffers[0], out.data());
    EXPECT_EQ(out[9999], 9999.0f);
}

TEST(VideoSound, NothingIsPulledWithoutCallbacksOrAfterStop) {
    EngineFeed feed;
    VideoPcmCallbacks none;
    VideoPcmCallbacks pcm = FeedCallbacks(&feed);
    Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, nullptr));
    ASSERT_TRUE(sound->create(2, 48000));
    std::vector<float> out(2048);
    EXPECT_EQ(sound->pull(reinterpret_cast<uint8_t*>(out.data()), 8192), 0u); // never started
    sound->start(&none);
    EXPECT_EQ(sound->pull(reinterpret_cast<uint8_t*>(out.data()), 8192), 0u); // holder without callbacks
    sound->start(&pcm);
    sound->stop();
    EXPECT_EQ(sound->pull(reinterpret_cast<uint8_t*>(out.data()), 8192), 0u);
    EXPECT_TRUE(feed.requests.empty());
}

TEST(VideoSound, CreateRefusesChannelCountsTheBufferTableCannotHold) {
    const struct {
        uint32_t channels;
        int32_t created;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {8, 1}, {9, 0}, {255, 0}};
    for (const auto& c : cases) {
        Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, nullptr));
        Ptr<VideoSoundOutput> output = AdoptRef(new VideoSoundOutput(sound.Get()));
        EXPECT_EQ(output->Create(nullptr, c.channels, 48000), c.created) << c.channels;
        output->Destroy();
    }
    // An output without a sound cannot be created and reads as stopped at time 0.
    Ptr<VideoSoundOutput> bare = AdoptRef(new VideoSoundOutput(nullptr));
    EXPECT_EQ(bare->Create(nullptr, 2, 48000), 0);
    EXPECT_EQ(bare->GetStatus(), kVadMvSoundStopped);
    uint64_t count = 7, unit = 0;
    bare->GetTime(&count, &unit);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(unit, 1000u);
}

TEST(VideoSound, PauseOnlyMovesBetweenPlayingAndPaused) {
    // (state before, pause flag) -> state after, and what the engine reads from the output.
    const struct {
        bool started;
        bool pausedFirst;
        int32_t flag;
        int32_t state;
        int32_t status;
    } cases[] = {
        {false, false, 1, VideoSound::kStopped, kVadMvSoundStopped}, // pausing while stopped: nothing
        {false, false, 0, VideoSound::kStopped, kVadMvSoundStopped},
        {true, false, 0, VideoSound::kPlaying, kVadMvSoundPlaying}, // resuming while playing: nothing
        {true, false, 1, VideoSound::kPaused, kVadMvSoundStopped},
        {true, true, 1, VideoSound::kPaused, kVadMvSoundStopped},
        {true, true, 0, VideoSound::kPlaying, kVadMvSoundPlaying},
        {true, false, 2, VideoSound::kPlaying, kVadMvSoundPlaying}, // only 1 pauses
    };
    for (const auto& c : cases) {
        Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, nullptr));
        Ptr<VideoSoundOutput> output = AdoptRef(new VideoSoundOutput(sound.Get()));
        ASSERT_EQ(output->Create(nullptr, 2, 48000), 1);
        if (c.started)
            output->Start();
        if (c.pausedFirst)
            output->Pause(1);
        output->Pause(c.flag);
        EXPECT_EQ(sound->getState(), c.state) << c.started << c.pausedFirst << c.flag;
        EXPECT_EQ(output->GetStatus(), c.status) << c.started << c.pausedFirst << c.flag;
        output->Stop();
        EXPECT_EQ(output->GetStatus(), kVadMvSoundStopped);
    }
}

TEST(VideoSound, OutputAsksForFloatsAndForwardsTheFloatCallback) {
    EngineFeed feed;
    Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, nullptr));
    Ptr<VideoSoundOutput> output = AdoptRef(new VideoSoundOutput(sound.Get()));
    EXPECT_EQ(output->Uses16BitPcm(), 0);
    ASSERT_EQ(output->Create(nullptr, 2, 48000), 1);
    output->SetFloatPcmCallback(&EngineFeed::Callback, &feed, 2); // the slot number plays no part
    output->Start();
    std::vector<float> out(200);
    EXPECT_EQ(sound->pull(reinterpret_cast<uint8_t*>(out.data()), 800), 800u);
    EXPECT_EQ(out[199], 100099.0f);
    // Uninstalling the callback leaves the sound playing nothing.
    output->SetFloatPcmCallback(nullptr, nullptr, 0);
    EXPECT_EQ(sound->pull(reinterpret_cast<uint8_t*>(out.data()), 800), 0u);
}

TEST(VideoSound, ProxyKeepsVolumeAndPanWithoutAChannel) {
    Ptr<VideoSoundChannel> proxy = AdoptRef(new VideoSoundChannel);
    EXPECT_TRUE(proxy->IsPlaying()); // made playing
    EXPECT_EQ(proxy->GetVolume(), 1.0f);
    EXPECT_EQ(proxy->GetPan(), 0.0f);
    proxy->SetVolume(0.3f);
    proxy->SetPan(-0.5f);
    proxy->Stop();
    proxy->Pause(true);
    proxy->SetPosition(2.0f);
    EXPECT_EQ(proxy->GetVolume(), 0.3f);
    EXPECT_EQ(proxy->GetPan(), -0.5f);
    EXPECT_EQ(proxy->GetPosition(), 0.0f);
    EXPECT_EQ(proxy->GetRenderer(), nullptr);
    EXPECT_EQ(proxy->GetSample(), nullptr);
}

TEST(VideoSound, TimeIsZeroUntilTheFirstPullAndFollowsTheChannel) {
    SoundRig rig;
    // A 1 kHz sine at half scale, both channels alike.
    struct Sine {
        uint64_t n = 0;
        static uint32_t Callback(void* user, uint32_t channels, float** buffers, uint32_t frames) {
            auto* self = static_cast<Sine*>(user);
            for (uint32_t f = 0; f < frames; ++f, ++self->n)
                for (uint32_t c = 0; c < channels; ++c)
                    buffers[c][f] = float(0.5 * std::sin(2 * kPi * 1000.0 * double(self->n) / 48000.0));
            return frames;
        }
    } sine;
    Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, rig.renderer));
    Ptr<VideoSoundOutput> output = AdoptRef(new VideoSoundOutput(sound.Get()));
    ASSERT_EQ(output->Create(nullptr, 2, 48000), 1);
    output->SetFloatPcmCallback(&Sine::Callback, &sine, 0);
    // Volume set on the proxy before the start is the new channel's volume.
    output->getChannel()->SetVolume(0.25f);
    uint64_t count = 1, unit = 0;
    sound->getTime(&count, &unit);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(unit, 1000u);
    output->Start();
    ASSERT_NE(output->getChannel()->current(), nullptr);
    EXPECT_FLOAT_EQ(output->getChannel()->current()->GetVolume(), 0.25f);
    const std::vector<float> out = rig.RenderWithUpdates(48000);
    EXPECT_NEAR(Rms(out, 24000, 48000, 0), 0.25 * 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(Rms(out, 24000, 48000, 1), 0.25 * 0.5 / std::sqrt(2.0), 0.01);
    // One second of frames rendered: the clock reads about 1,000 ms (one render step of slack).
    sound->getTime(&count, &unit);
    EXPECT_EQ(unit, 1000u);
    EXPECT_NEAR(double(count), 1000.0, 20.0);
    // Stop drops the proxy: a new one starts again at full volume.
    output->Stop();
    EXPECT_EQ(output->getChannel()->GetVolume(), 1.0f);
    sound->getTime(&count, &unit);
    EXPECT_EQ(count, 0u);
}

TEST(VideoSound, WithoutARendererChannelTheTimeStaysAtZero) {
    EngineFeed feed;
    VideoPcmCallbacks pcm = FeedCallbacks(&feed);
    Ptr<VideoSound> sound = AdoptRef(new VideoSound(nullptr, nullptr));
    ASSERT_TRUE(sound->create(2, 48000));
    sound->start(&pcm);
    std::vector<float> out(2 * 4800);
    sound->pull(reinterpret_cast<uint8_t*>(out.data()), uint32_t(out.size() * 4));
    uint64_t count = 1, unit = 0;
    sound->getTime(&count, &unit);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(unit, 1000u);
}
