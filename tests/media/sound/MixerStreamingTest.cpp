// Streaming samples and channels on the offline mixer: buffer and staging sizes, refills ahead
// of the play cursor, six-channel reordering, zero padding, and the channel's own clock through
// pauses, a dry source and seeks.
#include "media/sound/MixerStreamingChannel.h"

#include <gtest/gtest.h>

#include "media/sound/MixerStreamingSample.h"
#include "media/sound/SoundTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using Platform::AudioTimeUnit;

namespace {

// Both overloads are unchecked casts, valid only for samples made as streaming ones and for the
// channels started from them.
Media::MixerStreamingSample* AsStreaming(RIr::SoundSample* s) {
    return static_cast<Media::MixerStreamingSample*>(s);
}
Media::MixerStreamingChannel* AsStreaming(RIr::SoundChannel* c) {
    return static_cast<Media::MixerStreamingChannel*>(c);
}

} // namespace

TEST(MixerStreaming, BufferAndStagingSizesFollowTheFormat) {
    SoundRig rig;
    // The buffer holds 1.5 s and the staging 0.3 s. Stereo float at 48,000 Hz is 384,000 bytes a
    // second, giving 576,000 and 115,200. At 44,100 Hz with 16 bits the staging uses the true
    // rate, 176,400 * 0.3 = 52,920, but the buffer uses the rounded one, 176,000 * 1.5 = 264,000.
    const struct {
        int channels, rate;
        bool isFloat;
        uint32_t buffer, staging;
    } cases[] = {
        {2, 48000, true, 576000, 115200},
        {2, 44100, false, 264000, 52920}, // the rate divided first: 44,000 Hz worth of buffer
        {1, 22050, false, 66000, 13230},
        {6, 48000, false, 864000, 172800},
    };
    for (const auto& c : cases) {
        // The source stays empty: the sizes depend on the format alone.
        Ptr<BytesSource> source = AdoptRef(new BytesSource);
        Ptr<RIr::SoundSample> sample =
            AdoptRef(rig.renderer->CreateStreamingSample(source.Get(), c.channels, c.rate, c.isFloat));
        ASSERT_TRUE(sample && sample->IsValid()) << c.rate;
        Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(true));
        ASSERT_TRUE(channel);
        EXPECT_EQ(AsStreaming(sample.Get())->GetBufferSize(), c.buffer) << c.channels << " " << c.rate;
        EXPECT_EQ(AsStreaming(sample.Get())->GetStagingSize(), c.staging) << c.channels << " " << c.rate;
        EXPECT_EQ(AsStreaming(sample.Get())->GetSound()->getLength(AudioTimeUnit::PcmBytes), c.buffer);
        channel->Stop();
    }
    // A channel count the mixer cannot play gives a sample without a sound.
    Ptr<BytesSource> source = AdoptRef(new BytesSource);
    Ptr<RIr::SoundSample> bad = AdoptRef(rig.renderer->CreateStreamingSample(source.Get(), 3, 48000, true));
    // Unlike a stored sample, which comes back null when refused, a streaming sample is still
    // returned, so callers have to ask IsValid.
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->IsValid());
    EXPECT_EQ(bad->Start(false), nullptr);
}

