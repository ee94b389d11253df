// The HAL base's frame, scene and display protocol over a recording device half: call order,
// listeners, markers, queued displays and user matrices, displays drawn through a layer, image
// fill users, roots drawn through the tree cache, the view matrix and blend-mode caching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"
#include "render/d3d11/RenderTarget.h"
#include "render/hal/HAL.h"
#include "render/image/texture/Texture.h"
#include "render/tree_cache/TreeCacheRoot.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Profile markers as lines.
class MarkerLog : public RenderEvents {
public:
    // Id and name share one line, so a test compares nesting and order with a single vector
    // comparison. End has only the id to pair it with its begin.
    void Begin(uint32_t id, const char* name) override {
        lines.push_back("begin " + std::to_string(id) + " " + name);
    }
    void End(uint32_t id) override { lines.push_back("end " + std::to_string(id)); }
    void EndFrame() override { lines.push_back("end frame"); }
    std::vector<std::string> lines;
};

// A temporary target with a texture, as the device's render buffers come.
class TexturedTarget : public RenderTarget {
public:
    // Hands the texture out through GetTexture, which the plain default target below does not do.
    // The layer's copyback line depends on it: a null texture is logged differently.
    TexturedTarget(int32_t w, int32_t h) : RenderTarget(kTemporary, nullptr, uint32_t(w), uint32_t(h)) {
        texture.Adopt(new Texture());
    }
    Texture* GetTexture() const override { return texture.Get(); }
    Ptr<Texture> texture;
};

// The device half: records every device call and listener event as a line.
class RecordingDeviceHAL : public HAL, public HALListener {
public:
    // Listens to itself, so events and device calls fall into one list and their relative order
    // can be checked.
    RecordingDeviceHAL() { AddListener(this); }
    // The listener base dies before the HAL base walks its list.
    ~RecordingDeviceHAL() override { RemoveListener(this); }

    // As the tests show, 4 and 5 are the start and end of a frame, 6 and 7 those of a scene, 8 and
    // 9 those of a display.
    void OnHALEvent(uint32_t event) override { Log("event " + std::to_string(event)); }
    bool createDefaultRenderTarget() override { return SetRenderTarget(DefaultTarget(), true); }
    // A real target: the HAL counts and reads whatever it is handed.
    RenderTarget* DefaultTarget() {
        // Made on first use and then kept, so InitHAL and a test that sets the target by hand get
        // the same object. Its 800 by 600 matches kViewport.
        if (!defaultTarget)
            defaultTarget.Adopt(new RenderTarget(RenderTarget::kDefault, nullptr, 800, 600));
        return defaultTarget.Get();
    }

