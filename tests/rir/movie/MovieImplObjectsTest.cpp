// A real playing movie with containers and interactive objects as levels and children: play-list
// walks, the unload queue, the services display objects call (also those sprites and buttons look
// up), drawing contexts, timeline snapshots and image resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/display/Button.h"
#include "rir/display/ButtonMovie.h"
#include "rir/display/DrawingContext.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/place/PlaceRecord.h"
#include "rir/load/tags/place/TimelineSnapshot.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/state/LogState.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeFrameTag.h"
#include "support/fakes/FakeImage.h"
#include "support/fakes/FakeMovieDef.h"
#include "support/fakes/FakeMovieRoot.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Gives each test a fresh movie with level 0 already installed. Level 0 and the children made by
// AddChild append to the same log, so a test can compare the order of visits across objects as
// plain strings. Level 0 appears there as "advance 1". The fixture keeps its own references to
// movie and level0, so a test about release has to clear both.
struct MovieObjects : ::testing::Test {
    void SetUp() override {
        // At 8 frames a second one frame lasts 0.125 s. Advance(0.125f) therefore runs one whole
        // frame and Advance(0.01f) runs none.
        def = MakePtr<FakeMovieDef>(8.0f);
        movie = MakeFakeRootMovie(def, &root);
        level0 = root->sprite;
        level0->log = &log;
    }
    // A child of parent at depth, in its display list and the play list.
    Ptr<FakePlayObject> AddChild(DisplayObjContainer* parent, int32_t id, int32_t depth) {
        // The display list and the play list are separate memberships. Inserting the child makes
        // it part of the tree, and AddToPlayList makes the movie's walk visit it. A test that
        // needs a child in the tree alone does the insertion by hand.
        Ptr<FakePlayObject> child = MakePtr<FakePlayObject>(movie.Get(), parent, id, &log);
        child->SetDepth(depth);
        // Inserting at the child count appends, so the index follows the order of the calls and
        // not the depth. The top-most test uses this to get a list whose index order and depth
        // order disagree.
        parent->GetDisplayList().InsertAt(parent, parent->GetChildCount(), child);
        child->AddToPlayList();
        return child;
    }

    // Declared first and so destroyed last. The objects hold its address and could still write an
    // "unload" line while the movie is being torn down.
    std::vector<std::string> log;
    Ptr<FakeMovieDef> def;
    // Raw pointer filled in by MakeFakeRootMovie. The tests use it while movie is alive and not
    // after movie has been cleared.
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie;
    Ptr<FakeLevelSprite> level0;
};

} // namespace

// Join order is level 0, level 2, a, b, so a newest-first walk gives b, a, level 2, level 0. With
// b left out the log reads 10, 2, 1, where 2 and 1 are the ids of the two level sprites.
TEST_F(MovieObjects, FrameStepAdvancesPlayListNewestFirstAfterRebuild) {
    Ptr<FakeLevelSprite> level2 = MakePtr<FakeLevelSprite>(movie.Get(), def.Get(), nullptr, 2);
    level2->log = &log;
    ASSERT_TRUE(movie->SetLevelMovie(2, level2, def));
    Ptr<FakePlayObject> a = AddChild(level0, 10, 1);
    Ptr<FakePlayObject> b = AddChild(level0, 11, 2);
    // Set before the rebuild, so that b is already unwilling when the optimized list is put
    // together.
    b->advanceStatus = 0; // never needs advancing
    movie->RequestPlayListRebuild();

    movie->Advance(0.125f, 0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"advance 10", "advance 2", "advance 1"}));
    // b is the newer object, yet a is the head. The rebuild leaves an object that needs no
    // advancing out of the optimized list instead of skipping it on each walk.
    EXPECT_EQ(movie->GetOptimizedPlayListHead(), a.Get());
    EXPECT_EQ(b->advances, 0);

    // The optimized walk visits the same objects without a rebuild.
    log.clear();
    movie->Advance(0.125f, 0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"advance 10", "advance 2", "advance 1"}));

    // No whole frame: nothing is advanced.
    log.clear();
    // 0.01 s is less than the 0.125 s of one frame, and the two earlier calls used up exactly one
    // frame each, so no frame is due.
    movie->Advance(0.01f, 0, false);
    EXPECT_TRUE(log.empty());
}

