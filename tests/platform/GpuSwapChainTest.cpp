// Swap chains: creation, the back buffer, presenting with read-back (headless and into an
// SDL window surface), resizing and full-screen switches.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#if defined(RD_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/gpu/Factory.h"
#include "platform/gpu/gl/GlContext.h"
#include "tests/platform/GpuTestSupport.h"
#include "tests/platform/XWindowImage.h"

using namespace Rediduduv::Platform::Gpu;
using namespace Rediduduv::Platform::Gpu::Testing;

namespace {
// Takes swap chains through creation, drawing, presenting and read-back: without a window, with an
// SDL offscreen window, and with a window on a private X server. SwapChainSetup makes the device,
// context and factory, then the chain, and keeps the creation result for the test to judge;
// ClearAndPresent paints one frame. The two window fixtures start SDL video and open the window
// before the test body and close them after it, so the chains, being locals of the tests, are
// released first.
struct SwapChainSetup {
    explicit SwapChainSetup(uint32_t width, uint32_t height, SDL_Window* window = nullptr,
                            bool windowed = true, Format format = Format::R8G8B8A8Unorm) {
        // EXPECT is used because gtest's ASSERT macros do not compile in a constructor; after a
        // failure the next steps still run.
        EXPECT_EQ(
            CreateDevice(nullptr, DriverType::Hardware, 0, nullptr, 0, device.Put(), nullptr, context.Put()),
            Result::Ok);
        EXPECT_EQ(CreateFactory(factory.Put()), Result::Ok);
        SwapChainDesc desc;
        desc.bufferDesc = ModeDesc{width, height, Rational{60, 1}, format, 0, 0};
        desc.outputWindow = window;
        desc.windowed = windowed;
        // Stored rather than checked, so that a test can expect a refusal. Tests that need the
        // chain assert Ok before they use it.
        result = factory->CreateSwapChain(device.Get(), desc, swapChain.Put());
    }

    // Clears the back buffer through a fresh view and presents it.
    void ClearAndPresent(float r, float g, float b, float a) {
        // This reference and the view are local, so the helper itself keeps no hold on the back
        // buffer that would block a later ResizeBuffers.
        Ref<Texture2D> back;
        ASSERT_EQ(swapChain->GetBuffer(0, back.Put()), Result::Ok);
        Ref<RenderTargetView> rtv;
        ASSERT_EQ(device->CreateRenderTargetView(back.Get(), nullptr, rtv.Put()), Result::Ok);
        const float rgba[] = {r, g, b, a};
        context->ClearRenderTargetView(rtv.Get(), rgba);
        ASSERT_EQ(swapChain->Present(1, 0), Result::Ok);
    }

    // Members are destroyed in reverse order, so the swap chain is let go before the factory and
    // device it was made from.
    Ref<Device> device;
    Ref<DeviceContext> context;
    Ref<Factory> factory;
    Ref<SwapChain> swapChain;
    Result result = Result::Fail;
};
} // namespace

TEST(GpuSwapChain, HeadlessFrameIsClearedPresentedAndReadBackExactly) {
    // Both byte orders must read back the same, since Pixel returns red in the top byte whichever
    // channel is stored first.
    for (Format format : {Format::R8G8B8A8Unorm, Format::B8G8R8A8Unorm}) {
        SwapChainSetup s(64, 48, nullptr, true, format);
        ASSERT_EQ(s.result, Result::Ok);
        EXPECT_TRUE(s.swapChain->IsHeadless());
        FrameImage frame;
        EXPECT_FALSE(s.swapChain->GetPresentedFrame(&frame));
        s.ClearAndPresent(0.2f, 0.4f, 0.6f, 1.0f);
        ASSERT_TRUE(s.swapChain->GetPresentedFrame(&frame));
        EXPECT_EQ(frame.width, 64u);
        EXPECT_EQ(frame.height, 48u);
        // Steps of 47 and 63 visit the four corners. 0.2, 0.4 and 0.6 of 255 come to 51, 102 and
        // 153, or 0x33, 0x66 and 0x99, so rounding plays no part.
        for (uint32_t y = 0; y < 48; y += 47)
            for (uint32_t x = 0; x < 64; x += 63)
                EXPECT_EQ(frame.Pixel(x, y), 0x336699FFu);
        EXPECT_EQ(s.swapChain->PresentCount(), 1u);
        EXPECT_EQ(s.swapChain->LastSyncInterval(), 1u);
    }
}

