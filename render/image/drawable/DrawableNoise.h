// DrawableNoise: the two procedural fills of the drawable image, random noise and Perlin noise,
// reproducible for a seed (a fixed random sequence and a fixed lattice hash).
#pragma once

#include <cstdint>

#include "render/image/drawable/DrawableSurface.h"

namespace Rediduduv {
namespace Render {

struct PerlinNoiseParams {
    static constexpr uint32_t kMaxOffsets = 16;
    float baseX = 0, baseY = 0;
    uint32_t numOctaves = 0;
    int32_t seed = 0;
    bool stitch = false;       // carried, changes nothing
    bool fractalNoise = false; // carried, changes nothing
    uint32_t channelOptions = 7;
    bool grayScale = false;
    float offsets[kMaxOffsets][2] = {};
    uint32_t offsetCount = 0;
};

// Stateless; works on a mapped surface like the other kernels.
class DrawableNoise {
public:
    // channelOptions: bit 1 red, 2 green, 4 blue, 8 alpha.
    static void Noise(const DrawableSurface& dest, int32_t seed, uint32_t low, uint32_t high,
                      uint32_t channelOptions, bool grayScale);
    static void PerlinNoise(const DrawableSurface& dest, const PerlinNoiseParams& params);

    // The hash's prime row (m, a, b, c) for a channel and seed.
    static const int32_t* GetPrimeRow(uint32_t channel, int32_t seed);
    static float LatticeNoise(const int32_t* primes, uint32_t k);
    static float SmoothNoise(const int32_t* primes, int32_t x, int32_t y);
    static float Noise2(const int32_t* primes, float x, float y);
};

} // namespace Render
} // namespace Rediduduv
