// The Key and Mouse objects: the keyboard states of the movie, the last-key records, and the
// cursor shown or hidden through the host's user-event handler. Both are broadcasters. Script
// thread only.
#pragma once

#include <cstdint>

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"

namespace Rediduduv {
namespace AS2 {

// What scripts reach as Key: a plain object with the last key of each controller index.
class KeyObject : public Object {
public:
    static constexpr int32_t kRecords = 16;
    struct LastKey {
        int32_t keyCode = 0;
        uint8_t ascii = 0;
    };
    using Object::Object;
    // Nothing in this system fills them yet: they read 0 until key events are handled.
    LastKey lastKeys[kRecords];
};

// Enter Key and Mouse on the global object, each built on first use.
bool RegisterKeyAndMouse(GlobalContext* global);
FunctionRef RegisterKeyObject(GlobalContext* global);
FunctionRef RegisterMouseObject(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