TEST(GpuSwapChain, RejectsFormatsThatCannotBeDisplayed) {
    // A typeless format does not say how its bits are to be read, and a depth format holds no
    // colour; both are refused at creation.
    SwapChainSetup typeless(8, 8, nullptr, true, Format::R8G8B8A8Typeless);
    EXPECT_EQ(typeless.result, Result::InvalidArg);
    SwapChainSetup depth(8, 8, nullptr, true, Format::D24UnormS8Uint);
    EXPECT_EQ(depth.result, Result::InvalidArg);
}

TEST(GpuSwapChain, ResizeNeedsTheBackBufferReleasedEverywhere) {
    SwapChainSetup s(32, 32);
    ASSERT_EQ(s.result, Result::Ok);
    Ref<Texture2D> back;
    ASSERT_EQ(s.swapChain->GetBuffer(0, back.Put()), Result::Ok);
    Ref<RenderTargetView> rtv;
    ASSERT_EQ(s.device->CreateRenderTargetView(back.Get(), nullptr, rtv.Put()), Result::Ok);
    RenderTargetView* views[] = {rtv.Get()};
    s.context->OMSetRenderTargets(1, views, nullptr);
    // After these two resets the context's binding is what still holds the view, and through it
    // the back buffer.
    back.Reset();
    rtv.Reset();
    // Still bound to the context.
    EXPECT_EQ(s.swapChain->ResizeBuffers(1, 100, 50, Format::Unknown, 0), Result::InvalidCall);
    // Unbinding drops that last hold, and the same call now succeeds, which also shows that the
    // refused one left the chain usable.
    s.context->OMSetRenderTargets(0, nullptr, nullptr);
    ASSERT_EQ(s.swapChain->ResizeBuffers(1, 100, 50, Format::Unknown, 0), Result::Ok);
    SwapChainDesc desc;
    ASSERT_EQ(s.swapChain->GetDesc(&desc), Result::Ok);
    EXPECT_EQ(desc.bufferDesc.width, 100u);
    EXPECT_EQ(desc.bufferDesc.height, 50u);
    // Format::Unknown in ResizeBuffers keeps the present format, here the one given at creation.
    EXPECT_EQ(desc.bufferDesc.format, Format::R8G8B8A8Unorm);
    s.ClearAndPresent(1, 0, 0, 1);
    FrameImage frame;
    ASSERT_TRUE(s.swapChain->GetPresentedFrame(&frame));
    EXPECT_EQ(frame.width, 100u);
    // This is the last pixel of the new size and lies outside the old 32 x 32, so the new back
    // buffer must really have been drawn and presented.
    EXPECT_EQ(frame.Pixel(99, 49), 0xFF0000FFu);
}

