// The video decoder's library frame, start codes and headers: handles and conditions, the error
// path, start-code searches against a naive scan, the stream-joint steps, and the headers of
// streams ffmpeg encodes at test time against what ffprobe reads from the same streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "movie/mpv/MpvCodeLists.h"
#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvPlugin.h"
#include "movie/mpv/MpvSlicePool.h"
#include "support/FfmpegStreams.h"
#include "support/PlaneCompare.h"
#include "support/Ieee1180.h"
#include "support/MpegBitWriter.h"

using namespace Rediduduv;

namespace {

// A callback target that keeps the reported codes in order. The library holds its address as the
// opaque self pointer, so an object must live until its callback is replaced or its handle reports
// no more.
struct Reports {
    std::vector<uint32_t> codes;
    static void Record(void* self, uint32_t code) { static_cast<Reports*>(self)->codes.push_back(code); }
};

// A work area for a count of slots, kept by the fixture.
struct Library {
    // 8192 bytes for each slot and for one more, plus 127 bytes, which is enough to round the
    // start up to a multiple of 128 wherever the vector's memory begins.
    std::vector<uint8_t> work;
    explicit Library(int32_t count) : work((size_t(count) + 1) * 8192 + 127) {}
};

struct MpvDecoderTest : ::testing::Test {
    Reports library;
    std::unique_ptr<Library> area;
    // Each call replaces the work area and so ends the life of the handles made in the one before.
    // The error callback is set after MPV_Init; with a null handle it is the default for handles
    // that have none of their own. A failed ASSERT in here returns to the test, which runs on.
    void Init(int32_t count) {
        area = std::make_unique<Library>(count);
        ASSERT_EQ(MPV_Init(count, area->work.data()), 0);
        MPV_SetErrorCallback(nullptr, &Reports::Record, &library);
    }
    // The default callback points at the member that is about to die, so it is taken away first;
    // the body of a destructor runs before the members are destroyed.
    ~MpvDecoderTest() override { MPV_SetErrorCallback(nullptr, nullptr, nullptr); }
};

// -99 comes back when the library wrote nothing, which keeps a refused call apart from a condition
// that is 0.
int32_t Cond(MpvHandle* h, int32_t index) {
    int32_t v = -99;
    MPV_GetCond(h, index, &v);
    return v;
}

// The first start code whose class matches, found byte by byte.
int64_t NaiveSearch(const std::vector<uint8_t>& b, int32_t mask) {
    // The bound i + 3 < size leaves out a prefix whose fourth byte is cut off: without that byte
    // the code has no class, so it is not a match.
    for (size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (kMpvStartCodeClasses[b[i + 3]] & mask))
            return int64_t(i);
    return -1;
}

int64_t NaiveSearchBackward(const std::vector<uint8_t>& b, int32_t mask) {
    // Here i is the end of the candidate and p its first byte. Counting the end down to 4 keeps
    // the unsigned p from going below 0, also for buffers shorter than a start code.
    for (size_t i = b.size(); i >= 4; --i) {
        const size_t p = i - 4;
        if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1 && (kMpvStartCodeClasses[b[p + 3]] & mask))
            return int64_t(p);
    }
    return -1;
}

// Collects what a shell command writes to its standard output. A command that cannot be started
// gives an empty string, so the checks on the text fail instead of the test crashing.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

} // namespace

TEST_F(MpvDecoderTest, HandlesConditionsAndTheErrorPath) {
    // A handle takes 8 slots: 16 slots hold two handles, and the 64 slots further down hold eight.
    Init(16); // two handles
    MpvHandle* a = MPV_Create();
    MpvHandle* b = MPV_Create();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(MPV_Create(), nullptr) << "16 slots hold two handles";
    // Built-in conditions: 1 and 2 are 1, 6 is 3, the rest 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Cond(a, i), i == 1 || i == 2 ? 1 : i == 6 ? 3 : 0) << i;
    // Per handle, then library-wide (handles in use and later ones).
    EXPECT_EQ(MPV_SetCond(a, 1, 0), 0);
    EXPECT_EQ(Cond(a, 1), 0);
    EXPECT_EQ(Cond(b, 1), 1);
    // A null handle changes the library default and the handles in use at once, while the setting
    // of condition 1 above touched one handle only.
    EXPECT_EQ(MPV_SetCond(nullptr, 12, 2), 0);
    EXPECT_EQ(Cond(a, 12), 2);
    EXPECT_EQ(Cond(b, 12), 2);
    EXPECT_EQ(Cond(nullptr, 12), 2);
    // Indices outside the sixteen: our code, reported, nothing written or read.
    Reports perHandle;
    // From here on the reports of this handle go to its own recorder and no longer to the
    // fixture's.
    MPV_SetErrorCallback(a, &Reports::Record, &perHandle);
    int32_t untouched = 1234;
    // 16 is the first index past the end and -1 the last one before the start. A refused read must
    // leave the caller's variable alone, which is why it begins with a value no condition has.
    EXPECT_EQ(uint32_t(MPV_SetCond(a, 16, 5)), kMpvErrConditionIndex);
    EXPECT_EQ(uint32_t(MPV_GetCond(a, -1, &untouched)), kMpvErrConditionIndex);
    EXPECT_EQ(untouched, 1234);
    EXPECT_EQ(perHandle.codes, (std::vector<uint32_t>{kMpvErrConditionIndex, kMpvErrConditionIndex}));
    MpvErrorRecord info{};
    EXPECT_EQ(MPV_GetErrorInfo(a, &info), 0);
    EXPECT_EQ(uint32_t(info.lastCode), kMpvErrConditionIndex);
    // A report of 0 is stored and calls nobody.
    EXPECT_EQ(MPV_ReportError(a, 0), 0);
    EXPECT_EQ(perHandle.codes.size(), 2u);
    // A destroyed handle reports to the library default.
    EXPECT_EQ(MPV_Destroy(b), 0);
    // Emptied so that the list below holds only the calls with the destroyed handle. Its pointer
    // still leads into the fixture's work area, so the library can look at it and refuse it.
    library.codes.clear();
    EXPECT_EQ(uint32_t(MPV_Destroy(b)), kMpvErrDestroyBadHandle);
    EXPECT_EQ(uint32_t(MPV_SetCond(b, 1, 0)), kMpvErrSetCondBadHandle);
    EXPECT_EQ(uint32_t(MPV_GetCond(b, 1, &untouched)), kMpvErrGetCondBadHandle);
    EXPECT_EQ(uint32_t(MPV_GetErrorInfo(b, &info)), kMpvErrGetErrorInfoBadHandle);
    EXPECT_EQ(library.codes, (std::vector<uint32_t>{kMpvErrDestroyBadHandle, kMpvErrSetCondBadHandle,
                                                    kMpvErrGetCondBadHandle, kMpvErrGetErrorInfoBadHandle}));
    // Re-created, the handle takes the library defaults again.
    MpvHandle* c = MPV_Create();
    // The freed slots are used again, so the new handle has the old address. Its conditions are
    // not the old ones: condition 12 has the library-wide 2 and condition 1 the default.
    EXPECT_EQ(c, b);
    EXPECT_EQ(Cond(c, 12), 2);
    EXPECT_EQ(Cond(c, 1), 1);
    // A second set-up frees every handle and restores the built-in defaults.
    Init(64);
    int made = 0;
    while (MPV_Create())
        ++made;
    EXPECT_EQ(made, 8);
    // Condition 12 had been set to 2 for the whole library; a new set-up brings back 0.
    EXPECT_EQ(Cond(nullptr, 12), 0);
    EXPECT_EQ(uint32_t(MPV_Init(0, area->work.data())), kMpvErrInitArguments);
    EXPECT_EQ(uint32_t(MPV_Init(8, nullptr)), kMpvErrInitArguments);
    EXPECT_NE(std::string(MPV_GetVersionString()).find("Ver.2.108"), std::string::npos);
}

TEST_F(MpvDecoderTest, StartCodeSearchesAndTheirEdges) {
    EXPECT_EQ(MPV_CheckStartCodeTable(), 0);
    const uint8_t seq[] = {0, 0, 1, 0xB3, 9};
    EXPECT_EQ(MPV_SearchDelim(seq, 5, 64), seq);
    // The three prefix bytes end the buffer. Without the fourth byte no class can be known, so
    // even a mask that takes every class finds nothing.
    const uint8_t cut[] = {7, 0, 0, 1};
    EXPECT_EQ(MPV_SearchDelim(cut, 4, -1), nullptr);
    // 0xB9 has class 0, and no mask has a bit in common with 0. Such codes are stepped over by
    // every search.
    const uint8_t class0[] = {0, 0, 1, 0xB9};
    EXPECT_EQ(MPV_SearchDelim(class0, 4, -1), nullptr);
    const uint8_t slice1[] = {0, 0, 1, 1}, slice2[] = {0, 0, 1, 2};
    // The first slice of a picture answers to mask 1 and to mask 2, later slices to mask 1 alone.
    // A search can thereby ask for any slice or for the first one only.
    EXPECT_EQ(MPV_SearchDelim(slice1, 4, 1), slice1);
    EXPECT_EQ(MPV_SearchDelim(slice1, 4, 2), slice1);
    EXPECT_EQ(MPV_SearchDelim(slice2, 4, 1), slice2);
    EXPECT_EQ(MPV_SearchDelim(slice2, 4, 2), nullptr);
    // Zero bytes may come before a start code. The match is at the last two zeros, offset 1, and
    // not at the first zero.
    const uint8_t four[] = {0, 0, 0, 1, 0xB3};
    EXPECT_EQ(MPV_SearchDelim(four, 5, -1), four + 1);
    EXPECT_EQ(MPV_GetStartCodeClass(four + 1), 64);
    // Splitting 10 bytes at 4 leaves a tail of 6. Split at its full size, the chunk leaves an
    // empty tail whose pointer is null instead of one past the end.
    MpvChunk in{four, 10}, head, tail;
    MPV_SplitChunk(&in, 4, &head, &tail);
    EXPECT_EQ(head.size, 4);
    EXPECT_EQ(tail.data, four + 4);
    EXPECT_EQ(tail.size, 6);
    MPV_SplitChunk(&in, 10, &head, &tail);
    EXPECT_EQ(tail.data, nullptr);
    EXPECT_EQ(tail.size, 0);
    // MPV_CanDecodeSequence: a sequence header followed by another start code that is no
    // extension; 0 for MPEG-2 (no plug-in) and when nothing follows.
    const uint8_t mpeg1[] = {0, 0, 1, 0xB3, 1, 2, 0, 0, 1, 0xB8};
    const uint8_t mpeg2[] = {0, 0, 1, 0xB3, 1, 2, 0, 0, 1, 0xB5};
    EXPECT_EQ(MPV_CanDecodeSequence(mpeg1, sizeof mpeg1), 1);
    EXPECT_EQ(MPV_CanDecodeSequence(mpeg2, sizeof mpeg2), 0);
    // Six bytes end just before the second start code, so nothing shows yet which kind of stream
    // it is, and the answer is 0.
    EXPECT_EQ(MPV_CanDecodeSequence(mpeg1, 6), 0);

    // Random buffers with planted start codes: every search and mask as a naive scan says.
    std::mt19937 random(7);
    // The masks are all classes, each class alone, a mixture and 0, which must match nothing.
    const int32_t masks[] = {-1, 1, 2, 4, 8, 16, 32, 64, 128, 0xCC, 0};
    // The last bytes lie on and around the borders between classes: 0x01 and 0xAF are the ends of
    // the slice range, 0x00 and 0xB0 its neighbours.
    const uint8_t codes[] = {0x00, 0x01, 0x02, 0xAF, 0xB0, 0xB2, 0xB3, 0xB5, 0xB7, 0xB8, 0xB9, 0xFF};
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> b(1 + random() % 64);
        // A quarter of the bytes are forced to 0, so that pieces of a prefix and runs of zeros
        // turn up far more often than in plain random data.
        for (uint8_t& v : b)
            v = random() % 4 == 0 ? 0 : uint8_t(random());
        for (int k = int(random() % 3); k > 0; --k) {
            // The place may be close enough to the end for the planted code to be cut, or on top
            // of an earlier one; both are cases the searches must get right.
            const size_t at = random() % b.size();
            const uint8_t plant[] = {0, 0, 1, codes[random() % std::size(codes)]};
            for (size_t j = 0; j < 4 && at + j < b.size(); ++j)
                b[at + j] = plant[j];
        }
        const int32_t mask = masks[random() % std::size(masks)];
        const uint8_t* f = MPV_SearchDelim(b.data(), int32_t(b.size()), mask);
        ASSERT_EQ(f ? f - b.data() : -1, NaiveSearch(b, mask)) << round;
        // The backward search is given the end of the buffer, not its beginning, and must find the
        // last match.
        const uint8_t* g = MPV_SearchDelimBackward(b.data() + b.size(), int32_t(b.size()), mask);
        ASSERT_EQ(g ? g - b.data() : -1, NaiveSearchBackward(b, mask)) << round;
        std::vector<uint8_t> copy(b.size(), 0xEE);
        const uint8_t* end = MPV_CopyToDelim(copy.data(), b.data(), int32_t(b.size()), mask);
        const int64_t n = NaiveSearch(b, mask);
        // The copy takes the start code along, hence the 4. Without a match the whole buffer is
        // copied.
        const size_t copied = n < 0 ? b.size() : size_t(n) + 4;
        ASSERT_EQ(end, b.data() + copied);
        ASSERT_TRUE(std::equal(b.begin(), b.begin() + copied, copy.begin()));
        // The destination was filled with 0xEE; the byte after the copied part must still hold it.
        if (copied < copy.size()) {
            ASSERT_EQ(copy[copied], 0xEE);
        }
        const uint8_t* p = b.data();
        int32_t size = int32_t(b.size()), position = 0;
        // This call has no mask and answers the class of the next start code of any kind. Without
        // one the class is 0 and the position is the length of the buffer.
        const int32_t cls = MPV_NextStartCodeInBuffer(&p, &size, &position);
        const int64_t any = NaiveSearch(b, -1);
        ASSERT_EQ(position, any < 0 ? int32_t(b.size()) : int32_t(any));
        ASSERT_EQ(cls, any < 0 ? 0 : kMpvStartCodeClasses[b[any + 3]]);
    }
}

