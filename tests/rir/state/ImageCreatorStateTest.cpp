// The loader's image states: the registry state with its built-in readers, and the image
// creator finding (extension probe, ".dds" retry), opening and decoding image files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "kernel/file/SystemFile.h"
#include "render/image/source/EncodedImage.h"
#include "render/image/ImageFormat.h"
#include "render/image/file/PngReader.h"
#include "render/image/file/PngWriter.h"
#include "render/image/RawImage.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/state/ImageFileHandlerRegistryState.h"
#include "rir/load/stream/FileOpener.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// A file opener that records every path it is asked for.
class RecordingOpener : public FileOpener {
public:
    // Notes the path before trying to open it, so failed attempts are recorded too. A null path is
    // stored as "", because a std::string cannot be built from null.
    File* OpenFile(const char* path, int32_t flags, int32_t mode) override {
        paths.push_back(path ? path : "");
        return FileOpener::OpenFile(path, flags, mode);
    }
    std::vector<std::string> paths;
};

// Gives each test a temporary directory, an opener that records paths and load parameters with the
// built-in readers. The parameters are declared last, so they are destroyed before the opener and
// the registry they refer to.
class ImageCreatorFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rd_imagecreator_XXXXXX";
        // mkdtemp replaces the X characters in the array itself, so the path is read from it
        // afterwards.
        ASSERT_TRUE(mkdtemp(pattern));
        root_ = pattern;
        opener_ = AdoptRef(new RecordingOpener);
        registry_ = AdoptRef(new ImageFileHandlerRegistryState(true));
        params_.fileOpener = opener_.Get();
        params_.imageFileHandlers = registry_.Get();
    }
    // rmdir removes only an empty directory, so every file a test makes has to be listed in
    // files_, as the two write helpers do.
    void TearDown() override {
        for (const std::string& path : files_)
            unlink(path.c_str());
        rmdir(root_.c_str());
    }
    std::string PathOf(const std::string& name) const { return root_ + "/" + name; }
    // The path is listed only once the file exists. A failed ASSERT leaves this helper but does
    // not stop the test that called it.
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = PathOf(name);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        files_.push_back(path);
    }
    // A 3 x 2 RGBA PNG written by the image subsystem's writer.
    void WritePng(const std::string& name) {
        Ptr<Render::RawImage> image =
            AdoptRef(Render::RawImage::Create(Render::ImageFormat_RGBA8, {3, 2}, 0, nullptr, nullptr));
        ASSERT_TRUE(image);
        Render::ImagePlane& plane = image->GetImageData().plane;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x) {
                // Rows are pitch bytes apart, which may be more than the 12 bytes of three pixels,
                // so the row offset must not be worked out from the width.
                uint8_t* p = plane.data + y * plane.pitch + x * 4;
                // Each pixel gets values of its own, so a swapped row, column or channel would be
                // noticed. Pixel (2, 1) is 10*2+1 = 21, 20*1+2 = 22, 2+1+3 = 6 and 200+20+1 = 221.
                p[0] = uint8_t(10 * x + 1);
                p[1] = uint8_t(20 * y + 2);
                p[2] = uint8_t(x + y + 3);
                p[3] = uint8_t(200 + x * 10 + y);
            }
        std::string path = PathOf(name);
        // The file object is released when the helper returns, before the test opens the same path
        // for reading.
        Ptr<File> out = AdoptRef(
            new SystemFile(path.c_str(), File::Open_Write | File::Open_Truncate | File::Open_Create));
        ASSERT_TRUE(Render::PngWriter::GetInstance()->Write(out.Get(), image->GetImageData(), nullptr));
        files_.push_back(path);
    }
    // The size is the bytes per pixel, 4 for RGBA8 and 1 for A8. It sets both the step along the
    // row and the length of the result.
    static std::vector<uint8_t> PixelOf(const Render::RawImage& image, uint32_t x, uint32_t y,
                                        uint32_t size) {
        const Render::ImagePlane& plane = image.GetImageData().plane;
        const uint8_t* p = plane.data + y * plane.pitch + x * size;
        return std::vector<uint8_t>(p, p + size);
    }

    std::string root_;
    std::vector<std::string> files_;
    Ptr<RecordingOpener> opener_;
    Ptr<ImageFileHandlerRegistryState> registry_;
    ImageLoadParams params_;
};

} // namespace

