// The playing movie's view and host settings: root render mode, statistics, keyboard states,
// user events, pause, timer record/playback, device queries, screen translations and the stage
// camera; and the advance's between-frame advances, sound update and indirect transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/heap/Heap.h"
#include "kernel/log/StatBag.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/ViewStats.h"
#include "rir/sound/AudioState.h"
#include "rir/sound/SoundRenderer.h"
#include "tests/support/fakes/FakeMovieDef.h"
#include "tests/support/fakes/FakeMovieRoot.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;
using Rediduduv::Render::Matrix2x4;
using Rediduduv::Render::Matrix3x4;
using Rediduduv::Render::PointF;
using Rediduduv::Render::RectF;

namespace {

// Each event is packed into one number, type times 100 plus mouse index, so type 21 for mouse 0
// reads as 2100. The packing stays unambiguous as long as the mouse index is below 100.
class RecordingUserEvents : public UserEventHandler {
public:
    void HandleEvent(MovieImpl*, const MovieUserEvent& event) override {
        events.push_back(event.type * 100 + event.mouseIndex);
    }
    std::vector<uint32_t> events;
};

// One flag answers both questions, so the fake is either replaying or recording and cannot be
// neither. It keeps a single text under the name "timer"; any other name is refused on reading and
// ignored on writing.
class FakeRecordPlayback : public RecordPlaybackState {
public:
    bool IsPlayback() const override { return playback; }
    bool IsRecording() const override { return !playback; }
    bool GetValue(const char* name, char* out, uint32_t outSize) override {
        if (std::string(name) != "timer" || !outSize)
            return false;
        // snprintf cuts the text to outSize - 1 characters and still terminates it, which is why a
        // size of zero is turned away first.
        std::snprintf(out, outSize, "%s", stored.c_str());
        return true;
    }
    void SetValue(const char* name, const char* text) override {
        if (std::string(name) == "timer")
            stored = text;
    }
    bool playback = true;
    std::string stored;
};

// The state type comes from the caller, so the same class could fill any sensor slot. Both answers
// are true, which sets them apart from the false a movie gives when the slot is empty.
class FakeSensor : public SensorState {
public:
    explicit FakeSensor(int32_t type) : SensorState(type) {}
    bool IsSupported() const override { return true; }
    bool IsMuted() const override { return muted; }
    bool muted = true;
};

// Both answers are non-zero so that they cannot be mistaken for the zeros the movie returns
// without a multitouch state.
class FakeMultitouch : public MultitouchState {
public:
    int32_t GetMaxTouchPoints() const override { return 5; }
    uint32_t GetSupportedGestures() const override { return 0x3; }
};

// Every SetPause call is kept rather than just the last value, so a redundant notification shows
// up as an extra entry.
class PausablePlayObject : public FakePlayObject {
public:
    using FakePlayObject::FakePlayObject;
    void SetPause(bool pause) override { pauses.push_back(pause); }
    // This flag is what lets an object advance on a call that falls between two frames.
    bool GetContinueAnimationFlag() const override { return keepsAnimating; }
    std::vector<bool> pauses;
    bool keepsAnimating = false;
};

// Counts its updates and returns a short wait, which the movie's own advance result is expected
// not to exceed.
class CountingSoundRenderer : public SoundRenderer {
public:
    float Update() override {
        ++updates;
        return wait;
    }
    int updates = 0;
    float wait = 0.01f;
};

struct MovieHost : ::testing::Test {
    // MakeFakeRootMovie builds the movie and fills in root. The fixture keeps root as a plain
    // pointer and so does not keep it alive by itself, while level0 holds its own reference to the
    // root's sprite.
    void SetUp() override {
        def = MakePtr<FakeMovieDef>(8.0f);
        movie = MakeFakeRootMovie(def, &root);
        level0 = root->sprite;
    }
    // The child goes in at the end of the display list whatever its depth, so callers must add
    // children in ascending depth to keep index order and depth order the same. Joining the play
    // list is a separate step; without it neither pauses nor advances would reach the child.
    Ptr<PausablePlayObject> AddChild(DisplayObjContainer* parent, int32_t id, int32_t depth) {
        Ptr<PausablePlayObject> child = MakePtr<PausablePlayObject>(movie.Get(), parent, id);
        child->SetDepth(depth);
        parent->GetDisplayList().InsertAt(parent, parent->GetChildCount(), child);
        child->AddToPlayList();
        return child;
    }

