// The shipped game (games/) played headless through the host: the loader movie binds the bridges,
// loads Game.swf with a Loader and shows it; the round is played with scripted inputs given where
// the host's own input arrives (keys as window messages from a source in front of the window's
// queue, the pad through the fake pad source) at set times of the round, every frame 1/60 s (or
// 1/20 s) on a clock of the test's own that the host's game time and script's getTimer follow.
// At 60 frames a second two rounds are played (Space after the first starts the second): the
// run's trace lines must equal tests/app/game/game_round_expected.txt and frames 1, 60 and 300
// must match the goldens; at both rates the ship catches rocks, the hit
// sounds sound at each reported catch and nowhere else in the audio mix (rendered here, offline,
// a frame's worth of samples a frame), and a second run reads the high score the first one saved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/game/GameApp.h"
#include "app/game/GameLog.h"
#include "app/render/RenderThread.h"
#include "app/shell/AppImpl.h"
#include "bridge/audio/MixerAudioSystem.h"
#include "platform/audio/AudioMixer.h"
#include "platform/window/MessageQueue.h"
#include "rir/load/Loader.h"
#include "rir/state/TaskManagerState.h"
#include "support/fakes/FakePadSource.h"
#include "support/fakes/FakePlaybackClock.h"
#include "tests/app/game/CorpusMovieRun.h"
#include "tests/app/render/DeviceTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

constexpr int kSampleRate = 48000;
constexpr uint32_t kKeyLeft = 0x25;
constexpr uint32_t kKeyRight = 0x27;
constexpr uint32_t kKeySpace = 0x20;
// The loader shows the game, and the round's clock starts, on this frame at any rate.
constexpr int kRoundStartFrame = 30;

struct KeyStep {
    double at; // seconds into the round: delivered before the frame of that time runs
    uint32_t key;
    bool down;
};

struct PadStep {
    double at; // the pad holds this state from the frame of that time on
    uint16_t buttons;
    int16_t stickX;
};

// The rounds' inputs. The ship starts each round at x 10 m and moves 7.2 m a second; the rocks' x
// come from the game's fixed seed (Park and Miller's generator from 4242, continued in the second
// round: x = 1.5 + 17 r), one every 0.25 s of the round, each reaching the ship about 0.95 s
// later. First round: keys take it under rock 0, the pad's d-pad under rock 2, keys under rock 6
// and the pad's stick under rock 7; rocks 1, 3, 4 and 5 are out of reach. The round ends at 4 s;
// Space at 5 s starts the second, whose rocks fall at 11.28, 17.94, 15.37, 7.69, 17.73, 12.63,
// 14.83 and 18.3: 11 frames of the right key put the ship at 11.32 under rock 0, whose catch
// comes at about 6.2 s; then 30 frames of the left key take it to 7.72 under rock 3.
const std::vector<KeyStep> kKeys = {{0.1, kKeyLeft, true},  {1.2, kKeyLeft, false},
                                    {1.9, kKeyRight, true}, {2.6, kKeyRight, false},
                                    {5.0, kKeySpace, true}, {5.1, kKeySpace, false},
                                    {5.1, kKeyRight, true}, {5.1 + 11 / 60.0, kKeyRight, false},
                                    {6.25, kKeyLeft, true}, {6.75, kKeyLeft, false}};
// Frames of the second round: Space is taken on the frame of 5 s, and the round of 4 s ends 240
// frames later.
constexpr int kSecondRoundFrame = 30 + 5 * 60;
constexpr int kSecondRoundOverFrame = kSecondRoundFrame + 4 * 60;
const std::vector<PadStep> kPad = {
    {1.2, Platform::kPadDpadRight, 0}, {1.75, 0, 0}, {2.6, 0, 32767}, {3.05, 0, 0}};

// The frame on which an input of the round's time `at` takes effect, at fps frames a second.
int FrameAt(double at, int fps) {
    return kRoundStartFrame + int(std::lround(at * fps));
}

// Scripted keys first, then whatever the window's own queue holds. Waits take no time: they move
// the test's clock to the end of the wait, so frames follow each other at once.
class ScriptedInput : public Platform::MessageSource {
public:
    ScriptedInput(Platform::MessageSource& window, const int& frame, int fps)
        : window_(window), frame_(frame), fps_(fps) {}

