// Tree cache nodes mirroring captured snapshots: inserts, removals, moves, reparenting, masks,
// visibility, culling and destroyed entries, driven through a context and a display handle.
#include <gtest/gtest.h>

#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/tree_cache/TreeCacheContainer.h"
#include "render/tree_cache/TreeCacheRoot.h"
#include "render/tree_cache/TreeCacheRootList.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// A HAL whose snapshot hooks reach the tree cache.
class TreeCacheTestHAL : public Test::RecordingHAL {
public:
    ~TreeCacheTestHAL() override { ReleaseContexts(); }
    void ApplyTreeChanges(Context* context, const ChangePage* changes, bool force) override {
        roots.ApplyTreeChanges(this, context, changes, force);
    }
    void EntryDestroyed(TreeNode* entry) override { roots.EntryDestroyed(entry); }
    void ReleaseEntryRenderData(TreeNode* entry) override { roots.EntryDestroyed(entry); }

    TreeCacheRootList roots;
};

struct TreeCacheFixture : ::testing::Test {
    TreeCacheTestHAL hal;
    Context context{nullptr};
    TreeRoot* root = context.CreateRootNode();
    DisplayHandle* handle = nullptr;

    TreeCacheFixture() {
        Viewport vp;
        vp.BufferWidth = vp.Width = 100;
        vp.BufferHeight = vp.Height = 100;
        root->SetViewport(vp);
        handle = DisplayHandle::Create(root);
    }
    ~TreeCacheFixture() override {
        if (handle)
            handle->Release();
        if (root)
            root->Release();
        context.ShutdownRendering(false);
        handle = nullptr;
    }

    // Captures, takes the snapshot on the render side and draws the root.
    void Frame() {
        context.Capture();
        handle->NextCapture(&hal);
        if (root)
            hal.roots.DrawRoot(&hal, root);
    }
    TreeContainer* NewContainer() { return context.CreateContainerNode(); }
    // Adds a new container to parent and gives up the creation reference.
    TreeContainer* AddNew(TreeContainer* parent) {
        TreeContainer* c = NewContainer();
        parent->AddChild(c);
        c->Release();
        return c;
    }
    static TreeCacheNode* Cache(TreeNode* n) {
        return n->HasLiveRenderObject() ? n->GetRenderObject() : nullptr;
    }
    TreeCacheRoot* RootCache() { return static_cast<TreeCacheRoot*>(Cache(root)); }
    // The entries mirrored by a cache container's children, in list order.
    static std::vector<TreeNode*> Mirrored(TreeNode* container) {
        std::vector<TreeNode*> out;
        auto* c = static_cast<TreeCacheContainer*>(Cache(container));
        for (TreeCacheNode* n = c ? c->GetFirstChild() : nullptr; n; n = n->GetNext())
            out.push_back(n->GetEntry());
        return out;
    }
    // Whether the cache node's links, parents, depths and roots agree with each other.
    static void ExpectConsistent(TreeCacheContainer* c, TreeCacheRoot* r) {
        TreeCacheNode* prev = nullptr;
        for (TreeCacheNode* n = c->GetFirstChild(); n; n = n->GetNext()) {
            EXPECT_EQ(n->GetPrev(), prev);
            EXPECT_EQ(n->GetParent(), c);
            EXPECT_EQ(n->GetRoot(), r);
            EXPECT_EQ(n->GetDepth(), c->GetDepth() + 1);
            if (n->IsContainerNode())
                ExpectConsistent(static_cast<TreeCacheContainer*>(n), r);
            prev = n;
        }
        EXPECT_EQ(c->GetLastChild(), prev);
    }
};

