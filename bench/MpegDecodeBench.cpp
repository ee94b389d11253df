// MPEG-1 and MPEG-2 video decoding against libavcodec's decoder in the same run: MPEG-1 600 frames
// of 720 x 480 at 6 Mbit/s and of 352 x 240 at 1.15 Mbit/s; MPEG-2 (through the plug-in) 600
// frames of 720 x 480 at 6 Mbit/s, progressive and interlaced, and 300 of 1920 x 1080 at 15
// Mbit/s (testsrc2, GOPs of 15 with two B pictures), encoded by ffmpeg when the bench starts.
// libavcodec's packets are split before timing; both decode every picture into planes of their own.
// Ours runs the float transform, the integer transform, or (MPEG-2 only) one sample per block.
// The engine path plays the 720 x 480 MPEG-1 stream with a ZDX stereo track as a ZUZ movie from
// memory through the movie player (no clock: every picture due), taking each picture as YUV planes
// (beside the serial direct decode) or, at 1280 x 720, as ARGB pixels (beside libavcodec's decode
// with libswscale's conversion).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cmath>
#include <cstring>

#include <unistd.h>

#include "movie/engine/VadMvLibrary.h"
#include "movie/engine/base/VadHeap.h"
#include "movie/engine/codecs/VadVdec.h"
#include "movie/engine/player/VadMvEasyPlayer.h"
#include "movie/m2v/M2vContext.h"
#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvPlugin.h"
#include "support/ZuzWriter.h"

namespace {

using namespace Rediduduv;

// Empty bytes stand for a failed encode; Ours tests for that, while mpeg2 selects the libavcodec
// decoder in Libavcodec.
struct Stream {
    int32_t width, height;
    bool mpeg2;
    std::vector<uint8_t> bytes;
};

// Runs ffmpeg through the shell and reads the raw elementary stream back into memory. The three
// leading stream fields are filled in even on failure, and a non-zero exit status returns them
// with no bytes, which callers take as the sign that there is nothing to decode.
Stream Encode(int32_t width, int32_t height, const char* rate, const char* codec = "mpeg1video",
              const char* extra = "", int frames = 600) {
    // One file per process, removed once read: runs at the same time must not share it.
    const std::string path = "/tmp/mpegdecodebench-" + std::to_string(getpid()) + "-" + std::to_string(width) +
                             "-" + codec + (extra[0] ? "-i" : "") + ".mpv";
    // The command blocks until the encode is finished, so the file is complete when it is opened
    // below. The rate 30000/1001 is the same one MovieFor later writes into the movie, so the two
    // have to change together.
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
        // A short read still appends the n bytes it got; the loop ends on the first read that
        // returns nothing.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.bytes.insert(s.bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return s;
}

// 0, 1: MPEG-1 720 x 480 and 352 x 240; 2, 3: MPEG-2 720 x 480 progressive and interlaced; 4:
// MPEG-2 1920 x 1080; 5: MPEG-1 1280 x 720.
const Stream& StreamFor(int which) {
    // Filled on first use and kept for the whole process, so several benchmarks share one encode.
    // Callers hold references into this array. A stream whose encode failed stays empty and is
    // therefore tried again on the next call.
    static Stream streams[6];
    static const int32_t sizes[6][2] = {{720, 480}, {352, 240}, {720, 480}, {720, 480}, {1920, 1080}, {1280, 720}};
    Stream& s = streams[which];
    if (s.bytes.empty()) {
        const int32_t w = sizes[which][0], h = sizes[which][1];
        switch (which) {
        case 0: s = Encode(w, h, "6M"); break;
        case 1: s = Encode(w, h, "1150k"); break;
        case 2: s = Encode(w, h, "6M", "mpeg2video"); break;
        // Interlaced DCT and interlaced motion estimation with the top field first. The non-empty
        // extra also adds "-i" to the file name, setting it apart from the progressive stream of
        // the same size and codec.
        case 3: s = Encode(w, h, "6M", "mpeg2video", "-flags +ildct+ilme -top 1"); break;
        case 4: s = Encode(w, h, "15M", "mpeg2video", "", 300); break;
        // Index 5 lands here. Its 300 frames must agree with the picture count MovieFor uses to
        // size the sound track.
        default: s = Encode(w, h, "8M", "mpeg1video", "", 300); break;
        }
    }
    return s;
}

// One picture's three planes in a single block. Width is rounded up to whole macroblocks, then
// each pitch to 128 bytes; rows go up to a multiple of 32. For 720 x 480 that gives a luma pitch
// of 768, a chroma pitch of 384 and 480 rows, 552960 bytes together. Since both pitches are
// multiples of 128, so is the size, as aligned_alloc requires. Memory is declared last because its
// initializer reads the other three fields.
struct Planes {
    int32_t lumaPitch, chromaPitch, rows;
    std::unique_ptr<uint8_t, void (*)(void*)> memory;
    Planes(int32_t w, int32_t h)
        : lumaPitch(((w + 15) / 16 * 16 + 127) / 128 * 128), chromaPitch(((w + 15) / 16 * 8 + 127) / 128 * 128),
          rows((h + 31) / 32 * 32),
          memory(static_cast<uint8_t*>(std::aligned_alloc(128, size_t(lumaPitch + chromaPitch) * rows)), &std::free) {}
    // Hands out pointers into the block without giving up ownership, so a record is valid only
    // while its Planes lives. Luma comes first, then the two chroma planes of rows / 2 lines each:
    // for 720 x 480 they start at 368640 and 460800, and the second ends exactly at 552960.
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
        // Each turn looks for the next delimiter from the current offset, so bytes between
        // pictures are skipped. No further delimiter ends the pass.
        const uint8_t* start = MPV_SearchDelim(s.bytes.data() + at, int32_t(s.bytes.size() - at), 0x4C);
        if (!start)
            break;
        MpvChunk chunk{start, int32_t(s.bytes.data() + s.bytes.size() - start)};
        int32_t consumed = 0;
        // A header that does not decode ends the pass early, and the count so far is returned.
        if (MPV_DecodePicAtr(h, &chunk, &consumed) != 0)
            break;
        // The picture data begins where the header decoder stopped, so the chunk is shortened by
        // the bytes it consumed.
        MpvChunk rest{start + consumed, chunk.size - consumed};
        MpvFrame frame{};
        const int32_t type = h->picAtr.pictureCodingType;
        // Coding type 3 is a B picture. It predicts from both anchors and goes into the third
        // buffer, which is not used as a reference, so the next B picture can overwrite it.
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
        // A B picture that arrives before two anchors exist has nothing valid to predict from, so
        // it is neither decoded nor counted.
        if (type != 3 || anchors >= 2) {
            MPV_DecodeFrmMem(h, &rest, &used, &frame);
            ++decoded;
        }
        // Moves at least one byte past the header even when nothing was used, as for a skipped
        // picture. Without that step the loop could stop making progress; the search then finds
        // the next delimiter.
        at = size_t(rest.data - s.bytes.data()) + size_t(used > 0 ? used : 1);
    }
    return decoded;
}

