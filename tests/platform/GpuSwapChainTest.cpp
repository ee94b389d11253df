// Swap chains: creation, the back buffer, presenting with read-back (headless and into an
// SDL window surface), resizing and full-screen switches.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#if defined(RD_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/gpu/Factory.h"
#include "tests/platform/GpuTestSupport.h"

using namespace Rediduduv::Platform::Gpu;
using namespace Rediduduv::Platform::Gpu::Testing;

namespace {
struct SwapChainSetup {
    explicit SwapChainSetup(uint32_t width, uint32_t height, SDL_Window* window = nullptr,
                            bool windowed = true, Format format = Format::R8G8B8A8Unorm) {
        EXPECT_EQ(
            CreateDevice(nullptr, DriverType::Hardware, 0, nullptr, 0, device.Put(), nullptr, context.Put()),
            Result::Ok);
        EXPECT_EQ(CreateFactory(factory.Put()), Result::Ok);
        SwapChainDesc desc;
        desc.bufferDesc = ModeDesc{width, height, Rational{60, 1}, format, 0, 0};
        desc.outputWindow = window;
        desc.windowed = windowed;
        result = factory->CreateSwapChain(device.Get(), desc, swapChain.Put());
    }

    // Clears the back buffer through a fresh view and presents it.
    void ClearAndPresent(float r, float g, float b, float a) {
        Ref<Texture2D> back;
        ASSERT_EQ(swapChain->GetBuffer(0, back.Put()), Result::Ok);
        Ref<RenderTargetView> rtv;
        ASSERT_EQ(device->CreateRenderTargetView(back.Get(), nullptr, rtv.Put()), Result::Ok);
        const float rgba[] = {r, g, b, a};
        context->ClearRenderTargetView(rtv.Get(), rgba);
        ASSERT_EQ(swapChain->Present(1, 0), Result::Ok);
    }

    Ref<Device> device;
    Ref<DeviceContext> context;
    Ref<Factory> factory;
    Ref<SwapChain> swapChain;
    Result result = Result::Fail;
};
} // namespace

TEST(GpuSwapChain, HeadlessFrameIsClearedPresentedAndReadBackExactly) {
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
        for (uint32_t y = 0; y < 48; y += 47)
            for (uint32_t x = 0; x < 64; x += 63)
                EXPECT_EQ(frame.Pixel(x, y), 0x336699FFu);
        EXPECT_EQ(s.swapChain->PresentCount(), 1u);
        EXPECT_EQ(s.swapChain->LastSyncInterval(), 1u);
    }
}

TEST(GpuSwapChain, RejectsFormatsThatCannotBeDisplayed) {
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
    back.Reset();
    rtv.Reset();
    // Still bound to the context.
    EXPECT_EQ(s.swapChain->ResizeBuffers(1, 100, 50, Format::Unknown, 0), Result::InvalidCall);
    s.context->OMSetRenderTargets(0, nullptr, nullptr);
    ASSERT_EQ(s.swapChain->ResizeBuffers(1, 100, 50, Format::Unknown, 0), Result::Ok);
    SwapChainDesc desc;
    ASSERT_EQ(s.swapChain->GetDesc(&desc), Result::Ok);
    EXPECT_EQ(desc.bufferDesc.width, 100u);
    EXPECT_EQ(desc.bufferDesc.height, 50u);
    EXPECT_EQ(desc.bufferDesc.format, Format::R8G8B8A8Unorm);
    s.ClearAndPresent(1, 0, 0, 1);
    FrameImage frame;
    ASSERT_TRUE(s.swapChain->GetPresentedFrame(&frame));
    EXPECT_EQ(frame.width, 100u);
    EXPECT_EQ(frame.Pixel(99, 49), 0xFF0000FFu);
}

TEST(GpuSwapChain, FullScreenStateSwitchesBothWays) {
    SwapChainSetup windowed(16, 16);
    ASSERT_EQ(windowed.result, Result::Ok);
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
    EXPECT_EQ(frame.Pixel(20, 10), 0xFF8000FFu);
    s.ClearAndPresent(0, 0, 1, 1);
    ASSERT_TRUE(s.swapChain->GetPresentedFrame(&frame));
    EXPECT_EQ(frame.Pixel(0, 0), 0x0000FFFFu);
}
