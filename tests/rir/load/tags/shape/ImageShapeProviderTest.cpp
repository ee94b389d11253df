// The image shape definition's mesh provider: one provider over the image rectangle, shared
// by every shape that asks, with bounds the image's size in twips.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>

#include "render/resource/ResourceBinding.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeImage.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::FakeImage;
using Rediduduv::Test::RecordingLog;

namespace {

// A provider whose bounds are those of the edges of the shape it was made over.
class ImageShapeTestProvider : public Render::ShapeMeshProvider {
public:
    explicit ImageShapeTestProvider(ShapeData* s) : shape(s) {}
    void AddRef() override { refs.fetch_add(1); }
    // fetch_sub returns the count before the decrement, so 1 means the last reference has just
    // gone.
    void Release() override {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    // Walks the paths of the shape and grows a box around each start point and line end. The box
    // starts inside out, so the first point sets all four sides; a shape with no points gives it
    // back inside out.
    Render::RectF GetIdentityBounds() override {
        Render::RectF r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        ShapePathCursor cursor;
        cursor.position = shape->GetPathStart();
        float p[2], e[4];
        uint32_t styles[3];
        auto add = [&r](float x, float y) {
            r.x1 = std::min(r.x1, x);
            r.y1 = std::min(r.y1, y);
            r.x2 = std::max(r.x2, x);
            r.y2 = std::max(r.y2, y);
        };
        // The guard stops the walk after 100 paths should the cursor never reach kPathEnd. The
        // inner loop ends at the first result that is not a line, which is enough for a rectangle.
        for (int guard = 0; guard < 100 && shape->NextPath(&cursor, p, styles) != ShapeData::kPathEnd;
             ++guard) {
            add(p[0], p[1]);
            while (shape->NextEdge(&cursor, e) == ShapeData::kEdgeLine)
                add(e[0], e[1]);
        }
        return r;
    }
    Render::RectF GetStrokeBounds(const Render::Matrix2x4&, float) override { return GetIdentityBounds(); }
    bool HitTestMorph(const Render::Matrix2x4&, float, float, float) override { return false; }
    Ptr<ShapeData> shape;
    std::atomic<int> refs{1};
};

class ImageShapeTestFactory : public Render::ShapeMeshProvider::Factory {
public:
    // The new provider starts with one reference, which goes to the caller. Counting the calls
    // lets a test show that a definition makes its provider once. An image shape has no second
    // shape to morph into, so morph must be null.
    Render::ShapeMeshProvider* Create(Heap*, ShapeData* shape, ShapeData* morph) override {
        ++creates;
        EXPECT_EQ(morph, nullptr);
        return new ImageShapeTestProvider(shape);
    }
    bool HitTestShapeFill(ShapeData*, const Render::Matrix2x4&, float, float) override { return false; }
    int creates = 0;
};

class ImageShapeProvider : public ::testing::Test {
protected:
    void SetUp() override { saved_ = Render::ShapeMeshProvider::SetFactory(&factory); }
    // The factory is a member of the fixture, so the global pointer must be reset before the
    // fixture is destroyed.
    void TearDown() override { Render::ShapeMeshProvider::SetFactory(saved_); }

    Ptr<ImageResource> MakeResource(uint32_t w, uint32_t h) {
        Ptr<FakeImage> image = AdoptRef(new FakeImage(w, h));
        return AdoptRef(new ImageResource(image.Get(), ImageResource::kUsageBitmap));
    }

