// The Direct3D 11 HAL: start-up and shutdown with its fixed device states, device resets,
// scenes on the immediate or a deferred context, and the fixed-function state setters.
#include "render/d3d11/HAL.h"

#include "kernel/Thread.h"
#include "render/context/RenderSync.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace Gpu = Platform::Gpu;

namespace {

enum : uint32_t {
    kD3D1xMarkerBeginSceneState = 3,
    kD3D1xMarkerApplyDepthStencilMode = 14,
};

// A coordinate truncated to whole pixels; values no pixel can have (NaN, beyond 32 bits) give 0.
float D3D1xTruncatePixel(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0.0f;
    return float(int32_t(v));
}

} // namespace

HAL::HAL(ThreadCommandQueue* queue)
    : Render::HAL(nullptr, queue), shaderManager_(this), shaderInterface_(this, &shaderManager_) {
    AddListener(&shaderManager_);
    AddListener(&shaderInterface_);
}

HAL::~HAL() {
    ShutdownHAL();
    RemoveListener(&shaderInterface_);
    RemoveListener(&shaderManager_);
    markers_.SetContext(nullptr);
    ReleaseCommandLists();
}

bool HAL::InitHAL(const HALInitParams& params) {
    (void)params;
    return false;
}

bool HAL::InitHAL(const D3D11InitParams& params) {
    if (!params.Device)
        return false;
    // A second start replaces the first cleanly.
    ShutdownHAL();

    device_.Set(params.Device);
    device_->GetImmediateContext(immediate_.Put());
    if (params.Context)
        context_.Set(params.Context);
    else
        context_ = immediate_;
    deferred_ = context_ && context_->GetType() == Gpu::DeviceContextType::Deferred;
    markers_.SetContext(context_.Get());
    markers_.SetEnabled((params.ConfigFlags & kConfigGpuMarkers) != 0);
    constantBufferIndex_ = 0;
    meshCache_ = params.Meshes;
    renderSync_ = params.Sync;

    bool ok = immediate_ && context_ && CreateBlendStates() && CreateDepthStencilStates() &&
              CreateRasterizerStates() && CreateConstantBuffers() &&
              shaderManager_.Initialize(device_.Get(), params.ConfigFlags);
    // The base makes the default target last, from the views bound on the drawing context.
    if (ok && Render::HAL::InitHAL(params)) {
        // The sync reads the configuration; one that serves another HAL cannot fence this one.
        if (renderSync_ && !renderSync_->SetHAL(this))
            renderSync_ = nullptr;
        return true;
    }
    // Marked initialised so that the shutdown releases whatever was made.
    status_ |= kStatusInitialized;
    ShutdownHAL();
    return false;
}

bool HAL::ShutdownHAL() {
    if (!IsInitialized())
        return true;
    Render::HAL::ShutdownHAL();
    // After the base: it unhooks the cache from the render queue on its way out.
    meshCache_ = nullptr;
    if (renderSync_) {
        renderSync_->SetHAL(nullptr);
        renderSync_ = nullptr;
    }
    markers_.SetContext(nullptr);
    ReleaseStates();
    // Queued scenes hold device objects and will never run now.
    ReleaseCommandLists();
    context_.Reset();
    immediate_.Reset();
    device_.Reset();
    deferred_ = false;
    return true;
}

bool HAL::PrepareForReset() {
    if (!Render::HAL::PrepareForReset())
        return false;
    // The swap chain's buffers must be free of every reference before they can be rebuilt.
    releaseDefaultRenderTarget();
    ReleaseCommandLists();
    return true;
}

bool HAL::RestoreAfterReset() {
    if (!Render::HAL::RestoreAfterReset())
        return false;
    return !renderTargets_.IsEmpty() || createDefaultRenderTarget();
}

bool HAL::BeginScene() {
    // A scene inside a scene would leave the first one's queue behind.
    if ((status_ & kStatusInScene) || !Render::HAL::BeginScene())
        return false;
    ScopedGpuMarker marker(markers_, kD3D1xMarkerBeginSceneState, "HAL::BeginScene-SetState");
    // A command list starts with nothing bound.
    if (deferred_) {
        D3D1x::RenderTargetViews* top = TopViews();
        Gpu::RenderTargetView* views[1] = {top ? top->GetColorView() : nullptr};
        context_->OMSetRenderTargets(1, views, top ? top->GetDepthStencilView() : nullptr);
    }
    context_->IASetIndexBuffer(nullptr, Gpu::Format::Unknown, 0);
    context_->IASetPrimitiveTopology(Gpu::PrimitiveTopology::TriangleList);
    constantBufferIndex_ = 0;
    return true;
}

