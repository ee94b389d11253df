// What the device knows about each format: element size, block size, what it can be used
// for, and how vertex input decodes it. Unknown formats have no entry.
#pragma once

#include <cstdint>

#include "platform/gpu/GpuTypes.h"

namespace Rediduduv::Platform::Gpu {

// Storage layout families the device code switches on.
enum class FormatClass : uint8_t {
    None,
    Rgba8,  // R, G, B, A bytes (also the typeless and integer forms)
    Bgra8,  // B, G, R, A bytes
    Bgrx8,  // B, G, R, unused
    R8,     // one byte, red
    A8,     // one byte, alpha
    Rg8,    // two bytes
    Float4, // four float32
    Float3,
    Float2,
    Float1,
    Uint32,
    Uint16,
    Rg16,  // two 16-bit values (unorm, uint, snorm or sint)
    D24S8, // 24-bit depth in the low bits, 8-bit stencil in the high byte
    D16,
    D32F,
    D32FS8, // float depth then a stencil byte and 3 unused bytes
    Bc1,
    Bc2,
    Bc3,
    Bc7,
};

using VertexDecodeFunction = void (*)(const uint8_t* src, float out[4]);

struct FormatInfo {
    Format format;
    const char* name;
    uint8_t bytesPerBlock; // bytes per element, or per 4x4 block for compressed formats
    uint8_t blockSize;     // 1, or 4 for block-compressed formats
    FormatClass cls;
    uint32_t support;            // kFormatSupport* bits
    Format typed;                // the format a default view of this format takes
    VertexDecodeFunction decode; // null when not a vertex format
};

const FormatInfo* FindFormatInfo(Format format);
const char* FormatName(Format format);

inline bool IsDepthClass(FormatClass c) {
    return c == FormatClass::D24S8 || c == FormatClass::D16 || c == FormatClass::D32F ||
           c == FormatClass::D32FS8;
}
inline bool IsBlockCompressedClass(FormatClass c) {
    return c == FormatClass::Bc1 || c == FormatClass::Bc2 || c == FormatClass::Bc3 || c == FormatClass::Bc7;
}

// Two formats can be copied into each other when their storage matches.
bool FormatsCopyCompatible(Format a, Format b);

} // namespace Rediduduv::Platform::Gpu
