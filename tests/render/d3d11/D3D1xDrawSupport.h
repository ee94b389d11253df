// Drawing through the Direct3D 11 HAL into a 64 x 64 target with a D24S8 buffer: mesh
// primitives made of hand-made rectangles (pixel coordinates), displays opened and closed
// around the draws, and read-back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "render/d3d11/HAL.h"
#include "render/d3d11/ProfilerHAL.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tess/mesh/MeshProvider.h"
#include "support/render/GpuReadBack.h"

namespace Rediduduv::Render::D3D1x::Testing {

namespace Gpu = Platform::Gpu;

// A mesh of axis-aligned rectangles in the default fill format, in pixels; one provider per
// shape, so the mesh cache keeps one item per provider's meshes. With a band each rectangle also
// gets an edge band one pixel wide outside it, its outer corners at edge factor 0; the opaque
// insides come first and are announced as such, as the shape provider writes them.
class RectMeshProvider : public MeshProvider {
public:
    struct Rect {
        float x1, y1, x2, y2;
    };
    // stretch: the vertices span the 16-bit range and the mesh's vertex matrix maps them back, as
    // the shape provider writes them (so the mesh's bounds are its rectangles').
    explicit RectMeshProvider(std::vector<Rect> rects, bool band = false, bool stretch = false)
        : rects_(std::move(rects)), band_(band), stretch_(stretch) {}

    void AddRef() override { refCount_.fetch_add(1); }
    void Release() override { refCount_.fetch_sub(1); }
    RectF GetIdentityBounds() override { return RectF(); }
    bool GetMeshData(Render::HAL*, MeshBase*, VertexOutput* output, uint32_t) override {
        const uint32_t n = uint32_t(rects_.size()), per = band_ ? 8 : 4;
        const uint32_t vc = n * per, ic = n * (band_ ? 30 : 6);
        std::vector<uint8_t> vertices(size_t(vc) * 12);
        std::vector<uint16_t> indices;
        // The vertices' box, for the stretch.
        float bx1 = 0, by1 = 0, bx2 = 1, by2 = 1;
        for (uint32_t q = 0; q < n; ++q) {
            const float out = band_ ? 1.0f : 0.0f;
            const Rect& r = rects_[q];
            bx1 = q ? std::min(bx1, r.x1 - out) : r.x1 - out;
            by1 = q ? std::min(by1, r.y1 - out) : r.y1 - out;
            bx2 = q ? std::max(bx2, r.x2 + out) : r.x2 + out;
            by2 = q ? std::max(by2, r.y2 + out) : r.y2 + out;
        }
        const float cx = (bx1 + bx2) / 2, cy = (by1 + by2) / 2;
        const float hx = std::max((bx2 - bx1) / 2, 1.0f), hy = std::max((by2 - by1) / 2, 1.0f);
        auto place = [&](float v, float c, float h) {
            return stretch_ ? int16_t(std::lround((v - c) * 32764.0f / h)) : int16_t(v);
        };
        float area = 0; // the rectangles' insides in the mesh's units
        for (uint32_t q = 0; q < n; ++q) {
            const Rect& r = rects_[q];
            area += float(place(r.x2, cx, hx) - place(r.x1, cx, hx)) * float(place(r.y2, cy, hy) - place(r.y1, cy, hy));
            // Corners 0-3 on the rectangle, 4-7 one pixel out (x2, y2 alternate as bits 0, 1).
            for (uint32_t k = 0; k < per; ++k) {
                uint8_t* v = &vertices[(q * per + k) * 12];
                const float out = k < 4 ? 0.0f : 1.0f;
                int16_t xy[2] = {place(k & 1 ? r.x2 + out : r.x1 - out, cx, hx),
                                 place(k & 2 ? r.y2 + out : r.y1 - out, cy, hy)};
                std::memcpy(v, xy, 4);
                uint32_t color = 0xFFFFFFFFu;
                std::memcpy(v + 4, &color, 4);
                v[8] = k < 4 ? 0xFF : 0;
                v[9] = 0xFF;
            }
            const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
            for (uint16_t k : quad)
                indices.push_back(uint16_t(q * per + k));
        }
        // The bands: a quad between each side and its outer copy.
        const uint16_t sides[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
        for (uint32_t q = 0; q < n && band_; ++q) {
            for (const auto& e : sides) {
                const uint16_t a = uint16_t(q * per + e[0]), b = uint16_t(q * per + e[1]);
                const uint16_t quad[6] = {a, b, uint16_t(b + 4), a, uint16_t(b + 4), uint16_t(a + 4)};
                indices.insert(indices.end(), quad, quad + 6);
            }
        }
        const Matrix2x4 vertexMatrix = stretch_
                                           ? Matrix2x4::FromAffine(hx / 32764.0f, 0, cx, 0, hy / 32764.0f, cy)
                                           : Matrix2x4::Identity;
        if (!output->Begin(vc, ic, vertexMatrix))
            return false;
        output->SetVertices(0, 0, vertices.data(), vc);
        output->SetIndices(0, 0, indices.data(), ic);
        if (band_)
            output->SetOpaqueIndexCount(0, n * 6, area);
        output->End();
        return true;
    }
    void OnMeshDataDropped(MeshBase*) override {}

private:
    std::vector<Rect> rects_;
    bool band_;
    bool stretch_;
    std::atomic<int> refCount_{0};
};

class D3D1xDrawFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 64;

