// Bitmap tag pixels: lossless tags of every kind (zlib fixtures made here), the alpha edge
// repair and its un-premultiply table, JPEG with an alpha plane, decode-on-demand copies, and
// data that ends early.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "kernel/file/MemoryFile.h"
#include "render/image/ImageData.h"
#include "render/image/RawImage.h"
#include "render/image/source/BitmapTagDecode.h"
#include "rir/load/image/BitmapTagImages.h"
#include "rir/load/image/JpegAlphaImageSource.h"
#include "rir/load/image/LosslessImageSource.h"
#include "rir/state/ImageFileHandlerRegistryState.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Deflate(const Bytes& in) {
    uLongf size = compressBound(uLong(in.size()));
    Bytes out(size);
    compress2(out.data(), &size, in.data(), uLong(in.size()), 9);
    out.resize(size);
    return out;
}

struct TagFile {
    Bytes bytes;
    Ptr<MemoryFile> file;
};

// A "movie" with 5 bytes before the tag data and some after; the file stands at the data.
TagFile MovieWith(const Bytes& data) {
    TagFile t;
    t.bytes.assign(5, 0x99);
    t.bytes.insert(t.bytes.end(), data.begin(), data.end());
    t.bytes.insert(t.bytes.end(), 9, 0x77);
    t.file = AdoptRef(new MemoryFile(String("movie"), t.bytes.data(), int32_t(t.bytes.size())));
    t.file->SeekTo64(5, File::Seek_Set);
    return t;
}

Ptr<RawImage> DecodeSource(ImageSource* source) {
    Ptr<RawImage> image =
        AdoptRef(RawImage::Create(source->GetFormat(), source->GetSize(), 0, nullptr, nullptr));
    if (!image)
        return image;
    memset(image->GetImageData().planes[0].data, 0xEE, size_t(image->GetImageData().planes[0].dataSize));
    ImageData data;
    image->GetImageData(&data);
    if (!source->Decode(&data, CopyScanline, nullptr))
        return Ptr<RawImage>();
    return image;
}

Bytes Pixels(const RawImage* image, uint32_t y, uint32_t count) {
    const ImagePlane& p = image->GetImageData().planes[0];
    return Bytes(p.data + y * p.pitch, p.data + y * p.pitch + count);
}

TEST(UnpremultiplyTable, Values) {
    EXPECT_EQ(UnpremultiplyTable[0], 65280);
    EXPECT_EQ(UnpremultiplyTable[1], 65280);
    EXPECT_EQ(UnpremultiplyTable[16], 4080);
    EXPECT_EQ(UnpremultiplyTable[255], 256);
    EXPECT_EQ(UnpremultiplyTable[128], 510);
}

