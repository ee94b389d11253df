// The colour-conversion library's frame: processor feature flags, the running converter's name,
// the one-sample switch, initialisation, and the fixed-point and pair tables the one-pixel
// members read. Tables are built once, on first use or by CFT_Initialize, whichever comes first;
// after that every thread reads them without locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movie/cft/CftTypes.h"

namespace Rediduduv {

// Fixed-point BT.601 terms in 1/1048576ths; the Y terms carry the rounding half and the offset
// of 256 into the clip table.
struct CftFixedTables {
    int32_t y[256];
    int32_t crToRed[256];
    int32_t cbToGreen[256];
    int32_t crToGreen[256];
    int32_t cbToBlue[256];
    uint8_t clip[768];
};

// One-pixel lookups: an ARGB pixel is blue[Y][Cb] | green[Y][greenIndex[Cb][Cr]] | red[Y][Cr] |
// 0xFF000000 (bytes blue, green, red, alpha in memory).
struct CftPairTables {
    uint8_t blue[256][256];        // [Y][Cb]
    uint16_t greenIndex[256][256]; // [Cb][Cr], the chroma part of green in half steps + 308
    uint16_t green[256][1024];     // [Y][green index], shifted left by 8
    uint32_t red[256][256];        // [Y][Cr], shifted left by 16
};

int32_t CFT_IsSse2Available();
int32_t CFT_IsSseAvailable();
int32_t CFT_IsMmxAvailable();

void CFT_SetCurrentFunctionName(const char* name);
const char* CFT_GetCurrentFunctionName();

int32_t CFT_SetOneSampleMode(int32_t mode);
int32_t CFT_GetOneSampleMode();

void CFT_Initialize();
void CFT_InitNoop();
void CFT_InitBt601Tables();
// The banner CFT_Initialize stored (null before it ran).
const char* CFT_GetVersionText();
// Two entry points kept for callers that link them; they do nothing.
void CFT_Reserved();
int32_t CFT_ReservedZero();

// The tables, built on first use.
const CftFixedTables& CftGetFixedTables();
const CftPairTables& CftGetPairTables();

// A fixed-point sum shifted down to a clip index, met at both ends: indices below 0 clip to 0,
// above 767 to 255.
inline uint32_t CftClip(const CftFixedTables& t, int32_t sum) {
    int32_t i = sum >> 20;
    return i < 0 ? 0u : (i > 767 ? 255u : t.clip[i]);
}

// Calls fn(x, row, luma, cb, cr, out) for every pixel of the picture's whole row pairs, with its
// nearest chroma samples and the start of its destination row; an odd last row is left alone.
// Returns the pairs.
template <typename Fn>
int32_t CftForEachPairPixel(const CftYcc420Picture* src, const CftPixelPicture* dst, Fn&& fn) {
    const int32_t width = dst->pixels.width, pairs = dst->pixels.height / 2;
    const uint8_t* y = src->y.data;
    const uint8_t* cb = src->cb.data;
    const uint8_t* cr = src->cr.data;
    uint8_t* out = dst->pixels.data;
    for (int32_t pair = 0; pair < pairs; ++pair) {
        for (int32_t row = 0; row < 2; ++row) {
            const uint8_t* luma = y + ptrdiff_t(row) * src->y.pitch;
            uint8_t* d = out + ptrdiff_t(row) * dst->pixels.pitch;
            for (int32_t x = 0; x < width; ++x)
                fn(x, row, uint32_t(luma[x]), uint32_t(cb[x / 2]), uint32_t(cr[x / 2]), d);
        }
        y += 2 * ptrdiff_t(src->y.pitch);
        cb += src->cb.pitch;
        cr += src->cr.pitch;
        out += 2 * ptrdiff_t(dst->pixels.pitch);
    }
    return pairs;
}

inline uint32_t CftPairArgb(const CftPairTables& t, uint32_t y, uint32_t cb, uint32_t cr) {
    return uint32_t(t.blue[y][cb]) | uint32_t(t.green[y][t.greenIndex[cb][cr]]) | t.red[y][cr] | 0xFF000000u;
}

} // namespace Rediduduv