    // Members are destroyed in reverse order of declaration, so level0 is released before the
    // movie, and the movie before the definition it was made from. Keep that order when adding
    // fields.
    Ptr<FakeMovieDef> def;
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie;
    Ptr<FakeLevelSprite> level0;
};

// Compares entry by entry with an absolute tolerance of 1e-3, because concatenated float matrices
// need not match exactly. The row and column are printed for an entry that is off.
void ExpectMatrixNear(const Matrix2x4& a, const Matrix2x4& b) {
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.M[i][j], b.M[i][j], 1e-3) << i << "," << j;
}

} // namespace

TEST_F(MovieHost, RootRenderModeContextCallsAndStatistics) {
    EXPECT_EQ(movie->GetRootRenderMode(), 0u);
    // The extra 0x1 lies outside the bits the movie accepts for the root, so it must be masked
    // away: only kNodeEdgeAAOff is read back.
    movie->SetRootRenderMode(Render::kNodeEdgeAAOff | 0x1);
    EXPECT_EQ(movie->GetRootRenderMode(), uint32_t(Render::kNodeEdgeAAOff));
    movie->Capture(false);

    // The counter is read after the capture, so that only the invalidation can account for the
    // step of exactly one.
    uint32_t counter = movie->GetChangeCounter();
    movie->InvalidateRenderContext();
    EXPECT_EQ(movie->GetChangeCounter(), counter + 1);
    EXPECT_TRUE(movie->GetDirtyFlag(true));

    // Profiler totals reach the bag under the movie's statistic ids; the name is the file's.
    ViewStats* stats = movie->GetViewStats();
    ASSERT_NE(stats, nullptr);
    EXPECT_STREQ(stats->GetMovieName().ToCStr(), "movie.swf");
    // The begin and end calls form a pair: EndCurrent closes the function opened last and charges
    // it with 42 ticks.
    stats->BeginFunction("advance", kViewStatsAdvance, 0);
    stats->EndCurrent(42);
    StatBag bag;
    // The second argument asks for a reset after reading. This first bag gets the 42 ticks, and
    // the next one, taken without a reset, finds the entry still present but back at 0.
    movie->GetStats(&bag, true);
    uint64_t value = 0;
    ASSERT_TRUE(bag.GetValue(kStatTicksAdvance, &value));
    EXPECT_EQ(value, 42u);
    StatBag second;
    movie->GetStats(&second, false);
    ASSERT_TRUE(second.GetValue(kStatTicksAdvance, &value));
    EXPECT_EQ(value, 0u);

    // The movie heap: its footprint counters as the heap reports them, and the summary's totals
    // of memory by id (none kept by this heap: zero, but present). Gathering statistics may
    // itself take memory from the heap (the bags' own storage; a sanitizer build also keeps freed
    // blocks aside), so the footprint can grow between two looks: the heap's own figure lies
    // between the summaries taken just before and just after it.
    StatBag heapBag, after;
    movie->GetHeap()->CollectStats(&heapBag);
    movie->GetStats(&after, false);
    uint64_t footprint = 0, reported = 0, reportedAfter = 0;
    ASSERT_TRUE(heapBag.GetValue(kStatHeapTotalFootprint, &footprint));
    ASSERT_TRUE(second.GetValue(kStatHeapTotalFootprint, &reported));
    ASSERT_TRUE(after.GetValue(kStatHeapTotalFootprint, &reportedAfter));
    EXPECT_GT(footprint, 0u);
    EXPECT_LE(reported, footprint);
    EXPECT_GE(reportedAfter, footprint);
    StatMemoryValue total, view;
    ASSERT_TRUE(second.GetMemory(kStatMemory, &total));
    ASSERT_TRUE(second.GetMemory(kStatMovieView, &view));
    EXPECT_LE(view.used, total.used);
}

