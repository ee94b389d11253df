// The worker pool under threads, with pictures written bit by bit so the test needs nothing but
// the movie library (the engine's ThreadSanitizer build runs it too): parallel decoding equals
// serial decoding, and stop requests from another thread end cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "movie/mpv/MpvDecoder.h"
#include "support/MpegBitWriter.h"

using namespace Rediduduv;

namespace {

// Rows of one intra macroblock each, every row its own slice, DC values varying by row.
std::vector<uint8_t> StripePicture(int rows) {
    Rediduduv::Test::MpegBitWriter w;
    w.Sequence(16, rows * 16);
    w.Picture(1);
    for (int row = 1; row <= rows; ++row) {
        w.Slice(uint8_t(row), 8);
        // Y0: size 2 with the differential 2 or 3 (luma DC up by 16 or 24), the rest size 0.
        w.Bits(row % 2 ? "1 1  01 11 10  100 10  100 10  100 10  00 10  00 10"
                       : "1 1  01 10 10  100 10  100 10  100 10  00 10  00 10");
    }
    w.StartCode(0xB7);
    return w.Finish();
}

struct Planes {
    int32_t rows;
    std::unique_ptr<uint8_t, void (*)(void*)> memory;
    explicit Planes(int32_t r)
        : rows(r), memory(static_cast<uint8_t*>(std::aligned_alloc(128, size_t(128 + 128) * 16 * r)), &std::free) {
        std::memset(memory.get(), 0, size_t(128 + 128) * 16 * r);
    }
    MpvPlanes Record() {
        uint8_t* y = memory.get();
        uint8_t* cb = y + size_t(128) * 16 * rows;
        return MpvPlanes{cb, cb + size_t(128) * 8 * rows, y, 128, 128};
    }
};

int32_t Decode(MpvHandle* h, const std::vector<uint8_t>& bytes, Planes* planes) {
    MpvChunk chunk{bytes.data(), int32_t(bytes.size())};
    int32_t consumed = 0;
    if (MPV_DecodePicAtr(h, &chunk, &consumed) != 0)
        return -100;
    MpvFrame frame{};
    frame.destination = frame.forward = frame.backward = planes->Record();
    MpvChunk rest{bytes.data() + consumed, chunk.size - consumed};
    int32_t used = 0;
    return MPV_DecodeFrmMem(h, &rest, &used, &frame);
}

} // namespace

TEST(MpvPoolThreads, ParallelEqualsSerialAndStopsEndCleanly) {
    std::vector<uint8_t> work((size_t(16) + 1) * 8192 + 127);
    ASSERT_EQ(MPV_Init(16, work.data()), 0);
    const std::vector<uint8_t> picture = StripePicture(64);
    MpvHandle* h = MPV_Create();
    ASSERT_NE(h, nullptr);
    Planes serial(64), parallel(64);
    EXPECT_EQ(Decode(h, picture, &serial), 0);
    MPV_SetCond(h, 13, 0x7F);
    for (int run = 0; run < 20; ++run) {
        EXPECT_EQ(Decode(h, picture, &parallel), 0);
        ASSERT_EQ(std::memcmp(serial.memory.get(), parallel.memory.get(), size_t(256) * 16 * 64), 0) << run;
    }
    for (int run = 0; run < 50; ++run) {
        std::atomic<bool> go{false};
        std::thread stopper([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < run * 40; ++i)
                std::atomic_signal_fence(std::memory_order_seq_cst); // a moment that varies by run
            MPV_RequestStop(h);
        });
        go = true;
        Decode(h, picture, &parallel);
        stopper.join();
        EXPECT_EQ(Decode(h, picture, &parallel), 0);
        ASSERT_EQ(std::memcmp(serial.memory.get(), parallel.memory.get(), size_t(256) * 16 * 64), 0) << run;
    }
    MPV_Destroy(h);
    MPV_Finish();
}