TEST(MixerStreaming, RefillsWhenLessThanATenthOfASecondIsQueued) {
    SoundRig rig;
    Ptr<BytesSource> source = FloatSineSource(48000, 3.0);
    Ptr<RIr::SoundSample> sample =
        AdoptRef(rig.renderer->CreateStreamingSample(source.Get(), 2, 48000, true));
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
    ASSERT_TRUE(channel);
    Media::MixerStreamingSample* s = AsStreaming(sample.Get());
    // One staging's worth: 115,200 bytes, or 14,400 frames of 8 bytes.
    EXPECT_EQ(s->GetWritePos(), 115200u); // start fills once
    // 76,000 bytes played: 39,200 queued, no refill.
    rig.Render(9500);
    rig.renderer->Update();
    // The threshold is 0.1 s, 4,800 frames or 38,400 bytes. The 39,200 still queued lie just above
    // it, and the 200 frames rendered next bring them below.
    EXPECT_EQ(s->GetWritePos(), 115200u);
    // 77,600 played: 37,600 queued (below 38,400), refill.
    rig.Render(200);
    rig.renderer->Update();
    EXPECT_EQ(s->GetWritePos(), 230400u);
    // The two agree only because the write position hasn't yet wrapped round the 576,000-byte
    // buffer.
    EXPECT_EQ(s->GetTotalBytes(), 230400u);
    // The source's sine is what plays.
    const std::vector<float> out = rig.RenderWithUpdates(48000);
    // 0.354, not the 0.25 of a centred mono sound: a stereo source isn't attenuated by the pan.
    // One second of output also needs several more refills, so a gap between them would lower the
    // level.
    EXPECT_NEAR(Rms(out, 0, 48000), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(MixerStreaming, SixChannelsAreReorderedAndShortReadsArePaddedWithZeros) {
    SoundRig rig;
    Ptr<BytesSource> six = AdoptRef(new BytesSource);
    const int16_t frame[6] = {1, 2, 3, 4, 5, 6}; // L, R, Ls, Rs, C, LFE
    for (int i = 0; i < 100; ++i)
        six->bytes.insert(six->bytes.end(), reinterpret_cast<const uint8_t*>(frame),
                          reinterpret_cast<const uint8_t*>(frame) + sizeof frame);
    Ptr<RIr::SoundSample> sixSample =
        AdoptRef(rig.renderer->CreateStreamingSample(six.Get(), 6, 48000, false));
    Ptr<RIr::SoundChannel> sixChannel = AdoptRef(sixSample->Start(false));
    ASSERT_TRUE(sixChannel);
    // Read straight from the sound's memory, since a stereo mixdown would hide the channel order.
    const auto* written = reinterpret_cast<const int16_t*>(AsStreaming(sixSample.Get())->GetSound()->bytes());
    // The first and the last frame supplied, so that the reordering is seen to cover the whole
    // read.
    for (int i : {0, 99}) {
        const int16_t want[6] = {1, 2, 5, 6, 3, 4}; // L, R, C, LFE, Ls, Rs
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(written[i * 6 + k], want[k]) << i << " " << k;
    }
    // Just past the 100 frames supplied, the padding begins.
    EXPECT_EQ(written[100 * 6], 0);

    // 1,000 bytes of 52,920: the write position moves by 1,000 and the rest of the staging is zeros.
    Ptr<BytesSource> source = AdoptRef(new BytesSource);
    source->bytes.assign(1000, 0x11);
    Ptr<RIr::SoundSample> sample =
        AdoptRef(rig.renderer->CreateStreamingSample(source.Get(), 2, 44100, false));
    Media::MixerStreamingSample* s = AsStreaming(sample.Get());
    void *p1, *p2;
    uint32_t l1, l2;
    ASSERT_TRUE(s->GetSound()->lock(0, s->GetBufferSize(), &p1, &l1, &p2, &l2));
    // A marker over the whole buffer before the first fill, so that padded bytes, now 0, can be
    // told from bytes never written.
    std::memset(p1, 0x7F, l1);
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
    ASSERT_TRUE(channel);
    // The source is asked for a full staging even though it can deliver only 1,000 bytes.
    EXPECT_EQ(source->lastAsked, 52920u);
    EXPECT_EQ(s->GetWritePos(), 1000u);
    const uint8_t* bytes = s->GetSound()->bytes();
    // Mismatches are counted and checked once, so a failure gives one number instead of thousands
    // of messages.
    size_t wrong = 0;
    for (size_t i = 0; i < 52920; ++i)
        wrong += bytes[i] != (i < 1000 ? 0x11 : 0);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(bytes[52920], 0x7F); // nothing past the staging size
}

TEST(MixerStreaming, PauseKeepsThePosition) {
    SoundRig rig;
    Ptr<BytesSource> source = FloatSineSource(48000, 5.0);
    Ptr<RIr::SoundSample> sample =
        AdoptRef(rig.renderer->CreateStreamingSample(source.Get(), 2, 48000, true));
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
    rig.RenderWithUpdates(24000);
    EXPECT_NEAR(channel->GetPosition(), 0.5f, 0.001f);
    channel->Pause(true);
    // Two seconds of pause, longer than the 1.5 s buffer, with updates going on: neither the mixer
    // clock nor a refill may move the position.
    const std::vector<float> paused = rig.RenderWithUpdates(96000);
    EXPECT_NEAR(channel->GetPosition(), 0.5f, 0.001f);
    EXPECT_EQ(Rms(paused, 0, 96000), 0.0);
    channel->Pause(false);
    rig.RenderWithUpdates(4800);
    EXPECT_NEAR(channel->GetPosition(), 0.6f, 0.001f);
}

TEST(MixerStreaming, ADrySourceStopsThePositionAtTheBufferedTimeUntilDataReturns) {
    SoundRig rig;
    Ptr<BytesSource> source = FloatSineSource(48000, 2.0);
    // 24,000 frames of 8 bytes; the source holds two seconds but hands out only this much for now.
    source->available = 24000 * 8; // half a second so far
    Ptr<RIr::SoundSample> sample =
        AdoptRef(rig.renderer->CreateStreamingSample(source.Get(), 2, 48000, true));
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
    const std::vector<float> first = rig.RenderWithUpdates(48000);
    // One second was rendered, but the position stops at the half second that was really supplied.
    EXPECT_NEAR(channel->GetPosition(), 0.5f, 1e-4f);
    EXPECT_TRUE(AsStreaming(channel.Get())->IsStarved());
    EXPECT_GT(Rms(first, 1000, 23000), 0.3);
    // Silence, not the old buffer going round again.
    EXPECT_EQ(Rms(first, 30000, 48000), 0.0);

    source->available = SIZE_MAX;
    rig.renderer->Update(); // data is back: the buffer restarts at 0
    EXPECT_FALSE(AsStreaming(channel.Get())->IsStarved());
    // Preset to a value other than 0, so the check below shows that getPosition wrote it.
    uint32_t pos = 1;
    ASSERT_TRUE(
        rig.mixer.getPosition(AsStreaming(channel.Get())->GetMixerChannel(), &pos, AudioTimeUnit::PcmBytes));
    EXPECT_EQ(pos, 0u);
    const std::vector<float> second = rig.RenderWithUpdates(9600);
    // 0.5 s before the gap plus 9,600 frames, 0.2 s, after it. The silent time isn't counted.
    EXPECT_NEAR(channel->GetPosition(), 0.7f, 0.001f);
    EXPECT_GT(Rms(second, 0, 9600), 0.3);
}

TEST(MixerStreaming, SetPositionNeedsASourceThatSeeks) {
    SoundRig rig;
    Ptr<BytesSource> source = FloatSineSource(48000, 5.0);
    Ptr<RIr::SoundSample> sample =
        AdoptRef(rig.renderer->CreateStreamingSample(source.Get(), 2, 48000, true));
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
    rig.RenderWithUpdates(9600);
    Media::MixerStreamingSample* s = AsStreaming(sample.Get());
    // Taken before the refused seek, to show that it changes nothing: the source is asked once,
    // and the totals, the write position and the reported time stay as they were.
    const uint32_t total = s->GetTotalBytes();
    const uint32_t write = s->GetWritePos();
    const float before = channel->GetPosition();
    channel->SetPosition(3.0f);
    EXPECT_EQ(source->seeks, 1);
    EXPECT_EQ(s->GetTotalBytes(), total);
    EXPECT_EQ(s->GetWritePos(), write);
    EXPECT_FLOAT_EQ(channel->GetPosition(), before);

    source->canSeek = true;
    channel->SetPosition(3.0f);
    EXPECT_NEAR(channel->GetPosition(), 3.0f, 1e-4f);
    // A successful seek starts the count again with one fresh staging, so the reported position
    // needs the seek target added to it. Rendering 4,800 frames then uses 38,400 of these bytes
    // and gives 3.0 + 0.1 s.
    EXPECT_EQ(s->GetTotalBytes(), 115200u);
    rig.RenderWithUpdates(4800);
    EXPECT_NEAR(channel->GetPosition(), 3.1f, 0.001f);
    // The source was read on from the new place.
    EXPECT_GE(source->cursor, size_t(3.0 * 48000 * 8) + 115200u);
}
