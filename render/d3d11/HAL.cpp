// The Direct3D 11 HAL: start-up and shutdown with its fixed device states, device resets,
// scenes on the immediate or a deferred context, and the fixed-function state setters.
#include "render/d3d11/HAL.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "kernel/log/Log.h"
#include "kernel/thread/Thread.h"
#include "render/context/RenderSync.h"
#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "render/d3d11/ShaderSource.h"
#include "render/glyph/GlyphCache.h"
#include "render/image/gradient/GradientImage.h"
#include "render/primitives/BundlePrimitives.h"
#include "render/primitives/ComplexMesh.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/PrimitiveFill.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace Gpu = Platform::Gpu;

namespace {

// Turns the renderer's drawing calls into Direct3D 11 commands. Start-up makes the state objects,
// constant buffers and caches that the draws rely on until shutdown. A draw picks a shader type
// from the fill and its flags, sets uniforms for each mesh, binds the cached buffers and issues
// the call; opaque insides may go unblended or in depth order. Blend layers, masks and filters
// draw into temporary targets pushed on the target stack and are composited back when popped. The
// device's blend state follows from the blend mode, the depth-stencil mode and the opaque switch
// together.
enum : uint32_t {
    kD3D1xMarkerBeginSceneState = 3,
    kD3D1xMarkerClearSolidRectangle = 5,
    kD3D1xMarkerMaskClear = 8,
    kD3D1xMarkerDrawPrimitive = 9,
    kD3D1xMarkerApplyDepthStencilMode = 14,
};

// The most meshes or rectangles one batched draw takes. drawMaskClearRectangles splits longer
// lists by it, so 50 rectangles go out as 24, 24 and 2.
constexpr uint32_t kBatchLimit = 24;
// Mask-clear rectangles are drawn in this colour (ARGB).
constexpr uint32_t kMaskClearColor = 0xFF00007Fu;

// The unit-quad vertices of the mesh cache: float position and the batch index byte.
const VertexElement kScreenQuadElements[] = {{0, 0x162}, {8, 0x10421}, {0, 0}};
// The source format InitHAL maps for a textured and for a solid fill to get the quad formats. The
// element whose attribute is 0 ends the list.
const VertexFormat kScreenQuadFormat = {12, kScreenQuadElements};

// Texture formats without an alpha channel.
bool FormatKeepsNoAlpha(uint32_t format) {
    // Only the base format counts, so bits outside the mask are ignored. A format not listed is
    // taken to have alpha, which may cost needless blending but never drops transparency.
    switch (format & ImageFormat::kBaseMask) {
    case ImageFormat_RGB8:
    case ImageFormat_BGR8:
    case ImageFormat_RGB555:
    case ImageFormat_L8:
    case ImageFormat_YUV420:
        return true;
    default:
        return false;
    }
}

// Whether a fill's colours can be partly transparent: a solid colour below full alpha, vertex
// colours or an edge factor (anti-aliased edges fade out), or a texture whose format keeps alpha.
bool D3D1xFillNeedsBlending(const PrimitiveFill* fill) {
    // The kinds are tested in rising order, so each test may rely on the ones before it. A solid
    // 0xFF102030 answers false and 0x80102030 answers true.
    uint32_t kind = fill->GetType();
    if (kind <= FillSolid)
        return (fill->GetSolidColor() >> 24) != 0xFF;
    if (kind < FillTexture)
        return true; // vertex colours carry their own alpha
    if (kind == FillTextureFactor || kind == FillTextureVertexColour ||
        kind == FillTextureVertexColourFactor || kind == FillTwoTexturesFactor)
        return true;
    // Empty slots are skipped, and one texture whose format may hold alpha is enough to ask for
    // blending. A fill with no texture in either slot answers false.
    for (unsigned i = 0; i < 2; ++i) {
        Render::Texture* texture = fill->GetTexture(i);
        if (!texture)
            continue;
        if (!FormatKeepsNoAlpha(texture->GetFormat()))
            return true;
    }
    return false;
}

// A coordinate truncated to whole pixels; values no pixel can have (NaN, beyond 32 bits) give 0.
float D3D1xTruncatePixel(float v) {
    // Written as a negated range test so that NaN, which fails both comparisons, takes the zero
    // path too. Converting such a value to int32_t would be undefined. 12.9 gives 12 and -3.7
    // gives -3.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0.0f;
    return float(int32_t(v));
}

} // namespace

// The shader manager and the shader interface are members, handed to the base as listeners. They
// must be registered for as long as the HAL can start or shut down, so the destructor removes them
// only after its shutdown, in reverse order.
HAL::HAL(ThreadCommandQueue* queue)
    : Render::HAL(nullptr, queue), shaderManager_(this), shaderInterface_(this, &shaderManager_) {
    glyphCache_ = AdoptRef(new GlyphCache(nullptr));
    AddListener(&shaderManager_);
    AddListener(&shaderInterface_);
}

HAL::~HAL() {
    // Runs first, while both listeners are still registered. It returns at once for a HAL that is
    // not initialised, which is why the marker context and the command lists are released again
    // below.
    ShutdownHAL();
    RemoveListener(&shaderInterface_);
    RemoveListener(&shaderManager_);
    markers_.SetContext(nullptr);
    ReleaseCommandLists();
}

// Refuses without looking at the parameters. Start-up goes through the D3D11InitParams overload,
// which brings the device this HAL needs.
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
    // Kept beside the drawing context because a recorded command list can only be executed on the
    // immediate context, whichever context the scenes are drawn on.
    device_->GetImmediateContext(immediate_.Put());
    if (params.Context)
        context_.Set(params.Context);
    else
        context_ = immediate_;
    // Decides how scenes end: on a deferred context EndScene records a command list and
    // ExecuteDeferredCommandList plays it, while on an immediate one the commands have already
    // gone to the device.
    deferred_ = context_ && context_->GetType() == Gpu::DeviceContextType::Deferred;
    markers_.SetContext(context_.Get());
    markers_.SetEnabled((params.ConfigFlags & kConfigGpuMarkers) != 0);
    constantBufferIndex_ = 0;
    drawCalls_ = 0;
    // The sync, textures, render buffers and mesh cache may each come from the caller; whatever is
    // left out is made here. Later code uses the members alike in both cases.
    if (params.Sync)
        renderSync_ = params.Sync;
    else
        renderSync_ = AdoptRef<Render::RenderSync>(new D3D1x::RenderSync());
    // A texture manager of our own needs the drawing context. Without one textures_ stays empty,
    // and the combined test below turns that into a failed start.
    if (params.Textures)
        textures_ = params.Textures;
    else if (context_)
        textures_ = AdoptRef(new D3D1x::TextureManager(device_.Get(), context_.Get(), params.RenderThreadId,
                                                       params.CommandQueue));

    if (params.RenderBuffers)
        renderBuffers_ = params.RenderBuffers;
    else
        renderBuffers_ = AdoptRef(new D3D1x::RenderBufferManager(1, kRenderBufferBudget));

    // The order matters: the pointers are tested before the calls that go through them, and the
    // chain stops at the first failure. The render buffers are initialised with the texture
    // manager, so that must exist by then.
    bool ok = immediate_ && context_ && textures_ && renderBuffers_ &&
              renderBuffers_->Initialize(textures_.Get()) && CreateBlendStates() &&
              CreateDepthStencilStates() && CreateRasterizerStates() && CreateConstantBuffers() &&
              shaderManager_.Initialize(device_.Get(), params.ConfigFlags);
    if (ok) {
        if (params.Meshes) {
            meshCache_ = params.Meshes;
            // deviceMeshes_ stays null when the given cache is not declared to be this device's.
            // Draws then have no item they may cast to the device type and bind no buffers from
            // it.
            deviceMeshes_ = params.MeshesAreDevice ? static_cast<MeshCache*>(params.Meshes) : nullptr;
        } else {
            ownMeshCache_ = std::make_unique<MeshCache>(nullptr, MeshCacheParams());
            ok = ownMeshCache_->Initialize(device_.Get(), context_.Get(), &shaderManager_,
                                           params.CommandQueue);
            meshCache_ = deviceMeshes_ = ownMeshCache_.get();
        }
    }
    if (ok) {
        textures_->SetRenderSync(renderSync_.Get());
        // quadFormats_ holds the single, batch and instanced form for a textured quad in entries 0
        // to 2 and the same for a solid one in 3 to 5. Only the batch forms, entries 1 and 4, must
        // exist for the start to succeed.
        MapVertexFormat(FillTexture, &kScreenQuadFormat, &quadFormats_[0], &quadFormats_[1], &quadFormats_[2],
                        0);
        MapVertexFormat(FillSolid, &kScreenQuadFormat, &quadFormats_[3], &quadFormats_[4], &quadFormats_[5],
                        0);
        ok = quadFormats_[1] && quadFormats_[4];
    }
    // The base makes the default target last, from the views bound on the drawing context.
    if (ok && Render::HAL::InitHAL(params)) {
        // The sync reads the configuration; one that serves another HAL cannot fence this one.
        if (renderSync_ && !renderSync_->SetHAL(this))
            renderSync_ = nullptr;
        glyphCache_->Initialize(this, GetPrimitiveFillManager());
        return true;
    }
    // Marked initialised so that the shutdown releases whatever was made.
    status_ |= kStatusInitialized;
    ShutdownHAL();
    return false;
}

bool HAL::ShutdownHAL() {
    // Makes repeated calls cheap: InitHAL and the destructor both call this without knowing
    // whether the HAL ever started.
    if (!IsInitialized())
        return true;
    for (auto& format : quadFormats_)
        format = nullptr;
    // The cache's textures go while their manager still exists.
    glyphCache_->ReleaseAll();
    Render::HAL::ShutdownHAL();
    // After the base: it unhooks the cache from the render queue on its way out.
    meshCache_ = nullptr;
    deviceMeshes_ = nullptr;
    if (ownMeshCache_) {
        ownMeshCache_->Reset();
        ownMeshCache_.reset();
    }
    blendLayers_.clear(); // layers left open hold pooled targets
    maskLayers_.clear();
    // Goes before the texture manager below, which it was initialised with and takes its textures
    // from.
    if (renderBuffers_) {
        renderBuffers_->Destroy();
        renderBuffers_ = nullptr;
    }
    if (textures_) {
        textures_->Reset();
        textures_ = nullptr;
    }
    if (renderSync_) {
        // Detached before our reference goes: a sync handed in by the caller can outlive this HAL
        // and must not keep pointing at it.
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
    glyphCache_->ReleaseAll();
    // The swap chain's buffers must be free of every reference before they can be rebuilt.
    releaseDefaultRenderTarget();
    // Recorded scenes can hold the swap chain's buffers too, so those still queued are dropped
    // here instead of being played after the reset.
    ReleaseCommandLists();
    return true;
}

bool HAL::RestoreAfterReset() {
    if (!Render::HAL::RestoreAfterReset())
        return false;
    glyphCache_->Initialize(this, GetPrimitiveFillManager());
    // Succeeds at once while the target stack still has an entry. Otherwise the default target is
    // made again from the views bound on the drawing context, so the caller must have bound the
    // new ones by now.
    return !renderTargets_.IsEmpty() || createDefaultRenderTarget();
}

bool HAL::BeginFrame() {
    if (!Render::HAL::BeginFrame())
        return false;
    // Images that asked for a refill since the last frame (stream pictures) upload here.
    if (textures_)
        textures_->OnBeginFrame();
    // Depths start again: every target level clears its depth at its first ordered run.
    if (++depthOrderFrame_ == 0)
        depthOrderFrame_ = 1;
    // Order numbers restart with each frame, as the depth clear is tied to the frame number. That
    // number skips 0 when it wraps, so 0 never names a frame.
    depthOrderNext_ = 0;
    glyphCache_->OnBeginFrame();
    return true;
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
    // Set once for the scene: the draw calls below rely on it and set no topology themselves.
    context_->IASetPrimitiveTopology(Gpu::PrimitiveTopology::TriangleList);
    constantBufferIndex_ = 0;
    return true;
}

bool HAL::EndScene() {
    if (!Render::HAL::EndScene())
        return false;
    if (deferred_) {
        Gpu::CommandList* list = nullptr;
        // False means the deferred context does not get its state back after recording. BeginScene
        // therefore binds the target again for the next scene.
        if (Gpu::Succeeded(context_->FinishCommandList(false, &list)) && list) {
            ScopedLock hold(&commandListLock_);
            if (!commandLists_.PushBack(list))
                list->Release(); // the scene is lost, its objects are not
        }
    }
    // On the render thread the oldest queued scene is played straight away. A scene ended on
    // another thread stays queued until ExecuteDeferredCommandList is called, and on an immediate
    // context the call has nothing to do.
    if (GetCurrentThreadId() == renderThreadId_)
        ExecuteDeferredCommandList();
    return true;
}

void HAL::EndFrame() {
    // Read before the base call, which may clear the flag. The render buffers are told of the end
    // only when a frame was really open.
    bool open = (status_ & kStatusInFrame) != 0;
    Render::HAL::EndFrame();
    if (open && renderBuffers_)
        renderBuffers_->EndFrame();
}

// Plays one queued scene for each call, the oldest first. False means not initialised, inside a
// scene, or nothing queued; an immediate context has no queue and answers true.
bool HAL::ExecuteDeferredCommandList() {
    if (!IsInitialized() || (status_ & kStatusInScene))
        return false;
    if (!deferred_)
        return true;
    Gpu::CommandList* list = nullptr;
    {
        // The lock covers only taking the list out of the queue. Its reference moves to the local
        // pointer, and the list is executed outside the lock so that another thread can queue its
        // scene meanwhile.
        ScopedLock hold(&commandListLock_);
        if (commandLists_.IsEmpty())
            return false;
        list = commandLists_[0];
        commandLists_.RemoveAt(0);
    }
    // False again: the immediate context's own state is not kept across the call, so nothing may
    // count on bindings made there before it.
    immediate_->ExecuteCommandList(list, false);
    list->Release();
    return true;
}

size_t HAL::GetQueuedCommandListCount() const {
    ScopedLock hold(&commandListLock_);
    return commandLists_.GetSize();
}

// Each queued list owns one reference, released before the entry leaves the array. The lock is
// held all the way because EndScene can add lists from another thread.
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
    // The index made here is the one applyBlendModeImpl works out: the mode, the mode plus
    // kBlendModeCount for source alpha, or one of the opaque and no-colour states. The two must
    // agree on what each number means.
    for (uint32_t i = 0; i < kBlendStateCount; ++i) {
        if (Gpu::Failed(device_->CreateBlendState(MakeBlendStateDesc(i), blendStates_[i].Put())))
            return false;
    }
    return true;
}

bool HAL::CreateDepthStencilStates() {
    for (auto& state : depthStencilStates_)
        state.Reset();
    // One state for each mode number, so that applyDepthStencilMode can index the array with the
    // mode itself.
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
    // Each state is made twice, the lower half without the scissor test and the upper half with
    // it. applyRasterState adds kRasterStateCount to a mode to reach its scissored twin.
    for (uint32_t i = 0; i < kRasterStateCount * 2; ++i) {
        Gpu::RasterizerDesc desc = MakeRasterizerStateDesc(i % kRasterStateCount);
        desc.scissorEnable = i >= kRasterStateCount;
        if (Gpu::Failed(device_->CreateRasterizerState(desc, rasterStates_[i].Put())))
            return false;
    }
    return true;
}

bool HAL::CreateConstantBuffers() {
    for (auto& buffer : constantBuffers_)
        buffer.Reset();
    // Dynamic with write access for the CPU, since the uniforms are written anew as drawing goes
    // on. NextConstantBuffer hands the buffers out in turn.
    Gpu::BufferDesc desc;
    desc.byteWidth = kConstantBufferSize;
    desc.usage = Gpu::Usage::Dynamic;
    desc.bindFlags = Gpu::kBindConstantBuffer;
    desc.cpuAccessFlags = Gpu::kCpuAccessWrite;
    for (auto& buffer : constantBuffers_) {
        if (Gpu::Failed(device_->CreateBuffer(desc, nullptr, buffer.Put())))
            return false;
        // Counts creations rather than live buffers: ReleaseStates does not lower it, and
        // NextInstanceBuffer adds to it as well.
        ++constantBuffersMade_;
    }
    // The instance buffers are made on the first instanced draw.
    for (auto& buffer : instanceBuffers_)
        buffer.Reset();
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
    for (auto& buffer : instanceBuffers_)
        buffer.Reset();
}

// Goes round the ring so that successive writes land in different buffers. The index moves before
// it is used, so the first buffer after BeginScene's reset to 0 is number 1 when there is more
// than one.
Gpu::Buffer* HAL::NextConstantBuffer() {
    constantBufferIndex_ = (constantBufferIndex_ + 1) % kConstantBufferCount;
    return constantBuffers_[constantBufferIndex_].Get();
}

// Goes round like NextConstantBuffer but makes a buffer only when its turn first comes, so drawing
// without instances pays for none. Null means creation failed; that is logged once, and it is
// tried again when the same slot comes round.
Gpu::Buffer* HAL::NextInstanceBuffer() {
    instanceBufferIndex_ = (instanceBufferIndex_ + 1) % kInstanceBufferCount;
    Gpu::Ref<Gpu::Buffer>& buffer = instanceBuffers_[instanceBufferIndex_];
    if (!buffer && device_) {
        Gpu::BufferDesc desc;
        desc.byteWidth = kInstanceBufferSize;
        desc.usage = Gpu::Usage::Dynamic;
        desc.bindFlags = Gpu::kBindConstantBuffer;
        desc.cpuAccessFlags = Gpu::kCpuAccessWrite;
        if (Gpu::Failed(device_->CreateBuffer(desc, nullptr, buffer.Put()))) {
            if (!instanceBufferLogged_)
                Log::LogError(GetGlobalLog(),
                              "HAL: an instance buffer cannot be made; instanced draws skipped");
            instanceBufferLogged_ = true;
            buffer.Reset();
        } else {
            ++constantBuffersMade_;
        }
    }
    return buffer.Get();
}

// Each source of figures is optional. Counters whose owner does not exist keep the values
// MemoryCounters starts with.
HAL::MemoryCounters HAL::GetMemoryCounters() const {
    MemoryCounters out;
    if (deviceMeshes_) {
        out.VertexBuffers = deviceMeshes_->GetVertexSet().BuffersMade;
        out.IndexBuffers = deviceMeshes_->GetIndexSet().BuffersMade;
    }
    out.ConstantBuffers = constantBuffersMade_;
    if (device_) {
        const Gpu::UploadStats uploads = device_->GetUploadStats();
        out.DriverBufferStores = uploads.bufferStores;
        out.DriverTextureStores = uploads.textureStores;
    }
    if (meshCache_)
        out.StagingBlocks = meshCache_->GetStagingBuffer().GetBlocksMade();
    if (renderSync_)
        out.FenceHandleArrays = renderSync_->GetHandleArrayAllocations();
    return out;
}

// Null both for an empty stack and for a top entry without a target, so callers test this one
// result instead of the stack.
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

// Makes no views of its own but wraps those the application has bound on the drawing context.
// Without a bound colour view there is no default target, and start-up fails. The size comes from
// the colour texture's description.
bool HAL::createDefaultRenderTarget() {
    if (!context_)
        return false;
    Gpu::Ref<Gpu::RenderTargetView> color;
    Gpu::Ref<Gpu::DepthStencilView> depthStencil;
    // OMGetRenderTargets adds a reference to every view it returns. The two Ref objects take these
    // over through Put and drop them when the method ends.
    context_->OMGetRenderTargets(1, color.Put(), depthStencil.Put());
    if (!color || !color->Texture())
        return false;
    const Gpu::Texture2DDesc& desc = color->Texture()->Desc();
    Ptr<RenderTarget> target =
        AdoptRef(new RenderTarget(RenderTarget::kDefault, color.Get(), desc.width, desc.height));
    if (!target || !target->GetViews())
        return false;
    if (depthStencil) {
        // The depth texture may be of another size than the colour texture, so its own description
        // is used when there is one.
        Gpu::Texture2D* texture = depthStencil->Texture();
        Ptr<DepthStencilBuffer> buffer = AdoptRef(new DepthStencilBuffer(
            DepthStencilBuffer::kSingleUse, depthStencil.Get(), texture ? texture->Desc().width : desc.width,
            texture ? texture->Desc().height : desc.height));
        if (!buffer)
            return false;
        target->GetViews()->SetDepthStencilBuffer(buffer);
    }
    // Only now does the old default target go: each failure above leaves it in place, still on the
    // stack.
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
    // A texture about to be drawn into must not stay bound for reading.
    if (textures_) {
        Gpu::ShaderResourceView* none[3] = {};
        textures_->SetSamplerAndTextures(0, 3, none, nullptr);
    }
    Gpu::RenderTargetView* color = views->GetColorView();
    // Clearing works on the view itself and needs no binding, so it can come before the target is
    // bound. kPushNoClear keeps what the target already holds, as the shared alpha target of blend
    // layers needs.
    if (!(flags & kPushNoClear) && color) {
        float rgba[4];
        clearColor.GetRGBAFloat(rgba[0], rgba[1], rgba[2], rgba[3]);
        context_->ClearRenderTargetView(color, rgba);
    }
    Gpu::RenderTargetView* bound[1] = {color};
    context_->OMSetRenderTargets(1, bound, views->GetDepthStencilView());
    ++stats_.RenderTargets;
    // The clip belongs to one level of the target stack. This remembers which level is bound, and
    // the call after it turns the scissor off or on to suit.
    boundTargetDepth_ = renderTargets_.GetSize();
    applyScissor();
}