TEST_F(MpvDecoderTest, StreamJointStepsAndTheDamagedFlag) {
    Init(8);
    MpvHandle* h = MPV_Create();
    ASSERT_NE(h, nullptr);
    const uint8_t plain[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    SjObject* sj = SJMEM_Create(plain, 10);
    ASSERT_NE(sj, nullptr);
    // Nothing is found, so 0 comes back and seven of the ten bytes are used up. The other three
    // have to stay, because more data could complete them to a start code.
    EXPECT_EQ(MPV_SeekStartCode(sj), 0);
    EXPECT_EQ(sj->ops->getNumData(sj, 1), 3) << "the last three bytes may begin a start code";
    sj->ops->destroy(sj);

    const uint8_t gop[] = {9, 9, 0, 0, 1, 0xB8, 1, 0, 0, 1, 0x00, 5};
    sj = SJMEM_Create(gop, sizeof gop);
    int32_t value = 0;
    // The start code lies at offset 2. The joint is left standing on it, so its class can be read
    // again by a peek, and the value is the four bytes as one number, 00 00 01 B8.
    EXPECT_EQ(MPV_SeekStartCodeValue(sj, &value), 8);
    EXPECT_EQ(value, 0x1B8);
    EXPECT_EQ(MPV_PeekStartCodeClass(sj), 8);
    // Taking the four bytes of the group header's code away is needed to move on: the seek stops
    // in front of a start code and would find the same one again.
    EXPECT_EQ(MPV_ConsumeBytesFully(sj, 1, 4), 4);
    EXPECT_EQ(MPV_SkipToStartCode(h, kMpvClassPicture, sj), 0);
    EXPECT_EQ(MPV_PeekStartCodeClass(sj), kMpvClassPicture);
    // The damaged flag: condition 1 = 0 fails at once; otherwise counted as resumed.
    h->damagedFlag = 1;
    MPV_SetCond(h, 1, 0);
    // With condition 1 at 0 the damage ends the search with -2 before anything is looked for. It
    // is counted in the handle and as an error.
    EXPECT_EQ(MPV_SkipToStartCode(h, -1, sj), -2);
    EXPECT_EQ(h->damagedCount, 1);
    EXPECT_EQ(h->error.errorCount, 1);
    MPV_SetCond(h, 1, 1);
    h->damagedFlag = 1;
    // The flag is now counted as resumed and the search goes on, so -3 comes from the search
    // itself running out of data.
    EXPECT_EQ(MPV_SkipToStartCode(h, kMpvClassSequence, sj), -3) << "no sequence header follows";
    EXPECT_EQ(h->error.resumedCount, 1);
    sj->ops->destroy(sj);

    // Picture starts in a buffer and on a joint.
    Reports reports;
    MPV_SetErrorCallback(h, &Reports::Record, &reports);
    // The user data at offset 0 begins no picture; the sequence header at 5 does. Both the buffer
    // form and the joint form must pass over the first.
    const uint8_t data[] = {0, 0, 1, 0xB2, 7, 0, 0, 1, 0xB3};
    MpvChunk chunk{data, int32_t(sizeof data)};
    int32_t offset = -1;
    EXPECT_EQ(MPV_FindPictureStart(h, &chunk, &offset), 0);
    EXPECT_EQ(offset, 5);
    // The buffer now ends before the sequence header. The failed search still gives an offset, the
    // full size, so the caller knows how much it can drop.
    chunk.size = 5;
    EXPECT_EQ(uint32_t(MPV_FindPictureStart(h, &chunk, &offset)), kMpvErrNoPictureStart);
    EXPECT_EQ(offset, 5);
    sj = SJMEM_Create(data, sizeof data);
    EXPECT_EQ(MPV_SkipToPictureStart(h, sj), 0);
    // Four bytes are left: the search stops in front of the start code and does not consume it.
    EXPECT_EQ(sj->ops->getNumData(sj, 1), 4);
    sj->ops->destroy(sj);
    // Only the search in the buffer failed, so this recorder has a single report.
    EXPECT_EQ(reports.codes, std::vector<uint32_t>{kMpvErrNoPictureStart});
}

namespace {

// The extra arguments must begin with "-g" and its value: the test reads the second of them to
// decide which key order to expect.
struct StreamCase {
    const char* name;
    int width, height;
    const char* rate;
    int rateCode;
    std::vector<std::string> extra;
    bool matrices;
};

// 64 rising values, a different one at each place, so a matrix stored in the wrong order cannot
// pass. Base 8 gives 8 to 71 and base 20 gives 20 to 83, in the order ffmpeg takes them, row by
// row.
std::string MatrixArg(int base) {
    std::string s;
    for (int i = 0; i < 64; ++i)
        s += (i ? "," : "") + std::to_string(i == 0 && base == 8 ? 8 : base + i);
    return s;
}

// Picture types in display order: coded order sorted by temporal reference within each GOP.
std::string DisplayOrderTypes(MpvHandle* h, const std::vector<uint8_t>& stream, std::vector<int32_t>* keys) {
    std::string out;
    // Pairs sort by their first member, the temporal reference, and carry the type letter along.
    std::vector<std::pair<int32_t, char>> gop;
    size_t at = 0;
    int32_t lastGops = 0;
    auto flush = [&] {
        std::sort(gop.begin(), gop.end());
        for (auto& p : gop)
            out += p.second;
        gop.clear();
    };
    while (at < stream.size()) {
        // The mask comes to 0x4C, that is classes 64, 8 and 4: a picture may be led by a sequence
        // header, a group header or nothing but its own.
        const uint8_t* start = MPV_SearchDelim(stream.data() + at, int32_t(stream.size() - at), 0xCC & ~128);
        if (!start)
            break;
        MpvChunk chunk{start, int32_t(stream.data() + stream.size() - start)};
        int32_t consumed = 0;
        if (MPV_DecodePicAtr(h, &chunk, &consumed) != 0)
            break;
        // The caller gets 128 bytes, of which the structure is the front part. Copying it out
        // avoids reading a byte array through a pointer of another type.
        uint8_t record[128];
        MPV_GetPicAtr(h, record);
        MpvPicAtr a;
        std::memcpy(&a, record, sizeof a);
        // Temporal references start again in each group, so the pictures of one group have to be
        // written out before those of the next are gathered.
        if (a.gopCount != lastGops) {
            flush();
            lastGops = a.gopCount;
        }
        // The type number picks its letter: 1 is I, 2 P, 3 B and 4 D. The blank at index 0 stands
        // for no valid type.
        gop.push_back({a.temporalReference, " IPBD"[a.pictureCodingType & 7]});
        keys->push_back(a.displayOrderKey);
        // On to the next picture: past the first slice start code.
        at = size_t(start - stream.data()) + size_t(consumed) + 4;
    }
    // No further group comes to trigger the output of the last one.
    flush();
    return out;
}

} // namespace

TEST_F(MpvDecoderTest, HeadersOfFfmpegStreamsAgreeWithFfprobe) {
    Init(8);
    // Frame rate codes 3, 4, 1 and 5 stand for the four rates given. The width of 360 is no
    // multiple of 16, so it needs 23 macroblocks, the last one half outside the picture.
    const StreamCase cases[] = {
        {"qcif", 176, 144, "25", 3, {"-g", "12", "-bf", "2"}, false},
        {"sif", 352, 240, "30000/1001", 4, {"-g", "1"}, false},
        {"odd", 360, 240, "24000/1001", 1, {"-g", "12", "-bf", "2"}, true},
        {"dvd", 720, 480, "30", 5, {"-g", "6", "-bf", "1"}, false},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         "testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                             ":rate=" + c.rate,
                                         "-frames:v", "13", "-c:v", "mpeg1video"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        if (c.matrices) {
            args.insert(args.end(), {"-intra_matrix", MatrixArg(8), "-inter_matrix", MatrixArg(20)});
        }
        args.insert(args.end(), {"-f", "mpeg1video"});
        std::string error;
        const std::vector<uint8_t> stream = VadTest::FfmpegStream(args, &error);
        ASSERT_FALSE(stream.empty()) << error;

        MpvHandle* h = MPV_Create();
        ASSERT_NE(h, nullptr);
        std::vector<int32_t> keys;
        const std::string types = DisplayOrderTypes(h, stream, &keys);
        EXPECT_EQ(h->streamKind, 1);
        EXPECT_EQ(h->picAtr.horizontalSize, c.width);
        EXPECT_EQ(h->picAtr.verticalSize, c.height);
        EXPECT_EQ(h->picAtr.widthInMacroblocks, (c.width + 15) / 16);
        // The address counts from 0 along the rows: 176x144 has 11 * 9 = 99 macroblocks, so the
        // last address is 98.
        EXPECT_EQ(h->lastMacroblockAddress, (c.width + 15) / 16 * ((c.height + 15) / 16) - 1);
        EXPECT_EQ(h->picAtr.frameRateCode, c.rateCode);
        EXPECT_EQ(h->aspectRatio, 1) << "square pixels";

        // ffprobe on the same bytes.
        char path[] = "/tmp/mpvtestXXXXXX";
        // ffprobe is given a file, so the bytes go into one with a unique name; tests running side
        // by side do not meet. It is closed before the command starts and removed as soon as the
        // text is read.
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, stream.data(), stream.size()), ssize_t(stream.size()));
        close(fd);
        const std::string probe = Output(std::string("ffprobe -v error -show_frames -show_streams -of flat ") + path);
        std::remove(path);
        std::string probeTypes;
        // The key with its opening quote is 12 characters long, so the letter stands 12 after the
        // match. ffprobe lists frames in display order, which is why the decoder's types were
        // sorted.
        for (size_t at = 0; (at = probe.find(".pict_type=\"", at)) != std::string::npos; at += 12)
            probeTypes += probe[at + 12];
        EXPECT_EQ(types.size(), 13u);
        EXPECT_EQ(types, probeTypes);
        // ffprobe reports the header's bit_rate value times 400 bit/s.
        EXPECT_NE(probe.find("stream.0.bit_rate=\"" + std::to_string(int64_t(h->bitRate) * 400) + "\""), std::string::npos)
            << "bit_rate value " << h->bitRate;
        EXPECT_NE(probe.find("sample_aspect_ratio=\"1:1\""), std::string::npos);
        EXPECT_NE(probe.find("width=" + std::to_string(c.width)), std::string::npos);
        EXPECT_NE(probe.find("height=" + std::to_string(c.height)), std::string::npos);
        // ffprobe writes rates as fractions, so the plain ones need "/1" before the comparison.
        EXPECT_NE(probe.find(std::string("r_frame_rate=\"") + (std::string(c.rate).find('/') == std::string::npos
                                                                    ? std::string(c.rate) + "/1"
                                                                    : std::string(c.rate)) + "\""),
                  std::string::npos);
        if (c.matrices) {
            // The handle keeps its matrices in the order the transform wants, while the arguments
            // were row by row, so place i has to be looked up through the permutation.
            for (int i = 0; i < 64; ++i) {
                EXPECT_EQ(MPV_GetIntraMatrix(h)[DCT_PermutedIndex(i)], i == 0 ? 8 : 8 + i) << i;
                EXPECT_EQ(MPV_GetNonIntraMatrix(h)[DCT_PermutedIndex(i)], 20 + i) << i;
            }
        } else {
            // Without matrices in the stream the defaults of MPEG-1 hold: 16 everywhere for
            // non-intra blocks, and 8 for the DC of intra blocks.
            EXPECT_EQ(MPV_GetNonIntraMatrix(h)[5], 16);
            EXPECT_EQ(MPV_GetIntraMatrix(h)[0], 8);
        }
        if (c.extra[1] == "12") {
            // Coded order I P B B P B B ...: keys 0x10000, 0x20000, 0x10001, 0x10002, 0x30000 ...
            ASSERT_GE(keys.size(), 5u);
            EXPECT_EQ(keys[0], 0x10000);
            EXPECT_EQ(keys[1], 0x20000);
            EXPECT_EQ(keys[2], 0x10001);
            EXPECT_EQ(keys[3], 0x10002);
        }
        int32_t closed = -1, broken = -1, rate = -1;
        EXPECT_EQ(MPV_GetGopFlags(h, &closed, &broken), 0);
        EXPECT_EQ(MPV_GetBitRate(h, &rate), 0);
        // The call must answer the same value as the attributes of the last headers.
        EXPECT_EQ(rate, h->picAtr.bitRate);
        MPV_Destroy(h);
    }
}

