// How each device format is stored and read in OpenGL: texture formats (with the swizzle that
// gives B8G8R8A8, A8 and X8 their meaning) and vertex attribute formats.
#pragma once

#include <epoxy/gl.h>

#include "platform/gpu/resource/FormatInfo.h"

namespace Rediduduv::Platform::Gpu {

struct GlTextureFormat {
    GLenum internal = 0; // 0: no OpenGL texture of this format
    GLenum format = 0;   // upload / read-back layout of the device's bytes
    GLenum type = 0;
    bool compressed = false;
    bool depth = false;
    bool stencil = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// The texture format for `format`; compressed formats the driver lacks report internal 0
// unless `s3tc` / `bptc` say the extension is there.
GlTextureFormat GlTextureFormatFor(Format format, bool s3tc, bool bptc);

struct GlVertexFormat {
    GLint size = 0; // components, or GL_BGRA
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
};

GlVertexFormat GlVertexFormatFor(Format format);

} // namespace Rediduduv::Platform::Gpu
