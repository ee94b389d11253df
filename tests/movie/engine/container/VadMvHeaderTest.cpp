// Header analysis on writer-made files: every header field as written, the metadata section
// (seek indexes, cue points, ZHA codec headers), the default and limit rules (stream counts, the
// channel-32 header, missing display size and pre-padding, colour space, alpha type), a file
// that does not start with VAID, a metadata section that starts with stream data, and seek
// look-ups before, on and after index rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "movie/engine/EngineHeap.h"
#include "movie/engine/ReportRecorder.h"
#include "movie/engine/ZuzFeed.h"
#include "movie/engine/container/VadMvHeader.h"
#include "movie/engine/container/VadZuf.h"
#include "support/UtfTableWriter.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
namespace {

using VadTest::UtfTableWriter;
using VadTest::UtfValue;
using VadTest::ZuzWriter;

// The header joint as the demultiplexer fills it, one piece per chunk of the file.
struct HeaderRig {
    // Members are destroyed in reverse order after the destructor body has run, so the heap,
    // declared first, outlives everything that was set up with it.
    VadTest::EngineHeap heap;
    // The pieces put into the joint point into this vector, so it must not be resized or
    // reassigned once the constructor has filled the joint.
    std::vector<uint8_t> file;
    std::vector<uint8_t> jointWork;
    VadSj* joint = nullptr;
    HeaderInfo info{};
    VadMvHeaderState state{};
    VadMvCuePoint cues[8]{};
    std::vector<std::string> texts;
    std::vector<int32_t> alphaTypes;

