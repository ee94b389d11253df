/*
 * Converts 4:2:0 pictures to 32-bit pixels by adding integer table terms for each sample. The four
 * named variants only choose a byte order and go through CFT_Ycc420plnToPixel32Fixed to Convert,
 * which picks the tables once and then handles pixels inside the CftForEachPairPixel callback.
 */
#include "movie/cft/CftFixed.h"

#include <cstddef>
#include <cstring>

#include "movie/cft/CftLibrary.h"

namespace Rediduduv {

namespace {

int32_t Convert(const CftYcc420Picture* src, const CftPixelPicture* dst, const CftConvParam* param,
                const uint8_t positions[4]) {
    const CftFixedTables& f = CftGetFixedTables();
    // A user table replaces all five term tables together; without one the shared tables serve and
    // alpha is 255.
    const auto* user = static_cast<const CftFixedUserTable*>(param ? param->table : nullptr);
    const int32_t* yTerms = user ? user->y : f.y;
    const int32_t* crRed = user ? user->crToRed : f.crToRed;
    const int32_t* cbGreen = user ? user->cbToGreen : f.cbToGreen;
    const int32_t* crGreen = user ? user->crToGreen : f.crToGreen;
    const int32_t* cbBlue = user ? user->cbToBlue : f.cbToBlue;
    // Byte positions become bit shifts: 3, 0, 1, 2 gives 24, 0, 8, 16. The positions must differ,
    // or the OR below would mix components.
    const uint32_t aShift = 8u * positions[0], rShift = 8u * positions[1], gShift = 8u * positions[2],
                   bShift = 8u * positions[3];
    // Every pixel of a row, the tail past the last whole group of 8 included.
    return CftForEachPairPixel(
        src, dst, [&](int32_t x, int32_t, uint32_t sample, uint32_t u, uint32_t v, uint8_t* d) {
            const int32_t r = crRed[v], g = cbGreen[u] + crGreen[v], b = cbBlue[u];
            // The green terms are subtracted from luma, unlike red and blue, so a user table must
            // hold them with that sign.
            const int32_t luma = yTerms[sample];
            const uint32_t alpha = user ? user->alpha[sample] : 255u;
            // Each clipped value has to fit in 8 bits, or it would spill into a neighbouring
            // component.
            const uint32_t pixel = alpha << aShift | CftClip(f, luma + r) << rShift |
                                   CftClip(f, luma - g) << gShift | CftClip(f, luma + b) << bShift;
            std::memcpy(d + 4 * ptrdiff_t(x), &pixel, 4);
        });
}

} // namespace

int32_t CFT_Ycc420plnToPixel32Fixed(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param, const uint8_t positions[4]) {
    // The named variants pass through here, so this is the name recorded for them too.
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
