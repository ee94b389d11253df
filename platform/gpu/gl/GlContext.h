// The OpenGL context under the device: an OpenGL 3.3 core context with ARB_clip_control,
// made through SDL (a hidden window of the current video driver; SDL's "offscreen" driver
// when there is no display), with entry points through libepoxy.
//
// Threads: Create (and the destructor) call SDL's video API, so they belong to the thread that
// owns the windows (the message thread); Create leaves the context current nowhere. The context
// is current on one thread only, the render thread. The first thread that does GL work through
// the device takes it (Acquire); every later GL call must come from that thread, and Acquire
// refuses (false, one log line) on any other, until the owner lets go (Release). The owner
// calls only SDL_GL_MakeCurrent, SDL_GL_SetSwapInterval and SDL_GL_SwapWindow. Objects that
// die on other threads hand their GL names to DeleteLater; the owner frees them at its next
// Acquire.
#pragma once

#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDL_Window;

namespace Rediduduv::Platform::Gpu {

class GlContext {
public:
    // software: Mesa's rasteriser (LIBGL_ALWAYS_SOFTWARE) instead of the default driver.
    // Null with `why` filled when no usable context can be made.
    static std::unique_ptr<GlContext> Create(bool software, std::string* why);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Makes the context current on the calling thread if no other thread owns it.
    bool Acquire();
    // Whether the calling thread holds the context now (takes nothing).
    bool IsCurrent() const;
    // The owner lets go: pending deletes are done, the work is flushed and the context is no
    // longer current anywhere, so that another thread may take it (the one that tears the device
    // down). Nothing on other threads.
    void Release();
    // Asks SDL for the framebuffer attributes of the device's context, so that an OpenGL window
    // made after this call (on the window's thread) takes the context unchanged.
    static void SetWindowAttributes();
    // Presents through `window` (made with SDL_WINDOW_OPENGL): draws on its default framebuffer.
    bool BindWindow(SDL_Window* window);
    // Back to the context's own hidden window (before an output window goes away).
    void UnbindWindow(SDL_Window* window);
    SDL_Window* HiddenWindow() const { return hidden_; }
    // Whether windows of the video driver show what is drawn (not SDL's dummy or offscreen).
    bool ShowsWindows() const { return showsWindows_; }

    uint64_t Serial() const { return serial_; }
    const std::string& RendererName() const { return renderer_; }
    const std::string& VendorName() const { return vendor_; }
    bool HasS3tc() const { return s3tc_; }
    bool HasBptc() const { return bptc_; }
    // glClearTexImage: a texture's store is zeroed by the driver, without bytes sent.
    bool HasClearTexture() const { return clearTexture_; }
    bool IsSoftware() const { return software_; }

    // A thread that drew is about to end: any context still current on it is let go, and the GL
    // libraries' state of the thread is freed now (eglReleaseThread, when libEGL is loaded). The
    // libraries free a thread's state when it exits, and also every thread's state when the
    // process exits: a thread still exiting then would free it a second time.
    static void ReleaseThreadState();

    enum class NameKind : uint8_t { Buffer, Texture, Sampler, Program, Shader, Framebuffer, Sync };
    // Queues a name of the context `serial` for deletion on its owner thread; safe from any
    // thread, also after that context is gone (the name is then dropped).
    static void DeleteLater(uint64_t serial, NameKind kind, uintptr_t name);

private:
    GlContext() = default;
    void DrainDeletes();

    SDL_Window* hidden_ = nullptr;
    void* context_ = nullptr;           // SDL_GLContext
    SDL_Window* boundWindow_ = nullptr; // guarded by ownerMutex_
    std::atomic<bool> windowGone_{false};
    bool ownsVideo_ = false;
    uint64_t serial_ = 0;
    std::mutex ownerMutex_;
    std::thread::id owner_;
    bool warnedThread_ = false;
    std::string renderer_, vendor_;
    bool s3tc_ = false, bptc_ = false, clearTexture_ = false, software_ = false;
    bool showsWindows_ = false;
};

} // namespace Rediduduv::Platform::Gpu
