// Draw set-up, vertex fetch and shading, and primitive assembly.
#include "platform/gpu/DrawPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu/GpuLog.h"
#include "platform/gpu/TextureSampling.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// Turns one draw call into shaded triangles on the CPU. Run validates the bound state through
// Prepare, which resolves it into raw pointers, sizes and clip bounds kept in members, then walks
// the instances one at a time. For each instance, vertex numbers come from a counter or the index
// buffer, pass through a small cache of shaded vertices, and leave as triangles for the
// rasterizer. The helpers read those members without checking them again, so they are valid only
// after Prepare has returned true for the same draw. The bits here let each kind of warning be
// logged once.
enum : uint32_t {
    kDrawWarnTopology = 1u << 0,
    kDrawWarnNoVertexShader = 1u << 1,
    kDrawWarnLayout = 1u << 2,
    kDrawWarnIndexFormat = 1u << 3,
    kDrawWarnTargets = 1u << 4,
};
}

// Entries start at generation 0, which is never current while vertices are shaded, so an untouched
// slot cannot pass for a cached vertex 0.
DrawPipeline::DrawPipeline() : cache_(kCacheSize), cacheKeys_(kCacheSize, CacheEntry{0, 0}) {}

// Logs once per bit for the lifetime of this object, so a bad state repeated in each draw does not
// flood the log. It does not stop the draw; the caller decides that.
void DrawPipeline::Warn(uint32_t bit, const char* message) {
    if (warned_ & bit)
        return;
    warned_ |= bit;
    Log("Draw: %s", message);
}

// Empties the vertex cache in constant time by making older entries' generation stale. When the
// counter wraps to 0 the keys are really cleared, since entries from long ago could otherwise
// match again.
void DrawPipeline::NextGeneration() {
    if (++generation_ == 0) {
        std::fill(cacheKeys_.begin(), cacheKeys_.end(), CacheEntry{0, 0});
        generation_ = 1;
    }
}

// Flattens one stage's bindings into plain pointers, with null for empty slots. Constant buffer
// sizes are counted in whole floats, so 18 bytes give 4 and the tail is left out.
void DrawPipeline::PrepareStage(const StageBindings& bindings, ShaderStageState& stage) {
    for (uint32_t i = 0; i < kConstantBufferSlots; ++i) {
        Buffer* b = bindings.constantBuffers[i].Get();
        stage.constants[i] = b ? reinterpret_cast<const float*>(b->Data()) : nullptr;
        stage.constantFloats[i] = b ? b->Size() / 4 : 0;
    }
    for (uint32_t i = 0; i < kShaderResourceSlots; ++i) {
        ShaderResourceView* v = bindings.views[i].Get();
        stage.textures[i] = v ? v->Prepare() : nullptr;
    }
    for (uint32_t i = 0; i < kSamplerSlots; ++i) {
        SamplerState* s = bindings.samplers[i].Get();
        stage.samplers[i] = s ? &s->Desc() : nullptr;
    }
}

