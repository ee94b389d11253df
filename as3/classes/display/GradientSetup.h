// The gradient set-up of script drawing: the arguments of beginGradientFill and lineGradientStyle
// (also replayed by drawGraphicsData) turned into a render-core gradient and the fill matrix that
// maps twips into the 32,768-unit gradient square; the colour stops alone for gradient filters.
// Game thread only.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/image/gradient/GradientData.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace AS3 {

class AS3Value;
class ArrayInstance;
class VM;

// An alpha as a colour byte: clamped to 0..1 first (NaN reads as 0), then × 255 truncated.
uint8_t AlphaToByte(double alpha);

// The stops of colors (uint colours, low 24 bits used), alphas (null: opaque) and ratios (null:
// spread evenly over 0..255); the count is the colours' length kept to what a gradient holds.
// Missing alphas read as NaN (byte 0), missing ratios as 255. Null when memory ran out.
Render::GradientData* MakeGradientStops(int32_t kind, bool linearRGB, float focalPoint,
                                        const ArrayInstance& colors, const ArrayInstance* alphas,
                                        const ArrayInstance* ratios);

// The fill matrix of a gradient placed by the script matrix (a, b, c, d, tx, ty in pixels):
// twips into gradient space, the square centred on the box for radial kinds.
Render::Matrix2x4 GradientFillMatrix(int32_t kind, const double matrix[6]);

struct GradientSetup {
    enum Result {
        kMade,   // gradient and matrix are set
        kSilent, // the arguments end the set-up without an error
        kThrown, // an ArgumentError (2007, 2008) or a conversion's error is pending
    };

    // Reads (type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod,
    // focalPointRatio) as the script passed them.
    Result Read(VM& vm, uint32_t argc, const AS3Value* argv);

    Ptr<Render::GradientData> gradient;
    Render::Matrix2x4 fillMatrix;
};

} // namespace AS3
} // namespace Rediduduv
