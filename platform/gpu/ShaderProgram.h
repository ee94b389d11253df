// The native shader interface: a vertex program and a pixel program are plain records with
// a function each, written in C++ where the system would ship compiled shader byte code.
// The renderer's shader tables point at these records; the device calls the vertex
// function once per vertex and the pixel function once per span of up to kMaxSpan pixels,
// so a pixel loop costs no call per pixel.
#pragma once

#include <cstdint>

#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Resource.h"

namespace Rediduduv::Platform::Gpu {

inline constexpr uint32_t kMaxVertexInputs = 8;
inline constexpr uint32_t kMaxVaryings = 16;
inline constexpr uint32_t kConstantBufferSlots = 4;
inline constexpr uint32_t kShaderResourceSlots = 8;
inline constexpr uint32_t kSamplerSlots = 8;
inline constexpr uint32_t kMaxSpan = 64;
inline constexpr uint32_t kMaxSampledLevels = 16;

// A bound texture as the sampling helpers read it (TextureSampling.h): its levels from the
// view's most detailed one, in a format family the helpers understand.
struct SampledTexture {
    FormatClass cls = FormatClass::None;
    uint32_t levelCount = 0;
    SubresourceLayout levels[kMaxSampledLevels];
};

// What one shader stage sees of the pipeline during a draw. Unbound slots are null.
struct ShaderStageState {
    const float* constants[kConstantBufferSlots] = {};
    uint32_t constantFloats[kConstantBufferSlots] = {};
    const SampledTexture* textures[kShaderResourceSlots] = {};
    const SamplerDesc* samplers[kSamplerSlots] = {};

    // Four floats of register `reg` of constant buffer `slot`; zeros outside the bound buffer.
    const float* Register(uint32_t slot, uint32_t reg) const {
        static const float kZeros[4] = {};
        if (slot >= kConstantBufferSlots || !constants[slot] || (reg + 1) * 4 > constantFloats[slot])
            return kZeros;
        return constants[slot] + reg * 4;
    }
};

// An input the vertex program reads, matched against the input layout by semantic.
struct ShaderInput {
    const char* semanticName;
    uint32_t semanticIndex;
};

struct VertexInput {
    const float (*attributes)[4]; // one float4 per program input, in the program's order
    uint32_t vertexId;
    uint32_t instanceId;
};

struct VertexOutput {
    float position[4];            // clip space
    float varyings[kMaxVaryings]; // interpolated for the pixel program (perspective-correct)
};

using VertexFunction = void (*)(const ShaderStageState& stage, const VertexInput& in, VertexOutput& out);

struct VertexProgram {
    const char* name;
    uint32_t inputCount;
    ShaderInput inputs[kMaxVertexInputs];
    uint32_t varyingCount; // varyings written
    VertexFunction run;
};

// A horizontal run of covered pixels handed to the pixel program.
struct PixelSpan {
    int32_t x, y;          // first pixel
    uint32_t count;        // 1..kMaxSpan
    uint32_t stride;       // floats per pixel in `varyings`
    const float* varyings; // count x stride, already perspective-corrected
    const float* ddx;      // stride floats: change of each varying one pixel to the right
    const float* ddy;      // stride floats: change of each varying one pixel down
    bool frontFacing;
    float* color;  // out: count x 4 floats, R G B A (only live pixels need writing)
    uint8_t* live; // in/out: 1 for a pixel to shade; clear an entry to discard it
};

using PixelFunction = void (*)(const ShaderStageState& stage, const PixelSpan& span);

struct PixelProgram {
    const char* name;
    uint32_t varyingCount; // varyings read (at most kMaxVaryings)
    bool mayDiscard;       // the function may clear live entries
    PixelFunction run;
};

} // namespace Rediduduv::Platform::Gpu
