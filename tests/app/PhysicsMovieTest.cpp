// The corpus movie "physics" played headless through the game application: its script builds a
// world through the physics bridges, and the application steps it once per frame. The game
// clock moves 34 ms per frame here (one step each), so the run does not depend on the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/AppBase.h"
#include "app/GameApp.h"
#include "app/GameLog.h"

using namespace Rediduduv;

namespace {

class GameAppOnSteadyClock : public GameApp {
public:
    explicit GameAppOnSteadyClock(int frames) : framesLeft_(frames) {}
    bool Advance(float dt) override {
        gameTimeTotal_ = int64_t(++frames_) * 34;
        return GameApp::Advance(dt);
    }
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        if (--framesLeft_ == 0)
            Shutdown();
    }

private:
    int framesLeft_;
    int frames_ = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(PhysicsMovie, ABoxFallsOnTheGroundAndRestsThroughTheHost) {
    const std::string movie =
        std::filesystem::relative(RD_MOVIE_CORPUS_DIR "/physics.swf", Platform::GetContentDirectory().ToCStr())
            .string();
    const std::string expected = ReadFile(RD_MOVIE_EXPECTED_DIR "/physics/expected.txt");
    ASSERT_FALSE(expected.empty());
    GameAppOnSteadyClock app(95);
    GameLog::getInstance().setEnabled(true);
    testing::internal::CaptureStdout();
    std::vector<const char*> argv = {"host",      "-quor.config", "logging=true",
                                     "-launchTo", movie.c_str(),  "-st"};
    const int result = app.AppMain(int(argv.size()), argv.data());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    std::string trace;
    std::stringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line != "[Platform] ExternalInterface => InitializeNativeOverride")
            trace += line + "\n";
    EXPECT_NE(trace.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("RaReroriAppBase::InitializePhysics"), std::string::npos);
    EXPECT_EQ(log.find("Physics engine is absent"), std::string::npos);
    EXPECT_EQ(log.find("No physics engine"), std::string::npos);
    EXPECT_EQ(log.find("[Physics]"), std::string::npos) << log;
}
