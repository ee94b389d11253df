// The game application's render thread: the platform render thread plus one user matrix that
// every movie is drawn with (the application's zoom and pan). Render thread, except the
// construction; the user matrix is written and read only by commands on the render thread.
#pragma once

#include <cstdint>

#include "app/render/RenderThread.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {

class FxRenderThread : public Platform::RenderThread {
public:
    explicit FxRenderThread(uint32_t mode, const WatchdogHooks* watchdogHooks = nullptr);
    ~FxRenderThread() override;

    void DrawFrame() override;
    void DrawDisplayHandle(DisplayEntry& entry, const Render::Viewport& viewport, bool captured) override;
    int32_t PreDrawWindowHook1(DisplayWindow& window) override;
    int32_t PreDrawWindowHook2(DisplayWindow& window) override;
    int32_t PreDrawWindowHook3(DisplayWindow& window) override;

    // Command (render thread).
    void SetUserMatrix(const Render::Matrix2x4& matrix) { userMatrix_ = matrix; }
    const Render::Matrix2x4& GetUserMatrix() const { return userMatrix_; }

private:
    Render::Matrix2x4 userMatrix_;
};

} // namespace Rediduduv