    RenderTarget* CreateRenderTarget(Texture*, bool) override { return nullptr; }
    RenderTarget* CreateTempRenderTarget(int32_t w, int32_t h, bool) override {
        // The switch lets a test play a device that cannot supply a temporary target.
        if (!tempTargets)
            return nullptr;
        Log("temp " + std::to_string(w) + "x" + std::to_string(h));
        // The test keeps one reference here and the caller gets another. The count is 2 while the
        // layer is in use and must be back at 1 once the HAL has let go.
        lastTemp.Adopt(new TexturedTarget(w, h));
        lastTemp->AddRef(); // the caller's reference
        return lastTemp.Get();
    }
    void DrawableCopyback(Texture* texture, const Matrix2x4& m, const Matrix2x4& tex, uint32_t) override {
        // The matrices are kept beside the log, not in it, so that they can be compared as values.
        Log(texture ? "copyback" : "copyback without texture");
        copyMatrix = m;
        copyTexMatrix = tex;
    }
    RenderEvents* GetRenderEvents() override { return &markers; }
    void ClearSolidRectangle(const HALRect& r, Color c, bool blend) override {
        // Only the right and bottom edges and the raw colour in decimal are written: 0xFF102030
        // over the full view reads "clear 800x600 4279246896". The blend flag is stored separately
        // so it does not change the line.
        Log("clear " + std::to_string(r.x2) + "x" + std::to_string(r.y2) + " " + std::to_string(c.Raw));
        clearBlends.push_back(blend);
    }
    std::vector<bool> clearBlends;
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
    void applyBlendModeImpl(uint32_t mode, bool a, bool b) override {
        // The two flags become letters after the mode, so "blend 10a" is mode 10 with the first
        // flag and "blend 1ab" is mode 1 with both.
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
    void applyUserMatrix(const Matrix2x4& user, const Matrix2x4& clip) override {
        // Writes the x translations of both matrices as whole numbers, enough to tell the two
        // apart. The base call must follow, because it is what puts the user matrix into the
        // matrix state.
        Log("user " + std::to_string(int(user.Tx())) + "," + std::to_string(int(clip.Tx())));
        HAL::applyUserMatrix(user, clip);
    }

    void Log(const std::string& line) { lines.push_back(line); }
    // Swapping empties the log, so each comparison sees only what happened since the last Take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
    Ptr<RenderTarget> defaultTarget;
    bool tempTargets = false;
    Ptr<RenderTarget> lastTemp;
    Matrix2x4 copyMatrix, copyTexMatrix;
    MarkerLog markers;
};

// Counts emission; refused outside a display like every drawing item.
class CountingPrimitive : public RenderQueueItem::Interface {
public:
    void EmitToHAL(RenderQueueItem&, RenderQueueProcessor&) override { ++emitted; }
    int emitted = 0;
};

// EXPECT is used because a fatal assertion cannot return from a function with a result. Tests that
// compare lines call Take first, to drop whatever initialisation logged.
Ptr<RecordingDeviceHAL> MakeHAL(uint32_t queueSize = 16, uint32_t config = 0) {
    Ptr<RecordingDeviceHAL> hal;
    hal.Adopt(new RecordingDeviceHAL());
    HALInitParams params;
    params.RenderQueueSize = queueSize;
    params.ConfigFlags = config;
    EXPECT_TRUE(hal->InitHAL(params));
    return hal;
}

// An 800 by 600 buffer with the view covering all of it from the origin.
const Viewport kViewport{800, 600, 0, 0, 800, 600, 0, 0, 0, 0, 0};

} // namespace

TEST(HALFrames, InitialisationNeedsAQueueOfTwo) {
    Ptr<RecordingDeviceHAL> hal;
    hal.Adopt(new RecordingDeviceHAL());
    HALInitParams params;
    params.RenderQueueSize = 1;
    // A queue of two takes one item at a time, as the queue tests below rely on, so a queue of one
    // would have no room for an item. The refusal is not final: the same HAL initialises with a
    // larger size.
    EXPECT_FALSE(hal->InitHAL(params));
    params.RenderQueueSize = 2;
    EXPECT_TRUE(hal->InitHAL(params));
    EXPECT_NE(hal->GetMatrixState(), nullptr);
    EXPECT_NE(hal->GetPrimitiveFillManager(), nullptr);
    EXPECT_EQ(hal->GetRenderTargetDepth(), 1u); // the default target
}

TEST(HALFrames, SceneNeedsARenderTarget) {
    // Without the default target the HAL starts with no target at all, which is the state this
    // test needs.
    Ptr<RecordingDeviceHAL> hal = MakeHAL(16, HAL::kConfigNoDefaultRenderTarget);
    hal->Take();
    ASSERT_TRUE(hal->BeginFrame());
    EXPECT_FALSE(hal->BeginScene());
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"event 4", "event 6"})); // told before the check
    ASSERT_TRUE(hal->SetRenderTarget(hal->DefaultTarget(), true));
    hal->Take();
    // The second attempt tells the listeners again and then sends the starting blend, device
    // switch, depth and raster state.
    ASSERT_TRUE(hal->BeginScene());
    EXPECT_EQ(hal->Take(),
              (std::vector<std::string>{"event 6", "blend 0", "switch on", "depth 1,0", "raster 0"}));
    EXPECT_TRUE(hal->EndScene());
    hal->EndFrame();
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"event 7", "event 5"}));

    // Between the two reset calls frames are refused. After the restore the same HAL starts frames
    // again without another InitHAL.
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
    // Only a frame is open, so the display has to open a scene and remembers that in
    // kStatusDisplayOwnsScene. EndDisplay reads this as its duty to close the scene too.
    hal->BeginDisplay(Color(0xFF102030u), kViewport, false, Matrix2x4::Identity);
    EXPECT_TRUE(hal->checkState(HAL::kStatusInScene | HAL::kStatusInDisplay | HAL::kStatusDisplayOwnsScene |
                                HAL::kStatusViewportVisible));
    EXPECT_EQ(hal->GetViewRect(), RectF(0, 0, 800, 600));
    hal->EndDisplay();
    EXPECT_FALSE(hal->checkState(HAL::kStatusInScene));
    // The display's events enclose the scene's: 8 comes before 6, and 7 before 9. The second
    // "blend 0" belongs to the display, sent after the scene has set its own state.
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"event 8", "event 6", "blend 0", "switch on",
                                                     "depth 1,0", "raster 0", "blend 0", "viewport",
                                                     "clear 800x600 4279246896", "event 7", "event 9"}));
    hal->EndFrame();
}