TEST(ImageFileHandlerRegistryState, RegistersTheBuiltInReaders) {
    Ptr<ImageFileHandlerRegistryState> registry = AdoptRef(new ImageFileHandlerRegistryState(true));
    EXPECT_EQ(registry->GetStateType(), kStateImageFileHandlerRegistry);
    ASSERT_TRUE(registry->GetHandlers());
    EXPECT_EQ(registry->GetHandlers()->GetReader(Render::ImageFile_Png), Render::PngReader::GetInstance());
    ASSERT_TRUE(registry->GetReader(kImageFilePng));
    // AsJpegReader gives null for readers of other formats, which is how a caller tells whether
    // the JPEG interface can be used.
    EXPECT_EQ(registry->GetReader(kImageFilePng)->AsJpegReader(), nullptr);
    ASSERT_TRUE(registry->GetReader(kImageFileTga));
    EXPECT_EQ(registry->GetReader(kImageFileTga)->AsJpegReader(), nullptr);
    ASSERT_TRUE(registry->GetReader(kImageFileJpeg));
    EXPECT_NE(registry->GetReader(kImageFileJpeg)->AsJpegReader(), nullptr);
    EXPECT_TRUE(registry->GetReader(kImageFileDds));
    EXPECT_TRUE(registry->GetReader(kImageFileFormat23));
    // No reader is built in for this format, and asking for it gives null.
    EXPECT_EQ(registry->GetReader(kImageFilePvr), nullptr);
    // Lookups try the readers in order: "SIF ", TGA, JPEG, PNG, DDS.
    const Render::ImageFileHandlerRegistry* handlers = registry->GetHandlers();
    ASSERT_EQ(handlers->GetHandlerCount(), 5u);
    const uint32_t order[5] = {Render::ImageFile_Sif, Render::ImageFile_Tga, Render::ImageFile_Jpeg,
                               Render::ImageFile_Png, Render::ImageFile_Dds};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(handlers->GetHandler(i)->GetFormat(), order[i]) << i;

    // With false the registry object is still there but holds no handlers, so lookups give null.
    Ptr<ImageFileHandlerRegistryState> empty = AdoptRef(new ImageFileHandlerRegistryState(false));
    EXPECT_EQ(empty->GetHandlers()->GetHandlerCount(), 0u);
    EXPECT_EQ(empty->GetReader(kImageFilePng), nullptr);
}

TEST(ImageCreatorState, ProtocolImagesAndMissingServicesGiveNull) {
    Ptr<ImageCreatorState> creator = AdoptRef(new ImageCreatorState);
    // Default parameters carry no file opener and no image file handlers. The load is tried with
    // both absent and then with only the opener set, and gives null each time.
    ImageLoadParams params;
    EXPECT_EQ(creator->LoadProtocolImage(params, String("img://logo")), nullptr);
    EXPECT_EQ(creator->LoadImageFile(params, ImageCreatorState::FileLoadInfo(), String("/tmp/x.png")),
              nullptr);
    Ptr<FileOpener> opener = AdoptRef(new FileOpener);
    params.fileOpener = opener.Get();
    EXPECT_EQ(creator->LoadImageFile(params, ImageCreatorState::FileLoadInfo(), String("/tmp/x.png")),
              nullptr);
}