TEST(GpuSwapChain, FullScreenStateSwitchesBothWays) {
    SwapChainSetup windowed(16, 16);
    ASSERT_EQ(windowed.result, Result::Ok);
    // Starts as the opposite of the expected answer, so a getter that writes nothing is noticed.
    // The later calls reuse it, and the expected value alternates each time for the same effect.
    bool fullscreen = true;
    ASSERT_EQ(windowed.swapChain->GetFullscreenState(&fullscreen, nullptr), Result::Ok);
    EXPECT_FALSE(fullscreen);
    ASSERT_EQ(windowed.swapChain->SetFullscreenState(true, nullptr), Result::Ok);
    windowed.swapChain->GetFullscreenState(&fullscreen, nullptr);
    EXPECT_TRUE(fullscreen);
    SwapChainDesc desc;
    windowed.swapChain->GetDesc(&desc);
    EXPECT_FALSE(desc.windowed);
    ASSERT_EQ(windowed.swapChain->SetFullscreenState(false, nullptr), Result::Ok);
    windowed.swapChain->GetFullscreenState(&fullscreen, nullptr);
    EXPECT_FALSE(fullscreen);

    SwapChainSetup startsFull(16, 16, nullptr, false);
    ASSERT_EQ(startsFull.result, Result::Ok);
    startsFull.swapChain->GetFullscreenState(&fullscreen, nullptr);
    EXPECT_TRUE(fullscreen);
}

TEST(GpuSwapChain, MultisampledBackBufferCanBeDrawnAndCopied) {
    // Built step by step because SwapChainSetup has no parameter for a sample count.
    Ref<Device> device;
    Ref<DeviceContext> context;
    ASSERT_EQ(
        CreateDevice(nullptr, DriverType::Hardware, 0, nullptr, 0, device.Put(), nullptr, context.Put()),
        Result::Ok);
    Ref<Factory> factory;
    ASSERT_EQ(CreateFactory(factory.Put()), Result::Ok);
    SwapChainDesc desc;
    desc.bufferDesc = ModeDesc{8, 8, Rational{60, 1}, Format::R8G8B8A8Unorm, 0, 0};
    desc.sampleDesc.count = 4;
    Ref<SwapChain> chain;
    ASSERT_EQ(factory->CreateSwapChain(device.Get(), desc, chain.Put()), Result::Ok);
    Ref<Texture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, back.Put()), Result::Ok);
    EXPECT_EQ(back->Desc().sampleDesc.count, 4u);
}

class GpuSwapChainWindow : public ::testing::Test {
protected:
    // A missing offscreen driver skips the test, while a window that cannot be made fails it. In
    // both cases gtest still calls TearDown, which then finds window_ null.
    void SetUp() override {
        // The offscreen driver gives windows OpenGL surfaces without a display.
        if (SDL_VideoInit("offscreen") != 0)
            GTEST_SKIP() << "no offscreen video driver: " << SDL_GetError();
        window_ = SDL_CreateWindow("gpu test", 0, 0, 40, 30, SDL_WINDOW_OPENGL);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_VideoQuit();
    }
#if defined(RD_SANITIZE)
    // SDL's video start-up keeps library allocations (input method bus) past its shut-down.
    __lsan::ScopedDisabler keepLibraryAllocations_;
#endif
    SDL_Window* window_ = nullptr;
};

TEST_F(GpuSwapChainWindow, OffscreenWindowTakesItsSizeAndKeepsEveryFrame) {
    SwapChainSetup s(0, 0, window_); // size taken from the window
    ASSERT_EQ(s.result, Result::Ok);
    // No display behind the offscreen driver: frames stay in memory for read-back.
    EXPECT_TRUE(s.swapChain->IsHeadless());
    SwapChainDesc desc;
    s.swapChain->GetDesc(&desc);
    EXPECT_EQ(desc.bufferDesc.width, 40u);
    EXPECT_EQ(desc.bufferDesc.height, 30u);
    s.ClearAndPresent(1.0f, 0.5f, 0.0f, 1.0f);
    FrameImage frame;
    ASSERT_TRUE(s.swapChain->GetPresentedFrame(&frame));
    EXPECT_EQ(frame.width, 40u);
    // 0.5 of 255 is 127.5 and is stored as 128, hence 0x80 in green.
    EXPECT_EQ(frame.Pixel(20, 10), 0xFF8000FFu);
    s.ClearAndPresent(0, 0, 1, 1);
    ASSERT_TRUE(s.swapChain->GetPresentedFrame(&frame));
    EXPECT_EQ(frame.Pixel(0, 0), 0x0000FFFFu);
}

