// The real host executable, headless (offscreen video driver), in a folder holding a writer-made
// "KeloLoader.swf": it starts, runs frames of the movie and quits cleanly on the termination
// request the window system turns into a quit event; without a playable movie it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/VideoClip.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/TestCertificates.h"
#include "support/writer/AbcBuilder.h"
#include "tests/app/game/GameAppTestMovie.h"
#include "tests/app/shell/XWindowClose.h"
#include "tests/support/TestXServer.h"

using namespace Rediduduv::Test;

namespace {

// The host sits next to the tests folder of the build.
std::string HostExecutablePath() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return std::string();
    std::string path(self, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    path.resize(slash);
    slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash) + "/host";
}

// A temporary folder removed with what the test put in it.
class HostTempFolder {
public:
    HostTempFolder() {
        char name[] = "/tmp/host_test_XXXXXX";
        if (mkdtemp(name))
            path_ = name;
    }
    ~HostTempFolder() {
        if (!path_.empty())
            rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The host running in folder with its output on a pipe, under SDL's offscreen video driver.
// stopAfter: once the output holds that text the process gets stopSignal (empty: never). Gives
// up, killing it, after timeoutMs (0: waits as long as it runs).
struct HostRun {
    std::string output;
    int exitCode = -1;
    bool signalled = false;
    bool timedOut = false;
};

// env: "NAME=VALUE" entries set in the host's environment after the headless defaults (another
// SDL_VIDEODRIVER among them); "NAME=" removes NAME. endAfterStopMs (0: none): once the stop
// signal is sent, the process must end within that long, else it is killed as timed out.
// stopAction, when given, runs in place of the stop signal.
HostRun RunHost(const std::string& host, const std::string& folder, const std::vector<std::string>& args,
                const std::string& stopAfter, int timeoutMs, int stopSignal = SIGTERM,
                const std::vector<std::string>& env = {}, int endAfterStopMs = 0,
                const std::function<void()>& stopAction = nullptr) {
    HostRun run;
    // Everything the child needs is made before the fork: the test's server threads may hold the
    // allocator's lock at that moment, and the child may then only call what needs no memory.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<std::string> changes = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    changes.insert(changes.end(), env.begin(), env.end());
    for (const std::string& entry : changes) {
        const size_t equals = entry.find('=');
        const std::string prefix = entry.substr(0, equals + 1);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
                          environment.end());
        if (equals + 1 < entry.size()) // "NAME=" alone removes the variable
            environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(host.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execve(host.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    const bool bounded = timeoutMs > 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool stopSent = false;
    char buffer[4096];
    for (;;) {
        int left = bounded ? int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count())
                           : -1;
        if (bounded && left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break; // every writer closed: the host has ended
        run.output.append(buffer, size_t(n));
        if (!stopSent && !stopAfter.empty() && run.output.find(stopAfter) != std::string::npos) {
            if (stopAction)
                stopAction();
            else
                kill(pid, stopSignal);
            stopSent = true;
            if (bounded && endAfterStopMs > 0)
                deadline = std::min(deadline, std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(endAfterStopMs));
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.signalled = WIFSIGNALED(status);
    return run;
}

void ExpectInOrderInHostLog(const std::string& log, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& text : texts) {
        size_t found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << log;
        at = found + text.size();
    }
}

// Starts the host in folder starts times, each stopped by a termination request once the window
// has shown its first frame (the render thread keeps presenting while the main thread pumps the
// window's events and quits); every start must end by itself with exit code 0.
void ExpectRepeatedStartsEndCleanly(const std::string& host, const std::string& folder, int starts,
                                    const std::vector<std::string>& env) {
    for (int i = 0; i < starts; ++i) {
        HostRun run = RunHost(host, folder, {"-quor.config", "logging=true"}, "[App] First frame shown.",
                              30000, SIGTERM, env);
        ASSERT_FALSE(run.timedOut) << "start " << i << " hung:\n" << run.output;
        ASSERT_FALSE(run.signalled) << "start " << i << " crashed:\n" << run.output;
        ASSERT_EQ(run.exitCode, 0) << "start " << i << ":\n" << run.output;
        ASSERT_NE(run.output.find("[Platform] Destroy App Instance\n"), std::string::npos) << run.output;
    }
}

// Starts per loop: a few in every run; RD_HOST_STARTS asks for more (the "stress" label runs 100).
int HostStartCount() {
    const char* text = getenv("RD_HOST_STARTS");
    int count = text ? atoi(text) : 0;
    return count > 0 ? count : 10;
}

std::string HostTestReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A compressed movie ("CWS") as the same movie uncompressed ("FWS").
std::string Unpacked(const std::string& cws) {
    if (cws.size() < 8 || cws.compare(0, 3, "CWS") != 0)
        return std::string();
    const uint32_t length =
        uint8_t(cws[4]) | uint8_t(cws[5]) << 8 | uint8_t(cws[6]) << 16 | uint32_t(uint8_t(cws[7])) << 24;
    std::string out = cws.substr(0, 8);
    out[0] = 'F';
    out.resize(length);
    uLongf size = length - 8;
    if (uncompress(reinterpret_cast<Bytef*>(&out[8]), &size, reinterpret_cast<const Bytef*>(cws.data() + 8),
                   uLong(cws.size() - 8)) != Z_OK ||
        size != length - 8)
        return std::string();
    return out;
}

// The movie with its header's length halved; the bytes stay.
std::string HalfStated(std::string movie) {
    const uint32_t half = uint32_t(movie.size() / 2);
    for (int i = 0; i < 4; ++i)
        movie[4 + size_t(i)] = char(half >> (8 * i));
    return movie;
}

class HostExecutable : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = HostExecutablePath();
        struct stat info;
        if (host_.empty() || stat(host_.c_str(), &info) != 0)
            GTEST_SKIP() << "the host executable is not built next to the tests: " << host_;
        ASSERT_FALSE(folder_.Path().empty());
    }

    std::string host_;
    HostTempFolder folder_;
};

TEST_F(HostExecutable, PlaysTheLoaderMovieAndQuitsOnATerminationRequest) {
    GameAppTestMovie movie(folder_.Path() + "/KeloLoader.swf");
    ASSERT_TRUE(movie.Written());
    for (int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal == SIGTERM ? "SIGTERM" : "SIGINT");
        // The store answers the stats request of start-up from the callbacks every frame runs, so
        // its answer shows a frame under way; the termination request comes after it.
        HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"},
                              "Received stats and achievements from Steam\n", 30000, stopSignal);
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_FALSE(run.signalled) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        ExpectInOrderInHostLog(run.output,
                               {"RaReroriAppBase::OnInit load file:  ", "KeloLoader.swf\n",
                                "[D3D] Create Swap Chain.\n", "Received stats and achievements from Steam\n",
                                "[App] Shutting down after ", "[Platform] App returned with result 0\n",
                                "[Platform] Destroy App Instance\n"});
        EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Memory Leaks Detected"), std::string::npos) << run.output;
        unsigned long long frames = 0;
        size_t at = run.output.find("[App] Shutting down after ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(run.output.c_str() + at, "[App] Shutting down after %llu frames.", &frames), 1);
        EXPECT_GE(frames, 1u);
    }
}

// A main movie that cannot be read whole ends start-up before any window opens, with exit code 1
// and one line on the terminal naming the file and what is wrong; the rest is in the log file.
TEST_F(HostExecutable, FailsWithOneLineWithoutAWholeMainMovie) {
    const std::string game = HostTestReadFile(std::string(RD_GAME_DIR) + "/Game.swf");
    const std::string loader = HostTestReadFile(std::string(RD_GAME_DIR) + "/KeloLoader.swf");
    ASSERT_GT(game.size(), 1000u);
    ASSERT_GT(Unpacked(loader).size(), 1000u);
    struct Row {
        const char* what;
        std::string bytes; // the main movie's content; "-" for no file at all
        std::string reason;
    } rows[] = {
        {"no main movie", "-", "there is no such file"},
        {"an empty file", "", "the file is empty"},
        {"a text file", "this is no movie, only a line of text\n",
         "it is not a movie (it starts with neither FWS, CWS, RIX nor CIX)"},
        {"the game cut at half", game.substr(0, game.size() / 2),
         "it is truncated, its compressed data ends after "},
        {"the game cut at 90%", game.substr(0, game.size() * 9 / 10),
         "it is truncated, its compressed data ends after "},
        {"the loader cut at half", loader.substr(0, loader.size() / 2),
         "it is truncated, its compressed data ends after "},
        // Whole, uncompressed, but its header states half its length: the loader would stop
        // inside the first frame's script.
        {"the loader unpacked, stating half its length", HalfStated(Unpacked(loader)),
         "its header states a length of " + std::to_string(Unpacked(loader).size() / 2) +
             " bytes, which ends inside its first frame (the tag at byte "},
    };
    const std::string movie = folder_.Path() + "/KeloLoader.swf";
    const std::string logFile = folder_.Path() + "/host.log";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::remove(movie.c_str());
        if (row.bytes != "-") {
            std::ofstream out(movie, std::ios::binary);
            out << row.bytes;
        }
        const std::string line =
            "RaReroriAppBase::Failed to load the main movie '" + movie + "': " + row.reason;
        for (bool logging : {true, false}) {
            SCOPED_TRACE(logging ? "logging" : "quiet");
            std::vector<std::string> args;
            if (logging)
                args = {"-quor.config", "logging=true", "logFile=" + logFile};
            HostRun run = RunHost(host_, folder_.Path(), args, std::string(), 30000);
            EXPECT_FALSE(run.timedOut) << run.output;
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_EQ(run.output.rfind(line, 0), 0u) << run.output;
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
            EXPECT_NE(run.output.find(". Start-up ends.\n"), std::string::npos) << run.output;
            if (logging) {
                const std::string file = HostTestReadFile(logFile);
                ExpectInOrderInHostLog(file, {line, "[App] Error Initializing View Config\n",
                                              "[Platform] App returned with result -2\n"});
                EXPECT_EQ(file.find("[D3D] Create Swap Chain."), std::string::npos) << file;
            }
        }
    }
    std::remove(movie.c_str());
    std::remove(logFile.c_str());
}

} // namespace

