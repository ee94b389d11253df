// The shader manager and interface on the device: version choice, shaders made on first use and
// shared per byte code, vertex-format mapping, uploads and bindings at Finish, uniforms that
// keep their values across draws, and the colour convention of straight and premultiplied
// programs under their blend states.
#include <gtest/gtest.h>

#include <cstring>

#include "render/d3d11/ShaderManager.h"
#include "render/d3d11/StateTables.h"
#include "tests/render/d3d11/D3D1xTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x;
namespace Gpu = Rediduduv::Platform::Gpu;

namespace {

class D3D1xShaderManagerTest : public Testing::D3D1xDeviceFixture {
protected:
    ShaderManager& Manager() { return hal->GetShaderManager(); }
    ShaderInterface& Interface() { return hal->GetShaderInterface(); }

    const VertexFormat* SingleFormat(uint32_t fillKind, const VertexFormat* source) {
        const VertexFormat *single, *batch, *instanced;
        Manager().MapVertexFormatForFill(fillKind, source, &single, &batch, &instanced);
        return single;
    }

    // The matrix that takes pixel coordinates, moved by dx, to clip space.
    void SetPixelMvp(float dx = 0) {
        const float mvp[8] = {2.0f / kWidth, 0, 0, -1 + 2.0f * dx / kWidth, 0, -2.0f / kHeight, 0, 1};
        ASSERT_TRUE(Interface().SetUniform(Uniform_mvp, mvp, 8));
    }

    Gpu::Ref<Gpu::Buffer> MakeBuffer(const void* data, uint32_t bytes) {
        Gpu::BufferDesc desc;
        desc.byteWidth = bytes;
        desc.bindFlags = Gpu::kBindVertexBuffer;
        Gpu::SubresourceData init{data, 0, 0};
        Gpu::Ref<Gpu::Buffer> buffer;
        EXPECT_TRUE(Gpu::Succeeded(device->CreateBuffer(desc, &init, buffer.Put())));
        return buffer;
    }
    void DrawBuffer(Gpu::Buffer* buffer, uint32_t stride, uint32_t count) {
        uint32_t offset = 0;
        immediate->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        immediate->Draw(count, 0);
    }
};

struct ColorVertex {
    uint8_t rgba[4];
    float x, y;
};

TEST(D3D1xShaderManager, VersionFollowsTheFeatureLevel) {
    struct Case {
        Gpu::FeatureLevel level;
        uint32_t version;
    };
    const Case cases[] = {{Gpu::FeatureLevel::Level9_1, 0},  {Gpu::FeatureLevel::Level9_2, 0},
                          {Gpu::FeatureLevel::Level9_3, 1},  {Gpu::FeatureLevel::Level10_0, 2},
                          {Gpu::FeatureLevel::Level10_1, 2}, {Gpu::FeatureLevel::Level11_0, 3},
                          {Gpu::FeatureLevel::Level11_1, 3}, {Gpu::FeatureLevel(0xC000), 3}};
    for (const Case& c : cases)
        EXPECT_EQ(ShaderManager::VersionForFeatureLevel(c.level), c.version) << uint32_t(c.level);

    Gpu::Ref<Gpu::Device> device;
    Gpu::Ref<Gpu::DeviceContext> context;
    const Gpu::FeatureLevel level = Gpu::FeatureLevel::Level9_3;
    ASSERT_TRUE(Gpu::Succeeded(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, &level, 1,
                                                 device.Put(), nullptr, context.Put())));
    ShaderManager manager;
    ASSERT_TRUE(manager.Initialize(device.Get(), ShaderManager::kConfigLazyShaders));
    EXPECT_EQ(manager.GetShaderVersion(), 1u);
    EXPECT_EQ(manager.GetVertexShaderMapSize(), 0u);
    // No instanced programs below version 2.
    ShaderInterface shaders(nullptr, &manager);
    EXPECT_FALSE(shaders.SetStaticShader(5, nullptr));
    EXPECT_EQ(manager.GetVertexShaderMapSize(), 0u);
    manager.ResetShaders();
    EXPECT_EQ(manager.GetDevice(), nullptr);
}