    void SetUp() override {
        ASSERT_TRUE(Gpu::Succeeded(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, nullptr, 0,
                                                     device.Put(), nullptr, immediate.Put())));
        BindTarget(kSize);
        if (HasFatalFailure())
            return;
        StartHAL(false);
    }
    // A square colour target with its depth-stencil buffer (unless asked without), bound for
    // drawing.
    void BindTarget(uint32_t size, bool depth = true) {
        Gpu::Texture2DDesc desc;
        desc.width = desc.height = size;
        desc.format = Gpu::Format::R8G8B8A8Unorm;
        desc.bindFlags = Gpu::kBindRenderTarget | Gpu::kBindShaderResource;
        ASSERT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, target.Put())));
        ASSERT_TRUE(Gpu::Succeeded(device->CreateRenderTargetView(target.Get(), nullptr, rtv.Put())));
        depthTexture.Reset();
        dsv.Reset();
        if (depth) {
            desc.format = Gpu::Format::D24UnormS8Uint;
            desc.bindFlags = Gpu::kBindDepthStencil;
            ASSERT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, depthTexture.Put())));
            ASSERT_TRUE(
                Gpu::Succeeded(device->CreateDepthStencilView(depthTexture.Get(), nullptr, dsv.Put())));
        }
        Gpu::RenderTargetView* views[1] = {rtv.Get()};
        immediate->OMSetRenderTargets(1, views, dsv.Get());
    }
    // (Re)starts the HAL, drawing through a deferred context when asked, with extra
    // configuration flags.
    void StartHAL(bool deferred, uint32_t extraFlags = 0) {
        if (hal)
            hal->ShutdownHAL();
        hal.Adopt(new ProfilerHAL());
        D3D11InitParams params;
        params.RenderQueueSize = 0x100;
        params.ConfigFlags = HAL::kConfigLazyShaders | extraFlags;
        params.Device = device.Get();
        if (deferred) {
            ASSERT_TRUE(Gpu::Succeeded(device->CreateDeferredContext(0, deferredContext.Put())));
            Gpu::RenderTargetView* views[1] = {rtv.Get()};
            deferredContext->OMSetRenderTargets(1, views, dsv.Get());
            params.Context = deferredContext.Get();
            params.ConfigFlags |= HAL::kConfigDeferredContext;
        }
        ASSERT_TRUE(hal->InitHAL(params));
    }
    void TearDown() override {
        primitives.clear();
        meshes.clear();
        if (hal)
            hal->ShutdownHAL();
        providers.clear();
    }

    // Opens a frame and a full-target display whose background (when opaque) clears it; view:
    // the display's view matrix (stage pixels to target pixels).
    void Begin(uint32_t background = 0xFF000000u, const Matrix2x4& view = Matrix2x4::Identity) {
        ASSERT_TRUE(hal->BeginFrame());
        Viewport vp;
        vp.BufferWidth = vp.BufferHeight = vp.Width = vp.Height = int32_t(kSize);
        hal->BeginDisplay(Color(background), vp, false, view);
        ASSERT_TRUE(hal->GetStatus() & Render::HAL::kStatusInDisplay);
    }
    void End() {
        hal->EndDisplay();
        hal->EndFrame();
    }

    PrimitiveFill* SolidFill(uint32_t argb) {
        Ptr<PrimitiveFill> fill = AdoptRef(
            new PrimitiveFill(PrimitiveFillData(FillSolid, argb, &VertexFormat::DefaultFill), nullptr));
        fills.push_back(fill);
        return fill.Get();
    }
    // The rectangle provider writes the default fill layout, so mask fills take it too.
    PrimitiveFill* MaskFill() {
        Ptr<PrimitiveFill> fill =
            AdoptRef(new PrimitiveFill(PrimitiveFillData(FillMask, 0, &VertexFormat::DefaultFill), nullptr));
        fills.push_back(fill);
        return fill.Get();
    }
    // Vertex colours (white from the provider) for colour-transform draws.
    PrimitiveFill* VertexColourFill() {
        Ptr<PrimitiveFill> fill = AdoptRef(
            new PrimitiveFill(PrimitiveFillData(FillVertexColour, 0, &VertexFormat::DefaultFill), nullptr));
        fills.push_back(fill);
        return fill.Get();
    }
    // A 2 x 2 RGBA texture: red, green / blue, white, all opaque; null when it cannot be made.
    Ptr<Render::Texture> FourTexelTexture() {
        Ptr<Render::Texture> texture = AdoptRef(hal->GetTextureManager()->CreateTexture(
            ImageFormat_RGBA8, 1, ImageSize{2, 2}, Render::TextureManager::kUsageRefill, nullptr));
        if (!texture)
            return texture;
        const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        TextureUpdateDesc update;
        update.source.width = update.source.height = 2;
        update.source.pitch = 8;
        update.source.dataSize = 16;
        update.source.data = const_cast<uint8_t*>(texels);
        update.x2 = update.y2 = 2;
        if (!texture->UpdateRects(&update, 1, 0))
            return Ptr<Render::Texture>();
        return texture;
    }
    PrimitiveFill* TextureFill(Render::Texture* texture, FillMode mode) {
        PrimitiveFillData data(FillTexture, 0, &VertexFormat::DefaultFill);
        data.Textures[0] = texture;
        data.Modes[0] = mode;
        Ptr<PrimitiveFill> fill = AdoptRef(new PrimitiveFill(data, nullptr));
        fills.push_back(fill);
        return fill.Get();
    }
    Mesh* RectMesh(std::vector<RectMeshProvider::Rect> rects,
                   const Matrix2x4& meshMatrix = Matrix2x4::Identity, bool band = false,
                   bool stretch = false) {
        providers.push_back(std::make_unique<RectMeshProvider>(std::move(rects), band, stretch));
        Ptr<Mesh> mesh =
            AdoptRef(new Mesh(providers.back().get(), meshMatrix, 0.0f, uint32_t(meshes.size())));
        meshes.push_back(mesh);
        return mesh.Get();
    }
    Primitive* NewPrimitive(PrimitiveFill* fill) {
        Ptr<Primitive> p = AdoptRef(new Primitive(fill));
        primitives.push_back(p);
        return p.Get();
    }
    void Add(Primitive* p, Mesh* mesh, const MatrixHandle& handle = MatrixHandle()) {
        p->Insert(hal.Get(), p->GetMeshCount(), mesh, handle);
    }
    // Queues the primitive; it is drawn with its neighbours at the next flush.
    void Queue(Primitive* p) { hal->PushRenderQueueItem(RenderQueueItem{p, p}); }
    // Queues the primitive and draws it at once.
    void Draw(Primitive* p) {
        hal->PushRenderQueueItem(RenderQueueItem{p, p});
        hal->FlushRenderQueue();
    }
    MatrixHandle Handle(const Matrix2x4& m, const Cxform* cx = nullptr) {
        return cx ? hal->GetMatrixPool()->CreateMatrix(m, *cx, MatrixHandle::kHasCxform)
                  : hal->GetMatrixPool()->CreateMatrix(m);
    }
    // The unit square onto a rectangle, for mask clear areas.
    static Matrix2x4 Box(float x1, float y1, float x2, float y2) {
        return Matrix2x4::FromAffine(x2 - x1, 0, x1, 0, y2 - y1, y1);
    }

    // Every pixel as 0xRRGGBBAA.
    std::vector<uint32_t> ReadPixels() {
        return Gpu::ReadTextureRgba(device.Get(), immediate.Get(), target.Get());
    }
    uint32_t Pixel(uint32_t x, uint32_t y) {
        std::vector<uint32_t> all = ReadPixels();
        return all.empty() ? 0 : all[y * kSize + x];
    }

    Gpu::Ref<Gpu::Device> device;
    Gpu::Ref<Gpu::DeviceContext> immediate;
    Gpu::Ref<Gpu::DeviceContext> deferredContext;
    Gpu::Ref<Gpu::Texture2D> target, depthTexture;
    Gpu::Ref<Gpu::RenderTargetView> rtv;
    Gpu::Ref<Gpu::DepthStencilView> dsv;
    Ptr<ProfilerHAL> hal;
    std::vector<std::unique_ptr<RectMeshProvider>> providers;
    std::vector<Ptr<PrimitiveFill>> fills;
    std::vector<Ptr<Mesh>> meshes;
    std::vector<Ptr<Primitive>> primitives;
};

// Channels of 0xRRGGBBAA within tolerance of each other.
inline bool D3D1xNearColor(uint32_t a, uint32_t b, int tolerance = 1) {
    for (int s = 0; s < 32; s += 8) {
        int d = int((a >> s) & 0xff) - int((b >> s) & 0xff);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

} // namespace Rediduduv::Render::D3D1x::Testing
