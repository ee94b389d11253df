// What the caller learns of each frame it takes (VadMvFrameInfo), the plane buffers of the YUV
// copy (VadMvYuvBuffers), and the checks that a caller's buffer holds a picture at its pitch.
#pragma once

#include <cstdint>

namespace Rediduduv {

struct VadMvFramePlane {
    uint8_t* pointer;
    int32_t size; // pitch x height
    int32_t pitch, width, height;
};

struct VadMvFrameInfo {
    void* buffer; // the caller's ARGB buffer or Y plane
    int32_t frameNumber; // -1 without a frame
    int32_t width, height;
    int32_t pitch;
    int32_t displayWidth, displayHeight;
    int32_t frameRate1000, frameRateNumerator, frameRateDenominator;
    uint64_t time, timeUnit; // time / unit seconds
    int32_t movieNumber;
    int32_t frameNumberInMovie;
    int32_t userDataFlag;
    int32_t alphaType;
    uint64_t frameValue;
    int32_t planeCount; // the decoded planes, one more with an alpha plane
    VadMvFramePlane planes[4];
    int32_t colourSpace; // selects the second conversion table
    int32_t totalFrames;
    int32_t skippedPictures;
};

// No frame: the colour-space flag, total frames and skipped pictures keep their values.
void vadMvFrameInfo_Clear(VadMvFrameInfo* info);

struct VadMvYuvPlaneBuffer {
    uint8_t* buffer;
    uint32_t size;
    uint32_t pitch;
};

// Y, U, V and alpha.
struct VadMvYuvBuffers {
    VadMvYuvPlaneBuffer planes[4];
};

// Rows are written at the caller's pitch, so a plane of width x height bytes a row fits when the
// pitch holds a row and the buffer reaches the last row's end: pitch x (height - 1) + width.
bool vadMvFrameInfo_PlaneFits(uint64_t rowBytes, uint32_t height, uint32_t pitch, uint64_t size);
// An ARGB picture: 4 bytes a pixel.
bool vadMvFrameInfo_ArgbFits(uint32_t width, uint32_t height, uint32_t pitch, uint64_t size);

} // namespace Rediduduv
