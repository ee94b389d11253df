// One record of a script socket's command queue: what the worker thread tells the game thread
// (0 connection lost, 1 connected, 3 bytes arrived with their count, 4 the connection could not
// be made or its unread input overflowed, with its text). Made on the worker,
// released on either thread (atomic count).
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace AS3 {

class AS3SocketCommand : public RefCountBase<AS3SocketCommand, kStatGeneral> {
public:
    enum Type : int32_t { kClose = 0, kConnect = 1, kData = 3, kConnectError = 4 };

    explicit AS3SocketCommand(int32_t type) : type(type) {}

    int32_t type;
    Array<int32_t> values;
    String text;
};

} // namespace AS3
} // namespace Rediduduv