    ImageShapeTestFactory factory;
    Render::ShapeMeshProvider::Factory* saved_ = nullptr;
};

TEST_F(ImageShapeProvider, AnswersTheSameProviderWithOneMoreReferenceEachCall) {
    Ptr<ImageResource> resource = MakeResource(300, 200);
    ImageShapeCharacterDef def(resource.Get(), nullptr, true);
    // GetProvider hands out the stored pointer without adding a reference, while each
    // GetMeshProvider call adds one that the caller must release: the count goes 1, 2, 3 and back
    // to 1.
    Render::ShapeMeshProvider* stored = def.GetProvider();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(factory.creates, 1);
    auto* fake = static_cast<ImageShapeTestProvider*>(stored);
    EXPECT_EQ(fake->refs.load(), 1);

    // The binding plays no part: the image needs none.
    ResourceBinding binding(nullptr);
    Render::ShapeMeshProvider* first = def.GetMeshProvider(&binding);
    EXPECT_EQ(first, stored);
    EXPECT_EQ(fake->refs.load(), 2);
    Render::ShapeMeshProvider* second = def.GetMeshProvider(nullptr);
    EXPECT_EQ(second, stored);
    EXPECT_EQ(fake->refs.load(), 3);
    EXPECT_EQ(factory.creates, 1);
    first->Release();
    second->Release();
    EXPECT_EQ(fake->refs.load(), 1);
    binding.Destroy();
}

TEST_F(ImageShapeProvider, BoundsAndFillFollowTheImageSize) {
    struct Case {
        uint32_t w, h;
    };
    // At twenty twips to the pixel, 300 x 200 gives 6000 x 4000 and 4096 x 3 gives 81920 x 60.
    for (Case c : {Case{300, 200}, Case{1, 1}, Case{4096, 3}}) {
        Ptr<ImageResource> resource = MakeResource(c.w, c.h);
        ImageShapeCharacterDef def(resource.Get(), nullptr, false);
        // Takes over the reference that GetMeshProvider added, so it is released at the end of
        // each pass.
        Ptr<Render::ShapeMeshProvider> provider = AdoptRef(def.GetMeshProvider(nullptr));
        ASSERT_TRUE(provider) << c.w;
        Render::RectF bounds = provider->GetIdentityBounds();
        EXPECT_FLOAT_EQ(bounds.x1, 0.0f);
        EXPECT_FLOAT_EQ(bounds.y1, 0.0f);
        EXPECT_FLOAT_EQ(bounds.x2, 20.0f * float(c.w)); // twips
        EXPECT_FLOAT_EQ(bounds.y2, 20.0f * float(c.h));
        EXPECT_FLOAT_EQ(def.GetBounds().x2, bounds.x2);

        // One fill: the image, clamped, mapping twips back to image pixels.
        ShapeData* shape = static_cast<ImageShapeTestProvider*>(provider.Get())->shape.Get();
        ASSERT_EQ(shape->GetFillStyleCount(), 1u);
        ShapeFillStyle style;
        // Fill styles are numbered from 1.
        shape->GetFillStyle(1, &style);
        ASSERT_TRUE(style.fill);
        EXPECT_EQ(style.fill->image.Get(), resource->GetDelegateImage());
        EXPECT_EQ(style.fill->fillMode, ComplexFill::kFillClamp);
        // The far corner, (6000, 4000) twips in the first case, must land on (300, 200) pixels, so
        // the fill matrix has to scale by 1/20.
        Render::PointF corner = style.fill->matrix.Transform(Render::PointF{bounds.x2, bounds.y2});
        EXPECT_FLOAT_EQ(corner.x, float(c.w));
        EXPECT_FLOAT_EQ(corner.y, float(c.h));
    }
}

TEST_F(ImageShapeProvider, NoProviderWithoutAFactoryOrAnImage) {
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
    // With no image the definition can still be built, but it has no provider to give.
    ImageShapeCharacterDef missing(nullptr, nullptr, true, log.Get());
    EXPECT_EQ(missing.GetMeshProvider(nullptr), nullptr);

    // Clears the factory that SetUp installed. TearDown still restores the right one, because it
    // uses the pointer saved earlier.
    Render::ShapeMeshProvider::SetFactory(nullptr);
    Ptr<ImageResource> resource = MakeResource(300, 200);
    ImageShapeCharacterDef unprovided(resource.Get(), nullptr, true, log.Get());
    EXPECT_EQ(unprovided.GetMeshProvider(nullptr), nullptr);
    // The shape is still there, and its bounds are the rectangle it was built with.
    ASSERT_NE(unprovided.GetShape(), nullptr);
    EXPECT_FLOAT_EQ(unprovided.GetBounds().x2, 6000.0f);
    EXPECT_FLOAT_EQ(unprovided.GetBounds().y2, 4000.0f);
}

} // namespace