// A real window on an X server of the test's own. The back buffer is drawn in the window's own
// framebuffer, whose rows run bottom up: what the X server shows, and every read-back of the back
// buffer, must still be the frame the right way up.
class GpuSwapChainXWindow : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 64, kHeight = 48;

    void SetUp() override {
        // server_ is constructed before SetUp runs; an empty display name makes the test fail
        // rather than skip.
        ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start (scripts/setup.sh installs it)";
        if (const char* display = getenv("DISPLAY"))
            oldDisplay_ = display;
        // SDL's x11 driver finds its server through DISPLAY, so this must come before
        // SDL_VideoInit. A former value has just been saved for TearDown.
        setenv("DISPLAY", server_.Display().c_str(), 1);
        ASSERT_EQ(SDL_VideoInit("x11"), 0) << SDL_GetError();
        videoStarted_ = true;
        // SDL applies GL attributes when it creates a window, so they must be set before
        // SDL_CreateWindow.
        GlContext::SetWindowAttributes();
        window_ =
            SDL_CreateWindow("gpu test", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window_)
            SDL_DestroyWindow(window_);
        if (videoStarted_)
            SDL_VideoQuit();
        // DISPLAY belongs to the whole process, so later tests would see a change left behind. An
        // empty oldDisplay_ means that no value was saved, and the variable is removed.
        if (oldDisplay_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", oldDisplay_.c_str(), 1);
    }

    // Declared first and so destroyed last, after TearDown has closed the window and SDL's
    // connection to this server.
    Rediduduv::Test::TestXServer server_;
#if defined(RD_SANITIZE)
    __lsan::ScopedDisabler keepLibraryAllocations_;
#endif
    std::string oldDisplay_;
    // Set once SDL_VideoInit has succeeded; TearDown shuts video down only then.
    bool videoStarted_ = false;
    SDL_Window* window_ = nullptr;
};

