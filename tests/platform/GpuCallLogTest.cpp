// The call log: calls made on the device objects are recorded in order, replayed command
// lists are not recorded again, and chosen calls can be made to fail.
#include <gtest/gtest.h>

#include "platform/gpu/CallLog.h"
#include "platform/gpu/CommandList.h"
#include "platform/gpu/Factory.h"
#include "tests/platform/GpuTestSupport.h"

using namespace Rediduduv::Platform::Gpu;
using namespace Rediduduv::Platform::Gpu::Testing;

// Checks which GPU calls end up in a CallLog and in what order. A log records while a
// ScopedCallLog that points to it is alive, so each test chooses where recording starts by where
// it declares the scope. The tests then compare call names, formatted arguments and the id of the
// object each call was made on. The last test also uses the log to make chosen calls fail. Each
// log is declared before its scope and so outlives it.
TEST(GpuCallLog, RecordsDeviceSetUpCallsInOrder) {
    CallLog log;
    ScopedCallLog scope(&log);
    Ref<Factory> factory;
    ASSERT_EQ(CreateFactory(factory.Put()), Result::Ok);
    Ref<Adapter> adapter;
    ASSERT_EQ(factory->EnumAdapters(0, adapter.Put()), Result::Ok);
    Ref<Device> device;
    Ref<DeviceContext> context;
    ASSERT_EQ(
        CreateDevice(adapter.Get(), DriverType::Unknown, 0, nullptr, 0, device.Put(), nullptr, context.Put()),
        Result::Ok);
    SwapChainDesc desc;
    desc.bufferDesc = ModeDesc{16, 16, Rational{60, 1}, Format::R8G8B8A8Unorm, 0, 0};
    Ref<SwapChain> chain;
    ASSERT_EQ(factory->CreateSwapChain(device.Get(), desc, chain.Put()), Result::Ok);
    ASSERT_EQ(factory->MakeWindowAssociation(nullptr, kWindowAssociationNoWindowChanges), Result::Ok);
    Ref<Texture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, back.Put()), Result::Ok);
    Ref<RenderTargetView> rtv;
    ASSERT_EQ(device->CreateRenderTargetView(back.Get(), nullptr, rtv.Put()), Result::Ok);
    RenderTargetView* views[] = {rtv.Get()};
    context->OMSetRenderTargets(1, views, nullptr);
    const float black[] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rtv.Get(), black);
    chain->Present(0, 0);

    // GetImmediateContext is in the list although the test never calls it: asking CreateDevice for
    // a context logs it right after CreateDevice.
    std::vector<std::string> expected = {
        "CreateFactory",      "EnumAdapters",          "CreateDevice", "GetImmediateContext",
        "CreateSwapChain",    "MakeWindowAssociation", "GetBuffer",    "CreateRenderTargetView",
        "OMSetRenderTargets", "ClearRenderTargetView", "Present"};
    EXPECT_EQ(log.Names(), expected);
    // Index 4 is the fifth name in the list above. The sample and buffer counts and the windowed
    // mode come from the defaults of SwapChainDesc.
    EXPECT_EQ(log.Calls()[4], "CreateSwapChain(16x16, R8G8B8A8_UNORM, samples 1, buffers 1, windowed)");
    EXPECT_EQ(log.Calls().back(), "Present(0, 0x0)");
    // Entry 8 is OMSetRenderTargets, so the logged id must be that of the context, not of the
    // device.
    EXPECT_EQ(log.Entries()[8].objectId, context->Id());
}

TEST(GpuCallLog, DeferredCallsAreLoggedWhenMadeNotWhenReplayed) {
    // The fixture and the deferred context are created before the scope opens, which keeps their
    // set-up calls out of the log.
    GpuFixture f(2, 2);
    Ref<DeviceContext> deferred;
    ASSERT_EQ(f.device->CreateDeferredContext(0, deferred.Put()), Result::Ok);
    CallLog log;
    ScopedCallLog scope(&log);
    const float red[] = {1, 0, 0, 1};
    deferred->ClearRenderTargetView(f.rtv.Get(), red);
    Ref<CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(false, list.Put()), Result::Ok);
    // Replaying runs the recorded clear, but the log gains only the ExecuteCommandList entry. The
    // clear was logged under the deferred context's id when it was made.
    f.context->ExecuteCommandList(list.Get(), false);
    std::vector<std::string> expected = {"ClearRenderTargetView", "FinishCommandList", "ExecuteCommandList"};
    EXPECT_EQ(log.Names(), expected);
    EXPECT_EQ(log.Entries()[0].objectId, deferred->Id());
    EXPECT_EQ(log.Entries()[2].objectId, f.context->Id());
}

TEST(GpuCallLog, InjectedFailuresHitTheNamedCallsOnly) {
    GpuFixture f(2, 2);
    CallLog log;
    ScopedCallLog scope(&log);
    // The count of 1 makes just the next call of that name fail. The same call made again below
    // succeeds.
    log.FailCall("CreateTexture2D", 1);
    log.FailCall("ResizeBuffers", 1);
    Texture2DDesc td;
    td.width = td.height = 4;
    td.format = Format::R8G8B8A8Unorm;
    td.bindFlags = kBindShaderResource;
    Ref<Texture2D> t;
    EXPECT_EQ(f.device->CreateTexture2D(td, nullptr, t.Put()), Result::Fail);
    // A failed creation must leave the output reference empty.
    EXPECT_FALSE(t);
    EXPECT_EQ(f.device->CreateTexture2D(td, nullptr, t.Put()), Result::Ok);

    Ref<Factory> factory;
    ASSERT_EQ(CreateFactory(factory.Put()), Result::Ok);
    SwapChainDesc desc;
    desc.bufferDesc = ModeDesc{8, 8, Rational{60, 1}, Format::R8G8B8A8Unorm, 0, 0};
    Ref<SwapChain> chain;
    ASSERT_EQ(factory->CreateSwapChain(f.device.Get(), desc, chain.Put()), Result::Ok);
    EXPECT_EQ(chain->ResizeBuffers(1, 4, 4, Format::Unknown, 0), Result::Fail);
    EXPECT_EQ(chain->ResizeBuffers(1, 4, 4, Format::Unknown, 0), Result::Ok);
    // The failed attempt is logged too, so one failure and one success count as two.
    EXPECT_EQ(log.Count("CreateTexture2D"), 2u);
    // Find gives the position of the first match, here the failed resize, which directly follows
    // the swap chain's creation.
    EXPECT_EQ(log.Find("ResizeBuffers"), log.Find("CreateSwapChain") + 1);
}
