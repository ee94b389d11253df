// Memory across frames on the real device: a moving scene drawn for 300 frames makes no new
// vertex, index, constant, staging, fence or command memory after its first frames, and a drawable image
// whose software commands change one row sends that row alone to the GPU.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/drawable/DrawableImageQueue.h"
#include "support/fakes/FakeThreadCommandQueue.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace frame_memory_test {

// A drawable-image context whose commands run on the fixture's HAL (the render thread's part
// done at once by the fake queue).
struct DrawableOnHAL {
    Test::FakeThreadCommandQueue queue;
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));

    DrawableOnHAL(Render::HAL* hal, Render::TextureManager* manager) {
        queue.direct = true;
        RenderInterfaces overrides;
        overrides.hal = hal;
        overrides.textureManager = manager;
        context->SetInterfaceOverrides(overrides);
    }
    ~DrawableOnHAL() { context->Shutdown(true); }
};

class D3D1xFrameMemoryTest : public D3D1xDrawFixture {};

struct FrameMemory {
    D3D1x::HAL::MemoryCounters hal;
    uint64_t commandPages = 0;
    bool operator==(const FrameMemory& o) const {
        return hal.VertexBuffers == o.hal.VertexBuffers && hal.IndexBuffers == o.hal.IndexBuffers &&
               hal.ConstantBuffers == o.hal.ConstantBuffers &&
               hal.DriverBufferStores == o.hal.DriverBufferStores &&
               hal.DriverTextureStores == o.hal.DriverTextureStores &&
               hal.StagingBlocks == o.hal.StagingBlocks && commandPages == o.commandPages;
    }
};

TEST_F(D3D1xFrameMemoryTest, AMovingSceneMakesNoNewMemoryAfterItsFirstFrames) {
    auto* d3d = static_cast<D3D1x::HAL*>(hal.Get());
    // An instanced run (one square, 60 places), a batch of 12 different meshes with colour
    // transforms, and a drawable image that 300 commands a frame rewrite (some 30 pages).
    Primitive* run = NewPrimitive(SolidFill(0xFF20C040u));
    Mesh* square = RectMesh({{0, 0, 3, 3}});
    std::vector<MatrixHandle> runPlaces, batchPlaces;
    for (uint32_t i = 0; i < 60; ++i) {
        runPlaces.push_back(Handle(Matrix2x4::Translation(float(i % 16) * 4, float(i / 16) * 4)));
        Add(run, square, runPlaces.back());
    }
    Primitive* batch = NewPrimitive(VertexColourFill());
    Cxform tint;
    tint.M[Cxform::kMul][0] = 0.5f;
    for (uint32_t i = 0; i < 12; ++i) {
        batchPlaces.push_back(Handle(Matrix2x4::Translation(float(i) * 5, 40), &tint));
        Add(batch, RectMesh({{0, 0, float(1 + i % 4), float(2 + i % 3)}}), batchPlaces.back());
    }
    DrawableOnHAL drawables(hal.Get(), hal->GetTextureManager());
    Ptr<DrawableImage> image = AdoptRef(
        DrawableImage::Create(drawables.context.Get(), ImageFormat_RGBA8, ImageSize{32, 32}, true, 0));
    ASSERT_TRUE(image);
    // A second reference keeps every command recorded in the queue's pages.
    Ptr<DrawableImage> holder = image;
    DrawableImageQueue* queue = drawables.context->GetQueue();

    FrameMemory settled;
    int grown = 0;
    for (uint32_t frame = 0; frame < 300; ++frame) {
        const float step = float(frame % 40);
        for (uint32_t i = 0; i < runPlaces.size(); ++i)
            runPlaces[i].SetMatrix(
                Matrix2x4::Translation(float(i % 16) * 4 + step * 0.25f, float(i / 16) * 4));
        for (uint32_t i = 0; i < batchPlaces.size(); ++i)
            batchPlaces[i].SetMatrix(Matrix2x4::Translation(float(i) * 5, 40 - step * 0.5f));
        for (int32_t c = 0; c < 300; ++c)
            image->FillRect({c % 32, (c / 32) % 32, c % 32 + 1, (c / 32) % 32 + 1},
                            0xFF000000u | uint32_t(frame));
        // The movie's capture and the render thread's service of the frame.
        queue->MarkCaptured();
        queue->Service();
        Begin();
        Draw(run);
        Draw(batch);
        End();
        FrameMemory now{d3d->GetMemoryCounters(), queue->GetPagesAllocated()};
        if (frame == 10)
            settled = now;
        else if (frame > 10 && !(now == settled))
            ++grown;
        // A frame's fence handles go in its own array; retired frames leave theirs to the next
        // ones, so arrays are made only while more frames than ever are in flight at once.
        EXPECT_LE(now.hal.FenceHandleArrays, uint64_t(d3d->GetRenderSync()->GetPeakFramesInFlight()))
            << frame;
    }
    EXPECT_EQ(grown, 0);
    EXPECT_GT(settled.hal.VertexBuffers, 0u);
    EXPECT_GT(settled.hal.ConstantBuffers, 0u);
    EXPECT_GT(settled.commandPages, 3u);
    EXPECT_GT(settled.hal.StagingBlocks, 0u);
    EXPECT_GT(settled.hal.FenceHandleArrays, 0u);
    // The scene really drew: the run's first square at its last place.
    std::vector<uint32_t> px = ReadPixels();
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    const uint32_t x = uint32_t(float(299 % 40) * 0.25f) + 1;
    EXPECT_TRUE(D3D1xNearColor(px[1 * kSize + x], 0x20C040FFu)) << std::hex << px[1 * kSize + x];
}

