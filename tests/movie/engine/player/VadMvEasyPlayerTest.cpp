// The movie player driven end to end by doubles of the caller's reader, sound outputs and timer,
// on writer-made movies: pictures against ffmpeg's decode, audio against the ZDX decoder, cue
// points, subtitles, looping, seeking, and the refusals of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "movie/cft/CftAlphaTables.h"
#include "movie/cft/CftTableArgb.h"
#include "movie/engine/EngineHeap.h"
#include "movie/engine/ReportRecorder.h"
#include "movie/engine/codecs/VadZdx.h"
#include "movie/engine/player/PlayerDoubles.h"
#include "movie/engine/player/VadMvEasyPlayer.h"
#include "movie/m2v/M2vContext.h"
#include "movie/mpv/MpvPlugin.h"
#include "support/FfmpegStreams.h"
#include "support/PlaneCompare.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
// Named: the unity build joins the engine's test files.
namespace easyplayer_test {

// Both sides are multiples of 16, so the picture is 11 by 9 whole macroblocks.
constexpr uint32_t kW = 176, kH = 144;
// A 4:2:0 picture is the luma plus two quarter-size chroma planes: 25,344 + 2 x 6,336 = 38,016
// bytes.
constexpr size_t kLuma = size_t(kW) * kH, kFrameBytes = kLuma * 3 / 2;
// The sound of a 30 picture movie is therefore 57,600 samples, 1,200 ms, exactly as long as its
// pictures.
constexpr uint32_t kSamplesPerFrame = 1920; // 48 kHz at 25 pictures a second

// Builds an ffmpeg argument list. The extra options go after the input and before the output
// format, since ffmpeg applies options to the file named next.
std::vector<std::string> Mpeg1(const std::string& source, int frames, std::vector<std::string> extra) {
    std::vector<std::string> a = {"-f",   "lavfi",     "-i", source, "-frames:v", std::to_string(frames),
                                  "-c:v", "mpeg1video"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"-f", "mpeg1video"});
    return a;
}

// ffmpeg's moving test pattern with I, P and B pictures.
const std::vector<uint8_t>& Pattern(int frames) {
    // Encoding is slow, so each length is encoded once per program run. References into a std::map
    // stay valid when other lengths are added, so callers may keep the result.
    static std::map<int, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& s = cache[frames];
    if (s.empty())
        s = VadTest::FfmpegStream(Mpeg1("testsrc2=size=176x144:rate=25", frames, {"-g", "12", "-bf", "2"}));
    return s;
}

// Flat grey tiles, intra only: every decoder gives them exactly.
const std::vector<uint8_t>& Tiles(uint32_t w, uint32_t h) {
    // Keyed by the width alone: a given width must be used with one height throughout the program.
    static std::map<uint32_t, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& s = cache[w];
    if (s.empty()) {
        // One automaton cell becomes one 16 x 16 block: 176 x 144 starts as 11 x 9 cells.
        // Nearest-neighbour scaling keeps each block flat, so no coefficient but the average is
        // needed and decoders have nothing to round differently.
        const std::string source = "cellauto=s=" + std::to_string(w / 16) + "x" + std::to_string(h / 16) +
                                   ":seed=7,format=gray,scale=" + std::to_string(w) + ":" +
                                   std::to_string(h) + ":flags=neighbor,format=yuv420p";
        // There are 30 pictures whatever the length of the movie that uses them; a comparison
        // against a longer movie has to wrap its index at 30.
        s = VadTest::FfmpegStream(Mpeg1(source, 30, {"-g", "1", "-q:v", "1"}));
    }
    return s;
}

// The name alone is the cache key. Two different streams under one name would give the second the
// first one's pictures, so the name must carry whatever varies, such as the frame count.
const std::vector<uint8_t>& Decoded(const std::vector<uint8_t>& stream, const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.emplace(name, VadTest::FfmpegDecode(stream, name, nullptr)).first;
    return it->second;
}

// The frequency and phase depend on the channel, so swapped channels cannot compare equal, and
// callers give each track its own scale to tell tracks apart. At scale 1 the peak is at most 8000
// + 2500 = 10,500, well inside 16 bits.
std::vector<std::vector<int16_t>> Tone(uint32_t samples, uint32_t channels, double scale = 1.0) {
    std::vector<std::vector<int16_t>> pcm(channels, std::vector<int16_t>(samples));
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < samples; ++i)
            pcm[c][i] =
                int16_t(scale * (8000 * std::sin(0.011 * i * (c + 1)) + 2500 * std::sin(0.17 * i + c)));
    return pcm;
}

