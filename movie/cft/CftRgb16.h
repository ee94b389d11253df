// 4:2:0 to 16-bit RGB555 and RGB565 pixels, plain or with a 2 x 2 ordered dither, through
// packing tables that clip, reduce and place a component in one lookup.
#pragma once

#include <cstdint>

#include "movie/cft/CftTypes.h"

namespace Rediduduv {

// 768 entries indexed by a fixed-point sum shifted down by 20: a component of `bits` bits at
// `shift`, plain or for dither phase 0..3 (upper-even, upper-odd, lower-even, lower-odd pixel).
void CFT_MakePackTable(int32_t* table, int32_t bits, int32_t shift);
void CFT_MakeDitherPackTable(int32_t* table, int32_t bits, int32_t shift, int32_t phase);

void CFT_InitRgb555Tables();
void CFT_InitRgb565Tables();

// Each returns the row pairs converted (height / 2); an odd last row is left untouched.
int32_t CFT_Ycc420plnToRgb555(const CftYcc420Picture* src, const CftPixelPicture* dst, const void* ignored);
int32_t CFT_Ycc420plnToRgb555WithDither(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const void* ignored);
int32_t CFT_Ycc420plnToRgb565(const CftYcc420Picture* src, const CftPixelPicture* dst, const void* ignored);
int32_t CFT_Ycc420plnToRgb565WithDither(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const void* ignored);

} // namespace Rediduduv
