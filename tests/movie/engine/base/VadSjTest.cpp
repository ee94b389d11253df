// Stream joints: the ring with its mirrored extra area (the 1024 + 64 case step by step), ungets
// that match or do not, chunk records split and merged in byte-stream mode and kept whole
// otherwise, a put with no free node reported, refused rings, joints made through a heap and
// given back, and 64 MB moved by a producer and a consumer thread in random chunk sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "movie/engine/ReportRecorder.h"
#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"
#include "movie/engine/base/VadSj.h"

namespace Rediduduv {
namespace {

struct Work {
    alignas(16) unsigned char bytes[8192];
};

TEST(VadSjRbf, TheRingAndItsMirroredExtraArea) {
    Work w;
    const VadSjConfig config{1};
    ASSERT_LE(VadSjRbf_CalcWorkSize(1024, 64, 16, &config), int32_t(sizeof w.bytes));
    VadSj* sj = VadSjRbf_CreateInWork(&config, 1024, 64, 16, "test ring", w.bytes, sizeof w.bytes);
    ASSERT_NE(sj, nullptr);
    EXPECT_EQ(VadSj_GetTotalSize(sj, 0), 1024u);
    VadSjChunk c;
    VadSj_GetChunk(sj, 0, 1000, &c);
    ASSERT_EQ(c.size, 1000u);
    uint8_t* buffer = c.data;
    VadSj_PutChunk(sj, 1, &c);
    VadSj_GetChunk(sj, 1, 0xFFFFFFFFu, &c);
    EXPECT_EQ(c.size, 1000u);
    VadSj_PutChunk(sj, 0, &c);
    // 24 bytes to the ring's end and 64 of the extra area, in one chunk.
    VadSj_GetChunk(sj, 0, 200, &c);
    ASSERT_EQ(c.size, 88u);
    EXPECT_EQ(c.data, buffer + 1000);
    for (uint32_t i = 0; i < c.size; ++i)
        c.data[i] = uint8_t(i + 1);
    VadSj_PutChunk(sj, 1, &c);
    // Its last 64 bytes are mirrored to the ring's start.
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(buffer[i], uint8_t(24 + i + 1)) << i;
    VadSjChunk d;
    VadSj_GetChunk(sj, 1, 0xFFFFFFFFu, &d);
    EXPECT_EQ(d.data, c.data);
    EXPECT_EQ(d.size, 88u);
    // Ungetting a chunk that is not the last one got changes nothing; the last one goes back.
    VadSjChunk early{buffer + 10, 20};
    VadSj_UngetChunk(sj, 1, &early);
    EXPECT_EQ(VadSj_GetTotalSize(sj, 1), 0u);
    VadSj_UngetChunk(sj, 1, &d);
    EXPECT_EQ(VadSj_GetTotalSize(sj, 1), 88u);
    uint32_t flow[4];
    VadSjRbf_GetFlowCounts(sj, flow);
    EXPECT_EQ(flow[0], 1088u);
    EXPECT_EQ(flow[1], 1000u);
    EXPECT_EQ(flow[2], 1000u);
    EXPECT_EQ(flow[3], 1088u);
    VadSj_Destroy(sj);
    EXPECT_NE(VadSj_GetBanner(), nullptr);
    // A ring of size 0 is refused.
    EXPECT_EQ(VadSjRbf_CreateInWork(&config, 0, 0, 16, "empty", w.bytes, sizeof w.bytes), nullptr);
}

TEST(VadSjUni, ByteStreamSplitsAndMergesWholeModeKeepsChunks) {
    VadTest::ReportRecorder reports;
    const std::vector<std::string>& seen = reports.texts;
    uint8_t data[100];
    for (int32_t mode : {kVadSjByteStream, 0}) {
        SCOPED_TRACE(mode);
        Work w;
        const VadSjConfig config{0};
        VadSj* sj = VadSjUni_CreateInWork(&config, mode, 3, w.bytes, VadSjUni_CalcWorkSize(mode, 3, &config));
        ASSERT_NE(sj, nullptr);
        EXPECT_EQ(VadSjUni_CountFreeNodes(sj), 3);
        VadSjChunk a{data, 10}, b{data + 10, 10}, far{data + 50, 5};
        VadSj_PutChunk(sj, 1, &a);
        VadSj_PutChunk(sj, 1, &b);
        VadSj_PutChunk(sj, 1, &far);
        EXPECT_EQ(VadSj_GetTotalSize(sj, 1), 25u);
        EXPECT_EQ(VadSjUni_CountFreeNodes(sj), mode == kVadSjByteStream ? 1 : 0);
        VadSjChunk got;
        VadSj_GetChunk(sj, 1, 4, &got);
        if (mode == kVadSjByteStream) {
            EXPECT_EQ(got.data, data);
            EXPECT_EQ(got.size, 4u);
            // The unget meets the head again.
            VadSj_UngetChunk(sj, 1, &got);
            VadSj_GetChunk(sj, 1, 0xFFFFFFFFu, &got);
            EXPECT_EQ(got.size, 20u);
        } else {
            EXPECT_EQ(got.data, nullptr);
            EXPECT_EQ(got.size, 0u);
            VadSj_GetChunk(sj, 1, 10, &got);
            EXPECT_EQ(got.size, 10u);
            // No node is free: the put is not recorded, and said so.
            VadSjChunk extra{data + 80, 1};
            VadSj_PutChunk(sj, 2, &extra);
            VadSj_PutChunk(sj, 2, &extra);
            EXPECT_EQ(VadSj_GetTotalSize(sj, 2), 1u);
        }
        VadSj_Reset(sj);
        EXPECT_EQ(VadSjUni_CountFreeNodes(sj), 3);
        VadSj_Destroy(sj);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"E2026121303:No free chunk node; the chunk was not recorded."}));
    VadSjChunk whole{data, 30}, head, tail;
    VadSjChunk_Split(&whole, 40, &head, &tail);
    EXPECT_EQ(head.size, 30u);
    EXPECT_EQ(tail.data, nullptr);
}

