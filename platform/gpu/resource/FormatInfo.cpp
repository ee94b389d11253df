// The format table and the vertex element decoders.
#include "platform/gpu/resource/FormatInfo.h"

#include <cstring>

namespace Rediduduv::Platform::Gpu {

namespace {

// Describes each supported format in one table and widens vertex data of many layouts to four
// floats. Input layout creation looks up a format here and stores its size and decoder, so a row
// without a decoder cannot be a vertex element. Decoders fill components the format lacks with 0,
// 0 and 1 for y, z and w. They read exactly the bytes of one element and do no bounds checks, so
// the caller must guarantee that those bytes exist. The table is constant, which lets lookups
// return pointers into it without locking.
void FormatDecodeFloat4(const uint8_t* s, float o[4]) {
    std::memcpy(o, s, 16);
}
// The missing w becomes 1, so a three-float position can be multiplied by a 4x4 matrix as a point.
void FormatDecodeFloat3(const uint8_t* s, float o[4]) {
    std::memcpy(o, s, 12);
    o[3] = 1.0f;
}
void FormatDecodeFloat2(const uint8_t* s, float o[4]) {
    std::memcpy(o, s, 8);
    o[2] = 0.0f;
    o[3] = 1.0f;
}
void FormatDecodeFloat1(const uint8_t* s, float o[4]) {
    std::memcpy(o, s, 4);
    o[1] = o[2] = 0.0f;
    o[3] = 1.0f;
}
// Maps 0 to 0.0 and 255 to 1.0; a byte of 128 gives about 0.502.
void FormatDecodeUnorm4(const uint8_t* s, float o[4]) {
    for (int i = 0; i < 4; ++i)
        o[i] = s[i] * (1.0f / 255.0f);
}
// Memory order is blue, green, red, alpha, so bytes 0 and 2 change places to give the shader red
// first. Bytes 255, 0, 0, 255 come out as opaque blue.
void FormatDecodeBgra(const uint8_t* s, float o[4]) {
    o[0] = s[2] * (1.0f / 255.0f);
    o[1] = s[1] * (1.0f / 255.0f);
    o[2] = s[0] * (1.0f / 255.0f);
    o[3] = s[3] * (1.0f / 255.0f);
}
// Keeps the integer value instead of scaling it: a byte of 200 arrives as 200.0, which suits
// indices held in a vertex.
void FormatDecodeUint4(const uint8_t* s, float o[4]) {
    for (int i = 0; i < 4; ++i)
        o[i] = static_cast<float>(s[i]);
}
void FormatDecodeUint1(const uint8_t* s, float o[4]) {
    o[0] = static_cast<float>(s[0]);
    o[1] = o[2] = 0.0f;
    o[3] = 1.0f;
}
void FormatDecodeUnorm1(const uint8_t* s, float o[4]) {
    o[0] = s[0] * (1.0f / 255.0f);
    o[1] = o[2] = 0.0f;
    o[3] = 1.0f;
}
void FormatDecodeUnorm2(const uint8_t* s, float o[4]) {
    o[0] = s[0] * (1.0f / 255.0f);
    o[1] = s[1] * (1.0f / 255.0f);
    o[2] = 0.0f;
    o[3] = 1.0f;
}
// The copy into a local array permits vertex data at odd addresses, where reading through a
// uint16_t pointer would be undefined.
void FormatDecodeRg16Unorm(const uint8_t* s, float o[4]) {
    uint16_t v[2];
    std::memcpy(v, s, 4);
    o[0] = v[0] * (1.0f / 65535.0f);
    o[1] = v[1] * (1.0f / 65535.0f);
    o[2] = 0.0f;
    o[3] = 1.0f;
}
void FormatDecodeRg16Uint(const uint8_t* s, float o[4]) {
    uint16_t v[2];
    std::memcpy(v, s, 4);
    o[0] = v[0];
    o[1] = v[1];
    o[2] = 0.0f;
    o[3] = 1.0f;
}
void FormatDecodeRg16Snorm(const uint8_t* s, float o[4]) {
    int16_t v[2];
    std::memcpy(v, s, 4);
    // A signed 16-bit value has one more negative step than positive ones. Both -32768 and -32767
    // become exactly -1, while 32767 becomes 1 and 0 stays 0.
    o[0] = v[0] <= -32767 ? -1.0f : v[0] * (1.0f / 32767.0f);
    o[1] = v[1] <= -32767 ? -1.0f : v[1] * (1.0f / 32767.0f);
    o[2] = 0.0f;
    o[3] = 1.0f;
}
void FormatDecodeRg16Sint(const uint8_t* s, float o[4]) {
    int16_t v[2];
    std::memcpy(v, s, 4);
    o[0] = v[0];
    o[1] = v[1];
    o[2] = 0.0f;
    o[3] = 1.0f;
}
// A float holds every integer exactly only up to 16777216, so larger values may be rounded:
// 16777217 arrives as 16777216.
void FormatDecodeUint32(const uint8_t* s, float o[4]) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    o[0] = static_cast<float>(v);
    o[1] = o[2] = 0.0f;
    o[3] = 1.0f;
}

// Shorthand for support flags that occur together in the table; a row combines them with | and
// adds single flags where needed.
constexpr uint32_t kFormatTex = kFormatSupportTexture2D | kFormatSupportMipMap | kFormatSupportCpuLockable;
constexpr uint32_t kFormatSample = kFormatSupportShaderSample;
constexpr uint32_t kFormatTarget =
    kFormatSupportRenderTarget | kFormatSupportBlendable | kFormatSupportMipAutogen;
constexpr uint32_t kFormatVb = kFormatSupportVertexBuffer | kFormatSupportBuffer;
// Does not build on kFormatTex, so depth formats report neither mip map nor CPU lock support.
constexpr uint32_t kFormatDepth = kFormatSupportTexture2D | kFormatSupportDepthStencil;

// Size is in bytes per block, followed by the block's edge in texels: 1 for plain formats, 4 for
// the BC ones. An 8x8 BC1 image is thus 2x2 blocks of 8 bytes, 32 in all. Rows with kFormatVb have
// a decoder and the others have null; keep the two in step when adding a format, because
// InputLayout::Create tests the decoder and not the flag. The typeless row is the only one whose
// second format differs from its own.
const FormatInfo kGpuFormatTable[] = {
    {Format::R32G32B32A32Float, "R32G32B32A32_FLOAT", 16, 1, FormatClass::Float4,
     kFormatTex | kFormatSample | kFormatVb, Format::R32G32B32A32Float, FormatDecodeFloat4},
    {Format::R32G32B32Float, "R32G32B32_FLOAT", 12, 1, FormatClass::Float3, kFormatVb, Format::R32G32B32Float,
     FormatDecodeFloat3},
    {Format::R32G32Float, "R32G32_FLOAT", 8, 1, FormatClass::Float2, kFormatTex | kFormatSample | kFormatVb,
     Format::R32G32Float, FormatDecodeFloat2},
    {Format::D32FloatS8X24Uint, "D32_FLOAT_S8X24_UINT", 8, 1, FormatClass::D32FS8, kFormatDepth,
     Format::D32FloatS8X24Uint, nullptr},
    {Format::R8G8B8A8Typeless, "R8G8B8A8_TYPELESS", 4, 1, FormatClass::Rgba8, kFormatTex,
     Format::R8G8B8A8Unorm, nullptr},
    {Format::R8G8B8A8Unorm, "R8G8B8A8_UNORM", 4, 1, FormatClass::Rgba8,
     kFormatTex | kFormatSample | kFormatTarget | kFormatVb | kFormatSupportDisplay, Format::R8G8B8A8Unorm,
     FormatDecodeUnorm4},
    {Format::R8G8B8A8UnormSrgb, "R8G8B8A8_UNORM_SRGB", 4, 1, FormatClass::Rgba8,
     kFormatTex | kFormatSample | kFormatTarget, Format::R8G8B8A8UnormSrgb, nullptr},
    {Format::R8G8B8A8Uint, "R8G8B8A8_UINT", 4, 1, FormatClass::Rgba8, kFormatTex | kFormatVb,
     Format::R8G8B8A8Uint, FormatDecodeUint4},
    {Format::R16G16Unorm, "R16G16_UNORM", 4, 1, FormatClass::Rg16, kFormatVb, Format::R16G16Unorm,
     FormatDecodeRg16Unorm},
    {Format::R16G16Uint, "R16G16_UINT", 4, 1, FormatClass::Rg16, kFormatVb, Format::R16G16Uint,
     FormatDecodeRg16Uint},
    {Format::R16G16Snorm, "R16G16_SNORM", 4, 1, FormatClass::Rg16, kFormatVb, Format::R16G16Snorm,
     FormatDecodeRg16Snorm},
    {Format::R16G16Sint, "R16G16_SINT", 4, 1, FormatClass::Rg16, kFormatVb, Format::R16G16Sint,
     FormatDecodeRg16Sint},
    {Format::D32Float, "D32_FLOAT", 4, 1, FormatClass::D32F, kFormatDepth, Format::D32Float, nullptr},
    {Format::R32Float, "R32_FLOAT", 4, 1, FormatClass::Float1, kFormatTex | kFormatSample | kFormatVb,
     Format::R32Float, FormatDecodeFloat1},
    {Format::R32Uint, "R32_UINT", 4, 1, FormatClass::Uint32, kFormatSupportIndexBuffer | kFormatVb,
     Format::R32Uint, FormatDecodeUint32},
    {Format::D24UnormS8Uint, "D24_UNORM_S8_UINT", 4, 1, FormatClass::D24S8, kFormatDepth,
     Format::D24UnormS8Uint, nullptr},
    {Format::R8G8Unorm, "R8G8_UNORM", 2, 1, FormatClass::Rg8, kFormatTex | kFormatSample | kFormatVb,
     Format::R8G8Unorm, FormatDecodeUnorm2},
    {Format::D16Unorm, "D16_UNORM", 2, 1, FormatClass::D16, kFormatDepth, Format::D16Unorm, nullptr},
    {Format::R16Uint, "R16_UINT", 2, 1, FormatClass::Uint16, kFormatSupportIndexBuffer, Format::R16Uint,
     nullptr},
    {Format::R8Unorm, "R8_UNORM", 1, 1, FormatClass::R8,
     kFormatTex | kFormatSample | kFormatVb | kFormatSupportMipAutogen, Format::R8Unorm, FormatDecodeUnorm1},
    {Format::R8Uint, "R8_UINT", 1, 1, FormatClass::R8, kFormatTex | kFormatVb, Format::R8Uint,
     FormatDecodeUint1},
    {Format::A8Unorm, "A8_UNORM", 1, 1, FormatClass::A8, kFormatTex | kFormatSample, Format::A8Unorm,
     nullptr},
    {Format::Bc1Unorm, "BC1_UNORM", 8, 4, FormatClass::Bc1, kFormatTex | kFormatSample, Format::Bc1Unorm,
     nullptr},
    {Format::Bc2Unorm, "BC2_UNORM", 16, 4, FormatClass::Bc2, kFormatTex | kFormatSample, Format::Bc2Unorm,
     nullptr},
    {Format::Bc3Unorm, "BC3_UNORM", 16, 4, FormatClass::Bc3, kFormatTex | kFormatSample, Format::Bc3Unorm,
     nullptr},
    {Format::Bc7Unorm, "BC7_UNORM", 16, 4, FormatClass::Bc7, kFormatTex | kFormatSample, Format::Bc7Unorm,
     nullptr},
    {Format::B8G8R8A8Unorm, "B8G8R8A8_UNORM", 4, 1, FormatClass::Bgra8,
     kFormatTex | kFormatSample | kFormatTarget | kFormatVb | kFormatSupportDisplay, Format::B8G8R8A8Unorm,
     FormatDecodeBgra},
    {Format::B8G8R8X8Unorm, "B8G8R8X8_UNORM", 4, 1, FormatClass::Bgrx8,
     kFormatTex | kFormatSample | kFormatTarget, Format::B8G8R8X8Unorm, nullptr},
};

} // namespace

