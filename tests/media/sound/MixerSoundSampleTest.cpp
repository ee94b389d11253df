// Stored samples and their channels on the offline mixer: sample-exact starts past an MP3's
// decoder delay, loops cut on the DSP clock, envelopes on the channel's own schedule, pan,
// records that lie about their size, and files.
#include "media/sound/MixerSoundSample.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "media/sound/MixerSoundChannel.h"
#include "media/sound/SoundTestSupport.h"
#include "support/writer/WavWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using Platform::AudioTimeUnit;

namespace {

// The cast checks nothing at run time, so pass it only channels started from stored samples, never
// from streaming ones.
Media::MixerSoundChannel* AsMixer(RIr::SoundChannel* c) {
    return static_cast<Media::MixerSoundChannel*>(c);
}

} // namespace

TEST(MixerSoundSample, Mp3StartSkipsTheDecoderDelayAndPositionsLeaveItOut) {
    SoundRig rig;
    // 44,100 mono samples, which is two seconds at 22,050 Hz.
    const std::vector<int16_t> pcm = Sine16(22050 * 2, 22050, 440, 0.5);
    const std::vector<uint8_t> mp3 = EncodeMp3(pcm, 22050);
    ASSERT_FALSE(mp3.empty());
    // The record states the frame count of the source PCM, not of the decoded MP3, which comes out
    // longer.
    Ptr<RIr::SoundData> record = MakeRecord(RIr::kSoundDataMP3 | RIr::kSoundData16Bit, 22050,
                                            uint32_t(pcm.size()), mp3.data(), uint32_t(mp3.size()));
    // The decoder delay in frames at the record's rate: 576 / 22,050 is about 26 ms.
    record->SetSeekSamples(576);
    Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSample(record.Get()));
    ASSERT_TRUE(sample && sample->IsValid());
    // Strictly more than two seconds: the duration isn't trimmed to the record's frame count,
    // although playback is cut there.
    EXPECT_GT(sample->GetDuration(), 2.0f);
    EXPECT_EQ(sample->GetBytesTotal(), mp3.size());

    // Started paused, so that the start position and the scheduled end can be read before any
    // frame is mixed.
    Ptr<RIr::SoundChannel> channel = AdoptRef(rig.renderer->PlaySample(sample.Get(), true));
    ASSERT_TRUE(channel);
    const Platform::AudioControlId id = AsMixer(channel.Get())->GetMixerChannel();
    uint32_t frame = 0;
    ASSERT_TRUE(rig.mixer.getPosition(id, &frame, AudioTimeUnit::PcmFrames));
    EXPECT_EQ(frame, 576u);
    // The end is cut after exactly the record's frames, in mixer frames.
    uint64_t start = 0, end = 0;
    ASSERT_TRUE(rig.mixer.getDelay(id, &start, &end, nullptr));
    // 44,100 * 48,000 / 22,050 = 96,000. The mixer clock is still 0 here, so the absolute end
    // equals the length. The float arithmetic and the truncation are part of the expected value.
    EXPECT_EQ(end, uint64_t(uint32_t(float(pcm.size()) * 48000.0f / 22050.0f)));

    channel->Pause(false);
    // 64 mixer frames last 1.3 ms. If the delay were counted, the position would read about 0.027
    // s.
    rig.Render(64);
    EXPECT_LT(channel->GetPosition(), 0.005f); // about 0 s, not the 26 ms of the delay

    channel->SetPosition(1.0f);
    ASSERT_TRUE(rig.mixer.getPosition(id, &frame, AudioTimeUnit::PcmFrames));
    // The latency is in whole milliseconds, so 26.12 becomes 26 and the integer division gives
    // frame 22,623. That is three frames short of 22,050 + 576, well inside the 2 ms allowed when
    // the position is read back.
    EXPECT_EQ(frame, 1026u * 22050u / 1000u); // 1,000 ms plus the 26 ms latency
    EXPECT_NEAR(channel->GetPosition(), 1.0f, 0.002f);

    // Beyond the end the position clamps to the last frame and the channel ends there.
    channel->SetPosition(100.0f);
    rig.Render(256);
    EXPECT_FALSE(channel->IsPlaying());
}

