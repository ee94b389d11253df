// Prepare and emit steps of the range items, and the area bookkeeping of effect primitives.
#include "render/primitives/BundlePrimitives.h"

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/d3d11/RenderTarget.h"
#include "render/hal/HAL.h"
#include "render/hal/RenderQueueProcessor.h"
#include "render/math/Cxform.h"
#include "render/math/MatrixState.h"
#include "render/primitives/SortKey.h"

namespace Rediduduv {
namespace Render {

MaskEndItem MaskEndItem::Instance;

namespace {

bool BundleItemEmitSkipped(RenderQueueProcessor& processor) {
    return processor.GetEmitPass() != 0 || !processor.GetHAL();
}

} // namespace

uint32_t MaskPrimitive::Prepare(RenderQueueItem&, RenderQueueProcessor&, bool) {
    return 0;
}

void MaskPrimitive::EmitToHAL(RenderQueueItem&, RenderQueueProcessor& processor) {
    if (!BundleItemEmitSkipped(processor))
        processor.GetHAL()->PushMask_BeginSubmit(this);
}

bool MaskPrimitive::InsertHandle(uint32_t index, const MatrixHandle& handle) {
    if (index > handles_.GetSize() || !handles_.InsertAt(index, handle)) {
        Log::LogError(GetGlobalLog(), "MaskPrimitive: area insertion refused");
        return false;
    }
    RebuildPointers();
    return true;
}

void MaskPrimitive::RemoveHandles(uint32_t index, uint32_t count) {
    if (index >= handles_.GetSize())
        return;
    if (count > handles_.GetSize() - index)
        count = uint32_t(handles_.GetSize() - index);
    handles_.RemoveRange(index, count);
    RebuildPointers();
}

void MaskPrimitive::RebuildPointers() {
    // The handles move when the array grows, so their addresses are taken afresh.
    handlePtrs_.ClearKeepCapacity();
    if (!handlePtrs_.Reserve(handles_.GetSize())) {
        Log::LogError(GetGlobalLog(), "MaskPrimitive: out of memory for the area list");
        return;
    }
    for (const MatrixHandle& h : handles_)
        handlePtrs_.PushBack(&h);
}

void MaskEndItem::EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) {
    if (BundleItemEmitSkipped(processor))
        return;
    switch (reinterpret_cast<uintptr_t>(item.pData)) {
    case 1:
        processor.GetHAL()->EndMaskSubmit();
        break;
    case 2:
        processor.GetHAL()->PopMask();
        break;
    default: // flagged ends draw nothing
        break;
    }
}

EffectPrimitive::~EffectPrimitive() {
    ReleaseTargets();
}

void EffectPrimitive::ReleaseTargets() {
    for (RenderTarget*& t : targets_) {
        if (t && t->GetCacheOwner() == this)
            t->SetCacheOwner(nullptr);
        if (t)
            t->Release();
        t = nullptr;
    }
}

void EffectPrimitive::ClearArea(uint32_t index) {
    if (index >= handles_.GetSize() || handles_[index].IsNull())
        return;
    MatrixHandle& h = handles_[index];
    if (h.GetFlags() & MatrixHandle::kHasTexture0) {
        static_assert(sizeof(Cxform) == sizeof(Matrix2x4), "an element and a colour transform share a size");
        const Matrix2x4& e = h.GetElement(0);
        Cxform saved;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
                saved.M[r][c] = e.M[r][c];
        h.SetCxform(saved);
    }
    // The placement stays: the tree-cache effect that shares this handle writes it whenever the
    // layer moves, and a dropped result must be drawn again at the same place. Zeroing it left
    // the layer without an area, so its filters or blend were never drawn again.
}

void EffectPrimitive::SetTargets(uint32_t state, RenderTarget* const* targets, uint32_t count) {
    if (count > 2)
        count = 2;
    RenderTarget* held[2] = {nullptr, nullptr};
    for (uint32_t i = 0; i < count; ++i) {
        held[i] = targets ? targets[i] : nullptr;
        if (held[i])
            held[i]->AddRef();
    }
    ReleaseTargets();
    targets_[0] = held[0];
    targets_[1] = held[1];
    for (RenderTarget* t : held)
        if (t)
            t->SetCacheOwner(this);
    state_ = state;
    if (state == 0)
        ClearArea(0);
}

void EffectPrimitive::GetTargets(RenderTarget** out, uint32_t count) const {
    for (uint32_t i = 0; out && i < count && i < 2; ++i)
        out[i] = targets_[i];
}

bool EffectPrimitive::InsertHandle(uint32_t index, const MatrixHandle& handle) {
    if (index > handles_.GetSize() || !handles_.InsertAt(index, handle)) {
        Log::LogError(GetGlobalLog(), "EffectPrimitive: area insertion refused");
        return false;
    }
    return true;
}

void EffectPrimitive::RemoveHandles(uint32_t index, uint32_t count) {
    if (index >= handles_.GetSize())
        return;
    if (count > handles_.GetSize() - index)
        count = uint32_t(handles_.GetSize() - index);
    for (uint32_t i = index; i < index + count; ++i)
        ClearArea(i);
    handles_.RemoveRange(index, count);
}

uint32_t BlendPrimitive::Prepare(RenderQueueItem&, RenderQueueProcessor& processor, bool) {
    HAL* hal = processor.GetHAL();
    if (!hal)
        return 0;
    if (BlendMode == 21)
        hal->PrepareRenderTarget(this, true);
    else if (BlendMode >= 0 && SortKey::BlendModeNeedsTarget(uint32_t(BlendMode)))
        hal->PrepareRenderTarget(this, false);
    return 0;
}

void BlendPrimitive::EmitToHAL(RenderQueueItem&, RenderQueueProcessor& processor) {
    if (BundleItemEmitSkipped(processor))
        return;
    if (BlendMode > 19)
        processor.GetHAL()->PopBlendMode();
    else
        processor.GetHAL()->PushBlendMode(this);
}

FilterPrimitive::FilterPrimitive(FilterSet* filters) : filters_(filters) {}

uint32_t FilterPrimitive::Prepare(RenderQueueItem&, RenderQueueProcessor& processor, bool) {
    HAL* hal = processor.GetHAL();
    if (hal && hal->CheckFilterSupport(this, 0))
        hal->PrepareRenderTarget(this, !filters_);
    return 0;
}

void FilterPrimitive::EmitToHAL(RenderQueueItem&, RenderQueueProcessor& processor) {
    HAL* hal = processor.GetHAL();
    if (!hal)
        return;
    // Nothing under the emit-pass flag, except inside a filter drawn from its cache: its start
    // set the flag, and only its end (found by the HAL's filter cache level) clears it. Starts
    // and ends nested in it reach the HAL too, which keeps them as plain entries, so that an
    // inner end cannot pop the cached filter early.
    if (processor.GetEmitPass() != 0 && !(hal->GetStatus() & HAL::kStatusFilterCaching))
        return;
    if (filters_)
        hal->PushFilters(this);
    else
        hal->PopFilters();
}

void ViewMatrix3DItem::EmitToHAL(RenderQueueItem&, RenderQueueProcessor& processor) {
    if (BundleItemEmitSkipped(processor))
        return;
    MatrixState* state = processor.GetHAL()->GetMatrixState();
    if (!state)
        return;
    state->ViewMatrix3D = HasMatrix ? Matrix : Matrix3x4::Identity;
    state->Dirty = true;
}

void ProjectionMatrix3DItem::EmitToHAL(RenderQueueItem&, RenderQueueProcessor& processor) {
    if (BundleItemEmitSkipped(processor))
        return;
    MatrixState* state = processor.GetHAL()->GetMatrixState();
    if (!state)
        return;
    state->Projection = HasMatrix ? Matrix : Matrix4x4::Identity;
    state->Dirty = true;
}

UserDataItem::UserDataItem(RendererUserData* data) : data_(data) {
    if (data_)
        data_->AddRef();
}

UserDataItem::~UserDataItem() {
    if (data_)
        data_->Release();
}

void UserDataItem::EmitToHAL(RenderQueueItem&, RenderQueueProcessor& processor) {
    if (BundleItemEmitSkipped(processor))
        return;
    if (data_)
        processor.GetHAL()->PushUserData(data_);
    else
        processor.GetHAL()->PopUserData();
}

} // namespace Render
} // namespace Rediduduv