// The ZDX decoder's output for a writer-made track: its header chunk, then every block chunk.
std::vector<std::vector<int16_t>> DirectZdx(const VadTest::ZuzWriter::Stream& s, uint32_t channels) {
    // Decodes with the codec directly, past the container and the player, which makes it the
    // reference for what the outputs must receive. Comparing with the tone itself would not work,
    // as the codec is lossy.
    ZdxInfo info;
    EXPECT_GT(vadZdx_DecodeHeader(s.chunks[0].data(), uint32_t(s.chunks[0].size()), &info), 0);
    ZdxCore core;
    vadZdx_SetUp(&core, &info);
    std::vector<uint8_t> blocks;
    // Starts after the header chunk and stops before the last chunk, which is not fed to the
    // decoder.
    for (size_t i = 1; i + 1 < s.chunks.size(); ++i)
        blocks.insert(blocks.end(), s.chunks[i].begin(), s.chunks[i].end());
    // An 18 byte block holds 32 samples of one channel. 57,600 stereo samples are 1,800 blocks per
    // channel, 64,800 bytes, and 64,800 / 18 / 2 x 32 gives 57,600 again.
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

// What MakeMovie puts into a file. The defaults give a movie of 1,200 ms with video, alpha, stereo
// sound, subtitles and cue points; tests switch off what would get in their way.
struct MovieRecipe {
    int frames = 30;
    bool alpha = true, audio = true, subAudio = false, subtitles = true, cues = true;
    uint32_t mainChannels = 2;
    int32_t voiceChannel = -1; // a mono track on this channel
    // Uses the flat tiles as the video too, for tests that need byte-exact pictures. The tiles
    // have 30 pictures, so frames should stay at 30.
    bool tilesAsVideo = false;
    uint32_t width = kW, height = kH;
    uint32_t colourSpace = 0;
    // 0 makes a stream that states no frame rate.
    uint32_t rateDenominator = 1; // of the video stream's 25
};

// Keeps the writer beside the built bytes, so a test can read a stream's chunks for the reference
// decode, or change a field and build again. An index is 0 for a track the recipe leaves out,
// which is the video's index: use it only for tracks that were asked for.
struct Movie {
    VadTest::ZuzWriter writer;
    std::vector<uint8_t> file;
    size_t mainStream = 0, subStream = 0, voiceStream = 0;
};

// Streams are numbered in the order they are added, and n follows that order. The default recipe
// gives video 0, alpha 1 and main audio 2; without alpha and with sub audio the main track is 1
// and the sub track 2. A stream added in between must count n up as well.
Movie MakeMovie(const MovieRecipe& o = {}) {
    Movie m;
    size_t n = 0;
    m.writer
        .AddVideo(o.width, o.height, 25, o.rateDenominator,
                  o.tilesAsVideo ? Tiles(o.width, o.height) : Pattern(o.frames))
        .Set("color_space", o.colourSpace);
    ++n;
    if (o.alpha) {
        m.writer.AddAlpha(o.width, o.height, 25, 1, 1, Tiles(o.width, o.height));
        ++n;
    }
    const uint32_t samples = uint32_t(o.frames) * kSamplesPerFrame;
    if (o.audio) {
        m.writer.AddZdxAudio(0, 48000, Tone(samples, o.mainChannels), kSamplesPerFrame);
        m.mainStream = n++;
    }
    if (o.subAudio) {
        // The negative half scale makes this track differ from the main one sample by sample, so a
        // mixed-up track cannot pass.
        m.writer.AddZdxAudio(1, 48000, Tone(samples, 1, -0.5), kSamplesPerFrame);
        m.subStream = n++;
    }
    if (o.voiceChannel >= 0) {
        m.writer.AddZdxAudio(uint8_t(o.voiceChannel), 48000, Tone(samples, 1, 0.7), kSamplesPerFrame);
        m.voiceStream = n++;
    }
    if (o.subtitles) {
        // Times are in milliseconds: "hello" is due from 100 up to 500 and "world" from 800 up to
        // 1000. The entry on channel 1 overlaps "hello" to show that a player set to channel 0
        // leaves it out.
        m.writer.AddSubtitles(2, 1000);
        m.writer.AddSubtitle(0, 100, 400, "hello");
        m.writer.AddSubtitle(1, 200, 300, "other channel");
        m.writer.AddSubtitle(0, 800, 200, "world");
    }
    if (o.cues)
        m.writer.AddCuePoints(1000, {{"start", 0, 0, "p"}, {"middle", 600, 1, ""}});
    m.writer.SetPaddingBetweenChunks(8);
    m.writer.SetStreamEnds(true);
    // Must follow all the Add and Set calls. A later change to the writer reaches the file only
    // through another Build.
    m.file = m.writer.Build();
    return m;
}

// A synchronous reader of a file on disk, opened by the path the player passes.
class DiskFileReader : public VadMvFileReaderInterface {
public:
    ~DiskFileReader() override {
        if (file_)
            std::fclose(file_);
    }
    void Open(const char* path) override {
        file_ = std::fopen(path, "rb");
        open_ = file_ ? kVadMvIoDone : kVadMvIoFailed;
        ++opens;
    }
    // Clearing the handle keeps the destructor from closing it a second time and makes later reads
    // fail.
    void Close() override {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        close_ = kVadMvIoDone;
    }
    void Read(void* destination, int64_t size) override {
        // A read at the end of the file gives fewer bytes, or 0, and still counts as done; only a
        // reader without an open file answers failed.
        got_ = file_ ? int64_t(std::fread(destination, 1, size_t(size), file_)) : 0;
        read_ = file_ ? kVadMvIoDone : kVadMvIoFailed;
    }
    int32_t GetOpenStatus() override { return open_; }
    int32_t GetCloseStatus() override { return close_; }
    int32_t GetReadStatus() override { return read_; }
    int64_t GetReadSize() override { return got_; }
    int64_t Seek(int64_t offset, int32_t origin) override {
        std::fseek(file_, long(offset),
                   origin == kVadMvSeekStart ? SEEK_SET
                   : origin == kVadMvSeekEnd ? SEEK_END
                                             : SEEK_CUR);
        return std::ftell(file_);
    }
    // Measures by seeking to the end, then goes back, so asking for the size between two reads
    // does not move the next one.
    int64_t GetFileSize() override {
        const long at = std::ftell(file_);
        std::fseek(file_, 0, SEEK_END);
        const long size = std::ftell(file_);
        std::fseek(file_, at, SEEK_SET);
        return size;
    }
    int32_t opens = 0;

private:
    FILE* file_ = nullptr;
    int32_t open_ = kVadMvIoIdle, close_ = kVadMvIoIdle, read_ = kVadMvIoIdle;
    int64_t got_ = 0;
};

// A failure to create the file is recorded but still returns the path, so the player's open then
// fails as well. The name must be unique among the tests that use it.
std::string WriteTemporary(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = ::testing::TempDir() + "easyplayer-" + name + ".zuz";
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// One picture as the player handed it out. Either argb is filled, or yuv and possibly alpha. The
// yuv and alpha planes are packed without row padding to match ffmpeg's layout; argb keeps its
// padding so that stray writes there can be seen.
struct TakenFrame {
    VadMvFrameInfo info;
    uint64_t at; // playback time in milliseconds when it was taken
    std::vector<uint8_t> yuv, alpha;
    std::vector<uint8_t> argb;
};

// Everything one run of Play observed, collected so that tests can check it after the loop has
// ended.
struct Played {
    // The status before the start, then one entry per change, not one per step. A status passed
    // through within a single step is not seen.
    std::vector<int32_t> statuses;
    std::vector<TakenFrame> frames;
    // One vector per output channel, each the samples of all pulls joined together.
    std::vector<std::vector<int16_t>> main, sub;
    std::vector<std::pair<std::string, uint64_t>> cues;
    // One entry for every step on which a text was due, so a subtitle of 400 ms leaves 400
    // entries.
    std::vector<std::pair<std::string, uint64_t>> subtitles; // text, playback ms
    int32_t finalStatus = -1;
    int32_t loops = 0; // the most passes started again by looping
    bool sawError = false;
    int64_t steps = 0;
    VadMvFrameStatistics stats{}; // as last seen while playing
};

// The variations of Play. The defaults start the player, decode on the test's thread and run to
// the end without looping.
struct PlayOptions {
    bool plainTiming = false; // the plain comparison instead of the default timing rule
    bool argb = false;
    int32_t argbPitchExtra = 0;
    int32_t seekFrame = 0;
    bool loop = false;
    // The flag is cleared as soon as LoopCount exceeds this: 0 clears it after the first rewind
    // and so allows two passes. -1 leaves the flag alone.
    int32_t clearLoopAfter = -1; // loop passes started before the loop flag is cleared
    // Compared with the player's clock, not with the number of steps, so time spent preparing does
    // not count. -1 never stops.
    int64_t stopAtMs = -1;       // Stop once the playback time reaches this
    bool decodeHeaderFirst = false;
    bool threadedDecode = false;
    bool subAudio = false;
    int32_t voiceTrack = -1;
    // A bound against a player that never finishes. Each step is one millisecond of the timer, so
    // the default allows 40 seconds of it.
    int64_t maxSteps = 40000;
    // False when the test has called Start itself and Play is to carry on from there.
    bool start = true;
    // Called once per step after the player's updates and the taking of a frame, and before the
    // pulls and the timer's step. A timer step made here adds to the regular one.
    std::function<void(VadMvEasyPlayer*, Played&)> eachStep;
};

// Goes by the stored size rather than a terminator; a cue without a name gives an empty string.
std::string CueName(const VadMvCuePoint* cue) {
    return cue->name ? std::string(reinterpret_cast<const char*>(cue->name), cue->nameSize) : std::string();
}

// Gives each test an initialised library and an engine heap of its own, and holds the loop that
// stands in for an application: it updates, decodes, takes pictures and pulls sound on a clock
// that only the loop moves, so times can be checked to the millisecond.
class EasyPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t error = 0;
        VadMv::Initialize(&error);
        ASSERT_EQ(error, 0);
    }
    // Repeats until the library says it is down, so that a test that initialised it more often
    // than it finalised it leaves nothing for the next one.
    void TearDown() override {
        while (VadMv::IsInitialized())
            VadMv::Finalize(nullptr);
    }

    // Opens the bytes as "movie" under the clock and plays them with the output, at most maxSteps
    // updates.
    Played PlayBytes(const std::vector<uint8_t>& bytes, int32_t clock, VadTest::TestSoundOutput& out,
                     int64_t maxSteps) {
        // The reader, the timer and the output are used by the player until Destroy, so they must
        // outlive it; the two made here do, since Destroy comes before the return.
        VadTest::MemoryFileReader reader(bytes);
        VadTest::SteppedTimer timer;
        int32_t e = 0;
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
        EXPECT_NE(p, nullptr);
        if (!p)
            return Played();
        p->SetFile("movie", &e);
        p->SetMasterTimerType(clock, &e);
        PlayOptions o;
        o.maxSteps = maxSteps;
        Played run = Play(p, timer, out, nullptr, o);
        p->Destroy(&e);
        return run;
    }

    // Plays from Start to PLAYEND (or, after an error, through Stop to STOP), one update a
    // millisecond of the stepped clock; the outputs pull what a millisecond needs.
    Played Play(VadMvEasyPlayer* p, VadTest::SteppedTimer& timer, VadTest::TestSoundOutput& main,
                VadTest::TestSoundOutput* sub, const PlayOptions& o) {
        // Each turn is one millisecond: update, decode, playback time, then observation, then the
        // pulls, and last the timer's step. With the step at the end, the turn on which playback
        // starts is seen at 0 ms. Changing the order shifts the times that the tests compare
        // exactly.
        Played run;
        int32_t e = 0;
        run.statuses.push_back(p->GetStatus(&e));
        p->SetSubtitleChannel(0, &e);
        p->SetLoop(o.loop ? 1 : 0, &e);
        if (o.seekFrame)
            p->SetSeekFrame(o.seekFrame, &e);
        // A null callback selects the plain comparison of picture time and clock, under which a
        // picture is taken on the very millisecond it is due.
        if (o.plainTiming)
            p->SetFrameTimingCallback(nullptr, nullptr, &e);
        // The callback is a plain function pointer, so the lambda captures nothing and gets the
        // result through the user pointer. The time is read inside the callback, which records
        // when the cue fired rather than when it was due.
        p->SetCuePointCallback(
            [](VadMvEasyPlayer* player, VadMvCuePoint* cue, void* user) {
                uint64_t count = 0, unit = 1;
                player->GetTime(&count, &unit, nullptr);
                static_cast<Played*>(user)->cues.emplace_back(CueName(cue), count * 1000 / unit);
            },
            &run, &e);
        if (o.start) {
            // DecodeHeader alone only gets as far as the decoded header; going on from there needs
            // a Start.
            if (o.decodeHeaderFirst)
                p->DecodeHeader(&e);
            else
                p->Start(&e);
            EXPECT_EQ(e, 0);
        }
        std::atomic<bool> done{false};
        std::thread decoder;
        // Decodes continuously beside the loop, as an application with a decoder thread does. The
        // loop then leaves ExecuteDecode alone, so one thread at a time decodes.
        if (o.threadedDecode)
            decoder = std::thread([&] {
                while (!done.load()) {
                    p->ExecuteDecode(nullptr);
                    std::this_thread::yield();
                }
            });
        bool stopped = false;
        std::string lastSubtitle;
        for (; run.steps < o.maxSteps; ++run.steps) {
            p->Update(&e);
            if (!o.threadedDecode)
                p->ExecuteDecode(&e);
            p->UpdatePlaybackTime(&e);
            const int32_t status = p->GetStatus(&e);
            if (run.statuses.back() != status)
                run.statuses.push_back(status);
            // The error status does not clear itself: a Stop is needed to wind down to STOP. It is
            // issued once, and the loop goes on because the wind-down takes further updates.
            if (status == kVadMvEasyError) {
                run.sawError = true;
                if (!stopped) {
                    p->Stop(&e);
                    stopped = true;
                }
            }
            // STOP ends the loop only after a Stop was issued here, since STOP is also the status
            // before playback begins.
            if (status == kVadMvEasyPlayEnd || (stopped && status == kVadMvEasyStop))
                break;
            uint64_t count = 0, unit = 1;
            p->GetTime(&count, &unit, &e);
            // A clock that has not started may give unit 0, which is taken as 0 ms rather than
            // divided by.
            const uint64_t ms = unit ? count * 1000 / unit : 0;
            if (status == kVadMvEasyPlaying) {
                // At most one picture is taken per step. At 25 pictures a second and one step a
                // millisecond that is ample; a clock that makes every picture due still hands them
                // out one per step.
                TakeFrame(p, ms, o, &run);
                p->GetFrameStatistics(&run.stats, &e);
                char text[64];
                const uint32_t n = p->GetSubtitle(reinterpret_cast<uint8_t*>(text), sizeof text, &e);
                // The returned length delimits the text, as the buffer is not terminated.
                if (n)
                    run.subtitles.emplace_back(std::string(text, n), ms);
            }
            // Keeps the highest value seen, in case the player's own count is back at 0 when the
            // run ends.
            run.loops = std::max(run.loops, p->LoopCount());
            if (o.clearLoopAfter >= 0 && p->LoopCount() > o.clearLoopAfter)
                p->SetLoop(0, &e);
            // Only asks for the stop. The loop keeps updating and decoding until the player has
            // reached STOP.
            if (o.stopAtMs >= 0 && int64_t(ms) >= o.stopAtMs && !stopped) {
                p->Stop(&e);
                stopped = true;
            }
            if (o.eachStep)
                o.eachStep(p, run);
            Pull(main, &run.main);
            if (sub)
                Pull(*sub, &run.sub);
            // Steps even before the player has started the timer, where SteppedTimer ignores it,
            // so the time spent preparing does not enter the playback clock.
            timer.Step(1);
        }
        // Set before the join, as the decoder thread leaves its loop only on this flag.
        done = true;
        if (decoder.joinable())
            decoder.join();
        run.finalStatus = p->GetStatus(&e);
        return run;
    }

    // Looping with the flag cleared after the first rewind: two passes, then the end.
    Played PlayTwice(VadMvEasyPlayer* p, VadTest::SteppedTimer& timer, VadTest::TestSoundOutput& out) {
        // Clears the loop flag once the first rewind has been counted. The second pass is then
        // already under way, so it plays out and the run ends after exactly two.
        PlayOptions twice;
        twice.loop = true;
        twice.clearLoopAfter = 0;
        Played run = Play(p, timer, out, nullptr, twice);
        EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
        EXPECT_EQ(run.loops, 1);
        return run;
    }

    // Takes one millisecond of sound, 48 samples at 48 kHz, and appends it per channel. Does
    // nothing until the player has created and started the output, so the collected samples begin
    // with the first one of the playback.
    static void Pull(VadTest::TestSoundOutput& out, std::vector<std::vector<int16_t>>* into) {
        if (out.status != kVadMvSoundPlaying || out.channels == 0)
            return;
        std::vector<std::vector<float>> got;
        const uint32_t n = out.Pull(48, &got);
        // The resize keeps what earlier pulls have collected and only adds channels on the first
        // pull.
        into->resize(got.size());
        // Appends only the n samples the callback reported, so a short pull leaves no gap. The
        // factor undoes the widening in the sound double exactly: -8000 / 32768 is a float without
        // rounding and comes back as -8000.
        for (size_t c = 0; c < got.size(); ++c)
            for (uint32_t i = 0; i < n; ++i)
                (*into)[c].push_back(int16_t(std::lround(got[c][i] * 32768.0f)));
    }

    // Takes the due picture, if there is one, in the format the options ask for. A call without a
    // due picture or with a refused buffer records nothing.
    static void TakeFrame(VadMvEasyPlayer* p, uint64_t ms, const PlayOptions& o, Played* run) {
        TakenFrame t{};
        int32_t e = 0;
        if (!p->IsNextFrameOnTime(&e))
            return;
        if (o.argb) {
            // With 36 extra bytes a row is 176 x 4 + 36 = 740 bytes.
            const int32_t pitch = int32_t(kW) * 4 + o.argbPitchExtra;
            t.argb.assign(size_t(pitch) * kH, 0);
            if (!p->GetFrameOnTimeARGB8888(t.argb.data(), pitch, uint32_t(t.argb.size()), &t.info, &e))
                return;
        } else {
            // Pitches wider than the picture: rows must land at the caller's pitch.
            const uint32_t yp = kW + 16, cp = kW / 2 + 8;
            // The luma and alpha rows are 192 bytes apart and the chroma rows 96, against 176 and
            // 88 of picture. A player that wrote rows at the picture's width would shear the
            // result, and the comparison would show it.
            std::vector<uint8_t> y(size_t(yp) * kH), u(size_t(cp) * kH / 2), v(u.size()), a(size_t(yp) * kH);
            VadMvYuvBuffers b{{{y.data(), uint32_t(y.size()), yp},
                               {u.data(), uint32_t(u.size()), cp},
                               {v.data(), uint32_t(v.size()), cp},
                               {a.data(), uint32_t(a.size()), yp}}};
            if (!p->GetFrameOnTimeYUV(&b, &t.info, &e))
                return;
            // Packs the planes without padding in ffmpeg's order: luma at 0, the second plane at
            // 25,344 and the third at 25,344 x 5 / 4 = 31,680.
            t.yuv.resize(kFrameBytes);
            for (uint32_t r = 0; r < kH; ++r)
                std::memcpy(t.yuv.data() + r * kW, y.data() + r * yp, kW);
            for (uint32_t r = 0; r < kH / 2; ++r) {
                std::memcpy(t.yuv.data() + kLuma + r * kW / 2, u.data() + r * cp, kW / 2);
                std::memcpy(t.yuv.data() + kLuma * 5 / 4 + r * kW / 2, v.data() + r * cp, kW / 2);
            }
            // The pointer was set before the call, so a null here is the player's doing and is
            // taken as a picture without alpha; the alpha vector then stays empty.
            if (b.planes[3].buffer) {
                t.alpha.resize(kLuma);
                for (uint32_t r = 0; r < kH; ++r)
                    std::memcpy(t.alpha.data() + r * kW, a.data() + r * yp, kW);
            }
        }
        t.at = ms;
        run->frames.push_back(std::move(t));
    }

    // 64 MiB, shared by all the players a test creates.
    VadTest::EngineHeap heap_{64 << 20};
};

