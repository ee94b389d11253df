// POSIX sockets behind SysSocket.h.
#include "platform/sys/SysSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Rediduduv::Platform {

namespace {

// Opens TCP connections within a time limit and wraps sending, receiving and polling so that calls
// interrupted by a signal are repeated. SysSocketConnect sets one deadline and passes it to
// ConnectOne for each resolved address, reporting failures as text. Send and receive instead store
// a mapped errno per thread for SysSocketLastError; a success leaves the old value, so it is
// meaningful only after a -1.
int MapErrno(int e) {
    if (e == EAGAIN || e == EWOULDBLOCK)
        return kSysSocketWouldBlock;
    if (e == EINPROGRESS || e == EALREADY)
        return kSysSocketInProgress;
    return e;
}

thread_local int tLastError = 0;

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock ignores changes to the system time, which would otherwise stretch or
    // shorten a connect deadline.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Non-blocking connect bounded by the deadline (-1: none).
bool ConnectOne(int fd, const sockaddr* addr, socklen_t len, int64_t deadline, std::string& error) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        error = strerror(errno);
        return false;
    }
    // A connect that succeeds at once skips the wait and only has its flags put back.
    if (connect(fd, addr, len) != 0) {
        if (errno != EINPROGRESS) {
            error = strerror(errno);
            return false;
        }
        for (;;) {
            int wait = -1;
            if (deadline >= 0) {
                // Worked out again on every pass, so an interrupted poll does not restart the
                // limit: with 3000 ms allowed and a signal after 1200, the next poll gets 1800.
                int64_t left = deadline - NowMs();
                if (left <= 0) {
                    error = "connection timed out";
                    return false;
                }
                wait = int(left);
            }
            pollfd p{fd, POLLOUT, 0};
            int r = poll(&p, 1, wait);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                error = strerror(errno);
                return false;
            }
            if (r == 0)
                continue; // the deadline check above ends the loop
            int soError = 0;
            socklen_t soLen = sizeof(soError);
            // Becoming writable only means the attempt has ended; SO_ERROR says how, for example
            // with a refusal. If getsockopt itself fails, soError is still 0 and errno supplies
            // the text.
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLen) != 0 || soError != 0) {
                error = strerror(soError ? soError : errno);
                return false;
            }
            break;
        }
    }
    // Puts back the flags read at the start, so a new socket returns to blocking mode.
    if (fcntl(fd, F_SETFL, flags) < 0) {
        error = strerror(errno);
        return false;
    }
    return true;
}

} // namespace

SysSocketHandle SysSocketConnect(const std::string& host, int port, int timeoutMs, std::string& error) {
    char portText[16];
    snprintf(portText, sizeof(portText), "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), portText, &hints, &list);
    if (rc != 0) {
        error = gai_strerror(rc);
        return kInvalidSysSocket;
    }
    // The limit starts once the name is resolved and is shared by all addresses: time spent on the
    // first is lost to the second.
    int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    SysSocketHandle result = kInvalidSysSocket;
    // Each failed attempt overwrites this text. A success does not clear it, so callers should
    // read it only when the handle is invalid.
    error = "no address";
    for (addrinfo* a = list; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = strerror(errno);
            continue;
        }
        if (ConnectOne(fd, a->ai_addr, a->ai_addrlen, deadline, error)) {
            result = fd;
            break;
        }
        close(fd);
    }
    freeaddrinfo(list);
    return result;
}

bool SysSocketSetNoDelayNonBlocking(SysSocketHandle socket) {
    int one = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0)
        return false;
    return SysSocketSetBlocking(socket, false);
}

bool SysSocketSetBlocking(SysSocketHandle socket, bool blocking) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    // Only the one bit changes; the other status flags are written back as they were read.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags) == 0;
}

long SysSocketSend(SysSocketHandle socket, const void* data, size_t size) {
    ssize_t n;
    do {
        // May take fewer bytes than size on a non-blocking socket; sending the remainder is up to
        // the caller.
        n = send(socket, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        tLastError = MapErrno(errno);
    return long(n);
}

long SysSocketRecv(SysSocketHandle socket, void* data, size_t size) {
    ssize_t n;
    do {
        n = recv(socket, data, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        tLastError = MapErrno(errno);
    return long(n);
}

int SysSocketLastError() { return tLastError; }

int SysSocketWait(SysSocketHandle socket, bool forWrite, int timeoutMs) {
    pollfd p{socket, short(forWrite ? POLLOUT : POLLIN), 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // poll also returns a positive count for an error or hang-up, so 1 means the next call has
    // something to report, not that it will succeed.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void SysSocketSleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SysSocketClose(SysSocketHandle socket) {
    if (socket >= 0)
        close(socket);
}

SysSocketHandle SysSocketListenLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kInvalidSysSocket;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads the choice back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return kInvalidSysSocket;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

SysSocketHandle SysSocketAccept(SysSocketHandle listener) {
    int fd;
    do {
        // Setting close-on-exec within the call leaves no gap in which another thread's fork and
        // exec could inherit the socket.
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kInvalidSysSocket : fd;
}

} // namespace Rediduduv::Platform
