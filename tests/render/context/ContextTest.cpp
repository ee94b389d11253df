// The render context with a real render thread: copy-on-write visibility, snapshot order and
// the shutdown hand-shakes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "support/fakes/FakeThreadCommandQueue.h"
#include "support/render/RecordingRenderNotifier.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::FakeThreadCommandQueue;
using Rediduduv::Test::RecordingRenderNotifier;

namespace {

// Hands numbered steps between the two threads.
class Baton {
public:
    // Stores the step under the mutex before notifying, so a waiter cannot check the old value and
    // then miss the wake-up. The same lock publishes whatever the posting thread wrote earlier,
    // such as a matrix or an entry in a result vector.
    void Post(int step) {
        std::lock_guard<std::mutex> guard(mutex_);
        step_ = step;
        changed_.notify_all();
    }
    // Returns once the step has reached or passed the one asked for, so a Post that came first is
    // not lost. Steps therefore have to rise: posting 1 after 2 would strand a thread that has yet
    // to wait for 2.
    void WaitFor(int step) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return step_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int step_ = 0;
};

// Reads the version the render side shows, not the one being written. The tests only write
// translations of zero or more, so -1 unambiguously means that the node has no render data yet.
float ShownTx(const TreeNode* node) {
    const NodeData* data = node->GetRenderData();
    return data ? data->GetMatrix().Tx() : -1.0f;
}

// A displayed root with two children that move together. Declare it after its Context, so that it
// is destroyed first and releases its nodes and handle while the context still exists. The handle
// member comes after the root because it is created from it.
struct Tree {
    explicit Tree(Context& context)
        : root(context.CreateRootNode()), a(context.CreateContainerNode()), b(context.CreateContainerNode()),
          handle(DisplayHandle::Create(root)) {
        root->AddChild(a);
        root->AddChild(b);
    }
    ~Tree() {
        a->Release();
        b->Release();
        root->Release();
        handle->Release();
    }
    // Gives both children the same value with no capture in between, so a snapshot in which they
    // differ can only be a partly visible write.
    void Set(float tx) {
        a->SetMatrix(Matrix2x4::Translation(tx, 0));
        b->SetMatrix(Matrix2x4::Translation(tx, 0));
    }

    TreeRoot* root;
    TreeContainer* a;
    TreeContainer* b;
    DisplayHandle* handle;
};

} // namespace

// The batons make the threads alternate strictly, so each NextCapture runs at a known point: after
// the first capture, after an uncaptured write, and after the second capture. The translations
// read are then 1, 1 and 5.
TEST(RenderContextThreads, WritesReachTheRenderThreadOnlyAfterCapture) {
    RecordingRenderNotifier notify;
    Context context(nullptr);
    Tree tree(context);
    Baton toRender, toAdvance;
    std::vector<float> seen;

    std::thread render([&] {
        toRender.WaitFor(1);
        tree.handle->NextCapture(&notify);
        seen.push_back(ShownTx(tree.a));
        toAdvance.Post(1);
        toRender.WaitFor(2);
        tree.handle->NextCapture(&notify);
        seen.push_back(ShownTx(tree.a));
        toAdvance.Post(2);
        toRender.WaitFor(3);
        tree.handle->NextCapture(&notify);
        seen.push_back(ShownTx(tree.a));
        toAdvance.Post(3);
    });

    // Each Post follows the write or capture it announces, and each WaitFor ends before the next
    // write, so the render thread never reads during a change that the test does not intend.
    tree.Set(1);
    context.Capture();
    toRender.Post(1);
    toAdvance.WaitFor(1);
    tree.Set(5); // written, not captured
    toRender.Post(2);
    toAdvance.WaitFor(2);
    context.Capture();
    toRender.Post(3);
    toAdvance.WaitFor(3);
    render.join();

    EXPECT_EQ(seen, (std::vector<float>{1, 1, 5}));
    EXPECT_FLOAT_EQ(tree.a->GetReadOnlyData()->GetMatrix().Tx(), 5.0f);
    notify.ReleaseContexts(); // the render side goes first, as a HAL shutting down would
}

