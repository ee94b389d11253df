// GradientImage: the image of a gradient fill, computed when its texture is filled: a 256 x 1
// colour ramp for linear gradients, a square picture of the ramp swept around the centre (or
// a focal point) for radial ones. Morphing gradients are blended at the image's ratio first.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "kernel/log/Stat.h"
#include "render/image/gradient/GradientData.h"
#include "render/image/ImageBase.h"

namespace Rediduduv {
namespace Render {

class GradientImage;

// The cache that made a gradient image; told when the image dies (it is not used afterwards).
class GradientImageOwner {
public:
    virtual void RemoveGradientImage(GradientImage* image) = 0;

protected:
    ~GradientImageOwner() = default;
};

// Made and released on the render thread (the fill manager's cache); decoded there too.
class GradientImage : public ImageBase {
public:
    RD_HEAP_NEW_DELETE(kStatImage)
    static constexpr int32_t kImageType = 3;

    // gradient receives a reference; owner (may be null) is told when the image dies. With ramp
    // the image is the 256 x 1 ramp whatever the gradient's kind (a spreading program sweeps it).
    GradientImage(GradientImageOwner* owner, GradientData* gradient, float morphRatio, bool ramp = false);

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t GetImageType() const override { return kImageType; }
    ImageSize GetSize() const override { return ImageSize{width_, height_}; }
    uint32_t GetFormat() const override { return ImageFormat_RGBA8; }
    uint32_t GetMipmapCount() const override { return 1; }
    uint32_t GetUse() const override { return 0; }
    // Computes the pixels into plane 0 of destination, row by row through converter.
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const override;
    using ImageBase::GetTexture;
    // The texture of manager, made (and filled by decoding) when there is none for it yet.
    Texture* GetTexture(TextureManager* manager) override;

    GradientData* GetGradient() const { return gradient_.Get(); }
    float GetMorphRatio() const { return morphRatio_; }
    bool IsRamp() const { return ramp_; }

private:
    ~GradientImage() override;

    std::atomic<int32_t> refCount_{1};
    GradientImageOwner* owner_;
    Ptr<GradientData> gradient_;
    uint32_t width_ = 1, height_ = 1;
    float morphRatio_;
    bool ramp_;
};

} // namespace Render
} // namespace Rediduduv