TEST_F(MpvDecoderTest, MpegTwoForgedAndCutHeaders) {
    Init(16);
    MpvHandle* h = MPV_Create();
    Reports reports;
    MPV_SetErrorCallback(h, &Reports::Record, &reports);
    std::string error;
    const std::vector<uint8_t> mpeg2 = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "3", "-c:v", "mpeg2video", "-f", "mpeg2video"},
        &error);
    ASSERT_FALSE(mpeg2.empty()) << error;
    MpvChunk chunk{mpeg2.data(), int32_t(mpeg2.size())};
    int32_t consumed = 0;
    // No plug-in is registered here, so an MPEG-2 stream is recognised but cannot be decoded, and
    // the second call says the same.
    EXPECT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), -1);
    EXPECT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), -1) << "the kind holds";
    EXPECT_EQ(h->streamKind, 2);
    EXPECT_EQ(MPV_CanDecodeSequence(mpeg2.data(), int32_t(mpeg2.size())), 0);
    MPV_Destroy(h);

    // A new handle is needed, since the old one has settled on MPEG-2.
    h = MPV_Create();
    MPV_SetErrorCallback(h, &Reports::Record, &reports);
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "4", "-c:v", "mpeg1video", "-g", "12",
         "-bf", "0", "-f", "mpeg1video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    EXPECT_EQ(MPV_CanDecodeSequence(stream.data(), int32_t(stream.size())), 1);
    // The second picture is a P picture: its forward_f_code set to 0 (forbidden).
    std::vector<uint8_t> forged = stream;
    const uint8_t* first = MPV_SearchDelim(forged.data(), int32_t(forged.size()), kMpvClassPicture);
    ASSERT_NE(first, nullptr);
    // The search starts behind the first picture's start code; from the code itself it would find
    // the same picture again.
    const uint8_t* second = MPV_SearchDelim(first + 4, int32_t(forged.data() + forged.size() - first - 4), kMpvClassPicture);
    ASSERT_NE(second, nullptr);
    const size_t p = size_t(second - forged.data());
    // The type is bits 5 to 3 of the second byte after the start code, following the 10 bits of
    // the temporal reference. The check makes sure that the forged picture has a forward code at
    // all.
    ASSERT_EQ((forged[p + 5] >> 3) & 7, 2) << "a P picture";
    // temporal_reference 10, type 3, vbv_delay 16, then full_pel (1) and f_code (3): bits 29..32
    // after the start code: byte 7 bits 2..0 and byte 8 bit 7.
    forged[p + 7] &= 0xFC;
    forged[p + 8] &= 0x7F;
    MpvChunk whole{forged.data(), int32_t(forged.size())};
    // The first picture is untouched and must decode; only then does the handle have a sequence
    // for the forged one to follow.
    EXPECT_EQ(MPV_DecodePicAtr(h, &whole, &consumed), 0);
    MpvChunk rest{second, int32_t(forged.data() + forged.size() - second)};
    reports.codes.clear();
    EXPECT_EQ(MPV_DecodePicAtr(h, &rest, &consumed), -2);
    EXPECT_EQ(reports.codes, std::vector<uint32_t>{uint32_t(-2)});
    // The size kept is the code minus 1, so the forbidden 0 shows as -1.
    EXPECT_EQ(h->forwardVector.rSize, -1);

    // Every cut of the first picture's headers: nothing read outside the bytes given, a result
    // of 0 (a slice start code is whole), -2 or -3.
    const uint8_t* slice = MPV_SearchDelim(stream.data(), int32_t(stream.size()), kMpvClassSlice);
    ASSERT_NE(slice, nullptr);
    // The four bytes of the slice start code are included, since the headers end only where that
    // code is seen whole.
    const size_t headers = size_t(slice - stream.data()) + 4;
    MPV_Destroy(h);
    for (size_t n = 1; n <= headers; ++n) {
        MpvHandle* cut = MPV_Create();
        ASSERT_NE(cut, nullptr);
        // The cut is copied into a vector of exactly n bytes, so a read past it leaves the
        // allocation and is seen by a memory checker; within the full stream it would go
        // unnoticed.
        std::vector<uint8_t> bytes(stream.begin(), stream.begin() + ptrdiff_t(n));
        MpvChunk c{bytes.data(), int32_t(n)};
        const int32_t r = MPV_DecodePicAtr(cut, &c, &consumed);
        EXPECT_TRUE(r == 0 || r == -2 || r == -3) << n << ": " << r;
        EXPECT_LE(consumed, int32_t(n));
        // One byte less than the whole slice start code is already too little, so success is
        // allowed at the last length alone.
        EXPECT_EQ(r == 0, n == headers) << n;
        MPV_Destroy(cut);
    }
}

