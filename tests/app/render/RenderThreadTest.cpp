// The platform and game render threads over the software device: frames cleared to the
// background colour and presented (read back pixel-exact), the HAL and device calls of a frame
// in order, skipped frames while the device is not ready, the display lists with their
// callbacks, the render interfaces, the game's render commands, and the end of frames at a quit.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "app/render/DeviceWrapper.h"
#include "app/render/FxRenderThread.h"
#include "app/render/RenderThread.h"
#include "app/services/SystemCursorManager.h"
#include "kernel/thread/Thread.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/NativeWindow.h"
#include "platform/window/VideoSystem.h"
#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"
#include "render/d3d11/ProfilerHAL.h"
#include "render/hal/HAL.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/MeshProvider.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;
using Rediduduv::Test::HeadlessWindow;

namespace {

// Records what happens to it, in one shared journal.
class JournalCallback : public RenderThread::DisplayCallback {
public:
    JournalCallback(std::vector<std::string>* journal, const char* name) : journal_(journal), name_(name) {}
    void Draw(Render::HAL* hal) override {
        journal_->push_back(name_ + ".draw");
        drewWithHAL = hal != nullptr;
    }
    void OnRemove(Render::HAL*) override { journal_->push_back(name_ + ".remove"); }
    bool drewWithHAL = false;

private:
    std::vector<std::string>* journal_;
    std::string name_;
};

// A root with a display handle in its own render context.
struct DisplayedRoot {
    DisplayedRoot() : context(nullptr), root(context.CreateRootNode()) {
        handle.Adopt(Render::DisplayHandle::Create(root));
    }
    ~DisplayedRoot() {
        handle.Clear();
        root->Release();
    }
    Render::Context context;
    Render::TreeRoot* root;
    Ptr<Render::DisplayHandle> handle;
};

// A started render thread drawing on a headless device of 48 x 32.
template <class ThreadType> class RenderThreadFixture : public ::testing::Test {
protected:
    void Begin(uint32_t flags = 0, uint32_t mode = RTCommandQueue::kModeMulti) {
        thread = new ThreadType(mode);
        device = new DeviceWrapper(thread);
        thread->SetDeviceWrapper(device);
        uint32_t id = GetCurrentThreadId();
        if (thread->IsSingleThreaded()) {
            thread->SetRenderThreadId(id);
        } else {
            ASSERT_TRUE(thread->Start());
            ASSERT_TRUE(thread->SendCallResult(&id, static_cast<RenderThread*>(thread),
                                               &RenderThread::CurrentThreadIdOnThread));
        }
        window.config = ViewConfig::Default();
        window.config.width = 48;
        window.config.height = 32;
        window.config.flags |= flags;
        renderThreadId = id;
        ASSERT_TRUE(thread->InitGraphicsOnThread(window.config, &window, id));
    }
    void TearDown() override {
        if (thread) {
            thread->StopRendering();
            if (thread->IsRunning())
                thread->Wait(-1);
            thread->Release();
        }
        delete device;
    }
    void Draw() {
        ASSERT_TRUE(thread->SendCall(static_cast<RenderThread*>(thread), &RenderThread::DrawFrame));
    }
    uint32_t PresentedPixel(uint32_t x, uint32_t y) {
        Gpu::FrameImage frame;
        if (!device->GetSwapChain() || !device->GetSwapChain()->GetPresentedFrame(&frame))
            return 0;
        return frame.Pixel(x, y);
    }

    HeadlessWindow window;
    ThreadType* thread = nullptr;
    DeviceWrapper* device = nullptr;
    uint32_t renderThreadId = 0;
};

using RenderThreadTest = RenderThreadFixture<RenderThread>;
using FxRenderThreadTest = RenderThreadFixture<FxRenderThread>;

} // namespace

