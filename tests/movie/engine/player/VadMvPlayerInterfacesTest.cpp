// The player layer's placement in the caller's allocator and the memory file reader.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "movie/engine/EngineHeap.h"
#include "movie/engine/player/VadAllocator.h"
#include "movie/engine/player/VadMvEasyFileReaderMem.h"

namespace Rediduduv {
namespace {

// The bytes have no initialiser and the test writes new Probe without parentheses, so whatever the
// allocation left in memory shows in them. An initialiser here would make the zero check below
// pass by itself.
struct Probe : VadAllocator {
    uint8_t bytes[44];
};

// "MFS:", the address in 16 upper-case hex digits, ".", the size in 8.
std::string PathOf(const void* block, uint32_t size) {
    const char* digits = "0123456789ABCDEF";
    std::string path = "MFS:";
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(block));
    // The top nibble goes first and leading zeros are kept, so the length is fixed: 4 + 16 + 1 + 8
    // = 29 characters. A size of 25 is 0x19 and ends the path in 00000019.
    for (int shift = 60; shift >= 0; shift -= 4)
        path += digits[(address >> shift) & 15];
    path += '.';
    for (int shift = 28; shift >= 0; shift -= 4)
        path += digits[(size >> shift) & 15];
    return path;
}

TEST(VadAllocator, ObjectsLiveClearedInTheAllocatorAndFreeThemselves) {
    VadTest::EngineHeap heap;
    const uint32_t before = heap.Used();
    // Leave garbage where the next block will be.
    void* dirty = heap.heap->Allocate(int32_t(sizeof(Probe) + 8), "dirty", 4);
    ASSERT_NE(dirty, nullptr);
    // The filling covers the object and 8 bytes more, so a block placed here again starts out
    // non-zero and the zeros found in the probe have to come from the allocation.
    std::memset(dirty, 0xAB, sizeof(Probe) + 8);
    heap.heap->Free(dirty);

    Probe* probe = new (heap.heap, "probe", 4) Probe;
    ASSERT_NE(probe, nullptr);
    EXPECT_GT(heap.Used(), before);
    for (uint8_t b : probe->bytes)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(VadAllocator::AllocatorOf(probe, sizeof(Probe)), heap.heap);
    // Deleting through the base needs a virtual destructor, which frees the block as a Probe. Used
    // must fall back to the value read before the first allocation, so memory left behind would
    // show.
    VadAllocator* base = probe;
    delete base;
    EXPECT_EQ(heap.Used(), before);

    // Through the reader's interface, and through its own destroy operation.
    VadMvFileReaderInterface* reader = VadMvEasyFileReaderMem::Create(heap.heap);
    ASSERT_NE(reader, nullptr);
    EXPECT_GT(heap.Used(), before);
    delete reader;
    EXPECT_EQ(heap.Used(), before);
    VadMvEasyFileReaderMem* mem = VadMvEasyFileReaderMem::Create(heap.heap);
    ASSERT_NE(mem, nullptr);
    mem->Destroy();
    EXPECT_EQ(heap.Used(), before);
}

TEST(VadAllocator, RefusedAllocationsGiveNull) {
    VadTest::EngineHeap small(256);
    // The filler is sized from the reader's own size, so that a reader no longer fits in what is
    // left. It has to succeed itself, or the null expected next would say nothing about a full
    // heap.
    ASSERT_NE(small.heap->Allocate(256 - 36 - 2 * 38 - int32_t(sizeof(VadMvEasyFileReaderMem)), "filler", 4),
              nullptr);
    EXPECT_EQ(VadMvEasyFileReaderMem::Create(small.heap), nullptr);
    EXPECT_EQ(VadMvEasyFileReaderMem::Create(nullptr), nullptr);
    VadTest::EngineHeap heap;
    // The 8 bytes of the allocator pointer would pass the largest signed 32-bit size.
    EXPECT_EQ(VadAllocator::operator new(size_t(INT32_MAX) - 7, heap.heap, "huge", 4), nullptr);
}

TEST(VadMvEasyFileReaderMem, OpensOnlyWellFormedPaths) {
    std::vector<uint8_t> block(25);
    const std::string good = PathOf(block.data(), 25);
    ASSERT_EQ(good.size(), 29u);
    std::string lower = good;
    lower[5] = char(std::tolower(lower[5]));
    // The failing paths are cut from the good one by offset: address digits at 4 to 19, the dot at
    // 20, size digits at 21 to 28.
    const struct {
        const char* what;
        std::string path;
        int32_t status;
    } cases[] = {
        {"well formed", good, kVadMvIoDone},
        {"lower-case digits", lower, kVadMvIoDone},
        {"15 address digits", "MFS:" + good.substr(5), kVadMvIoFailed},
        {"one more character", good + "0", kVadMvIoFailed},
        {"another prefix", "MFX:" + good.substr(4), kVadMvIoFailed},
        {"no dot", good.substr(0, 20) + "0" + good.substr(21), kVadMvIoFailed},
        {"a letter beyond F", good.substr(0, 28) + "G", kVadMvIoFailed},
        {"empty", "", kVadMvIoFailed},
    };
    VadTest::EngineHeap heap;
    for (const auto& c : cases) {
        // A fresh reader for each path keeps the status and size of an earlier open out of the
        // check. A failed open must report size 0.
        VadMvEasyFileReaderMem* reader = VadMvEasyFileReaderMem::Create(heap.heap);
        ASSERT_NE(reader, nullptr);
        reader->Open(c.path.c_str());
        EXPECT_EQ(reader->GetOpenStatus(), c.status) << c.what;
        EXPECT_EQ(reader->GetFileSize(), c.status == kVadMvIoDone ? 25 : 0) << c.what;
        reader->Destroy();
    }
    VadMvEasyFileReaderMem* reader = VadMvEasyFileReaderMem::Create(heap.heap);
    reader->Open(nullptr);
    EXPECT_EQ(reader->GetOpenStatus(), kVadMvIoFailed);
    reader->Destroy();

    // 29 characters and the terminating zero need 30 bytes, so a buffer size of 29 is refused
    // below.
    char made[30];
    ASSERT_TRUE(VadMvEasyFileReaderMem::MakePath(block.data(), 25, made, sizeof made));
    EXPECT_EQ(std::string(made), good);
    EXPECT_FALSE(VadMvEasyFileReaderMem::MakePath(block.data(), 25, made, 29));
}

TEST(VadMvEasyFileReaderMem, ReadsClipAtTheBlockAndSeeksFromEachOrigin) {
    std::vector<uint8_t> block(25);
    // Byte i holds 100 + i, so a value read back tells the offset it came from.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(100 + i);
    VadTest::EngineHeap heap;
    VadMvEasyFileReaderMem* reader = VadMvEasyFileReaderMem::Create(heap.heap);
    ASSERT_NE(reader, nullptr);
    uint8_t out[64];
    reader->Read(out, 4); // not open
    EXPECT_EQ(reader->GetReadStatus(), kVadMvIoFailed);
    EXPECT_EQ(reader->GetReadSize(), 0);

    reader->Open(PathOf(block.data(), 25).c_str());
    // (seek offset, origin or -1 for none, bytes asked, bytes read, first byte's offset)
    const struct {
        int64_t offset;
        int32_t origin;
        int64_t asked, read, first;
    } steps[] = {
        {0, -1, 10, 10, 0},
        {0, -1, 100, 15, 10},
        {0, -1, 8, 0, -1},
        {3, kVadMvSeekStart, 4, 4, 3},
        {2, kVadMvSeekCurrent, 4, 4, 9},
        {-5, kVadMvSeekEnd, 10, 5, 20},
        {7, kVadMvSeekEnd, 4, 0, -1},
        {-40, kVadMvSeekCurrent, 4, 0, -1},
        {INT64_MAX, kVadMvSeekEnd, 4, 0, -1},
        {0, kVadMvSeekStart, 0, 0, -1},
    };
    // The rows share one reader and build on its position. The first reads 10 bytes, the second
    // asks for 100 and gets the remaining 25 - 10 = 15, the third stands at the end and gets 0.
    // Later 3 + 4 = 7, and 2 further on is 9. Reading nothing still counts as done.
    for (const auto& s : steps) {
        if (s.origin >= 0)
            reader->Seek(s.offset, s.origin);
        std::memset(out, 0, sizeof out);
        reader->Read(out, s.asked);
        EXPECT_EQ(reader->GetReadStatus(), kVadMvIoDone) << s.offset << " " << s.origin;
        ASSERT_EQ(reader->GetReadSize(), s.read) << s.offset << " " << s.origin;
        for (int64_t i = 0; i < s.read; ++i)
            ASSERT_EQ(out[i], uint8_t(100 + s.first + i));
        // The buffer was cleared before the read, so a zero here shows that the copy stopped at
        // the size it reported.
        EXPECT_EQ(out[s.read], 0);
    }
    reader->Close();
    EXPECT_EQ(reader->GetCloseStatus(), kVadMvIoDone);
    reader->Read(out, 4);
    EXPECT_EQ(reader->GetReadStatus(), kVadMvIoFailed);
    reader->Destroy();
}

} // namespace
} // namespace Rediduduv
