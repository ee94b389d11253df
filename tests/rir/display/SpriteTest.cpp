// Sprite tests: forward play and loops, gotos in both directions (with and without a snapshot
// service), labels, the play-list rule, the hit area, point and mouse tests with a drawing, keys,
// focus roll events and button-event bubbling.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rir/display/Sprite.h"
#include "rir/display/SpriteLevel.h"
#include "rir/display/SpriteMovie.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeFrameTag.h"
#include "support/fakes/FakeInteractiveMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::FakeFrameTag;
using Rediduduv::Test::FakeInteractiveMovie;
using Rediduduv::Test::FakeListChild;
using Rediduduv::Test::FakeTagStore;
using Rediduduv::Test::FakeTimeline;
using Render::PointF;
using Render::RectF;
using Strings = std::vector<std::string>;

namespace {

// Stands for a sprite's vector drawing by a single rectangle: a point hits the drawing exactly
// when the rectangle contains it. Tests set bounds after the sprite has created the drawing.
class FakeDrawing : public SpriteDrawing {
public:
    // The pointer is a non-null token, not a real drawing context, and must not be dereferenced.
    DrawingContext* GetDrawingContext() override { return reinterpret_cast<DrawingContext*>(this); }
    Render::TreeContainer* GetDrawingContainer() override { return nullptr; }
    bool GetDrawingBounds(RectF* out) override {
        // An empty drawing reports that it has no bounds and leaves *out untouched, so callers
        // must look at the result before they read it.
        if (bounds.IsEmpty())
            return false;
        *out = bounds;
        return true;
    }
    bool HitTestDrawing(const PointF& p, bool, DisplayObjectBase*) override { return bounds.Contains(p); }
    // The drawing destroys itself, so it has to be created with new, as CreateDrawing does.
    void ReleaseDrawing() override { delete this; }

    RectF bounds;
};

// Replays the recorded frames' tags directly: the net effect a real snapshot gives for the
// simple placements the tests use.
class FakeSnapshot : public SpriteTimelineSnapshot {
public:
    FakeSnapshot(Strings* log, bool backward) : log_(log), backward_(backward) {}
    // Records the inclusive range and logs it without touching a sprite. It must come before
    // Apply, which reads the timeline pointer stored here.
    void Build(FrameTimeline* def, uint32_t first, uint32_t last) override {
        def_ = def;
        first_ = first;
        last_ = last;
        log_->push_back(std::string(backward_ ? "snapshot back " : "snapshot fwd ") + std::to_string(first) +
                        "-" + std::to_string(last));
    }
    void Apply(Sprite* sprite) override {
        // The frame logged is the sprite's frame at the moment of the replay. The goto tests use
        // it to show that the sprite already stands on its target by then.
        log_->push_back("apply at " + std::to_string(sprite->GetCurrentFrame()));
        for (uint32_t f = first_; f <= last_; ++f) {
            FrameTagList tags = def_->GetFrameTags(f);
            for (uint32_t i = 0; i < tags.count; ++i)
                tags.tags[i]->Execute(sprite);
        }
    }

private:
    Strings* log_;
    bool backward_;
    FrameTimeline* def_ = nullptr;
    uint32_t first_ = 0;
    uint32_t last_ = 0;
};

class FakeSpriteMovie : public FakeInteractiveMovie, public SpriteMovie {
public:
    uint32_t GetFlags() const override { return flags; }
    // Every binding shares the one entry, so a test sets movie.entry.framesLoaded to decide how
    // much of a loaded root sprite is available. The use count pairs with ReleaseLoadedMovieDef.
    LoadedDefEntry* BindLoadedMovieDef(MovieDefImpl*, bool imported) override {
        entry.flag = imported ? kLoadedDefImported : 0;
        ++entry.useCount;
        return &entry;
    }
    void ReleaseLoadedMovieDef(LoadedDefEntry* e) override { --e->useCount; }
    InteractiveObject* GetFocusedObject(uint32_t) const override { return focused; }
    bool IsFocusRectShown(uint32_t) const override { return focusRectShown; }
    SpriteDrawing* CreateDrawing(Sprite*) override { return new FakeDrawing; }
    // A null answer means that there is no snapshot service, and the sprite then runs the skipped
    // frames itself. With snapshots on, log has to be set, since the snapshot writes to it.
    SpriteTimelineSnapshot* CreateTimelineSnapshot(Sprite*, bool backward) override {
        return snapshots ? new FakeSnapshot(log, backward) : nullptr;
    }
    Sprite* GetMainRootSprite() const override { return mainRoot; }

    uint32_t flags = 0;
    LoadedDefEntry entry;
    InteractiveObject* focused = nullptr;
    bool focusRectShown = false;
    bool snapshots = true;
    // Hides the base class's member of the same name, which is the movie's message log; a test
    // that needs that one writes movie.FakeInteractiveMovie::log.
    Strings* log = nullptr;
    Sprite* mainRoot = nullptr;
};

// The script side: steps the timeline on advance and records what the sprite tells it.
class FakeSpriteScript : public SpriteScriptInterface {
public:
    FakeSpriteScript(Sprite* s, Strings* l) : sprite(s), log(l) {}
    // Passes nextFrame straight to the timeline and ignores the time argument, so the results do
    // not depend on the step's length.
    void AdvanceFrame(bool nextFrame, float) override { sprite->StepTimeline(nextFrame); }
    // Init actions and executed tags are logged under different words, so the log shows which
    // kinds of run a frame got and in what order.
    void ExecuteInitActionFrameTags(uint32_t frame) override {
        log->push_back("init " + std::to_string(frame));
    }
    void OnFrameTagsExecuted(uint32_t frame) override { log->push_back("ran " + std::to_string(frame)); }
    bool NeedsAdvance() const override { return needsAdvance; }
    bool ActsAsButton() const override { return button; }
    bool TakesButtonEvents() const override { return takesButtons; }
    // Answers with eventHandled, false unless a test changes it, so a test can tell an event that
    // was received from one that was handled.
    bool OnEvent(const DisplayEvent& event) override {
        events.push_back(event.id);
        return eventHandled;
    }
    // Accepts the key but leaves the handled byte alone; bits that appear there were set by the
    // sprite.
    bool OnKeyEvent(const DisplayEvent& event, uint8_t*) override {
        events.push_back(event.id);
        return true;
    }
    // Gives a fixed answer and leaves the result untouched, so an object found in the mouse tests
    // was put there by the sprite.
    int32_t FindTopMostChild(const PointF&, TopMostResult*, const uint8_t*) override { return 3; }
    void OnHitAreaChanged(Sprite* hitArea) override { lastHitArea = hitArea; }

