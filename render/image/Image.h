// Image: the interface of images the loaders and shapes hold (render images and the image
// sources of bitmap tags). The images subsystem implements it; loaders only keep and pass it.
#pragma once

#include <cstdint>

#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

class ImageBase;
class ImageSource;

// An image's rectangle in pixels.
struct ImageRect {
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Counted through its own operations; implementations say which threads may use them.
class Image {
public:
    // Image type codes: an image source that is not yet a render image answers 0.
    static constexpr int32_t kImageTypeSource = 0;

    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual int32_t GetImageType() const = 0;
    virtual ImageRect GetRect() const = 0;
    // The matrix the image is drawn with (a scale for images of another resolution).
    virtual void GetMatrix(Matrix2x4* out) const = 0;
    // The render image behind this one (itself for render images), or null.
    virtual ImageBase* GetRenderImage() { return nullptr; }
    // The image source to decode from (itself for sources), or null.
    virtual ImageSource* GetImageSource() { return nullptr; }

protected:
    virtual ~Image() = default;
};

} // namespace Render
} // namespace Rediduduv