// The display's background: an opaque colour is drawn without blending (it replaces what is
// there), a translucent one blends, a transparent one is not drawn.
TEST(HALFrames, OpaqueBackgroundIsDrawnWithoutBlending) {
    const struct {
        uint32_t argb;
        std::vector<bool> blends;
    } cases[] = {{0xFF102030u, {false}}, {0x80102030u, {true}}, {0xFE102030u, {true}}, {0x00102030u, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argb);
        Ptr<RecordingDeviceHAL> hal = MakeHAL();
        ASSERT_TRUE(hal->BeginFrame());
        hal->BeginDisplay(Color(c.argb), kViewport, false, Matrix2x4::Identity);
        hal->EndDisplay();
        EXPECT_EQ(hal->clearBlends, c.blends);
        hal->EndFrame();
    }
}

TEST(HALFrames, DisplayInsideASceneGoesThroughTheQueue) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL(2); // one item at a time
    ASSERT_TRUE(hal->BeginFrame());
    ASSERT_TRUE(hal->BeginScene());
    CountingPrimitive primitive;
    // The item is refused, not kept for later: the count is still exactly 1 after the display,
    // from the second QueueItem.
    hal->QueueItem(&primitive, nullptr); // no display open: dropped
    EXPECT_EQ(primitive.emitted, 0);
    hal->Take();

    hal->BeginDisplay(Color(), kViewport, false, Matrix2x4::Identity);
    EXPECT_TRUE(hal->checkState(HAL::kStatusInDisplay)); // emitted at once: nothing held it back
    // Different translations, 3 and 4, show in the log line "user 3,4" that the user and clip
    // matrices are not swapped.
    hal->SetUserMatrix(Matrix2x4::Translation(3, 0), Matrix2x4::Translation(4, 0));
    hal->QueueItem(&primitive, nullptr);
    hal->EndDisplay();
    EXPECT_EQ(primitive.emitted, 1);
    EXPECT_FALSE(hal->checkState(HAL::kStatusInDisplay));
    EXPECT_TRUE(hal->checkState(HAL::kStatusInScene)); // the scene was not the display's
    // There is no event 6 or 7 here because the scene was open before the display and stays open
    // after it.
    EXPECT_EQ(hal->Take(),
              (std::vector<std::string>{"event 8", "blend 0", "viewport", "user 3,4", "event 9"}));
    // The queued command refers to its matrices, so they must outlive EndDisplay and are released
    // only when the scene's end flushes the queue.
    EXPECT_EQ(hal->GetQueuedMatrixCount(), 1u);
    EXPECT_TRUE(hal->EndScene());
    EXPECT_EQ(hal->GetQueuedMatrixCount(), 0u); // released by the flush
    EXPECT_EQ(hal->GetMatrixState()->UserMatrix, Matrix2x4::Translation(3, 0));
    hal->EndFrame();
}