// User data after a picture header goes to the caller's buffer (cut to its size); the tags after
// a sequence header set the DC precision, which chooses the dct_dc_size tables per picture.
TEST_F(MpvDecoderTest, UserDataTagsAndThePictureTables) {
    Init(8);
    MpvHandle* h = MPV_Create();
    auto bytes = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // After the start code, 0x0B00F0 is the width 0x0B0 = 176 and the height 0x0F0 = 240 in 12
    // bits each. 0x13 holds aspect ratio 1 and rate code 3, and the low bits of the last byte say
    // that no matrices follow.
    const std::vector<uint8_t> sequence = {0, 0, 1, 0xB3, 0x0B, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    // The layout a tag needs: the name in the first 7 bytes of the user data, the number from byte
    // 16 on, blanks in between. Names must have at least 7 characters, as exactly 7 are copied.
    auto tag = [](const char* name, const char* number) {
        std::vector<uint8_t> t = {0, 0, 1, 0xB2};
        std::vector<uint8_t> body(40, ' ');
        std::memcpy(body.data(), name, 7);
        std::memcpy(body.data() + 16, number, std::strlen(number));
        t.insert(t.end(), body.begin(), body.end());
        return t;
    };
    // Temporal reference 0, type 1 (001 after the two leading zero bits of 0x0F), a delay of
    // sixteen 1 bits, and no extra information.
    const std::vector<uint8_t> picture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
    // 96 bytes of user data after the start code, more than the 64 the buffer takes.
    std::vector<uint8_t> user(100, 0x41);
    user[0] = 0, user[1] = 0, user[2] = 1, user[3] = 0xB2;
    const std::vector<uint8_t> slice = {0, 0, 1, 0x01, 0x10, 0, 0, 0};
    uint8_t buffer[64];
    MPV_SetUserDataBuffer(h, buffer, sizeof buffer);
    const std::vector<uint8_t> one = bytes({sequence, tag("IDCPREC", "1"), picture, user, slice});
    MpvChunk chunk{one.data(), int32_t(one.size())};
    int32_t consumed = 0;
    ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
    // The headers end in front of the slice start code, so the picture call can be given the rest
    // as it is.
    EXPECT_EQ(consumed, int32_t(one.size() - slice.size()));
    EXPECT_EQ(h->dcPrecision, 3);
    EXPECT_EQ(h->picAtr.horizontalSize, 176);
    EXPECT_EQ(h->picAtr.verticalSize, 240);
    EXPECT_EQ(h->lastMacroblockAddress, 11 * 15 - 1);
    const uint8_t* data = nullptr;
    int32_t size = 0;
    MPV_GetUserData(h, &data, &size);
    // The size is what was stored, not what the stream had: 64 of 96 bytes.
    EXPECT_EQ(size, 64);
    EXPECT_EQ(buffer[63], 0x41);
    MPV_SelectPictureTables(h);
    EXPECT_EQ(h->dcSizeLuma, h->tables->dcSizeLuma10);
    // A tag whose number is 0 clears the flag; a sequence header alone clears it too.
    const std::vector<uint8_t> two = bytes({sequence, tag("IDCPREC", "0"), tag("STCCODE", "8"), picture, slice});
    chunk = MpvChunk{two.data(), int32_t(two.size())};
    ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
    EXPECT_EQ(h->dcPrecision, 0);
    EXPECT_EQ(h->stcCode[0], 8);
    // The variable still has the answer of the earlier call; decoding new headers does not reach
    // into the caller's variables, so the size must be asked for again.
    EXPECT_EQ(size, 64);
    MPV_GetUserData(h, &data, &size);
    EXPECT_EQ(size, 0) << "no user data after this picture header";
    MPV_SelectPictureTables(h);
    EXPECT_EQ(h->dcSizeLuma, h->tables->dcSizeLuma7);
    // A tag too near the end of its user data is not read (its number would lie beyond it).
    std::vector<uint8_t> shortTag = {0, 0, 1, 0xB2, 'I', 'D', 'C', 'P', 'R', 'E', 'C', ' ', '9'};
    const std::vector<uint8_t> three = bytes({sequence, shortTag, picture, slice});
    chunk = MpvChunk{three.data(), int32_t(three.size())};
    ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
    // The tag has 9 bytes of user data and its number would begin at byte 16, so the precision
    // stays at what the sequence header set, 0.
    EXPECT_EQ(h->dcPrecision, 0);
    // Reduced decoding reports an eighth of the sizes; the handle keeps the whole ones.
    MPV_SetCond(h, 10, 1);
    uint8_t record[128];
    ASSERT_EQ(MPV_GetPicAtr(h, record), 0);
    MpvPicAtr a;
    std::memcpy(&a, record, sizeof a);
    // 176 / 8 = 22 and 240 / 8 = 30. The macroblock counts follow from the reduced sizes, (22 +
    // 15) / 16 = 2 and (30 + 15) / 16 = 2.
    EXPECT_EQ(a.horizontalSize, 22);
    EXPECT_EQ(a.verticalSize, 30);
    EXPECT_EQ(a.widthInMacroblocks, 2);
    EXPECT_EQ(a.heightInMacroblocks, 2);
    EXPECT_EQ(h->picAtr.horizontalSize, 176);
}

namespace {

// A picture buffer laid out as the engine lays its frames out: 128-aligned planes and pitches,
// with the chroma planes after the luma one.
struct Picture {
    // The pitches are whole macroblocks rounded up to 128: a width of 176 gives 256 for luma and
    // 88 gives 128 for chroma. As both are multiples of 128, so is the size of the allocation,
    // which aligned_alloc asks for.
    int32_t width, height, lumaPitch, chromaPitch, rows;
    uint8_t* base;
    // Rows are the macroblock rows exactly and the Cr plane ends the allocation, so a write past
    // what the decoder may write is caught (under ASan).
    Picture(int32_t w, int32_t h)
        : width(w), height(h), lumaPitch(((w + 15) / 16 * 16 + 127) / 128 * 128),
          chromaPitch(((w + 15) / 16 * 8 + 127) / 128 * 128), rows((h + 15) / 16 * 16),
          memory(static_cast<uint8_t*>(std::aligned_alloc(128, size_t(lumaPitch) * rows + size_t(chromaPitch) * rows)),
                 &std::free) {
        base = memory.get();
        // The fill is a value that tests can recognise: a place that still holds 0x5A was never
        // written.
        std::memset(base, 0x5A, size_t(lumaPitch) * rows + size_t(chromaPitch) * rows);
    }
    // Memory from aligned_alloc goes back through free, so the pointer needs that deleter and not
    // the usual delete.
    std::unique_ptr<uint8_t, void (*)(void*)> memory;
    MpvPlanes Planes() {
        uint8_t* y = base;
        // Each chroma plane has half the rows, so Cb takes the first half of the space behind the
        // luma plane and Cr the second, up to the last byte.
        uint8_t* cb = y + size_t(lumaPitch) * rows;
        uint8_t* cr = cb + size_t(chromaPitch) * rows / 2;
        return MpvPlanes{cb, cr, y, int16_t(chromaPitch), int16_t(lumaPitch)};
    }
    // The visible picture as yuv420p bytes.
    std::vector<uint8_t> Frame() {
        // Only the visible part is copied, without the padding of the pitch or of the last
        // macroblocks. Odd sizes round the chroma planes up, as ffmpeg does.
        std::vector<uint8_t> out;
        MpvPlanes p = Planes();
        for (int r = 0; r < height; ++r)
            out.insert(out.end(), p.y + size_t(r) * lumaPitch, p.y + size_t(r) * lumaPitch + width);
        for (uint8_t* plane : {p.cb, p.cr})
            for (int r = 0; r < (height + 1) / 2; ++r)
                out.insert(out.end(), plane + size_t(r) * chromaPitch, plane + size_t(r) * chromaPitch + (width + 1) / 2);
        return out;
    }
};

// Decodes a whole stream as the engine's adapter does and answers the frames in display order.
std::vector<std::vector<uint8_t>> DecodeStream(MpvHandle* h, const std::vector<uint8_t>& stream, int32_t w, int32_t hgt,
                                               std::vector<int32_t>* results, int32_t planeW = 0, int32_t planeH = 0) {
    // The planes: the picture's size, or the size given (one eighth for reduced decoding).
    const int32_t pw = planeW ? planeW : w, ph = planeH ? planeH : hgt;
    std::vector<std::vector<uint8_t>> out;
    // At most two reference pictures are kept, which is all a B picture needs: the older is its
    // forward and the newer its backward reference.
    std::vector<std::unique_ptr<Picture>> anchors; // older first
    Picture bPicture(pw, ph);
    // A reference picture is shown only when the next one has been decoded, because B pictures
    // coded after it come before it on the screen. Coded I P B B P thus gives I B B P, with the
    // last P still held.
    std::vector<uint8_t> held;
    size_t at = 0;
    while (at < stream.size()) {
        const uint8_t* start = MPV_SearchDelim(stream.data() + at, int32_t(stream.size() - at), 0x4C);
        if (!start)
            break;
        MpvChunk chunk{start, int32_t(stream.data() + stream.size() - start)};
        int32_t consumed = 0;
        if (MPV_DecodePicAtr(h, &chunk, &consumed) != 0)
            break;
        const int32_t type = h->picAtr.pictureCodingType;
        // Headers and picture data are two calls; the second gets what the first has not consumed.
        MpvChunk rest{start + consumed, chunk.size - consumed};
        // The planes hold the stream's announced size; a picture of another size (a damaged
        // sequence header) is refused, as the engine refuses it.
        if (h->picAtr.horizontalSize != w || h->picAtr.verticalSize != hgt) {
            // Moving on by one byte at least makes sure that the search cannot find the refused
            // picture again.
            at = size_t(rest.data - stream.data()) + 1;
            continue;
        }
        MpvFrame frame{};
        int32_t used = 0;
        if (type == 1 || type == 2) {
            // A new buffer for each reference picture, as the two before it may still be read by
            // the decoder. B pictures are never referred to and can share one.
            auto picture = std::make_unique<Picture>(pw, ph);
            if (type == 2 && anchors.empty())
                break;
            if (!anchors.empty())
                frame.forward = anchors.back()->Planes();
            frame.destination = picture->Planes();
            // Not used for prediction in these pictures; the record gets valid planes all the
            // same.
            frame.backward = frame.destination;
            results->push_back(MPV_DecodeFrmMem(h, &rest, &used, &frame));
            if (!held.empty())
                out.push_back(held);
            // The copy is made after the decode call and after the picture held before went out.
            // Done earlier, it would lose a frame or show an empty one.
            held = picture->Frame();
            anchors.push_back(std::move(picture));
            if (anchors.size() > 2)
                anchors.erase(anchors.begin());
        } else if (type == 3 && anchors.size() == 2) {
            // B pictures without two references, as after damage or a cut start, never come here:
            // they are skipped and leave no frame and no result.
            frame.forward = anchors[0]->Planes();
            frame.backward = anchors[1]->Planes();
            frame.destination = bPicture.Planes();
            results->push_back(MPV_DecodeFrmMem(h, &rest, &used, &frame));
            out.push_back(bPicture.Frame());
        }
        // A call that used nothing, or a skipped picture, still moves the position by one byte, so
        // the loop ends on any input.
        at = size_t(rest.data - stream.data()) + size_t(std::max(used, 1));
    }
    // The last reference picture has no successor to push it out.
    if (!held.empty())
        out.push_back(held);
    return out;
}

using VadTest::FfmpegDecode;
using VadTest::Psnr;

} // namespace

TEST_F(MpvDecoderTest, PicturesDecodeAsFfmpegDecodesThem) {
    Init(8);
    // The cases vary what the decoder treats apart: the picture types, the quantiser range from 1
    // to 31, own matrices, several slices, sizes that are no multiple of 16, and sources with
    // nothing moving in them.
    struct Case {
        const char* name;
        int w, h;
        std::vector<std::string> extra;
        const char* source = "testsrc2=";
    } cases[] = {
        {"ipb", 176, 144, {"-g", "12", "-bf", "2"}},
        {"intra", 176, 144, {"-g", "1"}},
        {"nob", 176, 144, {"-g", "12", "-bf", "0"}},
        {"fine", 176, 144, {"-g", "12", "-bf", "2", "-q:v", "1"}},
        {"coarse", 176, 144, {"-g", "12", "-bf", "2", "-q:v", "31"}},
        {"matrices", 176, 144, {"-g", "12", "-bf", "2", "-intra_matrix", MatrixArg(8), "-inter_matrix", MatrixArg(20)}},
        {"slices", 176, 144, {"-g", "12", "-bf", "2", "-slices", "4"}},
        {"odd", 360, 240, {"-g", "12", "-bf", "2"}},
        {"small", 200, 120, {"-g", "12", "-bf", "2"}},
        {"dvd", 720, 480, {"-b:v", "6M", "-g", "15", "-bf", "2"}},
        {"still", 352, 240, {"-g", "12", "-bf", "2"}, "color=c=0x336699:"},
        // Flat 16x16 tiles, intra only: every decoder gives exactly the source.
        {"tiles", 176, 144, {"-g", "1", "-q:v", "1"},
         "cellauto=s=11x9:seed=7,format=gray,scale=176:144:flags=neighbor,format=yuv420p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source;
        // A source ending in '=' or ':' still wants its size and rate; the tiles source is
        // complete and is used as written.
        const std::string input = source.back() == '=' || source.back() == ':'
                                      ? source + "size=" + std::to_string(c.w) + "x" + std::to_string(c.h) + ":rate=25"
                                      : source;
        std::vector<std::string> args = {"-f", "lavfi", "-i", input, "-frames:v", "13", "-c:v", "mpeg1video"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"-f", "mpeg1video"});
        std::string error;
        const std::vector<uint8_t> stream = VadTest::FfmpegStream(args, &error);
        ASSERT_FALSE(stream.empty()) << error;
        const std::vector<uint8_t> reference = FfmpegDecode(stream, c.name, &error);
        ASSERT_FALSE(reference.empty()) << error;

        MpvHandle* h = MPV_Create();
        std::vector<int32_t> results;
        const auto frames = DecodeStream(h, stream, c.w, c.h, &results);
        // Luma plus two planes of a quarter each make 3/2 bytes for each pixel, which is exact
        // because all the sizes used are even.
        const size_t frameBytes = size_t(c.w) * c.h * 3 / 2;
        ASSERT_EQ(reference.size(), frameBytes * 13);
        ASSERT_EQ(frames.size(), 13u);
        for (int32_t r : results)
            EXPECT_EQ(r, 0);
        // Each plane of each frame, and the mean over the stream.
        const size_t lumaBytes = size_t(c.w) * c.h, chromaBytes = size_t((c.w + 1) / 2) * ((c.h + 1) / 2);
        double sum = 0;
        int count = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            size_t offset = 0;
            // The planes are judged one by one, since an error in the small chroma planes would
            // hardly show in a figure for the whole frame.
            for (size_t bytes : {lumaBytes, chromaBytes, chromaBytes}) {
                int largest = 0;
                const double psnr =
                    Psnr(frames[i].data() + offset, reference.data() + i * frameBytes + offset, bytes, &largest);
                EXPECT_GT(psnr, 50.0) << "frame " << i << " plane at " << offset;
                EXPECT_LE(largest, 6) << "frame " << i << " plane at " << offset;
                sum += psnr;
                ++count;
                offset += bytes;
            }
        }
        // The mean has a tighter bound than a single plane: a lone weak plane may fall to 50 dB,
        // but not the stream as a whole.
        EXPECT_GE(sum / count, 60.0);
        // No allowance for rounding here: flat tiles leave nothing to round, so every byte has to
        // agree.
        if (std::string(c.name) == "tiles") {
            for (size_t i = 0; i < frames.size(); ++i) {
                EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), reference.begin() + ptrdiff_t(i * frameBytes)))
                    << "tile frame " << i << " differs";
            }
        }
        MPV_Destroy(h);
    }
}

TEST_F(MpvDecoderTest, FrameRecordChecksAndTheStopFlag) {
    Init(8);
    MpvHandle* h = MPV_Create();
    Reports reports;
    MPV_SetErrorCallback(h, &Reports::Record, &reports);
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "1", "-c:v", "mpeg1video", "-f", "mpeg1video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    MpvChunk chunk{stream.data(), int32_t(stream.size())};
    int32_t consumed = 0;
    ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
    // All the cases below start from this same chunk after one reading of the headers. A refused
    // frame record must not disturb them, for the accepted case comes last.
    MpvChunk rest{stream.data() + consumed, chunk.size - consumed};
    Picture picture(176, 144);
    const MpvPlanes good = picture.Planes();
    // The refused pitches are 0, 100, 16512 and 16320. 16512 is 129 * 128, so it is turned down
    // for its size and not for its alignment. The fourth case has good pitches but gives both
    // chroma planes the same address.
    struct Case {
        int16_t luma, chroma;
        bool sameChroma;
        bool accepted;
    } cases[] = {{0, 128, false, false},    {100, 128, false, false}, {int16_t(16512 - 65536 + 65536), 128, false, false},
                 {256, 128, true, false},   {16320, 128, false, false}, {256, 128, false, true}};
    for (const Case& c : cases) {
        MpvFrame frame{};
        frame.destination = good;
        frame.destination.lumaPitch = c.luma;
        frame.destination.chromaPitch = c.chroma;
        if (c.sameChroma)
            frame.destination.cr = frame.destination.cb;
        if (c.accepted)
            frame.destination = good;
        // Cleared for each case, so that each refusal must bring exactly one report of its own.
        reports.codes.clear();
        int32_t used = 0;
        const int32_t r = MPV_DecodeFrmMem(h, &rest, &used, &frame);
        EXPECT_EQ(r == 0, c.accepted) << c.luma;
        if (!c.accepted) {
            EXPECT_EQ(reports.codes, std::vector<uint32_t>{kMpvErrFrameRecord}) << c.luma;
        }
    }
    // After a stop request nothing is decoded and the planes stay as they were.
    std::memset(picture.base, 0x33, size_t(picture.lumaPitch) * picture.rows);
    ASSERT_EQ(MPV_RequestStop(h), 0);
    MpvFrame frame{};
    frame.destination = good;
    // A value the call must overwrite: a stopped decode reports 0 slices and does not leave the
    // caller's number standing.
    frame.slicesDecoded = 77;
    int32_t used = 0;
    // A stop is no error, so the result is 0; the caller learns of it from the slice count.
    EXPECT_EQ(MPV_DecodeFrmMem(h, &rest, &used, &frame), 0);
    EXPECT_EQ(frame.slicesDecoded, 0);
    EXPECT_EQ(picture.base[0], 0x33);
    EXPECT_EQ(uint32_t(MPV_RequestStop(nullptr)), kMpvErrStopBadHandle);
    // New headers clear the stop: the handle decodes again.
    ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
    EXPECT_EQ(MPV_DecodeFrmMem(h, &rest, &used, &frame), 0);
    EXPECT_GT(frame.slicesDecoded, 0);
    // The first sample must no longer be the fill, which shows that the picture was really
    // written.
    EXPECT_NE(picture.base[0], 0x33);
}

