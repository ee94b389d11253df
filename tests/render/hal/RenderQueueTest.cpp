// The render queue and its processor: the ring, preparation as items arrive, emission in
// order, waiting on lock hooks, and items that are not ready at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/hal/RenderQueue.h"
#include "render/hal/RenderQueueProcessor.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Shared by the items and hooks of one test. Since they all append to the same list, the order of
// events across different objects can be compared as one sequence.
struct QueueLog {
    std::vector<std::string> events;
};

// Records prepare and emit calls; the first notReady preparations without waiting answer 1.
class LoggingItem : public RenderQueueItem::Interface {
public:
    // The log is borrowed, so it must outlive the item; the tests declare it first.
    LoggingItem(QueueLog* log, std::string name, int notReady = 0)
        : log_(log), name_(std::move(name)), notReady_(notReady) {}
    // The countdown applies to calls without waiting; a waiting call answers 0 at once. With
    // notReady 1 the first call answers 1 and the next answers 0, whether it waits or not.
    uint32_t Prepare(RenderQueueItem&, RenderQueueProcessor&, bool wait) override {
        log_->events.push_back("prepare " + name_ + (wait ? " wait" : ""));
        if (!wait && notReady_ > 0) {
            --notReady_;
            return 1;
        }
        return 0;
    }
    void EmitToHAL(RenderQueueItem&, RenderQueueProcessor&) override {
        log_->events.push_back("emit " + name_);
    }

private:
    QueueLog* log_;
    std::string name_;
    int notReady_;
};

class LoggingHook : public RenderQueueLockHook {
public:
    // hooks is the record whose bit gets cleared, normally the processor's own; null gives a hook
    // that stays locked.
    LoggingHook(QueueLog* log, RenderQueueHooks* hooks) : log_(log), hooks_(hooks) {}
    // Without a record the hook stays locked, as a faulty hook would.
    void UnlockBuffers() override {
        log_->events.push_back("unlock");
        // Clears bit 0 alone, so the hook has to sit in Hooks[0] for the processor to see it
        // unlocked.
        if (hooks_)
            hooks_->Bits &= ~1u;
    }

private:
    QueueLog* log_;
    RenderQueueHooks* hooks_;
};

// Pushes one item the way a producer does. If the ring is full, the processor must free a slot
// before the second reservation; the item is then committed and prepared straight away. The queue
// keeps the raw pointer, so the item must live until it has been emitted.
void PushItem(RenderQueue& queue, RenderQueueProcessor& processor, RenderQueueItem::Interface* item) {
    RenderQueueItem* slot = queue.ReserveItem();
    if (!slot) {
        processor.ProcessQueue(RenderQueueProcessor::kProcessFull);
        slot = queue.ReserveItem();
    }
    ASSERT_NE(slot, nullptr);
    // The slot is filled in before the commit, since a committed slot is open to the processor.
    slot->pInterface = item;
    queue.CommitItem();
    processor.ProcessQueue(RenderQueueProcessor::kProcessPrepare);
}

} // namespace

TEST(RenderQueue, RingHoldsCapacityLessOne) {
    RenderQueue queue;
    // One slot stays empty to tell a full ring from an empty one, so a ring of 1 could hold
    // nothing and is refused. A ring of 3 holds two items.
    EXPECT_FALSE(queue.Initialize(1));
    EXPECT_EQ(queue.ReserveItem(), nullptr); // no ring yet
    ASSERT_TRUE(queue.Initialize(3));
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(queue.ReserveItem(), nullptr);
        queue.CommitItem();
    }
    EXPECT_TRUE(queue.IsFull());
    EXPECT_EQ(queue.ReserveItem(), nullptr);
    EXPECT_EQ(queue.GetCount(), 2u);
}

