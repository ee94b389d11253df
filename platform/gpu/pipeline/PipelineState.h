// Everything a context has bound: the input assembler, both shader stages, rasterizer and
// output-merger state. A plain value (copying it copies counts), so a context can save and
// restore it around a command list.
#pragma once

#include <cstdint>

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/pipeline/InputLayout.h"
#include "platform/gpu/pipeline/PipelineStates.h"
#include "platform/gpu/pipeline/ShaderLibrary.h"
#include "platform/gpu/resource/Resource.h"
#include "platform/gpu/resource/ResourceViews.h"

namespace Rediduduv::Platform::Gpu {

inline constexpr uint32_t kViewportSlots = 4;
inline constexpr uint32_t kRenderTargetSlots = 8;

enum ShaderStageIndex : uint32_t { kVertexStage = 0, kPixelStage = 1, kShaderStageCount = 2 };

struct StageBindings {
    Ref<Buffer> constantBuffers[kConstantBufferSlots];
    Ref<ShaderResourceView> views[kShaderResourceSlots];
    Ref<SamplerState> samplers[kSamplerSlots];
};

struct PipelineState {
    Ref<InputLayout> inputLayout;
    Ref<Buffer> vertexBuffers[kVertexBufferSlots];
    uint32_t vertexStrides[kVertexBufferSlots] = {};
    uint32_t vertexOffsets[kVertexBufferSlots] = {};
    Ref<Buffer> indexBuffer;
    Format indexFormat = Format::Unknown;
    uint32_t indexOffset = 0;
    PrimitiveTopology topology = PrimitiveTopology::Undefined;

    Ref<VertexShader> vertexShader;
    Ref<PixelShader> pixelShader;
    StageBindings stages[kShaderStageCount];

    Ref<RasterizerState> rasterizer; // null: solid, back faces culled, depth clip on
    Viewport viewports[kViewportSlots];
    uint32_t viewportCount = 0;
    Rect scissors[kViewportSlots];
    uint32_t scissorCount = 0;

    Ref<RenderTargetView> renderTargets[kRenderTargetSlots];
    Ref<DepthStencilView> depthStencil;
    Ref<BlendState> blend; // null: no blending, all channels written
    float blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t sampleMask = 0xFFFFFFFFu;
    Ref<DepthStencilState> depthStencilState; // null: depth test less with writes, no stencil
    uint32_t stencilRef = 0;
};

} // namespace Rediduduv::Platform::Gpu
