// The Video display object: bounds from its definition, the shape it draws (one image fill
// mapping the bounds onto the picture, or an empty shape), and how attaching, refreshing and
// clearing change its picture while its node keeps its place.
#include <gtest/gtest.h>

#include "media/video/NetStreamBridge.h"
#include "media/video/VideoCharacter.h"
#include "media/video/VideoStreamDef.h"
#include "render/context/tree/TreeContainer.h"
#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "render/shape/ShapeDataStyles.h"
#include "render/tess/ShapePathBuilder.h"
#include "tests/support/fakes/FakeInteractiveMovie.h"

namespace Rediduduv {
namespace video_character_test {

using Media::VideoCharacter;

class NullListener : public Media::NetStreamListener {
public:
    void onStatus(const char*, const char*) override {}
    void onMetaData(const Media::VideoInfo&) override {}
    void onCuePoint(const Media::VideoCuePoint&) override {}
    void onSubtitle(const char*) override {}
};

Ptr<Media::VideoStreamDef> Definition(int32_t width, int32_t height) {
    Ptr<Media::VideoStreamDef> def = AdoptRef(new Media::VideoStreamDef);
    def->width = width;
    def->height = height;
    return def;
}

// The one fill of a shape, or null.
RIr::ComplexFill* FillOf(RIr::ShapePathBuilder* shape) {
    if (!shape || shape->GetFillStyleCount() != 1)
        return nullptr;
    RIr::ShapeFillStyle style;
    shape->GetFillStyle(1, &style);
    return style.fill.Get();
}

TEST(VideoCharacter, BoundsComeFromTheDefinitionInTwips) {
    Rediduduv::Test::FakeInteractiveMovie movie;
    const struct {
        int32_t width, height;
        Render::RectF bounds;
    } cases[] = {
        {320, 240, Render::RectF(0, 0, 6400, 4800)},
        {1, 7, Render::RectF(0, 0, 20, 140)},
        {0, 0, Render::RectF(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        Ptr<Media::VideoStreamDef> def = Definition(c.width, c.height);
        Ptr<VideoCharacter> video = AdoptRef(new VideoCharacter(nullptr, &movie, nullptr, 5, def));
        EXPECT_EQ(video->bounds(), c.bounds) << c.width << "x" << c.height;
        EXPECT_EQ(video->GetCharacterDef(), def.Get());
        // Under a matrix: doubled and moved.
        const Render::RectF moved = video->GetBounds(Render::Matrix2x4::FromAffine(2, 0, 100, 0, 2, 50));
        EXPECT_EQ(moved, Render::RectF(100, 50, 100 + 2 * c.bounds.x2, 50 + 2 * c.bounds.y2));
    }
}

TEST(VideoCharacter, TheShapeMapsTheBoundsOntoThePictureWithTheSmoothingFlag) {
    // The fill only holds the image: any image stands in for the video texture.
    Ptr<Render::RawImage> picture = AdoptRef(
        Render::RawImage::Create(Render::ImageFormat_RGBA8, 1, Render::ImageSize{4, 4}, 0, nullptr, nullptr));
    ASSERT_TRUE(picture);
    const struct {
        Render::RectF bounds;
        int32_t pictureWidth, pictureHeight;
        bool smoothing;
        bool filled;
        float scaleX, scaleY; // shape twips to picture pixels
        uint16_t flags;
    } cases[] = {
        {Render::RectF(0, 0, 6400, 4800), 320, 240, true, true, 0.05f, 0.05f, 257},
        {Render::RectF(0, 0, 6400, 4800), 320, 240, false, true, 0.05f, 0.05f, 1},
        // A 320 x 240 picture in a 160 x 60 pixel Video: 2 and 4 picture pixels per Video pixel.
        {Render::RectF(0, 0, 3200, 1200), 320, 240, true, true, 0.1f, 0.2f, 257},
        // No area, or no picture size: the empty shape, never a division by 0.
        {Render::RectF(0, 0, 0, 4800), 320, 240, true, false, 0, 0, 0},
        {Render::RectF(0, 0, 6400, 0), 320, 240, true, false, 0, 0, 0},
        {Render::RectF(0, 0, 6400, 4800), 0, 240, true, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bounds.x2 << "x" << c.bounds.y2 << " smoothing " << c.smoothing);
        Ptr<RIr::ShapePathBuilder> shape = VideoCharacter::BuildShape(
            nullptr, c.bounds, picture.Get(), c.pictureWidth, c.pictureHeight, c.smoothing);
        ASSERT_TRUE(shape);
        RIr::ComplexFill* fill = FillOf(shape.Get());
        if (!c.filled) {
            EXPECT_EQ(fill, nullptr);
            EXPECT_EQ(shape->GetFillStyleCount(), 0u);
            continue;
        }
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->image.Get(), static_cast<Render::Image*>(picture.Get()));
        EXPECT_EQ(fill->fillMode, c.flags);
        EXPECT_FLOAT_EQ(fill->matrix.M[0][0], c.scaleX);
        EXPECT_FLOAT_EQ(fill->matrix.M[1][1], c.scaleY);
        EXPECT_FLOAT_EQ(fill->matrix.M[0][1], 0.0f);
        EXPECT_FLOAT_EQ(fill->matrix.M[1][0], 0.0f);
        EXPECT_FLOAT_EQ(fill->matrix.M[0][3], 0.0f);
        EXPECT_FLOAT_EQ(fill->matrix.M[1][3], 0.0f);
    }
}

TEST(VideoCharacter, WithoutAPictureTheNodeHoldsAnEmptyShapeAndKeepsItsPlace) {
    Rediduduv::Test::FakeInteractiveMovie movie;
    Ptr<VideoCharacter> video =
        AdoptRef(new VideoCharacter(nullptr, &movie, nullptr, 5, Definition(320, 240)));
    auto* node = static_cast<Render::TreeContainer*>(video->GetRenderNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetChildCount(), 1u);
    ASSERT_NE(video->shape(), nullptr);
    EXPECT_EQ(video->shape()->GetFillStyleCount(), 0u);
    EXPECT_EQ(video->image(), nullptr);
    EXPECT_TRUE(video->settings().smoothing);
    EXPECT_EQ(video->settings().deblocking, 0);
    // A rebuild replaces the shape inside the same node.
    RIr::ShapePathBuilder* before = video->shape();
    video->SetVisible(false);
    video->rebuildRenderNode();
    EXPECT_EQ(video->PeekRenderNode(), node);
    EXPECT_EQ(node->GetChildCount(), 1u);
    EXPECT_NE(video->shape(), before);
    EXPECT_FALSE(video->GetVisible());
    // Clearing without a picture changes nothing; a bridge without a stream gives none.
    video->clear();
    Ptr<NullListener> listener = MakePtr<NullListener>();
    Ptr<Media::NetStreamBridge> bridge = MakePtr<Media::NetStreamBridge>(listener.Get());
    video->attachProvider(bridge.Get());
    video->refreshImage();
    EXPECT_EQ(video->image(), nullptr);
    EXPECT_EQ(node->GetChildCount(), 1u);
    // A bridge gone is dropped silently.
    bridge.Clear();
    video->refreshImage();
    EXPECT_EQ(video->image(), nullptr);
}

} // namespace video_character_test
} // namespace Rediduduv
