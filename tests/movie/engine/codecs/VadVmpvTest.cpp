// The MPEG video adapter behind the engine's decoder front end: writer-made movies go through the
// demultiplexer (a ring small enough to cut pictures at its end) into the adapter, and the
// pictures it lends come out in display order, numbered and timed, equal to ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "movie/engine/EngineHeap.h"
#include "movie/engine/ReportRecorder.h"
#include "movie/engine/ZuzFeed.h"
#include "movie/engine/codecs/VadVdec.h"
#include "movie/engine/container/VadZuf.h"
#include "support/FfmpegStreams.h"
#include "support/PlaneCompare.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
namespace {

// These must agree with the size and frame count in the ffmpeg arguments below.
constexpr int kWidth = 176, kHeight = 144, kFrames = 30;

const std::vector<uint8_t>& SourceStream() {
    static const std::vector<uint8_t> stream =
        VadTest::FfmpegStream({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "30", "-c:v",
                               "mpeg1video", "-g", "12", "-bf", "2", "-f", "mpeg1video"});
    return stream;
}

// The decoded pictures lie one after another in display order, 38016 bytes each. The error text is
// dropped, so tests that compare pictures first assert that this is not empty.
const std::vector<uint8_t>& Reference() {
    static const std::vector<uint8_t> decoded = [] {
        std::string error;
        return VadTest::FfmpegDecode(SourceStream(), "vmpv-ipb", &error);
    }();
    return decoded;
}

// Finds the MPEG picture start code 00 00 01 00. Offsets point at its first byte, so whatever
// precedes the first picture stays in front of the first offset.
std::vector<size_t> PictureStarts(const std::vector<uint8_t>& s) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0)
            at.push_back(i);
    return at;
}

// What one run of Play yields. frames and pictures run in parallel by index. The plane pointers
// inside frames belong to a decoder already destroyed, so tests may compare them but not read
// through them.
struct Played {
    std::vector<VadMvDecodedFrame> frames;
    std::vector<std::vector<uint8_t>> pictures; // yuv420p, as copied out
    int finalStatus = 0;
    int wrappedPictures = 0;
    int alphaReleasedTwice = 0; // second releases that were refused with their report
};

// Each test names just the settings it changes; the rest describe a normal run at 30000/1001
// pictures per second.
struct Options {
    uint32_t maxWidth = kWidth, maxHeight = kHeight;
    uint32_t rateNumerator = 30000, rateDenominator = 1001;
    int skipRequests = 0;
    bool alpha = false; // through the alpha front end: luminance planes alone
};

// Play is the full path from file to pictures, used by the tests that need a whole movie. The
// others create a decoder from Params and feed it by hand.
class VadVmpvTest : public ::testing::Test {
protected:
    // The adapter gets its work area, sized for one handle, before the library is initialised.
    void SetUp() override {
        ASSERT_FALSE(SourceStream().empty());
        work_.resize(size_t(vadVmpv_CalcHandleWorkSize(1)));
        ASSERT_TRUE(vadVmpv_SetupHandleWork(1, work_.data(), int32_t(work_.size())));
        ASSERT_EQ(vadVdec_InitializeLibrary(video_), 0);
    }
    // The reverse order of SetUp: the library is finalised while the work area is still set, and
    // then the area is withdrawn. work_ itself is freed later, with the fixture.
    void TearDown() override {
        vadVdec_FinalizeLibrary(video_);
        vadVmpv_SetupHandleWork(1, nullptr, 0);
    }

    VadVdecCreateParams Params(uint32_t pools = 2) const {
        VadVdecCreateParams p{};
        p.maxWidth = kWidth;
        p.maxHeight = kHeight;
        p.framePoolCount = pools;
        return p;
    }

