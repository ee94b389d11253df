// Streamed records and their decoder: pieces of any size read back in order, seeks inside the
// data appended so far, PCM and MP3 decoded while the record grows, and the sample cache of
// SoundInfo.
#include "media/sound/SoundStreamDecoder.h"

#include <gtest/gtest.h>

#include "media/sound/MixerStreamingSample.h"
#include "media/sound/SoundTestSupport.h"
#include "rir/sound/SoundChannel.h"
#include "rir/load/tags/sound/SoundInfo.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

void Append(RIr::SoundDataStreamed* data, const uint8_t* bytes, uint32_t size, uint32_t frames) {
    uint8_t* place = data->appendBlock(frames, size);
    ASSERT_NE(place, nullptr);
    std::memcpy(place, bytes, size);
    data->unlock();
}

} // namespace

TEST(SoundStreamDecoder, FileReadsCrossPiecesOfAnySize) {
    SoundRig rig;
    Ptr<RIr::SoundDataStreamed> data =
        AdoptRef(new RIr::SoundDataStreamed(RIr::kSoundDataPlain | RIr::kSoundData16Bit, 44100));
    std::vector<uint8_t> all(57000);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t(i % 251);
    Append(data.Get(), all.data(), 10000, 5000);
    Append(data.Get(), all.data() + 10000, 7000, 3500);   // does not fit the first piece's rest
    Append(data.Get(), all.data() + 17000, 40000, 20000); // larger than a piece
    EXPECT_EQ(data->GetDataSize(), 57000u);
    EXPECT_EQ(data->GetSampleCount(), 28500u);

    Ptr<Media::SoundStreamDecoder> decoder =
        AdoptRef(new Media::SoundStreamDecoder(rig.renderer, data.Get()));
    std::vector<uint8_t> back(60000, 0);
    uint32_t got = 0;
    for (uint32_t step : {3u, 9999u, 4000u, 16384u, 30000u}) // reads that straddle every boundary
        got += decoder->ReadFile(back.data() + got, step);
    EXPECT_EQ(got, 57000u);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), back.begin()));
    EXPECT_EQ(decoder->ReadFile(back.data(), 10), 0u);

    EXPECT_FALSE(decoder->SeekFile(57000));
    ASSERT_TRUE(decoder->SeekFile(56999));
    uint8_t last = 0;
    EXPECT_EQ(decoder->ReadFile(&last, 4), 1u);
    EXPECT_EQ(last, all[56999]);
    ASSERT_TRUE(decoder->SeekFile(9999));
    uint8_t pair[2];
    EXPECT_EQ(decoder->ReadFile(pair, 2), 2u);
    EXPECT_EQ(pair[0], all[9999]);
    EXPECT_EQ(pair[1], all[10000]);
}

TEST(SoundStreamDecoder, PcmRecordsDecodeWhileTheyGrow) {
    SoundRig rig;
    // 8-bit stereo: unsigned samples come out as signed 16-bit ones.
    Ptr<RIr::SoundDataStreamed> data = AdoptRef(new RIr::SoundDataStreamed(
        RIr::kSoundDataPlain | RIr::kSoundData8Bit | RIr::kSoundDataStereo, 22050));
    const uint8_t block[4] = {128, 255, 0, 192};
    Append(data.Get(), block, 4, 2);
    Ptr<Media::SoundStreamDecoder> decoder =
        AdoptRef(new Media::SoundStreamDecoder(rig.renderer, data.Get()));
    ASSERT_TRUE(decoder->Open());
    int channels = 0;
    float frequency = 0;
    bool isFloat = true;
    ASSERT_TRUE(decoder->GetFormat(&channels, &frequency, &isFloat));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(frequency, 22050.0f);
    EXPECT_FALSE(isFloat);
    int16_t out[8] = {};
    EXPECT_EQ(decoder->Read(reinterpret_cast<uint8_t*>(out), sizeof out), 8u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 127 * 256);
    EXPECT_EQ(out[2], -32768);
    EXPECT_EQ(out[3], 64 * 256);
    EXPECT_EQ(decoder->Read(reinterpret_cast<uint8_t*>(out), sizeof out), 0u); // nothing more yet
    Append(data.Get(), block, 4, 2);
    EXPECT_EQ(decoder->Read(reinterpret_cast<uint8_t*>(out), sizeof out), 8u);
    // A seek lands on the record's frame of that time.
    EXPECT_TRUE(decoder->Seek(1.5f / 22050.0f));
    EXPECT_EQ(decoder->Read(reinterpret_cast<uint8_t*>(out), 4), 4u);
    EXPECT_EQ(out[0], -32768);
    EXPECT_FALSE(decoder->Seek(10.0f)); // past the data appended so far

    // A coding the decoder does not know gives no stream, and so no sample.
    Ptr<RIr::SoundDataStreamed> odd =
        AdoptRef(new RIr::SoundDataStreamed(0x300 | RIr::kSoundData16Bit, 44100));
    Append(odd.Get(), block, 4, 1);
    EXPECT_EQ(rig.renderer->CreateSample(odd.Get()), nullptr);
}

