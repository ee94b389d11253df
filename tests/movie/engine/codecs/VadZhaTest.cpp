/*
 * Checks the ZHA audio decoder, from header parsing and its block transform to whole frames and
 * the plug-in interface. Input comes from a test encoder or is written bit by bit where a test
 * needs field values it controls; the output is compared with a slow reference in double, with the
 * source signal or with exact tables. Two fixtures own the memory the codec works in: one drives
 * the decoder directly with header, frame load and block decode in that order, the other feeds
 * whole pieces through the plug-in. Edited headers need their checksum renewed, or the decoder
 * would refuse them for the checksum and not for the edited field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "movie/engine/ReportRecorder.h"
#include "movie/engine/codecs/VadZha.h"
#include "support/ZhaEncoder.h"

using namespace Rediduduv;
using namespace Rediduduv::VadTest;

namespace {

// CRC-16 bit by bit, for tests that edit headers.
void Recrc(std::vector<uint8_t>& h) {
    // The polynomial is 0x8005, most significant bit first, with a start value of 0 and no final
    // inversion. The last two bytes are left out of the sum and then receive it high byte first,
    // so a CRC over the whole header comes out as 0. The vector must hold at least two bytes.
    uint32_t crc = 0;
    for (size_t i = 0; i + 2 < h.size(); ++i) {
        crc ^= uint32_t(h[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    h[h.size() - 2] = uint8_t(crc >> 8);
    h[h.size() - 1] = uint8_t(crc);
}

// Owns a decoder and the work memory handed to it. The library is initialized before the size is
// asked for and finalized after the decoder is destroyed. The destructor body runs before the
// members go, so the work memory still exists while the decoder is being destroyed.
struct Decoder {
    std::vector<uint8_t> work;
    ZhaDecoder* d = nullptr;
    explicit Decoder(uint32_t channels, uint32_t frameBytes = 4096) {
        vadZhaDec_InitializeLibrary();
        work.resize(vadZhaDec_CalcWorkSize(channels, frameBytes));
        // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be
        // used in a constructor. A failed creation is therefore reported, but the test goes on.
        EXPECT_EQ(vadZhaDec_Create(channels, work.data(), uint32_t(work.size()), &d), kZhaOk);
    }
    ~Decoder() {
        vadZhaDec_Destroy(d);
        vadZhaDec_FinalizeLibrary();
    }
};

// The same ownership for the plug-in: ask for the work size, allocate, create, and destroy before
// the vector is freed. The parameters are fixed to float output at 48000 Hz; only the channel
// count varies, and Feed uses it to size its buffers.
struct Plugin {
    const ZhaCodecPlugin* p = vadZha_GetPlugin();
    std::vector<uint8_t> work;
    ZhaPluginHandle* h = nullptr;
    uint32_t channels;
    explicit Plugin(uint32_t n) : channels(n) {
        ZhaPluginParameters params{kZhaFormatFloat, n, 48000, 0};
        uint32_t size = 0;
        EXPECT_EQ(p->calcWorkSize(&params, &size), 0);
        work.resize(size);
        EXPECT_EQ(p->create(&params, work.data(), size, &h), 0);
    }
    ~Plugin() { p->destroy(h); }
    // Feeds one piece; appends what it decoded.
    int32_t Feed(const std::vector<uint8_t>& bytes, std::vector<std::vector<float>>& out,
                 uint32_t* consumed = nullptr) {
        // Each channel gets 128 floats more than the 1024 announced to decode. The buffers are new
        // for each call, so samples reach later calls only through what is appended to out.
        std::vector<std::vector<float>> buffers(channels, std::vector<float>(1024 + 128));
        std::vector<float*> outputs;
        for (auto& b : buffers)
            outputs.push_back(b.data());
        // Both start at 0, so a decode that fails without setting them appends nothing and reports
        // nothing consumed.
        uint32_t used = 0, samples = 0;
        const int32_t r = p->decode(h, bytes.data(), uint32_t(bytes.size()), nullptr, 0, outputs.data(), 1024,
                                    &used, &samples);
        if (consumed)
            *consumed = used;
        // Existing channels keep their samples when the size does not change, so repeated calls
        // with the same vector build one continuous signal. Tests index into it across calls.
        out.resize(channels);
        for (uint32_t c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].begin() + samples);
        return r;
    }
};

// The rate is fixed at 48000 Hz, so a frequency of 937.5 gives a period of 51.2 samples. The phase
// starts at 0 and is computed from the index, so no rounding error builds up over long signals.
std::vector<float> Sine(size_t n, double frequency, double amplitude) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = float(amplitude * std::sin(2 * M_PI * frequency * double(i) / 48000.0));
    return v;
}

// Ratio of signal energy to error energy in decibels; 60 dB means the error energy is a millionth
// of the signal's. The loop runs over the reference's length, so decoded must be at least as long,
// and callers check that first. The floor of 1e-30 keeps identical signals from dividing by zero.
double SnrDb(const std::vector<float>& reference, const std::vector<float>& decoded, size_t from = 0) {
    double signal = 0, noise = 0;
    for (size_t i = from; i < reference.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(decoded[i]) - reference[i]) * (double(decoded[i]) - reference[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

} // namespace

TEST(ZhaCrc, CheckValueAndZeroOverProtectedBytes) {
    const char* text = "123456789";
    // 0xFEE8 is the well-known check value of this CRC variant for the digits 1 to 9. It pins down
    // polynomial, bit order and start value together, which the zero result below could not do
    // alone.
    EXPECT_EQ(vadZha_Crc16(reinterpret_cast<const uint8_t*>(text), 9), 0xFEE8);
    ZhaEncoder encoder(48000, 1);
    const std::vector<uint8_t> h = encoder.Header(1, 0, 0);
    EXPECT_EQ(vadZha_Crc16(h.data(), uint32_t(h.size())), 0);
}

TEST(ZhaHeader, ParsesTheEncodersHeaderAndItsLoop) {
    // The third argument is the frame size in bytes: 1000 is what the header must report as
    // blockSize, and it takes part in the bit rate and the loop's byte offsets below.
    ZhaEncoder encoder(44100, 2, 1000);
    // First and last loop block, delay at the start and padding at the end. The last block belongs
    // to the loop, which is why the end values checked below are computed from 4 and not 3.
    ZhaLoop loop{1, 3, 20, 30};
    const std::vector<uint8_t> h = encoder.Header(5, 128, 100, &loop);
    ZhaHeaderInfo info;
    ASSERT_EQ(vadZha_ParseHeader(h.data(), uint32_t(h.size()), &info), 0);
    EXPECT_EQ(info.headerSize, 96u);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplingRate, 44100u);
    EXPECT_EQ(info.blockCount, 5);
    EXPECT_EQ(info.blockSize, 1000u);
    EXPECT_EQ(info.muteHeader, 128);
    EXPECT_EQ(info.muteFooter, 100);
    EXPECT_EQ(info.totalBands, 128);
    EXPECT_EQ(info.loopStart, 1);
    EXPECT_EQ(info.loopEnd, 3);
    EXPECT_EQ(info.loopStartDelay, 20);
    EXPECT_EQ(info.loopEndPadding, 30);
    EXPECT_EQ(info.trackCount, 1);
    EXPECT_FLOAT_EQ(info.volume, 1.0f);

    uint32_t words[17], size = 0;
    ASSERT_EQ(vadZha_GetPlugin()->parseHeader(h.data(), uint32_t(h.size()), nullptr, nullptr, words, &size),
              0);
    EXPECT_EQ(size, 96u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(words[2], 44100u);
    // Five blocks of 1024 samples less the two mute counts, 128 + 100: 5120 - 228 = 4892 audible
    // samples.
    EXPECT_EQ(words[3], 5u * 1024 - 228);
    // Bits per second: 1000 bytes per 1024 samples is 8000 / 1024 = 1000 / 128 bits per sample.
    // The integer division cuts 344531.25 to 344531.
    EXPECT_EQ(words[5], 44100u * 1000 / 128);
    EXPECT_EQ(words[6], 0xFFFFFFFFu);
    // Byte offsets of the loop: the start is header plus one frame, 1096; the end lies behind
    // frame 3, so it is header plus four frames, 4096.
    EXPECT_EQ(words[7], 96u + 1000);
    EXPECT_EQ(words[8], 96u + 4000);
    // Sample positions count from the first audible sample, so the mute header of 128 is taken off
    // both: 1024 + 20 - 128 = 916 and 4096 - 30 - 128 = 3938.
    EXPECT_EQ(words[9], 1024u + 20 - 128);
    EXPECT_EQ(words[10], 4u * 1024 - 30 - 128);
    // Shorter than 64 bytes: refused by the plug-in whatever it holds.
    EXPECT_EQ(vadZha_GetPlugin()->parseHeader(h.data(), 63, nullptr, nullptr, words, &size), -2);
}

TEST(ZhaHeader, RefusesBrokenHeaders) {
    ZhaEncoder encoder(48000, 2, 1000);
    const std::vector<uint8_t> good = encoder.Header(3, 0, 0);
    // One edited byte per case, with the result expected from the plain parser and from the
    // decoder. The two differ for the resolution limits: the parser accepts the fields, while the
    // decoder refuses values it cannot work with.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        bool recrc;
        int32_t parse;  // from vadZha_ParseHeader
        int32_t decode; // from the decoder's DecodeHeader
    } cases[] = {
        {"bad CRC", 50, 1, false, 2, 2},
        {"version 0x0101", 5, 0x01, true, 3, 3},
        {"version 0x0201", 4, 0x02, true, 3, 3},
        {"minimum resolution 0", 30, 0, true, 0, kZhaUnsupported},
        {"maximum resolution 14", 31, 14, true, 0, kZhaUnsupported},
        {"129 total bands", 34, 129, true, 2, 2},
        {"base bands beyond the total", 35, 200, true, 2, 2},
        {"no channels", 12, 0, true, 2, 2},
        {"17 channels", 12, 17, true, 2, 2},
        {"foreign format chunk", 8, 'x', true, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> h = good;
        // Version 0x0201 needs both bytes changed, which the table's single offset cannot express,
        // so offset 4 stands for the pair.
        if (c.at == 4) {
            h[4] = 0x02;
            h[5] = 0x01;
        } else {
            h[c.at] = c.value;
        }
        // Only the CRC case keeps the stale checksum. In the others it is renewed, otherwise the
        // result would come from the checksum and say nothing about the edited field.
        if (c.recrc)
            Recrc(h);
        ZhaHeaderInfo info;
        EXPECT_EQ(vadZha_ParseHeader(h.data(), uint32_t(h.size()), &info), c.parse) << c.what;
        Decoder d(2);
        uint32_t used = 0;
        EXPECT_EQ(vadZhaDec_DecodeHeader(d.d, h.data(), uint32_t(h.size()), nullptr, 0, &used), c.decode)
            << c.what;
    }
    // Channels beyond the decoder's capacity.
    Decoder mono(1);
    uint32_t used = 0;
    EXPECT_EQ(vadZhaDec_DecodeHeader(mono.d, good.data(), uint32_t(good.size()), nullptr, 0, &used),
              kZhaUnsupported);
    // A short header waits for data; one split over two pieces is joined.
    Decoder d(2);
    // With 40 of 96 bytes the decoder asks for more and keeps nothing the caller may rely on: the
    // next call passes the same 40 bytes again, together with the other 56. The consumed count
    // covers both pieces.
    EXPECT_EQ(vadZhaDec_DecodeHeader(d.d, good.data(), 40, nullptr, 0, &used), kZhaMoreData);
    EXPECT_EQ(vadZhaDec_DecodeHeader(d.d, good.data(), 40, good.data() + 40, 56, &used), kZhaOk);
    EXPECT_EQ(used, 96u);
}

TEST(ZhaHeader, DecChunkWithoutStereoFlagMakesEveryChannelDiscrete) {
    // Written by hand, with a dec chunk in place of the one the other tests use. The band bytes
    // hold the count less one: 127 means 128 total bands and 99 means 100 base bands. Byte 35 is
    // the stereo flag, 0 at first.
    std::vector<uint8_t> h = {'Z', 'H', 'A',  0,    0x02, 0x00, 0, 64, 'f', 'm', 't',  0,
                              2,   0,   0xBB, 0x80, 0,    0,    0, 1,  0,   0,   0,    0,
                              'd', 'e', 'c',  0,    0x03, 0xE8, 1, 15, 127, 99,  0x10, 0};
    // The zero padding must come before Recrc, which writes the checksum into the last two bytes
    // of the final 64.
    h.resize(64, 0);
    Recrc(h);
    Decoder d(2);
    uint32_t used = 0;
    ASSERT_EQ(vadZhaDec_DecodeHeader(d.d, h.data(), uint32_t(h.size()), nullptr, 0, &used), kZhaOk);
    EXPECT_EQ(d.d->baseBands, 128u);
    EXPECT_EQ(d.d->stereoBands, 0u);
    EXPECT_EQ(d.d->channel[0].type, 0u);
    EXPECT_EQ(d.d->channel[1].type, 0u);
    EXPECT_EQ(d.d->channel[1].coded, 128u);
    // With the stereo flag the pair is primary and secondary.
    h[35] = 1;
    Recrc(h);
    ASSERT_EQ(vadZhaDec_DecodeHeader(d.d, h.data(), uint32_t(h.size()), nullptr, 0, &used), kZhaOk);
    EXPECT_EQ(d.d->stereoBands, 28u);
    EXPECT_EQ(d.d->channel[0].type, 1u);
    EXPECT_EQ(d.d->channel[1].type, 2u);
    EXPECT_EQ(d.d->channel[1].coded, 100u);
    EXPECT_EQ(d.d->channel[0].coded, 128u);
}

TEST(ZhaTransform, FastDct4MatchesTheDefinition) {
    std::mt19937 random(3);
    std::normal_distribution<double> normal;
    for (int round = 0; round < 4; ++round) {
        double in[128], expected[128];
        float values[128], work[256];
        for (int i = 0; i < 128; ++i) {
            // The first round is a single unit line, which makes an error in one basis function
            // easy to read; the other rounds are noise that reaches every index. The fixed seed
            // repeats the same numbers on each run.
            in[i] = round == 0 ? (i == 5 ? 1.0 : 0.0) : normal(random);
            values[i] = float(in[i]);
        }
        NaiveDct4(in, expected);
        // The fast transform works in place: values is both input and result, and work is scratch
        // of twice the length.
        vadZha_Dct4(values, work);
        for (int k = 0; k < 128; ++k)
            ASSERT_NEAR(values[k], expected[k], 2e-6) << round << " " << k;
    }
    // The window is power complementary.
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(std::pow(vadZha_Window()[i], 2) + std::pow(vadZha_Window()[127 - i], 2), 1.0, 1e-6);
}

TEST(ZhaSynthesis, SingleSpectralLineMatchesNaiveDoubleSynthesis) {
    ZhaEncoder encoder(48000, 1, 1200);
    const std::vector<uint8_t> header = encoder.Header(2, 0, 0);
    struct Line {
        int band, block, code;
        uint8_t scale;
    } lines[] = {{3, 0, 1500, 40}, {77, 5, -2047, 63}, {127, 2, 1, 1}};
    // Each case places one nonzero code, so the decoded signal is a single windowed cosine and a
    // misplaced band, block or scale shows up at once. The cases cover both ends of the scale
    // factor range and the last band.
    for (const Line& line : lines) {
        std::vector<std::vector<uint8_t>> scales = {std::vector<uint8_t>(128, 0)};
        std::vector<std::vector<int32_t>> values = {std::vector<int32_t>(1024, 0)};
        scales[0][size_t(line.band)] = line.scale;
        values[0][size_t(line.block * 128 + line.band)] = line.code;
        const std::vector<uint8_t> frame = encoder.Frame(scales, values);
        const std::vector<uint8_t> silent =
            encoder.Frame({std::vector<uint8_t>(128, 0)}, {std::vector<int32_t>(1024, 0)});

        Decoder d(1);
        uint32_t used = 0;
        ASSERT_EQ(vadZhaDec_DecodeHeader(d.d, header.data(), uint32_t(header.size()), nullptr, 0, &used),
                  kZhaOk);
        // The fill value lies far outside the expected signal, so a sample the decoder fails to
        // write is caught by the comparison.
        std::vector<float> out(2048, 99.0f);
        // The second frame is silent. A line in block 5 sounds in blocks 5 and 6 through the
        // overlap, and from there on the output must be zero, so spectrum or scale factors left
        // over from the first frame would be noticed.
        for (int f = 0; f < 2; ++f) {
            const std::vector<uint8_t>& bytes = f == 0 ? frame : silent;
            ASSERT_EQ(vadZhaDec_LoadFrame(d.d, bytes.data(), uint32_t(bytes.size()), nullptr, 0, &used),
                      kZhaOk);
            EXPECT_EQ(used, 1200u);
            for (int b = 0; b < 8; ++b) {
                float* outputs[1] = {out.data() + f * 1024 + b * 128};
                uint32_t samples = 0;
                ASSERT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 1, 128, &samples), kZhaOk);
                ASSERT_EQ(samples, 128u);
            }
            EXPECT_TRUE(vadZhaDec_IsFrameFinished(d.d));
        }
        // The definition in double: X, its DCT-IV, window and overlap.
        std::vector<double> previous(128, 0.0);
        const std::vector<double> window(vadZha_Window(), vadZha_Window() + 128);
        const double* w = window.data();
        for (int b = 0; b < 16; ++b) {
            double x[128] = {}, y[128];
            if (b == line.block)
                x[line.band] = line.code * ZhaEncoder::Step(line.scale);
            NaiveDct4(x, y);
            // The second half of the transform is windowed and joined to the tail kept from the
            // previous block, giving 64 samples from each end of that tail.
            for (int i = 0; i < 64; ++i) {
                const double o1 = w[i] * y[64 + i] + previous[size_t(i)];
                const double o2 = -w[64 + i] * y[127 - i] - previous[size_t(64 + i)];
                ASSERT_NEAR(out[size_t(b * 128 + i)], o1, 1e-5) << line.band << " " << b << " " << i;
                ASSERT_NEAR(out[size_t(b * 128 + 64 + i)], o2, 1e-5) << line.band << " " << b << " " << i;
            }
            // The first half of the transform is windowed, partly reversed, and kept for the next
            // block. This must follow the output loop, which still needs the old tail.
            for (int i = 0; i < 64; ++i) {
                previous[size_t(i)] = -w[127 - i] * y[63 - i];
                previous[size_t(64 + i)] = w[63 - i] * y[i];
            }
        }
    }
}

TEST(ZhaRoundTrip, SineThroughTheTestEncoderAndPlugin) {
    for (uint32_t channels : {1u, 2u}) {
        // 10 frames hold 10240 samples. With the 128 the encoder puts in front, 10012 input
        // samples leave 100 to mute at the end, so both mute counts are nonzero and get tested.
        const size_t n = 10 * 1024 - 228; // mute footer 100
        std::vector<std::vector<float>> input;
        // The channels get different frequencies, 1000 and 1500 Hz, so swapped or mixed channels
        // would fail the SNR check.
        for (uint32_t c = 0; c < channels; ++c)
            input.push_back(Sine(n, 1000.0 + 500.0 * c, 0.5));
        ZhaEncoder encoder(48000, channels);
        const ZhaStreamBytes stream = encoder.Encode(input);
        EXPECT_EQ(stream.muteHeader, 128u);
        EXPECT_EQ(stream.muteFooter, 100u);
        ASSERT_EQ(stream.frames.size(), 10u);

        Plugin plugin(channels);
        std::vector<std::vector<float>> out;
        uint32_t consumed = 0;
        ASSERT_EQ(plugin.Feed(stream.header, out, &consumed), 0);
        EXPECT_EQ(consumed, 96u);
        for (const auto& frame : stream.frames) {
            ASSERT_EQ(plugin.Feed(frame, out, &consumed), 0);
            EXPECT_EQ(consumed, encoder.blockSize());
        }
        // The first 128 samples are never output, the last 100 neither.
        ASSERT_EQ(out[0].size(), n);
        for (uint32_t c = 0; c < channels; ++c)
            EXPECT_GE(SnrDb(input[c], out[c]), 60.0) << channels << " " << c;
        EXPECT_TRUE(vadZhaDec_IsOutputFinished(plugin.h->decoder));
    }
}

TEST(ZhaPlugin, StartPositionInsideAndBeyondTheLoopIsFolded) {
    // 937.5 Hz repeats every 2048 samples, the loop's length: the loop plays seamlessly.
    const size_t n = 4 * 1024 - 128;
    const std::vector<float> input = Sine(n, 937.5, 0.5);
    ZhaEncoder encoder(48000, 1);
    ZhaLoop loop{1, 2, 0, 0};
    const ZhaStreamBytes stream = encoder.Encode({input}, &loop);
    Plugin plugin(1);
    // The loop covers blocks 1 and 2. In audible samples it starts at 1024 - 128 = 896 and runs
    // for 2 x 1024 = 2048, which is 40 full periods of 51.2 samples.
    const int64_t a = 1024 - 128, length = 2048;
    plugin.p->setStartSample(plugin.h, uint32_t(a + length + 100)); // folds to a + 100 = 996
    std::vector<std::vector<float>> out;
    ASSERT_EQ(plugin.Feed(stream.header, out), 0);
    for (int f = 0; f < 3; ++f)
        ASSERT_EQ(plugin.Feed(stream.frames[size_t(f)], out), 0);
    // Playback runs from 996 to the loop's end at 3 x 1024 - 128 = 2944, so 1948 samples come out.
    // Frame 0 lies wholly before the start and contributes none, yet it is still fed.
    ASSERT_EQ(out[0].size(), size_t(3 * 1024 - 128 - 996));
    for (size_t i = 64; i < out[0].size(); ++i) // past the first block's overlap of a cold start
        ASSERT_NEAR(out[0][i], input[996 + i], 2e-3) << i;
    // Finished: the next frames from the loop start play the loop again.
    for (int f = 1; f < 3; ++f)
        ASSERT_EQ(plugin.Feed(stream.frames[size_t(f)], out), 0);
    // The second pass adds the whole loop of 2048, not the shortened 1948: the start position
    // applies to the first pass alone. The comparison below therefore begins at index 1948 of the
    // output and at 896 of the input.
    ASSERT_EQ(out[0].size(), size_t(3 * 1024 - 128 - 996 + 2048));
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR(out[0][1948 + i], input[size_t(a) + i], 2e-3) << i;
}

TEST(ZhaPlugin, NewHeaderAfterTheEndAndBadHeaderReport) {
    ZhaEncoder encoder(48000, 1);
    // 500 samples fit in one frame with the 128 in front, so the stream ends after a single frame.
    const ZhaStreamBytes stream = encoder.Encode({Sine(500, 440, 0.3)});
    Plugin plugin(1);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(plugin.Feed(stream.header, out), 0);
    ASSERT_EQ(plugin.Feed(stream.frames[0], out), 0);
    EXPECT_EQ(out[0].size(), 500u);
    // Output finished: a header starts over.
    uint32_t consumed = 99;
    // The first header after the end only resets the handle: the call succeeds, but headerAccepted
    // is 0. The same header has to be fed once more before it is taken and its 96 bytes are
    // counted.
    ASSERT_EQ(plugin.Feed(stream.header, out, &consumed), 0);
    EXPECT_EQ(plugin.h->headerAccepted, 0);
    ASSERT_EQ(plugin.Feed(stream.header, out, &consumed), 0);
    EXPECT_EQ(consumed, 96u);
    EXPECT_EQ(plugin.h->headerAccepted, 1);

    Plugin fresh(1);
    std::vector<uint8_t> broken = stream.header;
    // The checksum is left as it was, so this flipped bit must be refused, with the plug-in's -2
    // and exactly one report.
    broken[40] ^= 0x10;
    ReportRecorder reports;
    EXPECT_EQ(fresh.Feed(broken, out, &consumed), -2);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "E2009100101:Failed to decode ZHA header.");
}

TEST(ZhaFrame, BadCrcAndMissingSyncYieldNothingAndSkipToTheNextCandidate) {
    ZhaEncoder encoder(48000, 1, 600);
    const std::vector<uint8_t> header = encoder.Header(4, 0, 0);
    std::vector<uint8_t> scales(128, 0);
    std::fill(scales.begin(), scales.begin() + 10, 5);
    std::vector<uint8_t> frame = encoder.Frame({scales}, {std::vector<int32_t>(1024, 3)});
    Decoder d(1);
    uint32_t used = 0;
    float buffer[128];
    float* outputs[1] = {buffer};
    uint32_t samples = 0;
    // Without a header neither loading nor decoding can work, since the frame size and band layout
    // are unknown. Both must say so and not touch the frame.
    EXPECT_EQ(vadZhaDec_LoadFrame(d.d, frame.data(), uint32_t(frame.size()), nullptr, 0, &used),
              kZhaNoHeader);
    EXPECT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 1, 128, &samples), kZhaNoHeader);
    ASSERT_EQ(vadZhaDec_DecodeHeader(d.d, header.data(), uint32_t(header.size()), nullptr, 0, &used), kZhaOk);

    std::vector<uint8_t> bad = frame;
    // One flipped bit breaks the checksum. The 0xFF planted at 200 is the next possible frame
    // start, and the loop clears earlier ones from byte 1 on, so the count to skip must be exactly
    // 200.
    bad[300] ^= 0x04;
    bad[200] = 0xFF;
    for (size_t i = 1; i < 200; ++i)
        if (bad[i] == 0xFF)
            bad[i] = 0xFE;
    EXPECT_EQ(vadZhaDec_LoadFrame(d.d, bad.data(), uint32_t(bad.size()), nullptr, 0, &used), kZhaCrc);
    EXPECT_EQ(used, 200u);
    // A refused frame is not an error for the block decoder: it succeeds with no samples, so a
    // caller can carry on with the next frame.
    EXPECT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 1, 128, &samples), kZhaOk);
    EXPECT_EQ(samples, 0u);

    std::vector<uint8_t> shifted = {0x12, 0x34, 0x56};
    shifted.insert(shifted.end(), frame.begin(), frame.end());
    EXPECT_EQ(vadZhaDec_LoadFrame(d.d, shifted.data(), uint32_t(shifted.size()), nullptr, 0, &used),
              kZhaNoSync);
    // The three stray bytes contain no 0xFF, so the count leads the caller right to the real frame
    // start.
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(vadZhaDec_LoadFrame(d.d, frame.data(), 599, nullptr, 0, &used), kZhaMoreData);
    // Split over two pieces.
    EXPECT_EQ(vadZhaDec_LoadFrame(d.d, frame.data(), 250, frame.data() + 250, 350, &used), kZhaOk);
    EXPECT_EQ(used, 600u);
    // Zero channels and a room of 127 samples, one short of a block, are refused. The frame stays
    // loaded, and the valid call after them still gets its 128 samples.
    EXPECT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 0, 128, &samples), kZhaBadRange);
    EXPECT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 1, 127, &samples), kZhaBadRange);
    EXPECT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 1, 128, &samples), kZhaOk);
    EXPECT_EQ(samples, 128u);
}

TEST(ZhaFrame, ScaleFactorsOutsideTheTableRefuseTheFrame) {
    // w = 1: each step adds d - 0 or escapes; seven ones from 63 climb past 63.
    ZhaEncoder encoder(48000, 1, 600);
    const std::vector<uint8_t> header = encoder.Header(1, 0, 0);
    ZhaBitWriter w(600);
    w.Put(0xFFFF, 16);
    w.Put(0, 16);
    w.Put(2, 3);  // w = 2: d = 3 escapes, others add d - 1
    w.Put(63, 6); // first scale factor
    w.Put(2, 2);  // 63 + 2 - 1 = 64: outside
    const std::vector<uint8_t> frame = w.Finish();
    Decoder d(1);
    uint32_t used = 0;
    ASSERT_EQ(vadZhaDec_DecodeHeader(d.d, header.data(), uint32_t(header.size()), nullptr, 0, &used), kZhaOk);
    // Finish produces frames that load elsewhere with kZhaOk, so this kZhaCrc comes from the scale
    // factor 64 and not from the checksum. The frame then counts as finished, leaving no block to
    // decode with half-read scale factors.
    EXPECT_EQ(vadZhaDec_LoadFrame(d.d, frame.data(), uint32_t(frame.size()), nullptr, 0, &used), kZhaCrc);
    EXPECT_TRUE(vadZhaDec_IsFrameFinished(d.d));
}

TEST(ZhaFrame, DeltaScaleFactorsAndResolutions) {
    // The resolution of each band follows from its scale factor and the noise level.
    ZhaEncoder encoder(48000, 1, 600);
    const std::vector<uint8_t> header = encoder.Header(1, 0, 0);
    // With noise level 25: t = 26 - floor(5 s / 2).
    ZhaBitWriter w(600);
    w.Put(0xFFFF, 16);
    w.Put(25, 9);
    w.Put(0, 7);
    // Scale factors with w = 3: first 6 bits, then d (3 bits): value = previous + d - 3; 7 escapes.
    const uint8_t scales[6] = {1, 2, 2, 5, 0, 9};
    w.Put(3, 3);
    w.Put(scales[0], 6);
    w.Put(4, 3); // 1 -> 2
    w.Put(3, 3); // 2 -> 2
    w.Put(6, 3); // 2 -> 5
    w.Put(7, 3); // escape
    w.Put(0, 6); // 0
    w.Put(7, 3);
    w.Put(9, 6);
    for (int i = 6; i < 128; ++i)
        w.Put(3, 3); // stays at 9
    const std::vector<uint8_t> frame = w.Finish();
    Decoder d(1);
    uint32_t used = 0;
    ASSERT_EQ(vadZhaDec_DecodeHeader(d.d, header.data(), uint32_t(header.size()), nullptr, 0, &used), kZhaOk);
    ASSERT_EQ(vadZhaDec_LoadFrame(d.d, frame.data(), uint32_t(frame.size()), nullptr, 0, &used), kZhaOk);
    const ZhaChannel& ch = d.d->channel[0];
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ch.scale[i], scales[i]) << i;
    EXPECT_EQ(ch.scale[127], 9);
    // t = floor((25 x 256 + i) / 256) - floor(5 s / 2) + 1.
    const uint8_t expected[6] = {10, 11, 11, 12, 0, 14};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ch.resolution[i], expected[i]) << i;
    // Band 0 has scale factor 1 and resolution 10, whose step is 2 / 127 of the scale. The result
    // is about 3.3e-9, so the tolerance has to be far smaller than for samples.
    EXPECT_NEAR(ch.dequant[0], std::pow(2.0, 3.5 + 53.0 * (1 - 63) / 128.0) * 2.0 / 127.0, 1e-12);
}

TEST(ZhaSynthesis, HighFrequenciesAndIntensityStereoFollowTheirDefinitions) {
    // Two channels as a stereo pair: 16 bands, 4 base, 4 stereo, high-frequency groups of 4.
    ZhaEncoder encoder(48000, 2, 200);
    std::vector<uint8_t> header = encoder.Header(2, 0, 0);
    // Bytes 34 to 37 set total, base and stereo bands and the group size. The primary channel
    // codes 4 + 4 = 8 bands and the secondary its 4 base bands; the other 8 lines of the primary
    // form two groups, hence two entries in hf.
    header[34] = 16;
    header[35] = 4;
    header[36] = 4;
    header[37] = 4;
    Recrc(header);
    const uint8_t sf0[8] = {40, 41, 42, 43, 44, 45, 46, 47}, hf[2] = {50, 30}, sf1[4] = {40, 41, 40, 39};
    std::mt19937 random(8);
    // Indexed by frame, block and band. The limit of 2000 keeps magnitude and sign within 12 bits:
    // 2000 x 2 + 1 = 4001, below 4096.
    int32_t q0[2][8][8], q1[2][8][4];
    for (int f = 0; f < 2; ++f)
        for (int b = 0; b < 8; ++b) {
            for (int i = 0; i < 8; ++i)
                q0[f][b][i] = int32_t(random() % 4001) - 2000;
            for (int i = 0; i < 4; ++i)
                q1[f][b][i] = int32_t(random() % 4001) - 2000;
        }
    q0[1][0][0] = 1930; // its code 0xF14 starts with the four ones the secondary channel peeks
    // The second row is what the decoder must end up with, not what is written: frame 1 carries no
    // intensity values. A peeked 15 is not consumed, replaces only the first value, and leaves the
    // other seven as frame 0 set them.
    const int intensity[2][8] = {{7, 3, 12, 0, 14, 7, 9, 1}, {15, 3, 12, 0, 14, 7, 9, 1}};
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 2; ++f) {
        // The order of the fields is fixed: sync and noise fields, the primary's scale factors and
        // group factors, the secondary's scale factors, its intensities, then per block the codes
        // of both channels. Width 6 means each scale factor is stored as six plain bits.
        ZhaBitWriter w(200);
        w.Put(0xFFFF, 16);
        w.Put(0, 16);
        w.Put(6, 3);
        for (uint8_t s : sf0)
            w.Put(s, 6);
        for (uint8_t s : hf)
            w.Put(s, 6);
        w.Put(6, 3);
        for (uint8_t s : sf1)
            w.Put(s, 6);
        if (f == 0)
            for (int v : intensity[0])
                w.Put(uint32_t(v), 4);
        // Magnitude first, sign in the lowest bit: 1930 becomes 3860 = 0xF14, and -3 becomes 7.
        auto code = [&](int32_t q) { w.Put(uint32_t(std::abs(q)) << 1 | (q < 0 ? 1u : 0u), 12); };
        for (int b = 0; b < 8; ++b) {
            for (int i = 0; i < 8; ++i)
                code(q0[f][b][i]);
            for (int i = 0; i < 4; ++i)
                code(q1[f][b][i]);
        }
        frames.push_back(w.Finish());
    }
    Decoder d(2);
    uint32_t used = 0;
    ASSERT_EQ(vadZhaDec_DecodeHeader(d.d, header.data(), uint32_t(header.size()), nullptr, 0, &used), kZhaOk);
    std::vector<float> out[2] = {std::vector<float>(2048), std::vector<float>(2048)};
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(vadZhaDec_LoadFrame(d.d, frames[size_t(f)].data(), 200, nullptr, 0, &used), kZhaOk) << f;
        for (int b = 0; b < 8; ++b) {
            float* outputs[2] = {out[0].data() + f * 1024 + b * 128, out[1].data() + f * 1024 + b * 128};
            uint32_t samples = 0;
            ASSERT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 2, 128, &samples), kZhaOk);
        }
    }
    EXPECT_EQ(d.d->channel[1].intensity[0], 15);
    EXPECT_EQ(d.d->channel[1].intensity[1], 3); // kept from the first frame

    const std::vector<double> window(vadZha_Window(), vadZha_Window() + 128);
    std::vector<double> previous[2] = {std::vector<double>(128, 0.0), std::vector<double>(128, 0.0)};
    for (int f = 0; f < 2; ++f) {
        for (int b = 0; b < 8; ++b) {
            double x[2][128] = {};
            for (int i = 0; i < 8; ++i)
                x[0][i] = q0[f][b][i] * ZhaEncoder::Step(sf0[i]);
            for (int i = 0; i < 4; ++i)
                x[1][i] = q1[f][b][i] * ZhaEncoder::Step(sf1[i]);
            // Lines 8..15 mirror 7..0, scaled by 2^(53 (hf - sf) / 128).
            for (int k = 8, j = 7; k < 16; ++k, --j)
                x[0][k] = std::pow(2.0, 53.0 * (hf[(k - 8) / 4] - sf0[j]) / 128.0) * x[0][j];
            const int v = intensity[f][b];
            const double q = v <= 14 ? (14 - v) / 7.0 : 0.0;
            // This has to follow the mirroring, because the mirrored lines are shared out too.
            // Within the loop the secondary is computed first, since the next line overwrites the
            // primary's value it needs.
            for (int k = 4; k < 16; ++k) {
                x[1][k] = x[0][k] * (2 - q);
                x[0][k] *= q;
            }
            for (int c = 0; c < 2; ++c) {
                double y[128];
                NaiveDct4(x[c], y);
                for (int i = 0; i < 64; ++i) {
                    const double o1 = window[size_t(i)] * y[64 + i] + previous[c][size_t(i)];
                    const double o2 = -window[size_t(64 + i)] * y[127 - i] - previous[c][size_t(64 + i)];
                    const size_t at = size_t(f * 1024 + b * 128 + i);
                    ASSERT_NEAR(out[c][at], o1, 1e-5) << f << " " << b << " " << c << " " << i;
                    ASSERT_NEAR(out[c][at + 64], o2, 1e-5) << f << " " << b << " " << c << " " << i;
                }
                for (int i = 0; i < 64; ++i) {
                    previous[c][size_t(i)] = -window[size_t(127 - i)] * y[63 - i];
                    previous[c][size_t(64 + i)] = window[size_t(63 - i)] * y[i];
                }
            }
        }
    }
}

TEST(ZhaFrame, SmallResolutionCodesFollowTheTable) {
    // Values and bits used per code for resolutions 1 to 7, as listed for the format.
    const int values[8][16] = {{},
                               {0, 0, 1, -1},
                               {0, 0, 1, 1, -1, -1, 2, -2},
                               {0, 0, 1, -1, 2, -2, 3, -3},
                               {0, 0, 1, 1, -1, -1, 2, 2, -2, -2, 3, 3, -3, -3, 4, -4},
                               {0, 0, 1, 1, -1, -1, 2, 2, -2, -2, 3, -3, 4, -4, 5, -5},
                               {0, 0, 1, 1, -1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6},
                               {0, 0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7}};
    // Gives the bits a code really takes. At resolution 5 codes 0 to 9 take three bits and 10 to
    // 15 take four; at resolution 4 only 14 and 15 take the fourth.
    auto used = [](int r, int c) {
        static const int threeBits[8] = {0, 0, 0, 0, 14, 10, 6, 2}; // codes of 3 bits, r >= 4
        if (r == 1)
            return c < 2 ? 1 : 2;
        if (r == 2)
            return c < 6 ? 2 : 3;
        if (r == 3)
            return c < 2 ? 2 : 3;
        return c < threeBits[r] ? 3 : 4;
    };
    const int width[8] = {0, 2, 3, 3, 4, 4, 4, 4};
    // Noise level and boundary 127 put t = noise - floor(5 s / 2) for bands below 127.
    struct Config {
        uint32_t noise;
        std::vector<std::pair<uint8_t, int>> bands; // scale factor, expected resolution
    } configs[] = {{61, {{1, 1}, {2, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}}, {63, {{8, 7}, {6, 4}, {3, 2}}}};
    ZhaEncoder encoder(48000, 1, 400);
    const std::vector<uint8_t> header = encoder.Header(1, 0, 0);
    for (const Config& config : configs) {
        // Eight blocks with two bands each give 16 codes per resolution, enough for each column of
        // the table. Narrower codes wrap round and repeat.
        const size_t n = config.bands.size() * 2; // each scale factor on two bands: 16 codes
        ZhaBitWriter w(400);
        w.Put(0xFFFF, 16);
        w.Put(config.noise, 9);
        w.Put(127, 7);
        w.Put(6, 3);
        // The bands from n on get scale factor 0 and so resolution 0. No codes are written for
        // them below, and their lines must come back as zero.
        for (size_t i = 0; i < 128; ++i)
            w.Put(i < n ? config.bands[i / 2].first : 0, 6);
        for (int b = 0; b < 8; ++b) {
            for (size_t i = 0; i < n; ++i) {
                const int r = config.bands[i / 2].second;
                const int c = int((size_t(b) * 2 + i % 2) % (1u << width[r]));
                // The unread low bit is dropped before writing. At resolution 5, codes 6 and 7
                // both go out as 3 in three bits and must decode to 2, while code 10 goes out
                // whole in four bits. One bit too many or too few would shift all codes after it.
                w.Put(uint32_t(c) >> (width[r] - used(r, c)), uint32_t(used(r, c)));
            }
        }
        const std::vector<uint8_t> frame = w.Finish();
        Decoder d(1);
        uint32_t bytes = 0;
        ASSERT_EQ(vadZhaDec_DecodeHeader(d.d, header.data(), uint32_t(header.size()), nullptr, 0, &bytes),
                  kZhaOk);
        ASSERT_EQ(vadZhaDec_LoadFrame(d.d, frame.data(), 400, nullptr, 0, &bytes), kZhaOk);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(d.d->channel[0].resolution[i], config.bands[i / 2].second) << config.noise << " " << i;
        for (int b = 0; b < 8; ++b) {
            float out[128];
            float* outputs[1] = {out};
            uint32_t samples = 0;
            ASSERT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 1, 128, &samples), kZhaOk);
            // The transform is its own inverse: the spectrum comes back from the values it left.
            double y[128], x[128];
            for (int k = 0; k < 128; ++k)
                y[k] = d.d->channel[0].spectrum[k];
            NaiveDct4(y, x);
            for (size_t i = 0; i < 128; ++i) {
                double expected = 0;
                if (i < n) {
                    const int r = config.bands[i / 2].second;
                    const int c = int((size_t(b) * 2 + i % 2) % (1u << width[r]));
                    const double scale = std::pow(2.0, 3.5 + 53.0 * (config.bands[i / 2].first - 63) / 128.0);
                    expected = values[r][c] * scale * 2.0 / (2 * r + 1);
                }
                // The expected values stay near 1.5e-6 at most, so the floor of 1e-3 decides and
                // the tolerance is about 1e-9. That is under one percent of the smallest nonzero
                // value, enough to tell neighbouring codes apart.
                ASSERT_NEAR(x[i], expected, 1e-6 * std::max(1e-3, std::fabs(expected)) + 1e-12)
                    << config.noise << " " << b << " " << i;
            }
        }
    }
}

TEST(ZhaFrame, SkippedBlocksLeaveTheWantedSamplesAsAFullDecodeGivesThem) {
    std::vector<float> input(3 * 1024 - 128);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(0.4 * std::sin(0.031 * double(i)) + 0.2 * std::sin(0.5 * double(i)));
    ZhaEncoder encoder(48000, 1);
    const ZhaStreamBytes stream = encoder.Encode({input});
    // Decodes the whole stream with a fresh decoder, keeping count samples after skip. The range
    // is set after the header and before the first frame. EXPECT is used because ASSERT cannot
    // return from a lambda that yields a value.
    auto decode = [&](int64_t skip, int64_t count) {
        Decoder d(1);
        uint32_t used = 0;
        EXPECT_EQ(vadZhaDec_DecodeHeader(d.d, stream.header.data(), 96, nullptr, 0, &used), kZhaOk);
        EXPECT_EQ(vadZhaDec_SetSampleRange(d.d, skip, count), kZhaOk);
        std::vector<float> out;
        for (const auto& f : stream.frames) {
            EXPECT_EQ(vadZhaDec_LoadFrame(d.d, f.data(), uint32_t(f.size()), nullptr, 0, &used), kZhaOk);
            // Runs until the decoder calls the frame finished, not for a fixed eight blocks, since
            // skipped blocks need no call of their own. Frames wholly outside the range must
            // finish too, without giving samples.
            while (!vadZhaDec_IsFrameFinished(d.d)) {
                float block[128];
                float* outputs[1] = {block};
                uint32_t samples = 0;
                EXPECT_EQ(vadZhaDec_DecodeBlock(d.d, outputs, 1, 128, &samples), kZhaOk);
                out.insert(out.end(), block, block + samples);
            }
        }
        return out;
    };
    // At this level the 128 samples the encoder puts in front are part of the output, so three
    // frames give the full 3072 and skip counts from the very first decoded sample.
    const std::vector<float> all = decode(0, 3 * 1024);
    ASSERT_EQ(all.size(), 3u * 1024);
    // 1500: blocks skipped undecoded, then decoded unheard, then one cut; 200: one decoded unheard.
    for (int64_t skip : {1500, 1152, 300, 200, 77}) {
        const std::vector<float> part = decode(skip, 1000);
        ASSERT_EQ(part.size(), 1000u) << skip;
        // Exact equality, not a tolerance: a wrong or missing overlap from the block before would
        // change the first samples, and skipping must not alter a single bit.
        for (size_t i = 0; i < part.size(); ++i)
            ASSERT_EQ(part[i], all[size_t(skip) + i]) << skip << " " << i;
    }
}