namespace {

// The window and its events belong to the main thread while the render thread presents: starts
// and quits never crash or hang, on SDL's offscreen driver and on a real X server.
TEST_F(HostExecutable, StartsAndQuitsRepeatedlyOffscreen) {
    GameAppTestMovie movie(folder_.Path() + "/KeloLoader.swf");
    ASSERT_TRUE(movie.Written());
    ExpectRepeatedStartsEndCleanly(host_, folder_.Path(), HostStartCount(), {"SDL_VIDEODRIVER=offscreen"});
}

TEST_F(HostExecutable, StartsAndQuitsRepeatedlyUnderAnXServer) {
    GameAppTestMovie movie(folder_.Path() + "/KeloLoader.swf");
    ASSERT_TRUE(movie.Written());
    TestXServer server("1024x768x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start (scripts/setup.sh installs it)";
    ExpectRepeatedStartsEndCleanly(host_, folder_.Path(), HostStartCount(),
                                   {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.Display(), "XAUTHORITY="});
}

} // namespace

namespace {

// A loader movie importing a file that is not there: the import's worker fails while start-up
// goes on or ends; every run ends by itself or on request, and (in the sanitizer build) without
// a report: the task workers are waited for before the process tears down.
TEST_F(HostExecutable, AFailedImportEndsCleanlyEveryTime) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3).ImportAssets2("missing_library.swf", {{5, "Missing"}});
    tags.ShowFrame().ShowFrame().End();
    MovieHeaderOptions options;
    options.frameCount = 2;
    std::vector<uint8_t> bytes = BuildMovieFile(options, tags);
    std::string path = folder_.Path() + "/KeloLoader.swf";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
    for (int i = 0; i < 10; ++i) {
        HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"},
                              "[App] First frame shown.", 30000);
        ASSERT_FALSE(run.timedOut) << run.output;
        ASSERT_FALSE(run.signalled) << run.output;
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.output;
        ASSERT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
        ASSERT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
    }
    // With logging off the user still reads why the start failed: the player's error first.
    HostRun quiet = RunHost(host_, folder_.Path(), {}, std::string(), 30000);
    EXPECT_EQ(quiet.exitCode, 1) << quiet.output;
    ExpectInOrderInHostLog(quiet.output, {"Loader failed to open ", "missing_library.swf",
                                          "RaReroriAppBase::Failed to load the main movie '"});
    std::remove(path.c_str());
}

