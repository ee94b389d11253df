// TGA, DDS and "SIF " files made by small writers here, decoded pixel by pixel; orientation,
// colour maps (with indexes beyond them), 16-bit pixels, DDS masks, block rows and mip chains,
// and truncated or corrupted variants of each.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/file/MemoryFile.h"
#include "render/image/ImageData.h"
#include "render/image/RawImage.h"
#include "render/image/file/TextureFileReaders.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as the headers built here need: 0x7FFF becomes FF 7F. The casts drop anything
// above 16 bits without notice.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// The low half goes first, so the four bytes together are little-endian: 124 becomes 7C 00 00 00.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A TGA file: the header, an ID field, an optional map and the rows as given.
Bytes Tga(uint8_t mapType, uint8_t imageType, uint16_t mapLength, uint8_t entrySize, uint16_t w, uint16_t h,
          uint8_t depth, uint8_t descriptor, const Bytes& map, const Bytes& pixels) {
    // The leading 3 is the length of the ID field and must match the three bytes inserted after
    // the header. If they disagree, the map and pixels are read from the wrong offset.
    Bytes b = {3, mapType, imageType};
    // The first map index is 0, so pixel value n names entry n of the map as given.
    Put16(b, 0);
    Put16(b, mapLength);
    b.push_back(entrySize);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, w);
    Put16(b, h);
    b.push_back(depth);
    b.push_back(descriptor);
    b.insert(b.end(), {'i', 'd', '!'});
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// A null image stands for failure at any step: no match, no source, no memory image or a failed
// decode. The source can be set even then, so the tests take success from image alone.
struct Decoded {
    Ptr<ImageSource> source;
    Ptr<RawImage> image;
};

// Reads bytes with reader and decodes into a memory image of the source's format and levels.
template <class Reader> Decoded Decode(const Reader* reader, const Bytes& bytes, uint32_t format = 0) {
    Decoded d;
    // Decoding finishes inside this call, while bytes is still alive. Afterwards the tests ask the
    // returned source only for its format and level count.
    Ptr<MemoryFile> file = AdoptRef(new MemoryFile(String("t"), bytes.data(), int32_t(bytes.size())));
    ImageCreateArgs args;
    args.format = format;
    if (!reader->MatchFormat(file.Get(), nullptr, 0))
        return d;
    d.source = AdoptRef(reader->ReadImageSource(file.Get(), args));
    if (!d.source)
        return d;
    // The destination takes format, level count and size from the source, so CopyScanline can move
    // rows without converting them, and the tests see the bytes the reader produced.
    d.image = AdoptRef(RawImage::Create(d.source->GetFormat(), d.source->GetMipmapCount(),
                                        d.source->GetSize(), 0, nullptr, nullptr));
    if (!d.image)
        return d;
    // A pixel that the decoder skips shows up as 0xEE instead of passing for an expected zero,
    // which matters for the black and transparent cases. Only plane 0 is filled this way.
    memset(d.image->GetImageData().planes[0].data, 0xEE, size_t(d.image->GetImageData().planes[0].dataSize));
    ImageData data;
    d.image->GetImageData(&data);
    // data refers to the same pixel memory as d.image, so the decoded rows land in the image
    // itself.
    if (!d.source->Decode(&data, CopyScanline, nullptr)) {
        // A partly written image must not count as a success, so it is dropped.
        d.image.Clear();
        return d;
    }
    // The decoder sets the palette on the local data, not on the image, so it has to be carried
    // over for the tests to see it.
    d.image->GetImageData().palette = data.palette;
    return d;
}

// Returns the first bytes of row y in plane 0. Rows are found by pitch but cut at the caller's
// count, so padding stays out of the comparison: two BGR8 pixels are 6 bytes.
Bytes Row(const RawImage* image, uint32_t y, uint32_t bytes) {
    const ImagePlane& p = image->GetImageData().planes[0];
    return Bytes(p.data + y * p.pitch, p.data + y * p.pitch + bytes);
}

