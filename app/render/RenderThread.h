// The platform render thread: over the render HAL thread, it keeps the display windows with the
// display handles to draw in each (three lists, drawn in order) and draws a frame: per window a
// scene cleared to the background colour, the newest capture of every handle drawn through the
// HAL, then the present of the device's swap chain.
// Threads: everything here runs on the render thread (on the owning thread when single-threaded);
// the game thread reaches it only through the command queue. The drawn-frame count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "app/render/RenderHALThread.h"
#include "kernel/container/Array.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "platform/gpu/GpuTypes.h"
#include "render/context/DisplayHandle.h"
#include "render/glyph/GlyphCacheParams.h"
#include "render/hal/Viewport.h"
#include "render/math/ToleranceParams.h"

namespace Rediduduv {

namespace RIr {
class ShapePathBuilder;
}
namespace Render {
class Context;
class HAL;
class MeshProvider;
class TreeShape;
} // namespace Render

namespace Platform {

class DeviceWrapper;

class RenderThread : public RenderHALThread {
public:
    static constexpr uint32_t kListCount = 3;

    // Extra drawing for a display entry: Draw runs with the HAL after the entry's tree, inside
    // a display of its own; OnRemove runs when the entry leaves its list.
    class DisplayCallback : public RefCountBase<DisplayCallback, kStatMemoryGeneral> {
    public:
        virtual void Draw(Render::HAL* hal) = 0;
        virtual void OnRemove(Render::HAL* hal) = 0;
    };

    struct DisplayEntry {
        uint32_t list = 0;
        Ptr<Render::DisplayHandle> handle;
        Ptr<DisplayCallback> callback;
        Device::Window* window = nullptr;
    };

    struct DisplayWindow {
        RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

        explicit DisplayWindow(Device::Window* w);

        Device::Window* window;
        ViewConfig config;
        int32_t width = 0; // the size drawn
        int32_t height = 0;
        Array<DisplayEntry> lists[kListCount];
    };

    explicit RenderThread(uint32_t mode, const WatchdogHooks* watchdogHooks = nullptr);
    ~RenderThread() override;

    int32_t Run() override;
    void UpdateViewConfig() override;
    bool InitGraphics(const ViewConfig& config, Device::Window* window, uint32_t renderThreadId) override;
    void ShutdownGraphics() override;
    void DrawFrame() override;
    void UpdateCaptures() override;
    // The software cursor's shapes, one tree per cursor type (render thread).
    void CreateCursorShapes() override;
    bool HasCursorShape(int32_t type) const;
    Render::MeshProvider* GetCursorProvider(int32_t type) const;
    // The outline of a cursor type in pixels (nothing for type 0).
    static void BuildCursorShape(int32_t type, RIr::ShapePathBuilder* shape);

    // Drawing steps, in the order a frame reaches them.
    virtual void DrawDisplayWindow(DisplayWindow& window);
    virtual void DrawWindowContents(DisplayWindow& window, bool captured);
    virtual void DrawDisplayHandle(DisplayEntry& entry, const Render::Viewport& viewport, bool captured);
    // Called before a window is drawn; derived threads give them work.
    virtual int32_t PreDrawWindowHook1(DisplayWindow& window) {
        (void)window;
        return 0;
    }
    virtual int32_t PreDrawWindowHook2(DisplayWindow& window) {
        (void)window;
        return 0;
    }
    virtual int32_t PreDrawWindowHook3(DisplayWindow& window) {
        (void)window;
        return -1;
    }

    // Commands (render thread). A null window means the first one graphics started with; list
    // is 0 to 2. With clear, the list's entries are told and dropped before the new one joins.
    void AddDisplayHandle(const Ptr<Render::DisplayHandle>& handle, uint32_t list, bool clear,
                          const Ptr<DisplayCallback>& callback, Device::Window* window);
    // Removes the first entry of the list holding the handle, in every window.
    void RemoveDisplayHandle(const Ptr<Render::DisplayHandle>& handle, uint32_t list);
    void SetGlyphCacheParams(const Render::GlyphCacheParams& params);
    // Also passed to the HAL, whose meshes were built with the old tolerances.
    void SetToleranceParams(const Render::ToleranceParams& params);

    // Render::ThreadCommandQueue: the HAL's texture manager, the HAL and its thread id, or all
    // empty without a HAL.
    void GetRenderInterfaces(Render::RenderInterfaces* out) override;

