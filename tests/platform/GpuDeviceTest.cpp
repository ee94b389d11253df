// Adapter and output enumeration, device creation, object validation, reference counts and
// capability queries of the software graphics device.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gpu/Factory.h"
#include "platform/gpu/resource/FormatInfo.h"
#include "tests/platform/GpuTestSupport.h"

using namespace Rediduduv::Platform::Gpu;
using namespace Rediduduv::Platform::Gpu::Testing;

namespace {
// Restores the default display configuration after a test that changes it.
struct DisplayConfigGuard {
    // Takes its copy at construction, so the guard has to be declared before a test's first
    // SetDisplayConfig; one made later would save the changed configuration and put that back.
    DisplayConfigGuard() : saved(GetDisplayConfig()) {}
    // Runs on every way out of the test body, including the early return of a failed ASSERT, so a
    // changed configuration does not leak into the tests that follow.
    ~DisplayConfigGuard() { SetDisplayConfig(saved); }
    DisplayConfig saved;
};
} // namespace

// Sets a 1600 x 900 desktop, then walks factory, adapter and output and expects that size to come
// back both as desktop coordinates and as the last display mode.
TEST(GpuDevice, FactoryOffersOneAdapterWithOneDesktopOutput) {
    DisplayConfigGuard guard;
    DisplayConfig config;
    config.outputWidth = 1600;
    config.outputHeight = 900;
    SetDisplayConfig(config);
    Ref<Factory> factory;
    ASSERT_EQ(CreateFactory(factory.Put()), Result::Ok);
    Ref<Adapter> adapter, none;
    ASSERT_EQ(factory->EnumAdapters(0, adapter.Put()), Result::Ok);
    // With one adapter, index 1 is the first past the end; NotFound is what ends a caller's
    // enumeration loop. The outputs below follow the same rule.
    EXPECT_EQ(factory->EnumAdapters(1, none.Put()), Result::NotFound);
    AdapterDesc ad;
    ASSERT_EQ(adapter->GetDesc(&ad), Result::Ok);
    EXPECT_NE(ad.description[0], '\0');

    Ref<Output> output, noOutput;
    ASSERT_EQ(adapter->EnumOutputs(0, output.Put()), Result::Ok);
    EXPECT_EQ(adapter->EnumOutputs(1, noOutput.Put()), Result::NotFound);
    OutputDesc od;
    ASSERT_EQ(output->GetDesc(&od), Result::Ok);
    EXPECT_TRUE(od.attachedToDesktop);
    EXPECT_EQ(od.desktopCoordinates.left, 0);
    EXPECT_EQ(od.desktopCoordinates.top, 0);
    EXPECT_EQ(od.desktopCoordinates.right, 1600);
    EXPECT_EQ(od.desktopCoordinates.bottom, 900);

    // Display modes: counted, fetched, a short list reports more data; typeless has none.
    uint32_t count = 0;
    // A null array asks for the number of modes only. The second call passes that number in as the
    // array's capacity and has the modes written.
    ASSERT_EQ(output->GetDisplayModeList(Format::R8G8B8A8Unorm, kEnumModesInterlaced | kEnumModesScaling,
                                         &count, nullptr),
              Result::Ok);
    // More than two modes are needed for the short-list check further down: with two or fewer, a
    // capacity of 2 would hold them all and MoreData could not be expected.
    ASSERT_GT(count, 2u);
    std::vector<ModeDesc> modes(count);
    ASSERT_EQ(output->GetDisplayModeList(Format::R8G8B8A8Unorm, 0, &count, modes.data()), Result::Ok);
    // The vector was sized by the first call, made with other flags. Its last element holds a mode
    // only if the call with flags 0 fills just as many.
    EXPECT_EQ(modes.back().width, 1600u);
    EXPECT_EQ(modes.back().height, 900u);
    EXPECT_EQ(modes[0].format, Format::R8G8B8A8Unorm);
    // In and out value: capacity going in, entries written coming back. A list cut short still
    // reports the 2 entries it delivered.
    uint32_t two = 2;
    EXPECT_EQ(output->GetDisplayModeList(Format::R8G8B8A8Unorm, 0, &two, modes.data()), Result::MoreData);
    EXPECT_EQ(two, 2u);
    // count still holds the earlier, larger number here, so the zero expected below has to be
    // written by this call.
    ASSERT_EQ(output->GetDisplayModeList(Format::R8G8B8A8Typeless, 0, &count, nullptr), Result::Ok);
    EXPECT_EQ(count, 0u);

    Ref<Factory> parent;
    ASSERT_EQ(adapter->GetParent(parent.Put()), Result::Ok);
    // Compares pointers: the parent has to be the very factory that enumerated the adapter, not an
    // equal second one.
    EXPECT_EQ(parent.Get(), factory.Get());

    // A machine without adapters.
    config.adapterCount = 0;
    SetDisplayConfig(config);
    // The factory was made while an adapter was configured, yet it now finds none, so enumeration
    // has to follow the current configuration and not a copy from creation time.
    EXPECT_EQ(factory->EnumAdapters(0, none.Put()), Result::NotFound);
}

