// The HAL base's render-target, mask, blend-mode and filter stacks: the bookkeeping and the
// stencil/depth protocol of masks; the device half draws layers and owns the depth-stencil states.
#include <cmath>

#include "render/d3d11/RenderTarget.h"
#include "render/hal/HAL.h"
#include "render/image/texture/Texture.h"
#include "render/math/MatrixState.h"
#include "render/primitives/Bundle.h"

namespace Rediduduv {
namespace Render {

namespace {

// Bounds the matrix array clearMaskRectangles keeps on the stack; longer handle lists go out in
// several draws.
constexpr uint32_t kHALTargetsMaskClearBatch = 32;

float HALTargetsRound(float v) {
    return std::round(v); // half away from zero
}

} // namespace

// Each stack owns a reference of its own: a filter entry holds the creation reference of its
// layer, a render-target entry the one added by PushRenderTarget. A layer that sits in both stacks
// is therefore released twice here. Nothing saved in the entries is put back.
void HAL::ReleaseTargetStacks() {
    for (FilterStackEntry& f : filters_)
        if (f.pTarget)
            f.pTarget->Release();
    filters_.Clear();
    blendModes_.Clear();
    for (RenderTargetEntry& e : renderTargets_)
        if (e.pTarget)
            e.pTarget->Release();
    renderTargets_.Clear();
}

// The stack must not be empty. The pointer is copied out first because PopBack destroys the entry;
// the saved view and matrix state go with it, so PopRenderTarget restores them before calling
// this.
void HAL::RemoveTopRenderTarget() {
    RenderTarget* t = renderTargets_.Back().pTarget;
    renderTargets_.PopBack();
    if (t)
        t->Release();
}

// Replaces the bottom target of the stack, so it refuses while anything is pushed above it. A null
// target just leaves the stack empty and counts as success.
bool HAL::SetRenderTarget(RenderTarget* target, bool applyNow) {
    if (!IsInitialized() || renderTargets_.GetSize() > 1)
        return false;
    // Work already queued belongs to the old target and has to be drawn before that target is
    // popped.
    if (status_ & kStatusInScene)
        FlushRenderQueue();
    if (renderTargets_.GetSize() == 1)
        PopRenderTarget(kPushNoApply | kPushNoMarker);
    if (checkState(kStatusInScene | kStatusInDisplay))
        return false;
    if (!target)
        return true;
    return PushRenderTarget(target, applyNow ? 0x11 : 0x15, RectF(), Color());
}

// Saves the current view rectangle, viewport and matrix state in a new stack entry, then switches
// to the target. PopRenderTarget undoes this from the same entry, so what an entry saves describes
// the target below it, not its own.
bool HAL::PushRenderTarget(RenderTarget* target, uint32_t flags, const RectF& frameRect, Color clearColor) {
    if (!IsInitialized())
        return false;
    if (!(flags & kPushNoMarker))
        GetRenderEvents()->Begin(kMarkerPushRenderTarget, "HAL::PushRenderTarget");
    if (!target)
        return false;
    // Drawing into an image's own target changes what results drawn from it would show.
    if (target->GetKind() == RenderTarget::kFromTexture || target->GetKind() == RenderTarget::kFromViews)
        Texture::NoteContentChange();
    RenderTargetEntry entry;
    entry.pTarget = target;
    entry.Flags = flags;
    entry.ClearColor = clearColor;
    entry.SavedViewRect = viewRect_;
    entry.SavedViewport = viewport_;
    // Without a matrix state or a factory the entry carries no snapshot, and the pop then leaves
    // the matrix state alone. A failed snapshot returns before the stack or the view has changed.
    if (matrixState_ && matrixStateFactory_) {
        entry.SavedState.Adopt(matrixStateFactory_->CreateMatrixState());
        if (!entry.SavedState)
            return false;
        entry.SavedState->CopyFrom(*matrixState_);
    }
    if (!renderTargets_.PushBack(std::move(entry)))
        return false;
    // Taken only once the stack has accepted the entry, so a failed push leaves the caller's
    // reference count as it was.
    target->AddRef();
    // Read before the flag is cleared below: it tells whether the target underneath was already
    // drawn relative to a frame rectangle.
    bool wasFrameRect = (status_ & kStatusFrameRectTarget) != 0;
    status_ &= ~uint32_t(kStatusFrameRectTarget);
    if (flags & kPushFrameRect) {
        status_ |= kStatusFrameRectTarget;
        RectF saved = viewRect_;
        viewRect_ = frameRect;
        const HALRect& r = target->GetRect();
        // The buffer size is that of the whole target, while the view covers just its rectangle:
        // x1 = 64 and x2 = 164 give Left 64 and Width 100.
        Viewport vp;
        vp.BufferWidth = int32_t(target->GetWidth());
        vp.BufferHeight = int32_t(target->GetHeight());
        vp.Left = r.x1;
        vp.Top = r.y1;
        vp.Width = r.x2 - r.x1;
        vp.Height = r.y2 - r.y1;
        vp.Flags = Viewport::kFlagFrameRect;
        viewport_ = vp;
        if (matrixState_) {
            matrixState_->SetUserMatrix(Matrix2x4::Identity);
            // Moves the root view rectangle to the origin of the view being left: with saved.x1 =
            // 100, a root spanning 100 to 740 becomes 0 to 640. Inside another frame rectangle
            // that shift has already been made, and a second one would misplace it.
            if (!wasFrameRect) {
                matrixState_->RootViewRect.x1 -= saved.x1;
                matrixState_->RootViewRect.x2 -= saved.x1;
                matrixState_->RootViewRect.y1 -= saved.y1;
                matrixState_->RootViewRect.y2 -= saved.y1;
            }
            matrixState_->Orientation2D = Matrix2x4::Identity;
            matrixState_->Orientation3D = Matrix4x4::Identity;
            matrixState_->Dirty = true;
        }
    }
    // Cleared for every push and set again below only for an applied frame-rectangle target. While
    // it is clear, PushMask_BeginSubmit skips its mask clears.
    status_ &= ~uint32_t(kStatusViewportVisible);
    if (!(flags & kPushNoApply)) {
        applyRenderTarget(reinterpret_cast<RenderTargetData*>(target->GetViews()), flags, clearColor);
        if (flags & kPushFrameRect) {
            status_ |= kStatusViewportVisible;
            updateViewport();
        }
    }
    return true;
}

// Restores what the top entry saved, drops that entry and binds the target beneath it again.
// kPushNoApply here withholds only the viewport update; the target itself is still bound.
bool HAL::PopRenderTarget(uint32_t flags) {
    if (!IsInitialized() || renderTargets_.IsEmpty() || !renderTargets_.Back().pTarget)
        return false;
    RenderTargetEntry& top = renderTargets_.Back();
    // The restores have to precede RemoveTopRenderTarget, since top refers into the entry that
    // call destroys.
    if (matrixState_ && top.SavedState)
        matrixState_->CopyFrom(*top.SavedState);
    viewRect_ = top.SavedViewRect;
    viewport_ = top.SavedViewport;
    RemoveTopRenderTarget();
    status_ &= ~uint32_t(kStatusFrameRectTarget | kStatusViewportVisible);
    if (!renderTargets_.IsEmpty()) {
        RenderTargetEntry& now = renderTargets_.Back();
        // Both status bits were cleared with the old top, so the frame-rectangle bit is rebuilt
        // from the flags the newly exposed entry was pushed with.
        if (now.Flags & kPushFrameRect)
            status_ |= kStatusFrameRectTarget;
        // kPushNoClear is added whatever the original flags were; otherwise returning to a target
        // would wipe what had been drawn in it before the push.
        applyRenderTarget(reinterpret_cast<RenderTargetData*>(now.pTarget->GetViews()),
                          now.Flags | kPushNoClear, Color());
        if (!(flags & kPushNoApply)) {
            status_ |= kStatusViewportVisible;
            updateViewport();
        }
    }
    if (!(flags & kPushNoMarker))
        GetRenderEvents()->End(kMarkerPushRenderTarget);
    return true;
}

// Opens a mask level: the caller then draws the mask's shapes, calls EndMaskSubmit before drawing
// the masked content, and PopMask after it. Levels are counted per render target, in the top
// entry's MaskDepth.
void HAL::PushMask_BeginSubmit(MaskPrimitive* primitive) {
    if (!(status_ & kStatusInDisplay) || renderTargets_.IsEmpty() || !primitive)
        return;
    RenderTargetEntry* e = &renderTargets_.Back();
    // Recorded first: whatever happens below, the matching pop undoes only what this push did.
    if (!e->MaskPushes.PushBack(uint8_t(0)))
        return;
    GetRenderEvents()->Begin(kMarkerPushMask, "HAL::PushMask_BeginSubmit");
    if (!checkDepthStencilBuffer()) {
        // The device half attaches a depth-stencil buffer to targets that lack one when it has a
        // render-buffer pool; without one the mask is not pushed and its content draws unmasked.
        e->StencilChecked = 0;
        return;
    }
    // Mask shapes are drawn in raster mode 0; EndMaskSubmit goes back to restoreRasterMode_.
    if (appliedRasterMode_ != 0)
        applyRasterMode(0);
    bool visible = (status_ & kStatusViewportVisible) != 0;
    uint32_t d = e->MaskDepth;
    // PopMask lowers the depth but leaves the popped primitive in its slot. With A at level 0, and
    // B pushed and popped at level 1, pushing C finds d = 1 with B still in slot 1, and clears B's
    // area so that its marks do not count for C. This must happen before the slot is overwritten
    // below.
    if (d > 0 && d < e->MaskStack.GetSize() && visible && e->StencilAvailable && e->MultiBitStencil) {
        HALMaskEntry& stale = e->MaskStack[d];
        if (stale.pPrimitive) {
            applyDepthStencilMode(3, int32_t(d));
            clearMaskArea(stale.pPrimitive.GetPtr());
        }
    }
    // The stack only grows here. If it cannot, the depth is unchanged and the push record stays 0,
    // so the matching pop removes no level.
    if (e->MaskStack.GetSize() < d + 1 && !e->MaskStack.Resize(d + 1))
        return;
    HALMaskEntry& m = e->MaskStack[d];
    m.pPrimitive = primitive;
    m.Visible = visible ? 1 : 0;
    m.ViewRect =
        HALRect{int32_t(viewRect_.x1), int32_t(viewRect_.y1), int32_t(viewRect_.x2), int32_t(viewRect_.y2)};
    // The depth and the push record change together, after the last early return; PopMask relies
    // on the record to know that this push really added a level.
    e->MaskDepth = d + 1;
    e->MaskPushes.Back() = 1;
    status_ |= kStatusMaskSubmit;
    // The outermost mask has no stale slot handled above, so the area of the new mask itself is
    // cleared before its shapes are drawn.
    if (e->MaskDepth == 1 && visible) {
        applyDepthStencilMode(e->StencilAvailable ? 2 : 7, 0);
        clearMaskArea(primitive);
    }
    // With a multi-bit stencil the level before this mask is passed: 0 for the first mask, 1 for
    // one nested in it. Otherwise the value is 1 at any depth.
    if (e->StencilAvailable) {
        if (e->MultiBitStencil)
            applyDepthStencilMode(4, int32_t(e->MaskDepth - 1));
        else
            applyDepthStencilMode(2, 1);
    } else if (e->DepthAvailable) {
        applyDepthStencilMode(7, 0);
    }
    ++stats_.Masks;
}

// Switches from drawing the mask's shapes to drawing the content it masks. The stencil value is
// now the full depth, so a second nested mask submitted with 1 is tested with 2.
void HAL::EndMaskSubmit() {
    if (!checkState(kStatusInDisplay | kStatusMaskSubmit) || renderTargets_.IsEmpty())
        return;
    status_ &= ~uint32_t(kStatusMaskSubmit);
    RenderTargetEntry& e = renderTargets_.Back();
    // Inversion comes from the innermost mask, the one just submitted, and picks a different mode
    // for the content.
    bool inverted = false;
    if (e.MaskDepth > 0 && e.MaskDepth <= e.MaskStack.GetSize() && e.MaskStack[e.MaskDepth - 1].pPrimitive)
        inverted = e.MaskStack[e.MaskDepth - 1].pPrimitive->Inverted != 0;
    if (e.StencilAvailable)
        applyDepthStencilMode(inverted ? 6 : 5, int32_t(e.MaskDepth));
    else if (e.DepthAvailable)
        applyDepthStencilMode(inverted ? 9 : 8, 0);
    if (restoreRasterMode_ != appliedRasterMode_)
        applyRasterMode(restoreRasterMode_);
    GetRenderEvents()->End(kMarkerPushMask);
}

// Undoes one PushMask_BeginSubmit. With a stencil, going from depth 2 to 1 selects mode 5 with
// value 1, and going from 1 to 0 selects mode 1 with value 0. The primitive stays in MaskStack for
// the next push at that level to clear.
void HAL::PopMask() {
    if (!(status_ & kStatusInDisplay) || renderTargets_.IsEmpty())
        return;
    RenderTargetEntry& e = renderTargets_.Back();
    // An unmatched pop, or the pop of a push that added no level, leaves the depth alone.
    if (e.MaskPushes.IsEmpty())
        return;
    bool pushed = e.MaskPushes.Back() != 0;
    e.MaskPushes.PopBack();
    GetRenderEvents()->Begin(kMarkerPopMask, "Rediduduv::Render::HAL::PopMask");
    if (pushed && e.MaskDepth > 0 && checkDepthStencilBuffer()) {
        uint32_t d = --e.MaskDepth;
        if (e.StencilAvailable)
            applyDepthStencilMode(d > 0 ? 5 : 1, d > 0 ? int32_t(d) : 0);
        else if (e.DepthAvailable)
            applyDepthStencilMode(1, 0);
    }
    GetRenderEvents()->End(kMarkerPopMask);
}

void HAL::clearMaskArea(const MaskPrimitive* primitive) {
    if (!(primitive->Layer & MaskPrimitive::kLayerRectangle)) {
        clearMaskRectangles(primitive->GetHandles(), primitive->GetHandleCount());
        return;
    }
    // A rectangle mask is placed on the rectangle alone, not over its content; its anti-aliased
    // edge may mark pixels past it, so the whole view is cleared.
    const Matrix2x4 wholeView(2.0f, 0.0f, 0.0f, -1.0f, 0.0f, -2.0f, 0.0f, 1.0f);
    // The matrix gives x' = 2x - 1 and y' = 1 - 2y, so a unit square spans -1 to 1 on both axes.
    // It is already in view space, hence no Combined2D here.
    drawMaskClearRectangles(&wholeView, 1);
}

// Clears the rectangle of each non-null handle, placed by the current combined matrix. A null
// array draws nothing.
void HAL::clearMaskRectangles(const MatrixHandle* const* handles, uint32_t count) {
    if (!handles)
        return;
    Matrix2x4 batch[kHALTargetsMaskClearBatch];
    const Matrix2x4& combined = matrixState_ ? matrixState_->Combined2D : Matrix2x4::Identity;
    // The inner loop advances i, past null handles too, so the outer one has no step of its own.
    // Seventy valid handles go out as 32, 32 and 6.
    for (uint32_t i = 0; i < count;) {
        uint32_t n = 0;
        for (; n < kHALTargetsMaskClearBatch && i < count; ++i) {
            if (!handles[i])
                continue;
            batch[n] = handles[i]->GetMatrix();
            batch[n++].Append(combined);
        }
        if (n)
            drawMaskClearRectangles(batch, n);
    }
}

// Forgets the masks of the top target only; those of targets below stay. Clearing the push records
// as well makes later pops of the forgotten masks do nothing.
void HAL::clearMaskStack() {
    if (renderTargets_.IsEmpty())
        return;
    RenderTargetEntry& e = renderTargets_.Back();
    e.MaskDepth = 0;
    e.MaskStack.Clear();
    e.MaskPushes.Clear();
}

// Only the innermost entry counts: a null primitive on top gives mode 1, even when an outer entry
// has another mode.
uint32_t HAL::GetCurrentBlendMode() const {
    if (blendModes_.IsEmpty() || !blendModes_.Back().pPrimitive)
        return 1;
    return uint32_t(blendModes_.Back().pPrimitive->BlendMode);
}

// A null primitive is stacked as well, so its pop stays paired. The last argument of
// applyBlendMode tells whether drawing currently goes to a frame-rectangle target.
void HAL::PushBlendMode(BlendPrimitive* primitive) {
    if (!(status_ & kStatusInDisplay))
        return;
    HALBlendEntry entry;
    entry.pPrimitive = primitive;
    if (!blendModes_.PushBack(std::move(entry)))
        return;
    applyBlendMode(GetCurrentBlendMode(), false, (status_ & kStatusFrameRectTarget) != 0);
}

// The mode is applied again even if the stack was already empty, which gives mode 1.
void HAL::PopBlendMode() {
    if (!(status_ & kStatusInDisplay))
        return;
    if (!blendModes_.IsEmpty())
        blendModes_.PopBack();
    applyBlendMode(GetCurrentBlendMode(), false, (status_ & kStatusFrameRectTarget) != 0);
}

bool HAL::shouldRenderBlendLayer(const BlendPrimitive* primitive) {
    if (configFlags_ & kConfigNoBlendLayers)
        return false;
    if ((configFlags_ & kConfigNoBlendModes5And6) && primitive &&
        (primitive->BlendMode == 5 || primitive->BlendMode == 6))
        return false;
    return true;
}

// Starts a filtered object in one of three ways: replaying a kept result, redirecting the content
// into a temporary layer, or, where neither is possible, drawing it directly. The last still
// stacks an entry without a target, so that the matching PopFilters has one to remove.
void HAL::PushFilters(FilterPrimitive* primitive) {
    if (!(status_ & kStatusInDisplay) || !primitive)
        return;
    GetRenderEvents()->Begin(kMarkerPushFilters, "HAL::PushFilters");
    // Filters spread in stage pixels: as far again on a stage drawn twice as large.
    filterScale_ = FilterScale();
    if (!(configFlags_ & kConfigUnitFilterScale)) {
        const Matrix2x4& v = displayViewMatrix_;
        // The scale is the length of each matrix column, so rotation does not disturb it: a view
        // doubled and turned by 90 degrees has M[0][0] = 0 and M[1][0] = 2, giving 2.
        const float sx = std::sqrt(v.M[0][0] * v.M[0][0] + v.M[1][0] * v.M[1][0]);
        const float sy = std::sqrt(v.M[0][1] * v.M[0][1] + v.M[1][1] * v.M[1][1]);
        // A degenerate or broken view keeps the unit scale.
        if (sx > 0.0f && sx < 1e6f && sy > 0.0f && sy < 1e6f) {
            filterScale_.X = sx;
            filterScale_.Y = sy;
        }
    }
    FilterStackEntry entry;
    entry.pPrimitive = primitive;
    // Filters nested in an object being replayed are only recorded, as the outer result already
    // contains them.
    if (!CheckFilterSupport(primitive, 0) || (status_ & (kStatusFilterCaching | kStatusFilterCachedDraw))) {
        filters_.PushBack(std::move(entry));
        return;
    }
    applyDepthStencilMode(1, 0);
    applyRasterMode(0);
    if (primitive->GetState() != 0) {
        ++stats_.FilterCacheHits;
        status_ |= kStatusFilterCaching;
        // Taken before the entry is pushed, to equal the stack size PopFilters sees after removing
        // this same entry. With one outer filter the level is 1; a nested filter pops at size 2
        // and is skipped, this one pops at size 1 and draws.
        filterCacheLevel_ = int32_t(filters_.GetSize());
        processor_.SetEmitPass(1);
        status_ |= kStatusFilterLayer;
        filters_.PushBack(std::move(entry));
        return;
    }
    ++stats_.FilterCacheMisses;
    // Notes the content generation and view the new result is drawn from; PrepareRenderTarget
    // compares both before reusing it.
    primitive->SetCacheStamp(Texture::GetContentGeneration(), displayViewMatrix_);
    Matrix2x4 m = primitive->GetHandleCount() ? primitive->GetHandle(0).GetMatrix() : Matrix2x4::Identity;
    // Rounds the size to the nearest pixel: 99.6 gives 100, while 0.4 gives 0 and so no layer.
    int32_t w = int32_t(m.M[0][0] + 0.5f), h = int32_t(m.M[1][1] + 0.5f);
    // With a stencil of its own: a mask inside the layer (a cached object's mask) clips there.
    RenderTarget* target = w > 0 && h > 0 ? CreateTempRenderTarget(w, h, true) : nullptr;
    if (!target) {
        filters_.PushBack(std::move(entry));
        return;
    }
    RectF frame(HALTargetsRound(m.M[0][3]), HALTargetsRound(m.M[1][3]),
                HALTargetsRound(m.M[0][3] + m.M[0][0]), HALTargetsRound(m.M[1][3] + m.M[1][1]));
    if (!PushRenderTarget(target, kPushFrameRect, frame, Color())) {
        // The push took no reference, so dropping the creation reference lets the target go.
        target->Release();
        filters_.PushBack(std::move(entry));
        return;
    }
    // Content inside the layer starts in mode 1, whatever blend mode is active outside it;
    // blendModes_ is not touched.
    applyBlendMode(1, false, true);
    status_ |= kStatusFilterLayer;
    entry.pTarget = target; // the creation reference
    if (!filters_.PushBack(std::move(entry))) {
        // Without a stack entry no PopFilters could end this layer, so both the target push and
        // the creation reference are undone here.
        PopRenderTarget(0);
        target->Release();
    }
}

// Removes the innermost filter entry and draws its kept result or its fresh layer. The entry is
// moved out first, so the stack size tested below counts only the enclosing filters.
void HAL::PopFilters() {
    if (filters_.IsEmpty())
        return;
    FilterStackEntry e = std::move(filters_.Back());
    filters_.PopBack();
    if (e.pPrimitive && CheckFilterSupport(e.pPrimitive.Get(), 0) && !(status_ & kStatusFilterCachedDraw) &&
        (!(status_ & kStatusFilterCaching) || filterCacheLevel_ >= int32_t(filters_.GetSize()))) {
        filterCacheLevel_ = -1;
        if (status_ & (kStatusFilterCaching | kStatusFilterCachedDraw)) {
            drawCachedFilter(e.pPrimitive.Get());
            processor_.SetEmitPass(0);
            status_ &= ~uint32_t(kStatusFilterCaching | kStatusFilterCachedDraw);
        } else if (e.pTarget) {
            drawFilters(&e);
        }
        // An enclosing filter still needs the layer status, so it ends only with the outermost
        // entry.
        if (filters_.IsEmpty())
            status_ &= ~uint32_t(kStatusFilterLayer);
    }
    // Drops the creation reference kept since PushFilters, after drawFilters has finished with the
    // entry.
    if (e.pTarget)
        e.pTarget->Release();
    GetRenderEvents()->End(kMarkerPushFilters);
}

// Brackets an effect in the preparing pass, once with end false and once with end true.
// filterCacheCounter_ tracks nesting and filterCacheMark_ the level of the outermost reusable
// result. From -1, such an effect sets both to 0 and a nested one raises the counter to 1; the
// ends bring it to 0, where it meets the mark and closes the range, then to -1.
void HAL::PrepareRenderTarget(EffectPrimitive* p, bool end) {
    if (!(status_ & kStatusInDisplay) || !p)
        return;
    if (!end) {
        if (p->GetState() != 0) {
            RenderTarget* t[2] = {nullptr, nullptr};
            p->GetTargets(t, 2);
            // Usable while the pool has not handed the targets to anyone else and nothing the
            // result was drawn from has changed.
            bool usable = t[0] != nullptr && p->CacheStampMatches(Texture::GetContentGeneration(), displayViewMatrix_);
            for (RenderTarget* x : t)
                if (x && (x->GetStatus() == RenderTarget::kLost || x->GetCacheOwner() != p))
                    usable = false;
            // Counted before the usable test, so the matching end stays balanced when the result
            // is dropped.
            ++filterCacheCounter_;
            if (!usable) {
                p->SetTargets(0, nullptr, 0);
                return;
            }
            // Only the outermost reusable effect opens the range; nested ones leave the mark and
            // the pass alone.
            if (filterCacheMark_ < 0) {
                for (RenderTarget* x : t)
                    if (x)
                        x->SetStatus(RenderTarget::kInUse);
                processor_.SetPreparePass(1);
                filterCacheMark_ = filterCacheCounter_;
            }
        } else {
            if (drawPass_ == 1)
                processor_.SetPreparePass(0);
            // While the counter is negative an effect without a kept result is not counted, and
            // its end returns early on the same test.
            if (filterCacheCounter_ >= 0)
                ++filterCacheCounter_;
        }
        return;
    }
    if (filterCacheCounter_ < 0)
        return;
    // Compared before the decrement, because the mark holds the counter value from just after the
    // matching begin.
    if (filterCacheCounter_ == filterCacheMark_) {
        filterCacheMark_ = -1;
        processor_.SetPreparePass(drawPass_ == 1 ? 1 : 0);
    }
    --filterCacheCounter_;
}

} // namespace Render
} // namespace Rediduduv
