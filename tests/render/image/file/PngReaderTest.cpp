// PNG reading and writing through the image file handlers: signature test, decoder set-up,
// transforms to 8-bit RGB(A), decoding rows into memory images, and the writer round trip.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <algorithm>
#include <vector>

#include "kernel/file/MemoryFile.h"
#include "kernel/ref/Ptr.h"
#include "kernel/file/SystemFile.h"
#include "render/image/source/FileImageSource.h"
#include "render/image/file/ImageFileHandlerRegistry.h"
#include "render/image/ImageFormat.h"
#include "render/image/file/PngInput.h"
#include "render/image/file/PngReader.h"
#include "render/image/file/PngWriter.h"
#include "render/image/RawImage.h"
#include "render/image/ScanlineBuffer.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// The eight bytes that MatchFormat accepts as the start of a PNG. The tests use them whole, cut to
// seven, and followed by garbage.
const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// A memory file that counts its reads.
class CountingFile : public MemoryFile {
public:
    CountingFile(const std::vector<uint8_t>& bytes)
        : MemoryFile("counting.png", bytes.data(), int32_t(bytes.size())) {}
    // Counts calls, not bytes, so a test can tell one eight-byte read from several small ones. The
    // result of the base class is passed on unchanged, which keeps short reads visible to the
    // caller.
    int32_t ReadBytes(void* destination, int32_t count) override {
        ++reads;
        return MemoryFile::ReadBytes(destination, count);
    }
    int reads = 0;
};

// Describes one PNG for EncodePng. An empty palette or trns, or a gamma of 0, means that the chunk
// is not written. Width, height, colour type and depth must agree with the rows handed over,
// because EncodePng does not check them against each other.
struct PngSpec {
    uint32_t width = 4, height = 3;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> trns;
    double gamma = 0;
};

// libpng write callback that collects the output in memory. The io pointer is the vector given to
// png_set_write_fn, so that vector has to outlive the write struct.
void PngTestWrite(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Encodes rows (already in the case's colour type and depth) with libpng itself.
std::vector<uint8_t> EncodePng(const PngSpec& spec, const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The struct is freed and an empty vector
    // stands for failure, which callers can test with empty().
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngTestWrite, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // All optional chunks have to be set before png_write_info, since that call writes them out
    // ahead of the pixel data.
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.trns.empty())
        png_set_tRNS(png, info, spec.trns.data(), int(spec.trns.size()), nullptr);
    if (spec.gamma > 0)
        png_set_gAMA(png, info, spec.gamma);
    png_write_info(png, info);
    // png_write_image takes every row at once and runs the Adam7 passes itself, so the same call
    // serves interlaced and plain images. Its row pointers are not const, hence the cast.
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// RGBA rows with a pattern that differs in every channel.
std::vector<std::vector<uint8_t>> PatternRgba(uint32_t w, uint32_t h) {
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w * 4));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The factors differ per channel, so swapped channels, rows or columns show up in a
            // comparison. Pixel x=2, y=1 gives 81, 52, 27, 214. Larger coordinates wrap at 256:
            // x=8 gives a red of 321 - 256 = 65.
            uint8_t* p = &rows[y][x * 4];
            p[0] = uint8_t(x * 40 + 1);
            p[1] = uint8_t(y * 50 + 2);
            p[2] = uint8_t(x * 7 + y * 13);
            p[3] = uint8_t(255 - x * 20 - y);
        }
    return rows;
}

// Reads bytes through the reader into a memory image of the given usage and format.
Ptr<Image> ReadThroughRegistry(const std::vector<uint8_t>& bytes, uint32_t usage, uint32_t format = 0) {
    // The registry is local and knows only the PNG reader, so each call goes through signature
    // matching afresh. The usage decides the kind of image: with kCpuRead the tests get a RawImage
    // with decoded pixels, with 0 an EncodedImage that decodes later.
    ImageFileHandlerRegistry registry;
    registry.AddHandler(PngReader::GetInstance());
    Ptr<MemoryFile> file = AdoptRef(new MemoryFile("test.png", bytes.data(), int32_t(bytes.size())));
    ImageCreateArgs args;
    args.usage = usage;
    args.format = format;
    return AdoptRef(registry.ReadImage(file.Get(), args));
}