TEST(VadSj, JointsMadeThroughAHeapAreGivenBack) {
    vadHeap_InitializeLibrary();
    alignas(64) static unsigned char region[32768];
    VadMemAllocator* heap = vadHeap_Create(region, sizeof region);
    const uint32_t used = VadHeapHeaderOf(heap)->used;
    VadSj* uni = VadSjUni_Create(heap, kVadSjByteStream, 16);
    VadSj* rbf = VadSjRbf_Create(heap, 4096, 256, 64, "read buffer");
    ASSERT_NE(uni, nullptr);
    ASSERT_NE(rbf, nullptr);
    EXPECT_GT(VadHeapHeaderOf(heap)->used, used);
    VadSj_Destroy(rbf);
    VadSj_Destroy(uni);
    EXPECT_EQ(VadHeapHeaderOf(heap)->used, used);
    EXPECT_EQ(VadSjRbf_Create(heap, 1 << 20, 0, 8, "too big"), nullptr);
    vadHeap_Destroy(heap);
    vadHeap_FinalizeLibrary();
}

// A producer fills free space with a running byte count and a consumer checks it, each in random
// chunk sizes, until 64 MB went through; then the flow counters balance.
TEST(VadSjRbf, SixtyFourMegabytesArriveInOrder) {
    static Work w;
    const VadSjConfig config{1};
    VadSj* sj = VadSjRbf_CreateInWork(&config, 4096, 512, 16, "stress", w.bytes, sizeof w.bytes);
    ASSERT_NE(sj, nullptr);
    constexpr uint64_t kTotal = uint64_t(64) << 20;
    std::thread producer([sj] {
        std::mt19937 rng(1);
        uint64_t sent = 0;
        while (sent < kTotal) {
            VadSjChunk c;
            VadSj_GetChunk(sj, 0, 1 + rng() % 3000, &c);
            if (c.size == 0) {
                std::this_thread::yield();
                continue;
            }
            const uint32_t n = uint32_t(std::min<uint64_t>(c.size, kTotal - sent));
            for (uint32_t i = 0; i < n; ++i)
                c.data[i] = uint8_t((sent + i) * 7);
            VadSj_CommitFreeChunk(sj, &c, n);
            sent += n;
        }
    });
    uint64_t got = 0;
    bool inOrder = true;
    std::mt19937 rng(2);
    while (got < kTotal && inOrder) {
        VadSjChunk c;
        VadSj_GetChunk(sj, 1, 1 + rng() % 3000, &c);
        if (c.size == 0) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t i = 0; i < c.size; ++i)
            inOrder = inOrder && c.data[i] == uint8_t((got + i) * 7);
        got += c.size;
        VadSj_PutChunk(sj, 0, &c);
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(got, kTotal);
    uint32_t flow[4];
    VadSjRbf_GetFlowCounts(sj, flow);
    EXPECT_EQ(flow[0], flow[3]); // free got == data put
    EXPECT_EQ(flow[1], flow[2]); // free put == data got
    EXPECT_EQ(flow[3], uint32_t(kTotal));
    EXPECT_EQ(VadSj_GetTotalSize(sj, 0), 4096u);
    VadSj_Destroy(sj);
}

} // namespace
} // namespace Rediduduv