TEST_F(HostExecutable, EndsStartUpWhenNoOpenGLContextCanBeMade) {
    GameAppTestMovie movie(folder_.Path() + "/KeloLoader.swf");
    ASSERT_TRUE(movie.Written());
    // SDL's dummy driver has no OpenGL: the device cannot be made and start-up ends saying so.
    HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"}, std::string(), 30000,
                          SIGTERM, {"SDL_VIDEODRIVER=dummy"});
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_FALSE(run.signalled) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    ExpectInOrderInHostLog(run.output, {"[Gpu] CreateDevice: no OpenGL device: ", "\"dummy\" video driver",
                                        "[D3D] D3D11CreateDevice failed"});
}

} // namespace

namespace {

// A movie whose frame-1 script prints a line and then loops for ever: the game thread never
// comes back to the message loop.
std::vector<uint8_t> BuildEndlessScriptMovie() {
    AbcBuilder b;
    uint32_t trace = b.QName("", "trace");
    AbcMethod main = b.Method();
    AbcCode& code = main.Code();
    AbcLabel top = code.NewLabel();
    code.GetLocal0()
        .PushScope()
        .FindPropStrict(trace)
        .PushString("endless loop begins")
        .CallPropVoid(trace, 1);
    code.Label(top).Op(0x09).Jump(top); // label, then back to it
    b.Script(main);
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(0, "", b.Finish());
    tags.ShowFrame().ShowFrame().End();
    MovieHeaderOptions options;
    options.frameCount = 2;
    return BuildMovieFile(options, tags);
}

// A quit that the game thread has not taken up within the quit watch's grace (its script loops):
// the watch ends the running script, whose time-out error reaches the movie's log, and the host
// then shuts down in order with exit code 0; the forced end never comes.
void ExpectScriptEndedForTheQuit(const HostRun& run, const char* requestLine) {
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_FALSE(run.signalled) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectInOrderInHostLog(run.output, {"endless loop begins", requestLine,
                                        "of the quit request: its running script is ended.\n", "Error #1502",
                                        "[Platform] App returned with result 0\n"});
    EXPECT_EQ(run.output.find("the process ends"), std::string::npos) << run.output;
}

// A quit request while the frame script never returns, so the request cannot be handled by the
// message loop: the quit watch ends the script and the host quits in order. The bound on the end
// is generous, as a busy machine stretches the watch's grace.
TEST_F(HostExecutable, EndsSoonAfterATerminationRequestWhileItsScriptLoops) {
    std::vector<uint8_t> bytes = BuildEndlessScriptMovie();
    std::string path = folder_.Path() + "/KeloLoader.swf";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
    for (int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal == SIGTERM ? "SIGTERM" : "SIGINT");
        HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"}, "endless loop begins",
                              60000, stopSignal, {}, 15000);
        ExpectScriptEndedForTheQuit(run, "[App] Quit requested by the system.\n");
    }
    std::remove(path.c_str());
}

