// The movie's advance: frame timing with and without catch-up, paused and rootless movies,
// unusable frame rates, script timers and media objects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rir/state/ActionControl.h"
#include "rir/movie/MovieImpl.h"
#include "tests/support/fakes/FakeIntervalTimer.h"
#include "tests/support/fakes/FakeMovieDef.h"
#include "tests/support/fakes/FakeMovieRoot.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// One row of the catch-up table: the arguments passed to a single Advance call on a fresh movie,
// and the steps, leftover time and returned wait expected from it.
struct AdvanceCase {
    float delta;
    // Extra frame steps allowed beyond the first, so 0 permits one step and 2 permits three. A
    // negative count sets no limit: with -1, one second at 0.125 s per frame gives all 8 steps.
    int32_t catchUp;
    int expectedSteps;
    // Time still owed after the call. With a count of 0 a backlog is dropped, so 0.25 s leaves 0
    // after one step. With a count of 2 it is kept: 1.0 - 3 * 0.125 = 0.625.
    float expectedAccumulated;
    float expectedResultMax; // the result is at most this
    // Equal bounds pin the result exactly. In the row with 0.625 s left over, the wait is 0.125 -
    // 0.625 = -0.5, a negative value meaning the next frame is already overdue.
    float expectedResultMin;
};

} // namespace

// Each row gets its own movie, so no leftover time passes from one case to the next. The rows with
// a negative and a NaN delta expect no step and no accumulated time, the same as if no time had
// passed.
TEST(MovieAdvance, FrameStepsFollowCatchUpTable) {
    // 8 frames per second: 0.125 s per frame.
    const AdvanceCase cases[] = {
        {0.25f, 0, 1, 0.0f, 0.125f, 0.0f},       {0.25f, 3, 2, 0.0f, 0.125f, 0.0f},
        {1.0f, 2, 3, 0.625f, -0.5f, -0.5f},      {1.0f, -1, 8, 0.0f, 0.125f, 0.0f},
        {0.0625f, 0, 0, 0.0625f, 0.0625f, 0.0f}, {-3.0f, 0, 0, 0.0f, 0.125f, 0.0f},
        {NAN, 5, 0, 0.0f, 0.125f, 0.0f},
    };
    for (const AdvanceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << " catch-up " << c.catchUp);
        Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
        FakeMovieRoot* root = nullptr;
        Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
        ASSERT_FLOAT_EQ(movie->GetFrameTime(), 0.125f);
        int before = root->enterFrames;
        float result = movie->Advance(c.delta, c.catchUp, false);
        EXPECT_EQ(root->enterFrames - before, c.expectedSteps);
        EXPECT_NEAR(movie->GetAccumulatedTime(), c.expectedAccumulated, 1e-5);
        EXPECT_LE(result, c.expectedResultMax + 1e-5f);
        EXPECT_GE(result, c.expectedResultMin - 1e-5f);
        // The assertion has to come first, because calling back() on an empty vector is undefined.
        // The last recorded entry must tell whether this advance took a frame step.
        ASSERT_FALSE(root->advanceFrames.empty());
        EXPECT_EQ(root->advanceFrames.back(), c.expectedSteps > 0);
        // The advancing flag must be down again once Advance returns, also when no step was taken.
        EXPECT_FALSE(movie->GetFlags() & MovieImpl::kFlagAdvancing);
    }
}

TEST(MovieAdvance, HugeBacklogWithUnlimitedCatchUpEnds) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(60.0f);
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    // So large that subtracting one frame time no longer changes the float.
    movie->Advance(1.0e9f, -1, false);
    // Floats near 1e9 lie 64 apart, so taking away 1/60 s leaves the value unchanged and a loop
    // that only subtracts would never finish. Ending with less than one frame owed shows the
    // backlog was got rid of another way.
    EXPECT_LT(movie->GetAccumulatedTime(), movie->GetFrameTime());
    // An infinite delta must not stay in the accumulator, where no subtraction could ever bring it
    // down again.
    movie->Advance(INFINITY, -1, false);
    EXPECT_TRUE(std::isfinite(movie->GetAccumulatedTime()));
}