bool HAL::EndScene() {
    if (!Render::HAL::EndScene())
        return false;
    if (deferred_) {
        Gpu::CommandList* list = nullptr;
        if (Gpu::Succeeded(context_->FinishCommandList(false, &list)) && list) {
            ScopedLock hold(&commandListLock_);
            if (!commandLists_.PushBack(list))
                list->Release(); // the scene is lost, its objects are not
        }
    }
    if (GetCurrentThreadId() == renderThreadId_)
        ExecuteDeferredCommandList();
    return true;
}

bool HAL::ExecuteDeferredCommandList() {
    if (!IsInitialized() || (status_ & kStatusInScene))
        return false;
    if (!deferred_)
        return true;
    Gpu::CommandList* list = nullptr;
    {
        ScopedLock hold(&commandListLock_);
        if (commandLists_.IsEmpty())
            return false;
        list = commandLists_[0];
        commandLists_.RemoveAt(0);
    }
    immediate_->ExecuteCommandList(list, false);
    list->Release();
    return true;
}

size_t HAL::GetQueuedCommandListCount() const {
    ScopedLock hold(&commandListLock_);
    return commandLists_.GetSize();
}

void HAL::ReleaseCommandLists() {
    ScopedLock hold(&commandListLock_);
    while (!commandLists_.IsEmpty()) {
        commandLists_.Back()->Release();
        commandLists_.PopBack();
    }
    commandLists_.Clear();
}

bool HAL::CreateBlendStates() {
    for (auto& state : blendStates_)
        state.Reset();
    for (uint32_t i = 0; i < kBlendStateCount; ++i) {
        if (Gpu::Failed(device_->CreateBlendState(MakeBlendStateDesc(i), blendStates_[i].Put())))
            return false;
    }
    return true;
}

bool HAL::CreateDepthStencilStates() {
    for (auto& state : depthStencilStates_)
        state.Reset();
    for (uint32_t i = 0; i < kDepthStencilModeCount; ++i) {
        if (Gpu::Failed(
                device_->CreateDepthStencilState(MakeDepthStencilStateDesc(i), depthStencilStates_[i].Put())))
            return false;
    }
    return true;
}

bool HAL::CreateRasterizerStates() {
    for (auto& state : rasterStates_)
        state.Reset();
    for (uint32_t i = 0; i < kRasterStateCount; ++i) {
        if (Gpu::Failed(device_->CreateRasterizerState(MakeRasterizerStateDesc(i), rasterStates_[i].Put())))
            return false;
    }
    return true;
}

bool HAL::CreateConstantBuffers() {
    for (auto& buffer : constantBuffers_)
        buffer.Reset();
    Gpu::BufferDesc desc;
    desc.byteWidth = kConstantBufferSize;
    desc.usage = Gpu::Usage::Dynamic;
    desc.bindFlags = Gpu::kBindConstantBuffer;
    desc.cpuAccessFlags = Gpu::kCpuAccessWrite;
    for (auto& buffer : constantBuffers_) {
        if (Gpu::Failed(device_->CreateBuffer(desc, nullptr, buffer.Put())))
            return false;
    }
    return true;
}

void HAL::ReleaseStates() {
    for (auto& state : blendStates_)
        state.Reset();
    for (auto& state : depthStencilStates_)
        state.Reset();
    for (auto& state : rasterStates_)
        state.Reset();
    for (auto& buffer : constantBuffers_)
        buffer.Reset();
}

Gpu::Buffer* HAL::NextConstantBuffer() {
    constantBufferIndex_ = (constantBufferIndex_ + 1) % kConstantBufferCount;
    return constantBuffers_[constantBufferIndex_].Get();
}

D3D1x::RenderTargetViews* HAL::TopViews() const {
    if (renderTargets_.IsEmpty() || !renderTargets_.Back().pTarget)
        return nullptr;
    return renderTargets_.Back().pTarget->GetViews();
}

Gpu::RenderTargetView* HAL::GetDefaultColorView() const {
    return defaultTarget_ && defaultTarget_->GetViews() ? defaultTarget_->GetViews()->GetColorView()
                                                        : nullptr;
}