// Unmarked, this walk would log 12, 11, 10 and 1. Three different marks silence the three
// children, and they differ in what happens to list membership afterwards.
TEST_F(MovieObjects, OptimizedWalkSkipsAndDropsObjectsAsMarked) {
    Ptr<FakePlayObject> a = AddChild(level0, 10, 1);
    Ptr<FakePlayObject> b = AddChild(level0, 11, 2);
    Ptr<FakePlayObject> c = AddChild(level0, 12, 3);
    movie->RequestPlayListRebuild();
    movie->Advance(0.125f, 0, false);
    log.clear();

    // The walk drops b without advancing it and clears kInOptimizedList, as the check below shows.
    b->SetInteractiveFlags(InteractiveObject::kLeaveOptimizedList);
    // c is passed over but keeps its place in the optimized list, unlike b.
    c->SetInteractiveFlags(InteractiveObject::kNoAdvanceLocal);
    // An object waiting for removal is not advanced, even though it was in the list when the walk
    // began.
    a->SetFlags(DisplayObjectBase::kFlagMarkedForRemoval);
    movie->Advance(0.125f, 0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"advance 1"}));
    EXPECT_FALSE(b->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
    EXPECT_TRUE(c->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
}

// Guards the walk against holding a stale next pointer. While b is being visited its successor a
// leaves the lists and is destroyed, so the walk has to find its next object after the visit and
// go on to level 0.
TEST_F(MovieObjects, WalkSurvivesAVisitThatUnloadsItsSuccessor) {
    Ptr<FakePlayObject> a = AddChild(level0, 10, 1);
    Ptr<FakePlayObject> b = AddChild(level0, 11, 2);
    movie->RequestPlayListRebuild();
    movie->Advance(0.125f, 0, false);
    log.clear();
    // b is visited first (newest); it removes a, the next object, and drops the last reference.
    FakePlayObject* aRaw = a.Get();
    b->onAdvance = [&] {
        // Index 0 is a, the first child appended. The order of these three steps matters: the
        // local reference goes last, so a is still alive while OnEventUnload runs on it.
        level0->GetDisplayList().RemoveAt(level0, 0);
        aRaw->OnEventUnload();
        a.Clear();
    };
    movie->Advance(0.125f, 0, false);
    // "unload 10" comes after "advance 11" because b logs its visit before calling onAdvance.
    // There is no "advance 10", as a was gone before its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"advance 11", "unload 10", "advance 1"}));
}

// The queue runs oldest first, the opposite of the play list's newest-first walk. Queuing an
// object changes nothing in the tree until ProcessUnloadQueue runs.
TEST_F(MovieObjects, UnloadQueueUnloadsAndRemovesInOrder) {
    Ptr<FakePlayObject> a = AddChild(level0, 10, 1);
    Ptr<FakePlayObject> b = AddChild(level0, 11, 2);
    movie->AddToUnloadQueue(a);
    movie->AddToUnloadQueue(b);
    movie->AddToUnloadQueue(a); // queued once
    // Never queued, so it must survive. It starts at index 2 and ends at index 0 once a and b have
    // been taken out in front of it.
    Ptr<FakePlayObject> late = AddChild(level0, 12, 3);
    EXPECT_EQ(movie->GetUnloadQueueSize(), 2u);
    movie->ProcessUnloadQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"unload 10", "unload 11"}));
    EXPECT_EQ(level0->GetChildCount(), 1u);
    EXPECT_EQ(level0->GetChildAt(0), late.Get());
    EXPECT_FALSE(a->IsInPlayList());
    EXPECT_EQ(movie->GetUnloadQueueSize(), 0u);
}

