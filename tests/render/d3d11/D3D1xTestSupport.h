// A device with a small RGBA colour target bound on the immediate context and the Direct3D 11
// HAL started over it, with pixel read-back; shared by the renderer's device tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "render/context/RenderSync.h"
#include "render/d3d11/HAL.h"
#include "render/d3d11/ProfilerHAL.h"
#include "support/render/GpuReadBack.h"

namespace Rediduduv::Render::D3D1x::Testing {

namespace Gpu = Platform::Gpu;

// StartDevice builds the device, binds and clears a 16 x 8 target and starts a ProfilerHAL over
// it; the other members stay null until it has run, so a test calls it first. Tests draw into
// `target`, and ReadPixels and Pixel read it back through the immediate context, even when the HAL
// was given a deferred one. TearDown shuts the HAL down while the references to the device and its
// contexts are still held.
class D3D1xDeviceFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 16;
    static constexpr uint32_t kHeight = 8;

    void StartDevice(uint32_t configFlags = HAL::kConfigLazyShaders, RenderSync* sync = nullptr,
                     bool deferred = false) {
        // An ASSERT here returns from StartDevice alone; the calling test carries on unless it
        // checks for the failure itself.
        ASSERT_TRUE(Gpu::Succeeded(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, nullptr, 0,
                                                     device.Put(), nullptr, immediate.Put())));
        Gpu::Texture2DDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = Gpu::Format::R8G8B8A8Unorm;
        desc.bindFlags = Gpu::kBindRenderTarget | Gpu::kBindShaderResource;
        ASSERT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, target.Put())));
        ASSERT_TRUE(Gpu::Succeeded(device->CreateRenderTargetView(target.Get(), nullptr, rtv.Put())));
        Gpu::RenderTargetView* views[1] = {rtv.Get()};
        immediate->OMSetRenderTargets(1, views, nullptr);
        Gpu::Viewport vp{0, 0, float(kWidth), float(kHeight), 0, 1};
        immediate->RSSetViewports(1, &vp);
        // The render thread is the one that draws first.
        const float zero[4] = {0, 0, 0, 0};
        // Clearing gives the target known contents: a pixel nothing has drawn on reads back as 0.
        immediate->ClearRenderTargetView(rtv.Get(), zero);
        hal.Adopt(new ProfilerHAL());
        D3D11InitParams params;
        params.RenderQueueSize = 0x100;
        params.ConfigFlags = configFlags;
        params.Device = device.Get();
        params.Sync = sync;
        // Context is filled in for the deferred case alone; otherwise it keeps the default from
        // D3D11InitParams.
        if (deferred) {
            ASSERT_TRUE(Gpu::Succeeded(device->CreateDeferredContext(0, deferredContext.Put())));
            params.Context = deferredContext.Get();
        }
        ASSERT_TRUE(hal->InitHAL(params));
        immediate->RSSetViewports(1, &vp);
        immediate->IASetPrimitiveTopology(Gpu::PrimitiveTopology::TriangleList);
    }
    void TearDown() override {
        // `hal` is null when a test did not call StartDevice or device creation failed before the
        // HAL was adopted.
        if (hal)
            hal->ShutdownHAL();
    }

    // Pixel (x, y) of a texture's level `level` as 0xRRGGBBAA.
    std::vector<uint32_t> ReadPixels(Gpu::Texture2D* texture = nullptr, uint32_t level = 0) {
        return Gpu::ReadTextureRgba(device.Get(), immediate.Get(), texture ? texture : target.Get(), level);
    }
    // Reads the whole target back on each call, so use ReadPixels when checking many pixels. Pixel
    // (3, 2) is element 2 * 16 + 3 = 35; x must stay below 16 and y below 8. A failed read-back
    // gives 0, the same value as a cleared pixel.
    uint32_t Pixel(uint32_t x, uint32_t y) {
        std::vector<uint32_t> all = ReadPixels();
        return all.empty() ? 0 : all[y * kWidth + x];
    }

    // Members are destroyed in reverse order, so the HAL goes first and the device last.
    Gpu::Ref<Gpu::Device> device;
    Gpu::Ref<Gpu::DeviceContext> immediate;
    Gpu::Ref<Gpu::DeviceContext> deferredContext;
    Gpu::Ref<Gpu::Texture2D> target;
    Gpu::Ref<Gpu::RenderTargetView> rtv;
    Ptr<ProfilerHAL> hal;
};

// Channels of 0xRRGGBBAA within tolerance of each other.
inline bool D3D1xNear(uint32_t a, uint32_t b, int tolerance = 1) {
    for (int s = 0; s < 32; s += 8) {
        // Channels are compared singly, as signed ints: 0x00000100 and 0x000000FF are 1 apart as
        // whole numbers, but their lowest channels differ by 255, so they are not near.
        int d = int((a >> s) & 0xff) - int((b >> s) & 0xff);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

} // namespace Rediduduv::Render::D3D1x::Testing
