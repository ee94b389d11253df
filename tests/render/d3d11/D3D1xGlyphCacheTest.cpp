// The Direct3D 11 HAL's glyph cache: made with the HAL, given textures at InitHAL and again
// after a reset, hooked into the render queue, and a glyph's coverage reaching the device
// texture through the mapped update.
#include <gtest/gtest.h>

#include <vector>

#include "render/glyph/GlyphCache.h"
#include "render/tess/ShapePathBuilder.h"
#include "tests/render/d3d11/D3D1xTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace {

class D3D1xGlyphCacheTest : public D3D1xDeviceFixture {
protected:
    // The bytes of a one-byte-per-texel device texture, row after row.
    std::vector<uint8_t> ReadR8(Gpu::Texture2D* texture) {
        Gpu::Texture2DDesc desc;
        texture->GetDesc(&desc);
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.usage = Gpu::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = Gpu::kCpuAccessRead;
        desc.miscFlags = 0;
        desc.sampleDesc = Gpu::SampleDesc{};
        Gpu::Ref<Gpu::Texture2D> staging;
        std::vector<uint8_t> out;
        if (!Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, staging.Put())))
            return out;
        immediate->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, 0, nullptr);
        Gpu::MappedSubresource mapped;
        if (immediate->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped) != Gpu::Result::Ok)
            return out;
        for (uint32_t y = 0; y < desc.height; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
            out.insert(out.end(), row, row + desc.width);
        }
        immediate->Unmap(staging.Get(), 0);
        return out;
    }
};

} // namespace

TEST_F(D3D1xGlyphCacheTest, HALMakesTheCacheWithItsTexturesAndHook) {
    auto* fresh = new D3D1x::HAL();
    EXPECT_NE(fresh->GetGlyphCache(), nullptr); // made with the HAL, textures later
    EXPECT_FALSE(fresh->GetGlyphCache()->AreTexturesCreated());
    fresh->Release();

    StartDevice();
    GlyphCache* cache = hal->GetGlyphCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->AreTexturesCreated());
    EXPECT_EQ(cache->GetUpdateMethod(), uint32_t(GlyphCache::kUpdateMapped));
    ASSERT_NE(cache->GetTexture(0), nullptr);
    EXPECT_EQ(hal->GetRenderQueueHooks()->Hooks[GlyphCache::kHookIndex], cache);

    EXPECT_TRUE(hal->PrepareForReset());
    EXPECT_FALSE(cache->AreTexturesCreated());
    EXPECT_EQ(hal->GetRenderQueueHooks()->Hooks[GlyphCache::kHookIndex], nullptr);
    EXPECT_TRUE(hal->RestoreAfterReset());
    EXPECT_TRUE(cache->AreTexturesCreated());

    // A 16 px box glyph (8 x 12.5 px) reaches the device texture when the textures flush.
    Ptr<RIr::ShapePathBuilder> box = AdoptRef(new RIr::ShapePathBuilder);
    box->BeginShape();
    box->BeginPath(0, box->AddFillStyle(0xFFFFFFFF), 0);
    box->MoveTo(0, -800);
    box->LineTo(512, -800);
    box->LineTo(512, 0);
    box->LineTo(0, 0);
    box->LineTo(0, -800);
    box->EndPath();
    box->EndShape();
    GlyphRun run;
    run.outline = box.Get();
    run.glyphTop = -800;
    RasterGlyphKey key;
    key.font = reinterpret_cast<const FontLink*>(0x1000);
    key.size = 16 * 16;
    GlyphRect* rect = cache->GetRasterGlyph(run, nullptr, key);
    ASSERT_NE(rect, nullptr);
    cache->FlushTextures();
    auto* texture = static_cast<D3D1x::Texture*>(cache->GetTexture(0));
    std::vector<uint8_t> texels = ReadR8(texture->GetPlane(0).Texture.Get());
    const uint32_t width = cache->GetTextureWidth();
    ASSERT_EQ(texels.size(), size_t(width) * cache->GetTextureHeight());
    const int ox = rect->x - rect->originX / 16, oy = rect->y - rect->originY / 16;
    EXPECT_EQ(texels[size_t(oy - 5) * width + size_t(ox + 4)], 255);       // inside the box
    EXPECT_EQ(texels[size_t(oy - 1) * width + size_t(ox + 9)], 0);         // right of it
    EXPECT_NEAR(texels[size_t(oy - 13) * width + size_t(ox + 4)], 128, 2); // half-covered top row

    hal->ShutdownHAL();
    EXPECT_FALSE(cache->AreTexturesCreated());
    EXPECT_EQ(cache->GetTexture(0), nullptr);
}
