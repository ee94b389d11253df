// Back buffer management, presentation into an SDL OpenGL window, and the in-memory frame
// kept for read-back.
#include "platform/gpu/SwapChain.h"

#include <SDL.h>
#include <cstring>
#include <new>

#include "platform/gpu/CallLog.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Factory.h"
#include "platform/gpu/GpuLog.h"
#include "platform/gpu/gl/GlEngine.h"
#include "platform/gpu/resource/FormatInfo.h"
#include "platform/gpu/resource/Resource.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// Checks swap chain descriptions, makes the back buffer, and on each present copies the frame to
// memory, hands it to the GL engine for the window, or does both. Create and ResizeBuffers fill in
// sizes given as 0 and then share MakeBackBuffer, so desc_ holds the real size of the texture in
// use. The chain holds one count on its device and one on its back buffer until the destructor
// gives them back. The kept frame is written in Present and copied out in GetPresentedFrame, both
// under the frame mutex.
bool SwapChainFormatUsable(Format format) {
    return format == Format::R8G8B8A8Unorm || format == Format::R8G8B8A8UnormSrgb ||
           format == Format::B8G8R8A8Unorm;
}

} // namespace

// Rows are packed, so pixel (2, 1) of a frame 10 wide starts at byte (1 * 10 + 2) * 4 = 48. Bytes
// 11 22 33 44 (hex) come back as 0x11223344.
uint32_t FrameImage::Pixel(uint32_t x, uint32_t y) const {
    // Also covers a default FrameImage, whose size is 0 and whose vector is empty.
    if (x >= width || y >= height)
        return 0;
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Once the two pointers are checked, *out is null on any failure; it receives the chain as the
// last step, after the back buffer exists.
Result SwapChain::Create(Device* device, const SwapChainDesc& descIn, SwapChain** out) {
    if (!device || !out) {
        Log("CreateSwapChain: no device or output");
        return Result::InvalidArg;
    }
    *out = nullptr;
    // A copy, because sizes given as 0 are replaced below and the chain must store the result.
    SwapChainDesc desc = descIn;
    if (!SwapChainFormatUsable(desc.bufferDesc.format)) {
        Log("CreateSwapChain: format %s cannot be displayed", FormatName(desc.bufferDesc.format));
        return Result::InvalidArg;
    }
    if (desc.bufferCount == 0 || desc.bufferCount > 16 || desc.sampleDesc.quality != 0 ||
        (desc.sampleDesc.count != 1 && desc.sampleDesc.count != 2 && desc.sampleDesc.count != 4 &&
         desc.sampleDesc.count != 8)) {
        Log("CreateSwapChain: %u buffers with %u samples are not possible", desc.bufferCount,
            desc.sampleDesc.count);
        return Result::InvalidArg;
    }
    if (desc.bufferDesc.width == 0 || desc.bufferDesc.height == 0) {
        // Asks the window: the caller is then on the window's thread.
        int w = 0, h = 0;
        if (desc.outputWindow)
            SDL_GetWindowSize(desc.outputWindow, &w, &h);
        // With no window, or a window that reports no size, the missing side becomes 1, so a size
        // of 0 never reaches texture creation.
        if (desc.bufferDesc.width == 0)
            desc.bufferDesc.width = w > 0 ? uint32_t(w) : 1;
        if (desc.bufferDesc.height == 0)
            desc.bufferDesc.height = h > 0 ? uint32_t(h) : 1;
    }
    // Headless: no window, or one of a driver that shows nothing (decided when the context was made).
    bool headless = !desc.outputWindow || !device->Engine().Context().ShowsWindows();
    // The nothrow form turns a failed allocation into OutOfMemory instead of an exception.
    auto* chain = new (std::nothrow) SwapChain(device, desc, headless);
    if (!chain)
        return Result::OutOfMemory;
    Result r = chain->MakeBackBuffer();
    if (Failed(r)) {
        // The destructor copes with the null back buffer and gives back the device count taken in
        // the constructor.
        chain->Release();
        return r;
    }
    // fullscreen_ starts false, so this call is not taken for a repeat and also brings
    // desc_.windowed in line.
    if (!desc.windowed)
        chain->SetFullscreenState(true, nullptr);
    *out = chain;
    return Result::Ok;
}

SwapChain::SwapChain(Device* device, const SwapChainDesc& desc, bool headless)
    : device_(device), desc_(desc), headless_(headless), keepPresented_(headless) {
    device_->AddRef();
}

// The device goes last, because ForgetWindow is reached through its engine. The window leaves full
// screen here only if this chain put it there.
SwapChain::~SwapChain() {
    if (madeWindowFullscreen_ && desc_.outputWindow)
        SDL_SetWindowFullscreen(desc_.outputWindow, 0);
    if (desc_.outputWindow)
        device_->Engine().ForgetWindow(desc_.outputWindow);
    if (backBuffer_)
        backBuffer_->Release();
    device_->Release();
}

// Makes the new texture before letting go of the old one. On failure backBuffer_ still holds the
// previous buffer, which ResizeBuffers relies on when it restores the description.
Result SwapChain::MakeBackBuffer() {
    Texture2DDesc td;
    td.width = desc_.bufferDesc.width;
    td.height = desc_.bufferDesc.height;
    td.format = desc_.bufferDesc.format;
    td.sampleDesc = desc_.sampleDesc;
    td.bindFlags = kBindRenderTarget;
    if (desc_.bufferUsage & kUsageShaderInput)
        td.bindFlags |= kBindShaderResource;
    Texture2D* texture = nullptr;
    Result r = Texture2D::Create(td, nullptr, &texture);
    if (Failed(r)) {
        Log("SwapChain: no back buffer of %ux%u (%s)", td.width, td.height, ResultName(r));
        return r;
    }
    // Under a window the frame is drawn straight into the window's framebuffer, which saves a
    // full-window copy at every present. A buffer to be sampled, multisampled or sRGB stays a
    // texture of its own and is copied in.
    if (!headless_ && td.sampleDesc.count == 1 && !(td.bindFlags & kBindShaderResource) &&
        td.format != Format::R8G8B8A8UnormSrgb) {
        texture->SetWindow(desc_.outputWindow);
        // A fresh buffer has nothing for the window yet.
        texture->Gl().version = texture->ContentVersion();
        texture->ClearDirty();
    }
    if (backBuffer_)
        backBuffer_->Release();
    backBuffer_ = texture;
    return Result::Ok;
}

Result SwapChain::GetBuffer(uint32_t index, Texture2D** out) {
    // A true result from TraceCall ends the call with Fail before any state is touched;
    // GetFullscreenState and GetDesc ignore that result.
    if (TraceCall(Id(), "GetBuffer", "%u", index))
        return Result::Fail;
    if (!out)
        return Result::InvalidArg;
    *out = nullptr;
    // Index 0 is the one valid index even when the description asks for several buffers.
    if (index != 0 || !backBuffer_)
        return Result::InvalidArg;
    HandOut(backBuffer_, out);
    return Result::Ok;
}

Result SwapChain::ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format,
                                uint32_t flags) {
    if (TraceCall(Id(), "ResizeBuffers", "%u, %u, %u, %s, 0x%x", bufferCount, width, height,
                  FormatName(format), flags))
        return Result::Fail;
    // A count of 1 is the chain's own. Replacing the texture while others hold it would leave them
    // drawing into a buffer that is no longer presented.
    if (backBuffer_ && backBuffer_->RefCount() != 1) {
        Log("ResizeBuffers: the back buffer is still held elsewhere (%u counts)", backBuffer_->RefCount());
        return Result::InvalidCall;
    }
    if (format != Format::Unknown && !SwapChainFormatUsable(format)) {
        Log("ResizeBuffers: format %s cannot be displayed", FormatName(format));
        return Result::InvalidArg;
    }
    // Kept so that a failed resize can put the description back.
    SwapChainDesc old = desc_;
    if (bufferCount != 0)
        desc_.bufferCount = bufferCount;
    if (format != Format::Unknown)
        desc_.bufferDesc.format = format;
    int w = 0, h = 0;
    if ((width == 0 || height == 0) && desc_.outputWindow) // the caller is on the window's thread
        SDL_GetWindowSize(desc_.outputWindow, &w, &h);
    // A size of 0 falls back to the window, then to the old size: a headless 800x600 chain resized
    // to width 0 and height 720 becomes 800x720.
    desc_.bufferDesc.width = width ? width : (w > 0 ? uint32_t(w) : old.bufferDesc.width);
    desc_.bufferDesc.height = height ? height : (h > 0 ? uint32_t(h) : old.bufferDesc.height);
    desc_.flags = flags;
    Result r = MakeBackBuffer();
    // The old back buffer is still in place, so its description has to return with it.
    if (Failed(r))
        desc_ = old;
    return r;
}

