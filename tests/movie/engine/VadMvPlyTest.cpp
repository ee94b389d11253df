// The engine handle driven as the player drives it, without the player: a test driver writes a
// writer-made movie into the handle in random-sized pieces, runs the header analysis, the state
// advances and the update step on its own thread, and the decoder steps on a second thread. The
// pictures, alpha planes, audio and subtitles it takes out are checked against ffmpeg's decode and
// the ZDX decoder's direct output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "movie/engine/EngineHeap.h"
#include "movie/engine/ReportRecorder.h"
#include "movie/engine/VadMvPly.h"
#include "movie/engine/codecs/VadZdx.h"
#include "movie/engine/container/VadZuf.h"
#include "support/FfmpegStreams.h"
#include "support/PlaneCompare.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
// Named: the unity build joins the engine's test files.
namespace mvply_test {

constexpr uint32_t kW = 176, kH = 144;
// Planar 4:2:0 sizes: 176 x 144 = 25,344 luma bytes, and with two quarter-size chroma planes
// 38,016 bytes a picture. The reference decodes are indexed in steps of kFrameBytes.
constexpr size_t kFrameBytes = size_t(kW) * kH * 3 / 2, kLumaBytes = size_t(kW) * kH;

std::vector<std::string> MpegArgs(const std::string& source, int frames, std::vector<std::string> extra) {
    std::vector<std::string> a = {"-f",   "lavfi",     "-i", source, "-frames:v", std::to_string(frames),
                                  "-c:v", "mpeg1video"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"-f", "mpeg1video"});
    return a;
}

// The pictures: ffmpeg's test pattern, I, P and B pictures.
const std::vector<uint8_t>& VideoStream(int frames = 30) {
    // Two slots: one for the 30-picture stream, one shared by every other length. The first other
    // length asked for fills the second slot and is what later calls get, so a test run can use
    // only one length besides 30; the seek test uses 300.
    static std::vector<uint8_t> streams[2];
    std::vector<uint8_t>& s = streams[frames == 30 ? 0 : 1];
    if (s.empty())
        s = VadTest::FfmpegStream(
            MpegArgs("testsrc2=size=176x144:rate=25", frames, {"-g", "12", "-bf", "2"}));
    return s;
}

// The alpha: flat grey tiles, intra only, which every decoder gives exactly.
const std::vector<uint8_t>& AlphaStream() {
    // The 11 x 9 cells are scaled by 16 in both directions to 176 x 144, so each cell covers
    // exactly one 16 x 16 macroblock. No edge falls inside a block, which is what makes the decode
    // exact.
    static const std::vector<uint8_t> s = VadTest::FfmpegStream(
        MpegArgs("cellauto=s=11x9:seed=7,format=gray,scale=176:144:flags=neighbor,format=yuv420p", 30,
                 {"-g", "1", "-q:v", "1"}));
    return s;
}

// Decodes a stream with ffmpeg once and keeps the result under its name. The lookup goes by the
// name alone, so each name must stand for one stream: the 300-picture video has its own name for
// that reason.
const std::vector<uint8_t>& Decoded(const std::vector<uint8_t>& stream, const std::string& name) {
    // A map: its entries stay where they are while others are added.
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::string error;
        it = cache.emplace(name, VadTest::FfmpegDecode(stream, name, &error)).first;
    }
    return it->second;
}

// Makes a test signal whose first sine doubles its frequency on the second channel, so swapped
// channels would not compare equal. The peak is at most 9000 + 3000 = 12,000, well inside 16 bits.
std::vector<std::vector<int16_t>> Tone(uint32_t samples, uint32_t channels) {
    std::vector<std::vector<int16_t>> pcm(channels, std::vector<int16_t>(samples));
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < samples; ++i)
            pcm[c][i] = int16_t(9000 * std::sin(0.01 * i * (c + 1)) + 3000 * std::sin(0.13 * i));
    return pcm;
}

// The ZDX decoder's output for a writer-made track: its header chunk, then every block chunk.
std::vector<std::vector<int16_t>> DirectZdx(const VadTest::ZuzWriter::Stream& s, uint32_t channels,
                                            size_t firstChunk = 1) {
    ZdxInfo info;
    EXPECT_GT(vadZdx_DecodeHeader(s.chunks[0].data(), uint32_t(s.chunks[0].size()), &info), 0);
    ZdxCore core;
    vadZdx_SetUp(&core, &info);
    std::vector<uint8_t> blocks;
    // Skips chunk 0, which was read as the header above, and leaves out the track's last chunk.
    for (size_t i = 1; i + 1 < s.chunks.size(); ++i)
        if (i >= firstChunk)
            blocks.insert(blocks.end(), s.chunks[i].begin(), s.chunks[i].end());
    // Each 18-byte block holds 32 samples of one channel. One picture's worth of stereo is 2 x 60
    // blocks = 2,160 bytes, and 2160 / 18 / 2 x 32 = 1,920 samples a channel.
    const uint32_t samples = uint32_t(blocks.size() / 18 / channels * 32);
    std::vector<std::vector<int16_t>> out(channels, std::vector<int16_t>(samples));
    std::vector<int16_t*> ptrs;
    for (auto& v : out)
        ptrs.push_back(v.data());
    uint32_t used = 0;
    vadZdx_Decode16(&core, int32_t(samples), blocks.data(), uint32_t(blocks.size()), &used, int32_t(channels),
                    ptrs.data(), int32_t(samples));
    return out;
}

// Keeps the writer beside the finished bytes, because tests go back to it for a stream's chunks
// and for the places where chunks landed in the file.
struct Movie {
    VadTest::ZuzWriter writer;
    std::vector<uint8_t> file;
    bool alpha = false, audio = false;
};

// Chooses the streams of a test movie. The header size and rate change only what the header
// claims: the encoded video stays 176 x 144 at 25 pictures a second, which is how tests make a
// header that disagrees with its pictures.
struct MovieOptions {
    bool alpha = true, audio = true, subtitles = true, cues = true;
    int frames = 30;
    uint32_t samplesPerChunk = 1920; // one picture's worth at 25 pictures a second
    uint32_t headerWidth = kW, headerHeight = kH;
    uint32_t rateN = 25;
};

// Writes the chosen streams in a fixed order: video, alpha, audio, subtitles. Tests pick a stream
// by that position, so audio is stream 2 with alpha and would be stream 1 without it. The alpha
// stream has 30 pictures whatever `frames` says, so a longer movie is made without alpha.
Movie MakeMovie(const MovieOptions& o = {}) {
    Movie m;
    m.writer.AddVideo(o.headerWidth, o.headerHeight, o.rateN, 1, VideoStream(o.frames));
    if (o.alpha)
        m.writer.AddAlpha(kW, kH, 25, 1, 1, AlphaStream());
    if (o.audio)
        m.writer.AddZdxAudio(0, 48000, Tone(uint32_t(o.frames) * 1920, 2), o.samplesPerChunk);
    if (o.subtitles) {
        m.writer.AddSubtitles(2, 1000);
        m.writer.AddSubtitle(0, 100, 400, "hello");
        // Sits on channel 1 between two texts of channel 0, so a play of channel 0 that let it
        // through would show three texts instead of two.
        m.writer.AddSubtitle(1, 200, 300, "other channel");
        m.writer.AddSubtitle(0, 800, 200, "world");
    }
    if (o.cues)
        m.writer.AddCuePoints(1000, {{"start", 0, 0, "p"}, {"middle", 600, 1, ""}});
    m.writer.SetPaddingBetweenChunks(8);
    m.writer.SetStreamEnds(true);
    m.file = m.writer.Build();
    m.alpha = o.alpha;
    m.audio = o.audio;
    return m;
}

// A picture copied out of the engine: the pixels are packed without row padding before the picture
// is released, so they can be compared after the handle is gone. Use the copies for pixels and `p`
// for numbers, times and sizes.
struct TakenPicture {
    VadMvPlyPicture p;
    std::vector<uint8_t> yuv, alpha;
};

