// Bitmap and image tags: registration of each tag's image under its id with the reader's or
// source's view of the data, the JPEG tables, the lossless formats, malformed tags, deferred
// creation at binding, the extension image descriptions and image resources.
#include <gtest/gtest.h>

#include <optional>

#include <png.h>

#include "kernel/file/MemoryFile.h"
#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "render/image/ScanlineConverter.h"
#include "render/image/source/EncodedImage.h"
#include "render/resource/ResourceBinding.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/image/ImageLoad.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/image/JpegAlphaImageSource.h"
#include "rir/load/image/LosslessImageSource.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/BitmapTagLoaders.h"
#include "rir/state/ImageFileHandlerRegistryState.h"
#include "support/LoadTestHarness.h"
#include "support/fakes/FakeImage.h"
#include "support/writer/MovieWriterBitmaps.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Feeds hand-built bitmap tags through the tag loop and checks the image resources, or the
// descriptions kept for later binding, that end up under their ids. The fixture installs the
// bitmap loaders and holds a fake image registry, a zlib state and a fake image creator. A test
// calls Load with its tags and the services it wants present, then looks at the result through
// Image, SourceOf or the resource data entries. The fakes record what they were given, which lets
// tests compare the exact bytes handed to a reader. The last two tests load no movie: one follows
// reference counts, the other calls the default image loader directly.
constexpr int32_t kBitmapCodes[] = {6, 8, 20, 21, 35, 36, 90, 1003, 1008, 1009};

class BitmapTags : public ::testing::Test {
protected:
    // The old loaders are read before the new ones go in, and saved_ runs parallel to
    // kBitmapCodes. If InstallBitmapTagLoaders comes to set another code, add it to that array, or
    // its loader stays installed after the test.
    void SetUp() override {
        for (int32_t code : kBitmapCodes)
            saved_.push_back(TagLoaderTable::GetTagLoader(code));
        InstallBitmapTagLoaders();
        registry = AdoptRef(new FakeImageRegistry);
        zlib = AdoptRef(new ZlibSupport);
        creator = AdoptRef(new FakeImageCreator);
    }
    void TearDown() override {
        // Walks saved_ rather than the code array, so no more loaders are put back than were
        // saved.
        for (size_t i = 0; i < saved_.size(); ++i)
            TagLoaderTable::Install(kBitmapCodes[i], saved_[i]);
    }
    // Loads one frame of tags with the states asked for.
    void Load(const MovieWriter& tags, bool withRegistry = true, bool withZlib = true,
              bool withCreator = true, uint32_t flags = 0) {
        // States go in before the load starts, because the tag loaders look for them while it
        // runs.
        if (withRegistry)
            load.AddState(registry.Get());
        if (withZlib)
            load.AddState(zlib.Get());
        if (withCreator)
            load.AddState(creator.Get());
        // Works on a copy and closes it with ShowFrame and End, so tests write only the tags they
        // are about and can go on using their own writer.
        MovieWriter all(tags);
        all.ShowFrame().End();
        ASSERT_TRUE(load.Load(BuildMovieFile(MovieHeaderOptions(), all), flags));
    }
    // Gives null both for an id with no handle and for a resource of another type; the type is
    // checked before the cast. A test that must tell the two apart asks for the handle itself.
    ImageResource* Image(int32_t id) {
        ResourceHandle handle;
        if (!load.Content()->GetResourceHandle(id, &handle))
            return nullptr;
        Resource* r = handle.GetResourcePtr();
        return ImageResource::IsImageResource(r) ? static_cast<ImageResource*>(r) : nullptr;
    }
    // The source a fake-made image stands for.
    template <class T> T* SourceOf(int32_t id) {
        ImageResource* r = Image(id);
        if (!r || !r->GetImage())
            return nullptr;
        // Follows the chain from a fake image to the source it was made from until one has type T.
        // It ends with null at an image that is no FakeImage or has no source. The pointer
        // returned is borrowed from the resource.
        for (Render::Image* image = r->GetImage(); image;) {
            if (T* found = dynamic_cast<T*>(image))
                return found;
            auto* fake = dynamic_cast<FakeImage*>(image);
            image = fake ? fake->source : nullptr;
        }
        return nullptr;
    }

