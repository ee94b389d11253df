// The real host executable, headless (dummy video driver), in a folder holding a writer-made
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/GameAppTestMovie.h"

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

// The host running in folder with its output on a pipe. stopAfter: once the output holds that
// text the process gets SIGTERM (empty: never). Gives up, killing it, after timeoutMs.
struct HostRun {
    std::string output;
    int exitCode = -1;
    bool signalled = false;
    bool timedOut = false;
};

HostRun RunHost(const std::string& host, const std::string& folder, const std::vector<std::string>& args,
                const std::string& stopAfter, int timeoutMs) {
    HostRun run;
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
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(host.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(host.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool stopSent = false;
    char buffer[4096];
    for (;;) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0) {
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
            kill(pid, SIGTERM);
            stopSent = true;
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
    // The store answers the stats request of start-up from the callbacks every frame runs, so
    // its answer shows a frame under way; the termination request comes after it.
    HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"},
                          "Received stats and achievements from Steam\n", 30000);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_FALSE(run.signalled) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectInOrderInHostLog(
        run.output, {"RaReroriAppBase::OnInit load file:  ", "KeloLoader.swf\n", "[D3D] Create Swap Chain.\n",
                     "Received stats and achievements from Steam\n", "[App] Shutting down after ",
                     "[Platform] App returned with result 0\n", "[Platform] Destroy App Instance\n"});
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Memory Leaks Detected"), std::string::npos) << run.output;
    unsigned long long frames = 0;
    size_t at = run.output.find("[App] Shutting down after ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "[App] Shutting down after %llu frames.", &frames), 1);
    EXPECT_GE(frames, 1u);
}

TEST_F(HostExecutable, FailsWithoutAPlayableLoaderMovie) {
    HostRun run = RunHost(host_, folder_.Path(), {"-quor.config", "logging=true"}, std::string(), 30000);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    ExpectInOrderInHostLog(run.output, {"Error: Failed to get info about ", "KeloLoader.swf",
                                        "RaReroriAppBase::Failed to load the main movie '",
                                        "[Platform] App returned with result -2\n"});
}

} // namespace
