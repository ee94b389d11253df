// Corpus movies played headless through the game application: "bridge" binds objects to native
// bridges with InitializeNativeOverride and traces what the bridges answer; "filestream" writes
// and reads back files below its own folder.
#include <gtest/gtest.h>

#include <string>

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
