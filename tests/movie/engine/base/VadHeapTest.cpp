// The VAD heap's exact layout step by step (offsets, gaps, kinds, names, used, peak), the rules
// of head and tail allocation and of freeing each kind, a randomised run against a model of the
// invariants (spans tile the region, one middle free area, data aligned, contents intact), and
// pointers the heap never handed out, which are refused without a change.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "movie/engine/ReportRecorder.h"
#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"

namespace Rediduduv {
namespace {

struct Region {
    alignas(64) unsigned char bytes[4096];
};

struct BlockInfo {
    int64_t offset;
    uint32_t size;
    int used, kind, front, back;
    std::string name;
    bool operator==(const BlockInfo& o) const {
        return offset == o.offset && size == o.size && used == o.used && kind == o.kind && front == o.front &&
               back == o.back && name == o.name;
    }
};

std::ostream& operator<<(std::ostream& os, const BlockInfo& b) {
    return os << "{" << b.offset << " size " << b.size << " used " << b.used << " kind " << b.kind << " gaps "
              << b.front << "/" << b.back << " " << b.name << "}";
}

std::vector<BlockInfo> Blocks(VadMemAllocator* heap) {
    VadHeapHeader* h = VadHeapHeaderOf(heap);
    std::vector<BlockInfo> out;
    for (uint8_t* b = h->first; b; b = VadBlockAt(b)->next) {
        const VadBlockHeader* x = VadBlockAt(b);
        out.push_back(BlockInfo{b - reinterpret_cast<uint8_t*>(heap), x->size, x->used, x->kind, x->frontGap,
                                x->backGap, x->name ? x->name : ""});
    }
    return out;
}

// Spans tile the region from the first block to its end, links agree both ways, one middle area.
bool WellFormed(VadMemAllocator* heap, std::string* why) {
    VadHeapHeader* h = VadHeapHeaderOf(heap);
    uint8_t* end = reinterpret_cast<uint8_t*>(heap) + h->regionSize;
    uint8_t* expect = h->first;
    uint8_t* prev = nullptr;
    int middles = 0;
    uint64_t used = uint64_t(h->first - reinterpret_cast<uint8_t*>(heap));
    for (uint8_t* b = h->first; b; b = VadBlockAt(b)->next) {
        const VadBlockHeader* x = VadBlockAt(b);
        if (b != expect || x->prev != prev || (reinterpret_cast<uintptr_t>(b) & 7) != 0) {
            *why = "block chain broken at offset " + std::to_string(b - reinterpret_cast<uint8_t*>(heap));
            return false;
        }
        middles += x->kind == 0;
        const uint64_t span = 38u + x->frontGap + uint64_t(x->size) + x->backGap;
        if (x->used)
            used += span;
        int32_t off;
        std::memcpy(&off, b + 38 + x->frontGap - 4, 4);
        if (x->used && off != 38 + x->frontGap) {
            *why = "back offset";
            return false;
        }
        expect = b + span;
        prev = b;
    }
    if (expect != end || h->last != prev) {
        *why = "spans do not reach the region's end";
        return false;
    }
    if (middles != 1) {
        *why = std::to_string(middles) + " middle areas";
        return false;
    }
    if (used != h->used || h->used > h->peak) {
        *why = "used " + std::to_string(h->used) + " against " + std::to_string(used);
        return false;
    }
    return true;
}

struct Library {
    Library() { vadHeap_InitializeLibrary(); }
    ~Library() { vadHeap_FinalizeLibrary(); }
};

TEST(VadHeap, LayoutStepByStep) {
    Library lib;
    Region r;
    EXPECT_EQ(vadHeap_Create(r.bytes, 36), nullptr);
    EXPECT_EQ(vadHeap_Create(r.bytes, 83), nullptr);
    VadMemAllocator* heap = vadHeap_Create(r.bytes, 1024);
    ASSERT_NE(heap, nullptr);
    VadHeapHeader* h = VadHeapHeaderOf(heap);
    // Header 36 bytes, first block at 40 (4 skipped), its data at 80.
    EXPECT_EQ(Blocks(heap), (std::vector<BlockInfo>{{40, 1024 - 4 - 36 - 38 - 2, 0, 0, 2, 0, ""}}));
    EXPECT_EQ(h->used, 40u);
    EXPECT_EQ(h->peak, 40u);

    // Head: 10 bytes at 8-byte alignment: data at 80 (front gap 2), next block at 96 (back gap 6).
    auto* a = static_cast<uint8_t*>(heap->Allocate(10, "a", 4));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a - r.bytes, 80);
    EXPECT_EQ(Blocks(heap),
              (std::vector<BlockInfo>{{40, 10, 1, 1, 2, 6, "a"}, {96, 1024 - 96 - 40, 0, 0, 2, 0, ""}}));
    EXPECT_EQ(h->used, 40u + 56u);
    // Tail: 20 bytes at 16: data at 992 (1024 - 20 = 1004 rounded down to 16).
    auto* t = static_cast<uint8_t*>(heap->AllocateTail(20, "t", 16));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t - r.bytes, 992);
    std::string why;
    EXPECT_TRUE(WellFormed(heap, &why)) << why;
    const std::vector<BlockInfo> afterTail = Blocks(heap);
    ASSERT_EQ(afterTail.size(), 3u);
    EXPECT_EQ(afterTail[2].kind, 2);
    EXPECT_EQ(afterTail[2].size, 20u);
    EXPECT_EQ(afterTail[2].offset + 38 + afterTail[2].front, 992);
    EXPECT_EQ(afterTail[2].offset % 8, 0);
    // A second head block, then freeing the first: a kind-1 hole, reused only on an exact fit.
    auto* b = static_cast<uint8_t*>(heap->Allocate(100, "b", 8));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(heap->Free(a), 10);
    EXPECT_EQ(Blocks(heap)[0], (BlockInfo{40, 10, 0, 1, 2, 6, "a"}));
    auto* c = static_cast<uint8_t*>(heap->Allocate(12, "c", 8));
    EXPECT_NE(c, a);
    auto* a2 = static_cast<uint8_t*>(heap->Allocate(10, "a2", 8));
    EXPECT_EQ(a2, a);
    EXPECT_TRUE(WellFormed(heap, &why)) << why;
    // Freeing the head blocks in reverse gives everything back to the middle area; the tail block
    // freed next to it merges too.
    EXPECT_EQ(heap->Free(c), 12);
    EXPECT_EQ(heap->Free(b), 100);
    EXPECT_EQ(heap->Free(a2), 10);
    EXPECT_EQ(heap->Free(t), 20);
    EXPECT_EQ(Blocks(heap), (std::vector<BlockInfo>{{40, 1024 - 4 - 36 - 38 - 2, 0, 0, 2, 0, ""}}));
    EXPECT_EQ(h->used, 40u);
    EXPECT_GT(h->peak, 40u);
    // The whole middle area is never handed out; at most its span - gap - 78 bytes from the head.
    const uint32_t whole = Blocks(heap)[0].size;
    EXPECT_EQ(heap->Allocate(int32_t(whole), "all", 8), nullptr);
    const int32_t span = int32_t(whole) + 40;
    EXPECT_EQ(heap->Allocate(span - 78 + 1, "too big", 8), nullptr);
    void* most = heap->Allocate(span - 2 - 78, "most", 8);
    EXPECT_NE(most, nullptr);
    EXPECT_TRUE(WellFormed(heap, &why)) << why;
    vadHeap_Destroy(heap);
}