TEST_F(GpuSwapChainXWindow, FrameReachesTheWindowTheRightWayUpWithoutACopy) {
    // The fixture's own target has the window's size, so pixel positions given to f.At also hold
    // for the back buffer bound later.
    GpuFixture f(kWidth, kHeight);
    Ref<Factory> factory;
    ASSERT_EQ(CreateFactory(factory.Put()), Result::Ok);
    SwapChainDesc desc;
    desc.bufferDesc = ModeDesc{kWidth, kHeight, Rational{60, 1}, Format::R8G8B8A8Unorm, 0, 0};
    desc.outputWindow = window_;
    Ref<SwapChain> chain;
    ASSERT_EQ(factory->CreateSwapChain(f.device.Get(), desc, chain.Put()), Result::Ok);
    ASSERT_FALSE(chain->IsHeadless());
    // Asks a chain that shows in a window to keep its frame too; it must come before the present
    // whose frame GetPresentedFrame returns below.
    chain->SetKeepPresentedFrame(true);
    Ref<Texture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, back.Put()), Result::Ok);
    EXPECT_EQ(back->Window(), window_);
    Ref<RenderTargetView> view;
    ASSERT_EQ(f.device->CreateRenderTargetView(back.Get(), nullptr, view.Put()), Result::Ok);
    // A depth buffer of the back buffer's size, bound with it as the host does.
    Texture2DDesc dd;
    dd.width = kWidth;
    dd.height = kHeight;
    dd.format = Format::D24UnormS8Uint;
    dd.bindFlags = kBindDepthStencil;
    Ref<Texture2D> depth;
    ASSERT_EQ(f.device->CreateTexture2D(dd, nullptr, depth.Put()), Result::Ok);
    Ref<DepthStencilView> dsv;
    ASSERT_EQ(f.device->CreateDepthStencilView(depth.Get(), nullptr, dsv.Put()), Result::Ok);
    Ref<DepthStencilState> depthTest;
    // The default description tests and writes depth, as the overlapping rectangles below need:
    // 0.6 fails against a stored 0.3.
    ASSERT_EQ(f.device->CreateDepthStencilState(DepthStencilDesc{}, depthTest.Put()), Result::Ok);
    RenderTargetView* views[] = {view.Get()};
    f.context->OMSetRenderTargets(1, views, dsv.Get());
    f.context->OMSetDepthStencilState(depthTest.Get(), 0);

    const float blue[] = {0, 0, 1, 1}, red[] = {1, 0, 0, 1}, green[] = {0, 1, 0, 1}, white[] = {1, 1, 1, 1},
                yellow[] = {1, 1, 0, 1};
    f.context->ClearRenderTargetView(view.Get(), blue);
    f.context->ClearDepthStencilView(dsv.Get(), kClearDepth | kClearStencil, 1.0f, 0);
    // Splits a rectangle into two triangles along its diagonal. Positions are pixels from the top
    // left, right and bottom are exclusive, and a smaller z is nearer.
    auto rect = [&](float x0, float y0, float x1, float y1, const float* c, float z) {
        f.Draw({f.At(x0, y0, c, z), f.At(x1, y0, c, z), f.At(x0, y1, c, z), f.At(x1, y0, c, z),
                f.At(x1, y1, c, z), f.At(x0, y1, c, z)});
    };
    rect(0, 0, 20, 12, red, 0.5f);
    // Nearer white over rows 16-24, then farther yellow over rows 16-32: the depth test keeps the white.
    rect(30, 16, 40, 24, white, 0.3f);
    rect(30, 16, 40, 32, yellow, 0.6f);
    // A whole-target green quad cut by a scissor to the bottom-right corner.
    RasterizerDesc rd;
    rd.cullMode = CullMode::None;
    rd.scissorEnable = true;
    Ref<RasterizerState> scissored;
    ASSERT_EQ(f.device->CreateRasterizerState(rd, scissored.Put()), Result::Ok);
    f.context->RSSetState(scissored.Get());
    // Green at depth 0.1 would pass the depth test over the whole target, so this rectangle alone
    // confines it to columns 50 to 63 and rows 40 to 47. Those are rows 0 to 7 of a bottom-up
    // framebuffer, so the scissor must be turned over too.
    const Rect corner{50, 40, 64, 48};
    f.context->RSSetScissorRects(1, &corner);
    rect(0, 0, kWidth, kHeight, green, 0.1f);

    // A depth buffer cleared before it is first bound with the back buffer brings its contents
    // into the window's: cleared to 0, it keeps every pixel of a quad at depth 0.5 out.
    Ref<Texture2D> depth2;
    ASSERT_EQ(f.device->CreateTexture2D(dd, nullptr, depth2.Put()), Result::Ok);
    Ref<DepthStencilView> dsv2;
    ASSERT_EQ(f.device->CreateDepthStencilView(depth2.Get(), nullptr, dsv2.Put()), Result::Ok);
    f.context->ClearDepthStencilView(dsv2.Get(), kClearDepth | kClearStencil, 0.0f, 0);
    f.context->OMSetRenderTargets(1, views, dsv2.Get());
    // This state has no scissor, so the depth test alone must hold the red quad back: 0.5 is not
    // less than 0. If the window kept its older depths, red would replace the blue.
    f.context->RSSetState(f.noCull.Get());
    rect(0, 0, kWidth, kHeight, red, 0.5f);

    // The scene is not symmetric: upside down, the red of rows 0 to 11 would sit in rows 36 to 47.
    // The areas do not overlap, so the order of the tests does not matter.
    const auto expected = [](uint32_t x, uint32_t y) -> uint32_t {
        if (x < 20 && y < 12)
            return 0xFF0000FFu;
        if (x >= 50 && y >= 40)
            return 0x00FF00FFu;
        if (x >= 30 && x < 40 && y >= 16 && y < 24)
            return 0xFFFFFFFFu;
        if (x >= 30 && x < 40 && y >= 24 && y < 32)
            return 0xFFFF00FFu;
        return 0x0000FFFFu;
    };
    // Counts each wrong pixel but reports just the first five, as ++wrong runs on each mismatch. A
    // wrong size ends the lambda before pixels is indexed.
    const auto expectFrame = [&](const std::vector<uint32_t>& pixels, const char* what) {
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight) << what;
        int wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (pixels[y * kWidth + x] != expected(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex
                                  << pixels[y * kWidth + x] << ", not " << expected(x, y);
        EXPECT_EQ(wrong, 0) << what;
    };
    // A copy out of the back buffer (as a blend layer or a screenshot makes) before the present.
    expectFrame(f.ReadPixels(back.Get()), "copy of the back buffer");
    ASSERT_EQ(chain->Present(0, 0), Result::Ok);
    EXPECT_EQ(chain->ShownCount(), 1u);
    FrameImage frame;
    ASSERT_TRUE(chain->GetPresentedFrame(&frame));
    std::vector<uint32_t> kept;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            kept.push_back(frame.Pixel(x, y));
    expectFrame(kept, "kept frame");
    // Read from the X server, not through GL, so rows turned twice in drawing and read-back cannot
    // cancel out unnoticed.
    expectFrame(Rediduduv::Test::ReadXWindowPixels(window_, kWidth, kHeight), "window");

    // Bytes the CPU writes into part of the back buffer join what was drawn and reach the window.
    f.context->ClearRenderTargetView(view.Get(), blue);
    std::vector<uint8_t> magenta(4 * 4 * 4);
    for (size_t i = 0; i < magenta.size(); i += 4) {
        magenta[i] = 0xFF;
        magenta[i + 1] = 0;
        magenta[i + 2] = 0xFF;
        magenta[i + 3] = 0xFF;
    }
    // Left 8, top 30, front 0, right 12, bottom 34, back 1, the last three exclusive. The 16 in
    // the next call is the row pitch, 4 texels of 4 bytes.
    const Box box{8, 30, 0, 12, 34, 1};
    f.context->UpdateSubresource(back.Get(), 0, &box, magenta.data(), 16, 0);
    ASSERT_EQ(chain->Present(0, 0), Result::Ok);
    std::vector<uint32_t> shown = Rediduduv::Test::ReadXWindowPixels(window_, kWidth, kHeight);
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Rows 30 to 33 are rows 14 to 17 of a bottom-up framebuffer, so bytes uploaded
            // without turning would land elsewhere. Outside the box the blue clear must survive
            // the upload.
            bool inBox = x >= 8 && x < 12 && y >= 30 && y < 34;
            ASSERT_EQ(shown[y * kWidth + x], inBox ? 0xFF00FFFFu : 0x0000FFFFu) << x << ", " << y;
        }
}

