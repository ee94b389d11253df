// The render-queue items of the range bundles: mask, blend and filter primitives over the matrix
// handles of the areas they cover, and the small items of the mask end, 3D matrices and user data.
// Render thread only, except the thread-safe reference counts.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/hal/RenderQueue.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Matrix4x4.h"
#include "render/math/MatrixPool.h"

namespace Rediduduv {
namespace Render {

class FilterSet;
class RenderTarget;
class RendererUserData;

// Mask start: the HAL draws the mask areas from the handles, then the masked content.
class MaskPrimitive : public RefCountBase<MaskPrimitive, kStatRenderer>, public RenderQueueItem::Interface {
public:
    // Layer bits: the mask is drawn into a layer of its own (not the stencil) and multiplies
    // the content's layer by its alpha; with kLayerCoverage every drawn pixel counts fully
    // opaque, so only edge coverage makes it partial. kLayerRectangle: the mask is one rectangle,
    // each handle the unit square onto it; where it stays axis-aligned on whole pixels the HAL
    // clips with the scissor rectangle instead of layers.
    enum : uint32_t { kLayerRectangle = 0x10, kLayerAlpha = 0x20, kLayerCoverage = 0x40, kLayerMask = 0x70 };

    explicit MaskPrimitive(bool inverted, uint32_t layer = 0)
        : Inverted(inverted ? 1 : 0), Layer(uint8_t(layer & kLayerMask)) {}

    uint32_t Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) override;
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;

    const MatrixHandle* const* GetHandles() const { return handlePtrs_.GetData(); }
    uint32_t GetHandleCount() const { return uint32_t(handles_.GetSize()); }
    const MatrixHandle& GetHandle(uint32_t i) const { return handles_[i]; }
    bool InsertHandle(uint32_t index, const MatrixHandle& handle);
    void RemoveHandles(uint32_t index, uint32_t count);

    uint8_t Inverted;
    uint8_t Layer;

private:
    void RebuildPointers();

    Array<MatrixHandle> handles_;
    Array<const MatrixHandle*> handlePtrs_; // what the HAL's clear batches read
};

// Base of the blend and filter primitives: the areas they cover and the render targets the HAL
// keeps for their layer (state 0: no cached result).
class EffectPrimitive : public RefCountBase<EffectPrimitive, kStatRenderer>,
                        public RenderQueueItem::Interface {
public:
    EffectPrimitive() = default;
    ~EffectPrimitive() override;

    // Forgets what the area kept of a cached result (its texture element); the placement stays.
    virtual void ClearArea(uint32_t index);

    // Takes references on up to two targets; state 0 also clears area 0.
    void SetTargets(uint32_t state, RenderTarget* const* targets, uint32_t count);
    // Copies the slots without adding references.
    void GetTargets(RenderTarget** out, uint32_t count) const;
    uint32_t GetState() const { return state_; }
    // What the cached result was drawn under: the texture content generation and the display's
    // view. A result drawn under others is drawn again.
    void SetCacheStamp(uint32_t textures, const Matrix2x4& view) {
        cacheTextures_ = textures;
        cacheView_ = view;
    }
    bool CacheStampMatches(uint32_t textures, const Matrix2x4& view) const {
        return cacheTextures_ == textures && cacheView_ == view;
    }

    uint32_t GetHandleCount() const { return uint32_t(handles_.GetSize()); }
    const MatrixHandle& GetHandle(uint32_t i) const { return handles_[i]; }
    MatrixHandle& GetHandle(uint32_t i) { return handles_[i]; }
    bool InsertHandle(uint32_t index, const MatrixHandle& handle);
    // Clears each area, then drops the handles.
    void RemoveHandles(uint32_t index, uint32_t count);

protected:
    void ReleaseTargets();

    uint32_t state_ = 0;
    RenderTarget* targets_[2] = {nullptr, nullptr}; // counted
    Array<MatrixHandle> handles_;
    uint32_t cacheTextures_ = 0;
    Matrix2x4 cacheView_;
};

class BlendPrimitive : public EffectPrimitive {
public:
    explicit BlendPrimitive(int32_t mode) : BlendMode(mode) {}

    uint32_t Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) override;
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;

    int32_t BlendMode;
};

class FilterPrimitive : public EffectPrimitive {
public:
    explicit FilterPrimitive(FilterSet* filters);

    uint32_t Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) override;
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;

    FilterSet* GetFilters() const { return filters_.Get(); }

private:
    Ptr<FilterSet> filters_;
};

// The static end-of-mask item; its data is the mask end key's data (1, 2, or flagged 0x81, 0x82).
class MaskEndItem : public RenderQueueItem::Interface {
public:
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;
    static MaskEndItem Instance;
};

// Embedded in their bundles.
class ViewMatrix3DItem : public RenderQueueItem::Interface {
public:
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;
    void SetMatrix(const Matrix3x4& m) {
        Matrix = m;
        HasMatrix = 1;
    }

    Matrix3x4 Matrix = Matrix3x4::Identity;
    uint8_t HasMatrix = 0;
};

class ProjectionMatrix3DItem : public RenderQueueItem::Interface {
public:
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;
    void SetMatrix(const Matrix4x4& m) {
        Matrix = m;
        HasMatrix = 1;
    }

    Matrix4x4 Matrix = Matrix4x4::Identity;
    uint8_t HasMatrix = 0;
};

class UserDataItem : public RenderQueueItem::Interface {
public:
    explicit UserDataItem(RendererUserData* data);
    ~UserDataItem() override;
    UserDataItem(const UserDataItem&) = delete;
    UserDataItem& operator=(const UserDataItem&) = delete;
    void EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) override;

    RendererUserData* GetData() const { return data_; }

private:
    RendererUserData* data_; // counted
};

} // namespace Render
} // namespace Rediduduv
