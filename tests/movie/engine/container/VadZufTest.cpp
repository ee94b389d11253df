// ZUZ chunks and the demultiplexer: a table of chunk headers, the signature constants, a chunk
// straddling a small ring's end, zero padding and out-of-order releases giving space back in
// order, stalls and discards, the error state, back-pressure, and a randomised run of five
// writer-made streams through rings of random small sizes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "movie/engine/EngineHeap.h"
#include "movie/engine/ZuzFeed.h"
#include "movie/engine/container/VadZuf.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
namespace {

using VadTest::ChunkCollector;
using VadTest::RingFeeder;
using VadTest::ZuzChunkBytes;

// Packs four characters with the first in the top byte, the order in which they stand in a chunk:
// "VAID" gives 0x56414944. The string needs at least four characters.
uint32_t Letters(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

TEST(ZuzChunk, SignaturesSpellTheirLetters) {
    EXPECT_EQ(kZuzVaid, Letters("VAID"));
    EXPECT_EQ(kZuzVideo, Letters("@ZFV"));
    EXPECT_EQ(kZuzAudio, Letters("@ZFA"));
    EXPECT_EQ(kZuzAlpha, Letters("@ALP"));
    EXPECT_EQ(kZuzCue, Letters("@CUE"));
    EXPECT_EQ(kZuzSubtitle, Letters("@SBT"));
}

// Builds only the 32 header bytes. Numbers are big-endian, and the chunk size doesn't count the
// first 8 bytes, so a chunk is chunkSize + 8 bytes long. The payload offset counts from byte 8 as
// well: the usual 24 points to byte 32, right behind the header.
std::vector<uint8_t> Header(uint32_t chunkSize, uint8_t offset, uint16_t padding) {
    std::vector<uint8_t> h(32, 0);
    h[0] = '@';
    h[1] = 'Z';
    h[2] = 'F';
    h[3] = 'V';
    for (int i = 0; i < 4; ++i)
        h[4 + i] = uint8_t(chunkSize >> (24 - 8 * i));
    h[9] = offset;
    h[10] = uint8_t(padding >> 8);
    h[11] = uint8_t(padding);
    h[12] = 7;    // channel
    h[15] = 0xA3; // data type 3, upper bits 0xA
    h[19] = 50;   // time
    h[23] = 25;   // unit
    return h;
}

TEST(ZuzChunk, HeadersParseOnlyWhenTheirPayloadFitsTheChunk) {
    struct Case {
        const char* what;
        uint32_t chunkSize;
        uint8_t offset;
        uint16_t padding;
        uint32_t length; // bytes given
        // The parser looks at the header's own consistency, while the payload field holds what
        // GetPayload must report for the same bytes. The two can differ: a header may parse
        // although its payload is empty or not there.
        int32_t parsed;  // payload offset, 0 when unparsable
        uint32_t payload;
    };
    // The first chunk has size 24 + 10 + 2 = 36 and is 44 bytes long, which leaves 10 payload
    // bytes. With size 30, 24 + 10 is too much and fails, while 24 + 6 fits exactly and leaves an
    // empty payload. For 0xFFFFFFF8, adding 8 in 32 bits would wrap to 0, so this case catches a
    // length check done in that width. In the offset case the payload would start at 208, past the
    // 100 bytes given.
    const Case cases[] = {
        {"an ordinary chunk", 24 + 10 + 2, 24, 2, 32 + 12, 24, 10},
        {"payload offset 0", 40, 0, 0, 48, 0, 0},
        {"padding beyond the size", 30, 24, 10, 38, 0, 0},
        {"offset and padding exactly the size", 30, 24, 6, 38, 24, 0},
        {"size 0xFFFFFFF8, payload not in the bytes", 0xFFFFFFF8u, 24, 0, 64, 24, 0},
        {"offset beyond the bytes given", 300, 200, 0, 100, 0, 0},
        {"fewer than 16 bytes", 40, 24, 0, 15, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = Header(c.chunkSize, c.offset, c.padding);
        // The vector never gets shorter than the header, even for the 15-byte case. There only the
        // length passed to the calls tells them to stop.
        bytes.resize(std::max<size_t>(bytes.size(), c.length), 0xEE);
        ZuzChunkHeader h{};
        EXPECT_EQ(ZuzChunk_ParseHeader(bytes.data(), c.length, &h), c.parsed);
        // Starts at 99, so an expected 0 has to be written by the call.
        uint32_t length = 99;
        const uint8_t* payload = ZuzChunk_GetPayload(bytes.data(), c.length, &length);
        EXPECT_EQ(length, c.payload);
        if (c.payload) {
            EXPECT_EQ(payload, bytes.data() + 8 + c.offset);
        }
        // Header() fills these fields the same way for each case, so one set of checks serves all
        // the headers that parse. Byte 15 holds 0xA3 and is split into data type 3 and upper bits
        // 0xA.
        if (c.parsed) {
            EXPECT_EQ(h.signature, kZuzVideo);
            EXPECT_EQ(h.chunkSize, c.chunkSize);
            EXPECT_EQ(h.channel, 7);
            EXPECT_EQ(h.dataType, 3);
            EXPECT_EQ(h.upperBits, 0xA);
            EXPECT_EQ(h.chunkTime, 50u);
            EXPECT_EQ(h.timeUnit, 25u);
        }
    }
    uint32_t signature = 1, size = 1;
    const std::vector<uint8_t> big = Header(0xFFFFFFF8u, 24, 0);
    // Peeking needs 16 bytes and returns the size unchecked, even one that no buffer could hold.
    // With 15 bytes it returns 0 and clears both outputs, which still held the first call's
    // results.
    EXPECT_EQ(ZuzChunk_PeekSizes(big.data(), 16, &signature, &size), 1);
    EXPECT_EQ(size, 0xFFFFFFF8u);
    EXPECT_EQ(ZuzChunk_PeekSizes(big.data(), 15, &signature, &size), 0);
    EXPECT_EQ(signature, 0u);
    EXPECT_EQ(size, 0u);
}

// A demultiplexer in a work area reading a ring, with its outputs' joints.
struct DmxRig {
    // The ring and the demultiplexer live inside these buffers, so the vectors must not be resized
    // once the objects are made. As members they are freed only after the destructor body has
    // destroyed the objects.
    std::vector<uint8_t> ringWork, dmxWork;
    // Growing the outer vector moves the inner ones but leaves their storage in place, so joints
    // already created in it keep valid addresses.
    std::vector<std::vector<uint8_t>> outputWork;
    VadSj* ring = nullptr;
    VadZufDmx* dmx = nullptr;
    std::vector<VadSj*> outputs;

    // nodes limits how many pieces an output joint can hold. Tests of back-pressure pass a small
    // number here.
    DmxRig(uint32_t ringSize, uint32_t extra, int outputCount, int nodes = 64) {
        const VadSjConfig config{1};
        // The size is computed from the same ring size, extra area, alignment and config as the
        // create call below. Change one and the other has to follow.
        ringWork.resize(size_t(VadSjRbf_CalcWorkSize(ringSize, extra, 16, &config)));
        ring = VadSjRbf_CreateInWork(&config, ringSize, extra, 16, "test input", ringWork.data(),
                                     int32_t(ringWork.size()));
        dmxWork.resize(size_t(VadZufDmx_CalcWorkSize(outputCount)));
        dmx = VadZufDmx_CreateInWork(outputCount, dmxWork.data(), int32_t(dmxWork.size()));
        VadZufDmx_SetInput(dmx, ring);
        for (int i = 0; i < outputCount; ++i) {
            outputWork.emplace_back(size_t(VadSjUni_CalcWorkSize(0, nodes, &config)));
            outputs.push_back(VadSjUni_CreateInWork(&config, 0, nodes, outputWork.back().data(),
                                                    int32_t(outputWork.back().size())));
        }
        // Already started when the constructor returns. Tests then set their outputs on the
        // running demultiplexer, before the first Update moves any data.
        VadZufDmx_Start(dmx);
    }
    // Tears down the outputs first, then the demultiplexer, and the input ring last.
    ~DmxRig() {
        for (VadSj* o : outputs)
            VadSj_Destroy(o);
        VadZufDmx_Destroy(dmx);
        VadSj_Destroy(ring);
    }
    uint32_t InputFree() { return VadSj_GetTotalSize(ring, 0); }
};

// The sum is cut to 8 bits and may become 0, and setting the lowest bit afterwards rules that out.
// For seed 1 the bytes start 3, 15.
std::vector<uint8_t> Payload(size_t n, uint8_t seed) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(seed + i * 13 + 1) | 1; // never zero: no byte looks like padding
    return p;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(VadZufDmx, AChunkStraddlingTheRingEndIsRoutedInTwoPiecesOnceBothArrived) {
    DmxRig rig(256, 16, 1);
    VadZufDmx_SetOutput(rig.dmx, 0, rig.outputs[0], 0, -1);
    // The header takes 32 bytes, so these payloads make chunks of exactly 200 and 100 bytes.
    const std::vector<uint8_t> a = ZuzChunkBytes(kZuzVideo, 0, 0, Payload(200 - 32, 1));
    const std::vector<uint8_t> b = ZuzChunkBytes(kZuzVideo, 0, 0, Payload(100 - 32, 2));
    const std::vector<uint8_t> file = Concat({a, b});
    RingFeeder feed{rig.ring, &file};
    ChunkCollector out{rig.outputs[0]};
    feed.Write(200);
    VadZufDmx_Update(rig.dmx);
    out.Take();
    ASSERT_EQ(out.chunks.size(), 1u);
    out.ReleaseAll();
    // The collector's release alone is not what is measured: an Update runs after it before the
    // ring's free space is looked at.
    VadZufDmx_Update(rig.dmx);
    EXPECT_EQ(rig.InputFree(), 256u);
    // 72 bytes fit before the ring's end (with its 16-byte extra area); the rest wraps.
    feed.Write(72);
    VadZufDmx_Update(rig.dmx);
    out.Take();
    // 72 of the second chunk's 100 bytes have arrived, and the piece count is still 1 from the
    // first chunk. Nothing of a chunk is routed until all of it is in the ring.
    EXPECT_EQ(out.pieces, 1);
    feed.Write(28);
    VadZufDmx_Update(rig.dmx);
    out.Take();
    // The second chunk arrives as two pieces, 72 bytes from the ring's end and 28 from its start,
    // which makes three with the first chunk's single piece.
    EXPECT_EQ(out.pieces, 3);
    ASSERT_EQ(out.chunks.size(), 2u);
    EXPECT_EQ(out.twoPieceChunks, 1);
    EXPECT_EQ(out.chunks[1], b);
    // The oldest outstanding region is only the 72-byte piece. The other 28 bytes lie at the
    // ring's start, so the two can't be joined into one region.
    EXPECT_EQ(rig.dmx->oldest.size, 72u);
    out.ReleaseAll();
    // Ending takes two updates after everything has been released: the first reports that the
    // input ended and the second that the work is finished.
    VadZufDmx_SetTermination(rig.dmx);
    VadZufDmx_Update(rig.dmx);
    EXPECT_EQ(VadZufDmx_GetStatus(rig.dmx), kVadZufDmxInputEnded);
    VadZufDmx_Update(rig.dmx);
    EXPECT_EQ(VadZufDmx_GetStatus(rig.dmx), kVadZufDmxFinished);
    EXPECT_EQ(rig.InputFree(), 256u);
    EXPECT_EQ(rig.dmx->oldest.size, 0u);
}

TEST(VadZufDmx, PaddingAndOutOfOrderReleasesGiveSpaceBackInOrder) {
    DmxRig rig(1024, 64, 2);
    // Output 0 takes video on channel 0 only. Output 1 takes audio with channel -1, which stands
    // for any channel.
    VadZufDmx_SetOutput(rig.dmx, 0, rig.outputs[0], kZuzVideo, 0);
    VadZufDmx_SetOutput(rig.dmx, 1, rig.outputs[1], kZuzAudio, -1);
    const std::vector<uint8_t> v = ZuzChunkBytes(kZuzVideo, 0, 0, Payload(100, 3));
    const std::vector<uint8_t> a = ZuzChunkBytes(kZuzAudio, 0, 5, Payload(50, 4));
    // Zero bytes lie between the chunks and after the last one. They belong to no chunk and reach
    // no output, but they do take up ring space that has to come back.
    const std::vector<uint8_t> file = Concat({v, std::vector<uint8_t>(8, 0), a, std::vector<uint8_t>(3, 0)});
    RingFeeder feed{rig.ring, &file};
    feed.Write(file.size());
    VadZufDmx_Update(rig.dmx);
    ChunkCollector video{rig.outputs[0]}, audio{rig.outputs[1]};
    video.Take();
    audio.Take();
    ASSERT_EQ(video.chunks.size(), 1u);
    ASSERT_EQ(audio.chunks.size(), 1u);
    EXPECT_EQ(video.chunks[0], v);
    EXPECT_EQ(audio.chunks[0], a);
    // Taken while both chunks are still out. The padding counts as used as well: it is not given
    // back ahead of the older chunk in front of it.
    const uint32_t freeBefore = rig.InputFree();
    EXPECT_EQ(freeBefore, 1024u - file.size());
    // The audio chunk is released first: it waits for the older video chunk.
    audio.ReleaseAll();
    VadZufDmx_Update(rig.dmx);
    EXPECT_EQ(rig.InputFree(), freeBefore);
    // The oldest region is the video chunk alone, without the 8 padding bytes behind it.
    EXPECT_EQ(rig.dmx->oldest.size, v.size());
    video.ReleaseAll();
    VadZufDmx_Update(rig.dmx);
    EXPECT_EQ(rig.InputFree(), 1024u);
    uint32_t flow[4];
    VadSjRbf_GetFlowCounts(rig.ring, flow);
    EXPECT_EQ(flow[1], file.size()); // every byte, padding included, came back
}

TEST(VadZufDmx, AnUnmatchedChunkStallsUnlessDiscarded) {
    for (int discard : {0, 1}) {
        SCOPED_TRACE(discard);
        DmxRig rig(1024, 64, 1);
        VadZufDmx_SetOutput(rig.dmx, 0, rig.outputs[0], kZuzVideo, 0);
        VadZufDmx_SetDiscardUnmatched(rig.dmx, discard);
        const std::vector<uint8_t> a = ZuzChunkBytes(kZuzAudio, 0, 0, Payload(40, 5));
        const std::vector<uint8_t> v = ZuzChunkBytes(kZuzVideo, 0, 0, Payload(40, 6));
        // The audio chunk comes first and fits no output, so what happens to it decides whether
        // the video chunk behind it is reached.
        const std::vector<uint8_t> file = Concat({a, v});
        RingFeeder feed{rig.ring, &file};
        feed.Write(file.size());
        VadZufDmx_Update(rig.dmx);
        ChunkCollector video{rig.outputs[0]};
        video.Take();
        if (discard) {
            ASSERT_EQ(video.chunks.size(), 1u);
            EXPECT_EQ(video.chunks[0], v);
            video.ReleaseAll();
            // The ring has to be empty afterwards, which covers the discarded audio chunk too: its
            // space comes back although no consumer ever released it.
            VadZufDmx_Update(rig.dmx);
            EXPECT_EQ(rig.InputFree(), 1024u);
        } else {
            EXPECT_TRUE(video.chunks.empty());
            // Both chunks are still waiting. The video chunk isn't routed around the audio chunk,
            // and the state stays running, since a stall doesn't count as an error.
            EXPECT_EQ(VadSj_GetTotalSize(rig.ring, 1), file.size());
            EXPECT_EQ(VadZufDmx_GetStatus(rig.dmx), kVadZufDmxRunning);
        }
    }
}

TEST(VadZufDmx, MalformedAndOversizedChunksSetTheErrorState) {
    const std::vector<uint8_t> good = ZuzChunkBytes(kZuzVideo, 0, 0, Payload(40, 7));
    std::vector<uint8_t> noOffset = good;
    noOffset[9] = 0;
    std::vector<uint8_t> tooBig = ZuzChunkBytes(kZuzVideo, 0, 0, Payload(600, 8));
    std::vector<uint8_t> huge = good;
    huge[4] = huge[5] = huge[6] = 0xFF;
    huge[7] = 0xF8;
    // Three ways to fail: a payload offset of 0, which doesn't parse; a chunk of 632 bytes, which
    // can never be whole in a ring of 512; and a size of 0xFFFFFFF8, whose length wraps to 0 if 8
    // is added in 32 bits.
    for (const std::vector<uint8_t>* bad : {&noOffset, &tooBig, &huge}) {
        DmxRig rig(512, 64, 1);
        VadZufDmx_SetOutput(rig.dmx, 0, rig.outputs[0], 0, -1);
        // A good chunk goes first, so each round also shows that it is delivered before the error
        // is set.
        const std::vector<uint8_t> file = Concat({good, *bad});
        RingFeeder feed{rig.ring, &file};
        feed.Write(file.size());
        VadZufDmx_Update(rig.dmx);
        ChunkCollector out{rig.outputs[0]};
        out.Take();
        EXPECT_EQ(out.chunks.size(), 1u);
        EXPECT_EQ(VadZufDmx_GetStatus(rig.dmx), kVadZufDmxError);
        // Nothing of the bad chunk was taken, and no run happens in the error state.
        const uint32_t waiting = VadSj_GetTotalSize(rig.ring, 1);
        // The ring holds at most 512 bytes, so of the 704-byte file with the oversized chunk only
        // 512 get in, and 512 - 72 = 440 wait. In the other two cases the file is 144 bytes and 72
        // wait.
        EXPECT_EQ(waiting, std::min<size_t>(file.size(), 512) - good.size());
        VadZufDmx_Update(rig.dmx);
        EXPECT_EQ(VadSj_GetTotalSize(rig.ring, 1), waiting);
        VadZufDmx_Reset(rig.dmx);
        EXPECT_EQ(VadZufDmx_GetStatus(rig.dmx), kVadZufDmxStopped);
        // The rig has one output, so index 1 is the extra entry after it. Reset clears the
        // caller's output but puts the catch-all joint back in that entry, so a test going on from
        // here would have to set its outputs again.
        EXPECT_EQ(rig.dmx->outputs[1].joint, rig.dmx->catchAll);
        EXPECT_EQ(rig.dmx->outputs[0].joint, nullptr);
    }
}

TEST(VadZufDmx, FewerThanThreeFreeNodesHoldRoutingBack) {
    DmxRig rig(4096, 64, 1, 4);
    VadZufDmx_SetOutput(rig.dmx, 0, rig.outputs[0], 0, -1);
    std::vector<uint8_t> file;
    for (uint8_t i = 0; i < 4; ++i) {
        const std::vector<uint8_t> c = ZuzChunkBytes(kZuzVideo, 0, 0, Payload(30, i));
        file.insert(file.end(), c.begin(), c.end());
    }
    RingFeeder feed{rig.ring, &file};
    feed.Write(file.size());
    VadZufDmx_Update(rig.dmx);
    // Four nodes: two chunks go, leaving two free.
    EXPECT_EQ(VadSj_GetTotalSize(rig.outputs[0], 1), 2u * 62);
    ChunkCollector out{rig.outputs[0]};
    out.Take();
    out.ReleaseAll();
    VadZufDmx_Update(rig.dmx);
    out.Take();
    // The collector keeps what it took earlier, so this is two chunks from each round. The second
    // pair has been taken but not released.
    EXPECT_EQ(out.chunks.size(), 4u);
    // Pieces still out go back to the input, to be routed again in order.
    VadZufDmx_ReturnOutstanding(rig.dmx);
    EXPECT_EQ(VadSj_GetTotalSize(rig.ring, 1), 2u * 62);
}

TEST(VadZufDmx, MadeThroughAnAllocatorAndGivenBack) {
    VadTest::EngineHeap heap;
    const uint32_t used = heap.Used();
    VadZufDmx_InitializeLibrary();
    // Created between the library's initialize and finalize calls, and destroyed before the
    // latter. The entry at index 8 comes after the eight requested outputs and holds the catch-all
    // joint, which accepts any channel.
    VadZufDmx* dmx = VadZufDmx_Create(heap.heap, 8);
    ASSERT_NE(dmx, nullptr);
    EXPECT_EQ(dmx->outputs[8].joint, dmx->catchAll);
    EXPECT_EQ(dmx->outputs[8].channel, -1);
    EXPECT_EQ(VadZufDmx_GetStatus(dmx), kVadZufDmxStopped);
    EXPECT_NE(VadZufDmx_GetBanner(), nullptr);
    VadZufDmx_Destroy(dmx);
    EXPECT_EQ(heap.Used(), used);
    VadZufDmx_FinalizeLibrary();
    EXPECT_EQ(VadZufDmx_GetStatus(nullptr), 0);
    // A fixed number and not a formula, so any change to the work area's size for eight outputs
    // shows up here.
    EXPECT_EQ(VadZufDmx_CalcWorkSize(8), 8616 + 128);
}

// Five streams through rings of random small sizes, consumers taking and releasing at random:
// every chunk arrives once and whole, in order per output, and the input's space all comes back.
TEST(VadZufDmx, RandomRingsAndReleasesDeliverEveryChunkInOrder) {
    // The seed is fixed and the generator is shared by all the steps below, so an added or moved
    // draw changes the chunks, ring sizes and timing that follow.
    std::mt19937 rng(7);
    // Gives chunks of 1 to largest bytes, never empty.
    auto randomChunks = [&](int count, size_t largest, uint8_t seed) {
        std::vector<std::vector<uint8_t>> chunks;
        for (int i = 0; i < count; ++i)
            chunks.push_back(Payload(1 + rng() % largest, uint8_t(seed + i)));
        return chunks;
    };
    // Imitates an MPEG video stream by its start codes: a sequence header before every fourth
    // picture, then a picture header and one slice. The bodies come from Payload and contain no
    // zero, so no start code can turn up inside them.
    auto mpegLike = [&](int pictures) {
        std::vector<uint8_t> s;
        for (int i = 0; i < pictures; ++i) {
            if (i % 4 == 0)
                s.insert(s.end(), {0, 0, 1, 0xB3, 0x10, 0x20});
            s.insert(s.end(), {0, 0, 1, 0x00, uint8_t(i), 0x55});
            const std::vector<uint8_t> body = Payload(20 + rng() % 300, uint8_t(i));
            s.insert(s.end(), {0, 0, 1, 0x01});
            s.insert(s.end(), body.begin(), body.end());
        }
        return s;
    };
    VadTest::ZuzWriter writer;
    writer.AddVideo(64, 48, 25, 1, mpegLike(40));
    writer.AddAlpha(64, 48, 25, 1, 1, mpegLike(40));
    writer.AddAudio(0, 48000, 2, 2, randomChunks(30, 200, 1), 1600);
    writer.AddAudio(1, 44100, 1, 4, randomChunks(30, 150, 2), 1470, {1, 2, 3, 4});
    writer.AddSubtitles(2, 1000);
    for (int i = 0; i < 10; ++i)
        writer.AddSubtitle(i % 2, i * 150, 100, "line " + std::to_string(i));
    writer.SetPaddingBetweenChunks(5);
    const std::vector<uint8_t> file = writer.Build();

    struct Route {
        uint32_t signature;
        int32_t channel;
    };
    const Route routes[5] = {
        {kZuzVideo, 0}, {kZuzAlpha, 0}, {kZuzAudio, 0}, {kZuzAudio, 1}, {kZuzSubtitle, -1}};
    // What each output should receive, cut from the finished file at the positions the writer
    // noted. Whole chunks are compared, headers included.
    std::vector<std::vector<std::vector<uint8_t>>> expected(5);
    uint32_t largest = 0;
    for (const auto& p : writer.placed()) {
        // Taken over all chunks, also those that no route matches, because the ring must be able
        // to hold any one of them whole. A larger one would put the demultiplexer in its error
        // state.
        largest = std::max(largest, p.size);
        for (int r = 0; r < 5; ++r) {
            if (p.signature == routes[r].signature &&
                (routes[r].channel == -1 || routes[r].channel == p.channel)) {
                expected[size_t(r)].emplace_back(file.begin() + long(p.offset),
                                                 file.begin() + long(p.offset + p.size));
                // A chunk belongs to the first route it matches and is expected once only.
                break;
            }
        }
    }
    // Adds up the chunks that arrived in two pieces over all 30 runs. If none did, the comparisons
    // would pass without the ring's end ever having been tested.
    int twoPieces = 0;
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        // The ring has from 0 to 599 bytes to spare beyond the largest chunk, and the extra area
        // is 32 to 95 bytes. Small sizes make the write position wrap often.
        const uint32_t ringSize = largest + rng() % 600, extra = 32 + rng() % 64;
        DmxRig rig(ringSize, extra, 5, 8 + int(rng() % 24));
        for (int r = 0; r < 5; ++r)
            VadZufDmx_SetOutput(rig.dmx, r, rig.outputs[size_t(r)], routes[r].signature, routes[r].channel);
        // Chunks outside the five routes would otherwise stop the stream at the first of them, as
        // the stall test shows.
        VadZufDmx_SetDiscardUnmatched(rig.dmx, 1);
        RingFeeder feed{rig.ring, &file};
        std::vector<ChunkCollector> consumers;
        for (int r = 0; r < 5; ++r)
            consumers.emplace_back(rig.outputs[size_t(r)]);
        int steps = 0;
        // The step limit turns a stalled run into a failed check below instead of an endless loop.
        while (VadZufDmx_GetStatus(rig.dmx) != kVadZufDmxFinished && steps < 200000) {
            ++steps;
            feed.Write(rng() % 300);
            // Once the file is fully written this is called again on each pass, so repeated
            // termination is covered too.
            if (feed.Done())
                VadZufDmx_SetTermination(rig.dmx);
            VadZufDmx_Update(rig.dmx);
            // Each consumer takes in about half of the passes and releases, three at most, in
            // about a third. Releases therefore lag behind and come in a different order across
            // outputs, which fills nodes and ring and makes routing wait.
            for (ChunkCollector& c : consumers) {
                if (rng() % 2)
                    c.Take();
                if (rng() % 3 == 0)
                    c.Release(rng() % 4);
            }
        }
        ASSERT_EQ(VadZufDmx_GetStatus(rig.dmx), kVadZufDmxFinished);
        for (int r = 0; r < 5; ++r) {
            // Comparing the whole lists checks content, count and order at once: a lost, repeated
            // or swapped chunk fails here.
            EXPECT_EQ(consumers[size_t(r)].chunks, expected[size_t(r)]) << "output " << r;
            twoPieces += consumers[size_t(r)].twoPieceChunks;
        }
        uint32_t flow[4];
        VadSjRbf_GetFlowCounts(rig.ring, flow);
        // All four counters have to equal the file's size, so each byte, including padding and
        // discarded chunks, passed through each stage of the ring once.
        EXPECT_EQ(flow[0], file.size());
        EXPECT_EQ(flow[1], file.size());
        EXPECT_EQ(flow[2], file.size());
        EXPECT_EQ(flow[3], file.size());
        EXPECT_EQ(rig.InputFree(), ringSize);
    }
    // The runs did cut chunks at the rings' ends.
    EXPECT_GT(twoPieces, 30);
}

} // namespace
} // namespace Rediduduv
