// DrawableDrawBitmap: draw of one image into a drawable image in software: an affine placement,
// a colour transform, a clip rectangle and nearest or bilinear sampling, composited source-over.
#pragma once

#include <cstdint>

#include "render/image/drawable/DrawableCommands.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

struct DrawBitmapParams {
    // Source pixels to destination pixels.
    Matrix2x4 matrix;
    // Multipliers red, green, blue, alpha, then the additive terms in 0..1.
    float cxform[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    int32_t blendMode = 0;
    bool hasClip = false;
    DrawableRect clip;
    bool smoothing = false;
    // Edge anti-aliasing of a drawn display object (a node edge-AA mode; 0: the default, on).
    uint32_t edgeAAMode = 0;
};

class DrawableDrawBitmap {
public:
    // Composites source into dest. A singular matrix draws nothing; source may be dest itself.
    static void Draw(const DrawableSurface& dest, const DrawableSurface& source,
                     const DrawBitmapParams& params);
};

// Type 27: the numbers up to 26 are the other commands'.
class DrawBitmapCommand : public DrawableSourceCommand<DrawBitmapCommand, 27, kCommandCPU> {
public:
    DrawBitmapCommand(DrawableImage* image, ImageBase* source, const DrawBitmapParams& params)
        : DrawableSourceCommand(image, source, DrawableRect(), DrawablePoint()), params(params) {}
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                    const DrawableSurface*) override {
        if (src)
            DrawableDrawBitmap::Draw(dest, *src, params);
    }
    DrawBitmapParams params;
};

} // namespace Render
} // namespace Rediduduv
