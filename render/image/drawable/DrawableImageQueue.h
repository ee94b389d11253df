// DrawableImageQueue: the per-movie queue of recorded drawable image commands, in 496-byte
// pages handed from the advance thread (filling) to the render thread (executing), and the
// lists of images whose CPU or GPU copy changed.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/ConditionVariable.h"
#include "kernel/thread/Lock.h"
#include "kernel/thread/Mutex.h"
#include "kernel/thread/SyncEvent.h"
#include "render/context/ThreadCommandQueue.h"

namespace Rediduduv {
namespace Render {

class DrawableCommand;
class DrawableImage;
class DrawableImageQueue;
class DrawableTargetBinding;

struct DrawableCommandPage {
    static constexpr uint32_t kSpace = 496;
    DrawableCommandPage* prev = nullptr;
    DrawableCommandPage* next = nullptr;
    uint32_t used = 0;
    alignas(16) uint8_t space[kSpace];
};

// Newest page at the head; execution takes pages from the tail, so commands run in recording
// order. Moving a list into another puts the moved pages at the other's head.
struct DrawableCommandPageList {
    DrawableCommandPage* head = nullptr;
    DrawableCommandPage* tail = nullptr;
    uint32_t count = 0;

    bool IsEmpty() const { return head == nullptr; }
    void PushHead(DrawableCommandPage* page);
    DrawableCommandPage* PopTail();
    DrawableCommandPage* PopHead();
    void MoveAllTo(DrawableCommandPageList* other);
};

// Runs every recorded command on the render thread, then wakes the flushing thread.
class DrawableQueueExecutor : public ThreadCommand {
public:
    explicit DrawableQueueExecutor(DrawableImageQueue* queue) : queue_(queue) {}
    void Execute() override;
    SyncEvent& GetEvent() { return event_; }

private:
    DrawableImageQueue* queue_; // the queue owns the executor
    SyncEvent event_;
};

// Lock order where both are held: pageMutex, then queueLock. queueLock guards the page lists,
// the image lists, image flags and mappings, and immediate execution; pageMutex (with
// execDone) guards the hand-over of pages and `executing`.
class DrawableImageQueue : public RefCountBase<DrawableImageQueue, kStatImage> {
public:
    // Free pages kept for reuse: as many as the most any of the last kPageHistory services found
    // in use, so a steady stream of commands neither frees nor allocates pages; at least
    // kMinFreePages, at most kMaxFreePages (some 260 KB).
    static constexpr uint32_t kMinFreePages = 3;
    static constexpr uint32_t kMaxFreePages = 512;
    static constexpr uint32_t kPageHistory = 8;
    // Commands recorded since the last hand-over beyond which a full queue flushes itself. A
    // flush costs a read-back and an upload of every image it writes in software, so a frame's
    // worth of small commands (a thousand sprite copies) should fit below it; a thousand
    // commands take some 100 KB of pages.
    static constexpr uint32_t kFlushPendingCommands = 1024;

    explicit DrawableImageQueue(ThreadCommandQueue* renderQueue);
    ~DrawableImageQueue();

    Lock& GetQueueLock() { return queueLock_; }
    ThreadCommandQueue* GetRenderQueue() const { return renderQueue_; }
    // The render queue's interfaces with each non-null override in place of its member.
    void GetRenderInterfaces(RenderInterfaces* out) const;
    void SetInterfaceOverrides(const RenderInterfaces& overrides) { overrides_ = overrides; }

    // Space for size bytes (queue lock held); may flush when too much is pending, releasing the
    // lock around the flush. Null when the size exceeds a page or memory ran out.
    void* AllocCommand(uint32_t size);
    // Executes every recorded command on the render thread and returns when all have run. Never
    // with the queue lock held.
    void FlushCommands();
    // Advance thread, at the movie's capture: waits for a running batch, then closes the
    // filling pages.
    void MarkCaptured();
    // Render thread: uploads, then runs the pages closed by captures.
    void Service();
    // Shutdown without waiting: recorded commands are thrown away unrun.
    void Discard();

    // The image lists (queue lock held by the callee).
    void AddToUploadList(DrawableImage* image);
    void AddToReadbackList(DrawableImage* image);
    void UploadModifiedImages(const RenderInterfaces& interfaces);
    void ReadbackModifiedImages(const RenderInterfaces& interfaces);

    // Pages free and in use, for tests.
    uint32_t GetFreePageCount() const { return freePages_.count; }
    uint32_t GetFillingPageCount() const { return filling_.count; }
    uint32_t GetReadyPageCount() const { return ready_.count; }
    // Pages taken from the heap since the queue was made (counts, for tests and benchmarks).
    uint64_t GetPagesAllocated() const { return pagesAllocated_; }
    // Free pages the queue keeps now.
    uint32_t GetPagesKept() const { return keepPages_; }

    // Render thread: the executor's body.
    void ExecuteAll();

private:
    void ExecutePages(DrawableCommandPageList* pages, const RenderInterfaces& interfaces);
    // Runs pages taken off the queues (published in executing_), then wakes the waiters.
    void ExecuteTaken(DrawableCommandPageList* local, const RenderInterfaces& interfaces);
    void ExecuteQueued(DrawableCommand* command, const RenderInterfaces& interfaces,
                       DrawableTargetBinding* binding);
    void RecyclePage(DrawableCommandPage* page);
    // At each service: the pages in use since the last one enter the history, and the free
    // list is cut to what the history asks to keep (queue lock held).
    void UpdateKeptPages();

    ThreadCommandQueue* renderQueue_;
    RenderInterfaces overrides_;
    Mutex pageMutex_;
    ConditionVariable execDone_;
    DrawableCommandPageList* executing_ = nullptr;
    DrawableImage* uploadList_ = nullptr;
    DrawableImage* readbackList_ = nullptr;
    Lock queueLock_;
    Ptr<DrawableQueueExecutor> executor_;
    // One flush at a time: the executor's event belongs to the thread that pushed it.
    Lock flushLock_;
    DrawableCommandPageList filling_;
    DrawableCommandPageList ready_;
    DrawableCommandPageList pending_;
    DrawableCommandPageList freePages_;
    uint32_t recordedCommands_ = 0;
    // Pages out of the free list (filling, ready, pending or executing) now and at most since
    // the last service, the last services' peaks, and how many free pages to keep.
    uint32_t pagesInUse_ = 0;
    uint32_t peakInUse_ = 0;
    uint32_t peakHistory_[kPageHistory] = {};
    uint32_t historyAt_ = 0;
    uint32_t keepPages_ = kMinFreePages;
    uint64_t pagesAllocated_ = 0;
};

} // namespace Render
} // namespace Rediduduv