// range(0): the stream; range(1): workers (0 serial; n: a processor mask of n bits, the calling
// thread decoding too); range(2): the path, 0 the float transform, 1 the integer transform, 2 one
// sample per 8x8 block (the block decoders' integer pair and the DC value alone).
void Ours(benchmark::State& state) {
    // Any encoding happens here, ahead of the timed loop.
    const Stream& s = StreamFor(int(state.range(0)));
    if (s.bytes.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    // Static, so the work area handed to MPV_Init stays allocated between runs of this benchmark.
    static std::vector<uint8_t> work(size_t(9) * 8192 + 127);
    M2V_RegisterPlugin(); // MPV hands its MPEG-2 streams to the plug-in
    MPV_Init(8, work.data());
    MpvHandle* h = MPV_Create();
    const int workers = int(state.range(1));
    // n workers become a mask of the n lowest bits: 4 gives 15, 7 gives 127, and 0 leaves the mask
    // empty for serial decoding.
    MPV_SetCond(h, 13, workers ? (1 << workers) - 1 : 0);
    // Conditions 11 and 10 together select the path, and at most one of them is non-zero. Both are
    // written on each run, 0 included, so the float path is requested explicitly.
    MPV_SetCond(h, 11, state.range(2) == 1 ? 2 : 0);
    MPV_SetCond(h, 10, state.range(2) == 2 ? 1 : 0);
    // Two anchors and one B buffer, allocated once and reused by each iteration, so allocation
    // stays out of the timing.
    Planes pool[3] = {Planes(s.width, s.height), Planes(s.width, s.height), Planes(s.width, s.height)};
    int frames = 0;
    for (auto _ : state)
        frames += DecodeAll(h, s, pool);
    MPV_Destroy(h);
    // frames adds up over all iterations; kIsRate divides that total by the measured time.
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(frames);
}

void Libavcodec(benchmark::State& state) {
    const Stream& s = StreamFor(int(state.range(0)));
    const AVCodecID id = s.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Slice threading shares the slices of one picture among the threads instead of decoding
    // several pictures at once.
    context->thread_count = int(state.range(1));
    context->thread_type = FF_THREAD_SLICE;
    avcodec_open2(context, codec, nullptr);
    // Packets split before timing.
    std::vector<std::vector<uint8_t>> packets;
    const uint8_t* data = s.bytes.data();
    int size = int(s.bytes.size());
    // The parser takes in some input on each call and reports a non-zero outSize only when a whole
    // picture is ready. Its output buffer is valid only for a short time, so each packet is
    // copied.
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
    // The parser recognises the end of a picture by the start of the next one, so the last picture
    // is still held back. An empty input makes it come out.
    av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize)
        packets.emplace_back(out, out + outSize);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    for (auto _ : state) {
        for (auto& p : packets) {
            // The packet borrows the vector's bytes and carries no buffer reference, so packets
            // has to outlive the loop and av_packet_free leaves the bytes alone.
            packet->data = p.data();
            packet->size = int(p.size());
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, frame) == 0)
                ++frames;
        }
        // A null packet starts draining: with B pictures the decoder holds back a picture for
        // reordering, and the last would otherwise go uncounted.
        avcodec_send_packet(context, nullptr);
        while (avcodec_receive_frame(context, frame) == 0)
            ++frames;
        // After draining, the decoder accepts no more input until it is flushed; without this the
        // second iteration would decode nothing.
        avcodec_flush_buffers(context);
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(frames);
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
}

