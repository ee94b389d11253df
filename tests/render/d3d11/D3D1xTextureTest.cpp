// Textures on the device: the format table by feature level, use caps, sub-rectangle updates
// (with the format's conversion) and device-made mip chains compared pixel by pixel after
// read-back, multi-plane binding with cached samplers and views, and the kill list that waits
// for the fence of a texture's last use.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/d3d11/RenderSync.h"
#include "render/d3d11/TextureManager.h"
#include "render/image/RawImage.h"
#include "tests/render/d3d11/D3D1xTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
namespace Gpu = Rediduduv::Platform::Gpu;

namespace {

// Tests put a texture manager and a RenderSync over the fixture's device, mostly through Start,
// then create textures with Make, fill them and check the result by copying levels into a staging
// texture. The HAL and the manager share the one RenderSync, whose fences decide when a released
// texture's device objects can go; Frame is what moves those fences along. TearDown takes this
// apart in reverse: the manager, then the HAL, then the sync.
class D3D1xTextureTest : public D3D1x::Testing::D3D1xDeviceFixture {
protected:
    // The sync has to exist before StartDevice, which passes its raw pointer to the HAL, and the
    // device before the manager. A larger `latency` makes the device's queries answer later, and
    // so keeps fences pending for longer.
    void Start(uint32_t latency = 0) {
        sync.Adopt(new D3D1x::RenderSync());
        StartDevice(D3D1x::HAL::kConfigLazyShaders, sync.Get());
        device->SetQueryLatency(latency);
        textures.Adopt(new D3D1x::TextureManager(device.Get(), immediate.Get()));
        textures->SetRenderSync(sync.Get());
    }
    void TearDown() override {
        // `textures` is null if the test stopped before creating it. Some tests have already
        // called Reset, so it must bear a second call.
        if (textures)
            textures->Reset();
        textures = nullptr;
        D3D1xDeviceFixture::TearDown();
        // Dropped last, because the manager and the HAL were both given its raw pointer.
        sync = nullptr;
    }
    // The caller owns the result and must Adopt or Release it. It is null when the manager can't
    // create the texture, as with a format the device lacks.
    D3D1x::Texture* Make(uint32_t format, ImageSize size, uint32_t use = 0, uint32_t levels = 1) {
        // Textures without an image are filled by updates.
        return static_cast<D3D1x::Texture*>(textures->CreateTexture(
            format, levels, size, use | Render::TextureManager::kUsageRefill, nullptr));
    }
    // Level `level` of a plane as bytes, rows packed.
    std::vector<uint8_t> ReadLevel(Gpu::Texture2D* texture, uint32_t level, uint32_t bytesPerPixel) {
        Gpu::Texture2DDesc desc = texture->Desc();
        // Each side halves per level but stops at 1: level 3 of an 8 x 4 texture is 1 x 1,
        // although 4 >> 3 is 0.
        uint32_t w = desc.width >> level ? desc.width >> level : 1,
                 h = desc.height >> level ? desc.height >> level : 1;
        desc.width = w;
        desc.height = h;
        desc.mipLevels = 1;
        // A staging texture can't have bind flags, and the misc flags are cleared because a
        // generate-mips flag copied from the source would need them. The format stays that of the
        // source, as the copy requires.
        desc.usage = Gpu::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = Gpu::kCpuAccessRead;
        desc.miscFlags = 0;
        Gpu::Ref<Gpu::Texture2D> staging;
        EXPECT_TRUE(Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, staging.Put())));
        // For the first array slice the subresource index equals the mip level; the null box
        // copies the whole level.
        immediate->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, level, nullptr);
        Gpu::MappedSubresource mapped;
        std::vector<uint8_t> out;
        // A failed map gives an empty vector, which is why callers assert the size before they
        // index into it.
        if (immediate->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped) != Gpu::Result::Ok)
            return out;
        for (uint32_t y = 0; y < h; ++y) {
            // The mapped row pitch can be larger than w * bytesPerPixel; copying row by row drops
            // the padding, so texel (x, y) starts at (y * w + x) * bytesPerPixel.
            const uint8_t* row = static_cast<const uint8_t*>(mapped.data) + y * mapped.rowPitch;
            out.insert(out.end(), row, row + w * bytesPerPixel);
        }
        immediate->Unmap(staging.Get(), 0);
        return out;
    }
    void Frame() {
        sync->IssuePendingFence(Render::RenderSync::kFenceEndScene);
        sync->EndFrame();
        immediate->Flush();
        // The pixels are discarded; reading them back makes the CPU wait for the commands flushed
        // above.
        ReadPixels();
        // A frame is open again on return, so a test calls BeginFrame itself once, before its
        // first Frame.
        sync->BeginFrame();
    }

    Ptr<D3D1x::RenderSync> sync;
    Ptr<D3D1x::TextureManager> textures;
};

