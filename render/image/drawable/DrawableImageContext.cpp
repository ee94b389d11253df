// DrawableImageContext: the queue's link to the movie's render context and render thread.

#include "render/image/drawable/DrawableImageContext.h"

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Thread.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"
#include "render/image/drawable/DrawableImageQueue.h"

namespace Rediduduv {
namespace Render {

// Drives a command queue from the callbacks of the movie's render context and keeps a second
// render context of its own, built in place in heap memory. OnCapture captures the own context,
// closes the queue's recorded pages and releases the drawn roots. OnNextCapture later applies
// those captures and only then services the queue, so commands run against up-to-date trees. Once
// shutDown_ is set, both capture callbacks do nothing. The root list has its own lock, apart from
// the queue's.
DrawableImageContext::DrawableImageContext(Context* movieContext, ThreadCommandQueue* renderQueue)
    : movieContext_(movieContext), renderQueue_(renderQueue) {
    queue_ = AdoptRef(new DrawableImageQueue(renderQueue));
    if (movieContext_)
        movieContext_->AddCaptureListener(this);
    if (void* memory = Memory::Alloc(sizeof(Context), kContextStatId)) {
        renderContext_ = new (memory) Context(GetGlobalHeap());
        // An invalid context is destroyed at once, so the other methods need only test
        // renderContext_ for null.
        if (!renderContext_->IsValid())
            DestroyRenderContext();
    }
}

DrawableImageContext::~DrawableImageContext() {
    // Recorded commands hold their images, which hold the queue: let them go.
    if (!shutDown_ && queue_)
        queue_->Discard();
    ReleaseDrawRoots();
    DestroyRenderContext();
}

void DrawableImageContext::DestroyRenderContext() {
    if (!renderContext_)
        return;
    // On the render thread (the last image released there) the render side lets go here:
    // the context's destructor would otherwise wait for this very thread.
    RenderInterfaces interfaces;
    // Also works from the destructor: queue_ is a member and outlives the destructor's body.
    GetRenderInterfaces(&interfaces);
    if (interfaces.renderThreadId != 0 && interfaces.renderThreadId == GetCurrentThreadId()) {
        renderContext_->ShutdownRendering(false);
        renderContext_->NextCapture(nullptr, nullptr, 0);
    }
    // The object was built with placement new, so its destructor is called by hand before the
    // memory goes back.
    renderContext_->~Context();
    Memory::Free(renderContext_);
    renderContext_ = nullptr;
}

void DrawableImageContext::ApplyCaptures(ContextImpl::RenderNotify* notify) {
    if (!renderContext_ || !notify)
        return;
    for (;;) {
        // Reset on each pass, so a call that hands out no snapshot ends the loop instead of
        // applying the previous one again.
        Snapshot* taken = nullptr;
        if (!renderContext_->NextCapture(&taken, notify, 0) || !taken)
            return;
        renderContext_->ApplyCapture(taken, notify);
    }
}

void DrawableImageContext::AddDrawRoot(TreeRoot* root) {
    if (!root)
        return;
    ScopedLock lock(&drawRootLock_);
    if (!drawRoots_.PushBack(root))
        Log::LogMessageById(&kLogTypeError,
                            "DrawableImageContext: a drawn root is kept for good (no memory)\n");
}

void DrawableImageContext::ReleaseDrawRoots() {
    // The roots are swapped out under the lock and released outside it, so no root's teardown runs
    // with drawRootLock_ held. A root added meanwhile lands in the emptied array and waits for the
    // next call.
    Array<TreeRoot*> roots;
    {
        ScopedLock lock(&drawRootLock_);
        roots.Swap(drawRoots_);
    }
    for (size_t i = 0; i < roots.GetSize(); ++i)
        roots[i]->Release();
}

size_t DrawableImageContext::GetDrawRootCount() const {
    ScopedLock lock(&drawRootLock_);
    return drawRoots_.GetSize();
}

void DrawableImageContext::GetRenderInterfaces(RenderInterfaces* out) const {
    if (queue_)
        queue_->GetRenderInterfaces(out);
    else
        *out = RenderInterfaces();
}

void DrawableImageContext::SetInterfaceOverrides(const RenderInterfaces& overrides) {
    if (queue_)
        queue_->SetInterfaceOverrides(overrides);
}

void DrawableImageContext::MarkChanged() {
    if (movieContext_)
        movieContext_->SetPendingUpdate();
}

void DrawableImageContext::OnCapture() {
    if (shutDown_)
        return;
    if (renderContext_)
        renderContext_->Capture();
    if (queue_)
        queue_->MarkCaptured();
    // Must follow Capture, which still needs the roots alive.
    ReleaseDrawRoots();
}

void DrawableImageContext::OnNextCapture(ContextImpl::RenderNotify* notify) {
    if (shutDown_)
        return;
    ApplyCaptures(notify);
    if (queue_)
        queue_->Service();
}

void DrawableImageContext::OnShutdown(bool wait) {
    Shutdown(wait);
}

void DrawableImageContext::Shutdown(bool wait) {
    // A second call, such as OnShutdown after Shutdown, has no effect.
    if (shutDown_ || !queue_)
        return;
    if (wait)
        queue_->FlushCommands();
    else
        queue_->Discard();
    shutDown_ = true;
    ReleaseDrawRoots();
    // After a flush the own context can go at once. Without one only its rendering stops, and the
    // object stays until the destructor.
    if (wait)
        DestroyRenderContext();
    else if (renderContext_)
        renderContext_->ShutdownRendering(false);
    // The movie's context goes away after its shutdown; images may outlive it.
    movieContext_ = nullptr;
}

} // namespace Render
} // namespace Rediduduv
