// Shared pieces of the graphics device tests: small GLSL test programs, a device with
// an RGBA render target, pixel read-back through a staging copy, and vertex helpers that
// place vertices in pixel coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "support/render/GpuReadBack.h"
#include "tests/platform/shaders/TestColorPs.glsl.h"
#include "tests/platform/shaders/TestColorVs.glsl.h"
#include "tests/platform/shaders/TestConstantPs.glsl.h"
#include "tests/platform/shaders/TestDiscardOddPs.glsl.h"
#include "tests/platform/shaders/TestTexturePs.glsl.h"

namespace Rediduduv::Platform::Gpu::Testing {

// Vertex: clip-space position and an RGBA colour (both float4), 32 bytes.
struct ColorVertex {
    float x, y, z, w;
    float r, g, b, a;
};

// The test programs (GLSL beside this file, embedded at build time), registered on first use.
enum GpuTestProgramId : uint32_t {
    kGpuTestColorVs = 0x7E570001,
    kGpuTestColorPs,
    kGpuTestConstantPs,
    kGpuTestTexturePs,
    kGpuTestDiscardOddPs,
};

inline bool GpuTestRegisterPrograms() {
    static const bool registered = [] {
        bool ok = RegisterShaderProgram({kGpuTestColorVs,
                                         ShaderStage::Vertex,
                                         1,
                                         "test-color-vs",
                                         kEmbeddedTestColorVs,
                                         2,
                                         {{"POSITION", 0}, {"COLOR", 0}}});
        ok &= RegisterShaderProgram(
            {kGpuTestColorPs, ShaderStage::Pixel, 1, "test-color-ps", kEmbeddedTestColorPs, 0, {}});
        ok &= RegisterShaderProgram(
            {kGpuTestConstantPs, ShaderStage::Pixel, 1, "test-constant-ps", kEmbeddedTestConstantPs, 0, {}});
        ok &= RegisterShaderProgram(
            {kGpuTestTexturePs, ShaderStage::Pixel, 1, "test-texture-ps", kEmbeddedTestTexturePs, 0, {}});
        ok &= RegisterShaderProgram({kGpuTestDiscardOddPs,
                                     ShaderStage::Pixel,
                                     1,
                                     "test-discard-odd-ps",
                                     kEmbeddedTestDiscardOddPs,
                                     0,
                                     {}});
        return ok;
    }();
    return registered;
}

// The byte code naming one of the test programs.
inline ShaderByteCode GpuTestByteCode(GpuTestProgramId id) {
    GpuTestRegisterPrograms();
    return MakeShaderByteCode(*FindShaderProgram(id));
}

inline Result GpuTestVertexShader(Device* device, GpuTestProgramId id, VertexShader** out) {
    ShaderByteCode code = GpuTestByteCode(id);
    return device->CreateVertexShader(&code, sizeof(code), out);
}

inline Result GpuTestPixelShader(Device* device, GpuTestProgramId id, PixelShader** out) {
    ShaderByteCode code = GpuTestByteCode(id);
    return device->CreatePixelShader(&code, sizeof(code), out);
}

inline Result GpuTestInputLayout(Device* device, const InputElementDesc* elements, uint32_t count,
                                 InputLayout** out) {
    ShaderByteCode code = GpuTestByteCode(kGpuTestColorVs);
    return device->CreateInputLayout(elements, count, &code, sizeof(code), out);
}

inline const InputElementDesc kGpuTestColorLayout[] = {
    {"POSITION", 0, Format::R32G32B32A32Float, 0, 0, InputClassification::PerVertex, 0},
    {"COLOR", 0, Format::R32G32B32A32Float, 0, 16, InputClassification::PerVertex, 0},
};

// A device, its immediate context and a width x height RGBA8 target bound with a full viewport,
// the colour shaders, their layout, triangle lists and no culling.
class GpuFixture {
public:
    GpuFixture(uint32_t width, uint32_t height, Format format = Format::R8G8B8A8Unorm)
        : width_(width), height_(height) {
        EXPECT_EQ(
            CreateDevice(nullptr, DriverType::Hardware, 0, nullptr, 0, device.Put(), nullptr, context.Put()),
            Result::Ok);
        Texture2DDesc td;
        td.width = width;
        td.height = height;
        td.format = format;
        td.bindFlags = kBindRenderTarget | kBindShaderResource;
        EXPECT_EQ(device->CreateTexture2D(td, nullptr, target.Put()), Result::Ok);
        EXPECT_EQ(device->CreateRenderTargetView(target.Get(), nullptr, rtv.Put()), Result::Ok);
        EXPECT_EQ(GpuTestVertexShader(device.Get(), kGpuTestColorVs, vs.Put()), Result::Ok);
        EXPECT_EQ(GpuTestPixelShader(device.Get(), kGpuTestColorPs, ps.Put()), Result::Ok);
        EXPECT_EQ(GpuTestInputLayout(device.Get(), kGpuTestColorLayout, 2, layout.Put()), Result::Ok);
        RasterizerDesc rd;
        rd.cullMode = CullMode::None;
        EXPECT_EQ(device->CreateRasterizerState(rd, noCull.Put()), Result::Ok);
        BindDefaults(context.Get());
    }

