// Device creation, object creation calls and capability queries.
#include "platform/gpu/Device.h"

#include <new>

#include "platform/gpu/CallLog.h"
#include "platform/gpu/DeviceContext.h"
#include "platform/gpu/Factory.h"
#include "platform/gpu/GpuLog.h"
#include "platform/gpu/Query.h"
#include "platform/gpu/gl/GlEngine.h"
#include "platform/gpu/pipeline/InputLayout.h"
#include "platform/gpu/pipeline/PipelineStates.h"
#include "platform/gpu/resource/FormatInfo.h"
#include "platform/gpu/resource/Resource.h"
#include "platform/gpu/resource/ResourceViews.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// Creates the graphics device and answers its creation and capability calls. CreateDevice settles
// the driver type and feature level, starts the OpenGL engine and passes it to the Device
// constructor, which makes the immediate context. The creation methods trace the call, return Fail
// when the log has a failure planned, and then leave most checks to the Create function of the
// class concerned. The engine is asked first where the driver matters, as for texture formats and
// shader programs.
const FeatureLevel kDeviceDefaultLevels[] = {FeatureLevel::Level11_0, FeatureLevel::Level10_1,
                                             FeatureLevel::Level10_0, FeatureLevel::Level9_3,
                                             FeatureLevel::Level9_2,  FeatureLevel::Level9_1};

// Values cast from plain integers can match no case and fall through to false. With no default
// case, a compiler can warn when a new level is missing here.
bool DeviceKnownLevel(FeatureLevel level) {
    switch (level) {
    case FeatureLevel::Level9_1:
    case FeatureLevel::Level9_2:
    case FeatureLevel::Level9_3:
    case FeatureLevel::Level10_0:
    case FeatureLevel::Level10_1:
    case FeatureLevel::Level11_0:
    case FeatureLevel::Level11_1:
        return true;
    }
    return false;
}
} // namespace

Result CreateDevice(Adapter* adapter, DriverType driverType, uint32_t flags, const FeatureLevel* levels,
                    uint32_t levelCount, Device** device, FeatureLevel* chosenLevel,
                    DeviceContext** immediateContext) {
    // A planned failure returns before the out pointers are cleared, so they keep their old
    // values. A null level list is logged as 0 levels although the default list is used for it.
    if (TraceCall(0, "CreateDevice", "%s, %u, 0x%x, %u levels", adapter ? "adapter" : "none",
                  static_cast<uint32_t>(driverType), flags, levels ? levelCount : 0))
        return Result::Fail;
    if (device)
        *device = nullptr;
    if (immediateContext)
        *immediateContext = nullptr;
    // An explicit adapter takes the unknown driver type; no adapter needs a real one.
    if ((adapter && driverType != DriverType::Unknown) || (!adapter && driverType == DriverType::Unknown) ||
        driverType == DriverType::Null) {
        Log("CreateDevice: driver type %u does not fit %s adapter", static_cast<uint32_t>(driverType),
            adapter ? "an explicit" : "no");
        return Result::InvalidArg;
    }
    // With a null list the caller's levelCount is ignored. A list that is given but empty is
    // refused below.
    if (!levels) {
        levels = kDeviceDefaultLevels;
        levelCount = sizeof(kDeviceDefaultLevels) / sizeof(kDeviceDefaultLevels[0]);
    }
    if (levelCount == 0)
        return Result::InvalidArg;
    FeatureLevel max = GetDisplayConfig().maxFeatureLevel;
    FeatureLevel chosen{};
    bool found = false;
    for (uint32_t i = 0; i < levelCount; ++i) {
        if (!DeviceKnownLevel(levels[i]))
            return Result::InvalidArg;
        // The caller's order decides, not the highest level: 10_0 listed before 11_0 gives 10_0
        // when both are allowed. The loop goes on after a match, so an unknown level later in the
        // list still fails the call.
        if (!found && static_cast<uint32_t>(levels[i]) <= static_cast<uint32_t>(max)) {
            chosen = levels[i];
            found = true;
        }
    }
    if (!found) {
        Log("CreateDevice: no requested feature level is supported");
        return Result::Unsupported;
    }
    if (chosenLevel)
        *chosenLevel = chosen;
    // With nowhere to put a device or context, the call only asks which level would be chosen.
    // That is already stored, so it ends before OpenGL is started.
    if (!device && !immediateContext)
        return Result::False;

    std::string why;
    // Hardware, Reference and an explicit adapter all leave this false.
    bool software = driverType == DriverType::Warp || driverType == DriverType::Software;
    std::unique_ptr<GlEngine> engine = GlEngine::Create(software, &why);
    if (!engine) {
        Log("CreateDevice: no OpenGL device: %s", why.c_str());
        return Result::Unsupported;
    }
    Ref<Adapter> owner;
    if (adapter) {
        owner.Set(adapter);
    } else {
        // Adopt takes over the count that the new adapter came with. The device adds its own count
        // in its constructor, so the adapter outlives this local holder.
        owner = Ref<Adapter>::Adopt(Device::MakeSoftwareAdapter());
        if (!owner)
            return Result::OutOfMemory;
    }
    Device* created = new (std::nothrow) Device(owner.Get(), chosen, flags, std::move(engine));
    // A constructor cannot return a result, so a context that could not be allocated shows up as a
    // null immediate_. Releasing the device then also frees the engine and its adapter count.
    if (!created || !created->immediate_) {
        if (created)
            created->Release();
        return Result::OutOfMemory;
    }
    // The context shares the device's count, so it must be handed out before the creation count is
    // dropped below. A caller that asks only for the context then still keeps the device alive.
    // With a log installed, this adds a GetImmediateContext entry after the CreateDevice one.
    if (immediateContext)
        created->GetImmediateContext(immediateContext);
    if (device)
        *device = created;
    else
        created->Release();
    return Result::Ok;
}

