// Value types of the software graphics device: result codes, formats, flags and the
// description records that the device, contexts and swap chain take and return.
// Numeric codes match the ones the renderer and the application shell pass around.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Rediduduv::Platform::Gpu {

// Result of a device call; negative values are failures, 1 means "done, but not yet / nothing".
enum class Result : int32_t {
    Ok = 0,
    False = 1,
    Fail = -1,
    InvalidArg = -2,
    OutOfMemory = -3,
    NotFound = -4,
    MoreData = -5,
    InvalidCall = -6,
    Unsupported = -7,
};

inline bool Failed(Result r) {
    return static_cast<int32_t>(r) < 0;
}
inline bool Succeeded(Result r) {
    return static_cast<int32_t>(r) >= 0;
}
const char* ResultName(Result r);

// Pixel, vertex and index formats; values are the usual format numbers.
enum class Format : uint32_t {
    Unknown = 0,
    R32G32B32A32Float = 2,
    R32G32B32Float = 6,
    R16G16B16A16Typeless = 9,
    R32G32Float = 16,
    D32FloatS8X24Uint = 20,
    R8G8B8A8Typeless = 27,
    R8G8B8A8Unorm = 28,
    R8G8B8A8UnormSrgb = 29,
    R8G8B8A8Uint = 30,
    R16G16Unorm = 35,
    R16G16Uint = 36,
    R16G16Snorm = 37,
    R16G16Sint = 38,
    D32Float = 40,
    R32Float = 41,
    R32Uint = 42,
    D24UnormS8Uint = 45,
    R8G8Unorm = 49,
    D16Unorm = 55,
    R16Uint = 57,
    R8Unorm = 61,
    R8Uint = 62,
    A8Unorm = 65,
    Bc1Unorm = 71,
    Bc2Unorm = 74,
    Bc3Unorm = 77,
    B8G8R8A8Unorm = 87,
    B8G8R8X8Unorm = 88,
    Bc7Unorm = 98,
};

enum class FeatureLevel : uint32_t {
    Level9_1 = 0x9100,
    Level9_2 = 0x9200,
    Level9_3 = 0x9300,
    Level10_0 = 0xA000,
    Level10_1 = 0xA100,
    Level11_0 = 0xB000,
    Level11_1 = 0xB100,
};

enum class DriverType : uint32_t {
    Unknown = 0,
    Hardware = 1,
    Reference = 2,
    Null = 3,
    Software = 4,
    Warp = 5
};

// Device creation flags (kept and reported; the software device behaves the same either way).
enum : uint32_t {
    kCreateSingleThreaded = 0x1,
    kCreateDebug = 0x2,
    kCreateBgraSupport = 0x20,
};

enum class Usage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

enum : uint32_t {
    kBindVertexBuffer = 0x1,
    kBindIndexBuffer = 0x2,
    kBindConstantBuffer = 0x4,
    kBindShaderResource = 0x8,
    kBindRenderTarget = 0x20,
    kBindDepthStencil = 0x40,
};

enum : uint32_t { kCpuAccessWrite = 0x10000, kCpuAccessRead = 0x20000 };

enum : uint32_t { kMiscGenerateMips = 0x1 };

enum class MapType : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };

enum : uint32_t { kMapFlagDoNotWait = 0x100000 };

enum : uint32_t { kClearDepth = 0x1, kClearStencil = 0x2 };

enum class DeviceContextType : uint32_t { Immediate = 0, Deferred = 1 };

enum class PrimitiveTopology : uint32_t {
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

enum class Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
};

enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

enum : uint8_t {
    kColorWriteRed = 1,
    kColorWriteGreen = 2,
    kColorWriteBlue = 4,
    kColorWriteAlpha = 8,
    kColorWriteAll = 15
};

enum class Comparison : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class StencilOp : uint32_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

enum class DepthWriteMask : uint32_t { Zero = 0, All = 1 };

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };

enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };

// Sampler filters: bit 0 linear mip, bit 2 linear magnification, bit 4 linear minification.
enum class Filter : uint32_t {
    MinMagMipPoint = 0,
    MinMagPointMipLinear = 0x1,
    MinPointMagLinearMipPoint = 0x4,
    MinPointMagMipLinear = 0x5,
    MinLinearMagMipPoint = 0x10,
    MinLinearMagPointMipLinear = 0x11,
    MinMagLinearMipPoint = 0x14,
    MinMagMipLinear = 0x15,
    Anisotropic = 0x55,
};

