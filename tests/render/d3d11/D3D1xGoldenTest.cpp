// Golden images: small scenes drawn through the Direct3D 11 HAL headless and compared with
// reviewed PNGs in tests/render/d3d11/golden (each channel within 2, the interpolation
// difference between GL drivers, and at most 1% of the pixels beyond it, for edge sampling).
// scripts/regen_d3d11_goldens.sh rewrites them on purpose (RD_REGENERATE_GOLDENS=1); CI never
// sets it. The scenes are built from hand-made meshes; movies drawn through the shape mesh
// provider have their goldens in tests/app (MovieDrawTest).
//
// What each golden shows (reviewed by eye):
// - shapes.png: on dark grey, a red square (top left), a horizontal red-to-blue gradient bar
//   (top right), a 4 x 4 black-and-white checker bitmap scaled to 24 x 24 (bottom left) and a
//   one-pixel yellow outline of a square (bottom right).
// - mask_blend.png: on white, a green cross whose arms are cut short by a square mask (12..44),
//   and over its lower right an orange square multiplied with what lies beneath: dark green
//   (0, 90, 0) over the green, plain orange over the white.
// - sprite_0.png, sprite_1.png: a blue parent square carrying a smaller magenta child square;
//   between the frames the parent moves right by 16 and the child moves down by 8 inside it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>

#include "render/image/ImageFormat.h"
#include "render/primitives/BundlePrimitives.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

std::string GoldenPath(const char* name) {
    return std::string(RD_TESTS_DIR) + "/render/d3d11/golden/" + name;
}

bool Regenerating() {
    const char* v = std::getenv("RD_REGENERATE_GOLDENS");
    return v && v[0] == '1';
}

class D3D1xGoldenTest : public D3D1xDrawFixture {
protected:
    Ptr<Render::Texture> MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& rgba) {
        Ptr<Render::Texture> t = AdoptRef(hal->GetTextureManager()->CreateTexture(
            ImageFormat_RGBA8, 1, ImageSize{w, h}, Render::TextureManager::kUsageRefill, nullptr));
        EXPECT_TRUE(t);
        if (!t)
            return t;
        std::vector<uint8_t> bytes;
        for (uint32_t v : rgba) {
            bytes.push_back(uint8_t(v >> 24));
            bytes.push_back(uint8_t(v >> 16));
            bytes.push_back(uint8_t(v >> 8));
            bytes.push_back(uint8_t(v));
        }
        TextureUpdateDesc update;
        update.source.width = w;
        update.source.height = h;
        update.source.pitch = w * 4;
        update.source.dataSize = bytes.size();
        update.source.data = bytes.data();
        update.x2 = int32_t(w);
        update.y2 = int32_t(h);
        EXPECT_TRUE(t->UpdateRects(&update, 1, 0));
        textures.push_back(t);
        return t;
    }
    void Solid(uint32_t argb, std::vector<RectMeshProvider::Rect> rects,
               const MatrixHandle& h = MatrixHandle()) {
        Primitive* p = NewPrimitive(SolidFill(argb));
        Add(p, RectMesh(std::move(rects)), h);
        Draw(p);
    }
    void Textured(Render::Texture* t, FillMode mode, RectMeshProvider::Rect r, const Matrix2x4& texMatrix) {
        Primitive* p = NewPrimitive(TextureFill(t, mode));
        MatrixHandle h = Handle(Matrix2x4::Identity);
        EXPECT_TRUE(h.SetElement(texMatrix, 0));
        Add(p, RectMesh({r}), h);
        Draw(p);
    }

    // Compares the target with the named golden, or writes it when regenerating.
    void Check(const char* name) {
        std::vector<uint32_t> px = ReadPixels();
        std::vector<uint8_t> bytes;
        for (uint32_t v : px) {
            bytes.push_back(uint8_t(v >> 24));
            bytes.push_back(uint8_t(v >> 16));
            bytes.push_back(uint8_t(v >> 8));
            bytes.push_back(uint8_t(v));
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::string path = GoldenPath(name);
        if (Regenerating()) {
            image.width = image.height = kSize;
            image.format = PNG_FORMAT_RGBA;
            ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) << path;
            return;
        }
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << "missing golden " << path;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_EQ(image.width, kSize);
        ASSERT_EQ(image.height, kSize);
        std::vector<uint8_t> golden(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, golden.data(), 0, nullptr)) << path;
        uint32_t beyond = 0, far = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                int d = int(bytes[i * 4 + c]) - int(golden[i * 4 + c]);
                worst = d < 0 ? -d > worst ? -d : worst : d > worst ? d : worst;
            }
            beyond += worst > 2;
            far += worst > 64;
        }
        EXPECT_LE(beyond, px.size() / 100) << name << ": pixels off by more than 2";
        EXPECT_EQ(far, 0u) << name << ": pixels grossly wrong";
    }

    std::vector<Ptr<Render::Texture>> textures;
};