namespace {

// A window of this thread (the one owning the window system) as the device sees it.
class OwnedWindow : public Device::Window {
public:
    explicit OwnedWindow(NativeWindow* native) : native_(native) {
        config = ViewConfig::Default();
        config.width = 48;
        config.height = 32;
    }
    SDL_Window* GetHandle() const override { return native_->GetSdlWindow(); }
    void GetViewConfig(ViewConfig* out) const override { *out = config; }
    void ConfigureWindow(const ViewConfig& c) override { config = c; }
    ViewConfig config;

private:
    NativeWindow* native_;
};

std::vector<std::string>& GpuLogLines() {
    static std::vector<std::string> lines;
    return lines;
}
void KeepGpuLogLine(const char* line) {
    GpuLogLines().push_back(line);
}

} // namespace

// The swap chain presents into the window the device was given (on the render thread, through
// the OpenGL swap where the driver shows windows; offscreen it keeps the frame). Shutting down
// from the window's thread takes the context over cleanly: the render thread lets go of it
// first, so no OpenGL call of the teardown is refused.
TEST_F(RenderThreadTest, PresentsIntoTheWindowAndHandsTheContextBackForShutdown) {
    ASSERT_TRUE(VideoSystem::Acquire());
    {
        NativeWindow native;
        ASSERT_TRUE(native.Create("present", WindowRect{0, 0, 48, 32}, 0));
        OwnedWindow owned(&native);
        thread = new RenderThread(RTCommandQueue::kModeMulti);
        device = new DeviceWrapper(thread);
        thread->SetDeviceWrapper(device);
        uint32_t id = 0;
        ASSERT_TRUE(thread->Start());
        ASSERT_TRUE(thread->SendCallResult(&id, static_cast<RenderThread*>(thread),
                                           &RenderThread::CurrentThreadIdOnThread));
        ASSERT_TRUE(thread->InitGraphicsOnThread(owned.config, &owned, id));
        EXPECT_EQ(device->GetSwapChainDesc().outputWindow, native.GetSdlWindow());
        EXPECT_EQ(device->GetSwapChainDesc().bufferDesc.width, 48u);
        EXPECT_EQ(device->GetSwapChainDesc().bufferDesc.height, 32u);
        thread->SetBackgroundColor(Render::Color(0x10, 0x20, 0x30, 0xFF));
        Draw();
        Draw();
        Gpu::SwapChain* swapChain = device->GetSwapChain();
        ASSERT_NE(swapChain, nullptr);
        EXPECT_EQ(swapChain->PresentCount(), 2u);
        EXPECT_EQ(swapChain->ShownCount(), 2u);
        if (swapChain->IsHeadless()) {
            EXPECT_EQ(PresentedPixel(3, 3), 0x102030FFu);
        }

        GpuLogLines().clear();
        Gpu::SetLogSink(&KeepGpuLogLine);
        thread->ShutdownGraphicsOnThread();
        Gpu::SetLogSink(nullptr);
        EXPECT_EQ(device->GetDevice(), nullptr);
        for (const std::string& line : GpuLogLines())
            EXPECT_EQ(line.find("OpenGL"), std::string::npos) << line;
        thread->StopRendering();
        thread->Wait(-1);
    }
    VideoSystem::Release();
}

TEST_F(RenderThreadTest, FrameIsClearedToTheBackgroundAndPresented) {
    Begin();
    ASSERT_EQ(thread->GetDisplayWindowCount(), 1u);
    EXPECT_EQ(thread->GetDisplayWindow(0)->width, 48);
    EXPECT_EQ(device->GetProfilerHAL()->GetRenderThreadId(), renderThreadId);
    thread->SetBackgroundColor(Render::Color(0x80, 0x40, 0x20, 0xFF));
    Draw();
    EXPECT_EQ(thread->GetFramesDrawn(), 1u);
    EXPECT_EQ(device->GetSwapChain()->PresentCount(), 1u);
    EXPECT_EQ(device->GetSwapChain()->LastSyncInterval(), 0u);
    Gpu::FrameImage frame;
    ASSERT_TRUE(device->GetSwapChain()->GetPresentedFrame(&frame));
    ASSERT_EQ(frame.width, 48u);
    ASSERT_EQ(frame.height, 32u);
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x)
            ASSERT_EQ(frame.Pixel(x, y), 0x804020FFu) << x << "," << y;

    thread->SetBackgroundColor(Render::Color(0x00, 0xFF, 0x01, 0x7F));
    Draw();
    EXPECT_EQ(PresentedPixel(47, 31), 0x00FF017Fu);
    // The frame event was pulsed for the game thread's pacing.
    EXPECT_TRUE(thread->GetFrameEvent().Wait(0));
}