TEST(MovieAdvance, StreamingSoundCatchUpIsUsedOnce) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    // One second behind: the sound's request of 2 gives three steps, as a host count of 2 would.
    movie->SetSoundCatchUpCount(2);
    int before = root->enterFrames;
    movie->Advance(1.0f, 0, false);
    EXPECT_EQ(root->enterFrames - before, 3);
    // The request is cleared by the advance that uses it, so the next call falls back to the
    // host's count.
    EXPECT_EQ(movie->GetSoundCatchUpCount(), 0);
    // Without a new request, the backlog is dropped as usual.
    before = root->enterFrames;
    // The previous call left 1.0 - 3 * 0.125 = 0.625 s owed. Even with a delta of 0 that is enough
    // for a step, and with no catch-up allowed the remaining 0.5 s is discarded.
    movie->Advance(0.0f, 0, false);
    EXPECT_EQ(root->enterFrames - before, 1);
    EXPECT_NEAR(movie->GetAccumulatedTime(), 0.0f, 1e-5);
}

TEST(MovieAdvance, PausedMovieReturnsFixedWaitAndKeepsTime) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    // Half a frame is put in the accumulator first, so the later check can tell time that was kept
    // from time that was reset.
    movie->Advance(0.0625f, 0, false);
    movie->SetPause(true);
    EXPECT_TRUE(movie->IsPaused());
    int flushes = root->flushes;
    uint64_t clock = movie->GetMovieClock();
    // The full second passed while paused is ignored: it reaches neither the movie clock nor the
    // accumulated time, and nothing is flushed.
    EXPECT_FLOAT_EQ(movie->Advance(1.0f, 0, true), 0.05f);
    EXPECT_EQ(root->flushes, flushes);
    EXPECT_EQ(movie->GetMovieClock(), clock);
    EXPECT_NEAR(movie->GetAccumulatedTime(), 0.0625f, 1e-6);
    movie->SetPause(false);
    EXPECT_FALSE(movie->IsPaused());
}

TEST(MovieAdvance, WithoutRootAnswersDefinitionFrameTime) {
    // With neither a root nor a definition there is no frame rate to derive a wait from, and the
    // answer is 0.
    Ptr<MovieImpl> bare = MakeFakeRootMovie(nullptr);
    EXPECT_FLOAT_EQ(bare->Advance(0.1f, 0, true), 0.0f);

    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(20.0f);
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    movie->UnloadLevel(0);
    // Unloading level 0 keeps the main definition.
    EXPECT_FLOAT_EQ(movie->Advance(0.1f, 0, true), 0.05f);
}

TEST(MovieAdvance, UnusableFrameRatesFallBackToTwelve) {
    // Each rate fails in its own way when inverted: zero divides to infinity, a negative rate
    // gives a negative time, infinity gives 0, NaN spreads, and 1e-45 is so small that its inverse
    // overflows a float.
    const float rates[] = {0.0f, -30.0f, NAN, INFINITY, 1e-45f};
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(rate);
        FakeMovieRoot* root = nullptr;
        Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
        EXPECT_FLOAT_EQ(movie->GetFrameTime(), 1.0f / 12.0f);
        float result = movie->Advance(0.25f, 0, true);
        EXPECT_TRUE(std::isfinite(result));
        // At 1/12 s per frame, 0.25 s is worth three frames, but a catch-up count of 0 allows just
        // one.
        EXPECT_EQ(root->enterFrames, 1);
        // The definition outlives level 0, so the wait below comes from its unusable rate and
        // needs the same fallback. The plain root pointer is not read after this.
        movie->UnloadLevel(0);
        EXPECT_FLOAT_EQ(movie->Advance(0.1f, 0, false), 1.0f / 12.0f);
    }
}

TEST(MovieAdvance, WaitsWhileNothingIsLoaded) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    // First of two loading stages: the definition has no frame yet, so neither the frames nor the
    // movie clock may move, and a wait of 0 is returned.
    def->loadingFrame = 0;
    EXPECT_FLOAT_EQ(movie->Advance(0.5f, 0, true), 0.0f);
    EXPECT_EQ(root->enterFrames, 0);
    EXPECT_EQ(movie->GetMovieClock(), 0u);

    def->loadingFrame = 1;
    // Second stage: the definition reports a frame but the root sprite's own frame is not ready,
    // which must hold back the first-frame work as well.
    root->sprite->frameLoaded = false;
    EXPECT_FLOAT_EQ(movie->Advance(0.5f, 0, true), 0.0f);
    EXPECT_EQ(root->sprite->firstFrames, 0);

    root->sprite->frameLoaded = true;
    movie->Advance(0.0f, 0, true);
    EXPECT_EQ(root->sprite->firstFrames, 1);
    // The first-frame work runs once; a further advance must not repeat it.
    movie->Advance(0.0f, 0, true);
    EXPECT_EQ(root->sprite->firstFrames, 1);
}

