// The movie root's housekeeping for the host: cursor changes handed on, and the action queue
// given back to its pool.
#include "as3/vm/root/AS3MovieRoot.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

const char* MovieRoot::GetCursorName(int32_t cursor) {
    switch (cursor) {
    case 0:
        return "arrow";
    case 1:
        return "hand";
    case 2:
        return "ibeam";
    case 3:
        return "button";
    default:
        return "auto";
    }
}

void MovieRoot::OnMouseCursorChange(uint32_t mouseIndex, int32_t cursor) {
    // Script hears of cursor changes only through the player extensions' event, which this
    // machine does not offer yet: the host takes every change.
    if (movie_)
        movie_->SendUserEvent(kUserEventMouseCursor, mouseIndex, uint32_t(cursor));
}

void MovieRoot::ReleaseActionQueue() {
    if (queue_)
        queue_->Clear();
}

} // namespace AS3
} // namespace Rediduduv
