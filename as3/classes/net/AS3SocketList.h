// The movie root's list of script sockets: each socket is listed (counted) from its creation;
// after every flush of the action queue the sockets that only the list still holds are
// dropped and the others deliver their queued events. Game thread only.
#pragma once

#include "as3/classes/net/AS3Socket.h"
#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace AS3 {

class AS3SocketList {
public:
    AS3SocketList() = default;
    AS3SocketList(const AS3SocketList&) = delete;
    AS3SocketList& operator=(const AS3SocketList&) = delete;

    bool Add(AS3Socket* socket) { return sockets_.PushBack(Ptr<AS3Socket>(socket)); }
    // Drops the sockets nobody else holds, then runs AS3Socket::ProcessEvents for the others.
    void ProcessEvents();
    size_t GetSize() const { return sockets_.GetSize(); }
    void Clear() { sockets_.Clear(); }

private:
    Array<Ptr<AS3Socket>> sockets_;
};

} // namespace AS3
} // namespace Rediduduv
