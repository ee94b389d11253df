// The plug-in's header side: streams ffmpeg encodes at test time against what ffprobe reads from
// the same bytes, the readers' order and value rules on written headers, user data, the picture
// entry's checks, and cut or damaged header runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "movie/engine/base/SjLib.h"
#include "movie/m2v/M2vContext.h"
#include "movie/m2v/M2vTables.h"
#include "support/FfmpegStreams.h"
#include "support/MpegBitWriter.h"

using namespace Rediduduv;
using Rediduduv::Test::MpegBitWriter;

namespace {

// Runs a shell command and collects what it prints on standard output. A command that can't be
// started gives an empty string and the exit status is not looked at, so callers notice a failure
// by missing text.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        // The byte count decides how much is appended, so the last short read adds just its own
        // bytes.
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

// ffprobe's flat output as key -> value (quotes removed).
std::map<std::string, std::string> Probe(const std::vector<uint8_t>& stream) {
    // mkstemp writes the chosen name over the X's, so the path has to be a writable array and not
    // a pointer to a literal.
    char path[] = "/tmp/m2vtestXXXXXX";
    const int fd = mkstemp(path);
    std::map<std::string, std::string> out;
    if (fd < 0)
        return out;
    const bool written = write(fd, stream.data(), stream.size()) == ssize_t(stream.size());
    close(fd);
    // A short write leaves the text empty, and with it the map, which the caller's check for an
    // empty probe catches.
    const std::string text =
        written ? Output(std::string("ffprobe -v error -show_frames -show_streams -of flat ") + path) : "";
    // The file can go now: Output returns after pclose, which waits for ffprobe to end.
    std::remove(path);
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline is still taken: its end becomes the end of the text, and
        // the step to eol + 1 then ends the loop.
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos)
            eol = text.size();
        const std::string line = text.substr(at, eol - at);
        // Splits at the first equals sign, so a value that holds another one stays whole. For
        // example streams.stream.0.profile="Main" is stored under streams.stream.0.profile as
        // Main.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string v = line.substr(eq + 1);
            if (v.size() >= 2 && v.front() == '"')
                v = v.substr(1, v.size() - 2);
            out[line.substr(0, eq)] = v;
        }
        at = eol + 1;
    }
    return out;
}

// Collects the codes an error callback receives. Record is static because the callback is a plain
// function pointer; the log itself arrives through the self argument.
struct ReportLog {
    std::vector<uint32_t> seen;
    static void Record(void* self, uint32_t code) { static_cast<ReportLog*>(self)->seen.push_back(code); }
};

// A pool of two handles over a work area of this test.
struct M2vHeaders : ::testing::Test {
    // This storage holds the handles, so it has to live as long as the pool. As a fixture member
    // it is freed after TearDown has run.
    std::vector<uint8_t> work = std::vector<uint8_t>(16 * 8192 + 128);
    M2vContext* h = nullptr;
    void SetUp() override {
        ASSERT_EQ(M2V_Init(16, work.data(), int32_t(work.size())), 0);
        h = M2V_Create(nullptr);
        ASSERT_NE(h, nullptr);
    }
    // No pool is left over the work area this fixture frees.
    void TearDown() override { M2V_Init(8, nullptr, 0); }
};

// One picture's headers as the plug-in reads them.
struct PictureHeaders {
    // The values are copied out after each pass because the next pass writes over the same fields
    // of the handle.
    int32_t result;
    MpvPicAtr atr;
    M2vHeaderParams hp;
    int32_t secondField;
    int32_t errors;
};

// Every picture of a stream: the header pass, then on past the picture's slices.
std::vector<PictureHeaders> Walk(M2vContext* h, const std::vector<uint8_t>& stream) {
    std::vector<PictureHeaders> out;
    SjObject* sj = SJMEM_Create(stream.data(), int32_t(stream.size()));
    if (!sj)
        return out;
    for (int guard = 0; guard < 1000; ++guard) {
        // The count before the pass tells a pass that read a picture header from one that ran out
        // of data.
        const int32_t before = h->d.pictureHeaderCount;
        const int32_t r = M2V_DecodeHeaders(h, sj);
        // Result 0 without a new picture header means the stream is used up. A pass that fails
        // without a picture is still recorded, so its result reaches the checks.
        if (h->d.pictureHeaderCount == before && r == 0)
            break;
        // The record is fetched into raw bytes and copied into the struct with memcpy, because a
        // byte array has no alignment that would allow reading it as an MpvPicAtr.
        uint8_t record[128];
        M2V_GetPicAtr(h, record);
        PictureHeaders p{r, {}, h->d.hp, h->d.secondField, h->d.errorCount};
        std::memcpy(&p.atr, record, sizeof p.atr);
        out.push_back(p);
        // Moves over the slices to the next picture start code; anything but 0 means there is none
        // left.
        if (M2V_SkipToPicture(h, sj) != 0)
            break;
    }
    sj->ops->destroy(sj);
    return out;
}

// Builds ffmpeg's matrix argument: 64 comma-separated values counting up from the base. Base 8
// gives 8,9 and so on to 71, base 20 gives 20 to 83, so a value read into the wrong place shows
// up.
std::string MatrixArg(int base) {
    std::string s;
    for (int i = 0; i < 64; ++i)
        s += (i ? "," : "") + std::to_string(i == 0 && base == 8 ? 8 : base + i);
    return s;
}

} // namespace