TEST_F(RenderThreadTest, FrameFollowsTheHALBracketOnTheDevice) {
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> sceneStart = {"OMSetBlendState", "OMSetDepthStencilState", "RSSetState",
                                                 "IASetIndexBuffer", "IASetPrimitiveTopology"};
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Case cases[] = {
        // The HAL's fences end the frame with an event query on the immediate context.
        {"immediate", 0, join({sceneStart, {"ClearRenderTargetView"}, sceneStart, {"Present", "End"}})},
        {"vertical synchronisation", ViewConfig::kVSync,
         join({sceneStart, {"ClearRenderTargetView"}, sceneStart, {"Present", "End"}})},
        {"deferred", ViewConfig::kDeferredContext,
         join({{"OMSetBlendState", "OMSetDepthStencilState", "RSSetState", "OMSetRenderTargets",
                "IASetIndexBuffer", "IASetPrimitiveTopology", "ClearRenderTargetView", "FinishCommandList",
                "ExecuteCommandList", "OMSetBlendState", "OMSetDepthStencilState", "RSSetState",
                "OMSetRenderTargets", "IASetIndexBuffer", "IASetPrimitiveTopology", "FinishCommandList",
                "ExecuteCommandList", "Present"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.flags);
        thread->SetBackgroundColor(Render::Color(0x11, 0x22, 0x33, 0xFF));
        Gpu::CallLog log;
        {
            Gpu::ScopedCallLog scope(&log);
            Draw();
        }
        EXPECT_EQ(log.Names(), c.calls);
        EXPECT_EQ(device->GetSwapChain()->LastSyncInterval(), (c.flags & ViewConfig::kVSync) ? 1u : 0u);
        EXPECT_EQ(PresentedPixel(0, 0), 0x112233FFu);
        Render::HAL* hal = thread->GetHAL();
        EXPECT_FALSE(hal->GetStatus() & (Render::HAL::kStatusInFrame | Render::HAL::kStatusInScene));
        TearDown();
        thread = nullptr;
        device = nullptr;
    }
}

TEST_F(RenderThreadTest, FrameIsSkippedWhileTheDeviceIsNotReady) {
    Begin();
    thread->SetBackgroundColor(Render::Color(0xFF, 0, 0, 0xFF));
    Draw();
    {
        Gpu::CallLog log;
        Gpu::ScopedCallLog scope(&log);
        log.FailCall("ResizeBuffers");
        ViewConfig bigger = window.config;
        bigger.width = 64;
        EXPECT_FALSE(thread->ReconfigureGraphicsOnThread(bigger));
    }
    EXPECT_EQ(thread->GetDeviceStatus(), RenderDevice::kStatusNotReady);
    Gpu::CallLog log;
    {
        Gpu::ScopedCallLog scope(&log);
        Draw();
    }
    EXPECT_EQ(log.Count("Present"), 0u);
    EXPECT_EQ(log.Count("ClearRenderTargetView"), 0u);
    EXPECT_EQ(thread->GetFramesDrawn(), 1u);
    EXPECT_TRUE(thread->GetFrameEvent().Wait(0));

    // A reconfiguration that succeeds brings the frames back at the new size.
    ViewConfig wider = window.config;
    wider.width = 64;
    window.config = wider;
    ASSERT_TRUE(thread->ReconfigureGraphicsOnThread(wider));
    thread->UpdateViewConfigOnThread();
    thread->SetBackgroundColor(Render::Color(0, 0, 0xFF, 0xFF));
    Draw();
    EXPECT_EQ(thread->GetFramesDrawn(), 2u);
    EXPECT_EQ(thread->GetDisplayWindow(0)->width, 64);
    EXPECT_EQ(PresentedPixel(63, 0), 0x0000FFFFu);
}

TEST_F(RenderThreadTest, DisplayListsKeepTheirEntriesAndTellTheirCallbacks) {
    Begin(0, RTCommandQueue::kModeSingle);
    std::vector<std::string> journal;
    DisplayedRoot a, b, c;
    Ptr<JournalCallback> ca = AdoptRef(new JournalCallback(&journal, "a"));
    Ptr<JournalCallback> cb = AdoptRef(new JournalCallback(&journal, "b"));
    Ptr<JournalCallback> cc = AdoptRef(new JournalCallback(&journal, "c"));

    thread->AddDisplayHandle(a.handle, 0, false, ca, nullptr);
    thread->AddDisplayHandle(b.handle, 0, false, cb, nullptr);
    ASSERT_EQ(thread->GetDisplayWindowCount(), 1u);
    EXPECT_EQ(thread->GetDisplayWindow(0)->lists[0].GetSize(), 2u);

    // Each frame takes the captures and calls the draw operations in list order.
    a.context.Capture();
    b.context.Capture();
    Draw();
    EXPECT_EQ(journal, (std::vector<std::string>{"a.draw", "b.draw"}));
    EXPECT_TRUE(ca->drewWithHAL);

    // Clearing a list tells its entries first; removing an absent handle does nothing.
    journal.clear();
    thread->AddDisplayHandle(c.handle, 0, true, cc, nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"a.remove", "b.remove"}));
    thread->RemoveDisplayHandle(a.handle, 0);
    thread->RemoveDisplayHandle(c.handle, 2);
    EXPECT_EQ(thread->GetDisplayWindow(0)->lists[0].GetSize(), 1u);

    // Another window gets a display window of its own; removal keeps the others' order.
    HeadlessWindow second;
    thread->AddDisplayHandle(a.handle, 1, false, nullptr, &second);
    thread->AddDisplayHandle(b.handle, 1, false, nullptr, &second);
    thread->AddDisplayHandle(c.handle, 1, false, nullptr, &second);
    ASSERT_EQ(thread->GetDisplayWindowCount(), 2u);
    thread->RemoveDisplayHandle(b.handle, 1);
    const auto& list = thread->GetDisplayWindow(1)->lists[1];
    ASSERT_EQ(list.GetSize(), 2u);
    EXPECT_EQ(list[0].handle.Get(), a.handle.Get());
    EXPECT_EQ(list[1].handle.Get(), c.handle.Get());
    thread->AddDisplayHandle(a.handle, 3, false, nullptr, nullptr); // no such list
    EXPECT_EQ(thread->GetDisplayWindow(0)->lists[0].GetSize(), 1u);

    // Shutting graphics down tells every remaining entry and drops the windows.
    journal.clear();
    thread->ShutdownGraphicsOnThread();
    EXPECT_EQ(journal, (std::vector<std::string>{"c.remove"}));
    EXPECT_EQ(thread->GetDisplayWindowCount(), 0u);
    EXPECT_EQ(thread->GetHAL(), nullptr);
}

// Holds the render thread inside a frame's drawing (as a driver holds it while it draws) until
// the test lets it go; records each draw.
class HoldingCallback : public RenderThread::DisplayCallback {
public:
    void Draw(Render::HAL*) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++draws;
        if (!hold)
            return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
    }
    void OnRemove(Render::HAL*) override {}
    void WaitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    bool held = false;
    int draws = 0;
};

