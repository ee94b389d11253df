// Fill sharing by content, the fill key, fills from mesh-provider descriptions and merged fills.
#include <gtest/gtest.h>

#include "render/primitives/PrimitiveFillManager.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Adds nothing to Texture: the tests need only its identity and its reference count.
class TestTexture : public Texture {};

// Answers every request with the same texture, whatever the image. The pointer is raw and holds no
// reference, so the test must keep the texture alive.
class StubImageTextures : public ImageTextureSource {
public:
    Texture* GetImageTexture(Image*, TextureManager*) override { return texture; }
    Texture* texture = nullptr;
};

// Gives a non-null address that stays valid for the whole run. There is no Image behind it, so it
// may be passed on and compared but not looked into.
Image* FakeImage() {
    static char object;
    return reinterpret_cast<Image*>(&object);
}

} // namespace

TEST(PrimitiveFill, EqualDataSharesOneFillUntilReleased) {
    PrimitiveFillManager manager(nullptr);
    PrimitiveFillData data(FillSolid, 0xFF00FF00u, &VertexFormat::DefaultFill);
    PrimitiveFill* a = manager.CreateFill(data);
    PrimitiveFill* b = manager.CreateFill(data);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Each CreateFill hands its caller a reference, even when it returns an existing fill, so both
    // must be released.
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(a->GetOwner(), &manager);
    a->Release();
    b->Release();
    EXPECT_EQ(manager.GetFillCount(), 0u); // the set held no reference
    PrimitiveFill* c = manager.CreateFill(data);
    // A count of one shows a newly made fill rather than one still found from before.
    EXPECT_EQ(c->GetRefCount(), 1);
    c->Release();
}

TEST(PrimitiveFill, KeyComparesModesTexturesAndFormatContent) {
    PrimitiveFillManager manager(nullptr);
    PrimitiveFillData base(FillTexture, 0, &VertexFormat::DefaultFill);
    base.Modes[0] = FillMode{1, 2};
    PrimitiveFillData swapped = base;
    swapped.Modes[0] = FillMode{2, 1};
    // Has to repeat the elements of VertexFormat::DefaultFill exactly, up to the {0, 0} that ends
    // the list. Only then does the twin differ from it by address alone.
    const VertexElement sameElements[] = {{0, 0x132},  {4, 0x251},   {8, 0x1211},
                                          {9, 0x2211}, {10, 0x3211}, {0, 0}};
    VertexFormat twin = {12, sameElements};
    PrimitiveFillData twinFormat = base;
    twinFormat.pFormat = &twin;
    Ptr<Texture> texture;
    texture.Adopt(new TestTexture());
    PrimitiveFillData textured = base;
    textured.Textures[0] = texture;

    PrimitiveFill* f1 = manager.CreateFill(base);
    PrimitiveFill* f2 = manager.CreateFill(swapped);
    PrimitiveFill* f3 = manager.CreateFill(twinFormat);
    PrimitiveFill* f4 = manager.CreateFill(textured);
    EXPECT_NE(f1, f2); // mode bytes in another order are another fill
    EXPECT_EQ(f1, f3); // formats equal by content share
    EXPECT_NE(f1, f4);
    EXPECT_EQ(f4->GetTexture(0), texture.Get());
    EXPECT_EQ(texture->GetRefCount(), 3); // ours, the data's copy and the fill's
    // f1 and f3 are the same fill, but each call gave a reference, so releasing it twice is
    // balanced.
    for (PrimitiveFill* f : {f1, f2, f3, f4})
        f->Release();
    EXPECT_EQ(manager.GetFillCount(), 0u);
}

TEST(PrimitiveFill, DescriptionsMakeFillsWithFallbacks) {
    PrimitiveFillManager manager(nullptr);
    FillDescription mask(FillDescription::kMask);
    PrimitiveFill* m = manager.CreateFill(mask, nullptr, nullptr, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetType(), uint32_t(FillMask));
    EXPECT_EQ(m->GetFormat(), &VertexFormat::PositionOnly);

    // Without an image the result is a solid fill of colour 0, so the caller still gets something
    // to draw with.
    FillDescription noImage(nullptr, FillMode{});
    PrimitiveFill* transparent = manager.CreateFill(noImage, nullptr, nullptr, 0);
    ASSERT_NE(transparent, nullptr);
    EXPECT_EQ(transparent->GetType(), uint32_t(FillSolid));
    EXPECT_EQ(transparent->GetSolidColor(), 0u);

    FillDescription bad(9);
    // An unknown kind has no such fallback: the answer is null, and callers must check for it.
    EXPECT_EQ(manager.CreateFill(bad, nullptr, nullptr, 0), nullptr);

    // A merged texture fill without a texture becomes opaque red; with one it keeps it.
    FillDescription image(FakeImage(), FillMode{1, 1});
    FillDescription colour(FillDescription::kVertexColor);
    PrimitiveFill* red =
        manager.CreateMergedFill(2, &VertexFormat::DefaultFill, image, colour, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->GetType(), uint32_t(FillSolid));
    EXPECT_EQ(red->GetSolidColor(), 0xFFFF0000u);

    StubImageTextures source;
    Ptr<Texture> texture;
    texture.Adopt(new TestTexture());
    source.texture = texture.Get();
    // The next call repeats the one above argument for argument, so the source alone turns the red
    // fallback into a textured fill.
    manager.SetImageTextureSource(&source);
    PrimitiveFill* blended =
        manager.CreateMergedFill(2, &VertexFormat::DefaultFill, image, colour, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(blended, nullptr);
    EXPECT_EQ(blended->GetType(), uint32_t(FillTextureVertexColour));
    EXPECT_EQ(blended->GetTexture(0), texture.Get());
    // The extra parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(blended->GetFillMode(0), (FillMode{1, 1}));
    for (PrimitiveFill* f : {m, transparent, red, blended})
        f->Release();
}

// Each row gives the flags, the two types to merge and the expected type. The second type can
// matter or not: with flags 1, types 4 and 3 give 6 just as 4 and 1 do, but with flags 2, 4 and 3
// give 7 while 4 and 4 give 9. With flags 0 the first type is not simply passed through, since 6
// becomes 3.
TEST(PrimitiveFill, MergeTableRows) {
    struct Case {
        uint32_t flags, first, second, type;
    } cases[] = {
        {1, 4, 3, 6}, {1, 4, 1, 6}, {2, 4, 3, 7}, {3, 4, 3, 8}, {2, 4, 4, 9}, {3, 4, 4, 10},
        {2, 3, 3, 0}, {0, 6, 0, 3}, {0, 2, 0, 2}, {0, 1, 0, 1}, {1, 2, 0, 0},
    };
    // EXPECT lets the loop go on after a mismatch, so the row is printed to tell which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(PrimitiveFillManager::MergedFillType(c.flags, c.first, c.second), c.type)
            << c.flags << " " << c.first << " " << c.second;
    EXPECT_TRUE(PrimitiveFill::IsSolidType(FillSolid));
    EXPECT_FALSE(PrimitiveFill::IsSolidType(FillVertexColour));
}
