// The OpenGL engine: uploads, read-backs, programs, state translation, draws and presents.
#include "platform/gpu/gl/GlEngine.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/gpu/GpuLog.h"
#include "platform/gpu/shaders/EdgeProbePs.glsl.h"
#include "platform/gpu/shaders/EdgeProbeVs.glsl.h"

namespace Rediduduv::Platform::Gpu {

namespace {

// Turns the device's pipeline state into OpenGL calls and keeps GL copies of buffers and textures
// in step with the CPU bytes. Draw checks the state, links programs, binds targets, sets fixed
// state and refreshes resources through BufferName and TextureName. A resource's GlCopy tells
// which side is ahead: a differing content version means bytes to upload, gpuNewer means GL holds
// the newer pixels, which SyncToCpu fetches. Back buffers tied to a window are drawn straight into
// it, and since a window's rows count from the bottom, origins, reads and blits are flipped for
// them.
constexpr uint32_t kTextureUnitsPerStage = kShaderResourceSlots;

// Triangles of one instance of a draw of count vertices or indices.
uint64_t GlTriangles(GLenum mode, uint32_t count) {
    // Three vertices make a triangle in a list; in a strip each vertex after the second adds one,
    // so 5 give 3. Lines and points count as 0.
    if (mode == GL_TRIANGLES)
        return count / 3;
    return mode == GL_TRIANGLE_STRIP && count >= 3 ? count - 2 : 0;
}

// Id 0 stands for "nothing bound" in the keys of the counters.
uint32_t GlIdOf(const Object* object) {
    return object ? object->Id() : 0;
}

// The bits are compared instead of the value, so that a NaN equals itself and the draw key can
// hold plain integers.
uint32_t GlBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

GLenum GlBlendFactor(Blend b) {
    switch (b) {
    case Blend::Zero:
        return GL_ZERO;
    case Blend::One:
        return GL_ONE;
    case Blend::SrcColor:
        return GL_SRC_COLOR;
    case Blend::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha:
        return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha:
        return GL_DST_ALPHA;
    case Blend::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor:
        return GL_DST_COLOR;
    case Blend::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat:
        return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor:
        return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    // A value outside the enum falls through to here and leaves the colour unscaled.
    return GL_ONE;
}

GLenum GlBlendOp(BlendOp op) {
    switch (op) {
    case BlendOp::Add:
        return GL_FUNC_ADD;
    case BlendOp::Subtract:
        return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min:
        return GL_MIN;
    case BlendOp::Max:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum GlCompare(Comparison c) {
    switch (c) {
    case Comparison::Never:
        return GL_NEVER;
    case Comparison::Less:
        return GL_LESS;
    case Comparison::Equal:
        return GL_EQUAL;
    case Comparison::LessEqual:
        return GL_LEQUAL;
    case Comparison::Greater:
        return GL_GREATER;
    case Comparison::NotEqual:
        return GL_NOTEQUAL;
    case Comparison::GreaterEqual:
        return GL_GEQUAL;
    case Comparison::Always:
        return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

GLenum GlStencilOp(StencilOp op) {
    switch (op) {
    case StencilOp::Keep:
        return GL_KEEP;
    case StencilOp::Zero:
        return GL_ZERO;
    case StencilOp::Replace:
        return GL_REPLACE;
    case StencilOp::IncrSat:
        // GL_INCR and GL_DECR stop at the ends of the range; the _WRAP forms below go from 255 to
        // 0 and back in an 8-bit stencil.
        return GL_INCR;
    case StencilOp::DecrSat:
        return GL_DECR;
    case StencilOp::Invert:
        return GL_INVERT;
    case StencilOp::Incr:
        return GL_INCR_WRAP;
    case StencilOp::Decr:
        return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum GlAddress(TextureAddress a) {
    switch (a) {
    case TextureAddress::Wrap:
        return GL_REPEAT;
    case TextureAddress::Mirror:
        return GL_MIRRORED_REPEAT;
    case TextureAddress::Clamp:
        return GL_CLAMP_TO_EDGE;
    case TextureAddress::Border:
        return GL_CLAMP_TO_BORDER;
    case TextureAddress::MirrorOnce:
        // GL_MIRROR_CLAMP_TO_EDGE entered core OpenGL with 4.4. The fallback gives the same result
        // for coordinates from -1 to 1 and differs beyond, where it goes on repeating.
        return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
}

// The device keeps D24S8 with depth in the low 24 bits; OpenGL packs it in the high ones.
void GlSwapD24S8(uint8_t* data, size_t texels, bool toGl) {
    for (size_t i = 0; i < texels; ++i) {
        uint32_t v;
        std::memcpy(&v, data + i * 4, 4);
        // Rotates the word by 8 bits. Stencil 0x80 with full depth is 0x80FFFFFF in the device and
        // 0xFFFFFF80 in OpenGL; the other direction turns it back.
        v = toGl ? (v << 8) | (v >> 24) : (v >> 8) | (v << 24);
        std::memcpy(data + i * 4, &v, 4);
    }
}

// Sets *decoded when the caller must take texels from SampleLayout instead of Layout. BC7 is not
// decoded: without driver support its internal format stays 0 and TextureName refuses it.
GlTextureFormat GlFormatOf(const Texture2D* t, const GlContext& gl, bool* decoded) {
    GlTextureFormat f = GlTextureFormatFor(t->Desc().format, gl.HasS3tc(), gl.HasBptc());
    *decoded = false;
    if (f.compressed && f.internal == 0 && t->Info().cls != FormatClass::Bc7) {
        // No S3TC in the driver: the texture goes up as the RGBA copy the device decodes.
        f = GlTextureFormatFor(Format::R8G8B8A8Unorm, false, false);
        *decoded = true;
    }
    return f;
}

// Decoded copies are RGBA8, hence 4. For a block-compressed format that is not decoded, the result
// is the size of a block, not of a texel.
uint32_t GlTexelBytes(const Texture2D* t, bool decoded) {
    return decoded ? 4 : t->Info().bytesPerBlock;
}

} // namespace

// The engine owns the context. Its framebuffers, vertex array and default sampler are made later,
// at their first use.
std::unique_ptr<GlEngine> GlEngine::Create(bool software, std::string* why) {
    std::unique_ptr<GlContext> gl = GlContext::Create(software, why);
    if (!gl)
        return nullptr;
    std::unique_ptr<GlEngine> engine(new GlEngine());
    engine->gl_ = std::move(gl);
    return engine;
}

GlEngine::~GlEngine() {
    // The context is still alive here, as the member gl_ is destroyed after this body. If another
    // thread owns it, Acquire fails and the names go with the context itself.
    if (gl_ && gl_->Acquire()) {
        // A shader still attached to a program is only marked for deletion here and goes when the
        // program does. Remembered failures hold 0, which GL ignores.
        for (auto& [id, name] : shaders_)
            glDeleteShader(name);
        for (auto& [key, name] : programs_)
            glDeleteProgram(name);
        GLuint fbos[] = {drawFbo_, readFbo_};
        glDeleteFramebuffers(2, fbos);
        glDeleteVertexArrays(1, &vao_);
        glDeleteSamplers(1, &defaultSampler_);
        // Moves the running query and the pending ones to freeQueries_, so that the delete below
        // gets them too.
        SetPixelCounting(false);
        if (!freeQueries_.empty())
            glDeleteQueries(GLsizei(freeQueries_.size()), freeQueries_.data());
    }
}

// ---- Pixel counts

void GlEngine::SetPixelCounting(bool on) {
    // Results still pending are thrown away when counting stops, and their names are kept for
    // reuse. Query calls need the context, so this is skipped on a thread that does not hold it.
    if (!on && gl_->IsCurrent()) {
        EndPixelQuery();
        for (const PixelQuery& q : pendingQueries_)
            freeQueries_.push_back(q.name);
        pendingQueries_.clear();
    }
    countPixels_ = on;
    pixels_ = PixelCounts{};
}

// Closes the running query, if there is one. Its result is collected later, because asking now
// would stall until the GPU has caught up.
void GlEngine::EndPixelQuery() {
    if (!activeQuery_.name)
        return;
    glEndQuery(GL_SAMPLES_PASSED);
    pendingQueries_.push_back(activeQuery_);
    activeQuery_ = PixelQuery{0, false};
}

// One query spans a run of draws with the same blended flag, since GL allows a single
// GL_SAMPLES_PASSED query at a time: opaque, opaque, blended makes two queries. Must be called
// before the draw it counts, so that the query is open by then.
void GlEngine::CountDraw(bool blended, GLenum mode, const DrawArgs& a) {
    if (!activeQuery_.name || activeQuery_.blended != blended) {
        EndPixelQuery();
        GLuint name = 0;
        if (!freeQueries_.empty()) {
            name = freeQueries_.back();
            freeQueries_.pop_back();
        } else {
            glGenQueries(1, &name);
        }
        glBeginQuery(GL_SAMPLES_PASSED, name);
        activeQuery_ = PixelQuery{name, blended};
    }
    pixels_.triangles += GlTriangles(mode, a.count) * a.instanceCount;
    ++pixels_.draws;
}

// Waits for the GPU: GL_QUERY_RESULT blocks until the draws inside the query are done. Results are
// added into pixels_ and the pending list is emptied, so a second call does not count them again.
// Without counting or without the context it returns zeros.
PixelCounts GlEngine::PixelCountsSoFar() {
    if (!countPixels_ || !Acquire())
        return PixelCounts{};
    EndPixelQuery();
    for (const PixelQuery& q : pendingQueries_) {
        GLuint64 passed = 0;
        glGetQueryObjectui64v(q.name, GL_QUERY_RESULT, &passed);
        pixels_.shaded += passed;
        if (q.blended)
            pixels_.blended += passed;
        freeQueries_.push_back(q.name);
    }
    pendingQueries_.clear();
    return pixels_;
}

// Closes the running query as well, so the next draw opens a new one and nothing from before leaks
// into the new totals.
PixelCounts GlEngine::TakePixelCounts() {
    PixelCounts out = PixelCountsSoFar();
    pixels_ = PixelCounts{};
    return out;
}

// ---- Device counts

DeviceCounts GlEngine::TakeCounts() {
    DeviceCounts out = counts_;
    counts_ = DeviceCounts{};
    // Each stretch of counts stands alone: its first draw and pass count as changes.
    haveLastDraw_ = havePass_ = false;
    return out;
}

// A pass is a run of work on the same targets. Going from A to B and back to A counts three, since
// just the previous set is remembered.
void GlEngine::CountPass(const uint32_t (&targets)[kRenderTargetSlots + 1]) {
    if (havePass_ && std::equal(std::begin(targets), std::end(targets), std::begin(passTargets_)))
        return;
    std::copy(std::begin(targets), std::end(targets), std::begin(passTargets_));
    havePass_ = true;
    ++counts_.passes;
}

void GlEngine::CountDrawState(const PipelineState& s, GLenum mode, const DrawArgs& a) {
    ++counts_.draws;
    counts_.instances += a.instanceCount;
    counts_.triangles += GlTriangles(mode, a.count) * a.instanceCount;
    uint32_t targets[kRenderTargetSlots + 1] = {};
    bool color = false;
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        targets[i] = GlIdOf(s.renderTargets[i].Get());
        color = color || targets[i] != 0;
    }
    // Depth identifies a pass only when no colour target is bound. So a clear of one colour target
    // and a following draw that adds a depth buffer to it stay one pass.
    if (!color)
        targets[kRenderTargetSlots] = GlIdOf(s.depthStencil.Get());
    CountPass(targets);

    // The key is made of object ids and plain numbers, in four groups that are compared
    // separately. State that is not put in here cannot show up as a change in the counts.
    DrawKey k{};
    k.program[0] = GlIdOf(s.vertexShader.Get());
    k.program[1] = GlIdOf(s.pixelShader.Get());
    const Viewport& v = s.viewports[0];
    const Rect& r = s.scissors[0];
    // Only viewport 0 and scissor 0 enter the key, as Draw uses no others.
    const uint32_t fixed[] = {GlIdOf(s.inputLayout.Get()),
                              uint32_t(s.topology),
                              GlIdOf(s.rasterizer.Get()),
                              GlIdOf(s.blend.Get()),
                              GlIdOf(s.depthStencilState.Get()),
                              s.stencilRef,
                              s.sampleMask,
                              GlBits(s.blendFactor[0]),
                              GlBits(s.blendFactor[1]),
                              GlBits(s.blendFactor[2]),
                              GlBits(s.blendFactor[3]),
                              s.viewportCount,
                              GlBits(v.topLeftX),
                              GlBits(v.topLeftY),
                              GlBits(v.width),
                              GlBits(v.height),
                              GlBits(v.minDepth),
                              GlBits(v.maxDepth),
                              s.scissorCount,
                              uint32_t(r.left),
                              uint32_t(r.top),
                              uint32_t(r.right),
                              uint32_t(r.bottom)};
    // Entries past the listed ones stay zero from k{}, so they compare equal.
    static_assert(std::size(fixed) <= std::size(DrawKey{}.fixed));
    std::copy(std::begin(fixed), std::end(fixed), k.fixed);
    // The running pointers fill these two groups without a size check like the one above. A new
    // slot or kind of binding needs room in DrawKey's arrays first.
    uint32_t* t = k.textures;
    uint32_t* b = k.buffers;
    for (uint32_t i = 0; i < kVertexBufferSlots; ++i) {
        *b++ = GlIdOf(s.vertexBuffers[i].Get());
        *b++ = s.vertexStrides[i];
        *b++ = s.vertexOffsets[i];
    }
    *b++ = GlIdOf(s.indexBuffer.Get());
    *b++ = uint32_t(s.indexFormat);
    *b++ = s.indexOffset;
    for (const StageBindings& stage : s.stages) {
        for (const Ref<Buffer>& cb : stage.constantBuffers)
            *b++ = GlIdOf(cb.Get());
        for (const Ref<ShaderResourceView>& view : stage.views)
            *t++ = GlIdOf(view.Get());
        for (const Ref<SamplerState>& sampler : stage.samplers)
            *t++ = GlIdOf(sampler.Get());
    }
    auto differs = [](const auto& x, const auto& y) {
        return !std::equal(std::begin(x), std::end(x), std::begin(y));
    };
    // After TakeCounts there is no earlier draw to compare with, so all four change counters go up
    // by one.
    const bool all = !haveLastDraw_;
    counts_.programChanges += all || differs(k.program, lastDraw_.program);
    counts_.stateChanges += all || differs(k.fixed, lastDraw_.fixed);
    counts_.textureChanges += all || differs(k.textures, lastDraw_.textures);
    counts_.bufferChanges += all || differs(k.buffers, lastDraw_.buffers);
    lastDraw_ = k;
    haveLastDraw_ = true;
}

bool GlEngine::IsCurrentHere() {
    return gl_->IsCurrent();
}

// Tells whether TextureName could make a texture of this format: either GL has a form for it or,
// for a compressed format other than BC7, the decoded RGBA copy stands in.
bool GlEngine::SupportsTextureFormat(Format format) const {
    GlTextureFormat f = GlTextureFormatFor(format, gl_->HasS3tc(), gl_->HasBptc());
    if (f.internal != 0)
        return true;
    return f.compressed && format != Format::Bc7Unorm;
}

// Logs a message once: warned_ keeps its bit. Each message therefore needs a bit of its own, or
// the first to come would silence the other.
void GlEngine::Warn(uint32_t bit, const char* message) {
    if (warned_ & bit)
        return;
    warned_ |= bit;
    Log("%s", message);
}

bool GlEngine::GpuNewer(const Resource* resource) {
    return resource && resource->Gl().gpuNewer;
}

// ---- Resources

GLuint GlEngine::BufferName(Buffer* buffer) {
    Resource::GlCopy& c = buffer->Gl();
    // A name from another context is of no use here. It is queued for that context, where a zero
    // serial or name is ignored, and a new store is made and filled whole.
    if (c.context != gl_->Serial() || !c.name) {
        GlContext::DeleteLater(c.context, GlContext::NameKind::Buffer, c.name);
        GLuint name = 0;
        glGenBuffers(1, &name);
        c = Resource::GlCopy{gl_->Serial(), name, 0, false};
        // The store is made once; later changes go into it (the driver neither reallocates nor
        // copies the whole buffer again).
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        glBufferData(GL_COPY_WRITE_BUFFER, buffer->Size(), buffer->Data(),
                     buffer->GetUsage() == Usage::Dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        ++uploads_.bufferStores;
        uploads_.bufferBytes += buffer->Size();
        ++counts_.bufferUploads;
        counts_.bufferBytes += buffer->Size();
        c.version = buffer->ContentVersion();
        buffer->ClearDirty();
    }
    // Only the dirty bytes go up: for the range [100, 164), 64 bytes are sent to offset 100. An
    // empty range sends nothing but still brings the version up to date.
    if (c.version != buffer->ContentVersion()) {
        uint32_t first = buffer->DirtyFirst(), end = std::min(buffer->DirtyEnd(), buffer->Size());
        if (first < end) {
            // The copy target serves for uploads so that the vertex and index bindings stay as
            // they are; the index binding belongs to the vertex array object.
            glBindBuffer(GL_COPY_WRITE_BUFFER, c.name);
            glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(first), GLsizeiptr(end - first),
                            buffer->Data() + first);
            uploads_.bufferBytes += end - first;
            ++counts_.bufferUploads;
            counts_.bufferBytes += end - first;
        }
        c.version = buffer->ContentVersion();
        buffer->ClearDirty();
    }
    return c.name;
}

// Returns the GL texture with the newest contents, making or updating it as needed; 0 means that
// the format has no GL form. It may bind the texture on whichever unit is active, so a caller that
// cares sets the unit first.
GLuint GlEngine::TextureName(Texture2D* t) {
    Resource::GlCopy& c = t->Gl();
    const Texture2DDesc& d = t->Desc();
    bool decoded = false;
    GlTextureFormat f = GlFormatOf(t, *gl_, &decoded);
    if (f.internal == 0) {
        Warn(1u << 20, "OpenGL: a texture format has no OpenGL form here; it is not drawn");
        return 0;
    }
    // Arrays go through the 3D entry points, with the slice in place of the depth coordinate.
    bool array = d.arraySize > 1;
    GLenum target = array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    bool fresh = false;
    if (c.context != gl_->Serial() || !c.name) {
        GlContext::DeleteLater(c.context, GlContext::NameKind::Texture, c.name);
        GLuint name = 0;
        glGenTextures(1, &name);
        // Version 0 lets the comparison below see the new store as out of date once the content
        // version has moved past 0.
        c = Resource::GlCopy{gl_->Serial(), name, 0, false};
        fresh = true;
        ++uploads_.textureStores;
        glBindTexture(target, name);
        // Storage for the levels is made without data. Sizes halve and stop at 1: an 8x2 texture
        // goes on with 4x1, 2x1 and 1x1.
        for (uint32_t level = 0; level < d.mipLevels; ++level) {
            GLsizei w = std::max(1u, d.width >> level), h = std::max(1u, d.height >> level);
            if (f.compressed && !decoded) {
                // GL wants the exact byte size of a compressed level; for an array that is one
                // slice's size times the number of slices.
                GLsizei bytes = GLsizei(t->Layout(level)->size);
                if (array)
                    glCompressedTexImage3D(target, level, f.internal, w, h, d.arraySize, 0,
                                           bytes * GLsizei(d.arraySize), nullptr);
                else
                    glCompressedTexImage2D(target, level, f.internal, w, h, 0, bytes, nullptr);
            } else {
                // 8-bit colour targets are laid out as BGRA where the driver lets the layout follow
                // the first upload's; software rasterisers have their fast paths there.
                GLenum layout = f.format;
                if (f.internal == GL_RGBA8 && (d.bindFlags & kBindRenderTarget))
                    layout = GL_BGRA;
                if (array)
                    glTexImage3D(target, level, GLint(f.internal), w, h, d.arraySize, 0, layout, f.type,
                                 nullptr);
                else
                    glTexImage2D(target, level, GLint(f.internal), w, h, 0, layout, f.type, nullptr);
            }
        }
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        // GL's default for the last level is 1000. Without the true number, a texture with a short
        // mip chain counts as incomplete and does not sample as intended.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(d.mipLevels - 1));
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
        // Bytes nothing wrote are zero: the driver zeroes its store, and they are neither read
        // nor sent (a render target's pages are then never touched on the CPU).
        if (t->BytesZero() && !f.compressed && !decoded && gl_->HasClearTexture()) {
            for (uint32_t level = 0; level < d.mipLevels; ++level)
                glClearTexImage(name, GLint(level), f.format, f.type, nullptr);
            // The zeroed store equals the CPU bytes now, so the version is taken over and the
            // upload below is skipped.
            c.version = t->ContentVersion();
            t->ClearDirty();
        }
    }
    // With gpuNewer set the CPU bytes are the older ones, and sending them would wipe out what was
    // drawn.
    if (c.version != t->ContentVersion() && !c.gpuNewer) {
        glBindTexture(target, c.name);
        uint32_t texelBytes = GlTexelBytes(t, decoded);
        std::vector<uint8_t> scratch;
        for (uint32_t i = 0; i < t->SubresourceCount(); ++i) {
            // Subresources run through the mips of one slice before the next slice begins: with 3
            // levels, number 5 is level 2 of slice 1.
            uint32_t level = i % d.mipLevels, slice = i / d.mipLevels;
            const SubresourceLayout* l = decoded ? t->SampleLayout(i) : t->Layout(i);
            if (!l || !l->data)
                continue;
            const uint8_t* data = l->data;
            if (f.compressed && !decoded) {
                if (array)
                    glCompressedTexSubImage3D(target, level, 0, 0, slice, l->width, l->height, 1, f.internal,
                                              l->size, data);
                else
                    glCompressedTexSubImage2D(target, level, 0, 0, l->width, l->height, f.internal, l->size,
                                              data);
                continue;
            }
            // The words are rearranged in a scratch copy, because the CPU bytes must keep the
            // device's layout.
            if (t->Info().cls == FormatClass::D24S8) {
                scratch.assign(l->data, l->data + l->size);
                GlSwapD24S8(scratch.data(), l->size / 4, true);
                data = scratch.data();
            }
            // GL counts the row length in texels, not bytes: a pitch of 1024 at 4 bytes a texel
            // gives 256.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l->rowPitch / texelBytes));
            // A texture of one subresource takes only the rows written since the last upload.
            uint32_t top = 0, bottom = l->height;
            // A store made in this call is left out, since it also lacks the rows that are not
            // dirty.
            if (!fresh && t->SubresourceCount() == 1) {
                top = std::min(t->DirtyFirst(), l->height);
                bottom = std::min(t->DirtyEnd(), l->height);
                if (top >= bottom)
                    continue;
                data += size_t(top) * l->rowPitch;
            }
            if (array)
                glTexSubImage3D(target, level, 0, 0, slice, l->width, l->height, 1, f.format, f.type, data);
            else
                glTexSubImage2D(target, level, 0, GLint(top), l->width, GLsizei(bottom - top), f.format,
                                f.type, data);
            ++uploads_.textureUploads;
            uploads_.textureBytes += uint64_t(bottom - top) * l->width * texelBytes;
            ++counts_.textureUploads;
            counts_.textureBytes += uint64_t(bottom - top) * l->width * texelBytes;
        }
        // Uploads that do not set a row length count on 0, which takes it from the width.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        c.version = t->ContentVersion();
        t->ClearDirty();
    }
    return c.name;
}

// Sends a rectangle straight into the GL texture and leaves the CPU bytes alone, which then fall
// behind. False means that nothing was sent, as the refusals come before the first GL call that
// changes the texture.
bool GlEngine::UploadRegion(Texture2D* t, uint32_t subresource, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height, const uint8_t* source, uint32_t sourcePitch) {
    Resource::GlCopy& c = t->Gl();
    const Texture2DDesc& d = t->Desc();
    // The GL copy must be up to date or ahead, or the rectangle would land among stale texels.
    // Source bytes go out as they are, so block formats and D24S8, which would need conversion,
    // are refused. The context is not taken here, only used if this thread already holds it.
    if (!IsCurrentHere() || t->Window() || t->GetUsage() != Usage::Default || !c.name ||
        c.context != gl_->Serial() || (c.version != t->ContentVersion() && !c.gpuNewer) ||
        subresource >= t->SubresourceCount() || t->Info().blockSize != 1 ||
        t->Info().cls == FormatClass::D24S8)
        return false;
    bool decoded = false;
    GlTextureFormat f = GlFormatOf(t, *gl_, &decoded);
    if (f.internal == 0 || f.compressed || decoded || f.depth || f.stencil)
        return false;
    const uint32_t texelBytes = t->Info().bytesPerBlock;
    // GL_UNPACK_ROW_LENGTH can express only a pitch of whole texels.
    if (sourcePitch % texelBytes != 0)
        return false;
    const uint32_t level = subresource % d.mipLevels, slice = subresource / d.mipLevels;
    GLenum target = d.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    glBindTexture(target, c.name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(sourcePitch / texelBytes));
    if (d.arraySize > 1)
        glTexSubImage3D(target, GLint(level), GLint(x), GLint(y), GLint(slice), GLsizei(width),
                        GLsizei(height), 1, f.format, f.type, source);
    else
        glTexSubImage2D(target, GLint(level), GLint(x), GLint(y), GLsizei(width), GLsizei(height), f.format,
                        f.type, source);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    ++uploads_.textureUploads;
    uploads_.textureBytes += uint64_t(width) * height * texelBytes;
    ++counts_.textureUploads;
    counts_.textureBytes += uint64_t(width) * height * texelBytes;
    // The GL copy is ahead of the bytes now, as after a draw into it.
    c.gpuNewer = true;
    t->MarkGpuWritten();
    return true;
}

// Makes one subresource the source of glReadPixels and blits, and leaves readFbo_ bound for
// reading. The texture must have its GL name by now; nothing is uploaded here.
void GlEngine::AttachToReadFramebuffer(Texture2D* t, uint32_t subresource) {
    if (!readFbo_)
        glGenFramebuffers(1, &readFbo_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    const Texture2DDesc& d = t->Desc();
    uint32_t level = subresource % d.mipLevels, slice = subresource / d.mipLevels;
    bool decoded = false;
    GlTextureFormat f = GlFormatOf(t, *gl_, &decoded);
    GLenum attachment = f.stencil ? GL_DEPTH_STENCIL_ATTACHMENT
                        : f.depth ? GL_DEPTH_ATTACHMENT
                                  : GL_COLOR_ATTACHMENT0;
    // Takes off what the previous use left attached, so that an old colour image is not paired
    // with a new depth buffer or the other way round.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    if (d.arraySize > 1)
        glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, attachment, t->Gl().name, level, slice);
    else
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, t->Gl().name, level);
    // A depth attachment alone has no colour to read, and OpenGL 3.3 calls a framebuffer
    // incomplete if its read buffer names an empty attachment.
    glReadBuffer(attachment == GL_COLOR_ATTACHMENT0 ? GL_COLOR_ATTACHMENT0 : GL_NONE);
}

// The rectangle is given with row 0 at the top. In a buffer 100 rows high, y 10 with height 20
// starts at GL row 100 - 10 - 20 = 70. dstPitch is in bytes and has to be a multiple of
// texelBytes.
bool GlEngine::ReadWindowRegion(Texture2D* t, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                GLenum format, GLenum type, uint32_t texelBytes, uint8_t* dst,
                                uint32_t dstPitch) {
    const Texture2DDesc& d = t->Desc();
    // Written with subtractions because x + width could wrap around; d.width - x cannot, once x is
    // known to be no larger than d.width.
    if (x > d.width || y > d.height || width > d.width - x || height > d.height - y ||
        !gl_->BindWindow(t->Window()))
        return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(dstPitch / texelBytes));
    // The window's row 0 is its bottom: the rows arrive bottom up and are turned over here.
    glReadPixels(GLint(x), GLint(d.height - y - height), GLsizei(width), GLsizei(height), format, type, dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    size_t rowBytes = size_t(width) * texelBytes;
    std::vector<uint8_t> row(rowBytes);
    // Swaps rows from both ends inwards, and a middle row stays: of 3 rows, 0 and 2 trade places.
    // Height 0 makes both ends 0 and skips the loop.
    for (uint32_t top = 0, bottom = height ? height - 1 : 0; top < bottom; ++top, --bottom) {
        uint8_t* a = dst + size_t(top) * dstPitch;
        uint8_t* b = dst + size_t(bottom) * dstPitch;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
    return glGetError() == GL_NO_ERROR;
}

// The window must be bound through BindWindow before, since the bytes go to framebuffer 0. Leaves
// readFbo_ and framebuffer 0 bound, so callers bind their own targets afterwards.
void GlEngine::UploadToWindow(Texture2D* t) {
    Resource::GlCopy& c = t->Gl();
    if (c.gpuNewer || c.version == t->ContentVersion())
        return;
    // Bytes written by the CPU since the window was last drawn (a copy or an update into the
    // back buffer): through a texture of their own, turned over into the window.
    bool decoded = false;
    GlTextureFormat f = GlFormatOf(t, *gl_, &decoded);
    const SubresourceLayout* l = t->Layout(0);
    c.version = t->ContentVersion();
    t->ClearDirty();
    if (f.internal == 0 || f.compressed || !l || !l->data)
        return;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internal), GLsizei(l->width), GLsizei(l->height), 0, f.format,
                 f.type, nullptr);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l->rowPitch / t->Info().bytesPerBlock));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(l->width), GLsizei(l->height), f.format, f.type, l->data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (!readFbo_)
        glGenFramebuffers(1, &readFbo_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // Blits obey the scissor test, and the last draw may have left it on.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLint w = GLint(l->width), h = GLint(l->height);
    // Destination rows run from h down to 0, which turns the image over: source row 0 lands on the
    // window's top row, GL row h - 1.
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glDeleteTextures(1, &texture);
}

// Copies a rectangle of one subresource to dst in the device's own texel layout. Window buffers
// take the route that turns the rows over; compressed formats and window depth are refused.
bool GlEngine::ReadRegion(Texture2D* t, uint32_t subresource, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height, uint8_t* dst, uint32_t dstPitch) {
    if (!Acquire())
        return false;
    bool decoded = false;
    GlTextureFormat f = GlFormatOf(t, *gl_, &decoded);
    if (t->Window()) {
        if (subresource != 0 || f.compressed || f.depth || f.stencil) {
            Log("OpenGL: a window's depth buffer cannot be read back");
            return false;
        }
        return ReadWindowRegion(t, x, y, width, height, f.format, f.type, t->Info().bytesPerBlock, dst,
                                dstPitch);
    }
    if (!t->Gl().name)
        return false;
    if (f.compressed)
        return false;
    // Only this read's own errors decide its result.
    while (glGetError() != GL_NO_ERROR) {
    }
    AttachToReadFramebuffer(t, subresource);
    uint32_t texelBytes = t->Info().bytesPerBlock;
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(dstPitch / texelBytes));
    glReadPixels(GLint(x), GLint(y), GLsizei(width), GLsizei(height), f.format, f.type, dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    uploads_.readBackBytes += uint64_t(width) * height * texelBytes;
    if (t->Info().cls == FormatClass::D24S8) {
        // Goes row by row because dstPitch may be wider than the row, and the bytes between rows
        // belong to the caller.
        for (uint32_t row = 0; row < height; ++row)
            GlSwapD24S8(dst + size_t(row) * dstPitch, width, false);
    }
    return glGetError() == GL_NO_ERROR;
}

// Stops at the first failure. SyncToCpu then leaves gpuNewer set, so a later call tries the whole
// texture again.
bool GlEngine::ReadBackTexture(Texture2D* t) {
    for (uint32_t i = 0; i < t->SubresourceCount(); ++i) {
        const SubresourceLayout* l = t->Layout(i);
        if (!ReadRegion(t, i, 0, 0, l->width, l->height, l->data, l->rowPitch))
            return false;
    }
    return true;
}

// True means that the CPU bytes are current, also when there was nothing to fetch. It waits for
// the GPU to finish the work that feeds the texture, as glReadPixels into memory does.
bool GlEngine::SyncToCpu(Resource* resource) {
    if (!resource || !resource->Gl().gpuNewer)
        return true;
    Texture2D* t = AsTexture2D(resource);
    if (!t || !Acquire())
        return false;
    t->MarkBytesFilled();
    if (!ReadBackTexture(t)) {
        Log("OpenGL: reading texture #%u back failed", t->Id());
        return false;
    }
    // Version and dirty range are matched to the fetched bytes; otherwise TextureName would send
    // the same pixels back.
    resource->Gl().gpuNewer = false;
    resource->Gl().version = resource->ContentVersion();
    resource->ClearDirty();
    return true;
}

// A partial write needs the drawn pixels around it, so they are fetched first. A whole write
// replaces them and spares the wait for the GPU. Afterwards the CPU side leads, and TextureName
// uploads again when the content version has changed.
void GlEngine::PrepareCpuWrite(Resource* resource, bool whole) {
    if (!resource || !resource->Gl().gpuNewer)
        return;
    if (!whole)
        SyncToCpu(resource);
    resource->Gl().gpuNewer = false;
}

// Fills dst with subresource 0 as RGBA8, width * 4 bytes a row, and does not touch the CPU bytes
// or gpuNewer. Returns false when GL does not hold the newer pixels.
bool GlEngine::ReadRgba(Texture2D* t, uint8_t* dst) {
    if (!GpuNewer(t) || !Acquire())
        return false;
    if (t->Window()) {
        const SubresourceLayout* l = t->Layout(0);
        return ReadWindowRegion(t, 0, 0, l->width, l->height, GL_RGBA, GL_UNSIGNED_BYTE, 4, dst,
                                l->width * 4);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    AttachToReadFramebuffer(t, 0);
    const SubresourceLayout* l = t->Layout(0);
    // Relies on GL_PACK_ROW_LENGTH being 0, which the other reads restore after use.
    glReadPixels(0, 0, GLsizei(l->width), GLsizei(l->height), GL_RGBA, GL_UNSIGNED_BYTE, dst);
    return glGetError() == GL_NO_ERROR;
}

// Two routes lead to the screen: a buffer that lives in this window is just swapped, while a
// texture is first copied into the window with a blit.
bool GlEngine::PresentToWindow(Texture2D* t, SDL_Window* window, uint32_t syncInterval) {
    if (!Acquire())
        return false;
    if (t->Window() == window) {
        // Drawn in the window already: only bytes the CPU wrote since still go in.
        if (!gl_->BindWindow(window))
            return false;
        // SwapWindow judges success by glGetError, so errors from earlier calls have to be gone by
        // now.
        while (glGetError() != GL_NO_ERROR) {
        }
        UploadToWindow(t);
        bool swapped = SwapWindow(window, syncInterval);
        // The window's depth and stencil are undefined after a swap, where a depth buffer's would
        // last: each frame starts from them cleared (depth 1, stencil 0), as masks expect, once
        // something tests them.
        if (std::find(depthClearPending_.begin(), depthClearPending_.end(), window) == depthClearPending_.end())
            depthClearPending_.push_back(window);
        return swapped;
    }
    // TextureName also sends up CPU writes, so the blit shows the newest contents. It comes before
    // AttachToReadFramebuffer, which needs the name.
    if (!TextureName(t) || !gl_->BindWindow(window))
        return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    AttachToReadFramebuffer(t, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The back buffer has the window's size (the swap chain follows the view configuration the
    // window's thread keeps); SDL is not asked, since its window calls belong to that thread.
    const SubresourceLayout* l = t->Layout(0);
    GLint w = GLint(l->width), h = GLint(l->height);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Row 0 of the back buffer is the top; the window's row 0 is its bottom.
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return SwapWindow(window, syncInterval);
}

// Intervals above 1 count as 1, and SDL is told only when the value changes. The result is that of
// glGetError, so callers empty the error queue beforehand.
bool GlEngine::SwapWindow(SDL_Window* window, uint32_t syncInterval) {
    int interval = syncInterval ? 1 : 0;
    if (interval != swapInterval_) {
        SDL_GL_SetSwapInterval(interval);
        swapInterval_ = interval;
    }
    SDL_GL_SwapWindow(window);
    return glGetError() == GL_NO_ERROR;
}

// Hands out the GLsync as a plain number, or 0 if the context cannot be taken. It can be freed
// from another thread through DeleteLater with NameKind::Sync.
uintptr_t GlEngine::InsertFence() {
    if (!Acquire())
        return 0;
    return reinterpret_cast<uintptr_t>(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
}

// Polls with a timeout of 0. A missing fence or a context that cannot be taken counts as
// signalled, so a caller that loops on this does not wait forever. Without flush, a fence whose
// commands have not been sent to the GPU may stay unsignalled.
bool GlEngine::FenceSignalled(uintptr_t fence, bool flush) {
    if (!fence || !Acquire())
        return true;
    GLenum r = glClientWaitSync(reinterpret_cast<GLsync>(fence), flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
    return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
}

// ---- Programs

GLuint GlEngine::ShaderName(const ShaderProgramSource* p) {
    // Looked up by id alone, so a vertex program and a pixel program must not share an id.
    auto it = shaders_.find(p->id);
    if (it != shaders_.end())
        return it->second;
    GLuint shader = glCreateShader(p->stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &p->glsl, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[1024] = {};
        glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
        Log("OpenGL: program %u (%s) does not compile: %s", p->id, p->name, info);
        glDeleteShader(shader);
        shader = 0;
    }
    // Failures are remembered too, so a bad program logs once.
    shaders_.emplace(p->id, shader);
    return shader;
}

// Compiles ahead of the first draw. The shader stays in shaders_, where LinkedProgram finds it.
bool GlEngine::CompileProgram(const ShaderProgramSource* program) {
    return ShaderName(program) != 0;
}

GLuint GlEngine::LinkedProgram(const ShaderProgramSource* vs, const ShaderProgramSource* ps) {
    // The vertex id fills the high half and the pixel id the low one: 3 and 5 give 0x300000005, so
    // no two pairs meet in one key.
    uint64_t key = (uint64_t(vs->id) << 32) | ps->id;
    auto it = programs_.find(key);
    if (it != programs_.end())
        return it->second;
    GLuint v = ShaderName(vs), f = ShaderName(ps);
    GLuint program = 0;
    if (v && f) {
        program = glCreateProgram();
        glAttachShader(program, v);
        glAttachShader(program, f);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char info[1024] = {};
            glGetProgramInfoLog(program, sizeof(info), nullptr, info);
            Log("OpenGL: programs %s and %s do not link: %s", vs->name, ps->name, info);
            glDeleteProgram(program);
            program = 0;
        } else {
            // glUniform1i below acts on the program in use. Slots are assigned here by name
            // because GLSL 3.30 cannot state bindings in the shader text.
            glUseProgram(program);
            char name[32];
            // Vertex blocks take binding points from 0, pixel blocks follow from
            // kConstantBufferSlots. Draw computes the same numbers from the stage, so the two
            // places must change together.
            for (uint32_t i = 0; i < kConstantBufferSlots; ++i) {
                std::snprintf(name, sizeof(name), "VSConstants%u", i);
                GLuint block = glGetUniformBlockIndex(program, name);
                // A block that the program does not declare, or that the linker dropped as unused,
                // has no index.
                if (block != GL_INVALID_INDEX)
                    glUniformBlockBinding(program, block, i);
                std::snprintf(name, sizeof(name), "PSConstants%u", i);
                block = glGetUniformBlockIndex(program, name);
                if (block != GL_INVALID_INDEX)
                    glUniformBlockBinding(program, block, kConstantBufferSlots + i);
            }
            // Textures are numbered the other way round: pixel units come first and vertex units
            // follow from kTextureUnitsPerStage. Draw picks its units by the same rule.
            for (uint32_t i = 0; i < kShaderResourceSlots; ++i) {
                std::snprintf(name, sizeof(name), "PSTexture%u", i);
                GLint at = glGetUniformLocation(program, name);
                if (at >= 0)
                    glUniform1i(at, GLint(i));
                std::snprintf(name, sizeof(name), "VSTexture%u", i);
                at = glGetUniformLocation(program, name);
                if (at >= 0)
                    glUniform1i(at, GLint(kTextureUnitsPerStage + i));
            }
        }
    }
    // A failed link is stored as 0, so later draws with the pair neither try nor log again.
    programs_.emplace(key, program);
    return program;
}

GLuint GlEngine::SamplerName(SamplerState* sampler) {
    // With no sampler bound, one shared sampler stands in: linear filtering, also between mips,
    // and clamped edges.
    if (!sampler) {
        if (!defaultSampler_) {
            glGenSamplers(1, &defaultSampler_);
            glSamplerParameteri(defaultSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glSamplerParameteri(defaultSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glSamplerParameteri(defaultSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(defaultSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        return defaultSampler_;
    }
    // The name is kept on the sampler together with the context's serial, so one made for another
    // context is passed over and a new one takes its place.
    if (sampler->GlContextSerial() == gl_->Serial() && sampler->GlName())
        return sampler->GlName();
    const SamplerDesc& d = sampler->Desc();
    GLuint name = 0;
    glGenSamplers(1, &name);
    uint32_t bits = static_cast<uint32_t>(d.filter);
    // Bit 0 means linear between mips, bit 2 linear magnification, bit 4 linear minification. A
    // filter of 0x14 thus gives GL_LINEAR_MIPMAP_NEAREST and GL_LINEAR.
    bool mipLinear = bits & 0x1, magLinear = bits & 0x4, minLinear = bits & 0x10;
    GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                 : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(GlAddress(d.addressU)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GLint(GlAddress(d.addressV)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GLint(GlAddress(d.addressW)));
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, d.mipLodBias);
    // Cuts open-ended ranges, such as one up to the largest float, to GL's own defaults of -1000
    // and 1000.
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, std::max(d.minLod, -1000.0f));
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, std::min(d.maxLod, 1000.0f));
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, d.borderColor);
    // Without the extension the filter rests on the bits read above. The clamp matters at the low
    // end, as GL rejects an anisotropy below 1.
    if (d.filter == Filter::Anisotropic && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::clamp(d.maxAnisotropy, 1u, 16u)));
    sampler->SetGlName(gl_->Serial(), name);
    return name;
}

// ---- Targets and clears

void GlEngine::UseWindowOrigin(bool window) {
    // windowOrigin_ remembers what GL was last told, so binding the same kind of target again
    // costs no call. A glClipControl made elsewhere would put the two out of step.
    if (window == windowOrigin_)
        return;
    glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    windowOrigin_ = window;
}

// Binds the window's own framebuffer. GL cannot mix it with texture attachments, so the colour
// target must be alone in slot 0, and the window's own depth and stencil take the place of a bound
// depth buffer, which must match in size.
bool GlEngine::BindWindowTargets(const PipelineState& s, uint32_t* width, uint32_t* height) {
    Texture2D* color = s.renderTargets[0] ? s.renderTargets[0]->Texture() : nullptr;
    Texture2D* depth = s.depthStencil ? s.depthStencil->Texture() : nullptr;
    // A depth clear arrives here without a colour target; the depth buffer then names the window
    // and gives the size.
    Texture2D* sized = color ? color : depth;
    for (uint32_t i = 1; i < kRenderTargetSlots; ++i) {
        if (s.renderTargets[i]) {
            Log("OpenGL: a window's back buffer is drawn alone; further targets cannot be bound with it");
            return false;
        }
    }
    if (color && depth) {
        const Texture2DDesc& c = color->Desc();
        const Texture2DDesc& d = depth->Desc();
        if (d.width != c.width || d.height != c.height || d.arraySize != 1 ||
            s.depthStencil->Desc().mipSlice != 0 || (depth->Window() && depth->Window() != color->Window())) {
            Log("OpenGL: a depth buffer of another size cannot be drawn with a window's back buffer");
            return false;
        }
    }
    if (!gl_->BindWindow(sized->Window()))
        return false;
    if (color && depth && !depth->Window()) {
        // From now on its contents are the window's depth and stencil; what it holds goes there.
        GLuint name = TextureName(depth);
        if (name) {
            while (glGetError() != GL_NO_ERROR) {
            }
            AttachToReadFramebuffer(depth, 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            GLint w = GLint(depth->Desc().width), h = GLint(depth->Desc().height);
            GlTextureFormat f = GlTextureFormatFor(depth->Desc().format, false, false);
            // A depth blit needs the same depth format on both sides. SetWindowAttributes asks for
            // 24 and 8 bits, which suits D24S8; if GL refuses, the failure is logged and drawing
            // goes on. The rows are turned over as in the colour blits.
            glBlitFramebuffer(0, 0, w, h, 0, h, w, 0,
                              GL_DEPTH_BUFFER_BIT | (f.stencil ? GL_STENCIL_BUFFER_BIT : 0), GL_NEAREST);
            if (glGetError() != GL_NO_ERROR)
                Log("OpenGL: the depth buffer's contents could not go into the window's");
        }
        depth->SetWindow(color->Window());
        // A clear still pending from the last swap would wipe out the contents just copied in, so
        // it is dropped.
        depthClearPending_.erase(std::remove(depthClearPending_.begin(), depthClearPending_.end(), color->Window()),
                                 depthClearPending_.end());
    }
    // May bind other framebuffers, so it comes before the bind that the draw relies on.
    if (color)
        UploadToWindow(color);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(color ? GL_BACK : GL_NONE);
    UseWindowOrigin(true);
    windowTarget_ = true;
    *width = sized->Desc().width;
    *height = sized->Desc().height;
    return true;
}

// Binds the colour targets and the depth buffer and reports the size of the first one found. False
// means that nothing is bound or that the set cannot be drawn together. On success windowTarget_
// tells Draw whether rows count from the bottom.
bool GlEngine::BindTargets(const PipelineState& s, uint32_t* width, uint32_t* height) {
    {
        Texture2D* color = s.renderTargets[0] ? s.renderTargets[0]->Texture() : nullptr;
        Texture2D* depth = s.depthStencil ? s.depthStencil->Texture() : nullptr;
        if ((color && color->Window()) || (!color && depth && depth->Window()))
            return BindWindowTargets(s, width, height);
        // Catches window buffers that the test above lets through, for example one in slot 1
        // beside a texture in slot 0.
        for (uint32_t i = 0; i <= kRenderTargetSlots; ++i) {
            Texture2D* t = i == kRenderTargetSlots
                               ? depth
                               : (s.renderTargets[i] ? s.renderTargets[i]->Texture() : nullptr);
            if (t && t->Window()) {
                Log("OpenGL: a window's buffer cannot be drawn with a texture target");
                return false;
            }
        }
    }
    UseWindowOrigin(false);
    windowTarget_ = false;
    if (!drawFbo_)
        glGenFramebuffers(1, &drawFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    bool changed = false;
    GLenum buffers[kRenderTargetSlots];
    uint32_t bufferCount = 0;
    *width = *height = 0;
    // The index after the last colour slot stands for the depth buffer, so one loop and one pair
    // of cache arrays serve both.
    for (uint32_t i = 0; i <= kRenderTargetSlots; ++i) {
        bool depth = i == kRenderTargetSlots;
        Texture2D* t = nullptr;
        uint32_t id = 0, level = 0, slice = 0;
        if (depth) {
            if (DepthStencilView* v = s.depthStencil.Get()) {
                t = v->Texture();
                id = v->Id();
                level = v->Desc().mipSlice;
                slice = v->Desc().arraySlice;
            }
        } else if (RenderTargetView* v = s.renderTargets[i].Get()) {
            t = v->Texture();
            id = v->Id();
            level = v->Desc().mipSlice;
            slice = v->Desc().arraySlice;
        }
        // Sends up CPU writes as well, so that a draw blends over and tests against the newest
        // contents.
        GLuint name = t ? TextureName(t) : 0;
        if (t && !name)
            return false;
        // The size is that of the bound mip, not of the texture: level 2 of 256x64 gives 64x16.
        if (t && *width == 0) {
            *width = std::max(1u, t->Desc().width >> level);
            *height = std::max(1u, t->Desc().height >> level);
        }
        if (!depth)
            buffers[i] = t ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (!depth && t)
            bufferCount = i + 1;
        // Both are compared: the view's id catches another mip or slice of the same texture, the
        // name catches a texture whose GL store was made anew.
        if (attachedIds_[i] == id && attachedNames_[i] == name)
            continue;
        changed = true;
        GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
        if (depth) {
            bool stencil = t && GlTextureFormatFor(t->Desc().format, false, false).stencil;
            // Takes off depth and stencil together, so that a change from D24S8 to a format
            // without stencil leaves no old stencil attached.
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
            attachment = stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        }
        if (t && t->Desc().arraySize > 1)
            glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, attachment, name, level, slice);
        else
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, name, t ? level : 0);
        attachedIds_[i] = id;
        attachedNames_[i] = name;
    }
    if (*width == 0)
        return false;
    // Gaps are kept as GL_NONE: targets in slots 0 and 2 give three entries. With a depth buffer
    // alone, a single GL_NONE is passed.
    glDrawBuffers(GLsizei(std::max(bufferCount, 1u)), buffers);
    if (changed) {
        GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            Log("OpenGL: the bound targets cannot be drawn together (status 0x%x)", status);
            // Forgets the cached attachments, so that the next bind attaches and checks again
            // instead of taking the rejected set as good.
            for (uint32_t i = 0; i <= kRenderTargetSlots; ++i)
                attachedIds_[i] = attachedNames_[i] = 0;
            return false;
        }
    }
    return true;
}

// Goes through BindTargets with a state that holds just this view, so a clear makes the GL texture
// if there is none and works for window buffers too.
void GlEngine::ClearRenderTarget(RenderTargetView* view, const float rgba[4]) {
    if (!Acquire())
        return;
    PipelineState s;
    s.renderTargets[0].Set(view);
    uint32_t w, h;
    if (!BindTargets(s, &w, &h))
        return;
    float color[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    // The format has no alpha of its own, so its fourth channel is cleared to fully opaque
    // whatever the caller passes.
    if (view->Texture()->Info().cls == FormatClass::Bgrx8)
        color[3] = 1.0f;
    // Clears obey the scissor test and the colour mask, which the last draw may have left narrow.
    // Draw sets both again for itself.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, color);
    if (countPixels_)
        pixels_.cleared += uint64_t(w) * h;
    // Same form as the set built in CountDrawState, so a clear and a following draw into this one
    // target count as one pass.
    uint32_t targets[kRenderTargetSlots + 1] = {view->Id()};
    CountPass(targets);
    ++counts_.colorClears;
    counts_.clearedPixels += uint64_t(w) * h;
    // From here on the GL copy is the newer one: TextureName stops uploading over it and SyncToCpu
    // knows there is something to fetch.
    view->Texture()->Gl().gpuNewer = true;
    view->Texture()->MarkGpuWritten();
}

void GlEngine::ForgetWindow(SDL_Window* window) {
    // Has to run before the window is destroyed: a later window could get the same address and
    // would then inherit the pending clear.
    depthClearPending_.erase(std::remove(depthClearPending_.begin(), depthClearPending_.end(), window),
                             depthClearPending_.end());
    gl_->UnbindWindow(window);
}

// The window's framebuffer must be bound for drawing. The entry is removed first, so the clear
// happens once for each swap that asked for it.
void GlEngine::ClearPendingWindowDepth(SDL_Window* window) {
    auto pending = std::find(depthClearPending_.begin(), depthClearPending_.end(), window);
    if (pending == depthClearPending_.end())
        return;
    depthClearPending_.erase(pending);
    glDisable(GL_SCISSOR_TEST);
    // glClearBufferfi honours the write masks, so both are opened fully; Draw sets them again
    // where its tests are on.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
    ++counts_.depthClears;
}

void GlEngine::ClearDepthStencil(DepthStencilView* view, bool depth, bool stencil, float d, uint8_t st) {
    if (!Acquire())
        return;
    PipelineState s;
    s.depthStencil.Set(view);
    uint32_t w, h;
    if (!BindTargets(s, &w, &h))
        return;
    GlTextureFormat f = GlTextureFormatFor(view->Texture()->Desc().format, false, false);
    if (SDL_Window* window = view->Texture()->Window()) {
        // A clear of both takes the pending one's place; a clear of one needs the other cleared.
        if (depth && (stencil || !f.stencil))
            depthClearPending_.erase(std::remove(depthClearPending_.begin(), depthClearPending_.end(), window),
                                     depthClearPending_.end());
        else
            ClearPendingWindowDepth(window);
    }
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    // A format without stencil ignores the stencil request. Depth and stencil together go in one
    // call, which matters because they share a texel in packed formats.
    if (depth && stencil && f.stencil) {
        glClearBufferfi(GL_DEPTH_STENCIL, 0, d, st);
    } else if (depth) {
        glClearBufferfv(GL_DEPTH, 0, &d);
    } else if (stencil && f.stencil) {
        GLint value = st;
        glClearBufferiv(GL_STENCIL, 0, &value);
    }
    ++counts_.depthClears;
    view->Texture()->Gl().gpuNewer = true;
    view->Texture()->MarkGpuWritten();
}

// ---- Draws

bool GlEngine::CoversTopEdge(float yShift) {
    // A 4x4 target and a triangle whose top edge runs through the first row's pixel centres:
    // Direct3D's rule draws that row.
    GLuint texture = 0, fbo = 0, buffer = 0, vao = 0;
    // Builds its own small set of GL objects and deletes them again. Bindings, viewport and raster
    // state are left changed, and Draw, which comes right after, sets what it needs itself.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const float clear[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, clear);
    // The corners land at pixels (0.5, 0.5), (3.5, 0.5) and (0.5, 3.5): x = -0.75 maps to (-0.75 +
    // 1) * 2 = 0.5, and y = 0.75 to 0.5 counted from the top. This holds only with the upper-left
    // origin, which ProbeEdgeRule sets.
    const float points[] = {0.5f / 2 - 1, 1 - 0.5f / 2, 3.5f / 2 - 1,
                            1 - 0.5f / 2, 0.5f / 2 - 1, 1 - 3.5f / 2};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(points), points, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    const char* vsText = kEmbeddedEdgeProbeVs;
    const char* psText = kEmbeddedEdgeProbePs;
    GLuint vs = glCreateShader(GL_VERTEX_SHADER), ps = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &vsText, nullptr);
    glShaderSource(ps, 1, &psText, nullptr);
    glCompileShader(vs);
    glCompileShader(ps);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    glUseProgram(program);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisablei(GL_BLEND, 0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Only the float viewport of OpenGL 4.1 can carry a shift below one pixel; ProbeEdgeRule tries
    // a shift only where it exists.
    if (epoxy_gl_version() >= 41)
        glViewportIndexedf(0, 0.0f, yShift, 4.0f, 4.0f);
    else
        glViewport(0, 0, 4, 4);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    uint8_t row[16] = {};
    glReadPixels(0, 0, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    // Byte 4 is the red of pixel 1, whose centre lies along the top edge. Pixel 0 is avoided
    // because its centre is a corner, where the left edge has a say too.
    return row[4] != 0;
}

void GlEngine::ProbeEdgeRule() {
    // Set before the probe runs, so it is done once whatever the result.
    probed_ = true;
    UseWindowOrigin(false); // the probe draws into a texture; the next bind sets the origin again
    if (CoversTopEdge(0.0f))
        return;
    // Moves the image up by 1/256 of a pixel: an edge at 0.5 goes to about 0.496, so the centre at
    // 0.5 lies inside the shape. The second probe confirms that the driver's sub-pixel precision
    // keeps so small a step.
    const float shift = -1.0f / 256.0f;
    if (epoxy_gl_version() >= 41 && CoversTopEdge(shift))
        rasterYShift_ = shift;
    else
        Log("OpenGL: %s fills bottom edges; shapes may be one pixel row off", gl_->RendererName().c_str());
}

// Checks the pipeline first and then sets GL state anew instead of comparing it with the last
// draw, so clears, blits and the probe may change it in between. Resources are brought up to date
// as they are bound, and the draw is counted once the last check has passed.
void GlEngine::Draw(const PipelineState& s, const DrawArgs& a) {
    if (!Acquire())
        return;
    if (!probed_)
        ProbeEdgeRule();
    VertexShader* vs = s.vertexShader.Get();
    PixelShader* ps = s.pixelShader.Get();
    if (!vs || !ps) {
        Warn(1, "Draw: no vertex or pixel shader is bound; nothing is drawn");
        return;
    }
    const ShaderProgramSource* vp = vs->Program();
    InputLayout* layout = s.inputLayout.Get();
    // Bind fills map so that map[i] is the layout element feeding vertex input i; the vertex input
    // part below reads it that way.
    uint8_t map[kMaxVertexInputs] = {};
    if (vp->inputCount && (!layout || !layout->Bind(vp, map))) {
        Warn(2, "Draw: the input layout does not feed the vertex program; nothing is drawn");
        return;
    }
    GLenum mode;
    switch (s.topology) {
    case PrimitiveTopology::TriangleList:
        mode = GL_TRIANGLES;
        break;
    case PrimitiveTopology::TriangleStrip:
        mode = GL_TRIANGLE_STRIP;
        break;
    case PrimitiveTopology::LineList:
        mode = GL_LINES;
        break;
    case PrimitiveTopology::LineStrip:
        mode = GL_LINE_STRIP;
        break;
    case PrimitiveTopology::PointList:
        mode = GL_POINTS;
        break;
    default:
        Warn(4, "Draw: no primitive topology is set; nothing is drawn");
        return;
    }
    if (s.viewportCount == 0) {
        Warn(8, "Draw: no viewport is set; nothing is drawn");
        return;
    }
    uint32_t indexSize = 0;
    if (a.indexed) {
        if (!s.indexBuffer || (s.indexFormat != Format::R16Uint && s.indexFormat != Format::R32Uint)) {
            Warn(16, "DrawIndexed: no 16- or 32-bit index buffer is bound; nothing is drawn");
            return;
        }
        indexSize = s.indexFormat == Format::R16Uint ? 2 : 4;
    }
    // An empty draw is no mistake: it ends without a log line and before targets are bound or
    // marked as written.
    if (a.count == 0 || a.instanceCount == 0)
        return;
    GLuint program = LinkedProgram(vp, ps->Program());
    if (!program)
        return;
    uint32_t targetWidth, targetHeight;
    if (!BindTargets(s, &targetWidth, &targetHeight)) {
        Warn(32, "Draw: no render target or depth buffer is bound; nothing is drawn");
        return;
    }
    // Runs while the window's framebuffer is bound and before the depth, stencil and scissor state
    // is set below, since the clear changes all three. A draw that tests neither depth nor stencil
    // leaves the clear pending.
    if (windowTarget_ && s.depthStencil && !depthClearPending_.empty()) {
        const DepthStencilDesc tests = s.depthStencilState ? s.depthStencilState->Desc() : DepthStencilDesc{};
        if (tests.depthEnable || tests.stencilEnable)
            ClearPendingWindowDepth(s.depthStencil->Texture()->Window());
    }
    glUseProgram(program);

    // Rasterizer
    RasterizerDesc rd = s.rasterizer ? s.rasterizer->Desc() : RasterizerDesc{};
    // In a window 600 rows high, a viewport at top 100 with height 200 starts at GL row 600 - 100
    // - 200 = 300. The shift found by ProbeEdgeRule applies to texture targets alone.
    const Viewport& vpt = s.viewports[0];
    // A window's rows count from its bottom.
    float top =
        windowTarget_ ? float(targetHeight) - vpt.topLeftY - vpt.height : vpt.topLeftY + rasterYShift_;
    // Before 4.1 the viewport takes whole numbers, so fractions are cut off there.
    if (epoxy_gl_version() >= 41)
        glViewportIndexedf(0, vpt.topLeftX, top, vpt.width, vpt.height);
    else
        glViewport(GLint(vpt.topLeftX), GLint(top), GLsizei(vpt.width), GLsizei(vpt.height));
    glDepthRange(vpt.minDepth, vpt.maxDepth);
    if (rd.scissorEnable) {
        glEnable(GL_SCISSOR_TEST);
        const Rect r = s.scissorCount ? s.scissors[0] : Rect{};
        // Flipped by its lower edge: with 600 rows, a scissor from 100 to 300 starts at 600 - 300
        // = 300. A negative width or height becomes 0, because GL rejects it and would keep the
        // previous rectangle.
        glScissor(r.left, windowTarget_ ? GLint(targetHeight) - r.bottom : r.top,
                  std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (rd.cullMode == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(rd.cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(rd.frontCounterClockwise ? GL_CCW : GL_CW);
    glPolygonMode(GL_FRONT_AND_BACK, rd.fillMode == FillMode::Wireframe ? GL_LINE : GL_FILL);
    // GL_DEPTH_CLAMP is the reverse of depth clipping: with it on, the near and far planes no
    // longer cut geometry and depth values are clamped to the range.
    if (rd.depthClipEnable)
        glDisable(GL_DEPTH_CLAMP);
    else
        glEnable(GL_DEPTH_CLAMP);
    if (rd.depthBias != 0 || rd.slopeScaledDepthBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(rd.slopeScaledDepthBias, float(rd.depthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    // Output merger
    BlendDesc bd = s.blend ? s.blend->Desc() : BlendDesc{};
    // Factors and equations of target 0 apply to all targets, since OpenGL 3.3 has one set for
    // them; the enable and the write mask are set for each target below.
    const RenderTargetBlendDesc& b0 = bd.renderTarget[0];
    glBlendFuncSeparate(GlBlendFactor(b0.srcBlend), GlBlendFactor(b0.destBlend),
                        GlBlendFactor(b0.srcBlendAlpha), GlBlendFactor(b0.destBlendAlpha));
    glBlendEquationSeparate(GlBlendOp(b0.blendOp), GlBlendOp(b0.blendOpAlpha));
    glBlendColor(s.blendFactor[0], s.blendFactor[1], s.blendFactor[2], s.blendFactor[3]);
    // Used for the pixel counts alone: a draw with blending on but no channel written is counted
    // as not blended.
    const bool blending = b0.blendEnable && b0.renderTargetWriteMask != 0;
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        const RenderTargetBlendDesc& b = bd.renderTarget[bd.independentBlendEnable ? i : 0];
        if (b.blendEnable)
            glEnablei(GL_BLEND, i);
        else
            glDisablei(GL_BLEND, i);
        uint8_t m = b.renderTargetWriteMask;
        glColorMaski(i, m & kColorWriteRed, m & kColorWriteGreen, m & kColorWriteBlue, m & kColorWriteAlpha);
    }
    DepthStencilDesc dd = s.depthStencilState ? s.depthStencilState->Desc() : DepthStencilDesc{};
    // With the test off GL writes no depth either. A missing depth buffer is handled as if the
    // test were off.
    if (dd.depthEnable && s.depthStencil) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(dd.depthFunc));
        glDepthMask(dd.depthWriteMask == DepthWriteMask::All ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    if (dd.stencilEnable && s.depthStencil) {
        glEnable(GL_STENCIL_TEST);
        glStencilMask(dd.stencilWriteMask);
        // The reference is cut to 8 bits, the width of the stencil in the formats and windows used
        // here.
        glStencilFuncSeparate(GL_FRONT, GlCompare(dd.frontFace.stencilFunc), GLint(s.stencilRef & 0xFF),
                              dd.stencilReadMask);
        glStencilFuncSeparate(GL_BACK, GlCompare(dd.backFace.stencilFunc), GLint(s.stencilRef & 0xFF),
                              dd.stencilReadMask);
        glStencilOpSeparate(GL_FRONT, GlStencilOp(dd.frontFace.stencilFailOp),
                            GlStencilOp(dd.frontFace.stencilDepthFailOp),
                            GlStencilOp(dd.frontFace.stencilPassOp));
        glStencilOpSeparate(GL_BACK, GlStencilOp(dd.backFace.stencilFailOp),
                            GlStencilOp(dd.backFace.stencilDepthFailOp),
                            GlStencilOp(dd.backFace.stencilPassOp));
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    // Shader resources
    for (uint32_t stage = 0; stage < kShaderStageCount; ++stage) {
        const StageBindings& st = s.stages[stage];
        for (uint32_t i = 0; i < kConstantBufferSlots; ++i) {
            Buffer* cb = st.constantBuffers[i].Get();
            // The sum matches the binding points given in LinkedProgram, with the vertex stage
            // first. BufferName sends pending CPU changes on the way, and a null buffer unbinds
            // what an earlier draw left.
            glBindBufferBase(GL_UNIFORM_BUFFER, stage * kConstantBufferSlots + i, cb ? BufferName(cb) : 0);
        }
        for (uint32_t i = 0; i < kShaderResourceSlots; ++i) {
            uint32_t unit = (stage == kPixelStage ? 0 : kTextureUnitsPerStage) + i;
            ShaderResourceView* view = st.views[i].Get();
            // The unit is chosen first because TextureName may bind the texture to upload it,
            // which would otherwise disturb the binding of another unit.
            glActiveTexture(GL_TEXTURE0 + unit);
            if (!view) {
                glBindTexture(GL_TEXTURE_2D, 0);
                continue;
            }
            Texture2D* t = view->Texture();
            GLuint name = TextureName(t);
            GLenum target = t->Desc().arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
            glBindTexture(target, name);
            const ShaderResourceViewDesc& vd = view->Desc();
            // The mip range belongs to the texture and not to a view, so it is set at each bind:
            // mostDetailedMip 1 with 3 levels allows levels 1 to 3.
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, GLint(vd.mostDetailedMip));
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(vd.mostDetailedMip + vd.mipLevels - 1));
            glBindSampler(unit, SamplerName(st.samplers[i].Get()));
        }
    }

    // Vertex input
    if (!vao_)
        glGenVertexArrays(1, &vao_);
    // Bound before the index buffer further down, because GL stores that binding in the vertex
    // array object.
    glBindVertexArray(vao_);
    for (uint32_t i = 0; i < kMaxVertexInputs; ++i) {
        // One vertex array serves the engine's draws, so inputs that an earlier program with more
        // of them switched on are switched off.
        if (i >= vp->inputCount) {
            glDisableVertexAttribArray(i);
            continue;
        }
        const InputLayout::Element& e = layout->GetElement(map[i]);
        Buffer* vb = s.vertexBuffers[e.slot].Get();
        GlVertexFormat f = GlVertexFormatFor(e.format);
        // An input without a buffer or with an unknown format reads as zeros, instead of from the
        // pointer set by an earlier draw.
        if (!vb || f.size == 0) {
            glDisableVertexAttribArray(i);
            glVertexAttrib4f(i, 0.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        uint32_t stride = s.vertexStrides[e.slot];
        size_t offset = size_t(s.vertexOffsets[e.slot]) + e.offset;
        uint32_t divisor = 0;
        if (e.perInstance) {
            // A step rate of 0 repeats the first element for every instance.
            divisor = e.stepRate ? e.stepRate : 0xFFFFFFFFu;
            // The GL calls used below take no start instance, so it goes into the byte offset:
            // with a step rate of 1, start instance 3 and stride 16 add 48. With a step rate of 0
            // the quotient is 0 for ordinary values, and the first element stays.
            offset += size_t(a.startInstance / (e.stepRate ? e.stepRate : 0xFFFFFFFFu)) * stride;
        }
        // glVertexAttribPointer ties the input to the buffer bound at that moment, so the bind
        // must come before it. The last argument is then a byte offset into the buffer, not an
        // address.
        glBindBuffer(GL_ARRAY_BUFFER, BufferName(vb));
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, f.size, f.type, f.normalized, GLsizei(stride),
                              reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(i, divisor);
    }

    // Strips end at the highest index value, 0xFFFF or 0xFFFFFFFF, and a new one begins. In a list
    // the same value is an ordinary index, so restart is off there.
    bool strip = s.topology == PrimitiveTopology::TriangleStrip || s.topology == PrimitiveTopology::LineStrip;
    if (a.indexed) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, BufferName(s.indexBuffer.Get()));
        if (strip) {
            glEnable(GL_PRIMITIVE_RESTART);
            glPrimitiveRestartIndex(indexSize == 2 ? 0xFFFFu : 0xFFFFFFFFu);
        } else {
            glDisable(GL_PRIMITIVE_RESTART);
        }
        // Byte position of the first index: indexOffset 8, start 6 and 2-byte indices give 8 + 12
        // = 20. The whole range has to lie within the buffer, or the draw is dropped before it is
        // counted.
        size_t at = size_t(s.indexOffset) + size_t(a.start) * indexSize;
        if (at + size_t(a.count) * indexSize > s.indexBuffer->Size()) {
            Warn(64, "DrawIndexed: the indices run past the index buffer; nothing is drawn");
            return;
        }
        // Comes before the draw call so that the samples query is open when the pixels are drawn.
        if (countPixels_)
            CountDraw(blending, mode, a);
        CountDrawState(s, mode, a);
        glDrawElementsInstancedBaseVertex(
            mode, GLsizei(a.count), indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(at), GLsizei(a.instanceCount), a.baseVertex);
    } else {
        if (countPixels_)
            CountDraw(blending, mode, a);
        CountDrawState(s, mode, a);
        glDrawArraysInstanced(mode, GLint(a.start), GLsizei(a.count), GLsizei(a.instanceCount));
    }
    // Targets are marked even if tests or masks kept the draw from writing. A needless read-back
    // costs time, while a missing mark would leave the CPU with old pixels.
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        if (RenderTargetView* v = s.renderTargets[i].Get()) {
            v->Texture()->Gl().gpuNewer = true;
            v->Texture()->MarkGpuWritten();
        }
    }
    if (s.depthStencil) {
        s.depthStencil->Texture()->Gl().gpuNewer = true;
        s.depthStencil->Texture()->MarkGpuWritten();
    }
}

} // namespace Rediduduv::Platform::Gpu