TEST(TgaReader, OrientationDepthsAndColourMaps) {
    const TgaReader* reader = TgaReader::GetInstance();
    // 2 x 2 of 24-bit pixels, rows stored bottom-up and top-down.
    Bytes top = {1, 2, 3, 4, 5, 6}, bottom = {7, 8, 9, 10, 11, 12};
    Bytes up = bottom;
    up.insert(up.end(), top.begin(), top.end());
    Bytes down = top;
    down.insert(down.end(), bottom.begin(), bottom.end());
    // Descriptor 0 means the first stored row is the bottom one, and bit 0x20 means it is the top
    // one. Both files hold the same picture with their rows in opposite order.
    Decoded a = Decode(reader, Tga(0, 2, 0, 0, 2, 2, 24, 0, {}, up));
    Decoded b = Decode(reader, Tga(0, 2, 0, 0, 2, 2, 24, 0x20, {}, down));
    ASSERT_TRUE(a.image && b.image);
    EXPECT_EQ(a.source->GetFormat(), uint32_t(ImageFormat_BGR8));
    for (uint32_t y = 0; y < 2; ++y)
        EXPECT_EQ(Row(a.image.Get(), y, 6), Row(b.image.Get(), y, 6));
    // Comparing the two images would also succeed if both were upside down, so row 0 is pinned to
    // the top row.
    EXPECT_EQ(Row(a.image.Get(), 0, 6), top);

    // 16-bit pixels become RGBA.
    Bytes words;
    // Five bits per channel: 31 widens to 255, and 0x0421 holds 1 in each channel, which widens to
    // 8. The top bit is clear in both words, yet alpha is expected to be 255.
    Put16(words, 0x7FFF);
    Put16(words, 0x0421);
    Decoded w = Decode(reader, Tga(0, 2, 0, 0, 2, 1, 16, 0x20, {}, words));
    ASSERT_TRUE(w.image);
    EXPECT_EQ(w.source->GetFormat(), uint32_t(ImageFormat_RGBA8));
    EXPECT_EQ(Row(w.image.Get(), 0, 8), (Bytes{255, 255, 255, 255, 8, 8, 8, 255}));

    // A 32-bit colour map: BGRA by default; P8 with the palette when asked. Index 5 lies
    // beyond the two entries and comes out transparent black.
    Bytes map = {10, 20, 30, 40, 50, 60, 70, 80}; // B, G, R, A twice
    Bytes file = Tga(1, 1, 2, 32, 3, 1, 8, 0x20, map, {1, 0, 5});
    Decoded m = Decode(reader, file);
    ASSERT_TRUE(m.image);
    EXPECT_EQ(m.source->GetFormat(), uint32_t(ImageFormat_BGRA8));
    EXPECT_EQ(Row(m.image.Get(), 0, 12), (Bytes{50, 60, 70, 80, 10, 20, 30, 40, 0, 0, 0, 0}));
    Decoded p = Decode(reader, file, ImageFormat_P8);
    ASSERT_TRUE(p.image);
    // In P8 the indexes pass through untouched, including the 5 that has no entry.
    EXPECT_EQ(Row(p.image.Get(), 0, 3), (Bytes{1, 0, 5}));
    ASSERT_TRUE(p.image->GetImageData().palette);
    // Entry 1 is B 50, G 60, R 70, A 80, or 0x32, 0x3C, 0x46, 0x50, with alpha in the top byte of
    // Raw.
    EXPECT_EQ(p.image->GetImageData().palette->colours[1].Raw, 0x50463C32u);
    // 24-bit map entries; an 8-bit true-colour file without a map decodes to black.
    Decoded m24 = Decode(reader, Tga(1, 1, 1, 24, 1, 1, 8, 0, {1, 2, 3}, {0}));
    ASSERT_TRUE(m24.image);
    EXPECT_EQ(Row(m24.image.Get(), 0, 3), (Bytes{1, 2, 3}));
    // The pixel values 7 and 200 are not zero, so black cannot come from copying them.
    Decoded nomap = Decode(reader, Tga(0, 2, 0, 0, 2, 1, 8, 0, {}, {7, 200}));
    ASSERT_TRUE(nomap.image);
    EXPECT_EQ(Row(nomap.image.Get(), 0, 6), (Bytes{0, 0, 0, 0, 0, 0}));
    // Grey.
    Decoded grey = Decode(reader, Tga(0, 3, 0, 0, 2, 1, 8, 0, {}, {9, 250}));
    ASSERT_TRUE(grey.image);
    EXPECT_EQ(Row(grey.image.Get(), 0, 6), (Bytes{9, 9, 9, 250, 250, 250}));
}

