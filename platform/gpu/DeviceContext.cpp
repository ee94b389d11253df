// Device context: state binding, recording and replay of command lists, clears, copies,
// updates, mapping and queries. Draws and clears go to the OpenGL engine; copies, updates and
// maps work on the resources' bytes, which the engine reads back first where the GPU drew.
#include "platform/gpu/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/gpu/CallLog.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GpuLog.h"
#include "platform/gpu/Query.h"
#include "platform/gpu/gl/GlEngine.h"

namespace Rediduduv::Platform::Gpu {

namespace {

// Each value tags one recorded command. A deferred context appends the tag and a fixed-size
// payload struct to its recording, and Replay reads the tag to know which struct follows. A new
// command therefore needs three things that agree: a value here, a Record call and a case in
// Replay that takes the same payload type. Numbering starts at 1, so a zero byte is not a valid
// command.
enum CtxOp : uint8_t {
    kCtxSetInputLayout = 1,
    kCtxSetVertexBuffers,
    kCtxSetIndexBuffer,
    kCtxSetTopology,
    kCtxSetVertexShader,
    kCtxSetPixelShader,
    kCtxSetConstantBuffers,
    kCtxSetShaderResources,
    kCtxSetSamplers,
    kCtxSetRasterizer,
    kCtxSetViewports,
    kCtxSetScissors,
    kCtxSetRenderTargets,
    kCtxSetBlend,
    kCtxSetDepthStencil,
    kCtxDraw,
    kCtxClearRenderTarget,
    kCtxClearDepthStencil,
    kCtxCopyResource,
    kCtxCopyRegion,
    kCtxWriteSubresource,
    kCtxGenerateMips,
    kCtxEndQuery,
    kCtxClearState,
    kCtxExecuteList,
};

// Payload for the commands that carry a single object. The static type is lost here, so the case
// in Replay has to cast back to the type that the recording method passed in.
struct CtxObject {
    Object* object;
};
// Entry i of the arrays belongs to slot start + i. The arrays have room for all slots whatever
// count is, so the payload has one fixed size and Replay can step over it without a length field.
struct CtxVertexBuffers {
    uint32_t start, count;
    Buffer* buffers[kVertexBufferSlots];
    uint32_t strides[kVertexBufferSlots];
    uint32_t offsets[kVertexBufferSlots];
};
struct CtxIndexBuffer {
    Buffer* buffer;
    Format format;
    uint32_t offset;
};
struct CtxTopology {
    PrimitiveTopology topology;
};
struct CtxConstantBuffers {
    uint32_t stage, start, count;
    Buffer* buffers[kConstantBufferSlots];
};
struct CtxShaderResources {
    uint32_t stage, start, count;
    ShaderResourceView* views[kShaderResourceSlots];
};
struct CtxSamplers {
    uint32_t stage, start, count;
    SamplerState* samplers[kSamplerSlots];
};
struct CtxViewports {
    uint32_t count;
    Viewport viewports[kViewportSlots];
};
struct CtxScissors {
    uint32_t count;
    Rect rects[kViewportSlots];
};
// Holds the full set of target slots, with null in those the caller did not name, because the
// binding call replaces all of them.
struct CtxRenderTargets {
    uint32_t count;
    RenderTargetView* views[kRenderTargetSlots];
    DepthStencilView* depthStencil;
};
struct CtxBlend {
    BlendState* state;
    float factor[4];
    uint32_t sampleMask;
};
struct CtxDepthStencil {
    DepthStencilState* state;
    uint32_t stencilRef;
};
// The colour is stored by value, since the caller's array need not outlive the recording call.
struct CtxClearRenderTarget {
    RenderTargetView* view;
    float rgba[4];
};
// Depth is kept as the caller gave it; the clamping to 0..1 happens when the clear runs on the
// immediate context.
struct CtxClearDepthStencil {
    DepthStencilView* view;
    uint32_t flags;
    float depth;
    uint8_t stencil;
};
struct CtxCopyResource {
    Resource* destination;
    Resource* source;
};
// A caller's box is an optional pointer, which can't be kept in the stream. It is stored as a flag
// and a copy, and Replay turns the pair back into a pointer or null.
struct CtxCopyRegion {
    Resource* destination;
    uint32_t destinationSubresource, x, y, z;
    Resource* source;
    uint32_t sourceSubresource;
    bool hasBox;
    Box box;
};
// The data pointer refers to memory allocated from the same recording that holds the command, so
// the bytes live as long as the list does. Both a deferred UpdateSubresource and a deferred Unmap
// end in this payload.
struct CtxWriteSubresource {
    Resource* destination;
    uint32_t subresource;
    bool hasBox;
    Box box;
    const uint8_t* data;
    uint32_t rowPitch;
};
struct CtxExecuteList {
    CommandList* list;
    bool restore;
};
// Gives commands without arguments a payload, so that Record and Replay treat them like the
// others: one tag byte and one payload byte.
struct CtxEmpty {
    uint8_t unused;
};

// Supplies the prefix for traced call names; a stage other than the vertex stage is reported as
// PS.
const char* CtxStageName(uint32_t stage) {
    return stage == kVertexStage ? "VS" : "PS";
}

// The block rectangle a texel box covers, after checking it lies inside the subresource
// and respects block alignment.
struct CtxBlockRegion {
    // Half-open ranges in blocks: bx1 and by1 are one past the last block. For formats with a
    // block size of 1 these are plain texel coordinates.
    uint32_t bx0, by0, bx1, by1;
};

// Returns false and leaves out untouched for an empty, reversed, outside or misaligned box. The
// front and back of the box are not looked at.
bool CtxTexelBoxToBlocks(const SubresourceLayout& l, const FormatInfo& f, const Box& box,
                         CtxBlockRegion* out) {
    if (box.left >= box.right || box.top >= box.bottom || box.right > l.width || box.bottom > l.height)
        return false;
    uint32_t b = f.blockSize;
    if (b > 1) {
        // The left and top edges must start on a block. The right and bottom may end inside one
        // only at the edge of the level, where the last block is partly used. With 4-texel blocks
        // and a 10-texel wide level, 4..10 passes and 4..6 does not.
        if (box.left % b || box.top % b || (box.right % b && box.right != l.width) ||
            (box.bottom % b && box.bottom != l.height))
            return false;
    }
    out->bx0 = box.left / b;
    out->by0 = box.top / b;
    // Rounds up so that a partly used last block is included: a right edge of 10 with 4-texel
    // blocks gives (10 + 3) / 4 = 3, so 4..10 becomes blocks 1..3.
    out->bx1 = (box.right + b - 1) / b;
    out->by1 = (box.bottom + b - 1) / b;
    return true;
}

Box CtxWholeBox(const SubresourceLayout& l) {
    return Box{0, 0, 0, l.width, l.height, 1};
}

// A CPU write of block rows [by0, by1) of one subresource: the GL copy takes only those rows
// where the texture has one subresource of single texels, else the whole texture.
void CtxMarkRowsWritten(Texture2D* t, uint32_t by0, uint32_t by1) {
    // With a block size of 1, block rows equal texel rows, so the range can be passed on
    // unchanged.
    if (t->SubresourceCount() == 1 && t->Info().blockSize == 1)
        t->MarkWritten(by0, by1);
    else
        t->MarkWritten();
}

} // namespace

// ---- Lifetime

DeviceContext::DeviceContext(Device* device, bool deferred) : device_(device), deferred_(deferred) {
    // Only a deferred context owns a reference on the device. The immediate one forwards its own
    // counting to the device, so a reference from here would keep the device from ever reaching
    // zero.
    if (deferred_)
        device_->AddRef();
}

DeviceContext::~DeviceContext() {
    // The bindings and the recording are dropped before the device reference, as that Release may
    // be the last one and the objects should go while the device still exists.
    state_ = PipelineState{};
    recording_.Reset();
    if (deferred_)
        device_->Release();
}

// The immediate context has no count of its own that could reach zero, because Release goes to the
// device. It has to be deleted by an explicit call instead.
void DeviceContext::DestroyImmediate() {
    delete this;
}

// Holding the immediate context amounts to holding the device: both share the device's count. A
// deferred context counts for itself. Release must make the same choice, or the counts would drift
// apart.
uint32_t DeviceContext::AddRef() {
    return deferred_ ? Object::AddRef() : device_->AddRef();
}

uint32_t DeviceContext::Release() {
    return deferred_ ? Object::Release() : device_->Release();
}

void DeviceContext::GetDevice(Device** out) const {
    HandOut(device_, out);
}

// Writes one call to the log and returns whether the call should be made to fail. Methods that
// return a Result honour that answer; the void ones ignore it. Nothing is logged during a replay,
// or while FinishCommandList re-records bindings, so the log shows the application's own calls
// only.
bool DeviceContext::Trace(const char* name, const char* format, ...) {
    if (replaying_ || !CallLog::Current())
        return false;
    va_list args;
    va_start(args, format);
    bool fail = TraceCallV(Id(), name, format, args);
    va_end(args);
    return fail;
}

// Appends the tag and the raw bytes of the payload, without padding, so a payload may begin at an
// unaligned address. That is why both sides use memcpy rather than a cast. T must be trivially
// copyable. Pointers are written as plain values and the stream takes no reference on them, so
// callers pass each object to Hold as well.
template <class T> void DeviceContext::Record(uint8_t op, const T& payload) {
    std::vector<uint8_t>& s = recording_.stream;
    size_t at = s.size();
    s.resize(at + 1 + sizeof(T));
    s[at] = op;
    std::memcpy(s.data() + at + 1, &payload, sizeof(T));
    ++recording_.commandCount;
}

// ---- Input assembler

void DeviceContext::IASetInputLayout(InputLayout* layout) {
    Trace("IASetInputLayout", "#%u", layout ? layout->Id() : 0);
    state_.inputLayout.Set(layout);
    if (deferred_) {
        recording_.Hold(layout);
        Record(kCtxSetInputLayout, CtxObject{layout});
    }
}

void DeviceContext::IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                       const uint32_t* strides, const uint32_t* offsets) {
    Trace("IASetVertexBuffers", "%u, %u, #%u, %u, %u", startSlot, count,
          count && buffers && buffers[0] ? buffers[0]->Id() : 0, count && strides ? strides[0] : 0,
          count && offsets ? offsets[0] : 0);
    // The count is compared with the slots left rather than adding it to the start, as the sum
    // could wrap: 5 + 0xFFFFFFFF gives 4 and would pass. The first test keeps the subtraction from
    // going below zero. A rejected call changes no slot and records nothing.
    if (startSlot >= kVertexBufferSlots || count > kVertexBufferSlots - startSlot) {
        Log("IASetVertexBuffers: slots %u+%u outside %u", startSlot, count, kVertexBufferSlots);
        return;
    }
    CtxVertexBuffers p{};
    p.start = startSlot;
    p.count = count;
    // A null array unbinds the whole range, and missing strides or offsets count as 0. The same
    // values go to state_ and to the payload, so a replay gives the same bindings.
    for (uint32_t i = 0; i < count; ++i) {
        Buffer* b = buffers ? buffers[i] : nullptr;
        state_.vertexBuffers[startSlot + i].Set(b);
        state_.vertexStrides[startSlot + i] = strides ? strides[i] : 0;
        state_.vertexOffsets[startSlot + i] = offsets ? offsets[i] : 0;
        p.buffers[i] = b;
        p.strides[i] = strides ? strides[i] : 0;
        p.offsets[i] = offsets ? offsets[i] : 0;
        if (deferred_)
            recording_.Hold(b);
    }
    if (deferred_)
        Record(kCtxSetVertexBuffers, p);
}

