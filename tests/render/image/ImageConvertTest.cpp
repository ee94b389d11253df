// Conversion between formats (the converter table against hand-computed pixels), mips of flat
// and checkered planes at every level, block rows, and resizing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "render/image/ResizeImage.h"
#include "render/image/ScanlineConverter.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// One row of the converter table: the two format codes, the source bytes and the bytes expected
// from them. The lengths of in and out differ when the formats have different pixel sizes.
struct ConvertCase {
    uint32_t source, destination;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

// Most rows just reorder, drop or add bytes. The grey ones average with integer division: 10 + 20
// + 31 = 61 gives 20, and 0 + 3 + 255 = 258 gives 86. In the row from 21 the pixels are
// little-endian 16-bit values: 0x7FFF has 31 in each 5-bit channel and gives 255, while 0x0421 has
// 1 in each and gives 8.
TEST(ScanlineConverter, EveryTableRowAgainstHandComputedPixels) {
    // Two source pixels each: the second shows the step through the row.
    const ConvertCase cases[] = {
        {1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {1, 3, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
        {1, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 7, 6, 5}},
        {1, 9, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 8}},
        {2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {2, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
        {2, 3, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 7, 6, 5}},
        {2, 9, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 8}},
        {3, 2, {1, 2, 3, 5, 6, 7}, {3, 2, 1, 255, 7, 6, 5, 255}},
        {3, 1, {1, 2, 3, 5, 6, 7}, {1, 2, 3, 255, 5, 6, 7, 255}},
        {3, 9, {10, 20, 31, 0, 3, 255}, {20, 86}},
        {3, 4, {1, 2, 3, 5, 6, 7}, {3, 2, 1, 7, 6, 5}},
        {4, 2, {1, 2, 3, 5, 6, 7}, {1, 2, 3, 255, 5, 6, 7, 255}},
        {4, 1, {1, 2, 3, 5, 6, 7}, {3, 2, 1, 255, 7, 6, 5, 255}},
        {4, 9, {10, 20, 31, 1, 1, 1}, {20, 1}},
        {4, 3, {1, 2, 3, 5, 6, 7}, {3, 2, 1, 7, 6, 5}},
        {9, 2, {7, 200}, {255, 255, 255, 7, 255, 255, 255, 200}},
        {9, 1, {7, 200}, {255, 255, 255, 7, 255, 255, 255, 200}},
        {9, 4, {7, 200}, {7, 7, 7, 200, 200, 200}},
        {9, 3, {7, 200}, {7, 7, 7, 200, 200, 200}},
        {21, 1, {0xFF, 0x7F, 0x21, 0x04}, {255, 255, 255, 255, 8, 8, 8, 255}},
        {101, 4, {9, 250}, {9, 9, 9, 250, 250, 250}},
        {101, 1, {9, 250}, {9, 9, 9, 255, 250, 250, 250, 255}},
        {101, 3, {9, 250}, {9, 9, 9, 250, 250, 250}},
        {101, 2, {9, 250}, {9, 9, 9, 255, 250, 250, 250, 255}},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.destination);
        // The destination code comes first, the reverse of the order in the table above.
        ScanlineConverter converter = GetScanlineConverter(c.destination, c.source);
        ASSERT_NE(converter, nullptr);
        // Four bytes beyond the expected row hold a marker, so a converter that writes too far
        // changes the first of them.
        std::vector<uint8_t> out(c.out.size() + 4, 0xAB);
        // The length is that of the source row in bytes, not a number of pixels.
        converter(out.data(), c.in.data(), c.in.size(), nullptr, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(c.out.size())), c.out);
        EXPECT_EQ(out[c.out.size()], 0xAB) << "wrote past the row";
    }
}