TEST(TgaReader, RefusedAndDamagedFiles) {
    const TgaReader* reader = TgaReader::GetInstance();
    // 2 x 2 pixels of 4 bytes need exactly 16 bytes, so dropping one byte already leaves the last
    // row short.
    Bytes good = Tga(0, 2, 0, 0, 2, 2, 32, 0, {}, Bytes(16, 7));
    // The huge case asks for 65535 x 65535 x 4 bytes, about 17 billion and more than 32 bits can
    // hold, with 16 present. The last case keeps 10 bytes of the 18-byte header.
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"run-length type 10", Tga(0, 10, 0, 0, 2, 2, 32, 0, {}, Bytes(16, 7))},
        {"run-length type 9", Tga(1, 9, 1, 24, 1, 1, 8, 0, {1, 2, 3}, {0})},
        {"depth 15", Tga(0, 2, 0, 0, 2, 2, 15, 0, {}, Bytes(16, 7))},
        {"entry size 16", Tga(1, 1, 1, 16, 1, 1, 8, 0, {1, 2}, {0})},
        {"interleaved", Tga(0, 2, 0, 0, 2, 2, 32, 0x40, {}, Bytes(16, 7))},
        {"pixels past the end", Bytes(good.begin(), good.end() - 1)},
        {"huge size", Tga(0, 2, 0, 0, 0xFFFF, 0xFFFF, 32, 0, {}, Bytes(16, 7))},
        {"header only", Bytes(good.begin(), good.begin() + 10)},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(reader, c.data);
        EXPECT_FALSE(d.image) << c.name;
    }
    // The undamaged file has to decode, or the refusals above would prove nothing.
    EXPECT_TRUE(Decode(reader, good).image);
}

