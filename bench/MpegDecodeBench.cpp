// MPEG-1 and MPEG-2 video decoding against libavcodec's decoder in the same run: MPEG-1 600 frames
// of 720 x 480 at 6 Mbit/s and of 352 x 240 at 1.15 Mbit/s; MPEG-2 (through the plug-in) 600
// frames of 720 x 480 at 6 Mbit/s, progressive and interlaced, and 300 of 1920 x 1080 at 15
// Mbit/s (testsrc2, GOPs of 15 with two B pictures), encoded by ffmpeg when the bench starts.
// libavcodec's packets are split before timing; both decode every picture into planes of their own.
// Ours runs the float transform, the integer transform, or (MPEG-2 only) one sample per block.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "movie/m2v/M2vContext.h"
#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvPlugin.h"

namespace {

using namespace Rediduduv;

struct Stream {
    int32_t width, height;
    bool mpeg2;
    std::vector<uint8_t> bytes;
};

Stream Encode(int32_t width, int32_t height, const char* rate, const char* codec = "mpeg1video",
              const char* extra = "", int frames = 600) {
    const std::string path = "/tmp/mpegdecodebench-" + std::to_string(width) + "-" + codec +
                             (extra[0] ? "-i" : "") + ".mpv";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                                std::to_string(width) + "x" + std::to_string(height) +
                                ":rate=30000/1001 -frames:v " + std::to_string(frames) + " -c:v " + codec +
                                " -b:v " + rate + " -g 15 -bf 2 " + extra + " -f " + codec + " " + path;
    Stream s{width, height, std::string(codec) == "mpeg2video", {}};
    if (std::system(command.c_str()) != 0)
        return s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.bytes.insert(s.bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return s;
}

// 0, 1: MPEG-1 720 x 480 and 352 x 240; 2, 3: MPEG-2 720 x 480 progressive and interlaced; 4:
// MPEG-2 1920 x 1080.
const Stream& StreamFor(int which) {
    static const Stream streams[5] = {
        Encode(720, 480, "6M"),
        Encode(352, 240, "1150k"),
        Encode(720, 480, "6M", "mpeg2video"),
        Encode(720, 480, "6M", "mpeg2video", "-flags +ildct+ilme -top 1"),
        Encode(1920, 1080, "15M", "mpeg2video", "", 300),
    };
    return streams[which];
}

struct Planes {
    int32_t lumaPitch, chromaPitch, rows;
    std::unique_ptr<uint8_t, void (*)(void*)> memory;
    Planes(int32_t w, int32_t h)
        : lumaPitch(((w + 15) / 16 * 16 + 127) / 128 * 128), chromaPitch(((w + 15) / 16 * 8 + 127) / 128 * 128),
          rows((h + 31) / 32 * 32),
          memory(static_cast<uint8_t*>(std::aligned_alloc(128, size_t(lumaPitch + chromaPitch) * rows)), &std::free) {}
    MpvPlanes Record() {
        uint8_t* y = memory.get();
        uint8_t* cb = y + size_t(lumaPitch) * rows;
        return MpvPlanes{cb, cb + size_t(chromaPitch) * rows / 2, y, int16_t(chromaPitch), int16_t(lumaPitch)};
    }
};

// One pass over the stream in coded order with two anchors and a B picture, as the engine keeps
// its frames; answers the pictures decoded.
int DecodeAll(MpvHandle* h, const Stream& s, Planes* pool) {
    int decoded = 0, anchors = 0, newest = 0;
    size_t at = 0;
    while (at < s.bytes.size()) {
        const uint8_t* start = MPV_SearchDelim(s.bytes.data() + at, int32_t(s.bytes.size() - at), 0x4C);
        if (!start)
            break;
        MpvChunk chunk{start, int32_t(s.bytes.data() + s.bytes.size() - start)};
        int32_t consumed = 0;
        if (MPV_DecodePicAtr(h, &chunk, &consumed) != 0)
            break;
        MpvChunk rest{start + consumed, chunk.size - consumed};
        MpvFrame frame{};
        const int32_t type = h->picAtr.pictureCodingType;
        if (type == 3) {
            frame.forward = pool[1 - newest].Record();
            frame.backward = pool[newest].Record();
            frame.destination = pool[2].Record();
        } else {
            const int next = anchors ? 1 - newest : 0;
            frame.forward = pool[newest].Record();
            frame.destination = pool[next].Record();
            frame.backward = frame.destination;
            newest = next;
            ++anchors;
        }
        int32_t used = 0;
        if (type != 3 || anchors >= 2) {
            MPV_DecodeFrmMem(h, &rest, &used, &frame);
            ++decoded;
        }
        at = size_t(rest.data - s.bytes.data()) + size_t(used > 0 ? used : 1);
    }
    return decoded;
}

// range(0): the stream; range(1): workers (0 serial; n: a processor mask of n bits, the calling
// thread decoding too); range(2): the path, 0 the float transform, 1 the integer transform, 2 one
// sample per 8x8 block (the block decoders' integer pair and the DC value alone).
void Ours(benchmark::State& state) {
    const Stream& s = StreamFor(int(state.range(0)));
    if (s.bytes.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    static std::vector<uint8_t> work(size_t(9) * 8192 + 127);
    M2V_RegisterPlugin(); // MPV hands its MPEG-2 streams to the plug-in
    MPV_Init(8, work.data());
    MpvHandle* h = MPV_Create();
    const int workers = int(state.range(1));
    MPV_SetCond(h, 13, workers ? (1 << workers) - 1 : 0);
    MPV_SetCond(h, 11, state.range(2) == 1 ? 2 : 0);
    MPV_SetCond(h, 10, state.range(2) == 2 ? 1 : 0);
    Planes pool[3] = {Planes(s.width, s.height), Planes(s.width, s.height), Planes(s.width, s.height)};
    int frames = 0;
    for (auto _ : state)
        frames += DecodeAll(h, s, pool);
    MPV_Destroy(h);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(frames);
}

void Libavcodec(benchmark::State& state) {
    const Stream& s = StreamFor(int(state.range(0)));
    const AVCodecID id = s.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = int(state.range(1));
    context->thread_type = FF_THREAD_SLICE;
    avcodec_open2(context, codec, nullptr);
    // Packets split before timing.
    std::vector<std::vector<uint8_t>> packets;
    const uint8_t* data = s.bytes.data();
    int size = int(s.bytes.size());
    while (size > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, context, &out, &outSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        data += used;
        size -= used;
        if (outSize)
            packets.emplace_back(out, out + outSize);
    }
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize)
        packets.emplace_back(out, out + outSize);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    for (auto _ : state) {
        for (auto& p : packets) {
            packet->data = p.data();
            packet->size = int(p.size());
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, frame) == 0)
                ++frames;
        }
        avcodec_send_packet(context, nullptr);
        while (avcodec_receive_frame(context, frame) == 0)
            ++frames;
        avcodec_flush_buffers(context);
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(frames);
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
}

BENCHMARK(Ours)
    ->ArgNames({"stream", "workers", "path"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Args({0, 1, 0})
    ->Args({0, 2, 0})
    ->Args({0, 4, 0})
    ->Args({0, 7, 0})
    ->Args({2, 0, 0})
    ->Args({2, 0, 1})
    ->Args({2, 0, 2})
    ->Args({3, 0, 0})
    ->Args({3, 0, 1})
    ->Args({3, 0, 2})
    ->Args({4, 0, 0})
    ->Args({4, 0, 1})
    ->Args({2, 4, 0})
    ->Args({2, 4, 1})
    ->Args({3, 4, 0})
    ->Args({4, 4, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Libavcodec)
    ->ArgNames({"stream", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 8})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Args({2, 4})
    ->Args({3, 4})
    ->Args({4, 4})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