TEST_F(D3D1xTextureTest, FormatsByFeatureLevelAndUseCaps) {
    Start();
    struct Case {
        uint32_t format;
        uint32_t caps;
    };
    // Formats 50 and 52 lack the bits 0x20 and 0x02 that the other supported formats have; 100 and
    // 7 must report no caps at all.
    const Case cases[] = {{1, 0x1B2},  {2, 0x1B2},  {3, 0x1B2},   {9, 0x1B2},   {21, 0x1B2}, {101, 0x1B2},
                          {50, 0x190}, {52, 0x190}, {200, 0x1B2}, {201, 0x1B2}, {100, 0},    {7, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(textures->GetTextureUseCaps(c.format), c.caps) << c.format;
    // The first record of a format wins.
    auto* rgb555 = static_cast<D3D1x::TextureFormat*>(textures->FindTextureFormat(21));
    ASSERT_NE(rgb555, nullptr);
    EXPECT_EQ(rgb555->GetRecord().Copy, ConvertRGB555ToRGBA);
    EXPECT_EQ(rgb555->GetStorageFormat(), uint32_t(ImageFormat_RGBA8));
    size_t records = 0;
    // The table ends at a record whose ImageFormat is 0, which is not counted. Adding or removing
    // a record means changing the 15 below.
    for (const D3D1x::TextureFormatRecord* r = D3D1x::kTextureFormatTable; r->ImageFormat; ++r)
        ++records;
    EXPECT_EQ(records, 15u);

    // A 10_0 device has no BC7 format.
    Gpu::Ref<Gpu::Device> old;
    Gpu::Ref<Gpu::DeviceContext> oldContext;
    // A list holding one level keeps the device from being created at a higher one.
    const Gpu::FeatureLevel level = Gpu::FeatureLevel::Level10_0;
    ASSERT_TRUE(Gpu::Succeeded(Gpu::CreateDevice(nullptr, Gpu::DriverType::Hardware, 0, &level, 1, old.Put(),
                                                 nullptr, oldContext.Put())));
    Ptr<D3D1x::TextureManager> older;
    older.Adopt(new D3D1x::TextureManager(old.Get(), oldContext.Get()));
    EXPECT_EQ(older->FindTextureFormat(53), nullptr);
    // An unsupported format gives null here, not a texture in a failed state.
    EXPECT_EQ(older->CreateTexture(53, 1, ImageSize{8, 8}, Render::TextureManager::kUsageRefill, nullptr),
              nullptr);
    // Format 52 is still found, so the lookup drops single formats and not the whole table.
    EXPECT_NE(older->FindTextureFormat(52), nullptr);
    // TearDown resets the `textures` member alone, so a local manager is reset by hand.
    older->Reset();
    // A deferred drawing context offers textures only.
    Gpu::Ref<Gpu::DeviceContext> deferred;
    ASSERT_TRUE(Gpu::Succeeded(device->CreateDeferredContext(0, deferred.Put())));
    Ptr<D3D1x::TextureManager> recording;
    recording.Adopt(new D3D1x::TextureManager(device.Get(), deferred.Get()));
    // On the immediate context the same format reports 0x1B2; of those bits 0x100 is the one left.
    EXPECT_EQ(recording->GetTextureUseCaps(1), 0x100u);
    recording->Reset();
}

TEST_F(D3D1xTextureTest, SubRectangleUpdatesConvertIntoPlace) {
    Start();
    struct Case {
        uint32_t format;
        uint32_t sourceBytes;
        std::vector<uint8_t> pixel;    // one source pixel
        std::vector<uint8_t> expected; // its RGBA texel
    };
    // Formats 3, 21 and 101 carry no alpha and must get 255. The bytes of format 21 form the
    // little-endian word 0x7C1F, in bits 11111 00000 11111, and a 5-bit 31 widens to 255. The
    // single byte of format 101 is repeated in red, green and blue.
    const Case cases[] = {
        {1, 4, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {3, 3, {10, 20, 30}, {10, 20, 30, 255}},
        {21, 2, {0x1f, 0x7c}, {0xff, 0x00, 0xff, 255}}, // red and blue full, green 0
        {101, 1, {77}, {77, 77, 77, 255}},
    };
    for (const Case& c : cases) {
        Ptr<D3D1x::Texture> texture;
        texture.Adopt(Make(c.format, ImageSize{8, 4}));
        ASSERT_TRUE(texture) << c.format;
        ASSERT_EQ(texture->GetState(), Render::Texture::kStateValid);
        // A 3 x 2 rectangle at (2, 1), from a source with a wider pitch.
        std::vector<uint8_t> source(16 * 2, 0xEE);
        // Three pixels are written at the start of each 16-byte row and the rest stays 0xEE. An
        // update that took rows as packed would read the second row of format 3 from byte 9
        // instead of 16 and pick up the filler.
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                std::memcpy(&source[y * 16 + x * c.sourceBytes], c.pixel.data(), c.sourceBytes);
        TextureUpdateDesc desc;
        desc.source.width = 3;
        desc.source.height = 2;
        desc.source.pitch = 16;
        desc.source.dataSize = source.size();
        desc.source.data = source.data();
        // The right and bottom edges are exclusive: 2 + 3 = 5 and 1 + 2 = 3, so columns 2 to 4 and
        // rows 1 to 2 are written.
        desc.x1 = 2;
        desc.y1 = 1;
        desc.x2 = 5;
        desc.y2 = 3;
        ASSERT_TRUE(texture->UpdateRects(&desc, 1, 0)) << c.format;
        // These formats are all stored with 4 bytes per texel, whatever the source pixel size,
        // hence 8 * 4 * 4 = 128 bytes.
        std::vector<uint8_t> texels = ReadLevel(texture->GetPlane(0).Texture.Get(), 0, 4);
        ASSERT_EQ(texels.size(), 8u * 4 * 4);
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                // Texels outside the rectangle must still be 0, which shows that the update did
                // not spill over its edges.
                bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                for (uint32_t k = 0; k < 4; ++k)
                    ASSERT_EQ(texels[(y * 8 + x) * 4 + k], inside ? c.expected[k] : 0)
                        << "format " << c.format << " at " << x << "," << y << " channel " << k;
            }
        }
        // Rectangles outside the level are refused.
        desc.x2 = 9;
        // The level is 8 wide, so a right edge of 9 is one column too far and the call must report
        // failure.
        EXPECT_FALSE(texture->UpdateRects(&desc, 1, 0));
    }
}

TEST_F(D3D1xTextureTest, GenerateMipsUseGetsItsChainFromTheDevice) {
    Start();
    Ptr<D3D1x::Texture> texture;
    texture.Adopt(Make(1, ImageSize{8, 4}, Render::TextureManager::kUsageGenerateMips));
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->AreMipsMadeByDevice());
    // Make asked for one level, yet the use flag brings the full chain: 8 x 4, 4 x 2, 2 x 1 and 1
    // x 1. The checks below read the second and third of these.
    EXPECT_EQ(texture->GetMipLevels(), (ImageSize{8, 4}.GetMipLevelCount()));
    ASSERT_GE(texture->GetMipLevels(), 3u);
    // Level 0: 2 x 2 blocks of one value each, 0 or 200 by column pairs, 40 or 80 by row pairs.
    Ptr<RawImage> image;
    image.Adopt(RawImage::Create(ImageFormat_RGBA8, ImageSize{8, 4}, 0, nullptr, nullptr));
    ImageData data;
    ASSERT_TRUE(image->GetImageData(&data));
    ImagePlane* plane = data.GetPlane(0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            uint8_t* p = plane->data + y * plane->pitch + x * 4;
            // Columns 0, 1, 4 and 5 get 0 and columns 2, 3, 6 and 7 get 200, so each 2 x 2 block
            // holds a single value and averaging it loses nothing.
            p[0] = (x / 2) % 2 ? 200 : 0;
            p[1] = y < 2 ? 40 : 80;
            p[2] = 9;
            p[3] = 255;
        }
    // The image holds level 0 alone; the values read from the smaller levels below come from the
    // device.
    texture->UploadImageData(data);
    std::vector<uint8_t> l1 = ReadLevel(texture->GetPlane(0).Texture.Get(), 1, 4);
    ASSERT_EQ(l1.size(), 4u * 2 * 4);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint8_t* t = &l1[(y * 4 + x) * 4];
            EXPECT_EQ(t[0], x % 2 ? 200 : 0) << x << "," << y;
            EXPECT_EQ(t[1], y ? 80 : 40);
            EXPECT_EQ(t[2], 9);
            EXPECT_EQ(t[3], 255);
        }
    std::vector<uint8_t> l2 = ReadLevel(texture->GetPlane(0).Texture.Get(), 2, 4);
    ASSERT_EQ(l2.size(), 2u * 1 * 4);
    for (uint32_t x = 0; x < 2; ++x) {
        // Each level 2 texel averages four level 1 texels: (0 + 200 + 0 + 200) / 4 = 100 in red
        // and (40 + 40 + 80 + 80) / 4 = 60 in green.
        EXPECT_EQ(l2[x * 4 + 0], 100);
        EXPECT_EQ(l2[x * 4 + 1], 60);
    }
    EXPECT_TRUE(D3D1x::IsAutoGenMipFormat(Gpu::Format::R8Unorm));
    // The device makes mips by rendering into the smaller levels, which block-compressed formats
    // do not allow.
    EXPECT_FALSE(D3D1x::IsAutoGenMipFormat(Gpu::Format::Bc1Unorm));
}

