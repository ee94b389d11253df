// Reads a texture level back through a staging copy, as 0xRRGGBBAA per pixel in row order (an
// 8-bit BGRA texture is swapped into that order). Empty when the copy cannot be mapped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gpu/Gpu.h"

namespace Rediduduv::Platform::Gpu {

inline std::vector<uint32_t> ReadTextureRgba(Device* device, DeviceContext* context, Texture2D* texture,
                                             uint32_t level = 0) {
    Texture2DDesc desc;
    texture->GetDesc(&desc);
    desc.width = desc.width >> level ? desc.width >> level : 1;
    desc.height = desc.height >> level ? desc.height >> level : 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = kCpuAccessRead;
    desc.miscFlags = 0;
    desc.sampleDesc = SampleDesc{};
    Ref<Texture2D> staging;
    EXPECT_TRUE(Succeeded(device->CreateTexture2D(desc, nullptr, staging.Put())));
    std::vector<uint32_t> out;
    if (!staging)
        return out;
    context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, level, nullptr);
    MappedSubresource mapped;
    if (context->Map(staging.Get(), 0, MapType::Read, 0, &mapped) != Result::Ok)
        return out;
    const bool bgra = desc.format == Format::B8G8R8A8Unorm;
    out.reserve(size_t(desc.width) * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
        for (uint32_t x = 0; x < desc.width; ++x) {
            const uint8_t* p = row + x * 4;
            const uint8_t r = bgra ? p[2] : p[0], b = bgra ? p[0] : p[2];
            out.push_back(uint32_t(r) << 24 | uint32_t(p[1]) << 16 | uint32_t(b) << 8 | p[3]);
        }
    }
    context->Unmap(staging.Get(), 0);
    return out;
}

} // namespace Rediduduv::Platform::Gpu