    void BindDefaults(DeviceContext* ctx) {
        RenderTargetView* views[] = {rtv.Get()};
        ctx->OMSetRenderTargets(1, views, nullptr);
        Viewport vp{0, 0, float(width_), float(height_), 0, 1};
        ctx->RSSetViewports(1, &vp);
        ctx->RSSetState(noCull.Get());
        ctx->IASetInputLayout(layout.Get());
        ctx->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
        ctx->VSSetShader(vs.Get());
        ctx->PSSetShader(ps.Get());
    }

    // A vertex at pixel coordinates (px, py), depth z.
    ColorVertex At(float px, float py, const float rgba[4], float z = 0.5f) const {
        return ColorVertex{px / width_ * 2.0f - 1.0f,
                           1.0f - py / height_ * 2.0f,
                           z,
                           1.0f,
                           rgba[0],
                           rgba[1],
                           rgba[2],
                           rgba[3]};
    }

    Ref<Buffer> MakeVertexBuffer(const std::vector<ColorVertex>& vertices) {
        BufferDesc bd;
        bd.byteWidth = uint32_t(vertices.size() * sizeof(ColorVertex));
        bd.bindFlags = kBindVertexBuffer;
        SubresourceData init{vertices.data(), 0, 0};
        Ref<Buffer> buffer;
        EXPECT_EQ(device->CreateBuffer(bd, &init, buffer.Put()), Result::Ok);
        return buffer;
    }

    void BindVertices(DeviceContext* ctx, Buffer* buffer) {
        uint32_t stride = sizeof(ColorVertex), offset = 0;
        ctx->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    }

    // Draws the vertices as a triangle list on the immediate context.
    void Draw(const std::vector<ColorVertex>& vertices) {
        Ref<Buffer> buffer = MakeVertexBuffer(vertices);
        BindVertices(context.Get(), buffer.Get());
        context->Draw(uint32_t(vertices.size()), 0);
    }

    // Fills the whole target with `view` sampled by point (texture coordinates 0..1), then puts
    // the colour program back.
    void DrawTextured(ShaderResourceView* view) {
        if (!texturePs) {
            EXPECT_EQ(GpuTestPixelShader(device.Get(), kGpuTestTexturePs, texturePs.Put()), Result::Ok);
            SamplerDesc sd;
            sd.filter = Filter::MinMagMipPoint;
            EXPECT_EQ(device->CreateSamplerState(sd, pointSampler.Put()), Result::Ok);
        }
        context->PSSetShader(texturePs.Get());
        SamplerState* samplers[] = {pointSampler.Get()};
        context->PSSetShaderResources(0, 1, &view);
        context->PSSetSamplers(0, 1, samplers);
        // Texture coordinates travel in the colour's first two components.
        const float uv00[] = {0, 0, 0, 0}, uv10[] = {1, 0, 0, 0}, uv01[] = {0, 1, 0, 0},
                    uv11[] = {1, 1, 0, 0};
        float w = float(width_), h = float(height_);
        Draw(
            {At(0, 0, uv00), At(w, 0, uv10), At(0, h, uv01), At(w, 0, uv10), At(w, h, uv11), At(0, h, uv01)});
        ShaderResourceView* none = nullptr;
        context->PSSetShaderResources(0, 1, &none);
        context->PSSetShader(ps.Get());
    }

    void Clear(float r, float g, float b, float a) {
        const float rgba[] = {r, g, b, a};
        context->ClearRenderTargetView(rtv.Get(), rgba);
    }

    // The texture's level 0 through a staging copy, as 0xRRGGBBAA per pixel (row-major).
    std::vector<uint32_t> ReadPixels(Texture2D* texture = nullptr) {
        return ReadTextureRgba(device.Get(), context.Get(), texture ? texture : target.Get());
    }

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

    Ref<Device> device;
    Ref<DeviceContext> context;
    Ref<Texture2D> target;
    Ref<RenderTargetView> rtv;
    Ref<VertexShader> vs;
    Ref<PixelShader> ps;
    Ref<InputLayout> layout;
    Ref<RasterizerState> noCull;
    Ref<PixelShader> texturePs;
    Ref<SamplerState> pointSampler;

private:
    uint32_t width_, height_;
};

// Rows of '#' (pixel differs from `background`) and '.' for readable coverage checks.
inline std::vector<std::string> GpuCoverage(const std::vector<uint32_t>& pixels, uint32_t width,
                                            uint32_t background) {
    std::vector<std::string> rows;
    for (size_t y = 0; y * width < pixels.size(); ++y) {
        std::string row;
        for (uint32_t x = 0; x < width; ++x)
            row += pixels[y * width + x] != background ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

} // namespace Rediduduv::Platform::Gpu::Testing