// The corpus movie teardown as the loader movie: it keeps a drawn Shape, Sprites with graphics,
// a Bitmap with its BitmapData and a TextField in static variables, so they die only when the
// host closes the movie at quit. Each of twenty quits ends with exit code 0, the movie's whole
// output printed and no complaint of the heaps.
TEST_F(HostExecutable, QuitsCleanlyWhileScriptStaticsHoldPlayerObjects) {
    namespace fs = std::filesystem;
    const std::string movie = folder_.Path() + "/KeloLoader.swf";
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/teardown.swf", movie, fs::copy_options::overwrite_existing);
    std::ifstream expectedFile(RD_MOVIE_EXPECTED_DIR "/teardown/expected.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(expectedFile, line);)
        lines.push_back(line + "\n");
    ASSERT_FALSE(lines.empty());
    for (int i = 0; i < 20; ++i) {
        HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"},
                              "[App] First frame shown.", 30000);
        ASSERT_FALSE(run.timedOut) << "run " << i << ":\n" << run.output;
        ASSERT_FALSE(run.signalled) << "run " << i << ":\n" << run.output;
        ASSERT_EQ(run.exitCode, 0) << "run " << i << ":\n" << run.output;
        ASSERT_NO_FATAL_FAILURE(ExpectInOrderInHostLog(run.output, lines));
        ASSERT_NO_FATAL_FAILURE(ExpectInOrderInHostLog(
            run.output, {"[App] Shutting down after ", "[Platform] Destroy App Instance\n"}));
        // The drawings' render nodes went before their render context.
        ASSERT_EQ(run.output.find("destroyed with live nodes"), std::string::npos) << run.output;
        ASSERT_EQ(run.output.find("Heap:"), std::string::npos) << run.output;
        ASSERT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
    }
    std::remove(movie.c_str());
}

// The corpus movie selfload as the loader movie loads itself, twice over each time it runs, so
// its loads never end and a frame may deliver thousands of them. A termination request while they
// run ends the host in order within the quit watch's grace: the game thread leaves its frame at
// once (the loads still waiting are dropped), so neither the running script nor the process is
// ended by the watch.
TEST_F(HostExecutable, QuitsInOrderWhileAMovieLoadsItselfWithoutEnd) {
    namespace fs = std::filesystem;
    const std::string movie = folder_.Path() + "/KeloLoader.swf";
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/selfload.swf", movie, fs::copy_options::overwrite_existing);
    std::ifstream expectedFile(RD_MOVIE_EXPECTED_DIR "/selfload/expected.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(expectedFile, line);)
        lines.push_back(line + "\n");
    ASSERT_FALSE(lines.empty());
    HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"}, lines.back(), 120000,
                          SIGTERM, {}, 60000);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_FALSE(run.signalled) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NO_FATAL_FAILURE(ExpectInOrderInHostLog(run.output, lines));
    ASSERT_NO_FATAL_FAILURE(ExpectInOrderInHostLog(run.output, {"[App] Quit requested by the system.\n",
                                                                "[App] Shutting down after ",
                                                                "[Platform] Destroy App Instance\n"}));
    EXPECT_EQ(run.output.find("did not stop within"), std::string::npos) << run.output;
    std::remove(movie.c_str());
}

