// SystemCursorManager over the platform's system cursor.
#include "app/services/SystemCursorManager.h"

#include "platform/window/SystemCursor.h"

namespace Rediduduv::Platform {

// Reduces the public fields to one decision, hidden or a shape from 1 to 3, and calls the system
// only where that differs from visible_ and shownType_; force skips just the shape comparison.
void SystemCursorManager::Update(bool force) {
    bool shown = !inClient || (enabled && !hideInClient && cursorType != kCursorNone);
    if (!shown) {
        if (visible_ || shownType_ != kCursorNone) {
            SystemCursor::Show(false);
            visible_ = false;
        }
        shownType_ = kCursorNone;
        return;
    }
    if (!visible_) {
        SystemCursor::Show(true);
        visible_ = true;
    }
    int32_t wanted = inClient ? cursorType : kCursorArrow;
    if (wanted < kCursorArrow || wanted > kCursorIBeam)
        wanted = kCursorArrow;
    if (wanted == shownType_ && !force)
        return;
    shownType_ = wanted;
    // Outside, the arrow is only remembered: coming back with cursorType 2 differs from that 1 and
    // sets the hand.
    if (inClient)
        SystemCursor::SetShape(CursorShape(wanted));
}

} // namespace Rediduduv::Platform