TEST_F(MpvDecoderTest, PredictionKernelsAndBlockOutput) {
    // Kernel 3: the exact four-sample value, not two chained averages.
    const struct {
        uint8_t a, b, c, d, want;
    } four[] = {{0, 1, 0, 0, 0}, {1, 1, 1, 2, 1}, {255, 255, 255, 255, 255}};
    for (const auto& f : four) {
        // The sum of the four plus 2 is divided by 4. For 0 1 0 0 that is 3 / 4 = 0, where
        // averaging twice with rounding up would give 1. For 1 1 1 2 it is 7 / 4 = 1 against 2.
        uint8_t src[2 * 16] = {};
        for (int y = 0; y < 8; ++y)
            src[0] = f.a, src[1] = f.b, src[16] = f.c, src[17] = f.d;
        uint8_t dst[16 * 8] = {};
        kMpvPredictionKernels[3](src, dst, 16, 16, 1);
        EXPECT_EQ(dst[0], f.want);
    }
    // Kernel 10 averages its horizontal half value with what is there.
    uint8_t src[32] = {10, 20}, dst[32] = {100};
    kMpvPredictionKernels[10](src, dst, 16, 16, 1);
    // The half value of 10 and 20 is 15, and 15 with the 100 already there gives (115 + 1) / 2 =
    // 58. Both steps round up.
    EXPECT_EQ(dst[0], 58);
    // The copies write 4 or 8 rows (8 or 16 wide) and nothing else.
    std::vector<uint8_t> s(24 * 24, 7), d(24 * 24, 0);
    // The source is all 7 and the target all 0, so counting the sevens counts the bytes written: 8
    // * 4 = 32 here and 16 * 8 = 128 below.
    kMpvPredictionKernels[0](s.data(), d.data(), 24, 24, 4);
    EXPECT_EQ(std::count(d.begin(), d.end(), 7), 32);
    std::fill(d.begin(), d.end(), 0);
    kMpvPredictionKernels[4](s.data(), d.data(), 24, 24, 8);
    EXPECT_EQ(std::count(d.begin(), d.end(), 7), 128);
    // Store clamps; add clamps the sum; the list ends at a null block.
    alignas(16) int16_t block[64];
    std::fill(std::begin(block), std::end(block), int16_t(-7));
    block[1] = 300;
    uint8_t out[8 * 8];
    std::memset(out, 9, sizeof out);
    // The second entry ends the list. Its null block is the only sign of the end, as no count is
    // passed.
    const MpvBlockListEntry list[] = {{block, out, 8}, {nullptr, nullptr, 0}};
    MPV_StoreBlocks(list, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    std::fill(std::begin(block), std::end(block), int16_t(-20));
    // On samples of 10 the sums are 10 - 20 = -10 and 10 + 250 = 260, one beyond each end of the
    // range.
    block[1] = 250;
    std::memset(out, 10, sizeof out);
    MPV_AddBlocks(list, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
}

namespace {

// A bit string for the coefficient routines: '0'/'1' characters, zeros after.
struct Bits {
    // The 64 bytes leave zeros behind any of the strings used, so a reader that loads whole words
    // ahead stays inside the array.
    std::vector<uint8_t> bytes;
    explicit Bits(const std::string& s) : bytes(64, 0) {
        size_t i = 0;
        for (char c : s) {
            if (c == ' ')
                continue;
            // The first character becomes the highest bit of the first byte, as an MPEG stream is
            // read.
            if (c == '1')
                bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
            ++i;
        }
    }
};

// Everything a block routine needs, set up for one block. The context points at the bench's own
// members, so a bench must stay where it was made and must not be copied.
struct BlockBench {
    DctBitReader reader{};
    DctBlockContext context{};
    alignas(16) float coefficients[64] = {};
    int32_t predictor = 1024;
    int32_t damaged = 0;
    float scale[64];
    uint8_t matrix[64];
    Bits bits;
    int32_t start;
    explicit BlockBench(const std::string& s, int32_t qs = 8, uint8_t w = 16, int32_t type = 1) : bits(s) {
        const MpvVlcTables& t = MPV_GetVlcTables();
        DCT_FillPermutedScaleTable(scale);
        std::fill(std::begin(matrix), std::end(matrix), w);
        reader.start = bits.bytes.data();
        reader.end = bits.bytes.data() + bits.bytes.size();
        // The reader starts with eight bytes already loaded, four in each word, and its pointer
        // behind them. BitsUsed takes these eight off again.
        reader.window = DctLoadWord(reader, reader.start);
        reader.next = DctLoadWord(reader, reader.start + 4);
        reader.pointer = reader.start + 8;
        context.coefficients = coefficients;
        context.matrix = matrix;
        context.quantiserScale = qs;
        // The predictor starts at 1024, which is 128 * 8: the middle grey before the division by
        // 8.
        context.dcPredictor = &predictor;
        context.dcSizeTable = t.dcSizeLuma7;
        context.reader = &reader;
        context.coefTable8 = t.coefTable8;
        // The long codes are split over six tables by their length, and the context wants them in
        // this order.
        const uint8_t* longs[6] = {t.coefLong10, t.coefLong12, t.coefLong13, t.coefLong14, t.coefLong15, t.coefLong16};
        std::copy(std::begin(longs), std::end(longs), context.coefLong);
        context.scanOrder = t.scanOrder[1];
        context.bitMask16 = t.bitMask16;
        context.scaleTable = scale;
        context.pictureType = type;
        context.damagedFlag = &damaged;
    }
    // Bytes passed by the pointer beyond the first load, times 8, plus the bits used up in the
    // current word.
    int32_t BitsUsed() const { return int32_t((reader.pointer - reader.start - 8) * 8 + reader.used); }
    // Takes a scan index and goes through raster order to the place where the float path stores
    // the coefficient.
    float At(int scanIndex) const { return coefficients[DCT_PermutedIndex(kMpvZigZag[scanIndex])]; }
};

} // namespace

TEST_F(MpvDecoderTest, BlockDecodeRoutinesBitsAndValues) {
    Init(8);
    {
        // DC size 0 (100), end of block (10): five bits, predictor unchanged, DC = 1024 / 8.
        BlockBench b("100 10");
        // The result tells where the last coefficient lies; 0 says that the block has its DC
        // alone.
        EXPECT_EQ(DCT_DecodeIntraBlockFloat(&b.context), 0);
        EXPECT_EQ(b.BitsUsed(), 5);
        EXPECT_EQ(b.predictor, 1024);
        EXPECT_EQ(b.coefficients[0], 128.0f);
    }
    {
        // Two codes of one first byte (011 0 and 011 0: run 1 level +1 twice), then end of block.
        // Level 1, scale 8, matrix 16: (2 * 1 * 8 * 16) >> 4 = 16, made odd: 15.
        BlockBench b("100 0110 0110 10");
        // With run 1 twice the coefficients land at scan indices 2 and 4, each time one place
        // being passed over. The result is the stored place of the last one, here with a minus
        // sign.
        EXPECT_EQ(DCT_DecodeIntraBlockFloat(&b.context), -DCT_PermutedIndex(kMpvZigZag[4]));
        EXPECT_FLOAT_EQ(b.At(2), 15.0f * b.scale[DCT_PermutedIndex(kMpvZigZag[2])]);
        EXPECT_FLOAT_EQ(b.At(4), 15.0f * b.scale[DCT_PermutedIndex(kMpvZigZag[4])]);
        // The place passed over between the two must stay 0.
        EXPECT_EQ(b.At(3), 0.0f);
    }
    {
        // 11 1 (level -1) and 11 0 (level +1) at the next two indices, then end of block.
        BlockBench b("100 111 110 10", 1, 24);
        DCT_DecodeIntraBlockFloat(&b.context);
        EXPECT_FLOAT_EQ(b.At(1), -3.0f * b.scale[DCT_PermutedIndex(kMpvZigZag[1])]); // (2*1*24)>>4 = 3
        EXPECT_FLOAT_EQ(b.At(2), 3.0f * b.scale[DCT_PermutedIndex(kMpvZigZag[2])]);
    }
    {
        // Matrix entry 1, scale 1: 0 stored, and the position still counts.
        BlockBench b("100 110 10", 1, 1);
        // The value is (2 * 1 * 1 * 1) >> 4 = 0. The result still names the position, so the block
        // does not count as DC only.
        EXPECT_NE(DCT_DecodeIntraBlockFloat(&b.context), 0);
        EXPECT_EQ(b.At(1), 0.0f);
    }
    {
        // An escape of level 0 in the loop: damaged; as a non-intra first code: stored with factor 1.
        BlockBench loop("100 000001 000000 00000000 00000000 10");
        // Behind the escape and the run of 0 come two bytes of 0, which is the long form of a
        // level and says 0.
        DCT_DecodeIntraBlockFloat(&loop.context);
        EXPECT_EQ(loop.damaged, 1);
        BlockBench first("000001 000000 00000000 00000000 10", 8, 16);
        DCT_DecodeNonIntraBlockFloat(&first.context);
        // The first code of a non-intra block takes another way than the loop and does not refuse
        // the level 0. Both behaviours are pinned here.
        EXPECT_EQ(first.damaged, 0);
        EXPECT_FLOAT_EQ(first.coefficients[0], 7.0f * first.scale[0]); // (1 * 8 * 16) >> 4 = 8 -> 7
    }
    {
        // A run past scan index 63 after the DC: escape run 63 then another coefficient.
        BlockBench b("100 000001 111111 00000001 110 10");
        // From the DC at index 0 a run of 63 leads to 0 + 63 + 1 = 64, one past the last
        // coefficient. The block is then marked as damaged.
        DCT_DecodeIntraBlockFloat(&b.context);
        EXPECT_EQ(b.damaged, 1);
    }
    {
        // Non-intra: a DC only (1s) gives 0; one coefficient at scan index 1 gives its position.
        BlockBench dc("10 10");
        // In a non-intra block the first code may be a single 1 with its sign, here level +1 at
        // index 0. The second "10" is then the end of block.
        EXPECT_EQ(DCT_DecodeNonIntraBlockFloat(&dc.context), 0);
        BlockBench one("011 0 10");
        EXPECT_EQ(DCT_DecodeNonIntraBlockFloat(&one.context), DCT_PermutedIndex(kMpvZigZag[1]));
    }
    {
        // D pictures: routine [0] reads the DC alone.
        BlockBench d("101 111 110", 8, 16, 4); // size 3, differential 7 -> +56
        // Three bits of size and three of differential: six in all. The codes behind them stay
        // unread, since a D picture has no coefficients and no end of block. The differential 7
        // counts 8 times, 56.
        EXPECT_EQ(DCT_DecodeIntraBlockFloat(&d.context), 0);
        EXPECT_EQ(d.BitsUsed(), 6);
        EXPECT_EQ(d.predictor, 1024 + 56);
    }
    {
        // The 11-bit DC: a chrominance size-11 code (ten 1 bits) and eleven bits: 21 bits.
        BlockBench b("1111111111 10000000000 10");
        b.context.dcSizeTable = MPV_GetVlcTables().dcSizeChroma10;
        DCT_DecodeIntraBlockFloatDc11(&b.context);
        // The eleven bits begin with a 1, so the differential is positive and is 1024 as it
        // stands. With the end of block 10 + 11 + 2 = 23 bits are used.
        EXPECT_EQ(b.predictor, 1024 + 1024);
        EXPECT_EQ(b.BitsUsed(), 23);
        // Set 2 stores int16 in raster order: the DC is the predictor itself.
        BlockBench i("100 10");
        alignas(16) int16_t raster[64] = {};
        // This routine writes 16-bit integers, so the bench's float block is exchanged for one of
        // that type, and the scan for the one in raster order. The DC goes in undivided; dividing
        // by 8 is left to the transform.
        i.context.coefficients = raster;
        i.context.scanOrder = MPV_GetVlcTables().scanOrder[2];
        DCT_DecodeIntraBlock(&i.context);
        EXPECT_EQ(raster[0], 1024);
    }
}

// Damaged input never reads or writes outside the buffers (run under ASan): every cut of a short
// stream, random byte flips, and a program stream fed as if it were elementary.
TEST_F(MpvDecoderTest, DamagedStreamsStayInsideTheirBuffers) {
    Init(8);
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "4", "-c:v", "mpeg1video", "-g", "12", "-bf", "1",
         "-f", "mpeg1video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    auto decode = [&](const std::vector<uint8_t>& bytes) {
        MpvHandle* h = MPV_Create();
        // Mode 3 both fills and marks lost macroblocks, so concealment runs on the damaged
        // pictures too and is watched along with the decoding.
        MPV_SetCond(h, 12, 3);
        std::vector<int32_t> results;
        // The results are not looked at: any outcome will do as long as the memory outside the
        // buffers is left alone and the call returns.
        DecodeStream(h, bytes, 96, 64, &results);
        MPV_Destroy(h);
    };
    // Steps of 7 bytes keep the number of cuts small and still move the cut through all bit
    // positions of the syntax.
    for (size_t n = 1; n < stream.size(); n += 7)
        decode(std::vector<uint8_t>(stream.begin(), stream.begin() + ptrdiff_t(n)));
    std::mt19937 random(11);
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> bytes = stream;
        // The limit is drawn again on each pass, which gives one to four changes. The number XORed
        // in is never 0, so each of them really changes its byte.
        for (int k = 0; k < 1 + int(random() % 4); ++k)
            bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
        decode(bytes);
    }
    // A program stream has pack and packet headers between the pieces of video, start codes the
    // decoder does not expect in the middle of a picture.
    const std::vector<uint8_t> program = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "4", "-c:v", "mpeg1video", "-f", "mpeg"}, &error);
    ASSERT_FALSE(program.empty()) << error;
    decode(program);
}