TEST(MovieAdvance, CopiesActionControlFlagsEachAdvance) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    movie->SetVerboseAction(true);
    movie->Advance(0.0f, 0, false);
    // With no ActionControl state to copy from, the advance clears the copied bits, even after
    // SetVerboseAction(true).
    EXPECT_FALSE(movie->GetFlags() & MovieImpl::kFlagActionCopied);

    // 0x14 is 0x10 + 0x04, two bits, and exactly two of the copied flags must follow from it.
    movie->SetState(kStateActionControl, MakePtr<ActionControl>(0x14));
    movie->Advance(0.0f, 0, false);
    EXPECT_EQ(movie->GetFlags() & MovieImpl::kFlagActionCopied,
              MovieImpl::kFlagActionOption2 | MovieImpl::kFlagActionOption4);
}

TEST(MovieAdvance, StatesFallBackToTheLoaderOfLevelZero) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    // The state is set on the definition's loader and not on the movie, so the flag can only
    // arrive through the fallback.
    def->loaderStates->SetState(kStateActionControl, MakePtr<ActionControl>(ActionControl::kVerboseAction));
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    movie->Advance(0.0f, 0, false);
    EXPECT_TRUE(movie->GetFlags() & MovieImpl::kFlagVerboseAction);
}

TEST(MovieAdvance, TimerClearedWhileFiringStaysUntilNextAdvance) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    Ptr<FakeIntervalTimer> selfClearing = MakePtr<FakeIntervalTimer>(10000);
    // The timer turns itself inactive from inside its own callback, while the movie is still going
    // through its timers.
    selfClearing->onFire = [](FakeIntervalTimer* t) { t->active = false; };
    Ptr<FakeIntervalTimer> steady = MakePtr<FakeIntervalTimer>(50000);
    // Ids count up from 1 in the order of adding.
    EXPECT_EQ(movie->AddIntervalTimer(selfClearing), 1);
    EXPECT_EQ(movie->AddIntervalTimer(steady), 2);

    float result = movie->Advance(0.02f, 0, false);
    EXPECT_EQ(selfClearing->fired, 1);
    // The inactive timer keeps its entry until the next advance, which drops it without firing it
    // again.
    EXPECT_EQ(movie->GetIntervalTimerCount(), 2u);
    // The steady timer is due 30 ms from now, sooner than the next frame.
    EXPECT_LE(result, 0.03f + 1e-4f);

    movie->Advance(0.02f, 0, false);
    EXPECT_EQ(selfClearing->fired, 1);
    EXPECT_EQ(movie->GetIntervalTimerCount(), 1u);
    EXPECT_GE(selfClearing->clears, 1);
}

TEST(MovieAdvance, TimersClearedByIdOrOwnerAreDropped) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    // Only the address of this variable matters; it serves as the owner key that ties timer a to
    // ClearIntervalTimersOf.
    int owner = 0;
    Ptr<FakeIntervalTimer> a = MakePtr<FakeIntervalTimer>(1000, &owner);
    Ptr<FakeIntervalTimer> b = MakePtr<FakeIntervalTimer>(1000);
    Ptr<FakeIntervalTimer> c = MakePtr<FakeIntervalTimer>(1000);
    movie->AddIntervalTimer(a);
    int32_t idB = movie->AddIntervalTimer(b);
    movie->AddIntervalTimer(c);
    movie->ClearIntervalTimersOf(&owner);
    movie->ClearIntervalTimer(idB);
    EXPECT_EQ(b->clears, 1);
    movie->Advance(0.01f, 0, false);
    EXPECT_EQ(a->invokes, 0);
    EXPECT_EQ(b->invokes, 0);
    // The timer that was not cleared is invoked once, although its 1 ms interval fits ten times
    // into the 10 ms advanced.
    EXPECT_EQ(c->invokes, 1);
    EXPECT_EQ(movie->GetIntervalTimerCount(), 1u);
}