// Frames n..n+count-1 equal ffmpeg's decode of the pattern (frame k of the run is reference
// (first + k) mod period); the alpha plane equals the tiles exactly.
void ExpectFramesMatch(const Played& run, size_t count, int frames, size_t first = 0, bool alpha = true) {
    // The video comparison allows a small difference, a PSNR above 50 dB, because MPEG decoders
    // may round the inverse transform differently. The tiles leave nothing to round, so alpha must
    // be equal byte for byte.
    const std::vector<uint8_t>& video = Decoded(Pattern(frames), "easy-pattern-" + std::to_string(frames));
    const std::vector<uint8_t>& tiles = Decoded(Tiles(kW, kH), "easy-tiles");
    ASSERT_GE(run.frames.size(), count);
    for (size_t n = 0; n < count; ++n) {
        const TakenFrame& t = run.frames[n];
        // The remainder covers repeats: with 30 frames, picture 31 of a looped run is compared
        // with reference 1. With a seek to 50 of 120, first is 50 and picture 0 is compared with
        // reference 50.
        const size_t ref = (first + n) % size_t(frames);
        // Stops before reading past the reference when ffmpeg returned fewer pictures than
        // expected.
        ASSERT_LE((ref + 1) * kFrameBytes, video.size());
        int largest = 0;
        EXPECT_GT(VadTest::Psnr(t.yuv.data(), video.data() + ref * kFrameBytes, kFrameBytes, &largest), 50.0)
            << "frame " << n;
        if (alpha) {
            // The size is asserted first: two empty ranges would compare equal, and a missing
            // alpha plane would go unnoticed.
            ASSERT_EQ(t.alpha.size(), kLuma) << "frame " << n;
            EXPECT_TRUE(std::equal(t.alpha.begin(), t.alpha.end(),
                                   tiles.begin() + std::ptrdiff_t((ref % 30) * kFrameBytes)))
                << "alpha of frame " << n;
        }
    }
}

// The pulled samples equal `reference` repeated, with nothing missing between repeats.
void ExpectAudio(const std::vector<int16_t>& pulled, const std::vector<int16_t>& reference, size_t length,
                 size_t repeats) {
    // The lengths are asserted first because the iterators below must stay inside both vectors.
    // Samples after the last repeat are not looked at.
    ASSERT_GE(pulled.size(), length * repeats);
    ASSERT_GE(reference.size(), length);
    for (size_t r = 0; r < repeats; ++r) {
        const auto at = pulled.begin() + std::ptrdiff_t(r * length);
        // Finds the first difference instead of comparing whole vectors, so that a failure names
        // one sample rather than printing tens of thousands.
        const auto differ = std::mismatch(at, at + std::ptrdiff_t(length), reference.begin());
        EXPECT_EQ(differ.first, at + std::ptrdiff_t(length))
            << "repeat " << r << " differs at sample " << (differ.first - at);
    }
}

// The reference run for the player: a real file, default settings apart from the timing rule, and
// every observable result checked, from the order of the statuses to the release of the output.
// When several tests fail, this one shows the plainest case.
TEST_F(EasyPlayerTest, AMovieFromAFilePlaysToItsEndWithEveryPictureDueAtItsTime) {
    Movie m = MakeMovie();
    const std::string path = WriteTemporary(m.file, "whole");
    DiskFileReader reader;
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    // Collects the engine's error reports. An empty list is part of the expected result, so each
    // text found becomes a failure of its own.
    VadTest::ReportRecorder reports;
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile(path.c_str(), &e);
    PlayOptions o;
    o.plainTiming = true;
    Played run = Play(p, timer, out, nullptr, o);
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    // The whole list is compared, so a status that is missing, repeated or out of order fails.
    const std::vector<int32_t> expected = {
        kVadMvEasyStop,  kVadMvEasyHeaderDecoding, kVadMvEasyHeaderDecoded, kVadMvEasyPreparing,
        kVadMvEasyReady, kVadMvEasyPlaying,        kVadMvEasyPlayEnd};
    EXPECT_EQ(run.statuses, expected);
    EXPECT_EQ(reader.opens, 1);

    // Picture n is at n / 25 s: due exactly when the stepped clock reaches 40 n ms.
    ExpectFramesMatch(run, 30, 30);
    // Exactly 30, since the comparison above would accept more.
    ASSERT_EQ(run.frames.size(), 30u);
    for (size_t n = 0; n < run.frames.size(); ++n) {
        const VadMvFrameInfo& f = run.frames[n].info;
        EXPECT_EQ(run.frames[n].at, 40 * n) << n;
        EXPECT_EQ(f.frameNumber, int32_t(n));
        EXPECT_EQ(f.time, n);
        EXPECT_EQ(f.timeUnit, 25u);
        EXPECT_EQ(f.width, int32_t(kW));
        // The pitch reported is the caller's, 192, not the width of the picture.
        EXPECT_EQ(f.pitch, int32_t(kW + 16));
        EXPECT_EQ(f.planeCount, 4);
        EXPECT_EQ(f.totalFrames, 30);
    }
    // The last picture keeps the screen for its whole frame time before the end.
    EXPECT_GE(run.steps, 1200);

    // The pulled audio is the decoded track.
    const auto zdx = DirectZdx(m.writer.stream(m.mainStream), 2);
    // Asserted because the loop below indexes two channels.
    ASSERT_EQ(out.channels, 2u);
    EXPECT_EQ(out.samplingRate, 48000u);
    for (int c = 0; c < 2; ++c)
        ExpectAudio(run.main[size_t(c)], zdx[size_t(c)], 30 * kSamplesPerFrame, 1);

    // Subtitles of channel 0 while due, by the playback clock.
    std::vector<std::pair<std::string, uint64_t>> firstAndLast;
    // Squeezes the entry per millisecond into the first and last time of each span. A span ends
    // where the text changes or the time advances by something other than 1, so a dropout in the
    // middle of a subtitle would show up as extra spans.
    for (size_t i = 0; i < run.subtitles.size(); ++i)
        if (i == 0 || run.subtitles[i].first != run.subtitles[i - 1].first ||
            run.subtitles[i].second != run.subtitles[i - 1].second + 1) {
            if (i)
                firstAndLast.push_back(run.subtitles[i - 1]);
            firstAndLast.push_back(run.subtitles[i]);
        }
    if (!run.subtitles.empty())
        firstAndLast.push_back(run.subtitles.back());
    const std::vector<std::pair<std::string, uint64_t>> spans = {
        {"hello", 100}, {"hello", 499}, {"world", 800}, {"world", 999}};
    // The end is exclusive: "hello" starts at 100 with a duration of 400 and is last seen at 499.
    EXPECT_EQ(firstAndLast, spans);

    // Cue points fire once each, the first at 0 ms, the second exactly at its time.
    const std::vector<std::pair<std::string, uint64_t>> cues = {{"start", 0}, {"middle", 600}};
    EXPECT_EQ(run.cues, cues);

    // Outputs: made for the playback, started with it, stopped and released at its end.
    EXPECT_EQ(out.creates, 1);
    EXPECT_EQ(out.starts, 1);
    EXPECT_EQ(out.stops, 1);
    EXPECT_EQ(out.destroys, 1);
    // The player must uninstall its callback, or an output that keeps pulling would call into a
    // playback that has ended.
    EXPECT_EQ(out.int16Callback, nullptr);
    // One update a millisecond, a picture every 40: every gap between shown pictures is of 4
    // ticks or more.
    EXPECT_EQ(run.stats.started, 1);
    EXPECT_EQ(run.stats.gaps[0] + run.stats.gaps[1] + run.stats.gaps[2], 0u);
    // 30 pictures have 29 gaps between them.
    EXPECT_EQ(run.stats.gaps[3], 29u);

    // Start after the end plays the same file again.
    reports.texts.clear();
    // Goes on with the same player, reader and timer without a new SetFile. The timer counts from
    // 0 again at its start, so the second run has the same times as the first.
    Played again = Play(p, timer, out, nullptr, o);
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_EQ(again.finalStatus, kVadMvEasyPlayEnd);
    EXPECT_EQ(reader.opens, 2);
    ExpectFramesMatch(again, 30, 30);
    p->Destroy(&e);
    EXPECT_EQ(e, 0);
}

// Checks that each track reaches its own output, with its own channel count and samples. Alpha is
// left out of the movie, so the picture check skips it.
TEST_F(EasyPlayerTest, TwoAudioTracksPlayThroughTheMainAndTheSubOutput) {
    MovieRecipe recipe;
    recipe.subAudio = true;
    recipe.alpha = false;
    Movie m = MakeMovie(recipe);
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    // The engine keeps one sample format: the main output's.
    VadTest::TestSoundOutput out(true), sub(true);
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    // Attached before playback starts, while the player is stopped; the track is chosen
    // separately.
    p->AttachSubAudioInterface(&sub, &e);
    EXPECT_EQ(e, 0);
    p->SetSubAudioTrack(1, &e);
    Played run = Play(p, timer, out, &sub, {});
    EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
    EXPECT_EQ(sub.channels, 1u);
    // The slot tells the player's shared callback which output is pulling; the sub output's is 1.
    EXPECT_EQ(sub.slot, 1);
    const auto main = DirectZdx(m.writer.stream(m.mainStream), 2);
    const auto second = DirectZdx(m.writer.stream(m.subStream), 1);
    for (int c = 0; c < 2; ++c)
        ExpectAudio(run.main[size_t(c)], main[size_t(c)], 30 * kSamplesPerFrame, 1);
    ExpectAudio(run.sub[0], second[0], 30 * kSamplesPerFrame, 1);
    ExpectFramesMatch(run, 30, 30, 0, false);
    // The same output cannot play two slots; attaching while playing is refused.
    VadTest::ReportRecorder reports;
    p->AttachExtraAudioInterface(&out, &e);
    EXPECT_EQ(e, -1);
    const std::vector<std::string> refused = {
        "E08012502M: Cannot attach the same audio interface for main audio track."};
    EXPECT_EQ(reports.texts, refused);
    p->Stop(&e);
    p->Destroy(&e);
}

