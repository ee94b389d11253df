// Font resources: texture glyphs bound through the binding's image resources, fonts without
// texture data left as they are.
#include <gtest/gtest.h>

#include "render/resource/ResourceBinding.h"
#include "rir/font/BoundTextureFont.h"
#include "rir/font/FontResource.h"
#include "rir/load/image/ImageResource.h"
#include "support/fakes/FakeImage.h"
#include "text/fonts/outline/SwfFont.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

TEST(FontResource, BindsPendingTextureImagesThroughTheBinding) {
    ResourceBinding binding(nullptr);
    // The test keeps the reference that new gives it until the Release below, so the raw pointer
    // stays good for the comparisons.
    auto* image = new Rediduduv::Test::FakeImage(16, 16);
    {
        // The inner scope ends this reference to the resource, so the binding is what keeps the
        // image resource alive afterwards.
        ResourceBindData data;
        data.resource = AdoptRef<Resource>(new ImageResource(image, ImageResource::kUsageFontTexture));
        ASSERT_TRUE(binding.SetResourceData(5, data));
    }
    Ptr<SwfFont> font = AdoptRef(new SwfFont("Tex", 0));
    font->SetMetrics(900, 100, 10);
    Ptr<TextureGlyphData> data = AdoptRef(new TextureGlyphData);
    // The three glyphs cover the three outcomes: id 5 has an image in the binding, id 9 has none,
    // and -1 asks for none.
    TextureGlyph pending;
    pending.pendingImageId = 5;
    TextureGlyph missing;
    missing.pendingImageId = 9; // nothing at 9
    TextureGlyph none;          // -1: no image expected
    data->SetTextureGlyph(0, pending);
    data->SetTextureGlyph(1, missing);
    data->SetTextureGlyph(2, none);
    font->SetTextureGlyphData(data.Get());

    Ptr<FontResource> resource = AdoptRef(new FontResource(font.Get(), &binding));
    // Binding puts a BoundTextureFont around the font in the resource. Metrics and name still come
    // out as the wrapped font's, while the glyph records are separate ones that can take images.
    resource->BindTextureGlyphs();
    // The cast gives null if the resource still holds the plain SwfFont, and the assertion stops
    // the test before the pointer is used.
    auto* bound = dynamic_cast<BoundTextureFont*>(resource->GetFont());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->GetWrappedFont(), font.Get());
    EXPECT_FLOAT_EQ(bound->GetAscent(), 900.0f);
    EXPECT_STREQ(bound->GetName(), "Tex");
    EXPECT_EQ(bound->GetTextureGlyph(0)->GetImage(), image);
    // A resolved glyph has its pending id set back to -1, so it no longer counts as waiting.
    EXPECT_EQ(bound->GetTextureGlyph(0)->pendingImageId, -1);
    EXPECT_EQ(bound->GetTextureGlyph(1)->GetImage(), nullptr);
    // An id that was not found is kept, so an unresolved glyph (9) can be told from one that never
    // wanted an image (-1).
    EXPECT_EQ(bound->GetTextureGlyph(1)->pendingImageId, 9);
    EXPECT_EQ(bound->GetTextureGlyph(2)->GetImage(), nullptr);
    EXPECT_EQ(bound->GetTextureGlyph(2)->pendingImageId, -1);
    // The font's own records are untouched.
    EXPECT_EQ(font->GetTextureGlyph(0)->GetImage(), nullptr);
    image->Release();

    // Without texture data the font stays.
    Ptr<SwfFont> plain = AdoptRef(new SwfFont("Plain", 0));
    Ptr<FontResource> plainResource = AdoptRef(new FontResource(plain.Get(), &binding));
    plainResource->BindTextureGlyphs();
    EXPECT_EQ(plainResource->GetFont(), plain.Get());
}
