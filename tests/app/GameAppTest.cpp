// The game application: its start-up order as the game log shows it, the frame's order over the
// engine managers, the frame and game time, the active movie and quit requests, the movie
// handlers, shutdown, and headless runs with and without a main movie.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/AppImpl.h"
#include "app/AsyncEventManager.h"
#include "app/GameApp.h"
#include "app/GameLog.h"
#include "app/GameThreadProcessManager.h"
#include "app/UpdatableManager.h"
#include "kernel/Timer.h"
#include "tests/support/FakeMovieRoot.h"
#include "tests/support/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;
using namespace Rediduduv::Test;

namespace {

// A game application run to completion: quits after a few frames through the window queue.
class GameAppQuitAfterFrames : public GameApp {
public:
    explicit GameAppQuitAfterFrames(int frames) : framesLeft_(frames) {}
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        ++frames;
        if (--framesLeft_ == 0)
            Shutdown();
    }
    int frames = 0;

private:
    int framesLeft_;
};

// The application without a window: the frame and the managers only.
class GameAppFrameProbe : public RaReroriAppBase {
public:
    bool Advance(float dt) override {
        dts.push_back(dt);
        return RaReroriAppBase::Advance(dt);
    }
    std::vector<float> dts;

    using RaReroriAppBase::gameActive_;
    using RaReroriAppBase::lastFrameTime_;
    using RaReroriAppBase::mainMovie_;
    using RaReroriAppBase::paused_;
    using RaReroriAppBase::pauseMovie_;
    using RaReroriAppBase::taskManager_;
};

std::string GameAppRunCaptured(GameApp& app, std::vector<const char*> argv, int* result) {
    // As at process start: the log writes until the configuration is read.
    GameLog::getInstance().setEnabled(true);
    testing::internal::CaptureStdout();
    *result = app.AppMain(int(argv.size()), argv.data());
    return testing::internal::GetCapturedStdout();
}

// Each expected text must appear after the previous one.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& text : texts) {
        size_t found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
        at = found + text.size();
    }
}

TEST(GameAppStartUp, RunsServicesInOrderAndKeepsRunningWithoutAMainMovie) {
    GameAppQuitAfterFrames app(3);
    int result = -99;
    std::string log = GameAppRunCaptured(
        app, {"host", "-quor.config", "logging=true", "-launchTo", "no_such_main_movie.swf", "-st"}, &result);
    EXPECT_EQ(result, AppBase::kResultOk);
    ExpectInOrder(log, {"[App] Init SteamManager.\n",
                        "[App] Init SystemEventManager.\n",
                        "HTTPRequestStringGrabber is absent",
                        "[App] Init UpdatableManager.\n",
                        "[App] Init AsyncEventManager.\n",
                        "SaveGameManager is absent",
                        "[App] Init MessageManager.\n",
                        "[App] Init TemporaryStorageManager.\n",
                        "[Platform] platformId => ",
                        "RaReroriAppBase::OnInit\n",
                        "AsyncSoundLoader is absent",
                        "Physics engine is absent",
                        "RaReroriAppBase::InitializePhysics\n",
                        "RaReroriAppBase::OnInit load file:  ",
                        "no_such_main_movie.swf\n",
                        "script support is absent",
                        "Audio system and sound renderer are absent",
                        "RaReroriAppBase::OnInit Initialize sound system\n",
                        "Error: Failed to get info about ",
                        "Main movie not loaded, running without it.\n",
                        "No physics engine",
                        "AsyncSoundLoader is absent, nothing to stop.\n",
                        "Audio system is absent, nothing to shut down.\n"});
    // The window ran its frames without a movie.
    EXPECT_EQ(app.frames, 3);
    EXPECT_EQ(app.GetMainMovie(), nullptr);
    EXPECT_EQ(app.GetPauseMovie(), nullptr);
    EXPECT_NEAR(app.GetImpl()->GetFrameTime(), 1.0f / 30.0f, 1e-6f);
    // The loader got its states at start-up: file opener, zlib, task manager, parse control, log.
    for (int32_t type : {RIr::kStateFileOpener, RIr::kStateZlibSupport, RIr::kStateTaskManager,
                         RIr::kStateParseControl, RIr::kStateLog})
        EXPECT_NE(Ptr<RIr::State>(AdoptRef(app.GetLoader()->GetState(type))), nullptr) << type;
}