    // The state keeps pointers to this object (info, cues and the three callback user pointers),
    // so a copied or moved rig would still refer to the old one. The tests build each rig in place
    // for that reason.
    explicit HeaderRig(std::vector<uint8_t> bytes, const std::vector<ZuzWriter::Placed>& placed)
        : file(std::move(bytes)) {
        // The work size is asked for with the same three values that the create call gets, so the
        // block matches what the joint needs. The joint lives inside jointWork and has to be
        // destroyed before that vector is freed.
        const VadSjConfig config{1};
        jointWork.resize(size_t(VadSjUni_CalcWorkSize(0, 512, &config)));
        joint = VadSjUni_CreateInWork(&config, 0, 512, jointWork.data(), int32_t(jointWork.size()));
        for (const ZuzWriter::Placed& p : placed) {
            VadSjChunk c{file.data() + p.offset, p.size};
            VadSj_PutChunk(joint, 1, &c);
        }
        state.allocator = heap.heap;
        state.headerJoint = joint;
        state.info = &info;
        state.cuePoints = cues;
        state.cuePointCapacity = 8;
        // Lambdas without captures convert to plain function pointers, so the rig reaches them
        // through the user pointer. Both text callbacks append to one list with a prefix, which
        // lets a test check their order as well as their content.
        state.toolInformation = [](void* u, const char* t) {
            static_cast<HeaderRig*>(u)->texts.push_back(std::string("tool:") + t);
        };
        state.toolInformationUser = this;
        state.encodeTime = [](void* u, const char* t) {
            static_cast<HeaderRig*>(u)->texts.push_back(std::string("time:") + t);
        };
        state.encodeTimeUser = this;
        state.alphaType = [](void* u, int32_t type) {
            static_cast<HeaderRig*>(u)->alphaTypes.push_back(type);
        };
        state.alphaTypeUser = this;
    }
    // This body runs before any member is destroyed, so the joint goes while its work memory and
    // the file bytes still exist.
    ~HeaderRig() { VadSj_Destroy(joint); }
    uint32_t Waiting() { return VadSj_GetTotalSize(joint, 1); }
};

// Chunk i has size + i bytes, all of value seed + i, so sizes grow and the last chunk is the
// largest. AudioChunks(5, 300, 1) gives 300, 301, 302, 303 and 304 bytes, which is where the 304
// in the index size checks comes from.
std::vector<std::vector<uint8_t>> AudioChunks(int count, size_t size, uint8_t seed) {
    std::vector<std::vector<uint8_t>> chunks;
    for (int i = 0; i < count; ++i)
        chunks.emplace_back(size + size_t(i), uint8_t(seed + i));
    return chunks;
}

// Every picture gets a different size, growing by 10 bytes: picture 0 has 100 and picture 11 has
// 210. The last of twelve is thus the one that the largest-picture check is worked from.
size_t PictureSize(int i) {
    return 100 + size_t(i) * 10;
}

// Runs the two steps in the order they depend on: the header analysis takes the header section
// from the joint, then the metadata step continues from the chunk after it. Expected values come
// from the writer's own inputs and from the chunk positions it recorded.
TEST(VadMvHeader, WriterMadeFilesReadBackWithEveryField) {
    VadTest::ReportRecorder reports;
    ZuzWriter w;
    const std::vector<uint8_t> mpeg = VadTest::SyntheticMpeg(12, PictureSize);
    w.AddVideo(176, 144, 25, 1, mpeg);
    // The alpha stream differs from the video in size, rate and type, so a value read from the
    // wrong stream's table would show up in the checks.
    w.AddAlpha(160, 120, 30000, 1001, 3, VadTest::SyntheticMpeg(12, PictureSize));
    w.AddAudio(0, 48000, 2, 2, AudioChunks(5, 300, 1), 2400);
    const std::vector<uint8_t> zha = {9, 8, 7, 6, 5};
    // Only this audio stream is given codec header bytes. Stream 0 has none, so the checks can
    // tell a header filed under the wrong channel from a correct one.
    w.AddAudio(1, 44100, 1, 4, AudioChunks(5, 200, 2), 2205, zha);
    w.AddSubtitles(2, 1000);
    w.AddSubtitle(0, 100, 900, "hello");
    w.AddSubtitle(1, 200, 900, "bonjour");
    // The second time is 2^32 + 5; cut to 32 bits it would read back as 5, so this point proves
    // that the full 64-bit time is kept.
    w.AddCuePoints(1000, {{"start", 0, 0, "p0"}, {"far", 0x100000005ull, 1, ""}, {"", 77, 2, "x"}});
    w.SetTexts("writer 1.0", "2026-12-13 20:00");
    const std::vector<uint8_t> file = w.Build();
    HeaderRig rig(file, w.placed());
    // Both are set before the analysis, with the read buffer pointing at the rig's own copy of the
    // file, which stays alive as long as the state. The other tests leave these two at zero and
    // null.
    rig.state.playsFromMemory = 1;
    rig.state.readBuffer = rig.file.data();

    ASSERT_EQ(vadMvPly_AnalyzeZuzHeader(&rig.state), 1);
    const HeaderInfo& h = rig.info;
    EXPECT_EQ(h.identified, 1);
    EXPECT_EQ(uint32_t(h.minbuf), w.minbuf());
    EXPECT_EQ(uint32_t(h.avbps), w.avbps());
    EXPECT_EQ(h.fmtver, 0x10000);
    EXPECT_EQ(h.videoCount, 1);
    EXPECT_EQ(h.alphaCount, 1);
    EXPECT_EQ(h.audioCount, 2);
    EXPECT_EQ(h.subtitleCount, 1);
    EXPECT_EQ(h.cueCount, 1);
    // Pictures of 4 + 6 + size bytes, plus the sequence header on every fourth one.
    const int32_t largestPicture = int32_t(10 + PictureSize(11) + 4);
    EXPECT_EQ(h.video.width, 176);
    EXPECT_EQ(h.video.height, 144);
    EXPECT_EQ(h.video.dispWidth, 176);
    EXPECT_EQ(h.video.dispHeight, 144);
    EXPECT_EQ(h.video.matWidth, 176);
    EXPECT_EQ(h.video.screenWidth, 176);
    EXPECT_EQ(h.video.rateN, 25);
    EXPECT_EQ(h.video.rateD, 1);
    EXPECT_EQ(h.video.totalFrames, 12);
    EXPECT_EQ(h.video.codec, 1);
    EXPECT_EQ(h.video.prePadding, 0);
    EXPECT_EQ(h.video.colorSpace, 0);
    // Worked out, the largest picture is 10 + 210 + 4 = 224.
    EXPECT_EQ(h.video.maxPictureSize, largestPicture);
    EXPECT_EQ(h.video.metadataCount, 1);
    // Adds up the sizes of the video data chunks as placed in the file, headers included, because
    // the expected bit rate below is worked from whole chunks and not from picture bytes alone.
    int64_t videoBytes = 0;
    for (const auto& p : w.placed()) {
        if (p.signature == kZuzVideo && p.dataType == kZuzMetadata) {
            EXPECT_EQ(h.video.metadataSize, int32_t(p.size));
        }
        if (p.signature == kZuzVideo && p.dataType == kZuzStreamData)
            videoBytes += p.size;
    }
    // Twelve frames at 25 per second last 12/25 s, so the rate is bytes * 8 divided by that time.
    // The tolerance of 1.0 allows for rounding to a whole number.
    EXPECT_NEAR(h.video.bitRate, double(videoBytes) * 8 * 25 / 12, 1.0);
    // The largest chunk of any stream: the first audio stream's last (304 bytes of payload).
    EXPECT_EQ(h.largestIndexSize, std::max(32 + largestPicture, 32 + 304));
    // The state carries copies of these header values. With 32 + 224 = 256 for the video and 32 +
    // 304 = 336 for the audio, the expected size here is 336.
    EXPECT_EQ(rig.state.largestIndexSize, h.largestIndexSize);
    EXPECT_EQ(rig.state.fileBitRate, h.avbps);
    EXPECT_EQ(h.alpha.width, 160);
    EXPECT_EQ(h.alpha.rateN, 30000);
    EXPECT_EQ(h.alpha.rateD, 1001);
    EXPECT_EQ(h.alpha.alphaType, 3);
    EXPECT_EQ(h.alpha.dispHeight, 120);
    EXPECT_EQ(h.alpha.metadataCount, 1);
    EXPECT_EQ(h.audio[0].samplingRate, 48000);
    EXPECT_EQ(h.audio[0].channelCount, 2);
    // Five chunks of 2400 samples each make 12000.
    EXPECT_EQ(h.audio[0].totalSamples, 5 * 2400);
    EXPECT_EQ(h.audio[0].codec, 2);
    EXPECT_EQ(h.audio[0].indexSize, 32 + 304);
    EXPECT_EQ(h.audio[0].metadataCount, 0);
    EXPECT_EQ(h.audio[1].codec, 4);
    EXPECT_EQ(h.audio[1].metadataCount, 1);
    EXPECT_EQ(h.subtitle.present, 1);
    EXPECT_EQ(h.subtitle.channelCount, 2);
    EXPECT_EQ(h.subtitle.timeUnit, 1000);
    EXPECT_EQ(h.subtitle.maxSize, 1024);
    EXPECT_EQ(h.cue.present, 1);
    EXPECT_EQ(h.cue.totalPoints, 3);
    EXPECT_EQ(h.cue.timeUnit, 1000);
    // Each callback ran exactly once, the tool text before the time text.
    EXPECT_EQ(rig.texts, (std::vector<std::string>{"tool:writer 1.0", "time:2026-12-13 20:00"}));
    EXPECT_TRUE(rig.alphaTypes.empty()); // plain video writes 0x7FFFFFFF
    // VAID, six stream headers and the section end.
    EXPECT_EQ(rig.state.headerChunks, 8);
    // The loop overwrites its value, so it ends with the end offset of the eighth chunk. Byte
    // totals can be compared with this file offset because the chunks counted lie back to back
    // from the start of the file.
    uint64_t headerEnd = 0;
    for (size_t i = 0; i < 8; ++i)
        headerEnd = w.placed()[i].offset + w.placed()[i].size;
    EXPECT_EQ(rig.state.headerBytes, headerEnd);
    EXPECT_EQ(rig.state.headerSize, headerEnd);
    EXPECT_EQ(VadSj_GetTotalSize(rig.joint, 2), headerEnd);

    // This has to follow the analysis, since it expects the joint to stand at the first chunk
    // after the header section.
    ASSERT_EQ(vadMvPly_ReadMetadataChunk(&rig.state), 1);
    // The four match what the writer was given to store: a video and an alpha seek index, the cue
    // points and one codec header. Each of them is checked below.
    EXPECT_EQ(rig.state.metadataChunks, 4);
    std::vector<uint64_t> videoOffsets;
    // Zero can stand for "not found yet" because the file opens with its header chunk, so no
    // stream data can lie at offset 0.
    uint64_t firstData = 0;
    for (const auto& p : w.placed()) {
        if (p.dataType == kZuzStreamData && firstData == 0)
            firstData = p.offset;
        if (p.signature == kZuzVideo && p.dataType == kZuzStreamData)
            videoOffsets.push_back(p.offset);
    }
    // The header size has grown from the end of the header section to the start of the stream
    // data, so it now covers the metadata as well.
    EXPECT_EQ(rig.state.headerSize, firstData);
    // Sequence headers begin pictures 0, 4 and 8.
    ASSERT_EQ(rig.state.videoSeek.rows, 3u);
    EXPECT_EQ(rig.state.alphaSeek.rows, 3u);
    uint64_t offset = 0;
    uint32_t frame = 0;
    // Frame 6 lies between the index rows for frames 4 and 8. The look-up goes back to the nearest
    // earlier row, giving frame 4 and the file offset of that picture's chunk.
    ASSERT_EQ(vadMvPly_FindSeekFrame(&rig.state, rig.state.videoSeek.payload, rig.state.videoSeek.size, 6,
                                     &offset, &frame),
              1);
    EXPECT_EQ(offset, videoOffsets[4]);
    EXPECT_EQ(frame, 4u);
    ASSERT_EQ(rig.state.cuePointCount, 3u);
    const VadMvCuePoint* cue = rig.state.cuePoints;
    // Stops the test if the length is wrong, because the next line builds a string from exactly
    // five bytes at this pointer.
    ASSERT_EQ(cue[0].nameSize, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cue[0].name), 5), "start");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cue[0].parameter), cue[0].parameterSize), "p0");
    EXPECT_EQ(cue[1].time, 0x100000005ull);
    EXPECT_EQ(cue[1].cueType, 1);
    EXPECT_EQ(cue[1].parameter, nullptr);
    EXPECT_EQ(cue[2].name, nullptr);
    // The unit was given once for the whole cue table, yet each point carries it, so a point can
    // be read without the table.
    EXPECT_EQ(cue[2].timeUnit, 1000u);
    // The size has to be right before the comparison, or memcmp could read past the end of the
    // stored header.
    ASSERT_EQ(rig.state.zhaHeaderSize[1], zha.size());
    EXPECT_EQ(0, std::memcmp(rig.state.zhaHeader[1], zha.data(), zha.size()));
    EXPECT_EQ(rig.state.zhaHeader[0], nullptr);
    // Stream data follows: the step ends at once and leaves it in place.
    const uint32_t waiting = rig.Waiting();
    EXPECT_EQ(vadMvPly_ReadMetadataChunk(&rig.state), 1);
    EXPECT_EQ(rig.Waiting(), waiting);
    // Skipping must also stop at stream data. If it took a chunk here, the first video or audio
    // data would be lost to playback.
    vadMvPly_SkipMetadataChunks(&rig.state);
    EXPECT_EQ(rig.Waiting(), waiting);
    EXPECT_TRUE(reports.texts.empty());
}