void DeviceContext::IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) {
    Trace("IASetIndexBuffer", "#%u, %u, %u", buffer ? buffer->Id() : 0, static_cast<uint32_t>(format),
          offset);
    state_.indexBuffer.Set(buffer);
    state_.indexFormat = format;
    state_.indexOffset = offset;
    if (deferred_) {
        recording_.Hold(buffer);
        Record(kCtxSetIndexBuffer, CtxIndexBuffer{buffer, format, offset});
    }
}

void DeviceContext::IASetPrimitiveTopology(PrimitiveTopology topology) {
    Trace("IASetPrimitiveTopology", "%u", static_cast<uint32_t>(topology));
    state_.topology = topology;
    if (deferred_)
        Record(kCtxSetTopology, CtxTopology{topology});
}

// ---- Shader stages

void DeviceContext::VSSetShader(VertexShader* shader) {
    Trace("VSSetShader", "%s", shader ? shader->Program()->name : "null");
    state_.vertexShader.Set(shader);
    if (deferred_) {
        recording_.Hold(shader);
        Record(kCtxSetVertexShader, CtxObject{shader});
    }
}

void DeviceContext::PSSetShader(PixelShader* shader) {
    Trace("PSSetShader", "%s", shader ? shader->Program()->name : "null");
    state_.pixelShader.Set(shader);
    if (deferred_) {
        recording_.Hold(shader);
        Record(kCtxSetPixelShader, CtxObject{shader});
    }
}

void DeviceContext::VSSetConstantBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers) {
    SetConstantBuffers(kVertexStage, startSlot, count, buffers);
}
void DeviceContext::PSSetConstantBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers) {
    SetConstantBuffers(kPixelStage, startSlot, count, buffers);
}
void DeviceContext::VSSetShaderResources(uint32_t startSlot, uint32_t count,
                                         ShaderResourceView* const* views) {
    SetShaderResources(kVertexStage, startSlot, count, views);
}
void DeviceContext::PSSetShaderResources(uint32_t startSlot, uint32_t count,
                                         ShaderResourceView* const* views) {
    SetShaderResources(kPixelStage, startSlot, count, views);
}
void DeviceContext::VSSetSamplers(uint32_t startSlot, uint32_t count, SamplerState* const* samplers) {
    SetSamplers(kVertexStage, startSlot, count, samplers);
}
void DeviceContext::PSSetSamplers(uint32_t startSlot, uint32_t count, SamplerState* const* samplers) {
    SetSamplers(kPixelStage, startSlot, count, samplers);
}

// Shared by the VS and PS entry points, by Replay and by the re-recording in FinishCommandList.
// The stage indexes state_.stages directly and is not checked here, so callers must pass a valid
// one.
void DeviceContext::SetConstantBuffers(uint32_t stage, uint32_t startSlot, uint32_t count,
                                       Buffer* const* buffers) {
    // Trace makes the same test itself; making it here first avoids formatting the name when
    // nothing will be logged.
    if (CallLog::Current() && !replaying_) {
        char name[32];
        std::snprintf(name, sizeof(name), "%sSetConstantBuffers", CtxStageName(stage));
        Trace(name, "%u, %u, #%u", startSlot, count, count && buffers && buffers[0] ? buffers[0]->Id() : 0);
    }
    if (startSlot >= kConstantBufferSlots || count > kConstantBufferSlots - startSlot) {
        Log("SetConstantBuffers: slots %u+%u outside %u", startSlot, count, kConstantBufferSlots);
        return;
    }
    CtxConstantBuffers p{};
    p.stage = stage;
    p.start = startSlot;
    p.count = count;
    // Only slots startSlot to startSlot + count - 1 change; other slots keep their bindings. A
    // null array or entry unbinds its slot.
    for (uint32_t i = 0; i < count; ++i) {
        Buffer* b = buffers ? buffers[i] : nullptr;
        state_.stages[stage].constantBuffers[startSlot + i].Set(b);
        p.buffers[i] = b;
        if (deferred_)
            recording_.Hold(b);
    }
    if (deferred_)
        Record(kCtxSetConstantBuffers, p);
}