    // Plays a movie of one video stream from start to the end of decoding.
    Played Play(const std::vector<uint8_t>& mpeg, const Options& o) {
        Played out;
        VadTest::ZuzWriter writer;
        writer.AddVideo(kWidth, kHeight, 25, 1, mpeg);
        writer.SetPaddingBetweenChunks(16);
        const std::vector<uint8_t> file = writer.Build();
        uint32_t largest = 0;
        // The ring is sized from the largest chunk at one and a half times: with 10000 bytes it is
        // 15000, enough for that chunk but not for two of them, so pictures get cut at its end.
        for (const auto& p : writer.placed())
            largest = std::max(largest, p.size);
        const VadSjConfig config{1};
        // The decoder renews its chunk 2,048 bytes before its end; the extra area must let that
        // renewal wrap.
        const uint32_t ringSize = largest + largest / 2, extra = 2560;
        std::vector<uint8_t> ringWork(size_t(VadSjRbf_CalcWorkSize(ringSize, extra, 16, &config)));
        VadSj* ring = VadSjRbf_CreateInWork(&config, ringSize, extra, 16, "read buffer", ringWork.data(),
                                            int32_t(ringWork.size()));
        std::vector<uint8_t> dmxWork(size_t(VadZufDmx_CalcWorkSize(1)));
        VadZufDmx* dmx = VadZufDmx_CreateInWork(1, dmxWork.data(), int32_t(dmxWork.size()));
        EXPECT_TRUE(ring && dmx);
        if (!ring || !dmx)
            return out;

        VadVdecCreateParams params = Params();
        params.maxWidth = o.maxWidth;
        params.maxHeight = o.maxHeight;
        params.readBufferBase = VadSjRbf_GetBuffer(ring);
        params.readBufferSize = ringSize;
        params.readBufferExtraSize = extra;
        // Both front ends give the same handle type, which is why the calls for input, start,
        // status and decoding below serve either one. Only creation, hook, start frame, frame
        // access and destruction differ.
        VadVdec* dec = o.alpha ? VadAlphaDec_Create(alpha_, heap_.heap, &params)
                               : vadVdec_Create(video_, heap_.heap, &params);
        EXPECT_NE(dec, nullptr);
        if (!dec)
            return out;
        // Alpha frames keep the adapter's default rate.
        if (!o.alpha)
            vadVdec_SetFrameRate(dec, o.rateNumerator, o.rateDenominator);
        // A picture cut by the ring's end arrives as two chunks, so a second chunk with bytes in
        // it counts as one wrapped picture. The lambda captures nothing; the counter comes in
        // through user and must outlive the decoder.
        const VadVdecPictureHook hook = [](void* user, const VadSjChunk*, const VadSjChunk* second) {
            if (second && second->size)
                ++*static_cast<int*>(user);
        };
        if (o.alpha)
            VadAlphaDec_SetPictureHook(dec, hook, &out.wrappedPictures);
        else
            vadVdec_SetPictureHook(dec, hook, &out.wrappedPictures);
        VadZufDmx_SetInput(dmx, ring);
        // The demultiplexer writes straight into the decoder's input, so the decoder has to exist
        // before this wiring.
        VadZufDmx_SetOutput(dmx, 0, vadVdec_GetInputSj(dec), kZuzVideo, 0);
        VadZufDmx_SetDiscardUnmatched(dmx, 1);
        VadZufDmx_Start(dmx);
        vadVdec_Start(dec);
        if (o.alpha)
            VadAlphaDec_SetStartFrame(dec, 0, 0);
        else
            vadVdec_SetStartFrame(dec, 0, 0);
        for (int i = 0; i < o.skipRequests; ++i)
            vadVdec_SkipFrame(dec);

        VadTest::RingFeeder feed(ring, &file);
        bool ended = false;
        // The step limit turns a stalled decoder into a failed check on the final status instead
        // of a test that hangs.
        for (int step = 0; step < 20000; ++step) {
            feed.Write(4096);
            if (feed.Done())
                VadZufDmx_SetTermination(dmx);
            VadZufDmx_Update(dmx);
            // The end of input is signalled once, and only when the demultiplexer has finished;
            // until then it may still hold pictures for the decoder.
            if (!ended && VadZufDmx_GetStatus(dmx) == kVadZufDmxFinished) {
                vadVdec_SetInputEnd(dec);
                ended = true;
            }
            vadVdec_ProcessInput(dec);
            // Status 3 is the normal end and 4 an error. The loop leaves before fetching frames,
            // so a decoder that reported 3 with a frame still waiting would show up as a missing
            // picture.
            const int status = vadVdec_GetStatus(dec);
            if (status == 3 || status == 4)
                break;
            while (vadVdec_ExecuteDecode(dec)) {
            }
            VadMvAlphaFrame a{};
            while (o.alpha && VadAlphaDec_GetAlphaFrame(dec, &a)) {
                EXPECT_EQ(a.format, 1u);
                // The copy is packed at 176 bytes a row, while the lent plane has a larger pitch,
                // so the copy call must step the two separately.
                std::vector<uint8_t> luma(size_t(kWidth) * kHeight);
                VadMvPlaneBuffer plane{luma.data(), a.width, a.height, a.width};
                EXPECT_EQ(VadAlphaDec_CopyAlphaPlane(dec, &plane, &a), 1);
                // The alpha frame is carried over into the ordinary frame type so that Played
                // needs one list. Only the four fields set here mean anything in an alpha run.
                VadMvDecodedFrame f{};
                f.frameNumber = a.frameNumber;
                f.time = a.time;
                f.frameRate1000 = a.frameRate1000;
                f.y.pitch = a.pitch;
                out.frames.push_back(f);
                out.pictures.push_back(std::move(luma));
                VadAlphaDec_ReleaseAlphaFrame(dec, &a);
                // Releasing the same frame again must be refused. The recorder lives only inside
                // this lambda, so it sees the second release alone, and the sum grows by 1 only
                // for exactly that one report.
                out.alphaReleasedTwice += [&] {
                    VadTest::ReportRecorder again;
                    VadAlphaDec_ReleaseAlphaFrame(dec, &a);
                    return again.texts.size() == 1 &&
                           again.texts[0] == "E11120202M : Failed vadVdec_ReleaseFramePointer().";
                }();
            }
            VadMvDecodedFrame f;
            while (!o.alpha && vadVdec_GetFrame(dec, &f)) {
                // One yuv420p picture: 25344 bytes of luma, then Cb at 25344 and Cr at 31680, 6336
                // bytes each.
                std::vector<uint8_t> yuv(size_t(kWidth) * kHeight * 3 / 2);
                VadMvPlaneBuffers planes{yuv.data(), f.width,          f.height,        f.width,
                                         yuv.data() + kWidth * kHeight, f.width / 2,
                                         yuv.data() + kWidth * kHeight * 5 / 4, f.width / 2};
                EXPECT_EQ(vadVdec_CopyFrameToBuffers(dec, &planes, &f), 1);
                out.frames.push_back(f);
                out.pictures.push_back(std::move(yuv));
                // Released only after the copy, because the frame is lent from the decoder's pool
                // and has to go back for decoding to continue.
                vadVdec_ReleaseFramePointer(dec, &f);
            }
        }
        // The status is read before the handle goes. The decoder and demultiplexer are destroyed
        // ahead of the ring they work on.
        out.finalStatus = vadVdec_GetStatus(dec);
        if (o.alpha)
            VadAlphaDec_Destroy(dec);
        else
            vadVdec_Destroy(dec);
        VadZufDmx_Destroy(dmx);
        VadSj_Destroy(ring);
        return out;
    }

