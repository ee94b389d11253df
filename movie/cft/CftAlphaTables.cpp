/*
 * Inserts alpha bytes into 32-bit pixels, maps 8-bit planes through palettes, and fills lookup
 * tables for colour conversion. A conversion table is indexed by Y from 0, by Cb from 256 and by
 * Cr from 512, and each entry holds blue, green, red and alpha terms in 64ths that are meant to be
 * added. The key and band builders share FillChroma and differ in their luma and alpha entries,
 * while the curve and 4:2:2 builders share MakeCurves and the inverted matrix. No state is kept
 * between calls.
 */
#include "movie/cft/CftAlphaTables.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "movie/cft/CftLibrary.h"

namespace Rediduduv {

namespace {

// The size comes from dst alone, so the Y plane must be at least as large. One byte in four is
// written and the others keep their values.
int32_t InsertAlpha(const CftYcc420Picture* alpha, const CftPixelPicture* dst, const CftConvParam* param,
                    int32_t position) {
    const auto* map = static_cast<const uint8_t*>(param ? param->table : nullptr);
    const uint8_t* a = alpha->y.data;
    uint8_t* d = dst->pixels.data;
    const int32_t width = dst->pixels.width, height = dst->pixels.height;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t x = 0; x < width; ++x)
            d[4 * ptrdiff_t(x) + position] = map ? map[a[x]] : a[x];
        d += dst->pixels.pitch;
        a += alpha->y.pitch;
    }
    return height;
}

// Studio-range chroma stretched to full range, computed in single precision.
void FillChroma(CftConvTable* t) {
    for (int c = 0; c < 256; ++c) {
        const float d = float(c - 128);
        // The cast cuts toward zero after the half is added, so positive values round to nearest
        // but -2.3 becomes -1.
        auto v = [](float x) { return int16_t(int32_t(x + 0.5f)); };
        t->entry[256 + c][0] = v(64.0f * d * 1.772f * 255.0f / 224.0f);
        t->entry[256 + c][1] = v(-64.0f * d * 0.344f * 255.0f / 224.0f);
        // Alpha stays zero in both chroma ranges because the luma entry alone carries it into the
        // sum.
        t->entry[256 + c][2] = 0;
        t->entry[256 + c][3] = 0;
        t->entry[512 + c][0] = 0;
        t->entry[512 + c][1] = v(-64.0f * d * 0.714f * 255.0f / 224.0f);
        t->entry[512 + c][2] = v(64.0f * d * 1.402f * 255.0f / 224.0f);
        t->entry[512 + c][3] = 0;
    }
}

struct Curves {
    double luma[256], chroma[256];
};

Curves MakeCurves() {
    Curves c{};
    for (int i = 0; i < 256; ++i) {
        // The pieces meet without a jump: 24 at 16, 104 at 176 and 120 at 192. The last one climbs
        // to 246 at 255.
        if (i < 16)
            c.luma[i] = 1.5 * i;
        else if (i < 176)
            c.luma[i] = 24 + (i - 16) / 2.0;
        else if (i < 192)
            c.luma[i] = 104 + (i - 176);
        else
            c.luma[i] = std::min(120.0 + 2 * (i - 192), 255.0);
    }
    // The curve is mirrored around 128: j = 12 gives 132 at index 140 and 124 at index 116. The
    // loop reaches down to index 1, so index 0 is set separately.
    for (int j = 0; j < 128; ++j) {
        const double d = j < 24 ? j / 3.0 : 8 + (j - 24) * 120.0 / 104.0;
        c.chroma[128 + j] = 128 + d;
        c.chroma[128 - j] = 128 - d;
    }
    c.chroma[0] = 0;
    return c;
}

using Matrix = double[3][3];

// Rows are Y, Cb, Cr and columns red, green, blue. The Y row sums to 1 and the chroma rows to 0,
// so grey has no chroma.
const Matrix kFullRange = {{0.30078125, 0.5859375, 0.11328125},
                           {-0.171875, -0.33984375, 0.51171875},
                           {0.51171875, -0.4296875, -0.08203125}};

// 64 x the inverse of the full-range RGB-to-YCbCr matrix: rows red, green, blue; columns Y, Cb, Cr.
void InverseFullRange64(Matrix out) {
    const Matrix& m = kFullRange;
    const double adj[3][3] = {
        {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
         m[0][1] * m[1][2] - m[0][2] * m[1][1]},
        {m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
         m[0][2] * m[1][0] - m[0][0] * m[1][2]},
        {m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
         m[0][0] * m[1][1] - m[0][1] * m[1][0]},
    };
    // The inverse is the adjugate over the determinant, expanded here along the first row of m.
    const double det = m[0][0] * adj[0][0] + m[0][1] * adj[1][0] + m[0][2] * adj[2][0];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = 64.0 * adj[r][c] / det;
}

int16_t Trunc16(double x) {
    return int16_t(int32_t(x + 0.5));
}

void FillBands(CftConvTable* t, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3, bool tableB) {
    FillChroma(t);
    auto lum = [](double tv, double f) { return Trunc16(64 * std::clamp(tv, 0.0, 255.0) * f); };
    for (int y = 0; y < 256; ++y) {
        int16_t l;
        int band;
        if (!tableB) {
            // Luma rises from 16 and falls back to zero at 251. Both slopes use a distance of 117
            // at the joint, 133 and 134, so the peak has no step.
            band = y <= 8 ? 0 : (y <= 133 ? 1 : 2);
            const double f = 2.3181818181818183;
            l = band == 0 ? 0 : (band == 1 ? lum(y - 16, f) : lum(251 - y, f));
        } else {
            // The alpha bands and the luma pieces have different limits here, so changing one does
            // not move the other.
            band = y <= 47 ? 0 : (y <= 129 ? 1 : 2);
            if (y <= 63)
                l = -1160;
            else if (y <= 127)
                l = lum(y - 68, 4.636363636363637);
            else
                l = lum(247 - y, 2.2972972972972974);
        }
        t->entry[y][0] = t->entry[y][1] = t->entry[y][2] = l;
        t->entry[y][3] = band == 0 ? int16_t(alpha1) : int16_t(64 * (band == 1 ? alpha2 : alpha3));
    }
}

} // namespace

