/*
 * Copies the engine's next picture into the caller's memory, as ARGB or as separate planes, and
 * describes it. Both copies keep one order: clear the info, check the engine state, peek, check
 * the buffer sizes, then take the picture from the pool and copy. A refusal before the take leaves
 * the picture for another try; after it, each way out must release the picture. The info describes
 * a frame only when the copy returns 1.
 */
#include "movie/engine/player/VadMvPlyCopyFrame.h"

#include <algorithm>

#include "movie/cft/CftAlphaTables.h"
#include "movie/cft/CftTableArgb.h"
#include "movie/engine/base/VadErr.h"

namespace Rediduduv {

namespace {

bool CopyHandsOut(const VadMvPly* h) {
    // Loaded once, so both comparisons see the same value even if the state changes between them.
    const int32_t state = h->state.load();
    return (state == kVadMvPlyReady || state == kVadMvPlyPlaying) && !vadMvPly_HasError(h);
}

// Two records alternate by the lowest bit of the movie number: movies 0 and 2 share record 0,
// movies 1 and 3 record 1. Until a record is identified, the analysed header stands in.
const HeaderInfo& CopyHeaderOf(const VadMvPly* h, uint32_t movie) {
    return h->records[movie & 1].info.identified ? h->records[movie & 1].info : h->analysed;
}

// The size comes from the caller, since the conversion covers the display size and not the plane's
// own.
CftPlane CftPlaneOf(const VadMvPlyPlane& p, uint32_t width, uint32_t height) {
    return CftPlane{p.data, int32_t(width), int32_t(height), int32_t(p.pitch)};
}

} // namespace

// Doesn't check info, so callers must pass a real one. The plane pointers are the picture's own,
// not copies of the pixels. CheckNextFrame passes a null buffer and pitch 0, as it has no
// destination yet.
void vadMvPly_DescribeFrame(const VadMvPly* h, const VadMvPlyPicture& picture, void* buffer, int32_t pitch,
                            VadMvFrameInfo* info) {
    const VadMvDecodedFrame& f = picture.frame;
    const HeaderInfo& header = CopyHeaderOf(h, picture.movieNumber);
    info->buffer = buffer;
    info->frameNumber = int32_t(f.frameNumber);
    info->width = int32_t(f.width);
    info->height = int32_t(f.height);
    info->pitch = pitch;
    info->displayWidth = int32_t(picture.dispWidth);
    info->displayHeight = int32_t(picture.dispHeight);
    info->frameRate1000 = int32_t(f.frameRate1000);
    info->frameRateNumerator = int32_t(f.rateNumerator);
    info->frameRateDenominator = int32_t(f.rateDenominator);
    info->time = f.time;
    info->timeUnit = f.timeUnit;
    info->movieNumber = int32_t(picture.movieNumber);
    info->frameNumberInMovie = int32_t(f.frameInSection);
    info->userDataFlag = int32_t(f.userDataFlag);
    info->alphaType = header.alphaCount ? header.alpha.alphaType : 0;
    info->frameValue = 0;
    info->planeCount = int32_t(picture.planeCount);
    for (int i = 0; i < 4; ++i) {
        const VadMvPlyPlane& p = picture.planes[i];
        info->planes[i] = VadMvFramePlane{p.data, int32_t(p.size), int32_t(p.pitch), int32_t(p.width),
                                          int32_t(p.height)};
    }
    info->colourSpace = header.video.colorSpace;
    info->totalFrames = header.video.totalFrames;
    info->skippedPictures = int32_t(f.skippedBefore);
}

int32_t vadMvPly_CopyFrameARGB8888(VadMvPly* h, uint8_t* buffer, int32_t pitch, uint32_t size,
                                   VadMvFrameInfo* info) {
    vadMvFrameInfo_Clear(info);
    if (!h || !CopyHandsOut(h))
        return 0;
    if (!buffer || !info) {
        vadMvPly_Warn(h, "E10060100M:NULL pointer is passed into vadMvPly_CopyFrameARGB8888Buffer().", 0);
        return 0;
    }
    VadMvPlyPicture picture;
    if (!vadMvPly_PeekPicture(h, &picture))
        return 0;
    // Rows go out at the caller's pitch: the buffer must reach the last row's end.
    if (pitch <= 0 ||
        !vadMvFrameInfo_ArgbFits(picture.frame.width, picture.frame.height, uint32_t(pitch), size)) {
        // A pitch of 0 or less is refused before the cast to unsigned, where -1 would become
        // 4294967295 and pass as wide enough.
        vadMvPly_Warn(h, "E09012805M:ARGB buffer is too small.", 0);
        return 0;
    }
    // A picture whose alpha plane is still being decoded waits in the pool.
    if (!vadMvPly_GetPicture(h, &picture, true))
        return 0;
    const uint32_t width = picture.frame.width, height = picture.frame.height;
    // Unlike the refusals above, this one comes after the take, so the picture is used up.
    if (picture.hasAlpha && (picture.alpha.width != width || picture.alpha.height != height)) {
        vadMvPly_Warn(h,
                      "E11012101M:The resolutions of alpha stream and video stream should be same in the frame "
                      "format. Use YUV buffers format.",
                      0);
        vadMvPly_ReleasePicture(h, &picture);
        return 0;
    }
    // Must come before the conversion, because info->colourSpace, set here, picks the table below.
    vadMvPly_DescribeFrame(h, picture, buffer, pitch, info);
    // The source planes use the display size, with chroma halved and rounded up: a width of 853
    // gives 427. The destination keeps the full frame size, the one its buffer was checked for.
    const uint32_t w = picture.dispWidth, hh = picture.dispHeight;
    const CftYcc420Picture source{3, CftPlaneOf(picture.planes[0], w, hh),
                                  CftPlaneOf(picture.planes[1], (w + 1) / 2, (hh + 1) / 2),
                                  CftPlaneOf(picture.planes[2], (w + 1) / 2, (hh + 1) / 2)};
    const CftPixelPicture destination{1, CftPlane{buffer, int32_t(width), int32_t(height), pitch}};
    CftConvParam param{};
    if (info->colourSpace)
        CFT_Ycc420plnToArgb8888Table2(&source, &destination, &param);
    else
        CFT_Ycc420plnToArgb8888UserTable(&source, &destination, &param);
    // Alpha goes in last, into pixels the conversion has already written.
    if (picture.hasAlpha) {
        const VadMvAlphaFrame& a = picture.alpha;
        const CftPlane alpha{a.buffer, int32_t(a.width), int32_t(a.height), int32_t(a.pitch)};
        const CftYcc420Picture alphaPicture{1, alpha, {}, {}};
        const CftConvParam plain{};
        CFT_InsertAlphaPlane(&alphaPicture, &destination, &plain);
    }
    vadMvPly_ReleasePicture(h, &picture);
    return 1;
}

int32_t vadMvPly_CopyFrameYUV(VadMvPly* h, VadMvYuvBuffers* buffers, VadMvFrameInfo* info) {
    vadMvFrameInfo_Clear(info);
    if (!h || !buffers || !info || !CopyHandsOut(h))
        return 0;
    VadMvPlyPicture picture;
    if (!vadMvPly_PeekPicture(h, &picture))
        return 0;
    const HeaderInfo& header = CopyHeaderOf(h, picture.movieNumber);
    const uint32_t w = picture.dispWidth;
    const uint32_t codedHeight = header.video.height > 0 ? uint32_t(header.video.height) : picture.frame.height;
    const uint32_t cw = (w + 1) / 2, ch = (codedHeight + 1) / 2;
    VadMvYuvPlaneBuffer& a = buffers->planes[3];
    const bool alphaStream = h->alpha != nullptr;
    // A null alpha buffer is allowed and skips the alpha copy. A given one is checked against the
    // header's alpha size while the picture can still stay in the pool.
    if (alphaStream && a.buffer &&
        !vadMvFrameInfo_PlaneFits(uint32_t(header.alpha.width), uint32_t(header.alpha.height), a.pitch, a.size)) {
        vadMvPly_Warn(h, "E09012804M:Yuv buffers is too small.", 0);
        return 0;
    }
    const VadMvYuvPlaneBuffer* p = buffers->planes;
    if (!p[0].buffer || !p[1].buffer || !p[2].buffer ||
        !vadMvFrameInfo_PlaneFits(w, codedHeight, p[0].pitch, p[0].size) ||
        !vadMvFrameInfo_PlaneFits(cw, ch, p[1].pitch, p[1].size) ||
        !vadMvFrameInfo_PlaneFits(cw, ch, p[2].pitch, p[2].size)) {
        vadMvPly_Warn(h, "E09012801M:Yuv buffers is too small.", 0);
        return 0;
    }
    // A picture whose alpha plane is still being decoded waits in the pool.
    if (!vadMvPly_GetPicture(h, &picture, true))
        return 0;
    // The smaller height keeps the copy within the rows checked above: with 1080 in the header and
    // 1088 decoded, 1080 go out.
    VadMvPlaneBuffers out{p[0].buffer, w,           std::min(codedHeight, picture.frame.height),
                          p[0].pitch,  p[1].buffer, p[1].pitch,
                          p[2].buffer, p[2].pitch};
    if (vadVdec_CopyFrameToBuffers(h->video, &out, &picture.frame) != 1) {
        vadMvPly_Report(h, "E08082101M:Cannot copy the video frame buffer to user's buffer.", 0);
        vadMvPly_ReleasePicture(h, &picture);
        return 0;
    }
    if (picture.hasAlpha && a.buffer) {
        VadMvPlaneBuffer alpha{a.buffer, picture.alpha.width, picture.alpha.height, a.pitch};
        // The engine reports a failed alpha copy.
        if (vadMvPly_CopyAlphaFrame(h, &alpha, &picture.alpha) != 1) {
            // Y, U and V are already in the caller's buffers by now, yet the call fails as a whole
            // and info stays cleared.
            vadMvPly_ReleasePicture(h, &picture);
            return 0;
        }
    }
    // Changes the caller's own struct: the emptied fourth plane shows that no alpha was written,
    // whatever buffer was passed in.
    if (!alphaStream)
        a = VadMvYuvPlaneBuffer{nullptr, 0, 0};
    vadMvPly_DescribeFrame(h, picture, p[0].buffer, int32_t(p[0].pitch), info);
    vadMvPly_ReleasePicture(h, &picture);
    return 1;
}

} // namespace Rediduduv
