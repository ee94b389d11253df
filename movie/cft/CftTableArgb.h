// Table-driven 4:2:0 to 32-bit conversion, the road every video frame takes: each output byte
// is the clamped sum of a Y, a Cb and a Cr table entry, so the table sets the matrix, the ranges
// and the byte order. Entry points pick an SSE, an MMX or a one-pixel member.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movie/cft/CftTypes.h"

namespace Rediduduv {

// Studio-range BT.601 to full-range BGRA (the default), and full-range BT.601 (still images).
const CftConvTable& CftGetDefaultTable();
const CftConvTable& CftGetSecondTable();

// Whether the SIMD members may run: every pointer 16-byte aligned, height a multiple of 4, width
// a multiple of 16 and |pitch| at least bytesPerPixel x width rounded up to 16.
bool CFT_IsSimdConvertible(const CftYcc420Picture* src, const CftPixelPicture* dst,
                           int32_t bytesPerPixel = 4);

void CFT_Ycc420plnToArgb8888UserTable(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam* param);
void CFT_Ycc420plnToArgb8888Table2(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                   const CftConvParam* param);
// Even source rows fill the upper rows of the destination, odd ones the rows after them.
void CFT_Ycc420plnToArgb8888UserTableFieldSplit(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                                const CftConvParam* param);

// partner: bytes from a destination row pair's upper row to its lower row; pairStep: bytes from
// one pair to the next.
void CFT_Ycc420plnToArgb8888UserTableDispatch(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                              const CftConvTable* table, ptrdiff_t partner,
                                              ptrdiff_t pairStep);
void CFT_Ycc420plnToArgb8888UserTableFieldSplitDispatch(const CftYcc420Picture* src,
                                                        const CftPixelPicture* dst, const CftConvTable* table,
                                                        ptrdiff_t partner, ptrdiff_t pairStep);

// The members. Source planes by pointer and pitch; the destination's size is the picture's.
struct CftArgbJob {
    const uint8_t* y;
    int32_t yPitch;
    const uint8_t* cb;
    int32_t cbPitch;
    const uint8_t* cr;
    int32_t crPitch;
    uint8_t* dst;
    int32_t width, height;
    const CftConvTable* table;
    ptrdiff_t partner, pairStep;
};
void cft_c_Ycc420plnToArgb8888UserTable(const CftArgbJob& job);
void cft_sse_Ycc420plnToArgb8888UserTable(const CftArgbJob& job);
void cft_mmx_Ycc420plnToArgb8888UserTable(const CftArgbJob& job);

} // namespace Rediduduv
