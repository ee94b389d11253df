// A surface the Direct3D 11 HAL draws into, with the views that bind it: the default target
// wraps the back buffer bound when graphics start, others are made from views, textures or the
// render-buffer pool. Render thread only; the counts are plain.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "platform/gpu/Gpu.h"
#include "render/hal/Viewport.h"
#include "render/image/texture/Texture.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class RenderTarget;

namespace D3D1x {

class RenderBufferManager;

// A depth-stencil surface a target draws with. The wrapper of a view the HAL did not make
// (bound when graphics started, or handed in) has no pool.
class DepthStencilBuffer : public RefCountBaseNTS<DepthStencilBuffer, kStatRenderer> {
public:
    enum Kind : uint32_t { kPooled = 5, kSingleUse = 6 };

    DepthStencilBuffer(Kind kind, Platform::Gpu::DepthStencilView* view, uint32_t width, uint32_t height);
    ~DepthStencilBuffer() override = default;

    Kind GetKind() const { return kind_; }
    Platform::Gpu::DepthStencilView* GetView() const { return view_.Get(); }
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }

private:
    Kind kind_;
    Platform::Gpu::Ref<Platform::Gpu::DepthStencilView> view_;
    uint32_t width_;
    uint32_t height_;
};

// The colour view and the depth-stencil buffer (with its view) a target binds.
class RenderTargetViews {
public:
    RD_HEAP_NEW_DELETE(kStatRenderer)

    RenderTargetViews(RenderTarget* owner, Platform::Gpu::RenderTargetView* color);
    virtual ~RenderTargetViews() = default;
    RenderTargetViews(const RenderTargetViews&) = delete;
    RenderTargetViews& operator=(const RenderTargetViews&) = delete;

    // Replaces the buffer and its view; null releases both.
    void SetDepthStencilBuffer(DepthStencilBuffer* buffer);
    void SetColorView(Platform::Gpu::RenderTargetView* color) { color_.Set(color); }

    RenderTarget* GetOwner() const { return owner_; }
    Platform::Gpu::RenderTargetView* GetColorView() const { return color_.Get(); }
    Platform::Gpu::DepthStencilView* GetDepthStencilView() const { return depthStencilView_.Get(); }
    DepthStencilBuffer* GetDepthStencilBuffer() const { return depthStencil_.Get(); }

private:
    Ptr<DepthStencilBuffer> depthStencil_;
    RenderTarget* owner_;
    Platform::Gpu::Ref<Platform::Gpu::RenderTargetView> color_;
    Platform::Gpu::Ref<Platform::Gpu::DepthStencilView> depthStencilView_;
};

} // namespace D3D1x

class RenderTarget : public RefCountBaseNTS<RenderTarget, kStatRenderer> {
public:
    enum Kind : uint32_t { kDefault = 1, kFromViews = 2, kTemporary = 3, kFromTexture = 4 };
    // kKept is asked, never held: the target goes back to the pool as available with its
    // contents kept for the effect primitive that owns it, which may take it again next frame.
    enum Status : uint32_t { kInUse = 0, kAvailable = 1, kKept = 2, kLost = 3 };

    // A target of width x height whose used rectangle is all of it; it owns no texture.
    RenderTarget(Kind kind, Platform::Gpu::RenderTargetView* color, uint32_t width, uint32_t height);
    ~RenderTarget() override;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    virtual Texture* GetTexture() const { return texture_.Get(); }
    virtual Status GetStatus() const { return status_; }
    // A pooled temporary target tells its pool when it is given back or taken again.
    virtual void SetStatus(Status status);
    // The effect primitive whose cached result this target holds (compared, never used); the
    // pool clears it when it hands the target out again.
    const void* GetCacheOwner() const { return cacheOwner_; }
    void SetCacheOwner(const void* owner) { cacheOwner_ = owner; }

    // The texture drawn into (kinds 3 and 4), held by the target.
    void SetTexture(Texture* texture) { texture_ = texture; }
    void SetPool(D3D1x::RenderBufferManager* pool) { pool_ = pool; }
    D3D1x::RenderBufferManager* GetPool() const { return pool_; }
    // Sets the used rectangle to (0, 0, width, height).
    void SetUsedSize(uint32_t width, uint32_t height);
    // Evicted: the texture and the views go, the status becomes lost.
    void Lose();

    Kind GetKind() const { return kind_; }
    D3D1x::RenderTargetViews* GetViews() const { return views_; }
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    const HALRect& GetRect() const { return rect_; }

private:
    Kind kind_;
    D3D1x::RenderTargetViews* views_; // owned
    uint32_t width_;
    uint32_t height_;
    HALRect rect_;
    Status status_ = kInUse;
    Ptr<Texture> texture_;
    D3D1x::RenderBufferManager* pool_ = nullptr;
    const void* cacheOwner_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
