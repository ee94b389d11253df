// State sets: installing and replacing states, delegation to the loader's set, the log helpers,
// the lock rule towards delegates, and the movie's font-state cache.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "rir/font/FontStateSet.h"
#include "rir/state/LogState.h"
#include "rir/state/StateSetImpl.h"
#include "support/RecordingLog.h"
#include "text/state/State.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::RecordingLog;

namespace {

// Carries just a type number, so tests can fill any slot without building the real object. It has
// none of the members of a kind's own class, so the tests look these states up with the untyped
// GetState.
class PlainState : public State {
public:
    explicit PlainState(int32_t type) : State(type) {}
};

// AdoptRef takes over the reference that new starts with, so a fresh state has a count of 1. The
// count checks below build on that.
Ptr<State> MakeState(int32_t type) {
    return AdoptRef<State>(new PlainState(type));
}

// Restores the process-wide global log when a test changed it.
class GlobalLogGuard {
public:
    GlobalLogGuard() : saved_(GetGlobalLog()) {}
    ~GlobalLogGuard() { SetGlobalLog(saved_); }

private:
    Log* saved_;
};

} // namespace

TEST(StateSet, ReplacingAStateReleasesTheOldOneOnceAndHoldersKeepIt) {
    Ptr<StateSetImpl> set = AdoptRef(new StateSetImpl);
    Ptr<State> first = MakeState(kStateFileOpener);
    Ptr<State> second = MakeState(kStateFileOpener);
    set->SetState(kStateFileOpener, first);
    EXPECT_EQ(first->GetRefCount(), 2);

    // GetState hands out a reference of its own, which AdoptRef takes over without adding another.
    // The count of first is now 3: first, held and the set. Replacing the state drops the set's
    // share and leaves 2.
    Ptr<State> held = AdoptRef(set->GetState(kStateFileOpener));
    EXPECT_EQ(held.Get(), first.Get());
    set->SetState(kStateFileOpener, second);
    EXPECT_EQ(first->GetRefCount(), 2); // the test's two references, the set's is gone
    EXPECT_EQ(held->GetStateType(), kStateFileOpener);

    Ptr<State> now = AdoptRef(set->GetState(kStateFileOpener));
    EXPECT_EQ(now.Get(), second.Get());
    // The three are second, now and the set.
    EXPECT_EQ(second->GetRefCount(), 3);
}

TEST(StateSet, SettingNullRemovesAndIsHarmlessForAbsentTypes) {
    Ptr<StateSetImpl> set = AdoptRef(new StateSetImpl);
    set->SetState(kStateAudio, nullptr); // absent: nothing happens
    EXPECT_EQ(set->GetState(kStateAudio), nullptr);

    Ptr<State> audio = MakeState(kStateAudio);
    set->SetState(kStateAudio, audio);
    set->SetState(kStateAudio, nullptr);
    EXPECT_EQ(set->GetState(kStateAudio), nullptr);
    // Removal gave back the set's reference, leaving only the test's.
    EXPECT_EQ(audio->GetRefCount(), 1);
}

TEST(StateSet, RefusesAStateUnderAnotherTypeThanItsOwn) {
    Ptr<StateSetImpl> set = AdoptRef(new StateSetImpl);
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
    // Must come before the refused SetState, as the refusal is reported through the set's own log.
    set->SetLog(log);
    Ptr<State> video = MakeState(kStateVideo);
    set->SetState(kStateAudio, video);
    // The refused state is neither stored nor kept alive: the slot stays empty and the count of
    // video stays at 1. The one message is the only trace.
    EXPECT_EQ(set->GetState(kStateAudio), nullptr);
    EXPECT_EQ(video->GetRefCount(), 1);
    EXPECT_EQ(log->GetMessageCount(), 1u);
}

// Forty states are added one by one, then every odd type is removed. Each remaining type must
// still find its own state afterwards, so neither growing nor removing may mix up entries.
TEST(StateSet, HoldsManyTypesThroughGrowth) {
    Ptr<StateSetImpl> set = AdoptRef(new StateSetImpl);
    std::vector<Ptr<State>> states;
    for (int32_t type = 1; type <= 40; ++type) {
        states.push_back(MakeState(type));
        set->SetState(type, states.back());
    }
    for (int32_t type = 1; type <= 40; ++type) {
        Ptr<State> found = AdoptRef(set->GetState(type));
        ASSERT_NE(found, nullptr) << type;
        // Types start at 1 and the vector at 0, so type 40 is found at index 39.
        EXPECT_EQ(found.Get(), states[size_t(type - 1)].Get());
    }
    for (int32_t type = 1; type <= 40; type += 2)
        set->SetState(type, nullptr);
    for (int32_t type = 1; type <= 40; ++type) {
        Ptr<State> found = AdoptRef(set->GetState(type));
        // Type 1 was removed and must give null, while type 2 must still give states[1].
        EXPECT_EQ(found.Get(), type % 2 ? nullptr : states[size_t(type - 1)].Get()) << type;
    }
}