TEST_F(MovieObjects, ClearPlayListEmptiesBothLists) {
    Ptr<FakePlayObject> a = AddChild(level0, 10, 1);
    movie->RequestPlayListRebuild();
    // This advance builds the optimized list. The ASSERT after it makes sure there is something to
    // clear, since otherwise the null checks below would pass without proving anything.
    movie->Advance(0.125f, 0, false);
    ASSERT_NE(movie->GetOptimizedPlayListHead(), nullptr);
    movie->ClearPlayList();
    EXPECT_EQ(movie->GetPlayListHead(), nullptr);
    EXPECT_EQ(movie->GetOptimizedPlayListHead(), nullptr);
    EXPECT_FALSE(a->IsInPlayList());
    // Emptying the lists must also reset what the objects record about themselves. A flag left set
    // would make a look like a member of a list that no longer holds it.
    EXPECT_FALSE(a->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
}

// When the root reports that its frame is not loaded, the first frame is put off and not lost. The
// pending frame runs on the next Advance after the flag turns true, and it runs once.
TEST_F(MovieObjects, RootNotYetLoadedRunsNoFrame) {
    level0->frameLoaded = false;
    movie->Advance(0.125f, 0, false);
    EXPECT_EQ(level0->firstFrames, 0);
    level0->frameLoaded = true;
    movie->Advance(0.125f, 0, false);
    EXPECT_EQ(level0->firstFrames, 1);
}

// Display objects talk to the link object and not to the movie directly, so what the link answers
// has to match the movie's own getters.
TEST_F(MovieObjects, LinkAnswersFromTheMovie) {
    InteractiveObjectMovie* link = movie->GetObjectMovie();
    EXPECT_EQ(MovieImpl::FromObjectMovie(link), movie.Get());
    EXPECT_EQ(link->GetMovieRoot(), root);
    EXPECT_EQ(link->GetStringPool(), movie->GetStringPool());
    EXPECT_NE(link->GetStringPool(), nullptr);
    EXPECT_EQ(link->GetRenderContext(), movie->GetRenderContext());
    EXPECT_EQ(link->GetLevel0Object(), level0.Get());
    EXPECT_EQ(link->GetRootTreeNode(), movie->GetRenderRoot());
    // The instance number counts up from 1 and each call uses one up, so asking twice gives two
    // different names.
    EXPECT_EQ(link->MakeInstanceName(), 1u);
    EXPECT_EQ(link->MakeInstanceName(), 2u);
    EXPECT_EQ(link->GetFlags(), movie->GetFlags());

    // Visible frame in twips; viewport from the definition (640 x 480).
    Render::RectF frame = link->GetVisibleFrameRect();
    // There are 20 twips to a pixel, so a 640 pixel wide view is 12800 twips wide.
    EXPECT_FLOAT_EQ(frame.Width(), 640.0f * 20.0f);
    float w = 0, h = 0;
    link->GetViewportSize(&w, &h);
    EXPECT_EQ(w, 640.0f);
    EXPECT_EQ(h, 480.0f);

    movie->SetMousePosition(2, Render::PointF(100, 200));
    movie->SetMousePosition(9, Render::PointF(1, 1)); // out of range: ignored
    EXPECT_EQ(link->GetMousePosition(2).y, 200.0f);
    // Reading a bad index gives a zero point. The 1 that was written to index 9 above must not
    // show up here.
    EXPECT_EQ(link->GetMousePosition(9).x, 0.0f);

    movie->SetControllerFocusGroup(3, 5);
    EXPECT_EQ(link->GetFocusGroupIndex(3), 5);
    // An index out of range falls back to group 0, so callers need no range check of their own.
    EXPECT_EQ(link->GetFocusGroupIndex(200), 0);

    InteractiveDragInfo drag;
    drag.target = level0.Get();
    ASSERT_TRUE(movie->SetDragInfo(1, drag));
    // Index 6 is refused on writing here and on reading below, with a false result in both cases.
    EXPECT_FALSE(movie->SetDragInfo(6, drag));
    InteractiveDragInfo read;
    ASSERT_TRUE(link->GetDragInfo(1, &read));
    EXPECT_EQ(read.target, level0.Get());
    EXPECT_FALSE(link->GetDragInfo(6, &read));
    // Clears drag states by target and not by index: the caller names an object, and the state at
    // index 1 loses its target because it pointed to that object.
    link->ClearDragStatesOf(level0);
    // read is a copy made by the earlier call, so the state has to be fetched again to see the
    // change.
    link->GetDragInfo(1, &read);
    EXPECT_EQ(read.target, nullptr);

    EXPECT_NE(link->GetUnprojectionRecord(), nullptr);
}

// Follows one creation request through the link: no character gives null, no factory gives null,
// and with a factory installed the result is whatever that factory returns, null included.
TEST_F(MovieObjects, NamedChildNoticeAndCharacterCreationReachTheScriptSide) {
    InteractiveObjectMovie* link = movie->GetObjectMovie();
    link->OnNamedInteractiveChildAdded(level0);
    ASSERT_EQ(root->namedChildren.size(), 1u);

    // Without a character, or without a factory for it: null.
    CharacterCreateInfo none;
    EXPECT_EQ(link->CreateCharacterInstance(none, level0, 5), nullptr);

    // Stands in for the code that knows how to build characters. It accepts the sprite type alone,
    // which lets the test tell a refusal by the factory from a missing factory.
    struct Factory : MovieImplCharacterFactory {
        DisplayObjectBase* CreateCharacter(InteractiveObjectMovie* m, const CharacterCreateInfo& info,
                                           DisplayObjContainer* parent, int32_t id) override {
            if (info.characterDef->GetCharacterType() != CharacterDef::kCharacterSprite)
                return nullptr;
            // The new object is returned with its creation reference, which then belongs to the
            // caller.
            auto* sprite = new FakeLevelSprite(MovieImpl::FromObjectMovie(m), nullptr, parent, id);
            return sprite;
        }
    } factory;
    // The smallest character definition that can report a chosen type. The factory above looks at
    // nothing else.
    struct Def : CharacterDef {
        int32_t type;
        explicit Def(int32_t t) : type(t) {}
        int32_t GetCharacterType() const override { return type; }
        ResourceKey GetResourceKey() const override { return ResourceKey(); }
    };
    Ptr<Def> spriteDef = MakePtr<Def>(CharacterDef::kCharacterSprite);
    Ptr<Def> shapeDef = MakePtr<Def>(CharacterDef::kCharacterShape);
    CharacterCreateInfo info;
    info.characterDef = spriteDef;
    EXPECT_EQ(link->CreateCharacterInstance(info, level0, 5), nullptr); // no factory yet
    // The factory is a local passed by address, so it has to stay in scope for the creation calls
    // that follow.
    movie->SetCharacterFactory(&factory);
    // AdoptRef takes over the reference that came with the new object. A plain Ptr would add a
    // second one and the sprite would leak.
    Ptr<DisplayObjectBase> made = AdoptRef(link->CreateCharacterInstance(info, level0, 5));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetId(), 5);
    EXPECT_EQ(made->GetParent(), level0.Get());
    info.characterDef = shapeDef;
    // The factory is installed but declines shapes, and its null reaches the caller unchanged.
    EXPECT_EQ(link->CreateCharacterInstance(info, level0, 6), nullptr);
}

