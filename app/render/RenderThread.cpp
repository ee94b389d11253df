// RenderThread: display windows and their entries, graphics start and shutdown on the render
// thread, and the frame: scenes per window, the background clear, the display handles and the
// present.
#include "app/render/RenderThread.h"

#include <cstdlib>

#include "app/game/GameLog.h"
#include "app/render/DeviceWindow.h"
#include "app/render/DeviceWrapper.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/WindowLossWatch.h"
#include "render/context/tree/TreeRoot.h"
#include "render/d3d11/HAL.h"
#include "render/hal/HAL.h"
#include "render/tree_cache/TreeCacheRoot.h"

namespace Rediduduv::Platform {

// The size is copied out of the configuration, so drawing uses these stored values until
// UpdateViewConfig reads the window again. A null window leaves the configuration as its default
// constructor made it, and the size comes from that.
RenderThread::DisplayWindow::DisplayWindow(Device::Window* w) : window(w) {
    if (window)
        window->GetViewConfig(&config);
    width = config.width;
    height = config.height;
}

RenderThread::RenderThread(uint32_t mode, const WatchdogHooks* watchdogHooks)
    : RenderHALThread(mode, watchdogHooks) {}

// The display windows go before hal_ is cleared because RemoveAllDisplayWindows hands the HAL to
// each entry's OnRemove. After Run has ended that pointer is already null, so an OnRemove called
// from here can receive null.
RenderThread::~RenderThread() {
    ReleaseCursorShapes();
    RemoveAllDisplayWindows();
    hal_.Clear();
    if (countsFile_)
        std::fclose(countsFile_);
}

// Drops this object's HAL reference as soon as the loop has ended, even when ShutdownGraphics was
// never called. The loop's result is passed on unchanged.
int32_t RenderThread::Run() {
    int32_t result = RenderHALThread::Run();
    hal_.Clear();
    return result;
}

// The same object is kept twice: the base drives it through the RenderDevice interface, while
// drawing needs the wrapper's swap chain, context and target. Set the device only through here, or
// the two pointers can differ.
void RenderThread::SetDeviceWrapper(DeviceWrapper* device) {
    deviceWrapper_ = device;
    SetDevice(device);
}

// The new sizes take effect with the next window drawn: they make up its viewport, and
// RootClearsWindow compares a root's viewport with them. A display window without a device window
// keeps its old size.
void RenderThread::UpdateViewConfig() {
    for (DisplayWindow* w : windows_) {
        if (!w->window)
            continue;
        w->window->GetViewConfig(&w->config);
        w->width = w->config.width;
        w->height = w->config.height;
    }
    RenderHALThread::UpdateViewConfig();
}

bool RenderThread::InitGraphics(const ViewConfig& config, Device::Window* window, uint32_t renderThreadId) {
    RenderDevice* device = GetDevice();
    // The HAL gets the stored parameters before the base starts graphics, so values set while
    // there was no HAL still reach it.
    hal_ = device ? device->GetHAL() : nullptr;
    if (hal_) {
        hal_->SetToleranceParams(toleranceParams_);
        hal_->SetGlyphCacheParams(glyphCacheParams_);
    }
    // On failure the reference is given up again, because the other methods take a non-null hal_
    // to mean that there is a HAL to draw with.
    if (!RenderHALThread::InitGraphics(config, window, renderThreadId)) {
        hal_.Clear();
        return false;
    }
    CreateCursorShapes();
    DisplayWindow* displayWindow = new DisplayWindow(window);
    // Running out of memory here does not fail the start: true is still returned, and
    // AddDisplayHandle makes a display window when it finds none.
    if (!displayWindow || !windows_.PushBack(displayWindow)) {
        delete displayWindow;
        GameLog::error("[Platform] Out of memory for the display window.\n");
    }
    return true;
}

void RenderThread::ShutdownGraphics() {
    // The counts a test reads: no frame reaches a window after its loss is known.
    if (WindowLost() && !lossReported_) {
        // Reported once, however often graphics are shut down afterwards.
        lossReported_ = true;
        Gpu::SwapChain* swapChain = deviceWrapper_ ? deviceWrapper_->GetSwapChain() : nullptr;
        // Without a swap chain the count falls back to shownAtLoss_, so the difference printed is
        // 0. With 120 frames shown at the loss and a count of 121 now, the line says 1 was shown
        // after it.
        const uint64_t shown = swapChain ? swapChain->ShownCount() : shownAtLoss_;
        GameLog::print(
            "[App] The window was lost after %llu frames shown: %llu shown after it, %u not drawn.\n",
            static_cast<unsigned long long>(shownAtLoss_),
            static_cast<unsigned long long>(shown - shownAtLoss_), framesNotDrawnAfterLoss_);
    }
    // Cursor shapes and entries are released while hal_ is still set and before the base shuts the
    // device down, so every OnRemove told here gets the HAL the entry was drawn with.
    ReleaseCursorShapes();
    RemoveAllDisplayWindows();
    hal_.Clear();
    RenderHALThread::ShutdownGraphics();
}

void RenderThread::RemoveAllDisplayWindows() {
    for (DisplayWindow* w : windows_) {
        for (Array<DisplayEntry>& list : w->lists) {
            for (DisplayEntry& entry : list) {
                if (entry.callback)
                    entry.callback->OnRemove(hal_.Get());
            }
            list.Clear();
        }
        delete w;
    }
    windows_.Clear();
}

// A null window is a valid key: it finds the display window that was made without a device window.
RenderThread::DisplayWindow* RenderThread::FindDisplayWindow(Device::Window* window) {
    for (DisplayWindow* w : windows_) {
        if (w->window == window)
            return w;
    }
    return nullptr;
}

void RenderThread::AddDisplayHandle(const Ptr<Render::DisplayHandle>& handle, uint32_t list, bool clear,
                                    const Ptr<DisplayCallback>& callback, Device::Window* window) {
    // Refused before anything is changed, so a bad call with clear set leaves the old entries in
    // place. Refusing null handles here is also what lets UpdateCaptures use entry.handle
    // untested.
    if (list >= kListCount || !handle) {
        GameLog::error("[Platform] Display handle for list %u refused.\n", unsigned(list));
        return;
    }
    if (!window)
        window = GetWindow();
    DisplayWindow* target = FindDisplayWindow(window);
    if (!target) {
        // A window seen for the first time gets its display window on demand, with its size read
        // at this moment.
        target = new DisplayWindow(window);
        if (!target || !windows_.PushBack(target)) {
            delete target;
            GameLog::error("[Platform] Out of memory for the display window.\n");
            return;
        }
    }
    Array<DisplayEntry>& entries = target->lists[list];
    // Clears only this list of this window; the other lists and windows keep their entries.
    if (clear) {
        for (DisplayEntry& entry : entries) {
            if (entry.callback)
                entry.callback->OnRemove(hal_.Get());
        }
        entries.Clear();
    }
    DisplayEntry entry;
    entry.list = list;
    entry.handle = handle;
    entry.callback = callback;
    entry.window = window;
    if (!entries.PushBack(std::move(entry)))
        GameLog::error("[Platform] Out of memory for a display entry.\n");
}

void RenderThread::RemoveDisplayHandle(const Ptr<Render::DisplayHandle>& handle, uint32_t list) {
    if (list >= kListCount)
        return;
    for (DisplayWindow* w : windows_) {
        Array<DisplayEntry>& entries = w->lists[list];
        for (size_t i = 0; i < entries.GetSize(); ++i) {
            if (entries[i].handle.Get() != handle.Get())
                continue;
            // Told before the removal, while the entry still holds its reference to the callback.
            if (entries[i].callback)
                entries[i].callback->OnRemove(hal_.Get());
            entries.RemoveAt(i);
            // Handles are matched by pointer, and one entry goes per window: a list of A, B, A
            // becomes B, A. Leaving the loop also means the index is not used after the entries
            // have moved up.
            break;
        }
    }
}

// The stored copy outlasts the HAL: InitGraphics gives it to the next one. SetToleranceParams
// works the same way.
void RenderThread::SetGlyphCacheParams(const Render::GlyphCacheParams& params) {
    glyphCacheParams_ = params;
    if (hal_)
        hal_->SetGlyphCacheParams(params);
}

void RenderThread::SetToleranceParams(const Render::ToleranceParams& params) {
    toleranceParams_ = params;
    if (hal_)
        hal_->SetToleranceParams(params);
}

void RenderThread::GetRenderInterfaces(Render::RenderInterfaces* out) {
    if (!out)
        return;
    *out = Render::RenderInterfaces();
    // The output has been reset by now, so a caller without a HAL gets empty values and not what
    // the structure held before.
    if (!hal_)
        return;
    out->textureManager = hal_->GetTextureManager();
    out->hal = hal_.Get();
    out->renderThreadId = hal_->GetRenderThreadId();
}

// Takes captures without drawing. A caller that has done this can pass captured as true to
// DrawWindowContents, which then does not ask the handles for a capture again.
void RenderThread::UpdateCaptures() {
    if (!hal_)
        return;
    for (DisplayWindow* w : windows_) {
        for (Array<DisplayEntry>& list : w->lists) {
            for (DisplayEntry& entry : list)
                entry.handle->NextCapture(hal_->GetRenderNotify());
        }
    }
}

bool RenderThread::WindowLost() {
    if (!WindowLossWatch::IsLost())
        return false;
    // The count is taken once, when this thread first notices the loss, and later calls leave it
    // alone. That may be in the middle of a frame, because DrawDisplayWindow asks too.
    if (!lossSeen_) {
        lossSeen_ = true;
        Gpu::SwapChain* swapChain = deviceWrapper_ ? deviceWrapper_->GetSwapChain() : nullptr;
        shownAtLoss_ = swapChain ? swapChain->ShownCount() : 0;
    }
    return true;
}

void RenderThread::DrawFrame() {
    // Pulsed before any of the early returns, so that a game thread waiting in WaitForFrameBegun
    // goes on even when this frame draws nothing.
    GetFrameEvent().Pulse();
    // A window destroyed by another program takes no more frames: the graphics driver's work on
    // a window that is gone can last seconds, and the game thread waits for this thread while
    // it shuts down.
    if (WindowLost()) {
        // The loss is tested before the end of frames, so a frame to which both apply is counted
        // here and not in framesDroppedAtEnd_.
        ++framesNotDrawnAfterLoss_;
        return;
    }
    // Nor does a quitting application's: nobody will see it, and shutting down waits for it.
    if (AreFramesEnded()) {
        framesDroppedAtEnd_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ReadDeviceStatusNow();
    // A device that is not ready (being rebuilt, or gone) draws nothing, not half a frame.
    if (GetDeviceStatus() != RenderDevice::kStatusReady || !hal_ || !deviceWrapper_)
        return;
    // A frame the HAL does not begin gets no EndFrame and enters none of the counts.
    if (!hal_->BeginFrame())
        return;
    for (DisplayWindow* w : windows_)
        DrawDisplayWindow(*w);
    hal_->EndFrame();
    // Must come before framesDrawn_ is raised: the counts file writes that value plus one as this
    // frame's number.
    TakeFrameCounts();
    // A frame counts as drawn when frames had not ended by now, whether or not it was presented:
    // DrawDisplayWindow does not report a failed present or a window lost on the way.
    if (AreFramesEnded())
        framesCutAtEnd_.fetch_add(1, std::memory_order_relaxed);
    else
        framesDrawn_.fetch_add(1);
}

void RenderThread::TakeFrameCounts() {
    Gpu::Device* device = deviceWrapper_ ? deviceWrapper_->GetDevice() : nullptr;
    if (!device)
        return;
    const Gpu::DeviceCounts c = device->TakeDeviceCounts();
    lastFrameCounts_ = c;
    // The environment is read once, at the first frame that has a device. The flag is set before
    // the file is opened, so a path that cannot be written is warned about once and not every
    // frame.
    if (!countsFileOpened_) {
        countsFileOpened_ = true;
        // RD_FRAME_PIXELS=1 adds the pixels shaded and blended (the driver's occlusion queries,
        // which wait for each frame: time apart from them).
        countPixels_ = std::getenv("RD_FRAME_PIXELS") != nullptr;
        const char* path = std::getenv("RD_FRAME_COUNTS");
        countsFile_ = path && *path ? std::fopen(path, "w") : nullptr;
        if (path && *path && !countsFile_)
            GameLog::warning("[App] The frame counts file %s cannot be written.\n", path);
        if (countsFile_) {
            std::fprintf(countsFile_, "frames");
            for (const char* name : Gpu::DeviceCounts::kNames)
                std::fprintf(countsFile_, "\t%s", name);
            std::fprintf(countsFile_, "\tshaded_pixels\tblended_pixels\n");
        }
        if (countsFile_ && countPixels_)
            device->SetPixelCounting(true);
        // drawsPath_ keeps the pointer getenv returned, not a copy, so the variable must not be
        // changed while the thread is drawing.
        const char* draws = std::getenv("RD_FRAME_DRAWS");
        auto* hal = dynamic_cast<Render::D3D1x::HAL*>(hal_.Get());
        if (draws && *draws && hal) {
            hal->SetDrawTiming(true);
            // Timing is requested first and then queried, since the context may not support it; a
            // null drawsPath_ turns TakeDrawClasses off.
            drawsPath_ = hal->IsDrawTiming() ? draws : nullptr;
            if (!drawsPath_)
                GameLog::warning("[App] Draws cannot be timed on this context.\n");
        }
    }
    // Comes before the test of countsFile_, so that draw classes are summed when only
    // RD_FRAME_DRAWS is set.
    TakeDrawClasses();
    if (!countsFile_)
        return;
    // Lines hold running sums: frames with 100 and 120 of something write 100, then 220, and the
    // difference of two lines gives the frames between them.
    summedCounts_ += c;
    if (countPixels_) {
        const Gpu::PixelCounts pixels = device->TakePixelCounts();
        shadedPixels_ += pixels.shaded;
        blendedPixels_ += pixels.blended;
    }
    std::fprintf(countsFile_, "%u", framesDrawn_.load() + 1);
    for (uint64_t value : summedCounts_.Values())
        std::fprintf(countsFile_, "\t%llu", static_cast<unsigned long long>(value));
    std::fprintf(countsFile_, "\t%llu\t%llu\n", static_cast<unsigned long long>(shadedPixels_),
                 static_cast<unsigned long long>(blendedPixels_));
    // Flushed every frame so that a reader can follow the file while the program runs.
    std::fflush(countsFile_);
}

void RenderThread::TakeDrawClasses() {
    auto* hal = drawsPath_ ? dynamic_cast<Render::D3D1x::HAL*>(hal_.Get()) : nullptr;
    if (!hal)
        return;
    double idle = 0;
    const Array<Render::D3D1x::HAL::DrawClassTime> times = hal->TakeDrawTimes(&idle);
    ++drawFrames_;
    for (const Render::D3D1x::HAL::DrawClassTime& t : times) {
        // A class is the pair of shader type and blend flag. An entry is added only when no match
        // exists, so each pair has one sum.
        DrawClassSum* sum = nullptr;
        for (DrawClassSum& s : drawSums_)
            if (s.shaderType == t.ShaderType && s.blend == t.Blend)
                sum = &s;
        if (!sum) {
            DrawClassSum added;
            added.shaderType = t.ShaderType;
            added.blend = t.Blend;
            // If there is no memory for a new class, its numbers for this frame are left out and
            // the class is tried again when it next appears.
            if (!drawSums_.PushBack(added))
                continue;
            // This pointer is good only until the next PushBack, which may move the array; it is
            // looked up anew for every class.
            sum = &drawSums_.Back();
        }
        // The wait is subtracted once per draw: 10 draws taking 5.0 ms with an idle of 0.1 ms add
        // 4.0 ms.
        sum->draws += t.Draws;
        sum->instances += t.Instances;
        sum->triangles += t.Triangles;
        sum->shaded += t.Shaded;
        sum->blended += t.Blended;
        // Less the timing's own wait, measured around each draw.
        sum->ms += t.Ms - idle * t.Draws;
    }
    // Written beside and moved over, so that a reader never sees half a file.
    char temporary[1024];
    std::snprintf(temporary, sizeof(temporary), "%s.part", drawsPath_);
    std::FILE* f = std::fopen(temporary, "w");
    if (!f)
        return;
    std::fprintf(
        f, "frames\tshader_type\tblend\tdraws\tinstances\ttriangles\tshaded_pixels\tblended_pixels\tms\n");
    for (const DrawClassSum& s : drawSums_)
        std::fprintf(f, "%u\t0x%06x\t%d\t%llu\t%llu\t%llu\t%llu\t%llu\t%.3f\n", drawFrames_, s.shaderType,
                     s.blend ? 1 : 0, static_cast<unsigned long long>(s.draws),
                     static_cast<unsigned long long>(s.instances),
                     static_cast<unsigned long long>(s.triangles), static_cast<unsigned long long>(s.shaded),
                     static_cast<unsigned long long>(s.blended), s.ms);
    // Closing writes out what is still buffered and can fail then. In that case the file is not
    // moved, and the previous table stays under drawsPath_.
    if (std::fclose(f) == 0)
        std::rename(temporary, drawsPath_);
}

void RenderThread::DrawDisplayWindow(DisplayWindow& window) {
    DrawWindowContents(window, false);
    Gpu::SwapChain* swapChain = deviceWrapper_ ? deviceWrapper_->GetSwapChain() : nullptr;
    // The loss, or the end of frames, may have come while this frame was drawn.
    if (WindowLost() || AreFramesEnded())
        return;
    // The sync interval is 1 with vsync and 0 without. deviceWrapper_ needs no test of its own, as
    // a non-null swap chain came from it.
    if (!swapChain || Gpu::Failed(swapChain->Present(deviceWrapper_->IsVSync() ? 1 : 0, 0)))
        return;
    // Once a frame has reached the window (headless: the swap chain's kept frame).
    if (!firstFrameShown_ && swapChain->ShownCount() > 0) {
        firstFrameShown_ = true;
        GameLog::print("[App] First frame shown.\n");
    }
}

void RenderThread::DrawWindowContents(DisplayWindow& window, bool captured) {
    // Covers the whole window. It serves the roots without a viewport of their own, the entries'
    // callbacks and the cursor.
    Render::Viewport viewport;
    viewport.BufferWidth = window.width;
    viewport.BufferHeight = window.height;
    viewport.Left = 0;
    viewport.Top = 0;
    viewport.Width = window.width;
    viewport.Height = window.height;
    viewport.Flags = 0;

    // The hooks run before the scene begins, and their return values are not used.
    PreDrawWindowHook1(window);
    PreDrawWindowHook2(window);
    PreDrawWindowHook3(window);

    hal_->BeginScene();
    // The first display's capture comes before the clear: a root that paints the whole window
    // with an opaque background clears it itself, so the window is cleared once a frame.
    Array<DisplayEntry>* firstList = nullptr;
    // Only the entry drawn first can stand in for the window's clear, since a clear by a later one
    // would wipe what lies below it. With list 0 empty, that is the first entry of list 1.
    for (Array<DisplayEntry>& list : window.lists) {
        if (!list.IsEmpty()) {
            firstList = &list;
            break;
        }
    }
    bool firstReady = false;
    if (firstList) {
        DisplayEntry& first = (*firstList)[0];
        // The result is remembered because the capture is taken here, ahead of the walk below. The
        // walk then passes captured as true for this entry, or skips it when there was no capture.
        firstReady = first.handle && (captured || first.handle->NextCapture(hal_->GetRenderNotify()));
    }
    Gpu::DeviceContext* context = deviceWrapper_->GetRenderingContext();
    Gpu::RenderTargetView* target = deviceWrapper_->GetRenderTargetView();
    if (context && target && !(firstReady && RootClearsWindow((*firstList)[0], window))) {
        float rgba[4];
        GetBackgroundColor().GetRGBAFloat(rgba[0], rgba[1], rgba[2], rgba[3]);
        context->ClearRenderTargetView(target, rgba);
    }
    for (Array<DisplayEntry>& list : window.lists) {
        // An entry's callback may change the lists; indices keep the walk safe. Once frames have
        // ended the rest of the frame is left undrawn.
        for (size_t i = 0; i < list.GetSize() && !AreFramesEnded(); ++i) {
            // The first entry is recognised by its list's address and index 0; every other entry
            // takes its own capture in DrawDisplayHandle unless the caller has done so.
            if (&list != firstList || i != 0)
                DrawDisplayHandle(list[i], viewport, captured);
            else if (firstReady)
                DrawDisplayHandle(list[i], viewport, true);
        }
    }
    hal_->EndScene();
    // The cursor gets a scene of its own after all the lists, which puts it on top of them.
    hal_->BeginScene();
    DrawCursor(viewport);
    hal_->EndScene();
}

// False is the cautious answer: it costs one more clear. A wrong true would leave the window
// uncleared where the root does not paint. The top byte of the colour is its alpha, so 0xFF203040
// can pass and 0x80203040 cannot.
bool RenderThread::RootClearsWindow(const DisplayEntry& entry, const DisplayWindow& window) {
    Render::TreeRoot* root = entry.handle ? entry.handle->GetRoot() : nullptr;
    const Render::TreeRootData* data = root ? root->GetRenderData() : nullptr;
    if (!data || (data->backgroundColor >> 24) != 0xFF)
        return false;
    // The match must be exact, as a root one pixel narrower than the window would leave a strip
    // unpainted. Scissoring, an orientation or a suppressed background clear rule it out as well.
    const Render::Viewport& vp = data->viewport;
    if (vp.Left != 0 || vp.Top != 0 || vp.Width != window.width || vp.Height != window.height ||
        vp.BufferWidth != window.width || vp.BufferHeight != window.height ||
        (vp.Flags & (Render::Viewport::kUseScissor | Render::Viewport::kOrientationMask |
                     Render::Viewport::kNoBackgroundClear)))
        return false;
    // A root drawn through a blend layer composites over the window, whose clear then shows
    // through the layer's holes; a root not yet in the tree cache may turn out to be one.
    Render::TreeCacheNode* node = root->HasLiveRenderObject() ? root->GetRenderObject() : nullptr;
    // The test of the kind is also what makes the static_cast below valid.
    if (!node || node->GetKind() != Render::TreeCacheNode::kKindRoot || !node->IsDrawable())
        return false;
    return !static_cast<Render::TreeCacheRoot*>(node)->GetLayer();
}

void RenderThread::DrawDisplayHandle(DisplayEntry& entry, const Render::Viewport& viewport, bool captured) {
    if (!entry.handle)
        return;
    // Without a capture or a root the whole entry is skipped, its callback included.
    if (!captured && !entry.handle->NextCapture(hal_->GetRenderNotify()))
        return;
    Render::TreeRoot* root = entry.handle->GetRoot();
    if (!root)
        return;
    const Render::TreeRootData* data = root->GetRenderData();
    // A root without a viewport of its own draws into the window's.
    bool ownViewport = data && data->viewport.Width != 0 && data->viewport.Height != 0;
    // Only a root without its own viewport needs the display opened around it here; with either
    // dimension 0 it counts as having none.
    if (!ownViewport)
        HALBeginDisplay(Render::Color(0), viewport);
    hal_->DrawRoot(root);
    if (!ownViewport)
        HALEndDisplay();
    // Held here: the callback may take its own entry out of the list while it draws.
    Ptr<DisplayCallback> callback = entry.callback;
    if (callback) {
        // The callback draws in a second display with the window's viewport, even when the root
        // used its own.
        HALBeginDisplay(Render::Color(0), viewport);
        // The entry may be gone once Draw returns, so nothing after this call may read it.
        callback->Draw(hal_.Get());
        HALEndDisplay();
    }
}

// Each call must be matched by HALEndDisplay before the next display begins.
void RenderThread::HALBeginDisplay(Render::Color background, const Render::Viewport& viewport) {
    hal_->BeginDisplay(background, viewport, false, Render::Matrix2x4::Identity);
}

void RenderThread::HALEndDisplay() {
    hal_->EndDisplay();
}

} // namespace Rediduduv::Platform
