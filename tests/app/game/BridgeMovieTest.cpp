// Corpus movies played headless through the game application: "bridge" binds objects to native
// bridges with InitializeNativeOverride and traces what the bridges answer; "filestream" writes
// and reads back files below its own folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/SystemCursorManager.h"
#include "platform/window/SystemCursor.h"
#include "tests/app/game/CorpusMovieRun.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

class GameAppQuitAfter : public GameApp {
public:
    explicit GameAppQuitAfter(int frames) : framesLeft_(frames) {}
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        if (--framesLeft_ == 0)
            Shutdown();
    }

private:
    int framesLeft_;
};

} // namespace

TEST(BridgeMovie, ScriptReachesTheJsonAndPlatformBridges) {
    const std::string expected = CorpusExpected("bridge");
    ASSERT_FALSE(expected.empty());
    GameAppQuitAfter app(3);
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "bridge", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    // The trace lines, between the application's own lines for each bridge call.
    const std::string trace = LogLinesWithout(log, [](const std::string& line) {
        return line == "[Platform] ExternalInterface => InitializeNativeOverride";
    });
    EXPECT_NE(trace.find(expected), std::string::npos) << log;
    EXPECT_EQ(log.find("No bridge objects"), std::string::npos);
    EXPECT_EQ(log.find("No bridge manager"), std::string::npos);
}

TEST(BridgeMovie, ScriptFilesReachTheMoviesOwnFolder) {
    // The application makes the movie's folder (and the save folder) the script's file roots.
    const std::string expected = CorpusExpected("filestream");
    ASSERT_FALSE(expected.empty());
    GameAppQuitAfter app(3);
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "filestream", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    // The trace lines, without the machine's warnings for members it does not build.
    const std::string trace =
        LogLinesWithout(log, [](const std::string& line) { return line.rfind("The method ", 0) == 0; });
    EXPECT_NE(trace.find(expected), std::string::npos) << log;
}

// Mouse.hide, Mouse.show and Mouse.cursor of a played movie reach the window's pointer: what the
// pointer shows is looked at after each frame.
TEST(BridgeMovie, MouseRequestsReachTheWindowsPointer) {
    class PointerWatch : public GameApp {
    public:
        void OnUpdateFrame(bool needRepaint) override {
            GameApp::OnUpdateFrame(needRepaint);
            shown.push_back(Platform::SystemCursor::IsShown());
            shapes.push_back(GetCursorManager().GetShownType());
            if (shown.size() == 6)
                Shutdown();
        }
        std::vector<bool> shown;
        std::vector<int32_t> shapes;
    } app;
    int result = -1;
    const std::string log = PlayCorpusMovie(app, "mousecursor", &result);
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    // The trace lines, between the application's own.
    const std::string trace =
        LogLinesWithout(log, [](const std::string& line) { return line.rfind("[App]", 0) == 0; });
    EXPECT_NE(trace.find(CorpusExpected("mousecursor")), std::string::npos) << log;
    ASSERT_EQ(app.shown.size(), 6u);
    using Manager = Platform::SystemCursorManager;
    // Hidden from the first frame until the show request; then the arrow, then the hand.
    EXPECT_FALSE(app.shown[0]);
    EXPECT_EQ(app.shapes[0], Manager::kCursorNone);
    EXPECT_TRUE(app.shown.back());
    EXPECT_EQ(app.shapes.back(), Manager::kCursorHand);
    bool sawArrow = false;
    for (size_t i = 0; i < app.shapes.size(); ++i)
        sawArrow = sawArrow || (app.shown[i] && app.shapes[i] == Manager::kCursorArrow);
    EXPECT_TRUE(sawArrow);
}
