// The format tables of the OpenGL engine.
#include "platform/gpu/gl/GlFormats.h"

namespace Rediduduv::Platform::Gpu {

// Maps a device format to the OpenGL values that describe it, once for textures and once for
// vertex attributes. Both functions are plain switches with no shared state, so they make no GL
// calls and need no current context. The texture lookup starts from a default record and each case
// overwrites only what differs. Both report an unlisted format through a zero field, internal for
// textures and size for vertices, which callers have to test before using the result.
GlTextureFormat GlTextureFormatFor(Format format, bool s3tc, bool bptc) {
    GlTextureFormat f;
    // Fills only the three GL enums; swizzle and the depth, stencil and compressed flags keep
    // their defaults unless a case sets them afterwards.
    auto set = [&](GLenum internal, GLenum fmt, GLenum type) {
        f.internal = internal;
        f.format = fmt;
        f.type = type;
    };
    switch (format) {
    case Format::R8G8B8A8Typeless:
    case Format::R8G8B8A8Unorm:
        set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
        break;
    case Format::R8G8B8A8UnormSrgb:
        set(GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE);
        break;
    case Format::R8G8B8A8Uint:
        set(GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE);
        break;
    case Format::B8G8R8A8Unorm:
        // Stored as RGBA; the driver swaps red and blue on the way in and out.
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        break;
    case Format::B8G8R8X8Unorm:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        // The fourth byte carries no alpha, so sampling returns 1 whatever the bytes hold.
        f.swizzle[3] = GL_ONE;
        break;
    case Format::R8Unorm:
        set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        f.swizzle[1] = f.swizzle[2] = GL_ZERO;
        f.swizzle[3] = GL_ONE;
        break;
    case Format::R8Uint:
        set(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
        break;
    case Format::A8Unorm:
        set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        // The single byte is stored in red and routed to alpha: a byte of 255 samples as (0, 0, 0,
        // 1).
        f.swizzle[0] = f.swizzle[1] = f.swizzle[2] = GL_ZERO;
        f.swizzle[3] = GL_RED;
        break;
    case Format::R8G8Unorm:
        set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
        break;
    case Format::R32G32B32A32Float:
        set(GL_RGBA32F, GL_RGBA, GL_FLOAT);
        break;
    case Format::R32G32Float:
        set(GL_RG32F, GL_RG, GL_FLOAT);
        break;
    case Format::R32Float:
        set(GL_R32F, GL_RED, GL_FLOAT);
        break;
    case Format::D24UnormS8Uint:
        // OpenGL keeps depth in the high 24 bits; the device's bytes keep it low (converted).
        set(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
        f.depth = f.stencil = true;
        break;
    case Format::D16Unorm:
        set(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
        f.depth = true;
        break;
    case Format::D32Float:
        set(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
        f.depth = true;
        break;
    // Each texel takes 8 bytes: a 32-bit float depth, then a 32-bit word with stencil in its low 8
    // bits.
    case Format::D32FloatS8X24Uint:
        set(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV);
        f.depth = f.stencil = true;
        break;
    case Format::Bc1Unorm:
        if (s3tc)
            set(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0);
        // Set even without the extension, so internal 0 with this flag tells a known block format
        // the driver lacks from an unlisted one. Format and type stay 0 because compressed uploads
        // take neither.
        f.compressed = true;
        break;
    case Format::Bc2Unorm:
        if (s3tc)
            set(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0);
        f.compressed = true;
        break;
    case Format::Bc3Unorm:
        if (s3tc)
            set(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0);
        f.compressed = true;
        break;
    case Format::Bc7Unorm:
        if (bptc)
            set(GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0);
        f.compressed = true;
        break;
    default:
        break;
    }
    return f;
}

GlVertexFormat GlVertexFormatFor(Format format) {
    switch (format) {
    case Format::R32G32B32A32Float:
        return {4, GL_FLOAT, GL_FALSE};
    case Format::R32G32B32Float:
        return {3, GL_FLOAT, GL_FALSE};
    case Format::R32G32Float:
        return {2, GL_FLOAT, GL_FALSE};
    case Format::R32Float:
        return {1, GL_FLOAT, GL_FALSE};
    case Format::R8G8B8A8Unorm:
        // Normalized, so a byte of 255 reaches the shader as 1.0; the Uint case below leaves it
        // unscaled.
        return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case Format::R8G8B8A8Uint:
        return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case Format::B8G8R8A8Unorm:
        // GL_BGRA stands in the size field, so size must not be used as a component count here.
        // OpenGL accepts it only with normalized attributes.
        return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case Format::R16G16Unorm:
        return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case Format::R16G16Uint:
        return {2, GL_UNSIGNED_SHORT, GL_FALSE};
    case Format::R16G16Snorm:
        // Signed and normalized: 32767 becomes 1.0, while the Sint case keeps the number 32767.
        return {2, GL_SHORT, GL_TRUE};
    case Format::R16G16Sint:
        return {2, GL_SHORT, GL_FALSE};
    case Format::R32Uint:
        return {1, GL_UNSIGNED_INT, GL_FALSE};
    case Format::R8G8Unorm:
        return {2, GL_UNSIGNED_BYTE, GL_TRUE};
    case Format::R8Unorm:
        return {1, GL_UNSIGNED_BYTE, GL_TRUE};
    case Format::R8Uint:
        return {1, GL_UNSIGNED_BYTE, GL_FALSE};
    default:
        // Size 0 marks a format with no vertex layout here.
        return {};
    }
}

} // namespace Rediduduv::Platform::Gpu