// Works like SetConstantBuffers, for the views a stage reads from: the slot range is checked
// first, so an invalid call leaves all bindings as they were.
void DeviceContext::SetShaderResources(uint32_t stage, uint32_t startSlot, uint32_t count,
                                       ShaderResourceView* const* views) {
    if (CallLog::Current() && !replaying_) {
        char name[32];
        std::snprintf(name, sizeof(name), "%sSetShaderResources", CtxStageName(stage));
        Trace(name, "%u, %u, #%u", startSlot, count, count && views && views[0] ? views[0]->Id() : 0);
    }
    if (startSlot >= kShaderResourceSlots || count > kShaderResourceSlots - startSlot) {
        Log("SetShaderResources: slots %u+%u outside %u", startSlot, count, kShaderResourceSlots);
        return;
    }
    CtxShaderResources p{};
    p.stage = stage;
    p.start = startSlot;
    p.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        ShaderResourceView* v = views ? views[i] : nullptr;
        state_.stages[stage].views[startSlot + i].Set(v);
        p.views[i] = v;
        if (deferred_)
            recording_.Hold(v);
    }
    if (deferred_)
        Record(kCtxSetShaderResources, p);
}

// Works like SetConstantBuffers, for samplers. A null entry is stored as no sampler, in state_ and
// in the recording alike.
void DeviceContext::SetSamplers(uint32_t stage, uint32_t startSlot, uint32_t count,
                                SamplerState* const* samplers) {
    if (CallLog::Current() && !replaying_) {
        char name[32];
        std::snprintf(name, sizeof(name), "%sSetSamplers", CtxStageName(stage));
        Trace(name, "%u, %u, #%u", startSlot, count,
              count && samplers && samplers[0] ? samplers[0]->Id() : 0);
    }
    if (startSlot >= kSamplerSlots || count > kSamplerSlots - startSlot) {
        Log("SetSamplers: slots %u+%u outside %u", startSlot, count, kSamplerSlots);
        return;
    }
    CtxSamplers p{};
    p.stage = stage;
    p.start = startSlot;
    p.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        SamplerState* s = samplers ? samplers[i] : nullptr;
        state_.stages[stage].samplers[startSlot + i].Set(s);
        p.samplers[i] = s;
        if (deferred_)
            recording_.Hold(s);
    }
    if (deferred_)
        Record(kCtxSetSamplers, p);
}

// ---- Rasterizer and output merger

void DeviceContext::RSSetState(RasterizerState* state) {
    Trace("RSSetState", "#%u", state ? state->Id() : 0);
    state_.rasterizer.Set(state);
    if (deferred_) {
        recording_.Hold(state);
        Record(kCtxSetRasterizer, CtxObject{state});
    }
}

void DeviceContext::RSSetViewports(uint32_t count, const Viewport* viewports) {
    if (count && viewports)
        Trace("RSSetViewports", "%u, (%g, %g, %g, %g)", count, viewports[0].topLeftX, viewports[0].topLeftY,
              viewports[0].width, viewports[0].height);
    else
        Trace("RSSetViewports", "%u", count);
    // A count of zero is valid with a null array and leaves no viewports set. Too many viewports,
    // or a count without an array, leaves the old ones in place.
    if (count > kViewportSlots || (count && !viewports)) {
        Log("RSSetViewports: %u viewports", count);
        return;
    }
    CtxViewports p{};
    p.count = count;
    state_.viewportCount = count;
    // Entries past count keep their old values in state_, so readers have to go by viewportCount.
    // In the payload they are zero.
    for (uint32_t i = 0; i < count; ++i)
        state_.viewports[i] = p.viewports[i] = viewports[i];
    if (deferred_)
        Record(kCtxSetViewports, p);
}

void DeviceContext::RSSetScissorRects(uint32_t count, const Rect* rects) {
    Trace("RSSetScissorRects", "%u", count);
    // The same rule as for viewports: the call is applied as a whole or not at all, and zero
    // rectangles is a valid request.
    if (count > kViewportSlots || (count && !rects)) {
        Log("RSSetScissorRects: %u rectangles", count);
        return;
    }
    CtxScissors p{};
    p.count = count;
    state_.scissorCount = count;
    for (uint32_t i = 0; i < count; ++i)
        state_.scissors[i] = p.rects[i] = rects[i];
    if (deferred_)
        Record(kCtxSetScissors, p);
}

// Replaces the complete set of targets and the depth buffer in one step. Slots from count on are
// unbound, unlike the ranged setters, which leave the slots outside their range alone.
void DeviceContext::OMSetRenderTargets(uint32_t count, RenderTargetView* const* views,
                                       DepthStencilView* depthStencil) {
    Trace("OMSetRenderTargets", "%u, #%u, #%u", count, count && views && views[0] ? views[0]->Id() : 0,
          depthStencil ? depthStencil->Id() : 0);
    if (count > kRenderTargetSlots) {
        Log("OMSetRenderTargets: %u targets", count);
        return;
    }
    CtxRenderTargets p{};
    p.count = count;
    // Runs over all slots, not just count. Binding one target after four therefore clears slots 1
    // to 3.
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        RenderTargetView* v = i < count && views ? views[i] : nullptr;
        state_.renderTargets[i].Set(v);
        p.views[i] = v;
        if (deferred_)
            recording_.Hold(v);
    }
    state_.depthStencil.Set(depthStencil);
    p.depthStencil = depthStencil;
    // A depth buffer that never reached the GPU, bound with a window's back buffer, becomes the
    // window's own at once: nothing of it has to be carried into the window later.
    Texture2D* color = count && views && views[0] ? views[0]->Texture() : nullptr;
    // Only the target in slot 0 is considered. The depth texture must not belong to a window yet,
    // must have no GL object, and must match the colour size with one array slice and mip 0 in
    // use; otherwise it stays a separate texture.
    if (color && color->Window() && depthStencil) {
        Texture2D* depth = depthStencil->Texture();
        const Texture2DDesc& d = depth->Desc();
        if (!depth->Window() && !depth->Gl().name && d.width == color->Desc().width &&
            d.height == color->Desc().height && d.arraySize == 1 && depthStencil->Desc().mipSlice == 0)
            depth->SetWindow(color->Window());
    }
    if (deferred_) {
        recording_.Hold(depthStencil);
        Record(kCtxSetRenderTargets, p);
    }
}

// Either output may be null and is then skipped. Entries beyond the existing slots are still
// written, as null, so the caller's array is filled to count.
void DeviceContext::OMGetRenderTargets(uint32_t count, RenderTargetView** views,
                                       DepthStencilView** depthStencil) {
    Trace("OMGetRenderTargets", "%u", count);
    if (views) {
        for (uint32_t i = 0; i < count; ++i)
            HandOut(i < kRenderTargetSlots ? state_.renderTargets[i].Get() : nullptr, &views[i]);
    }
    if (depthStencil)
        HandOut(state_.depthStencil.Get(), depthStencil);
}

void DeviceContext::OMSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask) {
    Trace("OMSetBlendState", "#%u, 0x%x", state ? state->Id() : 0, sampleMask);
    CtxBlend p{};
    p.state = state;
    // A missing factor means 1 in all four channels. The resolved values are what gets stored and
    // recorded, so a replay does not depend on the caller's pointer.
    for (int i = 0; i < 4; ++i)
        p.factor[i] = factor ? factor[i] : 1.0f;
    p.sampleMask = sampleMask;
    state_.blend.Set(state);
    std::memcpy(state_.blendFactor, p.factor, sizeof(p.factor));
    state_.sampleMask = sampleMask;
    if (deferred_) {
        recording_.Hold(state);
        Record(kCtxSetBlend, p);
    }
}

void DeviceContext::OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) {
    Trace("OMSetDepthStencilState", "#%u, %u", state ? state->Id() : 0, stencilRef);
    state_.depthStencilState.Set(state);
    state_.stencilRef = stencilRef;
    if (deferred_) {
        recording_.Hold(state);
        Record(kCtxSetDepthStencil, CtxDepthStencil{state, stencilRef});
    }
}

// ---- Draws

void DeviceContext::Draw(uint32_t vertexCount, uint32_t startVertex) {
    Trace("Draw", "%u, %u", vertexCount, startVertex);
    RunDraw(DrawArgs{false, vertexCount, 1, startVertex, 0, 0});
}

void DeviceContext::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
    Trace("DrawIndexed", "%u, %u, %d", indexCount, startIndex, baseVertex);
    RunDraw(DrawArgs{true, indexCount, 1, startIndex, baseVertex, 0});
}