TEST_F(TreeCacheFixture, DrawRootBuildsTheCacheOfTheWholeTree) {
    TreeContainer* a = AddNew(root);
    TreeContainer* b = AddNew(root);
    TreeContainer* a1 = AddNew(a);
    Frame();
    TreeCacheRoot* rc = RootCache();
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->GetRoot(), rc);
    EXPECT_EQ(rc->GetDepth(), 0);
    EXPECT_EQ(hal.roots.GetCount(), 1u);
    EXPECT_EQ(Mirrored(root), (std::vector<TreeNode*>{a, b}));
    EXPECT_EQ(Mirrored(a), (std::vector<TreeNode*>{a1}));
    EXPECT_EQ(Cache(a1)->GetDepth(), 2);
    ExpectConsistent(rc, rc);
    EXPECT_FALSE(rc->HasPendingUpdates());
    // Drawing again without changes creates nothing new.
    hal.roots.DrawRoot(&hal, root);
    EXPECT_EQ(hal.roots.GetCount(), 1u);
    EXPECT_EQ(RootCache(), rc);
}

TEST_F(TreeCacheFixture, ChildListFollowsInsertsRemovalsAndMoves) {
    std::vector<TreeContainer*> c;
    for (int i = 0; i < 5; ++i)
        c.push_back(AddNew(root));
    Frame();
    EXPECT_EQ(Mirrored(root), (std::vector<TreeNode*>{c[0], c[1], c[2], c[3], c[4]}));

    // Insert in the middle and at the front.
    TreeContainer* x = NewContainer();
    root->Insert(2, x);
    TreeContainer* y = NewContainer();
    root->Insert(0, y);
    Frame();
    EXPECT_EQ(Mirrored(root), (std::vector<TreeNode*>{y, c[0], c[1], x, c[2], c[3], c[4]}));

    // Move c[4] to the front (kept alive across its removal) and drop x.
    c[4]->AddRef();
    root->Remove(6, 1);
    root->Insert(0, c[4]);
    c[4]->Release();
    root->Remove(4, 1); // x is at index 4 now
    Frame();
    EXPECT_EQ(Mirrored(root), (std::vector<TreeNode*>{c[4], y, c[0], c[1], c[2], c[3]}));
    ExpectConsistent(RootCache(), RootCache());
    // x was destroyed with its entry: its cache node is gone.
    y->Release();
    x->Release();
}

TEST_F(TreeCacheFixture, ReparentedSubtreeMovesWithItsChildren) {
    TreeContainer* a = AddNew(root);
    TreeContainer* b = AddNew(root);
    TreeContainer* s = AddNew(a);
    TreeContainer* s1 = AddNew(s);
    Frame();
    TreeCacheNode* sCache = Cache(s);
    ASSERT_NE(sCache, nullptr);

    s->AddRef();
    a->Remove(0, 1);
    AddNew(b);
    b->AddChild(s);
    s->Release();
    Frame();
    EXPECT_TRUE(Mirrored(a).empty());
    ASSERT_EQ(Mirrored(b).size(), 2u);
    EXPECT_EQ(Mirrored(b)[1], s);
    EXPECT_EQ(Cache(s), sCache); // the same cache node was re-attached
    EXPECT_EQ(Cache(s1)->GetParent(), sCache);
    ExpectConsistent(RootCache(), RootCache());
}

TEST_F(TreeCacheFixture, DestroyedEntriesLoseTheirCacheNodes) {
    TreeContainer* a = AddNew(root);
    TreeContainer* a1 = AddNew(a);
    (void)a1;
    Frame();
    root->Remove(0, 1); // a and a1 die with their last references
    Frame();
    EXPECT_TRUE(Mirrored(root).empty());
    EXPECT_EQ(a->GetRenderObject(), reinterpret_cast<TreeCacheNode*>(TreeNode::kDestroyedRenderObject));
    EXPECT_FALSE(RootCache()->HasPendingUpdates());
}

TEST_F(TreeCacheFixture, DeletedNodeNeverStaysFiledInItsRoot) {
    TreeContainer* a = AddNew(root);
    TreeContainer* b = AddNew(root);
    Frame();
    TreeCacheRoot* rc = RootCache();
    TreeCacheNode::MarkForUpdate(rc, Cache(a), TreeCacheNode::kUpdateMatrix);
    TreeCacheNode::MarkForUpdate(rc, Cache(b), TreeCacheNode::kUpdateMatrix);
    // b's cache node goes while filed: the pending list must not keep it.
    hal.roots.EntryDestroyed(b);
    EXPECT_EQ(Mirrored(root), (std::vector<TreeNode*>{a}));
    TreeCacheNode::SortPendingUpdates(rc);
    TreeCacheNode::UpdateTree(rc, &hal);
    EXPECT_FALSE(rc->HasPendingUpdates());
    EXPECT_EQ(Cache(a)->GetUpdateFlags() & TreeCacheNode::kUpdateFiled, 0u);
    // A detached node is never filed.
    TreeCacheNode::RemoveNode(Cache(a), &hal);
    TreeCacheNode::MarkForUpdate(rc, Cache(a), TreeCacheNode::kUpdateMatrix);
    EXPECT_FALSE(rc->HasPendingUpdates());
    EXPECT_EQ(Cache(a)->GetRoot(), nullptr);
}

