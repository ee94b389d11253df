// System cursors over SDL; a shape SDL cannot make leaves the current one in place.
#include "platform/window/SystemCursor.h"

#include <SDL.h>

#include "platform/window/VideoSystem.h"

namespace Rediduduv::Platform {

namespace {

// Cursors are cached here by CursorShape value: SetShape asks SystemCursorFor, which fills a slot
// on first use, and FreeShapes empties them all. Slot 0 stays null because None is handled by
// hiding the pointer.
SDL_Cursor* systemCursorShapes[4] = {};

SDL_Cursor* SystemCursorFor(CursorShape shape) {
    int index = int(shape);
    if (index <= 0 || index > 3)
        return nullptr;
    if (!systemCursorShapes[index]) {
        static const SDL_SystemCursor kIds[4] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_ARROW,
                                                 SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_IBEAM};
        // A failed creation leaves the slot null, so the next request tries again.
        systemCursorShapes[index] = SDL_CreateSystemCursor(kIds[index]);
    }
    return systemCursorShapes[index];
}

} // namespace

// Choosing a shape does not undo an earlier None; the pointer stays hidden until Show(true).
void SystemCursor::SetShape(CursorShape shape) {
    if (!VideoSystem::IsStarted())
        return;
    if (shape == CursorShape::None) {
        Show(false);
        return;
    }
    if (SDL_Cursor* cursor = SystemCursorFor(shape))
        SDL_SetCursor(cursor);
}

void SystemCursor::Show(bool visible) {
    if (VideoSystem::IsStarted())
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool SystemCursor::IsShown() {
    return VideoSystem::IsStarted() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void SystemCursor::FreeShapes() {
    for (SDL_Cursor*& cursor : systemCursorShapes) {
        if (cursor) {
            SDL_FreeCursor(cursor);
            // Nulling the slot lets a later SetShape create the cursor anew.
            cursor = nullptr;
        }
    }
}

} // namespace Rediduduv::Platform
