// The OpenGL engine under the device: the context, GL copies of resources, compiled programs,
// and the draw, clear, read-back and present paths the immediate context and swap chains use.
//
// Resources keep their bytes in device memory (what Map, copies and updates work on, and what
// creation calls on any thread fill). The engine uploads a resource when its bytes changed
// since the last upload, and marks textures the GPU drew into, which are read back only when
// the CPU side needs them (a copy out of them, a CPU write into part of them, a present).
//
// Threads: everything here runs on the thread that owns the context (GlContext's rule); each
// entry point returns false or does nothing when called elsewhere.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/gl/GlContext.h"
#include "platform/gpu/gl/GlFormats.h"
#include "platform/gpu/pipeline/PipelineState.h"

namespace Rediduduv::Platform::Gpu {

struct DrawArgs {
    bool indexed;
    uint32_t count; // vertices or indices per instance
    uint32_t instanceCount;
    uint32_t start; // first vertex or first index
    int32_t baseVertex;
    uint32_t startInstance;
};

class GlEngine {
public:
    static std::unique_ptr<GlEngine> Create(bool software, std::string* why);
    ~GlEngine();

    GlContext& Context() { return *gl_; }
    bool Acquire() { return gl_->Acquire(); }
    // True when this thread owns the context already (creation calls compile only then).
    bool IsCurrentHere();

    // Whether textures of `format` can live on the GPU (compressed formats need their extension,
    // or a CPU decode that only S3TC has).
    bool SupportsTextureFormat(Format format) const;

    void Draw(const PipelineState& state, const DrawArgs& args);
    void ClearRenderTarget(RenderTargetView* view, const float rgba[4]);
    void ClearDepthStencil(DepthStencilView* view, bool depth, bool stencil, float d, uint8_t s);
    void Flush() { glFlush(); }

    // Brings the resource's bytes up to date with what the GPU drew (no-op when they are).
    bool SyncToCpu(Resource* resource);
    // Before the CPU writes `resource`: a write of only part of a GPU-drawn texture first reads it back.
    void PrepareCpuWrite(Resource* resource, bool whole);
    // Copies a texel box of a GPU-drawn texture straight into `dst` (rows of `dstPitch` bytes).
    bool ReadRegion(Texture2D* texture, uint32_t subresource, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, uint8_t* dst, uint32_t dstPitch);
    // Whether the GPU holds newer contents than the resource's bytes.
    static bool GpuNewer(const Resource* resource);

    // The whole of level 0 as RGBA bytes (for presented frames).
    bool ReadRgba(Texture2D* texture, uint8_t* dst);
    // Shows level 0 in the window (which has its size) and swaps; owner thread only, which
    // calls no SDL window function but the context's own (make current, swap interval, swap).
    bool PresentToWindow(Texture2D* texture, SDL_Window* window, uint32_t syncInterval);
    void ForgetWindow(SDL_Window* window);

    const UploadStats& Uploads() const { return uploads_; }
    // What the host asked of the device since the last take (DeviceCounts); the device's other
    // parts add theirs (copies, presents) through Counts.
    DeviceCounts& Counts() { return counts_; }
    DeviceCounts TakeCounts();
    // Pixel counting: off by default (its queries cost the driver work); TakePixelCounts waits
    // for the counted draws, returns their sums and starts again from zero; PixelCountsSoFar
    // waits the same way and keeps counting on from them.
    void SetPixelCounting(bool on);
    PixelCounts TakePixelCounts();
    PixelCounts PixelCountsSoFar();
    // Writes a texel box of `source` bytes (rows of `sourcePitch`) straight into the GL copy of
    // `texture`'s subresource, which then holds newer contents than its bytes; false (nothing
    // done) when the copy is not current here or the format does not allow it.
    bool UploadRegion(Texture2D* texture, uint32_t subresource, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height, const uint8_t* source, uint32_t sourcePitch);

    // Fence for an event query (0 when the context is not here).
    uintptr_t InsertFence();
    bool FenceSignalled(uintptr_t fence, bool flush);