// Runs the same player twice, first cut off by a stop in the third pass and then ended by clearing
// the flag, to show that looping adds neither a gap nor a repeated sample between passes.
TEST_F(EasyPlayerTest, WithTheLoopFlagTheFilePlaysOnWithoutAStop) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    VadTest::ReportRecorder reports;
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);

    // Looping on: each cue fires once per pass, frames keep their numbers across the repeat.
    PlayOptions o;
    o.loop = true;
    // 100 ms into the third pass, which begins at 2 x 1,200 = 2,400 ms. That is late enough for
    // its "start" cue and too early for "middle" at 3,000.
    o.stopAtMs = 2500;
    Played run = Play(p, timer, out, nullptr, o);
    EXPECT_EQ(run.finalStatus, kVadMvEasyStop);
    EXPECT_GE(run.loops, 1);
    const std::vector<std::pair<std::string, uint64_t>> cues = {
        {"start", 0}, {"middle", 600}, {"start", 1200}, {"middle", 1800}, {"start", 2400}};
    EXPECT_EQ(run.cues, cues);
    ASSERT_GE(run.frames.size(), 60u);
    for (size_t n = 0; n < 60; ++n) {
        EXPECT_EQ(run.frames[n].info.frameNumber, int32_t(n));
        // The movie number counts passes, while the frame number runs on: picture 30 is the first
        // of movie 1.
        EXPECT_EQ(run.frames[n].info.movieNumber, n < 30 ? 0 : 1);
    }
    ExpectFramesMatch(run, 60, 30);
    const auto zdx = DirectZdx(m.writer.stream(m.mainStream), 2);
    for (int c = 0; c < 2; ++c)
        ExpectAudio(run.main[size_t(c)], zdx[size_t(c)], 30 * kSamplesPerFrame, 2);

    // Cleared after the first rewind: exactly two passes, then the end.
    Played two = PlayTwice(p, timer, out);
    ASSERT_EQ(two.frames.size(), 60u);
    // The numbering has begun again from 0 with the new Start, so the last of 60 pictures is 59.
    EXPECT_EQ(two.frames.back().info.frameNumber, 59);
    for (int c = 0; c < 2; ++c) {
        ExpectAudio(two.main[size_t(c)], zdx[size_t(c)], 30 * kSamplesPerFrame, 2);
    }
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    p->Destroy(&e);
}

// Every case must give the right first picture, the right number of pictures and a clock that
// begins at the seek position. A seek to or past the last picture is no error and plays the whole
// movie.
TEST_F(EasyPlayerTest, ASeekStartsAtItsFrameAndBeyondTheEndPlaysFromTheStart) {
    MovieRecipe recipe;
    recipe.frames = 120;
    recipe.alpha = false;
    recipe.subtitles = false;
    Movie m = MakeMovie(recipe);
    // Only every twelfth picture or so can be decoded on its own, so most targets need earlier
    // pictures decoded and thrown away. Those must not reach the caller.
    const struct {
        int32_t seek;
        int32_t first;
    } cases[] = {
        {50, 50}, // past a key frame
        {5, 5},   // inside the first group of pictures
        {120, 0}, // at the frame count
        {500, 0}, // beyond it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seek);
        VadTest::MemoryFileReader reader(m.file);
        VadTest::SteppedTimer timer;
        VadTest::TestSoundOutput out(true);
        VadTest::ReportRecorder reports;
        int32_t e = 0;
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
        ASSERT_NE(p, nullptr);
        p->SetFile("movie", &e);
        PlayOptions o;
        o.seekFrame = c.seek;
        o.plainTiming = true;
        Played run = Play(p, timer, out, nullptr, o);
        for (const auto& t : reports.texts)
            ADD_FAILURE() << t;
        EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
        // A seek to 50 leaves 120 - 50 = 70 pictures.
        ASSERT_EQ(run.frames.size(), size_t(120 - c.first));
        ExpectFramesMatch(run, run.frames.size(), 120, size_t(c.first), false);
        // The clock counts from the seek frame's time; cues before it never fire, later ones do.
        EXPECT_EQ(run.frames[0].at, uint64_t(c.first) * 40);
        EXPECT_EQ(run.frames[1].at, uint64_t(c.first + 1) * 40);
        std::vector<std::string> names;
        for (const auto& cue : run.cues)
            names.push_back(cue.first);
        // The cues are at 0 and 600 ms. A seek to 50 starts at 2,000 ms and fires none, one to 5
        // starts at 200 ms and fires only "middle", and a start from 0 fires both.
        std::vector<std::string> expected;
        if (c.first * 40 <= 0)
            expected.push_back("start");
        if (c.first * 40 <= 600)
            expected.push_back("middle");
        EXPECT_EQ(names, expected);
        p->Destroy(&e);
    }
}

// The way the bytes arrive must not change what is played. The same checks run for each script,
// and a stalled or repeated read would show as wrong pictures or as a run that does not end.
TEST_F(EasyPlayerTest, ReadersOfEveryPaceFeedTheSameMovie) {
    Movie m = MakeMovie();
    // The fields are in the order of ReaderScript: longest read, busy polls, failed open, failed
    // read, and the interval of empty reads. An empty read before the end of the file must not be
    // taken for the end.
    const struct {
        const char* what;
        VadTest::ReaderScript script;
    } cases[] = {
        {"short reads", {700, 0, false, 0, 0}},
        {"busy for several polls", {INT64_MAX, 3, false, 0, 0}},
        {"every third read empty", {1500, 0, false, 0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VadTest::MemoryFileReader reader(m.file, c.script);
        VadTest::SteppedTimer timer;
        VadTest::TestSoundOutput out(true);
        int32_t e = 0;
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
        ASSERT_NE(p, nullptr);
        p->SetFile("movie", &e);
        Played run = Play(p, timer, out, nullptr, {});
        EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
        EXPECT_FALSE(run.sawError);
        ExpectFramesMatch(run, 30, 30);
        EXPECT_EQ(reader.opens, 1);
        EXPECT_EQ(reader.closes, 1);
        p->Destroy(&e);
    }
}

// The movie sits behind 100 foreign bytes, so a player that ignored the offset would meet them
// instead of a header.
TEST_F(EasyPlayerTest, AByteRangeOfALargerFilePlaysAndARangeBeyondItIsRefused) {
    Movie m = MakeMovie();
    std::vector<uint8_t> wrapped(100, 0x5A);
    wrapped.insert(wrapped.end(), m.file.begin(), m.file.end());
    const int64_t size = int64_t(m.file.size());
    // The size -1 stands for the rest of the file. One byte too many and an offset one past the
    // end are the smallest overruns of each kind.
    const struct {
        int64_t offset, size;
        bool plays;
    } cases[] = {
        {100, -1, true}, // to the end of the file
        {100, size, true},
        {100, size + 1, false},
        {int64_t(wrapped.size()) + 1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset + c.size);
        VadTest::MemoryFileReader reader(wrapped);
        VadTest::SteppedTimer timer;
        VadTest::TestSoundOutput out(true);
        VadTest::ReportRecorder reports;
        int32_t e = 0;
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
        ASSERT_NE(p, nullptr);
        p->SetFileRange("movie", c.offset, c.size, &e);
        Played run = Play(p, timer, out, nullptr, {});
        if (c.plays) {
            EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
            // One seek, to the start of the range. Without a loop there is no reason for another.
            EXPECT_EQ(reader.seeks, std::vector<int64_t>{100});
            ExpectFramesMatch(run, 30, 30);
            for (const auto& t : reports.texts)
                ADD_FAILURE() << t;
        } else {
            EXPECT_TRUE(run.sawError);
            EXPECT_EQ(run.finalStatus, kVadMvEasyStop);
            const std::vector<std::string> refused = {"E10090801M: Given file range overruns the file size. "
                                                      "Check the parameters of SetFileRange() "};
            EXPECT_EQ(reports.texts, refused);
            // The range is refused by the file size alone, before the file is touched.
            EXPECT_TRUE(reader.seeks.empty());
            EXPECT_EQ(reader.reads, 0);
        }
        p->Destroy(&e);
    }
}

// One failure at the open and one at the fifth read, by when earlier bytes have reached the
// engine. Both must leave an error status, a report and, after a Stop, a player in STOP.
TEST_F(EasyPlayerTest, FailuresOfTheReaderAreReportedAndWoundDownToStop) {
    Movie m = MakeMovie();
    const struct {
        VadTest::ReaderScript script;
        const char* text;
    } cases[] = {
        {{INT64_MAX, 0, true, 0, 0}, "E07020601M: File Open Error - some/movie.zuz"},
        {{4000, 0, false, 5, 0}, "E07012301M : File Read Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VadTest::MemoryFileReader reader(m.file, c.script);
        VadTest::SteppedTimer timer;
        VadTest::TestSoundOutput out(true);
        VadTest::ReportRecorder reports;
        int32_t e = 0;
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
        ASSERT_NE(p, nullptr);
        p->SetFile("some/movie.zuz", &e);
        Played run = Play(p, timer, out, nullptr, {});
        EXPECT_TRUE(run.sawError);
        EXPECT_EQ(run.finalStatus, kVadMvEasyStop);
        ASSERT_FALSE(reports.texts.empty());
        // Only the first report is fixed; it has to name the cause.
        EXPECT_EQ(reports.texts[0], c.text);
        // Compares the two counts because the failure may come before the output was made: none
        // made and none released is as good as one of each.
        EXPECT_EQ(out.creates, out.destroys);
        // A new start after the wind-down plays (the reader keeps its script: it fails again).
        p->Destroy(&e);
    }
}

// Puts the reader, the decoder and the updates on three threads with random delays. The point is
// that every run ends; the loop's bound turns a hang into a failure.
TEST_F(EasyPlayerTest, AThreadedReaderWithFailuresNeverHangsThePlayer) {
    Movie m = MakeMovie();
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        VadTest::ReaderScript script;
        script.maxRead = 3000;
        // Seeds 1, 3 and 5 fail at reads 3, 9 and 15; the even seeds play through.
        script.failRead = seed % 2 ? int32_t(seed * 3) : 0; // half of the runs fail a read
        VadTest::ThreadedFileReader reader(m.file, seed, script);
        VadTest::SteppedTimer timer;
        VadTest::TestSoundOutput out(true);
        VadTest::ReportRecorder reports;
        int32_t e = 0;
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
        ASSERT_NE(p, nullptr);
        p->SetFile("movie", &e);
        PlayOptions o;
        o.threadedDecode = true;
        // The steps do not wait for the reader's thread, so many of them can pass while it sleeps.
        // The bound has to be far above the length of the movie.
        o.maxSteps = 2000000;
        Played run = Play(p, timer, out, nullptr, o);
        if (script.failRead) {
            EXPECT_TRUE(run.sawError);
            EXPECT_EQ(run.finalStatus, kVadMvEasyStop);
            // Searches the list rather than comparing it, so other reports may accompany this one.
            EXPECT_NE(std::find(reports.texts.begin(), reports.texts.end(), "E07012301M : File Read Error"),
                      reports.texts.end());
        } else {
            EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
            EXPECT_EQ(run.frames.size(), 30u);
        }
        p->Destroy(&e);
    }
}

// DecodeHeader lets an application inspect a movie before committing to play it. The test holds
// the player there, reads the information, and then starts.
TEST_F(EasyPlayerTest, DecodeHeaderHoldsUntilStartWhichGoesOnWithoutReopening) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    p->DecodeHeader(&e);
    EXPECT_EQ(e, 0);
    // Far more turns than a header needs, to show that the player stays put without a Start
    // instead of merely being slow.
    for (int i = 0; i < 500; ++i) {
        p->Update(&e);
        p->ExecuteDecode(&e);
    }
    EXPECT_EQ(p->GetStatus(&e), kVadMvEasyHeaderDecoded);
    VadMvStreamingParameters info{};
    EXPECT_EQ(p->GetMovieInfo(&info, &e), 1);
    EXPECT_EQ(info.video.width, int32_t(kW));
    EXPECT_EQ(info.video.totalFrames, 30);
    EXPECT_EQ(info.bufferingTime, 1.0f); // one live player
    EXPECT_EQ(info.numSubtitleChannels, 2);
    const VadMvCuePointTable* cues = p->GetCuePointInfo(&e);
    ASSERT_NE(cues, nullptr);
    EXPECT_EQ(cues->count, 2u);
    // No sound output is created for an inspection alone.
    EXPECT_EQ(out.creates, 0);

    p->Start(&e);
    PlayOptions o;
    // Start was called above, so Play must not call it again.
    o.start = false;
    Played run = Play(p, timer, out, nullptr, o);
    EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
    EXPECT_EQ(reader.opens, 1);
    ExpectFramesMatch(run, 30, 30);
    p->Destroy(&e);
}

// Follows a stop step by step. The engine and the player have separate statuses: the engine's
// changes at once, while the player keeps its old one until an update has finished the clean-up.
TEST_F(EasyPlayerTest, TheStatusDuringAStopStaysTheOneBeforeItUntilTheEngineIsBackInStop) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    p->Start(&e);
    // The bound keeps a player that never gets going from hanging the test; the assertion after
    // the loop tells the two outcomes apart.
    for (int i = 0; i < 100000 && p->GetStatus(&e) != kVadMvEasyPlaying; ++i) {
        p->Update(&e);
        p->ExecuteDecode(&e);
        p->UpdatePlaybackTime(&e);
    }
    ASSERT_EQ(p->GetStatus(&e), kVadMvEasyPlaying);
    p->Stop(&e);
    // The timer and the output stop within the call itself, so neither time nor sound runs on
    // during the wind-down.
    EXPECT_EQ(timer.stops, 1);
    EXPECT_EQ(out.stops, 1);
    EXPECT_EQ(vadMvPly_GetStatus(p->Engine()), kVadMvPlyStopRequested);
    EXPECT_EQ(p->GetStatus(&e), kVadMvEasyPlaying);
    // The decode step carries out the request: it answers 1 for work done and leaves the engine
    // stopped. A caller that gave up decoding right after Stop would leave the request pending.
    EXPECT_EQ(p->ExecuteDecode(&e), 1);
    EXPECT_EQ(vadMvPly_GetStatus(p->Engine()), kVadMvPlyStopped);
    EXPECT_EQ(p->GetStatus(&e), kVadMvEasyPlaying);
    // Closing the file and releasing the output happen in updates, so a few of them are needed.
    for (int i = 0; i < 10 && p->GetStatus(&e) != kVadMvEasyStop; ++i)
        p->Update(&e);
    EXPECT_EQ(p->GetStatus(&e), kVadMvEasyStop);
    // With the player in STOP the decode step has nothing to do and answers 0.
    EXPECT_EQ(p->ExecuteDecode(&e), 0);
    EXPECT_EQ(reader.closes, 1);
    EXPECT_EQ(out.destroys, 1);
    EXPECT_EQ(out.floatCallback, nullptr);
    EXPECT_EQ(out.int16Callback, nullptr);
    p->Destroy(&e);
}