// Frames end at a quit: a frame under way when they end (held in its first entry's drawing here)
// leaves its other entries undrawn and is not presented, a frame asked for later is dropped, and
// waiting for a frame to begin ends at once from then on.
TEST_F(RenderThreadTest, EndedFramesDrawAndPresentNothingMore) {
    Begin();
    DisplayedRoot a, b;
    std::vector<std::string> journal;
    Ptr<HoldingCallback> first = AdoptRef(new HoldingCallback);
    Ptr<JournalCallback> second = AdoptRef(new JournalCallback(&journal, "b"));
    RenderThread* base = thread;
    ASSERT_TRUE(thread->SendCall(base, &RenderThread::AddDisplayHandle, a.handle, 0u, false,
                                 Ptr<RenderThread::DisplayCallback>(first),
                                 static_cast<Device::Window*>(nullptr)));
    ASSERT_TRUE(thread->SendCall(base, &RenderThread::AddDisplayHandle, b.handle, 0u, false,
                                 Ptr<RenderThread::DisplayCallback>(second),
                                 static_cast<Device::Window*>(nullptr)));
    a.context.Capture();
    b.context.Capture();
    Draw();
    ASSERT_EQ(journal, std::vector<std::string>{"b.draw"});
    ASSERT_EQ(device->GetSwapChain()->PresentCount(), 1u);
    EXPECT_TRUE(thread->WaitForFrameBegun()); // the drawn frame's pulse

    first->hold = true;
    ASSERT_TRUE(thread->PostCall(base, &RenderThread::DrawFrame));
    first->WaitHeld();
    thread->EndFrames();
    first->Release();
    uint32_t id = 0;
    ASSERT_TRUE(thread->SendCallResult(&id, base, &RenderThread::CurrentThreadIdOnThread)); // after the frame
    EXPECT_EQ(first->draws, 2);
    EXPECT_EQ(journal, std::vector<std::string>{"b.draw"}) << "the rest of the frame is left undrawn";
    EXPECT_EQ(device->GetSwapChain()->PresentCount(), 1u) << "nor presented";
    EXPECT_EQ(thread->GetFramesDrawn(), 1u);
    EXPECT_EQ(thread->GetFramesCutAtEnd(), 1u);

    Draw();
    EXPECT_EQ(first->draws, 2);
    EXPECT_EQ(device->GetSwapChain()->PresentCount(), 1u);
    EXPECT_EQ(thread->GetFramesDroppedAtEnd(), 1u);
    EXPECT_FALSE(thread->WaitForFrameBegun());
    EXPECT_FALSE(thread->WaitForFrameBegun());
    ASSERT_TRUE(thread->SendCall(base, &RenderThread::RemoveDisplayHandle, a.handle, 0u));
    ASSERT_TRUE(thread->SendCall(base, &RenderThread::RemoveDisplayHandle, b.handle, 0u));
}