void DeviceContext::DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                  uint32_t startVertex, uint32_t startInstance) {
    Trace("DrawInstanced", "%u, %u, %u, %u", vertexCountPerInstance, instanceCount, startVertex,
          startInstance);
    RunDraw(DrawArgs{false, vertexCountPerInstance, instanceCount, startVertex, 0, startInstance});
}

void DeviceContext::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                         uint32_t startIndex, int32_t baseVertex, uint32_t startInstance) {
    Trace("DrawIndexedInstanced", "%u, %u, %u, %d, %u", indexCountPerInstance, instanceCount, startIndex,
          baseVertex, startInstance);
    RunDraw(DrawArgs{true, indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance});
}

// The common end of the four draw calls and also the entry point for replay, which is why tracing
// is left to the callers. A recorded draw holds no bindings; it relies on the binding commands
// recorded ahead of it, so their order in the stream matters.
void DeviceContext::RunDraw(const DrawArgs& args) {
    if (deferred_) {
        Record(kCtxDraw, args);
        return;
    }
    device_->Engine().Draw(state_, args);
}

// ---- Clears

void DeviceContext::ClearRenderTargetView(RenderTargetView* view, const float rgba[4]) {
    if (rgba)
        Trace("ClearRenderTargetView", "#%u, (%g, %g, %g, %g)", view ? view->Id() : 0, rgba[0], rgba[1],
              rgba[2], rgba[3]);
    // Checked before recording, so that Replay passes on a real view and colour.
    if (!view || !rgba) {
        Log("ClearRenderTargetView: no view or colour");
        return;
    }
    if (deferred_) {
        CtxClearRenderTarget p{view, {rgba[0], rgba[1], rgba[2], rgba[3]}};
        recording_.Hold(view);
        Record(kCtxClearRenderTarget, p);
        return;
    }
    device_->Engine().ClearRenderTarget(view, rgba);
}

void DeviceContext::ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth,
                                          uint8_t stencil) {
    Trace("ClearDepthStencilView", "#%u, 0x%x, %g, %u", view ? view->Id() : 0, clearFlags, depth, stencil);
    if (!view) {
        Log("ClearDepthStencilView: no view");
        return;
    }
    if (deferred_) {
        recording_.Hold(view);
        Record(kCtxClearDepthStencil, CtxClearDepthStencil{view, clearFlags, depth, stencil});
        return;
    }
    // NaN is handled on its own because std::clamp compares with it, finds both tests false and
    // returns NaN. It becomes 0; otherwise -0.5 becomes 0 and 1.5 becomes 1. Recorded clears come
    // through here too when the list runs.
    float d = std::isnan(depth) ? 0.0f : std::clamp(depth, 0.0f, 1.0f);
    device_->Engine().ClearDepthStencil(view, clearFlags & kClearDepth, clearFlags & kClearStencil, d,
                                        stencil);
}

// ---- Copies and updates

void DeviceContext::CopyResource(Resource* destination, Resource* source) {
    Trace("CopyResource", "#%u, #%u", destination ? destination->Id() : 0, source ? source->Id() : 0);
    // Copying onto itself is refused, which is also what allows the plain memcpy for buffers and
    // rows below.
    if (!destination || !source || destination == source || destination->Dimension() != source->Dimension() ||
        destination->GetUsage() == Usage::Immutable) {
        Log("CopyResource: resources do not fit");
        return;
    }
    if (deferred_) {
        recording_.Hold(destination);
        recording_.Hold(source);
        Record(kCtxCopyResource, CtxCopyResource{destination, source});
        return;
    }
    ++device_->Engine().Counts().copies;
    if (Buffer* db = AsBuffer(destination)) {
        Buffer* sb = AsBuffer(source);
        if (db->Size() != sb->Size()) {
            Log("CopyResource: buffer sizes %u and %u differ", db->Size(), sb->Size());
            return;
        }
        std::memcpy(db->Data(), sb->Data(), db->Size());
        db->MarkWritten();
        return;
    }
    Texture2D* dt = AsTexture2D(destination);
    Texture2D* st = AsTexture2D(source);
    GlEngine& engine = device_->Engine();
    const Texture2DDesc& dd = dt->Desc();
    const Texture2DDesc& sd = st->Desc();
    if (dd.width != sd.width || dd.height != sd.height || dd.mipLevels != sd.mipLevels ||
        dd.arraySize != sd.arraySize || !FormatsCopyCompatible(dd.format, sd.format)) {
        Log("CopyResource: textures %ux%u %s and %ux%u %s do not fit", dd.width, dd.height,
            FormatName(dd.format), sd.width, sd.height, FormatName(sd.format));
        return;
    }
    // Every subresource is overwritten, hence true for the whole texture: none of the old contents
    // has to survive.
    engine.PrepareCpuWrite(dt, true);
    // Where the GPU holds the newer contents and texels are single, each level is read from it
    // straight into the destination's bytes, without refreshing the source's own bytes first.
    bool fromGpu = GlEngine::GpuNewer(st) && st->Info().blockSize == 1;
    for (uint32_t i = 0; i < dt->SubresourceCount(); ++i) {
        const SubresourceLayout* d = dt->Layout(i);
        const SubresourceLayout* s = st->Layout(i);
        if (fromGpu) {
            engine.ReadRegion(st, i, 0, 0, d->width, d->height, d->data, d->rowPitch);
            continue;
        }
        // The two textures may pad their rows differently, so each side steps by its own pitch and
        // only the shorter length is copied; a longer one would run into the next row or past the
        // end.
        uint32_t bytes = std::min(d->rowPitch, s->rowPitch);
        for (uint32_t row = 0; row < d->rows; ++row)
            std::memcpy(d->data + size_t(row) * d->rowPitch, s->data + size_t(row) * s->rowPitch, bytes);
    }
    dt->MarkWritten();
}