// The corpus movie video_netstream plays the test clip through NetStream in the host: its
// metadata, a time that moves, both ends and the seek between them, as the corpus runner prints
// them, with SDL's dummy sound driver (no device) and with a device (the disk driver, which takes
// the sound at the device's pace).
TEST_F(HostExecutable, PlaysAVideoClipThroughNetStreamWithAndWithoutASoundDevice) {
    namespace fs = std::filesystem;
    const std::string movie = folder_.Path() + "/KeloLoader.swf";
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/video_netstream.swf", movie, fs::copy_options::overwrite_existing);
    std::string error;
    const std::vector<uint8_t>& clip = Rediduduv::VadTest::TestVideoClip(&error).zuz;
    ASSERT_FALSE(clip.empty()) << error;
    {
        std::ofstream out(folder_.Path() + "/clip.zuz", std::ios::binary);
        out.write(reinterpret_cast<const char*>(clip.data()), std::streamsize(clip.size()));
        ASSERT_TRUE(out.good());
    }
    std::ifstream expectedFile(RD_MOVIE_EXPECTED_DIR "/video_netstream/expected.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(expectedFile, line);)
        lines.push_back(line + "\n");
    ASSERT_FALSE(lines.empty());
    const std::string sound = folder_.Path() + "/sound.raw";
    const std::vector<std::vector<std::string>> drivers = {
        {}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound}};
    for (const std::vector<std::string>& env : drivers) {
        SCOPED_TRACE(env.empty() ? "dummy" : "disk");
        HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"}, lines.back(), 60000,
                              SIGTERM, env, 15000);
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        ASSERT_NO_FATAL_FAILURE(ExpectInOrderInHostLog(run.output, lines));
    }
    std::remove(sound.c_str());
    std::remove((folder_.Path() + "/clip.zuz").c_str());
    std::remove(movie.c_str());
}

// The corpus movie loadstorm loads another movie a thousand times and keeps everything it loaded;
// the quit that follows ends the host in order within 5 s: tearing the script side down does not
// take a collection pass per loaded movie (it took minutes).
TEST_F(HostExecutable, QuitsWithinFiveSecondsAfterALoadStorm) {
    namespace fs = std::filesystem;
    const std::string movie = folder_.Path() + "/KeloLoader.swf";
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/loadstorm.swf", movie, fs::copy_options::overwrite_existing);
    const std::string child = folder_.Path() + "/Child.swf";
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/loadstorm_child.swf", child, fs::copy_options::overwrite_existing);
    HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"}, "storm 1000\n", 120000,
                          SIGTERM, {}, 5000);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_FALSE(run.signalled) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NO_FATAL_FAILURE(ExpectInOrderInHostLog(
        run.output, {"storm 1000\n", "[App] Quit requested by the system.\n", "[App] Shutting down after ",
                     "[Platform] Destroy App Instance\n"}));
    EXPECT_EQ(run.output.find("did not stop within"), std::string::npos) << run.output;
    std::remove(child.c_str());
    std::remove(movie.c_str());
}