TEST(RenderQueueProcessor, PreparesOnPushAndEmitsInOrder) {
    QueueLog log;
    RenderQueue queue;
    ASSERT_TRUE(queue.Initialize(8));
    RenderQueueProcessor processor(nullptr);
    processor.BeginFrame(&queue, 0);
    LoggingItem a(&log, "a"), b(&log, "b");
    PushItem(queue, processor, &a);
    PushItem(queue, processor, &b);
    // With no hook locked, each item is prepared and emitted within its own push, so a is finished
    // before b is even prepared.
    EXPECT_EQ(log.events, (std::vector<std::string>{"prepare a", "emit a", "prepare b", "emit b"}));
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(RenderQueueProcessor, LockedHookHoldsItemsUntilFullOrFlushed) {
    QueueLog log;
    RenderQueue queue;
    ASSERT_TRUE(queue.Initialize(2)); // holds one item
    RenderQueueProcessor processor(nullptr);
    processor.BeginFrame(&queue, 1);
    // The hook gets the processor's own record, so its unlock clears the very bit the processor
    // tests.
    LoggingHook hook(&log, &processor.GetHooks());
    processor.GetHooks().Hooks[0] = &hook;
    // Bit 0 marks Hooks[0] as locked. Items are still prepared, but their emission waits.
    processor.GetHooks().Bits = 1;
    LoggingItem a(&log, "a"), b(&log, "b");
    PushItem(queue, processor, &a);
    EXPECT_EQ(log.events, (std::vector<std::string>{"prepare a"})); // waits for the hook
    PushItem(queue, processor, &b);                                 // full: unlock, emit a, then b
    EXPECT_EQ(log.events, (std::vector<std::string>{"prepare a", "unlock", "emit a", "prepare b", "emit b"}));

    log.events.clear();
    // The unlock during the second push cleared the bit, so it is set again to hold a until the
    // flush.
    processor.GetHooks().Bits = 1;
    PushItem(queue, processor, &a);
    processor.Flush();
    EXPECT_EQ(log.events, (std::vector<std::string>{"prepare a", "unlock", "emit a"}));
}

TEST(RenderQueueProcessor, ItemNotReadyIsPreparedWithWaitingAfterEarlierItemsEmit) {
    QueueLog log;
    RenderQueue queue;
    ASSERT_TRUE(queue.Initialize(8));
    RenderQueueProcessor processor(nullptr);
    processor.BeginFrame(&queue, 1);
    RenderQueueHooks& hooks = processor.GetHooks();
    LoggingHook hook(&log, &hooks);
    hooks.Hooks[0] = &hook;
    hooks.Bits = 1;
    LoggingItem a(&log, "a"), slow(&log, "slow", 1);
    PushItem(queue, processor, &a);
    hooks.Bits = 1;
    // slow answers 1 to the first preparation, so it is prepared again with waiting. Only after
    // that is the hook unlocked and a emitted, keeping a ahead of slow.
    PushItem(queue, processor, &slow);
    // The second preparation succeeds: a is emitted, and slow emits what it has prepared.
    EXPECT_EQ(log.events, (std::vector<std::string>{"prepare a", "prepare slow", "prepare slow wait",
                                                    "unlock", "emit a", "emit slow", "emit slow"}));
}

TEST(RenderQueueProcessor, FlushEmitsPastAHookThatStaysLocked) {
    QueueLog log;
    RenderQueue queue;
    ASSERT_TRUE(queue.Initialize(4));
    RenderQueueProcessor processor(nullptr);
    processor.BeginFrame(&queue, 1);
    RenderQueueHooks& hooks = processor.GetHooks();
    LoggingHook hook(&log, nullptr); // unlocks without clearing its bit
    hooks.Hooks[0] = &hook;
    hooks.Bits = 1;
    LoggingItem a(&log, "a"), b(&log, "b");
    PushItem(queue, processor, &a);
    PushItem(queue, processor, &b);
    EXPECT_EQ(log.events, (std::vector<std::string>{"prepare a", "prepare b"}));
    // The hook is asked to unlock twice and its bit stays set. Flush then emits both items in
    // order all the same, so a stuck hook cannot hold the queue forever.
    processor.Flush();
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"prepare a", "prepare b", "unlock", "unlock", "emit a", "emit b"}));
    EXPECT_TRUE(queue.IsEmpty());
}

namespace {

// Flushes the queue from inside its own first emission, as a nested HAL call may.
class NestedFlushItem : public RenderQueueItem::Interface {
public:
    explicit NestedFlushItem(QueueLog* log) : log_(log) {}
    // The flag is set before the nested Flush. x is still at the head of the queue at that point,
    // so the flush emits it again, and without the flag that would recurse without end.
    void EmitToHAL(RenderQueueItem&, RenderQueueProcessor& processor) override {
        log_->events.push_back(nested_ ? "emit x nested" : "emit x");
        if (!nested_) {
            nested_ = true;
            processor.Flush();
        }
    }

private:
    QueueLog* log_;
    bool nested_ = false;
};

} // namespace

TEST(RenderQueueProcessor, ItemConsumedByANestedFlushIsNotRemovedTwice) {
    QueueLog log;
    RenderQueue queue;
    ASSERT_TRUE(queue.Initialize(8));
    RenderQueueProcessor processor(nullptr);
    processor.BeginFrame(&queue, 1);
    processor.GetHooks().Bits = 1; // hold items until the flush (no hook to unlock)
    NestedFlushItem x(&log);
    LoggingItem y(&log, "y"), z(&log, "z");
    PushItem(queue, processor, &x);
    PushItem(queue, processor, &y);
    // With the bit cleared, the flush can emit at once instead of trying to unlock an empty hook
    // slot.
    processor.GetHooks().Bits = 0;
    processor.Flush();
    // The outer emission of x starts the nested flush, which emits x again and then y, and empties
    // the queue. Back in the outer flush, x must be seen as gone; y appears once. x has no prepare
    // event because it doesn't override Prepare.
    EXPECT_EQ(log.events, (std::vector<std::string>{"prepare y", "emit x", "emit x nested", "emit y"}));
    EXPECT_TRUE(queue.IsEmpty());
    // The ring is intact: the next item goes through normally.
    PushItem(queue, processor, &z);
    EXPECT_EQ(log.events.back(), "emit z");
    EXPECT_TRUE(queue.IsEmpty());
}
