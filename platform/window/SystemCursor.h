// The system mouse pointer: its shape (arrow, hand, text beam) and whether it shows over
// the window. Main thread only.
#pragma once

#include <cstdint>

namespace Rediduduv::Platform {

enum class CursorShape : int32_t { None = 0, Arrow = 1, Hand = 2, IBeam = 3 };

class SystemCursor {
public:
    // None hides the pointer. The shapes are made on first use and kept.
    static void SetShape(CursorShape shape);
    static void Show(bool visible);
    static bool IsShown();
    // Frees the shapes; call before the video system stops.
    static void FreeShapes();
};

} // namespace Rediduduv::Platform