Gpu::DepthStencilView* HAL::GetDefaultDepthStencilView() const {
    return defaultTarget_ && defaultTarget_->GetViews() ? defaultTarget_->GetViews()->GetDepthStencilView()
                                                        : nullptr;
}

bool HAL::createDefaultRenderTarget() {
    if (!context_)
        return false;
    Gpu::Ref<Gpu::RenderTargetView> color;
    Gpu::Ref<Gpu::DepthStencilView> depthStencil;
    context_->OMGetRenderTargets(1, color.Put(), depthStencil.Put());
    if (!color || !color->Texture())
        return false;
    const Gpu::Texture2DDesc& desc = color->Texture()->Desc();
    Ptr<RenderTarget> target =
        AdoptRef(new RenderTarget(RenderTarget::kDefault, color.Get(), desc.width, desc.height));
    if (!target || !target->GetViews())
        return false;
    if (depthStencil) {
        Gpu::Texture2D* texture = depthStencil->Texture();
        Ptr<DepthStencilBuffer> buffer = AdoptRef(new DepthStencilBuffer(
            DepthStencilBuffer::kSingleUse, depthStencil.Get(), texture ? texture->Desc().width : desc.width,
            texture ? texture->Desc().height : desc.height));
        if (!buffer)
            return false;
        target->GetViews()->SetDepthStencilBuffer(buffer);
    }
    releaseDefaultRenderTarget();
    defaultTarget_ = target;
    if (!SetRenderTarget(target, true)) {
        defaultTarget_.Clear();
        return false;
    }
    return true;
}

void HAL::releaseDefaultRenderTarget() {
    Render::HAL::releaseDefaultRenderTarget();
    // The stack may have lost the target already; it is held here until now either way.
    if (defaultTarget_ && (renderTargets_.IsEmpty() || renderTargets_[0].pTarget != defaultTarget_.Get()))
        defaultTarget_.Clear();
}

void HAL::applyRenderTarget(RenderTargetData* data, uint32_t flags, Color clearColor) {
    (void)data;
    D3D1x::RenderTargetViews* views = TopViews();
    if (!context_ || !views)
        return;
    Gpu::RenderTargetView* color = views->GetColorView();
    if (!(flags & kPushNoClear) && color) {
        float rgba[4];
        clearColor.GetRGBAFloat(rgba[0], rgba[1], rgba[2], rgba[3]);
        context_->ClearRenderTargetView(color, rgba);
    }
    Gpu::RenderTargetView* bound[1] = {color};
    context_->OMSetRenderTargets(1, bound, views->GetDepthStencilView());
    ++stats_.RenderTargets;
}

void HAL::applyBlendModeImpl(uint32_t mode, bool sourceAlpha, bool force) {
    (void)force;
    if (!context_)
        return;
    if (mode >= kBlendModeCount)
        mode = 0;
    uint32_t index = !DepthStencilModeWritesColor(depthStencilMode_)
                         ? kBlendStateNoColor
                         : mode + (sourceAlpha ? kBlendModeCount : 0);
    context_->OMSetBlendState(blendStates_[index].Get(), nullptr, 0xFFFFFFFFu);
}

void HAL::applyDepthStencilMode(uint32_t mode, int32_t stencilRef) {
    ScopedGpuMarker marker(markers_, kD3D1xMarkerApplyDepthStencilMode, "HAL::applyDepthStencilMode");
    if (!context_ || mode >= kDepthStencilModeCount)
        return;
    if (mode == depthStencilMode_ && stencilRef == stencilRef_)
        return;
    context_->OMSetDepthStencilState(depthStencilStates_[mode].Get(), uint32_t(stencilRef));
    stencilRef_ = stencilRef;
    // Colour writes follow the mode through the blend state.
    if (DepthStencilModeWritesColor(mode) != DepthStencilModeWritesColor(depthStencilMode_)) {
        depthStencilMode_ = mode;
        applyBlendModeImpl(blendMode_, blendFlags_[0], blendFlags_[1]);
    }
    depthStencilMode_ = mode;
}

void HAL::applyRasterState(uint32_t mode) {
    if (!context_)
        return;
    context_->RSSetState(rasterStates_[mode < kRasterStateCount ? mode : 0].Get());
}

