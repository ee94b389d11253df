// Told of a render context's captures, shutdown and passed values; a drawable image attaches
// one to its parent movie's context to drive its own nested context. Each notification runs on
// the thread of the operation that triggers it.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"

namespace Rediduduv {
namespace Render {

namespace ContextImpl {
class RenderNotify;
}

class ContextCaptureListener : public RefCountBase<ContextCaptureListener, 69> {
public:
    // Advance thread, inside Context::Capture.
    virtual void OnCapture() {}
    // Render thread, when a snapshot was taken (or the display released at shutdown).
    virtual void OnNextCapture(ContextImpl::RenderNotify* notify) { (void)notify; }
    virtual void OnShutdown(bool wait) { (void)wait; }
    virtual void OnValue(uint32_t value) { (void)value; }
};

} // namespace Render
} // namespace Rediduduv