    bool Peek(Platform::WindowMessage& message) override {
        if (next_ < kKeys.size() && FrameAt(kKeys[next_].at, fps_) <= frame_ + 1) {
            const KeyStep& step = kKeys[next_++];
            message = Platform::WindowMessage();
            message.kind =
                step.down ? Platform::WindowMessageKind::KeyDown : Platform::WindowMessageKind::KeyUp;
            message.keyCode = step.key;
            message.modifiers = step.key == kKeySpace ? 0 : Platform::kModExtended;
            return true;
        }
        return window_.Peek(message);
    }
    bool Wait(uint32_t timeoutMs) override {
        now_ += int64_t(timeoutMs) * 1000 + 1;
        return false;
    }
    void PostQuit() override { window_.PostQuit(); }

    static int64_t Clock(void* self) { return static_cast<ScriptedInput*>(self)->now_; }

private:
    Platform::MessageSource& window_;
    const int& frame_;
    int fps_;
    size_t next_ = 0;
    int64_t now_ = 1000000;
};

// Plays `frames` frames of 1/fps s with the scripted inputs, taking screenshots "frames/shot<N>"
// on the frames asked for and rendering the audio mix of every frame.
class GameRoundApp : public GameApp {
public:
    GameRoundApp(int fps, int frames, std::vector<int> shots, FakePadSource& pads)
        : fps_(fps), frames_(frames), shots_(std::move(shots)), pads_(pads),
          input_(GetImpl()->GetMessageSource(), frame_, fps) {
        GetImpl()->SetMessageSource(&input_);
        GetImpl()->SetClock(&ScriptedInput::Clock, &input_);
    }

    // The movies' getTimer reads the frames' time, as a replayed run's recorded clock.
    void OnLoaderStatesReady() override {
        GameApp::OnLoaderStatesReady();
        GetLoader()->SetState(RIr::kStateRecordPlayback,
                              MakePtr<Test::FakePlaybackClock>([this] { return uint64_t(Now()); }).Get());
    }

    bool OnInit(Platform::ViewConfig& config) override {
        const bool ok = GameApp::OnInit(config);
        // The mix is rendered here, frame by frame, instead of by the output.
        if (ok && audioSystem_) {
            mixer_ = audioSystem_->getMixer();
            mixer_->stopOutput();
        }
        return ok;
    }
    bool Advance(float) override {
        // Loads run on workers: each frame waits for them, so the frame a load arrives in does not
        // depend on the machine's speed (the game is shown at frame 30, however busy the machine).
        if (RIr::TaskManagerState* tasks = GetTaskManager())
            while (tasks->GetRunningTaskCount() > 0)
                std::this_thread::yield();
        gameTimeTotal_ = Now();
        return GameApp::Advance(1.0f / float(fps_));
    }
    void OnUpdateFrame(bool needRepaint) override {
        ++frame_;
        for (const PadStep& step : kPad) {
            if (FrameAt(step.at, fps_) == frame_) {
                Platform::PadState state;
                state.buttons = step.buttons;
                state.thumbLX = step.stickX;
                pads_.Set(0, state);
            }
        }
        GameApp::OnUpdateFrame(needRepaint);
        if (mixer_) {
            const size_t at = audio.size();
            audio.resize(at + 2 * SamplesPerFrame());
            mixer_->render(SamplesPerFrame(), audio.data() + at);
        }
        for (int shot : shots_)
            if (shot == frame_)
                shotsTaken += GetRenderThread()->TakeScreenshot(
                    String(("frames/shot" + std::to_string(frame_)).c_str()));
        if (frame_ == frames_)
            Shutdown();
    }

    uint32_t SamplesPerFrame() const { return uint32_t(kSampleRate / fps_); }

    std::vector<float> audio; // interleaved stereo, 48,000 Hz
    int shotsTaken = 0;

private:
    // Milliseconds of the frames so far.
    int64_t Now() const { return int64_t(frame_) * 1000 / fps_; }

    int fps_;
    int frame_ = 0;
    int frames_;
    std::vector<int> shots_;
    FakePadSource& pads_;
    ScriptedInput input_;
    Platform::AudioMixer* mixer_ = nullptr;
};