// Returns false when nothing can be drawn, silently for empty work and with a warning for unusable
// state. The pointers it stores are borrowed from the bound objects, which must stay alive and
// bound until the draw ends.
bool DrawPipeline::Prepare(const PipelineState& state, const DrawArgs& args) {
    if ((state.sampleMask & 1) == 0 || args.count == 0 || args.instanceCount == 0)
        return false;
    topology_ = state.topology;
    if (topology_ != PrimitiveTopology::TriangleList && topology_ != PrimitiveTopology::TriangleStrip) {
        Warn(kDrawWarnTopology, "only triangle lists and strips are drawn");
        return false;
    }
    if (!state.vertexShader) {
        Warn(kDrawWarnNoVertexShader, "no vertex shader bound");
        return false;
    }
    if (state.viewportCount == 0)
        return false;
    vertexProgram_ = state.vertexShader->Program();
    layout_ = state.inputLayout.Get();
    // Bind fills inputMap_, which ShadeVertex uses to find the layout element for each shader
    // input. A program without inputs needs no layout, so layout_ may then be null and is never
    // read.
    if (vertexProgram_->inputCount > 0 &&
        (!state.inputLayout || !state.inputLayout.Get()->Bind(vertexProgram_, inputMap_))) {
        Warn(kDrawWarnLayout, "the input layout does not feed the vertex shader");
        return false;
    }

    // Targets and the pixel rectangle that may change.
    RenderTargetView* rtv = state.renderTargets[0].Get();
    DepthStencilView* dsv = state.depthStencil.Get();
    for (uint32_t i = 1; i < kRenderTargetSlots; ++i) {
        if (state.renderTargets[i])
            Warn(kDrawWarnTargets, "only render target 0 is drawn");
    }
    if (!rtv && !dsv)
        return false;
    const Viewport& vp = state.viewports[0];
    // Written as a negated comparison so that a NaN size is rejected too.
    if (!(vp.width > 0.0f) || !(vp.height > 0.0f))
        return false;
    RasterSetup raster;
    raster.viewport = vp;
    // Gives the first pixel whose centre is at or beyond an edge: 10.5 gives 10, while 10.6 gives
    // 11. Used for both edges, it makes the range half-open, so a viewport from 0 to 100 covers
    // pixels 0 to 99. The clamp keeps huge values within what the integer conversion can hold.
    auto bound = [](float v) {
        return static_cast<int32_t>(std::clamp(std::ceil(v - 0.5f), -1.0e6f, 1.0e6f));
    };
    raster.clipX0 = std::max(0, bound(vp.topLeftX));
    raster.clipY0 = std::max(0, bound(vp.topLeftY));
    raster.clipX1 = bound(vp.topLeftX + vp.width);
    raster.clipY1 = bound(vp.topLeftY + vp.height);
    MergerTarget color, depth;
    if (rtv) {
        const SubresourceLayout& t = rtv->Target();
        // Clipping to each bound target in turn leaves the area common to both, so pixel writes
        // stay inside the smaller one.
        raster.clipX1 = std::min<int32_t>(raster.clipX1, int32_t(t.width));
        raster.clipY1 = std::min<int32_t>(raster.clipY1, int32_t(t.height));
        color = MergerTarget{t.data, t.rowPitch, rtv->Class()};
        rtv->Texture()->MarkWritten();
    }
    if (dsv) {
        const SubresourceLayout& t = dsv->Target();
        raster.clipX1 = std::min<int32_t>(raster.clipX1, int32_t(t.width));
        raster.clipY1 = std::min<int32_t>(raster.clipY1, int32_t(t.height));
        depth = MergerTarget{t.data, t.rowPitch, dsv->Class()};
        dsv->Texture()->MarkWritten();
    }
    RasterizerDesc rs = state.rasterizer ? state.rasterizer->Desc() : RasterizerDesc{};
    if (rs.scissorEnable) {
        const Rect& r = state.scissorCount ? state.scissors[0] : Rect{};
        raster.clipX0 = std::max(raster.clipX0, r.left);
        raster.clipY0 = std::max(raster.clipY0, r.top);
        raster.clipX1 = std::min(raster.clipX1, r.right);
        raster.clipY1 = std::min(raster.clipY1, r.bottom);
    }
    // The upper bounds are exclusive, so equal bounds already mean an empty rectangle.
    if (raster.clipX0 >= raster.clipX1 || raster.clipY0 >= raster.clipY1)
        return false;
    raster.cull = rs.cullMode;
    raster.frontCounterClockwise = rs.frontCounterClockwise;
    raster.fill = rs.fillMode;
    raster.depthClip = rs.depthClipEnable;

    // Vertex and index sources.
    for (uint32_t i = 0; i < kVertexBufferSlots; ++i) {
        // The stored size is what remains after the offset, so fetches are checked relative to the
        // shifted pointer. An offset at or past the end counts as no buffer.
        Buffer* b = state.vertexBuffers[i].Get();
        uint32_t offset = state.vertexOffsets[i];
        if (b && offset < b->Size())
            sources_[i] = VertexSource{b->Data() + offset, b->Size() - offset, state.vertexStrides[i]};
        else
            sources_[i] = VertexSource{nullptr, 0, 0};
    }
    // Reset first, so that an indexed draw with no usable buffer reads zeros instead of following
    // a pointer left by an earlier draw.
    indices_ = nullptr;
    indexCount_ = 0;
    if (args.indexed) {
        if (state.indexFormat != Format::R16Uint && state.indexFormat != Format::R32Uint) {
            Warn(kDrawWarnIndexFormat, "indexed draw without a 16- or 32-bit index buffer");
            return false;
        }
        indexSize_ = state.indexFormat == Format::R16Uint ? 2 : 4;
        Buffer* b = state.indexBuffer.Get();
        if (b && state.indexOffset < b->Size()) {
            indices_ = b->Data() + state.indexOffset;
            // Rounds down to whole indices: 100 bytes with offset 10 and 4-byte indices leave 22.
            indexCount_ = (b->Size() - state.indexOffset) / indexSize_;
        }
    }
    baseVertex_ = args.baseVertex;
    startInstance_ = args.startInstance;

    PrepareStage(state.stages[kVertexStage], stages_[kVertexStage]);
    PrepareStage(state.stages[kPixelStage], stages_[kPixelStage]);
    const BlendState* blend = state.blend.Get();
    const DepthStencilState* ds = state.depthStencilState.Get();
    merger_.Configure(blend ? &blend->Desc() : nullptr, state.blendFactor, ds ? &ds->Desc() : nullptr,
                      state.stencilRef, color, depth);
    // A missing pixel shader does not reject the draw; the rasterizer receives a null program.
    raster.pixelProgram = state.pixelShader ? state.pixelShader->Program() : nullptr;
    raster.pixelStage = &stages_[kPixelStage];
    raster.merger = &merger_;
    rasterizer_.Begin(raster);
    return true;
}