TEST(HALFrames, EmptyViewportDrawsNothingVisible) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    ASSERT_TRUE(hal->BeginFrame());
    // The view begins at x = 900 in a buffer 800 wide, so no pixel of it can be seen.
    Viewport empty{800, 600, 900, 0, 100, 100, 0, 0, 0, 0, 0x200};
    hal->BeginDisplay(Color(0xFF000000u), empty, false, Matrix2x4::Identity);
    EXPECT_FALSE(hal->checkState(HAL::kStatusViewportVisible));
    EXPECT_EQ(hal->GetViewRect(), RectF());
    MatrixState* state = hal->GetMatrixState();
    // Gives the root a real rectangle while the display's view is empty and marks the state dirty,
    // so the combined matrix is computed anew. A view without width or height must not bring an
    // infinity into it.
    state->RootViewRect = RectF(0, 0, 800, 600);
    state->Dirty = true;
    EXPECT_TRUE(state->GetCombined3D().IsFinite());
    hal->EndDisplay();
    hal->EndFrame();
}

TEST(HALFrames, ViewMatrixAndBlendModeCache) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    Matrix2x4 m;
    // Maps the rectangle to clip space. The scales are 2 / 100 = 0.02 and -2 / 50 = -0.04, so x
    // runs from -1 at 0 to 1 at 100, and y from 1 at 0 to -1 at 50. The negative scale turns the
    // downward y axis over.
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
    // An out-of-range mode reaches the device as mode 0 and clears the fill flags, so nothing
    // remains from mode 10.
    hal->applyBlendMode(25, false, false); // out of range: none
    EXPECT_EQ(hal->GetFillFlags(), 0u);
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"blend 3", "blend 10a", "blend 0"}));
    EXPECT_EQ(hal->GetCurrentBlendMode(), 1u);

    hal->PushProjectionMatrix(Matrix4x4(Matrix3x4(Matrix2x4::Scaling(2, 2))));
    hal->PushViewMatrix(Matrix3x4(Matrix2x4::Translation(1, 0)));
    EXPECT_EQ(hal->GetMatrixState()->Projection.M[0][0], 2.0f);
    // The projection is popped first although the view was pushed last: each has its own stack, so
    // they need not be undone in reverse order.
    hal->PopProjectionMatrix();
    hal->PopViewMatrix();
    EXPECT_EQ(hal->GetMatrixState()->Projection, Matrix4x4::Identity);
    EXPECT_EQ(hal->GetMatrixState()->ViewMatrix3D, Matrix3x4::Identity);
}

TEST(HALFrames, MarkersBracketFramesScenesAndDisplays) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    ASSERT_TRUE(hal->BeginFrame());
    hal->BeginDisplay(Color(), kViewport, false, Matrix2x4::Identity);
    hal->EndDisplay();
    hal->EndFrame();
    // The markers nest: the frame's stays open around the display's, and the display's around that
    // of the scene it opened.
    EXPECT_EQ(hal->markers.lines,
              (std::vector<std::string>{"begin 1 HAL::BeginFrame", "begin 4 HAL::beginDisplay",
                                        "begin 2 HAL::BeginScene", "end 2", "end 4", "end 1", "end frame"}));

    // A frame refused during a reset leaves no marker open.
    hal->markers.lines.clear();
    ASSERT_TRUE(hal->PrepareForReset());
    EXPECT_FALSE(hal->BeginFrame());
    // The begin marker is written before the refusal, so the refused call has to write its end as
    // well.
    EXPECT_EQ(hal->markers.lines, (std::vector<std::string>{"begin 1 HAL::BeginFrame", "end 1"}));
}

