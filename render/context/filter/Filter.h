// Render-side bitmap filters: blur, drop shadow, glow, bevel, gradient glow and bevel, colour
// matrix, displacement map, and the marker that stands for cache-as-bitmap. Distances are in
// twips. Counted thread-safely: a node's copy is read by the render thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/math/Types2D.h"

namespace Rediduduv {

class Heap;

namespace Render {

class GradientData;
class GradientImage;
class Image;

// Filter types (Filter::GetType).
inline constexpr int32_t kFilterBlur = 0;
inline constexpr int32_t kFilterShadow = 1;
inline constexpr int32_t kFilterGlow = 2;
inline constexpr int32_t kFilterBevel = 3;
inline constexpr int32_t kFilterGradientGlow = 4;
inline constexpr int32_t kFilterGradientBevel = 5;
inline constexpr int32_t kFilterColorMatrix = 8;
inline constexpr int32_t kFilterDisplacementMap = 10;
inline constexpr int32_t kFilterCacheAsBitmap = 11;

// FilterParams::mode: the type in the low four bits plus these flags.
inline constexpr int32_t kFilterModeTypeMask = 0x0F;
inline constexpr int32_t kFilterModeKnockout = 0x10;
inline constexpr int32_t kFilterModeInner = 0x20;
inline constexpr int32_t kFilterModeHideObject = 0x40; // the object itself is not drawn
inline constexpr int32_t kFilterModeOnTop = 0x80;      // bevels

// A counted reference to an object of a neighbouring subsystem (gradients, images) whose type
// may be incomplete here: the add-reference and release operations are captured where the
// pointer is set, so holders can be copied and destroyed anywhere.
template <class T> class FilterRef {
public:
    FilterRef() = default;
    FilterRef(const FilterRef& o) : p_(o.p_), ops_(o.ops_) {
        if (p_)
            ops_->addRef(p_);
    }
    FilterRef(FilterRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)), ops_(o.ops_) {}
    FilterRef& operator=(const FilterRef& o) {
        FilterRef copy(o);
        Swap(copy);
        return *this;
    }
    FilterRef& operator=(FilterRef&& o) noexcept {
        FilterRef moved(std::move(o));
        Swap(moved);
        return *this;
    }
    ~FilterRef() { Clear(); }

    // Adds a reference to p; the caller keeps its own.
    template <class U> void Set(U* p) {
        if (p)
            p->AddRef();
        Adopt(p);
    }
    // Takes over the caller's reference (a new object, a creator's result).
    template <class U> void Adopt(U* p) {
        FilterRef old(std::move(*this));
        p_ = p;
        ops_ = OpsFor<U>();
    }
    void Clear() {
        T* p = std::exchange(p_, nullptr);
        if (p)
            ops_->release(p);
    }

    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Swap(FilterRef& o) noexcept {
        std::swap(p_, o.p_);
        std::swap(ops_, o.ops_);
    }

private:
    struct Ops {
        void (*addRef)(T*);
        void (*release)(T*);
    };
    template <class U> static const Ops* OpsFor() {
        static const Ops ops{[](T* p) { static_cast<U*>(p)->AddRef(); },
                             [](T* p) { static_cast<U*>(p)->Release(); }};
        return &ops;
    }

    T* p_ = nullptr;
    const Ops* ops_ = nullptr;
};

// The parameters shared by filter types 0 to 5, in their fixed order.
struct FilterParams {
    int32_t mode = 0;
    uint32_t passes = 1;  // quality
    float blurX = 100.0f; // twips
    float blurY = 100.0f;
    float offsetX = 0.0f; // twips, from distance and angle
    float offsetY = 0.0f;
    float strength = 1.0f;
    uint32_t color = 0xFF000000u;     // ARGB
    uint32_t color2 = 0;              // ARGB, the bevel's highlight
    FilterRef<GradientData> gradient; // types 4 and 5
};

class Filter : public RefCountBase<Filter, kStatRenderer> {
public:
    int32_t GetType() const { return type_; }

    // A new filter of the same type and content in heap (or the heap that holds this one);
    // null when memory runs out.
    virtual Filter* Clone(Heap* heap = nullptr) const = 0;
    virtual bool HasEffect() const = 0;
    // Whether a cached result drawn under the old transform may be reused under the new one.
    virtual bool KeepsCacheUnderTransform(bool translated, bool rotated, bool scaled) const = 0;

    // Widens rect (twips) by this filter's margins; never narrows it.
    void ExpandBounds(RectF& rect) const;
    static void ExpandBounds(const Filter* filter, RectF& rect) {
        if (filter)
            filter->ExpandBounds(rect);
    }

protected:
    explicit Filter(int32_t type) : type_(type) {}
    Heap* CloneHeap(Heap* heap) const;

private:
    int32_t type_;
};

// Types 0 to 5: FilterParams, then distance (twips) and angle (radians).
class BlurFilterBase : public Filter {
public:
    FilterParams params;
    float distance = 0.0f; // twips
    float angle = 0.0f;    // radians

