// WindowFrameHandoff: the render thread's frame handed to the message thread's window.
#include "app/WindowFrameHandoff.h"

#include <utility>

#include "platform/window/NativeWindow.h"

namespace Rediduduv::Platform {

void WindowFrameHandoff::Post(const Gpu::SwapChain& swapChain) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The copy reuses pending_'s memory once the frame size settles.
    if (!swapChain.GetPresentedFrame(&pending_))
        return;
    fresh_.store(true, std::memory_order_release);
    posted_.fetch_add(1, std::memory_order_acq_rel);
}

bool WindowFrameHandoff::Show(NativeWindow& window) {
    if (!fresh_.load(std::memory_order_acquire))
        return false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::swap(pending_, showing_);
        fresh_.store(false, std::memory_order_relaxed);
    }
    if (!window.ShowFrame(showing_.rgba.data(), showing_.width, showing_.height))
        return false;
    ++shown_;
    return true;
}

} // namespace Rediduduv::Platform
