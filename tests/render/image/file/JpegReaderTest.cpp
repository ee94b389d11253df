// JPEG reading: fixtures made with libjpeg itself (baseline, progressive, grey, a tables stream
// written apart, an EXIF block, the EOI-SOI prefix of movie tags), decoded pixel by pixel
// within a tolerance, and truncated or corrupted variants that must fail cleanly or decode
// what they can.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernel/file/MemoryFile.h"
#include "render/image/ImageData.h"
#include "render/image/file/JpegInput.h"
#include "render/image/file/JpegReader.h"
#include "render/image/RawImage.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

using Bytes = std::vector<uint8_t>;

// A smooth picture, so that lossy coding stays close to it.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) {
    return uint8_t(40 + (x * 4 + y * 3 + c * 30) / 2);
}

struct EncodeOptions {
    uint32_t width = 24, height = 17;
    bool grey = false;
    bool progressive = false;
    bool abbreviated = false; // image without tables (the tables go to `tables`)
    Bytes exif;               // an APP1 block to embed
};

EncodeOptions Opt(uint32_t width = 24, uint32_t height = 17, bool grey = false, bool progressive = false,
                  bool abbreviated = false, size_t exifSize = 0) {
    EncodeOptions o;
    o.width = width;
    o.height = height;
    o.grey = grey;
    o.progressive = progressive;
    o.abbreviated = abbreviated;
    o.exif.assign(exifSize, 0x45);
    return o;
}

