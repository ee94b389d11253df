// 4:2:0 conversion that treats chroma as the picture was coded: interlaced (each field with its
// own chroma rows) or progressive, chroma interpolated between samples (2smp) or taken from the
// nearest (1smp), to 32-bit ARGB, 24-bit RGB and packed 4:2:2 (two pixels per 32-bit word).
// Entry points pick an SSE member (default-table sums) or a one-pixel member (pair tables); the
// two may differ by one step in a component.
#pragma once

#include <cstdint>

#include "movie/cft/CftTypes.h"

namespace Rediduduv {

void CFT_Ycc420plnToArgb8888Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param);
void CFT_Ycc420plnToRgb888Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                  const CftConvParam* param);
void CFT_Ycc420plnToArgb8888Prg(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                const CftConvParam* param);
void CFT_Ycc420plnToRgb888Prg(const CftYcc420Picture* src, const CftPixelPicture* dst,
                              const CftConvParam* param);
void CFT_Ycc420plnToYcc422pix2Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam* param);
void CFT_Ycc420plnToArgb8888Int1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param);
void CFT_Ycc420plnToArgb8888Prg1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param);
void CFT_Ycc420plnToYcc422pix2Int1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam* param);
// Nearest chroma through the pair tables; exactly `width` pixels a row.
void CFT_Ycc420plnToRgb888(const CftYcc420Picture* src, const CftPixelPicture* dst, const void* ignored);

// The members, by name; entry points choose between them.
#define RD_CFT_INTERP_MEMBERS(X)                                                                             \
    X(Argb8888Int2smp)                                                                                       \
    X(Rgb888Int2smp)                                                                                         \
    X(Argb8888Prg) X(Rgb888Prg) X(Ycc422pix2Int2smp) X(Argb8888Int1smp) X(Argb8888Prg1smp)                   \
        X(Ycc422pix2Int1smp)
#define RD_CFT_DECLARE_MEMBER(name)                                                                          \
    void cft_c_Ycc420plnTo##name(const CftYcc420Picture* src, const CftPixelPicture* dst,                    \
                                 const CftConvParam* param);                                                 \
    void cft_sse_Ycc420plnTo##name(const CftYcc420Picture* src, const CftPixelPicture* dst,                  \
                                   const CftConvParam* param);
RD_CFT_INTERP_MEMBERS(RD_CFT_DECLARE_MEMBER)
#undef RD_CFT_DECLARE_MEMBER

// The work area the SSE members of the interpolating modes need past the aligned work pointer.
inline size_t CftInterpWorkBytes(int32_t width) {
    return 12 * size_t((width + 15) / 16 * 16) + 32;
}

} // namespace Rediduduv
