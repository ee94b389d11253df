// Context creation through SDL, the owner-thread rule and deferred deletion of GL names.
#include "platform/gpu/gl/GlContext.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/gpu/GpuLog.h"
#include "platform/sys/SysAlloc.h"

namespace Rediduduv::Platform::Gpu {

namespace {

// Makes an OpenGL context on a hidden SDL window, lets one thread at a time own it, and defers
// deletion of GL names that other threads give up. Acquire is the gate: it takes ownership under
// ownerMutex_, makes the context current and drains the names queued for it; Release undoes that
// so another thread can take over. Contexts are told apart by a serial counted from 1, which stays
// meaningful after the context is gone, while glCurrentContext remembers per thread which context
// is held. Create leaves the context unowned, so GL work must begin with Acquire.
std::atomic<uint64_t> glContextSerials{0};
// Mirrors what was last made current on this thread. Code that calls SDL_GL_MakeCurrent must keep
// it in step, since Acquire's fast path goes by it without asking SDL.
thread_local GlContext* glCurrentContext = nullptr;

// Holds the serial and not a pointer, so a record may outlive its context.
struct GlPendingDelete {
    uint64_t serial;
    GlContext::NameKind kind;
    uintptr_t name;
};
std::mutex glPendingMutex;
// Callers hold glPendingMutex for as long as they use the returned list.
std::vector<GlPendingDelete>& GlPending() {
    static std::vector<GlPendingDelete> pending;
    return pending;
}

bool GlHasDisplay() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The owning context must be current. Sync names are pointers, hence the uintptr_t; the other
// kinds fit in a GLuint.
void GlDeleteName(GlContext::NameKind kind, uintptr_t name) {
    GLuint n = static_cast<GLuint>(name);
    switch (kind) {
    case GlContext::NameKind::Buffer:
        glDeleteBuffers(1, &n);
        break;
    case GlContext::NameKind::Texture:
        glDeleteTextures(1, &n);
        break;
    case GlContext::NameKind::Sampler:
        glDeleteSamplers(1, &n);
        break;
    case GlContext::NameKind::Program:
        glDeleteProgram(n);
        break;
    case GlContext::NameKind::Shader:
        glDeleteShader(n);
        break;
    case GlContext::NameKind::Framebuffer:
        glDeleteFramebuffers(1, &n);
        break;
    case GlContext::NameKind::Sync:
        glDeleteSync(reinterpret_cast<GLsync>(name));
        break;
    }
}

} // namespace

// On failure the half-made object is destroyed on return, and the destructor undoes just the steps
// whose fields are set.
std::unique_ptr<GlContext> GlContext::Create(bool software, std::string* why) {
    Platform::KeepFreedMemory();
    std::unique_ptr<GlContext> gl(new GlContext());
    gl->software_ = software;
    if (software)
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // SDL_VideoInit alone leaves the subsystem flag clear; the current driver tells both apart.
    if (!SDL_GetCurrentVideoDriver()) {
        // Headless (tests, CI): SDL's EGL driver needs no display.
        const char* forced = getenv("SDL_VIDEODRIVER");
        // A driver chosen through the environment wins over the offscreen hint, even without a
        // display.
        if (!(forced && *forced) && !GlHasDisplay())
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *why = std::string("no video system: ") + SDL_GetError();
            return nullptr;
        }
        // Video started elsewhere stays up; the destructor quits only what was started here.
        gl->ownsVideo_ = true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    gl->showsWindows_ =
        driver && SDL_strcasecmp(driver, "dummy") != 0 && SDL_strcasecmp(driver, "offscreen") != 0;
    SetWindowAttributes();
    gl->hidden_ = SDL_CreateWindow("gpu", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!gl->hidden_) {
        *why = std::string("no OpenGL window under the \"") + (SDL_GetCurrentVideoDriver() ?: "none") +
               "\" video driver: " + SDL_GetError();
        return nullptr;
    }
    gl->context_ = SDL_GL_CreateContext(gl->hidden_);
    if (!gl->context_) {
        *why = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    // epoxy reports major * 10 + minor, so 33 is 3.3. SDL_GL_CreateContext has left the context
    // current, which these queries need.
    if (epoxy_gl_version() < 33) {
        *why = "OpenGL " + std::to_string(epoxy_gl_version()) + " is older than 3.3";
        return nullptr;
    }
    if (epoxy_gl_version() < 45 && !epoxy_has_gl_extension("GL_ARB_clip_control")) {
        *why = "OpenGL has no clip control (GL_ARB_clip_control)";
        return nullptr;
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    gl->renderer_ = renderer ? renderer : "";
    gl->vendor_ = vendor ? vendor : "";
    gl->s3tc_ = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    gl->bptc_ = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_compression_bptc");
    gl->clearTexture_ = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture");
    // Puts row 0 at the top and depth in 0 to 1. GlEngine::UseWindowOrigin changes the origin
    // later, while it draws into a window.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Rows are taken as tightly packed; with GL's default of 4, a row of three 1-byte texels would
    // be read as 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        *why = "OpenGL set-up failed (error 0x" + std::to_string(error) + ")";
        return nullptr;
    }
    gl->serial_ = ++glContextSerials;
    // Free for whichever thread draws first.
    SDL_GL_MakeCurrent(gl->hidden_, nullptr);
    return gl;
}

void GlContext::SetWindowAttributes() {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A swap chain's back buffer is drawn straight into its window, with the window's own depth
    // and stencil buffer in place of the device's.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// GL names go first, then the context, then its window and the video system, as the earlier steps
// need what the later ones destroy.
GlContext::~GlContext() {
    if (context_) {
        // GL calls need the context current here; on another thread's context they would crash.
        if (SDL_GL_MakeCurrent(hidden_, context_) == 0) {
            glCurrentContext = this;
            DrainDeletes();
            SDL_GL_MakeCurrent(hidden_, nullptr);
        }
        SDL_GL_DeleteContext(context_);
    }
    {
        // Drops records that could not be drained or came in since; no later context gets this
        // serial.
        std::lock_guard<std::mutex> lock(glPendingMutex);
        auto& pending = GlPending();
        std::erase_if(pending, [&](const GlPendingDelete& p) { return p.serial == serial_; });
    }
    if (glCurrentContext == this)
        glCurrentContext = nullptr;
    if (hidden_)
        SDL_DestroyWindow(hidden_);
    if (ownsVideo_)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GlContext::Acquire() {
    if (glCurrentContext == this) {
        // UnbindWindow on another thread cannot switch this thread's context, so it leaves this
        // flag and the switch happens here.
        if (windowGone_.exchange(false, std::memory_order_acq_rel))
            SDL_GL_MakeCurrent(hidden_, context_);
        DrainDeletes();
        return true;
    }
    std::lock_guard<std::mutex> lock(ownerMutex_);
    std::thread::id self = std::this_thread::get_id();
    if (owner_ != std::thread::id() && owner_ != self) {
        if (!warnedThread_)
            Log("OpenGL: the device's context belongs to its render thread; a call from another thread "
                "is dropped");
        warnedThread_ = true;
        return false;
    }
    // The bound window is kept across a Release, so a new owner continues on it.
    if (SDL_GL_MakeCurrent(boundWindow_ ? boundWindow_ : hidden_, context_) != 0) {
        Log("OpenGL: cannot make the context current: %s", SDL_GetError());
        return false;
    }
    owner_ = self;
    glCurrentContext = this;
    DrainDeletes();
    return true;
}

bool GlContext::IsCurrent() const {
    return glCurrentContext == this;
}

void GlContext::Release() {
    if (glCurrentContext != this)
        return;
    // Both calls need the context current, so they come before it is let go.
    DrainDeletes();
    glFlush();
    std::lock_guard<std::mutex> lock(ownerMutex_);
    SDL_GL_MakeCurrent(boundWindow_ ? boundWindow_ : hidden_, nullptr);
    glCurrentContext = nullptr;
    windowGone_.store(false, std::memory_order_release);
    owner_ = std::thread::id();
    warnedThread_ = false;
}

bool GlContext::BindWindow(SDL_Window* window) {
    // Comes before the lock: Acquire may lock ownerMutex_ itself, and the mutex is not recursive.
    if (!Acquire())
        return false;
    std::lock_guard<std::mutex> lock(ownerMutex_);
    if (boundWindow_ == window)
        return true;
    if (SDL_GL_MakeCurrent(window, context_) != 0) {
        Log("OpenGL: cannot draw into the window: %s", SDL_GetError());
        SDL_GL_MakeCurrent(hidden_, context_);
        return false;
    }
    boundWindow_ = window;
    return true;
}

void GlContext::UnbindWindow(SDL_Window* window) {
    std::lock_guard<std::mutex> lock(ownerMutex_);
    if (boundWindow_ != window)
        return;
    boundWindow_ = nullptr;
    if (glCurrentContext == this)
        SDL_GL_MakeCurrent(hidden_, context_);
    else
        windowGone_.store(true, std::memory_order_release); // the owner switches at its next call
}

void GlContext::ReleaseThreadState() {
    if (glCurrentContext)
        glCurrentContext->Release();
    // A context made current without Acquire is let go as well.
    if (SDL_GL_GetCurrentContext())
        SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
    // Only a library already loaded holds state of this thread: it is not loaded for this.
    if (void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        using ReleaseThread = unsigned (*)();
        if (auto release = reinterpret_cast<ReleaseThread>(dlsym(egl, "eglReleaseThread")))
            release();
        // RTLD_NOLOAD still takes a reference when it finds the library; this gives it back.
        dlclose(egl);
    }
}

void GlContext::DeleteLater(uint64_t serial, NameKind kind, uintptr_t name) {
    if (!serial || !name)
        return;
    // On the thread that holds the context the name goes at once, without the queue.
    if (glCurrentContext && glCurrentContext->serial_ == serial) {
        GlDeleteName(kind, name);
        return;
    }
    std::lock_guard<std::mutex> lock(glPendingMutex);
    GlPending().push_back(GlPendingDelete{serial, kind, name});
}

void GlContext::DrainDeletes() {
    std::vector<GlPendingDelete> mine;
    {
        std::lock_guard<std::mutex> lock(glPendingMutex);
        auto& pending = GlPending();
        if (pending.empty())
            return;
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].serial == serial_) {
                mine.push_back(pending[i]);
                // The last record fills the gap, so i stays put to look at it next. Order is lost,
                // which deletion does not mind.
                pending[i] = pending.back();
                pending.pop_back();
            } else {
                ++i;
            }
        }
    }
    // GL runs after the lock is dropped, so threads calling DeleteLater do not wait for the
    // driver.
    for (const GlPendingDelete& p : mine)
        GlDeleteName(p.kind, p.name);
}

} // namespace Rediduduv::Platform::Gpu
