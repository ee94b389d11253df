// Image tags of an HTML text: export names and image URLs resolved through the movie, the
// warnings of each miss, and the size, baseline and matrix a resolved image gets.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "render/resource/Resource.h"
#include "rir/load/image/ImageResource.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/text/ImageTags.h"
#include "support/RecordingLog.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/StyledText.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {
namespace {

using Test::RecordingLog;

// A resource of another kind (a font's type code).
class OtherResource : public RIr::Resource {
public:
    // FindExport still hands this resource out, while GetImageResource returns null for it. The
    // "font" row depends on that difference.
    uint32_t GetResourceTypeCode() const override { return RIr::kResourceTypeFont; }
};

// Stands in for the movie. Both name lookups read the same export map, and the protocol loader
// records its calls so that a test can tell which route a tag took.
class FakeSource : public ImageTagSource {
public:
    bool FindExport(const char* name, Ptr<RIr::Resource>* found) override {
        // On a miss the output pointer is left untouched and only the return value tells the
        // caller.
        auto it = exports.find(name);
        if (it == exports.end())
            return false;
        *found = it->second;
        return true;
    }
    RIr::Resource* GetImageResource(const char* name) override {
        auto it = exports.find(name);
        // An unknown name and a resource of another kind both give null here. Only FindExport
        // tells them apart.
        if (it == exports.end() || !RIr::ImageResource::IsImageResource(it->second.Get()))
            return nullptr;
        // The temporary Ptr takes a reference of its own and Detach passes it to the caller.
        // Returning the bare pointer would let the caller release the reference the map holds.
        return Ptr<RIr::Resource>(it->second).Detach();
    }
    RIr::ImageCreatorState* GetImageCreator() override { return creator; }
    Render::Image* LoadProtocolImage(RIr::ImageCreatorState*, const String& url) override {
        // Counted before the image is looked at, so a load that yields null is recorded too.
        ++protocolLoads;
        lastUrl = url.ToCStr();
        return protocolImage ? Ptr<Render::Image>(protocolImage).Detach() : nullptr;
    }
    Render::Image* CreateImage(RIr::ImageCreatorState*, Render::Image* source) override {
        // Returns the source image itself with a new reference, which lets the tests check the
        // result by comparing pointers.
        return Ptr<Render::Image>(source).Detach();
    }

    std::map<std::string, Ptr<RIr::Resource>> exports;
    // Not owned. The fixture's creatorState keeps the object alive, and null stands for a movie
    // without an image creator.
    RIr::ImageCreatorState* creator = nullptr;
    Ptr<Render::Image> protocolImage;
    int protocolLoads = 0;
    std::string lastUrl;
};

// A render image of a given size that holds no pixels (sizes a raw image refuses).
class SizedImage : public Render::Image {
public:
    SizedImage(uint32_t w, uint32_t h) : w_(w), h_(h) {}
    void AddRef() override { ++count_; }
    void Release() override {
        // The object frees itself, so it must be made with new. The count starts at 1, and
        // AdoptRef takes over that first reference without adding another.
        if (--count_ == 0)
            delete this;
    }
    int32_t GetImageType() const override { return 2; }
    Render::ImageRect GetRect() const override { return {0, 0, w_, h_}; }
    void GetMatrix(Render::Matrix2x4* out) const override { *out = Render::Matrix2x4::Identity; }

private:
    uint32_t w_, h_;
    int count_ = 1;
};

Ptr<Render::Image> MakeImage(uint32_t w, uint32_t h) {
    return AdoptRef<Render::Image>(
        Render::RawImage::Create(Render::ImageFormat_RGBA8, {w, h}, 0, nullptr, nullptr));
}

Ptr<RIr::Resource> MakeImageResource(Render::Image* image) {
    return AdoptRef<RIr::Resource>(new RIr::ImageResource(image, RIr::ImageResource::kUsageBitmap));
}

class ImageTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = AdoptRef(new StyledText(nullptr));
        TextFormat defaults;
        defaults.SetDefaults();
        document->SetDefaultTextFormat(defaults);
        ParagraphFormat pf;
        pf.SetDefaults();
        document->SetDefaultParagraphFormat(pf);
        log = AdoptRef(new RecordingLog);
        image32x16 = MakeImage(32, 16);
        // The resource wraps the same image the fixture keeps, so a resolved "icon" tag can be
        // compared with image32x16 by pointer.
        source.exports["icon"] = MakeImageResource(image32x16.Get());
    }

    // The tags of one parse.
    HtmlImageTagList Parse(const char* html) {
        HtmlImageTagList tags;
        // Clears the text of the previous case, since one document serves the whole table.
        document->Clear();
        // Parsing only collects the tags. Their images, sizes and matrices are filled in later by
        // ProcessImageTags.
        document->ParseHtml(html, -1, &tags, true, false);
        return tags;
    }

    std::vector<std::string> Warnings() const {
        std::vector<std::string> out;
        for (const RecordingLog::Message& m : log->GetMessages()) {
            // A message of another type fails the test even when its text matches. ASSERT_EQ
            // cannot be used here, because it needs a function that returns void.
            EXPECT_EQ(m.type, kLogTypeWarning) << m.text;
            out.push_back(m.text);
        }
        return out;
    }

    Ptr<StyledText> document;
    Ptr<RecordingLog> log;
    Ptr<RIr::ImageCreatorState> creatorState = AdoptRef(new RIr::ImageCreatorState);
    Ptr<Render::Image> image32x16;
    FakeSource source;
};

