// Whole MPEG-2 pictures through MPV with the plug-in registered: ffmpeg's streams against ffmpeg's
// own decode, serial against parallel slice rows, concealment of missing slices, and damaged or
// cut streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

namespace {

// Offsets of every start code 00 00 01 xx.
std::vector<size_t> StartCodes(const std::vector<uint8_t>& s) {
    std::vector<size_t> out;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            out.push_back(i);
    return out;
}

// The stream without the slice of value `slice` in every picture (picture -1) or in one.
std::vector<uint8_t> WithoutSlice(const std::vector<uint8_t>& s, int picture, int slice) {
    const std::vector<size_t> codes = StartCodes(s);
    std::vector<uint8_t> out;
    int index = -1;
    size_t copied = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        const uint8_t v = s[codes[k] + 3];
        if (v == 0)
            ++index;
        if (v == slice && (picture < 0 || picture == index)) {
            const size_t end = k + 1 < codes.size() ? codes[k + 1] : s.size();
            out.insert(out.end(), s.begin() + ptrdiff_t(copied), s.begin() + ptrdiff_t(codes[k]));
            copied = end;
        }
    }
    out.insert(out.end(), s.begin() + ptrdiff_t(copied), s.end());
    return out;
}

std::vector<uint8_t> SmallStream(std::string* error, const char* format = "mpeg2video") {
    return VadTest::FfmpegStream({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "4", "-c:v",
                                  "mpeg2video", "-g", "3", "-bf", "1", "-f", format},
                                 error);
}

} // namespace

