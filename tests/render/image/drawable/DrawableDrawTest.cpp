// Draws of display trees into drawable images, on the recording side: the draw command holds a
// copy of the tree under a root of the image context's own render context, the root reaches the
// context's draw roots when the command goes (run or thrown away), and a capture or a shutdown
// releases them. Draws that can show nothing record nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/hal/HAL.h"
#include "render/image/drawable/DrawableDrawBitmap.h"
#include "render/image/drawable/DrawableDrawCommand.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/drawable/DrawableImageQueue.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "support/fakes/FakeThreadCommandQueue.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Commands stay recorded: the render queue never runs what is pushed to it unless asked.
struct DrawFixture {
    Test::RecordingHAL hal;
    MemoryTextureManager manager;
    Test::FakeThreadCommandQueue queue;
    Ptr<DrawableImageContext> context = AdoptRef(new DrawableImageContext(nullptr, &queue));
    Context source{nullptr};
    TreeContainer* node = source.CreateContainerNode();
    Ptr<DrawableImage> image;

    DrawFixture() {
        HALInitParams params;
        EXPECT_TRUE(hal.InitHAL(params));
        RenderInterfaces overrides;
        overrides.hal = &hal;
        overrides.textureManager = &manager;
        context->SetInterfaceOverrides(overrides);
        image = AdoptRef(DrawableImage::Create(context.Get(), ImageFormat_RGBA8, ImageSize{8, 8}, true, 0));
    }
    ~DrawFixture() {
        image = nullptr;
        if (node)
            node->Release();
        context->Shutdown(false);
        context = nullptr;
        source.ShutdownRendering(false);
    }
};

} // namespace

TEST(DrawableDraw, DrawRootsAreReleasedAtTheNextCaptureAndAtShutdown) {
    DrawFixture f;
    ASSERT_TRUE(f.image && f.node);
    EXPECT_EQ(HAL::ClassifyDrawableKind(DrawCommand::kType), 6u); // GPU writes, preferring the GPU
    DrawBitmapParams params;
    f.image->DrawDisplayObject(f.node, params);
    // The caller's command gave its root over; the recorded copy still holds one.
    EXPECT_EQ(f.context->GetDrawRootCount(), 1u);
    f.context->OnCapture();
    EXPECT_EQ(f.context->GetDrawRootCount(), 0u);
    // Each draw's own capture lets the earlier draw's root go.
    f.image->DrawDisplayObject(f.node, params);
    f.image->DrawDisplayObject(f.node, params);
    EXPECT_EQ(f.context->GetDrawRootCount(), 1u);
    // Thrown away unrun: the three copies hand their roots over and the shutdown releases them all.
    f.context->Shutdown(false);
    EXPECT_EQ(f.context->GetDrawRootCount(), 0u);
}

// A NaN or singular matrix, or a clip outside the image, makes no root (a recorded draw hands
// its caller's root over at once).
TEST(DrawableDraw, DrawsThatShowNothingRecordNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Matrix2x4 matrix;
        bool hasClip;
        DrawableRect clip;
        const char* what;
    };
    const Case cases[] = {
        {Matrix2x4(nan, 0, 0, 0, 0, 1, 0, 0), false, {}, "NaN scale"},
        {Matrix2x4(1, 0, 0, nan, 0, 1, 0, 0), false, {}, "NaN translation"},
        {Matrix2x4(1, 2, 0, 0, 2, 4, 0, 0), false, {}, "singular"},
        {Matrix2x4(), true, {8, 0, 12, 8}, "clip right of the image"},
        {Matrix2x4(), true, {-5, -5, 0, 0}, "clip above and left"},
        {Matrix2x4(), true, {3, 3, 3, 6}, "empty clip"},
    };
    for (const Case& c : cases) {
        DrawFixture f;
        DrawBitmapParams params;
        params.matrix = c.matrix;
        params.hasClip = c.hasClip;
        params.clip = c.clip;
        f.image->DrawDisplayObject(f.node, params);
        EXPECT_EQ(f.context->GetDrawRootCount(), 0u) << c.what;
    }
}

namespace {

class CountingFillUser : public HALImageFillUser {
public:
    void UpdateFills(HAL*) override { ++updates; }
    int updates = 0;
};

} // namespace

// Disposing gives the texture up on the render side and tells the HAL's image fills, which
// would otherwise keep showing the lost texture.
TEST(DrawableDraw, DisposeTellsTheImageFillsOnTheRenderSide) {
    DrawFixture f;
    ASSERT_TRUE(f.image);
    f.queue.direct = true; // the render side runs what it is given at once
    CountingFillUser user;
    f.hal.RegisterImageFillUser(&user);
    EXPECT_EQ(f.hal.GetClipSpaceYDirection(), 1.0f);
    f.image->Dispose();
    f.context->GetQueue()->FlushCommands();
    EXPECT_EQ(user.updates, 1);
    EXPECT_EQ(f.image->GetPixel32(0, 0), 0u); // disposed: no pixels
    f.hal.NotifyTexturesChanged(0);
    EXPECT_EQ(user.updates, 2);
    f.hal.UnregisterImageFillUser(&user);
}
