/*
 * Resets a frame description to its no-frame state and checks whether a caller's buffer can hold a
 * plane or an ARGB picture.
 */
#include "movie/engine/player/VadMvFrameInfo.h"

#include <cstring>

namespace Rediduduv {

void vadMvFrameInfo_Clear(VadMvFrameInfo* info) {
    if (!info)
        return;
    info->buffer = nullptr;
    info->frameNumber = -1;
    info->width = info->height = 0;
    info->displayWidth = info->displayHeight = 0;
    info->frameRate1000 = info->frameRateNumerator = 0;
    info->frameRateDenominator = 1;
    info->time = 0;
    info->timeUnit = 1;
    info->movieNumber = 0;
    info->frameNumberInMovie = -1;
    info->userDataFlag = 0;
    info->alphaType = 0;
    info->planeCount = 0;
    std::memset(info->planes, 0, sizeof info->planes);
}

bool vadMvFrameInfo_PlaneFits(uint64_t rowBytes, uint32_t height, uint32_t pitch, uint64_t size) {
    if (height == 0 || rowBytes == 0)
        return true;
    // The last row needs no padding: 4 rows of 100 bytes at pitch 128 take 128 x 3 + 100 = 484
    // bytes, not 512.
    return pitch >= rowBytes && size >= uint64_t(pitch) * (height - 1) + rowBytes;
}

bool vadMvFrameInfo_ArgbFits(uint32_t width, uint32_t height, uint32_t pitch, uint64_t size) {
    // Widened before the times 4, so a huge width can't wrap.
    return vadMvFrameInfo_PlaneFits(uint64_t(width) * 4, height, pitch, size);
}

} // namespace Rediduduv