// What one Drive saw, gathered so that a test can check it after the handle is destroyed.
struct Played {
    std::vector<int32_t> states; // each state seen, once per change
    std::vector<TakenPicture> pictures;
    std::vector<std::vector<int16_t>> audio{2};
    std::vector<VadMvSubtitle> subtitles;
    std::vector<std::string> texts;
    VadMvStreamingParameters info{};
    bool error = false;
    int32_t finalState = 0;
    uint32_t concatenations = 0;
    uint64_t secondStart = 0;
    uint32_t eventCount = 0;
    std::vector<VadMvCuePoint> cues;
    // Stays -1 if READY was not seen; otherwise the number of decoded pictures waiting when it was
    // first seen.
    int32_t readyFramesAtReady = -1;
    // Stays -1 unless the play ended in PLAYEND, the one case where Drive makes this extra stop.
    int32_t afterStopAtEnd = -1; // a stop in PLAYEND
    VadMvInputReport reportInPlaying{};
    std::vector<std::string> reports;
};

// How Drive plays a file. The seed only changes the sizes of the input pieces, so another seed
// cuts the same file at other places.
struct DriveOptions {
    int32_t pools = 4;
    int32_t seekFrame = 0;
    bool stopInPlaying = false;
    bool stopOnError = true;
    bool memory = false;
    uint32_t seed = 1;
    int32_t subtitleChannel = 0;
    bool destroyInPlaying = false;
    bool serialDecode = false; // the decoder's slices on the calling thread alone
    uint32_t subtitleBuffer = 64;
    bool equalFrameRates = false;
};

class VadMvPlyTest : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t error = 0;
        VadMv::Initialize(&error);
        ASSERT_EQ(error, 0);
    }
    void TearDown() override {
        // Loops until the library reports itself finalized, which also suits a test that has
        // already called Finalize itself: the loop then runs zero times.
        while (VadMv::IsInitialized())
            VadMv::Finalize(nullptr);
        vadVmpv_SetupHandleWork(1, nullptr, 0);
    }

    // Plays `file` from HEADER_DECODING to PLAYEND (or, on an error, through a stop to STOP).
    Played Drive(const std::vector<uint8_t>& file, const DriveOptions& o = {}) {
        Played run;
        // Ownership stays here: the handle is created, played and destroyed inside this call, so
        // everything a test wants from it must be copied into `run` first.
        VadMvPly* h = vadMvPly_Create(heap_.heap, nullptr);
        EXPECT_NE(h, nullptr);
        if (!h)
            return run;
        vadMvPly_SetAudioOutputBufferSamples(h, 8000);
        vadMvPly_SetSubtitleChannel(h, o.subtitleChannel);
        vadMvPly_SetEqualFrameRates(h, o.equalFrameRates ? 1 : 0);
        EXPECT_EQ(o.memory ? vadMvPly_StartWithMemory(h, file.data(), uint32_t(file.size()))
                           : vadMvPly_Start(h),
                  1);
        if (o.memory)
            vadMvPly_SetInputEnd(h);

        std::atomic<bool> done{false};
        // Runs execution and decoding beside the driving thread, which keeps input, header
        // analysis, state advances, updates and outputs. Both threads use the handle without a
        // lock of their own, so this one must be joined before the handle is destroyed.
        std::thread decoder([&] {
            while (!done.load()) {
                vadMvPly_Execute(h);
                vadMvPly_ExecuteVideoDecode(h);
                std::this_thread::yield();
            }
        });
        std::mt19937 random(o.seed);
        size_t written = 0;
        bool stopped = false;
        // The bound turns a play that never finishes into a failed check on the final state
        // instead of a hanging test.
        for (long step = 0; step < 3000000; ++step) {
            // Read once a step; the rest of the step acts on this value even if the decoder thread
            // moves the handle on meanwhile. A state that comes and goes between two reads is not
            // recorded.
            const int32_t state = vadMvPly_GetStatus(h);
            if (run.states.empty() || run.states.back() != state)
                run.states.push_back(state);
            // STOP ends the run only after a stop was asked for.
            if (state == kVadMvPlyPlayEnd || (stopped && state == kVadMvPlyStop))
                break;
            if (o.destroyInPlaying && state == kVadMvPlyPlaying)
                break;
            if (state == kVadMvPlyReady && run.readyFramesAtReady < 0)
                run.readyFramesAtReady = vadVdec_GetNumReadyFrames(h->video);
            if (!o.memory) {
                VadSjChunk c;
                vadMvPly_GetInputChunk(h, &c);
                if (c.data) {
                    // Takes 1 to 3,000 bytes, but no more than the lent chunk or the rest of the
                    // file. Once the whole file is written the rest is 0, so a chunk lent after
                    // that goes back empty and the end of input is set again.
                    const uint32_t n = uint32_t(
                        std::min<size_t>({size_t(random() % 3000 + 1), c.size, file.size() - written}));
                    std::memcpy(c.data, file.data() + written, n);
                    vadMvPly_PutInputChunk(h, &c, n);
                    written += n;
                    if (written == file.size())
                        vadMvPly_SetInputEnd(h);
                }
            }
            if (vadMvPly_HasError(h)) {
                run.error = true;
                // Stops once. The loop then goes on, since the handle still has to pass through
                // its stopping states before it reaches STOP.
                if (o.stopOnError && !stopped) {
                    vadMvPly_Stop(h);
                    stopped = true;
                }
            }
            switch (state) {
            case kVadMvPlyHeaderDecoding:
                vadMvPly_DecodeHeader(h);
                break;
            case kVadMvPlyHeaderDecoded: {
                vadMvPly_GetMovieInfo(h, &run.info);
                // A copy takes the changed pool count, so run.info keeps what the header told.
                VadMvStreamingParameters p = run.info;
                p.video.numFramePools = o.pools;
                run.eventCount = h->eventCount;
                run.cues.assign(h->eventTable, h->eventTable + h->eventCount);
                if (o.seekFrame > 0) {
                    uint64_t offset = 0;
                    uint32_t key = 0;
                    EXPECT_EQ(vadMvPly_FindSeekFrame(&h->header, h->header.videoSeek.payload,
                                                     h->header.videoSeek.size, uint32_t(o.seekFrame), &offset,
                                                     &key),
                              1);
                    vadMvPly_SetSeekFrame(h, o.seekFrame, int32_t(key), 0);
                    // Input goes on from the key picture's place in the file, not from where the
                    // header reading left off. The bytes between are skipped, and the pictures
                    // from the key picture up to the wanted one still get decoded as references.
                    written = size_t(offset);
                }
                EXPECT_EQ(vadMvPly_AllocateWorkBuffer(h, heap_.heap, &p), 1);
                if (o.serialDecode)
                    vadVdec_SetCpuMask(h->video, 0);
                vadMvPly_AdvanceStatus(h);
                break;
            }
            case kVadMvPlyReady:
            case kVadMvPlyAllDecoded:
            case kVadMvPlyStopped:
                vadMvPly_AdvanceStatus(h);
                break;
            default:
                break;
            }
            vadMvPly_Update(h);
            // A buffer size of 0 marks the report as not taken yet, so the first step that sees
            // PLAYING with a buffer in place fills it.
            if (state == kVadMvPlyPlaying && run.reportInPlaying.bufferSize == 0)
                run.reportInPlaying = vadMvPly_GetInputReport(h);
            // Uses the state from the start of the step, so the step that advances READY already
            // asks for outputs.
            if (state == kVadMvPlyReady || state == kVadMvPlyPlaying)
                TakeOutputs(h, &run, o.subtitleBuffer);
            // Waits for five pictures so that the stop comes while decoding is well under way.
            if (o.stopInPlaying && state == kVadMvPlyPlaying && run.pictures.size() >= 5 && !stopped) {
                vadMvPly_Stop(h);
                stopped = true;
            }
        }
        // The order matters: flag, join, then the reads of the handle and its destruction. Without
        // the join the decoder thread could still be inside a call on a handle that is being
        // freed.
        done = true;
        decoder.join();
        run.finalState = vadMvPly_GetStatus(h);
        if (run.finalState == kVadMvPlyPlayEnd) {
            vadMvPly_Stop(h);
            run.afterStopAtEnd = vadMvPly_GetStatus(h);
        }
        run.concatenations = uint32_t(h->concatenations);
        run.secondStart = h->records[1].startTime;
        {
            // Recorded in a scope of its own so that run.reports holds only what the destruction
            // says. The texts are copied out before the recorder goes away.
            VadTest::ReportRecorder destroying;
            vadMvPly_Destroy(h);
            run.reports = destroying.texts;
        }
        return run;
    }

    // Drains the pictures, the main track's samples and the subtitles, each until the engine has
    // no more to give. Every picture is released right after its copy, so a run with a single
    // frame pool can go on decoding.
    void TakeOutputs(VadMvPly* h, Played* run, uint32_t subtitleBuffer = 64) {
        VadMvPlyPicture p;
        while (vadMvPly_GetPicture(h, &p, true)) {
            TakenPicture t{p, std::vector<uint8_t>(kFrameBytes), {}};
            for (int plane = 0; plane < 3; ++plane) {
                const VadMvPlyPlane& s = p.planes[plane];
                // Planes lie one after another: luma at 0, the second plane at 25,344, the third
                // at 25,344 x 5 / 4 = 31,680. Rows are copied one by one because the engine's
                // pitch can be wider than the picture.
                uint8_t* to = t.yuv.data() + (plane == 0 ? 0 : plane == 1 ? kLumaBytes : kLumaBytes * 5 / 4);
                for (uint32_t r = 0; r < s.height; ++r)
                    std::memcpy(to + size_t(r) * s.width, s.data + size_t(r) * s.pitch, s.width);
            }
            if (p.hasAlpha) {
                t.alpha.resize(kLumaBytes);
                VadMvPlaneBuffer out{t.alpha.data(), p.alpha.width, p.alpha.height, p.alpha.width};
                EXPECT_EQ(vadMvPly_CopyAlphaFrame(h, &out, &p.alpha), 1);
            }
            run->pictures.push_back(std::move(t));
            vadMvPly_ReleasePicture(h, &p);
        }
        int16_t a[2][4096];
        int16_t* ptrs[2] = {a[0], a[1]};
        for (;;) {
            const uint32_t n = vadMvPly_GetPcm16(h, 0, 2, ptrs, 4096);
            if (n == 0)
                break;
            for (int c = 0; c < 2; ++c)
                run->audio[size_t(c)].insert(run->audio[size_t(c)].end(), a[c], a[c] + n);
        }
        VadMvSubtitle s;
        while (vadMvPly_GetNextSubtitle(h, &s)) {
            char text[64];
            // The copy call names no subtitle: it works on the one just fetched, so the two calls
            // must stay paired. The text is taken by its returned length, not by a terminating
            // zero.
            const uint32_t n = vadMvPly_CopySubtitle(h, reinterpret_cast<uint8_t*>(text),
                                                     std::min<uint32_t>(subtitleBuffer, 64));
            run->subtitles.push_back(s);
            run->texts.emplace_back(text, n);
        }
    }

    VadTest::EngineHeap heap_{48 << 20};
};