TEST_F(M2vPictures, MissingSlicesAreConcealedAlikeSeriallyAndInParallel) {
    std::string error;
    const std::vector<uint8_t> stream = Encode(FfmpegCases()[0], &error);
    ASSERT_FALSE(stream.empty()) << error;
    MpvHandle* h = MPV_Create();
    ASSERT_NE(h, nullptr);
    MPV_SetCond(h, 13, 0);
    const Decoded intact = DecodeM2vStream(h, stream, 176, 144);
    ASSERT_EQ(intact.frames.size(), 13u);
    MPV_Destroy(h);
    const size_t luma = 176 * 144, chroma = 88 * 72;
    struct Case {
        const char* name;
        int picture, slice, mode;
    };
    for (const Case& c : {Case{"second row of the first I picture, concealed", 0, 2, 1},
                          Case{"second row of every picture, concealed and marked", -1, 2, 3},
                          Case{"second row of every picture, concealed", -1, 2, 1},
                          Case{"fifth row of every picture, marked", -1, 5, 2},
                          Case{"top row of every picture", -1, 1, 1},
                          Case{"second row of every picture, left alone", -1, 2, 0},
                          Case{"a mode past the table's end", -1, 2, 7}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> damaged = WithoutSlice(stream, c.picture, c.slice);
        ASSERT_LT(damaged.size(), stream.size());
        std::vector<Decoded> runs;
        for (int32_t mask : {0, 0b1, 0b1111111}) {
            MpvHandle* m = MPV_Create();
            ASSERT_NE(m, nullptr);
            MPV_SetCond(m, 1, 1);
            MPV_SetCond(m, 12, c.mode);
            MPV_SetCond(m, 13, mask);
            runs.push_back(DecodeM2vStream(m, damaged, 176, 144));
            MPV_Destroy(m);
        }
        ASSERT_EQ(runs[0].frames.size(), 13u);
        for (size_t k = 1; k < runs.size(); ++k) {
            EXPECT_TRUE(runs[k].frames == runs[0].frames) << "mask run " << k;
            EXPECT_EQ(runs[k].errors, runs[0].errors);
        }
        const std::vector<uint8_t>& first = runs[0].frames[0];
        const std::vector<uint8_t>& whole = intact.frames[0];
        // Rows after the gap are as in the intact decode (the first picture is an I picture).
        const int rowAfter = c.slice; // first macroblock row of the next slice
        EXPECT_TRUE(std::equal(first.begin() + rowAfter * 16 * 176, first.begin() + luma,
                               whole.begin() + rowAfter * 16 * 176));
        const int gap = c.slice - 1; // the missing macroblock row
        if (c.slice == 1 || c.mode == 0 || c.mode == 7) {
            // Nothing reached before the top row, or no concealment: the frame buffer's bytes.
            for (int line = gap * 16; line < gap * 16 + 16; ++line)
                for (int x = 0; x < 176; ++x)
                    ASSERT_EQ(first[size_t(line) * 176 + x], 0x5A) << line << "," << x;
            continue;
        }
        if (c.mode == 1 || c.mode == 3) {
            // The handle's first picture is concealed spatially: the last macroblock reached (the
            // previous row's last) is filled from the left (top row) or from above, then every
            // missing macroblock repeats the line above it.
            for (int line = gap * 16; line < gap * 16 + 16; ++line)
                for (int x = 0; x < 176; ++x)
                    ASSERT_EQ(first[size_t(line) * 176 + x], first[size_t(gap * 16 - 1) * 176 + x])
                        << line << "," << x;
            for (int line = (gap - 1) * 16; line < gap * 16; ++line)
                for (int x = 160; x < 176; ++x) {
                    const uint8_t want = gap == 1 ? whole[size_t(line) * 176 + 159]
                                                  : first[size_t((gap - 1) * 16 - 1) * 176 + x];
                    ASSERT_EQ(first[size_t(line) * 176 + x], want) << line << "," << x;
                }
        }
        if (c.mode == 2) {
            // Marked only: Cb of the missing row and of the macroblock before it averaged with
            // 220; luma keeps the frame buffer's bytes.
            for (int line = gap * 8; line < gap * 8 + 8; ++line)
                for (int x = 0; x < 88; ++x)
                    ASSERT_EQ(first[luma + size_t(line) * 88 + x], (0x5A + 220) / 2) << line << "," << x;
            for (int line = (gap - 1) * 8; line < gap * 8; ++line)
                for (int x = 80; x < 88; ++x)
                    ASSERT_EQ(first[luma + size_t(line) * 88 + x], (whole[luma + size_t(line) * 88 + x] + 220) / 2);
            EXPECT_EQ(first[luma + chroma + size_t(gap * 8) * 88], 0x5A) << "Cr stays";
        }
        // Later pictures of mode 1 are concealed from the forward reference: the missing row of
        // a P picture is its forward anchor's row there.
        if (c.mode == 1 && c.picture < 0) {
            // The anchors in display order: 0 (I), 3 (P); frames 1 and 2 are B.
            for (int line = gap * 16; line < gap * 16 + 16; ++line)
                for (int x = 0; x < 176; ++x)
                    ASSERT_EQ(runs[0].frames[3][size_t(line) * 176 + x], runs[0].frames[0][size_t(line) * 176 + x])
                        << line << "," << x;
        }
    }
}

TEST_F(M2vPictures, PicturesWithoutSlicesAndAStopDuringAPicture) {
    std::string error;
    const std::vector<uint8_t> stream = SmallStream(&error);
    ASSERT_FALSE(stream.empty()) << error;
    M2vFrameBuffer picture(96, 64);
    // No slice at all: one error, nothing concealed even in mode 1.
    {
        MpvHandle* h = MPV_Create();
        MPV_SetCond(h, 12, 1);
        std::vector<uint8_t> bytes;
        const std::vector<size_t> codes = StartCodes(stream);
        size_t firstSlice = 0;
        for (size_t k : codes)
            if (stream[k + 3] >= 1 && stream[k + 3] <= 0xAF) {
                firstSlice = k;
                break;
            }
        ASSERT_GT(firstSlice, 0u);
        bytes.assign(stream.begin(), stream.begin() + ptrdiff_t(firstSlice));
        for (uint8_t b : {0, 0, 1, 0xB7})
            bytes.push_back(b);
        MpvChunk chunk{bytes.data(), int32_t(bytes.size())};
        int32_t consumed = 0;
        ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
        MpvChunk rest{bytes.data() + consumed, chunk.size - consumed};
        MpvFrame frame{};
        frame.destination = frame.backward = picture.Planes();
        int32_t used = 0;
        MPV_DecodeFrmMem(h, &rest, &used, &frame);
        EXPECT_EQ(frame.errorIncrease, 1);
        EXPECT_EQ(frame.slicesDecoded, 0);
        const std::vector<uint8_t> shown = picture.Frame();
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint8_t v) { return v == 0x5A; }));
        MPV_Destroy(h);
    }
    // A stop before the picture: its first macroblock is decoded, then the picture ends without
    // concealment; the next picture's headers clear the request.
    {
        MpvHandle* h = MPV_Create();
        MPV_SetCond(h, 12, 1);
        MpvChunk chunk{stream.data(), int32_t(stream.size())};
        int32_t consumed = 0;
        ASSERT_EQ(MPV_DecodePicAtr(h, &chunk, &consumed), 0);
        M2V_RequestStop(h->pluginObject);
        MpvChunk rest{stream.data() + consumed, chunk.size - consumed};
        MpvFrame frame{};
        frame.destination = frame.backward = picture.Planes();
        int32_t used = 0;
        MPV_DecodeFrmMem(h, &rest, &used, &frame);
        EXPECT_EQ(frame.slicesDecoded, 1);
        const MpvPlanes p = picture.Planes();
        EXPECT_NE(p.y[0], 0x5A) << "the first macroblock";
        for (int line = 0; line < 16; ++line)
            for (int x = 16; x < 96; ++x)
                ASSERT_EQ(p.y[line * p.lumaPitch + x], 0x5A) << line << "," << x;
        for (int line = 16; line < 64; ++line)
            ASSERT_EQ(p.y[line * p.lumaPitch], 0x5A) << line;
        // The next picture decodes whole.
        const std::vector<size_t> codes = StartCodes(stream);
        size_t secondAt = 0;
        for (size_t k : codes)
            if (stream[k + 3] == 0 && size_t(rest.data - stream.data()) < k) {
                secondAt = k;
                break;
            }
        ASSERT_GT(secondAt, 0u);
        MpvChunk next{stream.data() + secondAt, int32_t(stream.size() - secondAt)};
        ASSERT_EQ(MPV_DecodePicAtr(h, &next, &consumed), 0);
        EXPECT_EQ(h->pluginObject->stopFlag, 0);
        M2vFrameBuffer second(96, 64);
        MpvChunk nextRest{next.data + consumed, next.size - consumed};
        MpvFrame frame2{};
        frame2.forward = picture.Planes();
        frame2.destination = frame2.backward = second.Planes();
        MPV_DecodeFrmMem(h, &nextRest, &used, &frame2);
        EXPECT_EQ(frame2.errorIncrease, 0);
        EXPECT_EQ(frame2.slicesDecoded, 4);
        MPV_Destroy(h);
    }
}

