// 4:2:0 to 32-bit pixels through the fixed-point BT.601 tables, with the byte of each component
// chosen by the caller; an optional user table replaces the terms and adds alpha per Y sample.
#pragma once

#include <cstdint>

#include "movie/cft/CftTypes.h"

namespace Rediduduv {

// positions: the bytes (0..3) receiving alpha, red, green and blue. Returns the row pairs
// converted (height / 2); an odd last row is left untouched.
int32_t CFT_Ycc420plnToPixel32Fixed(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param, const uint8_t positions[4]);
// Memory orders R G B A, B G R A, A R G B and A B G R.
int32_t CFT_Ycc420plnToArgb8888Fixed(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                     const CftConvParam* param);
int32_t CFT_Ycc420plnToArgb8888FixedBgra(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                         const CftConvParam* param);
int32_t CFT_Ycc420plnToArgb8888FixedArgb(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                         const CftConvParam* param);
int32_t CFT_Ycc420plnToArgb8888FixedAbgr(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                         const CftConvParam* param);

} // namespace Rediduduv