// Applies the colour converter to reference pictures and expects the player's output to be
// identical. This works only because the tiles decode exactly; a moving pattern would differ by
// rounding.
TEST_F(EasyPlayerTest, ArgbFramesEqualTheConverterAppliedToFfmpegsDecode) {
    const struct {
        uint32_t colourSpace;
        int32_t pitchExtra;
    } cases[] = {{0, 0}, {2, 36}}; // the header's 2 marks the second table
    const std::vector<uint8_t>& tiles = Decoded(Tiles(kW, kH), "easy-tiles");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colourSpace);
        MovieRecipe recipe;
        recipe.tilesAsVideo = true;
        recipe.colourSpace = c.colourSpace;
        Movie m = MakeMovie(recipe);
        VadTest::MemoryFileReader reader(m.file);
        VadTest::SteppedTimer timer;
        VadTest::TestSoundOutput out(true);
        int32_t e = 0;
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
        ASSERT_NE(p, nullptr);
        p->SetFile("movie", &e);
        PlayOptions o;
        o.argb = true;
        o.argbPitchExtra = c.pitchExtra;
        Played run = Play(p, timer, out, nullptr, o);
        EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
        ASSERT_EQ(run.frames.size(), 30u);
        const int32_t pitch = int32_t(kW) * 4 + c.pitchExtra;
        for (size_t n = 0; n < run.frames.size(); ++n) {
            // The picture structure takes mutable pointers. The converter uses these planes as its
            // source, so the cached reference stays as it is.
            uint8_t* yuv = const_cast<uint8_t*>(tiles.data() + n * kFrameBytes);
            const CftYcc420Picture source{
                3,
                {yuv, int32_t(kW), int32_t(kH), int32_t(kW)},
                {yuv + kLuma, int32_t(kW / 2), int32_t(kH / 2), int32_t(kW / 2)},
                {yuv + kLuma * 5 / 4, int32_t(kW / 2), int32_t(kH / 2), int32_t(kW / 2)}};
            // Zeroed like the buffer in TakeFrame. The padding is compared too, so a row written
            // too wide fails.
            std::vector<uint8_t> expected(size_t(pitch) * kH, 0);
            const CftPixelPicture destination{1, {expected.data(), int32_t(kW), int32_t(kH), pitch}};
            CftConvParam param{};
            // Chooses the converter as the player must: plain for 0, the second table otherwise.
            // With the wrong table every picture would differ.
            if (c.colourSpace)
                CFT_Ycc420plnToArgb8888Table2(&source, &destination, &param);
            else
                CFT_Ycc420plnToArgb8888UserTable(&source, &destination, &param);
            // The alpha (the same tiles) in byte 3 of every pixel.
            for (uint32_t r = 0; r < kH; ++r)
                for (uint32_t x = 0; x < kW; ++x)
                    expected[size_t(r) * pitch + x * 4 + 3] = yuv[r * kW + x];
            EXPECT_EQ(run.frames[n].argb, expected) << "frame " << n;
            EXPECT_EQ(run.frames[n].info.colourSpace, c.colourSpace ? 1 : 0);
            EXPECT_EQ(run.frames[n].info.pitch, pitch);
        }
        p->Destroy(&e);
    }
}

// The buffer checks must use the caller's pitch rather than the picture's width, and a refusal
// must cost nothing: no picture is lost and playback continues. The test alternates refusals and
// successes and follows the frame numbers.
TEST_F(EasyPlayerTest, FrameBuffersAreCheckedAtTheCallersPitch) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    p->SetMasterTimerType(kVadMvClockNone, &e); // every frame due at once
    p->Start(&e);
    for (int i = 0; i < 100000 && p->GetStatus(&e) != kVadMvEasyPlaying; ++i) {
        p->Update(&e);
        p->ExecuteDecode(&e);
        p->UpdatePlaybackTime(&e);
    }
    ASSERT_EQ(p->GetStatus(&e), kVadMvEasyPlaying);

    // 704 bytes, the smallest pitch that holds a row of 176 pixels.
    const uint32_t row = kW * 4;
    // The last row needs only its pixels, not its padding: at a pitch of 768, 768 x 143 + 704 =
    // 110,528 bytes are enough. At the same pitch 704 x 144 = 101,376 are not.
    const struct {
        uint32_t pitch;
        uint64_t size;
        bool accepted;
    } argb[] = {
        {row, uint64_t(row) * kH - 1, false},
        {row + 64, uint64_t(row) * kH, false}, // enough for 4 x w x h, not at this pitch
        {row - 4, uint64_t(row) * kH, false},
        {row + 64, uint64_t(row + 64) * (kH - 1) + row, true},
        {row, uint64_t(row) * kH, true},
    };
    // Large enough for the widest accepted case, so even a wrongly accepted buffer is not overrun
    // here.
    std::vector<uint8_t> big(size_t(row + 64) * kH + 64);
    // The pool holds one picture: decode the next (and its alpha) before each case.
    const auto waitForPicture = [&] {
        // Waits until both the picture and its alpha are decoded. If either were missing, a call
        // would return nothing for that reason and look like a refusal.
        VadMvPly* h = p->Engine();
        for (int i = 0; i < 10000; ++i) {
            VadMvPlyPicture picture;
            if (vadMvPly_PeekPicture(h, &picture) && VadAlphaDec_GetNumReadyFrames(h->alpha) > 0)
                return;
            p->Update(&e);
            p->ExecuteDecode(&e);
        }
        ADD_FAILURE() << "no picture";
    };
    // The last frame number handed out; -1 makes the first one expected 0.
    int32_t frame = -1;
    for (const auto& c : argb) {
        SCOPED_TRACE(c.size);
        waitForPicture();
        VadTest::ReportRecorder reports;
        VadMvFrameInfo info{};
        const int32_t got =
            p->GetFrameOnTimeARGB8888(big.data(), int32_t(c.pitch), uint32_t(c.size), &info, &e);
        EXPECT_EQ(got == 1, c.accepted);
        if (c.accepted) {
            // Exactly one more than the last success, however many refusals came between: a
            // refused call must not use up a picture.
            EXPECT_EQ(info.frameNumber, frame + 1);
            frame = info.frameNumber;
        } else {
            // A refused call marks the information as holding no frame.
            EXPECT_EQ(info.frameNumber, -1);
            EXPECT_EQ(reports.texts, std::vector<std::string>{"E09012805M:ARGB buffer is too small."});
        }
    }

    // 88 x 72, the size of a chroma plane.
    const uint32_t cw = kW / 2, ch = kH / 2;
    // Each case spoils one plane by one byte of size or by a wider pitch, and the last spoils
    // none. A pitch of 184 fails because 144 such rows do not fit in 176 x 144 bytes. The planes
    // share one buffer since the contents are not compared.
    const struct {
        VadMvYuvPlaneBuffer planes[4];
        const char* text;
    } yuv[] = {
        {{{big.data(), kW * kH - 1, kW},
          {big.data(), cw * ch, cw},
          {big.data(), cw * ch, cw},
          {big.data(), kW * kH, kW}},
         "E09012801M:Yuv buffers is too small."},
        {{{big.data(), kW * kH, kW + 8},
          {big.data(), cw * ch, cw},
          {big.data(), cw * ch, cw},
          {big.data(), kW * kH, kW}},
         "E09012801M:Yuv buffers is too small."},
        {{{big.data(), kW * kH, kW},
          {big.data(), cw * ch, cw + 2},
          {big.data(), cw * ch, cw},
          {big.data(), kW * kH, kW}},
         "E09012801M:Yuv buffers is too small."},
        // The alpha buffer alone too small.
        {{{big.data(), kW * kH, kW},
          {big.data(), cw * ch, cw},
          {big.data(), cw * ch, cw},
          {big.data(), kW * kH - 1, kW}},
         "E09012804M:Yuv buffers is too small."},
        {{{big.data(), kW * kH, kW},
          {big.data(), cw * ch, cw},
          {big.data(), cw * ch, cw},
          {big.data(), kW * kH, kW + 4}},
         "E09012804M:Yuv buffers is too small."},
        {{{big.data(), kW * kH, kW},
          {big.data(), cw * ch, cw},
          {big.data(), cw * ch, cw},
          {big.data(), kW * kH, kW}},
         nullptr},
    };
    for (const auto& c : yuv) {
        SCOPED_TRACE(c.text ? c.text : "fits");
        waitForPicture();
        VadTest::ReportRecorder reports;
        // The call takes a structure it may change, so each case works on a copy.
        VadMvYuvBuffers b{};
        std::copy(std::begin(c.planes), std::end(c.planes), b.planes);
        VadMvFrameInfo info{};
        const int32_t got = p->GetFrameOnTimeYUV(&b, &info, &e);
        EXPECT_EQ(got == 1, c.text == nullptr);
        if (c.text) {
            EXPECT_EQ(reports.texts, std::vector<std::string>{c.text});
            EXPECT_EQ(info.frameNumber, -1);
        } else {
            EXPECT_EQ(info.frameNumber, frame + 1); // refusals left the frame in the pool
        }
    }
    // A refusal is the caller's: playback goes on.
    EXPECT_EQ(p->GetStatus(&e), kVadMvEasyPlaying);
    // Stop only asks; the engine needs decode steps and the player updates before STOP is reached
    // and the player can be destroyed.
    p->Stop(&e);
    for (int i = 0; i < 1000 && p->GetStatus(&e) != kVadMvEasyStop; ++i) {
        p->ExecuteDecode(&e);
        p->Update(&e);
    }
    EXPECT_EQ(p->GetStatus(&e), kVadMvEasyStop);
    p->Destroy(&e);
}

