// The plug-in's header side: streams ffmpeg encodes at test time against what ffprobe reads from
// the same bytes, the readers' order and value rules on written headers, user data, the picture
// entry's checks, and cut or damaged header runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "movie/engine/SjLib.h"
#include "movie/m2v/M2vContext.h"
#include "movie/m2v/M2vTables.h"
#include "support/FfmpegStreams.h"
#include "support/MpegBitWriter.h"

using namespace Rediduduv;
using Rediduduv::Test::MpegBitWriter;

namespace {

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

// ffprobe's flat output as key -> value (quotes removed).
std::map<std::string, std::string> Probe(const std::vector<uint8_t>& stream) {
    char path[] = "/tmp/m2vtestXXXXXX";
    const int fd = mkstemp(path);
    std::map<std::string, std::string> out;
    if (fd < 0)
        return out;
    const bool written = write(fd, stream.data(), stream.size()) == ssize_t(stream.size());
    close(fd);
    const std::string text =
        written ? Output(std::string("ffprobe -v error -show_frames -show_streams -of flat ") + path) : "";
    std::remove(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos)
            eol = text.size();
        const std::string line = text.substr(at, eol - at);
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

// A pool of two handles over a work area of this test.
struct M2vHeaders : ::testing::Test {
    std::vector<uint8_t> work = std::vector<uint8_t>(16 * 8192 + 128);
    M2vContext* h = nullptr;
    void SetUp() override {
        ASSERT_EQ(M2V_Init(16, work.data(), int32_t(work.size())), 0);
        h = M2V_Create(nullptr);
        ASSERT_NE(h, nullptr);
    }
};

// One picture's headers as the plug-in reads them.
struct PictureHeaders {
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
        const int32_t before = h->d.pictureHeaderCount;
        const int32_t r = M2V_DecodeHeaders(h, sj);
        if (h->d.pictureHeaderCount == before && r == 0)
            break;
        uint8_t record[128];
        M2V_GetPicAtr(h, record);
        PictureHeaders p{r, {}, h->d.hp, h->d.secondField, h->d.errorCount};
        std::memcpy(&p.atr, record, sizeof p.atr);
        out.push_back(p);
        if (M2V_SkipToPicture(h, sj) != 0)
            break;
    }
    sj->ops->destroy(sj);
    return out;
}

std::string MatrixArg(int base) {
    std::string s;
    for (int i = 0; i < 64; ++i)
        s += (i ? "," : "") + std::to_string(i == 0 && base == 8 ? 8 : base + i);
    return s;
}

} // namespace