TEST_F(D3D1xShaderManagerTest, ShadersAreMadeOnFirstUseAndSharedPerByteCode) {
    StartDevice();
    EXPECT_EQ(Manager().GetVertexShaderMapSize(), 0u);
    EXPECT_EQ(Manager().GetPixelShaderMapSize(), 0u);
    const VertexFormat* format = SingleFormat(5, &VertexFormat::DefaultFill);
    ASSERT_NE(format, nullptr);
    ASSERT_TRUE(Interface().SetStaticShader(0x1, format));
    EXPECT_EQ(Manager().GetVertexShaderMapSize(), 1u);
    EXPECT_EQ(Manager().GetPixelShaderMapSize(), 1u);
    const FragmentShaderSlot* plain = Interface().GetFragmentSlot();
    // The batched code has a vertex program of its own and the same fragment program.
    ASSERT_TRUE(Interface().SetStaticShader(0x3, format));
    EXPECT_EQ(Manager().GetVertexShaderMapSize(), 2u);
    EXPECT_EQ(Manager().GetPixelShaderMapSize(), 1u);
    EXPECT_NE(Interface().GetFragmentSlot(), plain);
    EXPECT_EQ(Interface().GetFragmentSlot()->Shader.Get(), plain->Shader.Get());
    // Offsets are location x 16; uniforms a stage lacks are negative.
    EXPECT_EQ(Interface().GetVertexSlot()->Offsets[Uniform_vfuniforms], 0);
    EXPECT_LT(Interface().GetVertexSlot()->Offsets[Uniform_mvp], 0);
    EXPECT_LT(Interface().GetFragmentSlot()->Offsets[Uniform_mvp], 0);
    // A code with no shader, and a code outside the tables.
    EXPECT_FALSE(Interface().SetStaticShader(0x201, format));
    EXPECT_FALSE(Interface().SetStaticShader(0x7, format));
    EXPECT_EQ(Interface().GetVertexSlot(), nullptr);
}

TEST_F(D3D1xShaderManagerTest, MapsTheDefaultFillForTheEdgeFactorProgram) {
    StartDevice();
    const VertexFormat *single, *batch, *instanced;
    Manager().MapVertexFormatForFill(4, &VertexFormat::DefaultFill, &single, &batch, &instanced);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(instanced, nullptr);
    // The factor bytes: second factor, second edge ramp, batch index, edge factor.
    const VertexElement expectSingle[] = {{0, 0x214},  {4, 0x2211}, {7, 0x1211},
                                          {5, 0x3211}, {8, 0x162},  {0, 0}};
    const VertexElement expectBatch[] = {{0, 0x214},  {4, 0x2211}, {6, 0x10421}, {7, 0x1211},
                                         {5, 0x3211}, {8, 0x162},  {0, 0}};
    for (size_t i = 0; i < std::size(expectSingle); ++i) {
        EXPECT_EQ(single->pElements[i].Offset, expectSingle[i].Offset) << i;
        EXPECT_EQ(single->pElements[i].Attribute, expectSingle[i].Attribute) << i;
    }
    for (size_t i = 0; i < std::size(expectBatch); ++i) {
        EXPECT_EQ(batch->pElements[i].Offset, expectBatch[i].Offset) << i;
        EXPECT_EQ(batch->pElements[i].Attribute, expectBatch[i].Attribute) << i;
    }
    EXPECT_EQ(single->Size, 16u);
    EXPECT_EQ(instanced->pElements[5].Attribute, 0x10471u);
    // Cached: the same objects again; pooled formats survive a reset of the cache.
    const VertexFormat *single2, *batch2, *instanced2;
    Manager().MapVertexFormatForFill(4, &VertexFormat::DefaultFill, &single2, &batch2, &instanced2);
    EXPECT_EQ(single2, single);
    EXPECT_EQ(batch2, batch);
    // A program that wants texture coordinates the source lacks: nothing.
    Manager().MapVertexFormatForFill(11, &VertexFormat::DefaultFill, &single2, &batch2, &instanced2);
    EXPECT_EQ(single2, nullptr);
    EXPECT_EQ(batch2, nullptr);
    EXPECT_EQ(instanced2, nullptr);
    // Without a factor the batch index is appended.
    Manager().MapVertexFormatForFill(3, &VertexFormat::DefaultFill, &single2, &batch2, &instanced2);
    ASSERT_NE(batch2, nullptr);
    EXPECT_EQ(batch2->pElements[2].Offset, 12u);
    EXPECT_EQ(batch2->pElements[2].Attribute, 0x10421u);
    EXPECT_EQ(batch2->Size, 16u);
    EXPECT_EQ(single2->Size, 12u);
}