    // Compiles the program's stage now (creation on the owner thread reports errors at once).
    bool CompileProgram(const ShaderProgramSource* program);

private:
    GlEngine() = default;
    GLuint TextureName(Texture2D* texture); // uploaded, 0 on failure
    GLuint BufferName(Buffer* buffer);      // uploaded
    GLuint SamplerName(SamplerState* sampler);
    GLuint ShaderName(const ShaderProgramSource* program);
    GLuint LinkedProgram(const ShaderProgramSource* vs, const ShaderProgramSource* ps);
    bool BindTargets(const PipelineState& state, uint32_t* width, uint32_t* height);
    // Window-backed textures (Texture2D::Window): drawn on the window's default framebuffer,
    // whose row 0 is the bottom, so clip space maps with the lower-left origin there.
    bool BindWindowTargets(const PipelineState& state, uint32_t* width, uint32_t* height);
    void UseWindowOrigin(bool window);
    bool ReadWindowRegion(Texture2D* texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                          GLenum format, GLenum type, uint32_t texelBytes, uint8_t* dst, uint32_t dstPitch);
    void UploadToWindow(Texture2D* texture);
    bool SwapWindow(SDL_Window* window, uint32_t syncInterval);
    void AttachToReadFramebuffer(Texture2D* texture, uint32_t subresource);
    bool ReadBackTexture(Texture2D* texture);
    void Warn(uint32_t bit, const char* message);
    void CountDraw(bool blended, GLenum mode, const DrawArgs& args);
    // The draw's share of DeviceCounts: what it binds against the draw before, its pass.
    void CountDrawState(const PipelineState& state, GLenum mode, const DrawArgs& args);
    // A draw or colour clear into these colour targets (ids; the depth buffer's where there is no
    // colour): a new pass when they differ from the last ones.
    void CountPass(const uint32_t (&targets)[kRenderTargetSlots + 1]);
    void EndPixelQuery();
    bool CoversTopEdge(float yShift);
    void ProbeEdgeRule();

    std::unique_ptr<GlContext> gl_;
    GLuint vao_ = 0;
    int swapInterval_ = -1; // as last given to SDL
    GLuint drawFbo_ = 0;
    GLuint readFbo_ = 0;
    GLuint defaultSampler_ = 0;
    // What drawFbo_ has attached (view ids and texture names), to skip re-attaching.
    uint32_t attachedIds_[kRenderTargetSlots + 1] = {};
    GLuint attachedNames_[kRenderTargetSlots + 1] = {};
    std::unordered_map<uint32_t, GLuint> shaders_;  // by program id
    std::unordered_map<uint64_t, GLuint> programs_; // by vertex id << 32 | pixel id
    uint32_t warned_ = 0;
    UploadStats uploads_;
    // Occlusion queries of the pixel counts: one runs at a time, for a run of draws that all
    // blend or all do not; ended ones wait in pendingQueries_ until the counts are taken.
    struct PixelQuery {
        GLuint name;
        bool blended;
    };
    bool countPixels_ = false;
    PixelQuery activeQuery_{0, false};
    std::vector<PixelQuery> pendingQueries_;
    std::vector<GLuint> freeQueries_;
    PixelCounts pixels_;
    DeviceCounts counts_;
    // The ids of what the last draw bound, by the groups DeviceCounts tells apart, and the
    // targets of the pass in progress.
    struct DrawKey {
        uint32_t program[2];
        uint32_t fixed[24];
        uint32_t textures[kShaderStageCount * (kShaderResourceSlots + kSamplerSlots)];
        uint32_t buffers[kVertexBufferSlots * 3 + 3 + kShaderStageCount * kConstantBufferSlots];
    };
    DrawKey lastDraw_{};
    bool haveLastDraw_ = false;
    uint32_t passTargets_[kRenderTargetSlots + 1] = {};
    bool havePass_ = false;
    // Added to every viewport's top: nudges geometry up by one sub-pixel step where the
    // driver's fill rule keeps bottom edges instead of Direct3D's top ones.
    float rasterYShift_ = 0.0f;
    bool probed_ = false;
    bool windowOrigin_ = false; // the window's lower-left clip origin is in force
    bool windowTarget_ = false; // the last bound targets were a window's
    // Windows swapped since their depth and stencil were last cleared: they are cleared (depth 1,
    // stencil 0) at the first draw that tests either, or by a clear of both, so that a frame
    // without masks or depth order costs no full-window clear.
    std::vector<SDL_Window*> depthClearPending_;
    // The window's pending clear, where there is one (its framebuffer bound for drawing).
    void ClearPendingWindowDepth(SDL_Window* window);
};

} // namespace Rediduduv::Platform::Gpu