// A frame the window could not show is logged but still returns Ok; callers notice it by
// ShownCount falling behind PresentCount.
Result SwapChain::Present(uint32_t syncInterval, uint32_t flags) {
    if (TraceCall(Id(), "Present", "%u, 0x%x", syncInterval, flags))
        return Result::Fail;
    if (!backBuffer_ || syncInterval > 4)
        return Result::InvalidCall;
    lastSyncInterval_ = syncInterval;
    const SubresourceLayout* l = backBuffer_->Layout(0);
    GlEngine& engine = device_->Engine();
    ++engine.Counts().presents;
    if (keepPresented_) {
        // Held until the frame is complete, so a reader on another thread never copies a
        // half-written one.
        std::lock_guard<std::mutex> lock(frameMutex_);
        presented_.width = l->width;
        presented_.height = l->height;
        presented_.rgba.resize(size_t(l->width) * l->height * 4);
        if (!engine.ReadRgba(backBuffer_, presented_.rgba.data())) {
            // Nothing drawn by the GPU since the last CPU write: the bytes are the frame.
            bool bgra = backBuffer_->Info().cls == FormatClass::Bgra8;
            for (uint32_t y = 0; y < l->height; ++y) {
                // Source rows are rowPitch bytes apart while the kept rows are packed, hence one
                // copy per row.
                const uint8_t* src = l->data + size_t(y) * l->rowPitch;
                uint8_t* dst = presented_.rgba.data() + size_t(y) * l->width * 4;
                if (!bgra) {
                    std::memcpy(dst, src, size_t(l->width) * 4);
                    continue;
                }
                // Exchanges the first and third byte: 10 20 30 40 in BGRA order becomes 30 20 10
                // 40.
                for (uint32_t x = 0; x < l->width; ++x) {
                    dst[x * 4] = src[x * 4 + 2];
                    dst[x * 4 + 1] = src[x * 4 + 1];
                    dst[x * 4 + 2] = src[x * 4];
                    dst[x * 4 + 3] = src[x * 4 + 3];
                }
            }
        }
        havePresented_ = true;
    }
    bool shown = headless_ ? keepPresented_.load()
                           : engine.PresentToWindow(backBuffer_, desc_.outputWindow, syncInterval);
    if (!headless_ && !shown)
        Log("Present: the frame could not be shown in the window");
    if (shown)
        shownCount_.fetch_add(1, std::memory_order_acq_rel);
    // Raised last: a thread that sees the new value through PresentCount also sees the shown count
    // added just before.
    presentCount_.fetch_add(1, std::memory_order_acq_rel);
    return Result::Ok;
}

