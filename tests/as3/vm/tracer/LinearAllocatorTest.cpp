// The translation allocator: chunk sizes, alignment, and blocks that share a chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "as3/vm/tracer/LinearAllocator.h"
#include "kernel/heap/Memory.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

TEST(LinearAllocator, ChunkSizesAndAlignment) {
    LinearAllocator a(GetGlobalHeap());
    // Small blocks share the first chunk of the minimum size.
    auto* p = static_cast<uint8_t*>(a.Alloc(10));
    auto* q = static_cast<uint8_t*>(a.Alloc(10));
    ASSERT_TRUE(p && q);
    EXPECT_EQ(a.GetChunkCount(), 1u);
    EXPECT_EQ(a.GetLastChunkSize(), 32u * 1024);
    EXPECT_EQ(uintptr_t(p) % 16, 0u);
    EXPECT_EQ(uintptr_t(q) % 16, 0u);
    EXPECT_GE(q, p + 10);
    std::memset(p, 0xAB, 10);
    std::memset(q, 0xCD, 10);
    EXPECT_EQ(p[9], 0xAB) << "blocks do not overlap";
    // Alignment 1 packs blocks at multiples of 8 after the last one.
    auto* r = static_cast<uint8_t*>(a.Alloc(3, 1));
    auto* s = static_cast<uint8_t*>(a.Alloc(3, 1));
    EXPECT_EQ(s - r, 8);

    // A block larger than the minimum gets a chunk of its own: the size raised for its
    // alignment, plus the header.
    void* big = a.Alloc(100000, 16);
    ASSERT_TRUE(big);
    EXPECT_EQ(a.GetChunkCount(), 2u);
    EXPECT_EQ(a.GetLastChunkSize(), 100040u);
    EXPECT_EQ(uintptr_t(big) % 16, 0u);
    std::memset(big, 0, 100000);
    void* aligned = a.Alloc(64, 64);
    EXPECT_EQ(uintptr_t(aligned) % 64, 0u);
}