// A DDS file: header, then the given data.
Bytes Dds(uint32_t flags, uint32_t w, uint32_t h, uint32_t mips, uint32_t pfFlags, const char* fourcc,
          uint32_t bits, const uint32_t masks[4], const Bytes& data, uint32_t pfSize = 32) {
    // The magic and the 124-byte header put the pixel data at offset 128, which the cut files
    // further down count on.
    Bytes b = {'D', 'D', 'S', ' '};
    Put32(b, 124);
    Put32(b, flags);
    // Height comes before width in this header, the reverse of the parameter order.
    Put32(b, h);
    Put32(b, w);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, mips);
    for (int i = 0; i < 11; ++i)
        Put32(b, 0);
    Put32(b, pfSize);
    Put32(b, pfFlags);
    // Exactly four bytes are copied whatever they hold, so callers without a code must pass four
    // explicit zeros, not an empty string.
    b.insert(b.end(), fourcc, fourcc + 4);
    Put32(b, bits);
    for (int i = 0; i < 4; ++i)
        Put32(b, masks ? masks[i] : 0);
    for (int i = 0; i < 5; ++i)
        Put32(b, 0);
    // The 20 extension bytes are 0xAA so that a reader that fails to skip them returns 0xAA in
    // place of the block data.
    if (strcmp(fourcc, "DX10") == 0)
        b.insert(b.end(), 20, 0xAA);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(DdsReader, MasksBlocksAndMipChains) {
    const DdsReader* reader = DdsReader::GetInstance();
    // Masks are in the order R, G, B, A. The pixel below reads as the word 0x40102030, so the red
    // mask picks 0x10 and the blue one 0x30.
    const uint32_t bgra[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    Bytes pixel = {0x30, 0x20, 0x10, 0x40}; // B, G, R, A in the file
    Decoded d = Decode(reader, Dds(0x1007, 1, 1, 0, 0x41, "\0\0\0\0", 32, bgra, pixel));
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.source->GetFormat(), uint32_t(ImageFormat_RGBA8));
    EXPECT_EQ(Row(d.image.Get(), 0, 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
    // Without the has-alpha flag alpha is opaque.
    Decoded opaque = Decode(reader, Dds(0x1007, 1, 1, 0, 0x40, "\0\0\0\0", 32, bgra, pixel));
    ASSERT_TRUE(opaque.image);
    EXPECT_EQ(Row(opaque.image.Get(), 0, 4), (Bytes{0x10, 0x20, 0x30, 0xFF}));
    // 24-bit and alpha-only pixels.
    Decoded rgb = Decode(reader, Dds(0x1007, 1, 1, 0, 0x40, "\0\0\0\0", 24, bgra, {3, 2, 1}));
    ASSERT_TRUE(rgb.image);
    EXPECT_EQ(Row(rgb.image.Get(), 0, 3), (Bytes{1, 2, 3}));
    Decoded alpha = Decode(reader, Dds(0x1007, 2, 1, 0, 0x2, "\0\0\0\0", 8, nullptr, {5, 6}));
    ASSERT_TRUE(alpha.image);
    EXPECT_EQ(alpha.source->GetFormat(), uint32_t(ImageFormat_A8));
    EXPECT_EQ(Row(alpha.image.Get(), 0, 2), (Bytes{5, 6}));

    // BC1 of width 6 with three levels: block rows of 16 bytes, then one block for 3 x 3 and 1 x 1.
    Bytes blocks;
    // 6 x 6 rounds up to 2 x 2 blocks of 8 bytes, 32 in all, and the two smaller levels take one
    // block each. Every byte value is different, so a misplaced block is noticed.
    for (int i = 0; i < 32 + 8 + 8; ++i)
        blocks.push_back(uint8_t(i));
    Decoded bc = Decode(reader, Dds(0x21007, 6, 6, 3, 0x4, "DXT1", 0, nullptr, blocks));
    ASSERT_TRUE(bc.image);
    EXPECT_EQ(bc.source->GetMipmapCount(), 3u);
    const ImagePlane& p = bc.image->GetImageData().planes[0];
    // One comparison covers the whole chain, because the levels lie one after another in plane 0
    // without gaps.
    EXPECT_EQ(memcmp(p.data, blocks.data(), blocks.size()), 0);
    // Fewer mip flags: one level whatever the count says.
    Decoded one = Decode(reader, Dds(0x1007, 6, 6, 3, 0x4, "DXT1", 0, nullptr, blocks));
    ASSERT_TRUE(one.image);
    EXPECT_EQ(one.source->GetMipmapCount(), 1u);
    // With the mip flag 0x20000 set but a count of 0, the file still has its one base level.
    Decoded zero = Decode(reader, Dds(0x21007, 6, 6, 0, 0x4, "DXT1", 0, nullptr, blocks));
    ASSERT_TRUE(zero.image);
    EXPECT_EQ(zero.source->GetMipmapCount(), 1u);
    // "DX10" is read as BC7 past its extension header.
    Decoded bc7 = Decode(reader, Dds(0x1007, 4, 4, 1, 0x4, "DX10", 0, nullptr, Bytes(16, 0x5A)));
    ASSERT_TRUE(bc7.image);
    EXPECT_EQ(bc7.source->GetFormat(), uint32_t(ImageFormat_BC7));
    EXPECT_EQ(Row(bc7.image.Get(), 0, 16), Bytes(16, 0x5A));
    for (const char* code : {"DXT3", "DXT5"})
        EXPECT_TRUE(Decode(reader, Dds(0x1007, 4, 4, 1, 0x4, code, 0, nullptr, Bytes(16, 1))).image) << code;
}

TEST(DdsReader, RefusedAndDamagedFiles) {
    const DdsReader* reader = DdsReader::GetInstance();
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    // Level 0 is four blocks, 32 bytes, and level 1 is one block of 8. The cuts leave half of the
    // last block, 20 of the 32 bytes, or 60 bytes of the header.
    Bytes good = Dds(0x21007, 8, 8, 2, 0x4, "DXT1", 0, nullptr, Bytes(32 + 8, 3));
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"DXT2", Dds(0x1007, 4, 4, 1, 0x4, "DXT2", 0, nullptr, Bytes(16, 1))},
        {"DXT4", Dds(0x1007, 4, 4, 1, 0x4, "DXT4", 0, nullptr, Bytes(16, 1))},
        {"16-bit RGB", Dds(0x1007, 1, 1, 1, 0x40, "\0\0\0\0", 16, masks, Bytes(2, 1))},
        {"8 bits without the alpha flag", Dds(0x1007, 1, 1, 1, 0x40, "\0\0\0\0", 8, masks, Bytes(1, 1))},
        {"no kind of pixel", Dds(0x1007, 1, 1, 1, 0x0, "\0\0\0\0", 32, masks, Bytes(4, 1))},
        {"pixel format size", Dds(0x1007, 1, 1, 1, 0x40, "\0\0\0\0", 32, masks, Bytes(4, 1), 28)},
        {"no pixel format", Dds(0x0007, 4, 4, 1, 0x4, "DXT1", 0, nullptr, Bytes(8, 1))},
        {"second level cut", Bytes(good.begin(), good.end() - 4)},
        {"first level cut", Bytes(good.begin(), good.begin() + 128 + 20)},
        {"header cut", Bytes(good.begin(), good.begin() + 60)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Decode(reader, c.data).image) << c.name;
    Bytes wrongSize = good;
    // Byte 4, just after the magic, is the low byte of the header size, so 124 becomes 120.
    wrongSize[4] = 120;
    EXPECT_FALSE(Decode(reader, wrongSize).image);
    EXPECT_TRUE(Decode(reader, good).image);
}

// A "SIF " file of an image's data: header, planes, palette.
Bytes Sif(const ImageData& data, uint32_t w, uint32_t h, uint16_t planeWord = 1, uint8_t version = 17) {
    // Magic, version and the fields up to the height take 25 bytes, and the first plane's pitch
    // follows at once.
    Bytes b = {'S', 'I', 'F', ' ', version};
    Put32(b, uint32_t(data.format));
    Put32(b, 0x10);
    b.push_back(uint8_t(data.flags | 0x02));
    b.push_back(data.levelCount);
    Put16(b, planeWord);
    Put32(b, w);
    Put32(b, h);
    for (uint32_t j = 0; j < data.GetPlaneCount(); ++j) {
        const ImagePlane& p = data.planes[j];
        // The first plane has the size given in the header, so only later planes carry their own
        // width and height.
        if (j > 0) {
            Put32(b, p.width);
            Put32(b, p.height);
        }
        Put32(b, uint32_t(p.pitch));
        Put32(b, uint32_t(p.dataSize));
        // dataSize spans all levels of the plane, so a mip chain is written in one piece.
        b.insert(b.end(), p.data, p.data + p.dataSize);
    }
    if (data.palette) {
        Put16(b, uint16_t(data.palette->colourCount));
        b.push_back(data.palette->hasAlpha);
        for (uint32_t i = 0; i < data.palette->colourCount; ++i)
            Put32(b, data.palette->colours[i].Raw);
    } else {
        // A colour count of 0 stands for no palette, and neither the alpha byte nor colours follow
        // it.
        Put16(b, 0);
    }
    return b;
}

TEST(SifReader, PlanesLevelsAndPalettes) {
    const SifReader* reader = SifReader::GetInstance();
    Ptr<RawImage> yuv =
        AdoptRef(RawImage::Create(ImageFormat_YUV420, 2, ImageSize{4, 4}, 0, nullptr, nullptr));
    ASSERT_TRUE(yuv);
    // Planes start at 0, 50 and 100, so swapped planes would not compare equal. The cast wraps
    // values above 255.
    for (uint32_t j = 0; j < 3; ++j)
        for (uint64_t i = 0; i < yuv->GetImageData().planes[j].dataSize; ++i)
            yuv->GetImageData().planes[j].data[i] = uint8_t(j * 50 + i);
    Decoded d = Decode(reader, Sif(yuv->GetImageData(), 4, 4));
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.source->GetFormat(), uint32_t(ImageFormat_YUV420));
    EXPECT_EQ(d.source->GetMipmapCount(), 2u);
    for (uint32_t j = 0; j < 3; ++j) {
        const ImagePlane& a = yuv->GetImageData().planes[j];
        const ImagePlane& b = d.image->GetImageData().planes[j];
        // Sizes must agree first, or memcmp could read past the shorter plane.
        ASSERT_EQ(a.dataSize, b.dataSize);
        EXPECT_EQ(memcmp(a.data, b.data, size_t(a.dataSize)), 0) << "plane " << j;
    }

    Ptr<RawImage> indexed =
        AdoptRef(RawImage::Create(ImageFormat_P8, 1, ImageSize{2, 1}, 0, nullptr, nullptr));
    indexed->GetImageData().planes[0].data[0] = 1;
    indexed->GetImageData().planes[0].data[1] = 0;
    indexed->GetImageData().palette = AdoptRef(ImagePalette::Create(2, true));
    // Half-transparent red checks that the alpha of a palette entry survives along with the
    // hasAlpha flag.
    indexed->GetImageData().palette->colours[1] = Color(0x80FF0000u);
    Decoded p = Decode(reader, Sif(indexed->GetImageData(), 2, 1));
    ASSERT_TRUE(p.image);
    ASSERT_TRUE(p.image->GetImageData().palette);
    EXPECT_EQ(p.image->GetImageData().palette->colours[1].Raw, 0x80FF0000u);
    EXPECT_TRUE(p.image->GetImageData().palette->hasAlpha);

    // Format 58 with plane word 2 is read as format 66.
    Ptr<RawImage> packed = AdoptRef(RawImage::Create(58, 1, ImageSize{4, 2}, 0, nullptr, nullptr));
    ASSERT_TRUE(packed);
    Bytes file = Sif(packed->GetImageData(), 4, 2, 2);
    Ptr<MemoryFile> f = AdoptRef(new MemoryFile(String("s"), file.data(), int32_t(file.size())));
    // The source is read directly, without decoding, since only the format it reports matters
    // here.
    Ptr<ImageSource> source = AdoptRef(reader->ReadImageSource(f.Get(), ImageCreateArgs()));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetFormat(), 66u);

    // Damaged: wrong version, plane sizes that do not match, cut data.
    Bytes good = Sif(yuv->GetImageData(), 4, 4);
    EXPECT_FALSE(Decode(reader, Sif(yuv->GetImageData(), 4, 4, 1, 16)).image);
    Bytes badPitch = good;
    // Offset 25 is the low byte of the first plane's pitch, so this changes the pitch by one while
    // the data stays whole.
    badPitch[25] ^= 1;
    EXPECT_FALSE(Decode(reader, badPitch).image);
    // 10 bytes end inside the header, and 40 end 7 bytes into the first plane, whose data starts
    // at 33. The last cut leaves every plane whole and splits the two-byte colour count that ends
    // the file.
    for (size_t cut : {size_t(10), size_t(40), good.size() - 1})
        EXPECT_FALSE(Decode(reader, Bytes(good.begin(), good.begin() + long(cut))).image) << cut;
}

} // namespace