TEST(ScanlineConverter, PaletteRowsAndIndexesBeyondThePalette) {
    Ptr<ImagePalette> palette = AdoptRef(ImagePalette::Create(2, true));
    ASSERT_TRUE(palette);
    // The colour value reads alpha, red, green, blue from the top byte down: 0x80102030 has alpha
    // 0x80, red 0x10, green 0x20 and blue 0x30.
    palette->colours[0] = Color(0x80102030u);
    palette->colours[1] = Color(0xFF405060u);
    const uint8_t in[3] = {1, 0, 200}; // 200 lies beyond the two colours
    // The input indexes are 1, 0 and 200, so each expected row starts with the second colour,
    // continues with the first and ends in zero bytes, alpha included, for the index outside the
    // palette.
    struct Case {
        uint32_t destination;
        std::vector<uint8_t> out;
    } cases[] = {
        {2, {0x60, 0x50, 0x40, 0xFF, 0x30, 0x20, 0x10, 0x80, 0, 0, 0, 0}},
        {1, {0x40, 0x50, 0x60, 0xFF, 0x10, 0x20, 0x30, 0x80, 0, 0, 0, 0}},
        {4, {0x60, 0x50, 0x40, 0x30, 0x20, 0x10, 0, 0, 0}},
        {3, {0x40, 0x50, 0x60, 0x10, 0x20, 0x30, 0, 0, 0}},
        {9, {0xFF, 0x80, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        ScanlineConverter converter = GetScanlineConverter(c.destination, ImageFormat_P8);
        ASSERT_NE(converter, nullptr);
        std::vector<uint8_t> out(c.out.size(), 0xAB);
        converter(out.data(), in, 3, palette.Get(), nullptr);
        EXPECT_EQ(out, c.out);
    }
    // Without alpha the alpha row is the grey of the colour.
    palette->hasAlpha = false;
    uint8_t grey[2];
    ConvertPaletteToAlpha(grey, in, 2, palette.Get(), nullptr);
    // The two grey values are 240 / 3 = 80 and 96 / 3 = 32. Only the first two indexes are
    // converted.
    EXPECT_EQ(grey[0], (0x40 + 0x50 + 0x60) / 3);
    EXPECT_EQ(grey[1], (0x10 + 0x20 + 0x30) / 3);
}

TEST(ScanlineConverter, TableLookups) {
    // Equal codes on both sides need no conversion and get the plain copy.
    EXPECT_EQ(GetScanlineConverter(3, 3), CopyScanline);
    EXPECT_EQ(GetScanlineConverter(1, 4), ConvertAddAlphaSwapRB);
    EXPECT_EQ(GetScanlineConverter(4, 1), ConvertDropAlphaSwapRB);
    // The layout bit is ignored by the lookup, so this finds the same converter as destination 1
    // and source 3.
    EXPECT_EQ(GetScanlineConverter(1 | ImageFormat::kTempLayoutBit, 3), ConvertAddAlpha);
    // No row: the caller is told, rather than handed a copy of a row of another size.
    EXPECT_EQ(GetScanlineConverter(21, 9), nullptr);
    uint8_t in[4] = {0xFF, 0x7F, 1, 2}, out[4] = {};
    // Two source bytes are one pixel, which fills the four bytes of out; the 1 and 2 after them
    // are not part of the row.
    ConvertRGB555ToBGRA(out, in, 2, nullptr, nullptr);
    EXPECT_EQ(out[0], 255);
    uint8_t texel[8] = {1, 2, 3, 99, 4, 5, 6, 99}, rgb[6];
    // Here the length 6 matches the output row: two texels of four bytes give two RGB pixels, and
    // the fourth byte of each, 99, is dropped.
    ConvertTextureToRGB(rgb, texel, 6, nullptr, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Every level of a chain generated from level 0, as a texture refill does.
void GenerateChain(RawImage* image) {
    const ImageData& data = image->GetImageData();
    ImagePlane prev;
    data.GetPlane(0, &prev);
    // Each level is made from the one just above it, so an error in one level carries down the
    // chain. A failed ASSERT returns from this helper only, and the calling test goes on.
    for (uint32_t l = 1; l < data.levelCount; ++l) {
        ImagePlane d;
        ASSERT_TRUE(data.GetPlane(l, &d));
        ImagePlane::GenerateMipLevel(&d, prev, uint32_t(data.format));
        prev = d;
    }
}

TEST(MipFilter, FlatPlanesKeepTheirValueAtEveryLevel) {
    for (uint32_t code : {uint32_t(ImageFormat_RGBA8), uint32_t(ImageFormat_A8)}) {
        for (uint8_t value : {uint8_t(255), uint8_t(0), uint8_t(77)}) {
            // The flat sizes make one side reach 1 before the other, so the filter also has to
            // work along a single axis.
            for (ImageSize size : {ImageSize{16, 16}, ImageSize{16, 2}, ImageSize{2, 16}}) {
                SCOPED_TRACE(testing::Message() << "code " << code << " value " << int(value) << " "
                                                << size.width << "x" << size.height);
                uint32_t levels = ImageSize{size.width, size.height}.GetMipLevelCount();
                // Five levels take 2 x 16 through 1 x 8, 1 x 4 and 1 x 2 to 1 x 1.
                if (size.width < size.height) // tall chains stop at width 1; make them run down
                    levels = 5;
                Ptr<RawImage> image = AdoptRef(RawImage::Create(code, levels, size, 0, nullptr, nullptr));
                ASSERT_TRUE(image);
                ImagePlane& p = image->GetImageData().planes[0];
                // The whole chain is first filled with 0x5A, which is 90 and none of the tested
                // values, and then level 0 alone gets the value. A level left unwritten, or one
                // filtered from bytes outside its source, shows up as a wrong byte.
                memset(p.data, 0x5A, size_t(p.dataSize));
                memset(p.data, value, size_t(ImageFormat::GetLevelSize(code, size)));
                GenerateChain(image.Get());
                for (uint32_t l = 1; l < levels; ++l) {
                    ImagePlane d;
                    image->GetImageData().GetPlane(l, &d);
                    // Counts the bytes of this level alone, so the check stops before the next
                    // one.
                    uint64_t n = ImageFormat::GetLevelSize(code, ImageSize{d.width, d.height});
                    for (uint64_t i = 0; i < n; ++i)
                        ASSERT_EQ(d.data[i], value) << "level " << l << " byte " << i;
                }
            }
        }
    }
}

TEST(MipFilter, CheckersAverageToTheMiddle) {
    // A one-pixel checker of 0 and 255 is 127 at level 1 and stays 127 below it.
    Ptr<RawImage> image =
        AdoptRef(RawImage::Create(ImageFormat_BGRA8, 4, ImageSize{8, 8}, 0, nullptr, nullptr));
    ASSERT_TRUE(image);
    ImagePlane& p = image->GetImageData().planes[0];
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            memset(p.data + y * p.pitch + x * 4, ((x + y) & 1) ? 255 : 0, 4);
    GenerateChain(image.Get());
    // Each 2 x 2 group holds two pixels of 0 and two of 255: 510 / 4 is 127.5, cut to 127. Further
    // levels average equal values and stay there.
    for (uint32_t l = 1; l < 4; ++l) {
        ImagePlane d;
        image->GetImageData().GetPlane(l, &d);
        for (uint32_t i = 0; i < d.width * d.height * 4; ++i)
            ASSERT_EQ(d.data[i], 127) << "level " << l << " byte " << i;
    }
    // One axis: 0, 255, 0, 255 filtered to two pixels gives 127 twice.
    uint8_t row[4] = {0, 255, 0, 255}, half[2] = {1, 1};
    // The plane fields are width, height, pitch, data size and data. With a height of 1 there is
    // no second row to average, and each output pixel is (0 + 255) / 2 = 127.
    ImagePlane src{4, 1, 4, 4, row}, dst{2, 1, 2, 2, half};
    ImagePlane::GenerateMipLevel(&dst, src, ImageFormat_A8);
    EXPECT_EQ(half[0], 127);
    EXPECT_EQ(half[1], 127);
    // Formats the filter does not handle are left alone.
    uint8_t rgb[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, out[4] = {1, 2, 3, 4};
    // A 2 x 2 source of three-byte pixels. The output must keep its old 1 instead of becoming 9.
    ImagePlane rs{2, 2, 6, 12, rgb}, rd{1, 1, 4, 4, out};
    ImagePlane::GenerateMipLevel(&rd, rs, ImageFormat_RGB8);
    EXPECT_EQ(out[0], 1);
}

TEST(ImageConvert, BlockRowsOfOddWidthsAreCopiedWhole) {
    // A 6 x 6 BC1 image: two blocks per row, two block rows; every byte must arrive.
    Ptr<RawImage> source =
        AdoptRef(RawImage::Create(ImageFormat_BC1, 2, ImageSize{6, 6}, 0, nullptr, nullptr));
    Ptr<RawImage> target =
        AdoptRef(RawImage::Create(ImageFormat_BC1, 2, ImageSize{6, 6}, 0, nullptr, nullptr));
    ASSERT_TRUE(source && target);
    ImagePlane& s = source->GetImageData().planes[0];
    // Values start at 1, so no byte of this small image is 0 and each one differs from the cleared
    // target until it is copied. Level 0 alone takes 2 x 2 blocks of 8 bytes, 32 in all; rounding
    // 6 / 4 down would lose half of each block row.
    for (uint64_t i = 0; i < s.dataSize; ++i)
        s.data[i] = uint8_t(i + 1);
    memset(target->GetImageData().planes[0].data, 0, size_t(target->GetImageData().planes[0].dataSize));
    ImageData destination;
    // The record describes the target's own memory, so Decode writes straight into the plane
    // compared below.
    ASSERT_TRUE(target->GetImageData(&destination));
    ASSERT_TRUE(source->Decode(&destination, CopyScanline, nullptr));
    EXPECT_EQ(memcmp(s.data, target->GetImageData().planes[0].data, size_t(s.dataSize)), 0);
}

TEST(ImageConvert, WholeImagesConvertLevelByLevel) {
    Ptr<RawImage> source =
        AdoptRef(RawImage::Create(ImageFormat_RGB8, 2, ImageSize{3, 2}, 0, nullptr, nullptr));
    Ptr<RawImage> target =
        AdoptRef(RawImage::Create(ImageFormat_BGRA8, 2, ImageSize{3, 2}, 0, nullptr, nullptr));
    ASSERT_TRUE(source && target);
    ImagePlane& s = source->GetImageData().planes[0];
    // Each byte holds its own offset, so an expected value names the source byte it came from. A
    // row of three RGB pixels has 9 bytes, padded to 12, and the padding is numbered too.
    for (uint64_t i = 0; i < s.dataSize; ++i)
        s.data[i] = uint8_t(i);
    ImageData::ConvertFrom(&target->GetImageData(), source->GetImageData(),
                           GetScanlineConverter(ImageFormat_BGRA8, ImageFormat_RGB8), nullptr);
    const uint8_t* t = target->GetImageData().planes[0].data;
    // Level 0 row 1 pixel 2: source bytes 12 + 6 .. 12 + 8.
    EXPECT_EQ(t[12 + 8], 20);
    EXPECT_EQ(t[12 + 8 + 1], 19);
    EXPECT_EQ(t[12 + 8 + 2], 18);
    EXPECT_EQ(t[12 + 8 + 3], 255);
    // Level 1 (1 x 1) follows level 0 in both chains.
    EXPECT_EQ(t[24], 26);
    EXPECT_EQ(t[26], 24);
}

TEST(ResizeImage, ResamplesEveryKind) {
    // Upscaling a flat image keeps it flat, for every kind.
    for (int kind : {1, 2, 3, 4}) {
        // Bytes per destination pixel: 3 for kind 1, 1 for kind 4 and 4 for the others. Kind 3
        // differs on the source side, reading three bytes and writing four.
        uint32_t size = kind == 1 ? 3 : kind == 4 ? 1 : 4;
        uint32_t sourceSize = kind == 3 ? 3 : size;
        std::vector<uint8_t> src(2 * 2 * sourceSize, 90), dst(5 * 3 * size, 0);
        ResizeImage(dst.data(), 5, 3, 5 * size, src.data(), 2, 2, 2 * sourceSize, kind);
        // For kind 3 each fourth byte is the added alpha, 255; the other bytes must keep the flat
        // 90.
        for (size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], kind == 3 && i % 4 == 3 ? 255 : 90) << "kind " << kind << " byte " << i;
    }
    // Downscaling 4 -> 2 of a ramp picks the middle of each pair.
    uint8_t ramp[4] = {0, 100, 200, 250}, two[2] = {};
    ResizeImage(two, 2, 1, 2, ramp, 4, 1, 4, ResizeKind_Gray);
    // The first output centre falls at source position 0.5 x 2 - 0.5 = 0.5, halfway between 0 and
    // 100; the second falls halfway between 200 and 250, giving 225.
    EXPECT_EQ(two[0], 50);
    EXPECT_EQ(two[1], 225);
    // Kind 0 and empty sides do nothing.
    uint8_t untouched[4] = {7, 7, 7, 7};
    ResizeImage(untouched, 2, 2, 2, ramp, 2, 2, 2, 0);
    // A destination width of 0 must return before any scale is worked out or any pixel written.
    ResizeImage(untouched, 0, 2, 2, ramp, 2, 2, 2, ResizeKind_Gray);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(GetResizeKind(ImageFormat_BGRA8), ResizeKind_RGBA);
    EXPECT_EQ(GetResizeKind(ImageFormat_BGR8), ResizeKind_RGB);
    EXPECT_EQ(GetResizeKind(ImageFormat_A8), ResizeKind_Gray);
    // Block-compressed data has no separate pixels to blend, so it gets no resize kind.
    EXPECT_EQ(GetResizeKind(ImageFormat_BC1), ResizeKind_None);
}

TEST(ResizeImage, ScaleOneCopiesAndNarrowSourcesStayInside) {
    // Scale 1: every destination centre lies on a source centre (weights 0).
    std::vector<uint8_t> src(7 * 5 * 3);
    // The step of 37 is odd, so the 105 bytes are all different modulo 256, and a pixel or channel
    // taken from the wrong place cannot pass unnoticed.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> same(src.size(), 0);
    ResizeImage(same.data(), 7, 5, 21, src.data(), 7, 5, 21, ResizeKind_RGB);
    // Exact equality means that neither the position arithmetic nor the rounding of the weights
    // may shift a value at scale 1.
    EXPECT_EQ(same, src);
    // Format 3 at scale 1: the three channels copied, alpha 255.
    std::vector<uint8_t> rgbx(7 * 5 * 4, 0);
    ResizeImage(rgbx.data(), 7, 5, 28, src.data(), 7, 5, 21, ResizeKind_RGBX);
    for (size_t p = 0; p < 35; ++p) {
        for (size_t c = 0; c < 3; ++c)
            ASSERT_EQ(rgbx[p * 4 + c], src[p * 3 + c]) << p;
        ASSERT_EQ(rgbx[p * 4 + 3], 255) << p;
    }
    // A one-pixel-wide column scaled wider gives constant rows; the byte after the column (a
    // guard) must not leak in.
    uint8_t column[3 * 2] = {10, 0xEE, 200, 0xEE, 60, 0xEE}; // pitch 2: pixel then guard
    uint8_t wide[4 * 3] = {};
    // The source is one pixel wide, so the right-hand neighbour used for blending must be the
    // pixel itself; stepping one byte on would mix in 0xEE. The height stays 3, so the rows keep
    // 10, 200 and 60 unblended.
    ResizeImage(wide, 4, 3, 4, column, 1, 3, 2, ResizeKind_Gray);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(wide[y * 4 + x], wide[y * 4]) << x << "," << y;
    EXPECT_EQ(wide[0], 10);
    EXPECT_EQ(wide[4], 200);
    EXPECT_EQ(wide[8], 60);
}

} // namespace