TEST_F(M2vPictures, CutDamagedAndForeignBytesAlwaysReturn) {
    std::string error;
    const std::vector<uint8_t> stream = SmallStream(&error);
    ASSERT_FALSE(stream.empty()) << error;
    const std::vector<uint8_t> program = SmallStream(&error, "vob");
    ASSERT_FALSE(program.empty()) << error;
    MpvHandle* h = MPV_Create();
    ASSERT_NE(h, nullptr);
    MPV_SetCond(h, 12, 3);
    // Every truncation, the data placed at the end of its own allocation.
    for (size_t n = 1; n < stream.size(); ++n) {
        MPV_SetCond(h, 1, int32_t(n % 2));
        MPV_SetCond(h, 13, n % 5 == 0 ? 0b111 : 0);
        const std::vector<uint8_t> cut(stream.begin(), stream.begin() + ptrdiff_t(n));
        DecodeM2vStream(h, cut, 96, 64);
    }
    // Byte flips, both ways of going on after a slice error, now and then in parallel or
    // one sample per block.
    std::mt19937 random(31);
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> bytes = stream;
        bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
        MPV_SetCond(h, 1, round % 2);
        MPV_SetCond(h, 13, round % 7 == 0 ? 0b1111111 : 0);
        MPV_SetCond(h, 10, round % 11 == 0 ? 1 : 0);
        DecodeM2vStream(h, bytes, 96, 64);
    }
    MPV_SetCond(h, 10, 0);
    // A program stream's packs and headers among the pictures.
    for (int32_t mask : {0, 0b1111111}) {
        MPV_SetCond(h, 13, mask);
        const Decoded d = DecodeM2vStream(h, program, 96, 64);
        EXPECT_FALSE(d.frames.empty());
    }
    MPV_Destroy(h);
}