// A render thread that says when a wait for a frame begins.
class WaitReportingThread : public RenderThread {
public:
    using RenderThread::RenderThread;
    bool WaitForFrameBegun() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++waits;
        }
        changed.notify_all();
        return RenderThread::WaitForFrameBegun();
    }
    void WaitForWaits(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waits >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int waits = 0;
};

using WaitReportingRenderThreadTest = RenderThreadFixture<WaitReportingThread>;

// A wait for a frame that cannot begin (the render thread is held in the frame before it) ends
// when frames end; the hooks say when the game thread waits. Once the render loop has ended, a
// wait ends at once.
TEST_F(WaitReportingRenderThreadTest, NoWaitForAFrameOutlivesTheEndOfFramesOrOfTheLoop) {
    Begin();
    DisplayedRoot a;
    Ptr<HoldingCallback> holder = AdoptRef(new HoldingCallback);
    RenderThread* base = thread;
    ASSERT_TRUE(thread->SendCall(base, &RenderThread::AddDisplayHandle, a.handle, 0u, false,
                                 Ptr<RenderThread::DisplayCallback>(holder),
                                 static_cast<Device::Window*>(nullptr)));
    a.context.Capture();
    holder->hold = true;
    ASSERT_TRUE(thread->PostCall(base, &RenderThread::DrawFrame));
    holder->WaitHeld();
    ASSERT_TRUE(thread->WaitForFrameBegun());
    ASSERT_TRUE(thread->PostCall(base, &RenderThread::DrawFrame));
    bool begun = true;
    std::thread game([&] { begun = thread->WaitForFrameBegun(); });
    thread->WaitForWaits(2);
    thread->EndFrames();
    game.join();
    EXPECT_FALSE(begun);
    holder->Release();
    ASSERT_TRUE(thread->SendCall(base, &RenderThread::RemoveDisplayHandle, a.handle, 0u));
    EXPECT_EQ(thread->GetFramesCutAtEnd(), 1u);
    EXPECT_EQ(thread->GetFramesDroppedAtEnd(), 1u);

    // Another thread whose loop has ended: no frame will begin.
    Ptr<WaitReportingThread> other = AdoptRef(new WaitReportingThread(RTCommandQueue::kModeMulti));
    ASSERT_TRUE(other->Start());
    ASSERT_TRUE(other->StopRendering());
    other->Wait(-1);
    EXPECT_FALSE(other->WaitForFrameBegun());
}