TEST(MixerSoundSample, LoopCountsPassesOnTheMixerClock) {
    SoundRig rig;
    // One second of sound at 44.1 kHz, so each pass takes 48,000 mixer frames.
    Ptr<RIr::SoundData> record = MakePcm16Record(Sine16(44100, 44100, 441, 0.5), 44100);
    Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSample(record.Get()));
    ASSERT_TRUE(sample);
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(true));
    ASSERT_TRUE(channel);
    const Platform::AudioControlId id = AsMixer(channel.Get())->GetMixerChannel();
    // Set while the channel is paused and the clock is at 0, so the end expected below is 3 *
    // 48,000 = 144,000.
    channel->Loop(3, 0.0f, 0.0f);
    bool loop = false;
    int count = 0;
    ASSERT_TRUE(rig.mixer.getLoopMode(id, &loop));
    ASSERT_TRUE(rig.mixer.getLoopCount(id, &count));
    EXPECT_TRUE(loop);
    EXPECT_EQ(count, 3);
    uint64_t end = 0;
    ASSERT_TRUE(rig.mixer.getDelay(id, nullptr, &end, nullptr));
    EXPECT_EQ(end, 144000u);
    channel->Pause(false);
    const std::vector<float> out = rig.Render(150000);
    // Three passes of one second each at 48 kHz: sound up to frame 144,000, silence after it.
    EXPECT_GT(Rms(out, 143000, 144000), 0.1);
    // Exactly zero from the first frame after the end: the cut falls on that frame and leaves no
    // tail.
    EXPECT_EQ(Rms(out, 144000, 150000), 0.0);
    EXPECT_GT(Rms(out, 96000, 97000), 0.1); // the third pass plays
    EXPECT_FALSE(channel->IsPlaying());

    // A single pass sets neither the mode nor the count.
    Ptr<RIr::SoundChannel> once = AdoptRef(sample->Start(true));
    const Platform::AudioControlId onceId = AsMixer(once.Get())->GetMixerChannel();
    once->Loop(1, 0.0f, 0.0f);
    ASSERT_TRUE(rig.mixer.getLoopMode(onceId, &loop));
    ASSERT_TRUE(rig.mixer.getLoopCount(onceId, &count));
    EXPECT_FALSE(loop);
    // The count of a channel on which none was set.
    EXPECT_EQ(count, -1);
    ASSERT_TRUE(rig.mixer.getDelay(onceId, nullptr, &end, nullptr));
    // The clock is no longer 0 after the render above. The end is an absolute clock time, so one
    // pass is added to the current clock.
    EXPECT_EQ(end, rig.mixer.dspClock() + 48000u);
}

TEST(MixerSoundSample, EnvelopeStepsApplyOnTheMixerClockForEveryStart) {
    SoundRig rig;
    // A full-scale 1 kHz sine at 48 kHz: one period is 48 frames, so 10 ms windows hold whole periods.
    Ptr<RIr::SoundData> record = MakePcm16Record(Sine16(48000, 48000, 1000, 1.0), 48000);
    Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSample(record.Get()));
    ASSERT_TRUE(sample);
    // Both levels fall from 1 to 0 over 0.35 s. Between the points the level is held for each 0.1
    // s and doesn't glide: it is 0.714 from 0.1 s, 0.429 from 0.2 s and 0.143 from 0.3 s.
    const RIr::SoundEnvelopeLevel points[2] = {{0.0f, 1.0f, 1.0f}, {0.35f, 0.0f, 0.0f}};
    // Levels stepped every 0.1 s between the points, interpolated, and the last point at 0.35 s.
    const struct {
        double from, to, level;
    } steps[] = {{0.0, 0.1, 1.0},
                 {0.1, 0.2, 1.0 - 0.1 / 0.35},
                 {0.2, 0.3, 1.0 - 0.2 / 0.35},
                 {0.3, 0.35, 1.0 - 0.3 / 0.35},
                 {0.35, 0.5, 0.0}};
    // 0.707 / 1.414 = 0.5, the RMS at envelope level 1.
    const double unity = std::sqrt(0.5) / std::sqrt(2.0); // centred sine of amplitude 1
    // The second start happens with the mixer clock already advanced, so it passes only if the
    // steps are timed from the channel's own start.
    for (int start = 0; start < 2; ++start) {
        Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(true));
        ASSERT_TRUE(channel);
        // Set before the channel is unpaused, so that the first mixed frame already follows the
        // envelope.
        channel->SetEnvelope(points, 2);
        channel->Pause(false);
        const std::vector<float> out = rig.Render(24000);
        for (const auto& s : steps) {
            // Whole 10 ms windows inside each step, a window's margin from its edges.
            for (double t = s.from + 0.01; t + 0.02 <= s.to + 1e-9; t += 0.01) {
                // t grows by repeated addition of 0.01, so adding 0.5 before truncating rounds
                // away the drift and keeps windows on whole frames. The step from 0.3 to 0.35 s
                // gets three windows, at 0.31, 0.32 and 0.33 s.
                const size_t a = size_t(t * 48000 + 0.5), b = a + 480;
                EXPECT_NEAR(Rms(out, a, b, 0), unity * s.level, 0.01) << "start " << start << " at " << t;
                EXPECT_NEAR(Rms(out, a, b, 1), unity * s.level, 0.01) << "start " << start << " at " << t;
            }
        }
        channel->Stop();
    }
    // The shared sound carries nothing of the channels' envelopes.
    auto* mixerSample = static_cast<Media::MixerSoundSample*>(sample.Get());
    // Steps stored on the sound would be shared by every channel playing it, so one channel's
    // envelope would act on the others.
    EXPECT_TRUE(mixerSample->GetSound()->syncPoints().empty());
}