TEST_F(D3D1xTextureTest, PlanesBindAtConsecutiveStagesOnce) {
    Start();
    Ptr<D3D1x::Texture> video;
    video.Adopt(Make(201, ImageSize{8, 8}));
    ASSERT_TRUE(video);
    ASSERT_EQ(video->GetPlaneCount(), 4u);
    for (uint32_t p = 0; p < 4; ++p)
        EXPECT_EQ(video->GetPlane(p).Texture->Desc().format, Gpu::Format::R8Unorm);
    Gpu::CallLog log;
    {
        // Calls are logged while the scope lives, so creating the texture does not count towards
        // the numbers below.
        Gpu::ScopedCallLog scope(&log);
        video->ApplyTexture(0, D3D1x::Texture::FillMode{1, 1});
    }
    // One call per plane, as the four planes take stages 0 to 3.
    EXPECT_EQ(log.Count("PSSetShaderResources"), 4u);
    EXPECT_EQ(log.Count("PSSetSamplers"), 4u);
    log.Clear();
    {
        Gpu::ScopedCallLog scope(&log);
        // The same texture, stage and fill mode again: views and samplers are already bound, so no
        // call may reach the context.
        video->ApplyTexture(0, D3D1x::Texture::FillMode{1, 1});
    }
    EXPECT_EQ(log.Count("PSSetShaderResources"), 0u);
    EXPECT_EQ(log.Count("PSSetSamplers"), 0u);
    // Unbinding makes the manager forget the bound views, so the next apply has to set all four
    // again. The log is cleared afterwards to leave out the calls made by the unbinding itself.
    textures->UnbindTextures();
    log.Clear();
    {
        Gpu::ScopedCallLog scope(&log);
        video->ApplyTexture(0, D3D1x::Texture::FillMode{0, 0});
    }
    EXPECT_EQ(log.Count("PSSetShaderResources"), 4u);
}

