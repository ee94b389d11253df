// The movie's load queues: id order shared by both lists, holders kept until prepared and
// finished, deliveries that queue or cancel loads, and a bounded wait for cancelled loads that
// never end.
#include <gtest/gtest.h>

#include <functional>

#include "rir/load/queue/LoadQueue.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

class LoadQueueTestHolder : public ThreadedLoadHolder {
public:
    LoadQueueTestHolder() : request_(new LoadQueueEntry()) {}
    ~LoadQueueTestHolder() override { delete request_; }
    LoadQueueEntry* GetRequest() const override { return request_; }
    bool IsPrepared() const override { return prepared; }
    bool IsLoadFinished() const override {
        const bool done = finished || (cancelled && endsOnCancel);
        if (done && onFinish) {
            // Once, as a delivery would.
            auto run = std::move(onFinish);
            onFinish = nullptr;
            run();
        }
        return done;
    }
    void Cancel() override { cancelled = true; }

    bool prepared = true;
    bool finished = false;
    bool cancelled = false;
    bool endsOnCancel = true;
    // Run when the load is found finished (the delivery's script).
    mutable std::function<void()> onFinish;

private:
    LoadQueueEntry* request_;
};

struct LoadQueueRecorder : LoadQueue::RequestHandler {
    void ProcessLoadRequest(LoadQueueEntry* request) override { ids.push_back(request->GetId()); }
    std::vector<uint32_t> ids;
};

} // namespace

TEST(LoadQueue, BothListsShareOneIdCounter) {
    LoadQueue queue;
    EXPECT_EQ(queue.AddEntry(new LoadQueueEntry()), 1u);
    Ptr<LoadQueueTestHolder> holder = MakePtr<LoadQueueTestHolder>();
    EXPECT_EQ(queue.AddHolder(holder), 2u);
    EXPECT_EQ(holder->GetRequest()->GetId(), 2u);
    EXPECT_EQ(queue.AddEntry(new LoadQueueEntry()), 3u);
    LoadQueueRecorder recorder;
    queue.Process(&recorder);
    EXPECT_EQ(recorder.ids, (std::vector<uint32_t>{1, 3}));
}

TEST(LoadQueue, HoldersLeaveOnlyWhenAllArePreparedAndTheirLoadFinished) {
    LoadQueue queue;
    Ptr<LoadQueueTestHolder> a = MakePtr<LoadQueueTestHolder>();
    Ptr<LoadQueueTestHolder> b = MakePtr<LoadQueueTestHolder>();
    queue.AddHolder(a);
    queue.AddHolder(b);
    a->finished = true;
    b->prepared = false;
    queue.Process(nullptr);
    EXPECT_EQ(queue.GetHolderCount(), 2u);
    b->prepared = true;
    queue.Process(nullptr);
    EXPECT_EQ(queue.GetHolderCount(), 1u);
    b->finished = true;
    queue.Process(nullptr);
    EXPECT_EQ(queue.GetHolderCount(), 0u);
}

TEST(LoadQueue, CancelDoesNotWaitForeverForALoadThatNeverEnds) {
    LoadQueue queue;
    queue.SetCancelWaitLimitMs(0);
    Ptr<LoadQueueTestHolder> stuck = MakePtr<LoadQueueTestHolder>();
    stuck->endsOnCancel = false;
    Ptr<LoadQueueTestHolder> polite = MakePtr<LoadQueueTestHolder>();
    queue.AddHolder(stuck);
    queue.AddHolder(polite);
    queue.AddEntry(new LoadQueueEntry());
    queue.CancelAll(nullptr);
    EXPECT_TRUE(stuck->cancelled);
    EXPECT_TRUE(polite->cancelled);
    EXPECT_TRUE(queue.IsEmpty());
    // The task's own reference keeps the dropped holder usable.
    EXPECT_EQ(stuck->GetRefCount(), 1);
}

TEST(LoadQueue, ADeliveryMayQueueLoadsOrCancelThemAll) {
    LoadQueue queue;
    Ptr<LoadQueueTestHolder> first = MakePtr<LoadQueueTestHolder>();
    Ptr<LoadQueueTestHolder> second = MakePtr<LoadQueueTestHolder>();
    queue.AddHolder(first);
    queue.AddHolder(second);
    first->finished = true;
    // A load started by the delivery's script is kept, however far the list has grown.
    first->onFinish = [&] {
        for (int i = 0; i < 40; ++i)
            queue.AddHolder(MakePtr<LoadQueueTestHolder>().Get());
    };
    queue.Process(nullptr);
    EXPECT_EQ(queue.GetHolderCount(), 41u);
    EXPECT_EQ(first->GetRefCount(), 1);

    // A delivery that cancels everything leaves only what it queued afterwards; the holder that
    // ran it (held by the queue alone) lives until it has returned.
    LoadQueue other;
    Ptr<LoadQueueTestHolder> canceller = MakePtr<LoadQueueTestHolder>();
    Ptr<LoadQueueTestHolder> waiting = MakePtr<LoadQueueTestHolder>();
    Ptr<LoadQueueTestHolder> requeued = MakePtr<LoadQueueTestHolder>();
    other.AddHolder(canceller);
    other.AddHolder(waiting);
    canceller->finished = true;
    canceller->onFinish = [&] {
        other.CancelAll(nullptr);
        other.AddHolder(requeued);
    };
    canceller.Clear();
    other.Process(nullptr);
    EXPECT_TRUE(waiting->cancelled);
    EXPECT_EQ(other.GetHolderCount(), 1u);
    EXPECT_EQ(requeued->GetRefCount(), 2);
}

// A quit under way (StopAll, from the quit watch's thread) while a delivery runs: the rest of the
// finished loads are not delivered, queued requests are not started, every holder is cancelled
// and dropped at once, and a cancel waits for none of them.
TEST(LoadQueue, AfterStopAllNothingIsStartedOrDeliveredAndNothingWaited) {
    LoadQueue queue;
    LoadQueueRecorder recorder;
    std::vector<Ptr<LoadQueueTestHolder>> holders;
    int delivered = 0;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(MakePtr<LoadQueueTestHolder>());
        holders.back()->finished = true;
        holders.back()->endsOnCancel = false; // a load that would never notice the cancel
        holders.back()->onFinish = [&] {
            ++delivered;
            LoadQueue::StopAll(); // the quit request arrives during the first delivery
            queue.AddEntry(new LoadQueueEntry());
        };
        queue.AddHolder(holders.back());
    }
    queue.AddEntry(new LoadQueueEntry());
    queue.Process(&recorder);
    EXPECT_EQ(delivered, 1);
    // The request queued before the quit (after the four holders) was started first.
    EXPECT_EQ(recorder.ids, std::vector<uint32_t>{5});
    EXPECT_TRUE(queue.IsEmpty());
    for (size_t i = 1; i < holders.size(); ++i) {
        EXPECT_TRUE(holders[i]->cancelled) << i;
        EXPECT_EQ(holders[i]->GetRefCount(), 1) << i;
    }
    // Later requests and holders go without a start, a delivery or a wait (the limit is 5 s).
    Ptr<LoadQueueTestHolder> late = MakePtr<LoadQueueTestHolder>();
    late->endsOnCancel = false;
    queue.AddHolder(late);
    queue.AddEntry(new LoadQueueEntry());
    queue.Process(&recorder);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(late->cancelled);
    queue.AddHolder(late);
    queue.CancelAll(nullptr);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(recorder.ids, std::vector<uint32_t>{5});
    LoadQueue::StopAll(false);
}