    // Compares one copied picture with the reference. The bounds check comes first since the
    // pointer below is offset without one. The limits allow small rounding differences between
    // decoders; a picture from the wrong position would miss them widely.
    static void ExpectPictureEquals(const std::vector<uint8_t>& picture, size_t referenceIndex) {
        const size_t bytes = size_t(kWidth) * kHeight * 3 / 2;
        ASSERT_LE((referenceIndex + 1) * bytes, Reference().size());
        int largest = 0;
        const double psnr = VadTest::Psnr(picture.data(), Reference().data() + referenceIndex * bytes, bytes, &largest);
        EXPECT_GT(psnr, 50.0) << "frame " << referenceIndex;
        EXPECT_LE(largest, 6) << "frame " << referenceIndex;
    }

    const VadVdecInterface* video_ = vadVmpv_GetInterface();
    const VadAlphaInterface* alpha_ = vadVmpv_GetAlphaInterface();
    std::vector<uint8_t> work_;
    VadTest::EngineHeap heap_{16 << 20};
};

TEST_F(VadVmpvTest, PicturesComeOutInDisplayOrderNumberedTimedAndAsFfmpegDecodesThem) {
    ASSERT_FALSE(Reference().empty());
    VadTest::ReportRecorder reports;
    const Played p = Play(SourceStream(), Options{});
    // A normal run must report nothing at all.
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_EQ(p.finalStatus, 3);
    EXPECT_GT(p.wrappedPictures, 0) << "no picture was cut at the ring's end";
    ASSERT_EQ(p.frames.size(), size_t(kFrames));
    for (size_t n = 0; n < p.frames.size(); ++n) {
        const VadMvDecodedFrame& f = p.frames[n];
        EXPECT_EQ(f.frameNumber, n);
        // Time advances by the denominator in units of the numerator: frame 2 is at 2002/30000 s.
        // The rate in thousandths is 30000 * 1000 / 1001 = 29970.03, cut to 29970.
        EXPECT_EQ(f.time, n * 1001u);
        EXPECT_EQ(f.timeUnit, 30000u);
        EXPECT_EQ(f.frameRate1000, 29970u);
        EXPECT_EQ(f.width, uint32_t(kWidth));
        EXPECT_EQ(f.height, uint32_t(kHeight));
        EXPECT_EQ(f.planeCount, 3u);
        // Lent planes are larger than the picture: luma takes 256 x 160 for 176 x 144, and Cb
        // follows directly, 40960 bytes after luma.
        EXPECT_EQ(f.y.pitch, 256u);
        EXPECT_EQ(f.cb.pitch, 128u);
        EXPECT_EQ(f.cb.data, f.y.data + 256 * 160);
        ExpectPictureEquals(p.pictures[n], n);
    }
}

