// The renderer's 32-bit colour (0xAARRGGBB; in memory blue, green, red, alpha) and the
// byte-wise colour interpolation the tessellator, gradients and morphs share.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

struct Color {
    uint32_t Raw = 0;

    constexpr Color() = default;
    constexpr explicit Color(uint32_t argb) : Raw(argb) {}
    constexpr Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
        : Raw((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b)) {}

    constexpr uint8_t GetAlpha() const { return uint8_t(Raw >> 24); }
    constexpr uint8_t GetRed() const { return uint8_t(Raw >> 16); }
    constexpr uint8_t GetGreen() const { return uint8_t(Raw >> 8); }
    constexpr uint8_t GetBlue() const { return uint8_t(Raw); }
    constexpr uint32_t ToARGB() const { return Raw; }

    // Each channel byte / 255, so a zero byte gives exactly 0 and 255 exactly 1.
    void GetRGBAFloat(float& r, float& g, float& b, float& a) const {
        r = float(GetRed()) / 255.0f;
        g = float(GetGreen()) / 255.0f;
        b = float(GetBlue()) / 255.0f;
        a = float(GetAlpha()) / 255.0f;
    }
    static void GetRGBAFloat(Color color, float* r, float* g, float* b, float* a) {
        color.GetRGBAFloat(*r, *g, *b, *a);
    }

    constexpr bool operator==(const Color& other) const { return Raw == other.Raw; }
    constexpr bool operator!=(const Color& other) const { return Raw != other.Raw; }
};

// Per byte: (b - a) * t + a in float, + 0.5 in double, truncated; the low 8 bits kept. For
// t in 0..1 this rounds halves upwards. Returns out.
inline uint32_t* LerpColor32(uint32_t* out, uint32_t a, uint32_t b, float t) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = float((a >> shift) & 0xFF);
        float cb = float((b >> shift) & 0xFF);
        float v = (cb - ca) * t + ca;
        double rounded = double(v) + 0.5;
        // Out-of-range t would make the cast undefined; such values keep only their low byte.
        uint32_t byte = 0;
        if (rounded > -2147483648.0 && rounded < 2147483648.0)
            byte = uint32_t(int32_t(rounded)) & 0xFF;
        result |= byte << shift;
    }
    *out = result;
    return out;
}

inline uint32_t LerpColor32(uint32_t a, uint32_t b, float t) {
    uint32_t out;
    LerpColor32(&out, a, b, t);
    return out;
}

inline Color LerpColor32(Color a, Color b, float t) {
    return Color(LerpColor32(a.Raw, b.Raw, t));
}

} // namespace Render
} // namespace Rediduduv