TEST_F(ImageTagsTest, SizesBaselineAndMatrixOfAnExportedImage) {
    // 32 x 16 pixels are 640 x 320 twips; the baseline offset is (16 x 20 + vspace) / 20 pixels and
    // the rows scale pixels to the target twips, the vertical translation with them.
    struct Case {
        const char* html;
        // Width and height are in twips, offsetY in pixels, and the scales in twips per source
        // pixel. For the last row, 16 pixels wide is 320 twips over 32 source pixels, so 10; 32
        // high is 640 over 16, so 40. The offset is 16 + 2 = 18 and the translation -18 x 40 =
        // -720.
        float width, height, offsetY, scaleX, scaleY, translateY;
    } cases[] = {
        {"<img src=\"icon\">", 640, 320, 16, 20, 20, -320},
        {"<img src=\"icon\" width=\"64\" height=\"8\">", 1280, 160, 16, 40, 10, -160},
        {"<img src=\"icon\" vspace=\"4\">", 640, 320, 20, 20, 20, -400},
        {"<img src=\"icon\" width=\"16\" height=\"32\" vspace=\"2\">", 320, 640, 18, 10, 40, -720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        HtmlImageTagList tags = Parse(c.html);
        // Stops the test before tags[0] is read from an empty list.
        ASSERT_EQ(tags.GetSize(), 1u);
        EXPECT_TRUE(ProcessImageTags(tags, &source, log.Get()));
        const HtmlImageDesc* desc = tags[0].image.Get();
        EXPECT_EQ(desc->image.Get(), image32x16.Get());
        EXPECT_FLOAT_EQ(desc->width, c.width);
        EXPECT_FLOAT_EQ(desc->height, c.height);
        // The offset starts from the source height of 16, not the height asked for: the row with
        // height 8 still expects 16.
        EXPECT_FLOAT_EQ(desc->offsetY, c.offsetY);
        EXPECT_FLOAT_EQ(desc->matrix[0][0], c.scaleX);
        EXPECT_FLOAT_EQ(desc->matrix[1][1], c.scaleY);
        EXPECT_FLOAT_EQ(desc->matrix[0][3], 0.0f);
        EXPECT_FLOAT_EQ(desc->matrix[1][3], c.translateY);
    }
    // The rows share one log, so this covers each of them.
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(ImageTagsTest, MissesKeepNoImageAndSayWhy) {
    source.exports["font"] = AdoptRef<RIr::Resource>(new OtherResource);
    source.exports["flat"] = MakeImageResource(AdoptRef<Render::Image>(new SizedImage(32, 0)).Get());
    struct Case {
        const char* html;
        bool withCreator;
        // Compared as a whole, so order, count and exact text matter, including the line end that
        // only the export message has.
        std::vector<std::string> warnings;
    } cases[] = {
        // An export of another kind is passed over without a word.
        {"<img src=\"font\">", true, {}},
        {"<img src=\"nothing\">", true, {"ProcessImageTags: can't find a resource for export name 'nothing'\n"}},
        {"<img src=\"img://pic\">", false,
         {"Image resource creation failed - ImageCreator not installed", "Image 'img://pic' wasn't created in ProcessImageTags"}},
        // An image without area would divide by zero when scaled.
        {"<img src=\"flat\">", true, {"Image 'flat' wasn't created in ProcessImageTags"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // A fresh log for each row keeps the warnings of earlier rows out of the comparison.
        log = AdoptRef(new RecordingLog);
        source.creator = c.withCreator ? creatorState.Get() : nullptr;
        HtmlImageTagList tags = Parse(c.html);
        ASSERT_EQ(tags.GetSize(), 1u);
        EXPECT_FALSE(ProcessImageTags(tags, &source, log.Get()));
        // The tag keeps its description object; only the image inside it stays null.
        EXPECT_FALSE(tags[0].image->image);
        // A resolved image gets a negative translation here, so 0 shows that the matrix was not
        // scaled for a miss.
        EXPECT_FLOAT_EQ(tags[0].image->matrix[1][3], 0.0f);
        EXPECT_EQ(Warnings(), c.warnings);
    }
    // The only protocol URL in the table runs without a creator, so the loader must not be
    // reached.
    EXPECT_EQ(source.protocolLoads, 0);
}

TEST_F(ImageTagsTest, ProtocolUrlsGoToTheImageCreatorAndNoMovieMeansNothing) {
    source.creator = creatorState.Get();
    source.protocolImage = MakeImage(10, 5);
    // One tag for each route, in a single list: the first goes to the protocol loader and the
    // second to the exports.
    HtmlImageTagList tags = Parse("<img src=\"img://pic\"><img src=\"icon\">");
    ASSERT_EQ(tags.GetSize(), 2u);
    // Without a source the call returns false and leaves the tags as they were, so the same list
    // can be processed again below.
    EXPECT_FALSE(ProcessImageTags(tags, nullptr, log.Get()));
    EXPECT_FALSE(tags[0].image->image);

    EXPECT_TRUE(ProcessImageTags(tags, &source, log.Get()));
    // Exactly one load: "icon" was found among the exports and did not reach the loader.
    EXPECT_EQ(source.protocolLoads, 1);
    EXPECT_EQ(source.lastUrl, "img://pic");
    EXPECT_EQ(tags[0].image->image.Get(), source.protocolImage.Get());
    // 10 x 5 pixels at 20 twips each give 200 x 100, the same scale as for an exported image.
    EXPECT_FLOAT_EQ(tags[0].image->width, 200.0f);
    EXPECT_FLOAT_EQ(tags[0].image->height, 100.0f);
    EXPECT_EQ(tags[1].image->image.Get(), image32x16.Get());
    // The log also covers the call with no source, which must therefore stay silent.
    EXPECT_TRUE(Warnings().empty());
}

} // namespace
} // namespace Rediduduv