// Covers the rule that buffer 4 of six belongs to the voice. A five channel track must step around
// it, a six channel track gives it up when a voice is selected, and without either it is silent.
TEST_F(EasyPlayerTest, FiveAndSixChannelTracksPlayThroughSixBuffersWithTheVoiceOnBufferFour) {
    const struct {
        uint32_t channels;
        bool voice;
    } cases[] = {{5, true}, {5, false}, {6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        SCOPED_TRACE(c.channels);
        MovieRecipe recipe;
        recipe.mainChannels = c.channels;
        recipe.alpha = recipe.subtitles = recipe.cues = false;
        // The voice is a mono track on audio channel 1. It is in the file in every case, also
        // where it is not selected, so an unselected voice leaking into the output would be
        // noticed.
        recipe.voiceChannel = 1;
        Movie m = MakeMovie(recipe);
        VadTest::MemoryFileReader reader(m.file);
        VadTest::SteppedTimer timer;
        VadTest::TestSoundOutput out(true);
        VadTest::ReportRecorder reports;
        int32_t e = 0;
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
        ASSERT_NE(p, nullptr);
        p->SetFile("movie", &e);
        if (c.voice)
            p->SetVoiceTrack(1, &e);
        Played run = Play(p, timer, out, nullptr, {});
        for (const auto& t : reports.texts)
            ADD_FAILURE() << t;
        EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
        EXPECT_EQ(out.channels, 6u);
        ASSERT_EQ(run.main.size(), 6u);
        const auto main = DirectZdx(m.writer.stream(m.mainStream), c.channels);
        const auto voice = DirectZdx(m.writer.stream(m.voiceStream), 1);
        const size_t length = 30 * kSamplesPerFrame;
        // Buffers 0 to 3 carry the track's own channels in every case.
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(ch);
            ExpectAudio(run.main[size_t(ch)], main[size_t(ch)], length, 1);
        }
        {
            // A 5-channel track moves its fifth channel to buffer 5; a 6-channel one keeps its own.
            SCOPED_TRACE("buffer 5");
            ExpectAudio(run.main[5], main[c.channels == 5 ? 4 : 5], length, 1);
        }
        if (c.voice) {
            SCOPED_TRACE("voice");
            ExpectAudio(run.main[4], voice[0], length, 1);
        } else {
            // Five channels without a voice: nothing maps to buffer 4, so it must be cleared on
            // every pull, as the sound double fills it with a non-zero pattern beforehand.
            EXPECT_TRUE(
                std::all_of(run.main[4].begin(), run.main[4].end(), [](int16_t v) { return v == 0; }));
        }
        p->Destroy(&e);
    }
}

// Calls the callback in ways it has to refuse, then once properly. The refusals must return 0 with
// cleared buffers and must not consume any samples.
TEST_F(EasyPlayerTest, PcmCallbacksClearWhatTheyCannotFill) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    // Selects the float callback, which the other tests with 16-bit outputs do not reach.
    VadTest::TestSoundOutput out(false);
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    p->Start(&e);
    for (int i = 0; i < 100000 && p->GetStatus(&e) != kVadMvEasyPlaying; ++i) {
        p->Update(&e);
        p->ExecuteDecode(&e);
        p->UpdatePlaybackTime(&e);
    }
    ASSERT_EQ(p->GetStatus(&e), kVadMvEasyPlaying);
    // Asserted because the null array case below calls the pointer directly.
    ASSERT_NE(out.floatCallback, nullptr);
    std::vector<std::vector<float>> got;
    // More buffers than the mapping knows: cleared, nothing read.
    EXPECT_EQ(out.Pull(64, &got, 9), 0u);
    // Nine buffers went in full of 12345, so the zeros checked next can only come from the
    // callback.
    ASSERT_EQ(got.size(), 9u);
    for (const auto& b : got)
        EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](float v) { return v == 0.0f; }));
    // Fewer buffers than the track has channels: the same.
    EXPECT_EQ(out.Pull(64, &got, 1), 0u);
    EXPECT_TRUE(std::all_of(got[0].begin(), got[0].end(), [](float v) { return v == 0.0f; }));
    // A null buffer array is reported.
    VadTest::ReportRecorder reports;
    EXPECT_EQ(out.floatCallback(out.user, 2, nullptr, 64), 0u);
    EXPECT_EQ(reports.texts,
              std::vector<std::string>{"E090040802M: Cannot write sound data into the app's sound buffer."});
    // The real pull still starts at the track's first sample.
    EXPECT_EQ(out.Pull(64, &got), 64u);
    // The reference is the 16-bit decode, so the comparison allows 1/256, which is 128 steps of 16
    // bits, for the difference between the two decoders' outputs.
    const auto zdx = DirectZdx(m.writer.stream(m.mainStream), 2);
    // The float decode of the same samples.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(got[0][size_t(i)], float(zdx[0][size_t(i)]) / 32768.0f, 1.0 / 256) << i;
    p->Stop(&e);
    for (int i = 0; i < 1000 && p->GetStatus(&e) != kVadMvEasyStop; ++i) {
        p->ExecuteDecode(&e);
        p->Update(&e);
    }
    p->Destroy(&e);
}

// Checks both ends of the audio clock: it must stand at 0 while the output gives no time, and must
// run on by the timer once the track has no more samples, or the last picture would never finish.
TEST_F(EasyPlayerTest, TheAudioClockWaitsForTheOutputsTimeAndFallsBackToTheTimerWhenAudioEnds) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    p->SetMasterTimerType(kVadMvClockAudio, &e);
    // Set before the start, so the player's first question already gets unit 0.
    out.noTime = true;
    uint64_t lastCount = 0, lastUnit = 1;
    PlayOptions o;
    // Reads the clock on every step, so that after the run the two variables hold the last time
    // seen. At step 300 it checks that the clock has not moved and lets the output answer from
    // then on.
    o.eachStep = [&](VadMvEasyPlayer* player, Played& run) {
        player->GetTime(&lastCount, &lastUnit, nullptr);
        if (run.steps == 300 && out.noTime) {
            // Unit 0 so far: the audio clock has not started.
            EXPECT_EQ(lastCount, 0u);
            out.noTime = false;
        }
    };
    Played run = Play(p, timer, out, nullptr, o);
    EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
    // No picture may be lost although the clock began late.
    ASSERT_EQ(run.frames.size(), 30u);
    // Under the audio clock the time is in samples of the output.
    EXPECT_EQ(lastUnit, 48000u);
    // The track ends with the last picture's time still ahead: the timer carries the clock on.
    EXPECT_GE(lastCount, uint64_t(30 * kSamplesPerFrame));
    p->Destroy(&e);
}

// Goes through calls that must fail with a report and leave the player usable. The reports are
// cleared between parts, so each comparison sees one refusal only.
TEST_F(EasyPlayerTest, RefusalsOfBadSetUp) {
    VadTest::ReportRecorder reports;
    // The fixture has initialised the library, so it has to be finalised before the first check
    // and initialised again after it.
    int32_t e = 0;
    // Before the library is initialised.
    VadMv::Finalize(nullptr);
    EXPECT_EQ(VadMvEasyPlayer::Create(heap_.heap, nullptr, nullptr, nullptr, &e), nullptr);
    EXPECT_EQ(e, -1);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0],
              "E09031802M: Need to call VadMv::Initialize() before VadMvEasyPlayer::Create().");
    VadMv::Initialize(&e);
    reports.texts.clear();

    // No reader: no file.
    VadMvEasyPlayer* bare = VadMvEasyPlayer::Create(heap_.heap, nullptr, nullptr, nullptr, &e);
    ASSERT_NE(bare, nullptr);
    bare->SetFile("movie", &e);
    EXPECT_EQ(e, -1);
    EXPECT_EQ(reports.texts,
              std::vector<std::string>{
                  "E09031801M:VadMvFileReaderInterface object must be set in Create() to play from file"});
    // No data: no start.
    reports.texts.clear();
    bare->Start(&e);
    EXPECT_EQ(e, -1);
    EXPECT_EQ(reports.texts, std::vector<std::string>{"E09031805M: Movie data was not set."});
    // A refused Start does not leave the player in STOP: it shows the error status, which a Stop
    // clears at once as nothing was running.
    EXPECT_EQ(bare->GetStatus(&e), kVadMvEasyError);
    bare->Stop(&e);
    EXPECT_EQ(bare->GetStatus(&e), kVadMvEasyStop);
    bare->Destroy(&e);

    // A path that does not fit is refused whole, never cut.
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, nullptr, nullptr, &e);
    ASSERT_NE(p, nullptr);
    // 255 characters are the longest path taken. A shortened path could name another file, so a
    // longer one must be refused.
    const struct {
        size_t length;
        bool accepted;
    } paths[] = {{255, true}, {256, false}, {300, false}};
    for (const auto& c : paths) {
        SCOPED_TRACE(c.length);
        reports.texts.clear();
        const std::string path(c.length, 'p');
        p->SetFile(path.c_str(), &e);
        EXPECT_EQ(e, c.accepted ? 0 : -1);
        if (!c.accepted) {
            ASSERT_EQ(reports.texts.size(), 1u);
            // A search from position 0 that must match at 0: the report has to begin with this
            // text, and what follows the path is left open.
            EXPECT_EQ(reports.texts[0].rfind("E07020601M: File Open Error - pppp", 0), 0u);
        }
    }
    // The last accepted path is the one opened.
    p->Start(&e);
    // A few updates are enough for the player to reach the open; the file need not be played.
    for (int i = 0; i < 5; ++i)
        p->Update(&e);
    EXPECT_EQ(reader.openedPath, std::string(255, 'p'));
    p->Stop(&e);
    for (int i = 0; i < 1000 && p->GetStatus(&e) != kVadMvEasyStop; ++i) {
        p->ExecuteDecode(&e);
        p->Update(&e);
    }
    p->Destroy(&e);
}

// The destination holds 3 bytes of a 5 letter text. The call has to cut the text to fit and write
// nothing after it.
TEST_F(EasyPlayerTest, ASmallSubtitleDestinationGetsTheFirstBytesOnly) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    std::vector<std::string> seen;
    PlayOptions o;
    o.eachStep = [&](VadMvEasyPlayer* player, Played&) {
        char text[8];
        // Fills the whole array, so a terminator or an overrun past the third byte would change
        // text[3].
        std::memset(text, 'x', sizeof text);
        const uint32_t n = player->GetSubtitle(reinterpret_cast<uint8_t*>(text), 3, nullptr);
        if (n) {
            EXPECT_EQ(n, 3u);
            EXPECT_EQ(text[3], 'x'); // no terminator
            seen.emplace_back(text, n);
        }
    };
    Played run = Play(p, timer, out, nullptr, o);
    EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "hel");
    EXPECT_EQ(seen.back(), "wor");
    p->Destroy(&e);
}

// The player asks for data when it has none waiting. A file set from inside the callback is
// appended, and a request left unanswered ends the input, so three calls play two files.
TEST_F(EasyPlayerTest, TheDataRequestCallbackChainsTheNextFileAsAFollowingMovie) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    VadTest::ReportRecorder reports;
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    // Asked at the start and at the end of each file: two files, then nothing more.
    struct Requests {
        // The count lives outside the callback, which is a plain function pointer, and reaches it
        // through the user pointer.
        int calls = 0;
    } requests;
    p->SetDataRequestCallback(
        [](VadMvEasyPlayer* player, void* user) {
            auto* r = static_cast<Requests*>(user);
            // The first call names the first file, as no SetFile was made before the start. The
            // third call sets nothing.
            if (++r->calls <= 2)
                player->SetFile(r->calls == 1 ? "first" : "second", nullptr);
        },
        &requests, &e);
    Played run = Play(p, timer, out, nullptr, {});
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
    EXPECT_EQ(requests.calls, 3);
    EXPECT_EQ(reader.opens, 2);
    EXPECT_EQ(reader.closes, 2);
    EXPECT_EQ(reader.openedPath, "second");
    ASSERT_EQ(run.frames.size(), 60u);
    for (size_t n = 0; n < 60; ++n)
        EXPECT_EQ(run.frames[n].info.movieNumber, n < 30 ? 0 : 1);
    // Both files have the same bytes, so the second half of the run is compared with the reference
    // from its beginning again.
    ExpectFramesMatch(run, 60, 30);
    const auto zdx = DirectZdx(m.writer.stream(m.mainStream), 2);
    ExpectAudio(run.main[0], zdx[0], 30 * kSamplesPerFrame, 2);
    p->Destroy(&e);
}

