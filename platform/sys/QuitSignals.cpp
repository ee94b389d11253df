// POSIX side of QuitSignals: a self-pipe written by the signal handler (write is safe there) and
// read with poll by the watching thread.
#include "platform/sys/QuitSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace Rediduduv::Platform {

namespace {

// Turns quit signals into a count and a byte in a pipe, so that a thread blocked in poll wakes up.
// Install makes the pipe before it takes the signals over; the handler then counts and writes, and
// Wait drains the pipe but answers from the count alone. Wake writes to the same pipe without
// counting, which ends a wait without a quit request. Earlier actions are stored at the same index
// as their signal, for the handler to chain to and Uninstall to restore.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kQuitSignalCount = sizeof(kQuitSignals) / sizeof(kQuitSignals[0]);

struct sigaction quitPreviousActions[kQuitSignalCount];
int quitPipe[2] = {-1, -1};
std::atomic<uint32_t> quitCount{0};
bool quitInstalled = false;

void QuitSignalHandler(int signal, siginfo_t* info, void* context) {
    // The calls below may change errno, which the interrupted code may be about to read.
    int saved = errno;
    quitCount.fetch_add(1, std::memory_order_relaxed);
    char byte = 1;
    if (quitPipe[1] >= 0)
        (void)!write(quitPipe[1], &byte, 1);
    for (int i = 0; i < kQuitSignalCount; ++i) {
        if (kQuitSignals[i] != signal)
            continue;
        const struct sigaction& previous = quitPreviousActions[i];
        // SA_SIGINFO tells which of the two handler forms was stored. SIG_DFL and SIG_IGN are
        // markers, not functions to call.
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction)
                previous.sa_sigaction(signal, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
        }
    }
    errno = saved;
}

} // namespace

bool QuitSignals::Install() {
    if (quitInstalled)
        return true;
    if (pipe(quitPipe) != 0)
        return false;
    for (int fd : quitPipe) {
        // Non-blocking on both ends: the handler must not hang on a full pipe, and the drain loop
        // in Wait ends once the pipe is empty.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    quitCount.store(0);
    struct sigaction action = {};
    action.sa_sigaction = &QuitSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kQuitSignalCount; ++i)
        sigaction(kQuitSignals[i], &action, &quitPreviousActions[i]);
    quitInstalled = true;
    return true;
}

void QuitSignals::Uninstall() {
    if (!quitInstalled)
        return;
    for (int i = 0; i < kQuitSignalCount; ++i)
        sigaction(kQuitSignals[i], &quitPreviousActions[i], nullptr);
    quitInstalled = false;
    Wake();
    // The pipe stays open: a thread may still be about to poll it, and a signal that raced with
    // the restore may still write to it.
}

bool QuitSignals::IsInstalled() {
    return quitInstalled;
}

bool QuitSignals::Wait(int32_t timeoutMs) {
    if (quitPipe[0] < 0)
        return false;
    pollfd p{quitPipe[0], POLLIN, 0};
    // A signal can break poll off with -1; the count is still read below, so the request is not
    // missed.
    int ready = poll(&p, 1, timeoutMs < 0 ? -1 : int(timeoutMs));
    if (ready > 0) {
        char drain[16];
        // Bytes left behind would make the next Wait return at once.
        while (read(quitPipe[0], drain, sizeof(drain)) > 0) {
        }
    }
    // The count is not reset here, so after one quit signal later waits return true as well, even
    // on a timeout.
    return quitCount.load(std::memory_order_relaxed) != 0;
}

void QuitSignals::Wake() {
    char byte = 0;
    if (quitPipe[1] >= 0)
        (void)!write(quitPipe[1], &byte, 1);
}

uint32_t QuitSignals::GetCount() {
    return quitCount.load(std::memory_order_relaxed);
}

void QuitSignals::EndProcess(int exitCode) {
    // _exit does not flush stdio buffers, so pending output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(exitCode);
}

} // namespace Rediduduv::Platform