Adapter* Device::MakeSoftwareAdapter() {
    // The device still answers with an adapter when asked for its parent.
    Factory* factory = new (std::nothrow) Factory();
    if (!factory)
        return nullptr;
    Adapter* adapter = new (std::nothrow) Adapter(factory, 0);
    // Given up whether or not the adapter was made, so a failed allocation leaves no factory
    // behind.
    factory->Release();
    return adapter;
}

Device::Device(Adapter* adapter, FeatureLevel level, uint32_t flags, std::unique_ptr<GlEngine> engine)
    : adapter_(adapter), featureLevel_(level), creationFlags_(flags), engine_(std::move(engine)) {
    // This count belongs to the device and is returned in the destructor.
    adapter_->AddRef();
    immediate_ = new (std::nothrow) DeviceContext(this, false);
}

Device::~Device() {
    // The context goes first, while the engine still exists. The explicit reset matters as well:
    // members are destroyed after this body, so without it the engine would outlast the device's
    // count on the adapter.
    if (immediate_)
        immediate_->DestroyImmediate();
    engine_.reset();
    adapter_->Release();
}

void Device::ReleaseThread() {
    engine_->Context().Release();
}

const char* Device::RendererName() const {
    return engine_->Context().RendererName().c_str();
}

void Device::GetImmediateContext(DeviceContext** out) {
    // There is no result to report, so the answer is dropped, but a failure planned for this name
    // is still used up.
    TraceCall(Id(), "GetImmediateContext");
    HandOut(immediate_, out);
}

Result Device::CreateDeferredContext(uint32_t flags, DeviceContext** out) {
    if (TraceCall(Id(), "CreateDeferredContext", "%u", flags))
        return Result::Fail;
    if (!out)
        return Result::InvalidArg;
    // The second argument marks the context as deferred; the constructor passes false for the
    // immediate one. The new object's first count goes to the caller.
    auto* context = new (std::nothrow) DeviceContext(this, true);
    if (!context)
        return Result::OutOfMemory;
    *out = context;
    return Result::Ok;
}

// Tracing comes before any check, so the log also holds calls that Buffer::Create turns down.
Result Device::CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** out) {
    if (TraceCall(Id(), "CreateBuffer", "%u bytes, usage %u, bind 0x%x, cpu 0x%x", desc.byteWidth,
                  static_cast<uint32_t>(desc.usage), desc.bindFlags, desc.cpuAccessFlags))
        return Result::Fail;
    return Buffer::Create(desc, initial, out);
}