TEST_F(MovieHost, SixKeyboardStatesResetOnRestartWithUserEventsPerMouse) {
    // Indices 0 to 5 are valid and 6 is the first one refused, with a null pointer rather than a
    // clamped state.
    for (uint32_t c = 0; c < 6; ++c) {
        ASSERT_NE(movie->GetKeyboardState(c), nullptr);
        EXPECT_EQ(movie->GetKeyboardState(c)->GetQueuedCount(), 0u);
    }
    EXPECT_EQ(movie->GetKeyboardState(6), nullptr);
    KeyboardState* keys = movie->GetKeyboardState(2);
    // State 2 gets a held key, a queued record and a lock, so the restart has something to clear
    // in each of the three places checked below.
    keys->AddKeyEvent(KeyboardState::kEventKeyDown, 65, 'a', 'a', 0);
    keys->SetLock(KeyboardState::kCapsLock, true);

    Ptr<RecordingUserEvents> events = MakePtr<RecordingUserEvents>();
    movie->SetState(kStateUserEventHandler, events);
    movie->Advance(0.0f, 0, false); // caches the handler
    movie->Restart(false);
    ASSERT_NE(movie->GetRootMovie(), nullptr);
    // One event of type 21 and then one of type 23, both for mouse 0: the restart sends them per
    // mouse, and this movie has a single one.
    EXPECT_EQ(events->events, (std::vector<uint32_t>{2100, 2300}));
    // The pointer taken before the restart is used again here, so the restart must reset the
    // keyboard state in place and not replace the object.
    EXPECT_FALSE(keys->IsKeyDown(65));
    EXPECT_FALSE(keys->IsLockOn(KeyboardState::kCapsLock));
    EXPECT_EQ(keys->GetQueuedCount(), 0u);

    // Scale modes: 25 for no scale, 24 for any other, before the viewport is applied again.
    events->events.clear();
    // The list was emptied first so that the restart's two events do not count. No advance is
    // needed in between, since the handler is already cached.
    movie->SetViewScaleMode(kViewScaleNoScale);
    movie->SetViewScaleMode(kViewScaleExactFit);
    EXPECT_EQ(events->events, (std::vector<uint32_t>{2500, 2400}));
    EXPECT_EQ(movie->GetViewScaleMode(), uint32_t(kViewScaleExactFit));
}

TEST_F(MovieHost, HostStateThatTakesNoEventsIsIgnored) {
    // The host may install a plain state in the user-event slot: the events meant for it are
    // dropped and what sends them goes on as without a handler.
    Ptr<State> plain = MakePtr<State>(kStateUserEventHandler);
    movie->SetState(kStateUserEventHandler, plain);
    // The mode must be stored even though its event has nowhere to go. This call comes before any
    // advance, so it also covers the time before the state is cached.
    movie->SetViewScaleMode(kViewScaleNoScale);
    EXPECT_EQ(movie->GetViewScaleMode(), uint32_t(kViewScaleNoScale));
    KeyboardState* keys = movie->GetKeyboardState(0);
    ASSERT_NE(keys, nullptr);
    // The held key serves as a marker: finding it released afterwards shows that the restart ran
    // on to the keyboard reset.
    keys->AddKeyEvent(KeyboardState::kEventKeyDown, 65, 'a', 'a', 0);
    movie->Advance(0.0f, 0, false); // caches the plain state
    movie->Restart(false);
    ASSERT_NE(movie->GetRootMovie(), nullptr);
    EXPECT_FALSE(keys->IsKeyDown(65)); // the restart went on past its events

    // A handler put in its place gets the events.
    Ptr<RecordingUserEvents> events = MakePtr<RecordingUserEvents>();
    movie->SetState(kStateUserEventHandler, events);
    // The advance takes in the new handler in place of the cached plain state. Only the scale
    // change after it is recorded, hence a single 2400.
    movie->Advance(0.0f, 0, false);
    movie->SetViewScaleMode(kViewScaleExactFit);
    EXPECT_EQ(events->events, (std::vector<uint32_t>{2400}));
}