// The list is tried from its front. Under the default configuration 11_1 is passed over and 11_0,
// the second entry, is taken; the level comes back both through the out pointer and from the
// device.
TEST(GpuDevice, CreationPicksTheFirstSupportedFeatureLevel) {
    DisplayConfigGuard guard;
    const FeatureLevel levels[] = {FeatureLevel::Level11_1, FeatureLevel::Level11_0, FeatureLevel::Level10_1,
                                   FeatureLevel::Level10_0, FeatureLevel::Level9_3,  FeatureLevel::Level9_2,
                                   FeatureLevel::Level9_1};
    Ref<Device> device;
    Ref<DeviceContext> context;
    FeatureLevel level{};
    ASSERT_EQ(CreateDevice(nullptr, DriverType::Warp, kCreateBgraSupport, levels, 7, device.Put(), &level,
                           context.Put()),
              Result::Ok);
    EXPECT_EQ(level, FeatureLevel::Level11_0);
    EXPECT_EQ(device->GetFeatureLevel(), FeatureLevel::Level11_0);
    EXPECT_EQ(device->GetCreationFlags(), kCreateBgraSupport);
    EXPECT_EQ(context->GetType(), DeviceContextType::Immediate);

    DisplayConfig config;
    // Lowers the ceiling to 10_0, so 11_1, 11_0 and 10_1 are skipped and the fourth entry of the
    // same list is chosen.
    config.maxFeatureLevel = FeatureLevel::Level10_0;
    SetDisplayConfig(config);
    ASSERT_EQ(CreateDevice(nullptr, DriverType::Hardware, 0, levels, 7, device.Put(), &level, context.Put()),
              Result::Ok);
    EXPECT_EQ(level, FeatureLevel::Level10_0);
    // Nothing in this list is at or below the ceiling of 10_0. Creation then fails with
    // Unsupported instead of falling back to a level the caller did not name.
    const FeatureLevel onlyHigh[] = {FeatureLevel::Level11_0};
    EXPECT_EQ(
        CreateDevice(nullptr, DriverType::Hardware, 0, onlyHigh, 1, device.Put(), &level, context.Put()),
        Result::Unsupported);
}

// An explicit adapter already decides the driver, so it goes only with Unknown; without an adapter
// the type has to name a driver. The table holds both fitting and clashing pairs.
TEST(GpuDevice, DriverTypeMustFitTheAdapterChoice) {
    Ref<Factory> factory;
    ASSERT_EQ(CreateFactory(factory.Put()), Result::Ok);
    Ref<Adapter> adapter;
    ASSERT_EQ(factory->EnumAdapters(0, adapter.Put()), Result::Ok);
    struct Case {
        bool withAdapter;
        DriverType type;
        Result expected;
    };
    const Case cases[] = {
        {true, DriverType::Unknown, Result::Ok},
        {true, DriverType::Hardware, Result::InvalidArg},
        {false, DriverType::Unknown, Result::InvalidArg},
        {false, DriverType::Hardware, Result::Ok},
        {false, DriverType::Warp, Result::Ok},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each case starts with an empty reference and its device
        // is let go before the next one is made.
        Ref<Device> device;
        // A null level list of length 0 and null out pointers for level and context are valid
        // arguments, as the rows expecting Ok show, so a refusal comes from the pairing alone.
        EXPECT_EQ(CreateDevice(c.withAdapter ? adapter.Get() : nullptr, c.type, 0, nullptr, 0, device.Put(),
                               nullptr, nullptr),
                  c.expected)
            << static_cast<int>(c.type);
    }
}

