// FxRenderThread: the platform render thread drawing every movie with the user matrix.
#include "app/render/FxRenderThread.h"

#include "render/hal/HAL.h"

namespace Rediduduv {

FxRenderThread::FxRenderThread(uint32_t mode, const WatchdogHooks* watchdogHooks)
    : RenderThread(mode, watchdogHooks) {}

FxRenderThread::~FxRenderThread() = default;

void FxRenderThread::DrawFrame() {
    RenderThread::DrawFrame();
}

void FxRenderThread::DrawDisplayHandle(DisplayEntry& entry, const Render::Viewport& viewport, bool captured) {
    if (!entry.handle || !hal_)
        return;
    // Every movie is drawn with the same user matrix; the base takes the snapshot and draws the
    // tree (inside the window's viewport when the root has none of its own).
    hal_->SetUserMatrix(userMatrix_);
    RenderThread::DrawDisplayHandle(entry, viewport, captured);
}

int32_t FxRenderThread::PreDrawWindowHook1(DisplayWindow& window) {
    return RenderThread::PreDrawWindowHook1(window);
}

int32_t FxRenderThread::PreDrawWindowHook2(DisplayWindow& window) {
    return RenderThread::PreDrawWindowHook2(window);
}

int32_t FxRenderThread::PreDrawWindowHook3(DisplayWindow& window) {
    return RenderThread::PreDrawWindowHook3(window);
}

} // namespace Rediduduv