TEST_F(MovieHost, PauseTellsThePlayListOnceAndAnswersTheState) {
    Ptr<PausablePlayObject> a = AddChild(level0, 10, 1);
    Ptr<PausablePlayObject> b = AddChild(level0, 11, 2);
    // SetPause answers the state after the call, not the one before it: true, true again, then
    // false once the pause is lifted.
    EXPECT_TRUE(movie->SetPause(true));
    EXPECT_TRUE(movie->SetPause(true)); // already paused: nothing told
    EXPECT_EQ(a->pauses, (std::vector<bool>{true}));
    EXPECT_EQ(b->pauses, (std::vector<bool>{true}));
    EXPECT_FALSE(movie->SetPause(false));
    // Two entries after three calls: the repeated pause added none, and the resume added one.
    EXPECT_EQ(a->pauses, (std::vector<bool>{true, false}));
    EXPECT_FALSE(movie->IsPaused());
}

TEST_F(MovieHost, TimerIsReplayedOrRecordedThroughTheRecordState) {
    Ptr<FakeRecordPlayback> record = MakePtr<FakeRecordPlayback>();
    movie->SetState(kStateRecordPlayback, record);
    const struct {
        const char* stored;
        uint64_t expected;
    } cases[] = {{"1234", 1234}, {"77abc", 77}, {"", 0}, {"99999999999999999999999", 9999999999999999999ull}};
    for (const auto& c : cases) {
        record->stored = c.stored;
        EXPECT_EQ(movie->GetTimerMs(), c.expected) << c.stored;
    }
    // From here the fake reports recording, so the same call reads the real clock and writes it
    // out. The last replayed text is cleared so that it cannot be taken for a recorded one, and
    // comparing with the returned time avoids any dependence on the clock.
    record->playback = false;
    record->stored.clear();
    uint64_t t = movie->GetTimerMs();
    EXPECT_EQ(record->stored, std::to_string(t));
}

TEST_F(MovieHost, DeviceQueriesAnswerNothingWithoutTheirStates) {
    EXPECT_FALSE(movie->IsAccelerometerSupported());
    EXPECT_FALSE(movie->IsGeolocationMuted());
    EXPECT_EQ(movie->GetMaxTouchPoints(), 0);
    EXPECT_EQ(movie->GetSupportedGestures(), 0u);
    EXPECT_FALSE(movie->CallExtension("ext", "f", nullptr, 0, nullptr));
    EXPECT_EQ(movie->GetExtensionActionScriptData("ext"), nullptr);
    EXPECT_EQ(movie->GetExtensionDirectory("ext"), nullptr);
    // These two have no result to check. They only have to return normally when there is no
    // extension state to pass the request on to.
    movie->CreateExtensionContext("ext", "t");
    movie->DisposeExtensionContext("ext");

    movie->SetState(kStateAccelerometer, MakePtr<FakeSensor>(kStateAccelerometer));
    movie->SetState(kStateMultitouch, MakePtr<FakeMultitouch>());
    // A state of another kind in a slot counts as absent.
    movie->SetState(kStateGeolocation, MakePtr<State>(kStateGeolocation));
    EXPECT_TRUE(movie->IsAccelerometerSupported());
    EXPECT_TRUE(movie->IsAccelerometerMuted());
    EXPECT_FALSE(movie->IsGeolocationSupported());
    EXPECT_EQ(movie->GetMaxTouchPoints(), 5);
    EXPECT_EQ(movie->GetSupportedGestures(), 0x3u);
    // Installing a multitouch state does not change the input mode, which stays at 0 until it is
    // set.
    EXPECT_EQ(movie->GetMultitouchInputMode(), 0u);

    // The mask says which fields of a style count. Only the text colour and the font size are
    // marked here.
    MovieImpl::IMECandidateListStyle style;
    style.textColor = 0xFF00FF00;
    style.fontSize = 1;
    style.mask = MovieImpl::IMECandidateListStyle::kTextColor | MovieImpl::IMECandidateListStyle::kFontSize;
    MovieImpl::IMECandidateListStyle out;
    // Stale values go in on purpose: with no style set yet, the getter must overwrite them with
    // zeros and not leave the caller's data alone.
    out.fontSize = 9;
    out.mask = 3;
    EXPECT_EQ(movie->GetIMECandidateListStyle(&out), 0u);
    EXPECT_EQ(out.fontSize, 0u);
    EXPECT_EQ(out.mask, 0u);
    movie->SetIMECandidateListStyle(style);
    // The returned number is the mask of the style just set, with the bits of text colour and font
    // size joined into 0x41.
    EXPECT_EQ(movie->GetIMECandidateListStyle(&out), 0x41u);
    EXPECT_EQ(out.textColor, 0xFF00FF00u);
    EXPECT_EQ(out.fontSize, 1u);
}

