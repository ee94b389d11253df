// A device context: binds pipeline state, draws, clears, copies, maps and ends queries.
// The immediate context executes at once; a deferred context records into a command list
// that the immediate context executes later. One thread at a time per context.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/CommandList.h"
#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/pipeline/PipelineState.h"

namespace Rediduduv::Platform::Gpu {

class Device;
class Query;
struct DrawArgs;

class DeviceContext : public Object {
public:
    // The immediate context shares the device's count.
    uint32_t AddRef() override;
    uint32_t Release() override;

    DeviceContextType GetType() const {
        return deferred_ ? DeviceContextType::Deferred : DeviceContextType::Immediate;
    }
    void GetDevice(Device** out) const;

    // Input assembler
    void IASetInputLayout(InputLayout* layout);
    void IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                            const uint32_t* strides, const uint32_t* offsets);
    void IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset);
    void IASetPrimitiveTopology(PrimitiveTopology topology);

    // Shader stages
    void VSSetShader(VertexShader* shader);
    void PSSetShader(PixelShader* shader);
    void VSSetConstantBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers);
    void PSSetConstantBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers);
    void VSSetShaderResources(uint32_t startSlot, uint32_t count, ShaderResourceView* const* views);
    void PSSetShaderResources(uint32_t startSlot, uint32_t count, ShaderResourceView* const* views);
    void VSSetSamplers(uint32_t startSlot, uint32_t count, SamplerState* const* samplers);
    void PSSetSamplers(uint32_t startSlot, uint32_t count, SamplerState* const* samplers);

    // Rasterizer and output merger
    void RSSetState(RasterizerState* state);
    void RSSetViewports(uint32_t count, const Viewport* viewports);
    void RSSetScissorRects(uint32_t count, const Rect* rects);
    void OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depthStencil);
    // Hands out counted views (null where nothing is bound); either array may be null.
    void OMGetRenderTargets(uint32_t count, RenderTargetView** views, DepthStencilView** depthStencil);
    // factor null means (1, 1, 1, 1).
    void OMSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask);
    void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef);

    // Draws through the bound GLSL programs.
    void Draw(uint32_t vertexCount, uint32_t startVertex);
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
    void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance);
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance);

    // Clears, copies and updates
    void ClearRenderTargetView(RenderTargetView* view, const float rgba[4]);
    void ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth, uint8_t stencil);
    void CopyResource(Resource* destination, Resource* source);
    // For buffers x is a byte offset and the box spans bytes; for textures both are in texels.
    void CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                               uint32_t z, Resource* source, uint32_t sourceSubresource,
                               const Box* sourceBox);
    void UpdateSubresource(Resource* destination, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch);
    Result Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
               MappedSubresource* out);
    void Unmap(Resource* resource, uint32_t subresource);
    // As Unmap, told what the caller wrote since Map (buffers: the bytes [left, right); textures:
    // the rows [top, bottom) of subresource 0): only that part goes to the GPU copy. Deferred
    // contexts take the whole subresource.
    void Unmap(Resource* resource, uint32_t subresource, const Box* written);
    void GenerateMips(ShaderResourceView* view);

    // Queries
    void Begin(Query* query);
    void End(Query* query);
    // Ok (data: a 32-bit true) when done, False while pending. Immediate context only.
    Result GetData(Query* query, void* data, uint32_t size, uint32_t flags);

    // State and command lists
    void ClearState();
    void Flush();
    Result FinishCommandList(bool restoreDeferredState, CommandList** out);
    void ExecuteCommandList(CommandList* list, bool restoreContextState);

    // What is bound now (read-only; for tests and diagnostics).
    const PipelineState& State() const { return state_; }

private:
    friend class Device;
    DeviceContext(Device* device, bool deferred);
    ~DeviceContext() override;
    void DestroyImmediate();

    bool Trace(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
    template <class T> void Record(uint8_t op, const T& payload);
    void Replay(const CommandList& list);

    void SetConstantBuffers(uint32_t stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers);
    void SetShaderResources(uint32_t stage, uint32_t startSlot, uint32_t count,
                            ShaderResourceView* const* views);
    void SetSamplers(uint32_t stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers);
    void RunDraw(const DrawArgs& args);
    void WriteSubresource(Resource* destination, uint32_t subresource, const Box* box, const uint8_t* data,
                          uint32_t rowPitch);

    struct OpenMap {
        Resource* resource;
        uint32_t subresource;
        uint8_t* data;
        uint32_t rowPitch;
    };

    Device* device_; // counted for deferred contexts; the owner for the immediate one
    bool deferred_;
    bool replaying_ = false;
    PipelineState state_;
    CommandRecording recording_;
    std::vector<OpenMap> openMaps_;
};

} // namespace Rediduduv::Platform::Gpu