TEST_F(VadVmpvTest, AlphaFramesAreTheLuminancePlanesAtTheDefaultRate) {
    ASSERT_FALSE(Reference().empty());
    const Played p = Play(SourceStream(), Options{.alpha = true});
    EXPECT_EQ(p.finalStatus, 3);
    ASSERT_EQ(p.frames.size(), size_t(kFrames));
    EXPECT_EQ(p.alphaReleasedTwice, kFrames);
    // The reference holds whole yuv420p pictures, so the step between frames is 38016 bytes,
    // though only the first 25344 of each are compared.
    const size_t frameBytes = size_t(kWidth) * kHeight * 3 / 2, lumaBytes = size_t(kWidth) * kHeight;
    for (size_t n = 0; n < p.frames.size(); ++n) {
        EXPECT_EQ(p.frames[n].frameNumber, n);
        // Without a rate being set, each frame lasts 1000 time units instead of the 1001 of the
        // other run.
        EXPECT_EQ(p.frames[n].time, n * 1000u);
        EXPECT_EQ(p.frames[n].frameRate1000, 29970u);
        EXPECT_EQ(p.frames[n].y.pitch, 256u);
        int largest = 0;
        EXPECT_GT(VadTest::Psnr(p.pictures[n].data(), Reference().data() + n * frameBytes, lumaBytes, &largest), 50.0);
        EXPECT_LE(largest, 6);
    }
}

TEST_F(VadVmpvTest, SkipRequestsDropTheNextBPictureAndNumbersCountIt) {
    const Played p = Play(SourceStream(), Options{.skipRequests = 1});
    EXPECT_EQ(p.finalStatus, 3);
    ASSERT_EQ(p.frames.size(), size_t(kFrames - 1));
    // Display order I0 B1 B2 P3 ...: B1 is the first B picture decoded.
    EXPECT_EQ(p.frames[0].frameNumber, 0u);
    // With B1 gone, index 1 holds B2, numbered 2 and compared with reference 2. skippedBefore is a
    // running count, so it stays 1 on all later frames.
    for (size_t i = 1; i < p.frames.size(); ++i) {
        EXPECT_EQ(p.frames[i].frameNumber, i + 1);
        EXPECT_EQ(p.frames[i].skippedBefore, 1u);
        ExpectPictureEquals(p.pictures[i], i + 1);
    }
}

