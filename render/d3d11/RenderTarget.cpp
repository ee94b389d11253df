// Render targets, their views and depth-stencil buffer wrappers.
#include "render/d3d11/RenderTarget.h"

namespace Rediduduv {
namespace Render {

namespace D3D1x {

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

} // namespace Render
} // namespace Rediduduv
