// The HAL base: its status protocol, parameters and the operations whose answer needs nothing
// of the device. Render thread.
#include "render/hal/HAL.h"

#include <cmath>
#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Thread.h"
#include "render/context/RenderSync.h"
#include "render/context/ThreadCommandQueue.h"
#include "render/d3d11/RenderTarget.h"
#include "render/image/drawable/DrawableCommand.h"
#include "render/primitives/Bundle.h"
#include "render/primitives/MeshCache.h"

namespace Rediduduv {
namespace Render {

namespace {

// The base's marker sink: one for the process, doing nothing.
RenderEvents gHALNullRenderEvents;

// Queue items of the HAL itself: ready at once; begin display and user matrices may be queued
// before a display is open, an end of display may not.
class HALBeginDisplayItem : public RenderQueueItem::Interface {
public:
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override {
        processor.GetHAL()->beginDisplay(static_cast<BeginDisplayRecord*>(item.pData));
    }
    bool QueuesOutsideDisplay() const override { return true; }
};

class HALEndDisplayItem : public RenderQueueItem::Interface {
public:
    void EmitToHAL(RenderQueueItem&, RenderQueueProcessor& processor) override {
        processor.GetHAL()->endDisplay();
    }
};

class HALUserMatrixItem : public RenderQueueItem::Interface {
public:
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override {
        const MatrixHandle* handle = static_cast<const MatrixHandle*>(item.pData);
        // Element 0 is where SetUserMatrix put the clip matrix.
        processor.GetHAL()->applyUserMatrix(handle->GetMatrix(), handle->GetElement(0));
    }
    bool QueuesOutsideDisplay() const override { return true; }
};

// The items hold no state, so one instance of each serves all queue entries; what differs between
// entries travels in pData.
HALBeginDisplayItem gHALBeginDisplayItem;
HALEndDisplayItem gHALEndDisplayItem;
HALUserMatrixItem gHALUserMatrixItem;

} // namespace

HAL::HAL(Heap* heap, ThreadCommandQueue* queue)
    : RenderNotify(queue), heap_(heap ? heap : GetGlobalHeap()), imageFillTextures_(heap_),
      matrixPool_(heap_), processor_(this) {
    fillManager_.Adopt(new (heap_) PrimitiveFillManager(heap_));
    if (fillManager_)
        fillManager_->SetImageTextureSource(&imageFillTextures_);
}

HAL::~HAL() {
    // Meshes may keep the fill manager past this HAL.
    if (fillManager_)
        fillManager_->SetImageTextureSource(nullptr);
    ReleaseDisplayLayerTarget();
    // Unlinks each user and clears its flag, so that a user which outlives the HAL can still call
    // UnregisterImageFillUser and have it do nothing.
    for (HALImageFillUser* u = firstImageFillUser_; u;) {
        HALImageFillUser* next = u->imageFillNext_;
        u->imageFillNext_ = u->imageFillPrev_ = nullptr;
        u->imageFillLinked_ = false;
        u = next;
    }
    firstImageFillUser_ = nullptr;
    // The handles are destroyed here, while matrixPool_ still exists; members go only after this
    // body has run.
    ReleaseQueuedMatrices();
    queuedMatrices_.Clear();
    for (BeginDisplayRecord* page : displayPages_)
        Memory::Free(page);
    // The free list points into the pages just freed, so it is emptied along with them.
    displayPages_.Clear();
    freeDisplayRecords_.Clear();
    queue_.Release();
    ReleaseTargetStacks();
    matrixState_ = nullptr;
    delete matrixStateFactory_;
    matrixStateFactory_ = nullptr;
    for (HALListener* l = firstListener_; l;) {
        HALListener* next = l->listenerNext_;
        l->listenerNext_ = l->listenerPrev_ = nullptr;
        l->listenerLinked_ = false;
        l = next;
    }
}

RenderEvents* HAL::GetRenderEvents() {
    return &gHALNullRenderEvents;
}

// Links at the head, so the newest listener hears an event first. The linked flag makes a second
// add harmless and lets RemoveListener ignore one that is not in the list.
void HAL::AddListener(HALListener* listener) {
    if (!listener || listener->listenerLinked_)
        return;
    listener->listenerPrev_ = nullptr;
    listener->listenerNext_ = firstListener_;
    if (firstListener_)
        firstListener_->listenerPrev_ = listener;
    firstListener_ = listener;
    listener->listenerLinked_ = true;
}

void HAL::RemoveListener(HALListener* listener) {
    if (!listener || !listener->listenerLinked_)
        return;
    if (listener->listenerPrev_)
        listener->listenerPrev_->listenerNext_ = listener->listenerNext_;
    else
        firstListener_ = listener->listenerNext_;
    if (listener->listenerNext_)
        listener->listenerNext_->listenerPrev_ = listener->listenerPrev_;
    listener->listenerNext_ = listener->listenerPrev_ = nullptr;
    listener->listenerLinked_ = false;
}

void HAL::NotifyListeners(uint32_t event) {
    for (HALListener* l = firstListener_; l;) {
        // Read before the call, so that a listener may remove itself while it is being notified.
        HALListener* next = l->listenerNext_;
        l->OnHALEvent(event);
        l = next;
    }
}

// The list is intrusive and owns nothing: a user must unregister before it is destroyed, or
// RefreshImageFills would call into freed memory.
void HAL::RegisterImageFillUser(HALImageFillUser* user) {
    if (!user || user->imageFillLinked_)
        return;
    user->imageFillPrev_ = nullptr;
    user->imageFillNext_ = firstImageFillUser_;
    if (firstImageFillUser_)
        firstImageFillUser_->imageFillPrev_ = user;
    firstImageFillUser_ = user;
    user->imageFillLinked_ = true;
}

void HAL::UnregisterImageFillUser(HALImageFillUser* user) {
    if (!user || !user->imageFillLinked_)
        return;
    if (user->imageFillPrev_)
        user->imageFillPrev_->imageFillNext_ = user->imageFillNext_;
    else
        firstImageFillUser_ = user->imageFillNext_;
    if (user->imageFillNext_)
        user->imageFillNext_->imageFillPrev_ = user->imageFillPrev_;
    user->imageFillNext_ = user->imageFillPrev_ = nullptr;
    user->imageFillLinked_ = false;
}

// The mesh key manager's lock belongs here once mesh keys exist: the advance thread's key
// look-ups must not see fills half rebuilt.
void HAL::RefreshImageFills() {
    for (HALImageFillUser* u = firstImageFillUser_; u;) {
        HALImageFillUser* next = u->imageFillNext_; // a user may leave the list while rebuilding
        u->UpdateFills(this);
        u = next;
    }
}

// Answers false as soon as the matrix state or the queue cannot be made; the initialized bit is
// then not set and no event is sent. What was already built stays, and a second call picks it up
// or replaces it.
bool HAL::InitHAL(const HALInitParams& params) {
    configFlags_ = params.ConfigFlags;
    renderThreadId_ = params.RenderThreadId;
    if (configFlags_ & kConfigRenderEvents)
        GetRenderEvents()->Enabled = true;
    // A factory left from an earlier call that failed further down is used again.
    if (!matrixStateFactory_) {
        matrixStateFactory_ = new (heap_) MatrixStateFactory(heap_);
        if (!matrixStateFactory_)
            return false;
    }
    matrixState_.Adopt(matrixStateFactory_->CreateMatrixState());
    if (!matrixState_)
        return false;
    // Zero stands for the calling thread, which then counts as the render thread.
    if (renderThreadId_ == 0)
        renderThreadId_ = GetCurrentThreadId();
    if (ThreadCommandQueue* commands = GetCommandQueue()) {
        RenderInterfaces unused;
        commands->GetRenderInterfaces(&unused);
    }
    if (!queue_.Initialize(params.RenderQueueSize))
        return false;
    processor_.BeginFrame(&queue_, 0);
    // Set before the event, so that listeners already find the HAL initialized.
    status_ |= kStatusInitialized;
    NotifyListeners(kEventInitialized);
    // Tested after the event: a target pushed by then keeps the default one from being made.
    if (renderTargets_.IsEmpty() && !(configFlags_ & kConfigNoDefaultRenderTarget))
        createDefaultRenderTarget();
    return true;
}

// Calling it on a HAL that is not initialized is a success and does nothing. The factory is
// deleted as well, so a later InitHAL starts with a new one.
bool HAL::ShutdownHAL() {
    if (!IsInitialized())
        return true;
    ReleaseContexts();
    // The cache may outlive this HAL's hook record.
    if (MeshCache* cache = GetMeshCache()) {
        // Only this HAL's own hooks are taken out; hooks that someone else has installed in the
        // cache since then stay.
        if (cache->GetRenderQueueHooks() == &processor_.GetHooks())
            cache->SetRenderQueueHooks(nullptr);
    }
    ReleaseDisplayLayerTarget();
    ReleaseQueuedMatrices();
    // Before the texture manager goes: the made images hold its textures.
    imageFillTextures_.Clear();
    matrixState_ = nullptr;
    delete matrixStateFactory_;
    matrixStateFactory_ = nullptr;
    queue_.Release();
    // The processor must not keep pointing at the queue that was just released.
    processor_.BeginFrame(nullptr, 0);
    releaseDefaultRenderTarget();
    // Clears all the state bits at once, in-frame and in-scene included, before listeners are
    // told.
    status_ = 0;
    NotifyListeners(kEventShutdown);
    return true;
}

// A second call before RestoreAfterReset answers false and sends no second event. While the bit is
// set, BeginFrame refuses to open a frame.
bool HAL::PrepareForReset() {
    if (!IsInitialized() || (status_ & kStatusPreparedForReset))
        return false;
    NotifyListeners(kEventResetComing);
    status_ |= kStatusPreparedForReset;
    return true;
}

bool HAL::RestoreAfterReset() {
    if (!checkState(kStatusInitialized | kStatusPreparedForReset))
        return false;
    // Listeners restore their resources while the prepared bit is still set; it is cleared only
    // afterwards, and then frames can begin again.
    NotifyListeners(kEventRestored);
    status_ &= ~uint32_t(kStatusPreparedForReset);
    return true;
}

bool HAL::BeginFrame() {
    if (!IsInitialized())
        return false;
    // Sent before the reset check below, so a listener cannot count on a matching
    // kEventFrameEnded.
    NotifyListeners(kEventFrameBegins);
    GetRenderEvents()->Begin(kMarkerBeginFrame, "HAL::BeginFrame");
    if (status_ & kStatusPreparedForReset) {
        GetRenderEvents()->End(kMarkerBeginFrame); // no EndFrame will follow
        return false;
    }
    status_ |= kStatusInFrame;
    // The cache's queue mode decides whether prepared items wait for a flush before emission.
    MeshCache* cache = GetMeshCache();
    processor_.BeginFrame(&queue_, cache ? cache->GetRenderQueueMode() : 0);
    if (cache) {
        cache->SetRenderQueueHooks(&processor_.GetHooks());
        cache->BeginFrame();
    }
    if (RenderSync* sync = GetRenderSync())
        sync->BeginFrame();
    return true;
}

void HAL::EndFrame() {
    if (!checkState(kStatusInitialized | kStatusInFrame))
        return;
    // The sync first: its frame-end fence retires the frames whose items the cache may now free.
    if (RenderSync* sync = GetRenderSync())
        sync->EndFrame();
    if (MeshCache* cache = GetMeshCache())
        cache->EndFrame();
    // Bitmap-fill images live in their movie's heap, which may go once this frame's snapshot is
    // released: nothing of theirs is kept past the frame that drew them.
    imageFillTextures_.Clear();
    status_ &= ~uint32_t(kStatusInFrame);
    GetRenderEvents()->End(kMarkerBeginFrame);
    GetRenderEvents()->EndFrame();
    NotifyListeners(kEventFrameEnded);
}

// The order matters: queued user matrix items point at these handles until the flush has emitted
// them.
void HAL::FlushRenderQueue() {
    processor_.Flush();
    ReleaseQueuedMatrices();
}

void HAL::ReleaseQueuedMatrices() {
    for (MatrixHandle* handle : queuedMatrices_) {
        // The handles were built by placement new in raw blocks, so each needs its destructor call
        // before the block is freed.
        handle->~MatrixHandle();
        Memory::Free(handle);
    }
    // SetUserMatrix reserves at least four places, so an array that held matrices normally gives
    // its memory back here.
    if (queuedMatrices_.GetCapacity() > 1)
        queuedMatrices_.Clear();
    else
        queuedMatrices_.ClearKeepCapacity();
}

// The base runs nothing; it only answers whether a list could be run now, which needs an
// initialized HAL outside a scene.
bool HAL::ExecuteDeferredCommandList() {
    return IsInitialized() && !(status_ & kStatusInScene);
}

// Needs an open frame and at least one render target. The cached device state is set to values
// that differ from the ones asked for next, so the blend mode and the device switch really reach
// the device instead of being skipped as already in force.
bool HAL::BeginScene() {
    if (!(status_ & kStatusInFrame))
        return false;
    NotifyListeners(kEventSceneBegins);
    if (renderTargets_.IsEmpty())
        return false;
    GetRenderEvents()->Begin(kMarkerBeginScene, "HAL::BeginScene");
    blendMode_ = 20; // forces the next apply
    deviceSwitch_ = 0;
    applyBlendMode(0, false, false);
    applyDeviceSwitch(true);
    // Neither mode 0 nor reference -1 equals the 1 and 0 requested in the next call.
    depthStencilMode_ = 0;
    stencilRef_ = -1;
    applyDepthStencilMode(1, 0);
    restoreRasterMode_ = requestedRasterMode_;
    // Mode 3 is taken as the one in force at the start of a scene, so a request for 3 needs no
    // device call, while a request for 1 is applied and recorded.
    appliedRasterMode_ = 3;
    if (requestedRasterMode_ != 3) {
        applyRasterState(requestedRasterMode_);
        appliedRasterMode_ = requestedRasterMode_;
    }
    status_ |= kStatusInScene;
    return true;
}

bool HAL::EndScene() {
    if (!checkState(kStatusInFrame | kStatusInScene))
        return false;
    // Emits what is still queued while the scene is open; the fence below therefore comes after
    // the scene's last draws.
    FlushRenderQueue();
    if (RenderSync* sync = GetRenderSync())
        sync->IssuePendingFence(RenderSync::kFenceEndScene);
    if (!renderTargets_.IsEmpty()) {
        // What was found out about the bottom target's depth and stencil holds for one scene only;
        // the next scene has to ask again.
        RenderTargetEntry& bottom = renderTargets_[0];
        bottom.StencilChecked = bottom.StencilAvailable = bottom.MultiBitStencil = bottom.DepthAvailable = 0;
    }
    status_ &= ~uint32_t(kStatusInScene);
    NotifyListeners(kEventSceneEnded);
    GetRenderEvents()->End(kMarkerBeginScene);
    return true;
}

// Returned records are reused first. Otherwise the next slot of the last page is handed out, and
// only that page can have unused slots. The memory is raw or holds an old record, so the caller
// must construct a new one in it.
BeginDisplayRecord* HAL::AllocDisplayRecord() {
    if (!freeDisplayRecords_.IsEmpty()) {
        BeginDisplayRecord* r = freeDisplayRecords_.Back();
        freeDisplayRecords_.PopBack();
        return r;
    }
    if (displayPageUsed_ >= kDisplayRecordsPerPage) {
        void* mem = Memory::Alloc(sizeof(BeginDisplayRecord) * kDisplayRecordsPerPage, kStatRenderer);
        if (!mem)
            return nullptr;
        // The destructor frees only the pages in this list, so a page that cannot be listed is
        // given back at once.
        if (!displayPages_.PushBack(static_cast<BeginDisplayRecord*>(mem))) {
            Memory::Free(mem);
            return nullptr;
        }
        displayPageUsed_ = 0;
    }
    return displayPages_.Back() + displayPageUsed_++;
}

void HAL::FreeDisplayRecord(BeginDisplayRecord* record) {
    if (!freeDisplayRecords_.PushBack(record)) {
        // The record stays in its page unused until the HAL goes; nothing is lost but its room.
    }
}

void HAL::BeginDisplay(Color background, const Viewport& vp, bool layer, const Matrix2x4& viewMatrix) {
    if (!(status_ & kStatusInFrame))
        return;
    BeginDisplayRecord* r = AllocDisplayRecord();
    if (!r) {
        Log::LogError(GetGlobalLog(), "HAL: no memory for a display record, display skipped");
        return;
    }
    new (r) BeginDisplayRecord();
    r->BackgroundColor = background;
    r->VP = vp;
    r->Layer = layer ? 1 : 0;
    r->ViewMatrix = viewMatrix;
    // Inside a scene the display must take its turn behind draws already queued. Outside one it
    // starts at once, and beginDisplay opens the scene itself.
    if (!(status_ & kStatusInScene))
        beginDisplay(r);
    else
        QueueItem(&gHALBeginDisplayItem, r);
}

void HAL::beginDisplay(BeginDisplayRecord* r) {
    if (!(status_ & kStatusInFrame) || !r)
        return;
    NotifyListeners(kEventDisplayBegins);
    GetRenderEvents()->Begin(kMarkerBeginDisplay, "HAL::beginDisplay");
    status_ |= kStatusInDisplay;
    // Copied so that the slot can return to the free list right away; the failure exit below then
    // has nothing left to release.
    BeginDisplayRecord record = *r;
    FreeDisplayRecord(r);
    displayBackground_ = record.BackgroundColor;
    if (!(status_ & kStatusInScene)) {
        if (!BeginScene()) {
            status_ &= ~uint32_t(kStatusInDisplay);
            GetRenderEvents()->End(kMarkerBeginDisplay);
            return;
        }
        // Remembers that this display opened the scene: EndDisplay then works at once instead of
        // queueing, and endDisplay closes the scene too.
        status_ |= kStatusDisplayOwnsScene;
    }
    blendFlags_[0] = (record.VP.Flags & Viewport::kFirstBlendFlag) != 0;
    // Called directly because applyBlendMode would compare against the flag just written, find no
    // change and return.
    applyBlendModeImpl(blendMode_, blendFlags_[0], blendFlags_[1]);
    resetMaskSubmit();
    displayViewMatrix_ = record.ViewMatrix;
    viewport_ = matrixState_ ? matrixState_->SetViewport(record.VP) : record.VP;
    HALRect clipped;
    if (viewport_.GetClippedRect(&clipped, false) && !clipped.IsEmpty())
        status_ |= kStatusViewportVisible;
    else
        status_ &= ~uint32_t(kStatusViewportVisible);
    viewRect_ = RectF(float(clipped.x1), float(clipped.y1), float(clipped.x2), float(clipped.y2));
    updateViewport();
    // Without a temporary target the display draws straight into the current one.
    if (record.Layer && shouldRenderBlendLayer(nullptr)) {
        int32_t w = int32_t(viewRect_.Width()), h = int32_t(viewRect_.Height());
        RenderTarget* layerTarget = w > 0 && h > 0 ? CreateTempRenderTarget(w, h, true) : nullptr;
        if (layerTarget) {
            // Drops a layer that an earlier display may have left, since the pointer holds one
            // reference and is about to be overwritten.
            ReleaseDisplayLayerTarget();
            displayLayerTarget_ = layerTarget; // the creation reference
            if (!PushRenderTarget(layerTarget, kPushFrameRect, RectF(0, 0, float(w), float(h)), Color()))
                ReleaseDisplayLayerTarget();
        }
    }
    // An opaque background replaces what is there: drawn without blending, or as a clear where
    // it covers the whole target (no pixel shaded).
    if (record.BackgroundColor.GetAlpha() > 0 && !(record.VP.Flags & Viewport::kNoBackgroundClear)) {
        // Alpha 255 tries the clear and falls back to an unblended rectangle; alpha 128 goes
        // straight to a blended rectangle; alpha 0 never gets here.
        const bool opaque = record.BackgroundColor.GetAlpha() == 255;
        if (!(opaque && displayCoversTarget() && clearWholeTarget(record.BackgroundColor)))
            ClearSolidRectangle(HALRect{0, 0, viewport_.Width, viewport_.Height}, record.BackgroundColor,
                                !opaque);
    }
}

// Both the clipped view rectangle and the viewport as given must contain the target's used
// rectangle. For a target of 0 to 1920 across, a viewport at 0 with width 1920 passes, while width
// 1919 fails, because one column would keep its old pixels if it were treated as covered.
bool HAL::displayCoversTarget() const {
    if (renderTargets_.IsEmpty() || !renderTargets_.Back().pTarget || !(status_ & kStatusViewportVisible))
        return false;
    const HALRect& used = renderTargets_.Back().pTarget->GetRect();
    return viewRect_.x1 <= float(used.x1) && viewRect_.y1 <= float(used.y1) && viewRect_.x2 >= float(used.x2) &&
           viewRect_.y2 >= float(used.y2) && viewport_.Left <= used.x1 && viewport_.Top <= used.y1 &&
           viewport_.Left + viewport_.Width >= used.x2 && viewport_.Top + viewport_.Height >= used.y2;
}

void HAL::EndDisplay() {
    // A display that owns its scene is flushed before it ends, so its draws land before the masks
    // are cleared and the layer is composited. In a scene opened by the caller, the end is queued
    // and so keeps its place behind those draws.
    if (status_ & kStatusDisplayOwnsScene) {
        FlushRenderQueue();
        endDisplay();
    } else {
        QueueItem(&gHALEndDisplayItem, nullptr);
    }
}

void HAL::ReleaseDisplayLayerTarget() {
    if (displayLayerTarget_) {
        displayLayerTarget_->Release();
        displayLayerTarget_ = nullptr;
    }
}

// Requires the layer on top of the target stack, which endDisplay checks. The pop comes first, so
// that the copy is drawn into the target beneath.
void HAL::CompositeDisplayLayer() {
    RenderTarget* layer = displayLayerTarget_;
    PopRenderTarget(0);
    applyBlendMode(1, true, true);
    Texture* texture = layer->GetTexture();
    float texW = float(layer->GetWidth()), texH = float(layer->GetHeight());
    if (texture && texW > 0 && texH > 0 && matrixState_) {
        const HALRect& r = layer->GetRect();
        const Matrix2x4& m = matrixState_->GetFullViewportMatrix(PointF(texW, texH));
        Matrix2x4 texMatrix;
        float yDir = GetTextureYDirection();
        // With direction 1 and an offset starting at 0, the offset becomes -1 and the factor below
        // is negative, so it ends positive and the row runs backwards: the texture is flipped.
        // With direction -1 the offset stays and the factor is positive.
        if (yDir > 0)
            texMatrix.M[1][3] -= 1.0f;
        // The used rectangle can be smaller than the texture: 300 used of 512 scales the row by
        // about 0.586, which keeps sampling inside the part that was drawn.
        for (float& v : texMatrix.M[0])
            v *= float(r.x2 - r.x1) / texW;
        for (float& v : texMatrix.M[1])
            v *= float(r.y2 - r.y1) / texH * -yDir;
        DrawableCopyback(texture, m, texMatrix, 0);
    }
    // The render buffer manager may hand the target out again; this HAL keeps no hold on it.
    layer->SetStatus(RenderTarget::kAvailable);
    ReleaseDisplayLayerTarget();
}

void HAL::endDisplay() {
    if (!(status_ & kStatusInDisplay))
        return;
    clearMaskStack();
    // If another target is on top, popping would remove the wrong one, so the layer is not
    // composited then.
    if (displayLayerTarget_ && !renderTargets_.IsEmpty() &&
        renderTargets_.Back().pTarget == displayLayerTarget_)
        CompositeDisplayLayer();
    if (status_ & kStatusDisplayOwnsScene) {
        EndScene();
        status_ &= ~uint32_t(kStatusDisplayOwnsScene);
    }
    status_ &= ~uint32_t(kStatusInDisplay);
    NotifyListeners(kEventDisplayEnded);
    GetRenderEvents()->End(kMarkerBeginDisplay);
}

void HAL::QueueItem(RenderQueueItem::Interface* itemInterface, void* data) {
    RenderQueueItem item;
    item.pInterface = itemInterface;
    item.pData = data;
    PushRenderQueueItem(item);
}

void HAL::PushRenderQueueItem(const RenderQueueItem& item) {
    if (!item.pInterface)
        return;
    // Outside a display such an item is dropped silently; callers get no answer.
    if (!item.pInterface->QueuesOutsideDisplay() && !(status_ & kStatusInDisplay))
        return;
    RenderQueueItem* slot = queue_.ReserveItem();
    if (!slot) {
        // The ring is full: processing makes room, and the reservation is tried once more.
        processor_.ProcessQueue(RenderQueueProcessor::kProcessFull);
        slot = queue_.ReserveItem();
    }
    if (!slot) {
        // Still full: a lock hook that never clears its bit keeps prepared items back. Everything
        // is prepared by now, so emitting it empties the ring.
        processor_.EmitPrepared();
        slot = queue_.ReserveItem();
        if (!slot) {
            Log::LogError(GetGlobalLog(), "HAL: render queue unavailable, item dropped");
            return;
        }
    }
    *slot = item;
    queue_.CommitItem();
    // Lets preparation start as soon as the item is in, rather than leaving it all to the flush.
    processor_.ProcessQueue(RenderQueueProcessor::kProcessPrepare);
}

void HAL::SetUserMatrix(const Matrix2x4& user, const Matrix2x4& clipUser) {
    if (!(status_ & kStatusInFrame))
        return;
    if (!(status_ & kStatusInScene)) {
        applyUserMatrixSingle(user);
        return;
    }
    // One pool handle carries both matrices: user as its main matrix and clipUser in texture slot
    // 0, from which HALUserMatrixItem reads it back.
    MatrixHandle handle = matrixPool_.CreateMatrix(user, MatrixHandle::kHasTexture0);
    // The shared null handle would read as the identity: better to keep the matrix in force.
    if (handle.IsNull() || !handle.SetElement(clipUser, 0)) {
        Log::LogError(GetGlobalLog(), "HAL: no memory for a user matrix, matrix skipped");
        return;
    }
    // The queue item keeps a bare pointer, so the handle needs a block of its own whose address
    // stays valid until ReleaseQueuedMatrices frees it.
    void* mem = Memory::Alloc(sizeof(MatrixHandle), kStatRenderer);
    if (!mem) {
        Log::LogError(GetGlobalLog(), "HAL: no memory for a user matrix, matrix skipped");
        return;
    }
    MatrixHandle* held = new (mem) MatrixHandle(handle);
    if (queuedMatrices_.GetSize() == queuedMatrices_.GetCapacity()) {
        size_t n = queuedMatrices_.GetCapacity();
        // Grows by a quarter, with four as the least: 0 to 4, 4 to 5, 8 to 10.
        queuedMatrices_.Reserve(n < 4 ? 4 : n + n / 4);
    }
    if (!queuedMatrices_.PushBack(held)) {
        held->~MatrixHandle();
        Memory::Free(mem);
        return;
    }
    // The array owns the handle, not the item, so an item dropped by a full queue still has its
    // matrix freed at the next release.
    QueueItem(&gHALUserMatrixItem, held);
}

// The matrix takes effect at once, and the stack remembers it for later pops. Without a matrix
// state only the stack changes.
void HAL::PushProjectionMatrix(const Matrix4x4& m) {
    if (matrixState_) {
        matrixState_->Projection = m;
        matrixState_->Dirty = true;
    }
    projectionStack_.PushBack(m);
}

void HAL::PopProjectionMatrix() {
    if (!projectionStack_.IsEmpty())
        projectionStack_.PopBack();
    if (matrixState_) {
        // After pushing A and then B, the first pop puts A back in force and the second the
        // identity. A pop on an empty stack also sets the identity.
        matrixState_->Projection = projectionStack_.IsEmpty() ? Matrix4x4::Identity : projectionStack_.Back();
        matrixState_->Dirty = true;
    }
}

void HAL::PushViewMatrix(const Matrix3x4& m) {
    if (matrixState_) {
        matrixState_->ViewMatrix3D = m;
        matrixState_->Dirty = true;
    }
    viewStack_.PushBack(m);
}

// Works like PopProjectionMatrix: the matrix below comes back into force, or the identity when
// none is left.
void HAL::PopViewMatrix() {
    if (!viewStack_.IsEmpty())
        viewStack_.PopBack();
    if (matrixState_) {
        matrixState_->ViewMatrix3D = viewStack_.IsEmpty() ? Matrix3x4::Identity : viewStack_.Back();
        matrixState_->Dirty = true;
    }
}

void HAL::applyBlendMode(uint32_t mode, bool sourceAlpha, bool force) {
    if (mode == blendMode_ && sourceAlpha == blendFlags_[0] && force == blendFlags_[1])
        return;
    // Modes of 20 and above are applied as 0, which lets BeginScene use 20 as a value no valid
    // request equals.
    uint32_t p = mode < 20 ? mode : 0;
    uint32_t d = profiler_.FilterBlendMode(p);
    // The bits follow the mode the profiler lets through, not the one requested. Mode 4 sets 0x1
    // and 0x20, mode 10 sets 0x2 and 0x20, and mode 1 leaves all three clear.
    fillFlags_ &= ~uint32_t(0x3);
    if (d == 3 || d == 4)
        fillFlags_ |= 0x1;
    if (d == 10)
        fillFlags_ |= 0x2;
    if (d > 1)
        fillFlags_ |= 0x20;
    else
        fillFlags_ &= ~uint32_t(0x20);
    blendMode_ = d;
    blendFlags_[0] = sourceAlpha;
    blendFlags_[1] = force;
    applyBlendModeImpl(d, sourceAlpha, force);
}

void HAL::applyRasterMode(uint32_t mode) {
    if (mode == appliedRasterMode_)
        return;
    applyRasterState(mode);
    appliedRasterMode_ = mode;
}

void HAL::SetDisplayMode(int32_t mode) {
    displayMode_ = mode;
    if (matrixState_)
        matrixState_->Dirty = true;
}

// Copies before clearing, so one call can read and restart the counters; a null out with reset
// only restarts them.
void HAL::GetStats(HALStats* out, bool reset) {
    if (out)
        *out = stats_;
    if (reset)
        stats_ = HALStats();
}

void HAL::SetDisplayParamsHandler(DisplayParamsHandler* handler) {
    displayParamsHandler_ = handler;
}

void HAL::SetDisplayParams(HALDisplayParams& params) {
    if (params.ScreenWidth == 0.0f) {
        float aspect = params.AspectRatio;
        // The width follows from the diagonal and the aspect ratio. For a ratio of 4/3 the root is
        // 1.25, so a diagonal of 127 gives 127 / 3.175 = 40. The result is written into the
        // caller's params, and this happens only when the width was 0.
        params.ScreenWidth = params.ScreenDiagonal / (2.54f * std::sqrt(1.0f + 1.0f / (aspect * aspect)));
    }
    if (displayParamsHandler_)
        displayParamsHandler_->SetDisplayParams(params);
}

// Draws the list and leaves it empty. In pass 3 a list that needs two passes is drawn twice
// through recursion; passes 1 and 2 fail the test for 3, so the recursion goes one level deep.
void HAL::DrawRenderEntries(RenderEntryList& list) {
    if (drawPass_ == 3 && RequiresTwoPasses(list)) {
        // Copied first because drawing empties the list. The copy shares the entries, so their
        // pNext links must survive the first pass.
        RenderEntryList second = list;
        drawPass_ = 1;
        DrawRenderEntries(list);
        drawPass_ = 2;
        DrawRenderEntries(second);
        drawPass_ = 3;
        return;
    }
    // Only pass 1 hands 1 to the processor; pass 2 and an undivided pass 3 both hand it 0.
    uint32_t skip = drawPass_ == 1 ? 1 : 0;
    processor_.SetPreparePass(skip);
    processor_.SetEmitPass(skip);
    for (BundleEntry* e = list.First; e;) {
        // The walk stops at Last whatever its pNext holds, and the link is read before Draw runs.
        BundleEntry* next = e == list.Last ? nullptr : e->pNext;
        e->Draw(this);
        list.First = next;
        e = next;
    }
    list = RenderEntryList();
}

void HAL::PushUserData(const void* userData) {
    userData_.PushBack(userData);
}

// An unmatched pop on an empty stack does nothing.
void HAL::PopUserData() {
    if (!userData_.IsEmpty())
        userData_.PopBack();
}

// By type; a class without a GPU body keeps its own bits and so runs in software.
uint32_t HAL::ClassifyDrawableCommand(const DrawableCommand* command) const {
    if (!command || !command->HasGPUBody())
        return 0;
    return ClassifyDrawableKind(command->GetType());
}

void HAL::DrawableMergeChannels(Texture* const* textures, const Matrix2x4* texMatrices,
                                const float destinationWeights[16], const float sourceWeights[16]) {
    if (!destinationWeights || !sourceWeights)
        return;
    // The two sets are packed into one block: destination weights at 0 to 15, source weights at 16
    // to 31. DrawableMerge gets them in that order.
    float matrices[32];
    std::memcpy(matrices, destinationWeights, sizeof(float) * 16);
    std::memcpy(matrices + 16, sourceWeights, sizeof(float) * 16);
    DrawableMerge(textures, texMatrices, matrices);
}

// Kinds that are not listed, such as 12 or 19, answer 0, the same value a command without a GPU
// body gets.
uint32_t HAL::ClassifyDrawableKind(int32_t kind) {
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 6:
        return 10;
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 18:
    case 20:
    case 25:
        return 6;
    case 26:
        return 2;
    default:
        return 0;
    }
}

bool HAL::CheckFilterSupport(const FilterPrimitive* primitive, uint32_t shaderValue) {
    (void)primitive, (void)shaderValue;
    // The answer is the same for all filters: the configuration alone turns them off.
    return (configFlags_ & kConfigNoFilters) == 0;
}

// Builds the matrix that takes a view of rect's size, starting at (dx, dy), to the -1 to 1 range.
// Only the size of rect is used, and it must not be empty, since both scales divide by it. With
// width 200 and dx 50, the scale is 0.01 and the offset -1.5, so x 50 maps to -1 and x 250 to 1.
void HAL::calcHWViewMatrix(uint32_t flags, Matrix2x4* out, const RectF& rect, float dx, float dy) {
    float w = rect.x2 - rect.x1, h = rect.y2 - rect.y1;
    float sx = 0, sy = 0;
    // A pixel spans 2 / w of the range, so 1 / w is a shift of half a pixel: 0.005 for a width of
    // 200.
    if (flags & 0x100) {
        sx = w > 0 ? 1.0f / w : 0.0f;
        sy = h > 0 ? 1.0f / h : 0.0f;
    }
    Matrix2x4& m = *out;
    m = Matrix2x4::Identity;
    m.M[0][0] = 2.0f / w;
    m.M[0][3] = -1.0f - m.M[0][0] * dx - sx;
    // By default y is flipped, so that dy maps to 1, the top; flag 0x1 or the configuration bit
    // makes dy map to -1 instead.
    if (!(flags & 0x1) && !(configFlags_ & kConfigNoYFlip)) {
        m.M[1][1] = -2.0f / h;
        m.M[1][3] = 1.0f - m.M[1][1] * dy + sy;
    } else {
        m.M[1][1] = 2.0f / h;
        m.M[1][3] = -1.0f - m.M[1][1] * dy - sy;
    }
}

void HAL::applyUserMatrix(const Matrix2x4& user, const Matrix2x4& clipUser) {
    if (matrixState_)
        matrixState_->SetUserMatrix(user, clipUser);
}

void HAL::applyUserMatrixSingle(const Matrix2x4& user) {
    if (matrixState_)
        matrixState_->SetUserMatrix(user);
}

void HAL::releaseDefaultRenderTarget() {
    // Pops only when the default target is the sole entry; targets pushed by others are left to
    // their owners.
    if (renderTargets_.GetSize() == 1 && renderTargets_[0].pTarget &&
        renderTargets_[0].pTarget->GetKind() == RenderTarget::kDefault)
        PopRenderTarget(kPushNoApply | kPushNoMarker);
}

void HAL::applyDeviceSwitch(bool on) {
    // Skips the device call when the switch already stands as asked, which is why BeginScene
    // zeroes the cached value first.
    if (uint8_t(on) == deviceSwitch_)
        return;
    applyDeviceSwitchImpl(on);
    deviceSwitch_ = uint8_t(on);
}

} // namespace Render
} // namespace Rediduduv
