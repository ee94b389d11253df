// Event-query fences for the immediate context, frame-number fences for deferred contexts.
#include "render/d3d11/RenderSync.h"

#include "render/d3d11/HAL.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace Gpu = Platform::Gpu;

// Turns GPU progress into the 64-bit fence ids that the base class hands out and later asks about.
// On an immediate context the id is the address of a counted QueryFence: BeginFrame takes one from
// the pool, InsertFence adds a reference for each id, EndFrame ends the query and drops the
// frame's own reference, and ReleaseFence returns an id's reference. On a deferred context the id
// is a number compared with frameCounter_, so there is nothing to release. SetHAL chooses between
// the two modes.
QueryFence::QueryFence(Gpu::DeviceContext* context, Gpu::Query* query) : context_(context), query_(query) {}

QueryFence::~QueryFence() {
    query_.Reset();
    context_.Reset();
}

QueryPool::~QueryPool() {
    context_.Reset();
    device_.Reset();
    Clear();
}

// Pooled queries belong to the old device, so they are cleared before the new pair is stored. With
// only one of the two given, both are dropped and Create returns null.
void QueryPool::SetDevice(Gpu::Device* device, Gpu::DeviceContext* context) {
    Clear();
    device_.Set(device);
    context_.Set(context);
    if (device_ && context_)
        Fill();
    else {
        device_.Reset();
        context_.Reset();
    }
}

FenceApiObject* QueryPool::Create() {
    if (!device_ || !context_)
        return nullptr;
    Gpu::Ref<Gpu::Query> query;
    Gpu::QueryDesc desc;
    desc.query = Gpu::QueryType::Event;
    if (Gpu::Failed(device_->CreateQuery(desc, query.Put())))
        return nullptr;
    ++created_;
    return new QueryFence(context_.Get(), query.Get());
}

RenderSync::~RenderSync() {
    pool_.SetDevice(nullptr, nullptr);
    ReleaseCurrent();
    ReleaseFrames();
}

void RenderSync::ReleaseCurrent() {
    // The member is emptied first, so it never points at a fence whose reference has already been
    // given back.
    if (QueryFence* f = current_) {
        current_ = nullptr;
        pool_.GiveBack(f);
    }
}

bool RenderSync::SetHAL(Render::HAL* hal) {
    if (!Render::RenderSync::SetHAL(hal))
        return false;
    // A null HAL, or one of another kind, gives null here and takes the unbinding path, which also
    // returns true.
    auto* d3d = dynamic_cast<D3D1x::HAL*>(hal);
    if (d3d) {
        deferred_ = d3d->IsDeferred();
        context_ = d3d->GetDrawingContext();
        configFlags_ = hal->GetConfigFlags();
        if (!deferred_)
            pool_.SetDevice(d3d->GetDevice(), d3d->GetDrawingContext());
        lag_ = kFenceLag;
        return true;
    }
    // Unbound (the core released its frames and fences above).
    ReleaseCurrent();
    if (!deferred_)
        pool_.SetDevice(nullptr, nullptr);
    context_ = nullptr;
    configFlags_ = 0;
    lag_ = -1;
    return true;
}

void RenderSync::BeginFrame() {
    if (deferred_) {
        ++frameCounter_;
    } else {
        ReleaseCurrent();
        current_ = static_cast<QueryFence*>(pool_.Take());
    }
    Render::RenderSync::BeginFrame();
}

bool RenderSync::EndFrame() {
    if (!Render::RenderSync::EndFrame())
        return false;
    if (deferred_)
        return true;
    // The query is ended after the base class has closed the frame, so it signals behind the
    // frame's commands. Ids from InsertFence keep the fence alive past the release below.
    if (current_ && context_)
        context_->End(current_->GetQuery());
    ReleaseCurrent();
    return true;
}

uint64_t RenderSync::InsertFence(uint32_t type) {
    (void)type;
    // A fence made while the counter is 5 gets id 6; with a lag of 10 it stays pending through
    // counter 16 and has passed at 17.
    if (deferred_)
        return frameCounter_ + 1;
    if (!current_)
        return 0;
    current_->AddRef();
    return reinterpret_cast<uintptr_t>(current_);
}

bool RenderSync::IsFencePending(uint32_t type, uint64_t apiId, FrameRecord* frame) {
    (void)type, (void)frame;
    if (deferred_)
        return lag_ > 0 && apiId + uint64_t(lag_) >= frameCounter_;
    if (apiId == 0 || !GetNewestFrame())
        return false;
    auto* fence = reinterpret_cast<QueryFence*>(uintptr_t(apiId));
    if (fence == current_)
        return true; // not ended yet
    // Only the status is asked for, without submitting work. Any result but False, a failure
    // included, counts as passed.
    return context_ &&
           context_->GetData(fence->GetQuery(), nullptr, 0, Gpu::kGetDataDoNotFlush) == Gpu::Result::False;
}

bool RenderSync::WaitFence(uint32_t type, uint64_t apiId, FrameRecord* frame) {
    if (deferred_)
        return !IsFencePending(type, apiId, frame);
    if (apiId == 0 || !context_)
        return true;
    auto* fence = reinterpret_cast<QueryFence*>(uintptr_t(apiId));
    // Held across the frame change, which may retire the frame that filed it.
    fence->AddRef();
    if (fence == current_) {
        if (configFlags_ & kConfigNoWaitOnCurrent) {
            pool_.GiveBack(fence);
            return false;
        }
        // The current frame's query has not been ended, so nothing would signal it. Closing the
        // frame ends it, and a new frame opens with another fence.
        EndFrame();
        BeginFrame();
    }
    // The poll itself does not flush, so Flush submits the commands the query waits behind.
    while (context_->GetData(fence->GetQuery(), nullptr, 0, Gpu::kGetDataDoNotFlush) == Gpu::Result::False)
        context_->Flush();
    pool_.GiveBack(fence);
    return true;
}

void RenderSync::ReleaseFence(uint64_t apiId) {
    if (deferred_ || apiId == 0)
        return;
    pool_.GiveBack(reinterpret_cast<QueryFence*>(uintptr_t(apiId)));
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
