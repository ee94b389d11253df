/*
 * Checks that a depth-sorted display list and the render tree it drives stay in step while
 * children are placed, moved, swapped, replaced, masked and unloaded. The fixture owns a fake
 * movie and a container, and its helpers read the result from two sides: the list's own entries,
 * and the render container's children after a capture. Comparing both catches an index that no
 * longer matches the node's real slot. Clip layers are the hard part, since their members sit one
 * level deeper, in a group node that carries the mask. A separate test at the end covers copying
 * of the placement record and the reference count of its filter set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/context/tree/NodeStateSet.h"
#include "render/context/tree/TreeContainer.h"
#include "rir/display/DisplayList.h"
#include "rir/display/DisplayObjContainer.h"
#include "support/fakes/FakeInteractiveMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Render::Matrix2x4;
using Rediduduv::Render::RectF;
using Rediduduv::Render::TreeContainer;
using Rediduduv::Render::TreeNode;
using Rediduduv::Test::FakeInteractiveMovie;
using Rediduduv::Test::FakeListChild;

namespace {

// Leaves flags at their default, so a placement made this way carries a depth and clip depth but
// sets no matrix of its own. Tests that need one fill in the matrix and its flag afterwards.
PlaceObjectInfo Place(int32_t depth, uint16_t clipDepth = 0) {
    PlaceObjectInfo p;
    p.depth = depth;
    p.clipDepth = clipDepth;
    return p;
}

ASString Name(ASStringPool* pool, const char* text) {
    return pool->CreateStringFromChars(text, strlen(text));
}

// Returns null when the node has no mask state, so comparing the result with an expected node also
// proves that a mask is set.
TreeNode* MaskOf(const TreeNode* node) {
    const Render::NodeState* s = node->GetState(Render::kStateMask);
    return s ? static_cast<TreeNode*>(s->value) : nullptr;
}

// Member order matters here: the container is built with the movie's address, and the list is a
// reference into the container. Destruction runs in reverse, so the movie outlives the container
// that points to it.
struct DisplayListFixture : ::testing::Test {
    FakeInteractiveMovie movie;
    Ptr<DisplayObjContainer> container = AdoptRef(new DisplayObjContainer(nullptr, &movie, nullptr, 1));
    DisplayList& list = container->GetDisplayList();

    // Places a new child with the given id at a depth (clip depth for a clip layer).
    FakeListChild* Add(int32_t depth, uint16_t clipDepth = 0, int32_t id = 7) {
        // The local reference ends when this function returns, so the caller gets a borrowed
        // pointer that the list's own reference keeps alive. A test that reads a child after its
        // removal must hold it in a Ptr first.
        Ptr<FakeListChild> child = AdoptRef(new FakeListChild(&movie, container, id));
        list.AddDisplayObject(container, Place(depth, clipDepth), child, false);
        return child;
    }
    TreeContainer* Root() { return container->GetChildrenRenderContainer(); }
    std::vector<int32_t> Depths() {
        std::vector<int32_t> out;
        for (size_t i = 0; i < list.GetCount(); ++i)
            out.push_back(list.GetAt(i)->GetDepth());
        return out;
    }
    // {render index, clip index} per entry, -1 for unset.
    std::vector<std::pair<int, int>> Positions() {
        std::vector<std::pair<int, int>> out;
        for (size_t i = 0; i < list.GetCount(); ++i) {
            const DisplayListEntry& e = list.GetEntry(i);
            // A clip group's members share the render index of their group and differ only in clip
            // index. With a layer in slot 0, its second member reads {0, 1} and the next plain
            // child reads {1, -1}.
            out.push_back(
                {e.InRenderTree() ? int(e.renderIndex) : -1, e.InClipGroup() ? int(e.clipIndex) : -1});
        }
        return out;
    }
    // The render container's children as the render side sees them after a capture.
    std::vector<const TreeNode*> ShownChildren() {
        // The capture has to come first, because the render data read below reflects the tree as
        // of the last capture, not later edits. Missing data gives an empty vector.
        movie.CaptureAndShow();
        std::vector<const TreeNode*> out;
        const Render::TreeContainerData* data = Root()->GetRenderData();
        for (size_t i = 0; data && i < data->GetChildCount(); ++i)
            out.push_back(data->GetChild(i));
        return out;
    }
};

using Pos = std::vector<std::pair<int, int>>;

} // namespace

// Placing in the order 5, 1, 3 forces one insertion at the front and one in the middle, so the
// entries after each new child must have their render indexes shifted.
TEST_F(DisplayListFixture, InsertsByDepthAndKeepsRenderOrder) {
    FakeListChild* d5 = Add(5);
    FakeListChild* d1 = Add(1);
    FakeListChild* d3 = Add(3);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {1, -1}, {2, -1}}));
    EXPECT_EQ(ShownChildren(), (std::vector<const TreeNode*>{d1->PeekRenderNode(), d3->PeekRenderNode(),
                                                             d5->PeekRenderNode()}));
    EXPECT_EQ(list.GetHighestDepth(), 5);
    EXPECT_EQ(d3->loads, 1);
    EXPECT_TRUE(d3->HasFlag(DisplayObjectBase::kFlagLoaded));
}

// A layer at depth 2 with clip depth 5 masks depths 3 to 5, the upper end included. The group
// takes one slot in the root, and the layer's node serves as its mask rather than as a child.
TEST_F(DisplayListFixture, ClipLayerGroupsTheChildrenItMasks) {
    // Held: removing the layer below drops the list's reference to it.
    Ptr<FakeListChild> layer = Add(2, 5);
    FakeListChild* d3 = Add(3);
    FakeListChild* d4 = Add(4);
    FakeListChild* d6 = Add(6);
    // The layer and its members at depths 3 and 4 all report root slot 0, the group's slot. Depth
    // 6 lies past the clip depth, so it takes root slot 1.
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {0, 0}, {0, 1}, {1, -1}}));
    std::vector<const TreeNode*> shown = ShownChildren();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], d6->PeekRenderNode());
    // Root slot 0 holds the group node, not the node of a placed child, so its members are reached
    // through it.
    auto* group = static_cast<TreeContainer*>(Root()->GetChild(0));
    EXPECT_EQ(MaskOf(group), layer->PeekRenderNode());
    ASSERT_EQ(group->GetChildCount(), 2u);
    EXPECT_EQ(group->GetChild(0), d3->PeekRenderNode());
    EXPECT_EQ(group->GetChild(1), d4->PeekRenderNode());

    // Depth 5 joins the group at its end; depth 7 goes after the group.
    FakeListChild* d5 = Add(5);
    FakeListChild* d7 = Add(7);
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {0, 0}, {0, 1}, {0, 2}, {1, -1}, {2, -1}}));
    EXPECT_EQ(group->GetChild(2), d5->PeekRenderNode());
    EXPECT_EQ(Root()->GetChild(2), d7->PeekRenderNode());

    // Removing the clip layer puts its members back as direct children.
    list.RemoveDisplayObjectAtDepth(container, 2, DisplayList::kAnyId);
    // Five entries remain. The three former members take slots 0 to 2 in the root, which pushes
    // depths 6 and 7 from slots 1 and 2 to 3 and 4.
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}}));
    EXPECT_EQ(ShownChildren(),
              (std::vector<const TreeNode*>{d3->PeekRenderNode(), d4->PeekRenderNode(), d5->PeekRenderNode(),
                                            d6->PeekRenderNode(), d7->PeekRenderNode()}));
    EXPECT_EQ(layer->GetParent(), nullptr);
}

TEST_F(DisplayListFixture, ClipLayerPlacedLaterCollectsFollowingChildren) {
    FakeListChild* d1 = Add(1);
    FakeListChild* d3 = Add(3);
    FakeListChild* d4 = Add(4);
    FakeListChild* d9 = Add(9);
    // These children are already direct children of the root in slots 0 to 3. The new layer has to
    // pull depths 3 and 4 out into its group at slot 1, so depth 9 drops from slot 3 to slot 2.
    FakeListChild* layer = Add(2, 4);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{1, 2, 3, 4, 9}));
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {1, -1}, {1, 0}, {1, 1}, {2, -1}}));
    std::vector<const TreeNode*> shown = ShownChildren();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], d1->PeekRenderNode());
    EXPECT_EQ(MaskOf(shown[1]), layer->PeekRenderNode());
    EXPECT_EQ(shown[2], d9->PeekRenderNode());
    auto* group = static_cast<TreeContainer*>(Root()->GetChild(1));
    EXPECT_EQ(group->GetChild(0), d3->PeekRenderNode());
    EXPECT_EQ(group->GetChild(1), d4->PeekRenderNode());

    // A member leaving the group renumbers the members after it.
    list.RemoveDisplayObjectAtDepth(container, 3, DisplayList::kAnyId);
    // Only the clip index of depth 4 changes, from 1 to 0. Depth 9 stays in root slot 2 because
    // the group still fills slot 1.
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {1, -1}, {1, 0}, {2, -1}}));
    EXPECT_EQ(group->GetChildCount(), 1u);
    EXPECT_EQ(group->GetChild(0), d4->PeekRenderNode());
}

TEST_F(DisplayListFixture, PlainChildWithScriptMaskIsNotTakenForAClipGroup) {
    FakeListChild* d1 = Add(1);
    FakeListChild* d2 = Add(2);
    FakeListChild* d3 = Add(3);
    Ptr<FakeListChild> mask = AdoptRef(new FakeListChild(&movie, nullptr, 9));
    // This puts the same mask state on the child's own node that a clip group's node carries. The
    // presence of a mask therefore can't tell the two apart, and removal has to go by the list's
    // entries.
    d2->SetMask(mask, false);
    ASSERT_EQ(MaskOf(d2->PeekRenderNode()), mask->PeekRenderNode());
    // Give the masked child a node child, which a clip-group reading would pull out.
    auto* d2Node = static_cast<TreeContainer*>(d2->GetRenderNode());
    TreeContainer* inner = movie.context.CreateContainerNode();
    d2Node->AddChild(inner);
    // The parent holds its own reference after AddChild, so the one from creation is given up
    // here.
    inner->Release();

    list.RemoveDisplayObjectAtDepth(container, 2, DisplayList::kAnyId);
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {1, -1}}));
    EXPECT_EQ(ShownChildren(), (std::vector<const TreeNode*>{d1->PeekRenderNode(), d3->PeekRenderNode()}));
    EXPECT_EQ(d2Node->GetChildCount(), 1u);
}

TEST_F(DisplayListFixture, WaitingUnloadMovesChildToNegativeDepthOutsideTheTree) {
    Add(3);
    FakeListChild* waiting = Add(7);
    FakeListChild* d9 = Add(9);
    // The fake now asks to stay during its unload, so removal must keep it in the list instead of
    // dropping it.
    waiting->unloadWaits = true;
    list.RemoveDisplayObjectAtDepth(container, 7, DisplayList::kAnyId);
    // Depth 7 becomes -1 - 7 = -8. The mapping sends depths from 0 upwards to -1 and below, so a
    // waiting child sorts ahead of those at normal depths and leaves its old depth free.
    EXPECT_EQ(Depths(), (std::vector<int32_t>{-8, 3, 9}));
    // The waiting child keeps its list entry but has no render slot, so depth 9 moves from slot 2
    // to slot 1.
    EXPECT_EQ(Positions(), (Pos{{-1, -1}, {0, -1}, {1, -1}}));
    EXPECT_TRUE(waiting->IsUnloaded());
    EXPECT_EQ(waiting->GetParent(), container.Get());
    EXPECT_EQ(Root()->GetChild(1), d9->PeekRenderNode());
    // A second removal of the waiting child does nothing.
    EXPECT_FALSE(list.RemoveWithUnload(container, 0));
    EXPECT_EQ(list.GetCount(), 3u);
}

// Two children share depth 4, which shows whether removal picks by id or takes the first one
// found. Id 99 matches neither, so all three children stay.
TEST_F(DisplayListFixture, RemovalAtDepthMatchesIdUnlessAny) {
    struct Case {
        int32_t id;
        size_t left;
    } cases[] = {{DisplayList::kAnyId, 2}, {11, 2}, {12, 2}, {99, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case starts from an empty list, since the previous one leaves two or three children
        // behind.
        list.Clear(container);
        Add(4, 0, 11);
        Add(4, 0, 12);
        Add(5, 0, 13);
        // Same-depth placements go before earlier ones: id 12 is first at depth 4.
        const int32_t firstId = list.GetAt(0)->GetId();
        ASSERT_EQ(firstId, 12);
        list.RemoveDisplayObjectAtDepth(container, 4, c.id);
        EXPECT_EQ(list.GetCount(), c.left);
        if (c.left == 2) {
            // With kAnyId the first entry at the depth goes, which is id 12. Otherwise the id that
            // was asked for must be gone.
            EXPECT_EQ(list.FindAtDepthWithId(4, c.id == DisplayList::kAnyId ? firstId : c.id), nullptr);
        }
    }
    list.RemoveDisplayObjectAtDepth(container, 30, DisplayList::kAnyId); // empty depth: nothing
    // The count of 3 comes from the last case, whose id matched nothing. Reordering the cases
    // would change it.
    EXPECT_EQ(list.GetCount(), 3u);
}

TEST_F(DisplayListFixture, MoveOfScriptControlledChildOnlyRestoresItsPlace) {
    FakeListChild* child = Add(2);
    child->SetCreateFrame(5);
    // The child was created on frame 5, which is after frame 3, so it is marked and taken out of
    // the render tree while its list entry stays.
    list.MarkForRemovalAfterFrame(container, 3);
    ASSERT_TRUE(child->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval));
    ASSERT_FALSE(list.GetEntry(0).InRenderTree());
    child->SetAcceptTimelineMoves(false);
    PlaceObjectInfo move = Place(2);
    move.flags = PlaceObjectInfo::kHasMatrix;
    move.matrix = Matrix2x4::Translation(200, 300);
    // A move does two separate things: it clears the removal mark and restores the render slot,
    // and it applies the new placement values. A child that refuses timeline moves gets only the
    // first, so its matrix stays identity.
    list.MoveDisplayObject(container, move);
    EXPECT_FALSE(child->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval));
    EXPECT_TRUE(list.GetEntry(0).InRenderTree());
    EXPECT_EQ(child->GetMatrix(), Matrix2x4());

    child->SetAcceptTimelineMoves(true);
    // The same move record now takes effect, which shows that the refusal alone held the matrix
    // back.
    list.MoveDisplayObject(container, move);
    EXPECT_EQ(child->GetMatrix(), Matrix2x4::Translation(200, 300));
}

// A jump back takes three steps in a fixed order: mark children created after the target frame,
// replay placements that clear some marks, then remove what is still marked. Removing before the
// replay would also lose the children that the target frame keeps.
TEST_F(DisplayListFixture, JumpBackRemovesChildrenNotPlacedAgain) {
    FakeListChild* early = Add(1);
    FakeListChild* kept = Add(2);
    Ptr<FakeListChild> gone = Add(3); // held to read its events once the list has let it go
    early->SetCreateFrame(1);
    kept->SetCreateFrame(4);
    gone->SetCreateFrame(5);
    list.MarkForRemovalAfterFrame(container, 2);
    // Create frames 4 and 5 lie after frame 2, so both children lose their render slots but remain
    // in the list. The child from frame 1 is untouched.
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {-1, -1}, {-1, -1}}));
    list.MoveDisplayObject(container, Place(2)); // the replayed frame places it again
    list.RemoveMarked(container);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ShownChildren(),
              (std::vector<const TreeNode*>{early->PeekRenderNode(), kept->PeekRenderNode()}));
    // Exactly one unload event is expected. Marking by itself must not send one.
    EXPECT_EQ(gone->events, (std::vector<uint32_t>{DisplayEvent::kUnload}));
}

TEST_F(DisplayListFixture, ReplaceKeepsPlacementValuesAndRenderSlot) {
    FakeListChild* d1 = Add(1);
    Ptr<FakeListChild> old = Add(2); // held to read its events once replaced
    FakeListChild* d3 = Add(3);
    old->SetMatrix(Matrix2x4::Translation(40, 50));
    old->SetVisible(false);
    Ptr<FakeListChild> fresh = AdoptRef(new FakeListChild(&movie, container, 8));
    // The placement carries no matrix, so the new child has to take the matrix and visibility of
    // the one it replaces.
    list.ReplaceDisplayObject(container, Place(2), fresh);
    EXPECT_EQ(list.GetAt(1), fresh.Get());
    EXPECT_EQ(fresh->GetDepth(), 2);
    EXPECT_EQ(fresh->GetMatrix(), Matrix2x4::Translation(40, 50));
    EXPECT_FALSE(fresh->GetVisible());
    EXPECT_EQ(fresh->restarts, 1);
    EXPECT_EQ(fresh->loads, 1);
    EXPECT_EQ(old->events, (std::vector<uint32_t>{DisplayEvent::kUnload}));
    // The new node must land in slot 1, between its neighbours, and not at the end of the root.
    EXPECT_EQ(ShownChildren(), (std::vector<const TreeNode*>{d1->PeekRenderNode(), fresh->PeekRenderNode(),
                                                             d3->PeekRenderNode()}));

    // Without a child at the depth it places the object.
    Ptr<FakeListChild> added = AdoptRef(new FakeListChild(&movie, container, 9));
    list.ReplaceDisplayObject(container, Place(6), added);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{1, 2, 3, 6}));
}

TEST_F(DisplayListFixture, ReplacingClipLayerMakesNewNodeTheGroupMask) {
    Add(2, 5);
    FakeListChild* member = Add(3);
    Ptr<FakeListChild> fresh = AdoptRef(new FakeListChild(&movie, container, 8));
    list.ReplaceDisplayObject(container, Place(2, 5), fresh);
    auto* group = static_cast<TreeContainer*>(Root()->GetChild(0));
    // The root still has a single child, the group. Replacing the layer changes which node masks
    // it and leaves the member inside.
    EXPECT_EQ(Root()->GetChildCount(), 1u);
    EXPECT_EQ(MaskOf(group), fresh->PeekRenderNode());
    EXPECT_EQ(group->GetChild(0), member->PeekRenderNode());
}

TEST_F(DisplayListFixture, SwapDepthsMovesOrExchangesChildren) {
    FakeListChild* d1 = Add(1);
    FakeListChild* d2 = Add(2);
    FakeListChild* d5 = Add(5);
    // To an empty depth: the child is re-sorted.
    EXPECT_TRUE(list.SwapDepths(container, 1, 10, 7));
    EXPECT_EQ(Depths(), (std::vector<int32_t>{2, 5, 10}));
    EXPECT_EQ(list.GetAt(2), d1);
    // The create frame becomes the last argument plus one, here 7 + 1 = 8.
    EXPECT_EQ(d1->GetCreateFrame(), 8);
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {1, -1}, {2, -1}}));
    EXPECT_EQ(ShownChildren(), (std::vector<const TreeNode*>{d2->PeekRenderNode(), d5->PeekRenderNode(),
                                                             d1->PeekRenderNode()}));
    // Between two occupied depths: the nodes trade places.
    EXPECT_TRUE(list.SwapDepths(container, 2, 10, 7));
    EXPECT_EQ(Depths(), (std::vector<int32_t>{2, 5, 10}));
    EXPECT_EQ(list.GetAt(0), d1);
    EXPECT_EQ(list.GetAt(2), d2);
    EXPECT_EQ(ShownChildren(), (std::vector<const TreeNode*>{d1->PeekRenderNode(), d5->PeekRenderNode(),
                                                             d2->PeekRenderNode()}));
    // Equal depths count as success with nothing to move. The next call fails because there is no
    // child at depth 4 to move.
    EXPECT_TRUE(list.SwapDepths(container, 5, 5, 0));
    EXPECT_FALSE(list.SwapDepths(container, 4, 9, 0));
}

TEST_F(DisplayListFixture, SwapEntriesWithClipLayerRebuildsGroups) {
    FakeListChild* layer = Add(2, 3);
    FakeListChild* d3 = Add(3);
    FakeListChild* d8 = Add(8);
    // Script swap: the layer goes last, its member becomes a plain child.
    EXPECT_TRUE(list.SwapEntries(container, 0, 2));
    EXPECT_EQ(list.GetAt(0), d8);
    EXPECT_EQ(list.GetAt(2), layer);
    std::vector<const TreeNode*> shown = ShownChildren();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], d8->PeekRenderNode());
    EXPECT_EQ(shown[1], d3->PeekRenderNode());
    // The layer keeps a group node even without members, and that node still takes root slot 2.
    EXPECT_EQ(MaskOf(shown[2]), layer->PeekRenderNode());
    EXPECT_EQ(Positions(), (Pos{{0, -1}, {1, -1}, {2, -1}}));
}

TEST_F(DisplayListFixture, DepthIndexServesListsWithUndepthedChildren) {
    // Script adds children without depth, then the timeline places more.
    for (int i = 0; i < 3; ++i) {
        Ptr<FakeListChild> loose = AdoptRef(new FakeListChild(&movie, container, 50 + i));
        list.InsertAt(container, list.GetCount(), loose);
        // InsertAt is used directly here, so the test sets the flags itself: one says the list
        // holds children without a depth, the other that the depth index must not be trusted as it
        // is.
        list.SetListFlags(DisplayList::kListHasUndepthed | DisplayList::kListDepthIndexStale);
    }
    for (int32_t d = 1; d <= 8; ++d)
        Add(d * 2);
    ASSERT_EQ(list.GetCount(), 11u);
    // The three loose children take indexes 0 to 2, so depths 2, 4, 6 and 8 sit at 3, 4, 5 and 6.
    // Depth 16 is the eighth placed child, at 3 + 7 = 10.
    EXPECT_EQ(list.GetIndexAtDepth(8), 6);
    EXPECT_TRUE(list.HasDepthIndex());
    EXPECT_EQ(list.GetIndexAtDepth(16), 10);
    EXPECT_EQ(list.GetIndexAtDepth(5), -1);
    // Depth 5 belongs after the three loose children and depths 2 and 4, hence index 5. A depth
    // above all others gives the list's count.
    EXPECT_EQ(list.FindInsertIndex(5), 5u);
    EXPECT_EQ(list.FindInsertIndex(100), 11u);
    // The index follows removals.
    list.RemoveDisplayObjectAtDepth(container, 4, DisplayList::kAnyId);
    // Removing depth 4 shifts later entries down by one, so a stale index would still answer 10.
    EXPECT_EQ(list.GetIndexAtDepth(16), 9);
}

TEST_F(DisplayListFixture, FindsChildrenByName) {
    FakeListChild* a = Add(1);
    FakeListChild* b = Add(2);
    ASStringPool* pool = movie.GetStringPool();
    // The two names differ only in case, so an exact search must skip the first child and find the
    // second.
    a->SetName(Name(pool, "Hero"));
    b->SetName(Name(pool, "hero"));
    EXPECT_EQ(list.FindByName(Name(pool, "hero"), true), b);
    EXPECT_EQ(list.FindByName(Name(pool, "hero"), true), b); // from the cache
    // Without case sensitivity both children match, and the one earlier in the list wins.
    EXPECT_EQ(list.FindByName(Name(pool, "HERO"), false), a);
    EXPECT_EQ(list.FindByName(Name(pool, "HERO"), true), nullptr);
    EXPECT_EQ(list.FindByName(Name(pool, ""), true), nullptr);
}

TEST_F(DisplayListFixture, BoundsJoinChildrenUnderTheirMatrices) {
    FakeListChild* a = Add(1);
    FakeListChild* b = Add(2);
    FakeListChild* empty = Add(3);
    a->SetMatrix(Matrix2x4::Translation(-50, 0));
    b->SetMatrix(Matrix2x4::Translation(300, 20));
    empty->localBounds = RectF();
    // The outer translation adds to each child's own. The left edge is -50 + 10 = -40 and the top
    // is 0 + 10 = 10. The second child starts at 310, 30 and is 100 wide and high, which gives 410
    // and 130.
    RectF r = list.GetBounds(Matrix2x4::Translation(10, 10));
    EXPECT_EQ(r.x1, -40);
    EXPECT_EQ(r.y1, 10);
    EXPECT_EQ(r.x2, 410);
    EXPECT_EQ(r.y2, 130);
}

TEST_F(DisplayListFixture, ClearUnloadsEveryChildOnce) {
    FakeListChild* a = Add(1);
    FakeListChild* b = Add(2, 4);
    // Clear drops the list's references, so these keep both children alive for the checks on their
    // events and parent.
    Ptr<FakeListChild> holdA(a), holdB(b);
    list.Clear(container);
    EXPECT_EQ(list.GetCount(), 0u);
    // The second child is a clip layer, so its group node must go from the root as well.
    EXPECT_EQ(Root()->GetChildCount(), 0u);
    EXPECT_EQ(a->events, (std::vector<uint32_t>{DisplayEvent::kUnload}));
    EXPECT_EQ(b->GetParent(), nullptr);
}

TEST_F(DisplayListFixture, UnloadAllReportsChildrenThatStay) {
    Add(1);
    FakeListChild* waits = Add(2);
    waits->unloadWaits = true;
    // False means that at least one child is still waiting. That child moves from depth 2 to -1 -
    // 2 = -3 and leaves the render tree.
    EXPECT_FALSE(list.UnloadAll(container));
    EXPECT_EQ(Depths(), (std::vector<int32_t>{-3}));
    EXPECT_EQ(Root()->GetChildCount(), 0u);
    // Clear drops the waiting child too. If it stayed, the second UnloadAll could not empty the
    // list.
    list.Clear(container);
    Add(1);
    EXPECT_TRUE(list.UnloadAll(container));
    EXPECT_EQ(list.GetCount(), 0u);
}

// With one entry, only index 0 is valid. SwapEntries is given one good and one bad index, so it
// has to check both before it changes anything.
TEST_F(DisplayListFixture, OperationsOnBadIndexesDoNothing) {
    Add(1);
    list.RemoveAt(container, 5);
    list.InsertIntoRenderTree(container, 9);
    list.RemoveFromRenderTree(container, 9);
    list.InsertAt(container, 4, nullptr);
    EXPECT_FALSE(list.RemoveWithUnload(container, 3));
    EXPECT_FALSE(list.SwapEntries(container, 0, 3));
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST(PlaceObjectInfo, CopyKeepsEveryFieldAndCountsTheFilterSet) {
    Ptr<Render::FilterSet> set = AdoptRef(new Render::FilterSet);
    // The null pointer needs the cast because the braced list must have a single element type. The
    // null pass checks that copying a record without filters leaves the set's count alone.
    for (Render::FilterSet* filters : {set.Get(), static_cast<Render::FilterSet*>(nullptr)}) {
        PlaceObjectInfo source;
        source.matrix = Matrix2x4::FromAffine(2.0f, 0.5f, -1.0f, 3.0f, 40.0f, -60.0f);
        source.cxform = Render::Cxform(0.5f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f);
        source.filters = filters;
        static const char kClass[] = "Thing";
        source.className = kClass;
        source.ratio = 0.75f;
        source.depth = -16383;
        // This value needs more than 16 bits, so a copy that narrowed the id would fail. The
        // negative depth does the same for a lost sign.
        source.characterId = 0x12345;
        source.clipDepth = 9;
        source.flags = PlaceObjectInfo::kHasMatrix | PlaceObjectInfo::kHasBlendMode;
        source.blendMode = 3;
        source.visible = 0;
        // Taken after the source has its filters, so the source's own reference is already counted
        // and the copy alone accounts for the difference.
        const int32_t before = set->GetRefCount();
        {
            PlaceObjectInfo copy(source);
            EXPECT_EQ(set->GetRefCount(), before + (filters ? 1 : 0));
            EXPECT_EQ(copy.filters.Get(), filters);
            // Comparing bytes asks for an exact copy of the values, with no tolerance for
            // rounding.
            EXPECT_EQ(std::memcmp(&copy.matrix, &source.matrix, sizeof(copy.matrix)), 0);
            EXPECT_EQ(std::memcmp(&copy.cxform, &source.cxform, sizeof(copy.cxform)), 0);
            EXPECT_EQ(copy.className, kClass);
            EXPECT_EQ(copy.ratio, 0.75f);
            EXPECT_EQ(copy.depth, -16383);
            EXPECT_EQ(copy.characterId, 0x12345u);
            EXPECT_EQ(copy.clipDepth, 9);
            EXPECT_EQ(copy.flags, source.flags);
            EXPECT_EQ(copy.blendMode, 3);
            EXPECT_EQ(copy.visible, 0);
        }
        // The copy has left its scope, so the reference it took must have been given back exactly
        // once.
        EXPECT_EQ(set->GetRefCount(), before);
    }
}