TEST_F(D3D1xShaderManagerTest, FinishUploadsOnlyWhenNeededAndBindsOnlyChanges) {
    StartDevice();
    const VertexFormat* format = SingleFormat(3, &VertexFormat::DefaultFill);
    ASSERT_TRUE(Interface().SetStaticShader(0x411, format));
    SetPixelMvp();
    Gpu::CallLog log;
    {
        Gpu::ScopedCallLog scope(&log);
        Interface().Finish();
    }
    EXPECT_EQ(log.Count("Map"), 1u); // the vertex stage; the fragment stage reads no constants
    EXPECT_EQ(log.Count("VSSetShader"), 1u);
    EXPECT_EQ(log.Count("PSSetShader"), 1u);
    EXPECT_EQ(log.Count("IASetInputLayout"), 1u);
    log.Clear();
    {
        Gpu::ScopedCallLog scope(&log);
        Interface().Finish();
    }
    EXPECT_EQ(log.Count("Map"), 0u);
    EXPECT_EQ(log.Count("VSSetShader"), 0u);
    EXPECT_EQ(log.Count("PSSetShader"), 0u);
    EXPECT_EQ(log.Count("IASetInputLayout"), 0u);
    // Another fragment program with the same vertex program: only the pixel shader changes.
    ASSERT_TRUE(Interface().SetStaticShader(0x412, format));
    log.Clear();
    {
        Gpu::ScopedCallLog scope(&log);
        Interface().Finish();
    }
    EXPECT_EQ(log.Count("VSSetShader"), 0u);
    EXPECT_EQ(log.Count("PSSetShader"), 1u);
    // A new scene forgets the bindings.
    Interface().ResetContext();
    log.Clear();
    {
        Gpu::ScopedCallLog scope(&log);
        Interface().Finish();
    }
    EXPECT_EQ(log.Count("VSSetShader"), 1u);
    EXPECT_EQ(log.Count("IASetInputLayout"), 1u);
}

// Each draw maps a fresh ring buffer with discard; uniforms not set again must still reach it.
TEST_F(D3D1xShaderManagerTest, UniformsKeepTheirValuesAcrossDraws) {
    StartDevice();
    const VertexFormat* format = SingleFormat(3, &VertexFormat::DefaultFill);
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->Size, 12u);
    ASSERT_TRUE(Interface().SetStaticShader(0x411, format));
    const ColorVertex quad[6] = {{{255, 255, 255, 255}, 0, 0}, {{255, 255, 255, 255}, 8, 0},
                                 {{255, 255, 255, 255}, 0, 8}, {{255, 255, 255, 255}, 8, 0},
                                 {{255, 255, 255, 255}, 8, 8}, {{255, 255, 255, 255}, 0, 8}};
    static_assert(sizeof(ColorVertex) == 12);
    Gpu::Ref<Gpu::Buffer> buffer = MakeBuffer(quad, sizeof(quad));
    const float red[4] = {1, 0, 0, 1}, none[4] = {0, 0, 0, 0};
    SetPixelMvp();
    ASSERT_TRUE(Interface().SetUniform(Uniform_cxmul, red, 4));
    ASSERT_TRUE(Interface().SetUniform(Uniform_cxadd, none, 4));
    Interface().Finish();
    DrawBuffer(buffer.Get(), 12, 6);
    // Only the matrix changes for the second quad.
    SetPixelMvp(8);
    Interface().Finish();
    DrawBuffer(buffer.Get(), 12, 6);
    EXPECT_EQ(Pixel(4, 4), 0xff0000ffu);
    EXPECT_EQ(Pixel(12, 4), 0xff0000ffu);
    // A value past the uniform's end is refused and leaves the shadow alone.
    float big[12] = {};
    EXPECT_FALSE(Interface().SetUniform(Uniform_mvp, big, 12));
    EXPECT_FALSE(Interface().SetUniform(Uniform_tex, big, 1));
}

