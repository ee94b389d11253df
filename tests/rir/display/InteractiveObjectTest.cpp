/*
 * Exercises how interactive objects join and leave a movie's two intrusive lists, and their flags,
 * focus-group masks, hooks, mouse drags and unload. A fake movie holds the shared state: both list
 * heads, the rebuild phase, the drag records and the mouse positions. Objects link themselves into
 * it, so tests drive an object and then read the movie back. The optimized list is a subset of the
 * play list in the same order, so most tests fill the play list first. A table-driven test replays
 * whole sequences of changes and checks both lists after each step.
 */
#include <gtest/gtest.h>

#include <string>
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

// The movie is a fixture member, so it outlives the objects a test body holds in local pointers.
// That order matters, because a dying object unlinks itself from the movie's lists.
struct InteractiveFixture : ::testing::Test {
    FakeInteractiveMovie movie;

    // AdoptRef takes over the reference the new object starts with, so the returned pointer is its
    // sole owner and dropping it destroys the object.
    Ptr<FakeInteractive> Make(DisplayObjectBase* parent = nullptr, int32_t id = 1) {
        return AdoptRef(new FakeInteractive(&movie, parent, id));
    }
    // Walks from the movie's head to the first null link and returns raw pointers that hold no
    // references. Nothing bounds the walk, so use it where the list is known to end; ListIds is
    // the bounded variant.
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
    // Both flag words are compared whole, so a change to any default bit shows up here. The 0x10
    // comes back in the font-change test as the part that must survive.
    EXPECT_EQ(o->GetInteractiveFlags(), 0x10u);
    EXPECT_EQ(o->GetFlags(), 0x4180);
    EXPECT_FALSE(o->IsInPlayList());
    EXPECT_EQ(o->PeekFocusGroupMask(), 0);
    EXPECT_EQ(o->GetTabIndex(), -1); // unset
    EXPECT_EQ(o->GetRollOverCount(), 0);
    EXPECT_EQ(o->GetPlayState(), 1);
    // With no hook set the call answers 0 whatever the arguments are.
    EXPECT_EQ(o->CallHook(1, 2, 3), 0);
}

TEST_F(InteractiveFixture, HookGetsUserDataAndValues) {
    Ptr<FakeInteractive> o = Make();
    int user = 5;
    // The lambda captures nothing and reaches user through the data pointer, so user has to live
    // as long as the hook may be called. The digits show each argument's place: 5 * 1000 + 1 * 100
    // + 2 * 10 + 3 = 5123.
    o->SetHook([](void* data, intptr_t a, intptr_t b,
                  intptr_t c) -> intptr_t { return *static_cast<int*>(data) * 1000 + a * 100 + b * 10 + c; },
               &user);
    EXPECT_EQ(o->CallHook(1, 2, 3), 5123);
}

TEST_F(InteractiveFixture, FontChangeFlagsKeepLowFourBits) {
    Ptr<FakeInteractive> o = Make();
    // 0x1D is binary 11101; the low four bits, 1101, are 0xD and the fifth is dropped. They are
    // stored from bit 16 up, so 0xD0000 joins the initial 0x10 to give 0xD0010.
    o->SetFontChangeFlags(0x1D);
    EXPECT_EQ(o->GetFontChangeFlags(), 0xDu);
    EXPECT_EQ(o->GetInteractiveFlags(), 0xD0010u);
}

TEST_F(InteractiveFixture, PlayListTakesNewObjectsAtItsHead) {
    Ptr<FakeInteractive> a = Make(nullptr, 1), b = Make(nullptr, 2), c = Make(nullptr, 3);
    a->AddToPlayList();
    b->AddToPlayList();
    // The list is b, a at this point, since b went in ahead of a. Inserting c after b gives b, c,
    // a.
    c->AddToPlayListAfter(b);
    EXPECT_EQ(PlayList(), (std::vector<InteractiveObject*>{b, c, a}));
    EXPECT_TRUE(b->IsInPlayList());
    // b is the head, so its removal also has to move the movie's head on to c.
    b->RemoveFromPlayLists();
    EXPECT_EQ(PlayList(), (std::vector<InteractiveObject*>{c, a}));
    EXPECT_FALSE(b->IsInPlayList());
}

