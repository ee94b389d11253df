// CPU mappings of Direct3D 11 textures: levels mapped through staging copies, written and
// applied back; render targets written by the CPU keep their unwritten parts; ranges past the
// texture's levels and deferred contexts refuse.
#include <gtest/gtest.h>

#include "render/image/ImageFormat.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

// The tests write through a mapping and then read the device texture itself, so they see what was
// really applied and not what the mapping still holds.
class D3D1xMappedTextureTest : public D3D1xDrawFixture {
protected:
    D3D1x::TextureManager* Manager() { return hal->GetD3DTextureManager(); }
    Ptr<Render::Texture> Make(uint32_t use, uint32_t levels = 1, ImageSize size = ImageSize{4, 4}) {
        // The new texture arrives with a reference that belongs to the caller, which AdoptRef
        // takes over without adding another. No image is passed, so a test has to fill or draw the
        // contents it checks.
        return AdoptRef(Manager()->CreateTexture(ImageFormat_RGBA8, levels, size, use, nullptr));
    }
    // Level `level` of a texture as 0xRRGGBBAA.
    std::vector<uint32_t> Read(Render::Texture* t, uint32_t level = 0) {
        // The cast holds because the textures come from the Direct3D manager. RGBA8 has a single
        // plane, with the mip levels inside its one texture.
        Gpu::Texture2D* texture = static_cast<D3D1x::Texture*>(t)->GetPlane(0).Texture.Get();
        return Gpu::ReadTextureRgba(device.Get(), immediate.Get(), texture, level);
    }
    static void Fill(ImagePlane* plane, uint32_t rgba) {
        for (uint32_t y = 0; y < plane->height; ++y) {
            // Rows are stepped by pitch, since a mapped row may be longer than width * 4 bytes.
            uint8_t* row = plane->data + y * plane->pitch;
            for (uint32_t x = 0; x < plane->width; ++x) {
                // The highest byte goes first, so 0x11223344 is stored as 11, 22, 33, 44, matching
                // the order Read returns.
                row[x * 4] = uint8_t(rgba >> 24);
                row[x * 4 + 1] = uint8_t(rgba >> 16);
                row[x * 4 + 2] = uint8_t(rgba >> 8);
                row[x * 4 + 3] = uint8_t(rgba);
            }
        }
    }
};

