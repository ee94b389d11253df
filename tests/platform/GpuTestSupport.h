// Shared pieces of the graphics device tests: trivial native shader programs, a device with
// an RGBA render target, pixel read-back through a staging copy, and vertex helpers that
// place vertices in pixel coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"

namespace Rediduduv::Platform::Gpu::Testing {

// Vertex: clip-space position and an RGBA colour (both float4), 32 bytes.
struct ColorVertex {
    float x, y, z, w;
    float r, g, b, a;
};

// Position passes through; the colour becomes varyings 0..3.
inline void GpuTestColorVertex(const ShaderStageState&, const VertexInput& in, VertexOutput& out) {
    for (int i = 0; i < 4; ++i) {
        out.position[i] = in.attributes[0][i];
        out.varyings[i] = in.attributes[1][i];
    }
}

// Writes varyings 0..3 as the colour.
inline void GpuTestColorPixel(const ShaderStageState&, const PixelSpan& span) {
    for (uint32_t i = 0; i < span.count; ++i) {
        const float* v = span.varyings + i * span.stride;
        float* c = span.color + i * 4;
        c[0] = v[0];
        c[1] = v[1];
        c[2] = v[2];
        c[3] = v[3];
    }
}

// Writes register 0 of constant buffer 0.
inline void GpuTestConstantPixel(const ShaderStageState& stage, const PixelSpan& span) {
    const float* k = stage.Register(0, 0);
    for (uint32_t i = 0; i < span.count; ++i)
        for (int c = 0; c < 4; ++c)
            span.color[i * 4 + c] = k[c];
}

// Samples texture 0 with sampler 0 at varyings 0..1 (level 0).
inline void GpuTestTexturePixel(const ShaderStageState& stage, const PixelSpan& span) {
    for (uint32_t i = 0; i < span.count; ++i) {
        const float* v = span.varyings + i * span.stride;
        SampleTexture(stage, 0, 0, v[0], v[1], 0.0f, span.color + i * 4);
    }
}

inline const VertexProgram kGpuTestColorVertexProgram = {
    "test-color-vs", 2, {{"POSITION", 0}, {"COLOR", 0}}, 4, GpuTestColorVertex};
inline const PixelProgram kGpuTestColorPixelProgram = {"test-color-ps", 4, false, GpuTestColorPixel};
inline const PixelProgram kGpuTestConstantPixelProgram = {"test-constant-ps", 0, false, GpuTestConstantPixel};
inline const PixelProgram kGpuTestTexturePixelProgram = {"test-texture-ps", 4, false, GpuTestTexturePixel};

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
        EXPECT_EQ(device->CreateVertexShader(&kGpuTestColorVertexProgram, vs.Put()), Result::Ok);
        EXPECT_EQ(device->CreatePixelShader(&kGpuTestColorPixelProgram, ps.Put()), Result::Ok);
        EXPECT_EQ(
            device->CreateInputLayout(kGpuTestColorLayout, 2, &kGpuTestColorVertexProgram, layout.Put()),
            Result::Ok);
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

    void Clear(float r, float g, float b, float a) {
        const float rgba[] = {r, g, b, a};
        context->ClearRenderTargetView(rtv.Get(), rgba);
    }

    // The texture's level 0 through a staging copy, as 0xRRGGBBAA per pixel (row-major).
    std::vector<uint32_t> ReadPixels(Texture2D* texture = nullptr) {
        if (!texture)
            texture = target.Get();
        Texture2DDesc td;
        texture->GetDesc(&td);
        td.mipLevels = 1;
        td.usage = Usage::Staging;
        td.bindFlags = 0;
        td.cpuAccessFlags = kCpuAccessRead;
        td.sampleDesc = SampleDesc{};
        Ref<Texture2D> staging;
        EXPECT_EQ(device->CreateTexture2D(td, nullptr, staging.Put()), Result::Ok);
        context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, 0, nullptr);
        MappedSubresource mapped;
        std::vector<uint32_t> pixels;
        if (context->Map(staging.Get(), 0, MapType::Read, 0, &mapped) != Result::Ok)
            return pixels;
        bool bgra = td.format == Format::B8G8R8A8Unorm;
        for (uint32_t y = 0; y < td.height; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
            for (uint32_t x = 0; x < td.width; ++x) {
                const uint8_t* p = row + x * 4;
                uint8_t r = bgra ? p[2] : p[0], b = bgra ? p[0] : p[2];
                pixels.push_back((uint32_t(r) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(b) << 8) | p[3]);
            }
        }
        context->Unmap(staging.Get(), 0);
        return pixels;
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
