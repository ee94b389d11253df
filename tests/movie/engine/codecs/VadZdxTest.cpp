/*
 * These tests check the ZDX decoder against independent arithmetic: header parsing, the 16-bit and
 * float block decoders, and whole streams from the test encoder. ReferenceBlock and the
 * double-precision loop in the float test repeat the prediction in wider types, while Block packs
 * chosen nibbles into the 18-byte form the decoder reads. A decode goes through
 * vadZdx_DecodeHeader, then vadZdx_SetUp, then the decode call, and the core carries each
 * channel's last two samples from block to block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "movie/engine/ReportRecorder.h"
#include "movie/engine/codecs/VadZdx.h"
#include "support/ZdxEncoder.h"

using namespace Rediduduv;
using namespace Rediduduv::VadTest;

namespace {

// The recurrence worked in 64-bit integers, one block.
std::vector<int16_t> ReferenceBlock(uint16_t word, const int8_t nibbles[32], int32_t c1, int32_t c2,
                                    int64_t& h1, int64_t& h2) {
    // The low 13 bits plus 1 give a scale of 1 to 8192. Coefficients are in 4096ths, hence the
    // shift by 12. The sample is limited before it becomes history, so the limited value drives
    // the next prediction: scale 8192 with nibble 7 adds 57344, which is cut to 32767. h1 and h2
    // are references, so a second call continues where the first stopped.
    const int64_t scale = (word & 0x1FFF) + 1;
    std::vector<int16_t> out;
    for (int k = 0; k < 32; ++k) {
        int64_t s = ((h1 * c1 + h2 * c2) >> 12) + scale * nibbles[k];
        s = std::min<int64_t>(32767, std::max<int64_t>(-32768, s));
        h2 = h1;
        h1 = s;
        out.push_back(int16_t(s));
    }
    return out;
}

// Packs the scale word high byte first, then two nibbles a byte with the earlier sample in the
// high half, 18 bytes in all. The mask keeps the low four bits of a negative value: -8 and 7
// become 0x87.
std::vector<uint8_t> Block(uint16_t word, const int8_t nibbles[32]) {
    std::vector<uint8_t> b = {uint8_t(word >> 8), uint8_t(word)};
    for (int k = 0; k < 32; k += 2)
        b.push_back(uint8_t((nibbles[k] & 15) << 4 | (nibbles[k + 1] & 15)));
    return b;
}

// Expects the header to be accepted in full, so it takes a bare header without blocks behind it.
ZdxCore CoreFor(const std::vector<uint8_t>& header) {
    ZdxInfo info;
    EXPECT_EQ(vadZdx_DecodeHeader(header.data(), uint32_t(header.size()), &info), int32_t(header.size()));
    ZdxCore core;
    vadZdx_SetUp(&core, &info);
    return core;
}

// Ratio of signal power to error power in decibels; 20 means the error has a hundredth of the
// signal's power. The floor under noise avoids a division by zero when the decode is exact.
// decoded must hold at least as many samples as reference.
double SnrDb(const std::vector<int16_t>& reference, const int16_t* decoded) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += double(decoded[i] - reference[i]) * (decoded[i] - reference[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

} // namespace

TEST(ZdxHeader, CoefficientsForCutoff500At48000MatchTheFormulaAndHeaderlessSetUp) {
    // The formula in double precision; the single-precision decoder truncates to the same integers.
    const double x = std::sqrt(2.0) - std::cos(2 * M_PI * 500 / 48000.0), y = std::sqrt(2.0) - 1;
    // The predictor has a double pole at z, so the coefficients are 2z and -z * z in 4096ths. Here
    // z is about 0.9033, which gives 7400 and -3342 after truncation.
    const double z = (x - std::sqrt((x - y) * (x + y))) / y;
    ZdxEncoder encoder(48000, 2);
    const ZdxCore fromHeader = CoreFor(encoder.Header(1000));
    EXPECT_EQ(fromHeader.c1, int16_t(z * 8192));
    EXPECT_EQ(fromHeader.c2, int16_t(z * z * -4096));
    // The literal values catch an error that the formula above and the decoder might share.
    EXPECT_EQ(fromHeader.c1, 7400);
    EXPECT_EQ(fromHeader.c2, -3342);
    ZdxInfo info;
    // No cutoff is passed, so the headerless form must choose 500 itself to reach the same
    // coefficients.
    vadZdx_HeaderlessInfo(&info, 2, 48000, 1000);
    EXPECT_EQ(info.cutoff, 500);
    EXPECT_EQ(info.samplesPerBlock, 32u);
    ZdxCore headerless;
    vadZdx_SetUp(&headerless, &info);
    EXPECT_EQ(headerless.c1, fromHeader.c1);
    EXPECT_EQ(headerless.c2, fromHeader.c2);
    EXPECT_EQ(headerless.fc1, fromHeader.fc1);
}

TEST(ZdxHeader, HistoriesByVersionAndChannelCount) {
    ZdxEncoder four(44100, 4);
    // Each pair is the last sample and the one before it. The signs differ so that a swapped pair
    // or a lost sign shows.
    const std::vector<std::pair<int16_t, int16_t>> h = {{100, -100}, {200, -200}, {300, -300}, {-400, 400}};
    std::vector<uint8_t> v4 = four.Header(10, 4, h);
    ASSERT_EQ(v4.size(), 40u);
    // Channels 2 and 3 sit at 32..39.
    EXPECT_EQ(v4[32] << 8 | v4[33], 300);
    ZdxInfo info;
    ASSERT_EQ(vadZdx_DecodeHeader(v4.data(), uint32_t(v4.size()), &info), 40);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(int16_t(info.history[c][0]), h[c].first) << c;
        EXPECT_EQ(int16_t(info.history[c][1]), h[c].second) << c;
    }
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.samplingRate, 44100u);
    EXPECT_EQ(info.totalSamples, 10u);

    // Version 3: the same bytes at 24... are not histories.
    std::vector<uint8_t> v3 = v4;
    // Byte 18 is the version; nothing else changes, so the zero histories below come from the
    // version alone.
    v3[18] = 3;
    ASSERT_EQ(vadZdx_DecodeHeader(v3.data(), uint32_t(v3.size()), &info), 40);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(info.history[c][0], 0) << c;

    // A data offset of 28 holds the histories of channels 0 and 1 only; the rest start at 0.
    std::vector<uint8_t> shortHeader(v4.begin(), v4.begin() + 32);
    // The header size is the offset plus 4, so 28 means 32 bytes. Histories start at 24 with 4
    // bytes a channel, which leaves room for channels 0 and 1 only.
    shortHeader[3] = 28;
    ASSERT_EQ(vadZdx_DecodeHeader(shortHeader.data(), uint32_t(shortHeader.size()), &info), 32);
    EXPECT_EQ(int16_t(info.history[1][0]), 200);
    EXPECT_EQ(info.history[2][0], 0);
    EXPECT_EQ(info.history[3][1], 0);
}

TEST(ZdxHeader, RefusesShortForeignAndOutOfRangeHeaders) {
    ZdxEncoder encoder(48000, 2);
    const std::vector<uint8_t> good = encoder.Header(10);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        size_t length;
    } cases[] = {
        {"shorter than 20", 0, 0x80, 19},       {"signature", 1, 0x01, good.size()},
        {"data offset 15", 3, 15, good.size()}, {"header longer than the data", 3, 60, good.size()},
        {"no channels", 7, 0, good.size()},     {"nine channels", 7, 9, good.size()},
    };
    // Each case starts from a fresh copy of the valid header, so just one thing is wrong at a
    // time. The first case rewrites byte 0 with its usual 0x80, and only the length of 19 is bad.
    for (const Case& c : cases) {
        std::vector<uint8_t> h = good;
        h[c.at] = c.value;
        ZdxInfo info;
        EXPECT_EQ(vadZdx_DecodeHeader(h.data(), uint32_t(c.length), &info), 0) << c.what;
    }
}

TEST(ZdxHeader, ReadsTheLoopRecordAndInformationChunk) {
    // Version 3: the loop record at 20; with loop flag 1 the AINF chunk follows 24 bytes later.
    std::vector<uint8_t> h(96, 0);
    h[0] = 0x80;
    // 92 plus 4 covers all 96 bytes, so the loop record and the chunk behind it lie inside the
    // header.
    h[3] = 92;
    h[5] = 18;
    h[6] = 4;
    h[7] = 1;
    h[11] = 0x80; // rate 128
    h[18] = 3;
    h[21] = 7;  // alignment
    h[23] = 1;  // loop flag
    h[27] = 2;  // loop type
    h[31] = 5;  // start sample
    h[39] = 9;  // end sample
    h[43] = 10; // end byte
    // The loop record begins at 20, and 24 bytes later is 44. The identifier starts 8 bytes into
    // the chunk, at 52.
    std::memcpy(h.data() + 44, "AINF", 4);
    std::memcpy(h.data() + 52, "identifier-16byt", 16);
    // The three values are not evenly spaced: their low bytes are at 69, 73 and 75.
    h[69] = 11;
    h[73] = 12;
    h[75] = 13;
    ZdxInfo info;
    ASSERT_EQ(vadZdx_DecodeHeader(h.data(), uint32_t(h.size()), &info), 96);
    EXPECT_EQ(info.loopAlignment, 7u);
    EXPECT_EQ(info.loopFlag, 1);
    EXPECT_EQ(info.loopType, 2);
    EXPECT_EQ(info.loopStartSample, 5u);
    EXPECT_EQ(info.loopEndSample, 9u);
    EXPECT_EQ(info.loopEndByte, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.infoId), 16), "identifier-16byt");
    EXPECT_EQ(info.infoValues[0], 11);
    EXPECT_EQ(info.infoValues[1], 12);
    EXPECT_EQ(info.infoValues[2], 13);
}

TEST(ZdxDecode16, ExactVectorsOfTheRecurrence) {
    // Alternating extremes, then a run of 7s and a run of -8s, drive the prediction toward both
    // limits.
    const int8_t extremes[32] = {-8, 7,  -8, 7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7, 7,
                                 -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, 0, 1};
    // Runs from -8 to 7 twice, so each nibble value occurs.
    int8_t ramp[32];
    for (int k = 0; k < 32; ++k)
        ramp[k] = int8_t(k % 16 - 8);
    struct Case {
        const char* what;
        uint16_t word;
        const int8_t* nibbles;
        int16_t first, second;
    } cases[] = {
        {"scale word 0x0000 gives 1", 0x0000, ramp, 0, 0},
        {"scale word 0x1FFF gives 8192, limited", 0x1FFF, extremes, 0, 0},
        {"bits 13 and 14 leave the scale", 0x6000, ramp, 1000, -1000},
        {"bits 13 and 14 over 0x0123", 0x6123, extremes, 32000, 31000},
        {"starting at the limits", 0x0400, extremes, -32768, 32767},
    };
    for (const Case& c : cases) {
        ZdxEncoder encoder(48000, 1);
        const ZdxCore start = CoreFor(encoder.Header(64, 4, {{c.first, c.second}}));
        // Two blocks: the second continues from the histories the first left.
        std::vector<uint8_t> data = Block(c.word, c.nibbles);
        // Flipping bit 4 gives the second block another scale, for example 17 instead of 1 for
        // word 0x0000, and leaves bit 15 alone, which would mark the end.
        const std::vector<uint8_t> again = Block(uint16_t(c.word ^ 0x0010), c.nibbles);
        data.insert(data.end(), again.begin(), again.end());
        int64_t h1 = c.first, h2 = c.second;
        std::vector<int16_t> expected = ReferenceBlock(c.word, c.nibbles, start.c1, start.c2, h1, h2);
        const std::vector<int16_t> second =
            ReferenceBlock(uint16_t(c.word ^ 0x0010), c.nibbles, start.c1, start.c2, h1, h2);
        expected.insert(expected.end(), second.begin(), second.end());

        // Decoding changes the histories in the core, so it works on a copy of start.
        ZdxCore core = start;
        // The filler value makes a sample that was not written stand out in the comparison.
        std::vector<int16_t> out(64, 0x5555);
        int16_t* outputs[1] = {out.data()};
        uint32_t used = 0;
        EXPECT_EQ(vadZdx_Decode16(&core, 64, data.data(), uint32_t(data.size()), &used, 1, outputs, 64), 64)
            << c.what;
        EXPECT_EQ(used, 36u);
        EXPECT_EQ(out, expected) << c.what;
    }
}

TEST(ZdxDecode16, LimitsAndStopsAtTheEndMark) {
    const int8_t up[32] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                           7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    ZdxEncoder encoder(48000, 1);
    ZdxCore core = CoreFor(encoder.Header(64));
    std::vector<uint8_t> data = Block(0x1FFF, up);
    // The word 0x8001 has bit 15 set where the next block's scale would be. Padding to 36 bytes
    // makes the data long enough for a second block, so only the mark can stop the decoder. It is
    // not counted in used, which stays at 18.
    data.push_back(0x80);
    data.push_back(0x01);
    data.resize(36, 0);
    std::vector<int16_t> out(64, 0);
    int16_t* outputs[1] = {out.data()};
    uint32_t used = 0;
    EXPECT_EQ(vadZdx_Decode16(&core, 64, data.data(), uint32_t(data.size()), &used, 1, outputs, 64), 32);
    EXPECT_EQ(used, 18u);
    EXPECT_EQ(out[31], 32767);
    EXPECT_EQ(out[32], 0); // nothing written past the mark

    // The group count is the least of the data, the space and the samples wanted.
    ZdxCore again = CoreFor(encoder.Header(64));
    std::vector<uint8_t> three = Block(0, up);
    three.insert(three.end(), three.begin(), three.end());
    three.insert(three.end(), three.begin(), three.begin() + 18);
    // Samples wanted are rounded up to whole blocks: 33 gives 64.
    EXPECT_EQ(vadZdx_Decode16(&again, 33, three.data(), uint32_t(three.size()), &used, 1, outputs, 64), 64);
    // Space is rounded down, since a part block cannot be written: 63 gives 32.
    EXPECT_EQ(vadZdx_Decode16(&again, 96, three.data(), uint32_t(three.size()), &used, 1, outputs, 63), 32);
    // Data is rounded down as well: 53 bytes hold two blocks of 18, so 64 samples.
    EXPECT_EQ(vadZdx_Decode16(&again, 96, three.data(), 53, &used, 1, outputs, 96), 64);
}

TEST(ZdxDecodeFloat, FollowsTheDoubleRecurrenceUnlimited) {
    std::mt19937 random(7);
    ZdxEncoder encoder(48000, 2);
    const std::vector<std::pair<int16_t, int16_t>> h = {{20000, 19000}, {-300, 250}};
    ZdxCore core = CoreFor(encoder.Header(256, 4, h));
    std::vector<uint8_t> data;
    for (int g = 0; g < 8; ++g)
        for (int c = 0; c < 2; ++c) {
            int8_t n[32];
            for (int k = 0; k < 32; ++k)
                n[k] = int8_t(int(random() % 16) - 8);
            // Bit 15 is cleared, because a random end mark would cut the stream short.
            const std::vector<uint8_t> b = Block(uint16_t(random() & 0x7FFF), n);
            data.insert(data.end(), b.begin(), b.end());
        }
    std::vector<float> out[2] = {std::vector<float>(256), std::vector<float>(256)};
    float* outputs[2] = {out[0].data(), out[1].data()};
    uint32_t used = 0;
    ASSERT_EQ(vadZdx_DecodeFloat(&core, 256, data.data(), uint32_t(data.size()), &used, 2, outputs, 256),
              256);
    const double c1 = core.c1 / 4096.0, c2 = core.c2 / 4096.0;
    double peak = 0;
    for (int c = 0; c < 2; ++c) {
        // Histories are divided by 32767, but the nibble term below by 32768. The reference must
        // keep the two apart to stay inside the tolerance.
        double h1 = h[c].first / 32767.0, h2 = h[c].second / 32767.0;
        for (int g = 0; g < 8; ++g) {
            // Blocks of the two channels alternate within a group: group 1 of channel 1 starts at
            // (1 * 2 + 1) * 18 = 54.
            const uint8_t* b = data.data() + (g * 2 + c) * 18;
            const double scale = ((b[0] << 8 | b[1]) & 0x1FFF) + 1;
            for (int k = 0; k < 32; ++k) {
                const int byte = b[2 + k / 2];
                // The high nibble comes first, and 8 to 15 stand for -8 to -1.
                const int n = (k % 2 ? (byte & 15) : (byte >> 4));
                const double s = c1 * h1 + c2 * h2 + scale / 32768.0 * (n >= 8 ? n - 16 : n);
                h2 = h1;
                h1 = s;
                peak = std::max(peak, std::fabs(s));
                // The allowance is absolute up to 1 and relative above it, as unlimited samples
                // can grow well past 1.
                ASSERT_NEAR(out[c][g * 32 + k], s, 1e-6 * std::max(1.0, std::fabs(s)))
                    << c << " " << g << " " << k;
            }
            // A small constant is added to both histories after each block. It is larger than the
            // 1e-6 allowance, so leaving it out would break the match from the second block on.
            h1 += 1.9074068e-6;
            h2 += 1.9074068e-6;
        }
    }
    EXPECT_GT(peak, 1.0); // the float form is not limited

    ReportRecorder reports;
    // One output channel for a core set up with two is refused with one report and no samples.
    EXPECT_EQ(vadZdx_DecodeFloat(&core, 256, data.data(), uint32_t(data.size()), &used, 1, outputs, 256), 0);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "E05122201A");
}

TEST(ZdxRoundTrip, SineAndNoiseThroughTheTestEncoder) {
    // A quarter of a second, 12000 samples, is exactly 375 blocks, so no part block blurs the
    // expected count.
    const uint32_t n = 48000 / 4;
    std::vector<int16_t> sine(n), noise(n);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> uniform(-12000, 12000);
    for (uint32_t i = 0; i < n; ++i) {
        sine[i] = int16_t(std::lround(16000 * std::sin(2 * M_PI * 1000 * i / 48000.0)));
        noise[i] = int16_t(uniform(random));
    }
    // The sine in a stream with the usual cut-off 500, the noise with 16 kHz, whose weaker
    // prediction suits a signal with no low-frequency bias; both are the encoder's choice.
    for (const auto& [signal, cutoff] : {std::pair{&sine, 500}, std::pair{&noise, 16000}}) {
        const std::vector<uint8_t> stream = ZdxStream({*signal}, 48000, uint16_t(cutoff));
        ZdxInfo info;
        const int32_t header = vadZdx_DecodeHeader(stream.data(), uint32_t(stream.size()), &info);
        ASSERT_GT(header, 0);
        ASSERT_EQ(info.totalSamples, n);
        ZdxCore core;
        vadZdx_SetUp(&core, &info);
        // Room for one block more than the stream holds, so the space is not what ends the decode.
        std::vector<int16_t> out(n + 32);
        int16_t* outputs[1] = {out.data()};
        uint32_t used = 0;
        const int32_t decoded =
            vadZdx_Decode16(&core, int32_t(n + 32), stream.data() + header,
                            uint32_t(stream.size()) - uint32_t(header), &used, 1, outputs, int32_t(n + 32));
        EXPECT_EQ(decoded, int32_t(n)); // stopped by the end mark
        // The header, the bytes used and the two bytes of the end mark add up to the whole stream,
        // so the mark is left unread by this count.
        EXPECT_EQ(used + uint32_t(header) + 2, stream.size());
        EXPECT_GE(SnrDb(*signal, out.data()), 20.0) << cutoff;
    }
}

TEST(ZdxRoundTrip, StereoStreamKeepsChannelsApart) {
    const uint32_t n = 4800;
    std::vector<int16_t> left(n), right(n);
    // The channels differ in frequency, level and sign, so swapped or mixed blocks would fall far
    // below the 20 dB asked for at the end.
    for (uint32_t i = 0; i < n; ++i) {
        left[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 48000.0)));
        right[i] = int16_t(std::lround(-9000 * std::sin(2 * M_PI * 250 * i / 48000.0)));
    }
    const std::vector<uint8_t> stream = ZdxStream({left, right}, 48000);
    ZdxInfo info;
    const int32_t header = vadZdx_DecodeHeader(stream.data(), uint32_t(stream.size()), &info);
    ASSERT_GT(header, 0);
    ASSERT_EQ(info.totalSamples, n);
    ZdxCore core;
    vadZdx_SetUp(&core, &info);
    // Each channel has its own buffer with room for one block more than its 4800 samples, which
    // are 150 blocks.
    std::vector<int16_t> out[2] = {std::vector<int16_t>(n + 32), std::vector<int16_t>(n + 32)};
    int16_t* outputs[2] = {out[0].data(), out[1].data()};
    uint32_t used = 0;
    const int32_t decoded =
        vadZdx_Decode16(&core, int32_t(n + 32), stream.data() + header,
                        uint32_t(stream.size()) - uint32_t(header), &used, 2, outputs, int32_t(n + 32));
    EXPECT_EQ(decoded, int32_t(n)); // stopped by the end mark
    EXPECT_EQ(used + uint32_t(header) + 2, stream.size());
    EXPECT_GE(SnrDb(left, out[0].data()), 20.0);
    EXPECT_GE(SnrDb(right, out[1].data()), 20.0);
}