    bool HasEffect() const override;
    bool KeepsCacheUnderTransform(bool translated, bool rotated, bool scaled) const override;

protected:
    BlurFilterBase(int32_t type, const FilterParams& params) : Filter(type), params(params) {}
    // Distance d in pixels: stores d * 20 and the offsets along the angle.
    BlurFilterBase(int32_t type, const FilterParams& params, float angle, float distancePixels);
};

class BlurFilter : public BlurFilterBase {
public:
    explicit BlurFilter(const FilterParams& params = FilterParams()) : BlurFilterBase(kFilterBlur, params) {}
    Filter* Clone(Heap* heap = nullptr) const override;
};

class GlowFilter : public BlurFilterBase {
public:
    explicit GlowFilter(const FilterParams& params = FilterParams()) : BlurFilterBase(kFilterGlow, params) {}
    Filter* Clone(Heap* heap = nullptr) const override;
};

class ShadowFilter : public BlurFilterBase {
public:
    ShadowFilter(const FilterParams& params, float angle, float distancePixels)
        : BlurFilterBase(kFilterShadow, params, angle, distancePixels) {}
    Filter* Clone(Heap* heap = nullptr) const override;
};

class BevelFilter : public BlurFilterBase {
public:
    BevelFilter(const FilterParams& params, float angle, float distancePixels)
        : BlurFilterBase(kFilterBevel, params, angle, distancePixels) {}
    // The script default: inner and on top, black shadow and white highlight (both opaque),
    // strength 1, 4 pixels along 45 degrees; blur in pixels.
    BevelFilter(float blurXPixels, float blurYPixels, uint32_t passes);
    Filter* Clone(Heap* heap = nullptr) const override;
};

// Gradient glow (type 4) or gradient bevel (type 5).
class GradientFilter : public BlurFilterBase {
public:
    GradientFilter(int32_t type, const FilterParams& params, float angle, float distancePixels)
        : BlurFilterBase(type, params, angle, distancePixels) {}
    // The script path: default parameters, the gradient (a reference added), blur in pixels.
    template <class Gradient>
    GradientFilter(int32_t type, Gradient* gradient, float distancePixels, float angle, float blurXPixels,
                   float blurYPixels, uint32_t passes)
        : GradientFilter(type, ScriptParams(type, blurXPixels, blurYPixels, passes), angle, distancePixels) {
        params.gradient.Set(gradient);
    }
    GradientFilter(int32_t type, std::nullptr_t, float distancePixels, float angle, float blurXPixels,
                   float blurYPixels, uint32_t passes)
        : GradientFilter(type, ScriptParams(type, blurXPixels, blurYPixels, passes), angle, distancePixels) {}
    Filter* Clone(Heap* heap = nullptr) const override;

    GradientImage* GetGradientImage() const { return gradientImage_.Get(); }
    // Render thread: asks the fill manager for the gradient's image at morph ratio 0 and keeps
    // it in place of the one held before (null without a gradient).
    template <class FillManager> void PrepareGradientImage(FillManager* manager) {
        if (params.gradient && manager)
            gradientImage_.Adopt(manager->CreateGradientImage(params.gradient.Get(), 0.0f));
        else
            gradientImage_.Clear();
    }

private:
    static FilterParams ScriptParams(int32_t type, float blurXPixels, float blurYPixels, uint32_t passes);

    FilterRef<GradientImage> gradientImage_;
};

// Twenty floats: the 4x4 multipliers row by row (row = output channel r, g, b, a; column =
// input channel), then the four additive terms in 0..1 units.
class ColorMatrixFilter : public Filter {
public:
    static constexpr int kValueCount = 20;
    // Where the i-th value of a file's row-major 4x5 matrix goes.
    static const uint8_t kFileOrder[kValueCount];

    float values[kValueCount];

    ColorMatrixFilter(); // the identity
    Filter* Clone(Heap* heap = nullptr) const override;
    bool HasEffect() const override;
    bool KeepsCacheUnderTransform(bool translated, bool rotated, bool scaled) const override;
    bool IsIdentity() const;
};

class DisplacementMapFilter : public Filter {
public:
    FilterRef<Image> mapImage;
    float mapPointX = 0.0f; // pixels, fractions kept as script gave them
    float mapPointY = 0.0f;
    uint32_t componentX = 1;
    uint32_t componentY = 1;
    int32_t mode = 0;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    uint32_t fillColor = 0; // ARGB

    DisplacementMapFilter() : Filter(kFilterDisplacementMap) {}
    template <class MapImageT>
    DisplacementMapFilter(MapImageT* image, float mapX, float mapY, uint32_t componentX,
                          uint32_t componentY, int32_t mode, float scaleX, float scaleY, uint32_t color)
        : Filter(kFilterDisplacementMap), mapPointX(mapX), mapPointY(mapY), componentX(componentX),
          componentY(componentY), mode(mode), scaleX(scaleX), scaleY(scaleY), fillColor(color) {
        mapImage.Set(image);
    }
    DisplacementMapFilter(std::nullptr_t, float mapX, float mapY, uint32_t componentX,
                          uint32_t componentY, int32_t mode, float scaleX, float scaleY, uint32_t color)
        : Filter(kFilterDisplacementMap), mapPointX(mapX), mapPointY(mapY), componentX(componentX),
          componentY(componentY), mode(mode), scaleX(scaleX), scaleY(scaleY), fillColor(color) {}
    Filter* Clone(Heap* heap = nullptr) const override;
    bool HasEffect() const override { return mapImage.Get() != nullptr; }
    bool KeepsCacheUnderTransform(bool translated, bool rotated, bool scaled) const override;
};

// Stands for caching the object as a bitmap in a set without real filters.
class CacheAsBitmapFilter : public Filter {
public:
    CacheAsBitmapFilter() : Filter(kFilterCacheAsBitmap) {}
    Filter* Clone(Heap* heap = nullptr) const override;
    bool HasEffect() const override { return true; }
    bool KeepsCacheUnderTransform(bool translated, bool rotated, bool scaled) const override;
};

} // namespace Render
} // namespace Rediduduv
