// ImageFormat: the pixel format codes images and decoders use, and the row sizes that follow
// from them (bits a pixel column adds to a scanline, pitch of a row).
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

enum ImageFormatCode : uint32_t {
    ImageFormat_None = 0,
    ImageFormat_RGBA8 = 1,
    ImageFormat_BGRA8 = 2,
    ImageFormat_RGB8 = 3,
    ImageFormat_BGR8 = 4,
    ImageFormat_A8 = 9,
    ImageFormat_RGB555 = 21,
    ImageFormat_P8 = 100,
    ImageFormat_L8 = 101,
    ImageFormat_YUV420 = 200,
    ImageFormat_YUVA420 = 201,
};

// Stateless; any thread. Every query masks the code to its base format (low 12 bits).
struct ImageFormat {
    static constexpr uint32_t kBaseMask = 0xFFF;

    // Bits one pixel column adds to a scanline (block formats: block bytes x 8 / 4); 0 unknown.
    static uint32_t GetBitsPerPixel(uint32_t code);
    // Bytes from one row to the next for a row of width pixels.
    static uint64_t GetPitch(uint32_t code, uint32_t width);
    static uint32_t GetPlaneCount(uint32_t code);
};

} // namespace Render
} // namespace Rediduduv