    // A fresh load for each case of a table.
    void ResetLoad() { harness_.emplace(); }

    std::optional<LoadHarness> harness_{std::in_place};
    // Refers into the storage of harness_, so after ResetLoad's emplace it names the new harness.
    // It must stay declared after harness_, since members are initialised in declaration order.
    LoadHarness& load = *harness_;
    // These three outlive ResetLoad: settings and recorded calls carry over from one case of a
    // table to the next.
    Ptr<FakeImageRegistry> registry;
    Ptr<ZlibSupport> zlib;
    Ptr<FakeImageCreator> creator;

private:
    std::vector<TagLoader> saved_;
};

// The lengths 7, 5 and 6 all differ, so that a width made from a length shows which data was read.
const std::vector<uint8_t> kJpegA = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
const std::vector<uint8_t> kJpegB = {0xFF, 0xD8, 9, 0xFF, 0xD9};
const std::vector<uint8_t> kTables = {0xFF, 0xD8, 0xAA, 0xBB, 0xFF, 0xD9};

TEST_F(BitmapTags, Jpeg2RegistersImageMadeByCreatorFromReaderData) {
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineBitsJPEG2, JpegTagBody(5, kJpegA));
    tags.Tag(BitmapTagCode::DefineBitsJPEG2, JpegTagBody(6, kJpegB));
    Load(tags);
    ASSERT_EQ(registry->reader.calls.size(), 2u);
    EXPECT_EQ(registry->reader.calls[0].data, kJpegA);
    EXPECT_EQ(registry->reader.calls[0].length, kJpegA.size());
    // This tag's data brings its own tables, so the reader is told so and is handed none from a
    // JPEGTables tag.
    EXPECT_TRUE(registry->reader.calls[0].ownTables);
    EXPECT_TRUE(registry->reader.calls[0].tables.empty());
    EXPECT_EQ(registry->reader.calls[1].data, kJpegB);
    EXPECT_EQ(registry->reader.heap, load.Content()->GetHeap());
    ImageResource* r = Image(5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetResourceTypeCode(), 0x101u);
    EXPECT_EQ(r->GetImage()->GetRect().x2, kJpegA.size()); // the fake reader's width is the length
    // The creator runs once for each image while loading, since no flag asked for deferral.
    EXPECT_EQ(creator->creates, 2);
    EXPECT_EQ(creator->lastHeap, load.Content()->GetHeap());
    ASSERT_TRUE(Image(6));
}

