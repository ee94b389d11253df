// Whole MPEG-2 pictures through MPV with the plug-in registered: ffmpeg's streams against ffmpeg's
// own decode, serial against parallel slice rows, concealment of missing slices, and damaged or
// cut streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "movie/m2v/M2vContext.h"
#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvPlugin.h"
#include "support/FfmpegStreams.h"
#include "support/PlaneCompare.h"

using namespace Rediduduv;

namespace {

// MPV over a work area of this test, with the plug-in registered (MPV initialises it).
struct M2vPictures : ::testing::Test {
    std::vector<uint8_t> work = std::vector<uint8_t>(size_t(17) * 8192 + 127);
    void SetUp() override {
        MPV_GetPluginTable() = MpvPluginTable{};
        M2V_RegisterPlugin();
        ASSERT_EQ(MPV_Init(16, work.data()), 0);
    }
    void TearDown() override {
        for (int i = 0; i < 16; ++i)
            MPV_SetCond(nullptr, i, 0);
        MPV_Finish();
        MPV_GetPluginTable() = MpvPluginTable{};
    }
};

// A frame buffer as the engine lays one out: 128-aligned planes and pitches, lines for whole
// field macroblock rows, the Cr plane ending the allocation (writes past it are caught by ASan).
struct M2vFrameBuffer {
    int32_t width, height, lumaPitch, chromaPitch, rows;
    std::unique_ptr<uint8_t, void (*)(void*)> memory;
    M2vFrameBuffer(int32_t w, int32_t h)
        : width(w), height(h), lumaPitch(((w + 15) / 16 * 16 + 127) / 128 * 128),
          chromaPitch(((w + 15) / 16 * 8 + 127) / 128 * 128), rows((h + 31) / 32 * 32),
          memory(static_cast<uint8_t*>(std::aligned_alloc(128, Bytes())), &std::free) {
        std::memset(memory.get(), 0x5A, Bytes());
    }
    size_t Bytes() const { return size_t(lumaPitch) * rows + size_t(chromaPitch) * rows; }
    MpvPlanes Planes() const {
        uint8_t* y = memory.get();
        uint8_t* cb = y + size_t(lumaPitch) * rows;
        uint8_t* cr = cb + size_t(chromaPitch) * rows / 2;
        return MpvPlanes{cb, cr, y, int16_t(chromaPitch), int16_t(lumaPitch)};
    }
    std::vector<uint8_t> Frame() const {
        std::vector<uint8_t> out;
        const MpvPlanes p = Planes();
        for (int r = 0; r < height; ++r)
            out.insert(out.end(), p.y + size_t(r) * lumaPitch, p.y + size_t(r) * lumaPitch + width);
        for (uint8_t* plane : {p.cb, p.cr})
            for (int r = 0; r < (height + 1) / 2; ++r)
                out.insert(out.end(), plane + size_t(r) * chromaPitch,
                           plane + size_t(r) * chromaPitch + (width + 1) / 2);
        return out;
    }
};

struct Decoded {
    std::vector<std::vector<uint8_t>> frames; // display order
    std::vector<int32_t> errors, resumed, slices;
};

// Decodes a stream as the engine's adapter does: the caller keeps the two reference frames,
// hands them in by picture type, and shows each anchor when the next one arrives. The second
// field of a field pair decodes into the frame of its first field.
Decoded DecodeM2vStream(MpvHandle* h, const std::vector<uint8_t>& stream, int32_t w, int32_t hgt) {
    Decoded out;
    std::vector<std::shared_ptr<M2vFrameBuffer>> anchors; // older first
    auto bPicture = std::make_shared<M2vFrameBuffer>(w, hgt);
    std::shared_ptr<M2vFrameBuffer> held, current;
    size_t at = 0;
    for (int guard = 0; guard < 4000 && at < stream.size(); ++guard) {
        const uint8_t* start = MPV_SearchDelim(stream.data() + at, int32_t(stream.size() - at), 0x4C);
        if (!start)
            break;
        MpvChunk chunk{start, int32_t(stream.data() + stream.size() - start)};
        int32_t consumed = 0;
        if (MPV_DecodePicAtr(h, &chunk, &consumed) != 0) {
            at = size_t(start - stream.data()) + 4;
            continue;
        }
        const int32_t type = h->picAtr.pictureCodingType;
        const bool secondField = h->picAtr.plugin27 == 1;
        MpvChunk rest{start + consumed, chunk.size - consumed};
        if (h->picAtr.horizontalSize != w || h->picAtr.verticalSize != hgt || type < 1 || type > 3) {
            at = size_t(rest.data - stream.data()) + 1;
            continue;
        }
        MpvFrame frame{};
        int32_t used = 0;
        bool decoded = false;
        if (type == 1 || type == 2) {
            if (type == 2 && anchors.empty() && !secondField) {
                at = size_t(rest.data - stream.data()) + 1;
                continue;
            }
            if (!secondField || !current || current == bPicture) {
                current = std::make_shared<M2vFrameBuffer>(w, hgt);
                if (held)
                    out.frames.push_back(held->Frame());
                held = current;
                anchors.push_back(current);
                if (anchors.size() > 3)
                    anchors.erase(anchors.begin());
            }
            // The forward reference is the anchor before this frame.
            if (anchors.size() >= 2)
                frame.forward = anchors[anchors.size() - 2]->Planes();
            frame.destination = current->Planes();
            frame.backward = frame.destination;
            decoded = true;
        } else if (anchors.size() >= 2) {
            if (!secondField || current != bPicture) {
                if (current == bPicture)
                    out.frames.push_back(bPicture->Frame());
                current = bPicture;
            }
            frame.forward = anchors[anchors.size() - 2]->Planes();
            frame.backward = anchors.back()->Planes();
            frame.destination = bPicture->Planes();
            decoded = true;
        }
        if (decoded) {
            MPV_DecodeFrmMem(h, &rest, &used, &frame);
            out.errors.push_back(frame.errorIncrease);
            out.resumed.push_back(frame.resumedIncrease);
            out.slices.push_back(frame.slicesDecoded);
            // A B frame is shown once its last field is in.
            const bool frameDone = h->picAtr.plugin15 == 3 || secondField;
            if (type == 3 && frameDone) {
                out.frames.push_back(bPicture->Frame());
                current = nullptr;
            }
        }
        at = size_t(rest.data - stream.data()) + size_t(std::max(used, 1));
    }
    if (held)
        out.frames.push_back(held->Frame());
    return out;
}

std::string PictureMatrixArg(int base) {
    std::string s;
    for (int i = 0; i < 64; ++i)
        s += (i ? "," : "") + std::to_string(i == 0 && base == 8 ? 8 : base + i);
    return s;
}

struct M2vStreamCase {
    const char* name;
    int w, h, frames;
    std::vector<std::string> extra;
    const char* source = "testsrc2=";
};

std::vector<uint8_t> Encode(const M2vStreamCase& c, std::string* error) {
    const std::string source = c.source;
    const std::string input = source.back() == '=' ? source + "size=" + std::to_string(c.w) + "x" +
                                                         std::to_string(c.h) + ":rate=25"
                                                   : source;
    std::vector<std::string> args = {"-f", "lavfi", "-i", input, "-frames:v", std::to_string(c.frames), "-c:v",
                                     "mpeg2video"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"-f", "mpeg2video"});
    return VadTest::FfmpegStream(args, error);
}