TEST_F(D3D1xTextureTest, ReleasedTexturesWaitForTheirLastUse) {
    // Query latency keeps the fence of the last use pending for some frames, so the waiting can be
    // observed.
    Start(5);
    sync->BeginFrame();
    D3D1x::Texture* texture = Make(1, ImageSize{4, 4});
    ASSERT_NE(texture, nullptr);
    // This local hides the fixture's `device`: from here on the name means the plane's texture,
    // and its reference keeps the count readable after the release.
    Gpu::Ref<Gpu::Texture2D> device(texture->GetPlane(0).Texture.Get());
    uint32_t held = device->RefCount();
    // Applying the texture ties it to the current frame's fence; Frame then closes that frame.
    texture->ApplyTexture(0, D3D1x::Texture::FillMode{1, 1});
    Frame();
    texture->Release(); // the GPU may still read it
    textures->ProcessTextureKillList();
    EXPECT_EQ(textures->GetKillListSize(), 1u);
    EXPECT_EQ(device->RefCount(), held); // ours, and the kill list's in place of the texture's
    int frames = 0;
    // The limit of 12 frames ends the loop if the fence does not pass; the size check after it
    // then fails.
    while (textures->GetKillListSize() && frames < 12) {
        Frame();
        textures->ProcessTextureKillList();
        ++frames;
    }
    // More than one frame must go by, or the entry was not really held back.
    EXPECT_GT(frames, 1);
    EXPECT_EQ(textures->GetKillListSize(), 0u);
    textures->UnbindTextures(); // the context let go of the view too
    EXPECT_EQ(device->RefCount(), 1u);
}