bool HAL::checkDepthStencilBuffer() {
    if (!context_ || renderTargets_.IsEmpty())
        return false;
    RenderTargetEntry& top = renderTargets_.Back();
    if (!top.StencilChecked) {
        top.StencilChecked = 1;
        top.StencilAvailable = top.MultiBitStencil = top.DepthAvailable = 0;
        Gpu::Ref<Gpu::DepthStencilView> depthStencil;
        context_->OMGetRenderTargets(1, nullptr, depthStencil.Put());
        if (depthStencil) {
            Gpu::DepthStencilViewDesc desc;
            depthStencil->GetDesc(&desc);
            Gpu::Format format = desc.format;
            if (format == Gpu::Format::Unknown && depthStencil->Texture())
                format = depthStencil->Texture()->Desc().format;
            if (format == Gpu::Format::D32FloatS8X24Uint || format == Gpu::Format::D24UnormS8Uint) {
                top.StencilAvailable = top.MultiBitStencil = top.DepthAvailable = 1;
            } else if (format == Gpu::Format::D32Float || format == Gpu::Format::D16Unorm) {
                top.DepthAvailable = 1;
            }
        }
    }
    return top.StencilAvailable || top.DepthAvailable;
}

void HAL::updateViewport() {
    if (!context_)
        return;
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
    if (status_ & kStatusViewportVisible) {
        if (matrixState_) {
            Matrix2x4 view;
            calcHWViewMatrix(0, &view, viewRect_, viewRect_.x1 - float(viewport_.Left),
                             viewRect_.y1 - float(viewport_.Top));
            matrixState_->SetViewMatrix2D(view);
            matrixState_->ViewRect = viewRect_;
            matrixState_->Dirty = true;
        }
        if (status_ & kStatusFrameRectTarget) {
            x1 = float(viewport_.Left);
            y1 = float(viewport_.Top);
            x2 = float(int64_t(viewport_.Left) + viewport_.Width);
            y2 = float(int64_t(viewport_.Top) + viewport_.Height);
        } else {
            x1 = D3D1xTruncatePixel(viewRect_.x1);
            y1 = D3D1xTruncatePixel(viewRect_.y1);
            x2 = D3D1xTruncatePixel(viewRect_.x2);
            y2 = D3D1xTruncatePixel(viewRect_.y2);
        }
    }
    Gpu::Viewport vp;
    vp.topLeftX = x1;
    vp.topLeftY = y1;
    // A zero or negative extent becomes one pixel: the device takes no empty viewport.
    vp.width = x2 - x1 > 1.0f ? x2 - x1 : 1.0f;
    vp.height = y2 - y1 > 1.0f ? y2 - y1 : 1.0f;
    vp.minDepth = 0.0f;
    vp.maxDepth = 1.0f;
    context_->RSSetViewports(1, &vp);
}

RenderTarget* HAL::CreateRenderTarget(Render::Texture* texture, bool needsStencil) {
    (void)texture, (void)needsStencil;
    return nullptr;
}

RenderTarget* HAL::CreateTempRenderTarget(int32_t width, int32_t height, bool needsStencil) {
    (void)width, (void)height, (void)needsStencil;
    return nullptr;
}

void HAL::ClearSolidRectangle(const HALRect& rect, Color color, bool blend) {
    (void)rect, (void)color, (void)blend;
}

void HAL::DrawProcessedPrimitive(Primitive* primitive, MeshRun* firstRun, MeshRun* stopRun) {
    (void)primitive, (void)firstRun, (void)stopRun;
}

void HAL::DrawProcessedComplexMeshes(ComplexMesh* mesh, const HALEntryRange& entries) {
    (void)mesh, (void)entries;
}

void HAL::MapVertexFormat(uint32_t fillType, const VertexFormat* source, const VertexFormat** single,
                          const VertexFormat** batch, const VertexFormat** instanced, uint32_t flags) {
    (void)fillType, (void)source, (void)flags;
    if (single)
        *single = nullptr;
    if (batch)
        *batch = nullptr;
    if (instanced)
        *instanced = nullptr;
}

uint32_t HAL::GetMaximumBatchInstances(const Primitive* primitive) const {
    (void)primitive;
    return 0;
}

void HAL::drawMaskClearRectangles(const Matrix2x4* matrices, uint32_t count) {
    (void)matrices, (void)count;
}

void HAL::drawScreenQuad() {}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
