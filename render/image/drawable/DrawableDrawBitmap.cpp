// Software draw of an image into a drawable image. Pixels are stored unpremultiplied; sampling
// and compositing work on premultiplied values so that transparent texels do not bleed colour.
#include "render/image/drawable/DrawableDrawBitmap.h"

#include <cmath>
#include <vector>

namespace Rediduduv {
namespace Render {

namespace {

// A colour in floats from 0 to 1 whose r, g and b are already multiplied by a, so none of them
// exceeds a.
struct Premul {
    float r = 0, g = 0, b = 0, a = 0;
};

// Expects alpha in the top byte, then red, green and blue. 0x80FF0000 gives a = 128/255, about
// 0.502, and r the same, since full red is scaled by alpha.
Premul ToPremul(uint32_t c) {
    const float a = float(c >> 24) / 255.0f;
    return Premul{float((c >> 16) & 0xFF) / 255.0f * a, float((c >> 8) & 0xFF) / 255.0f * a,
                  float(c & 0xFF) / 255.0f * a, a};
}

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. The
// clamps come before the cast because converting an out-of-range float to an integer is undefined.
uint8_t ToByte(float v) {
    v = v * 255.0f + 0.5f;
    v = v > 255.0f ? 255.0f : v;
    v = v >= 0.0f ? v : 0.0f; // NaN to 0 as well
    return uint8_t(v);
}

float Clamp01(float v) {
    v = v > 1.0f ? 1.0f : v;
    return v >= 0.0f ? v : 0.0f;
}

// Blend modes "alpha" (11) and "erase" (12): the destination's alpha is multiplied by the
// source's (or by its complement) and its colour kept as an 8-bit premultiplied pixel keeps it:
// multiplied rounding to nearest, divided back rounding halves down.
uint32_t DrawableMaskAlpha(uint32_t dest, uint32_t sourceAlpha, bool erase) {
    // With dest alpha 128 and source alpha 128, alpha mode gives (128 * 128 + 127) / 255 = 64.
    // Erase uses k = 127 instead and here also ends at 64.
    const uint32_t da = dest >> 24, k = erase ? 255 - sourceAlpha : sourceAlpha;
    const uint32_t a = (da * k + 127) / 255;
    // Must come before the loop, which divides by 2 * a.
    if (a == 0)
        return 0;
    uint32_t out = a << 24;
    for (int shift = 16; shift >= 0; shift -= 8) {
        // The round trip loses precision on purpose of matching 8-bit storage: with a = 64 a
        // channel of 200 is stored as 50 and comes back as 199.
        const uint32_t premultiplied = (((dest >> shift) & 0xFF) * a + 127) / 255;
        uint32_t c = (2 * premultiplied * 255 + a - 1) / (2 * a);
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

} // namespace

void DrawableDrawBitmap::Draw(const DrawableSurface& dest, const DrawableSurface& source,
                              const DrawBitmapParams& params) {
    if (!dest.IsValid() || !source.IsValid() || source.width == 0 || source.height == 0)
        return;
    const Matrix2x4& m = params.matrix;
    const double a = m.M[0][0], c = m.M[0][1], tx = m.M[0][3];
    const double b = m.M[1][0], d = m.M[1][1], ty = m.M[1][3];
    const double det = a * d - b * c;
    // A zero determinant has no inverse to divide by, and a NaN or infinite one would spoil every
    // coordinate below.
    if (det == 0 || !std::isfinite(det) || !std::isfinite(tx) || !std::isfinite(ty))
        return;
    // Inverse of the linear part, used to walk destination pixels and look up their source. For a
    // scale of 2, det is 4 and ia is 0.5: destination x = 3 has its centre at 3.5 and maps to u =
    // 1.75, inside texel 1.
    const double ia = d / det, ic = -c / det, ib = -b / det, id = a / det;

    // A draw of the image into itself reads an unchanged copy.
    std::vector<uint32_t> copy;
    const bool same = dest.SameAs(source);
    if (same) {
        copy.resize(size_t(source.width) * source.height);
        for (uint32_t y = 0; y < source.height; ++y)
            for (uint32_t x = 0; x < source.width; ++x)
                copy[size_t(y) * source.width + x] = source.ReadSource(source.Row(y), x);
    }
    auto texel = [&](int64_t x, int64_t y) -> uint32_t {
        if (x < 0 || y < 0 || x >= int64_t(source.width) || y >= int64_t(source.height))
            return 0;
        return same ? copy[size_t(y) * source.width + size_t(x)]
                    : source.ReadSource(source.Row(uint32_t(y)), uint32_t(x));
    };

    RectF bounds = m.EncloseTransform(RectF(0, 0, float(source.width), float(source.height)));
    int64_t x1 = int64_t(std::floor(bounds.x1)), y1 = int64_t(std::floor(bounds.y1));
    int64_t x2 = int64_t(std::ceil(bounds.x2)), y2 = int64_t(std::ceil(bounds.y2));
    // Limits the loops to real pixels of dest, as Row and Write below get unsigned coordinates. A
    // box wholly outside leaves x1 >= x2 or y1 >= y2 and the loops do not run.
    x1 = x1 < 0 ? 0 : x1;
    y1 = y1 < 0 ? 0 : y1;
    x2 = x2 > int64_t(dest.width) ? int64_t(dest.width) : x2;
    y2 = y2 > int64_t(dest.height) ? int64_t(dest.height) : y2;
    if (params.hasClip) {
        x1 = x1 > params.clip.x1 ? x1 : params.clip.x1;
        y1 = y1 > params.clip.y1 ? y1 : params.clip.y1;
        x2 = x2 < params.clip.x2 ? x2 : params.clip.x2;
        y2 = y2 < params.clip.y2 ? y2 : params.clip.y2;
    }
    const float* cx = params.cxform;
    for (int64_t y = y1; y < y2; ++y) {
        uint8_t* row = dest.Row(uint32_t(y));
        for (int64_t x = x1; x < x2; ++x) {
            const double px = double(x) + 0.5 - tx, py = double(y) + 0.5 - ty;
            const double u = ia * px + ic * py, v = ib * px + id * py;
            // The box encloses a possibly rotated image, so pixels in its corners can still miss
            // the source.
            if (u < 0 || v < 0 || u >= double(source.width) || v >= double(source.height))
                continue;
            Premul s;
            if (params.smoothing) {
                // Texel centres lie at half coordinates. For u = 1.75, fu is 1.25, so texel 1 gets
                // weight 0.75 and texel 2 gets 0.25.
                const double fu = u - 0.5, fv = v - 0.5;
                const int64_t u0 = int64_t(std::floor(fu)), v0 = int64_t(std::floor(fv));
                const float wu = float(fu - double(u0)), wv = float(fv - double(v0));
                // Edge texels repeat so that the image's border keeps its full coverage.
                auto at = [&](int64_t tu, int64_t tv) {
                    tu = tu < 0 ? 0 : (tu >= int64_t(source.width) ? int64_t(source.width) - 1 : tu);
                    tv = tv < 0 ? 0 : (tv >= int64_t(source.height) ? int64_t(source.height) - 1 : tv);
                    return ToPremul(texel(tu, tv));
                };
                const Premul p00 = at(u0, v0), p10 = at(u0 + 1, v0), p01 = at(u0, v0 + 1),
                             p11 = at(u0 + 1, v0 + 1);
                const float w00 = (1 - wu) * (1 - wv), w10 = wu * (1 - wv), w01 = (1 - wu) * wv,
                            w11 = wu * wv;
                s.r = p00.r * w00 + p10.r * w10 + p01.r * w01 + p11.r * w11;
                s.g = p00.g * w00 + p10.g * w10 + p01.g * w01 + p11.g * w11;
                s.b = p00.b * w00 + p10.b * w10 + p01.b * w01 + p11.b * w11;
                s.a = p00.a * w00 + p10.a * w10 + p01.a * w01 + p11.a * w11;
            } else {
                s = ToPremul(texel(int64_t(std::floor(u)), int64_t(std::floor(v))));
            }
            // The colour transform works on straight colour.
            float sr = s.a > 0 ? s.r / s.a : 0, sg = s.a > 0 ? s.g / s.a : 0, sb = s.a > 0 ? s.b / s.a : 0;
            sr = Clamp01(sr * cx[0] + cx[4]);
            sg = Clamp01(sg * cx[1] + cx[5]);
            sb = Clamp01(sb * cx[2] + cx[6]);
            const float sa = Clamp01(s.a * cx[3] + cx[7]);
            if (params.blendMode == 11 || params.blendMode == 12) {
                // Only a transparent destination has an alpha to change.
                if (dest.transparent)
                    dest.Write(row, uint32_t(x),
                               DrawableMaskAlpha(dest.Read(row, uint32_t(x)), ToByte(sa), params.blendMode == 12));
                continue;
            }
            // Stands after the mask modes because there a source alpha of 0 still matters: in mode
            // 11 it clears the destination pixel.
            if (sa <= 0)
                continue;
            // An opaque destination counts as alpha 255 whatever its top byte holds, so the result
            // stays fully covered.
            const Premul dp = ToPremul(dest.Read(row, uint32_t(x)) | (dest.transparent ? 0 : 0xFF000000u));
            // Source-over on premultiplied values; the division by oa below returns to the
            // straight colour that dest stores. Every blendMode other than 11 and 12 ends up here.
            const float oa = sa + dp.a * (1 - sa);
            const float orr = sr * sa + dp.r * (1 - sa), og = sg * sa + dp.g * (1 - sa),
                        ob = sb * sa + dp.b * (1 - sa);
            uint32_t out = 0;
            if (oa > 0)
                out = uint32_t(ToByte(oa)) << 24 | uint32_t(ToByte(orr / oa)) << 16 |
                      uint32_t(ToByte(og / oa)) << 8 | ToByte(ob / oa);
            dest.Write(row, uint32_t(x), dest.Fix(out));
        }
    }
}

} // namespace Render
} // namespace Rediduduv