// Compares taken pictures with ffmpeg's decode. The reference index wraps at 30, so the 60
// pictures of a movie played twice are checked against the same 30 references. A failed ASSERT
// leaves only this helper; the calling test goes on.
void ExpectPicturesMatch(const Played& run, size_t count, size_t firstReference = 0, bool alpha = true) {
    const std::vector<uint8_t>& video = Decoded(VideoStream(), "mvply-video");
    const std::vector<uint8_t>& tiles = Decoded(AlphaStream(), "mvply-tiles");
    ASSERT_EQ(run.pictures.size(), count);
    for (size_t n = 0; n < count; ++n) {
        const TakenPicture& t = run.pictures[n];
        const size_t ref = (firstReference + n) % 30;
        ASSERT_LE((ref + 1) * kFrameBytes, video.size());
        int largest = 0;
        // Colour pictures need only be close, above 50 dB, because MPEG decoders may round their
        // transforms differently. The flat alpha tiles below are compared byte for byte.
        EXPECT_GT(VadTest::Psnr(t.yuv.data(), video.data() + ref * kFrameBytes, kFrameBytes, &largest), 50.0)
            << "picture " << n;
        if (alpha) {
            ASSERT_TRUE(t.p.hasAlpha) << "picture " << n;
            EXPECT_EQ(t.p.alpha.frameNumber, t.p.frame.frameNumber);
            // The alpha is the luma plane of the tile stream: the comparison starts at the whole
            // frame's offset but covers only the 25,344 luma bytes.
            EXPECT_TRUE(
                std::equal(t.alpha.begin(), t.alpha.end(), tiles.begin() + std::ptrdiff_t(ref * kFrameBytes)))
                << "alpha of picture " << n;
        }
    }
}

TEST_F(VadMvPlyTest, AMovieWithEveryStreamPlaysToItsEndMatchingTheReferenceDecoders) {
    Movie m = MakeMovie();
    ASSERT_FALSE(m.file.empty());
    VadTest::ReportRecorder reports;
    const Played run = Drive(m.file);
    // Any report during a clean play counts as a failure, and its text is shown.
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_FALSE(run.error);
    const std::vector<int32_t> expected = {
        kVadMvPlyHeaderDecoding, kVadMvPlyHeaderDecoded, kVadMvPlyPreparing, kVadMvPlyReady,
        kVadMvPlyPlaying,        kVadMvPlyAllDecoded,    kVadMvPlyPlayEnd};
    EXPECT_EQ(run.states, expected);
    EXPECT_EQ(run.afterStopAtEnd, kVadMvPlyStop);

    // What the header told the caller.
    EXPECT_EQ(run.info.numVideoStreams, 1);
    EXPECT_EQ(run.info.video.width, int32_t(kW));
    // The rate is given in thousandths: 25 pictures a second is 25000.
    EXPECT_EQ(run.info.video.framerate, 25000);
    EXPECT_EQ(run.info.numAlphaStreams, 1);
    EXPECT_EQ(run.info.mainAudioTrack, 0);
    // Not from the file: this is the value Drive set on the handle before it started.
    EXPECT_EQ(run.info.audio[0].outputBufferSamples, 8000);
    EXPECT_EQ(run.info.numSubtitleChannels, 2);
    EXPECT_EQ(run.info.seekable, 1);
    ASSERT_EQ(run.eventCount, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.cues[1].name), run.cues[1].nameSize), "middle");
    EXPECT_EQ(run.cues[1].time, 600u);

    // Pictures in display order, numbered and timed, as ffmpeg decodes them.
    ExpectPicturesMatch(run, 30);
    for (size_t n = 0; n < run.pictures.size(); ++n) {
        const VadMvPlyPicture& p = run.pictures[n].p;
        EXPECT_EQ(p.frame.frameNumber, n);
        // Times count pictures in units of 1/25 second, so picture 10 has time 10, which is 0.4 s.
        EXPECT_EQ(p.frame.time, n * 1u);
        EXPECT_EQ(p.frame.timeUnit, 25u);
        EXPECT_EQ(p.movieNumber, 0u);
        // Three colour planes and the alpha; a movie without alpha gives 3.
        EXPECT_EQ(p.planeCount, 4u);
        EXPECT_EQ(p.planes[0].size, p.planes[0].pitch * kH);
    }

    // Audio exactly as the ZDX decoder gives it.
    const std::vector<std::vector<int16_t>> zdx = DirectZdx(m.writer.stream(2), 2);
    ASSERT_GE(zdx[0].size(), size_t(30 * 1920));
    for (int c = 0; c < 2; ++c) {
        ASSERT_GE(run.audio[size_t(c)].size(), size_t(30 * 1920)) << "channel " << c;
        // The play may end with fewer samples than the direct decode, but not with more. This
        // check also keeps std::equal from reading past the end of the reference.
        ASSERT_LE(run.audio[size_t(c)].size(), zdx[size_t(c)].size());
        EXPECT_TRUE(
            std::equal(run.audio[size_t(c)].begin(), run.audio[size_t(c)].end(), zdx[size_t(c)].begin()))
            << "channel " << c;
    }

    // The subtitles of channel 0, texts as written.
    ASSERT_EQ(run.texts.size(), 2u);
    EXPECT_EQ(run.texts[0], "hello");
    EXPECT_EQ(run.texts[1], "world");
    EXPECT_EQ(run.subtitles[0].time, 100);
    EXPECT_EQ(run.subtitles[0].duration, 400);
    EXPECT_EQ(run.subtitles[0].timeUnit, 1000);
    EXPECT_EQ(run.subtitles[1].time, 800);
}

