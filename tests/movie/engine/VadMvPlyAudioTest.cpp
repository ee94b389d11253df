/*
 * Drives the audio manager with hand-made chunks and checks the samples that come out. The Audio
 * fixture joins a heap, a fake engine handle, the manager and a feeder on the manager's input: a
 * test adds a track, starts the manager, queues chunks, and then each step puts them on the input
 * and runs the manager once. Decoded samples gather in one ring per channel until a pull takes
 * them. ZDX output is compared with the same bytes run through a separate decoder core, and one
 * test lets a real demultiplexer supply the input instead of the feeder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "movie/engine/AudioFeed.h"
#include "movie/engine/EngineHeap.h"
#include "movie/engine/ReportRecorder.h"
#include "movie/engine/VadMvPlyAudio.h"
#include "movie/engine/ZuzFeed.h"
#include "movie/engine/codecs/VadZdx.h"
#include "movie/engine/codecs/VadZha.h"
#include "movie/engine/container/VadZuf.h"
#include "support/ZdxEncoder.h"
#include "support/ZhaEncoder.h"
#include "support/ZuzWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::VadTest;

namespace {

// The heap is declared first so that it is destroyed last: the manager is made from it and is
// destroyed in the destructor body, before any member goes. The feeder, which owns the chunk bytes
// on the input, also outlives the manager that way.
struct Audio {
    EngineHeap heap{8 << 20};
    FakeAudioHandle engine;
    VadMvAudioParameters params{};
    VadMvPlyAmng* manager = nullptr;
    std::unique_ptr<AudioFeeder> feeder;

    // In these tests codec 0 is a ZDX track and codec 4 a ZHA track. ringSamples is the room per
    // channel in samples, not bytes; trackChannel is the index of the track's settings in params.
    Audio(uint32_t channels, uint32_t codec = 0, uint32_t ringSamples = 8000, bool floatOutput = false,
          uint32_t trackChannel = 0) {
        engine.floatOutput = floatOutput;
        params.numAudioStreams = 1;
        params.tracks[trackChannel] = {48000, channels, 0, ringSamples, codec};
        manager = vadMvPlyAmng_Create(&engine, heap.heap, &params);
        // The feeder writes to the joint the manager owns, so it can only be made once the manager
        // exists.
        feeder = std::make_unique<AudioFeeder>(vadMvPlyAmng_GetInput(manager));
    }
    ~Audio() { vadMvPlyAmng_Destroy(manager); }
    // The channel picks the settings in params and the slot picks the place in the manager.
    // Because params is passed again here, a test can change a track's settings after the manager
    // was created.
    bool AddTrack(uint32_t channel = 0, int32_t slot = 0) {
        return vadMvPlyAmng_CreateTrack(manager, &engine, heap.heap, &params, channel, slot) == 1;
    }
    // No demultiplexer is passed, since the feeder writes to the manager's input directly.
    void Start() { vadMvPlyAmng_Start(manager, &engine, nullptr, 0); }
    // One feed and one pass of the manager. The feed comes first, so space released by the
    // previous pass is taken back before new chunks are put on.
    void Step() {
        feeder->Feed();
        vadMvPlyAmng_Execute(manager, &engine);
    }
    int32_t Status(int32_t slot = 0) { return vadAdec_GetStatus(manager->slots[slot]->adec); }
    uint32_t Buffered(int32_t slot = 0, uint32_t c = 0) {
        return VadSj_GetTotalSize(manager->slots[slot]->rings[c], 1) / manager->slots[slot]->sampleSize;
    }
    // Pulls from slot 0 and trims each vector to the number of samples delivered, so the size of
    // the result tells how many there were. It is 0 when the pull is refused or the ring is empty.
    std::vector<std::vector<int16_t>> Pull16(uint32_t channels, uint32_t max) {
        std::vector<std::vector<int16_t>> out(channels, std::vector<int16_t>(max));
        std::vector<int16_t*> ptrs;
        for (auto& v : out)
            ptrs.push_back(v.data());
        const uint32_t n = vadMvPlyAmng_GetPcm16(manager, &engine, 0, channels, ptrs.data(), max, nullptr);
        for (auto& v : out)
            v.resize(n);
        return out;
    }
};

// A block is 18 bytes and decodes to 32 samples of one channel, so groups * 32 is the number of
// samples per channel: 8 groups give 256. Each caller seeds the generator with a constant, which
// keeps the data the same from run to run.
std::vector<uint8_t> RandomBlocks(std::mt19937& random, uint32_t groups, uint32_t channels) {
    std::vector<uint8_t> v(groups * channels * 18);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint8_t(random());
    for (size_t b = 0; b < v.size(); b += 18)
        v[b] &= 0x1F; // no end marks, modest scales
    return v;
}

// The reference: the same bytes through a ZDX core of its own.
std::vector<std::vector<int16_t>> Decode16(const std::vector<uint8_t>& header,
                                           const std::vector<uint8_t>& blocks, uint32_t channels) {
    ZdxInfo info;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_GT(vadZdx_DecodeHeader(header.data(), uint32_t(header.size()), &info), 0);
    ZdxCore core;
    vadZdx_SetUp(&core, &info);
    // Whole blocks only: 1440 bytes of stereo are 80 blocks, 40 per channel, so 1280 samples.
    const uint32_t samples = uint32_t(blocks.size() / 18 / channels * 32);
    std::vector<std::vector<int16_t>> out(channels, std::vector<int16_t>(samples));
    std::vector<int16_t*> ptrs;
    for (auto& v : out)
        ptrs.push_back(v.data());
    uint32_t used = 0;
    // Everything is decoded in one call, while the manager works chunk by chunk. Equal output
    // therefore also shows that the decoder's history carries over from one chunk to the next.
    vadZdx_Decode16(&core, int32_t(samples), blocks.data(), uint32_t(blocks.size()), &used, int32_t(channels),
                    ptrs.data(), int32_t(samples));
    return out;
}

} // namespace

TEST(AudioManager, OneTrackTakesTwoChunksPerStepAndSkipsOtherChannels) {
    Audio a(2);
    ASSERT_TRUE(a.AddTrack());
    a.Start();
    ZdxEncoder encoder(48000, 2);
    const std::vector<uint8_t> header = encoder.Header(5 * 256);
    std::mt19937 random(1);
    std::vector<uint8_t> all;
    a.feeder->Add(AudioChunk(0, 0, header));
    for (int i = 0; i < 5; ++i) {
        const std::vector<uint8_t> blocks = RandomBlocks(random, 8, 2);
        all.insert(all.end(), blocks.begin(), blocks.end());
        a.feeder->Add(AudioChunk(0, 0, blocks));
        a.feeder->Add(AudioChunk(0, 7, RandomBlocks(random, 8, 2))); // nobody plays channel 7
    }
    // A step takes two chunks of the track's own channel; chunks of other channels are passed over
    // and do not count. The buffered samples thus go from one data chunk to three and then to
    // five.
    a.Step(); // the header and the first data chunk
    EXPECT_EQ(a.Status(), kVadAdecDecoding);
    EXPECT_EQ(a.Buffered(), 256u);
    EXPECT_EQ(vadMvPlyAmng_HasData(a.manager, 0), 1);
    a.Step();
    EXPECT_EQ(a.Buffered(), 3 * 256u);
    a.Step();
    EXPECT_EQ(a.Buffered(), 5 * 256u);
    a.Step();
    EXPECT_EQ(a.feeder->Waiting(), 0u); // the last chunk of channel 7 went unseen
    const auto expected = Decode16(header, all, 2);
    // Asking for more than is buffered yields what there is, here 1280 samples.
    const auto got = a.Pull16(2, 5000);
    ASSERT_EQ(got[0].size(), 5 * 256u);
    EXPECT_EQ(got, expected);
}

TEST(AudioManager, ChannelCountReportsAndRefusedTracks) {
    Audio a(2);
    ASSERT_TRUE(a.AddTrack());
    ReportRecorder reports;
    float buffer[3][16];
    float* ptrs[3] = {buffer[0], buffer[1], buffer[2]};
    VadMvPcmInfo info{};
    // Three channels are asked of a two-channel track. Both calls give 0, and each raises a report
    // with its own code.
    EXPECT_EQ(vadMvPlyAmng_GetPcmFloat(a.manager, &a.engine, 0, 3, ptrs, 16, &info), 0u);
    EXPECT_EQ(vadMvPlyAmng_GetNumSamples(a.manager, 0, 3), 0u);
    ASSERT_EQ(reports.texts.size(), 2u);
    EXPECT_EQ(reports.texts[0], "E05063028M:Requested audio channel number is too many.");
    EXPECT_EQ(reports.texts[1], "E05063038M:Requested audio channel number is too many");
    // No decoder in the slot: nothing, no report.
    EXPECT_EQ(vadMvPlyAmng_GetNumSamples(a.manager, 1, 1), 0u);
    EXPECT_EQ(reports.texts.size(), 2u);

    // Nine channels are refused, none is not a track at all.
    a.params.tracks[1] = {48000, 9, 0, 8000, 0};
    // Slot 1 is used for both attempts, as a refused track does not occupy it; trackCount stays at
    // 1.
    EXPECT_FALSE(a.AddTrack(1, 1));
    ASSERT_EQ(reports.texts.size(), 3u);
    EXPECT_EQ(reports.texts[2], "E05063014M:Can't create Audio decoder.");
    a.params.tracks[2] = {48000, 0, 0, 8000, 0};
    EXPECT_FALSE(a.AddTrack(2, 1));
    EXPECT_EQ(reports.texts.size(), 3u);
    EXPECT_EQ(a.manager->trackCount, 1u);
}

TEST(AudioManager, ReadyAfterEightSixtiethsOrWhenInputEnded) {
    Audio a(1);
    ASSERT_TRUE(a.AddTrack());
    EXPECT_EQ(vadMvPlyAmng_IsPrepared(a.manager, &a.engine), 0); // stopped
    a.Start();
    ZdxEncoder encoder(48000, 1);
    a.feeder->Add(AudioChunk(0, 0, encoder.Header(100000)));
    std::mt19937 random(2);
    for (int i = 0; i < 8; ++i)
        a.feeder->Add(AudioChunk(0, 0, RandomBlocks(random, 25, 1))); // 800 samples each
    // The header uses one of this step's two places, so 800 samples arrive here and 1600 in each
    // of the next three steps. That makes 5600, short of the 6400 needed.
    a.Step();
    for (int i = 0; i < 3; ++i)
        a.Step();
    EXPECT_EQ(a.Buffered(), 7 * 800u);
    EXPECT_EQ(vadMvPlyAmng_IsPrepared(a.manager, &a.engine), 0);
    a.Step();
    EXPECT_EQ(a.Buffered(), 8 * 800u); // 8/60 s at 48 kHz
    EXPECT_EQ(vadMvPlyAmng_IsPrepared(a.manager, &a.engine), 1);

    Audio b(1);
    ASSERT_TRUE(b.AddTrack());
    b.Start();
    b.feeder->Add(AudioChunk(0, 0, encoder.Header(100000)));
    b.feeder->Add(AudioChunk(0, 0, RandomBlocks(random, 1, 1)));
    b.Step();
    EXPECT_EQ(vadMvPlyAmng_IsPrepared(b.manager, &b.engine), 0);
    // Only 32 samples are buffered, far below the threshold; with the input at its end no more can
    // come, so the track counts as ready anyway.
    b.engine.inputEnded = true;
    EXPECT_EQ(vadMvPlyAmng_IsPrepared(b.manager, &b.engine), 1);
    // Input ended and drained: finished once the ring is empty.
    vadMvPlyAmng_SetInputEnd(b.manager);
    b.Step();
    EXPECT_EQ(b.Status(), kVadAdecDrained);
    EXPECT_EQ(vadMvPlyAmng_IsFinished(b.manager), 0);
    b.Pull16(1, 100);
    EXPECT_EQ(vadMvPlyAmng_IsFinished(b.manager), 1);
    EXPECT_EQ(vadMvPlyAmng_IsTrackFinished(b.manager, 0), 1);
}

TEST(AudioManager, EndMarksTotalCapAndANewHeader) {
    Audio a(1);
    ASSERT_TRUE(a.AddTrack());
    a.Start();
    ZdxEncoder encoder(48000, 1);
    std::mt19937 random(3);
    const std::vector<uint8_t> header = encoder.Header(100); // 100 samples in all
    a.feeder->Add(AudioChunk(0, 0, header));
    a.feeder->Add(AudioChunk(0, 0, RandomBlocks(random, 8, 1)));
    a.Step();
    EXPECT_EQ(a.Buffered(), 100u); // the total caps the 256 decoded
    // An end mark inside a chunk ends its output there.
    a.feeder->Add(AudioChunk(0, 0, ZdxEncoder::EndMark()));
    a.feeder->Add(AudioChunk(0, 0, encoder.Header(1000)));
    // Four blocks, with an end mark written over the start of the third (2 * 18 = 36). Two blocks,
    // or 64 samples, are left, which join the 100 still in the ring: 164.
    std::vector<uint8_t> cut = RandomBlocks(random, 4, 1);
    cut[36] = 0x80;
    cut[37] = 0x01;
    a.feeder->Add(AudioChunk(0, 0, cut));
    a.Step(); // end mark, new header
    EXPECT_EQ(a.Status(), kVadAdecDecoding);
    a.Step();
    EXPECT_EQ(a.Buffered(), 164u);
    EXPECT_EQ(a.feeder->Waiting(), 0u);
}

TEST(AudioManager, FullRingStopsDecodingUntilPulled) {
    Audio a(1, 0, 2048);
    ASSERT_TRUE(a.AddTrack());
    a.Start();
    ZdxEncoder encoder(48000, 1);
    std::mt19937 random(4);
    a.feeder->Add(AudioChunk(0, 0, encoder.Header(1 << 20)));
    std::vector<uint8_t> all;
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> blocks = RandomBlocks(random, 32, 1); // 1024 samples
        all.insert(all.end(), blocks.begin(), blocks.end());
        a.feeder->Add(AudioChunk(0, 0, blocks));
    }
    // The ring has room for two chunks of 1024 samples. The other two stay on the input, however
    // many steps are run.
    for (int i = 0; i < 4; ++i)
        a.Step();
    EXPECT_EQ(a.Buffered(), 2048u);
    EXPECT_GT(a.feeder->Waiting(), 0u);
    std::vector<int16_t> got = a.Pull16(1, 1000)[0];
    a.Step();
    EXPECT_EQ(a.Buffered(), 1048u); // 1000 free is less than a chunk
    // Taking 48 more leaves 1048 free, so one chunk fits again: 1000 + 1024 = 2024.
    std::vector<int16_t> more = a.Pull16(1, 48)[0];
    got.insert(got.end(), more.begin(), more.end());
    a.Step();
    EXPECT_EQ(a.Buffered(), 2024u);
    // The pulls yield 1024, 1024, 1000 and 0 samples. With the 1048 taken before, that is all
    // 4096, so the comparison covers the whole stream and would show a chunk lost or repeated
    // while the ring was full.
    for (int i = 0; i < 4; ++i) {
        more = a.Pull16(1, 1024)[0];
        got.insert(got.end(), more.begin(), more.end());
        a.Step();
    }
    EXPECT_EQ(got, Decode16(encoder.Header(1 << 20), all, 1)[0]);
}

TEST(AudioManager, SeekTargetDropsEarlierChunksAndStartsWithoutHeader) {
    Audio a(1);
    ASSERT_TRUE(a.AddTrack());
    // The seek settings and the header values must be in place before Start, which reads them and
    // sets the decoder up at once.
    a.engine.seek = true;
    a.engine.seekFrame = 30; // 1 s at 30 fps
    a.engine.headers[0] = {48000, 1, 1 << 20, nullptr, 0};
    a.Start();
    EXPECT_EQ(a.Status(), kVadAdecDecoding); // set up without a header, cut-off 500
    std::mt19937 random(5);
    std::vector<uint8_t> kept;
    for (uint32_t i = 0; i < 4; ++i) {
        const std::vector<uint8_t> blocks = RandomBlocks(random, 8, 1);
        if (i >= 2)
            kept.insert(kept.end(), blocks.begin(), blocks.end());
        // The chunk times are 0, 0.5, 1 and 1.5 s. The target is at 1 s, so the first two are
        // dropped and the third, exactly on it, is kept.
        a.feeder->Add(AudioChunk(0, 0, blocks, i * 24000, 48000));
    }
    a.Step();
    a.Step();
    // No header chunk was fed, so the reference needs one with the same cut-off of 500; another
    // value would decode the same blocks differently.
    ZdxEncoder encoder(48000, 1, 500);
    EXPECT_EQ(a.Pull16(1, 4096)[0], Decode16(encoder.Header(1 << 20, 3), kept, 1)[0]);
}

TEST(AudioManager, ZhaTrackInFloatAndSixteenBitHandles) {
    // 2944 samples, which fit in the ring of 8000, so nothing has to be pulled before the total is
    // reached.
    const size_t n = 3 * 1024 - 128;
    std::vector<float> input(n);
    for (size_t i = 0; i < n; ++i)
        input[i] = float(1.2 * std::sin(2 * M_PI * 500 * double(i) / 48000.0)); // clips in 16 bits
    ZhaEncoder encoder(48000, 1);
    const ZhaStreamBytes stream = encoder.Encode({input});
    std::vector<float> floats;
    // The float round must come first: its output is the reference for the 16-bit round.
    for (bool floatOutput : {true, false}) {
        Audio a(1, 4, 8000, floatOutput);
        ASSERT_TRUE(a.AddTrack());
        a.Start();
        a.feeder->Add(AudioChunk(0, 0, stream.header));
        for (const auto& f : stream.frames)
            a.feeder->Add(AudioChunk(0, 0, f));
        for (int i = 0; i < 3; ++i)
            a.Step();
        EXPECT_EQ(a.Status(), kVadAdecWaitingHeader); // the total reached
        ASSERT_EQ(a.Buffered(), n);
        if (floatOutput) {
            floats.resize(n);
            float* ptrs[1] = {floats.data()};
            VadMvPcmInfo info{};
            ASSERT_EQ(vadMvPlyAmng_GetPcmFloat(a.manager, &a.engine, 0, 1, ptrs, uint32_t(n), &info), n);
            EXPECT_EQ(info.samplingRate, 48000u);
            EXPECT_EQ(info.samples, n);
            // The peaks of 1.2 must come through unclipped in float.
            for (size_t i = 0; i < n; ++i)
                ASSERT_NEAR(floats[i], input[i], 5e-3) << i;
        } else {
            const std::vector<int16_t> got = a.Pull16(1, uint32_t(n))[0];
            ASSERT_EQ(got.size(), n);
            for (size_t i = 0; i < n; ++i) {
                // Scaling, rounding and clamping as expected of the 16-bit output: a float of 1.2
                // becomes 39321.6 and ends at 32767, while 0.5 gives 16384.
                const double v = std::nearbyint(double(floats[i]) * 32768.0);
                ASSERT_EQ(got[i], int16_t(std::clamp(v, -32768.0, 32767.0))) << i;
            }
        }
    }
}

TEST(AudioManager, PullsWaitForPlayingStatesAndBrokenHeadersStopTheTrack) {
    Audio a(1);
    ASSERT_TRUE(a.AddTrack());
    a.Start();
    ZdxEncoder encoder(48000, 1);
    std::mt19937 random(6);
    a.feeder->Add(AudioChunk(0, 0, encoder.Header(1 << 20)));
    a.feeder->Add(AudioChunk(0, 0, RandomBlocks(random, 4, 1)));
    a.Step();
    // Neither state 3 nor a stop request in state 4 lets samples out. The refused pulls must not
    // use any up either: 128 are buffered, and had one of them taken 100, only 28 would be left
    // for the last pull.
    a.engine.state = 3;
    EXPECT_EQ(a.Pull16(1, 100)[0].size(), 0u);
    a.engine.state = 4;
    a.engine.stopping = true;
    EXPECT_EQ(a.Pull16(1, 100)[0].size(), 0u);
    a.engine.stopping = false;
    EXPECT_EQ(a.Pull16(1, 100)[0].size(), 100u);

    Audio b(1);
    ASSERT_TRUE(b.AddTrack());
    b.Start();
    std::vector<uint8_t> foreign = encoder.Header(10);
    // Changing the first byte makes the header unrecognisable. The track goes into its error
    // state, and the valid data chunk behind it does not bring it back.
    foreign[0] = 0x12;
    b.feeder->Add(AudioChunk(0, 0, foreign));
    b.feeder->Add(AudioChunk(0, 0, RandomBlocks(random, 4, 1)));
    ReportRecorder reports;
    b.Step();
    EXPECT_EQ(b.Status(), kVadAdecError);
    ASSERT_FALSE(reports.texts.empty());
    // Only the last report is compared, as others may come before it.
    EXPECT_EQ(reports.texts.back(), "Status of Adec is ERROR.");
}

TEST(AudioManager, WorkSizesFollowTheirParts) {
    VadMvAudioTrackInfo zdx{48000, 2, 0, 8000, 0}, zha{48000, 2, 0, 8000, 4};
    const VadSjConfig config{1};
    // 8000 samples of two bytes make the 16000 bytes of one ring, and a stereo track has two
    // rings.
    const int32_t ring16 = VadSjRbf_CalcWorkSize(16000, 2112 * 2, 4, &config);
    EXPECT_EQ(vadMvPlyAdec_CalcWorkSize(&zdx, 2), 156 + 2 * 8 + 144 + 382 + 2 * ring16);
    // Only a lower bound: the sum leaves out the rings, which a ZHA track needs as well.
    EXPECT_GT(vadMvPlyAdec_CalcWorkSize(&zha, 4), 156 + 2 * 8 + 144 + 124 + 8 + 2 * 3584 + 1064);
    VadMvAudioParameters params{};
    params.numAudioStreams = 2;
    EXPECT_EQ(vadMvPlyAmng_CalcWorkSize(&params), VadSjUni_CalcWorkSize(0, 128, &config) + 98);
}

TEST(AudioManager, ZdxTrackOfAZuzFileThroughTheDemultiplexer) {
    // A stereo ZDX stream in a ZUZ file read through a small ring, so that chunks reach the audio
    // manager in two pieces now and then.
    const uint32_t n = 48000;
    std::vector<int16_t> left(n), right(n);
    for (uint32_t i = 0; i < n; ++i) {
        left[i] = int16_t(std::lround(10000 * std::sin(2 * M_PI * 440 * i / 48000.0)));
        right[i] = int16_t(std::lround(7000 * std::sin(2 * M_PI * 660 * i / 48000.0)));
    }
    ZdxEncoder encoder(48000, 2);
    const std::vector<uint8_t> header = encoder.Header(n);
    const std::vector<uint8_t> blocks = encoder.Encode({left, right}); // as the writer encodes them
    ZuzWriter writer;
    writer.AddZdxAudio(0, 48000, {left, right});
    const std::vector<uint8_t> file = writer.Build();

    Audio a(2, 0, 8000);
    ASSERT_TRUE(a.AddTrack());
    const VadSjConfig config{1};
    std::vector<uint8_t> ringWork(size_t(VadSjRbf_CalcWorkSize(4096, 512, 16, &config)));
    VadSj* ring =
        VadSjRbf_CreateInWork(&config, 4096, 512, 16, "file", ringWork.data(), int32_t(ringWork.size()));
    std::vector<uint8_t> dmxWork(size_t(VadZufDmx_CalcWorkSize(1)));
    VadZufDmx* dmx = VadZufDmx_CreateInWork(1, dmxWork.data(), int32_t(dmxWork.size()));
    VadZufDmx_SetInput(dmx, ring);
    VadZufDmx_SetDiscardUnmatched(dmx, 1);
    // Called directly rather than through a.Start(), because the demultiplexer has to be handed to
    // the manager, and this is done before the demultiplexer itself is started.
    vadMvPlyAmng_Start(a.manager, &a.engine, dmx, 0);
    VadZufDmx_Start(dmx);
    RingFeeder feed{ring, &file};
    std::vector<int16_t> got[2];
    // The step limit ends the test if samples stop coming. Pulling inside the loop is necessary,
    // since the track's ring holds 8000 of the 48000 samples.
    for (int step = 0; step < 20000 && got[0].size() < n; ++step) {
        feed.Write(700);
        VadZufDmx_Update(dmx);
        vadMvPlyAmng_Execute(a.manager, &a.engine);
        const auto pulled = a.Pull16(2, 300);
        for (int c = 0; c < 2; ++c)
            got[c].insert(got[c].end(), pulled[size_t(c)].begin(), pulled[size_t(c)].end());
    }
    // The demultiplexer reads from the ring, so it goes first.
    VadZufDmx_Destroy(dmx);
    VadSj_Destroy(ring);
    EXPECT_TRUE(feed.Done());
    const auto expected = Decode16(header, blocks, 2);
    ASSERT_EQ(got[0].size(), size_t(n));
    EXPECT_EQ(got[0], expected[0]);
    EXPECT_EQ(got[1], expected[1]);
    EXPECT_EQ(a.Status(), kVadAdecWaitingHeader); // after the end mark
}

TEST(AudioManager, ZhaTrackStartedAtASeekTargetTakesItsHeaderFromTheParameters) {
    std::vector<float> input(3 * 1024 - 128);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(0.5 * std::sin(2 * M_PI * 750 * double(i) / 48000.0));
    const ZhaStreamBytes stream = ZhaEncoder(48000, 1).Encode({input});
    Audio a(1, 4, 8000, true);
    ASSERT_TRUE(a.AddTrack());
    a.engine.seek = true;
    a.engine.seekFrame = 0;
    // The header is passed by pointer into stream, which therefore has to stay alive and unchanged
    // while the track is started.
    a.engine.headers[0] = {48000, 1, uint32_t(input.size()), stream.header.data(), 96};
    a.Start();
    EXPECT_EQ(a.Status(), kVadAdecDecoding);
    for (const auto& f : stream.frames)
        a.feeder->Add(AudioChunk(0, 0, f));
    // No header chunk takes up a place here, so two steps are enough for all the frames.
    a.Step();
    a.Step();
    ASSERT_EQ(a.Buffered(), input.size());

    // A broken header in the parameters leaves the track in error.
    Audio b(1, 4, 8000, true);
    ASSERT_TRUE(b.AddTrack());
    std::vector<uint8_t> broken = stream.header;
    // A single flipped bit is enough for the header to be rejected, and the error shows right
    // after Start, before any chunk is fed.
    broken[50] ^= 1;
    b.engine.seek = true;
    b.engine.headers[0] = {48000, 1, 100, broken.data(), 96};
    b.Start();
    EXPECT_EQ(b.Status(), kVadAdecError);
}

TEST(AudioManager, HeaderCallbackSectionEndRawHookStopAndReset) {
    Audio a(1);
    ASSERT_TRUE(a.AddTrack());
    // Filled through the user pointer of both callbacks, as lambdas passed as plain function
    // pointers cannot capture. The channel starts at 99 so that the 3 seen later must come from
    // the call.
    struct Seen {
        int answer = 0;
        int headers = 0;
        uint32_t channel = 99;
        size_t rawBytes = 0;
    } seen;
    vadMvPlyAmng_SetHeaderCallback(
        a.manager,
        [](void* user, const uint8_t*, uint32_t, uint32_t channel) {
            auto* s = static_cast<Seen*>(user);
            ++s->headers;
            s->channel = channel;
            return s->answer;
        },
        &seen);
    vadMvPlyAmng_SetRawDataHook(
        a.manager, 0,
        [](void* user, const uint8_t*, uint32_t size) { static_cast<Seen*>(user)->rawBytes += size; }, &seen);
    a.Start();
    ZdxEncoder encoder(48000, 1);
    std::mt19937 random(12);
    a.feeder->Add(AudioChunk(1, 3, {1, 2, 3})); // a header table of channel 3
    a.feeder->Add(AudioChunk(0, 0, encoder.Header(1 << 20)));
    a.feeder->Add(AudioChunk(0, 0, RandomBlocks(random, 2, 1)));
    a.Step(); // the callback declines: the chunk stays and the step ends
    EXPECT_EQ(seen.headers, 1);
    EXPECT_EQ(seen.channel, 3u);
    EXPECT_EQ(a.Status(), kVadAdecWaitingHeader);
    seen.answer = 1;
    // The same table is offered again and accepted this time. It does not count towards the two
    // chunks of a step, as the stream header and the data both follow in this one.
    a.Step();
    EXPECT_EQ(seen.headers, 2);
    EXPECT_EQ(a.Buffered(), 64u);
    // Two blocks of 18 bytes: the hook gets the track's data but not its stream header.
    EXPECT_EQ(seen.rawBytes, 36u);
    EXPECT_EQ(vadMvPlyAmng_HasData(a.manager, 0), 1);
    a.feeder->Add(AudioChunk(2, 0, {}));
    a.Step();
    EXPECT_EQ(a.manager->slots[0]->hasData, 0u);      // cleared by the section end
    EXPECT_EQ(vadMvPlyAmng_HasData(a.manager, 0), 1); // samples still wait
    vadMvPlyAmng_Stop(a.manager);
    EXPECT_EQ(a.Status(), kVadAdecStopped);
    // Stopping changes the status; the reset is what empties the ring. With the flag cleared and
    // no samples left, the track no longer reports data.
    vadMvPlyAmng_Reset(a.manager);
    EXPECT_EQ(a.Buffered(), 0u);
    EXPECT_EQ(vadMvPlyAmng_HasData(a.manager, 0), 0);
}