enum class TextureAddress : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

enum class QueryType : uint32_t { Event = 0, Occlusion = 1 };

enum : uint32_t { kGetDataDoNotFlush = 0x1 };

enum class InputClassification : uint32_t { PerVertex = 0, PerInstance = 1 };

inline constexpr uint32_t kAppendAligned = 0xFFFFFFFFu;

enum class Feature : uint32_t { Threading = 0 };

// Bits of CheckFormatSupport.
enum : uint32_t {
    kFormatSupportBuffer = 0x1,
    kFormatSupportVertexBuffer = 0x2,
    kFormatSupportIndexBuffer = 0x4,
    kFormatSupportTexture2D = 0x20,
    kFormatSupportShaderSample = 0x100,
    kFormatSupportMipMap = 0x1000,
    kFormatSupportMipAutogen = 0x2000,
    kFormatSupportRenderTarget = 0x4000,
    kFormatSupportBlendable = 0x8000,
    kFormatSupportDepthStencil = 0x10000,
    kFormatSupportCpuLockable = 0x20000,
    kFormatSupportDisplay = 0x80000,
};

// Swap chain usage, swap effect, window association.
enum : uint32_t { kUsageShaderInput = 0x10, kUsageRenderTargetOutput = 0x20 };
enum class SwapEffect : uint32_t { Discard = 0, Sequential = 1 };
enum : uint32_t { kWindowAssociationNoWindowChanges = 0x1, kWindowAssociationNoAltEnter = 0x2 };
enum : uint32_t { kEnumModesInterlaced = 0x1, kEnumModesScaling = 0x2 };

struct SampleDesc {
    uint32_t count = 1;
    uint32_t quality = 0;
};

struct SubresourceData {
    const void* sysMem = nullptr;
    uint32_t sysMemPitch = 0;
    uint32_t sysMemSlicePitch = 0;
};

struct MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

struct Box {
    uint32_t left = 0, top = 0, front = 0;
    uint32_t right = 0, bottom = 0, back = 1;
};

struct BufferDesc {
    uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
    uint32_t structureByteStride = 0;
};

struct Texture2DDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1; // 0 asks for the full chain
    uint32_t arraySize = 1;
    Format format = Format::Unknown;
    SampleDesc sampleDesc;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct ShaderResourceViewDesc {
    Format format = Format::Unknown;
    uint32_t mostDetailedMip = 0;
    uint32_t mipLevels = 0xFFFFFFFFu; // all levels from mostDetailedMip
};

struct RenderTargetViewDesc {
    Format format = Format::Unknown;
    uint32_t mipSlice = 0;
    uint32_t arraySlice = 0;
};

struct DepthStencilViewDesc {
    Format format = Format::Unknown;
    uint32_t mipSlice = 0;
    uint32_t arraySlice = 0;
};

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    uint8_t renderTargetWriteMask = kColorWriteAll;
};

struct BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    RenderTargetBlendDesc renderTarget[8];
};

struct DepthStencilOpDesc {
    StencilOp stencilFailOp = StencilOp::Keep;
    StencilOp stencilDepthFailOp = StencilOp::Keep;
    StencilOp stencilPassOp = StencilOp::Keep;
    Comparison stencilFunc = Comparison::Always;
};

struct DepthStencilDesc {
    bool depthEnable = true;
    DepthWriteMask depthWriteMask = DepthWriteMask::All;
    Comparison depthFunc = Comparison::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    DepthStencilOpDesc frontFace;
    DepthStencilOpDesc backFace;
};