void HAL::applyScissor() {
    if (!context_)
        return;
    // A clip holds only at the stack depth where it was pushed. One pushed at depth 2 does not cut
    // a layer drawn at depth 3, and it is in force again once depth 2 is bound.
    const bool on = scissor_.On && scissor_.Depth == boundTargetDepth_;
    if (on)
        context_->RSSetScissorRects(1, &scissor_.Rect);
    // The scissor test is part of the rasteriser state, so turning it on or off means switching to
    // the other half of rasterStates_. That is done only on a change.
    if (on != scissorBound_) {
        scissorBound_ = on;
        applyRasterState(appliedRasterMode_);
    }
}

void HAL::applyBlendModeImpl(uint32_t mode, bool sourceAlpha, bool force) {
    (void)force;
    if (!context_)
        return;
    if (mode >= kBlendModeCount)
        mode = 0;
    // The no-colour state wins over everything, then the opaque one for modes 0 and 1 while the
    // opaque switch is on, then the mode's own. Mode 5 with source alpha gives 5 +
    // kBlendModeCount.
    uint32_t index = !DepthStencilModeWritesColor(depthStencilMode_) ? kBlendStateNoColor
                     : opaqueDraws_ && mode <= 1                     ? kBlendStateOpaque
                                                 : mode + (sourceAlpha ? kBlendModeCount : 0);
    context_->OMSetBlendState(blendStates_[index].Get(), nullptr, 0xFFFFFFFFu);
}

void HAL::applyDeviceSwitchImpl(bool on) {
    // The argument says whether to blend, while the member says whether draws are opaque, hence
    // the negation. Only a change goes on to apply the current mode again with the new choice of
    // state.
    if (opaqueDraws_ == !on)
        return;
    opaqueDraws_ = !on;
    applyBlendModeImpl(blendMode_, blendFlags_[0], blendFlags_[1]);
}

void HAL::applyDepthStencilMode(uint32_t mode, int32_t stencilRef) {
    ScopedGpuMarker marker(markers_, kD3D1xMarkerApplyDepthStencilMode, "HAL::applyDepthStencilMode");
    if (!context_ || mode >= kDepthStencilModeCount)
        return;
    // The reference value counts as well as the mode: nested masks use the same mode with
    // different references, and those must reach the device.
    if (mode == depthStencilMode_ && stencilRef == stencilRef_)
        return;
    context_->OMSetDepthStencilState(depthStencilStates_[mode].Get(), uint32_t(stencilRef));
    stencilRef_ = stencilRef;
    // Colour writes follow the mode through the blend state.
    if (DepthStencilModeWritesColor(mode) != DepthStencilModeWritesColor(depthStencilMode_)) {
        // Stored before the call because applyBlendModeImpl reads depthStencilMode_ to decide
        // whether colour is written. With the old mode still in place it would choose the wrong
        // blend state.
        depthStencilMode_ = mode;
        applyBlendModeImpl(blendMode_, blendFlags_[0], blendFlags_[1]);
    }
    depthStencilMode_ = mode;
}

void HAL::applyRasterState(uint32_t mode) {
    if (!context_)
        return;
    // An unknown mode draws as mode 0. scissorBound_ selects the scissored copy, so the clip
    // survives every change of raster mode.
    context_->RSSetState(
        rasterStates_[(mode < kRasterStateCount ? mode : 0) + (scissorBound_ ? kRasterStateCount : 0)].Get());
}

