// The device wrapper over the software device: device, swap chain and views for the buffer
// options, failures at each start-up step, resizes and multisampling switches, a failed
// reconfiguration, the full-screen view adjustment, and PNG screenshots read back pixel-exact.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "app/render/DeviceScreenshot.h"
#include "app/render/DeviceWrapper.h"
#include "kernel/thread/Thread.h"
#include "platform/gpu/Gpu.h"
#include "render/d3d11/ProfilerHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;
using Rediduduv::Test::HeadlessWindow;
using Rediduduv::Test::PngPixels;
using Rediduduv::Test::ScopedWorkingDirectory;

namespace {

// A folder of that name counts as absent, because only a regular file passes S_ISREG; a failed
// stat, such as a missing path, gives false too.
bool DeviceTestFileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The flags are added to the default ones and cannot take any away. A test that needs a default
// flag off clears it afterwards, as the full-screen test does with kSizeValid.
ViewConfig DeviceTestConfig(int32_t width, int32_t height, uint32_t flags = 0) {
    ViewConfig config = ViewConfig::Default();
    config.width = width;
    config.height = height;
    config.flags |= flags;
    return config;
}

// Writes a pattern into the back buffer: each pixel (x, y) gets r = x, g = y, b = 0x5A, a = 0xFF.
void DeviceTestFillBackBuffer(DeviceWrapper& device) {
    Gpu::Ref<Gpu::Texture2D> back;
    // A failed ASSERT in this void helper returns from the helper only; the calling test is marked
    // failed but runs on.
    ASSERT_TRUE(Gpu::Succeeded(device.GetSwapChain()->GetBuffer(0, back.Put())));
    const Gpu::Texture2DDesc& desc = back->Desc();
    // Rows are packed without padding, which is why the upload below passes width * 4 as its row
    // pitch. At 40 x 24 that is 160 bytes a row and 3840 in all.
    std::vector<uint8_t> pixels(size_t(desc.width) * desc.height * 4);
    for (uint32_t y = 0; y < desc.height; ++y) {
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * desc.width + x) * 4];
            // The cast wraps at 256, so pixels can be told apart by position only in buffers up to
            // 256 x 256. Pixel (3, 2) becomes 03 02 5A FF, which PngPixels::At packs as
            // 0x03025AFF.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 0x5A;
            p[3] = 0xFF;
        }
    }
    // The upload goes through the immediate context even when the device draws on a deferred one,
    // so no command list has to be executed before the pixels can be read. The null box means the
    // whole texture.
    device.GetImmediateContext()->UpdateSubresource(back.Get(), 0, nullptr, pixels.data(), desc.width * 4, 0);
}

// The display configuration is shared by the whole process, so it is put back to its defaults on
// both sides of each test; otherwise the adapters or monitor size one test sets would carry over
// to the next. The window is a fixture member so that it outlives the devices, which are locals of
// the test bodies and receive a plain pointer to it.
class DeviceWrapperTest : public ::testing::Test {
protected:
    void SetUp() override { Gpu::SetDisplayConfig(Gpu::DisplayConfig()); }
    void TearDown() override { Gpu::SetDisplayConfig(Gpu::DisplayConfig()); }

    // The window takes the same configuration first, so that it and the request agree when
    // start-up begins. The calling thread's id is passed because the tests drive the device from
    // this thread. Returns false when start-up fails.
    bool Start(DeviceWrapper& device, const ViewConfig& config) {
        window.config = config;
        return device.InitGraphics(config, &window, GetCurrentThreadId());
    }

    HeadlessWindow window;
};

} // namespace