// --- the engine path ---

// Completes every operation at once, over the movie in memory.
class MemoryReader : public VadMvFileReaderInterface {
public:
    // Keeps a pointer and does not copy the movie, which must outlive the reader.
    explicit MemoryReader(const std::vector<uint8_t>* bytes) : bytes_(bytes) {}
    void Open(const char*) override { position_ = 0; }
    void Close() override {}
    // Copies at once and clamps to what is left: with 10 bytes remaining, a request for 64
    // delivers 10, and at the end of the movie it delivers 0. GetReadSize reports that number.
    void Read(void* destination, int64_t size) override {
        got_ = std::min<int64_t>(size, int64_t(bytes_->size()) - position_);
        std::memcpy(destination, bytes_->data() + position_, size_t(got_));
        position_ += got_;
    }
    int32_t GetOpenStatus() override { return kVadMvIoDone; }
    int32_t GetCloseStatus() override { return kVadMvIoDone; }
    int32_t GetReadStatus() override { return kVadMvIoDone; }
    int64_t GetReadSize() override { return got_; }
    // The offset is taken as absolute whatever the second argument says.
    int64_t Seek(int64_t offset, int32_t) override { return position_ = offset; }
    int64_t GetFileSize() override { return int64_t(bytes_->size()); }

private:
    const std::vector<uint8_t>* bytes_;
    int64_t position_ = 0, got_ = 0;
};

// Pulled by the loop, as fast as the engine gives samples.
class PulledOutput : public VadMvSoundOutputInterface {
public:
    // Pull needs the channel count kept here to know how many buffers to offer.
    int32_t Create(VadMemAllocator*, uint32_t channels, uint32_t) override {
        channels_ = channels;
        return 1;
    }
    void Destroy() override {}
    int32_t Uses16BitPcm() override { return 1; }
    void SetFloatPcmCallback(VadMvPcmFloatCallback, void*, int32_t) override {}
    void Set16BitPcmCallback(VadMvPcm16Callback callback, void* user, int32_t) override {
        callback_ = callback;
        user_ = user;
    }
    void Start() override { status_ = kVadMvSoundPlaying; }
    void Stop() override { status_ = kVadMvSoundStopped; }
    int32_t GetStatus() override { return status_; }
    void Pause(int32_t) override {}
    // Reports a count that stays at 0, so this output gives no progress of time; PlayThroughPlayer
    // selects kVadMvClockNone as the master timer.
    void GetTime(uint64_t* count, uint64_t* unit) override {
        *count = 0;
        *unit = 48000;
    }
    // Asks for up to 4096 samples a channel until the callback has none left, overwriting the same
    // buffers each time, since the sound is discarded. It does nothing without a callback or with
    // more than the two channels there are buffers for.
    void Pull() {
        if (!callback_ || channels_ == 0 || channels_ > 2)
            return;
        int16_t* buffers[2] = {samples_[0], samples_[1]};
        while (callback_(user_, channels_, buffers, 4096) > 0) {
        }
    }

private:
    uint32_t channels_ = 0;
    VadMvPcm16Callback callback_ = nullptr;
    void* user_ = nullptr;
    int32_t status_ = kVadMvSoundStopped;
    int16_t samples_[2][4096];
};

