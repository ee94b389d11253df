// The reader doubles keep the contract the player relies on: one operation at a time, completion
// seen through the status, short reads that add up to the file, failures as status 3.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "movie/engine/player/PlayerDoubles.h"

namespace Rediduduv {
namespace {

using VadTest::MemoryFileReader;
using VadTest::ReaderScript;
using VadTest::ThreadedFileReader;

std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + (i >> 8));
    return v;
}

// Polls as the player does, one status query per step; the step count at completion.
template <typename Status>
int32_t WaitFor(Status status, int32_t* result) {
    for (int32_t polls = 1;; ++polls) {
        const int32_t s = status();
        if (s == kVadMvIoDone || s == kVadMvIoFailed) {
            *result = s;
            return polls;
        }
        std::this_thread::yield();
    }
}

// Reads the whole file in requests of at most `chunk` bytes; false at a failed read.
bool ReadAll(VadMvFileReaderInterface& reader, int64_t chunk, std::vector<uint8_t>* out, int32_t* failedAt) {
    out->assign(size_t(reader.GetFileSize()), 0);
    int64_t at = 0;
    for (int32_t n = 1; at < int64_t(out->size()); ++n) {
        reader.Read(out->data() + at, std::min<int64_t>(chunk, int64_t(out->size()) - at));
        int32_t status = 0;
        WaitFor([&] { return reader.GetReadStatus(); }, &status);
        if (status == kVadMvIoFailed) {
            *failedAt = n;
            return false;
        }
        at += reader.GetReadSize();
    }
    return true;
}

TEST(PlayerDoubles, ThreadedReaderDeliversTheFileInShortReadsAndInjectsFailures) {
    const std::vector<uint8_t> file = Bytes(50000);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        ThreadedFileReader reader(file, seed);
        reader.Open("movie.zuz");
        int32_t status = 0;
        WaitFor([&] { return reader.GetOpenStatus(); }, &status);
        ASSERT_EQ(status, kVadMvIoDone);
        std::vector<uint8_t> got;
        int32_t failedAt = 0;
        ASSERT_TRUE(ReadAll(reader, 4096, &got, &failedAt)) << seed;
        EXPECT_EQ(got, file) << seed;
        reader.Seek(-10, kVadMvSeekEnd);
        std::vector<uint8_t> tail(64);
        reader.Read(tail.data(), 64);
        WaitFor([&] { return reader.GetReadStatus(); }, &status);
        EXPECT_GE(reader.GetReadSize(), 1);
        EXPECT_LE(reader.GetReadSize(), 10);
        EXPECT_EQ(tail[0], file[file.size() - 10]);
    }
    ReaderScript failing;
    failing.failRead = 3;
    ThreadedFileReader broken(file, 9, failing);
    std::vector<uint8_t> got;
    int32_t failedAt = 0;
    EXPECT_FALSE(ReadAll(broken, 4096, &got, &failedAt));
    EXPECT_EQ(failedAt, 3);
    ReaderScript noOpen;
    noOpen.failOpen = true;
    ThreadedFileReader closed(file, 4, noOpen);
    closed.Open("missing.zuz");
    int32_t status = 0;
    WaitFor([&] { return closed.GetOpenStatus(); }, &status);
    EXPECT_EQ(status, kVadMvIoFailed);
}

TEST(PlayerDoubles, MemoryReaderStaysBusyForItsPollsAndCapsReads) {
    ReaderScript script;
    script.busyPolls = 3;
    script.maxRead = 1000;
    MemoryFileReader reader(Bytes(2500), script);
    reader.Open("a.zuz");
    int32_t status = 0;
    EXPECT_EQ(WaitFor([&] { return reader.GetOpenStatus(); }, &status), 4);
    EXPECT_EQ(status, kVadMvIoDone);
    std::vector<uint8_t> got;
    int32_t failedAt = 0;
    ASSERT_TRUE(ReadAll(reader, 4096, &got, &failedAt));
    EXPECT_EQ(got, Bytes(2500));
    EXPECT_EQ(reader.reads, 3);
    // A read at the end delivers 0 bytes and completes.
    uint8_t b[4];
    reader.Read(b, 4);
    EXPECT_EQ(WaitFor([&] { return reader.GetReadStatus(); }, &status), 4);
    EXPECT_EQ(reader.GetReadSize(), 0);
}

} // namespace
} // namespace Rediduduv
