// What a resource's bytes cost before anything uses them: a large buffer's or texture's pages are
// not touched at creation, and a render target nothing on the CPU wrote goes to the driver
// without its bytes. Pages are counted with mincore (resident or not), bytes with the device's
// upload counts; the pixels drawn are worked out by hand.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/platform/GpuTestSupport.h"

using namespace Rediduduv::Platform::Gpu;
using namespace Rediduduv::Platform::Gpu::Testing;

namespace resource_memory_test {

// Pages of [bytes, bytes + size) that are in memory.
size_t ResidentPages(const uint8_t* bytes, size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(bytes) / page * page;
    const size_t length = reinterpret_cast<uintptr_t>(bytes) + size - first;
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), length, resident.data()) != 0)
        return size_t(-1);
    size_t count = 0;
    for (unsigned char r : resident)
        count += r & 1;
    return count;
}

bool AllZero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i])
            return false;
    return true;
}

} // namespace resource_memory_test

using resource_memory_test::AllZero;
using resource_memory_test::ResidentPages;

// Made without initial data, a large resource reads as zero, yet none of its pages was touched
// to make it so.
TEST(GpuResourceMemory, LargeResourcesAreZeroWithoutTouchingTheirPages) {
    GpuFixture f(4, 4);
    struct Case {
        const char* name;
        uint32_t width, height, mips; // a texture; width 0: a buffer of `height` bytes
        Format format;
        uint32_t bindFlags;
        Usage usage;
    };
    const Case cases[] = {
        {"window-sized render target", 1280, 720, 1, Format::R8G8B8A8Unorm, kBindRenderTarget | kBindShaderResource,
         Usage::Default},
        {"depth and stencil", 1280, 720, 1, Format::D24UnormS8Uint, kBindDepthStencil, Usage::Default},
        {"texture with mip levels", 512, 512, 10, Format::R8G8B8A8Unorm, kBindShaderResource, Usage::Default},
        {"dynamic vertex buffer", 0, 1 << 20, 0, Format::Unknown, kBindVertexBuffer, Usage::Dynamic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        Ref<Texture2D> texture;
        Ref<Buffer> buffer;
        if (c.width) {
            Texture2DDesc td;
            td.width = c.width;
            td.height = c.height;
            td.mipLevels = c.mips;
            td.format = c.format;
            td.bindFlags = c.bindFlags;
            td.usage = c.usage;
            ASSERT_EQ(f.device->CreateTexture2D(td, nullptr, texture.Put()), Result::Ok);
            const SubresourceLayout* first = texture->Layout(0);
            const SubresourceLayout* last = texture->Layout(texture->SubresourceCount() - 1);
            bytes = first->data;
            size = size_t(last->data + last->size - first->data);
        } else {
            BufferDesc bd;
            bd.byteWidth = c.height;
            bd.bindFlags = c.bindFlags;
            bd.usage = c.usage;
            bd.cpuAccessFlags = kCpuAccessWrite;
            ASSERT_EQ(f.device->CreateBuffer(bd, nullptr, buffer.Put()), Result::Ok);
            bytes = buffer->Data();
            size = buffer->Size();
        }
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(ResidentPages(bytes, size), 0u);
        EXPECT_TRUE(AllZero(bytes, size));
    }
}

// A render target nothing on the CPU wrote: its first draw sends none of its bytes (the driver
// makes its store zero) and leaves its pages untouched; what is not drawn reads back as zero.
// A texture with initial data still sends it.
TEST(GpuResourceMemory, ATargetNothingWroteSendsNoBytes) {
    GpuFixture f(256, 128);
    const uint8_t* bytes = f.target->Layout(0)->data;
    const size_t size = f.target->Layout(0)->size;
    f.device->TakeDeviceCounts();
    const float red[] = {1, 0, 0, 1};
    // The left half: x 0..128.
    f.Draw({f.At(0, 0, red), f.At(128, 0, red), f.At(0, 128, red), f.At(128, 0, red), f.At(128, 128, red),
            f.At(0, 128, red)});
    DeviceCounts c = f.device->TakeDeviceCounts();
    EXPECT_EQ(c.textureUploads, 0u);
    EXPECT_EQ(c.textureBytes, 0u);
    EXPECT_EQ(ResidentPages(bytes, size), 0u);
    std::vector<uint32_t> pixels = f.ReadPixels();
    ASSERT_EQ(pixels.size(), 256u * 128);
    for (uint32_t y = 0; y < 128; y += 9)
        for (uint32_t x = 0; x < 256; x += 7)
            ASSERT_EQ(pixels[y * 256 + x], x < 128 ? 0xFF0000FFu : 0u) << x << "," << y;

    // 16 x 16 texels of initial data go to the driver whole at the texture's first draw.
    Texture2DDesc td;
    td.width = 16;
    td.height = 16;
    td.format = Format::R8G8B8A8Unorm;
    td.bindFlags = kBindShaderResource;
    std::vector<uint32_t> texels(16 * 16, 0xFF00FF00u);
    SubresourceData init{texels.data(), 16 * 4, 0};
    Ref<Texture2D> texture;
    ASSERT_EQ(f.device->CreateTexture2D(td, &init, texture.Put()), Result::Ok);
    Ref<ShaderResourceView> view;
    ASSERT_EQ(f.device->CreateShaderResourceView(texture.Get(), nullptr, view.Put()), Result::Ok);
    f.DrawTextured(view.Get());
    c = f.device->TakeDeviceCounts();
    EXPECT_EQ(c.textureUploads, 1u);
    EXPECT_EQ(c.textureBytes, 16u * 16 * 4);
    pixels = f.ReadPixels();
    EXPECT_EQ(pixels[0], 0x00FF00FFu);
    EXPECT_EQ(pixels[127 * 256 + 255], 0x00FF00FFu);
}
