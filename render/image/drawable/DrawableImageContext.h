// DrawableImageContext: one per movie, made with its first drawable image. It owns the command
// queue and follows the movie's render context: captures close the recorded pages, the render
// thread's capture pass runs them, and shutdown flushes or discards them.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/thread/Lock.h"
#include "render/context/ContextCaptureListener.h"
#include "render/context/ThreadCommandQueue.h"

namespace Rediduduv {
namespace Render {

class Context;
class DrawableImageQueue;
class TreeRoot;

// Made on the advance thread; OnCapture runs there, OnNextCapture on the render thread.
class DrawableImageContext : public ContextCaptureListener {
public:
    // movieContext may be null (no change flag to raise); renderQueue null runs everything on
    // the caller's thread. Registers itself as a capture listener of movieContext.
    DrawableImageContext(Context* movieContext, ThreadCommandQueue* renderQueue);
    ~DrawableImageContext() override;

    DrawableImageQueue* GetQueue() const { return queue_.Get(); }
    Context* GetMovieContext() const { return movieContext_; }
    // The context's own render context, where the trees that draw commands render live; null
    // after shutdown or when it could not be made.
    Context* GetRenderContext() const { return renderContext_; }
    // Render thread: applies every pending capture of the own render context to notify.
    void ApplyCaptures(ContextImpl::RenderNotify* notify);
    // Takes over a reference to a drawn root; released at the next capture (advance thread).
    void AddDrawRoot(TreeRoot* root);
    void ReleaseDrawRoots();
    size_t GetDrawRootCount() const;
    // The render queue's interfaces, each non-null override replacing the reported member.
    void GetRenderInterfaces(RenderInterfaces* out) const;
    void SetInterfaceOverrides(const RenderInterfaces& overrides);
    // Makes the movie capture again so that the render thread services the queue.
    void MarkChanged();
    // Script's switch of the blocking bitmap calls (advance thread); nothing in the drawing
    // code depends on it.
    bool IsNonBlocking() const { return nonBlocking_; }
    void SetNonBlocking(bool on) { nonBlocking_ = on; }

    void OnCapture() override;
    void OnNextCapture(ContextImpl::RenderNotify* notify) override;
    void OnShutdown(bool wait) override;
    // Flushes (wait) or discards what is recorded and stops following the movie's context.
    void Shutdown(bool wait);

private:
    void DestroyRenderContext();

    Context* movieContext_;
    Context* renderContext_ = nullptr;
    mutable Lock drawRootLock_;
    Array<TreeRoot*> drawRoots_;
    ThreadCommandQueue* renderQueue_;
    Ptr<DrawableImageQueue> queue_;
    bool shutDown_ = false;
    bool nonBlocking_ = false;
};

} // namespace Render
} // namespace Rediduduv
