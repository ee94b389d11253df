/*
 * Blurs a byte image region in place, one row or column at a time. The radius is first turned into
 * filter weights and a padding length, then each line is filtered forwards into floats and
 * backwards into rounded bytes, which are copied back over the pixels. The caller's two buffers
 * hold one padded line and are overwritten for the next.
 */
#include "render/tess/RecursiveGaussianBlur.h"

#include <cmath>

namespace Rediduduv {
namespace Render {

// The floor of 0.62 keeps q just above zero: it gives sigma 0.31 and q of about 0.0026, nearly an
// identity filter, while a smaller sigma would soon make q negative. A radius of 4 gives pad 7,
// sigma 2 and q of about 1.153.
RecursiveGaussianBlur::Params RecursiveGaussianBlur::ParamsFor(float radius) {
    const float r = radius > 0.62f ? radius : 0.62f;
    Params p;
    p.pad = uint32_t(std::ceil(r)) + 3;
    p.padding = float(p.pad);
    const float sigma = r / 2.0f;
    const float q =
        sigma < 2.5f ? 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * sigma) : 0.98711f * sigma - 0.96330f;
    p.q = q;
    const float q2 = q * q, q3 = q2 * q;
    const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
    const float b1 = 2.44413f * q + 2.85619f * q2 + 1.26661f * q3;
    const float b2 = -(1.4281f * q2 + 1.26661f * q3);
    const float b3 = 0.422205f * q3;
    p.b1 = b1 / b0;
    p.b2 = b2 / b0;
    p.b3 = b3 / b0;
    // The gain and the three weights sum to 1, so a long flat area keeps its level.
    p.gain = 1.0f - (b1 + b2 + b3) / b0;
    return p;
}

bool RecursiveGaussianBlur::BlurHorizontal(float radius, Array<float>& floats, Array<uint8_t>& bytes) const {
    return Blur(radius, true, floats, bytes);
}

bool RecursiveGaussianBlur::BlurVertical(float radius, Array<float>& floats, Array<uint8_t>& bytes) const {
    return Blur(radius, false, floats, bytes);
}

bool RecursiveGaussianBlur::Blur(float radius, bool rows, Array<float>& floats, Array<uint8_t>& bytes) const {
    // Written as a negated comparison so that a NaN radius is refused too.
    if (!image || width < 1 || height < 1 || !(radius >= 0.0f) || !std::isfinite(radius))
        return false;
    const Params p = ParamsFor(radius);
    const uint32_t len = uint32_t(rows ? width : height);
    const uint32_t lines = uint32_t(rows ? height : width);
    const uint32_t total = len + 2 * p.pad;
    if (!floats.Resize(total) || !bytes.Resize(total))
        return false;
    float* f = floats.GetData();
    uint8_t* b = bytes.GetData();
    const size_t step = rows ? 1 : pitch;
    for (uint32_t line = 0; line < lines; ++line) {
        uint8_t* px = rows ? image + size_t(yOffset + line) * pitch + xOffset
                           : image + size_t(yOffset) * pitch + xOffset + line;
        for (uint32_t i = 0; i < p.pad; ++i)
            f[i] = 0.0f;
        float w1 = 0, w2 = 0, w3 = 0;
        for (uint32_t k = 0; k < len; ++k) {
            const float w = p.gain * float(px[k * step]) + (p.b1 * w1 + p.b2 * w2 + p.b3 * w3);
            f[p.pad + k] = w;
            w3 = w2;
            w2 = w1;
            w1 = w;
        }
        // The input is 0 past the end, but the tail still rings on, and the backward pass needs it
        // to spread the last pixels.
        for (uint32_t k = len; k < len + p.pad; ++k) {
            const float w = p.b1 * w1 + p.b2 * w2 + p.b3 * w3;
            f[p.pad + k] = w;
            w3 = w2;
            w2 = w1;
            w1 = w;
        }
        float z1 = 0, z2 = 0, z3 = 0;
        for (uint32_t i = total; i-- > p.pad;) {
            const float z = p.gain * f[i] + (p.b1 * z1 + p.b2 * z2 + p.b3 * z3);
            // Clamped: a rounding past 255 (or below 0) must not wrap around.
            const float v = z + 0.5f;
            b[i] = v <= 0.0f ? 0 : (v >= 255.0f ? 255 : uint8_t(v));
            z3 = z2;
            z2 = z1;
            // The history keeps the unrounded value, so rounding to bytes never feeds back into
            // the filter.
            z1 = z;
        }
        for (uint32_t k = 0; k < len; ++k)
            px[k * step] = b[p.pad + k];
    }
    return true;
}

} // namespace Render
} // namespace Rediduduv
