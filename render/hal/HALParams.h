// The small records the HAL's virtual interface passes: initialisation parameters, drawing
// statistics, display parameters and their handler, the begin-display record, the mesh cache
// sizes and the integer rectangle of solid clears. Plain values, copied freely.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "render/hal/Viewport.h"
#include "render/math/Color.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

// The part of the initialisation parameters the base reads; the device half extends it.
struct HALInitParams {
    uint32_t ConfigFlags = 0;
    uint32_t RenderThreadId = 0;      // 0: the thread that calls InitHAL
    uint32_t RenderQueueSize = 0x100; // items, at least 2
};

// Drawing counters, copied out (and optionally zeroed) by HAL::GetStats.
struct HALStats {
    uint32_t ComplexMeshes = 0;
    uint32_t Counter2 = 0;
    uint32_t Counter3 = 0;
    uint32_t Masks = 0;
    uint32_t ScissorMasks = 0; // masks clipped by the scissor rectangle, without layers
    uint32_t RenderTargets = 0;
    uint32_t FilterPasses = 0;
    // Filtered objects drawn from their kept result, and drawn anew.
    uint32_t FilterCacheHits = 0;
    uint32_t FilterCacheMisses = 0;
    // Runs of consecutive primitives drawn in depth order, and the runs whose opaque insides
    // were drawn in them apart, without blending.
    uint32_t DepthOrderedEmits = 0;
    uint32_t OpaqueInsideRuns = 0;
    // Runs drawn in the painter's order whose large opaque insides were drawn apart, unblended.
    uint32_t UnblendedInsides = 0;
};

// The physical display the picture is shown on; ScreenWidth 0 asks the HAL to derive it from the
// diagonal and the aspect ratio. The second value belongs to the handler.
struct HALDisplayParams {
    float ScreenWidth = 0.0f; // inches
    float Distortion = 0.0f;
    float ScreenDiagonal = 0.0f; // centimetres
    float AspectRatio = 0.0f;    // width / height
};

// Receives the display parameters the HAL is given (the matrix state's stereo support).
class DisplayParamsHandler : public RefCountBase<DisplayParamsHandler, kStatRenderer> {
public:
    virtual void SetDisplayParams(const HALDisplayParams& params) = 0;
};

// One display start, kept in the HAL's record store until the display begins.
struct BeginDisplayRecord {
    int32_t Link[2] = {-1, -1}; // the first holds the free-list link while the record is free
    Color BackgroundColor;
    Viewport VP;
    uint8_t Layer = 0; // draw the display through a temporary render target
    Matrix2x4 ViewMatrix;
};

// Sizes and limits of a HAL's mesh cache. Parameters 1 to 4 and 6 are the device cache's.
struct MeshCacheParams {
    uint64_t DeviceMemory1 = 0x300000;
    uint64_t DeviceMemory2 = 0x1000000;
    uint64_t DeviceMemory3 = 0x300000;
    uint64_t DeviceMemory4 = 0xA00000;
    uint64_t StagingBufferSize = 0x200000;
    uint64_t DeviceMemory6 = 0x40000;
    uint32_t MaxBatchInstances = 24;
    uint32_t InstancingThreshold = 5;
    uint32_t MaxVerticesSizeInBatch = 8192; // bytes of one mesh's vertex data
    // Bytes of one batch's vertex data: room for MaxBatchInstances meshes of a filled shape and its
    // outline, whose edges from distances take a vertex for each triangle's corner.
    uint32_t MaxBatchVerticesSize = 32768;
    uint32_t MaxIndexCount = 6144;          // of one mesh through staging, and of one batch

    bool operator==(const MeshCacheParams&) const = default;
};

} // namespace Render
} // namespace Rediduduv