bool HAL::checkDepthStencilBuffer() {
    if (!context_ || renderTargets_.IsEmpty())
        return false;
    RenderTargetEntry& top = renderTargets_.Back();
    // The device is asked once for each stack entry and the answer is kept there. The question
    // goes to the context, so the first call for an entry must come while that entry's views are
    // bound.
    if (!top.StencilChecked) {
        top.StencilChecked = 1;
        top.StencilAvailable = top.MultiBitStencil = top.DepthAvailable = 0;
        Gpu::Ref<Gpu::DepthStencilView> depthStencil;
        context_->OMGetRenderTargets(1, nullptr, depthStencil.Put());
        if (depthStencil) {
            Gpu::DepthStencilViewDesc desc;
            depthStencil->GetDesc(&desc);
            // A view can be made without a format of its own and then reports Unknown; the
            // texture's format is used for it instead.
            Gpu::Format format = desc.format;
            if (format == Gpu::Format::Unknown && depthStencil->Texture())
                format = depthStencil->Texture()->Desc().format;
            if (format == Gpu::Format::D32FloatS8X24Uint || format == Gpu::Format::D24UnormS8Uint) {
                // All three marks are set together. A format without a stencil leaves them at 0,
                // so the method answers false for it and callers treat the target as having
                // neither depth nor stencil.
                top.StencilAvailable = top.MultiBitStencil = top.DepthAvailable = 1;
            } else if (format == Gpu::Format::D32Float || format == Gpu::Format::D16Unorm) {
                // Masks through depth alone would write one depth for the clear areas and the
                // mask shapes alike, so they cannot clip; such a target takes masks through
                // layers (PushMask_BeginSubmit), only an inverted one is drawn unclipped.
                if (!depthOnlyLogged_)
                    Log::LogError(GetGlobalLog(), "HAL: the target's depth buffer has no stencil; masks are "
                                                  "drawn through layers, inverted ones unclipped");
                depthOnlyLogged_ = true;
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
            // ViewMatrix2D calls Recalculate before it reads the combined matrix; this mark tells
            // the matrix state that its products are out of date.
            matrixState_->Dirty = true;
        }
        // With kStatusFrameRectTarget set the viewport's own numbers are used, otherwise the view
        // rectangle cut to whole pixels. The sums go through 64 bits so that a large Left plus
        // Width cannot overflow.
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
    // When the viewport is not visible the four edges are still 0, and the extents below turn that
    // into a one-pixel viewport at the origin.
    Gpu::Viewport vp;
    vp.topLeftX = x1;
    vp.topLeftY = y1;
    // A zero or negative extent becomes one pixel: the device takes no empty viewport.
    vp.width = x2 - x1 > 1.0f ? x2 - x1 : 1.0f;
    vp.height = y2 - y1 > 1.0f ? y2 - y1 : 1.0f;
    vp.minDepth = 0.0f;
    vp.maxDepth = 1.0f;
    context_->RSSetViewports(1, &vp);
    // Kept for the code that later turns clip space into pixels: blend layers, scissor masks and
    // the 1:1 test for cached filter results.
    lastViewport_ = vp;
}

RenderTarget* HAL::CreateRenderTarget(Render::Texture* texture, bool needsStencil) {
    if (!IsInitialized() || !renderBuffers_ || !texture)
        return nullptr;
    auto* d3d = static_cast<D3D1x::Texture*>(texture);
    // A render target here has one colour view, so a texture made of several planes is refused.
    if (d3d->GetPlaneCount() != 1)
        return nullptr;
    ImageSize size = texture->GetSize();
    RenderTarget* target = renderBuffers_->CreateRenderTarget(size, RenderTarget::kFromTexture, d3d);
    if (target && needsStencil) {
        // Failing to get a stencil does not fail the call: the target comes back without one.
        // checkDepthStencilBuffer finds that out when it asks, and masks then go through layers.
        Ptr<DepthStencilBuffer> buffer = AdoptRef(renderBuffers_->CreateDepthStencilBuffer(size, false));
        if (buffer)
            target->GetViews()->SetDepthStencilBuffer(buffer);
    }
    return target;
}

RenderTarget* HAL::CreateTempRenderTarget(int32_t width, int32_t height, bool needsStencil) {
    // Tested before the sizes are cast to unsigned, which would turn -1 into 4294967295.
    if (!IsInitialized() || !renderBuffers_ || width <= 0 || height <= 0)
        return nullptr;
    RenderTarget* target =
        renderBuffers_->CreateTempRenderTarget(ImageSize{uint32_t(width), uint32_t(height)});
    if (!target)
        return nullptr;
    RenderTargetViews* views = target->GetViews();
    // A pooled target may still have a buffer from earlier use, and then it is taken as it is. A
    // new one is sized from the target itself, since the pool can hand out a target larger than
    // asked for.
    if (needsStencil && !views->GetDepthStencilBuffer()) {
        Ptr<DepthStencilBuffer> buffer = AdoptRef(renderBuffers_->CreateDepthStencilBuffer(
            ImageSize{target->GetWidth(), target->GetHeight()}, true));
        if (buffer)
            views->SetDepthStencilBuffer(buffer);
    }
    return target;
}

bool HAL::clearWholeTarget(Color color) {
    D3D1x::RenderTargetViews* views = TopViews();
    Gpu::RenderTargetView* view = views ? views->GetColorView() : nullptr;
    if (!context_ || !view)
        return false;
    ScopedGpuMarker marker(markers_, kD3D1xMarkerClearSolidRectangle, "HAL::ClearSolidRectangle");
    float rgba[4];
    // The colour goes through the same profiler filter as in ClearSolidRectangle, so clearing the
    // whole target and drawing a rectangle give the same result.
    profiler_.FilterColor(color).GetRGBAFloat(rgba[0], rgba[1], rgba[2], rgba[3]);
    context_->ClearRenderTargetView(view, rgba);
    return true;
}

void HAL::ClearSolidRectangle(const HALRect& rect, Color color, bool blend) {
    if (!(status_ & kStatusInDisplay) || !context_ || !matrixState_)
        return;
    ScopedGpuMarker marker(markers_, kD3D1xMarkerClearSolidRectangle, "HAL::ClearSolidRectangle");
    applyRasterState(0);
    // The rectangle is drawn under its own blend and raster modes. The caller's blend mode and
    // flags are saved here and applied again at the end, whether or not the program could be
    // bound.
    uint32_t savedMode = blendMode_;
    bool savedFlags[2] = {blendFlags_[0] != 0, blendFlags_[1] != 0};
    uint32_t mode = blend ? 1 : 16;
    applyBlendMode(mode, false, (mode & 1) != 0);
    color = profiler_.FilterColor(color);
    // Stretches the unit square over the rectangle. For x from 10 to 30 and y from 5 to 15 it
    // scales by 20 and 10 and moves by 10 and 5.
    Matrix2x4 m = Matrix2x4::FromAffine(float(rect.x2 - rect.x1), 0, float(rect.x1), 0,
                                        float(rect.y2 - rect.y1), float(rect.y1));
    Matrix2x4 mvp;
    mvp.SetProduct(m, ViewMatrix2D());
    if (shaderInterface_.SetStaticShader(0x80002, GetSolidQuadFormat())) {
        shaderInterface_.SetUniform(Uniform_mvp, &mvp.M[0][0], 8, 0, 0);
        setColorUniform(Uniform_cxmul, color.Raw, 0);
        shaderInterface_.Finish();
        drawScreenQuad();
    }
    applyBlendMode(savedMode, savedFlags[0], savedFlags[1]);
    applyRasterState(appliedRasterMode_);
}

// Brings the matrix state up to date before handing out a reference into it, so a later change of
// view shows through that reference. Callers must have checked that matrixState_ is not null.
const Matrix2x4& HAL::ViewMatrix2D() {
    matrixState_->Recalculate();
    return matrixState_->Combined2D;
}

void HAL::setColorUniform(UniformId id, uint32_t bgra, uint32_t batchIndex) {
    const float k = 1.0f / 255.0f;
    // Unpacks red, green, blue and alpha into the range 0 to 1, with alpha from the top byte.
    // 0xFF0080FF gives 0, 128/255, 1 and 1.
    const float rgba[4] = {float((bgra >> 16) & 0xFF) * k, float((bgra >> 8) & 0xFF) * k,
                           float(bgra & 0xFF) * k, float(bgra >> 24) * k};
    shaderInterface_.SetUniform(id, rgba, 4, 0, batchIndex);
}

void HAL::setMatrixUniform(const Matrix2x4& meshMatrix, const MatrixHandle& handle, uint32_t batchIndex,
                           float z) {
    if (!handle.IsNull() && handle.Has3D()) {
        // The 3D form: the matrix state's view-projection, the handle's 3D matrix, the mesh's.
        Matrix4x4 mesh(meshMatrix);
        Matrix4x4 world(handle.GetMatrix3D());
        Matrix4x4 mvp;
        // A vertex meets the mesh matrix first, then the handle's 3D matrix and last the
        // view-projection. This form sends all sixteen floats, the 2D form below only eight.
        Matrix4x4::Multiply(mvp, world, mesh);
        Matrix4x4::Multiply(mvp, matrixState_->GetCombined3D(), mvp);
        shaderInterface_.SetUniform(Uniform_mvp, &mvp.M[0][0], 16, 0, batchIndex);
        return;
    }
    Matrix2x4 mvp;
    if (handle.IsNull())
        mvp.SetProduct(meshMatrix, ViewMatrix2D());
    else
        mvp.SetProduct3(meshMatrix, handle.GetMatrix(), ViewMatrix2D());
    mvp.M[0][2] = z; // meets the position's zero z: the vertex program reads it as the depth
    shaderInterface_.SetUniform(Uniform_mvp, &mvp.M[0][0], 8, 0, batchIndex);
}

// Builds the type as a sum: a base for the fill kind, then amounts for the colour transform, the
// batch kind and the output bits. Kind 5 with flag 0x8 in an instanced run gives 0x1 + 0x10 + 4 =
// 0x15. The flags are written back because some kinds force or drop 0x8, and the caller sets its
// uniforms by them.
uint32_t HAL::ShaderTypeForFill(uint32_t fillKind, uint32_t* fillFlags, uint32_t batchKind) {
    uint32_t f = *fillFlags;
    // This bit overrides the fill kind altogether and leaves the caller's flags as they came.
    if (f & 0x40)
        return 0x100000;
    uint32_t type;
    switch (fillKind) {
    case 3:
        type = 0x401;
        break;
    case 4:
        type = 0x421;
        break;
    case 5:
        type = 0x1;
        break;
    case 6:
        type = 0x21;
        break;
    case 7:
        type = 0x2001;
        break;
    case 8:
        type = 0x2021;
        break;
    case 9:
        type = 0x801;
        break;
    case 10:
        type = 0x821;
        break;
    case 11:
        type = 0x90000;
        break;
    case 12:
        type = 0x88000;
        // The program for this kind takes a colour transform whatever the meshes carry. Turning
        // the bit on here tells the caller to supply one, as for kind 13 below.
        f |= 0x8;
        break;
    case 13:
        type = kShaderTypeDistanceField;
        f |= 0x8;
        break;
    default:
        type = 0x80000;
        // Any other kind gets this base without a transform variant, so the bit is cleared and the
        // caller does not set cxmul and cxadd as a transform.
        f &= ~0x8u;
        break;
    }
    // Bit 0x4 matters only together with 0x8: both add 0x100, 0x8 alone adds 0x10, and 0x4 alone
    // adds nothing. Kinds 12 and 13 already have the transform in their base.
    if (fillKind != 12 && fillKind != 13) {
        if ((f & 0x4) && (f & 0x8))
            type += 0x100;
        else if (f & 0x8)
            type += 0x10;
    }
    if (batchKind == 1)
        type += 2;
    else if (batchKind == 2)
        type += 4;
    if (f & 0x1)
        type += 1;
    if (f & 0x2)
        type += 0x40;
    if (f & 0x10)
        type += 8;
    *fillFlags = f;
    return type;
}

// Works like ShaderTypeForFill, except that a first texture in one of the two YUV formats with
// several planes selects a base of its own. All other fills are passed on to that method.
uint32_t HAL::ComplexShaderTypeForFill(const PrimitiveFill* fill, uint32_t fillKind, uint32_t* fillFlags,
                                       uint32_t batchKind) {
    const auto* texture = fill && fillKind > 4 && !(*fillFlags & 0x40)
                              ? static_cast<const D3D1x::Texture*>(fill->GetTexture(0))
                              : nullptr;
    const uint32_t format = texture ? texture->GetFormat() & ImageFormat::kBaseMask : 0;
    uint32_t base = 0, planes = 0;
    if (format == ImageFormat_YUV420) {
        base = 0x180000;
        planes = 3;
    } else if (format == ImageFormat_YUVA420) {
        base = 0x1a0000;
        planes = 4;
    }
    // base is set only when there is a texture, so the second test may use the pointer. A YUV
    // texture stored as a single plane is drawn like an ordinary one.
    if (!base || texture->GetPlaneCount() <= 1)
        return ShaderTypeForFill(fillKind, fillFlags, batchKind);
    // One flag serves every HAL of the process, and the atomic exchange lets a single thread write
    // the message. Drawing goes on with the program for the texture's format.
    static std::atomic<bool> mismatchLogged{false}; // said once
    if (texture->GetPlaneCount() != planes && !mismatchLogged.exchange(true))
        Log::LogError(GetGlobalLog(), "HAL: a video texture's plane count differs from its format's");
    uint32_t f = *fillFlags;
    uint32_t type = base + (fillKind == FillTextureFactor ? 0x20 : 0);
    if ((f & 0x4) && (f & 0x8))
        type += 0x100;
    else if (f & 0x8)
        type += 0x10;
    if (batchKind == 1)
        type += 2;
    else if (batchKind == 2)
        type += 4;
    // Of the output variants only the multiply-and-screen one and 3D apply to these programs.
    if (f & 0x1)
        type += 1;
    if (f & 0x10)
        type += 8;
    *fillFlags = f;
    return type;
}

// Moves a plainly textured type to the gradient family and keeps its modifiers, so batching,
// transforms and edges still apply. Fills without a spread, types of another family and types that
// cannot be split come back unchanged.
uint32_t HAL::GradientSpreadShaderType(const PrimitiveFill* fill, uint32_t type) {
    const uint32_t kind = fill ? fill->GetType() : 0;
    if (!fill || !fill->GetGradientSpread().Kind || (kind != FillTexture && kind != FillTextureFactor))
        return type;
    uint32_t family = 0, mods = 0;
    if (!SplitShaderType(type, &family, &mods) || family != 0x1)
        return type;
    return kShaderTypeGradient + mods;
}

void HAL::setGradientSpreadUniform(const PrimitiveFill* fill) {
    const GradientSpreadParams& g = fill->GetGradientSpread();
    if (!g.Kind)
        return;
    // Travels in the fsize uniform, which the filter passes use for blur sizes. Only the bound
    // program tells which meaning holds, so this must follow the binding of the gradient program.
    const float values[4] = {float(g.Kind), float(g.Spread), g.FocalRatio, float(g.Side)};
    shaderInterface_.SetUniform(Uniform_fsize, values, 4);
}

// Binds the program for a run and sets its uniforms for each mesh; the caller still has to call
// Finish and issue the draw. False means no program could be bound. flagsOut receives the flags as
// finally used, from which the caller judges whether the run is opaque. While mergedEntries_ is
// set, the entries come from that list and not from the primitive.
bool HAL::setupFill(Primitive* primitive, uint32_t fillFlags, uint32_t batchKind, const VertexFormat* format,
                    uint32_t meshCount, uint32_t firstMesh, uint32_t* flagsOut, bool opaqueInside,
                    const D3D1x::MeshCacheItem* item) {
    PrimitiveFill* fill = primitive->GetFill();
    uint32_t kind = fill->GetType();
    uint32_t f = fillFlags;
    if (!(f & 0x20) && D3D1xFillNeedsBlending(fill))
        f |= 0x20;
    const PrimitiveMeshEntry* entries = primitive->GetEntries() + firstMesh;
    const DepthOrderedInstance* merged = mergedEntries_;
    auto entryAt = [entries, merged](uint32_t m) -> const PrimitiveMeshEntry& {
        return merged ? *merged[m].Entry : entries[m];
    };
    // Looks for a colour transform unless both bits are already on. The first one that is not the
    // identity settles the flags: 0x8 alone, or 0x28 when its alpha multiplier is below 1.
    // runIsOpaque still checks all entries before blending is switched off.
    if ((f & 0x28) != 0x28) {
        for (uint32_t i = 0; i < meshCount; ++i) {
            const MatrixHandle& h = entryAt(i).Handle;
            if (h.IsNull() || !(h.GetFlags() & MatrixHandle::kHasCxform))
                continue;
            const Cxform& cx = h.GetCxform();
            if (cx.IsIdentity())
                continue;
            f |= cx.M[Cxform::kMul][3] < 1.0f ? 0x28 : 0x8;
            break;
        }
    }
    forceMaskCoverage(kind, &f);
    uint32_t type = GradientSpreadShaderType(fill, ShaderTypeForFill(kind, &f, batchKind));
    *flagsOut = f;
    uint32_t fragmentType = 0;
    // Opaque triangles need no faded edges, so the fragment program without the edge bit is asked
    // for while the vertex program stays the same. Where the table has none, fragmentType stays 0.
    if (opaqueInside && (type & ShaderType_EdgeAA) &&
        ShaderComboTable::GetFragmentShaderIndex(int32_t(type & ~ShaderType_EdgeAA),
                                                 int32_t(shaderManager_.GetShaderVersion())))
        fragmentType = type & ~ShaderType_EdgeAA;
    if (!shaderInterface_.SetStaticShader(type, format, fragmentType,
                                          bandEdgePrograms_ && item && !item->DistanceRamps))
        return false;
    setGradientSpreadUniform(fill);
    // A solid colour is the same for the whole run, so it is set once at index 0 and not for each
    // mesh.
    if (kind <= FillSolid) {
        if (maskCoverage_ == kMaskDrawCoverage)
            setMaskCoverageUniforms(kind, 0);
        else
            setColorUniform(Uniform_cxmul, profiler_.FilterColor(Color(fill->GetSolidColor())).Raw, 0);
    } else if (kind >= FillTexture) {
        uint32_t stage = 0;
        // Kinds 9 and 10 read two textures. Each takes as many stages as it has planes and at
        // least one, so after a first texture of three planes the second starts at stage 3.
        for (unsigned t = 0; t < (kind == 9 || kind == 10 ? 2u : 1u); ++t) {
            auto* texture = static_cast<D3D1x::Texture*>(fill->GetTexture(t));
            if (!texture)
                continue;
            FillMode mode = fill->GetFillMode(t);
            shaderInterface_.SetTexture(Uniform_tex, texture,
                                        D3D1x::Texture::FillMode{mode.Wrap, mode.Sampling}, stage);
            stage += texture->GetPlaneCount() ? texture->GetPlaneCount() : 1;
        }
    }
    uint32_t texgens = 0;
    if (const VertexShaderSlot* vs = shaderInterface_.GetVertexSlot(); vs && vs->Desc) {
        // Finds how many texture matrices the program takes. One matrix is eight floats or two
        // vectors of four, hence the division by 2 for the batch record and by 8 for the plain
        // uniform.
        const BatchUniformRecord& b = vs->Desc->BatchUniforms[Uniform_texgen];
        texgens = b.Offset >= 0 ? b.Size / 2 : vs->Desc->Uniforms[Uniform_texgen].Size / 8;
    }
    for (uint32_t m = 0; m < meshCount; ++m) {
        // A reversed run draws its last entry first: entry m takes instance meshCount - 1 - m.
        const uint32_t i = depthOrderReverse_ ? meshCount - 1 - m : m;
        const PrimitiveMeshEntry& entry = entryAt(m);
        const MatrixHandle& h = entry.Handle;
        // Vertices are stored stretched to the 16-bit range; the vertex matrix maps them back to
        // shape space (the mesh's own matrix is only the view it was tessellated for).
        const Matrix2x4& meshMatrix = entry.pMesh ? entry.pMesh->GetVertexMatrix() : Matrix2x4::Identity;
        // The number belongs to the entry and not to its instance. Reversing a run therefore
        // changes which entry is drawn first but not the depth of any of them.
        const uint32_t order = merged ? merged[m].Order : depthOrderBase_ + m;
        setMatrixUniform(meshMatrix, h, i, depthOrderOn_ ? depthOrderZ(order) : 0.0f);
        if (maskCoverage_ == kMaskDrawCoverage && (kind == FillMask || (f & 0x8))) {
            setMaskCoverageUniforms(kind, i);
        } else if (kind == FillMask) {
            setColorUniform(Uniform_cxmul, profiler_.FilterColor(Color(0x80800000u)).Raw, i);
        } else if ((f & 0x8) && !h.IsNull()) {
            const Cxform& cx = (h.GetFlags() & MatrixHandle::kHasCxform) ? h.GetCxform() : Cxform::Identity;
            shaderInterface_.SetUniform(Uniform_cxmul, cx.M[Cxform::kMul], 4, 0, i);
            shaderInterface_.SetUniform(Uniform_cxadd, cx.M[Cxform::kAdd], 4, 0, i);
        } else if (f & 0x8) {
            // The program reads the transform even when this mesh has no handle. Without the
            // identity here it would use whatever was left at that index.
            shaderInterface_.SetUniform(Uniform_cxmul, Cxform::Identity.M[Cxform::kMul], 4, 0, i);
            shaderInterface_.SetUniform(Uniform_cxadd, Cxform::Identity.M[Cxform::kAdd], 4, 0, i);
        }
        for (uint32_t j = 0; j < texgens && j < 2; ++j) {
            // Takes stored vertex positions to texture coordinates: first back to shape space,
            // then through the handle's matrix for that texture. The second matrix starts eight
            // floats after the first.
            Matrix2x4 tg;
            tg.SetProduct(meshMatrix, h.IsNull() ? Matrix2x4::Identity : h.GetElement(j));
            shaderInterface_.SetUniform(Uniform_texgen, &tg.M[0][0], 8, j * 8, i);
        }
    }
    return true;
}

// Binds the item's index and vertex buffers and returns where its indices begin. IndexOffset
// counts bytes and an index is 16 bits, so 96 bytes become index 48.
uint32_t HAL::applyBatchBuffers(const MeshRun* run, D3D1x::MeshCacheItem* item) {
    // Puts the pending fence on the item. The drawing methods issue that fence once their commands
    // are in, which ties the item to this draw.
    Render::RenderSync::GetPendingFence(renderSync_.Get(), &item->pFence);
    context_->IASetIndexBuffer(item->IndexBuffer ? item->IndexBuffer->GetBuffer() : nullptr,
                               Gpu::Format::R16Uint, 0);
    Gpu::Buffer* vb = item->VertexBuffer ? item->VertexBuffer->GetBuffer() : nullptr;
    uint32_t stride = run->pFormat ? run->pFormat->Size : 0;
    uint32_t offset = item->VertexOffset;
    context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    return item->IndexOffset / 2;
}

// Draws the runs from firstRun up to but not including stopRun. A null firstRun starts at the
// primitive's first run, and a null stopRun goes on to the end.
void HAL::DrawProcessedPrimitive(Primitive* primitive, MeshRun* firstRun, MeshRun* stopRun) {
    if (!(status_ & kStatusInDisplay) || !primitive || !primitive->GetMeshCount() || !context_ ||
        !matrixState_)
        return;
    ScopedGpuMarker marker(markers_, kD3D1xMarkerDrawPrimitive, "HAL::DrawProcessedPrimitive");
    // Inside a depth-ordered emit the runs are collected instead of drawn. EndDepthOrderedEmit
    // decides later how they go to the device.
    if (depthOrderPass_ != 0) {
        drawDepthOrderedRuns(primitive, firstRun ? firstRun : primitive->GetFirstRun(), stopRun);
        if (renderSync_)
            renderSync_->IssuePendingFence(Render::RenderSync::kFenceAfterDraw);
        return;
    }
    for (MeshRun* run = firstRun ? firstRun : primitive->GetFirstRun(); run && run != stopRun;
         run = run->Next) {
        Render::MeshCacheItem* cached = run->pCacheItem;
        if (!cached || !run->Count)
            continue;
        // Items of a cache that is not the device's have no buffers to bind.
        drawWholeRun(primitive, run, deviceMeshes_ ? static_cast<D3D1x::MeshCacheItem*>(cached) : nullptr);
        Render::RenderSync::GetPendingFence(renderSync_.Get(), &cached->pFence);
        if (meshCache_)
            meshCache_->MoveItemToList(cached, MeshCacheListSet::kListDrawn);
    }
    // Every other draw path blends as its blend mode says.
    applyDeviceSwitch(true);
    if (renderSync_)
        renderSync_->IssuePendingFence(Render::RenderSync::kFenceAfterDraw);
}

void HAL::drawWholeRun(Primitive* primitive, const MeshRun* run, D3D1x::MeshCacheItem* item) {
    const uint32_t flags = runFillFlags(primitive, run);
    // These numbers are the batch kinds ShaderTypeForFill expects, where 2 adds 4 to the type, 1
    // adds 2 and 0 adds nothing.
    const uint32_t batchKind = run->Kind == RunInstanced ? 2 : run->Kind == RunBatch ? 1 : 0;
    uint32_t used = flags;
    // An inside whose run blends (its fill does; its colour transforms keep it opaque, or it
    // would have no opaque inside) is drawn apart when it covers many pixels.
    if (item && (status_ & kStatusViewportVisible) &&
        ((flags & 0x20) || D3D1xFillNeedsBlending(primitive->GetFill())) &&
        insideCoversManyPixels(primitive, run, flags, item)) {
        // The item's opaque triangles come first, so drawing them first keeps its order; an
        // opaque source blended is the source.
        ++stats_.UnblendedInsides;
        // Both parts of the run lie in the same buffers, so they are bound once. The two draws
        // differ only in program, blending and index range.
        const uint32_t startIndex = applyBatchBuffers(run, item);
        if (setupFill(primitive, flags, batchKind, run->pFormat, run->Count, run->Start, &used, true, item)) {
            shaderInterface_.Finish();
            if (shaderBound()) {
                applyDeviceSwitch(false);
                drawRunRange(batchKind, run, item, startIndex, item->OpaqueIndexStart,
                             item->OpaqueIndexCount);
            }
        }
        // The fill is set up a second time because the first part may have used a fragment program
        // without edge fading. The remaining triangles need the full one.
        if (setupFill(primitive, flags, batchKind, run->pFormat, run->Count, run->Start, &used, false,
                      item)) {
            shaderInterface_.Finish();
            if (shaderBound()) {
                applyDeviceSwitch(true);
                drawRunRange(batchKind, run, item, startIndex, item->RestIndexStart, item->RestIndexCount);
            }
        }
        return;
    }
    const bool bound =
        setupFill(primitive, flags, batchKind, run->pFormat, run->Count, run->Start, &used, false, item);
    if (bound)
        shaderInterface_.Finish();
    if (!item || !bound || !(status_ & kStatusViewportVisible) || !shaderBound())
        return;
    // Judged by the flags setupFill settled on, not by those passed in, so blending found in the
    // fill or in a transform counts here.
    const bool blend = !runIsOpaque(primitive, run, used);
    const uint32_t startIndex = applyBatchBuffers(run, item);
    applyDeviceSwitch(blend);
    drawRunRange(batchKind, run, item, startIndex, 0, item->IndexCount);
}

// On the software rasteriser a draw's own cost is about that of blending this many pixels.
constexpr float kUnblendedInsidePixels = 32768.0f;

bool HAL::insideCoversManyPixels(const Primitive* primitive, const MeshRun* run, uint32_t fillFlags,
                                 const D3D1x::MeshCacheItem* item) {
    // Splitting is done only for a single mesh outside a batch, whose opaque indices start at 0
    // and leave something over. With several meshes, drawing all insides first would change the
    // order in which they overlap.
    if (run->Count != 1 || run->Kind == RunBatch || item->OpaqueIndexStart != 0 || item->RestIndexCount == 0 ||
        item->OpaqueArea <= 0.0f || blendMode_ > 1 || !runHasOpaqueInside(primitive, run, fillFlags, item))
        return false;
    // OpaqueArea is in the mesh's vertex units, and the determinant turns it into clip-space area.
    // The whole viewport is 2 by 2 there, hence the quarter. A clip area of 1 on 1920 by 1080 is
    // 0.25 * 2073600 = 518400 pixels, far above the limit.
    const Matrix2x4 m = entryToView(primitive->GetEntries()[run->Start]);
    // The view matrix ends in clip space, two units across the viewport each way.
    const float pixels = item->OpaqueArea * std::fabs(m.GetDeterminant()) * 0.25f * float(viewport_.Width) *
                         float(viewport_.Height);
    return pixels >= kUnblendedInsidePixels;
}

namespace {

// Whether a fill draws its opaque triangles (those of full edge factor and, for vertex colours,
// of opaque colours, which the mesh puts first) without any alpha: a solid opaque colour, vertex
// colours, textures whose formats keep no alpha, or a gradient whose stops are all opaque.
bool D3D1xFillInsideIsOpaque(const PrimitiveFill* fill) {
    const uint32_t kind = fill->GetType();
    if (kind == FillSolid)
        return (fill->GetSolidColor() >> 24) == 0xFF;
    if (kind == FillVertexColour || kind == FillVertexColourFactor)
        return true;
    if (kind < FillTexture || kind > FillTwoTexturesFactor)
        return false;
    // For fills with one texture this mark is accepted in place of the format test, as long as the
    // texture exists. Fills with two textures go on to the test of both formats.
    if (fill->GetData().OpaqueTextures && kind < FillTwoTextures)
        return fill->GetTexture(0) != nullptr;
    for (unsigned i = 0; i < (kind >= FillTwoTextures ? 2u : 1u); ++i) {
        Render::Texture* texture = fill->GetTexture(i);
        // A missing texture counts as not opaque here, whereas D3D1xFillNeedsBlending skips it.
        // Each errs on its own side.
        if (!texture)
            return false;
        if (!FormatKeepsNoAlpha(texture->GetFormat()))
            return false;
    }
    return true;
}

// Depths of ordered runs: steps of 16 units of a 24-bit depth buffer below the cleared 1.0.
constexpr uint32_t kDepthOrderSteps = 1u << 20;

} // namespace

float HAL::depthOrderZ(uint32_t order) const {
    // Later in drawing order means nearer. Order 0 lies one step of 1/1048576 below the cleared
    // 1.0 and order 1 two steps. beginDepthOrder keeps every number below kDepthOrderSteps - 1, so
    // the result stays above 0.
    return 1.0f - float(order + 1) * (1.0f / float(kDepthOrderSteps));
}

uint32_t HAL::runFillFlags(const Primitive* primitive, const MeshRun* run) const {
    // One program draws the whole run, so its first handle decides for all entries whether the 3D
    // bit 0x10 is added.
    const MatrixHandle& first = primitive->GetMatrixHandle(run->Start);
    return !first.IsNull() && first.Has3D() ? fillFlags_ | 0x10 : fillFlags_;
}

bool HAL::runHasOpaqueInside(const Primitive* primitive, const MeshRun* run, uint32_t fillFlags,
                             const D3D1x::MeshCacheItem* item) const {
    if (!item || item->OpaqueIndexCount == 0)
        return false;
    // Passes 0 for the flags so that blending wanted for soft edges does not count against the
    // inside. Colour transforms, coverage drawing and profile modes still rule it out.
    return !(fillFlags & 0x10) && D3D1xFillInsideIsOpaque(primitive->GetFill()) &&
           runIsOpaque(primitive, run, 0);
}

// Kept runs are drawn later than they are handed in, so the state around them has to be plain from
// the start. The mask 0x73 refuses the fill flag bits 0x40, 0x20, 0x10, 0x2 and 0x1.
bool HAL::HoldsItemsForDepthOrder() const {
    // Plain drawing in the none or normal mode, outside masks and coverage layers.
    return depthOrder_ != kDepthOrderNever && context_ && (status_ & kStatusInDisplay) &&
           depthStencilMode_ == 1 && blendMode_ <= 1 && maskCoverage_ == kMaskDrawPlain &&
           !(fillFlags_ & 0x73) && profiler_.GetProfileMode() == 0;
}

// Reserves one order number for each entry and starts the opaque pass. The caller hands in the
// same runs twice, with BeginDepthOrderedRest between, and then calls EndDepthOrderedEmit. The
// cursor starts at the far end because the first pass goes backwards: with first number 100 and 30
// entries it starts at 130.
bool HAL::BeginDepthOrderedEmit(uint32_t entries) {
    if (depthOrderPass_ != 0 || !HoldsItemsForDepthOrder() || !beginDepthOrder(entries))
        return false;
    depthOrderFirst_ = depthOrderNext_;
    depthOrderNext_ += entries;
    depthOrderCursor_ = depthOrderFirst_ + entries;
    depthOrderPass_ = 1;
    depthOrderPainter_ = false;
    return true;
}

// Starts the second walk over the same runs, now forwards from the same first number, so that
// every entry gets the number it had in the first walk.
void HAL::BeginDepthOrderedRest() {
    if (depthOrderPass_ == 0)
        return;
    depthOrderPass_ = 2;
    depthOrderCursor_ = depthOrderFirst_;
}

void HAL::EndDepthOrderedEmit() {
    if (depthOrderPass_ == 0)
        return;
    // Depth order costs a draw for every inside kept apart: it is taken where merging makes up
    // for that, so that the emit takes fewer draws than the painter's order (a draw a run).
    const uint32_t painterDraws = uint32_t(depthOrderRest_.GetSize());
    // Ten runs whose insides merge into 2 draws and whose rests merge into 5 make 7 draws against
    // 10, and depth order is taken. At 10 against 10 the painter's order stays.
    const uint32_t orderedDraws =
        keptDraws(depthOrderInsides_, depthOrderInsideSlots_) + keptDraws(depthOrderRest_, depthOrderSlots_);
    // The depth clear stands last in the test, so it happens only when ordered drawing has
    // otherwise been chosen. If it cannot be done, the painter's order is used.
    const bool ordered = !depthOrderPainter_ &&
                         (depthOrder_ == kDepthOrderAlways || orderedDraws < painterDraws) &&
                         clearDepthForOrder();
    if (ordered) {
        ++stats_.DepthOrderedEmits;
        // The insides go first and leave their depths behind. The rest is then tested against
        // them, so a blended part lying under a later inside does not show through it.
        drawKeptSlots(depthOrderInsides_, depthOrderInsideSlots_, true);
        drawKeptSlots(depthOrderRest_, depthOrderSlots_, false);
    } else {
        drawKeptInPaintersOrder();
    }
    depthOrderPass_ = 0;
    depthOrderPainter_ = false;
    depthOrderOn_ = depthOrderReverse_ = false;
    // Emptied without giving up their memory, ready for the next emit. The run records also hold
    // references to their primitives, which must not last beyond this one.
    depthOrderInsides_.ClearKeepCapacity();
    depthOrderInsideSlots_.ClearKeepCapacity();
    depthOrderRest_.ClearKeepCapacity();
    depthOrderSlots_.ClearKeepCapacity();
    depthOrderBounds_.ClearKeepCapacity();
    // The kept draws may have left an ordered depth mode on the device. Mode 1 is the one
    // HoldsItemsForDepthOrder required when the emit began.
    applyDepthStencilMode(1, stencilRef_);
    applyDeviceSwitch(true);
    if (renderSync_)
        renderSync_->IssuePendingFence(Render::RenderSync::kFenceAfterDraw);
}

bool HAL::beginDepthOrder(uint32_t items) {
    // Written as a subtraction so that the sum cannot overflow. Every emit passes this test before
    // depthOrderNext_ grows, so that value never exceeds kDepthOrderSteps - 1 and the subtraction
    // cannot wrap either.
    if (items > kDepthOrderSteps - 1 - depthOrderNext_ || !checkDepthStencilBuffer())
        return false;
    const D3D1x::RenderTargetViews* views = TopViews();
    return renderTargets_.Back().DepthAvailable && views && views->GetDepthStencilView();
}

bool HAL::clearDepthForOrder() {
    RenderTargetEntry& top = renderTargets_.Back();
    // One clear for each target entry and frame is enough. Order numbers keep rising through the
    // frame, so a later emit lies nearer than everything before it.
    if (top.DepthOrderFrame == depthOrderFrame_)
        return true;
    D3D1x::RenderTargetViews* views = TopViews();
    Gpu::DepthStencilView* depth = views ? views->GetDepthStencilView() : nullptr;
    if (!depth)
        return false;
    // Only depth is cleared. The stencil values of masks stay as they are.
    context_->ClearDepthStencilView(depth, Gpu::kClearDepth, 1.0f, 0);
    top.DepthOrderFrame = depthOrderFrame_;
    return true;
}

// startIndex is where the item's indices begin in the buffer and first counts from there, so the
// same call serves the opaque part, the rest and the whole.
void HAL::drawRunRange(uint32_t batchKind, const MeshRun* run, const D3D1x::MeshCacheItem* item,
                       uint32_t startIndex, uint32_t first, uint32_t count) {
    if (batchKind == 2)
        drawIndexedInstanced(count, item->VertexCount, run->Count, startIndex + first, 0);
    else
        drawIndexedPrimitive(count, item->VertexCount, run->Count, startIndex + first, 0);
}

// Takes the runs of one primitive through the current pass. The first pass keeps opaque insides
// and the second keeps what is left of each run. A run is drawn here only after memory ran out and
// the emit fell back to the painter's order.
void HAL::drawDepthOrderedRuns(Primitive* primitive, MeshRun* firstRun, MeshRun* stopRun) {
    // The runs of this emit, so that the opaque pass can take them last first.
    depthOrderRuns_.ClearKeepCapacity();
    for (MeshRun* run = firstRun; run && run != stopRun; run = run->Next)
        if (!depthOrderRuns_.PushBack(run))
            return;
    const size_t n = depthOrderRuns_.GetSize();
    for (size_t k = 0; k < n; ++k) {
        MeshRun* run = depthOrderRuns_[depthOrderPass_ == 1 ? n - 1 - k : k];
        // Entries number in drawing order in both passes.
        uint32_t base;
        if (depthOrderPass_ == 1) {
            // Going backwards, the cursor drops by the run's count and then names its first entry.
            // From 130 a run of 4 gets base 126, and the forward pass reaches 126 for the same
            // run.
            depthOrderCursor_ -= run->Count;
            base = depthOrderCursor_;
        } else {
            base = depthOrderCursor_;
            depthOrderCursor_ += run->Count;
        }
        Render::MeshCacheItem* cached = run->pCacheItem;
        // The run is skipped only after the cursor has moved. Otherwise the two passes would
        // number the runs behind it differently.
        if (!cached || !run->Count)
            continue;
        auto* item = deviceMeshes_ ? static_cast<D3D1x::MeshCacheItem*>(cached) : nullptr;
        const bool drawn = item && item->IndexCount > 0 && (status_ & kStatusViewportVisible);
        const uint32_t flags = runFillFlags(primitive, run);
        const bool split = runHasOpaqueInside(primitive, run, flags, item);
        if (!drawn || (depthOrderPass_ == 1 && (!split || depthOrderPainter_))) {
            // Nothing of it in this pass.
        } else if (depthOrderPass_ == 1) {
            keepOpaqueInside(primitive, run, item, base);
        } else if (depthOrderPainter_) {
            drawWholeRun(primitive, run, item);
        } else {
            // The rest pass draws the rest of a split run, else the run whole.
            uint32_t used = flags;
            if (D3D1xFillNeedsBlending(primitive->GetFill()))
                used |= 0x20;
            // What is left of a split run holds its faded edges or transparent colours, so it
            // blends in any case. A whole run blends only when it is not opaque.
            keepRest(primitive, run, item, base, split ? item->RestIndexStart : 0,
                     split ? item->RestIndexCount : item->IndexCount,
                     split || !runIsOpaque(primitive, run, used));
        }
        Render::RenderSync::GetPendingFence(renderSync_.Get(), &cached->pFence);
        if (meshCache_)
            meshCache_->MoveItemToList(cached, MeshCacheListSet::kListDrawn);
    }
}

// Meant to be asked after Finish. A program slot can be selected without having a device shader,
// and the instance data may not have been made; a draw needs all of them.
bool HAL::shaderBound() const {
    const VertexShaderSlot* vs = shaderInterface_.GetVertexSlot();
    const FragmentShaderSlot* fs = shaderInterface_.GetFragmentSlot();
    return vs && vs->Shader && fs && fs->Shader && shaderInterface_.InstancesReady();
}

void HAL::keepOpaqueInside(Primitive* primitive, const MeshRun* run, D3D1x::MeshCacheItem* item,
                           uint32_t base) {
    const uint32_t index = uint32_t(depthOrderInsides_.GetSize());
    const size_t slots = depthOrderInsideSlots_.GetSize();
    // Room for a slot is secured before the run is kept, so a kept run cannot end up without one.
    // A full array of 16 slots grows to 16 * 2 + 16 = 48.
    if (!depthOrderInsideSlots_.Reserve(slots < depthOrderInsideSlots_.GetCapacity() ? slots + 1
                                                                                      : slots * 2 + 16) ||
        !depthOrderInsides_.PushBack(DepthOrderedRun{Ptr<Primitive>(primitive), run, item, base,
                                                     item->OpaqueIndexStart, item->OpaqueIndexCount, false,
                                                     ~0u})) {
        depthOrderPainter_ = true; // no memory to keep it: the emit goes in the painter's order
        return;
    }
    // Insides of one fill and one mesh item share a slot whatever primitive holds them (depth
    // makes their order free); a batch's entries are named by its vertices, so it stays alone.
    if (run->Kind != RunBatch) {
        for (size_t k = 0; k < slots; ++k) {
            DepthOrderedSlot& slot = depthOrderInsideSlots_[k];
            const DepthOrderedRun& lead = depthOrderInsides_[slot.FirstMember];
            if (lead.Item == item && lead.Run->Kind != RunBatch && lead.Run->pFormat == run->pFormat &&
                lead.pPrimitive->GetFill() == primitive->GetFill()) {
                // The members of a slot form a list by index: the old last member names the new
                // one, and ~0u marks the end for the loops that walk it.
                depthOrderInsides_[slot.LastMember].NextInSlot = index;
                slot.LastMember = index;
                slot.Members += 1;
                return;
            }
        }
    }
    depthOrderInsideSlots_.PushBack(DepthOrderedSlot{index, index, 1, RectF()}); // room reserved above
}

// Returns the vertex format in which the run can be drawn instanced, or null when there is none. A
// batch run has none, and a single run has one only if its own format is the single form mapped
// for its fill.
const VertexFormat* HAL::instancedFormatFor(const Primitive* primitive, const MeshRun* run) {
    if (run->Kind == RunInstanced)
        return run->pFormat;
    if (run->Kind != RunSingle)
        return nullptr;
    // A single run's vertices are laid out as its instanced twin's: only the instance element
    // differs.
    const PrimitiveFill* fill = primitive->GetFill();
    const VertexFormat *single = nullptr, *batch = nullptr, *instanced = nullptr;
    MapVertexFormat(fill->GetType(), fill->GetFormat(), &single, &batch, &instanced, 0);
    return single == run->pFormat ? instanced : nullptr;
}

namespace {

// Whether a format's positions are 16-bit integers: its meshes' vertices lie in that range.
bool D3D1xPositionsAre16Bit(const VertexFormat* format) {
    if (!format || !format->pElements)
        return false;
    // The list ends at attribute 0, and the first position element decides. The screen quad's
    // 0x162 has 1 in bits 8 to 11, a position, but 6 in bits 4 to 7, so it would answer false.
    for (const VertexElement* e = format->pElements; e->Attribute; ++e)
        if (((e->Attribute >> 8) & 0xF) == 1)
            return ((e->Attribute >> 4) & 0xF) == 3;
    return false;
}

} // namespace

// Takes stored vertices to the view's clip space with the same products as the 2D branch of
// setMatrixUniform, so areas and bounds worked out from it match what is drawn.
Matrix2x4 HAL::entryToView(const PrimitiveMeshEntry& entry) {
    const Matrix2x4& meshMatrix = entry.pMesh ? entry.pMesh->GetVertexMatrix() : Matrix2x4::Identity;
    Matrix2x4 m;
    if (entry.Handle.IsNull())
        m.SetProduct(meshMatrix, ViewMatrix2D());
    else
        m.SetProduct3(meshMatrix, entry.Handle.GetMatrix(), ViewMatrix2D());
    return m;
}

// Gives a clip-space box that surely holds the entry, by carrying the whole 16-bit vertex range
// through its matrix. It is usually too large, which can only prevent a merge. Unknown positions
// give an infinite box that meets everything.
RectF HAL::entryBounds(const PrimitiveMeshEntry& entry, bool known) {
    const float inf = std::numeric_limits<float>::infinity();
    if (!known)
        return RectF(-inf, -inf, inf, inf);
    const Matrix2x4 m = entryToView(entry);
    RectF r = m.EncloseTransform(RectF(-32768.0f, -32768.0f, 32767.0f, 32767.0f));
    // A bound that is not a number would overlap nothing: it overlaps everything instead.
    if (!(r.x1 <= r.x2 && r.y1 <= r.y2) || !std::isfinite(r.x1 + r.x2 + r.y1 + r.y2))
        r = RectF(-inf, -inf, inf, inf);
    return r;
}

// Keeps what is left of a run for the second half of the emit and tries to join it to an earlier
// slot. Joining draws the run sooner, ahead of the slots in between, so it is allowed only when
// its entries overlap none of theirs.
void HAL::keepRest(Primitive* primitive, const MeshRun* run, D3D1x::MeshCacheItem* item, uint32_t base,
                   uint32_t first, uint32_t count, bool blend) {
    const uint32_t index = uint32_t(depthOrderRest_.GetSize());
    const size_t slots = depthOrderSlots_.GetSize();
    DepthOrderedRun rest{Ptr<Primitive>(primitive), run,   item, base,
                         first,                     count, blend, uint32_t(depthOrderBounds_.GetSize())};
    // Its entries' bounds and their union (a run with nothing left for this pass takes no slot).
    const PrimitiveMeshEntry* entries = primitive->GetEntries() + run->Start;
    RectF all;
    bool room = true;
    const bool known = D3D1xPositionsAre16Bit(primitive->GetFill()->GetFormat());
    for (uint32_t m = 0; m < run->Count && room && count > 0; ++m) {
        const RectF r = entryBounds(entries[m], known);
        room = depthOrderBounds_.PushBack(r);
        if (m == 0)
            all = r;
        else
            all.Union(r);
    }
    if (!room ||
        !depthOrderSlots_.Reserve(slots < depthOrderSlots_.GetCapacity() ? slots + 1 : slots * 2 + 16) ||
        !depthOrderRest_.PushBack(rest)) {
        // No memory to keep it: what is kept is drawn in the painter's order now, this run and
        // the emit's later ones after it.
        depthOrderPainter_ = true;
        drawKeptInPaintersOrder();
        drawWholeRun(primitive, run, item);
        return;
    }
    // The record stays in depthOrderRest_ although it gets no slot. The painter's order draws
    // every run whole from that list, and EndDepthOrderedEmit counts its draws by it.
    if (count == 0)
        return;
    const DepthOrderedRun& kept = depthOrderRest_[index];
    // The nearest earlier slot of the same state takes it when no slot after that one covers it.
    // Both searches are bounded: at most 32 slots back and a budget of entry comparisons, past
    // which the run keeps its own place.
    constexpr uint32_t kSlotsLooked = 32;
    constexpr uint32_t kComparisons = 8192;
    size_t target = slots;
    if (run->Kind != RunBatch) {
        for (size_t k = slots, looked = 0; k-- > 0 && looked < kSlotsLooked; ++looked) {
            const DepthOrderedRun& lead = depthOrderRest_[depthOrderSlots_[k].FirstMember];
            if (lead.Item == item && lead.Run->Kind != RunBatch && lead.Run->pFormat == run->pFormat &&
                lead.pPrimitive->GetFill() == primitive->GetFill() && lead.First == first &&
                lead.Count == count && lead.Blend == blend) {
                target = k;
                break;
            }
        }
    }
    // Joining pays only when the entries can become one instanced draw. A slot that already has
    // several members passed this test when its second one came.
    if (target < slots && (depthOrderSlots_[target].Members > 1 || instancedFormatFor(primitive, run))) {
        uint32_t budget = kComparisons;
        bool meets = false;
        for (size_t k = target + 1; k < slots && !meets; ++k) {
            const DepthOrderedSlot& slot = depthOrderSlots_[k];
            if (!slot.Bounds.Intersects(all))
                continue;
            // The unions meet: entry by entry.
            for (uint32_t i = slot.FirstMember; i != ~0u && !meets; i = depthOrderRest_[i].NextInSlot) {
                const DepthOrderedRun& member = depthOrderRest_[i];
                for (uint32_t e = 0; e < member.Run->Count && !meets; ++e) {
                    const RectF& b = depthOrderBounds_[member.BoundsStart + e];
                    if (!b.Intersects(all))
                        continue;
                    for (uint32_t m = 0; m < run->Count && !meets; ++m) {
                        // A spent budget counts as an overlap, so the run keeps its own slot: more
                        // draws, but the right order. The budget stops at 0 instead of wrapping
                        // round.
                        meets = budget == 0 || b.Intersects(depthOrderBounds_[kept.BoundsStart + m]);
                        budget -= budget ? 1 : 0;
                    }
                }
            }
        }
        if (!meets) {
            DepthOrderedSlot& slot = depthOrderSlots_[target];
            depthOrderRest_[slot.LastMember].NextInSlot = index;
            slot.LastMember = index;
            slot.Members += 1;
            // The slot's box grows by the new member, so later runs looking past this slot are
            // tested against it as well.
            slot.Bounds.Union(all);
            return;
        }
    }
    depthOrderSlots_.PushBack(DepthOrderedSlot{index, index, 1, all}); // room reserved above
}

// Counts the draws the slots would take without drawing anything. It has to follow the same rules
// as drawKeptSlots, or the choice between the two orders would rest on wrong numbers.
uint32_t HAL::keptDraws(const Array<DepthOrderedRun>& runs, const Array<DepthOrderedSlot>& slots) {
    uint32_t draws = 0;
    for (const DepthOrderedSlot& slot : slots) {
        const DepthOrderedRun& lead = runs[slot.FirstMember];
        if (slot.Members == 1 || !instancedFormatFor(lead.pPrimitive.Get(), lead.Run)) {
            draws += slot.Members;
            continue;
        }
        uint32_t entries = 0;
        for (uint32_t i = slot.FirstMember; i != ~0u; i = runs[i].NextInSlot)
            entries += runs[i].Run->Count;
        // Rounds up to whole instanced draws. If the limit were 24, 50 entries would take (50 +
        // 23) / 24 = 3.
        draws += (entries + kInstanceLimit - 1) / kInstanceLimit;
    }
    return draws;
}

// Draws one list of slots, each as instanced draws over all its members' entries when that is
// possible, or member by member. The opaque argument selects the depth mode and the order of the
// entries.
void HAL::drawKeptSlots(const Array<DepthOrderedRun>& runs, const Array<DepthOrderedSlot>& slots,
                        bool opaque) {
    const uint32_t depthMode = opaque ? kDepthStencilModeOrderedOpaque : kDepthStencilModeOrderedBlend;
    for (const DepthOrderedSlot& slot : slots) {
        const DepthOrderedRun& lead = runs[slot.FirstMember];
        const VertexFormat* format =
            slot.Members > 1 ? instancedFormatFor(lead.pPrimitive.Get(), lead.Run) : nullptr;
        // Every member's entries in one list: the insides nearest first (each run's last entry
        // first), the rest in drawing order.
        depthOrderInstances_.ClearKeepCapacity();
        // Without an instanced format this is false from the start, so the gathering loop is
        // skipped and the members are drawn one by one below.
        bool room = format != nullptr;
        for (uint32_t i = slot.FirstMember; i != ~0u && room; i = runs[i].NextInSlot) {
            const DepthOrderedRun& d = runs[i];
            const PrimitiveMeshEntry* entries = d.pPrimitive->GetEntries() + d.Run->Start;
            for (uint32_t k = 0; k < d.Run->Count && room; ++k) {
                // Nearest first lets the depth test reject covered pixels before they are shaded.
                // The members were kept last run first already, so only the entries within a run
                // need turning. The base plus m keeps each entry's own number.
                const uint32_t m = opaque ? d.Run->Count - 1 - k : k;
                room = depthOrderInstances_.PushBack(DepthOrderedInstance{entries + m, d.Base + m});
            }
        }
        if (!room) {
            // Alone, without an instanced form, or without memory for the list: each member as
            // its run is.
            for (uint32_t i = slot.FirstMember; i != ~0u; i = runs[i].NextInSlot)
                drawKeptRun(runs[i], depthMode);
            continue;
        }
        if (opaque)
            stats_.OpaqueInsideRuns += slot.Members;
        drawMergedEntries(lead, format, depthMode);
    }
}

void HAL::drawKeptRun(const DepthOrderedRun& d, uint32_t depthMode) {
    const uint32_t batchKind = d.Run->Kind == RunInstanced ? 2 : d.Run->Kind == RunBatch ? 1 : 0;
    // setupFill reads these members to give the entries their depths. They are reset at the end,
    // so draws outside the emit get a depth of 0 again.
    depthOrderOn_ = true;
    depthOrderBase_ = d.Base;
    // An instanced run's insides go nearest first: its last entry first.
    depthOrderReverse_ = depthMode == kDepthStencilModeOrderedOpaque && batchKind == 2;
    uint32_t used = fillFlags_;
    if (setupFill(d.pPrimitive.Get(), fillFlags_, batchKind, d.Run->pFormat, d.Run->Count, d.Run->Start,
                  &used, depthMode == kDepthStencilModeOrderedOpaque, d.Item)) {
        shaderInterface_.Finish();
        if (shaderBound()) {
            applyDepthStencilMode(depthMode, stencilRef_);
            applyDeviceSwitch(d.Blend);
            if (depthMode == kDepthStencilModeOrderedOpaque)
                ++stats_.OpaqueInsideRuns;
            const uint32_t startIndex = applyBatchBuffers(d.Run, d.Item);
            drawRunRange(batchKind, d.Run, d.Item, startIndex, d.First, d.Count);
        }
    }
    depthOrderOn_ = depthOrderReverse_ = false;
}

void HAL::drawMergedEntries(const DepthOrderedRun& lead, const VertexFormat* format, uint32_t depthMode) {
    const uint32_t total = uint32_t(depthOrderInstances_.GetSize());
    const uint32_t startIndex = applyBatchBuffers(lead.Run, lead.Item);
    for (uint32_t at = 0; at < total; at += kInstanceLimit) {
        // Splits the list into draws of at most kInstanceLimit entries, the last one taking what
        // remains.
        const uint32_t count = total - at < kInstanceLimit ? total - at : kInstanceLimit;
        depthOrderOn_ = true;
        // The list is already in the order to be drawn, so setupFill must not turn the instances
        // round a second time.
        depthOrderReverse_ = false;
        mergedEntries_ = depthOrderInstances_.GetData() + at;
        uint32_t used = fillFlags_;
        const bool bound = setupFill(lead.pPrimitive.Get(), fillFlags_, 2, format, count, 0, &used,
                                     depthMode == kDepthStencilModeOrderedOpaque, lead.Item);
        mergedEntries_ = nullptr;
        if (!bound)
            continue;
        shaderInterface_.Finish();
        if (!shaderBound())
            continue;
        applyDepthStencilMode(depthMode, stencilRef_);
        applyDeviceSwitch(lead.Blend);
        drawIndexedInstanced(lead.Count, lead.Item->VertexCount, count, startIndex + lead.First, 0);
    }
    depthOrderOn_ = false;
}

void HAL::drawKeptInPaintersOrder() {
    // These records are in drawing order, and each names a whole run with its inside included. The
    // list of insides is therefore not needed here.
    for (const DepthOrderedRun& d : depthOrderRest_)
        drawWholeRun(d.pPrimitive.Get(), d.Run, d.Item);
    // Emptied here because keepRest also calls this in the middle of an emit. EndDepthOrderedEmit
    // would otherwise draw the same runs again.
    depthOrderRest_.ClearKeepCapacity();
    depthOrderSlots_.ClearKeepCapacity();
    depthOrderBounds_.ClearKeepCapacity();
}

bool HAL::runIsOpaque(const Primitive* primitive, const MeshRun* run, uint32_t fillFlags) const {
    if ((fillFlags & 0x20) || maskCoverage_ == kMaskDrawCoverage || profiler_.GetProfileMode() != 0)
        return false;
    const PrimitiveMeshEntry* entries = primitive->GetEntries() + run->Start;
    for (uint32_t i = 0; i < run->Count; ++i) {
        const MatrixHandle& h = entries[i].Handle;
        if (h.IsNull() || !(h.GetFlags() & MatrixHandle::kHasCxform))
            continue;
        const Cxform& cx = h.GetCxform();
        // Starting from full alpha, only a multiplier below 1 or a negative addition can lower it:
        // 1 * 1 - 0.1 gives 0.9. One such entry makes the whole run blend.
        if (cx.M[Cxform::kMul][3] < 1.0f || cx.M[Cxform::kAdd][3] < 0.0f)
            return false;
    }
    return true;
}

// Draws every fill record of a complex mesh for all entries. Records with an instanced format go
// out in groups when there are several entries and the shader version is above 1; the others take
// one draw for each entry. Nothing is drawn when the mesh has no item in the device's own cache.
void HAL::DrawProcessedComplexMeshes(ComplexMesh* mesh, const HALEntryRange& entries) {
    if (!(status_ & kStatusInDisplay) || !mesh || !entries.First || !entries.Count || !context_ ||
        !matrixState_)
        return;
    ScopedGpuMarker marker(markers_, 10, "HAL::DrawProcessedComplexMeshes");

    auto* item = deviceMeshes_ ? static_cast<D3D1x::MeshCacheItem*>(mesh->GetCacheItem()) : nullptr;
    if (!item)
        return;
    // Each entry starts with its matrix handle.
    auto handleAt = [&](uint32_t i) -> const MatrixHandle& {
        return *reinterpret_cast<const MatrixHandle*>(static_cast<const uint8_t*>(entries.First) +
                                                      size_t(i) * entries.Stride);
    };
    const uint32_t n = entries.Count;
    const Matrix2x4& vertexMatrix = mesh->GetVertexMatrix();
    const Matrix2x4* fillMatrices = mesh->GetFillMatrices();
    const uint32_t fillMatrixCount = mesh->GetFillMatrixCount();
    for (uint32_t r = 0; r < mesh->GetFillRecordCount(); ++r) {
        const ComplexFillRecord& record = mesh->GetFillRecord(r);
        PrimitiveFill* fill = record.pFill.Get();
        if (!fill)
            continue;
        bool instanced =
            n > 1 && shaderManager_.GetShaderVersion() > 1 && record.pFormats[ComplexFillRecord::kInstanced];
        uint32_t batchKind = instanced ? 2 : 0;
        const VertexFormat* format = record.pFormats[instanced ? 1 : 0];
        // How many entries are gathered before a draw is issued. Without instancing that is 1, so
        // the loop below draws after each entry.
        uint32_t batchSize = instanced ? (n < kInstanceLimit ? n : kInstanceLimit) : 1;
        if (!format)
            continue;
        uint32_t f = fillFlags_;
        // One program serves all entries of a record, so the first entry decides whether it is the
        // 3D one.
        if (!handleAt(0).IsNull() && handleAt(0).Has3D())
            f |= 0x10;
        for (uint32_t i = 0; i < n; ++i) {
            const MatrixHandle& h = handleAt(i);
            if (h.IsNull() || !(h.GetFlags() & MatrixHandle::kHasCxform) || h.GetCxform().IsIdentity())
                continue;
            // A single entry with a colour transform switches the program for all of them. Entries
            // without one are given the identity further down.
            f |= 0x8;
            if (h.GetCxform().M[Cxform::kMul][3] < 1.0f)
                f |= 0x20;
        }
        uint32_t kind = fill->GetType();
        forceMaskCoverage(kind, &f);
        uint32_t type = GradientSpreadShaderType(fill, ComplexShaderTypeForFill(fill, kind, &f, batchKind));
        if (!shaderInterface_.SetStaticShader(type, format))
            continue;
        setGradientSpreadUniform(fill);
        const VertexShaderSlot* vs = shaderInterface_.GetVertexSlot();
        const FragmentShaderSlot* fs = shaderInterface_.GetFragmentSlot();
        bool drawable = (status_ & kStatusViewportVisible) && vs && vs->Shader && fs && fs->Shader;
        applyDeviceSwitch((f & 0x20) != 0 || D3D1xFillNeedsBlending(fill));
        uint32_t textureCount = kind < FillTexture ? 0 : (kind == 9 || kind == 10) ? 2 : 1;
        uint32_t slot = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const MatrixHandle& h = handleAt(i);
            setMatrixUniform(vertexMatrix, h, slot);
            if (maskCoverage_ == kMaskDrawCoverage)
                setMaskCoverageUniforms(kind, slot);
            else if (kind <= FillSolid)
                setColorUniform(Uniform_cxmul, profiler_.FilterColor(Color(fill->GetSolidColor())).Raw, slot);
            if ((f & 0x8) && maskCoverage_ != kMaskDrawCoverage) {
                const Cxform& cx = !h.IsNull() && (h.GetFlags() & MatrixHandle::kHasCxform)
                                       ? h.GetCxform()
                                       : Cxform::Identity;
                shaderInterface_.SetUniform(Uniform_cxmul, cx.M[Cxform::kMul], 4, 0, slot);
                shaderInterface_.SetUniform(Uniform_cxadd, cx.M[Cxform::kAdd], 4, 0, slot);
            }
            uint32_t stage = 0;
            for (uint32_t j = 0; j < textureCount; ++j) {
                // A merged record's second texture is the fill on its other side, not the next fill.
                uint32_t m = j == 0 ? record.FillIndex0 : record.FillIndex1;
                // An index beyond the mesh's fill matrices leaves the uniform alone instead of
                // reading past the array.
                if (m < fillMatrixCount)
                    shaderInterface_.SetUniform(Uniform_texgen, &fillMatrices[m].M[0][0], 8, j * 8, slot);
                auto* texture = static_cast<D3D1x::Texture*>(fill->GetTexture(j));
                if (texture) {
                    FillMode mode = fill->GetFillMode(j);
                    shaderInterface_.SetTexture(Uniform_tex, texture,
                                                D3D1x::Texture::FillMode{mode.Wrap, mode.Sampling}, stage);
                    stage += texture->GetPlaneCount() ? texture->GetPlaneCount() : 1;
                }
            }
            ++slot;
            // Goes on gathering until the group is full or the entries run out. With a group size
            // of 30, 70 entries go out as 30, 30 and 10.
            if (slot < batchSize && i + 1 < n)
                continue;
            shaderInterface_.Finish();
            if (drawable && shaderInterface_.InstancesReady()) {
                Render::RenderSync::GetPendingFence(renderSync_.Get(), &item->pFence);
                context_->IASetIndexBuffer(item->IndexBuffer ? item->IndexBuffer->GetBuffer() : nullptr,
                                           Gpu::Format::R16Uint, 0);
                Gpu::Buffer* vb = item->VertexBuffer ? item->VertexBuffer->GetBuffer() : nullptr;
                uint32_t stride = format->Size,
                         offset = item->VertexOffset + uint32_t(record.VertexByteOffset);
                context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
                // IndexOffset is in bytes and is halved to 16-bit indices, while the record's
                // StartIndex already counts indices within the item.
                uint32_t start = item->IndexOffset / 2 + record.StartIndex;
                if (instanced)
                    drawIndexedInstanced(record.IndexCount, record.VertexCount, slot, start, 0);
                else
                    drawIndexedPrimitive(record.IndexCount, record.VertexCount, 1, start, 0);
            }
            slot = 0;
        }
    }
    Render::RenderSync::GetPendingFence(renderSync_.Get(), &item->pFence);
    if (meshCache_)
        meshCache_->MoveItemToList(item, MeshCacheListSet::kListDrawn);
    if (renderSync_)
        renderSync_->IssuePendingFence(Render::RenderSync::kFenceAfterDraw);
}

void HAL::MapVertexFormat(uint32_t fillType, const VertexFormat* source, const VertexFormat** single,
                          const VertexFormat** batch, const VertexFormat** instanced, uint32_t flags) {
    (void)flags;
    // The mapping is asked for all three forms through locals, so a caller may pass null for the
    // ones it does not need.
    const VertexFormat* s = nullptr;
    const VertexFormat* b = nullptr;
    const VertexFormat* i = nullptr;
    shaderManager_.MapVertexFormatForFill(fillType, source, &s, &b, &i);
    if (single)
        *single = s;
    if (batch)
        *batch = b;
    if (instanced)
        *instanced = i;
}

uint32_t HAL::GetMaximumBatchInstances(const Primitive* primitive) const {
    return primitive ? kBatchLimit : 1;
}

uint32_t HAL::GetMaximumInstances(const Primitive* primitive) const {
    return primitive ? kInstanceLimit : 1;
}

void HAL::drawMaskClearRectangles(const Matrix2x4* matrices, uint32_t count) {
    if (!(status_ & kStatusInDisplay) || !context_ || !matrixState_ || renderTargets_.IsEmpty())
        return;
    ScopedGpuMarker marker(markers_, kD3D1xMarkerMaskClear, "HAL::drawMaskClearRectangles");
    const RenderTargetEntry& top = renderTargets_.Back();
    uint32_t shader = top.DepthAvailable && !top.StencilAvailable ? 0x100000 : 0x80002;
    uint32_t color = profiler_.FilterColor(Color(kMaskClearColor)).Raw;
    bool first = true;
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < kBatchLimit ? count - done : kBatchLimit;
        if (!shaderInterface_.SetStaticShader(shader, GetSolidQuadFormat()))
            return;
        for (uint32_t i = 0; i < n; ++i) {
            shaderInterface_.SetUniform(Uniform_mvp, &matrices[done + i].M[0][0], 8, 0, i);
            setColorUniform(Uniform_cxmul, color, i);
        }
        shaderInterface_.Finish();
        // One binding serves all batches, since every rectangle is drawn from the same quad
        // vertices.
        if (first)
            setScreenQuadVertexBuffer();
        first = false;
        // Each rectangle is two triangles, six vertices without an index buffer, so a full batch
        // of 24 draws 144. The batch index in the vertices picks the matrix and colour set above.
        drawPrimitive(n * 6, n);
        done += n;
    }
    if (renderSync_)
        renderSync_->IssuePendingFence(Render::RenderSync::kFenceAfterDraw);
}

