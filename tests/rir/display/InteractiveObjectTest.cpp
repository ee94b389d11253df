#include <gtest/gtest.h>

#include <vector>

#include "rir/display/DisplayObjContainer.h"
#include "rir/display/InteractiveObject.h"
#include "support/fakes/FakeInteractiveMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Render::PointF;
using Rediduduv::Render::RectF;
using Rediduduv::Test::FakeInteractive;
using Rediduduv::Test::FakeInteractiveMovie;

namespace {

struct InteractiveFixture : ::testing::Test {
    FakeInteractiveMovie movie;

    Ptr<FakeInteractive> Make(DisplayObjectBase* parent = nullptr, int32_t id = 1) {
        return AdoptRef(new FakeInteractive(&movie, parent, id));
    }
    std::vector<InteractiveObject*> PlayList() {
        std::vector<InteractiveObject*> out;
        for (InteractiveObject* o = movie.playHead; o; o = o->GetPlayNext())
            out.push_back(o);
        return out;
    }
    std::vector<InteractiveObject*> OptimizedList() {
        std::vector<InteractiveObject*> out;
        for (InteractiveObject* o = movie.optimizedHead; o; o = o->GetOptimizedNext())
            out.push_back(o);
        return out;
    }
};

} // namespace

TEST_F(InteractiveFixture, NewObjectIsEnabledInNoListAndInheritsFocusGroups) {
    Ptr<FakeInteractive> o = Make();
    EXPECT_EQ(o->GetInteractiveFlags(), 0x10u);
    EXPECT_EQ(o->GetFlags(), 0x4180);
    EXPECT_FALSE(o->IsInPlayList());
    EXPECT_EQ(o->PeekFocusGroupMask(), 0);
    EXPECT_EQ(o->GetTabIndex(), 0);
    EXPECT_EQ(o->GetRollOverCount(), 0);
    EXPECT_EQ(o->GetPlayState(), 1);
    EXPECT_EQ(o->CallHook(1, 2, 3), 0);
}

TEST_F(InteractiveFixture, HookGetsUserDataAndValues) {
    Ptr<FakeInteractive> o = Make();
    int user = 5;
    o->SetHook([](void* data, intptr_t a, intptr_t b,
                  intptr_t c) -> intptr_t { return *static_cast<int*>(data) * 1000 + a * 100 + b * 10 + c; },
               &user);
    EXPECT_EQ(o->CallHook(1, 2, 3), 5123);
}

TEST_F(InteractiveFixture, FontChangeFlagsKeepLowFourBits) {
    Ptr<FakeInteractive> o = Make();
    o->SetFontChangeFlags(0x1D);
    EXPECT_EQ(o->GetFontChangeFlags(), 0xDu);
    EXPECT_EQ(o->GetInteractiveFlags(), 0xD0010u);
}

TEST_F(InteractiveFixture, PlayListTakesNewObjectsAtItsHead) {
    Ptr<FakeInteractive> a = Make(nullptr, 1), b = Make(nullptr, 2), c = Make(nullptr, 3);
    a->AddToPlayList();
    b->AddToPlayList();
    c->AddToPlayListAfter(b);
    EXPECT_EQ(PlayList(), (std::vector<InteractiveObject*>{b, c, a}));
    EXPECT_TRUE(b->IsInPlayList());
    b->RemoveFromPlayLists();
    EXPECT_EQ(PlayList(), (std::vector<InteractiveObject*>{c, a}));
    EXPECT_FALSE(b->IsInPlayList());
}