// A slice lost from the first I picture: each concealment mode fills (or leaves) the gap.
TEST_F(MpvDecoderTest, LostSliceUnderEachConcealmentMode) {
    Init(8);
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "color=c=gray:size=176x144:rate=25", "-frames:v", "1", "-c:v", "mpeg1video", "-g", "1",
         "-slices", "3", "-f", "mpeg1video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    // Cut out the second slice.
    std::vector<const uint8_t*> slices;
    // Gathers the starts of all slices. The step of 4 goes over the code just found, which the
    // next search would otherwise return again.
    for (const uint8_t* p = stream.data(); (p = MPV_SearchDelim(p, int32_t(stream.data() + stream.size() - p), 1));
         p += 4)
        slices.push_back(p);
    ASSERT_GE(slices.size(), 3u);
    // Everything up to the second slice is joined to everything from the third one on, so the
    // picture stays well-formed but lacks the rows in between.
    std::vector<uint8_t> cut(stream.data(), slices[1]);
    cut.insert(cut.end(), slices[2], stream.data() + stream.size());
    for (int mode = 0; mode < 5; ++mode) {
        SCOPED_TRACE(mode);
        MpvHandle* h = MPV_Create();
        // Modes 0 to 3 are passed as they are; the fifth round uses a number outside the table and
        // must behave like mode 0.
        MPV_SetCond(h, 12, mode == 4 ? 9 : mode); // 9: outside the table, acts as 0
        std::vector<int32_t> results;
        const auto frames = DecodeStream(h, cut, 176, 144, &results);
        ASSERT_EQ(frames.size(), 1u);
        const std::vector<uint8_t>& f = frames[0];
        const uint8_t* y = f.data();
        const uint8_t* cb = f.data() + 176 * 144;
        // The lost slice's rows: the picture's middle third of macroblock rows (rows 3 to 5).
        const int gapRow = 4 * 16 + 8, gapChromaRow = gapRow / 2;
        const int mode0 = mode == 4 ? 0 : mode;
        // Modes 1 and 3 fill the gap from above. The picture is plain grey, so a filled sample
        // must equal one in the decoded top part.
        if (mode0 == 1 || mode0 == 3) {
            EXPECT_EQ(y[gapRow * 176 + 40], y[10 * 176 + 40]) << "filled from the line above";
        } else {
            EXPECT_EQ(y[gapRow * 176 + 40], 0x5A) << "the gap keeps what the planes held";
        }
        // The mark: w = (w & 0xDC..) + (((w >> 1) & 0x7F..) ^ 0x6E..): 128 -> 174, 0x5A -> 155.
        const uint8_t expectCb = mode0 == 3 ? 174 : mode0 == 2 ? 155 : mode0 == 1 ? 128 : 0x5A;
        // Mode 1 fills only and gives 128, mode 3 marks the filled 128, mode 2 marks the old 0x5A,
        // and mode 0 leaves it. For 128 the mark is 0x80 + (0x40 ^ 0x6E) = 0x80 + 0x2E = 174.
        EXPECT_EQ(cb[gapChromaRow * 88 + 20], expectCb);
        EXPECT_EQ(cb[2 * 88 + 20], 128) << "decoded macroblocks keep their samples";
        EXPECT_GE(h->error.errorCount, 0);
        MPV_Destroy(h);
    }
}

TEST(MpvIntegerIdct, DcOnlyAndFullTransformVectors) {
    alignas(16) int16_t in[64], out[64];
    // DC-only: DC / 8 rounded half away from zero, in all 64 samples.
    const struct {
        int16_t dc, want;
    } dcOnly[] = {{100, 13}, {-100, -13}, {4, 1}, {-4, -1}, {3, 0}, {-12, -2}, {-32768, -4096}};
    for (const auto& c : dcOnly) {
        // The other 63 inputs hold junk: with the flag 0 they must not be read, whatever they are.
        std::fill(std::begin(in), std::end(in), int16_t(55));
        in[0] = c.dc;
        MPV_IdctBlockSse2(in, out, 0);
        EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [&](int16_t v) { return v == c.want; })) << c.dc;
    }
    // The full transform of a lone DC: rows of their own values.
    auto rowsOf = [&](int16_t dc) {
        // With the flag 1 the same lone DC goes through all the steps of the transform and picks
        // up their rounding, so the rows may differ by 1 where the short way gives one value.
        std::fill(std::begin(in), std::end(in), int16_t(0));
        in[0] = dc;
        MPV_IdctBlockSse2(in, out, 1);
        std::vector<int16_t> rows;
        for (int r = 0; r < 8; ++r) {
            for (int x = 1; x < 8; ++x)
                EXPECT_EQ(out[8 * r + x], out[8 * r]) << "row " << r << " is constant";
            rows.push_back(out[8 * r]);
        }
        return rows;
    };
    // 100 / 8 is 12.5, right between two values, and the rounding of each row decides which one it
    // gets. 8 and 2047 are not that close to a half, so their rows agree.
    EXPECT_EQ(rowsOf(100), (std::vector<int16_t>{13, 13, 12, 12, 12, 13, 12, 12}));
    EXPECT_EQ(rowsOf(-100), (std::vector<int16_t>{-12, -12, -13, -13, -13, -12, -13, -13}));
    EXPECT_EQ(rowsOf(8), std::vector<int16_t>(8, 1));
    EXPECT_EQ(rowsOf(2047), std::vector<int16_t>(8, 256));
    EXPECT_EQ(rowsOf(-2048), std::vector<int16_t>(8, -256));
    // An eighth of 32767 would be about 4096, but the 16-bit steps saturate on the way and the
    // output stops at 1023. Dequantised coefficients do not get that large.
    EXPECT_EQ(rowsOf(32767), std::vector<int16_t>(8, 1023));
    EXPECT_EQ(rowsOf(-32768), std::vector<int16_t>(8, -1024));
    EXPECT_EQ(rowsOf(0), std::vector<int16_t>(8, 0));
    // One coefficient 100 at horizontal frequency 1: the same row everywhere; at vertical
    // frequency 1 the same sequence down every column. In place equals out of place.
    const int16_t wave[8] = {17, 15, 10, 3, -3, -10, -15, -17};
    std::fill(std::begin(in), std::end(in), int16_t(0));
    // The input is in raster order: index 1 is the second coefficient of the top row, and index 8
    // below is the first of the second row.
    in[1] = 100;
    MPV_IdctBlockSse2(in, out, 1);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out[8 * r + x], wave[x]) << r << "," << x;
    std::fill(std::begin(in), std::end(in), int16_t(0));
    in[8] = 100;
    // Input and output are the same array here; the transform may not write a result before it has
    // read what it still needs.
    MPV_IdctBlockSse2(in, in, 1);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(in[8 * r + x], wave[r]) << r << "," << x;
    // The DC-only value writes element 0 alone.
    std::fill(std::begin(out), std::end(out), int16_t(77));
    in[0] = 100;
    // This routine gives the value back as well as storing it, and leaves the filling of the other
    // samples to its caller.
    EXPECT_EQ(MPV_IdctDcValue(in, out, 1), 13);
    EXPECT_EQ(out[0], 13);
    EXPECT_EQ(out[1], 77);
}

// The SSE2 transform against the lane-by-lane form on random blocks: dequantised ranges, sparse
// blocks, the whole int16 range (where sums wrap and steps saturate), out of place and in place.
TEST(MpvIntegerIdct, VectorFormEqualsTheLaneByLaneForm) {
    std::mt19937 random(1180);
    alignas(16) int16_t in[64], want[64], got[64];
    for (int round = 0; round < 200000; ++round) {
        // Four kinds of blocks take turns: 12-bit values, blocks with mostly zeros, any 16-bit
        // values, and values within 3 of the two ends, where saturation happens most.
        const int kind = round % 4;
        for (int16_t& v : in) {
            if (kind == 0)
                v = int16_t(int32_t(random() % 4096) - 2048);
            else if (kind == 1)
                v = random() % 8 == 0 ? int16_t(int32_t(random() % 511) - 255) : int16_t(0);
            else if (kind == 2)
                v = int16_t(random());
            else
                v = random() % 2 ? int16_t(32767 - int32_t(random() % 4)) : int16_t(-32768 + int32_t(random() % 4));
        }
        // Each 17th block takes the DC-only way. As 17 and 4 have no common factor, all four kinds
        // come by there too.
        const int32_t flag = round % 17 == 0 ? 0 : 1;
        MPV_IdctBlockScalar(in, want, flag);
        MPV_IdctBlockSse2(in, got, flag);
        ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "round " << round;
        // The in-place run has to come last, because it destroys the input that the other two
        // need.
        MPV_IdctBlockSse2(in, in, flag);
        ASSERT_EQ(std::memcmp(want, in, sizeof want), 0) << "in place, round " << round;
    }
}

// The integer path on ffmpeg's streams: the same bounds as the float path.
TEST_F(MpvDecoderTest, IntegerPathDecodesAsFfmpegDecodes) {
    Init(8);
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "13", "-c:v", "mpeg1video", "-g", "12",
         "-bf", "2", "-f", "mpeg1video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    const std::vector<uint8_t> reference = FfmpegDecode(stream, "integer", &error);
    ASSERT_FALSE(reference.empty()) << error;
    MpvHandle* h = MPV_Create();
    // Value 2 of condition 11 asks for the integer transform; it is set before the first headers,
    // so the whole stream goes that way.
    MPV_SetCond(h, 11, 2);
    std::vector<int32_t> results;
    const auto frames = DecodeStream(h, stream, 176, 144, &results);
    ASSERT_EQ(frames.size(), 13u);
    const size_t frameBytes = 176 * 144 * 3 / 2;
    for (size_t i = 0; i < frames.size(); ++i) {
        int largest = 0;
        // One figure for the whole frame, with all three planes together, where the float test
        // looks at each plane.
        const double psnr = Psnr(frames[i].data(), reference.data() + i * frameBytes, frameBytes, &largest);
        EXPECT_GT(psnr, 50.0) << "frame " << i;
        EXPECT_LE(largest, 6) << "frame " << i;
    }
}

// The integer transform through the IEEE 1180 procedure: its arithmetic is fixed, so the figures
// are what it gives; they are within that standard's limits.
TEST(MpvIntegerIdct, MeetsTheIeee1180Limits) {
    DCT_Init();
    // The three value ranges of the procedure, each with both signs: 10000 blocks for every one of
    // the six runs.
    for (const auto& range : {std::pair{256, 255}, std::pair{5, 5}, std::pair{300, 300}}) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(range.first) + " sign " + std::to_string(sign));
            const Rediduduv::Test::Ieee1180Figures f = Rediduduv::Test::RunIeee1180(
                range.first, range.second, sign, 10000, [](const int16_t coefficients[64], int16_t out[64]) {
                    // The vector code wants its blocks aligned to 16 bytes, which the arrays
                    // passed in need not be, so it works on aligned copies.
                    alignas(16) int16_t in[64], samples[64];
                    std::copy(coefficients, coefficients + 64, in);
                    MPV_IdctBlockSse2(in, samples, 1);
                    std::copy(std::begin(samples), std::end(samples), out);
                });
            EXPECT_TRUE(Rediduduv::Test::MeetsIeee1180(f))
                << "peak " << f.peak << " square " << f.worstSquare << "/" << f.overallSquare << " mean "
                << f.worstMean << "/" << f.overallMean;
        }
    }
}

