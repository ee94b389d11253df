// The blend-mode and depth-stencil-mode rows and their conversion into device descriptions.
#include "render/d3d11/StateTables.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace Gpu = Platform::Gpu;

const BlendModeRow kBlendModeTable[kBlendModeCount] = {
    {0, 2, 3, 0, 1, 3}, // 0 none
    {0, 2, 3, 0, 1, 3}, // 1 normal
    {0, 2, 3, 0, 2, 3}, // 2 layer
    {0, 4, 3, 0, 1, 3}, // 3 multiply
    {0, 5, 1, 0, 1, 3}, // 4 screen
    {0, 1, 0, 0, 1, 0}, // 5 lighten: the blend shaders do the arithmetic
    {0, 1, 0, 0, 1, 0}, // 6 darken
    {0, 1, 0, 0, 1, 0}, // 7 difference
    {0, 2, 1, 0, 1, 1}, // 8 add
    {3, 2, 1, 0, 1, 3}, // 9 subtract
    {0, 5, 3, 0, 2, 3}, // 10 invert
    {0, 0, 1, 0, 0, 2}, // 11 alpha
    {0, 0, 1, 0, 0, 3}, // 12 erase
    {0, 1, 0, 0, 1, 0}, // 13 overlay
    {0, 1, 0, 0, 1, 0}, // 14 hard light
    {0, 1, 0, 0, 0, 1}, // 15
    {0, 1, 0, 0, 1, 0}, // 16 copy
    {0, 1, 1, 0, 1, 1}, // 17
    {0, 2, 3, 0, 1, 3}, // 18
    {0, 0, 1, 0, 0, 1}, // 19
};

const DepthStencilModeRow kDepthStencilModeTable[kDepthStencilModeCount] = {
    {1, 1, 1, 1, 0, 0, 0, 0, 0}, // 0
    {0, 0, 0, 1, 0, 0, 0, 0, 0}, // 1 plain drawing
    {0, 0, 1, 0, 0, 0, 2, 0, 0}, // 2 write the reference everywhere
    {0, 0, 1, 0, 0, 4, 2, 0, 0}, // 3 lower stale values to the reference
    {0, 0, 1, 0, 0, 3, 3, 0, 0}, // 4 count a mask level up
    {0, 0, 1, 1, 0, 4, 0, 0, 0}, // 5 draw inside the masks
    {0, 0, 1, 1, 0, 5, 0, 0, 0}, // 6 draw outside an inverted mask
    {0, 1, 0, 0, 0, 0, 0, 0, 0}, // 7 write a depth mask
    {1, 0, 0, 1, 3, 0, 0, 0, 0}, // 8 draw inside the depth mask
    {1, 0, 0, 1, 6, 0, 0, 0, 0}, // 9 draw outside it
    {1, 1, 0, 1, 4, 0, 0, 0, 0}, // 10 opaque insides, nearest first: depth tested and written
    {1, 0, 0, 1, 4, 0, 0, 0, 0}, // 11 the edges after them: depth tested only
};

namespace {

Gpu::BlendOp StateTablesBlendOp(uint32_t code) {
    switch (code) {
    case 1:
        return Gpu::BlendOp::Max;
    case 2:
        return Gpu::BlendOp::Min;
    case 3:
        return Gpu::BlendOp::RevSubtract;
    default:
        return Gpu::BlendOp::Add;
    }
}

Gpu::Blend StateTablesBlendFactor(uint32_t code) {
    switch (code) {
    case 0:
        return Gpu::Blend::Zero;
    case 2:
        return Gpu::Blend::SrcAlpha;
    case 3:
        return Gpu::Blend::InvSrcAlpha;
    case 4:
        return Gpu::Blend::DestColor;
    case 5:
        return Gpu::Blend::InvDestColor;
    default:
        return Gpu::Blend::One;
    }
}

Gpu::Comparison StateTablesComparison(uint32_t code) {
    // Codes 1 to 7 are the device's own numbers; 0 and 8 both mean always.
    if (code >= 1 && code <= 7)
        return static_cast<Gpu::Comparison>(code);
    return Gpu::Comparison::Always;
}

Gpu::StencilOp StateTablesStencilOp(uint32_t code) {
    switch (code) {
    case 2:
        return Gpu::StencilOp::Replace;
    case 3:
        return Gpu::StencilOp::Incr;
    default:
        return Gpu::StencilOp::Keep;
    }
}

} // namespace