// Copies the first bytes of row y. Rows start pitch bytes apart, and leaving the length to the
// caller keeps possible padding at the row end out of the comparison.
std::vector<uint8_t> RowOf(const RawImage& image, uint32_t y, uint32_t bytes) {
    const ImagePlane& plane = image.GetImageData().plane;
    return std::vector<uint8_t>(plane.data + y * plane.pitch, plane.data + y * plane.pitch + bytes);
}

// Usage value that makes the registry return decoded pixels which RowOf can read.
constexpr uint32_t kCpuRead = 0x40;

} // namespace

// The signature sits at offset 100 behind filler, so a match proves that the reader looks at the
// current position and not at the start of the file.
TEST(PngReader, SignatureTestLeavesTheFilePosition) {
    std::vector<uint8_t> bytes(120, 0xAA);
    memcpy(&bytes[100], kPngSignature, 8);
    Ptr<CountingFile> file = AdoptRef(new CountingFile(bytes));
    ASSERT_EQ(file->SeekTo(100, File::Seek_Set), 100);
    EXPECT_TRUE(PngReader::GetInstance()->MatchFormat(file.Get(), nullptr, 0));
    EXPECT_EQ(file->Position64(), 100);
    // The whole signature has to be fetched with a single read call.
    EXPECT_EQ(file->reads, 1);

    // Eight or more header bytes are tested as given, without touching the file.
    file->SeekTo(0, File::Seek_Set);
    file->reads = 0;
    // The file holds only filler at position 0, so a match here can come only from the header
    // bytes passed in.
    EXPECT_TRUE(PngReader::GetInstance()->MatchFormat(file.Get(), kPngSignature, 8));
    EXPECT_EQ(file->reads, 0);
    // Fewer header bytes: the file is read instead (here not a PNG at position 0).
    EXPECT_FALSE(PngReader::GetInstance()->MatchFormat(file.Get(), kPngSignature, 7));
    EXPECT_EQ(file->reads, 1);
    // The position is put back after a failed match too, so the next reader can test the same
    // bytes.
    EXPECT_EQ(file->Position64(), 0);
}

TEST(PngReader, SignatureTestRefusesShortMissingAndClosedFiles) {
    std::vector<uint8_t> seven(kPngSignature, kPngSignature + 7);
    Ptr<MemoryFile> shortFile = AdoptRef(new MemoryFile("short.png", seven.data(), 7));
    EXPECT_FALSE(PngReader::GetInstance()->MatchFormat(shortFile.Get(), nullptr, 0));
    // A complete signature in the header bytes is not enough: the file itself must exist and, in
    // the case below, be open.
    EXPECT_FALSE(PngReader::GetInstance()->MatchFormat(nullptr, kPngSignature, 8));
    std::vector<uint8_t> eight(kPngSignature, kPngSignature + 8);
    Ptr<MemoryFile> closed = AdoptRef(new MemoryFile("closed.png", eight.data(), 8));
    closed->Close();
    EXPECT_FALSE(PngReader::GetInstance()->MatchFormat(closed.Get(), kPngSignature, 8));
}

// A failed set-up must give back any reference it took on the file. The count of 1 is the test's
// own Ptr; a higher number would mean that a half-built input or source still holds the file.
TEST(PngReader, DecoderOverNonPngIsNullAndKeepsNoReference) {
    std::vector<uint8_t> bytes(64, 0x42);
    Ptr<MemoryFile> file = AdoptRef(new MemoryFile("not.png", bytes.data(), int32_t(bytes.size())));
    EXPECT_EQ(PngReader::GetInstance()->CreateInput(file.Get(), ImageCreateArgs()), nullptr);
    EXPECT_EQ(file->GetRefCount(), 1);
    EXPECT_EQ(PngReader::GetInstance()->ReadImageSource(file.Get(), ImageCreateArgs()), nullptr);
    EXPECT_EQ(file->GetRefCount(), 1);
    EXPECT_EQ(PngReader::GetInstance()->CreateInput(nullptr, ImageCreateArgs()), nullptr);

    // A signature followed by garbage fails in the header, also without a leftover input.
    std::vector<uint8_t> broken(kPngSignature, kPngSignature + 8);
    // Grows the eight signature bytes to 40 by adding 32 filler bytes. The signature test passes,
    // and the failure comes only when the header chunk is parsed, a later exit path than in the
    // case above.
    broken.resize(40, 0x11);
    Ptr<MemoryFile> brokenFile =
        AdoptRef(new MemoryFile("broken.png", broken.data(), int32_t(broken.size())));
    EXPECT_EQ(PngReader::GetInstance()->CreateInput(brokenFile.Get(), ImageCreateArgs()), nullptr);
    EXPECT_EQ(brokenFile->GetRefCount(), 1);
}