TEST_F(M2vHeaders, FfmpegStreamsReportWhatFfprobeReports) {
    struct StreamCase {
        const char* name;
        int width, height;
        const char* rate;
        std::vector<std::string> extra;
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
    cases[8].display = true;
    cases[9].matrices = true;
    cases.push_back({"dc 8", 176, 144, "25", {"-dc", "8"}, 8});
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         "testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                             ":rate=" + c.rate,
                                         "-frames:v", "8", "-g", "6", "-bf", "2", "-c:v", "mpeg2video"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"-f", "mpeg2video"});
        std::string error;
        const std::vector<uint8_t> stream = VadTest::FfmpegStream(args, &error);
        ASSERT_FALSE(stream.empty()) << error;
        EXPECT_EQ(M2V_IsMpeg2Stream(stream.data(), int32_t(stream.size())), 1);
        M2vContext* h2 = M2V_Create(nullptr);
        ASSERT_NE(h2, nullptr);
        const std::vector<PictureHeaders> pictures = Walk(h2, stream);
        M2V_Destroy(h2);
        const auto probe = Probe(stream);
        ASSERT_FALSE(probe.empty());
        ASSERT_EQ(pictures.size(), 8u);
        // Display order: coded order sorted by temporal reference within each GOP.
        std::string types, probeTypes;
        std::vector<std::pair<int32_t, char>> gop;
        int32_t lastGops = -1;
        for (const PictureHeaders& p : pictures) {
            EXPECT_EQ(p.result, 0);
            if (p.atr.gopCount != lastGops) {
                std::sort(gop.begin(), gop.end());
                for (auto& g : gop)
                    types += g.second;
                gop.clear();
                lastGops = p.atr.gopCount;
            }
            gop.push_back({p.atr.temporalReference, " IPBD"[p.atr.pictureCodingType & 7]});
        }
        std::sort(gop.begin(), gop.end());
        for (auto& g : gop)
            types += g.second;
        for (int i = 0; probe.count("frames.frame." + std::to_string(i) + ".pict_type"); ++i)
            probeTypes += probe.at("frames.frame." + std::to_string(i) + ".pict_type");
        EXPECT_EQ(types, probeTypes);

        const PictureHeaders& first = pictures.front();
        const MpvPicAtr& a = first.atr;
        EXPECT_EQ(std::to_string(a.horizontalSize), probe.at("streams.stream.0.width"));
        EXPECT_EQ(std::to_string(a.verticalSize), probe.at("streams.stream.0.height"));
        EXPECT_EQ(a.widthInMacroblocks, (c.width + 15) / 16);
        EXPECT_EQ(a.heightInMacroblocks, first.hp.progressiveSequence ? (c.height + 15) / 16 : (c.height + 31) / 32 * 2);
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
            EXPECT_EQ(aspects[a.aspectRatio & 3], probe.at("streams.stream.0.display_aspect_ratio"));
        }
        // Bit rate in 400 bit/s units, VBV size in 16 kbit units (bytes x 2048 here).
        const std::string maxRate = probe.at("streams.stream.0.side_data_list.side_data.0.max_bitrate");
        if (maxRate != "0") {
            EXPECT_EQ(std::to_string(int64_t(a.bitRate) * 400), maxRate);
        }
        int32_t vbvBytes = 0, delay = 0, third = 0;
        M2vContext* h3 = M2V_Create(nullptr);
        Walk(h3, stream);
        EXPECT_EQ(M2V_GetVbvParams(h3, &vbvBytes, &delay, &third), 0);
        int32_t bitRate = 0;
        EXPECT_EQ(M2V_GetBitRate(h3, &bitRate), 0);
        EXPECT_EQ(bitRate, a.bitRate);
        M2V_Destroy(h3);
        EXPECT_EQ(std::to_string(int64_t(vbvBytes) * 8), probe.at("streams.stream.0.side_data_list.side_data.0.buffer_size"));
        EXPECT_EQ(third, -1);
        // Profile and level.
        const char* profiles[8] = {"", "High", "Spatially Scalable", "SNR Scalable", "Main", "Simple", "", ""};
        EXPECT_EQ(profiles[(a.plugin32[0] >> 4) & 7], probe.at("streams.stream.0.profile"));
        EXPECT_EQ(std::to_string(a.plugin32[0] & 15), probe.at("streams.stream.0.level"));
        EXPECT_EQ(a.plugin16, 1);
        // Interlacing and field order, picture by picture in display order.
        std::vector<std::pair<int32_t, std::string>> shown;
        std::string interlacing;
        lastGops = -1;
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
            EXPECT_EQ(p.hp.intraDcPrecision, c.dc - 8);
            if (c.interlaced) {
                EXPECT_EQ(p.hp.framePredFrameDct, 0);
                EXPECT_EQ(p.atr.plugin24[1], 1) << "-top 1";
            }
        }
        flush();
        std::string probeInterlacing;
        for (int i = 0; i < 8; ++i) {
            const std::string key = "frames.frame." + std::to_string(i);
            probeInterlacing += probe.at(key + ".interlaced_frame") + probe.at(key + ".top_field_first");
        }
        EXPECT_EQ(interlacing, probeInterlacing);
        const std::string order = probe.at("streams.stream.0.field_order");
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
    EXPECT_EQ(Probe(stream).at("streams.stream.0.pix_fmt"), "yuv422p");
    SjObject* sj = SJMEM_Create(stream.data(), int32_t(stream.size()));
    EXPECT_EQ(M2V_DecodeHeaders(h, sj), -2);
    EXPECT_EQ(h->d.errorCount, 1);
    EXPECT_EQ(h->d.hp.chromaFormat, 1);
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