TEST_F(VadVmpvTest, AStreamBeginningWithAPPictureDropsItUncounted) {
    // Cut the first I picture: P3 and everything hanging on it have no reference until I12, whose
    // two leading B pictures lack their forward reference and are skipped.
    std::vector<uint8_t> cut = SourceStream();
    const std::vector<size_t> starts = PictureStarts(cut);
    ASSERT_GE(starts.size(), 2u);
    // Erasing from the first picture start to the second keeps the bytes in front of the first
    // picture, which the decoder needs to know the stream's size.
    cut.erase(cut.begin() + std::ptrdiff_t(starts[0]), cut.begin() + std::ptrdiff_t(starts[1]));
    VadTest::ReportRecorder reports;
    const Played p = Play(cut, Options{});
    for (const auto& t : reports.texts)
        ADD_FAILURE() << t;
    EXPECT_EQ(p.finalStatus, 3);
    // Twelve of the 30 pictures are missing, but only the two leading B pictures are counted. The
    // first frame out therefore has number 2 and shows reference picture 12.
    ASSERT_EQ(p.frames.size(), size_t(kFrames - 12));
    for (size_t i = 0; i < p.frames.size(); ++i) {
        EXPECT_EQ(p.frames[i].skippedBefore, 2u);
        EXPECT_EQ(p.frames[i].frameNumber, i + 2);
        ExpectPictureEquals(p.pictures[i], i + 12);
    }
}

TEST_F(VadVmpvTest, ADenominatorOfZeroGivesAFrameRateOfOne) {
    // No division by the zero takes place: the rate becomes 1 thousandth, and as each frame adds
    // the denominator, time stays at 0.
    const Played p = Play(SourceStream(), Options{.rateNumerator = 25, .rateDenominator = 0});
    ASSERT_FALSE(p.frames.empty());
    for (const VadMvDecodedFrame& f : p.frames) {
        EXPECT_EQ(f.frameRate1000, 1u);
        EXPECT_EQ(f.time, 0u);
    }
}

TEST_F(VadVmpvTest, APictureLargerThanThePoolFramesIsRefusedBeforeDecoding) {
    VadTest::ReportRecorder reports;
    // The pool is made for 88 x 72 while the stream is 176 x 144, so the run must stop with status
    // 4 before a frame is lent.
    const Played p = Play(SourceStream(), Options{.maxWidth = 88, .maxHeight = 72});
    EXPECT_EQ(p.finalStatus, 4);
    EXPECT_TRUE(p.frames.empty());
    ASSERT_FALSE(reports.texts.empty());
    EXPECT_EQ(reports.texts.front(), "E2026121301M : The picture is larger than the frame pool's frames.");
}

TEST_F(VadVmpvTest, PoolSizesWorkAreasAndFramesNeverLent) {
    EXPECT_EQ(vadVmpv_CalcHandleWorkSize(8), 532612);
    {
        VadTest::ReportRecorder reports;
        // SetUp has already handed over the work area, so both calls must fail, each with one
        // report. Even the call with just 1000 bytes is answered with the report about calling too
        // late.
        EXPECT_FALSE(vadVmpv_SetupHandleWork(1, work_.data(), 1000));
        EXPECT_FALSE(vadVmpv_SetupHandleWork(1, work_.data(), int32_t(work_.size()))); // in use
        ASSERT_EQ(reports.texts.size(), 2u);
        EXPECT_EQ(reports.texts[0], "E08102801M : SetupMovieHandleWork() was called after handle creation.");
    }
    // The pool holds two frames more than requested, with a request of 0 treated as 1: 0 and 1
    // give 3, and 4 gives 6.
    for (const auto& [requested, frames] : {std::pair{0u, 3}, {1u, 3}, {4u, 6}}) {
        const VadVdecCreateParams params = Params(requested);
        VadVdec* dec = vadVdec_Create(video_, heap_.heap, &params);
        ASSERT_NE(dec, nullptr);
        vadVdec_Start(dec);
        int32_t counts[5] = {};
        vadVdec_GetPoolCounts(dec, counts);
        EXPECT_EQ(counts[4], frames) << requested;
        // pool starts at -1 so that the expected 0 proves it was written. The frames are counted
        // in the work size: 61440 bytes each, 184320 for three.
        int32_t work = 0, pool = -1;
        vadVdec_CalcWorkSize(video_, &params, &work, &pool);
        EXPECT_EQ(pool, 0);
        // The frames themselves: luma 256 x 160 and two chroma planes of 128 x 80.
        EXPECT_GT(work, frames * (256 * 160 + 2 * 128 * 80));

        VadTest::ReportRecorder reports;
        // The buffer address is one the pool never gave out. The release must be reported and
        // leave all five counts as they were.
        VadMvDecodedFrame never{};
        never.buffer = reinterpret_cast<uint8_t*>(&never);
        vadVdec_ReleaseFramePointer(dec, &never);
        ASSERT_EQ(reports.texts.size(), 1u);
        EXPECT_EQ(reports.texts[0], "E11120202M : Failed vadVdec_ReleaseFramePointer().");
        int32_t after[5] = {};
        vadVdec_GetPoolCounts(dec, after);
        EXPECT_TRUE(std::equal(counts, counts + 5, after));
        vadVdec_Destroy(dec);
    }
}

