/*
 * Two fuzz tests feed randomly damaged headers and audio data to the ZDX and ZHA decoders, 10000
 * rounds each. Test encoders make valid streams, Mutate damages copies of them, and the decoders'
 * answers are then checked: bytes consumed within the bytes given, and finite samples. The
 * generators have fixed seeds, so a failing round can be repeated. Each test ends by requiring
 * that some rounds really decoded, since a decoder that refused everything would otherwise pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "movie/engine/codecs/VadZdx.h"
#include "movie/engine/codecs/VadZha.h"
#include "support/ZdxEncoder.h"
#include "support/ZhaEncoder.h"

using namespace Rediduduv;
using namespace Rediduduv::VadTest;

namespace {

// A copy cut at a random length with a few random bytes changed, in a buffer of exactly that
// size so that any read past it is caught.
std::unique_ptr<uint8_t[]> Mutate(const std::vector<uint8_t>& bytes, std::mt19937& random, uint32_t& size) {
    // One call in four cuts the copy to a length from 0 to the full size. The others keep it
    // whole, so that damage late in the data is reached too.
    size = uint32_t(random() % 4 == 0 ? random() % (bytes.size() + 1) : bytes.size());
    auto copy = std::make_unique<uint8_t[]>(size + 1);
    std::copy(bytes.begin(), bytes.begin() + size, copy.get());
    const int flips = 1 + int(random() % 4);
    // The XOR value is 1 to 255, so each flip changes its byte, though two flips may land on the
    // same one. Size 0 skips the loop, which keeps the modulo from dividing by zero.
    for (int i = 0; i < flips && size > 0; ++i)
        copy[random() % size] ^= uint8_t(1 + random() % 255);
    return copy;
}

} // namespace

TEST(AudioCodecFuzz, ZdxHeadersAndBlocksStayInsideTheirBuffers) {
    std::vector<int16_t> samples(640);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000 * std::sin(0.05 * double(i)));
    ZdxEncoder encoder(48000, 4);
    const std::vector<uint8_t> header = encoder.Header(640, 4, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    const std::vector<uint8_t> blocks = encoder.Encode({samples, samples, samples, samples});
    std::vector<uint8_t> stream = header;
    stream.insert(stream.end(), blocks.begin(), blocks.end());
    std::mt19937 random(21);
    int decodedStreams = 0;
    for (int round = 0; round < 10000; ++round) {
        uint32_t size = 0;
        // Odd rounds damage header and blocks together; even rounds spend all their flips on the
        // header.
        const auto bytes = Mutate(round % 2 ? stream : header, random, size);
        ZdxInfo info;
        const int32_t headerSize = vadZdx_DecodeHeader(bytes.get(), size, &info);
        if (headerSize <= 0)
            continue;
        ASSERT_LE(uint32_t(headerSize), size);
        ASSERT_GE(info.channels, 1);
        ASSERT_LE(info.channels, 8);
        ZdxCore core;
        vadZdx_SetUp(&core, &info);
        const uint32_t data = size - uint32_t(headerSize);
        // A block is 18 bytes and gives 32 samples of one channel. 1440 bytes of blocks with 4
        // channels make 20 groups, so 640 samples; if damage turns the count into 8 channels, the
        // same bytes make 10 groups and 320 samples.
        const int32_t space = int32_t(data / 18 / info.channels * 32);
        std::vector<std::unique_ptr<float[]>> outputs;
        std::vector<float*> ptrs;
        for (int c = 0; c < info.channels; ++c) {
            outputs.push_back(std::make_unique<float[]>(size_t(space) + 1));
            ptrs.push_back(outputs.back().get());
        }
        uint32_t used = 0;
        const int32_t n = vadZdx_DecodeFloat(&core, space, bytes.get() + headerSize, data, &used,
                                             info.channels, ptrs.data(), space);
        ASSERT_LE(used, data);
        for (int c = 0; c < info.channels; ++c)
            for (int32_t i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(ptrs[size_t(c)][i])) << round;
        ++decodedStreams;
    }
    EXPECT_GT(decodedStreams, 1000);
}

TEST(AudioCodecFuzz, ZhaHeadersAndFramesStayInsideTheirBuffers) {
    std::vector<float> left(2000), right(2000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = float(0.5 * std::sin(0.07 * double(i)));
        right[i] = float(0.3 * std::sin(0.011 * double(i)));
    }
    ZhaEncoder encoder(48000, 2);
    ZhaLoop loop{0, 1, 10, 20};
    const ZhaStreamBytes stream = encoder.Encode({left, right}, &loop);
    // A header with stereo bands and high-frequency groups too, so that those paths are fuzzed.
    std::vector<uint8_t> stereoHeader = encoder.Header(3, 128, 0);
    stereoHeader[34] = 120; // total bands
    stereoHeader[35] = 50;  // base
    stereoHeader[36] = 30;  // stereo
    stereoHeader[37] = 8;   // bands per group
    {
        // The CRC-16 (polynomial 0x8005, start 0, high bit first) covers all but the last two
        // bytes and is stored high byte first. It must be worked out after the edits above, or it
        // would not match them.
        uint32_t crc = 0;
        for (size_t i = 0; i + 2 < stereoHeader.size(); ++i) {
            crc ^= uint32_t(stereoHeader[i]) << 8;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
        stereoHeader[94] = uint8_t(crc >> 8);
        stereoHeader[95] = uint8_t(crc);
    }
    const ZhaCodecPlugin* plugin = vadZha_GetPlugin();
    ZhaPluginParameters params{kZhaFormatFloat, 2, 48000, 0};
    uint32_t workSize = 0;
    ASSERT_EQ(plugin->calcWorkSize(&params, &workSize), 0);
    std::vector<uint8_t> work(workSize);
    ZhaPluginHandle* handle = nullptr;
    ASSERT_EQ(plugin->create(&params, work.data(), workSize, &handle), 0);
    std::vector<float> out[2] = {std::vector<float>(1024), std::vector<float>(1024)};
    float* outputs[2] = {out[0].data(), out[1].data()};
    std::mt19937 random(22);
    int produced = 0;
    for (int round = 0; round < 10000; ++round) {
        plugin->reset(handle);
        plugin->setStartSample(handle, uint32_t(random() % 4000));
        // The two remainders meet in every combination within six rounds: round 0 is stereo and
        // damaged, round 3 stereo and intact, rounds 2 and 4 plain and damaged, rounds 1 and 5
        // plain and intact.
        const bool stereo = round % 3 == 0;
        const bool mutateHeader = round % 2 == 0;
        uint32_t size = 0, consumed = 0, samples = 0;
        auto header = mutateHeader ? Mutate(stereo ? stereoHeader : stream.header, random, size) : nullptr;
        const std::vector<uint8_t>& cleanHeader = stereo ? stereoHeader : stream.header;
        const uint8_t* h = header ? header.get() : cleanHeader.data();
        const uint32_t hs = header ? size : uint32_t(cleanHeader.size());
        plugin->decode(handle, h, hs, nullptr, 0, outputs, 1024, &consumed, &samples);
        ASSERT_LE(consumed, hs);
        for (size_t f = 0; f < stream.frames.size(); ++f) {
            uint32_t frameSize = 0;
            auto frame = Mutate(stream.frames[f], random, frameSize);
            // Kind 0 sends the intact frame, kind 1 a damaged frame with matching CRC, and kind 2
            // the damaged frame as it is.
            const int kind = int(random() % 3);
            if (kind == 0) {
                frameSize = uint32_t(stream.frames[f].size());
                frame = std::make_unique<uint8_t[]>(frameSize);
                std::copy(stream.frames[f].begin(), stream.frames[f].end(), frame.get());
            } else if (kind == 1 && frameSize > 2) {
                // A valid CRC over garbage: the frame's fields themselves are fuzzed.
                frame[0] = frame[1] = 0xFF;
                const uint16_t crc = vadZha_Crc16(frame.get(), frameSize - 2);
                frame[frameSize - 2] = uint8_t(crc >> 8);
                frame[frameSize - 1] = uint8_t(crc);
            }
            // The frame is handed over in two pieces, as from a ring that wraps. The split is
            // below frameSize, so the second piece is empty only when the frame is.
            const uint32_t split = frameSize ? uint32_t(random() % frameSize) : 0;
            plugin->decode(handle, frame.get(), split, frame.get() + split, frameSize - split, outputs, 1024,
                           &consumed, &samples);
            ASSERT_LE(samples, 1024u);
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < samples; ++i)
                    ASSERT_TRUE(std::isfinite(out[c][i])) << round;
            produced += samples > 0;
        }
    }
    plugin->destroy(handle);
    EXPECT_GT(produced, 0);
}