void HAL::setScreenQuadVertexBuffer() {
    Gpu::Buffer* buffer = deviceMeshes_ ? deviceMeshes_->GetScreenQuadBuffer() : nullptr;
    uint32_t stride = MeshCache::kScreenQuadStride, offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
}

void HAL::drawScreenQuad() {
    if (!context_)
        return;
    setScreenQuadVertexBuffer();
    drawPrimitive(6, 1);
    if (renderSync_)
        renderSync_->IssuePendingFence(Render::RenderSync::kFenceAfterDraw);
}

void HAL::drawPrimitive(uint32_t vertexCount, uint32_t meshCount) {
    (void)meshCount;
    if (drawTiming_)
        timedDraw(vertexCount, 1, 0, 0, false);
    else
        context_->Draw(vertexCount, 0);
    // Counted in the three lowest drawing methods, so timed and plain draws count alike. An
    // instanced draw counts once, however many instances it has.
    ++drawCalls_;
}

void HAL::drawIndexedPrimitive(uint32_t indexCount, uint32_t vertexCount, uint32_t meshCount,
                               uint32_t startIndex, int32_t baseVertex) {
    (void)vertexCount, (void)meshCount;
    if (drawTiming_)
        timedDraw(indexCount, 1, startIndex, baseVertex, true);
    else
        context_->DrawIndexed(indexCount, startIndex, baseVertex);
    ++drawCalls_;
}