// A deferred context's fences pass only as frames go by: at shutdown, the entries still waiting
// are released all the same (they were lost with the list before).
TEST_F(D3D1xTextureTest, ShutdownReleasesEntriesWhoseFencesCannotPass) {
    // Start has no option for a deferred context, so its steps are repeated here. The HAL gets the
    // deferred context, while the manager still works on the immediate one.
    sync.Adopt(new D3D1x::RenderSync());
    StartDevice(D3D1x::HAL::kConfigLazyShaders, sync.Get(), true);
    textures.Adopt(new D3D1x::TextureManager(device.Get(), immediate.Get()));
    textures->SetRenderSync(sync.Get());
    sync->BeginFrame();
    D3D1x::Texture* texture = Make(1, ImageSize{4, 4});
    ASSERT_NE(texture, nullptr);
    Gpu::Ref<Gpu::Texture2D> plane(texture->GetPlane(0).Texture.Get());
    Gpu::Ref<Gpu::ShaderResourceView> view(texture->GetPlane(0).View.Get());
    texture->ApplyTexture(0, D3D1x::Texture::FillMode{1, 1});
    // The fence is issued but no frame is ended after it, so it is still pending when the texture
    // is released.
    sync->IssuePendingFence(Render::RenderSync::kFenceEndScene);
    texture->Release();
    textures->ProcessTextureKillList();
    ASSERT_EQ(textures->GetKillListSize(), 1u); // within the deferred fence's lag
    // Reset must empty the kill list without waiting for the fence.
    textures->Reset();
    EXPECT_EQ(textures->GetKillListSize(), 0u);
    Gpu::ShaderResourceView* none[1] = {nullptr};
    immediate->PSSetShaderResources(0, 1, none); // the context let go of the view too
    EXPECT_EQ(view->RefCount(), 1u);             // ours alone: the manager let go
}

TEST_F(D3D1xTextureTest, ExistingTexturesAndDepthStencilSurfaces) {
    Start();
    Ptr<D3D1x::Texture> wrapped;
    // The empty ImageSize leaves the size to be taken from the texture itself, 16 x 8 as checked
    // below.
    wrapped.Adopt(
        static_cast<D3D1x::Texture*>(textures->CreateTextureFromD3D(target.Get(), ImageSize{}, nullptr)));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->GetState(), Render::Texture::kStateValid);
    EXPECT_EQ(wrapped->GetFormat(), uint32_t(ImageFormat_RGBA8));
    // The wrapper refers to the very same device texture and makes no copy. It can also have a
    // view, since the fixture created the target with shader-resource binding.
    EXPECT_EQ(wrapped->GetPlane(0).Texture.Get(), target.Get());
    EXPECT_NE(wrapped->GetPlane(0).View.Get(), nullptr);
    EXPECT_EQ(wrapped->GetSize().width, kWidth);
    EXPECT_EQ(wrapped->GetSize().height, kHeight);

    Ptr<D3D1x::DepthStencilSurface> surface;
    surface.Adopt(textures->CreateDepthStencilSurface(ImageSize{32, 16}));
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->GetState(), D3D1x::DepthStencilSurface::kStateValid);
    ASSERT_NE(surface->GetView(), nullptr);
    EXPECT_EQ(surface->GetTexture()->Desc().format, Gpu::Format::D24UnormS8Uint);
    Ptr<D3D1x::DepthStencilSurface> existing;
    // No size is passed here; 32 x 16 has to come from the description of the existing texture.
    existing.Adopt(textures->CreateDepthStencilSurfaceFromD3D(surface->GetTexture()));
    EXPECT_EQ(existing->GetSize().width, 32u);
    EXPECT_EQ(existing->GetSize().height, 16u);
    Gpu::CallLog log;
    {
        Gpu::ScopedCallLog scope(&log);
        // The log makes the named call fail while its scope is active, so the depth texture can be
        // created but its view can't.
        log.FailCall("CreateDepthStencilView");
        Ptr<D3D1x::DepthStencilSurface> failed;
        failed.Adopt(textures->CreateDepthStencilSurface(ImageSize{8, 8}));
        // A failed surface still comes back as an object, unlike CreateTexture with an unsupported
        // format, so callers must look at its state and not just test for null.
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->GetState(), D3D1x::DepthStencilSurface::kStateFailed);
        EXPECT_EQ(failed->GetView(), nullptr);
    }
}

} // namespace