TEST_F(M2vHeaders, FfmpegStreamsReportWhatFfprobeReports) {
    // One encode and what the reader must find in it. Rows are filled by position, so "8, true"
    // after the options sets dc and then interlaced; a new field belongs at the end, or the
    // existing rows change their meaning.
    struct StreamCase {
        const char* name;
        int width, height;
        const char* rate;
        std::vector<std::string> extra;
        // Intra DC precision in bits, 8 to 11. The header field is this minus 8, so 10 bits is
        // read as 2.
        int dc = 8;
        bool interlaced = false, alternate = false, intraVlc = false, nonLinear = false, matrices = false;
        bool display = false;
    };
    std::vector<StreamCase> cases = {
        {"qcif", 176, 144, "25", {}},
        {"ntsc interlaced", 720, 480, "30000/1001", {"-flags", "+ildct+ilme", "-top", "1"}, 8, true},
        {"pal alternate scan", 720, 576, "25", {"-alternate_scan", "1"}, 8, false, true},
        {"720p intra vlc", 1280, 720, "24000/1001", {"-intra_vlc", "1", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "2M"},
         8, false, false, true},
        {"1080 non-linear", 1920, 1080, "30000/1001", {"-non_linear_quant", "1", "-qmax", "28", "-aspect", "16:9"}, 8,
         false, false, false, true},
        {"dc 9", 176, 144, "25", {"-dc", "9"}, 9},
        {"dc 10", 176, 144, "25", {"-dc", "10"}, 10},
        {"dc 11", 176, 144, "25", {"-dc", "11"}, 11},
        {"display extension", 352, 288, "25", {"-seq_disp_ext", "1", "-aspect", "4:3"}},
        {"matrices", 352, 240, "30000/1001", {"-intra_matrix", MatrixArg(8), "-inter_matrix", MatrixArg(20)}},
    };
    // These two rows are picked by index: 8 is the display extension and 9 the matrices. A row
    // inserted before them moves the flags to the wrong stream, which is why the dc 8 row is
    // appended afterwards.
    cases[8].display = true;
    cases[9].matrices = true;
    cases.push_back({"dc 8", 176, 144, "25", {"-dc", "8"}, 8});
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight frames with a GOP length of 6 make at least two GOPs, so the per-GOP sorting below
        // is put to use, and two B frames make coded and display order differ.
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         "testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                             ":rate=" + c.rate,
                                         "-frames:v", "8", "-g", "6", "-bf", "2", "-c:v", "mpeg2video"};
        // The case's options go between the codec and the output format, since ffmpeg applies
        // options to the output that follows them.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"-f", "mpeg2video"});
        std::string error;
        const std::vector<uint8_t> stream = VadTest::FfmpegStream(args, &error);
        ASSERT_FALSE(stream.empty()) << error;
        EXPECT_EQ(M2V_IsMpeg2Stream(stream.data(), int32_t(stream.size())), 1);
        // This is the second handle of the pool, next to the fixture's own.
        M2vContext* h2 = M2V_Create(nullptr);
        ASSERT_NE(h2, nullptr);
        const std::vector<PictureHeaders> pictures = Walk(h2, stream);
        M2V_Destroy(h2);
        const auto probe = Probe(stream);
        ASSERT_FALSE(probe.empty());
        // One entry per encoded frame: a pass that stopped early or read a picture twice would
        // change the count.
        ASSERT_EQ(pictures.size(), 8u);
        // Display order: coded order sorted by temporal reference within each GOP.
        std::string types, probeTypes;
        // Pairs of temporal reference and type letter for the current GOP. Temporal references
        // start again in each GOP, so sorting the whole stream at once would mix pictures of
        // different GOPs.
        std::vector<std::pair<int32_t, char>> gop;
        int32_t lastGops = -1;
        for (const PictureHeaders& p : pictures) {
            EXPECT_EQ(p.result, 0);
            // A new GOP count closes the previous group. The first picture gets here too, because
            // lastGops starts at -1, and flushes an empty list.
            if (p.atr.gopCount != lastGops) {
                std::sort(gop.begin(), gop.end());
                for (auto& g : gop)
                    types += g.second;
                gop.clear();
                lastGops = p.atr.gopCount;
            }
            // Types 1, 2, 3 and 4 select I, P, B and D. Coded I0 P3 B1 B2, for example, sorts to
            // IBBP.
            gop.push_back({p.atr.temporalReference, " IPBD"[p.atr.pictureCodingType & 7]});
        }
        // The loop flushes when the GOP changes, so the last GOP is still waiting here.
        std::sort(gop.begin(), gop.end());
        for (auto& g : gop)
            types += g.second;
        // ffprobe lists frames in display order, and the first index without a type ends the loop.
        for (int i = 0; probe.count("frames.frame." + std::to_string(i) + ".pict_type"); ++i)
            probeTypes += probe.at("frames.frame." + std::to_string(i) + ".pict_type");
        EXPECT_EQ(types, probeTypes);

        const PictureHeaders& first = pictures.front();
        const MpvPicAtr& a = first.atr;
        EXPECT_EQ(std::to_string(a.horizontalSize), probe.at("streams.stream.0.width"));
        EXPECT_EQ(std::to_string(a.verticalSize), probe.at("streams.stream.0.height"));
        // Rounds up to whole macroblocks of 16 samples: 176 gives 11 and 720 gives 45.
        EXPECT_EQ(a.widthInMacroblocks, (c.width + 15) / 16);
        // A sequence that is not progressive needs whole macroblock rows in each field, so the
        // height rounds up to 32 lines and counts two rows for each. 144 lines give 9 rows when
        // progressive and 10 otherwise; 1080 lines give 68 both ways.
        EXPECT_EQ(a.heightInMacroblocks, first.hp.progressiveSequence ? (c.height + 15) / 16 : (c.height + 31) / 32 * 2);
        // Frame rates by frame_rate_code, spelled the way ffprobe prints them. Code 0 is
        // forbidden, and the two assertions keep the index within 1 to 8.
        const char* rates[9] = {"", "24000/1001", "24/1", "25/1", "30000/1001", "30/1", "50/1", "60000/1001", "60/1"};
        ASSERT_GT(a.frameRateCode, 0);
        ASSERT_LT(a.frameRateCode, 9);
        EXPECT_EQ(rates[a.frameRateCode], probe.at("streams.stream.0.r_frame_rate"));
        EXPECT_EQ(a.plugin30[0], 0);
        EXPECT_EQ(a.plugin30[1], 0);
        // aspect_ratio_information: 1 square samples, else the display aspect.
        const char* aspects[5] = {"", "", "4:3", "16:9", "221:100"};
        if (a.aspectRatio == 1) {
            EXPECT_EQ(probe.at("streams.stream.0.sample_aspect_ratio"), "1:1");
        } else {
            // Codes 2 and 3 pick 4:3 and 16:9, which ffprobe reports as the display aspect and not
            // as the shape of a sample.
            EXPECT_EQ(aspects[a.aspectRatio & 3], probe.at("streams.stream.0.display_aspect_ratio"));
        }
        // Bit rate in 400 bit/s units, VBV size in 16 kbit units (bytes x 2048 here).
        const std::string maxRate = probe.at("streams.stream.0.side_data_list.side_data.0.max_bitrate");
        // ffprobe's 0 stands for no stated maximum, so there is nothing to compare.
        if (maxRate != "0") {
            // The product is taken in 64 bits: from 5368710 units on, times 400 no longer fits a
            // signed 32-bit integer.
            EXPECT_EQ(std::to_string(int64_t(a.bitRate) * 400), maxRate);
        }
        int32_t vbvBytes = 0, delay = 0, third = 0;
        M2vContext* h3 = M2V_Create(nullptr);
        // The getters below answer from the handle's state, so the stream is walked once more on a
        // handle that stays alive while they are called.
        Walk(h3, stream);
        EXPECT_EQ(M2V_GetVbvParams(h3, &vbvBytes, &delay, &third), 0);
        int32_t bitRate = 0;
        EXPECT_EQ(M2V_GetBitRate(h3, &bitRate), 0);
        // The handle has walked to the end by now, so this also holds the rate at the first
        // picture's value through the later headers.
        EXPECT_EQ(bitRate, a.bitRate);
        M2V_Destroy(h3);
        // The plug-in gives bytes and ffprobe bits. A VBV field of 112, for example, is 229376
        // bytes or 1835008 bits.
        EXPECT_EQ(std::to_string(int64_t(vbvBytes) * 8), probe.at("streams.stream.0.side_data_list.side_data.0.buffer_size"));
        EXPECT_EQ(third, -1);
        // Profile and level.
        const char* profiles[8] = {"", "High", "Spatially Scalable", "SNR Scalable", "Main", "Simple", "", ""};
        // The byte carries the profile in bits 4 to 6 and the level in the low four bits: 0x48 is
        // profile 4, Main, at level 8.
        EXPECT_EQ(profiles[(a.plugin32[0] >> 4) & 7], probe.at("streams.stream.0.profile"));
        EXPECT_EQ(std::to_string(a.plugin32[0] & 15), probe.at("streams.stream.0.level"));
        EXPECT_EQ(a.plugin16, 1);
        // Interlacing and field order, picture by picture in display order.
        std::vector<std::pair<int32_t, std::string>> shown;
        std::string interlacing;
        lastGops = -1;
        // Same grouping as for the types: sorts one GOP by temporal reference and adds its digits.
        // It is called on a GOP change and once after the loop.
        auto flush = [&] {
            std::sort(shown.begin(), shown.end());
            for (auto& s : shown)
                interlacing += s.second;
            shown.clear();
        };
        for (const PictureHeaders& p : pictures) {
            if (p.atr.gopCount != lastGops) {
                flush();
                lastGops = p.atr.gopCount;
            }
            // ffprobe's interlaced_frame and top_field_first.
            shown.push_back({p.atr.temporalReference, std::string(p.atr.plugin24[0] ? "0" : "1") +
                                                          (p.atr.plugin24[0] ? "0" : p.atr.plugin24[1] ? "1" : "0")});
            EXPECT_EQ(p.atr.plugin15, 3) << "frame pictures";
            EXPECT_EQ(p.hp.intraVlcFormat, c.intraVlc ? 1 : 0);
            EXPECT_EQ(p.hp.alternateScan, c.alternate ? 1 : 0);
            EXPECT_EQ(p.hp.qScaleType, c.nonLinear ? 1 : 0);
            // Precision is stored as an offset from 8 bits, so the dc 9 stream must give 1.
            EXPECT_EQ(p.hp.intraDcPrecision, c.dc - 8);
            if (c.interlaced) {
                // Interlaced DCT and motion estimation need a choice per macroblock, which the
                // encoder can make when frame_pred_frame_dct is 0.
                EXPECT_EQ(p.hp.framePredFrameDct, 0);
                EXPECT_EQ(p.atr.plugin24[1], 1) << "-top 1";
            }
        }
        flush();
        std::string probeInterlacing;
        for (int i = 0; i < 8; ++i) {
            const std::string key = "frames.frame." + std::to_string(i);
            // No sorting here, as the frames come in display order; the digits are joined in the
            // same order as above, interlaced first.
            probeInterlacing += probe.at(key + ".interlaced_frame") + probe.at(key + ".top_field_first");
        }
        EXPECT_EQ(interlacing, probeInterlacing);
        const std::string order = probe.at("streams.stream.0.field_order");
        // The stream's order is judged by its first picture: progressive, else top or bottom field
        // first for both coding and display.
        EXPECT_EQ(order, a.plugin24[0] ? "progressive" : a.plugin24[1] ? "tt" : "bb");
        if (c.interlaced) {
            EXPECT_EQ(order, "tt");
        }
        if (c.display) {
            EXPECT_EQ(a.plugin21, c.width);
            EXPECT_EQ(a.plugin22, c.height);
        }
        if (c.matrices) {
            for (int i = 0; i < 64; ++i) {
                EXPECT_EQ(h2->d.intraQuantMatrix[i], i == 0 ? 8 : 8 + i) << i;
                EXPECT_EQ(h2->d.nonIntraQuantMatrix[i], 20 + i) << i;
            }
        } else {
            EXPECT_EQ(h2->d.intraQuantMatrix[63], 83);
            EXPECT_EQ(h2->d.nonIntraQuantMatrix[9], 16);
        }
    }
}