TEST(MixerSoundSample, PanComesBackFromTheMixMatrix) {
    SoundRig rig;
    Ptr<RIr::SoundData> record = MakePcm16Record(Sine16(48000, 48000, 1000, 0.5), 48000);
    Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSample(record.Get()));
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
    ASSERT_TRUE(channel);
    EXPECT_NEAR(channel->GetPan(), 0.0f, 1e-5f);
    channel->SetPan(1.0f);
    EXPECT_NEAR(channel->GetPan(), 1.0f, 1e-5f);
    const std::vector<float> out = rig.Render(4800);
    // Hard right leaves the left side exactly silent and gives the right the whole 0.354, against
    // 0.25 for each side at the centre.
    EXPECT_EQ(Rms(out, 0, 4800, 0), 0.0);
    EXPECT_NEAR(Rms(out, 0, 4800, 1), 0.5 / std::sqrt(2.0), 0.01);
    channel->SetPan(-0.5f);
    // An off-centre value shows that the pan is recovered from the two gains, not just recognised
    // at the centre and the extremes.
    EXPECT_NEAR(channel->GetPan(), -0.5f, 1e-5f);
    // Set while the pan is off centre: the pan's gains must not show in the volume read back.
    channel->SetVolume(0.25f);
    EXPECT_FLOAT_EQ(channel->GetVolume(), 0.25f);
}