// A whole PNG file of 3 x 2 RGBA pixels, written by libpng.
std::vector<uint8_t> PngFile(const std::vector<uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and only stores the room needed in size. The second
    // call fills the buffer and sets size to the bytes really written, to which the vector is then
    // cut. A row stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

// Compilers write embedded PNG images as DefineBitsJPEG2 tags holding the PNG file: the image is
// the file's, decoded by the PNG reader, and the tags after it load as before. Cut PNG data is
// logged and registers nothing.
TEST_F(BitmapTags, Jpeg2HoldingPngDataGivesThePngImage) {
    // Six pixels of four bytes. The alphas vary and the last pixel is white at alpha 0, so a
    // decoder that dropped alpha or multiplied colours by it would fail the row comparison.
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0,   0,   255, 128,
                                       10,  20, 30, 40, 50, 60,  70, 80, 255, 255, 255, 0};
    const std::vector<uint8_t> png = PngFile(rgba);
    ASSERT_FALSE(png.empty());
    // The real readers take the place of the fake registry here, which is why Load is called below
    // with withRegistry false.
    Ptr<ImageFileHandlerRegistryState> readers = AdoptRef(new ImageFileHandlerRegistryState(true));
    load.AddState(readers.Get());
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineBitsJPEG2, JpegTagBody(7, png));
    // Twelve bytes are the eight-byte PNG signature and the length of the first chunk: enough to
    // be known as PNG, with neither a size nor pixels.
    tags.Tag(BitmapTagCode::DefineBitsJPEG2,
             JpegTagBody(8, std::vector<uint8_t>(png.begin(), png.begin() + 12)));
    // A good 1 x 1 image after the cut one shows that the tag loop went on.
    tags.Tag(BitmapTagCode::DefineBitsLossless2,
             LosslessTagBody(9, 5, 1, 1, ZlibCompress({255, 1, 2, 3})));
    Load(tags, false);

    ImageResource* r = Image(7);
    ASSERT_TRUE(r);
    Render::Image* image = r->GetImage();
    auto* fake = dynamic_cast<FakeImage*>(image);
    ASSERT_TRUE(fake && fake->source);
    EXPECT_EQ(fake->source->GetRect().x2, 3u);
    EXPECT_EQ(fake->source->GetRect().y2, 2u);
    // This ASSERT guards the static_cast on the next line.
    ASSERT_EQ(fake->source->GetImageType(), Render::EncodedImage::kImageType);
    auto* encoded = static_cast<Render::EncodedImage*>(fake->source);
    Ptr<Render::RawImage> pixels =
        AdoptRef(Render::RawImage::Create(Render::ImageFormat_RGBA8, {3, 2}, 0, nullptr, nullptr));
    ASSERT_TRUE(pixels);
    ASSERT_TRUE(encoded->Decode(&pixels->GetImageData(), Render::CopyScanline, nullptr));
    const Render::ImagePlane& plane = pixels->GetImageData().plane;
    // Rows are compared one at a time because the pitch may be larger than the 12 bytes that three
    // RGBA pixels take.
    for (uint32_t y = 0; y < 2; ++y)
        EXPECT_EQ(std::vector<uint8_t>(plane.data + y * plane.pitch, plane.data + y * plane.pitch + 12),
                  std::vector<uint8_t>(rgba.begin() + y * 12, rgba.begin() + y * 12 + 12))
            << "row " << y;

    EXPECT_FALSE(Image(8));
    EXPECT_EQ(load.CountMessages("DefineBitsJPEG2 tag of character 8: its PNG data", kLogTypeError), 1u);
    ASSERT_TRUE(Image(9));
    EXPECT_EQ(Image(9)->GetImage()->GetRect().x2, 1u);
}

TEST_F(BitmapTags, DefineBitsUsesTablesOfLastJpegTablesTag) {
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineBits, JpegTagBody(1, kJpegA)); // before any tables
    tags.Tag(BitmapTagCode::JPEGTables, kTables);
    tags.Tag(BitmapTagCode::DefineBits, JpegTagBody(2, kJpegA));
    tags.Tag(BitmapTagCode::JPEGTables, std::vector<uint8_t>{}); // empty: tables kept
    tags.Tag(BitmapTagCode::DefineBits, JpegTagBody(3, kJpegB));
    tags.Tag(BitmapTagCode::JPEGTables, kJpegB);
    tags.Tag(BitmapTagCode::DefineBits, JpegTagBody(4, kJpegB));
    Load(tags);
    auto& calls = registry->reader.calls;
    ASSERT_EQ(calls.size(), 4u);
    // The tables are those in force when the image's tag is read: image 1 gets none, although
    // tables follow it later.
    EXPECT_TRUE(calls[0].tables.empty());
    EXPECT_EQ(calls[1].tables, kTables);
    EXPECT_EQ(calls[2].tables, kTables);
    // A later non-empty JPEGTables tag replaces the earlier tables; it does not add to them.
    EXPECT_EQ(calls[3].tables, kJpegB);
    // Unlike DefineBitsJPEG2, this tag depends on outside tables, even when none have been read
    // yet.
    for (const auto& call : calls)
        EXPECT_FALSE(call.ownTables);
    EXPECT_EQ(calls[2].data, kJpegB);
    for (int32_t id : {1, 2, 3, 4})
        EXPECT_TRUE(Image(id)) << id;
}