    // The device the thread draws with; it stays owned by the application.
    void SetDeviceWrapper(DeviceWrapper* device);
    DeviceWrapper* GetDeviceWrapper() const { return deviceWrapper_; }
    Render::HAL* GetHAL() const { return hal_.Get(); }
    uint32_t GetFramesDrawn() const { return framesDrawn_.load(); }
    // Frames asked for after frames ended, not begun; and frames under way when they ended, cut
    // short and not presented.
    uint32_t GetFramesDroppedAtEnd() const { return framesDroppedAtEnd_.load(std::memory_order_relaxed); }
    uint32_t GetFramesCutAtEnd() const { return framesCutAtEnd_.load(std::memory_order_relaxed); }
    // What the last frame asked of the device (render thread). With RD_FRAME_COUNTS=path in the
    // environment the thread also writes, after each frame, a line of the counts summed since
    // graphics started there (the first line names the columns; RD_FRAME_PIXELS=1 adds the
    // pixels shaded and blended), for benchmarks of the host. RD_FRAME_DRAWS=path times each
    // draw alone (the Direct3D 11 HAL's draw timing) and keeps in that file the sums since then
    // by draw class, a line a class (with RD_FRAME_PIXELS=1 its pixels too).
    const Platform::Gpu::DeviceCounts& GetLastFrameCounts() const { return lastFrameCounts_; }
    size_t GetDisplayWindowCount() const { return windows_.GetSize(); }
    const DisplayWindow* GetDisplayWindow(size_t index) const {
        return index < windows_.GetSize() ? windows_[index] : nullptr;
    }
    const Render::GlyphCacheParams& GetGlyphCacheParams() const { return glyphCacheParams_; }
    const Render::ToleranceParams& GetToleranceParams() const { return toleranceParams_; }
    // Runs on the thread that executes it: the render thread's id.
    uint32_t CurrentThreadIdOnThread() { return GetCurrentThreadId(); }

protected:
    DisplayWindow* FindDisplayWindow(Device::Window* window);
    void RemoveAllDisplayWindows();
    void ReleaseCursorShapes();
    // The software cursor over the window's scene, when it is shown and has a shape.
    void DrawCursor(const Render::Viewport& viewport);
    // The cursor trees' context belongs to the thread that draws them (see DrawCursor).
    bool MakeCursorTrees();
    void ReleaseCursorTrees();

    // The display bracket and the tree drawing of the HAL, kept in one place each.
    void HALBeginDisplay(Render::Color background, const Render::Viewport& viewport);
    // The entry's root covers the whole window with an opaque background and no blend layer
    // (its capture taken): its display's clear is the window's.
    static bool RootClearsWindow(const DisplayEntry& entry, const DisplayWindow& window);
    void HALEndDisplay();

    // True once the window is known to be destroyed by another program; the first call notes
    // how many frames had been shown then. Render thread.
    bool WindowLost();

    Ptr<Render::HAL> hal_;
    DeviceWrapper* deviceWrapper_ = nullptr;
    bool firstFrameShown_ = false; // render thread
    // The window's loss as the render thread met it (render thread): frames shown before it, and
    // frames asked for after it and not drawn.
    bool lossSeen_ = false;
    bool lossReported_ = false;
    uint64_t shownAtLoss_ = 0;
    uint32_t framesNotDrawnAfterLoss_ = 0;
    Render::GlyphCacheParams glyphCacheParams_;
    Render::ToleranceParams toleranceParams_;
    Array<DisplayWindow*> windows_;
    std::atomic<uint32_t> framesDrawn_{0};
    std::atomic<uint32_t> framesDroppedAtEnd_{0};
    std::atomic<uint32_t> framesCutAtEnd_{0};
    // Takes the frame's device counts (and writes the running sums where asked).
    void TakeFrameCounts();
    Platform::Gpu::DeviceCounts lastFrameCounts_;
    Platform::Gpu::DeviceCounts summedCounts_;
    std::FILE* countsFile_ = nullptr;
    bool countsFileOpened_ = false;
    bool countPixels_ = false;
    uint64_t shadedPixels_ = 0, blendedPixels_ = 0;
    // RD_FRAME_DRAWS: the sums by draw class, written over after each frame.
    struct DrawClassSum {
        uint32_t shaderType = 0;
        bool blend = false;
        uint64_t draws = 0, instances = 0, triangles = 0, shaded = 0, blended = 0;
        double ms = 0;
    };
    void TakeDrawClasses();
    const char* drawsPath_ = nullptr;
    Array<DrawClassSum> drawSums_;
    uint32_t drawFrames_ = 0;

    struct CursorShape {
        Render::MeshProvider* provider = nullptr; // one reference
        Render::TreeRoot* root = nullptr;         // one reference each, while the trees exist
        Render::TreeShape* shape = nullptr;       // not counted: the root's child
        Render::DisplayHandle* handle = nullptr;
        WindowPoint position; // where the shape was last put
        bool placed = false;
    };
    Render::Context* cursorContext_ = nullptr;
    static constexpr int32_t kCursorTypeCount = 4;
    CursorShape cursorShapes_[kCursorTypeCount];
};

} // namespace Platform
} // namespace Rediduduv