TEST(LosslessTags, EveryKind) {
    Ptr<RIr::ZlibSupport> zlib = AdoptRef(new RIr::ZlibSupport());
    struct Case {
        const char* name;
        int32_t kind;
        uint32_t format, width, height, colours;
        Bytes inflated;
        std::vector<Bytes> rows;
    } cases[] = {
        // Index rows padded to 4 bytes; index 2 lies past the two colours: black.
        {"palette RGB",
         0,
         ImageFormat_RGB8,
         2,
         2,
         2,
         {10, 20, 30, 40, 50, 60, 1, 0, 9, 9, 2, 1, 9, 9},
         {{40, 50, 60, 10, 20, 30}, {0, 0, 0, 40, 50, 60}}},
        // 16-bit words, rows of width 3 padded to 8 bytes.
        {"15-bit",
         1,
         ImageFormat_RGB8,
         3,
         1,
         0,
         {0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x7C, 0, 0},
         {{248, 248, 248, 0, 0, 248, 248, 0, 0}}},
        {"15-bit with alpha format", 1, ImageFormat_RGBA8, 1, 1, 0, {0x1F, 0x00, 0, 0}, {{0, 0, 248, 255}}},
        {"XRGB", 2, ImageFormat_RGB8, 2, 1, 0, {0, 1, 2, 3, 0, 4, 5, 6}, {{1, 2, 3, 4, 5, 6}}},
        // Opaque premultiplied pixels keep their colour exactly.
        {"ARGB opaque",
         4,
         ImageFormat_RGBA8,
         2,
         1,
         0,
         {255, 1, 2, 3, 255, 200, 100, 0},
         {{1, 2, 3, 255, 200, 100, 0, 255}}},
        // Alpha 16 (premultiplied 8) is divided out through the table; 0 takes its neighbour's.
        {"ARGB edges",
         4,
         ImageFormat_RGBA8,
         2,
         1,
         0,
         {16, 8, 16, 4, 0, 0, 0, 0},
         {{127, 255, 63, 16, 128, 255, 64, 0}}},
        // Palette RGBA: an alpha-0 entry of colour 0 next to an opaque one takes its colour.
        {"palette RGBA",
         3,
         ImageFormat_RGBA8,
         2,
         1,
         2,
         {0, 0, 0, 0, 90, 60, 30, 255, 1, 0, 0, 0},
         {{90, 60, 30, 255, 90, 60, 30, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile tag = MovieWith(Deflate(c.inflated));
        uint32_t length = uint32_t(tag.bytes.size() - 5 - 9);
        Ptr<RIr::LosslessImageSource> source = AdoptRef(new RIr::LosslessImageSource(
            zlib.Get(), tag.file.Get(), c.width, c.height, c.kind, int32_t(c.format), c.colours, length));
        tag.file->SeekTo64(0, File::Seek_Set); // the movie stream has moved on
        Ptr<RawImage> image = DecodeSource(source.Get());
        ASSERT_TRUE(image);
        for (uint32_t y = 0; y < c.height; ++y)
            EXPECT_EQ(Pixels(image.Get(), y, uint32_t(c.rows[y].size())), c.rows[y]) << "row " << y;
        EXPECT_EQ(tag.file->Position64(), 0); // left where it stood

        // Decode-only requests get an image that holds a copy of the compressed bytes.
        Ptr<Image> made = AdoptRef(source->CreateImage(ImageCreateParams()));
        ASSERT_TRUE(made);
        ASSERT_EQ(made->GetImageType(), 1);
        auto* encoded = static_cast<EncodedImage*>(made->GetRenderImage());
        Ptr<RawImage> again =
            AdoptRef(RawImage::Create(c.format, ImageSize{c.width, c.height}, 0, nullptr, nullptr));
        ImageData out;
        again->GetImageData(&out);
        ASSERT_TRUE(encoded->Decode(&out, CopyScanline, nullptr));
        EXPECT_EQ(Pixels(again.Get(), 0, uint32_t(c.rows[0].size())), c.rows[0]);

        // A memory image when the CPU must map it.
        ImageCreateParams mapped;
        mapped.usage = 0x40;
        Ptr<Image> decoded = AdoptRef(source->CreateImage(mapped));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->GetImageType(), RawImage::kImageType);

        // Data that ends early fails the decode.
        Bytes cut = c.inflated;
        cut.pop_back();
        TagFile shortTag = MovieWith(Deflate(cut));
        Ptr<RIr::LosslessImageSource> shortSource =
            AdoptRef(new RIr::LosslessImageSource(zlib.Get(), shortTag.file.Get(), c.width, c.height, c.kind,
                                                  int32_t(c.format), c.colours, length));
        EXPECT_FALSE(DecodeSource(shortSource.Get()));
    }
}

TEST(LosslessTags, AlphaRepairNeighbourhoods) {
    // A 3 x 3 ARGB image: an opaque red centre in a transparent frame, and a pixel of alpha 15.
    Bytes argb(3 * 3 * 4, 0);
    auto at = [&](uint32_t x, uint32_t y) { return argb.data() + (y * 3 + x) * 4; };
    uint8_t red[4] = {255, 255, 0, 0};
    memcpy(at(1, 1), red, 4);
    uint8_t faint[4] = {15, 15, 15, 15};
    memcpy(at(2, 2), faint, 4);
    Ptr<RIr::ZlibSupport> zlib = AdoptRef(new RIr::ZlibSupport());
    TagFile tag = MovieWith(Deflate(argb));
    Ptr<RIr::LosslessImageSource> source = AdoptRef(new RIr::LosslessImageSource(
        zlib.Get(), tag.file.Get(), 3, 3, 4, ImageFormat_RGBA8, 0, uint32_t(tag.bytes.size() - 14)));
    Ptr<RawImage> image = DecodeSource(source.Get());
    ASSERT_TRUE(image);
    const ImagePlane& p = image->GetImageData().planes[0];
    auto px = [&](uint32_t x, uint32_t y) {
        return Bytes(p.data + y * p.pitch + x * 4, p.data + y * p.pitch + x * 4 + 4);
    };
    EXPECT_EQ(px(1, 1), (Bytes{255, 0, 0, 255}));
    // Corners and edges take the weighted colour of the red centre (and the faint pixel), alpha 0.
    EXPECT_EQ(px(0, 0), (Bytes{255, 0, 0, 0}));
    EXPECT_EQ(px(1, 0), (Bytes{255, 0, 0, 0}));
    // Next to both: (255 + 15) * 256 / (255 + 15) for red, 15 * 256 / 270 for green and blue.
    EXPECT_EQ(px(2, 1), (Bytes{255, 14, 14, 0}));
    // The faint pixel itself (alpha 15) is repaired from its neighbourhood, keeping its alpha.
    EXPECT_EQ(px(2, 2), (Bytes{255, 14, 14, 15}));
}

Bytes JpegOf(uint32_t w, uint32_t h, uint8_t value) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    jpeg_start_compress(&c, TRUE);
    Bytes row(w * 3, value);
    for (uint32_t y = 0; y < h; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

TEST(JpegAlphaTags, DecodeWithTheirAlphaPlane) {
    Ptr<RIr::ZlibSupport> zlib = AdoptRef(new RIr::ZlibSupport());
    Bytes jpeg = JpegOf(4, 2, 200);
    Bytes alpha = {255, 255, 128, 0, 255, 255, 255, 255};
    Bytes data = jpeg;
    Bytes deflated = Deflate(alpha);
    data.insert(data.end(), deflated.begin(), deflated.end());
    TagFile tag = MovieWith(data);
    Ptr<JpegAlphaTagImage> image = AdoptRef(
        new JpegAlphaTagImage(0, nullptr, tag.file.Get(), data.size(), uint32_t(jpeg.size()), zlib.Get()));
    ASSERT_EQ(image->GetFormat(), uint32_t(ImageFormat_RGBA8));
    ASSERT_EQ(image->GetSize(), (ImageSize{4, 2}));
    Ptr<RawImage> out = AdoptRef(RawImage::Create(ImageFormat_RGBA8, ImageSize{4, 2}, 0, nullptr, nullptr));
    ImageData target;
    out->GetImageData(&target);
    ASSERT_TRUE(image->Decode(&target, CopyScanline, nullptr));
    Bytes row0 = Pixels(out.Get(), 0, 16);
    EXPECT_NEAR(row0[0], 200, 2);
    EXPECT_EQ(row0[3], 255);
    // Alpha 128 with colour 200: clamped to the alpha, then divided out: 255.
    EXPECT_EQ(row0[8], 255);
    EXPECT_EQ(row0[11], 128);
    EXPECT_EQ(row0[15], 0);

    // Through the registry's JPEG reader, as the DefineBitsJPEG3 loader hands it over.
    Ptr<RIr::ImageFileHandlerRegistryState> registry = AdoptRef(new RIr::ImageFileHandlerRegistryState(true));
    RIr::JpegImageReader* reader = registry->GetReader(RIr::kImageFileJpeg)->AsJpegReader();
    tag.file->SeekTo64(5, File::Seek_Set); // the loader hands the file over at the JPEG data
    Ptr<RIr::JpegAlphaImageSource> source = AdoptRef(new RIr::JpegAlphaImageSource(
        zlib.Get(), reader, uint32_t(jpeg.size()), tag.file.Get(), uint32_t(data.size())));
    tag.file->SeekTo64(1, File::Seek_Set);
    Ptr<Image> made = AdoptRef(source->CreateImage(ImageCreateParams()));
    ASSERT_TRUE(made);
    EXPECT_EQ(tag.file->Position64(), 1);
    EXPECT_EQ(made->GetRenderImage()->GetSize(), (ImageSize{4, 2}));

    // An alpha stream that ends early fails the decode; so does a bad offset.
    Bytes shortData = jpeg;
    Bytes shortAlpha = Deflate(Bytes(3, 255));
    shortData.insert(shortData.end(), shortAlpha.begin(), shortAlpha.end());
    TagFile shortTag = MovieWith(shortData);
    Ptr<JpegAlphaTagImage> cut = AdoptRef(new JpegAlphaTagImage(
        0, nullptr, shortTag.file.Get(), shortData.size(), uint32_t(jpeg.size()), zlib.Get()));
    ASSERT_EQ(cut->GetFormat(), uint32_t(ImageFormat_RGBA8));
    EXPECT_FALSE(cut->Decode(&target, CopyScanline, nullptr));
    TagFile again = MovieWith(data);
    Ptr<JpegAlphaTagImage> past = AdoptRef(new JpegAlphaTagImage(0, nullptr, again.file.Get(), data.size(),
                                                                 uint32_t(data.size() + 10), zlib.Get()));
    EXPECT_FALSE(past->GetFormat() != 0 && past->Decode(&target, CopyScanline, nullptr));
}

} // namespace