// Objects join the top-most list in one order and must be found in another: lower level first, and
// within a level lower depth first. The render nodes have to move along with the list.
TEST_F(MovieObjects, TopmostObjectsFollowTreeOrderAndLeaveCleanly) {
    Ptr<FakeLevelSprite> level1 = MakePtr<FakeLevelSprite>(movie.Get(), def.Get(), nullptr, 2);
    movie->SetLevelMovie(1, level1, def);
    // Appended before shallow although its depth is greater, so a sort by child index would give
    // the wrong answer.
    Ptr<FakePlayObject> deep = AddChild(level0, 10, 5);
    Ptr<FakePlayObject> shallow = AddChild(level0, 11, 1);
    Ptr<FakePlayObject> onLevel1 = AddChild(level1, 12, 1);
    Render::TreeContainer* topmost = movie->GetTopmostContainer();

    // Marked in the order onLevel1, deep, shallow, which is exactly the reverse of the order
    // expected below.
    onLevel1->SetTopmostLevel(true);
    deep->SetTopmostLevel(true);
    shallow->SetTopmostLevel(true);
    ASSERT_EQ(movie->GetTopmostObjectCount(), 3u);
    EXPECT_EQ(movie->GetTopmostObjectAt(0), shallow.Get());
    EXPECT_EQ(movie->GetTopmostObjectAt(1), deep.Get());
    EXPECT_EQ(movie->GetTopmostObjectAt(2), onLevel1.Get());
    ASSERT_EQ(topmost->GetChildCount(), 3u);
    // The container's nodes and the object list are parallel. A mismatch at one index would draw
    // an object at another object's place.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(topmost->GetChild(i), movie->GetTopmostObjectAt(i)->PeekRenderNode());
    // One indirect transform is kept for each top-most object. The count falls from 3 to 2 when
    // deep leaves, so entries are released and do not pile up.
    EXPECT_EQ(movie->GetIndirectTransformCount(), 3u);
    // The node left its parent's container.
    EXPECT_EQ(level0->GetRenderNode()->GetParent(), movie->GetRenderRoot());
    EXPECT_NE(deep->PeekRenderNode()->GetParent(), level0->GetRenderNode());

    // Adding twice changes nothing; leaving puts the node back under its container.
    movie->AddTopmostLevelObject(deep);
    EXPECT_EQ(movie->GetTopmostObjectCount(), 3u);
    deep->SetTopmostLevel(false);
    EXPECT_EQ(movie->GetTopmostObjectCount(), 2u);
    EXPECT_EQ(topmost->GetChildCount(), 2u);
    // Leaving has to restore the node's old parent, or the object would vanish from the picture
    // while still being in the display list.
    EXPECT_EQ(deep->PeekRenderNode()->GetParent(), level0->GetRenderNode());
    EXPECT_EQ(movie->GetIndirectTransformCount(), 2u);

    // Unloading leaves the list too.
    shallow->OnEventUnload();
    EXPECT_EQ(movie->GetTopmostObjectCount(), 1u);
}

namespace {

// Counts its destruction, to show that the movie's release leaves no reference behind.
class CountedPlayObject : public FakePlayObject {
public:
    // destroyed points to a counter owned by the test, which must outlive the object because the
    // destructor writes to it. No log is passed on, so these objects are followed by counters
    // alone.
    CountedPlayObject(MovieImpl* movie, DisplayObjectBase* parent, int32_t id, int* destroyed)
        : FakePlayObject(movie, parent, id), destroyed_(destroyed) {}
    ~CountedPlayObject() override { ++*destroyed_; }

private:
    int* destroyed_;
};

} // namespace

// Checks for reference cycles and forgotten holds when a movie goes away while its top-most list
// and unload queue are both in use.
TEST_F(MovieObjects, MovieReleaseWithLiveObjectsIsClean) {
    int destroyed = 0;
    Ptr<CountedPlayObject> topmost = MakePtr<CountedPlayObject>(movie.Get(), level0.Get(), 10, &destroyed);
    Ptr<CountedPlayObject> queued = MakePtr<CountedPlayObject>(movie.Get(), level0.Get(), 11, &destroyed);
    for (CountedPlayObject* o : {topmost.Get(), queued.Get()}) {
        // The depth is the child count plus one, so the first object gets depth 1 and the second
        // depth 2.
        o->SetDepth(int32_t(level0->GetChildCount()) + 1);
        level0->GetDisplayList().InsertAt(level0, level0->GetChildCount(), o);
        o->AddToPlayList();
    }
    topmost->SetTopmostLevel(true);
    movie->AddToUnloadQueue(queued);
    // Lets the unload counter be read after the local reference is gone. The pointer is good while
    // the movie holds the object, so it is not used after movie.Clear().
    CountedPlayObject* queuedRaw = queued.Get();
    topmost.Clear();
    queued.Clear();
    // The fixture's reference has to go as well. It would keep level 0 alive beyond the movie, and
    // with it the two children in its display list.
    level0.Clear();
    EXPECT_EQ(destroyed, 0); // the display list, the topmost list and the unload queue hold them
    EXPECT_EQ(queuedRaw->unloads, 0);
    movie.Clear();
    // The queued object was unloaded on the way, and nothing the movie held stays alive.
    EXPECT_EQ(destroyed, 2);
}