TEST(MovieAdvance, InactiveMediaObjectIsStoppedOnceAndRemoved) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    Ptr<FakeMediaObject> media = MakePtr<FakeMediaObject>(2, 0.01f);
    movie->AddMediaObject(media);
    // The object's requested 0.01 s is shorter than the 0.125 s frame, so it limits the returned
    // wait.
    float result = movie->Advance(0.0f, 0, false);
    EXPECT_LE(result, 0.01f + 1e-5f);
    EXPECT_EQ(movie->GetMediaObjectCount(), 1u);
    // The object becomes inactive during this second advance and is stopped and removed in the
    // same call. The third advance must not reach it, so its count stays at 2.
    movie->Advance(0.0f, 0, false);
    EXPECT_EQ(media->stops, 1);
    EXPECT_EQ(movie->GetMediaObjectCount(), 0u);
    movie->Advance(0.0f, 0, false);
    EXPECT_EQ(media->stops, 1);
    EXPECT_EQ(media->advances, 2);
}

TEST(MovieAdvance, MediaObjectsAreHeldOnceAndHearPauseAndResume) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    Ptr<FakeMediaObject> media = MakePtr<FakeMediaObject>(10, 0.02f);
    const int32_t before = media->GetRefCount();
    movie->AddMediaObject(media);
    movie->AddMediaObject(media); // a bridge registering again after a seek
    EXPECT_EQ(movie->GetMediaObjectCount(), 1u);
    // Adding the same object twice takes a single reference, which the one removal gives back. A
    // second entry would also make it hear each pause twice.
    EXPECT_EQ(media->GetRefCount(), before + 1);
    movie->SetPause(true);
    movie->SetPause(false);
    EXPECT_EQ(media->pauses, (std::vector<bool>{true, false}));
    movie->RemoveMediaObject(media);
    EXPECT_EQ(movie->GetMediaObjectCount(), 0u);
    EXPECT_EQ(media->GetRefCount(), before);
}

TEST(MovieAdvance, AnAdvanceThatClosesOrAddsOthersLeavesTheWalkWhole) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    Ptr<FakeMediaObject> first = MakePtr<FakeMediaObject>(10, 0.5f);
    Ptr<FakeMediaObject> second = MakePtr<FakeMediaObject>(10, 0.5f);
    Ptr<FakeMediaObject> third = MakePtr<FakeMediaObject>(10, 0.5f);
    Ptr<FakeMediaObject> added = MakePtr<FakeMediaObject>(10, 0.5f);
    movie->AddMediaObject(first);
    movie->AddMediaObject(second);
    movie->AddMediaObject(third);
    // The first one's advance drops the second (a script closing another stream) and registers
    // a new one; the movie holds its own counts, so the walk reaches every object it started with.
    FakeMediaObject* secondRaw = second.Get();
    first->onAdvance = [&](FakeMediaObject*) {
        // The hook acts on the first advance only; otherwise the second one would remove and add
        // again.
        if (first->advances == 1) {
            movie->RemoveMediaObject(secondRaw);
            movie->AddMediaObject(added);
        }
    };
    // Gives up the test's own reference, so the removal inside the walk can drop the last one held
    // outside the movie.
    second.Clear();
    movie->Advance(0.0f, 0, false);
    EXPECT_EQ(first->advances, 1);
    EXPECT_EQ(third->advances, 1);
    EXPECT_EQ(added->advances, 0); // joins at the next advance
    // Three at the start, less the removed one, plus the added one.
    EXPECT_EQ(movie->GetMediaObjectCount(), 3u);
    movie->Advance(0.0f, 0, false);
    EXPECT_EQ(added->advances, 1);
    EXPECT_EQ(third->advances, 2);
}

TEST(MovieAdvance, CaptureFollowsChangesWithOneExtraCapture) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    movie->Advance(0.0f, 0, true);
    // Reading with true also resets the flag, which discards whatever the first advance left
    // behind.
    movie->GetDirtyFlag(true);
    EXPECT_FALSE(movie->GetDirtyFlag(true));
    movie->SetBackgroundColor(0xFF112233u);
    // Reading with false leaves the flag set.
    EXPECT_TRUE(movie->GetDirtyFlag(false));
    movie->Advance(0.0f, 0, true);
    EXPECT_TRUE(movie->GetDirtyFlag(true));
    EXPECT_FALSE(movie->GetDirtyFlag(true));
}