// Copies part of one subresource into another at x, y. For buffers the box's left and right are
// byte offsets and x is the target byte; for textures the box is in texels. z is traced and
// recorded but does not affect the copy.
void DeviceContext::CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x,
                                          uint32_t y, uint32_t z, Resource* source,
                                          uint32_t sourceSubresource, const Box* sourceBox) {
    Trace("CopySubresourceRegion", "#%u, %u, %u, %u, %u, #%u, %u, %s", destination ? destination->Id() : 0,
          destinationSubresource, x, y, z, source ? source->Id() : 0, sourceSubresource,
          sourceBox ? "box" : "whole");
    if (!destination || !source || destination->Dimension() != source->Dimension() ||
        destination->GetUsage() == Usage::Immutable) {
        Log("CopySubresourceRegion: resources do not fit");
        return;
    }
    if (deferred_) {
        // The box is copied by value for the replay. Only kind and usage have been checked so far;
        // the ranges are checked when the list runs, against the resources themselves.
        CtxCopyRegion p{
            destination,          destinationSubresource,        x, y, z, source, sourceSubresource,
            sourceBox != nullptr, sourceBox ? *sourceBox : Box{}};
        recording_.Hold(destination);
        recording_.Hold(source);
        Record(kCtxCopyRegion, p);
        return;
    }
    ++device_->Engine().Counts().copies;
    if (Buffer* db = AsBuffer(destination)) {
        Buffer* sb = AsBuffer(source);
        uint32_t left = sourceBox ? sourceBox->left : 0;
        uint32_t right = sourceBox ? sourceBox->right : sb->Size();
        // Written so that no sum can wrap. With a destination of 256 bytes, x = 200 and a range of
        // 0..64, the length 64 exceeds the 56 bytes left and the copy is refused. An x equal to
        // the size fails as well, since the range is not empty.
        if (destinationSubresource != 0 || sourceSubresource != 0 || left >= right || right > sb->Size() ||
            x > db->Size() || right - left > db->Size() - x) {
            Log("CopySubresourceRegion: buffer range outside the buffers");
            return;
        }
        // Source and destination may be the same buffer here, so the ranges can overlap, which
        // memcpy does not allow.
        std::memmove(db->Data() + x, sb->Data() + left, right - left);
        db->MarkWritten(x, x + (right - left));
        return;
    }
    Texture2D* dt = AsTexture2D(destination);
    Texture2D* st = AsTexture2D(source);
    const SubresourceLayout* d = dt->Layout(destinationSubresource);
    const SubresourceLayout* s = st->Layout(sourceSubresource);
    if (!d || !s || !FormatsCopyCompatible(dt->Desc().format, st->Desc().format)) {
        Log("CopySubresourceRegion: subresources %u, %u do not fit", destinationSubresource,
            sourceSubresource);
        return;
    }
    // Without a box the copy covers the complete source level, which then still has to fit into
    // the destination at x, y.
    Box box = sourceBox ? *sourceBox : CtxWholeBox(*s);
    CtxBlockRegion src;
    if (!CtxTexelBoxToBlocks(*s, st->Info(), box, &src)) {
        Log("CopySubresourceRegion: source box outside the source");
        return;
    }
    Box destBox{x, y, 0, x + (box.right - box.left), y + (box.bottom - box.top), 1};
    if (destBox.right > d->width && dt->Info().blockSize > 1 && sourceBox == nullptr)
        destBox.right = d->width;
    CtxBlockRegion dst;
    // x and y are tested against the level first, so a destination edge that wrapped around cannot
    // get through. The block counts must also agree, as the row loop uses the source's size for
    // both sides.
    if (x >= d->width || y >= d->height || !CtxTexelBoxToBlocks(*d, dt->Info(), destBox, &dst) ||
        dst.bx1 - dst.bx0 != src.bx1 - src.bx0 || dst.by1 - dst.by0 != src.by1 - src.by0) {
        Log("CopySubresourceRegion: destination region outside the destination");
        return;
    }
    // One block size in bytes serves both textures. This rests on the FormatsCopyCompatible check
    // above.
    uint32_t bpb = dt->Info().bytesPerBlock;
    GlEngine& engine = device_->Engine();
    // CPU bytes (a staging texture's, say) into a texture the GPU holds: one upload of the region
    // straight from them, no copy into the destination's bytes first.
    if (!GlEngine::GpuNewer(st) && st != dt && st->Info().blockSize == 1 &&
        engine.UploadRegion(dt, destinationSubresource, destBox.left, destBox.top,
                            destBox.right - destBox.left, destBox.bottom - destBox.top,
                            s->data + size_t(src.by0) * s->rowPitch +
                                size_t(src.bx0) * st->Info().bytesPerBlock,
                            s->rowPitch))
        return;
    // True only when the region covers the texture's single subresource, so no old texel needs to
    // be kept. In other cases the contents around the region must stay valid, since they share the
    // same bytes.
    bool whole = dst.bx0 == 0 && dst.by0 == 0 && destBox.right >= d->width && destBox.bottom >= d->height &&
                 dt->SubresourceCount() == 1;
    // Has to come before any byte is written: where the GPU drew, the engine first reads the
    // contents back, and doing that later would overwrite the copied rows.
    engine.PrepareCpuWrite(dt, whole);
    uint8_t* out = d->data + size_t(dst.by0) * d->rowPitch + dst.bx0 * bpb;
    // A region of what the GPU drew comes straight from it, without reading the whole texture.
    if (!(GlEngine::GpuNewer(st) && st->Info().blockSize == 1 && st != dt &&
          engine.ReadRegion(st, sourceSubresource, box.left, box.top, box.right - box.left,
                            box.bottom - box.top, out, d->rowPitch))) {
        // Reached when the source's bytes are already current, when its format uses blocks, when
        // both sides are one texture, or when the direct read did not succeed. The source's bytes
        // must be up to date before the rows are copied from them.
        engine.SyncToCpu(st);
        uint32_t rowBytes = (src.bx1 - src.bx0) * bpb;
        for (uint32_t row = 0; row < src.by1 - src.by0; ++row)
            std::memmove(d->data + size_t(dst.by0 + row) * d->rowPitch + dst.bx0 * bpb,
                         s->data + size_t(src.by0 + row) * s->rowPitch + src.bx0 * bpb, rowBytes);
    }
    CtxMarkRowsWritten(dt, dst.by0, dst.by1);
}

// Writes caller data into a resource, at once on the immediate context or through the recording on
// a deferred one. Immutable resources are refused, and dynamic ones have to go through Map.
// depthPitch is only traced.
void DeviceContext::UpdateSubresource(Resource* destination, uint32_t subresource, const Box* box,
                                      const void* data, uint32_t rowPitch, uint32_t depthPitch) {
    if (box)
        Trace("UpdateSubresource", "#%u, %u, (%u, %u, %u, %u), %u, %u", destination ? destination->Id() : 0,
              subresource, box->left, box->top, box->right, box->bottom, rowPitch, depthPitch);
    else
        Trace("UpdateSubresource", "#%u, %u, whole, %u, %u", destination ? destination->Id() : 0, subresource,
              rowPitch, depthPitch);
    if (!destination || !data || destination->GetUsage() == Usage::Immutable ||
        destination->GetUsage() == Usage::Dynamic) {
        Log("UpdateSubresource: needs data and a default or staging resource");
        return;
    }
    if (!deferred_) {
        WriteSubresource(destination, subresource, box, static_cast<const uint8_t*>(data), rowPitch);
        return;
    }
    // Deferred: copy the data now, packed, so the caller may reuse its memory.
    size_t bytes = 0;
    uint32_t rows = 1, rowBytes = 0;
    if (Buffer* b = AsBuffer(destination)) {
        // For buffers, left and right are byte offsets. The range is checked before anything is
        // read from the caller's data, because its length decides how much is copied.
        uint32_t left = box ? box->left : 0, right = box ? box->right : b->Size();
        if (subresource != 0 || left >= right || right > b->Size()) {
            Log("UpdateSubresource: byte range outside the buffer");
            return;
        }
        rowBytes = right - left;
    } else {
        Texture2D* t = AsTexture2D(destination);
        const SubresourceLayout* l = t->Layout(subresource);
        CtxBlockRegion region;
        if (!l || !CtxTexelBoxToBlocks(*l, t->Info(), box ? *box : CtxWholeBox(*l), &region)) {
            Log("UpdateSubresource: box outside subresource %u", subresource);
            return;
        }
        // Rows are counted in blocks, not texels. With 4-texel blocks of 16 bytes, an 8x8 box
        // gives 32 bytes per row and 2 rows.
        rowBytes = (region.bx1 - region.bx0) * t->Info().bytesPerBlock;
        rows = region.by1 - region.by0;
        // The pitch matters only from the second row on, so a single row may come with any pitch,
        // including 0.
        if (rows > 1 && rowPitch < rowBytes) {
            Log("UpdateSubresource: row pitch %u below %u", rowPitch, rowBytes);
            return;
        }
    }
    bytes = size_t(rowBytes) * rows;
    // The copy belongs to the recording and goes with it into the finished command list.
    uint8_t* copy = recording_.Allocate(bytes);
    if (!copy) {
        Log("UpdateSubresource: out of memory recording %zu bytes", bytes);
        return;
    }
    // Takes the padding out of the rows. For a 3x2 box of 4-byte texels with a pitch of 256, row 1
    // is read at byte 256 and stored at byte 12, and 24 bytes are kept in all.
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(copy + size_t(r) * rowBytes, static_cast<const uint8_t*>(data) + size_t(r) * rowPitch,
                    rowBytes);
    // The recorded pitch is rowBytes, the pitch of the packed copy. The caller's pitch would make
    // the replay step past the end of the block.
    CtxWriteSubresource p{destination, subresource, box != nullptr, box ? *box : Box{}, copy, rowBytes};
    recording_.Hold(destination);
    Record(kCtxWriteSubresource, p);
}

