// The swap chain: the back buffer the renderer draws into (an OpenGL texture behind a
// framebuffer object) and its presentation. With a window (made with SDL_WINDOW_OPENGL, under
// a real video driver) Present draws the back buffer into the window and swaps; headless (no
// window, or SDL's dummy or offscreen driver) it keeps the frame in memory. Either way the last
// presented frame can be read back for tests and screenshots. A windowed back buffer is drawn in
// the window's own framebuffer (Texture2D::Window), so presenting it is only the swap.
// Threads: presenting happens on the render thread, which then calls SDL only for the context
// (make current, swap interval, swap). Creation, resizing and full-screen changes that would ask
// or change the window (0 sizes, SetFullscreenState) belong to the window's thread; callers on
// other threads give sizes. The read-back may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"

struct SDL_Window;

namespace Rediduduv::Platform::Gpu {

class Device;
class Output;
class Texture2D;

struct SwapChainDesc {
    ModeDesc bufferDesc; // width/height 0: the window's size
    SampleDesc sampleDesc;
    uint32_t bufferUsage = kUsageRenderTargetOutput;
    uint32_t bufferCount = 1;
    SDL_Window* outputWindow = nullptr; // null: headless
    bool windowed = true;
    SwapEffect swapEffect = SwapEffect::Discard;
    uint32_t flags = 0;
};

// A frame as 8-bit RGBA rows (width x 4 bytes each, no padding).
struct FrameImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    // The pixel at (x, y) as 0xRRGGBBAA; 0 outside the frame.
    uint32_t Pixel(uint32_t x, uint32_t y) const;
};

class SwapChain : public Object {
public:
    // Only buffer 0 exists; the caller gets a count on it.
    Result GetBuffer(uint32_t index, Texture2D** out);
    // Fails with InvalidCall while anything but the swap chain holds the back buffer (views included).
    // 0 keeps the buffer count, 0 width/height take the window's size, Unknown keeps the format.
    Result ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format,
                         uint32_t flags);
    Result Present(uint32_t syncInterval, uint32_t flags);
    Result SetFullscreenState(bool fullscreen, Output* target);
    Result GetFullscreenState(bool* fullscreen, Output** target) const;
    Result GetDesc(SwapChainDesc* out) const;

    // The last presented frame; false before the first Present (or when not kept).
    bool GetPresentedFrame(FrameImage* out) const;
    // Headless swap chains keep every presented frame; windowed ones only when asked.
    void SetKeepPresentedFrame(bool keep) { keepPresented_ = keep; }
    bool IsHeadless() const { return headless_; }
    uint64_t PresentCount() const { return presentCount_.load(std::memory_order_acquire); }
    // Presents whose frame reached its place: swapped into the window, or (headless) kept.
    uint64_t ShownCount() const { return shownCount_.load(std::memory_order_acquire); }
    uint32_t LastSyncInterval() const { return lastSyncInterval_; }

private:
    friend class Factory;
    static Result Create(Device* device, const SwapChainDesc& desc, SwapChain** out);
    SwapChain(Device* device, const SwapChainDesc& desc, bool headless);
    ~SwapChain() override;
    Result MakeBackBuffer();

    Device* device_; // counted
    SwapChainDesc desc_;
    bool headless_;
    bool fullscreen_ = false;
    bool madeWindowFullscreen_ = false;
    Texture2D* backBuffer_ = nullptr; // counted
    std::atomic<bool> keepPresented_;
    mutable std::mutex frameMutex_;
    FrameImage presented_;
    bool havePresented_ = false;
    std::atomic<uint64_t> presentCount_{0};
    std::atomic<uint64_t> shownCount_{0};
    uint32_t lastSyncInterval_ = 0;
};

} // namespace Rediduduv::Platform::Gpu
