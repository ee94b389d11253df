// Image formats and image data: sizes of every format family (block rows of odd widths, small
// mips, tiles), mip chains, plane addressing of levels, record copies and palettes, and the
// per-pixel read and write routines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// The chain ends when the smaller side reaches 1, so 256 x 64 has 7 levels (64, 32, 16, 8, 4, 2,
// 1) and 1 x 512 has one. Odd sides halve downwards: 5, 2, 1.
TEST(ImageFormat, MipChainLengths) {
    struct Case {
        uint32_t w, h, levels;
    } cases[] = {{1, 1, 1},    {1, 512, 1},   {512, 1, 1}, {2, 2, 2},
                 {256, 64, 7}, {256, 256, 9}, {5, 5, 3},   {100, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ((ImageSize{c.w, c.h}.GetMipLevelCount()), c.levels) << c.w << "x" << c.h;
}

// Pitch is the step between rows and rowBytes the part that holds pixels. They differ for RGB8,
// whose pitch is rounded up to a multiple of 4: width 5 has 15 bytes of pixels in a pitch of 16.
// For the linear formats the level size is pitch times scanlines. The tiled rows break that
// product: there a scanline is a row of tiles, so 33 pixels of height count as 2. The YUV420 row
// gives the size of the full-size first plane alone.
TEST(ImageFormat, PitchesAndLevelSizes) {
    struct Case {
        uint32_t code, w, h;
        uint64_t pitch, rowBytes, levelSize;
        uint32_t scanlines;
    } cases[] = {
        {ImageFormat_RGBA8, 3, 2, 12, 12, 24, 2},
        {ImageFormat_RGB8, 1, 1, 4, 3, 4, 1},
        {ImageFormat_RGB8, 2, 1, 8, 6, 8, 1},
        {ImageFormat_RGB8, 3, 1, 12, 9, 12, 1},
        {ImageFormat_RGB8, 5, 2, 16, 15, 32, 2},
        {ImageFormat_A8, 7, 3, 7, 7, 21, 3},
        {ImageFormat_RGB555, 5, 1, 10, 10, 10, 1},
        // A block row is whole blocks: BC1 at width 6 is two 8-byte blocks.
        {ImageFormat_BC1, 6, 6, 16, 16, 32, 2},
        {ImageFormat_BC1, 1, 1, 8, 8, 8, 1},
        {ImageFormat_BC1, 2, 2, 8, 8, 8, 1},
        {ImageFormat_BC3, 1, 1, 16, 16, 16, 1},
        {ImageFormat_BC3, 5, 9, 32, 32, 96, 3},
        {ImageFormat_BC7, 13, 4, 64, 64, 64, 1},
        {ImageFormat_BC3 | ImageFormat::kVariantTiled, 1, 1, 32, 32, 1024, 1},
        {ImageFormat_BC1 | ImageFormat::kVariantTiled, 40, 33, 32, 32, 2048, 2},
        {ImageFormat_YUV420, 5, 3, 5, 5, 15, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " " << c.w << "x" << c.h);
        EXPECT_EQ(ImageFormat::GetPitch(c.code, c.w), c.pitch);
        EXPECT_EQ(ImageFormat::GetRowBytes(c.code, c.w), c.rowBytes);
        EXPECT_EQ(ImageFormat::GetLevelSize(c.code, ImageSize{c.w, c.h}), c.levelSize);
        EXPECT_EQ(ImageFormat::GetScanlineCount(c.code, c.h), c.scanlines);
    }
    // A BC1 chain from 8 x 8: 32 + 8 + 8 + 8 (1 x 1 and 2 x 2 hold one whole block).
    EXPECT_EQ(ImageFormat::GetMipLevelsSize(ImageFormat_BC1, ImageSize{8, 8}, 4), 56u);
    // The level count passed in may go past the one GetMipLevelCount gives, which is 2 for 4 x 2.
    // A side already at 1 stays there, so the levels are 4 x 2, 2 x 1 and 1 x 1.
    EXPECT_EQ(ImageFormat::GetMipLevelsSize(ImageFormat_RGBA8, ImageSize{4, 2}, 3), 32u + 8u + 4u);
}

// Format code 0 has no planes, so code that loops over planes does nothing for an image without a
// format.
TEST(ImageFormat, PlaneCountsAndPlaneSizes) {
    EXPECT_EQ(ImageFormat::GetPlaneCount(0), 0u);
    EXPECT_EQ(ImageFormat::GetPlaneCount(ImageFormat_RGBA8), 1u);
    EXPECT_EQ(ImageFormat::GetPlaneCount(66), 2u);
    EXPECT_EQ(ImageFormat::GetPlaneCount(ImageFormat_YUV420), 3u);
    EXPECT_EQ(ImageFormat::GetPlaneCount(ImageFormat_YUVA420), 4u);
    for (uint32_t p = 0; p < 4; ++p) {
        ImageSize s = ImageFormat::GetPlaneSize(ImageFormat_YUVA420, ImageSize{5, 3}, p);
        // Planes 1 and 2 carry chroma at half size, rounded down: 5 x 3 becomes 2 x 1, not 3 x 2.
        // Plane 3, the alpha, keeps the full size.
        bool half = p == 1 || p == 2;
        EXPECT_EQ(s.width, half ? 2u : 5u) << p;
        EXPECT_EQ(s.height, half ? 1u : 3u) << p;
    }
}

TEST(ImageFormat, SizesOfHugeImagesDoNotWrap) {
    // 70000 x 70000 four-byte pixels: about 19.6 GB, more than 32 bits hold.
    EXPECT_EQ(ImageFormat::GetLevelSize(ImageFormat_RGBA8, ImageSize{70000, 70000}), 19600000000ull);
    // Three bytes for each of 4294967295 pixels make 12884901885, rounded up to the next multiple
    // of 4. Both the product and the rounding must be done in 64 bits.
    EXPECT_EQ(ImageFormat::GetPitch(ImageFormat_RGB8, 0xFFFFFFFFu), 12884901888ull);
    // Such an image is refused (with a log line), not allocated with a wrapped size.
    EXPECT_EQ(RawImage::Create(ImageFormat_RGBA8, ImageSize{70000, 70000}, 0, nullptr, nullptr), nullptr);
    // These sides multiply to exactly 2^34 bytes, whose low 32 bits are zero. A size cut to 32
    // bits would look like an empty image here, while 70000 x 70000 would leave a plausible
    // non-zero size.
    EXPECT_EQ(RawImage::Create(ImageFormat_RGBA8, ImageSize{65536, 65536}, 0, nullptr, nullptr), nullptr);
}

// A contiguous chain stores one plane record for all its levels, and GetPlane works out a level's
// address and size from it. GetPlaneCount therefore counts records (1), while GetPlaneRefCount
// counts what GetPlane can address (6).
TEST(ImageData, ContiguousChainsAddressLevelsByIndex) {
    Ptr<RawImage> image =
        AdoptRef(RawImage::Create(ImageFormat_RGBA8, 6, ImageSize{32, 32}, 0, nullptr, nullptr));
    ASSERT_TRUE(image);
    const ImageData& data = image->GetImageData();
    EXPECT_EQ(data.GetPlaneCount(), 1u);
    EXPECT_EQ(data.GetPlaneRefCount(), 6u);
    ImagePlane level5;
    ASSERT_TRUE(data.GetPlane(5, &level5));
    EXPECT_EQ(level5.width, 1u);
    EXPECT_EQ(level5.height, 1u);
    EXPECT_EQ(level5.pitch, 4u);
    // The five larger levels come first: 4096 + 1024 + 256 + 64 + 16 = 5456 bytes.
    uint64_t offset = 32 * 32 * 4 + 16 * 16 * 4 + 8 * 8 * 4 + 4 * 4 * 4 + 2 * 2 * 4;
    EXPECT_EQ(level5.data, data.planes[0].data + offset);
    EXPECT_EQ(level5.dataSize, 4u);
    ImagePlane beyond;
    // Valid indexes are 0 to 5, and one past the end is reported by the return value.
    EXPECT_FALSE(data.GetPlane(6, &beyond));

    // Three planes: index 5 is level 1 of plane 2 (a half-size chroma plane).
    Ptr<RawImage> yuv =
        AdoptRef(RawImage::Create(ImageFormat_YUV420, 2, ImageSize{8, 4}, 0, nullptr, nullptr));
    ASSERT_TRUE(yuv);
    ImagePlane p;
    // The index is plane x levels + level, so 2 x 2 + 1 = 5. Level 0 of that plane is 4 x 2
    // one-byte samples, which puts level 1 at byte 8.
    ASSERT_TRUE(yuv->GetImageData().GetPlane(5, &p));
    EXPECT_EQ(p.width, 2u);
    EXPECT_EQ(p.height, 1u);
    EXPECT_EQ(p.data, yuv->GetImageData().planes[2].data + 4 * 2);
}

TEST(ImageData, MemoryImagesOfEveryPlaneCount) {
    Ptr<RawImage> yuv =
        AdoptRef(RawImage::Create(ImageFormat_YUV420, 1, ImageSize{5, 3}, 0, nullptr, nullptr));
    ASSERT_TRUE(yuv);
    const ImageData& d = yuv->GetImageData();
    ASSERT_EQ(d.GetPlaneCount(), 3u);
    EXPECT_EQ(d.planes[0].dataSize, 15u);
    // Chroma of a 5 x 3 image is 2 x 1, so each of these planes holds 2 bytes.
    EXPECT_EQ(d.planes[1].dataSize, 2u);
    EXPECT_EQ(d.planes[2].dataSize, 2u);
    // Mips asked for on an image of several levels are refused.
    EXPECT_EQ(RawImage::Create(ImageFormat_RGBA8, 3, ImageSize{4, 4}, 0x002, nullptr, nullptr), nullptr);
    Ptr<RawImage> bc = AdoptRef(RawImage::Create(ImageFormat_BC1, 3, ImageSize{6, 6}, 0, nullptr, nullptr));
    ASSERT_TRUE(bc);
    // The levels are 6 x 6, 3 x 3 and 1 x 1: four blocks, then one block each.
    EXPECT_EQ(bc->GetImageData().planes[0].dataSize, 32u + 8u + 8u);
}

TEST(ImageData, CopiesShareThePixelsAndOwnTheirPlaneArray) {
    // Three planes of two levels, stored as separate levels, need 3 x 2 = 6 records. The pixel
    // bytes are never read, as their addresses serve just to tell the records apart.
    ImagePlane external[6];
    uint8_t pixels[6];
    for (int i = 0; i < 6; ++i) {
        external[i].width = uint32_t(i + 1);
        external[i].data = &pixels[i];
    }
    ImageData source;
    source.SetPlanes(ImageFormat_YUV420, 2, external, 6, true);
    ASSERT_TRUE(source.Initialize(ImageFormat_YUV420, 2, true));
    for (int i = 0; i < 6; ++i)
        source.planes[i] = external[i];
    ImageData copy;
    ASSERT_TRUE(copy.CopyFrom(source));
    EXPECT_EQ(copy.GetPlaneCount(), 6u);
    // The copy must have its own array, neither the source's nor the single record embedded in the
    // object, which has no room for six.
    EXPECT_NE(copy.planes, source.planes);
    EXPECT_NE(copy.planes, &copy.plane);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(copy.planes[i].data, &pixels[i]);
    EXPECT_EQ(copy.GetPlaneRefCount(), 6u); // separate levels: one entry each

    ImageData empty;
    // Format 0 is accepted and leaves no planes, so success does not mean there are pixels.
    ASSERT_TRUE(empty.Initialize(0, 1, false));
    EXPECT_EQ(empty.GetPlaneCount(), 0u);
}

TEST(ImageData, PalettesAreSharedByReference) {
    Ptr<ImagePalette> palette = AdoptRef(ImagePalette::Create(4, true));
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->colourCount, 4u);
    EXPECT_EQ(palette->colours[3].Raw, 0u);
    // A palette holds 1 to 256 colours, and counts outside that range give null.
    EXPECT_EQ(ImagePalette::Create(0, false), nullptr);
    EXPECT_EQ(ImagePalette::Create(257, false), nullptr);
    {
        ImageData a, b;
        a.palette = palette;
        b.CopyFrom(a);
        a.Clear();
        EXPECT_EQ(b.palette.Get(), palette.Get()); // the other holder keeps it
        // A write through the first handle shows up in b, so CopyFrom shares the palette object
        // and does not duplicate its colours.
        palette->colours[1] = Color(0x11223344u);
        EXPECT_EQ(b.palette->colours[1].Raw, 0x11223344u);
    }
}

TEST(ImageData, ViewsOfLevels) {
    Ptr<RawImage> image = AdoptRef(RawImage::Create(ImageFormat_A8, 4, ImageSize{8, 8}, 0, nullptr, nullptr));
    ASSERT_TRUE(image);
    ImageData view;
    // Map takes the first level and the number of levels. Indexes into the view count from that
    // first level: view level 0 is image level 1, which lies after the 8 x 8 = 64 bytes of level
    // 0.
    ASSERT_TRUE(image->Map(&view, 1, 2));
    EXPECT_TRUE(image->GetImageData().flags & ImageData::kFlagMapped);
    EXPECT_EQ(view.levelCount, 2u);
    ImagePlane first, second;
    ASSERT_TRUE(view.GetPlane(0, &first));
    ASSERT_TRUE(view.GetPlane(1, &second));
    EXPECT_EQ(first.width, 4u);
    EXPECT_EQ(first.data, image->GetImageData().planes[0].data + 64);
    EXPECT_EQ(second.width, 2u);
    EXPECT_EQ(second.data, image->GetImageData().planes[0].data + 64 + 16);
    EXPECT_TRUE(image->Unmap());
    EXPECT_FALSE(image->GetImageData().flags & ImageData::kFlagMapped);
    // Levels run from 0 to 3, so a view starting at 4 is refused.
    EXPECT_FALSE(image->Map(&view, 4, 1));
}

TEST(ImageData, PixelReadsAndWritesStepAlike) {
    struct Case {
        uint32_t code;
        uint32_t bytes;
        uint32_t written; // what reading back the colour gives
        uint8_t layout[4];
    } cases[] = {
        {ImageFormat_RGBA8, 4, 0x80112233u, {0x11, 0x22, 0x33, 0x80}},
        {ImageFormat_BGRA8, 4, 0x80112233u, {0x33, 0x22, 0x11, 0x80}},
        {ImageFormat_RGB8, 3, 0xFF112233u, {0x11, 0x22, 0x33, 0}},
        {ImageFormat_BGR8, 3, 0xFF112233u, {0x33, 0x22, 0x11, 0}},
        {ImageFormat_A8, 1, 0x80FFFFFFu, {0x80, 0, 0, 0}},
        {ImageFormat_ARGB8, 4, 0x80112233u, {0x80, 0x11, 0x22, 0x33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        ImageData data;
        // The format is stored signed and may carry a marker bit, so the pixel routines must mask
        // it off before choosing a layout.
        data.format = int32_t(c.code | ImageFormat::kTempLayoutBit); // the marker bit is ignored
        std::vector<uint8_t> row(16, 0);
        // Pixels 0 to 2 written with distinct colours must each read back as written.
        for (uint32_t x = 0; x < 3; ++x)
            ImageData::SetPixel(data, row.data(), x, 0x80112233u + x);
        for (uint32_t x = 0; x < 3; ++x) {
            // A starting value that no case expects makes a read that writes nothing show up as a
            // failure.
            uint32_t colour = 0xDEADBEEF;
            ImageData::GetPixel(data, &colour, row.data(), x);
            // Adding x changes the blue byte, which A8 does not store. A8 reads back white with
            // the stored alpha, and formats without alpha read back as opaque.
            uint32_t expect = c.written + (c.code == ImageFormat_A8 ? 0 : x);
            EXPECT_EQ(colour, expect) << "pixel " << x;
        }
        std::vector<uint8_t> one(8, 0);
        ImageData::SetPixel(data, one.data(), 1, 0x80112233u);
        // Writing pixel 1 must land exactly one pixel size into the row, and just that many bytes
        // of the layout are compared.
        EXPECT_EQ(memcmp(one.data() + c.bytes, c.layout, c.bytes), 0);
    }
    // Unknown codes leave everything unchanged.
    ImageData other;
    // RGB555 has sizes, as tested above, but the per-pixel routines do not handle it, so callers
    // cannot rely on the colour being set.
    other.format = ImageFormat_RGB555;
    uint8_t row[4] = {1, 2, 3, 4};
    uint32_t colour = 7;
    ImageData::SetPixel(other, row, 0, 0xFFFFFFFF);
    ImageData::GetPixel(other, &colour, row, 0);
    EXPECT_EQ(colour, 7u);
    EXPECT_EQ(row[0], 1);
}

TEST(ImageData, PixelAccessObjectWalksRows) {
    Ptr<RawImage> image = AdoptRef(RawImage::Create(ImageFormat_RGBA8, ImageSize{3, 2}, 0, nullptr, nullptr));
    ASSERT_TRUE(image);
    const ImagePixelAccess& access = ImagePixelAccess::Get();
    ImagePixelAccess::Cursor cursor{&access, nullptr, &image->GetImageData()};
    // The access object is shared and the position lives in the cursor, so SetRow has to come
    // before pixels are read or written by x.
    access.SetRow(&cursor, 1);
    uint32_t colour = 0xFF00FF00u;
    access.SetPixelFrom(&cursor, 2, &colour);
    uint32_t back = 0;
    access.GetPixel(&back, &cursor, 2);
    EXPECT_EQ(back, 0xFF00FF00u);
    // Row 1 starts at pitch 12, pixel 2 is 8 bytes further, and byte 1 of an RGBA pixel is green.
    EXPECT_EQ(image->GetImageData().planes[0].data[12 + 8 + 1], 0xFF);
}

} // namespace