TEST_F(BitmapTags, JpegAlphaSourcesSeeTheirJpegAndAlphaData) {
    // Only the compressed bytes are compared, never decoded, so the 16 samples need not match any
    // picture size.
    std::vector<uint8_t> alpha = ZlibCompress(std::vector<uint8_t>(16, 0x80));
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineBitsJPEG3, JpegAlphaTagBody(7, kJpegA, alpha));
    // DefineBitsJPEG4 has a deblocking field ahead of the JPEG data that DefineBitsJPEG3 lacks. A
    // source that overlooked it would start reading too early.
    tags.Tag(BitmapTagCode::DefineBitsJPEG4, JpegAlphaTagBody(8, kJpegB, alpha, 3));
    Load(tags);
    EXPECT_EQ(registry->reader.sourceCalls, 2);
    struct Case {
        int32_t id;
        const std::vector<uint8_t>& jpeg;
    } cases[] = {{7, kJpegA}, {8, kJpegB}};
    for (const Case& c : cases) {
        auto* source = SourceOf<JpegAlphaImageSource>(c.id);
        ASSERT_TRUE(source) << c.id;
        EXPECT_EQ(source->GetJpegSize(), c.jpeg.size());
        EXPECT_EQ(source->GetAlphaSize(), alpha.size());
        // The total covers the JPEG data and the alpha data lying directly behind it: for id 7 the
        // alpha starts at offset 7 of what is read.
        std::vector<uint8_t> read(source->GetTotalSize());
        // The data position counts from the start of the file, hence Seek_Set; the file may stand
        // anywhere after the load.
        source->GetFile()->SeekTo(source->GetDataPosition(), File::Seek_Set);
        ASSERT_EQ(source->GetFile()->ReadBytes(read.data(), int32_t(read.size())), int32_t(read.size()));
        EXPECT_TRUE(std::equal(c.jpeg.begin(), c.jpeg.end(), read.begin()));
        EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), read.begin() + c.jpeg.size()));
    }
}

// Each row gives a tag code, a format and the table byte, then the source kind, image format and
// colour count expected. The byte holds the count less one: 15 gives 16 colours, 255 gives 256 and
// 0 gives a single one. Formats other than 3 have no table and report 0.
TEST_F(BitmapTags, LosslessFormatsGiveSourceKindFormatAndColourTable) {
    struct Case {
        uint16_t code;
        uint8_t format;
        uint8_t tableByte;
        int32_t kind, imageFormat;
        uint32_t entries;
    } cases[] = {
        {20, 3, 15, 0, 3, 16}, {20, 3, 255, 0, 3, 256}, {20, 4, 0, 1, 3, 0}, {20, 5, 0, 2, 3, 0},
        {36, 3, 0, 3, 1, 1},   {36, 4, 0, 1, 1, 0},     {36, 5, 0, 4, 1, 0},
    };
    // One buffer serves every row: 4 * 6 * 5 = 120 bytes for the pixels at four bytes each, and
    // 1024 for a table of 256 four-byte entries.
    std::vector<uint8_t> pixels = ZlibCompress(std::vector<uint8_t>(4 * 6 * 5 + 1024, 0x11));
    MovieWriter tags;
    uint16_t id = 10;
    for (const Case& c : cases)
        tags.Tag(c.code, LosslessTagBody(id++, c.format, 6, 5, pixels, c.tableByte));
    Load(tags);
    // Ids are handed out again from 10 in the same order, so that each case meets its own tag.
    id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        auto* source = SourceOf<LosslessImageSource>(id++);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->GetWidth(), 6u);
        EXPECT_EQ(source->GetHeight(), 5u);
        EXPECT_EQ(source->GetSourceKind(), c.kind);
        EXPECT_EQ(source->GetImageFormat(), c.imageFormat);
        EXPECT_EQ(source->GetColorTableEntries(), c.entries);
        EXPECT_EQ(source->GetDataLength(), pixels.size());
        std::vector<uint8_t> read(pixels.size());
        source->GetFile()->SeekTo(source->GetDataPosition(), File::Seek_Set);
        source->GetFile()->ReadBytes(read.data(), int32_t(read.size()));
        EXPECT_EQ(read, pixels);
        // The movie's bitmap decodes from its tag (every inflated byte is 0x11).
        Ptr<Render::RawImage> image =
            AdoptRef(Render::RawImage::Create(source->GetFormat(), source->GetSize(), 0, nullptr, nullptr));
        ASSERT_TRUE(image);
        Render::ImageData data;
        image->GetImageData(&data);
        ASSERT_TRUE(source->Decode(&data, Render::CopyScanline, nullptr));
        // Index 0x11 is 17. The first case has entries 0 to 15, so black is expected; the second
        // has 256 entries, and its entry 17 is made of 0x11 bytes like the rest. The other kinds
        // are only checked to decode.
        if (c.kind == 0 || c.kind == 2) {
            // Index 0x11 past a 16-colour table reads black, never past the table.
            uint8_t expect = c.kind == 0 && c.entries <= 0x11 ? 0 : 0x11;
            EXPECT_EQ(data.planes[0].data[0], expect);
        }
    }
}