TEST_F(M2vPictures, OneSamplePerBlockOfFlatTilesIsTheTile) {
    // Flat 16x16 tiles, intra only: in the DC-only mode each 8x8 block becomes its one flat value.
    const M2vStreamCase c = FfmpegCases().back();
    ASSERT_EQ(std::string(c.name), "tiles");
    std::string error;
    const std::vector<uint8_t> stream = Encode(c, &error);
    ASSERT_FALSE(stream.empty()) << error;
    MpvHandle* h = MPV_Create();
    ASSERT_NE(h, nullptr);
    const Decoded full = DecodeM2vStream(h, stream, c.w, c.h);
    for (int32_t mask : {0, 0b1111111}) {
        SCOPED_TRACE(mask);
        MPV_SetCond(h, 10, 1);
        MPV_SetCond(h, 13, mask);
        const Decoded reduced = DecodeM2vStream(h, stream, c.w, c.h);
        ASSERT_EQ(reduced.frames.size(), full.frames.size());
        const size_t luma = size_t(c.w) * c.h;
        for (size_t i = 0; i < full.frames.size(); ++i) {
            for (int by = 0; by < c.h / 8; ++by)
                for (int bx = 0; bx < c.w / 8; ++bx)
                    ASSERT_EQ(reduced.frames[i][size_t(by) * c.w + bx], full.frames[i][size_t(8 * by) * c.w + 8 * bx])
                        << "frame " << i << " block " << bx << "," << by;
            for (int plane = 0; plane < 2; ++plane)
                for (int by = 0; by < c.h / 16; ++by)
                    for (int bx = 0; bx < c.w / 16; ++bx) {
                        const size_t base = luma + size_t(plane) * (c.w / 2) * (c.h / 2);
                        ASSERT_EQ(reduced.frames[i][base + size_t(by) * (c.w / 2) + bx],
                                  full.frames[i][base + size_t(8 * by) * (c.w / 2) + 8 * bx])
                            << "frame " << i << " chroma block " << bx << "," << by;
                    }
        }
    }
    MPV_Destroy(h);
}

// The integer transform with its pair of block decoders on the same streams: ffmpeg's decode
// within the bounds that the transform's fixed arithmetic allows, serial equal to parallel.
TEST_F(M2vPictures, IntegerTransformStreamsDecodeAsFfmpegDecodesThem) {
    for (const M2vStreamCase& c : FfmpegCases()) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::vector<uint8_t> stream = Encode(c, &error);
        ASSERT_FALSE(stream.empty()) << error;
        const std::vector<uint8_t> reference =
            VadTest::FfmpegDecode(stream, std::string("m2v-int-") + c.name, &error);
        ASSERT_FALSE(reference.empty()) << error;
        MpvHandle* h = MPV_Create();
        ASSERT_NE(h, nullptr);
        MPV_SetCond(h, 11, 2);
        MPV_SetCond(h, 13, 0);
        const Decoded serial = DecodeM2vStream(h, stream, c.w, c.h);
        // The picture ran on the integer transform and the integer pair.
        EXPECT_EQ(h->pluginObject->idctRoutine, M2V_IdctSse2);
        EXPECT_EQ(h->pluginObject->intraBlockDecoder, M2V_DecodeIntraBlocksInt);
        EXPECT_EQ(h->pluginObject->nonIntraBlockDecoder, M2V_DecodeInterBlocksInt);
        const size_t lumaBytes = size_t(c.w) * c.h, chromaBytes = size_t((c.w + 1) / 2) * ((c.h + 1) / 2);
        const size_t frameBytes = lumaBytes + 2 * chromaBytes;
        ASSERT_EQ(reference.size(), frameBytes * size_t(c.frames));
        ASSERT_EQ(serial.frames.size(), size_t(c.frames));
        for (size_t i = 0; i < serial.errors.size(); ++i) {
            EXPECT_EQ(serial.errors[i], 0) << "picture " << i;
            EXPECT_GT(serial.slices[i], 0) << "picture " << i;
        }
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
        for (int32_t mask : {0b1, 0b1111111}) {
            SCOPED_TRACE(mask);
            MPV_SetCond(h, 13, mask);
            const Decoded parallel = DecodeM2vStream(h, stream, c.w, c.h);
            EXPECT_TRUE(parallel.frames == serial.frames);
            EXPECT_EQ(parallel.errors, serial.errors);
            EXPECT_EQ(parallel.slices, serial.slices);
        }
        MPV_Destroy(h);
    }
}

