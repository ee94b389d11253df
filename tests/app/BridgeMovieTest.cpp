// The corpus movie "bridge" played headless through the game application: its script binds
// objects to native bridges with InitializeNativeOverride and traces what the bridges answer.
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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(BridgeMovie, ScriptReachesTheJsonAndPlatformBridges) {
    // The application opens the movie below its content folder.
    const std::string movie =
        std::filesystem::relative(RD_MOVIE_CORPUS_DIR "/bridge.swf", Platform::GetContentDirectory().ToCStr())
            .string();
    const std::string expected = ReadFile(RD_MOVIE_EXPECTED_DIR "/bridge/expected.txt");
    ASSERT_FALSE(expected.empty());
    GameAppQuitAfter app(3);
    GameLog::getInstance().setEnabled(true);
    testing::internal::CaptureStdout();
    std::vector<const char*> argv = {"host",      "-quor.config", "logging=true",
                                     "-launchTo", movie.c_str(),  "-st"};
    const int result = app.AppMain(int(argv.size()), argv.data());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    // The trace lines, between the application's own lines for each bridge call.
    std::string trace;
    std::stringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line != "[Platform] ExternalInterface => InitializeNativeOverride")
            trace += line + "\n";
    EXPECT_NE(trace.find(expected), std::string::npos) << log;
    EXPECT_EQ(log.find("No bridge objects"), std::string::npos);
    EXPECT_EQ(log.find("No bridge manager"), std::string::npos);
}

TEST(BridgeMovie, ScriptFilesReachTheMoviesOwnFolder) {
    // The corpus movie "filestream" writes and reads back files below its own folder: the
    // application makes that folder (and the save folder) the script's file roots.
    const std::string movie = std::filesystem::relative(RD_MOVIE_CORPUS_DIR "/filestream.swf",
                                                        Platform::GetContentDirectory().ToCStr())
                                  .string();
    const std::string expected = ReadFile(RD_MOVIE_EXPECTED_DIR "/filestream/expected.txt");
    ASSERT_FALSE(expected.empty());
    GameAppQuitAfter app(3);
    GameLog::getInstance().setEnabled(true);
    testing::internal::CaptureStdout();
    std::vector<const char*> argv = {"host",      "-quor.config", "logging=true",
                                     "-launchTo", movie.c_str(),  "-st"};
    const int result = app.AppMain(int(argv.size()), argv.data());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, Platform::AppBase::kResultOk);
    // The trace lines, without the machine's warnings for members it does not build.
    std::string trace;
    std::stringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("The method ", 0) != 0)
            trace += line + "\n";
    EXPECT_NE(trace.find(expected), std::string::npos) << log;
}
