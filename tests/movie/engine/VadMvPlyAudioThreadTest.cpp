/*
 * Compares two decodes of the same random blocks: a reference decoder runs them straight through,
 * and the audio manager decodes them behind a small output ring. The reference sequence is
 * complete before the second thread starts, so both threads can read it without a lock. From then
 * on the main thread alternates feeding and executing, while the other thread asks for 1 to 64
 * samples at a time and compares each one it gets. The atomic flag ends the feeding loop, and the
 * join makes the plain counters readable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "movie/engine/AudioFeed.h"
#include "movie/engine/EngineHeap.h"
#include "movie/engine/VadMvPlyAudio.h"
#include "movie/engine/codecs/VadZdx.h"

using namespace Rediduduv;
using namespace Rediduduv::VadTest;

// The engine thread decodes while a sound output thread pulls random amounts: every sample
// arrives once, in order, across many wraps of a small ring.
TEST(AudioManagerThreads, PullerSeesTheDecodedSequenceAcrossRingWraps) {
    EngineHeap heap(4 << 20);
    FakeAudioHandle engine;
    engine.floatOutput = true;
    VadMvAudioParameters params{};
    params.numAudioStreams = 1;
    // The 3000 is the ring's size in samples, the number the wrap count at the end divides by.
    params.tracks[0] = {48000, 1, 0, 3000, 0};
    VadMvPlyAmng* manager = vadMvPlyAmng_Create(&engine, heap.heap, &params);
    ASSERT_TRUE(manager);
    ASSERT_EQ(vadMvPlyAmng_CreateTrack(manager, &engine, heap.heap, &params, 0, 0), 1);
    vadMvPlyAmng_Start(manager, &engine, nullptr, 0);
    AudioFeeder feeder(vadMvPlyAmng_GetInput(manager));

    // Header (version 3, cut-off 500, 2^31 samples), then chunks of random blocks.
    std::vector<uint8_t> header(20, 0);
    // Fields are big-endian: bytes 8 to 11 hold 0x0000BB80 = 48000, bytes 12 to 15 hold 0x80000000
    // = 2^31.
    header[0] = 0x80;
    header[3] = 16;
    header[5] = 18;
    header[6] = 4;
    header[7] = 1;
    header[10] = 0xBB;
    header[11] = 0x80;
    header[12] = 0x80;
    header[16] = 0x01;
    header[17] = 0xF4;
    header[18] = 3;
    ZdxInfo info;
    ASSERT_EQ(vadZdx_DecodeHeader(header.data(), 20, &info), 20);
    // One core decodes every chunk in feeding order, because its state carries over from one chunk
    // to the next.
    ZdxCore reference;
    vadZdx_SetUp(&reference, &info);
    feeder.Add(AudioChunk(0, 0, header));

    constexpr int kCalls = 100000;
    std::atomic<bool> done{false};
    std::vector<float> expected;
    expected.reserve(size_t(kCalls) * 40);
    std::mt19937 random(9);
    auto addChunk = [&] {
        const uint32_t groups = 1 + random() % 20;
        std::vector<uint8_t> blocks(groups * 18);
        for (auto& b : blocks)
            b = uint8_t(random());
        for (size_t i = 0; i < blocks.size(); i += 18)
            blocks[i] &= 0x0F;
        // Each 18-byte block gives 32 samples: 20 groups are 360 bytes in and 640 samples out.
        std::vector<float> out(groups * 32);
        float* ptrs[1] = {out.data()};
        uint32_t used = 0;
        vadZdx_DecodeFloat(&reference, int32_t(out.size()), blocks.data(), uint32_t(blocks.size()), &used, 1,
                           ptrs, int32_t(out.size()));
        expected.insert(expected.end(), out.begin(), out.end());
        feeder.Add(AudioChunk(0, 0, blocks));
    };
    // Everything the puller can ask for is decoded in advance on the reference; the engine thread
    // feeds it while the puller runs.
    std::mt19937 sizes(10);
    std::vector<uint32_t> asks(kCalls);
    size_t asked = 0;
    for (auto& n : asks) {
        n = 1 + sizes() % 64;
        asked += n;
    }
    // With at least `asked` samples ready, expected[at] stays in range as long as a call returns
    // no more than it was asked for.
    while (expected.size() < asked)
        addChunk();

    size_t mismatches = 0, received = 0;
    int calls = 0;
    std::thread puller([&] {
        std::vector<float> buffer(64);
        float* ptrs[1] = {buffer.data()};
        size_t at = 0;
        for (int i = 0; i < kCalls;) {
            const uint32_t n =
                vadMvPlyAmng_GetPcmFloat(manager, &engine, 0, 1, ptrs, asks[size_t(i)], nullptr);
            ++calls;
            // An empty ring is not a failure: the same ask is tried again, because i advances only
            // after samples arrived.
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            for (uint32_t k = 0; k < n; ++k, ++at)
                if (buffer[k] != expected[at])
                    ++mismatches;
            received += n;
            ++i;
        }
        done = true;
    });
    while (!done) {
        feeder.Feed(8);
        vadMvPlyAmng_Execute(manager, &engine);
        std::this_thread::yield();
    }
    puller.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(received, size_t(kCalls));
    EXPECT_GT(received / 3000, 100u); // the ring wrapped many times
    vadMvPlyAmng_Destroy(manager);
}
