// The registry's JPEG reader as the bitmap tag loaders use it: tag data inside a larger file,
// with the file's tables stream or with tables (or an EOI-SOI prefix) of its own.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kernel/file/MemoryFile.h"
#include "render/image/RawImage.h"
#include "rir/state/ImageFileHandlerRegistryState.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

using Bytes = std::vector<uint8_t>;

// An 8 x 8 mid-grey JPEG; with tables, the image is abbreviated and the tables go there.
Bytes GreyJpeg(Bytes* tables) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (tables) {
        jpeg_mem_dest(&c, &buffer, &size);
        jpeg_write_tables(&c);
        tables->assign(buffer, buffer + size);
        free(buffer);
        buffer = nullptr;
        size = 0;
        jpeg_suppress_tables(&c, TRUE);
    }
    jpeg_mem_dest(&c, &buffer, &size);
    jpeg_start_compress(&c, tables ? FALSE : TRUE);
    uint8_t row[8 * 3];
    for (uint8_t& b : row)
        b = 128;
    for (int y = 0; y < 8; ++y) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

TEST(JpegTagReader, TagDataDecodesWithTheirTables) {
    Ptr<ImageFileHandlerRegistryState> registry = AdoptRef(new ImageFileHandlerRegistryState(true));
    ImageFileReader* reader = registry->GetReader(kImageFileJpeg);
    ASSERT_NE(reader, nullptr);
    JpegImageReader* jpeg = reader->AsJpegReader();
    ASSERT_NE(jpeg, nullptr);

    Bytes tables;
    Bytes abbreviated = GreyJpeg(&tables);
    Bytes full = GreyJpeg(nullptr);
    // The end-and-start marker pair some tools write ahead of the image.
    Bytes prefixed(full.size() + 4);
    const uint8_t markers[4] = {0xFF, 0xD9, 0xFF, 0xD8};
    std::copy(markers, markers + 4, prefixed.begin());
    std::copy(full.begin(), full.end(), prefixed.begin() + 4);
    struct Case {
        const char* name;
        const Bytes* data;
        const Bytes* tables;
    } cases[] = {
        {"DefineBits with JPEGTables", &abbreviated, &tables},
        {"DefineBitsJPEG2", &full, nullptr},
        {"DefineBitsJPEG2 with an EOI-SOI prefix", &prefixed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tag data sits between other bytes of the movie file.
        Bytes file(7, 0x11);
        file.insert(file.end(), c.data->begin(), c.data->end());
        file.insert(file.end(), 30, 0x22);
        Ptr<MemoryFile> movie = AdoptRef(new MemoryFile(String("movie"), file.data(), int32_t(file.size())));
        movie->SeekTo64(7, File::Seek_Set);
        Render::ImageCreateParams params;
        params.format = Render::ImageFormat_RGBA8;
        params.usage = 0x80; // a memory image
        Ptr<Render::Image> image = AdoptRef(jpeg->CreateImageFromFile(
            movie.Get(), params, c.tables ? c.tables->data() : nullptr,
            c.tables ? uint32_t(c.tables->size()) : 0, uint32_t(c.data->size()), !c.tables));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->GetImageType(), Render::RawImage::kImageType);
        auto* raw = static_cast<Render::RawImage*>(image.Get());
        EXPECT_EQ(raw->GetSize(), (Render::ImageSize{8, 8}));
        const Render::ImagePlane& p = raw->GetImageData().planes[0];
        EXPECT_NEAR(p.data[5 * p.pitch + 5 * 4], 128, 3);
        EXPECT_EQ(p.data[5 * p.pitch + 5 * 4 + 3], 255);
    }
}

} // namespace