// GetLog keeps a reference to the log it last fetched. The reference counts show that repeated
// calls add nothing and that a replaced log is let go.
TEST_F(MovieObjects, LogIsFetchedOutsideAnAdvanceAndKeptDuringOne) {
    EXPECT_EQ(movie->GetLog(), nullptr); // no log state
    Ptr<RecordingLog> first = MakePtr<RecordingLog>(), second = MakePtr<RecordingLog>();
    // The count before the movie has seen the log. Later counts are compared with it, so they do
    // not depend on how many references the local Ptr accounts for.
    const int32_t firstRefs = first->GetRefCount();
    movie->SetState(kStateLog, MakePtr<LogState>(first.Get()));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(movie->GetLog(), first.Get());
    EXPECT_EQ(first->GetRefCount(), firstRefs + 2); // the state's and the movie's, however many calls

    // Outside an advance a new log state is seen at once; the old log is let go.
    movie->SetState(kStateLog, MakePtr<LogState>(second.Get()));
    EXPECT_EQ(movie->GetLog(), second.Get());
    EXPECT_EQ(first->GetRefCount(), firstRefs);

    // During an advance the log read at its start stays.
    Log* seen = nullptr;
    Ptr<FakePlayObject> a = AddChild(level0, 10, 1);
    a->onAdvance = [&] {
        // Swaps the state in the middle of the advance. The movie must go on answering with
        // second, so that one advance writes to a single log from start to finish.
        movie->SetState(kStateLog, MakePtr<LogState>(first.Get()));
        seen = movie->GetLog();
    };
    movie->RequestPlayListRebuild();
    movie->Advance(0.125f, 0, false);
    EXPECT_EQ(seen, second.Get());
    // The callback refers to the local seen, and a stays in the display list after this test body
    // has ended, so the callback is removed first.
    a->onAdvance = nullptr;
    // With the advance over, the state set during it takes effect on the next call.
    EXPECT_EQ(movie->GetLog(), first.Get());

    // A log state without a log gives the global log, with no reference piling up on it.
    Ptr<RecordingLog> global = MakePtr<RecordingLog>();
    Log* savedGlobal = GetGlobalLog();
    SetGlobalLog(global.Get());
    // Taken after SetGlobalLog, so a reference held for the global slot is already counted. The
    // one extra reference expected below is the movie's.
    const int32_t globalRefs = global->GetRefCount();
    // The state exists but holds no log. This differs from the start of the test, where there was
    // no state at all and GetLog gave null.
    movie->SetState(kStateLog, MakePtr<LogState>(nullptr));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(movie->GetLog(), global.Get());
    EXPECT_EQ(global->GetRefCount(), globalRefs + 1);
    movie->SetState(kStateLog, MakePtr<LogState>(second.Get()));
    EXPECT_EQ(movie->GetLog(), second.Get());
    EXPECT_EQ(global->GetRefCount(), globalRefs);
    // The global log is shared by the whole process. The checks since it was replaced are EXPECTs,
    // which do not leave the test on failure, so this line is still reached.
    SetGlobalLog(savedGlobal);
}

// ---- Sprite and button services ----

namespace {

// A placement that decodes to a fixed depth and kind.
class ObjectsPlace : public PlaceRecord {
public:
    ObjectsPlace(int32_t depth, uint32_t placeType) {
        info_.place.depth = depth;
        // These flags tell readers of the record which of its fields are filled in. Both the depth
        // and the character id are set here.
        info_.place.flags = PlaceRecordInfo::kHasDepth | PlaceRecordInfo::kHasCharacter;
        info_.place.characterId = 1;
        info_.placeType = placeType;
    }
    bool Unpack(PlaceRecordInfo* out) const override {
        *out = info_;
        return true;
    }
    uint16_t GetFlags() const override { return info_.place.flags; }
    // Passes itself to the snapshot together with the frame it belongs to, so the snapshot can
    // weigh it against removals in later frames.
    void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) override {
        snapshot->AddPlaceRecord(this, frame);
    }

private:
    PlaceRecordInfo info_;
};

class ObjectsRemove : public FrameTag {
public:
    explicit ObjectsRemove(int32_t depth) : depth_(depth) {}
    bool IsRemoveTag() const override { return true; }
    void Execute(DisplayObjectBase* target) override {
        // The cast is valid because IsContainer was checked first. A null target or one that is no
        // container is left alone.
        if (target && target->IsContainer())
            static_cast<DisplayObjContainer*>(target)->RemoveDisplayObjectAtDepth(depth_, -1);
    }
    // The frame number is not needed: a removal cancels by depth whatever the snapshot has
    // collected so far.
    void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t) override {
        snapshot->AddRemoveRecord(depth_);
    }

private:
    int32_t depth_;
};

// Records the depths the timeline asks to place.
class ObjectsSpriteScript : public SpriteScriptInterface {
public:
    // Returning null means that nothing is placed, so addedDepths is the whole result and the
    // display list stays empty.
    DisplayObjectBase* AddDisplayObject(const PlaceObjectInfo& place, const ASString&) override {
        addedDepths.push_back(place.depth);
        return nullptr;
    }
    std::vector<int32_t> addedDepths;
};

} // namespace

