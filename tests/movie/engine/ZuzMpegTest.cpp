// An MPEG-1 stream encoded by ffmpeg at test time, cut into "@ZFV" chunks by the test writer,
// comes out of the demultiplexer (through a ring small enough to cut chunks at its end) byte for
// byte as encoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "movie/engine/ZuzFeed.h"
#include "movie/engine/container/VadZuf.h"
#include "support/FfmpegStreams.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
namespace {

// Pushes an encoded stream through a ring, the demultiplexer and a video joint, then joins the
// payloads of the data chunks and compares them with the encoder's bytes. Each pass of the loop
// feeds the ring, updates the demultiplexer, collects the output pieces and gives their space
// back. The ring, the demultiplexer and the joint live in work vectors owned by the test, so they
// are destroyed before those vectors go out of scope.
TEST(ZuzMpeg, AnEncodedStreamComesOutOfTheDemultiplexerByteIdentical) {
    std::string error;
    const std::vector<uint8_t> stream =
        VadTest::FfmpegStream({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "30",
                               "-c:v", "mpeg1video", "-g", "12", "-bf", "2", "-f", "mpeg1video"},
                              &error);
    ASSERT_FALSE(stream.empty()) << error;
    // The writer ends the last chunk with a sequence end code when the encoder did not.
    const uint8_t end[4] = {0, 0, 1, 0xB7};
    // Makes stream.end() - 4 below a valid position.
    ASSERT_GE(stream.size(), 4u);
    std::vector<uint8_t> expected = stream;
    if (!std::equal(end, end + 4, stream.end() - 4))
        expected.insert(expected.end(), end, end + 4);
    int pictures = 0;
    // Writing the bound as i + 3 < size keeps the four-byte look-ahead inside the vector without a
    // subtraction that could wrap.
    for (size_t i = 0; i + 3 < stream.size(); ++i)
        pictures += stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0;
    ASSERT_EQ(pictures, 30);

    VadTest::ZuzWriter writer;
    writer.AddVideo(176, 144, 25, 1, stream);
    writer.SetPaddingBetweenChunks(16);
    const std::vector<uint8_t> file = writer.Build();
    uint32_t largest = 0;
    for (const auto& p : writer.placed())
        largest = std::max(largest, p.size);

    const VadSjConfig config{1};
    // One and a half times the largest chunk lets any single chunk fit while later ones run into
    // the ring's end. With a largest chunk of 4000 the ring has 6000 bytes, so a chunk starting at
    // 4000 has only about 2000 before the end.
    const uint32_t ringSize = largest + largest / 2;
    std::vector<uint8_t> ringWork(size_t(VadSjRbf_CalcWorkSize(ringSize, 64, 16, &config)));
    VadSj* ring = VadSjRbf_CreateInWork(&config, ringSize, 64, 16, "read buffer", ringWork.data(),
                                        int32_t(ringWork.size()));
    std::vector<uint8_t> dmxWork(size_t(VadZufDmx_CalcWorkSize(1)));
    VadZufDmx* dmx = VadZufDmx_CreateInWork(1, dmxWork.data(), int32_t(dmxWork.size()));
    std::vector<uint8_t> outWork(size_t(VadSjUni_CalcWorkSize(0, 16, &config)));
    VadSj* video = VadSjUni_CreateInWork(&config, 0, 16, outWork.data(), int32_t(outWork.size()));
    ASSERT_TRUE(ring && dmx && video);
    VadZufDmx_SetInput(dmx, ring);
    VadZufDmx_SetOutput(dmx, 0, video, kZuzVideo, 0);
    VadZufDmx_SetDiscardUnmatched(dmx, 1);
    VadZufDmx_Start(dmx);
    VadTest::RingFeeder feed(ring, &file);
    VadTest::ChunkCollector consumer(video);
    // The step limit turns a stalled demultiplexer into a failed status check below instead of an
    // endless loop.
    for (int step = 0; step < 100000 && VadZufDmx_GetStatus(dmx) != kVadZufDmxFinished; ++step) {
        feed.Write(4096);
        // A full ring can make Write store less than 4096 bytes, so the end is signalled by what
        // has been written, not by a step count.
        if (feed.Done())
            VadZufDmx_SetTermination(dmx);
        VadZufDmx_Update(dmx);
        consumer.Take();
        // Take has already copied the bytes, so the pieces can be returned at once for the feeder
        // to reuse their space.
        consumer.ReleaseAll();
    }
    ASSERT_EQ(VadZufDmx_GetStatus(dmx), kVadZufDmxFinished);
    // Without a chunk delivered in two pieces the run would not have exercised the ring's end at
    // all.
    EXPECT_GT(consumer.twoPieceChunks, 0);
    std::vector<uint8_t> reassembled;
    int dataChunks = 0;
    for (const std::vector<uint8_t>& chunk : consumer.chunks) {
        ZuzChunkHeader h;
        ASSERT_GT(ZuzChunk_ParseHeader(chunk.data(), uint32_t(chunk.size()), &h), 0);
        // Chunks of other types are not part of the elementary stream and would spoil the byte
        // comparison.
        if (h.dataType != kZuzStreamData)
            continue;
        uint32_t length = 0;
        const uint8_t* payload = ZuzChunk_GetPayload(chunk.data(), uint32_t(chunk.size()), &length);
        ASSERT_NE(payload, nullptr);
        // Each chunk holds one picture, with the headers that precede it.
        const uint8_t* picture = payload;
        while (picture + 4 <= payload + length &&
               !(picture[0] == 0 && picture[1] == 0 && picture[2] == 1 && picture[3] == 0))
            ++picture;
        EXPECT_LT(picture, payload + length) << "chunk " << dataChunks << " holds no picture";
        reassembled.insert(reassembled.end(), payload, payload + length);
        ++dataChunks;
    }
    EXPECT_EQ(dataChunks, 30);
    EXPECT_EQ(reassembled, expected);
    VadSj_Destroy(video);
    VadZufDmx_Destroy(dmx);
    VadSj_Destroy(ring);
}

} // namespace
} // namespace Rediduduv