// A chunk as the demultiplexer hands it: a 32-byte header and the payload.
std::vector<uint8_t> Chunk(uint8_t dataType, std::vector<uint8_t> payload) {
    std::vector<uint8_t> c(32, 0);
    // The size field leaves out the first 8 bytes, so it is the payload plus the other 24 header
    // bytes: a payload of 8 gives 32, in a chunk of 40. It is stored high byte first.
    const uint32_t size = uint32_t(24 + payload.size());
    std::memcpy(c.data(), "@ZFV", 4);
    for (int i = 0; i < 4; ++i)
        c[4 + i] = uint8_t(size >> (24 - 8 * i));
    // The payload offset is also counted from byte 8, so 24 points at byte 32.
    c[9] = 24;
    c[15] = dataType;
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

TEST_F(VadVmpvTest, ANinthSectionPushesOutTheFirst) {
    const VadVdecCreateParams params = Params();
    VadVdec* dec = vadVdec_Create(video_, heap_.heap, &params);
    ASSERT_NE(dec, nullptr);
    vadVdec_SetFrameRate(dec, 30, 1);
    vadVdec_Start(dec);
    std::vector<std::vector<uint8_t>> chunks;
    // Each section is one picture, just a start code with filler, followed by a section end chunk
    // without payload.
    for (int s = 0; s < 9; ++s) {
        chunks.push_back(Chunk(kZuzStreamData, {0, 0, 1, 0, 1, 2, 3, 4}));
        chunks.push_back(Chunk(kZuzSectionEnd, {}));
    }
    VadSj* input = vadVdec_GetInputSj(dec);
    for (auto& c : chunks) {
        VadSjChunk piece{c.data(), uint32_t(c.size())};
        VadSj_PutChunk(input, 1, &piece);
    }
    // ExecuteDecode is not called here, so all nine pictures stay queued and the filler is never
    // decoded.
    for (int i = 0; i < 4; ++i)
        vadVdec_ProcessInput(dec);
    EXPECT_EQ(vadVdec_GetNumQueuedPictures(dec), 9);
    EXPECT_EQ(vadVdec_GetStatus(dec), 2);
    // Sections 1-8 remain; section s began after s pictures (the time unit is 30, one picture 1).
    const struct {
        int32_t section;
        uint64_t time;
    } cases[] = {{0, 0}, {2, 2}, {5, 5}, {8, 8}, {9, 9}, {1, 9}};
    // Section 1, asked for after nine section ends, is expected to answer 9, the same as section
    // 9, while 2, 5 and 8 keep their own times. time starts at 99, so an answer that was never
    // written fails.
    for (const auto& c : cases) {
        uint64_t time = 99, unit = 0;
        vadVdec_GetSectionStartTime(dec, c.section, &time, &unit);
        EXPECT_EQ(time, c.time) << "section " << c.section;
        EXPECT_EQ(unit, 30u);
    }
    vadVdec_Destroy(dec);
}

TEST_F(VadVmpvTest, APictureWhosePiecesHoldLessThanItsChunkIsSkippedAndTheEndStillComes) {
    const VadVdecCreateParams params = Params();
    VadVdec* dec = vadVdec_Create(video_, heap_.heap, &params);
    ASSERT_NE(dec, nullptr);
    vadVdec_SetFrameRate(dec, 25, 1);
    vadVdec_Start(dec);
    std::vector<std::vector<uint8_t>> chunks;
    for (const auto& picture : VadTest::CutMpegPictures(SourceStream()))
        chunks.push_back(Chunk(kZuzStreamData, picture));
    // Chunk 2 (B1 in decode order) comes as two pieces, the second 10 bytes short.
    VadSj* input = vadVdec_GetInputSj(dec);
    VadTest::ReportRecorder reports;
    size_t next = 0;
    int frames = 0;
    for (int step = 0; step < 2000 && vadVdec_GetStatus(dec) != 3 && vadVdec_GetStatus(dec) != 4; ++step) {
        // One chunk goes in per step, and only with at least five nodes free, which leaves room
        // for the chunk sent as two pieces.
        if (next < chunks.size() && VadSj_CountFreeNodes(input) > 4) {
            std::vector<uint8_t>& c = chunks[next];
            if (next == 2) {
                // A chunk of 1000 bytes would go in as 500 and 490, while its header still
                // promises the full 1000.
                VadSjChunk a{c.data(), uint32_t(c.size() / 2)};
                VadSjChunk b{c.data() + c.size() / 2, uint32_t(c.size() - c.size() / 2 - 10)};
                VadSj_PutChunk(input, 1, &a);
                VadSj_PutChunk(input, 1, &b);
            } else {
                VadSjChunk a{c.data(), uint32_t(c.size())};
                VadSj_PutChunk(input, 1, &a);
            }
            if (++next == chunks.size())
                vadVdec_SetInputEnd(dec);
        }
        vadVdec_ProcessInput(dec);
        while (vadVdec_ExecuteDecode(dec)) {
        }
        VadMvDecodedFrame f;
        while (vadVdec_GetFrame(dec, &f)) {
            ++frames;
            vadVdec_ReleaseFramePointer(dec, &f);
        }
        VadSjChunk freed;
        do
            VadSj_GetChunk(input, 0, 0xFFFFFFFFu, &freed);
        while (freed.size);
    }
    EXPECT_EQ(vadVdec_GetStatus(dec), 3);
    EXPECT_EQ(frames, kFrames - 1);
    // Comparing the whole list demands this report exactly once and no other. Only the short
    // picture is lost, and status 3 shows that the end was still reached.
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"E07111401M : Video chunk might not be demuxed properly..\n"}));
    vadVdec_Destroy(dec);
}

