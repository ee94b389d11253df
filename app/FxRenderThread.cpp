// FxRenderThread: the platform render thread drawing every movie with the user matrix.
#include "app/FxRenderThread.h"

#include "render/HAL.h"
#include "render/TreeRoot.h"

namespace Rediduduv {

FxRenderThread::FxRenderThread(uint32_t mode, const WatchdogHooks* watchdogHooks)
    : RenderThread(mode, watchdogHooks) {}

FxRenderThread::~FxRenderThread() = default;

void FxRenderThread::DrawFrame() {
    RenderThread::DrawFrame();
}

void FxRenderThread::DrawDisplayHandle(DisplayEntry& entry, const Render::Viewport& viewport, bool captured) {
    (void)viewport;
    if (!entry.handle || !hal_)
        return;
    if (!captured && !entry.handle->NextCapture(hal_->GetRenderNotify()))
        return;
    if (!entry.handle->GetRoot())
        return;
    // Every movie is drawn with the same user matrix. The tree itself is drawn by the HAL's
    // tree cache, which joins the HAL later.
    hal_->SetUserMatrix(userMatrix_);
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