// A game folder in a temporary working directory (the host plays the movies of the folder it
// runs in), with its saves under it.
class GameFolder {
public:
    GameFolder() {
        namespace fs = std::filesystem;
        ready_ = here_.IsReady();
        for (const char* file : {"KeloLoader.swf", "Game.swf", "PauseDialog.swf", "game.bank", "hit.wav"}) {
            std::error_code error;
            fs::copy_file(fs::path(RD_GAME_DIR) / file, fs::path(here_.Path()) / file, error);
            ready_ = ready_ && !error;
        }
        const char* old = std::getenv("XDG_DATA_HOME");
        hadData_ = old != nullptr;
        oldData_ = old ? old : "";
        setenv("XDG_DATA_HOME", (here_.Path() + "/data").c_str(), 1);
    }
    ~GameFolder() {
        if (hadData_)
            setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    bool IsReady() const { return ready_; }
    const std::string& Path() const { return here_.Path(); }

private:
    ScopedWorkingDirectory here_;
    bool ready_ = false;
    bool hadData_ = false;
    std::string oldData_;
};

// Plays the round for `frames` frames; the trace lines of the movies are returned.
std::string PlayRound(GameRoundApp& app, int* result) {
    GameLog::getInstance().setEnabled(true);
    testing::internal::CaptureStdout();
    std::vector<const char*> argv = {"host", "-quor.config", "logging=true", "-st"};
    *result = app.AppMain(int(argv.size()), argv.data());
    const std::string log = testing::internal::GetCapturedStdout();
    // The host's own lines are bracketed, indented or name a class's function; a movie file is
    // looked for with its ".rir" name first.
    return LogLinesWithout(log, [](const std::string& line) {
        return line.empty() || line[0] == '[' || line[0] == ' ' || line.find("::") != std::string::npos ||
               line == "Received stats and achievements from Steam" ||
               (line.rfind("Loader failed to open '", 0) == 0 && line.find(".rir'") != std::string::npos);
    });
}

// The frames of the reported catches.
std::vector<int> HitFrames(const std::string& trace) {
    std::vector<int> frames;
    std::stringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" at frame ");
        if (line.rfind("hit rock ", 0) == 0 && at != std::string::npos)
            frames.push_back(std::atoi(line.c_str() + at + 10));
    }
    return frames;
}

// Within the renderer's tolerance: at most 1% of the channel values off by more than 2, and at
// most 0.1% off by more than 64.
void ExpectLikeGolden(const std::string& shot, const std::string& name) {
    SCOPED_TRACE(name);
    GoldenDifference diff;
    CompareWithGolden(shot, std::string(RD_TESTS_DIR) + "/app/game/golden/" + name, false, &diff);
    if (!diff.compared)
        return;
    EXPECT_LE(diff.beyond, diff.units / 100);
    EXPECT_LE(diff.far, diff.units / 1000);
}

// Each catch sounds within 0.1 s of the frame that reported it; the mix is silent elsewhere (the
// hit sound lasts 60 ms).
void ExpectHitSoundsAtTheCatches(const std::vector<float>& audio, const std::vector<int>& hits, int fps,
                                 int frames) {
    ASSERT_GE(audio.size(), size_t(2 * kSampleRate / fps * frames));
    const auto sampleAt = [](double seconds) { return size_t(std::max(0.0, seconds) * kSampleRate); };
    std::vector<bool> near(audio.size() / 2, false);
    for (int frame : hits) {
        // Frame N's audio is rendered after it ran: from sample (N - 1) * samples a frame on.
        const double at = double(frame - 1) / fps;
        float peak = 0.0f;
        for (size_t i = sampleAt(at); i < sampleAt(at + 0.1) && i < near.size(); ++i)
            peak = std::max({peak, std::fabs(audio[2 * i]), std::fabs(audio[2 * i + 1])});
        EXPECT_GT(peak, 0.25f) << "no hit sound after frame " << frame;
        for (size_t i = sampleAt(at - 0.01); i < sampleAt(at + 0.1 + 0.06 + 0.01) && i < near.size(); ++i)
            near[i] = true;
    }
    size_t loudElsewhere = 0;
    for (size_t i = 0; i < near.size(); ++i)
        loudElsewhere += !near[i] && (std::fabs(audio[2 * i]) > 1e-3f || std::fabs(audio[2 * i + 1]) > 1e-3f);
    EXPECT_EQ(loudElsewhere, 0u);
}

