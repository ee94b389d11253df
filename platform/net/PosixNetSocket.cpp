// PosixNetSocket: the NetSocket slots over POSIX calls; errno mapped as SysSocket maps it.
#include "platform/net/PosixNetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/sys/SysSocket.h"

namespace Rediduduv::Platform {

namespace {

std::mutex gStartupLock;
int gStartupCount = 0;

int MapNetErrno(int e) {
    if (e == EAGAIN || e == EWOULDBLOCK)
        return kSysSocketWouldBlock;
    if (e == EINPROGRESS || e == EALREADY)
        return kSysSocketInProgress;
    return e;
}

void CloseHandle(int& handle) {
    if (handle >= 0) {
        SysSocketClose(handle);
        handle = -1;
    }
}

} // namespace

PosixNetSocket::PosixNetSocket() {
    address_.sin_family = AF_INET;
}

PosixNetSocket::~PosixNetSocket() {
    CloseHandle(connection_);
    CloseHandle(listening_);
}

void PosixNetSocket::TakeErrno() {
    lastError_ = MapNetErrno(errno);
}

bool PosixNetSocket::CreateStream(bool listening) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        TakeErrno();
        return false;
    }
    CloseHandle(listening ? listening_ : connection_);
    (listening ? listening_ : connection_) = fd;
    return true;
}

bool PosixNetSocket::CreateDatagram(bool keepListening) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        TakeErrno();
        return false;
    }
    CloseHandle(connection_);
    connection_ = fd;
    // One handle in both fields: the listening one is not closed twice.
    if (!keepListening && listening_ != fd) {
        CloseHandle(listening_);
        listening_ = dup(fd);
    }
    return true;
}

bool PosixNetSocket::Bind() {
    if (listening_ < 0)
        return false;
    const int on = 1;
    setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listening_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
        TakeErrno();
        return false;
    }
    return true;
}

bool PosixNetSocket::Listen(int backlog) {
    if (listening_ < 0)
        return false;
    if (listen(listening_, backlog) != 0) {
        TakeErrno();
        return false;
    }
    return true;
}

bool PosixNetSocket::Connect() {
    if (connection_ < 0)
        return false;
    int r;
    do {
        r = connect(connection_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        TakeErrno();
        return false;
    }
    return true;
}

int PosixNetSocket::WaitConnected(int timeoutMs) {
    if (connection_ < 0)
        return -1;
    pollfd p{connection_, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, std::max(timeoutMs, 0));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        TakeErrno();
        return -1;
    }
    if (r == 0)
        return 0;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(connection_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        TakeErrno();
        return -1;
    }
    if (error != 0) {
        lastError_ = MapNetErrno(error);
        return -1;
    }
    return 1;
}

bool PosixNetSocket::Accept(int timeoutSeconds) {
    if (listening_ < 0)
        return false;
    if (timeoutSeconds >= 0 && SysSocketWait(listening_, false, timeoutSeconds * 1000) != 1)
        return false;
    socklen_t size = sizeof address_;
    const int fd = accept4(listening_, reinterpret_cast<sockaddr*>(&address_), &size, SOCK_CLOEXEC);
    if (fd < 0) {
        TakeErrno();
        return false;
    }
    CloseHandle(connection_);
    connection_ = fd;
    return true;
}

long PosixNetSocket::Send(const void* bytes, size_t count) {
    if (connection_ < 0)
        return -1;
    const long n = SysSocketSend(connection_, bytes, count);
    if (n < 0) {
        lastError_ = SysSocketLastError();
        return lastError_ == kSysSocketWouldBlock ? 0 : -1;
    }
    return n;
}

long PosixNetSocket::Receive(void* buffer, size_t count) {
    if (connection_ < 0)
        return -1;
    const long n = SysSocketRecv(connection_, buffer, count);
    if (n < 0)
        lastError_ = SysSocketLastError();
    return n;
}

