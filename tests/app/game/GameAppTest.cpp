// The game application: its start-up order as the game log shows it, the frame's order over the
// engine managers, the frame and game time, the active movie and quit requests, the movie
// handlers, shutdown, a headless run that plays a movie's timeline, and the failed start-up
// without a playable main movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/game/GameApp.h"
#include "app/game/GameLog.h"
#include "app/services/AsyncEventManager.h"
#include "app/services/GameThreadProcessManager.h"
#include "app/services/UpdatableManager.h"
#include "app/shell/AppImpl.h"
#include "as2/xml/ParserExpat.h"
#include "kernel/Timer.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/display/Sprite.h"
#include "tests/app/game/GameAppTestMovie.h"
#include "tests/app/render/DeviceTestSupport.h"
#include "tests/support/writer/MovieWriterButtons.h"
#include "tests/support/fakes/FakeMovieDef.h"
#include "tests/support/fakes/FakeMovieRoot.h"
#include "tests/support/fakes/RecordingParseEvents.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;
using namespace Rediduduv::Test;

namespace {

// A game application run to completion: quits after a few frames through the window queue and
// records, each frame, the main movie's frame and the children of its root.
class GameAppQuitAfterFrames : public GameApp {
public:
    explicit GameAppQuitAfterFrames(int frames) : framesLeft_(frames) {}
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        ++frames;
        if (RIr::MovieImpl* movie = GetMainMovie()) {
            movieFrames.push_back(movie->GetCurrentFrame());
            RIr::DisplayObjContainer* root = movie->GetRootSprite();
            rootChildren.push_back(root ? root->GetChildCount() : 0);
            // How deep the root's last child's first children go.
            size_t levels = 0;
            for (auto* c = root; c && c->GetChildCount() > 0;) {
                RIr::DisplayObjectBase* next = c->GetChildAt(c->GetChildCount() - 1);
                ++levels;
                c = next->IsContainer() ? static_cast<RIr::DisplayObjContainer*>(next) : nullptr;
            }
            deepest.push_back(levels);
        }
        if (--framesLeft_ == 0)
            Shutdown();
    }
    int frames = 0;
    std::vector<uint32_t> movieFrames;
    std::vector<size_t> rootChildren;
    std::vector<size_t> deepest;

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
    using RaReroriAppBase::gameLoaded_;
    using RaReroriAppBase::gameMovie_;
    using RaReroriAppBase::lastFrameTime_;
    using RaReroriAppBase::mainMovie_;
    using RaReroriAppBase::paused_;
    using RaReroriAppBase::pauseMovie_;
    using RaReroriAppBase::pauseScreenRegistered_;
    using RaReroriAppBase::taskManager_;
    using RaReroriAppBase::unloading_;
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

TEST(GameAppStartUp, RunsServicesInOrderAndPlaysTheMainMovieTimeline) {
    GameAppTestMovie movie("game_app_test_main.swf");
    ASSERT_TRUE(movie.Written());
    GameAppQuitAfterFrames app(4);
    int result = -99;
    std::string log = GameAppRunCaptured(
        app, {"host", "-quor.config", "logging=true", "-launchTo", movie.Path().c_str(), "-st"}, &result);
    EXPECT_EQ(result, AppBase::kResultOk);
    ExpectInOrder(log, {"[App] Init SteamManager.\n",
                        "[App] Init SystemEventManager.\n",
                        "[App] Init HTTPRequestStringGrabber.\n",
                        "[App] Init UpdatableManager.\n",
                        "[App] Init AsyncEventManager.\n",
                        "[App] Init SaveGameManager.\n",
                        "[App] Init MessageManager.\n",
                        "[App] Init TemporaryStorageManager.\n",
                        "[Platform] platformId => ",
                        "RaReroriAppBase::OnInit\n",
                        "[App] AsyncSoundLoader started.\n",
                        "RaReroriAppBase::InitializePhysics\n",
                        "RaReroriAppBase::OnInit load file:  ",
                        "game_app_test_main.swf\n",
                        "[App] Audio system started (",
                        "[App] Sound renderer started.\n",
                        "RaReroriAppBase::OnInit Initialize sound system\n",
                        "[App] AsyncSoundLoader stopped.\n",
                        "[App] Sound renderer finalised.\n",
                        "[App] Audio system shut down.\n"});
    EXPECT_EQ(log.find("Sound renderer is absent"), std::string::npos) << log;
    EXPECT_EQ(log.find("AsyncSoundLoader is absent"), std::string::npos) << log;
    EXPECT_EQ(log.find("HTTPRequestStringGrabber is absent"), std::string::npos) << log;
    EXPECT_EQ(log.find("SaveGameManager is absent"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_EQ(app.frames, 4);
    // The timeline played: the clip from frame 1, the second square on frame 2 only, then round
    // again. The first frames may repeat while the clock catches up.
    ASSERT_EQ(app.movieFrames.size(), 4u);
    for (size_t i = 0; i < app.movieFrames.size(); ++i) {
        EXPECT_LT(app.movieFrames[i], 3u);
        EXPECT_EQ(app.rootChildren[i], app.movieFrames[i] == 1 ? 2u : 1u)
            << i << " frames " << ::testing::PrintToString(app.movieFrames) << " children "
            << ::testing::PrintToString(app.rootChildren);
        if (i > 0) {
            EXPECT_TRUE(app.movieFrames[i] != app.movieFrames[i - 1] || app.movieFrames[i] == 0) << i;
        }
    }
    EXPECT_NE(std::count(app.movieFrames.begin(), app.movieFrames.end(), app.movieFrames[0]), 4)
        << "the timeline did not move: " << ::testing::PrintToString(app.movieFrames) << " children "
        << ::testing::PrintToString(app.rootChildren);
    // Released at shutdown; no pause movie in this folder.
    EXPECT_EQ(app.GetMainMovie(), nullptr);
    EXPECT_EQ(app.GetPauseMovie(), nullptr);
    // The loop follows the movie's 30 frames a second.
    EXPECT_NEAR(app.GetImpl()->GetFrameTime(), 1.0f / 30.0f, 1e-6f);
    // The loader got its states at start-up: file opener, zlib, script support, task manager,
    // parse control, log.
    for (int32_t type : {RIr::kStateFileOpener, RIr::kStateZlibSupport, RIr::kStateAS3Support,
                         RIr::kStateTaskManager, RIr::kStateParseControl, RIr::kStateLog})
        EXPECT_NE(Ptr<RIr::State>(AdoptRef(app.GetLoader()->GetState(type))), nullptr) << type;
    // The XML support state holds the expat parser, ready to parse.
    EXPECT_EQ(log.find("XML parser is absent"), std::string::npos) << log;
    Ptr<RIr::State> xml = AdoptRef(app.GetLoader()->GetState(RIr::kStateXMLSupport));
    auto* support = dynamic_cast<RIr::XML::Support*>(xml.Get());
    ASSERT_NE(support, nullptr);
    EXPECT_NE(dynamic_cast<RIr::XML::ParserExpat*>(support->GetParser()), nullptr);
    Rediduduv::Test::RecordingParseEvents sink;
    const char text[] = "<a b=\"c\">d</a>";
    EXPECT_TRUE(support->ParseString(text, uint32_t(sizeof(text) - 1), &sink));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"Locator", "StartDocument", "Start(,a){b=c}", "Chars(d)",
                                                     "End(,a)", "EndDocument"}));
}