TEST_F(BitmapTags, MalformedTagsAreLoggedAndLeaveIdUnregistered) {
    std::vector<uint8_t> small = ZlibCompress({1, 2, 3});
    // Each body breaks one rule: the size against the data, the format number, the alpha offset
    // against the tag's end, or a field cut short. The giant image would need 17179344900 bytes at
    // four a pixel, a product that does not fit 32 bits, so the size check must not wrap round.
    struct Case {
        const char* name;
        uint16_t code;
        MovieWriter body;
        const char* message; // null: refused silently
    } cases[] = {
        {"giant lossless", 20, LosslessTagBody(1, 5, 65535, 65535, small), "can't hold a 65535x65535 image"},
        {"zero width", 36, LosslessTagBody(1, 4, 0, 10, small), "can't hold a 0x10 image"},
        {"no pixel data", 20, LosslessTagBody(1, 5, 2, 2, {}), "can't hold a 2x2 image"},
        {"unknown format", 20, LosslessTagBody(1, 7, 2, 2, small), nullptr},
        {"alpha offset past tag", 35, JpegAlphaTagBody(1, kJpegA, small, -1, 1000), "alpha data offset 1000"},
        {"alpha offset huge", 90, JpegAlphaTagBody(1, kJpegA, small, 0, 0xFFFFFFFFll), "alpha data offset"},
        {"jpeg3 without fields", 35, MovieWriter().U16(1).U16(0), "truncated"},
        {"defineBits without id", 6, MovieWriter().U8(1), "truncated"},
        {"lossless without size", 36, MovieWriter().U16(1).U8(5).U16(3), "truncated"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses id 1, so it needs movie data in which that id is still free.
        ResetLoad();
        MovieWriter tags;
        tags.Tag(c.code, c.body);
        tags.Tag(BitmapTagCode::DefineBitsJPEG2, JpegTagBody(2, kJpegA)); // the load goes on
        Load(tags);
        EXPECT_FALSE(Image(1));
        EXPECT_TRUE(Image(2));
        // One error exactly where a message is expected, and none of any text where the tag is
        // refused silently.
        if (c.message)
            EXPECT_EQ(load.CountMessages(c.message, kLogTypeError), 1u);
        else
            EXPECT_EQ(load.CountType(kLogTypeError), 0u);
    }
}

TEST_F(BitmapTags, MissingServicesAreLoggedInOrder) {
    // The second row lacks both the registry and zlib, yet only the registry may be named: it is
    // looked for first. The fifth lacks zlib as well, which a plain JPEG tag does not need.
    struct Case {
        bool withRegistry, withJpeg, withZlib;
        uint16_t code;
        const char* message;
    } cases[] = {
        {false, true, true, 21, "Image file handler registry is not installed - can't load jpeg image data"},
        {false, true, false, 35, "Image file handler registry is not installed - can't load jpeg image data"},
        {true, true, false, 35, "ZlibState is not set - can't load zipped image data"},
        {true, false, true, 21, "Jpeg System is not installed - can't load jpeg image data"},
        {true, false, false, 21, "Jpeg System is not installed - can't load jpeg image data"},
        {true, true, false, 20, "Error: RIrZlibState is not set - can't load zipped image data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ResetLoad();
        // The fake registry survives ResetLoad, so the flag is set in every round and not only
        // when it is false.
        registry->withJpeg = c.withJpeg;
        MovieWriter tags;
        if (c.code == 20)
            tags.Tag(c.code, LosslessTagBody(1, 5, 1, 1, ZlibCompress({0, 0, 0, 0})));
        else if (c.code == 35)
            tags.Tag(c.code, JpegAlphaTagBody(1, kJpegA, {}));
        else
            tags.Tag(c.code, JpegTagBody(1, kJpegA));
        Load(tags, c.withRegistry, c.withZlib);
        EXPECT_FALSE(Image(1));
        EXPECT_EQ(load.CountMessages(c.message, kLogTypeError), 1u);
        // A total of one shows that the loader stops at the first missing service instead of
        // reporting the rest too.
        EXPECT_EQ(load.CountType(kLogTypeError), 1u);
    }
}

TEST_F(BitmapTags, ReaderFailureRegistersNothing) {
    registry->reader.fail = true;
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineBitsJPEG2, JpegTagBody(1, kJpegA));
    // Without a creator an image that was read is kept for binding, as a later test shows, so this
    // also covers a failed read leaving an entry there.
    Load(tags, true, true, false);
    ResourceHandle handle;
    // Asks for the handle itself, since Image would give null for a registered id without an image
    // as well.
    EXPECT_FALSE(load.Content()->GetResourceHandle(1, &handle));
}

TEST_F(BitmapTags, CreatorFreeLoadDefersImageToBinding) {
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineBitsJPEG2, JpegTagBody(4, kJpegA));
    // The creator is present, so it is the flag alone that holds back the image.
    Load(tags, true, true, true, kLoadImageCreatorFree);
    EXPECT_EQ(creator->creates, 0);
    ResourceHandle handle;
    ASSERT_TRUE(load.Content()->GetResourceHandle(4, &handle));
    // An indexed handle carries no resource, only the place where binding will put one. The entry
    // checked below has to bear the same index, or the image would land under another id.
    ASSERT_TRUE(handle.IsIndexed());
    ResourceDataEntry* entry = load.Content()->GetFirstResourceData();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->resourceData.creator, BitmapImageCreator::Get());
    EXPECT_EQ(entry->bindIndex, handle.GetBindIndex());

    // Binding with the image creator makes the resource from the held image.
    ResourceBindData out;
    // Only now is the image creator taken from the states, so it must be among them at binding
    // time even though the load did without it.
    ASSERT_TRUE(entry->resourceData.creator->CreateResource(entry->resourceData.data, &out, load.states.Get(),
                                                            GetGlobalHeap()));
    ASSERT_TRUE(ImageResource::IsImageResource(out.resource.Get()));
    auto* made = static_cast<ImageResource*>(out.resource.Get());
    EXPECT_EQ(made->GetUsage(), 1u);
    EXPECT_EQ(creator->creates, 1);
    // The image made at binding is a fake whose source wraps the image read during the load.
    auto* source = dynamic_cast<ImageSourceOfImage*>(static_cast<FakeImage*>(made->GetImage())->source);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetHeldImage()->GetRect().x2, kJpegA.size());
    // The held image serves as it is.
    Ptr<Render::Image> same = AdoptRef(source->CreateImage(Render::ImageCreateParams()));
    EXPECT_EQ(same.Get(), source->GetHeldImage());
}