TEST_F(D3D1xMappedTextureTest, MappedLevelsAreWrittenAndAppliedOnlyWhenAsked) {
    Ptr<Render::Texture> t = Make(Render::TextureManager::kUsageCpuWrite, 2);
    ASSERT_TRUE(t);
    ASSERT_TRUE(Manager()->CanMapTextureFormat(t->GetTextureFormat()));
    // The arguments are the first level and the number of levels. Each mapped level becomes one
    // plane, so plane 1 is the 2 x 2 level with 4 pixels.
    MappingRecord* m = Manager()->MapTexture(t.Get(), 0, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(t->GetMapping(), m);
    ASSERT_EQ(m->data.GetPlaneCount(), 2u);
    EXPECT_EQ(m->data.GetPlane(0)->width, 4u);
    EXPECT_EQ(m->data.GetPlane(1)->width, 2u);
    Fill(m->data.GetPlane(0), 0x11223344u);
    Fill(m->data.GetPlane(1), 0x55667788u);
    Manager()->UnmapTexture(t.Get(), true);
    EXPECT_EQ(t->GetMapping(), nullptr);
    EXPECT_EQ(Read(t.Get(), 0), std::vector<uint32_t>(16, 0x11223344u));
    EXPECT_EQ(Read(t.Get(), 1), std::vector<uint32_t>(4, 0x55667788u));
    // Without apply the texture keeps what it had.
    m = Manager()->MapTexture(t.Get(), 0, 1);
    ASSERT_NE(m, nullptr);
    // White differs from the earlier fill, so an apply that happened anyway would show in the read
    // below.
    Fill(m->data.GetPlane(0), 0xFFFFFFFFu);
    Manager()->UnmapTexture(t.Get(), false);
    EXPECT_EQ(Read(t.Get(), 0), std::vector<uint32_t>(16, 0x11223344u));
    // A second texture mapped while the first is: the default record is taken, a new one serves.
    Ptr<Render::Texture> u = Make(Render::TextureManager::kUsageCpuWrite);
    MappingRecord* a = Manager()->MapTexture(t.Get(), 0, 1);
    MappingRecord* b = Manager()->MapTexture(u.Get(), 0, 1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    Manager()->UnmapTexture(u.Get(), false);
    Manager()->UnmapTexture(t.Get(), false);
}

TEST_F(D3D1xMappedTextureTest, CpuWrittenTargetsKeepTheirUnwrittenParts) {
    Ptr<Render::Texture> t =
        Make(Render::TextureManager::kUsageCpuWrite | Render::TextureManager::kUsageDrawTarget, 1);
    ASSERT_TRUE(t);
    Ptr<RenderTarget> target = AdoptRef(hal->CreateRenderTarget(t.Get(), false));
    ASSERT_TRUE(target);
    Begin();
    // Nothing is drawn between push and pop: the clear colour alone fills the target. It is
    // written as ARGB, so 0xFF00FF00 is opaque green and reads back as 0x00FF00FF in RGBA.
    ASSERT_TRUE(hal->PushRenderTarget(target.Get(), Render::HAL::kPushFrameRect, RectF(0, 0, 4, 4),
                                      Color(0xFF00FF00u)));
    hal->PopRenderTarget(0);
    End();
    MappingRecord* m = Manager()->MapTexture(t.Get(), 0, 1);
    ASSERT_NE(m, nullptr);
    ImagePlane* p = m->data.GetPlane(0);
    EXPECT_EQ(p->data[0], 0x00); // the drawn green came in
    EXPECT_EQ(p->data[1], 0xFF);
    // Only the red byte changes; green and alpha are already FF from the clear, giving 0xFFFF00FF.
    p->data[0] = 0xFF; // pixel (0, 0) becomes yellow
    Manager()->UnmapTexture(t.Get(), true);
    std::vector<uint32_t> px = Read(t.Get());
    EXPECT_EQ(px[0], 0xFFFF00FFu);
    // Index 5 is pixel (1, 1) in a row of 4. It was never written by the CPU and stays green
    // because the mapping began with the drawn contents.
    EXPECT_EQ(px[5], 0x00FF00FFu);
}

TEST_F(D3D1xMappedTextureTest, BadRangesAndDeferredContextsRefuse) {
    Ptr<Render::Texture> u = Make(Render::TextureManager::kUsageCpuWrite, 1);
    // The texture has one level, so a range of two runs past its end; the next call starts past
    // the end.
    EXPECT_EQ(Manager()->MapTexture(u.Get(), 0, 2), nullptr);
    EXPECT_EQ(Manager()->MapTexture(u.Get(), 1, 1), nullptr);
    EXPECT_EQ(u->GetMapping(), nullptr);
    // The default record is free again after the refusals.
    MappingRecord* m = Manager()->MapTexture(u.Get(), 0, 1);
    EXPECT_EQ(m, Manager()->GetDefaultMapping());
    Manager()->UnmapTexture(u.Get(), false);

    Gpu::Ref<Gpu::DeviceContext> deferred;
    ASSERT_TRUE(Gpu::Succeeded(device->CreateDeferredContext(0, deferred.Put())));
    // A second manager on the same device, built directly on a deferred context without a HAL.
    Ptr<D3D1x::TextureManager> onDeferred = AdoptRef(new D3D1x::TextureManager(device.Get(), deferred.Get()));
    // Reading a staging copy back needs the immediate context; a deferred one cannot map for
    // reading.
    EXPECT_FALSE(onDeferred->CanMapTextureFormat(u->GetTextureFormat()));
    // CPU-mapped textures cannot be made there at all.
    EXPECT_EQ(onDeferred->CreateTexture(ImageFormat_RGBA8, 1, ImageSize{4, 4},
                                        Render::TextureManager::kUsageCpuWrite, nullptr),
              nullptr);
    onDeferred->Reset();
}

} // namespace