// Records the pause movie's set-up as the frames see it.
class GameAppPauseProbe : public GameAppQuitAfterFrames {
public:
    GameAppPauseProbe() : GameAppQuitAfterFrames(2) {}
    void OnUpdateFrame(bool needRepaint) override {
        GameAppQuitAfterFrames::OnUpdateFrame(needRepaint);
        if (RIr::MovieImpl* pause = GetPauseMovie()) {
            pauseSeen = true;
            pauseVisible = pause->GetVisible();
            pauseAlpha = pause->GetBackgroundAlpha();
            pauseScaleMode = pause->GetViewScaleMode();
            pauseMice = pause->GetMouseCursorCount();
            pauseHandlers =
                Ptr<RIr::State>(AdoptRef(pause->GetState(RIr::kStateExternalInterface))) != nullptr;
            mainAlpha = GetMainMovie()->GetBackgroundAlpha();
            mainBackground = GetMainMovie()->GetBackgroundColor();
        }
    }
    bool pauseSeen = false, pauseVisible = true, pauseHandlers = false;
    float pauseAlpha = -1.0f, mainAlpha = -1.0f;
    uint32_t pauseScaleMode = 99, pauseMice = 0, mainBackground = 0;
};

// The script machine logs through no movie's log (a null log): its lines reach the game log.
TEST(GameAppStartUp, TheMachinesOwnLogLinesReachTheGameLog) {
    GameAppTestMovie movie("game_app_test_machine_log.swf");
    ASSERT_TRUE(movie.Written());
    class LoggingApp : public GameAppQuitAfterFrames {
    public:
        LoggingApp() : GameAppQuitAfterFrames(1) {}
        void OnUpdateFrame(bool needRepaint) override {
            Log::LogError(nullptr, "Script operation %s is not available", "op");
            GameAppQuitAfterFrames::OnUpdateFrame(needRepaint);
        }
    } app;
    int result = -99;
    std::string log = GameAppRunCaptured(
        app, {"host", "-quor.config", "logging=true", "-launchTo", movie.Path().c_str(), "-st"}, &result);
    EXPECT_EQ(result, AppBase::kResultOk);
    EXPECT_NE(log.find("Script operation op is not available\n"), std::string::npos) << log;
    // The application's log goes with it.
    EXPECT_EQ(GetGlobalLog(), nullptr);
}