TEST_F(ImageCreatorFiles, NameWithoutExtensionProbesTakenFormatsElseTga) {
    // The contents are no valid images, which is enough here: path resolution depends on which
    // files exist, not on what is in them.
    WriteBytes("pic.dds", {1, 2, 3});
    WriteBytes("pic.pvr", {1, 2, 3});
    String url(PathOf("pic").c_str());
    // An extension is taken only if the render creator accepts the format and the file exists. In
    // the fourth row .sif is accepted but absent and .dds exists but is not accepted, which leaves
    // .pvr. When nothing fits, the name gets .tga without a check that such a file exists.
    struct Case {
        uint32_t formats;
        bool withCreator;
        const char* expected;
    } cases[] = {
        {0, true, ".tga"},     // takes none of the three
        {0x19, false, ".tga"}, // no render creator
        {Render::RenderImageCreator::kFileFormatDds | 0x18, true, ".dds"},
        {Render::RenderImageCreator::kFileFormatSif | Render::RenderImageCreator::kFileFormatPvr, true,
         ".pvr"},
        {Render::RenderImageCreator::kFileFormatSif, true, ".tga"}, // no .sif on disk
    };
    for (const Case& c : cases) {
        Ptr<Render::RenderImageCreator> render = AdoptRef(new Render::RenderImageCreator(nullptr, c.formats));
        // Without a render creator there are no accepted formats to go by, so the second row gets
        // .tga whatever its format bits say.
        Ptr<ImageCreatorState> creator =
            AdoptRef(new ImageCreatorState(c.withCreator ? render.Get() : nullptr));
        EXPECT_STREQ(creator->ResolveImagePath(url, opener_.Get()).ToCStr(),
                     (PathOf("pic") + c.expected).c_str())
            << c.formats;
    }
    // A load opens the probed name (which is no image here, so nothing comes of it).
    Ptr<ImageCreatorState> creator = AdoptRef(new ImageCreatorState);
    // The path resolutions above were given the same opener, so its record is emptied to keep only
    // this load.
    opener_->paths.clear();
    EXPECT_EQ(creator->LoadImageFile(params_, ImageCreatorState::FileLoadInfo(), url), nullptr);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(opener_->paths.empty());
    EXPECT_EQ(opener_->paths.back(), PathOf("pic.tga"));
    // A '.' before the last separator is no extension.
    String dotted(PathOf("dir.v2/pic").c_str());
    // The only dot is in the directory's name. Taking it for an extension would leave "dir.v2/pic"
    // as it is, without the .tga.
    EXPECT_STREQ(creator->ResolveImagePath(dotted, opener_.Get()).ToCStr(),
                 (PathOf("dir.v2/pic") + ".tga").c_str());
}

TEST_F(ImageCreatorFiles, FailedLoadIsRetriedOnceAsDdsUnlessItIsDds) {
    Ptr<ImageCreatorState> creator = AdoptRef(new ImageCreatorState);
    // None of these files exist, so each load fails. The retry replaces the extension, as in
    // missing.png to missing.dds, and the check for .dds ignores case, so missing.Dds is opened
    // only once.
    struct Case {
        const char* name;
        std::vector<std::string> opened;
    } cases[] = {
        {"missing.png", {"missing.png", "missing.dds"}},
        {"missing.DDS", {"missing.DDS"}},
        {"missing.Dds", {"missing.Dds"}},
        {"missing.tga", {"missing.tga", "missing.dds"}},
    };
    for (const Case& c : cases) {
        // The opener keeps adding to one list, so it is emptied for each case.
        opener_->paths.clear();
        EXPECT_EQ(creator->LoadImageWithDdsFallback(params_, ImageCreatorState::FileLoadInfo(),
                                                    String(PathOf(c.name).c_str())),
                  nullptr)
            << c.name;
        std::vector<std::string> expected;
        for (const std::string& name : c.opened)
            expected.push_back(PathOf(name));
        // Compares the whole list, so an extra attempt or a different order fails as well.
        EXPECT_EQ(opener_->paths, expected) << c.name;
    }
}

