// The corpus movie "physics" played headless through the game application: its script builds a
// world through the physics bridges, and the application steps it once per frame. The game
// clock moves 34 ms per frame here (one step each), so the run does not depend on the machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/app/game/CorpusMovieRun.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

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

} // namespace

TEST(PhysicsMovie, ABoxFallsOnTheGroundAndRestsThroughTheHost) {
    const std::string expected = CorpusExpected("physics");
    ASSERT_FALSE(expected.empty());
    GameAppOnSteadyClock app(95);
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "physics", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    const std::string trace = LogLinesWithout(log, [](const std::string& line) {
        return line == "[Platform] ExternalInterface => InitializeNativeOverride";
    });
    EXPECT_NE(trace.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("RaReroriAppBase::InitializePhysics"), std::string::npos);
    EXPECT_EQ(log.find("Physics engine is absent"), std::string::npos);
    EXPECT_EQ(log.find("No physics engine"), std::string::npos);
    EXPECT_EQ(log.find("[Physics]"), std::string::npos) << log;
}
