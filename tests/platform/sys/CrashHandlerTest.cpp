// Crash reports: a child process that faults on purpose leaves a report naming the signal
// and dies of that signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sys/CrashHandler.h"

using Rediduduv::Platform::CrashHandler;

namespace {

// The process id keeps test runs that share a temp folder apart, and the name keeps the cases of
// one run apart.
std::string CrashTestReportPath(const char* name) {
    return testing::TempDir() + "crash_" + std::to_string(getpid()) + "_" + name + ".txt";
}

// A file that could not be opened yields empty text, so a report that was never written shows up
// as failed searches in the caller.
std::string CrashTestRead(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

enum class CrashKind { ProtectedWrite, Abort, DivideByZeroSignal, Bus };

// Runs the fault in a child; returns the signal the child died of (0 if it exited).
int CrashTestRunChild(const std::string& reportPath, CrashKind kind) {
    // Stdio buffers are copied by the fork, so output still pending here could otherwise be
    // written by both processes.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The child is meant to crash, so it gives up core files; the parent keeps its own limit.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Installing after the fork leaves the parent's signal actions alone, which the later
        // IsInstalled checks rely on.
        if (!CrashHandler::Install(reportPath.c_str()))
            _exit(3);
        switch (kind) {
        case CrashKind::ProtectedWrite: {
            // A store to a page nobody may touch: a real fault, unlike a null store, which
            // the sanitizers would report first.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile char*>(page) = 1;
            break;
        }
        case CrashKind::Abort:
            abort();
        case CrashKind::DivideByZeroSignal:
            raise(SIGFPE);
            break;
        case CrashKind::Bus:
            raise(SIGBUS);
            break;
        }
        // Reached only if the fault did not kill the child. A normal exit makes the function
        // return 0, which matches no expected signal, and _exit skips the exit handlers copied
        // from the parent.
        _exit(4);
    }
    int status = 0;
    // Waiting for the child's end also means its report is finished before the caller reads it.
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(CrashHandler, ChildThatFaultsWritesReportAndDiesOfTheSignal) {
    struct Case {
        CrashKind kind;
        int signal;
        const char* name;
    } cases[] = {
        {CrashKind::ProtectedWrite, SIGSEGV, "SIGSEGV"},
        {CrashKind::Abort, SIGABRT, "SIGABRT"},
        {CrashKind::DivideByZeroSignal, SIGFPE, "SIGFPE"},
        {CrashKind::Bus, SIGBUS, "SIGBUS"},
    };
    for (const Case& c : cases) {
        std::string path = CrashTestReportPath(c.name);
        // A report left by an earlier process with the same id must not pass for this child's.
        remove(path.c_str());
        EXPECT_EQ(CrashTestRunChild(path, c.kind), c.signal) << c.name;
        std::string report = CrashTestRead(path);
        EXPECT_NE(report.find(std::string("Signal: ") + c.name), std::string::npos) << report;
        // The heading is 11 characters long, so the size check below asks for at least two more:
        // with the heading at offset 40, the frames start at 51 and the report must have 53
        // characters or more.
        EXPECT_NE(report.find("Backtrace:\n"), std::string::npos) << report;
        // At least one frame line follows the heading.
        EXPECT_GT(report.size(), report.find("Backtrace:\n") + 12) << report;
        remove(path.c_str());
    }
}

TEST(CrashHandler, RefusesEmptyOrOverlongPaths) {
    EXPECT_FALSE(CrashHandler::Install(nullptr));
    EXPECT_FALSE(CrashHandler::Install(""));
    // One character over the limit, the shortest length that must be refused.
    std::string longPath(CrashHandler::kMaxReportPath + 1, 'a');
    EXPECT_FALSE(CrashHandler::Install(longPath.c_str()));
    EXPECT_FALSE(CrashHandler::IsInstalled());
    EXPECT_STREQ(CrashHandler::GetReportPath(), "");
}

TEST(CrashHandler, UninstallPutsBackThePreviousAction) {
    struct sigaction before;
    // A null new action only queries the current one, so nothing changes before Install.
    sigaction(SIGSEGV, nullptr, &before);
    std::string path = CrashTestReportPath("uninstall");
    ASSERT_TRUE(CrashHandler::Install(path.c_str()));
    EXPECT_STREQ(CrashHandler::GetReportPath(), path.c_str());
    CrashHandler::Uninstall();
    EXPECT_FALSE(CrashHandler::IsInstalled());
    struct sigaction after;
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

} // namespace