TEST(GameAppStartUp, AMainMovieThatCannotBeInstancedIsLoggedAndTheLoopRuns) {
    // A real movie file: its header reads and it loads, but no instance can be made yet.
    const std::string name = "game_app_test_main.swf";
    MovieWriter tags;
    tags.ShowFrame().End();
    std::vector<uint8_t> bytes = BuildMovieFile(MovieHeaderOptions(), tags);
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    GameAppQuitAfterFrames app(2);
    int result = -99;
    std::string log = GameAppRunCaptured(
        app, {"host", "-quor.config", "logging=true", "-launchTo", name.c_str(), "-st"}, &result);
    std::remove(name.c_str());
    EXPECT_EQ(result, AppBase::kResultOk);
    ExpectInOrder(log, {"RaReroriAppBase::OnInit load file:  ", "Error: Failed to create movie instance\n",
                        "Main movie not loaded, running without it.\n"});
    EXPECT_EQ(app.frames, 2);
    EXPECT_EQ(app.GetMainMovie(), nullptr);
}

// Updatables, then async events, then game-thread work, all in the same frame; work posted from
// the last step waits for the next frame.
class GameAppOrderUpdatable : public UpdatableManager::IUpdatable, public AsyncEventManagerListener {
public:
    void update(float) override {
        order.push_back("update");
        AsyncEventManager::getInstance().post(901, "gameapp.order", "from update");
        GameThreadProcessManager::getInstance().post(this, [this] { order.push_back("work from update"); });
    }
    void handleEvent(const std::string&, const std::string& payload) override {
        order.push_back("event " + payload);
        GameThreadProcessManager::getInstance().post(this, [this] {
            order.push_back("work from event");
            AsyncEventManager::getInstance().post(901, "gameapp.order", "from work");
        });
    }
    std::vector<std::string> order;
};

TEST(GameAppFrame, AdvanceRunsUpdatablesThenEventsThenGameThreadWork) {
    GameAppFrameProbe app;
    GameAppOrderUpdatable probe;
    UpdatableManager::getInstance().add(&probe);
    AsyncEventManager::getInstance().addListener(901, "gameapp.order", &probe);

    EXPECT_TRUE(app.Advance(0.016f));
    EXPECT_EQ(probe.order, (std::vector<std::string>{"update", "event from update", "work from update",
                                                     "work from event"}));
    probe.order.clear();
    EXPECT_TRUE(app.Advance(0.016f));
    EXPECT_EQ(probe.order[0], "update");
    EXPECT_EQ(probe.order[1], "event from work");

    UpdatableManager::getInstance().remove(&probe);
    AsyncEventManager::getInstance().removeListener(901, "gameapp.order");
    GameThreadProcessManager::getInstance().removeByOwner(&probe);
    AsyncEventManager::getInstance().dispatch();
}