TEST(HALFrames, LayerDisplayIsDrawnIntoATargetAndCompositedBack) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    hal->tempTargets = true;
    ASSERT_TRUE(hal->BeginFrame());
    Viewport vp{800, 600, 100, 50, 300, 200, 0, 0, 0, 0, 0};
    // The third argument asks for a layer: the display draws into a target of its own and is
    // composited when it ends.
    hal->BeginDisplay(Color(), vp, true, Matrix2x4::Identity);
    ASSERT_NE(hal->lastTemp, nullptr);
    EXPECT_EQ(hal->GetDisplayLayerTarget(), hal->lastTemp.Get());
    // The layer's target lies on top of the default one, which returns to the top when the display
    // ends.
    EXPECT_EQ(hal->GetRenderTargetDepth(), 2u);
    EXPECT_EQ(hal->GetTopRenderTarget()->pTarget, hal->lastTemp.Get());
    EXPECT_EQ(hal->GetViewRect(), RectF(0, 0, 300, 200)); // the layer's frame rectangle
    hal->Take();

    hal->EndDisplay();
    // The earlier target and its viewport must be back before the copyback, which draws the layer
    // into them. The copyback in turn must come before event 7, while the scene is still open.
    EXPECT_EQ(hal->Take(), (std::vector<std::string>{"target 17", "viewport", "blend 1ab", "copyback",
                                                     "event 7", "event 9"}));
    EXPECT_EQ(hal->GetRenderTargetDepth(), 1u);
    EXPECT_EQ(hal->GetDisplayLayerTarget(), nullptr);
    EXPECT_EQ(hal->lastTemp->GetStatus(), RenderTarget::kAvailable); // free to be handed out again
    EXPECT_EQ(hal->lastTemp->GetRefCount(), 1);                      // only the test's
    // The unit square over the whole viewport; the texture is used whole.
    EXPECT_EQ(hal->copyMatrix, hal->GetMatrixState()->UnitToClip);
    EXPECT_EQ(hal->copyTexMatrix, Matrix2x4::Identity);
    hal->EndFrame();
}

TEST(HALFrames, LayerDisplayFallsBackToTheCurrentTarget) {
    struct Case {
        uint32_t config;
        bool tempTargets;
        Viewport vp;
    } cases[] = {
        {HAL::kConfigNoBlendLayers, true, kViewport},                   // layers refused
        {0, false, kViewport},                                          // no temporary target
        {0, true, Viewport{800, 600, 900, 0, 100, 100, 0, 0, 0, 0, 0}}, // nothing visible
    };
    for (const Case& c : cases) {
        Ptr<RecordingDeviceHAL> hal = MakeHAL(16, c.config);
        hal->tempTargets = c.tempTargets;
        ASSERT_TRUE(hal->BeginFrame());
        // Each case asks for a layer and is denied it for a different reason. The first and third
        // could get a temporary target, so a null lastTemp there shows that none was even
        // requested.
        hal->BeginDisplay(Color(), c.vp, true, Matrix2x4::Identity);
        EXPECT_EQ(hal->GetRenderTargetDepth(), 1u);
        EXPECT_EQ(hal->lastTemp, nullptr);
        hal->EndDisplay();
        for (const std::string& line : hal->Take())
            EXPECT_EQ(line.find("copyback"), std::string::npos);
        EXPECT_FALSE(hal->checkState(HAL::kStatusInDisplay));
        hal->EndFrame();
    }
}

namespace {

class OrderedFillUser : public HALImageFillUser {
public:
    // The users write into one shared log, which shows their order. The log is only pointed to, so
    // it must outlive them.
    OrderedFillUser(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void UpdateFills(HAL*) override { log_->push_back(name_); }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

} // namespace

TEST(HALFrames, ImageFillUsersRebuildOnRefresh) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    std::vector<std::string> log;
    OrderedFillUser a(&log, "a"), b(&log, "b");
    hal->RegisterImageFillUser(&a);
    hal->RegisterImageFillUser(&b);
    // A second registration neither adds a link nor moves the user to the front: the refresh still
    // gives "b", "a", not "a", "b" or a third entry.
    hal->RegisterImageFillUser(&a); // already linked
    hal->RefreshImageFills();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"})); // newest first

    log.clear();
    hal->ApplyTreeChanges(nullptr, nullptr, false); // no image refresh asked
    EXPECT_TRUE(log.empty());
    hal->ApplyTreeChanges(nullptr, nullptr, true);
    hal->UnregisterImageFillUser(&b);
    hal->UpdateRoots(nullptr);
    // ApplyTreeChanges with the refresh asked adds "b" and "a". UpdateRoots refreshes too, but by
    // then only a is linked, which adds the last "a".
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "a"}));
    // The HAL links the users without owning them, and they are destroyed before it here, so both
    // are taken out first.
    hal->UnregisterImageFillUser(&a);
    hal->RefreshImageFills();
    EXPECT_EQ(log.size(), 3u);
}

