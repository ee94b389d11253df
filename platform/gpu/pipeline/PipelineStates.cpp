// Validation of state descriptions and shader programs.
#include "platform/gpu/pipeline/PipelineStates.h"

#include "platform/gpu/gl/GlContext.h"

#include <new>

#include "platform/gpu/GpuLog.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// Checks descriptions before any state or shader object exists, so code holding one can use its
// description without checking the ranges again. The small predicates test enum values by number,
// since a caller can cast any integer into the enum types. Every Create follows one order:
// validate, return False if out is null, allocate without throwing, then write out. On failure out
// is left untouched, and the descriptions or program pointers stored at construction are not
// changed by the code here.
bool StateBlendValid(Blend b) {
    uint32_t v = static_cast<uint32_t>(b);
    // The accepted values have a gap: 11 and 14 pass, while 12, 13 and 16 are refused.
    return (v >= 1 && v <= 11) || v == 14 || v == 15;
}
bool StateBlendOpValid(BlendOp op) {
    uint32_t v = static_cast<uint32_t>(op);
    return v >= 1 && v <= 5;
}
bool StateComparisonValid(Comparison c) {
    uint32_t v = static_cast<uint32_t>(c);
    return v >= 1 && v <= 8;
}
bool StateStencilOpValid(StencilOp op) {
    uint32_t v = static_cast<uint32_t>(op);
    return v >= 1 && v <= 8;
}
bool StateAddressValid(TextureAddress a) {
    uint32_t v = static_cast<uint32_t>(a);
    return v >= 1 && v <= 5;
}
// Both the three operations and the comparison must be in range, so a zero-filled face is refused.
bool StateFaceValid(const DepthStencilOpDesc& f) {
    return StateStencilOpValid(f.stencilFailOp) && StateStencilOpValid(f.stencilDepthFailOp) &&
           StateStencilOpValid(f.stencilPassOp) && StateComparisonValid(f.stencilFunc);
}
} // namespace

Result BlendState::Create(const BlendDesc& desc, BlendState** out) {
    // Every render target entry is checked, whether or not blending is enabled in it. A caller
    // must therefore fill unused entries with valid values, since a zero blend factor or operation
    // fails.
    for (const RenderTargetBlendDesc& rt : desc.renderTarget) {
        if (!StateBlendValid(rt.srcBlend) || !StateBlendValid(rt.destBlend) ||
            !StateBlendValid(rt.srcBlendAlpha) || !StateBlendValid(rt.destBlendAlpha) ||
            !StateBlendOpValid(rt.blendOp) || !StateBlendOpValid(rt.blendOpAlpha) ||
            rt.renderTargetWriteMask > kColorWriteAll) {
            Log("CreateBlendState: invalid description");
            return Result::InvalidArg;
        }
    }
    // Reached only with a valid description, so a null out serves as a validation-only call and
    // nothing is allocated.
    if (!out)
        return Result::False;
    auto* state = new (std::nothrow) BlendState(desc);
    if (!state)
        return Result::OutOfMemory;
    *out = state;
    return Result::Ok;
}

void BlendState::GetDesc(BlendDesc* out) const {
    if (out)
        *out = desc_;
}

Result DepthStencilState::Create(const DepthStencilDesc& desc, DepthStencilState** out) {
    uint32_t mask = static_cast<uint32_t>(desc.depthWriteMask);
    // Both stencil faces are checked without looking at whether stencil is in use, so they need
    // valid values even for a depth-only state.
    if (mask > 1 || !StateComparisonValid(desc.depthFunc) || !StateFaceValid(desc.frontFace) ||
        !StateFaceValid(desc.backFace)) {
        Log("CreateDepthStencilState: invalid description");
        return Result::InvalidArg;
    }
    if (!out)
        return Result::False;
    auto* state = new (std::nothrow) DepthStencilState(desc);
    if (!state)
        return Result::OutOfMemory;
    *out = state;
    return Result::Ok;
}