// Does the actual write for an immediate UpdateSubresource and for recorded updates and unmaps. It
// doesn't check the usage: a deferred Unmap arrives here with a dynamic resource, which
// UpdateSubresource would refuse.
void DeviceContext::WriteSubresource(Resource* destination, uint32_t subresource, const Box* box,
                                     const uint8_t* data, uint32_t rowPitch) {
    if (Buffer* b = AsBuffer(destination)) {
        uint32_t left = box ? box->left : 0, right = box ? box->right : b->Size();
        if (subresource != 0 || left >= right || right > b->Size()) {
            Log("UpdateSubresource: byte range %u-%u outside the buffer of %u", left, right, b->Size());
            return;
        }
        std::memcpy(b->Data() + left, data, right - left);
        // Only the bytes written are marked, so the rest of the buffer is not reported as changed.
        b->MarkWritten(left, right);
        return;
    }
    Texture2D* t = AsTexture2D(destination);
    const SubresourceLayout* l = t ? t->Layout(subresource) : nullptr;
    CtxBlockRegion region;
    if (!l || !CtxTexelBoxToBlocks(*l, t->Info(), box ? *box : CtxWholeBox(*l), &region)) {
        Log("UpdateSubresource: box outside subresource %u", subresource);
        return;
    }
    uint32_t bpb = t->Info().bytesPerBlock;
    uint32_t rowBytes = (region.bx1 - region.bx0) * bpb;
    uint32_t rows = region.by1 - region.by0;
    if (rows > 1 && rowPitch < rowBytes) {
        Log("UpdateSubresource: row pitch %u below %u", rowPitch, rowBytes);
        return;
    }
    // An explicit box counts as partial even if it spans the whole level. A texture with more
    // levels or slices is partial too, as the others keep their contents.
    bool whole = !box && t->SubresourceCount() == 1;
    device_->Engine().PrepareCpuWrite(t, whole);
    // The source starts at the first byte of data, whatever the box's position, so only the
    // destination side adds the region's offset.
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(l->data + size_t(region.by0 + r) * l->rowPitch + region.bx0 * bpb,
                    data + size_t(r) * rowPitch, rowBytes);
    CtxMarkRowsWritten(t, region.by0, region.by1);
}

// Gives the caller memory to write to or read from. The immediate context returns the resource's
// own bytes, so writes land there directly; a deferred one returns a block from its recording. For
// buffers both pitches are the full size.
Result DeviceContext::Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                          MappedSubresource* out) {
    if (Trace("Map", "#%u, %u, %u, 0x%x", resource ? resource->Id() : 0, subresource,
              static_cast<uint32_t>(type), flags))
        return Result::Fail;
    if (!resource || !out) {
        Log("Map: no resource or output");
        return Result::InvalidArg;
    }
    *out = MappedSubresource{};
    uint8_t* data = nullptr;
    uint32_t rowPitch = 0, size = 0;
    if (Buffer* b = AsBuffer(resource)) {
        if (subresource != 0)
            return Result::InvalidArg;
        data = b->Data();
        rowPitch = size = b->Size();
    } else {
        Texture2D* t = AsTexture2D(resource);
        const SubresourceLayout* l = t->Layout(subresource);
        if (!l) {
            Log("Map: no subresource %u", subresource);
            return Result::InvalidArg;
        }
        data = l->data;
        rowPitch = l->rowPitch;
        size = l->size;
    }
    Usage usage = resource->GetUsage();
    uint32_t cpu = resource->CpuAccessFlags();
    // Stays false for a map type outside the list below, which is then refused like a forbidden
    // one.
    bool allowed = false;
    switch (type) {
    case MapType::WriteDiscard:
        // The only type a deferred context accepts, as the others below also require an immediate
        // one. A resource of default usage passes none of these tests and cannot be mapped at all.
        allowed = usage == Usage::Dynamic;
        break;
    case MapType::WriteNoOverwrite:
        allowed = usage == Usage::Dynamic && resource->Dimension() == ResourceDimension::Buffer && !deferred_;
        break;
    case MapType::Read:
        allowed = usage == Usage::Staging && (cpu & kCpuAccessRead) && !deferred_;
        break;
    case MapType::Write:
        allowed = usage == Usage::Staging && (cpu & kCpuAccessWrite) && !deferred_;
        break;
    case MapType::ReadWrite:
        allowed = usage == Usage::Staging && (cpu & kCpuAccessRead) && (cpu & kCpuAccessWrite) && !deferred_;
        break;
    }
    if (!allowed) {
        Log("Map: map type %u not allowed on this resource%s", static_cast<uint32_t>(type),
            deferred_ ? " in a deferred context" : "");
        return Result::InvalidArg;
    }
    if (deferred_) {
        // The contents reach the resource when the list runs; until then they live in the list.
        uint8_t* block = recording_.Allocate(size);
        if (!block)
            return Result::OutOfMemory;
        // Mapping the same subresource again before Unmap gives it a new block and reuses the open
        // entry. No second reference is taken, so one Unmap still closes it; what was written to
        // the earlier block is not recorded.
        for (OpenMap& m : openMaps_) {
            if (m.resource == resource && m.subresource == subresource) {
                m.data = block;
                m.rowPitch = rowPitch;
                out->data = block;
                out->rowPitch = rowPitch;
                out->depthPitch = size;
                return Result::Ok;
            }
        }
        // Keeps the resource alive while the map is open. The reference is given back by Unmap, or
        // by FinishCommandList if the map is still open then.
        resource->AddRef();
        openMaps_.push_back(OpenMap{resource, subresource, block, rowPitch});
        out->data = block;
    } else {
        out->data = data;
    }
    out->rowPitch = rowPitch;
    out->depthPitch = size;
    return Result::Ok;
}

void DeviceContext::Unmap(Resource* resource, uint32_t subresource) {
    Unmap(resource, subresource, nullptr);
}

// Closes a map. The written box narrows what is marked as changed on the immediate context; a
// deferred context ignores it and records the full subresource.
void DeviceContext::Unmap(Resource* resource, uint32_t subresource, const Box* written) {
    Trace("Unmap", "#%u, %u", resource ? resource->Id() : 0, subresource);
    if (!resource)
        return;
    if (!deferred_) {
        Texture2D* t = AsTexture2D(resource);
        // Without a box everything counts as changed. With one, buffers use left and right as
        // bytes, and subresource 0 of a texture uses top and bottom as rows; other subresources
        // are marked as a whole.
        if (!written)
            resource->MarkWritten();
        else if (AsBuffer(resource))
            resource->MarkWritten(written->left, written->right);
        else if (t && subresource == 0)
            CtxMarkRowsWritten(t, written->top, written->bottom);
        else
            resource->MarkWritten();
        return;
    }
    for (size_t i = 0; i < openMaps_.size(); ++i) {
        // A copy, not a reference, because the entry is erased before its values are used.
        OpenMap m = openMaps_[i];
        if (m.resource != resource || m.subresource != subresource)
            continue;
        openMaps_.erase(openMaps_.begin() + static_cast<ptrdiff_t>(i));
        // The recording takes hold of the resource before the map's own reference is released, so
        // the object is not lost in between.
        recording_.Hold(resource);
        // The write is recorded here and not in Map, so it takes effect at this point of the list.
        // A buffer that is mapped, unmapped and drawn twice gives each draw its own contents,
        // since each map has its own block.
        Record(kCtxWriteSubresource,
               CtxWriteSubresource{resource, subresource, false, Box{}, m.data, m.rowPitch});
        resource->Release();
        return;
    }
    Log("Unmap: subresource %u of #%u was not mapped", subresource, resource->Id());
}

