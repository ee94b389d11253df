// BitmapData.loadBitmap in a played script-2 movie: an exported image becomes a new BitmapData of
// its size; a name the movie does not export warns and answers null.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/classes/movie/BitmapDataClass.h"
#include "as2/support/AS2LoadFixture.h"
#include "support/fakes/FakeImage.h"
#include "support/writer/MovieWriterBitmaps.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

Rediduduv::Test::MovieWriter ExportedImage() {
    using namespace Rediduduv::Test;
    // 3 x 2 pixels, format 5 (ARGB), all opaque red.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 6; ++i)
        pixels.insert(pixels.end(), {0xFF, 0xFF, 0x00, 0x00});
    MovieWriter tags;
    tags.Tag(BitmapTagCode::DefineBitsLossless2, LosslessTagBody(20, 5, 3, 2, ZlibCompress(pixels)));
    tags.ExportAssets({{20, "pic"}});
    return tags;
}

TEST(AS2BitmapLoad, ExportedImagesAndMissingOnes) {
    AS2LoadFixture f;
    // Images are made through an image creator; the fake one keeps the decoded size.
    Ptr<Rediduduv::Test::FakeImageCreator> creator = AdoptRef(new Rediduduv::Test::FakeImageCreator);
    f.host.loader->SetState(RIr::kStateImageCreator, creator.Get());
    ASSERT_TRUE(f.Play(8, false, ExportedImage())) << f.host.LogText();
    Object* bitmapData = f.calls.Class("BitmapData");
    ASSERT_NE(bitmapData, nullptr);
    Value made = f.calls.Call(*f.env, bitmapData, "loadBitmap", {f.calls.Str("pic")});
    Object* bitmap = made.ToObject(f.env.get());
    ASSERT_NE(bitmap, nullptr) << f.host.LogText();
    EXPECT_EQ(bitmap->GetObjectType(), ObjectType::kBitmapData);
    Value w, h;
    bitmap->GetMember(f.env.get(), f.calls.Name("width"), &w);
    bitmap->GetMember(f.env.get(), f.calls.Name("height"), &h);
    EXPECT_EQ(w.ToNumber(f.env.get()), 3.0);
    EXPECT_EQ(h.ToNumber(f.env.get()), 2.0);

    Value none = f.calls.Call(*f.env, bitmapData, "loadBitmap", {f.calls.Str("nothing")});
    EXPECT_EQ(none.GetKind(), Value::kNull);
    EXPECT_EQ(f.calls.Call(*f.env, bitmapData, "loadBitmap").GetKind(), Value::kNull);
    const std::string warning =
        "BitmapData::LoadBitmap: LoadMovieImageCallback failed to load image \"nothing\"";
    EXPECT_NE(f.host.LogText().find(warning), std::string::npos) << f.host.LogText();
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
