// BitmapData objects of a played SWF 8 movie: width and height read from the image and refused
// on assignment, the rectangle member, beginBitmapFill's kinds and matrix, and attachBitmap
// (its warnings, the version rule, the sprite it places and the movie it keeps alive).
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "as2/classes/movie/BitmapDataClass.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "rir/display/DrawingContext.h"
#include "rir/display/DrawingShape.h"
#include "rir/display/Sprite.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "rir/state/ImageCreatorState.h"
#include "support/fakes/FakeImage.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

class AS2BitmapData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m.Play(host, 8)) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 8, m.level0);
        bitmap = calls.New(*env, "BitmapData");
        ASSERT_EQ(bitmap.GetKind(), Value::kObject);
        object = static_cast<BitmapDataObject*>(bitmap.GetObject());
        ASSERT_EQ(object->GetObjectType(), ObjectType::kBitmapData);
    }
    void SetImage(uint32_t w, uint32_t h) {
        Ptr<Render::Image> image = AdoptRef<Render::Image>(
            Render::RawImage::Create(Render::ImageFormat_RGBA8, {w, h}, 0, nullptr, nullptr));
        ASSERT_NE(image, nullptr);
        Ptr<RIr::ImageResource> resource =
            AdoptRef(new RIr::ImageResource(image.Get(), RIr::ImageResource::kUsageBitmap));
        object->SetImage(env.get(), resource.Get(), m.def.Get());
    }
    Value Get(Object* o, const char* name) {
        Value v;
        o->GetMember(env.get(), calls.Name(name), &v);
        return v;
    }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
    Value bitmap;
    BitmapDataObject* object = nullptr;
};

TEST_F(AS2BitmapData, SizeComesFromTheImageAndIsReadOnly) {
    // No image: the read-only placeholders, no number.
    const Value none = Get(object, "width");
    EXPECT_TRUE(none.IsUndefined() || none.GetKind() == Value::kUnset) << int(none.GetKind());
    SetImage(32, 16);
    EXPECT_EQ(Get(object, "width").ToNumber(env.get()), 32);
    EXPECT_EQ(Get(object, "height").ToNumber(env.get()), 16);
    EXPECT_TRUE(object->SetMember(env.get(), calls.Name("width"), Value(100.0), 0));
    EXPECT_EQ(Get(object, "width").ToNumber(env.get()), 32);
    // Other members are stored normally; "Width" is another name.
    EXPECT_TRUE(object->SetMember(env.get(), calls.Name("tag"), Value(5.0), 0));
    EXPECT_EQ(Get(object, "tag").ToNumber(env.get()), 5);
    Value rect = Get(object, "rectangle");
    ASSERT_EQ(rect.GetKind(), Value::kObject);
    EXPECT_EQ(Get(rect.GetObject(), "x").ToNumber(env.get()), 0);
    EXPECT_EQ(Get(rect.GetObject(), "width").ToNumber(env.get()), 32);
    EXPECT_EQ(Get(rect.GetObject(), "height").ToNumber(env.get()), 16);
}

TEST_F(AS2BitmapData, BitmapFillKindsAndMatrix) {
    auto* clip = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(m.menu));
    ASSERT_NE(clip, nullptr);
    Object* self = m.ScriptObject(clip);
    // Without an image nothing is begun.
    calls.Call(*env, self, "beginBitmapFill", {bitmap});
    EXPECT_EQ(clip->GetDrawingContext()->GetFill0Index(), 0u);
    SetImage(4, 4);

    Value matrix = calls.New(*env, "Matrix");
    matrix.GetObject()->SetMember(env.get(), calls.Name("tx"), Value(10.0), 0);
    struct Case {
        std::vector<Value> args;
        uint16_t clamp;  // 1 for the clipped kinds
        uint16_t smooth; // 0x100 for the smoothed kinds
        float tx;        // of the fill's inverse matrix, twips to pixels
    } cases[] = {
        {{bitmap}, 0, 0, 0},
        {{bitmap, matrix}, 0, 0, -10},
        {{bitmap, Value(3.0), Value::Boolean(false), Value::Boolean(true)}, 1, 0x100, 0},
        {{bitmap, Value(3.0), Value::Boolean(true), Value::Boolean(true)}, 0, 0x100, 0},
        {{bitmap, Value(3.0), Value::Boolean(false)}, 1, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        calls.Call(*env, self, "beginBitmapFill", cases[i].args);
        RIr::DrawingContext* drawing = clip->GetDrawingContext();
        RIr::ShapeFillStyle* style = drawing->GetShape()->GetFillStyleRecord(drawing->GetFill0Index());
        ASSERT_TRUE(style && style->fill) << i;
        EXPECT_EQ(style->fill->fillMode & 0x1, cases[i].clamp) << i;
        EXPECT_EQ(style->fill->fillMode & 0x100, cases[i].smooth) << i;
        // The fill maps twips to image pixels: x twips 200 is pixel 10, less the translation.
        EXPECT_FLOAT_EQ(style->fill->matrix.Transform(Render::PointF(200, 0)).x, 10 + cases[i].tx) << i;
        calls.Call(*env, self, "endFill");
    }
    // Anything but a BitmapData: nothing.
    const uint32_t before = clip->GetDrawingContext()->GetShape()->GetFillStyleCount();
    calls.Call(*env, self, "beginBitmapFill", {calls.New(*env, "Object")});
    EXPECT_EQ(clip->GetDrawingContext()->GetShape()->GetFillStyleCount(), before);
}

