// The movie root's list of script sockets.
#include "as3/classes/net/AS3SocketList.h"

namespace Rediduduv {
namespace AS3 {

void AS3SocketList::ProcessEvents() {
    if (sockets_.IsEmpty())
        return;
    // Taken out first: a listener may make new sockets, which join the emptied list.
    Array<Ptr<AS3Socket>> kept;
    for (Ptr<AS3Socket>& socket : sockets_) {
        if (socket->GetRefCount() >= 2)
            kept.PushBack(socket);
    }
    sockets_.Clear();
    for (Ptr<AS3Socket>& socket : kept) {
        socket->ProcessEvents();
        sockets_.PushBack(socket);
    }
}

} // namespace AS3
} // namespace Rediduduv
