// The render thread's command queue as the renderer core sees it: counted commands pushed from
// any thread and executed once each on the render thread (or at once when the render thread
// runs on the caller's thread).
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"

namespace Rediduduv {
namespace Render {

class HAL;
class TextureManager;

class ThreadCommand : public RefCountBase<ThreadCommand, 65> {
public:
    virtual void Execute() = 0;
};

// What the render thread's queue reports about its renderer; all null and 0 when it has none.
struct RenderInterfaces {
    TextureManager* textureManager = nullptr;
    HAL* hal = nullptr;
    uint32_t renderThreadId = 0;
};

class ThreadCommandQueue {
public:
    virtual ~ThreadCommandQueue() = default;
    // The queue holds a reference while the command waits.
    virtual void PushThreadCommand(ThreadCommand* command) = 0;
    virtual void GetRenderInterfaces(RenderInterfaces* out) { *out = RenderInterfaces(); }
};

} // namespace Render
} // namespace Rediduduv