TEST(MixerSoundSample, RecordsFromMovieFilesAreCheckedBeforeTheyPlay) {
    SoundRig rig;
    // 1,000 frames in 2,000 bytes, matching the count given to the records below, so a case that
    // uses this data fails only for the fault it names.
    const std::vector<int16_t> pcm = Sine16(1000, 44100, 441, 0.5);
    const std::vector<uint8_t> junk(4000, 0x5A);
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t rate;
        const void* bytes;
        uint32_t size;
    } cases[] = {
        {"mp3 that does not decode", RIr::kSoundDataMP3 | RIr::kSoundData16Bit, 22050, junk.data(), 4000},
        {"rate 0", RIr::kSoundDataPlain | RIr::kSoundData16Bit, 0, pcm.data(), 2000},
        {"unknown coding", 0x300 | RIr::kSoundData16Bit, 44100, pcm.data(), 2000},
        {"no coding", RIr::kSoundData16Bit, 44100, pcm.data(), 2000},
        {"empty", RIr::kSoundDataPlain | RIr::kSoundData16Bit, 44100, nullptr, 0},
    };
    for (const Case& c : cases) {
        Ptr<RIr::SoundData> record = MakeRecord(c.flags, c.rate, 1000, c.bytes, c.size);
        EXPECT_EQ(rig.renderer->CreateSample(record.Get()), nullptr) << c.name;
    }
    // Refused records leave no half-made object registered with the renderer.
    EXPECT_EQ(rig.renderer->GetObjectCount(), 0u);

    // A record that claims 44,100 frames but holds 1,000 plays its 1,000 only.
    std::vector<int16_t> dc(1000, 16384);
    // 2,000 bytes of 16-bit mono are 1,000 frames. The data is a constant half scale, so every
    // played frame is nonzero and the last nonzero output frame marks where playback ended.
    Ptr<RIr::SoundData> shortRecord =
        MakeRecord(RIr::kSoundDataPlain | RIr::kSoundData16Bit, 44100, 44100, dc.data(), 2000);
    Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSample(shortRecord.Get()));
    ASSERT_TRUE(sample);
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
    ASSERT_TRUE(channel);
    const std::vector<float> out = rig.Render(4800);
    size_t last = 0;
    for (size_t i = 0; i < 4800; ++i)
        if (out[i * 2] != 0.0f)
            last = i;
    // 1,000 frames at 44.1 kHz become about 1,088 mixer frames, with two frames of slack for
    // resampling. Trusting the claimed count would have played a full second.
    EXPECT_NEAR(double(last), 1000.0 * 48000.0 / 44100.0, 2.0);
    EXPECT_FALSE(channel->IsPlaying());

    // 8-bit samples are unsigned: 192 is half scale up, 64 half scale down.
    const uint8_t bytes[4] = {192, 192, 64, 64};
    Ptr<RIr::SoundData> eight = MakeRecord(RIr::kSoundDataPlain | RIr::kSoundData8Bit, 48000, 4, bytes, 4);
    Ptr<RIr::SoundSample> eightSample = AdoptRef(rig.renderer->CreateSample(eight.Get()));
    ASSERT_TRUE(eightSample);
    Ptr<RIr::SoundChannel> eightChannel = AdoptRef(eightSample->Start(false));
    // The record has the mixer's own rate, so output frames match input frames one to one. Output
    // is interleaved stereo: e[0] is the left side of frame 0, (192 - 128) / 128 = 0.5, and e[4]
    // that of frame 2, -0.5, both scaled by the centre pan.
    const std::vector<float> e = rig.Render(4);
    EXPECT_NEAR(e[0], 0.5 * std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(e[4], -0.5 * std::sqrt(0.5), 1e-4);
}

TEST(MixerSoundSample, FilesOpenFromLocalPathsOnly) {
    SoundRig rig;
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    const std::string path = ::testing::TempDir() + "mixer_sound_sample_" + std::to_string(getpid()) + ".wav";
    std::vector<double> samples(22050);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5 * std::sin(2 * kPi * 1000.0 * double(i) / 22050);
    ASSERT_TRUE(writeFile(path, makeWav(samples, 1, 22050, 16, false)));

    // Loading whole and streaming must give the same duration and level through the same
    // interface.
    for (bool streaming : {false, true}) {
        Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSampleFromFile(path.c_str(), streaming));
        ASSERT_TRUE(sample);
        EXPECT_NEAR(sample->GetDuration(), 1.0f, 0.001f);
        Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
        ASSERT_TRUE(channel);
        EXPECT_NEAR(Rms(rig.Render(4800), 0, 4800), 0.5 / std::sqrt(2.0) * std::sqrt(0.5), 0.01);
        channel->Stop();
    }
    Ptr<RIr::SoundSample> viaScheme =
        AdoptRef(rig.renderer->CreateSampleFromFile(("file://" + path).c_str(), false));
    EXPECT_TRUE(viaScheme);
    // Dropped before the count; the samples and channels of the loop above went at the end of each
    // pass.
    viaScheme = nullptr;
    EXPECT_EQ(rig.renderer->GetObjectCount(), 0u);
    for (const char* bad : {"/no/such/file.wav", "http://127.0.0.1/sound.mp3", "", "https://x/y.wav"})
        EXPECT_EQ(rig.renderer->CreateSampleFromFile(bad, false), nullptr) << bad;
    // Failed opens leave nothing registered either.
    EXPECT_EQ(rig.renderer->GetObjectCount(), 0u);
    unlink(path.c_str());
}