    Sprite* sprite;
    Strings* log;
    bool needsAdvance = false;
    bool button = false;
    bool takesButtons = false;
    bool eventHandled = false;
    std::vector<uint32_t> events;
    Sprite* lastHitArea = nullptr;
};

class SpriteFixture : public ::testing::Test {
protected:
    SpriteFixture() { movie.log = &log; }

    // A sprite over def with a script side whose object counts as constructed.
    Sprite* Make(FrameTimeline* def, DisplayObjContainer* parent = nullptr, bool loadedRoot = false) {
        // The fixture keeps a reference to each sprite made here, so such a sprite lives until the
        // end of the test even when its parent drops it.
        sprites.push_back(AdoptRef(new Sprite(def, nullptr, &movie, parent, 1, loadedRoot)));
        Sprite* s = sprites.back().Get();
        scripts.push_back(std::make_unique<FakeSpriteScript>(s, &log));
        s->SetSpriteScript(scripts.back().get());
        // Until this flag is set a sprite reads as stopped and refuses gotos, so nearly every
        // timeline test depends on it.
        s->SetFlags(DisplayObjectBase::kFlagScriptObjectConstructed);
        return s;
    }
    // The reference stays valid when more timelines are added, because the vector moves its
    // pointers and not the objects on the heap.
    FakeTimeline& Def(uint32_t frames) {
        timelines.push_back(AdoptRef(new FakeTimeline(frames)));
        return *timelines.back();
    }
    // The cast holds for sprites that came from Make, whose script side is a FakeSpriteScript.
    FakeSpriteScript* ScriptOf(Sprite* s) { return static_cast<FakeSpriteScript*>(s->GetSpriteScript()); }

    // Frame f records "f<f>"; frame 0 places depth 1, frame 1 places depth 2, frame 2 removes depth 2.
    void FillThreeFrames(FakeTimeline* def) {
        def->Add(0, tags.Make(&log, "f0", FakeFrameTag::kPlace, 1));
        def->Add(1, tags.Make(&log, "f1", FakeFrameTag::kPlace, 2));
        def->Add(2, tags.Make(&log, "f2", FakeFrameTag::kRemove, 2));
    }
    void Advance(Sprite* s, int times = 1) {
        for (int i = 0; i < times; ++i)
            s->AdvanceFrame(true, 0.0f);
    }
    // Swapping returns the lines and empties the log at once, so each check covers just what
    // happened since the last one.
    Strings TakeLog() {
        Strings out;
        out.swap(log);
        return out;
    }