TEST_F(ImageCreatorFiles, LoadsPngThroughTheRegistry) {
    WritePng("pic.png");
    Ptr<ImageCreatorState> creator = AdoptRef(new ImageCreatorState);
    String url(PathOf("pic.png").c_str());

    // CPU-readable requests get decoded pixels at once.
    params_.usage = 0x40;
    Ptr<Render::Image> image =
        AdoptRef(creator->LoadImageFile(params_, ImageCreatorState::FileLoadInfo(), url));
    ASSERT_TRUE(image);
    // The type is checked before the static_cast, which would not notice a wrong one.
    ASSERT_EQ(image->GetImageType(), Render::RawImage::kImageType);
    auto* raw = static_cast<Render::RawImage*>(image.Get());
    EXPECT_EQ(raw->GetSize().width, 3u);
    EXPECT_EQ(raw->GetSize().height, 2u);
    // These are the values WritePng gives pixel (2, 1), so the channels come back in order and
    // unscaled.
    EXPECT_EQ(PixelOf(*raw, 2, 1, 4), (std::vector<uint8_t>{21, 22, 6, 221}));
    EXPECT_EQ(PixelOf(*raw, 0, 0, 4), (std::vector<uint8_t>{1, 2, 3, 200}));

    // Font textures (use 3) are made as alpha.
    params_.use = ImageCreatorState::kUseFontTexture;
    // The usage is still 0x40 from the load above, so this too is decoded at once and can be cast
    // to a raw image.
    Ptr<Render::Image> alpha =
        AdoptRef(creator->LoadImageFile(params_, ImageCreatorState::FileLoadInfo(), url));
    ASSERT_TRUE(alpha);
    auto* alphaRaw = static_cast<Render::RawImage*>(alpha.Get());
    EXPECT_EQ(alphaRaw->GetFormat(), uint32_t(Render::ImageFormat_A8));
    // Only the alpha channel is left, one byte per pixel: for pixel (1, 1) that is 200 + 1*10 + 1
    // = 211.
    EXPECT_EQ(PixelOf(*alphaRaw, 1, 1, 1)[0], 211);

    // Otherwise the bytes are kept and decoded when a texture needs them.
    params_.use = 1;
    // Clears the request for CPU-readable pixels; with it set, the load would decode at once.
    params_.usage = 0;
    Ptr<Render::Image> kept =
        AdoptRef(creator->LoadImageWithDdsFallback(params_, ImageCreatorState::FileLoadInfo(), url));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->GetImageType(), Render::EncodedImage::kImageType);
    auto* encoded = static_cast<Render::EncodedImage*>(kept.Get());
    Ptr<Render::RawImage> target =
        AdoptRef(Render::RawImage::Create(Render::ImageFormat_RGBA8, {3, 2}, 0, nullptr, nullptr));
    // Decodes into memory the test provides, which has the 3 x 2 size and RGBA8 format of the
    // file. The pixel must then match the one from the immediate load.
    ASSERT_TRUE(encoded->Decode(&target->GetImageData(), Render::ScanlineCopy, nullptr));
    EXPECT_EQ(PixelOf(*target, 2, 1, 4), (std::vector<uint8_t>{21, 22, 6, 221}));
}

TEST(ImageCreatorState, CreateImageHandsBackNonSources) {
    Ptr<Render::RawImage> image =
        AdoptRef(Render::RawImage::Create(Render::ImageFormat_RGBA8, {1, 1}, 0, nullptr, nullptr));
    Ptr<ImageCreatorState> creator = AdoptRef(new ImageCreatorState);
    // Both pointers will release the same object, so CreateImage has to return it with a reference
    // added; otherwise it would be released once too often.
    Ptr<Render::Image> same = AdoptRef(creator->CreateImage(Render::ImageCreateParams(), image.Get()));
    EXPECT_EQ(same.Get(), image.Get());
    // A null source gives null back.
    EXPECT_EQ(creator->CreateImage(Render::ImageCreateParams(), nullptr), nullptr);
}