TEST_F(AS2BitmapData, AttachBitmapPlacesASpriteShowingTheImage) {
    Ptr<Rediduduv::Test::FakeImageCreator> creator = MakePtr<Rediduduv::Test::FakeImageCreator>();
    m.movie->SetState(RIr::kStateImageCreator, creator.Get());
    Object* level0 = m.ScriptObject(m.level0);
    auto logged = [&](const char* text) { return host.LogText().find(text) != std::string::npos; };
    auto at = [&](int32_t scriptDepth) { return m.level0->GetChildAtDepth(scriptDepth + 16384); };

    // Refusals: one argument, no BitmapData, no image, a depth below the range.
    calls.Call(*env, level0, "attachBitmap", {bitmap});
    Value result = calls.Call(*env, level0, "attachBitmap", {calls.New(*env, "Object"), Value(3.0)});
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_TRUE(logged(".attachBitmap() failed - the argument is not a BitmapData."));
    calls.Call(*env, level0, "attachBitmap", {bitmap, Value(3.0)});
    EXPECT_TRUE(logged(".attachBitmap() failed - no image set in BitmapData."));
    SetImage(8, 4);
    calls.Call(*env, level0, "attachBitmap", {bitmap, Value(-16385.0)});
    EXPECT_TRUE(logged(".attachBitmap() failed - depth (-1) must be >= 0"));
    EXPECT_EQ(creator->creates, 0);
    EXPECT_EQ(at(3), nullptr);

    const int32_t sourceCount = m.def->GetRefCount();
    result = calls.Call(*env, level0, "attachBitmap",
                        {bitmap, Value(3.0), Value::Boolean(true), Value::Boolean(true)});
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_EQ(creator->creates, 1);
    // A sprite at the depth, the root of the image's one-frame movie, holding the image's shape
    // at depth 1 and sized as the image (8 x 4 pixels).
    auto* holder = dynamic_cast<RIr::Sprite*>(at(3));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetParent(), static_cast<RIr::DisplayObjectBase*>(m.level0));
    RIr::DisplayObjectBase* shape = holder->GetChildAtDepth(1);
    ASSERT_NE(shape, nullptr);
    EXPECT_FALSE(shape->IsInteractive());
    const Render::RectF bounds = holder->GetBounds(Render::Matrix2x4());
    EXPECT_EQ(bounds.x2 - bounds.x1, 160.0f);
    EXPECT_EQ(bounds.y2 - bounds.y1, 80.0f);
    // Its movie data holds the movie the image came from.
    RIr::MovieDefImpl* imageMovie = holder->GetResourceMovieDef();
    ASSERT_NE(imageMovie, nullptr);
    ASSERT_NE(imageMovie->GetDataDef(), nullptr);
    EXPECT_EQ(imageMovie->GetDataDef()->GetContent()->GetHeldResource(),
              static_cast<RIr::Resource*>(m.def.Get()));
    EXPECT_EQ(m.def->GetRefCount(), sourceCount + 1);

    // The fourth argument smooths the image; the third is not read.
    calls.Call(*env, level0, "attachBitmap", {bitmap, Value(4.0), Value::Boolean(true)});
    auto imageFillMode = [&](int32_t scriptDepth) -> int {
        auto* sprite = dynamic_cast<RIr::Sprite*>(at(scriptDepth));
        RIr::DisplayObjectBase* child = sprite ? sprite->GetChildAtDepth(1) : nullptr;
        auto* def = child ? dynamic_cast<RIr::ImageShapeCharacterDef*>(child->GetCharacterDef()) : nullptr;
        RIr::ShapePathBuilder* shape = def ? def->GetShape() : nullptr;
        for (uint32_t i = 0; shape && i <= shape->GetFillStyleCount(); ++i) {
            RIr::ShapeFillStyle style;
            shape->GetFillStyle(i, &style);
            if (style.fill)
                return style.fill->fillMode;
        }
        return -1;
    };
    ASSERT_GE(imageFillMode(3), 0);
    EXPECT_EQ(imageFillMode(3) & RIr::ComplexFill::kFillSmooth, RIr::ComplexFill::kFillSmooth);
    ASSERT_GE(imageFillMode(4), 0);
    EXPECT_EQ(imageFillMode(4) & RIr::ComplexFill::kFillSmooth, 0);

    m.movie->SetState(RIr::kStateImageCreator, nullptr);
}

TEST(AS2AttachBitmapVersion, SevenAttachesNothingAndSaysNothing) {
    AS2MovieHost host;
    AS2FixtureMovie m;
    ASSERT_TRUE(m.Play(host, 7)) << host.LogText();
    AS2MovieCalls calls(m.root->GetGlobalContext());
    Environment env(m.root->GetGlobalContext(), 7, m.level0);
    // In a version 8 movie this argument draws the not-a-BitmapData warning.
    calls.Call(env, m.ScriptObject(m.level0), "attachBitmap", {Value(1.0), Value(3.0)});
    EXPECT_EQ(host.LogText().find("attachBitmap"), std::string::npos);
    EXPECT_EQ(m.level0->GetChildAtDepth(3 + 16384), nullptr);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