TEST_F(RenderThreadTest, RenderInterfacesNameTheHALWhileGraphicsRun) {
    Begin(0, RTCommandQueue::kModeSingle);
    Render::RenderInterfaces out;
    thread->GetRenderInterfaces(&out);
    EXPECT_EQ(out.hal, device->GetHAL());
    EXPECT_EQ(out.renderThreadId, renderThreadId);
    thread->ShutdownGraphicsOnThread();
    thread->GetRenderInterfaces(&out);
    EXPECT_EQ(out.hal, nullptr);
    EXPECT_EQ(out.renderThreadId, 0u);
    EXPECT_EQ(out.textureManager, nullptr);
}

TEST_F(FxRenderThreadTest, GameCommandsRunOnTheRenderThreadInOrder) {
    Begin();
    Render::GlyphCacheParams glyphs;
    glyphs.MaxSlotHeight = 64;
    Render::ToleranceParams tolerances;
    tolerances.curveTolerance = 0.5f;
    RenderThread* base = thread;
    ASSERT_TRUE(thread->PostCall(base, &RenderThread::SetGlyphCacheParams, glyphs));
    ASSERT_TRUE(thread->PostCall(base, &RenderThread::SetToleranceParams, tolerances));
    ASSERT_TRUE(thread->PostCall(thread, &FxRenderThread::SetUserMatrix, Render::Matrix2x4::Scaling(2, 2)));
    DisplayedRoot movie;
    ASSERT_TRUE(thread->PostCall(base, &RenderThread::AddDisplayHandle, movie.handle, 1u, true,
                                 Ptr<RenderThread::DisplayCallback>(),
                                 static_cast<Device::Window*>(nullptr)));
    Draw(); // waits behind the posted commands
    EXPECT_EQ(thread->GetGlyphCacheParams().MaxSlotHeight, 64);
    EXPECT_EQ(thread->GetToleranceParams().curveTolerance, 0.5f);
    EXPECT_EQ(thread->GetHAL()->GetToleranceParams().curveTolerance, 0.5f);
    EXPECT_EQ(thread->GetUserMatrix().M[0][0], 2.0f);
    EXPECT_EQ(thread->GetDisplayWindow(0)->lists[1].GetSize(), 1u);
    // The command held the handle until it had run: the list holds the only other reference.
    EXPECT_EQ(movie.handle->GetRefCount(), 2);
    ASSERT_TRUE(thread->SendCall(base, &RenderThread::RemoveDisplayHandle, movie.handle, 1u));
    Draw(); // the render thread lets go of the last command it ran when it takes the next
    EXPECT_EQ(movie.handle->GetRefCount(), 1);
    EXPECT_EQ(thread->GetDisplayWindow(0)->lists[1].GetSize(), 0u);
}