// Runs both threads freely and counts violations instead of failing on the render thread. Frame 3,
// for example, writes 5 and then 6 before its capture; seeing 5 would raise the odd count, and
// seeing 6 on one child with 4 on the other would raise the torn count.
TEST(RenderContextThreads, RenderThreadSeesWholeSnapshotsInOrder) {
    RecordingRenderNotifier notify;
    Context context(nullptr);
    Tree tree(context);
    constexpr int kFrames = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, odd{0}, backwards{0};
    std::atomic<float> last{0};

    std::thread render([&] {
        float previous = 0;
        while (!stop.load()) {
            if (!tree.handle->NextCapture(&notify))
                break;
            float a = ShownTx(tree.a), b = ShownTx(tree.b);
            // The -1 of a node without render data must be left out: it is below the starting
            // value 0 and would count as both odd and backwards.
            if (a < 0)
                continue; // nothing taken yet
            torn += a != b;
            odd += int(a) % 2 != 0;
            backwards += a < previous;
            previous = a;
            last.store(a);
            std::this_thread::yield();
        }
    });

    for (int frame = 1; frame <= kFrames; ++frame) {
        tree.Set(float(2 * frame - 1)); // overwritten before capture: never shown
        tree.Set(float(2 * frame));
        context.Capture();
        if (frame % 64 == 0)
            std::this_thread::yield();
    }
    // Stopping earlier could leave the last captures untaken and make the id checks below fail.
    // The exact float comparison works because 4000 and the smaller whole numbers are represented
    // exactly.
    while (last.load() != float(2 * kFrames))
        std::this_thread::yield();
    stop = true;
    render.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    std::vector<uint64_t> ids;
    for (const auto& applied : notify.AppliedSnapshots())
        ids.push_back(applied.snapshotId);
    // Ids must be consecutive, not merely rising: when several captures queue up, each one is
    // still applied. Ids start at 1, so the last equals the number of frames.
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
    EXPECT_EQ(ids.back(), uint64_t(kFrames));
    // Finished snapshots are released by the capturing side, so one more capture is needed before
    // the counts can drop.
    context.Capture();
    EXPECT_LE(context.GetFinishedCount() + context.GetDisplayingCount(), 1u)
        << "older snapshots were released";
    notify.ReleaseContexts();
}

TEST(RenderContextThreads, ShutdownWithWaitReturnsOnceTheRenderThreadReleased) {
    RecordingRenderNotifier notify(nullptr, true);
    Context context(nullptr);
    Tree tree(context);
    // Makes sure that a snapshot is on display before shutdown starts; otherwise there might be no
    // render data to release and the count of three would not hold.
    std::atomic<bool> shownOnce{false};
    std::atomic<bool> ended{false};

    std::thread render([&] {
        // The loop keeps calling NextCapture, which lets the waiting shutdown finish. It ends when
        // the call returns false because the display is gone.
        while (tree.handle->NextCapture(&notify)) {
            if (tree.handle->GetRoot() && tree.root->GetRenderData())
                shownOnce = true;
            std::this_thread::yield();
        }
        ended = true;
    });
    context.Capture();
    while (!shownOnce.load())
        std::this_thread::yield();

    context.ShutdownRendering(true);
    EXPECT_TRUE(context.IsShutdownComplete());
    EXPECT_EQ(notify.DetachCount(), 1);
    EXPECT_EQ(notify.Released().size(), 3u) << "root and both children had render data";
    EXPECT_EQ(tree.handle->GetState(), DisplayHandle::kReleased);
    render.join();
    EXPECT_TRUE(ended.load());
}

// After its single NextCapture the render thread only drains the queue, so the waiting shutdown
// depends on a command it pushes there.
TEST(RenderContextThreads, ShutdownWithWaitIsServicedThroughTheCommandQueue) {
    FakeThreadCommandQueue queue;
    RecordingRenderNotifier notify(&queue);
    Context context(nullptr);
    Tree tree(context);
    Baton toAdvance;
    std::atomic<bool> done{false};

    // A render thread that displays once, then only runs its command queue.
    std::thread render([&] {
        tree.handle->NextCapture(&notify);
        toAdvance.Post(1);
        while (!done.load()) {
            queue.RunPending();
            std::this_thread::yield();
        }
        queue.RunPending();
    });
    context.Capture();
    toAdvance.WaitFor(1);

    context.ShutdownRendering(true);
    EXPECT_TRUE(context.IsShutdownComplete());
    EXPECT_GE(queue.pushed.load(), 1);
    // Set only after the shutdown has returned, since the render thread must keep draining the
    // queue until then. The last RunPending picks up commands pushed after the final pass of the
    // loop.
    done = true;
    render.join();
    EXPECT_FALSE(tree.handle->NextCapture(&notify));
}

TEST(RenderContextThreads, ShutdownWithoutWaitLeavesTheReleaseToTheNextCapture) {
    RecordingRenderNotifier notify;
    Context context(nullptr);
    Tree tree(context);
    Baton toRender, toAdvance;
    // Starts as true so that the false expected below must come from NextCapture. A plain bool is
    // enough, because it is read only after the join.
    bool afterShutdown = true;

    std::thread render([&] {
        tree.handle->NextCapture(&notify);
        toAdvance.Post(1);
        toRender.WaitFor(1);
        afterShutdown = tree.handle->NextCapture(&notify);
        toAdvance.Post(2);
    });
    context.Capture();
    toAdvance.WaitFor(1);

    context.ShutdownRendering(false);
    EXPECT_FALSE(context.IsShutdownComplete()) << "the render thread still holds the display";
    // Capturing is refused as soon as shutdown has begun, even while the display is still held.
    EXPECT_EQ(context.Capture(), -1);
    toRender.Post(1);
    toAdvance.WaitFor(2);
    render.join();

    EXPECT_FALSE(afterShutdown);
    EXPECT_TRUE(context.IsShutdownComplete());
    EXPECT_EQ(tree.handle->GetRoot(), nullptr);
}