TEST_F(VadMvPlyTest, OnePoolReachesReadyWithOnePictureAndAMovieWithoutAlphaMakesNoAlphaDecoder) {
    MovieOptions mo;
    mo.alpha = false;
    Movie m = MakeMovie(mo);
    DriveOptions o;
    // One pool is the tightest case: READY must come with the single picture it can hold, and each
    // release must let the next one in.
    o.pools = 1;
    o.seed = 7;
    const Played run = Drive(m.file, o);
    EXPECT_FALSE(run.error);
    EXPECT_EQ(run.finalState, kVadMvPlyPlayEnd);
    EXPECT_GE(run.readyFramesAtReady, 1);
    ExpectPicturesMatch(run, 30, 0, false);
    for (const TakenPicture& t : run.pictures) {
        EXPECT_FALSE(t.p.hasAlpha);
        EXPECT_EQ(t.p.planeCount, 3u);
    }
    EXPECT_EQ(run.info.numAlphaStreams, 0);
}

TEST_F(VadMvPlyTest, AMovieHeldInMemoryPlaysFromItsHeaderToItsEnd) {
    Movie m = MakeMovie();
    DriveOptions o;
    // Drive hands over the whole file at the start and sets the end of input before the first
    // step, so no input chunks are exchanged at all.
    o.memory = true;
    VadTest::ReportRecorder reports;
    const Played run = Drive(m.file, o);
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_EQ(run.finalState, kVadMvPlyPlayEnd);
    ExpectPicturesMatch(run, 30);
    EXPECT_EQ(run.texts, (std::vector<std::string>{"hello", "world"}));
}

TEST_F(VadMvPlyTest, TheSameMovieTwicePlaysOnAsTheSecondMovieOfTheStream) {
    Movie m = MakeMovie();
    std::vector<uint8_t> twice = m.file;
    twice.insert(twice.end(), m.file.begin(), m.file.end());
    VadTest::ReportRecorder reports;
    const Played run = Drive(twice);
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_FALSE(run.error);
    EXPECT_EQ(run.finalState, kVadMvPlyPlayEnd);
    EXPECT_EQ(run.concatenations, 1u);
    // The second copy starts after the first one's samples of the main track.
    EXPECT_EQ(run.secondStart, 30u * 1920);
    ExpectPicturesMatch(run, 60);
    for (size_t n = 0; n < run.pictures.size(); ++n) {
        const VadMvPlyPicture& p = run.pictures[n].p;
        // Numbers and times run on across the join: the second movie's first picture is number 30
        // at time 30. Only movieNumber tells the two copies apart.
        EXPECT_EQ(p.frame.frameNumber, n);
        EXPECT_EQ(p.frame.time, n);
        EXPECT_EQ(p.movieNumber, n < 30 ? 0u : 1u) << n;
    }
    // Subtitles of the second movie come after the first movie's 30 pictures (1.2 s).
    ASSERT_EQ(run.texts.size(), 4u);
    EXPECT_EQ(run.texts[2], "hello");
    EXPECT_EQ(run.subtitles[2].movieCounter, 1u);
    // The text's own 100 ms plus the first movie's 1,200 ms; the last one is 800 + 1200 = 2000.
    EXPECT_EQ(run.subtitles[2].time, 1300);
    EXPECT_EQ(run.subtitles[3].time, 2000);
    for (int c = 0; c < 2; ++c)
        EXPECT_GE(run.audio[size_t(c)].size(), size_t(60 * 1920));
}

TEST_F(VadMvPlyTest, AFollowingMovieOfAnotherSizeCannotBeConcatenated) {
    Movie m = MakeMovie();
    MovieOptions other;
    // Only the header's width differs. The pictures inside are still 176 wide, so the refusal
    // comes from comparing headers.
    other.headerWidth = 160;
    Movie second = MakeMovie(other);
    std::vector<uint8_t> both = m.file;
    both.insert(both.end(), second.file.begin(), second.file.end());
    VadTest::ReportRecorder reports;
    const Played run = Drive(both);
    EXPECT_TRUE(run.error);
    EXPECT_NE(std::find(reports.texts.begin(), reports.texts.end(),
                        "E07092101M:Entried movie file can not be concatenated with playing file."),
              reports.texts.end());
    EXPECT_EQ(run.finalState, kVadMvPlyStop);
    EXPECT_EQ(run.states.back(), kVadMvPlyStop);
}

TEST_F(VadMvPlyTest, AStopWhilePlayingPassesThroughStopRequestedAndStopped) {
    Movie m = MakeMovie();
    DriveOptions o;
    o.stopInPlaying = true;
    const Played run = Drive(m.file, o);
    // Only the end of the state list is compared, which keeps this test to the stop itself.
    const std::vector<int32_t> tail = {kVadMvPlyPlaying, kVadMvPlyStopRequested, kVadMvPlyStopped,
                                       kVadMvPlyStop};
    ASSERT_GE(run.states.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), run.states.end() - std::ptrdiff_t(tail.size())));
    // The read buffer holds a second of the bit rate (at least the header's minimum), rounded to
    // the next 2,048 above; the player reloads below 0.8 s of it.
    const uint32_t bytesPerSecond = uint32_t(run.info.averageBitrate / 8);
    const uint32_t minimum = uint32_t(run.info.minBufferSize);
    const uint32_t size = (std::max({bytesPerSecond, minimum, 10240u}) + 2048) / 2048 * 2048;
    EXPECT_EQ(run.reportInPlaying.bufferSize, size);
    // For 1,000,000 bytes a second the threshold is 800,000. It is raised to the header's minimum
    // if that is larger and is held to the buffer's size.
    EXPECT_EQ(run.reportInPlaying.reloadThreshold,
              std::min(std::max(uint32_t(float(bytesPerSecond) * 0.8f), minimum), size));
    EXPECT_LE(run.reportInPlaying.dataHeld, size);
}

TEST_F(VadMvPlyTest, DestroyingAPlayingHandleReportsAndStillFreesEverything) {
    Movie m = MakeMovie();
    // Measured before the handle exists, so equality at the end means that the handle and its work
    // buffers are both gone.
    const uint32_t before = heap_.Used();
    DriveOptions o;
    o.destroyInPlaying = true;
    const Played run = Drive(m.file, o);
    EXPECT_EQ(run.finalState, kVadMvPlyPlaying);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0], "E05063009M:Don't call vadMvPly_Destroy() at illigal status");
    EXPECT_EQ(heap_.Used(), before);
}

TEST_F(VadMvPlyTest, ASeekStartsAtTheKeyFrameAndHandsOutTheSeekFrameFirst) {
    MovieOptions mo;
    mo.frames = 300;
    // The alpha stream has only 30 pictures, too few for a movie of 300.
    mo.alpha = false;
    mo.subtitles = false;
    Movie m = MakeMovie(mo);
    DriveOptions o;
    o.seekFrame = 100;
    VadTest::ReportRecorder reports;
    const Played run = Drive(m.file, o);
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_EQ(run.finalState, kVadMvPlyPlayEnd);
    // Pictures 100 to 299. The ones decoded between the key picture and picture 100 must not be
    // handed out.
    ASSERT_EQ(run.pictures.size(), 200u);
    const std::vector<uint8_t>& video = Decoded(VideoStream(300), "mvply-video-300");
    for (size_t n = 0; n < run.pictures.size(); ++n) {
        EXPECT_EQ(run.pictures[n].p.frame.frameNumber, 100 + n);
        int largest = 0;
        EXPECT_GT(VadTest::Psnr(run.pictures[n].yuv.data(), video.data() + (100 + n) * kFrameBytes,
                                kFrameBytes, &largest),
                  50.0)
            << "picture " << 100 + n;
    }
    // Audio chunk k begins at k x 1920 samples: the first kept is the one at 4 s, chunk 100, and
    // every one after it.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(run.audio[size_t(c)].size(), size_t(300 - 100 + 1) * 1920) << "channel " << c;
}