// One sample per 8x8 block: a 720 x 480 stream gives 90 x 60 luma and 45 x 30 chroma samples at
// the planes' top left and touches nothing else; in intra pictures each sample is the block's mean
// in ffmpeg's decode, within 1 (the coefficient rounds to an eighth, ffmpeg's samples to units);
// predicted pictures stay near those means.
TEST_F(M2vPictures, OneSamplePerBlockGivesAnEighthSizedPictureOfBlockMeans) {
    const int32_t w = 720, hgt = 480;
    const M2vStreamCase cases[] = {
        {"intra", w, hgt, 3, {"-g", "1", "-b:v", "6M"}},
        {"ipb", w, hgt, 10, {"-g", "6", "-bf", "2", "-b:v", "6M"}},
    };
    for (const M2vStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::vector<uint8_t> stream = Encode(c, &error);
        ASSERT_FALSE(stream.empty()) << error;
        const std::vector<uint8_t> reference = VadTest::FfmpegDecode(stream, std::string("m2v-dc-") + c.name, &error);
        const size_t luma = size_t(w) * hgt, chroma = size_t(w / 2) * (hgt / 2), frameBytes = luma + 2 * chroma;
        ASSERT_EQ(reference.size(), frameBytes * size_t(c.frames)) << error;
        MpvHandle* h = MPV_Create();
        ASSERT_NE(h, nullptr);
        MPV_SetCond(h, 10, 1);
        MPV_SetCond(h, 11, 1); // the DC-only mode whatever transform is asked for
        MPV_SetCond(h, 13, 0);
        const Decoded serial = DecodeM2vStream(h, stream, w, hgt);
        EXPECT_EQ(h->pluginObject->idctRoutine, M2V_IdctDcOnly);
        EXPECT_EQ(h->pluginObject->intraBlockDecoder, M2V_DecodeIntraBlocksInt);
        EXPECT_EQ(h->pluginObject->nonIntraBlockDecoder, M2V_DecodeInterBlocksInt);
        ASSERT_EQ(serial.frames.size(), size_t(c.frames));
        for (size_t i = 0; i < serial.errors.size(); ++i) {
            EXPECT_EQ(serial.errors[i], 0) << "picture " << i;
        }
        struct Plane {
            size_t offset;
            int32_t width, lines;
        };
        const Plane planes[3] = {{0, w, hgt}, {luma, w / 2, hgt / 2}, {luma + chroma, w / 2, hgt / 2}};
        // In display order the I pictures of the second stream are 0 and 6 (groups of six).
        double predictedSum = 0;
        int predictedCount = 0;
        for (size_t i = 0; i < serial.frames.size(); ++i) {
            const std::vector<uint8_t>& f = serial.frames[i];
            for (const Plane& p : planes) {
                const int32_t rw = p.width / 8, rl = p.lines / 8; // 90 x 60, 45 x 30
                int worst = 0;
                double squares = 0;
                for (int32_t y = 0; y < p.lines; ++y)
                    for (int32_t x = 0; x < p.width; ++x) {
                        const uint8_t v = f[p.offset + size_t(y) * p.width + x];
                        if (y >= rl || x >= rw) {
                            ASSERT_EQ(v, 0x5A) << "frame " << i << " outside the reduced plane at " << x << "," << y;
                            continue;
                        }
                        int32_t total = 0;
                        for (int32_t j = 0; j < 8; ++j)
                            for (int32_t k = 0; k < 8; ++k)
                                total += reference[i * frameBytes + p.offset + size_t(8 * y + j) * p.width + 8 * x + k];
                        worst = std::max(worst, std::abs(int32_t(v) * 64 - total));
                        squares += (v - total / 64.0) * (v - total / 64.0);
                    }
                if (c.frames == 3 || i % 6 == 0) {
                    EXPECT_LE(worst, 64) << "frame " << i << " plane at " << p.offset << ": within 1 of the mean";
                } else {
                    // Predicted pictures move by whole samples of the reduced plane, so they drift
                    // from the means of the full decode; a lost residual or a wrong reference shows.
                    const double psnr = 10.0 * std::log10(255.0 * 255.0 * rw * rl / std::max(squares, 1e-9));
                    EXPECT_GT(psnr, 27.0) << "frame " << i << " plane at " << p.offset;
                    predictedSum += psnr;
                    ++predictedCount;
                }
            }
        }
        if (predictedCount) {
            EXPECT_GT(predictedSum / predictedCount, 36.0);
        }
        // Slice rows on seven workers: the same samples.
        MPV_SetCond(h, 13, 0b1111111);
        const Decoded parallel = DecodeM2vStream(h, stream, w, hgt);
        EXPECT_TRUE(parallel.frames == serial.frames);
        EXPECT_EQ(parallel.errors, serial.errors);
        MPV_Destroy(h);
    }
}