// Both ways of playing from memory must match the file playback picture for picture and sample for
// sample, and must be repeatable.
TEST_F(EasyPlayerTest, AMovieHeldInMemoryPlaysWithoutAFileReader) {
    // Through the engine as a block, and through the memory reader as a file whose block goes on
    // past the movie (the VAID table's "filesize" says where it ends).
    Movie m = MakeMovie();
    // The column has to be written into the file, hence the second Build. Without it nothing would
    // mark the end of the movie inside the longer block.
    m.writer.SetFileSizeColumn(true);
    m.file = m.writer.Build();
    const size_t movieBytes = m.file.size();
    std::vector<uint8_t> withTail = m.file;
    // 4096 bytes that are no part of the movie. Taken as data, they would disturb the end of the
    // playback.
    withTail.insert(withTail.end(), 4096, 0xAB);
    const auto zdx = DirectZdx(m.writer.stream(m.mainStream), 2);
    for (const bool asBlock : {true, false}) {
        SCOPED_TRACE(asBlock ? "block" : "memory file");
        VadTest::SteppedTimer timer;
        VadTest::TestSoundOutput out(true);
        VadTest::ReportRecorder reports;
        int32_t e = 0;
        // No file reader is given: memory input must not need one.
        VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, nullptr, &timer, &out, &e);
        ASSERT_NE(p, nullptr);
        // The player is given pointers into these vectors, so they must stay unchanged until the
        // player is destroyed.
        if (asBlock)
            p->SetMemoryBlock(m.file.data(), uint32_t(movieBytes), &e);
        else
            p->SetMemoryFile(withTail.data(), uint32_t(withTail.size()), &e);
        EXPECT_EQ(e, 0);
        PlayOptions o;
        o.plainTiming = true;
        for (int play = 0; play < 2; ++play) { // Start after the end plays the same block again
            Played run = Play(p, timer, out, nullptr, o);
            for (const auto& t : reports.texts)
                ADD_FAILURE() << t;
            EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
            ASSERT_EQ(run.frames.size(), 30u);
            for (size_t n = 0; n < run.frames.size(); ++n)
                EXPECT_EQ(run.frames[n].at, 40 * n) << n;
            ExpectFramesMatch(run, 30, 30);
            for (int c = 0; c < 2; ++c)
                ExpectAudio(run.main[size_t(c)], zdx[size_t(c)], 30 * kSamplesPerFrame, 1);
        }
        p->Destroy(&e);
    }
}

// Repeats the looping and chaining checks with blocks in place of files, on one player, so that
// the second run also shows what remains set after the first.
TEST_F(EasyPlayerTest, MemoryBlocksLoopAndChainAsFollowingMovies) {
    Movie m = MakeMovie();
    const auto zdx = DirectZdx(m.writer.stream(m.mainStream), 2);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    VadTest::ReportRecorder reports;
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, nullptr, &timer, &out, &e);
    ASSERT_NE(p, nullptr);

    // The loop flag registers the block again when the engine has taken it: two passes, numbers go on.
    p->SetMemoryBlock(m.file.data(), uint32_t(m.file.size()), &e);
    Played looped = PlayTwice(p, timer, out);
    ASSERT_EQ(looped.frames.size(), 60u);
    for (size_t n = 0; n < 60; ++n) {
        EXPECT_EQ(looped.frames[n].info.frameNumber, int32_t(n));
        EXPECT_EQ(looped.frames[n].info.movieNumber, n < 30 ? 0 : 1);
    }
    ExpectFramesMatch(looped, 60, 30);
    for (int c = 0; c < 2; ++c)
        ExpectAudio(looped.main[size_t(c)], zdx[size_t(c)], 30 * kSamplesPerFrame, 2);

    // The block set before is played again (data set at the last play's end); blocks given by the
    // data request follow it; a file cannot follow a block, so the third request's file ends the
    // input instead.
    struct Requests {
        const std::vector<uint8_t>* file;
        int calls = 0;
    } requests{&m.file};
    p->SetDataRequestCallback(
        [](VadMvEasyPlayer* player, void* user) {
            auto* r = static_cast<Requests*>(user);
            if (++r->calls <= 2)
                player->SetMemoryBlock(r->file->data(), uint32_t(r->file->size()), nullptr);
            else
                player->SetFile("elsewhere", nullptr);
        },
        &requests, &e);
    Played chained = Play(p, timer, out, nullptr, {});
    EXPECT_EQ(chained.finalStatus, kVadMvEasyPlayEnd);
    EXPECT_EQ(requests.calls, 3);
    // 30 pictures from the block still set, and 30 from each of the two that the callback
    // supplied.
    ASSERT_EQ(chained.frames.size(), 90u);
    for (size_t n = 0; n < 90; ++n)
        EXPECT_EQ(chained.frames[n].info.movieNumber, int32_t(n / 30));
    ExpectFramesMatch(chained, 90, 30);
    // The player has no file reader: the refused file is the only report.
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0].rfind("E09031801M", 0), 0u) << reports.texts[0];

    // Nothing to play is refused.
    reports.texts.clear();
    // A null pointer with a size, then a valid pointer with size 0: each alone must be refused,
    // and both give the same report.
    p->SetMemoryBlock(nullptr, 100, &e);
    EXPECT_NE(e, 0);
    p->SetMemoryFile(m.file.data(), 0, &e);
    EXPECT_NE(e, 0);
    EXPECT_EQ(reports.texts, std::vector<std::string>(2, "E10112201M: Movie data was not set yet."));
    p->Destroy(&e);
}

// MPEG-2 decoding is an optional plug-in. The test shows that a movie is described as not playable
// without it, attaches it, plays a larger picture size than the other tests use, and removes it
// again.
TEST_F(EasyPlayerTest, AnMpeg2MoviePlaysOnceTheMpeg2DecoderIsAttached) {
    constexpr uint32_t w = 720, h = 480, frames = 30;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=25", "-frames:v", std::to_string(frames), "-c:v",
         "mpeg2video", "-b:v", "6M", "-g", "15", "-bf", "2", "-f", "mpeg2video"});
    ASSERT_FALSE(stream.empty());
    const std::vector<uint8_t>& reference = Decoded(stream, "easy-mpeg2-720");
    const size_t frameBytes = size_t(w) * h * 3 / 2;
    // The loop below computes offsets into the reference, so its size is settled first.
    ASSERT_EQ(reference.size(), frameBytes * frames);
    VadTest::ZuzWriter writer;
    // Marks the stream as MPEG-2 in the container.
    writer.AddVideo(w, h, 25, 1, stream).Set("mpeg_codec", 2);
    writer.AddZdxAudio(0, 48000, Tone(frames * kSamplesPerFrame, 2), kSamplesPerFrame);
    const std::vector<uint8_t> file = writer.Build();

    // The description says whether the decoder is there.
    VadMvStreamingParameters described{};
    // Builds a header by hand, because the description depends on the stated codec and on the
    // plug-in and needs no file.
    HeaderInfo header{};
    header.videoCount = 1;
    header.video.codec = 2;
    vadMvPly_DescribeMovie(header, VadMvInfoSettings{1.0f, 8000, kVadMvAutomaticTrack, -1, 0}, &described);
    EXPECT_EQ(described.playable, 0);
    int32_t e = 0;

    // Attached before the library starts: MPV's handles then carry the plug-in's.
    vadMvPly_AttachMpeg2Decoder();
    // The fixture initialised the library without the plug-in, so it has to go all the way down
    // and come up again.
    while (VadMv::IsInitialized())
        VadMv::Finalize(nullptr);
    VadMv::Initialize(&e);
    VadTest::MemoryFileReader reader(file);
    VadTest::TestSoundOutput out(true);
    VadTest::ReportRecorder reports;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, nullptr, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetMasterTimerType(kVadMvClockNone, &e); // every picture due at once
    p->SetFile("movie", &e);
    p->Start(&e);
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(w) * h / 4), v(u.size());
    // The movie has no alpha stream, so the fourth plane stays empty.
    VadMvYuvBuffers planes{{{y.data(), uint32_t(y.size()), w},
                            {u.data(), uint32_t(u.size()), w / 2},
                            {v.data(), uint32_t(v.size()), w / 2},
                            {nullptr, 0, 0}}};
    std::vector<uint8_t> picture(frameBytes);
    uint32_t taken = 0;
    std::vector<int16_t> audio;
    // A loop of its own, as Play is tied to the small picture size. The clock makes every picture
    // due, so there is no timer to step.
    for (int step = 0; step < 200000; ++step) {
        p->Update(&e);
        p->ExecuteDecode(&e);
        p->UpdatePlaybackTime(&e);
        const int32_t status = p->GetStatus(&e);
        if (status == kVadMvEasyPlayEnd || status == kVadMvEasyError)
            break;
        VadMvFrameInfo info{};
        if (status == kVadMvEasyPlaying && p->GetFrameOnTimeYUV(&planes, &info, &e)) {
            // Checked before the copy, since a picture too many would be compared with bytes past
            // the reference.
            ASSERT_LT(taken, frames);
            EXPECT_EQ(info.frameNumber, int32_t(taken));
            std::memcpy(picture.data(), y.data(), y.size());
            std::memcpy(picture.data() + y.size(), u.data(), u.size());
            std::memcpy(picture.data() + y.size() + u.size(), v.data(), v.size());
            int largest = 0;
            EXPECT_GT(
                VadTest::Psnr(picture.data(), reference.data() + taken * frameBytes, frameBytes, &largest),
                50.0)
                << "frame " << taken;
            ++taken;
        }
        if (out.status == kVadMvSoundPlaying) {
            std::vector<std::vector<float>> got;
            // Pulls far more than a millisecond per step, because the pictures are not paced by a
            // clock here and the sound has to keep up.
            const uint32_t n = out.Pull(2048, &got);
            for (uint32_t i = 0; i < n; ++i)
                audio.push_back(int16_t(std::lround(got[0][i] * 32768.0f)));
        }
    }
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_EQ(p->GetStatus(&e), kVadMvEasyPlayEnd);
    EXPECT_EQ(taken, frames);
    // The audio was added after the video, so it is stream 1.
    const auto zdx = DirectZdx(writer.stream(1), 2);
    ExpectAudio(audio, zdx[0], frames * kSamplesPerFrame, 1);
    p->Destroy(&e);
    // Other tests of this program expect MPV without the plug-in.
    while (VadMv::IsInitialized())
        VadMv::Finalize(nullptr);
    // Detaches the plug-in by emptying the table, after the library is down and no handle can
    // still use it.
    MPV_GetPluginTable() = MpvPluginTable{};
    EXPECT_EQ(vadMvPly_IsMpeg2Attached(), 0);
}

// A looping player must not lose cues when its clock skips whole passes, as after a long stall.
// The skipped pass is caught up with before the cues of the pass now reached are fired.
TEST_F(EasyPlayerTest, ALoopingClockThatJumpsPassesCatchesTheCuesUpToThePass) {
    Movie m = MakeMovie();
    VadTest::MemoryFileReader reader(m.file);
    VadTest::SteppedTimer timer;
    VadTest::TestSoundOutput out(true);
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, &out, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    PlayOptions o;
    o.loop = true;
    // Later than the 3,081 ms at which the cues are caught up, and before the fourth pass would
    // begin at 3,600.
    o.stopAtMs = 3150;
    bool jumped = false;
    o.eachStep = [&](VadMvEasyPlayer* player, Played&) {
        // At 680 ms of the first pass, 2,400 ms at once: with the step after it the clock reads
        // 3,081 ms, 681 ms into pass 2 (of 1,200 ms).
        uint64_t count = 0, unit = 1;
        player->GetTime(&count, &unit, nullptr);
        // The flag makes the jump happen once; the clock may read 680 on more than one step.
        if (!jumped && count * 1000 / unit == 680) {
            timer.Step(2400);
            jumped = true;
        }
    };
    Played run = Play(p, timer, out, nullptr, o);
    // Without the jump the cue list below would mean nothing.
    ASSERT_TRUE(jumped);
    // Both cues fired once in pass 0: each catches up to 2 at once, then pass 2's walk fires both
    // (both at or before 681 ms).
    const std::vector<std::pair<std::string, uint64_t>> cues = {
        {"start", 0}, {"middle", 600}, {"start", 3081}, {"middle", 3081}, {"start", 3081}, {"middle", 3081}};
    EXPECT_EQ(run.cues, cues);
    p->Destroy(&e);
}