long PosixNetSocket::SendTo(const void* bytes, size_t count) {
    if (connection_ < 0)
        return -1;
    const ssize_t n = sendto(connection_, bytes, count, MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
    if (n < 0)
        TakeErrno();
    return long(n);
}

long PosixNetSocket::ReceiveFrom(void* buffer, size_t count) {
    if (connection_ < 0)
        return -1;
    socklen_t size = sizeof address_;
    const ssize_t n = recvfrom(connection_, buffer, count, 0, reinterpret_cast<sockaddr*>(&address_), &size);
    if (n < 0)
        TakeErrno();
    return long(n);
}

void PosixNetSocket::SetAddressAny(uint16_t port) {
    address_ = sockaddr_in{};
    address_.sin_family = AF_INET;
    address_.sin_port = htons(port);
    address_.sin_addr.s_addr = htonl(INADDR_ANY);
}

void PosixNetSocket::SetAddressBroadcast(uint16_t port) {
    SetAddressAny(port);
    address_.sin_addr.s_addr = htonl(INADDR_BROADCAST);
}

int PosixNetSocket::SetAddress(uint16_t port, const char* host) {
    SetAddressAny(port);
    if (!host)
        return 0;
    const int r = inet_pton(AF_INET, host, &address_.sin_addr);
    if (r != 1)
        address_.sin_addr.s_addr = htonl(INADDR_ANY);
    return r == 1 ? 1 : 0;
}

int PosixNetSocket::ResolveAddress(uint16_t port, const char* host) {
    const int numeric = SetAddress(port, host);
    if (numeric == 1 || !host || !*host)
        return numeric;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            address_.sin_addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            freeaddrinfo(found);
            return 1;
        }
    }
    freeaddrinfo(found);
    return 0;
}

bool PosixNetSocket::SetBlocking(bool blocking) {
    if (connection_ < 0)
        return false;
    if (!SysSocketSetBlocking(connection_, blocking)) {
        TakeErrno();
        return false;
    }
    return true;
}

int PosixNetSocket::SetBroadcast(bool on) {
    if (connection_ < 0)
        return -1;
    const int value = on ? 1 : 0;
    const int r = setsockopt(connection_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
    if (r != 0)
        TakeErrno();
    return r;
}

void PosixNetSocket::GetAddress(uint16_t* port, uint32_t* address, char* name, size_t nameSize) {
    const uint32_t host = ntohl(address_.sin_addr.s_addr);
    if (port)
        *port = ntohs(address_.sin_port);
    if (address)
        *address = host;
    if (name && nameSize > 0) {
        auto found = names_.find(host);
        if (found == names_.end()) {
            char text[NI_MAXHOST];
            char service[32];
            if (getnameinfo(reinterpret_cast<const sockaddr*>(&address_), sizeof address_, text, sizeof text,
                            service, sizeof service, NI_NOFQDN) != 0)
                text[0] = 0;
            found = names_.emplace(host, text).first;
        }
        const size_t n = std::min(found->second.size(), nameSize - 1);
        memcpy(name, found->second.data(), n);
        name[n] = 0;
    }
    if (address && host == localAddress_)
        *address = 0x7F000001;
}

bool PosixNetSocket::Close() {
    CloseHandle(connection_);
    return true;
}

bool PosixNetSocket::CloseListen() {
    CloseHandle(listening_);
    return true;
}

bool PosixNetSocket::Startup() {
    std::lock_guard<std::mutex> hold(gStartupLock);
    ++gStartupCount;
    return true;
}

void PosixNetSocket::Cleanup() {
    std::lock_guard<std::mutex> hold(gStartupLock);
    if (gStartupCount > 0)
        --gStartupCount;
}

int PosixNetSocket::GetStartupCount() {
    std::lock_guard<std::mutex> hold(gStartupLock);
    return gStartupCount;
}

NetSocket* PosixNetSocketFactory::Create() {
    return new (std::nothrow) PosixNetSocket();
}

void PosixNetSocketFactory::Destroy(NetSocket* socket) {
    delete socket;
}

namespace {
NetSocketFactory* gProcessFactory = nullptr;
} // namespace

NetSocketFactory& GetNetSocketFactory() {
    static PosixNetSocketFactory factory;
    return gProcessFactory ? *gProcessFactory : factory;
}

void SetNetSocketFactory(NetSocketFactory* factory) {
    gProcessFactory = factory;
}

} // namespace Rediduduv::Platform