TEST_F(BitmapTags, BindingWithoutImageCreatorMakesNoBitmap) {
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineBitsJPEG2, JpegTagBody(4, kJpegA));
    Load(tags, true, true, false);
    // The load itself succeeds and leaves an entry; the missing creator matters only when that
    // entry is bound.
    ResourceDataEntry* entry = load.Content()->GetFirstResourceData();
    ASSERT_TRUE(entry);
    ResourceBindData out;
    EXPECT_FALSE(entry->resourceData.creator->CreateResource(entry->resourceData.data, &out,
                                                             load.states.Get(), GetGlobalHeap()));
    EXPECT_FALSE(out.resource);
}

TEST_F(BitmapTags, ExternalImagesAreDescribedUnderMaskedIds) {
    MovieWriter tags;
    // The id is cut down to 0x9FFFF: nothing above bit 19 is left, and bits 17 and 18 are gone
    // too. In the next tag 0x60005 becomes 5 by the same rule.
    tags.Tag(BitmapTagCode::DefineExternalImage,
             ExternalImageTagBody(0xFFFFFFFF, 4, 64, 32, "exp", "images/a.png"));
    tags.Tag(BitmapTagCode::DefineExternalImage, ExternalImageTagBody(0x00060005, 4, 8, 8, "", "font.dds"));
    // The gradient's id 3 is filed as 0x50003, so it does not collide with a character 3.
    tags.Tag(BitmapTagCode::DefineExternalGradientImage,
             ExternalGradientImageTagBody(3, 11, 256, "grad.png"));
    Load(tags);
    struct Case {
        int32_t id;
        const char* file;
        const char* exportName;
        int32_t format, use;
        uint16_t width, height;
    } cases[] = {
        {0x9FFFF, "images/a.png", "exp", 4, 1, 64, 32},
        {0x5, "font.dds", "", 4, 1, 8, 8}, // bits 17 and 18 cleared first
        {0x50003, "grad.png", "", 11, 1, 0, 0},
    };
    std::vector<ImageFileInfo*> infos;
    // Entries come in tag order, so infos[i] belongs to cases[i]. The creator is what tells which
    // type the untyped data pointer has.
    for (ResourceDataEntry* e = load.Content()->GetFirstResourceData(); e; e = e->next) {
        EXPECT_EQ(e->resourceData.creator, ExternalImageCreator::Get());
        infos.push_back(static_cast<ImageFileInfo*>(e->resourceData.data));
    }
    ASSERT_EQ(infos.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        ResourceHandle handle;
        EXPECT_TRUE(load.Content()->GetResourceHandle(c.id, &handle)) << std::hex << c.id;
        EXPECT_STREQ(infos[i]->fileName.ToCStr(), c.file);
        EXPECT_STREQ(infos[i]->exportName.ToCStr(), c.exportName);
        EXPECT_EQ(infos[i]->formatCode, c.format);
        EXPECT_EQ(infos[i]->use, c.use);
        EXPECT_EQ(infos[i]->width, c.width);
        EXPECT_EQ(infos[i]->height, c.height);
    }
    // Only ids that keep 0x60000 (font textures, filed unmasked) name use 3.
    EXPECT_EQ(ImageFileInfo::UseOfId(0x60005), 3);
    // One more high bit beside the two, bit 20 here and bit 16 in the next line, takes the id out
    // of that group.
    EXPECT_EQ(ImageFileInfo::UseOfId(0x160005), 1);
    EXPECT_EQ(ImageFileInfo::UseOfId(0x70005), 1);
}