// The ffmpeg streams of the comparison, one set of options each.
std::vector<M2vStreamCase> FfmpegCases() {
    return {
        {"ipb", 176, 144, 13, {"-g", "12", "-bf", "2"}},
        {"intra", 176, 144, 6, {"-g", "1"}},
        {"nob", 176, 144, 13, {"-g", "12", "-bf", "0"}},
        {"interlaced", 176, 144, 13, {"-g", "12", "-bf", "2", "-flags", "+ildct+ilme", "-top", "1"}},
        {"alternate", 176, 144, 13, {"-g", "12", "-bf", "2", "-alternate_scan", "1"}},
        {"intravlc", 176, 144, 13, {"-g", "12", "-bf", "2", "-intra_vlc", "1"}},
        {"nonlinear", 176, 144, 13, {"-g", "12", "-bf", "2", "-non_linear_quant", "1", "-qmax", "28"}},
        {"dc10", 176, 144, 13, {"-g", "12", "-bf", "2", "-dc", "10"}},
        {"fine", 176, 144, 13, {"-g", "12", "-bf", "2", "-q:v", "1"}},
        {"matrices", 176, 144, 13,
         {"-g", "12", "-bf", "2", "-intra_matrix", PictureMatrixArg(8), "-inter_matrix", PictureMatrixArg(20)}},
        {"dvd", 720, 480, 13, {"-b:v", "6M", "-g", "15", "-bf", "2"}},
        {"hd", 1920, 1080, 4, {"-b:v", "12M", "-g", "15", "-bf", "2"}},
        // Flat 16x16 tiles, intra only: every decoder gives exactly the source.
        {"tiles", 176, 144, 6, {"-g", "1", "-q:v", "1"},
         "cellauto=s=11x9:seed=7,format=gray,scale=176:144:flags=neighbor,format=yuv420p"},
    };
}

} // namespace