// Returns a fresh writer with a single 64 by 48 video stream of two pictures, so every test or
// case can edit its own copy. Stream 0 is that video's header table.
ZuzWriter SmallFile() {
    ZuzWriter w;
    w.AddVideo(64, 48, 25, 1, VadTest::SyntheticMpeg(2, PictureSize));
    return w;
}

// Each case changes one thing in the writer before the file is built, then checks the header, the
// alpha types passed to the callback and the reports. The edits and checks are capture-free
// lambdas, so they fit in plain function pointers.
TEST(VadMvHeader, CountsDefaultsAndLimits) {
    struct Case {
        const char* what;
        void (*edit)(ZuzWriter& w);
        void (*check)(const HeaderInfo& h, const std::vector<int32_t>& alphaTypes,
                      const std::vector<std::string>& reports);
    };
    const Case cases[] = {
        {"two video streams count as one", [](ZuzWriter& w) { w.AddVaidRows(kZuzVideo, 1); },
         [](const HeaderInfo& h, const auto&, const auto&) { EXPECT_EQ(h.videoCount, 1); }},
        {"forty audio streams count as thirty-two", [](ZuzWriter& w) { w.AddVaidRows(kZuzAudio, 40); },
         [](const HeaderInfo& h, const auto&, const auto&) { EXPECT_EQ(h.audioCount, 32); }},
        {"an audio header on channel 32 is ignored",
         [](ZuzWriter& w) {
             // With channels counted from 0 and at most 32 audio streams, channel 32 is the first
             // one out of range. The odd rate of 9999 would reveal a write to any slot.
             w.AddRawHeader(kZuzAudio, 32, UtfTableWriter("HDRINFO", 1).U32("sampling_rate", 9999).Build());
         },
         [](const HeaderInfo& h, const auto&, const auto&) {
             // Every slot is looked at, since the file has no valid audio header and none of them
             // may have been filled.
             for (const HeaderInfoAudio& a : h.audio)
                 EXPECT_EQ(a.samplingRate, 0);
         }},
        {"missing display size and pre-padding",
         [](ZuzWriter& w) {
             w.stream(0).Remove("disp_width").Remove("disp_height").Remove("pre_padding").Remove("mat_width");
         },
         [](const HeaderInfo& h, const auto&, const auto&) {
             EXPECT_EQ(h.video.dispWidth, 64);
             EXPECT_EQ(h.video.dispHeight, 48);
             EXPECT_EQ(h.video.matWidth, 64);
             // This 64 is the fixed default and only happens to equal the picture width; the next
             // case has width 9 and still expects 64.
             EXPECT_EQ(h.video.prePadding, 64);
         }},
        {"pre-padding and largest picture as the first column take their defaults",
         [](ZuzWriter& w) {
             // Position matters here: pre_padding is column 0, so its 7 is passed over for the
             // default 64, while width in column 1 is read as 9. The alpha table does the same
             // with max_picture_size, which becomes -1.
             w.AddRawHeader(kZuzVideo, 0,
                            UtfTableWriter("HDRINFO", 1).U32("pre_padding", 7).U32("width", 9).Build());
             w.AddRawHeader(kZuzAlpha, 0, UtfTableWriter("HDRINFO", 1).U32("max_picture_size", 7).Build());
         },
         [](const HeaderInfo& h, const auto&, const auto&) {
             EXPECT_EQ(h.video.prePadding, 64);
             EXPECT_EQ(h.video.width, 9);
             EXPECT_EQ(h.video.maxPictureSize, -1);
             EXPECT_EQ(h.alpha.maxPictureSize, -1);
             EXPECT_EQ(h.alpha.prePadding, 64);
         }},
        {"colour space 1: video flag 0, alpha flag 1",
         [](ZuzWriter& w) {
             // Both streams store the same 1, but the two flags are set by different values: alpha
             // takes 1 as set, video takes only the 2 of the next case out of these two.
             w.stream(0).Set("color_space", 1);
             w.AddAlpha(64, 48, 25, 1, 2, VadTest::SyntheticMpeg(2, PictureSize)).Set("color_space", 1);
         },
         [](const HeaderInfo& h, const auto&, const auto&) {
             EXPECT_EQ(h.video.colorSpace, 0);
             EXPECT_EQ(h.alpha.colorSpace, 1);
         }},
        {"colour space 2 sets the video flag", [](ZuzWriter& w) { w.stream(0).Set("color_space", 2); },
         [](const HeaderInfo& h, const auto&, const auto&) { EXPECT_EQ(h.video.colorSpace, 1); }},
        {"an alpha type above 7 is reported and kept",
         [](ZuzWriter& w) { w.AddAlpha(64, 48, 25, 1, 9, VadTest::SyntheticMpeg(2, PictureSize)); },
         [](const HeaderInfo& h, const auto&, const auto& reports) {
             // The value is neither clamped nor replaced; the report is the only sign that it was
             // unknown.
             EXPECT_EQ(h.alpha.alphaType, 9);
             EXPECT_EQ(reports, (std::vector<std::string>{"E12042000M:Unknown alpha type"}));
         }},
        {"the video table's alpha type reaches the callback",
         [](ZuzWriter& w) { w.stream(0).Set("alpha_type", 5); },
         [](const HeaderInfo&, const auto& alphaTypes, const auto&) {
             EXPECT_EQ(alphaTypes, (std::vector<int32_t>{5}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder, writer and rig in each round keep one case's reports and edits out of
        // the next.
        VadTest::ReportRecorder reports;
        ZuzWriter w = SmallFile();
        c.edit(w);
        const std::vector<uint8_t> file = w.Build();
        // The chunk list is read after Build, when the positions of the edited file are known.
        HeaderRig rig(file, w.placed());
        ASSERT_EQ(vadMvPly_AnalyzeZuzHeader(&rig.state), 1);
        c.check(rig.info, rig.alphaTypes, reports.texts);
    }
}

TEST(VadMvHeader, AFileNotStartingWithVaidIsReportedAndNotAdvanced) {
    VadTest::ReportRecorder reports;
    ZuzWriter w = SmallFile();
    const std::vector<uint8_t> file = w.Build();
    // Leaves out only the first chunk, so the joint starts with the video header while the file
    // bytes stay unchanged.
    std::vector<ZuzWriter::Placed> placed(w.placed().begin() + 1, w.placed().end());
    HeaderRig rig(file, placed);
    const uint32_t waiting = rig.Waiting();
    // Called twice to show that a refusal is repeatable: each call returns 0, takes nothing from
    // the joint and reports again, hence two equal texts below.
    EXPECT_EQ(vadMvPly_AnalyzeZuzHeader(&rig.state), 0);
    EXPECT_EQ(vadMvPly_AnalyzeZuzHeader(&rig.state), 0);
    EXPECT_EQ(rig.Waiting(), waiting);
    EXPECT_EQ(rig.info.identified, 0);
    EXPECT_EQ(reports.texts, (std::vector<std::string>(2, "E05063020M:Input file is not ZUF file.")));
    // It never will be: the engine ends with an error rather than waiting.
    EXPECT_EQ(rig.state.unplayable, 1);
}

// A picture side (coded, display, matte or screen) outside 0..4096 in the video or the alpha
// header is reported and marks the header unplayable before any size is worked from it; 4096
// itself is kept.
TEST(VadMvHeader, PictureSidesOutsideTheLimitsMakeTheHeaderUnplayable) {
    struct Case {
        bool alpha;
        const char* column;
        uint32_t value;
        bool unplayable;
    } cases[] = {
        {false, "width", 0x7FFFFFF0u, true},
        {false, "width", 0xFFFFFFFFu, true},
        {false, "height", 4097, true},
        {false, "width", 4096, false},
        {true, "width", 0x7FFFFFFFu, true},
        {true, "height", 0x80000000u, true},
        {true, "height", 4096, false},
        // The display, matte and screen sides are held to the same limits.
        {false, "disp_width", 0x7FFFFFFFu, true},
        {true, "disp_height", 5000, true},
        {false, "mat_height", 0xFFFFFFFFu, true},
        {false, "scrn_width", 4097, true},
        {false, "disp_height", 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alpha ? "alpha " : "video ") + c.column + " " + std::to_string(c.value));
        VadTest::ReportRecorder reports;
        ZuzWriter w = SmallFile();
        if (c.alpha)
            w.AddAlpha(64, 48, 25, 1, 2, VadTest::SyntheticMpeg(2, PictureSize)).Set(c.column, c.value);
        else
            w.stream(0).Set(c.column, c.value);
        const std::vector<uint8_t> file = w.Build();
        HeaderRig rig(file, w.placed());
        // The call still returns 1 for sides out of range, unlike a file without VAID, so a caller
        // has to look at the unplayable flag as well as the result.
        EXPECT_EQ(vadMvPly_AnalyzeZuzHeader(&rig.state), 1);
        EXPECT_EQ(rig.state.unplayable, c.unplayable ? 1 : 0);
        // Exactly one report is expected for a bad side, and none at all when the side is kept.
        const std::vector<std::string> expected =
            c.unplayable
                ? std::vector<
                      std::string>{"E2026121401M:The picture size in the header is outside the limits."}
                : std::vector<std::string>{};
        EXPECT_EQ(reports.texts, expected);
    }
}

TEST(VadMvHeader, AMetadataSectionStartingWithStreamDataEndsAtOnce) {
    ZuzWriter w = SmallFile();
    const std::vector<uint8_t> file = w.Build();
    // The header section, then straight to the stream chunks.
    std::vector<ZuzWriter::Placed> placed;
    bool headerRead = false;
    for (const auto& p : w.placed()) {
        if (!headerRead || p.dataType == kZuzStreamData)
            placed.push_back(p);
        // Updated after the push, so the section end itself still goes into the list. From then on
        // only stream data passes, which drops the whole metadata section.
        headerRead = headerRead || p.dataType == kZuzSectionEnd;
    }
    HeaderRig rig(file, placed);
    ASSERT_EQ(vadMvPly_AnalyzeZuzHeader(&rig.state), 1);
    const uint32_t waiting = rig.Waiting();
    // Finding no metadata counts as finished, not as a failure: the result is 1 and the stream
    // chunk stays where it is.
    EXPECT_EQ(vadMvPly_ReadMetadataChunk(&rig.state), 1);
    EXPECT_EQ(rig.Waiting(), waiting);
    EXPECT_EQ(rig.state.metadataChunks, 0);
    EXPECT_EQ(rig.state.videoSeek.payload, nullptr);
}

// Three points are stored, but the header announces two. With room for 8 the count is min(8, 2) =
// 2, and with room for 1 it is min(1, 2) = 1, so each limit is the deciding one once.
TEST(VadMvHeader, CuePointsNeverExceedTheAnnouncedTotalOrTheArray) {
    for (uint32_t capacity : {8u, 1u}) {
        SCOPED_TRACE(capacity);
        ZuzWriter w = SmallFile();
        w.AddCuePoints(10, {{"a", 1, 0, ""}, {"b", 2, 0, ""}, {"c", 3, 0, ""}}).Set("total_points", 2);
        const std::vector<uint8_t> file = w.Build();
        HeaderRig rig(file, w.placed());
        // Replaces the rig's capacity of 8 before anything is read. The array itself still has
        // eight entries, so a count that is too high fails the check without writing outside it.
        rig.state.cuePointCapacity = capacity;
        ASSERT_EQ(vadMvPly_AnalyzeZuzHeader(&rig.state), 1);
        ASSERT_EQ(vadMvPly_ReadMetadataChunk(&rig.state), 1);
        // The table keeps all three stored rows; only the number of points copied out is limited.
        EXPECT_EQ(rig.state.cueTable.rows, 3u);
        EXPECT_EQ(rig.state.cuePointCount, std::min(capacity, 2u));
    }
}

// The two look-ups round in opposite directions. By frame, the answer is the last row at or before
// the frame; by byte position, it is the first row at or after the position.
TEST(VadMvHeader, SeekLookUpsBeforeOnAndAfterIndexRows) {
    VadTest::EngineHeap heap;
    const uint32_t used = heap.Used();
    // No joint and no header are needed: the look-ups work straight from the table bytes and need
    // only an allocator in the state.
    VadMvHeaderState state{};
    state.allocator = heap.heap;
    // Rows pair an offset with a frame: 1000 with 3, 5000 with 15 and 2^33 with 27. The last
    // offset does not fit in 32 bits, so a shortened value would be noticed.
    const std::vector<uint8_t> index =
        UtfTableWriter("VIDEO_SEEKINFO", 3)
            .Stored("ofs_byte", 7, {UtfValue::U64(1000), UtfValue::U64(5000), UtfValue::U64(0x200000000ull)})
            .Stored("ofs_frmid", 5, {UtfValue::U32(3), UtfValue::U32(15), UtfValue::U32(27)})
            .Build();
    struct FrameCase {
        uint32_t frame;
        uint64_t offset;
        uint32_t id;
    };
    // Frame 0 comes before the first row and gives offset 0 with that row's frame 3. Frame 14
    // still belongs to row 3, 15 hits its row exactly, and 100 stays on the last row.
    for (const FrameCase& c :
         {FrameCase{0, 0, 3}, FrameCase{3, 1000, 3}, FrameCase{14, 1000, 3}, FrameCase{15, 5000, 15},
          FrameCase{26, 5000, 15}, FrameCase{100, 0x200000000ull, 27}}) {
        SCOPED_TRACE(c.frame);
        // Starts at 1, which no case expects, so an output the call never wrote cannot pass by
        // chance.
        uint64_t offset = 1;
        uint32_t id = 1;
        ASSERT_EQ(vadMvPly_FindSeekFrame(&state, index.data(), uint32_t(index.size()), c.frame, &offset, &id),
                  1);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(id, c.id);
    }
    struct ByteCase {
        uint64_t position;
        uint64_t offset;
        uint32_t id;
    };
    // Position 1000 matches its row, while 1001 moves on to 5000. One byte past the last row there
    // is nothing further, and the answer goes back to the first row, 1000 and frame 3.
    for (const ByteCase& c :
         {ByteCase{0, 1000, 3}, ByteCase{1000, 1000, 3}, ByteCase{1001, 5000, 15},
          ByteCase{0x200000000ull, 0x200000000ull, 27}, ByteCase{0x200000001ull, 1000, 3}}) {
        SCOPED_TRACE(c.position);
        uint64_t offset = 1;
        uint32_t id = 1;
        ASSERT_EQ(
            vadMvPly_ReadSeekTable(&state, index.data(), uint32_t(index.size()), c.position, &offset, &id),
            1);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(heap.Used(), used); // every table closed again
}

} // namespace
} // namespace Rediduduv
