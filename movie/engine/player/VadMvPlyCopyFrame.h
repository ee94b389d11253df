// The engine's picture copies for the player: the next picture converted to 32-bit ARGB, or
// copied as Y, U, V (and alpha) planes, straight into the caller's buffers at the caller's
// pitches. A refused copy leaves the picture in the pool for the next call.
#pragma once

#include <cstdint>

#include "movie/engine/VadMvPly.h"
#include "movie/engine/player/VadMvFrameInfo.h"

namespace Rediduduv {

// 1 when the picture was converted; rows at `pitch` bytes, byte 3 the alpha.
int32_t vadMvPly_CopyFrameARGB8888(VadMvPly* h, uint8_t* buffer, int32_t pitch, uint32_t size,
                                   VadMvFrameInfo* info);
// 1 when the planes were copied.
int32_t vadMvPly_CopyFrameYUV(VadMvPly* h, VadMvYuvBuffers* buffers, VadMvFrameInfo* info);
// The frame record of a picture handed out by the engine (buffer and pitch as given).
void vadMvPly_DescribeFrame(const VadMvPly* h, const VadMvPlyPicture& picture, void* buffer, int32_t pitch,
                            VadMvFrameInfo* info);

} // namespace Rediduduv