TEST(StateSet, MovieSetFallsBackToTheLoaderSet) {
    Ptr<StateSetImpl> loader = AdoptRef(new StateSetImpl);
    Ptr<StateSetImpl> movie = AdoptRef(new StateSetImpl(loader));
    Ptr<State> opener = MakeState(kStateFileOpener);
    loader->SetState(kStateFileOpener, opener);

    Ptr<State> found = AdoptRef(movie->GetState(kStateFileOpener));
    EXPECT_EQ(found.Get(), opener.Get());
    // Null only after both sets were asked: the video type is installed in neither.
    EXPECT_EQ(movie->GetState(kStateVideo), nullptr);

    // A state installed on the movie hides the loader's; SetState never touches the delegate.
    Ptr<State> own = MakeState(kStateFileOpener);
    movie->SetState(kStateFileOpener, own);
    found = AdoptRef(movie->GetState(kStateFileOpener));
    EXPECT_EQ(found.Get(), own.Get());
    found = AdoptRef(loader->GetState(kStateFileOpener));
    EXPECT_EQ(found.Get(), opener.Get());
}

// GetStates looks up several types in one call and writes into the caller's array. Each entry it
// fills carries a reference the caller must release; entries already filled are skipped, by the
// movie's set and by its delegate alike.
TEST(StateSet, GetStatesFillsOnlyEmptyEntriesAndAsksTheDelegateForTheRest) {
    Ptr<StateSetImpl> loader = AdoptRef(new StateSetImpl);
    Ptr<StateSetImpl> movie = AdoptRef(new StateSetImpl(loader));
    Ptr<State> movieAudio = MakeState(kStateAudio);
    Ptr<State> loaderAudio = MakeState(kStateAudio);
    Ptr<State> loaderVideo = MakeState(kStateVideo);
    movie->SetState(kStateAudio, movieAudio);
    loader->SetState(kStateAudio, loaderAudio);
    loader->SetState(kStateVideo, loaderVideo);

    const int32_t types[3] = {kStateAudio, kStateVideo, kStateXMLSupport};
    // The array must start out as null, since an entry that is not null counts as already
    // answered.
    State* states[3] = {};
    movie->GetStates(states, types, 3);
    EXPECT_EQ(states[0], movieAudio.Get());
    EXPECT_EQ(states[1], loaderVideo.Get());
    EXPECT_EQ(states[2], nullptr);
    // Two means the test and the loader's set. The movie had its own audio, so the loader must not
    // add a reference for an entry that was already filled.
    EXPECT_EQ(loaderAudio->GetRefCount(), 2); // the loader's audio was not handed out
    for (State* state : states) {
        if (state)
            state->Release();
    }

    // Entries filled on entry are left alone and counted by nobody.
    Ptr<State> preset = MakeState(kStateAudio);
    // The audio state also stands in the video entry. It stays there, because a filled entry is
    // not compared with the type asked for.
    State* filled[2] = {preset.Get(), preset.Get()};
    const int32_t both[2] = {kStateAudio, kStateVideo};
    movie->GetStates(filled, both, 2);
    EXPECT_EQ(filled[0], preset.Get());
    EXPECT_EQ(filled[1], preset.Get());
    EXPECT_EQ(preset->GetRefCount(), 1);
    EXPECT_EQ(movieAudio->GetRefCount(), 2);
    EXPECT_EQ(loaderVideo->GetRefCount(), 2);

    // Without a delegate a missing type stays null.
    State* alone[2] = {};
    // Skipping the first type leaves video and XML support, so the first entry is found and the
    // second stays null.
    loader->GetStates(alone, types + 1, 2);
    EXPECT_EQ(alone[0], loaderVideo.Get());
    EXPECT_EQ(alone[1], nullptr);
    alone[0]->Release();
}

