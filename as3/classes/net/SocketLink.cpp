// SocketLink: the platform socket of one script socket connection.
#include "as3/classes/net/SocketLink.h"

#include <cstdio>

namespace Rediduduv {
namespace AS3 {

using Platform::kNetInProgress;
using Platform::kNetWouldBlock;

// Carries one platform socket from creation to destruction and boils its results down to a bool or
// a count. The factory makes the socket, Connect opens a stream on it, Send and Receive move
// bytes, and Close ends the connection while keeping the socket object for another Connect. When
// there is no factory or it yields nothing, socket_ stays null and the methods answer false or -1.
// Connect holds lock_ for the whole attempt and calls Close inside it, which is why the lock must
// be re-entrant.
SocketLink::SocketLink(Platform::NetSocketFactory* factory, bool startup, Lock* lock)
    : factory_(factory), lock_(lock) {
    socket_ = factory_ ? factory_->Create() : nullptr;
    if (socket_ && startup)
        startup_ = socket_->Startup();
}

// Closing comes first, then Cleanup, and the socket goes back to its factory last. Cleanup runs
// only if Startup succeeded in the constructor, which keeps the two calls paired.
SocketLink::~SocketLink() {
    Close();
    if (socket_) {
        if (startup_) {
            ScopedLock hold(lock_);
            socket_->Cleanup();
        }
        factory_->Destroy(socket_);
        socket_ = nullptr;
    }
}

bool SocketLink::Connect(const char* host, int32_t port, const std::function<bool()>& giveUp, String* status) {
    ScopedLock hold(lock_);
    char text[96];
    if (!socket_ || !socket_->CreateStream(false)) {
        snprintf(text, sizeof text, "Could not create socket. Error %d", socket_ ? socket_->GetLastError() : -1);
        if (status)
            *status = String(text);
        return false;
    }
    bool connected = false;
    if (socket_->ResolveAddress(uint16_t(port), host ? host : "") == 1) {
        socket_->SetBlocking(false);
        if (socket_->Connect()) {
            connected = true;
        } else if (socket_->GetLastError() == kNetInProgress || socket_->GetLastError() == kNetWouldBlock) {
            // Waited for in short steps, so a stop request is seen within 10 ms.
            for (;;) {
                // Positive means connected, negative failed, 0 still pending. giveUp is asked only
                // after a 0, so an attempt that has just finished wins over a stop request.
                const int r = socket_->WaitConnected(10);
                if (r != 0) {
                    connected = r > 0;
                    break;
                }
                if (giveUp && giveUp())
                    break;
            }
        }
    }
    if (connected) {
        snprintf(text, sizeof text, "Socket connection established on port %d\n", int(port));
    } else {
        // The error is written into text before Close, whose own socket calls could replace it.
        snprintf(text, sizeof text, "Could not connect to server. Error %d\n", socket_->GetLastError());
        Close();
    }
    if (status)
        *status = String(text);
    return connected;
}

void SocketLink::Close() {
    if (!socket_)
        return;
    if (socket_->IsValid()) {
        ScopedLock hold(lock_);
        socket_->Close();
    }
    if (socket_->IsListenValid())
        socket_->CloseListen();
}

long SocketLink::Send(const void* bytes, size_t count) {
    if (!socket_)
        return -1;
    const long n = socket_->Send(bytes, count);
    return n < 0 ? -1 : n;
}

// A result of 0 tells of a closed peer only if bytes were asked for: with count 512 it becomes -1,
// with count 0 it stays 0.
long SocketLink::Receive(void* buffer, size_t count) {
    if (!socket_)
        return -1;
    const long n = socket_->Receive(buffer, count);
    if (n > 0)
        return n;
    // 0 is the peer's orderly close; an error other than would-block is a broken connection.
    if (n == 0)
        return count > 0 ? -1 : 0;
    return socket_->GetLastError() == kNetWouldBlock ? 0 : -1;
}

bool SocketLink::IsAlive() {
    return socket_ && socket_->Send(nullptr, 0) >= 0;
}

bool SocketLink::SetBlocking(bool blocking) {
    return socket_ && socket_->SetBlocking(blocking);
}

bool SocketLink::ShouldStop() {
    return socket_ && socket_->ShouldStop();
}

} // namespace AS3
} // namespace Rediduduv