TEST_F(M2vHeaders, FourTwoTwoStreamsAreReadAsFourTwoZeroWithOneError) {
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "2", "-c:v", "mpeg2video", "-pix_fmt",
         "yuv422p", "-f", "mpeg2video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    // Makes sure the encoder really wrote 4:2:2; a silent fall-back to 4:2:0 would leave nothing
    // to test.
    EXPECT_EQ(Probe(stream).at("streams.stream.0.pix_fmt"), "yuv422p");
    SjObject* sj = SJMEM_Create(stream.data(), int32_t(stream.size()));
    // The unsupported chroma format counts one error and ends the pass with -2. The same joint is
    // used for the second pass below, because it remembers how far the first one read.
    EXPECT_EQ(M2V_DecodeHeaders(h, sj), -2);
    EXPECT_EQ(h->d.errorCount, 1);
    EXPECT_EQ(h->d.hp.chromaFormat, 1);
    // Four luma and two chroma blocks, the 4:2:0 count; 4:2:2 would have eight.
    EXPECT_EQ(h->d.blocksPerMacroblock, 6);
    // The pass stopped right after the sequence extension; the record was not rebuilt.
    EXPECT_EQ(h->picAtr.horizontalSize, 0);
    EXPECT_EQ(h->d.pictureHeaderCount, 0);
    // The next pass goes on from there.
    EXPECT_EQ(M2V_DecodeHeaders(h, sj), 0);
    EXPECT_EQ(h->picAtr.horizontalSize, 176);
    EXPECT_EQ(h->picAtr.plugin16, 1);
    sj->ops->destroy(sj);
}