void DepthStencilState::GetDesc(DepthStencilDesc* out) const {
    if (out)
        *out = desc_;
}

Result RasterizerState::Create(const RasterizerDesc& desc, RasterizerState** out) {
    uint32_t fill = static_cast<uint32_t>(desc.fillMode);
    uint32_t cull = static_cast<uint32_t>(desc.cullMode);
    // Fill mode must be 2 or 3 and cull mode 1 to 3; zero is refused for both, so a zero-filled
    // description does not pass.
    if (fill < 2 || fill > 3 || cull < 1 || cull > 3) {
        Log("CreateRasterizerState: invalid description");
        return Result::InvalidArg;
    }
    if (!out)
        return Result::False;
    auto* state = new (std::nothrow) RasterizerState(desc);
    if (!state)
        return Result::OutOfMemory;
    *out = state;
    return Result::Ok;
}

void RasterizerState::GetDesc(RasterizerDesc* out) const {
    if (out)
        *out = desc_;
}

Result SamplerState::Create(const SamplerDesc& desc, SamplerState** out) {
    uint32_t filter = static_cast<uint32_t>(desc.filter);
    // Only bits 0, 2, 4 and 6 may be set in the filter: 0x15 passes, 0x02 and 0x80 do not. Writing
    // the LOD test as a negated <= also refuses NaN, for which every ordered comparison is false.
    if ((filter & ~0x55u) != 0 || !StateAddressValid(desc.addressU) || !StateAddressValid(desc.addressV) ||
        !StateAddressValid(desc.addressW) || desc.maxAnisotropy > 16 || !(desc.minLod <= desc.maxLod)) {
        Log("CreateSamplerState: invalid description");
        return Result::InvalidArg;
    }
    if (!out)
        return Result::False;
    auto* state = new (std::nothrow) SamplerState(desc);
    if (!state)
        return Result::OutOfMemory;
    *out = state;
    return Result::Ok;
}

void SamplerState::GetDesc(SamplerDesc* out) const {
    if (out)
        *out = desc_;
}

// The sampler may be released away from the render thread, so the GL name is handed over together
// with the serial of its context instead of being deleted here.
SamplerState::~SamplerState() {
    GlContext::DeleteLater(glContext_, GlContext::NameKind::Sampler, glName_);
}

Result VertexShader::Create(const ShaderProgramSource* program, VertexShader** out) {
    if (!program || program->stage != ShaderStage::Vertex) {
        Log("CreateVertexShader: not a vertex program");
        return Result::InvalidArg;
    }
    // Layout matching compares names, so each input must have one. The loop trusts inputCount to
    // stay within the inputs array, a limit RegisterShaderProgram enforces for registered
    // programs.
    for (uint32_t i = 0; i < program->inputCount; ++i) {
        if (!program->inputs[i].semanticName) {
            Log("CreateVertexShader: program %s has an unnamed input", program->name);
            return Result::InvalidArg;
        }
    }
    if (!out)
        return Result::False;
    // Only the pointer is kept, so the program record must outlive the shader. Records returned by
    // FindShaderProgram do.
    auto* shader = new (std::nothrow) VertexShader(program);
    if (!shader)
        return Result::OutOfMemory;
    *out = shader;
    return Result::Ok;
}

// Unlike the vertex version it does not look at the inputs, which only vertex programs use.
Result PixelShader::Create(const ShaderProgramSource* program, PixelShader** out) {
    if (!program || program->stage != ShaderStage::Pixel) {
        Log("CreatePixelShader: not a pixel program");
        return Result::InvalidArg;
    }
    if (!out)
        return Result::False;
    auto* shader = new (std::nothrow) PixelShader(program);
    if (!shader)
        return Result::OutOfMemory;
    *out = shader;
    return Result::Ok;
}

} // namespace Rediduduv::Platform::Gpu