TEST(VadVdecFrontEnd, EmptySlotsAndNullHandlesAnswerNothing) {
    // All slots of this interface are null, so the front end has no adapter function to call.
    VadVdecInterface empty{};
    VadTest::EngineHeap heap;
    const uint32_t used = heap.Used();
    const VadVdecCreateParams params{};
    EXPECT_EQ(vadVdec_Create(&empty, heap.heap, &params), nullptr);
    EXPECT_EQ(vadVdec_GetStatus(nullptr), 0);
    EXPECT_EQ(vadVdec_GetInputSj(nullptr), nullptr);
    EXPECT_EQ(vadVdec_ExecuteDecode(nullptr), 0);
    int32_t work = 0, pool = 0;
    vadVdec_CalcWorkSize(&empty, &params, &work, &pool);
    // With empty slots the sizes are what the front end asks for by itself, 62 bytes for video and
    // 46 for alpha. The heap must end at the level it started from.
    EXPECT_EQ(work, 62);
    VadAlphaDec_CalcWorkSize(reinterpret_cast<const VadAlphaInterface*>(&empty), &params, &work, &pool);
    EXPECT_EQ(work, 46);
    vadVdec_Destroy(nullptr);
    EXPECT_EQ(heap.Used(), used);
}

} // namespace
} // namespace Rediduduv