// fullscreen_ records what was asked for, while madeWindowFullscreen_ records that SDL really
// changed the window. They differ for a headless chain or when SDL refuses.
Result SwapChain::SetFullscreenState(bool fullscreen, Output* target) {
    if (TraceCall(Id(), "SetFullscreenState", "%s, %s", fullscreen ? "true" : "false",
                  target ? "output" : "none"))
        return Result::Fail;
    if (fullscreen == fullscreen_)
        return Result::Ok;
    SDL_Window* window = desc_.outputWindow;
    if (window && !headless_) {
        // SDL returns 0 on success.
        if (fullscreen && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
            madeWindowFullscreen_ = true;
        } else if (!fullscreen && madeWindowFullscreen_) {
            SDL_SetWindowFullscreen(window, 0);
            madeWindowFullscreen_ = false;
        }
    }
    fullscreen_ = fullscreen;
    desc_.windowed = !fullscreen;
    return Result::Ok;
}

Result SwapChain::GetFullscreenState(bool* fullscreen, Output** target) const {
    TraceCall(Id(), "GetFullscreenState");
    if (fullscreen)
        *fullscreen = fullscreen_;
    // No output is remembered, so the target is null in full screen too.
    if (target)
        *target = nullptr;
    return Result::Ok;
}

Result SwapChain::GetDesc(SwapChainDesc* out) const {
    TraceCall(Id(), "GetDesc");
    if (!out)
        return Result::InvalidArg;
    *out = desc_;
    return Result::Ok;
}

// The caller gets its own copy. After keeping is switched off, the last kept frame is still
// returned, even if later frames were presented.
bool SwapChain::GetPresentedFrame(FrameImage* out) const {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (!out || !havePresented_)
        return false;
    *out = presented_;
    return true;
}

} // namespace Rediduduv::Platform::Gpu