Gpu::BlendDesc MakeBlendStateDesc(uint32_t index) {
    Gpu::BlendDesc desc;
    Gpu::RenderTargetBlendDesc& target = desc.renderTarget[0];
    if (index == kBlendStateOpaque) {
        target.blendEnable = false;
        target.renderTargetWriteMask = Gpu::kColorWriteAll;
        return desc;
    }
    if (index >= kBlendStateNoColor) {
        target.blendEnable = false;
        target.renderTargetWriteMask = 0;
        return desc;
    }
    const BlendModeRow& row = kBlendModeTable[index % kBlendModeCount];
    target.blendEnable = true;
    target.blendOp = StateTablesBlendOp(row.ColorOp);
    target.srcBlend = StateTablesBlendFactor(row.ColorSrc);
    target.destBlend = StateTablesBlendFactor(row.ColorDest);
    target.blendOpAlpha = StateTablesBlendOp(row.AlphaOp);
    target.srcBlendAlpha = StateTablesBlendFactor(row.AlphaSrc);
    target.destBlendAlpha = StateTablesBlendFactor(row.AlphaDest);
    // The second set draws colours that already carry their alpha: neither the colour nor the
    // alpha is multiplied by it again (a layer drawn into a layer keeps its alpha).
    if (index >= kBlendModeCount && target.srcBlend == Gpu::Blend::SrcAlpha)
        target.srcBlend = Gpu::Blend::One;
    if (index >= kBlendModeCount && target.srcBlendAlpha == Gpu::Blend::SrcAlpha)
        target.srcBlendAlpha = Gpu::Blend::One;
    target.renderTargetWriteMask = Gpu::kColorWriteAll;
    return desc;
}

Gpu::DepthStencilDesc MakeDepthStencilStateDesc(uint32_t mode) {
    const DepthStencilModeRow& row = kDepthStencilModeTable[mode < kDepthStencilModeCount ? mode : 1];
    Gpu::DepthStencilDesc desc;
    desc.depthEnable = row.DepthTest != 0 || row.DepthWrite != 0;
    desc.depthWriteMask = row.DepthWrite ? Gpu::DepthWriteMask::All : Gpu::DepthWriteMask::Zero;
    desc.depthFunc = StateTablesComparison(row.DepthFunc);
    desc.stencilEnable = row.StencilTest != 0;
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    desc.frontFace.stencilFailOp = StateTablesStencilOp(row.StencilFail);
    desc.frontFace.stencilDepthFailOp = StateTablesStencilOp(row.StencilDepthFail);
    desc.frontFace.stencilPassOp = StateTablesStencilOp(row.StencilPass);
    desc.frontFace.stencilFunc = StateTablesComparison(row.StencilFunc);
    desc.backFace = desc.frontFace;
    return desc;
}

Gpu::RasterizerDesc MakeRasterizerStateDesc(uint32_t index) {
    Gpu::RasterizerDesc desc;
    desc.fillMode = index == 1 ? Gpu::FillMode::Wireframe : Gpu::FillMode::Solid;
    desc.cullMode = Gpu::CullMode::None;
    desc.frontCounterClockwise = false;
    desc.depthBias = 0;
    desc.depthBiasClamp = 0.0f;
    desc.slopeScaledDepthBias = 0.0f;
    desc.depthClipEnable = true;
    desc.scissorEnable = false;
    desc.multisampleEnable = false;
    desc.antialiasedLineEnable = false;
    return desc;
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