// Sets cut when the value is all ones at the index's own width. The zeros read past the end are
// ordinary indices, not cuts.
uint32_t DrawPipeline::ReadIndex(uint32_t position, bool* cut) const {
    *cut = false;
    // Indices past the end of the buffer read as 0.
    if (!indices_ || position >= indexCount_)
        return 0;
    if (indexSize_ == 2) {
        uint16_t v;
        // Copied bytewise because the index offset need not be aligned to the index size.
        std::memcpy(&v, indices_ + size_t(position) * 2, 2);
        *cut = v == 0xFFFF;
        return v;
    }
    uint32_t v;
    std::memcpy(&v, indices_ + size_t(position) * 4, 4);
    *cut = v == 0xFFFFFFFFu;
    return v;
}

// Direct-mapped cache lookup; the mask needs kCacheSize to be a power of two. The returned
// reference lasts only until another index lands in the same slot, so callers copy the result. The
// instance is not part of the key, which is why each instance needs a new generation.
const VertexOutput& DrawPipeline::ShadeVertex(uint32_t index, uint32_t instance) {
    uint32_t slot = index & (kCacheSize - 1);
    CacheEntry& key = cacheKeys_[slot];
    VertexOutput& out = cache_[slot];
    if (key.generation == generation_ && key.key == index)
        return out;
    key = CacheEntry{index, generation_};

    float attributes[kMaxVertexInputs][4];
    // Signed 64-bit, so a negative base vertex can give a negative element, which is skipped below
    // and leaves the input at zero.
    int64_t vertex = int64_t(index) + baseVertex_;
    for (uint32_t i = 0; i < vertexProgram_->inputCount; ++i) {
        float* a = attributes[i];
        a[0] = a[1] = a[2] = a[3] = 0.0f;
        const InputLayout::Element& e = layout_->GetElement(inputMap_[i]);
        const VertexSource& src = sources_[e.slot];
        if (!src.data)
            continue;
        // With start instance 5 and step rate 2, instance 3 reads element 5 + 3 / 2 = 6. A step
        // rate of 0 keeps the whole draw on the start instance's element.
        int64_t element =
            e.perInstance ? int64_t(startInstance_) + (e.stepRate ? instance / e.stepRate : 0) : vertex;
        if (element < 0)
            continue;
        // Computed in 64 bits so a large index does not wrap at 32 bits and pass the range check.
        // Element 10 with stride 20 and offset 12 starts at byte 212; an 8-byte format then needs
        // 220 bytes.
        uint64_t at = uint64_t(element) * src.stride + e.offset;
        if (at + e.size > src.size)
            continue; // out-of-range fetches read as zeros
        e.decode(src.data + at, a);
    }
    // Outputs the program does not write stay zero instead of keeping the slot's previous vertex.
    std::memset(&out, 0, sizeof(out));
    VertexInput in{attributes, static_cast<uint32_t>(vertex), instance};
    vertexProgram_->run(stages_[kVertexStage], in, out);
    return out;
}

void DrawPipeline::DrawInstance(const DrawArgs& args, uint32_t instance) {
    NextGeneration();
    auto vertexAt = [&](uint32_t i, bool* cut) -> uint32_t {
        if (args.indexed)
            return ReadIndex(args.start + i, cut);
        *cut = false;
        return args.start + i;
    };
    // Holds copies, since two corners of one triangle may share a cache slot.
    VertexOutput tri[3];
    bool cut = false;
    if (topology_ == PrimitiveTopology::TriangleList) {
        // Leftover vertices are dropped: a count of 7 draws two triangles. Lists ignore cut, so an
        // all-ones index is used as a plain vertex number.
        for (uint32_t i = 0; i + 2 < args.count; i += 3) {
            for (uint32_t k = 0; k < 3; ++k)
                tri[k] = ShadeVertex(vertexAt(i + k, &cut), instance);
            rasterizer_.DrawTriangle(tri[0], tri[1], tri[2]);
        }
        return;
    }
    // Strip: every other triangle reversed so all keep the winding of the first; a cut index restarts.
    uint32_t run = 0;
    for (uint32_t i = 0; i < args.count; ++i) {
        uint32_t index = vertexAt(i, &cut);
        if (cut) {
            run = 0;
            continue;
        }
        // Slides a window over the last three vertices. After a cut it still holds old ones, but
        // run must reach 3 again before anything is drawn, by which time all three are replaced.
        tri[0] = tri[1];
        tri[1] = tri[2];
        tri[2] = ShadeVertex(index, instance);
        if (++run >= 3) {
            // For vertices 0, 1, 2, 3 the third completes (0, 1, 2) with run at 3; the fourth
            // makes run 4 and is drawn as (2, 1, 3).
            if ((run & 1) == 1)
                rasterizer_.DrawTriangle(tri[0], tri[1], tri[2]);
            else
                rasterizer_.DrawTriangle(tri[1], tri[0], tri[2]);
        }
    }
}

void DrawPipeline::Run(const PipelineState& state, const DrawArgs& args) {
    if (!Prepare(state, args))
        return;
    for (uint32_t instance = 0; instance < args.instanceCount; ++instance)
        DrawInstance(args, instance);
}

} // namespace Rediduduv::Platform::Gpu