TEST_F(BitmapTags, SubImageBindsToItsSourceImage) {
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineSubImage, SubImageTagBody(12, 3, 1, 2, 30, 40));
    Load(tags);
    ResourceDataEntry* entry = load.Content()->GetFirstResourceData();
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->resourceData.creator, SubImageCreator::Get());
    auto* info = static_cast<SubImageInfo*>(entry->resourceData.data);
    // The source id 3 is looked up as 0x90003, in a range of its own like the gradients.
    EXPECT_EQ(info->imageId, 0x90003);
    EXPECT_EQ(info->x2, 30);

    ResourceBindData out;
    // The source image is not bound yet, so creation must fail rather than make a sub-image of
    // nothing.
    EXPECT_FALSE(SubImageCreator::Get()->CreateResource(info, &out, load.states.Get(), GetGlobalHeap()));
    Ptr<FakeImage> image = AdoptRef(new FakeImage(64, 64));
    Ptr<ImageResource> source = AdoptRef(new ImageResource(image.Get(), ImageResource::kUsageBitmap));
    // Sets by hand the source that the sub-image needs before it can be created; the same info
    // then succeeds.
    info->resource = source;
    ASSERT_TRUE(SubImageCreator::Get()->CreateResource(info, &out, load.states.Get(), GetGlobalHeap()));
    auto* sub = static_cast<SubImageResource*>(out.resource.Get());
    EXPECT_EQ(sub->GetResourceTypeCode(), 0x100u);
    EXPECT_EQ(sub->GetSource(), source.Get());
    EXPECT_EQ(sub->GetSubRect().x1, 1u);
    EXPECT_EQ(sub->GetSubRect().y2, 40u);
    // A source that is not an image gives nothing.
    info->resource = AdoptRef<Resource>(new Resource);
    ResourceBindData none;
    EXPECT_FALSE(SubImageCreator::Get()->CreateResource(info, &none, load.states.Get(), GetGlobalHeap()));
}