TEST_F(MovieHost, ScreenTranslationsAndZoomGoThroughTheStageMatrix) {
    // 640 x 480 frame in a 1280 x 960 viewport: two window pixels per stage pixel.
    movie->SetViewport(Viewport(1280, 960, 0, 0, 1280, 960));
    // The viewport is twice the frame in both directions, so (10, 20) on the stage lands on (20,
    // 40) in the window.
    PointF p = movie->TranslateToScreenPoint(PointF(10, 20));
    EXPECT_NEAR(p.x, 20, 1e-3);
    EXPECT_NEAR(p.y, 40, 1e-3);
    level0->SetMatrix(Matrix2x4::Translation(200, 0)); // 10 stage pixels
    const Matrix2x4 extra = Matrix2x4::Scaling(2, 2);
    // Worked in twips, 20 to a pixel: the left edge is (0 + 200) x 2 x 0.1 = 40 and the right edge
    // (200 + 200) x 2 x 0.1 = 80. The bottom edge has no offset, so it is 200 x 2 x 0.1 = 40.
    // Swapping the first two matrices would give 20 for the left edge.
    RectF r = movie->TranslateToScreenRect(RectF(0, 0, 10, 10), &extra);
    // Root sprite first (+200 twips), then the extra matrix (x2), then the stage (x0.1).
    EXPECT_NEAR(r.x1, 40, 1e-3);
    EXPECT_NEAR(r.x2, 80, 1e-3);
    EXPECT_NEAR(r.y2, 40, 1e-3);
    PointF local;
    EXPECT_FALSE(movie->TranslateLocalToScreen("nowhere", PointF(0, 0), &local));
    // The fake's objects have no world matrix; the look-up value is released again.
    EXPECT_FALSE(movie->TranslateLocalToScreen("root.child", PointF(0, 0), &local));
    // Each look-up must give back the reference it took, also on the path that ends in failure, so
    // every count is back at zero.
    for (const auto& ref : root->objectInterface->refs)
        EXPECT_EQ(ref.second, 0);

    const Render::TreeRoot* node = movie->GetRenderRoot();
    // This is a copy, so it keeps the viewport's matrix while the node's own is overwritten below.
    const Matrix2x4 stage = node->GetReadOnlyData()->GetMatrix();
    // Fitting a rectangle replaces the root node's matrix but not the viewport settings, so
    // ApplyViewMatrix can work out the earlier matrix again, equal to the last bit.
    movie->FitRectangleInView(RectF(0, 0, 100, 100), RectF(0, 0, 640, 480), 0);
    EXPECT_NE(node->GetReadOnlyData()->GetMatrix(), stage);
    movie->ApplyViewMatrix();
    EXPECT_EQ(node->GetReadOnlyData()->GetMatrix(), stage);
}

