// The HAL's tessellation and mesh-reuse tolerances: eighteen floats and one int32 in a fixed
// order, replaced as a whole. Read by the curve flatteners, the generators and mesh keys.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

struct ToleranceParams {
    float epsilon = 0.00001f;           // relative snapping tolerance of the generators' sweep
    float curveTolerance = 1.0f;        // recursive curve flattening
    float curveFlatness = 1.0f;         // flatness of a single flattening step
    float intersectionEpsilon = 0.001f; // near-parallel lines in edge anti-aliasing
    float fillLowerScale = 0.7071f;     // mesh-key ratio bounds, first pair
    float fillUpperScale = 1.4142f;
    float fillLowerScale2 = 0.5f; // second pair
    float fillUpperScale2 = 2.0f;
    float strokeLowerScale = 0.99f; // third pair
    float strokeUpperScale = 1.01f;
    float hintedStrokeLowerScale = 0.999f; // fourth pair
    float hintedStrokeUpperScale = 1.001f;
    float scale3DLower = 0.995f; // fifth pair
    float scale3DUpper = 1.005f;
    float meshScaleThreshold = 0.95f;    // shape and glyph meshes
    float morphRatioTolerance = 0.0001f; // last value of a mesh key
    float minKeyDeterminant = 0.001f;    // shape and glyph meshes: degenerate key matrices
    float minStrokeKeyScale = 0.05f;     // shape and glyph meshes: smallest stroke key scale
    int32_t curveRecursionLimit = 12;    // subdivision depth of the curve flatteners
};

static_assert(sizeof(ToleranceParams) == 19 * 4, "nineteen 32-bit values");

} // namespace Render
} // namespace Rediduduv
