// SocketLink: drives one platform socket of a script socket's worker through connect, send,
// receive and close. Used by one thread at a time (the worker, or the game thread once the
// worker has ended); the link lock, re-entrant, guards creating, connecting and closing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kernel/string/String.h"
#include "kernel/thread/Lock.h"
#include "platform/net/NetSocket.h"

namespace Rediduduv {
namespace AS3 {

class SocketLink {
public:
    // Asks the factory for a platform socket; with startup, counts the socket library's use.
    SocketLink(Platform::NetSocketFactory* factory, bool startup, Lock* lock);
    ~SocketLink();
    SocketLink(const SocketLink&) = delete;
    SocketLink& operator=(const SocketLink&) = delete;

    // One connect attempt: a new stream socket, the host looked up (a name too), a connect
    // without blocking whose outcome is awaited in steps of at most 10 ms until giveUp answers
    // true. The socket is left non-blocking when connected and closed otherwise; status (when
    // given) gets the outcome as text.
    bool Connect(const char* host, int32_t port, const std::function<bool()>& giveUp, String* status);
    void Close();
    // Bytes sent, 0 when the socket would block, -1 on an error.
    long Send(const void* bytes, size_t count);
    // Bytes received, 0 when nothing is there now, -1 when the peer closed or the connection
    // broke.
    long Receive(void* buffer, size_t count);
    // A zero-byte send that did not fail.
    bool IsAlive();
    bool SetBlocking(bool blocking);
    bool ShouldStop();
    Platform::NetSocket* GetSocket() const { return socket_; }

private:
    Platform::NetSocketFactory* factory_;
    Platform::NetSocket* socket_ = nullptr;
    bool startup_ = false;
    Lock* lock_;
};

} // namespace AS3
} // namespace Rediduduv
