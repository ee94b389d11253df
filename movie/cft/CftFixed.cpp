#include "movie/cft/CftFixed.h"

#include <cstddef>
#include <cstring>

#include "movie/cft/CftLibrary.h"

namespace Rediduduv {

namespace {

int32_t Convert(const CftYcc420Picture* src, const CftPixelPicture* dst, const CftConvParam* param,
                const uint8_t positions[4]) {
    const CftFixedTables& f = CftGetFixedTables();
    const auto* user = static_cast<const CftFixedUserTable*>(param ? param->table : nullptr);
    const int32_t* yTerms = user ? user->y : f.y;
    const int32_t* crRed = user ? user->crToRed : f.crToRed;
    const int32_t* cbGreen = user ? user->cbToGreen : f.cbToGreen;
    const int32_t* crGreen = user ? user->crToGreen : f.crToGreen;
    const int32_t* cbBlue = user ? user->cbToBlue : f.cbToBlue;
    const uint32_t aShift = 8u * positions[0], rShift = 8u * positions[1], gShift = 8u * positions[2],
                   bShift = 8u * positions[3];
    const int32_t width = dst->pixels.width, pairs = dst->pixels.height / 2;
    const uint8_t* y = src->y.data;
    const uint8_t* cb = src->cb.data;
    const uint8_t* cr = src->cr.data;
    uint8_t* out = dst->pixels.data;
    for (int32_t pair = 0; pair < pairs; ++pair) {
        for (int32_t row = 0; row < 2; ++row) {
            const uint8_t* ys = y + ptrdiff_t(row) * src->y.pitch;
            uint8_t* d = out + ptrdiff_t(row) * dst->pixels.pitch;
            // Every pixel of the row, the tail past the last whole group of 8 included.
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t u = cb[x / 2], v = cr[x / 2];
                const int32_t r = crRed[v], g = cbGreen[u] + crGreen[v], b = cbBlue[u];
                const uint32_t sample = ys[x];
                const int32_t luma = yTerms[sample];
                const uint32_t alpha = user ? user->alpha[sample] : 255u;
                const uint32_t pixel = alpha << aShift | CftClip(f, luma + r) << rShift |
                                       CftClip(f, luma - g) << gShift | CftClip(f, luma + b) << bShift;
                std::memcpy(d + 4 * ptrdiff_t(x), &pixel, 4);
            }
        }
        y += 2 * ptrdiff_t(src->y.pitch);
        cb += src->cb.pitch;
        cr += src->cr.pitch;
        out += 2 * ptrdiff_t(dst->pixels.pitch);
    }
    return pairs;
}

} // namespace

int32_t CFT_Ycc420plnToPixel32Fixed(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param, const uint8_t positions[4]) {
    CFT_SetCurrentFunctionName("CFT_Ycc420plnToPixel32Fixed");
    return Convert(src, dst, param, positions);
}

int32_t CFT_Ycc420plnToArgb8888Fixed(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                     const CftConvParam* param) {
    static const uint8_t kPositions[4] = {3, 0, 1, 2};
    return CFT_Ycc420plnToPixel32Fixed(src, dst, param, kPositions);
}

int32_t CFT_Ycc420plnToArgb8888FixedBgra(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                         const CftConvParam* param) {
    static const uint8_t kPositions[4] = {3, 2, 1, 0};
    return CFT_Ycc420plnToPixel32Fixed(src, dst, param, kPositions);
}

int32_t CFT_Ycc420plnToArgb8888FixedArgb(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                         const CftConvParam* param) {
    static const uint8_t kPositions[4] = {0, 1, 2, 3};
    return CFT_Ycc420plnToPixel32Fixed(src, dst, param, kPositions);
}

int32_t CFT_Ycc420plnToArgb8888FixedAbgr(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                         const CftConvParam* param) {
    static const uint8_t kPositions[4] = {0, 3, 2, 1};
    return CFT_Ycc420plnToPixel32Fixed(src, dst, param, kPositions);
}

} // namespace Rediduduv
