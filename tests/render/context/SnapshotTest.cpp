/*
 * Runs the capturing side and the render side of a context on one thread, so the state can be
 * checked between any two steps. Node writes collect in the current snapshot, Capture closes it
 * under a numbered id, and NextCapture applies the queued snapshots and reports to the notifier. A
 * snapshot replaced on display counts as finished and is released by a following Capture, which is
 * why several tests alternate the two calls before they look at reused memory. The later tests
 * cover shutdown, handles that outlive their context, and capture listeners.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "support/render/RecordingRenderNotifier.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::RecordingRenderNotifier;

namespace {

Matrix2x4 Translation(float x) {
    return Matrix2x4::Translation(x, 0);
}

// A context with a displayed root; the render side runs on the test thread.
struct SnapshotFixture : ::testing::Test {
    // The notifier is declared before the context and so is destroyed after it.
    RecordingRenderNotifier notify{nullptr, true};
    Context context{nullptr};
    TreeRoot* root = context.CreateRootNode();
    DisplayHandle* handle = DisplayHandle::Create(root);

    // Releases the handle and the root while the context member is still alive. A test that
    // releases one of them itself must set the member to null, or it would be released twice here.
    ~SnapshotFixture() override {
        if (handle)
            handle->Release();
        if (root)
            root->Release();
    }

    std::vector<uint64_t> AppliedIds() const {
        std::vector<uint64_t> ids;
        for (const auto& a : notify.AppliedSnapshots())
            ids.push_back(a.snapshotId);
        return ids;
    }
};

} // namespace

TEST_F(SnapshotFixture, QueuedCapturesAreAppliedInOrderAndOnlyTheLastStaysDisplayed) {
    TreeContainer* child = context.CreateContainerNode();
    root->AddChild(child);
    EXPECT_EQ(context.GetCurrentSnapshotId(), 1u);
    EXPECT_EQ(context.Capture(), 1);
    child->SetMatrix(Translation(1));
    EXPECT_EQ(context.Capture(), 2);
    child->SetMatrix(Translation(2));
    EXPECT_EQ(context.Capture(), 3);
    EXPECT_EQ(context.GetCapturedCount(), 3u);

    // One call applies all three queued snapshots in order. The third stays on display and the
    // first two become finished, hence counts of 1 and 2.
    EXPECT_TRUE(handle->NextCapture(&notify));
    EXPECT_EQ(AppliedIds(), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(context.GetDisplayingCount(), 1u);
    EXPECT_EQ(context.GetFinishedCount(), 2u);
    EXPECT_EQ(context.GetDisplayedSnapshotId(), 3u);
    EXPECT_FLOAT_EQ(child->GetRenderData()->GetMatrix().Tx(), 2.0f);
    EXPECT_EQ(handle->GetRoot(), root);

    // The finished snapshots go at the next capture, oldest first.
    context.Capture();
    EXPECT_EQ(context.GetFinishedCount(), 0u);
    child->Release();
}

// The limit is inclusive: with ids 1 to 3 queued, a limit of 1 takes the first and leaves two.
// Repeating it takes nothing, and a limit of 2 takes only the second.
TEST_F(SnapshotFixture, MaxIdBelowTheOldestCaptureTakesNothing) {
    context.Capture();
    context.Capture();
    context.Capture();
    EXPECT_TRUE(handle->NextCapture(&notify, 1));
    EXPECT_EQ(AppliedIds(), (std::vector<uint64_t>{1}));
    notify.Clear();

    // The result tells whether the root is displayed, not whether a snapshot was taken; the
    // notifier's recorded false tells the latter.
    EXPECT_TRUE(handle->NextCapture(&notify, 1)) << "the root is still displayed";
    EXPECT_TRUE(notify.AppliedSnapshots().empty());
    EXPECT_EQ(notify.CaptureTakenCalls(), std::vector<bool>{false});
    EXPECT_EQ(context.GetCapturedCount(), 2u);

    EXPECT_TRUE(handle->NextCapture(&notify, 2));
    EXPECT_EQ(AppliedIds(), (std::vector<uint64_t>{2}));
}

// The first write after a capture copies the node's data, and a second write in the same snapshot
// reuses that copy. The render side keeps reading the old version until it takes the next capture.
TEST_F(SnapshotFixture, NodeWrittenTwiceIsCopiedOnceWithBothChangeBits) {
    TreeContainer* node = context.CreateContainerNode();
    root->AddChild(node);
    context.Capture();
    handle->NextCapture(&notify);
    const NodeData* shown = node->GetRenderData();

    node->SetMatrix(Translation(5));
    const NodeData* copy = node->GetReadOnlyData();
    EXPECT_NE(copy, shown);
    node->SetBlendMode(3);
    EXPECT_EQ(node->GetReadOnlyData(), copy);
    EXPECT_FLOAT_EQ(shown->GetMatrix().Tx(), 0.0f) << "the shown version is untouched";

    uint64_t id = uint64_t(context.Capture());
    // Drops the records of the first capture, so the count below covers only the snapshot under
    // test.
    notify.Clear();
    handle->NextCapture(&notify);
    size_t records = 0;
    for (const auto& c : notify.Changes())
        records += c.entry == node;
    EXPECT_EQ(records, 1u);
    // Both setters add their bit to a single change record instead of making one each.
    EXPECT_EQ(notify.BitsOf(node, id), uint32_t(kChangeMatrix | kChangeBlendMode));
    // The render side now shows the very copy that was written; the data is not duplicated again
    // at capture.
    EXPECT_EQ(node->GetRenderData(), copy);
    node->Release();
}

TEST_F(SnapshotFixture, NodeCreatedAndDestroyedInOneSnapshot) {
    context.Capture();
    handle->NextCapture(&notify);

    TreeContainer* temp = context.CreateContainerNode();
    temp->SetMatrix(Translation(1));
    temp->Release();
    EXPECT_TRUE(context.HasChanges());
    uint64_t id = uint64_t(context.Capture());
    notify.Clear();
    handle->NextCapture(&notify);

    std::vector<RecordingRenderNotifier::Change> changes = notify.Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].entry, nullptr) << "the record of a node gone before capture is skipped";
    EXPECT_EQ(changes[0].snapshotId, id);
    EXPECT_EQ(changes[0].bits, kChangeNewEntry | kChangeMatrix);
    EXPECT_EQ(notify.Destroyed(), std::vector<TreeNode*>{temp});
    // The node's memory may still be read after its release, because the slot is held until the
    // destroying snapshot is released. Meanwhile the render object field carries a marker value
    // instead of a pointer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(temp->GetRenderObject()), TreeNode::kDestroyedRenderObject);

    // Once the destroying snapshot is released, the slot is the first to be reused.
    context.Capture();
    handle->NextCapture(&notify);
    context.Capture();
    TreeContainer* next = context.CreateContainerNode();
    EXPECT_EQ(static_cast<TreeNode*>(next), static_cast<TreeNode*>(temp));
    // Reuse must clear the destroyed marker, or the new node would appear to be already gone.
    EXPECT_EQ(next->GetRenderObject(), nullptr);
    next->Release();
}

TEST_F(SnapshotFixture, DestroyedRootReleasesItsDisplayHandle) {
    context.Capture();
    EXPECT_TRUE(handle->NextCapture(&notify));
    EXPECT_EQ(handle->GetState(), DisplayHandle::kDisplayed);
    EXPECT_TRUE(root->IsDisplayed());

    root->Release();
    // Keeps the fixture's destructor from releasing the root a second time.
    root = nullptr;
    context.Capture();
    // The call that applies the root's destruction already returns false and releases the handle;
    // later calls go on returning false.
    EXPECT_FALSE(handle->NextCapture(&notify));
    EXPECT_EQ(handle->GetState(), DisplayHandle::kReleased);
    EXPECT_EQ(handle->GetRoot(), nullptr);
    context.Capture();
    EXPECT_FALSE(handle->NextCapture(&notify));
}

TEST_F(SnapshotFixture, PagesAreFreedOnceTheirEntriesAreReleased) {
    std::vector<TreeContainer*> nodes;
    for (int i = 0; i < 200; ++i) {
        nodes.push_back(context.CreateContainerNode());
        root->AddChild(nodes.back());
    }
    size_t pages = context.GetPageCount();
    EXPECT_GE(pages, 4u);
    context.Capture(); // the render side has not seen this one yet

    // A node is destroyed only when both holds on it are gone: the parent's, dropped by Remove,
    // and the test's own, dropped by Release.
    root->Remove(0, root->GetChildCount());
    for (TreeContainer* n : nodes)
        n->Release();
    // This capture, id 2, carries the destructions. The next NextCapture takes 1 and 2, the one
    // after it shows 3 and so finishes 2, and the capture of 4 frees the pages.
    context.Capture();
    handle->NextCapture(&notify); // takes both; the first still lists every page
    context.Capture();
    handle->NextCapture(&notify);
    context.Capture(); // releases the destroying snapshot
    EXPECT_EQ(context.GetPageCount(), 1u) << "only the root's page is left";

    // The displayed snapshot's tables of the freed pages are skipped when the display goes.
    notify.Clear();
    context.ShutdownRendering(true);
    EXPECT_TRUE(context.IsShutdownComplete());
    EXPECT_EQ(notify.Released(), std::vector<TreeNode*>{root});
}

// NextCapture ran on this same thread, so a waiting shutdown has to release the display directly;
// waiting for another thread would never end.
TEST_F(SnapshotFixture, ShutdownOnTheRenderingThreadReleasesAtOnce) {
    TreeContainer* child = context.CreateContainerNode();
    root->AddChild(child);
    context.Capture();
    handle->NextCapture(&notify);
    EXPECT_FALSE(context.IsShutdownComplete());

    context.ShutdownRendering(true);
    EXPECT_TRUE(context.IsShutdownComplete());
    EXPECT_EQ(notify.DetachCount(), 1);
    std::vector<TreeNode*> released = notify.Released();
    // The order in which nodes are released is not part of the check, so both lists are sorted
    // first.
    std::sort(released.begin(), released.end());
    std::vector<TreeNode*> expected{root, child};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(released, expected);
    EXPECT_EQ(handle->GetState(), DisplayHandle::kReleased);
    EXPECT_FALSE(root->IsDisplayed());

    // Nodes can still be written after shutdown, but the change can no longer be captured.
    child->SetMatrix(Translation(1));
    EXPECT_EQ(context.Capture(), -1);
    EXPECT_FALSE(handle->NextCapture(&notify));
    child->Release();
}

// No NextCapture has ever run, so no render side holds anything and even a waiting shutdown
// returns at once.
TEST(RenderContextShutdown, WithoutARenderSideItCompletesAtOnce) {
    Context context(nullptr);
    TreeRoot* root = context.CreateRootNode();
    context.Capture();
    context.ShutdownRendering(true);
    EXPECT_TRUE(context.IsShutdownComplete());
    root->Release();
}

// The handle has its own reference and survives the context's destruction. It then reports itself
// released, with no root, and NextCapture returns false.
TEST(RenderContextShutdown, HandleOutlivesItsContext) {
    RecordingRenderNotifier notify;
    DisplayHandle* handle;
    {
        Context context(nullptr);
        TreeRoot* root = context.CreateRootNode();
        handle = DisplayHandle::Create(root);
        context.Capture();
        EXPECT_TRUE(handle->NextCapture(&notify));
        root->Release();
    }
    EXPECT_FALSE(handle->NextCapture(&notify));
    EXPECT_EQ(handle->GetRoot(), nullptr);
    EXPECT_EQ(handle->GetState(), DisplayHandle::kReleased);
    handle->Release();
}

namespace {
// Logs one number per event so that order can be compared: 1 for a capture, 2 for a render-side
// take, 30 or 31 for a shutdown without or with wait, and 100 plus the value passed, so 7 becomes
// 107.
struct RecordingListener : ContextCaptureListener {
    std::vector<int>* log;
    Context* context = nullptr;
    bool removeSelfOnCapture = false;
    explicit RecordingListener(std::vector<int>* events) : log(events) {}
    void OnCapture() override {
        log->push_back(1);
        if (removeSelfOnCapture)
            context->RemoveCaptureListener(this);
    }
    void OnNextCapture(RenderNotify*) override { log->push_back(2); }
    void OnShutdown(bool wait) override { log->push_back(wait ? 31 : 30); }
    void OnValue(uint32_t value) override { log->push_back(int(100 + value)); }
};
} // namespace

// The first listener leaves during its first capture and hears nothing more. Its removal must not
// disturb the walk, so the second one still gets the same capture and the later events.
TEST_F(SnapshotFixture, ListenersHearCapturesShutdownAndValues) {
    std::vector<int> first, second;
    auto* a = new RecordingListener(&first);
    auto* b = new RecordingListener(&second);
    a->context = &context;
    a->removeSelfOnCapture = true;
    context.AddCaptureListener(a);
    context.AddCaptureListener(b);

    context.Capture(); // a removes itself during the walk; b is still told
    handle->NextCapture(&notify);
    context.PassValueToListeners(7);
    context.ShutdownRendering(false);
    EXPECT_EQ(first, (std::vector<int>{1}));
    EXPECT_EQ(second, (std::vector<int>{1, 2, 107, 30}));
    EXPECT_EQ(a->GetRefCount(), 1) << "the context dropped its reference";
    // Shutdown does not end the registration here, so the listener is removed before the test
    // drops its own reference.
    context.RemoveCaptureListener(b);
    a->Release();
    b->Release();
}