TEST_F(MovieHost, StageCameraOperationsNeedTheStageObject) {
    Matrix3x4 view;
    Render::Matrix4x4 projection;
    EXPECT_FALSE(movie->GetViewMatrix3D(&view));
    EXPECT_FALSE(movie->GetProjectionMatrix3D(&projection));
    // Without a stage object the call has to do nothing and return.
    movie->SetViewMatrix3D(Matrix3x4::Identity); // nothing to tell

    movie->SetStageObject(level0);
    Matrix3x4 m;
    m.M[0][3] = 50;
    // The matrix is set through the stage call and read back through the movie's getter, so both
    // must work on the same stage object.
    movie->SetStageViewMatrix3D(m);
    ASSERT_TRUE(movie->GetViewMatrix3D(&view));
    EXPECT_EQ(view, m);
    // The stage object is taken away again before the fixture releases the sprite and the movie.
    movie->SetStageObject(nullptr);
}

TEST_F(MovieHost, ContinuingObjectsAdvanceBetweenFrames) {
    Ptr<PausablePlayObject> animating = AddChild(level0, 10, 1);
    Ptr<PausablePlayObject> still = AddChild(level0, 11, 2);
    animating->keepsAnimating = true;
    // The flag was changed after both children had joined the play list, so the list is asked to
    // be built anew before the advances rely on it.
    movie->RequestPlayListRebuild();
    // The definition runs at 8 frames a second, which makes 0.125 s exactly one frame.
    movie->Advance(0.125f, 0, false); // a frame: both advance
    // The counts are kept as a baseline because the frame may advance an object more than once;
    // only the difference after the next call matters.
    int a = animating->advances, s = still->advances;
    EXPECT_GE(a, 1);
    EXPECT_GE(s, 1);
    // 0.05 s is less than the 0.125 s of a frame, so no new frame is due and the child without the
    // flag must stand still.
    movie->Advance(0.05f, 0, false); // between frames: only the animating one
    EXPECT_EQ(animating->advances, a + 1);
    EXPECT_EQ(still->advances, s);
}

TEST_F(MovieHost, SoundRendererUpdatesOncePerAdvanceAndBoundsTheWait) {
    Ptr<CountingSoundRenderer> sound = MakePtr<CountingSoundRenderer>();
    movie->SetState(kStateAudio, MakePtr<AudioState>(sound.Get()));
    // The next frame is more than 0.1 s away, so a result of 0.01 can only come from the
    // renderer's wait. The small margin allows for float rounding.
    float wait = movie->Advance(0.01f, 0, false);
    EXPECT_EQ(sound->updates, 1);
    EXPECT_LE(wait, 0.01f + 1e-6f);
    // A paused movie skips the sound update altogether, so the count stays at 1.
    movie->SetPause(true);
    movie->Advance(0.01f, 0, false);
    EXPECT_EQ(sound->updates, 1);
}