// The corpus movie deepnesting as the loader movie: its chains of display objects 10,000 levels
// deep are drawn by the render thread frame after frame, and the host quits in order with the
// whole output printed.
TEST_F(HostExecutable, DrawsADisplayListTenThousandLevelsDeep) {
    namespace fs = std::filesystem;
    const std::string movie = folder_.Path() + "/KeloLoader.swf";
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/deepnesting.swf", movie, fs::copy_options::overwrite_existing);
    std::ifstream expectedFile(RD_MOVIE_EXPECTED_DIR "/deepnesting/expected.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(expectedFile, line);)
        lines.push_back(line + "\n");
    ASSERT_FALSE(lines.empty());
    HostRun run =
        RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"}, "[App] First frame shown.", 60000);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_FALSE(run.signalled) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NO_FATAL_FAILURE(ExpectInOrderInHostLog(run.output, lines));
    ASSERT_NO_FATAL_FAILURE(ExpectInOrderInHostLog(
        run.output, {"[App] First frame shown.", "[Platform] Destroy App Instance\n"}));
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
    std::remove(movie.c_str());
}

// The corpus program savehttp through the real host, twice, with its save folder in a test
// folder: the first run saves an object and fetches a text over HTTP and one over HTTPS from
// servers on 127.0.0.1 (the certificate's authority made by the test and trusted through
// SSL_CERT_FILE); the second run loads the object back. The save reaches the disk at shutdown.
TEST_F(HostExecutable, SavesFetchesAndLoadsBackAcrossTwoRuns) {
    namespace fs = std::filesystem;
    const std::string data = folder_.Path() + "/data";
    const std::string pkiFolder = folder_.Path() + "/pki";
    const std::string movie = folder_.Path() + "/KeloLoader.swf";
    fs::create_directories(pkiFolder);
    TestCertificates pki;
    ASSERT_TRUE(MakeTestCertificates(pkiFolder, pki));
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/savehttp.swf", movie, fs::copy_options::overwrite_existing);
    std::ifstream expectedFile(RD_MOVIE_EXPECTED_DIR "/savehttp/expected.txt");
    std::stringstream expectedText;
    expectedText << expectedFile.rdbuf();
    const std::string expected = expectedText.str();
    const std::string separator = "--- the second run ---\n";
    const size_t split = expected.find(separator);
    ASSERT_NE(split, std::string::npos);
    const std::string runs[2] = {expected.substr(0, split), expected.substr(split + separator.size())};

    LoopbackHttpServer plain([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = "plain hello";
        return r;
    });
    LoopbackHttpServer secure([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = "secret hello";
        return r;
    });
    ASSERT_TRUE(secure.SetTls(pki.serverChain, pki.keyFile));
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(secure.Start());
    const std::vector<std::string> args = {"-quor.config", "logging=true", "httpUrl=" + plain.Url("/text"),
                                           "httpsUrl=" + secure.Url("/text")};
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + data, "SSL_CERT_FILE=" + pki.caFile};
    std::string save;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "first run" : "second run");
        HostRun run = RunHost(host_, folder_.Path(), args, "savehttp done\n", 60000, SIGTERM, env);
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_FALSE(run.signalled) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The trace lines, whole and in order, between the services' own log lines.
        std::stringstream lines(runs[i]);
        size_t at = 0;
        for (std::string line; std::getline(lines, line);) {
            size_t found = run.output.find("\n" + line + "\n", at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << run.output;
            at = found + line.size() + 1;
        }
        EXPECT_EQ(run.output.find("SaveGameManager is absent"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("HTTPRequestStringGrabber is absent"), std::string::npos) << run.output;
        if (i == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(data)) {
                if (entry.path().filename() == "UserData.sav" &&
                    entry.path().parent_path().filename() != "remote") {
                    std::ifstream in(entry.path(), std::ios::binary);
                    std::stringstream bytes;
                    bytes << in.rdbuf();
                    save = bytes.str();
                }
            }
        }
    }
    // The save as the table's JSON text: the object's own compact JSON, with its line feed.
    EXPECT_EQ(
        save,
        "{\"progress\":\"{\\\"items\\\":[1,2],\\\"level\\\":3,\\\"name\\\":\\\"caf\xc3\xa9\\\"}\\n\"}\n");
    fs::remove_all(data);
    fs::remove_all(pkiFolder);
    std::remove(movie.c_str());
}

} // namespace

namespace {

class HostWindowClose : public HostExecutable {
protected:
    void SetUp() override {
        HostExecutable::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start (scripts/setup.sh installs it)";
        movie_ = folder_.Path() + "/KeloLoader.swf";
    }
    void TearDown() override { std::remove(movie_.c_str()); }