TEST_F(InteractiveFixture, RemovedObjectsNeverJoinEitherList) {
    // Each case has one reason to be refused: the first two carry a removal flag at an ordinary
    // depth, the last has no flag and a negative depth.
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
    // The heads are checked as well as the objects' flags, because an object could be linked
    // without being marked.
    EXPECT_EQ(movie.playHead, nullptr);
    EXPECT_EQ(movie.optimizedHead, nullptr);
}

TEST_F(InteractiveFixture, OptimizedListFollowsPlayListOrderAndPhase) {
    Ptr<FakeInteractive> a = Make(nullptr, 1), b = Make(nullptr, 2), c = Make(nullptr, 3);
    c->AddToPlayList();
    b->AddToPlayList();
    a->AddToPlayList(); // play list a, b, c
    // The joining order c, a, b differs from the play order on purpose: the result must come from
    // the play list, not from the order of the calls.
    c->AddToOptimizedPlayList();
    a->AddToOptimizedPlayList();
    b->AddToOptimizedPlayList();
    EXPECT_EQ(OptimizedList(), (std::vector<InteractiveObject*>{a, b, c}));
    // Membership counts for a phase when the object's phase bit equals the movie's. Both are false
    // here, which is why the bit is clear although b is a member.
    EXPECT_TRUE(b->IsInOptimizedPlayListForPhase(&movie));
    EXPECT_FALSE(b->HasInteractiveFlag(InteractiveObject::kPhaseBit));

    a->RemoveFromOptimizedPlayList();
    EXPECT_EQ(OptimizedList(), (std::vector<InteractiveObject*>{b, c}));

    // A rebuild flips the phase and empties the list: old members are left only by their flags.
    movie.phase = true;
    // Clearing the head by hand leaves b and c with their in-list flags and the old phase bit, the
    // state in which a rebuild leaves former members.
    movie.optimizedHead = nullptr;
    EXPECT_FALSE(b->IsInOptimizedPlayListForPhase(&movie));
    // c belongs to the old phase, so leaving has to clear its own flag and link without relying on
    // the movie's head, which is already null.
    c->RemoveFromOptimizedPlayList();
    EXPECT_FALSE(c->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
    EXPECT_EQ(c->GetOptimizedNext(), nullptr);
    // Joining takes over the movie's current phase. b still stands before c in the play list, but
    // its bit is from the old phase, so it must not be used as a neighbour; the list is c alone.
    c->AddToOptimizedPlayList();
    EXPECT_TRUE(c->HasInteractiveFlag(InteractiveObject::kPhaseBit));
    EXPECT_EQ(OptimizedList(), (std::vector<InteractiveObject*>{c}));
}

TEST_F(InteractiveFixture, OptimizedListKeepsPlayListOrderWhicheverEndJoinsFirst) {
    // Play list a, b, c, d, e; d never joins. Joining from the last up finds each neighbour ahead,
    // from the first down behind; either way, and mixed, the list is the play list's order.
    const std::vector<std::vector<int>> joinOrders = {{4, 2, 1, 0}, {0, 1, 2, 4}, {2, 4, 0, 1}, {1, 4, 2, 0}};
    // Taking {2, 4, 0, 1} as an example, the list grows as 2, then 2 4, then 0 2 4, then 0 1 2 4.
    // Index 3 is d and stays out, so a search for a neighbour has to step over it.
    for (const std::vector<int>& order : joinOrders) {
        movie.optimizedHead = nullptr;
        movie.playHead = nullptr;
        std::vector<Ptr<FakeInteractive>> objects;
        for (int i = 0; i < 5; ++i)
            objects.push_back(Make(nullptr, i + 1));
        // New objects go in at the head, so adding from the last index down leaves the play list
        // in index order.
        for (int i = 4; i >= 0; --i)
            objects[size_t(i)]->AddToPlayList();
        for (int i : order)
            objects[size_t(i)]->AddToOptimizedPlayList();
        EXPECT_EQ(OptimizedList(), (std::vector<InteractiveObject*>{objects[0].Get(), objects[1].Get(),
                                                                    objects[2].Get(), objects[4].Get()}))
            << order[0] << order[1] << order[2] << order[3];
        EXPECT_TRUE(InteractiveObject::ArePlayListsWellFormed(&movie));
        for (auto& o : objects)
            o->RemoveFromPlayLists();
    }
}

// While a rebuild is pending the call links nothing: the head stays null and the in-list flag
// stays clear. Dropping the leave mark is its one visible effect.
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
    // A status of 1 asks to join and -1 asks to leave. Leaving is checked through the mark that
    // the update sets, not through the object's absence from the list.
    o->advanceStatus = 1;
    o->UpdateOptimizedPlayList();
    EXPECT_EQ(movie.optimizedHead, o.Get());
    o->advanceStatus = -1;
    o->UpdateOptimizedPlayList();
    EXPECT_TRUE(o->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));
}