TEST(VadHeap, ReportsAndRefusals) {
    Library lib;
    VadTest::ReportRecorder reports;
    const std::vector<std::string>& seen = reports.texts;
    Region r;
    VadMemAllocator* heap = vadHeap_Create(r.bytes, 2048);
    auto* p = static_cast<uint8_t*>(heap->Allocate(64, "p", 8));
    auto* q = static_cast<uint8_t*>(heap->AllocateTail(64, "q", 8));
    // Refused frees leave the heap byte for byte as it was.
    auto bytes = [&r] { return std::vector<unsigned char>(r.bytes, r.bytes + 2048); };
    const std::vector<unsigned char> before = bytes();
    EXPECT_EQ(heap->Free(nullptr), 0);
    EXPECT_EQ(heap->Free(r.bytes + 2048), 0);
    EXPECT_EQ(heap->Free(p + 8), 0);
    EXPECT_EQ(heap->Free(p - 2), 0);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(heap->Free(q), 64);
    const std::vector<unsigned char> afterFree = bytes();
    EXPECT_EQ(heap->Free(q), 0); // twice
    EXPECT_EQ(bytes(), afterFree);
    EXPECT_EQ(vadHeap_AllocateBlock(heap, 3, 8, "d", 8), nullptr);
    EXPECT_EQ(vadHeap_AllocateBlock(heap, 4, 8, "x", 8), nullptr);
    EXPECT_EQ(heap->AllocateKind(8, "k", 8, 5), nullptr);
    EXPECT_EQ(heap->Allocate(8, "odd alignment", 12), nullptr);
    EXPECT_EQ(heap->Allocate(-1, "negative", 8), nullptr);
    const std::vector<std::string> want = {
        "E08062600H:Pointer was NULL.",
        "E08021402H:Bad pointer was appointed.",
        "E08021402H:Bad pointer was appointed.",
        "E08021402H:Bad pointer was appointed.",
        "E08021402H:Bad pointer was appointed.",
        "E2009030950:Dynamic memory allocation is not supported yet.",
        "E2009030951:Specified memory allocation method is invalid.",
        "E08032601H:Invalid allocation type.",
        "E2026121301:Invalid parameter.",
    };
    EXPECT_EQ(seen, want);
    std::string why;
    EXPECT_TRUE(WellFormed(heap, &why)) << why;
    EXPECT_EQ(vadHeap_CalcOverhead(4), 54);
    EXPECT_EQ(vadHeap_CalcOverhead(32), 78);
    // A near-2^31 size never succeeds smaller than asked.
    EXPECT_EQ(heap->Allocate(0x7FFFFFF0, "huge", 8), nullptr);
    EXPECT_EQ(heap->AllocateTail(0x7FFFFFF0, "huge", 8), nullptr);
}