TEST(GameAppFrame, GameTimeGrowsOnlyWhileRunning) {
    GameAppFrameProbe app;
    struct Case {
        const char* name;
        bool paused;
        bool suspended;
        int64_t back; // milliseconds the last frame lies in the past (negative: in the future)
        bool grows;
    } cases[] = {
        {"running", false, false, 40, true},
        {"paused", true, false, 40, false},
        {"suspended", false, true, 40, false},
        {"clock went backwards", false, false, -5000, false},
    };
    for (const Case& c : cases) {
        app.paused_ = c.paused;
        if (c.suspended)
            app.OnSuspend();
        app.dts.clear();
        uint64_t now = Timer::MillisecondsNow();
        app.lastFrameTime_ = uint64_t(int64_t(now) - c.back);
        int64_t before = RaReroriAppBase::GetGameTimeTotal();
        app.OnUpdateFrame(false);
        int64_t grown = RaReroriAppBase::GetGameTimeTotal() - before;
        ASSERT_EQ(app.dts.size(), 1u) << c.name;
        if (c.grows) {
            EXPECT_GE(grown, c.back) << c.name;
            EXPECT_GE(app.dts[0], float(c.back) / 1000.0f) << c.name;
        } else {
            EXPECT_EQ(grown, 0) << c.name;
        }
        if (c.back < 0) {
            EXPECT_EQ(app.dts[0], 0.0f) << c.name;
        }
        // The last frame time follows the clock after a frame that went on.
        EXPECT_GE(app.lastFrameTime_, now) << c.name;
        if (c.suspended)
            app.OnResume();
    }
    EXPECT_FALSE(app.IsShuttingDown());
}

TEST(GameAppFrame, TheActiveMovieAdvancesAndItsQuitRequestEndsTheLoop) {
    GameAppFrameProbe app;
    app.mainMovie_ = MakeFakeRootMovie(nullptr);
    app.pauseMovie_ = MakeFakeRootMovie(nullptr);
    EXPECT_EQ(app.GetActiveMovie(), app.GetMainMovie());
    app.paused_ = true;
    EXPECT_EQ(app.GetActiveMovie(), app.GetPauseMovie());

    // While paused only the pause movie's request counts.
    app.mainMovie_->RequestExit();
    EXPECT_TRUE(app.Advance(0.01f));
    app.OnUpdateFrame(false);
    EXPECT_FALSE(app.IsShuttingDown());

    app.paused_ = false;
    uint64_t last = app.lastFrameTime_;
    app.OnUpdateFrame(false);
    EXPECT_TRUE(app.IsShuttingDown());
    // The quitting frame does not move the frame time on.
    EXPECT_EQ(app.lastFrameTime_, last);
}

TEST(GameAppHandlers, EveryMovieGetsTheFourHandlerStates) {
    GameAppFrameProbe app;
    Ptr<RIr::MovieImpl> movie = MakeFakeRootMovie(nullptr);
    movie->AddRef(); // the reference InstallMovieHandlers releases
    app.InstallMovieHandlers(movie.Get());
    for (int32_t type : {RIr::kStateFSCommandHandler, RIr::kStateUserEventHandler, RIr::kStateUrlNavigator,
                         RIr::kStateExternalInterface})
        EXPECT_NE(Ptr<RIr::State>(AdoptRef(movie->GetState(type))), nullptr) << type;
    EXPECT_EQ(movie->GetRefCount(), 1);
}

class GameAppTaskManagerProbe : public RIr::TaskManagerState {
public:
    void RequestShutdown() override {
        ++shutdownRequests;
        RIr::TaskManagerState::RequestShutdown();
    }
    int shutdownRequests = 0;
};

TEST(GameAppShutdown, ReleasesTheMoviesAndStopsTheTaskManager) {
    GameAppFrameProbe app;
    app.mainMovie_ = MakeFakeRootMovie(nullptr);
    app.pauseMovie_ = MakeFakeRootMovie(nullptr);
    Ptr<RIr::MovieImpl> held = app.mainMovie_;
    Ptr<GameAppTaskManagerProbe> tasks = MakePtr<GameAppTaskManagerProbe>();
    app.taskManager_ = tasks;
    app.OnShutdown();
    EXPECT_EQ(app.GetMainMovie(), nullptr);
    EXPECT_EQ(app.GetPauseMovie(), nullptr);
    EXPECT_EQ(app.GetGameMovie(), nullptr);
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(tasks->shutdownRequests, 1);
}

} // namespace