TEST_F(InteractiveFixture, FocusGroupMaskIsInheritedAndStored) {
    Ptr<FakeInteractive> top = Make();
    Ptr<FakeInteractive> mid = Make(top);
    Ptr<FakeInteractive> leaf = Make(mid);
    // This first query finds no mask anywhere on the chain. It must not fix 0 as the leaf's
    // answer, since the mask set on top afterwards still has to reach it.
    EXPECT_EQ(leaf->GetFocusGroupMask(), 0);
    top->SetFocusGroupMask(0x6);
    EXPECT_EQ(leaf->GetFocusGroupMask(), 0x6);
    // Peek reads the stored value without a lookup. It shows that the leaf's query stored 0x6 in
    // mid, which it passed on the way up, as well as in the leaf.
    EXPECT_EQ(mid->PeekFocusGroupMask(), 0x6);
    EXPECT_EQ(leaf->PeekFocusGroupMask(), 0x6);

    // A controller's group selects a bit of the mask. Group 1 is bit value 2, which 0x6 contains;
    // group 3 is bit value 8, which it does not.
    movie.focusGroups[2] = 1;
    movie.focusGroups[3] = 3;
    EXPECT_TRUE(leaf->IsFocusAllowed(&movie, 2));
    EXPECT_FALSE(leaf->IsFocusAllowed(&movie, 3));
    EXPECT_FALSE(leaf->IsFocusAllowed(&movie, 0));
}

TEST_F(InteractiveFixture, FocusQueriesForMissingControllersReadNoState) {
    Ptr<FakeInteractive> o = Make();
    // This mask admits groups 0 to 15, so a refusal below can come only from the controller index.
    o->SetFocusGroupMask(0xFFFF);
    for (uint32_t controller : {6u, 0xFFu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(o->IsFocusAllowed(&movie, controller));
        EXPECT_FALSE(o->IsFocusAllowedUncached(&movie, controller));
    }
    // Checked before the query for controller 5, the highest index accepted here, because that
    // query is entitled to ask the movie for a group.
    EXPECT_TRUE(movie.focusGroupAsked.empty());
    EXPECT_TRUE(o->IsFocusAllowed(&movie, 5));
}

TEST_F(InteractiveFixture, FocusRectangleFollowsItsTwoBits) {
    // The rectangle is enabled when the two bits agree, both set or both clear, and disabled when
    // just one of them is set.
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
    // Declared before o, so it is destroyed after the child that was given it as parent.
    Ptr<DisplayObjContainer> parent = AdoptRef(new DisplayObjContainer(nullptr, &movie, nullptr, 1));
    Ptr<FakeInteractive> o = Make(parent);
    movie.drags[2].target = o;
    movie.drags[2].constrain = true;
    movie.drags[2].constraint = RectF(0, 0, 2000, 1000);
    // The position is first clamped to the constraint, 3000 to 2000 and -50 to 0, and then divided
    // by 20 for the object's coordinates: 100 and 0.
    movie.mousePositions[2] = PointF(3000, -50);
    o->DoMouseDrag(2);
    EXPECT_DOUBLE_EQ(o->GetX(), 100.0);
    EXPECT_DOUBLE_EQ(o->GetY(), 0.0);
    // Once dragged, the object no longer takes moves from the timeline, which would otherwise
    // compete with the mouse for its position.
    EXPECT_FALSE(o->AcceptsTimelineMoves());

    // Offsets apply without a constraint; another mouse's record does not move it.
    movie.drags[2].constrain = false;
    // With no constraint the offset is added before the division: (400 + 20) / 20 = 21, and 600 /
    // 20 = 30.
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
    // Record 0 does point at o, so an out-of-range index that fell back to the first record would
    // be noticed.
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
    // This single call has to clear every place where the movie refers to the object: both lists,
    // the drag record and the focus. The delivered flag it leaves also keeps the object from
    // joining a list again.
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
        // b is the head of both lists and this is its only owner. At the end of the scope its
        // destructor must move the heads on, or the movie would keep pointers to a destroyed
        // object.
        Ptr<FakeInteractive> b = Make(nullptr, 2);
        b->AddToPlayList();
        b->AddToOptimizedPlayList();
    }
    EXPECT_EQ(PlayList(), (std::vector<InteractiveObject*>{a}));
    EXPECT_EQ(movie.optimizedHead, nullptr);
}

