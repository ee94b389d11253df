// What the C library keeps of freed memory once the host asked it to: a thread's own arena keeps
// a heap that empties mapped, so a frame's blocks freed on one frame are not mapped and faulted in
// again on the next.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sys/SysAlloc.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>

TEST(SysAlloc, AThreadsEmptiedHeapStaysMapped) {
    Rediduduv::Platform::KeepFreedMemory();
    size_t heldWhileUsed = 0, heldAfter = 0;
    // A new thread allocates from an arena of its own, made of 64 MB heaps: 96 blocks of 1 MB
    // fill one heap and start the next.
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 96; ++i)
            blocks.push_back(malloc(1024 * 1024));
        heldWhileUsed = mallinfo2().arena;
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            free(*it);
        heldAfter = mallinfo2().arena;
    });
    worker.join();
    EXPECT_GT(heldWhileUsed, size_t(96) * 1024 * 1024);
    EXPECT_GE(heldAfter, heldWhileUsed);
}
#endif