namespace {

// MPEG-2 headers written bit by bit, for the cases ffmpeg does not make.
struct M2vWriter : MpegBitWriter {
    // Writes a sequence header. The defaults are square samples and 25 frames per second.
    void Sequence2(int width, int height, int aspect = 1, int rate = 3) {
        StartCode(0xB3);
        // The header holds the low 12 bits of each size; the sequence extension carries the two
        // bits above them, which are written as 0 here.
        Put(uint32_t(width) & 0xFFF, 12);
        Put(uint32_t(height) & 0xFFF, 12);
        Put(uint32_t(aspect), 4);
        Put(uint32_t(rate), 4);
        // The low 18 bits of the bit rate. With the extension's 1 above them, the reader must
        // arrive at 262144 + 1000 = 263144.
        Put(1000, 18);
        Put(1, 1);
        Put(112, 10);
        Put(0, 1);
        // Both matrix flags are 0, so no matrix bytes follow and the defaults stay in use.
        Put(0, 1);
        Put(0, 1);
    }
    // Marks the stream as MPEG-2. Without it right after the sequence header, the reader counts an
    // error.
    void SequenceExtension(int progressive = 1, int chroma = 1) {
        StartCode(0xB5);
        Put(1, 4);
        Put(0x48, 8);
        Put(uint32_t(progressive), 1);
        Put(uint32_t(chroma), 2);
        Put(0, 2);
        Put(0, 2);
        Put(1, 12); // bit_rate_extension
        Put(1, 1);
        Put(0, 8);
        Put(0, 1);
        Put(0, 2);
        Put(0, 5);
    }
    void DisplayExtension(int width, int height) {
        StartCode(0xB5);
        Put(2, 4);
        Put(5, 3);
        // The colour description flag is 1, so the three colour bytes after it have to be there;
        // with 0 the width would follow at once.
        Put(1, 1);
        Put(1, 8);
        Put(1, 8);
        Put(1, 8);
        Put(uint32_t(width), 14);
        Put(1, 1);
        Put(uint32_t(height), 14);
    }
    // Time code 01:02:03, picture 4, with the marker bit between minutes and seconds. The
    // differing numbers show a field read at the wrong place.
    void Gop() {
        StartCode(0xB8);
        Put(0, 1);
        Put(1, 5);
        Put(2, 6);
        Put(1, 1);
        Put(3, 6);
        Put(4, 6);
        Put(1, 1); // closed_gop
        Put(0, 1);
    }
    void Picture2(int temporalReference, int type) {
        StartCode(0x00);
        Put(uint32_t(temporalReference), 10);
        Put(uint32_t(type), 3);
        Put(0xFFFF, 16);
        // P and B pictures add a full-pel bit of 0 and a forward f_code of 7. B pictures add the
        // same four bits again for the backward direction, which is where the backwardFCode of 7
        // in a later test comes from.
        if (type == 2 || type == 3)
            Put(0b0111, 4);
        if (type == 3)
            Put(0b0111, 4);
        // A 1 bit announces an extra byte and the 0 bit after the byte ends the list. The reader
        // must keep 0xA5 and find the end.
        Put(1, 1); // one byte of extra information
        Put(0xA5, 8);
        Put(0, 1);
    }
    // Structure 1 is a top field, 2 a bottom field and 3 a frame. The fixed bits choose values
    // that differ from a plain encode, such as alternate scan and the non-linear quantiser scale,
    // so that the checks can see they were read.
    void CodingExtension(int structure = 3, int topFirst = 0, int repeatFirst = 0, int progressive = 1) {
        StartCode(0xB5);
        Put(8, 4);
        Put(0x1111, 16); // f_codes
        Put(1, 2);       // intra_dc_precision 9 bits
        Put(uint32_t(structure), 2);
        Put(uint32_t(topFirst), 1);
        Put(1, 1);
        Put(0, 1);
        Put(1, 1); // q_scale_type
        Put(0, 1);
        Put(1, 1); // alternate_scan
        Put(uint32_t(repeatFirst), 1);
        Put(1, 1);
        Put(uint32_t(progressive), 1);
        Put(0, 1);
    }
    // Writes the given number of frame centre offsets. There is no count in the stream: the reader
    // has to work it out from the sequence and picture flags. A marker bit follows each 16-bit
    // value, making 34 bits per offset.
    void PictureDisplay(int count, int horizontal, int vertical) {
        StartCode(0xB5);
        Put(7, 4);
        for (int i = 0; i < count; ++i) {
            // The horizontal value grows by one per offset while the vertical one stays the same,
            // which tells the offsets apart.
            Put(uint32_t(horizontal + i) & 0xFFFF, 16);
            Put(1, 1);
            Put(uint32_t(vertical) & 0xFFFF, 16);
            Put(1, 1);
        }
    }
    // An extension with any identifier and 24 filler bits after it, for identifiers whose contents
    // are not read.
    void Extension(int id) {
        StartCode(0xB5);
        Put(uint32_t(id), 4);
        Put(0x5A5A5A, 24);
    }
    void UserData(const std::string& text) {
        StartCode(0xB2);
        Bytes(text);
    }
    // A slice start code with one filler byte. It is no decodable slice; it marks where the
    // headers end.
    void SliceStart(uint8_t row) {
        StartCode(row);
        Put(0x55, 8);
    }
};

// The bytes as a stream joint, for one header pass.
struct Pass {
    SjObject* sj;
    explicit Pass(const std::vector<uint8_t>& b) : sj(SJMEM_Create(b.data(), int32_t(b.size()))) {}
    ~Pass() {
        if (sj)
            sj->ops->destroy(sj);
    }
    int32_t Left() const { return sj->ops->getNumData(sj, 1); }
};

// A user-data sink: a stream joint whose free line is a buffer of a given room, and a callback log.
struct Sink {
    SjObject object;
    std::vector<uint8_t> room;
    size_t used = 0;
    std::vector<uint8_t> got;
    std::vector<int32_t> calls;