void HAL::drawIndexedInstanced(uint32_t indexCount, uint32_t vertexCount, uint32_t instanceCount,
                               uint32_t startIndex, int32_t baseVertex) {
    (void)vertexCount;
    if (drawTiming_)
        timedDraw(indexCount, instanceCount, startIndex, baseVertex, true);
    else
        context_->DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex, 0);
    ++drawCalls_;
}

void HAL::SetDrawTiming(bool on) {
    // Switched off first, so every early return leaves timing off. The query itself is kept and
    // used again when timing is next switched on.
    drawTiming_ = false;
    if (!on || !context_ || !device_)
        return;
    if (!timingQuery_) {
        Gpu::QueryDesc desc;
        desc.query = Gpu::QueryType::Event;
        if (!Gpu::Succeeded(device_->CreateQuery(desc, timingQuery_.Put()))) {
            Log::LogError(GetGlobalLog(), "HAL: draw timing has no event query");
            return;
        }
    }
    // The queries' answers are only read on an immediate context.
    drawTiming_ = context_->GetType() == Gpu::DeviceContextType::Immediate;
}

// Waits until the device has finished everything issued so far, then returns the time in
// milliseconds. GetData answers False while the event is pending, and with flags 0 it also
// flushes, so the commands really get to the device. Any other result ends the loop.
double HAL::waitForDevice() {
    context_->End(timingQuery_.Get());
    while (context_->GetData(timingQuery_.Get(), nullptr, 0, 0) == Gpu::Result::False) {
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HAL::timedDraw(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                    bool indexed) {
    const double idleFrom = waitForDevice();
    // The second wait starts on an idle device, so the difference between the two times is the
    // cost of waiting alone. TakeDrawTimes reports its average, against which the draw times can
    // be read.
    const double start = waitForDevice();
    idleWaitMs_ += start - idleFrom;
    ++idleWaits_;
    const Gpu::PixelCounts before = device_->PixelCountsSoFar();
    if (!indexed)
        context_->Draw(indexCount, startIndex);
    else if (instanceCount > 1)
        context_->DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex, 0);
    else
        context_->DrawIndexed(indexCount, startIndex, baseVertex);
    const double ms = waitForDevice() - start;
    // The pixel counts wait for the draw too: read after its time is taken.
    const Gpu::PixelCounts after = device_->PixelCountsSoFar();
    const FragmentShaderSlot* fs = shaderInterface_.GetFragmentSlot();
    // The class is the fragment program's type, marked separately for the band-edge variant.
    // Without a program the draw is booked under type 0.
    const uint32_t type = !fs || !fs->Desc ? 0
                          : fs->BandEdges  ? fs->Desc->Type | kDrawClassBandEdges
                                           : fs->Desc->Type;
    const bool blend = !opaqueDraws_;
    DrawClassTime* entry = nullptr;
    for (DrawClassTime& d : drawTimes_)
        if (d.ShaderType == type && d.Blend == blend)
            entry = &d;
    if (!entry) {
        DrawClassTime d;
        d.ShaderType = type;
        d.Blend = blend;
        // When there is no memory for a new class the figures of this draw are dropped. The draw
        // itself has been done.
        if (!drawTimes_.PushBack(d))
            return;
        entry = &drawTimes_.Back();
    }
    entry->Draws += 1;
    entry->Instances += instanceCount;
    // Three indices make a triangle, so 6 indices drawn for 10 instances add 2 * 10 = 20. The
    // product is taken in 64 bits.
    entry->Triangles += uint64_t(indexCount / 3) * instanceCount;
    entry->Shaded += after.shaded - before.shaded;
    entry->Blended += after.blended - before.blended;
    entry->Ms += ms;
}

// Hands the whole table over by swapping it with an empty one and starts the figures afresh. The
// average wait is 0 when nothing was timed.
Array<HAL::DrawClassTime> HAL::TakeDrawTimes(double* idleWaitMs) {
    if (idleWaitMs)
        *idleWaitMs = idleWaits_ ? idleWaitMs_ / idleWaits_ : 0.0;
    Array<DrawClassTime> taken;
    taken.Swap(drawTimes_);
    idleWaitMs_ = 0;
    idleWaits_ = 0;
    return taken;
}

// ---- Blend layers ----

namespace {

// The unit square onto a target's used part.
Matrix2x4 D3D1xUsedTextureMatrix(const RenderTarget* t) {
    // A pooled target can be larger than the part in use. 100 by 50 used pixels in a 128 by 64
    // texture give a scale of 0.78125 both ways, so coordinates from 0 to 1 stay inside the used
    // part.
    const HALRect& r = t->GetRect();
    return Matrix2x4::Scaling(float(r.x2 - r.x1) / float(t->GetWidth()),
                              float(r.y2 - r.y1) / float(t->GetHeight()));
}

// True when mvp puts the unit square onto whole pixels of the viewport at w x h: a picture drawn
// 1:1, whose pixel centres fall on its texel centres. It is sampled at the nearest texel, so that
// the interpolated coordinates' rounding cannot mix in the texels beyond its edge.
bool D3D1xLandsOnWholePixels(const Matrix2x4& mvp, const Gpu::Viewport& vp, int32_t w, int32_t h) {
    // Takes clip space to pixels: -1 to 1 becomes 0 to the width, and y is turned over because
    // pixels count downwards. In a viewport 800 wide starting at 0, clip x 0 is pixel 400.
    const Matrix2x4 toPixels = Matrix2x4::FromAffine(vp.width * 0.5f, 0, vp.topLeftX + vp.width * 0.5f, 0,
                                                     -vp.height * 0.5f, vp.topLeftY + vp.height * 0.5f);
    Matrix2x4 p;
    p.SetProduct(mvp, toPixels);
    const float e = 1e-3f;
    auto whole = [e](float v) { return std::fabs(v - std::round(v)) < e; };
    // The scales must equal the picture's size, there must be no turn or slant, and the corner
    // must fall on a whole pixel, each within a thousandth. A flipped picture has a negative scale
    // and fails.
    return std::fabs(p.M[0][0] - float(w)) < e && std::fabs(p.M[1][1] - float(h)) < e &&
           std::fabs(p.M[0][1]) < e && std::fabs(p.M[1][0]) < e && whole(p.M[0][3]) && whole(p.M[1][3]);
}

} // namespace

// Opens a blend mode for what is drawn next. A mode that needs a layer sends the drawing to a
// temporary target, which PopBlendMode composites; the others only change the blend state. A
// BlendLayer is recorded whether or not a target was made, so the pop always finds its partner.
void HAL::PushBlendMode(BlendPrimitive* primitive) {
    if (!(status_ & kStatusInDisplay))
        return;
    ScopedGpuMarker marker(markers_, 15, "HAL::PushBlendMode");
    HALBlendEntry entry;
    entry.pPrimitive = primitive;
    if (!blendModes_.PushBack(std::move(entry)))
        return;
    BlendLayer layer;
    // A missing primitive or a mode outside 0 to 19 is treated as 1, which draws normally.
    layer.Mode = primitive && primitive->BlendMode >= 0 && primitive->BlendMode < 20
                     ? uint32_t(primitive->BlendMode)
                     : 1;
    bool below2 = false;
    for (const BlendLayer& b : blendLayers_)
        below2 = below2 || b.Mode == 2;
    // True only when neither this layer nor any open one below it has mode 2.
    layer.OutsideLayer = layer.Mode != 2 && !below2;
    uint32_t applied = layer.Mode;
    bool sourceAlpha = false;
    if (BlendModeNeedsLayer(layer.Mode) && shouldRenderBlendLayer(primitive) && primitive &&
        primitive->GetHandleCount() > 0) {
        // The handle's matrix carries the unit square onto the layer's area, so its diagonal is
        // the size and its last column the corner. All four are cut to whole pixels for the target
        // and its rectangle.
        layer.Bounds = primitive->GetHandle(0).GetMatrix();
        int32_t w = int32_t(layer.Bounds.M[0][0]), h = int32_t(layer.Bounds.M[1][1]);
        float left = float(int32_t(layer.Bounds.M[0][3])), top = float(int32_t(layer.Bounds.M[1][3]));
        layer.Rect = RectF(left, top, left + float(w), top + float(h));
        // Taken before the push changes the viewport. PopBlendMode needs it to find the
        // destination's pixels that lie under the layer.
        layer.DestViewport = lastViewport_;
        Ptr<RenderTarget> target = w > 0 && h > 0 ? AdoptRef(CreateTempRenderTarget(w, h, true)) : nullptr;
        if (target && PushRenderTarget(target, kPushFrameRect, layer.Rect, Color(0))) {
            layer.Layer = target;
            if (layer.Mode == 2)
                layer.Alpha = AdoptRef(CreateTempRenderTarget(w, h, false));
            applyDepthStencilMode(1, 0);
            applied = 1;
        } else {
            Log::LogError(GetGlobalLog(), "HAL: no target for a blend layer of %dx%d; drawn unblended", w, h);
            applied = 1;
        }
    } else if (BlendModeNeedsLayer(layer.Mode)) {
        applied = 1; // layers refused: the contents draw normally
    }
    if (layer.Mode == 11 || layer.Mode == 12) {
        BlendLayer* ancestor = nullptr;
        // Searches from the innermost layer outwards for the nearest one of mode 2. The layer
        // being opened is not on the stack yet, so it cannot find itself.
        for (size_t i = blendLayers_.size(); i-- > 0;) {
            if (blendLayers_[i].Mode == 2) {
                ancestor = &blendLayers_[i];
                break;
            }
        }
        if (!ancestor || !ancestor->Alpha) {
            applied = 19; // nothing to take alpha from: draw nothing
        } else {
            // The alpha target is shared by all such children of the ancestor. The first one
            // clears it, and later ones are pushed with kPushNoClear so that they add to what is
            // there.
            bool cleared = ancestor->AlphaCleared;
            if (PushRenderTarget(ancestor->Alpha, kPushFrameRect | (cleared ? uint32_t(kPushNoClear) : 0u),
                                 ancestor->Rect, Color(0xFF000000u))) {
                ancestor->AlphaCleared = true;
                layer.PushedAlpha = true;
            } else {
                applied = 19;
            }
        }
    }
    blendLayers_.push_back(layer);
    applyBlendMode(applied, sourceAlpha, (status_ & kStatusFrameRectTarget) != 0);
}

// Closes the innermost blend mode. The layer's target is left, a composite is made when the mode
// needs one, and the result is drawn back under the masks in force. Finally the mode of the layer
// now on top is applied again, or the normal one.
void HAL::PopBlendMode() {
    if (!(status_ & kStatusInDisplay) || blendModes_.IsEmpty())
        return;
    Ptr<BlendPrimitive> primitive = blendModes_.Back().pPrimitive;
    blendModes_.PopBack();
    BlendLayer layer;
    if (!blendLayers_.empty()) {
        layer = blendLayers_.back();
        blendLayers_.pop_back();
    }
    auto restore = [&] {
        uint32_t p = blendLayers_.empty() ? 1 : blendLayers_.back().Mode;
        if (BlendModeNeedsLayer(p))
            p = 1; // inside a layer, contents draw normally
        applyBlendMode(p, false, (status_ & kStatusFrameRectTarget) != 0);
    };
    if (layer.PushedAlpha)
        PopRenderTarget(0);
    if (!layer.Layer || !matrixState_) {
        restore();
        return;
    }
    RenderTarget* source = layer.Layer.Get();
    Ptr<RenderTarget> composite;
    // A mode 2 layer without alpha children is drawn back as it is, while all others need a
    // composite first. For those the pop does not bind the target below, since another target is
    // pushed right after.
    bool direct = layer.Mode == 2 && !layer.AlphaCleared;
    PopRenderTarget(direct ? 0u : uint32_t(kPushNoApply));
    if (!direct) {
        RenderTarget* dest = renderTargets_.IsEmpty() ? nullptr : renderTargets_.Back().pTarget;
        // The destination's pixels under the layer: its texture, or for the back buffer (which
        // cannot be read while bound) a copy of it.
        Ptr<RenderTarget> destCopy;
        Render::Texture* destTexture = nullptr;
        Matrix2x4 destTex;
        if (layer.Mode != 2 && dest) {
            destTexture = dest->GetTexture();
            Gpu::RenderTargetView* view = dest->GetViews() ? dest->GetViews()->GetColorView() : nullptr;
            if (!destTexture && view && view->Texture()) {
                const Gpu::Texture2DDesc& d = view->Texture()->Desc();
                destCopy = AdoptRef(CreateTempRenderTarget(int32_t(d.width), int32_t(d.height), false));
                auto* copy = destCopy ? static_cast<D3D1x::Texture*>(destCopy->GetTexture()) : nullptr;
                // The device copies only between matching formats. When they differ destTexture
                // stays null, and the composition goes on without the destination's pixels.
                if (copy && copy->GetPlane(0).Texture &&
                    copy->GetPlane(0).Texture->Desc().format == d.format) {
                    Gpu::Box box{0, 0, 0, d.width, d.height, 1};
                    context_->CopySubresourceRegion(copy->GetPlane(0).Texture.Get(), 0, 0, 0, 0,
                                                    view->Texture(), 0, &box);
                    destTexture = copy;
                }
            }
            if (destTexture) {
                // Unit square -> clip space (the layer's draw matrix) -> target pixels -> texture.
                Matrix2x4 mvp;
                mvp.SetProduct(layer.Bounds, ViewMatrix2D());
                const Gpu::Viewport& vp = layer.DestViewport;
                Matrix2x4 toPixels =
                    Matrix2x4::FromAffine(vp.width * 0.5f, 0, vp.topLeftX + vp.width * 0.5f, 0,
                                          -vp.height * 0.5f, vp.topLeftY + vp.height * 0.5f);
                ImageSize size = destTexture->GetSize();
                Matrix2x4 toTexture = Matrix2x4::Scaling(1.0f / float(size.width), 1.0f / float(size.height));
                destTex.SetProduct3(mvp, toPixels, toTexture);
            }
        }
        composite = AdoptRef(
            CreateTempRenderTarget(int32_t(source->GetRect().x2), int32_t(source->GetRect().y2), false));
        if (composite &&
            PushRenderTarget(composite, kPushFrameRect,
                             RectF(0, 0, float(source->GetRect().x2), float(source->GetRect().y2)),
                             Color(0))) {
            applyBlendMode(16, false, true);
            applyDepthStencilMode(1, 0);
            const bool alphaLayer = layer.AlphaCleared && layer.Alpha;
            drawBlendWithTarget(layer.Mode, source->GetTexture(), D3D1xUsedTextureMatrix(source), destTexture,
                                destTex, alphaLayer ? layer.Alpha->GetTexture() : nullptr,
                                alphaLayer ? D3D1xUsedTextureMatrix(layer.Alpha.Get()) : Matrix2x4::Identity);
            PopRenderTarget(0);
            source = composite.Get();
        } else {
            composite = nullptr;
            status_ |= kStatusViewportVisible;
            updateViewport();
        }
        if (destCopy)
            destCopy->SetStatus(RenderTarget::kAvailable);
    }
    // Draw the layer (or its composite) back where it belongs, under the masks in force.
    if (!renderTargets_.IsEmpty()) {
        // Inside masks the draw must pass their stencil test. The reference is the mask depth, or
        // one less while a mask is still being submitted: at depth 3 that is 3 or 2.
        uint32_t c = renderTargets_.Back().MaskDepth;
        if (c > 0)
            applyDepthStencilMode((status_ & kStatusMaskSubmit) ? 4 : 5,
                                  int32_t((status_ & kStatusMaskSubmit) ? c - 1 : c));
        else
            applyDepthStencilMode(1, 0);
    }
    // The composition programs leave the destination's share to the blender (ONE, INV_SRC_ALPHA).
    applyBlendMode(layer.Mode == 2 ? 2 : 1, true, true);
    Matrix2x4 mvp;
    mvp.SetProduct(layer.Bounds, ViewMatrix2D());
    DrawableCopyback(source->GetTexture(), mvp, D3D1xUsedTextureMatrix(source), 0);
    // Only now, after the draw that reads it, may the pool hand the target out again. The same
    // goes for the alpha and composite targets below.
    layer.Layer->SetStatus(RenderTarget::kAvailable);
    if (layer.Alpha)
        layer.Alpha->SetStatus(RenderTarget::kAvailable);
    if (composite)
        composite->SetStatus(RenderTarget::kAvailable);
    restore();
}

// The mode contents draw with at this moment: that of the innermost layer, or 1 when there is
// none. A layer with its own target also gives 1, because its mode is applied later when it is
// composited.
uint32_t HAL::ContentBlendMode() const {
    uint32_t p = blendLayers_.empty() ? 1 : blendLayers_.back().Mode;
    return BlendModeNeedsLayer(p) ? 1 : p;
}

void HAL::forceMaskCoverage(uint32_t kind, uint32_t* fillFlags) const {
    // Solid fills take their colour from a uniform; the others from a colour transform.
    if (maskCoverage_ == kMaskDrawCoverage && kind > FillSolid)
        *fillFlags |= 0x8;
}

void HAL::setMaskCoverageUniforms(uint32_t kind, uint32_t batchIndex) {
    if (maskCoverage_ != kMaskDrawCoverage)
        return;
    if (kind <= FillSolid) {
        setColorUniform(Uniform_cxmul, 0xFFFFFFFFu, batchIndex);
        return;
    }
    // Multiplying by 0 and adding 1 turns every colour of the fill into opaque white. What is left
    // of the drawing is the coverage of its shapes.
    static const float kZero[4] = {0, 0, 0, 0}, kOne[4] = {1, 1, 1, 1};
    shaderInterface_.SetUniform(Uniform_cxmul, kZero, 4, 0, batchIndex);
    shaderInterface_.SetUniform(Uniform_cxadd, kOne, 4, 0, batchIndex);
}

// Chooses between three ways of clipping: the scissor for a rectangle on whole pixels, a pair of
// layers multiplied together, or the base class's stencil. Each way pushes one MaskLayer, and
// EndMaskSubmit and PopMask look at that record to carry on in the same way.
void HAL::PushMask_BeginSubmit(MaskPrimitive* primitive) {
    if (!(status_ & kStatusInDisplay) || renderTargets_.IsEmpty() || !primitive)
        return;
    MaskLayer record;
    // A mask can be opened while the shapes of another are being drawn as coverage. EndMaskSubmit
    // puts this mode back for the content.
    record.SavedMode = maskCoverage_;
    const uint32_t blend = ContentBlendMode();
    // A target without a stencil (none, or a depth buffer alone, which cannot tell the cleared
    // areas from the mask's shapes) takes the mask through layers too, by coverage.
    uint32_t layer = primitive->Layer;
    if (!layer && !primitive->Inverted &&
        (!checkDepthStencilBuffer() || !renderTargets_.Back().StencilAvailable))
        layer = MaskPrimitive::kLayerCoverage;
    // When the scissor cannot be used the call returns false without having changed the record or
    // any state, so the ways below start afresh.
    if ((layer & MaskPrimitive::kLayerRectangle) && pushScissorMask(primitive, &record))
        return;
    // Layers need a visible viewport, plain drawing around them (a blend mode applied by the
    // blend state would meet the transparent layer instead of what lies under it) and no
    // filter drawn from or into its cache (whose passes skip items).
    bool layered = layer != 0 && !primitive->Inverted && shouldRenderBlendLayer(nullptr) &&
                   (status_ & kStatusViewportVisible) && (blend == 0 || blend == 1 || blend == 2) &&
                   !(status_ & (kStatusFilterCaching | kStatusFilterCachedDraw)) && matrixState_;
    if (layered) {
        // The union of the areas of the masks sharing this primitive (unit squares onto layer
        // pixels, as blend layers place theirs) inside the view: nothing the mask clips shows
        // outside it. Layer pixels start at the view's corner; inside a layer its frame is the view.
        const bool inLayer = (status_ & kStatusFrameRectTarget) != 0;
        const RectF view =
            inLayer ? viewRect_ : RectF(0, 0, viewRect_.x2 - viewRect_.x1, viewRect_.y2 - viewRect_.y1);
        // Starts turned inside out, so the first corner sets all four edges. If no handle gives a
        // corner, x1 stays above x2, which the test below uses.
        float x1 = 1e30f, y1 = 1e30f, x2 = -1e30f, y2 = -1e30f;
        for (uint32_t i = 0; i < primitive->GetHandleCount(); ++i) {
            const MatrixHandle& h = primitive->GetHandle(i);
            if (h.IsNull())
                continue;
            const Matrix2x4& m = h.GetMatrix();
            // Corner c takes its lowest bit as x and the next as y, so 0 to 3 are (0,0), (1,0),
            // (0,1) and (1,1). All four are needed because the matrix may turn the square.
            for (int c = 0; c < 4; ++c) {
                PointF p = m.Transform(PointF(float(c & 1), float(c >> 1)));
                x1 = std::min(x1, p.x);
                y1 = std::min(y1, p.y);
                x2 = std::max(x2, p.x);
                y2 = std::max(y2, p.y);
            }
        }
        // No handle placed the mask, so its area is unknown and the whole view is taken.
        if (x1 > x2) {
            x1 = view.x1;
            y1 = view.y1;
            x2 = view.x2;
            y2 = view.y2;
        } else if (layer & MaskPrimitive::kLayerRectangle) {
            // A rectangle is placed without room: its anti-aliased edges reach past it.
            x1 -= 2.0f;
            y1 -= 2.0f;
            x2 += 2.0f;
            y2 += 2.0f;
        }
        // Cut to the view first, then widened to whole pixels, so no partly covered pixel is lost.
        // An area from 10.3 to 20.2 becomes 10 to 21, which is 11 wide.
        x1 = std::floor(std::max(x1, view.x1));
        y1 = std::floor(std::max(y1, view.y1));
        x2 = std::ceil(std::min(x2, view.x2));
        y2 = std::ceil(std::min(y2, view.y2));
        const int32_t w = int32_t(x2 - x1), h = int32_t(y2 - y1);
        record.Rect = RectF(x1, y1, x2, y2);
        record.Bounds = Matrix2x4::FromAffine(float(w), 0, x1, 0, float(h), y1);
        record.Mode = (layer & MaskPrimitive::kLayerCoverage) ? kMaskDrawCoverage : kMaskDrawPlain;
        if (w <= 0 || h <= 0) {
            // Nothing of the mask is in view: its content draws nowhere.
            record.Layered = true;
            maskLayers_.push_back(std::move(record));
            maskCoverage_ = kMaskDrawPlain;
            applyBlendMode(19, false, true);
            return;
        }
        record.Mask = AdoptRef(CreateTempRenderTarget(w, h, true));
        if (record.Mask && PushRenderTarget(record.Mask, kPushFrameRect, record.Rect, Color(0))) {
            record.Layered = true;
            applyDepthStencilMode(1, 0);
            applyBlendMode(1, false, true);
            maskCoverage_ = record.Mode;
            maskLayers_.push_back(std::move(record));
            ++stats_.Masks;
            return;
        }
        Log::LogError(GetGlobalLog(), "HAL: no target for a mask layer of %dx%d; the stencil clips", w, h);
        record.Mask = nullptr;
    }
    record.Layered = false;
    maskLayers_.push_back(std::move(record));
    Render::HAL::PushMask_BeginSubmit(primitive);
}

// Ends the drawing of the mask's shapes and starts that of its content. For a layered mask the
// finished target is popped and a second one of the same size and place is pushed; PopMask
// multiplies the two.
void HAL::EndMaskSubmit() {
    if (maskLayers_.empty() || !maskLayers_.back().Layered) {
        Render::HAL::EndMaskSubmit();
        return;
    }
    MaskLayer& m = maskLayers_.back();
    maskCoverage_ = m.SavedMode;
    if (m.Scissor) {
        // The scissor is already set and does all the clipping, so the content only needs its
        // blend mode back after the shapes were blended away.
        applyBlendMode(ContentBlendMode(), false, true);
        return;
    }
    if (!m.Mask)
        return; // out of view: the content stays blended away
    // The target below need not be bound, because the content's target is pushed next.
    PopRenderTarget(kPushNoApply);
    const int32_t w = int32_t(m.Bounds.M[0][0]), h = int32_t(m.Bounds.M[1][1]);
    m.Content = AdoptRef(CreateTempRenderTarget(w, h, true));
    if (!m.Content || !PushRenderTarget(m.Content, kPushFrameRect, m.Rect, Color(0))) {
        // Without a layer for the content it would draw unclipped: it is left out instead.
        Log::LogError(GetGlobalLog(), "HAL: no target for masked content of %dx%d; not drawn", w, h);
        // A null Content tells PopMask that no target was pushed and that there is nothing to
        // composite. The blend mode set below keeps the content from showing.
        m.Content = nullptr;
        status_ |= kStatusViewportVisible;
        updateViewport();
        applyBlendMode(19, false, true);
        return;
    }
    applyDepthStencilMode(1, 0);
    applyBlendMode(ContentBlendMode(), false, true);
}

void HAL::PopMask() {
    if (!(status_ & kStatusInDisplay))
        return;
    // The record of a stencil mask only marks its level. It is taken off here and the base class
    // does the rest.
    if (maskLayers_.empty() || !maskLayers_.back().Layered) {
        if (!maskLayers_.empty())
            maskLayers_.pop_back();
        Render::HAL::PopMask();
        return;
    }
    MaskLayer m = std::move(maskLayers_.back());
    maskLayers_.pop_back();
    if (m.Scissor) {
        // Brings back the clip that held when the mask was pushed, which may be an outer scissor
        // mask or none at all.
        scissor_ = m.SavedClip;
        applyScissor();
    }
    if (m.Content) {
        PopRenderTarget(0);
        // Composited under the stencil masks in force around it.
        const uint32_t c = renderTargets_.IsEmpty() ? 0 : renderTargets_.Back().MaskDepth;
        if (c > 0)
            applyDepthStencilMode((status_ & kStatusMaskSubmit) ? 4 : 5,
                                  int32_t((status_ & kStatusMaskSubmit) ? c - 1 : c));
        else
            applyDepthStencilMode(1, 0);
        // Premultiplied content times the mask's alpha, over what lies under it.
        applyBlendMode(2, true, true);
        Matrix2x4 mvp;
        // The same matrix that measured the mask's area now goes through the view of the target
        // below, so the result lands exactly where the mask was.
        mvp.SetProduct(m.Bounds, ViewMatrix2D());
        drawBlendWithTarget(2, m.Content->GetTexture(), D3D1xUsedTextureMatrix(m.Content), nullptr,
                            Matrix2x4::Identity, m.Mask->GetTexture(), D3D1xUsedTextureMatrix(m.Mask), &mvp);
        m.Content->SetStatus(RenderTarget::kAvailable);
    }
    if (m.Mask)
        m.Mask->SetStatus(RenderTarget::kAvailable);
    applyBlendMode(ContentBlendMode(), false, true);
}

// Drops all records without compositing any layer. A scissor left on would go on cutting later
// draws, so the clip is reset and applied at once.
void HAL::clearMaskStack() {
    Render::HAL::clearMaskStack();
    maskLayers_.clear();
    maskCoverage_ = kMaskDrawPlain;
    scissor_ = ScissorClip();
    applyScissor();
}

// Tries to clip with the device's scissor, which needs no extra targets. It works only when every
// handle's square, upright or turned by a quarter, lands on the same rectangle of whole pixels. On
// false nothing has been changed.
bool HAL::pushScissorMask(MaskPrimitive* primitive, MaskLayer* record) {
    if (primitive->Inverted || !(status_ & kStatusViewportVisible) || !matrixState_ ||
        (status_ & (kStatusFilterCaching | kStatusFilterCachedDraw)))
        return false;
    // Each handle's unit square through the view onto the viewport's pixels.
    const Matrix2x4& view = ViewMatrix2D();
    const Gpu::Viewport& vp = lastViewport_;
    constexpr float kWholePixel = 1.0f / 64.0f;
    bool found = false;
    float edges[4] = {};
    for (uint32_t i = 0; i < primitive->GetHandleCount(); ++i) {
        const MatrixHandle& h = primitive->GetHandle(i);
        if (h.IsNull())
            continue;
        Matrix2x4 m = h.GetMatrix();
        m.Append(view);
        // Three corners are enough, since the matrix keeps parallels: the origin and the ends of
        // the x and y edges.
        PointF p[3];
        for (int c = 0; c < 3; ++c) {
            const PointF ndc = m.Transform(PointF(float(c == 1), float(c == 2)));
            // Takes clip space to pixels, with y turned over. In an 800 by 600 viewport at the
            // origin, (0.5, 0.5) becomes pixel (600, 150).
            p[c] = PointF(vp.topLeftX + (ndc.x + 1.0f) * 0.5f * vp.width,
                          vp.topLeftY + (1.0f - ndc.y) * 0.5f * vp.height);
        }
        const float ax = p[1].x - p[0].x, ay = p[1].y - p[0].y;
        const float bx = p[2].x - p[0].x, by = p[2].y - p[0].y;
        // Straight means the x edge runs across and the y edge runs down; turned means the two
        // have changed places. Both leave a rectangle along the pixel grid, within 1/64 of a
        // pixel.
        const bool straight = std::fabs(ay) < kWholePixel && std::fabs(bx) < kWholePixel;
        const bool turned = std::fabs(ax) < kWholePixel && std::fabs(by) < kWholePixel;
        if (!(straight || turned))
            return false; // also for a matrix with NaNs
        const float x1 = std::min({p[0].x, p[1].x, p[2].x}), x2 = std::max({p[0].x, p[1].x, p[2].x});
        const float y1 = std::min({p[0].y, p[1].y, p[2].y}), y2 = std::max({p[0].y, p[1].y, p[2].y});
        const float e[4] = {x1, y1, x2, y2};
        for (int k = 0; k < 4; ++k) {
            // Off whole pixels the layer's soft edge differs from a hard one.
            if (!(std::fabs(e[k]) < 1.0e6f) || std::fabs(e[k] - std::round(e[k])) > kWholePixel)
                return false;
            // One scissor rectangle cannot stand for the union of several, so every further handle
            // has to give the same edges as the one before.
            if (found && std::fabs(e[k] - edges[k]) > kWholePixel)
                return false;
            edges[k] = e[k];
        }
        found = true;
    }
    if (!found)
        return false;
    Gpu::Rect r;
    r.left = int32_t(std::round(edges[0]));
    r.top = int32_t(std::round(edges[1]));
    r.right = int32_t(std::round(edges[2]));
    r.bottom = int32_t(std::round(edges[3]));
    // Inside the clip already in force on this target.
    if (scissor_.On && scissor_.Depth == renderTargets_.GetSize()) {
        r.left = std::max(r.left, scissor_.Rect.left);
        r.top = std::max(r.top, scissor_.Rect.top);
        r.right = std::min(r.right, scissor_.Rect.right);
        r.bottom = std::min(r.bottom, scissor_.Rect.bottom);
    }
    // And inside the viewport.
    r.left = std::max(r.left, int32_t(std::floor(vp.topLeftX)));
    r.top = std::max(r.top, int32_t(std::floor(vp.topLeftY)));
    r.right = std::min(r.right, int32_t(std::ceil(vp.topLeftX + vp.width)));
    r.bottom = std::min(r.bottom, int32_t(std::ceil(vp.topLeftY + vp.height)));
    // A clip that misses the outer clip or the viewport has its edges crossed by now. It is made
    // empty, so nothing of the content is drawn.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    record->Layered = true;
    record->Scissor = true;
    // Saved before scissor_ is overwritten below, so that PopMask can restore it. The record is
    // moved onto the stack right after and must not be read any more.
    record->SavedClip = scissor_;
    maskLayers_.push_back(std::move(*record));
    scissor_.On = true;
    scissor_.Depth = renderTargets_.GetSize();
    scissor_.Rect = r;
    applyScissor();
    // The mask's own shapes draw nothing: the scissor is the clip.
    maskCoverage_ = kMaskDrawPlain;
    applyBlendMode(19, false, true);
    ++stats_.Masks;
    ++stats_.ScissorMasks;
    return true;
}

// Draws a layer through the composition program of its mode, with the destination and an alpha
// picture where the program reads them. A mode without a program of its own is copied by the plain
// textured one, 0x103, as mode 2 is when there is no alpha. Without a matrix from the caller the
// result covers the whole target.
void HAL::drawBlendWithTarget(uint32_t mode, Render::Texture* layer, const Matrix2x4& layerTex,
                              Render::Texture* dest, const Matrix2x4& destTex, Render::Texture* alpha,
                              const Matrix2x4& alphaTex, const Matrix2x4* mvp) {
    if (!layer || !matrixState_)
        return;
    uint32_t type;
    switch (mode) {
    case 2:
        type = alpha ? 0x600001 : 0x103;
        break;
    case 5:
        type = 0x600000;
        break;
    case 6:
        type = 0x600010;
        break;
    case 7:
        type = 0x600002;
        break;
    case 13:
        type = 0x600008;
        break;
    case 14:
        type = 0x600004;
        break;
    default:
        type = 0x103;
        break;
    }
    if (!shaderInterface_.SetStaticShader(type, GetTexturedQuadFormat()))
        return;
    // Stages the program reads but no texture is given for must sample as empty (alpha one).
    if (textures_) {
        Gpu::ShaderResourceView* none[TextureManager::kStages] = {};
        textures_->SetSamplerAndTextures(0, TextureManager::kStages, none, nullptr);
    }
    const Matrix2x4& full = mvp ? *mvp : matrixState_->GetFullViewportMatrix(PointF(1.0f, 1.0f));
    shaderInterface_.SetUniform(Uniform_mvp, &full.M[0][0], 8, 0, 0);
    shaderInterface_.SetUniform(Uniform_texgen, &layerTex.M[0][0], 8, 0, 0);
    const D3D1x::Texture::FillMode clamp{1, 0};
    shaderInterface_.SetTexture(type == 0x103 ? Uniform_tex : Uniform_srctex,
                                static_cast<D3D1x::Texture*>(layer), clamp);
    if (dest && type != 0x103) {
        shaderInterface_.SetUniform(Uniform_texgen, &destTex.M[0][0], 8, 8, 0);
        shaderInterface_.SetTexture(Uniform_dsttex, static_cast<D3D1x::Texture*>(dest), clamp);
    }
    if (alpha) {
        // The alpha texture reads the second coordinate pair (the destination reads the first).
        shaderInterface_.SetUniform(Uniform_texgen, &alphaTex.M[0][0], 8, 8, 0);
        shaderInterface_.SetTexture(Uniform_alphatex, static_cast<D3D1x::Texture*>(alpha), clamp);
    }
    shaderInterface_.SetUniform(Uniform_cxmul, Cxform::Identity.M[Cxform::kMul], 4, 0, 0);
    shaderInterface_.SetUniform(Uniform_cxadd, Cxform::Identity.M[Cxform::kAdd], 4, 0, 0);
    shaderInterface_.Finish();
    drawScreenQuad();
}

namespace {

// The unit square over the whole target, y pointing down.
const Matrix2x4 kD3D1xFullTargetMatrix(2.0f, 0.0f, 0.0f, -1.0f, 0.0f, -2.0f, 0.0f, 1.0f);

} // namespace

bool HAL::bindDrawableProgram(uint32_t type, const Matrix2x4& mvp) {
    if (!context_ || !shaderInterface_.SetStaticShader(type, GetTexturedQuadFormat()))
        return false;
    if (textures_) {
        // All stages are emptied first, so the program cannot sample a texture left over from an
        // earlier draw.
        Gpu::ShaderResourceView* none[TextureManager::kStages] = {};
        textures_->SetSamplerAndTextures(0, TextureManager::kStages, none, nullptr);
    }
    shaderInterface_.SetUniform(Uniform_mvp, &mvp.M[0][0], 8, 0, 0);
    return true;
}

void HAL::setDrawableSource(UniformId id, uint32_t texgenPair, Render::Texture* texture,
                            const Matrix2x4& texMatrix) {
    // Each coordinate pair is a matrix of eight floats, so pair 1 starts at float 8.
    shaderInterface_.SetUniform(Uniform_texgen, &texMatrix.M[0][0], 8, 8 * texgenPair, 0);
    // Point sampling, clamped: image operations read whole pixels.
    shaderInterface_.SetTexture(id, static_cast<D3D1x::Texture*>(texture), D3D1x::Texture::FillMode{1, 0});
}

void HAL::DrawableCxform(Render::Texture* const* textures, const Matrix2x4* texMatrices, const Cxform& cx) {
    ScopedGpuMarker marker(markers_, kMarkerDrawableCxform, "HAL::DrawableCxform");
    // Binding stands last in the test, so missing inputs leave the bound program as it was. The
    // other image operations below follow the same pattern.
    if (!textures || !textures[0] || !texMatrices || !bindDrawableProgram(0x13, kD3D1xFullTargetMatrix))
        return;
    setDrawableSource(Uniform_tex, 0, textures[0], texMatrices[0]);
    shaderInterface_.SetUniform(Uniform_cxmul, cx.M[Cxform::kMul], 4, 0, 0);
    shaderInterface_.SetUniform(Uniform_cxadd, cx.M[Cxform::kAdd], 4, 0, 0);
    shaderInterface_.Finish();
    drawScreenQuad();
}

void HAL::DrawableCompare(Render::Texture* const* textures, const Matrix2x4* texMatrices) {
    ScopedGpuMarker marker(markers_, kMarkerDrawableCompare, "HAL::DrawableCompare");
    if (!textures || !textures[0] || !textures[1] || !texMatrices ||
        !bindDrawableProgram(0x500000, kD3D1xFullTargetMatrix))
        return;
    setDrawableSource(Uniform_srctex, 0, textures[0], texMatrices[0]);
    setDrawableSource(Uniform_tex, 1, textures[1], texMatrices[1]);
    shaderInterface_.Finish();
    drawScreenQuad();
}

void HAL::DrawableMerge(Render::Texture* const* textures, const Matrix2x4* texMatrices,
                        const float matrices[32]) {
    ScopedGpuMarker marker(markers_, kMarkerDrawableMerge, "HAL::DrawableMerge");
    if (!textures || !textures[0] || !textures[1] || !texMatrices || !matrices ||
        !bindDrawableProgram(0x480000, kD3D1xFullTargetMatrix))
        return;
    setDrawableSource(Uniform_srctex, 0, textures[0], texMatrices[0]);
    setDrawableSource(Uniform_tex, 1, textures[1], texMatrices[1]);
    // The 32 floats are two matrices of 16, one after the other, and each goes to its own uniform.
    shaderInterface_.SetUniform(Uniform_cxmul, matrices, 16, 0, 0);
    shaderInterface_.SetUniform(Uniform_cxmul1, matrices + 16, 16, 0, 0);
    shaderInterface_.Finish();
    drawScreenQuad();
}

uint32_t HAL::CopyPixelsShaderType(bool alphaSource, bool mergeAlpha, bool destinationTransparent) {
    // With an alpha source, a transparent destination and no merging this gives 0x400080; without
    // the alpha source 0x80 is taken off and 0x400000 is left. mergeAlpha makes a difference only
    // for a transparent destination.
    uint32_t type = !destinationTransparent ? 0x4000A0u : mergeAlpha ? 0x4000C0u : 0x400080u;
    return alphaSource ? type : type - 0x80;
}

void HAL::DrawableCopyPixels(Render::Texture* const* textures, const Matrix2x4* texMatrices,
                             const Matrix2x4& matrix, bool mergeAlpha, bool destinationTransparent) {
    ScopedGpuMarker marker(markers_, kMarkerDrawableCopyPixels, "HAL::DrawableCopyPixels");
    if (!textures || !textures[0] || !texMatrices)
        return;
    // The array must have three entries even when there is no alpha source: entry 2 is then null.
    // Entry 1 is not used here.
    Render::Texture* alpha = textures[2];
    const uint32_t type = CopyPixelsShaderType(alpha != nullptr, mergeAlpha, destinationTransparent);
    if (!bindDrawableProgram(type, matrix))
        return;
    if (alpha) {
        // The alpha source takes the first stage and coordinate pair, the source the second.
        setDrawableSource(Uniform_alphatex, 0, alpha, texMatrices[2]);
        setDrawableSource(Uniform_tex, 1, textures[0], texMatrices[0]);
    } else {
        setDrawableSource(Uniform_tex, 0, textures[0], texMatrices[0]);
    }
    // The transform forms copy unchanged: merging is the blend state's.
    shaderInterface_.SetUniform(Uniform_cxmul, Cxform::Identity.M[Cxform::kMul], 4, 0, 0);
    shaderInterface_.SetUniform(Uniform_cxadd, Cxform::Identity.M[Cxform::kAdd], 4, 0, 0);
    shaderInterface_.Finish();
    drawScreenQuad();
}

// Writes four rows of 256 texels, one row for each source channel. A channel with a table takes
// its colours from there. One without keeps its value in its own place and 0 elsewhere, so the sum
// of the four rows would give the source colour back.
void HAL::MakePaletteRows(uint32_t tableFlags, const uint32_t* tables, uint8_t* rows, uint32_t pitch) {
    for (uint32_t c = 0; c < 4; ++c) {
        uint8_t* row = rows + size_t(c) * pitch;
        const bool mapped = (tableFlags & (1u << c)) && tables;
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t* texel = row + i * 4;
            if (mapped) {
                // The tables lie one after the other with 256 colours each. A colour 0xFF102030 is
                // stored as the bytes 10, 20, 30 and FF in hexadecimal: red, green, blue, alpha.
                const uint32_t argb = tables[c * 256 + i];
                texel[0] = uint8_t(argb >> 16);
                texel[1] = uint8_t(argb >> 8);
                texel[2] = uint8_t(argb);
                texel[3] = uint8_t(argb >> 24);
            } else {
                texel[0] = texel[1] = texel[2] = texel[3] = 0;
                texel[c] = uint8_t(i);
            }
        }
    }
}

