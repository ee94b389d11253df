// ZDX and ZHA decoding on one thread against libavcodec's decoders of the same PCM in the same
// run: 60 s of 48 kHz stereo (a music-like mix of tones, vibrato, a beat and a little noise),
// encoded by the tests' ZDX and ZHA encoders and by ffmpeg as adpcm_ima_wav (the reference for
// ZDX) and as aac at 128 kbit/s (for ZHA). The "realtime" counter is seconds of audio decoded per
// second.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "movie/engine/codecs/VadZdx.h"
#include "movie/engine/codecs/VadZha.h"
#include "support/ZdxEncoder.h"
#include "support/ZhaEncoder.h"

namespace {

using namespace Rediduduv;
using namespace Rediduduv::VadTest;

constexpr int kRate = 48000;
constexpr int kSeconds = 60;
// 48,000 × 60 = 2,880,000 samples per channel.
constexpr size_t kSamples = size_t(kRate) * kSeconds;

struct Pcm {
    std::vector<float> left, right;
};

// Built on the first call and then shared, so all encoders get identical input. The benchmarks
// reach it before their timed loops, which keeps the synthesis out of the results.
const Pcm& Music() {
    static const Pcm pcm = [] {
        Pcm p;
        p.left.resize(kSamples);
        p.right.resize(kSamples);
        uint32_t noise = 1;
        const double notes[8] = {220.0, 246.9, 277.2, 293.7, 329.6, 370.0, 415.3, 440.0};
        for (size_t i = 0; i < kSamples; ++i) {
            const double t = double(i) / kRate;
            // Two beats a second. At t = 1.25 the beat is 2 and t * 2 - beat is 0.5, halfway
            // through it.
            const int beat = int(t * 2);
            // The note changes with the beat, and a 5 Hz vibrato moves it by up to 0.3 % either
            // way.
            const double f = notes[beat % 8] * (1 + 0.003 * std::sin(2 * M_PI * 5 * t));
            // The envelope falls from 1 at the start of a beat to about 0.05 at its end, which
            // gives the codecs sharp attacks to handle.
            const double env = std::exp(-3 * (t * 2 - beat));
            double v = 0;
            for (int h = 1; h <= 5; ++h)
                v += std::sin(2 * M_PI * f * h * t) / h;
            // A linear congruential generator that relies on unsigned wrap-around. Its upper 24
            // bits are scaled to a range of ±0.01, and the fixed start value makes the noise
            // repeatable.
            noise = noise * 1664525u + 1013904223u;
            const double n = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.02;
            // The bass note changes every four beats, that is every two seconds, and sounds two
            // octaves below the table: 220 Hz becomes 55 Hz.
            const double bass = 0.3 * std::sin(2 * M_PI * notes[(beat / 4) % 8] / 4 * t);
            p.left[i] = float(0.25 * env * v + bass * 0.8 + n);
            // The right channel has a single tone at 1.5 times the left one's pitch, so the
            // channels differ while sharing bass and noise.
            p.right[i] = float(0.2 * env * std::sin(2 * M_PI * f * 1.5 * t) + bass + n);
        }
        return p;
    }();
    return pcm;
}

std::vector<int16_t> To16(const std::vector<float>& v) {
    std::vector<int16_t> out(v.size());
    // Clamping comes before scaling, so a peak above 1.0 becomes 32767 instead of wrapping to a
    // negative sample.
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = int16_t(std::lrint(std::fmax(-1.0, std::fmin(1.0, v[i])) * 32767));
    return out;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// ffmpeg encodes the same PCM (interleaved 16-bit) with the given arguments.
std::vector<uint8_t> FfmpegEncode(const std::string& name, const std::string& arguments) {
    const Pcm& pcm = Music();
    const std::vector<int16_t> l = To16(pcm.left), r = To16(pcm.right);
    std::vector<int16_t> interleaved(kSamples * 2);
    for (size_t i = 0; i < kSamples; ++i) {
        interleaved[2 * i] = l[i];
        interleaved[2 * i + 1] = r[i];
    }
    // The raw input path is the same for all calls and is overwritten each time, so two runs at
    // once would disturb each other. The output path differs by name.
    const std::string raw = "/tmp/audiocodecbench.raw", out = "/tmp/audiocodecbench-" + name;
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
        std::fwrite(interleaved.data(), 2, interleaved.size(), f);
        std::fclose(f);
    }
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f s16le -ar 48000 -ac 2 -i " + raw + " " +
        arguments + " " + out;
    // An empty result leads to an empty packet list, which Reference reports as a skipped
    // benchmark.
    if (std::system(command.c_str()) != 0)
        return {};
    return ReadFile(out);
}

struct ZdxData {
    ZdxInfo info;
    std::vector<uint8_t> blocks;
};
const ZdxData& Zdx() {
    static const ZdxData data = [] {
        ZdxData d;
        const Pcm& pcm = Music();
        const std::vector<uint8_t> s = ZdxStream({To16(pcm.left), To16(pcm.right)}, kRate);
        // The return value is used as the length of the header; the blocks that BM_ZdxDecode feeds
        // to the decoder start right behind it.
        const int32_t header = vadZdx_DecodeHeader(s.data(), uint32_t(s.size()), &d.info);
        d.blocks.assign(s.begin() + header, s.end());
        return d;
    }();
    return data;
}

// This encoder takes the float samples directly, while Zdx() rounds them to 16 bits first.
const ZhaStreamBytes& Zha() {
    static const ZhaStreamBytes stream = [] {
        const Pcm& pcm = Music();
        return ZhaEncoder(kRate, 2).Encode({pcm.left, pcm.right});
    }();
    return stream;
}

void BM_ZdxDecode(benchmark::State& state) {
    const ZdxData& d = Zdx();
    std::vector<int16_t> l(4096), r(4096);
    int16_t* outputs[2] = {l.data(), r.data()};
    for (auto _ : state) {
        // A new core per iteration makes each decode start from the same state. The set-up is
        // timed too.
        ZdxCore core;
        vadZdx_SetUp(&core, &d.info);
        size_t at = 0;
        int64_t total = 0;
        for (;;) {
            uint32_t used = 0;
            // A call writes at most 4096 samples per channel and reports the bytes it used, which
            // moves the read position. A return of 0 ends the stream.
            const int32_t n = vadZdx_Decode16(&core, 4096, d.blocks.data() + at,
                                              uint32_t(d.blocks.size() - at), &used, 2, outputs, 4096);
            if (n == 0)
                break;
            at += used;
            total += n;
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(l.data());
    }
    // The counter is multiplied by the iterations and divided by the elapsed time: 60 s decoded in
    // 30 ms shows as 2000.
    state.counters["realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ZhaDecode(benchmark::State& state) {
    const ZhaStreamBytes& s = Zha();
    const ZhaCodecPlugin* plugin = vadZha_GetPlugin();
    ZhaPluginParameters params{kZhaFormatFloat, 2, kRate, 0};
    uint32_t size = 0;
    // The caller supplies the decoder's memory: ask for the size, allocate, then create the handle
    // in it. The vector must live until destroy has run.
    plugin->calcWorkSize(&params, &size);
    std::vector<uint8_t> work(size);
    ZhaPluginHandle* handle = nullptr;
    plugin->create(&params, work.data(), size, &handle);
    std::vector<float> l(1024), r(1024);
    float* outputs[2] = {l.data(), r.data()};
    for (auto _ : state) {
        // The handle is reused, so it is reset and given the header again before the frames.
        // Samples reported by the header call are not added to the total.
        plugin->reset(handle);
        uint32_t consumed = 0, samples = 0;
        plugin->decode(handle, s.header.data(), uint32_t(s.header.size()), nullptr, 0, outputs, 1024,
                       &consumed, &samples);
        int64_t total = 0;
        for (const auto& f : s.frames) {
            plugin->decode(handle, f.data(), uint32_t(f.size()), nullptr, 0, outputs, 1024, &consumed,
                           &samples);
            total += samples;
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(l.data());
    }
    plugin->destroy(handle);
    state.counters["realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Compressed packets, cut before timing starts. blockAlign stays 0 for AAC.
struct Packets {
    std::vector<std::vector<uint8_t>> list;
    int blockAlign = 0;
};

// IMA ADPCM in a WAV file: packets of block_align bytes from the data chunk.
const Packets& Ima() {
    static const Packets packets = [] {
        Packets p;
        const std::vector<uint8_t> wav = FfmpegEncode("ima.wav", "-c:a adpcm_ima_wav -f wav");
        // Skips the RIFF tag, the file size and the WAVE tag, 4 bytes each, to reach the first
        // chunk.
        size_t at = 12;
        while (at + 8 <= wav.size()) {
            const uint32_t size = uint32_t(wav[at + 4]) | uint32_t(wav[at + 5]) << 8 |
                                  uint32_t(wav[at + 6]) << 16 | uint32_t(wav[at + 7]) << 24;
            if (std::memcmp(&wav[at], "fmt ", 4) == 0)
                p.blockAlign = wav[at + 8 + 12] | wav[at + 8 + 13] << 8;
            if (std::memcmp(&wav[at], "data", 4) == 0 && p.blockAlign > 0) {
                // Only whole blocks are taken, up to the end of the chunk or of the file,
                // whichever comes first.
                for (size_t k = at + 8; k + size_t(p.blockAlign) <= std::min(wav.size(), at + 8 + size);
                     k += size_t(p.blockAlign))
                    p.list.emplace_back(wav.begin() + long(k), wav.begin() + long(k) + p.blockAlign);
                break;
            }
            // Chunks are padded to an even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
            at += 8 + size + (size & 1);
        }
        return p;
    }();
    return packets;
}

// AAC in ADTS: packets found by libavcodec's parser before timing.
const Packets& Aac() {
    static const Packets packets = [] {
        Packets p;
        const std::vector<uint8_t> adts = FfmpegEncode("aac.adts", "-c:a aac -b:a 128k -f adts");
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        AVCodecParserContext* parser = av_parser_init(codec->id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        size_t at = 0;
        while (at < adts.size()) {
            uint8_t* out = nullptr;
            int outSize = 0;
            // The parser may consume bytes without finishing a packet, so the position and the
            // output are handled separately. The output memory is not ours to keep, so the packet
            // is copied at once.
            const int n = av_parser_parse2(parser, ctx, &out, &outSize, adts.data() + at,
                                           int(adts.size() - at), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            at += size_t(n);
            if (outSize > 0)
                p.list.emplace_back(out, out + outSize);
            // Neither input consumed nor output given means no progress; without this test the
            // loop could spin for ever.
            if (n == 0 && outSize == 0)
                break;
        }
        uint8_t* out = nullptr;
        int outSize = 0;
        // Empty input tells the parser that the stream has ended, and it hands out the last packet
        // it was holding back.
        av_parser_parse2(parser, ctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0)
            p.list.emplace_back(out, out + outSize);
        av_parser_close(parser);
        avcodec_free_context(&ctx);
        return p;
    }();
    return packets;
}

void Reference(benchmark::State& state, AVCodecID id, const Packets& packets) {
    if (packets.list.empty()) {
        state.SkipWithError("ffmpeg could not encode the reference stream");
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(id);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        // Each iteration opens a new decoder, because a drained one accepts no more packets. No
        // demuxer fills in the stream parameters here, so they are set by hand before
        // avcodec_open2.
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->sample_rate = kRate;
        av_channel_layout_default(&ctx->ch_layout, 2);
        ctx->block_align = packets.blockAlign;
        ctx->bits_per_coded_sample = id == AV_CODEC_ID_ADPCM_IMA_WAV ? 4 : 0;
        avcodec_open2(ctx, codec, nullptr);
        int64_t total = 0;
        for (const auto& p : packets.list) {
            // The packet borrows the vector's bytes. It has no buffer reference of its own, so
            // av_packet_free does not free them.
            packet->data = const_cast<uint8_t*>(p.data());
            packet->size = int(p.size());
            if (avcodec_send_packet(ctx, packet) < 0)
                continue;
            // A packet can give no frame, one or several, so frames are fetched until the decoder
            // wants more input.
            while (avcodec_receive_frame(ctx, frame) == 0)
                total += frame->nb_samples;
        }
        // A null packet starts draining; the frames the decoder had delayed are then counted as
        // well.
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0)
            total += frame->nb_samples;
        benchmark::DoNotOptimize(total);
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.counters["realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImaAdpcmReference(benchmark::State& state) {
    // The packets are an argument, so encoding and cutting finish before Reference starts its
    // timed loop.
    Reference(state, AV_CODEC_ID_ADPCM_IMA_WAV, Ima());
}
void BM_AacReference(benchmark::State& state) {
    Reference(state, AV_CODEC_ID_AAC, Aac());
}

// Each codec is registered next to its reference, so the pairs appear together in the output.
BENCHMARK(BM_ZdxDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImaAdpcmReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZhaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacReference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
