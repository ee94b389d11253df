// The pause flow through the game application: the corpus movie pauserequest asks for a pause
// with a requester function; the host shows the pause movie (the game's PauseDialog.swf) and
// calls its screen's appearNoFlag, a key ends the pause through pauseDecision, and the host calls
// the requester with the decision. The calls on held script values go through the movie's value
// interface: without it the dialog never appears and the pause never ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/game/CorpusMovieRun.h"
#include "tests/app/render/DeviceTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

constexpr uint32_t kKeyEnter = 0x0D;

// Presses Enter on frame 10 and quits on frame 16, telling whether the pause held on frame 9.
class PauseApp : public GameApp {
public:
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        ++frames_;
        if (frames_ == 9)
            pausedBeforeKey = isPaused();
        if (frames_ == 10)
            InjectKey(0, kKeyEnter, '\r', true, 0);
        if (frames_ == 11)
            InjectKey(0, kKeyEnter, '\r', false, 0);
        if (frames_ == 16) {
            pausedAtEnd = isPaused();
            Shutdown();
        }
    }
    bool pausedBeforeKey = false;
    bool pausedAtEnd = true;

private:
    int frames_ = 0;
};

} // namespace

TEST(PauseFlow, TheDialogAppearsAndItsDecisionReachesTheRequester) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    std::error_code error;
    std::filesystem::copy_file(std::string(RD_GAME_DIR) + "/PauseDialog.swf", here.Path() + "/PauseDialog.swf", error);
    ASSERT_FALSE(error);
    PauseApp app;
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "pauserequest", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    const std::string trace = LogLinesWithout(log, [](const std::string& line) {
        return line.empty() || line[0] == '[' || line[0] == ' ' || line.find("::") != std::string::npos ||
               line.rfind("Received stats", 0) == 0 || line.rfind("Loader failed to open '", 0) == 0;
    });
    EXPECT_EQ(trace, CorpusExpected("pauserequest")) << log;
    EXPECT_TRUE(app.pausedBeforeKey);
    EXPECT_FALSE(app.pausedAtEnd);
    EXPECT_EQ(log.find("No script value calls"), std::string::npos);
}