// A second start (at the same rate) reads the table the round saved: score first.
void ExpectTheNextStartReadsTheScore(int fps, FakePadSource& pads, int score) {
    GameRoundApp again(fps, kRoundStartFrame + 10, {}, pads);
    int result = -1;
    const std::string trace = PlayRound(again, &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    EXPECT_NE(trace.find("\nhigh score " + std::to_string(score) + "\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("no high score yet"), std::string::npos) << trace;
}

} // namespace

// What the goldens show (1280 x 720: the 640 x 360 stage at twice its size), looked at and
// judged right:
// - game_frame_1.png: the loader's screen: "Loading" over the empty progress bar's white frame on
//   the dark blue stage background.
// - game_frame_60.png: the round under way: the sky gradient, the green ground with its light
//   stroked edge, the ship (an orange gradient trapezoid with a white outline) moved left of the
//   middle, the first rock images falling, "ROCK CATCH" glowing blue at the top left, "SCORE 0"
//   under it and the empty high-score table at the top right.
// - game_frame_300.png: the round over: "NEW HIGH SCORE" across the middle, "SPACE: PLAY AGAIN"
//   in yellow under it, "SCORE 40", the table holding "1. 40", the ship at the right where the
//   stick left it.
TEST(GameRound, PlaysHeadlessWithScriptedInputsAndKeepsItsHighScore) {
    GameFolder folder;
    ASSERT_TRUE(folder.IsReady());
    ScopedFakePadSource pads;
    const std::string expected =
        ReadTextFile(std::string(RD_TESTS_DIR) + "/app/game/game_round_expected.txt");
    ASSERT_FALSE(expected.empty());

    const int frames = kSecondRoundOverFrame + 30;
    GameRoundApp app(60, frames, {1, 60, 300}, pads);
    int result = -1;
    const std::string trace = PlayRound(app, &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(app.shotsTaken, 3);
    for (int frame : {1, 60, 300})
        ExpectLikeGolden(folder.Path() + "/frames/shot" + std::to_string(frame) + ".png",
                         "game_frame_" + std::to_string(frame) + ".png");
    // The second round: started by Space, two catches, and its score joins the table.
    EXPECT_NE(trace.find("\nround 2 started at frame " + std::to_string(kSecondRoundFrame) + "\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("\nround over at frame " + std::to_string(kSecondRoundOverFrame) +
                         ": score 20, 2 caught, 6 missed\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("\nsaved scores 40 20\n"), std::string::npos) << trace;
    const std::vector<int> hits = HitFrames(trace);
    ASSERT_EQ(hits.size(), 6u);
    EXPECT_GT(hits[4], kSecondRoundFrame);
    ExpectHitSoundsAtTheCatches(app.audio, hits, 60, frames);
    ExpectTheNextStartReadsTheScore(60, pads, 40);
}

// The round keeps its pace at a third of the frame rate: the rocks fall, the ship moves and the
// round ends on the same clock, so the same inputs at the same times catch the same rocks.
TEST(GameRound, KeepsItsPaceAtTwentyFramesASecond) {
    GameFolder folder;
    ASSERT_TRUE(folder.IsReady());
    ScopedFakePadSource pads;
    const int frames = kRoundStartFrame + 5 * 20;
    GameRoundApp app(20, frames, {}, pads);
    int result = -1;
    const std::string trace = PlayRound(app, &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    const std::vector<int> hits = HitFrames(trace);
    EXPECT_EQ(hits.size(), 4u) << trace;
    // The round of 4 s ends 80 frames after it started.
    EXPECT_NE(trace.find("round over at frame " + std::to_string(kRoundStartFrame + 4 * 20) +
                         ": score 40, 4 caught, 4 missed"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("\nsaved scores 40\n"), std::string::npos) << trace;
    ExpectHitSoundsAtTheCatches(app.audio, hits, 20, frames);
    ExpectTheNextStartReadsTheScore(20, pads, 40);
}