TEST(GameAppStartUp, LoadsThePauseMovieHiddenBesideTheMainMovie) {
    // Its own folder: other tests of this binary run GameApps where no pause movie lies.
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    GameAppTestMovie loader("KeloLoader.swf");
    GameAppTestMovie pause("PauseDialog.swf");
    ASSERT_TRUE(loader.Written() && pause.Written());
    GameAppPauseProbe app;
    int result = -99;
    std::string log = GameAppRunCaptured(app, {"host", "-quor.config", "logging=true", "-st"}, &result);
    EXPECT_EQ(result, AppBase::kResultOk);
    EXPECT_EQ(log.find("pause"), std::string::npos) << log; // no failure about it
    ASSERT_TRUE(app.pauseSeen);
    EXPECT_FALSE(app.pauseVisible);
    EXPECT_EQ(app.pauseAlpha, 0.0f);
    EXPECT_EQ(app.pauseScaleMode, uint32_t(RIr::kViewScaleShowAll));
    EXPECT_EQ(app.pauseMice, 1u);
    EXPECT_TRUE(app.pauseHandlers);
    // The main movie is opaque and took its colour from the file.
    EXPECT_EQ(app.mainAlpha, 1.0f);
    EXPECT_EQ(app.mainBackground, 0xFF204080u);
    EXPECT_EQ(app.GetPauseMovie(), nullptr); // released at shutdown
}

