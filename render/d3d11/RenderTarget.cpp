// Render targets, their views and depth-stencil buffer wrappers.
#include "render/d3d11/RenderTarget.h"

#include "render/d3d11/RenderBufferManager.h"

namespace Rediduduv {
namespace Render {

namespace D3D1x {

// Carries the state of a drawable surface: its size and used rectangle, the views it binds and its
// tie to a pool. A RenderTarget owns one RenderTargetViews, which keeps a counted
// DepthStencilBuffer together with that buffer's view. Status changes go through SetStatus, which
// can report them to the pool, until Lose cuts the target off.
DepthStencilBuffer::DepthStencilBuffer(Kind kind, Platform::Gpu::DepthStencilView* view, uint32_t width,
                                       uint32_t height)
    : kind_(kind), view_(view), width_(width), height_(height) {}

RenderTargetViews::RenderTargetViews(RenderTarget* owner, Platform::Gpu::RenderTargetView* color)
    : owner_(owner), color_(color) {}

void RenderTargetViews::SetDepthStencilBuffer(DepthStencilBuffer* buffer) {
    depthStencil_ = buffer;
    depthStencilView_.Set(buffer ? buffer->GetView() : nullptr);
}

} // namespace D3D1x

RenderTarget::RenderTarget(Kind kind, Platform::Gpu::RenderTargetView* color, uint32_t width, uint32_t height)
    : kind_(kind), views_(new D3D1x::RenderTargetViews(this, color)), width_(width), height_(height) {
    rect_.x2 = int32_t(width);
    rect_.y2 = int32_t(height);
}

RenderTarget::~RenderTarget() {
    delete views_;
}

void RenderTarget::SetStatus(Status status) {
    if (status_ == kLost)
        return; // an evicted target stays lost
    if (status == kKept)
        status = kAvailable;
    status_ = status;
    // The pool hears kAvailable for a kKept request too, since the value was replaced above.
    if (pool_ && kind_ == kTemporary)
        pool_->OnTargetStatus(this, status);
}

void RenderTarget::SetUsedSize(uint32_t width, uint32_t height) {
    rect_ = HALRect{0, 0, int32_t(width), int32_t(height)};
}

void RenderTarget::Lose() {
    texture_ = nullptr;
    if (views_) {
        views_->SetColorView(nullptr);
        views_->SetDepthStencilBuffer(nullptr);
    }
    // Written directly, so the pool gets no callback; SetStatus refuses every later change.
    status_ = kLost;
    pool_ = nullptr;
}

} // namespace Render
} // namespace Rediduduv