// Wraps a stream from StreamFor into a movie, cached separately with and without sound. The result
// is empty when the stream could not be encoded.
const std::vector<uint8_t>& MovieFor(int which, bool audio = true) {
    static std::vector<uint8_t> movies[6][2];
    std::vector<uint8_t>& m = movies[which][audio ? 1 : 0];
    const Stream& s = StreamFor(which);
    if (m.empty() && !s.bytes.empty()) {
        // Has to match the frame counts in StreamFor. The Engine runs registered below use streams
        // 0 and 5, with 600 and 300 pictures.
        const int pictures = which == 5 ? 300 : 600;
        // The exact figure is 48000 x 1001 / 30000 = 1601.6, so for 600 pictures the sound lasts
        // 20.00 s against 20.02 s of video.
        const uint32_t perPicture = 1600; // 48 kHz at 29.97 pictures a second, near enough
        std::vector<std::vector<int16_t>> pcm(2, std::vector<int16_t>(size_t(pictures) * perPicture));
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < pcm[c].size(); ++i)
                pcm[c][i] = int16_t(9000 * std::sin(0.013 * double(i) * double(c + 1)));
        VadTest::ZuzWriter writer;
        writer.AddVideo(uint32_t(s.width), uint32_t(s.height), 30000, 1001, s.bytes);
        if (audio)
            writer.AddZdxAudio(0, 48000, pcm, perPicture);
        m = writer.Build();
    }
    return m;
}

// Sets up the engine's heap and library in the constructor; the order matters, as the heap library
// comes first, then the heap, then the engine. The region is 96 MiB, of which all but the last 64
// bytes are given to the heap. Engine holds it as a static, so this happens once per process.
struct EngineHeapRegion {
    std::vector<unsigned char> region = std::vector<unsigned char>(size_t(96) << 20);
    VadMemAllocator* heap = nullptr;
    EngineHeapRegion() {
        vadHeap_InitializeLibrary();
        heap = vadHeap_Create(region.data(), int32_t(region.size() - 64));
        int32_t error = 0;
        VadMv::Initialize(&error);
    }
};

// One playback to its end; answers the pictures taken.
int PlayThroughPlayer(VadMemAllocator* heap, const std::vector<uint8_t>& movie, int32_t width, int32_t height,
                      bool argb, std::vector<uint8_t>* pixels) {
    // Reader and output live on this stack frame while the player uses them, so the player must be
    // destroyed before returning.
    MemoryReader reader(&movie);
    PulledOutput output;
    int32_t e = 0;
    VadMvEasyPlayer* p = VadMvEasyPlayer::Create(heap, &reader, nullptr, &output, &e);
    if (!p)
        return 0;
    p->SetMasterTimerType(kVadMvClockNone, &e);
    p->SetNumberOfFramePools(2, &e);
    p->SetFile("movie", &e);
    p->Start(&e);
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    // Lays 4:2:0 planes end to end in the pixel buffer: for 720 x 480, luma takes 345600 bytes and
    // the chroma planes start at 345600 and 432000. They end at 518400, well inside the four bytes
    // per pixel that Engine allocates.
    VadMvYuvBuffers planes{{{pixels->data(), w * h, w},
                            {pixels->data() + w * h, w * h / 4, w / 2},
                            {pixels->data() + w * h * 5 / 4, w * h / 4, w / 2},
                            {nullptr, 0, 0}}};
    VadMvFrameInfo info;
    int frames = 0;
    bool serial = false;
    // One turn updates the player, reads its status, decodes, takes a picture if playing, and
    // drains the sound. Reaching the end, an error and a stop all leave the loop, so an error
    // shows up as a lower count.
    for (;;) {
        p->Update(&e);
        const int32_t status = p->GetStatus(&e);
        if (status == kVadMvEasyPlayEnd || status == kVadMvEasyError || status == kVadMvEasyStop)
            break;
        // The video decoder may not exist yet on early turns, so the mask is set on the first turn
        // that finds one, before that turn's ExecuteDecode, and then left alone.
        if (!serial && status >= kVadMvEasyPreparing && p->Engine()->video) {
            vadVdec_SetCpuMask(p->Engine()->video, 0); // beside the serial direct decode
            serial = true;
        }
        p->ExecuteDecode(&e);
        if (status == kVadMvEasyPlaying) {
            if (argb)
                frames += p->GetFrameOnTimeARGB8888(pixels->data(), int32_t(w * 4), uint32_t(pixels->size()), &info, &e);
            else
                frames += p->GetFrameOnTimeYUV(&planes, &info, &e);
        }
        // Draining on each turn keeps taking the samples the engine has ready, as a sound device
        // would.
        output.Pull();
    }
    p->Stop(&e);
    p->Destroy(&e);
    return frames;
}

