// Texel fetch per format family, address modes and filtering.
#include "platform/gpu/TextureSampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Rediduduv::Platform::Gpu {

namespace {

// Turns texture coordinates into RGBA floats in stages. SampleTexture chooses the filter and one
// or two levels from the level of detail, SampleLevel finds the texels and weights within a level,
// SampleTexelAddressed applies the address modes or the border colour, and SampleFetch decodes the
// stored bytes. TextureLod works out a level of detail for callers to pass in, and LoadTexel skips
// straight to decoding. Nothing is kept between calls except the constant default sampler.
constexpr float kSampleInv255 = 1.0f / 255.0f;

// Does no range check, so x and y must already lie inside the level. Colour channels a format
// lacks read as 0 and a missing alpha as 1.
inline void SampleFetch(FormatClass cls, const SubresourceLayout& l, uint32_t x, uint32_t y, float out[4]) {
    const uint8_t* row = l.data + size_t(y) * l.rowPitch;
    switch (cls) {
    case FormatClass::Rgba8: {
        const uint8_t* p = row + x * 4;
        out[0] = p[0] * kSampleInv255;
        out[1] = p[1] * kSampleInv255;
        out[2] = p[2] * kSampleInv255;
        out[3] = p[3] * kSampleInv255;
        return;
    }
    case FormatClass::Bgra8:
    case FormatClass::Bgrx8: {
        const uint8_t* p = row + x * 4;
        out[0] = p[2] * kSampleInv255;
        out[1] = p[1] * kSampleInv255;
        out[2] = p[0] * kSampleInv255;
        // The fourth byte of Bgrx8 is not alpha, so the texel is made opaque.
        out[3] = cls == FormatClass::Bgra8 ? p[3] * kSampleInv255 : 1.0f;
        return;
    }
    case FormatClass::R8:
        out[0] = row[x] * kSampleInv255;
        out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    case FormatClass::A8:
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = row[x] * kSampleInv255;
        return;
    case FormatClass::Rg8:
        out[0] = row[x * 2] * kSampleInv255;
        out[1] = row[x * 2 + 1] * kSampleInv255;
        out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    case FormatClass::Float4:
        // Copying bytes reads the floats without relying on the row's alignment.
        std::memcpy(out, row + x * 16, 16);
        return;
    case FormatClass::Float2:
        std::memcpy(out, row + x * 8, 8);
        out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    case FormatClass::Float1:
        std::memcpy(out, row + x * 4, 4);
        out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    default:
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
}

// Maps a texel coordinate into [0, size) by the address mode; false for border texels.
inline bool SampleAddress(TextureAddress mode, int32_t i, int32_t size, int32_t* out) {
    if (i >= 0 && i < size) {
        *out = i;
        return true;
    }
    switch (mode) {
    case TextureAddress::Wrap: {
        // The remainder takes the sign of i in C++, so for size 4 an i of -1 gives -1 and needs
        // size added to reach 3.
        int32_t m = i % size;
        *out = m < 0 ? m + size : m;
        return true;
    }
    case TextureAddress::Mirror: {
        // One period is the level forwards, then backwards. For size 4 the period is 8: i = 4
        // gives 3, and i = -1 becomes 7, then 8 - 1 - 7 = 0.
        int32_t period = 2 * size;
        int32_t m = i % period;
        if (m < 0)
            m += period;
        *out = m < size ? m : period - 1 - m;
        return true;
    }
    case TextureAddress::MirrorOnce: {
        // Reflects once about the left edge, then holds the last texel: for size 4, -1 gives 0, -3
        // gives 2 and -6 gives 3.
        int32_t m = i < 0 ? -1 - i : i;
        *out = std::min(m, size - 1);
        return true;
    }
    case TextureAddress::Border:
        return false;
    case TextureAddress::Clamp:
    default:
        *out = std::clamp(i, 0, size - 1);
        return true;
    }
}

// One axis outside under Border is enough to give the border colour. In bilinear filtering each of
// the four texels is decided separately, so the border blends into the edge.
inline void SampleTexelAddressed(const SampledTexture* t, const SamplerDesc* s, const SubresourceLayout& l,
                                 int32_t x, int32_t y, float out[4]) {
    int32_t ax, ay;
    if (!SampleAddress(s->addressU, x, int32_t(l.width), &ax) ||
        !SampleAddress(s->addressV, y, int32_t(l.height), &ay)) {
        std::memcpy(out, s->borderColor, 16);
        return;
    }
    SampleFetch(t->cls, l, uint32_t(ax), uint32_t(ay), out);
}

// Clamps a texel-space coordinate into a range where integer conversions are exact; NaN becomes
// the lower bound.
inline float SampleClampCoordinate(float v) {
    return v > -1.0e6f ? (v < 1.0e6f ? v : 1.0e6f) : -1.0e6f;
}

void SampleLevel(const SampledTexture* t, const SamplerDesc* s, uint32_t level, bool linear, float u, float v,
                 float out[4]) {
    const SubresourceLayout& l = t->levels[level];
    // With the bound at one million, fu * 256 stays near 256 million, which fits the int32_t
    // conversions below.
    float fu = SampleClampCoordinate(u * float(l.width));
    float fv = SampleClampCoordinate(v * float(l.height));
    if (!linear) {
        // Floor and not truncation: -0.25 has to land on texel -1, so that Wrap finds the last
        // column and not the first.
        SampleTexelAddressed(t, s, l, int32_t(std::floor(fu)), int32_t(std::floor(fv)), out);
        return;
    }
    // Texel centres sit at half-texel offsets; weights have 8 fractional bits, as filtering hardware uses.
    int32_t a = int32_t(std::floor(fu * 256.0f - 128.0f));
    // For example fu = 2.75 gives 704 - 128 = 576, so x0 = 2 and fx = 64: three quarters of texel
    // 2 and one quarter of texel 3.
    int32_t b = int32_t(std::floor(fv * 256.0f - 128.0f));
    // Shift and mask also split negative values correctly: a = -64 gives x0 = -1 and fx = 192.
    int32_t x0 = a >> 8, y0 = b >> 8;
    int32_t fx = a & 255, fy = b & 255;
    // Inside the level with four 8-bit channels: no addressing, integer weights.
    if (x0 >= 0 && y0 >= 0 && uint32_t(x0) + 1 < l.width && uint32_t(y0) + 1 < l.height &&
        (t->cls == FormatClass::Rgba8 || t->cls == FormatClass::Bgra8)) {
        const uint8_t* p0 = l.data + size_t(y0) * l.rowPitch + size_t(x0) * 4;
        const uint8_t* p1 = p0 + l.rowPitch;
        // The four weights add up to 65536, so a channel sum is at most 255 * 65536, which fits 32
        // bits; kScale brings that maximum to 1.
        uint32_t w00 = uint32_t((256 - fx) * (256 - fy)), w10 = uint32_t(fx * (256 - fy));
        uint32_t w01 = uint32_t((256 - fx) * fy), w11 = uint32_t(fx * fy);
        constexpr float kScale = 1.0f / (255.0f * 65536.0f);
        float rgba[4];
        for (int c = 0; c < 4; ++c)
            rgba[c] = float(p0[c] * w00 + p0[c + 4] * w10 + p1[c] * w01 + p1[c + 4] * w11) * kScale;
        // The weights are the same for each channel, so reordering can wait until after the
        // mixing. Bgrx8 takes the general path, where SampleFetch sets its alpha.
        if (t->cls == FormatClass::Rgba8) {
            std::memcpy(out, rgba, 16);
        } else {
            out[0] = rgba[2];
            out[1] = rgba[1];
            out[2] = rgba[0];
            out[3] = rgba[3];
        }
        return;
    }
    // General path for level edges and the other formats, with the same 8-bit weights as above so
    // that both paths agree in position.
    float tx = float(fx) * (1.0f / 256.0f), ty = float(fy) * (1.0f / 256.0f);
    float c00[4], c10[4], c01[4], c11[4];
    SampleTexelAddressed(t, s, l, x0, y0, c00);
    SampleTexelAddressed(t, s, l, x0 + 1, y0, c10);
    SampleTexelAddressed(t, s, l, x0, y0 + 1, c01);
    SampleTexelAddressed(t, s, l, x0 + 1, y0 + 1, c11);
    for (int c = 0; c < 4; ++c) {
        float top = c00[c] + (c10[c] - c00[c]) * tx;
        float bottom = c01[c] + (c11[c] - c01[c]) * tx;
        out[c] = top + (bottom - top) * ty;
    }
}

} // namespace

const SamplerDesc& DefaultSamplerDesc() {
    static const SamplerDesc kDefault{};
    return kDefault;
}

// Takes the longer of the footprint's two axes in texels of level 0. Halving the logarithm of the
// squared length saves a square root: a step of 1/64 in u on a texture 256 wide is 4 texels,
// squared 16, giving level 2.
float TextureLod(const SampledTexture* texture, float dudx, float dvdx, float dudy, float dvdy) {
    if (!texture || texture->levelCount == 0)
        return 0.0f;
    float w = float(texture->levels[0].width), h = float(texture->levels[0].height);
    float x = (dudx * w) * (dudx * w) + (dvdx * h) * (dvdx * h);
    float y = (dudy * w) * (dudy * w) + (dvdy * h) * (dvdy * h);
    float m = std::max(x, y);
    // Written as a negation so that a NaN m is caught along with 0. The low result selects
    // magnification unless bias or limits lift it.
    if (!(m > 0.0f))
        return -32.0f;
    return 0.5f * std::log2(m);
}

void SampleTexture(const SampledTexture* texture, const SamplerDesc* sampler, float u, float v, float lod,
                   float out[4]) {
    if (!texture || texture->levelCount == 0 || texture->cls == FormatClass::None) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const SamplerDesc* s = sampler ? sampler : &DefaultSamplerDesc();
    uint32_t filter = static_cast<uint32_t>(s->filter);
    // A NaN would pass through the clamps and reach the conversion to an integer level.
    if (!std::isfinite(lod))
        lod = 0.0f;
    lod = std::clamp(lod + s->mipLodBias, s->minLod, s->maxLod);
    float top = float(texture->levelCount - 1);
    // Decided before the clamp to the level count. With a single level, a lod of 3 is clamped to 0
    // afterwards but must still use the minification filter.
    bool magnify = lod <= 0.0f;
    // Bit 0x4 makes magnification linear and bit 0x10 minification; bit 0x1, tested below, blends
    // two levels.
    bool linear = magnify ? (filter & 0x4) != 0 : (filter & 0x10) != 0;
    lod = std::clamp(lod, 0.0f, top);
    if (magnify || !(filter & 0x1)) {
        // Rounds to the nearest level: 1.4 uses level 1 and 1.5 uses level 2.
        uint32_t level = magnify ? 0 : uint32_t(std::floor(lod + 0.5f));
        SampleLevel(texture, s, std::min(level, texture->levelCount - 1), linear, u, v, out);
        return;
    }
    // A lod of 2.25 mixes levels 2 and 3 with t = 0.25.
    uint32_t l0 = uint32_t(std::floor(lod));
    uint32_t l1 = std::min(l0 + 1, texture->levelCount - 1);
    float t = lod - float(l0);
    float a[4], b[4];
    SampleLevel(texture, s, l0, linear, u, v, a);
    // Saves the second lookup when it could not change the result, as at the last level.
    if (l1 == l0 || t == 0.0f) {
        std::memcpy(out, a, 16);
        return;
    }
    SampleLevel(texture, s, l1, linear, u, v, b);
    for (int c = 0; c < 4; ++c)
        out[c] = a[c] + (b[c] - a[c]) * t;
}

void LoadTexel(const SampledTexture* texture, uint32_t level, int32_t x, int32_t y, float out[4]) {
    if (!texture || level >= texture->levelCount) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const SubresourceLayout& l = texture->levels[level];
    // Negative values are rejected first, since the unsigned conversion would make them huge.
    if (x < 0 || y < 0 || uint32_t(x) >= l.width || uint32_t(y) >= l.height) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    SampleFetch(texture->cls, l, uint32_t(x), uint32_t(y), out);
}

} // namespace Rediduduv::Platform::Gpu
