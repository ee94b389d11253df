// ImageFormat: the pixel format codes images and decoders use, and the sizes that follow from
// them (bits a pixel column adds to a scanline, pitch, scanlines, plane and level sizes).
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
    ImageFormat_BC1 = 50,
    ImageFormat_BC2 = 51,
    ImageFormat_BC3 = 52,
    ImageFormat_BC7 = 53,
    ImageFormat_P8 = 100,
    ImageFormat_L8 = 101,
    ImageFormat_YUV420 = 200,
    ImageFormat_YUVA420 = 201,
    // Byte order A, R, G, B; known only to the pixel access routines.
    ImageFormat_ARGB8 = 0x3001,
};

// An image's width and height in pixels.
struct ImageSize {
    uint32_t width = 0, height = 0;

    // Levels of a mip chain for this size: the chain ends when the smaller side reaches 1.
    uint32_t GetMipLevelCount() const;
    bool operator==(const ImageSize& o) const { return width == o.width && height == o.height; }
};

// Stateless; any thread. Every query masks the code to its base format (low 12 bits); the
// tiled variant (bits 12-15 = 0xA) of the block formats counts 32 x 32 tiles.
struct ImageFormat {
    static constexpr uint32_t kBaseMask = 0xFFF;
    static constexpr uint32_t kVariantMask = 0xF000;
    static constexpr uint32_t kVariantTiled = 0xA000;
    // Marks data decoded into a temporary laid out like the target texture.
    static constexpr uint32_t kTempLayoutBit = 0x100000;

    // Bits one pixel column adds to a scanline (block formats: block bytes x 8 / 4); 0 unknown.
    static uint32_t GetBitsPerPixel(uint32_t code);
    // Bytes from one row (or row of blocks) to the next for a row of width pixels.
    static uint64_t GetPitch(uint32_t code, uint32_t width);
    // Bytes a scanline copy moves for width pixels: whole blocks for block formats.
    static uint64_t GetRowBytes(uint32_t code, uint32_t width);
    static uint32_t GetPlaneCount(uint32_t code);
    // Rows of pixels, or of 4 x 4 blocks (32 x 32 tiles in the tiled variant).
    static uint32_t GetScanlineCount(uint32_t code, uint32_t height);
    // Planes 1 and 2 of the YUV codes are half size; every other plane has the full size.
    static ImageSize GetPlaneSize(uint32_t code, ImageSize size, uint32_t planeIndex);
    // Bytes of one level of one plane; a block level holds at least one whole block.
    static uint64_t GetLevelSize(uint32_t code, ImageSize size);
    // Bytes of levelCount consecutive levels starting at size.
    static uint64_t GetMipLevelsSize(uint32_t code, ImageSize size, uint32_t levelCount);

    static bool IsBlockFormat(uint32_t code);
    // The range the texture manager treats as texture-compressed (50-99).
    static bool IsTextureCompressed(uint32_t code) {
        uint32_t base = code & kBaseMask;
        return base >= 50 && base <= 99;
    }
    // Bytes of one block (8 or 16), of one tile in the tiled variant; 0 for other formats.
    static uint32_t GetBlockBytes(uint32_t code);
};

} // namespace Render
} // namespace Rediduduv