void CFT_InsertAlphaPlane(const CftYcc420Picture* alpha, const CftPixelPicture* dst,
                          const CftConvParam* param) {
    InsertAlpha(alpha, dst, param, 3);
}

int32_t CFT_InsertAlphaPlaneFirstByte(const CftYcc420Picture* alpha, const CftPixelPicture* dst,
                                      const CftConvParam* param) {
    return InsertAlpha(alpha, dst, param, 0);
}

int32_t CFT_MapPlaneTo16(const CftPlane* src, const CftPixelPicture* dst, const int32_t* palette) {
    // Neither pitch is used, so both planes must be packed without padding between rows.
    const int32_t count = dst->pixels.width * dst->pixels.height;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t v = uint16_t(palette[src->data[i]]);
        std::memcpy(dst->pixels.data + 2 * ptrdiff_t(i), &v, 2);
    }
    return count;
}

int32_t CFT_MapPlaneTo32(const CftPlane* src, const CftPixelPicture* dst, const int32_t* palette) {
    const int32_t count = dst->pixels.width * dst->pixels.height;
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(dst->pixels.data + 4 * ptrdiff_t(i), &palette[src->data[i]], 4);
    return count;
}

const void* CFT_PassTable(const void*, const void*, const void* table) {
    return table;
}

int32_t CFT_MakeLumaKeyTable(int32_t mode, int32_t low, int32_t high, CftConvTable* table) {
    FillChroma(table);
    const int32_t span = high - low;
    // With low equal to high the ramp shrinks to one sample, whose alpha is 0 in either mode, and
    // the division by zero is avoided.
    const double step = span != 0 ? 255.0 / span : 0.0;
    for (int32_t i = 0; i < 256; ++i) {
        const int16_t v = int16_t(int32_t(74.496 * (i - 16) + 0.5));
        table->entry[i][0] = table->entry[i][1] = table->entry[i][2] = v;
        int32_t alpha;
        // 16320 is 255 in 64ths. With low 50 and high 101 the step is 5, so sample 60 gets alpha
        // 205 in mode 1 and 50 otherwise.
        if (mode == 1)
            alpha = i < low ? 16320 : (i > high ? 0 : int32_t((high - i) * step) * 64);
        else
            alpha = i < low ? 0 : (i > high ? 16320 : int32_t((i - low) * step) * 64);
        table->entry[i][3] = int16_t(alpha);
    }
    return 0;
}

void CFT_MakeBandTableA(CftConvTable* table, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3) {
    FillBands(table, alpha1, alpha2, alpha3, false);
}

void CFT_MakeBandTableB(CftConvTable* table, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3) {
    FillBands(table, alpha1, alpha2, alpha3, true);
}

void CFT_MakeCurveTable(CftConvTable* table) {
    const Curves c = MakeCurves();
    Matrix m;
    InverseFullRange64(m);
    for (int i = 0; i < 256; ++i) {
        const double l = c.luma[i], u = c.chroma[i] - 128, v = c.chroma[i] - 128;
        int16_t* y = table->entry[i];
        int16_t* cb = table->entry[256 + i];
        int16_t* cr = table->entry[512 + i];
        // The matrix rows run red, green, blue but the entry starts with blue, hence row 2 first.
        y[0] = Trunc16(m[2][0] * l), y[1] = Trunc16(m[1][0] * l), y[2] = Trunc16(m[0][0] * l), y[3] = 16320;
        cb[0] = Trunc16(m[2][1] * u), cb[1] = Trunc16(m[1][1] * u), cb[2] = Trunc16(m[0][1] * u), cb[3] = 0;
        cr[0] = Trunc16(m[2][2] * v), cr[1] = Trunc16(m[1][2] * v), cr[2] = Trunc16(m[0][2] * v), cr[3] = 0;
    }
}

void CFT_MakeYcc422AdjustTable(uint64_t out[1024]) {
    const Curves c = MakeCurves();
    Matrix m;
    InverseFullRange64(m);
    // The studio-range matrix as single-precision values widened.
    const float studio[3][3] = {
        {0.257f, 0.504f, 0.098f}, {-0.148f, -0.291f, 0.439f}, {0.439f, -0.368f, -0.071f}};
    double p[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            double s = 0;
            for (int j = 0; j < 3; ++j)
                s += double(studio[r][j]) * m[j][k];
            p[r][k] = s / 64.0;
        }
    // Only the diagonal is kept, so each component is adjusted from its own sample alone.
    const double a = p[0][0], b = p[1][1], cc = p[2][2];
    for (int i = 0; i < 256; ++i) {
        const uint64_t y = uint64_t(uint32_t(a * c.luma[i] + 16 + 0.5));
        const uint64_t u = uint64_t(uint32_t(b * c.chroma[i] - 128 * b + 128));
        const uint64_t v = uint64_t(uint32_t(cc * c.chroma[i] - 128 * cc + 128));
        // The four fields occupy separate bytes of the upper 32 bits, so entries can be combined
        // without carrying into each other. Each luma value is stored twice, once for either pixel
        // of a pair.
        out[2 * i] = y << 48;
        out[2 * i + 1] = y << 32;
        out[512 + i] = u << 40;
        out[768 + i] = v << 56;
    }
}

} // namespace Rediduduv