// Builds each smaller level on the CPU by averaging 2x2 texels of the level above it. It works on
// the stored bytes as they are, so only formats with 8-bit channels are handled, and the texture
// must also be usable as a render target.
void DeviceContext::GenerateMips(ShaderResourceView* view) {
    Trace("GenerateMips", "#%u", view ? view->Id() : 0);
    if (!view)
        return;
    if (deferred_) {
        recording_.Hold(view);
        Record(kCtxGenerateMips, CtxObject{view});
        return;
    }
    Texture2D* t = view->Texture();
    const Texture2DDesc& d = t->Desc();
    FormatClass cls = t->Info().cls;
    // Also serves as the number of bytes per texel in the loops below, which holds because each
    // accepted channel is one byte.
    uint32_t channels = 0;
    if (cls == FormatClass::Rgba8 || cls == FormatClass::Bgra8 || cls == FormatClass::Bgrx8)
        channels = 4;
    else if (cls == FormatClass::R8 || cls == FormatClass::A8)
        channels = 1;
    else if (cls == FormatClass::Rg8)
        channels = 2;
    if (channels == 0 || !(d.bindFlags & kBindRenderTarget)) {
        Log("GenerateMips: not possible for %s", t->Info().name);
        return;
    }
    // The base level may have been drawn by the GPU, so its bytes must be current before they are
    // averaged.
    device_->Engine().SyncToCpu(t);
    for (uint32_t slice = 0; slice < d.arraySize; ++slice) {
        // Must run upwards, since each level is made from the one just finished. Level 0 is the
        // input and is left as it is.
        for (uint32_t mip = 1; mip < d.mipLevels; ++mip) {
            // Subresources are numbered mip first, then slice: with 3 levels, mip 2 of slice 1 is
            // 2 + 1 * 3 = 5.
            const SubresourceLayout* s = t->Layout(mip - 1 + slice * d.mipLevels);
            const SubresourceLayout* o = t->Layout(mip + slice * d.mipLevels);
            for (uint32_t y = 0; y < o->height; ++y) {
                // Clamping covers levels that are one texel high or wide: with a source height of
                // 1, row 0 is used twice instead of reading a row that does not exist.
                uint32_t y0 = std::min(2 * y, s->height - 1), y1 = std::min(2 * y + 1, s->height - 1);
                for (uint32_t x = 0; x < o->width; ++x) {
                    uint32_t x0 = std::min(2 * x, s->width - 1), x1 = std::min(2 * x + 1, s->width - 1);
                    for (uint32_t c = 0; c < channels; ++c) {
                        uint32_t sum = s->data[size_t(y0) * s->rowPitch + x0 * channels + c] +
                                       s->data[size_t(y0) * s->rowPitch + x1 * channels + c] +
                                       s->data[size_t(y1) * s->rowPitch + x0 * channels + c] +
                                       s->data[size_t(y1) * s->rowPitch + x1 * channels + c];
                        // Adding 2 rounds to nearest: 1 + 2 + 2 + 2 = 7 gives 9 / 4 = 2, where
                        // plain division would give 1. Four times 255 gives 1022 / 4 = 255, so the
                        // result fits a byte.
                        o->data[size_t(y) * o->rowPitch + x * channels + c] =
                            static_cast<uint8_t>((sum + 2) / 4);
                    }
                }
            }
        }
    }
    t->MarkWritten();
}

// ---- Queries

void DeviceContext::Begin(Query* query) {
    Trace("Begin", "#%u", query ? query->Id() : 0);
}

void DeviceContext::End(Query* query) {
    Trace("End", "#%u", query ? query->Id() : 0);
    if (!query)
        return;
    if (deferred_) {
        // The query is told at recording time, because the fence and the end mark follow only when
        // the list is replayed.
        query->MarkRecorded();
        recording_.Hold(query);
        Record(kCtxEndQuery, CtxObject{query});
        return;
    }
    GlEngine& engine = device_->Engine();
    // The fence goes in after the commands issued so far, so GetData can tell when the GPU has got
    // past them. The context serial is stored with it.
    query->SetFence(engine.Context().Serial(), engine.InsertFence());
    uint64_t now = device_->AdvanceProgress();
    // Sets the point on the device's progress counter from which the query may report completion,
    // on top of the fence itself.
    query->MarkEnded(now + device_->QueryLatency());
}

// Reports whether a query has finished. Result::False means not yet and is no error, so callers
// can poll. The data pointer may be null to ask for the status only; otherwise it needs room for
// 32 bits.
Result DeviceContext::GetData(Query* query, void* data, uint32_t size, uint32_t flags) {
    if (Trace("GetData", "#%u, %u, 0x%x", query ? query->Id() : 0, size, flags))
        return Result::Fail;
    if (deferred_) {
        Log("GetData: not allowed on a deferred context");
        return Result::InvalidCall;
    }
    if (!query || (data && size < sizeof(uint32_t)))
        return Result::InvalidArg;
    // The cheap progress test comes first, so the engine is not asked about the fence while the
    // query would be held back anyway.
    if (!query->IsEnded() || device_->Progress() < query->CompleteAt())
        return Result::False;
    if (query->Fence()) {
        // The fence check may flush unless the caller passed kGetDataDoNotFlush. Once it has
        // signalled, FenceDone is called so the query is finished with that fence.
        if (!device_->Engine().FenceSignalled(query->Fence(), !(flags & kGetDataDoNotFlush)))
            return Result::False;
        query->FenceDone();
    }
    if (data) {
        // The answer is the number 1 for a finished query; it is not a count or a time.
        uint32_t done = 1;
        std::memcpy(data, &done, sizeof(done));
    }
    return Result::Ok;
}

// ---- State and command lists

void DeviceContext::ClearState() {
    Trace("ClearState", "%s", deferred_ ? "deferred" : "immediate");
    state_ = PipelineState{};
    if (deferred_)
        Record(kCtxClearState, CtxEmpty{});
}

void DeviceContext::Flush() {
    Trace("Flush", "%s", deferred_ ? "deferred" : "immediate");
    if (!deferred_) {
        // GL is flushed only if the engine can be acquired. Progress moves on either way, so
        // waiting queries can still get past the threshold set in End.
        if (device_->Engine().Acquire())
            device_->Engine().Flush();
        device_->AdvanceProgress();
    }
}

// Turns what was recorded so far into a command list and leaves the context ready to record the
// next one. The caller decides whether the bindings carry over; if not, both context and recording
// start from the default state.
Result DeviceContext::FinishCommandList(bool restoreDeferredState, CommandList** out) {
    if (Trace("FinishCommandList", "%s", restoreDeferredState ? "restore" : "no restore"))
        return Result::Fail;
    if (!deferred_) {
        Log("FinishCommandList: only deferred contexts record");
        return Result::InvalidCall;
    }
    if (!out)
        return Result::InvalidArg;
    // The blocks of open maps belong to the recording that is about to leave, so the entries
    // cannot stay. Their references are released here because no Unmap will find them any more.
    for (OpenMap& m : openMaps_) {
        Log("FinishCommandList: #%u is still mapped; its contents are dropped", m.resource->Id());
        m.resource->Release();
    }
    openMaps_.clear();
    auto* list = new (std::nothrow) CommandList(std::move(recording_));
    // Brings the recording to a defined empty state after the move. If the allocation failed, the
    // commands are discarded here as well.
    recording_.Reset();
    if (!list)
        return Result::OutOfMemory;
    if (restoreDeferredState) {
        // The next list starts from the state this context has now.
        PipelineState keep = state_;
        // The copy in keep holds the objects while state_ is emptied; the setters below receive
        // plain pointers taken from it.
        state_ = PipelineState{};
        // Silences the log only. Recording depends on deferred_, so the calls below still write
        // their commands into the new recording, which they must: each list is replayed from the
        // default state and would otherwise run without these bindings.
        replaying_ = true;
        // Re-record the bindings so the next list re-establishes them.
        IASetInputLayout(keep.inputLayout.Get());
        Buffer* vbs[kVertexBufferSlots];
        for (uint32_t i = 0; i < kVertexBufferSlots; ++i)
            vbs[i] = keep.vertexBuffers[i].Get();
        IASetVertexBuffers(0, kVertexBufferSlots, vbs, keep.vertexStrides, keep.vertexOffsets);
        IASetIndexBuffer(keep.indexBuffer.Get(), keep.indexFormat, keep.indexOffset);
        IASetPrimitiveTopology(keep.topology);
        VSSetShader(keep.vertexShader.Get());
        PSSetShader(keep.pixelShader.Get());
        // All slots of each stage are recorded, including empty ones, so the new list does not
        // depend on which slots were in use.
        for (uint32_t stage = 0; stage < kShaderStageCount; ++stage) {
            Buffer* cbs[kConstantBufferSlots];
            ShaderResourceView* views[kShaderResourceSlots];
            SamplerState* samplers[kSamplerSlots];
            for (uint32_t i = 0; i < kConstantBufferSlots; ++i)
                cbs[i] = keep.stages[stage].constantBuffers[i].Get();
            for (uint32_t i = 0; i < kShaderResourceSlots; ++i)
                views[i] = keep.stages[stage].views[i].Get();
            for (uint32_t i = 0; i < kSamplerSlots; ++i)
                samplers[i] = keep.stages[stage].samplers[i].Get();
            SetConstantBuffers(stage, 0, kConstantBufferSlots, cbs);
            SetShaderResources(stage, 0, kShaderResourceSlots, views);
            SetSamplers(stage, 0, kSamplerSlots, samplers);
        }
        RSSetState(keep.rasterizer.Get());
        RSSetViewports(keep.viewportCount, keep.viewports);
        RSSetScissorRects(keep.scissorCount, keep.scissors);
        RenderTargetView* rtvs[kRenderTargetSlots];
        for (uint32_t i = 0; i < kRenderTargetSlots; ++i)
            rtvs[i] = keep.renderTargets[i].Get();
        OMSetRenderTargets(kRenderTargetSlots, rtvs, keep.depthStencil.Get());
        OMSetBlendState(keep.blend.Get(), keep.blendFactor, keep.sampleMask);
        OMSetDepthStencilState(keep.depthStencilState.Get(), keep.stencilRef);
        replaying_ = false;
    } else {
        state_ = PipelineState{};
    }
    *out = list;
    return Result::Ok;
}

