// LoopbackSocketServer: one poll loop over the listener, the accepted connections and a wake
// pipe that stops it.
#include "support/net/LoopbackSocketServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace Rediduduv {
namespace Test {

namespace {

// backlog < 0: bound only, not listening.
int ListenOnLoopback(int backlog, int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The port stays 0 from the initialiser, so the system chooses one and getsockname reports it.
    // On failure the caller's port is left untouched.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // With a negative backlog the listen call is skipped: the port is taken, but connecting to it
    // is refused.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (backlog >= 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A connect that may not finish: started without blocking, given up to waitMs.
int StartConnect(int port, int waitMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // The result is ignored on purpose: the socket is returned whether it connected or is
        // still pending, and the caller has to close it.
        poll(&p, 1, waitMs);
    }
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            // An interrupted or full socket is given up to 100 ms to become writable and then
            // tried again. Any other failure ends the call, and the caller is not told.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return;
        }
        done += size_t(n);
    }
}

} // namespace

LoopbackSocketServer::LoopbackSocketServer(Mode mode, std::string payload)
    : mode_(mode), payload_(std::move(payload)) {
    listener_ = ListenOnLoopback(mode == Mode::kNeverAccept ? 0 : 16, port_);
    if (mode_ == Mode::kNeverAccept) {
        // A backlog of 0 takes one connection; the ones after it wait for an accept that never
        // comes, so further connects stay in progress.
        for (int i = 0; i < 3; ++i)
            fillers_.push_back(StartConnect(port_, 100));
        // No thread starts in this mode, so nothing ever accepts and the connection count stays at
        // its initial value.
        return;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) == 0) {
        wakeRead_ = pipeFds[0];
        wakeWrite_ = pipeFds[1];
    }
    // Started last, because Serve reads the listener and the wake pipe without a lock.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackSocketServer::~LoopbackSocketServer() {
    // Wake first, then join, then close: the thread uses these descriptors until its loop has
    // ended.
    if (wakeWrite_ >= 0) {
        const char stop = 1;
        ssize_t ignored = write(wakeWrite_, &stop, 1);
        (void)ignored;
    }
    if (thread_.joinable())
        thread_.join();
    for (int fd : fillers_)
        if (fd >= 0)
            close(fd);
    for (int fd : {listener_, wakeRead_, wakeWrite_})
        if (fd >= 0)
            close(fd);
}

void LoopbackSocketServer::Serve() {
    // Belongs to the server thread alone, so it needs no lock.
    std::vector<int> open;
    for (;;) {
        // Rebuilt each round with a fixed layout: 0 is the wake pipe, 1 the listener, and clients
        // start at 2.
        std::vector<pollfd> fds;
        fds.push_back({wakeRead_, POLLIN, 0});
        fds.push_back({listener_, POLLIN, 0});
        for (int fd : open)
            fds.push_back({fd, POLLIN, 0});
        // After EINTR every revents is still 0, so the round does nothing and the loop polls
        // again.
        if (poll(fds.data(), nfds_t(fds.size()), 1000) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                {
                    // The inner block drops the lock before notify_all, so a woken waiter can take
                    // it straight away.
                    std::lock_guard<std::mutex> hold(mutex_);
                    ++connections_;
                }
                changed_.notify_all();
                // In this mode the client is served and closed on the spot and never joins the
                // poll set.
                if (mode_ == Mode::kSendThenClose) {
                    SendAll(fd, payload_);
                    close(fd);
                } else {
                    // Not in fds yet, so this client is first polled in the next round.
                    open.push_back(fd);
                }
            }
        }
        // Walks the fds snapshot rather than open, so erasing from open below does not disturb the
        // loop.
        for (size_t i = 2; i < fds.size(); ++i) {
            // Hang-ups and errors pass this test as well as data; recv then returns 0 or less and
            // the connection is closed.
            if (!fds[i].revents)
                continue;
            char buffer[65536];
            const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                close(fds[i].fd);
                for (size_t k = 0; k < open.size(); ++k)
                    if (open[k] == fds[i].fd)
                        open.erase(open.begin() + long(k));
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(mutex_);
                // Bytes from all connections go into one string, in the order they were read.
                received_.append(buffer, size_t(n));
            }
            changed_.notify_all();
            // Echoed only after being recorded, so a client that has its echo back will find those
            // bytes in GetReceived.
            SendAll(fds[i].fd, std::string(buffer, size_t(n)));
        }
    }
    for (int fd : open)
        close(fd);
}

std::string LoopbackSocketServer::GetReceived() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
}

bool LoopbackSocketServer::WaitForReceived(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Satisfied by n bytes or more, including bytes that came before the call; false if the time
    // runs out first.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

bool LoopbackSocketServer::WaitForConnections(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts connections accepted so far, including those closed since.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return connections_ >= n; });
}

int LoopbackSocketServer::GetConnectionCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return connections_;
}

RefusingPort::RefusingPort() {
    // Bound but not listening, so connects are refused while the object keeps the port from being
    // given to another socket.
    fd_ = ListenOnLoopback(-1, port_);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0)
        close(fd_);
}

} // namespace Test
} // namespace Rediduduv