TEST(GameAppStartUp, EndsWithAFailingResultWhenTheMainMovieCannotBeLoaded) {
    GameAppTestMovie as2("game_app_test_as2.swf", false);
    ASSERT_TRUE(as2.Written());
    struct Case {
        const char* movie;
        const char* why;
    } cases[] = {
        {"no_such_main_movie.swf", "': there is no such file. Start-up ends.\n"},
        // No support for ActionScript 2 in this host: no instance.
        {"game_app_test_as2.swf", "Error: Failed to create movie instance\n"},
    };
    for (const Case& c : cases) {
        GameAppQuitAfterFrames app(3);
        int result = -99;
        std::string log = GameAppRunCaptured(
            app, {"host", "-quor.config", "logging=true", "-launchTo", c.movie, "-st"}, &result);
        EXPECT_EQ(result, AppBase::kResultInitFailed) << c.movie;
        const bool checked = std::string(c.why).rfind("': ", 0) == 0; // the file check's own line
        if (checked) {
            ExpectInOrder(log, {"RaReroriAppBase::OnInit load file:  ",
                                "RaReroriAppBase::Failed to load the main movie '", c.movie, c.why,
                                "[App] Error Initializing View Config\n"});
        } else {
            ExpectInOrder(log, {"RaReroriAppBase::OnInit load file:  ", c.why,
                                "RaReroriAppBase::Failed to load the main movie '", c.movie,
                                "[App] Error Initializing View Config\n"});
        }
        EXPECT_EQ(app.frames, 0) << c.movie;
        EXPECT_EQ(app.GetMainMovie(), nullptr) << c.movie;
    }
}

// Writes bytes to path and removes the file on destruction.
class GameAppFile {
public:
    GameAppFile(std::string path, const std::vector<uint8_t>& bytes) : path_(std::move(path)) {
        if (FILE* file = std::fopen(path_.c_str(), "wb")) {
            written_ = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            written_ = (std::fclose(file) == 0) && written_;
        }
    }
    ~GameAppFile() { std::remove(path_.c_str()); }
    bool Written() const { return written_; }

private:
    std::string path_;
    bool written_ = false;
};

PlaceSpec GameAppPlace(uint16_t depth, uint16_t id, bool replace = false) {
    PlaceSpec place;
    place.depth = depth;
    place.characterId = id;
    place.move = replace;
    return place;
}

// A main movie whose header states fewer bytes than the file holds: the loader reads no further,
// so the movie plays the frames the stated length holds whole, and start-up refuses one whose
// stated length ends inside its first frame (one line, a failed start) rather than run an empty
// window. Frame 1 places a square, frame 2 a second one.
TEST(GameAppStartUp, AStatedLengthShortOfTheFilePlaysItsWholeFramesOrIsRefused) {
    MovieWriter square;
    WriteGameAppSquare(square, 2000);
    MovieWriter frame1;
    frame1.FileAttributes(kFileAttributeAS3);
    frame1.SetBackgroundColor(0x20, 0x40, 0x80);
    frame1.Tag(TagCode::DefineShape3,
               ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFFE02020)}, {}, square));
    WritePlaceObject2(frame1, GameAppPlace(1, 1));
    frame1.ShowFrame();
    MovieWriter tags = frame1;
    WritePlaceObject2(tags, GameAppPlace(2, 1));
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameCount = 2;
    const uint32_t prefix = 8 + uint32_t(BuildMovieHeaderFields(options).size());
    const uint32_t frame1End = prefix + uint32_t(frame1.GetSize());
    struct Case {
        const char* what;
        std::optional<uint32_t> stated;
        size_t children; // the most on the root while the frames run; 0: refused
    } cases[] = {
        {"whole", std::nullopt, 2},
        {"frame 1 whole, frame 2 cut", frame1End + 3, 1},
        {"cut inside frame 1", prefix + 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.declaredLength = c.stated;
        GameAppFile file("game_app_short_stated.swf", BuildMovieFile(options, tags));
        ASSERT_TRUE(file.Written());
        GameAppQuitAfterFrames app(3);
        int result = -99;
        std::string log = GameAppRunCaptured(
            app, {"host", "-quor.config", "logging=true", "-launchTo", "game_app_short_stated.swf", "-st"},
            &result);
        if (c.children == 0) {
            EXPECT_EQ(result, AppBase::kResultInitFailed);
            ExpectInOrder(log,
                          {"RaReroriAppBase::Failed to load the main movie '", "game_app_short_stated.swf",
                           "': its header states a length of " + std::to_string(*c.stated) +
                               " bytes, which ends inside its first frame (the tag at byte ",
                           ". Start-up ends.\n", "[App] Error Initializing View Config\n"});
            EXPECT_EQ(app.frames, 0);
            continue;
        }
        EXPECT_EQ(result, AppBase::kResultOk) << log;
        ASSERT_EQ(app.frames, 3);
        EXPECT_EQ(*std::max_element(app.rootChildren.begin(), app.rootChildren.end()), c.children);
    }
}