// A linear search that returns the first match, so each format should have a single row. The
// result points into the static table and must not be freed; null means the format has no row.
const FormatInfo* FindFormatInfo(Format format) {
    for (const FormatInfo& info : kGpuFormatTable) {
        if (info.format == format)
            return &info;
    }
    return nullptr;
}

// Gives a printable string for every value, including formats without a row, so it can go straight
// into a log message.
const char* FormatName(Format format) {
    const FormatInfo* info = FindFormatInfo(format);
    return info ? info->name : "UNKNOWN";
}

bool FormatsCopyCompatible(Format a, Format b) {
    // Equal formats pass before the lookup, so even a format without a row is compatible with
    // itself.
    if (a == b)
        return true;
    const FormatInfo* fa = FindFormatInfo(a);
    const FormatInfo* fb = FindFormatInfo(b);
    if (!fa || !fb)
        return false;
    // Size alone would let D32_FLOAT pair with R32_FLOAT, both 4 bytes. Once either side is a
    // depth class, the classes must be identical.
    if (IsDepthClass(fa->cls) || IsDepthClass(fb->cls))
        return fa->cls == fb->cls;
    // Both numbers must agree. BC1_UNORM and R32G32_FLOAT each take 8 bytes per block, but one
    // block covers 4x4 texels and the other a single one, so they are refused. BC2_UNORM and
    // BC3_UNORM, both 16 bytes per 4x4 block, are accepted.
    return fa->bytesPerBlock == fb->bytesPerBlock && fa->blockSize == fb->blockSize;
}

} // namespace Rediduduv::Platform::Gpu