void HAL::DrawablePaletteMap(Render::Texture* const* textures, const Matrix2x4* texMatrices,
                             const Matrix2x4& matrix, uint32_t tableFlags, const uint32_t* tables) {
    ScopedGpuMarker marker(markers_, kMarkerDrawablePaletteMap, "HAL::DrawablePaletteMap");
    if (!textures || !textures[0] || !texMatrices || !textures_)
        return;
    Ptr<Render::Texture> palette =
        AdoptRef(textures_->CreateTexture(textures_->GetDrawableImageFormat(), 1, ImageSize{256, 4},
                                          Render::TextureManager::kUsageCpuMap, nullptr));
    if (!palette)
        return;
    MappingRecord* mapping = textures_->MapTexture(palette.Get(), 0, 1);
    ImagePlane* plane = mapping ? mapping->data.GetPlane(0) : nullptr;
    // A mapping without memory, or too small for the four rows, is given up. It is unmapped
    // without an upload before returning, so the texture is not left mapped.
    if (!plane || !plane->data || plane->width < 256 || plane->height < 4) {
        if (mapping)
            textures_->UnmapTexture(palette.Get(), false);
        return;
    }
    MakePaletteRows(tableFlags, tables, plane->data, plane->pitch);
    textures_->UnmapTexture(palette.Get(), true);
    if (palette->GetMapping())
        return; // still mapped: the rows never reached the device
    applyBlendMode(16, true, true);
    if (!bindDrawableProgram(0x580000, matrix))
        return;
    shaderInterface_.SetTexture(Uniform_srctex, static_cast<D3D1x::Texture*>(palette.Get()),
                                D3D1x::Texture::FillMode{1, 0});
    // The program reads its source through the first coordinate pair.
    setDrawableSource(Uniform_tex, 0, textures[0], texMatrices[0]);
    shaderInterface_.Finish();
    drawScreenQuad();
}