TEST(PngReader, SourceReportsSizeAndDefaultFormat) {
    PngSpec spec;
    spec.width = 5;
    spec.height = 2;
    std::vector<uint8_t> bytes = EncodePng(spec, PatternRgba(5, 2));
    Ptr<MemoryFile> file = AdoptRef(new MemoryFile("a.png", bytes.data(), int32_t(bytes.size())));
    Ptr<ImageSource> source =
        AdoptRef(PngReader::GetInstance()->ReadImageSource(file.Get(), ImageCreateArgs()));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetFormat(), uint32_t(ImageFormat_RGBA8));
    EXPECT_EQ(source->GetSize().width, 5u);
    EXPECT_EQ(source->GetSize().height, 2u);
}

// Every source shape must come out as the same 8-bit RGBA pixels.
TEST(PngReader, DecodesColourTypesToRgba) {
    // Each case gives rows in the file's own layout and the RGBA bytes expected for row 0. The
    // cases leave firstRowRgba empty at first and fill it in after setting the spec.
    struct Case {
        const char* what;
        PngSpec spec;
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint8_t> firstRowRgba;
    };
    std::vector<Case> cases;
    {
        // PNG stores 16-bit samples with the high byte first, so the one pixel is 0x1234, 0x5678,
        // 0x9ABC, 0xDEF0 and its high bytes are 0x12, 0x56, 0x9A, 0xDE.
        Case c{"16-bit RGBA keeps high bytes", {}, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}}, {}};
        c.spec.width = 1;
        c.spec.height = 1;
        c.spec.bitDepth = 16;
        c.firstRowRgba = {0x12, 0x56, 0x9A, 0xDE};
        cases.push_back(c);
    }
    {
        Case c{"palette with tRNS", {}, {{0, 1}}, {}};
        c.spec.width = 2;
        c.spec.height = 1;
        c.spec.colourType = PNG_COLOR_TYPE_PALETTE;
        c.spec.palette = {{10, 20, 30}, {40, 50, 60}};
        // One alpha value for two palette entries. By the PNG rules, entries beyond the end of
        // tRNS are opaque, so index 0 gets 128 and index 1 gets 255.
        c.spec.trns = {128};
        c.firstRowRgba = {10, 20, 30, 128, 40, 50, 60, 255};
        cases.push_back(c);
    }
    {
        Case c{"palette without tRNS is opaque", {}, {{1, 0}}, {}};
        c.spec.width = 2;
        c.spec.height = 1;
        c.spec.colourType = PNG_COLOR_TYPE_PALETTE;
        c.spec.palette = {{10, 20, 30}, {40, 50, 60}};
        c.firstRowRgba = {40, 50, 60, 255, 10, 20, 30, 255};
        cases.push_back(c);
    }
    {
        // At one bit per pixel the leftmost pixel is the top bit. 0x80 starts with the bits 1 and
        // 0, so the two pixels are white and then black, and the low six bits are unused.
        Case c{"1-bit grey to 0 and 255", {}, {{0x80}}, {}};
        c.spec.width = 2;
        c.spec.height = 1;
        c.spec.colourType = PNG_COLOR_TYPE_GRAY;
        c.spec.bitDepth = 1;
        c.firstRowRgba = {255, 255, 255, 255, 0, 0, 0, 255};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = EncodePng(c.spec, c.rows);
        ASSERT_FALSE(bytes.empty()) << c.what;
        Ptr<Image> image = ReadThroughRegistry(bytes, kCpuRead);
        ASSERT_TRUE(image) << c.what;
        // The type is checked before the static_cast below, which would be invalid for an
        // EncodedImage.
        ASSERT_EQ(image->GetImageType(), RawImage::kImageType) << c.what;
        auto* raw = static_cast<RawImage*>(image.Get());
        EXPECT_EQ(raw->GetFormat(), uint32_t(ImageFormat_RGBA8)) << c.what;
        EXPECT_EQ(RowOf(*raw, 0, uint32_t(c.firstRowRgba.size())), c.firstRowRgba) << c.what;
    }
}

