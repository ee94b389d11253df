// Keeps the system pointer in step with the application's cursor type: hidden, arrow, hand or
// text beam inside the client area, always the arrow outside it. Game thread only.
#pragma once

#include <cstdint>

namespace Rediduduv::Platform {

class SystemCursorManager {
public:
    enum : int32_t { kCursorNone = 0, kCursorArrow = 1, kCursorHand = 2, kCursorIBeam = 3 };

    SystemCursorManager() = default;
    virtual ~SystemCursorManager() = default;

    // Shows, hides or changes the pointer; force sets the shape even when it seems unchanged
    // (the pointer may have been changed by someone else while it was outside).
    virtual void Update(bool force);

    int32_t cursorType = kCursorArrow;
    bool enabled = true;
    bool hideInClient = false;
    bool inClient = true;

    // The shape now set, kCursorNone while hidden.
    int32_t GetShownType() const { return shownType_; }
    bool IsVisible() const { return visible_; }

private:
    int32_t shownType_ = kCursorNone;
    bool visible_ = true;
};

} // namespace Rediduduv::Platform