TEST_F(FxRenderThreadTest, DrawsEachCapturedRootThroughTheHAL) {
    Begin();
    DisplayedRoot movie;
    RenderThread* base = thread;
    ASSERT_TRUE(thread->PostCall(base, &RenderThread::AddDisplayHandle, movie.handle, 0u, true,
                                 Ptr<RenderThread::DisplayCallback>(),
                                 static_cast<Device::Window*>(nullptr)));
    Draw();
    // Nothing captured yet: nothing to draw.
    EXPECT_EQ(movie.root->GetRenderObject(), nullptr);
    movie.context.Capture();
    Draw();
    // The HAL's tree cache took the root in to draw it.
    EXPECT_NE(movie.root->GetRenderObject(), nullptr);
    EXPECT_EQ(thread->GetFramesDrawn(), 2u);
    ASSERT_TRUE(thread->SendCall(base, &RenderThread::RemoveDisplayHandle, movie.handle, 0u));
}

TEST_F(FxRenderThreadTest, SingleThreadedPostFromTheRenderThreadRunsAtOnce) {
    Begin(0, RTCommandQueue::kModeSingle);
    ASSERT_TRUE(thread->IsSingleThreaded());
    ASSERT_TRUE(
        thread->PostCall(thread, &FxRenderThread::SetUserMatrix, Render::Matrix2x4::Translation(-24, -16)));
    EXPECT_EQ(thread->GetUserMatrix().M[0][3], -24.0f);
    EXPECT_EQ(thread->GetUserMatrix().M[1][3], -16.0f);
    thread->SetBackgroundColor(Render::Color(1, 2, 3, 4));
    ASSERT_TRUE(thread->PostCall(static_cast<RenderThread*>(thread), &RenderThread::DrawFrame));
    EXPECT_EQ(thread->GetFramesDrawn(), 1u);
    EXPECT_EQ(PresentedPixel(5, 5), 0x01020304u);
}

TEST_F(RenderThreadTest, CursorShapesAreMadeWithGraphics) {
    Begin();
    // Three shapes exist with graphics (type 0 has none), each with drawable layers.
    for (int32_t type = 1; type <= 3; ++type) {
        EXPECT_TRUE(thread->HasCursorShape(type)) << type;
        Render::MeshProvider* provider = thread->GetCursorProvider(type);
        ASSERT_NE(provider, nullptr);
        EXPECT_GE(provider->GetLayerCount(), 2u) << type; // the fill and the outline
        EXPECT_FALSE(provider->GetIdentityBounds().IsEmpty()) << type;
    }
    EXPECT_FALSE(thread->HasCursorShape(0));
}

TEST(RenderThreadCursor, ShapesFollowTheCursorOutlines) {
    // The arrow is one closed, filled path; the text beam five stroked segments.
    Ptr<RIr::ShapePathBuilder> shape = AdoptRef(new RIr::ShapePathBuilder);
    RenderThread::BuildCursorShape(1, shape.Get());
    RIr::ShapePathCursor cursor;
    float pt[2], e[6];
    uint32_t st[3];
    ASSERT_EQ(shape->NextPath(&cursor, pt, st), RIr::ShapeData::kPathNewStyles);
    EXPECT_EQ(st[0] != 0, st[1] == 0); // filled on one side
    int edges = 0;
    while (shape->NextEdge(&cursor, e) != RIr::ShapeData::kEdgeEnd)
        ++edges;
    EXPECT_EQ(edges, 7); // six points after the first, then back to it
    EXPECT_EQ(e[0], 0.0f);
    EXPECT_EQ(shape->NextPath(&cursor, pt, st), RIr::ShapeData::kPathEnd);

    RenderThread::BuildCursorShape(3, shape.Get());
    RIr::ShapePathCursor beam;
    int paths = 0;
    while (shape->NextPath(&beam, pt, st) != RIr::ShapeData::kPathEnd) {
        ++paths;
        shape->SkipEdges(&beam);
    }
    EXPECT_EQ(paths, 5);
    RenderThread::BuildCursorShape(0, shape.Get());
    EXPECT_EQ(shape->GetCommandLength(), 0u);
}