void HAL::DrawableCopyback(Render::Texture* texture, const Matrix2x4& matrix, const Matrix2x4& texMatrix,
                           uint32_t flags) {
    (void)flags;
    ScopedGpuMarker marker(markers_, kMarkerDrawableCopyback, "HAL::DrawableCopyback");
    if (!texture || !context_ || !shaderInterface_.SetStaticShader(0x103, GetTexturedQuadFormat()))
        return;
    shaderInterface_.SetUniform(Uniform_mvp, &matrix.M[0][0], 8, 0, 0);
    shaderInterface_.SetUniform(Uniform_texgen, &texMatrix.M[0][0], 8, 0, 0);
    shaderInterface_.SetTexture(Uniform_tex, static_cast<D3D1x::Texture*>(texture),
                                D3D1x::Texture::FillMode{1, 0});
    // The program applies a colour transform, so the identity is set to copy the pixels unchanged.
    shaderInterface_.SetUniform(Uniform_cxmul, Cxform::Identity.M[Cxform::kMul], 4, 0, 0);
    shaderInterface_.SetUniform(Uniform_cxadd, Cxform::Identity.M[Cxform::kAdd], 4, 0, 0);
    shaderInterface_.Finish();
    drawScreenQuad();
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv

namespace Rediduduv {
namespace Render {
namespace D3D1x {

// Works out the program for the last pass of a blur-based filter. Mode 0x21 has kind 1: 0x300000,
// plus 0x800 for bit 0x20, and 0x300801 in all when fill flag 1 is set. A kind without a composite
// keeps the blur program.
uint32_t HAL::FinalFilterPassType(uint32_t mode, uint32_t blurType, uint32_t fillFlags) {
    uint32_t kind = mode & 7;
    uint32_t type;
    switch (kind) {
    case 1:
    case 2:
        type = 0x300000;
        break;
    case 3:
        type = 0x350000;
        break;
    case 4:
        type = 0x308000;
        break;
    case 5:
        type = 0x344000;
        break;
    default:
        return blurType;
    }
    // Kinds 3, 4 and 5 add 0x1000 for this bit, and kinds 1 and 2 add 0x800. 0x350000 and 0x344000
    // contain 0x40000, while kind 4 does not and is named outright.
    if (mode & 0x20)
        type += ((type & 0x40000) || kind == 4) ? 0x1000 : 0x800;
    else if ((mode & 0x80) || (kind == 1 && (mode & 0x50) == 0x40))
        type += 0x400;
    if (mode & 0x50)
        type += 0x2000;
    if (fillFlags & 1)
        type += 1;
    return type;
}

// Works out how many passes a filter takes and which programs they use, without touching the
// device. A null or unknown filter gets a plan as it starts out, and callers leave out a filter
// whose plan has no passes.
HAL::FilterPlan HAL::PlanFilter(const Filter* filter, uint32_t fillFlags) {
    FilterPlan plan;
    if (!filter)
        return plan;
    const uint32_t fill = fillFlags & 1;
    switch (filter->GetType()) {
    case kFilterBlur:
    case kFilterShadow:
    case kFilterGlow:
    case kFilterBevel:
    case kFilterGradientGlow:
    case kFilterGradientBevel: {
        const FilterParams& p = static_cast<const BlurFilterBase*>(filter)->params;
        // A large blur is split into passes across and down, which need far fewer samples than a
        // full square. 160 by 80 just reaches the limit of 12800. Three passes then become six,
        // while an unsplit blur takes at least one so that its composite is still drawn.
        plan.Separable = p.blurX * p.blurY >= 12800.0f;
        plan.Passes = plan.Separable ? 2 * p.passes : std::max(p.passes, 1u);
        plan.BlurType = (plan.Separable ? 0x280000u : 0x2A0000u) + fill;
        plan.FinalType = FinalFilterPassType(uint32_t(p.mode), plan.BlurType, fillFlags);
        break;
    }
    case kFilterColorMatrix:
        plan.Passes = 1;
        plan.BlurType = plan.FinalType = 0x200000 + fill;
        break;
    case kFilterDisplacementMap: {
        int32_t mode = static_cast<const DisplacementMapFilter*>(filter)->mode;
        plan.Passes = 1;
        plan.BlurType = plan.FinalType = mode == 2 ? 0x380200u : mode == 3 ? 0x380100u : 0x380000u;
        break;
    }
    default:
        break;
    }
    return plan;
}

void HAL::FilterBlurUniforms(const FilterParams& params, const FilterPlan& plan, uint32_t pass, float sx,
                             float sy, float texW, float texH, float fsize[4], float texscale[2]) {
    texscale[0] = texW > 0 ? 1.0f / texW : 0.0f;
    texscale[1] = texH > 0 ? 1.0f / texH : 0.0f;
    float rx = 0, ry = 0;
    if (params.passes != 0) {
        // The blur sizes are scaled by 0.05, cut to whole pixels and kept at 1 or more. A size of
        // 200 gives 10 pixels and a radius of 4.5; anything under a pixel gives a radius of 0.
        rx = (std::max(1.0f, std::floor(params.blurX * 0.05f)) - 1.0f) * 0.5f;
        ry = (std::max(1.0f, std::floor(params.blurY * 0.05f)) - 1.0f) * 0.5f;
    }
    const bool last = pass + 1 >= plan.Passes;
    float x, y, w;
    if (plan.Separable) {
        // Even passes blur across and odd ones down. Both pass their radius in the x place, and
        // the component of texscale set to 0 gives the direction.
        if ((pass & 1) == 0) {
            x = rx * sx;
            texscale[1] = 0;
        } else {
            x = ry * sy;
            texscale[0] = 0;
        }
        y = 0;
        // The weight is one over the number of samples, so the sum keeps its brightness. A radius
        // of 4.5 takes 10 samples of 0.1 each.
        w = 1.0f / std::floor(2 * x + 1);
    } else if (last && plan.Passes > 1) {
        x = 0;
        y = ry * sy;
        w = 1.0f / std::floor(2 * y + 1);
    } else {
        x = rx * sx;
        y = ry * sy;
        w = 1.0f / (std::floor(2 * y + 1) * std::floor(2 * x + 1));
    }
    fsize[0] = std::max(x, 1e-12f);
    fsize[1] = std::max(y, 1e-12f);
    // The strength is applied once, in the last pass. The earlier ones pass 1, or it would be
    // multiplied in again with each pass.
    fsize[2] = last ? params.strength : 1.0f;
    fsize[3] = w;
}

// Binds a filter program over the textured-quad format and clears the texture stages the
// previous pass used; false (noted once) when the program cannot be bound.
bool HAL::bindFilterProgram(uint32_t type) {
    if (!shaderInterface_.SetStaticShader(type, GetTexturedQuadFormat())) {
        filterPassLogged_ = true;
        return false;
    }
    if (textures_) {
        Gpu::ShaderResourceView* none[TextureManager::kStages] = {};
        textures_->SetSamplerAndTextures(0, TextureManager::kStages, none, nullptr);
    }
    return true;
}

// Draws one pass of a filter from slot 0 into the target that is bound already; slot 1 is not read
// here. Slot 2 is the unfiltered picture, which the last pass of a composite lays the effect
// together with. Missing inputs or a pass beyond the plan draw nothing.
void HAL::drawFilterPass(const Matrix2x4& mvp, const Cxform& cx, const Filter* filter,
                         RenderTarget* const slots[3], const FilterPlan& plan, uint32_t pass) {
    RenderTarget* source = slots[0];
    if (!filter || !source || !source->GetTexture() || pass >= plan.Passes)
        return;
    const uint32_t type = plan.TypeOf(pass);
    if (!bindFilterProgram(type))
        return;
    const D3D1x::Texture::FillMode linearClamp{1, 1};
    shaderInterface_.SetUniform(Uniform_mvp, &mvp.M[0][0], 8);
    const Matrix2x4 texgen = D3D1xUsedTextureMatrix(source);
    shaderInterface_.SetUniform(Uniform_texgen, &texgen.M[0][0], 8);
    shaderInterface_.SetTexture(Uniform_tex, static_cast<D3D1x::Texture*>(source->GetTexture()), linearClamp);
    const float texW = float(source->GetWidth()), texH = float(source->GetHeight());
    const int32_t kind = filter->GetType();
    if (kind >= kFilterBlur && kind <= kFilterGradientBevel) {
        const FilterParams& p = static_cast<const BlurFilterBase*>(filter)->params;
        const float sx = filterScale_.X, sy = filterScale_.Y;
        shaderInterface_.SetUniform(Uniform_cxmul, cx.M[Cxform::kMul], 4);
        shaderInterface_.SetUniform(Uniform_cxadd, cx.M[Cxform::kAdd], 4);
        float fsize[4], texscale[2];
        FilterBlurUniforms(p, plan, pass, sx, sy, texW, texH, fsize, texscale);
        shaderInterface_.SetUniform(Uniform_texscale, texscale, 2);
        shaderInterface_.SetUniform(Uniform_fsize, fsize, 4);
        const uint32_t composite = uint32_t(p.mode) & 7;
        // Offset, colours and the unfiltered picture matter only where the effect is joined to the
        // object, which is the last pass.
        if (pass + 1 == plan.Passes && composite != 0) {
            // The offset is scaled by 0.05 like the blur sizes. It is negative because the
            // sampling position moves and not the picture: 100 samples 5 pixels back at scale 1,
            // which shifts the effect forward.
            const float offset[2] = {p.offsetX * -0.05f * sx, p.offsetY * -0.05f * sy};
            shaderInterface_.SetUniform(Uniform_offset, offset, 2);
            if (RenderTarget* unfiltered = slots[2]; unfiltered && unfiltered->GetTexture()) {
                shaderInterface_.SetTexture(
                    Uniform_srctex, static_cast<D3D1x::Texture*>(unfiltered->GetTexture()), linearClamp);
                // Both pictures use the same number of pixels but may lie in textures of different
                // size. A source 256 wide and an unfiltered one 128 wide need a factor of 2.
                const float scale[2] = {texW / float(unfiltered->GetWidth()),
                                        texH / float(unfiltered->GetHeight())};
                shaderInterface_.SetUniform(Uniform_srctexscale, scale, 2);
            }
            if (composite == 3)
                setColorUniform(Uniform_scolor2, p.color2, 0);
            if (composite == 4 || composite == 5) {
                Render::Texture* t = filterGradientTexture(filter);
                if (!t) {
                    // Never sample an unbound gradient: the run leaves such filters out.
                    filterGradientLogged_ = true;
                    return;
                }
                shaderInterface_.SetTexture(Uniform_gradtex, static_cast<D3D1x::Texture*>(t),
                                            D3D1x::Texture::FillMode{1, 0});
            } else {
                setColorUniform(Uniform_scolor, p.color, 0);
            }
        }
    } else if (kind == kFilterColorMatrix) {
        float cxmul[16], cxadd[4];
        // The object's colour transform is worked into the filter's matrix here, so the program
        // has only one set of uniforms to apply.
        MakeColorMatrixUniforms(static_cast<const ColorMatrixFilter*>(filter)->values, cx, cxmul, cxadd);
        shaderInterface_.SetUniform(Uniform_cxmul, cxmul, 16);
        shaderInterface_.SetUniform(Uniform_cxadd, cxadd, 4);
    } else if (kind == kFilterDisplacementMap) {
        const auto* d = static_cast<const DisplacementMapFilter*>(filter);
        Render::Texture* map = nullptr;
        ImageRect r;
        if (Image* image = d->mapImage.Get(); image && textures_) {
            r = image->GetRect();
            map = imageFillTextures_.GetImageTexture(image, textures_.Get());
        }
        // Without a map every size passed on is 0, which MakeDisplacementUniforms takes as a sign
        // to move nothing.
        const ImageSize mapTexture = map ? map->GetSize() : ImageSize{};
        DisplacementUniforms u;
        MakeDisplacementUniforms(*d, map ? r.x2 - r.x1 : 0, map ? r.y2 - r.y1 : 0, mapTexture.width,
                                 mapTexture.height, texW, texH, filterScale_.X, filterScale_.Y, &u);
        if (map)
            shaderInterface_.SetTexture(Uniform_maptex, static_cast<D3D1x::Texture*>(map), linearClamp);
        shaderInterface_.SetUniform(Uniform_compx, u.CompX, 4);
        shaderInterface_.SetUniform(Uniform_compy, u.CompY, 4);
        shaderInterface_.SetUniform(Uniform_mapScale, u.MapScale, 4);
        shaderInterface_.SetUniform(Uniform_scale, u.Scale, 4);
        shaderInterface_.SetUniform(Uniform_boundColor, u.BoundColor, 4);
    }
    shaderInterface_.Finish();
    drawScreenQuad();
}

void HAL::MakeDisplacementUniforms(const DisplacementMapFilter& filter, uint32_t mapW, uint32_t mapH,
                                   uint32_t mapTexW, uint32_t mapTexH, float srcTexW, float srcTexH, float sx,
                                   float sy, DisplacementUniforms* out) {
    *out = DisplacementUniforms();
    // A selector other than one channel moves nothing along its axis.
    auto select = [](uint32_t code, float v[4]) {
        // The codes 1, 2, 4 and 8 stand for the channels 0 to 3. 0 or a combination such as 3
        // gives -1, and the axis is then not moved.
        const int channel = code == 1 ? 0 : code == 2 ? 1 : code == 4 ? 2 : code == 8 ? 3 : -1;
        if (channel >= 0)
            v[channel] = 1.0f;
        return channel >= 0;
    };
    const bool useX = select(filter.componentX, out->CompX);
    const bool useY = select(filter.componentY, out->CompY);
    if (filter.mode == 3) {
        const uint32_t c = filter.fillColor;
        const float k = 1.0f / 255.0f;
        out->BoundColor[0] = float((c >> 16) & 0xFF) * k;
        out->BoundColor[1] = float((c >> 8) & 0xFF) * k;
        out->BoundColor[2] = float(c & 0xFF) * k;
        out->BoundColor[3] = float(c >> 24) * k;
    } else if (filter.mode != 1 && filter.mode != 2) {
        out->BoundColor[0] = 1.0f; // wrap
    }
    // Without a map (or a usable size) the source is drawn as it is: no division by zero.
    if (mapW == 0 || mapH == 0 || mapTexW == 0 || mapTexH == 0 || !(srcTexW > 0) || !(srcTexH > 0) ||
        !(sx > 0) || !(sy > 0))
        return;
    // Converts positions in the source texture to positions in the map. A source texture 256 wide
    // over a map 64 wide gives 4 at scale 1.
    out->MapScale[0] = srcTexW / float(mapW) / sx;
    out->MapScale[1] = srcTexH / float(mapH) / sy;
    out->MapScale[2] = float(filter.mapPointX) / float(mapW);
    out->MapScale[3] = float(filter.mapPointY) / float(mapH);
    out->Scale[0] = useX ? filter.scaleX / srcTexW * sx : 0.0f;
    out->Scale[1] = useY ? filter.scaleY / srcTexH * sy : 0.0f;
    // When the map fills only part of its texture, the scale stops one pixel short so that
    // sampling stays inside the picture. 100 pixels of 128 give 99/128.
    const bool whole = mapW == mapTexW && mapH == mapTexH;
    out->Scale[2] = whole ? 1.0f : float(mapW - 1) / float(mapTexW);
    out->Scale[3] = whole ? 1.0f : float(mapH - 1) / float(mapTexH);
}

// Null for every filter but the two gradient kinds. For those prepareFilterGradients must have run
// with true beforehand, since this only reads the image that was made there.
Render::Texture* HAL::filterGradientTexture(const Filter* filter) {
    if (!filter || (filter->GetType() != kFilterGradientGlow && filter->GetType() != kFilterGradientBevel) ||
        !textures_)
        return nullptr;
    GradientImage* gradient = static_cast<const GradientFilter*>(filter)->GetGradientImage();
    return gradient ? gradient->GetTexture(textures_.Get()) : nullptr;
}

// Adds to PlanFilter the check that a gradient filter has its texture. Counting and drawing both
// go through here, so they leave out the same filters and the pass totals agree.
HAL::FilterPlan HAL::planRunFilter(const Filter* filter) {
    FilterPlan plan = PlanFilter(filter, 0);
    if (plan.Passes && filter &&
        (filter->GetType() == kFilterGradientGlow || filter->GetType() == kFilterGradientBevel) &&
        !filterGradientTexture(filter)) {
        // The object is drawn without the effect rather than with an unbound gradient.
        filterGradientLogged_ = true;
        plan.Passes = 0;
    }
    return plan;
}

// Follows the same rule as ContentBlendMode; the filter drawing uses this one.
uint32_t HAL::CurrentContentBlendMode() const {
    uint32_t mode = blendLayers_.empty() ? 1 : blendLayers_.back().Mode;
    return BlendModeNeedsLayer(mode) ? 1 : mode;
}

// Applies the test for the masks around the current target again. Filter passes switch it off in
// their own targets, so this has to follow the return to the target below.
void HAL::applyTargetMaskTest() {
    if (renderTargets_.IsEmpty())
        return;
    const uint32_t c = renderTargets_.Back().MaskDepth;
    const bool submit = (status_ & kStatusMaskSubmit) != 0;
    if (c > 0 && checkDepthStencilBuffer()) {
        if (renderTargets_.Back().StencilAvailable)
            applyDepthStencilMode(submit ? 4 : 5, int32_t(submit ? c - 1 : c));
        else
            applyDepthStencilMode(submit ? 7 : 8, 0);
    } else {
        applyDepthStencilMode(1, 0);
    }
}

void HAL::drawFilters(FilterStackEntry* entry) {
    if (entry)
        drawUncachedFilter(entry->pPrimitive.Get(), entry->pTarget);
}

// Runs all passes of the set over the source and draws the result. Every pass but the last goes
// into temporary targets; the last is held back and drawn straight into the destination, with the
// object's matrix and colour transform. The source's target must be on top of the stack when this
// is called, as it is popped here.
void HAL::drawUncachedFilter(FilterPrimitive* primitive, RenderTarget* source) {
    FilterSet* set = primitive ? primitive->GetFilters() : nullptr;
    if (!set || !source || !matrixState_)
        return;
    const HALRect& used = source->GetRect();
    const int32_t w = used.x2 - used.x1, h = used.y2 - used.y1;
    // Slots: 0 the current source, 1 the destination, 2 the unfiltered image.
    Ptr<RenderTarget> slots[3];
    slots[0] = source;
    prepareFilterGradients(set, true);
    // Counted in advance so that the loop can recognise the one pass it has to hold back.
    uint32_t totalPasses = 0;
    for (uint32_t i = 0; i < set->GetFilterCount(); ++i)
        totalPasses += planRunFilter(set->GetFilter(i)).Passes;
    setScreenQuadVertexBuffer();
    applyDepthStencilMode(1, 0);
    applyBlendMode(18, true, false);
    const Matrix2x4 full = matrixState_->GetFullViewportMatrix(PointF(1.0f, 1.0f));
    const Filter* lastFilter = nullptr;
    FilterPlan lastPlan;
    bool finalPending = false, failed = false;
    uint32_t g = 0; // pass index over the whole set
    for (uint32_t i = 0; i < set->GetFilterCount() && !failed; ++i) {
        const Filter* f = set->GetFilter(i);
        const FilterPlan plan = planRunFilter(f);
        if (plan.Passes == 0)
            continue;
        const bool composite = f->GetType() >= kFilterShadow && f->GetType() <= kFilterGradientBevel;
        if (composite) {
            // The unfiltered picture of an earlier composite filter is no longer needed. It goes
            // back to the pool unless it is the caller's source or the current input.
            if (slots[2] && slots[2] != source && slots[2] != slots[0])
                slots[2]->SetStatus(RenderTarget::kAvailable);
            slots[2] = slots[0];
        }
        for (uint32_t pass = 0; pass < plan.Passes; ++pass, ++g) {
            // g counts across all filters. With filters of 2 and 3 passes there are 5 in all, and
            // g = 4 is the pass left for the end.
            if (g + 1 == totalPasses) {
                finalPending = true;
                lastFilter = f;
                lastPlan = plan;
                break;
            }
            if (!slots[1])
                slots[1] = AdoptRef(CreateTempRenderTarget(w, h, false));
            if (!slots[1] || !PushRenderTarget(slots[1].Get(), kPushFrameRect,
                                               RectF(0, 0, float(w), float(h)), Color(0))) {
                failed = true;
                break;
            }
            RenderTarget* raw[3] = {slots[0].Get(), slots[1].Get(), slots[2].Get()};
            drawFilterPass(full, Cxform::Identity, f, raw, plan, pass);
            PopRenderTarget(kPushNoApply);
            // Later passes must not write into the unfiltered image.
            if (pass == 0 && composite && g + 2 != totalPasses) {
                // Slot 0 is still the unfiltered picture here, and the swap below would make it
                // the next destination. A fresh target takes its place. When only the held-back
                // pass follows, nothing more is written and none is needed.
                slots[0] = AdoptRef(CreateTempRenderTarget(w, h, false));
                if (!slots[0]) {
                    failed = true;
                    break;
                }
            }
            // The picture just drawn becomes the input of the next pass, and the other slot
            // becomes its destination.
            std::swap(slots[0], slots[1]);
        }
    }
    if (failed) {
        // Give up on the remaining passes: the unfiltered content is drawn.
        filterTargetLogged_ = true;
        finalPending = false;
        // The source belongs to the caller, so it is not given back with the temporary targets.
        for (Ptr<RenderTarget>& t : slots)
            if (t && t != source)
                t->SetStatus(RenderTarget::kAvailable);
        slots[0] = source;
        slots[1] = nullptr;
        slots[2] = nullptr;
    }
    if (finalPending) {
        // State 1 means that the last pass is still to be done and the unfiltered picture is kept
        // with the input. State 2 below means a finished picture. drawCachedFilter goes by the
        // same numbers.
        RenderTarget* pair[2] = {slots[0].Get(), slots[2].Get()};
        primitive->SetTargets(1, pair, slots[2] ? 2 : 1);
    } else {
        RenderTarget* result = slots[0].Get();
        primitive->SetTargets(2, &result, 1);
    }
    // Leaves the source's target. From here on the drawing goes to the destination, so its mask
    // test and raster mode must be applied again first.
    PopRenderTarget(0);
    applyTargetMaskTest();
    applyRasterMode(requestedRasterMode_);
    if (finalPending) {
        const MatrixHandle* handle = primitive->GetHandleCount() && !primitive->GetHandle(0).IsNull()
                                         ? &primitive->GetHandle(0)
                                         : nullptr;
        Matrix2x4 mvp;
        mvp.SetProduct(handle ? handle->GetMatrix() : Matrix2x4::Identity, ViewMatrix2D());
        const Cxform cx = handle ? handle->GetCxform() : Cxform::Identity;
        const uint32_t mode = CurrentContentBlendMode();
        applyBlendMode(mode, true, true);
        RenderTarget* raw[3] = {slots[0].Get(), slots[1].Get(), slots[2].Get()};
        drawFilterPass(mvp, cx, lastFilter, raw, lastPlan, lastPlan.Passes - 1);
        applyBlendMode(mode, false, (status_ & kStatusFrameRectTarget) != 0);
    } else {
        drawCachedFilter(primitive);
    }
    // Targets the cache does not hold go back to the pool.
    RenderTarget* cached[2] = {nullptr, nullptr};
    primitive->GetTargets(cached, 2);
    for (Ptr<RenderTarget>& t : slots)
        if (t && t != source && t != cached[0] && t != cached[1])
            t->SetStatus(RenderTarget::kAvailable);
    filterCount_ += set->GetFilterCount();
    prepareFilterGradients(set, false);
}

// Called with true before the passes of a set and with false after them. The first hands the fill
// manager to the gradient filters to make their images, and the second hands them null.
void HAL::prepareFilterGradients(FilterSet* set, bool make) {
    for (uint32_t i = 0; set && i < set->GetFilterCount(); ++i) {
        const Filter* f = set->GetFilter(i);
        if (!f || (f->GetType() != kFilterGradientGlow && f->GetType() != kFilterGradientBevel))
            continue;
        // Render thread only: the image is the filter's render-side scratch, never cloned.
        auto* g = const_cast<GradientFilter*>(static_cast<const GradientFilter*>(f));
        g->PrepareGradientImage(make ? GetPrimitiveFillManager() : nullptr);
    }
}

// Draws the result that the primitive kept from an earlier run. In state 1 the last pass is still
// missing; it is drawn into a new target and the primitive moves to state 2, so the next draw is a
// plain copy.
void HAL::drawCachedFilter(FilterPrimitive* primitive) {
    if (!primitive || !matrixState_)
        return;
    FilterSet* set = primitive->GetFilters();
    RenderTarget* cached[2] = {nullptr, nullptr};
    primitive->GetTargets(cached, 2);
    if (primitive->GetState() == 1 && set && cached[0]) {
        // Finish the intermediate pair with the final pass of the set's last filter.
        prepareFilterGradients(set, true);
        const Filter* last = nullptr;
        FilterPlan plan;
        // Finds the last filter that has any passes. That is the one whose final pass
        // drawUncachedFilter held back, so both have to choose by the same plan.
        for (uint32_t i = set->GetFilterCount(); i-- > 0 && !last;) {
            plan = planRunFilter(set->GetFilter(i));
            if (plan.Passes)
                last = set->GetFilter(i);
        }
        const HALRect& used = cached[0]->GetRect();
        Ptr<RenderTarget> result =
            last ? AdoptRef(CreateTempRenderTarget(used.x2 - used.x1, used.y2 - used.y1, false)) : nullptr;
        if (!result ||
            !PushRenderTarget(result.Get(), kPushFrameRect,
                              RectF(0, 0, float(used.x2 - used.x1), float(used.y2 - used.y1)), Color(0))) {
            filterTargetLogged_ = true;
            if (result)
                result->SetStatus(RenderTarget::kAvailable);
            // Without a target the kept pictures are given up, and nothing is drawn for this
            // primitive this time.
            primitive->SetTargets(0, nullptr, 0);
            prepareFilterGradients(set, false);
            return;
        }
        applyDepthStencilMode(1, 0);
        applyBlendMode(1, true, true);
        RenderTarget* raw[3] = {cached[0], nullptr, cached[1]};
        drawFilterPass(matrixState_->GetFullViewportMatrix(PointF(1.0f, 1.0f)), Cxform::Identity, last, raw,
                       plan, plan.Passes - 1);
        prepareFilterGradients(set, false);
        PopRenderTarget(0);
        // The pair has served its purpose once the last pass is drawn, so both go back to the pool
        // before the result takes their place.
        for (RenderTarget* t : cached)
            if (t)
                t->SetStatus(RenderTarget::kAvailable);
        RenderTarget* r = result.Get();
        primitive->SetTargets(2, &r, 1);
        primitive->GetTargets(cached, 2);
    }
    if (primitive->GetState() != 2 || !cached[0] || !cached[0]->GetTexture())
        return;
    RenderTarget* t = cached[0];
    uint32_t fill = 0; // the fill flags of a filter result
    uint32_t type = ((fill & 2) ? 0x143u : 0x103u) + (fill & 1);
    if (!bindFilterProgram(type))
        return;
    const MatrixHandle* handle =
        primitive->GetHandleCount() && !primitive->GetHandle(0).IsNull() ? &primitive->GetHandle(0) : nullptr;
    Matrix2x4 mvp;
    mvp.SetProduct(handle ? handle->GetMatrix() : Matrix2x4::Identity, ViewMatrix2D());
    const Cxform cx = handle ? handle->GetCxform() : Cxform::Identity;
    const Matrix2x4 texgen = D3D1xUsedTextureMatrix(t);
    shaderInterface_.SetUniform(Uniform_mvp, &mvp.M[0][0], 8);
    shaderInterface_.SetUniform(Uniform_texgen, &texgen.M[0][0], 8);
    const HALRect& used = t->GetRect();
    // A picture drawn 1:1 is sampled at the nearest texel. One that is scaled or lies between
    // pixels gets linear sampling, the second number of the fill mode below.
    const bool exact = D3D1xLandsOnWholePixels(mvp, lastViewport_, used.x2 - used.x1, used.y2 - used.y1);
    shaderInterface_.SetTexture(Uniform_tex, static_cast<D3D1x::Texture*>(t->GetTexture()),
                                D3D1x::Texture::FillMode{1, uint8_t(exact ? 0 : 1)});
    shaderInterface_.SetUniform(Uniform_cxmul, cx.M[Cxform::kMul], 4);
    shaderInterface_.SetUniform(Uniform_cxadd, cx.M[Cxform::kAdd], 4);
    shaderInterface_.Finish();
    // Applied only now because finishing a picture in state 1 changes the depth-stencil mode on
    // the way.
    applyTargetMaskTest();
    applyRasterMode(requestedRasterMode_);
    const uint32_t mode = CurrentContentBlendMode();
    applyBlendMode(mode, true, true);
    drawScreenQuad();
    applyBlendMode(mode, false, (status_ & kStatusFrameRectTarget) != 0);
    t->SetStatus(RenderTarget::kKept); // taken again by the next frame's prepare pass
}

// Tells whether the filters of a primitive can be drawn. The configuration can refuse them all,
// and a shader version of 2 or more accepts them all. Below that only a set made up of colour
// matrices will do.
bool HAL::CheckFilterSupport(const FilterPrimitive* primitive, uint32_t shaderValue) {
    (void)shaderValue;
    if (configFlags_ & kConfigNoFilters)
        return false;
    if (shaderManager_.GetShaderVersion() >= 2)
        return true;
    const FilterSet* set = primitive ? primitive->GetFilters() : nullptr;
    if (set) {
        // Stays true for a set without filters, which is therefore accepted. A null entry counts
        // as something that cannot be drawn.
        bool allMatrices = true;
        for (uint32_t i = 0; i < set->GetFilterCount(); ++i) {
            const Filter* f = set->GetFilter(i);
            if (!f || f->GetType() != kFilterColorMatrix)
                allMatrices = false;
        }
        if (allMatrices)
            return true;
    }
    filterSupportLogged_ = true;
    return false;
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