struct RasterizerDesc {
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

struct SamplerDesc {
    Filter filter = Filter::MinMagMipLinear;
    TextureAddress addressU = TextureAddress::Clamp;
    TextureAddress addressV = TextureAddress::Clamp;
    TextureAddress addressW = TextureAddress::Clamp;
    float mipLodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    Comparison comparisonFunc = Comparison::Never;
    float borderColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float minLod = -3.402823466e+38f;
    float maxLod = 3.402823466e+38f;
};

struct InputElementDesc {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = kAppendAligned;
    InputClassification inputSlotClass = InputClassification::PerVertex;
    uint32_t instanceDataStepRate = 0;
};

struct Viewport {
    float topLeftX = 0.0f;
    float topLeftY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct QueryDesc {
    QueryType query = QueryType::Event;
    uint32_t miscFlags = 0;
};

struct FeatureDataThreading {
    bool driverConcurrentCreates = false;
    bool driverCommandLists = false;
};

struct Rational {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

struct ModeDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    Rational refreshRate;
    Format format = Format::Unknown;
    uint32_t scanlineOrdering = 0;
    uint32_t scaling = 0;
};

// What went from resources' bytes into the driver's copies (for tests and benchmarks).
struct UploadStats {
    uint64_t bufferStores = 0;   // buffer stores made (glBufferData: the driver allocates)
    uint64_t bufferBytes = 0;    // bytes sent into buffers
    uint64_t textureUploads = 0; // texture uploads (a level, or rows of one)
    uint64_t textureBytes = 0;   // bytes sent into textures
    uint64_t textureStores = 0;  // texture stores made (glTexImage: the driver allocates)
    uint64_t readBackBytes = 0;  // bytes read back from textures for the CPU
};

// What the rasteriser did, counted while Device::SetPixelCounting is on (for tests and
// benchmarks: the counts come from the driver's occlusion queries, which wait for the GPU).
struct PixelCounts {
    uint64_t shaded = 0;    // pixels the draws wrote (every draw's fragments that passed)
    uint64_t blended = 0;   // of those, pixels of draws with blending on (each reads its target)
    uint64_t cleared = 0;   // pixels of colour clears
    uint64_t triangles = 0; // triangles drawn (instances counted)
    uint64_t draws = 0;
};

// What the host asked of the device, counted as the immediate context runs it (a deferred
// context's calls count when its command list runs). Always on: Device::TakeDeviceCounts reads
// them and starts again from zero. A change counts once per draw it precedes, whatever number of
// calls made it; setting what is already bound is no change.
struct DeviceCounts {
    uint64_t draws = 0;
    uint64_t instances = 0;      // instances drawn (a draw without instances counts one)
    uint64_t triangles = 0;      // triangles drawn (instances counted)
    uint64_t passes = 0;         // runs of draws and colour clears into one set of colour targets
    uint64_t colorClears = 0;    // colour clears, and their pixels
    uint64_t clearedPixels = 0;
    uint64_t depthClears = 0;    // depth and stencil clears (the window's at the swap among them)
    uint64_t programChanges = 0; // draws with another program pair than the draw before
    uint64_t stateChanges = 0;   // draws with other fixed-function state (blend, depth and stencil,
                                 // rasterizer, viewport, scissor, input layout, topology)
    uint64_t textureChanges = 0; // draws with other textures or samplers bound
    uint64_t bufferChanges = 0;  // draws with other vertex, index or constant buffers bound
    uint64_t bufferUploads = 0;  // buffer contents sent to the driver, and their bytes
    uint64_t bufferBytes = 0;
    uint64_t textureUploads = 0; // texture contents sent to the driver, and their bytes
    uint64_t textureBytes = 0;
    uint64_t copies = 0;         // copies between resources, and read-backs
    uint64_t presents = 0;

    static constexpr size_t kCount = 17;
    // The counts in a fixed order, and their names in that order (for tables and sums).
    std::array<uint64_t, kCount> Values() const {
        return {draws,          instances,      triangles,     passes,        colorClears,   clearedPixels,
                depthClears,    programChanges, stateChanges,  textureChanges, bufferChanges, bufferUploads,
                bufferBytes,    textureUploads, textureBytes,  copies,         presents};
    }
    static constexpr const char* kNames[kCount] = {
        "draws",          "instances",      "triangles",    "passes",          "color_clears",
        "cleared_pixels", "depth_clears",   "program_changes", "state_changes", "texture_changes",
        "buffer_changes", "buffer_uploads", "buffer_bytes", "texture_uploads", "texture_bytes",
        "copies",         "presents"};
    DeviceCounts& operator+=(const DeviceCounts& o) {
        draws += o.draws, instances += o.instances, triangles += o.triangles, passes += o.passes;
        colorClears += o.colorClears, clearedPixels += o.clearedPixels, depthClears += o.depthClears;
        programChanges += o.programChanges, stateChanges += o.stateChanges;
        textureChanges += o.textureChanges, bufferChanges += o.bufferChanges;
        bufferUploads += o.bufferUploads, bufferBytes += o.bufferBytes;
        textureUploads += o.textureUploads, textureBytes += o.textureBytes;
        copies += o.copies, presents += o.presents;
        return *this;
    }
};

} // namespace Rediduduv::Platform::Gpu
