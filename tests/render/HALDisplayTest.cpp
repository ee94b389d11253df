// The HAL base's frame, scene and display protocol over a recording device half: call order,
// listeners, queued displays and user matrices, the view matrix and blend-mode caching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/HAL.h"
#include "render/d3d11/RenderTarget.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// The device half: records every device call and listener event as a line.
class RecordingDeviceHAL : public HAL, public HALListener {
public:
    // The object listens to itself, so listener events and device calls end up in one list and
    // their relative order can be compared.
    RecordingDeviceHAL() { AddListener(this); }
    // The listener base dies before the HAL base walks its list.
    ~RecordingDeviceHAL() override { RemoveListener(this); }

    void OnHALEvent(uint32_t event) override { Log("event " + std::to_string(event)); }
    // Installs the lazily made target, which is why the target depth is 1 right after a normal
    // `InitHAL`.
    bool createDefaultRenderTarget() override { return SetRenderTarget(DefaultTarget(), true); }
    // A real target: the HAL counts and reads whatever it is handed.
    RenderTarget* DefaultTarget() {
        // The target is made on first use and then reused. `Adopt` takes over the reference that
        // `new` produced, and callers get a borrowed pointer that lasts as long as this HAL holds
        // it.
        if (!defaultTarget)
            defaultTarget.Adopt(new RenderTarget(RenderTarget::kDefault, nullptr, 800, 600));
        return defaultTarget.Get();
    }

    RenderTarget* CreateRenderTarget(Texture*, bool) override { return nullptr; }
    RenderTarget* CreateTempRenderTarget(int32_t, int32_t, bool) override { return nullptr; }
    // Only the far corner and the raw colour are recorded, the colour in decimal: 0xFF102030
    // appears as 4279246896.
    void ClearSolidRectangle(const HALRect& r, Color c, bool) override {
        Log("clear " + std::to_string(r.x2) + "x" + std::to_string(r.y2) + " " + std::to_string(c.Raw));
    }
    TextureManager* GetTextureManager() override { return nullptr; }
    MeshCache* GetMeshCache() override { return nullptr; }
    void DrawProcessedPrimitive(Primitive*, MeshRun*, MeshRun*) override {}
    void DrawProcessedComplexMeshes(ComplexMesh*, const HALEntryRange&) override {}
    void MapVertexFormat(uint32_t, const VertexFormat*, const VertexFormat**, const VertexFormat**,
                         const VertexFormat**, uint32_t) override {}
    uint32_t GetMaximumBatchInstances(const Primitive*) const override { return 1; }
    void updateViewport() override { Log("viewport"); }
    void applyRenderTarget(RenderTargetData*, uint32_t flags, Color) override {
        Log("target " + std::to_string(flags));
    }
    // The two flags show up as letters after the mode, so mode 10 with only the first flag set
    // reads "blend 10a".
    void applyBlendModeImpl(uint32_t mode, bool a, bool b) override {
        Log("blend " + std::to_string(mode) + (a ? "a" : "") + (b ? "b" : ""));
    }
    void applyDepthStencilMode(uint32_t mode, int32_t ref) override {
        Log("depth " + std::to_string(mode) + "," + std::to_string(ref));
    }
    bool checkDepthStencilBuffer() override { return false; }
    void drawMaskClearRectangles(const Matrix2x4*, uint32_t) override {}
    void drawScreenQuad() override {}
    void applyRasterState(uint32_t mode) override { Log("raster " + std::to_string(mode)); }
    void applyDeviceSwitchImpl(bool on) override { Log(on ? "switch on" : "switch off"); }
    // Logs the x translations of both matrices, cut to whole numbers, then passes the call on so
    // that the base's own handling still takes place.
    void applyUserMatrix(const Matrix2x4& user, const Matrix2x4& clip) override {
        Log("user " + std::to_string(int(user.Tx())) + "," + std::to_string(int(clip.Tx())));
        HAL::applyUserMatrix(user, clip);
    }

    void Log(const std::string& line) { lines.push_back(line); }
    // Returns the lines recorded so far and leaves the log empty. Tests also call it without using
    // the result, to drop the lines of their setup.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
    Ptr<RenderTarget> defaultTarget;
};

// Counts emission; refused outside a display like every drawing item.
class CountingPrimitive : public RenderQueueItem::Interface {
public:
    void EmitToHAL(RenderQueueItem&, RenderQueueProcessor&) override { ++emitted; }
    int emitted = 0;
};

// Gives an initialised HAL. The check inside is an EXPECT because gtest's ASSERT macros return
// without a value and cannot be used in a function that returns one.
Ptr<RecordingDeviceHAL> MakeHAL(uint32_t queueSize = 16, uint32_t config = 0) {
    Ptr<RecordingDeviceHAL> hal;
    hal.Adopt(new RecordingDeviceHAL());
    HALInitParams params;
    params.RenderQueueSize = queueSize;
    params.ConfigFlags = config;
    EXPECT_TRUE(hal->InitHAL(params));
    return hal;
}