namespace {

// A plug-in that records every call the library forwards.
struct FakePlugin {
    // The table holds plain function pointers, and a lambda becomes one only without captures.
    // What the entries share therefore sits in function statics, which live on between tests and
    // have to be reset by them.
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    static int32_t& HeadersResult() {
        static int32_t r = 0;
        return r;
    }
    static MpvPluginTable Table() {
        MpvPluginTable t{};
        t.init = [](int32_t count, void* work, int32_t size) -> int32_t {
            Calls().push_back("init " + std::to_string(count) + " " + std::to_string(size) + (work ? "" : " null"));
            return 0;
        };
        t.finish = [] { Calls().push_back("finish"); };
        // The address of a static integer serves as the object: it is not null and the library
        // only has to hand it back. Nothing may look inside it.
        t.create = [](void*) -> M2vContext* {
            Calls().push_back("create");
            static int object;
            return reinterpret_cast<M2vContext*>(&object);
        };
        t.destroy = [](M2vContext* p) -> int32_t {
            Calls().push_back(p ? "destroy" : "destroy null");
            return 0;
        };
        t.setCond = [](M2vContext* p, int32_t i, int32_t v) -> int32_t {
            Calls().push_back(std::string("cond ") + (p ? "handle " : "null ") + std::to_string(i) + "=" + std::to_string(v));
            return v;
        };
        t.requestStop = [](M2vContext*) -> int32_t {
            Calls().push_back("stop");
            return 0;
        };
        t.decodeHeaders = [](M2vContext*, SjObject*) -> int32_t {
            Calls().push_back("headers");
            return HeadersResult();
        };
        t.setUserDataSink = [](M2vContext*, int32_t, SjObject*, MpvUserDataCallback, void*) -> int32_t { return 0; };
        t.setUserDataBuffer = [](M2vContext*, uint8_t*, int32_t) -> int32_t { return 0; };
        t.getUserData = [](M2vContext*, uint8_t**, int32_t* length) -> int32_t {
            *length = 5;
            return 0;
        };
        // The record is cleared first, so all the attributes but the two set here are 0. The width
        // differs from the stream's, which shows whose answer the library used.
        t.getPicAtr = [](M2vContext*, uint8_t record[128]) -> int32_t {
            std::memset(record, 0, 128);
            MpvPicAtr a{};
            a.horizontalSize = 640;
            a.plugin16 = 1;
            std::memcpy(record, &a, sizeof a);
            return 0;
        };
        t.getBitRate = [](M2vContext*, int32_t* r) -> int32_t {
            *r = 1234;
            return 0;
        };
        t.getVbvInfo = [](M2vContext*, int32_t* bytes, int32_t* delay, int32_t* third) -> int32_t {
            *bytes = 4095;
            *delay = 7;
            *third = 99;
            return 0;
        };
        t.getGopFlags = [](M2vContext*, int32_t* c, int32_t* b) -> int32_t {
            *c = 1, *b = 0;
            return 0;
        };
        t.decodeFrm = [](M2vContext*, SjObject*, MpvFrame*) -> int32_t {
            Calls().push_back("picture");
            return -77; // not seen by the library
        };
        // This field, and not the function pointers, marks the table as filled.
        t.registered = 1;
        return t;
    }
};

} // namespace

TEST_F(MpvDecoderTest, PluginTakesOverMpegTwoStreams) {
    // The empty table: no object, nothing called.
    Init(8);
    MpvHandle* plain = MPV_Create();
    EXPECT_EQ(plain->pluginObject, nullptr);
    EXPECT_EQ(MPV_IsPluginRegistered(), 0);
    MPV_Destroy(plain);

    FakePlugin::Calls().clear();
    // The table has to be in place before the set-up that follows, which is where the library
    // calls the plug-in's init.
    MPV_GetPluginTable() = FakePlugin::Table();
    // Takes the plug-in out again on every way out of the test, a failed ASSERT included. Left in
    // the library-wide table, it would turn up in later tests.
    struct Unregister {
        ~Unregister() { MPV_GetPluginTable() = MpvPluginTable{}; }
    } unregister;
    Init(8);
    MpvHandle* h = MPV_Create();
    // A setting for the whole library goes to the plug-in with a null object, one for a handle
    // goes with the handle's object.
    MPV_SetCond(nullptr, 3, 4);
    MPV_SetCond(h, 2, 9);
    std::string error;
    const std::vector<uint8_t> mpeg2 = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "3", "-c:v", "mpeg2video", "-f", "mpeg2video"},
        &error);
    ASSERT_FALSE(mpeg2.empty()) << error;
    // The same kind of stream is refused without a plug-in; now the answer is 1.
    EXPECT_EQ(MPV_CanDecodeSequence(mpeg2.data(), int32_t(mpeg2.size())), 1);
    MpvChunk chunk{mpeg2.data(), int32_t(mpeg2.size())};
    int32_t consumed = 0;
    EXPECT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
    // The plug-in's values answer the library's queries; 4095 VBV bytes give a size of 1.
    EXPECT_EQ(h->picAtr.horizontalSize, 640);
    int32_t bytes = 0, delay = 0, occupancy = 0;
    MPV_GetVbvInfo(h, &bytes, &delay, &occupancy);
    // The size is given in units of 2048 bytes, rounded down: 4095 / 2048 = 1, which reads back as
    // 2048 bytes.
    EXPECT_EQ(bytes, 2048);
    EXPECT_EQ(delay, 7);
    const uint8_t* data = nullptr;
    int32_t size = 0;
    MPV_GetUserData(h, &data, &size);
    EXPECT_EQ(size, 5);
    Picture picture(176, 144);
    MpvFrame frame{};
    frame.destination = picture.Planes();
    int32_t used = 0;
    // The plug-in answered -77, and the call still gives 0.
    EXPECT_EQ(MPV_DecodeFrmMem(h, &chunk, &used, &frame), 0);
    MPV_RequestStop(h);
    // A plug-in result of 1 for the headers is passed on to the caller as -2, and set back to 0 at
    // once because it is shared.
    FakePlugin::HeadersResult() = 1;
    EXPECT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), -2);
    FakePlugin::HeadersResult() = 0;
    MPV_Destroy(h);
    MPV_Finish();
    // The order is part of the contract: init before create, destroy before finish. The size is
    // 256 * 8192 + 128 = 2097280 bytes. Queries for attributes, buffer and user data are not
    // recorded, so they do not appear.
    EXPECT_EQ(FakePlugin::Calls(),
              (std::vector<std::string>{"init 256 2097280", "create", "cond null 3=4", "cond handle 2=9", "headers",
                                        "picture", "stop", "headers", "destroy", "finish"}));
}

// One-eighth decoding: each 8x8 block becomes its mean, so an intra picture comes out as the
// block means of the full decode (within 1: the means are rounded once more).
TEST_F(MpvDecoderTest, OneEighthPicturesAreTheBlockMeans) {
    Init(8);
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=352x240:rate=25", "-frames:v", "13", "-c:v", "mpeg1video", "-g", "12",
         "-bf", "2", "-f", "mpeg1video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    MpvHandle* full = MPV_Create();
    std::vector<int32_t> results;
    const auto frames = DecodeStream(full, stream, 352, 240, &results);
    MPV_Destroy(full);
    MpvHandle* h = MPV_Create();
    MPV_SetCond(h, 10, 1);
    // Only the planes shrink to 44x30. The size compared with the headers stays 352x240, since the
    // handle keeps the full size in reduced decoding.
    const auto reduced = DecodeStream(h, stream, 352, 240, &results, 44, 30);
    ASSERT_EQ(reduced.size(), frames.size());
    for (int32_t r : results)
        EXPECT_EQ(r, 0);
    // The first frame is the I picture: every reduced sample within 1 of its block's mean.
    auto mean = [](const std::vector<uint8_t>& f, size_t offset, int stride, int bx, int by) {
        // The mean is rounded to the nearest integer by adding half of 64. The offset chooses the
        // plane, the stride its row length in the packed frame, 352 for luma and 176 for chroma.
        int sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                sum += f[offset + size_t(by * 8 + y) * stride + bx * 8 + x];
        return (sum + 32) / 64;
    };
    const std::vector<uint8_t>& a = frames[0];
    const std::vector<uint8_t>& b = reduced[0];
    int worst = 0;
    for (int by = 0; by < 30; ++by)
        for (int bx = 0; bx < 44; ++bx)
            worst = std::max(worst, std::abs(int(b[size_t(by) * 44 + bx]) - mean(a, 0, 352, bx, by)));
    // The offsets of the first chroma plane behind the luma in either frame. It has 22x15 reduced
    // samples, one for each of its blocks.
    const size_t chroma = 352 * 240, reducedChroma = 44 * 30;
    for (int by = 0; by < 15; ++by)
        for (int bx = 0; bx < 22; ++bx)
            worst = std::max(worst, std::abs(int(b[reducedChroma + size_t(by) * 22 + bx]) - mean(a, chroma, 176, bx, by)));
    EXPECT_LE(worst, 1);
    // Reported sizes: the frame record's copy says 44 x 30 with the full size's 22 x 15 macroblocks.
    uint8_t record[128];
    MPV_GetPicAtr(h, record);
    MpvPicAtr attributes;
    std::memcpy(&attributes, record, sizeof attributes);
    // Reported is the size of the planes the caller gets; the handle's own attributes still have
    // the stream's.
    EXPECT_EQ(attributes.horizontalSize, 44);
    EXPECT_EQ(attributes.verticalSize, 30);
    EXPECT_EQ(h->picAtr.horizontalSize, 352);
}

// Slices shared out to the worker pool give the same pictures and counts as serial decoding,
// whatever the processor mask.
TEST_F(MpvDecoderTest, ParallelSlicesEqualSerialDecoding) {
    Init(16);
    std::string error;
    for (const char* slices : {"1", "8"}) {
        SCOPED_TRACE(slices);
        const std::vector<uint8_t> stream = VadTest::FfmpegStream(
            {"-f", "lavfi", "-i", "testsrc2=size=352x240:rate=25", "-frames:v", "13", "-c:v", "mpeg1video", "-g", "12",
             "-bf", "2", "-slices", slices, "-f", "mpeg1video"},
            &error);
        ASSERT_FALSE(stream.empty()) << error;
        std::vector<std::vector<uint8_t>> serial;
        // Mask 0 means serial decoding and has to be first, for its frames are what the other
        // masks are compared with. The masks allow no worker, one, three and all seven.
        for (int32_t mask : {0, 1, 0x7, 0x7F}) {
            SCOPED_TRACE(mask);
            MpvHandle* h = MPV_Create();
            ASSERT_NE(h, nullptr);
            MPV_SetCond(h, 13, mask);
            std::vector<int32_t> results;
            const auto frames = DecodeStream(h, stream, 352, 240, &results);
            for (int32_t r : results)
                EXPECT_EQ(r, 0);
            // The frames could agree while slices were concealed in the same way each time; a
            // count of 0 rules that out.
            EXPECT_EQ(h->error.errorCount, 0);
            if (mask == 0)
                serial = frames;
            else
                EXPECT_TRUE(frames == serial) << "pictures differ from serial decoding";
            MPV_Destroy(h);
        }
    }
    EXPECT_GE(MPV_GetProcessorCount(), 1);
}

TEST_F(MpvDecoderTest, WorkerMaskMapping) {
    Init(8);
    MpvHandle* h = MPV_Create();
    // The handle keeps the context as an untyped pointer, and the mask functions want its real
    // type.
    auto* context = static_cast<MpvSliceContext*>(h->sliceContext);
    ASSERT_GE(MPV_GetProcessorCount(), 2) << "the pool needs two processors; CI machines have them";
    ASSERT_NE(context, nullptr);
    // One processor is left to the thread that calls the decoder, and there are never more than
    // seven workers. On four processors the limit is 3.
    const int32_t limit = std::min(MPV_GetProcessorCount() - 1, 7);
    MPV_SetWorkerCpuMask(context, 0x7F);
    int taking = 0;
    // An index of 32 or more lies beyond a 32-bit mask and stands for a worker that takes no jobs.
    for (int k = 0; k < 7; ++k)
        taking += MPV_GetWorkerProcessorIndex(k) < 32;
    EXPECT_EQ(taking, std::min(limit, 7));
    MPV_SetWorkerCpuMask(context, 0x1);
    // Bit 0 belongs to worker 0, so with a mask of 1 that one works and the next is idle.
    EXPECT_EQ(MPV_GetWorkerProcessorIndex(0), 0);
    EXPECT_GE(MPV_GetWorkerProcessorIndex(1), 32);
    MpvWorkerThreadSetting settings[9] = {};
    for (auto& s : settings)
        s = MpvWorkerThreadSetting{0x5a5a5a5a, 0x5a5a5a5a, 0};
    // Nine settings are offered and seven taken, one for each worker the pool can have.
    EXPECT_EQ(MPV_SetThreadParameters(9, settings), 7);
    // More destroys than creates keep the use count at 0.
    const int32_t uses = MPV_GetWorkerPoolUses();
    EXPECT_GE(uses, 1);
}