// The context is shared between the sprite and the movie. The movie's advance brings the drawing
// up to date, and it also drops contexts that no sprite holds any longer.
TEST_F(MovieObjects, SpriteGetsADrawingContextTheAdvanceKeepsCurrent) {
    Ptr<FakeTimeline> timeline = MakePtr<FakeTimeline>(1);
    Ptr<Sprite> sprite = AdoptRef(new Sprite(timeline, nullptr, movie->GetObjectMovie(), level0, 3, false));
    ASSERT_NE(sprite->GetSpriteMovie(), nullptr);
    DrawingContext* drawing = sprite->GetDrawingContext();
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(sprite->GetDrawingContext(), drawing); // made once
    EXPECT_EQ(movie->GetDrawingContextCount(), 1u);

    // The fill is begun and never ended, so the path is still pending when the movie advances.
    // That is the dirty state the advance has to deal with.
    drawing->BeginFill(0xFF00FF00u);
    drawing->MoveTo(0, 0);
    drawing->LineTo(200, 0);
    drawing->LineTo(200, 200);
    ASSERT_TRUE(drawing->IsDirty());
    const size_t frozenBefore = drawing->GetFrozenShapeCount();
    // Far less than a frame, so this also shows that drawings are brought up to date on an advance
    // that runs no frame.
    movie->Advance(0.01f, 0, false);
    EXPECT_GT(drawing->GetFrozenShapeCount(), frozenBefore);

    // Once the sprite lets go, the next advance drops the movie's hold.
    sprite.Clear();
    // Releasing the sprite does not remove the context at once. The movie's reference keeps it in
    // the list until the next advance.
    EXPECT_EQ(movie->GetDrawingContextCount(), 1u);
    movie->Advance(0.01f, 0, false);
    EXPECT_EQ(movie->GetDrawingContextCount(), 0u);
}

// A sprite's render node holds two parts: the drawing's container first, so it lies at the bottom,
// and then a container with the children in depth order.
TEST_F(MovieObjects, SpriteDrawingRendersBelowChildrenInDepthOrder) {
    Ptr<FakeTimeline> timeline = MakePtr<FakeTimeline>(1);
    Ptr<Sprite> sprite = AdoptRef(new Sprite(timeline, nullptr, movie->GetObjectMovie(), level0, 3, false));
    Ptr<FakePlayObject> low = AddChild(sprite, 10, 1);
    Ptr<FakePlayObject> high = AddChild(sprite, 11, 5);
    DrawingContext* drawing = sprite->GetDrawingContext();
    ASSERT_NE(drawing, nullptr);
    // A child placed once the drawing exists still goes by depth.
    Ptr<FakePlayObject> middle = MakePtr<FakePlayObject>(movie.Get(), sprite.Get(), 12, &log);
    middle->SetDepth(3);
    // Inserted between low and high, so the depths along the display list run 1, 3, 5. It does not
    // join the play list, which rendering does not need.
    sprite->GetDisplayList().InsertAt(sprite, 1, middle);
    drawing->BeginFill(0xFF0000FFu);
    drawing->LineTo(100, 100);
    drawing->EndFill();
    movie->Capture(false);

    // Held through a Ptr because the node is examined again after the sprite has been released.
    Ptr<Render::TreeContainer> node(static_cast<Render::TreeContainer*>(sprite->PeekRenderNode()));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetChildCount(), 2u);
    EXPECT_EQ(node->GetChild(0), drawing->GetRenderContainer());
    Render::TreeContainer* children = sprite->GetChildrenRenderContainer();
    ASSERT_EQ(node->GetChild(1), children);
    ASSERT_EQ(children->GetChildCount(), 3u);
    EXPECT_EQ(children->GetChild(0), low->PeekRenderNode());
    EXPECT_EQ(children->GetChild(1), middle->PeekRenderNode());
    EXPECT_EQ(children->GetChild(2), high->PeekRenderNode());

    // Releasing the sprite lets go of the drawing's place.
    sprite.Clear();
    EXPECT_EQ(node->GetChildCount(), 1u);
    // drawing can still be used here, although its sprite is gone, because the movie keeps the
    // context until its next advance and none has run.
    EXPECT_NE(node->GetChild(0), drawing->GetRenderContainer());
}

TEST_F(MovieObjects, MovieReleaseWithLiveDrawingIsClean) {
    Ptr<FakeTimeline> timeline = MakePtr<FakeTimeline>(1);
    Ptr<Sprite> sprite = AdoptRef(new Sprite(timeline, nullptr, movie->GetObjectMovie(), level0, 3, false));
    ASSERT_NE(sprite->GetDrawingContext(), nullptr);
    Ptr<Sprite> second = AdoptRef(new Sprite(timeline, nullptr, movie->GetObjectMovie(), level0, 4, false));
    ASSERT_NE(second->GetDrawingContext(), nullptr);
    EXPECT_EQ(movie->GetDrawingContextCount(), 2u);
    second.Clear(); // the newer context now lives only in the list
    sprite.Clear();
    level0.Clear();
    movie.Clear(); // sanitizer builds catch a context left linked or leaked
}

