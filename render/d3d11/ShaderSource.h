// GLSL of the renderer's shader programs, composed from a program's feature code: a base for
// each drawing family (texture by generated coordinates, vertex colour, texture and colour by
// the vertex factor, two textures by the factor, solid colour, vertex coordinates, video planes,
// position only) and steps for the colour transform, the edge anti-aliasing factor, the two
// output variants and the density tint, plus the filter, drawable-image and blend-layer
// programs (their arithmetic: docs/filters.md).
//
// Colour convention: textures hold straight alpha; drawing programs output straight colour,
// blended with source alpha. Programs that output premultiplied colour: the F0 variant (the
// multiply and screen blend states multiply by the destination), the second colour-transform
// form (+0x100, drawing premultiplied layer or filter contents with ONE, INV_SRC_ALPHA), every
// filter program and the blend-layer composition (the layer's share, drawn with ONE, INV_SRC_ALPHA). F1
// (invert) outputs its alpha in every channel.
#pragma once

#include <string>

#include "platform/gpu/pipeline/ShaderLibrary.h"
#include "render/d3d11/ShaderDescs.h"
#include "render/math/Cxform.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

// The whole GLSL 3.30 source of a program. With bandEdges, an edge anti-aliased fragment
// program takes the band's factor alone (its band-edge twin): the same colours for meshes
// without distance ramps, less work a pixel.
std::string ComposeShaderGlsl(const ShaderProgramRecord& program, bool bandEdges = false);
// Registers the program (or its band-edge twin) with the device library once (composing it
// then); false when the library refuses it or the program has no twin. Thread-safe.
bool EnsureShaderProgram(const ShaderProgramRecord& program, bool bandEdges = false);
// Whether the program is an edge anti-aliased fragment program, which has a band-edge twin.
bool HasBandEdgeTwin(const ShaderProgramRecord& program);
// Twins' ids lie this far above their programs' (past the generated ones).
constexpr uint32_t kBandEdgeProgramIdOffset = 0x10000;
inline uint32_t BandEdgeProgramId(const ShaderProgramRecord& program) {
    return program.Id + kBandEdgeProgramIdOffset;
}

// The colour-matrix program's `cxmul` (16 floats) and `cxadd` (4) from the filter's twenty values
// (four rows of four multipliers, then the four adds, in 0..1) and the colour transform drawn
// with (adds in 0..1 as well: they are not divided by 255 again).
void MakeColorMatrixUniforms(const float values[20], const Cxform& cx, float cxmul[16], float cxadd[4]);

// The drawing family of a code below 0x200000 or of the gradient family (its base, e.g. 0x1,
// 0x801, 0x80000) and the modifier bits; false for the other families.
bool SplitShaderType(uint32_t type, uint32_t* family, uint32_t* modifiers);

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