// The test makes no factory itself, so the one found at the end of the chain from device to
// DxgiDevice to adapter has to come from device creation.
TEST(GpuDevice, DeviceLeadsBackToItsAdapterAndFactory) {
    Ref<Device> device;
    ASSERT_EQ(CreateDevice(nullptr, DriverType::Hardware, 0, nullptr, 0, device.Put(), nullptr, nullptr),
              Result::Ok);
    Ref<DxgiDevice> dxgi;
    Ref<Adapter> adapter;
    Ref<Factory> factory;
    ASSERT_EQ(device->QueryDxgiDevice(dxgi.Put()), Result::Ok);
    ASSERT_EQ(dxgi->GetParent(adapter.Put()), Result::Ok);
    ASSERT_EQ(adapter->GetParent(factory.Put()), Result::Ok);
    EXPECT_TRUE(factory);
}

TEST(GpuDevice, ImmediateContextSharesTheDeviceCount) {
    // Raw pointers keep the counts exact: each reference below is taken by a call and dropped by a
    // visible Release.
    Device* device = nullptr;
    DeviceContext* context = nullptr;
    ASSERT_EQ(CreateDevice(nullptr, DriverType::Hardware, 0, nullptr, 0, &device, nullptr, &context),
              Result::Ok);
    // One reference for each of the two out pointers filled above, both held in the one shared
    // count.
    EXPECT_EQ(device->RefCount(), 2u);
    DeviceContext* again = nullptr;
    device->GetImmediateContext(&again);
    EXPECT_EQ(again, context);
    // GetImmediateContext hands out a reference of its own, which raises the count from 2 to 3 and
    // which the caller has to release.
    EXPECT_EQ(device->RefCount(), 3u);
    // The count falls to 2 here and to 1 on the next line. The context's release then returns 0,
    // after which none of the three pointers may be used.
    again->Release();
    device->Release();
    // The context alone keeps the device (and itself) alive.
    EXPECT_EQ(context->Release(), 0u);
}

TEST(GpuDevice, ViewsKeepTheirTextureAlive) {
    GpuFixture f(4, 4);
    // Takes no reference, so the pointer is valid only while the fixture or a view still holds the
    // texture.
    Texture2D* texture = f.target.Get();
    // Later counts are compared with this one, which keeps the test independent of how many
    // references the fixture's set-up left.
    uint32_t count = texture->RefCount();
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(f.device->CreateShaderResourceView(texture, nullptr, srv.Put()), Result::Ok);
    EXPECT_EQ(texture->RefCount(), count + 1);
    Resource* resource = nullptr;
    srv->GetResource(&resource);
    EXPECT_EQ(resource, texture);
    // GetResource added a reference; without this release the count checked further down would be
    // 2, not 1.
    resource->Release();
    // The bound render target has to go as well, since a view held by the context would keep the
    // texture alive after the fixture's own references are reset.
    f.context->OMSetRenderTargets(0, nullptr, nullptr);
    f.rtv.Reset();
    f.target.Reset();
    EXPECT_EQ(texture->RefCount(), 1u);
    // Drops the last reference, so texture must not be read after this line.
    srv.Reset();
}