// A root of two frames that places sprite at depth 1 and a shape beside it.
std::vector<uint8_t> GameAppRootPlacing(MovieWriter& definitions, uint16_t sprite) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Append(definitions);
    WritePlaceObject2(tags, GameAppPlace(1, sprite));
    tags.ShowFrame();
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameCount = 2;
    return BuildMovieFile(options, tags);
}

// Sprites that would hold themselves (directly, through a cycle, by replacing a child with their
// own id) or nest without end: the placement is refused with a log line and the movie plays on.
TEST(GameAppHostileMovies, SelfPlacingSpritesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> movie;
        const char* refusal;
    };
    std::vector<Case> cases;
    {
        MovieWriter self, defs;
        WritePlaceObject2(self, GameAppPlace(1, 1));
        self.ShowFrame().End();
        defs.DefineSprite(1, 1, self);
        cases.push_back({"places itself", GameAppRootPlacing(defs, 1), "is already an ancestor"});
    }
    {
        MovieWriter a, b, defs;
        WritePlaceObject2(a, GameAppPlace(1, 2));
        a.ShowFrame().End();
        WritePlaceObject2(b, GameAppPlace(1, 1));
        b.ShowFrame().End();
        defs.DefineSprite(1, 1, a);
        defs.DefineSprite(2, 1, b);
        cases.push_back({"cycle of two", GameAppRootPlacing(defs, 1), "is already an ancestor"});
    }
    {
        // A square on frame 1, replaced by the sprite itself on frame 2.
        MovieWriter square, body, defs;
        WriteGameAppSquare(square, 200);
        defs.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, 9, {FillStyleRecord::Solid(0xFF00FF00)}, {}, square));
        WritePlaceObject2(body, GameAppPlace(1, 9));
        body.ShowFrame();
        WritePlaceObject2(body, GameAppPlace(1, 1, true));
        body.ShowFrame().End();
        defs.DefineSprite(1, 2, body);
        cases.push_back(
            {"replaces a child with itself", GameAppRootPlacing(defs, 1), "is already an ancestor"});
    }
    for (const Case& c : cases) {
        GameAppFile file("game_app_hostile.swf", c.movie);
        ASSERT_TRUE(file.Written()) << c.name;
        GameAppQuitAfterFrames app(4);
        int result = -99;
        std::string log = GameAppRunCaptured(
            app, {"host", "-quor.config", "logging=true", "-launchTo", "game_app_hostile.swf", "-st"},
            &result);
        EXPECT_EQ(result, AppBase::kResultOk) << c.name << "\n" << log;
        EXPECT_NE(log.find(c.refusal), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find("placement refused"), std::string::npos) << c.name;
        // The movie kept playing: the sprite stands on the root, every frame ran.
        EXPECT_EQ(app.frames, 4) << c.name;
        ASSERT_EQ(app.rootChildren.size(), 4u) << c.name;
        EXPECT_EQ(app.rootChildren.back(), 1u) << c.name;
    }
}