TEST_F(VadMvPlyTest, APictureLargerThanTheHeaderSaysIsRefusedAndReported) {
    MovieOptions mo;
    // Half the true size in both directions: frames sized from this header cannot hold the 176 x
    // 144 pictures.
    mo.headerWidth = 88;
    mo.headerHeight = 72;
    mo.alpha = false;
    Movie m = MakeMovie(mo);
    VadTest::ReportRecorder reports;
    const Played run = Drive(m.file);
    EXPECT_TRUE(run.error);
    EXPECT_TRUE(run.pictures.empty());
    EXPECT_NE(std::find(reports.texts.begin(), reports.texts.end(),
                        "E2026121301M : The picture is larger than the frame pool's frames."),
              reports.texts.end());
    EXPECT_EQ(run.finalState, kVadMvPlyStop);
}

// Writes the first n bytes of a file through the input hand-over; the bytes taken.
size_t Feed(VadMvPly* h, const std::vector<uint8_t>& file, size_t from, size_t n) {
    size_t done = 0;
    while (done < n) {
        VadSjChunk c;
        vadMvPly_GetInputChunk(h, &c);
        // No chunk lent means that the engine takes no more for now. The caller gets the smaller
        // count and has to go on from there.
        if (!c.data)
            break;
        const uint32_t k = uint32_t(std::min<size_t>(c.size, n - done));
        std::memcpy(c.data, file.data() + from + done, k);
        vadMvPly_PutInputChunk(h, &c, k);
        done += k;
    }
    return done;
}

TEST_F(VadMvPlyTest, InputThatIsNotAMovieIsReportedOnceAndTheHeaderWaits) {
    VadMvPly* h = vadMvPly_Create(heap_.heap, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vadMvPly_Start(h), 1);
    std::vector<uint8_t> junk(3000, 0x41);
    VadTest::ReportRecorder reports;
    Feed(h, junk, 0, junk.size());
    // Five tries on the same bytes must give one report, not five.
    for (int i = 0; i < 5; ++i)
        vadMvPly_DecodeHeader(h);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"E07020701M:Input is not VAD Movie data."}));
    EXPECT_EQ(vadMvPly_GetStatus(h), kVadMvPlyHeaderDecoding);
    EXPECT_TRUE(vadMvPly_HasError(h));
    // The way back to STOP without a second thread: the stop asks, the execution step carries it
    // out and reaches STOPPED, and the advance leads to STOP. Later tests repeat this sequence
    // before they start or destroy a handle.
    vadMvPly_Stop(h);
    vadMvPly_Execute(h);
    EXPECT_EQ(vadMvPly_GetStatus(h), kVadMvPlyStopped);
    vadMvPly_AdvanceStatus(h);
    EXPECT_EQ(vadMvPly_GetStatus(h), kVadMvPlyStop);
    vadMvPly_Destroy(h);
}

TEST_F(VadMvPlyTest, TheInputHandOverCommitsOnlyWhatWasPut) {
    Movie m = MakeMovie();
    VadMvPly* h = vadMvPly_Create(heap_.heap, nullptr);
    ASSERT_NE(h, nullptr);
    VadTest::ReportRecorder reports;
    VadSjChunk c;
    vadMvPly_GetInputChunk(h, &c); // STOP lends nothing
    EXPECT_EQ(c.data, nullptr);
    ASSERT_EQ(vadMvPly_Start(h), 1);
    vadMvPly_GetInputChunk(h, &c);
    ASSERT_NE(c.data, nullptr);
    EXPECT_EQ(c.size, 10240u);
    VadSjChunk again;
    vadMvPly_GetInputChunk(h, &again); // one chunk at a time
    EXPECT_EQ(again.data, nullptr);
    // Starts one byte into the lent chunk, so it does not match and is refused with a report. The
    // real chunk stays lent and can still be put back below.
    VadSjChunk other{c.data + 1, c.size - 1};
    vadMvPly_PutInputChunk(h, &other, 10);
    // A put of 0 bytes gives the whole chunk back, and nothing reaches the header step.
    vadMvPly_PutInputChunk(h, &c, 0);
    vadMvPly_GetInputChunk(h, &again);
    EXPECT_EQ(again.data, c.data);
    EXPECT_EQ(again.size, c.size);
    vadMvPly_PutInputChunk(h, &again, 0);
    vadMvPly_DecodeHeader(h);
    EXPECT_EQ(h->header.headerChunks, 0);
    // Everything has been given back by now, so this put has no lent chunk to match and gives the
    // second report.
    VadSjChunk never{c.data, 5};
    vadMvPly_PutInputChunk(h, &never, 5);
    EXPECT_EQ(reports.texts,
              (std::vector<std::string>{
                  "E05063027M:Chunk is not same to one by vadMvPly_GetInputChunk().",
                  "E05063026M:Can't exec vadMvPly_PutInputChunk() before AllocateWorkBuffer."}));
    // The reports stop the header step; a new start clears them.
    EXPECT_TRUE(vadMvPly_HasError(h));
    vadMvPly_Stop(h);
    vadMvPly_Execute(h);
    vadMvPly_AdvanceStatus(h);
    ASSERT_EQ(vadMvPly_Start(h), 1);
    // A start in another state than STOP and PLAYEND is refused; so is the advance without
    // work buffers.
    reports.texts.clear();
    // Feeds at most 20 pieces of 1,000 bytes, with one header step after each, until the header is
    // complete.
    for (size_t at = 0; at < 20000 && vadMvPly_GetStatus(h) == kVadMvPlyHeaderDecoding; at += 1000) {
        Feed(h, m.file, at, 1000);
        vadMvPly_DecodeHeader(h);
    }
    // Further steps without new input, for header data that is held but not yet worked through.
    for (int i = 0; i < 20 && vadMvPly_GetStatus(h) == kVadMvPlyHeaderDecoding; ++i)
        vadMvPly_DecodeHeader(h);
    ASSERT_EQ(vadMvPly_GetStatus(h), kVadMvPlyHeaderDecoded);
    EXPECT_EQ(vadMvPly_Start(h), 0);
    vadMvPly_AdvanceStatus(h);
    EXPECT_EQ(vadMvPly_GetStatus(h), kVadMvPlyHeaderDecoded);
    EXPECT_EQ(reports.texts,
              (std::vector<std::string>{
                  "E05121602M:Can't execute start function when VadMvPly handle status is not STOP/PLAYEND.",
                  "E05063019M:Can't start movie without work buffer."}));
    vadMvPly_Stop(h);
    vadMvPly_Execute(h);
    vadMvPly_AdvanceStatus(h);
    EXPECT_EQ(vadMvPly_GetStatus(h), kVadMvPlyStop);
    VadMvStreamingParameters info;
    // Filled with a pattern first, so the zeros checked below must have been written by the call:
    // a handle in STOP describes an empty movie.
    std::memset(&info, 0x5a, sizeof info);
    vadMvPly_GetMovieInfo(h, &info);
    EXPECT_EQ(info.numVideoStreams, 0);
    EXPECT_EQ(info.video.width, 0);
    vadMvPly_Destroy(h);
}

