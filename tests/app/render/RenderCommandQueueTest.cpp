// The render command queue: mode resolution, single-threaded execution, the ring's wrap rule,
// ordering and exactly-once execution under several posting threads, waiting posters, and the
// release of every poster when the queue stops.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "app/render/RTCommandQueue.h"
#include "kernel/thread/Thread.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;

namespace {

// Counts live copies, so a command moved or destroyed the wrong number of times shows.
struct Tracked {
    // Shared by every test in the process, so each check for zero relies on all earlier copies
    // being gone too, including those stored inside queued commands.
    static std::atomic<int> live;
    int value = 0;
    explicit Tracked(int v = 0) : value(v) { live.fetch_add(1); }
    Tracked(const Tracked& o) : value(o.value) { live.fetch_add(1); }
    // A move also counts up, because the moved-from object still runs its destructor and counts
    // down.
    Tracked(Tracked&& o) noexcept : value(o.value) { live.fetch_add(1); }
    ~Tracked() { live.fetch_sub(1); }
};
std::atomic<int> Tracked::live{0};

// Different N values give commands of different sizes, so the mixed-size test does not fill the
// ring in even steps.
template <size_t N> struct Payload { std::array<uint8_t, N> bytes{}; };

// Spins (yielding) until the condition holds; false after about five seconds.
template <class F> bool QueueTestWaitFor(F&& condition) {
    for (int i = 0; i < 5000000; ++i) {
        if (condition())
            return true;
        std::this_thread::yield();
    }
    // One last look, in case the condition became true during the final yield.
    return condition();
}

class Target {
public:
    void Note(int poster, int seq) {
        std::lock_guard<std::mutex> guard(mutex);
        runs.push_back({poster, seq});
    }
    // The Tracked argument is ignored here; it is passed so that the queued command has to store a
    // copy, which the live count can follow.
    void NoteTracked(int poster, int seq, const Tracked&) { Note(poster, seq); }
    template <size_t N> void NoteSized(int poster, int seq, Payload<N>, const Tracked&) { Note(poster, seq); }
    // Records poster -1, which no test uses as a real poster number, so these runs can be told
    // apart from posted notes.
    int Add(int a, int b) {
        Note(-1, a);
        return a + b;
    }
    void Count() { count.fetch_add(1); }
    // Blocks the render side until Open.
    void Gate() {
        // The wait gives up the mutex while blocked, so Open and WaitEntered can still take it.
        // The gate never closes again once opened.
        std::unique_lock<std::mutex> lock(mutex);
        gateEntered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return gateOpen; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return gateEntered; });
    }
    std::vector<std::pair<int, int>> Runs() {
        std::lock_guard<std::mutex> guard(mutex);
        return runs;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> runs;
    std::atomic<int> count{0};
    bool gateEntered = false;
    bool gateOpen = false;
};

// Plays the render thread: takes and runs commands until the queue stops and is empty.
class QueueLoop {
public:
    explicit QueueLoop(RTCommandQueue& queue) : queue_(queue) {
        // Started in the constructor body rather than the initializer list: ready_ is declared
        // after thread_, and the lambda must not touch it before it is constructed.
        thread_ = std::thread([this] {
            queue_.SetRenderThreadId(GetCurrentThreadId());
            ready_.store(true);
            RTCommandQueue::CommandBuffer buffer;
            while (queue_.PopCommand(&buffer))
                queue_.ExecuteCommand(buffer.Get());
        });
        // Returning only after ready_ is set means the render thread id is already registered when
        // a test makes its first post.
        while (!ready_.load())
            std::this_thread::yield();
    }
    ~QueueLoop() { Stop(); }
    // May be called more than once: after the join the thread is no longer joinable, so the
    // destructor then does nothing. The stop has to come before the join, since the loop ends only
    // when PopCommand returns false.
    void Stop() {
        if (thread_.joinable()) {
            queue_.SetStopping();
            thread_.join();
        }
    }

private:
    // Held by reference, so the queue must outlive the loop; the tests declare the queue first for
    // that reason.
    RTCommandQueue& queue_;
    std::thread thread_;
    std::atomic<bool> ready_{false};
};

using SmallCommand = RTCommandMF<Target, int, int, const Tracked&>;

// Rounds up to a multiple of 16: 40 becomes 55 & ~15 = 48, while 48 stays 48.
uint32_t QueueTestRounded(size_t size) {
    return uint32_t((size + 15) & ~size_t(15));
}

