// The way a drawn frame reaches the window. Every SDL window and X11 call belongs to the thread
// that pumps the messages; the render thread only presents into its swap chain (which keeps
// the frame in memory) and posts the frame here, and the message thread shows the newest one.
// Threads: Post on the render thread, Show on the message thread; a mutex guards the frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/gpu/SwapChain.h"

namespace Rediduduv::Platform {

class NativeWindow;

class WindowFrameHandoff {
public:
    // Render thread, after a present: takes the swap chain's presented frame.
    void Post(const Gpu::SwapChain& swapChain);
    // Message thread: shows the newest frame posted since the last call; false when none came
    // or the window could not take it.
    bool Show(NativeWindow& window);

    uint64_t GetPostedCount() const { return posted_.load(std::memory_order_acquire); }
    uint64_t GetShownCount() const { return shown_; }

private:
    std::mutex mutex_;
    Gpu::FrameImage pending_; // the newest posted frame
    Gpu::FrameImage showing_; // the message thread's, swapped with pending_
    std::atomic<bool> fresh_{false};
    std::atomic<uint64_t> posted_{0};
    uint64_t shown_ = 0;
};

} // namespace Rediduduv::Platform