TEST(PngReader, GammaChunkIsApplied) {
    PngSpec spec;
    spec.width = 1;
    spec.height = 1;
    spec.colourType = PNG_COLOR_TYPE_RGB;
    std::vector<std::vector<uint8_t>> rows = {{128, 128, 128}};
    // With gamma still 0 no gAMA chunk is written, and the grey value must come through as exactly
    // 128.
    Ptr<Image> plain = ReadThroughRegistry(EncodePng(spec, rows), kCpuRead);
    spec.gamma = 1.0 / 1.0; // linear file shown on a 2.2 screen: values are raised
    Ptr<Image> gamma = ReadThroughRegistry(EncodePng(spec, rows), kCpuRead);
    ASSERT_TRUE(plain && gamma);
    EXPECT_EQ(RowOf(*static_cast<RawImage*>(plain.Get()), 0, 1)[0], 128);
    // Only the direction is checked, not the exact value, so rounding in the gamma table does not
    // matter. An ideal 2.2 curve would lift 128 to about 186.
    EXPECT_GT(RowOf(*static_cast<RawImage*>(gamma.Get()), 0, 1)[0], 128);
}

// Adam7 works on blocks of 8 by 8 pixels. A 9 by 7 image spills one column into a second block and
// leaves the last block row incomplete, so passes with partial or empty rows are covered. A full
// row is 9 * 4 = 36 bytes.
TEST(PngReader, InterlacedMatchesNonInterlacedTwin) {
    PngSpec spec;
    spec.width = 9;
    spec.height = 7;
    std::vector<std::vector<uint8_t>> rows = PatternRgba(9, 7);
    Ptr<Image> plain = ReadThroughRegistry(EncodePng(spec, rows), kCpuRead);
    spec.interlaced = true;
    Ptr<Image> interlaced = ReadThroughRegistry(EncodePng(spec, rows), kCpuRead);
    ASSERT_TRUE(plain && interlaced);
    for (uint32_t y = 0; y < 7; ++y) {
        EXPECT_EQ(RowOf(*static_cast<RawImage*>(interlaced.Get()), y, 36), rows[y]) << y;
        EXPECT_EQ(RowOf(*static_cast<RawImage*>(plain.Get()), y, 36), rows[y]) << y;
    }
}

TEST(PngReader, TruncatedDataFailsWithReadError) {
    PngSpec spec;
    spec.width = 32;
    spec.height = 32;
    std::vector<uint8_t> bytes = EncodePng(spec, PatternRgba(32, 32));
    // Guards the erase below: with fewer than 40 bytes, end() - 40 would lie before the start of
    // the vector.
    ASSERT_GT(bytes.size(), 40u);
    bytes.erase(bytes.end() - 40, bytes.end()); // cut, never grown
    Ptr<MemoryFile> file = AdoptRef(new MemoryFile("cut.png", bytes.data(), int32_t(bytes.size())));
    PngInput input(file.Get());
    // The closing IEND chunk takes 12 of the 40 bytes removed, and the other 28 come from the data
    // before it. The header is intact, so set-up succeeds and the error appears only while
    // decoding.
    ASSERT_TRUE(input.IsReady());
    Ptr<RawImage> target = AdoptRef(RawImage::Create(ImageFormat_RGBA8, {32, 32}, 0, nullptr, nullptr));
    ASSERT_TRUE(target);
    EXPECT_FALSE(input.Decode(ImageFormat_RGBA8, &target->GetImageData(), ScanlineCopy, nullptr));
    EXPECT_STREQ(input.GetMessage(), "Read Error.");
    // A failed decode leaves the input unusable, and callers can see this through IsReady.
    EXPECT_FALSE(input.IsReady());
}