TEST_F(TreeCacheFixture, DestroyedRootLeavesTheRootList) {
    AddNew(root);
    Frame();
    EXPECT_EQ(hal.roots.GetCount(), 1u);
    handle->Release();
    handle = nullptr;
    root->Release();
    root = nullptr;
    context.Capture();
    context.DisplayAllCaptures(&hal, 0);
    EXPECT_EQ(hal.roots.GetCount(), 0u);
}

TEST_F(TreeCacheFixture, VisibilityAndMaskChangesReachTheCache) {
    TreeContainer* a = AddNew(root);
    TreeContainer* m = NewContainer();
    a->SetMask(m);
    Frame();
    TreeCacheNode* ac = Cache(a);
    TreeCacheNode* mc = Cache(m);
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(ac->GetMaskNode(), mc);
    EXPECT_TRUE(mc->IsMaskNode());
    EXPECT_EQ(mc->GetParent(), ac);
    EXPECT_TRUE(mc->GetFlags() & TreeCacheNode::kCacheInMask);
    EXPECT_TRUE(ac->GetFlags() & TreeCacheNode::kCacheHasMask);

    a->SetVisible(false);
    a->SetMask(nullptr);
    Frame();
    EXPECT_FALSE(ac->GetFlags() & TreeCacheNode::kCacheVisible);
    EXPECT_EQ(ac->GetMaskNode(), nullptr);
    EXPECT_FALSE(ac->GetFlags() & TreeCacheNode::kCacheHasMask);
    EXPECT_EQ(mc->GetParent(), nullptr);
    EXPECT_EQ(mc->GetRoot(), nullptr);
    m->Release();
    Frame();
}

TEST_F(TreeCacheFixture, NodesOutsideTheCullRectangleAreCulled) {
    // Empty containers have a point for bounds: their translation decides (twips, 20 per pixel).
    struct Case {
        float x, y;
        bool culled;
    } cases[] = {{100, 100, false}, {2000, 2000, false}, {2001, 0, true}, {-1, 0, true}, {0, 5000, true}};
    std::vector<TreeContainer*> nodes;
    for (const Case& c : cases) {
        TreeContainer* n = AddNew(root);
        n->SetMatrix(Matrix2x4::Translation(c.x, c.y));
        nodes.push_back(n);
    }
    Frame();
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(Cache(nodes[i])->IsCulled(), cases[i].culled) << i;

    // Moving a node back inside brings it back.
    nodes[2]->SetMatrix(Matrix2x4::Translation(10, 10));
    Frame();
    EXPECT_FALSE(Cache(nodes[2])->IsCulled());

    // Under a rotated viewport nothing is culled.
    Viewport vp;
    vp.BufferWidth = vp.Width = 100;
    vp.BufferHeight = vp.Height = 100;
    vp.Flags = Viewport::kOrientationR90;
    root->SetViewport(vp);
    for (TreeContainer* n : nodes)
        n->SetMatrix(Matrix2x4::Translation(9000, 9000));
    Frame();
    for (TreeContainer* n : nodes)
        EXPECT_FALSE(Cache(n)->IsCulled());
}

TEST_F(TreeCacheFixture, NoBufferSizeDrawsNothingAndCreatesNoCache) {
    Viewport none;
    root->SetViewport(none);
    Frame();
    EXPECT_EQ(RootCache(), nullptr);
    EXPECT_EQ(hal.roots.GetCount(), 0u);
}

} // namespace
