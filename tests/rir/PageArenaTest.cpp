// The page arena: bump allocation within pages, new pages for requests that do not fit, large
// requests and pages past 64 KB, aligned results, and destruction in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "rir/PageArena.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

// The first two requests take 24 + 40 = 64 bytes of the 8192-byte page and lie next to each other.
TEST(PageArena, BumpsWithinAPageAndStartsANewOneWhenFull) {
    PageArena arena(8192);
    char* a = static_cast<char*>(arena.Alloc(24));
    char* b = static_cast<char*>(arena.Alloc(40));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 24);
    EXPECT_EQ(arena.GetRemaining(), 8192u - 64u);
    EXPECT_EQ(arena.GetPageCount(), 1u);

    // Does not fit in what is left: a new page, the old page's rest is given up.
    char* c = static_cast<char*>(arena.Alloc(8192 - 64 + 8));
    // The request is 8136 bytes and only 8128 were left, so it opens page 2 and leaves 8192 - 8136
    // = 56 there.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(arena.GetPageCount(), 2u);
    EXPECT_EQ(arena.GetRemaining(), 56u);
    char* d = static_cast<char*>(arena.Alloc(9000));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(arena.GetPageCount(), 3u);
    EXPECT_EQ(arena.GetRemaining(), 0u) << "a request above the page size gets exactly its size";
    // The page made for the large request has no room left, so even 16 bytes need a fresh page of
    // the normal size.
    char* e = static_cast<char*>(arena.Alloc(16));
    EXPECT_EQ(arena.GetPageCount(), 4u);
    EXPECT_EQ(arena.GetRemaining(), 8192u - 16u);
    // Fills every block to its full size; the first block must keep its value, which shows that
    // later blocks do not overlap it.
    memset(a, 1, 24);
    memset(c, 2, 8192 - 64 + 8);
    memset(d, 3, 9000);
    memset(e, 4, 16);
    EXPECT_EQ(a[23], 1);
}

TEST(PageArena, ResultsAreAlignedForObjects) {
    PageArena arena(8192);
    // Odd sizes come first, so each following result is aligned only if the arena pads between
    // requests.
    for (size_t size : {1u, 3u, 8u, 13u, 24u, 7u}) {
        void* p = arena.Alloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % PageArena::kAlignment, 0u) << size;
    }
    // The temporary arena dies at the end of this statement, so the pointer is only examined as a
    // number.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(PageArena(16).Alloc(4)) % 16, 0u);
}

TEST(PageArena, WorksPast64Kilobytes) {
    PageArena arena(100000); // a page size beyond 16 bits
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 40; ++i) {
        auto* p = static_cast<uint8_t*>(arena.Alloc(5000));
        ASSERT_NE(p, nullptr);
        memset(p, i, 5000);
        blocks.push_back(p);
    }
    EXPECT_EQ(arena.GetPageCount(), 2u) << "20 blocks of 5000 bytes fill a 100000-byte page";
    EXPECT_EQ(blocks[1], blocks[0] + 5000);

    auto* big = static_cast<uint8_t*>(arena.Alloc(300000)); // one request beyond 64 KB
    ASSERT_NE(big, nullptr);
    memset(big, 0xAB, 300000);
    EXPECT_EQ(arena.GetRemaining(), 0u);
    // Checks the last byte of each block, where an overrun by a neighbour or the large request
    // would show.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(blocks[size_t(i)][4999], uint8_t(i)) << "earlier blocks untouched";

    // All pages go, so the pointers in blocks must not be used after this.
    arena.FreeAll();
    EXPECT_EQ(arena.GetPageCount(), 0u);
    EXPECT_NE(arena.Alloc(70000), nullptr) << "usable again after FreeAll";
}

namespace {

struct ArenaTag {
    explicit ArenaTag(int* counter) : counter_(counter) {}
    ~ArenaTag() { ++*counter_; }
    int* counter_;
};

} // namespace

// The pointer array and the objects both live in the arena. DestroyInPlace runs the five
// destructors and resets the caller's pointer and count; the memory stays with the arena.
TEST(PageArena, DestroyInPlaceRunsDestructorsAndForgetsTheArray) {
    PageArena arena(256);
    int destroyed = 0;
    uint32_t count = 5;
    auto** tags = static_cast<ArenaTag**>(arena.Alloc(count * sizeof(ArenaTag*)));
    for (uint32_t i = 0; i < count; ++i)
        tags[i] = new (arena.Alloc(sizeof(ArenaTag))) ArenaTag(&destroyed);
    DestroyInPlace(tags, count);
    EXPECT_EQ(destroyed, 5);
    EXPECT_EQ(tags, nullptr);
    EXPECT_EQ(count, 0u);
}