TEST(ImageResource, HoldsImageThroughCountedDelegate) {
    int32_t before = FakeImage::alive;
    {
        Ptr<FakeImage> a = AdoptRef(new FakeImage(4, 2));
        Ptr<FakeImage> b = AdoptRef(new FakeImage(8, 8));
        Ptr<ImageResource> r = AdoptRef(new ImageResource(a.Get(), ImageResource::kUsageFontTexture));
        EXPECT_EQ(r->GetResourceTypeCode(), 0x103u);
        // One reference is the local pointer's, the other the resource's.
        EXPECT_EQ(a->count, 2);
        Render::Image* delegate = r->GetDelegateImage();
        EXPECT_EQ(delegate->GetRect().x2, 4u);
        // Counting the delegate counts the resource: the delegate outlives the pointer.
        ImageResource* raw = r.Get();
        // From here held keeps the resource alive through the delegate. Without it the Clear on
        // the next line would drop the last reference and leave raw dangling.
        Ptr<Render::Image> held(delegate);
        r.Clear();
        raw->SetImage(b.Get());
        // Setting b released the resource's reference to a, so only the local one is left.
        EXPECT_EQ(a->count, 1);
        // The delegate forwards to whatever image the resource holds now, so its width goes from 4
        // to 8 without a new delegate.
        EXPECT_EQ(delegate->GetRect().x2, 8u);
        EXPECT_EQ(raw->GetImage(), b.Get());
    }
    // The inner block has let go of every pointer by now, so a count above the starting one would
    // mean a leaked image.
    EXPECT_EQ(FakeImage::alive, before);
}

TEST(ImageLoad, DefaultLoadImageNamesWhatIsMissing) {
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
    Ptr<StateSetImpl> bag = AdoptRef(new StateSetImpl);
    // Declared before file, so the bytes outlive the file object that is given a pointer to them.
    std::vector<uint8_t> bytes = {1, 2, 3};
    Ptr<File> file =
        AdoptRef<File>(new MemoryFile(String("pics/a.png"), bytes.data(), int32_t(bytes.size())));
    Ptr<LoadStates> none = AdoptRef(new LoadStates(bag.Get(), nullptr, nullptr));
    // GIF is turned down as a format before the registry is looked for: with neither available,
    // the message is the general one and not the one about the registry.
    EXPECT_FALSE(DefaultLoadImage(file.Get(), kFileFormatGif, none.Get(), log.Get(), nullptr));
    EXPECT_FALSE(DefaultLoadImage(file.Get(), kFileFormatPng, none.Get(), log.Get(), nullptr));
    Ptr<FakeImageRegistry> registry = AdoptRef(new FakeImageRegistry);
    bag->SetState(kStateImageFileHandlerRegistry, registry.Get());
    // Made only after the bag has the registry, so these states are built over a bag that already
    // holds it.
    Ptr<LoadStates> withRegistry = AdoptRef(new LoadStates(bag.Get(), nullptr, nullptr));
    EXPECT_FALSE(DefaultLoadImage(file.Get(), kFileFormatPng, withRegistry.Get(), log.Get(), nullptr));
    // The fake now accepts every file type, so the same call succeeds and adds no message; hence
    // three messages for four calls.
    registry->anyType = true;
    Ptr<Render::Image> image =
        AdoptRef(DefaultLoadImage(file.Get(), kFileFormatPng, withRegistry.Get(), log.Get(), nullptr));
    EXPECT_TRUE(image);
    const auto& m = log->GetMessages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].text, "Default image loader failed to load 'pics/a.png'");
    EXPECT_EQ(m[0].type, kLogTypeMessage);
    EXPECT_EQ(m[1].text, "Image file handler registry is not installed - can't load image data");
    EXPECT_EQ(m[2].text, "Can't load image pics/a.png - appropriate reader is not installed.");
    EXPECT_EQ(m[2].type, kLogTypeError);
    // These pin the numbers each file format maps to, including a format given only as 23.
    EXPECT_EQ(ImageFileTypeOfFormat(kFileFormatJpeg), 2);
    EXPECT_EQ(ImageFileTypeOfFormat(kFileFormatDds), 3);
    EXPECT_EQ(ImageFileTypeOfFormat(23), 11);
    EXPECT_EQ(ImageFileTypeOfFormat(kFileFormatGif), 1);
}

} // namespace