TEST_F(D3D1xGoldenTest, ShapesWithSolidGradientBitmapAndStroke) {
    std::vector<uint32_t> ramp;
    for (uint32_t i = 0; i < 64; ++i)
        ramp.push_back(uint32_t(255 - i * 4) << 24 | uint32_t(i * 4) << 8 | 0xFFu);
    Ptr<Render::Texture> gradient = MakeTexture(64, 1, ramp);
    std::vector<uint32_t> checker;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            checker.push_back((x + y) & 1 ? 0xFFFFFFFFu : 0x000000FFu);
    Ptr<Render::Texture> bitmap = MakeTexture(4, 4, checker);
    Begin(0xFF303030u);
    Solid(0xFFFF0000u, {{4, 4, 28, 28}});
    Textured(gradient.Get(), FillMode{1, 1}, {34, 8, 60, 24},
             Matrix2x4::FromAffine(1.0f / 26, 0, -34.0f / 26, 0, 0, 0.5f));
    Textured(bitmap.Get(), FillMode{0, 0}, {4, 36, 28, 60},
             Matrix2x4::FromAffine(1.0f / 24, 0, -4.0f / 24, 0, 1.0f / 24, -36.0f / 24));
    Solid(0xFFFFFF00u, {{36, 36, 60, 37}, {36, 59, 60, 60}, {36, 37, 37, 59}, {59, 37, 60, 59}});
    End();
    Check("shapes.png");
}

TEST_F(D3D1xGoldenTest, MaskAndMultiplyBlend) {
    Begin(0xFFFFFFFFu);
    Ptr<MaskPrimitive> mask = AdoptRef(new MaskPrimitive(false));
    mask->InsertHandle(0, Handle(Box(0, 0, 64, 64)));
    Primitive* shape = NewPrimitive(MaskFill());
    Add(shape, RectMesh({{12, 12, 44, 44}}));
    hal->PushMask_BeginSubmit(mask.Get());
    Draw(shape);
    hal->EndMaskSubmit();
    Solid(0xFF00A000u, {{4, 22, 52, 34}, {22, 4, 34, 52}});
    hal->PopMask();
    Ptr<BlendPrimitive> multiply = AdoptRef(new BlendPrimitive(3));
    multiply->InsertHandle(0, Handle(Box(28, 28, 60, 60)));
    hal->PushBlendMode(multiply.Get());
    Solid(0xFFFF9020u, {{28, 28, 60, 60}});
    hal->PopBlendMode();
    End();
    Check("mask_blend.png");
}

TEST_F(D3D1xGoldenTest, NestedSpriteMovesOverFrames) {
    for (int frame = 0; frame < 2; ++frame) {
        Matrix2x4 parent = Matrix2x4::Translation(8.0f + 16.0f * float(frame), 12.0f);
        Matrix2x4 child;
        child.SetProduct(Matrix2x4::Translation(6.0f, 4.0f + 8.0f * float(frame)), parent);
        Begin(0xFF000000u);
        Solid(0xFF2040FFu, {{0, 0, 32, 36}}, Handle(parent));
        Solid(0xFFFF00FFu, {{0, 0, 12, 12}}, Handle(child));
        End();
        Check(frame == 0 ? "sprite_0.png" : "sprite_1.png");
    }
}

} // namespace