// Destroy must not free the player under a decode step running on another thread. To prove it, the
// decoder thread is held inside a step by its own error report while a second thread calls
// Destroy.
TEST_F(EasyPlayerTest, DestroyDuringADecodeStepReportsAndWaitsForTheStepToEnd) {
    // Picture 4 cut in the middle of its slices: the serial decoder reports it from the decode step.
    std::vector<uint8_t> damaged = Pattern(30);
    std::vector<size_t> pictures;
    // Looks for the four bytes 00 00 01 00, the start code of an MPEG picture, and notes where
    // each one begins.
    for (size_t i = 0; i + 3 < damaged.size(); ++i)
        if (damaged[i] == 0 && damaged[i + 1] == 0 && damaged[i + 2] == 1 && damaged[i + 3] == 0)
            pictures.push_back(i);
    ASSERT_GT(pictures.size(), 5u);
    // Removes the second half of picture 4: if it began at 10,000 and the next at 12,000, bytes
    // 11,000 to 11,999 would go. The next start code stays whole, so the decoder meets a picture
    // that ends too soon.
    damaged.erase(damaged.begin() + std::ptrdiff_t((pictures[4] + pictures[5]) / 2),
                  damaged.begin() + std::ptrdiff_t(pictures[5]));
    VadTest::ZuzWriter writer;
    writer.AddVideo(kW, kH, 25, 1, damaged);
    VadTest::MemoryFileReader reader(writer.Build());
    VadTest::SteppedTimer timer;
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap_.heap, &reader, &timer, nullptr, &e);
    ASSERT_NE(p, nullptr);
    p->SetFile("movie", &e);
    p->SetMasterTimerType(kVadMvClockNone, &e);
    p->Start(&e);
    // Runs until the video decoder exists, but makes no decode step once the player is preparing.
    // The damaged picture must not be decoded here, before the decoder thread and its callback are
    // in place.
    for (int i = 0; i < 100000 && !(p->GetStatus(&e) >= kVadMvEasyPreparing && p->Engine()->video); ++i) {
        p->Update(&e);
        if (p->GetStatus(&e) < kVadMvEasyPreparing)
            p->ExecuteDecode(&e);
    }
    ASSERT_NE(p->Engine()->video, nullptr);
    vadVdec_SetCpuMask(p->Engine()->video, 0); // the worker pool would conceal the damage

    // The decoder thread's report holds it inside the decode step until the destroyer has spoken.
    struct Gate {
        std::atomic<bool> go{false}, inside{false}, release{false}, destroyReported{false}, stop{false};
        std::thread::id decoder;
    } gate;
    vadErr_SetCallbacks(
        nullptr, nullptr,
        [](void* user, int32_t, const char* text, const intptr_t*) {
            // Runs on whichever thread reports, so it looks at both the text and the thread. The
            // report of Destroy must pass through without waiting, or it could never free the
            // decoder.
            auto* g = static_cast<Gate*>(user);
            if (std::string(text).rfind("E11021601M", 0) == 0)
                g->destroyReported = true;
            if (std::this_thread::get_id() == g->decoder && !g->inside) {
                // Set before the hold, so after its release the thread finishes this step and
                // makes no further call on a player that is being destroyed.
                g->stop = true; // this decode step is the decoder thread's last
                g->inside = true;
                while (!g->release)
                    std::this_thread::yield();
            }
        },
        &gate);
    // Waits for go because gate.decoder is filled in only after the thread exists; a report before
    // that would not be recognised as the decoder's.
    std::thread decoder([&] {
        while (!gate.go)
            std::this_thread::yield();
        while (!gate.stop)
            p->ExecuteDecode(nullptr);
    });
    gate.decoder = decoder.get_id();
    gate.go = true;
    std::vector<uint8_t> y(kLuma), u(kLuma / 4), v(kLuma / 4);
    VadMvYuvBuffers planes{{{y.data(), uint32_t(kLuma), kW},
                            {u.data(), uint32_t(kLuma / 4), kW / 2},
                            {v.data(), uint32_t(kLuma / 4), kW / 2},
                            {nullptr, 0, 0}}};
    // Taking pictures frees room for the decoder, which otherwise would stop before it reached the
    // damaged one.
    for (long i = 0; i < 5000000 && !gate.inside; ++i) {
        p->Update(&e);
        p->UpdatePlaybackTime(&e);
        VadMvFrameInfo info;
        p->GetFrameOnTimeYUV(&planes, &info, &e);
    }
    ASSERT_TRUE(gate.inside.load());
    // On a thread of its own, since the call cannot return while the decode step is held.
    std::thread destroyer([&] { p->Destroy(nullptr); });
    // The decoder is released only after Destroy has been seen to find the step running. Released
    // earlier, the step could be over before Destroy looked.
    while (!gate.destroyReported)
        std::this_thread::yield();
    gate.release = true;
    destroyer.join();
    decoder.join();
    // The callback points to the gate on this function's stack, so it must be removed before the
    // function returns.
    vadErr_SetCallbacks(nullptr, nullptr, nullptr, nullptr);
}

// Under the audio clock a play whose clock cannot run ends with the error flag and a report,
// as a stream that cannot advance does: an output whose time stands (or that gives none) once
// three seconds of the timer have passed without it moving, and a main track whose header gives
// no sampling rate (the output could never time it) before anything plays.
TEST_F(EasyPlayerTest, AnAudioClockThatCannotRunEndsThePlayWithAReport) {
    // The three cases break the clock in different places: a count that never moves, a unit of 0,
    // and a header that rules out any timing. The first two need the timer to pass 3,000 ms; the
    // last must be refused soon after the header is read.
    const struct {
        const char* name;
        bool standingTime, noTime, noRate;
        const char* report;
        int64_t minSteps, maxSteps;
    } cases[] = {
        {"the output's time stands", true, false, false, "E2026121504M: The audio clock stopped advancing.",
         3000, 4000},
        {"the output gives no time", false, true, false, "E2026121504M: The audio clock stopped advancing.",
         3000, 4000},
        {"the track has no sampling rate", false, false, true,
         "E2026121502M: The main audio track has no sampling rate.", 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieRecipe recipe;
        recipe.alpha = false;
        Movie m = MakeMovie(recipe);
        if (c.noRate) {
            // Changes the field in the writer's stream and builds again, which leaves the samples
            // themselves untouched.
            m.writer.stream(m.mainStream).Set("sampling_rate", 0);
            m.file = m.writer.Build();
        }
        VadTest::TestSoundOutput out(true);
        out.noTime = c.noTime;
        // With fixedCount left at 0 the output answers 0 of 48,000 on every call, although samples
        // are being pulled.
        if (c.standingTime)
            out.fixedUnit = 48000;
        VadTest::ReportRecorder reports;
        const Played run = PlayBytes(m.file, kVadMvClockAudio, out, 20000);
        EXPECT_TRUE(run.sawError);
        EXPECT_EQ(run.finalStatus, kVadMvEasyStop);
        // Exactly once: the condition persists on later updates and must not be reported again.
        EXPECT_EQ(std::count(reports.texts.begin(), reports.texts.end(), std::string(c.report)), 1);
        // A step is a millisecond, so the lower bound shows that the player waited out the three
        // seconds and the upper one that it did not wait much longer.
        EXPECT_GE(run.steps, c.minSteps);
        EXPECT_LT(run.steps, c.maxSteps);
    }
}

// Movies with a sound track and one byte changed anywhere, played under the audio clock: each
// plays to its end or ends with the error flag within a bound of the stepped clock, also when the
// damage leaves the output's clock standing. The default run takes a seeded slice;
// RD_VIDEO_SOUND_FUZZ_ROUNDS asks for more (label stress).
// A video stream that states no frame rate (denominator 0) shows its pictures at once; the end
// of the last one is no reason to hold the finished play, under either clock (as stated, a rate
// x 1000 of 1 would hold 30 pictures for 8 hours of the clock).
TEST_F(EasyPlayerTest, AStreamWithoutAFrameRateEndsOnceDecoded) {
    MovieRecipe recipe;
    recipe.alpha = false;
    recipe.rateDenominator = 0;
    const Movie m = MakeMovie(recipe);
    // Both clocks are tried because each has its own way of deciding that a finished playback may
    // end.
    for (int32_t clock : {int32_t(kVadMvClockTimer), int32_t(kVadMvClockAudio)}) {
        SCOPED_TRACE(clock);
        VadTest::TestSoundOutput out(true);
        const Played run = PlayBytes(m.file, clock, out, 20000);
        EXPECT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
        EXPECT_FALSE(run.sawError);
        // All pictures are shown, none dropped for being late, although they have no time of their
        // own.
        EXPECT_EQ(run.frames.size(), size_t(recipe.frames));
        // The sound (30 frames of 1,920 samples at 48 kHz: 1,200 ms) is the longest part.
        EXPECT_LT(run.steps, 5000);
    }
}

// Changes one byte per round and asks only that playback ends, since the right result for damaged
// data is not defined. A round that neither reaches the end nor winds down after an error counts
// as stuck.
TEST_F(EasyPlayerTest, DamagedMoviesWithSoundEndUnderTheAudioClock) {
    MovieRecipe recipe;
    recipe.alpha = false;
    const Movie m = MakeMovie(recipe);
    // The clean movie plays through in a small part of the bound (30 pictures: 1,200 ms).
    constexpr int64_t kMaxSteps = 20000;
    const char* asked = std::getenv("RD_VIDEO_SOUND_FUZZ_ROUNDS");
    // A value that is no number reads as 0 and is raised to one round.
    const long rounds = asked ? std::max(1L, std::atol(asked)) : 200;
    // A fixed seed repeats the same damage on every run, so a failing round can be reproduced by
    // its number.
    std::mt19937 random(164);
    VadTest::ReportRecorder reports;
    long played = 0, failed = 0, stuck = 0;
    // Round -1 plays the file unchanged. If that did not work, the damaged rounds would say
    // nothing.
    for (long round = -1; round < rounds; ++round) {
        std::vector<uint8_t> damaged = m.file;
        if (round >= 0) {
            const size_t at = random() % damaged.size();
            // The mask is 1 to 255 and never 0, so the byte always changes.
            damaged[at] = uint8_t(damaged[at] ^ (1 + random() % 255));
        }
        VadTest::TestSoundOutput out(true);
        const Played run = PlayBytes(damaged, kVadMvClockAudio, out, kMaxSteps);
        if (round < 0) {
            ASSERT_EQ(run.finalStatus, kVadMvEasyPlayEnd);
            ASSERT_FALSE(run.sawError);
            // At most a tenth of the bound, 2,000 steps for a movie of 1,200 ms, so a damaged
            // round that reaches the bound is truly stuck and not merely slow.
            ASSERT_LT(run.steps, kMaxSteps / 10);
            continue;
        }
        // STOP counts only together with an error: a player that fell back to STOP without one
        // would have ended without telling its caller.
        const bool ended =
            run.finalStatus == kVadMvEasyPlayEnd || (run.sawError && run.finalStatus == kVadMvEasyStop);
        EXPECT_TRUE(ended) << "round " << round << ": status " << run.finalStatus << " after " << run.steps
                           << " updates, " << run.frames.size() << " pictures";
        stuck += !ended;
        played += run.finalStatus == kVadMvEasyPlayEnd;
        failed += run.sawError;
    }
    std::printf("%ld rounds: %ld played to the end, %ld ended with the error flag, %ld stuck\n", rounds,
                played, failed, stuck);
    EXPECT_EQ(stuck, 0);
    // Guards against a player that rejects everything: some single byte changes are harmless and
    // must still play.
    EXPECT_GT(played, 0);
}

} // namespace easyplayer_test
} // namespace Rediduduv