// range(0): the stream (0 or 5); range(1): 1 for ARGB pixels; range(2): 0 for a movie without
// its audio track.
void Engine(benchmark::State& state) {
    static EngineHeapRegion heap;
    const int which = int(state.range(0));
    const Stream& s = StreamFor(which);
    const std::vector<uint8_t>& movie = MovieFor(which, state.range(2) != 0);
    if (movie.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    // Four bytes per pixel fit the ARGB output exactly and are more than the YUV planes need.
    std::vector<uint8_t> pixels(size_t(s.width) * s.height * 4);
    int frames = 0;
    // Each iteration creates, plays and destroys a player, so its setup and teardown are part of
    // the measured time.
    for (auto _ : state)
        frames += PlayThroughPlayer(heap.heap, movie, s.width, s.height, state.range(1) != 0, &pixels);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(frames);
}

// libavcodec's decode (one thread) with libswscale's conversion of every picture to BGRA.
void LibavcodecArgb(benchmark::State& state) {
    const Stream& s = StreamFor(int(state.range(0)));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG1VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    std::vector<std::vector<uint8_t>> packets;
    const uint8_t* data = s.bytes.data();
    int size = int(s.bytes.size());
    // Same splitting as in Libavcodec, with the same copy of each packet and the same final call
    // to release the last picture.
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
    // Source and destination sizes are equal, so the work is pixel format conversion without
    // scaling. BGRA in byte order is ARGB8888 read as little-endian 32-bit words, the layout the
    // engine path is asked for.
    SwsContext* sws = sws_getContext(s.width, s.height, AV_PIX_FMT_YUV420P, s.width, s.height, AV_PIX_FMT_BGRA,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint8_t> pixels(size_t(s.width) * s.height * 4);
    uint8_t* destination[1] = {pixels.data()};
    const int pitch[1] = {s.width * 4};
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    // Runs inside the timed loop for each picture received, including those that come out while
    // draining.
    const auto convert = [&] {
        sws_scale(sws, frame->data, frame->linesize, 0, s.height, destination, pitch);
        ++frames;
    };
    for (auto _ : state) {
        for (auto& p : packets) {
            packet->data = p.data();
            packet->size = int(p.size());
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, frame) == 0)
                convert();
        }
        avcodec_send_packet(context, nullptr);
        while (avcodec_receive_frame(context, frame) == 0)
            convert();
        // Needed after the drain so that the next iteration can send packets again.
        avcodec_flush_buffers(context);
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(frames);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
}

// Argument positions must match the state.range indexes in Ours. Stream 0 is run with 0, 1, 2, 4
// and 7 workers to show how decoding scales.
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
    ->Args({5, 0, 0})
    ->Unit(benchmark::kMillisecond);
// The first two rows differ only in the sound track, so their difference shows what audio costs.
BENCHMARK(Engine)
    ->ArgNames({"stream", "argb", "audio"})
    ->Args({0, 0, 1})
    ->Args({0, 0, 0})
    ->Args({5, 1, 1})
    ->Unit(benchmark::kMillisecond);
// Stream 5 is the one Engine plays with ARGB output, which makes the two results comparable.
BENCHMARK(LibavcodecArgb)->ArgNames({"stream"})->Args({5})->Unit(benchmark::kMillisecond);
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

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