// Compares a folded jump with a plain replay. Replaying frame by frame would ask for depths 2 and
// 3 and then remove 2, while the snapshot cancels depth 2 before anything is placed.
TEST_F(MovieObjects, ForwardJumpFoldsSkippedFramesThroughTheSnapshot) {
    // Frame 1 places depths 2 and 3, frame 2 removes depth 2: the jump to frame 3 places only 3.
    ObjectsPlace placeTwo(2, PlaceRecordInfo::kPlaceAdd);
    ObjectsPlace placeThree(3, PlaceRecordInfo::kPlaceAdd);
    ObjectsRemove removeTwo(2);
    Ptr<FakeTimeline> timeline = MakePtr<FakeTimeline>(4);
    // The timeline takes the addresses of local tags. They are declared before it and before the
    // sprite, so they are destroyed after both.
    timeline->frames[1] = {&placeTwo, &placeThree};
    timeline->frames[2] = {&removeTwo};
    Ptr<Sprite> sprite = AdoptRef(new Sprite(timeline, nullptr, movie->GetObjectMovie(), level0, 3, false));
    ObjectsSpriteScript script;
    sprite->SetSpriteScript(&script);
    sprite->SetFlags(DisplayObjectBase::kFlagScriptObjectConstructed);

    // Goes down to the link class and from there to its SpriteMovie side. The other tests reach
    // the same services with dynamic_cast.
    SpriteTimelineSnapshot* snapshot =
        static_cast<SpriteMovie*>(static_cast<MovieImplObjectLink*>(movie->GetObjectMovie()))
            ->CreateTimelineSnapshot(sprite, false);
    ASSERT_NE(snapshot, nullptr);
    // The caller owns a snapshot it asked for. This one shows that the service is available, and
    // GotoFrame below does not receive it.
    delete snapshot;

    sprite->GotoFrame(3);
    EXPECT_EQ(sprite->GetCurrentFrame(), 3u);
    EXPECT_EQ(script.addedDepths, (std::vector<int32_t>{3}));
    // script was declared after sprite and is destroyed before it, so the sprite must give up its
    // pointer first.
    sprite->SetSpriteScript(nullptr);
}

TEST_F(MovieObjects, ButtonFindsTheButtonServices) {
    Ptr<ButtonDef> buttonDef = AdoptRef(new ButtonDef);
    Ptr<Button> button = AdoptRef(new Button(buttonDef.Get(), nullptr, movie->GetObjectMovie(), level0, 7));
    // The button makes the same look-up on the movie it is given.
    auto* services = dynamic_cast<ButtonMovie*>(movie->GetObjectMovie());
    ASSERT_NE(services, nullptr);

    // Starts at 9 so that the zeros expected below prove that both outputs were written.
    uint32_t current = 9, previous = 9;
    ASSERT_TRUE(services->GetMouseButtons(0, &current, &previous));
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(previous, 0u);
    ASSERT_TRUE(movie->SetMouseButtons(1, ButtonMovie::kMouseButton1));
    // Each call moves the current state to previous. After the first call the pair is (button 1,
    // 0), and after this one it is (0, button 1), which is how a button release is recognised.
    ASSERT_TRUE(movie->SetMouseButtons(1, 0));
    ASSERT_TRUE(services->GetMouseButtons(1, &current, &previous));
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(previous, ButtonMovie::kMouseButton1);
    // kMaxControllers is one past the last valid index, so this tests the exact edge for both the
    // setter and the getter.
    EXPECT_FALSE(movie->SetMouseButtons(InteractiveObjectMovie::kMaxControllers, 1));
    EXPECT_FALSE(services->GetMouseButtons(InteractiveObjectMovie::kMaxControllers, &current, &previous));

    // No focus groups yet: nothing is focused and no rectangle shows.
    EXPECT_EQ(services->GetFocusedObject(0), nullptr);
    EXPECT_FALSE(services->IsFocusRectShown(0));
    services->PlayButtonSound(nullptr, button, 2); // no sound renderer: silently nothing
    services->AdvanceByZero();
    // Advancing by zero through the services must leave the movie's accumulated time at 0.
    EXPECT_EQ(movie->GetAccumulatedTime(), 0.0f);
}

TEST_F(MovieObjects, MainRootSpriteIsTheLevelZeroSprite) {
    auto* services = dynamic_cast<SpriteMovie*>(movie->GetObjectMovie());
    ASSERT_NE(services, nullptr);
    // Level 0 here is a container flagged as a sprite, but no Sprite.
    EXPECT_EQ(services->GetMainRootSprite(), nullptr);

    // A level that is taken refuses a second movie, so level 0 has to be emptied before the real
    // Sprite can go in.
    ASSERT_TRUE(movie->UnloadLevel(0));
    Ptr<FakeTimeline> timeline = MakePtr<FakeTimeline>(1);
    Ptr<Sprite> sprite = AdoptRef(new Sprite(timeline, nullptr, movie->GetObjectMovie(), nullptr, 1, true));
    ASSERT_TRUE(movie->SetLevelMovie(0, sprite, def));
    EXPECT_EQ(services->GetMainRootSprite(), sprite.Get());
    ASSERT_TRUE(movie->UnloadLevel(0));
    // The local Ptr still holds the sprite here, so the null answer comes from the empty level and
    // not from the sprite's destruction.
    EXPECT_EQ(services->GetMainRootSprite(), nullptr);
}

// ---- Images ----

namespace {

// Answers image requests without decoding anything, and records what it was asked for before it
// decides whether to fail. A test can thus check the arguments of a failed request too.
class MovieImageCreator : public ImageCreatorState {
public:
    Render::Image* CreateImage(const Render::ImageCreateParams& params, Render::Image* source) override {
        ++creates;
        lastUse = params.use;
        if (fail)
            return nullptr;
        // Callers take over one reference with the result. Handing back the source image therefore
        // needs an extra one, just as the new image in LoadProtocolImage brings its own.
        source->AddRef();
        return source;
    }
    Render::Image* LoadProtocolImage(const ImageLoadParams& params, const String& url) override {
        lastUrl = url.ToCStr();
        lastUse = params.use;
        return fail ? nullptr : new FakeImage(4, 4);
    }
    Render::Image* LoadImageFile(const ImageLoadParams&, const FileLoadInfo&,
                                 const String&) override {
        ++fileLoads;
        return nullptr;
    }
    int creates = 0;
    int fileLoads = 0;
    int32_t lastUse = 0;
    bool fail = false;
    std::string lastUrl;
};

} // namespace

