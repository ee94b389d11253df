// The asynchronous sound loader: loads on its worker in queue order, finishes and plays handed
// back by the frame's update, cancelling one requester's entries, and a stop that waits for a
// load in progress.
#include "media/sound/AsyncSoundLoaderImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/thread/SyncEvent.h"

using namespace Rediduduv;

namespace {

struct CallLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

class Requester : public RIr::SoundLoadListener {
public:
    Requester(CallLog* log, std::string name) : log_(log), name_(std::move(name)) {}
    void LoadSound(const String& url, bool streaming) override {
        if (block) {
            entered.Set();
            release.Wait();
            loadDone.store(true);
        }
        log_->Add(name_ + " load " + url.ToCStr() + (streaming ? " streaming" : ""));
    }
    void OnLoadFinished() override { log_->Add(name_ + " finished"); }
    void PlayLoaded(int32_t start, int32_t loops) override {
        log_->Add(name_ + " play " + std::to_string(start) + " " + std::to_string(loops));
    }

    bool block = false;
    SyncEvent entered;
    SyncEvent release;
    std::atomic<bool> loadDone{false};

private:
    CallLog* log_;
    std::string name_;
};

// Waits (bounded) until the worker has finished n loads: a condition, not a time.
bool WaitFinished(Media::AsyncSoundLoaderImpl& loader, size_t n) {
    for (int i = 0; i < 20000 && loader.GetFinishedCount() < n; ++i)
        ThreadSleep(1);
    return loader.GetFinishedCount() >= n;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(AsyncSoundLoader, LoadsFinishInQueueOrderInOneUpdate) {
    CallLog log;
    Requester a(&log, "a"), b(&log, "b");
    Media::AsyncSoundLoaderImpl loader;
    ASSERT_TRUE(loader.Start(Thread::kNoAffinity));
    loader.QueueLoad(&a, String("one.mp3"), false);
    loader.QueueLoad(&b, String("two.mp3"), true);
    ASSERT_TRUE(WaitFinished(loader, 2));
    EXPECT_EQ(log.Take(), (Lines{"a load one.mp3", "b load two.mp3 streaming"}));
    loader.Update();
    EXPECT_EQ(log.Take(), (Lines{"a finished", "b finished"}));
    loader.Update();
    EXPECT_TRUE(log.Take().empty());
    loader.Stop();
    EXPECT_FALSE(loader.IsRunning());
}

TEST(AsyncSoundLoader, APlayQueuedWithItsLoadIsDeliveredFirst) {
    CallLog log;
    Requester a(&log, "a");
    Media::AsyncSoundLoaderImpl loader;
    loader.QueueLoad(&a, String("s.mp3"), false);
    loader.QueuePlay(&a, 250, 2);
    loader.Update(); // the worker has not run: the play goes now, before the finish
    EXPECT_EQ(log.Take(), (Lines{"a play 250 2"}));
    ASSERT_TRUE(loader.Start(Thread::kNoAffinity));
    ASSERT_TRUE(WaitFinished(loader, 1));
    loader.QueuePlay(&a, 0, 1);
    loader.Update(); // finishes come before plays
    EXPECT_EQ(log.Take(), (Lines{"a load s.mp3", "a finished", "a play 0 1"}));
}

TEST(AsyncSoundLoader, CancelRemovesOnlyThatRequestersEntries) {
    CallLog log;
    Requester a(&log, "a"), b(&log, "b");
    Media::AsyncSoundLoaderImpl loader;
    loader.QueueLoad(&a, String("a.mp3"), false);
    loader.QueueLoad(&b, String("b.mp3"), false);
    loader.QueuePlay(&a, 0, 1);
    loader.QueuePlay(&b, 0, 1);
    loader.CancelRequests(&a);
    EXPECT_EQ(loader.GetPendingCount(), 1u);
    EXPECT_EQ(loader.GetPlayCount(), 1u);
    ASSERT_TRUE(loader.Start(Thread::kNoAffinity));
    ASSERT_TRUE(WaitFinished(loader, 1));
    loader.QueueLoad(&a, String("again.mp3"), false);
    ASSERT_TRUE(WaitFinished(loader, 2));
    loader.CancelRequests(&a); // its unreported finish goes
    EXPECT_EQ(loader.GetFinishedCount(), 1u);
    loader.Update();
    EXPECT_EQ(log.Take(), (Lines{"b load b.mp3", "a load again.mp3", "b finished", "b play 0 1"}));
}

TEST(AsyncSoundLoader, StopWaitsForALoadInProgress) {
    CallLog log;
    Requester a(&log, "a");
    a.block = true;
    Media::AsyncSoundLoaderImpl loader;
    ASSERT_TRUE(loader.Start(Thread::kNoAffinity));
    Ptr<Thread> worker = loader.GetWorker();
    loader.QueueLoad(&a, String("slow.mp3"), false);
    ASSERT_TRUE(a.entered.Wait());
    std::atomic<bool> loadDoneWhenStopped{false};
    std::thread stopper([&] {
        loader.Stop();
        loadDoneWhenStopped.store(a.loadDone.load());
    });
    a.release.Set();
    stopper.join();
    EXPECT_TRUE(loadDoneWhenStopped.load());
    EXPECT_TRUE(worker->IsFinished());
    // Stop empties the queues: the finished load is never reported.
    EXPECT_EQ(loader.GetFinishedCount(), 0u);
    loader.Update();
    EXPECT_EQ(log.Take(), (Lines{"a load slow.mp3"}));
}

TEST(AsyncSoundLoader, TheInstanceIsInstalledForTheScriptSide) {
    Media::AsyncSoundLoaderImpl* loader = Media::AsyncSoundLoaderImpl::GetInstance();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(RIr::AsyncSoundLoader::GetInstance(), loader);
    EXPECT_EQ(Media::AsyncSoundLoaderImpl::GetInstance(), loader);
}

// A requester cancelled (and so free to go) while the worker holds a batch with it: the worker
// must not load for it afterwards. The worker is held just after taking the batch; a cancel
// that returned while it was held would let the load reach a gone requester.
TEST(AsyncSoundLoader, ACancelWaitsForABatchAlreadyTaken) {
    struct Watched : RIr::SoundLoadListener {
        void LoadSound(const String&, bool) override {
            if (gone.load())
                loadedAfterGone.store(true);
        }
        void OnLoadFinished() override {}
        void PlayLoaded(int32_t, int32_t) override {}
        std::atomic<bool> gone{false};
        std::atomic<bool> loadedAfterGone{false};
    } a, b;
    Media::AsyncSoundLoaderImpl loader;
    SyncEvent taken;
    std::atomic<bool> cancelReturned{false};
    loader.SetBatchTakenHook([&] {
        taken.Set();
        // Long enough for a cancel that does not wait to return; a waiting one cannot.
        for (int i = 0; i < 500 && !cancelReturned.load(); ++i)
            ThreadSleep(2);
    });
    ASSERT_TRUE(loader.Start(Thread::kNoAffinity));
    loader.QueueLoad(&a, String("a.mp3"), false);
    loader.QueueLoad(&b, String("b.mp3"), false);
    ASSERT_TRUE(taken.Wait(20000));
    std::thread canceller([&] {
        loader.CancelRequests(&b);
        b.gone.store(true);
        cancelReturned.store(true);
    });
    canceller.join();
    ASSERT_TRUE(WaitFinished(loader, 1));
    EXPECT_FALSE(b.loadedAfterGone.load());
    EXPECT_EQ(loader.GetFinishedCount(), 1u); // a's; b's went with the cancel
    loader.Stop();
}