TEST_F(MovieHost, RaisedObjectKeepsItsPlaceWhenItsLogicalParentMoves) {
    Ptr<PausablePlayObject> child = AddChild(level0, 10, 1);
    level0->SetMatrix(Matrix2x4::Translation(200, 0));
    child->SetMatrix(Matrix2x4::Translation(20, 40));
    // Raising moves only the render node, to the top-most container. The object stays a child of
    // level0 logically, so its node must now carry the parent's transform as well as its own.
    child->SetTopmostLevel(true);
    Render::TreeNode* node = child->PeekRenderNode();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetParent(), movie->GetTopmostContainer());

    movie->Capture(false);
    // The parent's 200 and the child's 20 add up to 220 in x; y is the child's 40 alone.
    ExpectMatrixNear(node->GetReadOnlyData()->GetMatrix(), Matrix2x4::Translation(220, 40));
    EXPECT_FALSE(movie->GetRenderContext()->HasChanges());

    // The parent moves and the object's own matrix changes: both show after the next capture.
    level0->SetMatrix(Matrix2x4::FromAffine(2, 0, 400, 0, 2, 0));
    child->SetMatrix(Matrix2x4::Translation(10, 0));
    movie->Capture(true);
    // The parent scales by 2 and moves by 400, so the child's offset of 10 becomes 2 x 10 + 400 =
    // 420, and the scale itself shows in the node too.
    ExpectMatrixNear(node->GetReadOnlyData()->GetMatrix(), Matrix2x4::FromAffine(2, 0, 420, 0, 2, 0));
    // A quiet capture writes nothing.
    movie->Capture(true);
    EXPECT_FALSE(movie->GetRenderContext()->HasChanges());

    // A 3D parent makes the result 3D.
    Matrix3x4 parent3D(Matrix2x4::Translation(100, 0));
    // A depth entry that a 2D matrix cannot hold: it must survive into the node, while x adds up
    // to 100 + 10 = 110.
    parent3D.M[2][3] = 30;
    level0->SetMatrix3D(parent3D);
    movie->Capture(true);
    const Render::NodeData* data = node->GetReadOnlyData();
    EXPECT_TRUE(data->Is3D());
    EXPECT_NEAR(data->matrix.M[0][3], 110, 1e-3);
    EXPECT_NEAR(data->matrix.M[2][3], 30, 1e-3);

    // Leaving the top-most level restores the own matrix under the parent.
    child->SetTopmostLevel(false);
    EXPECT_EQ(node->GetParent(), level0->GetRenderNode());
    // The parent's part is gone at once, without another capture. Were the combined matrix left in
    // place, the parent's transform would apply twice.
    ExpectMatrixNear(node->GetReadOnlyData()->GetMatrix(), Matrix2x4::Translation(10, 0));
}

namespace {

// Replaces the camera update with a counter, so the tests can tell a recomputation from a skipped
// one.
class CameraCountingLevel : public FakeLevelSprite {
public:
    using FakeLevelSprite::FakeLevelSprite;
    void UpdateViewAndProjection() override { ++cameraUpdates; }
    int cameraUpdates = 0;
};

} // namespace

TEST_F(MovieHost, LevelsRecomputeTheirCameraOnlyWhenTheStageTransformChanges) {
    Ptr<CameraCountingLevel> level1 = MakePtr<CameraCountingLevel>(movie.Get(), def.Get(), nullptr, 2);
    ASSERT_TRUE(movie->SetLevelMovie(1, level1, def));
    movie->SetViewport(Viewport(1280, 960, 0, 0, 1280, 960));
    EXPECT_EQ(level1->cameraUpdates, 1);
    movie->SetViewport(Viewport(1280, 960, 0, 0, 1280, 960)); // same record: nothing
    EXPECT_EQ(level1->cameraUpdates, 1);
    movie->SetViewAlignment(kViewAlignTopLeft); // show all ignores the alignment
    EXPECT_EQ(level1->cameraUpdates, 1);
    // Half the size halves the stage scale, so the transform really changes and the level is told
    // a second time.
    movie->SetViewport(Viewport(640, 480, 0, 0, 640, 480));
    EXPECT_EQ(level1->cameraUpdates, 2);
}

TEST_F(MovieHost, UnloadingEverythingKeepsTheMovieContainersAfterTheLevels) {
    movie->Advance(0.125f, 0, true);
    // The movie may have no focus container, so the checks below allow for null and expect the
    // second child only when there is one.
    Render::TreeContainer* focus = movie->GetFocusRectContainer();
    ASSERT_TRUE(movie->UnloadLevel(0));
    Render::TreeRoot* rootNode = movie->GetRenderRoot();
    ASSERT_GE(rootNode->GetChildCount(), 1u);
    EXPECT_EQ(rootNode->GetChild(0), movie->GetTopmostContainer());
    if (focus) {
        ASSERT_EQ(rootNode->GetChildCount(), 2u);
        EXPECT_EQ(rootNode->GetChild(1), focus);
    }
    // A new level 0 goes before both.
    root->SetRootMovie(def);
    // The new level takes index 0 and pushes the top-most container to 1. If it were appended
    // instead, level content would draw over raised objects.
    EXPECT_EQ(rootNode->GetChild(0), movie->GetRootMovie()->PeekRenderNode());
    EXPECT_EQ(rootNode->GetChild(1), movie->GetTopmostContainer());
}