// Posts async commands of one size from this thread until the ring's end is reached; returns
// how many were posted. Nothing takes them meanwhile.
int QueueTestFill(RTCommandQueue& queue, Target& target, int poster) {
    const uint32_t e = QueueTestRounded(sizeof(SmallCommand));
    // The division rounds down, so any remainder smaller than one command stays free at the end.
    // One more post would have to wait, and with no reader this thread would hang.
    int n = int(RTCommandQueue::kCapacity / e);
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(queue.PostCall(&target, &Target::NoteTracked, poster, i, Tracked(i)));
    return n;
}

bool QueueTestPopRun(RTCommandQueue& queue) {
    RTCommandQueue::CommandBuffer buffer;
    if (!queue.TryPopCommand(&buffer))
        return false;
    queue.ExecuteCommand(buffer.Get());
    return true;
}

} // namespace

TEST(RenderCommandQueue, ResolvesThreadingMode) {
    // The expected results show that 0x1000 does not change the outcome: 0x1001 acts like 1 and
    // 0x1002 like 2. Mode 1 is single-threaded even with 8 processors, mode 2 only with one, and 0
    // and 7 are not.
    struct Case {
        uint32_t mode;
        uint32_t processors;
        bool single;
    } cases[] = {
        {0, 1, false},     {1, 8, true},      {2, 1, true},       {2, 2, false},
        {0x1001, 8, true}, {0x1002, 1, true}, {0x1000, 1, false}, {7, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RTCommandQueue::ResolveSingleThreaded(c.mode, c.processors), c.single)
            << "mode " << c.mode << " processors " << c.processors;
}

TEST(RenderCommandQueue, SingleThreadedOwnerRunsCallsAtOnce) {
    RTCommandQueue queue(RTCommandQueue::kModeSingle);
    ASSERT_TRUE(queue.IsSingleThreaded());
    // Makes the test thread the owner, which is what lets the calls below run inline instead of
    // going into the ring.
    queue.SetRenderThreadId(GetCurrentThreadId());
    Target target;

    EXPECT_TRUE(queue.PostCall(&target, &Target::Count));
    EXPECT_EQ(target.count.load(), 1);
    int sum = 0;
    EXPECT_TRUE(queue.SendCallResult(&sum, &target, &Target::Add, 2, 3));
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(queue.GetWriteOffset(), 0u); // the ring was never touched

    // Other threads' posts wait in the ring for the owner, waiting ones too.
    std::thread other([&] { EXPECT_TRUE(queue.PostCall(&target, &Target::Count)); });
    other.join();
    EXPECT_EQ(target.count.load(), 1);
    const uint32_t first = queue.GetWriteOffset();
    EXPECT_GT(first, 0u);
    int product = 0;
    std::thread waiter([&] { EXPECT_TRUE(queue.SendCallResult(&product, &target, &Target::Add, 4, 6)); });
    // Waits until the second command is in the ring as well; otherwise ExecutePending could find
    // just one. It must also run before the join, because the waiter returns only once its command
    // has been executed.
    ASSERT_TRUE(QueueTestWaitFor([&] { return queue.GetWriteOffset() > first; }));
    EXPECT_EQ(queue.ExecutePending(), 2u);
    waiter.join();
    EXPECT_EQ(target.count.load(), 2);
    EXPECT_EQ(product, 10);
    EXPECT_EQ(queue.GetReadOffset(), 0u);
    EXPECT_EQ(queue.GetWriteOffset(), 0u);
}

TEST(RenderCommandQueue, WrapsToTheStartWhenTheEndHasNoRoom) {
    RTCommandQueue queue(RTCommandQueue::kModeMulti);
    Target target;
    const uint32_t e = QueueTestRounded(sizeof(SmallCommand));
    ASSERT_NE(RTCommandQueue::kCapacity % e, 0u) << "the test needs a ring that does not end on a command";
    // Commands 0 to n-1 now fill the ring from offset 0 to n * e, and the remainder behind them is
    // too short for another.
    int n = QueueTestFill(queue, target, 0);
    EXPECT_EQ(queue.GetWriteOffset(), uint32_t(n) * e);

    // The read offset equals the command's size: not strictly more, so the poster waits.
    ASSERT_TRUE(QueueTestPopRun(queue));
    std::thread poster([&] { EXPECT_TRUE(queue.PostCall(&target, &Target::NoteTracked, 0, n, Tracked(n))); });
    // Popping before the poster is really waiting would let it find room straight away, and the
    // waiting case would go untested.
    ASSERT_TRUE(QueueTestWaitFor([&] { return queue.GetWaitingWriterCount() == 1; }));
    EXPECT_EQ(queue.GetWriteOffset(), uint32_t(n) * e);

    // One more taken: the command goes to offset 0 and the data now ends at the wrap end.
    ASSERT_TRUE(QueueTestPopRun(queue));
    poster.join();
    // With two commands taken the read offset is 2 * e, strictly more than the e bytes needed, so
    // the new command occupies 0 to e.
    EXPECT_EQ(queue.GetWriteOffset(), e);
    EXPECT_EQ(queue.GetWrapEnd(), uint32_t(n) * e);

    // The reader jumps from the wrap end to 0, then the emptied ring starts over at 0.
    for (int i = 2; i < n; ++i)
        ASSERT_TRUE(QueueTestPopRun(queue));
    EXPECT_EQ(queue.GetReadOffset(), 0u);
    EXPECT_EQ(queue.GetWrapEnd(), 0u);
    // This is command n, the one stored at offset 0 after the wrap.
    ASSERT_TRUE(QueueTestPopRun(queue));
    EXPECT_FALSE(QueueTestPopRun(queue));
    EXPECT_EQ(queue.GetReadOffset(), 0u);
    EXPECT_EQ(queue.GetWriteOffset(), 0u);

    std::vector<std::pair<int, int>> runs = target.Runs();
    ASSERT_EQ(runs.size(), size_t(n) + 1);
    for (int i = 0; i <= n; ++i)
        EXPECT_EQ(runs[i].second, i);
    EXPECT_EQ(Tracked::live.load(), 0);
}

TEST(RenderCommandQueue, SeveralPostersKeepTheirOrderAndEachCommandRunsOnce) {
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 3000;
    RTCommandQueue queue(RTCommandQueue::kModeMulti);
    Target target;
    std::atomic<int> badResults{0};
    {
        // Lives in an inner scope so that its destructor drains the queue and joins the thread
        // before the results are checked.
        QueueLoop loop(queue);
        std::vector<std::thread> posters;
        for (int p = 0; p < kPosters; ++p) {
            posters.emplace_back([&, p] {
                for (int i = 0; i < kPerPoster; ++i) {
                    bool ok = true;
                    // Adding p shifts the pattern, so at the same i the four posters use different
                    // commands. Each poster goes through every case 600 times, so a fifth of its
                    // calls wait.
                    switch ((i + p) % 5) {
                    case 0:
                        ok = queue.PostCall(&target, &Target::NoteSized<8>, p, i, Payload<8>(), Tracked(i));
                        break;
                    case 1:
                        ok = queue.PostCall(&target, &Target::NoteSized<200>, p, i, Payload<200>(),
                                            Tracked(i));
                        break;
                    case 2:
                        ok = queue.PostCall(&target, &Target::NoteSized<400>, p, i, Payload<400>(),
                                            Tracked(i));
                        break;
                    case 3:
                        ok = queue.PostCall(&target, &Target::NoteTracked, p, i, Tracked(i));
                        break;
                    default:
                        // A waiting call: it has run when it returns.
                        ok = queue.SendCall(&target, &Target::NoteSized<96>, p, i, Payload<96>(), Tracked(i));
                        break;
                    }
                    if (!ok)
                        badResults.fetch_add(1);
                }
            });
        }
        for (std::thread& t : posters)
            t.join();
    }
    EXPECT_EQ(badResults.load(), 0);
    std::vector<std::pair<int, int>> runs = target.Runs();
    ASSERT_EQ(runs.size(), size_t(kPosters * kPerPoster));
    // Holds the next expected number per poster. A lost, repeated or reordered command breaks the
    // match, while the interleaving between posters stays free.
    std::vector<int> next(kPosters, 0);
    for (const auto& [poster, seq] : runs) {
        ASSERT_GE(poster, 0);
        ASSERT_EQ(seq, next[poster]) << "poster " << poster;
        ++next[poster];
    }
    EXPECT_EQ(Tracked::live.load(), 0);
    EXPECT_EQ(queue.GetReadOffset(), 0u);
    EXPECT_EQ(queue.GetWriteOffset(), 0u);
}

TEST(RenderCommandQueue, StoppingReleasesPostersWaitingForRoom) {
    RTCommandQueue queue(RTCommandQueue::kModeMulti);
    Target target;
    QueueLoop loop(queue);
    ASSERT_TRUE(queue.PostCall(&target, &Target::Gate));
    // Once the gate has been entered its command has left the ring, so the fill below starts with
    // an empty ring and a reader that takes nothing.
    ASSERT_TRUE(target.WaitEntered());
    int accepted = QueueTestFill(queue, target, 0);

    std::atomic<int> refused{0};
    std::thread waiting([&] {
        if (!queue.SendCall(&target, &Target::NoteTracked, 1, 0, Tracked(0)))
            refused.fetch_add(1);
    });
    std::thread async([&] {
        if (!queue.PostCall(&target, &Target::NoteTracked, 2, 0, Tracked(0)))
            refused.fetch_add(1);
    });
    // Both posters must be blocked before the stop. The gate is still closed, so no room can
    // appear and only the stop can release them.
    ASSERT_TRUE(QueueTestWaitFor([&] { return queue.GetWaitingWriterCount() == 2; }));
    queue.SetStopping();
    waiting.join();
    async.join();
    EXPECT_EQ(refused.load(), 2);
    EXPECT_FALSE(queue.PostCall(&target, &Target::Count));

    // What was accepted before the stop still runs, once.
    target.Open();
    // The gate has to be open by now, because this joins the thread that was blocked in it.
    loop.Stop();
    std::vector<std::pair<int, int>> runs = target.Runs();
    // Gate does not add to the runs, so only the filling commands are counted.
    ASSERT_EQ(runs.size(), size_t(accepted));
    for (const auto& run : runs)
        EXPECT_EQ(run.first, 0);
    EXPECT_EQ(target.count.load(), 0);
    EXPECT_EQ(Tracked::live.load(), 0);
}

TEST(RenderCommandQueue, DroppedWaitingCommandReleasesItsPoster) {
    RTCommandQueue queue(RTCommandQueue::kModeMulti);
    Target target;
    // Starts at -1 so that a refused call, stored as 0, differs from one that never returned.
    std::atomic<int> result{-1};
    std::thread poster(
        [&] { result.store(queue.SendCall(&target, &Target::NoteTracked, 0, 0, Tracked(0))); });
    // The command must be in the ring before the stop; a post arriving later would be refused and
    // leave nothing to discard.
    ASSERT_TRUE(QueueTestWaitFor([&] { return queue.GetWriteOffset() != 0; }));
    queue.SetStopping();
    EXPECT_EQ(queue.DiscardPending(), 1u);
    poster.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(target.Runs().empty());
    EXPECT_EQ(Tracked::live.load(), 0);
}

TEST(RenderCommandQueue, RenderThreadNeverWaitsForItself) {
    RTCommandQueue queue(RTCommandQueue::kModeMulti);
    Target target;
    QueueLoop loop(queue);
    struct SelfPoster {
        RTCommandQueue* queue;
        Target* target;
        int sum = 0;
        bool sent = false;
        int refused = 0;
        void Run() {
            // Runs on the render thread itself, so waiting for another thread to execute Add would
            // never end.
            sent = queue->SendCallResult(&sum, target, &Target::Add, 20, 22);
            // Far more than the ring holds while this command keeps the render thread busy.
            for (int i = 0; i < 400; ++i)
                if (!queue->PostCall(target, &Target::NoteSized<400>, 7, i, Payload<400>(), Tracked(i)))
                    ++refused;
        }
    } self{&queue, &target};
    // The waiting call returns after Run has finished, so the fields of self can be read without a
    // lock.
    ASSERT_TRUE(queue.SendCall(&self, &SelfPoster::Run));
    EXPECT_TRUE(self.sent);
    EXPECT_EQ(self.sum, 42);
    EXPECT_EQ(self.refused, 0);
    loop.Stop();
    size_t mine = 0;
    // Counts poster 7 only, which leaves out the entry Add made under -1. The order of these runs
    // is not checked.
    for (const auto& run : target.Runs())
        mine += run.first == 7;
    EXPECT_EQ(mine, 400u);
    EXPECT_EQ(Tracked::live.load(), 0);
}
