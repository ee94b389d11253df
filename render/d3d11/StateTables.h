// The fixed-function states the Direct3D 11 HAL creates once and selects by index: 41 blend
// states from the 20 blend-mode rows, 12 depth-stencil states from the mode rows, and 3
// rasterizer states. The tables keep the HAL's numeric codes; the functions turn a row into
// the device's description.
#pragma once

#include <cstdint>

#include "platform/gpu/GpuTypes.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

// Operation codes: 0 add, 1 max, 2 min, 3 reverse subtract. Factor codes: 0 zero, 1 one,
// 2 source alpha, 3 inverse source alpha, 4 destination colour, 5 inverse destination colour.
struct BlendModeRow {
    uint32_t ColorOp, ColorSrc, ColorDest;
    uint32_t AlphaOp, AlphaSrc, AlphaDest;
};

// Function codes: 0 and 8 always, 1 never, 2 less, 3 equal, 4 less-equal, 5 greater,
// 6 not-equal, 7 greater-equal. Operation codes: 0 and 1 keep, 2 replace, 3 increment.
struct DepthStencilModeRow {
    uint32_t DepthTest, DepthWrite, StencilTest, ColorWrite;
    uint32_t DepthFunc, StencilFunc;
    uint32_t StencilPass, StencilFail, StencilDepthFail;
};

constexpr uint32_t kBlendModeCount = 20;
// Modes, then the same modes with a source-alpha colour factor taken as one, then no colour,
// then the replacing state of opaque draws (no blending: an opaque source over the none and
// normal modes gives the source, so the destination need not be read).
constexpr uint32_t kBlendStateCount = 42;
constexpr uint32_t kBlendStateNoColor = 40;
constexpr uint32_t kBlendStateOpaque = 41;
constexpr uint32_t kDepthStencilModeCount = 12;
// Depth-ordered runs: opaque insides drawn front to back write their depth (the nearer wins);
// edges and translucent parts drawn after them are tested against it without writing. Equal
// depths pass: the triangles of one entry keep their own drawing order where they overlap.
constexpr uint32_t kDepthStencilModeOrderedOpaque = 10;
constexpr uint32_t kDepthStencilModeOrderedBlend = 11;
constexpr uint32_t kRasterStateCount = 3;

extern const BlendModeRow kBlendModeTable[kBlendModeCount];
extern const DepthStencilModeRow kDepthStencilModeTable[kDepthStencilModeCount];

// index below kBlendStateCount.
Platform::Gpu::BlendDesc MakeBlendStateDesc(uint32_t index);
// mode below kDepthStencilModeCount.
Platform::Gpu::DepthStencilDesc MakeDepthStencilStateDesc(uint32_t mode);
// Index = raster mode: 1 wireframe, 0 and 2 (points, which the device cannot draw) solid.
Platform::Gpu::RasterizerDesc MakeRasterizerStateDesc(uint32_t index);

// Whether drawing in the depth-stencil mode writes colour; false for unknown modes.
inline bool DepthStencilModeWritesColor(uint32_t mode) {
    return mode < kDepthStencilModeCount && kDepthStencilModeTable[mode].ColorWrite != 0;
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
