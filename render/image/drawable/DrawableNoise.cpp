// DrawableNoise: random noise over the kernel's generator and interpolated lattice noise, all
// in single precision so the pixels do not depend on the compiler's choice of width.

#include "render/image/drawable/DrawableNoise.h"

#include <cmath>

#include "kernel/Random.h"

namespace Rediduduv {
namespace Render {

namespace {

// Column 0 is the lattice row stride SmoothNoise uses to fold x and y into one index; columns 1 to
// 3 are the coefficients of LatticeNoise's polynomial. Changing an entry changes the pixels
// produced for the seeds that pick its row.
const int32_t kPerlinPrimes[8][4] = {
    {67, 19937, 178757, 7978189}, {97, 21701, 100511, 2200591}, {73, 23209, 499321, 9218263},
    {19, 44497, 422861, 6200351}, {59, 43261, 300589, 9299317}, {17, 33461, 475333, 1200809},
    {23, 96557, 457117, 6267011}, {43, 28657, 199669, 2299553},
};

// Truncation toward zero that keeps values no integer holds defined (NaN and overflow give 0
// or the nearest end; only the low byte is used by the callers).
int64_t TruncDrawableNoiseValue(float v) {
    if (!(v == v))
        return 0;
    if (v >= 9.2e18f)
        return INT64_MAX;
    if (v <= -9.2e18f)
        return INT64_MIN;
    return int64_t(v);
}

int32_t TruncDrawableLattice(float v) {
    if (!(v == v))
        return 0;
    // 2147483520 is the largest float below 2^31, so values past it, which the cast could not
    // represent, never reach it.
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

} // namespace

// Each selected channel takes one draw from a single random sequence, and unselected ones take
// none, so the options also decide which numbers later pixels get.
void DrawableNoise::Noise(const DrawableSurface& dest, int32_t seed, uint32_t low, uint32_t high,
                          uint32_t channelOptions, bool grayScale) {
    if (!dest.IsValid())
        return;
    RandomGenerator random{uint32_t(seed)};
    // The unsigned difference is read back as signed, so low 200 and high 100 give a range of -100
    // and values run downward from 200.
    const float range = float(int32_t(high - low));
    const float lowF = float(low);
    // Columns are the outer loop; swapping the loops would hand the random numbers to different
    // pixels.
    for (uint32_t x = 0; x < dest.width; ++x) {
        for (uint32_t y = 0; y < dest.height; ++y) {
            uint32_t r = 0, g = 0, b = 0, a = 255;
            if (grayScale) {
                float grey = random.NextFloat();
                float f = 1.0f;
                if (channelOptions & 8)
                    f = (lowF + random.NextFloat() * range) / 255.0f;
                // Dividing and multiplying by 255 can round in single precision, and truncation
                // may turn that into another byte, so simplifying it could change pixels. The mask
                // wraps instead of clamping: 258 becomes 2.
                r = g = b = uint32_t(TruncDrawableNoiseValue((lowF + grey * range) / 255.0f * 255.0f)) & 0xFF;
                a = uint32_t(TruncDrawableNoiseValue(f * 255.0f)) & 0xFF;
            } else {
                if (channelOptions & 1)
                    r = uint32_t(TruncDrawableNoiseValue(lowF + random.NextFloat() * range)) & 0xFF;
                if (channelOptions & 2)
                    g = uint32_t(TruncDrawableNoiseValue(lowF + random.NextFloat() * range)) & 0xFF;
                if (channelOptions & 4)
                    b = uint32_t(TruncDrawableNoiseValue(lowF + random.NextFloat() * range)) & 0xFF;
                if (channelOptions & 8)
                    a = uint32_t(TruncDrawableNoiseValue(lowF + random.NextFloat() * range)) & 0xFF;
            }
            // Forced only after the draws, so an opaque image uses up the same random numbers as a
            // transparent one.
            if (!dest.transparent)
                a = 255;
            dest.Set(x, y, (a << 24) | (r << 16) | (g << 8) | b);
        }
    }
}

const int32_t* DrawableNoise::GetPrimeRow(uint32_t channel, int32_t seed) {
    // Modulo 8 the factor is 5, so with seed 0 channels 0 to 3 take rows 0, 5, 2 and 7. The four
    // channels always get different rows, and seeds 8 apart give the same ones.
    uint32_t row = ((channel + uint32_t(seed)) * uint32_t(-3)) & 7;
    return kPerlinPrimes[row];
}

float DrawableNoise::LatticeNoise(const int32_t* p, uint32_t k) {
    uint32_t h = k ^ (k << 13);
    uint32_t a = uint32_t(p[1]), b = uint32_t(p[2]), c = uint32_t(p[3]);
    // Unsigned arithmetic lets the polynomial wrap; the mask keeps 31 bits, which the next step
    // maps to 1 down to -1, with 2^30 giving 0.
    uint32_t v = (c + h * (b + a * h * h)) & 0x7FFFFFFFu;
    return 1.0f - float(v) * (1.0f / 1073741824.0f);
}

float DrawableNoise::SmoothNoise(const int32_t* p, int32_t x, int32_t y) {
    uint32_t m = uint32_t(p[0]);
    uint32_t n = uint32_t(x) + uint32_t(y) * m;
    float sides =
        LatticeNoise(p, n - 1) + LatticeNoise(p, n + 1) + LatticeNoise(p, n - m) + LatticeNoise(p, n + m);
    float corners = LatticeNoise(p, n - m - 1) + LatticeNoise(p, n - m + 1) + LatticeNoise(p, n + m - 1) +
                    LatticeNoise(p, n + m + 1);
    // The weights add up to 1 (4 * 0.125 + 4 * 0.0625 + 0.25), so the result stays in the
    // lattice's range.
    return sides * 0.125f + corners * 0.0625f + LatticeNoise(p, n) * 0.25f;
}

float DrawableNoise::Noise2(const int32_t* p, float x, float y) {
    const float pi = 3.1415927f;
    int32_t ix = TruncDrawableLattice(x), iy = TruncDrawableLattice(y);
    float tx = x - float(ix), ty = y - float(iy);
    // Cosine easing flattens the blend at lattice points, hiding cell edges: tx 0 gives 0, 0.5
    // gives 0.5.
    float sx = (1.0f - std::cos(tx * pi)) * 0.5f;
    float sy = (1.0f - std::cos(ty * pi)) * 0.5f;
    float a = SmoothNoise(p, ix, iy);
    // The step to the next lattice point goes through unsigned so that INT32_MAX wraps rather than
    // overflowing.
    float b = SmoothNoise(p, int32_t(uint32_t(ix) + 1), iy);
    float c = SmoothNoise(p, int32_t(uint32_t(ix) + 1), int32_t(uint32_t(iy) + 1));
    float d = SmoothNoise(p, ix, int32_t(uint32_t(iy) + 1));
    return (a * (1.0f - sx) + b * sx) * (1.0f - sy) + (c * sx + d * (1.0f - sx)) * sy;
}

void DrawableNoise::PerlinNoise(const DrawableSurface& dest, const PerlinNoiseParams& params) {
    if (!dest.IsValid())
        return;
    uint32_t opts = params.channelOptions;
    // Grey needs one noise value, so green and blue are dropped and red is forced on; alpha keeps
    // its bit, for example 15 becomes 9.
    if (params.grayScale)
        opts = (opts & ~6u) | 1u;
    const uint32_t channels = dest.transparent ? 4 : 3;
    const uint32_t offsetCount = params.offsetCount < PerlinNoiseParams::kMaxOffsets
                                     ? params.offsetCount
                                     : PerlinNoiseParams::kMaxOffsets;
    for (uint32_t y = 0; y < dest.height; ++y) {
        uint8_t* row = dest.Row(y);
        for (uint32_t x = 0; x < dest.width; ++x) {
            uint32_t rgb = 0, alpha = 255;
            for (uint32_t k = 0; k < channels; ++k) {
                if (!(opts & (1u << k)))
                    continue;
                const int32_t* p = GetPrimeRow(k, params.seed);
                float sum = 0.0f, total = 0.0f, amp = 1.0f;
                // With a base of 100 the first octave's lattice points lie 50 pixels apart. A base
                // of 0 makes the coordinates infinite or NaN, which ends as a channel value of 0.
                float fx = 2.0f / params.baseX, fy = 2.0f / params.baseY;
                for (uint32_t o = 0; o < params.numOctaves; ++o) {
                    float px = float(x) * fx, py = float(y) * fy;
                    if (o < offsetCount) {
                        px += params.offsets[o][0];
                        py += params.offsets[o][1];
                    }
                    // Noise is moved from -1..1 to 0..1 before weighting; dividing by the summed
                    // weights later (1.75 for three octaves) keeps the average in that range.
                    sum += (Noise2(p, px, py) + 1.0f) * 0.5f * amp;
                    total += amp;
                    fx *= 2.0f;
                    fy *= 2.0f;
                    amp *= 0.5f;
                }
                // With no octaves the total is 0, and each selected channel becomes 0, alpha
                // included.
                uint32_t v =
                    total != 0.0f ? uint32_t(TruncDrawableNoiseValue(sum / total * 255.0f)) & 0xFF : 0u;
                if (params.grayScale && k != 3)
                    rgb = (v << 16) | (v << 8) | v;
                else if (k == 3)
                    alpha = v;
                else
                    rgb |= v << (16 - 8 * k);
            }
            uint32_t a = dest.transparent ? alpha : 255u;
            dest.Write(row, x, (a << 24) | rgb);
        }
    }
}

} // namespace Render
} // namespace Rediduduv