// Runs a whole start and shutdown for each row, with a new wrapper every time, so no row depends
// on buffers left by an earlier one.
TEST_F(DeviceWrapperTest, StartsWithTheRequestedBuffers) {
    struct Case {
        const char* name;
        int32_t color, depth, stencil;
        uint32_t flags;
        Gpu::Format depthFormat; // Unknown: no depth-stencil buffer
        uint32_t samples;
    };
    // Stencil is only paired with 24-bit or 32-bit depth here: 16 + 8 bits and stencil alone both
    // end as D24S8, and so do 24 bits without stencil. Only zero for both gives no depth buffer.
    // The unusual 17 + 3 is corrected to D24S8 rather than refused. The colour bits vary, but the
    // expected colour format below is the same for all rows.
    const Case cases[] = {
        {"defaults", -1, -1, -1, 0, Gpu::Format::D24UnormS8Uint, 1},
        {"24-bit colour falls back to 32", 24, -1, -1, 0, Gpu::Format::D24UnormS8Uint, 1},
        {"64-bit colour without such modes", 64, -1, -1, 0, Gpu::Format::D24UnormS8Uint, 1},
        {"no depth, no stencil", 32, 0, 0, 0, Gpu::Format::Unknown, 1},
        {"stencil alone", 32, 0, 8, 0, Gpu::Format::D24UnormS8Uint, 1},
        {"D16", 32, 16, 0, 0, Gpu::Format::D16Unorm, 1},
        {"D16S8", 32, 16, 8, 0, Gpu::Format::D24UnormS8Uint, 1},
        {"D24S0", 32, 24, 0, 0, Gpu::Format::D24UnormS8Uint, 1},
        {"D32", 32, 32, 0, 0, Gpu::Format::D32Float, 1},
        {"D32S8", 32, 32, 8, 0, Gpu::Format::D32FloatS8X24Uint, 1},
        {"odd bits corrected", 32, 17, 3, 0, Gpu::Format::D24UnormS8Uint, 1},
        {"multisampled", 32, 24, 8, ViewConfig::kMultisample4, Gpu::Format::D24UnormS8Uint, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceWrapper device(nullptr);
        EXPECT_EQ(device.GetStatus(), RenderDevice::kStatusNotReady);
        ViewConfig config = DeviceTestConfig(64, 48, c.flags);
        config.colorBits = c.color;
        config.depthBits = c.depth;
        config.stencilBits = c.stencil;
        ASSERT_TRUE(Start(device, config));
        EXPECT_EQ(device.GetStatus(), RenderDevice::kStatusReady);
        EXPECT_EQ(device.GetFeatureLevel(), Gpu::FeatureLevel::Level11_0);
        const Gpu::SwapChainDesc& desc = device.GetSwapChainDesc();
        EXPECT_EQ(desc.bufferDesc.format, Gpu::Format::R8G8B8A8Unorm);
        EXPECT_EQ(desc.bufferDesc.width, 64u);
        EXPECT_EQ(desc.bufferDesc.height, 48u);
        EXPECT_EQ(desc.sampleDesc.count, c.samples);
        EXPECT_TRUE(desc.windowed);
        EXPECT_EQ(desc.bufferCount, 1u);
        EXPECT_EQ(device.IsMultisampled(), c.samples == 4);
        ASSERT_NE(device.GetRenderTargetView(), nullptr);
        if (c.depthFormat == Gpu::Format::Unknown) {
            EXPECT_EQ(device.GetDepthStencilView(), nullptr);
        } else {
            ASSERT_NE(device.GetDepthStencilView(), nullptr);
            EXPECT_EQ(device.GetDepthStencilView()->Texture()->Desc().format, c.depthFormat);
            // Colour and depth views bound together must have the same sample count, so the depth
            // texture has to follow the multisampling option as well.
            EXPECT_EQ(device.GetDepthStencilView()->Texture()->Desc().sampleDesc.count, c.samples);
        }
        // The HAL runs on the device with the views bound when it started.
        Render::D3D1x::ProfilerHAL* hal = device.GetProfilerHAL();
        ASSERT_NE(hal, nullptr);
        EXPECT_TRUE(hal->IsInitialized());
        EXPECT_EQ(hal->GetDevice(), device.GetDevice());
        EXPECT_EQ(hal->GetDefaultColorView(), device.GetRenderTargetView());
        EXPECT_EQ(device.GetRenderingContext(), device.GetImmediateContext());
        // Shutdown releases the device but not the HAL object: the pointer taken above is still
        // read below and must answer that it is no longer initialized.
        device.ShutdownGraphics();
        EXPECT_EQ(device.GetStatus(), RenderDevice::kStatusNotReady);
        EXPECT_FALSE(hal->IsInitialized());
        EXPECT_EQ(device.GetDevice(), nullptr);
    }
}

// The adapter is judged by the text of the logged creation call, which shows whether an adapter
// was passed and with which other arguments. An output whose left edge is at 1920 is not at the
// origin, so that row exercises the fallback to the first adapter.
TEST_F(DeviceWrapperTest, ChoosesTheAdapterOfThePrimaryDisplay) {
    struct Case {
        const char* name;
        uint32_t adapters;
        int32_t outputLeft;
        uint32_t flags;
        std::string createCall;
    };
    const Case cases[] = {
        {"primary output at the origin", 1, 0, 0, "CreateDevice(adapter, 0, 0x0, 7 levels)"},
        {"the software option still takes it", 1, 0, ViewConfig::kSoftwareRender,
         "CreateDevice(adapter, 0, 0x0, 7 levels)"},
        {"no output at the origin: the first adapter", 1, 1920, 0, "CreateDevice(adapter, 0, 0x0, 7 levels)"},
        {"no adapter at all: the software driver", 0, 0, 0, "CreateDevice(none, 5, 0x0, 7 levels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gpu::DisplayConfig display;
        display.adapterCount = c.adapters;
        display.outputLeft = c.outputLeft;
        // Must come before Start, because the adapter is chosen while the device is being created.
        Gpu::SetDisplayConfig(display);
        Gpu::CallLog log;
        // Declared after the log it points to, so it is destroyed first. The device is declared
        // later still and is therefore destroyed while logging is on.
        Gpu::ScopedCallLog scope(&log);
        DeviceWrapper device(nullptr);
        ASSERT_TRUE(Start(device, DeviceTestConfig(32, 32, c.flags)));
        int at = log.Find("CreateDevice");
        // Find gives a negative number when there is no such call; stopping here keeps that from
        // becoming a huge index in the cast below.
        ASSERT_GE(at, 0);
        EXPECT_EQ(log.Calls()[size_t(at)], c.createCall);
    }
}

// The option has to reach two places: the wrapper, which hands out a deferred context for drawing,
// and the HAL, whose own configuration flags must say the same.
TEST_F(DeviceWrapperTest, DeferredContextOptionDrawsOnADeferredContext) {
    DeviceWrapper device(nullptr);
    ASSERT_TRUE(Start(device, DeviceTestConfig(32, 32, ViewConfig::kDeferredContext)));
    ASSERT_NE(device.GetRenderingContext(), device.GetImmediateContext());
    EXPECT_EQ(device.GetRenderingContext()->GetType(), Gpu::DeviceContextType::Deferred);
    EXPECT_TRUE(device.GetProfilerHAL()->IsDeferred());
    EXPECT_TRUE(device.GetProfilerHAL()->GetConfigFlags() & Render::D3D1x::HAL::kConfigDeferredContext);
    // Shaders are made on first use unless start-up creation was asked for.
    EXPECT_TRUE(device.GetProfilerHAL()->GetConfigFlags() & Render::D3D1x::HAL::kConfigLazyShaders);
}

// Makes one named call fail per round and expects start-up to report it, with the status back at
// not ready. A new log each round keeps an earlier round's failure from affecting the next.
TEST_F(DeviceWrapperTest, EveryStartUpStepCanFail) {
    const char* steps[] = {"CreateDevice",           "QueryDxgiDevice", "CreateSwapChain",
                           "CreateRenderTargetView", "CreateTexture2D", "CreateBlendState"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        Gpu::CallLog log;
        Gpu::ScopedCallLog scope(&log);
        // Set before the device starts, since the calls that are to fail are made inside Start.
        log.FailCall(step);
        DeviceWrapper device(nullptr);
        EXPECT_FALSE(Start(device, DeviceTestConfig(32, 32)));
        EXPECT_EQ(device.GetStatus(), RenderDevice::kStatusNotReady);
        // The HAL object can be asked even when start-up stopped before it was initialized, so
        // GetProfilerHAL must not return null after a failure.
        EXPECT_FALSE(device.GetProfilerHAL()->IsInitialized());
    }
    // A HAL that refuses takes the whole device down with it.
    Gpu::CallLog log;
    Gpu::ScopedCallLog scope(&log);
    log.FailCall("CreateRasterizerState");
    DeviceWrapper device(nullptr);
    EXPECT_FALSE(Start(device, DeviceTestConfig(32, 32)));
    // A late failure has to undo the earlier steps: by the time the HAL refuses, the device and
    // swap chain have been made, and neither they nor the window may stay behind.
    EXPECT_EQ(device.GetDevice(), nullptr);
    EXPECT_EQ(device.GetSwapChain(), nullptr);
    EXPECT_EQ(device.GetWindow(), nullptr);

    // Without a window nothing starts.
    DeviceWrapper windowless(nullptr);
    EXPECT_FALSE(windowless.InitGraphics(DeviceTestConfig(32, 32), nullptr, 0));
}

// Takes one device through a resize, a switch to four samples, and a switch back combined with a
// new size, drawing a scene after each step to show that the HAL works with the new views. The
// call log tells whether the swap chain was resized or replaced.
TEST_F(DeviceWrapperTest, ResizeKeepsTheSwapChainAndMultisamplingMakesANewOne) {
    // The value is a flag word that goes into each configuration below, so the kind of context
    // stays the same through all the reconfigurations. The cast gives both list elements one type,
    // which the braced list needs.
    for (uint32_t context : {0u, uint32_t(ViewConfig::kDeferredContext)}) {
        SCOPED_TRACE(context ? "deferred" : "immediate");
        DeviceWrapper device(nullptr);
        ASSERT_TRUE(Start(device, DeviceTestConfig(64, 48, context)));
        // Taken once and used to the end: reconfiguring resets this HAL object and must not
        // replace it.
        Render::D3D1x::ProfilerHAL* hal = device.GetProfilerHAL();
        // A drawn scene leaves its traces (bound views, executed lists) behind.
        auto drawScene = [&] {
            // These ASSERTs leave only the lambda, so after a failed one the test itself
            // continues.
            ASSERT_TRUE(hal->BeginFrame());
            ASSERT_TRUE(hal->BeginScene());
            const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
            device.GetRenderingContext()->ClearRenderTargetView(device.GetRenderTargetView(), grey);
            ASSERT_TRUE(hal->EndScene());
            hal->EndFrame();
        };
        // Drawing before the resize matters. A swap chain can resize its buffers only once all
        // references to them are gone, including those held by bound views and recorded command
        // lists, and an idle device would not have such references.
        drawScene();
        Gpu::SwapChain* first = device.GetSwapChain();
        // Kept outside the block so that the counts can be read after the scope has stopped
        // recording; the scene drawn next is then not logged.
        Gpu::CallLog log;
        {
            Gpu::ScopedCallLog scope(&log);
            ASSERT_TRUE(device.ReconfigureGraphics(DeviceTestConfig(80, 60, context | ViewConfig::kVSync)));
        }
        EXPECT_EQ(device.GetSwapChain(), first);
        // One resize and no creation: a new size and a changed VSync flag are both handled by the
        // existing swap chain.
        EXPECT_EQ(log.Count("ResizeBuffers"), 1u);
        EXPECT_EQ(log.Count("CreateSwapChain"), 0u);
        EXPECT_EQ(device.GetSwapChainDesc().bufferDesc.width, 80u);
        EXPECT_EQ(device.GetSwapChainDesc().bufferDesc.height, 60u);
        EXPECT_TRUE(device.IsVSync());
        EXPECT_EQ(device.GetStatus(), RenderDevice::kStatusReady);
        // The depth buffer is a separate texture that ResizeBuffers does not touch, so it has to
        // be made again at the new size.
        EXPECT_EQ(device.GetDepthStencilView()->Texture()->Desc().width, 80u);
        // The HAL came back from its reset with the new views.
        EXPECT_EQ(hal->GetDefaultColorView(), device.GetRenderTargetView());
        // The reset has two halves, and this flag would still be set if the HAL had been prepared
        // for it but never restored.
        EXPECT_FALSE(hal->GetStatus() & Render::HAL::kStatusPreparedForReset);
        drawScene();

        // Drops the resize counted above, so that the zero expected below speaks of the next
        // reconfiguration alone.
        log.Clear();
        {
            Gpu::ScopedCallLog scope(&log);
            ASSERT_TRUE(
                device.ReconfigureGraphics(DeviceTestConfig(80, 60, context | ViewConfig::kMultisample4)));
        }
        // The sample count is fixed when a swap chain is created and ResizeBuffers cannot change
        // it, so the size staying at 80 x 60 does not save the old chain.
        EXPECT_EQ(log.Count("CreateSwapChain"), 1u);
        EXPECT_EQ(log.Count("ResizeBuffers"), 0u);
        EXPECT_EQ(device.GetSwapChainDesc().sampleDesc.count, 4u);
        EXPECT_TRUE(device.IsMultisampled());
        // This request left out kVSync, so the setting goes off: the flags come from the new
        // configuration and do not add up over time.
        EXPECT_FALSE(device.IsVSync());
        EXPECT_EQ(hal->GetDefaultColorView(), device.GetRenderTargetView());
        drawScene();
        // Back to one sample and a new size in one step.
        ASSERT_TRUE(device.ReconfigureGraphics(DeviceTestConfig(32, 24, context)));
        EXPECT_EQ(device.GetSwapChainDesc().sampleDesc.count, 1u);
        EXPECT_EQ(device.GetSwapChainDesc().bufferDesc.width, 32u);
        drawScene();
    }
}

// A reconfiguration that fails must leave the wrapper able to try again: it is not ready in the
// meantime, but the next successful call restores it fully, with the HAL on the new colour view.
TEST_F(DeviceWrapperTest, FailedReconfigurationDoesNotBlockTheNextOne) {
    DeviceWrapper device(nullptr);
    // Without a device there is nothing to reconfigure.
    EXPECT_FALSE(device.ReconfigureGraphics(DeviceTestConfig(80, 60)));
    ASSERT_TRUE(Start(device, DeviceTestConfig(64, 48)));
    // The two steps fail at different depths: the first while the buffers are being resized, the
    // second when the new view on them is made.
    for (const char* step : {"ResizeBuffers", "CreateRenderTargetView"}) {
        SCOPED_TRACE(step);
        {
            // The inner block ends the injected failure before the retry below, which needs the
            // same calls to succeed.
            Gpu::CallLog log;
            Gpu::ScopedCallLog scope(&log);
            log.FailCall(step);
            EXPECT_FALSE(device.ReconfigureGraphics(DeviceTestConfig(80, 60)));
        }
        // The flag is static, shared by all wrappers, so the failure path has to clear it too;
        // left set, it would go on reporting a reconfiguration that has ended.
        EXPECT_FALSE(DeviceWrapper::IsReconfiguring());
        // Frames wait until a reconfiguration succeeds.
        EXPECT_EQ(device.GetStatus(), RenderDevice::kStatusNotReady);
        // In the first round 72 x 40 is neither the starting size nor the one that failed, so a
        // width of 72 shows that this request was the one applied.
        ASSERT_TRUE(device.ReconfigureGraphics(DeviceTestConfig(72, 40)));
        EXPECT_EQ(device.GetStatus(), RenderDevice::kStatusReady);
        EXPECT_EQ(device.GetSwapChainDesc().bufferDesc.width, 72u);
        EXPECT_EQ(device.GetProfilerHAL()->GetDefaultColorView(), device.GetRenderTargetView());
    }
}

// AdjustViewConfig rewrites the caller's configuration in place. For full screen it fills in the
// monitor's corner, and its size where none is valid, then marks both valid.
TEST_F(DeviceWrapperTest, FullScreenTakesTheMonitorRectangle) {
    Gpu::DisplayConfig display;
    display.outputWidth = 1600;
    display.outputHeight = 900;
    Gpu::SetDisplayConfig(display);
    DeviceWrapper device(nullptr);
    ASSERT_TRUE(Start(device, DeviceTestConfig(64, 48)));

    ViewConfig full = DeviceTestConfig(64, 48, ViewConfig::kFullScreen | ViewConfig::kDisplayMode);
    // Without a valid size the 64 x 48 above is ignored and the monitor's 1600 x 900 takes its
    // place. The position (100, 50) gives way to the monitor's corner at (0, 0).
    full.flags &= ~uint32_t(ViewConfig::kSizeValid);
    full.x = 100;
    full.y = 50;
    EXPECT_TRUE(device.AdjustViewConfig(&full));
    EXPECT_EQ(full.width, 1600);
    EXPECT_EQ(full.height, 900);
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.y, 0);
    EXPECT_TRUE(full.flags & ViewConfig::kSizeValid);
    EXPECT_TRUE(full.flags & ViewConfig::kPositionValid);
    EXPECT_FALSE(full.flags & ViewConfig::kDisplayMode);

    // A valid size is kept; only the position moves to the monitor.
    ViewConfig sized = DeviceTestConfig(800, 600, ViewConfig::kFullScreen);
    EXPECT_TRUE(device.AdjustViewConfig(&sized));
    EXPECT_EQ(sized.width, 800);
    EXPECT_EQ(sized.height, 600);

    // A windowed size of zero is raised to 1 x 1 so that the buffers are never empty, and
    // kDisplayMode is dropped here as well.
    ViewConfig windowed = DeviceTestConfig(0, 0, ViewConfig::kDisplayMode);
    EXPECT_TRUE(device.AdjustViewConfig(&windowed));
    EXPECT_EQ(windowed.width, 1);
    EXPECT_EQ(windowed.height, 1);
    EXPECT_FALSE(windowed.flags & ViewConfig::kDisplayMode);

    // Before any device the primary display still answers.
    DeviceWrapper idle(nullptr);
    ViewConfig early = DeviceTestConfig(64, 48, ViewConfig::kFullScreen);
    early.flags &= ~uint32_t(ViewConfig::kSizeValid);
    EXPECT_TRUE(idle.AdjustViewConfig(&early));
    EXPECT_EQ(early.width, 1600);
}

// Fills the back buffer with a pattern that depends on position, so that swapped channels, flipped
// rows or a wrong row pitch would all show up in the file read back.
TEST_F(DeviceWrapperTest, ScreenshotIsTheBackBufferAsPng) {
    // Screenshot names are taken relative to the working directory, so the test runs in a
    // temporary folder that is removed when it ends.
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    struct Case {
        const char* name;
        uint32_t flags;
        const char* request;
        const char* file;
    };
    // The extension is added only when missing, and A.PNG counts as having one. Folders in the
    // name are created on the way, and a leading slash is dropped, so /rooted.png stays inside the
    // working directory. The file names differ because the rows share one folder, where an older
    // picture could otherwise pass for a new one.
    const Case cases[] = {
        {"plain", 0, "shots/frame", "shots/frame.png"},
        {"multisampled", ViewConfig::kMultisample4, "deep/er/A.PNG", "deep/er/A.PNG"},
        {"deferred", ViewConfig::kDeferredContext, "/rooted.png", "rooted.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceWrapper device(nullptr);
        ASSERT_TRUE(Start(device, DeviceTestConfig(40, 24, c.flags)));
        DeviceTestFillBackBuffer(device);
        ASSERT_TRUE(device.TakeScreenshot(String(c.request)));
        PngPixels png;
        ASSERT_TRUE(Rediduduv::Test::ReadPng(here.Path() + "/" + c.file, &png));
        ASSERT_EQ(png.width, 40u);
        ASSERT_EQ(png.height, 24u);
        for (uint32_t y = 0; y < png.height; ++y)
            for (uint32_t x = 0; x < png.width; ++x)
                ASSERT_EQ(png.At(x, y), (x << 24) | (y << 16) | 0x5AFFu) << x << "," << y;
    }
}

// Failures come from three sides: no device yet, a graphics call that fails, and a name or path
// that cannot be written. Where a graphics call fails, no file may appear, not even an empty one.
TEST_F(DeviceWrapperTest, FailedScreenshotReportsFailure) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    DeviceWrapper idle(nullptr);
    EXPECT_FALSE(idle.TakeScreenshot(String("early")));
    EXPECT_FALSE(DeviceTestFileExists(here.Path() + "/early.png"));

    DeviceWrapper device(nullptr);
    ASSERT_TRUE(Start(device, DeviceTestConfig(16, 16)));
    // The picture is read through a texture made for the purpose and then mapped, so these are the
    // two calls that can fail on the way from the back buffer to memory.
    for (const char* step : {"CreateTexture2D", "Map"}) {
        SCOPED_TRACE(step);
        Gpu::CallLog log;
        Gpu::ScopedCallLog scope(&log);
        log.FailCall(step);
        EXPECT_FALSE(device.TakeScreenshot(String("failed")));
        EXPECT_FALSE(DeviceTestFileExists(here.Path() + "/failed.png"));
    }
    // A folder in the way of the file, a way out of the working directory, no name at all.
    ASSERT_EQ(mkdir((here.Path() + "/taken.png").c_str(), 0755), 0);
    EXPECT_FALSE(device.TakeScreenshot(String("taken")));
    EXPECT_FALSE(device.TakeScreenshot(String("../outside")));
    EXPECT_FALSE(device.TakeScreenshot(String("")));
    // A plain name still works after all the refusals, so a failed screenshot does not spoil the
    // device for the next one.
    EXPECT_TRUE(device.TakeScreenshot(String("fine")));
    EXPECT_TRUE(DeviceTestFileExists(here.Path() + "/fine.png"));
}

// Tests the name rules alone, without a device or any file. The directory result keeps its
// trailing separator.
TEST(DeviceScreenshot, NamesStayUnderTheWorkingDirectory) {
    struct Case {
        const char* name;
        bool ok;
        const char* path;
        const char* directory;
    };
    // Leading slashes are stripped, so //abs/f.png becomes /w/abs/f.png, and a name with nothing
    // left, such as ///, is refused. A backslash separates folders too but is kept as written. Two
    // dots are refused only as a whole path component, which is why ..hidden passes. Only the end
    // of the name counts as an extension, so x.png.bak gets another .png.
    const Case cases[] = {
        {"frame", true, "/w/frame.png", "/w/"},
        {"shots/frame", true, "/w/shots/frame.png", "/w/shots/"},
        {"shots\\A.PNG", true, "/w/shots\\A.PNG", "/w/shots\\"},
        {"x.png.bak", true, "/w/x.png.bak.png", "/w/"},
        {"//abs/f.png", true, "/w/abs/f.png", "/w/abs/"},
        {"a/../b", false, "", ""},
        {"..", false, "", ""},
        {"..hidden", true, "/w/..hidden.png", "/w/"},
        {"", false, "", ""},
        {"///", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String path, directory;
        ASSERT_EQ(DeviceScreenshot::ResolvePath(String(c.name), String("/w"), &path, &directory), c.ok);
        // For refused names the empty strings in the table are only fillers; the outputs are not
        // checked.
        if (!c.ok)
            continue;
        EXPECT_STREQ(path.ToCStr(), c.path);
        EXPECT_STREQ(directory.ToCStr(), c.directory);
    }
}

// Converts single texels of known bytes and compares them with the expected red, green, blue and
// alpha. The layouts without an alpha channel of their own must come out opaque.
TEST(DeviceScreenshot, ConvertsEveryBackBufferLayoutTo8BitRgba) {
    struct Case {
        const char* name;
        Gpu::Format format;
        std::vector<uint8_t> texel;
        std::vector<uint8_t> rgba;
    };
    // The bytes are in memory order, low byte first for 16-bit channels. In the 64-bit unorm row
    // 0x00, 0x80 is 0x8000, and 32768 * 255 / 65535 is about 127.5, which rounds to 128.
    const Case cases[] = {
        {"rgba", Gpu::Format::R8G8B8A8Unorm, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"typeless", Gpu::Format::R8G8B8A8Typeless, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"bgra", Gpu::Format::B8G8R8A8Unorm, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"bgrx", Gpu::Format::B8G8R8X8Unorm, {1, 2, 3, 4}, {3, 2, 1, 255}},
        // 16-bit unsigned normalised: 0, full, half (rounded), 0x0101 is exactly 1/255.
        {"64-bit unorm",
         static_cast<Gpu::Format>(11),
         {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x01, 0x01},
         {0, 255, 128, 1}},
        {"64-bit typeless",
         Gpu::Format::R16G16B16A16Typeless,
         {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF},
         {0, 255, 0, 255}},
        // Half floats: 0.0, 1.0, 0.5, and 2.0 clamped.
        {"64-bit float",
         static_cast<Gpu::Format>(10),
         {0x00, 0x00, 0x00, 0x3C, 0x00, 0x38, 0x00, 0x40},
         {0, 255, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DeviceScreenshot::CanConvert(c.format));
        // Two rows of one texel, with padding between the rows.
        std::vector<uint8_t> rows(c.texel.size() * 2 + 8, 0xEE);
        std::copy(c.texel.begin(), c.texel.end(), rows.begin());
        // With a 4-byte texel the second row starts at byte 8, matching the pitch of 8 passed
        // below. A converter that ignored the pitch would read the 0xEE filler at byte 4 and fail
        // the comparison.
        std::copy(c.texel.begin(), c.texel.end(), rows.begin() + c.texel.size() + 4);
        std::vector<uint8_t> out;
        ASSERT_TRUE(
            DeviceScreenshot::Convert(c.format, rows.data(), uint32_t(c.texel.size() + 4), 1, 2, &out));
        // The output has no padding: two rows of one texel at 4 bytes each, whatever the source
        // pitch and texel size were.
        ASSERT_EQ(out.size(), 8u);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), c.rgba);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.end()), c.rgba);
    }
    std::vector<uint8_t> out;
    uint8_t rows[16] = {};
    // CanConvert and Convert must agree, so a depth format is turned down by both.
    EXPECT_FALSE(DeviceScreenshot::CanConvert(Gpu::Format::D24UnormS8Uint));
    EXPECT_FALSE(DeviceScreenshot::Convert(Gpu::Format::D24UnormS8Uint, rows, 16, 1, 1, &out));
    // Rows shorter than the width: refused rather than read past.
    EXPECT_FALSE(DeviceScreenshot::Convert(Gpu::Format::R8G8B8A8Unorm, rows, 4, 2, 1, &out));
    // The same check has to use the format's own texel size: two texels of 8 bytes need 16, so a
    // pitch of 12 is too short, though it would be enough for 4-byte texels.
    EXPECT_FALSE(DeviceScreenshot::Convert(static_cast<Gpu::Format>(11), rows, 12, 2, 1, &out));
}