// The software cursor is drawn over the frame at the pointer while the system pointer is hidden
// over the window, in either threading mode, and graphics still shut down cleanly afterwards.
TEST_F(RenderThreadTest, SoftwareCursorIsDrawnAtThePointer) {
    constexpr uint32_t kBlue = 0x0000FFFFu, kGrey = 0x808080FFu;
    for (uint32_t mode : {RTCommandQueue::kModeMulti, RTCommandQueue::kModeSingle}) {
        SCOPED_TRACE(mode);
        Begin(0, mode);
        thread->SetBackgroundColor(Render::Color(0x00, 0x00, 0xFF, 0xFF));
        RenderHALThread* base = thread;
        auto drawAt = [&](WindowPoint at, int32_t type, bool hideInClient, bool inClient) {
            SystemCursorManager state;
            state.cursorType = type;
            state.hideInClient = hideInClient;
            state.inClient = inClient;
            ASSERT_TRUE(thread->SendCall(base, &RenderHALThread::SetCursor, at, state));
            Draw();
        };
        // Inside the arrow, the hand and the beam's stem, 3 and 9, 8 and 16, 3 and 7 pixels
        // from the pointer.
        drawAt({10, 6}, SystemCursorManager::kCursorArrow, true, true);
        EXPECT_EQ(PresentedPixel(13, 15), kGrey);
        EXPECT_EQ(PresentedPixel(8, 15), kBlue);
        EXPECT_EQ(PresentedPixel(40, 28), kBlue);
        drawAt({30, 4}, SystemCursorManager::kCursorArrow, true, true);
        EXPECT_EQ(PresentedPixel(33, 13), kGrey);
        EXPECT_EQ(PresentedPixel(13, 15), kBlue);
        drawAt({10, 6}, SystemCursorManager::kCursorHand, true, true);
        EXPECT_EQ(PresentedPixel(18, 22), kGrey);
        drawAt({10, 6}, SystemCursorManager::kCursorIBeam, true, true);
        EXPECT_NE(PresentedPixel(13, 13), kBlue);
        EXPECT_EQ(PresentedPixel(18, 22), kBlue);

        // No cursor type, the system pointer shown, or the pointer outside: nothing drawn.
        struct Hidden {
            int32_t type;
            bool hideInClient, inClient;
        } hidden[] = {{SystemCursorManager::kCursorNone, true, true},
                      {SystemCursorManager::kCursorArrow, false, true},
                      {SystemCursorManager::kCursorArrow, true, false}};
        for (const Hidden& h : hidden) {
            drawAt({10, 6}, h.type, h.hideInClient, h.inClient);
            EXPECT_EQ(PresentedPixel(13, 15), kBlue) << h.type << h.hideInClient << h.inClient;
        }
        drawAt({10, 6}, SystemCursorManager::kCursorArrow, true, true);
        EXPECT_EQ(PresentedPixel(13, 15), kGrey);

        // Graphics go, and the cursor trees and shapes with them.
        thread->ShutdownGraphicsOnThread();
        EXPECT_FALSE(thread->HasCursorShape(SystemCursorManager::kCursorArrow));
        EXPECT_EQ(thread->GetHAL(), nullptr);
        TearDown();
        thread = nullptr;
        device = nullptr;
    }
}