// Textures hold straight alpha and drawing blends with source alpha; premultiplied layer
// contents drawn by the second colour-transform form with (ONE, INV_SRC_ALPHA) come out the
// same; the multiply output variant premultiplies for its blend state.
TEST_F(D3D1xShaderManagerTest, ColourConventionOfStraightAndPremultipliedPrograms) {
    StartDevice();
    Ptr<D3D1x::TextureManager> textures;
    textures.Adopt(new D3D1x::TextureManager(device.Get(), immediate.Get()));
    const VertexFormat* format = SingleFormat(5, &VertexFormat::DefaultFill);
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->Size, 8u);
    const float quad[12] = {0, 0, 16, 0, 0, 8, 16, 0, 16, 8, 0, 8};
    Gpu::Ref<Gpu::Buffer> buffer = MakeBuffer(quad, sizeof(quad));
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t blendState;
        const uint8_t texel[4];
        uint32_t expected;
    };
    const Case cases[] = {
        {"straight texture, source-alpha blend", 0x1, 1, {255, 0, 0, 128}, 0xc04040ffu},
        {"premultiplied layer, ONE / INV_SRC_ALPHA",
         0x101,
         kBlendModeCount + 1,
         {128, 0, 0, 128},
         0xc04040ffu},
        {"multiply output variant", 0x2, 3, {255, 0, 0, 128}, 0x804040ffu},
        {"invert output variant", 0x41, 10, {255, 0, 0, 255}, 0x7f7f7fffu},
    };
    for (const Case& c : cases) {
        const float grey[4] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1};
        immediate->ClearRenderTargetView(rtv.Get(), grey);
        Ptr<D3D1x::Texture> texture;
        texture.Adopt(static_cast<D3D1x::Texture*>(textures->CreateTexture(
            ImageFormat_RGBA8, 1, ImageSize{1, 1}, Render::TextureManager::kUsageRefill, nullptr)));
        ASSERT_TRUE(texture);
        TextureUpdateDesc update;
        update.source.width = update.source.height = 1;
        update.source.pitch = 4;
        update.source.dataSize = 4;
        update.source.data = const_cast<uint8_t*>(c.texel);
        update.x2 = update.y2 = 1;
        ASSERT_TRUE(texture->UpdateRects(&update, 1, 0));
        Gpu::Ref<Gpu::BlendState> blend;
        ASSERT_TRUE(Gpu::Succeeded(device->CreateBlendState(MakeBlendStateDesc(c.blendState), blend.Put())));
        immediate->OMSetBlendState(blend.Get(), nullptr, 0xffffffff);
        ASSERT_TRUE(Interface().SetStaticShader(c.code, format)) << c.what;
        ASSERT_TRUE(Interface().SetTexture(Uniform_tex, texture.Get(), D3D1x::Texture::FillMode{1, 0}));
        EXPECT_FALSE(Interface().SetTexture(Uniform_srctex, texture.Get(), D3D1x::Texture::FillMode{1, 0}));
        SetPixelMvp();
        const float texgen[8] = {0, 0, 0, 0.5f, 0, 0, 0, 0.5f};
        const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
        ASSERT_TRUE(Interface().SetUniform(Uniform_texgen, texgen, 8));
        if (c.code & 0x100) {
            ASSERT_TRUE(Interface().SetUniform(Uniform_cxmul, one, 4));
            ASSERT_TRUE(Interface().SetUniform(Uniform_cxadd, zero, 4));
        }
        Interface().Finish();
        DrawBuffer(buffer.Get(), 8, 6);
        EXPECT_TRUE(Testing::D3D1xNear(Pixel(5, 5), c.expected))
            << c.what << ": " << std::hex << Pixel(5, 5) << " want " << c.expected;
    }
    textures->Reset();
}

} // namespace
