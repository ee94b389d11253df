// GradientImage: ramps and radial sweeps of gradients written through a scanline converter.
#include "render/image/gradient/GradientImage.h"

#include <cmath>
#include <cstring>

#include "render/image/ImageData.h"
#include "render/image/texture/Texture.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

// Turns a gradient into pixels on demand: a 256 x 1 ramp, or a square picture in which each pixel
// looks up the ramp by its distance from a centre or focal point. The constructor fixes the size,
// GetTexture creates a texture with this image as its source, and Decode computes the rows and
// hands them to the converter. Decode works on local buffers and leaves the image unchanged. A
// null gradient gives a single transparent pixel.
GradientImage::GradientImage(GradientImageOwner* owner, GradientData* gradient, float morphRatio, bool ramp)
    : owner_(owner), gradient_(gradient), morphRatio_(morphRatio),
      ramp_(ramp || (gradient && gradient->GetType() == GradientData::kLinear)) {
    if (!gradient)
        return;
    if (ramp_) {
        width_ = 256;
    } else {
        // The size comes from the gradient itself, before any morph blending. It is at least 16,
        // which keeps the radius in Decode well above zero.
        width_ = height_ = gradient->GetRadialImageSize();
    }
}

GradientImage::~GradientImage() {
    if (owner_)
        owner_->RemoveGradientImage(this);
}

Texture* GradientImage::GetTexture(TextureManager* manager) {
    Texture* held = ImageBase::GetTexture();
    if (held && held->GetState() == Texture::kStateLostForGood)
        return manager ? manager->GetPlaceholderTexture() : nullptr;
    // A texture belongs to one manager, so one held for another manager is detached below and
    // replaced.
    if (held && held->GetManager() == manager)
        return held;
    if (!manager)
        return nullptr;
    DetachTexture();
    Texture* texture = manager->CreateTexture(GetFormat(), 1, GetSize(), 1, this);
    AdoptTexture(texture);
    return texture;
}

bool GradientImage::Decode(ImageData* destination, ScanlineConverter converter, void* arg) const {
    ImagePlane plane;
    if (!destination || !destination->GetPlane(0, &plane) || !plane.data || !converter)
        return false;
    if (!gradient_) {
        uint32_t transparent = 0;
        converter(plane.data, reinterpret_cast<const uint8_t*>(&transparent), 4, nullptr, arg);
        return true;
    }
    // The last row needs room for its pixels, not for a full pitch.
    if (plane.width < width_ || plane.height < height_ ||
        (height_ - 1) * plane.pitch + 4ull * width_ > plane.dataSize)
        return false;
    const GradientData* data = gradient_.Get();
    Ptr<GradientData> blend;
    if (GradientData* target = data->GetMorphTarget()) {
        // Created without stops, because BlendFrom allocates as many as the start gradient has.
        // The Ptr is declared outside this block since data points into the blend until the ramp
        // is built.
        blend = AdoptRef(GradientData::Create(nullptr, data->GetType(), 0, false));
        if (!blend || !blend->BlendFrom(*data, *target, morphRatio_))
            return false;
        data = blend.Get();
    }
    uint32_t ramp[256];
    BuildGradientRamp(ramp, data->GetStops(), data->GetStopCount(), data->IsLinearRGB() ? 2.17f : 1.0f);
    const uint8_t* rampBytes = reinterpret_cast<const uint8_t*>(ramp);
    if (ramp_) {
        for (uint32_t i = 0; i < height_; ++i)
            converter(plane.data + i * plane.pitch, rampBytes, uint64_t(width_) * 4, nullptr, arg);
        return true;
    }
    uint32_t n = width_;
    uint32_t* row = static_cast<uint32_t*>(Memory::Alloc(size_t(n) * 4, kStatImage));
    if (!row)
        return false;
    uint32_t outer = ramp[255];
    // The radius stops one pixel short of the edge, leaving a border in the outermost colour. For
    // n = 64, e is 32 and r is 31.
    float e = float(n) * 0.5f, r = e - 1.0f;
    bool focal = data->GetType() == GradientData::kFocalRadial;
    float fx = 0, fy = 0, r2 = r * r, scale = 1.0f;
    if (focal) {
        fx = data->GetFocalPoint() * r;
        float d = r2 - (fx * fx + fy * fy);
        if (d == 0.0f) {
            // A focal point on the circle: move it one step inside.
            if (fx != 0.0f)
                fx += fx > 0 ? -1.0f : 1.0f;
            if (fy != 0.0f)
                fy += fy > 0 ? -1.0f : 1.0f;
            d = r2 - (fx * fx + fy * fy);
        }
        // A focal point on the circle would make d zero. With r = 31 and focal point 1, fx moves
        // from 31 to 30 and d becomes 961 - 900 = 61.
        scale = r / d;
    }
    for (uint32_t i = 0; i < n; ++i) {
        row[0] = row[n - 1] = outer;
        if (i == 0 || i == n - 1) {
            for (uint32_t j = 0; j < n; ++j)
                row[j] = outer;
        } else {
            // The half pixel measures from pixel centres: for n = 64, row 32 lies at y = 0.5.
            float y = float(i) - e + 0.5f;
            for (uint32_t j = 1; j + 1 < n; ++j) {
                float x = float(j) - e + 0.5f;
                float t;
                if (!focal) {
                    t = std::floor(std::sqrt(x * x + y * y) * 256.0f / r + 0.5f);
                } else {
                    float dx = x - fx, dy = y - fy, c = fy * dx - fx * dy;
                    // Solves for how far the pixel lies along the ray from the focal point to the
                    // circle: 0 at the focal point, 256 on the circle. fabs keeps the root real
                    // when its argument drops below zero.
                    t = std::floor(
                        (std::sqrt(std::fabs((dx * dx + dy * dy) * r2 - c * c)) + fx * dx + fy * dy) * scale *
                            256.0f / r +
                        0.5f);
                }
                // Clamping happens on the float, because converting an out-of-range float to an
                // integer is undefined. Pixels on or beyond the circle get the last ramp entry.
                int32_t index = !(t > 0.0f) ? 0 : (t > 255.0f ? 255 : int32_t(t)); // NaN gives 0
                row[j] = ramp[index];
            }
        }
        converter(plane.data + i * plane.pitch, reinterpret_cast<const uint8_t*>(row), uint64_t(n) * 4,
                  nullptr, arg);
    }
    Memory::Free(row);
    return true;
}

} // namespace Render
} // namespace Rediduduv
