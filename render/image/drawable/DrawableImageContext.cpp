// DrawableImageContext: the queue's link to the movie's render context and render thread.

#include "render/image/drawable/DrawableImageContext.h"

#include "render/context/RenderContext.h"
#include "render/image/drawable/DrawableImageQueue.h"

namespace Rediduduv {
namespace Render {

DrawableImageContext::DrawableImageContext(Context* movieContext, ThreadCommandQueue* renderQueue)
    : movieContext_(movieContext), renderQueue_(renderQueue) {
    queue_ = AdoptRef(new DrawableImageQueue(renderQueue));
    if (movieContext_)
        movieContext_->AddCaptureListener(this);
}

DrawableImageContext::~DrawableImageContext() {
    // Recorded commands hold their images, which hold the queue: let them go.
    if (!shutDown_ && queue_)
        queue_->Discard();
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
    if (queue_ && !shutDown_)
        queue_->MarkCaptured();
}

void DrawableImageContext::OnNextCapture(ContextImpl::RenderNotify* notify) {
    (void)notify;
    if (queue_ && !shutDown_)
        queue_->Service();
}

void DrawableImageContext::OnShutdown(bool wait) {
    Shutdown(wait);
}

void DrawableImageContext::Shutdown(bool wait) {
    if (shutDown_ || !queue_)
        return;
    if (wait)
        queue_->FlushCommands();
    else
        queue_->Discard();
    shutDown_ = true;
    // The movie's context goes away after its shutdown; images may outlive it.
    movieContext_ = nullptr;
}

} // namespace Render
} // namespace Rediduduv