Result Device::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, Texture2D** out) {
    if (TraceCall(Id(), "CreateTexture2D", "%ux%u, %u levels, %s, usage %u, bind 0x%x, cpu 0x%x", desc.width,
                  desc.height, desc.mipLevels, FormatName(desc.format), static_cast<uint32_t>(desc.usage),
                  desc.bindFlags, desc.cpuAccessFlags))
        return Result::Fail;
    // Texture2D::Create is not given the engine, so what the driver can do has to be checked here.
    if (!engine_->SupportsTextureFormat(desc.format)) {
        Log("CreateTexture2D: %s is not available on this OpenGL driver", FormatName(desc.format));
        return Result::InvalidArg;
    }
    return Texture2D::Create(desc, initial, out);
}

Result Device::CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc,
                                        ShaderResourceView** out) {
    // A null resource is logged as #0 and passed on, which leaves the decision about it to the
    // view's Create.
    if (TraceCall(Id(), "CreateShaderResourceView", "#%u, %s", resource ? resource->Id() : 0,
                  desc ? "desc" : "default"))
        return Result::Fail;
    return ShaderResourceView::Create(resource, desc, out);
}

Result Device::CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc,
                                      RenderTargetView** out) {
    if (TraceCall(Id(), "CreateRenderTargetView", "#%u, %s", resource ? resource->Id() : 0,
                  desc ? "desc" : "default"))
        return Result::Fail;
    return RenderTargetView::Create(resource, desc, out);
}

Result Device::CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                      DepthStencilView** out) {
    if (TraceCall(Id(), "CreateDepthStencilView", "#%u, %s", resource ? resource->Id() : 0,
                  desc ? "desc" : "default"))
        return Result::Fail;
    return DepthStencilView::Create(resource, desc, out);
}

Result Device::CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* signature,
                                 size_t signatureLength, InputLayout** out) {
    // Resolved before the trace so that the log can name the program. Byte code that resolves to
    // nothing is logged as "none" and then refused; a planned failure takes precedence over that.
    const ShaderProgramSource* program =
        ResolveShaderByteCode(signature, signatureLength, ShaderStage::Vertex, "CreateInputLayout");
    if (TraceCall(Id(), "CreateInputLayout", "%u elements, %s", count, program ? program->name : "none"))
        return Result::Fail;
    if (!program)
        return Result::InvalidArg;
    return InputLayout::Create(elements, count, program, out);
}

Result Device::CreateVertexShader(const void* byteCode, size_t length, VertexShader** out) {
    // As in CreateInputLayout, this runs before the trace because the log entry needs the
    // program's name.
    const ShaderProgramSource* program =
        ResolveShaderByteCode(byteCode, length, ShaderStage::Vertex, "CreateVertexShader");
    if (TraceCall(Id(), "CreateVertexShader", "%s", program ? program->name : "none"))
        return Result::Fail;
    if (!program)
        return Result::InvalidArg;
    // On the render thread a program that does not compile fails here; elsewhere at first draw.
    if (engine_->IsCurrentHere() && !engine_->CompileProgram(program))
        return Result::InvalidArg;
    return VertexShader::Create(program, out);
}

Result Device::CreatePixelShader(const void* byteCode, size_t length, PixelShader** out) {
    const ShaderProgramSource* program =
        ResolveShaderByteCode(byteCode, length, ShaderStage::Pixel, "CreatePixelShader");
    if (TraceCall(Id(), "CreatePixelShader", "%s", program ? program->name : "none"))
        return Result::Fail;
    if (!program)
        return Result::InvalidArg;
    // The order of the two tests matters: compiling needs the OpenGL context, so it is skipped on
    // a thread that does not hold it. Ok from such a thread does not mean the program compiles.
    if (engine_->IsCurrentHere() && !engine_->CompileProgram(program))
        return Result::InvalidArg;
    return PixelShader::Create(program, out);
}

Result Device::CreateBlendState(const BlendDesc& desc, BlendState** out) {
    // The log shows the blend switch of target 0 alone, while the whole description goes to
    // Create.
    if (TraceCall(Id(), "CreateBlendState", "%s", desc.renderTarget[0].blendEnable ? "blend" : "no blend"))
        return Result::Fail;
    return BlendState::Create(desc, out);
}