// The view covers the entire 800 by 600 buffer from its origin, so clearing it is recorded as
// "clear 800x600".
const Viewport kViewport{800, 600, 0, 0, 800, 600, 0, 0, 0, 0, 0};

} // namespace

TEST(HALFrames, InitialisationNeedsAQueueOfTwo) {
    Ptr<RecordingDeviceHAL> hal;
    hal.Adopt(new RecordingDeviceHAL());
    HALInitParams params;
    // One below the smallest accepted size. The same HAL is then initialised with 2, so a refused
    // call must leave it ready for another try.
    params.RenderQueueSize = 1;
    EXPECT_FALSE(hal->InitHAL(params));
    params.RenderQueueSize = 2;
    EXPECT_TRUE(hal->InitHAL(params));
    EXPECT_NE(hal->GetMatrixState(), nullptr);
    EXPECT_NE(hal->GetPrimitiveFillManager(), nullptr);
    EXPECT_EQ(hal->GetRenderTargetDepth(), 1u); // the default target
}

TEST(HALFrames, SceneNeedsARenderTarget) {
    // This flag keeps `InitHAL` from installing a target, which leaves the HAL in the state the
    // test needs: ready for frames but with nothing to draw into.
    Ptr<RecordingDeviceHAL> hal = MakeHAL(16, HAL::kConfigNoDefaultRenderTarget);
    hal->Take();
    ASSERT_TRUE(hal->BeginFrame());
    EXPECT_FALSE(hal->BeginScene());
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"event 4", "event 6"})); // told before the check
    ASSERT_TRUE(hal->SetRenderTarget(hal->DefaultTarget(), true));
    // Drops the lines that setting the target produced, so the next comparison starts at
    // `BeginScene`.
    hal->Take();
    ASSERT_TRUE(hal->BeginScene());
    // Once the listeners are told, opening a scene puts the device into a known state: blend,
    // switch, depth and raster, in that order. The refused attempt above sent none of these.
    EXPECT_EQ(hal->Take(),
              (std::vector<std::string>{"event 6", "blend 0", "switch on", "depth 1,0", "raster 0"}));
    EXPECT_TRUE(hal->EndScene());
    hal->EndFrame();
    // Event 7 comes from the end of the scene and event 5 from the end of the frame, closing
    // events 6 and 4 in reverse.
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"event 7", "event 5"}));

    // Between `PrepareForReset` and `RestoreAfterReset` no frame can be opened; afterwards frames
    // work again without another `InitHAL`.
    ASSERT_TRUE(hal->PrepareForReset());
    EXPECT_FALSE(hal->BeginFrame());
    ASSERT_TRUE(hal->RestoreAfterReset());
    EXPECT_TRUE(hal->BeginFrame());
    hal->EndFrame();
}

TEST(HALFrames, DisplayOutsideASceneOpensItsOwnScene) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    ASSERT_TRUE(hal->BeginFrame());
    hal->Take();
    hal->BeginDisplay(Color(0xFF102030u), kViewport, false, Matrix2x4::Identity);
    // The ownership bit records that this display opened the scene itself, which tells
    // `EndDisplay` to close it too.
    EXPECT_TRUE(hal->checkState(HAL::kStatusInScene | HAL::kStatusInDisplay | HAL::kStatusDisplayOwnsScene |
                                HAL::kStatusViewportVisible));
    EXPECT_EQ(hal->GetViewRect(), RectF(0, 0, 800, 600));
    hal->EndDisplay();
    EXPECT_FALSE(hal->checkState(HAL::kStatusInScene));
    // The display event 8 comes before the scene event 6, and the scene is closed (7) before the
    // display is reported over (9). Blend 0 appears twice, once from the scene's starting state
    // and once from the display's own setup. The clear comes after the viewport is set.
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"event 8", "event 6", "blend 0", "switch on",
                                                     "depth 1,0", "raster 0", "blend 0", "viewport",
                                                     "clear 800x600 4279246896", "event 7", "event 9"}));
    hal->EndFrame();
}