TEST_F(M2vPictures, FfmpegStreamsDecodeAsFfmpegDecodesThemSeriallyAndInParallel) {
    for (const M2vStreamCase& c : FfmpegCases()) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::vector<uint8_t> stream = Encode(c, &error);
        ASSERT_FALSE(stream.empty()) << error;
        const std::vector<uint8_t> reference = VadTest::FfmpegDecode(stream, std::string("m2v-") + c.name, &error);
        ASSERT_FALSE(reference.empty()) << error;
        MpvHandle* h = MPV_Create();
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->pluginObject, nullptr);
        MPV_SetCond(h, 13, 0);
        const Decoded serial = DecodeM2vStream(h, stream, c.w, c.h);
        const size_t frameBytes = size_t(c.w) * c.h + 2 * size_t((c.w + 1) / 2) * ((c.h + 1) / 2);
        ASSERT_EQ(reference.size(), frameBytes * size_t(c.frames));
        ASSERT_EQ(serial.frames.size(), size_t(c.frames));
        for (size_t i = 0; i < serial.errors.size(); ++i) {
            EXPECT_EQ(serial.errors[i], 0) << "picture " << i;
            EXPECT_GT(serial.slices[i], 0) << "picture " << i;
        }
        const size_t lumaBytes = size_t(c.w) * c.h, chromaBytes = size_t((c.w + 1) / 2) * ((c.h + 1) / 2);
        double sum = 0;
        int count = 0;
        for (size_t i = 0; i < serial.frames.size(); ++i) {
            size_t offset = 0;
            for (size_t bytes : {lumaBytes, chromaBytes, chromaBytes}) {
                int largest = 0;
                const double psnr = VadTest::Psnr(serial.frames[i].data() + offset,
                                                  reference.data() + i * frameBytes + offset, bytes, &largest);
                EXPECT_GT(psnr, 50.0) << "frame " << i << " plane at " << offset;
                EXPECT_LE(largest, 6) << "frame " << i << " plane at " << offset;
                sum += psnr;
                ++count;
                offset += bytes;
            }
        }
        EXPECT_GE(sum / count, 60.0);
        if (std::string(c.name) == "tiles") {
            for (size_t i = 0; i < serial.frames.size(); ++i) {
                EXPECT_TRUE(std::equal(serial.frames[i].begin(), serial.frames[i].end(),
                                       reference.begin() + ptrdiff_t(i * frameBytes)))
                    << "tile frame " << i << " differs";
            }
        }
        // Slice rows on one worker and on seven: the same planes and counts.
        for (int32_t mask : {0b1, 0b1111111}) {
            SCOPED_TRACE(mask);
            MPV_SetCond(h, 13, mask);
            const Decoded parallel = DecodeM2vStream(h, stream, c.w, c.h);
            EXPECT_TRUE(parallel.frames == serial.frames);
            EXPECT_EQ(parallel.errors, serial.errors);
            EXPECT_EQ(parallel.resumed, serial.resumed);
            EXPECT_EQ(parallel.slices, serial.slices);
        }
        MPV_Destroy(h);
    }
}