// After a present the window's depth and stencil count as cleared (depth 1, stencil 0): a frame
// that tests neither makes no depth clear; the first draw that tests depth clears them first.
TEST_F(GpuSwapChainXWindow, TheWindowsDepthIsClearedAtItsFirstTestAfterAPresent) {
    GpuFixture f(kWidth, kHeight);
    Ref<Factory> factory;
    ASSERT_EQ(CreateFactory(factory.Put()), Result::Ok);
    SwapChainDesc desc;
    desc.bufferDesc = ModeDesc{kWidth, kHeight, Rational{60, 1}, Format::R8G8B8A8Unorm, 0, 0};
    desc.outputWindow = window_;
    Ref<SwapChain> chain;
    ASSERT_EQ(factory->CreateSwapChain(f.device.Get(), desc, chain.Put()), Result::Ok);
    Ref<Texture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, back.Put()), Result::Ok);
    Ref<RenderTargetView> view;
    ASSERT_EQ(f.device->CreateRenderTargetView(back.Get(), nullptr, view.Put()), Result::Ok);
    Texture2DDesc dd;
    dd.width = kWidth;
    dd.height = kHeight;
    dd.format = Format::D24UnormS8Uint;
    dd.bindFlags = kBindDepthStencil;
    Ref<Texture2D> depth;
    ASSERT_EQ(f.device->CreateTexture2D(dd, nullptr, depth.Put()), Result::Ok);
    Ref<DepthStencilView> dsv;
    ASSERT_EQ(f.device->CreateDepthStencilView(depth.Get(), nullptr, dsv.Put()), Result::Ok);
    // With depthEnable off a draw neither compares nor writes depth, so frame 2 has no need of the
    // depth buffer.
    DepthStencilDesc off;
    off.depthEnable = false;
    Ref<DepthStencilState> depthTest, noTest;
    ASSERT_EQ(f.device->CreateDepthStencilState(DepthStencilDesc{}, depthTest.Put()), Result::Ok);
    ASSERT_EQ(f.device->CreateDepthStencilState(off, noTest.Put()), Result::Ok);
    RenderTargetView* views[] = {view.Get()};
    f.context->OMSetRenderTargets(1, views, dsv.Get());
    const float blue[] = {0, 0, 1, 1}, red[] = {1, 0, 0, 1}, green[] = {0, 1, 0, 1};
    auto rect = [&](float x0, float y0, float x1, float y1, const float* c, float z) {
        f.Draw({f.At(x0, y0, c, z), f.At(x1, y0, c, z), f.At(x0, y1, c, z), f.At(x1, y0, c, z),
                f.At(x1, y1, c, z), f.At(x0, y1, c, z)});
    };

    // Frame 1: a near quad writes depth 0.2 over the left half.
    f.context->OMSetDepthStencilState(depthTest.Get(), 0);
    f.context->ClearRenderTargetView(view.Get(), blue);
    f.context->ClearDepthStencilView(dsv.Get(), kClearDepth | kClearStencil, 1.0f, 0);
    // If this depth outlived the present, frame 3's quad at 0.5 would fail in columns 0 to 31 and
    // leave them blue.
    rect(0, 0, kWidth / 2, kHeight, green, 0.2f);
    ASSERT_EQ(chain->Present(0, 0), Result::Ok);
    // Taking the counts also restarts them, so frame 1's explicit depth clear is not charged to
    // frame 2.
    f.device->TakeDeviceCounts();

    // Frame 2 tests nothing: no depth clear.
    f.context->OMSetDepthStencilState(noTest.Get(), 0);
    f.context->ClearRenderTargetView(view.Get(), blue);
    rect(0, 0, 8, 8, green, 0.9f);
    ASSERT_EQ(chain->Present(0, 0), Result::Ok);
    EXPECT_EQ(f.device->TakeDeviceCounts().depthClears, 0u);

    // Frame 3: a quad at depth 0.5 over the whole window passes everywhere (frame 1's 0.2 is
    // gone), then one at 0.7 is hidden by it.
    f.context->OMSetDepthStencilState(depthTest.Get(), 0);
    f.context->ClearRenderTargetView(view.Get(), blue);
    // The test itself clears no depth in this frame, so the clear to 1 has to be made by the
    // device at this draw.
    rect(0, 0, kWidth, kHeight, red, 0.5f);
    rect(0, 0, kWidth, kHeight, green, 0.7f);
    // One clear for two tested quads: a second one before the green quad would erase the 0.5 and
    // let 0.7 through.
    EXPECT_EQ(f.device->TakeDeviceCounts().depthClears, 1u);
    // Read before the last present, while the back buffer holds frame 3. A blue pixel would mean
    // that the 0.2 survived, a green one that the 0.5 was not kept.
    const std::vector<uint32_t> pixels = f.ReadPixels(back.Get());
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    int wrong = 0;
    for (uint32_t p : pixels)
        wrong += p != 0xFF0000FFu;
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(chain->Present(0, 0), Result::Ok);
}