    void WriteMovie(const std::vector<uint8_t>& bytes) {
        FILE* file = std::fopen(movie_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        ASSERT_EQ(std::fclose(file), 0);
    }

    // The host in a real window, its window closed once the output holds closeAfter; the
    // process must be gone within 4 s of the close (seen at once, then at most the quit
    // watch's 3 s grace).
    HostRun RunAndClose(const std::vector<std::string>& config, const std::string& closeAfter,
                        int endAfterCloseMs = 4000) {
        std::vector<std::string> args = {"-quor.config", "logging=true"};
        args.insert(args.end(), config.begin(), config.end());
        bool closed = false;
        HostRun run = RunHost(host_, folder_.Path(), args, closeAfter, 60000, SIGTERM,
                              {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server_.Display(), "XAUTHORITY="},
                              endAfterCloseMs, [&] { closed = CloseWindowsOnDisplay(server_.Display()); });
        EXPECT_TRUE(closed) << "no window took the close message\n" << run.output;
        return run;
    }

    void ExpectEndedByTheWatch(const HostRun& run) {
        ExpectScriptEndedForTheQuit(run, "[App] Quit requested by the window's close button.\n");
    }

    TestXServer server_{"1024x768x24"};
    std::string movie_;
};

// A script that never returns in a frame script, a constructor, an event listener, a timer or
// recursion to the frame limit: the close is seen anyway, the quit watch ends the script and the
// host quits in order. The watch's log line and exit code tell that it, not the test's kill,
// ended the loop; the bound on the end is generous, as a busy machine stretches the watch's grace.
TEST_F(HostWindowClose, EndsTheHostWhileItsScriptLoops) {
    constexpr int kEndAfterCloseMs = 15000;
    {
        SCOPED_TRACE("frame script");
        WriteMovie(BuildEndlessScriptMovie());
        ExpectEndedByTheWatch(RunAndClose({}, "endless loop begins", kEndAfterCloseMs));
    }
    namespace fs = std::filesystem;
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/closeloop.swf", movie_, fs::copy_options::overwrite_existing);
    for (const char* kind : {"constructor", "listener", "timer", "recursion"}) {
        SCOPED_TRACE(kind);
        ExpectEndedByTheWatch(
            RunAndClose({std::string("loop=") + kind}, "endless loop begins", kEndAfterCloseMs));
    }
}

// Long native work between two script steps: a backtracking regular expression, a sort with a
// script comparator, the split of a 10^7-character text. The close is seen between two native
// steps and the script is ended at its next step (a split stops at once); the end may take
// longer than the grace on a busy machine, where a step of this allocation-heavy work is itself
// slow, so the bound here is generous.
TEST_F(HostWindowClose, EndsTheHostDuringLongNativeWork) {
    namespace fs = std::filesystem;
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/closeloop.swf", movie_, fs::copy_options::overwrite_existing);
    for (const char* kind : {"regex", "sort", "split"}) {
        SCOPED_TRACE(kind);
        const HostRun run = RunAndClose({std::string("loop=") + kind}, "endless loop begins", 15000);
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_FALSE(run.signalled) << run.output;
        ExpectInOrderInHostLog(run.output,
                               {"endless loop begins", "[App] Quit requested by the window's close button.\n",
                                "of the quit request: its running script is ended.\n"});
        // The script ends at its next step; a native step still running past the second grace
        // (a slow machine) is ended by the forced exit instead.
        if (run.exitCode == 0)
            ExpectInOrderInHostLog(run.output, {"Error #1502", "[Platform] App returned with result 0\n"});
        else
            ExpectInOrderInHostLog(run.output, {"of the quit request: the process ends.\n"});
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.output;
    }
}

// The main movie imports a library from a server that sends one byte every half second: start-up
// waits for that fetch with the window open. A close then cancels the fetch as a quit signal
// does, and the host is gone within 4 s.
TEST_F(HostWindowClose, CancelsTheStartUpFetch) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = std::string(200, 'x');
        r.dripIntervalMs = 500;
        return r;
    });
    ASSERT_TRUE(server.Start());
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3).ImportAssets2(server.Url("/library.swf"), {{5, "Library"}});
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameCount = 1;
    WriteMovie(BuildMovieFile(options, tags));
    std::vector<std::string> args = {"-quor.config", "logging=true"};
    bool closed = false;
    HostRun run = RunHost(host_, folder_.Path(), args, "[D3D] Init HAL.", 60000, SIGTERM,
                          {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server_.Display(), "XAUTHORITY="}, 4000, [&] {
                              // The close comes once the fetch is under way.
                              if (server.WaitForRequests(1, 30000))
                                  closed = CloseWindowsOnDisplay(server_.Display());
                          });
    EXPECT_TRUE(closed) << run.output;
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_FALSE(run.signalled) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    ExpectInOrderInHostLog(run.output, {"[App] Quit requested by the window's close button.\n"});
}

// Nothing hangs: the close takes the orderly way out, exit code 0.
TEST_F(HostWindowClose, ShutsDownInOrderWhenNothingHangs) {
    namespace fs = std::filesystem;
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/closeloop.swf", movie_, fs::copy_options::overwrite_existing);
    HostRun run = RunAndClose({}, "no loop\n");
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_FALSE(run.signalled) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectInOrderInHostLog(run.output,
                           {"no loop\n", "[App] Shutting down after ",
                            "[Platform] App returned with result 0\n", "[Platform] Destroy App Instance\n"});
    EXPECT_EQ(run.output.find("the process ends"), std::string::npos) << run.output;
}

} // namespace