    // Members are destroyed in reverse order: the sprites first, the movie last. Keep it above the
    // members that use it.
    FakeSpriteMovie movie;
    Strings log;
    FakeTagStore tags;
    // Timelines and scripts outlive the sprites that point at them.
    std::vector<Ptr<FakeTimeline>> timelines;
    std::vector<std::unique_ptr<FakeSpriteScript>> scripts;
    std::vector<Ptr<Sprite>> sprites;
};

// ---- Forward play and loops ----

TEST_F(SpriteFixture, ForwardPlayRunsEachFrameThenWrapsAndSetsLooped) {
    FakeTimeline& def = Def(3);
    FillThreeFrames(&def);
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    s->ExecuteFirstFrame(); // once only
    EXPECT_EQ(TakeLog(), (Strings{"init 0", "f0", "ran 0"}));
    EXPECT_TRUE(s->GetSpriteFlags() & Sprite::kSpriteDefinitionIsSprite);

    Advance(s, 2);
    EXPECT_EQ(s->GetCurrentFrame(), 2u);
    // Ordinary play logs no init lines; those come from the first frame's run and from gotos.
    EXPECT_EQ(TakeLog(), (Strings{"f1", "ran 1", "f2", "ran 2"}));
    EXPECT_FALSE(s->HasLooped());

    // The third step passes the last frame, 2, and wraps to 0. Frame 0's tags run again, but its
    // init actions do not.
    Advance(s);
    EXPECT_EQ(s->GetCurrentFrame(), 0u);
    EXPECT_TRUE(s->HasLooped());
    EXPECT_EQ(s->GetPlayState(), Sprite::kPlaying);
    EXPECT_EQ(TakeLog(), (Strings{"f0", "ran 0"}));
}

TEST_F(SpriteFixture, LoopDropsTimelineChildrenOfLaterFramesButKeepsScriptChildren) {
    FakeTimeline& def = Def(2);
    def.Add(0, tags.Make(&log, "f0", FakeFrameTag::kPlace, 1));
    def.Add(1, tags.Make(&log, "f1", FakeFrameTag::kPlace, 2));
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    // Kept to compare by identity: frame 0 places depth 1 again after the wrap, and that must
    // reuse the existing child.
    DisplayObjectBase* first = s->GetChildAtDepth(1);
    Advance(s);
    ASSERT_NE(s->GetChildAtDepth(2), nullptr);
    // Children placed by script: above the timeline depths, and below 0.
    PlaceObjectInfo place;
    for (int32_t depth : {0x4000, -5}) {
        place.depth = depth;
        Ptr<FakeListChild> c = AdoptRef(new FakeListChild(&movie, s, 9));
        // Frame 1 is later than the frame the loop goes back to. A rule based on the creation
        // frame alone would drop these two children, so their depths have to protect them.
        c->SetCreateFrame(1);
        s->GetDisplayList().AddDisplayObject(s, place, c, false);
    }

    Advance(s); // wraps to 0
    EXPECT_EQ(s->GetChildAtDepth(1), first);
    EXPECT_EQ(s->GetChildAtDepth(2), nullptr);
    EXPECT_NE(s->GetChildAtDepth(0x4000), nullptr);
    EXPECT_NE(s->GetChildAtDepth(-5), nullptr);
    // The child survived because it was placed again, and no removal mark may stay behind to take
    // it away later.
    EXPECT_FALSE(first->HasFlag(DisplayObjectBase::kFlagMarkedForRemoval));
}

TEST_F(SpriteFixture, OneFrameTimelineStopsWhenItLoops) {
    FakeTimeline& def = Def(1);
    def.Add(0, tags.Make(&log, "f0"));
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    TakeLog();
    Advance(s);
    EXPECT_EQ(s->GetCurrentFrame(), 0u);
    EXPECT_TRUE(s->HasLooped());
    // With a single frame there is nothing to play, so the loop stops the sprite, and the next
    // advance does nothing either.
    EXPECT_EQ(s->GetPlayState(), Sprite::kStopped);
    EXPECT_TRUE(TakeLog().empty()); // the frame did not change: nothing re-runs
    Advance(s);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SpriteFixture, PlayingPastLoadedFramesHoldsOnTheLastLoadedFrame) {
    FakeTimeline& def = Def(5);
    for (uint32_t f = 0; f < 5; ++f)
        def.Add(f, tags.Make(&log, std::string("f").append(std::to_string(f))));
    // Two loaded frames are frames 0 and 1. The last constructor argument makes this sprite a
    // loaded root, which takes its progress from the movie's entry.
    movie.entry.framesLoaded = 2;
    Sprite* s = Make(&def, nullptr, true);
    EXPECT_EQ(s->GetLoadingFrame(), 2u);
    s->ExecuteFirstFrame();
    // The first step reaches frame 1 and the other two hold there. Waiting for data must not count
    // as a loop.
    Advance(s, 3);
    EXPECT_EQ(s->GetCurrentFrame(), 1u);
    EXPECT_FALSE(s->HasLooped());
    EXPECT_EQ(TakeLog(), (Strings{"init 0", "f0", "ran 0", "f1", "ran 1"}));

    // Once more frames are loaded, play goes on from the frame it held on, with no goto needed.
    movie.entry.framesLoaded = 5;
    Advance(s);
    EXPECT_EQ(s->GetCurrentFrame(), 2u);
}

TEST_F(SpriteFixture, StoppedOrNoAdvanceSpritesDoNotStep) {
    FakeTimeline& def = Def(3);
    FillThreeFrames(&def);
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    s->SetPlayState(Sprite::kStopped);
    Advance(s);
    EXPECT_EQ(s->GetCurrentFrame(), 0u);
    s->SetPlayState(Sprite::kPlaying);
    // The sprite is playing again, so this flag alone is what holds it on frame 0.
    s->SetInteractiveFlags(InteractiveObject::kNoAdvanceLocal);
    Advance(s);
    EXPECT_EQ(s->GetCurrentFrame(), 0u);
    // The first argument lists the bits to set and the second those to clear.
    s->SetInteractiveFlags(0, InteractiveObject::kNoAdvanceLocal);
    Advance(s, 1);
    EXPECT_EQ(s->GetCurrentFrame(), 1u);
}

// ---- Gotos ----

TEST_F(SpriteFixture, GotoToCurrentFrameOnlyStops) {
    FakeTimeline& def = Def(3);
    FillThreeFrames(&def);
    movie.log = &log;
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    TakeLog();
    // The target is the current frame: no tags run and the children stay as they are, but the
    // sprite still stops, as after any other goto here.
    s->GotoFrame(0);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(s->GetPlayState(), Sprite::kStopped);
    EXPECT_EQ(s->GetChildCount(), 1u);
}

TEST_F(SpriteFixture, ForwardGotoOfOneFrameRunsOnlyThatFrame) {
    FakeTimeline& def = Def(4);
    FillThreeFrames(&def);
    movie.log = &log;
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    TakeLog();
    s->GotoFrame(1);
    // No frame lies between 0 and 1, so no snapshot is built. The target does get its init
    // actions, unlike a frame reached by ordinary play.
    EXPECT_EQ(TakeLog(), (Strings{"init 1", "f1", "ran 1"}));
    EXPECT_EQ(s->GetCurrentFrame(), 1u);
    EXPECT_EQ(s->GetPlayState(), Sprite::kStopped);
}

TEST_F(SpriteFixture, ForwardJumpReplaysSkippedFramesThroughASnapshot) {
    FakeTimeline& def = Def(4);
    FillThreeFrames(&def);
    def.Add(3, tags.Make(&log, "f3", FakeFrameTag::kPlace, 3));
    movie.log = &log;
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    TakeLog();
    s->GotoFrame(3);
    // The skipped range 1 to 2 is recorded first, then its init actions run, then the snapshot is
    // applied with the sprite already on frame 3. The target frame runs last, and it alone is
    // reported as run.
    EXPECT_EQ(TakeLog(), (Strings{"snapshot fwd 1-2", "init 1", "init 2", "apply at 3", "f1", "f2", "init 3",
                                  "f3", "ran 3"}));
    EXPECT_EQ(s->GetCurrentFrame(), 3u);
    EXPECT_NE(s->GetChildAtDepth(1), nullptr);
    EXPECT_EQ(s->GetChildAtDepth(2), nullptr); // placed in frame 1, removed in frame 2
    EXPECT_NE(s->GetChildAtDepth(3), nullptr);
}

TEST_F(SpriteFixture, BackwardGotoRemovesLaterChildrenAndReplaysEarlierFrames) {
    FakeTimeline& def = Def(4);
    def.Add(0, tags.Make(&log, "f0", FakeFrameTag::kPlace, 1));
    def.Add(1, tags.Make(&log, "f1", FakeFrameTag::kPlace, 2));
    def.Add(2, tags.Make(&log, "f2", FakeFrameTag::kPlace, 3));
    def.Add(3, tags.Make(&log, "f3", FakeFrameTag::kPlace, 4));
    movie.log = &log;
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    Advance(s, 3);
    ASSERT_EQ(s->GetChildCount(), 4u);
    // Remembered to show that the child at this depth survives the jump as the same object.
    DisplayObjectBase* d2 = s->GetChildAtDepth(2);
    TakeLog();

    s->GotoFrame(1);
    // Going back from 3 to 1 rebuilds frame 0 through a backward snapshot and then runs frame 1
    // itself. The replayed frame gets no init actions a second time; the target does.
    EXPECT_EQ(TakeLog(), (Strings{"snapshot back 0-0", "apply at 1", "f0", "init 1", "f1", "ran 1"}));
    EXPECT_EQ(s->GetCurrentFrame(), 1u);
    // Depths 1 and 2 remain; the children placed by frames 2 and 3 are gone.
    EXPECT_EQ(s->GetChildCount(), 2u);
    EXPECT_EQ(s->GetChildAtDepth(2), d2); // re-placed by frame 1: kept, not recreated
    EXPECT_EQ(s->GetChildAtDepth(3), nullptr);
    EXPECT_EQ(s->GetPlayState(), Sprite::kStopped);
}

TEST_F(SpriteFixture, BackwardGotoToFrameZeroRunsOnlyFrameZero) {
    FakeTimeline& def = Def(3);
    FillThreeFrames(&def);
    movie.log = &log;
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    Advance(s);
    ASSERT_EQ(s->GetChildCount(), 2u);
    TakeLog();
    s->GotoFrame(0);
    // No frame comes before the target, so there is nothing to rebuild and no snapshot is made.
    EXPECT_EQ(TakeLog(), (Strings{"init 0", "f0", "ran 0"}));
    EXPECT_EQ(s->GetChildCount(), 1u);
    EXPECT_EQ(s->GetChildAtDepth(2), nullptr);
}

TEST_F(SpriteFixture, GotoWithoutSnapshotServiceRunsSkippedFramesDirectly) {
    FakeTimeline& def = Def(4);
    FillThreeFrames(&def);
    def.Add(3, tags.Make(&log, "f3"));
    movie.snapshots = false;
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    TakeLog();
    s->GotoFrame(3);
    // Without a snapshot each skipped frame runs its init actions directly before its tags, where
    // the snapshot path runs all the init actions first. Still, only the target is reported as
    // run.
    EXPECT_EQ(TakeLog(), (Strings{"init 1", "f1", "init 2", "f2", "init 3", "f3", "ran 3"}));
    EXPECT_EQ(s->GetChildAtDepth(2), nullptr);
    s->GotoFrame(2);
    // Going back from 3 to 2 replays frames 0 and 1 without their init actions; frame 2, the
    // target, gets its own.
    EXPECT_EQ(TakeLog(), (Strings{"f0", "f1", "init 2", "f2", "ran 2"}));
    EXPECT_EQ(s->GetCurrentFrame(), 2u);
}

TEST_F(SpriteFixture, GotoClampsToLoadedFramesAndNeedsAConstructedScriptObject) {
    FakeTimeline& def = Def(5);
    for (uint32_t f = 0; f < 5; ++f)
        def.Add(f, tags.Make(&log, std::string("f").append(std::to_string(f))));
    movie.entry.framesLoaded = 3;
    movie.snapshots = false;
    Sprite* s = Make(&def, nullptr, true);
    s->ExecuteFirstFrame();
    // Three frames are loaded, so the target is limited to index 2 although the timeline has five
    // frames.
    s->GotoFrame(100);
    EXPECT_EQ(s->GetCurrentFrame(), 2u);

    Sprite* fresh = Make(&def);
    // Make sets this flag, so it has to be taken away to get a sprite whose script object is not
    // constructed yet.
    fresh->ClearFlags(DisplayObjectBase::kFlagScriptObjectConstructed);
    EXPECT_EQ(fresh->GetPlayState(), Sprite::kStopped); // reads stopped until constructed
    fresh->GotoFrame(2);
    EXPECT_EQ(fresh->GetCurrentFrame(), 0u);
}

TEST_F(SpriteFixture, LabeledGotosFindTheFrameOrLogAndStay) {
    FakeTimeline& def = Def(5);
    def.labels["intro"] = 2;
    movie.snapshots = false;
    Rediduduv::Test::RecordingLog recording;
    // The qualified name is needed because FakeSpriteMovie has its own log member, which collects
    // the test's lines.
    movie.FakeInteractiveMovie::log = &recording;
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();

    // The offset is added to the label's frame: 2 + 1 = 3.
    EXPECT_TRUE(s->GotoLabeledFrame("intro", 1));
    EXPECT_EQ(s->GetCurrentFrame(), 3u);
    // 2 - 10 lies before the timeline's start, so the sprite goes to frame 0 and the call still
    // counts as a success.
    EXPECT_TRUE(s->GotoLabeledFrame("intro", -10));
    EXPECT_EQ(s->GetCurrentFrame(), 0u);
    uint32_t frame = 0;
    EXPECT_TRUE(s->FindFrameLabel("intro", &frame));
    EXPECT_EQ(frame, 2u);

    // Moves off frame 0 so that staying put after the failed lookup differs from falling back to
    // the start.
    s->GotoFrame(1);
    EXPECT_FALSE(s->GotoLabeledFrame("missing", 0));
    EXPECT_EQ(s->GetCurrentFrame(), 1u);
    auto messages = recording.GetMessages();
    // Exactly one message: the two successful gotos and the label lookup log nothing.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kLogTypeWarning);
    EXPECT_EQ(messages[0].text, "MovieImpl::GotoLabeledFrame('missing') unknown label");
}

TEST_F(SpriteFixture, RestartGoesBackToFrameZeroPlaying) {
    FakeTimeline& def = Def(3);
    FillThreeFrames(&def);
    Sprite* s = Make(&def);
    s->ExecuteFirstFrame();
    Advance(s, 3);
    ASSERT_TRUE(s->HasLooped());
    // The three steps before this ended on frame 0 again; one more leaves the sprite on frame 1,
    // so Restart has a way to go back.
    Advance(s);
    s->SetPlayState(Sprite::kStopped);
    TakeLog();
    s->Restart();
    EXPECT_EQ(TakeLog(), (Strings{"init 0", "f0", "ran 0"}));
    EXPECT_EQ(s->GetCurrentFrame(), 0u);
    // This is where Restart differs from GotoFrame(0), which leaves the sprite stopped. It also
    // clears the looped mark.
    EXPECT_EQ(s->GetPlayState(), Sprite::kPlaying);
    EXPECT_FALSE(s->HasLooped());
    EXPECT_EQ(s->GetChildCount(), 1u);
}

TEST_F(SpriteFixture, LevelAdapterDrivesTheSprite) {
    FakeTimeline& def = Def(3);
    FillThreeFrames(&def);
    movie.snapshots = false;
    Sprite* s = Make(&def);
    // The adapter passes the level calls on to the sprite, so a state set on one side has to be
    // readable on the other.
    Ptr<SpriteLevel> level = AdoptRef(new SpriteLevel(s));
    EXPECT_TRUE(level->IsFrameLoaded());
    level->ExecuteFirstFrame();
    level->GotoFrame(2);
    EXPECT_EQ(level->GetCurrentFrame(), 2u);
    EXPECT_EQ(level->GetPlayState(), MovieImplLevel::kStopped);
    level->SetPlayState(MovieImplLevel::kPlaying);
    EXPECT_EQ(s->GetPlayState(), Sprite::kPlaying);
}

// ---- Play-list rule ----

TEST_F(SpriteFixture, AdvanceStatusFollowsPlayStateAndScriptNeed) {
    FakeTimeline& def = Def(2);
    Sprite* s = Make(&def);
    FakeSpriteScript* script = ScriptOf(s);
    struct Case {
        int32_t state;
        bool noAdvance;
        bool scriptNeeds;
        bool inList;
        int32_t expected;
    };
    // The expected value is 1 to join, -1 to leave and 0 for no change. A sprite belongs in the
    // list when it plays or its script needs advancing, and the no-advance flag overrules both.
    // For example, a playing sprite outside the list gives 1, and the same sprite already inside
    // gives 0.
    const Case cases[] = {
        {Sprite::kPlaying, false, false, false, 1}, {Sprite::kPlaying, false, false, true, 0},
        {Sprite::kStopped, false, false, true, -1}, {Sprite::kStopped, false, true, true, 0},
        {Sprite::kStopped, false, true, false, 1},  {Sprite::kStopped, false, false, false, 0},
        {Sprite::kPlaying, true, true, true, -1},   {Sprite::kPlaying, true, true, false, 0},
    };
    for (const Case& c : cases) {
        s->SetPlayState(c.state);
        // All cases share one sprite, so the flag has to be cleared as well as set; otherwise one
        // case would leak into the next.
        s->SetInteractiveFlags(c.noAdvance ? uint32_t(InteractiveObject::kNoAdvanceInherited) : 0u,
                               c.noAdvance ? 0u : uint32_t(InteractiveObject::kNoAdvanceInherited));
        script->needsAdvance = c.scriptNeeds;
        EXPECT_EQ(s->CheckAdvanceStatus(c.inList), c.expected)
            << c.state << " " << c.noAdvance << " " << c.scriptNeeds << " " << c.inList;
    }
}

TEST_F(SpriteFixture, StoppedSilentSpriteLeavesTheOptimizedPlayList) {
    FakeTimeline& def = Def(2);
    Sprite* s = Make(&def);
    // Objects at a negative depth are kept out of both lists, so the sprite is given depth 0
    // before it joins.
    s->SetDepth(0);
    s->AddToPlayList();
    // Changing the play state updates the membership by itself; the test makes no other call for
    // it.
    s->SetPlayState(Sprite::kPlaying);
    EXPECT_TRUE(s->HasInteractiveFlag(InteractiveObject::kInOptimizedList));
    s->SetPlayState(Sprite::kStopped);
    // The sprite is marked to leave; the test does not expect it to be unlinked at once.
    EXPECT_TRUE(s->HasInteractiveFlag(InteractiveObject::kLeaveOptimizedList));
    s->RemoveFromPlayLists();
}

TEST_F(SpriteFixture, HidingWithNoInvisibleAdvanceSpreadsToChildren) {
    FakeTimeline& def = Def(2);
    movie.flags = MovieImpl::kFlagNoInvisibleAdvance;
    Sprite* parent = Make(&def);
    Sprite* child = Make(&def, parent);
    PlaceObjectInfo place;
    place.depth = 1;
    // The parent pointer given to the constructor does not put the child into the parent's display
    // list, and this call does.
    parent->GetDisplayList().AddDisplayObject(parent, place, child, false);
    parent->SetVisible(false);
    EXPECT_TRUE(parent->HasInteractiveFlag(InteractiveObject::kNoAdvanceInherited));
    EXPECT_TRUE(child->HasInteractiveFlag(InteractiveObject::kNoAdvanceInherited));
    parent->SetVisible(true);
    EXPECT_FALSE(child->HasInteractiveFlag(InteractiveObject::kNoAdvanceInherited));

    // Without the movie option, hiding a sprite must leave its advancing alone.
    movie.flags = 0;
    parent->SetVisible(false);
    EXPECT_FALSE(parent->HasInteractiveFlag(InteractiveObject::kNoAdvanceInherited));
}

// ---- Hit area and hit tests ----

TEST_F(SpriteFixture, HitAreaLinksOwnerAndSelfClears) {
    FakeTimeline& def = Def(1);
    Sprite* owner = Make(&def);
    Sprite* area = Make(&def);
    // One call sets both directions of the link and tells the owner's script.
    owner->SetHitArea(area);
    EXPECT_EQ(owner->GetHitArea(), area);
    EXPECT_EQ(area->GetHitAreaOwner(), owner);
    EXPECT_EQ(ScriptOf(owner)->lastHitArea, area);

    // Naming the sprite itself as its hit area means having none. Both ends of the old link are
    // cleared and the script is told null.
    owner->SetHitArea(owner);
    EXPECT_EQ(owner->GetHitArea(), nullptr);
    EXPECT_EQ(area->GetHitAreaOwner(), nullptr);
    EXPECT_EQ(ScriptOf(owner)->lastHitArea, nullptr);
}

TEST_F(SpriteFixture, DyingOwnerUnlinksItsHitArea) {
    FakeTimeline& def = Def(1);
    Sprite* area = Make(&def);
    {
        // Not created through Make, because the fixture would keep a reference and the owner would
        // not die at the end of the scope.
        Ptr<Sprite> owner = AdoptRef(new Sprite(&def, nullptr, &movie, nullptr, 1));
        owner->SetHitArea(area);
        EXPECT_EQ(area->GetHitAreaOwner(), owner.Get());
    }
    // The area holds a plain link back to its owner, which would dangle if the dying owner did not
    // clear it.
    EXPECT_EQ(area->GetHitAreaOwner(), nullptr);
}

TEST_F(SpriteFixture, PointTestCoversChildrenAndDrawing) {
    FakeTimeline& def = Def(1);
    Sprite* s = Make(&def);
    PlaceObjectInfo place;
    place.depth = 1;
    s->GetDisplayList().AddDisplayObject(
        s, place, AdoptRef(new FakeListChild(&movie, s, 2, RectF(0, 0, 10, 10))), false);
    // Asking for the context creates the drawing; PeekDrawing then returns the existing one, which
    // comes from this movie and so is a FakeDrawing.
    ASSERT_NE(s->GetDrawingContext(), nullptr);
    static_cast<FakeDrawing*>(s->PeekDrawing())->bounds = RectF(100, 100, 120, 120);

    // The union of the child's box, 0 to 10, and the drawing's, 100 to 120. It also covers the gap
    // between them, so a point inside the bounds still has to be tested against the contents.
    EXPECT_EQ(s->GetBounds(Render::Matrix2x4::Identity), RectF(0, 0, 120, 120));
    EXPECT_TRUE(s->PointTestLocal(PointF(5, 5), 0));
    EXPECT_TRUE(s->PointTestLocal(PointF(110, 110), 1));
    EXPECT_FALSE(s->PointTestLocal(PointF(50, 50), 1)); // inside the bounds, on nothing
    s->SetInteractiveFlags(InteractiveObject::kHitTestDisabled);
    EXPECT_FALSE(s->PointTestLocal(PointF(5, 5), 0));
}

TEST_F(SpriteFixture, DrawingOnlySpriteIsTheMouseTargetOfAScriptThreeSearch) {
    FakeTimeline& def = Def(1);
    Sprite* s = Make(&def);
    // Allows focus groups 0 to 15, so the focus check does not decide the outcome of the search.
    s->SetFocusGroupMask(0xFFFF);
    s->GetDrawingContext();
    static_cast<FakeDrawing*>(s->PeekDrawing())->bounds = RectF(0, 0, 50, 50);

    TopMostResult result;
    EXPECT_EQ(s->GetTopMostMouseEntity(PointF(10, 10), &result), DisplayObjectBase::kTopMostFound);
    EXPECT_EQ(result.object, s);

    TopMostResult miss;
    // A miss still answers kTopMostNoChild and not kTopMostNone, with no object in the result.
    EXPECT_EQ(s->GetTopMostMouseEntity(PointF(80, 80), &miss), DisplayObjectBase::kTopMostNoChild);
    EXPECT_EQ(miss.object, nullptr);

    // A drawing hit inside a hit-area sprite answers its owner.
    Sprite* owner = Make(&def);
    owner->SetHitArea(s);
    TopMostResult viaArea;
    EXPECT_EQ(s->GetTopMostMouseEntity(PointF(10, 10), &viaArea), DisplayObjectBase::kTopMostFound);
    EXPECT_EQ(viaArea.object, owner);
    // An owner excluded from hit tests is not found through its hit area either.
    owner->SetInteractiveFlags(InteractiveObject::kHitTestDisabled);
    TopMostResult excluded;
    s->GetTopMostMouseEntity(PointF(10, 10), &excluded);
    EXPECT_NE(excluded.object, owner);
    // Hit tests are allowed again, so the last search can be refused only because the owner has a
    // hit area.
    owner->SetInteractiveFlags(0, InteractiveObject::kHitTestDisabled);
    // The owner's own drawing alone does not make it a target.
    owner->SetFocusGroupMask(0xFFFF);
    owner->GetDrawingContext();
    static_cast<FakeDrawing*>(owner->PeekDrawing())->bounds = RectF(0, 0, 50, 50);
    TopMostResult blocked;
    // The owner has a hit area, s, which stands in for its own shape, so the point inside its own
    // drawing finds nothing.
    EXPECT_EQ(owner->GetTopMostMouseEntity(PointF(10, 10), &blocked), DisplayObjectBase::kTopMostNone);
}

TEST_F(SpriteFixture, RootSpriteIsTheTopOfTheChainOrTheMainRootAfterUnload) {
    FakeTimeline& def = Def(1);
    Sprite* root = Make(&def);
    Sprite* child = Make(&def, root);
    Sprite* main = Make(&def);
    movie.mainRoot = main;
    EXPECT_EQ(child->GetRootMovieSprite(), root);
    EXPECT_EQ(root->GetRootMovieSprite(), root);
    // The child still has its parent, so the different answer comes from the flag and not from a
    // broken chain.
    child->SetFlags(DisplayObjectBase::kFlagUnloadDelivered);
    EXPECT_EQ(child->GetRootMovieSprite(), main);
}

// A chain of sprites as deep as a script may build one: the hiding flag reaches the deepest and
// leaves it again, the root is the top from the bottom, and the unload goes through every level
// in the calls' order (each sprite's script told after everything under it), a level whose
// script waits holding the unload of those above it.
TEST_F(SpriteFixture, ChainOfAHundredThousandSpritesPassesFlagsAndUnloads) {
    // Deep enough that a walk making one nested call per level could exhaust the call stack.
    constexpr int kLevels = 100000;
    FakeTimeline& def = Def(1);
    movie.flags = MovieImpl::kFlagNoInvisibleAdvance;
    struct UnloadScript : FakeSpriteScript {
        using FakeSpriteScript::FakeSpriteScript;
        bool OnUnloading(bool childrenGone) override {
            log->push_back(name + (childrenGone ? " gone" : " waiting"));
            // A script lets its sprite go when everything below has gone and it is not told to
            // wait, so one waiting level holds up all those above it.
            return childrenGone && !waits;
        }
        std::string name;
        bool waits = false;
    };
    // The scripts outlive the sprites.
    std::vector<std::unique_ptr<UnloadScript>> named;
    // These sprites are not made through Make: the parents' display lists own the children, and
    // chain holds raw pointers. The unload can then really release them.
    Ptr<Sprite> top = AdoptRef(new Sprite(&def, nullptr, &movie, nullptr, 1, false));
    std::vector<Sprite*> chain{top.Get()};
    PlaceObjectInfo place;
    place.depth = 1;
    for (int level = 2; level <= kLevels; ++level) {
        Sprite* parent = chain.back();
        Ptr<Sprite> child = AdoptRef(new Sprite(&def, nullptr, &movie, parent, 1, false));
        parent->GetDisplayList().AddDisplayObject(parent, place, child, false);
        chain.push_back(child.Get());
    }
    // Three levels get a script: the last, the one at index 50000 and the one at index 1. They are
    // stored in this order, so named[1] is the middle one.
    for (auto [index, name] : {std::pair{size_t(kLevels - 1), "deepest"},
                               std::pair{size_t(kLevels / 2), "middle"}, std::pair{size_t(1), "second"}}) {
        named.push_back(std::make_unique<UnloadScript>(chain[index], &log));
        named.back()->name = name;
        chain[index]->SetSpriteScript(named.back().get());
    }
    Ptr<Sprite> deepest(chain.back()); // held: its unload drops it from its list
    top->SetVisible(false);
    EXPECT_TRUE(deepest->HasInteractiveFlag(InteractiveObject::kNoAdvanceInherited));
    top->SetVisible(true);
    EXPECT_FALSE(deepest->HasInteractiveFlag(InteractiveObject::kNoAdvanceInherited));
    EXPECT_EQ(deepest->GetRootMovieSprite(), top.Get());

    // The middle waits: it stays below its parent's list, and everything above it waits too.
    named[1]->waits = true;
    // Held so that it can still be examined after the unload, whatever its parent's list does with
    // it.
    Ptr<Sprite> middle(chain[kLevels / 2]);
    EXPECT_FALSE(top->OnUnloading());
    // The deepest has no children and goes. The middle finds its children gone but waits, so the
    // second is told that its children have not all gone.
    EXPECT_EQ(TakeLog(), (Strings{"deepest gone", "middle gone", "second waiting"}));
    EXPECT_TRUE(deepest->IsUnloaded());
    EXPECT_EQ(deepest->GetParent(), nullptr);
    // Waiting does not undo the unload: the middle counts as unloaded but keeps its parent, and it
    // moves from depth 1 to -2, below the timeline's depths.
    EXPECT_TRUE(middle->IsUnloaded());
    EXPECT_EQ(middle->GetDepth(), -2);
    EXPECT_EQ(middle->GetParent(), chain[kLevels / 2 - 1]);
    EXPECT_EQ(chain[1]->GetDepth(), -2);
    // The second level waits as well, so it is still in the top's list.
    EXPECT_EQ(top->GetDisplayList().GetCount(), 1u);
}

// ---- Keys, focus and button events ----

TEST_F(SpriteFixture, EnterOnFocusedSpritePressesOnlyWithFocusRectEnabled) {
    FakeTimeline& def = Def(1);
    Sprite* s = Make(&def);
    FakeSpriteScript* script = ScriptOf(s);
    movie.focused = s;
    movie.focusRectShown = true;
    DisplayEvent key;
    key.id = DisplayEvent::kKeyDown;
    // 13 is the key code of Enter.
    key.keyCode = 13;
    key.controllerIndex = 0;

    // Sets the first bit and clears the second. The two then disagree, which switches this
    // sprite's focus rectangle off.
    s->SetInteractiveFlags(InteractiveObject::kFocusRectSet, InteractiveObject::kFocusRectValue);
    uint8_t handled = 0;
    EXPECT_TRUE(s->OnKeyEvent(key, &handled));
    EXPECT_EQ(script->events, (std::vector<uint32_t>{DisplayEvent::kKeyDown}));

    script->events.clear();
    // With both bits set the rectangle is enabled, and the key is followed by a press and a
    // release, as from a mouse click.
    s->SetInteractiveFlags(InteractiveObject::kFocusRectSet | InteractiveObject::kFocusRectValue);
    EXPECT_TRUE(s->OnKeyEvent(key, &handled));
    EXPECT_EQ(script->events,
              (std::vector<uint32_t>{DisplayEvent::kKeyDown, DisplayEvent::kPress, DisplayEvent::kRelease}));

    // Not focused, or rectangle hidden: no press.
    for (int variant = 0; variant < 2; ++variant) {
        script->events.clear();
        movie.focused = variant == 0 ? nullptr : s;
        // Variant 0 takes away the focus and keeps the rectangle shown; variant 1 does the
        // reverse. Each therefore fails on a single condition.
        movie.focusRectShown = variant == 0;
        s->OnKeyEvent(key, &handled);
        EXPECT_EQ(script->events, (std::vector<uint32_t>{DisplayEvent::kKeyDown})) << variant;
    }
}

TEST_F(SpriteFixture, KeyDownWithCharacterSendsOneCharacterEvent) {
    FakeTimeline& def = Def(1);
    Sprite* s = Make(&def);
    FakeSpriteScript* script = ScriptOf(s);
    DisplayEvent key;
    key.id = DisplayEvent::kKeyDown;
    key.keyCode = 65;
    key.wcharCode = 'a';
    uint8_t handled = 0;
    EXPECT_TRUE(s->OnKeyEvent(key, &handled));
    EXPECT_EQ(script->events, (std::vector<uint32_t>{DisplayEvent::kKeyDown, DisplayEvent::kKeyPress}));
    // The sprite sets this bit in the caller's byte. Passing the same byte on is what stops a
    // second character event.
    EXPECT_TRUE(handled & Sprite::kKeyCharHandled);
    script->events.clear();
    s->OnKeyEvent(key, &handled); // already handled: no second character event
    EXPECT_EQ(script->events, (std::vector<uint32_t>{DisplayEvent::kKeyDown}));

    // Made without a script side, so there is nobody to take the key and the answer is false.
    Ptr<Sprite> bare = AdoptRef(new Sprite(&def, nullptr, &movie, nullptr, 1));
    EXPECT_FALSE(bare->OnKeyEvent(key, &handled));
}

TEST_F(SpriteFixture, ButtonEventsClimbUntilAScriptTakesThem) {
    FakeTimeline& def = Def(1);
    Sprite* root = Make(&def);
    Sprite* mid = Make(&def, root);
    Sprite* leaf = Make(&def, mid);
    DisplayEvent event;
    event.id = DisplayEvent::kPress;
    // No script on the way takes button events, so the event climbs from leaf through mid and is
    // delivered at the root, the top of the chain.
    EXPECT_FALSE(leaf->OnButtonEvent(event));
    EXPECT_EQ(ScriptOf(root)->events.size(), 1u); // reached the root, false there

    // mid now takes the event and its script answers false. The climb ends there even so: taking
    // the event stops it, not handling it.
    ScriptOf(mid)->takesButtons = true;
    ScriptOf(root)->events.clear();
    EXPECT_FALSE(leaf->OnButtonEvent(event));
    EXPECT_TRUE(ScriptOf(root)->events.empty());
}

TEST_F(SpriteFixture, KeyboardFocusSendsRollEventsToButtonLikeSprites) {
    FakeTimeline& def = Def(1);
    Sprite* s = Make(&def);
    FakeSpriteScript* script = ScriptOf(s);
    s->OnFocusGained(0, 2);
    EXPECT_TRUE(script->events.empty()); // not a button

    // Roll events need a script side that acts as a button as well as a focus change that did not
    // come from the mouse.
    script->button = true;
    s->OnFocusGained(0, 1); // mouse reason
    EXPECT_TRUE(script->events.empty());
    s->OnFocusGained(0, 2);
    // Set before the focus is lost, so that the rectangle counts as shown when the roll-out is
    // decided.
    movie.focusRectShown = true;
    EXPECT_TRUE(s->OnFocusLost(nullptr, 0, 1)); // a mouse press takes the focus: no roll-out
    EXPECT_TRUE(s->OnFocusLost(nullptr, 0, 2));
    EXPECT_EQ(script->events, (std::vector<uint32_t>{DisplayEvent::kRollOver, DisplayEvent::kRollOut}));

    script->events.clear();
    // Puts 1 into the option field that starts at this shift. The sprite is still a button and the
    // reason is still the keyboard, so the option alone silences both events.
    movie.flags = 1u << Sprite::kFocusRollOptionShift; // the script-3 root's setting
    s->OnFocusGained(0, 2);
    s->OnFocusLost(nullptr, 0, 2);
    EXPECT_TRUE(script->events.empty());
}

} // namespace