TEST(GpuDevice, TextureDescriptionsAreValidated) {
    GpuFixture f(1, 1);
    // A valid 16 x 8 description. Each case starts from a fresh copy and changes only what its
    // rule needs, so a wrong result points at that rule.
    auto base = [] {
        Texture2DDesc d;
        d.width = 16;
        d.height = 8;
        d.format = Format::R8G8B8A8Unorm;
        d.bindFlags = kBindShaderResource;
        return d;
    };
    struct Case {
        const char* what;
        Texture2DDesc desc;
        Result expected;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", base(), Result::Ok});
    Texture2DDesc d = base();
    d.width = 0;
    cases.push_back({"zero width", d, Result::InvalidArg});
    d = base();
    d.width = 20000;
    cases.push_back({"too wide", d, Result::InvalidArg});
    d = base();
    // A 16 x 8 texture has five levels, 16, 8, 4, 2 and 1 wide, so 6 is the smallest number that
    // is too many.
    d.mipLevels = 6;
    cases.push_back({"too many levels", d, Result::InvalidArg});
    d = base();
    // Zero is a request, not an error: it stands for the whole chain down to the smallest level.
    d.mipLevels = 0;
    cases.push_back({"full chain", d, Result::Ok});
    d = base();
    d.usage = Usage::Dynamic;
    d.cpuAccessFlags = kCpuAccessWrite;
    d.mipLevels = 2;
    cases.push_back({"dynamic with levels", d, Result::InvalidArg});
    d = base();
    // The shader-resource flag from base() stays set, and that is what gets refused: staging
    // textures serve copies and CPU access and cannot be bound.
    d.usage = Usage::Staging;
    d.cpuAccessFlags = kCpuAccessRead;
    cases.push_back({"staging with binding", d, Result::InvalidArg});
    d = base();
    // Immutable contents cannot be written after creation, and the loop below passes null as
    // initial data for every case.
    d.usage = Usage::Immutable;
    cases.push_back({"immutable without data", d, Result::InvalidArg});
    d = base();
    // The depth format meets the shader-resource flag left by base(); the format itself is fine
    // when bound as depth-stencil.
    d.format = Format::D24UnormS8Uint;
    cases.push_back({"sampled depth", d, Result::InvalidArg});
    d = base();
    d.format = Format::R16G16B16A16Typeless;
    cases.push_back({"unsupported format", d, Result::InvalidArg});
    d = base();
    d.bindFlags = kBindRenderTarget;
    d.format = Format::R8Unorm;
    cases.push_back({"R8 render target", d, Result::InvalidArg});
    d = base();
    d.sampleDesc.count = 3;
    cases.push_back({"three samples", d, Result::InvalidArg});
    for (const Case& c : cases) {
        Ref<Texture2D> t;
        EXPECT_EQ(f.device->CreateTexture2D(c.desc, nullptr, t.Put()), c.expected) << c.what;
    }
    Texture2DDesc full = base();
    full.mipLevels = 0;
    Ref<Texture2D> t;
    ASSERT_EQ(f.device->CreateTexture2D(full, nullptr, t.Put()), Result::Ok);
    // The stored description holds the resolved number, 5, and not the 0 that was passed in.
    EXPECT_EQ(t->Desc().mipLevels, 5u);
    // Level 4 is the last one, 16 >> 4 = 1 texel wide. Level 5 lies past the end and gives null,
    // so callers have to check the result of Layout.
    EXPECT_EQ(t->Layout(4)->width, 1u);
    EXPECT_EQ(t->Layout(5), nullptr);
}

TEST(GpuDevice, BuffersAndStatesAreValidated) {
    GpuFixture f(1, 1);
    BufferDesc cb;
    // 3840 is 240 times 16, which meets the size rule for constant buffers; the 100 tried next
    // leaves a remainder of 4.
    cb.byteWidth = 3840;
    cb.usage = Usage::Dynamic;
    cb.bindFlags = kBindConstantBuffer;
    cb.cpuAccessFlags = kCpuAccessWrite;
    Ref<Buffer> b;
    EXPECT_EQ(f.device->CreateBuffer(cb, nullptr, b.Put()), Result::Ok);
    cb.byteWidth = 100; // not a multiple of 16
    EXPECT_EQ(f.device->CreateBuffer(cb, nullptr, b.Put()), Result::InvalidArg);
    BufferDesc empty;
    EXPECT_EQ(f.device->CreateBuffer(empty, nullptr, b.Put()), Result::InvalidArg);

    BlendDesc bd;
    // The cast gets a raw number past the enum's type, so the refusal has to come from the check
    // in CreateBlendState. The sampler below does the same with an address mode.
    bd.renderTarget[0].srcBlend = static_cast<Blend>(12);
    Ref<BlendState> blend;
    EXPECT_EQ(f.device->CreateBlendState(bd, blend.Put()), Result::InvalidArg);
    SamplerDesc sd;
    sd.addressU = static_cast<TextureAddress>(9);
    Ref<SamplerState> sampler;
    EXPECT_EQ(f.device->CreateSamplerState(sd, sampler.Put()), Result::InvalidArg);
    QueryDesc occlusion{QueryType::Occlusion, 0};
    Ref<Query> query;
    // The query is well formed but not offered, hence Unsupported and not InvalidArg; callers can
    // tell a missing capability from a bad argument.
    EXPECT_EQ(f.device->CreateQuery(occlusion, query.Put()), Result::Unsupported);

    // An input layout must feed every input of its program.
    const InputElementDesc onlyPosition[] = {
        {"position", 0, Format::R32G32B32A32Float, 0, kAppendAligned, InputClassification::PerVertex, 0}};
    Ref<InputLayout> layout;
    EXPECT_EQ(GpuTestInputLayout(f.device.Get(), onlyPosition, 1, layout.Put()), Result::InvalidArg);
    const InputElementDesc appended[] = {
        {"position", 0, Format::R32G32B32A32Float, 0, kAppendAligned, InputClassification::PerVertex, 0},
        {"Color", 0, Format::R8G8B8A8Unorm, 0, kAppendAligned, InputClassification::PerVertex, 0}};
    ASSERT_EQ(GpuTestInputLayout(f.device.Get(), appended, 2, layout.Put()), Result::Ok);
    // The position takes four floats of 4 bytes, so the appended colour starts at byte 16.
    // GetElement returns the resolved offset, not the kAppendAligned marker.
    EXPECT_EQ(layout->GetElement(1).offset, 16u);
}

TEST(GpuDevice, FormatAndFeatureSupportAnswerForTheRenderer) {
    GpuFixture f(1, 1);
    uint32_t support = 0;
    ASSERT_EQ(f.device->CheckFormatSupport(Format::R8G8B8A8Unorm, &support), Result::Ok);
    EXPECT_TRUE(support & kFormatSupportTexture2D);
    EXPECT_TRUE(support & kFormatSupportRenderTarget);
    ASSERT_EQ(f.device->CheckFormatSupport(Format::Bc3Unorm, &support), Result::Ok);
    EXPECT_TRUE(support & kFormatSupportTexture2D);
    ASSERT_EQ(f.device->CheckFormatSupport(Format::D24UnormS8Uint, &support), Result::Ok);
    EXPECT_TRUE(support & kFormatSupportDepthStencil);
    // BC7 is offered exactly when the driver can hold it.
    Texture2DDesc bc7;
    bc7.width = bc7.height = 4;
    bc7.format = Format::Bc7Unorm;
    bc7.bindFlags = kBindShaderResource;
    Ref<Texture2D> bc7Texture;
    // Whether this succeeds depends on the machine's driver, so the test compares the two answers
    // with each other instead of with a fixed result.
    Result bc7Made = f.device->CreateTexture2D(bc7, nullptr, bc7Texture.Put());
    Result bc7Support = f.device->CheckFormatSupport(Format::Bc7Unorm, &support);
    EXPECT_EQ(bc7Support == Result::Ok, bc7Made == Result::Ok);
    // support still holds the depth format's flags from the check before, so for an unsupported
    // format the query has to write 0 as well as return a failure.
    EXPECT_EQ(support != 0, bc7Made == Result::Ok);
    FeatureDataThreading threading;
    ASSERT_EQ(f.device->CheckFeatureSupport(Feature::Threading, &threading, sizeof(threading)), Result::Ok);
    EXPECT_TRUE(threading.driverCommandLists);
}

TEST(GpuDevice, CompressedTexturesAreSampledDecoded) {
    GpuFixture f(4, 4);
    // One BC1 block: colour 0 pure red, colour 1 pure blue, indices 0 (left half) and 1 (right half).
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x50, 0x50};
    Texture2DDesc td;
    td.width = td.height = 4;
    td.format = Format::Bc1Unorm;
    td.bindFlags = kBindShaderResource;
    // The row pitch counts a row of blocks: a 4 x 4 BC1 texture is one block of 8 bytes, so the
    // pitch is 8.
    SubresourceData init{block, 8, 0};
    Ref<Texture2D> texture;
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(f.device->CreateTexture2D(td, &init, texture.Put()), Result::Ok);
    ASSERT_EQ(f.device->CreateShaderResourceView(texture.Get(), nullptr, srv.Put()), Result::Ok);
    f.DrawTextured(srv.Get());
    std::vector<uint32_t> pixels = f.ReadPixels();
    // ReadPixels packs red into the highest byte and alpha into the lowest, so this is opaque red
    // and 0x0000FFFF is opaque blue.
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    // Row 2, column 3 of the 4-pixel-wide target. Each index byte 0x50 holds, from its low bits
    // up, 0, 0, 1, 1, so columns 2 and 3 take the second colour.
    EXPECT_EQ(pixels[2 * 4 + 3], 0x0000FFFFu);
    // Rewriting the block changes what is sampled.
    const uint8_t blue[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    // A null box replaces the whole level. Both colours are now blue and all indices 0, so pixel
    // 0, red before, turns blue only if the new block is decoded again.
    f.context->UpdateSubresource(texture.Get(), 0, nullptr, blue, 8, 0);
    f.DrawTextured(srv.Get());
    EXPECT_EQ(f.ReadPixels()[0], 0x0000FFFFu);
}

TEST(GpuDevice, ShaderByteCodeMustNameARegisteredProgramOfItsStage) {
    GpuFixture f(1, 1);
    // Has to come first: the lookup below and the byte-code records refer to programs that this
    // call registers.
    ASSERT_TRUE(GpuTestRegisterPrograms());
    // An id is one program: the same record again is fine, a different one is refused.
    ASSERT_NE(FindShaderProgram(kGpuTestColorPs), nullptr);
    EXPECT_TRUE(RegisterShaderProgram(*FindShaderProgram(kGpuTestColorPs)));
    // Copies the registered record and swaps only the source text, so the id clashes with a
    // differing program and registration returns false.
    ShaderProgramSource other = *FindShaderProgram(kGpuTestColorPs);
    other.glsl = kEmbeddedTestConstantPs;
    EXPECT_FALSE(RegisterShaderProgram(other));

    struct Case {
        const char* what;
        ShaderByteCode code;
        // Kept apart from the record because the last case passes an intact record with a length
        // one byte too small.
        size_t length;
    };
    ShaderByteCode pixel = GpuTestByteCode(kGpuTestColorPs);
    ShaderByteCode vertex = GpuTestByteCode(kGpuTestColorVs);
    // This record and the next two start from a valid vertex record and spoil a single field each,
    // so every refusal tests one check.
    ShaderByteCode unknown = vertex;
    unknown.programId = 0x7E57FFFF;
    ShaderByteCode oldVersion = vertex;
    oldVersion.version = 0;
    ShaderByteCode notARecord = vertex;
    notARecord.magic = 0;
    const Case cases[] = {
        {"pixel program as vertex shader", pixel, sizeof(pixel)},
        {"unregistered id", unknown, sizeof(unknown)},
        {"other version", oldVersion, sizeof(oldVersion)},
        {"no program record", notARecord, sizeof(notARecord)},
        {"short byte code", vertex, sizeof(vertex) - 1},
    };
    for (const Case& c : cases) {
        Ref<VertexShader> vs;
        EXPECT_EQ(f.device->CreateVertexShader(&c.code, c.length, vs.Put()), Result::InvalidArg) << c.what;
        EXPECT_FALSE(vs) << c.what;
        Ref<InputLayout> layout;
        // An input layout is matched against a vertex program's inputs, so it has to refuse the
        // same records that the shader creation above refuses.
        EXPECT_EQ(f.device->CreateInputLayout(kGpuTestColorLayout, 2, &c.code, c.length, layout.Put()),
                  Result::InvalidArg)
            << c.what;
    }
    Ref<PixelShader> ps;
    // The stage check in the other direction: a valid vertex record offered as a pixel shader.
    EXPECT_EQ(f.device->CreatePixelShader(&vertex, sizeof(vertex), ps.Put()), Result::InvalidArg);
}

TEST(GpuDevice, ProgramThatDoesNotCompileFailsOnTheRenderThreadAndDrawsNothing) {
    // The identifier undefined is declared nowhere, so the GLSL compiler has to reject the source.
    static const char kBroken[] = "#version 330 core\nvoid main() { gl_FragColor = undefined; }\n";
    // Registration succeeds although the source is broken: it records the text without compiling
    // it, which leaves the error to be found later.
    ASSERT_TRUE(RegisterShaderProgram({0x7E570100, ShaderStage::Pixel, 1, "test-broken-ps", kBroken, 0, {}}));
    ShaderByteCode code{kShaderByteCodeMagic, ShaderStage::Pixel, 0x7E570100, 1};
    GpuFixture f(2, 2);
    // Made before the context has a thread: the program is checked at the first draw.
    Ref<PixelShader> early;
    ASSERT_EQ(f.device->CreatePixelShader(&code, sizeof(code), early.Put()), Result::Ok);
    // The first context work makes this thread the render thread, and the black it leaves is the
    // background that the failed draw must not alter.
    f.Clear(0, 0, 0, 1);
    f.context->PSSetShader(early.Get());
    const float red[] = {1, 0, 0, 1};
    // The long edge runs along x + y = 4 and the farthest pixel centre, (1.5, 1.5), sums to 3. The
    // triangle covers the whole 2 x 2 target, so a draw that went through would show in every
    // pixel.
    f.Draw({f.At(0, 0, red), f.At(4, 0, red), f.At(0, 4, red)});
    for (uint32_t p : f.ReadPixels())
        EXPECT_EQ(p, 0x000000FFu);
    // Now the render thread holds the context: creation compiles and refuses at once.
    Ref<PixelShader> late;
    // The same byte code was accepted before the context had a thread, so callers have to expect a
    // compile error either here or as a draw without effect.
    EXPECT_EQ(f.device->CreatePixelShader(&code, sizeof(code), late.Put()), Result::InvalidArg);
}

TEST(GpuDevice, ContextWorkFromAnotherThreadThanTheRenderThreadIsDropped) {
    GpuFixture f(2, 2);
    // Has to run before the second thread starts; otherwise that thread's clear could be the first
    // context work and claim the role.
    f.Clear(0, 0, 1, 1); // this thread is the render thread from here on
    std::thread other([&] {
        // Creation is fine anywhere; drawing and clearing belong to the render thread.
        Ref<Buffer> buffer;
        BufferDesc bd;
        bd.byteWidth = 64;
        bd.bindFlags = kBindVertexBuffer;
        EXPECT_EQ(f.device->CreateBuffer(bd, nullptr, buffer.Put()), Result::Ok);
        // Issues no error the caller could see; had it taken effect, the pixels read below would
        // be 0xFF0000FF, red, instead of blue.
        f.Clear(1, 0, 0, 1);
    });
    // The lambda captures the fixture by reference, and the pixels prove something only once the
    // other thread's clear has been tried, so the join comes before the read.
    other.join();
    for (uint32_t p : f.ReadPixels())
        EXPECT_EQ(p, 0x0000FFFFu);
}
