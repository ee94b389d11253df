// The engine allocator each movie player gets: aligned blocks from a heap of the player's own
// that goes away with the allocator, and the sound system that makes players' sounds.
#include "media/video/VideoAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "media/video/VideoSoundSystem.h"

using namespace Rediduduv;
using namespace Rediduduv::Media;

namespace {

Heap* MakeVideoHeap() {
    HeapDesc desc;
    desc.minAlign = 64;
    desc.granularity = 0x20000;
    desc.heapId = 8;
    return GetGlobalHeap()->CreateHeap("_Video_Heap", desc);
}

} // namespace

TEST(VideoAllocator, AllocatesAlignedBlocksFromItsOwnHeap) {
    Heap* video = MakeVideoHeap();
    ASSERT_NE(video, nullptr);
    VideoAllocator* allocator = VideoAllocator::create(video);
    ASSERT_NE(allocator, nullptr);
    EXPECT_NE(allocator->heap, video);
    const struct {
        int32_t size, alignment;
    } cases[] = {{1, 0}, {100, 16}, {4096, 128}, {70000, 256}, {3, 64}};
    for (const auto& c : cases) {
        for (auto op : {allocator->ops->allocateHead, allocator->ops->allocateTail, allocator->ops->allocateDynamic}) {
            void* p = op(allocator, c.size, "engine block", c.alignment);
            ASSERT_NE(p, nullptr) << c.size;
            // The asked alignment, or the heap's own 64 bytes when none is asked.
            const uintptr_t align = c.alignment > 0 ? uintptr_t(c.alignment) : 64;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << c.size;
            EXPECT_EQ(GetGlobalHeap()->HeapOfAddress(p), allocator->heap) << c.size;
            EXPECT_EQ(allocator->ops->free(allocator, p), 0);
        }
    }
    // A negative size is refused rather than read as a huge one.
    EXPECT_EQ(allocator->ops->allocateHead(allocator, -5, "bad", 16), nullptr);
    VideoAllocator::destroy(allocator);
    video->Release();
}

TEST(VideoAllocator, ManyPlayersLeaveNoHeapBehind) {
    Heap* video = MakeVideoHeap();
    ASSERT_NE(video, nullptr);
    // Each live child heap holds a reference to its parent.
    const int32_t refsBefore = video->GetRefCount();
    const size_t before = video->TotalFootprint();
    for (int i = 0; i < 100; ++i) {
        VideoAllocator* allocator = VideoAllocator::create(video);
        ASSERT_NE(allocator, nullptr);
        void* p = allocator->ops->allocateHead(allocator, 50000, "frame", 64);
        ASSERT_NE(p, nullptr);
        allocator->ops->free(allocator, p);
        VideoAllocator::destroy(allocator);
    }
    EXPECT_EQ(video->GetRefCount(), refsBefore);
    EXPECT_EQ(video->TotalFootprint(), before);
    video->Release();
}

TEST(VideoSoundSystem, MakesSoundsInTheVideoHeapOverItsRenderer) {
    Heap* video = MakeVideoHeap();
    ASSERT_NE(video, nullptr);
    Ptr<VideoSoundSystem> system = AdoptRef(new VideoSoundSystem(video, nullptr));
    Ptr<VideoSound> sound = AdoptRef(system->createSound());
    ASSERT_TRUE(sound);
    EXPECT_EQ(GetGlobalHeap()->HeapOfAddress(sound.Get()), video);
    ASSERT_TRUE(sound->create(2, 48000));
    sound.Clear();
    system.Clear();
    video->Release();
}
