// One context's draw path: checks the bound state, fetches and shades vertices (with a small
// cache of shaded vertices), assembles triangles and hands them to the rasterizer.
// Used by the immediate context's thread only; scratch memory is kept between draws.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/OutputMerger.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/TriangleRasterizer.h"

namespace Rediduduv::Platform::Gpu {

struct DrawArgs {
    bool indexed;
    uint32_t count; // vertices or indices per instance
    uint32_t instanceCount;
    uint32_t start; // first vertex or first index
    int32_t baseVertex;
    uint32_t startInstance;
};

class DrawPipeline {
public:
    DrawPipeline();
    void Run(const PipelineState& state, const DrawArgs& args);

private:
    struct VertexSource {
        const uint8_t* data;
        uint32_t size; // bytes from data on
        uint32_t stride;
    };
    struct CacheEntry {
        uint32_t key;
        uint32_t generation;
    };

    bool Prepare(const PipelineState& state, const DrawArgs& args);
    void PrepareStage(const StageBindings& bindings, ShaderStageState& stage);
    const VertexOutput& ShadeVertex(uint32_t index, uint32_t instance);
    uint32_t ReadIndex(uint32_t position, bool* cut) const;
    void DrawInstance(const DrawArgs& args, uint32_t instance);
    void Warn(uint32_t bit, const char* message);
    void NextGeneration();

    // Per draw
    const VertexProgram* vertexProgram_ = nullptr;
    const InputLayout* layout_ = nullptr;
    uint8_t inputMap_[kMaxVertexInputs] = {};
    VertexSource sources_[kVertexBufferSlots] = {};
    const uint8_t* indices_ = nullptr;
    uint32_t indexCount_ = 0; // indices readable from `indices_`
    uint32_t indexSize_ = 2;
    int32_t baseVertex_ = 0;
    uint32_t startInstance_ = 0;
    PrimitiveTopology topology_ = PrimitiveTopology::Undefined;
    ShaderStageState stages_[kShaderStageCount];
    OutputMerger merger_;
    TriangleRasterizer rasterizer_;

    // Shaded vertices, direct-mapped by vertex index; valid while the generation matches.
    static constexpr uint32_t kCacheSize = 1024;
    std::vector<VertexOutput> cache_;
    std::vector<CacheEntry> cacheKeys_;
    uint32_t generation_ = 1;
    uint32_t warned_ = 0;
};

} // namespace Rediduduv::Platform::Gpu
