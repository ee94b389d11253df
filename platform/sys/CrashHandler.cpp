// POSIX signal handler behind CrashHandler. The handler only uses calls that are safe in a
// signal handler (open, write, backtrace after a warm-up, sigaction, raise) and runs on its
// own stack so that a stack overflow still gets a report.
#include "platform/sys/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Rediduduv::Platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kCrashSignalCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);
constexpr int kCrashMaxFrames = 128;

// The path lives in a block that is never freed while a handler may read it.
char* crashReportPath = nullptr;
struct sigaction crashPreviousActions[kCrashSignalCount];
bool crashInstalled = false;
void* crashAltStack = nullptr;
std::atomic<int> crashHandling{0};

void CrashWrite(int fd, const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

// Decimal or hexadecimal text of a number into a caller buffer of at least 24 bytes.
const char* CrashNumber(uint64_t value, bool hex, char* buffer) {
    char* end = buffer + 23;
    *end = '\0';
    char* p = end;
    unsigned base = hex ? 16 : 10;
    do {
        unsigned digit = unsigned(value % base);
        *--p = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && p > buffer);
    return p;
}

void CrashWriteReport(int fd, int signal, const siginfo_t* info) {
    char number[24];
    CrashWrite(fd, "Crash report\nSignal: ");
    CrashWrite(fd, CrashHandler::SignalName(signal));
    CrashWrite(fd, " (");
    CrashWrite(fd, CrashNumber(uint64_t(signal), false, number));
    CrashWrite(fd, ")\n");
    if (info) {
        CrashWrite(fd, "Code: ");
        CrashWrite(fd, CrashNumber(uint64_t(int64_t(info->si_code)), false, number));
        CrashWrite(fd, "\nAddress: 0x");
        CrashWrite(fd, CrashNumber(uint64_t(uintptr_t(info->si_addr)), true, number));
        CrashWrite(fd, "\n");
    }
    CrashWrite(fd, "Process: ");
    CrashWrite(fd, CrashNumber(uint64_t(getpid()), false, number));
    CrashWrite(fd, "\nThread: ");
    CrashWrite(fd, CrashNumber(uint64_t(syscall(SYS_gettid)), false, number));
    CrashWrite(fd, "\nBacktrace:\n");
    void* frames[kCrashMaxFrames];
    int count = backtrace(frames, kCrashMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
}

void CrashSignalHandler(int signal, siginfo_t* info, void*) {
    // A second fault while reporting (or on another thread) goes straight to the default.
    if (crashHandling.fetch_add(1) == 0 && crashReportPath) {
        int fd = open(crashReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            CrashWriteReport(fd, signal, info);
            close(fd);
        }
        CrashWrite(STDOUT_FILENO, "Encountered unhandled exception! Writing minidump to ");
        CrashWrite(STDOUT_FILENO, crashReportPath);
        CrashWrite(STDOUT_FILENO, "\n");
    }
    struct sigaction fallback;
    memset(&fallback, 0, sizeof(fallback));
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Delivered when the handler returns (the signal is blocked until then); a real fault
    // would also fault again on the same instruction.
    raise(signal);
}

} // namespace

bool CrashHandler::Install(const char* reportPath) {
    if (!reportPath || !*reportPath)
        return false;
    size_t length = strnlen(reportPath, kMaxReportPath + 1);
    if (length > kMaxReportPath)
        return false;
    char* path = static_cast<char*>(malloc(length + 1));
    if (!path)
        return false;
    memcpy(path, reportPath, length + 1);
    // The old path block is kept: a handler on another thread may still be reading it.
    crashReportPath = path;
    if (crashInstalled)
        return true;

    // backtrace loads its unwinder on first use, which is not safe inside the handler.
    void* warmUp[2];
    backtrace(warmUp, 2);

    if (!crashAltStack) {
        size_t size = 64 * 1024;
        crashAltStack = malloc(size);
        if (crashAltStack) {
            stack_t stack;
            memset(&stack, 0, sizeof(stack));
            stack.ss_sp = crashAltStack;
            stack.ss_size = size;
            sigaltstack(&stack, nullptr);
        }
    }
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCrashSignalCount; ++i)
        sigaction(kCrashSignals[i], &action, &crashPreviousActions[i]);
    crashInstalled = true;
    return true;
}

void CrashHandler::Uninstall() {
    if (!crashInstalled)
        return;
    for (int i = 0; i < kCrashSignalCount; ++i)
        sigaction(kCrashSignals[i], &crashPreviousActions[i], nullptr);
    crashInstalled = false;
}

bool CrashHandler::IsInstalled() {
    return crashInstalled;
}

const char* CrashHandler::GetReportPath() {
    return crashInstalled && crashReportPath ? crashReportPath : "";
}

const char* CrashHandler::SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

} // namespace Rediduduv::Platform