TEST(SoundStreamDecoder, Mp3StreamsPlayAsTheyArriveAndSeek) {
    SoundRig rig;
    const std::vector<int16_t> pcm = Sine16(44100, 44100, 1000, 0.5);
    const std::vector<uint8_t> mp3 = EncodeMp3(pcm, 44100);
    ASSERT_GT(mp3.size(), 4000u);
    Ptr<RIr::SoundDataStreamed> data =
        AdoptRef(new RIr::SoundDataStreamed(RIr::kSoundDataMP3 | RIr::kSoundData16Bit, 44100));
    Append(data.Get(), mp3.data(), 4000, 0);
    Ptr<RIr::SoundSample> sample = AdoptRef(rig.renderer->CreateSample(data.Get()));
    ASSERT_TRUE(sample && sample->IsValid());
    auto* streaming = static_cast<Media::MixerStreamingSample*>(sample.Get());
    auto* decoder = static_cast<Media::SoundStreamDecoder*>(streaming->GetSource());
    Ptr<RIr::SoundChannel> channel = AdoptRef(sample->Start(false));
    ASSERT_TRUE(channel);
    const uint32_t early = streaming->GetTotalBytes();
    EXPECT_GT(early, 0u);
    EXPECT_LT(early, 44100u * 2); // only what 4,000 bytes of MP3 hold
    Append(data.Get(), mp3.data() + 4000, uint32_t(mp3.size() - 4000), 0);
    const std::vector<float> out = rig.RenderWithUpdates(24000);
    EXPECT_GT(streaming->GetTotalBytes(), early);
    // Past the codec's delay the 1 kHz sine plays.
    EXPECT_NEAR(Rms(out, 12000, 24000), 0.5 / std::sqrt(2.0) * std::sqrt(0.5), 0.03);
    EXPECT_TRUE(decoder->Seek(0.5f));
    std::vector<int16_t> after(2000);
    EXPECT_EQ(decoder->Read(reinterpret_cast<uint8_t*>(after.data()), 4000), 4000u);
    EXPECT_EQ(rig.renderer->GetObjectCount(), 3u); // decoder, sample, channel
}

TEST(SoundInfo, KeepsItsSampleUntilTheDataChanges) {
    SoundRig rig;
    Ptr<RIr::SoundData> record = MakePcm16Record(Sine16(4410, 44100, 441, 0.5), 44100);
    Ptr<RIr::SoundInfo> info = AdoptRef(new RIr::SoundInfo(record.Get()));
    RIr::SoundSample* first = info->GetSample(rig.renderer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(info->GetSample(rig.renderer), first);
    EXPECT_EQ(rig.renderer->GetObjectCount(), 1u);
    Ptr<RIr::SoundData> other = MakePcm16Record(Sine16(4410, 44100, 882, 0.5), 44100);
    info->SetData(other.Get());
    Ptr<RIr::SoundSample> second = info->GetSample(rig.renderer);
    ASSERT_TRUE(second);
    EXPECT_EQ(rig.renderer->GetObjectCount(), 1u); // the first went with the old data
    // A sample whose renderer was finalised is made again.
    rig.renderer->Finalize();
    EXPECT_FALSE(second->IsValid());
    RIr::SoundSample* third = info->GetSample(rig.renderer);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, second.Get());
    EXPECT_TRUE(third->IsValid());
}