// A stop request from another thread at any moment: the decode returns, no worker is left in a
// job, and after new headers the handle decodes the next picture whole.
TEST_F(MpvDecoderTest, StopFromAnotherThreadDuringParallelDecoding) {
    Init(16);
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=352x240:rate=25", "-frames:v", "1", "-c:v", "mpeg1video", "-slices", "8",
         "-f", "mpeg1video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    MpvHandle* serial = MPV_Create();
    std::vector<int32_t> results;
    // The picture decoded without workers and without a stop is what every later run has to reach
    // again.
    const auto whole = DecodeStream(serial, stream, 352, 240, &results);
    MPV_Destroy(serial);
    MpvHandle* h = MPV_Create();
    MPV_SetCond(h, 13, 0x7F);
    std::mt19937 random(5);
    for (int run = 0; run < 200; ++run) {
        // The delay is drawn before the thread starts and read by it through a reference; the join
        // further down comes before the variable goes out of scope.
        const int delay = int(random() % 400);
        std::thread stopper([&] {
            // The fence keeps the compiler from dropping the empty loop, and costs no time of its
            // own.
            for (int i = 0; i < delay * 50; ++i)
                std::atomic_signal_fence(std::memory_order_seq_cst); // a random moment, not a wait
            MPV_RequestStop(h);
        });
        // What this decode gives is not checked. Depending on the moment it may be whole, partly
        // done or empty; it only has to return.
        DecodeStream(h, stream, 352, 240, &results);
        // The stopper must be finished before the next decode begins. A late request would
        // otherwise hit the picture that has to come out whole.
        stopper.join();
        // The next headers clear the stop: the picture decodes whole.
        const auto again = DecodeStream(h, stream, 352, 240, &results);
        ASSERT_TRUE(again == whole) << "run " << run;
    }
    MPV_Destroy(h);
}

// Pictures written bit by bit: a D picture (DC values only, end_of_macroblock bits), the 11-bit
// DC precision after an "IDCPREC" tag, and a picture whose data ends before its last macroblock.
TEST_F(MpvDecoderTest, WrittenPicturesDcOnlyPrecisionAndEarlyEnds) {
    Init(8);
    auto decode = [](MpvHandle* h, const std::vector<uint8_t>& bytes, Picture* picture, int32_t* result) {
        MpvChunk chunk{bytes.data(), int32_t(bytes.size())};
        int32_t consumed = 0;
        EXPECT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
        MpvChunk rest{bytes.data() + consumed, chunk.size - consumed};
        MpvFrame frame{};
        frame.destination = picture->Planes();
        // The references are the destination itself: none of these pictures predicts from another,
        // but the record then has valid planes throughout.
        frame.backward = frame.destination;
        frame.forward = frame.destination;
        int32_t used = 0;
        *result = MPV_DecodeFrmMem(h, &rest, &used, &frame);
        return frame;
    };
    {
        // D picture, one macroblock: Y0 size 2 +3 (x8: 1048 -> 131), Y1 size 0 (131), Y2 size 1
        // -1 (1040 -> 130), Y3 size 0 (130), Cb and Cr size 0 (128), then end_of_macroblock 1.
        Rediduduv::Test::MpegBitWriter w;
        w.Sequence(16, 16);
        w.Picture(4);
        w.Slice(1, 8);
        w.Bits("1 1  01 11  100  00 0  100  00  00  1");
        // The end code closes the last slice, so the decoder meets a start code behind the
        // macroblock and not the end of the data.
        w.StartCode(0xB7);
        MpvHandle* h = MPV_Create();
        Picture picture(16, 16);
        int32_t result = -99;
        decode(h, w.Finish(), &picture, &result);
        EXPECT_EQ(result, 0);
        const MpvPlanes p = picture.Planes();
        // One sample from each luma block: top left, top right, bottom left, and the last column
        // for the bottom right. The two chroma samples are opposite corners of their blocks.
        EXPECT_EQ(p.y[0], 131);
        EXPECT_EQ(p.y[8], 131);
        EXPECT_EQ(p.y[8 * p.lumaPitch], 130);
        EXPECT_EQ(p.y[8 * p.lumaPitch + 15], 130);
        EXPECT_EQ(p.cb[0], 128);
        EXPECT_EQ(p.cr[7 * p.chromaPitch + 7], 128);
        MPV_Destroy(h);
    }
    {
        // "IDCPREC" 1 after the sequence header: an I picture's DC takes the 10-bit size table
        // and its differential unscaled: size 3 +7 gives 1031, 128.875, rounded to 129.
        Rediduduv::Test::MpegBitWriter w;
        w.Sequence(16, 16);
        w.StartCode(0xB2);
        // Seven letters and nine blanks put the number at byte 16, where it is looked for.
        std::string tag = "IDCPREC         1       ";
        w.Bytes(tag);
        w.Picture(1);
        w.Slice(1, 8);
        w.Bits("1 1  101 111 10  100 10  100 10  100 10  00 10  00 10");
        w.StartCode(0xB7);
        MpvHandle* h = MPV_Create();
        Picture picture(16, 16);
        int32_t result = -99;
        decode(h, w.Finish(), &picture, &result);
        EXPECT_EQ(h->dcPrecision, 3);
        EXPECT_EQ(result, 0);
        // Without the tag the differential would count 8 times: 1024 + 56 = 1080, which gives 135.
        // The 129 shows that the finer precision was really in use.
        EXPECT_EQ(picture.Planes().y[0], 129);
        MPV_Destroy(h);
    }
    {
        // Two macroblocks wide, the slice holds one and the data ends there: -2 with condition
        // 1 = 0, -3 otherwise, reported.
        for (int c1 : {0, 1}) {
            Rediduduv::Test::MpegBitWriter w;
            // 32 pixels make two macroblocks, of which the data has one. There is no end code, so
            // the decoder runs into the end of the bytes.
            w.Sequence(32, 16);
            w.Picture(1);
            w.Slice(1, 8);
            w.Bits("1 1  100 10  100 10  100 10  100 10  00 10  00 10");
            Reports reports;
            MpvHandle* h = MPV_Create();
            MPV_SetCond(h, 1, c1);
            MPV_SetErrorCallback(h, &Reports::Record, &reports);
            Picture picture(32, 16);
            int32_t result = 0;
            decode(h, w.Finish(), &picture, &result);
            EXPECT_EQ(result, c1 ? -3 : -2);
            // The result is reported through the callback as well, once, in the same value.
            EXPECT_EQ(reports.codes, std::vector<uint32_t>{uint32_t(c1 ? -3 : -2)});
            MPV_Destroy(h);
        }
    }
}

namespace {

// One intra macroblock whose six blocks hold only a DC of the predictor's value (128).
const char* const kFlatMacroblock = "1 1  100 10  100 10  100 10  100 10  00 10  00 10";

} // namespace

// A slice start code lower than the one before ends the picture (error count + 1, the rest
// concealed); in parallel decoding, slice groups past 150 are concealed with the error count + 1.
TEST_F(MpvDecoderTest, SliceOrderAndTheLimitOfSliceGroups) {
    Init(16);
    {
        Rediduduv::Test::MpegBitWriter w;
        // Three macroblock rows of one macroblock each, sent in the order 2, 1, 3. The second
        // slice goes backwards, so only the first one is decoded.
        w.Sequence(16, 48);
        w.Picture(1);
        w.Slice(2, 8);
        w.Bits(kFlatMacroblock);
        w.Slice(1, 8);
        w.Bits(kFlatMacroblock);
        w.Slice(3, 8);
        w.Bits(kFlatMacroblock);
        w.StartCode(0xB7);
        const std::vector<uint8_t>& bytes = w.Finish();
        MpvHandle* h = MPV_Create();
        // Mode 2 changes the chroma of concealed macroblocks, so they can be told from decoded
        // ones even where both would be grey.
        MPV_SetCond(h, 12, 2); // mark the concealed
        MpvChunk chunk{bytes.data(), int32_t(bytes.size())};
        int32_t consumed = 0;
        ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
        Picture picture(16, 48);
        MpvFrame frame{};
        frame.destination = frame.backward = frame.forward = picture.Planes();
        MpvChunk rest{bytes.data() + consumed, chunk.size - consumed};
        int32_t used = 0;
        EXPECT_EQ(MPV_DecodeFrmMem(h, &rest, &used, &frame), 0);
        EXPECT_GE(frame.errorIncrease, 1);
        // The slices for rows 1 and 3 are in the data but are not decoded: nothing after the break
        // in the order counts.
        EXPECT_EQ(frame.slicesDecoded, 1);
        const MpvPlanes p = picture.Planes();
        EXPECT_EQ(p.y[16 * p.lumaPitch], 128) << "row 1 decoded";
        EXPECT_NE(p.cb[16 * p.chromaPitch], 128) << "row 2 concealed (marked)";
        MPV_Destroy(h);
    }
    {
        // 160 one-macroblock rows, each its own slice: 150 groups decoded in parallel, the rest
        // concealed, one error for the groups past the limit.
        Rediduduv::Test::MpegBitWriter w;
        w.Sequence(16, 160 * 16);
        w.Picture(1);
        for (int row = 1; row <= 160; ++row) {
            // Rows up to 160 fit into the slice start codes, which go from 1 to 175.
            w.Slice(uint8_t(row), 8);
            w.Bits(kFlatMacroblock);
        }
        w.StartCode(0xB7);
        const std::vector<uint8_t>& bytes = w.Finish();
        // The same bytes with and without workers: the limit belongs to the parallel way alone,
        // and the serial one decodes all 160 rows.
        for (int32_t mask : {0, 0x7F}) {
            SCOPED_TRACE(mask);
            MpvHandle* h = MPV_Create();
            MPV_SetCond(h, 13, mask);
            MPV_SetCond(h, 12, 2);
            MpvChunk chunk{bytes.data(), int32_t(bytes.size())};
            int32_t consumed = 0;
            ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
            Picture picture(16, 160 * 16);
            MpvFrame frame{};
            frame.destination = frame.backward = frame.forward = picture.Planes();
            MpvChunk rest{bytes.data() + consumed, chunk.size - consumed};
            int32_t used = 0;
            EXPECT_EQ(MPV_DecodeFrmMem(h, &rest, &used, &frame), 0);
            const MpvPlanes p = picture.Planes();
            // Index 149 counts from 0, so this is row 150, the last one inside the limit, and it
            // must be decoded in both ways.
            EXPECT_EQ(p.y[149 * 16 * p.lumaPitch], 128) << "row 150 decoded";
            if (mask) {
                // The ten rows past the limit make one error together, not ten.
                EXPECT_EQ(frame.errorIncrease, 1);
                EXPECT_NE(p.cb[155 * 8 * p.chromaPitch], 128) << "row 156 concealed";
            } else {
                EXPECT_EQ(frame.errorIncrease, 0);
                EXPECT_EQ(p.cb[155 * 8 * p.chromaPitch], 128);
            }
            MPV_Destroy(h);
        }
    }
}

// Two handles decode two streams on two threads at once, sharing the pool's workers.
TEST_F(MpvDecoderTest, TwoHandlesOnTwoThreads) {
    Init(16);
    std::string error;
    std::vector<uint8_t> streams[2];
    for (int i = 0; i < 2; ++i) {
        // Two different sources, so data that got from one handle into the other would change the
        // pictures.
        streams[i] = VadTest::FfmpegStream({"-f", "lavfi", "-i", i ? "testsrc2=size=176x144:rate=25" : "mandelbrot=size=176x144:rate=25",
                                            "-frames:v", "13", "-c:v", "mpeg1video", "-g", "12", "-bf", "2", "-f",
                                            "mpeg1video"},
                                           &error);
        ASSERT_FALSE(streams[i].empty()) << error;
    }
    std::vector<std::vector<uint8_t>> serial[2], parallel[2];
    MpvHandle* handles[2] = {MPV_Create(), MPV_Create()};
    ASSERT_TRUE(handles[0] && handles[1]);
    for (int i = 0; i < 2; ++i) {
        std::vector<int32_t> results;
        // The reference is decoded while the handle still has its default conditions; only
        // afterwards is the mask set that brings in the workers.
        serial[i] = DecodeStream(handles[i], streams[i], 176, 144, &results);
        MPV_SetCond(handles[i], 13, 0x7F);
    }
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            // Each thread has its own results and writes to its own element of the array, so the
            // two share nothing but the library. The index is captured by value, because the loop
            // variable changes while the threads run.
            std::vector<int32_t> results;
            parallel[i] = DecodeStream(handles[i], streams[i], 176, 144, &results);
        });
    // Both threads must be done before their frames are looked at, and a thread object may not be
    // destroyed unjoined.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(parallel[i].size(), 13u);
        EXPECT_TRUE(parallel[i] == serial[i]) << "stream " << i;
    }
}