// A software command that changes one row of an image the GPU holds sends that row (width x 4
// bytes) through one upload; the image's pixels read back as written.
TEST_F(D3D1xFrameMemoryTest, OneChangedRowOfADrawableImageUploadsThatRowOnly) {
    constexpr uint32_t kWidth = 48, kHeight = 40;
    DrawableOnHAL drawables(hal.Get(), hal->GetTextureManager());
    Ptr<DrawableImage> image = AdoptRef(DrawableImage::Create(drawables.context.Get(), ImageFormat_RGBA8,
                                                              ImageSize{kWidth, kHeight}, true, 0));
    ASSERT_TRUE(image);
    Ptr<DrawableImage> holder = image;
    DrawableImageQueue* queue = drawables.context->GetQueue();
    // The whole image drawn on the GPU first, so the texture lives there.
    image->FillRect({0, 0, int32_t(kWidth), int32_t(kHeight)}, 0xFF102030u);
    queue->FlushCommands();
    ASSERT_EQ(image->GetPixel32(7, 9), 0xFF102030u);
    struct Case {
        int32_t x, y;
        uint32_t colour;
    };
    const Case cases[] = {{3, 5, 0xFFFF0000u}, {40, 31, 0xFF00FF00u}, {0, 0, 0xFF0000FFu}};
    for (const Case& c : cases) {
        const Gpu::UploadStats before = device->GetUploadStats();
        image->SetPixel32(c.x, c.y, c.colour);
        queue->FlushCommands();
        const Gpu::UploadStats after = device->GetUploadStats();
        EXPECT_EQ(after.textureBytes - before.textureBytes, uint64_t(kWidth) * 4) << c.y;
        EXPECT_EQ(after.textureUploads - before.textureUploads, 1u) << c.y;
        EXPECT_EQ(image->GetPixel32(c.x, c.y), c.colour) << c.y;
        EXPECT_EQ(image->GetPixel32(c.x, c.y == 0 ? 1 : c.y - 1), 0xFF102030u) << c.y;
    }
}

// A drawable image that software changes in one row and the scene draws, every frame: after the
// first frames each frame sends that row once (one upload, width x 4 bytes), reads nothing back
// and makes no texture; the drawn pixels show the frame's colour.
TEST_F(D3D1xFrameMemoryTest, ADrawableImageDrawnEveryFrameSendsItsChangedRowOnce) {
    constexpr uint32_t kSide = 32;
    DrawableOnHAL drawables(hal.Get(), hal->GetTextureManager());
    Ptr<DrawableImage> image = AdoptRef(
        DrawableImage::Create(drawables.context.Get(), ImageFormat_RGBA8, ImageSize{kSide, kSide}, true, 0));
    ASSERT_TRUE(image);
    Ptr<DrawableImage> holder = image;
    DrawableImageQueue* queue = drawables.context->GetQueue();
    image->FillRect({0, 0, int32_t(kSide), int32_t(kSide)}, 0xFF000000u);
    queue->FlushCommands();
    Render::Texture* texture = image->GetTexture(hal->GetTextureManager());
    ASSERT_TRUE(texture);
    Primitive* quad = NewPrimitive(TextureFill(texture, FillMode{1, 0}));
    MatrixHandle place = Handle(Matrix2x4::Identity);
    // Shape coordinates 0..32 onto texture coordinates 0..1.
    ASSERT_TRUE(place.SetElement(Matrix2x4::Scaling(1.0f / kSide, 1.0f / kSide), 0));
    Add(quad, RectMesh({{0, 0, float(kSide), float(kSide)}}), place);
    uint32_t busyFrames = 0;
    for (uint32_t frame = 0; frame < 60; ++frame) {
        const Gpu::UploadStats before = device->GetUploadStats();
        const int32_t row = int32_t(frame % kSide);
        const uint32_t colour = 0xFF000000u | (frame * 4u) << 16 | 0x80u;
        image->SetPixel32(5, row, colour);
        queue->MarkCaptured();
        queue->Service();
        Begin();
        Draw(quad);
        End();
        const Gpu::UploadStats after = device->GetUploadStats();
        if (frame < 10)
            continue;
        EXPECT_EQ(after.textureUploads - before.textureUploads, 1u) << frame;
        EXPECT_EQ(after.textureBytes - before.textureBytes, uint64_t(kSide) * 4) << frame;
        EXPECT_EQ(after.readBackBytes - before.readBackBytes, 0u) << frame;
        if (after.textureStores != before.textureStores)
            ++busyFrames;
        // The changed row, drawn: red frame x 4, no green, blue 0x80.
        const uint32_t px = ReadPixels()[size_t(row) * kSize + 5];
        EXPECT_TRUE(D3D1xNearColor(px, (frame * 4u) << 24 | 0x80FFu)) << frame << " " << std::hex << px;
    }
    EXPECT_EQ(busyFrames, 0u);
}

} // namespace frame_memory_test