// Finding the export is not enough, it must also be an image. "movie" exists and is refused,
// "absent" does not exist, and both give null, as does a null definition.
TEST_F(MovieObjects, ImageResourceByExportNameOnlyForImages) {
    Ptr<FakeImage> image = MakePtr<FakeImage>(2, 2);
    Ptr<ImageResource> resource = MakePtr<ImageResource>(image.Get(), ImageResource::kUsageBitmap);
    def->exports["pic"] = resource;
    def->exports["movie"] = MakePtr<FakeMovieDef>();
    Ptr<Resource> got = AdoptRef(movie->GetImageResource(def, "pic"));
    EXPECT_EQ(got.Get(), resource.Get());
    EXPECT_EQ(movie->GetImageResource(def, "movie"), nullptr);
    EXPECT_EQ(movie->GetImageResource(def, "absent"), nullptr);
    EXPECT_EQ(movie->GetImageResource(nullptr, "pic"), nullptr);
}

// Names with a protocol prefix go to the image creator and not to the definition's exports.
// Without a creator there is nobody to ask and the result is null.
TEST_F(MovieObjects, ProtocolImageNeedsTheImageCreator) {
    EXPECT_EQ(movie->GetImageResource(def, "img://button"), nullptr);
    Ptr<MovieImageCreator> creator = MakePtr<MovieImageCreator>();
    movie->SetState(kStateImageCreator, creator);
    Ptr<Resource> got = AdoptRef(movie->GetImageResource(def, "img://button"));
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(ImageResource::IsImageResource(got));
    EXPECT_EQ(creator->lastUrl, "img://button");
    EXPECT_EQ(creator->lastUse, 1);
    creator->fail = true;
    EXPECT_EQ(movie->GetImageResource(def, "imgps://other"), nullptr);
    // The complete URL, prefix included, reaches the creator for both prefixes, and it does so
    // even when the request then fails.
    EXPECT_EQ(creator->lastUrl, "imgps://other");
    // The host resolves protocol images itself: never through the image-file path.
    EXPECT_EQ(creator->fileLoads, 0);
}

TEST_F(MovieObjects, CreateImageResourceWrapsImageDataAsAMovie) {
    Ptr<FakeImage> data = MakePtr<FakeImage>(8, 4);
    EXPECT_EQ(movie->CreateImageResource(data, 3, "made.png"), nullptr); // no image creator
    Ptr<MovieImageCreator> creator = MakePtr<MovieImageCreator>();
    movie->SetState(kStateImageCreator, creator);
    // Null image data is refused even though a creator is now present, so this failure has a
    // different cause from the one above.
    EXPECT_EQ(movie->CreateImageResource(nullptr, 3, "made.png"), nullptr);

    Ptr<MovieDef> made = AdoptRef(movie->CreateImageResource(data, 3, "made.png"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(creator->lastUse, 3);
    // The made definition is complete from the start. It has one frame and that frame already
    // counts as loaded, so no loading step has to follow.
    EXPECT_GE(made->GetLoadingFrame(), 1u);
    EXPECT_EQ(made->GetFrameCount(), 1u);

    creator->fail = true;
    EXPECT_EQ(movie->CreateImageResource(data, 3, "bad.png"), nullptr);
}

// A scroll-rect mask is a rectangle shape; with the mesh side's factory installed (as the
// application does) it gets its provider, whose point test follows the rectangle.
TEST_F(MovieObjects, RectangleMaskGetsItsShapeProvider) {
    // The factory is global to the process, so the old one is kept and put back at the end.
    Render::ShapeMeshProvider::Factory* saved = Render::ShapeMeshProvider::GetFactory();
    Render::ShapeMeshProviderFactory::Install();
    Render::TreeNode* node = movie->GetObjectMovie()->CreateRectangleMaskNode(40.0f, 20.0f);
    ASSERT_NE(node, nullptr);
    auto* shape = static_cast<Render::TreeShape*>(node);
    Render::MeshProvider* provider = shape->GetReadOnlyData()->GetProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->GetLayerCount(), 1u);
    Render::RectF bounds = provider->GetIdentityBounds();
    EXPECT_FLOAT_EQ(bounds.x2, 40.0f);
    EXPECT_FLOAT_EQ(bounds.y2, 20.0f);
    auto* shapes = static_cast<Render::ShapeMeshProvider*>(provider);
    // One unit inside the far corner of the 40 by 20 rectangle. The next test point has a valid y
    // of 5 and an x of 41, so it fails on the width alone.
    EXPECT_TRUE(shapes->HitTestMorph(Render::Matrix2x4::Identity, 39.0f, 19.0f, 0.0f));
    EXPECT_FALSE(shapes->HitTestMorph(Render::Matrix2x4::Identity, 41.0f, 5.0f, 0.0f));
    // The created node comes with a reference that belongs to the caller. It is held as a raw
    // pointer here, so it is released by hand.
    node->Release();
    Render::ShapeMeshProvider::SetFactory(saved);
}