Result Device::CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** out) {
    if (TraceCall(Id(), "CreateDepthStencilState", "depth %d, stencil %d", desc.depthEnable,
                  desc.stencilEnable))
        return Result::Fail;
    return DepthStencilState::Create(desc, out);
}

Result Device::CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** out) {
    if (TraceCall(Id(), "CreateRasterizerState", "fill %u, cull %u", static_cast<uint32_t>(desc.fillMode),
                  static_cast<uint32_t>(desc.cullMode)))
        return Result::Fail;
    return RasterizerState::Create(desc, out);
}

Result Device::CreateSamplerState(const SamplerDesc& desc, SamplerState** out) {
    // Samplers that differ only in addressV, for example, look the same in the log, which shows
    // just the filter and addressU.
    if (TraceCall(Id(), "CreateSamplerState", "filter 0x%x, address %u", static_cast<uint32_t>(desc.filter),
                  static_cast<uint32_t>(desc.addressU)))
        return Result::Fail;
    return SamplerState::Create(desc, out);
}

Result Device::CreateQuery(const QueryDesc& desc, Query** out) {
    if (TraceCall(Id(), "CreateQuery", "%u", static_cast<uint32_t>(desc.query)))
        return Result::Fail;
    return Query::Create(desc, out);
}

Result Device::CheckFormatSupport(Format format, uint32_t* support) const {
    if (TraceCall(Id(), "CheckFormatSupport", "%s", FormatName(format)))
        return Result::Fail;
    if (!support)
        return Result::InvalidArg;
    const FormatInfo* info = FindFormatInfo(format);
    // The driver's answer can withdraw only block-compressed formats; other formats are answered
    // from the format table alone. A withdrawn format then looks like an unknown one: support 0
    // and Fail.
    if (info && !engine_->SupportsTextureFormat(format) && IsBlockCompressedClass(info->cls))
        info = nullptr;
    *support = info ? info->support : 0;
    return info ? Result::Ok : Result::Fail;
}

Result Device::CheckFeatureSupport(Feature feature, void* data, uint32_t size) const {
    if (TraceCall(Id(), "CheckFeatureSupport", "%u", static_cast<uint32_t>(feature)))
        return Result::Fail;
    // Threading is the one feature answered. The size must match exactly, which keeps the write
    // below within the record the caller described.
    if (feature == Feature::Threading && data && size == sizeof(FeatureDataThreading)) {
        // Command lists are native here, so updates recorded with a box need no source adjustment.
        FeatureDataThreading threading{true, true};
        *static_cast<FeatureDataThreading*>(data) = threading;
        return Result::Ok;
    }
    return Result::InvalidArg;
}

Result Device::QueryDxgiDevice(DxgiDevice** out) {
    if (TraceCall(Id(), "QueryDxgiDevice"))
        return Result::Fail;
    if (!out)
        return Result::InvalidArg;
    // Each call makes a new object, so asking twice gives two, and the caller owns the count of
    // each.
    auto* dxgi = new (std::nothrow) DxgiDevice(adapter_);
    if (!dxgi)
        return Result::OutOfMemory;
    *out = dxgi;
    return Result::Ok;
}

UploadStats Device::GetUploadStats() const {
    // Without an engine the answer is a value-initialised record, so callers need no check of
    // their own.
    return engine_ ? engine_->Uploads() : UploadStats{};
}

void Device::SetPixelCounting(bool on) {
    if (engine_)
        engine_->SetPixelCounting(on);
}

PixelCounts Device::TakePixelCounts() {
    return engine_ ? engine_->TakePixelCounts() : PixelCounts{};
}

PixelCounts Device::PixelCountsSoFar() {
    // Unlike TakePixelCounts, this leaves the running counts as they are, so it can be read
    // between two takes.
    return engine_ ? engine_->PixelCountsSoFar() : PixelCounts{};
}

DeviceCounts Device::TakeDeviceCounts() {
    return engine_ ? engine_->TakeCounts() : DeviceCounts{};
}

} // namespace Rediduduv::Platform::Gpu