TEST_F(VadMvPlyTest, WorkBuffersAreSizedFromTheBitRateAndFreedWhole) {
    const uint32_t before = heap_.Used();
    VadMvPly* h = vadMvPly_Create(heap_.heap, nullptr);
    ASSERT_NE(h, nullptr);
    const uint32_t created = heap_.Used();
    // A read size of -1 leaves the choice to the bit rate. 8,000,000 / 8 = 1,000,000 bytes, and
    // (1000000 + 2048) / 2048 = 489 blocks of 2,048 make 1,001,472. For 10,240 the same sum gives
    // 6 blocks, 12,288, although 5 would fit exactly.
    const struct {
        int32_t bitrate, minBuffer, readBufferSize;
        uint32_t expected;
    } cases[] = {
        {8000000, 50000, -1, 1001472}, // 1,000,000 to the next 2,048 above
        {81920, 0, -1, 12288},         // exactly 10,240 still grows
        {0, 0, 4000, 12288},           // raised to 10,240 first
    };
    for (const auto& c : cases) {
        VadMvStreamingParameters p{};
        p.bufferingTime = 1.0f;
        p.averageBitrate = c.bitrate;
        p.minBufferSize = c.minBuffer;
        p.readBufferSize = c.readBufferSize;
        p.mainAudioTrack = -1;
        p.subtitleChannel = -1;
        // Called three times with no free in between. One free after the loop brings the heap back
        // to `created`, so each call must give up the buffers of the call before it.
        ASSERT_EQ(vadMvPly_AllocateWorkBuffer(h, heap_.heap, &p), 1);
        EXPECT_EQ(h->readSize, c.expected);
        EXPECT_EQ(h->video, nullptr);
    }
    vadMvPly_FreeWorkBuffer(h);
    EXPECT_EQ(heap_.Used(), created);

    // A codec nobody registered: reported, and nothing of the attempt stays.
    VadMvStreamingParameters p{};
    p.bufferingTime = 1.0f;
    p.readBufferSize = -1;
    p.numVideoStreams = 1;
    p.video = {176, 144, 176, 144, 2, 25000, 25, 1, 30, 176, 144, 176, 9, 0, 0, -1, 0};
    p.mainAudioTrack = -1;
    {
        VadTest::ReportRecorder reports;
        EXPECT_EQ(vadMvPly_AllocateWorkBuffer(h, heap_.heap, &p), 0);
        ASSERT_EQ(reports.texts.size(), 1u);
        // Only the report's number is compared, not the text after it.
        EXPECT_EQ(reports.texts[0].substr(0, 11), "E11030201M:");
    }
    EXPECT_EQ(heap_.Used(), created);
    {
        VadTest::ReportRecorder reports;
        vadMvPly_SetPicturesBeforeReady(h, -2);
        EXPECT_EQ(reports.texts,
                  (std::vector<std::string>{"E10120701M:the parameter 'nframes' must be 0 or more."}));
        // The negative value is reported and stored all the same.
        EXPECT_EQ(h->picturesBeforeReady, -2);
    }
    vadMvPly_Destroy(h);
    EXPECT_EQ(heap_.Used(), before);

    // From here on the library is not initialized, so creation must return null with a report.
    // This comes last because no handle can be made after it.
    VadMv::Finalize(nullptr);
    VadTest::ReportRecorder reports;
    EXPECT_EQ(vadMvPly_Create(heap_.heap, nullptr), nullptr);
    EXPECT_EQ(reports.texts,
              (std::vector<std::string>{"E09031803M:vadMvPly_Create was called without Initialization."}));
}

// Once the input has ended, a header section cut anywhere can never complete: each cut ends
// with the error flag (what the player reports to its caller), never a wait without end.
TEST_F(VadMvPlyTest, EveryTruncationOfTheHeaderSectionEndsWithAnErrorAtTheInputEnd) {
    MovieOptions mo;
    mo.frames = 30;
    Movie m = MakeMovie(mo);
    // Up to the end of the metadata section: the second section end.
    uint64_t end = 0;
    int sectionEnds = 0;
    for (const auto& p : m.writer.placed())
        if (p.signature == VadTest::kZuzSectionEndSignature && ++sectionEnds == 2)
            end = p.offset + p.size;
    ASSERT_GT(end, 0u);
    VadMvPly* h = vadMvPly_Create(heap_.heap, nullptr);
    ASSERT_NE(h, nullptr);
    VadTest::ReportRecorder reports;
    // Tries each length from 0 to one byte short of the section, on one handle. Each round must
    // therefore bring the handle back to STOP, and the next start must clear the error and the end
    // of input left by the round before.
    for (size_t n = 0; n < end; ++n) {
        ASSERT_EQ(vadMvPly_Start(h), 1);
        Feed(h, m.file, 0, n);
        vadMvPly_SetInputEnd(h);
        // A few rounds are enough, because the input has already ended and nothing new can arrive.
        for (int i = 0; i < 4; ++i) {
            vadMvPly_DecodeHeader(h);
            vadMvPly_Execute(h);
            vadMvPly_Update(h);
        }
        EXPECT_EQ(vadMvPly_GetStatus(h), kVadMvPlyHeaderDecoding) << n;
        EXPECT_TRUE(vadMvPly_HasError(h)) << n;
        vadMvPly_Stop(h);
        vadMvPly_Execute(h);
        vadMvPly_AdvanceStatus(h);
        ASSERT_EQ(vadMvPly_GetStatus(h), kVadMvPlyStop) << n;
    }
    // Only the cuts inside the first four bytes are not a movie at all.
    EXPECT_EQ(reports.texts, (std::vector<std::string>(4, "E07020701M:Input is not VAD Movie data.")));
    // The whole header section with no end mark behind it still waits for more input.
    ASSERT_EQ(vadMvPly_Start(h), 1);
    // The same bytes without SetInputEnd: an incomplete stream is an error only once the end of
    // input is known.
    Feed(h, m.file, 0, end);
    for (int i = 0; i < 4; ++i) {
        vadMvPly_DecodeHeader(h);
        vadMvPly_Execute(h);
    }
    EXPECT_FALSE(vadMvPly_HasError(h));
    vadMvPly_Stop(h);
    vadMvPly_Execute(h);
    vadMvPly_AdvanceStatus(h);
    vadMvPly_Destroy(h);
}

// How a damaged movie ended when driven on one thread, one step at a time.
struct StepOutcome {
    // The state in which the play ended, read before the handle is stopped.
    int32_t state = 0;
    bool error = false;
    bool prepared = false; // reached PREPARING
    bool refused = false;  // no work buffers for the movie the header describes
    // Rounds completed, which the tests hold against a bound to tell a slow play from a stuck one.
    long steps = 0;
    size_t fed = 0;
};

// Plays a whole file on the calling thread: each step lends and fills one input chunk (the end of
// input set once all is written), runs the step of the state, the execution step, one decode step
// and the update, and takes every picture, sample and subtitle out. Stops at PLAYEND, at the
// error flag, or after maxSteps; then stops the handle back to STOP.
StepOutcome PlayStepByStep(VadMvPly* h, VadMemAllocator* allocator, const std::vector<uint8_t>& file,
                           long maxSteps) {
    StepOutcome o;
    EXPECT_EQ(vadMvPly_Start(h), 1);
    bool ended = false;
    for (; o.steps < maxSteps; ++o.steps) {
        const int32_t state = vadMvPly_GetStatus(h);
        // Relies on the numeric order of the states: PREPARING and the playing states after it
        // compare as larger than the header states. The loop itself never stops the handle, so the
        // stopping states play no part here.
        o.prepared = o.prepared || state >= kVadMvPlyPreparing;
        if (state == kVadMvPlyPlayEnd || vadMvPly_HasError(h) || o.refused)
            break;
        // The player reads only while the engine holds no more than its reload threshold.
        const VadMvInputReport report = vadMvPly_GetInputReport(h);
        VadSjChunk c{nullptr, 0};
        // Leaves `c` empty above the reload threshold or when the file is used up, so the fill
        // below is skipped.
        if (report.dataHeld <= report.reloadThreshold && o.fed < file.size())
            vadMvPly_GetInputChunk(h, &c);
        if (c.data) {
            const uint32_t n = uint32_t(std::min<size_t>({size_t(4096), c.size, file.size() - o.fed}));
            std::memcpy(c.data, file.data() + o.fed, n);
            vadMvPly_PutInputChunk(h, &c, n);
            o.fed += n;
        }
        // Outside the fill, so that an empty file also gets its end of input; `ended` keeps it to
        // one call.
        if (o.fed == file.size() && !ended) {
            vadMvPly_SetInputEnd(h);
            ended = true;
        }
        switch (state) {
        case kVadMvPlyHeaderDecoding:
            vadMvPly_DecodeHeader(h);
            break;
        case kVadMvPlyHeaderDecoded: {
            VadMvStreamingParameters p{};
            vadMvPly_GetMovieInfo(h, &p);
            p.video.numFramePools = 2;
            // As the player does: a movie it cannot play, or work buffers it cannot have, fail
            // the play.
            if (!p.playable || vadMvPly_AllocateWorkBuffer(h, allocator, &p) != 1) {
                // The break leaves only the switch. The rest of this round still runs, and the
                // check at the top of the next round ends the play.
                o.refused = true;
                break;
            }
            vadVdec_SetCpuMask(h->video, 0);
            vadMvPly_AdvanceStatus(h);
            break;
        }
        case kVadMvPlyReady:
        case kVadMvPlyAllDecoded:
            vadMvPly_AdvanceStatus(h);
            break;
        default:
            break;
        }
        vadMvPly_Execute(h);
        vadMvPly_ExecuteVideoDecode(h);
        vadMvPly_Update(h);
        VadMvPlyPicture picture;
        // Released at once: with two pools, held pictures would soon leave the decoder without a
        // free frame.
        while (vadMvPly_GetPicture(h, &picture, true))
            vadMvPly_ReleasePicture(h, &picture);
        int16_t pcm[2][4096];
        int16_t* channels[2] = {pcm[0], pcm[1]};
        while (vadMvPly_GetPcm16(h, 0, 2, channels, 4096) > 0) {
        }
        uint8_t text[64];
        VadMvSubtitle subtitle;
        while (vadMvPly_GetNextSubtitle(h, &subtitle))
            vadMvPly_CopySubtitle(h, text, sizeof text);
    }
    // Taken before the stop, which changes the state. A refused movie counts as an error, although
    // the handle itself may not have raised one.
    o.state = vadMvPly_GetStatus(h);
    o.error = vadMvPly_HasError(h) || o.refused;
    vadMvPly_Stop(h);
    // No second thread runs, so these rounds have to carry the stop through. A handle that was in
    // PLAYEND goes straight to STOP and needs none of them.
    for (int i = 0;
         i < 100 && vadMvPly_GetStatus(h) != kVadMvPlyStopped && vadMvPly_GetStatus(h) != kVadMvPlyStop;
         ++i) {
        vadMvPly_Execute(h);
        vadMvPly_ExecuteVideoDecode(h);
    }
    vadMvPly_AdvanceStatus(h);
    EXPECT_EQ(vadMvPly_GetStatus(h), kVadMvPlyStop);
    return o;
}