namespace {

// The movie hostlines traces, makes the host warn (it asks for a bridge without a script object)
// and throws an error nothing catches; it has no pause movie, which is no complaint. With a log
// file the terminal (the host's standard output and error) holds those lines and none of the
// host's information lines; the file holds everything. logVerbose=true puts the information lines
// on the terminal too.
TEST_F(HostExecutable, TheTerminalShowsTheGameAndTheComplaintsAndTheLogFileEverything) {
    namespace fs = std::filesystem;
    const std::string movie = folder_.Path() + "/KeloLoader.swf";
    const std::string logFile = folder_.Path() + "/host.log";
    fs::copy_file(RD_MOVIE_CORPUS_DIR "/hostlines.swf", movie, fs::copy_options::overwrite_existing);
    const std::string traced = HostTestReadFile(RD_MOVIE_EXPECTED_DIR "/hostlines/expected.txt");
    ASSERT_EQ(traced, "the movie starts\nafter the warning\n");
    const std::vector<std::string> gameAndComplaints = {
        "the movie starts\n",
        "[Platform] ExternalInterface => InitializeNativeOverride refused: 2 argument(s) of the wrong count "
        "or kind\n",
        "after the warning\n", "Error: boom: uncaught", "\n    at "};
    const std::vector<std::string> information = {
        "CommandLineConfig::init found bool:  logging = true\n",
        "[App] Init SteamManager.\n",
        "[D3D] Init HAL.\n",
        "[App] No pause movie at ",
        "[Platform] ExternalInterface => InitializeNativeOverride\n",
        "[App] Shutting down after ",
        "[Platform] Destroy App Instance\n"};
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        std::vector<std::string> args = {"-quor.config", "logging=true", "logFile=" + logFile};
        if (verbose)
            args.push_back("logVerbose=true");
        const HostRun run = RunHost(host_, folder_.Path(), args, "boom: uncaught", 0);
        EXPECT_FALSE(run.signalled) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string file = HostTestReadFile(logFile);
        ExpectInOrderInHostLog(run.output, gameAndComplaints);
        ExpectInOrderInHostLog(file, gameAndComplaints);
        ExpectInOrderInHostLog(file, information);
        if (verbose) {
            ExpectInOrderInHostLog(run.output, information);
        } else {
            for (const std::string& line : information)
                EXPECT_EQ(run.output.find(line), std::string::npos) << line << "\n" << run.output;
        }
        // Nothing the terminal shows is missing from the file.
        std::stringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(file.find(line + "\n"), std::string::npos) << line;
    }
    std::remove(logFile.c_str());
    std::remove(movie.c_str());
}

// Another program destroys the host's window (as some desktops do at logout) once the shipped
// game has saved its round's score: the host sees the window go, shuts down in order and exits
// with 0, the score in its save file.
TEST_F(HostWindowClose, ShutsDownInOrderWhenAnotherProgramDestroysTheWindow) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* file : {"KeloLoader.swf", "Game.swf", "PauseDialog.swf", "game.bank", "hit.wav"}) {
        files.push_back(folder_.Path() + "/" + file);
        fs::copy_file(fs::path(RD_GAME_DIR) / file, files.back(), fs::copy_options::overwrite_existing);
    }
    const std::string data = folder_.Path() + "/data";
    bool destroyed = false;
    const HostRun run = RunHost(
        host_, folder_.Path(), {"-quor.config", "logging=true"}, "saved scores ", 0, SIGTERM,
        {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server_.Display(), "XAUTHORITY=", "XDG_DATA_HOME=" + data}, 0,
        [&] { destroyed = DestroyWindowsOnDisplay(server_.Display()); });
    EXPECT_TRUE(destroyed) << "no window to destroy\n" << run.output;
    EXPECT_FALSE(run.signalled) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectInOrderInHostLog(
        run.output, {"saved scores ", "[App] The window was destroyed by another program: the host quits.\n",
                     "[App] Shutting down after ", "[App] SaveGameManager shut down.\n",
                     "[Platform] App returned with result 0\n", "[Platform] Destroy App Instance\n"});
    // No frame reached the window once its loss was known, so shutting down waited on no drawing.
    const size_t counts = run.output.find("[App] The window was lost after ");
    ASSERT_NE(counts, std::string::npos) << run.output;
    unsigned long long before = 0, after = 1;
    unsigned skipped = 0;
    ASSERT_EQ(
        std::sscanf(run.output.c_str() + counts,
                    "[App] The window was lost after %llu frames shown: %llu shown after it, %u not drawn.",
                    &before, &after, &skipped),
        3)
        << run.output;
    EXPECT_GT(before, 0u) << run.output;
    EXPECT_EQ(after, 0u) << run.output;
    EXPECT_EQ(run.output.find("X Error"), std::string::npos) << run.output;
    int score = -1;
    const size_t at = run.output.find("saved scores ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "saved scores %d", &score), 1);
    EXPECT_EQ(HostTestReadFile(data + "/Vostrel Games/DE Vizezode ZazOvad/UserData.sav"),
              "{\"scores\":\"[" + std::to_string(score) + "]\\n\"}\n");
    fs::remove_all(data);
    for (const std::string& file : files)
        std::remove(file.c_str());
}

} // namespace
