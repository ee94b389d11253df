// Texture sampling for native pixel and vertex programs: point and bilinear filtering,
// mip selection, and the wrap, mirror, clamp and border address modes.
#pragma once

#include <cstdint>

#include "platform/gpu/ShaderProgram.h"

namespace Rediduduv::Platform::Gpu {

// The sampler used when none is bound: trilinear, clamped.
const SamplerDesc& DefaultSamplerDesc();

// Level of detail for a texture footprint given in texture coordinates per pixel (before the
// sampler's bias); 0 at one texel per pixel.
float TextureLod(const SampledTexture* texture, float dudx, float dvdx, float dudy, float dvdy);

// RGBA in 0..1 at (u, v) with the given level of detail. An unbound texture reads as zeros.
void SampleTexture(const SampledTexture* texture, const SamplerDesc* sampler, float u, float v, float lod,
                   float out[4]);

// The texel (x, y) of a level, without filtering or addressing (zeros outside).
void LoadTexel(const SampledTexture* texture, uint32_t level, int32_t x, int32_t y, float out[4]);

inline void SampleTexture(const ShaderStageState& stage, uint32_t textureSlot, uint32_t samplerSlot, float u,
                          float v, float lod, float out[4]) {
    SampleTexture(textureSlot < kShaderResourceSlots ? stage.textures[textureSlot] : nullptr,
                  samplerSlot < kSamplerSlots ? stage.samplers[samplerSlot] : nullptr, u, v, lod, out);
}

} // namespace Rediduduv::Platform::Gpu