// The end of the header section: the second section end.
size_t HeaderSectionEnd(const VadTest::ZuzWriter& writer) {
    // Gives 0 when the file has fewer than two section ends, so callers check for that before
    // using it.
    int sectionEnds = 0;
    for (const auto& p : writer.placed())
        if (p.signature == VadTest::kZuzSectionEndSignature && ++sectionEnds == 2)
            return size_t(p.offset + p.size);
    return 0;
}

// Input whose header is read but which can never be prepared: a video stream header among the
// pictures (no following movie announced it, so the decoder waits for one without end), or an
// audio rate no output ring can hold a start's worth of. Once no input can come and nothing moves
// for a bounded number of rounds, the engine ends PREPARING with one report and the error flag.
TEST_F(VadMvPlyTest, AStreamThatCanNeverBePreparedEndsWithOneReport) {
    struct Case {
        const char* name;
        bool strayHeader;
        uint32_t samplingRate; // 0: no audio
    } cases[] = {
        {"stray video header", true, 0},
        {"audio rate too high for the rings", false, 6798208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VadTest::ZuzWriter writer;
        writer.AddVideo(kW, kH, 25, 1, VideoStream());
        if (c.samplingRate)
            writer.AddZdxAudio(0, 48000, Tone(30 * 1920, 2), 1920).Set("sampling_rate", c.samplingRate);
        std::vector<uint8_t> file = writer.Build();
        const size_t headerEnd = HeaderSectionEnd(writer);
        ASSERT_GT(headerEnd, 0u);
        if (c.strayHeader) {
            const auto& placed = writer.placed();
            const auto header = std::find_if(placed.begin(), placed.end(), [](const auto& p) {
                return p.signature == kZuzVideo && p.dataType == kZuzHeader;
            });
            ASSERT_NE(header, placed.end());
            // Copied before the insertion, because inserting a vector's own range into itself is
            // not allowed. The writer's offsets also describe the file as built and no longer fit
            // behind the inserted chunk.
            const std::vector<uint8_t> chunk(file.begin() + std::ptrdiff_t(header->offset),
                                             file.begin() + std::ptrdiff_t(header->offset + header->size));
            file.insert(file.begin() + std::ptrdiff_t(headerEnd), chunk.begin(), chunk.end());
        }
        VadMvPly* h = vadMvPly_Create(heap_.heap, nullptr);
        ASSERT_NE(h, nullptr);
        vadMvPly_SetAudioOutputBufferSamples(h, 8000);
        VadTest::ReportRecorder reports;
        const StepOutcome o = PlayStepByStep(h, heap_.heap, file, 1000);
        EXPECT_EQ(o.state, kVadMvPlyPreparing);
        EXPECT_TRUE(o.error);
        // Shows that the header was passed and stream data went in, so the play did not simply
        // fail for lack of a header.
        EXPECT_GT(o.fed, headerEnd);
        // Sixteen rounds of the watch after the last movement, plus the rounds to get there.
        EXPECT_LT(o.steps, 200);
        EXPECT_EQ(
            std::count(reports.texts.begin(), reports.texts.end(),
                       "E2026121501M:The stream cannot advance: no input can come and nothing decodes."),
            1);
        vadMvPly_Destroy(h);
    }
}

// Movies with one to four bytes changed (any value), in the header section or anywhere in the
// file, the whole file fed: each plays to its end or ends with the error flag (what the player
// reports to its caller) within a bounded number of steps, in whatever state it stopped
// advancing: header decoding, preparing or playing. The default run takes a seeded slice;
// RD_VIDEO_HEADER_FUZZ_ROUNDS asks for more (label stress).
TEST_F(VadMvPlyTest, DamagedHeaderSectionsAndStreamsEndPlayedOrWithAnError) {
    MovieOptions mo;
    mo.frames = 30;
    Movie m = MakeMovie(mo);
    const size_t headerEnd = HeaderSectionEnd(m.writer);
    ASSERT_GT(headerEnd, 0u);
    // One handle serves every round, so a round that left something behind would disturb the ones
    // after it.
    VadMvPly* h = vadMvPly_Create(heap_.heap, nullptr);
    ASSERT_NE(h, nullptr);
    vadMvPly_SetAudioOutputBufferSamples(h, 8000);
    VadTest::ReportRecorder reports;
    // The undamaged movie plays through in far fewer steps than the bound.
    constexpr long kMaxSteps = 1000;
    const StepOutcome clean = PlayStepByStep(h, heap_.heap, m.file, kMaxSteps);
    ASSERT_EQ(clean.state, kVadMvPlyPlayEnd);
    ASSERT_FALSE(clean.error);
    // Fewer than 250 steps for the clean movie leaves the damaged ones at least four times that.
    ASSERT_LT(clean.steps, kMaxSteps / 4);

    const char* asked = std::getenv("RD_VIDEO_HEADER_FUZZ_ROUNDS");
    // A value that is not a number reads as 0 and is raised to one round.
    const long rounds = asked ? std::max(1L, std::atol(asked)) : 300;
    // A fixed seed gives the same damage on each run, so a failing round can be repeated by its
    // number.
    std::mt19937 random(154);
    long prepared = 0, played = 0;
    for (long round = 0; round < rounds; ++round) {
        std::vector<uint8_t> damaged = m.file;
        // Three rounds in four change the header section, the fourth any byte of the file.
        const size_t span = round % 4 == 3 ? damaged.size() : headerEnd;
        const int changes = int(random() % 4) + 1;
        for (int k = 0; k < changes; ++k)
            damaged[random() % span] = uint8_t(random());
        reports.texts.clear();
        const StepOutcome o = PlayStepByStep(h, heap_.heap, damaged, kMaxSteps);
        ASSERT_TRUE(o.state == kVadMvPlyPlayEnd || o.error)
            << "round " << round << " state " << o.state << " after " << o.steps << " steps, fed " << o.fed
            << " of " << damaged.size();
        prepared += o.prepared;
        played += o.state == kVadMvPlyPlayEnd;
    }
    // The slice reaches every state: many damaged headers still decode and prepare.
    EXPECT_GT(prepared, rounds / 4);
    EXPECT_LT(played, rounds);
    vadMvPly_Destroy(h);
}

TEST_F(VadMvPlyTest, ADamagedPictureStopsTheDecoderWithAReport) {
    // Picture 4 cut in the middle of its slices: its last macroblocks never come.
    std::vector<uint8_t> damaged = VideoStream();
    std::vector<size_t> pictures;
    // Finds the MPEG picture start code, the bytes 00 00 01 00. The positions are in coded order,
    // which with B pictures is not display order.
    for (size_t i = 0; i + 3 < damaged.size(); ++i)
        if (damaged[i] == 0 && damaged[i + 1] == 0 && damaged[i + 2] == 1 && damaged[i + 3] == 0)
            pictures.push_back(i);
    ASSERT_GT(pictures.size(), 5u);
    const size_t middle = (pictures[4] + pictures[5]) / 2;
    // Removes everything from the middle of the picture up to the next start code. Picture 5 then
    // begins cleanly, and only picture 4 is short.
    damaged.erase(damaged.begin() + std::ptrdiff_t(middle), damaged.begin() + std::ptrdiff_t(pictures[5]));
    VadTest::ZuzWriter writer;
    writer.AddVideo(kW, kH, 25, 1, damaged);
    const std::vector<uint8_t> file = writer.Build();
    VadTest::ReportRecorder reports;
    DriveOptions o;
    o.serialDecode = true; // the worker pool conceals what is missing
    const Played run = Drive(file, o);
    EXPECT_TRUE(run.error);
    EXPECT_NE(std::find(reports.texts.begin(), reports.texts.end(), "E06100909M : Failed MPV_DecodeFrm()."),
              reports.texts.end());
    EXPECT_EQ(run.finalState, kVadMvPlyStop);
}

TEST_F(VadMvPlyTest, ASubtitleCopyStaysInsideItsTextItsPayloadAndTheDestination) {
    MovieOptions mo;
    mo.alpha = mo.audio = mo.cues = false;
    Movie m = MakeMovie(mo);
    // The text sizes as written: "hello" claims 1000 bytes, "world" 3.
    VadTest::ZuzWriter writer;
    writer.AddVideo(kW, kH, 25, 1, VideoStream());
    writer.AddSubtitles(2, 1000);
    writer.AddSubtitle(0, 100, 400, "hello");
    writer.AddSubtitle(0, 800, 200, "world");
    std::vector<uint8_t>& hello = writer.stream(1).chunks[0];
    std::vector<uint8_t>& world = writer.stream(1).chunks[1];
    // Bytes 16 to 19 hold the text size, big-endian: 0x03E8 = 1000 for a payload of 5 letters, and
    // 3 for the other.
    hello[16] = 0, hello[17] = 0, hello[18] = 0x03, hello[19] = 0xE8;
    world[16] = 0, world[17] = 0, world[18] = 0, world[19] = 3;
    const std::vector<uint8_t> file = writer.Build();
    const struct {
        uint32_t destination;
        std::vector<std::string> texts;
    } cases[] = {{64, {"hello", "wor"}}, {2, {"he", "wo"}}};
    for (const auto& c : cases) {
        DriveOptions o;
        o.subtitleBuffer = c.destination;
        const Played run = Drive(file, o);
        EXPECT_EQ(run.finalState, kVadMvPlyPlayEnd);
        EXPECT_EQ(run.texts, c.texts) << c.destination;
        ASSERT_EQ(run.subtitles.size(), 2u);
        // The size is limited by the payload but not by the destination, so it is 5 and 3 in both
        // cases.
        EXPECT_EQ(run.subtitles[0].size, 5u);
        EXPECT_EQ(run.subtitles[1].size, 3u);
    }
}

TEST_F(VadMvPlyTest, AnExtraTrackPlaysBesideTheMainTrack) {
    VadTest::ZuzWriter writer;
    writer.AddVideo(kW, kH, 25, 1, VideoStream());
    const std::vector<std::vector<int16_t>> first = Tone(30 * 1920, 2);
    std::vector<std::vector<int16_t>> second = Tone(30 * 1920, 1);
    // Turned over and halved, so a mix-up of the two tracks could not pass the comparison.
    for (int16_t& v : second[0])
        v = int16_t(-v / 2);
    writer.AddZdxAudio(0, 48000, first, 1920);
    writer.AddZdxAudio(1, 48000, second, 1920);
    const std::vector<uint8_t> file = writer.Build();

    VadMvPly* h = vadMvPly_Create(heap_.heap, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vadMvPly_Start(h), 1);
    size_t written = 0;
    std::vector<int16_t> main, extra;
    bool attached = false;
    for (long step = 0; step < 1000000 && vadMvPly_GetStatus(h) != kVadMvPlyPlayEnd; ++step) {
        const int32_t state = vadMvPly_GetStatus(h);
        if (written < file.size()) {
            // Advances by what was really taken, since the engine may lend less than asked for.
            written += Feed(h, file, written, std::min<size_t>(1500, file.size() - written));
            if (written == file.size())
                vadMvPly_SetInputEnd(h);
        }
        if (state == kVadMvPlyHeaderDecoding)
            vadMvPly_DecodeHeader(h);
        if (state == kVadMvPlyHeaderDecoded) {
            VadMvStreamingParameters p;
            vadMvPly_GetMovieInfo(h, &p);
            ASSERT_EQ(p.numAudioStreams, 2);
            ASSERT_EQ(p.mainAudioTrack, 0);
            p.video.numFramePools = 2;
            ASSERT_EQ(vadMvPly_AllocateWorkBuffer(h, heap_.heap, &p), 1);
            EXPECT_EQ(vadMvPly_AttachAudioTrack(h, heap_.heap, 2, 1), 0); // a track without channels
            // Done while the work buffers exist and before the handle leaves HEADER_DECODED, so
            // the extra track is in place when preparation starts.
            attached = vadMvPly_AttachAudioTrack(h, heap_.heap, 1, 1) == 1;
            vadMvPly_AdvanceStatus(h);
        }
        if (state == kVadMvPlyReady || state == kVadMvPlyAllDecoded)
            vadMvPly_AdvanceStatus(h);
        vadMvPly_Execute(h);
        vadMvPly_ExecuteVideoDecode(h);
        vadMvPly_Update(h);
        // Pictures are of no interest here but must still be removed, or the two frame pools would
        // fill and the movie could not reach its end.
        while (vadMvPly_DropPicture(h)) {
        }
        int16_t a[2][2048];
        int16_t* two[2] = {a[0], a[1]};
        // Both channels are pulled, but only the first is kept for the comparison.
        const uint32_t n = vadMvPly_GetPcm16(h, 0, 2, two, 2048);
        main.insert(main.end(), a[0], a[0] + n);
        // Reuses the same buffers, which is why the main track's samples are stored away first.
        const uint32_t k = vadMvPly_GetPcm16(h, 1, 1, two, 2048);
        extra.insert(extra.end(), a[0], a[0] + k);
    }
    EXPECT_TRUE(attached);
    EXPECT_EQ(vadMvPly_GetStatus(h), kVadMvPlyPlayEnd);
    const auto direct0 = DirectZdx(writer.stream(1), 2);
    const auto direct1 = DirectZdx(writer.stream(2), 1);
    ASSERT_GE(main.size(), size_t(30 * 1920));
    ASSERT_GE(extra.size(), size_t(30 * 1920));
    ASSERT_LE(extra.size(), direct1[0].size());
    EXPECT_TRUE(std::equal(main.begin(), main.end(), direct0[0].begin()));
    EXPECT_TRUE(std::equal(extra.begin(), extra.end(), direct1[0].begin()));
    vadMvPly_DetachAudioTrack(h, 1);
    vadMvPly_Destroy(h);
}

TEST_F(VadMvPlyTest, AnotherFrameRateIsRefusedOnlyWhenRatesMustBeEqual) {
    Movie m = MakeMovie();
    MovieOptions other;
    // Changes the rate in the header alone; the second movie's pictures are the same 30 as the
    // first one's.
    other.rateN = 30;
    Movie second = MakeMovie(other);
    std::vector<uint8_t> both = m.file;
    both.insert(both.end(), second.file.begin(), second.file.end());
    for (const bool equal : {false, true}) {
        DriveOptions o;
        o.equalFrameRates = equal;
        VadTest::ReportRecorder reports;
        const Played run = Drive(both, o);
        // The same two movies run both ways: refused and stopped when rates must match, played
        // through with 30 + 30 pictures when they need not.
        EXPECT_EQ(run.error, equal);
        EXPECT_EQ(run.finalState, equal ? kVadMvPlyStop : kVadMvPlyPlayEnd);
        if (!equal) {
            EXPECT_EQ(run.pictures.size(), 60u);
        }
    }
}

} // namespace mvply_test
} // namespace Rediduduv