    explicit Sink(size_t size) : object{&kOps}, room(size) {}
    static Sink* Of(SjObject* sj) { return reinterpret_cast<Sink*>(sj); }
    static void GetChunk(SjObject* sj, int32_t line, int32_t n, VadSjChunk* out) {
        Sink* s = Of(sj);
        const size_t free = line == 0 ? s->room.size() - s->used : 0;
        // A negative request becomes 0 before the conversion to an unsigned size, where it would
        // turn huge. With 3 bytes of room, a request for 20 gets 3.
        const size_t k = std::min(free, size_t(std::max(n, 0)));
        *out = {k ? s->room.data() + s->used : nullptr, uint32_t(k)};
        // Room is never given back: once handed out it counts as used, so a sink of 3 bytes takes
        // 3 bytes in all.
        s->used += k;
    }
    static void PutChunk(SjObject* sj, int32_t line, VadSjChunk* c) {
        if (line == 1 && c->size)
            Of(sj)->got.insert(Of(sj)->got.end(), c->data, c->data + c->size);
    }
    static void Called(void* self, int32_t level) { static_cast<Sink*>(self)->calls.push_back(level); }
    // Just getChunk and putChunk are filled in. Delivery that came to need another joint operation
    // would call a null pointer here, so such a change needs an entry in this table.
    static inline const SjOps kOps = {{nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, GetChunk, nullptr,
                                      PutChunk, nullptr, nullptr, nullptr};
};
// Guards the cast in Of: a member placed before the joint fails the build.
static_assert(offsetof(Sink, object) == 0);

// The length is given because start codes hold zero bytes, at which a plain C string would end.
std::string Text(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace

TEST_F(M2vHeaders, ReadersKeepTheOrderRulesAndCountWhatIsWrong) {
    // One written header run with the pass result and the error count it must give. A null check
    // means those two numbers are all that is tested.
    struct Case {
        const char* name;
        void (*write)(M2vWriter& w);
        int32_t result, errors;
        bool (*check)(const M2vContext* h);
    };
    const Case cases[] = {
        {"a whole frame's headers",
         [](M2vWriter& w) {
             w.Sequence2(176, 144);
             w.SequenceExtension();
             w.Gop();
             w.Picture2(0, 1);
             w.CodingExtension();
             w.SliceStart(1);
         },
         0, 0,
         [](const M2vContext* h) {
             // The 9-bit DC precision gives a multiplier of 8 / 2 = 4 and a reset value of 128 * 2
             // = 256. scanTable[1] is 8, one row down, in the alternate scan; the zigzag scan has
             // 1 there.
             return h->picAtr.horizontalSize == 176 && h->d.hp.closedGop == 1 && h->d.hp.extraInformationPicture == 0xA5 &&
                    h->d.bitRate == (1 << 18 | 1000) && h->d.hp.timeCodeSeconds == 3 && h->d.intraDcMult == 4 &&
                    h->d.intraDcReset == 256 && h->d.scanTable[1] == 8 && h->d.hp.qScaleType == 1;
         }},
        {"aspect 5",
         [](M2vWriter& w) {
             w.Sequence2(176, 144, 5);
             w.SequenceExtension();
         },
         -2, 1, [](const M2vContext* h) { return h->picAtr.horizontalSize == 0 && h->picAtr.aspectRatio == 1; }},
        {"frame rate 9 and a zero width",
         [](M2vWriter& w) { w.Sequence2(0, 144, 1, 9); }, -2, 2, nullptr},
        {"user data after a sequence header",
         [](M2vWriter& w) {
             // A sequence extension is due directly after the sequence header, so user data in its
             // place is the error.
             w.Sequence2(176, 144);
             w.UserData("abc");
         },
         -2, 1, nullptr},
        {"a GOP header where a picture coding extension belongs",
         [](M2vWriter& w) {
             w.Sequence2(176, 144);
             w.SequenceExtension();
             w.Picture2(0, 1);
             w.Gop();
         },
         -2, 1, nullptr},
        {"a sequence display extension after a picture header is still read",
         [](M2vWriter& w) {
             w.Sequence2(176, 144);
             w.SequenceExtension();
             w.Picture2(0, 1);
             w.DisplayExtension(170, 140);
         },
         -2, 2, [](const M2vContext* h) { return h->d.hp.displayHorizontalSize == 170 && h->d.expectedClass == 0; }},
        {"a picture coding extension after a GOP header",
         [](M2vWriter& w) {
             w.Sequence2(176, 144);
             w.SequenceExtension();
             w.Gop();
             // Out of its place, without a picture header before it, the extension counts an error
             // but its fields are still taken over.
             w.CodingExtension();
         },
         -2, 1, [](const M2vContext* h) { return h->d.hp.alternateScan == 1; }},
        {"extension 6 reads its identifier only and clears the expectation",
         [](M2vWriter& w) {
             w.Sequence2(176, 144);
             w.Extension(6);
         },
         -2, 2,
         [](const M2vContext* h) {
             // The 24 filler bits after the identifier leave no trace, and the profile stays 0
             // because no sequence extension was read.
             return h->d.hp.extensionStartCodeIdentifier == 6 && h->d.expectedClass == 0 &&
                    h->d.expectedExtension == 0 && h->d.hp.profileAndLevelIndication == 0;
         }},
        {"a D picture is read whole",
         [](M2vWriter& w) {
             w.Sequence2(176, 144);
             w.SequenceExtension();
             w.Picture2(3, 4);
         },
         -2, 1,
         [](const M2vContext* h) {
             // Type 4 has no f_codes, so the extra byte follows the VBV delay directly. Finding
             // 0xA5 shows the reader did not skip bits for them.
             return h->d.hp.temporalReference == 3 && h->d.hp.extraInformationPicture == 0xA5 &&
                    h->d.picturesOfType[4] == 1;
         }},
        {"chroma_format 2 becomes 1",
         [](M2vWriter& w) {
             w.Sequence2(176, 144);
             w.SequenceExtension(1, 2);
         },
         -2, 1, [](const M2vContext* h) { return h->d.hp.chromaFormat == 1 && h->d.blocksPerMacroblock == 6; }},
        {"a sequence end clears the expectation",
         [](M2vWriter& w) {
             w.Sequence2(176, 144);
             w.SequenceExtension();
             // After the end code a GOP header may come next without an error, as nothing is due
             // any more.
             w.StartCode(0xB7);
             w.Gop();
         },
         0, 0, [](const M2vContext* h) { return h->d.sequenceEndCount == 1 && h->d.gopCount == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new handle per case, so counts and expectations start from zero and the cases don't
        // depend on their order.
        M2V_Destroy(h);
        h = M2V_Create(nullptr);
        M2vWriter w;
        c.write(w);
        const std::vector<uint8_t> bytes = w.Finish();
        Pass pass(bytes);
        EXPECT_EQ(M2V_DecodeHeaders(h, pass.sj), c.result);
        EXPECT_EQ(h->d.errorCount, c.errors);
        // After a single pass on a new handle, the count and the total agree.
        EXPECT_EQ(h->d.errorTotal, c.errors);
        if (c.check) {
            EXPECT_TRUE(c.check(h));
        }
    }
}

TEST_F(M2vHeaders, FieldsOffsetsAndDisplayOrderKeys) {
    // Runs one reader over a written header and checks that it used the data exactly to its end.
    auto read = [&](void (*write)(M2vWriter&), const uint8_t* (*reader)(M2vContext*, const uint8_t*, const uint8_t*)) {
        M2vWriter w;
        write(w);
        const std::vector<uint8_t> b = w.Finish();
        const uint8_t* end = reader(h, b.data(), b.data() + b.size());
        EXPECT_EQ(end, b.data() + b.size());
    };
    // Field pictures pair up; a frame picture starts the count again.
    std::vector<int32_t> flags;
    // Sets the state a picture header would leave, so the coding extensions read below are not out
    // of order.
    h->d.lastHeaderKind = kM2vKindPicture;
    // Top then bottom is a pair, so the second gives 1. The frame gives 0 and clears the pairing,
    // bottom then top pair up just the same, and the last top field begins a new pair with 0.
    for (int structure : {1, 2, 3, 2, 1, 1}) {
        M2vWriter w;
        w.CodingExtension(structure);
        const std::vector<uint8_t> b = w.Finish();
        M2V_DecodeExtension(h, b.data(), b.data() + b.size());
        flags.push_back(h->d.secondField);
    }
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 1, 0, 0, 1, 0}));
    // Frame centre offsets: three of an interlaced frame repeating its first field, one of a
    // field; -1 is stored as its 16 bits.
    struct Offsets {
        int progressiveSequence, structure, repeatFirst, topFirst, count;
    };
    // An interlaced sequence has one offset for a field, two for a frame and three when the first
    // field repeats. A progressive sequence has one, or two with repeat_first_field, or three with
    // top_field_first as well; top_field_first alone adds nothing.
    for (const Offsets& o : {Offsets{0, 3, 1, 0, 3}, Offsets{0, 3, 0, 0, 2}, Offsets{0, 1, 1, 0, 1},
                             Offsets{1, 3, 1, 1, 3}, Offsets{1, 3, 1, 0, 2}, Offsets{1, 3, 0, 1, 1}}) {
        // The flags are set directly in place of the headers that would carry them, since the
        // offset count depends on just these four.
        h->d.hp.progressiveSequence = o.progressiveSequence;
        h->d.hp.pictureStructure = o.structure;
        h->d.hp.repeatFirstField = o.repeatFirst;
        h->d.hp.topFieldFirst = o.topFirst;
        M2vWriter w;
        w.PictureDisplay(o.count, -1, -3);
        // Filler that is no start code, so the reader has to stop by its own count. One offset
        // takes 4 + 34 = 38 bits, 5 bytes; the 32 filler bits bring it to 70 bits, 9 bytes, which
        // puts the end 4 bytes before the end of the data.
        w.Put(0xFFFFFFFF, 32);
        const std::vector<uint8_t> b = w.Finish();
        const uint8_t* end = M2V_DecodeExtension(h, b.data(), b.data() + b.size());
        EXPECT_EQ(h->d.hp.frameCentreOffsetCount, o.count);
        EXPECT_EQ(end, b.data() + b.size() - 4) << "reads its offsets and no more";
        EXPECT_EQ(h->d.hp.frameCentreHorizontalOffset[0], 65535);
        // -3 as 16 bits is 65533. The last offset is checked here to show that the whole count was
        // stored.
        EXPECT_EQ(h->d.hp.frameCentreVerticalOffset[o.count - 1], 65533);
    }
    // Display-order keys of I B B P B after a GOP header.
    read([](M2vWriter& w) { w.Gop(); }, M2V_DecodeGopHeader);
    std::vector<int32_t> keys;
    for (int type : {1, 3, 3, 2, 3}) {
        M2vWriter w;
        w.Picture2(0, type);
        const std::vector<uint8_t> b = w.Finish();
        M2V_DecodePictureHeader(h, b.data(), b.data() + b.size());
        keys.push_back(h->d.displayOrderKey);
        // No coding extension follows these picture headers, so the expectation is cleared by
        // hand; otherwise the next header would count as an error.
        h->d.expectedClass = h->d.expectedExtension = 0;
    }
    EXPECT_EQ(keys, (std::vector<int32_t>{0x10000, 0x00001, 0x00002, 0x20000, 0x10001}));
    EXPECT_EQ(h->d.hp.backwardFCode, 7);
    EXPECT_EQ(h->d.errorCount, 0);
}

TEST_F(M2vHeaders, UserDataReachesItsSinksAndThePictureBuffer) {
    Sink sequence(64), gop(64), picture(64), tiny(3);
    // Levels 1, 2 and 3 stand for user data after a sequence, a GOP and a picture header.
    EXPECT_EQ(M2V_SetUserDataSink(h, 1, &sequence.object, Sink::Called, &sequence), 0);
    EXPECT_EQ(M2V_SetUserDataSink(h, 2, nullptr, Sink::Called, &gop), 0) << "no joint: nothing, no callback";
    EXPECT_EQ(M2V_SetUserDataSink(h, 3, &picture.object, Sink::Called, &picture), 0);
    uint8_t buffer[64] = {};
    EXPECT_EQ(M2V_SetUserDataBuffer(h, buffer, 64), 0);
    M2vWriter w;
    w.Sequence2(176, 144);
    w.SequenceExtension(0);
    w.UserData("seq");
    w.Gop();
    w.UserData("gop");
    w.Picture2(0, 1);
    // A top field, then a bottom field further down: together one frame, whose user data shares
    // one buffer.
    w.CodingExtension(1, 1, 0, 0);
    w.UserData("first");
    // The slice ends the first header pass, so the second field needs a skip and a pass of its
    // own.
    w.SliceStart(1);
    w.Picture2(0, 1);
    w.CodingExtension(2, 1, 0, 0);
    w.UserData("second");
    w.SliceStart(1);
    const std::vector<uint8_t> bytes = w.Finish();
    Pass pass(bytes);
    EXPECT_EQ(M2V_DecodeHeaders(h, pass.sj), 0);
    EXPECT_EQ(M2V_SkipToPicture(h, pass.sj), 0);
    EXPECT_EQ(M2V_DecodeHeaders(h, pass.sj), 0);
    // The GOP's user data is counted although it has no joint to go to.
    EXPECT_EQ(h->d.userDataCount, 4);
    // Sinks receive the start code along with the text. The length 4 is needed because the literal
    // begins with a zero byte.
    const std::string code = std::string("\0\0\1\xB2", 4);
    EXPECT_EQ(Text(sequence.got.data(), sequence.got.size()), code + "seq");
    EXPECT_EQ(sequence.calls, (std::vector<int32_t>{1}));
    EXPECT_TRUE(gop.calls.empty());
    EXPECT_EQ(Text(picture.got.data(), picture.got.size()), code + "first" + code + "second");
    EXPECT_EQ(picture.calls, (std::vector<int32_t>{3, 3}));
    // The frame's buffer: the first field's user data, the marker, the second field's.
    uint8_t* stored = nullptr;
    int32_t length = 0;
    EXPECT_EQ(M2V_GetUserData(h, &stored, &length), 0);
    EXPECT_EQ(stored, buffer);
    const std::string marker(reinterpret_cast<const char*>(kM2vSecondFieldMarker), 8);
    // 9 bytes for the first field, 8 for the marker and 10 for the second field: 27 in all.
    EXPECT_EQ(Text(buffer, size_t(length)), code + "first" + marker + code + "second");
    // The literal is split after the B2 because a hex escape takes every hex digit that follows,
    // and the 2 of "2nd" would become part of it.
    EXPECT_EQ(marker, std::string("\0\0\1\xB2" "2nd\0", 8));

    // A sink with little room takes what fits; a 16-byte buffer keeps 16 of 20 bytes.
    M2V_Destroy(h);
    h = M2V_Create(nullptr);
    M2V_SetUserDataSink(h, 3, &tiny.object, nullptr, nullptr);
    uint8_t small[17] = {};
    // A guard byte behind the 16 bytes the handle is told about; it must survive the cut.
    small[16] = 0xEE;
    M2V_SetUserDataBuffer(h, small, 16);
    M2vWriter v;
    v.Sequence2(176, 144);
    v.SequenceExtension();
    v.Picture2(0, 1);
    v.CodingExtension();
    // 16 characters and the 4-byte start code make 20 bytes, so 12 characters fit in the buffer
    // behind the code.
    v.UserData("0123456789abcdef");
    v.SliceStart(1);
    const std::vector<uint8_t> b2 = v.Finish();
    Pass second(b2);
    EXPECT_EQ(M2V_DecodeHeaders(h, second.sj), 0);
    EXPECT_EQ(h->userDataStored, 16);
    EXPECT_EQ(Text(small, 16), code + "0123456789ab");
    EXPECT_EQ(small[16], 0xEE);
    EXPECT_EQ(tiny.got.size(), 3u);
    // A buffer set below what it holds takes nothing more and keeps its count.
    M2V_SetUserDataBuffer(h, small, 8);
    M2V_AppendUserData(h, reinterpret_cast<const uint8_t*>("xyz"), 3);
    EXPECT_EQ(h->userDataStored, 16);
    EXPECT_EQ(Text(small, 16), code + "0123456789ab");
    // User data after slice data has no sink: nothing delivered, nothing counted as an error.
    Sink any(64);
    // Every level gets a sink, so an empty log below means nothing was delivered and not that a
    // level lacked one.
    for (int level = 0; level < 4; ++level)
        M2V_SetUserDataSink(h, level, &any.object, Sink::Called, &any);
    M2V_SetUserDataBuffer(h, buffer, 64);
    h->userDataStored = 0;
    for (int kind : {4, 5, 6}) {
        h->d.lastHeaderKind = kind;
        M2vWriter u;
        u.UserData("late");
        const std::vector<uint8_t> b = u.Finish();
        h->d.errorCount = 0;
        const uint8_t* end = M2V_DecodeUserData(h, b.data(), b.data() + b.size());
        EXPECT_EQ(end, b.data() + b.size());
        EXPECT_EQ(h->d.errorCount, 0);
    }
    EXPECT_TRUE(any.got.empty());
    EXPECT_TRUE(any.calls.empty());
    EXPECT_EQ(h->userDataStored, 0);
    // Before any header: level 0.
    h->d.lastHeaderKind = 0;
    M2vWriter u;
    u.UserData("early");
    const std::vector<uint8_t> b3 = u.Finish();
    M2V_DecodeUserData(h, b3.data(), b3.data() + b3.size());
    // Kind 0 gives the single call this sink has seen, after the three late ones gave none.
    EXPECT_EQ(any.calls, (std::vector<int32_t>{0}));
}

TEST_F(M2vHeaders, PictureEntryChecksTheFrameRecordAndPreparesThePicture) {
    // All three sizes are multiples of 128, so aligning the struct aligns each plane as well.
    struct alignas(128) Planes {
        uint8_t y[128 * 16], cb[128 * 8], cr[128 * 8];
    };
    auto planes = std::make_unique<Planes>();
    MpvFrame good{};
    good.destination = {planes->cb, planes->cr, planes->y, 128, 128};
    struct Case {
        const char* name;
        void (*spoil)(MpvFrame& f);
    };
    // Each row spoils one field of a good record, so the rejection has one cause. 720 is not a
    // multiple of 128; 0x4080 is one and fails by its size alone; moving y by 64 leaves it half a
    // step off the alignment.
    const Case bad[] = {
        {"luma pitch 720", [](MpvFrame& f) { f.destination.lumaPitch = 720; }},
        {"chroma pitch 0", [](MpvFrame& f) { f.destination.chromaPitch = 0; }},
        {"pitch above 0x4000", [](MpvFrame& f) { f.destination.lumaPitch = int16_t(0x4080); }},
        {"negative pitch", [](MpvFrame& f) { f.destination.chromaPitch = -128; }},
        {"null plane", [](MpvFrame& f) { f.destination.cr = nullptr; }},
        {"unaligned plane", [](MpvFrame& f) { f.destination.y += 64; }},
        {"two equal planes", [](MpvFrame& f) { f.destination.cb = f.destination.cr; }},
    };
    ReportLog log;
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        MpvFrame f = good;
        c.spoil(f);
        // Values no reset would leave behind: if the counters were cleared before the checks, the
        // comparison with the copy would fail.
        f.errorIncrease = 77;
        f.resumedIncrease = 78;
        f.slicesDecoded = 79;
        const MpvFrame before = f;
        EXPECT_EQ(uint32_t(M2V_DecodePicture(h, nullptr, &f)), kM2vErrFrameRecord);
        EXPECT_EQ(std::memcmp(&before, &f, sizeof f), 0) << "the record is untouched";
        EXPECT_EQ(uint32_t(h->error.lastCode), kM2vErrFrameRecord);
    }
    EXPECT_EQ(h->d.picturesDecoded, 0);
    MpvFrame f = good;
    f.errorIncrease = 5;
    // Condition 10 asks for DC-only decoding, which shows in the flag and in the IDCT routine
    // chosen for the picture.
    h->conditions[10] = 1;
    // With a null joint no slice is decoded, but the call returns 0, clears the record's counters
    // and counts the picture.
    EXPECT_EQ(M2V_DecodePicture(h, nullptr, &f), 0);
    EXPECT_EQ(h->d.dcOnly, 1);
    EXPECT_EQ(h->idctRoutine, M2V_IdctDcOnly);
    EXPECT_EQ(h->intraBlockDecoder, M2V_DecodeIntraBlocksInt);
    EXPECT_EQ(f.errorIncrease, 0);
    EXPECT_EQ(f.slicesDecoded, 0);
    EXPECT_EQ(h->framePlanes.y, planes->y);
    EXPECT_EQ(h->d.picturesDecoded, 1);
}

TEST_F(M2vHeaders, SkipToPictureAndStop) {
    M2vWriter w;
    w.SliceStart(1);
    w.SliceStart(2);
    // The extension and the user data between the slices and the picture are stepped over without
    // an error report.
    w.Extension(6);
    w.UserData("x");
    w.Picture2(0, 1);
    const std::vector<uint8_t> bytes = w.Finish();
    Pass pass(bytes);
    ReportLog log;
    M2V_SetErrorCallback(h, ReportLog::Record, &log);
    EXPECT_EQ(M2V_SkipToPicture(h, pass.sj), 0);
    EXPECT_EQ(h->error.lastCode, 0);
    VadSjChunk c;
    // Looks at the next four bytes and hands them back below, so the joint stands at the start
    // code again.
    pass.sj->ops->getChunk(pass.sj, 1, 4, &c);
    EXPECT_EQ(Text(c.data, 4), std::string("\0\0\1\0", 4)) << "at the picture start code";
    pass.sj->ops->ungetChunk(pass.sj, 1, &c);
    EXPECT_TRUE(log.seen.empty());
    M2vWriter v;
    v.SliceStart(1);
    v.Extension(2);
    const std::vector<uint8_t> none = v.Finish();
    Pass end(none);
    EXPECT_EQ(uint32_t(M2V_SkipToPicture(h, end.sj)), kM2vErrNoPictureStart);
    EXPECT_EQ(log.seen, (std::vector<uint32_t>{kM2vErrNoPictureStart}));
    // A stop ends the picture it was asked for: the next header pass, or a new handle, clears it.
    EXPECT_EQ(M2V_RequestStop(h), 0);
    EXPECT_EQ(h->stopFlag, 1);
    // A joint of its own over the same bytes, as the first one has already moved on to the
    // picture.
    Pass again(bytes);
    M2V_DecodeHeaders(h, again.sj);
    EXPECT_EQ(h->stopFlag, 0);
    EXPECT_EQ(M2V_RequestStop(h), 0);
    M2V_Destroy(h);
    h = M2V_Create(nullptr);
    EXPECT_EQ(h->stopFlag, 0);
}

TEST_F(M2vHeaders, CutAndDamagedHeaderRunsReadNothingOutsideTheirData) {
    std::string error;
    const std::vector<uint8_t> stream = VadTest::FfmpegStream(
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "3", "-c:v", "mpeg2video", "-intra_matrix",
         MatrixArg(8), "-seq_disp_ext", "1", "-f", "mpeg2video"},
        &error);
    ASSERT_FALSE(stream.empty()) << error;
    // The headers of the first picture and a little of its first slice.
    const uint8_t* slice = MPV_SearchDelim(stream.data(), int32_t(stream.size()), kMpvClassSlice);
    ASSERT_NE(slice, nullptr);
    const size_t runLength = size_t(slice - stream.data()) + 16;
    const std::vector<uint8_t> run(stream.begin(), stream.begin() + long(runLength));
    // Where each header begins, to know which cuts fall inside one.
    std::vector<size_t> starts;
    // A start code counts when its fourth byte is there too. Adding to i avoids subtracting from
    // an unsigned size.
    for (size_t i = 0; i + 3 < run.size(); ++i)
        if (run[i] == 0 && run[i + 1] == 0 && run[i + 2] == 1)
            starts.push_back(i);
    // Goes through every length from nothing to the whole run, both ends included.
    for (size_t cut = 0; cut <= runLength; ++cut) {
        SCOPED_TRACE(cut);
        // Exactly the cut bytes in a block of their own: any read past them is an ASan error.
        std::unique_ptr<uint8_t[]> data(new uint8_t[std::max<size_t>(cut, 1)]);
        std::memcpy(data.get(), run.data(), cut);
        SjObject* sj = SJMEM_Create(data.get(), int32_t(cut));
        ASSERT_NE(sj, nullptr);
        M2V_Destroy(h);
        h = M2V_Create(nullptr);
        const int32_t r = M2V_DecodeHeaders(h, sj);
        // The joint goes before the block it reads from, which is freed at the end of the round.
        sj->ops->destroy(sj);
        ASSERT_TRUE(r == 0 || r == -2) << r;
        // A cut inside the sequence header or its extension counts an error; a cut right at a
        // start code, or inside the first slice, does not.
        if (cut > starts[0] + 4 && cut < starts[1]) {
            EXPECT_EQ(r, -2);
        }
        if (cut > starts[1] + 4 && cut < starts[2]) {
            EXPECT_EQ(r, -2);
        }
        // From the slice's offset on, the headers are complete.
        if (cut >= size_t(slice - stream.data())) {
            EXPECT_EQ(r, 0);
        }
    }
    // Random byte flips: each pass ends, reads only its data and gives 0 or -2.
    std::mt19937 random(118);
    std::vector<uint8_t> damaged(runLength);
    for (int round = 0; round < 10000; ++round) {
        damaged = run;
        // One to four flips per round. The XOR value is 1 to 255 and never 0, so a flip always
        // changes its byte.
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            damaged[random() % runLength] ^= uint8_t(1 + random() % 255);
        std::unique_ptr<uint8_t[]> data(new uint8_t[runLength]);
        std::memcpy(data.get(), damaged.data(), runLength);
        SjObject* sj = SJMEM_Create(data.get(), int32_t(runLength));
        M2V_Destroy(h);
        h = M2V_Create(nullptr);
        int32_t r = 0;
        // Goes on while a start code could still fit in what is left. After -2 the next pass
        // continues where this one stopped; after 0 the slices are skipped first.
        for (int passes = 0; passes < 8 && sj->ops->getNumData(sj, 1) >= 4; ++passes) {
            r = M2V_DecodeHeaders(h, sj);
            ASSERT_TRUE(r == 0 || r == -2) << round;
            if (r == 0 && M2V_SkipToPicture(h, sj) != 0)
                break;
        }
        sj->ops->destroy(sj);
        // Whatever the damaged bits say, the chroma format is held at 4:2:0, which the fixed six
        // blocks per macroblock depend on.
        ASSERT_EQ(h->d.hp.chromaFormat, 1) << round;
        ASSERT_LE(h->userDataStored, h->userDataSize);
    }
}