// On the immediate context this runs the list now. On a deferred one it records a reference to the
// list, which Replay then runs in place.
void DeviceContext::ExecuteCommandList(CommandList* list, bool restoreContextState) {
    Trace("ExecuteCommandList", "#%u, %s", list ? list->Id() : 0,
          restoreContextState ? "restore" : "no restore");
    if (!list)
        return;
    if (deferred_) {
        recording_.Hold(list);
        Record(kCtxExecuteList, CtxExecuteList{list, restoreContextState});
        return;
    }
    // Copied only when it will be put back, which spares the reference counting for the complete
    // set of bindings otherwise.
    PipelineState saved;
    if (restoreContextState)
        saved = state_;
    // A list starts from the default state, whatever was bound before.
    state_ = PipelineState{};
    bool wasReplaying = replaying_;
    replaying_ = true;
    Replay(*list);
    replaying_ = wasReplaying;
    // Without restore the context ends in the default state. The list's last bindings do not leak
    // out in either case.
    if (restoreContextState)
        state_ = std::move(saved);
    else
        state_ = PipelineState{};
}

// Decodes the stream in order and calls the same methods an application would, so recorded and
// direct calls share one implementation and its checks. It is reached from the immediate context
// only; on a deferred one those methods would record the commands again.
void DeviceContext::Replay(const CommandList& list) {
    const std::vector<uint8_t>& s = list.Recording().stream;
    size_t at = 0;
    // Copies the payload out, as it may lie unaligned in the stream, and moves on by its size.
    // Each case must take exactly the type that was recorded for its tag; another size would shift
    // everything after it.
    auto take = [&](auto& payload) {
        std::memcpy(&payload, s.data() + at, sizeof(payload));
        at += sizeof(payload);
    };
    while (at < s.size()) {
        uint8_t op = s[at++];
        switch (op) {
        case kCtxSetInputLayout: {
            CtxObject p;
            take(p);
            IASetInputLayout(static_cast<InputLayout*>(p.object));
            break;
        }
        case kCtxSetVertexBuffers: {
            CtxVertexBuffers p;
            take(p);
            IASetVertexBuffers(p.start, p.count, p.buffers, p.strides, p.offsets);
            break;
        }
        case kCtxSetIndexBuffer: {
            CtxIndexBuffer p;
            take(p);
            IASetIndexBuffer(p.buffer, p.format, p.offset);
            break;
        }
        case kCtxSetTopology: {
            CtxTopology p;
            take(p);
            IASetPrimitiveTopology(p.topology);
            break;
        }
        case kCtxSetVertexShader: {
            CtxObject p;
            take(p);
            VSSetShader(static_cast<VertexShader*>(p.object));
            break;
        }
        case kCtxSetPixelShader: {
            CtxObject p;
            take(p);
            PSSetShader(static_cast<PixelShader*>(p.object));
            break;
        }
        case kCtxSetConstantBuffers: {
            CtxConstantBuffers p;
            take(p);
            SetConstantBuffers(p.stage, p.start, p.count, p.buffers);
            break;
        }
        case kCtxSetShaderResources: {
            CtxShaderResources p;
            take(p);
            SetShaderResources(p.stage, p.start, p.count, p.views);
            break;
        }
        case kCtxSetSamplers: {
            CtxSamplers p;
            take(p);
            SetSamplers(p.stage, p.start, p.count, p.samplers);
            break;
        }
        case kCtxSetRasterizer: {
            CtxObject p;
            take(p);
            RSSetState(static_cast<RasterizerState*>(p.object));
            break;
        }
        case kCtxSetViewports: {
            CtxViewports p;
            take(p);
            RSSetViewports(p.count, p.viewports);
            break;
        }
        case kCtxSetScissors: {
            CtxScissors p;
            take(p);
            RSSetScissorRects(p.count, p.rects);
            break;
        }
        case kCtxSetRenderTargets: {
            CtxRenderTargets p;
            take(p);
            OMSetRenderTargets(p.count, p.views, p.depthStencil);
            break;
        }
        case kCtxSetBlend: {
            CtxBlend p;
            take(p);
            OMSetBlendState(p.state, p.factor, p.sampleMask);
            break;
        }
        case kCtxSetDepthStencil: {
            CtxDepthStencil p;
            take(p);
            OMSetDepthStencilState(p.state, p.stencilRef);
            break;
        }
        // By now the cases before it have rebuilt state_, and RunDraw gives the engine that state
        // with these arguments.
        case kCtxDraw: {
            DrawArgs p;
            take(p);
            RunDraw(p);
            break;
        }
        case kCtxClearRenderTarget: {
            CtxClearRenderTarget p;
            take(p);
            ClearRenderTargetView(p.view, p.rgba);
            break;
        }
        case kCtxClearDepthStencil: {
            CtxClearDepthStencil p;
            take(p);
            ClearDepthStencilView(p.view, p.flags, p.depth, p.stencil);
            break;
        }
        case kCtxCopyResource: {
            CtxCopyResource p;
            take(p);
            CopyResource(p.destination, p.source);
            break;
        }
        case kCtxCopyRegion: {
            CtxCopyRegion p;
            take(p);
            CopySubresourceRegion(p.destination, p.destinationSubresource, p.x, p.y, p.z, p.source,
                                  p.sourceSubresource, p.hasBox ? &p.box : nullptr);
            break;
        }
        // Goes directly to WriteSubresource, past the usage check in UpdateSubresource that would
        // refuse the dynamic resources of a recorded Unmap.
        case kCtxWriteSubresource: {
            CtxWriteSubresource p;
            take(p);
            WriteSubresource(p.destination, p.subresource, p.hasBox ? &p.box : nullptr, p.data, p.rowPitch);
            break;
        }
        case kCtxGenerateMips: {
            CtxObject p;
            take(p);
            GenerateMips(static_cast<ShaderResourceView*>(p.object));
            break;
        }
        case kCtxEndQuery: {
            CtxObject p;
            take(p);
            End(static_cast<Query*>(p.object));
            break;
        }
        case kCtxClearState: {
            CtxEmpty p;
            take(p);
            // Resets the state directly instead of calling ClearState, with the same effect on the
            // immediate context.
            state_ = PipelineState{};
            break;
        }
        case kCtxExecuteList: {
            CtxExecuteList p;
            take(p);
            // A nested list follows the rules of ExecuteCommandList: it starts from the default
            // state, and afterwards the outer list gets its bindings back or continues from the
            // default state. Each nesting level keeps its own saved copy on the stack.
            PipelineState saved;
            if (p.restore)
                saved = state_;
            state_ = PipelineState{};
            Replay(*p.list);
            state_ = p.restore ? std::move(saved) : PipelineState{};
            break;
        }
        default:
            // The stream holds no payload lengths, so there is no way to skip an unknown command
            // and find the next one. The rest of this list is abandoned.
            Log("ExecuteCommandList: corrupt command %u", op);
            return;
        }
    }
}

} // namespace Rediduduv::Platform::Gpu