TEST(StateSet, TheSetLockIsFreeWhileTheDelegateIsAsked) {
    // A delegate that checks, from another thread, that the asking set can still be changed.
    class ProbingDelegate : public StateSetImpl {
    public:
        // Runs on the thread that called GetState on the movie's set, in the middle of that call.
        // The second thread then changes the same set, which needs the lock that the asking call
        // must have let go of by now.
        State* GetState(int32_t type) const override {
            // Only the video look-up is probed; other types go straight to the normal look-up. The
            // writer uses audio, so it doesn't change the answer being asked for.
            if (asker && type == kStateVideo) {
                std::atomic<bool> done{false};
                std::thread writer([&] {
                    Ptr<State> state = MakeState(kStateAudio);
                    asker->SetState(kStateAudio, state);
                    done.store(true);
                });
                auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!done.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                askerWasFree = done.load();
                writer.join(); // finishes once the asker's lock is free in any case
            }
            return StateSetImpl::GetState(type);
        }
        StateSetImpl* asker = nullptr;
        // Mutable because the probe runs inside a const method.
        mutable bool askerWasFree = false;
    };

    Ptr<ProbingDelegate> loader = AdoptRef(new ProbingDelegate);
    Ptr<StateSetImpl> movie = AdoptRef(new StateSetImpl(loader));
    // Can only be set now, as the movie's set needs its delegate at construction.
    loader->asker = movie;
    EXPECT_EQ(movie->GetState(kStateVideo), nullptr);
    EXPECT_TRUE(loader->askerWasFree);
}

// Each SetState drops the set's reference to the previous state, often the last one. A reader must
// therefore get its reference before the writer can release the state, or it would hold a
// destroyed object.
TEST(StateSet, ConcurrentReplacementNeverHandsOutADeadState) {
    Ptr<StateSetImpl> loader = AdoptRef(new StateSetImpl);
    Ptr<StateSetImpl> movie = AdoptRef(new StateSetImpl(loader));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            Ptr<State> state = MakeState(kStateImageCreator);
            loader->SetState(kStateImageCreator, state);
        }
        stop.store(true);
    });
    // Not checked, because the writer may finish all its rounds before this loop sees a single
    // state.
    int seen = 0;
    while (!stop.load()) {
        Ptr<State> state = AdoptRef(movie->GetState(kStateImageCreator));
        // Null is a valid answer here until the writer has installed its first state.
        if (state) {
            EXPECT_EQ(state->GetStateType(), kStateImageCreator);
            ++seen;
        }
    }
    writer.join();
    Ptr<State> last = AdoptRef(movie->GetState(kStateImageCreator));
    ASSERT_NE(last, nullptr);
    // The writer's own pointer went away with its last round, so just the loader's set and last
    // remain. A higher count would mean that a look-up leaked a reference.
    EXPECT_EQ(last->GetRefCount(), 2);
    (void)seen;
}

TEST(StateSet, LogComesFromTheMovieOrTheLoaderOrTheGlobalLog) {
    GlobalLogGuard restore;
    // Clears the last fallback first, so that a look-up without a log state can really give null.
    SetGlobalLog(nullptr);
    Ptr<StateSetImpl> loader = AdoptRef(new StateSetImpl);
    Ptr<StateSetImpl> movie = AdoptRef(new StateSetImpl(loader));
    Ptr<RecordingLog> loaderLog = AdoptRef(new RecordingLog);
    Ptr<RecordingLog> movieLog = AdoptRef(new RecordingLog);
    Ptr<RecordingLog> globalLog = AdoptRef(new RecordingLog);

    EXPECT_EQ(movie->GetLog(), nullptr); // no log state and no global log

    loader->SetLog(loaderLog);
    Ptr<Log> log = AdoptRef(movie->GetLog());
    EXPECT_EQ(log.Get(), loaderLog.Get());
    Ptr<LogState> logState = AdoptRef(movie->GetLogState());
    ASSERT_NE(logState, nullptr);
    // The movie answers with the loader's own log state and doesn't make a copy: the two
    // references are that set's and this pointer's.
    EXPECT_EQ(logState->GetRefCount(), 2); // the loader's set holds the only other reference

    // Gives the movie a log state of its own, which hides the loader's for the movie only.
    movie->SetLog(movieLog);
    log = AdoptRef(movie->GetLog());
    EXPECT_EQ(log.Get(), movieLog.Get());
    log = AdoptRef(loader->GetLog());
    EXPECT_EQ(log.Get(), loaderLog.Get());

    // A log state without a log answers the global log, or null when there is none.
    loader->SetLog(nullptr);
    EXPECT_EQ(loader->GetLog(), nullptr);
    SetGlobalLog(globalLog);
    log = AdoptRef(loader->GetLog());
    EXPECT_EQ(log.Get(), globalLog.Get());
}