TEST(VadHeap, RandomHeadAndTailRunKeepsTheInvariants) {
    Library lib;
    Region r;
    VadMemAllocator* heap = vadHeap_Create(r.bytes, 4096);
    std::mt19937 rng(1234);
    struct Live {
        uint8_t* p;
        int32_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    std::string why;
    for (int step = 0; step < 100000; ++step) {
        const bool alloc = live.empty() || (rng() % 100) < 55;
        if (alloc) {
            const int32_t size = int32_t(rng() % 200);
            const int32_t align = 1 << (rng() % 6);
            const bool tail = rng() % 2;
            auto* p = static_cast<uint8_t*>(tail ? heap->AllocateTail(size, "t", align)
                                                 : heap->Allocate(size, "h", align));
            if (p) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % uintptr_t(align < 8 ? 8 : align), 0u) << step;
                ASSERT_GE(p, r.bytes + 36);
                ASSERT_LE(p + size, r.bytes + 4096);
                const uint8_t fill = uint8_t(step);
                std::memset(p, fill, size_t(size));
                live.push_back({p, size, fill});
            }
        } else {
            const size_t i = rng() % live.size();
            for (int32_t k = 0; k < live[i].size; ++k)
                ASSERT_EQ(live[i].p[k], live[i].fill) << "step " << step;
            ASSERT_EQ(heap->Free(live[i].p), live[i].size);
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_TRUE(WellFormed(heap, &why)) << "step " << step << ": " << why;
    }
}

} // namespace
} // namespace Rediduduv