TEST(HALFrames, DrawRootReachesTheTreeCache) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL();
    {
        // The inner block ends the context before the HAL, so the check after it can see that the
        // cache nodes went with the tree.
        Context context{nullptr};
        TreeRoot* root = context.CreateRootNode();
        DisplayHandle* handle = DisplayHandle::Create(root);
        ASSERT_NE(handle, nullptr);

        // No buffer size on the root and none on the HAL: nothing is made or drawn.
        context.Capture();
        handle->NextCapture(hal.Get());
        ASSERT_TRUE(hal->BeginFrame());
        hal->Take();
        hal->DrawRoot(root);
        EXPECT_EQ(hal->GetTreeRoots().GetCount(), 0u);
        EXPECT_TRUE(hal->Take().empty());

        root->SetViewport(kViewport);
        // Changes to the root reach the renderer only as a capture, so the new viewport needs
        // Capture and then NextCapture before DrawRoot can see it.
        context.Capture();
        handle->NextCapture(hal.Get());
        hal->DrawRoot(root);
        ASSERT_EQ(hal->GetTreeRoots().GetCount(), 1u);
        TreeCacheRoot* cache = hal->GetTreeRoots().GetFirst();
        EXPECT_EQ(cache->GetEntry(), root);
        std::vector<std::string> lines = hal->Take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "event 8"); // the root's display
        EXPECT_EQ(lines.back(), "event 9");
        EXPECT_EQ(hal->GetViewport(), kViewport);

        hal->DrawRoot(root); // unchanged: the same cache node draws again
        EXPECT_EQ(hal->GetTreeRoots().GetCount(), 1u);
        // The pointer must be equal, not just the count: a node thrown away and rebuilt would also
        // leave a count of 1.
        EXPECT_EQ(hal->GetTreeRoots().GetFirst(), cache);
        hal->EndFrame();

        // The handle and the root give up their references before the context shuts its rendering
        // down.
        handle->Release();
        root->Release();
        context.ShutdownRendering(false);
    }
    EXPECT_EQ(hal->GetTreeRoots().GetCount(), 0u); // the entry took its cache node along
}

namespace {

// A lock hook whose unlock never clears its bit.
class StuckHook : public RenderQueueLockHook {
public:
    // The count shows that the queue did ask for the unlock, although the hook's bit stays set
    // afterwards.
    void UnlockBuffers() override { ++unlocks; }
    int unlocks = 0;
};

} // namespace

TEST(HALFrames, FullQueueBehindAStuckHookEmitsInsteadOfDropping) {
    Ptr<RecordingDeviceHAL> hal = MakeHAL(2); // one item at a time
    ASSERT_TRUE(hal->BeginFrame());
    hal->BeginDisplay(Color(), kViewport, false, Matrix2x4::Identity); // opened at once
    RenderQueueProcessor* processor = hal->GetRenderQueueProcessor();
    processor->BeginFrame(&hal->GetRenderQueue(), 1);
    StuckHook hook;
    processor->GetHooks().Hooks[0] = &hook;
    // Bit 0 marks the hook in slot 0 as holding its buffers. Since the hook never clears it,
    // waiting for the bit would never end.
    processor->GetHooks().Bits = 1;
    CountingPrimitive primitive;
    for (int i = 0; i < 3; ++i)
        hal->QueueItem(&primitive, nullptr);
    // The ring has room for one item. The first push fits, the second draws the first item and the
    // third draws the second, which leaves 2 drawn and 1 waiting.
    EXPECT_EQ(primitive.emitted, 2); // each push into the full ring drew the item before it
    EXPECT_GT(hook.unlocks, 0);
    hal->EndDisplay(); // the flush draws the last one
    EXPECT_EQ(primitive.emitted, 3);
    // The hook is a local that dies before the HAL, so its pointer is removed before the frame
    // ends.
    processor->GetHooks() = RenderQueueHooks();
    hal->EndFrame();
}