Bytes EncodeJpeg(const EncodeOptions& o, Bytes* tables = nullptr) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.image_width = o.width;
    c.image_height = o.height;
    c.input_components = o.grey ? 1 : 3;
    c.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (o.progressive)
        jpeg_simple_progression(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (o.abbreviated && tables) {
        jpeg_mem_dest(&c, &buffer, &size);
        jpeg_write_tables(&c);
        tables->assign(buffer, buffer + size);
        free(buffer);
        buffer = nullptr;
        size = 0;
        jpeg_suppress_tables(&c, TRUE);
    }
    jpeg_mem_dest(&c, &buffer, &size);
    jpeg_start_compress(&c, o.abbreviated ? FALSE : TRUE);
    if (!o.exif.empty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, o.exif.data(), unsigned(o.exif.size()));
    Bytes row(o.width * 3);
    for (uint32_t y = 0; y < o.height; ++y) {
        for (uint32_t x = 0; x < o.width; ++x)
            for (uint32_t k = 0; k < uint32_t(c.input_components); ++k)
                row[x * c.input_components + k] = Sample(x, y, k);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

Ptr<MemoryFile> FileOf(const Bytes& bytes) {
    return AdoptRef(new MemoryFile(String("test.jpg"), bytes.data(), int32_t(bytes.size())));
}

// Decodes source into a new RGBA memory image; null when decoding fails.
Ptr<RawImage> DecodeToRgba(ImageSource* source) {
    Ptr<RawImage> image =
        AdoptRef(RawImage::Create(ImageFormat_RGBA8, source->GetSize(), 0, nullptr, nullptr));
    if (!image)
        return image;
    ImageData data;
    image->GetImageData(&data);
    if (!source->Decode(&data, GetScanlineConverter(ImageFormat_RGBA8, source->GetFormat()), nullptr))
        return Ptr<RawImage>();
    return image;
}

// The largest difference of a decoded image from the source picture.
int MaxError(RawImage* image, const EncodeOptions& o) {
    int worst = 0;
    const ImagePlane& p = image->GetImageData().planes[0];
    for (uint32_t y = 0; y < o.height; ++y)
        for (uint32_t x = 0; x < o.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                int expect = Sample(x, y, o.grey ? 0 : c);
                int got = p.data[y * p.pitch + x * 4 + c];
                worst = std::max(worst, std::abs(expect - got));
            }
    return worst;
}

TEST(JpegReader, RecognisesTheStartOfImage) {
    const JpegReader* reader = JpegReader::GetInstance();
    const Bytes jpegBytes{0xFF, 0xD8, 0xFF}, pngBytes{0x89, 'P', 'N'}; // files borrow the bytes
    Ptr<MemoryFile> jpeg = FileOf(jpegBytes);
    Ptr<MemoryFile> png = FileOf(pngBytes);
    EXPECT_TRUE(reader->MatchFormat(jpeg.Get(), nullptr, 0));
    EXPECT_FALSE(reader->MatchFormat(png.Get(), nullptr, 0));
    EXPECT_EQ(jpeg->Position(), 0); // the position is kept
    EXPECT_EQ(reader->GetFormat(), uint32_t(ImageFile_Jpeg));
    EXPECT_EQ(reader->ReadImageSource(nullptr, ImageCreateArgs()), nullptr);
}

TEST(JpegReader, DecodesBaselineProgressiveAndGreyFiles) {
    struct Case {
        const char* name;
        EncodeOptions options;
    } cases[] = {
        {"baseline", Opt()},
        {"progressive", Opt(24, 17, false, true)},
        {"grey", Opt(24, 17, true)},
        {"odd size", Opt(1, 3)},
        {"with an EXIF block", Opt(24, 17, false, false, false, 3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = EncodeJpeg(c.options);
        Ptr<MemoryFile> file = FileOf(bytes);
        Ptr<ImageSource> source =
            AdoptRef(JpegReader::GetInstance()->ReadImageSource(file.Get(), ImageCreateArgs()));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->GetFormat(), uint32_t(ImageFormat_RGB8));
        EXPECT_EQ(source->GetSize(), (ImageSize{c.options.width, c.options.height}));
        Ptr<RawImage> image = DecodeToRgba(source.Get());
        ASSERT_TRUE(image);
        EXPECT_LE(MaxError(image.Get(), c.options), 8);
        // A second decode reads the file again from the source's start.
        Ptr<RawImage> again = DecodeToRgba(source.Get());
        ASSERT_TRUE(again);
        EXPECT_EQ(memcmp(again->GetImageData().planes[0].data, image->GetImageData().planes[0].data,
                         size_t(image->GetImageData().planes[0].dataSize)),
                  0);
    }
}

TEST(JpegReader, TablesGivenApartOrFirst) {
    EncodeOptions o = Opt(24, 17, false, false, true);
    Bytes tables;
    Bytes image = EncodeJpeg(o, &tables);
    ASSERT_FALSE(tables.empty());
    const JpegReader* reader = JpegReader::GetInstance();
    // Without its tables the abbreviated image cannot decode.
    Ptr<MemoryFile> alone = FileOf(image);
    EXPECT_EQ(reader->ReadImageSource(alone.Get(), ImageCreateArgs()), nullptr);

    // The tables stream apart (a JPEGTables tag), the image from the file.
    Ptr<MemoryFile> file = FileOf(image);
    Ptr<ImageSource> apart = AdoptRef(reader->ReadImageSourceWithTables(
        file.Get(), ImageCreateArgs(), tables.data(), uint32_t(tables.size()), image.size(), false));
    ASSERT_TRUE(apart);
    Ptr<RawImage> decoded = DecodeToRgba(apart.Get());
    ASSERT_TRUE(decoded);
    EXPECT_LE(MaxError(decoded.Get(), o), 8);
    Ptr<RawImage> second = DecodeToRgba(apart.Get()); // tables applied again
    ASSERT_TRUE(second);

    // The tables stream first in the same data; and data that opens with EOI SOI.
    Bytes joined = tables;
    joined.insert(joined.end(), image.begin(), image.end());
    Bytes full = EncodeJpeg(EncodeOptions{});
    Bytes prefixed = {0xFF, 0xD9, 0xFF, 0xD8};
    prefixed.insert(prefixed.end(), full.begin(), full.end());
    for (const Bytes* data : {&joined, &prefixed}) {
        Ptr<MemoryFile> f = FileOf(*data);
        Ptr<ImageSource> first =
            AdoptRef(reader->ReadImageSourceWithTables(f.Get(), ImageCreateArgs(), nullptr, 0, 0, true));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->GetSize(), (ImageSize{24, 17}));
        Ptr<RawImage> out = DecodeToRgba(first.Get());
        ASSERT_TRUE(out);
        EXPECT_LE(MaxError(out.Get(), o), 8);
    }
}

TEST(JpegReader, DecodeOnDemandImagesKeepTheBytes) {
    EncodeOptions o = Opt(24, 17, false, false, true);
    Bytes tables;
    Bytes data = EncodeJpeg(o, &tables);
    Ptr<MemoryFile> file = FileOf(data);
    Ptr<ImageSource> source = AdoptRef(JpegReader::GetInstance()->ReadImageSourceWithTables(
        file.Get(), ImageCreateArgs(), tables.data(), uint32_t(tables.size()), 0, false));
    ASSERT_TRUE(source);
    ImageCreateArgs args;
    args.format = ImageFormat_RGBA8;
    Ptr<Image> made = AdoptRef(source->CreateImage(args));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->GetImageType(), 1); // decoded when a texture needs it
    source.Clear();
    file.Clear();
    auto* encoded = static_cast<EncodedImage*>(made->GetRenderImage());
    Ptr<RawImage> target =
        AdoptRef(RawImage::Create(ImageFormat_RGBA8, encoded->GetSize(), 0, nullptr, nullptr));
    ImageData out;
    target->GetImageData(&out);
    // Rows arrive in the image's format (RGBA here), so the texture's converter is a copy.
    ASSERT_TRUE(encoded->Decode(&out, CopyScanline, nullptr));
    EXPECT_LE(MaxError(target.Get(), o), 8);
}

TEST(JpegInput, MemoryInputsSkipMarkersAndStopAtTheirEnd) {
    EncodeOptions o = Opt(24, 17, false, false, false, 5000);
    Bytes bytes = EncodeJpeg(o);
    const JpegReader* reader = JpegReader::GetInstance();
    JpegInput* input = reader->CreateMemoryInput(bytes.data(), bytes.size());
    ASSERT_NE(input, nullptr); // the APP1 block was skipped
    ASSERT_TRUE(input->StartImage());
    EXPECT_EQ(input->GetSize(), (ImageSize{24, 17}));
    Ptr<RawImage> image =
        AdoptRef(RawImage::Create(ImageFormat_RGBA8, ImageSize{24, 17}, 0, nullptr, nullptr));
    ImageData data;
    image->GetImageData(&data);
    EXPECT_TRUE(JpegDecodeRows(ImageFormat_RGB8, input, &data, ConvertAddAlpha, nullptr));
    EXPECT_LE(MaxError(image.Get(), o), 8);
    // Cut inside the block: the skip runs past the end and stops there; no read beyond it.
    Bytes cut(bytes.begin(), bytes.begin() + 1000);
    JpegInput* truncated = reader->CreateMemoryInput(cut.data(), cut.size());
    if (truncated) { // read as a stream without an image: starting it fails
        EXPECT_FALSE(truncated->StartImage());
        EXPECT_TRUE(truncated->HasError());
        delete truncated;
    }
    EXPECT_EQ(reader->CreateMemoryInput(nullptr, 0), nullptr);
}

TEST(JpegReader, TruncatedAndCorruptedDataFailCleanly) {
    Bytes good = EncodeJpeg(Opt(64, 64));
    Bytes progressive = EncodeJpeg(Opt(64, 64, false, true));
    struct Variant {
        const char* name;
        const Bytes* base;
        size_t cut;     // keep this many bytes (0: all)
        size_t flip;    // xor 0xFF into this byte (0: none)
        bool mayDecode; // the header survives, so the image is made
    } variants[] = {
        {"empty", &good, 1, 0, false},
        {"start marker only", &good, 2, 0, false},
        {"inside the header", &good, 40, 0, false},
        {"inside the scan", &good, good.size() * 3 / 4, 0, true},
        {"no end marker", &good, good.size() - 2, 0, true},
        {"inside a progressive scan", &progressive, progressive.size() * 3 / 4, 0, true},
        {"bad start marker", &good, 0, 1, false},
        {"bad table byte", &good, 0, 30, true},
        {"bad scan byte", &good, 0, good.size() / 2, true},
        {"bad progressive byte", &progressive, 0, progressive.size() / 2, true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        Bytes data(*v.base);
        if (v.cut)
            data.resize(v.cut);
        if (v.flip)
            data[v.flip] ^= 0xFF;
        Ptr<MemoryFile> file = FileOf(data);
        Ptr<ImageSource> source =
            AdoptRef(JpegReader::GetInstance()->ReadImageSource(file.Get(), ImageCreateArgs()));
        if (!v.mayDecode && source) {
            // Made with whatever size the failed input gave: decoding must still fail.
            EXPECT_FALSE(DecodeToRgba(source.Get()));
        }
        if (source && source->GetSize().width && source->GetSize().height)
            DecodeToRgba(source.Get()); // true or false, never a read out of bounds
        // The same bytes through the memory input and the decode-on-demand image.
        if (JpegInput* input = JpegReader::GetInstance()->CreateMemoryInput(data.data(), data.size())) {
            if (input->StartImage() && input->GetSize().width <= 64 && input->GetSize().height <= 64) {
                Ptr<RawImage> image =
                    AdoptRef(RawImage::Create(ImageFormat_RGBA8, input->GetSize(), 0, nullptr, nullptr));
                ImageData out;
                image->GetImageData(&out);
                JpegDecodeRows(ImageFormat_RGB8, input, &out, ConvertAddAlpha, nullptr);
            } else {
                delete input;
            }
        }
    }
    // Truncated in the scan, the image still decodes: the missing part is filled in.
    ASSERT_GT(good.size() * 3 / 4, 1000u); // past the tables, inside the scan
    Bytes half(good.begin(), good.begin() + long(good.size() * 3 / 4));
    Ptr<MemoryFile> file = FileOf(half);
    Ptr<ImageSource> source =
        AdoptRef(JpegReader::GetInstance()->ReadImageSource(file.Get(), ImageCreateArgs()));
    ASSERT_TRUE(source);
    Ptr<RawImage> image = DecodeToRgba(source.Get());
    ASSERT_TRUE(image);
    // The first rows are intact.
    const ImagePlane& p = image->GetImageData().planes[0];
    EXPECT_NEAR(p.data[0], Sample(0, 0, 0), 8);
}

} // namespace