namespace {

// One step of a play-list sequence and the two lists it must leave, as ids from the head.
// Ops: H to the play list's head, A after object b, O into the optimized list, R out of both
// lists, o out of the optimized list, F a focus change on a text field (it asks for the play list
// and the optimized list again, listed or not), U unloaded, P moved behind b (a reparenting).
struct PlayListStep {
    char op;
    // Ids of the objects the step works on; b is 0 for operations that need one object.
    int a, b;
    const char* play;
    const char* optimized;
};

// The ids of a list from its head; a walk longer than the objects made ends with "cycle".
template <typename Next>
std::string ListIds(InteractiveObject* head, Next next) {
    std::string out;
    int steps = 0;
    for (InteractiveObject* o = head; o; o = next(o)) {
        // The sequences use four objects, so more than sixteen steps can only mean that the links
        // run in a circle.
        if (++steps > 16)
            return out + "cycle";
        out += (out.empty() ? "" : " ") + std::to_string(o->GetId());
    }
    return out;
}

} // namespace

TEST_F(InteractiveFixture, PlayListsStayWellFormedThroughEveryChange) {
    struct Case {
        const char* name;
        // Two rules show in the rows. Inserting after an object that is not listed puts the new
        // one at the head, and adding an object already listed leaves it where it is.
        std::vector<PlayListStep> steps;
    };
    // Objects 1 and 4 stand for fields on the stage, 2 for a sprite and 3 for a field inside it.
    const Case cases[] = {
        {"a field that is not the head asks again on focus",
         {{'H', 1, 0, "1", ""},
          {'O', 1, 0, "1", "1"},
          {'H', 2, 0, "2 1", "1"},
          {'A', 3, 2, "2 3 1", "1"},
          {'F', 1, 0, "2 3 1", "1"},
          {'F', 3, 0, "2 3 1", "3 1"},
          {'U', 2, 0, "3 1", "3 1"},
          {'U', 3, 0, "1", "1"},
          {'F', 1, 0, "1", "1"}}},
        {"the head asks again and the container leaves a frame later",
         {{'H', 1, 0, "1", ""},
          {'H', 2, 0, "2 1", ""},
          {'A', 3, 2, "2 3 1", ""},
          {'F', 3, 0, "2 3 1", "3"},
          {'H', 2, 0, "2 3 1", "3"},
          {'O', 2, 0, "2 3 1", "2 3"},
          {'R', 2, 0, "3 1", "3"},
          {'F', 1, 0, "3 1", "3 1"},
          {'R', 3, 0, "1", "1"},
          {'R', 1, 0, "", ""}}},
        {"insertions behind objects outside the list, and twice",
         {{'A', 1, 4, "1", ""},
          {'A', 3, 1, "1 3", ""},
          {'A', 3, 1, "1 3", ""},
          {'A', 1, 3, "1 3", ""},
          {'H', 3, 0, "1 3", ""},
          {'O', 3, 0, "1 3", "3"},
          {'O', 3, 0, "1 3", "3"},
          {'O', 1, 0, "1 3", "1 3"}}},
        {"reparenting, removing and adding again",
         {{'H', 1, 0, "1", ""},
          {'H', 2, 0, "2 1", ""},
          {'A', 3, 2, "2 3 1", ""},
          {'H', 4, 0, "4 2 3 1", ""},
          {'F', 3, 0, "4 2 3 1", "3"},
          {'P', 3, 1, "4 2 1 3", ""},
          {'F', 3, 0, "4 2 1 3", "3"},
          {'O', 4, 0, "4 2 1 3", "4 3"},
          {'o', 3, 0, "4 2 1 3", "4"},
          {'P', 2, 4, "4 2 1 3", "4"},
          {'R', 4, 0, "2 1 3", ""},
          {'H', 4, 0, "4 2 1 3", ""},
          {'F', 3, 0, "4 2 1 3", "3"},
          {'F', 1, 0, "4 2 1 3", "1 3"},
          {'U', 1, 0, "4 2 3", "3"}}},
    };
    for (const Case& c : cases) {
        FakeInteractiveMovie m;
        // Slot 0 stays empty so that ids serve as indexes. The array is declared after the movie
        // and so is destroyed before it.
        Ptr<FakeInteractive> objects[5];
        for (int id = 1; id <= 4; ++id)
            objects[id] = AdoptRef(new FakeInteractive(&m, nullptr, id));
        int n = 0;
        for (const PlayListStep& s : c.steps) {
            ++n;
            FakeInteractive* a = objects[s.a].Get();
            FakeInteractive* b = s.b ? objects[s.b].Get() : nullptr;
            switch (s.op) {
            case 'H': a->AddToPlayList(); break;
            case 'A': a->AddToPlayListAfter(b); break;
            case 'O': a->AddToOptimizedPlayList(); break;
            case 'R': a->RemoveFromPlayLists(); break;
            case 'o': a->RemoveFromOptimizedPlayList(); break;
            // Both additions are requests that may find the object listed already; they must then
            // leave its links alone.
            case 'F':
                a->AddToPlayList();
                a->AddToOptimizedPlayList();
                break;
            case 'U': a->OnEventUnload(); break;
            // The removal has to come first, because an insertion does not move an object that is
            // still listed.
            case 'P':
                a->RemoveFromPlayLists();
                a->AddToPlayListAfter(b);
                break;
            }
            const std::string where = std::string(c.name) + ", step " + std::to_string(n);
            // The links are checked before the ids are compared, after every step, so a failure
            // names the step that caused it and not a later one.
            EXPECT_TRUE(InteractiveObject::ArePlayListsWellFormed(&m)) << where;
            EXPECT_EQ(ListIds(m.playHead, [](InteractiveObject* o) { return o->GetPlayNext(); }), s.play)
                << where;
            EXPECT_EQ(ListIds(m.optimizedHead, [](InteractiveObject* o) { return o->GetOptimizedNext(); }),
                      s.optimized)
                << where;
        }
        for (int id = 1; id <= 4; ++id)
            objects[id]->RemoveFromPlayLists();
    }
}

