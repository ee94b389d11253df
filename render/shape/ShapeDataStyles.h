// The style records of shapes: fill styles, line styles and the gradient or bitmap fill
// object (ComplexFill) they may point to.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/image/Image.h"
#include "render/image/gradient/GradientData.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace RIr {

// A gradient or bitmap fill. Filled by its reader, read-only once its shape is shared; a
// binding works on copies (SwfShapeDataBase::Clone).
class ComplexFill : public RefCountBase<ComplexFill, kStatMovieDefShapeData> {
public:
    // Fill mode: clamp in the low byte, smoothing in the high byte.
    static constexpr uint16_t kFillClamp = 0x1;
    static constexpr uint16_t kFillSmooth = 0x100;

    ComplexFill() = default;
    ~ComplexFill() override = default;

    // A new fill sharing image and gradient, with the same matrix, mode and index; null when
    // memory runs out.
    ComplexFill* Copy(Heap* heap) const {
        ComplexFill* copy = heap ? new (heap) ComplexFill : new ComplexFill;
        if (copy) {
            copy->image = image;
            copy->gradient = gradient;
            copy->matrix = matrix;
            copy->fillMode = fillMode;
            copy->imageIndex = imageIndex;
        }
        return copy;
    }

    Ptr<Render::Image> image;
    Ptr<Render::GradientData> gradient;
    // Shape coordinates to fill coordinates (the unit gradient square or image pixels).
    Render::Matrix2x4 matrix;
    uint16_t fillMode = 0;
    // Index of an imported bitmap in the bound movie's resource binding; -1 otherwise.
    int32_t imageIndex = -1;
};

// The colour of bitmap fills whose bitmap cannot be found.
inline constexpr uint32_t kMissingImageColour = 0xFFA7DD39;

struct ShapeFillStyle {
    uint32_t colour = 0; // meaningful only for a solid fill (no fill object)
    Ptr<ComplexFill> fill;
};

struct ShapeLineStyle {
    // Flags.
    static constexpr uint32_t kPixelHinting = 0x1;
    static constexpr uint32_t kNoVScale = 0x2;
    static constexpr uint32_t kNoHScale = 0x4;
    static constexpr uint32_t kHasFill = 0x8;
    static constexpr uint32_t kJoinMask = 0x30; // 0 round, 1 bevel, 2 miter
    static constexpr uint32_t kJoinMiter = 0x20;
    static constexpr uint32_t kStartCapMask = 0xC0; // 0 round, 1 none, 2 square
    static constexpr uint32_t kEndCapMask = 0x300;

    float width = 0.0f; // twips
    float unitScale = 0.05f;
    uint32_t flags = 0;
    float miterLimit = 3.0f;
    uint32_t colour = 0;
    Ptr<ComplexFill> fill;
    // Belongs to the mesh side; always null from the readers.
    Ptr<RefCountImpl> extra;
};

// LINESTYLE2 flag bits as stored: the no-close bit dropped; with both no-scale bits the pixel
// hinting bit is cleared.
inline uint32_t MapLineStyleFlags(uint32_t fileFlags) {
    return (fileFlags & 0x3F8) | ((fileFlags & 6) == 6 ? 6 : (fileFlags & 7));
}

} // namespace RIr
} // namespace Rediduduv