// A valid start of a huge image: libpng's signature and header, then one IDAT chunk holding the
// first row's compressed data (the rest of the stream never comes).
std::vector<uint8_t> EncodePngStart(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The empty lambda is the flush callback. Output goes straight into the vector, so there is
    // nothing to flush.
    png_set_write_fn(png, &out, PngTestWrite, [](png_structp) {});
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // This writes the signature and the header chunks only. Destroying the struct without
    // png_write_image or png_write_end leaves the file open-ended, and the IDAT chunk is then
    // appended by hand.
    png_write_info(png, info);
    png_destroy_write_struct(&png, &info);

    std::vector<uint8_t> row(size_t(width) + 1, 0); // filter byte, then the pixels
    // compressBound covers a finished stream; the extra 64 bytes leave room for the marker that a
    // sync flush adds.
    std::vector<uint8_t> data(compressBound(uLong(row.size())) + 64);
    z_stream zs{};
    if (deflateInit(&zs, 6) != Z_OK)
        return {};
    zs.next_in = row.data();
    zs.avail_in = uInt(row.size());
    zs.next_out = data.data();
    zs.avail_out = uInt(data.size());
    // Z_SYNC_FLUSH pushes out everything given so far up to a byte boundary without ending the
    // stream. A decoder can therefore read the first row and then finds nothing more.
    deflate(&zs, Z_SYNC_FLUSH);
    size_t produced = data.size() - std::min<size_t>(zs.avail_out, data.size());
    data.erase(data.begin() + std::ptrdiff_t(produced), data.end());
    deflateEnd(&zs);
    // A PNG chunk is a big-endian length, a four-letter type, the data and a CRC. The length
    // counts the data alone.
    std::vector<uint8_t> chunk = {uint8_t(data.size() >> 24),
                                  uint8_t(data.size() >> 16),
                                  uint8_t(data.size() >> 8),
                                  uint8_t(data.size()),
                                  'I',
                                  'D',
                                  'A',
                                  'T'};
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, hence the skip of four bytes. It is
    // appended high byte first, like the length.
    uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
    for (int shift : {24, 16, 8, 0})
        chunk.push_back(uint8_t(crc >> shift));
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

// Decompression bombs: a header promising more pixels than the limit is refused before any pixel
// memory is taken; the same kind of file within the limit is read.
TEST(PngReader, RefusesImagesDecodingPastTheSizeLimit) {
    // The height goes only into the header, while the data always holds one row, so even the
    // 20000x20000 file stays small. The limit counts four bytes per pixel although the files are
    // grey: 100000 * 700 * 4 = 280,000,000 is past 268,435,456, and 8192 * 8192 * 4 equals it and
    // is still allowed.
    struct Case {
        uint32_t width, height;
        bool refused;
    } cases[] = {
        {20000, 20000, true}, // 1.6 GB as RGBA
        {100000, 700, true},  // just past 256 MB
        {8192, 8192, false},  // exactly the limit
        {64, 64, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = EncodePngStart(c.width, c.height);
        ASSERT_FALSE(bytes.empty());
        Ptr<MemoryFile> file = AdoptRef(new MemoryFile("bomb.png", bytes.data(), int32_t(bytes.size())));
        Ptr<ImageSource> source =
            AdoptRef(PngReader::GetInstance()->ReadImageSource(file.Get(), ImageCreateArgs()));
        EXPECT_EQ(source == nullptr, c.refused) << c.width << "x" << c.height;
        // The source above has already used the first file, so the input is tried on a fresh one
        // that starts at position 0.
        Ptr<MemoryFile> again = AdoptRef(new MemoryFile("bomb.png", bytes.data(), int32_t(bytes.size())));
        PngInput input(again.Get());
        EXPECT_EQ(input.IsReady(), !c.refused) << c.width << "x" << c.height;
        if (c.refused) {
            // Makes sure the refusal comes from the limit and not from the missing rest of the
            // stream.
            EXPECT_NE(std::string(input.GetMessage()).find("size limit"), std::string::npos)
                << input.GetMessage();
        }
    }
    // Ties the constant to the table above. If the limit changes, the cases just past it and
    // exactly at it have to change as well.
    EXPECT_EQ(kPngMaxDecodedBytes, uint64_t(8192) * 8192 * 4);
}

TEST(PngReader, DecodeRefusesTargetSmallerThanImage) {
    PngSpec spec;
    spec.width = 8;
    spec.height = 8;
    std::vector<uint8_t> bytes = EncodePng(spec, PatternRgba(8, 8));
    Ptr<MemoryFile> file = AdoptRef(new MemoryFile("a.png", bytes.data(), int32_t(bytes.size())));
    PngInput input(file.Get());
    // The target has the right width but only 4 of the 8 rows. Decoding into it would write rows 4
    // to 7 past its pixels, so Decode has to compare sizes first.
    Ptr<RawImage> small = AdoptRef(RawImage::Create(ImageFormat_RGBA8, {8, 4}, 0, nullptr, nullptr));
    ASSERT_TRUE(small);
    EXPECT_FALSE(input.Decode(ImageFormat_RGBA8, &small->GetImageData(), ScanlineCopy, nullptr));
}

TEST(PngReader, DecodeOnlyRequestGivesImageThatDecodesRepeatedly) {
    PngSpec spec;
    spec.width = 3;
    spec.height = 2;
    std::vector<std::vector<uint8_t>> rows = PatternRgba(3, 2);
    std::vector<uint8_t> bytes = EncodePng(spec, rows);
    // With usage 0 the result keeps the compressed bytes, which is why GetByteCount equals the
    // size of the PNG and the size in pixels is known before any decode.
    Ptr<Image> image = ReadThroughRegistry(bytes, 0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetImageType(), EncodedImage::kImageType);
    auto* encoded = static_cast<EncodedImage*>(image.Get());
    EXPECT_EQ(encoded->GetByteCount(), bytes.size());
    EXPECT_EQ(encoded->GetSize().width, 3u);
    // Every pass has to start again from the first byte of the PNG. The second one would fail if
    // the first left a used-up read position behind.
    for (int pass = 0; pass < 2; ++pass) {
        Ptr<RawImage> target = AdoptRef(RawImage::Create(ImageFormat_RGBA8, {3, 2}, 0, nullptr, nullptr));
        ASSERT_TRUE(encoded->Decode(&target->GetImageData(), ScanlineCopy, nullptr)) << pass;
        EXPECT_EQ(RowOf(*target, 1, 12), rows[1]) << pass;
    }
}

TEST(PngWriter, RoundTripsThroughTheReader) {
    // mkstemp replaces the XXXXXX in place, so this must be a writable array and not a pointer to
    // a literal. The descriptor is closed at once because SystemFile opens the file by its path.
    char path[] = "/tmp/rd_pngwriter_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        uint32_t format;
        std::vector<uint8_t> pixel; // as stored
        // PNG files store RGB order, so the BGR formats come back with the first and third byte
        // swapped: 1, 2, 3, 4 as BGRA reads as 3, 2, 1, 4. Formats without alpha read back as
        // opaque.
        std::vector<uint8_t> rgba;  // as read back
    } cases[] = {
        {ImageFormat_RGBA8, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {ImageFormat_BGRA8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {ImageFormat_RGB8, {5, 6, 7}, {5, 6, 7, 255}},
        {ImageFormat_BGR8, {5, 6, 7}, {7, 6, 5, 255}},
    };
    for (const Case& c : cases) {
        Ptr<RawImage> source = AdoptRef(RawImage::Create(c.format, {3, 2}, 0, nullptr, nullptr));
        ASSERT_TRUE(source);
        ImagePlane& plane = source->GetImageData().plane;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                memcpy(plane.data + y * plane.pitch + x * c.pixel.size(), c.pixel.data(), c.pixel.size());
        {
            // The inner block drops this reference to the output before the same path is opened
            // for reading. Truncating on open keeps bytes of a longer file from an earlier case
            // out of this one.
            Ptr<File> out =
                AdoptRef(new SystemFile(path, File::Open_Write | File::Open_Truncate | File::Open_Create));
            ASSERT_TRUE(PngWriter::GetInstance()->Write(out.Get(), source->GetImageData(), nullptr))
                << c.format;
        }
        Ptr<File> in = AdoptRef(new SystemFile(path));
        ImageFileHandlerRegistry registry;
        registry.AddHandler(PngReader::GetInstance());
        ImageCreateArgs args;
        args.usage = kCpuRead;
        Ptr<Image> image = AdoptRef(registry.ReadImage(in.Get(), args));
        ASSERT_TRUE(image) << c.format;
        // One pixel of row 1 is compared. Taking the second row also checks that the writer steps
        // by the pitch of the source.
        EXPECT_EQ(RowOf(*static_cast<RawImage*>(image.Get()), 1, 4), c.rgba) << c.format;
    }
    unlink(path);
}

TEST(PngWriter, RefusesOtherFormatsAndShortWrites) {
    Ptr<RawImage> alpha = AdoptRef(RawImage::Create(ImageFormat_A8, {4, 4}, 0, nullptr, nullptr));
    ASSERT_TRUE(alpha);
    std::vector<uint8_t> backing(16, 1);
    // A memory file is open but writes nothing: every write is short.
    Ptr<MemoryFile> sink = AdoptRef(new MemoryFile("sink.png", backing.data(), 16));
    EXPECT_FALSE(PngWriter::GetInstance()->Write(sink.Get(), alpha->GetImageData(), nullptr));
    Ptr<RawImage> rgba = AdoptRef(RawImage::Create(ImageFormat_RGBA8, {4, 4}, 0, nullptr, nullptr));
    ASSERT_TRUE(rgba);
    // 4 * 4 pixels at 4 bytes each are 64 bytes, which gives the writer defined pixels to encode.
    memset(rgba->GetImageData().plane.data, 0, 64);
    EXPECT_FALSE(PngWriter::GetInstance()->Write(sink.Get(), rgba->GetImageData(), nullptr));
    EXPECT_FALSE(PngWriter::GetInstance()->Write(nullptr, rgba->GetImageData(), nullptr));
}

// Handlers are identified by their format code: the first one added for a code stays, later ones
// and null are ignored. Of three calls only one handler is therefore kept.
TEST(ImageFileHandlerRegistry, LooksUpReadersInOrderWithoutDuplicates) {
    ImageFileHandlerRegistry registry;
    registry.AddHandler(PngReader::GetInstance());
    registry.AddHandler(PngWriter::GetInstance()); // same format code: ignored
    registry.AddHandler(nullptr);
    EXPECT_EQ(registry.GetHandlerCount(), 1u);
    EXPECT_EQ(registry.GetReader(ImageFile_Png), PngReader::GetInstance());
    EXPECT_EQ(registry.GetReader(ImageFile_Jpeg), nullptr);

    // The vector has one byte so that data() points to real memory, while the file is given a
    // length of 0.
    std::vector<uint8_t> empty(1, 0);
    Ptr<MemoryFile> none = AdoptRef(new MemoryFile("none", empty.data(), 0));
    // The pointer starts out set, so the null check below shows that a lookup without a match
    // clears it and does not leave the old value.
    const ImageFileReader* reader = PngReader::GetInstance();
    EXPECT_EQ(registry.GetReaderForFile(&reader, none.Get(), nullptr, 0), uint32_t(ImageFile_None));
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(registry.ReadImage(none.Get(), ImageCreateArgs()), nullptr);

    std::vector<uint8_t> sig(kPngSignature, kPngSignature + 8);
    Ptr<MemoryFile> png = AdoptRef(new MemoryFile("sig", sig.data(), 8));
    // The out pointer may be null when only the format code is wanted.
    EXPECT_EQ(registry.GetReaderForFile(nullptr, png.Get(), nullptr, 0), uint32_t(ImageFile_Png));
    EXPECT_EQ(png->Position64(), 0);
}

TEST(ScanlineBuffer, ConvertsOrCopiesWhatFitsTheDestination) {
    uint8_t stack[256];
    ScanlineBuffer rgbToRgba(ImageFormat_RGB8, 2, ImageFormat_RGBA8, stack, sizeof(stack));
    ASSERT_TRUE(rgbToRgba.GetData());
    // Two RGB pixels of three bytes each.
    EXPECT_EQ(rgbToRgba.GetSourceRowBytes(), 6u);
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    memcpy(rgbToRgba.GetData(), rgb, 6);
    uint8_t out[8] = {};
    // The format pair given to the constructor selects the conversion that adds the 255 alpha.
    // ScanlineCopy then has only to pass on finished RGBA pixels; a bare copy of the source would
    // have put 4 in the fourth byte.
    rgbToRgba.WriteRow(out, nullptr, ScanlineCopy, nullptr);
    const uint8_t expected[8] = {1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(memcmp(out, expected, 8), 0);

    // A pair without a converter copies no more than the destination row holds.
    ScanlineBuffer noRow(ImageFormat_RGBA8, 2, ImageFormat_L8, stack, sizeof(stack));
    // The source row is 2 * 4 = 8 bytes, the L8 destination row only 2. The 0xEE bytes behind it
    // act as guards that reveal a copy of the full source length.
    memset(noRow.GetData(), 7, 8);
    uint8_t small[4] = {0, 0, 0xEE, 0xEE};
    noRow.WriteRow(small, nullptr, ScanlineCopy, nullptr);
    EXPECT_EQ(small[1], 7);
    EXPECT_EQ(small[2], 0xEE); // untouched past the two destination bytes

    // Too small a stack area: the row goes to the heap.
    ScanlineBuffer heap(ImageFormat_RGBA8, 100, 0, stack, 16);
    // The row needs 100 * 4 = 400 bytes and the area offers 16, so the buffer must be non-null yet
    // different from the stack pointer.
    EXPECT_TRUE(heap.GetData());
    EXPECT_NE(heap.GetData(), stack);
}