TEST_F(InteractiveFixture, WellFormedCheckFindsBrokenLinks) {
    Ptr<FakeInteractive> a = Make(nullptr, 1), b = Make(nullptr, 2);
    b->AddToPlayList();
    a->AddToPlayList();
    a->AddToOptimizedPlayList();
    EXPECT_TRUE(InteractiveObject::ArePlayListsWellFormed(&movie));
    // A member of another phase, unless the rebuild that drops it is pending.
    movie.phase = true;
    EXPECT_FALSE(InteractiveObject::ArePlayListsWellFormed(&movie));
    movie.rebuildPending = true;
    EXPECT_TRUE(InteractiveObject::ArePlayListsWellFormed(&movie));
    movie.phase = false;
    movie.rebuildPending = false;
    // A head that has a previous object: the list would run round through it.
    movie.playHead = b;
    EXPECT_FALSE(InteractiveObject::ArePlayListsWellFormed(&movie));
    movie.playHead = a;
    // b is in the play list but never joined the optimized one, so it cannot be that list's head.
    movie.optimizedHead = b;
    EXPECT_FALSE(InteractiveObject::ArePlayListsWellFormed(&movie));
    movie.optimizedHead = a;
    // Both heads were put back before this, so the removals start from links that agree with the
    // movie.
    a->RemoveFromPlayLists();
    b->RemoveFromPlayLists();
}