TEST(HALFrames, DisplayInsideASceneGoesThroughTheQueue) {
    // Two is the smallest size `InitHAL` accepts.
    Ptr<RecordingDeviceHAL> hal = MakeHAL(2); // one item at a time
    ASSERT_TRUE(hal->BeginFrame());
    ASSERT_TRUE(hal->BeginScene());
    CountingPrimitive primitive;
    hal->QueueItem(&primitive, nullptr); // no display open: dropped
    EXPECT_EQ(primitive.emitted, 0);
    hal->Take();

    hal->BeginDisplay(Color(), kViewport, false, Matrix2x4::Identity);
    EXPECT_TRUE(hal->checkState(HAL::kStatusInDisplay)); // emitted at once: nothing held it back
    // Different offsets for the two matrices make it visible which is which: the log must read
    // "user 3,4".
    hal->SetUserMatrix(Matrix2x4::Translation(3, 0), Matrix2x4::Translation(4, 0));
    hal->QueueItem(&primitive, nullptr);
    hal->EndDisplay();
    EXPECT_EQ(primitive.emitted, 1);
    EXPECT_FALSE(hal->checkState(HAL::kStatusInDisplay));
    EXPECT_TRUE(hal->checkState(HAL::kStatusInScene)); // the scene was not the display's
    // There are no scene events and no switch, depth or raster lines, since the scene was already
    // open and set up. No clear is recorded for the default colour either.
    EXPECT_EQ(hal->Take(),
              (std::vector<std::string>{"event 8", "blend 0", "viewport", "user 3,4", "event 9"}));
    // The user matrix was copied into the queue's storage and is still counted after it has been
    // applied. Only the flush at the scene's end gives it back.
    EXPECT_EQ(hal->GetQueuedMatrixCount(), 1u);
    EXPECT_TRUE(hal->EndScene());
    EXPECT_EQ(hal->GetQueuedMatrixCount(), 0u); // released by the flush
    // Releasing the queued copy must not disturb the applied matrix, which stays in the matrix
    // state.
    EXPECT_EQ(hal->GetMatrixState()->UserMatrix, Matrix2x4::Translation(3, 0));
    hal->EndFrame();
}

TEST(HALFrames, EmptyViewportDrawsNothingVisible) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    ASSERT_TRUE(hal->BeginFrame());
    // The left edge at 900 lies beyond the 800 wide buffer, so no part of this 100 by 100 view is
    // visible.
    Viewport empty{800, 600, 900, 0, 100, 100, 0, 0, 0, 0, 0x200};
    hal->BeginDisplay(Color(0xFF000000u), empty, false, Matrix2x4::Identity);
    EXPECT_FALSE(hal->checkState(HAL::kStatusViewportVisible));
    EXPECT_EQ(hal->GetViewRect(), RectF());
    MatrixState* state = hal->GetMatrixState();
    // The rectangle is written directly into the state, so the change is marked by hand with
    // `Dirty`. The combined matrix must hold finite numbers even though the visible area is empty,
    // where a scale divided by a zero width would give infinities.
    state->RootViewRect = RectF(0, 0, 800, 600);
    state->Dirty = true;
    EXPECT_TRUE(state->GetCombined3D().IsFinite());
    hal->EndDisplay();
    hal->EndFrame();
}

TEST(HALFrames, ViewMatrixAndBlendModeCache) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    Matrix2x4 m;
    // The rectangle is mapped to the range from -1 to 1 with y pointing up. Width 100 gives 2 /
    // 100 = 0.02 and height 50 gives -2 / 50 = -0.04. With the offsets -1 and 1, the corner (0, 0)
    // goes to (-1, 1) and (100, 50) goes to (1, -1).
    hal->calcHWViewMatrix(0, &m, RectF(0, 0, 100, 50), 0, 0);
    EXPECT_FLOAT_EQ(m.M[0][0], 0.02f);
    EXPECT_FLOAT_EQ(m.M[1][1], -0.04f);
    EXPECT_FLOAT_EQ(m.M[0][3], -1.0f);
    EXPECT_FLOAT_EQ(m.M[1][3], 1.0f);

    hal->Take();
    hal->applyBlendMode(3, false, false);
    hal->applyBlendMode(3, false, false); // unchanged: not sent again
    EXPECT_EQ(hal->GetFillFlags(), 0x21u);
    hal->applyBlendMode(10, true, false);
    EXPECT_EQ(hal->GetFillFlags(), 0x22u);
    // A mode outside the table reaches the device as mode 0 with no fill flags, and no index past
    // the end is used.
    hal->applyBlendMode(25, false, false); // out of range: none
    EXPECT_EQ(hal->GetFillFlags(), 0u);
    // Four calls leave three lines, because the repeated mode 3 was answered from the cache.
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"blend 3", "blend 10a", "blend 0"}));
    // This value does not follow `applyBlendMode`: it reads 1 although the device was last sent
    // mode 0.
    EXPECT_EQ(hal->GetCurrentBlendMode(), 1u);

    hal->PushProjectionMatrix(Matrix4x4(Matrix3x4(Matrix2x4::Scaling(2, 2))));
    hal->PushViewMatrix(Matrix3x4(Matrix2x4::Translation(1, 0)));
    EXPECT_EQ(hal->GetMatrixState()->Projection.M[0][0], 2.0f);
    // Each pop brings back the matrix that was current before its push, here the identity for both
    // the projection and the view.
    hal->PopProjectionMatrix();
    hal->PopViewMatrix();
    EXPECT_EQ(hal->GetMatrixState()->Projection, Matrix4x4::Identity);
    EXPECT_EQ(hal->GetMatrixState()->ViewMatrix3D, Matrix3x4::Identity);
}