TEST_F(InteractiveFixture, RemovedObjectsNeverJoinEitherList) {
    struct Case {
        uint16_t flags;
        int32_t depth;
    } cases[] = {
        {DisplayObjectBase::kFlagUnloadDelivered, 1}, {DisplayObjectBase::kFlagUnloaded, 1}, {0, -5}};
    for (const Case& c : cases) {
        Ptr<FakeInteractive> o = Make();
        o->SetFlags(c.flags);
        o->SetDepth(c.depth);
        o->AddToPlayList();
        o->AddToOptimizedPlayList();
        EXPECT_FALSE(o->IsInPlayList());
        EXPECT_FALSE(o->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
    }
    EXPECT_EQ(movie.playHead, nullptr);
    EXPECT_EQ(movie.optimizedHead, nullptr);
}

TEST_F(InteractiveFixture, OptimizedListFollowsPlayListOrderAndPhase) {
    Ptr<FakeInteractive> a = Make(nullptr, 1), b = Make(nullptr, 2), c = Make(nullptr, 3);
    c->AddToPlayList();
    b->AddToPlayList();
    a->AddToPlayList(); // play list a, b, c
    c->AddToOptimizedPlayList();
    a->AddToOptimizedPlayList();
    b->AddToOptimizedPlayList();
    EXPECT_EQ(OptimizedList(), (std::vector<InteractiveObject*>{a, b, c}));
    EXPECT_TRUE(b->IsInOptimizedPlayListForPhase(&movie));
    EXPECT_FALSE(b->HasInteractiveFlag(InteractiveObject::kPhaseBit));

    a->RemoveFromOptimizedPlayList();
    EXPECT_EQ(OptimizedList(), (std::vector<InteractiveObject*>{b, c}));

    // A rebuild flips the phase and empties the list: old members are left only by their flags.
    movie.phase = true;
    movie.optimizedHead = nullptr;
    EXPECT_FALSE(b->IsInOptimizedPlayListForPhase(&movie));
    c->RemoveFromOptimizedPlayList();
    EXPECT_FALSE(c->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
    EXPECT_EQ(c->GetOptimizedNext(), nullptr);
    c->AddToOptimizedPlayList();
    EXPECT_TRUE(c->HasInteractiveFlag(InteractiveObject::kPhaseBit));
    EXPECT_EQ(OptimizedList(), (std::vector<InteractiveObject*>{c}));
}

TEST_F(InteractiveFixture, PendingRebuildOnlyClearsTheLeaveMark) {
    Ptr<FakeInteractive> o = Make();
    o->AddToPlayList();
    o->SetInteractiveFlags(InteractiveObject::kLeaveOptimizedList);
    movie.rebuildPending = true;
    o->AddToOptimizedPlayList();
    EXPECT_EQ(movie.optimizedHead, nullptr);
    EXPECT_FALSE(o->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));
    EXPECT_FALSE(o->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
}

TEST_F(InteractiveFixture, AdvanceStatusMarksOrJoins) {
    Ptr<FakeInteractive> o = Make();
    o->AddToPlayList();
    o->advanceStatus = 1;
    o->ApplyAdvanceStatus();
    EXPECT_EQ(movie.optimizedHead, o.Get());
    o->advanceStatus = -1;
    o->ApplyAdvanceStatus();
    EXPECT_TRUE(o->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));
}

TEST_F(InteractiveFixture, FocusGroupMaskIsInheritedAndStored) {
    Ptr<FakeInteractive> top = Make();
    Ptr<FakeInteractive> mid = Make(top);
    Ptr<FakeInteractive> leaf = Make(mid);
    EXPECT_EQ(leaf->GetFocusGroupMask(), 0);
    top->SetFocusGroupMask(0x6);
    EXPECT_EQ(leaf->GetFocusGroupMask(), 0x6);
    EXPECT_EQ(mid->PeekFocusGroupMask(), 0x6);
    EXPECT_EQ(leaf->PeekFocusGroupMask(), 0x6);

    movie.focusGroups[2] = 1;
    movie.focusGroups[3] = 3;
    EXPECT_TRUE(leaf->IsFocusAllowed(&movie, 2));
    EXPECT_FALSE(leaf->IsFocusAllowed(&movie, 3));
    EXPECT_FALSE(leaf->IsFocusAllowed(&movie, 0));
}

TEST_F(InteractiveFixture, FocusQueriesForMissingControllersReadNoState) {
    Ptr<FakeInteractive> o = Make();
    o->SetFocusGroupMask(0xFFFF);
    for (uint32_t controller : {6u, 0xFFu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(o->IsFocusAllowed(&movie, controller));
        EXPECT_FALSE(o->IsFocusAllowedUncached(&movie, controller));
    }
    EXPECT_TRUE(movie.focusGroupAsked.empty());
    EXPECT_TRUE(o->IsFocusAllowed(&movie, 5));
}

TEST_F(InteractiveFixture, FocusRectangleFollowsItsTwoBits) {
    struct Case {
        uint32_t flags;
        bool enabled;
    } cases[] = {{0x180, true}, {0x100, false}, {0x080, false}, {0, true}};
    for (const Case& c : cases) {
        Ptr<FakeInteractive> o = Make();
        o->SetInteractiveFlags(c.flags);
        EXPECT_EQ(o->IsFocusRectEnabled(), c.enabled) << c.flags;
    }
}

TEST_F(InteractiveFixture, DragFollowsMouseWithinConstraint) {
    Ptr<DisplayObjContainer> parent = AdoptRef(new DisplayObjContainer(nullptr, &movie, nullptr, 1));
    Ptr<FakeInteractive> o = Make(parent);
    movie.drags[2].target = o;
    movie.drags[2].constrain = true;
    movie.drags[2].constraint = RectF(0, 0, 2000, 1000);
    movie.mousePositions[2] = PointF(3000, -50);
    o->DoMouseDrag(2);
    EXPECT_DOUBLE_EQ(o->GetX(), 100.0);
    EXPECT_DOUBLE_EQ(o->GetY(), 0.0);
    EXPECT_FALSE(o->AcceptsTimelineMoves());

    // Offsets apply without a constraint; another mouse's record does not move it.
    movie.drags[2].constrain = false;
    movie.drags[2].offsetX = 20;
    movie.mousePositions[2] = PointF(400, 600);
    o->DoMouseDrag(2);
    EXPECT_DOUBLE_EQ(o->GetX(), 21.0);
    EXPECT_DOUBLE_EQ(o->GetY(), 30.0);
    o->DoMouseDrag(1);
    EXPECT_DOUBLE_EQ(o->GetX(), 21.0);
}

TEST_F(InteractiveFixture, DragForMissingControllerReadsNoMouseState) {
    Ptr<FakeInteractive> o = Make();
    movie.drags[0].target = o;
    movie.mousePositionAsked.clear();
    o->DoMouseDrag(6);
    o->DoMouseDrag(DisplayEvent::kNoController);
    EXPECT_TRUE(movie.mousePositionAsked.empty());
    EXPECT_TRUE(o->AcceptsTimelineMoves());
}

TEST_F(InteractiveFixture, UnloadLeavesListsDragsAndFocus) {
    Ptr<FakeInteractive> o = Make();
    o->AddToPlayList();
    o->AddToOptimizedPlayList();
    movie.drags[1].target = o;
    o->OnEventUnload();
    EXPECT_TRUE(o->IsUnloaded());
    EXPECT_FALSE(o->IsInPlayList());
    EXPECT_EQ(movie.optimizedHead, nullptr);
    EXPECT_EQ(movie.drags[1].target, nullptr);
    EXPECT_EQ(movie.focusRemoved, (std::vector<InteractiveObject*>{o.Get()}));
    EXPECT_TRUE(o->HasFlag(DisplayObjectBase::kFlagUnloadDelivered));
}

TEST_F(InteractiveFixture, DestructionUnlinksFromPlayList) {
    Ptr<FakeInteractive> a = Make(nullptr, 1);
    a->AddToPlayList();
    {
        Ptr<FakeInteractive> b = Make(nullptr, 2);
        b->AddToPlayList();
        b->AddToOptimizedPlayList();
    }
    EXPECT_EQ(PlayList(), (std::vector<InteractiveObject*>{a}));
    EXPECT_EQ(movie.optimizedHead, nullptr);
}