TEST(StateSet, LogStateWritesThroughItsLogElseTheGlobalLog) {
    GlobalLogGuard restore;
    Ptr<RecordingLog> own = AdoptRef(new RecordingLog);
    Ptr<RecordingLog> global = AdoptRef(new RecordingLog);
    SetGlobalLog(global);

    Ptr<LogState> withLog = AdoptRef(new LogState(own));
    withLog->LogMessage(kLogTypeWarning, "movie %s", "a.swf");
    ASSERT_EQ(own->GetMessageCount(), 1u);
    EXPECT_EQ(own->GetMessages()[0].text, "movie a.swf");
    EXPECT_EQ(own->GetMessages()[0].type, kLogTypeWarning);

    Ptr<LogState> withoutLog = AdoptRef(new LogState(nullptr));
    withoutLog->LogMessage(kLogTypeError, "lost %d", 3);
    // Still one message in total: the first one went to the state's own log and was not repeated
    // here.
    ASSERT_EQ(global->GetMessageCount(), 1u);
    EXPECT_EQ(global->GetMessages()[0].text, "lost 3");

    SetGlobalLog(nullptr);
    withoutLog->LogMessage(kLogTypeError, "dropped"); // nowhere to go, and no crash
    // The global log is null by now, but this state has a log of its own and so still answers
    // true.
    EXPECT_TRUE(withLog->IsLogged(LogMessageId{kLogTypeMessage}));
}

TEST(StateSet, TypedLookUpGivesTheKindsOwnClass) {
    Ptr<StateSetImpl> set = AdoptRef(new StateSetImpl);
    EXPECT_EQ(set->GetStateAs<LogState>(), nullptr);
    // Even a null log installs a log state, which is why the look-up below finds one.
    set->SetLog(nullptr);
    // GetStateAs already returns an owning pointer, unlike GetState, so no AdoptRef is used here.
    Ptr<LogState> state = set->GetStateAs<LogState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetStateType(), kStateLog);
}

// Font types are answered only from what the last Refresh stored, so fonts stay the same between
// refreshes whatever happens to the sets. Refresh looks the font types up through the movie,
// including its fallback to the loader, and returns one bit for each that differs from the stored
// one.
TEST(FontStateSet, AnswersFontTypesFromItsCacheAndTheRestFromTheMovie) {
    Ptr<StateSetImpl> loader = AdoptRef(new StateSetImpl);
    Ptr<StateSetImpl> movie = AdoptRef(new StateSetImpl(loader));
    Ptr<FontStateSet> fonts = AdoptRef(new FontStateSet(movie));
    Ptr<State> fontLib = MakeState(kStateFontLib);
    Ptr<State> fontMap = MakeState(kStateFontMap);
    Ptr<State> audio = MakeState(kStateAudio);
    loader->SetState(kStateFontLib, fontLib);
    movie->SetState(kStateFontMap, fontMap);
    loader->SetState(kStateAudio, audio);

    // Not refreshed yet: the cache is empty, other types go through.
    EXPECT_EQ(fonts->GetState(kStateFontLib), nullptr);
    Ptr<State> found = AdoptRef(fonts->GetState(kStateAudio));
    EXPECT_EQ(found.Get(), audio.Get());

    // The library comes from the loader and the map from the movie itself. The provider is
    // installed nowhere, so its bit stays clear.
    EXPECT_EQ(fonts->Refresh(), FontStateSet::kChangedFontLib | FontStateSet::kChangedFontMap);
    found = AdoptRef(fonts->GetState(kStateFontLib));
    EXPECT_EQ(found.Get(), fontLib.Get());
    found = AdoptRef(fonts->GetState(kStateFontMap));
    EXPECT_EQ(found.Get(), fontMap.Get());
    EXPECT_EQ(fonts->GetState(kStateFontProvider), nullptr);
    EXPECT_EQ(fonts->Refresh(), 0u);

    // A change on the loader shows after the next refresh only.
    Ptr<State> newLib = MakeState(kStateFontLib);
    loader->SetState(kStateFontLib, newLib);
    // The loader has let go of the old library, but the cache still holds its reference and keeps
    // answering with it.
    found = AdoptRef(fonts->GetState(kStateFontLib));
    EXPECT_EQ(found.Get(), fontLib.Get());
    EXPECT_EQ(fonts->Refresh(), FontStateSet::kChangedFontLib);
    found = AdoptRef(fonts->GetState(kStateFontLib));
    EXPECT_EQ(found.Get(), newLib.Get());

    // SetState goes to the movie's set.
    Ptr<State> provider = MakeState(kStateFontProvider);
    fonts->SetState(kStateFontProvider, provider);
    found = AdoptRef(movie->GetState(kStateFontProvider));
    EXPECT_EQ(found.Get(), provider.Get());
    // The new provider is only in the movie's set until this refresh takes it into the cache.
    EXPECT_EQ(fonts->Refresh(), FontStateSet::kChangedFontProvider);
    found.Clear();
    fonts.Clear();
    // Just the test's reference is left: the loader's went with the replacement, the cache's with
    // the refresh that followed, and found was assigned anew.
    EXPECT_EQ(fontLib->GetRefCount(), 1);
}
