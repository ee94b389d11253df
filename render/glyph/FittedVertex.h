// The 12-byte vertex of the glyph cache's tessellated meshes (vector glyphs, text decorations):
// 16-bit coordinates fitted into the square of side 2 x 32,764, colour and two edge factors.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/math/Matrix2x4.h"
#include "render/primitives/MeshVertexOutput.h"

namespace Rediduduv {
namespace Render {

struct FittedVertex {
    int16_t x, y;
    uint32_t colour;
    uint8_t factor0, factor1;
    uint8_t unused[2];
};
static_assert(sizeof(FittedVertex) == 12, "fitted vertices");

inline constexpr float kFittedRange = 32764.0f;
// Edge factors by two bits of the tessellator's vertex flags.
inline constexpr uint8_t kFittedFactors[4] = {0, 127, 255, 255};

// Nearest integer, halves away from zero, kept within the fitted square (the fit's own rounding
// may land a corner a hair outside it).
inline int16_t RoundToInt16(float v) {
    float r = v >= 0.0f ? std::floor(v + 0.5f) : std::floor(v - 0.5f);
    r = std::min(kFittedRange, std::max(-kFittedRange, r));
    return int16_t(r);
}

// One zero vertex and one degenerate triangle: a layer that draws nothing but stays valid.
inline bool WriteEmptyFittedMesh(VertexOutput* output) {
    if (!output->Begin(1, 3, Matrix2x4::Identity))
        return false;
    const FittedVertex v = {};
    const uint16_t indices[3] = {0, 0, 0};
    output->SetVertices(0, 0, &v, 1);
    output->SetIndices(0, 0, indices, 3);
    output->End();
    return true;
}

} // namespace Render
} // namespace Rediduduv