TEST(GameAppHostileMovies, AChainOfSpritesEachPlacingTheNextStandsWhole) {
    // 10,000 different sprites, each placing the next as it is made: the placements run inside each
    // other's first frames, 10,001 deep with the root's, more than the thread's own stack holds. The
    // whole chain stands from the first frame on, every frame runs, and it unloads at the end.
    MovieWriter defs;
    constexpr uint16_t kChain = 10000;
    for (uint16_t id = kChain; id >= 1; --id) {
        MovieWriter body;
        if (id < kChain)
            WritePlaceObject2(body, GameAppPlace(1, uint16_t(id + 1)));
        body.ShowFrame().End();
        defs.DefineSprite(id, 1, body);
    }
    GameAppFile file("game_app_chain.swf", GameAppRootPlacing(defs, 1));
    ASSERT_TRUE(file.Written());
    GameAppQuitAfterFrames app(4);
    int result = -99;
    std::string log = GameAppRunCaptured(
        app, {"host", "-quor.config", "logging=true", "-launchTo", "game_app_chain.swf", "-st"}, &result);
    EXPECT_EQ(result, AppBase::kResultOk) << log.substr(0, 2000);
    EXPECT_EQ(log.find("placement refused"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("not run"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(app.frames, 4);
    ASSERT_EQ(app.rootChildren.size(), 4u);
    EXPECT_EQ(app.rootChildren.back(), 1u);
    EXPECT_EQ(app.deepest, std::vector<size_t>(4, size_t(kChain))) << log.substr(0, 2000);
}

TEST(GameAppHostileMovies, AChainOfButtonsEachHoldingTheNextStandsWhole) {
    // 10,000 different buttons, each holding the next in its up state: each state is made as its
    // button is, so the making runs inside each other as deep as the chain, as frames do.
    MovieWriter defs;
    constexpr uint16_t kChain = 10000;
    for (uint16_t id = kChain; id >= 1; --id) {
        std::vector<ButtonRecordSpec> records;
        if (id < kChain) {
            ButtonRecordSpec next;
            next.characterId = uint16_t(id + 1);
            records.push_back(next);
        }
        DefineButton2(defs, id, false, records);
    }
    GameAppFile file("game_app_button_chain.swf", GameAppRootPlacing(defs, 1));
    ASSERT_TRUE(file.Written());
    GameAppQuitAfterFrames app(4);
    int result = -99;
    std::string log = GameAppRunCaptured(
        app, {"host", "-quor.config", "logging=true", "-launchTo", "game_app_button_chain.swf", "-st"}, &result);
    EXPECT_EQ(result, AppBase::kResultOk) << log.substr(0, 2000);
    EXPECT_EQ(log.find("refused"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("not made"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(app.frames, 4);
    ASSERT_EQ(app.rootChildren.size(), 4u);
    EXPECT_EQ(app.rootChildren.back(), 1u);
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

TEST(GameAppFrame, EachStateAdvancesItsMovies) {
    struct Case {
        const char* name;
        bool paused, gameActive, gameLoaded, pauseRegistered, unloading;
        size_t main, game, pause; // advances in one frame
    } cases[] = {
        {"loader shown", false, false, false, true, false, 1, 0, 0},
        {"game loading behind the loader", false, false, true, true, false, 1, 1, 0},
        {"game shown", false, true, true, true, false, 0, 1, 0},
        {"pause screen not registered yet", false, false, false, false, false, 1, 0, 1},
        {"paused", true, true, true, true, false, 0, 0, 1},
        {"paused before the pause screen registered", true, true, true, false, false, 0, 0, 2},
        {"game unloading", false, false, true, false, true, 1, 0, 0},
    };
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>();
    for (const Case& c : cases) {
        GameAppFrameProbe app;
        FakeMovieRoot *mainRoot = nullptr, *gameRoot = nullptr, *pauseRoot = nullptr;
        app.mainMovie_ = MakeFakeRootMovie(def, &mainRoot);
        app.gameMovie_ = MakeFakeRootMovie(def, &gameRoot);
        app.pauseMovie_ = MakeFakeRootMovie(def, &pauseRoot);
        app.paused_ = c.paused;
        app.gameActive_ = c.gameActive;
        app.gameLoaded_ = c.gameLoaded;
        app.pauseScreenRegistered_ = c.pauseRegistered;
        app.unloading_.store(c.unloading);
        EXPECT_TRUE(app.Advance(0.01f)) << c.name;
        app.unloading_.store(false);
        EXPECT_EQ(mainRoot->advanceFrames.size(), c.main) << c.name;
        EXPECT_EQ(gameRoot->advanceFrames.size(), c.game) << c.name;
        EXPECT_EQ(pauseRoot->advanceFrames.size(), c.pause) << c.name;
    }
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
